#pragma once
// The Any wrappers of the vector row and column kernels (one set per build, simd.h): any width, the vector kernel over
// the whole vector steps and the scalar form, which gives the same value per sample, for
// the rest. Baseline code, inline so that the frame loops call the vector kernel directly
// (an out-of-line wrapper in this position-independent library cannot be inlined, and cost
// a second call with a full register save per row). Include this only from translation
// units built without extra instruction-set options.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

// ---- scalar forms that finish what the vector kernels leave ----------------------------------

inline int16_t LerpScalar(uint32_t p0, uint32_t p1, uint32_t w0, uint32_t w1) {
  return static_cast<int16_t>((static_cast<int32_t>(p0 * w0 + p1 * w1) + 128) >> 8);
}

inline uint8_t CubicByte(float r) {
  const double v = static_cast<double>(r) + 0.5000001;
  if (v >= 255.0) return 255;
  if (!(v >= 1.0)) return 0;
  return static_cast<uint8_t>(v);
}

// One-at-a-time cubic form: c2 = (t c1) 0.5, c3 = ((t - 1) c2) / 3, r = ((P-1 + D3 c3) + D2 c2) + D1 c1,
// D3 = (((P0 - P1) - P1) + P2) - D2 for rows and (((P2 - P1) - P1) + P0) - D2 for columns, as the
// four-wide kernels of each pass take it.
enum class CubicPass { kRow, kColumn };
template <CubicPass Pass>
inline float CubicSingle(float pm1, float p0, float p1, float p2, float t) {
  const float first = Pass == CubicPass::kRow ? p0 : p2;
  const float last = Pass == CubicPass::kRow ? p2 : p0;
  const float d1 = p0 - pm1;
  const float d2 = (p1 - p0) - d1;
  const float d3 = (((first - p1) - p1) + last) - d2;
  const float c1 = t + 1.0f;
  const float c2 = (t * c1) * 0.5f;
  const float c3 = ((t - 1.0f) * c2) / 3.0f;
  return ((pm1 + d3 * c3) + d2 * c2) + d1 * c1;
}

// 0.5 + 2^-23, the rounding half of the vector Lanczos pass.
inline float LanczosHalf() {
  const uint32_t bits = 0x3F000002u;
  float h;
  std::memcpy(&h, &bits, 4);
  return h;
}

// ---- the scalar tails, kept out of the frame loops ---------------------------------------------

// Odd-width rests are rare and short: out of line and cold, so that a frame loop keeps its
// registers across the vector kernel call.
#define RESAMPLER_SCALAR_TAIL [[gnu::cold, gnu::noinline]] inline

RESAMPLER_SCALAR_TAIL void NearestRow8uC3Tail(const uint8_t* src, const int32_t* offsets, int32_t k, int32_t u,
                                              uint8_t* dst) {
  const uint8_t* p = src + offsets[k];
  uint8_t* q = dst + static_cast<ptrdiff_t>(k) * u;
  q[0] = p[0];
  q[1] = p[1];
  q[2] = p[2];
}

RESAMPLER_SCALAR_TAIL void NearestRow8uC4Tail(const uint8_t* src, const int32_t* offsets, int32_t from, int32_t n,
                                              uint8_t* dst) {
  for (int32_t k = from; k < n; ++k) std::memcpy(dst + 4 * static_cast<ptrdiff_t>(k), src + offsets[k], 4);
}

RESAMPLER_SCALAR_TAIL void LerpRow8uC1Tail(const uint8_t* src, int32_t from, int32_t width, const int32_t* offsets,
                                           const uint16_t* weights, int16_t* out) {
  for (int32_t k = from; k < width; ++k) {
    const uint8_t* p = src + offsets[k];
    out[k] = LerpScalar(p[0], p[1], weights[2 * k], weights[2 * k + 1]);
  }
}

RESAMPLER_SCALAR_TAIL void LerpRow8uC3Tail(const uint8_t* src, int32_t k, const int32_t* offsets,
                                           const uint16_t* weights, int16_t* out) {
  const uint8_t* p = src + offsets[k];
  for (int c = 0; c < 3; ++c) out[3 * k + c] = LerpScalar(p[c], p[c + 3], weights[2 * k], weights[2 * k + 1]);
}

RESAMPLER_SCALAR_TAIL void LerpColumn8uTail(uint8_t* dst, int32_t from, int32_t n, uint16_t a, const int16_t* upper,
                                            const int16_t* lower) {
  for (int32_t k = from; k < n; ++k) {
    const int32_t v = (upper[k] * (16384 - a) + lower[k] * a + 524288) >> 20;
    dst[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

RESAMPLER_SCALAR_TAIL void LagrangeRow8uC1Tail(const uint8_t* src, int32_t from, int32_t width,
                                               const int32_t* offsets, const float* fractions, float* out) {
  for (int32_t k = from; k < width; ++k) {
    const uint8_t* p = src + offsets[k];
    out[k] = CubicSingle<CubicPass::kRow>(p[-1], p[0], p[1], p[2], fractions[k]);
  }
}

RESAMPLER_SCALAR_TAIL void LagrangeColumn8uTail(uint8_t* dst, int32_t from, int32_t n, float t, const float* r0,
                                                const float* r1, const float* r2, const float* r3) {
  for (int32_t k = from; k < n; ++k) dst[k] = CubicByte(CubicSingle<CubicPass::kColumn>(r0[k], r1[k], r2[k], r3[k], t));
}

RESAMPLER_SCALAR_TAIL void LanczosColumn8uTail(uint8_t* dst, int32_t from, int32_t n, const float* w,
                                               const float* const* rows) {
  const float h = LanczosHalf();
  for (int32_t k = from; k < n; ++k) {
    float s = rows[0][k] * w[0] + rows[1][k] * w[1];
    for (int t = 2; t < 6; ++t) s = s + rows[t][k] * w[t];
    const float v = s + h;
    const int32_t i = v >= 256.0f ? 255 : v <= -1.0f ? 0 : static_cast<int32_t>(v);
    dst[k] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  }
}

// T: 8-bit or 16-bit samples, rows step bytes apart. Acc: int32_t, or uint16_t for sums below 65536.
template <class T, class Acc>
RESAMPLER_SCALAR_TAIL void SuperColumnSumsTail(const T* src, int32_t step, int32_t from, int32_t n, int32_t count,
                                               Acc* acc) {
  for (int32_t k = from; k < n; ++k) {
    uint32_t s = 0;
    const char* p = reinterpret_cast<const char*>(src + k);
    for (int32_t r = 0; r < count; ++r, p += step) s += *reinterpret_cast<const T*>(p);
    acc[k] = static_cast<Acc>(s);
  }
}

RESAMPLER_SCALAR_TAIL void SuperAddRow8uTail(const uint8_t* src, int32_t from, int32_t n, float* acc) {
  for (int32_t k = from; k < n; ++k) acc[k] = acc[k] + static_cast<float>(src[k]);
}

RESAMPLER_SCALAR_TAIL void SuperAddWeightedRow8uTail(const uint8_t* src, int32_t from, int32_t n, double w,
                                                     float* acc) {
  for (int32_t k = from; k < n; ++k) acc[k] = acc[k] + static_cast<float>(static_cast<double>(src[k]) * w);
}

RESAMPLER_SCALAR_TAIL void SuperAccumulateRows8uTail(const uint8_t* const* rows, const double* weights,
                                                     int32_t count, bool first, int32_t from, int32_t n,
                                                     float* acc) {
  for (int32_t k = from; k < n; ++k) {
    float e = first ? 0.0f : acc[k];
    for (int32_t j = 0; j < count; ++j) e = e + static_cast<float>(static_cast<double>(rows[j][k]) * weights[j]);
    acc[k] = e;
  }
}

#undef RESAMPLER_SCALAR_TAIL

// ---- Any wrappers ---------------------------------------------------------------------------

// Where the vector kernel writes exactly its whole steps, the rest is done first: the kernel
// call comes last, with nothing to keep across it. A count of 0 or less does nothing.

inline void SIMD(NearestRow8uC3_Any)(const uint8_t* src, const int32_t* offsets, int32_t n, int32_t u,
                                     uint8_t* dst) {
  const int32_t m = n > 0 ? n & ~1 : 0;
  if (m < n) NearestRow8uC3Tail(src, offsets, m, u, dst);
  if (m > 0) SIMD(NearestRow8uC3)(src, offsets, m, u, dst);
}

inline void SIMD(NearestRow8uC4_Any)(const uint8_t* src, const int32_t* offsets, int32_t n, uint8_t* dst) {
  const int32_t m = n > 0 ? n & ~3 : 0;
  if (m < n) NearestRow8uC4Tail(src, offsets, m, n, dst);
  if (m > 0) SIMD(NearestRow8uC4)(src, offsets, m, dst);
}

inline void SIMD(LerpRow8uC1_Any)(const uint8_t* src, int32_t width, const int32_t* offsets,
                                  const uint16_t* weights, int16_t* out) {
  const int32_t n = width > 0 ? width & ~7 : 0;
  if (n < width) LerpRow8uC1Tail(src, n, width, offsets, weights, out);
  if (n > 0) SIMD(LerpRow8uC1)(src, n, offsets, weights, out);
}

inline void SIMD(LerpRow8uC3_Any)(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                                  const uint16_t* weights, int16_t* out) {
  // The vector kernel writes a fourth value per pixel: the last pixel goes the scalar way.
  if (width > 1) SIMD(LerpRow8uC3)(src, width - 1, stride, offsets, weights, out);
  if (width > 0) LerpRow8uC3Tail(src, width - 1, offsets, weights, out);
}

inline void SIMD(LerpColumn8u_Any)(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper,
                                   const int16_t* lower) {
  const int32_t m = n > 0 ? n & ~7 : 0;
  if (m < n) LerpColumn8uTail(dst, m, n, a, upper, lower);
  if (m > 0) SIMD(LerpColumn8u)(dst, m, a, upper, lower);
}

inline void SIMD(LagrangeRow8uC1_Any)(const uint8_t* src, int32_t width, const int32_t* offsets,
                                      const float* fractions, float* out) {
  const int32_t n = width > 0 ? width & ~3 : 0;
  if (n < width) LagrangeRow8uC1Tail(src, n, width, offsets, fractions, out);
  if (n > 0) SIMD(LagrangeRow8uC1)(src, n, offsets, fractions, out);
}

inline void SIMD(LagrangeColumn8u_Any)(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1,
                                       const float* r2, const float* r3) {
  const int32_t m = n > 0 ? n & ~3 : 0;
  if (m < n) LagrangeColumn8uTail(dst, m, n, t, r0, r1, r2, r3);
  if (m > 0) SIMD(LagrangeColumn8u)(dst, m, t, r0, r1, r2, r3);
}

inline void SIMD(LanczosColumn8u_Any)(uint8_t* dst, int32_t n, const float* w, const float* const* rows) {
  const int32_t m = n > 0 ? n & ~3 : 0;
  if (m < n) LanczosColumn8uTail(dst, m, n, w, rows);
  if (m > 0) SIMD(LanczosColumn8u)(dst, m, w, rows);
}

inline void SIMD(SuperColumnSums16u_Any)(const uint16_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  const int32_t m = n > 0 ? n & ~7 : 0;
  if (m < n) SuperColumnSumsTail(src, step, m, n, count, acc);
  if (m > 0) SIMD(SuperColumnSums16u)(src, step, m, count, acc);
}

inline void SIMD(SuperColumnSums8u_Any)(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc) {
  const int32_t m = n > 0 ? n & ~15 : 0;
  if (m < n) SuperColumnSumsTail(src, step, m, n, count, acc);
  if (m > 0) SIMD(SuperColumnSums8u)(src, step, m, count, acc);
}

inline void SIMD(SuperColumnSums8uTo16_Any)(const uint8_t* src, int32_t step, int32_t n, int32_t count,
                                            uint16_t* acc) {
  const int32_t m = n > 0 ? n & ~15 : 0;
  if (m < n) SuperColumnSumsTail(src, step, m, n, count, acc);
  if (m > 0) SIMD(SuperColumnSums8uTo16)(src, step, m, count, acc);
}

inline void SIMD(SuperAddRow8u_Any)(const uint8_t* src, int32_t n, float* acc) {
  const int32_t m = n > 0 ? n & ~15 : 0;
  if (m < n) SuperAddRow8uTail(src, m, n, acc);
  if (m > 0) SIMD(SuperAddRow8u)(src, m, acc);
}

inline void SIMD(SuperAccumulateRows8u_Any)(const uint8_t* const* rows, const double* weights, int32_t count,
                                            bool first, int32_t n, float* acc) {
  const int32_t m = n > 0 ? n & ~15 : 0;
  if (m < n) SuperAccumulateRows8uTail(rows, weights, count, first, m, n, acc);
  if (m > 0) SIMD(SuperAccumulateRows8u)(rows, weights, count, first, m, acc);
}

inline void SIMD(SuperAddWeightedRow8u_Any)(const uint8_t* src, int32_t n, double w, float* acc) {
  const int32_t m = n > 0 ? n & ~3 : 0;
  if (m < n) SuperAddWeightedRow8uTail(src, m, n, w, acc);
  if (m > 0) SIMD(SuperAddWeightedRow8u)(src, m, w, acc);
}
