/*
 * Plain integer geometry on rectangles and points, without any state: hit tests, overlap,
 * containment, intersection and fitting one size into a rectangle.
 */
#include "tessel/tesselutils.h"

#include <algorithm>

using vcl::TPoint;
using vcl::TRect;

bool TesselPointInRect(const TRect& r, const TPoint& p) {
  return r.Left <= p.X && p.X <= r.Right && r.Top <= p.Y && p.Y <= r.Bottom;
}

// The right and bottom edges are left out, so a point on the edge between two neighbours belongs
// to one of them only.
bool TesselPointInRectStrict(const TRect& r, const TPoint& p) {
  return r.Left <= p.X && p.X < r.Right && r.Top <= p.Y && p.Y < r.Bottom;
}

bool TesselIsRectsIntersect(const TRect& a, const TRect& b) {
  const bool x = a.Left < b.Left ? b.Left <= a.Right : a.Left < b.Right;
  const bool y = a.Top < b.Top ? b.Top <= a.Bottom : a.Top < b.Bottom;
  return x && y;
}

bool TesselIsRectInside(const TRect& a, const TRect& b) {
  auto in = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
  return in(a.Left, b.Left, b.Right) && in(a.Right, b.Left, b.Right) && in(a.Top, b.Top, b.Bottom) &&
         in(a.Bottom, b.Top, b.Bottom);
}

TRect TesselIntersectRects(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// For 200 by 100 in a 100 by 100 rectangle hr is 2 and vr is 1: stFit gives 100 by 50, stFill 200
// by 100, 50 over on the left and right. With a size that is not positive, stFit and stFill give
// an empty rectangle at the centre.
TRect TesselStratchRect(const TRect& r, int cx, int cy, TesselStratchType type) {
  const int w = r.Width(), h = r.Height();
  int tw = 0, th = 0;
  if (type == stNone) {
    tw = cx;
    th = cy;
  } else if ((type == stFit || type == stFill) && w > 0 && h > 0 && cx > 0 && cy > 0) {
    const double hr = static_cast<double>(cx) / w, vr = static_cast<double>(cy) / h;
    const bool widthRules = type == stFit ? hr > vr : hr < vr;
    if (widthRules) {
      tw = w;
      th = static_cast<int>(cy / hr);
    } else {
      tw = static_cast<int>(cx / vr);
      th = h;
    }
  }
  const int left = r.Left + (w - tw) / 2, top = r.Top + (h - th) / 2;
  return {left, top, left + tw, top + th};
}
