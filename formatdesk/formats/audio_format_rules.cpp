// Derivation rules, speaker masks and codec names of the audio formats.
#include "formats/audio_format_rules.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace formatdesk {

LONG TruncToLong(double value) {
  // Beyond the range (or NaN) the processor's conversion gives the "integer indefinite" value.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);
}

LONG MulDiv(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t divisor = c;
  int64_t quotient = product / divisor;
  const int64_t remainder = product % divisor;
  // Round half away from zero.
  if (remainder != 0 && 2 * (remainder < 0 ? -remainder : remainder) >= (divisor < 0 ? -divisor : divisor))
    quotient += ((product < 0) != (divisor < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<LONG>::max() || quotient < std::numeric_limits<LONG>::min()) return -1;
  return static_cast<LONG>(quotient);
}

bool IsDerivedBitrateTag(LONG tag) {
  switch (tag) {
    case 1: case 2: case 3: case 6: case 7: case 17: case 23: case 49: case 3017: case 21845: case 26445:
    case 65534:
      return true;
    default:
      return false;
  }
}

namespace {

// The fixed-rate speech codecs: one 8 kHz mono channel of 32000 bit/s.
void SetSpeech(AudioSettings& a, LONG bitrate) {
  a.sampleRate = 8000;
  a.bitrate = bitrate;
  a.sampleSize = 4;
  a.blockAlign = 1;
  a.channels = 1;
}

}  // namespace

void UpdateForFormatTag(AudioSettings& a) {
  switch (a.formatTag) {
    case 1: case 3: case 21845: case 26445: case 39322: case 65534:
      a.blockAlign = Mul32(a.channels, a.sampleSize) / 8;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.blockAlign), 8);
      break;
    case 2: case 17: case 2017: case 3017: case 4017:
      a.sampleSize = 4;
      a.blockAlign = 2;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 4);
      break;
    case 6: case 7:
      // A-law and u-law keep 4 as their sample size while the rate counts 8 bits per sample.
      a.sampleSize = 4;
      a.blockAlign = 2;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 8);
      break;
    case 8: case 146: case 400: case 8192:
      a.bitrate = 384000;
      a.blockAlign = 1;
      break;
    case 20: case 23: case 64: case 66: case 69: case 100: case 131: case 336: case 1911:
      SetSpeech(a, 32000);
      break;
    case 49:
      a.channels = 1;
      a.sampleSize = 4;
      a.blockAlign = 1;
      a.bitrate = TruncToLong(a.sampleRate * 1.625);
      break;
    case 80: case 85: case 2184: case 26447: case 41222:
      a.bitrate = 128000;
      a.blockAlign = 1;
      break;
    case 310:
      SetSpeech(a, 12200);
      break;
    default:
      break;
  }
}

void UpdateBitrate(AudioSettings& a) {
  switch (a.formatTag) {
    case 1: case 3: case 21845: case 26445: case 65534:
      a.bitrate = Mul32(Mul32(Mul32(a.sampleRate, a.channels), a.sampleSize) / 8, 8);
      break;
    case 2: case 17: case 23: case 3017:
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 4);
      break;
    case 6: case 7:
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 8);
      break;
    case 49:
      a.bitrate = TruncToLong(a.sampleRate * 1.625 * a.channels);
      break;
    default:
      break;
  }
}

LONG DefaultChannelsMask(LONG channels, LONG mask) {
  const int bits = std::popcount(static_cast<uint32_t>(mask) & 0x3FFFFu);
  if (mask != 0 && bits == channels) return mask;
  static constexpr LONG kMasks[] = {0x1, 0x3, 0xB, 0x33, 0x37, 0x3F, 0x637, 0x63F};
  if (channels >= 1 && channels <= 8) return kMasks[channels - 1];
  return mask;
}

void ChannelLayoutMask(LONG& channels, LONG& mask) {
  if (mask != 0) return;
  mask = 3;
  struct Layout {
    LONG channels, mask;
  };
  // Layout codes 3 to 12.
  static constexpr Layout kLayouts[] = {{3, 0xB}, {3, 0x7},   {4, 0xF},   {4, 0x33},  {5, 0x37},
                                        {5, 0x3B}, {6, 0x3F}, {6, 0x633}, {7, 0x637}, {8, 0x63F}};
  if (channels >= 3 && channels <= 12) {
    const Layout& l = kLayouts[channels - 3];
    channels = l.channels;
    mask = l.mask;
  }
}

LONG VorbisChannelsMask(LONG channels, LONG mask) {
  // The Vorbis channel order: mono, stereo, L C R, quad, 5.0, 5.1, 6.1 (L C R SL SR BC LFE),
  // 7.1 (L C R SL SR BL BR LFE). One channel keeps the stereo mask, as it always has.
  static constexpr LONG kMasks[] = {0, 0x3, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  if (channels >= 0 && channels <= 8) return kMasks[channels];
  return mask;
}

std::u16string AudioCodecName(LONG tag, LONG sampleRate, std::span<const BYTE> extra) {
  switch (tag) {
    case 1: case 3: case 65534: return u"PCM";
    case 2: return u"Microsoft ADPCM";
    case 6: return u"CCITT A-law";
    case 7: return u"CCITT u-law";
    case 8: case 400: case 8193: return u"DTS";
    case 10: return u"WM Speech";
    case 17: case 2017: case 3017: case 4017: return u"IMA ADPCM";
    case 20: return u"CCITT G.723 ADPCM";
    case 23: return u"Dialogic ADPCM (vox)";
    case 49: return u"MS GSM 6.10";
    case 50: return u"MSN Audio";
    case 64: return u"CCITT G.721 ADPCM";
    case 66: return u"Microsoft G.723.1 ADPCM";
    case 69: case 100: return u"CCITT G.726 ADPCM";
    case 80: return u"MP2";
    case 85: return u"MP3";
    case 105: case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119: case 120: case 121:
    case 122: case 123:
      return u"Voxware Audio Codec";
    case 131: case 1911: return u"CCITT G.729 ADPCM";
    case 146: case 8192: return u"AC3";
    case 304: return u"Acelp.NET";
    case 310: return sampleRate == 16000 ? u"AWB ACELP" : u"AMR ACELP";
    case 336: return u"Qualcomm PureVoice";
    case 352: return u"WMA ver.1";
    case 353: return u"WMA";
    case 354: return u"WMA Pro";
    case 355: return u"WMA Lossless";
    case 356: return u"WMA SPDIF";
    case 1104: return u"QDesign Music";
    case 2184: return u"MP Plus SV-8";
    case 4001: {
      // The QDesign version word stands in bytes 4 to 7: only extra data that holds them counts.
      if (extra.size() >= 8) {
        const uint32_t word = uint32_t{extra[4]} | uint32_t{extra[5]} << 8 | uint32_t{extra[6]} << 16 |
                              uint32_t{extra[7]} << 24;
        if (word == 0x51444D32) return u"QDesign Music 2";
      }
      return u"QT";
    }
    case 10066: return u"BPCM";
    case 13361: return u"Win32 RealAudio 1.0";
    case 14386: return u"Win32 RealAudio 2.0";
    case 21845: return u"FLAC";
    case 24946: return u"Win32 RealAudio AAC";
    case 26445: return u"LPCM";
    case 26447: return u"Ogg Vorbis";
    case 26995: return u"Win32 RealAudio Sipro";
    case 28260: return u"Win32 RealAudio AC3";
    case 28515: return u"Win32 RealAudio COOK";
    case 29793: return u"Win32 RealAudio ATRAC3";
    case 39322: return u"Apple Lossless";
    case 41222: return u"MPEG-2/4 Audio";
    default: return u"Unknown name";
  }
}

SAFEARRAY* ByteArrayOf(const std::vector<BYTE>& bytes) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return nullptr;
  if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
  return array;
}

bool BytesOfArray(SAFEARRAY* array, std::vector<BYTE>* bytes) {
  if (SafeArrayGetElemsize(array) != 1) return false;
  uint64_t count = array->cDims ? 1 : 0;
  for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  const BYTE* data = static_cast<const BYTE*>(array->pvData);
  if (count && !data) return false;
  bytes->assign(data, data + count);
  return true;
}

}  // namespace formatdesk
