// Linear row and column kernels of 16-bit and float samples, and of three channels in pixels
// of four samples (simd.h), in the instructions of the build's level.
//
// 16-bit samples: 14-bit weight pairs, each pass rounded back to the sample's scale,
// (w0 a + w1 b + 8192) >> 14 along and ((16384 - w) u + w l + 8192) >> 14 down, unsigned
// or signed. The products are one signed 16-bit multiply-add per pair: unsigned samples are
// moved by -32768 first, which moves a sum by -32768 * 16384 (the weights of a pair add up
// to 16384), and the result moved back.
//
// Float samples: a + (b - a) t along and u (1 - t) + l t down, every operation in single
// precision by itself; each lane is one sample, so the vector steps and the one-at-a-time
// rests give the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"
#include "simd_lanes.h"

namespace {

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void StoreLow64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- 16-bit samples ----

// The sample moves of one sample kind: unsigned samples go to signed 16 bits and back.
template <bool Unsigned>
struct Flip {
  static __m128i In(__m128i v) { return Unsigned ? _mm_xor_si128(v, _mm_set1_epi16(-32768)) : v; }
  static __m128i Out(__m128i v) { return In(v); }
};

// (pairs . weights + 8192) >> 14 per 32-bit lane, in the moved scale.
inline __m128i Blend16(__m128i pairs, __m128i weights) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(8192)), 14);
}

// Scalar forms in the samples' own arithmetic.
template <class T>
inline T Lerp16(int32_t a, int32_t b, int32_t w0, int32_t w1) {
  if constexpr (sizeof(T) == 2 && static_cast<T>(-1) > 0) {
    return static_cast<T>((static_cast<uint32_t>(a) * w0 + static_cast<uint32_t>(b) * w1 + 8192u) >> 14);
  } else {
    return static_cast<T>((a * w0 + b * w1 + 8192) >> 14);
  }
}

template <class T>
void LerpRow16C1(const T* src, int32_t width, const int32_t* offsets, const uint16_t* weights, T* out) {
  using F = Flip<(static_cast<T>(-1) > 0)>;
  int32_t k = 0;
  for (; k + 8 <= width; k += 8) {
    __m128i r[2];
    for (int h = 0; h < 2; ++h) {
      const int32_t* o = offsets + k + 4 * h;
      // The two samples of a column are one 32-bit unit.
      const __m128i pairs = _mm_setr_epi32(static_cast<int>(Load32(src + o[0])), static_cast<int>(Load32(src + o[1])),
                                           static_cast<int>(Load32(src + o[2])), static_cast<int>(Load32(src + o[3])));
      r[h] = Blend16(F::In(pairs), LoadU(weights + 2 * (k + 4 * h)));
    }
    StoreU(out + k, F::Out(_mm_packs_epi32(r[0], r[1])));
  }
  for (; k < width; ++k) {
    const T* p = src + offsets[k];
    out[k] = Lerp16<T>(p[0], p[1], weights[2 * k], weights[2 * k + 1]);
  }
}

template <class T>
void LerpRow16C4(const T* src, int32_t width, const int32_t* offsets, const uint16_t* weights, T* out) {
  using F = Flip<(static_cast<T>(-1) > 0)>;
  auto column = [&](int32_t k) {
    const T* p = src + offsets[k];
    uint32_t wpair;
    std::memcpy(&wpair, weights + 2 * k, 4);
    const __m128i pairs = _mm_unpacklo_epi16(LoadLow64(p), LoadLow64(p + 4));
    return Blend16(F::In(pairs), _mm_set1_epi32(static_cast<int>(wpair)));
  };
  int32_t k = 0;
  for (; k + 2 <= width; k += 2) StoreU(out + 4 * k, F::Out(_mm_packs_epi32(column(k), column(k + 1))));
  for (; k < width; ++k) {
    const __m128i r = column(k);
    StoreLow64(out + 4 * k, F::Out(_mm_packs_epi32(r, r)));
  }
}

// Three samples per column from pixels stride (3 or 4) samples apart; the right pixel is read
// from the sample before it, so nothing past its third sample is touched. Four values are
// stored per column, the fourth on the next column's first (or the buffer's margin).
template <class T>
void LerpRow16C3(const T* src, int32_t width, int32_t stride, const int32_t* offsets, const uint16_t* weights,
                 T* out) {
  using F = Flip<(static_cast<T>(-1) > 0)>;
  for (int32_t k = 0; k < width; ++k) {
    const T* p = src + offsets[k];
    uint32_t wpair;
    std::memcpy(&wpair, weights + 2 * k, 4);
    const __m128i left = LoadLow64(p);
    const __m128i right = _mm_srli_epi64(LoadLow64(p + stride - 1), 16);
    const __m128i r = Blend16(F::In(_mm_unpacklo_epi16(left, right)), _mm_set1_epi32(static_cast<int>(wpair)));
    StoreLow64(out + 3 * static_cast<ptrdiff_t>(k), F::Out(_mm_packs_epi32(r, r)));
  }
}

// Four results of the column blend from values k .. k + 3 of both rows.
template <class T>
inline __m128i ColumnFour16(const T* upper, const T* lower, __m128i w) {
  using F = Flip<(static_cast<T>(-1) > 0)>;
  const __m128i r = Blend16(F::In(_mm_unpacklo_epi16(LoadLow64(upper), LoadLow64(lower))), w);
  return F::Out(_mm_packs_epi32(r, r));
}

template <class T>
void LerpColumn16(T* dst, int32_t n, uint16_t a, const T* upper, const T* lower) {
  using F = Flip<(static_cast<T>(-1) > 0)>;
  const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(a) << 16) | (16384u - a)));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i u = F::In(LoadU(upper + k)), l = F::In(LoadU(lower + k));
    const __m128i lo = Blend16(_mm_unpacklo_epi16(u, l), w), hi = Blend16(_mm_unpackhi_epi16(u, l), w);
    StoreU(dst + k, F::Out(_mm_packs_epi32(lo, hi)));
  }
  for (; k < n; ++k) dst[k] = Lerp16<T>(upper[k], lower[k], 16384 - a, a);
}

// Samples 0 to 2 of every 4-sample destination pixel; sample 3 is not touched.
template <class T>
void LerpColumn16C3in4(T* dst, int32_t pixels, uint16_t a, const T* upper, const T* lower) {
  const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(a) << 16) | (16384u - a)));
  for (int32_t k = 0; k < pixels; ++k) {
    // Values 3k .. 3k + 3: the fourth is the next pixel's or the buffer's margin.
    const __m128i v = ColumnFour16(upper + 3 * static_cast<ptrdiff_t>(k), lower + 3 * static_cast<ptrdiff_t>(k), w);
    T* d = dst + 4 * static_cast<ptrdiff_t>(k);
    const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(d, &first, 4);
    d[2] = static_cast<T>(_mm_extract_epi16(v, 2));
  }
}

// ---- float samples ----

inline float LerpAlong(float a, float b, float t) { return a + (b - a) * t; }
inline __m128 LerpAlong4(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }

void LerpRow32fC1(const float* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  int32_t k = 0;
  for (; k + 4 <= width; k += 4) {
    const float* p0 = src + offsets[k];
    const float* p1 = src + offsets[k + 1];
    const float* p2 = src + offsets[k + 2];
    const float* p3 = src + offsets[k + 3];
    __m128 v01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p0));
    v01 = _mm_loadh_pi(v01, reinterpret_cast<const __m64*>(p1));
    __m128 v23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p2));
    v23 = _mm_loadh_pi(v23, reinterpret_cast<const __m64*>(p3));
    const __m128 a = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + k, LerpAlong4(a, b, _mm_loadu_ps(fractions + k)));
  }
  for (; k < width; ++k) {
    const float* p = src + offsets[k];
    out[k] = LerpAlong(p[0], p[1], fractions[k]);
  }
}

void LerpRow32fC4(const float* src, int32_t width, const int32_t* offsets, const float* fractions, float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const float* p = src + offsets[k];
    _mm_storeu_ps(out + 4 * static_cast<ptrdiff_t>(k),
                  LerpAlong4(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_set1_ps(fractions[k])));
  }
}

// As the 16-bit three-channel row: the right pixel read from the float before it, four floats
// stored per column.
void LerpRow32fC3(const float* src, int32_t width, int32_t stride, const int32_t* offsets, const float* fractions,
                  float* out) {
  for (int32_t k = 0; k < width; ++k) {
    const float* p = src + offsets[k];
    const __m128 left = _mm_loadu_ps(p);
    const __m128 right = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(_mm_loadu_ps(p + stride - 1)), 4));
    _mm_storeu_ps(out + 3 * static_cast<ptrdiff_t>(k), LerpAlong4(left, right, _mm_set1_ps(fractions[k])));
  }
}

inline __m128 LerpDown4(__m128 u, __m128 l, __m128 omt, __m128 t) {
  return _mm_add_ps(_mm_mul_ps(u, omt), _mm_mul_ps(l, t));
}

void LerpColumn32f(float* dst, int32_t n, float t, const float* upper, const float* lower) {
  const float omt = 1.0f - t;
  const __m128 vt = _mm_set1_ps(t), vomt = _mm_set1_ps(omt);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    _mm_storeu_ps(dst + k, LerpDown4(_mm_loadu_ps(upper + k), _mm_loadu_ps(lower + k), vomt, vt));
  }
  for (; k < n; ++k) dst[k] = upper[k] * omt + lower[k] * t;
}

void LerpColumn32fC3in4(float* dst, int32_t pixels, float t, const float* upper, const float* lower) {
  const __m128 vt = _mm_set1_ps(t), vomt = _mm_set1_ps(1.0f - t);
  for (int32_t k = 0; k < pixels; ++k) {
    const ptrdiff_t i = 3 * static_cast<ptrdiff_t>(k);
    const __m128 r = LerpDown4(_mm_loadu_ps(upper + i), _mm_loadu_ps(lower + i), vomt, vt);
    float* d = dst + 4 * static_cast<ptrdiff_t>(k);
    _mm_storel_pi(reinterpret_cast<__m64*>(d), r);
    _mm_store_ss(d + 2, _mm_movehl_ps(r, r));
  }
}

// ---- 8-bit samples, three channels in pixels of four ----

// Both 4-byte pixels with one 8-byte load; three values (the sample times 64) per column,
// four stored.
void LerpRow8uC3in4(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                    int16_t* out) {
  const __m128i round = _mm_set1_epi32(128);
  for (int32_t k = 0; k < width; ++k) {
    uint32_t wpair;
    std::memcpy(&wpair, weights + 2 * k, 4);
    const __m128i m = _mm_madd_epi16(PairPixels4(LoadLow64(src + offsets[k])), _mm_set1_epi32(static_cast<int>(wpair)));
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(m, round), 8);
    StoreLow64(out + 3 * static_cast<ptrdiff_t>(k), _mm_packs_epi32(r, r));
  }
}

// Bytes 0 to 2 of every 4-byte destination pixel; byte 3 is not touched.
void LerpColumn8uC3in4(uint8_t* dst, int32_t pixels, uint16_t a, const int16_t* upper, const int16_t* lower) {
  const __m128i w = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(a) << 16) | (16384u - a)));
  const __m128i round = _mm_set1_epi32(524288);
  for (int32_t k = 0; k < pixels; ++k) {
    const ptrdiff_t i = 3 * static_cast<ptrdiff_t>(k);
    const __m128i m = _mm_madd_epi16(_mm_unpacklo_epi16(LoadLow64(upper + i), LoadLow64(lower + i)), w);
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(m, round), 20), _mm_setzero_si128());
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
    uint8_t* d = dst + 4 * static_cast<ptrdiff_t>(k);
    d[0] = static_cast<uint8_t>(bytes);
    d[1] = static_cast<uint8_t>(bytes >> 8);
    d[2] = static_cast<uint8_t>(bytes >> 16);
  }
}

}  // namespace

void SIMD(LerpRow16uC1)(const uint16_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LerpRow16C1(s, n, o, w, d);
}
void SIMD(LerpRow16sC1)(const int16_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d) {
  LerpRow16C1(s, n, o, w, d);
}
void SIMD(LerpRow16uC3)(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LerpRow16C3(s, n, u, o, w, d);
}
void SIMD(LerpRow16sC3)(const int16_t* s, int32_t n, int32_t u, const int32_t* o, const uint16_t* w, int16_t* d) {
  LerpRow16C3(s, n, u, o, w, d);
}
void SIMD(LerpRow16uC4)(const uint16_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d) {
  LerpRow16C4(s, n, o, w, d);
}
void SIMD(LerpRow16sC4)(const int16_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d) {
  LerpRow16C4(s, n, o, w, d);
}
void SIMD(LerpColumn16u)(uint16_t* d, int32_t n, uint16_t a, const uint16_t* u, const uint16_t* l) {
  LerpColumn16(d, n, a, u, l);
}
void SIMD(LerpColumn16s)(int16_t* d, int32_t n, uint16_t a, const int16_t* u, const int16_t* l) {
  LerpColumn16(d, n, a, u, l);
}
void SIMD(LerpColumn16uC3in4)(uint16_t* d, int32_t n, uint16_t a, const uint16_t* u, const uint16_t* l) {
  LerpColumn16C3in4(d, n, a, u, l);
}
void SIMD(LerpColumn16sC3in4)(int16_t* d, int32_t n, uint16_t a, const int16_t* u, const int16_t* l) {
  LerpColumn16C3in4(d, n, a, u, l);
}
void SIMD(LerpRow32fC1)(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LerpRow32fC1(s, n, o, f, d);
}
void SIMD(LerpRow32fC3)(const float* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d) {
  LerpRow32fC3(s, n, u, o, f, d);
}
void SIMD(LerpRow32fC4)(const float* s, int32_t n, const int32_t* o, const float* f, float* d) {
  LerpRow32fC4(s, n, o, f, d);
}
void SIMD(LerpColumn32f)(float* d, int32_t n, float t, const float* u, const float* l) { LerpColumn32f(d, n, t, u, l); }
void SIMD(LerpColumn32fC3in4)(float* d, int32_t n, float t, const float* u, const float* l) {
  LerpColumn32fC3in4(d, n, t, u, l);
}
void SIMD(LerpRow8uC3in4)(const uint8_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d) {
  LerpRow8uC3in4(s, n, o, w, d);
}
void SIMD(LerpColumn8uC3in4)(uint8_t* d, int32_t n, uint16_t a, const int16_t* u, const int16_t* l) {
  LerpColumn8uC3in4(d, n, a, u, l);
}
