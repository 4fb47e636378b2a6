/*
 * Turns public resize and mirror calls into work for one processor type, which the caller names by
 * passing a set of drivers or row routines. A resize is packed into a request and sent to the
 * super-sampling or the plain driver; a centred resize first asks the geometry procedure for a
 * rectangle, a source region and shifts. Mirrors run in a frame loop here, which checks the
 * arguments, decides about streaming once per image and then calls one row routine per row. The
 * type 0 entries at the end use the same routes with the generic drivers and byte-copying rows. No
 * state is kept between calls.
 */
#include "variants.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver.h"
#include "processor.h"
#include "super.h"

namespace {

// The step is widened before the multiplication, because step * row can exceed 32 bits: a step of
// 40000 at row 60000 is 2400000000 bytes. A negative step walks backwards from base.
inline uint8_t* RowAt(uint8_t* base, int32_t step, int32_t row) {
  return base + static_cast<ptrdiff_t>(step) * row;
}
inline const uint8_t* RowAt(const uint8_t* base, int32_t step, int32_t row) {
  return base + static_cast<ptrdiff_t>(step) * row;
}

// Both factors must be at most 1. With 0.5 across and 2.0 down the request goes to the plain
// driver, still carrying kResizeSuper as its interpolation. A NaN factor fails the comparison and
// takes that way too.
inline bool UsesSuperSampling(int32_t interpolation, double xFactor, double yFactor) {
  return interpolation == kResizeSuper && xFactor <= 1.0 && yFactor <= 1.0;
}

const ResizeDriverSet kDriversType0 = {ResizeDriver_Type0, ResizeSuperDriver_Type0, ResizeCenterGeometry_Type0};

// Mirror rows of the generic type: pixels of B bytes copied one by one. Static members, so
// that the frame loop calls them directly.
struct MirrorRowsType0 {
  // memcpy needs source and destination rows that don't overlap. The unnamed last parameter is the
  // streaming flag, accepted only to match the call in the frame loop.
  static int32_t copyRow(const void* src, void* dst, int32_t n, int32_t) {
    std::memcpy(dst, src, static_cast<size_t>(n));
    return 0;
  }
  template <int B>
  static void Reverse(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
      // dstRowEnd points one past the row's last byte, so pixel x lands (x + 1) * B bytes before
      // it. With B = 3 and two pixels, pixel 0 goes to -3 and pixel 1 to -6. Samples inside a
      // pixel keep their order. Mirroring a row onto itself would overwrite pixels not yet read.
      std::memcpy(dstRowEnd - static_cast<ptrdiff_t>(x + 1) * B, srcRow + static_cast<ptrdiff_t>(x) * B, B);
    }
  }
  static void row3ch(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t) {
    Reverse<3>(srcRow, dstRowEnd, count);
  }
  static void row4b(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t) {
    Reverse<4>(srcRow, dstRowEnd, count);
  }
  // No byte count exceeds this value, so MirrorUsesStreaming returns 0 before it queries the cache
  // size.
  static constexpr int64_t streamingThreshold = INT64_MAX;  // no streaming stores
};

// The frame loop of every processor type's mirrors (Routines: a MirrorRoutineSet, or type 0's
// rows): B bytes per pixel; 4-byte mirrors of large images may stream.
template <int B, class Routines>
ResamplerStatus RouteMirror(const Routines& routines, const uint8_t* src, int32_t srcStep, uint8_t* dst,
                            int32_t dstStep, int32_t width, int32_t height, int32_t axis) {
  const ResamplerStatus status = CheckMirrorArguments(src, dst, width, height, axis);
  if (status != kResamplerOk) return status;
  // The row routines count a row's bytes in 32 bits: a longer row is refused before a byte
  // is written.
  if (static_cast<int64_t>(width) * B > INT32_MAX) return kResamplerBadSize;
  // Must come after the row-length check: with width * 4 within 32 bits, the byte count computed
  // by MirrorUsesStreaming can't overflow 64 bits. Three-byte pixels skip the query.
  const int32_t streaming = B == 4 ? MirrorUsesStreaming(routines.streamingThreshold, width, height) : 0;
  // True for kMirrorRows and kMirrorBoth. Rows are then written bottom up: with height 3, source
  // row 0 goes to row 2, and row 1 stays in place.
  const bool flipRows = axis != kMirrorColumns;
  const int32_t bytes = width * B;
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* s = RowAt(src, srcStep, r);
    uint8_t* d = RowAt(dst, dstStep, flipRows ? height - 1 - r : r);
    // A pure row mirror keeps the pixel order, so a row copy is enough. The other two axes reverse
    // each row; together with the flipped row index, kMirrorBoth gives a half turn.
    if (axis == kMirrorRows) {
      routines.copyRow(s, d, bytes, streaming);
    } else if constexpr (B == 4) {
      routines.row4b(s, d + bytes, width, streaming);
    } else {
      routines.row3ch(s, d + bytes, width, streaming);
    }
  }
  return kResamplerOk;
}

// The request of a public resize operation: 8-bit pixels of channels samples (also the pixel
// stride), factors as destination pixels per source pixel, no shifts.
ResizeRequest EightBitRequest(int32_t channels, const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                              int32_t srcStep, ResamplerRoi roi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                              int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  // Fields not named here keep their defaults; the centred route sets the shifts afterwards.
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
  // Checked before the geometry because dst may be offset below, which would turn a null pointer
  // into a non-null one that a later null check misses.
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
  // The rectangle is in destination pixels of four bytes. With a step of 4096, x = 10 and y = 5,
  // the start moves by 5 * 4096 + 40 = 20520 bytes. The step itself stays that of the full image.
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
  // The order decides which status wins: a null pointer before a bad size, and a bad size before
  // an unknown axis.
  if (!src || !dst) return kResamplerNullPointer;
  if (width <= 0 || height <= 0) return kResamplerBadSize;
  switch (axis) {
    case kMirrorRows:
      // A mirrored direction needs at least two pixels; the other may have just one. A single row
      // can be mirrored by columns but not by rows.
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
  return RouteMirror<3>(routines, src, srcStep, dst, dstStep, width, height, axis);
}

ResamplerStatus RouteMirrorImage4b(const MirrorRoutineSet& routines, const uint8_t* src, int32_t srcStep,
                                   uint8_t* dst, int32_t dstStep, int32_t width, int32_t height, int32_t axis) {
  return RouteMirror<4>(routines, src, srcStep, dst, dstStep, width, height, axis);
}

int32_t MirrorUsesStreaming(int64_t threshold, int32_t width, int32_t height) {
  // Eight is four bytes per pixel, counted for source and destination.
  const int64_t bytes = static_cast<int64_t>(width) * height * 8;
  if (bytes <= threshold) return 0;
  int32_t cache = 0;
  // Without a known cache size, ordinary stores are used.
  if (ResamplerCacheSize(&cache) != kResamplerOk) return 0;
  // A 1024 x 1024 image counts 8388608 bytes: it streams with a cache of 6291456 bytes but not
  // with one of 16777216.
  return bytes >= cache ? 1 : 0;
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
  // The row routines are static, so the temporary carries no data and only selects the type 0
  // instance of the loop.
  return RouteMirror<3>(MirrorRowsType0{}, src, srcStep, dst, dstStep, width, height, axis);
}

ResamplerStatus MirrorImage4b_Type0(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis) {
  return RouteMirror<4>(MirrorRowsType0{}, src, srcStep, dst, dstStep, width, height, axis);
}
