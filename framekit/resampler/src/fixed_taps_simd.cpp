// Four-weight row and column kernels of the vector code (simd.h): four taps j - 1 .. j + 2 times
// the caller's four weights, in single precision in fixed orders, for 8-bit, unsigned and
// signed 16-bit and float samples.
//
// Rows: three and four channels (w0 p0 + w3 p3) + (w1 p1 + w2 p2) per channel; one channel,
// in groups of four columns from the first, (w0 p0 + w1 p1) + (w2 p2 + w3 p3), and the 0 to 3
// columns after the last group (w0 p0 + w2 p2) + (w1 p1 + w3 p3).
// Columns: v = (c0 r0 + c1 r1) + (c2 r2 + c3 r3); unsigned samples take v + (0.5 + 2^-23)
// truncated toward zero and limited to the sample's range, signed ones v + (0.5 + 2^-23) when
// positive and v - (0.5 + 2^-23) otherwise (-1.7 gives -2, -2.5 gives -3), floats v itself. Sums beyond the 32-bit range are limited first, so they saturate like the
// others instead of wrapping in the conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"
#include "simd_lanes.h"
#include "simd_taps.h"

namespace {

template <int K>
inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K));
}

// ---- Rows ----

// One pixel of three or four channels from the taps at p - u, p, p + u, p + 2u (the last one
// exactly three samples when pixels are three samples wide).
template <class T, int Channels>
inline __m128 PixelSum(const T* p, int32_t u, const float* w) {
  const __m128 wv = _mm_loadu_ps(w);
  const __m128 p0 = Tap4(p - u), p1 = Tap4(p), p2 = Tap4(p + u);
  const __m128 p3 = Channels == 3 && u == 3 ? Tap3(p + 2 * u) : Tap4(p + 2 * static_cast<ptrdiff_t>(u));
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, Lane<0>(wv)), _mm_mul_ps(p3, Lane<3>(wv))),
                    _mm_add_ps(_mm_mul_ps(p1, Lane<1>(wv)), _mm_mul_ps(p2, Lane<2>(wv))));
}

template <class T, int Channels>
void RowWide(const T* src, int32_t n, int32_t u, const int32_t* offsets, const float* weights, float* out) {
  // Three channels store a fourth value, which the next pixel or the buffer's spare room takes.
  for (int32_t j = 0; j < n; ++j) {
    _mm_storeu_ps(out + Channels * static_cast<ptrdiff_t>(j),
                  PixelSum<T, Channels>(src + offsets[j], u, weights + 4 * static_cast<ptrdiff_t>(j)));
  }
}

template <class T>
void RowC1(const T* src, int32_t n, const int32_t* offsets, const float* weights, float* out) {
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const float* w = weights + 4 * static_cast<ptrdiff_t>(j);
    __m128 m0 = _mm_mul_ps(Tap4(src + offsets[j] - 1), _mm_loadu_ps(w));
    __m128 m1 = _mm_mul_ps(Tap4(src + offsets[j + 1] - 1), _mm_loadu_ps(w + 4));
    __m128 m2 = _mm_mul_ps(Tap4(src + offsets[j + 2] - 1), _mm_loadu_ps(w + 8));
    __m128 m3 = _mm_mul_ps(Tap4(src + offsets[j + 3] - 1), _mm_loadu_ps(w + 12));
    _MM_TRANSPOSE4_PS(m0, m1, m2, m3);  // m_k: the products of tap k of the four columns
    _mm_storeu_ps(out + j, _mm_add_ps(_mm_add_ps(m0, m1), _mm_add_ps(m2, m3)));
  }
  for (; j < n; ++j) {
    const T* p = src + offsets[j] - 1;
    const float* w = weights + 4 * static_cast<ptrdiff_t>(j);
    const float t0 = static_cast<float>(p[0]) * w[0], t1 = static_cast<float>(p[1]) * w[1];
    const float t2 = static_cast<float>(p[2]) * w[2], t3 = static_cast<float>(p[3]) * w[3];
    out[j] = (t0 + t2) + (t1 + t3);
  }
}

// ---- Columns ----

inline __m128 ColumnSum(const float* c, const float* r0, const float* r1, const float* r2, const float* r3) {
  const __m128 cv = _mm_loadu_ps(c);
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0), Lane<0>(cv)), _mm_mul_ps(_mm_loadu_ps(r1), Lane<1>(cv))),
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r2), Lane<2>(cv)), _mm_mul_ps(_mm_loadu_ps(r3), Lane<3>(cv))));
}

// x truncated, limited to +-65536 first (no sample range reaches it).
inline __m128i Truncated(__m128 x) {
  return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(x, _mm_set1_ps(65536.0f)), _mm_set1_ps(-65536.0f)));
}
inline __m128 Half() { return _mm_castsi128_ps(_mm_set1_epi32(0x3F000002)); }  // 0.5 + 2^-23
// v + (0.5 + 2^-23) truncated.
inline __m128i Rounded(__m128 v) { return Truncated(_mm_add_ps(v, Half())); }
// Half-way values away from zero: v + (0.5 + 2^-23) when positive, else v - (0.5 + 2^-23).
inline __m128i RoundedAway(__m128 v) {
  const __m128 positive = _mm_cmpgt_ps(v, _mm_setzero_ps());
  const __m128 away = _mm_or_ps(_mm_and_ps(positive, Half()), _mm_andnot_ps(positive, _mm_sub_ps(_mm_setzero_ps(), Half())));
  return Truncated(_mm_add_ps(v, away));
}

// Four results into four samples at d.
inline void Store4(uint8_t* d, __m128 v) {
  const __m128i w = _mm_packs_epi32(Rounded(v), _mm_setzero_si128());
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
  std::memcpy(d, &bytes, 4);
}
inline void Store4(uint16_t* d, __m128 v) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i moved = _mm_sub_epi32(Rounded(v), bias);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_add_epi16(_mm_packs_epi32(moved, moved), _mm_set1_epi16(-32768)));
}
inline void Store4(int16_t* d, __m128 v) {
  const __m128i r = RoundedAway(v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(r, r));
}
inline void Store4(float* d, __m128 v) { _mm_storeu_ps(d, v); }

// The four results of values k .. k + 3 of the rows, or of the count (< 4) left from k, in
// zero-padded lanes: the same lanes as the four-wide step.
inline __m128 ColumnValues(const float* c, const float* const* rows, ptrdiff_t k, int32_t count) {
  if (count == 4) return ColumnSum(c, rows[0] + k, rows[1] + k, rows[2] + k, rows[3] + k);
  float lanes[4][4] = {};
  for (int t = 0; t < 4; ++t) std::memcpy(lanes[t], rows[t] + k, sizeof(float) * static_cast<size_t>(count));
  return ColumnSum(c, lanes[0], lanes[1], lanes[2], lanes[3]);
}

template <class T>
void Column(T* dst, int32_t n, const float* c, const float* const* rows) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) Store4(dst + k, ColumnValues(c, rows, k, 4));
  if (k < n) {
    T tail[4];
    Store4(tail, ColumnValues(c, rows, k, n - k));
    std::memcpy(dst + k, tail, sizeof(T) * static_cast<size_t>(n - k));
  }
}

// Three values per pixel in the rows; value v goes to sample 4 (v / 3) + v % 3, sample 3 of
// every pixel is left.
template <class T>
void ColumnC3in4(T* dst, int32_t pixels, const float* c, const float* const* rows) {
  const int32_t n = 3 * pixels;
  for (int32_t k = 0; k < n; k += 4) {
    const int32_t count = n - k < 4 ? n - k : 4;
    T values[4];
    Store4(values, ColumnValues(c, rows, k, count));
    for (int32_t q = 0; q < count; ++q) dst[4 * ((k + q) / 3) + (k + q) % 3] = values[q];
  }
}

}  // namespace

#define RESAMPLER_FOUR_WEIGHT_KERNELS(T)                                                                         \
  void SIMD(CubicRowC1)(const T* s, int32_t n, const int32_t* o, const float* w, float* d) { RowC1(s, n, o, w, d); } \
  void SIMD(CubicRowC3)(const T* s, int32_t n, int32_t u, const int32_t* o, const float* w, float* d) {          \
    RowWide<T, 3>(s, n, u, o, w, d);                                                                             \
  }                                                                                                              \
  void SIMD(CubicRowC4)(const T* s, int32_t n, const int32_t* o, const float* w, float* d) {                     \
    RowWide<T, 4>(s, n, 4, o, w, d);                                                                             \
  }                                                                                                              \
  void SIMD(CubicColumn)(T * d, int32_t n, const float* c, const float* const* rows) { Column(d, n, c, rows); }   \
  void SIMD(CubicColumnC3in4)(T * d, int32_t pixels, const float* c, const float* const* rows) {                 \
    ColumnC3in4(d, pixels, c, rows);                                                                             \
  }
RESAMPLER_FOUR_WEIGHT_KERNELS(uint8_t)
RESAMPLER_FOUR_WEIGHT_KERNELS(uint16_t)
RESAMPLER_FOUR_WEIGHT_KERNELS(int16_t)
RESAMPLER_FOUR_WEIGHT_KERNELS(float)
#undef RESAMPLER_FOUR_WEIGHT_KERNELS
