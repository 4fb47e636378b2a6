// SIMD variants of the deinterlace row filters (SSE2): the same per-byte halves and quarters,
// sixteen and then eight bytes per step, the last odd unit by the plain formula.
#include <cstring>

#include "row_routines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framekit {

#if defined(__SSE2__)
namespace {

inline __m128i Half(__m128i v) { return _mm_and_si128(_mm_srli_epi64(v, 1), _mm_set1_epi8(0x7F)); }
inline __m128i Quarter(__m128i v) { return _mm_and_si128(_mm_srli_epi64(v, 2), _mm_set1_epi8(0x3F)); }
inline __m128i L16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i L8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

template <class Combine, class Tail>
void Run(uint8_t* dst, const uint8_t* src, int32_t units, int32_t stride, Combine combine, Tail tail) {
  const int32_t bytes = units * 4;
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), combine(src + i, L16));
  for (; i + 8 <= bytes; i += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), combine(src + i, L8));
  if (i < bytes) tail(dst + i, src + i, (bytes - i) / 4, stride);
}

}  // namespace

void BlendThreeRows_Mmx(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  Run(dst, src, units, srcStride,
      [s](const uint8_t* p, auto load) {
        return _mm_add_epi8(_mm_add_epi8(Quarter(load(p)), Half(load(p + s))), Quarter(load(p + 2 * s)));
      },
      BlendThreeRows_Plain);
}

void InterpolateRow_Mmx(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  Run(dst, src, units, srcStride,
      [s](const uint8_t* p, auto load) { return _mm_add_epi8(Half(load(p)), Half(load(p + 2 * s))); },
      InterpolateRow_Plain);
}

#else

void BlendThreeRows_Mmx(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  BlendThreeRows_Plain(dst, src, units, srcStride);
}
void InterpolateRow_Mmx(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  InterpolateRow_Plain(dst, src, units, srcStride);
}

#endif

}  // namespace framekit
