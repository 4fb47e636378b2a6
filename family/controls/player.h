#pragma once
// CVideoFilePlayerCtrl: the preview's player control. The GUI thread owns the state, the clock
// and the window; a PlaybackWorker decodes ahead with a reader of the control's own.
#include <chrono>
#include <memory>

#include "controls/playback.h"
#include "controls/window_control.h"
#include "qx/family.h"
#include "qxcom/events.h"
#include "qxcom/object.h"

class QAudioSink;
class QTimer;

namespace family {

class SoundStream;

// The player's window: the current picture fitted in, black around it.
class PlayerWidget : public HostedWidget {
 public:
  void SetPicture(QImage picture, double aspect);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  double aspect_ = 0;
};

class CVideoFilePlayerCtrl
    : public qxcom::ComClass<CVideoFilePlayerCtrl, qxcom::Dual<IVideoFilePlayerCtrl>, WindowControl,
                             IConnectionPointContainer>,
      public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CVideoFilePlayerCtrl;
  static constexpr const char16_t* kName = u"CVideoFilePlayerCtrl";

  CVideoFilePlayerCtrl();
  ~CVideoFilePlayerCtrl() override;
  HRESULT FinalConstruct() override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  HRESULT SetVideoFileTemplate(IUnknown* pVideoFile, VARIANT_BOOL* Result) override;
  HRESULT Play() override;
  HRESULT Pause() override;
  HRESULT Seek(double Position) override;
  HRESULT CloseFile() override;
  HRESULT get_PlayState(LONG* value) override;
  HRESULT get_Position(double* value) override;
  HRESULT get_Length(double* value) override;
  HRESULT get_VideoWidth(LONG* value) override;
  HRESULT get_VideoHeight(LONG* value) override;
  HRESULT get_SoundOutput(VARIANT_BOOL* value) override;

 private:
  PlayerWidget* View() const { return static_cast<PlayerWidget*>(Window()); }
  bool HasFile() const { return worker_ != nullptr; }
  // Asks the worker for the picture at `ms` and waits for it (QX_PLAYER_CHANGING, bounded).
  void StartSeek(double ms, bool play);
  // A new picture is queued (from the worker, through the event loop).
  void PictureQueued();
  // Paces the queued pictures while playing.
  void Tick();
  void ScheduleTick(double inMs);
  void Show(const QueuedPicture& picture);
  void StartPlaying(double from);
  void StopPlaying();
  void PlaybackEnded();
  void ChangeTimedOut();
  double ClockMs() const;
  bool OpenSound(SoundFormat* format);

  qxcom::EventSource events_{this, DIID__IVideoFilePlayerCtrlEvents};
  std::unique_ptr<PlaybackWorker> worker_;
  QTimer* tick_ = nullptr;
  QTimer* limit_ = nullptr;
  LONG state_ = QX_PLAYER_STOPPED;
  bool playAfterChange_ = false;
  uint64_t generation_ = 0;
  double position_ = 0, length_ = 0, frameMs_ = 40, aspect_ = 0;
  double shownEnd_ = 0;  // where the picture shown ends
  LONG width_ = 0, height_ = 0;
  std::chrono::steady_clock::time_point clockStart_;
  double clockBase_ = 0;

  SoundFormat soundFormat_;
  std::unique_ptr<SoundStream> stream_;
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace family
