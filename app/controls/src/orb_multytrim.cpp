// The trim bar: properties, the value scales, the layout of its parts and the binding of its
// skin object.
#include "orb/orb_multytrim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include <QPointer>

#include "multytrim_internal.h"

namespace orb {

using vcl::Rect;

namespace multytrim {

int RoundPos(double p) {
  if (std::isnan(p)) return 0;
  double t = std::trunc(p);
  const double r = p - t;
  if (r > 0.5)
    t += 1;
  else if (r < -0.5)
    t -= 1;
  return ClampToInt(t);
}

int ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(v);
}

Band CentredBand(int top, int height, int64_t size) {
  // Signed, and kept inside the bar: a band wider than the bar fills it.
  const int64_t h = std::max(0, height);
  const int64_t s = std::min<int64_t>(size, h);
  return {top + static_cast<int>((h - s) / 2), top + static_cast<int>((h + s) / 2)};
}

}  // namespace multytrim

using namespace multytrim;

TOrbMultyTrim::TOrbMultyTrim(QWidget* parent) : TspSkinCustomControl(parent, QStringLiteral("OrbMultyTrim")) {
  Selections.OnChange = [this] { Invalidate(); };
  Markers.OnChange = [this] { Invalidate(); };
  hoverValue_ = minValue_ - 1;
  SetShowZoom(false);
  // The cursors of the handles, in the application's cursor slots.
  vcl::TScreen& screen = vcl::Screen();
  screen.SetCursors(kCursorHand, QCursor(Qt::OpenHandCursor));
  screen.SetCursors(22, QCursor(Qt::SizeVerCursor));
  screen.SetCursors(kCursorMoveRight, QCursor(Qt::SizeHorCursor));
  screen.SetCursors(kCursorMoveLeft, QCursor(Qt::SizeHorCursor));
  screen.SetCursors(25, QCursor(Qt::SizeHorCursor));
  screen.SetCursors(kCursorClosedHand, QCursor(Qt::ClosedHandCursor));
  screen.SetCursors(kCursorMoveLeftBound, QCursor(Qt::SplitHCursor));
  screen.SetCursors(kCursorMoveRightBound, QCursor(Qt::SplitHCursor));
  screen.SetCursors(29, QCursor(Qt::SizeAllCursor));
  screen.SetCursors(30, QCursor(Qt::SizeAllCursor));
  resize(150, 16);
  UpdateLayout();
}

TOrbMultyTrim::~TOrbMultyTrim() {
  // The lists' notifications point at this control.
  Selections.OnChange = nullptr;
  Markers.OnChange = nullptr;
  for (int i = 0; i < Selections.GetCount(); ++i) Selections.GetSelection(i)->OnChange = nullptr;
  for (int i = 0; i < Markers.GetCount(); ++i) Markers.GetMarker(i)->OnChange = nullptr;
}

// ---- Properties ----------------------------------------------------------------------------------------
void TOrbMultyTrim::SetSizeSelectBar(uint32_t v) {
  sizeSelectBar_ = v;
  UpdateLayout();
}

void TOrbMultyTrim::SetUseFade(bool on) {
  if (on == useFade_) return;
  useFade_ = on;
  Selections.SetUseFade(on);
  Invalidate();
}

void TOrbMultyTrim::SetShowThumb(bool on) {
  if (on == showThumb_) return;
  showThumb_ = on;
  Invalidate();
}

void TOrbMultyTrim::SetShowBoundaryThumb(bool on) {
  if (on == showBoundaryThumb_) return;
  showBoundaryThumb_ = on;
  Invalidate();
}

void TOrbMultyTrim::SetShowZoom(bool on) {
  showZoom_ = on;
  // The gap between the two bars shows the parent.
  SetTransparent(on);
  GetSkinData();
  UpdateLayout();
  Fire(OnChangeLinesCount);
}

void TOrbMultyTrim::SetCanFocused(bool on) {
  if (on == canFocused_) return;
  canFocused_ = on;
  SetTabStop(on);
}

void TOrbMultyTrim::SetLogariphmic(bool on) {
  if (on == logariphmic_) return;
  logariphmic_ = on;
  Resize();
}

void TOrbMultyTrim::SetValue(int32_t v) {
  if (v > maxValue_)
    v = maxValue_;
  else if (v < minValue_)
    v = minValue_;
  if (v == value_) return;
  value_ = v;
  Invalidate();
  Fire(OnChange);
}

void TOrbMultyTrim::SetMinValue(int32_t v) {
  if (v == minValue_) return;
  minValue_ = v;
  // The value comes inside the new scale, from either side: a scale turned round for a while
  // (MinValue above MaxValue) may have left it beyond the other end.
  if (value_ < minValue_ || value_ > maxValue_) {
    const QPointer<TOrbMultyTrim> self(this);
    SetValue(v);
    if (!self) return;  // the change handler freed the bar
  }
  hoverValue_ = int32_t(std::max<int64_t>(int64_t(v) - 1, std::numeric_limits<int32_t>::min()));
  UpdateLayout();
}

void TOrbMultyTrim::SetMaxValue(int32_t v) {
  if (v == maxValue_) return;
  maxValue_ = v;
  if (value_ < minValue_ || value_ > maxValue_) {  // from either side, as in SetMinValue
    const QPointer<TOrbMultyTrim> self(this);
    SetValue(v);
    if (!self) return;  // the change handler freed the bar
  }
  UpdateLayout();
}

// The view rule runs also for an unchanged value, so a view left beyond a narrowed range is
// brought inside it by the next assignment.
void TOrbMultyTrim::SetStartView(int32_t v) { SetView(v, endView_); }
void TOrbMultyTrim::SetEndView(int32_t v) { SetView(startView_, v); }

void TOrbMultyTrim::SetView(int32_t start, int32_t end) {
  start = std::min(std::max(start, minValue_), maxValue_);
  end = std::min(std::max(end, minValue_), maxValue_);
  if (end < start) std::swap(start, end);
  startView_ = start;
  endView_ = end;
  UpdateLayout();
}

void TOrbMultyTrim::SetPower(int32_t v) {
  power_ = v;
  UpdateLayout();
}

void TOrbMultyTrim::SetThumbType(TOrbMTThumbType type) {
  if (type == thumbType_) return;
  thumbType_ = type;
  UpdateLayout();
}

// ---- Scales --------------------------------------------------------------------------------------------
TOrbMultyTrim::Scale TOrbMultyTrim::ScaleOf(bool full) const {
  if (full || startView_ == endView_) return {double(minValue_), double(maxValue_)};
  return {double(std::min(startView_, endView_)), double(std::max(startView_, endView_))};
}

int TOrbMultyTrim::ValueToPos(int32_t v, bool full, bool clamp, bool absolute) const {
  const Scale s = ScaleOf(full);
  if (s.lo == s.hi) return v;
  double value = v;
  if (clamp) value = std::min(std::max(value, s.lo), s.hi);
  const double w = track_.Width();
  double p;
  // The power law holds wherever the scale reaches, below 0 too, so PosToValue reads back what is drawn;
  // only a value at or below a scale that starts at 0 or above keeps the linear rule.
  if (logariphmic_ && w > 1 && (value > 0 || s.lo < 0)) {
    const double r = (value - s.lo) / (s.hi - s.lo);
    p = s.hi > 0 ? w * (1 - std::pow(1 - r, power_)) : w * std::pow(r, power_);
  } else {
    const double r = absolute ? (value - s.lo) / (s.hi - s.lo) : value / (s.hi - s.lo);
    p = w * r;
  }
  int pos = RoundPos(p);
  if (absolute) pos = ClampToInt(double(pos) + track_.Left);
  return maxValue_ == 0 ? 0 : pos;
}

int32_t TOrbMultyTrim::PosToValue(int x, int y, bool absolute) const {
  const bool view = showZoom_ && y >= height() / 2;
  const Scale s = ScaleOf(!view);
  double px = x;
  if (absolute) px -= track_.Left;
  if (width() == 0) return ClampToInt(px);
  const double w = track_.Width();
  const double span = s.hi - s.lo;
  double relative;
  if (logariphmic_ && w > 1) {
    if (px > w) {
      relative = span;
    } else if (px < 0) {
      relative = 0;
    } else {
      const double r = px / w;
      relative = s.hi > 0 ? (1 - std::pow(1 - r, 1.0 / power_)) * span : std::pow(r, 1.0 / power_) * span;
    }
  } else {
    // A track without width maps every point to the scale's start.
    relative = w > 0 ? double(int64_t(px) * int64_t(span)) / w : 0;
  }
  if (absolute) relative += s.lo;
  const int value = RoundPos(relative);
  if (maxValue_ == minValue_) return 0;
  if (ThumbWidth() == width()) return maxValue_ / 2;
  return value;
}

int TOrbMultyTrim::ThumbWidth() const {
  if (skinObject_)
    return thumbType_ == TOrbMTThumbType::ttTop ? skinObject_->SmallButtonRect.Width() : skinObject_->ButtonRect.Width();
  return showZoom_ ? height() / 6 : height() / 2;
}

// ---- Layout --------------------------------------------------------------------------------------------
void TOrbMultyTrim::UpdateLayout() {
  const int W = width(), H = height();
  const TOrbMultyTrimSkinData* sd = skinObject_;
  if (!showZoom_) {
    upperBar_ = Rect(0, 0, W, H);
    lowerBar_ = TRect{};
  } else if (sd) {
    upperBar_ = Rect(0, 0, W, sd->TrackArea.Bottom);
    lowerBar_ = Rect(0, H - sd->SkinRect.Height() + sd->TrackArea.Top, W, H);
  } else {
    upperBar_ = Rect(0, 0, W, H / 3);
    lowerBar_ = Rect(0, 2 * H / 3, W, H);
  }
  const int tw = ThumbWidth();
  const int h = upperBar_.Height();
  if (sd) {
    track_ = Rect(sd->TrackArea.Left, sd->TrackArea.Top, W - (sd->SkinRect.Width() - sd->TrackArea.Width()) / 2,
                  sd->TrackArea.Bottom);
  } else {
    const Band band = CentredBand(0, h, sizeSelectBar_);
    track_ = Rect(tw / 2 + 2, band.top, W - tw / 2 - 2, band.bottom);
  }
  if (thumbType_ == TOrbMTThumbType::ttTop) {
    if (UsableSkinData() && !sd->SmallButtonRect.IsEmpty()) {
      thumbTop_ = sd->YForThumb - sd->SmallButtonRect.Height() / 2;
      thumbBottom_ = thumbTop_ + sd->SmallButtonRect.Height();
    } else {
      thumbTop_ = 2;
      thumbBottom_ = h / 2;
    }
  } else if (UsableSkinData() && !sd->ButtonRect.IsEmpty()) {
    thumbBottom_ = track_.Top + track_.Height() / 2 + sd->ButtonRect.Height() / 2;
    thumbTop_ = thumbBottom_ - sd->ButtonRect.Height();
  } else {
    thumbTop_ = 2;
    thumbBottom_ = h - 2;
  }
  if (sd && !sd->MarkerRect.IsEmpty()) {
    markerTop_ = sd->YForMarker - sd->MarkerRect.Height() / 2;
    markerBottom_ = markerTop_ + sd->MarkerRect.Height();
  } else {
    markerTop_ = track_.Top;
    markerBottom_ = track_.Bottom;
  }
  if (showZoom_) {
    zoomArea_.Left = ValueToPos(startView_, true, false, true);
    zoomArea_.Right = ValueToPos(endView_, true, false, true);
    zoomArea_.Top = upperBar_.Bottom;
    zoomArea_.Bottom = sd ? zoomArea_.Top + sd->ZoomMoveRect.Height() : 4 * h / 3;
  } else {
    zoomArea_ = TRect{};
  }
  Invalidate();
}

void TOrbMultyTrim::Resize() {
  DropBackground();
  UpdateLayout();
  TspSkinCustomControl::Resize();
}

void TOrbMultyTrim::DropBackground() {
  backgroundValid_ = false;
  background_.SetSize(0, 0);
}

// ---- Skin binding --------------------------------------------------------------------------------------
namespace {

// Coordinates of a skin lie within a picture; one beyond this reach is no coordinate (a skin
// written by hand may hold anything), and the sums of the layout would leave 32 bits.
constexpr int32_t kSkinReach = 1 << 15;

bool Plausible(int32_t v) { return v >= -kSkinReach && v <= kSkinReach; }
bool Plausible(const TRect& r) {
  return Plausible(r.Left) && Plausible(r.Top) && Plausible(r.Right) && Plausible(r.Bottom);
}

// Every coordinate the bar lays out and draws with (colours are no coordinates).
bool PlausibleCoordinates(const TOrbMultyTrimSkinData& sd) {
  if (!Plausible(sd.SkinRect) || !Plausible(sd.TrackArea) || !Plausible(sd.ButtonRect) ||
      !Plausible(sd.ActiveButtonRect))
    return false;
  for (const auto& row : TOrbMultyTrimSkinData::Keys()) {
    if (row.form == skin::Form::Colour) continue;
    const bool ok = std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(sd.*member)>;
          if constexpr (std::is_same_v<T, int32_t>) return Plausible(sd.*member);
          else if constexpr (std::is_same_v<T, TRect>) return Plausible(sd.*member);
          else if constexpr (std::is_same_v<T, vcl::TPoint>) return Plausible((sd.*member).X) && Plausible((sd.*member).Y);
          else return true;
        },
        row.field);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void TOrbMultyTrim::GetSkinData() {
  // The height change below comes back here through the resize.
  if (binding_in_progress_) return;
  binding_in_progress_ = true;
  // Known before the base's binding, which asks Skinned() whether the parent shows through.
  skinObject_ = binding_.Object<TOrbMultyTrimSkinData>();
  // A skin object whose coordinates are out of all reach is not used: the default look serves.
  if (skinObject_ && !PlausibleCoordinates(*skinObject_)) skinObject_ = nullptr;
  TspSkinCustomControl::GetSkinData();
  if (skinObject_) {
    int w = width(), h = height();
    CalcSize(w, h);
    if (h != height()) resize(width(), h);
  }
  binding_in_progress_ = false;
}

void TOrbMultyTrim::ChangeSkinData() {
  TspSkinCustomControl::ChangeSkinData();
  DropBackground();
  UpdateLayout();
}

void TOrbMultyTrim::CalcSize(int& width, int& height) {
  TspSkinCustomControl::CalcSize(width, height);
  if (showZoom_ && skinObject_)
    height = skinObject_->SkinRect.Height() - skinObject_->TrackArea.Top + skinObject_->TrackArea.Bottom +
             skinObject_->YBetweenScale;
}

bool TOrbMultyTrim::Skinned() const { return skinObject_ && Picture() && !SkinRect.IsEmpty(); }

}  // namespace orb
