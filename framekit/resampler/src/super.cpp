#include "super.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "memory.h"
#include "passes.h"

namespace {

template <class T>
inline T StoreAverage(double value) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(value);
  } else {
    // Rounded half up. Sums stay within the covered area, so the limit only guards rounding.
    const double t = value + 0.5;
    constexpr double kMax = std::numeric_limits<T>::max();
    if (t >= kMax) return std::numeric_limits<T>::max();
    if (!(t > 0.0)) return 0;
    return static_cast<T>(t);
  }
}

// Layout 1: one channel; 4: four channels; 3: the first three of every pixelStride elements.
template <class T, int Layout>
ResamplerStatus SuperSample(const SuperSampleArgs& a) {
  constexpr int kChannels = Layout == 1 ? 1 : Layout == 4 ? 4 : 3;
  constexpr bool kFloat = std::is_same_v<T, float>;
  const int32_t stride = Layout == 1 ? 1 : Layout == 4 ? 4 : a.pixelStride;
  const bool exact = !kFloat && a.mode == 0;  // whole ratios of integer samples: 32-bit sums
  const int64_t values = static_cast<int64_t>(a.columns) * stride;
  if (values * 4 > INT32_MAX) return kResamplerNoMemory;
  const int32_t bytes = static_cast<int32_t>(values * 4);
  void* block = exact ? ResamplerAlloc8(bytes) : ResamplerAlloc32(static_cast<int32_t>(values));
  if (!block) return kResamplerNoMemory;
  int32_t* accInt = static_cast<int32_t*>(block);
  float* accFloat = static_cast<float*>(block);

  const int32_t D = a.columns;
  const auto sourceRow = [&](int32_t r) {
    return reinterpret_cast<const T*>(static_cast<const char*>(a.src) + static_cast<ptrdiff_t>(r) * a.srcStep);
  };
  // acc = single(acc + w * s), in double; rows below the region are not read.
  const auto addRow = [&](int32_t r, double w) {
    if (r < 0 || r >= a.rows) return;
    const T* s = sourceRow(r);
    for (int32_t x = 0; x < D; ++x) {
      for (int c = 0; c < kChannels; ++c) {
        const ptrdiff_t i = static_cast<ptrdiff_t>(x) * stride + c;
        accFloat[i] = static_cast<float>(static_cast<double>(accFloat[i]) + w * static_cast<double>(s[i]));
      }
    }
  };
  const auto acc = [&](int32_t column, int c) -> double {
    const ptrdiff_t i = static_cast<ptrdiff_t>(column) * stride + c;
    return exact ? static_cast<double>(static_cast<uint32_t>(accInt[i])) : static_cast<double>(accFloat[i]);
  };

  const bool fractionalX = (a.mode & 2) != 0;
  const bool fractionalY = (a.mode & 1) != 0;
  const int32_t m = a.m;
  const int32_t n = a.n;
  constexpr double eps = kPositionEpsilon;
  int32_t row = 0;   // next source row; never moves back
  double p = 0.0;    // part of the current row that the previous destination row used

  for (int32_t i = 0; i < a.dstHeight; ++i) {
    ZeroBytes_Type0(block, bytes);
    // Vertical step.
    if (!fractionalY) {
      if (exact) {
        const int32_t count = std::clamp(a.rows - row, 0, n);
        if (count > 0) SumRowsPass<T, int32_t, kChannels>(sourceRow(row), a.srcStep, D, count, accInt, stride);
        row += n;
      } else {
        for (int32_t t = 0; t < n; ++t) addRow(row++, 1.0);
      }
    } else if (i == 0) {
      for (int32_t t = 0; t < n; ++t) addRow(row++, 1.0);
      p = a.gy - n;
      if (p != 0.0) addRow(row, p);
    } else {
      const double q = 1.0 - p;  // what remains of the partly used row
      const int32_t k = static_cast<int32_t>(std::floor(a.gy - q + eps));
      const double next = a.gy - q - k;
      if (q > eps) addRow(row, q);
      ++row;  // the partly used row is done (also when nothing of it remained)
      for (int32_t t = 0; t < k; ++t) addRow(row++, 1.0);
      if (next > eps) addRow(row, next);
      p = next;
    }

    // Horizontal step and conversion.
    T* d = reinterpret_cast<T*>(static_cast<char*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep);
    for (int c = 0; c < kChannels; ++c) {
      int32_t j = 0;
      double r = 0.0;
      for (int32_t o = 0; o < a.dstWidth; ++o) {
        double sum = 0.0;
        if (!fractionalX) {
          const int32_t first = o * m;
          const int32_t end = std::min<int64_t>(static_cast<int64_t>(first) + m, D);
          if (exact) {
            uint64_t s = 0;
            for (int32_t col = first; col < end; ++col) {
              s += static_cast<uint32_t>(accInt[static_cast<ptrdiff_t>(col) * stride + c]);
            }
            sum = static_cast<double>(s);
          } else {
            for (int32_t col = first; col < end; ++col) sum += acc(col, c);
            sum = static_cast<float>(sum);
          }
        } else {
          int32_t firstWhole = 0;
          int32_t lastWhole = 0;
          if (o == 0) {
            firstWhole = 0;
            lastWhole = m - 1;
            r = a.gx - m;
            j = m;
          } else {
            const double q = 1.0 - r;
            if (q > eps && j < D) sum = q * acc(j, c);
            firstWhole = j + 1;  // column j is done, also when nothing of it remained
            const int32_t k = static_cast<int32_t>(std::floor(a.gx - q + eps));
            lastWhole = j + k;
            r = a.gx - q - k;
            j = j + k + 1;
          }
          for (int32_t col = firstWhole; col <= lastWhole && col < D; ++col) sum += acc(col, c);
          if (o == 0 ? r != 0.0 : r > eps) {
            if (j < D) sum += r * acc(j, c);
          }
          sum = static_cast<float>(sum);
        }
        d[static_cast<ptrdiff_t>(o) * stride + c] = StoreAverage<T>(a.h * sum);
      }
    }
  }
  ResamplerFree(block);
  return kResamplerOk;
}

}  // namespace

ResamplerStatus SuperSample8uC1_Type0(const SuperSampleArgs& a) { return SuperSample<uint8_t, 1>(a); }
ResamplerStatus SuperSample8uC4_Type0(const SuperSampleArgs& a) { return SuperSample<uint8_t, 4>(a); }
ResamplerStatus SuperSample8uCn_Type0(const SuperSampleArgs& a) { return SuperSample<uint8_t, 3>(a); }
ResamplerStatus SuperSample16uC1_Type0(const SuperSampleArgs& a) { return SuperSample<uint16_t, 1>(a); }
ResamplerStatus SuperSample16uC4_Type0(const SuperSampleArgs& a) { return SuperSample<uint16_t, 4>(a); }
ResamplerStatus SuperSample16uCn_Type0(const SuperSampleArgs& a) { return SuperSample<uint16_t, 3>(a); }
ResamplerStatus SuperSample32fC1_Type0(const SuperSampleArgs& a) { return SuperSample<float, 1>(a); }
ResamplerStatus SuperSample32fC4_Type0(const SuperSampleArgs& a) { return SuperSample<float, 4>(a); }
ResamplerStatus SuperSample32fCn_Type0(const SuperSampleArgs& a) { return SuperSample<float, 3>(a); }

const SuperSampleKernelSet SuperSampleKernels_Type0 = {{
    SuperSample8uC1_Type0, SuperSample8uC4_Type0, SuperSample8uCn_Type0,     //
    SuperSample16uC1_Type0, SuperSample16uC4_Type0, SuperSample16uCn_Type0,  //
    SuperSample32fC1_Type0, SuperSample32fC4_Type0, SuperSample32fCn_Type0,  //
}};

namespace {

// Whole ratios within 1e-7 of an integer, from either side, count as whole.
struct AxisRatio {
  double g;       // source pixels per destination pixel
  int32_t whole;  // pixels per destination pixel taken whole
  bool fractional;
};

AxisRatio Ratio(double g) {
  const double fraction = g - std::trunc(g);
  AxisRatio r{g, 0, false};
  if (fraction < kPositionEpsilon) {
    r.whole = TruncToInt32(g);
  } else if (fraction > 1.0 - kPositionEpsilon) {
    r.whole = TruncToInt32(g) + 1;
  } else {
    r.whole = TruncToInt32(std::floor(g));
    r.fractional = true;
  }
  return r;
}

}  // namespace

ResamplerStatus ResizeSuperDriverCommon(const SuperSampleKernelSet& kernels, const ResizeRequest& r) {
  const void* src = r.src;
  void* dst = r.dst;
  const int32_t srcWidth = r.srcWidth, srcHeight = r.srcHeight, srcStep = r.srcStep, dstStep = r.dstStep;
  const int32_t dstWidth = r.dstWidth, dstHeight = r.dstHeight;
  const ResamplerRoi roi = r.roi;
  const double xFactor = r.xFactor, yFactor = r.yFactor;
  const int32_t pixelStride = r.pixelStride, layout = r.layout, sampleType = r.sampleType, planar = r.planar;
  ResamplerStatus status =
      CheckResizeArguments(src, dst, srcWidth, srcHeight, roi, dstWidth, dstHeight, xFactor, yFactor);
  if (status != kResamplerOk) return status;
  // Area averaging only reduces.
  if (xFactor > 1.0 || yFactor > 1.0) return kResamplerBadInterpolation;
  if ((planar != 0 && planar != 1) || (layout != 1 && layout != 3 && layout != 4)) return kResamplerBadSize;
  if (!planar && ((layout == 1 && pixelStride != 1) || (layout == 4 && pixelStride != 4) ||
                  (layout == 3 && pixelStride < 3))) {
    return kResamplerBadSize;
  }
  if (sampleType < kSample8u || sampleType > kSample32f) return kResamplerBadInterpolation;
  const int32_t e = ElementSize(sampleType);
  if (srcStep % e != 0 || dstStep % e != 0) return kResamplerBadSize;
  const int32_t planeCount = layout == 4 ? 4 : 3;
  if (planar) {
    const void* const* srcPlanes = static_cast<const void* const*>(src);
    void* const* dstPlanes = static_cast<void* const*>(dst);
    for (int32_t p = 0; p < planeCount; ++p) {
      if (!srcPlanes[p] || !dstPlanes[p]) return kResamplerNullPointer;
    }
  }

  const int32_t roiW = ClippedExtent(roi.x, roi.width, srcWidth);
  const int32_t roiH = ClippedExtent(roi.y, roi.height, srcHeight);
  int32_t W = 0, H = 0;
  status = ScaledExtent(xFactor * roiW, dstWidth, &W);
  if (status != kResamplerOk) return status;
  status = ScaledExtent(yFactor * roiH, dstHeight, &H);
  if (status != kResamplerOk) return status;

  // A side raised to one pixel from under a pixel covers the whole region, not more.
  double gx = 1.0 / xFactor;
  double gy = 1.0 / yFactor;
  if (xFactor * roiW + kPositionEpsilon < W) gx = static_cast<double>(roiW) / W;
  if (yFactor * roiH + kPositionEpsilon < H) gy = static_cast<double>(roiH) / H;
  const AxisRatio rx = Ratio(gx);
  const AxisRatio ry = Ratio(gy);

  SuperSampleArgs args;
  args.srcStep = srcStep;
  args.dstStep = dstStep;
  const double columns = std::trunc((W + 1.0) * gx) + 1.0;
  args.columns = columns > roiW ? roiW : static_cast<int32_t>(columns);
  args.rows = roiH;
  args.dstWidth = W;
  args.dstHeight = H;
  args.gx = gx;
  args.gy = gy;
  args.h = (1.0 / gx) * (1.0 / gy);
  if (gx == 1.0 / xFactor && gy == 1.0 / yFactor) args.h = xFactor * yFactor;
  args.m = rx.whole;
  args.n = ry.whole;
  args.mode = (rx.fractional ? 2 : 0) | (ry.fractional ? 1 : 0);

  const ptrdiff_t rowStart = static_cast<ptrdiff_t>(srcStep) * roi.y;
  if (!planar) {
    const int kind = layout == 1 ? 0 : layout == 4 ? 1 : 2;
    args.pixelStride = layout == 3 ? pixelStride : layout;
    args.src = static_cast<const char*>(src) + rowStart + static_cast<ptrdiff_t>(roi.x) * pixelStride * e;
    args.dst = dst;
    return kernels.entries[3 * sampleType + kind](args);
  }
  const void* const* srcPlanes = static_cast<const void* const*>(src);
  void* const* dstPlanes = static_cast<void* const*>(dst);
  args.pixelStride = 1;
  for (int32_t p = 0; p < planeCount; ++p) {
    args.src = static_cast<const char*>(srcPlanes[p]) + rowStart + static_cast<ptrdiff_t>(roi.x) * e;
    args.dst = dstPlanes[p];
    status = kernels.entries[3 * sampleType](args);
    if (status != kResamplerOk) return status;
  }
  return status;
}

ResamplerStatus ResizeSuperDriver_Type0(const ResizeRequest& request) {
  return ResizeSuperDriverCommon(SuperSampleKernels_Type0, request);
}
