// Edges of the resampler's kernels held to references computed here in plain
// C++ from the kernels' formulas, with guard bytes before and after every
// buffer: large areas of super-sampling, the rounding of signed samples, stores
// that must stay inside their rows and sizes of zero or less.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "driver_calls.h"
#include "memory.h"
#include "passes.h"
#include "resampler/resampler.h"
#include "simd_builds.h"
#include "super.h"
#include "wide_builds.h"

extern const SuperSampleKernelSet SuperSampleKernels_SSE41;
extern const SuperSampleKernelSet SuperSampleKernels_SSSE3;
extern const SuperSampleKernelSet SuperSampleKernels_SSE3;
extern const SuperSampleKernelSet SuperSampleKernels_SSE2;

namespace {

// A buffer of n elements with kGuard elements of a fixed pattern on either side.
template <class T>
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  explicit Guarded(size_t n, T fill = T{}) : n_(n), bytes_((n + 2 * kGuard) * sizeof(T)) {
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = Pattern(i);
    for (size_t i = 0; i < n; ++i) std::memcpy(&bytes_[(kGuard + i) * sizeof(T)], &fill, sizeof(T));
  }
  T* data() { return reinterpret_cast<T*>(bytes_.data() + kGuard * sizeof(T)); }
  T get(size_t i) const {
    T v;
    std::memcpy(&v, &bytes_[(kGuard + i) * sizeof(T)], sizeof(T));
    return v;
  }
  void set(size_t i, T v) { std::memcpy(&bytes_[(kGuard + i) * sizeof(T)], &v, sizeof(T)); }
  // Whether every guard byte holds its pattern still.
  bool GuardsIntact() const {
    const size_t head = kGuard * sizeof(T), tail = (kGuard + n_) * sizeof(T);
    for (size_t i = 0; i < head; ++i) {
      if (bytes_[i] != Pattern(i)) return false;
    }
    for (size_t i = tail; i < bytes_.size(); ++i) {
      if (bytes_[i] != Pattern(i)) return false;
    }
    return true;
  }

 private:
  static uint8_t Pattern(size_t i) { return static_cast<uint8_t>(0xC3 ^ (i * 29)); }
  size_t n_;
  std::vector<uint8_t> bytes_;
};

struct SuperBuild {
  const char* name;
  ResizeSuperDriverFn super;
  bool runnable;
};
const SuperBuild kSuperBuilds[] = {
    {"type 0", ResizeSuperDriver_Type0, true},
    {"sse4.1 (types 4, 5)", ResizeSuperDriver_SSE41, __builtin_cpu_supports("sse4.1") != 0},
    {"ssse3 (type 3)", ResizeSuperDriver_SSSE3, __builtin_cpu_supports("ssse3") != 0},
    {"sse3 (type 2)", ResizeSuperDriver_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"sse2 (type 1)", ResizeSuperDriver_SSE2, true},
};

// The processor codes of types 0 to 5 that this processor runs.
std::vector<int32_t> RunnableCodes() {
  std::vector<int32_t> codes = {0, 6};
  if (__builtin_cpu_supports("sse3")) codes.push_back(32);
  if (__builtin_cpu_supports("ssse3")) codes.push_back(33);
  if (__builtin_cpu_supports("sse4.1")) {
    codes.push_back(35);
    codes.push_back(70);
  }
  return codes;
}

class EdgeReference : public ::testing::Test {
 protected:
  void TearDown() override { ResamplerSetProcessorType(0); }
};

// A column of one full-scale value averaged into one pixel: the mean is that
// value whatever the column's height, also where its sum passes 32 bits (255 x
// 16,843,010 and 65535 x 70,000), in every processor type and layout.
TEST_F(EdgeReference, SuperSamplingOfTallColumnsKeepsTheirValue) {
  constexpr int32_t kTall8 = 16843010;  // 255 x kTall8 > 2^32
  for (int32_t code : RunnableCodes()) {
    ASSERT_EQ(ResamplerSetProcessorType(code), kResamplerOk);
    for (int32_t channels : {1, 3, 4}) {
      SCOPED_TRACE("code " + std::to_string(code) + " channels " + std::to_string(channels));
      const std::vector<uint8_t> src(static_cast<size_t>(kTall8) * channels, 255);
      Guarded<uint8_t> dst(channels, 7);
      const ResamplerRoi roi{0, 0, 1, kTall8};
      const double yf = 1.0 / kTall8;
      const auto op = channels == 1 ? ResizePlane : channels == 3 ? ResizeImage3ch : ResizeImage4ch;
      ASSERT_EQ(op(src.data(), 1, kTall8, channels, roi, dst.data(), channels, 1, 1, 1.0, yf, kResizeSuper),
                kResamplerOk);
      for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(dst.get(c), 255) << c;
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
  constexpr int32_t kTall16 = 70000;  // 65535 x kTall16 > 2^32
  struct Shape {
    int32_t stride, layout;
  };
  for (const SuperBuild& b : kSuperBuilds) {
    if (!b.runnable) continue;
    for (const Shape s : {Shape{1, 1}, Shape{3, 3}, Shape{4, 3}, Shape{4, 4}}) {
      SCOPED_TRACE(std::string(b.name) + " stride " + std::to_string(s.stride) + " layout " + std::to_string(s.layout));
      // Two columns at x factor 1/2 too, so the pixel sums of 140,000 samples
      // go past 32 bits.
      for (int32_t w : {1, 2}) {
        const std::vector<uint16_t> src(static_cast<size_t>(kTall16) * w * s.stride, 65535);
        Guarded<uint16_t> dst(s.stride, 7);
        const ResamplerStatus st =
            CallSuperDriver(b.super, src.data(), w, kTall16, w * s.stride * 2, {0, 0, w, kTall16}, dst.data(),
                            s.stride * 2, 1, 1, 1.0 / w, 1.0 / kTall16, s.stride, s.layout, kSample16u, 0);
        ASSERT_EQ(st, kResamplerOk);
        const int32_t kept = s.layout == 1 ? 1 : s.layout == 4 ? 4 : 3;
        for (int32_t c = 0; c < s.stride; ++c) EXPECT_EQ(dst.get(c), c < kept ? 65535 : 7) << w << " " << c;
        EXPECT_TRUE(dst.GuardsIntact());
      }
    }
  }
}

// The nine super-sampling kernels of every processor type given a step mode outside 0-3, or a
// destination height of 0 or less, write nothing and return 0.
TEST_F(EdgeReference, SuperSamplingKernelsOutsideTheirStepModesWriteNothing) {
  const struct {
    const char* name;
    const SuperSampleKernelSet* set;
    bool runnable;
  } sets[] = {
      {"type 0", &SuperSampleKernels_Type0, true},
      {"sse4.1 (types 4, 5)", &SuperSampleKernels_SSE41, __builtin_cpu_supports("sse4.1") != 0},
      {"ssse3 (type 3)", &SuperSampleKernels_SSSE3, __builtin_cpu_supports("ssse3") != 0},
      {"sse3 (type 2)", &SuperSampleKernels_SSE3, __builtin_cpu_supports("sse3") != 0},
      {"sse2 (type 1)", &SuperSampleKernels_SSE2, true},
  };
  const std::vector<uint8_t> src(64 * 16 * 4,
                                 200);  // 16 rows of 16 pixels of up to 16 bytes
  struct Call {
    int32_t mode, dstHeight;
  };
  for (const auto& set : sets) {
    if (!set.runnable) continue;
    for (int32_t kernel = 0; kernel < 9; ++kernel) {
      for (const Call call :
           {Call{-1, 2}, Call{4, 2}, Call{5, 2}, Call{7, 2}, Call{8, 2}, Call{INT32_MIN, 2}, Call{0, 0}, Call{3, -1}}) {
        SCOPED_TRACE(std::string(set.name) + " kernel " + std::to_string(kernel) + " mode " +
                     std::to_string(call.mode) + " height " + std::to_string(call.dstHeight));
        Guarded<uint8_t> dst(1024, 0x5A);
        SuperSampleArgs a;
        a.src = src.data();
        a.dst = dst.data();
        a.srcStep = 256;
        a.dstStep = 128;
        a.columns = 16;
        a.rows = 16;
        a.dstWidth = 8;
        a.dstHeight = call.dstHeight;
        a.gx = a.gy = 2.0;
        a.h = 0.25;
        a.m = a.n = 2;
        a.pixelStride = kernel % 3 == 2 ? 3 : kernel % 3 == 1 ? 4 : 1;
        a.mode = call.mode;
        EXPECT_EQ(set.set->entries[kernel](a), kResamplerOk);
        for (size_t k = 0; k < 1024; ++k) ASSERT_EQ(dst.get(k), 0x5A) << k;
        EXPECT_TRUE(dst.GuardsIntact());
      }
    }
  }
}

// The interpolating cubic of type 0, written out from its formula: the cubic
// through (-1, q0), (0, q1), (1, q2), (2, q3) at t in Newton's
// forward-difference form, in double precision.
double NewtonCubic(double q0, double q1, double q2, double q3, double t) {
  const double d1 = q1 - q0;
  const double d2 = (q2 - q1) - d1;
  const double d3 = (q1 - 2.0 * q2 + q3) - d2;
  return q0 + (t + 1.0) * d1 + (t * (t + 1.0) / 2.0) * d2 + ((t - 1.0) * t * (t + 1.0) / 6.0) * d3;
}
// value + 0.5000001 truncated toward zero, limited to 0 .. top.
double ToSample(double v, double top) { return std::clamp(std::trunc(v + 0.5000001), 0.0, top); }

// Type 0's interpolating cubic rows and columns, bit for bit against the
// formula in double precision, for 8-bit, unsigned 16-bit and float samples;
// the worked value 157.49999046 (rows 88, 222, 11, 238 at t = 1.87247944)
// becomes 157.
TEST_F(EdgeReference, Type0CubicFollowsTheFormulaInDoublePrecision) {
  {
    const float r[4] = {88, 222, 11, 238};
    uint8_t out = 0;
    CubicColumn8u_Type0(&out, 1, 1.87247944f, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(out, 157);
  }
  std::mt19937 rng(0xc0b1c);
  auto fraction = [&] {  // the edge fractions -1 .. 0, 1 .. 2 and 2, and the inside ones
    const uint32_t pick = rng() % 8;
    if (pick == 0) return 2.0f;
    const float u = static_cast<float>(rng() % 1000001) / 1000000.0f;
    return pick == 1 ? u - 1.0f : pick == 2 ? u + 1.0f : u;
  };
  constexpr int32_t kValues = 4096;
  for (int round = 0; round < 4; ++round) {
    std::vector<float> rows[4];
    for (auto& r : rows) {
      r.resize(kValues);
      for (float& v : r) {
        v = round == 0 ? static_cast<float>(rng() % 256)
                       : static_cast<float>(static_cast<int32_t>(rng() % 140000) - 70000) / (round == 1 ? 1.0f : 7.0f);
      }
    }
    const float t = fraction();
    Guarded<uint8_t> d8(kValues);
    Guarded<uint16_t> d16(kValues);
    Guarded<float> d32(kValues);
    Guarded<uint8_t> c3in4(4 * kValues / 3 + 4, 0x77);
    CubicColumn8u_Type0(d8.data(), kValues, t, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
    CubicColumn16u_Type0(d16.data(), kValues, t, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
    CubicColumn32f_Type0(d32.data(), kValues, t, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data());
    CubicColumn8uC3in4_Type0(c3in4.data(), kValues / 3, t, rows[0].data(), rows[1].data(), rows[2].data(),
                             rows[3].data());
    for (int32_t k = 0; k < kValues; ++k) {
      const double v = NewtonCubic(rows[0][k], rows[1][k], rows[2][k], rows[3][k], t);
      ASSERT_EQ(d8.get(k), ToSample(v, 255)) << round << " " << k;
      ASSERT_EQ(d16.get(k), ToSample(v, 65535)) << round << " " << k;
      const float f = static_cast<float>(v);
      ASSERT_EQ(std::memcmp(&f, &d32.data()[k], 4), 0) << round << " " << k;
      if (k < kValues / 3 * 3) ASSERT_EQ(c3in4.get(4 * (k / 3) + k % 3), ToSample(v, 255)) << round << " " << k;
    }
    for (int32_t p = 0; p < kValues / 3; ++p) ASSERT_EQ(c3in4.get(4 * p + 3), 0x77) << p;
    EXPECT_TRUE(d8.GuardsIntact() && d16.GuardsIntact() && d32.GuardsIntact() && c3in4.GuardsIntact());
  }
  // Rows: one, three (pixels 3 and 4 samples apart) and four channels of 8-bit
  // samples.
  constexpr int32_t kPixels = 64, kWidth = 50;
  std::vector<uint8_t> src(4 * kPixels);
  for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
  std::vector<int32_t> base(kWidth);
  std::vector<float> fractions(kWidth);
  for (int32_t x = 0; x < kWidth; ++x) {
    base[x] = 1 + static_cast<int32_t>(rng() % (kPixels - 3));
    fractions[x] = fraction();
  }
  for (int32_t u : {1, 3, 4}) {
    for (int32_t channels : {1, 3, 4}) {
      if ((u == 1) != (channels == 1) || channels > u) continue;
      std::vector<int32_t> offsets(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) offsets[x] = base[x] * u;
      Guarded<float> out(static_cast<size_t>(kWidth) * channels);
      if (channels == 1)
        CubicRow8uC1_Type0(src.data(), kWidth, offsets.data(), fractions.data(), out.data());
      else if (channels == 4)
        CubicRow8uC4_Type0(src.data(), kWidth, offsets.data(), fractions.data(), out.data());
      else
        CubicRow8uC3_Type0(src.data(), kWidth, u, offsets.data(), fractions.data(), out.data());
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t c = 0; c < channels; ++c) {
          const uint8_t* p = src.data() + offsets[x] + c;
          const float want = static_cast<float>(NewtonCubic(p[-u], p[0], p[u], p[2 * u], fractions[x]));
          const float got = out.get(static_cast<size_t>(x) * channels + c);
          ASSERT_EQ(std::memcmp(&got, &want, 4), 0) << "u " << u << " x " << x << " c " << c;
        }
      }
      EXPECT_TRUE(out.GuardsIntact());
    }
  }
}

// ---- Fractional super-sampling, written out from its rules ----
//
// Single-precision sums: a weighted row adds single(double(s) * w) to each
// entry, a whole row adds s; the horizontal shares are single(double(q) * w)
// too. Runs of float columns are added in a fixed order: one channel in blocks
// of eight from a 16-byte boundary (four-lane sums A and B, then (V0 + V1) +
// (V2 + V3) of V = A + B) or, on processor type 1, in blocks of four in one
// four-lane sum combined as (first + third) + (second + fourth); three and four
// channels even and odd pixels in two sums. Then double(sum) * area + 0.5
// truncated.
struct SuperModel {
  int32_t channels;
  bool runsInFours;  // processor type 1's one-channel runs

  float Run(float e, const std::vector<float>& q, int32_t b, int32_t m, int32_t c, bool blocked) const {
    auto at = [&](int32_t col) { return q[static_cast<size_t>(col) * channels + c]; };
    if (channels != 1) {
      float even = e, odd = 0.0f;
      int32_t k = 0;
      for (; k + 2 <= m; k += 2) {
        even = even + at(b + k);
        odd = odd + at(b + k + 1);
      }
      e = even + odd;
      if (k < m) e = e + at(b + k);
      return e;
    }
    const int32_t block = runsInFours ? 4 : 8;
    const int32_t h = (4 - b % 4) % 4;
    if (!blocked || m < h + block) {
      for (int32_t k = 0; k < m; ++k) e = e + at(b + k);
      return e;
    }
    int32_t col = b;
    for (; col < b + h; ++col) e = e + at(col);
    float A[4] = {e, 0, 0, 0}, B[4] = {0, 0, 0, 0};
    const int32_t blocks = (m - h) / block;
    for (int32_t t = 0; t < blocks; ++t, col += block) {
      for (int l = 0; l < 4; ++l) A[l] = A[l] + at(col + l);
      if (!runsInFours) {
        for (int l = 0; l < 4; ++l) B[l] = B[l] + at(col + 4 + l);
      }
    }
    if (runsInFours) {
      e = (A[0] + A[2]) + (A[1] + A[3]);
    } else {
      float V[4];
      for (int l = 0; l < 4; ++l) V[l] = A[l] + B[l];
      e = (V[0] + V[1]) + (V[2] + V[3]);
    }
    for (; col < b + m; ++col) e = e + at(col);
    return e;
  }

  // The destination of a resize of the whole w x h source of 8-bit or 16-bit samples (rows step
  // samples apart) by factors whose reciprocals are not within 1e-7 of a whole number
  // from below.
  template <class T>
  std::vector<T> Resize(const std::vector<T>& src, int32_t w, int32_t h, int32_t step, int32_t W, int32_t H, double xf,
                        double yf, int32_t dstStep, T fill) const {
    constexpr double kEps = 1e-7;
    const double rx = 1.0 / xf, ry = 1.0 / yf, area = xf * yf;
    const int32_t D = std::min(static_cast<int32_t>(std::trunc((W + 1) * rx)) + 1, w);
    double fx = rx - std::trunc(rx);
    if (fx < kEps) fx = 0.0;
    const double fy = ry - std::trunc(ry);
    const bool fracX = fx != 0.0, fracY = fy >= kEps;
    const int32_t ex = static_cast<int32_t>(std::floor(rx)), ey = static_cast<int32_t>(std::floor(ry));
    std::vector<T> dst(static_cast<size_t>(dstStep) * H, fill);
    std::vector<float> q(static_cast<size_t>(D) * channels);
    int32_t row = 0;
    double F = 0.0;
    auto add = [&](int32_t r, double wgt, bool whole) {
      if (r >= h) return;
      for (int32_t k = 0; k < D * channels; ++k) {
        const T v = src[static_cast<size_t>(r) * step + k];
        q[k] = whole ? q[k] + static_cast<float>(v) : q[k] + static_cast<float>(static_cast<double>(v) * wgt);
      }
    };
    for (int32_t i = 0; i < H; ++i) {
      std::fill(q.begin(), q.end(), 0.0f);
      if (!fracY) {
        for (int32_t t = 0; t < ey; ++t) add(row++, 1.0, true);
      } else if (i == 0) {
        for (int32_t t = 0; t < ey; ++t) add(row++, 1.0, true);
        add(row, fy, false);
        F = fy;
      } else {
        const double G = 1.0 - F;
        const int32_t k = static_cast<int32_t>(std::floor((ry - G) + kEps));
        F = (ry - G) - k;
        if (G > kEps) add(row++, G, false);
        for (int32_t t = 0; t < k; ++t) add(row++, 1.0, true);
        if (F > kEps) add(row, F, false);
      }
      for (int32_t c = 0; c < channels; ++c) {
        auto share = [&](int32_t col, double wgt) {
          return static_cast<float>(static_cast<double>(q[static_cast<size_t>(col) * channels + c]) * wgt);
        };
        int32_t s = 0;
        double R = 0.0;
        for (int32_t p = 0; p < W; ++p) {
          float S = 0.0f;
          if (!fracX) {
            S = Run(0.0f, q, p * ex, std::min(ex, D - p * ex), c, false);
          } else if (p == 0) {
            S = Run(0.0f, q, 0, std::min(ex, D), c, true);
            if (ex < D) S = S + share(ex, fx);
            R = fx;
            s = ex;
          } else {
            const double L = 1.0 - R, t = rx - L;
            const int32_t j = static_cast<int32_t>(std::floor(t + kEps));
            R = t - j;
            if (L > kEps && s < D) S = share(s, L);
            S = Run(S, q, s + 1, std::max(0, std::min(j, D - 1 - s)), c, true);
            s = s + 1 + j;
            if (R > kEps && s < D) S = S + share(s, R);
          }
          const double v = static_cast<double>(S) * area + 0.5;
          dst[static_cast<size_t>(i) * dstStep + static_cast<size_t>(p) * channels + c] =
              static_cast<T>(static_cast<int64_t>(v));
        }
      }
    }
    return dst;
  }
};

// Every vector type's fractional super-sampling of 8-bit images, bit for bit
// against the sums written out above, at weights that are single-precision
// values (ratio 1.5) and weights that are not, on odd and even sizes and one,
// three and four channels.
TEST_F(EdgeReference, FractionalSuperSamplingFollowsItsSums) {
  struct Case {
    int32_t w, h, channels;
    double xf, yf;
  };
  const Case cases[] = {
      {48, 32, 4, 1 / 1.5, 1 / 1.5},
      {47, 33, 4, 1 / 1.5, 1 / 1.5},
      {61, 29, 4, 0.7, 0.45},
      {64, 40, 4, 0.3, 1 / 1.5},
      {50, 37, 4, 1 / 1.5, 0.5},
      {33, 31, 4, 1 / 2.25, 1 / 3.0},
      {45, 27, 4, 1 / 10.5, 1 / 9.25},
      {48, 32, 3, 1 / 1.5, 1 / 1.5},
      {39, 23, 3, 0.7, 0.45},
      {41, 19, 3, 0.5, 0.3},
      {48, 32, 1, 1 / 1.5, 1 / 1.5},
      {57, 35, 1, 0.62, 0.8},
      {200, 9, 1, 1 / 10.5, 1.0},
      {301, 7, 1, 1 / 37.5, 0.7},
      {7, 5, 4, 0.9, 0.6},
      {1, 9, 1, 1.0, 0.4},
      {9, 1, 3, 0.4, 1.0},
  };
  const struct {
    int32_t code;
    bool runnable, runsInFours;
  } types[] = {{70, __builtin_cpu_supports("sse4.1") != 0, false},
               {35, __builtin_cpu_supports("sse4.1") != 0, false},
               {33, __builtin_cpu_supports("ssse3") != 0, false},
               {32, __builtin_cpu_supports("sse3") != 0, false},
               {6, true, true}};
  std::mt19937 rng(27);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // And random ones, many pixels of both ratios fractional, where the order of
  // the float additions shows in the bytes that lie at a rounding boundary.
  const double factors[] = {0.7, 0.45, 0.62, 0.3, 1 / 2.25, 1 / 1.5, 0.8, 0.55, 0.37, 1 / 3.7, 0.91};
  for (int n = 0; n < 60; ++n) {
    all.push_back({40 + static_cast<int32_t>(rng() % 160), 8 + static_cast<int32_t>(rng() % 24),
                   n % 3 == 0   ? 1
                   : n % 3 == 1 ? 3
                                : 4,
                   factors[rng() % 11], factors[rng() % 11]});
  }
  for (const Case& c : all) {
    const int32_t dw = static_cast<int32_t>(c.w * c.xf + 1e-7), dh = static_cast<int32_t>(c.h * c.yf + 1e-7);
    const int32_t srcStep = c.w * c.channels + 3, dstStep = dw * c.channels + 5;
    std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.h);
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
    for (const auto& t : types) {
      if (!t.runnable) continue;
      SCOPED_TRACE("code " + std::to_string(t.code) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                   std::to_string(c.channels) + " at " + std::to_string(c.xf) + ", " + std::to_string(c.yf));
      const std::vector<uint8_t> want = SuperModel{c.channels, t.runsInFours}.Resize<uint8_t>(
          src, c.w, c.h, srcStep, dw, dh, c.xf, c.yf, dstStep, 0xCD);
      ASSERT_EQ(ResamplerSetProcessorType(t.code), kResamplerOk);
      Guarded<uint8_t> dst(static_cast<size_t>(dstStep) * dh, 0xCD);
      const auto op = c.channels == 1 ? ResizePlane : c.channels == 3 ? ResizeImage3ch : ResizeImage4ch;
      ASSERT_EQ(
          op(src.data(), c.w, c.h, srcStep, {0, 0, c.w, c.h}, dst.data(), dstStep, dw, dh, c.xf, c.yf, kResizeSuper),
          kResamplerOk);
      for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(dst.get(k), want[k]) << k;
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

struct TableBuild {
  const char* name;
  const ResizeKernelTable* table;
  bool runnable;
};
const TableBuild kTables[] = {
    {"type 0", &ResizeKernelTable_Type0, true},
    {"sse4.1 (types 4, 5)", &ResizeKernelTable_SSE41, __builtin_cpu_supports("sse4.1") != 0},
    {"ssse3 (type 3)", &ResizeKernelTable_SSSE3, __builtin_cpu_supports("ssse3") != 0},
    {"sse3 (type 2)", &ResizeKernelTable_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"sse2 (type 1)", &ResizeKernelTable_SSE2, true},
};

// ---- The 8-bit cubic passes of the vector types, written out from their rules ----
//
// The Lagrange cubic in single precision, in the four-wide form (rows: each
// pixel of three or four channels and the one-channel groups of four; columns:
// the groups of four) or the one-at-a-time form (the last n mod 4 samples of
// one-channel rows and of columns).
namespace type45 {
constexpr float kThird = 0.33333331f;
float FourWide(float pm1, float p0, float p1, float p2, float t, bool column) {
  const float d1 = p0 - pm1, d2 = (p1 - p0) - d1;
  const float d3 = column ? (p2 - d2) + ((p0 - p1) - p1) : ((p2 - p1) - p1) + (p0 - d2);
  const float c1 = t + 1.0f, c2 = (t * 0.5f) * c1, c3 = ((t - 1.0f) * kThird) * c2;
  return (pm1 + d1 * c1) + (d2 * c2 + d3 * c3);
}
float OneAtATime(float pm1, float p0, float p1, float p2, float t, bool column) {
  const float d1 = p0 - pm1, d2 = (p1 - p0) - d1;
  const float d3 = column ? (((p2 - p1) - p1) + p0) - d2 : (((p0 - p1) - p1) + p2) - d2;
  const float c1 = t + 1.0f, c2 = (t * c1) * 0.5f, c3 = ((t - 1.0f) * c2) / 3.0f;
  return ((pm1 + d3 * c3) + d2 * c2) + d1 * c1;
}
uint8_t ColumnByte(float r, bool fourWide) {
  if (fourWide) {
    const float v = r + 0.50000012f;
    const double t = std::trunc(static_cast<double>(v));
    return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
  }
  return static_cast<uint8_t>(std::clamp(std::trunc(static_cast<double>(r) + 0.5000001), 0.0, 255.0));
}
}  // namespace type45

// Entries 20 (three and four channels) and 23 (one channel) of processor types
// 4 and 5 (and of types 1 to 3, which compute the same), bit for bit against
// the rules above, on widths that are and are not multiples of four, fractions
// over -1 .. 2 and rows that advance by 0 to 5.
TEST_F(EdgeReference, VectorCubicPassesFollowTheirSums) {
  std::mt19937 rng(0x45c);
  for (int n = 0; n < 120; ++n) {
    const int32_t ch = n % 3 == 0 ? 1 : n % 3 == 1 ? 3 : 4;
    const int32_t sw = 8 + static_cast<int32_t>(rng() % 40), sh = 8 + static_cast<int32_t>(rng() % 20);
    const int32_t W = 1 + static_cast<int32_t>(rng() % 23), H = 1 + static_cast<int32_t>(rng() % 9);
    const int32_t sS = sw * ch + static_cast<int32_t>(rng() % 3), dS = W * ch + 2;
    std::vector<uint8_t> src(static_cast<size_t>(sS) * sh);
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng() % 4 == 0 ? 255 * (rng() & 1) : rng());
    // Dyadic fractions often: with integer taps their exact cubic values lie on
    // half-way points, where the order of the float operations decides the
    // byte.
    const float dyadic[] = {0.5f, 0.25f, 0.75f, 1.5f, -0.5f, 1.25f, -0.25f, 0.125f, 0.0f, 1.0f};
    auto fraction = [&] {
      const uint32_t pick = rng() % 8;
      if (pick == 0) return 2.0f;
      if (pick >= 5) return dyadic[rng() % 10];
      const float u = static_cast<float>(rng() % 1000001) / 1000000.0f;
      return pick == 1 ? u - 1.0f : pick == 2 ? u + 1.0f : u;
    };
    std::vector<int32_t> yIdx(H), xIdx(W);
    std::vector<float> yT(H), xT(W + 4);
    int32_t row = 1 + static_cast<int32_t>(rng() % 3);
    for (int32_t i = 0; i < H; ++i) {
      row = std::min(row + static_cast<int32_t>(rng() % 6) * (i > 0), sh - 3);
      yIdx[i] = row * sS;
      yT[i] = fraction();
    }
    for (int32_t x = 0; x < W; ++x) {
      xIdx[x] = (1 + static_cast<int32_t>(rng() % (sw - 3))) * ch;
      xT[x] = fraction();
    }
    // The reference: every destination row from its four source rows.
    auto filtered = [&](int32_t offset) {
      std::vector<float> out(static_cast<size_t>(W) * ch);
      const int32_t fourWide = ch == 1 && W >= 4 ? W - W % 4 : ch == 1 ? 0 : W;
      for (int32_t x = 0; x < W; ++x) {
        for (int32_t c = 0; c < ch; ++c) {
          const uint8_t* p = src.data() + offset + xIdx[x] + c;
          const float taps[4] = {static_cast<float>(p[-ch]), static_cast<float>(p[0]), static_cast<float>(p[ch]),
                                 static_cast<float>(p[2 * ch])};
          out[static_cast<size_t>(x) * ch + c] =
              x < fourWide ? type45::FourWide(taps[0], taps[1], taps[2], taps[3], xT[x], false)
                           : type45::OneAtATime(taps[0], taps[1], taps[2], taps[3], xT[x], false);
        }
      }
      return out;
    };
    std::vector<uint8_t> want(static_cast<size_t>(dS) * H, 0xEE);
    for (int32_t i = 0; i < H; ++i) {
      const std::vector<float> r[4] = {filtered(yIdx[i] - sS), filtered(yIdx[i]), filtered(yIdx[i] + sS),
                                       filtered(yIdx[i] + 2 * sS)};
      const int32_t count = W * ch, fourWide = count >= 4 ? count - count % 4 : 0;
      for (int32_t k = 0; k < count; ++k) {
        const bool four = k < fourWide;
        const float v = four ? type45::FourWide(r[0][k], r[1][k], r[2][k], r[3][k], yT[i], true)
                             : type45::OneAtATime(r[0][k], r[1][k], r[2][k], r[3][k], yT[i], true);
        want[static_cast<size_t>(i) * dS + k] = type45::ColumnByte(v, four);
      }
    }
    std::vector<std::vector<float>> buffers(4, std::vector<float>(static_cast<size_t>(W) * 4 + 16));
    ResizeKernelArgs a;
    a.src = src.data();
    a.srcStep = sS;
    a.dstStep = dS;
    a.dstWidth = W;
    a.dstHeight = H;
    a.rowOffset = yIdx.data();
    a.colOffset = xIdx.data();
    a.rowWeights = yT.data();
    a.colWeights = xT.data();
    for (int t = 0; t < 4; ++t) a.buffers[t] = buffers[t].data();
    a.pixelStride = ch;
    a.layout = ch;
    // Processor types 1 to 3 run the same arithmetic in their own builds.
    for (const TableBuild& b : kTables) {
      if (!b.runnable || b.table == &ResizeKernelTable_Type0) continue;
      Guarded<uint8_t> dst(want.size(), 0xEE);
      a.dst = dst.data();
      b.table->entries[ch == 1 ? 23 : 20](a);
      for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(dst.get(k), want[k]) << b.name << " case " << n << " ch " << ch << " " << W << "x" << H << " at "
                                       << k;
      }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

// Every kernel-table entry (nearest, linear, cubic, Lanczos and fixed taps) given a width or
// height of 0 or less writes nothing and reads no column offset before its table, whatever
// its tables hold.
TEST_F(EdgeReference, EveryEntryOfNoSizeWritesNothing) {
  struct Size {
    int32_t w, h;
  };
  const Size sizes[] = {{0, 1}, {-1, 1}, {-2, 2}, {-3, 2}, {-4, 1}, {-5, 2}, {-8, 1}, {3, 0}, {5, -1}, {0, 0}};
  std::vector<uint8_t> src(4096, 9);
  for (const TableBuild& b : kTables) {
    if (!b.runnable) continue;
    for (int32_t entry = 0; entry < 48; ++entry) {
      if (!b.table->entries[entry]) continue;
      for (const Size z : sizes) {
        for (int lay : {1, 3, 4}) {
          SCOPED_TRACE(std::string(b.name) + " entry " + std::to_string(entry) + " size " + std::to_string(z.w) + "x" +
                       std::to_string(z.h) + " layout " + std::to_string(lay));
          Guarded<uint8_t> dst(512, 0x5A);
          std::vector<int32_t> rowOffset(64, 16 * 8);
          std::vector<int32_t> colOffset(64, 16);
          std::vector<float> w(64 * 8, 0.0f);
          std::vector<std::vector<float>> bufs(6, std::vector<float>(256));
          ResizeKernelArgs a;
          a.src = src.data() + 2048;
          a.dst = dst.data() + 256;
          a.srcStep = 16;
          a.dstStep = 16;
          a.dstWidth = z.w;
          a.dstHeight = z.h;
          a.rowOffset = rowOffset.data();
          a.colOffset = colOffset.data();
          a.rowWeights = w.data();
          a.colWeights = w.data();
          for (int t = 0; t < 6; ++t) a.buffers[t] = bufs[t].data();
          a.srcWidthFromRoi = 8;
          a.srcHeightFromRoi = 8;
          a.pixelStride = lay;
          a.layout = lay;
          b.table->entries[entry](a);
          for (size_t k = 0; k < 512; ++k) ASSERT_EQ(dst.get(k), 0x5A) << k;
          EXPECT_TRUE(dst.GuardsIntact());
        }
      }
    }
  }
}

// The same sums of 16-bit samples in processor types 1 to 3, which run their own kernels for
// them, through their drivers.
TEST_F(EdgeReference, FractionalSuperSamplingOf16BitSamplesFollowsItsSums) {
  const struct {
    const char* name;
    ResizeSuperDriverFn super;
    bool runnable, runsInFours;
  } builds[] = {{"ssse3 (type 3)", ResizeSuperDriver_SSSE3, __builtin_cpu_supports("ssse3") != 0, false},
                {"sse3 (type 2)", ResizeSuperDriver_SSE3, __builtin_cpu_supports("sse3") != 0, false},
                {"sse2 (type 1)", ResizeSuperDriver_SSE2, true, true}};
  const double factors[] = {0.7, 0.45, 0.62, 0.3, 1 / 2.25, 1 / 1.5, 0.8, 0.55, 0.37, 1 / 3.7, 0.91, 0.5, 1.0};
  std::mt19937 rng(0x16f);
  for (int n = 0; n < 60; ++n) {
    const int32_t ch = n % 3 == 0 ? 1 : n % 3 == 1 ? 3 : 4;
    const int32_t w = 1 + static_cast<int32_t>(rng() % 120), h = 1 + static_cast<int32_t>(rng() % 30);
    const double xf = factors[rng() % 13], yf = factors[rng() % 13];
    const int32_t dw = std::max(1, static_cast<int32_t>(w * xf + 1e-7)),
                  dh = std::max(1, static_cast<int32_t>(h * yf + 1e-7));
    if (w * xf + 1e-7 < 1 || h * yf + 1e-7 < 1) continue;                // a side raised to one pixel
    if ((xf == 1.0 || xf == 0.5) && (yf == 1.0 || yf == 0.5)) continue;  // whole ratios: exact sums
    const int32_t step = w * ch + 1, dstStep = dw * ch + 2;
    std::vector<uint16_t> src(static_cast<size_t>(step) * h);
    for (uint16_t& v : src) v = static_cast<uint16_t>(rng() % 3 == 0 ? 65535 : rng());
    const std::vector<uint16_t> want0 =
        SuperModel{ch, false}.Resize<uint16_t>(src, w, h, step, dw, dh, xf, yf, dstStep, 0x5A5A);
    const std::vector<uint16_t> want1 =
        SuperModel{ch, true}.Resize<uint16_t>(src, w, h, step, dw, dh, xf, yf, dstStep, 0x5A5A);
    for (const auto& b : builds) {
      if (!b.runnable) continue;
      Guarded<uint16_t> dst(want0.size(), 0x5A5A);
      ASSERT_EQ(CallSuperDriver(b.super, src.data(), w, h, step * 2, {0, 0, w, h}, dst.data(), dstStep * 2, dw, dh, xf,
                                yf, ch, ch, kSample16u, 0),
                kResamplerOk);
      const std::vector<uint16_t>& want = b.runsInFours ? want1 : want0;
      for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(dst.get(k), want[k]) << b.name << " case " << n << " " << w << "x" << h << "x" << ch << " at " << xf
                                       << ", " << yf << " element " << k;
      }
      EXPECT_TRUE(dst.GuardsIntact());
    }
  }
}

// Allocations that stand in for blocks of any size: every request gets the same small block,
// whose bytes past the kept address are never touched by a call that fails before its loops.
struct StandInMemory {
  alignas(64) static inline unsigned char block[128];
  static inline int64_t largest = 0;
  static void* Allocate(size_t bytes) {
    largest = std::max<int64_t>(largest, static_cast<int64_t>(bytes));
    return block;
  }
  static void Release(void*) {}
};

// A Lanczos destination of hundreds of millions of columns: the six weights per column are
// counted in 64 bits, so a table whose elements do not fit 32 bits is refused as a failed
// allocation (-9), nothing written, instead of being sized by a count that overflows.
TEST_F(EdgeReference, WeightTablesOfHugeWidthsAreRefused) {
  std::vector<uint8_t> src(64, 7);
  for (const int32_t width : {400000000, 536870000}) {
    SCOPED_TRACE("width " + std::to_string(width));
    Guarded<uint8_t> dst(16, 0x5A);
    StandInMemory::largest = 0;
    ResamplerSetMemoryFunctions(StandInMemory::Allocate, StandInMemory::Release);
    const ResamplerStatus status =
        CallResizeDriver(ResizeDriver_Type0, src.data(), 8, 8, 8, {0, 0, 8, 8}, dst.data(), 16, width, 1,
                         width / 8.0, 1.0 / 8, 0.0, 0.0, 1, 1, kSample8u, 0, kResizeLanczos, 1);
    ResamplerSetMemoryFunctions(nullptr, nullptr);
    EXPECT_EQ(status, kResamplerNoMemory);
    // The column tables (4 bytes a column) were asked for; nothing past 32 bits.
    EXPECT_GE(StandInMemory::largest, int64_t{4} * width);
    EXPECT_LE(StandInMemory::largest, int64_t{INT32_MAX});
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(dst.get(k), 0x5A);
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

}  // namespace
