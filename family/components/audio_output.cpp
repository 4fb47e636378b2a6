// The audio output on Qt Multimedia: a pull stream over the block queue, a clock of its own
// where there is no device, and the event timer.
#include "components/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include "controls/window_control.h"
#include "qxcom/oleauto.h"

namespace family {
namespace {

// The queue as the device pulls it.
class QueueStream : public QIODevice {
 public:
  explicit QueueStream(CAudioDXPlayer3* owner) : owner_(owner) {}
  bool isSequential() const override { return true; }
  // Reports at least 1 MiB even with an empty queue, because readData can fill a request of any
  // size by padding.
  qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

 protected:
  // Returns the full size even when the queue gives less, filling the rest with zero bytes, so the
  // sink goes on pulling through a gap. The padding isn't counted in pulled_.
  qint64 readData(char* data, qint64 maxSize) override {
    if (maxSize <= 0) return 0;
    const size_t max = size_t(maxSize);
    const size_t got = owner_->Pull(data, max);
    std::memset(data + got, 0, max - got);
    return maxSize;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  CAudioDXPlayer3* owner_;
};

VARIANT Unknown(IUnknown* u) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = u;
  u->AddRef();
  return v;
}

// Brings both sample sizes to the 16-bit scale. Unsigned 8-bit is centred on 128, so 0 becomes
// -32768 and 255 becomes 32512; 16-bit is read as little-endian bytes.
int Sample(const uint8_t* p, LONG bits) {
  return bits == 8 ? (int(p[0]) - 128) << 8 : int(int16_t(uint16_t(p[0] | p[1] << 8)));
}

}  // namespace

CAudioDXPlayer3::CAudioDXPlayer3() = default;

// The device goes first, since its stream calls back into this object through a raw pointer.
// timer_ is a child of relay_ and is deleted with it.
CAudioDXPlayer3::~CAudioDXPlayer3() {
  CloseDevice();
  if (timer_) timer_->stop();
  // The relay (and its timer) may be inside its own timeout when the last reference goes.
  if (relay_) relay_->deleteLater();
}

HRESULT CAudioDXPlayer3::FinalConstruct() {
  if (!OnGuiThread()) return E_UNEXPECTED;
  relay_ = new QObject;
  timer_ = new QTimer(relay_);
  timer_->setInterval(interval_);
  QObject::connect(timer_, &QTimer::timeout, relay_, [this] {
    // An event handler may release the last outside reference while Tick runs; this extra one
    // keeps the object alive until Tick has returned.
    AddRef();
    Tick();
    Release();
  });
  return S_OK;
}

HRESULT CAudioDXPlayer3::put_VariantTypeRangeMode(LONG mode) {
  rangeMode_ = mode;
  return S_OK;
}

HRESULT CAudioDXPlayer3::put_TimerInterval(LONG ms) {
  if (ms < 10 || ms > 1000) return E_INVALIDARG;
  interval_ = ms;
  timer_->setInterval(ms);
  return S_OK;
}

// The sink reads from the stream, so it is stopped and destroyed before the stream.
void CAudioDXPlayer3::CloseDevice() {
  if (sink_) sink_->stop();
  sink_.reset();
  stream_.reset();
}

// Stops the current output before checking anything, so a refused format also leaves the output
// stopped. With no device, sink_ stays null and the elapsed timer serves as the clock; a device
// that can't take the format is an error, not a reason to use that clock.
HRESULT CAudioDXPlayer3::Start(LONG SampleRate, LONG Channels, LONG SampleSize, LONG) {
  Stop();
  if (SampleRate < 8000 || SampleRate > 192000 || Channels < 1 || Channels > 8 || (SampleSize != 8 && SampleSize != 16))
    return QX_AUDIOOUT_E_FORMAT;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (!device.isNull()) {
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(Channels);
    format.setSampleFormat(SampleSize == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return QX_AUDIOOUT_E_FORMAT;
    stream_ = std::make_unique<QueueStream>(this);
    stream_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
  }
  rate_ = SampleRate;
  channels_ = Channels;
  bits_ = SampleSize;
  frameBytes_ = int64_t(Channels) * (SampleSize / 8);
  started_ = true;
  // Lets a Fire still on the stack notice that a handler restarted the output, which started_
  // alone wouldn't show.
  ++generation_;
  ApplyVolume();
  if (sink_) sink_->start(stream_.get());
  running_.start();
  timer_->start();
  return S_OK;
}

HRESULT CAudioDXPlayer3::Stop() {
  const bool was = started_;
  CloseDevice();
  started_ = paused_ = requested_ = false;
  queue_.clear();
  sent_ = pulled_ = 0;
  clockBeforeMs_ = 0;
  running_.invalidate();
  if (timer_) timer_->stop();
  if (was) ++generation_;
  return S_OK;
}

HRESULT CAudioDXPlayer3::SendAudioArray(SAFEARRAY* data) {
  if (!started_) return QX_AUDIOOUT_E_NOTSTARTED;
  VARTYPE vt = VT_EMPTY;
  LONG lower = 0, upper = -1;
  if (!data || FAILED(SafeArrayGetVartype(data, &vt)) || vt != VT_UI1 || SafeArrayGetDim(data) != 1 ||
      FAILED(SafeArrayGetLBound(data, 1, &lower)) || FAILED(SafeArrayGetUBound(data, 1, &upper)))
    return E_INVALIDARG;
  const int64_t count = int64_t(upper) - lower + 1;
  // Cut to whole sample frames: 1003 bytes of 16-bit stereo queue as 1000, and the rest isn't
  // carried over. Less than one frame is refused.
  const int64_t bytes = count > 0 ? count / frameBytes_ * frameBytes_ : 0;
  if (bytes <= 0) return E_INVALIDARG;
  void* from = nullptr;
  if (FAILED(SafeArrayAccessData(data, &from))) return E_INVALIDARG;
  Block block;
  block.data.assign(static_cast<const uint8_t*>(from), static_cast<const uint8_t*>(from) + bytes);
  SafeArrayUnaccessData(data);
  sent_ += bytes;
  block.end = sent_;
  queue_.push_back(std::move(block));
  requested_ = false;
  return S_OK;
}

// Positions are byte counts since Start. Blocks already pulled stay queued until Tick finds them
// played, so they are skipped here. With blocks ending at 4000 and 8000 and pulled_ at 3000, a
// request for 2000 takes 1000 from each.
size_t CAudioDXPlayer3::Pull(char* to, size_t max) {
  size_t done = 0;
  for (const Block& b : queue_) {
    if (done == max) break;
    const int64_t begin = b.end - int64_t(b.data.size());
    if (pulled_ >= b.end) continue;
    const size_t at = size_t(pulled_ - begin);
    const size_t n = std::min(max - done, b.data.size() - at);
    std::memcpy(to + done, b.data.data() + at, n);
    done += n;
    pulled_ += int64_t(n);
  }
  return done;
}

double CAudioDXPlayer3::ClockMs() const {
  if (!started_) return 0;
  if (sink_) return double(sink_->processedUSecs()) / 1000.0;
  return clockBeforeMs_ + (!paused_ && running_.isValid() ? double(running_.nsecsElapsed()) / 1e6 : 0.0);
}

// Rounds to whole frames before scaling to bytes: 250 ms at 8000 Hz in 16-bit mono is 2000 frames,
// 4000 bytes. The clock runs on through gaps, so the result is capped at what the device took, or
// without a device at what was queued.
int64_t CAudioDXPlayer3::PlayedBytes() const {
  const int64_t byClock = int64_t(ClockMs() * rate_ / 1000.0) * frameBytes_;
  return std::min(byClock, sink_ ? pulled_ : sent_);
}

// Handlers run inside this call and may call Stop or Start. On false the caller must return at
// once, because the queue and format it was working with may be gone.
bool CAudioDXPlayer3::Fire(DISPID id, std::vector<VARIANT> more) {
  const uint64_t generation = generation_;
  std::vector<VARIANT> args;
  args.push_back(Unknown(ControllingUnknown()));
  for (VARIANT& v : more) args.push_back(v);
  events_.Fire(id, std::move(args));  // the source clears the arguments
  return started_ && generation == generation_;
}

void CAudioDXPlayer3::Tick() {
  if (!started_ || paused_) return;
  const int64_t played = PlayedBytes();
  while (!queue_.empty() && queue_.front().end <= played) {
    // Popped before the event, so a handler that queues more or asks for the current samples no
    // longer meets the finished block.
    queue_.pop_front();
    if (!Fire(kAudioOutOnEndArrayPlay)) return;
  }
  if (queue_.empty() && played >= sent_) {
    if (!requested_) {
      // Set before firing, because SendAudioArray clears it from within the handler; setting it
      // afterwards would suppress the next request.
      requested_ = true;
      if (!Fire(kAudioOutOnRequestOnLoadArray)) return;
    }
    if (queue_.empty()) {
      // Nothing came after the request: the sound has ended.
      Fire(kAudioOutOnEndPlay);
      return;
    }
  }
  VARIANT samples;
  VariantInit(&samples);
  samples.vt = VT_I8;
  samples.llVal = frameBytes_ > 0 ? PlayedBytes() / frameBytes_ : 0;
  // Peak level per channel of what plays now.
  SAFEARRAY* levels = SafeArrayCreateVector(VT_I2, 0, ULONG(channels_));
  if (levels && !queue_.empty()) {
    const Block& b = queue_.front();
    const int64_t begin = b.end - int64_t(b.data.size());
    const size_t at = size_t(std::max<int64_t>(0, PlayedBytes() - begin));
    // The window is a twentieth of a second, 2205 frames at 44100 Hz, cut at the block's end. The
    // inner minimum keeps the subtraction from underflowing when the position has already passed
    // this block.
    const size_t n = std::min<size_t>(b.data.size() - std::min(at, b.data.size()), size_t(rate_ / 20) * size_t(frameBytes_));
    int16_t* peak = nullptr;
    SafeArrayAccessData(levels, reinterpret_cast<void**>(&peak));
    for (size_t i = 0; i + size_t(frameBytes_) <= n; i += size_t(frameBytes_))
      for (LONG c = 0; c < channels_; ++c) {
        const int s = std::abs(Sample(b.data.data() + at + i + size_t(c) * size_t(bits_ / 8), bits_));
        // The magnitude of -32768 is 32768, which doesn't fit an int16_t, hence the limit.
        peak[c] = int16_t(std::max<int>(peak[c], std::min(s, 32767)));
      }
    SafeArrayUnaccessData(levels);
  }
  VARIANT levelArray;
  VariantInit(&levelArray);
  if (levels) {
    levelArray.vt = VT_ARRAY | VT_I2;
    levelArray.parray = levels;
  }
  Fire(kAudioOutOnTimer, {samples, levelArray});
}

// Returns up to count mono samples from the playing position on, each the average of its frame's
// channels: 1000 and -200 give 400. The array is shorter when less is queued, and empty when
// stopped.
HRESULT CAudioDXPlayer3::GetCurrentArray(LONG count, SAFEARRAY** samples) {
  if (!samples) return E_POINTER;
  *samples = nullptr;
  if (count < 0) return E_INVALIDARG;
  std::vector<int16_t> mono;
  if (started_ && frameBytes_ > 0) {
    mono.reserve(size_t(std::min<LONG>(count, 1 << 20)));
    int64_t at = PlayedBytes();
    for (const Block& b : queue_) {
      const int64_t begin = b.end - int64_t(b.data.size());
      if (at >= b.end) continue;
      for (size_t i = size_t(at - begin); i + size_t(frameBytes_) <= b.data.size() && LONG(mono.size()) < count;
           i += size_t(frameBytes_)) {
        int sum = 0;
        for (LONG c = 0; c < channels_; ++c) sum += Sample(b.data.data() + i + size_t(c) * size_t(bits_ / 8), bits_);
        mono.push_back(int16_t(sum / channels_));
      }
      at = b.end;
      if (LONG(mono.size()) >= count) break;
    }
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, ULONG(mono.size()));
  if (!array) return E_OUTOFMEMORY;
  if (!mono.empty()) {
    void* to = nullptr;
    SafeArrayAccessData(array, &to);
    std::memcpy(to, mono.data(), mono.size() * sizeof(int16_t));
    SafeArrayUnaccessData(array);
  }
  *samples = array;
  return S_OK;
}

HRESULT CAudioDXPlayer3::get_CurrentTime(VARIANT* ms) {
  if (!ms) return E_POINTER;
  VariantInit(ms);
  const int64_t played = rate_ > 0 && frameBytes_ > 0 ? PlayedBytes() / frameBytes_ * 1000 / rate_ : 0;
  if (rangeMode_ == 1) {
    ms->vt = VT_I8;
    ms->llVal = played;
  } else {
    ms->vt = VT_I4;
    ms->lVal = LONG(std::min<int64_t>(played, 0x7FFFFFFF));
  }
  return S_OK;
}

void CAudioDXPlayer3::ApplyVolume() {
  if (!sink_) return;
  // Version 2 measures volume up to 65535, any other up to 100. So 50 is half volume by default,
  // while the initial 65535 clamps to full on either scale.
  const double top = volumeVersion_ == 2 ? 65535.0 : 100.0;
  sink_->setVolume(muted_ ? 0.0 : std::clamp(double(volume_) / top, 0.0, 1.0));
}

HRESULT CAudioDXPlayer3::put_Volume(LONG volume) {
  // No upper limit here, because the scale can still change through VolumeVersion; ApplyVolume
  // clamps on use.
  volume_ = std::max<LONG>(0, volume);
  ApplyVolume();
  return S_OK;
}

HRESULT CAudioDXPlayer3::SetAddParam(BSTR name, VARIANT value) {
  const std::u16string key(qxcom::View(name));
  if (key == u"Pause") {
    if (started_ && !paused_) {
      // Read before paused_ is set, since ClockMs leaves out the running part once paused.
      // Continue restarts running_ from zero on top of this sum.
      clockBeforeMs_ = ClockMs();
      paused_ = true;
      if (sink_) sink_->suspend();
    }
  } else if (key == u"Continue") {
    if (started_ && paused_) {
      paused_ = false;
      running_.start();
      if (sink_) sink_->resume();
    }
  } else if (key == u"Mute") {
    if (value.vt != VT_BOOL) return E_INVALIDARG;
    muted_ = value.boolVal != VARIANT_FALSE;
    ApplyVolume();
  } else if (key == u"VolumeVersion") {
    int64_t v = 0;
    if (value.vt == VT_I4) v = value.lVal;
    else if (value.vt == VT_I2) v = value.iVal;
    else return E_INVALIDARG;
    volumeVersion_ = LONG(v);
    ApplyVolume();
  } else if (key != u"CalibratePosition" && key != u"RoomWidthHeight") {
    return E_INVALIDARG;
  }
  params_[key] = qxcom::Variant(value);
  return S_OK;
}

HRESULT CAudioDXPlayer3::GetAddParam(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  auto it = params_.find(std::u16string(qxcom::View(name)));
  // A name that was never set isn't an error: the caller gets S_OK and an empty VARIANT.
  return it == params_.end() ? S_OK : VariantCopy(value, &it->second);
}

HRESULT CAudioDXPlayer3::get_SoundOutput(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = sink_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace family
