// The audio parsers: MPEG audio, AC-3 (checked with liba52), DTS and DVD LPCM.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

extern "C" {
#include <a52dec/a52.h>
}

#include "mux/es_stream.h"
#include "mux/packet.h"
#include "parsers/parser.h"
#include "qxbytes/bytes.h"
#include "stream/audio_frames.h"

namespace packetyard {

// ---- MPEG audio -----------------------------------------------------------------------------------
namespace {

bool ValidMpegHeader(uint32_t h) {
  if ((h & 0xFFE00000) != 0xFFE00000) return false;
  if (((h >> 19) & 3) == 1) return false;   // reserved version
  if (((h >> 17) & 3) == 0) return false;   // reserved layer
  if (((h >> 10) & 3) == 3) return false;   // reserved sampling frequency
  if ((h & 3) == 2) return false;           // reserved emphasis
  const uint32_t index = (h >> 12) & 15;
  return index != 0 && index != 15;
}

int MpegVersionOf(uint32_t h) {
  switch ((h >> 19) & 3) {
    case 0: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

int SampleRateOf(uint32_t h) {
  static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const uint32_t f = (h >> 10) & 3;
  return f < 3 ? kRates[(h >> 19) & 3][f] : 0;
}

int KbpsOf(uint32_t h) {
  static const int kMpeg1[3][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  static const int kMpeg2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  const int layer = 4 - static_cast<int>((h >> 17) & 3);
  const uint32_t index = (h >> 12) & 15;
  if (index >= 15 || layer < 1 || layer > 3) return 0;
  if (h & (1u << 19)) return kMpeg1[layer - 1][index];
  return kMpeg2[layer == 1 ? 0 : 1][index];
}

int LayerOf(uint32_t h) { return 4 - static_cast<int>((h >> 17) & 3); }

// A frame's length in bytes by its own header: slots of 4 bytes in layer I, of 1 byte in layers II
// and III, where the frames of layer III at the lower sampling frequencies hold half the samples.
int64_t FrameBytesOf(uint32_t h) {
  const int64_t rate = SampleRateOf(h);
  if (rate <= 0) return 0;
  const int64_t bitsPerSecond = int64_t{KbpsOf(h)} * 1000;
  const int64_t padding = (h >> 9) & 1;
  if (LayerOf(h) == 1) return (12 * bitsPerSecond / rate + padding) * 4;
  const int64_t slots = LayerOf(h) == 3 && MpegVersionOf(h) != 1 ? 72 : 144;
  return slots * bitsPerSecond / rate + padding;
}

}  // namespace

// Headers of one stream: the same version, layer and sampling frequency.
static bool SameStream(uint32_t a, uint32_t b) { return (a & 0xFFFE0C00) == (b & 0xFFFE0C00); }

uint32_t CMPParser::FindFirstFrame() {
  // A valid header is taken as the first only when the frame its length gives is followed by a
  // header of the same stream (or ends the data): four bytes inside a frame can look like a
  // header. Until the next header is stored the reader waits on the candidate.
  HeaderWord = 0;
  const int64_t from = Reader->GetPosition64();
  uint32_t window = 0;
  while (Left() >= 1) {
    uint8_t b = 0;
    Reader->ReadByte(&b);
    window = (window << 8) | b;
    const int64_t at = Reader->GetPosition64() - 4;
    if (at < from || !ValidMpegHeader(window)) continue;
    const int64_t length = FrameBytesOf(window);
    if (length < 4) continue;
    if (Left() < length) {
      if (AtEnd && Left() == length - 4) {
        SeekTo(at);
        HeaderWord = window;
        return window;
      }
      if (AtEnd) continue;
      SeekTo(at);
      return 0;
    }
    uint8_t next[4] = {};
    if (Store->Read(next, at + length, 4) != kStoreOk) continue;
    const uint32_t following = uint32_t{next[0]} << 24 | uint32_t{next[1]} << 16 | uint32_t{next[2]} << 8 | next[3];
    if (ValidMpegHeader(following) && SameStream(window, following)) {
      SeekTo(at);
      HeaderWord = window;
      return window;
    }
  }
  // The last three bytes may begin a header: the next search reads them again.
  SeekTo(std::max(from, Reader->GetPosition64() - 3));
  return 0;
}

bool CMPParser::ParseHeader() {
  if (FindFirstFrame() == 0) return false;
  LayerClass = ((HeaderWord >> 17) & 3) == 1 ? 2 : 1;
  FirstHeader = HeaderWord;
  SetFormat(KbpsOf(HeaderWord), SampleRateOf(HeaderWord), ((HeaderWord >> 6) & 3) == 3 ? 1 : 2, 16);
  HeaderParsed = true;
  Synchronised = true;
  FrameStart = Reader->GetPosition64();
  return true;
}

void CMPParser::SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t bits) {
  Format.formatTag = LayerClass == 1 ? 0x50 : 0x55;
  Format.channels = static_cast<uint16_t>(channels);
  Format.sampleRate = static_cast<uint32_t>(sampleRate);
  Format.bytesPerSecond = static_cast<uint32_t>(kbps) * 125;
  Format.blockAlign = 1;
  Format.bitsPerSample = static_cast<uint16_t>(bits);
  // A frame holds 1152 samples, 384 in layer I and 576 in layer III at the lower sampling
  // frequencies (MPEG-2 and 2.5).
  const int layer = LayerOf(FirstHeader);
  if (layer == 1) FrameDuration = 384.0 / sampleRate * 90000.0;
  else if (layer == 3 && MpegVersionOf(FirstHeader) != 1) FrameDuration = 51840000.0 / sampleRate;
  else FrameDuration = LayerClass == 1 ? 1152.0 / sampleRate * 90000.0 : 103680000.0 / sampleRate;
  // Sync, version, layer and sampling frequency of the first frame; the bit rate may change
  // from frame to frame (layer III streams of a variable rate), each frame's header gives its own.
  SyncMask = 0xFFFE0C00;
  SyncValue = FirstHeader & SyncMask;
  SetPSTDWord(LayerClass == 1 ? 3 : 4);
  HeaderParsed = true;
  Synchronised = false;
}

bool CMPParser::Matches(uint32_t header) const {
  // A header that repeats the first one's fixed fields, with a bit rate that gives a length.
  const uint32_t index = (header >> 12) & 15;
  return (header & SyncMask) == SyncValue && index != 0 && index != 15;
}

uint32_t CMPParser::Scan() {
  const int64_t from = Reader->GetPosition64();
  uint32_t window = 0;
  while (Left() >= 1) {
    uint8_t b = 0;
    Reader->ReadByte(&b);
    window = (window << 8) | b;
    if (Reader->GetPosition64() - from >= 4 && Matches(window)) {
      SeekTo(Reader->GetPosition64() - 4);
      return window;
    }
  }
  // The last three bytes may begin a header: the next scan reads them again.
  SeekTo(std::max(from, Reader->GetPosition64() - 3));
  return 0;
}

uint32_t CMPParser::FindNextFrame() {
  const int64_t s = Reader->GetPosition64();
  if (Left() < 4) return 0;
  Reader->ReadUInt32(&HeaderWord);
  if (!Matches(HeaderWord)) {
    Reader->MoveBytes(-4);
    return Scan();
  }
  // The frame's length from its own header.
  const int64_t length = FrameBytesOf(HeaderWord);
  if (length < 4 || Left() < length - 4) {
    SeekTo(s);
    return 0;
  }
  Reader->SkipBytes(static_cast<int32_t>(length - 4));
  // The next header must be stored before the frame can end here; at the end of the data a
  // frame whole by its own header ends the stream, taking up to four stray bytes after it.
  if (Left() < 4) {
    if ((AtEnd || EndsByLength) && Left() == 0) return HeaderWord;
    if (AtEnd) {
      Reader->SeekToEnd();
      return HeaderWord;
    }
    SeekTo(s);
    return 0;
  }
  uint32_t next = 0;
  Reader->PeekUInt32(&next);
  if (Matches(next)) return HeaderWord;
  if (Left() < 5) {
    if (AtEnd) {
      Reader->SeekToEnd();
      return HeaderWord;
    }
    SeekTo(s);
    return 0;
  }
  Reader->MoveBytes(1);
  Reader->PeekUInt32(&next);
  if (Matches(next)) return HeaderWord;
  SeekTo(s + 4);
  const uint32_t found = Scan();
  if (found == 0 && AtEnd) {
    // Bytes after the last frame that hold no frame (a tag, a cut frame) are not audio: the
    // frame ends at its own length.
    SeekTo(s + length);
    return HeaderWord;
  }
  return found;
}

int64_t CMPParser::OwnLength(int64_t position) {
  uint8_t h[4] = {};
  if (Store->Read(h, position, 4) != kStoreOk) return 0;
  const uint32_t header = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
  return Matches(header) ? FrameBytesOf(header) : 0;
}

// ---- AC-3 ------------------------------------------------------------------------------------------
bool CAc3Info::Parse(const uint8_t* bytes, int32_t length) {
  int32_t held = 0, at = 0;
  FrameLength = 0;
  for (;;) {
    while (held < 7 && at < length) FrameBuffer[held++] = bytes[at++];
    if (held < 7) return false;
    int flags = 0, rate = 0, bitrate = 0;
    const int n = a52_syncinfo(FrameBuffer, &flags, &rate, &bitrate);
    if (n <= 0 || n > static_cast<int>(sizeof FrameBuffer)) {
      FrameLength = 0;
      std::memmove(FrameBuffer, FrameBuffer + 1, static_cast<size_t>(--held));
      continue;
    }
    FrameLength = n;
    while (held < n && at < length) FrameBuffer[held++] = bytes[at++];
    if (held < n) return false;
    if (FrameCount == 0) SampleRate = rate;
    const int16_t kbps = static_cast<int16_t>(bitrate / 1000);
    if (FrameCount == 0 || kbps < MinBitrate) MinBitrate = kbps;
    if (FrameCount == 0 || kbps > MaxBitrate) MaxBitrate = kbps;
    ++FrameCount;
    return true;
  }
}

uint32_t CAC3Parser::FindFirstFrame() {
  const int64_t from = Reader->GetPosition64();
  uint32_t window = 0;
  while (Left() >= 4) {
    uint8_t b = 0;
    Reader->ReadByte(&b);
    window = ((window << 8) | b) & 0xFFFF;
    if (window != 0x0B77) continue;
    if (Left() < 4) {
      window = 0;
      break;
    }
    Reader->SkipBytes(2);
    uint8_t code = 0;
    Reader->ReadByte(&code);
    if (Ac3FrameBytes(code) == 0) {  // a reserved sampling rate or frame size code
      Reader->MoveBytes(-3);
      window = 0;
      continue;
    }
    Reader->ReadByte(&code);
    if (code >= 0x60) {
      Reader->MoveBytes(-4);
      window = 0;
      continue;
    }
    Reader->MoveBytes(-4);
    break;
  }
  // Onto the syncword; otherwise back over the last bytes read, which may begin one (never
  // before where the search began: a step back that fails would leave the reader past them).
  SeekTo(std::max(from, Reader->GetPosition64() - 2));
  return window == 0x0B77 ? 0x0B77 : 0;
}

bool CAC3Parser::ParseHeader() {
  if (FindFirstFrame() == 0) return false;
  FrameStart = Reader->GetPosition64();
  int acmod[3] = {};
  std::vector<uint8_t> span;
  for (int i = 0; i < 3; ++i) {
    const int64_t start = Reader->GetPosition64();
    for (;;) {
      Reader->SkipBytes(2);
      if (FindFirstFrame() == 0) {
        SeekTo(FrameStart);
        return false;
      }
      const int64_t end = Reader->GetPosition64();
      span.resize(static_cast<size_t>(end - start));
      Store->Read(span.data(), start, static_cast<int32_t>(span.size()));
      const bool parsed = Info.Parse(span.data(), static_cast<int32_t>(span.size()));
      if (Info.FrameLength == end - start) {
        if (!parsed) {
          SeekTo(FrameStart);
          return false;
        }
        acmod[i] = span.size() > 6 ? span[6] >> 5 : 0;
        break;
      }
    }
  }
  SeekTo(FrameStart);
  int mode = -1;
  if (acmod[0] == acmod[1] || acmod[0] == acmod[2]) mode = acmod[0];
  else if (acmod[1] == acmod[2]) mode = acmod[1];
  if (mode < 0) return false;
  // Dual mono (acmod 0, "1+1") carries two channels; its frames keep acmod 0 in the pattern.
  static const int kChannels[8] = {2, 1, 2, 4, 3, 5, 6, 7};
  SetFormat(Info.MinBitrate, Info.SampleRate, kChannels[mode], 16);
  if (mode == 0) SyncValue &= ~uint32_t{0xE000};
  HeaderParsed = true;
  Synchronised = true;
  return true;
}

void CAC3Parser::SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t) {
  Format.formatTag = 0x92;
  Format.channels = static_cast<uint16_t>(channels);
  Format.sampleRate = static_cast<uint32_t>(sampleRate);
  Format.bytesPerSecond = static_cast<uint32_t>(kbps) * 125;
  Format.blockAlign = 1;
  Format.bitsPerSample = 0;
  // 1536 samples: 2880 ticks at 48 kHz.
  FrameDuration = sampleRate == 48000 || sampleRate <= 0 ? 2880.0 : 1536.0 * 90000.0 / sampleRate;
  SyncMask = 0xC000E000;
  uint32_t acmod = 0;
  if (channels == 3) acmod = 4;
  else if (channels == 4) acmod = 3;
  else if (channels >= 7 && channels <= 12) acmod = 7;
  else if (channels > 0 && channels <= 6) acmod = static_cast<uint32_t>(channels);
  SyncValue = acmod << 13;
  if (sampleRate == 32000) SyncValue |= 0x80000000;
  else if (sampleRate == 44100) SyncValue |= 0x40000000;
  SetPSTDWord(5);
  HeaderParsed = true;
  Synchronised = false;
}

uint32_t CAC3Parser::Scan() {
  const int64_t from = Reader->GetPosition64();
  uint32_t window = 0;
  bool found = false;
  while (Left() >= 7) {
    uint8_t b = 0;
    Reader->ReadByte(&b);
    window = ((window << 8) | b) & 0xFFFF;
    if (window != 0x0B77) continue;
    Reader->SkipBytes(2);
    uint32_t bits = 0;
    Reader->ReadUInt32(&bits);
    Reader->MoveBytes(-6);
    if ((bits & SyncMask) == SyncValue) {
      found = true;
      break;
    }
  }
  SeekTo(std::max(from, Reader->GetPosition64() - 2));
  return found ? 0x0B77 : 0;
}

uint32_t CAC3Parser::FindNextFrame() {
  const int64_t s = Reader->GetPosition64();
  if (Left() < 2) return 0;
  uint16_t sync = 0;
  Reader->ReadUInt16(&sync);
  if (sync != 0x0B77) {
    Reader->MoveBytes(-2);
    return Scan();
  }
  // The frame's length from its own header (at 44.1 kHz frames of one bit rate differ by a word).
  if (Left() < 3) {
    SeekTo(s);
    return 0;
  }
  uint8_t code = 0;
  Reader->SkipBytes(2);
  Reader->ReadByte(&code);
  Reader->MoveBytes(-3);
  const int64_t length = Ac3FrameBytes(code);
  if (length < 2 || Left() < length - 2) {
    SeekTo(s);
    return 0;
  }
  Reader->SkipBytes(static_cast<int32_t>(length - 2));
  if (Left() < 2) {
    if ((AtEnd || EndsByLength) && Left() == 0) return 0x0B77;
    if (AtEnd) {
      Reader->SeekToEnd();
      return 0x0B77;
    }
    SeekTo(s);
    return 0;
  }
  uint16_t next = 0;
  Reader->PeekUInt16(&next);
  if (next == 0x0B77) return 0x0B77;
  if (Left() < 4) {
    if (AtEnd) {
      Reader->SeekToEnd();
      return 0x0B77;
    }
    SeekTo(s);
    return 0;
  }
  Reader->SkipBytes(2);
  Reader->PeekUInt16(&next);
  if (next == 0x0B77) return 0x0B77;
  SeekTo(s + 2);
  const uint32_t found = Scan();
  if (found == 0 && AtEnd) {
    // Bytes after the last frame that hold no frame are not audio: the frame ends at its length.
    SeekTo(s + length);
    return 0x0B77;
  }
  return found;
}

int64_t CAC3Parser::OwnLength(int64_t position) {
  uint8_t h[5] = {};
  if (Store->Read(h, position, 5) != kStoreOk || h[0] != 0x0B || h[1] != 0x77) return 0;
  return Ac3FrameBytes(h[4]);
}

// ---- DTS -------------------------------------------------------------------------------------------
namespace {
constexpr uint32_t kDtsSync = 0x7FFE8001;
}

bool CDTSParser::ParseHeader() {
  // The sampling frequency and the samples per frame (NBLKS + 1 blocks of 32) of the first core
  // frame; a code outside the tables leaves 48 kHz and 512 samples.
  if (FindFirstFrame() == 0) return false;
  const int64_t at = Reader->GetPosition64();
  if (Left() < 9) return false;
  static const int32_t kRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
  uint32_t blocks = 0, code = 0;
  Reader->ClearLatch();
  Reader->SkipBits(32 + 7);
  Reader->ReadBits(7, &blocks);
  Reader->SkipBits(14 + 6);
  Reader->ReadBits(4, &code);
  const bool read = Reader->LastResult() == kBitOk;
  SeekTo(at);
  if (!read) return false;
  const int32_t rate = kRates[code & 15];
  SamplesPerFrame = blocks >= 5 ? (static_cast<int32_t>(blocks) + 1) * 32 : 512;
  SetFormat(0, rate > 0 ? rate : 48000, 0, 0);
  return true;
}

void CDTSParser::SetFormat(int32_t kbps, int32_t sampleRate, int32_t channels, int32_t) {
  Format.formatTag = 8;
  Format.channels = static_cast<uint16_t>(channels);
  Format.sampleRate = static_cast<uint32_t>(sampleRate);
  Format.bytesPerSecond = static_cast<uint32_t>(kbps) * 125;
  Format.blockAlign = 1;
  Format.bitsPerSample = 0;
  FrameDuration = SamplesPerFrame * 90000.0 / sampleRate;
  SyncValue = kDtsSync;
  SyncMask = 0xFFFFFFFF;
  SetPSTDWord(5);
  HeaderParsed = true;
  Synchronised = false;
}

// Shifts bytes into a window while `need` bytes are left; at the syncword the reader steps back
// onto it. Otherwise it steps back over the last three bytes read, which may begin a syncword,
// so that the next scan, with more data, reads them again.
uint32_t CDTSParser::ScanSync(int64_t need) {
  const int64_t from = Reader->GetPosition64();
  uint32_t window = 0;
  while (Left() >= need) {
    uint8_t b = 0;
    Reader->ReadByte(&b);
    window = (window << 8) | b;
    if (window == kDtsSync && Reader->GetPosition64() - from >= 4) {
      SeekTo(Reader->GetPosition64() - 4);
      return kDtsSync;
    }
  }
  SeekTo(std::max(from, Reader->GetPosition64() - 3));
  return 0;
}

uint32_t CDTSParser::FindFirstFrame() { return ScanSync(8); }

uint32_t CDTSParser::FindNextFrame() {
  const int64_t s = Reader->GetPosition64();
  if (Left() < 4) return 0;
  uint32_t sync = 0;
  Reader->ReadUInt32(&sync);
  if (sync == kDtsSync) {
    if (Left() < 4) {
      SeekTo(s);
      return 0;
    }
    Reader->ClearLatch();
    Reader->SkipBits(14);
    uint32_t size = 0;
    Reader->ReadBits(14, &size);
    Reader->SkipBits(4);
    if (Reader->LastResult() != kBitOk) {
      SeekTo(s);
      return 0;
    }
    const int64_t n = int64_t{size} + 1;
    if (n < 8) {
      // A size that ends inside its own header is no frame: look for the next syncword.
      SeekTo(s + 1);
      return FindNextFrame();
    }
    if (Left() < n - 8) {
      SeekTo(s);
      return 0;
    }
    Reader->MoveBytes(static_cast<int32_t>(n - 8));
    return kDtsSync;
  }
  // No syncword here: the four bytes just read are scanned too.
  SeekTo(s);
  return ScanSync(4);
}

int64_t CDTSParser::OwnLength(int64_t position) {
  uint8_t h[8] = {};
  if (Store->Read(h, position, 8) != kStoreOk) return 0;
  const uint32_t sync = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
  if (sync != kDtsSync) return 0;
  // FSIZE: 14 bits after the 32-bit syncword and 14 more bits.
  const int64_t size = ((int64_t{h[5]} & 3) << 12 | int64_t{h[6]} << 4 | h[7] >> 4) + 1;
  return size >= 8 ? size : 0;
}

// ---- LPCM ------------------------------------------------------------------------------------------
bool CPCMParser::TakeWaveFormat(const uint8_t* header, size_t size) {
  if (HeaderParsed) return true;
  qxbytes::LeReader r(header, size);
  if (!r.Has(0, 16)) return false;
  const uint16_t channels = r.U16(2);
  const uint32_t rate = r.U32(4);
  const uint16_t bits = r.U16(14);
  // What a DVD LPCM header can say: 1-8 channels of 16 or 24 bits at 48 or 96 kHz.
  if (channels < 1 || channels > 8 || (rate != 48000 && rate != 96000) || (bits != 16 && bits != 24)) return false;
  SetFormat(0, static_cast<int32_t>(rate), channels, bits);
  return true;
}

void CPCMParser::SetFormat(int32_t, int32_t sampleRate, int32_t channels, int32_t bits) {
  Format.formatTag = 1;
  Format.channels = static_cast<uint16_t>(channels);
  Format.sampleRate = static_cast<uint32_t>(sampleRate);
  Format.bytesPerSecond = static_cast<uint32_t>(bits * sampleRate * channels / 8);
  Format.blockAlign = static_cast<uint16_t>(bits * channels / 8);
  Format.bitsPerSample = static_cast<uint16_t>(bits);
  FrameDuration = 7200000.0 / sampleRate;
  SetPSTDWord(5);
  HeaderParsed = true;
  Synchronised = false;
}

uint32_t CPCMParser::FindFirstFrame() { return Left() >= Format.bitsPerSample / 8 && Left() > 0 ? 1 : 0; }

namespace {
// DVD's 24-bit samples go in groups of four (two for a single channel): the upper 16 bits of
// each sample of the group, most significant byte first, then the low byte of each.
int32_t Lpcm24Group(int channels) { return channels == 1 ? 2 : 4; }
}  // namespace

uint32_t CPCMParser::FindNextFrame() {
  const int64_t n = static_cast<int64_t>(Format.channels * 80 * Format.bitsPerSample * 0.125);
  if (n <= 0) return 0;
  int64_t take = n;
  if (Left() < n) {
    // At the end of the data the last whole sample periods make a shorter frame (for 24-bit
    // samples, whole groups of them).
    int64_t block = Format.blockAlign;
    if (Format.bitsPerSample == 24 && block > 0) {
      const int64_t group = 3 * Lpcm24Group(Format.channels);
      block = block / std::gcd(block, group) * group;
    }
    if (!AtEnd || block <= 0 || Left() < block) return 0;
    take = Left() / block * block;
  }
  Reader->MoveBytes(static_cast<int32_t>(take));
  return 1;
}

void CPCMParser::OnFrame(CFrame* frame) {
  const int32_t size = frame->Size;
  if (size <= 0) return;
  // DVD LPCM is big-endian (24-bit samples in groups): the frame gets a reordered copy in a
  // store of its own.
  Ref<CStreamStorage> store = MakeRef<CStreamStorage>();
  if (!store || store->AllocBuffer(size) != kStoreOk) return;
  uint8_t* bytes = store->block(0)->address();
  frame->CopyTo(bytes);
  if (Format.bitsPerSample == 16) {
    for (int32_t i = 0; i + 1 < size; i += 2) std::swap(bytes[i], bytes[i + 1]);
  } else if (Format.bitsPerSample == 24) {
    const int32_t group = Lpcm24Group(Format.channels), groupBytes = 3 * group;
    uint8_t in[12];
    for (int32_t at = 0; at + groupBytes <= size; at += groupBytes) {
      std::memcpy(in, bytes + at, static_cast<size_t>(groupBytes));
      for (int32_t k = 0; k < group; ++k) {
        bytes[at + 2 * k] = in[3 * k + 2];
        bytes[at + 2 * k + 1] = in[3 * k + 1];
        bytes[at + 2 * group + k] = in[3 * k];
      }
    }
  }
  frame->Pieces.clear();
  frame->TakeBytes(store.get(), 0, size);
  frame->Store = std::move(store);
}

void CPCMParser::FillPrivateHeader(uint8_t* h) {
  h[4] = FrameNumber;
  uint8_t b5 = 0;
  if (Format.bitsPerSample == 20) b5 = 0x40;
  else if (Format.bitsPerSample == 24) b5 = 0x80;
  if (Format.sampleRate == 96000) b5 |= 0x10;
  b5 |= static_cast<uint8_t>((Format.channels - 1) & 7);
  h[5] = b5;
  h[6] = 0x80;
}

}  // namespace packetyard
