#pragma once
// Rectangle functions used throughout the framework.
#include "vcl/types.h"

enum TesselStratchType : unsigned char { stNone = 0, stFit = 1, stFill = 2 };

// Edges included on every side.
bool TesselPointInRect(const vcl::TRect& r, const vcl::TPoint& p);
// Left and top included, right and bottom excluded.
bool TesselPointInRectStrict(const vcl::TRect& r, const vcl::TPoint& p);
bool TesselIsRectsIntersect(const vcl::TRect& a, const vcl::TRect& b);
bool TesselIsRectInside(const vcl::TRect& a, const vcl::TRect& b);
// Not normalised: empty or inverted when the rects do not meet.
vcl::TRect TesselIntersectRects(const vcl::TRect& a, const vcl::TRect& b);
// A box of size (w, h) scaled by the type and centred in r.
vcl::TRect TesselStratchRect(const vcl::TRect& r, int w, int h, TesselStratchType type);

// The layout's limits. A view's sizes (row heights and widths, spacings, header heights, column
// widths) are refused above kTesselMaxLayoutSize, and its items' offsets count as that at most
// either way. What grows with the number of items, groups or columns (content heights, row and
// group tops, the columns' total width) is computed in 64 bits and held to
// kTesselMaxContentExtent, so that a position plus a few sizes still fits Qt's int geometry;
// rows beyond it are not reached.
inline constexpr int kTesselMaxLayoutSize = 1000000;
inline constexpr int kTesselMaxContentExtent = 1 << 29;
inline int TesselClampExtent(long long v) {
  return v > kTesselMaxContentExtent ? kTesselMaxContentExtent : v < -kTesselMaxContentExtent ? -kTesselMaxContentExtent : int(v);
}
inline int TesselClampLayoutSize(int v) {
  return v > kTesselMaxLayoutSize ? kTesselMaxLayoutSize : v < -kTesselMaxLayoutSize ? -kTesselMaxLayoutSize : v;
}
