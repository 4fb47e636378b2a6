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
