// AVX2 kernels of the linear pass (avx2.h): the values of the SSE4.1 kernels, computed in
// 16-bit lanes throughout.
//
// Row: (s0 w0 + s1 w1 + 128) >> 8 with w0 = 16384 - w1 is s0 64 + ((s1 - s0) w1 + 128) >> 8,
// and ((s1 - s0) w1 + 128) >> 8 is the rounding high multiply ((x y + 16384) >> 15) of
// (s1 - s0) 64 and the factor 2 w1; for w1 = 16384, whose factor does not fit, 32767 gives the
// same (x itself, as |x| < 16384). s0 64 and (s1 - s0) 64 are byte multiply-adds of the
// interleaved samples.
// Column: with d = lower - upper and q = (d a) >> 14 (floored), the sum upper 16384 + d a +
// 524288 is (upper + q + 32) 16384 plus less than 16384, so the result is (upper + q + 32) >> 6;
// q is the high multiply of 2d and 2a. a = 16384 does not fit: then the lower row is taken with
// weight 0.
//
// This file alone is built with -mavx2, and it is reached only where the processor runs AVX2.
// Everything here but the kernels has internal linkage, so that no inline function or template
// built with AVX2 can stand in for a baseline copy at link time.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "avx2.h"

namespace {

inline int64_t Load64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The scalar form of the column kernel, for the last few values of a row.
inline uint8_t ColumnValue(int32_t upper, int32_t lower, int32_t a) {
  const int32_t v = (upper * (16384 - a) + lower * a + 524288) >> 20;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- row kernel: four pixels per 256-bit step ----------------------------------------------

// The left and right source pixels of destination pixels k .. k + 3, 8 bytes each, in the
// order k, k + 1 | k + 2, k + 3 (one broadcast load per pixel, merged with blends).
inline __m256i SourcePairs(const uint8_t* src, const int32_t* offsets) {
  const __m256i p0 = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + offsets[0])));
  const __m256i p1 = _mm256_set1_epi64x(Load64(src + offsets[1]));
  const __m256i p2 = _mm256_set1_epi64x(Load64(src + offsets[2]));
  const __m256i p3 = _mm256_set1_epi64x(Load64(src + offsets[3]));
  return _mm256_blend_epi32(_mm256_blend_epi32(_mm256_blend_epi32(p0, p1, 0x0C), p2, 0x30), p3, 0xC0);
}

struct RowConstants {
  __m256i interleave, left, difference;
};
inline RowConstants MakeRowConstants() {
  // The left and right samples of each channel side by side; byte weights (64, 0) and
  // (-64, 64) of such a pair.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                              0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  return {interleave, _mm256_set1_epi16(64), _mm256_set1_epi16(static_cast<int16_t>(0x40C0))};
}

// 16 values (four pixels, four channels) of destination pixels k .. k + 3: s0 64 plus the
// rounding high multiply of (s1 - s0) 64 and the pixels' factors.
inline __m256i LerpFour(const uint8_t* src, const int32_t* offsets, const int16_t* factors, const RowConstants& c) {
  const __m256i pairs = _mm256_shuffle_epi8(SourcePairs(src, offsets), c.interleave);
  const __m256i left = _mm256_maddubs_epi16(pairs, c.left);
  const __m256i difference = _mm256_maddubs_epi16(pairs, c.difference);
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors));
  return _mm256_add_epi16(left, _mm256_mulhrs_epi16(difference, f));
}

// The scalar form of the same: (x y + 16384) >> 15.
inline int16_t LerpFactorValue(uint32_t s0, uint32_t s1, int32_t factor) {
  const int32_t d = (static_cast<int32_t>(s1) - static_cast<int32_t>(s0)) * 64;
  return static_cast<int16_t>(static_cast<int32_t>(s0) * 64 + ((d * factor + 16384) >> 15));
}

// ---- column kernel -------------------------------------------------------------------------

struct ColumnWeights {
  const int16_t* base;   // the row taken whole
  const int16_t* other;  // the row whose difference is weighted
  int16_t twiceA;        // 2a, a < 16384
};
inline ColumnWeights MakeColumnWeights(uint16_t a, const int16_t* upper, const int16_t* lower) {
  if (a >= 16384) return {lower, upper, 0};
  return {upper, lower, static_cast<int16_t>(2 * a)};
}

inline __m256i ColumnSixteen(const int16_t* base, const int16_t* other, __m256i twiceA, __m256i round) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
  const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other));
  const __m256i d = _mm256_sub_epi16(l, u);
  const __m256i q = _mm256_mulhi_epi16(_mm256_add_epi16(d, d), twiceA);
  return _mm256_mulhrs_epi16(_mm256_add_epi16(u, q), round);  // (v + 32) >> 6
}
inline __m128i ColumnEight(const int16_t* base, const int16_t* other, __m128i twiceA, __m128i round) {
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other));
  const __m128i d = _mm_sub_epi16(l, u);
  const __m128i q = _mm_mulhi_epi16(_mm_add_epi16(d, d), twiceA);
  return _mm_mulhrs_epi16(_mm_add_epi16(u, q), round);
}

}  // namespace

void LerpFactors4_AVX2(const uint16_t* weights, int32_t width, int16_t* factors) {
  for (int32_t k = 0; k < width; ++k) {
    const uint16_t w = weights[2 * k + 1];
    const int16_t f = static_cast<int16_t>(w >= 16384 ? 32767 : 2 * w);
    for (int c = 0; c < 4; ++c) factors[4 * static_cast<ptrdiff_t>(k) + c] = f;
  }
}

void LerpRow8uC4_AVX2(const uint8_t* src, int32_t width, const int32_t* offsets, const int16_t* factors,
                      int16_t* out) {
  const RowConstants c = MakeRowConstants();
  int32_t k = 0;
  for (; k + 8 <= width; k += 8) {
    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(k);
    const __m256i lo = LerpFour(src, offsets + k, factors + at, c);
    const __m256i hi = LerpFour(src, offsets + k + 4, factors + at + 16, c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 16), hi);
  }
  if (k + 4 <= width) {
    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), LerpFour(src, offsets + k, factors + at, c));
    k += 4;
  }
  for (; k < width; ++k) {
    const uint8_t* p = src + offsets[k];
    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(k);
    for (int ch = 0; ch < 4; ++ch) out[at + ch] = LerpFactorValue(p[ch], p[ch + 4], factors[at + ch]);
  }
}

void LerpRow8uC1Planned_AVX2(const uint8_t* src, ptrdiff_t ahead, const LerpC1Plan& plan, int16_t* out) {
  const __m256i left = _mm256_set1_epi16(64);                                  // byte weights (64, 0)
  const __m256i difference = _mm256_set1_epi16(static_cast<int16_t>(0x40C0));  // (-64, 64)
  auto windows = [&](int32_t g, int half) {  // window `half` of groups g and g + 1, one a lane
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + plan.bases[g][half]));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + plan.bases[g + 1][half]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  };
  int32_t g = 0;
  for (; g + 2 <= plan.groups; g += 2) {
    if (ahead != 0) _mm_prefetch(reinterpret_cast<const char*>(src + ahead + plan.bases[g][0]), _MM_HINT_T0);
    __m256i pairs;
    if (plan.windows[g] & 2) {
      pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + plan.bases[g][0]));
    } else {
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.masks[g]));
      const __m256i a = _mm256_shuffle_epi8(windows(g, 0), mask);
      const __m256i b = _mm256_shuffle_epi8(windows(g, 1), mask);
      // In each lane the first four pairs from the first window, the last four from the second.
      pairs = _mm256_blend_epi32(a, b, 0xCC);
    }
    const __m256i d = _mm256_maddubs_epi16(pairs, difference);
    const __m256i right = _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.right[g]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g),
                        _mm256_add_epi16(_mm256_maddubs_epi16(pairs, left),
                                         _mm256_mulhrs_epi16(_mm256_add_epi16(d, d), right)));
  }
  if (g < plan.groups) {
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.masks[g]));
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + plan.bases[g][0])), mask);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + plan.bases[g][1])), mask);
    const __m128i pairs = _mm_blend_epi32(a, b, 0xC);
    const __m128i d = _mm_maddubs_epi16(pairs, _mm256_castsi256_si128(difference));
    const __m128i right = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.right[g]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * g),
                     _mm_add_epi16(_mm_maddubs_epi16(pairs, _mm256_castsi256_si128(left)),
                                   _mm_mulhrs_epi16(_mm_add_epi16(d, d), right)));
  }
}

void LerpColumn8u_AVX2(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower) {
  const ColumnWeights c = MakeColumnWeights(a, upper, lower);
  const __m256i twiceA = _mm256_set1_epi16(c.twiceA);
  const __m256i round = _mm256_set1_epi16(512);
  int32_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i lo = ColumnSixteen(c.base + k, c.other + k, twiceA, round);
    const __m256i hi = ColumnSixteen(c.base + k + 16, c.other + k + 16, twiceA, round);
    // The pack works per 128-bit lane: put the four 8-byte groups back in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), bytes);
  }
  for (; k + 16 <= n; k += 16) {
    const __m128i lo = ColumnEight(c.base + k, c.other + k, _mm256_castsi256_si128(twiceA),
                                   _mm256_castsi256_si128(round));
    const __m128i hi = ColumnEight(c.base + k + 8, c.other + k + 8, _mm256_castsi256_si128(twiceA),
                                   _mm256_castsi256_si128(round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(lo, hi));
  }
  for (; k < n; ++k) dst[k] = ColumnValue(upper[k], lower[k], a);
}
