#pragma once
// CImageView3: the preview's still picture with the tracked (crop) rectangle.
#include <functional>

#include "controls/window_control.h"
#include "qx/family.h"
#include "qxcom/events.h"
#include "qxcom/object.h"

namespace family {

// The view's window: the picture fitted in, and the rectangle the user drags.
class ImageViewWidget : public HostedWidget {
 public:
  ImageViewWidget();

  // The control's events; none is called once the control is gone.
  std::function<void(LONG type, const QRectF& rect)> onTrack;
  std::function<void(SHORT button, SHORT shift, LONG x, LONG y)> onMouseUp;
  void Detach() override { detached_ = true; }

  void SetPicture(QImage picture);
  bool HasPicture() const { return !picture_.isNull(); }
  void SetAspect(double aspect);
  double Aspect() const { return aspect_; }
  void SetBorder(bool on);
  bool Border() const { return border_; }
  void SetWindowStyle(LONG style);
  LONG WindowStyle() const { return style_; }
  void SetBackColors(LONG first, LONG second);
  LONG BackColor1() const { return back1_; }
  LONG BackColor2() const { return back2_; }

  // The rectangle in picture coordinates (normalised); none after EndTrack.
  void BeginTrack(const QRectF& rect);
  void EndTrack();
  bool Tracking() const { return tracking_; }
  QRectF TrackRect() const { return track_; }

  // Where the picture is drawn, in window coordinates; empty without a picture.
  QRectF PictureRect() const;
  QPointF ToWindow(QPointF picturePoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kMove = 16 };
  // What a press at `at` would grab: edges, kMove inside, 0 outside.
  int HitTest(QPointF at) const;
  void ShowCursorFor(int hit);
  QPointF ToPicture(QPointF windowPoint) const;

  void Track(LONG type) {
    if (!detached_ && onTrack) onTrack(type, track_);
  }

  bool detached_ = false;
  QImage picture_;
  double aspect_ = -1;
  bool border_ = false;
  LONG style_ = QX_VIEW_FLAT;
  LONG back1_ = 0, back2_ = 0x00FFFF;
  bool tracking_ = false;
  QRectF track_;
  int dragging_ = 0;  // the grabbed edges or kMove while the left button is down
  QPointF grabbedAt_;
  QRectF grabbedRect_;
};

class CImageView3 : public qxcom::ComClass<CImageView3, qxcom::Dual<IImageView3>, WindowControl,
                                           IConnectionPointContainer>,
                    public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CImageView3;
  static constexpr const char16_t* kName = u"CImageView3";

  HRESULT FinalConstruct() override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }

  HRESULT SetMediaData(IUnknown* pMediaData) override;
  HRESULT ZoomToFit() override;
  HRESULT BeginTrackRectangle(double x1, double y1, double x2, double y2) override;
  HRESULT EndTrack() override;
  HRESULT TransformCoordToControl(double* x, double* y, VARIANT_BOOL* Result) override;
  HRESULT GetTrackRectangle(double* x1, double* y1, double* x2, double* y2, VARIANT_BOOL* Result) override;
  HRESULT get_viewAspect(double* value) override;
  HRESULT put_viewAspect(double value) override;
  HRESULT get_formatShowBorder(VARIANT_BOOL* value) override;
  HRESULT put_formatShowBorder(VARIANT_BOOL value) override;
  HRESULT get_formatWindowStyle(LONG* value) override;
  HRESULT put_formatWindowStyle(LONG value) override;
  HRESULT get_formatBackColor1(LONG* value) override;
  HRESULT put_formatBackColor1(LONG value) override;
  HRESULT get_formatBackColor2(LONG* value) override;
  HRESULT put_formatBackColor2(LONG value) override;

 private:
  ImageViewWidget* View() const { return static_cast<ImageViewWidget*>(Window()); }
  void FireTrack(LONG type, const QRectF& rect);
  // A property of the window; E_UNEXPECTED once Qt has destroyed it.
  template <class T, class F>
  HRESULT Read(T* value, F get) const {
    if (!value) return E_POINTER;
    if (!View()) return E_UNEXPECTED;
    *value = get(*View());
    return S_OK;
  }
  template <class F>
  HRESULT Change(F set) {
    if (!View()) return E_UNEXPECTED;
    set(*View());
    return S_OK;
  }

  qxcom::EventSource events_{this, DIID__IImageView3Events};
};

}  // namespace family
