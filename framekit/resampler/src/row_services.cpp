// Zero-fill and copy members of the vector code (processor types 1 to 5), in SSE2. They give the bytes of the generic
// members; large blocks bypass the caches with streaming stores and one store fence once
// the block is at least as large as the largest cache (zero-fill) or half of it (copy).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory.h"
#include "processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define RESAMPLER_SSE2 1
#endif

namespace {

constexpr int64_t KiB = 1024;

#ifdef RESAMPLER_SSE2

inline void Store16(uint8_t* d, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(d), v); }
inline void Stream16(uint8_t* d, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(d), v); }
inline __m128i Load16(const uint8_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }

ResamplerStatus ZeroBytesVector(void* p, int32_t n) {
  if (!p) return kResamplerNullPointer;
  if (n <= 0) return kResamplerBadSize;
  uint8_t* d = static_cast<uint8_t*>(p);
  int64_t left = n;
  if (left < 16) {
    std::memset(d, 0, static_cast<size_t>(left));
    return kResamplerOk;
  }
  const int64_t head = (16 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(d) & 15)) & 15;
  std::memset(d, 0, static_cast<size_t>(head));
  d += head;
  left -= head;
  const __m128i zero = _mm_setzero_si128();
  if (left > 512 * KiB) {
    const int32_t cache = CacheDescriptorLookup();
    if (cache > 0 && left >= cache) {
      for (; left >= 16; left -= 16, d += 16) Stream16(d, zero);
      _mm_sfence();
      std::memset(d, 0, static_cast<size_t>(left));
      return kResamplerOk;
    }
  }
  for (; left >= 64; left -= 64, d += 64) {
    Store16(d, zero);
    Store16(d + 16, zero);
    Store16(d + 32, zero);
    Store16(d + 48, zero);
  }
  for (; left >= 16; left -= 16, d += 16) Store16(d, zero);
  std::memset(d, 0, static_cast<size_t>(left));
  return kResamplerOk;
}

struct CopyMember {
  int64_t streamingFrom;  // remaining bytes that make the copy ask for the cache size
  bool strictlyAbove;     // type 1 asks only above its threshold
  int32_t lineStep;       // cache-line step of the pass that reads the source first
  bool alignedSourceStaysCached;  // types 2 to 5: see below
};

// Reads one byte of every cache line of the source range, so that the lines are loaded
// before the streaming stores of the same range.
inline void TouchSource(const uint8_t* s, int64_t bytes, int32_t lineStep) {
  uint8_t sink = 0;
  for (int64_t k = 0; k < bytes; k += lineStep) sink ^= *static_cast<const volatile uint8_t*>(s + k);
  asm volatile("" : : "r"(sink));
}

ResamplerStatus CopyFloatsVector(const CopyMember& member, const void* src, void* dst, int32_t n) {
  if (!src || !dst) return kResamplerNullPointer;
  if (n <= 0) return kResamplerBadSize;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  int64_t left = static_cast<int64_t>(n) * 4;
  if (left < 64) {
    std::memcpy(d, s, static_cast<size_t>(left));
    return kResamplerOk;
  }
  const bool dstWasAligned = (reinterpret_cast<uintptr_t>(d) & 15) == 0;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), Load16(s));
  const int64_t advance = 16 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(d) & 15);
  s += advance;
  d += advance;
  left -= advance;
  // A destination that started unaligned with a source that is aligned now is copied
  // through the cache whatever its size.
  const bool mayStream =
      !(member.alignedSourceStaysCached && !dstWasAligned && (reinterpret_cast<uintptr_t>(s) & 15) == 0);
  const bool large = member.strictlyAbove ? left > member.streamingFrom : left >= member.streamingFrom;
  if (mayStream && large) {
    const int32_t cache = CacheDescriptorLookup();
    if (cache > 0 && left >= cache / 2) {
      constexpr int64_t kChunk = 256 * KiB;
      while (left >= kChunk) {
        TouchSource(s, kChunk, member.lineStep);
        for (int64_t k = 0; k < kChunk; k += 16) Stream16(d + k, Load16(s + k));
        s += kChunk;
        d += kChunk;
        left -= kChunk;
      }
      TouchSource(s, left, member.lineStep);
      for (; left >= 16; left -= 16, s += 16, d += 16) Stream16(d, Load16(s));
      _mm_sfence();
      std::memcpy(d, s, static_cast<size_t>(left));
      return kResamplerOk;
    }
  }
  for (; left >= 64; left -= 64, s += 64, d += 64) {
    const __m128i a = Load16(s), b = Load16(s + 16), c = Load16(s + 32), e = Load16(s + 48);
    Store16(d, a);
    Store16(d + 16, b);
    Store16(d + 32, c);
    Store16(d + 48, e);
  }
  std::memcpy(d, s, static_cast<size_t>(left));
  return kResamplerOk;
}

#else  // without SSE2: the generic members

ResamplerStatus ZeroBytesVector(void* p, int32_t n) { return ZeroBytes_Type0(p, n); }
struct CopyMember {
  int64_t streamingFrom;
  bool strictlyAbove;
  int32_t lineStep;
  bool alignedSourceStaysCached;
};
ResamplerStatus CopyFloatsVector(const CopyMember&, const void* src, void* dst, int32_t n) {
  return CopyFloats_Type0(src, dst, n);
}

#endif

// Streaming from 1 MiB (the SSE4.1 and SSSE3 code), from 512 KiB (SSE3) and above 128 KiB
// with a 32-byte line step (SSE2).
constexpr CopyMember kCopyFrom1MiB = {1024 * KiB, false, 64, true};
constexpr CopyMember kCopyFrom512KiB = {512 * KiB, false, 64, true};
constexpr CopyMember kCopyAbove128KiB = {128 * KiB, true, 32, false};

}  // namespace

ResamplerStatus ZeroBytes_SSE2(void* p, int32_t n) { return ZeroBytesVector(p, n); }

ResamplerStatus CopyFloats_SSE41(const void* src, void* dst, int32_t n) {
  return CopyFloatsVector(kCopyFrom1MiB, src, dst, n);
}
ResamplerStatus CopyFloats_SSSE3(const void* src, void* dst, int32_t n) {
  return CopyFloatsVector(kCopyFrom1MiB, src, dst, n);
}
ResamplerStatus CopyFloats_SSE3(const void* src, void* dst, int32_t n) {
  return CopyFloatsVector(kCopyFrom512KiB, src, dst, n);
}
ResamplerStatus CopyFloats_SSE2(const void* src, void* dst, int32_t n) {
  return CopyFloatsVector(kCopyAbove128KiB, src, dst, n);
}
