#pragma once
// Geometry of the frame transform: scale factors from sizes, aspects and the crop setting, and
// the windows of the resize steps.
#include <cstdint>

namespace framekit {

struct ScaleInput {
  int32_t srcWidth, srcHeight, srcAspectX, srcAspectY;
  int32_t dstWidth, dstHeight, dstAspectX, dstAspectY;
  int32_t cropScale;  // 0 fits the picture inside, 100 fills the destination
};
struct ScaleResult {
  double xScale = 1.0, yScale = 1.0;  // destination pixels per source pixel
  bool needsBorder = false;
};
// False (and no result) when a width or height is 0 or negative.
bool ComputeScale(const ScaleInput& in, ScaleResult* out);

// The placement of a scaled picture in a target: the scaled size, its offset (negative when
// the picture overhangs), the written window of the target and where the source is read from.
// Scaled sizes and offsets are 64-bit: scale factors that come from extreme aspect numbers can
// scale a picture far beyond the 32-bit range (the scaled size is held below 2^62).
struct ResizeLayout {
  int64_t scaledWidth, scaledHeight;  // sw, sh
  int64_t offsetX, offsetY;           // ox, oy
  int32_t dstX, dstY, dstWidth, dstHeight;
  int32_t srcX, srcY;  // the source window runs from here to the source's right and bottom edges
};
// 4-byte and 3-byte pixels.
ResizeLayout PackedResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale);
// Planar 4:2:0 (luma plane): sizes, offsets and source offsets kept on 2 x 2 blocks.
ResizeLayout PlanarResizeLayout(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                double xScale, double yScale);

// Pixels a resize of the resampler writes along one axis of a window `window` pixels long from
// `source` pixels at `factor`: trunc(factor * source + 1e-7), at least 1, at most the window
// (0 for an empty window or source).
int32_t ResizedExtent(double factor, int32_t source, int32_t window);

struct PixelRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
// What a centred resize of a whole srcWidth x srcHeight image into dstWidth x dstHeight writes:
// the source point (xCenter, yCenter) lands in the middle of the destination, what falls outside
// either is clipped, and the resize fills ResizedExtent pixels of the rectangle from its corner.
PixelRect CenteredResizeRect(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, double xFactor,
                             double yFactor, double xCenter, double yCenter);
// The part of the destination that a picture pictureWidth x pictureHeight wide (fractional
// pixels allowed) covers when scaled and centred as above; edges within 1e-7 of a whole pixel
// count as on it.
PixelRect CenteredPictureRect(double pictureWidth, double pictureHeight, int32_t dstWidth, int32_t dstHeight,
                              double xFactor, double yFactor, double xCenter, double yCenter);

// Whether the factors and sizes call for a resize (a factor more than 1 % from 1 or a size
// change).
bool NeedsResize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, double xScale,
                 double yScale);

}  // namespace framekit
