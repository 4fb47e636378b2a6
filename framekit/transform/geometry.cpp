#include "geometry.h"

#include <algorithm>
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
    const double sx = srcAspect ? in.srcAspectX : SW, sy = srcAspect ? in.srcAspectY : SH;
    const double dx = dstAspect ? in.dstAspectX : DW, dy = dstAspect ? in.dstAspectY : DH;
    const int32_t crop = (in.cropScale < 0 || in.cropScale > 100) ? 0 : in.cropScale;
    const double c = crop / 100.0, h = dy / sy, l = dx / sx;
    const double s = c * std::max(h, l) + (1 - c) * std::min(h, l);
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

ResizeLayout PackedResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale) {
  ResizeLayout l{};
  l.scaledWidth = static_cast<int32_t>(srcWidth * xScale);
  l.scaledHeight = static_cast<int32_t>(srcHeight * yScale);
  l.offsetX = (dstWidth - l.scaledWidth) / 2;
  l.offsetY = (dstHeight - l.scaledHeight) / 2;
  l.dstX = std::max(l.offsetX, 0);
  l.dstY = std::max(l.offsetY, 0);
  l.dstWidth = std::min(l.scaledWidth, dstWidth);
  l.dstHeight = std::min(l.scaledHeight, dstHeight);
  l.srcX = l.offsetX <= 0 ? static_cast<int32_t>(-l.offsetX / xScale) : 0;
  l.srcY = l.offsetY <= 0 ? static_cast<int32_t>(-l.offsetY / yScale) & ~1 : 0;
  return l;
}

ResizeLayout PlanarResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale) {
  ResizeLayout l{};
  l.scaledWidth = static_cast<int32_t>(srcWidth * xScale) & ~1;
  l.scaledHeight = static_cast<int32_t>(srcHeight * yScale) & ~1;
  // Halved toward zero, then rounded down to even toward minus infinity.
  l.offsetX = ((dstWidth - l.scaledWidth) / 2 >> 1) * 2;
  l.offsetY = ((dstHeight - l.scaledHeight) / 2 >> 1) * 2;
  l.dstX = std::max(l.offsetX, 0);
  l.dstY = std::max(l.offsetY, 0);
  l.dstWidth = std::min(l.scaledWidth, dstWidth);
  l.dstHeight = std::min(l.scaledHeight, dstHeight);
  l.srcX = l.offsetX <= 0 ? static_cast<int32_t>(-l.offsetX / xScale) & ~1 : 0;
  l.srcY = l.offsetY <= 0 ? static_cast<int32_t>(-l.offsetY / yScale) & ~1 : 0;
  return l;
}

}  // namespace framekit
