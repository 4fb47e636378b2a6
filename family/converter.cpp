#include "converter.h"

#include "qx/formatdesk.h"

namespace family {

namespace {

using qxcom::ComPtr;

VARIANT Long(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

HRESULT CopyText(const std::string& text, BSTR* value) {
  if (!value) return E_POINTER;
  *value = qxcom::AllocBstrUtf8(text);
  return *value || text.empty() ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

CQXSimpleConverter::CQXSimpleConverter() : gate_(std::make_shared<Gate>()) { gate_->owner = this; }

CQXSimpleConverter::~CQXSimpleConverter() {
  {
    std::lock_guard<std::mutex> guard(gate_->mutex);
    gate_->owner = nullptr;
  }
  stop_.request_stop();
  JoinWorker();
}

void CQXSimpleConverter::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CQXSimpleConverter::Post(uint64_t run, DISPID id, LONG value) {
  std::shared_ptr<Gate> gate = gate_;
  events_.Home()->Post([gate, run, id, value] {
    CQXSimpleConverter* owner = nullptr;
    {
      std::lock_guard<std::mutex> guard(gate->mutex);
      owner = gate->owner;
    }
    // Runs on the home thread, as Stop and Start do: a run that was stopped or replaced
    // since the event was queued reports nothing more.
    if (!owner || owner->run_.load() != run || owner->stoppedRun_.load() == run) return;
    owner->AddRef();
    owner->events_.Fire(id, {Long(value)});
    owner->Release();
  });
}

// ---- properties -----------------------------------------------------------------------------
HRESULT CQXSimpleConverter::get_SourceFile(BSTR* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return CopyText(source_, value);
}
HRESULT CQXSimpleConverter::put_SourceFile(BSTR value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  source_ = qxcom::ToUtf8(value);
  return S_OK;
}
HRESULT CQXSimpleConverter::get_DestinationFile(BSTR* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return CopyText(destination_, value);
}
HRESULT CQXSimpleConverter::put_DestinationFile(BSTR value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  destination_ = qxcom::ToUtf8(value);
  return S_OK;
}
HRESULT CQXSimpleConverter::get_DestinationFileType(LONG* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *value = destinationType_;
  return S_OK;
}
HRESULT CQXSimpleConverter::put_DestinationFileType(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  destinationType_ = value;
  return S_OK;
}
HRESULT CQXSimpleConverter::get_TemporaryFolder(BSTR* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return CopyText(temporaryFolder_, value);
}
HRESULT CQXSimpleConverter::put_TemporaryFolder(BSTR value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  temporaryFolder_ = qxcom::ToUtf8(value);
  return S_OK;
}
HRESULT CQXSimpleConverter::get_VideoFormat(IUnknown** value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return videoFormat_.CopyTo(value);
}
HRESULT CQXSimpleConverter::put_VideoFormat(IUnknown* value) {
  // The new format is taken and the old one released outside the lock (their calls may come
  // back here); the old one is unlinked before it is released.
  ComPtr<IUnknown> swapped(value);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::swap(videoFormat_, swapped);
  }
  return S_OK;
}
HRESULT CQXSimpleConverter::get_AudioFormat(IUnknown** value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return audioFormat_.CopyTo(value);
}
HRESULT CQXSimpleConverter::put_AudioFormat(IUnknown* value) {
  // The new format is taken and the old one released outside the lock (their calls may come
  // back here); the old one is unlinked before it is released.
  ComPtr<IUnknown> swapped(value);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::swap(audioFormat_, swapped);
  }
  return S_OK;
}
HRESULT CQXSimpleConverter::get_SourceFileAudioStream(LONG* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *value = audioStream_;
  return S_OK;
}
HRESULT CQXSimpleConverter::put_SourceFileAudioStream(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  audioStream_ = value;
  return S_OK;
}
HRESULT CQXSimpleConverter::get_SourceFileBeginTime(double* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *value = beginMs_;
  return S_OK;
}
HRESULT CQXSimpleConverter::put_SourceFileBeginTime(double value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  beginMs_ = value;
  return S_OK;
}
HRESULT CQXSimpleConverter::get_SourceFileEndTime(double* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *value = endMs_;
  return S_OK;
}
HRESULT CQXSimpleConverter::put_SourceFileEndTime(double value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  endMs_ = value;
  return S_OK;
}
HRESULT CQXSimpleConverter::get_OneThread(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *value = oneThread_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CQXSimpleConverter::put_OneThread(VARIANT_BOOL value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  oneThread_ = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT CQXSimpleConverter::SetAddParam(BSTR ParamName, VARIANT ParamValue) {
  qxcom::Variant value;
  if (FAILED(VariantCopyInd(&value, &ParamValue))) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  params_[std::u16string(qxcom::View(ParamName))] = value;
  return S_OK;
}

HRESULT CQXSimpleConverter::GetAddParam(BSTR ParamName, VARIANT* ParamValue) {
  if (!ParamValue) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = params_.find(std::u16string(qxcom::View(ParamName)));
  if (it == params_.end()) {
    VariantClear(ParamValue);
    return S_OK;
  }
  return VariantCopy(ParamValue, &it->second);
}

void CQXSimpleConverter::SetOutcome(const char16_t* name, const qxcom::Variant& value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  params_[name] = value;
}

HRESULT CQXSimpleConverter::get_Status(LONG* value) {
  if (!value) return E_POINTER;
  *value = status_.load();
  return S_OK;
}

HRESULT CQXSimpleConverter::get_FileSaveBegined(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = fileSaveBegun_.load() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// ---- running --------------------------------------------------------------------------------
bool CQXSimpleConverter::Snapshot(ConversionSettings* s) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (destinationType_ != QX_FILE_FLASH_VIDEO) return false;
  s->source = source_;
  s->destination = destination_;
  s->temporaryFolder = temporaryFolder_;
  s->beginMs = beginMs_;
  s->endMs = endMs_;
  s->audioStream = audioStream_;
  s->oneThread = oneThread_;

  // The run works on plain values read here, never on the caller's objects. Each object is
  // held for its calls: a call may put another format, which releases the one held before.
  const ComPtr<IUnknown> heldVideo = videoFormat_, heldAudio = audioFormat_;
  ComPtr<IQXVideoFormat> video;
  if (heldVideo) heldVideo->QueryInterface(IID_IQXVideoFormat, video.put_void());
  if (video) {
    LONG mediaType = 0, ict = 0;
    ULONG fcc = 0;
    video->get_MediaType(&mediaType);
    video->get_fccHandler(&fcc);
    video->get_InternalCodecType(&ict);
    video->get_Width(&s->width);
    video->get_Height(&s->height);
    video->get_FrameRate(&s->frameRate);
    video->get_Bitrate(&s->videoBitrate);
    video->get_AspectRatioX(&s->aspectX);
    video->get_AspectRatioY(&s->aspectY);
    s->haveVideoFormat = true;
    s->videoEncoder = VideoEncoderFor(mediaType, fcc, ict);
    // The codec classes' own key-frame and pass settings, where the object has them.
    if (auto h264 = video.As<IQXH264VideoFormat>()) {
      h264->get_MaxKeyInterval(&s->keyInterval);
      h264->get_MinKeyInterval(&s->minKeyInterval);
      h264->get_NumPass(&s->passes);
    } else if (auto h263 = video.As<IQXH263VideoFormat>()) {
      h263->get_Distance_I_I(&s->keyInterval);
    }
  }
  ComPtr<IQXAudioFormat> audio;
  if (heldAudio) heldAudio->QueryInterface(IID_IQXAudioFormat, audio.put_void());
  if (audio) {
    LONG mediaType = 0;
    audio->get_MediaType(&mediaType);
    s->haveAudioFormat = true;
    LONG tag = 0;
    audio->get_FormatTag(&tag);
    audio->get_SampleRate(&s->sampleRate);
    audio->get_Channels(&s->channels);
    audio->get_Bitrate(&s->audioBitrate);
    s->audioEncoder = AudioEncoderFor(mediaType, tag);
  }

  // Values are copied out of the list before they are read: reading one may call into an
  // object that sets or replaces another.
  auto number = [&](const char16_t* name, LONG fallback, bool* present = nullptr) {
    auto it = params_.find(name);
    if (present) *present = false;
    if (it == params_.end()) return fallback;
    const qxcom::Variant held = it->second;
    qxcom::Variant v;
    if (FAILED(VariantChangeType(&v, &held, 0, VT_I4))) return fallback;
    if (present) *present = true;
    return static_cast<LONG>(v.lVal);
  };
  s->crop = number(u"CropEnable", 0) != 0;
  s->cropLeft = number(u"CropLeft", 0);
  s->cropTop = number(u"CropTop", 0);
  s->cropRight = number(u"CropRight", 0);
  s->cropBottom = number(u"CropBottom", 0);
  qxcom::Variant picture;
  if (auto it = params_.find(u"TestPicture"); it != params_.end()) picture = it->second;
  if ((picture.vt == VT_UNKNOWN || picture.vt == VT_DISPATCH) && picture.punkVal &&
      number(u"TestAlways", 1) != 0) {
    ComPtr<IQXUncompressedVideoFrame> frame;
    picture.punkVal->QueryInterface(IID_IQXUncompressedVideoFrame, frame.put_void());
    ComPtr<IQXMediaData> copy;
    // The run draws from its own copy of the pixels.
    if (frame && SUCCEEDED(frame->CreateDuplicate(QX_DUPLICATE_COPY_BUFFER, copy.put())) && copy)
      s->logo = copy.As<IQXUncompressedVideoFrame>();
    s->logoLeft = number(u"TestLeft", 0);
    s->logoTop = number(u"TestTop", 0);
    s->logoColorKey = number(u"TestColorKey", 0, &s->logoKeyed);
  }
  return true;
}

HRESULT CQXSimpleConverter::Start(VARIANT_BOOL* started) {
  if (!started) return E_POINTER;
  *started = VARIANT_FALSE;
  // A refused start answers S_OK with VARIANT_FALSE, kept on purpose: the program's wrapper
  // raises on a failure code, and the program reads the flag to report the refusal.
  if (status_.load() != QX_CONVERTER_IDLE) return S_OK;
  JoinWorker();
  auto settings = std::make_shared<ConversionSettings>();
  if (!Snapshot(settings.get())) return S_OK;
  // The formats' calls during the snapshot may have started a run of their own: refused too.
  if (status_.load() != QX_CONVERTER_IDLE || worker_.joinable()) return S_OK;
  {
    // The outcome of the run before goes.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    params_.erase(kConverterErrorText);
    params_.erase(kConverterSourceEndedAt);
  }
  const uint64_t run = run_.load() + 1;
  run_ = run;
  stop_ = std::stop_source();
  fileSaveBegun_ = false;
  status_ = QX_CONVERTER_PREPARING;
  try {
    worker_ = std::thread([this, settings, run, stop = stop_.get_token()] {
      ConversionHooks hooks;
      hooks.stop = stop;
      hooks.status = [this](LONG v) { status_ = v; };
      hooks.progress = [this, run](LONG v) { Post(run, kConverterOnProcess, v); };
      hooks.fileSave = [this, run] {
        fileSaveBegun_ = true;
        Post(run, kConverterOnFileSave, 0);
      };
      // What the caller reads at the run's end: why it failed, where a short source ended.
      hooks.reason = [this](const std::string& text) {
        qxcom::Variant value;
        value.vt = VT_BSTR;
        value.bstrVal = qxcom::AllocBstrUtf8(text);
        SetOutcome(kConverterErrorText, value);
      };
      hooks.endedEarly = [this](double ms) { SetOutcome(kConverterSourceEndedAt, qxcom::Variant(ms)); };
      const LONG result = RunConversion(*settings, hooks);
      settings->logo.Reset();
      status_ = QX_CONVERTER_IDLE;
      if (result == kConversionStopped) return;
      if (result != QX_CONVERT_OK) Post(run, kConverterOnError, result);
      Post(run, kConverterOnStop, result);
    });
  } catch (const std::system_error&) {
    status_ = QX_CONVERTER_IDLE;
    return S_OK;
  }
  *started = VARIANT_TRUE;
  return S_OK;
}

HRESULT CQXSimpleConverter::Stop() {
  // Also after a run has just ended by itself: its events still queued are dropped, so that a
  // caller that asked for the stop never sees them.
  stoppedRun_ = run_.load();
  stop_.request_stop();
  return S_OK;
}

}  // namespace family
