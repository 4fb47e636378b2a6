// Linear, cubic and Lanczos kernels of processor types 1 to 3 for 16-bit and float samples and
// for three channels in 4-sample pixels. Linear: 8-bit and 16-bit results are type 0's, sample for
// sample; float results are a + (b - a) t along and u (1 - t) + l t down, each operation in
// single precision. Cubic works in single precision in fixed orders: within one unit (floats:
// in the last bits) of type 0's, types 2 and 3 bit for bit alike, type 1 alike but for its
// own order in the float three-of-four column and in the rests of one-channel float rows.
// The kernels are called with tables made here: every buffer is exactly as large as the
// driver makes it, so the AddressSanitizer build reports a read or write outside it, and the
// destination rows carry a margin that must keep its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common.h"
#include "driver.h"
#include "driver_calls.h"
#include "simd_builds.h"
#include "super.h"
#include "frame_loops.h"

#include "wide_builds.h"

namespace {

using Build = WideKernelBuild;
const auto& kBuilds = kWideKernelBuilds;

// Pixel forms: one channel, three of three, four of four, three of four.
struct Shape {
  int32_t stride, layout;
};
const Shape kShapes[] = {{1, 1}, {3, 3}, {4, 4}, {4, 3}};

int32_t Entry(int32_t sampleType, const Shape& s) { return (s.layout == 1 ? 16 : 12) + sampleType; }
int32_t Kept(const Shape& s) { return s.layout == 4 ? 4 : s.layout; }

// The kernel arguments of a pass over an image of srcW x srcH pixels (buffers: 2 or 4).
ResizeKernelArgs KernelArgs(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t dstW, int32_t dstH,
                            const int32_t* rowOffset, const int32_t* colOffset, const void* rowW, const void* colW,
                            void* const* buffers, int32_t count, int32_t srcW, int32_t srcH) {
  ResizeKernelArgs args;
  args.src = src;
  args.dst = dst;
  args.srcStep = srcStep;
  args.dstStep = dstStep;
  args.dstWidth = dstW;
  args.dstHeight = dstH;
  args.rowOffset = rowOffset;
  args.colOffset = colOffset;
  args.rowWeights = rowW;
  args.colWeights = colW;
  for (int32_t i = 0; i < count; ++i) args.buffers[i] = buffers[i];
  args.srcWidthFromRoi = srcW;
  args.srcHeightFromRoi = srcH;
  return args;
}

// One kernel call: a source of srcW x srcH pixels, a destination of dstW x dstH pixels, the
// tables of the driver with random positions and weights: linear rows and columns j and
// j + 1, cubic j - 1 .. j + 2 inside the image, cubic positions in [-1, 2].
template <class T>
struct Frame {
  static constexpr bool kFloat = std::is_same_v<T, float>;
  // Linear weights: 14 bits for 8-bit and 16-bit samples; cubic and float linear: floats.
  Shape shape;
  bool cubic;
  int32_t srcW, srcH, dstW, dstH, srcStep, dstStep;
  int32_t margin;  // elements after each destination row's pixels
  std::vector<T> src;
  std::vector<int32_t> rowOffset, colOffset;
  std::vector<uint16_t> rowW14, colW14;
  std::vector<float> rowF, colF;

  Frame(const Shape& s, int32_t sw, int32_t sh, int32_t dw, int32_t dh, std::mt19937& rng, bool cubicTaps = false,
        bool wholeSamples = false)
      : shape(s), cubic(cubicTaps), srcW(sw), srcH(sh), dstW(dw), dstH(dh) {
    srcStep = sw * s.stride + static_cast<int32_t>(rng() % 3);
    margin = 1 + static_cast<int32_t>(rng() % 3);
    dstStep = dw * s.stride + margin;
    // The last row has no pad: a read past its pixels leaves the block.
    src.resize(static_cast<size_t>(srcStep) * (sh - 1) + static_cast<size_t>(sw) * s.stride);
    for (T& v : src) {
      const uint32_t r = rng();
      if constexpr (kFloat) {
        v = wholeSamples ? static_cast<float>(static_cast<int32_t>(r % 2001) - 1000)
                         : static_cast<float>(static_cast<int32_t>(r % 2000001) - 1000000) / 997.0f;
      } else {
        v = static_cast<T>(r % 5 == 0 ? (r & 1 ? 0xFFFF : 0x8000) : r);  // extremes often
      }
    }
    // Source rows and columns non-decreasing, every tap inside the image.
    const int32_t before = cubic ? 1 : 0, after = cubic ? 2 : 1;
    std::vector<int32_t> rows(dh), cols(dw);
    for (int32_t& j : rows) j = before + static_cast<int32_t>(rng() % (sh - before - after));
    for (int32_t& j : cols) j = before + static_cast<int32_t>(rng() % (sw - before - after));
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    for (int32_t i = 0; i < dh; ++i) {
      rowOffset.push_back(rows[i] * srcStep);
      rowF.push_back(Fraction(rng));
      rowW14.push_back(Weight14(rng));
    }
    for (int32_t x = 0; x < dw; ++x) {
      colOffset.push_back(cols[x] * (s.layout == 1 ? 1 : s.stride));
      colF.push_back(Fraction(rng));
      const uint16_t w = Weight14(rng);
      colW14.push_back(static_cast<uint16_t>(16384 - w));
      colW14.push_back(w);
    }
  }

  float Fraction(std::mt19937& rng) const {
    const uint32_t r = rng();
    if (cubic && r % 9 == 0) return (r & 16) ? 2.0f : -0.5f;
    return r % 7 == 0 ? (r & 8 ? 1.0f : 0.0f) : static_cast<float>(r % 1000003) / 1000003.0f;
  }
  static uint16_t Weight14(std::mt19937& rng) {
    const uint32_t r = rng();
    return static_cast<uint16_t>(r % 7 == 0 ? (r & 8 ? 16384 : 0) : r % 16385);
  }

  // Runs the kernel into dst (dstStep x dstH elements, filled with fill first).
  void Run(ResizeKernelFn kernel, std::vector<T>* dst, T fill) const {
    dst->assign(static_cast<size_t>(dstStep) * dstH, fill);
    const int32_t n = shape.layout == 1 ? dstW + 4 : shape.layout == 3 ? 3 * dstW + 12 : 4 * dstW + 16;
    // Row buffers: 16-bit for integer linear, floats otherwise (as large as either).
    const bool floats = cubic || kFloat;
    std::vector<std::vector<float>> rows(cubic ? 4 : 2, std::vector<float>(floats ? n : (n + 1) / 2));
    void* buffers[4];
    for (size_t i = 0; i < rows.size(); ++i) buffers[i] = rows[i].data();
    const void* rowW = floats ? static_cast<const void*>(rowF.data()) : rowW14.data();
    const void* colW = floats ? static_cast<const void*>(colF.data()) : colW14.data();
    ResizeKernelArgs args = KernelArgs(src.data(), dst->data(), srcStep, dstStep, dstW, dstH, rowOffset.data(),
                                       colOffset.data(), rowW, colW, buffers, static_cast<int32_t>(rows.size()), srcW,
                                       srcH);
    args.pixelStride = shape.stride;
    args.layout = shape.layout;
    kernel(args);
  }

  // The float values in single precision, the other samples (margins, sample 3) as filled.
  std::vector<float> SinglePrecision(float fill) const {
    std::vector<float> out(static_cast<size_t>(dstStep) * dstH, fill);
    const int32_t u = shape.layout == 1 ? 1 : shape.stride;
    for (int32_t i = 0; i < dstH; ++i) {
      const float* upper = &src[rowOffset[i]];
      const float* lower = upper + srcStep;
      const float t = rowF[i];
      const float omt = 1.0f - t;
      for (int32_t x = 0; x < dstW; ++x) {
        const float f = colF[x];
        for (int32_t c = 0; c < Kept(shape); ++c) {
          const int32_t k = colOffset[x] + c;
          const float h0 = upper[k] + (upper[k + u] - upper[k]) * f;
          const float h1 = lower[k] + (lower[k + u] - lower[k]) * f;
          out[static_cast<size_t>(i) * dstStep + x * u + c] = h0 * omt + h1 * t;
        }
      }
    }
    return out;
  }
};

template <class T>
void CheckAgainstType0(int32_t sampleType, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int n = 0; n < 160; ++n) {
    const Shape& shape = kShapes[n % 4];
    const int32_t sw = 2 + static_cast<int32_t>(rng() % 40), sh = 2 + static_cast<int32_t>(rng() % 12);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 45), dh = 1 + static_cast<int32_t>(rng() % 9);
    const Frame<T> f(shape, sw, sh, dw, dh, rng);
    const int32_t entry = Entry(sampleType, shape);
    std::vector<T> expect, out;
    f.Run(ResizeKernelTable_Type0.entries[entry], &expect, static_cast<T>(0x5A5A));
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      f.Run(b.table->entries[entry], &out, static_cast<T>(0x5A5A));
      ASSERT_TRUE(out == expect) << b.name << " entry " << entry << " case " << n << " src " << sw << "x" << sh
                                 << " dst " << dw << "x" << dh << " stride " << shape.stride;
    }
  }
}

TEST(WideLinearKernels, SixteenBitSamplesGiveType0sSamples) {
  CheckAgainstType0<uint16_t>(kSample16u, 11);
  CheckAgainstType0<int16_t>(kSample16s, 12);
}

TEST(WideLinearKernels, EightBitThreeOfFourGivesType0sBytes) {
  std::mt19937 rng(13);
  for (int n = 0; n < 120; ++n) {
    const int32_t sw = 2 + static_cast<int32_t>(rng() % 40), sh = 2 + static_cast<int32_t>(rng() % 12);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 45), dh = 1 + static_cast<int32_t>(rng() % 9);
    const Frame<uint8_t> f({4, 3}, sw, sh, dw, dh, rng);
    std::vector<uint8_t> expect, out;
    f.Run(ResizeKernelTable_Type0.entries[12], &expect, 0xA5);
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      f.Run(b.table->entries[12], &out, 0xA5);
      ASSERT_TRUE(out == expect) << b.name << " case " << n << " dst " << dw << "x" << dh;
    }
  }
}

TEST(WideLinearKernels, FloatSamplesInSinglePrecision) {
  std::mt19937 rng(14);
  const float fill = -7.25f;
  for (int n = 0; n < 160; ++n) {
    const Shape& shape = kShapes[n % 4];
    const int32_t sw = 2 + static_cast<int32_t>(rng() % 40), sh = 2 + static_cast<int32_t>(rng() % 12);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 45), dh = 1 + static_cast<int32_t>(rng() % 9);
    const Frame<float> f(shape, sw, sh, dw, dh, rng);
    const std::vector<float> expect = f.SinglePrecision(fill);
    std::vector<float> out;
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      f.Run(b.table->entries[Entry(kSample32f, shape)], &out, fill);
      ASSERT_EQ(0, std::memcmp(out.data(), expect.data(), out.size() * sizeof(float)))
          << b.name << " case " << n << " dst " << dw << "x" << dh << " stride " << shape.stride;
    }
  }
}

// A row of one channel whose columns all sit on the first pair with the given weights, the
// row weight 0: the output row is the horizontal pass itself.
template <class T>
std::vector<T> AlongFirstPair(const Build& b, int32_t sampleType, T s0, T s1,
                              const std::vector<std::pair<uint16_t, uint16_t>>& weights) {
  const int32_t n = static_cast<int32_t>(weights.size());
  const std::vector<T> src = {s0, s1, s0, s1};  // two rows of two
  std::vector<int32_t> rowOffset = {0}, colOffset(n, 0);
  std::vector<uint16_t> rowW = {0}, colW;
  for (const auto& [w0, w1] : weights) {
    colW.push_back(w0);
    colW.push_back(w1);
  }
  std::vector<T> dst(n), a(n + 4), bb(n + 4);
  void* buffers[2] = {a.data(), bb.data()};
  b.table->entries[16 + sampleType](KernelArgs(src.data(), dst.data(), 2, n, n, 1, rowOffset.data(), colOffset.data(),
                                               rowW.data(), colW.data(), buffers, 2, 2, 2));
  return dst;
}

TEST(WideLinearKernels, SixteenBitWorkedValues) {
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    // Nine columns: the vector step of eight and a rest of one.
    const std::vector<uint16_t> u = AlongFirstPair<uint16_t>(
        b, kSample16u, 0, 65535,
        {{10923, 5461}, {5462, 10922}, {16384, 0}, {0, 16384}, {10923, 5461}, {5462, 10922}, {16384, 0},
         {0, 16384}, {5462, 10922}});
    EXPECT_EQ(u, (std::vector<uint16_t>{21844, 43687, 0, 65535, 21844, 43687, 0, 65535, 43687})) << b.name;
    EXPECT_EQ(AlongFirstPair<uint16_t>(b, kSample16u, 65535, 65534, {{8192, 8192}}), std::vector<uint16_t>{65535})
        << b.name;
    EXPECT_EQ(AlongFirstPair<int16_t>(b, kSample16s, -1, -2, {{8192, 8192}}), std::vector<int16_t>{-1}) << b.name;
    EXPECT_EQ(AlongFirstPair<int16_t>(b, kSample16s, -32768, 32767,
                                      {{8192, 8192}, {16384, 0}, {0, 16384}, {8192, 8192}, {16384, 0},
                                       {0, 16384}, {8192, 8192}, {16384, 0}}),
              (std::vector<int16_t>{0, -32768, 32767, 0, -32768, 32767, 0, -32768}))
        << b.name;
  }
}

// ---- cubic ----

int32_t CubicEntry(int32_t sampleType, const Shape& s) { return (s.layout == 1 ? 23 : 20) + sampleType; }

double SampleValue(float v) { return v; }
double SampleValue(uint16_t v) { return v; }
double SampleValue(uint8_t v) { return v; }

// Cubic of every build against type 0 (within one unit, floats in the last bits; margins and
// the fourth sample of three-of-four pixels exactly), type 2 against type 3 bit for bit, and
// type 1 against type 3 bit for bit but in the float orders of its own.
template <class T>
void CheckCubic(int32_t sampleType, uint32_t seed, const std::vector<Shape>& shapes) {
  std::mt19937 rng(seed);
  const T fill = static_cast<T>(77);
  for (int n = 0; n < 160; ++n) {
    const Shape& shape = shapes[n % shapes.size()];
    const int32_t sw = 4 + static_cast<int32_t>(rng() % 40), sh = 4 + static_cast<int32_t>(rng() % 12);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 45), dh = 1 + static_cast<int32_t>(rng() % 9);
    const Frame<T> f(shape, sw, sh, dw, dh, rng, true);
    const int32_t entry = CubicEntry(sampleType, shape);
    std::vector<T> expect, out, type3;
    f.Run(ResizeKernelTable_Type0.entries[entry], &expect, fill);
    // Float sums of single-precision products: errors in the last bits of the taps' size.
    double scale = 1;
    for (const T& v : f.src) scale = std::max(scale, 1 + std::abs(SampleValue(v)));
    const std::string what = "entry " + std::to_string(entry) + " case " + std::to_string(n) + " dst " +
                             std::to_string(dw) + "x" + std::to_string(dh) + " stride " + std::to_string(shape.stride);
    if (kBuilds[0].runnable) f.Run(kBuilds[0].table->entries[entry], &type3, fill);
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      f.Run(b.table->entries[entry], &out, fill);
      for (size_t i = 0; i < out.size(); ++i) {
        const bool sample = static_cast<int32_t>(i % f.dstStep) < dw * shape.stride &&
                            static_cast<int32_t>(i % f.dstStep) % shape.stride < Kept(shape);
        const double x = SampleValue(out[i]), y = SampleValue(expect[i]);
        if (!sample) {
          ASSERT_EQ(std::memcmp(&out[i], &expect[i], sizeof(T)), 0) << b.name << " " << what << " element " << i;
        } else {
          ASSERT_LE(std::abs(x - y), f.kFloat ? 1e-5 * scale : 1.0) << b.name << " " << what << " " << i;
        }
      }
      // Type 1's float orders differ in the three-of-four column and in one-channel rests.
      const bool ownOrder = std::string(b.name).find("type 1") != std::string::npos && f.kFloat &&
                            (shape.stride != shape.layout || (shape.layout == 1 && dw % 4 != 0));
      if (!type3.empty() && !ownOrder) {
        ASSERT_EQ(std::memcmp(out.data(), type3.data(), out.size() * sizeof(T)), 0) << b.name << " vs type 3 " << what;
      }
    }
  }
}

TEST(WideCubicKernels, SixteenBitAndFloatNearType0AndAlikeAcrossTypes) {
  const std::vector<Shape> all(std::begin(kShapes), std::end(kShapes));
  CheckCubic<uint16_t>(kSample16u, 21, all);
  CheckCubic<float>(kSample32f, 22, all);
  CheckCubic<uint8_t>(kSample8u, 23, {{4, 3}});  // 8-bit three of four; the other forms have tests of their own
}

// Four rows alike and column positions in a one-channel plane: the destination is the row
// pass's value rounded. The worked values: the cubic through 0, 0, max, max at the middle is
// half of max (rounded up), through 0, max, max, 0 it overshoots and is limited to max,
// through max, 0, 0, max it undershoots and is limited to 0, and position 2 is the last tap.
template <class T>
std::vector<T> CubicOfRow(const Build& b, int32_t sampleType, const std::vector<T>& taps, float t, int32_t columns) {
  std::vector<T> src;
  for (int r = 0; r < 4; ++r) src.insert(src.end(), taps.begin(), taps.end());
  std::vector<int32_t> rowOffset = {4}, colOffset(columns, 1);
  std::vector<float> rowF = {0.0f}, colF(columns, t);
  std::vector<T> dst(columns);
  std::vector<std::vector<float>> rows(4, std::vector<float>(columns + 4));
  void* buffers[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
  b.table->entries[23 + sampleType](KernelArgs(src.data(), dst.data(), 4, columns, columns, 1, rowOffset.data(),
                                               colOffset.data(), rowF.data(), colF.data(), buffers, 4, 4, 4));
  return dst;
}

TEST(WideCubicKernels, WorkedValues) {
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    // Five columns: one four-wide group and a one-at-a-time rest in both passes.
    EXPECT_EQ(CubicOfRow<uint16_t>(b, kSample16u, {0, 0, 65535, 65535}, 0.5f, 5), std::vector<uint16_t>(5, 32768))
        << b.name;
    EXPECT_EQ(CubicOfRow<uint16_t>(b, kSample16u, {0, 65535, 65535, 0}, 0.5f, 5), std::vector<uint16_t>(5, 65535))
        << b.name;
    EXPECT_EQ(CubicOfRow<uint16_t>(b, kSample16u, {65535, 0, 0, 65535}, 0.5f, 5), std::vector<uint16_t>(5, 0))
        << b.name;
    EXPECT_EQ(CubicOfRow<uint16_t>(b, kSample16u, {10, 20, 30, 40}, 2.0f, 5), std::vector<uint16_t>(5, 40)) << b.name;
    EXPECT_EQ(CubicOfRow<float>(b, kSample32f, {0.0f, 0.0f, 1.0f, 1.0f}, 0.5f, 5), std::vector<float>(5, 0.5f))
        << b.name;
  }
}

// The float three-of-four column, one value at a time in each type's order, the weights
// c1 = t + 1, c2 = (t c1) 0.5, c3 = ((t - 1) c2) / 3 of a row position t:
//   types 2 and 3: d1 = P0 - P-1, d2 = (P1 - d1) - P0, d3 = (((P2 - d2) - P1) - P1) + P0,
//                  ((d3 c3 + d2 c2) + d1 c1) + P-1;
//   type 1:        d1 = P0 - P-1, d2 = (P1 - P0) - d1, d3 = (((P2 - P1) - P1) + P0) - d2,
//                  ((P-1 + d3 c3) + d2 c2) + d1 c1.
// With whole samples and column positions 0 the row pass gives the samples themselves.
TEST(WideCubicKernels, FloatThreeOfFourColumnInEachTypesOrder) {
  std::mt19937 rng(24);
  int32_t differing = 0;
  for (int n = 0; n < 60; ++n) {
    const int32_t sw = 4 + static_cast<int32_t>(rng() % 20), sh = 4 + static_cast<int32_t>(rng() % 8);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 12), dh = 1 + static_cast<int32_t>(rng() % 6);
    Frame<float> f({4, 3}, sw, sh, dw, dh, rng, true, true);
    for (float& t : f.colF) t = 0.0f;
    for (float& t : f.rowF) t = static_cast<float>(rng() % 1000003) / 1000003.0f;
    std::vector<float> type3Form(f.dstStep * dh, -3.5f), type1Form(type3Form);
    for (int32_t i = 0; i < dh; ++i) {
      const float t = f.rowF[i];
      const float c1 = t + 1.0f, c2 = (t * c1) * 0.5f, c3 = ((t - 1.0f) * c2) / 3.0f;
      for (int32_t x = 0; x < dw; ++x) {
        for (int32_t c = 0; c < 3; ++c) {
          float p[4];
          for (int k = 0; k < 4; ++k) p[k] = f.src[f.rowOffset[i] + (k - 1) * f.srcStep + f.colOffset[x] + c];
          const float a1 = p[1] - p[0], a2 = (p[2] - a1) - p[1], a3 = (((p[3] - a2) - p[2]) - p[2]) + p[1];
          const float e1 = p[1] - p[0], e2 = (p[2] - p[1]) - e1, e3 = (((p[3] - p[2]) - p[2]) + p[1]) - e2;
          const size_t at = static_cast<size_t>(i) * f.dstStep + 4 * x + c;
          type3Form[at] = ((a3 * c3 + a2 * c2) + a1 * c1) + p[0];
          type1Form[at] = ((p[0] + e3 * c3) + e2 * c2) + e1 * c1;
          if (type3Form[at] != type1Form[at]) ++differing;
        }
      }
    }
    std::vector<float> out;
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      f.Run(b.table->entries[22], &out, -3.5f);
      const bool type1 = std::string(b.name).find("type 1") != std::string::npos;
      const std::vector<float>& expect = type1 ? type1Form : type3Form;
      ASSERT_EQ(std::memcmp(out.data(), expect.data(), out.size() * sizeof(float)), 0) << b.name << " case " << n;
    }
  }
  EXPECT_GT(differing, 0) << "no case tells the two orders apart";
}

// ---- Lanczos ----

// Lanczos of unsigned 16-bit and float samples is the 8-bit pass on the samples as floats:
// the same filtered rows, the same vertical sums from +0, stored as they are (floats) or plus
// 0.5 + 2^-23, truncated and limited to 0 .. 65535 (16-bit; 8-bit: to 0 .. 255). So images
// holding 8-bit values give  u8 = min(u16, 255)  and  u16 = limit(trunc(f + 0.5 + 2^-23)) (8-bit
// three channels in 4-byte pixels take the same form), and three channels in 4-sample pixels
// give the values of the same three channels packed.
struct WideDriverBuild {
  const char* name;
  ResizeDriverFn resize;
  ResizeSuperDriverFn super;
  bool runnable;
};
const WideDriverBuild kWideDrivers[] = {
    {"ssse3 (type 3)", ResizeDriver_SSSE3, ResizeSuperDriver_SSSE3, __builtin_cpu_supports("ssse3") != 0},
    {"sse3 (type 2)", ResizeDriver_SSE3, ResizeSuperDriver_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"sse2 (type 1)", ResizeDriver_SSE2, ResizeSuperDriver_SSE2, true},
};

// One Lanczos resize of w x h pixels of stride u (layout channels kept) from the region roi
// into dw x dh pixels; rows carry a margin of 3 elements, everything not written keeps fill.
struct LanczosCase {
  int32_t w, h, u, layout, dw, dh;
  ResamplerRoi roi;
  double xf, yf;
};

template <class T>
std::vector<T> LanczosThrough(ResizeDriverFn driver, const LanczosCase& c, int32_t sampleType, const std::vector<T>& src,
                              T fill) {
  const int32_t srcStep = (c.w * c.u + 1) * static_cast<int32_t>(sizeof(T));
  const int32_t dstElems = c.dw * c.u + 3;
  std::vector<T> dst(static_cast<size_t>(dstElems) * c.dh, fill);
  const ResamplerStatus st =
      CallResizeDriver(driver, src.data(), c.w, c.h, srcStep, c.roi, dst.data(), dstElems * static_cast<int32_t>(sizeof(T)),
                       c.dw, c.dh, c.xf, c.yf, 0, 0, c.u, c.layout, sampleType, 0, kResizeLanczos, 1);
  EXPECT_EQ(st, kResamplerOk);
  return dst;
}

LanczosCase RandomLanczosCase(std::mt19937& rng, int32_t u, int32_t layout) {
  LanczosCase c;
  c.w = 8 + static_cast<int32_t>(rng() % 33);
  c.h = 8 + static_cast<int32_t>(rng() % 17);
  c.u = u;
  c.layout = layout;
  const int32_t rx = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 3) : 0;
  const int32_t ry = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 3) : 0;
  c.roi = {rx, ry, c.w - rx, c.h - ry};
  c.xf = 0.4 + 0.15 * (rng() % 14);
  c.yf = 0.4 + 0.15 * (rng() % 14);
  c.dw = static_cast<int32_t>((c.w - rx) * c.xf) + 1;
  c.dh = static_cast<int32_t>((c.h - ry) * c.yf) + 1;
  return c;
}

uint16_t LimitedTruncation(float f) {
  uint32_t bits = 0x3F000002u;
  float half;
  std::memcpy(&half, &bits, 4);
  const float v = f + half;
  return v >= 65535.0f ? 65535 : !(v > 0.0f) ? 0 : static_cast<uint16_t>(static_cast<int32_t>(v));
}

TEST(WideLanczosKernels, SixteenBitAndFloatFollowTheEightBitPass) {
  std::mt19937 rng(31);
  for (int n = 0; n < 120; ++n) {
    const Shape& shape = kShapes[n % 4];
    const LanczosCase c = RandomLanczosCase(rng, shape.stride, shape.layout);
    std::vector<uint8_t> s8(static_cast<size_t>(c.w * c.u + 1) * c.h);
    for (uint8_t& v : s8) v = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() & 1 ? 255 : 0) : rng());
    const std::vector<uint16_t> s16(s8.begin(), s8.end());
    const std::vector<float> s32(s8.begin(), s8.end());
    for (const WideDriverBuild& b : kWideDrivers) {
      if (!b.runnable) continue;
      const std::vector<uint8_t> d8 = LanczosThrough<uint8_t>(b.resize, c, kSample8u, s8, 0xA5);
      const std::vector<uint16_t> d16 = LanczosThrough<uint16_t>(b.resize, c, kSample16u, s16, 0xA5);
      const std::vector<float> d32 = LanczosThrough<float>(b.resize, c, kSample32f, s32, 165.0f);
      const int32_t rowElems = c.dw * c.u + 3;
      for (size_t i = 0; i < d16.size(); ++i) {
        const std::string at = std::string(b.name) + " case " + std::to_string(n) + " element " + std::to_string(i) +
                               " dst " + std::to_string(c.dw) + "x" + std::to_string(c.dh);
        const int32_t x = static_cast<int32_t>(i % rowElems);
        if (x >= c.dw * c.u || x % c.u >= Kept(shape)) {  // the margin and sample 3 keep their elements
          ASSERT_EQ(d8[i], 0xA5) << at;
          ASSERT_EQ(d16[i], 0xA5) << at;
          ASSERT_EQ(d32[i], 165.0f) << at;
          continue;
        }
        ASSERT_EQ(d8[i], std::min<uint16_t>(d16[i], 255)) << at;
        ASSERT_EQ(d16[i], LimitedTruncation(d32[i])) << at;
      }
    }
  }
}

// Full-range samples: floats to about +-1000 in steps of 1/997, 16-bit extremes often.
template <class T>
T RandomSample(std::mt19937& rng) {
  const uint32_t r = rng();
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(static_cast<int32_t>(r % 2000001) - 1000000) / 997.0f;
  } else {
    return static_cast<T>(r % 5 == 0 ? (r & 1 ? 0xFFFF : 0) : r);
  }
}

// Three channels in 4-sample pixels: the packed three channels' values, sample 3 untouched;
// every build alike on full-range samples.
template <class T>
void CheckLanczosThreeOfFour(int32_t sampleType, uint32_t seed) {
  std::mt19937 rng(seed);
  const T fill = static_cast<T>(0x5A5A);
  for (int n = 0; n < 40; ++n) {
    LanczosCase c4 = RandomLanczosCase(rng, 4, 3);
    LanczosCase c3 = c4;
    c3.u = 3;
    std::vector<T> s4(static_cast<size_t>(c4.w * 4 + 1) * c4.h), s3(static_cast<size_t>(c3.w * 3 + 1) * c3.h);
    for (T& v : s4) v = RandomSample<T>(rng);
    for (int32_t y = 0; y < c4.h; ++y) {
      for (int32_t x = 0; x < c4.w; ++x) {
        for (int32_t k = 0; k < 3; ++k) s3[(c3.w * 3 + 1) * y + 3 * x + k] = s4[(c4.w * 4 + 1) * y + 4 * x + k];
      }
    }
    std::vector<T> first;
    for (const WideDriverBuild& b : kWideDrivers) {
      if (!b.runnable) continue;
      const std::vector<T> d4 = LanczosThrough<T>(b.resize, c4, sampleType, s4, fill);
      const std::vector<T> d3 = LanczosThrough<T>(b.resize, c3, sampleType, s3, fill);
      for (int32_t y = 0; y < c4.dh; ++y) {
        for (int32_t x = 0; x < c4.dw * 4 + 3; ++x) {
          const T got = d4[static_cast<size_t>(c4.dw * 4 + 3) * y + x];
          const bool sample = x < c4.dw * 4 && x % 4 < 3;
          const T want = sample ? d3[static_cast<size_t>(c3.dw * 3 + 3) * y + 3 * (x / 4) + x % 4] : fill;
          ASSERT_EQ(std::memcmp(&got, &want, sizeof(T)), 0) << b.name << " case " << n << " row " << y << " x " << x;
        }
      }
      if (first.empty()) first = d4;
      ASSERT_EQ(std::memcmp(first.data(), d4.data(), d4.size() * sizeof(T)), 0) << b.name << " case " << n;
    }
  }
}

TEST(WideLanczosKernels, ThreeOfFourGivesThePackedChannelsValues) {
  CheckLanczosThreeOfFour<uint16_t>(kSample16u, 32);
  CheckLanczosThreeOfFour<float>(kSample32f, 33);
}

// The worked values: a constant image of 65535 stays 65535; a float image of -0 gives +0
// (the sum starts from +0); a NaN reaches the destination pixels whose taps read it.
TEST(WideLanczosKernels, WorkedValues) {
  for (const WideDriverBuild& b : kWideDrivers) {
    if (!b.runnable) continue;
    for (const Shape& shape : kShapes) {
      const LanczosCase c{13, 11, shape.stride, shape.layout, 17, 9, {0, 0, 13, 11}, 17.0 / 13, 9.0 / 11};
      const size_t srcElems = static_cast<size_t>(c.w * c.u + 1) * c.h;
      const std::vector<uint16_t> d16 =
          LanczosThrough<uint16_t>(b.resize, c, kSample16u, std::vector<uint16_t>(srcElems, 65535), 7);
      const std::vector<float> dz =
          LanczosThrough<float>(b.resize, c, kSample32f, std::vector<float>(srcElems, -0.0f), 7.0f);
      std::vector<float> nan(srcElems, 1.0f);
      nan[static_cast<size_t>(c.w * c.u + 1) * 5 + 6 * c.u] = std::nanf("");  // row 5, column 6
      const std::vector<float> dn = LanczosThrough<float>(b.resize, c, kSample32f, nan, 7.0f);
      const int32_t rowElems = c.dw * c.u + 3;
      for (size_t i = 0; i < d16.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % rowElems);
        const bool sample = x < c.dw * c.u && x % c.u < Kept(shape);
        ASSERT_EQ(d16[i], sample ? 65535 : 7) << b.name << " stride " << shape.stride << " element " << i;
        const float zero = 0.0f, seven = 7.0f;
        ASSERT_EQ(std::memcmp(&dz[i], sample ? &zero : &seven, 4), 0) << b.name << " element " << i;
      }
      // Destination column 8 of 17 maps near source column 6, row 4 of 9 near source row 5;
      // the last destination row's taps end at row 10, the first pixel's at column 3.
      EXPECT_TRUE(std::isnan(dn[static_cast<size_t>(rowElems) * 4 + 8 * c.u])) << b.name;
      EXPECT_TRUE(std::isfinite(dn[0])) << b.name;
      EXPECT_EQ(dn[0], 1.0f) << b.name;
    }
  }
}

// The kernels on their own, every tap inside the image (the region starts two pixels in, every
// column at least four from its right end), against the formula: along a row, four and three
// channels ((t0 + t1) + (t2 + t3)) + (t4 + t5), one channel ((t0 + t4) + t2) + ((t1 + t5) + t3)
// at even columns and ((t0 + t2) + t4) + ((t1 + t3) + t5) at odd ones, tk = wk P[k - 2]; down, ((((+0 + r0 w0) + r1 w1) ..) + r5 w5).
template <class T>
void CheckLanczosFormula(int32_t sampleType, uint32_t seed) {
  std::mt19937 rng(seed);
  const T fill = static_cast<T>(0x3C3C);
  for (int n = 0; n < 120; ++n) {
    const Shape& shape = kShapes[n % 4];
    const int32_t u = shape.layout == 1 ? 1 : shape.stride, kept = Kept(shape);
    const bool c3in4 = shape.layout == 3 && shape.stride == 4;
    const int32_t sw = 8 + static_cast<int32_t>(rng() % 30), sh = 8 + static_cast<int32_t>(rng() % 10);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 40), dh = 1 + static_cast<int32_t>(rng() % 8);
    const int32_t srcStep = sw * u + static_cast<int32_t>(rng() % 3);
    const int32_t dstStep = dw * u + 1 + static_cast<int32_t>(rng() % 3);
    std::vector<T> src(static_cast<size_t>(srcStep) * (sh - 1) + static_cast<size_t>(sw) * u);
    for (T& v : src) v = RandomSample<T>(rng);
    const T* region = src.data() + 2 * static_cast<ptrdiff_t>(srcStep) + 2 * u;
    std::vector<int32_t> rows(dh), cols(dw), rowOffset, colOffset;
    for (int32_t& j : rows) j = static_cast<int32_t>(rng() % (sh - 5));
    for (int32_t& j : cols) j = static_cast<int32_t>(rng() % (sw - 5));
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    for (int32_t r : rows) rowOffset.push_back(r * srcStep);
    for (int32_t x : cols) colOffset.push_back(x * u);
    auto weight = [&] { return static_cast<float>(static_cast<int32_t>(rng() % 200001) - 50000) / 150000.0f; };
    std::vector<float> rowW(6 * dh), colW(6 * dw);
    for (float& w : rowW) w = weight();
    for (float& w : colW) w = weight();
    // The model.
    std::vector<T> expect(static_cast<size_t>(dstStep) * dh, fill);
    auto filtered = [&](int32_t r, int32_t x, int32_t c) {
      const T* p = region + static_cast<ptrdiff_t>(r) * srcStep + colOffset[x] + c;
      const float* w = &colW[6 * x];
      float t[6];
      for (int k = 0; k < 6; ++k) t[k] = w[k] * static_cast<float>(p[(k - 2) * u]);
      const bool formA = x % 2 == 0;
      if (shape.layout != 1) return ((t[0] + t[1]) + (t[2] + t[3])) + (t[4] + t[5]);
      return formA ? ((t[0] + t[4]) + t[2]) + ((t[1] + t[5]) + t[3]) : ((t[0] + t[2]) + t[4]) + ((t[1] + t[3]) + t[5]);
    };
    for (int32_t i = 0; i < dh; ++i) {
      for (int32_t x = 0; x < dw; ++x) {
        for (int32_t c = 0; c < kept; ++c) {
          float sum = 0.0f;
          for (int k = 0; k < 6; ++k) sum = sum + filtered(rows[i] - 2 + k, x, c) * rowW[6 * i + k];
          T& d = expect[static_cast<size_t>(i) * dstStep + x * u + c];
          if constexpr (std::is_same_v<T, float>) {
            d = sum;
          } else {
            d = LimitedTruncation(sum);
          }
        }
      }
    }
    // The kernels, each with buffers as large as the driver's.
    const int32_t elems = shape.layout == 1 ? dw + 4 : shape.layout == 3 ? 3 * dw + 12 : 4 * dw + 16;
    const int32_t entry = (shape.layout == 1 ? 37 : 34) + sampleType;
    for (const Build& b : kBuilds) {
      if (!b.runnable) continue;
      std::vector<std::vector<float>> buffers(6, std::vector<float>(elems));
      void* bp[6];
      for (int k = 0; k < 6; ++k) bp[k] = buffers[k].data();
      std::vector<T> out(expect.size(), fill);
      ResizeKernelArgs a = KernelArgs(region, out.data(), srcStep, dstStep, dw, dh, rowOffset.data(), colOffset.data(),
                                      rowW.data(), colW.data(), bp, 6, sw - 2, sh - 2);
      a.roiX = 2;
      a.roiY = 2;
      a.pixelStride = shape.stride;
      a.layout = shape.layout;
      b.table->entries[entry](a);
      ASSERT_EQ(std::memcmp(out.data(), expect.data(), out.size() * sizeof(T)), 0)
          << b.name << " entry " << entry << " case " << n << " dst " << dw << "x" << dh << " stride "
          << shape.stride << " layout " << shape.layout << (c3in4 ? " (three of four)" : "");
    }
  }
}

TEST(WideLanczosKernels, InnerPixelsFollowTheFormula) {
  CheckLanczosFormula<uint16_t>(kSample16u, 34);
  CheckLanczosFormula<float>(kSample32f, 35);
}


// ---- super-sampling of 16-bit samples ----

// Whole ratios sum exactly in integers and give type 0's samples; the other ratios sum in
// single precision. Destination rows carry a margin of 3 samples that must keep the fill.
struct SuperCase {
  int32_t w, h, u, layout, dw, dh;
  ResamplerRoi roi;
  double xf, yf;
};

std::vector<uint16_t> SuperThrough(ResizeSuperDriverFn driver, const SuperCase& c, const std::vector<uint16_t>& src,
                                   uint16_t fill, ResamplerStatus* status = nullptr) {
  const int32_t srcStep = (c.w * c.u + 1) * 2;
  const int32_t dstElems = c.dw * c.u + 3;
  std::vector<uint16_t> dst(static_cast<size_t>(dstElems) * c.dh, fill);
  const ResamplerStatus st = CallSuperDriver(driver, src.data(), c.w, c.h, srcStep, c.roi, dst.data(), dstElems * 2,
                                             c.dw, c.dh, c.xf, c.yf, c.u, c.layout, kSample16u, 0);
  if (status) *status = st;
  else EXPECT_EQ(st, kResamplerOk);
  return dst;
}

std::vector<uint16_t> RandomSamples16(std::mt19937& rng, size_t n, bool fullScale) {
  std::vector<uint16_t> v(n);
  for (auto& x : v) x = fullScale && rng() % 4 != 0 ? 65535 : static_cast<uint16_t>(rng());
  return v;
}

TEST(WideSuperSampling, SixteenBitGivesType0sSamples) {
  std::mt19937 rng(0x5e1);
  // Whole ratios (1, 1/2, 1/3, 1/5 in each direction) and fractional ones in either direction.
  const double factors[] = {1.0, 0.5, 1.0 / 3, 0.2, 0.4, 0.7};
  for (const Shape& shape : kShapes) {
    for (double xf : factors) {
      for (double yf : factors) {
        for (int trial = 0; trial < 3; ++trial) {
          SuperCase c;
          c.w = 7 + static_cast<int32_t>(rng() % 30);  // odd and even sizes
          c.h = 5 + static_cast<int32_t>(rng() % 20);
          c.u = shape.stride;
          c.layout = shape.layout;
          const int32_t rx = static_cast<int32_t>(rng() % 3), ry = static_cast<int32_t>(rng() % 3);
          c.roi = {rx, ry, c.w - rx - static_cast<int32_t>(rng() % 2), c.h - ry};
          c.xf = xf;
          c.yf = yf;
          c.dw = std::max<int32_t>(1, static_cast<int32_t>(c.roi.width * xf + 1e-7));
          c.dh = std::max<int32_t>(1, static_cast<int32_t>(c.roi.height * yf + 1e-7));
          const auto src = RandomSamples16(rng, static_cast<size_t>(c.w * c.u + 1) * c.h, trial == 2);
          const auto expected = SuperThrough(ResizeSuperDriver_Type0, c, src, 0x5a5a);
          // Fractional ratios sum in single precision (bit for bit in FloatSumsFollowTheModel):
          // within one unit of type 0's samples.
          const bool whole = (xf == 1.0 || xf == 0.5 || xf == 0.2 || xf == 1.0 / 3) &&
                             (yf == 1.0 || yf == 0.5 || yf == 0.2 || yf == 1.0 / 3);
          for (const WideDriverBuild& b : kWideDrivers) {
            if (!b.runnable) continue;
            SCOPED_TRACE(std::string(b.name) + " u " + std::to_string(c.u) + " layout " + std::to_string(c.layout) +
                         " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " f " + std::to_string(xf) + " " +
                         std::to_string(yf));
            const auto out = SuperThrough(b.super, c, src, 0x5a5a);
            if (whole) {
              EXPECT_EQ(out, expected);
              continue;
            }
            ASSERT_EQ(out.size(), expected.size());
            for (size_t k = 0; k < out.size(); ++k) ASSERT_LE(std::abs(out[k] - expected[k]), 1) << k;
          }
        }
      }
    }
  }
}

// Areas of 2^15 and more full-scale samples: the pixel sums leave the 32-bit lanes and are
// added in 64 bits. (Columns of more than 65537 rows: EdgeReference tests.)
TEST(WideSuperSampling, SixteenBitLargeAreasGiveType0sSamples) {
  std::mt19937 rng(0x5e2);
  const struct {
    int32_t w, h;
    double xf, yf;
  } sizes[] = {{400, 200, 1.0 / 200, 1.0 / 100}, {258, 255, 1.0 / 258, 1.0 / 255}, {600, 9, 1.0 / 300, 1.0 / 3}};
  for (const Shape& shape : kShapes) {
    for (const auto& z : sizes) {
      SuperCase c{z.w, z.h, shape.stride, shape.layout, 0, 0, {0, 0, z.w, z.h}, z.xf, z.yf};
      c.dw = static_cast<int32_t>(z.w * z.xf + 1e-7);
      c.dh = static_cast<int32_t>(z.h * z.yf + 1e-7);
      const auto src = RandomSamples16(rng, static_cast<size_t>(c.w * c.u + 1) * c.h, true);
      const auto expected = SuperThrough(ResizeSuperDriver_Type0, c, src, 7);
      for (const WideDriverBuild& b : kWideDrivers) {
        if (!b.runnable) continue;
        SCOPED_TRACE(std::string(b.name) + " u " + std::to_string(c.u) + " " + std::to_string(z.w));
        EXPECT_EQ(SuperThrough(b.super, c, src, 7), expected);
      }
    }
  }
}

TEST(WideSuperSampling, SixteenBitWorkedValues) {
  for (const WideDriverBuild& b : kWideDrivers) {
    if (!b.runnable) continue;
    SCOPED_TRACE(b.name);
    // Factors 1 and 1: the region itself.
    {
      SuperCase c{3, 2, 1, 1, 3, 2, {0, 0, 3, 2}, 1.0, 1.0};
      const std::vector<uint16_t> src = {1, 2, 3, 9, 4, 5, 6, 9};
      EXPECT_EQ(SuperThrough(b.super, c, src, 0), (std::vector<uint16_t>{1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0}));
    }
    // 65535 and 65534 halved: 65534.5 rounds up; the 2 x 2 block 65535, 65535, 65535, 65534 too.
    {
      SuperCase c{2, 1, 1, 1, 1, 1, {0, 0, 2, 1}, 0.5, 1.0};
      EXPECT_EQ(SuperThrough(b.super, c, {65535, 65534, 0}, 0)[0], 65535);
      SuperCase d{2, 2, 1, 1, 1, 1, {0, 0, 2, 2}, 0.5, 0.5};
      EXPECT_EQ(SuperThrough(b.super, d, {65535, 65535, 0, 65535, 65534, 0}, 0)[0], 65535);
    }
    // Four channels and three of four, pixels (1, 2, 3, 4) and (5, 6, 7, 8) halved across.
    {
      const std::vector<uint16_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 0};
      SuperCase c4{2, 1, 4, 4, 1, 1, {0, 0, 2, 1}, 0.5, 1.0};
      EXPECT_EQ(SuperThrough(b.super, c4, src, 99), (std::vector<uint16_t>{3, 4, 5, 6, 99, 99, 99}));
      SuperCase c3{2, 1, 4, 3, 1, 1, {0, 0, 2, 1}, 0.5, 1.0};
      EXPECT_EQ(SuperThrough(b.super, c3, src, 99), (std::vector<uint16_t>{3, 4, 5, 99, 99, 99, 99}));
    }
    // Factor 0.4 across (fractional): 1800 and 4200.
    {
      SuperCase c{5, 1, 1, 1, 2, 1, {0, 0, 5, 1}, 0.4, 1.0};
      const auto d = SuperThrough(b.super, c, {1000, 2000, 3000, 4000, 5000, 0}, 0);
      EXPECT_EQ(d[0], 1800);
      EXPECT_EQ(d[1], 4200);
    }
  }
}

// ---- super-sampling in single precision: 16-bit fractional ratios, float at every ratio ----

// The sums written out: rows onto the accumulator as single(acc + single(double(s) * w)); float
// whole ratios the column sums from +0 row by row (one channel: its columns after the last
// whole 16 summed in double, rounded once); the horizontal runs of one channel blocked from the
// accumulator's 16-byte boundaries (type 1: blocks of 4 in one four-lane sum, then (first +
// third) + (second + fourth); types 2 and 3: blocks of 8 in two sums, then ((U0 + U1) + (U2 +
// U3)) of their sum), of three and four channels in even and odd pixel sums; a partly taken
// column single(double(e) * share); the destination h * sum + 0.5 truncated and limited
// (16-bit) or single(double(sum) * h) (float).
float ModelRunC1(float e, const float* q, int32_t b, int32_t m, bool fours) {
  const int32_t block = fours ? 4 : 8;
  const int32_t lead = (4 - b % 4) % 4;
  if (m < lead + block) {
    for (int32_t c = b; c < b + m; ++c) e = e + q[c];
    return e;
  }
  int32_t c = b;
  for (; c < b + lead; ++c) e = e + q[c];
  float A[4] = {e, 0, 0, 0}, B[4] = {0, 0, 0, 0};
  for (int32_t t = 0; t < (m - lead) / block; ++t, c += block) {
    for (int l = 0; l < 4; ++l) A[l] = A[l] + q[c + l];
    if (!fours) for (int l = 0; l < 4; ++l) B[l] = B[l] + q[c + 4 + l];
  }
  if (fours) {
    e = (A[0] + A[2]) + (A[1] + A[3]);
  } else {
    float U[4];
    for (int l = 0; l < 4; ++l) U[l] = A[l] + B[l];
    e = (U[0] + U[1]) + (U[2] + U[3]);
  }
  for (; c < b + m; ++c) e = e + q[c];
  return e;
}
float ModelRunPaired(float e, const float* q, int32_t b, int32_t m, int32_t u, int c) {
  float odd = 0.0f;
  int32_t k = 0;
  for (; k + 2 <= m; k += 2) {
    e = e + q[u * (b + k) + c];
    odd = odd + q[u * (b + k + 1) + c];
  }
  e = e + odd;
  if (k < m) e = e + q[u * (b + k) + c];
  return e;
}

template <class T>
T ModelStore(float sum, double h) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(static_cast<double>(sum) * h);
  } else {
    const double t = h * static_cast<double>(sum) + 0.5;
    return t >= 65535.0 ? 65535 : !(t > 0.0) ? 0 : static_cast<T>(t);
  }
}

bool gModelFours = false;  // the run order of type 1

template <class T, int Layout>
ResamplerStatus ModelSuperSample(const SuperSampleArgs& a) {
  constexpr int kChannels = Layout == 1 ? 1 : Layout == 4 ? 4 : 3;
  constexpr bool kFloat = std::is_same_v<T, float>;
  const int32_t u = Layout == 1 ? 1 : Layout == 4 ? 4 : a.pixelStride;
  const int32_t D = a.columns;
  const bool columnSums = kFloat && a.mode == 0;
  // As the vector kernels' block: 16-byte aligned, so runs are blocked from index 0.
  std::vector<float> store(static_cast<size_t>(D) * u + 8, 0.0f);
  float* acc = store.data() + (16 - reinterpret_cast<uintptr_t>(store.data()) % 16) % 16 / sizeof(float);
  auto row = [&](int32_t r) { return reinterpret_cast<const T*>(static_cast<const char*>(a.src) + static_cast<ptrdiff_t>(r) * a.srcStep); };
  const int32_t summed = D * u;  // the fourth samples of three-of-four pixels are never read back
  SuperSampleFrameLoop(
      a, columnSums,
      [&](int32_t first, int32_t count) {
        const int32_t wideFrom = Layout == 1 ? (summed - summed % 16) : summed;
        for (int32_t k = 0; k < summed; ++k) {
          if (Layout == 3 && k % u >= 3) continue;
          float e = 0.0f;
          double wide = 0.0;
          for (int32_t r = first; r < first + count; ++r) {
            if (k >= wideFrom) wide += static_cast<double>(row(r)[k]);
            else e = e + static_cast<float>(row(r)[k]);
          }
          acc[k] = k >= wideFrom ? static_cast<float>(wide) : e;
        }
      },
      [&] { std::fill(acc, acc + static_cast<ptrdiff_t>(D) * u, 0.0f); },
      [&](int32_t r, double w) {
        for (int32_t k = 0; k < summed; ++k) {
          if (Layout == 3 && k % u >= 3) continue;
          acc[k] = acc[k] + static_cast<float>(static_cast<double>(row(r)[k]) * w);
        }
      },
      [&](int32_t i) {
        T* d = reinterpret_cast<T*>(static_cast<char*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep);
        const float* q = acc;
        for (int c = 0; c < kChannels; ++c) {
          auto run = [&](float e, int32_t b, int32_t m) {
            if (m <= 0) return e;
            return kChannels == 1 ? ModelRunC1(e, q, b, m, gModelFours) : ModelRunPaired(e, q, b, m, u, c);
          };
          auto share = [&](int32_t col, double w) { return static_cast<float>(static_cast<double>(q[u * col + c]) * w); };
          if ((a.mode & 2) == 0) {
            for (int32_t o = 0; o < a.dstWidth; ++o) {
              const int32_t first = std::min<int64_t>(static_cast<int64_t>(o) * a.m, D);
              const int32_t count = std::min<int64_t>(static_cast<int64_t>(first) + a.m, D) - first;
              float e = 0.0f;
              if (kChannels == 1 && !columnSums) {
                for (int32_t col = first; col < first + count; ++col) e = e + q[col];
              } else {
                e = run(0.0f, first, count);
              }
              d[u * o + c] = ModelStore<T>(e, a.h);
            }
            continue;
          }
          // Fractional: the first pixel takes m whole columns and a share of the next, every
          // other one the rest of the shared column, its whole columns and a share of the next.
          int32_t s = 0;
          double r = 0.0;
          for (int32_t o = 0; o < a.dstWidth; ++o) {
            float e = 0.0f;
            if (o == 0) {
              e = run(0.0f, 0, std::min(a.m, D));
              r = a.gx - a.m;
              s = a.m;
              if ((r != 0.0 || (kFloat && kChannels != 1)) && s < D) e = e + share(s, r);
            } else {
              const double left = 1.0 - r;
              if (left > 1e-7 && s < D) e = share(s, left);
              const int32_t k = static_cast<int32_t>(std::floor(a.gx - left + 1e-7));
              r = a.gx - left - k;
              const int32_t end = std::min<int64_t>(static_cast<int64_t>(s) + k, D - 1);
              e = run(e, s + 1, end - s);
              s = s + k + 1;
              if (r > 1e-7 && s < D) e = e + share(s, r);
            }
            d[u * o + c] = ModelStore<T>(e, a.h);
          }
        }
      });
  return kResamplerOk;
}

const SuperSampleKernelSet kModelSuperKernels = {{
    SuperSample8uC1_Type0, SuperSample8uC4_Type0, SuperSample8uCn_Type0,  //
    ModelSuperSample<uint16_t, 1>, ModelSuperSample<uint16_t, 4>, ModelSuperSample<uint16_t, 3>,
    ModelSuperSample<float, 1>, ModelSuperSample<float, 4>, ModelSuperSample<float, 3>,
}};
ResamplerStatus ModelSuperDriver(const ResizeRequest& r) { return ResizeSuperDriverCommon(kModelSuperKernels, r); }

template <class T>
std::vector<T> SuperOf(ResizeSuperDriverFn driver, const SuperCase& c, int32_t sampleType, const std::vector<T>& src,
                       T fill) {
  const int32_t srcStep = (c.w * c.u + 1) * static_cast<int32_t>(sizeof(T));
  const int32_t dstElems = c.dw * c.u + 3;
  std::vector<T> dst(static_cast<size_t>(dstElems) * c.dh, fill);
  EXPECT_EQ(CallSuperDriver(driver, src.data(), c.w, c.h, srcStep, c.roi, dst.data(),
                            dstElems * static_cast<int32_t>(sizeof(T)), c.dw, c.dh, c.xf, c.yf, c.u, c.layout,
                            sampleType, 0),
            kResamplerOk);
  return dst;
}

template <class T>
void CheckSuperAgainstTheModel(int32_t sampleType, uint32_t seed) {
  std::mt19937 rng(seed);
  const double factors[] = {1.0, 0.5, 0.25, 1.0 / 3, 0.4, 0.7, 1.0 / 1.5, 0.11, 1.0 / 9.25};
  const T fill = static_cast<T>(0x5A5A);
  int checked = 0;
  for (int n = 0; n < 160; ++n) {
    const Shape& shape = kShapes[n % 4];
    SuperCase c;
    c.w = 5 + static_cast<int32_t>(rng() % 60);
    c.h = 4 + static_cast<int32_t>(rng() % 24);
    c.u = shape.stride;
    c.layout = shape.layout;
    const int32_t rx = static_cast<int32_t>(rng() % 3), ry = static_cast<int32_t>(rng() % 3);
    c.roi = {rx, ry, c.w - rx - static_cast<int32_t>(rng() % 2), c.h - ry};
    c.xf = factors[rng() % 9];
    c.yf = factors[rng() % 9];
    if (!std::is_same_v<T, float> && std::abs(1 / c.xf - std::round(1 / c.xf)) < 1e-7 &&
        std::abs(1 / c.yf - std::round(1 / c.yf)) < 1e-7) {
      continue;  // 16-bit whole ratios: exact integer sums (type 0's samples, tested above)
    }
    if (c.roi.width * c.xf + 1e-7 < 0.5 || c.roi.height * c.yf + 1e-7 < 0.5) continue;  // nothing to fill
    c.dw = std::max<int32_t>(1, static_cast<int32_t>(c.roi.width * c.xf + 1e-7));
    c.dh = std::max<int32_t>(1, static_cast<int32_t>(c.roi.height * c.yf + 1e-7));
    std::vector<T> src(static_cast<size_t>(c.w * c.u + 1) * c.h);
    for (T& v : src) v = RandomSample<T>(rng);
    for (const WideDriverBuild& b : kWideDrivers) {
      if (!b.runnable) continue;
      gModelFours = std::string(b.name).find("type 1") != std::string::npos;
      const std::vector<T> expect = SuperOf<T>(ModelSuperDriver, c, sampleType, src, fill);
      const std::vector<T> out = SuperOf<T>(b.super, c, sampleType, src, fill);
      for (size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(std::memcmp(&out[k], &expect[k], sizeof(T)), 0)
            << b.name << " case " << n << " element " << k << " u " << c.u << " layout " << c.layout << " "
            << c.w << "x" << c.h << " f " << c.xf << " " << c.yf << ": " << +out[k] << " for " << +expect[k];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(WideSuperSampling, FloatSumsFollowTheModel) {
  CheckSuperAgainstTheModel<uint16_t>(kSample16u, 0x5e3);
  CheckSuperAgainstTheModel<float>(kSample32f, 0x5e4);
}

// The worked float sums: a blocked run of 2^24 and seven ones keeps six of them (one by one it
// would keep none); four-channel paired runs of 2^24, 1, 1, 1 keep two; one-channel column sums
// after the last whole 16 columns are summed wider: 1 + 2^-24 + 2^-24 gives 1 + 2^-23 in the
// seventeenth column and 1 in the others.
TEST(WideSuperSampling, FloatWorkedValues) {
  const float big = 16777216.0f, tiny = 1.0f / 16777216.0f;
  for (const WideDriverBuild& b : kWideDrivers) {
    if (!b.runnable) continue;
    SCOPED_TRACE(b.name);
    {
      SuperCase c{8, 1, 1, 1, 1, 1, {0, 0, 8, 1}, 0.125, 1.0};
      const auto d = SuperOf<float>(b.super, c, kSample32f, {big, 1, 1, 1, 1, 1, 1, 1, 0}, 0.0f);
      EXPECT_EQ(d[0], 2097152.75f);  // (2^24 + 6) / 8 in both block orders
    }
    {
      SuperCase c{4, 1, 4, 4, 1, 1, {0, 0, 4, 1}, 0.25, 1.0};
      std::vector<float> src(17, 0.0f);
      src[0] = big;
      src[4] = src[8] = src[12] = 1;
      EXPECT_EQ(SuperOf<float>(b.super, c, kSample32f, src, 0.0f)[0], 4194304.5f);
    }
    {
      SuperCase c{17, 3, 1, 1, 17, 1, {0, 0, 17, 3}, 1.0, 1.0 / 3};
      std::vector<float> src(18 * 3, 0.0f);
      for (int x = 0; x < 17; ++x) {
        src[x] = 1;
        src[18 + x] = tiny;
        src[36 + x] = tiny;
      }
      const auto d = SuperOf<float>(b.super, c, kSample32f, src, 0.0f);
      for (int x = 0; x < 16; ++x) EXPECT_EQ(d[x], static_cast<float>(1.0 * (1.0 / 3))) << x;
      EXPECT_EQ(d[16], static_cast<float>(static_cast<double>(1.0f + 2 * tiny) * (1.0 * (1.0 / 3))));
    }
    {
      SuperCase c{4, 4, 4, 4, 2, 2, {0, 0, 4, 4}, 0.5, 0.5};
      const auto d = SuperOf<float>(b.super, c, kSample32f, std::vector<float>(17 * 4, -5.0f), 9.0f);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(d[k], -5.0f) << k;
    }
  }
}

// Eight-bit three channels in 4-byte pixels: the bytes of the same three channels packed,
// sample 3 untouched, at whole and fractional ratios.
TEST(WideSuperSampling, EightBitThreeOfFourGivesThePackedChannels) {
  std::mt19937 rng(0x5e5);
  const double factors[] = {1.0, 0.5, 1.0 / 3, 0.4, 0.7, 1.0 / 1.5};
  for (int n = 0; n < 60; ++n) {
    SuperCase c4{8 + static_cast<int32_t>(rng() % 40), 6 + static_cast<int32_t>(rng() % 20), 4, 3, 0, 0, {}, 0, 0};
    c4.roi = {0, 0, c4.w, c4.h};
    c4.xf = factors[rng() % 6];
    c4.yf = factors[rng() % 6];
    c4.dw = std::max<int32_t>(1, static_cast<int32_t>(c4.w * c4.xf + 1e-7));
    c4.dh = std::max<int32_t>(1, static_cast<int32_t>(c4.h * c4.yf + 1e-7));
    SuperCase c3 = c4;
    c3.u = 3;
    std::vector<uint8_t> s4(static_cast<size_t>(c4.w * 4 + 1) * c4.h), s3(static_cast<size_t>(c3.w * 3 + 1) * c3.h);
    for (auto& v : s4) v = static_cast<uint8_t>(rng());
    for (int32_t y = 0; y < c4.h; ++y)
      for (int32_t x = 0; x < c4.w; ++x)
        for (int k = 0; k < 3; ++k) s3[(c3.w * 3 + 1) * y + 3 * x + k] = s4[(c4.w * 4 + 1) * y + 4 * x + k];
    for (const WideDriverBuild& b : kWideDrivers) {
      if (!b.runnable) continue;
      const auto d4 = SuperOf<uint8_t>(b.super, c4, kSample8u, s4, 0xA5);
      const auto d3 = SuperOf<uint8_t>(b.super, c3, kSample8u, s3, 0xA5);
      for (int32_t y = 0; y < c4.dh; ++y) {
        for (int32_t x = 0; x < c4.dw * 4 + 3; ++x) {
          const bool sample = x < c4.dw * 4 && x % 4 < 3;
          const uint8_t want = sample ? d3[(c3.dw * 3 + 3) * y + 3 * (x / 4) + x % 4] : 0xA5;
          ASSERT_EQ(d4[(c4.dw * 4 + 3) * y + x], want) << b.name << " case " << n << " row " << y << " x " << x;
        }
      }
    }
  }
}

}  // namespace
