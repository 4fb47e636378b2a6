#pragma once
// Lane moves of the vector kernels in the instructions of the level a kernel unit is built for
// (__SSE4_1__, __SSSE3__, __SSE3__ or plain SSE2). Each helper gives the same lanes on every
// level, so the kernels above it give the same results in every build.
//
// Include it only from the vector kernel units (*_simd.cpp): everything here has internal
// linkage, so each unit keeps its own copy, built with its own options.
#include <cstdint>

#include <emmintrin.h>
#if defined(__SSE3__)
#include <pmmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

namespace {

// The low four bytes of v widened with zeros to four 32-bit lanes.
inline __m128i WidenBytes(__m128i v) {
#if defined(__SSE4_1__)
  return _mm_cvtepu8_epi32(v);
#elif defined(__SSSE3__)
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1));
#else
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
#endif
}

// The low four 16-bit values of v widened with zeros to four 32-bit lanes.
inline __m128i WidenWords(__m128i v) {
#if defined(__SSE4_1__)
  return _mm_cvtepu16_epi32(v);
#else
  return _mm_unpacklo_epi16(v, _mm_setzero_si128());
#endif
}

// Bytes B, B + 1, B + 2 of v in 32-bit lanes 0 to 2, lane 3 zero (one three-byte pixel).
template <int B>
inline __m128i PixelBytes3(__m128i v) {
#if defined(__SSSE3__)
  return _mm_shuffle_epi8(v, _mm_setr_epi8(B, -1, -1, -1, B + 1, -1, -1, -1, B + 2, -1, -1, -1, -1, -1, -1, -1));
#else
  return _mm_and_si128(WidenBytes(_mm_srli_si128(v, B)), _mm_setr_epi32(-1, -1, -1, 0));
#endif
}

// Bytes a0 a1 a2 b0 b1 b2 (bytes 0 to 5 of v, the rest zero) as the 16-bit pairs (a0, b0),
// (a1, b1), (a2, b2), (0, 0): two three-byte pixels for a pairwise multiply-add.
inline __m128i PairPixels3(__m128i v) {
#if defined(__SSSE3__)
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1));
#else
  const __m128i words = _mm_unpacklo_epi8(v, _mm_setzero_si128());
  return _mm_and_si128(_mm_unpacklo_epi16(words, _mm_srli_si128(words, 6)), _mm_setr_epi32(-1, -1, -1, 0));
#endif
}

// Bytes a0..a3 b0..b3 (bytes 0 to 7 of v) as the 16-bit pairs (a0, b0) .. (a3, b3).
inline __m128i PairPixels4(__m128i v) {
#if defined(__SSSE3__)
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1));
#else
  const __m128i words = _mm_unpacklo_epi8(v, _mm_setzero_si128());
  return _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
#endif
}

// PairPixels4 of four 64-bit loads at once into p[0] .. p[3] (without a byte shuffle, the
// pixels are interleaved together, which takes fewer moves than one at a time).
inline void PairPixels4x4(__m128i v0, __m128i v1, __m128i v2, __m128i v3, __m128i* p) {
#if defined(__SSSE3__)
  p[0] = PairPixels4(v0);
  p[1] = PairPixels4(v1);
  p[2] = PairPixels4(v2);
  p[3] = PairPixels4(v3);
#else
  const __m128i u01 = _mm_unpacklo_epi32(v0, v1);  // a0 a1 b0 b1 (4 bytes each)
  const __m128i u23 = _mm_unpacklo_epi32(v2, v3);
  const __m128i a = _mm_unpacklo_epi64(u01, u23);  // the left pixels
  const __m128i b = _mm_unpackhi_epi64(u01, u23);  // the right pixels
  const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
  const __m128i zero = _mm_setzero_si128();
  p[0] = _mm_unpacklo_epi8(lo, zero);
  p[1] = _mm_unpackhi_epi8(lo, zero);
  p[2] = _mm_unpacklo_epi8(hi, zero);
  p[3] = _mm_unpackhi_epi8(hi, zero);
#endif
}

// The linear blend s0 64 + ((s1 - s0) w + 128) >> 8 (w = 0 .. 16384) in 16-bit lanes without
// a rounding high multiply: high0 and high1 hold the samples times 256, factor
// LerpFactor(w), weight w. With A = (s1 - s0 + 256) 128 (the average of s1 256 and
// 65535 - s0 256, 128 .. 65408) and 4 w (w < 16384), the unsigned high product is
// floor((s1 - s0 + 256) w / 128), and its rounded half ((s1 - s0) w + 128) >> 8 plus w; for
// w = 16384 the factor 65535 gives A - 1, whose rounded half is A / 2 = (s1 - s0) 64 + w.
// Sums wrap in 16 bits; the result is 0 .. 16320.
inline uint16_t LerpFactor(uint16_t w) { return static_cast<uint16_t>(w >= 16384 ? 65535 : 4 * w); }
inline __m128i LerpSixtyFour(__m128i high0, __m128i high1, __m128i factor, __m128i weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_avg_epu16(high1, _mm_xor_si128(high0, _mm_set1_epi32(-1)));
  const __m128i half = _mm_avg_epu16(_mm_mulhi_epu16(a, factor), zero);
  return _mm_add_epi16(_mm_sub_epi16(_mm_srli_epi16(high0, 2), weight), half);
}

// Lanes 0 and 1 of low (a 64-bit load), x in lane 2, lane 3 zero.
inline __m128i WithLane2(__m128i low, int x) {
#if defined(__SSE4_1__)
  return _mm_insert_epi32(low, x, 2);
#else
  return _mm_unpacklo_epi64(low, _mm_cvtsi32_si128(x));
#endif
}

// (v + 32) >> 6 in signed 16-bit lanes, for v in 0 .. 32735.
inline __m128i RoundSixBits(__m128i v) {
#if defined(__SSSE3__)
  return _mm_mulhrs_epi16(v, _mm_set1_epi16(512));
#else
  return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
#endif
}

// (v0 + v1) + (v2 + v3) in single precision.
inline float SumLanes(__m128 v) {
#if defined(__SSE3__)
  v = _mm_hadd_ps(v, v);
  v = _mm_hadd_ps(v, v);
#else
  v = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));  // v0 + v1, ., v2 + v3, .
  v = _mm_add_ss(v, _mm_movehl_ps(v, v));
#endif
  return _mm_cvtss_f32(v);
}

}  // namespace
