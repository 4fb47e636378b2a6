/*
 * Plays a video file in a window, as a state machine driven by timers and by the worker's news.
 * SetVideoFileTemplate opens a reader, shows its first picture and hands the reader to a
 * PlaybackWorker; Play, Pause and Seek then move between the states. A seek raises generation_ and
 * waits in the changing state until PictureQueued finds a picture of that generation or the time
 * limit runs out. While playing, Tick compares queued picture times with a steady clock, shows the
 * latest one due and schedules itself again, while the audio sink pulls sound through SoundStream.
 */
#include "controls/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QPainter>
#include <QTimer>

#include "controls/picture.h"
#include "qx/formatdesk.h"
#include "video_file.h"

namespace family {

using qxcom::ComPtr;

// The sound queue as the audio output pulls it. Where the worker has fallen behind, silence
// keeps the output going.
class SoundStream : public QIODevice {
 public:
  using Source = std::function<size_t(char* to, size_t max)>;
  explicit SoundStream(Source source) : source_(std::move(source)) {}
  bool isSequential() const override { return true; }
  // Claims at least 1 MiB ready at any time, which fits readData: it can fill whatever is asked
  // for, with silence if need be.
  qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (maxSize <= 0) return 0;
    const size_t max = static_cast<size_t>(maxSize);
    const size_t got = source_(data, max);
    // Zero is silence in signed 16-bit PCM. If 4096 bytes are asked for and 1000 are queued, the
    // other 3096 become silence and the full 4096 are reported.
    std::memset(data + got, 0, max - got);
    return maxSize;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  Source source_;
};

// A null picture leaves the window black; an aspect of 0 makes FitPicture use the picture's pixel
// shape.
void PlayerWidget::SetPicture(QImage picture, double aspect) {
  picture_ = std::move(picture);
  aspect_ = aspect;
  update();
}

void PlayerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (picture_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FitPicture(picture_.width(), picture_.height(), aspect_, QRectF(rect())), picture_);
}

CVideoFilePlayerCtrl::CVideoFilePlayerCtrl() = default;

CVideoFilePlayerCtrl::~CVideoFilePlayerCtrl() {
  CloseFile();
  if (tick_) tick_->stop();
  if (limit_) limit_->stop();
}

HRESULT CVideoFilePlayerCtrl::FinalConstruct() {
  if (!OnGuiThread()) return E_UNEXPECTED;
  Attach(new PlayerWidget);
  tick_ = new QTimer(Relay());
  // Single-shot, because each Tick works out its own next delay from the queue.
  tick_->setSingleShot(true);
  // Qt's default coarse timers may be off by about 5 percent, which would show as uneven pictures.
  tick_->setTimerType(Qt::PreciseTimer);
  QObject::connect(tick_, &QTimer::timeout, tick_, [this] { Held([this] { Tick(); }); });
  limit_ = new QTimer(Relay());
  limit_->setSingleShot(true);
  QObject::connect(limit_, &QTimer::timeout, limit_, [this] { Held([this] { ChangeTimedOut(); }); });
  return S_OK;
}

// On false, `format` keeps rate 0 and no sink exists; the file then plays silently by the clock
// alone.
bool CVideoFilePlayerCtrl::OpenSound(SoundFormat* format) {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;
  QAudioFormat wanted = device.preferredFormat();
  // The device's own rate and channel count are kept, but the samples must be 16-bit because that
  // is what the worker produces.
  wanted.setSampleFormat(QAudioFormat::Int16);
  if (wanted.channelCount() <= 0 || wanted.sampleRate() <= 0 || !device.isFormatSupported(wanted)) return false;
  stream_ = std::make_unique<SoundStream>(
      [this](char* to, size_t max) { return worker_ ? worker_->ReadSound(generation_, to, max) : size_t{0}; });
  sink_ = std::make_unique<QAudioSink>(device, wanted);
  format->rate = wanted.sampleRate();
  format->channels = wanted.channelCount();
  return true;
}

// Apart from a null Result, failures are reported as S_OK with VARIANT_FALSE. The previous file is
// closed first, so it is gone even when the new one cannot be opened.
HRESULT CVideoFilePlayerCtrl::SetVideoFileTemplate(IUnknown* pVideoFile, VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = VARIANT_FALSE;
  CloseFile();
  ComPtr<IVideoFile3> source;
  if (!pVideoFile || FAILED(pVideoFile->QueryInterface(IID_IVideoFile3, source.put_void())) || !source) return S_OK;
  // The control's own reader on the source's file, with the source's tracks.
  qxcom::Variant name;
  source->GetAddParam(qxcom::Bstr(u"FileName").get(), &name);
  if (name.vt != VT_BSTR || SysStringLen(name.bstrVal) == 0) return S_OK;
  LONG videoTrack = 0, audioTrack = -1;
  source->get_videoTrackNumber(&videoTrack);
  source->get_audioTrackNumber(&audioTrack);
  ComPtr<CVideoFile3> own = qxcom::MakeObject<CVideoFile3>();
  if (!own || own->OpenFile(name.bstrVal) != S_OK) return S_OK;
  if (videoTrack > 0) own->put_videoTrackNumber(videoTrack);
  if (audioTrack > 0) own->put_audioTrackNumber(audioTrack);

  ComPtr<IUnknown> described;
  own->get_videoFormat(described.put());
  auto format = described.As<IQXVideoFormat>();
  LONG ax = 0, ay = 0;
  double fps = 0;
  if (format) {
    format->get_Width(&width_);
    format->get_Height(&height_);
    format->get_AspectRatioX(&ax);
    format->get_AspectRatioY(&ay);
    format->get_FrameRate(&fps);
  }
  // An aspect of 16:9 gives 1.78; 0 stands for unknown.
  aspect_ = ax > 0 && ay > 0 ? static_cast<double>(ax) / ay : 0;
  // 25 frames per second give 40 ms, which is also the fallback for an unknown rate.
  frameMs_ = fps > 0 ? 1000.0 / fps : 40;
  own->get_videoDuration(&length_);

  // The first picture, read here, so that the control stands paused on it when it answers.
  ComPtr<IUnknown> sample;
  own->ReadVideo(sample.put());
  auto frame = sample.As<IQXUncompressedVideoFrame>();
  QueuedPicture first;
  if (frame) {
    frame->get_TimeStamp(&first.time);
    frame->get_Duration(&first.duration);
    first.image = FrameToImage(frame.get());
  }
  if (first.image.isNull()) {
    // These were already filled from the format and must not describe a file that did not open.
    width_ = height_ = 0;
    length_ = 0;
    return S_OK;
  }
  if (width_ <= 0 || height_ <= 0) {
    width_ = first.image.width();
    height_ = first.image.height();
  }
  Show(first);

  LONG audioTracks = 0;
  own->get_audioTracksCount(&audioTracks);
  SoundFormat sound;
  if (audioTracks > 0) OpenSound(&sound);
  // From here on the reader belongs to the worker, which continues with the second picture. The
  // news arrives on the worker's thread, so PictureQueued goes through Later instead of being
  // called directly.
  worker_ = std::make_unique<PlaybackWorker>(own.As<IVideoFile3>(), sound, generation_,
                                             [this] { Later([this] { PictureQueued(); }); });
  state_ = QX_PLAYER_PAUSED;
  *Result = VARIANT_TRUE;
  return S_OK;
}

HRESULT CVideoFilePlayerCtrl::Play() {
  if (!HasFile()) return S_FALSE;
  switch (state_) {
    case QX_PLAYER_PLAYING: break;
    case QX_PLAYER_CHANGING: playAfterChange_ = true; break;
    case QX_PLAYER_STOPPED: StartSeek(0, true); break;  // after the end: from the start
    case QX_PLAYER_FAILED: StartSeek(position_, true); break;
    default:
      // With sound, a seek to the picture shown lines the sound up with it.
      if (sink_)
        StartSeek(position_, true);
      else
        StartPlaying(position_);
      break;
  }
  return S_OK;
}

HRESULT CVideoFilePlayerCtrl::Pause() {
  if (!HasFile()) return S_FALSE;
  switch (state_) {
    case QX_PLAYER_PLAYING:
      StopPlaying();
      state_ = QX_PLAYER_PAUSED;
      break;
    case QX_PLAYER_CHANGING: playAfterChange_ = false; break;  // paused once its picture is there
    // A Play after this continues from position_ and no longer from the start, as it would from
    // the stopped state.
    case QX_PLAYER_STOPPED: state_ = QX_PLAYER_PAUSED; break;   // on the last picture
    case QX_PLAYER_FAILED: StartSeek(position_, false); break;
    default: break;
  }
  return S_OK;
}

HRESULT CVideoFilePlayerCtrl::Seek(double Position) {
  if (!HasFile()) return S_FALSE;
  // The last picture starts a frame before the end; NaN and negative times go to the start.
  const double last = std::max(0.0, length_ - frameMs_);
  // With a length of 10000 ms and 40 ms frames, a request for 20000 goes to 9960.
  const double to = Position > 0 ? std::min(Position, last) : 0.0;
  // A seek keeps playing if the control was playing or about to play; from any other state it ends
  // paused.
  StartSeek(to, state_ == QX_PLAYER_PLAYING || (state_ == QX_PLAYER_CHANGING && playAfterChange_));
  return S_OK;
}

// The worker goes first, and its destructor joins the thread, so no news comes from it afterwards.
// The sink goes before the stream it reads from. Also works with no file open, as the destructor
// and SetVideoFileTemplate need.
HRESULT CVideoFilePlayerCtrl::CloseFile() {
  StopPlaying();
  if (limit_) limit_->stop();
  worker_.reset();
  sink_.reset();
  stream_.reset();
  ++generation_;
  if (View()) View()->SetPicture({}, 0);
  state_ = QX_PLAYER_STOPPED;
  playAfterChange_ = false;
  position_ = length_ = shownEnd_ = 0;
  width_ = height_ = 0;
  return S_OK;
}

namespace {
template <class T>
HRESULT Out(T* to, T value) {
  if (!to) return E_POINTER;
  *to = value;
  return S_OK;
}
}  // namespace

HRESULT CVideoFilePlayerCtrl::get_PlayState(LONG* value) { return Out(value, state_); }
HRESULT CVideoFilePlayerCtrl::get_Position(double* value) {
  // While playing, the running clock is reported, kept within the file; otherwise the time of the
  // picture shown or, during a change, the seek's target.
  return Out(value, state_ == QX_PLAYER_PLAYING ? std::clamp(ClockMs(), 0.0, length_) : position_);
}
HRESULT CVideoFilePlayerCtrl::get_Length(double* value) { return Out(value, length_); }
HRESULT CVideoFilePlayerCtrl::get_VideoWidth(LONG* value) { return Out(value, width_); }
HRESULT CVideoFilePlayerCtrl::get_VideoHeight(LONG* value) { return Out(value, height_); }
HRESULT CVideoFilePlayerCtrl::get_SoundOutput(VARIANT_BOOL* value) {
  return Out(value, sink_ ? VARIANT_TRUE : VARIANT_FALSE);
}

// Needs an existing worker. The generation is raised before the worker hears of the seek, so
// pictures and sound of the old position no longer match. position_ holds the target until
// PictureQueued shows the picture found.
void CVideoFilePlayerCtrl::StartSeek(double ms, bool play) {
  StopPlaying();
  ++generation_;
  worker_->Seek(ms, generation_);
  position_ = ms;
  playAfterChange_ = play;
  state_ = QX_PLAYER_CHANGING;
  limit_->start(kPlayerStateLimitMs);
}

void CVideoFilePlayerCtrl::ChangeTimedOut() {
  // A picture arriving after this is ignored by PictureQueued; a new Play, Pause or Seek starts
  // another attempt.
  if (state_ == QX_PLAYER_CHANGING) state_ = QX_PLAYER_FAILED;
}

void CVideoFilePlayerCtrl::PictureQueued() {
  if (!HasFile()) return;
  if (state_ == QX_PLAYER_PLAYING) {
    // A running timer is left alone, since starting it again would replace the delay Tick chose.
    if (!tick_->isActive()) ScheduleTick(0);
    return;
  }
  if (state_ != QX_PLAYER_CHANGING) return;
  QueuedPicture picture;
  while (worker_->Front(&picture) && picture.generation != generation_) worker_->Pop();
  // Nothing of this seek is queued yet; the news of the next picture leads back here, with the
  // time limit still running.
  if (!worker_->Front(&picture)) return;
  limit_->stop();
  if (picture.failed) {
    state_ = QX_PLAYER_FAILED;
    return;
  }
  if (picture.end) {
    // Nothing at or after the target: the picture shown stays.
    if (playAfterChange_)
      PlaybackEnded();
    else
      state_ = QX_PLAYER_PAUSED;
    return;
  }
  worker_->Pop();
  // Saved because Show overwrites position_ with the picture's own time. For a target of 1010 and
  // a picture at 1000, the clock starts at 1010.
  const double target = position_;
  Show(picture);
  if (playAfterChange_)
    StartPlaying(target);
  else
    state_ = QX_PLAYER_PAUSED;
}

void CVideoFilePlayerCtrl::Show(const QueuedPicture& picture) {
  position_ = picture.time;
  // Tells Tick when the last picture has had its full time: one at 960 lasting 40 ends at 1000.
  shownEnd_ = picture.time + picture.duration;
  if (View()) View()->SetPicture(picture.image, aspect_);
}

// Meaningful only after StartPlaying. With a base of 2000, the clock reads 2350 after 350 ms; the
// steady clock keeps changes of the system time out of it.
double CVideoFilePlayerCtrl::ClockMs() const {
  const auto elapsed = std::chrono::steady_clock::now() - clockStart_;
  return clockBase_ + std::chrono::duration<double, std::milli>(elapsed).count();
}

void CVideoFilePlayerCtrl::StartPlaying(double from) {
  clockBase_ = from;
  clockStart_ = std::chrono::steady_clock::now();
  if (sink_) {
    // The stream must be open before the sink starts to read from it.
    stream_->open(QIODevice::ReadOnly);
    sink_->start(stream_.get());
  }
  state_ = QX_PLAYER_PLAYING;
  ScheduleTick(0);
}

// Halts the timer and the sound but leaves state_ to the caller. The checks allow calls before the
// timers exist or without a sound output.
void CVideoFilePlayerCtrl::StopPlaying() {
  if (tick_) tick_->stop();
  if (sink_) {
    sink_->stop();
    stream_->close();
  }
}

void CVideoFilePlayerCtrl::ScheduleTick(double inMs) {
  // Rounded up so that the timer does not fire before the picture is due: 12.3 becomes 13. Overdue
  // times become 1 ms, and waits are cut to 100 ms, after which Tick looks again.
  tick_->start(std::clamp(static_cast<int>(std::ceil(inMs)), 1, 100));
}

// With the clock at 100 and pictures at 40, 80 and 120, the first is skipped, the one at 80 is
// shown and the next tick is set 20 ms ahead.
void CVideoFilePlayerCtrl::Tick() {
  if (state_ != QX_PLAYER_PLAYING || !HasFile()) return;
  const double now = ClockMs();
  QueuedPicture picture, due;
  bool haveDue = false;
  while (worker_->Front(&picture)) {
    if (picture.generation != generation_) {
      worker_->Pop();
      continue;
    }
    if (picture.failed) {
      StopPlaying();
      state_ = QX_PLAYER_FAILED;
      return;
    }
    if (picture.end) {
      // A picture taken off in this pass has not been through Show yet, so shownEnd_ would still
      // describe the one before it.
      const double end = haveDue ? due.time + due.duration : shownEnd_;
      if (now >= end) {
        if (haveDue) Show(due);
        PlaybackEnded();
        // Returns without scheduling, as playback is over and the timer has been stopped.
        return;
      }
      break;
    }
    if (picture.time > now) break;
    // Pictures already late are passed over for the latest one due.
    due = picture;
    haveDue = true;
    worker_->Pop();
  }
  // Comes before the scheduling below, which relies on the shownEnd_ that Show sets.
  if (haveDue) Show(due);
  // Asks again because `picture` may still hold one already popped, and the worker may have queued
  // another since.
  if (!worker_->Front(&picture) || picture.generation != generation_)
    ScheduleTick(10);  // the worker has fallen behind; its next picture also wakes the clock
  else
    ScheduleTick((picture.end ? shownEnd_ : picture.time) - now);
}

void CVideoFilePlayerCtrl::PlaybackEnded() {
  StopPlaying();
  state_ = QX_PLAYER_STOPPED;
  // state_ is already stopped when the event is handed to Later, and firing it there keeps
  // handlers out of the middle of Tick or PictureQueued.
  Later([this] { events_.Fire(kPlayerOnPlayStop); });
}

}  // namespace family
