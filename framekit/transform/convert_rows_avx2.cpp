// AVX2 kernels of the B G R (x) conversion rows: 32 pixels of two rows per step, computing the
// bytes of the SSE2 kernels (the same formulas, truncations and saturating steps, in 256-bit
// registers). Widths are multiples of 16; a last step of 16 columns goes to the SSE2 kernel.
//
// This file alone is built with -mavx2, and convert_rows.cpp calls it only where the processor
// runs AVX2. Everything here has internal linkage, so that no inline function or template
// built with AVX2 can stand in for a baseline copy at link time.
#include <immintrin.h>

#include "row_routines.h"

namespace framekit {
namespace {

inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A byte shuffle given per 128-bit lane (both lanes the same unless `hi` differs).
inline __m256i LaneMask(const int8_t (&lo)[16], const int8_t (&hi)[16]) {
  return _mm256_setr_epi8(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5], lo[6], lo[7], lo[8], lo[9], lo[10], lo[11],
                          lo[12], lo[13], lo[14], lo[15], hi[0], hi[1], hi[2], hi[3], hi[4], hi[5], hi[6], hi[7],
                          hi[8], hi[9], hi[10], hi[11], hi[12], hi[13], hi[14], hi[15]);
}
inline __m256i LaneMask(const int8_t (&m)[16]) { return LaneMask(m, m); }

// Dword order that undoes the lane interleave of two in-lane packs: 0 4 1 5 2 6 3 7.
inline __m256i UnpackOrder() { return _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7); }

// The two 128-bit lanes of v stored at lo and hi.
inline void StoreLanes(uint8_t* lo, uint8_t* hi, __m256i v) {
  Store16(lo, _mm256_castsi256_si128(v));
  Store16(hi, _mm256_extracti128_si256(v, 1));
}

// ---- 4:2:0 into B G R (x): 6-bit coefficients in saturating signed 16-bit lanes ----------------
// The chroma terms of 16 samples (32 pixels) in sample order. A 16-bit lane of 32 Y bytes holds
// a pixel pair, so its even and its odd pixel each meet their sample's terms in the same lane.
struct Terms {
  __m256i ub, uvg, vr;  // 129 u, 25 u + 52 v, 102 v
};
inline Terms ChromaTerms(const uint8_t* u, const uint8_t* v) {
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(u)), c128);
  const __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load16(v)), c128);
  return {_mm256_mullo_epi16(uu, _mm256_set1_epi16(129)),
          _mm256_adds_epi16(_mm256_mullo_epi16(uu, _mm256_set1_epi16(25)), _mm256_mullo_epi16(vv, _mm256_set1_epi16(52))),
          _mm256_mullo_epi16(vv, _mm256_set1_epi16(102))};
}

// B, G and R of 32 pixels, one byte each in pixel order (a lane holds 16 pixels).
inline void Channels(const uint8_t* yr, const Terms& t, __m256i& B, __m256i& G, __m256i& R) {
  const __m256i c16 = _mm256_set1_epi16(16), c74 = _mm256_set1_epi16(74);
  const __m256i y8 = Load32(yr);
  const __m256i ye = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(y8, _mm256_set1_epi16(0xFF)), c16), c74);
  const __m256i yo = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(y8, 8), c16), c74);
  auto b = [&](__m256i yy) { return _mm256_srai_epi16(_mm256_adds_epi16(yy, t.ub), 6); };
  auto g = [&](__m256i yy) { return _mm256_srai_epi16(_mm256_subs_epi16(yy, t.uvg), 6); };
  auto r = [&](__m256i yy) { return _mm256_srai_epi16(_mm256_adds_epi16(yy, t.vr), 6); };
  // Clamped to bytes: B and G of the even pixels, of the odd pixels; R of both.
  const __m256i bgEven = _mm256_packus_epi16(b(ye), g(ye)), bgOdd = _mm256_packus_epi16(b(yo), g(yo));
  B = _mm256_unpacklo_epi8(bgEven, bgOdd);
  G = _mm256_unpackhi_epi8(bgEven, bgOdd);
  static constexpr int8_t kPairs[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
  R = _mm256_shuffle_epi8(_mm256_packus_epi16(r(ye), r(yo)), LaneMask(kPairs));
}

// 32 pixels B, G, R, x (128 bytes): x is 0, or 255 for opaque output.
template <bool Opaque>
inline void StoreBgrx32(uint8_t* p, __m256i B, __m256i G, __m256i R) {
  const __m256i x = Opaque ? _mm256_set1_epi8(-1) : _mm256_setzero_si256();
  const __m256i bgLo = _mm256_unpacklo_epi8(B, G), bgHi = _mm256_unpackhi_epi8(B, G);
  const __m256i r0Lo = _mm256_unpacklo_epi8(R, x), r0Hi = _mm256_unpackhi_epi8(R, x);
  // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
  StoreLanes(p, p + 64, _mm256_unpacklo_epi16(bgLo, r0Lo));
  StoreLanes(p + 16, p + 80, _mm256_unpackhi_epi16(bgLo, r0Lo));
  StoreLanes(p + 32, p + 96, _mm256_unpacklo_epi16(bgHi, r0Hi));
  StoreLanes(p + 48, p + 112, _mm256_unpackhi_epi16(bgHi, r0Hi));
}

// 32 pixels B, G, R (96 bytes). Each lane interleaves its 16 pixels into three 16-byte chunks
// by byte shuffles of B, G and R.
inline void StoreBgr24(uint8_t* p, __m256i B, __m256i G, __m256i R) {
  constexpr int8_t z = -128;
  // Output byte i of chunk c is channel (i % 3) of pixel (16 c + i) / 3 of the lane.
  static constexpr int8_t kB[3][16] = {{0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, 5},
                                       {z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10, z},
                                       {z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z, z}};
  static constexpr int8_t kG[3][16] = {{z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z},
                                       {5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10},
                                       {z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z}};
  static constexpr int8_t kR[3][16] = {{z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z},
                                       {z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z},
                                       {10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15}};
  for (int c = 0; c < 3; ++c)
    StoreLanes(p + 16 * c, p + 48 + 16 * c,
               _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(B, LaneMask(kB[c])),
                                               _mm256_shuffle_epi8(G, LaneMask(kG[c]))),
                               _mm256_shuffle_epi8(R, LaneMask(kR[c]))));
}

template <bool Bgrx, bool Opaque = false>
void PlanarToBgrRows(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                     const uint8_t* v, int32_t width) {
  constexpr int bpp = Bgrx ? 4 : 3;
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const Terms t = ChromaTerms(u + x / 2, v + x / 2);
    __m256i B, G, R;
    Channels(y0 + x, t, B, G, R);
    if constexpr (Bgrx) StoreBgrx32<Opaque>(p0 + x * bpp, B, G, R);
    else StoreBgr24(p0 + x * bpp, B, G, R);
    Channels(y1 + x, t, B, G, R);
    if constexpr (Bgrx) StoreBgrx32<Opaque>(p1 + x * bpp, B, G, R);
    else StoreBgr24(p1 + x * bpp, B, G, R);
  }
  if (x < width) {
    if constexpr (Bgrx && Opaque)
      Planar420ToBgrx32OpaqueRows_SSE2(p0 + x * bpp, p1 + x * bpp, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
    else if constexpr (Bgrx)
      Planar420ToBgrx32Rows_SSE2(p0 + x * bpp, p1 + x * bpp, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
    else
      Planar420ToBgr24Rows_SSE2(p0 + x * bpp, p1 + x * bpp, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
  }
}

// ---- B G R (x) into 4:2:0: the plain formulas exactly ---------------------------------------------
// Eight pixels of a row as B, G, R, G per 4-byte slot (for the luma) and as B0 B1 G0 G1 R0 R1 0 0
// per horizontal pixel pair (for the block sums); a lane holds four pixels.
struct Shuffles {
  __m256i luma, pairs;
};

template <bool Bgrx>
inline Shuffles MakeShuffles() {
  constexpr int8_t z = -128;
  if constexpr (Bgrx) {
    static constexpr int8_t kLuma[16] = {0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13};
    static constexpr int8_t kPairs[16] = {0, 4, 1, 5, 2, 6, z, z, 8, 12, 9, 13, 10, 14, z, z};
    return {LaneMask(kLuma), LaneMask(kPairs)};
  } else {
    // The low lane takes bytes 0-11 of its 16, the high lane bytes 4-15 (loaded 8 bytes later).
    static constexpr int8_t kLumaLo[16] = {0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10};
    static constexpr int8_t kLumaHi[16] = {4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14};
    static constexpr int8_t kPairsLo[16] = {0, 3, 1, 4, 2, 5, z, z, 6, 9, 7, 10, 8, 11, z, z};
    static constexpr int8_t kPairsHi[16] = {4, 7, 5, 8, 6, 9, z, z, 10, 13, 11, 14, 12, 15, z, z};
    return {LaneMask(kLumaLo, kLumaHi), LaneMask(kPairsLo, kPairsHi)};
  }
}

// Pixels 8k .. 8k+7 of a row: pixels 8k..8k+3 in the low lane, 8k+4..8k+7 in the high lane.
template <bool Bgrx>
inline __m256i LoadEight(const uint8_t* row, int32_t k) {
  if constexpr (Bgrx) {
    return Load32(row + 32 * k);
  } else {
    // 16 bytes from pixel 8k and 16 from 8 bytes later: never past the group's 24 bytes.
    const uint8_t* p = row + 24 * k;
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p)), Load16(p + 8), 1);
  }
}

// Y of 32 pixels: ((66 R + 129 G + 25 B) >> 8) + 16. The two halves 25 B + 67 G and
// 66 R + 62 G stay below 32768, so byte multiply-adds hold them and a word multiply-add sums
// them exactly.
inline __m256i Luma32(const __m256i px[4], __m256i lumaShuffle) {
  const __m256i coef = _mm256_set1_epi32(25 | (67 << 8) | (66 << 16) | (62 << 24));
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sum[4];
  for (int k = 0; k < 4; ++k)
    sum[k] = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(px[k], lumaShuffle), coef), ones);
  // The sums are below 65536: unsigned saturation keeps them, the shift leaves the luma.
  const __m256i a = _mm256_srli_epi16(_mm256_packus_epi32(sum[0], sum[1]), 8);
  const __m256i b = _mm256_srli_epi16(_mm256_packus_epi32(sum[2], sum[3]), 8);
  const __m256i y = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), UnpackOrder());
  return _mm256_add_epi8(y, _mm256_set1_epi8(16));
}

// Channel sums SB, SG, SR (and 0) of the four 2 x 2 blocks of pixels 8k..8k+7 of both rows, one
// 16-bit lane each: blocks 4k, 4k+1 in the low lane, 4k+2, 4k+3 in the high lane.
inline __m256i BlockSums(__m256i a, __m256i b, __m256i pairShuffle) {
  const __m256i ones = _mm256_set1_epi8(1);
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, pairShuffle), ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, pairShuffle), ones));
}

// U and V of eight blocks from the sums of two groups, in 32-bit lanes: blocks 0, 1, 4, 5 in
// the low lane and 2, 3, 6, 7 in the high lane, each ((c . sums) >> 10) without the + 128.
inline void Chroma8(__m256i s0, __m256i s1, __m256i& uq, __m256i& vq) {
  // Per block: (SB, SG) in one dword of `bg`, (SR, 0) in the same dword of `r`.
  const __m256i bg = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(s0), _mm256_castsi256_ps(s1), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i r = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(s0), _mm256_castsi256_ps(s1), _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256i uBg = _mm256_set1_epi32((static_cast<uint32_t>(static_cast<uint16_t>(-74)) << 16) | 112);
  const __m256i uR = _mm256_set1_epi32(static_cast<uint16_t>(-38));
  const __m256i vBg = _mm256_set1_epi32((static_cast<uint32_t>(static_cast<uint16_t>(-94)) << 16) |
                                        static_cast<uint16_t>(-18));
  const __m256i vR = _mm256_set1_epi32(112);
  uq = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, uBg), _mm256_madd_epi16(r, uR)), 10);
  vq = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, vBg), _mm256_madd_epi16(r, vR)), 10);
}

template <bool Bgrx>
void BgrToPlanarRows(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                     int32_t width) {
  constexpr int bpp = Bgrx ? 4 : 3;
  const Shuffles sh = MakeShuffles<Bgrx>();
  // After the packs the bytes are U of blocks 0 1 4 5 8 9 12 13, V of the same | U of 2 3 6 7
  // 10 11 14 15, V of the same; the dword order and this word order put them in sequence.
  static constexpr int8_t kWords[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  const __m256i words = LaneMask(kWords);
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const uint8_t* a = p0 + x * bpp;
    const uint8_t* b = p1 + x * bpp;
    __m256i pa[4], pb[4];
    for (int k = 0; k < 4; ++k) {
      pa[k] = LoadEight<Bgrx>(a, k);
      pb[k] = LoadEight<Bgrx>(b, k);
    }
    Store32(y0 + x, Luma32(pa, sh.luma));
    Store32(y1 + x, Luma32(pb, sh.luma));
    __m256i s[4];
    for (int k = 0; k < 4; ++k) s[k] = BlockSums(pa[k], pb[k], sh.pairs);
    __m256i u0, v0, u1, v1;
    Chroma8(s[0], s[1], u0, v0);
    Chroma8(s[2], s[3], u1, v1);
    // Every value lies in -112..111: signed packs keep it, the top bit flip adds 128.
    const __m256i uv = _mm256_xor_si256(
        _mm256_packs_epi16(_mm256_packs_epi32(u0, u1), _mm256_packs_epi32(v0, v1)), _mm256_set1_epi8(-128));
    const __m256i ordered = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(uv, UnpackOrder()), words);
    Store16(u + x / 2, _mm256_castsi256_si128(ordered));
    Store16(v + x / 2, _mm256_extracti128_si256(ordered, 1));
  }
  if (x < width) {
    if constexpr (Bgrx)
      Bgrx32ToPlanar420Rows_SSE2(p0 + x * bpp, p1 + x * bpp, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
    else
      Bgr24ToPlanar420Rows_SSE2(p0 + x * bpp, p1 + x * bpp, y0 + x, y1 + x, u + x / 2, v + x / 2, width - x);
  }
}

}  // namespace

void Bgr24ToPlanar420Rows_AVX2(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                               uint8_t* v, int32_t width) {
  BgrToPlanarRows<false>(p0, p1, y0, y1, u, v, width);
}
void Bgrx32ToPlanar420Rows_AVX2(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u,
                                uint8_t* v, int32_t width) {
  BgrToPlanarRows<true>(p0, p1, y0, y1, u, v, width);
}
void Planar420ToBgr24Rows_AVX2(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, int32_t width) {
  PlanarToBgrRows<false>(p0, p1, y0, y1, u, v, width);
}
void Planar420ToBgrx32Rows_AVX2(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, int32_t width) {
  PlanarToBgrRows<true>(p0, p1, y0, y1, u, v, width);
}
void Planar420ToBgrx32OpaqueRows_AVX2(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1,
                                      const uint8_t* u, const uint8_t* v, int32_t width) {
  PlanarToBgrRows<true, true>(p0, p1, y0, y1, u, v, width);
}

}  // namespace framekit
