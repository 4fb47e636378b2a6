/*
 * Holds an envelope, a curve of points ordered by X, and handles its mapping to pixels, editing,
 * resizing and drawing. Edits change points_ and go through RedrawMe, which marks the curve as
 * changed and notifies the owner; Draw then paints it inside the rectangle that SetDrawRect
 * supplied. A segment drag runs from StartMoveLine through MoveLine to SendMouseEvent, which
 * reports the changed points. Dragging a clip edge is bracketed by BeginExternChange and
 * EndExternChange, with AdaptToWidth following the width in between. These steps share current_,
 * the point last touched, and anchor_, the point tied to the dragged edge.
 */
#include <algorithm>
#include <cmath>

#include "timeline/orb_line_container3.h"
#include "timeline/orb_timeline_items.h"

namespace orb::tl {

TOrbEnvelope3::TOrbEnvelope3(TOrbTLEnvelopeType type) : type_(type) {}

// recalc_ is overwritten, not combined. A caller whose change leaves the curve's shape alone
// passes the present recalc_, because passing false would cancel a pending rebuild of the Bezier
// samples.
void TOrbEnvelope3::RedrawMe(bool recalc) {
  Changed = true;
  recalc_ = recalc;
  if (OnRedraw) OnRedraw(nullptr);
}

void TOrbEnvelope3::SetMinY(double v) {
  minY_ = v;
  RedrawMe(true);
}

void TOrbEnvelope3::SetMaxY(double v) {
  maxY_ = v;
  RedrawMe(true);
}

void TOrbEnvelope3::SetLineWidth(int v) {
  if (v == lineWidth_ || v <= 0) return;
  lineWidth_ = v;
  RedrawMe(recalc_);
}

void TOrbEnvelope3::SetPointRadius(int v) {
  if (v == pointRadius_ || v <= 0) return;
  pointRadius_ = v;
  RedrawMe(recalc_);
}

void TOrbEnvelope3::SetType(TOrbTLEnvelopeType t) {
  if (t == type_) return;
  // The sampled curve belongs to the Bezier type; its count of 0 makes Draw build it anew when
  // that type returns.
  if (t != etBezier) {
    curveX_.clear();
    curveY_.clear();
    curveCount_ = 0;
  }
  type_ = t;
  RedrawMe(true);
}

void TOrbEnvelope3::SetSkinName(const QString& name) {
  if (name == skinName_) return;
  skinName_ = name;
  RedrawMe(true);
}

void TOrbEnvelope3::SetVisible(bool v) {
  if (v == Visible) return;
  Visible = v;
  RedrawMe(true);
}
void TOrbEnvelope3::SetEnabled(bool v) {
  if (v == Enabled) return;
  Enabled = v;
  RedrawMe(recalc_);
}
void TOrbEnvelope3::SetSelected(bool v) {
  if (v == Selected) return;
  Selected = v;
  RedrawMe(recalc_);
}

// An index out of range reads as 0.0 instead of failing; StartMoveLine relies on this when there
// are too few points.
double TOrbEnvelope3::GetValueX(int i) const { return i >= 0 && i < GetCountNew() ? points_[i].X : 0.0; }
double TOrbEnvelope3::GetValueY(int i) const { return i >= 0 && i < GetCountNew() ? points_[i].Y : 0.0; }

// ---- Mapping --------------------------------------------------------------------------------------------

// A zero value range or a rectangle without height would divide by zero: the value then maps to
// the bottom row and every row to minY_.
double TOrbEnvelope3::EnvelopeToPoint(double v) const {
  if (maxY_ == minY_) return rect_.Bottom;
  // Rows grow downwards while values grow upwards. With rows 0 to 100 and values 0 to 50, the
  // value 10 lands on row 100 - 10 * 100 / 50 = 80.
  return rect_.Bottom + (minY_ - v) * (rect_.Bottom - rect_.Top) / (maxY_ - minY_);
}

double TOrbEnvelope3::PointToEnvelope(int row) const {
  if (rect_.Bottom == rect_.Top) return minY_;
  // The inverse of EnvelopeToPoint: in the same setting row 80 gives 0 + 20 * 50 / 100 = 10.
  return minY_ + double(rect_.Bottom - row) * (maxY_ - minY_) / (rect_.Bottom - rect_.Top);
}

// Converts a difference, not a position, and works in whole numbers: 10.9 counts as 10 and becomes
// 20 pixels for a height of 100 and a range of 50. A range that truncates to 0 yields MulDiv's -1.
int TOrbEnvelope3::EnvelopeLenToPointLen(double d) const {
  return MulDiv(Trunc(d), rect_.Bottom - rect_.Top, Trunc(maxY_ - minY_));
}

double TOrbEnvelope3::PointLenToEnvelopeLen(int n) const {
  return MulDiv(n, Trunc(maxY_ - minY_), rect_.Bottom - rect_.Top);
}

// Both borders are measured upwards from the bottom of the raw rectangle. For a height of 200 from
// row 0, borders of 90 and 10 percent give rows 20 and 180; as pixels they give rows 110 and 190.
void TOrbEnvelope3::RecalculateRect(TRect& r) const {
  const int t = raw_.Top, b = raw_.Bottom;
  if (borderInPixel_) {
    r.Top = b - topBorder_;
    r.Bottom = b - bottomBorder_;
  } else {
    r.Top = b - MulDiv(topBorder_, b - t, 100);
    r.Bottom = b - MulDiv(bottomBorder_, b - t, 100);
  }
}

void TOrbEnvelope3::SetBounds(bool inPixel, int top, int bottom) {
  if (inPixel == borderInPixel_ && top == topBorder_ && bottom == bottomBorder_) return;
  borderInPixel_ = inPixel;
  // A top border below the bottom one would turn the rectangle upside down, so it is put one
  // above: top 10 with bottom 20 is stored as 21.
  topBorder_ = bottom > top ? bottom + 1 : top;
  bottomBorder_ = bottom;
  RecalculateRect(rect_);
  RedrawMe(true);
}

// ---- Points ---------------------------------------------------------------------------------------------

int TOrbEnvelope3::FindIndex(double x, bool inUnits) {
  // Returns the first index whose X is not below x, or the count when x lies past the last point.
  // For points at 0, 10 and 20, x = 10 gives 1, x = 15 gives 2 and x = 25 gives 3.
  if (!inUnits) x = ToUnits(x);
  const int n = GetCountNew();
  int k;
  if (n == 0 || points_[0].X >= x) {
    k = 0;
  } else {
    k = n;
    for (int i = 0; i + 1 < n; ++i)
      if (points_[i].X < x && x <= points_[i + 1].X) {
        k = i + 1;
        break;
      }
  }
  // Besides searching, this clears skip_ when x falls on a point: no neighbour has to be left out
  // then. GetCurrentValue depends on this side effect.
  if (k < n && Near(points_[k].X, x)) skip_ = 0;
  return k;
}

// Sets X while keeping the points in order: a point that passes a neighbour is taken out and
// inserted at its new place. Its index may therefore change, and callers must continue with
// current_ instead of i.
void TOrbEnvelope3::SetValueX(int i, double x) {
  const int n = GetCountNew();
  if (i < 0 || i >= n) return;
  // The points are ordered by X: a NaN has no place among them, the point keeps its X.
  if (std::isnan(x)) {
    current_ = i;
    return;
  }
  bool move = i > 0 && points_[i - 1].X > x;
  // A point set onto its left neighbour is put one unit to the right, so the two stay apart.
  if (i > 0 && points_[i - 1].X == x) x += 1.0;
  if (i < n - 1 && points_[i + 1].X < x) move = true;
  if (move) {
    const int j = FindIndex(x, true);
    if (j != i) {
      const TOrbPoint p = points_[i];
      points_.erase(points_.begin() + i);
      // Erasing the point moves later indices down by one. Moving point 1 of 0, 10, 20, 30 to X =
      // 25 finds j = 3 and inserts at 2, between 20 and 30.
      const int at = i < j ? j - 1 : j;
      points_.insert(points_.begin() + at, p);
      if (externDir_ != 0) {
        // During an edge drag the anchor has to keep naming the same point when another one jumps
        // over it.
        if (j < anchor_ && anchor_ < i) ++anchor_;
        else if (i < anchor_ && anchor_ < j) --anchor_;
      }
      i = at;
    }
  }
  points_[i].X = x;
  current_ = i;
  RedrawMe(true);
}

void TOrbEnvelope3::SetValueY(int i, double y) {
  if (i >= 0 && i < GetCountNew()) points_[i].Y = y;
  RedrawMe(true);
}

void TOrbEnvelope3::SetValue(int i, TOrbPoint p) {
  SetValueX(i, p.X);
  // The point may have changed places in SetValueX, so Y goes to current_.
  SetValueY(current_, p.Y);
}

// Returns the index of the new point, or -1 when it is refused: constant and line envelopes hold
// no more than two points this way, and a NaN has no place in the order. A point added at an
// existing X goes in front of the old one, which BeginExternChange makes use of.
int TOrbEnvelope3::AddPoint(double x, double y) {
  if ((type_ == etConst || type_ == etLine) && GetCountNew() == 2) return -1;
  if (std::isnan(x)) return -1;
  const int at = FindIndex(x, true);
  points_.insert(points_.begin() + at, TOrbPoint{x, y});
  current_ = at;
  SetValueX(at, x);
  SetValueY(current_, y);
  RedrawMe(true);
  return current_;
}

void TOrbEnvelope3::DeletePoint(int i) {
  if (i < 0 || i >= GetCountNew()) return;
  // The handler runs before the point is erased, so the index it gets still names that point.
  if (OnDeletePoint) {
    const auto alive = Alive();
    OnDeletePoint(nullptr, nullptr, nullptr, this, i);
    if (alive.expired()) return;  // the handler freed the envelope's clip
  }
  // The anchor keeps naming the same point after the erase shifts the indices.
  if (i < anchor_) --anchor_;
  points_.erase(points_.begin() + i);
  RedrawMe(true);
}

void TOrbEnvelope3::Clear() {
  // The two end points remain, since they carry the envelope across the whole width.
  if (points_.size() > 2) points_.erase(points_.begin() + 1, points_.end() - 1);
  for (TOrbPoint& p : points_) p.Y = (maxY_ - minY_) * 0.5;
  RedrawMe(true);
}

// ---- Values ---------------------------------------------------------------------------------------------

double TOrbEnvelope3::LineValueBetweenPoint(int i1, int i2, double x, bool inUnits) {
  // Interpolates between two points, in any index order. An index off either end yields the value
  // of that end, so callers may pass k - 1 and k without checks. With inUnits false, x comes in as
  // pixels and the result is a row. Between (0, 10) and (100, 30), x = 25 gives 15.
  const int n = GetCountNew();
  if (n == 0) return 0.0;
  if (i1 > i2) std::swap(i1, i2);
  if (i1 < 0) return ValueOf(0, inUnits);
  if (i2 >= n) return ValueOf(n - 1, inUnits);
  if (!inUnits) x = ToUnits(x);
  if (Near(x, points_[i1].X)) return ValueOf(i1, inUnits);
  if (Near(x, points_[i2].X)) return ValueOf(i2, inUnits);
  const double x1 = points_[i1].X, y1 = points_[i1].Y;
  double x2 = points_[i2].X, y2 = points_[i2].Y;
  if (type_ == etLine && externDir_ != 0) {
    x2 = savedX_;
    y2 = savedY_;
  }
  // Two points on one X make no line: the value of the first one holds.
  const double v = x2 == x1 ? y1 : ((y2 - y1) * x + y1 * x2 - x1 * y2) / (x2 - x1);
  return inUnits ? v : EnvelopeToPoint(v);
}

double TOrbEnvelope3::BezierValueBetweenPoint(double x, bool inUnits) {
  if (inUnits) x = ToPixels(x);
  // Sequential reading resumes at the segment found last, which saves rescanning the samples. This
  // works for an x that does not decrease, because earlier segments are not looked at again.
  const int start = reading_ ? readCursor_ : 0;
  // The samples are rows, so a value in units is derived from the row cut to a whole pixel.
  auto answer = [&](double row) { return inUnits ? PointToEnvelope(Trunc(row)) : row; };
  for (int s = start; s < curveCount_; ++s) {
    // The matches on a sample come before the interpolation, which keeps two samples on one X from
    // causing a division by zero.
    if (s > 0 && Near(x, curveX_[s - 1])) return answer(curveY_[s - 1]);
    if (Near(x, curveX_[s])) return answer(curveY_[s]);
    if (s > 0 && curveX_[s - 1] <= x && x < curveX_[s]) {
      if (reading_) readCursor_ = s;
      const double x1 = curveX_[s - 1], y1 = curveY_[s - 1], x2 = curveX_[s], y2 = curveY_[s];
      return answer(((y2 - y1) * x + y1 * x2 - x1 * y2) / (x2 - x1));
    }
  }
  return 0.0;
}

double TOrbEnvelope3::GetCurrentValue(double x, bool inUnits) {
  const int n = GetCountNew();
  if (n == 0) return 0.0;
  if (type_ == etConst) return ValueOf(0, inUnits);
  if (type_ == etLine) return LineValueBetweenPoint(0, 1, x, inUnits);
  // Until the samples are built, or with fewer than three points, a Bezier envelope is read as
  // straight segments by the code below.
  if (type_ == etBezier && n >= 3 && !curveX_.empty() && !curveY_.empty() && curveCount_ > 0)
    return BezierValueBetweenPoint(x, inUnits);
  const int k = FindIndex(x, inUnits);
  // FindIndex must run first, as it may clear skip_. For k = 2 a skip_ of 1 interpolates between
  // points 0 and 2, a skip_ of -1 between points 1 and 3, and 0 between 1 and 2; the point left
  // out is the one being moved.
  current_ = skip_ == 1 ? k - 1 : k;
  return LineValueBetweenPoint(current_ - 1, skip_ != 0 ? current_ + 1 : current_, x, inUnits);
}

// Samples the curve in pixels, with X relative to the rectangle's left edge. Each inner point
// bends an arc from the midpoint before it to the midpoint after it, so neighbouring arcs meet at
// a shared midpoint. The end points are added as they are, which leaves straight pieces at both
// ends. Four points give 2 + 2 * CurveSteps samples.
int TOrbEnvelope3::CreateBezierArray() {
  curveX_.clear();
  curveY_.clear();
  curveCount_ = 0;
  const int n = GetCountNew();
  // Fewer than two steps would divide by zero in the computation of t.
  if (n < 3 || CurveSteps < 2) return 0;
  std::vector<double> xs, ys;
  auto px = [&](int i) { return ToPixels(points_[i].X); };
  auto py = [&](int i) { return EnvelopeToPoint(points_[i].Y); };
  xs.push_back(px(0));
  ys.push_back(py(0));
  for (int i = 1; i <= n - 2; ++i) {
    const double p0x = px(i - 1), p0y = py(i - 1), p1x = px(i), p1y = py(i), p2x = px(i + 1), p2y = py(i + 1);
    const double ax = p0x + (p1x - p0x) * 0.5, ay = p0y + (p1y - p0y) * 0.5;
    const double dx = p2x + (p1x - p2x) * 0.5, dy = p2y + (p1y - p2y) * 0.5;
    for (int k = 0; k < CurveSteps; ++k) {
      // t includes both 0 and 1, so each arc starts and ends exactly on its midpoints.
      const double t = double(k) / (CurveSteps - 1);
      auto lerp = [t](double a, double b) { return a + (b - a) * t; };
      // de Casteljau on A, P1, P1, D.
      const double q0x = lerp(ax, p1x), q0y = lerp(ay, p1y), q1x = p1x, q1y = p1y, q2x = lerp(p1x, dx),
                   q2y = lerp(p1y, dy);
      const double r0x = lerp(q0x, q1x), r0y = lerp(q0y, q1y), r1x = lerp(q1x, q2x), r1y = lerp(q1y, q2y);
      xs.push_back(lerp(r0x, r1x));
      ys.push_back(lerp(r0y, r1y));
    }
  }
  xs.push_back(px(n - 1));
  ys.push_back(py(n - 1));
  // The arrays are replaced together with their count, which readers use as their loop limit.
  curveX_ = std::move(xs);
  curveY_ = std::move(ys);
  curveCount_ = static_cast<int>(curveX_.size());
  return curveCount_;
}

// ---- Placement and skin -----------------------------------------------------------------------------------

void TOrbEnvelope3::SetDrawRect(const TRect& r) {
  // The uncut rectangle is kept because SetBounds derives rect_ from it again when the borders
  // change.
  raw_ = r;
  TRect rr = r;
  RecalculateRect(rr);
  // The visible part: the rectangle cut to the ruler's view, in pixels of the same space.
  if (Param && Param->OnGetParametr) {
    const double start = Param->Get(ipScalePos, 0), end = Param->Get(ipScalePos, 1);
    viewLeft_ = Param->Get(ipPosToPixel, std::max(Param->Get(ipPixelToPos, r.Left), start));
    viewRight_ = Param->Get(ipPosToPixel, std::min(Param->Get(ipPixelToPos, r.Right), end));
  } else {
    viewLeft_ = r.Left;
    viewRight_ = r.Right;
  }
  const int oldWidth = rect_.Width();
  // An envelope that merely moved keeps its points and samples, as both are relative to the left
  // edge.
  if (rr.Width() == rect_.Width() && rr.Height() == rect_.Height()) {
    rect_ = rr;
    return;
  }
  Changed = true;
  const bool heightChanged = rr.Height() != rect_.Height();
  rect_ = rr;
  // A width change caused by a pending zoom leaves the points alone; otherwise it would be taken
  // for an edit of the clip. The samples hold pixel rows, so a new height needs them rebuilt.
  if (rr.Width() == oldWidth || zoomPending_ || points_.empty()) {
    if (heightChanged) recalc_ = true;
    return;
  }
  AdaptToWidth(oldWidth);
}

void TOrbEnvelope3::GetSkinData() {
  skin::TspSkinData* d = Param ? Param->SkinData() : nullptr;
  // Cleared first, so that a missing or different skin leaves no old pointer behind; Draw then
  // uses its plain colours. The object belongs to the skin data.
  skin_ = nullptr;
  if (!d || d->Empty()) return;
  const int i = d->GetControlIndex(skinName_);
  if (i != -1) skin_ = dynamic_cast<orb::TOrbEnvelopeSkinData*>(d->Control(i));
}

// ---- Editing ----------------------------------------------------------------------------------------------

int TOrbEnvelope3::HitTest(TPoint p) {
  if (!Visible || points_.empty()) return -1;
  // Thin lines and small points still get 3 pixels of reach. The results are 2003 for a point,
  // with its index in hitIndex_, 2004 for the line and -1 for a miss.
  const int lineTol = std::max(lineWidth_, 3), pointTol = std::max(pointRadius_, 3);
  const int x = p.X - rect_.Left;
  const double mx = ToUnits(x), rx = ToUnits(pointRadius_);
  const int n = GetCountNew();
  double row;
  if (type_ == etConst) {
    row = EnvelopeToPoint(points_[0].Y);
  } else if (type_ == etLine && n >= 2) {
    // Close to the left or right edge of a straight line just the end point can be hit, not the
    // line.
    if (x <= pointTol || x >= rect_.Width() - pointTol) {
      hitIndex_ = x <= pointTol ? 0 : 1;
      return std::fabs(p.Y - EnvelopeToPoint(points_[hitIndex_].Y)) <= pointTol ? 2003 : -1;
    }
    row = EnvelopeToPoint(LineValueBetweenPoint(0, 1, mx, true));
  } else {
    row = EnvelopeToPoint(points_[n - 1].Y);
    for (int i = 0; i < n; ++i) {
      const double r = EnvelopeToPoint(points_[i].Y);
      if (std::fabs(points_[i].X - mx) <= rx) {
        if (std::fabs(p.Y - r) <= pointTol) {
          hitIndex_ = i;
          return 2003;
        }
        // Two points on one X form a vertical step, which is hit anywhere between their rows.
        if (i > 0 && Near(points_[i - 1].X, points_[i].X)) {
          const int prev = Trunc(EnvelopeToPoint(points_[i - 1].Y));
          if ((p.Y >= r - pointTol && p.Y <= prev + pointTol) || (p.Y <= r + pointTol && p.Y >= prev - pointTol))
            return 2004;
        }
        continue;
      }
      // The first point to the right of the mouse closes the segment under it. If there is none,
      // row keeps the last point's level.
      if (points_[i].X > mx) {
        if (type_ == etBezier && curveCount_ > 0 && n >= 3) row = EnvelopeToPoint(BezierValueBetweenPoint(mx, true));
        else row = EnvelopeToPoint(LineValueBetweenPoint(i - 1, i, mx, true));
        break;
      }
    }
  }
  return std::fabs(p.Y - row) <= lineTol ? 2004 : -1;
}

int TOrbEnvelope3::InternalAddPointByCoordinate(int x, int y) {
  if ((type_ == etConst || type_ == etLine) && GetCountNew() == 2) return -1;
  const int t = std::max(lineWidth_, 3);
  if (!(y > rect_.Top - t && y < rect_.Bottom + t) || x < rect_.Left || x > rect_.Right) return -1;
  // The blank point is appended and then carried to its place by SetValueX; current_ tells where
  // it went.
  points_.push_back(TOrbPoint{});
  SetValueX(GetCountNew() - 1, ToUnits(x - rect_.Left));
  SetValueY(current_, PointToEnvelope(y));
  hitIndex_ = current_;
  RedrawMe(true);
  const auto alive = Alive();
  FireAdd(hitIndex_);
  if (alive.expired()) return -1;  // the handler freed the envelope's clip
  // FireAdd has already announced the point, so nothing remains for SendMouseEvent to report as a
  // change.
  firstChanged_ = secondChanged_ = -1;
  moveState_ = 0;
  return hitIndex_;
}

int TOrbEnvelope3::SetPointValueByCoordinate(int i, int x, int y) {
  const int n = GetCountNew();
  if (i < 0 || i >= n) return -1;
  current_ = i;
  x -= rect_.Left;
  const int w = rect_.Width();
  double nx;
  // The end points stay on the edges of the rectangle and move vertically; the ones between them
  // also move sideways.
  const bool end = i == 0 || i == n - 1;
  if (i == 0) {
    nx = 0;
    x = 0;
  } else if (i == n - 1) {
    nx = ToUnits(w);
    x = w;
  } else {
    nx = ToUnits(x);
    // A dragged point stops one unit short of its neighbour instead of passing it: between 10 and
    // 20 a request for 25 becomes 19.
    if (nx <= points_[i - 1].X) nx = points_[i - 1].X + 1.0;
    if (nx >= points_[i + 1].X) nx = points_[i + 1].X - 1.0;
  }
  if (end) {
    if (PointToEnvelope(y) < minY_) y = rect_.Bottom;
    else if (PointToEnvelope(y) > maxY_) y = rect_.Top;
  } else {
    // Pulling an inner point more than 10 pixels out of the area deletes it. Upwards the limit
    // counts from the smaller of 0 and the top, so with the top at 40 it is -10.
    const int l = std::min(0, rect_.Top) - 10;
    if (y < l || y > rect_.Bottom + 10 || x < -10 || x > w + 10) {
      DeletePoint(i);
      return -1;
    }
    if (y <= rect_.Top) y = rect_.Top;
    else if (y >= rect_.Bottom) y = rect_.Bottom;
  }
  if (type_ == etPolyLine || type_ == etBezier) SetValueX(i, nx);
  SetValueY(current_, PointToEnvelope(y));
  // Remembers up to two different points for SendMouseEvent to report.
  if (firstChanged_ < 0) firstChanged_ = current_;
  else if (current_ != firstChanged_) secondChanged_ = current_;
  // A segment whose points are set this way (a constant line) has moved: its end tells of them.
  if (moveState_ == 1) moveState_ = 2;
  RedrawMe(true);
  return i;
}

void TOrbEnvelope3::StartMoveLine(int x, int y) {
  int k = FindIndex(x - rect_.Left, false);
  // A segment needs a point on each side; outside the span the nearest segment is taken.
  k = std::clamp(k, 1, std::max(1, GetCountNew() - 1));
  segRightIndex_ = k;
  // The rows at the time of the press are kept, so MoveLine computes from the start and rounding
  // errors do not add up.
  segLeftY_ = Trunc(EnvelopeToPoint(GetValueY(k - 1)));
  dragStartY_ = y;
  segRightY_ = Trunc(EnvelopeToPoint(GetValueY(k)));
  firstChanged_ = k - 1;
  secondChanged_ = k;
  moveState_ = 1;
}

void TOrbEnvelope3::MoveLine(int, int y) {
  if (GetCountNew() < 2) return;
  int dy = y - dragStartY_;
  const int lo = std::min(segLeftY_, segRightY_), hi = std::max(segLeftY_, segRightY_);
  // Both ends get the same shift, which keeps the slope. With the top at 0 and rows 20 and 50, a
  // shift of -30 is cut to -20 and gives rows 0 and 30.
  if (lo + dy < rect_.Top) dy = rect_.Top - lo;
  if (hi + dy > rect_.Bottom) dy = rect_.Bottom - hi;
  const int k = segRightIndex_;
  SetValueY(k - 1, PointToEnvelope(segLeftY_ + dy));
  SetValueY(k, PointToEnvelope(segRightY_ + dy));
  moveState_ = 2;
}

void TOrbEnvelope3::SendMouseEvent() {
  // The action ends here in every case: a segment press never moved reports nothing and leaves
  // nothing for the next action to report.
  const int first = firstChanged_, second = secondChanged_;
  const bool report = moveState_ != 1;
  // The state is cleared before the handlers run, since one of them may free this object.
  firstChanged_ = secondChanged_ = -1;
  moveState_ = 0;
  if (!report) return;
  const auto alive = Alive();
  for (int i : {first, second}) {
    if (i >= 0 && i < GetCountNew() && OnChangePoint) OnChangePoint(nullptr, nullptr, nullptr, this, i);
    if (alive.expired()) return;  // the handler freed the envelope's clip
  }
}

// Splits the end at the dragged edge into two points. One becomes the anchor that follows the
// edge; the other keeps the old end, so the original shape remains available until EndExternChange
// removes what the edge has cut off.
void TOrbEnvelope3::BeginExternChange(bool rightEdge) {
  if (points_.empty()) return;
  if (rightEdge) {
    externDir_ = 1;
    anchor_ = GetCountNew() - 1;
    savedY_ = points_[anchor_].Y;
    savedX_ = Trunc(points_[anchor_].X);
    const double lx = points_[anchor_].X;
    // The new point takes the old end's index, which anchor_ already holds, and the old end moves
    // one up. A two-point line refuses the addition, and its last point serves as the anchor.
    if (AddPoint(lx, savedY_) < 0) anchor_ = GetCountNew() - 1;
    FireAdd(GetCountNew() - 1);
  } else {
    externDir_ = -1;
    anchor_ = 1;
    savedY_ = points_[0].Y;
    savedX_ = Trunc(points_[0].X);
    // Inserted directly, because AddPoint would place it in front of the point with the same X.
    points_.insert(points_.begin() + 1, TOrbPoint{double(savedX_), savedY_});
    RedrawMe(true);
    FireAdd(1);
  }
}

void TOrbEnvelope3::EndExternChange() {
  const bool running = externDir_ != 0;
  // Each deletion and the change raise events whose handlers may free the clip and this envelope.
  const auto alive = Alive();
  if (externDir_ == 1) {
    // Deleting from the back keeps the remaining indices valid.
    for (int i = GetCountNew() - 1; !alive.expired() && i > anchor_; --i) DeletePoint(i);
  } else if (externDir_ == -1) {
    // DeletePoint lowers anchor_ each time: with the anchor at 2, points 1 and 0 go and the anchor
    // ends at 0, where its X is set to the clip's start.
    for (int i = anchor_ - 1; !alive.expired() && i >= 0; --i) DeletePoint(i);
    if (!alive.expired() && GetCountNew() > 0) SetValueX(0, 0.0);
  }
  if (alive.expired()) return;
  if (running && OnChangePoint && anchor_ >= 0 && anchor_ < GetCountNew())
    OnChangePoint(nullptr, nullptr, nullptr, this, anchor_);
  if (alive.expired()) return;
  externDir_ = 0;
}

void TOrbEnvelope3::AdaptToWidth(int oldWidth) {
  const int n = GetCountNew();
  // The old curve at x, the anchor left out: the edge may have passed other points in one step.
  auto curveWithout = [this](int a, double x) {
    const TOrbPoint saved = points_[a];
    points_.erase(points_.begin() + a);
    // Reading the curve changes skip_ and current_, so both are put back for the caller.
    const int skip = skip_, current = current_;
    skip_ = 0;
    const double v = points_.empty() ? saved.Y : GetEnvelopeValue(x);
    skip_ = skip;
    current_ = current;
    points_.insert(points_.begin() + a, saved);
    return v;
  };
  if (externDir_ == 1) {
    const double w = ToUnits(rect_.Width());
    skip_ = rect_.Width() > oldWidth ? 1 : -1;
    const int a = std::clamp(anchor_, 0, n - 1), last = n - 1;
    // The new edge decides, not where the anchor was: an edge at or beyond the old end keeps that
    // end's level, one inside it lies on the curve (a trim in one width change included).
    if (a != last && w >= points_[last].X) {
      points_[a].Y = points_[last].Y;
      recalc_ = true;
    } else if (a == last && a > 0 && w >= points_[a - 1].X) {
      points_[a].Y = points_[a - 1].Y;
      recalc_ = true;
    } else {
      points_[a].Y = curveWithout(a, w);
    }
    // The anchor may pass other points here, so its index is taken from current_ afterwards.
    SetValueX(a, w);
    skip_ = 0;
    anchor_ = current_;
  } else if (externDir_ == -1) {
    // The distance the left edge moved inwards, negative when the clip grew: from 200 to 150
    // pixels it is 50 pixels in units.
    const double d = ToUnits(oldWidth - rect_.Width());
    const int a = std::clamp(anchor_, 0, n - 1);
    if (a > 0 && d <= points_[0].X) {
      points_[a].Y = points_[0].Y;
      recalc_ = true;
    } else if (a == 0 && n > 1 && d <= points_[1].X) {
      points_[a].Y = points_[1].Y;
      recalc_ = true;
    } else {
      points_[a].Y = curveWithout(a, d);
    }
    SetValueX(a, d);
    const int shift = Trunc(d);
    // X counts from the left edge, so all points shift back by the distance the edge moved;
    // otherwise the curve would travel with the edge.
    for (TOrbPoint& p : points_) p.X -= shift;
    anchor_ = current_;
  } else {
    double w = ToUnits(rect_.Width());
    // A rectangle narrower than nothing (its right edge left of its left one) must not put the
    // last point before the first: the last point then meets the first.
    if (!(w >= points_.front().X)) w = points_.front().X;
    // Differences below two pixels are taken as rounding and leave the points as they are. A real
    // change of width keeps the two ends and puts the last one on the new edge.
    if (Trunc(ToPixels(std::fabs(double(Trunc(points_[n - 1].X - w))))) >= 2) {
      if (n > 2) points_.erase(points_.begin() + 1, points_.end() - 1);
      points_.back().X = w;
    }
    recalc_ = true;
  }
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void TOrbEnvelope3::Draw(QPainter& g) {
  if (!Visible || GetCountNew() < 2) return;
  TColor line, point;
  if (!Enabled) {
    line = skin_ ? skin_->DisabledLineColor : vcl::clBtnFace;
    point = skin_ ? skin_->DisabledPointColor : vcl::clBtnFace;
  } else if (Selected) {
    line = skin_ ? skin_->SelectedLineColor : vcl::clRed;
    point = skin_ ? skin_->SelectedPointColor : vcl::clRed;
  } else {
    line = skin_ ? skin_->LineColor : vcl::clGreen;
    point = skin_ ? skin_->PointColor : vcl::clGreen;
  }
  // From here on a change of width counts as an edit again.
  zoomPending_ = false;
  // During a drag of the left edge the points before the anchor are cut off already and are not
  // drawn.
  const int first = externDir_ == -1 ? std::clamp(anchor_, 0, GetCountNew() - 1) : 0;
  const int n = GetCountNew();
  // The samples stay as they are while a dragged right edge has points beyond its anchor.
  if (type_ == etBezier && n > 2 && (recalc_ || curveCount_ == 0) && !(externDir_ == 1 && anchor_ != n - 1))
    CreateBezierArray();
  g.save();
  g.setRenderHint(QPainter::Antialiasing, true);
  g.setPen(QPen(vcl::ToQColor(line), lineWidth_));
  const int left = rect_.Left;
  const int viewLeft = Trunc(viewLeft_), viewRight = Trunc(viewRight_);
  auto segment = [&](int x0, int y0, int x1, int y1) { g.drawLine(x0 + DrawOffset, y0, x1 + DrawOffset, y1); };
  if (type_ == etBezier && n > 2 && curveCount_ > 0) {
    // From the sample before the first one that reaches the view's left; the segment that
    // passes the view's right ends there, on the curve.
    int s = 0;
    while (s < curveCount_ && left + curveX_[s] < viewLeft_) ++s;
    if (s < curveCount_) {
      int x0, y0;
      // With the clip starting left of the view, the line begins at x = 0 on the interpolated row,
      // and s already names the first sample in view.
      if (left < 0) {
        x0 = 0;
        y0 = Trunc(GetCurrentValue(viewLeft_ - left, false));
      } else {
        const int from = std::max(s - 1, 0);
        x0 = Trunc(left + curveX_[from]);
        y0 = Trunc(curveY_[from]);
        s = from + 1;
      }
      for (; s < curveCount_; ++s) {
        const double endX = left + curveX_[s];
        if (endX > viewRight_) {
          segment(x0, y0, viewRight, Trunc(GetCurrentValue(viewRight_ - left, false)));
          break;
        }
        const int x1 = Trunc(endX), y1 = Trunc(curveY_[s]);
        segment(x0, y0, x1, y1);
        x0 = x1;
        y0 = y1;
      }
    }
    recalc_ = false;
  } else {
    // The curve's row at a pixel x of the view.
    auto rowAt = [&](int x) { return Trunc(EnvelopeToPoint(GetEnvelopeValue(ToUnits(x - left)))); };
    bool started = false;
    int x0 = 0, y0 = 0;
    for (int i = first; i < n; ++i) {
      int x = Trunc(ToPixels(points_[i].X) + left);
      const int y = Trunc(EnvelopeToPoint(points_[i].Y));
      if (x < viewLeft) {
        // Not drawn; the line goes on from the view's left edge.
        x0 = viewLeft;
        y0 = rowAt(viewLeft);
        started = true;
        continue;
      }
      // Points up to one radius past the view are pulled onto its edge, so their discs still show;
      // anything farther ends the line on the edge at the interpolated row.
      if (x > viewRight + pointRadius_) {
        if (started) segment(x0, y0, viewRight, rowAt(viewRight));
        break;
      }
      if (x > viewRight) x = viewRight;
      if (started) segment(x0, y0, x, y);
      x0 = x;
      y0 = y;
      started = true;
    }
  }
  if (Selected) {
    g.setPen(Qt::NoPen);
    g.setBrush(vcl::ToQColor(point));
    for (int i = first; i < n; ++i) {
      int x = Trunc(ToPixels(points_[i].X) + left);
      const int y = Trunc(EnvelopeToPoint(points_[i].Y));
      if (x < viewLeft) continue;
      if (x > viewRight + pointRadius_) break;
      if (x > viewRight) x = viewRight;
      // A point far above or below the row (a value far outside the range) has no disc to draw,
      // and its rectangle would pass the int range.
      if (y < -(1 << 20) || y > (1 << 20)) continue;
      const QRect disc(x + DrawOffset - pointRadius_, y - pointRadius_, 2 * pointRadius_, 2 * pointRadius_);
      // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
      // first point thus gets its right half and the last one its left half, both facing into the
      // clip.
      if (i == first) g.drawPie(disc, 90 * 16, -180 * 16);
      else if (i == n - 1) g.drawPie(disc, 90 * 16, 180 * 16);
      else g.drawEllipse(disc);
    }
  }
  g.restore();
}

}  // namespace orb::tl
