// SSE2 kernels of the deinterlace row filters: the same per-byte halves and quarters, sixteen
// and then eight bytes per step, for even unit counts (the odd last unit is baseline code).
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

// Even unit counts: sixteen bytes per step, then eight.
template <class Combine>
void Run(uint8_t* dst, const uint8_t* src, int32_t units, Combine combine) {
  const int32_t bytes = units * 4;
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), combine(src + i, L16));
  for (; i + 8 <= bytes; i += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), combine(src + i, L8));
}

}  // namespace

void BlendThreeRowsEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  Run(dst, src, units, [s](const uint8_t* p, auto load) {
    return _mm_add_epi8(_mm_add_epi8(Quarter(load(p)), Half(load(p + s))), Quarter(load(p + 2 * s)));
  });
}

void InterpolateRowEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  const ptrdiff_t s = srcStride;
  Run(dst, src, units,
      [s](const uint8_t* p, auto load) { return _mm_add_epi8(Half(load(p)), Half(load(p + 2 * s))); });
}

#else

void BlendThreeRowsEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  BlendThreeRows_Plain(dst, src, units, srcStride);
}
void InterpolateRowEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride) {
  InterpolateRow_Plain(dst, src, units, srcStride);
}

#endif

}  // namespace framekit
