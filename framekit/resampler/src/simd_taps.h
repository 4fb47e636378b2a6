#pragma once
// Sample loads of the float kernels (Lanczos, fixed taps): samples as float lanes. Include it
// only from the vector kernel units (*_simd.cpp), after simd_lanes.h; everything here has
// internal linkage.
#include <cstdint>
#include <cstring>

#include "simd_lanes.h"

namespace {

inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline __m128i LoadLow64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128 BytesToFloats(__m128i v) { return _mm_cvtepi32_ps(WidenBytes(v)); }
inline __m128 SignedWordsToFloats(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }
inline __m128i ThreeWords(const void* p) {
  const auto* w = static_cast<const uint16_t*>(p);
  return _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int32_t>(Load32(p))), w[2], 2);
}

// Four samples from p as floats (unsigned samples widened with zeros, signed 16-bit ones with
// their sign, floats as they are).
inline __m128 Tap4(const uint8_t* p) { return BytesToFloats(_mm_cvtsi32_si128(static_cast<int32_t>(Load32(p)))); }
inline __m128 Tap4(const uint16_t* p) { return _mm_cvtepi32_ps(WidenWords(LoadLow64(p))); }
inline __m128 Tap4(const int16_t* p) { return SignedWordsToFloats(LoadLow64(p)); }
inline __m128 Tap4(const float* p) { return _mm_loadu_ps(p); }
// Exactly three samples from p, lane 3 zero.
inline __m128 Tap3(const uint8_t* p) {
  return BytesToFloats(_mm_cvtsi32_si128(static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16))));
}
inline __m128 Tap3(const uint16_t* p) { return _mm_cvtepi32_ps(WidenWords(ThreeWords(p))); }
inline __m128 Tap3(const int16_t* p) { return SignedWordsToFloats(ThreeWords(p)); }  // lane 3: the zero word
inline __m128 Tap3(const float* p) { return _mm_movelh_ps(_mm_castsi128_ps(LoadLow64(p)), _mm_load_ss(p + 2)); }

}  // namespace
