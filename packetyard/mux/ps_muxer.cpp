// The two multiplexer classes: properties, streams, and the DVD multiplexer's cells.
#include "mux/ps_muxer.h"

#include <cstring>

#include "qx/framekit.h"

namespace packetyard {

#define PY_LOCK std::lock_guard<std::recursive_mutex> lock(mutex_)
#define PY_OUT(p) \
  if (!(p)) return E_POINTER

// ---- IQXMuxerTemplate ---------------------------------------------------------------------------
template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::Reset(LONG preset) {
  PY_LOCK;
  DoReset(preset);
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::DoReceive(LONG mode, IUnknown** data) {
  engine_.MuxPacks(mode);
  engine_.FlushOutput(0x7FFFFFFF);
  // Navigation packs and synchronisation lists are read by the DVD multiplexer alone.
  engine_.NavPacks.clear();
  for (const auto& s : engine_.Streams)
    if (s->PSTD) s->PSTD->SyncList.clear();
  return engine_.ReceiveOutput(data);
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::ReceiveData(LONG mode, IUnknown** data) {
  PY_LOCK;
  PY_OUT(data);
  *data = nullptr;
  return DoReceive(mode, data);
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::SendData(USHORT id, IUnknown* data) {
  PY_LOCK;
  return DoSend(id, data);
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::get_StreamsCount(LONG* value) {
  PY_LOCK;
  PY_OUT(value);
  *value = engine_.StreamsCount();
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::GetStreamID(LONG index, USHORT* id) {
  PY_LOCK;
  PY_OUT(id);
  *id = engine_.GetStreamID(index);
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::AddStream(USHORT id, LONG extType) {
  PY_LOCK;
  engine_.AddStream(id, extType);
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::RemoveStreamByIndex(LONG index) {
  PY_LOCK;
  engine_.RemoveStreamByIndex(index);
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::RemoveStreamByID(USHORT id) {
  PY_LOCK;
  engine_.RemoveStreamByID(id);
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::RemoveAllStreams() {
  PY_LOCK;
  engine_.RemoveAllStreams();
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::get_StreamEnabled(USHORT id, VARIANT_BOOL* value) {
  PY_LOCK;
  PY_OUT(value);
  const CESStream* s = engine_.Find(id);
  *value = s && s->Enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::put_StreamEnabled(USHORT id, VARIANT_BOOL value) {
  PY_LOCK;
  if (CESStream* s = engine_.Find(id)) s->Enabled = value != 0;
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::get_StreamNoData(USHORT id, VARIANT_BOOL* value) {
  PY_LOCK;
  PY_OUT(value);
  *value = engine_.StreamNoData(id) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// ---- IQXPSMuxer: stream settings ----------------------------------------------------------------
// A get answers -1 for a StreamID that matches no stream (or a stream without that part).
#define PY_STREAM_PROPERTY(NAME, HAS, VALUE, STORE)                         \
  template <class D, class I>                                              \
  HRESULT CQXPSMuxerImpl<D, I>::get_##NAME(USHORT id, LONG* value) {       \
    PY_LOCK;                                                               \
    PY_OUT(value);                                                         \
    const CESStream* s = engine_.Find(id);                                 \
    *value = s && (HAS) ? static_cast<LONG>(VALUE) : -1;                   \
    return S_OK;                                                           \
  }                                                                        \
  template <class D, class I>                                              \
  HRESULT CQXPSMuxerImpl<D, I>::put_##NAME(USHORT id, LONG value) {        \
    PY_LOCK;                                                               \
    if (CESStream* s = engine_.Find(id); s && (HAS)) STORE;                \
    return S_OK;                                                           \
  }

PY_STREAM_PROPERTY(PSTDBufferScale, true, s->PSTDBufferScale, s->PSTDBufferScale = static_cast<uint16_t>(value))
PY_STREAM_PROPERTY(PSTDBufferSize, true, s->PSTDBufferSize, s->PSTDBufferSize = static_cast<uint16_t>(value))
PY_STREAM_PROPERTY(AlignMode, s->Packetizer, s->Packetizer->AlignMode, s->Packetizer->AlignMode = value)
PY_STREAM_PROPERTY(TimestampsMode, s->Parser, s->Parser->TimestampsMode, s->Parser->TimestampsMode = value)

// ---- IQXPSMuxer: writer settings ----------------------------------------------------------------
#define PY_WRITER_GET(NAME, TYPE, MISSING, EXPR)             \
  template <class D, class I>                                \
  HRESULT CQXPSMuxerImpl<D, I>::get_##NAME(TYPE* value) {    \
    PY_LOCK;                                                 \
    PY_OUT(value);                                           \
    const CPSSpecific* w = engine_.Writer();                 \
    *value = w ? static_cast<TYPE>(EXPR) : MISSING;          \
    return S_OK;                                             \
  }
#define PY_WRITER_PUT(NAME, TYPE, STMT)                   \
  template <class D, class I>                             \
  HRESULT CQXPSMuxerImpl<D, I>::put_##NAME(TYPE value) {  \
    PY_LOCK;                                              \
    if (CPSSpecific* w = engine_.Writer()) { STMT; }      \
    return S_OK;                                          \
  }

PY_WRITER_GET(SectorSize, LONG, 0, w->SectorSize)
PY_WRITER_GET(PaddingSize, LONG, 0, w->PaddingSize)
PY_WRITER_GET(VideoDelay, LONG, -1, w->VideoDelay)
PY_WRITER_PUT(VideoDelay, LONG, w->VideoDelay = value)
PY_WRITER_GET(AudioDelay, LONG, -1, w->AudioDelay)
PY_WRITER_PUT(AudioDelay, LONG, w->AudioDelay = value)
PY_WRITER_GET(PrivateDelay, LONG, -1, w->PrivateDelay)
PY_WRITER_PUT(PrivateDelay, LONG, w->PrivateDelay = value)
PY_WRITER_GET(SectorsDelay, LONG, -1, w->SectorsDelay)
PY_WRITER_PUT(SectorsDelay, LONG, w->SectorsDelay = value)
PY_WRITER_GET(InsertSysPacket, VARIANT_BOOL, VARIANT_TRUE, w->InsertSysPacket)
PY_WRITER_PUT(InsertSysPacket, VARIANT_BOOL,
              w->InsertSysPacket = static_cast<uint16_t>(value);
              if (value) engine_.SystemHeaderDue = true)
PY_WRITER_GET(Original, VARIANT_BOOL, VARIANT_TRUE, w->Original)
PY_WRITER_PUT(Original, VARIANT_BOOL, w->Original = static_cast<uint16_t>(value))
PY_WRITER_GET(InsertEndPaket, VARIANT_BOOL, VARIANT_TRUE, w->InsertEndPaket)
PY_WRITER_PUT(InsertEndPaket, VARIANT_BOOL, w->InsertEndPaket = static_cast<uint16_t>(value))
PY_WRITER_GET(MuxRate, LONG, -1, w->MuxRate)

// Sizes and rates the packs cannot be made with are refused (a rate of less than one pack per
// second stops the clock; a pack too small for its headers or too large for the 16-bit PES
// length would be written wrong).
template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::put_SectorSize(LONG value) {
  PY_LOCK;
  CPSSpecific* w = engine_.Writer();
  if (!w) return S_OK;
  if (!engine_.SectorSizeAllowed(value)) return E_INVALIDARG;
  w->SectorSize = value;
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::put_PaddingSize(LONG value) {
  PY_LOCK;
  CPSSpecific* w = engine_.Writer();
  if (!w) return S_OK;
  if (!engine_.PaddingSizeAllowed(value)) return E_INVALIDARG;
  w->PaddingSize = value;
  return S_OK;
}

template <class D, class I>
HRESULT CQXPSMuxerImpl<D, I>::put_MuxRate(LONG value) {
  PY_LOCK;
  CPSSpecific* w = engine_.Writer();
  if (!w) return S_OK;
  if (!engine_.MuxRateAllowed(value)) return E_INVALIDARG;
  w->MuxRate = value;
  return S_OK;
}

template class CQXPSMuxerImpl<CQXPSMuxer, IQXPSMuxer>;
template class CQXPSMuxerImpl<CQXDVDMuxer, IQXDVDMuxer>;

// ---- CQXDVDMuxer --------------------------------------------------------------------------------
CQXDVDMuxer::CQXDVDMuxer() { DoReset(-1); }

CQXDVDMuxer::~CQXDVDMuxer() {
  DoReset(-1);
  ReleaseHeld();
  cells_.clear();
}

void CQXDVDMuxer::DoReset(LONG preset) {
  const int64_t sector = engine_.PackCounter;
  const int64_t frames = static_cast<int64_t>(engine_.FramesSent);
  const int64_t cellStart = engine_.CellStartFrames;
  engine_.Reset(4);
  current_ = nullptr;
  pending_.reset();
  cells_.clear();
  finishing_ = videoHeld_ = false;
  ReleaseHeld();
  highlight_ = nullptr;
  highlightChanged_ = true;
  savedPci_.fill(0);
  if (preset == 1) {
    engine_.PackCounter = sector;
    engine_.FramesSent = static_cast<double>(frames);
    engine_.CellStartFrames = cellStart;
  }
}

void CQXDVDMuxer::MakeCurrent(std::unique_ptr<CDVDCell> cell) {
  // A cell of another VOB begins that VOB: its video start is taken anew from its first picture.
  if (current_ && cell->VOBNumber != engine_.VOBID) engine_.VOBFirstPTS = kNoTime;
  current_ = cell.get();
  engine_.VOBID = cell->VOBNumber;
  engine_.CELLID = cell->CellNumber;
  cells_.push_back(std::move(cell));
}

HRESULT CQXDVDMuxer::CellAdd(LONG vobId, LONG cellId) {
  PY_LOCK;
  auto cell = std::make_unique<CDVDCell>();
  cell->VOBNumber = static_cast<uint16_t>(vobId);
  cell->CellNumber = static_cast<uint8_t>(cellId);
  pending_ = std::move(cell);
  if (!current_) MakeCurrent(std::move(pending_));
  return S_OK;
}

HRESULT CQXDVDMuxer::FinalizeCell(VARIANT_BOOL, VARIANT_BOOL*) {
  // Cells end through CellAdd and ReceiveData; this member changes nothing and writes nothing.
  PY_LOCK;
  return S_OK;
}

HRESULT CQXDVDMuxer::DoSend(USHORT id, IUnknown* data) {
  if (data) {
    qxcom::ComPtr<IQXDVDHighlightPacket> h;
    if (SUCCEEDED(data->QueryInterface(IID_IQXDVDHighlightPacket, h.put_void())) && h) {
      highlight_ = std::move(h);
      highlightChanged_ = true;
      return S_OK;
    }
  }
  if (finishing_) {
    if (!data) return S_OK;
    CESStream* s = engine_.Find(id);
    if (!s) return S_OK;
    if (s->Kind != kMuxVideo) return engine_.SendData(id, data);
    // A picture without a frame type (a plain sample) counts as no key frame.
    LONG type = 0;
    qxcom::ComPtr<IQXCompressedVideoFrame> frame;
    if (SUCCEEDED(data->QueryInterface(IID_IQXCompressedVideoFrame, frame.put_void())) && frame)
      frame->get_FrameType(&type);
    if (type == 1 || !held_.empty()) {
      // The first key frame after a cell end was asked for opens the next cell: it and all
      // later video wait until the cell has ended, each picture for its own stream.
      qxcom::ComPtr<IUnknown> keep;
      data->QueryInterface(IID_IUnknown, keep.put_void());
      held_.push_back({id, std::move(keep)});
      videoHeld_ = true;
      return S_OK;
    }
    return engine_.SendData(id, data);
  }
  SendHeld();
  return engine_.SendData(id, data);
}

void CQXDVDMuxer::SendHeld() {
  // The list is emptied before the pictures go and are released: a picture may call back
  // (its last Release sending more data) and must find no half-sent list.
  auto held = std::move(held_);
  held_.clear();
  for (auto& [id, picture] : held) engine_.SendData(id, picture.get());
}

bool CQXDVDMuxer::WaitForAudio() const {
  // A disabled stream gets no packets; and once the held pictures span as long as the engine
  // waits for a stream that lags (5 seconds), an audio stream without packets has ended or
  // paused: the cell ends without it rather than hold all later video.
  double period = 0;
  bool lacking = false;
  for (const auto& s : engine_.Streams) {
    if (s->Kind == kMuxVideo && s->Parser && period == 0) period = s->Parser->FrameDuration;
    if (s->Kind == kMuxAudio && s->Enabled && s->PSTD && s->PSTD->WaitQueue.empty()) lacking = true;
  }
  if (!lacking) return false;
  constexpr double kLongestWait = 450000;
  return static_cast<double>(held_.size()) * (period > 0 ? period : 3600) <= kLongestWait;
}

HRESULT CQXDVDMuxer::DoReceive(LONG mode, IUnknown** data) {
  if (!current_) return S_OK;
  // A cell end once asked for, by CellAdd or by Mode bit 1, stays asked for until it is made.
  if (pending_ || finishing_) mode |= kModeCellEnd;
  if ((mode & kModeFlush) && videoHeld_) {
    // The data end while pictures wait for the next cell: no more audio is coming. The cell
    // ends now, and the held pictures go into the next one rather than being lost.
    engine_.MuxPacks(kModeCellEnd);
    CompleteVOBUs(kModeCellEnd);
    EndCell(false);
    SendHeld();
    mode &= ~kModeCellEnd;
  }
  if (mode & kModeCellEnd) {
    finishing_ = true;
    if (videoHeld_) {
      engine_.MuxPacks(kModeCellEnd);
      if (WaitForAudio()) mode &= ~kModeCellEnd;
    } else {
      mode &= ~kModeCellEnd;
    }
    if (!(mode & kModeCellEnd)) engine_.MuxPacks(mode);
  } else {
    engine_.MuxPacks(mode);
  }
  CompleteVOBUs(mode);
  const HRESULT hr = engine_.ReceiveOutput(data);
  if (mode & (kModeFlush | kModeCellEnd)) EndCell((mode & kModeFlush) != 0);
  return hr;
}

void CQXDVDMuxer::EndCell(bool endOfData) {
  if (endOfData) {
    ReleaseHeld();
    engine_.FramesSent = 0;
  }
  highlightChanged_ = true;
  videoHeld_ = finishing_ = false;
  engine_.CellStartFrames = static_cast<int64_t>(engine_.FramesSent);
  engine_.CurrentNavPack = PacketRef();
  if (pending_) MakeCurrent(std::move(pending_));
}

#define PY_ENGINE_PROPERTY(NAME, VALUE, STORE)      \
  HRESULT CQXDVDMuxer::get_##NAME(LONG* value) {     \
    PY_LOCK;                                         \
    PY_OUT(value);                                   \
    *value = static_cast<LONG>(VALUE);               \
    return S_OK;                                     \
  }                                                  \
  HRESULT CQXDVDMuxer::put_##NAME(LONG value) {      \
    PY_LOCK;                                         \
    STORE;                                           \
    return S_OK;                                     \
  }

// A put of VOBID or CELLID also renames the current cell; CurrentSector reads the low 32 bits
// of the sector counter and puts it sign-extended.
PY_ENGINE_PROPERTY(VOBID, engine_.VOBID, engine_.VOBID = static_cast<uint16_t>(value);
                   if (current_) current_->VOBNumber = engine_.VOBID)
PY_ENGINE_PROPERTY(CELLID, engine_.CELLID, engine_.CELLID = static_cast<uint8_t>(value);
                   if (current_) current_->CellNumber = engine_.CELLID)
PY_ENGINE_PROPERTY(CurrentSector, static_cast<uint32_t>(engine_.PackCounter), engine_.PackCounter = value)
PY_ENGINE_PROPERTY(AnalogProtectionSystem, engine_.AnalogProtectionSystem,
                   engine_.AnalogProtectionSystem = static_cast<uint16_t>(value))
PY_ENGINE_PROPERTY(UserOperationMask, engine_.UserOperationMask,
                   engine_.UserOperationMask = static_cast<uint32_t>(value))

HRESULT CQXDVDMuxer::get_CELLsCount(LONG* value) {
  PY_LOCK;
  PY_OUT(value);
  *value = static_cast<LONG>(cells_.size());
  return S_OK;
}

HRESULT CQXDVDMuxer::get_VOBUsCount(LONG cell, LONG* value) {
  PY_LOCK;
  PY_OUT(value);
  *value = cell >= 0 && cell < static_cast<LONG>(cells_.size())
               ? static_cast<LONG>(cells_[static_cast<size_t>(cell)]->Vobus.size())
               : -1;
  return S_OK;
}

const CDVDVobuInfo* CQXDVDMuxer::Vobu(LONG cell, LONG vobu) const {
  if (cell < 0 || cell >= static_cast<LONG>(cells_.size())) return nullptr;
  const auto& v = cells_[static_cast<size_t>(cell)]->Vobus;
  if (vobu < 0 || vobu >= static_cast<LONG>(v.size())) return nullptr;
  return &v[static_cast<size_t>(vobu)];
}

// A record's value; -1 when either index is out of range.
#define PY_VOBU_GET(NAME, TYPE, FIELD)                                        \
  HRESULT CQXDVDMuxer::get_##NAME(LONG cell, LONG vobu, TYPE* value) {       \
    PY_LOCK;                                                                 \
    PY_OUT(value);                                                           \
    const CDVDVobuInfo* v = Vobu(cell, vobu);                                \
    *value = v ? static_cast<TYPE>(v->FIELD) : -1;                           \
    return S_OK;                                                             \
  }

PY_VOBU_GET(VOBUStartPTM, LONGLONG, StartPTM)
PY_VOBU_GET(VOBUStartSector, LONG, StartSector)
PY_VOBU_GET(VOBUSectorsCount, LONG, SectorsCount)
PY_VOBU_GET(VOBUFramesCount, LONG, FramesCount)

}  // namespace packetyard
