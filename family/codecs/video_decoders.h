#pragma once
// Which FFmpeg decoder reads the frames a video format object describes, with its extra data,
// and the conversion of decoded pictures into Framekit frames. Shared by the video codec
// component and the format probe.
#include <cstdint>
#include <deque>
#include <vector>

#include "frames.h"
#include "media/ff.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"

namespace family {

struct VideoDecoderSetup {
  AVCodecID id = AV_CODEC_ID_NONE;
  std::vector<uint8_t> extradata;
  int width = 0, height = 0;
  int bitsPerCodedSample = 0;
  // The colours of indexed pictures (A R G B each, 256 of them), as a QuickTime sample
  // description gives them: its own colour table, or the grey ramp of a grey depth. Empty for
  // pictures that are not indexed.
  std::vector<uint32_t> palette;
};

// The decoder for a compressed format (by its fccHandler, else its InternalCodecType); false
// for uncompressed formats and codes no decoder here reads.
bool VideoDecoderFor(IQXVideoFormat* format, VideoDecoderSetup* setup);

// A compressed frame's bytes and times, taken from a Framekit sample.
struct CompressedInput {
  const uint8_t* data = nullptr;
  int size = 0;
  double timeStamp = 0;  // ms
  bool hasTime = false;
  bool key = false;
};
bool ReadCompressedInput(IUnknown* frame, CompressedInput* input);

// An open decoder with the pictures it has given out, as Framekit frames with the time stamps
// of their compressed frames.
class PictureDecoder {
 public:
  bool Open(const VideoDecoderSetup& setup, const SampleMaker& frames);
  bool IsOpen() const { return ctx_ != nullptr; }
  // Hands a frame (null: the end of the input) to the decoder; false when it refuses it. A
  // frame after the end starts decoding anew.
  bool Put(const CompressedInput* input);
  // The next decoded picture, or none.
  qxcom::ComPtr<IQXUncompressedVideoFrame> Take();
  void Flush();
  AVCodecContext* Context() const { return ctx_.get(); }

 private:
  void Drain();
  CodecPtr ctx_;
  bool ended_ = false;  // the end of the input was put
  std::vector<uint32_t> palette_;  // sent with every packet, when the pictures are indexed
  const SampleMaker* frames_ = nullptr;
  PictureAdapter adapter_;
  FramePtr picture_ = NewFrame();
  PacketPtr packet_ = NewPacket();
  std::deque<qxcom::ComPtr<IQXUncompressedVideoFrame>> ready_;
};

}  // namespace family
