// Derivation rules, speaker masks and codec names of the audio formats.
#include "formats/audio_format_rules.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "qx/media_codes.h"
#include "qxbytes/bytes.h"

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
    case QX_WAVE_PCM: case QX_WAVE_MS_ADPCM: case QX_WAVE_IEEE_FLOAT: case QX_WAVE_ALAW: case QX_WAVE_MULAW:
    case QX_WAVE_IMA_ADPCM: case QX_WAVE_DIALOGIC_OKI_ADPCM: case QX_WAVE_GSM610: case QX_WAVE_IMA_ADPCM_QT:
    case QX_WAVE_FLAC: case QX_WAVE_LPCM:
    case QX_WAVE_EXTENSIBLE:
      return true;
    default:
      return false;
  }
}

namespace {

// The version word of QuickTime audio extra data, and its value for QDesign Music 2 ("QDM2").
constexpr qxbytes::Field<uint32_t> kQDesignVersion{4};
constexpr uint32_t kQDesignMusic2 = 0x51444D32;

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
    case QX_WAVE_PCM: case QX_WAVE_IEEE_FLOAT: case QX_WAVE_FLAC: case QX_WAVE_LPCM:
    case QX_WAVE_APPLE_LOSSLESS: case QX_WAVE_EXTENSIBLE:
      a.blockAlign = Mul32(a.channels, a.sampleSize) / 8;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.blockAlign), 8);
      break;
    case QX_WAVE_MS_ADPCM: case QX_WAVE_IMA_ADPCM: case QX_WAVE_IMA_ADPCM_ALT1: case QX_WAVE_IMA_ADPCM_QT:
    case QX_WAVE_IMA_ADPCM_ALT2:
      a.sampleSize = 4;
      a.blockAlign = 2;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 4);
      break;
    case QX_WAVE_ALAW: case QX_WAVE_MULAW:
      // Kept on purpose: A-law and u-law keep 4 as their sample size while the rate counts 8 bits
      // per sample, as stored settings have it.
      a.sampleSize = 4;
      a.blockAlign = 2;
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 8);
      break;
    case QX_WAVE_DTS_MS: case QX_WAVE_DOLBY_AC3_SPDIF: case QX_WAVE_DTS_DS: case QX_WAVE_AC3:
      a.bitrate = 384000;
      a.blockAlign = 1;
      break;
    case QX_WAVE_G723_ADPCM: case QX_WAVE_DIALOGIC_OKI_ADPCM: case QX_WAVE_G721_ADPCM: case QX_WAVE_MSG723:
    case QX_WAVE_G726_ADPCM: case QX_WAVE_G726_ADPCM_B: case QX_WAVE_G729A: case QX_WAVE_QUALCOMM_PUREVOICE:
    case QX_WAVE_G729:
      SetSpeech(a, 32000);
      break;
    case QX_WAVE_GSM610:
      a.channels = 1;
      a.sampleSize = 4;
      a.blockAlign = 1;
      a.bitrate = TruncToLong(a.sampleRate * 1.625);
      break;
    case QX_WAVE_MPEG: case QX_WAVE_MPEGLAYER3: case QX_WAVE_MUSEPACK_SV8: case QX_WAVE_VORBIS: case QX_WAVE_AAC:
      a.bitrate = 128000;
      a.blockAlign = 1;
      break;
    case QX_WAVE_AMR:
      SetSpeech(a, 12200);
      break;
    default:
      break;
  }
}

// Kept on purpose: the tags differ from UpdateForFormatTag's (23 counts like the ADPCM tags,
// Apple Lossless, the further IMA kinds and the fixed-rate speech tags keep their bit rate), as
// stored settings were derived with them.
void UpdateBitrate(AudioSettings& a) {
  switch (a.formatTag) {
    case QX_WAVE_PCM: case QX_WAVE_IEEE_FLOAT: case QX_WAVE_FLAC: case QX_WAVE_LPCM: case QX_WAVE_EXTENSIBLE:
      a.bitrate = Mul32(Mul32(Mul32(a.sampleRate, a.channels), a.sampleSize) / 8, 8);
      break;
    case QX_WAVE_MS_ADPCM: case QX_WAVE_IMA_ADPCM: case QX_WAVE_DIALOGIC_OKI_ADPCM: case QX_WAVE_IMA_ADPCM_QT:
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 4);
      break;
    case QX_WAVE_ALAW: case QX_WAVE_MULAW:
      a.bitrate = Mul32(Mul32(a.sampleRate, a.channels), 8);
      break;
    case QX_WAVE_GSM610:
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
  // 7.1 (L C R SL SR BL BR LFE). Seven channels are 0x70F, with side channels: 0x13F (back
  // left and right) would send the side channels of every 6.1 Vorbis stream to the wrong
  // speakers; FFmpeg's Vorbis decoder reports 0x70F for them. Kept on purpose: one channel
  // keeps the stereo mask, as it always has.
  static constexpr LONG kMasks[] = {0, 0x3, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  if (channels >= 0 && channels <= 8) return kMasks[channels];
  return mask;
}

std::u16string AudioCodecName(LONG tag, LONG sampleRate, std::span<const BYTE> extra) {
  switch (tag) {
    case QX_WAVE_PCM: case QX_WAVE_IEEE_FLOAT: case QX_WAVE_EXTENSIBLE: return u"PCM";
    case QX_WAVE_MS_ADPCM: return u"Microsoft ADPCM";
    case QX_WAVE_ALAW: return u"CCITT A-law";
    case QX_WAVE_MULAW: return u"CCITT u-law";
    case QX_WAVE_DTS_MS: case QX_WAVE_DTS_DS: case QX_WAVE_DTS: return u"DTS";
    case QX_WAVE_WMAVOICE9: return u"WM Speech";
    case QX_WAVE_IMA_ADPCM: case QX_WAVE_IMA_ADPCM_ALT1: case QX_WAVE_IMA_ADPCM_QT:
    case QX_WAVE_IMA_ADPCM_ALT2: return u"IMA ADPCM";
    case QX_WAVE_G723_ADPCM: return u"CCITT G.723 ADPCM";
    case QX_WAVE_DIALOGIC_OKI_ADPCM: return u"Dialogic ADPCM (vox)";
    case QX_WAVE_GSM610: return u"MS GSM 6.10";
    case QX_WAVE_MSNAUDIO: return u"MSN Audio";
    case QX_WAVE_G721_ADPCM: return u"CCITT G.721 ADPCM";
    case QX_WAVE_MSG723: return u"Microsoft G.723.1 ADPCM";
    case QX_WAVE_G726_ADPCM: case QX_WAVE_G726_ADPCM_B: return u"CCITT G.726 ADPCM";
    case QX_WAVE_MPEG: return u"MP2";
    case QX_WAVE_MPEGLAYER3: return u"MP3";
    case QX_WAVE_VOXWARE_BYTE_ALIGNED:
      return u"Voxware Audio Codec";
    case QX_WAVE_G729A: case QX_WAVE_G729: return u"CCITT G.729 ADPCM";
    case QX_WAVE_DOLBY_AC3_SPDIF: case QX_WAVE_AC3: return u"AC3";
    case QX_WAVE_SIPROLAB_ACELPNET: return u"Acelp.NET";
    case QX_WAVE_AMR: return sampleRate == 16000 ? u"AWB ACELP" : u"AMR ACELP";
    case QX_WAVE_QUALCOMM_PUREVOICE: return u"Qualcomm PureVoice";
    case QX_WAVE_WMA1: return u"WMA ver.1";
    case QX_WAVE_WMA2: return u"WMA";
    case QX_WAVE_WMA_PRO: return u"WMA Pro";
    case QX_WAVE_WMA_LOSSLESS: return u"WMA Lossless";
    case QX_WAVE_WMA_SPDIF: return u"WMA SPDIF";
    case QX_WAVE_QDESIGN_MUSIC: return u"QDesign Music";
    case QX_WAVE_MUSEPACK_SV8: return u"MP Plus SV-8";
    case QX_WAVE_QUICKTIME: {
      // The QDesign version word stands in bytes 4 to 7: only extra data that holds them counts.
      const qxbytes::LeReader r(extra.data(), extra.size());
      return r.Has(kQDesignVersion) && r.Get(kQDesignVersion) == kQDesignMusic2 ? u"QDesign Music 2" : u"QT";
    }
    case QX_WAVE_BPCM: return u"BPCM";
    case QX_WAVE_REAL_14_4: return u"Win32 RealAudio 1.0";
    case QX_WAVE_REAL_28_8: return u"Win32 RealAudio 2.0";
    case QX_WAVE_FLAC: return u"FLAC";
    case QX_WAVE_REAL_AAC: return u"Win32 RealAudio AAC";
    case QX_WAVE_LPCM: return u"LPCM";
    case QX_WAVE_VORBIS: return u"Ogg Vorbis";
    case QX_WAVE_REAL_SIPRO: return u"Win32 RealAudio Sipro";
    case QX_WAVE_REAL_AC3: return u"Win32 RealAudio AC3";
    case QX_WAVE_REAL_COOK: return u"Win32 RealAudio COOK";
    case QX_WAVE_REAL_ATRAC3: return u"Win32 RealAudio ATRAC3";
    case QX_WAVE_APPLE_LOSSLESS: return u"Apple Lossless";
    case QX_WAVE_AAC: return u"MPEG-2/4 Audio";
    default:
      if (tag >= QX_WAVE_VOXWARE_FIRST && tag <= QX_WAVE_VOXWARE_LAST) return u"Voxware Audio Codec";
      return u"Unknown name";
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
