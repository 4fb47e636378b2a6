// Building and reading the wave-format headers of the audio formats.
#include "formats/audio_wave_header.h"

#include <algorithm>
#include <cstring>

#include "qxcom/oleauto.h"

namespace formatdesk {

void WaveHeaderWriter::U16(size_t at, uint32_t value) {
  bytes_[at] = static_cast<BYTE>(value);
  bytes_[at + 1] = static_cast<BYTE>(value >> 8);
}

void WaveHeaderWriter::U32(size_t at, uint32_t value) {
  U16(at, value & 0xFFFF);
  U16(at + 2, value >> 16);
}

void WaveHeaderWriter::Bytes(size_t at, std::span<const BYTE> bytes) {
  if (!bytes.empty()) std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
}

uint32_t WaveHeaderWriter::Read16(size_t at) const { return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8; }
uint32_t WaveHeaderWriter::Read32(size_t at) const { return Read16(at) | Read16(at + 2) << 16; }

void WaveHeaderWriter::Base(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t avgBytes, uint32_t blockAlign,
                            uint32_t bits, uint32_t extensionSize) {
  U16(0, tag);
  U16(2, channels);
  U32(4, rate);
  U32(8, avgBytes);
  U16(12, blockAlign);
  U16(14, bits);
  U16(16, extensionSize);
}

void WaveHeaderWriter::FinishWaveHeader() {
  const uint32_t blockAlign = Read16(2) * Read16(14) / 8;
  U16(12, blockAlign);
  U32(8, (blockAlign & 0xFFFF) * Read32(4));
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
  const U c = static_cast<U>(channels) & 0xFFFF;
  return c > 2 ? 2 : c;
}

std::vector<BYTE> Pcm(const AudioSettings& a) {
  const U ch = static_cast<U>(a.channels), rate = static_cast<U>(a.sampleRate), bits = static_cast<U>(a.sampleSize);
  if (a.channels <= 2 && a.channelsMask <= 3) {
    WaveHeaderWriter h(18);
    h.Base(1, ch, rate, 0, 0, bits, 0);
    h.FinishWaveHeader();
    return h.Take();
  }
  WaveHeaderWriter h(40);
  h.Base(0xFFFE, ch, rate, 0, 0, bits, 22);
  h.FinishWaveHeader();
  h.U16(18, bits);
  h.U32(20, static_cast<U>(a.channelsMask));
  h.Bytes(24, kPcmSubFormat);
  return h.Take();
}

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
  WaveHeaderWriter h(50);
  const U blockAlign = static_cast<U>(Mul32(a.channels, block)) & 0xFFFF;
  // A block of blockAlign bytes carries samplesPerBlock samples of every channel.
  const U avg = static_cast<U>(static_cast<int64_t>(a.sampleRate) * blockAlign / samplesPerBlock);
  h.Base(2, static_cast<U>(a.channels), static_cast<U>(a.sampleRate), static_cast<U>(avg), blockAlign, 4, 32);
  h.U16(18, static_cast<U>(samplesPerBlock));
  h.U16(20, 7);
  static constexpr int16_t kCoefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  for (size_t i = 0; i < 14; ++i) h.U16(22 + 2 * i, static_cast<uint16_t>(kCoefficients[i]));
  return h.Take();
}

HRESULT ImaAdpcm(const AudioSettings& a, std::vector<BYTE>* header) {
  const LONG ch = a.channels;
  WaveHeaderWriter h(20);
  if (a.formatTag == 3017) {
    const LONG avg = MulDiv(Mul32(Mul32(2, ch), a.sampleRate), Mul32(34, ch), Mul32(128, ch));
    h.Base(3017, static_cast<U>(ch), static_cast<U>(a.sampleRate), static_cast<U>(avg), static_cast<U>(Mul32(34, ch)),
           4, 2);
    h.U16(18, 65);
  } else {
    const LONG perSample = Mul32(4, ch);
    if (perSample == 0) return E_FAIL;  // no channels: no block geometry
    LONG block = Mul32(256, ch);
    if (a.sampleRate >= 22050) block = Mul32(block, 2);
    if (a.sampleRate >= 44100) block = Mul32(block, 2);
    // Each channel's block starts with a 4-byte header holding one sample.
    const LONG samplesPerBlock = Div32(Mul32(Sub32(block, perSample), 8), perSample) + 1;
    if (samplesPerBlock == 0) return E_FAIL;
    const LONG avg = TruncToLong(static_cast<double>(a.sampleRate) * block / samplesPerBlock);
    h.Base(17, static_cast<U>(ch), static_cast<U>(a.sampleRate), static_cast<U>(avg), static_cast<U>(block), 4, 2);
    h.U16(18, static_cast<U>(samplesPerBlock));
  }
  *header = h.Take();
  return S_OK;
}

// G.723 (tag 20) and G.726 (tags 69 and 100, written as 100).
std::vector<BYTE> G72x(const AudioSettings& a, U tag) {
  WaveHeaderWriter h(22);
  const U blockAlign = static_cast<U>(Mul32(4, a.sampleSize)) & 0xFFFF;
  h.Base(tag, 1, static_cast<U>(a.sampleRate), blockAlign * static_cast<U>(a.sampleRate), blockAlign,
         static_cast<U>(a.sampleSize), 4);
  h.U16(18, 0);
  h.U16(20, static_cast<U>(a.sampleSize));
  return h.Take();
}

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
  static constexpr LONG kNarrow[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200, 0};
  static constexpr LONG kWide[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
  const LONG* list = a.sampleRate == 8000 ? kNarrow : a.sampleRate == 16000 ? kWide : nullptr;
  if (!list) return 0;
  for (U i = 0; i < 9; ++i)
    if (list[i] == a.bitrate) return i;
  return 9;
}

std::vector<BYTE> Mpeg1(const AudioSettings& a) {
  WaveHeaderWriter h(40);
  const U ch = LimitedChannels(a.channels);
  h.Base(80, ch, static_cast<U>(a.sampleRate), AvgBytes(a), 1, 0, 22);
  h.U16(18, ch == 2 ? 2 : 8);
  h.U32(20, static_cast<U>(a.bitrate));
  h.U16(24, 1);
  h.U16(26, 1);
  h.U16(28, 1);
  return h.Take();
}

// A header whose extension is the extra data; false when the extension size cannot count it.
bool WithExtraData(U tag, U channels, U rate, U avg, U blockAlign, U bits, bool finish, std::span<const BYTE> extra,
                   std::vector<BYTE>* header) {
  if (extra.size() > 0xFFFF) return false;
  WaveHeaderWriter h(18 + extra.size());
  h.Base(tag, channels, rate, avg, blockAlign, bits, static_cast<U>(extra.size()));
  if (finish) h.FinishWaveHeader();
  h.Bytes(18, extra);
  *header = h.Take();
  return true;
}

}  // namespace

std::vector<BYTE> BuildMp3Header(const AudioSettings& a) {
  WaveHeaderWriter h(30);
  h.Base(85, LimitedChannels(a.channels), static_cast<U>(a.sampleRate), AvgBytes(a), 1, 0, 12);
  h.U16(18, 1);  // MPEG audio
  h.U32(20, 0x22);
  // The frame length: 144 × bit rate / sample rate bytes for MPEG-1, half that below 32 kHz.
  U frame = static_cast<U>(Div32(Mul32(a.bitrate, 144), a.sampleRate)) & 0xFFFF;
  if (a.sampleRate < 32000) frame >>= 1;
  h.U16(24, frame);
  h.U16(26, 1);  // one frame per block
  h.U16(28, 0);
  return h.Take();
}

bool BuildAacHeader(const AudioSettings& a, std::span<const BYTE> extra, uint32_t profileLevel,
                    std::vector<BYTE>* header) {
  if (extra.size() > 0xFFFF - 8) return false;
  WaveHeaderWriter h(26 + extra.size());
  h.Base(41222, static_cast<U>(a.channels), static_cast<U>(a.sampleRate), AvgBytes(a), 1, 16,
         8 + static_cast<U>(extra.size()));
  h.U32(18, static_cast<U>(a.channelsMask));
  h.U16(22, 0);
  h.U16(24, profileLevel);
  h.Bytes(26, extra);
  *header = h.Take();
  return true;
}

std::vector<BYTE> BuildVorbisHeader(const AudioSettings& a, uint32_t blockAlign, bool limitChannels) {
  WaveHeaderWriter h(30);
  const U ch = limitChannels ? LimitedChannels(a.channels) : static_cast<U>(a.channels);
  h.Base(26447, ch, static_cast<U>(a.sampleRate), AvgBytes(a), blockAlign, 16, 12);
  h.U32(18, 0x20020201);
  h.U32(22, 0x20020717);
  h.U32(26, static_cast<U>(a.channelsMask));
  return h.Take();
}

HRESULT BuildWaveFormatHeader(const AudioSettings& a, std::span<const BYTE> extra, std::vector<BYTE>* header) {
  const U ch = static_cast<U>(a.channels), rate = static_cast<U>(a.sampleRate);
  const U bits = static_cast<U>(a.sampleSize), tag = static_cast<U>(a.formatTag);
  switch (a.formatTag) {
    case 1: case 3: case 65534:
      *header = Pcm(a);
      return S_OK;
    case 2:
      *header = MsAdpcm(a);
      return S_OK;
    case 6: case 7: {
      WaveHeaderWriter h(18);
      const U blockAlign = ch & 0xFFFF;
      h.Base(tag, ch, rate, blockAlign * rate, blockAlign, 8, 0);
      *header = h.Take();
      return S_OK;
    }
    case 8: case 146: case 400: case 8192: {
      WaveHeaderWriter h(22);
      h.Base(tag, ch, rate, AvgBytes(a), 1, 16, 4);
      h.U32(18, static_cast<U>(a.channelsMask));
      *header = h.Take();
      return S_OK;
    }
    case 17: case 3017:
      return ImaAdpcm(a, header);
    case 20:
      *header = G72x(a, 20);
      return S_OK;
    case 69: case 100:
      *header = G72x(a, 100);
      return S_OK;
    case 23: {
      WaveHeaderWriter h(18);
      h.Base(23, 1, rate, 4 * rate, 4, 4, 0);
      *header = h.Take();
      return S_OK;
    }
    case 49: {
      WaveHeaderWriter h(20);
      h.Base(49, 1, rate, GsmBytesPerSecond(a.sampleRate), 65, 0, 2);
      h.U16(18, 320);
      *header = h.Take();
      return S_OK;
    }
    case 64: {
      WaveHeaderWriter h(20);
      h.Base(64, 1, rate, 4 * rate, 4, 4, 2);
      h.U16(18, 4);
      *header = h.Take();
      return S_OK;
    }
    case 66: {
      WaveHeaderWriter h(18);
      h.Base(66, 1, 8000, 16000, 2, 16, 0);
      *header = h.Take();
      return S_OK;
    }
    case 80:
      *header = Mpeg1(a);
      return S_OK;
    case 85:
      if (a.sampleRate == 0) return E_FAIL;  // no frame length without a sample rate
      *header = BuildMp3Header(a);
      return S_OK;
    case 131: case 1911: {
      WaveHeaderWriter h(18);
      h.Base(1911, 1, rate, 2 * rate, 2, 16, 0);
      *header = h.Take();
      return S_OK;
    }
    case 310: {
      WaveHeaderWriter h(20);
      h.Base(310, 1, rate & 0xFFFF, AvgBytes(a), 1, 16, 2);
      h.U16(18, AmrMode(a));
      *header = h.Take();
      return S_OK;
    }
    case 2184: {
      WaveHeaderWriter h(18);
      h.Base(2184, ch, rate, AvgBytes(a), 4, 16, 0);
      *header = h.Take();
      return S_OK;
    }
    case 21845: {
      WaveHeaderWriter h(18);
      h.Base(21845, ch, rate, rate, 1, bits, 0);
      *header = h.Take();
      return S_OK;
    }
    case 26445: {
      WaveHeaderWriter h(36);
      h.Base(tag, ch, rate, 0, 0, bits, 18);
      h.FinishWaveHeader();
      *header = h.Take();
      return S_OK;
    }
    case 26447:
      *header = BuildVorbisHeader(a, 4, false);
      return S_OK;
    case 39322:
      return WithExtraData(39322, ch, rate, static_cast<U>(Mul32(a.sampleRate, a.channels)), ch & 0xFFFF, 0, false,
                           extra, header)
                 ? S_OK
                 : E_FAIL;
    case 41222:
      return BuildAacHeader(a, extra, 2, header) ? S_OK : E_FAIL;
    default:
      return WithExtraData(tag, ch, rate, 0, 0, bits, true, extra, header) ? S_OK : E_FAIL;
  }
}

HRESULT HandOutHeader(std::span<const BYTE> header, BYTE** data, LONG* size) {
  *data = nullptr;
  *size = 0;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(header.size()));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, header.data(), header.size());
  *data = block;
  *size = static_cast<LONG>(header.size());
  return S_OK;
}

namespace {

uint32_t Le16(const BYTE* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le32(const BYTE* p) { return Le16(p) | Le16(p + 2) << 16; }

}  // namespace

bool IsCompleteWaveHeader(const BYTE* data, LONG size) {
  if (!data || size < kWaveFormatSize) return false;
  return size - kWaveFormatSize >= static_cast<LONG>(Le16(data + 16));
}

HRESULT ApplyWaveFormatHeader(const BYTE* data, LONG size, AudioSettings& a,
                              std::optional<std::vector<BYTE>>& extra) {
  if (!IsCompleteWaveHeader(data, size)) return E_INVALIDARG;
  const uint32_t extension = Le16(data + 16);

  // The tag first, with what it derives from the values as they stood.
  a.formatTag = static_cast<LONG>(Le16(data));
  UpdateForFormatTag(a);
  extra.reset();

  a.channels = static_cast<LONG>(Le16(data + 2));
  a.sampleRate = static_cast<LONG>(Le32(data + 4));
  a.sampleSize = static_cast<LONG>(Le16(data + 14));
  a.bitrate = static_cast<LONG>(Le32(data + 8) * 8u);
  if (a.sampleSize < 8) a.sampleSize = 16;

  switch (a.formatTag) {
    case 0xFFFE:
      if (extension == 22) a.channelsMask = static_cast<LONG>(Le32(data + 20));
      break;
    case 41222:
      if (extension > 8) {
        a.channelsMask = static_cast<LONG>(Le32(data + 18));
        extra.emplace(data + 26, data + 18 + extension);
      }
      break;
    case 8: case 146: case 21845:
      if (extension == 4) a.channelsMask = static_cast<LONG>(Le32(data + 18));
      break;
    case 26447:
      if (extension == 12) a.channelsMask = static_cast<LONG>(Le32(data + 26));
      break;
    default:
      a.channelsMask = DefaultChannelsMask(a.channels, a.channelsMask);
      break;
  }
  return S_OK;
}

}  // namespace formatdesk
