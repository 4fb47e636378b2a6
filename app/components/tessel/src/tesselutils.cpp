#include "tessel/tesselutils.h"

#include <algorithm>

using vcl::TPoint;
using vcl::TRect;

bool TesselPointInRect(const TRect& r, const TPoint& p) {
  return r.Left <= p.X && p.X <= r.Right && r.Top <= p.Y && p.Y <= r.Bottom;
}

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

TRect TesselStratchRect(const TRect& r, int w, int h, TesselStratchType type) {
  const int rw = r.Width(), rh = r.Height();
  double scale = 1.0;
  if (type != stNone && w > 0 && h > 0) {
    const double sx = static_cast<double>(rw) / w, sy = static_cast<double>(rh) / h;
    scale = type == stFit ? std::min(sx, sy) : std::max(sx, sy);
  }
  const int tw = static_cast<int>(w * scale), th = static_cast<int>(h * scale);
  const int left = r.Left + (rw - tw) / 2, top = r.Top + (rh - th) / 2;
  return {left, top, left + tw, top + th};
}
