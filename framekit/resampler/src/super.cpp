/*
 * Shrinks an image by area averaging and holds both the baseline kernels and the driver that picks
 * one. A request is checked, turned into a SuperSampleArgs plan and handed to a kernel from a
 * nine-entry table, once or plane by plane. Inside a kernel, the frame loop gathers the source
 * rows under one destination row into a single accumulator row, then a horizontal step averages
 * its columns and stores the pixels. That accumulator holds integer sums when both ratios are
 * whole and the samples are integers, otherwise floats, and it is reused for each destination row.
 */
#include "super.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "frame_loops.h"
#include "memory.h"
#include "passes.h"

namespace {

// Float results are only narrowed. Integer results add a half and truncate, so 254.5 becomes 255;
// the negated comparison sends NaN to 0 as well as negative values.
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
// Sum: the integer column sums of whole ratios, 32 bits or (columns that could pass 32 bits) 64.
template <class T, int Layout, class Sum>
ResamplerStatus SuperSampleSums(const SuperSampleArgs& a) {
  constexpr int kChannels = Layout == 1 ? 1 : Layout == 4 ? 4 : 3;
  constexpr bool kFloat = std::is_same_v<T, float>;
  // With Layout 3 the stride may exceed the channel count. Source and accumulator then share the
  // same spacing, and destination elements after the third of each pixel keep their old values.
  const int32_t stride = Layout == 1 ? 1 : Layout == 4 ? 4 : a.pixelStride;
  const bool exact = !kFloat && a.mode == 0;  // whole ratios of integer samples: exact sums
  const int64_t values = static_cast<int64_t>(a.columns) * stride;
  // The size is computed in 64 bits and tested before it is narrowed, since the allocation and
  // clearing calls below are given 32-bit sizes.
  const int64_t bytes64 = values * static_cast<int64_t>(exact ? sizeof(Sum) : sizeof(float));
  if (bytes64 > INT32_MAX) return kResamplerNoMemory;
  const int32_t bytes = static_cast<int32_t>(bytes64);
  void* block = exact ? ResamplerAlloc8(bytes) : ResamplerAlloc32(static_cast<int32_t>(values));
  if (!block) return kResamplerNoMemory;
  // Two views of one block: exact decides which is used for the whole call, and the two must not
  // be mixed.
  Sum* accInt = static_cast<Sum*>(block);
  float* accFloat = static_cast<float*>(block);

  const int32_t D = a.columns;
  const auto sourceRow = [&](int32_t r) { return static_cast<const T*>(SuperSourceRow(a, r)); };
  const auto acc = [&](int32_t column, int c) -> double {
    const ptrdiff_t i = static_cast<ptrdiff_t>(column) * stride + c;
    return exact ? static_cast<double>(accInt[i]) : static_cast<double>(accFloat[i]);
  };
  const bool fractionalX = (a.mode & 2) != 0;
  const int32_t m = a.m;
  constexpr double eps = kPositionEpsilon;

  // With exact set the loop calls only the first callback to fill the row; otherwise it calls the
  // second and then the third per source row. The last callback follows in both cases and reads
  // what they left in block.
  SuperSampleFrameLoop(
      a, exact,
      [&](int32_t first, int32_t count) {
        // Clearing first makes a destination row with no source rows left (count 0) come out as
        // zeros instead of repeating the previous sums.
        ZeroBytes_Type0(block, bytes);
        if (count > 0) SumRowsPass<T, Sum, kChannels>(sourceRow(first), a.srcStep, D, count, accInt, stride);
      },
      [&] { ZeroBytes_Type0(block, bytes); },
      // acc = single(acc + w * s), in double.
      [&](int32_t r, double w) {
        const T* s = sourceRow(r);
        for (int32_t x = 0; x < D; ++x) {
          for (int c = 0; c < kChannels; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(x) * stride + c;
            // The sum is rounded to single after every row, so the order in which rows are added
            // is part of the result.
            accFloat[i] = static_cast<float>(static_cast<double>(accFloat[i]) + w * static_cast<double>(s[i]));
          }
        }
      },
      [&](int32_t i) {
        // Horizontal step and conversion.
        T* d = static_cast<T*>(SuperDestinationRow(a, i));
        // Each channel walks the columns afresh; j is the column shared with the next pixel and r
        // the share of it already taken. With gx = 2.5 and m = 2, pixel 0 takes columns 0 and 1
        // plus half of 2, leaving j = 2 and r = 0.5. Pixel 1 takes the other half of 2 plus
        // columns 3 and 4, leaving j = 5 and r = 0.
        for (int c = 0; c < kChannels; ++c) {
          int32_t j = 0;
          double r = 0.0;
          for (int32_t o = 0; o < a.dstWidth; ++o) {
            double sum = 0.0;
            if (!fractionalX) {
              const int32_t first = o * m;
              const int32_t end = std::min<int64_t>(static_cast<int64_t>(first) + m, D);
              if (exact) {
                // A box can pass 32 bits although its column sums do not: 300 rows of 65535 give
                // 19660500 per column, but 300 such columns give 5898150000.
                uint64_t s = 0;
                for (int32_t col = first; col < end; ++col) s += accInt[static_cast<ptrdiff_t>(col) * stride + c];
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
                // The epsilon keeps a quotient that rounding left just under an integer from
                // losing a whole column. r may then end slightly below zero, which the r > eps
                // test treats as nothing left.
                const int32_t k = static_cast<int32_t>(std::floor(a.gx - q + eps));
                lastWhole = j + k;
                r = a.gx - q - k;
                j = j + k + 1;
              }
              for (int32_t col = firstWhole; col <= lastWhole && col < D; ++col) sum += acc(col, c);
              // The first r is simply gx - m, so any nonzero share counts. Later values carry
              // accumulated rounding error, and shares up to eps are dropped.
              if (o == 0 ? r != 0.0 : r > eps) {
                if (j < D) sum += r * acc(j, c);
              }
              sum = static_cast<float>(sum);
            }
            d[static_cast<ptrdiff_t>(o) * stride + c] = StoreAverage<T>(a.h * sum);
          }
        }
      });
  ResamplerFree(block);
  return kResamplerOk;
}

template <class T, int Layout>
ResamplerStatus SuperSample(const SuperSampleArgs& a) {
  if (SuperSampleHasNothingToDo(a)) return kResamplerOk;
  // The limit falls exactly at 2^32 - 1: 65537 rows of 65535 still fit in 32 bits, 65538 rows
  // switch to 64.
  if (!std::is_same_v<T, float> && SuperColumnSumsPass32Bits(a, sizeof(T) == 1 ? 255 : 65535)) {
    return SuperSampleSums<T, Layout, uint64_t>(a);
  }
  return SuperSampleSums<T, Layout, uint32_t>(a);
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

// The order is fixed by the index computed in RunSuperSampling: sample type 1 with four
// interleaved channels gives 3 * 1 + 1 = 4, the 16-bit C4 kernel.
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

// A ratio of 2.99999999 yields whole 3, where truncation alone would lose a column or row per
// pixel; 2.5 yields whole 2 and fractional. g itself is kept unrounded.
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

// The checks, in their fixed order; nothing is allocated or written.
ResamplerStatus ValidateSuperSampling(const ResizeRequest& r) {
  const ResamplerStatus status = CheckResizeArguments(r.src, r.dst, r.srcWidth, r.srcHeight, r.roi, r.dstWidth,
                                                      r.dstHeight, r.xFactor, r.yFactor);
  if (status != kResamplerOk) return status;
  // Area averaging only reduces.
  if (r.xFactor > 1.0 || r.yFactor > 1.0) return kResamplerBadInterpolation;
  if ((r.planar != 0 && r.planar != 1) || (r.layout != 1 && r.layout != 3 && r.layout != 4)) return kResamplerBadSize;
  // Planar requests skip this test because their stride is ignored: PlanSuperSampling sets it to
  // 1.
  if (!r.planar && ((r.layout == 1 && r.pixelStride != 1) || (r.layout == 4 && r.pixelStride != 4) ||
                    (r.layout == 3 && r.pixelStride < 3))) {
    return kResamplerBadSize;
  }
  // There are area-averaging kernels for unsigned 8-bit and 16-bit and float samples only.
  // Signed 16-bit samples (and any other type) are refused with -22: answering 0 while
  // writing nothing would report a resize that never happened as done.
  if (r.sampleType < kSample8u || r.sampleType > kSample32f) return kResamplerBadInterpolation;
  const int32_t e = ElementSize(r.sampleType);
  // Kernels advance rows by bytes but read them as typed elements, so a step must be a whole
  // number of elements.
  if (r.srcStep % e != 0 || r.dstStep % e != 0) return kResamplerBadSize;
  if (r.planar && !PlanesPresent(r)) return kResamplerNullPointer;
  return kResamplerOk;
}

// Sizes, covered areas and ratios: the kernel arguments but the pointers.
ResamplerStatus PlanSuperSampling(const ResizeRequest& r, SuperSampleArgs* args) {
  const int32_t roiW = ClippedExtent(r.roi.x, r.roi.width, r.srcWidth);
  const int32_t roiH = ClippedExtent(r.roi.y, r.roi.height, r.srcHeight);
  int32_t W = 0, H = 0;
  ResamplerStatus status = ScaledExtent(r.xFactor * roiW, r.dstWidth, &W);
  if (status != kResamplerOk) return status;
  status = ScaledExtent(r.yFactor * roiH, r.dstHeight, &H);
  if (status != kResamplerOk) return status;

  // A side raised to one pixel from under a pixel covers the whole region, not more.
  double gx = 1.0 / r.xFactor;
  double gy = 1.0 / r.yFactor;
  // For example, 5 columns at factor 0.1 make half a pixel; with W raised to 1, gx becomes 5
  // instead of 10.
  if (r.xFactor * roiW + kPositionEpsilon < W) gx = static_cast<double>(roiW) / W;
  if (r.yFactor * roiH + kPositionEpsilon < H) gy = static_cast<double>(roiH) / H;
  const AxisRatio rx = Ratio(gx);
  const AxisRatio ry = Ratio(gy);

  SuperSampleArgs& a = *args;
  a.srcStep = r.srcStep;
  a.dstStep = r.dstStep;
  // This bound leaves room for one extra pixel and is capped while still a double, before the
  // narrowing cast. W = 4 and gx = 2.5 give 13, cut to 10 for a region 10 wide.
  const double columns = std::trunc((W + 1.0) * gx) + 1.0;
  a.columns = columns > roiW ? roiW : static_cast<int32_t>(columns);
  a.rows = roiH;
  a.dstWidth = W;
  a.dstHeight = H;
  a.gx = gx;
  a.gy = gy;
  a.h = (1.0 / gx) * (1.0 / gy);
  // With unadjusted ratios the factors are multiplied directly, since inverting twice can change
  // the last bit of the scale.
  if (gx == 1.0 / r.xFactor && gy == 1.0 / r.yFactor) a.h = r.xFactor * r.yFactor;
  a.m = rx.whole;
  a.n = ry.whole;
  a.mode = (rx.fractional ? 2 : 0) | (ry.fractional ? 1 : 0);
  a.pixelStride = r.planar ? 1 : r.layout == 3 ? r.pixelStride : r.layout;
  return kResamplerOk;
}

// One kernel call over the whole destination, or one per plane.
ResamplerStatus RunSuperSampling(const SuperSampleKernelSet& kernels, const ResizeRequest& r, SuperSampleArgs& args) {
  // Planes go through the one-channel kernel whatever the layout. Validation has limited
  // sampleType, so the index below stays within the table.
  const int kind = r.planar || r.layout == 1 ? 0 : r.layout == 4 ? 1 : 2;
  const SuperSampleKernelFn kernel = kernels.entries[3 * r.sampleType + kind];
  return ForEachPlane(r, [&](const void* src, void* dst) {
    // Only the two pointers change between planes; sizes, ratios and scale are shared by all
    // calls.
    args.src = src;
    args.dst = dst;
    return kernel(args);
  });
}

}  // namespace

// A refusal while checking or planning returns before any kernel runs, so the destination is still
// untouched. The table is a parameter, so the same checks and plan serve any kernel set with this
// entry order.
ResamplerStatus ResizeSuperDriverCommon(const SuperSampleKernelSet& kernels, const ResizeRequest& request) {
  ResamplerStatus status = ValidateSuperSampling(request);
  if (status != kResamplerOk) return status;
  SuperSampleArgs args;
  status = PlanSuperSampling(request, &args);
  if (status != kResamplerOk) return status;
  return RunSuperSampling(kernels, request, args);
}

ResamplerStatus ResizeSuperDriver_Type0(const ResizeRequest& request) {
  return ResizeSuperDriverCommon(SuperSampleKernels_Type0, request);
}
