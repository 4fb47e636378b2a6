/*
 * Draws a ruler over a range of positions and lets the mouse move its thumb and markers, zoom and
 * scroll. The range bounds a visible part, the view, and PosToPixel and PixelToPos convert between
 * that view and the control's width. SetViewRange and SetSelectPos are where zooming, scrolling
 * and dragging end up, and they inform the owner through callbacks. MouseDown stores what was hit
 * in mouseState_; MouseMove and MouseUp act on it until the release resets it to -1. One timer
 * serves both edge scrolling and marker hints, so whoever starts it sets the interval and handler
 * first.
 */
#include "timeline/orb_scale_slider3.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QPainterPath>
#include <QRegion>
#include <QToolTip>

#include "orb/orb_time.h"
#include "timeline/orb_cursors.h"

namespace orb::tl {

namespace {
constexpr int kHintPause = 500;
}

TOrbScaleSlider3::TOrbScaleSlider3(QWidget* parent) : skin::TspSkinCustomControl(parent, "OrbScaleSlider3") {
  Markers.SetOnChange([this](TOrbMarker3* m) { ChangeMarkerEvent(m); });
  timer_.SetEnabled(false);
  timer_.SetInterval(150);
  // The timer calls whatever timerHandler_ holds at that moment; StartAutoScroll and the hover
  // code in MouseMove each install their own.
  timer_.OnTimer = [this](vcl::TObject*) {
    if (timerHandler_) timerHandler_();
  };
  LoadTimelineCursors();
  ControlStyle = vcl::csCaptureMouse | vcl::csDoubleClicks;
  SetTabStop(true);
  setMouseTracking(true);
  OwnerControl = this;
}

TOrbScaleSlider3::~TOrbScaleSlider3() {
  // Callbacks are dropped first so that nothing calls out of a half-destroyed ruler. The marker
  // list needs this too, as its destructor clears it and notifies.
  OwnerControl = nullptr;
  OnGetParametr = nullptr;
  OnGetColor = nullptr;
  OnChangeArea = nullptr;
  OnChangeFullLine = nullptr;
  timer_.SetEnabled(false);
  Markers.SetOnChange(nullptr);
}

// Null when the current skin object is of another kind or absent; callers then fall back to plain
// drawing and sizes.
orb::TOrbScaleSliderSkinData3* TOrbScaleSlider3::SkinObject3() const {
  return dynamic_cast<orb::TOrbScaleSliderSkinData3*>(SkinObject());
}

// ---- Conversions --------------------------------------------------------------------------------

int TOrbScaleSlider3::PosToPixel(double p, bool clamp) const {
  int v;
  if (endView_ == startView_) {
    v = Trunc(p);
  } else {
    // Both lengths are cut to whole units before scaling, so positions within one unit can share a
    // pixel. View 10 to 110 on 500 pixels: 35.7 gives an offset of 25 and pixel 125.
    const double len = std::trunc(endView_ - startView_), offset = std::trunc(p - startView_);
    constexpr double kIntRange = 2147483648.0;
    // A view shorter than one unit truncates to 0; fall back to the plain ratio then. Whole units
    // past 32 bits (a view of billions of units) are scaled in double precision with MulDiv's
    // rounding instead of saturating.
    if (len == 0)
      v = Trunc((p - startView_) * width() / (endView_ - startView_));
    else if (std::abs(len) < kIntRange && std::abs(offset) < kIntRange)
      v = MulDiv(int(offset), width(), int(len));
    else
      v = Trunc(std::round(offset * width() / len));
  }
  if (clamp) v = std::clamp(v, 0, width());
  return v;
}

double TOrbScaleSlider3::PixelToPos(int x, bool clamp) const {
  // Unlike PosToPixel this keeps fractions. With view 10 to 110 on 500 pixels, pixel 125 gives 35.
  // A control without width returns the pixel number itself.
  double v = width() == 0 ? x : startView_ + double(x) * (endView_ - startView_) / width();
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  if (clamp) v = std::clamp(v, minPos_, std::max(minPos_, maxPos_));
  return v;
}

int TOrbScaleSlider3::dPosTodPixel(double d) const {
  if (endView_ == startView_) return Trunc(d);
  const double v = width() * d / (endView_ - startView_);
  // Nearest integer, exact halves toward zero.
  const double f = std::floor(v);
  // The floor leaves a fraction from 0 up to 1 for negative values too: 2.5 becomes 2, and -2.5
  // has floor -3 and becomes -2.
  const double frac = v - f;
  double r;
  if (frac > 0.5) r = f + 1;
  else if (frac < 0.5) r = f;
  else r = v > 0 ? f : f + 1;
  return Trunc(r);
}

double TOrbScaleSlider3::dPixelTodPos(int n) const {
  // Without a width or a view length there is no scale, so the distance is passed through
  // unchanged.
  if (width() == 0 || endView_ == startView_) return n;
  return n * (endView_ - startView_) / width();
}

// ---- Simple setters ------------------------------------------------------------------------------

void TOrbScaleSlider3::SetShowThumb(bool v) {
  if (v == showThumb_) return;
  showThumb_ = v;
  Invalidate();
}
void TOrbScaleSlider3::SetMainScaleTicks(bool v) {
  if (v == mainScaleTicks_) return;
  mainScaleTicks_ = v;
  Invalidate();
}
void TOrbScaleSlider3::SetThumbType(TOrbMTThumbType t) {
  if (t == thumbType_) return;
  thumbType_ = t;
  Invalidate();
}
void TOrbScaleSlider3::SetStringAddition(const QString& s) {
  if (s == stringAddition_) return;
  stringAddition_ = s;
  Invalidate();
}
void TOrbScaleSlider3::SetScaleType(long v) {
  if (v < 0) v = 0;
  if (v == scaleType_) return;
  scaleType_ = v;
  Invalidate();
}
void TOrbScaleSlider3::SetStyle(TOrbBorderStyle s) {
  if (s == style_) return;
  style_ = s;
  if (s == sFlatRoundRect) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 5, 5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  } else {
    clearMask();
  }
  Invalidate();
}
void TOrbScaleSlider3::SetCursorStyle(int v) {
  if (v == cursorStyle_) return;
  cursorStyle_ = v;
  Param(ipCommand, 5);
  Invalidate();
}
void TOrbScaleSlider3::SetEnabledState(bool on) {
  // The control's own flag: isEnabled() also answers false while an ancestor is disabled, and a
  // disable asked then must still be kept and told.
  if (on == !testAttribute(Qt::WA_ForceDisabled)) return;
  setEnabled(on);
  Invalidate();
  Param(ipCommand, 5);
}
void TOrbScaleSlider3::SetFont(const vcl::TFont& font) {
  Font = font;
  Param(ipRelayout, 0);
}
void TOrbScaleSlider3::SetCriticalPos(double v) {
  if (SamePosition(v, criticalPos_)) return;
  criticalPos_ = v;
  Invalidate();
}
void TOrbScaleSlider3::SetBigAreaSize(double v) {
  if (SamePosition(v, bigArea_)) return;
  bigArea_ = v;
  Invalidate();
}
void TOrbScaleSlider3::SetSmallAreaSize(double v) {
  // -1 stands for "not set" on either side; otherwise a small area reaching past the critical
  // position is refused, not shortened.
  if (v != -1 && criticalPos_ != -1 && v > criticalPos_) return;
  if (SamePosition(v, smallArea_)) return;
  smallArea_ = v;
  Invalidate();
}

// ---- Range, view and position --------------------------------------------------------------------

void TOrbScaleSlider3::SetMinPos(double v) {
  if (v < 0) v = 0;
  if (SamePosition(v, minPos_)) return;
  minPos_ = v;
  // If the whole view lies below the new minimum, it opens up to the maximum: view 0 to 50 with
  // minimum 60 and maximum 200 becomes 60 to 200.
  if (startView_ < minPos_) startView_ = minPos_;
  if (endView_ < minPos_) endView_ = maxPos_;
  if (OnChangeArea) OnChangeArea(true);
  if (OnViewRangeChange) OnViewRangeChange(Sender());
  Invalidate();
}

void TOrbScaleSlider3::SetMaxPos(double v) {
  if (v < 0) v = 0;
  if (SamePosition(v, maxPos_)) return;
  maxPos_ = v;
  // The mirror case: view 80 to 100 with minimum 0 and a new maximum of 50 becomes 0 to 50.
  if (endView_ > v) endView_ = v;
  if (startView_ > maxPos_) startView_ = minPos_;
  if (OnChangeArea) OnChangeArea(true);
  if (OnViewRangeChange) OnViewRangeChange(Sender());
  Invalidate();
}

void TOrbScaleSlider3::SetViewRange(double start, double end) {
  // Taken before the view changes, so that OnChangeArea can be told whether the length changed or
  // the view only moved.
  const double oldLen = endView_ - startView_;
  if (start < minPos_) start = minPos_;
  if (end < minPos_) end = minPos_;
  if (start > maxPos_) start = maxPos_;
  if (end > maxPos_) end = maxPos_;
  // Swapped ends are accepted and put in order.
  if (start > end) std::swap(start, end);
  // A range shorter than one unit is widened at its start: 5 to 5.4 becomes 4.4 to 5.4.
  if (end - 1 < start) start = end - 1;
  startView_ = start;
  endView_ = end;
  if (isVisible()) Repaint();
  if (OnChangeArea) OnChangeArea(std::fabs((end - start) - oldLen) > 0.0001);
  if (OnViewRangeChange) OnViewRangeChange(Sender());
}

void TOrbScaleSlider3::SetStartView(double v) {
  if (SamePosition(v, startView_)) return;
  SetViewRange(v, endView_);
}

void TOrbScaleSlider3::SetEndView(double v) {
  if (SamePosition(v, endView_)) return;
  SetViewRange(startView_, v);
}

void TOrbScaleSlider3::Zoomed(int kind) {
  const double l = endView_ - startView_;
  if (kind == 0) {
    // Zooming in halves the view around the selected position: a length of 100 gives 25 to each
    // side. Below a length of 4 the quarter truncates to 0, and a one-unit view is used.
    const int q = std::abs(Trunc(l * 0.25));
    if (q != 0) SetViewRange(selectPos_ - q, selectPos_ + q);
    else SetViewRange(selectPos_, selectPos_ + 1);
  } else if (kind == 1) {
    // Zooming out adds half the length on both sides, so 100 becomes 200 before SetViewRange
    // limits it to the range.
    int h = Trunc(l * 0.5);
    if (h == 0) h = 1;
    SetViewRange(startView_ - h, endView_ + h);
  } else {
    SetViewRange(minPos_, maxPos_);
  }
}

void TOrbScaleSlider3::Scrolling(double d) {
  int n = Trunc(d);
  // The step is shortened, not the view, so the length is kept at the ends: view 80 to 100 with
  // maximum 110 and a step of 25 moves by 10 to 90 to 110.
  if (endView_ + n > maxPos_) n = Trunc(maxPos_ - endView_);
  if (startView_ + n < minPos_) n = Trunc(minPos_ - startView_);
  SetViewRange(startView_ + n, endView_ + n);
}

void TOrbScaleSlider3::CorrectSelect(double& a, double& b) {
  if (a > b) std::swap(a, b);
}

void TOrbScaleSlider3::SetSelectPos(double p) {
  // A position outside the range is ignored, not pulled to the nearest end.
  if (SamePosition(p, selectPos_) || p < minPos_ || p > maxPos_) return;
  bool accept = true;
  // Negative cursor limits mean no limit. The minimum is applied last and so wins if the two
  // contradict each other.
  if (maxCursorPos_ >= 0 && p > maxCursorPos_) p = maxCursorPos_;
  if (minCursorPos_ >= 0 && p < minCursorPos_) p = minCursorPos_;
  // The owner may align the position only while the thumb is dragged (1) or the button is being
  // released (10); positions set by code stay as given.
  if ((mouseState_ == 1 || mouseState_ == 10) && OnGetParametr) p = OnGetParametr(ipAlignPos, p);
  // Limits or alignment may lead back to the current position; then no handler runs and nothing is
  // repainted.
  if (SamePosition(p, selectPos_)) return;
  if (mouseState_ == 1 && OnPosChanging) OnPosChanging(this, p, accept);
  if (!accept || std::isnan(p)) return;
  // The cursor limits and the handler's answer stay inside the ruler's range.
  p = std::clamp(p, minPos_, std::max(minPos_, maxPos_));
  if (SamePosition(p, selectPos_)) return;
  // Noted for MouseUp, which raises OnPosChange once per press, however many steps the drag made.
  positionChanged_ = true;
  selectPos_ = p;
  if (OnChangeFullLine && OnGetParametr) OnChangeFullLine(true);
  Invalidate();
}

void TOrbScaleSlider3::SetMaxCursorPos(double v) {
  if (SamePosition(v, maxCursorPos_)) return;
  // Stored before the call below, because SetSelectPos limits against this field.
  maxCursorPos_ = v;
  if (v > 0 && selectPos_ > v) SetSelectPos(v);
  if (OnChangeArea) OnChangeArea(true);
  Invalidate();
}

void TOrbScaleSlider3::SetMinCursorPos(double v) {
  if (SamePosition(v, minCursorPos_)) return;
  minCursorPos_ = v;
  if (v > 0 && selectPos_ < v) SetSelectPos(v);
  if (OnChangeArea) OnChangeArea(true);
  Invalidate();
}

// ---- Move cursor and update bracket ----------------------------------------------------------------

void TOrbScaleSlider3::BeginMoveCursor() {
  // While this mode is on, mouse presses and moves go straight to the base class, so the thumb and
  // markers cannot be dragged.
  moveCursorMode_ = true;
  if (Cursor() != vcl::crDefault) SetCursor(vcl::crDefault);
  Param(ipCommand, 2);
}

void TOrbScaleSlider3::EndMoveCursor() {
  moveCursorMode_ = false;
  if (isVisible()) Repaint();
  Param(ipCommand, 3);
}

void TOrbScaleSlider3::DrawMoveCursor(double p) {
  // The view turns a page when the cursor runs past its end: view 0 to 100 with a maximum of 1000
  // becomes 100 to 200. At the end of the range it stays against the maximum. A cursor before the
  // view start does not move it.
  if (p > endView_) {
    const int a = Trunc(endView_ - startView_);
    if (startView_ + a >= maxPos_) SetViewRange(startView_ - (startView_ + a - maxPos_), maxPos_);
    else SetViewRange(endView_, endView_ + a);
  }
  moveCursorPos_ = p;
  Param(ipCommand, 6);
  if (isVisible()) Repaint();
}

void TOrbScaleSlider3::BeginUpdate() {
  if (updateCount_++ == 0 && !snapshot_ && width() > 0 && height() > 0) {
    snapshot_ = std::make_unique<vcl::TBitmap>(width(), height());
    DrawControl(*snapshot_);
  }
  Param(ipCommand, 0);
}

void TOrbScaleSlider3::EndUpdate() {
  // A call without an open bracket returns here, so the count cannot fall below zero and the owner
  // is not told.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) {
    snapshot_.reset();
    Invalidate();
  }
  Param(ipCommand, 1);
}

void TOrbScaleSlider3::ChangeMarkerEvent(TOrbMarker3* m) {
  // A null marker means the list as a whole changed, so the full lines are refreshed then as well,
  // not only for a marker drawn in full.
  if (OnChangeFullLine && (!m || m->FullDraw())) OnChangeFullLine(true);
  Invalidate();
}

int TOrbScaleSlider3::CalcMinHeight() {
  // The font height can be negative, hence the absolute value: -30 gives 30, while 0 gives the
  // floor of 24.
  minHeight_ = std::max(std::abs(Font.Height), 24);
  return minHeight_;
}

int TOrbScaleSlider3::GetThumbWidth() const {
  const auto* s = SkinObject3();
  return s ? s->CursorRect.Width() : 8;
}

void TOrbScaleSlider3::ChangeSkinData() {
  skin::TspSkinCustomControl::ChangeSkinData();
  // The cached background belongs to the old skin; DrawScale builds a new one at the next draw.
  background_.reset();
}

void TOrbScaleSlider3::Resize() {
  // The background was made for the old size, so it is dropped here and rebuilt when next drawn.
  background_.reset();
  CalcMinHeight();
  if (OnChangeArea) OnChangeArea(true);
  skin::TspSkinCustomControl::Resize();
}

// ---- Drawing ------------------------------------------------------------------------------------------

void TOrbScaleSlider3::DrawPiece(TCanvas& c, const TRect& piece, int cx, int cy) {
  const auto* s = SkinObject3();
  const QImage* pic = s ? binding_.Picture(s->PictureIndex) : nullptr;
  if (!pic || piece.IsEmpty()) return;
  const int w = piece.Width(), h = piece.Height();
  vcl::TransparentBlt(c, vcl::Bounds(cx - w / 2, cy - h / 2, w, h), *pic, piece, s->TransparentColor);
}

void TOrbScaleSlider3::DrawControl(vcl::TBitmap& bitmap) {
  const TRect r = vcl::Bounds(0, 0, width(), height());
  TCanvas& c = bitmap.Canvas();
  if (snapshot_ && !moveCursorMode_) {
    c.Draw(0, 0, snapshot_->Image());
    return;
  }
  // Later layers cover earlier ones: scale, owner's lines, areas, critical mark, captions,
  // markers, move cursor, and the thumb on top.
  DrawScale(bitmap, r);
  DrawLineFromParent(c);
  auto* s = SkinObject3();
  if (smallArea_ > startView_) {
    const int x1 = PosToPixel(smallArea_, false);
    if (s) DrawArea(c, s->LTPoint.X, x1, 0, s->SelectAreaRect, s->ClSARect, s->LTSAPoint, s->RTSAPoint, s->LBSAPoint, s->RBSAPoint);
    else FillOpaque(c, {0, 1, x1, height() - 1}, vcl::clYellow);
  }
  if (bigArea_ > startView_) {
    // The big area starts where the small one ends and stops at the critical position; the rest
    // past it is drawn separately below. With small 20, big 80 and critical 60, and a view
    // starting at 0, the parts are 0 to 20, 20 to 60 and 60 to 80.
    int x0 = smallArea_ != -1 ? PosToPixel(smallArea_, false) : 0;
    const double end = bigArea_ > criticalPos_ && criticalPos_ > 0 ? criticalPos_ : bigArea_;
    const int x1 = PosToPixel(end, false);
    if (s) {
      // An area starting at the left edge is moved in to the skin's left inset, so that it does
      // not cover the border.
      if (x0 == 0) x0 = s->LTPoint.X;
      DrawArea(c, x0, x1, 0, s->BigSelectAreaRect, s->ClBSRect, s->LTBSPoint, s->RTBSPoint, s->LBBSPoint, s->RBBSPoint);
    } else {
      FillOpaque(c, {x0, 1, x1, height() - 1}, vcl::clGreen);
    }
  }
  if (bigArea_ > startView_ && bigArea_ > criticalPos_ && criticalPos_ > 0 && criticalPos_ < endView_) {
    int x0 = PosToPixel(criticalPos_, false);
    const int x1 = PosToPixel(bigArea_, false);
    if (s) {
      if (x0 == 0) x0 = s->LTPoint.X;
      DrawArea(c, x0, x1, 0, s->CriticalSelectAreaRect, s->ClCSRect, s->LTCSPoint, s->RTCSPoint, s->LBCSPoint, s->RBCSPoint);
    } else {
      FillOpaque(c, {x0, 1, x1, height() - 1}, vcl::clRed);
    }
  }
  // The critical mark, when some of it is on the ruler (a position far outside the view, or no
  // number at all, draws nothing, and no pixel arithmetic runs past the int range).
  const int criticalX = std::isfinite(criticalPos_) && criticalPos_ != -1 ? PosToPixel(criticalPos_, false) : INT_MIN;
  const int criticalW = s ? std::max(0, s->CriticalLabelRect.Width()) : 0;
  if (criticalX > -criticalW - 2 && criticalX < width() + criticalW + 2) {
    const int x = criticalX;
    const QImage* pic = s ? binding_.Picture(s->PictureIndex) : nullptr;
    if (s && pic && !s->CriticalLabelRect.IsEmpty()) {
      const int w = s->CriticalLabelRect.Width();
      vcl::TransparentBlt(c, {x - w / 2, 0, x - w / 2 + w, height()}, *pic, s->CriticalLabelRect, s->TransparentColor);
    } else {
      FillOpaque(c, {x - 2, 0, x + 1, height()}, vcl::clRed);
    }
  }
  DrawCaptions(bitmap, mainScaleTicks_, r);
  DrawMarker(c, r);
  if (moveCursorMode_) ShowMoveCursor(c, r);
  if (showThumb_) DrawThumb(c, r);
}

void TOrbScaleSlider3::DrawScale(vcl::TBitmap& b, const TRect& r) {
  TCanvas& c = b.Canvas();
  if (Skinned()) {
    // Building the skin image is done once and then reused until a resize or skin change drops it.
    if (!background_) {
      background_ = std::make_unique<vcl::TBitmap>(b.Width(), r.Height());
      skin::TspSkinCustomControl::CreateControlSkinImage(*background_);
    }
    c.Draw(0, r.Top, background_->Image());
    return;
  }
  FillOpaque(c, r, vcl::clBtnFace);
  DrawFrameRect(c, vcl::clBtnShadow, style_ != sRect3D, r);
}

void TOrbScaleSlider3::DrawLineFromParent(TCanvas& c) {
  if (!OnGetParametr || OnGetParametr(ipCommand, 10) == 0) return;
  const TColor color = OnGetColor ? OnGetColor(icpFullLine, 0) : vcl::clGreen;
  const int n = Trunc(OnGetParametr(ipSelBoundCount, 0));
  for (int i = 0; i < n; ++i) {
    // The owner sends these as pixels of the ruler, so they are not passed through PosToPixel;
    // negative ones are skipped.
    const int x = Trunc(OnGetParametr(ipSelBoundPos, i));
    if (x >= 0) DrawDotVertLineRect(c, x, 0, height(), cursorStyle_, color);
  }
}

void TOrbScaleSlider3::DrawArea(TCanvas& c, int x0, int x1, TColor, const TRect& piece, const TRect& cl, TPoint lt,
                                TPoint rt, TPoint lb, TPoint rb) {
  // The skin object is used unchecked, so this may be called only with a skin present, as
  // DrawControl does.
  const auto* s = SkinObject3();
  if (x1 - x0 <= 0) return;
  // Keeps the skin's bottom margin at any control height: a skin 30 high with its lower point at
  // 26 leaves 4 pixels, so a control of 40 ends the area at 36.
  const int bottom = height() + s->LBPoint.Y - s->SkinRect.Height();
  DrawSkinRect(binding_.Picture(s->PictureIndex), c, {x0, s->LTPoint.Y, x1, bottom}, piece, cl, lt, rt, lb, rb);
}

void TOrbScaleSlider3::DrawCaptions(vcl::TBitmap& b, bool top, const TRect& r) {
  TCanvas& c = b.Canvas();
  int s = width() / 100;
  // Ticks stand one hundredth of the width apart, but if that covers less than one unit, the width
  // of one unit is used. The step is kept at 1 or more, or the loop below would not advance.
  if (Trunc(dPixelTodPos(s)) == 0) s = dPosTodPixel(1.0);
  if (s <= 0) s = 1;
  const QString sample =
      (scaleType_ != 0 ? QString::fromStdString(OrbUTILS::TimeToStr(0, 1)) : QStringLiteral("0")) + stringAddition_;
  c.Font = Font;
  // Captions keep at least twice the sample's width between them. On 500 pixels with a sample 20
  // wide, the step is 5 and d is 40, so each eighth tick is long and labelled, the first at pixel
  // 40.
  const int d = 2 * c.TextWidth(sample);
  const int t = c.TextHeight(sample);
  int acc = 0;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  for (int x = 0; x <= width(); x += s) {
    int len = 4;
    if (acc >= d) {
      len = 6;
      acc = 0;
    }
    int captionRow;
    if (top) {
      FillOpaque(c, {x, r.Top + 1, x + 1, r.Top + len}, vcl::cl3DDkShadow);
      captionRow = r.Top + len;
    } else {
      FillOpaque(c, {x, r.Bottom - len, x + 1, r.Bottom - 1}, vcl::cl3DDkShadow);
      captionRow = r.Bottom - len - t;
    }
    if (len == 6) {
      const QString text = (scaleType_ != 0
                                ? QString::fromStdString(OrbUTILS::TimeToStr(Trunc(PixelToPos(x, false)), 1))
                                : QString::number(x)) +
                           stringAddition_;
      // A quarter of d is half the sample's width, which centres a caption of that width on its
      // tick.
      c.TextRect(vcl::Bounds(0, 0, width(), height()), x - d / 4, captionRow, text);
    }
    acc += s;
  }
}

void TOrbScaleSlider3::DrawTriangle(TCanvas& c, int x, ModeDrawTriangle mode, const TRect& r) {
  if (mode == mdtBoth) {
    DrawTriangle(c, x, mdtTop, r);
    DrawTriangle(c, x, mdtBottom, r);
    return;
  }
  const int y0 = mode == mdtTop ? r.Top : r.Bottom;
  // Keeps the corners of the base inside the left and right border when the marker stands at the
  // edge; the tip is left at x.
  auto fix = [&](int v) {
    if (v <= r.Left) v = r.Left + 1;
    if (v >= r.Right) v = r.Right - 1;
    return v;
  };
  c.Polygon({{fix(x - 4), y0}, {x, mode == mdtTop ? y0 + 4 : y0 - 4}, {fix(x + 4), y0}});
}

void TOrbScaleSlider3::DrawMarker(TCanvas& c, const TRect& r) {
  const auto* s = SkinObject3();
  for (int i = 0; i < Markers.Count(); ++i) {
    TOrbMarker3* m = Markers.GetMarker(i);
    if (!m->Visible()) continue;
    const int x = PosToPixel(m->Value(), false);
    if (x < 0 || x > width()) continue;
    if (s && binding_.Picture(s->PictureIndex)) {
      // The active marker's picture takes precedence over the fixed one, so a fixed marker that is
      // active looks active.
      const TRect& piece = i == Markers.ActivedMarker() ? s->ActivedMarkerRect
                           : m->Fixed                    ? s->FixedMarkerRect
                                                         : s->MarkerRect;
      DrawPiece(c, piece, x, s->YForMarker);
      continue;
    }
    const TColor color = i == Markers.ActivedMarker() ? vcl::clRed : vcl::clGreen;
    DrawDotVertLineRect(c, x, r.Top, r.Bottom, cursorStyle_, color);
    if (!m->Caption().isEmpty()) {
      c.Brush.Style = vcl::TBrushStyle::bsClear;
      c.Font = Font;
      c.Font.Color = color;
      // The caption goes to the side away from the ticks: with ticks on top and a height of 40 it
      // starts at 29, otherwise at 1.
      c.TextOut(x + 7, r.Top + (mainScaleTicks_ ? r.Bottom - r.Top - 11 : 1), m->Caption());
    }
    c.Pen.Color = color;
    c.Brush.Color = color;
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    DrawTriangle(c, x, mdtTop, r);
  }
}

void TOrbScaleSlider3::ShowMoveCursor(TCanvas& c, const TRect& r) {
  const int x = PosToPixel(moveCursorPos_, false);
  const auto* s = SkinObject3();
  if (s && binding_.Picture(s->PictureIndex)) {
    if (thumbType_ == ttCenter) DrawPiece(c, s->MoveCursorRect, x, r.Top + r.Height() / 2);
    else DrawPiece(c, s->SmallMoveCursorRect, x, s->YForMoveCursor);
    return;
  }
  const int h = r.Height(), top = r.Top;
  c.Pen.Color = vcl::clBtnShadow;
  c.Brush.Color = vcl::clBtnFace;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  // The outline is a body with a point at the bottom: for a height of 40 the sides end at 24 and
  // the tip is at 36.
  c.Polygon({{x - 4, top + 2}, {x - 4, top + (2 * h - 8) / 3}, {x, top + h - 4}, {x + 4, top + (2 * h - 8) / 3},
             {x + 4, top + 2}});
}

void TOrbScaleSlider3::DrawThumb(TCanvas& c, const TRect& r) {
  const int x = PosToPixel(selectPos_, false);
  // A thumb far outside the view is not drawn (nor is its outline computed past the int range).
  if (x < -GetThumbWidth() - 64 || x > width() + GetThumbWidth() + 64) return;
  const auto* s = SkinObject3();
  if (s && binding_.Picture(s->PictureIndex)) {
    if (thumbType_ == ttCenter) DrawPiece(c, s->CursorRect, x, r.Top + r.Height() / 2);
    else DrawPiece(c, s->SmallCursorRect, x, s->YForSmallCursor);
    return;
  }
  // Half the thumb width is taken off the height to leave room below the tip: an 8 pixel thumb on
  // a height of 40 gives sides to 24 and a tip at 36.
  const int t = GetThumbWidth() / 2, h = r.Height() - t, top = r.Top;
  c.Pen.Color = vcl::cl3DDkShadow;
  c.Brush.Color = vcl::clBtnFace;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Polygon({{x - t, top + 2}, {x - t, top + h * 2 / 3}, {x, top + h}, {x + t, top + h * 2 / 3}, {x + t, top + 2}});
}

// ---- Mouse -----------------------------------------------------------------------------------------

int TOrbScaleSlider3::HitTest(int x, int y) {
  // Besides its result the test leaves the marker index here, or -1. The result is 1 for the
  // thumb, 2 for a movable marker, 4 for a fixed one and 0 for none. The thumb is tested first, so
  // a marker beneath it cannot be grabbed.
  hoveredMarker_ = -1;
  const auto* s = SkinObject3();
  const bool skinned = s && binding_.Picture(s->PictureIndex);
  // Pixels of far-away positions held a million pixels off the control: the hit areas around
  // them stay inside the int range and no mouse point reaches them.
  auto nearby = [this](int px) { return std::clamp(px, -(1 << 20), width() + (1 << 20)); };
  const int xs = nearby(PosToPixel(selectPos_, false)), t = GetThumbWidth() / 2;
  if (showThumb_) {
    TRect th{xs - t, 0, xs + t, height()};
    // The small skinned thumb fills only part of the height, so above and below it the markers can
    // still be hit.
    if (skinned && thumbType_ == ttTop) {
      const int h = s->SmallCursorRect.Height(), y0 = s->YForSmallCursor - h / 2;
      th = {xs - t, y0, xs + t, y0 + h};
    }
    if (th.Contains({x, y})) return 1;
  }
  for (int i = 0; i < Markers.Count(); ++i) {
    TOrbMarker3* m = Markers.GetMarker(i);
    if (!m->Visible()) continue;
    const int xm = nearby(PosToPixel(m->Value(), false));
    bool hit;
    if (skinned) {
      const int w = s->MarkerRect.Width(), hm = s->MarkerRect.Height(), y1 = s->YForMarker - hm / 2;
      hit = TRect{xm - w / 2, y1, xm + w / 2, y1 + hm}.Contains({x, y});
    } else {
      // The strip is eight pixels wide and open on the left: a marker at 100 is hit from 97 to
      // 104.
      hit = xm - 4 < x && x <= xm + 4;
    }
    if (hit) {
      hoveredMarker_ = i;
      return m->Fixed ? 4 : 2;
    }
  }
  return 0;
}

void TOrbScaleSlider3::ApplyCursor(int cursor) {
  // Remembered because ZoomStep and MouseUp decide from the current shape whether it has to
  // change.
  currentCursor_ = cursor;
  SetCursor(cursor);
}

void TOrbScaleSlider3::StartAutoScroll(int direction) {
  timer_.Tag = direction;
  // Set again on each start, since a marker hint may have left the timer with its longer pause.
  timer_.SetInterval(150);
  timerHandler_ = [this] { OnTimer(); };
  timer_.SetEnabled(true);
}

void TOrbScaleSlider3::StopTimer() { timer_.SetEnabled(false); }

void TOrbScaleSlider3::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (shift & vcl::ssDouble) return;  // the double click took the second press
  if (moveCursorMode_) {
    skin::TspSkinCustomControl::MouseDown(button, shift, x, y);
    return;
  }
  if (TabStop()) setFocus();
  if (button == vcl::TMouseButton::mbLeft) {
    // Cleared so that OnPosChange after the release reports only changes made since this press.
    positionChanged_ = false;
    mouseState_ = HitTest(x, y);
    dragOffset_ = 0;
    if (mouseState_ == 1) {
      ApplyCursor(crTLCloseHand);
      // A thumb grabbed at the edge starts scrolling at once, without waiting for a mouse move.
      if (x <= GetThumbWidth()) StartAutoScroll(-1);
      else if (x >= width() - GetThumbWidth()) StartAutoScroll(1);
      // The distance between pointer and thumb is kept during the drag, so the thumb does not
      // jump: thumb at 100, press at 103, and a move to 153 puts it at 150.
      dragOffset_ = x - PosToPixel(selectPos_, false);
    } else if (mouseState_ == 2) {
      ApplyCursor(crTLCloseHand);
      dragOffset_ = x - PosToPixel(Markers.GetMarker(hoveredMarker_)->Value(), false);
    } else if (ZoomByMouse) {
      // Units per pixel at the press; ZoomStep derives the new scale from it and from the starting
      // pixel.
      zoomScale_ = width() ? (endView_ - startView_) / width() : 0;
      zoomStartX_ = x;
    } else {
      // With zooming off, a press elsewhere counts as a plain click, which MouseUp turns into a
      // position.
      mouseState_ = -1;
    }
    Invalidate();
  }
  skin::TspSkinCustomControl::MouseDown(button, shift, x, y);
}

void TOrbScaleSlider3::ZoomStep(int x) {
  // A step needs more than five pixels since the last one, and x must be positive because it is
  // the divisor below.
  if (!(std::abs(x - zoomStartX_) > 5 && x > 0)) return;
  mouseState_ = 3;
  if (currentCursor_ != crTLZoom) ApplyCursor(crTLZoom);
  // Dragging right zooms in: from pixel 100 at 2 units per pixel to pixel 200 gives 1, and both
  // parts around the selected position halve.
  const double k = zoomStartX_ * zoomScale_ / x;
  const double leftPart = selectPos_ - startView_, rightPart = endView_ - selectPos_;
  double carry = 0;
  double ns = zoomScale_ != 0 ? selectPos_ - leftPart * k / zoomScale_ : startView_;
  if (ns < minPos_) {
    // What does not fit before the minimum is added at the end, so the length survives: selected
    // 10, view 0 to 100, doubled, would start at -10 and becomes 0 to 200.
    carry = minPos_ - ns;
    ns = minPos_;
  }
  double ne = zoomScale_ != 0 ? rightPart * k / zoomScale_ + selectPos_ + carry : endView_;
  if (ne > maxPos_) {
    // The start gives way to the maximum only if nothing was carried over from the minimum;
    // otherwise it already stands at the minimum.
    if (carry == 0) ns -= ne - maxPos_;
    ne = maxPos_;
  }
  SetViewRange(ns, ne);
  // The new scale and pixel are the base for the next step, so each step is relative to the last
  // one and not to the press.
  zoomScale_ = k;
  zoomStartX_ = x;
}

void TOrbScaleSlider3::MouseMove(vcl::TShiftState shift, int x, int y) {
  if (moveCursorMode_) {
    skin::TspSkinCustomControl::MouseMove(shift, x, y);
    return;
  }
  switch (mouseState_) {
    case -1:
    case 4: {
      const int h = HitTest(x, y);
      ApplyCursor(h == 1 || h == 2 ? crTLHand : h == 4 ? vcl::crHandPoint : vcl::crDefault);
      // Moving off a pressed fixed marker cancels the jump to its value that MouseUp would make.
      if (mouseState_ == 4 && h != 4) mouseState_ = -1;
      if (hoveredMarker_ != lastHovered_) QToolTip::hideText();
      TOrbMarker3* m = Markers.GetMarker(hoveredMarker_);
      if ((h == 2 || h == 4) && Markers.ShowHint && m && !m->Hint.isEmpty()) {
        if (hoveredMarker_ != lastHovered_) {
          // The own hint is kept once, not the hint of the marker shown before this one.
          if (!showsMarkerHint_) savedHint_ = Hint();
          showsMarkerHint_ = true;
          markerHint_ = m->Hint;
          SetHint(m->Hint);
          timer_.SetInterval(kHintPause);
          timerHandler_ = [this] { OnHTimer(); };
          timer_.SetEnabled(true);
        }
      } else if (showsMarkerHint_) {
        // Back to the own hint, unless the owner set another one while the marker's showed.
        if (Hint() == markerHint_) SetHint(savedHint_);
        showsMarkerHint_ = false;
        markerHint_.clear();
      }
      lastHovered_ = hoveredMarker_;
      break;
    }
    case 1:
      // The thumb follows the pointer inside the ruler, or beyond an edge where the view cannot
      // scroll further. Anywhere else the timer takes over and scrolls.
      if ((x >= 0 && x <= width()) || (x <= 0 && Near(startView_, minPos_)) || (x >= width() && Near(endView_, maxPos_))) {
        SetSelectPos(PixelToPos(x - dragOffset_, false));
        StopTimer();
      } else if (!timer_.Enabled()) {
        StartAutoScroll(x <= 0 ? -1 : 1);
      }
      Invalidate();
      break;
    case 2: {
      TOrbMarker3* m = Markers.GetMarker(hoveredMarker_);
      if (m) {
        double v = PixelToPos(x - dragOffset_, false);
        if (OnMarkerPosChanging) OnMarkerPosChanging(Sender(), hoveredMarker_, v);
        m->SetValue(v);
        // Tells MouseUp that a marker was moved, so OnMarkerPosChange is raised once at the end of
        // the drag.
        markerMoved_ = 1;
        if (m->FullDraw() && OnChangeFullLine) OnChangeFullLine(true);
      }
      Invalidate();
      break;
    }
    // State 0 is a press on empty ruler; ZoomStep turns it into 3 once the pointer has moved far
    // enough, and such a release no longer sets the position.
    case 0:
    case 3:
      if (ZoomByMouse) ZoomStep(x);
      Invalidate();
      break;
    default:
      break;
  }
  skin::TspSkinCustomControl::MouseMove(shift, x, y);
}

void TOrbScaleSlider3::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  // The position and marker handlers raised here may free the ruler: the release ends there.
  const QPointer<TOrbScaleSlider3> self(this);
  if (button == vcl::TMouseButton::mbLeft && !moveCursorMode_) {
    const int s = mouseState_;
    // With state 10 SetSelectPos still aligns the position but does not ask OnPosChanging, which
    // is only for the drag itself.
    mouseState_ = 10;
    if (s == 1) ApplyCursor(vcl::crDefault);
    if (s == 4) {
      if (TOrbMarker3* m = Markers.GetMarker(hoveredMarker_)) SetSelectPos(m->Value());
    } else if (s != 2 && s != 3) {
      // While the timer scrolls, the position already follows the view's edge, and the release
      // pixel would pull it away.
      if (!timer_.Enabled()) SetSelectPos(PixelToPos(x - dragOffset_, false));
    }
    if (!self) return;
    if (markerMoved_ >= 0) {
      markerMoved_ = -1;
      if (OnMarkerPosChange) OnMarkerPosChange(Sender(), hoveredMarker_);
      if (!self) return;
    }
    if (currentCursor_ == crTLZoom || currentCursor_ == crTLCloseHand) ApplyCursor(vcl::crDefault);
    Invalidate();
  }
  mouseState_ = -1;
  // Copied and cleared, and the timer stopped, before the handler runs, so that it finds the ruler
  // with the drag finished.
  const bool changed = positionChanged_;
  positionChanged_ = false;
  StopTimer();
  if (changed && OnPosChange) {
    OnPosChange(Sender());
    if (!self) return;
  }
  skin::TspSkinCustomControl::MouseUp(button, shift, x, y);
}

void TOrbScaleSlider3::OnTimer() {
  // One step is 4 percent of the view: a length of 500 gives 20, and lengths under 25 still move
  // by 1.
  int step = Trunc((endView_ - startView_) * 0.04);
  if (step == 0) step = 1;
  BeginUpdate();
  const int x = mapFromGlobal(QCursor::pos()).x();
  // Held inside the edge zone (the press started the scroll there), one step toward that edge;
  // beyond the edge faster by one step for every three pixels.
  if (timer_.Tag > 0) {
    if (x > width()) step *= (x - width()) / 3;
    Scrolling(timer_.Tag * step);
    // The thumb is put on the edge the view scrolls toward, so it stays visible during the scroll.
    SetSelectPos(endView_);
  } else {
    if (x < 0) step *= (-x) / 3;
    Scrolling(timer_.Tag * step);
    SetSelectPos(startView_);
  }
  EndUpdate();
}

void TOrbScaleSlider3::OnHTimer() {
  // The timer repeats until stopped, so it is switched off first to show the hint once.
  StopTimer();
  QToolTip::showText(QCursor::pos(), Hint(), this);
}

void TOrbScaleSlider3::DblClick() {
  if (isEnabled() && OnDblClick) OnDblClick(Sender());
}

// The left double click raises OnDblClick itself (the ruler has no click events, so the control
// layer would not) and goes no further: its second press makes no MouseDown.
void TOrbScaleSlider3::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    skin::TspSkinCustomControl::mouseDoubleClickEvent(e);
    return;
  }
  e->accept();
  DblClick();
}

}  // namespace orb::tl
