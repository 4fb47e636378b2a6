/*
 * Shows a picture fitted into a window and lets the user move and resize a rectangle on it with
 * the mouse. The widget keeps that rectangle in picture pixels and converts to window pixels for
 * painting and hit testing, so it stays on the same part of the picture when the window changes
 * size. The COM class checks arguments, passes settings to the widget and turns its callbacks into
 * events. FinalConstruct has to run first, because it creates the widget and connects those
 * callbacks.
 */
#include "controls/image_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

#include "controls/picture.h"
#include "vcl/types.h"

namespace family {

namespace {

constexpr double kGrip = 5;        // how near an edge a press grabs it, in window pixels
constexpr double kMinTrackSize = 1;  // the smallest rectangle a resize leaves, in picture pixels
constexpr int kSunkenFrame = 2;

QColor ColorOf(LONG color) { return vcl::ToQColor(static_cast<vcl::TColor>(color)); }

// Adds up one bit per key, so Shift with Alt gives 1 + 4 = 5.
SHORT ShiftOf(Qt::KeyboardModifiers m) {
  return static_cast<SHORT>((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
                            (m & Qt::AltModifier ? 4 : 0));
}

SHORT ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

}  // namespace

// Without tracking, Qt sends move events just while a button is down, and the cursor could not
// change over the edges beforehand.
ImageViewWidget::ImageViewWidget() { setMouseTracking(true); }

void ImageViewWidget::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void ImageViewWidget::SetAspect(double aspect) {
  aspect_ = aspect;
  update();
}

void ImageViewWidget::SetBorder(bool on) {
  border_ = on;
  update();
}

void ImageViewWidget::SetWindowStyle(LONG style) {
  style_ = style;
  update();
}

void ImageViewWidget::SetBackColors(LONG first, LONG second) {
  back1_ = first;
  back2_ = second;
  update();
}

// Corners may come in either order. Normalizing puts left before right and top before bottom,
// which the hit test and the least-size limits in mouseMoveEvent depend on. A drag in progress is
// dropped.
void ImageViewWidget::BeginTrack(const QRectF& rect) {
  track_ = rect.normalized();
  tracking_ = true;
  dragging_ = 0;
  update();
}

// Clearing dragging_ means that releasing the button afterwards sends no QX_TRACK_END.
void ImageViewWidget::EndTrack() {
  tracking_ = false;
  dragging_ = 0;
  SetOwnCursor(QX_CURSOR_DEFAULT);
  update();
}

// Worked out anew on each call from the window size, aspect and style. No fitted rectangle is
// stored that could go stale, so a change of these needs just a repaint.
QRectF ImageViewWidget::PictureRect() const {
  const int inset = style_ == QX_VIEW_SUNKEN ? kSunkenFrame : 0;
  const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  return picture_.isNull() ? QRectF() : FitPicture(picture_.width(), picture_.height(), aspect_, area);
}

// For a picture 200 pixels wide shown 100 wide from x = 10, picture x 50 lands at 10 + 50 * 100 /
// 200 = 35. With nothing to show, the point comes back unchanged.
QPointF ImageViewWidget::ToWindow(QPointF p) const {
  const QRectF r = PictureRect();
  if (r.isEmpty()) return p;
  return {r.left() + p.x() * r.width() / picture_.width(), r.top() + p.y() * r.height() / picture_.height()};
}

// The inverse of ToWindow: with the same numbers, window x 35 gives (35 - 10) * 200 / 100 = 50.
// The empty check also keeps the division away from a zero width or height.
QPointF ImageViewWidget::ToPicture(QPointF p) const {
  const QRectF r = PictureRect();
  if (r.isEmpty()) return p;
  return {(p.x() - r.left()) * picture_.width() / r.width(), (p.y() - r.top()) * picture_.height() / r.height()};
}

// Returns 0 for a miss, a combination of edge bits near the outline, or kMove inside. Near a
// corner two bits are set, such as kLeft | kTop. The test runs in window pixels, so the grip
// margin feels the same at different zooms.
int ImageViewWidget::HitTest(QPointF at) const {
  if (!tracking_ || picture_.isNull()) return 0;
  const QRectF r(ToWindow(track_.topLeft()), ToWindow(track_.bottomRight()));
  if (!r.adjusted(-kGrip, -kGrip, kGrip, kGrip).contains(at)) return 0;
  int edges = 0;
  // On a rectangle so narrow that both sides are within reach, left wins over right, and below top
  // wins over bottom; opposite edges are thus not dragged together.
  if (std::abs(at.x() - r.left()) <= kGrip) edges |= kLeft;
  else if (std::abs(at.x() - r.right()) <= kGrip) edges |= kRight;
  if (std::abs(at.y() - r.top()) <= kGrip) edges |= kTop;
  else if (std::abs(at.y() - r.bottom()) <= kGrip) edges |= kBottom;
  return edges ? edges : kMove;
}

void ImageViewWidget::ShowCursorFor(int hit) {
  LONG cursor = QX_CURSOR_DEFAULT;
  // Corners are compared whole before the single-edge masks, since a corner value would also match
  // the left or right mask and get the horizontal cursor.
  if (hit == kMove)
    cursor = QX_CURSOR_SIZE_ALL;
  else if (hit == (kLeft | kTop) || hit == (kRight | kBottom))
    cursor = QX_CURSOR_SIZE_NWSE;
  else if (hit == (kRight | kTop) || hit == (kLeft | kBottom))
    cursor = QX_CURSOR_SIZE_NESW;
  else if (hit & (kLeft | kRight))
    cursor = QX_CURSOR_SIZE_WE;
  else if (hit & (kTop | kBottom))
    cursor = QX_CURSOR_SIZE_NS;
  SetOwnCursor(cursor);
}

void ImageViewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || dragging_) return;
  const int hit = HitTest(event->position());
  if (!hit) return;
  dragging_ = hit;
  // The start point and the starting rectangle are kept for the whole drag. Moves are measured
  // from them rather than from the last step, so rounding does not build up and a rectangle
  // stopped at its least size follows the pointer again when it returns.
  grabbedAt_ = ToPicture(event->position());
  grabbedRect_ = track_;
  ShowCursorFor(hit);
  Track(QX_TRACK_BEGIN);
}

void ImageViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    ShowCursorFor(HitTest(event->position()));
    return;
  }
  const QPointF d = ToPicture(event->position()) - grabbedAt_;
  QRectF r = grabbedRect_;
  if (dragging_ == kMove) {
    // Nothing here holds the rectangle inside the picture, so its coordinates can be negative or
    // exceed the picture size.
    r.translate(d);
  } else {
    // The dragged edges move; the others stay, and the rectangle keeps its least size.
    if (dragging_ & kLeft) r.setLeft(std::min(r.left() + d.x(), r.right() - kMinTrackSize));
    // With left at 10 and right at 50, a drag of -60 asks for -10, and the limit makes it 11.
    if (dragging_ & kRight) r.setRight(std::max(r.right() + d.x(), r.left() + kMinTrackSize));
    if (dragging_ & kTop) r.setTop(std::min(r.top() + d.y(), r.bottom() - kMinTrackSize));
    if (dragging_ & kBottom) r.setBottom(std::max(r.bottom() + d.y(), r.top() + kMinTrackSize));
  }
  // Moves that leave the rectangle as it was, such as pulling further against the least size,
  // cause no repaint and no event.
  if (r == track_) return;
  track_ = r;
  update();
  Track(QX_TRACK_DRAGGING);
}

void ImageViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  const auto button = ButtonOf(event->button());
  const auto shift = ShiftOf(event->modifiers());
  if (event->button() == Qt::LeftButton && dragging_) {
    // The drag is over before Track reports it, so code reacting to the report finds no drag in
    // progress.
    dragging_ = 0;
    ShowCursorFor(HitTest(at));
    Track(QX_TRACK_END);
  }
  // Sent for releases of other buttons too, and after the end of the drag has been reported. The
  // position is in window pixels, not picture pixels. Rounding down keeps points just outside the
  // left or top edge negative: -0.5 becomes -1, where a plain cast gives 0.
  if (!detached_ && onMouseUp) onMouseUp(button, shift, static_cast<LONG>(std::floor(at.x())), static_cast<LONG>(std::floor(at.y())));
}

void ImageViewWidget::leaveEvent(QEvent*) {
  // During a drag the pointer may leave the window, and the cursor must keep its shape until
  // release.
  if (!dragging_) SetOwnCursor(QX_CURSOR_DEFAULT);
}

void ImageViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor back = ColorOf(back1_), front = ColorOf(back2_);
  painter.fillRect(rect(), back);
  if (style_ == QX_VIEW_SUNKEN) qDrawShadePanel(&painter, rect(), palette(), true, kSunkenFrame);
  const QRectF picture = PictureRect();
  if (picture.isEmpty()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(picture, picture_);
  if (tracking_) {
    // The picture outside the rectangle lies under a half-transparent shade of the back colour.
    const QRectF r = QRectF(ToWindow(track_.topLeft()), ToWindow(track_.bottomRight()));
    // Subtracting the rectangle from the picture area keeps the shade off the selected part, and a
    // rectangle reaching beyond the picture adds no shade there.
    QPainterPath outside;
    outside.addRect(picture);
    QPainterPath inside;
    inside.addRect(r);
    QColor shade = back;
    shade.setAlpha(160);
    painter.fillPath(outside.subtracted(inside), shade);
    // The frame and its grips in the second back colour, edged in black so that they show on
    // any picture.
    painter.setBrush(Qt::NoBrush);
    // The same outline is drawn twice, 3 pixels wide in black and then 1 wide in colour, which
    // leaves a black line on either side.
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(front, 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    const QPointF grips[] = {r.topLeft(),    QPointF(r.center().x(), r.top()),    r.topRight(),
                             QPointF(r.right(), r.center().y()), r.bottomRight(),
                             QPointF(r.center().x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), r.center().y())};
    for (const QPointF& g : grips) {
      // A 7 by 7 black square under a 5 by 5 coloured one leaves a rim of one pixel.
      painter.fillRect(QRectF(g.x() - 3, g.y() - 3, 7, 7), Qt::black);
      painter.fillRect(QRectF(g.x() - 2, g.y() - 2, 5, 5), front);
    }
  }
  // Drawn last so that the shade does not dim the border.
  if (border_) {
    painter.setPen(QPen(front, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(picture.adjusted(0, 0, -1, -1));
  }
}

// ---- the COM class ------------------------------------------------------------------------------

HRESULT CImageView3::FinalConstruct() {
  if (!OnGuiThread()) return E_UNEXPECTED;
  auto* view = new ImageViewWidget;
  view->onTrack = [this](LONG type, const QRectF& r) { Held([&] { FireTrack(type, r); }); };
  view->onMouseUp = [this](SHORT button, SHORT shift, LONG x, LONG y) {
    Held([&] {
      VARIANT args[4];
      for (VARIANT& a : args) VariantInit(&a);
      args[0].vt = args[1].vt = VT_I2;
      args[0].iVal = button;
      args[1].iVal = shift;
      args[2].vt = args[3].vt = VT_I4;
      args[2].lVal = x;
      args[3].lVal = y;
      events_.Fire(kImageViewOnMouseUp, {args[0], args[1], args[2], args[3]});
    });
  };
  Attach(view);
  return S_OK;
}

// Sends the stage followed by left, top, right and bottom as doubles in picture pixels, keeping
// the fractions that a drag on a scaled picture produces.
void CImageView3::FireTrack(LONG type, const QRectF& r) {
  VARIANT args[5];
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_I4;
  args[0].lVal = type;
  const double corners[4] = {r.left(), r.top(), r.right(), r.bottom()};
  for (int i = 0; i < 4; ++i) {
    args[i + 1].vt = VT_R8;
    args[i + 1].dblVal = corners[i];
  }
  events_.Fire(kImageViewOnTrackRectangle, {args[0], args[1], args[2], args[3], args[4]});
}

// A null pointer clears the view, while data that cannot be read returns E_INVALIDARG and leaves
// the present picture showing. The tracked rectangle is not touched in either case.
HRESULT CImageView3::SetMediaData(IUnknown* pMediaData) {
  if (!View()) return E_UNEXPECTED;
  if (!pMediaData) {
    View()->SetPicture({});
    return S_OK;
  }
  qxcom::ComPtr<IQXUncompressedVideoFrame> frame;
  if (FAILED(pMediaData->QueryInterface(IID_IQXUncompressedVideoFrame, frame.put_void())) || !frame)
    return E_INVALIDARG;
  QImage picture = FrameToImage(frame.get());
  if (picture.isNull()) return E_INVALIDARG;
  View()->SetPicture(std::move(picture));
  return S_OK;
}

HRESULT CImageView3::ZoomToFit() {
  if (!View()) return E_UNEXPECTED;
  View()->update();
  return S_OK;
}

HRESULT CImageView3::BeginTrackRectangle(double x1, double y1, double x2, double y2) {
  if (!View()) return E_UNEXPECTED;
  // NaN or infinity would spoil the comparisons in hit testing and dragging, so such corners are
  // refused before the view changes.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return E_INVALIDARG;
  View()->BeginTrack(QRectF(QPointF(x1, y1), QPointF(x2, y2)));
  // Read back after normalizing: corners (50, 40) and (10, 20) are reported as 10, 20, 50, 40. The
  // callback holds a copy, so the event carries this rectangle even if another has been set by
  // then.
  const QRectF set = View()->TrackRect();
  Later([this, set] { FireTrack(QX_TRACK_SET, set); });
  return S_OK;
}

HRESULT CImageView3::EndTrack() {
  if (!View()) return E_UNEXPECTED;
  View()->EndTrack();
  return S_OK;
}

// x and y are both input and output. Without a picture they stay as they were and Result is
// VARIANT_FALSE, though the call returns S_OK.
HRESULT CImageView3::TransformCoordToControl(double* x, double* y, VARIANT_BOOL* Result) {
  if (!x || !y || !Result) return E_POINTER;
  *Result = VARIANT_FALSE;
  if (!View()) return E_UNEXPECTED;
  if (!View()->HasPicture()) return S_OK;
  const QPointF p = View()->ToWindow(QPointF(*x, *y));
  *x = p.x();
  *y = p.y();
  *Result = VARIANT_TRUE;
  return S_OK;
}

HRESULT CImageView3::GetTrackRectangle(double* x1, double* y1, double* x2, double* y2, VARIANT_BOOL* Result) {
  if (!x1 || !y1 || !x2 || !y2 || !Result) return E_POINTER;
  *x1 = *y1 = *x2 = *y2 = 0;
  *Result = VARIANT_FALSE;
  if (!View()) return E_UNEXPECTED;
  // The widget still holds its last rectangle after EndTrack, so the tracking flag decides whether
  // there is one to report; otherwise the zeros stand.
  if (!View()->Tracking()) return S_OK;
  const QRectF r = View()->TrackRect();
  *x1 = r.left();
  *y1 = r.top();
  *x2 = r.right();
  *y2 = r.bottom();
  *Result = VARIANT_TRUE;
  return S_OK;
}

HRESULT CImageView3::get_viewAspect(double* value) {
  return Read(value, [](const ImageViewWidget& v) { return v.Aspect(); });
}
HRESULT CImageView3::put_viewAspect(double value) {
  // NaN and infinity are stored as -1, which keeps them out of the fitting arithmetic.
  return Change([&](ImageViewWidget& v) { v.SetAspect(std::isfinite(value) ? value : -1); });
}
HRESULT CImageView3::get_formatShowBorder(VARIANT_BOOL* value) {
  return Read(value, [](const ImageViewWidget& v) { return v.Border() ? VARIANT_TRUE : VARIANT_FALSE; });
}
HRESULT CImageView3::put_formatShowBorder(VARIANT_BOOL value) {
  // Treats nonzero values as true, so a caller passing 1 reads back VARIANT_TRUE, which is -1.
  return Change([&](ImageViewWidget& v) { v.SetBorder(value != VARIANT_FALSE); });
}
HRESULT CImageView3::get_formatWindowStyle(LONG* value) {
  return Read(value, [](const ImageViewWidget& v) { return v.WindowStyle(); });
}
HRESULT CImageView3::put_formatWindowStyle(LONG value) {
  if (value != QX_VIEW_FLAT && value != QX_VIEW_SUNKEN) return E_INVALIDARG;
  return Change([&](ImageViewWidget& v) { v.SetWindowStyle(value); });
}
HRESULT CImageView3::get_formatBackColor1(LONG* value) {
  return Read(value, [](const ImageViewWidget& v) { return v.BackColor1(); });
}
HRESULT CImageView3::put_formatBackColor1(LONG value) {
  // The widget takes both colours at once, so the other one is read and passed back unchanged.
  return Change([&](ImageViewWidget& v) { v.SetBackColors(value, v.BackColor2()); });
}
HRESULT CImageView3::get_formatBackColor2(LONG* value) {
  return Read(value, [](const ImageViewWidget& v) { return v.BackColor2(); });
}
HRESULT CImageView3::put_formatBackColor2(LONG value) {
  return Change([&](ImageViewWidget& v) { v.SetBackColors(v.BackColor1(), value); });
}

}  // namespace family
