// The fixed-tap kernels of processor types 1 to 3 (entries 26-33: four weights; 40-47: six
// weights, every tap inside the image) against the formulas written out here in single
// precision, bit for bit, on every sample type and pixel form. Buffers are exactly as large as
// the driver makes them and the source's last row has no pad, so the AddressSanitizer build
// reports a read or write outside them; destination margins and sample 3 of three-of-four
// pixels must keep their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "driver.h"

#include "wide_builds.h"

namespace {

using Build = WideKernelBuild;
const auto& kBuilds = kWideKernelBuilds;
// Processor types 4 and 5 run type 0's fixed-tap kernels but for the float four-weight entries
// 28 and 32, which they share with type 3 and so follow the same sums.
const Build kFloatFourWeightBuild = {"sse41 (types 4 and 5)", &ResizeKernelTable_SSE41,
                                     __builtin_cpu_supports("sse4.1") != 0};

float Half() {
  const uint32_t bits = 0x3F000002u;  // 0.5 + 2^-23
  float h;
  std::memcpy(&h, &bits, 4);
  return h;
}

template <class T>
constexpr int32_t SampleType() {
  return std::is_same_v<T, uint8_t> ? 0 : std::is_same_v<T, uint16_t> ? 1 : std::is_same_v<T, float> ? 2 : 3;
}

// The stored sample of a four-weight sum: v + (0.5 + 2^-23) truncated toward zero and limited
// to the range, signed samples v - (0.5 + 2^-23) when v is 0 or less (half-way values away
// from zero), floats as summed.
template <class T>
T FourWeightSample(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    const float x = std::is_same_v<T, int16_t> && !(v > 0.0f) ? v - Half() : v + Half();
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(std::trunc(static_cast<double>(x)), lo, hi));
  }
}
// The stored sample of a six-weight sum: that of a four-weight sum.
template <class T>
T SixWeightSample(float v) {
  return FourWeightSample<T>(v);
}

struct Shape {
  int32_t stride, layout;
};
const Shape kShapes[] = {{1, 1}, {3, 3}, {4, 4}, {4, 3}};

// One frame: a source of sw x sh pixels, a destination of dw x dh pixels with a margin, interior
// rows and columns for Taps taps, random weights (sums near 1 and far from it).
template <class T, int Taps>
struct Frame {
  Shape shape;
  int32_t sw, sh, dw, dh, srcStep, dstStep;
  std::vector<T> src;
  std::vector<int32_t> rowOffset, colOffset;
  std::vector<float> rowW, colW;

  Frame(const Shape& s, std::mt19937& rng) : shape(s) {
    const int32_t before = Taps / 2 - 1, after = Taps / 2;
    sw = Taps + static_cast<int32_t>(rng() % 30);
    sh = Taps + static_cast<int32_t>(rng() % 10);
    dw = 1 + static_cast<int32_t>(rng() % 23);
    dh = 1 + static_cast<int32_t>(rng() % 7);
    srcStep = sw * s.stride + static_cast<int32_t>(rng() % 3);
    dstStep = dw * s.stride + 1 + static_cast<int32_t>(rng() % 3);
    src.resize(static_cast<size_t>(srcStep) * (sh - 1) + static_cast<size_t>(sw) * s.stride);
    for (T& v : src) {
      const uint32_t r = rng();
      if constexpr (std::is_same_v<T, float>) {
        v = static_cast<float>(static_cast<int32_t>(r % 2000001) - 1000000) / 997.0f;
      } else {
        v = static_cast<T>(r % 5 == 0 ? (r & 1 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min()) : r);
      }
    }
    std::vector<int32_t> rows(dh), cols(dw);
    for (int32_t& j : rows) j = before + static_cast<int32_t>(rng() % (sh - before - after));
    for (int32_t& j : cols) j = before + static_cast<int32_t>(rng() % (sw - before - after));
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());
    for (int32_t j : rows) rowOffset.push_back(j * srcStep);
    for (int32_t j : cols) colOffset.push_back(j * (s.layout == 1 ? 1 : s.stride));
    auto weights = [&](std::vector<float>* w, int32_t n) {
      for (int32_t k = 0; k < n * Taps; ++k) {
        const uint32_t r = rng();
        w->push_back(r % 11 == 0 ? static_cast<float>(static_cast<int32_t>(r % 4001) - 2000) / 100.0f
                                 : static_cast<float>(static_cast<int32_t>(r % 100001) - 20000) / (80000.0f * Taps / 2));
      }
    };
    weights(&rowW, dh);
    weights(&colW, dw);
  }

  int32_t Channels() const { return shape.layout == 4 ? 4 : shape.layout; }
  int32_t Entry() const { return (Taps == 4 ? 26 : 40) + (shape.layout == 1 ? 4 : 0) + SampleType<T>(); }

  std::vector<T> Run(ResizeKernelFn kernel, T fill) const {
    std::vector<T> dst(static_cast<size_t>(dstStep) * dh, fill);
    // Four weights: the driver's rows with their margin; six: ring rows of exactly the floats
    // of one destination row, 1, 3 or 4 per pixel.
    const int32_t margin = Taps == 4 ? (shape.layout == 1 ? 4 : shape.layout == 3 ? 12 : 16) : 0;
    const int32_t n = (shape.layout == 1 ? dw : shape.layout == 3 ? 3 * dw : 4 * dw) + margin;
    std::vector<std::vector<float>> buffers(Taps, std::vector<float>(n));
    ResizeKernelArgs a;
    a.src = src.data();
    a.dst = dst.data();
    a.srcStep = srcStep;
    a.dstStep = dstStep;
    a.dstWidth = dw;
    a.dstHeight = dh;
    a.rowOffset = rowOffset.data();
    a.colOffset = colOffset.data();
    a.rowWeights = rowW.data();
    a.colWeights = colW.data();
    for (int t = 0; t < Taps; ++t) a.buffers[t] = buffers[t].data();
    a.srcWidthFromRoi = sw;
    a.srcHeightFromRoi = sh;
    a.pixelStride = shape.stride;
    a.layout = shape.layout;
    kernel(a);
    return dst;
  }

  // Value c of destination column x filtered from source row r.
  float Along(int32_t r, int32_t x, int32_t c) const {
    const T* s = src.data() + static_cast<ptrdiff_t>(r) * srcStep + colOffset[x] + c;
    const int32_t u = shape.layout == 1 ? 1 : shape.stride;
    const float* w = colW.data() + Taps * x;
    float t[Taps];
    for (int k = 0; k < Taps; ++k) t[k] = static_cast<float>(s[(k - (Taps / 2 - 1)) * u]) * w[k];
    if constexpr (Taps == 4) {
      if (shape.layout != 1) return (t[0] + t[3]) + (t[1] + t[2]);
      const bool inGroup = x < dw / 4 * 4;  // groups of four columns from the first
      return inGroup ? (t[0] + t[1]) + (t[2] + t[3]) : (t[0] + t[2]) + (t[1] + t[3]);
    } else {
      if (shape.layout != 1) return ((t[0] + t[1]) + (t[2] + t[3])) + (t[4] + t[5]);
      return (x & 1) == 0 ? ((t[0] + t[4]) + t[2]) + ((t[1] + t[5]) + t[3])
                          : ((t[0] + t[2]) + t[4]) + ((t[1] + t[3]) + t[5]);
    }
  }

  std::vector<T> Model(T fill) const {
    std::vector<T> dst(static_cast<size_t>(dstStep) * dh, fill);
    const int32_t u = shape.layout == 1 ? 1 : shape.stride;
    for (int32_t i = 0; i < dh; ++i) {
      const int32_t base = rowOffset[i] / srcStep;
      const float* w = rowW.data() + Taps * i;
      for (int32_t x = 0; x < dw; ++x) {
        for (int32_t c = 0; c < Channels(); ++c) {
          float r[Taps];
          for (int k = 0; k < Taps; ++k) r[k] = Along(base - (Taps / 2 - 1) + k, x, c);
          T& out = dst[static_cast<size_t>(i) * dstStep + x * u + c];
          if constexpr (Taps == 4) {
            out = FourWeightSample<T>((r[0] * w[0] + r[1] * w[1]) + (r[2] * w[2] + r[3] * w[3]));
          } else {
            float sum = 0.0f;
            for (int k = 0; k < 6; ++k) sum = sum + r[k] * w[k];
            out = SixWeightSample<T>(sum);
          }
        }
      }
    }
    return dst;
  }
};

template <class T, int Taps>
void CheckAgainstTheFormula(uint32_t seed) {
  std::mt19937 rng(seed);
  const T fill = static_cast<T>(std::is_same_v<T, float> ? -7.25 : 0x5A);
  for (int n = 0; n < 80; ++n) {
    const Frame<T, Taps> f(kShapes[n % 4], rng);
    const std::vector<T> expect = f.Model(fill);
    std::vector<Build> builds(std::begin(kBuilds), std::end(kBuilds));
    if (std::is_same_v<T, float> && Taps == 4) builds.push_back(kFloatFourWeightBuild);
    for (const Build& b : builds) {
      if (!b.runnable) continue;
      const std::vector<T> out = f.Run(b.table->entries[f.Entry()], fill);
      for (size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(std::memcmp(&out[k], &expect[k], sizeof(T)), 0)
            << b.name << " entry " << f.Entry() << " case " << n << " element " << k << " of " << f.dw << "x" << f.dh
            << " stride " << f.shape.stride << " layout " << f.shape.layout << ": " << +out[k] << " for "
            << +expect[k];
      }
    }
  }
}

TEST(FixedTapsSimd, FourWeightEntriesFollowTheirSums) {
  CheckAgainstTheFormula<uint8_t, 4>(41);
  CheckAgainstTheFormula<uint16_t, 4>(42);
  CheckAgainstTheFormula<int16_t, 4>(43);
  CheckAgainstTheFormula<float, 4>(44);
}

TEST(FixedTapsSimd, SixWeightEntriesFollowTheLanczosSums) {
  CheckAgainstTheFormula<uint8_t, 6>(51);
  CheckAgainstTheFormula<uint16_t, 6>(52);
  CheckAgainstTheFormula<int16_t, 6>(53);
  CheckAgainstTheFormula<float, 6>(54);
}

// The worked conversions of the four-weight columns, one row of taps with weight 1 and one
// column per value: signed samples round half-way and beyond away from zero in every type
// (-1.7 gives -2, -2.5 gives -3, -1000 stays -1000); 40000.2 gives 32767; 8-bit 255.6 gives
// 255 and -3 gives 0. The column counts 1 to 9 take the four-wide steps and the rests.
TEST(FixedTapsSimd, FourWeightConversionsOfTheWorkedValues) {
  struct Case {
    int32_t entry;
    float value;
    double type0, vector;
  };
  const Case cases[] = {{33, -1.7f, -2, -2}, {33, 40000.2f, 32767, 32767}, {33, -2.5f, -3, -3},
                        {33, -1000.0f, -1000, -1000}, {33, -0.4f, 0, 0},
                        {33, 2.5f, 3, 3},    {30, 255.6f, 255, 255},        {30, -3.0f, 0, 0},
                        {31, -0.4f, 0, 0},   {31, 70000.0f, 65535, 65535},  {33, -4e9f, -32768, -32768}};
  for (const Case& c : cases) {
    for (int32_t width = 1; width <= 9; ++width) {
      // Source: one row of `value`-bearing floats is not possible for integer samples, so the
      // value comes from the weights: a source of ones, column weights (0, value, 0, 0).
      std::vector<int16_t> s16(4 * 12, 1);
      std::vector<uint8_t> s8(4 * 12, 1);
      std::vector<uint16_t> su(4 * 12, 1);
      std::vector<int32_t> rowOffset = {12}, colOffset(width, 1);
      const std::vector<float> rowW = {0, 1, 0, 0};
      std::vector<float> colW;
      for (int32_t x = 0; x < width; ++x) colW.insert(colW.end(), {0, c.value, 0, 0});
      for (const ResizeKernelTable* table :
           {&ResizeKernelTable_Type0, &ResizeKernelTable_SSE2, &ResizeKernelTable_SSE3, &ResizeKernelTable_SSSE3}) {
        if (table == &ResizeKernelTable_SSE3 && !__builtin_cpu_supports("sse3")) continue;
        if (table == &ResizeKernelTable_SSSE3 && !__builtin_cpu_supports("ssse3")) continue;
        const double want = table == &ResizeKernelTable_Type0 ? c.type0 : c.vector;
        std::vector<std::vector<float>> buffers(4, std::vector<float>(width + 4));
        std::vector<int16_t> out(width + 1, 77);
        ResizeKernelArgs a;
        a.src = c.entry == 33 ? static_cast<const void*>(s16.data()) : c.entry == 30 ? static_cast<const void*>(s8.data())
                                                                                     : static_cast<const void*>(su.data());
        a.dst = out.data();  // 16-bit samples fill it; 8-bit ones its first bytes
        a.srcStep = 12;
        a.dstStep = width + 1;
        a.dstWidth = width;
        a.dstHeight = 1;
        a.rowOffset = rowOffset.data();
        a.colOffset = colOffset.data();
        a.rowWeights = rowW.data();
        a.colWeights = colW.data();
        for (int t = 0; t < 4; ++t) a.buffers[t] = buffers[t].data();
        table->entries[c.entry](a);
        for (int32_t x = 0; x < width; ++x) {
          double got = c.entry == 33   ? out[x]
                       : c.entry == 30 ? reinterpret_cast<const uint8_t*>(out.data())[x]
                                       : reinterpret_cast<const uint16_t*>(out.data())[x];
          ASSERT_EQ(got, want) << "entry " << c.entry << " value " << c.value << " width " << width << " column " << x
                               << (table == &ResizeKernelTable_Type0 ? " type 0" : " vector");
        }
      }
    }
  }
}

// The worked conversions of the signed six-tap entries (43: four channels, 47: one), one
// row of taps with weight 1 and the value in the centre tap's column weight over a source of
// ones: half-way sums go away from zero in every processor type (-2.5 gives -3, -1.7 gives -2,
// -1000 stays -1000). Widths 1 to 9 take the four-wide steps and the rests.
TEST(FixedTapsSimd, SignedSixTapConversionsOfTheWorkedValues) {
  struct Case {
    float value;
    int32_t want;
  };
  const Case cases[] = {{-2.5f, -3},         {-1.7f, -2},         {-0.4f, 0},        {2.5f, 3},
                        {1.7f, 2},           {-1000.0f, -1000},   {1000.0f, 1000},   {-40000.0f, -32768},
                        {40000.2f, 32767},   {-4e9f, -32768},     {4e9f, 32767}};
  for (const Build& b : kBuilds) {
    if (!b.runnable) continue;
    for (int32_t entry : {43, 47}) {
      const int32_t channels = entry == 43 ? 4 : 1;
      for (const Case& c : cases) {
        for (int32_t width = 1; width <= 9; ++width) {
          const int32_t srcStep = channels * (width + 6);
          std::vector<int16_t> src(static_cast<size_t>(srcStep) * 6, 1);
          std::vector<int32_t> rowOffset = {2 * srcStep}, colOffset;
          for (int32_t x = 0; x < width; ++x) colOffset.push_back(channels * (2 + x));
          const std::vector<float> rowW = {0, 0, 1, 0, 0, 0};
          std::vector<float> colW;
          for (int32_t x = 0; x < width; ++x) colW.insert(colW.end(), {0, 0, c.value, 0, 0, 0});
          const int32_t values = channels * width;
          std::vector<std::vector<float>> buffers(6, std::vector<float>(channels == 4 ? 4 * width + 16 : width + 4));
          std::vector<int16_t> out(values + 1, 77);
          ResizeKernelArgs a;
          a.src = src.data();
          a.dst = out.data();
          a.srcStep = srcStep;
          a.dstStep = values + 1;
          a.dstWidth = width;
          a.dstHeight = 1;
          a.rowOffset = rowOffset.data();
          a.colOffset = colOffset.data();
          a.rowWeights = rowW.data();
          a.colWeights = colW.data();
          for (int t = 0; t < 6; ++t) a.buffers[t] = buffers[t].data();
          a.srcWidthFromRoi = width + 6;
          a.srcHeightFromRoi = 6;
          a.pixelStride = channels;
          a.layout = channels;
          b.table->entries[entry](a);
          const int32_t want = c.want;
          for (int32_t k = 0; k < values; ++k) {
            ASSERT_EQ(out[k], want) << b.name << " entry " << entry << " value " << c.value << " width " << width
                                    << " sample " << k;
          }
          ASSERT_EQ(out[values], 77) << b.name << " entry " << entry << " width " << width;
        }
      }
    }
  }
}

}  // namespace
