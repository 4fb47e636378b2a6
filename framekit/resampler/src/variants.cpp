#include "variants.h"

#include <cstddef>
#include <cstring>

#include "driver.h"
#include "processor.h"
#include "super.h"

namespace {

inline uint8_t* RowAt(uint8_t* base, int32_t step, int32_t row) {
  return base + static_cast<ptrdiff_t>(step) * row;
}
inline const uint8_t* RowAt(const uint8_t* base, int32_t step, int32_t row) {
  return base + static_cast<ptrdiff_t>(step) * row;
}

inline bool UsesSuperSampling(int32_t interpolation, double xFactor, double yFactor) {
  return interpolation == kResizeSuper && xFactor <= 1.0 && yFactor <= 1.0;
}

const ResizeDriverSet kDriversType0 = {ResizeDriver_Type0, ResizeSuperDriver_Type0, ResizeCenterGeometry_Type0};

// Mirror loops of the generic type: pixels copied byte by byte, b bytes each.
template <int B>
ResamplerStatus MirrorGeneric(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                              int32_t height, int32_t axis) {
  const ResamplerStatus status = CheckMirrorArguments(src, dst, width, height, axis);
  if (status != kResamplerOk) return status;
  const bool flipRows = axis != kMirrorColumns;
  const bool flipColumns = axis != kMirrorRows;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* s = RowAt(src, srcStep, r);
    uint8_t* d = RowAt(dst, dstStep, flipRows ? height - 1 - r : r);
    if (!flipColumns) {
      std::memcpy(d, s, static_cast<size_t>(width) * B);
      continue;
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = s + static_cast<ptrdiff_t>(x) * B;
      uint8_t* q = d + static_cast<ptrdiff_t>(width - 1 - x) * B;
      for (int b = 0; b < B; ++b) q[b] = p[b];
    }
  }
  return kResamplerOk;
}

// The request of a public resize operation: 8-bit pixels of channels samples (also the pixel
// stride), factors as destination pixels per source pixel, no shifts.
ResizeRequest EightBitRequest(int32_t channels, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                              int32_t srcStep, ResamplerRoi roi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                              int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return ResizeRequest{.src = src, .srcWidth = srcWidth, .srcHeight = srcHeight, .srcStep = srcStep, .roi = roi,
                       .dst = dst, .dstStep = dstStep, .dstWidth = dstWidth, .dstHeight = dstHeight,
                       .xFactor = xFactor, .yFactor = yFactor, .pixelStride = channels, .layout = channels,
                       .sampleType = kSample8u, .interpolation = interpolation};
}

}  // namespace

ResamplerStatus RouteResizeImage(const ResizeDriverSet& drivers, int32_t channels, const uint8_t* src,
                                 int32_t srcWidth, int32_t srcHeight, int32_t srcStep, ResamplerRoi srcRoi,
                                 uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                 double yFactor, int32_t interpolation) {
  const ResizeRequest request = EightBitRequest(channels, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep,
                                                dstWidth, dstHeight, xFactor, yFactor, interpolation);
  return UsesSuperSampling(interpolation, xFactor, yFactor) ? drivers.super(request) : drivers.resize(request);
}

ResamplerStatus RouteResizeCentered(const ResizeDriverSet& drivers, const uint8_t* src, int32_t srcWidth,
                                    int32_t srcHeight, int32_t srcStep, ResamplerRoi srcRoi, uint8_t* dst,
                                    int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                    double yFactor, double xCenter, double yCenter, int32_t interpolation) {
  if (!dst) return kResamplerNullPointer;
  ResamplerRoi rect;
  ResamplerRoi roi;
  double xShift = 0.0;
  double yShift = 0.0;
  const ResamplerStatus status = drivers.geometry(srcWidth, srcHeight, srcRoi, dstWidth, dstHeight, xFactor,
                                                  yFactor, xCenter, yCenter, &rect, &roi, &xShift, &yShift);
  if (status != kResamplerOk) return status;
  // An empty rectangle is refused by the driver; the destination is moved only to a
  // rectangle that lies inside it.
  uint8_t* start = dst;
  if (rect.width > 0 && rect.height > 0) start = RowAt(dst, dstStep, rect.y) + static_cast<ptrdiff_t>(rect.x) * 4;
  ResizeRequest request = EightBitRequest(4, src, srcWidth, srcHeight, srcStep, roi, start, dstStep, rect.width,
                                          rect.height, xFactor, yFactor, interpolation);
  if (UsesSuperSampling(interpolation, xFactor, yFactor)) return drivers.super(request);  // no shift
  request.xShift = xShift;
  request.yShift = yShift;
  return drivers.resize(request);
}

ResamplerStatus CheckMirrorArguments(const uint8_t* src, const uint8_t* dst, int32_t width, int32_t height,
                                     int32_t axis) {
  if (!src || !dst) return kResamplerNullPointer;
  if (width <= 0 || height <= 0) return kResamplerBadSize;
  switch (axis) {
    case kMirrorRows:
      return height < 2 ? kResamplerBadSize : kResamplerOk;
    case kMirrorColumns:
      return width < 2 ? kResamplerBadSize : kResamplerOk;
    case kMirrorBoth:
      return (height < 2 || width < 2) ? kResamplerBadSize : kResamplerOk;
    default:
      return kResamplerBadMirrorAxis;
  }
}

ResamplerStatus RouteMirrorImage3ch(const MirrorRoutineSet& routines, const uint8_t* src, int32_t srcStep,
                                    uint8_t* dst, int32_t dstStep, int32_t width, int32_t height, int32_t axis) {
  const ResamplerStatus status = CheckMirrorArguments(src, dst, width, height, axis);
  if (status != kResamplerOk) return status;
  if (axis == kMirrorRows) {
    for (int32_t r = 0; r < height; ++r) {
      routines.copyRow(RowAt(src, srcStep, r), RowAt(dst, dstStep, height - 1 - r), width * 3, 0);
    }
  } else {
    routines.columns3ch(src, srcStep, dst, dstStep, width, height, axis == kMirrorBoth ? 1 : 0);
  }
  return kResamplerOk;
}

int32_t MirrorUsesStreaming(int64_t threshold, int32_t width, int32_t height) {
  const int64_t bytes = static_cast<int64_t>(width) * height * 8;
  if (bytes <= threshold) return 0;
  int32_t cache = 0;
  if (ResamplerCacheSize(&cache) != kResamplerOk) return 0;
  return bytes >= cache ? 1 : 0;
}

ResamplerStatus RouteMirrorImage4b(const MirrorRoutineSet& routines, const uint8_t* src, int32_t srcStep,
                                   uint8_t* dst, int32_t dstStep, int32_t width, int32_t height, int32_t axis) {
  const ResamplerStatus status = CheckMirrorArguments(src, dst, width, height, axis);
  if (status != kResamplerOk) return status;
  const int32_t streaming = MirrorUsesStreaming(routines.streamingThreshold, width, height);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* s = RowAt(src, srcStep, r);
    if (axis == kMirrorRows) {
      routines.copyRow(s, RowAt(dst, dstStep, height - 1 - r), width * 4, streaming);
    } else {
      uint8_t* d = RowAt(dst, dstStep, axis == kMirrorBoth ? height - 1 - r : r);
      routines.row4b(s, d + static_cast<ptrdiff_t>(width) * 4, width, streaming);
    }
  }
  return kResamplerOk;
}

ResamplerStatus ResizeImage4ch_Type0(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDriversType0, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,
                          dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizeImage3ch_Type0(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDriversType0, 3, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,
                          dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizePlane_Type0(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDriversType0, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,
                          dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizeCentered4ch_Type0(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation) {
  return RouteResizeCentered(kDriversType0, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,
                             dstHeight, xFactor, yFactor, xCenter, yCenter, interpolation);
}

ResamplerStatus MirrorImage3ch_Type0(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis) {
  return MirrorGeneric<3>(src, srcStep, dst, dstStep, width, height, axis);
}

ResamplerStatus MirrorImage4b_Type0(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis) {
  return MirrorGeneric<4>(src, srcStep, dst, dstStep, width, height, axis);
}
