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

namespace {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline __m128i LoadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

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



inline __m128 BytesToFloats(__m128i v) { return _mm_cvtepi32_ps(WidenBytes(v)); }

// ((t0 + t1) + (t2 + t3)) + (t4 + t5), tk = wk P[x - 2 + k].
inline __m128 InnerSum(const __m128* taps, const float* w) {
  __m128 t[6];
  for (int k = 0; k < 6; ++k) t[k] = _mm_mul_ps(taps[k], _mm_set1_ps(w[k]));
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(t[0], t[1]), _mm_add_ps(t[2], t[3])), _mm_add_ps(t[4], t[5]));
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
    // Four floats; the fourth lands on the next pixel's first (or the buffer's margin).
    _mm_storeu_ps(out + 3 * static_cast<ptrdiff_t>(j), InnerSum(taps, weights + 6 * static_cast<ptrdiff_t>(j)));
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
