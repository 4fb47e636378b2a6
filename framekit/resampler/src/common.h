#pragma once
// Conventions shared by the resize and super-sampling drivers of every processor type.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "resampler/resampler.h"

enum ResizeSampleType : int32_t {
  kSample8u = 0,
  kSample16u = 1,
  kSample32f = 2,
  kSample16s = 3,
};

// One resize request, as the public operations hand it to a driver. src and dst point at the
// first byte of row 0 or, with planar = 1, at arrays of three (four for layout 4) plane
// pointers. The super-sampling driver takes no shifts, interpolation or mapping mode.
struct ResizeRequest {
  const void* src = nullptr;
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t srcStep = 0;  // bytes
  ResamplerRoi roi;
  void* dst = nullptr;
  int32_t dstStep = 0;
  int32_t dstWidth = 0;  // the most that may be written
  int32_t dstHeight = 0;
  double xFactor = 1.0;  // destination pixels per source pixel (mapping mode 1)
  double yFactor = 1.0;
  double xShift = 0.0;  // added to the first source position (the centred resize)
  double yShift = 0.0;
  int32_t pixelStride = 1;  // elements from one pixel to the next
  int32_t layout = 1;       // channels: 1, 3 or 4
  int32_t sampleType = 0;   // ResizeSampleType
  int32_t planar = 0;
  int32_t interpolation = kResizeNearest;
  int32_t mappingMode = 1;  // 1: factors as above; 0: source pixels per destination pixel
};

// Tolerance added to positions before they are truncated to a sample index.
constexpr double kPositionEpsilon = 1e-7;

// Bytes per element of a sample type; 0 for an unknown type.
constexpr int32_t ElementSize(int32_t sampleType) {
  switch (sampleType) {
    case kSample8u:
      return 1;
    case kSample16u:
    case kSample16s:
      return 2;
    case kSample32f:
      return 4;
    default:
      return 0;
  }
}

// A double truncated toward zero, limited to the int32 range (NaN gives 0).
inline int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A factor the drivers accept: positive and finite.
inline bool UsableFactor(double f) { return f > 0.0 && std::isfinite(f); }

// The checks every resize and super-sampling driver makes first, in this order: null
// pointers (-8), source and ROI sizes (-6), ROI origin outside the image (29), destination
// size (-6), factors (-23).
inline ResamplerStatus CheckResizeArguments(const void* src, const void* dst, int32_t srcWidth, int32_t srcHeight,
                                            ResamplerRoi roi, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                            double yFactor) {
  if (!src || !dst) return kResamplerNullPointer;
  if (srcWidth <= 0 || srcHeight <= 0 || roi.x < 0 || roi.y < 0 || roi.width <= 0 || roi.height <= 0) {
    return kResamplerBadSize;
  }
  if (roi.x >= srcWidth || roi.y >= srcHeight) return kResamplerRoiOutsideImage;
  if (dstWidth <= 0 || dstHeight <= 0) return kResamplerBadSize;
  if (!UsableFactor(xFactor) || !UsableFactor(yFactor)) return kResamplerBadFactor;
  return kResamplerOk;
}

// With planar = 1: every plane pointer of source and destination is there.
inline bool PlanesPresent(const ResizeRequest& r) {
  const int32_t planeCount = r.layout == 4 ? 4 : 3;
  const void* const* srcPlanes = static_cast<const void* const*>(r.src);
  void* const* dstPlanes = static_cast<void* const*>(r.dst);
  for (int32_t p = 0; p < planeCount; ++p) {
    if (!srcPlanes[p] || !dstPlanes[p]) return false;
  }
  return true;
}

// visit(src, dst) with the first element of the source region and the destination: once for
// a packed image, once per plane for a planar one; stops at the first status other than 0.
template <class Visit>
ResamplerStatus ForEachPlane(const ResizeRequest& r, Visit&& visit) {
  const int32_t e = ElementSize(r.sampleType);
  const ptrdiff_t rowStart = static_cast<ptrdiff_t>(r.srcStep) * r.roi.y;
  if (!r.planar) {
    const ptrdiff_t columnStart = static_cast<ptrdiff_t>(r.roi.x) * r.pixelStride * e;
    return visit(static_cast<const char*>(r.src) + rowStart + columnStart, r.dst);
  }
  const int32_t planeCount = r.layout == 4 ? 4 : 3;
  const void* const* srcPlanes = static_cast<const void* const*>(r.src);
  void* const* dstPlanes = static_cast<void* const*>(r.dst);
  for (int32_t p = 0; p < planeCount; ++p) {
    const ResamplerStatus status =
        visit(static_cast<const char*>(srcPlanes[p]) + rowStart + static_cast<ptrdiff_t>(r.roi.x) * e, dstPlanes[p]);
    if (status != kResamplerOk) return status;
  }
  return kResamplerOk;
}

// The ROI clipped to the image (width and height only; the origin lies inside).
inline int32_t ClippedExtent(int32_t origin, int32_t extent, int32_t imageExtent) {
  return extent > imageExtent - origin ? imageExtent - origin : extent;
}

// Destination extent for a scaled ROI extent K = factor * roiExtent: trunc(K + 1e-7), at
// most the destination's, at least 1; -201 when K + 1e-7 is under half a pixel.
inline ResamplerStatus ScaledExtent(double scaled, int32_t dstExtent, int32_t* out) {
  const double v = scaled + kPositionEpsilon;
  if (v >= static_cast<double>(dstExtent)) {
    *out = dstExtent;
    return kResamplerOk;
  }
  const int32_t k = static_cast<int32_t>(v);
  if (k > 0) {
    *out = k;
    return kResamplerOk;
  }
  if (v < 0.5) return kResamplerDestinationTooSmall;
  *out = 1;
  return kResamplerOk;
}
