// Further row routines of the vector code (simd.h): masked copies and fills, fills of
// repeated units, three-of-four copies, channel insert and extract, reversals in place and of
// 8- and 16-byte units. No operation of the resampler calls them; they keep the conventions of
// the mirror routines (counts, streaming flag, a store fence after streaming stores). SSE2
// whatever level a build is for; nothing here is shared inline with other translation units.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

namespace {

inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void StoreU(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Constant masks of the masked and three-of-four routines.
constexpr ResamplerSelectMasks MakeSelectMasks() {
  ResamplerSelectMasks m{};
  for (int b = 0; b < 16; ++b) {
    m.bytes012[b] = b % 4 < 3 ? 0xFF : 0;
    m.byte3[b] = b % 4 == 3 ? 0xFF : 0;
    m.words012[b] = b % 8 < 6 ? 0xFF : 0;
    m.signFromNonZero[b] = 0x7F;
  }
  // Four 3-byte pixels (12 bytes) selected by the four bits of the index.
  for (int bits = 0; bits < 16; ++bits) {
    for (int b = 0; b < 16; ++b) m.pixels3[bits][b] = b < 12 && ((bits >> (b / 3)) & 1) ? 0xFF : 0;
  }
  // Four 4-byte units selected by the four bits of the index.
  for (int bits = 0; bits < 16; ++bits) {
    for (int b = 0; b < 16; ++b) m.units4[bits][b] = ((bits >> (b / 4)) & 1) ? 0xFF : 0;
  }
  return m;
}
constexpr ResamplerSelectMasks kMasks = MakeSelectMasks();

inline __m128i Mask(const uint8_t (&m)[16]) { return LoadU(m); }

// Bytes of 0xFF where the mask byte is not 0: its sign bit set by a saturating add of 0x7F.
inline __m128i SelectOfMaskBytes(const uint8_t* mask) {
  const __m128i signs = _mm_adds_epu8(LoadU(mask), Mask(kMasks.signFromNonZero));
  return _mm_cmplt_epi8(signs, _mm_setzero_si128());
}
inline __m128i Merge(__m128i keep, __m128i take, __m128i select) {
  return _mm_or_si128(_mm_and_si128(select, take), _mm_andnot_si128(select, keep));
}

// The four mask bytes from mask as four bits (bit k: byte k not 0).
inline int FourBits(const uint8_t* mask) {
  return (mask[0] != 0) | (mask[1] != 0) << 1 | (mask[2] != 0) << 2 | (mask[3] != 0) << 3;
}

// ---- Masked copies and fills ----

// One-byte units: 16 at a time through the select bytes, the rest one by one.
void MaskedBytes(const uint8_t* src, const uint8_t* pattern16, uint8_t* dst, int32_t n, const uint8_t* mask) {
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i value = src ? LoadU(src + k) : LoadU(pattern16);
    StoreU(dst + k, Merge(LoadU(dst + k), value, SelectOfMaskBytes(mask + k)));
  }
  for (; k < n; ++k) {
    if (mask[k] != 0) dst[k] = src ? src[k] : pattern16[k % 16];
  }
}

// Units of Unit bytes: unit k taken from src (or the value, repeated) where mask byte k is not
// 0. Units of 3 and 4 bytes go four at a time through the select masks: a block with no
// selected unit is skipped, a full one written whole.
template <int Unit>
void MaskedUnits(const uint8_t* src, const uint8_t* value, uint8_t* dst, int32_t n, const uint8_t* mask) {
  auto from = [&](int32_t k) { return src ? src + static_cast<ptrdiff_t>(k) * Unit : value + (k % 4) * Unit; };
  int32_t k = 0;
  if constexpr (Unit == 3 || Unit == 4) {
    // 16 bytes loaded and stored per block of four units: blocks whose 16 bytes lie inside.
    for (; (k + 4) * Unit + (16 - 4 * Unit) <= n * Unit; k += 4) {
      const int bits = FourBits(mask + k);
      if (bits == 0) continue;
      uint8_t* d = dst + static_cast<ptrdiff_t>(k) * Unit;
      const __m128i take = src ? LoadU(src + static_cast<ptrdiff_t>(k) * Unit) : LoadU(value);
      const __m128i select = Unit == 3 ? LoadU(kMasks.pixels3[bits]) : LoadU(kMasks.units4[bits]);
      StoreU(d, Merge(LoadU(d), take, select));
    }
  }
  for (; k < n; ++k) {
    if (mask[k] != 0) std::memcpy(dst + static_cast<ptrdiff_t>(k) * Unit, from(k), Unit);
  }
}

// ---- Fills ----

// The byte count's whole units filled with the pattern (period bytes: 16, or 48 for units of
// 3, 6 and 12), in blocks of 48 or 64 bytes, then 16-byte pieces, then the rest; streaming
// blocks bypass the caches.
template <int Unit>
void FillUnits(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming) {
  constexpr int32_t kPeriod = Unit == 3 || Unit == 6 || Unit == 12 ? 48 : 16;
  constexpr int32_t kBlock = kPeriod == 48 ? 48 : 64;
  const __m128i p0 = LoadU(pattern), p1 = LoadU(pattern + (kPeriod == 48 ? 16 : 0)),
                p2 = LoadU(pattern + (kPeriod == 48 ? 32 : 0));
  const __m128i pieces[3] = {p0, p1, p2};
  int32_t k = 0;
  const int32_t whole = bytes > 0 ? bytes / Unit * Unit : 0;
  const bool stream = streaming != 0 && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
  for (; k + kBlock <= whole; k += kBlock) {
    for (int q = 0; q < kBlock / 16; ++q) {
      const __m128i v = pieces[q % (kPeriod / 16)];
      if (stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k + 16 * q), v);
      } else {
        StoreU(dst + k + 16 * q, v);
      }
    }
  }
  if (stream) _mm_sfence();
  for (; k + 16 <= whole; k += 16) StoreU(dst + k, pieces[(k % kPeriod) / 16]);
  // The last whole units, under 16 bytes, from the pattern's place (k is a multiple of 16).
  if (k < whole) std::memcpy(dst + k, pattern + k % kPeriod, static_cast<size_t>(whole - k));
}

// ---- Three of four, channels ----

template <class T>
void ThreeOfFour(const T* src, T* dst, int32_t n, const uint8_t (&keep)[16]) {
  constexpr int32_t kPerVector = 16 / static_cast<int32_t>(sizeof(T));
  int32_t k = 0;
  for (; k + kPerVector <= n; k += kPerVector) StoreU(dst + k, Merge(LoadU(dst + k), LoadU(src + k), Mask(keep)));
  for (; k < n; ++k) {
    if (k % 4 < 3) dst[k] = src[k];
  }
}

void InsertChannel(const uint8_t* src, uint8_t* dst, int32_t n) {
  for (int32_t k = 0; k < n; ++k) dst[4 * static_cast<ptrdiff_t>(k)] = src[k];
}
void ExtractChannel(const uint8_t* src, uint8_t* dst, int32_t n) {
  int32_t k = 0;
  // Four pixels of four bytes: their first bytes.
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; k + 16 <= n; k += 16) {
    const uint8_t* s = src + 4 * static_cast<ptrdiff_t>(k);
    const __m128i a = _mm_packs_epi32(_mm_and_si128(LoadU(s), low), _mm_and_si128(LoadU(s + 16), low));
    const __m128i b = _mm_packs_epi32(_mm_and_si128(LoadU(s + 32), low), _mm_and_si128(LoadU(s + 48), low));
    StoreU(dst + k, _mm_packus_epi16(a, b));
  }
  for (; k < n; ++k) dst[k] = src[4 * static_cast<ptrdiff_t>(k)];
}

// ---- Reversals ----

// swaps pairs of units exchanged from both ends of the row [start, end).
template <int Unit>
void ReverseInPlace(uint8_t* start, uint8_t* end, int32_t swaps) {
  uint8_t a[Unit], b[Unit];
  for (int32_t k = 0; k < swaps; ++k) {
    uint8_t* front = start + static_cast<ptrdiff_t>(k) * Unit;
    uint8_t* back = end - static_cast<ptrdiff_t>(k + 1) * Unit;
    std::memcpy(a, front, Unit);
    std::memcpy(b, back, Unit);
    std::memcpy(front, b, Unit);
    std::memcpy(back, a, Unit);
  }
}

// Source unit k to the unit ending (k + 1) units before end; streaming stores where the
// destination allows them, then a store fence.
template <int Unit>
void ReverseCopy(const uint8_t* src, uint8_t* end, int32_t n, int32_t streaming) {
  const bool stream = streaming != 0 && (reinterpret_cast<uintptr_t>(end) & 15) == 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(k) * Unit;
    uint8_t* d = end - static_cast<ptrdiff_t>(k + 1) * Unit;
    if constexpr (Unit == 16) {
      if (stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), LoadU(s));
      } else {
        StoreU(d, LoadU(s));
      }
    } else {
      std::memcpy(d, s, Unit);
    }
  }
  if (stream) _mm_sfence();
}

}  // namespace

const ResamplerSelectMasks SIMD(SelectMasks) = kMasks;

void SIMD(MaskedCopy8u)(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask) {
  MaskedBytes(src, nullptr, dst, count, mask);
}
void SIMD(MaskedFill8u)(const uint8_t* pattern16, uint8_t* dst, int32_t count, const uint8_t* mask) {
  MaskedBytes(nullptr, pattern16, dst, count, mask);
}
void SIMD(MaskedCopy8uC3)(const uint8_t* src, uint8_t* dst, int32_t pixels, const uint8_t* mask) {
  MaskedUnits<3>(src, nullptr, dst, pixels, mask);
}
void SIMD(MaskedFill8uC3)(const uint8_t* pattern24, uint8_t* dst, int32_t pixels, const uint8_t* mask) {
  MaskedUnits<3>(nullptr, pattern24, dst, pixels, mask);
}
#define RESAMPLER_MASKED_UNITS(BYTES)                                                                         \
  void SIMD(MaskedCopyUnits##BYTES)(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask) {   \
    MaskedUnits<BYTES>(src, nullptr, dst, count, mask);                                                       \
  }                                                                                                           \
  void SIMD(MaskedFillUnits##BYTES)(const uint8_t* value, uint8_t* dst, int32_t count, const uint8_t* mask) { \
    MaskedUnits<BYTES>(nullptr, value, dst, count, mask);                                                     \
  }
RESAMPLER_MASKED_UNITS(2)
RESAMPLER_MASKED_UNITS(4)
RESAMPLER_MASKED_UNITS(6)
RESAMPLER_MASKED_UNITS(12)
#undef RESAMPLER_MASKED_UNITS

#define RESAMPLER_FILL_UNITS(BYTES)                                                                \
  void SIMD(FillUnits##BYTES)(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming) { \
    FillUnits<BYTES>(pattern, dst, bytes, streaming);                                              \
  }
RESAMPLER_FILL_UNITS(1)
RESAMPLER_FILL_UNITS(2)
RESAMPLER_FILL_UNITS(3)
RESAMPLER_FILL_UNITS(4)
RESAMPLER_FILL_UNITS(6)
RESAMPLER_FILL_UNITS(8)
RESAMPLER_FILL_UNITS(12)
RESAMPLER_FILL_UNITS(16)
#undef RESAMPLER_FILL_UNITS

void SIMD(CopyThreeOfFour8u)(const uint8_t* src, uint8_t* dst, int32_t bytes) {
  ThreeOfFour(src, dst, bytes, kMasks.bytes012);
}
void SIMD(CopyThreeOfFour16u)(const uint16_t* src, uint16_t* dst, int32_t samples) {
  ThreeOfFour(src, dst, samples, kMasks.words012);
}
void SIMD(InsertChannel8u)(const uint8_t* src, uint8_t* dst, int32_t count) { InsertChannel(src, dst, count); }
void SIMD(ExtractChannel8u)(const uint8_t* src, uint8_t* dst, int32_t count) { ExtractChannel(src, dst, count); }
void SIMD(ReverseInPlace4b)(uint8_t* start, uint8_t* end, int32_t swaps) { ReverseInPlace<4>(start, end, swaps); }
void SIMD(ReverseInPlace8b)(uint8_t* start, uint8_t* end, int32_t swaps) { ReverseInPlace<8>(start, end, swaps); }
void SIMD(ReverseInPlace16b)(uint8_t* start, uint8_t* end, int32_t swaps) { ReverseInPlace<16>(start, end, swaps); }
void SIMD(MirrorRow8b)(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t streaming) {
  ReverseCopy<8>(src, dstEnd, count, streaming);
}
void SIMD(MirrorRow16b)(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t streaming) {
  ReverseCopy<16>(src, dstEnd, count, streaming);
}
