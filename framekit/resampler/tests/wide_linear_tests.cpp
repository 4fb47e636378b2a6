// Linear kernels of processor types 1 to 3 for 16-bit and float samples and for three channels
// in 4-sample pixels. 8-bit and 16-bit results are type 0's, sample for sample; float results
// are a + (b - a) t along and u (1 - t) + l t down, each operation in single precision. The
// kernels are called with tables made here: every buffer is exactly as large as the driver
// makes it, so the AddressSanitizer build reports a read or write outside it, and the
// destination rows carry a margin that must keep its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common.h"
#include "driver.h"

extern const ResizeKernelTable ResizeKernelTable_SSSE3;
extern const ResizeKernelTable ResizeKernelTable_SSE3;
extern const ResizeKernelTable ResizeKernelTable_SSE2;

namespace {

struct Build {
  const char* name;
  const ResizeKernelTable* table;
  bool runnable;
};
const Build kBuilds[] = {
    {"ssse3 (type 3)", &ResizeKernelTable_SSSE3, __builtin_cpu_supports("ssse3") != 0},
    {"sse3 (type 2)", &ResizeKernelTable_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"sse2 (type 1)", &ResizeKernelTable_SSE2, true},
};

// Pixel forms: one channel, three of three, four of four, three of four.
struct Shape {
  int32_t stride, layout;
};
const Shape kShapes[] = {{1, 1}, {3, 3}, {4, 4}, {4, 3}};

int32_t Entry(int32_t sampleType, const Shape& s) { return (s.layout == 1 ? 16 : 12) + sampleType; }
int32_t Kept(const Shape& s) { return s.layout == 4 ? 4 : s.layout; }

// The kernel arguments of a two-buffer pass over an image of srcW x srcH pixels.
ResizeKernelArgs LinearArgs(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t dstW, int32_t dstH,
                            const int32_t* rowOffset, const int32_t* colOffset, const void* rowW, const void* colW,
                            void* a, void* b, int32_t srcW, int32_t srcH) {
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
  args.buffers[0] = a;
  args.buffers[1] = b;
  args.srcWidthFromRoi = srcW;
  args.srcHeightFromRoi = srcH;
  return args;
}

// One kernel call: a source of srcW x srcH pixels, a destination of dstW x dstH pixels, the
// tables of the driver (rows j and j + 1, columns j and j + 1 inside the image) with random
// positions and weights.
template <class T>
struct Frame {
  static constexpr bool kFloat = std::is_same_v<T, float>;
  using Weight = std::conditional_t<kFloat, float, uint16_t>;
  Shape shape;
  int32_t srcW, srcH, dstW, dstH, srcStep, dstStep;
  int32_t margin;  // elements after each destination row's pixels
  std::vector<T> src;
  std::vector<int32_t> rowOffset, colOffset;
  std::vector<Weight> rowWeights, colWeights;

  Frame(const Shape& s, int32_t sw, int32_t sh, int32_t dw, int32_t dh, std::mt19937& rng)
      : shape(s), srcW(sw), srcH(sh), dstW(dw), dstH(dh) {
    srcStep = sw * s.stride + static_cast<int32_t>(rng() % 3);
    margin = 1 + static_cast<int32_t>(rng() % 3);
    dstStep = dw * s.stride + margin;
    // The last row has no pad: a read past its pixels leaves the block.
    src.resize(static_cast<size_t>(srcStep) * (sh - 1) + static_cast<size_t>(sw) * s.stride);
    for (T& v : src) {
      const uint32_t r = rng();
      if constexpr (kFloat) {
        v = static_cast<float>(static_cast<int32_t>(r % 2000001) - 1000000) / 997.0f;
      } else {
        v = static_cast<T>(r % 5 == 0 ? (r & 1 ? 0xFFFF : 0x8000) : r);  // extremes often
      }
    }
    // Source rows and columns non-decreasing, pairs inside the image.
    std::vector<int32_t> rows(dh), cols(dw);
    for (int32_t& j : rows) j = static_cast<int32_t>(rng() % (sh - 1));
    for (int32_t& j : cols) j = static_cast<int32_t>(rng() % (sw - 1));
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    for (int32_t i = 0; i < dh; ++i) {
      rowOffset.push_back(rows[i] * srcStep);
      rowWeights.push_back(RandomWeight(rng));
    }
    for (int32_t x = 0; x < dw; ++x) {
      colOffset.push_back(cols[x] * (s.layout == 1 ? 1 : s.stride));
      if constexpr (kFloat) {
        colWeights.push_back(RandomWeight(rng));
      } else {
        const uint16_t w = RandomWeight(rng);
        colWeights.push_back(static_cast<uint16_t>(16384 - w));
        colWeights.push_back(w);
      }
    }
  }

  static Weight RandomWeight(std::mt19937& rng) {
    const uint32_t r = rng();
    if constexpr (kFloat) {
      return r % 7 == 0 ? (r & 8 ? 1.0f : 0.0f) : static_cast<float>(r % 1000003) / 1000003.0f;
    } else {
      return static_cast<uint16_t>(r % 7 == 0 ? (r & 8 ? 16384 : 0) : r % 16385);
    }
  }

  // Runs the kernel into dst (dstStep x dstH elements, filled with fill first).
  void Run(ResizeKernelFn kernel, std::vector<T>* dst, T fill) const {
    dst->assign(static_cast<size_t>(dstStep) * dstH, fill);
    const int32_t n = shape.layout == 1 ? dstW + 4 : shape.layout == 3 ? 3 * dstW + 12 : 4 * dstW + 16;
    using Inter = std::conditional_t<kFloat, float, std::conditional_t<sizeof(T) == 1, int16_t, T>>;
    std::vector<Inter> a(n), b(n);
    ResizeKernelArgs args = LinearArgs(src.data(), dst->data(), srcStep, dstStep, dstW, dstH, rowOffset.data(),
                                       colOffset.data(), rowWeights.data(), colWeights.data(), a.data(), b.data(),
                                       srcW, srcH);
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
      const float t = rowWeights[i];
      const float omt = 1.0f - t;
      for (int32_t x = 0; x < dstW; ++x) {
        const float f = colWeights[x];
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
  b.table->entries[16 + sampleType](LinearArgs(src.data(), dst.data(), 2, n, n, 1, rowOffset.data(), colOffset.data(),
                                               rowW.data(), colW.data(), a.data(), bb.data(), 2, 2));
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

}  // namespace
