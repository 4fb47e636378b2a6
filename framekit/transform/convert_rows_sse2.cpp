// SSE2 kernels of the conversion rows and the planar copy (every x86-64 processor has SSE2).
// The row kernels take 16 pixels of two rows per step and only widths that are multiples of 16;
// the frame loops and the columns after the last multiple of 16 are baseline code
// (convert_rows.cpp).
#include <cstring>

#include "row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framekit {

using rows::DriveFrame;
using rows::Layout;

#if defined(__SSE2__)
namespace {

// ---- stores ---------------------------------------------------------------------------------
template <bool Stream>
inline void Store16(uint8_t* p, __m128i v) {
  // x advances by 16, so the alignment found at the start of a row holds for all of it: a row is
  // streamed whole or not at all. The streaming store faults on an address that is not a multiple
  // of 16, hence the test. The two luma rows can differ when their distance is not a multiple of
  // 16.
  if constexpr (Stream) {
    if ((reinterpret_cast<uintptr_t>(p) & 15) == 0) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
      return;
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Writes the low 8 bytes only, the chroma of one 16-pixel step, so the store ends exactly where
// the samples end.
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads exactly 8 bytes and zeroes the upper half; a 16-byte load would run past the chroma of the
// last step.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Byte masks selecting one 3-byte pixel of each 4-byte slot.
inline __m128i SlotMask(int slot) {
  // Slot 1, for example, sets bytes 4, 5 and 6 and leaves byte 7 zero, so the fourth byte of a
  // pixel drops out under every mask.
  alignas(16) uint8_t m[16] = {};
  m[4 * slot] = m[4 * slot + 1] = m[4 * slot + 2] = 0xFF;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Four 3-byte pixels in bytes 0..11 spread to four 4-byte pixels with a zero fourth byte.
inline __m128i ExpandBgr24(__m128i v) {
  // Pixel k starts at byte 3k and has to land at 4k, so it moves up by k bytes: pixel 2 goes from
  // bytes 6..8 to 8..10. The masks cut away the neighbours, including whatever the load brought in
  // bytes 12..15.
  const __m128i p0 = _mm_and_si128(v, SlotMask(0));
  const __m128i p1 = _mm_and_si128(_mm_slli_si128(v, 1), SlotMask(1));
  const __m128i p2 = _mm_and_si128(_mm_slli_si128(v, 2), SlotMask(2));
  const __m128i p3 = _mm_and_si128(_mm_slli_si128(v, 3), SlotMask(3));
  return _mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3));
}
// The reverse: four 4-byte pixels packed into bytes 0..11.
inline __m128i CompactToBgr24(__m128i v) {
  // Here the mask comes before the shift, so the x byte is gone before pixels close up. Bytes
  // 12..15 of the result are zero, which Row16 relies on when it ORs neighbouring groups together.
  const __m128i p0 = _mm_and_si128(v, SlotMask(0));
  const __m128i p1 = _mm_srli_si128(_mm_and_si128(v, SlotMask(1)), 1);
  const __m128i p2 = _mm_srli_si128(_mm_and_si128(v, SlotMask(2)), 2);
  const __m128i p3 = _mm_srli_si128(_mm_and_si128(v, SlotMask(3)), 3);
  return _mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3));
}

// Sixteen pixels of a row as four registers of 4-byte B, G, R, x pixels.
template <Layout L>
inline void LoadBgrx(const uint8_t* p, __m128i px[4]) {
  if constexpr (L == Layout::Bgrx32) {
    for (int i = 0; i < 4; ++i) px[i] = Load16(p + 16 * i);
  } else {
    static_assert(L == Layout::Bgr24);
    // Each load starts 12 bytes after the last and uses only its first 12 bytes. The fourth group
    // is bytes 36..47: loading at 36 would read up to byte 51, so it loads 32..47 and shifts the 4
    // surplus bytes out.
    px[0] = ExpandBgr24(Load16(p));
    px[1] = ExpandBgr24(Load16(p + 12));
    px[2] = ExpandBgr24(Load16(p + 24));
    px[3] = ExpandBgr24(_mm_srli_si128(Load16(p + 32), 4));  // stays inside the 48 bytes
  }
}

// B, G and R of eight pixels (two registers of four) in 16-bit lanes.
inline void SplitChannels(__m128i a, __m128i b, __m128i& B, __m128i& G, __m128i& R) {
  // The masks leave values of 0..255, so the signed pack never saturates, and the x byte is
  // ignored whatever it holds. Pixels of a fill lanes 0-3, those of b lanes 4-7.
  const __m128i m = _mm_set1_epi32(0xFF);
  B = _mm_packs_epi32(_mm_and_si128(a, m), _mm_and_si128(b, m));
  G = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), m), _mm_and_si128(_mm_srli_epi32(b, 8), m));
  R = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), m), _mm_and_si128(_mm_srli_epi32(b, 16), m));
}

// ((66 R + 129 G + 25 B) >> 8) + 16; the sum stays below 65536, so unsigned 16-bit lanes hold it.
inline __m128i Luma16(__m128i B, __m128i G, __m128i R) {
  // 129 * 255 = 32895 already exceeds the signed range, so the shift below must be the logical
  // one. White gives 220 * 255 = 56100, >> 8 = 219, + 16 = 235; black gives 16.
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(R, _mm_set1_epi16(66)),
                                                  _mm_mullo_epi16(G, _mm_set1_epi16(129))),
                                    _mm_mullo_epi16(B, _mm_set1_epi16(25)));
  return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// Sums of horizontal pixel pairs of two rows (eight 16-bit lanes) into four 32-bit lanes.
inline __m128i BlockSums(__m128i row0, __m128i row1) {
  // Adding the rows first gives at most 510 per lane; the multiply-add by one then joins
  // neighbouring lanes into a 2 x 2 sum of at most 1020.
  return _mm_madd_epi16(_mm_add_epi16(row0, row1), _mm_set1_epi16(1));
}

// (c1 * a + c2 * b + c3 * c) >> 10, + 128, for eight blocks given as 16-bit sums.
inline __m128i Chroma8(__m128i a, __m128i b, __m128i c, __m128i c12, __m128i c30) {
  // The shift by 10 is 8 bits of coefficient scale and 2 bits for the four pixels in each sum.
  // Interleaving a with b, and c with zero, lets each multiply-add produce one 32-bit result per
  // block, since the products do not fit 16 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c12),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), c30));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), c12),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), c30));
  // The bias is added after the shift, which rounds toward minus infinity. U of a pure blue block:
  // 112 * 1020 = 114240, >> 10 = 111, + 128 = 239. The opposite extreme, -114240, gives -112 and
  // so 16.
  const __m128i bias = _mm_set1_epi32(128);
  const __m128i r = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(lo, 10), bias),
                                    _mm_add_epi32(_mm_srai_epi32(hi, 10), bias));
  // Both halves hold the same eight bytes; callers keep the low half through Store8.
  return _mm_packus_epi16(r, r);
}

// Converts two rows of B G R (x) pixels into two luma rows and one row each of U and V. A step
// loads 16 pixels of both rows, splits them into 16-bit channels, takes luma per pixel, and takes
// chroma from the sums of 2 x 2 blocks.
template <Layout L>
struct RgbToPlanarSimd {
  void operator()(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t width) const {
    constexpr int bpp = rows::BytesPerPixel(L);
    // The loop does not check the remainder: a width of 20 would run a second full step and touch
    // pixels up to 32.
    const int32_t simd = width;  // a multiple of 16
    // Each set of three coefficients adds up to zero (112 - 74 - 38 and 112 - 94 - 18), so a grey
    // block gives exactly 128 in both planes.
    const __m128i uCoef = _mm_setr_epi16(112, -74, 112, -74, 112, -74, 112, -74);
    const __m128i uCoef3 = _mm_setr_epi16(-38, 0, -38, 0, -38, 0, -38, 0);
    const __m128i vCoef = _mm_setr_epi16(112, -94, 112, -94, 112, -94, 112, -94);
    const __m128i vCoef3 = _mm_setr_epi16(-18, 0, -18, 0, -18, 0, -18, 0);
    for (int32_t x = 0; x < simd; x += 16) {
      __m128i a[4], b[4];
      LoadBgrx<L>(p0 + x * bpp, a);
      LoadBgrx<L>(p1 + x * bpp, b);
      __m128i aB[2], aG[2], aR[2], bB[2], bG[2], bR[2];
      // h picks the half of the step: pixels 0-7, then 8-15.
      for (int h = 0; h < 2; ++h) {
        SplitChannels(a[2 * h], a[2 * h + 1], aB[h], aG[h], aR[h]);
        SplitChannels(b[2 * h], b[2 * h + 1], bB[h], bG[h], bR[h]);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                       _mm_packus_epi16(Luma16(aB[0], aG[0], aR[0]), Luma16(aB[1], aG[1], aR[1])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                       _mm_packus_epi16(Luma16(bB[0], bG[0], bR[0]), Luma16(bB[1], bG[1], bR[1])));
      // Sums are at most 1020, so the signed pack keeps them; the lanes end up in block order
      // 0..7.
      const __m128i sb = _mm_packs_epi32(BlockSums(aB[0], bB[0]), BlockSums(aB[1], bB[1]));
      const __m128i sg = _mm_packs_epi32(BlockSums(aG[0], bG[0]), BlockSums(aG[1], bG[1]));
      const __m128i sr = _mm_packs_epi32(BlockSums(aR[0], bR[0]), BlockSums(aR[1], bR[1]));
      Store8(u + x / 2, Chroma8(sb, sg, sr, uCoef, uCoef3));
      // Red and blue swap places against the U call, because vCoef pairs 112 with the first
      // argument and vCoef3 gives -18 to the last.
      Store8(v + x / 2, Chroma8(sr, sg, sb, vCoef, vCoef3));
    }
  }
};

// Packed 4:2:2 into 4:2:0: rounding byte averages; Stream writes Y with non-temporal stores.
template <Layout L, bool Stream>
struct Packed422ToPlanarSimd {
  void operator()(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t width) const {
    const int32_t simd = width;  // a multiple of 16
    const __m128i low = _mm_set1_epi16(0x00FF);
    // Words are little-endian: in Yuyv the luma is the low byte of each word and the chroma the
    // high one, in Uyvy the reverse. Either way the result is 0..255 per lane, so the packs below
    // do not clamp.
    auto luma = [&](__m128i w) { return L == Layout::Yuyv422 ? _mm_and_si128(w, low) : _mm_srli_epi16(w, 8); };
    auto chroma = [&](__m128i w) { return L == Layout::Yuyv422 ? _mm_srli_epi16(w, 8) : _mm_and_si128(w, low); };
    for (int32_t x = 0; x < simd; x += 16) {
      const __m128i a0 = Load16(p0 + 2 * x), a1 = Load16(p0 + 2 * x + 16);
      const __m128i b0 = Load16(p1 + 2 * x), b1 = Load16(p1 + 2 * x + 16);
      Store16<Stream>(y0 + x, _mm_packus_epi16(luma(a0), luma(a1)));
      Store16<Stream>(y1 + x, _mm_packus_epi16(luma(b0), luma(b1)));
      // U0 V0 U1 V1 ... of the eight blocks, averaged half up.
      const __m128i c =
          _mm_avg_epu8(_mm_packus_epi16(chroma(a0), chroma(a1)), _mm_packus_epi16(chroma(b0), chroma(b1)));
      // U comes before V in both layouts, so U sits in the even bytes. Chroma is averaged only
      // between the two rows, as 4:2:2 already has one sample per pixel pair: 10 and 13 give 12.
      const __m128i uu = _mm_and_si128(c, low), vv = _mm_srli_epi16(c, 8);
      Store8(u + x / 2, _mm_packus_epi16(uu, uu));
      Store8(v + x / 2, _mm_packus_epi16(vv, vv));
    }
  }
};

// 4:2:0 into B G R (x) with 6-bit coefficients in saturating signed 16-bit lanes.
template <Layout L>
struct PlanarToRgbSimd {
  // Computed once per eight pixels and used for both rows, which share their chroma.
  struct Terms {
    __m128i ub, uvg, vr;  // 129 u, 25 u + 52 v, 102 v of eight pixels
  };
  static Terms ChromaTerms(__m128i u8, __m128i v8) {
    // Centred samples lie in -128..127, so the largest product, 129 * -128 = -16512, fits a signed
    // 16-bit lane; saturation only comes into play once luma is added.
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), c128);
    const __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), c128);
    return {_mm_mullo_epi16(uu, _mm_set1_epi16(129)),
            _mm_adds_epi16(_mm_mullo_epi16(uu, _mm_set1_epi16(25)), _mm_mullo_epi16(vv, _mm_set1_epi16(52))),
            _mm_mullo_epi16(vv, _mm_set1_epi16(102))};
  }
  // Channels of eight pixels as bytes in the low half of each result's 16-bit lanes.
  static void Pixels(__m128i y8, const Terms& t, __m128i& B, __m128i& G, __m128i& R) {
    const __m128i zero = _mm_setzero_si128();
    // Saturation matters for bright input: Y = 255 and U = 255 give 17686 + 16383 = 34069, held at
    // 32767, which ends up as 255. A wrapping add would turn negative and end up as 0. Results
    // here can still lie outside 0..255; the unsigned packs in Row16 clamp them.
    const __m128i yy = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), _mm_set1_epi16(16)),
                                       _mm_set1_epi16(74));
    B = _mm_srai_epi16(_mm_adds_epi16(yy, t.ub), 6);
    G = _mm_srai_epi16(_mm_subs_epi16(yy, t.uvg), 6);
    R = _mm_srai_epi16(_mm_adds_epi16(yy, t.vr), 6);
  }
  static void Row16(uint8_t* p, const uint8_t* yr, const Terms& lo, const Terms& hi) {
    const __m128i yv = Load16(yr);
    __m128i bl, gl, rl, bh, gh, rh;
    Pixels(yv, lo, bl, gl, rl);
    // Pixels reads only the low eight bytes, so the upper half of the luma is shifted down and
    // paired with the terms of pixels 8-15.
    Pixels(_mm_srli_si128(yv, 8), hi, bh, gh, rh);
    const __m128i B = _mm_packus_epi16(bl, bh), G = _mm_packus_epi16(gl, gh), R = _mm_packus_epi16(rl, rh);
    const __m128i x = L == Layout::Bgrx32Opaque ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(B, G), bgHi = _mm_unpackhi_epi8(B, G);
    const __m128i r0Lo = _mm_unpacklo_epi8(R, x), r0Hi = _mm_unpackhi_epi8(R, x);
    const __m128i px[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo),
                           _mm_unpacklo_epi16(bgHi, r0Hi), _mm_unpackhi_epi16(bgHi, r0Hi)};
    if constexpr (L == Layout::Bgrx32 || L == Layout::Bgrx32Opaque) {
      for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), px[i]);
    } else {
      static_assert(L == Layout::Bgr24);
      const __m128i c0 = CompactToBgr24(px[0]), c1 = CompactToBgr24(px[1]);
      const __m128i c2 = CompactToBgr24(px[2]), c3 = CompactToBgr24(px[3]);
      // Four groups of 12 bytes fill three registers: the first takes c0 and 4 bytes of c1, the
      // second the other 8 of c1 and 8 of c2, the third the last 4 of c2 and all of c3.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
    }
  }
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    constexpr int bpp = rows::BytesPerPixel(L);
    const int32_t simd = width;  // a multiple of 16
    for (int32_t x = 0; x < simd; x += 16) {
      const __m128i u8 = Load8(u + x / 2), v8 = Load8(v + x / 2);
      // Every chroma sample serves two neighbouring pixels.
      const __m128i ud = _mm_unpacklo_epi8(u8, u8), vd = _mm_unpacklo_epi8(v8, v8);
      // After doubling, the low eight bytes serve pixels 0-7 and the high eight pixels 8-15.
      const Terms lo = ChromaTerms(ud, vd);
      const Terms hi = ChromaTerms(_mm_srli_si128(ud, 8), _mm_srli_si128(vd, 8));
      Row16(p0 + x * bpp, y0 + x, lo, hi);
      Row16(p1 + x * bpp, y1 + x, lo, hi);
    }
  }
};

// Interleaves planar 4:2:0 into two packed 4:2:2 rows without arithmetic. Both rows receive the
// same U and V samples, so chroma is repeated vertically.
template <Layout L>
struct PlanarToPacked422Simd {
  static void Row16(uint8_t* p, const uint8_t* yr, __m128i uv) {
    const __m128i yv = Load16(yr);
    // uv holds U0 V0 U1 V1 and so on; with luma first the bytes come out as Y0 U0 Y1 V0, with
    // chroma first as U0 Y0 V0 Y1.
    if constexpr (L == Layout::Yuyv422) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(yv, uv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(yv, uv));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(uv, yv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(uv, yv));
    }
  }
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    const int32_t simd = width;  // a multiple of 16
    for (int32_t x = 0; x < simd; x += 16) {
      const __m128i uv = _mm_unpacklo_epi8(Load8(u + x / 2), Load8(v + x / 2));
      Row16(p0 + 2 * x, y0 + x, uv);
      Row16(p1 + 2 * x, y1 + x, uv);
    }
  }
};

}  // namespace

// Two-row kernels over widths that are multiples of 16; the frame routines of convert_rows.cpp
// finish the columns after them and walk the frame.
#define FRAMEKIT_ROWS(NAME, BLOCK, ...)                                                                \
  void NAME(__VA_ARGS__, int32_t width) { BLOCK{}(p0, p1, y0, y1, u, v, width); }
// The parameter names must stay p0, p1, y0, y1, u, v, since the body of FRAMEKIT_ROWS passes them
// on by name. Here the packed rows are the source; in FRAMEKIT_OUT they are the destination.
#define FRAMEKIT_IN const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v
#define FRAMEKIT_OUT uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v
FRAMEKIT_ROWS(Bgr24ToPlanar420Rows_SSE2, RgbToPlanarSimd<Layout::Bgr24>, FRAMEKIT_IN)
FRAMEKIT_ROWS(Bgrx32ToPlanar420Rows_SSE2, RgbToPlanarSimd<Layout::Bgrx32>, FRAMEKIT_IN)
void Yuyv422ToPlanar420Rows_SSE2(FRAMEKIT_IN, int32_t width) { Packed422ToPlanarSimd<Layout::Yuyv422, false>{}(p0, p1, y0, y1, u, v, width); }
// The 4:2:2 readers are spelled out because the comma in their template arguments would split the
// macro's BLOCK argument.
void Uyvy422ToPlanar420Rows_SSE2(FRAMEKIT_IN, int32_t width) { Packed422ToPlanarSimd<Layout::Uyvy422, false>{}(p0, p1, y0, y1, u, v, width); }
// The NT kernels issue no fence themselves. Their luma stores are weakly ordered, so
// StreamFence_SSE2 has to run before another thread is told that the rows are ready.
void Yuyv422ToPlanar420Rows_SSE2NT(FRAMEKIT_IN, int32_t width) { Packed422ToPlanarSimd<Layout::Yuyv422, true>{}(p0, p1, y0, y1, u, v, width); }
void Uyvy422ToPlanar420Rows_SSE2NT(FRAMEKIT_IN, int32_t width) { Packed422ToPlanarSimd<Layout::Uyvy422, true>{}(p0, p1, y0, y1, u, v, width); }
FRAMEKIT_ROWS(Planar420ToBgr24Rows_SSE2, PlanarToRgbSimd<Layout::Bgr24>, FRAMEKIT_OUT)
FRAMEKIT_ROWS(Planar420ToBgrx32Rows_SSE2, PlanarToRgbSimd<Layout::Bgrx32>, FRAMEKIT_OUT)
FRAMEKIT_ROWS(Planar420ToBgrx32OpaqueRows_SSE2, PlanarToRgbSimd<Layout::Bgrx32Opaque>, FRAMEKIT_OUT)
FRAMEKIT_ROWS(Planar420ToYuyv422Rows_SSE2, PlanarToPacked422Simd<Layout::Yuyv422>, FRAMEKIT_OUT)
FRAMEKIT_ROWS(Planar420ToUyvy422Rows_SSE2, PlanarToPacked422Simd<Layout::Uyvy422>, FRAMEKIT_OUT)
#undef FRAMEKIT_ROWS
#undef FRAMEKIT_IN
#undef FRAMEKIT_OUT

void StreamFence_SSE2() { _mm_sfence(); }

namespace {

// Needs no alignment and touches exactly n bytes: 37 bytes take two 16-byte steps and a memcpy of
// 5. Zero or negative n copies nothing.
void CopyRowSimd(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Load16(s + i));
  if (i < n) std::memcpy(d + i, s + i, static_cast<size_t>(n - i));
}

// Prefetches the source ahead and writes aligned 64-byte blocks with streaming stores.
void CopyRowStream(uint8_t* d, const uint8_t* s, int32_t n) {
  int32_t i = 0;
  // Bytes up to the next 16-byte boundary of the destination: an address ending in 5 gives 11, an
  // aligned one gives 16 & 15 = 0.
  const int32_t head = static_cast<int32_t>((16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15);
  // Not even one full block would follow the head, so the plain copy does the whole row.
  if (n < head + 64) {
    CopyRowSimd(d, s, n);
    return;
  }
  if (head) std::memcpy(d, s, static_cast<size_t>(head));
  i = head;
  for (; i + 64 <= n; i += 64) {
    // Eight blocks ahead. Near the end of a row the address lies past the source, which is
    // harmless because a prefetch does not fault.
    _mm_prefetch(reinterpret_cast<const char*>(s + i + 512), _MM_HINT_NTA);
    // The source keeps its own alignment and needs unaligned loads; only the destination was
    // aligned by the head copy.
    const __m128i a = Load16(s + i), b = Load16(s + i + 16), c = Load16(s + i + 32), e = Load16(s + i + 48);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
  }
  // Fewer than 64 bytes are left, possibly none.
  CopyRowSimd(d + i, s + i, n - i);
}

}  // namespace

void CopyPlanar420_SSE2(uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs, const uint8_t* sY,
                       const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs, int32_t width, int32_t height,
                       int32_t flip) {
  rows::CopyPlanarWith(CopyRowSimd, dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
}

void CopyPlanar420_SSE2NT(uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs, const uint8_t* sY,
                          const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs, int32_t width,
                          int32_t height, int32_t flip) {
  rows::CopyPlanarWith(CopyRowStream, dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
  // One fence after the last plane covers all rows, as CopyRowStream has none. It orders the
  // streamed bytes before any later store, such as a flag announcing the frame.
  _mm_sfence();
}

#else  // no SSE2: the copies stand for the plain one


// Only the two copies exist in this branch. The row kernels and StreamFence_SSE2 are defined under
// __SSE2__ alone, so code that calls them needs the same condition.
void CopyPlanar420_SSE2(uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs, const uint8_t* sY,
                       const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs, int32_t width, int32_t height,
                       int32_t flip) {
  CopyPlanar420_Plain(dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
}
void CopyPlanar420_SSE2NT(uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs, const uint8_t* sY,
                          const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs, int32_t width,
                          int32_t height, int32_t flip) {
  CopyPlanar420_Plain(dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
}
#endif

}  // namespace framekit
