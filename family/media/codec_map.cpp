/*
 * Translates FFmpeg codec ids, stream tags and container names into the family's codes, and picks
 * an encoder from such codes on the way back. The functions are lookups that keep no state, so
 * they can be called in any order. For streams, a switch over the codec id decides first, and the
 * stream's own tag counts only where the switch leaves the answer to it. The encoder choices
 * accept any one matching code and fall back to a default kind instead of reporting failure.
 */
#include "media/codec_map.h"

#include <cctype>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace family {

namespace {

// Treats the code as four separate bytes, lowest first, and shifts only 'a' to 'z', independent of
// the locale. 'h264' (0x34363268) becomes 'H264' (0x34363248); digits and blanks pass unchanged.
uint32_t Upper(uint32_t fcc) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (fcc >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 32;
    out |= c << (8 * i);
  }
  return out;
}

// Four characters from the codec's short name, upper case, padded with blanks.
uint32_t FourCCFromName(AVCodecID id) {
  const char* name = avcodec_get_name(id);
  char c[4] = {' ', ' ', ' ', ' '};
  // Stops at the end of the name, so a short one keeps its blanks: "vp7" gives 'VP7 ', while
  // "prores" is cut to 'PROR'. The cast to unsigned char is needed because toupper is undefined
  // for negative values.
  for (int i = 0; i < 4 && name && name[i]; ++i) c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return FourCC(c[0], c[1], c[2], c[3]);
}

// FFmpeg joins the names of one demuxer with commas, as in "matroska,webm", so this looks for a
// part instead of comparing the whole. A null format or name gives false.
bool NameHas(const AVInputFormat* f, std::string_view part) {
  return f && f->name && std::string_view(f->name).find(part) != std::string_view::npos;
}

}  // namespace

// Codecs with a fixed entry ignore the stream's tag, so H.264 tagged 'avc1' is still reported as
// 'H264' with code 8.
VideoCodecCode VideoCodeOf(AVCodecID id, uint32_t streamTag) {
  switch (id) {
    case AV_CODEC_ID_H264: return {FourCC('H', '2', '6', '4'), kCodecH264};
    // Many encoders write MPEG-4 under tags of their own, such as 'XVID', and that tag is kept.
    // Only a zero tag becomes 'FMP4'; the internal code is 1 in both cases.
    case AV_CODEC_ID_MPEG4: return {streamTag ? streamTag : FourCC('F', 'M', 'P', '4'), kCodecMpeg4};
    case AV_CODEC_ID_FLV1: return {FourCC('F', 'L', 'V', '1'), kCodecSorensonH263};
    case AV_CODEC_ID_MPEG1VIDEO: return {FourCC('M', 'P', 'G', '1'), 0};
    case AV_CODEC_ID_MPEG2VIDEO: return {FourCC('M', 'P', 'G', '2'), 0};
    case AV_CODEC_ID_MJPEG: return {FourCC('M', 'J', 'P', 'G'), 0};
    case AV_CODEC_ID_H263: return {FourCC('H', '2', '6', '3'), 0};
    case AV_CODEC_ID_SVQ1: return {FourCC('S', 'V', 'Q', '1'), 258};
    case AV_CODEC_ID_SVQ3: return {FourCC('S', 'V', 'Q', '3'), 259};
    case AV_CODEC_ID_DVVIDEO: return {FourCC('d', 'v', 's', 'd'), 260};
    case AV_CODEC_ID_MSMPEG4V1: return {FourCC('M', 'P', 'G', '4'), 263};
    case AV_CODEC_ID_MSMPEG4V2: return {FourCC('M', 'P', '4', '2'), 264};
    case AV_CODEC_ID_MSMPEG4V3: return {FourCC('D', 'I', 'V', '3'), 265};
    case AV_CODEC_ID_CINEPAK: return {FourCC('c', 'v', 'i', 'd'), 266};
    // VP6F and VP6A share the internal code 300, so only the four-character code tells them apart.
    case AV_CODEC_ID_VP6F: return {FourCC('V', 'P', '6', 'F'), 300};
    case AV_CODEC_ID_VP6A: return {FourCC('V', 'P', '6', 'A'), 300};
    case AV_CODEC_ID_VP6: return {FourCC('V', 'P', '6', '2'), 301};
    case AV_CODEC_ID_WMV1: return {FourCC('W', 'M', 'V', '1'), 0};
    case AV_CODEC_ID_WMV2: return {FourCC('W', 'M', 'V', '2'), 0};
    case AV_CODEC_ID_WMV3: return {FourCC('W', 'M', 'V', '3'), 0};
    case AV_CODEC_ID_VC1: return {FourCC('W', 'V', 'C', '1'), 0};
    case AV_CODEC_ID_HEVC: return {FourCC('H', 'E', 'V', 'C'), 0};
    case AV_CODEC_ID_VP8: return {FourCC('V', 'P', '8', '0'), 0};
    case AV_CODEC_ID_VP9: return {FourCC('V', 'P', '9', '0'), 0};
    case AV_CODEC_ID_THEORA: return {FourCC('t', 'h', 'e', 'o'), 0};
    // The tag is passed on untested, even when it is zero or unprintable, and skips the fallback
    // to the short name below.
    case AV_CODEC_ID_RAWVIDEO: return {streamTag, 0};
    default: break;
  }
  // A tag of printable characters names the codec; otherwise its short name does.
  bool printable = streamTag != 0;
  // One unprintable byte is enough to reject the tag. A tag of 7, for instance, fails on its first
  // byte and the short name is used.
  for (int i = 0; i < 4 && printable; ++i) printable = std::isprint(static_cast<int>((streamTag >> (8 * i)) & 0xFF)) != 0;
  return {printable ? streamTag : FourCCFromName(id), 0};
}

// Several codecs share one tag. The integer PCM kinds listed all become QX_WAVE_PCM, so byte order
// and sample width cannot be recovered from the result.
int32_t AudioTagOf(AVCodecID id, uint32_t streamTag) {
  switch (id) {
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_DVD:
    case AV_CODEC_ID_PCM_BLURAY: return QX_WAVE_PCM;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE: return QX_WAVE_IEEE_FLOAT;
    case AV_CODEC_ID_PCM_ALAW: return QX_WAVE_ALAW;
    case AV_CODEC_ID_PCM_MULAW: return QX_WAVE_MULAW;
    case AV_CODEC_ID_ADPCM_MS: return QX_WAVE_MS_ADPCM;
    case AV_CODEC_ID_ADPCM_IMA_WAV: return QX_WAVE_IMA_ADPCM;
    case AV_CODEC_ID_MP3: return QX_WAVE_MPEGLAYER3;
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2: return QX_WAVE_MPEG;
    case AV_CODEC_ID_AAC: return QX_WAVE_AAC;
    case AV_CODEC_ID_AC3: return QX_WAVE_AC3;
    case AV_CODEC_ID_DTS: return QX_WAVE_DTS;
    case AV_CODEC_ID_WMAV1: return QX_WAVE_WMA1;
    case AV_CODEC_ID_WMAV2: return QX_WAVE_WMA2;
    case AV_CODEC_ID_WMAPRO: return QX_WAVE_WMA_PRO;
    case AV_CODEC_ID_VORBIS: return QX_WAVE_VORBIS;
    case AV_CODEC_ID_FLAC: return QX_WAVE_FLAC;
    default: break;
  }
  // A codec without an entry keeps its stream tag only when that lies between 1 and
  // QX_WAVE_UNKNOWN - 1. Zero and larger values, such as tags built from four characters, become
  // QX_WAVE_UNKNOWN.
  return streamTag > 0 && streamTag < QX_WAVE_UNKNOWN ? static_cast<int32_t>(streamTag) : QX_WAVE_UNKNOWN;
}

// Demuxers with a single name are compared whole, those with comma-joined names by part. A DVD
// title set is read through "mpeg" and would come out as QX_FILE_MPEG here, which is why
// MediaSource::Open sets QX_FILE_DVD itself.
int32_t FileTypeOf(const AVInputFormat* f) {
  if (!f || !f->name) return QX_FILE_NONE;
  const std::string_view name(f->name);
  if (name == "avi") return QX_FILE_AVI;
  if (name == "mpeg" || name == "mpegts" || name == "mpegvideo" || name == "vob") return QX_FILE_MPEG;
  if (name == "asf" || name == "asf_o") return QX_FILE_WINDOWS_MEDIA;
  if (name == "rm") return QX_FILE_REAL_MEDIA;
  if (NameHas(f, "mov") || NameHas(f, "mp4")) return QX_FILE_QUICKTIME;
  if (NameHas(f, "matroska") || NameHas(f, "webm")) return QX_FILE_MATROSKA;
  if (name == "swf") return QX_FILE_FLASH_MOVIE;
  if (name == "dv") return QX_FILE_DV;
  if (name == "flv" || name == "live_flv") return QX_FILE_FLASH_VIDEO;
  return QX_FILE_OTHER;
}

bool IsImageContainer(const AVInputFormat* f) {
  if (!f || !f->name) return false;
  const std::string_view name(f->name);
  // "image2" also covers "image2pipe", and the ending catches the single-picture demuxers such as
  // "png_pipe". The size test comes first because the subtraction would wrap around for names
  // shorter than five characters.
  return name.find("image2") != std::string_view::npos ||
         (name.size() > 5 && name.substr(name.size() - 5) == "_pipe");
}

VideoEncoderKind VideoEncoderFor(int32_t mediaType, uint32_t fccHandler, int32_t internalCodecType) {
  // Raised to upper case so that 'avc1' and 'x264' match the comparisons below.
  const uint32_t fcc = Upper(fccHandler);
  if (mediaType == QX_FORMAT_H264_VIDEO || mediaType == QX_FORMAT_H264EXT_VIDEO || internalCodecType == kCodecH264 || internalCodecType == 27 ||
      internalCodecType == 257 || fcc == FourCC('H', '2', '6', '4') || fcc == FourCC('A', 'V', 'C', '1') ||
      fcc == FourCC('X', '2', '6', '4'))
    return VideoEncoderKind::H264;
  // Everything without a sign of H.264 ends here, including the MPEG-4 code 1 that VideoCodeOf
  // hands out.
  return VideoEncoderKind::SorensonH263;
}

AudioEncoderKind AudioEncoderFor(int32_t mediaType, int32_t formatTag) {
  // Tested before PCM, so a media type of QX_FORMAT_MPEG4_AUDIO gives Aac whatever the format tag
  // says.
  if (mediaType == QX_FORMAT_MPEG4_AUDIO || formatTag == QX_WAVE_AAC || formatTag == QX_WAVE_AAC_RAW ||
      formatTag == QX_WAVE_MPEG_ADTS_AAC || formatTag == QX_WAVE_MPEG_RAW_AAC)
    return AudioEncoderKind::Aac;
  if (formatTag == QX_WAVE_PCM) return AudioEncoderKind::Pcm;
  return AudioEncoderKind::Mp3;
}

}  // namespace family
