// The parser base classes: time base, audio and video frame rules, the private-stream parser.
#include "parsers/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mux/es_stream.h"
#include "mux/packet.h"

namespace packetyard {

bool CFrame::TakeBytes(CStreamStorage* store, int64_t at, int64_t size) {
  if (!store || size < 0 || at < store->first() || at > store->size() - size) return false;
  const int64_t end = at + size;
  SmallList<FramePiece, 2> pieces;
  for (int32_t i = 0; i < store->block_count() && at < end; ++i) {
    CStreamAllocBlock* b = store->block(i);
    if (b->end() <= at) continue;
    if (b->position() > at) return false;
    const int64_t n = std::min(end, b->end()) - at;
    pieces.push_back({Ref<CStreamAllocBlock>(b), static_cast<int32_t>(at - b->position()), static_cast<int32_t>(n)});
    at += n;
  }
  if (at < end) return false;
  for (FramePiece& piece : pieces) Pieces.push_back(std::move(piece));
  return true;
}

void CFrame::CopyTo(uint8_t* out) const {
  int32_t left = Size;
  for (const FramePiece& piece : Pieces) {
    const int32_t n = std::min(left, piece.size);
    if (n <= 0) break;
    std::memcpy(out, piece.block->address() + piece.offset, static_cast<size_t>(n));
    out += n;
    left -= n;
  }
}

// ---- CParser ------------------------------------------------------------------------------------
CParser::CParser(const ParserSetup& setup, int32_t delayMs)
    : Stream(setup.stream),
      Writer(setup.writer),
      Store(new (std::nothrow) CStreamStorage()),
      TimeBaseSet(setup.timeBaseSet),
      TimeBase(setup.timeBase) {
  Reader = Ref<CBitStream>(new (std::nothrow) CBitStream(Store.get()));
  StartTime = static_cast<int64_t>(
      (static_cast<double>(Writer->TicksPerPack) * Writer->SectorsDelay + static_cast<double>(delayMs) * 27000.0) /
      300.0);
}

bool CParser::Rebase(int64_t* pts, int64_t* dts) {
  *pts -= *TimeBase;
  if (*pts < 0) {
    *pts = kNoTime;
    *dts = kNoTime;
    Late = true;
    return false;
  }
  if (*dts != kNoTime) {
    *dts -= *TimeBase;
    if (*dts < 0) *dts = kNoTime;
  }
  Late = false;
  return true;
}

void CParser::SetPSTDWord(int index) { Stream->SetPSTD(Writer->PSTDWords[index]); }

std::unique_ptr<CFrame> CParser::TakeChunk(TTimeStamp* stamp) {
  if (TimeStamps.empty()) return nullptr;
  *stamp = std::move(TimeStamps.front());
  TimeStamps.pop_front();
  std::unique_ptr<CFrame> frame = std::move(stamp->Frame);
  if (!frame) return nullptr;
  frame->BytesLeft = frame->Size;
  frame->StorePosition = 0;
  TotalBytes += frame->Size;
  return frame;
}

void CParser::EndFlush() {
  AtEnd = false;
  Synchronised = false;
  FrameStart = 0;
  if (Store) Store->Empty();
  // The stamps of an audio stream point into the bytes just dropped.
  if (!IsVideo()) {
    for (auto it = TimeStamps.begin(); it != TimeStamps.end();) it = it->Frame ? std::next(it) : TimeStamps.erase(it);
  }
}

// ---- audio ----------------------------------------------------------------------------------------
CESAudioParser::CESAudioParser(const ParserSetup& setup) : CParser(setup, setup.writer->AudioDelay) {}

void CESAudioParser::ApplyStamp(const TTimeStamp& stamp, CFrame* frame) {
  if (stamp.PTS == kNoTime) return;
  StampApplied = true;
  if (!*TimeBaseSet) {
    // The stamp lands on the frame's running time: frames before it, unstamped, were timed
    // from the start and stay before it.
    *TimeBase = stamp.PTS - frame->PTS;
    *TimeBaseSet = true;
  }
  int64_t pts = stamp.PTS, dts = stamp.DTS;
  if (!Rebase(&pts, &dts)) return;
  // Once a stamp has timed the stream, one that would put this frame less than half a frame
  // after the previous frame (a source whose clock jumped back) is not followed: the running
  // time goes on and the stream's times never run backwards.
  if (StampFollowed && static_cast<double>(pts) < static_cast<double>(frame->PTS) - FrameDuration / 2) return;
  if (StampFollowed && static_cast<double>(pts) > static_cast<double>(frame->PTS) + FrameDuration / 2) frame->NewTime = true;
  StampFollowed = true;
  if (pts != frame->PTS) {
    ElapsedTime = static_cast<double>(pts - StartTime);
    frame->PTS = static_cast<int64_t>(ElapsedTime + static_cast<double>(StartTime));
  }
}

void CESAudioParser::MatchStamp(CFrame* frame) {
  // A stamp belongs to the first frame that starts inside its chunk. Stamps of chunks that end
  // at or before this frame's start saw no frame start and are dropped; a stamp of a chunk that
  // begins after it waits for the next frame, and this one keeps its running time.
  const int64_t start = frame->StorePosition;
  while (!TimeStamps.empty() && TimeStamps.front().Position <= start) TimeStamps.pop_front();
  if (TimeStamps.empty() || TimeStamps.front().ChunkStart > start) return;
  ApplyStamp(TimeStamps.front(), frame);
  TimeStamps.pop_front();
}

void CESAudioParser::ShiftRunningTime(int64_t offset) {
  CParser::ShiftRunningTime(offset);
  for (auto& f : Held) {
    if (f->PTS != kNoTime) f->PTS += offset;
    if (f->DecodeTime != kNoTime) f->DecodeTime += offset;
  }
}

std::unique_ptr<CFrame> CESAudioParser::GetFrame() {
  for (;;) {
    if (!Held.empty() && Stamped) {
      std::unique_ptr<CFrame> f = std::move(Held.front());
      Held.pop_front();
      return f;
    }
    std::unique_ptr<CFrame> frame = CutFrame();
    if (!frame) {
      if (AtEnd && !Held.empty()) {
        Stamped = true;
        continue;
      }
      return nullptr;
    }
    if (Stamped) return frame;
    if (StampApplied) {
      // The first stamp: the frames before it end where it begins.
      Stamped = true;
      const int64_t n = static_cast<int64_t>(Held.size());
      for (int64_t i = 0; i < n; ++i) {
        CFrame* f = Held[static_cast<size_t>(i)].get();
        if (frame->PTS == kNoTime) {
          f->PTS = kNoTime;
        } else {
          const int64_t pts = frame->PTS - static_cast<int64_t>(std::llround(static_cast<double>(n - i) * FrameDuration));
          f->PTS = pts < 0 ? kNoTime : pts;
        }
        f->DecodeTime = f->PTS;
      }
      Held.push_back(std::move(frame));
      continue;
    }
    Held.push_back(std::move(frame));
    if (static_cast<double>(Held.size()) * FrameDuration > 90000.0 || Held.size() >= 256) Stamped = true;
  }
}

std::unique_ptr<CFrame> CESAudioParser::CutFrame() {
  if (!Reader || !Store) return nullptr;
  if (!HeaderParsed && !ParseHeader()) return nullptr;
  if (!Synchronised) {
    if (FindFirstFrame() == 0) return nullptr;
    FrameStart = Reader->GetPosition64();
  }
  if (FindNextFrame() == 0) {
    if (!AtEnd) return nullptr;
    const int64_t n = OwnLength(FrameStart);
    if (n <= 0 || FrameStart + n > Store->size()) return nullptr;
    SeekTo(FrameStart + n);
  }
  const int64_t end = Reader->GetPosition64();
  if (end <= FrameStart) return nullptr;
  auto frame = std::make_unique<CFrame>();
  frame->Size = static_cast<int32_t>(end - FrameStart);
  if (!frame->TakeBytes(Store.get(), FrameStart, frame->Size)) return nullptr;
  frame->StorePosition = FrameStart;
  frame->BytesLeft = frame->Size;
  TotalBytes += frame->Size;
  FrameStart = end;
  frame->Type = 1;
  frame->Sync = true;
  frame->DTS = kNoTime;
  frame->PTS = static_cast<int64_t>(static_cast<double>(StartTime) + ElapsedTime);
  StampApplied = false;
  MatchStamp(frame.get());
  frame->DecodeTime = frame->PTS;
  ElapsedTime += FrameDuration;
  if (Late) frame->PTS = kNoTime;
  Reader->DiscardConsumed();
  OnFrame(frame.get());
  return frame;
}

void CESAudioParser::WriteAudioPrivateHeader(CPacket* packet, int32_t offset, int32_t length) {
  uint8_t* h = packet->PayloadHeader;
  if (packet->PayloadHeaderLength == 0) {
    // The header takes the first payload bytes; it is filled in while the packet is open.
    std::memset(h, 0, sizeof packet->PayloadHeader);
    h[0] = static_cast<uint8_t>(Stream->StreamID & 0xFF);
    FillPrivateHeader(h);
    packet->PayloadHeaderLength = length;
    packet->Free -= length;
  }
  if (offset == 0) {
    if (h[1] == 0) {
      const int32_t pointer = packet->PayloadBytes() - 3;
      h[2] = static_cast<uint8_t>(pointer >> 8);
      h[3] = static_cast<uint8_t>(pointer);
    }
    h[1] = static_cast<uint8_t>(h[1] + 1);
    OnFrameStart();
  }
}

// ---- video ----------------------------------------------------------------------------------------
CESVideoParser::CESVideoParser(const ParserSetup& setup) : CParser(setup, setup.writer->VideoDelay) {
  TimestampsMode = setup.timestampsMode;
}

void CESVideoParser::SetVideoTiming(double frameRate, int pstdWord) {
  if (frameRate > 23 && frameRate < 24) frameRate = 24000.0 / 1001.0;
  else if (frameRate > 29 && frameRate < 30) frameRate = 30000.0 / 1001.0;
  FrameDuration = 90000.0 / frameRate;
  SetPSTDWord(pstdWord);
  HeaderParsed = true;
  Synchronised = false;
}

void CESVideoParser::BeginScan(CFrame* chunk) {
  // The reader's store borrows the chunk's bytes while the chunk is searched.
  Store->Empty();
  for (const FramePiece& piece : chunk->Pieces) Store->AttachBuffer(piece.block->address() + piece.offset, piece.size);
  StartCodeWindow = 0xFFFFFFFF;
}

void CESVideoParser::EndScan() {
  if (Store->block_count() > 0) Store->Empty();
}

const uint8_t* CESVideoParser::ChunkBytes(const CFrame& chunk, int32_t* size) {
  int64_t held = 0;
  for (const FramePiece& piece : chunk.Pieces) held += piece.size;
  *size = static_cast<int32_t>(std::min<int64_t>(held, chunk.Size));
  if (chunk.Pieces.size() == 1) return chunk.Pieces[0].block->address() + chunk.Pieces[0].offset;
  Scratch.resize(static_cast<size_t>(std::max(*size, 0)));
  chunk.CopyTo(Scratch.data());
  return Scratch.data();
}

int32_t CESVideoParser::ScanTo(const uint8_t* bytes, int32_t size, int32_t at, uint32_t code, bool* groupStart) {
  // As the reader's scan: one byte at a time while the window's last byte could begin a
  // prefix, four at a time otherwise.
  uint32_t window = 0xFFFFFFFF;
  while (size - at >= 4) {
    if ((window & 0xFF) < 2) {
      window = (window << 8) | bytes[at];
      at += 1;
    } else {
      window = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
      at += 4;
    }
    if (groupStart && window == 0x1B8) *groupStart = true;
    if (window == code) {
      StartCodeWindow = window;
      return at;
    }
  }
  StartCodeWindow = window;
  return -1;
}

bool CESVideoParser::ScanStep(int64_t need) {
  if (Left() < need) return false;
  if ((StartCodeWindow & 0xFF) < 2) {
    uint8_t b = 0;
    if (Reader->ReadByte(&b)) return false;
    StartCodeWindow = (StartCodeWindow << 8) | b;
  } else {
    uint32_t w = 0;
    if (Reader->ReadUInt32(&w)) return false;
    StartCodeWindow = w;
  }
  return true;
}

void CESVideoParser::DropHeadChunk() {
  ElapsedTime += FrameDuration;
  EndScan();
  TimeStamps.pop_front();
}

bool CESVideoParser::FindInChunks(uint32_t code, uint32_t stop, int64_t need) {
  while (!TimeStamps.empty()) {
    CFrame* chunk = TimeStamps.front().Frame.get();
    if (chunk) {
      BeginScan(chunk);
      while (ScanStep(need)) {
        if (StartCodeWindow == code) {
          Reader->MoveBytes(-4);
          return true;
        }
        if (StartCodeWindow == stop) break;
      }
    }
    DropHeadChunk();
  }
  return false;
}

void CESVideoParser::ApplyStamp(const TTimeStamp& stamp, CFrame* frame) {
  if (stamp.PTS == kNoTime) return;
  const double tr = static_cast<double>(TemporalReference) * FrameDuration;
  if (!*TimeBaseSet) {
    if (frame->Type != 1) return;
    *TimeBase = stamp.PTS - static_cast<int64_t>(tr) - StartTime;
    *TimeBaseSet = true;
  }
  int64_t pts = stamp.PTS, dts = stamp.DTS;
  if (!Rebase(&pts, &dts)) return;
  if (pts != frame->PTS) {
    const double start = static_cast<double>(StartTime);
    GroupTime = static_cast<double>(pts) - tr - start;
    frame->PTS = static_cast<int64_t>(start + GroupTime + tr);
    frame->DTS = static_cast<int64_t>(start + GroupTime + ElapsedTime - FrameDuration);
  }
}

std::unique_ptr<CFrame> CESVideoParser::GetFrame() {
  if (Refused) {
    EndScan();
    TimeStamps.clear();
    return nullptr;
  }
  if (!HeaderParsed && !ParseHeader()) return nullptr;
  if (!Synchronised && FindFirstFrame() == 0) return nullptr;
  TTimeStamp stamp;
  std::unique_ptr<CFrame> frame = TakeChunk(&stamp);
  EndScan();
  if (!frame) return nullptr;
  const double start = static_cast<double>(StartTime);
  if (ParsePicture(frame.get()) == 0) {
    // No picture header: no time stamps, no group start.
    frame->Type = 4;
    frame->PTS = frame->DTS = kNoTime;
    frame->Sync = false;
    frame->TemporalReference = 0;
  } else if (SecondField) {
    // The second field of the frame before: decoded with it, timed with it, no period of its own.
    frame->Type = PictureType;
    frame->TemporalReference = TemporalReference;
    frame->Weight = 0;
    frame->Sync = false;
    frame->PTS = frame->DTS = kNoTime;
    frame->DecodeTime = LastDecodeTime;
    return frame;
  } else {
    frame->Type = PictureType;
    frame->TemporalReference = TemporalReference;
    frame->Weight = Weight;
    frame->Sync = GroupStart;
    if (GroupStart) {
      GroupTime += ElapsedTime;
      ElapsedTime = 0;
    }
    frame->PTS = static_cast<int64_t>(start + GroupTime + TemporalReference * FrameDuration);
    frame->DTS = static_cast<int64_t>(ElapsedTime - FrameDuration + start + GroupTime);
    ApplyStamp(stamp, frame.get());
  }
  frame->DecodeTime = frame->DTS;
  LastDecodeTime = frame->DecodeTime;
  ElapsedTime += FrameDuration;
  if (Late || (frame->Type == 2 && TimestampsMode == 2) || ((frame->Type == 3 || frame->Type == 4) && TimestampsMode != 0)) {
    frame->PTS = frame->DTS = kNoTime;
  }
  return frame;
}

// ---- private streams --------------------------------------------------------------------------------
CESPrivateParser::CESPrivateParser(const ParserSetup& setup) : CParser(setup, setup.writer->PrivateDelay) {
  TimestampsMode = setup.timestampsMode;
}

std::unique_ptr<CFrame> CESPrivateParser::GetFrame() {
  TTimeStamp stamp;
  std::unique_ptr<CFrame> frame = TakeChunk(&stamp);
  if (!frame) return nullptr;
  frame->Type = 1;
  frame->Sync = true;
  frame->PTS = frame->DTS = kNoTime;
  // A sample that carries on a unit begun in an earlier one (its size field not yet reached)
  // with that sample's stamp, or none, is part of that unit: its stamp is not written again, so
  // that the unit's later packets carry no time of their own (a decoder takes a packet with a
  // time as the start of a new unit). A sample with another stamp begins a new unit.
  const bool continues = (UnitLeft > 0 || (HeadSeen > 0 && HeadSeen < 2)) && (stamp.PTS == kNoTime || stamp.PTS == UnitStamp);
  if (!continues) UnitLeft = 0, HeadSeen = 0, UnitStamp = stamp.PTS;
  int32_t taken = 0;
  for (const FramePiece& piece : frame->Pieces) {
    for (int32_t i = 0; i < piece.size && taken < frame->Size && HeadSeen < 2; ++i, ++taken) {
      Head[HeadSeen++] = piece.block->address()[piece.offset + i];
      if (HeadSeen == 2) UnitLeft = (Head[0] << 8 | Head[1]) - 2;
    }
    if (HeadSeen == 2 || taken >= frame->Size) break;
  }
  UnitLeft = std::max<int32_t>(0, UnitLeft - (frame->Size - taken));
  if (continues) stamp.PTS = kNoTime;
  if (stamp.PTS != kNoTime) {
    if (!*TimeBaseSet) {
      *TimeBase = stamp.PTS - StartTime;
      *TimeBaseSet = true;
    }
    int64_t pts = stamp.PTS, dts = kNoTime;
    if (Rebase(&pts, &dts)) frame->PTS = pts;
  }
  frame->DecodeTime = frame->PTS;
  return frame;
}

void CESPrivateParser::WritePrivateHeader(CPacket* packet, int32_t) {
  if (packet->PayloadHeaderLength != 0) return;
  packet->PayloadHeader[0] = static_cast<uint8_t>(Stream->StreamID & 0xFF);
  packet->PayloadHeaderLength = 1;
  packet->Free -= 1;
}

uint32_t MpegCrc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

}  // namespace packetyard
