#pragma once
// Pixel row routines of the frame transforms: colour-space conversion between planar 4:2:0
// and nine packed layouts, the planar copy and the deinterlace row filters.
//
// Every routine exists as a plain variant; some also as SSE2 variants, which the MMX, 3DNow!
// and MMX-extension bits of the feature word select, and the four B G R (x) conversions also as
// AVX2 variants, which the AVX2 bit selects. Which variant a transform calls is chosen once, in
// CBaseTransform.
//
// Colour model: BT.601 studio range (Y 16..235, U and V centred on 128), fixed point.
#include <array>
#include <cstddef>
#include <cstdint>

namespace framekit {

// Converts a whole frame between a packed image and Y, U, V planes. The first pointer is the
// packed image whether it is read or written. Width and height are even (an odd last column or
// row is left to ConvertRows); the interlaced forms pair rows of one field. With flip 1 the
// packed rows are taken in reverse order; the planar side is never flipped.
using ConvertRowsFn = void (*)(uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                               int32_t yStride, int32_t uvStride, int32_t width, int32_t height, int32_t flip);
// Copies W x H bytes of Y and W/2 x H/2 bytes of U and V; with flip 1 the rows of every plane
// are written in reverse order.
using CopyPlanarFn = void (*)(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int32_t dstYStride, int32_t dstUVStride,
                              const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcYStride,
                              int32_t srcUVStride, int32_t width, int32_t height, int32_t flip);
// Filters `units` 4-byte units of one row from rows at src, src + stride, src + 2 stride.
using RowFilterFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
using ClearStateFn = void (*)();

// 13-bit fixed-point BT.601 tables of the plain 4:2:0-to-RGB conversions (8192 is 1.0).
// They are compile-time constants, so any thread may read them at any time.
struct YuvTableSet {
  std::array<int32_t, 256> y, ub, ug, vg, vr;
};
constexpr YuvTableSet MakeYuvTables() {
  YuvTableSet t{};
  for (int32_t i = 0; i < 256; ++i) {
    t.y[i] = 9535 * (i - 16);
    t.ub[i] = 16531 * (i - 128);
    t.ug[i] = 3203 * (i - 128);
    t.vg[i] = 6660 * (i - 128);
    t.vr[i] = 13074 * (i - 128);
  }
  return t;
}
inline constexpr YuvTableSet kYuvTables = MakeYuvTables();
inline constexpr const std::array<int32_t, 256>& YuvTableY = kYuvTables.y;
inline constexpr const std::array<int32_t, 256>& YuvTableUB = kYuvTables.ub;
inline constexpr const std::array<int32_t, 256>& YuvTableUG = kYuvTables.ug;
inline constexpr const std::array<int32_t, 256>& YuvTableVG = kYuvTables.vg;
inline constexpr const std::array<int32_t, 256>& YuvTableVR = kYuvTables.vr;

// ---- plain variants -------------------------------------------------------------------------
#define FRAMEKIT_CONVERT_DECL(NAME)                                                                          \
  void NAME(uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v, int32_t yStride, \
            int32_t uvStride, int32_t width, int32_t height, int32_t flip)

// Packed into planar 4:2:0.
FRAMEKIT_CONVERT_DECL(Rgb555ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Rgb565ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Bgr24ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Bgrx32ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Xbgr32ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Rgbx32ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Xrgb32ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Yuyv422ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Uyvy422ToPlanar420_Plain);
FRAMEKIT_CONVERT_DECL(Rgb555ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Rgb565ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Bgr24ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Bgrx32ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Xbgr32ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Rgbx32ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Xrgb32ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Yuyv422ToPlanar420Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Uyvy422ToPlanar420Interlaced_Plain);
// Planar 4:2:0 into packed.
FRAMEKIT_CONVERT_DECL(Planar420ToRgb555_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToRgb565_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToBgr24_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToXbgr32_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToRgbx32_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToXrgb32_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToYuyv422_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToUyvy422_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToRgb555Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToRgb565Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToBgr24Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToXbgr32Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToRgbx32Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToXrgb32Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToYuyv422Interlaced_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToUyvy422Interlaced_Plain);

// ---- SSE2 variants --------------------------------------------------------------------------
// Frame routines of any width: the SSE2 row kernels below over the columns up to the last
// multiple of 16, the plain formula after them. "SSE2NT" variants write with non-temporal
// stores and end with a store fence. All compute the bytes of their plain variants, except
// Planar420ToBgr24_SSE2 and Planar420ToBgrx32_SSE2, which use 6-bit coefficients in saturating
// signed 16-bit lanes (in every column).
FRAMEKIT_CONVERT_DECL(Bgr24ToPlanar420_SSE2);
FRAMEKIT_CONVERT_DECL(Bgrx32ToPlanar420_SSE2);
FRAMEKIT_CONVERT_DECL(Yuyv422ToPlanar420_SSE2);
FRAMEKIT_CONVERT_DECL(Uyvy422ToPlanar420_SSE2);
FRAMEKIT_CONVERT_DECL(Yuyv422ToPlanar420_SSE2NT);
FRAMEKIT_CONVERT_DECL(Uyvy422ToPlanar420_SSE2NT);
FRAMEKIT_CONVERT_DECL(Planar420ToBgr24_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToYuyv422_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToUyvy422_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToYuyv422Interlaced_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToUyvy422Interlaced_SSE2);

// ---- AVX2 variants --------------------------------------------------------------------------
// The bytes of the SSE2 variants of the same names, 32 columns per step (the AVX2 row kernels
// below, the SSE2 kernels for a last step of 16, the plain formula after the last multiple of
// 16). On a processor without AVX2 they run the SSE2 variants.
FRAMEKIT_CONVERT_DECL(Bgr24ToPlanar420_AVX2);
FRAMEKIT_CONVERT_DECL(Bgrx32ToPlanar420_AVX2);
FRAMEKIT_CONVERT_DECL(Planar420ToBgr24_AVX2);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32_AVX2);

// 4:2:0 into B G R with the fourth byte 255 instead of 0, otherwise the bytes of the
// Planar420ToBgrx32 variants of the same suffix: the frame transform's opaque output in one pass.
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32Opaque_Plain);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32Opaque_SSE2);
FRAMEKIT_CONVERT_DECL(Planar420ToBgrx32Opaque_AVX2);

// Two-row SSE2 kernels (convert_rows_sse2.cpp) for widths that are multiples of 16.
#define FRAMEKIT_ROWS_IN(NAME) \
  void NAME(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int32_t width)
#define FRAMEKIT_ROWS_OUT(NAME)                                                                             \
  void NAME(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, \
            int32_t width)
FRAMEKIT_ROWS_IN(Bgr24ToPlanar420Rows_SSE2);
FRAMEKIT_ROWS_IN(Bgrx32ToPlanar420Rows_SSE2);
FRAMEKIT_ROWS_IN(Yuyv422ToPlanar420Rows_SSE2);
FRAMEKIT_ROWS_IN(Uyvy422ToPlanar420Rows_SSE2);
FRAMEKIT_ROWS_IN(Yuyv422ToPlanar420Rows_SSE2NT);
FRAMEKIT_ROWS_IN(Uyvy422ToPlanar420Rows_SSE2NT);
FRAMEKIT_ROWS_OUT(Planar420ToBgr24Rows_SSE2);
FRAMEKIT_ROWS_OUT(Planar420ToBgrx32Rows_SSE2);
FRAMEKIT_ROWS_OUT(Planar420ToBgrx32OpaqueRows_SSE2);
FRAMEKIT_ROWS_OUT(Planar420ToYuyv422Rows_SSE2);
FRAMEKIT_ROWS_OUT(Planar420ToUyvy422Rows_SSE2);
// Two-row AVX2 kernels (convert_rows_avx2.cpp) for widths that are multiples of 16; only to be
// called where the processor runs AVX2.
FRAMEKIT_ROWS_IN(Bgr24ToPlanar420Rows_AVX2);
FRAMEKIT_ROWS_IN(Bgrx32ToPlanar420Rows_AVX2);
FRAMEKIT_ROWS_OUT(Planar420ToBgr24Rows_AVX2);
FRAMEKIT_ROWS_OUT(Planar420ToBgrx32Rows_AVX2);
FRAMEKIT_ROWS_OUT(Planar420ToBgrx32OpaqueRows_AVX2);
#undef FRAMEKIT_ROWS_IN
#undef FRAMEKIT_ROWS_OUT
void StreamFence_SSE2();
#undef FRAMEKIT_CONVERT_DECL

void CopyPlanar420_Plain(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int32_t dstYStride, int32_t dstUVStride,
                         const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcYStride,
                         int32_t srcUVStride, int32_t width, int32_t height, int32_t flip);
void CopyPlanar420_SSE2(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int32_t dstYStride, int32_t dstUVStride,
                       const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcYStride,
                       int32_t srcUVStride, int32_t width, int32_t height, int32_t flip);
void CopyPlanar420_SSE2NT(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int32_t dstYStride, int32_t dstUVStride,
                          const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcYStride,
                          int32_t srcUVStride, int32_t width, int32_t height, int32_t flip);

// ---- deinterlace row filters ----------------------------------------------------------------
// Per byte, each term truncated before the sum (so nothing exceeds 255):
//   AverageRows    floor(a/2) + floor(b/2)             a = src, b = src + stride
//   BlendThreeRows floor(r0/4) + floor(r1/2) + floor(r2/4)   rows src, +stride, +2 stride
//   InterpolateRow floor(r0/2) + floor(r2/2)           rows src and src + 2 stride
void AverageRows(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
void BlendThreeRows_Plain(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
void InterpolateRow_Plain(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
// SSE2: any unit count (baseline wrappers), and the kernels for even unit counts.
void BlendThreeRows_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
void InterpolateRow_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
void BlendThreeRowsEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);
void InterpolateRowEven_SSE2(uint8_t* dst, const uint8_t* src, int32_t units, int32_t srcStride);

// ---- SIMD state -----------------------------------------------------------------------------
void ClearSimdState_None();
void ClearSimdState_Emms();
void ClearSimdState_Femms();  // FEMMS where the processor has 3DNow!, else EMMS

// ---- driving a conversion over a frame ------------------------------------------------------
enum class ConvertDirection : int32_t { PackedToPlanar, PlanarToPacked };

// Runs `routine` over the frame so that a SIMD variant converts the first (even width with the
// lowest four bits cleared) columns and `plain` the even columns left; when routine is plain it
// converts the whole even width. The last column of an odd width and the last row of an odd
// height are converted too, from their own pixels, with the chroma of the nearest block (or
// neutral chroma when the planes have none); on the way into 4:2:0 such a partial block
// contributes only its Y. bytesPerPixel is 2, 3 or 4 for the packed side.
//
// On the way out of 4:2:0 `edge` may name chroma of their own for that odd last column and odd
// last row: where they lie outside the picture (a border band), the nearest block is picture
// and its chroma would tint the band.
struct OddEdgeChroma {
  bool column = false;  // the odd last column takes u, v instead of the nearest block's chroma
  bool row = false;     // the odd last row does
  uint8_t u = 128, v = 128;
};
void ConvertRows(uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v, int32_t yStride,
                 int32_t uvStride, int32_t width, int32_t height, int32_t flip, ConvertRowsFn routine,
                 ConvertRowsFn plain, int32_t bytesPerPixel, ConvertDirection direction,
                 const OddEdgeChroma& edge = {});

// Deinterlaces one plane of `rows` rows of `rowBytes` bytes: method 0 blends every row with its
// neighbours, method 1 keeps the even rows and rebuilds the odd rows between them (the last pair,
// and an odd last row, are copied). The filters given run on the whole 4-byte units of a row;
// the bytes after them take the same per-byte formula.
void DeinterlacePlane(int32_t method, RowFilterFn blendThree, RowFilterFn interpolate, uint8_t* dst,
                      int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t rowBytes, int32_t rows);

}  // namespace framekit
