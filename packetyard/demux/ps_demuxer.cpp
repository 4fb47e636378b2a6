// The program-stream demultiplexer object.
#include "demux/ps_demuxer.h"

#include "demux/audio_assembler.h"
#include "demux/subpicture_assembler.h"
#include "demux/video_assembler.h"
#include "nav/nav_parsers.h"
#include "qx/framekit.h"

namespace packetyard {

namespace {
// Takes program-stream bytes in and gives out frames per elementary stream. Push appends bytes to
// store_, and ParseStored has parser_ cut them into packs and passes each packet to the assembler
// of its stream, creating it in streams_ at first sight. Callers then pull finished units with
// ReceiveData or ReceiveAudio. The public calls lock one recursive mutex, as they share the store,
// the parser and the stream list. Once the end of data is signalled, further input is ignored
// until Clear or Restart.
constexpr uint8_t kProgramEndCode[4] = {0x00, 0x00, 0x01, 0xB9};

CBitStreamAudio* AsAudio(CBitStreamFrameParser* s) {
  // The cast is unchecked at run time; it holds because Create builds a CBitStreamAudio for each
  // of the audio kinds. A new audio kind must keep to that.
  return s && IsAudioKind(s->kind()) ? static_cast<CBitStreamAudio*>(s) : nullptr;
}
CBitStreamVideoPullDown* AsVideo(CBitStreamFrameParser* s) {
  return s && s->kind() == kKindVideo ? static_cast<CBitStreamVideoPullDown*>(s) : nullptr;
}
}  // namespace

HRESULT CQXPSDemuxer::FinalConstruct() {
  store_ = MakeRef<CStreamStorage>();
  if (!store_) return E_OUTOFMEMORY;
  // The parser is built on a plain pointer to the store, so the store has to exist first; the
  // destructor lets go of them in the opposite order.
  parser_ = Ref<CParsePS>(new (std::nothrow) CParsePS(store_.get()));
  if (!parser_) return E_OUTOFMEMORY;
  return S_OK;
}

CQXPSDemuxer::~CQXPSDemuxer() {
  streams_.clear();
  parser_.Reset();
  store_.Reset();
}

CBitStreamFrameParser* CQXPSDemuxer::Find(USHORT id) {
  for (auto& [sid, s] : streams_)
    if (sid == id) return s.get();
  return nullptr;
}

// The list owns the new assembler, and the returned pointer is valid until Restart or destruction.
// An id of a kind not handled here gives null and adds nothing.
CBitStreamFrameParser* CQXPSDemuxer::Create(USHORT id) {
  std::unique_ptr<CBitStreamFrameParser> s;
  const StreamKind kind = KindOfStream(id);
  switch (kind) {
    case kKindVideo: {
      auto v = std::make_unique<CBitStreamVideoPullDown>();
      // Settings made before the stream existed are applied now, so put_SearchState and
      // put_AutoCorrect work ahead of the data.
      v->set_search_state(searchState_);
      v->set_auto_correct(autoCorrect_ != VARIANT_FALSE);
      s = std::move(v);
      break;
    }
    case kKindPci: s = std::make_unique<CBitStreamDVDNav>(kind, NavKind::Pci); break;
    case kKindDsi: s = std::make_unique<CBitStreamDVDNav>(kind, NavKind::Dsi); break;
    case kKindRdi: s = std::make_unique<CBitStreamDVDNav>(kind, NavKind::Rdi); break;
    case kKindSubpicture: s = std::make_unique<CBitStreamSP>(); break;
    case kKindMpegAudio:
    case kKindAc3:
    case kKindDts:
    case kKindLpcm: {
      auto a = std::make_unique<CBitStreamAudio>(kind);
      a->SetEndOfData(endOfData_);
      s = std::move(a);
      break;
    }
    default:
      return nullptr;
  }
  streams_.emplace_back(id, std::move(s));
  return streams_.back().second.get();
}

// Empties the assemblers but keeps them in the list, so ids and indexes stay as they were. With
// endOfData_ reset, Push accepts input again.
void CQXPSDemuxer::ClearAll() {
  for (auto& entry : streams_) entry.second->Clear();
  store_->Empty();
  // A threshold left from the old data could keep ParseStored from trying the new data.
  parser_->ResetNeed();
  parser_->SetFinal(false);
  endOfData_ = false;
  for (auto& entry : streams_)
    if (auto* a = AsAudio(entry.second.get())) a->SetEndOfData(false);
}

HRESULT CQXPSDemuxer::Restart() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Dropping the list first makes this more than Clear: stream indexes start again at 0 and the
  // enabled choices are lost. The search state and auto-correct settings survive.
  streams_.clear();
  ClearAll();
  return S_OK;
}

HRESULT CQXPSDemuxer::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ClearAll();
  return S_OK;
}

HRESULT CQXPSDemuxer::ClearStream(USHORT id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (CBitStreamFrameParser* s = Find(id)) s->Clear();
  return S_OK;
}

void CQXPSDemuxer::ParseStored(LONG* newStreams) {
  PackRecord pack;
  // The size test saves a parse attempt that could not succeed. A successful ParsePack sets the
  // threshold to 0, so the loop runs until the parser asks for more than is stored.
  while (store_->size() >= parser_->NeedUntil() && parser_->ParsePack(&pack) == 0) {
    systemClock_ = static_cast<int64_t>(pack.SystemClock);
    for (PesRecord& pes : pack.Packets) {
      if (!pes.HasBytes()) continue;
      // The stream id fills the high byte and the sub-stream number, if there is one, the low
      // byte: 0xE0 becomes 0xE000, and 0xBD with sub-stream 0x80 becomes 0xBD80.
      USHORT id = static_cast<USHORT>(pes.StreamId << 8);
      if (pes.StreamId == 0xBD || pes.StreamId == 0xBF) {
        uint8_t sub = 0;
        // A private packet without a payload has no sub-stream number: it belongs to no stream.
        if (pes.PayloadOffset >= pes.Size || !pes.Read(pes.PayloadOffset, &sub, 1)) continue;
        id |= sub;
      }
      if (pes.PayloadOffset > pes.Size) continue;  // a header that runs past the packet
      CBitStreamFrameParser* s = Find(id);
      if (!s) {
        if (KindOfStream(id) == kKindNone) continue;
        s = Create(id);
        if (!s) continue;
        // Counts only streams first met in the data. One already created by put_StreamEnabled is
        // found above and not reported as new.
        ++*newStreams;
      }
      // Done before the enabled test, so that a disabled LPCM stream can still learn its format.
      if (s->kind() == kKindLpcm) static_cast<CBitStreamAudio*>(s)->ReadLpcmHeader(pes);
      if (!s->enabled()) continue;
      if (s->AddPacket(pes)) s->BoundBacklog();
    }
    pack = PackRecord();
  }
  // Trimming waits until the assemblers have taken their packets, because those packets are read
  // straight from this store.
  store_->DiscardBefore(parser_->KeepFrom() - 1);
}

HRESULT CQXPSDemuxer::PushBytes(const uint8_t* data, size_t size, bool end, LONG* newStreams) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Push(data, size, end, newStreams);
}

// Both callers hold the mutex already. After the end of data the call succeeds without touching
// the count.
HRESULT CQXPSDemuxer::Push(const uint8_t* data, size_t size, bool end, LONG* newStreams) {
  if (!newStreams) return E_POINTER;
  if (endOfData_) return S_OK;
  if (end) {
    // The end code closes a pack that is still held, since ParsePack otherwise waits to see what
    // follows the last packet.
    store_->AddBuffer(const_cast<uint8_t*>(kProgramEndCode), 4, 1, nullptr);
    endOfData_ = true;
    parser_->SetFinal(true);
    // A parser waiting for a store of 10000 bytes would never be called again with 6000 stored and
    // nothing more to come.
    parser_->ResetNeed();
    for (auto& entry : streams_)
      if (auto* a = AsAudio(entry.second.get())) a->SetEndOfData(true);
  } else if (size > 0) {
    // The store takes a signed 32-bit length, and a larger size would turn negative in the cast.
    if (size > 0x7FFFFFFF) return E_INVALIDARG;
    if (store_->AddBuffer(const_cast<uint8_t*>(data), static_cast<int32_t>(size), 1, nullptr) != kStoreOk)
      return E_OUTOFMEMORY;
  }
  *newStreams = 0;
  ParseStored(newStreams);
  return S_OK;
}

HRESULT CQXPSDemuxer::SendData(IUnknown* pData, LONG* pNewStreamsCount) {
  if (!pNewStreamsCount) return E_POINTER;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (endOfData_) return S_OK;
    // A null sample is the caller's signal for the end of data.
    if (!pData) return Push(nullptr, 0, true, pNewStreamsCount);
  }
  // The sample is asked for its bytes outside the lock: its calls may come back here. It is
  // held (and released, after the lock) for as long as its bytes are read.
  qxcom::ComPtr<IQXMediaData> sample;
  if (FAILED(pData->QueryInterface(IID_IQXMediaData, sample.put_void())) || !sample) return E_INVALIDARG;
  BYTE* buffer = nullptr;
  LONG size = 0;
  if (FAILED(sample->get_Buffer(&buffer)) || FAILED(sample->get_DataSize(&size))) return E_INVALIDARG;
  // An empty sample may have a null buffer; it adds no bytes and is not taken for the end of data.
  if (size < 0 || (size > 0 && !buffer)) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (endOfData_) return S_OK;  // ended by a call of the sample's
  return Push(buffer, static_cast<size_t>(size), false, pNewStreamsCount);
}

// S_OK with a null object means that nothing is ready, that the stream is disabled or that the id
// is unknown.
HRESULT CQXPSDemuxer::ReceiveData(USHORT id, IUnknown** pData) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!pData) return E_POINTER;
  *pData = nullptr;
  CBitStreamFrameParser* s = Find(id);
  if (!s || !s->enabled()) return S_OK;
  int r = s->PrepareFrame();
  // Flushing is left until the data has ended, because before that an incomplete unit may still be
  // completed by later packets.
  if (r != 0 && endOfData_) r = s->Flush();
  if (r != 0) return S_OK;
  // A unit whose output object cannot be made and filled is reported, with no object.
  return s->TakeFrame(pData);
}

HRESULT CQXPSDemuxer::ReceiveAudio(USHORT id, double duration, IUnknown** pData) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!pData) return E_POINTER;
  *pData = nullptr;
  CBitStreamAudio* a = AsAudio(Find(id));
  if (!a) return S_OK;  // not an audio stream: nothing, and its state stays as it is
  return a->ReceiveRun(pData, duration, endOfData_);
}

HRESULT CQXPSDemuxer::get_StreamsCount(LONG* count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(streams_.size());
  return S_OK;
}

HRESULT CQXPSDemuxer::StreamIDGetAt(LONG index, USHORT* id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!id) return E_POINTER;
  *id = index >= 0 && index < static_cast<LONG>(streams_.size()) ? streams_[static_cast<size_t>(index)].first : 0;
  return S_OK;
}

HRESULT CQXPSDemuxer::StreamPresent(USHORT id, VARIANT_BOOL* present) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!present) return E_POINTER;
  *present = Find(id) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQXPSDemuxer::StreamMediaTypeByID(USHORT id, LONG* type) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!type) return E_POINTER;
  *type = 0;
  // An unknown id leaves type 0. Whatever is not video, audio or subpicture counts as navigation,
  // which covers the three nav kinds Create knows.
  if (CBitStreamFrameParser* s = Find(id)) {
    const int32_t k = s->kind();
    *type = k == kKindVideo ? QX_STREAM_VIDEO
            : IsAudioKind(k) ? QX_STREAM_AUDIO
            : k == kKindSubpicture ? QX_STREAM_SUBPICTURE
                                   : QX_STREAM_NAVIGATION;
  }
  return S_OK;
}

HRESULT CQXPSDemuxer::StreamSettingByID(USHORT id, IUnknown** setting) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!setting) return E_POINTER;
  *setting = nullptr;
  CBitStreamFrameParser* s = Find(id);
  if (auto* v = AsVideo(s)) {
    // The format is looked for on demand in what the assembler holds. Until a sequence is found,
    // the caller gets S_OK with a null setting and can ask again.
    if (!v->sequence()) v->DetectFormat();
    return v->sequence() ? FillVideoSetting(*v->sequence(), setting) : S_OK;
  }
  if (auto* a = AsAudio(s)) {
    // A sample rate of 0 marks a format not learned yet. Unlike for video, a failed detection is
    // returned to the caller.
    if (a->format().sampleRate == 0) {
      const HRESULT hr = a->DetectFormat();
      if (FAILED(hr)) return hr;
    }
    return a->FillSetting(setting);
  }
  return S_OK;
}

HRESULT CQXPSDemuxer::get_StreamEnabled(USHORT id, VARIANT_BOOL* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!value) return E_POINTER;
  // For an unknown id the caller's variable keeps its value, so it should be set beforehand.
  if (CBitStreamFrameParser* s = Find(id)) *value = s->enabled() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQXPSDemuxer::put_StreamEnabled(USHORT id, VARIANT_BOOL value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CBitStreamFrameParser* s = Find(id);
  // Creating the stream ahead of its data lets a caller disable it before its first packet is
  // delivered.
  if (!s) s = Create(id);
  if (!s) return S_OK;
  s->set_enabled(value != VARIANT_FALSE);
  // Drops what was gathered so far, so that enabling the stream later does not bring out old data.
  if (!s->enabled()) s->Clear();
  return S_OK;
}

HRESULT CQXPSDemuxer::get_SearchState(LONG* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!value) return E_POINTER;
  // The assembler's current state is copied back first, so a video stream created after a Restart
  // starts from the last state read here.
  if (auto* v = AsVideo(Find(QX_PS_STREAM_VIDEO))) searchState_ = v->search_state();
  *value = searchState_;
  return S_OK;
}

HRESULT CQXPSDemuxer::put_SearchState(LONG value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  searchState_ = value;
  if (auto* v = AsVideo(Find(QX_PS_STREAM_VIDEO))) v->set_search_state(value);
  return S_OK;
}

HRESULT CQXPSDemuxer::get_AutoCorrect(VARIANT_BOOL* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!value) return E_POINTER;
  *value = autoCorrect_;
  return S_OK;
}

HRESULT CQXPSDemuxer::put_AutoCorrect(VARIANT_BOOL value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The value is kept even without a video stream, for Create to apply later.
  autoCorrect_ = value;
  if (auto* v = AsVideo(Find(QX_PS_STREAM_VIDEO))) v->set_auto_correct(value != VARIANT_FALSE);
  return S_OK;
}

HRESULT CQXPSDemuxer::get_SystemTime(double* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!value) return E_POINTER;
  *value = static_cast<double>(systemClock_) / 27000.0;
  return S_OK;
}

}  // namespace packetyard
