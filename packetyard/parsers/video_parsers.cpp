// The MPEG-1/2 and MPEG-4 Part 2 video parsers: one coded picture per queued chunk.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mux/es_stream.h"
#include "mux/packet.h"
#include "parsers/parser.h"

namespace packetyard {

// ---- MPEG-1/2 -------------------------------------------------------------------------------------
namespace {
constexpr uint32_t kSequenceHeader = 0x1B3, kGroupStart = 0x1B8, kPictureStart = 0x100, kExtension = 0x1B5;

double FrameRateOfCode(uint32_t code) {
  static const double kRates[16] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  return code < 16 ? kRates[code] : 0;
}
}  // namespace

bool CMPEG12Parser::ParseHeader() {
  if (Refused) return false;
  // The search looks for a start code only while 11 bytes are left, so a header found holds
  // all its fields (4 + 7 bytes); a header cut short by the end of its chunk is not found and
  // the chunk goes like any other before the header.
  while (FindInChunks(kSequenceHeader, kPictureStart, 11)) {
    FrameStart = Reader->GetPosition64();
    Reader->ClearLatch();
    Reader->SkipBytes(4);
    uint32_t width = 0, height = 0, aspect = 0, rateCode = 0, bitRate = 0;
    Reader->ReadBits(12, &width);
    Reader->ReadBits(12, &height);
    Reader->ReadBits(4, &aspect);
    Reader->ReadBits(4, &rateCode);
    Reader->ReadBits(18, &bitRate);
    Reader->AlignToByte();
    const double rate = FrameRateOfCode(rateCode);
    if (Reader->LastResult() != kBitOk) {
      DropHeadChunk();
      continue;
    }
    if (rate <= 0) {
      // Frame rate codes 0 and 9-15 give no picture period: the stream cannot be timed.
      Refused = true;
      return false;
    }
    Reader->Seek(0, FrameStart);
    SetFormat(MpegVersion, static_cast<int32_t>(std::min<uint64_t>(uint64_t{bitRate} * 400, 0x7FFFFFFF)), rate);
    return true;
  }
  return false;
}

void CMPEG12Parser::SetFormat(int32_t version, int32_t, double frameRate) {
  MpegVersion = version < 1 ? 1 : version > 2 ? 2 : version;
  SetVideoTiming(frameRate, MpegVersion == 1 ? 0 : 1);
}

uint32_t CMPEG12Parser::FindFirstFrame() {
  // The stream begins at the first group header, or, since group headers are optional, at the
  // first intra picture that no group header precedes in its chunk; pictures before either
  // cannot be decoded and are dropped with their time.
  while (!TimeStamps.empty()) {
    CFrame* chunk = TimeStamps.front().Frame.get();
    if (chunk) {
      BeginScan(chunk);
      while (ScanStep(11)) {
        if (StartCodeWindow == kGroupStart) {
          Reader->MoveBytes(-4);
          Synchronised = true;
          return kGroupStart;
        }
        if (StartCodeWindow == kPictureStart) {
          // temporal_reference (10 bits), then picture_coding_type (3 bits); 11 bytes were left.
          uint8_t b[2] = {0, 0};
          if (Reader->ReadByte(&b[0]) || Reader->ReadByte(&b[1])) break;
          if (((b[1] >> 3) & 7) != 1) break;
          Reader->MoveBytes(-6);
          Synchronised = true;
          return kPictureStart;
        }
      }
    }
    DropHeadChunk();
  }
  return 0;
}

uint32_t CMPEG12Parser::ParsePicture(CFrame* frame) {
  int32_t n = 0;
  const uint8_t* b = ChunkBytes(*frame, &n);
  GroupStart = false;
  int32_t i = ScanTo(b, n, 0, kPictureStart, &GroupStart);
  if (i < 0 || n - i < 2) return 0;
  Weight = 1.0;
  SecondField = false;
  // temporal_reference (10 bits) and picture_coding_type (3 bits).
  TemporalReference = static_cast<int32_t>(uint32_t{b[i]} << 2 | b[i + 1] >> 6);
  PictureType = static_cast<int32_t>((b[i + 1] >> 3) & 7);
  i += 2;
  const int32_t afterHeader = i;
  int32_t structure = 3;
  // The start codes after the picture header up to the first slice: a picture coding
  // extension tells whether the first field repeats.
  while (n - i >= 9) {
    ++i;
    const uint32_t next = uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
    if ((next >> 8) != 1) continue;
    i += 4;
    const uint32_t code = next & 0xFF;
    if (code >= 0x01 && code <= 0xAF) break;
    if (next == kExtension && (b[i] >> 4) == 8) {
      // picture_structure: bits 22-23 after the extension start code; repeat_first_field: bit 30.
      structure = b[i + 2] & 3;
      if ((b[i + 3] >> 1) & 1) Weight = 1.5;
      break;
    }
  }
  if (structure == 1 || structure == 2) {
    // A field picture. The second of a pair that came in a chunk of its own belongs to the
    // frame of the first (a group cannot begin between them); a chunk that holds a further
    // picture holds the whole pair.
    if (OpenField != 0 && OpenField != structure && !GroupStart) {
      SecondField = true;
      OpenField = 0;
    } else {
      OpenField = ScanTo(b, n, afterHeader, kPictureStart, nullptr) >= 0 ? 0 : structure;
    }
  } else {
    OpenField = 0;
  }
  return kPictureStart;
}

// ---- MPEG-4 Part 2 --------------------------------------------------------------------------------
namespace {
constexpr uint32_t kVisualObjectSequence = 0x1B0, kSequenceEnd = 0x1B1, kUserData = 0x1B2, kGroupOfVop = 0x1B3,
                   kVisualObject = 0x1B5, kVop = 0x1B6;

uint32_t Bits(CBitStream* r, int n) {
  uint32_t v = 0;
  r->ReadBits(n, &v);
  return v;
}

// A quantiser matrix: up to 64 values, ending after a value of 0.
void SkipMatrix(CBitStream* r) {
  for (int i = 0; i < 64; ++i)
    if (Bits(r, 8) == 0) break;
}

int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}
}  // namespace

uint32_t CMPEG4Parser::FindFirstFrame() {
  if (!FindInChunks(kVisualObjectSequence, kVop, 11)) return 0;
  Synchronised = true;
  return kVisualObjectSequence;
}

bool CMPEG4Parser::ParseHeader() {
  if (Refused) return false;
  if (FindFirstFrame() == 0) return false;
  FrameStart = Reader->GetPosition64();
  Bitrate = 0;
  const bool walked = WalkHeaders();
  Reader->Seek(0, FrameStart);
  if (!walked) {
    // The chunk holds all it ever will, so its headers can never be walked and the stream
    // gives no frames: it keeps none of its chunks either.
    Synchronised = false;
    Refused = true;
    return false;
  }
  if (TimeIncrementResolution <= 0 || FixedTimeIncrement <= 0) {
    // No usable picture period (no video object layer, or a zero increment).
    Refused = true;
    return false;
  }
  SetFormat(static_cast<double>(TimeIncrementResolution) / FixedTimeIncrement);
  HeaderParsed = true;
  Synchronised = true;
  return true;
}

void CMPEG4Parser::SetFormat(double frameRate) {
  MpegVersion = 4;
  SetVideoTiming(frameRate, 2);
}

bool CMPEG4Parser::WalkHeaders() {
  CBitStream* r = Reader.get();
  r->ClearLatch();
  for (;;) {
    if (Left() < 5) return false;
    r->AlignToByte();
    uint32_t code = 0;
    if (r->PeekUInt32(&code)) return false;
    if (code == kVisualObjectSequence) {
      r->SkipBytes(5);
    } else if (code == kSequenceEnd || (code >= 0x100 && code <= 0x11F)) {
      r->SkipBytes(4);
    } else if (code == kVisualObject) {
      r->SkipBytes(4);
      if (Bits(r, 1)) r->SkipBits(7);
      if (Bits(r, 4) != 1) return false;
      if (Bits(r, 1)) {
        r->SkipBits(4);
        if (Bits(r, 1)) r->SkipBits(24);
      }
      if (Left() < 4) return false;
    } else if (code == kUserData || code == kGroupOfVop) {
      r->SkipBytes(4);
      if (code == kGroupOfVop) r->SkipBits(20);
      if (Left() < 4) return false;
    } else if (code >= 0x120 && code <= 0x12F) {
      r->SkipBytes(4);
      return ReadVideoObjectLayer() && r->LastResult() == kBitOk;
    } else if (code == kVop) {
      r->SkipBytes(4);
      return true;
    } else {
      r->MoveBytes(1);
    }
  }
}

bool CMPEG4Parser::ReadVideoObjectLayer() {
  CBitStream* r = Reader.get();
  r->SkipBits(1 + 8);
  uint32_t verid = 1;
  if (Bits(r, 1)) {
    verid = Bits(r, 4);
    r->SkipBits(3);
  }
  if (Bits(r, 4) == 15) r->SkipBits(16);
  if (Bits(r, 1)) {
    r->SkipBits(2 + 1);
    if (Bits(r, 1)) {
      const uint32_t first = Bits(r, 15);
      r->SkipBits(1);
      const uint32_t latter = Bits(r, 15);
      r->SkipBits(1);
      Bitrate = static_cast<int32_t>((first << 15) | latter);
      r->SkipBits(15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
  }
  const uint32_t shape = Bits(r, 2);
  if (shape == 3 && verid != 1) r->SkipBits(4);
  r->SkipBits(1);
  TimeIncrementResolution = static_cast<int32_t>(Bits(r, 16));
  TimeIncrementBits = std::max(1, BitLength(static_cast<uint32_t>(std::max(TimeIncrementResolution - 1, 0))));
  r->SkipBits(1);
  if (Bits(r, 1)) FixedTimeIncrement = static_cast<int32_t>(Bits(r, TimeIncrementBits));
  else if (TimeIncrementResolution >= 1000) FixedTimeIncrement = 1000;
  // Without a fixed rate a resolution below 1000 counts the frames themselves (a time base of
  // 1/25 s for 25 frames per second).
  else if (TimeIncrementResolution > 0) FixedTimeIncrement = 1;
  if (shape == 2) {
    if (verid != 1 && Bits(r, 1)) return false;
    r->SkipBits(1);
    return Left() >= 4;
  }
  if (shape == 0) r->SkipBits(1 + 13 + 1 + 13 + 1);
  r->SkipBits(2);
  const uint32_t sprite = Bits(r, verid == 1 ? 1 : 2);
  if (sprite == 1 || sprite == 2) {
    if (sprite == 1) r->SkipBits(4 * 14);
    r->SkipBits(6 + 2 + 1);
    if (sprite == 1) r->SkipBits(1);
  }
  if (verid != 1 && shape != 0) r->SkipBits(1);
  if (Bits(r, 1)) r->SkipBits(8);
  if (shape == 3) r->SkipBits(3);
  if (Bits(r, 1)) {
    if (shape == 3) return false;
    if (Bits(r, 1)) SkipMatrix(r);
    if (Bits(r, 1)) SkipMatrix(r);
  }
  if (verid != 1) r->SkipBits(1);
  if (Bits(r, 1) == 0) {
    const uint32_t method = Bits(r, 2);
    if (method == 0 || method == 1) {
      if (Bits(r, 1) == 0) r->SkipBits(6);
      if (Bits(r, 1) == 0) r->SkipBits(4);
    }
    r->SkipBits(1);
    if (Bits(r, 1) == 0) r->SkipBits(4);
    if (Bits(r, 1) == 0) r->SkipBits(6);
    r->SkipBits(1);
    if (method == 1 && Bits(r, 1) == 0) r->SkipBits(2);
  }
  r->SkipBits(1);
  if (Bits(r, 1)) r->SkipBits(1);
  if (verid != 1) {
    if (Bits(r, 1)) r->SkipBits(3);
    r->SkipBits(1);
  }
  if (Bits(r, 1)) return false;
  return Left() >= 4;
}

bool CMPEG4Parser::VopTime(const uint8_t* header, int32_t size, bool bidirectional, int64_t* time) {
  // vop_coding_type (2 bits), modulo_time_base (a 1 per elapsed second, then a 0), a marker and
  // vop_time_increment.
  int64_t bit = 2;
  const int64_t bits = int64_t{size} * 8;
  auto next = [&](int n, uint32_t* v) {
    if (bit + n > bits) return false;
    *v = 0;
    for (int k = 0; k < n; ++k, ++bit) *v = *v << 1 | ((header[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return true;
  };
  uint32_t v = 0;
  int64_t elapsed = 0;
  for (;;) {
    if (!next(1, &v)) return false;
    if (!v) break;
    ++elapsed;
  }
  uint32_t increment = 0;
  if (!next(1, &v) || !next(TimeIncrementBits, &increment)) return false;
  // A B-VOP counts its seconds from those of the reference VOP before the last one.
  int64_t seconds = LastSeconds + elapsed;
  if (!bidirectional) {
    LastSeconds = Seconds;
    Seconds += elapsed;
    seconds = Seconds;
  }
  *time = seconds * TimeIncrementResolution + increment;
  return true;
}

uint32_t CMPEG4Parser::ParsePicture(CFrame* frame) {
  int32_t n = 0;
  const uint8_t* b = ChunkBytes(*frame, &n);
  const int32_t i = ScanTo(b, n, 0, kVop, nullptr);
  if (i < 0 || n - i < 1) return 0;
  const uint32_t type = b[i] >> 6;
  PictureType = static_cast<int32_t>(type) + 1;
  // The temporal reference counts picture periods in display order from the start of the group,
  // as MPEG-1/2 pictures do, so that B-VOPs, which come after the later reference VOP, take
  // their own place and the decoding clock runs on evenly. An intra VOP stands after the
  // B-VOPs that follow it but are shown before it: those between it and the reference VOP
  // before it. A VOP whose times are cut off counts one on.
  // A group of VOP header before the VOP sets the whole seconds its times count from.
  const int32_t gov = ScanTo(b, i - 4, 0, kGroupOfVop, nullptr);
  if (gov >= 0 && i - 4 - gov >= 3) {
    const int64_t hours = b[gov] >> 3, minutes = (b[gov] & 7) << 3 | b[gov + 1] >> 5;
    const int64_t seconds = (b[gov + 1] & 0x0F) << 2 | b[gov + 2] >> 6;
    Seconds = (hours * 60 + minutes) * 60 + seconds;
  }
  int64_t time = 0;
  if (FixedTimeIncrement > 0 && VopTime(b + i, n - i, PictureType == 3, &time)) {
    // Periods between two times, bounded so that damaged times cannot overflow what follows.
    const auto periods = [this](int64_t from, int64_t to) {
      const double p = std::round(static_cast<double>(to - from) / FixedTimeIncrement);
      return static_cast<int32_t>(std::clamp(p, -1048576.0, 1048576.0));
    };
    if (PictureType == 1) {
      GroupReference = HaveReference ? std::max(0, periods(ReferenceTime, time) - 1) : 0;
      GroupVopTime = time;
      TemporalReference = GroupReference;
    } else {
      TemporalReference = GroupReference + periods(GroupVopTime, time);
    }
    if (PictureType != 3) {
      ReferenceTime = time;
      HaveReference = true;
    }
  } else {
    TemporalReference = PictureType == 1 ? 0 : TemporalReference + 1;
  }
  // MPEG-4 has no group header: every intra VOP starts a group, so that its packet opens a
  // VOBU and the decode clock folds into the group time there.
  GroupStart = PictureType == 1;
  return kVop;
}

void CMPEG4Parser::WritePrivateHeader(CPacket* packet, int32_t) {
  if (packet->StreamMapLength != 0) return;
  static const uint8_t kMap[16] = {0, 0, 1, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0, 0, 0, 4, 0x10, 0xE0, 0, 0};
  uint8_t* h = packet->StreamMap;
  std::memcpy(h, kMap, sizeof kMap);
  h[13] = static_cast<uint8_t>(Stream->StreamID >> 8);
  const uint32_t crc = MpegCrc32(h, 16);
  for (int i = 0; i < 4; ++i) h[16 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  packet->StreamMapLength = 20;
  packet->Free -= 20;
}

}  // namespace packetyard
