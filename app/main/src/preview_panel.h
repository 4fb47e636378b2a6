#pragma once
// CVFPlayerWP: the panel that shows the source in the preview. It stacks the family's player
// control, which plays the source's reader, and its image view, which shows a still frame read
// from the same reader (with the logo painted over it when asked) and tracks the crop
// rectangle. While playing, the player is in front; paused, stopped, sought or cropping, the
// view is. Times are milliseconds, crop coordinates picture pixels as doubles.
//
// Waits for the player's state are bounded (a little beyond the player's own promise of
// kPlayerStateLimitMs) and keep the event loop running.
#include <functional>

#include <QWidget>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxcom/comptr.h"
#include "vcl/types.h"

namespace qxcom {
class EventSink;
}

namespace orb {

class CVFPlayerWP : public QWidget {
 public:
  explicit CVFPlayerWP(QWidget* owner);
  ~CVFPlayerWP() override;

  vcl::TNotifyEvent OnCropResized, OnCropMoved;
  // The view's own mouse-up handler (ViewMouseUp); the frame may put another in its place.
  std::function<void()> OnViewMouseUp;

  void Play();
  void Stop();
  void Pause(bool showFrame);
  void CloseFile();
  void SetOnPlayStop(std::function<void()> handler) { onPlayStop_ = std::move(handler); }
  double GetPosition();
  double GetLength();
  void SeekTo(double ms);
  void SetSource(IUnknown* reader);
  void ShowFrameAt(double ms);
  void BeginCropDefault();
  void BeginCrop(double x1, double y1, double x2, double y2);
  void EndCrop();
  vcl::TRect GetCropRect() const;
  void GetCropValues(double* left, double* top, double* right, double* bottom) const;
  // The frame takes over the caller's reference.
  void SetLogoFrame(IQXUncompressedVideoFrame* frame);
  void SetLogoPosition(int x, int y);
  void SetLogo(IQXUncompressedVideoFrame* frame, int x, int y);
  void SetLogoVisible(bool on);
  void SetLayoutMode(int mode);
  void PanelResize();
  void ViewMouseUp();
  double GetPixelAspect();

  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }
  bool AtStart() const { return atStart_; }
  bool HasFile() const { return hasFile_; }
  bool Cropping() const { return cropping_; }
  bool CanSeek() const { return canSeek_; }
  int VideoWidth() const { return videoWidth_; }
  int VideoHeight() const { return videoHeight_; }
  int LayoutMode() const { return layoutMode_; }
  vcl::TRect ImageRect() const { return imageRect_; }
  IVideoFilePlayerCtrl* Player() const { return player_.get(); }
  IImageView3* View() const { return view_.get(); }
  IQXWindowControl* PlayerHost() const { return playerHost_.get(); }
  IQXWindowControl* ViewHost() const { return viewHost_.get(); }
  QWidget* PlayerWidget() const;
  QWidget* ViewWidget() const;
  // The player's state (QXPlayerState), -1 without a player.
  long PlayState() const;
  // The logo as it is laid over the still frame, in picture pixels.
  IQXUncompressedVideoFrame* LogoFrame() const { return logoFrame_.get(); }
  int LogoX() const { return logoX_; }
  int LogoY() const { return logoY_; }
  // The hint last shown over the view while the crop rectangle is dragged.
  QString TrackHint() const { return trackHint_; }

  // The view's rectangle handler, also called by the program with type -1.
  void TrackRectangle(long type, double x1, double y1, double x2, double y2);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Holds the pointer inside the confinement while the crop rectangle is dragged.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearFlags() { playing_ = atStart_ = paused_ = false; }
  bool WaitForState(const std::function<bool(long)>& done);
  void UpdateFrame(bool seekFirst);
  void ShowFrame(IUnknown* frame);
  void ViewToFront(bool front);
  void Place(IQXWindowControl* host, int x, int y, int w, int h);
  void ShowTrackHint(const QString& text);
  // Confines the pointer, from the press at `grab` (view coordinates), to the picture and so
  // that no side of the rectangle it drags leaves the picture.
  void ConfineCursor(QPointF grab, bool moving);
  void ReleaseCursor();
  // The picture's bounds in view coordinates, empty without a picture.
  QRectF PictureBounds() const;

  qxcom::ComPtr<IVideoFilePlayerCtrl> player_;
  qxcom::ComPtr<IImageView3> view_;
  qxcom::ComPtr<IQXWindowControl> playerHost_, viewHost_;
  qxcom::EventSink* playerSink_ = nullptr;
  qxcom::EventSink* viewSink_ = nullptr;
  std::function<void()> onPlayStop_;
  qxcom::ComPtr<IVideoFile3> reader_;
  qxcom::ComPtr<IUnknown> currentFrame_;
  qxcom::ComPtr<IQXUncompressedVideoFrame> logoFrame_;
  qxcom::ComPtr<IQXUncompressedVideoFrame> logoMask_;  // its key colour's pixels left out, or none
  qxcom::ComPtr<IQXVideoFramePainter> painter_;
  int videoWidth_ = 0, videoHeight_ = 0;
  int layoutMode_ = 1;
  bool aligned_ = false;  // both controls fill the panel
  bool playing_ = false, atStart_ = false, paused_ = false, hasFile_ = false;
  bool moving_ = false;
  vcl::TRect imageRect_;
  bool cropping_ = false;
  bool logoVisible_ = false;
  bool canSeek_ = true;
  bool draggingBottomLeft_ = false, draggingTopRight_ = false;
  int logoX_ = 0, logoY_ = 0;
  double cropLeft_ = 0, cropTop_ = 0, cropRight_ = 0, cropBottom_ = 0;
  QString trackHint_;
  bool confined_ = false;
  QRectF confinement_;  // view coordinates, while confined_
  QPointF pressedAt_;   // the last press on the view, view coordinates
  bool pressed_ = false;
};

}  // namespace orb
