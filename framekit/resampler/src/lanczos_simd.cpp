// Lanczos kernels of the vector code (simd.h): weights, the inner runs of the horizontal pass
// and the vertical pass, all in single precision in a fixed order of operations (no fused
// multiply-add, no horizontal add). Built once per instruction level; nothing here is shared
// inline with other translation units.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanczos.h"
#include "simd.h"
#include "simd_lanes.h"
#include "simd_taps.h"

namespace {


// ---- Weights. ----

// For each fraction f the taps at distances |(-f - 2) + k|, limited to 3, looked up in the
// window table with linear interpolation, and normalised by their sum taken in the order
// w0, w1, w3, w2, w4, w5.
void Weights(const float* fractions, int32_t n, float* weights) {
  const float* table = LanczosWindowTable;
  for (int32_t p = 0; p < n; ++p) {
    const float start = -fractions[p] - 2.0f;
    float w[6];
    for (int k = 0; k < 6; ++k) {
      float d = __builtin_fabsf(start + static_cast<float>(k));
      if (!(d < 3.0f)) d = 3.0f;
      const float u = d * 100.0f;
      const int32_t i = static_cast<int32_t>(u);
      w[k] = table[i] + (u - static_cast<float>(i)) * (table[i + 1] - table[i]);
    }
    float s = 0.0f + w[0];
    s = s + w[1];
    s = s + w[3];
    s = s + w[2];
    s = s + w[4];
    s = s + w[5];
    float* out = weights + 6 * static_cast<ptrdiff_t>(p);
    for (int k = 0; k < 6; ++k) out[k] = w[k] / s;
  }
}

// ---- Horizontal passes. ----



// ((t0 + t1) + (t2 + t3)) + (t4 + t5), tk = wk P[x - 2 + k].
inline __m128 InnerSum(const __m128* taps, const float* w) {
  __m128 t[6];
  for (int k = 0; k < 6; ++k) t[k] = _mm_mul_ps(taps[k], _mm_set1_ps(w[k]));
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(t[0], t[1]), _mm_add_ps(t[2], t[3])), _mm_add_ps(t[4], t[5]));
}

// Three floats of a pixel at d: four at once, the fourth landing on the next pixel's first,
// but for the row's last pixel, whose three floats end the row.
inline void StorePixel3(float* d, __m128 v, bool last) {
  if (!last) return _mm_storeu_ps(d, v);
  _mm_storel_pi(reinterpret_cast<__m64*>(d), v);
  _mm_store_ss(d + 2, _mm_movehl_ps(v, v));
}

void InnerC4(const uint8_t* src, const int32_t* offsets, const float* weights, float* out, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t* p = src + offsets[j] - 8;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // taps -2 .. +1
    const __m128i b = LoadLow64(p + 16);                                      // taps +2, +3
    const __m128 taps[6] = {BytesToFloats(a), BytesToFloats(_mm_srli_si128(a, 4)),
                            BytesToFloats(_mm_srli_si128(a, 8)), BytesToFloats(_mm_srli_si128(a, 12)),
                            BytesToFloats(b), BytesToFloats(_mm_srli_si128(b, 4))};
    _mm_storeu_ps(out + 4 * static_cast<ptrdiff_t>(j), InnerSum(taps, weights + 6 * static_cast<ptrdiff_t>(j)));
  }
}

void InnerC3(const uint8_t* src, const int32_t* offsets, const float* weights, float* out, int32_t n) {
  // Taps -2 .. +2 from the 16 bytes at tap -2 (the fourth byte of each dropped), tap +3 as
  // exactly its three bytes.
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t* p = src + offsets[j] - 6;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // bytes 0 .. 15
    const __m128i b = LoadLow64(p + 10);                                      // bytes 10 .. 17
    __m128 taps[6];
    taps[0] = _mm_cvtepi32_ps(PixelBytes3<0>(a));
    taps[1] = _mm_cvtepi32_ps(PixelBytes3<3>(a));
    taps[2] = _mm_cvtepi32_ps(PixelBytes3<6>(a));
    taps[3] = _mm_cvtepi32_ps(PixelBytes3<9>(a));
    taps[4] = _mm_cvtepi32_ps(PixelBytes3<12>(a));
    taps[5] = _mm_cvtepi32_ps(PixelBytes3<5>(b));
    StorePixel3(out + 3 * static_cast<ptrdiff_t>(j), InnerSum(taps, weights + 6 * static_cast<ptrdiff_t>(j)),
                j + 1 == n);
  }
}

// One channel: form A = ((t0 + t4) + t2) + ((t1 + t5) + t3) for even destination columns,
// form B = ((t0 + t2) + t4) + ((t1 + t3) + t5) for odd ones, pixels in pairs; the pixel
// left over at the end of a run of odd length takes form A.
inline float InnerC1Pixel(const uint8_t* src, int32_t offset, const float* w, bool formA) {
  const uint8_t* p = src + offset - 2;
  const uint32_t lo = Load32(p);
  const float t0 = w[0] * static_cast<float>(lo & 0xFF);
  const float t1 = w[1] * static_cast<float>((lo >> 8) & 0xFF);
  const float t2 = w[2] * static_cast<float>((lo >> 16) & 0xFF);
  const float t3 = w[3] * static_cast<float>(lo >> 24);
  const float t4 = w[4] * static_cast<float>(p[4]);
  const float t5 = w[5] * static_cast<float>(p[5]);
  return formA ? ((t0 + t4) + t2) + ((t1 + t5) + t3) : ((t0 + t2) + t4) + ((t1 + t3) + t5);
}

void InnerC1(const uint8_t* src, const int32_t* offsets, const float* weights, float* out, int32_t n,
             int32_t firstColumn) {
  int32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    for (int32_t q = j; q < j + 2; ++q) {
      out[q] = InnerC1Pixel(src, offsets[q], weights + 6 * static_cast<ptrdiff_t>(q), ((firstColumn + q) & 1) == 0);
    }
  }
  if (j < n) out[j] = InnerC1Pixel(src, offsets[j], weights + 6 * static_cast<ptrdiff_t>(j), true);
}


// ---- Vertical pass. ----

inline __m128 ColumnSum(const float* w, const float* const* rows, int32_t k) {
  __m128 s = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(rows[0] + k), _mm_set1_ps(w[0])),
                        _mm_mul_ps(_mm_loadu_ps(rows[1] + k), _mm_set1_ps(w[1])));
  for (int t = 2; t < 6; ++t) s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(rows[t] + k), _mm_set1_ps(w[t])));
  return s;
}

void Column(uint8_t* dst, int32_t n, const float* w, const float* const* rows) {
  const __m128 half = _mm_castsi128_ps(_mm_set1_epi32(0x3F000002));  // 0.5 + 2^-23
  auto four = [&](int32_t k) { return _mm_cvttps_epi32(_mm_add_ps(ColumnSum(w, rows, k), half)); };
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i lo = _mm_packs_epi32(four(k), four(k + 4));
    const __m128i hi = _mm_packs_epi32(four(k + 8), four(k + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(lo, hi));
  }
  for (; k + 4 <= n; k += 4) {
    const __m128i v = _mm_packs_epi32(four(k), four(k));
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(dst + k, &bytes, 4);
  }
}


// ---- 16-bit and float samples: the 8-bit kernels' taps, products and orders. ----

// Pixels of u samples (4, or 3 channels of pixels 3 or 4 samples apart), taps at -2u .. 3u
// from each offset; Channels floats per output pixel, the row ending with its last pixel's.
// With u == 3 the last tap reads exactly its three samples.
template <class T, int Channels>
void InnerWide(const T* src, int32_t u, const int32_t* offsets, const float* weights, float* out, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    const T* p = src + offsets[j] - 2 * static_cast<ptrdiff_t>(u);
    __m128 taps[6];
    for (int k = 0; k < 5; ++k) taps[k] = Tap4(p + k * static_cast<ptrdiff_t>(u));
    taps[5] = Channels == 3 && u == 3 ? Tap3(p + 5 * 3) : Tap4(p + 5 * static_cast<ptrdiff_t>(u));
    const __m128 sum = InnerSum(taps, weights + 6 * static_cast<ptrdiff_t>(j));
    if constexpr (Channels == 3) StorePixel3(out + 3 * static_cast<ptrdiff_t>(j), sum, j + 1 == n);
    else _mm_storeu_ps(out + 4 * static_cast<ptrdiff_t>(j), sum);
  }
}

// One channel: the two forms of the 8-bit kernel.
template <class T>
inline float InnerWideC1Pixel(const T* src, int32_t offset, const float* w, bool formA) {
  const T* p = src + offset - 2;
  float t[6];
  for (int k = 0; k < 6; ++k) t[k] = w[k] * static_cast<float>(p[k]);
  return formA ? ((t[0] + t[4]) + t[2]) + ((t[1] + t[5]) + t[3]) : ((t[0] + t[2]) + t[4]) + ((t[1] + t[3]) + t[5]);
}
template <class T>
void InnerWideC1(const T* src, const int32_t* offsets, const float* weights, float* out, int32_t n,
                 int32_t firstColumn) {
  int32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    for (int32_t q = j; q < j + 2; ++q) {
      out[q] = InnerWideC1Pixel(src, offsets[q], weights + 6 * static_cast<ptrdiff_t>(q),
                                ((firstColumn + q) & 1) == 0);
    }
  }
  if (j < n) out[j] = InnerWideC1Pixel(src, offsets[j], weights + 6 * static_cast<ptrdiff_t>(j), true);
}

// The vertical sum from +0: r0 w0, then r1 w1 .. r5 w5 added in order.
inline __m128 ColumnSumFromZero(const float* w, const float* const* rows, ptrdiff_t k) {
  __m128 s = _mm_setzero_ps();
  for (int t = 0; t < 6; ++t) s = _mm_add_ps(s, _mm_mul_ps(_mm_loadu_ps(rows[t] + k), _mm_set1_ps(w[t])));
  return s;
}
inline float ColumnSumFromZero1(const float* w, const float* const* rows, ptrdiff_t k) {
  float s = 0.0f;
  for (int t = 0; t < 6; ++t) s = s + rows[t][k] * w[t];
  return s;
}

// Unsigned 16-bit: sum + (0.5 + 2^-23), truncated, limited to 0 .. 65535.
inline __m128i Column16uLanes(__m128 sum) {
  const __m128 half = _mm_castsi128_ps(_mm_set1_epi32(0x3F000002));
  const __m128i v = _mm_cvttps_epi32(_mm_add_ps(sum, half));
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
  return _mm_add_epi16(packed, _mm_set1_epi16(-32768));  // the low four 16-bit lanes
}
// One sum + (0.5 + 2^-23), truncated and limited to 0 .. top, as the lanes give it.
inline int32_t ColumnIntegerOne(float sum, float top) {
  const float v = sum + _mm_cvtss_f32(_mm_castsi128_ps(_mm_set1_epi32(0x3F000002)));
  if (!(v > 0.0f)) return 0;
  if (v >= top) return static_cast<int32_t>(top);
  return static_cast<int32_t>(v);
}

// Stores of the vertical sums: four, three (samples 0 to 2 of a 4-sample pixel) or one.
inline void StoreFour(uint16_t* d, __m128 sum) { _mm_storel_epi64(reinterpret_cast<__m128i*>(d), Column16uLanes(sum)); }
inline void StoreFour(float* d, __m128 sum) { _mm_storeu_ps(d, sum); }
inline void StoreThree(uint16_t* d, __m128 sum) {
  const __m128i v = Column16uLanes(sum);
  const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(d, &low, 4);
  d[2] = static_cast<uint16_t>(_mm_extract_epi16(v, 2));
}
inline void StoreThree(float* d, __m128 sum) {
  _mm_storel_pi(reinterpret_cast<__m64*>(d), sum);
  _mm_store_ss(d + 2, _mm_movehl_ps(sum, sum));
}
inline void StoreThree(uint8_t* d, __m128 sum) {  // 8-bit: as the 8-bit vertical pass rounds
  const __m128 half = _mm_castsi128_ps(_mm_set1_epi32(0x3F000002));
  const __m128i v = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(sum, half)), _mm_setzero_si128());
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  d[0] = static_cast<uint8_t>(bytes);
  d[1] = static_cast<uint8_t>(bytes >> 8);
  d[2] = static_cast<uint8_t>(bytes >> 16);
}
// Signed 16-bit sums, limited to +-65536 before the conversion so that sums beyond the 32-bit
// range saturate instead of wrapping (a NaN gives -32768, in the lanes and one at a time).
inline __m128i Truncated16s(__m128 v) {
  const __m128i t = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-65536.0f)), _mm_set1_ps(65536.0f)));
  return _mm_packs_epi32(t, t);
}
inline int16_t Truncated16sOne(float v) {
  if (v >= 32767.0f) return 32767;
  if (!(v > -32768.0f)) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}
// Half-way sums go away from zero: sum +- (0.5 + 2^-23), truncated and limited to
// -32768 .. 32767.
inline __m128i Column16sLanes(__m128 sum) {
  const __m128 half = _mm_castsi128_ps(_mm_set1_epi32(0x3F000002));
  const __m128 positive = _mm_cmpgt_ps(sum, _mm_setzero_ps());
  const __m128 away = _mm_or_ps(_mm_and_ps(positive, half), _mm_andnot_ps(positive, _mm_sub_ps(_mm_setzero_ps(), half)));
  return Truncated16s(_mm_add_ps(sum, away));
}
inline int16_t Column16sOne(float sum) {
  const float half = _mm_cvtss_f32(_mm_castsi128_ps(_mm_set1_epi32(0x3F000002)));
  return Truncated16sOne(sum > 0.0f ? sum + half : sum - half);
}
inline void StoreFour(int16_t* d, __m128 sum) { _mm_storel_epi64(reinterpret_cast<__m128i*>(d), Column16sLanes(sum)); }
inline void StoreThree(int16_t* d, __m128 sum) {
  const __m128i v = Column16sLanes(sum);
  const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(d, &low, 4);
  d[2] = static_cast<int16_t>(_mm_extract_epi16(v, 2));
}
inline void StoreOne(int16_t* d, float sum) { *d = Column16sOne(sum); }
inline void StoreOne(uint8_t* d, float sum) { *d = static_cast<uint8_t>(ColumnIntegerOne(sum, 255.0f)); }
inline void StoreOne(uint16_t* d, float sum) { *d = static_cast<uint16_t>(ColumnIntegerOne(sum, 65535.0f)); }
inline void StoreOne(float* d, float sum) { *d = sum; }

template <class T>
void ColumnWide(T* dst, int32_t n, const float* w, const float* const* rows) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) StoreFour(dst + k, ColumnSumFromZero(w, rows, k));
  for (; k < n; ++k) StoreOne(dst + k, ColumnSumFromZero1(w, rows, k));
}
// Three packed values per pixel in the rows, samples 0 to 2 of each 4-sample pixel written.
template <class T>
void ColumnWideC3in4(T* dst, int32_t pixels, const float* w, const float* const* rows) {
  for (int32_t p = 0; p < pixels; ++p) {
    const ptrdiff_t k = 3 * static_cast<ptrdiff_t>(p);
    T* d = dst + 4 * static_cast<ptrdiff_t>(p);
    if (p + 1 < pixels) {  // the fourth lane reads the next pixel's first value
      StoreThree(d, ColumnSumFromZero(w, rows, k));
    } else {
      for (int c = 0; c < 3; ++c) StoreOne(d + c, ColumnSumFromZero1(w, rows, k + c));
    }
  }
}
}  // namespace

void SIMD(LanczosWeights)(const float* fractions, int32_t n, float* weights) { Weights(fractions, n, weights); }

void SIMD(LanczosColumn8u)(uint8_t* dst, int32_t n, const float* w, const float* const* rows) {
  Column(dst, n, w, rows);
}

void SIMD(LanczosRowInner8uC4)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n) {
  InnerC4(src, offsets, weights, out, n);
}
void SIMD(LanczosRowInner8uC3)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n) {
  InnerC3(src, offsets, weights, out, n);
}
void SIMD(LanczosRowInner8uC1)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n, int32_t firstColumn) {
  InnerC1(src, offsets, weights, out, n, firstColumn);
}

void SIMD(LanczosRowInner16uC4)(const uint16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n) {
  InnerWide<uint16_t, 4>(src, 4, offsets, weights, out, n);
}
void SIMD(LanczosRowInner16uC3)(const uint16_t* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n) {
  InnerWide<uint16_t, 3>(src, u, offsets, weights, out, n);
}
void SIMD(LanczosRowInner16uC1)(const uint16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn) {
  InnerWideC1(src, offsets, weights, out, n, firstColumn);
}
void SIMD(LanczosRowInner32fC4)(const float* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n) {
  InnerWide<float, 4>(src, 4, offsets, weights, out, n);
}
void SIMD(LanczosRowInner32fC3)(const float* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n) {
  InnerWide<float, 3>(src, u, offsets, weights, out, n);
}
void SIMD(LanczosRowInner32fC1)(const float* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn) {
  InnerWideC1(src, offsets, weights, out, n, firstColumn);
}
void SIMD(LanczosColumn16u)(uint16_t* dst, int32_t n, const float* w, const float* const* rows) {
  ColumnWide(dst, n, w, rows);
}
void SIMD(LanczosColumn32f)(float* dst, int32_t n, const float* w, const float* const* rows) {
  ColumnWide(dst, n, w, rows);
}
void SIMD(LanczosColumn16uC3in4)(uint16_t* dst, int32_t pixels, const float* w, const float* const* rows) {
  ColumnWideC3in4(dst, pixels, w, rows);
}
void SIMD(LanczosColumn32fC3in4)(float* dst, int32_t pixels, const float* w, const float* const* rows) {
  ColumnWideC3in4(dst, pixels, w, rows);
}
void SIMD(LanczosRowInner8uC3in4)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                                  int32_t n) {
  InnerWide<uint8_t, 3>(src, 4, offsets, weights, out, n);
}
void SIMD(LanczosColumn8uC3in4)(uint8_t* dst, int32_t pixels, const float* w, const float* const* rows) {
  ColumnWideC3in4(dst, pixels, w, rows);
}

void SIMD(LanczosRowInner16sC4)(const int16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n) {
  InnerWide<int16_t, 4>(src, 4, offsets, weights, out, n);
}
void SIMD(LanczosRowInner16sC3)(const int16_t* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n) {
  InnerWide<int16_t, 3>(src, u, offsets, weights, out, n);
}
void SIMD(LanczosRowInner16sC1)(const int16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn) {
  InnerWideC1(src, offsets, weights, out, n, firstColumn);
}
void SIMD(LanczosColumn16s)(int16_t* dst, int32_t n, const float* w, const float* const* rows) {
  ColumnWide(dst, n, w, rows);
}
void SIMD(LanczosColumn16sC3in4)(int16_t* dst, int32_t pixels, const float* w, const float* const* rows) {
  ColumnWideC3in4(dst, pixels, w, rows);
}
