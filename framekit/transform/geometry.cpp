/*
 * Turns picture sizes, aspects and a crop setting into scale factors, and scale factors into the
 * whole-pixel rectangles a resize reads and writes. The two layout functions centre the scaled
 * picture in the target and, where it overhangs, move the source start inward instead. The
 * centred-rectangle functions place a chosen source point in the middle of the destination and
 * clip around it. Doubles pass through range checks before they become integers, because casting
 * an out-of-range double is undefined. No state is kept between calls.
 */
#include "geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace framekit {

bool ComputeScale(const ScaleInput& in, ScaleResult* out) {
  if (in.srcWidth <= 0 || in.srcHeight <= 0 || in.dstWidth <= 0 || in.dstHeight <= 0) return false;
  const double SW = in.srcWidth, SH = in.srcHeight, DW = in.dstWidth, DH = in.dstHeight;
  ScaleResult r;
  if (in.dstAspectX == 0 && in.dstAspectY == 1) {
    // No destination aspect: stretch to the destination size.
    r.xScale = DW / SW;
    r.yScale = DH / SH;
    r.needsBorder = true;
  } else {
    const bool srcAspect = in.srcAspectX > 0 && in.srcAspectY > 0;
    const bool dstAspect = in.dstAspectX > 0 && in.dstAspectY > 0;
    // A side without a usable aspect takes its pixel size as the aspect, which amounts to square
    // pixels.
    const double sx = srcAspect ? in.srcAspectX : SW, sy = srcAspect ? in.srcAspectY : SH;
    const double dx = dstAspect ? in.dstAspectX : DW, dy = dstAspect ? in.dstAspectY : DH;
    // A crop setting outside 0 to 100 counts as 0, the full fit.
    const int32_t crop = (in.cropScale < 0 || in.cropScale > 100) ? 0 : in.cropScale;
    const double c = crop / 100.0, h = dy / sy, l = dx / sx;
    // Blends the fitting factor (the smaller) with the filling one (the larger). For 1920 x 1080
    // at 16:9 into 640 x 480 at 4:3, l is 0.25 and h is 0.333: crop 0 gives scales of 0.333 and a
    // 640 x 360 picture, crop 100 gives 0.444 and about 853 x 480.
    const double s = c * std::max(h, l) + (1 - c) * std::min(h, l);
    // sx / SW turns source pixels into aspect units, s scales them, and DW / dx turns them into
    // destination pixels.
    r.xScale = sx / SW * s * DW / dx;
    r.yScale = sy / SH * s * DH / dy;
    r.needsBorder = (DW - SW * r.xScale) != 0 || (DH - SH * r.yScale) != 0;
  }
  *out = r;
  return true;
}

bool NeedsResize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, double xScale,
                 double yScale) {
  return std::fabs(1 - xScale) > 0.01 || std::fabs(1 - yScale) > 0.01 || srcWidth != dstWidth ||
         srcHeight != dstHeight;
}

namespace {

// trunc(size x factor + 1e-7), held within 0 .. 2^62 so that offsets and sums of it stay in
// range. The tolerance is the resampler's own for its output extents: a product that lands a
// rounding error under a whole number (1080 x 0.4 = 431.99999999999994) counts as that number.
int64_t ScaledSize(int32_t size, double factor) {
  constexpr double kMax = 4611686018427387904.0;  // 2^62
  const double v = size * factor + 1e-7;
  if (!(v > 0)) return 0;  // also NaN
  return v >= kMax ? static_cast<int64_t>(kMax) : static_cast<int64_t>(v);
}

// Where an overhanging picture is read from: trunc(-offset / factor), at most the source size.
int32_t SourceStart(int64_t offset, double factor, int32_t sourceSize) {
  if (offset > 0) return 0;
  // A picture scaled by 0.4444 to 853 pixels in a 640 target has offset -106, so reading starts at
  // 106 / 0.4444 = 238.
  const double v = -static_cast<double>(offset) / factor;
  if (!(v < sourceSize)) return sourceSize;  // also NaN
  return static_cast<int32_t>(v);
}

// The smaller value never exceeds the 32-bit target, so narrowing a huge scaled size loses
// nothing.
int32_t Window(int64_t scaled, int32_t target) {
  return static_cast<int32_t>(std::min<int64_t>(scaled, target));
}

}  // namespace

ResizeLayout PackedResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale) {
  ResizeLayout l{};
  l.scaledWidth = ScaledSize(srcWidth, xScale);
  l.scaledHeight = ScaledSize(srcHeight, yScale);
  l.offsetX = (dstWidth - l.scaledWidth) / 2;
  l.offsetY = (dstHeight - l.scaledHeight) / 2;
  l.dstX = static_cast<int32_t>(std::max<int64_t>(l.offsetX, 0));
  l.dstY = static_cast<int32_t>(std::max<int64_t>(l.offsetY, 0));
  l.dstWidth = Window(l.scaledWidth, dstWidth);
  l.dstHeight = Window(l.scaledHeight, dstHeight);
  l.srcX = SourceStart(l.offsetX, xScale, srcWidth);
  // The start row is rounded down to even, 7 to 6, while the start column stays exact.
  l.srcY = SourceStart(l.offsetY, yScale, srcHeight) & ~1;
  return l;
}

ResizeLayout PlanarResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale) {
  ResizeLayout l{};
  l.scaledWidth = ScaledSize(srcWidth, xScale) & ~int64_t{1};
  l.scaledHeight = ScaledSize(srcHeight, yScale) & ~int64_t{1};
  // Halved toward zero, then rounded down to even toward minus infinity.
  l.offsetX = ((dstWidth - l.scaledWidth) / 2 >> 1) * 2;
  // A scaled height of 486 in 480 rows gives -6 / 2 = -3, shifted to -2, then doubled to -4. A
  // plain division by 2 in place of the shift would give -2.
  l.offsetY = ((dstHeight - l.scaledHeight) / 2 >> 1) * 2;
  l.dstX = static_cast<int32_t>(std::max<int64_t>(l.offsetX, 0));
  l.dstY = static_cast<int32_t>(std::max<int64_t>(l.offsetY, 0));
  l.dstWidth = Window(l.scaledWidth, dstWidth);
  l.dstHeight = Window(l.scaledHeight, dstHeight);
  // An even start keeps the luma window on a whole chroma sample.
  l.srcX = SourceStart(l.offsetX, xScale, srcWidth) & ~1;
  l.srcY = SourceStart(l.offsetY, yScale, srcHeight) & ~1;
  return l;
}

namespace {

constexpr double kEdgeEpsilon = 1e-7;

int32_t TruncClamped(double v) {
  if (!(v > INT32_MIN)) return INT32_MIN;  // also NaN
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ResizedExtent(double factor, int32_t source, int32_t window) {
  if (window <= 0 || source <= 0) return 0;
  const int32_t n = TruncClamped(factor * source + kEdgeEpsilon);
  // The early return guarantees a window of at least 1, which clamp needs for its bounds to be in
  // order.
  return std::clamp(n, 1, window);
}

PixelRect CenteredResizeRect(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, double xFactor,
                             double yFactor, double xCenter, double yCenter) {
  PixelRect r;
  // The negated tests also reject NaN factors, and they keep the reciprocals below from dividing
  // by zero.
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0 || !(xFactor > 0) || !(yFactor > 0))
    return r;
  // Where the image's left and top edges land, and the rectangle up to its right and bottom
  // edges inside the destination.
  const double left = dstWidth * 0.5 - xCenter * xFactor, top = dstHeight * 0.5 - yCenter * yFactor;
  // Rounding up picks the first whole pixel inside the image: a left edge at 10.2 starts at 11,
  // one at -5 starts at 0.
  r.x = std::max(0, TruncClamped(std::ceil(left)));
  r.y = std::max(0, TruncClamped(std::ceil(top)));
  const int32_t width = TruncClamped(std::min<double>(dstWidth, left + srcWidth * xFactor)) - r.x;
  const int32_t height = TruncClamped(std::min<double>(dstHeight, top + srcHeight * yFactor)) - r.y;
  if (width <= 0 || height <= 0) return PixelRect{r.x, r.y, 0, 0};
  // The source region that feeds it, clipped to the image, bounds what the resize writes.
  const double sx = xCenter + (r.x - dstWidth * 0.5) * (1.0 / xFactor);
  const double sy = yCenter + (r.y - dstHeight * 0.5) * (1.0 / yFactor);
  const int32_t x0 = TruncClamped(sx), y0 = TruncClamped(sy);
  // With 100 source pixels at factor 0.5, centred on 50 in 40 destination pixels, left is -5 and
  // x0 is 10. The right limit is 45 / 0.5 = 90, and ResizedExtent cuts the resulting 45 pixels to
  // the window of 40.
  int32_t roiW = TruncClamped(std::ceil(std::min<double>(srcWidth, (dstWidth - left) * (1.0 / xFactor))));
  int32_t roiH = TruncClamped(std::ceil(std::min<double>(srcHeight, (dstHeight - top) * (1.0 / yFactor))));
  if (x0 < 0 || y0 < 0 || x0 >= srcWidth || y0 >= srcHeight) return PixelRect{r.x, r.y, 0, 0};
  roiW = std::min(roiW, srcWidth - x0);
  roiH = std::min(roiH, srcHeight - y0);
  r.width = ResizedExtent(xFactor, roiW, width);
  r.height = ResizedExtent(yFactor, roiH, height);
  // An empty axis empties the whole rectangle, so callers never get a width without a height.
  if (r.width == 0 || r.height == 0) r.width = r.height = 0;
  return r;
}

PixelRect CenteredPictureRect(double pictureWidth, double pictureHeight, int32_t dstWidth, int32_t dstHeight,
                              double xFactor, double yFactor, double xCenter, double yCenter) {
  PixelRect r;
  if (dstWidth <= 0 || dstHeight <= 0) return r;
  const double left = dstWidth * 0.5 - xCenter * xFactor, top = dstHeight * 0.5 - yCenter * yFactor;
  const double right = left + pictureWidth * xFactor, bottom = top + pictureHeight * yFactor;
  // The tolerance keeps a left edge at 10.00000001 on pixel 10 instead of rounding it up to 11.
  r.x = std::clamp(TruncClamped(std::ceil(left - kEdgeEpsilon)), 0, dstWidth);
  r.y = std::clamp(TruncClamped(std::ceil(top - kEdgeEpsilon)), 0, dstHeight);
  // A picture lying between 10.2 and 10.8 covers no whole pixel: 10 - 11 is negative and becomes
  // 0.
  r.width = std::max(0, std::clamp(TruncClamped(std::floor(right + kEdgeEpsilon)), 0, dstWidth) - r.x);
  r.height = std::max(0, std::clamp(TruncClamped(std::floor(bottom + kEdgeEpsilon)), 0, dstHeight) - r.y);
  return r;
}

}  // namespace framekit
