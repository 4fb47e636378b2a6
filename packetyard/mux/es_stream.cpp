// Stream input, PES packetising and the P-STD buffer model.
#include "mux/es_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mux/muxer.h"

namespace packetyard {

namespace {

bool Due(int64_t decode, int64_t scr) { return decode == kNoTime || decode * 300 <= scr; }
}  // namespace

// ---- CESStream ------------------------------------------------------------------------------------
CESStream::CESStream(CMuxer* muxer, uint16_t streamId, int32_t extType)
    : StreamID(streamId), InputStore(new (std::nothrow) CStreamStorage()), Muxer(muxer) {
  CPSSpecific* writer = muxer->Writer();
  const uint8_t id = static_cast<uint8_t>(streamId >> 8), sub = static_cast<uint8_t>(streamId & 0xFF);
  ParserSetup setup{this, writer, &muxer->TimeBaseSet, &muxer->TimeBase, muxer->DefaultTimestampsMode};
  bool privateUnits = false;
  if (id >= 0xE0 && id <= 0xEF) {
    Kind = kMuxVideo;
    CodecType = extType == 0 ? 0 : 1;
    StreamNumber = id & 0x0F;
    if (extType == 0) Parser = std::make_unique<CMPEG12Parser>(setup);
    else Parser = std::make_unique<CMPEG4Parser>(setup);
  } else if (id >= 0xC0 && id <= 0xDF) {
    Kind = kMuxAudio;
    CodecType = extType == 2 ? 2 : 1;
    StreamNumber = id & 0x1F;
    Parser = std::make_unique<CMPParser>(setup);
  } else if (id == 0xBD && sub >= 0xA0 && sub <= 0xA7) {
    Kind = kMuxAudio;
    StreamNumber = sub & 7;
    Parser = std::make_unique<CPCMParser>(setup);
  } else if (id == 0xBD && sub >= 0x80 && sub <= 0x87) {
    Kind = kMuxAudio;
    CodecType = 3;
    StreamNumber = sub & 7;
    Parser = std::make_unique<CAC3Parser>(setup);
  } else if (id == 0xBD && sub >= 0x88 && sub <= 0x8F) {
    Kind = kMuxAudio;
    CodecType = 4;
    StreamNumber = sub & 7;
    Parser = std::make_unique<CDTSParser>(setup);
  } else if (id == 0xBD && sub >= 0x20 && sub <= 0x3F) {
    // Sub-pictures: numbered 0-31 as the DSI's sub-picture table counts them.
    StreamNumber = sub & 0x1F;
    Parser = std::make_unique<CESPrivateParser>(setup);
    privateUnits = true;
  }
  NoWait = Kind != kMuxVideo && Kind != kMuxAudio;
  GotFrame = privateUnits;
  if (!Parser || !InputStore) {
    Parser.reset();
    return;
  }
  Packetizer = std::make_unique<CPESPacketizer>(writer, this, Kind == kMuxVideo ? 2 : 0,
                                                Kind == kMuxAudio ? writer->PaddingSize : 0);
  PSTD = std::make_unique<CPSTDBuffer>(this, writer);
  if (privateUnits) SetPSTD((uint32_t{1024} << 16) | 58);
}

CESStream::~CESStream() {
  Packetizer.reset();
  PSTD.reset();
  Parser.reset();
}

void CESStream::SetPSTD(uint32_t word) {
  PSTDBufferSize = static_cast<uint16_t>(word & 0xFFFF);
  PSTDBufferScale = static_cast<uint16_t>(word >> 16);
  if (PSTD) PSTD->SetCapacity(int32_t{PSTDBufferSize} * PSTDBufferScale);
}

void CESStream::PutData(uint8_t* bytes, int32_t size, int64_t pts, int64_t dts) {
  if (!Schedulable() || InputStore->AddBuffer(bytes, size, 0, nullptr) != kStoreOk) {
    std::free(bytes);
    return;
  }
  AppendData(InputStore.get(), size, pts, dts);
  InputStore->Empty();
}

void CESStream::CopyData(const uint8_t* bytes, int32_t size, int64_t pts, int64_t dts) {
  if (!Schedulable() || size <= 0) return;
  if (Kind != kMuxAudio) {
    if (InputStore->AllocBuffer(size) != kStoreOk) return;
    std::memcpy(InputStore->block(InputStore->block_count() - 1)->address(), bytes, static_cast<size_t>(size));
    AppendData(InputStore.get(), size, pts, dts);
    InputStore->Empty();
    return;
  }
  // Audio bytes go straight to the end of the parser's byte stream.
  CStreamStorage* store = Parser->Store.get();
  if (store->AllocBuffer(size) != kStoreOk) return;
  std::memcpy(store->block(store->block_count() - 1)->address(), bytes, static_cast<size_t>(size));
  Enabled = true;
  if (pts != kNoTime) Parser->TimeStamps.push_back({pts, dts, store->size(), nullptr, store->size() - size});
  Deliver();
}

void CESStream::AppendData(CStreamStorage* source, int32_t size, int64_t pts, int64_t dts) {
  if (!Schedulable()) return;
  if (size > 0) {
    Enabled = true;
    if (Kind == kMuxAudio) {
      const int64_t start = Parser->Store->size();
      if (pts != kNoTime) Parser->TimeStamps.push_back({pts, dts, start + size, nullptr, start});
      Parser->Store->AddStorage(source);
    } else {
      auto frame = std::make_unique<CFrame>();
      if (!frame->TakeBytes(source, source->first(), size)) return;
      frame->Size = size;
      Parser->TimeStamps.push_back({pts, dts, 0, std::move(frame)});
    }
  }
  Deliver();
}

void CESStream::Deliver() {
  if (!DirectMode) {
    while (auto frame = Parser->GetFrame()) {
      GotFrame = true;
      if (FirstFrameTime == kNoTime) FirstFrameTime = frame->PTS;
      if (frame->PTS != kNoTime && FirstFrameTime != kNoTime && frame->PTS - FirstFrameTime > Elapsed)
        Elapsed = frame->PTS - FirstFrameTime;
      Packetizer->FrameQueue.push_back(std::move(frame));
    }
  } else if (NoWait) {
    // A unit sent in pieces fills its packets as one; its last packet closes with its last piece.
    Packetizer->Packetize();
    if (!Parser->InsideUnit()) Packetizer->Flush();
  } else {
    Packetizer->Packetize();
  }
}

void CESStream::Flush() {
  if (DirectMode && Packetizer) Packetizer->Flush();
}

// ---- CPESPacketizer -------------------------------------------------------------------------------
CPESPacketizer::CPESPacketizer(CPSSpecific* writer, CESStream* stream, int32_t alignMode, int32_t tailZeros)
    : Writer(writer), Stream(stream), AlignMode(alignMode), TailZeros(tailZeros) {}

CPESPacketizer::~CPESPacketizer() {
  if (Open) Open->Release();
}

std::unique_ptr<CFrame> CPESPacketizer::NextFrame() {
  if (!FrameQueue.empty()) {
    std::unique_ptr<CFrame> f = std::move(FrameQueue.front());
    FrameQueue.pop_front();
    return f;
  }
  return Stream->Parser->GetFrame();
}

bool CPESPacketizer::TakeNext() {
  Current = NextFrame();
  CurrentDecode = Current ? Current->DecodeTime : kNoTime;
  return Current != nullptr;
}

void CPESPacketizer::FrameDone() {
  if (Open) {
    Open->FrameTypes.push_back(Current->Type);
    Open->FrameWeights.push_back(Current->Weight);
  }
  Current.reset();
}

void CPESPacketizer::MoveBytes(int32_t n, int64_t decode) {
  if (n <= 0) return;
  // Bytes that cannot be referenced are lost rather than the packet overrun.
  if (Open->AddPayload(*Current, Current->Size - Current->BytesLeft, n)) {
    // The private-stream header in front of the payload (sub-stream number, frame count and
    // pointer, LPCM format) enters the decoder's buffer too: it goes with the first chunk.
    Open->AddChunk(decode, n + (Open->AllChunks().empty() ? Open->PayloadHeaderLength : 0));
    Open->Free -= n;
  }
  Current->BytesLeft -= n;
}

void CPESPacketizer::CreatePacket() {
  auto* p = new (std::nothrow) CPacket();
  if (!p) return;
  p->StreamID = Stream->StreamID;
  p->Reserve = 24;
  p->Free = Writer->SectorSize - TailZeros;
  p->PackHeaderLength = Writer->WritePackHeader(p->PackHeader, 0);
  p->Free -= p->PackHeaderLength;
  Open = p;
}

void CPESPacketizer::Close(bool continueFrame) {
  CPacket* p = Open;
  const uint8_t streamId = static_cast<uint8_t>(Stream->StreamID >> 8);
  if (p->PESHeaderLength == 0) {
    p->PESHeaderLength = Writer->WritePESHeader(p->PESHeader, streamId, Stream->PSTDBufferSize,
                                                Stream->PSTDBufferScale, kNoTime, kNoTime);
    p->Free -= p->PESHeaderLength;
    p->PTS = p->DTS = p->Deadline = p->DecodeTime = kNoTime;
  }
  if (continueFrame && p->Free > 0 && Current && Current->BytesLeft != Current->Size) {
    MoveBytes(std::min(p->Free, Current->BytesLeft), CurrentDecode);
    if (Current->BytesLeft == 0) {
      FrameDone();
      TakeNext();
    }
  }
  // The packet is due by the earliest decoding time of the units whose bytes it carries (a
  // packet that opens with the tail of one frame is due by that frame's time, not the next's).
  for (size_t i = p->ChunkHead(); i < p->AllChunks().size(); ++i) {
    const int64_t d = p->AllChunks()[i].decode;
    if (d != kNoTime && (p->Deadline == kNoTime || d < p->Deadline)) p->Deadline = d;
  }
  // A remainder too small for a padding packet is stuffing in the PES header, so that nothing
  // but packets follows the pack header.
  if (p->Free > 0 && p->Free < kMinPaddingPacket) {
    p->PESHeaderLength = Writer->StuffPESHeader(p->PESHeader, p->PESHeaderLength, p->Free);
    p->Free = 0;
  }
  // PES_packet_length: the header after its length field and the payload.
  const int32_t length = p->PESHeaderLength - 6 + p->PayloadBytes();
  p->PESHeader[4] = static_cast<uint8_t>(length >> 8);
  p->PESHeader[5] = static_cast<uint8_t>(length);
  if (p->Free > 0) {
    p->PaddingBytes = p->Free;
    p->Free = 0;
  }
  p->TailZeros = TailZeros;
  Open = nullptr;
  Stream->PSTD->Queue(PacketRef::Adopt(p));
}

void CPESPacketizer::Packetize() {
  CParser* parser = Stream->Parser.get();
  for (;;) {
    bool closeCheck = false;
    if (!Current || Current->BytesLeft <= 0) {
      if (Current) FrameDone();
      if (!TakeNext()) return;
      closeCheck = true;
    } else if (Open) {
      closeCheck = Open->Free <= Open->Reserve;
    }
    // A frame whose time a gap moved opens a packet of its own when the open one has its time
    // stamp already: otherwise it would go without one and be decoded too early.
    if (closeCheck && Open &&
        (Open->Free <= Open->Reserve || AlignMode == 1 || (AlignMode == 2 && Current->Type == 1) ||
         (Current->NewTime && Current->PTS != kNoTime && Open->PESHeaderLength > 0))) {
      Close(true);
      if (!Current) return;
    }
    if (!Open) {
      CreatePacket();
      if (!Open) return;
    }
    parser->WritePrivateHeader(Open, Current->Size - Current->BytesLeft);
    if (Open->PESHeaderLength > 0) {
      MoveBytes(std::min(Open->Free, Current->BytesLeft), CurrentDecode);
      Current->PTS = kNoTime;
      continue;
    }
    if (Open->Free <= Open->Reserve) continue;
    int32_t n;
    if (Current->PTS != kNoTime) {
      Open->Reserve = 0;
      Open->PESHeaderLength =
          Writer->WritePESHeader(Open->PESHeader, static_cast<uint8_t>(Stream->StreamID >> 8),
                                 Stream->PSTDBufferSize, Stream->PSTDBufferScale, Current->PTS, Current->DTS);
      Open->PTS = Current->PTS;
      Open->DTS = Current->DTS;
      Open->Deadline = Current->DecodeTime == kNoTime ? kNoTime : std::min(Current->PTS, Current->DecodeTime);
      Open->Sync = Current->Sync;
      Open->TemporalReference = Current->TemporalReference;
      Open->Free -= Open->PESHeaderLength;
      n = std::min(Open->Free, Current->BytesLeft);
    } else {
      n = std::min(Open->Free - Open->Reserve, Current->BytesLeft);
    }
    MoveBytes(n, CurrentDecode);
    Current->PTS = kNoTime;
    if (Current->DecodeTime != kNoTime) {
      Open->DecodeTime = Current->DecodeTime;
      Current->DecodeTime = kNoTime;
    }
  }
}

void CPESPacketizer::CloseOpen() {
  CParser* parser = Stream->Parser.get();
  parser->EndsByLength = true;
  Packetize();
  parser->EndsByLength = false;
  if (Open) Close(false);
}

void CPESPacketizer::Flush() {
  CParser* parser = Stream->Parser.get();
  parser->BeginFlush();
  Packetize();
  if (Open) Close(false);
  parser->EndFlush();
}

// ---- CPSTDBuffer ------------------------------------------------------------------------------------
CPSTDBuffer::CPSTDBuffer(CESStream* stream, CPSSpecific* writer)
    : Stream(stream),
      Writer(writer),
      SyncListMode((stream->Kind == kMuxAudio || stream->Kind == kMuxOther) && writer->NavigationMode) {}

int64_t CPSTDBuffer::Span() const {
  for (const PacketRef& p : WaitQueue)
    if (p->DecodeTime != kNoTime) return LastQueuedDecode - p->DecodeTime;
  return 0;
}

int64_t CPSTDBuffer::KeyOf(const Timed& t, int64_t total, int64_t ticks) const {
  const int64_t n = static_cast<int64_t>(WaitQueue.size());
  const int64_t j = static_cast<int64_t>(t.number - headNumber_);
  return t.deadline * 300 - ticks * (j + total * j / n + 2);
}

void CPSTDBuffer::Rebound(int64_t total, int64_t ticks) {
  bound_ = INT64_MAX;
  for (const Timed& t : timed_) bound_ = std::min(bound_, KeyOf(t, total, ticks));
  boundSet_ = boundExact_ = true;
  boundTotal_ = total;
  boundTicks_ = ticks;
}

bool CPSTDBuffer::Urgent(int32_t queued, int64_t ticksPerPack, int64_t scr) {
  const int64_t total = std::max<int32_t>(queued, 0);
  if (!boundSet_ || boundTicks_ != ticksPerPack) {
    Rebound(total, ticksPerPack);
  } else if (total != boundTotal_) {
    // One more queued packet lowers a key by at most one pack time; fewer only raise keys.
    if (total > boundTotal_ && bound_ != INT64_MAX) bound_ -= ticksPerPack * (total - boundTotal_);
    boundTotal_ = total;
    boundExact_ = false;
  }
  if (bound_ >= scr) return false;
  if (!boundExact_) Rebound(total, ticksPerPack);
  return bound_ < scr;
}

int64_t CPSTDBuffer::LatestSlot(int64_t scr, int64_t ticksPerPack) const {
  int64_t latest = INT64_MAX;
  if (ticksPerPack <= 0) return latest;
  for (const Timed& t : timed_) {
    // Packet j goes in slot k + j and is in by the end of it: scr + (k + j + 1) x ticks <= deadline.
    const int64_t room = t.deadline * 300 - scr;
    const int64_t slots = room >= 0 ? room / ticksPerPack : -((-room + ticksPerPack - 1) / ticksPerPack);
    latest = std::min(latest, slots - 1 - static_cast<int64_t>(t.number - headNumber_));
  }
  return latest;
}

void CPSTDBuffer::Queue(PacketRef packet) {
  if (SyncListMode && Stream->Enabled) SyncList.push_back(packet);
  if (packet->DecodeTime != kNoTime) LastQueuedDecode = packet->DecodeTime;
  const int64_t deadline = packet->Deadline;
  const bool sync = packet->Sync;
  WaitQueue.push_back(std::move(packet));
  const uint64_t number = nextNumber_++;
  if (sync) {
    syncSeen_ = true;
    lastSyncNumber_ = number;
  }
  // The packets already queued only get later keys (their share of the slots shrinks); the
  // bound takes the new packet's key.
  boundExact_ = false;
  if (deadline != kNoTime) {
    // Of the waiting packets with one deadline (the packets of one picture) the last has the
    // lowest key and the earliest last slot: it alone stands for them all.
    if (!timed_.empty() && timed_.back().deadline == deadline) timed_.back().number = number;
    else timed_.push_back({number, deadline});
    if (boundSet_) bound_ = std::min(bound_, KeyOf(timed_.back(), boundTotal_, boundTicks_));
  }
  QueuedSpan = Span();
  if (QueuedSpan > kLagTicks) Writer->Lagging = true;
}

bool CPSTDBuffer::Send(int64_t scr) {
  if (WaitQueue.empty()) return false;
  PacketRef p = std::move(WaitQueue.front());
  WaitQueue.pop_front();
  // Every packet behind moves one place up: the keys left only grow.
  if (!timed_.empty() && timed_.front().number == headNumber_) timed_.pop_front();
  ++headNumber_;
  boundExact_ = false;
  if (WaitQueue.empty()) boundSet_ = false;
  const auto& chunks = p->AllChunks();
  for (size_t i = chunks.size(); i-- > p->ChunkHead();) {
    if (chunks[i].decode != kNoTime) {
      LastSentDecode = chunks[i].decode;
      break;
    }
  }
  if (InBuffer.empty()) maxBufferedDecode_ = kNoTime;
  for (size_t i = p->ChunkHead(); i < chunks.size(); ++i)
    if (chunks[i].decode != kNoTime && chunks[i].decode > maxBufferedDecode_) maxBufferedDecode_ = chunks[i].decode;
  p->SCR = scr;
  if (p->PackHeaderLength > 0) Writer->WritePackHeader(p->PackHeader, scr);
  // The packet waited until it fits (or the buffer was empty): nothing buffered is pushed out.
  FreeSpace -= p->ChunkBytes();
  InBuffer.push_back(std::move(p));
  return true;
}

void CPSTDBuffer::Drain(int64_t scr) {
  while (!InBuffer.empty()) {
    CPacket* p = InBuffer.front().get();
    while (p->HasChunks() && Due(p->FirstChunk().decode, scr)) {
      FreeSpace += p->FirstChunk().size;
      p->DropFirstChunk();
    }
    if (p->HasChunks()) return;
    InBuffer.pop_front();
  }
  maxBufferedDecode_ = kNoTime;
}

bool CPSTDBuffer::MustSend(int64_t scr) const {
  return InBuffer.empty() || Due(maxBufferedDecode_, scr);
}

bool CPSTDBuffer::WontFit() const { return !WaitQueue.empty() && FreeSpace < WaitQueue.front()->ChunkBytes(); }

}  // namespace packetyard
