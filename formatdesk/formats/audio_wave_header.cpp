// Building and reading the wave-format headers of the audio formats.
#include "formats/audio_wave_header.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "qx/media_codes.h"
#include "qxcom/oleauto.h"

namespace formatdesk {

using namespace wave;

// Put cuts each argument to the width of its field, so 65537 channels are stored as 1. Callers
// that let FinishWaveHeader work out the byte rate and block alignment pass 0 for both here.
void WaveHeaderWriter::Base(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t avgBytes, uint32_t blockAlign,
                            uint32_t bits, uint32_t extensionSize) {
  Put(kFormatTag, tag);
  Put(kChannels, channels);
  Put(kSamplesPerSec, rate);
  Put(kAvgBytesPerSec, avgBytes);
  Put(kBlockAlign, blockAlign);
  Put(kBitsPerSample, bits);
  Put(kExtensionSize, extensionSize);
}

// Must run after Base, because it reads the channels, bits and rate back from the block, already
// cut to their field widths. 2 channels of 16 bits at 44100 Hz give 2 × 16 / 8 = 4 bytes per block
// and 4 × 44100 = 176400 bytes per second.
void WaveHeaderWriter::FinishWaveHeader() {
  // The uint32_t operand keeps the product unsigned; two large 16-bit values multiplied as int
  // could overflow. The division comes last and truncates, so 1 channel of 12 bits gives 1.
  const uint32_t blockAlign = uint32_t{Get(kChannels)} * Get(kBitsPerSample) / 8;
  Put(kBlockAlign, blockAlign);
  // The mask repeats the cut that Put made on the block alignment, so the byte rate always agrees
  // with the alignment a reader finds.
  Put(kAvgBytesPerSec, (blockAlign & 0xFFFF) * Get(kSamplesPerSec));
}

namespace {

using U = uint32_t;

// The PCM sub-format {00000001-0000-0010-8000-00AA00389B71} in its stored byte order.
constexpr BYTE kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bytes per second of a compressed stream: the bit rate in whole bytes.
U AvgBytes(const AudioSettings& a) { return static_cast<U>(a.bitrate / 8); }

// nChannels of the MPEG and Vorbis headers: more than 2 are written as 2.
U LimitedChannels(LONG channels) {
  // The count is cut to 16 bits before the comparison, as the field would cut it: -1 becomes 65535
  // and gives 2, while 65536 gives 0.
  const U c = static_cast<U>(channels) & 0xFFFF;
  return c > 2 ? 2 : c;
}

std::vector<BYTE> Pcm(const AudioSettings& a) {
  const U ch = static_cast<U>(a.channels), rate = static_cast<U>(a.sampleRate), bits = static_cast<U>(a.sampleSize);
  // Both comparisons are signed. The plain 18-byte form needs at most 2 channels and a mask of at
  // most 3 (front left and right); stereo with any larger mask takes the extensible form, because
  // only that one can carry the mask.
  if (a.channels <= 2 && a.channelsMask <= 3) {
    // Kept on purpose: every PCM-like tag (IEEE float and extensible included) is written as
    // plain PCM, tag 1, as readers of these headers have always been given.
    WaveHeaderWriter h(kSize);
    h.Base(QX_WAVE_PCM, ch, rate, 0, 0, bits, 0);
    h.FinishWaveHeader();
    return h.Take();
  }
  WaveHeaderWriter h(kExtensibleSize);
  h.Base(QX_WAVE_EXTENSIBLE, ch, rate, 0, 0, bits, kExtensibleSize - kSize);
  h.FinishWaveHeader();
  // The valid bits equal the container size, so no sample is declared as padded.
  h.Put(kValidBitsPerSample, bits);
  h.Put(kExtensibleChannelMask, static_cast<U>(a.channelsMask));
  h.Bytes(kSubFormat, kPcmSubFormat);
  return h.Take();
}

// The sample counts follow from the block size per channel: 7 header bytes that already hold 2
// samples, then two 4-bit samples in each byte. For 1024 bytes that is (1024 - 7) × 2 + 2 = 2036,
// for 256 bytes 500. Change a block size and its sample count together.
std::vector<BYTE> MsAdpcm(const AudioSettings& a) {
  // Block size per channel and samples per block by the sample rate.
  LONG block = 1024, samplesPerBlock = 2036;
  if (a.sampleRate < 12000) {
    block = 256;
    samplesPerBlock = 500;
  } else if (a.sampleRate < 23000) {
    block = 512;
    samplesPerBlock = 1012;
  }
  static constexpr int16_t kCoefficientPairs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  WaveHeaderWriter h(kCoefficients + sizeof kCoefficientPairs);
  // Cut to the field's 16 bits first, so the byte rate uses the stored alignment. Stereo at 44100
  // Hz gives 2 × 1024 = 2048, then 44100 × 2048 / 2036 = 44359 after truncation; the product is
  // 64-bit because it can exceed 32 bits.
  const U blockAlign = static_cast<U>(Mul32(a.channels, block)) & 0xFFFF;
  // A block of blockAlign bytes carries samplesPerBlock samples of every channel.
  const U avg = static_cast<U>(static_cast<int64_t>(a.sampleRate) * blockAlign / samplesPerBlock);
  // The extension is the 28 bytes of coefficients plus the two 16-bit counts before them, 32 in
  // all, which makes a header of 50 bytes.
  h.Base(QX_WAVE_MS_ADPCM, static_cast<U>(a.channels), static_cast<U>(a.sampleRate), static_cast<U>(avg), blockAlign,
         4, sizeof kCoefficientPairs + 4);
  h.Put(kSamplesPerBlock, samplesPerBlock);
  h.Put(kNumCoefficients, std::size(kCoefficientPairs) / 2);
  for (size_t i = 0; i < std::size(kCoefficientPairs); ++i)
    h.Put(qxbytes::Field<int16_t>{kCoefficients + 2 * i}, kCoefficientPairs[i]);
  return h.Take();
}

// Both failure returns come before the header is assigned, so a failed call leaves the caller's
// vector as it was.
HRESULT ImaAdpcm(const AudioSettings& a, std::vector<BYTE>* header) {
  const LONG ch = a.channels;
  WaveHeaderWriter h(kSize + 2);
  if (a.formatTag == QX_WAVE_IMA_ADPCM_QT) {
    // A packet of 34 bytes per channel stands for 64 samples. Stereo at 44100 Hz computes 176400 ×
    // 68 / 256 = 46856.25, which MulDiv rounds to 46856.
    const LONG avg = MulDiv(Mul32(Mul32(2, ch), a.sampleRate), Mul32(34, ch), Mul32(128, ch));
    h.Base(QX_WAVE_IMA_ADPCM_QT, static_cast<U>(ch), static_cast<U>(a.sampleRate), static_cast<U>(avg),
           static_cast<U>(Mul32(34, ch)), 4, 2);
    h.Put(kSamplesPerBlock, 65);
  } else {
    const LONG perSample = Mul32(4, ch);
    // This also catches a channel count whose product wraps to 0, such as 0x40000000.
    if (perSample == 0) return E_FAIL;  // no channels: no block geometry
    LONG block = Mul32(256, ch);
    // The two doublings add up: 256 bytes per channel below 22050 Hz, 512 from there, and 1024
    // from 44100 Hz.
    if (a.sampleRate >= 22050) block = Mul32(block, 2);
    if (a.sampleRate >= 44100) block = Mul32(block, 2);
    // Each channel's block starts with a 4-byte header holding one sample.
    const LONG samplesPerBlock = Div32(Mul32(Sub32(block, perSample), 8), perSample) + 1;
    // Stereo at 44100 Hz has a 2048-byte block and gives (2048 - 8) × 8 / 8 + 1 = 2041. Zero needs
    // a quotient of -1, which only wrapped products of a huge channel count can produce; it would
    // be the divisor of the next step.
    if (samplesPerBlock == 0) return E_FAIL;
    // The product is taken as a double so that it cannot wrap: 44100 × 2048 / 2041 is truncated to
    // 44251.
    const LONG avg = TruncToLong(static_cast<double>(a.sampleRate) * block / samplesPerBlock);
    h.Base(QX_WAVE_IMA_ADPCM, static_cast<U>(ch), static_cast<U>(a.sampleRate), static_cast<U>(avg),
           static_cast<U>(block), 4, 2);
    h.Put(kSamplesPerBlock, samplesPerBlock);
  }
  *header = h.Take();
  return S_OK;
}

// G.723 and G.726. Kept on purpose: both G.726 tags are written as the second, and both G.729
// tags as the plain one (BuildWaveFormatHeader), as readers of these headers expect.
std::vector<BYTE> G72x(const AudioSettings& a, U tag) {
  WaveHeaderWriter h(kSize + 4);
  const U blockAlign = static_cast<U>(Mul32(4, a.sampleSize)) & 0xFFFF;
  // One channel is written whatever the settings hold, and the 4 extension bytes are the two
  // fields put below.
  h.Base(tag, 1, static_cast<U>(a.sampleRate), blockAlign * static_cast<U>(a.sampleRate), blockAlign,
         static_cast<U>(a.sampleSize), 4);
  h.Put(kAuxBlockSize, 0);
  h.Put(kAuxBitsPerSample, a.sampleSize);
  return h.Take();
}

// These are rate × 65 / 320, truncated, for the 65-byte blocks of 320 samples that the GSM header
// declares: 8000 Hz gives 1625 and 11025 Hz gives 2239. The default is the value for 44100 Hz and
// also serves every rate not listed.
U GsmBytesPerSecond(LONG rate) {
  switch (rate) {
    case 8000: return 1625;
    case 11025: return 2239;
    case 16000: return 3250;
    case 22050: return 4478;
    case 32000: return 6500;
    default: return 8957;
  }
}

// The AMR mode: the position of the bit rate in the mode list of the sample rate.
U AmrMode(const AudioSettings& a) {
  // The closing 0 pads this list to nine entries, since the loop below walks nine for either list.
  // A bit rate of 0 at 8000 Hz therefore matches at position 8.
  static constexpr LONG kNarrow[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, 0};
  static constexpr LONG kWide[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
  const LONG* list = a.sampleRate == 8000 ? kNarrow : a.sampleRate == 16000 ? kWide : nullptr;
  if (!list) return 0;
  for (U i = 0; i < 9; ++i)
    if (list[i] == a.bitrate) return i;
  // 9 lies past both lists and marks a bit rate that is in neither position. 12200 at 8000 Hz
  // gives 7, while 12200 at 16000 Hz gives 9.
  return 9;
}

std::vector<BYTE> Mpeg1(const AudioSettings& a) {
  WaveHeaderWriter h(kMpegPtsHigh.end());
  const U ch = LimitedChannels(a.channels);
  h.Base(QX_WAVE_MPEG, ch, static_cast<U>(a.sampleRate), AvgBytes(a), 1, 0, kMpegPtsHigh.end() - kSize);
  h.Put(kMpegHeadLayer, ch == 2 ? 2 : 8);
  // This field takes bits per second, while Base received bytes: 128000 is stored here and 16000
  // there.
  h.Put(kMpegHeadBitrate, a.bitrate);
  h.Put(kMpegHeadMode, 1);
  h.Put(kMpegHeadModeExt, 1);
  h.Put(kMpegHeadEmphasis, 1);
  h.Put(kMpegHeadFlags, 0);
  h.Put(kMpegPtsLow, 0);
  h.Put(kMpegPtsHigh, 0);
  return h.Take();
}

// A header whose extension is the extra data; false when the extension size cannot count it.
bool WithExtraData(U tag, U channels, U rate, U avg, U blockAlign, U bits, bool finish, std::span<const BYTE> extra,
                   std::vector<BYTE>* header) {
  // Checked before anything is built, so the caller's header stays untouched. The size field would
  // keep only the low 16 bits, and 65536 extra bytes would read back as none.
  if (extra.size() > 0xFFFF) return false;
  WaveHeaderWriter h(kSize + extra.size());
  h.Base(tag, channels, rate, avg, blockAlign, bits, static_cast<U>(extra.size()));
  // With finish set, the avg and blockAlign arguments are overwritten; a caller with its own
  // values for them passes false.
  if (finish) h.FinishWaveHeader();
  h.Bytes(kSize, extra);
  *header = h.Take();
  return true;
}

}  // namespace

std::vector<BYTE> BuildMp3Header(const AudioSettings& a) {
  WaveHeaderWriter h(kMp3Size);
  h.Base(QX_WAVE_MPEGLAYER3, LimitedChannels(a.channels), static_cast<U>(a.sampleRate), AvgBytes(a), 1, 0,
         kMp3Size - kSize);
  h.Put(kMp3Id, 1);  // MPEG audio
  h.Put(kMp3Flags, 0x22);
  // The frame length: 144 × bit rate / sample rate bytes for MPEG-1, half that below 32 kHz.
  U frame = static_cast<U>(Div32(Mul32(a.bitrate, 144), a.sampleRate)) & 0xFFFF;
  // 128000 bit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes. 64000 bit/s at 22050 Hz also
  // gives 417 at first and is halved to 208. A sample rate of 0 gives 0, because Div32 does not
  // divide by it.
  if (a.sampleRate < 32000) frame >>= 1;
  h.Put(kMp3BlockSize, frame);
  h.Put(kMp3FramesPerBlock, 1);
  h.Put(kMp3CodecDelay, 0);
  return h.Take();
}

bool BuildAacHeader(const AudioSettings& a, std::span<const BYTE> extra, uint32_t profileLevel,
                    std::vector<BYTE>* header) {
  // The extension size counts 8 fixed bytes (mask, reserved word, profile level) ahead of the
  // extra data, so at most 65527 extra bytes fit. Two extra bytes make an extension of 10 and a
  // header of 28.
  if (extra.size() > 0xFFFF - 8) return false;
  WaveHeaderWriter h(kAacExtraData + extra.size());
  h.Base(QX_WAVE_AAC, static_cast<U>(a.channels), static_cast<U>(a.sampleRate), AvgBytes(a), 1, 16,
         kAacExtraData - kSize + extra.size());
  h.Put(kAacChannelMask, a.channelsMask);
  h.Put(kAacReserved, 0);
  h.Put(kAacProfileLevel, profileLevel);
  h.Bytes(kAacExtraData, extra);
  *header = h.Take();
  return true;
}

std::vector<BYTE> BuildVorbisHeader(const AudioSettings& a, uint32_t blockAlign, bool limitChannels) {
  WaveHeaderWriter h(kVorbisSize);
  const U ch = limitChannels ? LimitedChannels(a.channels) : static_cast<U>(a.channels);
  h.Base(QX_WAVE_VORBIS, ch, static_cast<U>(a.sampleRate), AvgBytes(a), blockAlign, 16, kVorbisSize - kSize);
  h.Put(kVorbisVersion, 0x20020201);
  h.Put(kVorbisEncoderVersion, 0x20020717);
  // The mask is written as stored even when limitChannels has lowered the channel count.
  h.Put(kVorbisChannelMask, a.channelsMask);
  return h.Take();
}

// Picks the layout by the signed tag as stored, and assigns the header only once it is complete,
// so an E_FAIL leaves the caller's vector alone.
HRESULT BuildWaveFormatHeader(const AudioSettings& a, std::span<const BYTE> extra, std::vector<BYTE>* header) {
  const U ch = static_cast<U>(a.channels), rate = static_cast<U>(a.sampleRate);
  const U bits = static_cast<U>(a.sampleSize), tag = static_cast<U>(a.formatTag);
  // A plain WAVEFORMATEX without extension, or with the speaker mask of DTS and AC-3.
  const auto plain = [&](U t, U channels, U r, U avg, U blockAlign, U b) {
    WaveHeaderWriter h(kSize);
    h.Base(t, channels, r, avg, blockAlign, b, 0);
    *header = h.Take();
    return S_OK;
  };
  switch (a.formatTag) {
    case QX_WAVE_PCM: case QX_WAVE_IEEE_FLOAT: case QX_WAVE_EXTENSIBLE:
      *header = Pcm(a);
      return S_OK;
    case QX_WAVE_MS_ADPCM:
      *header = MsAdpcm(a);
      return S_OK;
    case QX_WAVE_ALAW: case QX_WAVE_MULAW:
      // One byte per sample and channel, whatever sample size is stored: stereo at 8000 Hz gives a
      // block of 2 and 16000 bytes per second.
      return plain(tag, ch, rate, (ch & 0xFFFF) * rate, ch & 0xFFFF, 8);
    case QX_WAVE_DTS_MS: case QX_WAVE_DOLBY_AC3_SPDIF: case QX_WAVE_DTS_DS: case QX_WAVE_AC3: {
      WaveHeaderWriter h(kSurroundChannelMask.end());
      h.Base(tag, ch, rate, AvgBytes(a), 1, 16, kSurroundChannelMask.end() - kSize);
      h.Put(kSurroundChannelMask, a.channelsMask);
      *header = h.Take();
      return S_OK;
    }
    case QX_WAVE_IMA_ADPCM: case QX_WAVE_IMA_ADPCM_QT:
      return ImaAdpcm(a, header);
    case QX_WAVE_G723_ADPCM:
      *header = G72x(a, QX_WAVE_G723_ADPCM);
      return S_OK;
    case QX_WAVE_G726_ADPCM: case QX_WAVE_G726_ADPCM_B:
      *header = G72x(a, QX_WAVE_G726_ADPCM_B);
      return S_OK;
    case QX_WAVE_DIALOGIC_OKI_ADPCM:
      return plain(QX_WAVE_DIALOGIC_OKI_ADPCM, 1, rate, 4 * rate, 4, 4);
    case QX_WAVE_GSM610: {
      WaveHeaderWriter h(kSamplesPerBlock.end());
      h.Base(QX_WAVE_GSM610, 1, rate, GsmBytesPerSecond(a.sampleRate), 65, 0, 2);
      h.Put(kSamplesPerBlock, 320);
      *header = h.Take();
      return S_OK;
    }
    case QX_WAVE_G721_ADPCM: {
      WaveHeaderWriter h(kG721AuxBlockSize.end());
      h.Base(QX_WAVE_G721_ADPCM, 1, rate, 4 * rate, 4, 4, 2);
      h.Put(kG721AuxBlockSize, 4);
      *header = h.Take();
      return S_OK;
    }
    case QX_WAVE_MSG723:
      // Rate, byte rate and alignment are fixed for this tag; none of the settings is used.
      return plain(QX_WAVE_MSG723, 1, 8000, 16000, 2, 16);
    case QX_WAVE_MPEG:
      *header = Mpeg1(a);
      return S_OK;
    case QX_WAVE_MPEGLAYER3:
      if (a.sampleRate == 0) return E_FAIL;  // no frame length without a sample rate
      *header = BuildMp3Header(a);
      return S_OK;
    case QX_WAVE_G729A: case QX_WAVE_G729:
      return plain(QX_WAVE_G729, 1, rate, 2 * rate, 2, 16);
    case QX_WAVE_AMR: {
      WaveHeaderWriter h(kAmrMode.end());
      h.Base(QX_WAVE_AMR, 1, rate & 0xFFFF, AvgBytes(a), 1, 16, 2);
      h.Put(kAmrMode, AmrMode(a));
      *header = h.Take();
      return S_OK;
    }
    case QX_WAVE_MUSEPACK_SV8:
      return plain(QX_WAVE_MUSEPACK_SV8, ch, rate, AvgBytes(a), 4, 16);
    case QX_WAVE_FLAC:
      return plain(QX_WAVE_FLAC, ch, rate, rate, 1, bits);
    case QX_WAVE_LPCM: {
      // Eighteen extension bytes, all zero.
      WaveHeaderWriter h(kSize + 18);
      h.Base(tag, ch, rate, 0, 0, bits, 18);
      // Alignment and byte rate are computed as for PCM, but the tag stays. The extension needs no
      // writes because the writer starts zeroed.
      h.FinishWaveHeader();
      *header = h.Take();
      return S_OK;
    }
    case QX_WAVE_VORBIS:
      *header = BuildVorbisHeader(a, 4, false);
      return S_OK;
    case QX_WAVE_APPLE_LOSSLESS:
      // Finish is false here so that rate × channels and the channel count stay as byte rate and
      // alignment; with 0 bits, FinishWaveHeader would turn both into 0.
      return WithExtraData(QX_WAVE_APPLE_LOSSLESS, ch, rate, static_cast<U>(Mul32(a.sampleRate, a.channels)),
                           ch & 0xFFFF, 0, false, extra, header)
                 ? S_OK
                 : E_FAIL;
    case QX_WAVE_AAC:
      return BuildAacHeader(a, extra, 2, header) ? S_OK : E_FAIL;
    default:
      // Any other tag is treated like uncompressed audio for alignment and byte rate, with the
      // extra data copied behind the header.
      return WithExtraData(tag, ch, rate, 0, 0, bits, true, extra, header) ? S_OK : E_FAIL;
  }
}

HRESULT HandOutHeader(std::span<const BYTE> header, BYTE** data, LONG* size) {
  *data = nullptr;
  *size = 0;
  // Both outputs are already cleared and are set again only after the copy, so a failed allocation
  // leaves them null and 0. Both pointers must be valid, since they are written without a check.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(header.size()));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, header.data(), header.size());
  *data = block;
  *size = static_cast<LONG>(header.size());
  return S_OK;
}

qxbytes::LeReader CompleteWaveHeader(const BYTE* data, size_t size) {
  const qxbytes::LeReader r(data, size);
  // The size field ends at byte 18, so a 16-byte header without it counts as incomplete.
  if (!r.Has(kExtensionSize)) return qxbytes::LeReader();
  // Bytes beyond the declared extension are cut off: 60 bytes with an extension size of 22 give a
  // reader of 40.
  return r.Sub(0, kSize + r.Get(kExtensionSize));
}

HRESULT ApplyWaveFormatHeader(const BYTE* data, LONG size, AudioSettings& a,
                              std::optional<std::vector<BYTE>>& extra) {
  // The sign is tested before the cast, because a negative size would become a huge size_t.
  const qxbytes::LeReader h = size > 0 ? CompleteWaveHeader(data, static_cast<size_t>(size)) : qxbytes::LeReader();
  if (!h.size()) return E_INVALIDARG;
  const uint32_t extension = h.Get(kExtensionSize);

  // The tag first, with what it derives from the values as they stood.
  a.formatTag = static_cast<LONG>(h.Get(kFormatTag));
  // Runs before the header's own values are stored, so that those replace what the tag derived.
  // The block alignment is not read from the header and keeps the value this call leaves.
  UpdateForFormatTag(a);
  extra.reset();

  a.channels = static_cast<LONG>(h.Get(kChannels));
  a.sampleRate = static_cast<LONG>(h.Get(kSamplesPerSec));
  a.sampleSize = static_cast<LONG>(h.Get(kBitsPerSample));
  // Reverses the division by 8 made when building, less any remainder: a bit rate of 128005 is
  // written as 16000 and comes back as 128000. The unsigned factor makes a large byte rate wrap.
  a.bitrate = static_cast<LONG>(h.Get(kAvgBytesPerSec) * 8u);
  // Headers of compressed kinds carry small values here, such as 0 for MP3 and 4 for ADPCM; the
  // settings then hold 16.
  if (a.sampleSize < 8) a.sampleSize = 16;

  // Each kind's speaker mask only when its extension has the size of that kind.
  switch (a.formatTag) {
    case QX_WAVE_EXTENSIBLE:
      if (extension == kExtensibleSize - kSize) a.channelsMask = static_cast<LONG>(h.Get(kExtensibleChannelMask));
      break;
    case QX_WAVE_AAC:
      // At least one byte must follow the 8 fixed ones. An extension of exactly 8 leaves the mask
      // as it stood and the extra data empty.
      if (extension > kAacExtraData - kSize) {
        a.channelsMask = static_cast<LONG>(h.Get(kAacChannelMask));
        const std::span<const uint8_t> bytes = h.Bytes(kAacExtraData, h.size() - kAacExtraData);
        extra.emplace(bytes.begin(), bytes.end());
      }
      break;
    case QX_WAVE_DTS_MS: case QX_WAVE_DOLBY_AC3_SPDIF: case QX_WAVE_FLAC:
      if (extension == kSurroundChannelMask.end() - kSize)
        a.channelsMask = static_cast<LONG>(h.Get(kSurroundChannelMask));
      break;
    case QX_WAVE_VORBIS:
      if (extension == kVorbisSize - kSize) a.channelsMask = static_cast<LONG>(h.Get(kVorbisChannelMask));
      break;
    default:
      // Needs the channel count stored above. A mask that already fits it survives, such as 3 for
      // 2 channels.
      a.channelsMask = DefaultChannelsMask(a.channels, a.channelsMask);
      break;
  }
  return S_OK;
}

}  // namespace formatdesk
