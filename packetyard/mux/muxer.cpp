// The multiplexer engine: presets, stream input, start-up, scheduling, navigation packs, output.
#include "mux/muxer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "demux/assembler.h"
#include "nav/nav_layout.h"
#include "qx/codes.h"
#include "qx/framekit.h"

namespace packetyard {

namespace {
constexpr int64_t kStartWaitTicks = 720000;  // 8 seconds of frames in one stream
constexpr int32_t kNavPayload = 2010;        // PCI and DSI packets

uint32_t Bcd(uint32_t v) { return ((v / 10) % 10) << 4 | (v % 10); }

double Weights(const CPacket* p) {
  double w = 0;
  for (double x : p->FrameWeights) w += x;
  return w;
}
}  // namespace

CMuxer::CMuxer(int32_t preset) { Reset(preset); }

CMuxer::~CMuxer() {
  CurrentNavPack = PacketRef();
  NavPacks.clear();
  OutputPackets.clear();
  WrittenPackets.clear();
  Segments.clear();
  Streams.clear();
}

void CMuxer::Reset(int32_t preset) {
  if (preset == -1) preset = DefaultPreset;
  CurrentNavPack = PacketRef();
  NavPacks.clear();
  OutputPackets.clear();
  WrittenPackets.clear();
  Segments.clear();
  Streams.clear();
  writer_.reset();
  if (preset >= 0 && preset <= 5) {
    DefaultTimestampsMode = preset == 4 ? 2 : 0;
    if (preset <= 1) writer_ = std::make_unique<CMpeg1PS>();
    else writer_ = std::make_unique<CMpeg2PS>();
    CPSSpecific& w = *writer_;
    switch (preset) {
      case 1:
        w.PaddingSize = 20;
        w.SectorsDelay = 30;
        w.InsertEndPaket = 0;
        break;
      case 3:
        w.SectorSize = 2324;
        w.VideoDelay = w.AudioDelay = w.PrivateDelay = 180;
        w.Original = 0xFFFF;
        w.InsertEndPaket = 0;
        break;
      case 4:
      case 5:
        w.MuxRate = 25200;
        w.VideoDelay = w.AudioDelay = w.PrivateDelay = 180;
        w.InsertSysPacket = preset == 5 ? 0xFFFF : 0;
        w.Original = 0xFFFF;
        w.InsertEndPaket = 0;
        w.NavigationMode = preset == 4 ? 0xFFFF : 0;
        w.PSTDWords[0] = w.PSTDWords[1] = w.PSTDWords[2] = 0x40000E8;
        w.PSTDWords[4] = 0x8001D0;  // 58 KiB in 128-byte units (layer III)
        w.PSTDWords[5] = 0x400003A;
        break;
      default:
        break;
    }
  }
  FramesSent = 0;
  AnalogProtectionSystem = 0;
  UserOperationMask = 0;
  VOBID = 1;
  CELLID = 1;
  VOBFirstPTS = kNoTime;
  DisplayShift = 0;
  VideoScan = 0xFFFFFFFF;
  PackCounter = 0;
  CellStartFrames = 0;
  TimeBaseSet = false;
  TimeBase = 0;
  Started = false;
  SystemHeaderDue = true;
}

// ---- streams --------------------------------------------------------------------------------------
CESStream* CMuxer::Find(uint16_t streamId) const {
  for (const auto& s : Streams)
    if (s->StreamID == streamId) return s.get();
  return nullptr;
}

uint16_t CMuxer::GetStreamID(int32_t index) const {
  return index >= 0 && index < StreamsCount() ? Streams[static_cast<size_t>(index)]->StreamID : 0;
}

void CMuxer::AddStream(uint16_t streamId, int32_t extType) {
  // Streams need a writer: after a Reset to no preset nothing can be added.
  if (!writer_ || Find(streamId)) return;
  Streams.push_back(std::make_unique<CESStream>(this, streamId, extType));
  // After the start every stream packetises its data as they arrive, one added later too: its
  // frames would otherwise wait for a start that has been made already.
  if (Started) Streams.back()->DirectMode = true;
  SystemHeaderDue = true;
}

void CMuxer::RemoveStreamByIndex(int32_t index) {
  if (index < 0 || index >= StreamsCount()) return;
  Streams.erase(Streams.begin() + index);
  SystemHeaderDue = true;
}

void CMuxer::RemoveStreamByID(uint16_t streamId) {
  for (auto it = Streams.begin(); it != Streams.end(); ++it) {
    if ((*it)->StreamID == streamId) {
      Streams.erase(it);
      SystemHeaderDue = true;
      return;
    }
  }
}

void CMuxer::RemoveAllStreams() {
  Streams.clear();
  SystemHeaderDue = true;
}

HRESULT CMuxer::SendData(uint16_t streamId, IUnknown* data) {
  CESStream* s = data ? Find(streamId) : nullptr;
  if (!s || !s->Schedulable() || !writer_) return S_OK;
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(data->QueryInterface(IID_IQXMediaData, sample.put_void())) || !sample) return S_OK;
  BYTE* buffer = nullptr;
  LONG size = 0;
  sample->get_Buffer(&buffer);
  sample->get_DataSize(&size);
  if (!buffer || size <= 0) return S_OK;
  const uint8_t* bytes = buffer;
  if (s->Kind == kMuxAudio) {
    // The wave format header: 18 bytes and its extension, not counted.
    if (size < 18) return S_OK;
    const size_t skip = 18 + (size_t{buffer[16]} | size_t{buffer[17]} << 8);
    if (skip > static_cast<size_t>(size)) return S_OK;
    if (!s->Parser->TakeWaveFormat(buffer, skip) && s->Parser->NeedsWaveFormat()) {
      // A format the stream cannot carry (DVD LPCM has 1-8 channels of 16 or 24 bits at 48 or
      // 96 kHz): the stream would give no frames, and the others would wait for it.
      RemoveStreamByID(streamId);
      return QX_E_CANNOT_CREATE_OBJECT;
    }
    bytes += skip;
    size -= static_cast<LONG>(skip);
  }
  if (size <= 0) return S_OK;
  int64_t pts = kNoTime;
  VARIANT_BOOL has = VARIANT_FALSE;
  sample->get_IsTimeStampExist(&has);
  if (has) {
    double ms = 0;
    sample->get_TimeStamp(&ms);
    // A time beyond the 64-bit tick range (or not a number) counts as none.
    if (std::isfinite(ms) && std::fabs(ms) < 1e15) pts = static_cast<int64_t>(std::trunc(ms * 90));
  }
  s->CopyData(bytes, size, pts, kNoTime);
  return S_OK;
}

bool CMuxer::StreamNoData(uint16_t streamId) const {
  const CESStream* s = Find(streamId);
  return writer_ && writer_->Lagging && s && s->Enabled && s->PSTD && s->PSTD->WaitQueue.empty();
}

// ---- settings ---------------------------------------------------------------------------------------
bool CMuxer::SectorSizeAllowed(int32_t sectorSize) const {
  if (!writer_ || sectorSize > kMaxSectorSize) return false;
  int32_t tail = writer_->PaddingSize;
  for (const auto& s : Streams)
    if (s->Packetizer) tail = std::max(tail, s->Packetizer->TailZeros);
  const int32_t room = Navigation() ? 2048 : kMinSectorRoom;
  if (sectorSize - tail < room) return false;
  return writer_->MuxRate == 0 || int64_t{writer_->MuxRate} * 50 >= sectorSize;
}

bool CMuxer::PaddingSizeAllowed(int32_t paddingSize) const {
  if (!writer_ || paddingSize < 0) return false;
  return writer_->SectorSize - paddingSize >= (Navigation() ? 2048 : kMinSectorRoom);
}

bool CMuxer::MuxRateAllowed(int32_t muxRate) const {
  if (!writer_) return false;
  return muxRate == 0 || (muxRate > 0 && muxRate <= 0x3FFFFF && int64_t{muxRate} * 50 >= writer_->SectorSize);
}

// ---- start-up ---------------------------------------------------------------------------------------
void CMuxer::Start(int32_t mode) {
  bool waiting = false;
  for (const auto& s : Streams) {
    if (!s->Enabled || !s->Schedulable() || s->GotFrame) continue;
    if (mode != 0) {
      // Frames held back for a first stamp that never came go out as they are.
      s->Parser->ReleaseHeld();
      s->Deliver();
      if (s->GotFrame) continue;
      s->Enabled = false;  // never produced a frame: left out of the output
    } else {
      waiting = true;
      break;
    }
  }
  if (waiting) {
    int64_t largest = 0;
    for (const auto& s : Streams)
      if (s->Enabled && s->Schedulable()) largest = std::max(largest, s->Elapsed);
    if (largest > kStartWaitTicks)
      for (const auto& s : Streams)
        if (s->Enabled && s->Schedulable() && !s->GotFrame) s->Enabled = false;
    return;
  }
  int64_t min = 0, offset = 0;
  CESStream* anchor = nullptr;
  for (const auto& s : Streams) {
    if (!s->Enabled || !s->Schedulable() || s->Kind != kMuxVideo) continue;
    const auto& q = s->Packetizer->FrameQueue;
    if (q.empty() || q.front()->PTS == kNoTime) continue;
    if (!anchor || q.front()->PTS < min) {
      min = q.front()->PTS;
      anchor = s.get();
    }
  }
  if (anchor) offset = anchor->Parser->StartTime - min;
  for (const auto& s : Streams) {
    if (!s->Enabled || !s->Schedulable()) continue;
    auto& q = s->Packetizer->FrameQueue;
    while (!q.empty() && (q.front()->PTS == kNoTime || q.front()->PTS < min)) q.pop_front();
    if (!s->NoWait && q.empty()) {
      s->Parser->Synchronised = false;
      return;
    }
  }
  if (TimeBaseSet) TimeBase -= offset;
  writer_->SetupRate(0);
  for (const auto& s : Streams) {
    if (!s->Schedulable()) continue;
    for (auto& f : s->Packetizer->FrameQueue) {
      if (f->PTS != kNoTime) f->PTS += offset;
      if (f->DTS != kNoTime) f->DTS += offset;
      if (f->DecodeTime != kNoTime) f->DecodeTime += offset;
    }
    s->Parser->ShiftRunningTime(offset);
    s->DirectMode = true;
    s->AppendData(s->InputStore.get(), 0, kNoTime, kNoTime);
  }
  Started = true;
}

void CMuxer::RecheckLag() {
  writer_->Lagging = false;
  for (const auto& s : Streams)
    if (s->Enabled && s->Schedulable() && s->PSTD->WaitQueue.size() < 2 && s->DirectMode)
      s->Packetizer->CloseOpen();
  for (const auto& s : Streams) {
    if (!s->Enabled || !s->Schedulable() || s->PSTD->WaitQueue.empty()) continue;
    if (s->PSTD->Span() > kLagTicks) {
      writer_->Lagging = true;
      return;
    }
  }
}

// ---- packs ------------------------------------------------------------------------------------------
void CMuxer::AdvanceClock() {
  writer_->SCR += writer_->TicksPerPack;
  for (const auto& s : Streams)
    if (s->Enabled && s->PSTD) s->PSTD->Drain(writer_->SCR);
}

void CMuxer::Bounds(int* video, int* audio, bool* privateStream) const {
  *video = 1;
  *audio = 1;
  *privateStream = false;
  int64_t audioBuffer = 4096;
  for (const auto& s : Streams) {
    const int id = s->StreamID >> 8;
    if (id >= 0xE0 && id <= 0xEF) ++*video;
    if (id >= 0xC0 && id <= 0xDF) {
      ++*audio;
      audioBuffer = std::max<int64_t>(audioBuffer, int64_t{s->PSTDBufferSize} * s->PSTDBufferScale);
    }
    if (id == 0xBD) *privateStream = true;
  }
  writer_->AudioBufferBound = audioBuffer;
}

bool CMuxer::VideoWaiting() const {
  for (const auto& s : Streams)
    if (s->Kind == kMuxVideo && s->Enabled && s->PSTD && !s->PSTD->WaitQueue.empty()) return true;
  return false;
}

void CMuxer::MakeSystemPacket() {
  auto* p = new (std::nothrow) CPacket();
  if (!p) return;
  CPSSpecific* w = writer_.get();
  p->StreamID = 0;
  p->SCR = w->SCR;
  p->PackHeaderLength = w->WritePackHeader(p->PackHeader, w->SCR);
  int video = 0, audio = 0;
  bool privateStream = false;
  Bounds(&video, &audio, &privateStream);
  // Every stream has its buffer bound in the system header: private stream 1 too when present.
  p->SystemHeaderLength = w->WriteSystemHeader(p->SystemHeader, video, audio, privateStream);
  p->PaddingBytes = std::max(0, w->SectorSize - w->PaddingSize - p->PackHeaderLength - p->SystemHeaderLength);
  p->TailZeros = w->PaddingSize;
  p->PackNumber = PackCounter++;
  OutputPackets.push_back(PacketRef::Adopt(p));
  SystemHeaderDue = false;
  AdvanceClock();
}

void CMuxer::MakeEndPacket() {
  auto* p = new (std::nothrow) CPacket();
  if (!p) return;
  CPSSpecific* w = writer_.get();
  p->SCR = w->SCR;
  p->PackHeaderLength = w->WritePackHeader(p->PackHeader, w->SCR);
  p->PaddingBytes = std::max(0, w->SectorSize - p->PackHeaderLength - 4);
  p->EndCode = true;
  p->PackNumber = PackCounter++;
  OutputPackets.push_back(PacketRef::Adopt(p));
}

uint32_t CellElapsedTime(int64_t frames, double rate) {
  int64_t fr = static_cast<int64_t>(rate);
  if (fr == 0) fr = 25;
  if (fr == 23 || fr == 29) ++fr;
  if (fr == 24) fr = 30;
  const uint32_t count = static_cast<uint32_t>(frames);
  const uint32_t seconds = count / static_cast<uint32_t>(fr);
  const uint32_t f = count % static_cast<uint32_t>(fr);
  const uint32_t h = (seconds / 3600) & 0xFF, m = (seconds / 60) % 60, s = seconds % 60;
  return Bcd(h) << 24 | Bcd(m) << 16 | Bcd(s) << 8 | Bcd(f) | (fr == 30 ? 0xC0 : 0x40);
}

void CMuxer::NavigationStep(CESStream* video, CPacket* p, bool idle) {
  CPSSpecific* w = writer_.get();
  const double d = video->Parser->FrameDuration;
  const double t0 = static_cast<double>(video->Parser->StartTime);
  if (p->Sync) {
    if (idle) w->SCR -= w->TicksPerPack;  // the navigation pack takes the empty slot
    const bool vobStart = VOBFirstPTS == kNoTime;
    if (vobStart && p->PTS != kNoTime) {
      // The group's first picture shown is TemporalReference pictures before its intra one.
      // (A tick either way is the rounding of the picture period.)
      DisplayShift = p->PTS - std::llround(p->TemporalReference * d) - static_cast<int64_t>(FramesSent * d + t0);
      if (std::llabs(DisplayShift) <= 1) DisplayShift = 0;
    }
    uint32_t rel = kVobuUnknown;
    if (CurrentNavPack) {
      rel = static_cast<uint32_t>(PackCounter - CurrentNavPack->PackNumber) | 0x80000000u;
      qxbytes::BeWriter prev(Nav(CurrentNavPack)->DSI, kDsiPacketSize);
      prev.Put(dsi::kNextVideo, rel);
      prev.Put(dsi::kNextVobu, rel);
      CurrentNavPack = PacketRef();
    }
    // The VOBU before is closed: its packs change no more.
    SealOutput();
    if (auto* n = new (std::nothrow) CNaviPacket()) {
      PacketRef ref = PacketRef::Adopt(n);
      n->SCR = w->SCR;
      n->PackHeaderLength = w->WritePackHeader(n->PackHeader, w->SCR);
      int vb = 0, ab = 0;
      bool privateStream = false;
      Bounds(&vb, &ab, &privateStream);
      n->SystemHeaderLength = w->WriteSystemHeader(n->SystemHeader, vb, ab, true);
      n->PackNumber = PackCounter++;
      n->StartFrames = static_cast<int64_t>(FramesSent);
      n->VOBUStartPTM = static_cast<int64_t>(FramesSent * d + t0) + DisplayShift;
      if (vobStart) VOBFirstPTS = n->VOBUStartPTM;
      n->VOBUEndPTM = n->VOBUStartPTM;
      qxbytes::BeWriter pw(n->PCI, kPciPacketSize);
      pw.Put(pci::kLba, static_cast<uint32_t>(n->PackNumber));
      pw.Put(pci::kCategory, AnalogProtectionSystem);
      pw.Put(pci::kUserOperations, UserOperationMask);
      pw.Put(pci::kVobuStart, static_cast<uint32_t>(n->VOBUStartPTM));
      pw.Put(pci::kVobuEnd, static_cast<uint32_t>(n->VOBUEndPTM));
      qxbytes::BeWriter dw(n->DSI, kDsiPacketSize);
      dw.Put(dsi::kScr, static_cast<uint32_t>(n->SCR / 300));
      dw.Put(dsi::kLba, static_cast<uint32_t>(n->PackNumber));
      dw.Put(dsi::kVob, VOBID);
      dw.Put(dsi::kCell, CELLID);
      dw.Put(dsi::kVobStart, static_cast<uint32_t>(VOBFirstPTS));
      dw.Put(dsi::kVobEnd, static_cast<uint32_t>(n->VOBUEndPTM));
      dw.Put(dsi::kNextVideo, kVobuUnknown);
      dw.Put(dsi::kNextVobu, kVobuUnknown);
      dw.Put(dsi::kPrevVobu, rel);
      dw.Put(dsi::kPrevVideo, rel);
      const uint32_t cell =
          CellElapsedTime(static_cast<int64_t>(FramesSent - static_cast<double>(CellStartFrames)), d > 0 ? 90000.0 / d : 0);
      pw.Put(pci::kCellTime, cell);
      dw.Put(dsi::kCellTime, cell);
      const int32_t free = w->SectorSize - w->PaddingSize - n->PackHeaderLength - n->SystemHeaderLength - kNavPayload;
      // PCI and DSI take no stuffing: a remainder too small for a padding packet is the pack
      // header's.
      if (free > 0 && free < kMinPaddingPacket)
        n->PackHeaderLength = w->StuffPackHeader(n->PackHeader, n->PackHeaderLength, free);
      else
        n->PaddingBytes = std::max(0, free);
      n->TailZeros = w->PaddingSize;
      CurrentNavPack = ref;
      OutputPackets.push_back(ref);
      NavPacks.push_back(ref);
      AdvanceClock();
    }
  }
  const double frames = Weights(p);
  FramesSent += frames;
  const bool sequenceEnd = p->ScanStartCode(0xB7, &VideoScan);
  if (!CurrentNavPack) return;
  CNaviPacket* c = Nav(CurrentNavPack);
  c->VOBUFrames += frames;
  c->VOBUEndPTM = static_cast<int64_t>(c->VOBUFrames * d + static_cast<double>(c->VOBUStartPTM));
  qxbytes::BeWriter(c->PCI, kPciPacketSize).Put(pci::kVobuEnd, static_cast<uint32_t>(c->VOBUEndPTM));
  // A sequence end code in the VOBU: its sequence ends where the pictures before the code end.
  if (sequenceEnd) qxbytes::BeWriter(c->PCI, kPciPacketSize).Put(pci::kVobuEndSequence, static_cast<uint32_t>(c->VOBUEndPTM));
  qxbytes::BeWriter(c->DSI, kDsiPacketSize).Put(dsi::kVobEnd, static_cast<uint32_t>(c->VOBUEndPTM));
  qxbytes::BeReader dr(c->DSI, kDsiPacketSize);
  qxbytes::BeWriter dw(c->DSI, kDsiPacketSize);
  if (p->FrameTypes.empty() || dr.Get(dsi::kRef3) != 0) return;
  const uint32_t r = static_cast<uint32_t>(PackCounter - c->PackNumber);
  size_t at = 0;
  for (const Field<uint32_t>& ref : {dsi::kRef1, dsi::kRef2, dsi::kRef3}) {
    if (dr.Get(ref) != 0) {
      at = 0;
      continue;
    }
    for (; at < p->FrameTypes.size(); ++at) {
      if (p->FrameTypes[at] == 1 || p->FrameTypes[at] == 2) {
        dw.Put(ref, r);
        ++at;
        break;
      }
    }
  }
}

// ---- the scheduling pass ---------------------------------------------------------------------------
CESStream* CMuxer::InTime(CESStream* chosen) {
  // Slots the chosen stream takes now: a group start in DVD data brings its navigation pack.
  const CPSTDBuffer* b = chosen->PSTD.get();
  const int64_t used = Navigation() && chosen->Kind == kMuxVideo && b->WaitQueue.front()->Sync ? 2 : 1;
  // The others go after it, the nearest to its deadline first: one that would miss its last
  // slot goes before the chosen one.
  std::sort(near_.begin(), near_.end(), [](const Near& a, const Near& c) { return a.latest < c.latest; });
  int64_t slot = used;
  bool late = false;
  for (const Near& e : near_) {
    if (e.stream == chosen) continue;
    if (e.latest < slot++) late = true;
  }
  if (!late) return chosen;
  // The one nearest to its deadline goes first (the chosen one when it is nearer still), unless
  // the chosen one is past its last slot already while that one can still be in time: one slot
  // more costs the late one a pack time, the other a whole unit.
  const Near& first = near_.front();
  if (first.stream == chosen) return chosen;
  const int64_t mine = b->LatestSlot(writer_->SCR, writer_->TicksPerPack);
  return first.latest < mine || (mine < 0 && first.latest >= 0) ? first.stream : chosen;
}

void CMuxer::MuxPacks(int32_t mode) {
  if (Streams.empty() || !writer_) return;
  if (!Started) {
    Start(mode);
    if (!Started) return;
  }
  CPSSpecific* w = writer_.get();
  const bool flush = (mode & 3) != 0, final = (mode & 2) != 0;
  const bool lagging = w->Lagging;
  if (lagging) RecheckLag();
  w->QueuedPackets = 0;
  int64_t videoEnd = 0;
  for (const auto& s : Streams) {
    if (!s->Enabled || !s->Schedulable()) continue;
    const auto& q = s->PSTD->WaitQueue;
    w->QueuedPackets += static_cast<int32_t>(q.size());
    if (flush) {
      if (!final) s->Flush();
      if (s->Kind == kMuxVideo) {
        s->Flush();
        double weights = FramesSent;
        for (const PacketRef& p : q) weights += Weights(p.get());
        videoEnd = static_cast<int64_t>(weights * s->Parser->FrameDuration + static_cast<double>(s->Parser->StartTime));
      }
      continue;
    }
    if (s->NoWait) continue;
    if (q.size() < 2) {
      if (!lagging) return;
      if (q.empty()) continue;
    }
    if (s->Kind == kMuxVideo && !s->PSTD->SyncBehindHead() && !lagging) return;
  }
  if (w->InsertSysPacket && SystemHeaderDue) MakeSystemPacket();

  // A non-video head at or after the video's end waits for the next cell; so does one that does
  // not fit yet: the cell ends now rather than after empty slots, which would make the next
  // cell's first pictures late.
  auto heldForNextCell = [&](const CESStream* s) {
    if (!final || s->Kind == kMuxVideo || s->PSTD->WaitQueue.empty()) return false;
    const int64_t t = s->PSTD->WaitQueue.front()->Deadline;
    return (t != kNoTime && t >= videoEnd) || !s->PSTD->CanSend();
  };
  bool idle = false;
  for (;;) {
    CESStream* selected = nullptr;
    CESStream* candidate = nullptr;
    // The earliest clock at which a stream skipped for its time could go.
    int64_t nextEvent = INT64_MAX;
    int64_t bestKey = 0;
    // The streams that can go now, other than the first urgent one, and are within a few slots of
    // a deadline, with the last slot in which each can go.
    near_.clear();
    const int64_t nearSlots = static_cast<int64_t>(Streams.size()) + 1;
    for (const auto& sp : Streams) {
      CESStream* s = sp.get();
      if (!s->Enabled || !s->Schedulable()) continue;
      CPSTDBuffer* b = s->PSTD.get();
      const auto& q = b->WaitQueue;
      const size_t n = q.size();
      if (n == 0) {
        // A waited-for stream that has run empty ends the pass even after another stream was
        // picked: the clock must not run ahead of data still on its way (the frames of its open
        // packet would arrive after their decoding time).
        if (s->NoWait || flush) continue;
        if (w->Lagging) {
          RecheckLag();
          if (w->Lagging) continue;
        }
        return;
      }
      if (heldForNextCell(s)) continue;
      // In DVD data every pack belongs to a VOBU: while video waits to open the next one, the
      // other streams wait for its navigation pack.
      if (Navigation() && !CurrentNavPack && s->Kind != kMuxVideo && VideoWaiting()) continue;
      // A packet waits until the decoder's buffer has room for it.
      if (!b->CanSend()) {
        // It can go once the buffer drains.
        if (!b->InBuffer.empty() && b->InBuffer.front()->HasChunks()) {
          const int64_t d = b->InBuffer.front()->FirstChunk().decode;
          if (d != kNoTime) nextEvent = std::min(nextEvent, d * 300);
        }
        continue;
      }
      // Urgency: some packet j is due within its share of the queued packets' slots.
      s->FirstDeadline = b->FirstDeadline();
      const bool urgent = b->Urgent(w->QueuedPackets, w->TicksPerPack, w->SCR) || b->MustSend(w->SCR + w->TicksPerPack);
      // The first urgent stream in list order goes, unless that makes another one late (below).
      if (urgent && !selected) {
        selected = s;
        continue;
      }
      // The urgency key lies at or below the clock at which the head is nearest its last slot.
      const int64_t bound = b->UrgencyBound();
      if (bound != INT64_MAX && (bound - w->SCR) / std::max<int64_t>(w->TicksPerPack, 1) < nearSlots) {
        const int64_t latest = b->LatestSlot(w->SCR, w->TicksPerPack);
        if (latest < nearSlots) near_.push_back({s, latest});
      }
      if (selected) continue;
      const int64_t ahead = s->FirstDeadline == kNoTime ? 0 : s->FirstDeadline * 300 - w->SCR;
      if (q.front()->Sync && !w->Lagging && ahead > s->Parser->StartTime * 300) {
        // Held back until the gate opens, the packet turns urgent or the buffer runs dry.
        nextEvent = std::min(nextEvent, s->FirstDeadline * 300 - s->Parser->StartTime * 300);
        // Landing early on an empty slot only costs one more round.
        if (b->UrgencyBound() != INT64_MAX) nextEvent = std::min(nextEvent, b->UrgencyBound() + 1);
        if (b->LatestBufferedDecode() != kNoTime)
          nextEvent = std::min(nextEvent, b->LatestBufferedDecode() * 300 - w->TicksPerPack);
        continue;
      }
      const int64_t key = b->LastSentDecode - w->SCR;
      if (!candidate || key < bestKey) {
        candidate = s;
        bestKey = key;
      }
    }
    if (!selected) selected = candidate;
    if (selected && !near_.empty()) selected = InTime(selected);
    if (!selected) {
      // Empty pack slots until something can go: the slots in between would be empty too, and
      // draining the buffers at the last one leaves them as draining at each would.
      idle = true;
      if (nextEvent != INT64_MAX && w->TicksPerPack > 0 && nextEvent > w->SCR + w->TicksPerPack) {
        const int64_t slots = (nextEvent - w->SCR + w->TicksPerPack - 1) / w->TicksPerPack;
        w->SCR += (slots - 1) * w->TicksPerPack;
      }
      AdvanceClock();
    } else {
      PacketRef p = selected->PSTD->WaitQueue.front();
      if (Navigation() && selected->Kind == kMuxVideo) NavigationStep(selected, p.get(), idle);
      if (CurrentNavPack) {
        CNaviPacket* c = Nav(CurrentNavPack);
        c->VOBUEndAddress = static_cast<int32_t>(PackCounter - c->PackNumber);
        qxbytes::BeWriter(c->DSI, kDsiPacketSize).Put(dsi::kVobuEnd, static_cast<uint32_t>(c->VOBUEndAddress));
      }
      p->PackNumber = PackCounter++;
      OutputPackets.push_back(p);
      selected->PSTD->Send(w->SCR);
      --w->QueuedPackets;
      idle = false;
      AdvanceClock();
    }
    bool done = true;
    for (const auto& s : Streams) {
      if (!s->Enabled || !s->Schedulable() || s->PSTD->WaitQueue.empty()) continue;
      if (heldForNextCell(s.get())) continue;
      done = false;
      break;
    }
    if (!done) continue;
    if (!flush) return;
    // The buffers go on draining by decoding time: across a cell end the decoder still holds
    // what was sent, and the next cell's packets wait for room as every other packet does.
    if (w->InsertEndPaket) MakeEndPacket();
    return;
  }
}

// ---- output -----------------------------------------------------------------------------------------
int32_t CMuxer::FlushOutput(int32_t maxPackets) {
  int32_t written = 0;
  while (!OutputPackets.empty() && written < maxPackets) {
    WrittenPackets.push_back(std::move(OutputPackets.front()));
    OutputPackets.pop_front();
    ++written;
  }
  return written;
}

void CMuxer::SealOutput() {
  // The packs not yet serialised are the tail of the queue.
  size_t first = OutputPackets.size();
  int64_t n = 0;
  while (first > 0 && !OutputPackets[first - 1].segment) {
    OutputEntry& e = OutputPackets[--first];
    e.size = e.packet->WrittenSize();
    n += e.size;
  }
  if (first == OutputPackets.size() || n <= 0 || n > 0x7FFFFFFF) return;
  // Without a sample the packs stay as they are and are written when they go out.
  qxcom::ComPtr<IQXMediaData> sample;
  BYTE* buffer = nullptr;
  if (FAILED(CreateObject(CLSID_CQXMediaData, &sample)) || !sample ||
      FAILED(sample->AllocateBuffer(static_cast<LONG>(n))) || FAILED(sample->get_Buffer(&buffer)) || !buffer)
    return;
  OutputSegment& segment = Segments.emplace_back();
  segment.sample = std::move(sample);
  segment.bytes = buffer;
  segment.packs = segment.left = OutputPackets.size() - first;
  // Navigation packs are only written when they go out, once they are complete; every other
  // pack is written now and lets its frame bytes go (each range holds its own reference).
  int32_t at = 0;
  for (size_t i = first; i < OutputPackets.size(); ++i) {
    OutputEntry& e = OutputPackets[i];
    e.segment = &segment;
    e.offset = at;
    at += e.size;
    if (e.packet->Navigation) continue;
    e.packet->WriteTo(buffer + e.offset, writer_.get());
    e.packet->DropPayload();
    e.packet = PacketRef();
  }
}

void CMuxer::DropWritten() {
  for (const OutputEntry& e : WrittenPackets)
    if (e.segment) --e.segment->left;
  WrittenPackets.clear();
  while (!Segments.empty() && Segments.front().left == 0) Segments.pop_front();
}

HRESULT CMuxer::ReceiveOutput(IUnknown** out) {
  *out = nullptr;
  int64_t n = 0;
  for (const OutputEntry& e : WrittenPackets) n += e.segment ? e.size : e.packet->WrittenSize();
  if (n == 0) {
    DropWritten();
    return S_OK;
  }
  if (n > 0x7FFFFFFF) return E_OUTOFMEMORY;
  // Navigation packs are written as they are now, over their bytes in a segment.
  OutputSegment* whole = WrittenPackets.front().segment;
  if (whole && whole == &Segments.front() && whole->left == whole->packs && WrittenPackets.size() == whole->packs &&
      WrittenPackets.back().segment == whole) {
    // Exactly one closed VOBU: its sample goes out as it is.
    for (const OutputEntry& e : WrittenPackets)
      if (e.packet) e.packet->WriteTo(whole->bytes + e.offset, writer_.get());
    *out = whole->sample.Detach();
    WrittenPackets.clear();
    Segments.pop_front();
    return S_OK;
  }
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(CreateObject(CLSID_CQXMediaData, &sample)) || !sample) return QX_E_CANNOT_CREATE_OBJECT;
  BYTE* buffer = nullptr;
  if (FAILED(sample->AllocateBuffer(static_cast<LONG>(n))) || FAILED(sample->get_Buffer(&buffer)) || !buffer)
    return QX_E_CANNOT_CREATE_OBJECT;
  for (const OutputEntry& e : WrittenPackets) {
    if (e.packet) {
      buffer += e.packet->WriteTo(buffer, writer_.get());
    } else {
      std::memcpy(buffer, e.segment->bytes + e.offset, static_cast<size_t>(e.size));
      buffer += e.size;
    }
  }
  DropWritten();
  *out = sample.Detach();
  return S_OK;
}

}  // namespace packetyard
