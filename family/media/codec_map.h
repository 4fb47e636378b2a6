#pragma once
// How streams and containers of FFmpeg are named in the family's terms: four-character codes,
// internal codec codes, wave format tags and file types.
#include <cstdint>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qx/media_codes.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
}

namespace family {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Internal codec codes of the video format objects that name the codecs here.
constexpr int32_t kCodecMpeg4 = 1;
constexpr int32_t kCodecH264 = 8;
constexpr int32_t kCodecSorensonH263 = 270;

struct VideoCodecCode {
  uint32_t fccHandler;
  int32_t internalCodecType;  // 0 when the four-character code names the codec
};
// The code by which a video format object describes a stream of this codec; the stream's own
// tag when the codec has no entry.
VideoCodecCode VideoCodeOf(AVCodecID id, uint32_t streamTag);
// The wave format tag of an audio codec (QX_WAVE_UNKNOWN for codecs without one).
int32_t AudioTagOf(AVCodecID id, uint32_t streamTag);

// The file type (QXVideoFileType) of an opened container.
int32_t FileTypeOf(const AVInputFormat* format);
// Whether a container is a single picture or a sequence of them rather than a video file.
bool IsImageContainer(const AVInputFormat* format);

// Which encoder a format object asks for.
enum class VideoEncoderKind { SorensonH263, H264 };
enum class AudioEncoderKind { Mp3, Aac, Pcm };
VideoEncoderKind VideoEncoderFor(int32_t mediaType, uint32_t fccHandler, int32_t internalCodecType);
AudioEncoderKind AudioEncoderFor(int32_t mediaType, int32_t formatTag);

}  // namespace family
