#include "driver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lanczos.h"
#include "memory.h"

namespace {

// Blocks of one call, all released when the call returns.
class CallBlocks {
 public:
  CallBlocks() = default;
  CallBlocks(const CallBlocks&) = delete;
  CallBlocks& operator=(const CallBlocks&) = delete;
  ~CallBlocks() {
    for (int i = 0; i < count_; ++i) ResamplerFree(blocks_[i]);
  }
  template <class T>
  T* Keep(void* block) {
    if (!block) {
      failed_ = true;
      return nullptr;
    }
    blocks_[count_++] = block;
    return static_cast<T*>(block);
  }
  bool failed() const { return failed_; }

 private:
  void* blocks_[16] = {};
  int count_ = 0;
  bool failed_ = false;
};

// Position p of destination index i: start plus step added i times, limited to the
// image (region coordinates 0 .. last), and its base index trunc(p + 1e-7).
struct AxisWalker {
  double position;
  double step;
  int32_t last;

  void Next() { position += step; }
  double Clamped() const { return std::min(std::max(position, 0.0), static_cast<double>(last)); }
  // Lanczos keeps the position itself, so that one between the last pixel and the next
  // weighs its taps by its own fraction (the kernels repeat the edge pixels). Only positions
  // beyond the reach of the six taps are pulled in: from there every tap reads an edge pixel
  // anyway, and the weights keep a sum well away from zero.
  double WithinTaps() const { return std::min(std::max(position, -2.0), static_cast<double>(last) + 3.0); }
};

inline int32_t BaseIndex(double clamped, int32_t last) {
  const int32_t j = static_cast<int32_t>(clamped + kPositionEpsilon);
  return j > last ? last : j;
}

// A table of count records of per 16-bit or 32-bit elements; null, like a failed allocation,
// when the element count does not fit 32 bits.
void* AllocTable16(int32_t count, int32_t per) {
  const int64_t n = int64_t{count} * per;
  return n > INT32_MAX ? nullptr : ResamplerAlloc16(static_cast<int32_t>(n));
}
void* AllocTable32(int32_t count, int32_t per) {
  const int64_t n = int64_t{count} * per;
  return n > INT32_MAX ? nullptr : ResamplerAlloc32(static_cast<int32_t>(n));
}

inline uint16_t LinearWeight(double fraction) {
  const int32_t w = static_cast<int32_t>(fraction * 16384.0 + kPositionEpsilon);
  return static_cast<uint16_t>(std::clamp(w, 0, 16384));
}

// Mapping of one axis for mapping mode 1 (factor = destination per source pixel) or 0
// (factor = source pixels per destination pixel).
ResamplerStatus MapAxis(int32_t mappingMode, bool nearest, double factor, int32_t roiExtent, int32_t dstExtent,
                        int32_t* extent, double* start, double* step) {
  if (mappingMode == 1) {
    const double scaled = factor * roiExtent;
    const ResamplerStatus status = ScaledExtent(scaled, dstExtent, extent);
    if (status != kResamplerOk) return status;
    if (nearest) {
      *start = 0.5 / factor;
      *step = 1.0 / factor;
    } else {
      *start = 0.0;
      *step = scaled > 1.0 ? (roiExtent - 1) / (scaled - 1.0) : 0.0;
    }
    return kResamplerOk;
  }
  // Nearest neighbour fills the K pixels whose centres lie inside the region, the others the
  // K + 1 positions from the first to the last pixel, at least one; from K = destination
  // size - 1 on, the whole destination. (Nearest then fills pixel K too, whose centre may lie
  // past the region's end: its base is held to the last column or row below.)
  const int32_t k = TruncToInt32((nearest ? roiExtent : roiExtent - 1) / factor + kPositionEpsilon);
  if (int64_t{k} < int64_t{dstExtent} - 1) {
    *extent = nearest ? std::max(k, 1) : std::max(k + 1, 1);
  } else {
    *extent = dstExtent;
  }
  *start = nearest ? factor / 2.0 : 0.0;
  *step = factor;
  return kResamplerOk;
}

bool ValidShape(int32_t planar, int32_t layout, int32_t pixelStride) {
  if (planar != 0 && planar != 1) return false;
  if (layout != 1 && layout != 3 && layout != 4) return false;
  if (planar) return true;
  switch (layout) {
    case 1:
      return pixelStride == 1;
    case 3:
      return pixelStride == 3 || pixelStride == 4;
    default:
      return pixelStride == 4;
  }
}

// What validation settles: the interpolation after the small-source fallbacks and its kernel.
struct ResizeChoice {
  int32_t interpolation = 0;
  ResizeKernelFn kernel = nullptr;
};

// The checks, in their fixed order, and the kernel; nothing is allocated or written.
ResamplerStatus ValidateResize(const ResizeKernelTable& table, const ResizeRequest& r, ResizeChoice* choice) {
  ResamplerStatus status = CheckResizeArguments(r.src, r.dst, r.srcWidth, r.srcHeight, r.roi, r.dstWidth,
                                                r.dstHeight, r.xFactor, r.yFactor);
  if (status != kResamplerOk) return status;
  if (r.interpolation != kResizeNearest && r.interpolation != kResizeLinear && r.interpolation != kResizeCubic &&
      r.interpolation != kResizeLanczos) {
    return kResamplerBadInterpolation;
  }
  // Beyond what the public operations can pass: pixel shape, element type, mapping, shifts.
  if (!ValidShape(r.planar, r.layout, r.pixelStride)) return kResamplerBadSize;
  const int32_t e = ElementSize(r.sampleType);
  if (e == 0) return kResamplerBadInterpolation;
  if (r.mappingMode != 0 && r.mappingMode != 1) return kResamplerBadInterpolation;
  if (!std::isfinite(r.xShift) || !std::isfinite(r.yShift)) return kResamplerBadFactor;
  if (r.srcStep % e != 0 || r.dstStep % e != 0) return kResamplerBadSize;
  if (r.planar && !PlanesPresent(r)) return kResamplerNullPointer;

  // Small sources, judged by the whole image.
  int32_t interp = r.interpolation;
  if ((r.srcWidth < 8 || r.srcHeight < 8) && interp == kResizeLanczos) interp = kResizeCubic;
  if ((r.srcWidth < 4 || r.srcHeight < 4) && interp == kResizeCubic) interp = kResizeLinear;
  if (r.srcWidth < 2 || r.srcHeight < 2) interp = kResizeNearest;

  // Signed 16-bit samples have nearest and linear kernels only.
  if (r.sampleType == kSample16s && (interp == kResizeCubic || interp == kResizeLanczos)) {
    return kResamplerBadInterpolation;
  }
  const bool oneChannel = r.planar || r.layout == 1;
  int32_t entry = 0;
  switch (interp) {
    case kResizeNearest:
      entry = r.sampleType + (oneChannel ? 4 : r.layout == 4 ? 8 : 0);
      break;
    case kResizeLinear:
      entry = 12 + r.sampleType + (oneChannel ? 4 : 0);
      break;
    case kResizeCubic:
      entry = 20 + r.sampleType + (oneChannel ? 3 : 0);
      break;
    default:
      entry = 34 + r.sampleType + (oneChannel ? 3 : 0);
      break;
  }
  choice->kernel = table.entries[entry];
  if (!choice->kernel) return kResamplerBadInterpolation;
  choice->interpolation = interp;
  return kResamplerOk;
}


// The tables and buffers of one call; the blocks are released with the plan.
struct ResizePlan {
  CallBlocks blocks;
  ResizeKernelArgs args;
};

// Sizes, positions, index and weight tables and row buffers: the kernel arguments.
ResamplerStatus PlanResize(const ResizeRequest& r, int32_t interp, LanczosWeightsFn lanczosWeights, ResizePlan* plan) {
  const ResamplerRoi roi = r.roi;
  ResamplerStatus status = kResamplerOk;
  const int32_t e = ElementSize(r.sampleType);
  const bool oneChannel = r.planar || r.layout == 1;
  const int32_t roiW = ClippedExtent(roi.x, roi.width, r.srcWidth);
  const int32_t roiH = ClippedExtent(roi.y, roi.height, r.srcHeight);
  const int32_t lastCol = r.srcWidth - roi.x - 1;  // the image's last column, from the region's origin
  const int32_t lastRow = r.srcHeight - roi.y - 1;
  const int32_t srcStepElems = r.srcStep / e;
  const int32_t dstStepElems = r.dstStep / e;
  const int32_t colMul = oneChannel ? 1 : r.pixelStride;
  // Row and column offsets are 32-bit element counts.
  if (static_cast<int64_t>(std::abs(srcStepElems)) * (r.srcHeight - roi.y) > INT32_MAX ||
      static_cast<int64_t>(colMul) * r.srcWidth > INT32_MAX) {
    return kResamplerBadSize;
  }

  const bool nearest = interp == kResizeNearest;
  int32_t W = 0, H = 0;
  double x0 = 0, dx = 0, y0 = 0, dy = 0;
  status = MapAxis(r.mappingMode, nearest, r.xFactor, roiW, r.dstWidth, &W, &x0, &dx);
  if (status != kResamplerOk) return status;
  status = MapAxis(r.mappingMode, nearest, r.yFactor, roiH, r.dstHeight, &H, &y0, &dy);
  if (status != kResamplerOk) return status;
  x0 += r.xShift;
  y0 += r.yShift;

  CallBlocks& blocks = plan->blocks;
  int32_t* rowOffset = blocks.Keep<int32_t>(ResamplerAlloc32(H));
  int32_t* colOffset = blocks.Keep<int32_t>(ResamplerAlloc32(W));
  if (blocks.failed()) return kResamplerNoMemory;

  const bool integerLinear = interp == kResizeLinear && r.sampleType != kSample32f;
  uint16_t* rowW16 = nullptr;
  uint16_t* colW16 = nullptr;
  float* rowFrac = nullptr;
  float* colFrac = nullptr;
  float* rowLanczos = nullptr;
  float* colLanczos = nullptr;
  if (integerLinear) {
    rowW16 = blocks.Keep<uint16_t>(ResamplerAlloc16(H));
    colW16 = blocks.Keep<uint16_t>(AllocTable16(W, 2));
  } else if (!nearest) {
    rowFrac = blocks.Keep<float>(ResamplerAlloc32(H));
    colFrac = blocks.Keep<float>(ResamplerAlloc32(W));
    if (interp == kResizeLanczos) {
      rowLanczos = blocks.Keep<float>(AllocTable32(H, 6));
      colLanczos = blocks.Keep<float>(AllocTable32(W, 6));
    }
  }
  if (blocks.failed()) return kResamplerNoMemory;

  // Every base and every tap its interpolation reads lies inside the image. Nearest
  // neighbour keeps to the region unless a shift moves the positions; then to the image.
  const int32_t rowLimit = nearest && r.yShift == 0.0 ? roiH - 1 : lastRow;
  const int32_t colLimit = nearest && r.xShift == 0.0 ? roiW - 1 : lastCol;

  // Rows.
  const bool lanczos = interp == kResizeLanczos;
  AxisWalker rows{y0, dy, rowLimit};
  for (int32_t i = 0; i < H; ++i, rows.Next()) {
    const double y = lanczos ? rows.WithinTaps() : rows.Clamped();
    int32_t j = std::max(BaseIndex(y, rowLimit), 0);
    switch (interp) {
      case kResizeLinear:
        if (j == lastRow) {
          j -= 1;
          if (integerLinear) rowW16[i] = 16384; else rowFrac[i] = 1.0f;
        } else if (integerLinear) {
          rowW16[i] = LinearWeight(y - j);
        } else {
          rowFrac[i] = static_cast<float>(y - j);
        }
        break;
      case kResizeCubic:
        if (roi.y + j == r.srcHeight - 1) {
          j -= 2;
          rowFrac[i] = 2.0f;
        } else {
          if (roi.y + j == 0) {
            j += 1;
          } else if (roi.y + j == r.srcHeight - 2) {
            j -= 1;
          }
          rowFrac[i] = static_cast<float>(y - j);
        }
        break;
      case kResizeLanczos:
        rowFrac[i] = static_cast<float>(y - j);
        break;
      default:
        break;
    }
    rowOffset[i] = j * srcStepElems;
  }

  // Columns.
  AxisWalker cols{x0, dx, colLimit};
  for (int32_t x = 0; x < W; ++x, cols.Next()) {
    const double p = lanczos ? cols.WithinTaps() : cols.Clamped();
    int32_t k = std::max(BaseIndex(p, colLimit), 0);
    switch (interp) {
      case kResizeLinear:
        if (k == lastCol) {
          k -= 1;
          if (integerLinear) {
            colW16[2 * x] = 0;
            colW16[2 * x + 1] = 16384;
          } else {
            colFrac[x] = 1.0f;
          }
        } else if (integerLinear) {
          const uint16_t w1 = LinearWeight(p - k);
          colW16[2 * x] = static_cast<uint16_t>(16384 - w1);
          colW16[2 * x + 1] = w1;
        } else {
          colFrac[x] = static_cast<float>(p - k);
        }
        break;
      case kResizeCubic:
        if (roi.x + k == r.srcWidth - 1) {
          k -= 2;
          colFrac[x] = 2.0f;
        } else {
          if (roi.x + k == 0) {
            k += 1;
          } else if (roi.x + k == r.srcWidth - 2) {
            k -= 1;
          }
          colFrac[x] = static_cast<float>(p - k);
        }
        break;
      case kResizeLanczos:
        colFrac[x] = static_cast<float>(p - k);
        break;
      default:
        break;
    }
    colOffset[x] = k * colMul;
  }

  if (lanczos) {
    lanczosWeights(colFrac, W, colLanczos);
    lanczosWeights(rowFrac, H, rowLanczos);
  }

  // Row buffers: room for four spare pixels.
  const int64_t bufferElems = oneChannel ? int64_t{W} + 4 : r.layout == 3 ? 3 * int64_t{W} + 12 : 4 * int64_t{W} + 16;
  const int bufferCount = interp == kResizeLinear ? 2 : interp == kResizeCubic ? 4 : interp == kResizeLanczos ? 6 : 0;
  ResizeKernelArgs& args = plan->args;
  if (bufferCount > 0 && bufferElems > INT32_MAX) return kResamplerNoMemory;
  for (int b = 0; b < bufferCount; ++b) {
    const int32_t n = static_cast<int32_t>(bufferElems);
    args.buffers[b] = integerLinear ? blocks.Keep<void>(ResamplerAlloc16(n)) : blocks.Keep<void>(ResamplerAlloc32(n));
  }
  if (blocks.failed()) return kResamplerNoMemory;

  args.srcStep = srcStepElems;
  args.dstStep = dstStepElems;
  args.dstWidth = W;
  args.dstHeight = H;
  args.rowOffset = rowOffset;
  args.colOffset = colOffset;
  switch (interp) {
    case kResizeLinear:
      args.rowWeights = integerLinear ? static_cast<const void*>(rowW16) : rowFrac;
      args.colWeights = integerLinear ? static_cast<const void*>(colW16) : colFrac;
      break;
    case kResizeCubic:
      args.rowWeights = rowFrac;
      args.colWeights = colFrac;
      break;
    case kResizeLanczos:
      args.rowWeights = rowLanczos;
      args.colWeights = colLanczos;
      break;
    default:
      break;
  }
  args.roiX = roi.x;
  args.roiY = roi.y;
  args.srcWidthFromRoi = r.srcWidth - roi.x;
  args.srcHeightFromRoi = r.srcHeight - roi.y;
  args.enlarge = r.mappingMode == 1 ? (r.yFactor >= 1.0) : (r.yFactor < 1.0);
  return kResamplerOk;
}

// One kernel call over the whole destination, or one per plane.
void RunResize(const ResizeRequest& r, ResizeKernelFn kernel, ResizeKernelArgs& args) {
  args.pixelStride = r.planar ? 1 : r.pixelStride;
  args.layout = r.planar ? 1 : r.layout;
  ForEachPlane(r, [&](const void* src, void* dst) {
    args.src = src;
    args.dst = dst;
    kernel(args);
    return kResamplerOk;
  });
}

}  // namespace

ResamplerStatus ResizeDriverCommon(const ResizeKernelTable& table, LanczosWeightsFn lanczosWeights,
                                   const ResizeRequest& request) {
  ResizeChoice choice;
  ResamplerStatus status = ValidateResize(table, request, &choice);
  if (status != kResamplerOk) return status;
  ResizePlan plan;
  status = PlanResize(request, choice.interpolation, lanczosWeights, &plan);
  if (status != kResamplerOk) return status;
  RunResize(request, choice.kernel, plan.args);
  return kResamplerOk;
}

ResamplerStatus ResizeDriver_Type0(const ResizeRequest& request) {
  return ResizeDriverCommon(ResizeKernelTable_Type0, LanczosWeights_Type0, request);
}

ResamplerStatus ResizeCenterGeometry_Type0(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift) {
  if (srcWidth <= 0 || srcHeight <= 0 || roi.x < 0 || roi.y < 0 || roi.width <= 0 || roi.height <= 0) {
    return kResamplerBadSize;
  }
  if (roi.x >= srcWidth || roi.y >= srcHeight) return kResamplerRoiOutsideImage;
  if (dstWidth <= 0 || dstHeight <= 0) return kResamplerBadSize;
  if (!UsableFactor(xFactor) || !UsableFactor(yFactor)) return kResamplerBadFactor;
  if (!std::isfinite(xCenter) || !std::isfinite(yCenter)) return kResamplerBadFactor;
  if (!rect || !srcRoi || !xShift || !yShift) return kResamplerNullPointer;

  const int32_t roiW = ClippedExtent(roi.x, roi.width, srcWidth);
  const int32_t roiH = ClippedExtent(roi.y, roi.height, srcHeight);
  const double hw = dstWidth * 0.5;
  const double hh = dstHeight * 0.5;
  // Destination position of the ROI's left and top edges.
  const double left = hw + (roi.x - xCenter) * xFactor;
  const double top = hh + (roi.y - yCenter) * yFactor;
  ResamplerRoi r;
  r.x = std::max(0, TruncToInt32(std::ceil(left)));
  r.y = std::max(0, TruncToInt32(std::ceil(top)));
  // The scaled ROI ends at its left edge plus its scaled width.
  r.width = TruncToInt32(std::min<double>(dstWidth, left + roiW * xFactor)) - r.x;
  r.height = TruncToInt32(std::min<double>(dstHeight, top + roiH * yFactor)) - r.y;
  ResamplerRoi s;
  s.width = TruncToInt32(std::ceil(std::min<double>(roiW, (dstWidth - left) * (1.0 / xFactor))));
  s.height = TruncToInt32(std::ceil(std::min<double>(roiH, (dstHeight - top) * (1.0 / yFactor))));
  const double sx = xCenter + (r.x - hw) * (1.0 / xFactor);
  const double sy = yCenter + (r.y - hh) * (1.0 / yFactor);
  s.x = TruncToInt32(sx);
  s.y = TruncToInt32(sy);
  *rect = r;
  *srcRoi = s;
  *xShift = sx - std::trunc(sx);
  *yShift = sy - std::trunc(sy);
  return kResamplerOk;
}
