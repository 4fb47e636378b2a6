// Nearest-neighbour, linear and cubic row and column kernels of the vector code, built once
// per instruction level (simd.h): everything here has internal linkage or is one of the
// build's own kernels, and no inline code of other translation units is used.
//
// Linear: 14-bit weights, rows held as the sample times 64 in signed 16 bits, both stages
// signed 16-bit multiply-adds with 32-bit sums; the values are type 0's. Cubic: the
// Lagrange cubic in Newton's form in single precision, four-wide groups and a one-at-a-time
// form for the remainder, in a fixed order of operations.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "simd.h"
#include "simd_lanes.h"

namespace {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline __m128i LoadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// ---- Nearest neighbour. ----

// Three bytes per pixel, two pixels per step; destination pixels u bytes apart (u = 4 leaves
// the fourth byte).
void NearestRowC3(const uint8_t* s, const int32_t* offsets, int32_t n, int32_t u, uint8_t* d) {
  for (int32_t k = 0; k < n; k += 2) {
    const uint8_t* p0 = s + offsets[k];
    const uint8_t* p1 = s + offsets[k + 1];
    uint8_t* q = d + static_cast<ptrdiff_t>(k) * u;
    const uint16_t a0 = Load16(p0), b0 = Load16(p1);
    const uint8_t a1 = p0[2], b1 = p1[2];
    std::memcpy(q, &a0, 2);
    q[2] = a1;
    std::memcpy(q + u, &b0, 2);
    q[u + 2] = b1;
  }
}

void NearestRowC4(const uint8_t* s, const int32_t* offsets, int32_t n, uint8_t* d) {
  for (int32_t k = 0; k < n; k += 4) {
    const __m128i v =
        _mm_setr_epi32(static_cast<int>(Load32(s + offsets[k])), static_cast<int>(Load32(s + offsets[k + 1])),
                       static_cast<int>(Load32(s + offsets[k + 2])), static_cast<int>(Load32(s + offsets[k + 3])));
    StoreU(d + 4 * static_cast<ptrdiff_t>(k), v);
  }
}

// ---- Linear. ----


void LerpRowC1(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights, int16_t* out) {
  const __m128i round = _mm_set1_epi32(128);
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  for (; k + 8 <= width; k += 8) {
    // Pairs (left, right) of 8 pixels as bytes, then as 16-bit values.
    __m128i pairs = _mm_cvtsi32_si128(Load16(src + offsets[k]));
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 1]), 1);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 2]), 2);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 3]), 3);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 4]), 4);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 5]), 5);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 6]), 6);
    pairs = _mm_insert_epi16(pairs, Load16(src + offsets[k + 7]), 7);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), LoadU(weights + 2 * k));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), LoadU(weights + 2 * k + 8));
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 8),
                                      _mm_srai_epi32(_mm_add_epi32(hi, round), 8));
    StoreU(out + k, r);
  }
}

void LerpRowC3(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights, int16_t* out) {
  const __m128i round = _mm_set1_epi32(128);
  int32_t k = 0;
  for (; k < width; ++k) {
    const uint8_t* p = src + offsets[k];
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(Load32(p)));
    v = _mm_insert_epi16(v, Load16(p + 4), 2);
    uint32_t wpair;
    std::memcpy(&wpair, weights + 2 * k, 4);
    const __m128i m = _mm_madd_epi16(PairPixels3(v), _mm_set1_epi32(static_cast<int>(wpair)));
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(m, round), 8);
    // Four values; the fourth lands on the next pixel's first and is written again there
    // (the caller leaves the last pixel of a row to the scalar form).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * k), _mm_packs_epi32(r, r));
  }
}

// With a byte shuffle: (s0 w0 + s1 w1 + 128) >> 8 with w0 = 16384 - w1 (as the driver makes
// the pairs) is s0 64 + ((s1 - s0) w1 + 128) >> 8, the rounding high multiply of (s1 - s0) 128
// and w1 in 16-bit lanes, two pixels per register; s0 64 and (s1 - s0) 64 are byte
// multiply-adds of the interleaved samples. Without one, pixel pairs in 32-bit multiply-adds.
void LerpRowC4(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights, int16_t* out) {
  const __m128i round = _mm_set1_epi32(128);
  auto blend = [&](__m128i pairs, __m128i wpair) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wpair), round), 8);
  };
  auto pixel = [&](int32_t k, __m128i wpair) { return blend(PairPixels4(LoadLow64(src + offsets[k])), wpair); };
  int32_t k = 0;
#if defined(__SSSE3__)
  const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i left = _mm_set1_epi16(64);                                  // byte weights (64, 0)
  const __m128i difference = _mm_set1_epi16(static_cast<int16_t>(0x40C0));  // (-64, 64)
  const __m128i firstTwo = _mm_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 6, 7, 6, 7, 6, 7, 6, 7);
  const __m128i lastTwo = _mm_setr_epi8(10, 11, 10, 11, 10, 11, 10, 11, 14, 15, 14, 15, 14, 15, 14, 15);
  auto two = [&](int32_t j, __m128i w) {  // pixels j and j + 1, the second weights w (four each)
    const __m128i pairs = _mm_shuffle_epi8(
        _mm_unpacklo_epi64(LoadLow64(src + offsets[j]), LoadLow64(src + offsets[j + 1])), interleave);
    const __m128i d = _mm_maddubs_epi16(pairs, difference);
    return _mm_add_epi16(_mm_maddubs_epi16(pairs, left), _mm_mulhrs_epi16(_mm_add_epi16(d, d), w));
  };
  for (; k + 4 <= width; k += 4) {
    const __m128i w = LoadU(weights + 2 * k);  // the weight pairs of four pixels
    StoreU(out + 4 * k, two(k, _mm_shuffle_epi8(w, firstTwo)));
    StoreU(out + 4 * k + 8, two(k + 2, _mm_shuffle_epi8(w, lastTwo)));
  }
#else
  for (; k + 4 <= width; k += 4) {
    const __m128i w = LoadU(weights + 2 * k);  // the weight pairs of four pixels
    __m128i p[4];
    PairPixels4x4(LoadLow64(src + offsets[k]), LoadLow64(src + offsets[k + 1]), LoadLow64(src + offsets[k + 2]),
                  LoadLow64(src + offsets[k + 3]), p);
    const __m128i r0 = blend(p[0], _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m128i r1 = blend(p[1], _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128i r2 = blend(p[2], _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128i r3 = blend(p[3], _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 3, 3, 3)));
    StoreU(out + 4 * k, _mm_packs_epi32(r0, r1));
    StoreU(out + 4 * k + 8, _mm_packs_epi32(r2, r3));
  }
#endif
  for (; k < width; ++k) {
    uint32_t wpair;
    std::memcpy(&wpair, weights + 2 * k, 4);
    const __m128i r = pixel(k, _mm_set1_epi32(static_cast<int>(wpair)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packs_epi32(r, r));
  }
}

// Four channels with the weights prepared for the frame (LerpFactors8uC4): two pixels per
// register, their taps as the samples times 256 (bytes unpacked above zeros), blended in
// 16-bit lanes (LerpSixtyFour); the values of LerpRowC4.
void LerpRowC4Factored(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                       const uint16_t* factors, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  auto two = [&](int32_t j) {  // pixels j and j + 1 (j even)
    const __m128i taps = _mm_unpacklo_epi32(LoadLow64(src + offsets[j]), LoadLow64(src + offsets[j + 1]));
    const uint16_t* f = factors + 8 * static_cast<ptrdiff_t>(j);
    return LerpSixtyFour(_mm_unpacklo_epi8(zero, taps), _mm_unpackhi_epi8(zero, taps), LoadU(f), LoadU(f + 8));
  };
  int32_t k = 0;
  for (; k + 4 <= width; k += 4) {
    StoreU(out + 4 * k, two(k));
    StoreU(out + 4 * k + 8, two(k + 2));
  }
  if (k + 2 <= width) {
    StoreU(out + 4 * k, two(k));
    k += 2;
  }
  if (k < width) LerpRowC4(src, 1, offsets + k, weights + 2 * k, out + 4 * k);
}

// Filtered rows hold 0 .. 16320. With d = lower - upper and q = (d a) >> 14 (floored), the sum
// upper 16384 + d a + 524288 is (upper + q + 32) 16384 plus less than 16384, so the result,
// (upper (16384 - a) + lower a + 524288) >> 20, is (upper + q + 32) >> 6, all in 16-bit lanes:
// q is the high multiply of 2d and 2a. For a = 16384, which does not fit, the lower row is
// taken with weight 0.
void LerpColumn(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower) {
  const bool whole = a >= 16384;
  const int16_t* base = whole ? lower : upper;
  const int16_t* other = whole ? upper : lower;
  const __m128i twiceA = _mm_set1_epi16(static_cast<int16_t>(whole ? 0 : 2 * a));
  auto eight = [&](int32_t k) {
    const __m128i u = LoadU(base + k);
    const __m128i d = _mm_sub_epi16(LoadU(other + k), u);
    return RoundSixBits(_mm_add_epi16(u, _mm_mulhi_epi16(_mm_add_epi16(d, d), twiceA)));
  };
  int32_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m128i a0 = eight(k), a1 = eight(k + 8), a2 = eight(k + 16), a3 = eight(k + 24);
    StoreU(dst + k, _mm_packus_epi16(a0, a1));
    StoreU(dst + k + 16, _mm_packus_epi16(a2, a3));
  }
  for (; k + 16 <= n; k += 16) StoreU(dst + k, _mm_packus_epi16(eight(k), eight(k + 8)));
  for (; k + 8 <= n; k += 8) {
    const __m128i r = eight(k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(r, r));
  }
}


// ---- Cubic. ----

// 1/3 and 0.5 + 2^-23 in single precision.
inline float OneThird() { return 0.333333313f; }
inline __m128 RoundingHalf() { return _mm_castsi128_ps(_mm_set1_epi32(0x3F000002)); }

struct CubicWeights {
  __m128 c1, c2, c3;
};
// Four-wide form: c2 = (t 0.5) c1, c3 = ((t - 1) k3) c2.
inline CubicWeights FourWideWeights(__m128 t) {
  const __m128 c1 = _mm_add_ps(t, _mm_set1_ps(1.0f));
  const __m128 c2 = _mm_mul_ps(_mm_mul_ps(t, _mm_set1_ps(0.5f)), c1);
  const __m128 c3 = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(t, _mm_set1_ps(1.0f)), _mm_set1_ps(OneThird())), c2);
  return {c1, c2, c3};
}
// Row kernels, four-wide: D3 = ((P2 - P1) - P1) + (P0 - D2).
inline __m128 CubicRowFourWide(__m128 pm1, __m128 p0, __m128 p1, __m128 p2, const CubicWeights& c) {
  const __m128 d1 = _mm_sub_ps(p0, pm1);
  const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p1, p0), d1);
  const __m128 d3 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(p2, p1), p1), _mm_sub_ps(p0, d2));
  return _mm_add_ps(_mm_add_ps(pm1, _mm_mul_ps(d1, c.c1)), _mm_add_ps(_mm_mul_ps(d2, c.c2), _mm_mul_ps(d3, c.c3)));
}
// Column kernel, four-wide: D3 = (P2 - D2) + ((P0 - P1) - P1).
inline __m128 CubicColumnFourWide(__m128 pm1, __m128 p0, __m128 p1, __m128 p2, const CubicWeights& c) {
  const __m128 d1 = _mm_sub_ps(p0, pm1);
  const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p1, p0), d1);
  const __m128 d3 = _mm_add_ps(_mm_sub_ps(p2, d2), _mm_sub_ps(_mm_sub_ps(p0, p1), p1));
  return _mm_add_ps(_mm_add_ps(pm1, _mm_mul_ps(d1, c.c1)), _mm_add_ps(_mm_mul_ps(d2, c.c2), _mm_mul_ps(d3, c.c3)));
}

inline __m128 BytesToFloats(__m128i v) { return _mm_cvtepi32_ps(WidenBytes(v)); }

void LagrangeRowC1(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  const int32_t grouped = width;  // a multiple of 4
  const __m128i low = _mm_set1_epi32(0xFF);
  int32_t k = 0;
  for (; k < grouped; k += 4) {
    // The four taps of a pixel are the 4 bytes from the one before its base.
    const __m128i g = _mm_setr_epi32(static_cast<int>(Load32(src + offsets[k] - 1)),
                                     static_cast<int>(Load32(src + offsets[k + 1] - 1)),
                                     static_cast<int>(Load32(src + offsets[k + 2] - 1)),
                                     static_cast<int>(Load32(src + offsets[k + 3] - 1)));
    const __m128 pm1 = _mm_cvtepi32_ps(_mm_and_si128(g, low));
    const __m128 p0 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(g, 8), low));
    const __m128 p1 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(g, 16), low));
    const __m128 p2 = _mm_cvtepi32_ps(_mm_srli_epi32(g, 24));
    const CubicWeights c = FourWideWeights(_mm_loadu_ps(fractions + k));
    _mm_storeu_ps(out + k, CubicRowFourWide(pm1, p0, p1, p2, c));
  }
}

void LagrangeRowC3(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  // Each tap's three bytes to three 32-bit lanes.
  for (int32_t k = 0; k < width; ++k) {
    const uint8_t* p = src + offsets[k] - 3;
    // Bytes 0..7 and 8..11 of the taps: nothing past the last tap is read.
    const __m128i v = WithLane2(LoadLow64(p), static_cast<int>(Load32(p + 8)));
    const float t = fractions[k];
    const CubicWeights c = FourWideWeights(_mm_set1_ps(t));
    const __m128 r = CubicRowFourWide(
        _mm_cvtepi32_ps(PixelBytes3<0>(v)), _mm_cvtepi32_ps(PixelBytes3<3>(v)),
        _mm_cvtepi32_ps(PixelBytes3<6>(v)), _mm_cvtepi32_ps(PixelBytes3<9>(v)), c);
    // Four floats; the fourth lands on the next pixel's first (or the buffer's margin).
    _mm_storeu_ps(out + 3 * static_cast<ptrdiff_t>(k), r);
  }
}

void LagrangeRowC4(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const __m128i v = LoadU(src + offsets[k] - 4);
    const CubicWeights c = FourWideWeights(_mm_set1_ps(fractions[k]));
    const __m128 r = CubicRowFourWide(BytesToFloats(v), BytesToFloats(_mm_srli_si128(v, 4)),
                                      BytesToFloats(_mm_srli_si128(v, 8)), BytesToFloats(_mm_srli_si128(v, 12)), c);
    _mm_storeu_ps(out + 4 * static_cast<ptrdiff_t>(k), r);
  }
}


void LagrangeColumn(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                    const float* r3) {
  const int32_t grouped = n;  // a multiple of 4
  const CubicWeights c = FourWideWeights(_mm_set1_ps(t));
  const __m128 half = RoundingHalf();
  auto four = [&](int32_t k) {
    const __m128 r = CubicColumnFourWide(_mm_loadu_ps(r0 + k), _mm_loadu_ps(r1 + k), _mm_loadu_ps(r2 + k),
                                         _mm_loadu_ps(r3 + k), c);
    return _mm_cvttps_epi32(_mm_add_ps(r, half));
  };
  int32_t k = 0;
  for (; k + 16 <= grouped; k += 16) {
    // The four groups one after the other: with the calls as arguments of the packs the
    // compiler schedules two more loads per 16 samples.
    const __m128i a0 = four(k), a1 = four(k + 4);
    const __m128i lo = _mm_packs_epi32(a0, a1);
    const __m128i a2 = four(k + 8), a3 = four(k + 12);
    const __m128i hi = _mm_packs_epi32(a2, a3);
    StoreU(dst + k, _mm_packus_epi16(lo, hi));
  }
  for (; k < grouped; k += 4) {
    const __m128i v = _mm_packs_epi32(four(k), four(k));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(dst + k, &bytes, 4);
  }
}


}  // namespace

void SIMD(NearestRow8uC3)(const uint8_t* src, const int32_t* offsets, int32_t n, int32_t u, uint8_t* dst) {
  NearestRowC3(src, offsets, n, u, dst);
}
void SIMD(NearestRow8uC4)(const uint8_t* src, const int32_t* offsets, int32_t n, uint8_t* dst) {
  NearestRowC4(src, offsets, n, dst);
}

void SIMD(LerpRow8uC1)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                        int16_t* out) {
  LerpRowC1(src, width, offsets, weights, out);
}
int32_t SIMD(LerpRow8uC1Plan)(int32_t width, const int32_t* offsets, const uint16_t* weights, LerpC1Plan* plan) {
  plan->groups = 0;
#if defined(__SSSE3__)
  if (width <= 0) return 0;
  // The kernels read the two bytes at every offset, so the row holds at least this many.
  const int64_t readable = static_cast<int64_t>(offsets[width - 1]) + 2;
  const int32_t groups = width / 8 < kLerpC1MaxGroups ? width / 8 : kLerpC1MaxGroups;
  int32_t g = 0;
  for (; g < groups; ++g) {
    bool fits = true;
    for (int half = 0; half < 2 && fits; ++half) {
      const int32_t first = 8 * g + 4 * half;
      // At the row's end the window ends with the row's last byte, so the last groups are
      // planned too.
      const int64_t last = readable - 16;
      const int32_t base = offsets[first] <= last ? offsets[first] : static_cast<int32_t>(last);
      fits = base >= 0;
      for (int i = 0; i < 4 && fits; ++i) {
        const int32_t k = first + i;
        const int32_t d = offsets[k] - base;
        fits = d >= 0 && d <= 14 && weights[2 * k] + weights[2 * k + 1] == 16384;
        if (!fits) break;
        plan->masks[g][8 * half + 2 * i] = static_cast<uint8_t>(d);
        plan->masks[g][8 * half + 2 * i + 1] = static_cast<uint8_t>(d + 1);
        plan->right[g][4 * half + i] = static_cast<int16_t>(weights[2 * k + 1]);
      }
      plan->bases[g][half] = base;
    }
    if (!fits) break;
  }
  plan->groups = g;
  for (int32_t k = 0; k < g; ++k) {
    bool inOrder = plan->bases[k][1] == plan->bases[k][0] + 8;
    for (int i = 0; i < 8 && inOrder; ++i) inOrder = plan->masks[k][i] == i && plan->masks[k][8 + i] == i;
    plan->windows[k] = inOrder ? 1 : 0;
  }
  for (int32_t k = 0; k + 1 < g; ++k)
    if ((plan->windows[k] & plan->windows[k + 1] & 1) != 0 && plan->bases[k + 1][0] == plan->bases[k][0] + 16)
      plan->windows[k] |= 2;
#else
  (void)width, (void)offsets, (void)weights;
#endif
  return plan->groups;
}

// (s0 w0 + s1 w1 + 128) >> 8 with w0 = 16384 - w1 is s0 64 + ((s1 - s0) w1 + 128) >> 8, as in
// LerpRowC4: byte multiply-adds give s0 64 and (s1 - s0) 64, the rounding high multiply the rest.
void SIMD(LerpRow8uC1Planned)(const uint8_t* src, ptrdiff_t ahead, const LerpC1Plan& plan, int16_t* out) {
#if defined(__SSSE3__)
  const __m128i left = _mm_set1_epi16(64);                                  // byte weights (64, 0)
  const __m128i difference = _mm_set1_epi16(static_cast<int16_t>(0x40C0));  // (-64, 64)
  for (int32_t g = 0; g < plan.groups; ++g) {
    if (ahead != 0 && (g & 1) == 0) _mm_prefetch(reinterpret_cast<const char*>(src + ahead + plan.bases[g][0]), _MM_HINT_T0);
    __m128i pairs;
    if (plan.windows[g] & 1) {
      pairs = LoadU(src + plan.bases[g][0]);
    } else {
      const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.masks[g]));
      const __m128i a = _mm_shuffle_epi8(LoadU(src + plan.bases[g][0]), mask);
      const __m128i b = _mm_shuffle_epi8(LoadU(src + plan.bases[g][1]), mask);
      // The first four pairs from the first window, the last four from the second.
      pairs = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(b), _mm_castsi128_pd(a)));
    }
    const __m128i d = _mm_maddubs_epi16(pairs, difference);
    StoreU(out + 8 * g, _mm_add_epi16(_mm_maddubs_epi16(pairs, left),
                                      _mm_mulhrs_epi16(_mm_add_epi16(d, d), LoadU(plan.right[g]))));
  }
#else
  (void)src, (void)ahead, (void)plan, (void)out;
#endif
}

void SIMD(LerpRow8uC3)(const uint8_t* src, int32_t width, int32_t, const int32_t* offsets, const uint16_t* weights,
                        int16_t* out) {
  LerpRowC3(src, width, offsets, weights, out);
}
void SIMD(LerpRow8uC4)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                        int16_t* out) {
  LerpRowC4(src, width, offsets, weights, out);
}
int32_t SIMD(LerpFactors8uC4)(const uint16_t* weights, int32_t width, uint16_t* factors) {
#if defined(__SSSE3__)
  (void)weights, (void)width, (void)factors;
  return 0;
#else
  if (width < 2 || width > INT32_MAX / 8) return 0;  // the weight pairs then
  const int32_t count = 16 * (width / 2);                // 8 per pixel of the pairs
  if (!factors) return count;
  for (int32_t k = 0; k + 2 <= width; k += 2) {
    uint16_t* f = factors + 8 * static_cast<ptrdiff_t>(k);
    for (int p = 0; p < 2; ++p) {
      const uint16_t w = weights[2 * (k + p) + 1];
      for (int c = 0; c < 4; ++c) {
        f[4 * p + c] = LerpFactor(w);
        f[8 + 4 * p + c] = w;
      }
    }
  }
  return count;
#endif
}
void SIMD(LerpRow8uC4Factored)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                                const uint16_t* factors, int16_t* out) {
  LerpRowC4Factored(src, width, offsets, weights, factors, out);
}
void SIMD(LerpColumn8u)(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower) {
  LerpColumn(dst, n, a, upper, lower);
}
void SIMD(LagrangeRow8uC1)(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                            float* out) {
  LagrangeRowC1(src, width, offsets, fractions, out);
}
void SIMD(LagrangeRow8uC3)(const uint8_t* src, int32_t width, int32_t, const int32_t* offsets,
                            const float* fractions, float* out) {
  LagrangeRowC3(src, width, offsets, fractions, out);
}
void SIMD(LagrangeRow8uC4)(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                            float* out) {
  LagrangeRowC4(src, width, offsets, fractions, out);
}
void SIMD(LagrangeColumn8u)(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3) {
  LagrangeColumn(dst, n, t, r0, r1, r2, r3);
}


// ---- Cubic of 16-bit and float samples and of three channels in 4-sample pixels. ----
//
// The four-wide groups and the one-at-a-time rests of the 8-bit kernels above, with these
// differences: the one-channel float row's groups form c3 = (t - 1) (c2 k3); the float
// three-of-four column takes one pixel at a time, d1 = P0 - P-1, d2 = (P1 - d1) - P0,
// d3 = (((P2 - d2) - P1) - P1) + P0, r = ((d3 c3 + d2 c2) + d1 c1) + P-1 with the one-at-a-time
// weights. Processor type 1 (RESAMPLER_SIMD_TYPE1_CUBIC_ORDER) takes the rests of its float
// rows and its float three-of-four column in the one-at-a-time column form.

namespace {

struct CubicSingleWeights {
  float c1, c2, c3;
  explicit CubicSingleWeights(float t) {
    c1 = t + 1.0f;
    c2 = (t * c1) * 0.5f;
    c3 = ((t - 1.0f) * c2) / 3.0f;
  }
};
// One at a time: D3 = (((first - P1) - P1) + last) - D2, first and last P0 and P2 (rows) or
// P2 and P0 (columns); r = ((P-1 + D3 c3) + D2 c2) + D1 c1.
inline float CubicOne(float pm1, float p0, float p1, float first, float last, const CubicSingleWeights& w) {
  const float d1 = p0 - pm1;
  const float d2 = (p1 - p0) - d1;
  const float d3 = (((first - p1) - p1) + last) - d2;
  return ((pm1 + d3 * w.c3) + d2 * w.c2) + d1 * w.c1;
}
inline float CubicOneRow(float pm1, float p0, float p1, float p2, const CubicSingleWeights& w) {
#ifdef RESAMPLER_SIMD_TYPE1_CUBIC_ORDER
  return CubicOne(pm1, p0, p1, p2, p0, w);
#else
  return CubicOne(pm1, p0, p1, p0, p2, w);
#endif
}
inline float CubicOneColumn(float pm1, float p0, float p1, float p2, const CubicSingleWeights& w) {
  return CubicOne(pm1, p0, p1, p2, p0, w);
}
// The float three-of-four column, one value.
inline float CubicThreeOfFour(float pm1, float p0, float p1, float p2, const CubicSingleWeights& w) {
#ifdef RESAMPLER_SIMD_TYPE1_CUBIC_ORDER
  return CubicOneColumn(pm1, p0, p1, p2, w);
#else
  const float d1 = p0 - pm1;
  const float d2 = (p1 - d1) - p0;
  const float d3 = (((p2 - d2) - p1) - p1) + p0;
  return ((d3 * w.c3 + d2 * w.c2) + d1 * w.c1) + pm1;
#endif
}

// Rounding of a one-at-a-time value: widened to double, + 0.5 + 1e-7, truncated, limited.
inline uint16_t CubicWord(float r) {
  const double v = static_cast<double>(r) + 0.5000001;
  if (v >= 65535.0) return 65535;
  if (!(v >= 1.0)) return 0;
  return static_cast<uint16_t>(v);
}
inline uint8_t CubicOneByte(float r) {
  const double v = static_cast<double>(r) + 0.5000001;
  if (v >= 255.0) return 255;
  if (!(v >= 1.0)) return 0;
  return static_cast<uint8_t>(v);
}

// Four-wide rounding: + 0.500000119, truncated to 32 bits, limited to 0 .. 65535 (moved to
// signed 16 bits with saturation and back); four words in the low half.
inline __m128i FourWords(__m128 r) {
  const __m128i i = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(r, RoundingHalf())), _mm_set1_epi32(32768));
  return _mm_xor_si128(_mm_packs_epi32(i, i), _mm_set1_epi16(-32768));
}
inline __m128i FourBytes(__m128 r) {
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(r, RoundingHalf()));
  const __m128i w = _mm_packs_epi32(i, i);
  return _mm_packus_epi16(w, w);
}

inline __m128 WordsToFloats(__m128i v) { return _mm_cvtepi32_ps(WidenWords(v)); }
// Four taps (samples p[0] .. p[3]) as floats.
inline __m128 FourTaps(const uint16_t* p) { return WordsToFloats(LoadLow64(p)); }
inline __m128 FourTaps(const float* p) { return _mm_loadu_ps(p); }
// Samples p[0] .. p[2] as floats, lane 3 zero, p[3] not read: loaded from the sample before
// and moved down.
inline __m128 ThreeTaps(const uint16_t* p) { return WordsToFloats(_mm_srli_epi64(LoadLow64(p - 1), 16)); }
inline __m128 ThreeTaps(const float* p) {
  return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_loadu_ps(p - 1)), 4));
}

// The one-channel float rows' four-wide weights: c3 = (t - 1) (c2 k3).
inline CubicWeights FloatRowWeights(__m128 t) {
  const __m128 c1 = _mm_add_ps(t, _mm_set1_ps(1.0f));
  const __m128 c2 = _mm_mul_ps(_mm_mul_ps(t, _mm_set1_ps(0.5f)), c1);
  const __m128 c3 = _mm_mul_ps(_mm_sub_ps(t, _mm_set1_ps(1.0f)), _mm_mul_ps(c2, _mm_set1_ps(OneThird())));
  return {c1, c2, c3};
}

// One channel: four columns per step from the four samples at C - 1 of each, transposed into
// tap vectors; the rest one at a time.
template <class T>
void LagrangeRowC1(const T* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  int32_t k = 0;
  for (; k + 4 <= width; k += 4) {
    __m128 t0 = FourTaps(src + offsets[k] - 1);
    __m128 t1 = FourTaps(src + offsets[k + 1] - 1);
    __m128 t2 = FourTaps(src + offsets[k + 2] - 1);
    __m128 t3 = FourTaps(src + offsets[k + 3] - 1);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    const __m128 t = _mm_loadu_ps(fractions + k);
    const CubicWeights c = std::is_same_v<T, float> ? FloatRowWeights(t) : FourWideWeights(t);
    _mm_storeu_ps(out + k, CubicRowFourWide(t0, t1, t2, t3, c));
  }
  for (; k < width; ++k) {
    const T* p = src + offsets[k];
    out[k] = CubicOneRow(p[-1], p[0], p[1], p[2], CubicSingleWeights(fractions[k]));
  }
}

// Four channels: one pixel per step, four floats stored.
template <class T>
void LagrangeRowC4(const T* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const T* p = src + offsets[k];
    const __m128 r = CubicRowFourWide(FourTaps(p - 4), FourTaps(p), FourTaps(p + 4), FourTaps(p + 8),
                                      FourWideWeights(_mm_set1_ps(fractions[k])));
    _mm_storeu_ps(out + 4 * static_cast<ptrdiff_t>(k), r);
  }
}

// Three channels of pixels u (3 or 4) samples apart: the last tap read without the sample
// after it; four floats stored per column, the fourth on the next column's first (or the
// buffer's margin).
template <class T>
void LagrangeRowC3(const T* src, int32_t width, int32_t u, const int32_t* offsets, const float* fractions,
                   float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const T* p = src + offsets[k];
    const __m128 r = CubicRowFourWide(FourTaps(p - u), FourTaps(p), FourTaps(p + u), ThreeTaps(p + 2 * u),
                                      FourWideWeights(_mm_set1_ps(fractions[k])));
    _mm_storeu_ps(out + 3 * static_cast<ptrdiff_t>(k), r);
  }
}
// 8-bit, three channels of 4-byte pixels.
void LagrangeRow8uC3in4(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                        float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const __m128i v = LoadU(src + offsets[k] - 4);
    const __m128 r = CubicRowFourWide(BytesToFloats(v), BytesToFloats(_mm_srli_si128(v, 4)),
                                      BytesToFloats(_mm_srli_si128(v, 8)), BytesToFloats(_mm_srli_si128(v, 12)),
                                      FourWideWeights(_mm_set1_ps(fractions[k])));
    _mm_storeu_ps(out + 3 * static_cast<ptrdiff_t>(k), r);
  }
}

inline __m128 ColumnFour(const float* r0, const float* r1, const float* r2, const float* r3, int32_t k,
                         const CubicWeights& c) {
  return CubicColumnFourWide(_mm_loadu_ps(r0 + k), _mm_loadu_ps(r1 + k), _mm_loadu_ps(r2 + k), _mm_loadu_ps(r3 + k),
                             c);
}

void LagrangeColumn16u(uint16_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                       const float* r3) {
  const CubicWeights c = FourWideWeights(_mm_set1_ps(t));
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), FourWords(ColumnFour(r0, r1, r2, r3, k, c)));
  const CubicSingleWeights w(t);
  for (; k < n; ++k) dst[k] = CubicWord(CubicOneColumn(r0[k], r1[k], r2[k], r3[k], w));
}

void LagrangeColumn32f(float* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                       const float* r3) {
  const CubicWeights c = FourWideWeights(_mm_set1_ps(t));
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) _mm_storeu_ps(dst + k, ColumnFour(r0, r1, r2, r3, k, c));
  const CubicSingleWeights w(t);
  for (; k < n; ++k) dst[k] = CubicOneColumn(r0[k], r1[k], r2[k], r3[k], w);
}

// Three of four samples: value v (channel v mod 3 of pixel v div 3) to sample 4 (v div 3) +
// v mod 3; the values up to a multiple of 4 four-wide, the rest one at a time.
template <class T, class Four, class One>
void CubicColumnC3in4(T* dst, int32_t pixels, float t, const float* r0, const float* r1, const float* r2,
                      const float* r3, Four&& four, One&& one) {
  const int32_t n = 3 * pixels;
  const CubicWeights c = FourWideWeights(_mm_set1_ps(t));
  auto at = [&](int32_t v) -> T& { return dst[4 * static_cast<ptrdiff_t>(v / 3) + v % 3]; };
  int32_t v = 0;
  for (; v + 4 <= n; v += 4) {
    T values[8];
    four(ColumnFour(r0, r1, r2, r3, v, c), values);
    for (int32_t i = 0; i < 4; ++i) at(v + i) = values[i];
  }
  const CubicSingleWeights w(t);
  for (; v < n; ++v) at(v) = one(CubicOneColumn(r0[v], r1[v], r2[v], r3[v], w));
}

void LagrangeColumn16uC3in4(uint16_t* dst, int32_t pixels, float t, const float* r0, const float* r1, const float* r2,
                            const float* r3) {
  CubicColumnC3in4(
      dst, pixels, t, r0, r1, r2, r3, [](__m128 r, uint16_t* out) { StoreU(out, FourWords(r)); }, CubicWord);
}
void LagrangeColumn8uC3in4(uint8_t* dst, int32_t pixels, float t, const float* r0, const float* r1, const float* r2,
                           const float* r3) {
  CubicColumnC3in4(
      dst, pixels, t, r0, r1, r2, r3,
      [](__m128 r, uint8_t* out) {
        const int32_t bytes = _mm_cvtsi128_si32(FourBytes(r));
        std::memcpy(out, &bytes, 4);
      },
      CubicOneByte);
}

// Floats 0 to 2 of every 4-float pixel, one pixel at a time; float 3 is not touched.
void LagrangeColumn32fC3in4(float* dst, int32_t pixels, float t, const float* r0, const float* r1, const float* r2,
                            const float* r3) {
  const CubicSingleWeights w(t);
  for (int32_t p = 0; p < pixels; ++p) {
    for (int32_t c = 0; c < 3; ++c) {
      const ptrdiff_t v = 3 * static_cast<ptrdiff_t>(p) + c;
      dst[4 * static_cast<ptrdiff_t>(p) + c] = CubicThreeOfFour(r0[v], r1[v], r2[v], r3[v], w);
    }
  }
}

}  // namespace

void SIMD(LagrangeRow16uC1)(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LagrangeRowC1(s, n, o, f, d);
}
void SIMD(LagrangeRow16uC3)(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  LagrangeRowC3(s, n, u, o, f, d);
}
void SIMD(LagrangeRow16uC4)(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LagrangeRowC4(s, n, o, f, d);
}
void SIMD(LagrangeRow32fC1)(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LagrangeRowC1(s, n, o, f, d);
}
void SIMD(LagrangeRow32fC3)(const float* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  LagrangeRowC3(s, n, u, o, f, d);
}
void SIMD(LagrangeRow32fC4)(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LagrangeRowC4(s, n, o, f, d);
}
void SIMD(LagrangeRow8uC3in4)(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LagrangeRow8uC3in4(s, n, o, f, d);
}
void SIMD(LagrangeColumn16u)(uint16_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3) {
  LagrangeColumn16u(d, n, t, r0, r1, r2, r3);
}
void SIMD(LagrangeColumn32f)(float* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3) {
  LagrangeColumn32f(d, n, t, r0, r1, r2, r3);
}
void SIMD(LagrangeColumn16uC3in4)(uint16_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                  const float* r3) {
  LagrangeColumn16uC3in4(d, n, t, r0, r1, r2, r3);
}
void SIMD(LagrangeColumn32fC3in4)(float* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                  const float* r3) {
  LagrangeColumn32fC3in4(d, n, t, r0, r1, r2, r3);
}
void SIMD(LagrangeColumn8uC3in4)(uint8_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                                 const float* r3) {
  LagrangeColumn8uC3in4(d, n, t, r0, r1, r2, r3);
}
