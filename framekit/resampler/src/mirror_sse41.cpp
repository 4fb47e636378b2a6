// Row copy and mirror routines of the SSE4.1 code (processor types 4 and 5). Built with -msse4.1 (they need
// SSE2 only); nothing here is shared inline with other translation units. Source and
// destination never overlap. Streaming stores bypass the caches for large images; every
// run of them ends with a store fence here, so callers need none.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sse41.h"

namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Fewer than 64 bytes: 8 at a time, then 4, 2 and 1.
inline void CopyTail(const uint8_t* s, uint8_t* d, int64_t n) {
  for (; n >= 8; n -= 8, s += 8, d += 8) std::memcpy(d, s, 8);
  if (n >= 4) {
    std::memcpy(d, s, 4);
    s += 4, d += 4, n -= 4;
  }
  if (n >= 2) {
    std::memcpy(d, s, 2);
    s += 2, d += 2, n -= 2;
  }
  if (n >= 1) *d = *s;
}

void CopyRow(const void* src, void* dst, int32_t count, int32_t streaming) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  int64_t n = count;
  if (n >= 64) {
    const int64_t misalign = static_cast<int64_t>(reinterpret_cast<uintptr_t>(d) & 15);
    if (misalign != 0) {
      // The first 16 bytes unaligned; the bytes up to the boundary are written again below.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), LoadU(s));
      s += 16 - misalign;
      d += 16 - misalign;
      n -= 16 - misalign;
    }
    if (n >= 64) {
      if (streaming) {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
          for (int q = 0; q < 4; ++q) _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * q), LoadU(s + 16 * q));
        }
        _mm_sfence();
      } else {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
          const __m128i a = LoadU(s), b = LoadU(s + 16), c = LoadU(s + 32), e = LoadU(s + 48);
          _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
          _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
          _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
          _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
        }
      }
    }
  }
  CopyTail(s, d, n);
}

// Source unit k to destination unit m - 1 - k, written from the end toward the start.
void Row4(const uint8_t* src, uint8_t* end, int32_t m, int32_t streaming) {
  const uintptr_t e = reinterpret_cast<uintptr_t>(end);
  int32_t k = 0;
  uint8_t* d = end;
  auto unit = [&](bool stream) {
    int32_t v;
    std::memcpy(&v, src + 4 * static_cast<ptrdiff_t>(k), 4);
    d -= 4;
    if (stream) {
      _mm_stream_si32(reinterpret_cast<int*>(d), v);
    } else {
      std::memcpy(d, &v, 4);
    }
    ++k;
  };
  if ((e & 3) != 0) {
    while (k < m) unit(false);
    return;
  }
  const bool blocks = (e & 15) == 0;
  // Four units reversed (the halves exchanged and the units within each half), stored just
  // below the write position: 0 aligned, 1 unaligned, 2 streaming.
  auto four = [&](int how) {
    const __m128i v = _mm_shuffle_epi32(LoadU(src + 4 * static_cast<ptrdiff_t>(k)), _MM_SHUFFLE(0, 1, 2, 3));
    d -= 16;
    k += 4;
    __m128i* p = reinterpret_cast<__m128i*>(d);
    if (how == 0) {
      _mm_store_si128(p, v);
    } else if (how == 1) {
      _mm_storeu_si128(p, v);
    } else {
      _mm_stream_si128(p, v);
    }
  };
  if (!streaming) {
    const int how = blocks ? 0 : 1;
    while (k + 16 <= m) {
      for (int q = 0; q < 4; ++q) four(how);
    }
    while (k < m) unit(false);
    return;
  }
  if (blocks) {
    while (k + 16 <= m) {
      for (int q = 0; q < 4; ++q) four(2);
    }
  }
  while (k < m) unit(true);
  _mm_sfence();
}

// Three-byte pixels reversed, written from the end toward the start.
void Row3(const uint8_t* s, uint8_t* end, int32_t w) {
  uint8_t* d = end;
  int32_t left = w;
  // Groups of four pixels b0 .. b11 as three words, from the write position down:
  // (b5 b0 b1 b2), (b7 b8 b3 b4), (b9 b10 b11 b6).
  for (; left >= 4; left -= 4, s += 12) {
    uint32_t x0, x1, x2;
    std::memcpy(&x0, s, 4);      // b0 b1 b2 b3
    std::memcpy(&x1, s + 4, 4);  // b4 b5 b6 b7
    std::memcpy(&x2, s + 8, 4);  // b8 b9 b10 b11
    const uint32_t top = ((x1 >> 8) & 0xFFu) | (x0 << 8);                                               // b5 b0 b1 b2
    const uint32_t mid = (x1 >> 24) | ((x2 & 0xFFu) << 8) | ((x0 >> 24) << 16) | ((x1 & 0xFFu) << 24);  // b7 b8 b3 b4
    const uint32_t low = (x2 >> 8) | (((x1 >> 16) & 0xFFu) << 24);                                     // b9 b10 b11 b6
    d -= 12;
    std::memcpy(d + 8, &top, 4);
    std::memcpy(d + 4, &mid, 4);
    std::memcpy(d, &low, 4);
  }
  for (; left > 0; --left, s += 3) {
    d -= 3;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

}  // namespace

int32_t CopyRowBytes_SSE41(const void* src, void* dst, int32_t n, int32_t streaming) {
  CopyRow(src, dst, n, streaming);
  return 0;
}

void MirrorRow3ch_SSE41(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t) {
  Row3(srcRow, dstRowEnd, count);
}

void MirrorRow4b_SSE41(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming) {
  Row4(srcRow, dstRowEnd, count, streaming);
}
