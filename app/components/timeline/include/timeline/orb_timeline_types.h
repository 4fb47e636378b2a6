#pragma once
// The kinds of the timeline's parameter and colour queries, the closures that carry them and the
// small integer helpers the family shares.
#include <cmath>
#include <cstdint>
#include <functional>

#include "vcl/types.h"

namespace orb::tl {

// Kind of a parameter query (values 9, 10 and 12 are reserved).
enum TOrbTLIntParam3 : uint8_t {
  ipSelBoundCount = 0, ipSelBoundPos = 1, ipScalePosCount = 2, ipScalePos = 3, ipPosToPixel = 4,
  ipDPosToDPixel = 5, ipPixelToPos = 6, ipDPixelToDPos = 7, ipRelayout = 8, ipCommand = 11, ipMarkerPos = 13,
  ipDrawBackground = 14, ipAlignPos = 15, ipMarkerFullDraw = 16,
};
// Kind of a colour query (values 2 and 5 are reserved).
enum TOrbTLIntColorParam3 : uint8_t {
  icpCursor = 0, icpMoveCursor = 1, icpFullLine = 3, icpMarker = 4, icpBackground = 6, icpMoveRect = 7,
};

using TOrbGetParametr = std::function<double(int kind, double value)>;
using TOrbGetColor = std::function<vcl::TColor(int kind, int index)>;

// Truncation toward zero into an int, saturated so that a huge or non-finite double never
// overflows the conversion.
inline int Trunc(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// The system's MulDiv: a × b / c in 64 bits, rounded to the nearest integer with halves away
// from zero; -1 for a zero divisor or a result outside 32 bits.
inline int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;
  const bool neg = (p < 0) != (c < 0);
  const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -int64_t(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  if (neg) q = -q;
  if (q > 2147483647 || q < -2147483647 - 1) return -1;
  return static_cast<int>(q);
}

// The ruler's ceiling rule: two positions are one when their ceilings match.
inline bool SamePosition(double a, double b) { return std::ceil(a) == std::ceil(b); }

inline bool Near(double a, double b) { return std::fabs(a - b) <= 0.0001; }

}  // namespace orb::tl
