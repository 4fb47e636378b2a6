// Plain variants of the conversion rows, the planar copy and the column split of ConvertRows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "row_kernels.h"

namespace framekit {

using rows::DriveFrame;
using rows::Layout;

namespace {

// Layout and interlacing are template parameters, so each instantiation keeps the same
// ten-argument signature and its address fits a ConvertRowsFn. Only at the DriveFrame call does
// the interlacing become an ordinary argument.
template <Layout L, bool Interlaced>
void RgbToPlanar(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                 int32_t w, int32_t h, int32_t flip) {
  DriveFrame(rows::RgbToPlanarBlock<L>{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
}
template <Layout L, bool Interlaced>
void Packed422ToPlanar(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                       int32_t w, int32_t h, int32_t flip) {
  DriveFrame(rows::Packed422ToPlanarBlock<L>{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
}
template <Layout L, bool Interlaced>
void PlanarToRgb(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                 int32_t w, int32_t h, int32_t flip) {
  DriveFrame(rows::PlanarToRgbBlock<L>{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
}
// The 16-bit layouts have a block type of their own on the way out, whereas on the way in they
// share RgbToPlanarBlock with the 24-bit and 32-bit layouts.
template <Layout L, bool Interlaced>
void PlanarToRgb16(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                   int32_t w, int32_t h, int32_t flip) {
  DriveFrame(rows::PlanarToRgb16Block<L>{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
}
template <Layout L, bool Interlaced>
void PlanarToPacked422(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                       int32_t w, int32_t h, int32_t flip) {
  DriveFrame(rows::PlanarToPacked422Block<L>{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
}

}  // namespace

// The templates above are local to this file, so the macro wraps each instantiation in a named
// function that other files can link to and whose address identifies the variant.
#define FRAMEKIT_DEFINE(NAME, IMPL, LAYOUT, INTERLACED)                                                   \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,     \
            int32_t w, int32_t h, int32_t flip) {                                                       \
    IMPL<Layout::LAYOUT, INTERLACED>(packed, ps, y, u, v, ys, cs, w, h, flip);                          \
  }

// CBaseTransform forms its default initialisers by pasting _Plain onto each name in
// FRAMEKIT_CONVERSION_MEMBERS, so a new table member needs a definition here too.
// Planar420ToBgrx32Opaque_Plain has no table member and is reached by name only.
FRAMEKIT_DEFINE(Rgb555ToPlanar420_Plain, RgbToPlanar, Rgb555, false)
FRAMEKIT_DEFINE(Rgb565ToPlanar420_Plain, RgbToPlanar, Rgb565, false)
FRAMEKIT_DEFINE(Bgr24ToPlanar420_Plain, RgbToPlanar, Bgr24, false)
FRAMEKIT_DEFINE(Bgrx32ToPlanar420_Plain, RgbToPlanar, Bgrx32, false)
FRAMEKIT_DEFINE(Xbgr32ToPlanar420_Plain, RgbToPlanar, Xbgr32, false)
FRAMEKIT_DEFINE(Rgbx32ToPlanar420_Plain, RgbToPlanar, Rgbx32, false)
FRAMEKIT_DEFINE(Xrgb32ToPlanar420_Plain, RgbToPlanar, Xrgb32, false)
FRAMEKIT_DEFINE(Yuyv422ToPlanar420_Plain, Packed422ToPlanar, Yuyv422, false)
FRAMEKIT_DEFINE(Uyvy422ToPlanar420_Plain, Packed422ToPlanar, Uyvy422, false)
FRAMEKIT_DEFINE(Rgb555ToPlanar420Interlaced_Plain, RgbToPlanar, Rgb555, true)
FRAMEKIT_DEFINE(Rgb565ToPlanar420Interlaced_Plain, RgbToPlanar, Rgb565, true)
FRAMEKIT_DEFINE(Bgr24ToPlanar420Interlaced_Plain, RgbToPlanar, Bgr24, true)
FRAMEKIT_DEFINE(Bgrx32ToPlanar420Interlaced_Plain, RgbToPlanar, Bgrx32, true)
FRAMEKIT_DEFINE(Xbgr32ToPlanar420Interlaced_Plain, RgbToPlanar, Xbgr32, true)
FRAMEKIT_DEFINE(Rgbx32ToPlanar420Interlaced_Plain, RgbToPlanar, Rgbx32, true)
FRAMEKIT_DEFINE(Xrgb32ToPlanar420Interlaced_Plain, RgbToPlanar, Xrgb32, true)
FRAMEKIT_DEFINE(Yuyv422ToPlanar420Interlaced_Plain, Packed422ToPlanar, Yuyv422, true)
FRAMEKIT_DEFINE(Uyvy422ToPlanar420Interlaced_Plain, Packed422ToPlanar, Uyvy422, true)

FRAMEKIT_DEFINE(Planar420ToRgb555_Plain, PlanarToRgb16, Rgb555, false)
FRAMEKIT_DEFINE(Planar420ToRgb565_Plain, PlanarToRgb16, Rgb565, false)
FRAMEKIT_DEFINE(Planar420ToBgr24_Plain, PlanarToRgb, Bgr24, false)
FRAMEKIT_DEFINE(Planar420ToBgrx32_Plain, PlanarToRgb, Bgrx32, false)
FRAMEKIT_DEFINE(Planar420ToBgrx32Opaque_Plain, PlanarToRgb, Bgrx32Opaque, false)
FRAMEKIT_DEFINE(Planar420ToXbgr32_Plain, PlanarToRgb, Xbgr32, false)
FRAMEKIT_DEFINE(Planar420ToRgbx32_Plain, PlanarToRgb, Rgbx32, false)
FRAMEKIT_DEFINE(Planar420ToXrgb32_Plain, PlanarToRgb, Xrgb32, false)
FRAMEKIT_DEFINE(Planar420ToYuyv422_Plain, PlanarToPacked422, Yuyv422, false)
FRAMEKIT_DEFINE(Planar420ToUyvy422_Plain, PlanarToPacked422, Uyvy422, false)
FRAMEKIT_DEFINE(Planar420ToRgb555Interlaced_Plain, PlanarToRgb16, Rgb555, true)
FRAMEKIT_DEFINE(Planar420ToRgb565Interlaced_Plain, PlanarToRgb16, Rgb565, true)
FRAMEKIT_DEFINE(Planar420ToBgr24Interlaced_Plain, PlanarToRgb, Bgr24, true)
FRAMEKIT_DEFINE(Planar420ToBgrx32Interlaced_Plain, PlanarToRgb, Bgrx32, true)
FRAMEKIT_DEFINE(Planar420ToXbgr32Interlaced_Plain, PlanarToRgb, Xbgr32, true)
FRAMEKIT_DEFINE(Planar420ToRgbx32Interlaced_Plain, PlanarToRgb, Rgbx32, true)
FRAMEKIT_DEFINE(Planar420ToXrgb32Interlaced_Plain, PlanarToRgb, Xrgb32, true)
FRAMEKIT_DEFINE(Planar420ToYuyv422Interlaced_Plain, PlanarToPacked422, Yuyv422, true)
FRAMEKIT_DEFINE(Planar420ToUyvy422Interlaced_Plain, PlanarToPacked422, Uyvy422, true)
#undef FRAMEKIT_DEFINE

void CopyPlanar420_Plain(uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs, const uint8_t* sY,
                         const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs, int32_t width,
                         int32_t height, int32_t flip) {
  // The lambda is the row copier handed to the shared plane walk. Because it is memcpy, source and
  // destination rows must not overlap, and n must not be negative or the cast turns it into a huge
  // size.
  rows::CopyPlanarWith([](uint8_t* d, const uint8_t* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); },
                       dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
}

// ---- SSE2 frame routines: the SSE2 row kernels up to the last multiple of 16 columns, the
// plain formula after them, over the plain frame walk. ----------------------------------------
#if defined(__SSE2__)
namespace {

// Block functor for DriveFrame that joins a SIMD kernel to a scalar tail. It takes two packed rows
// together because in 4:2:0 they share one chroma row. Rows is a template argument, so the kernel
// call is direct and the functor holds no state.
template <auto Rows, class Tail>
struct AnyPackedToPlanar {
  void operator()(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t width) const {
    // Clearing the low four bits rounds down to a multiple of 16: a width of 38 gives 32, and a
    // width of 15 gives 0.
    const int32_t n = width & ~15;
    // Below 16 columns the kernel is skipped and the tail does the whole width.
    if (n > 0) Rows(p0, p1, y0, y1, u, v, n);
    // The pointers are still those of column 0. The tail gets the column range n to width instead,
    // so for a width of 38 it starts at column 32 and does its own offsetting.
    Tail::Run(p0, p1, y0, y1, u, v, n, width);
  }
};
// Counterpart for writing packed rows. The kernel produces both rows in one call, while the tail
// works one row at a time.
template <auto Rows, class Tail>
struct AnyPlanarToPacked {
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    const int32_t n = width & ~15;
    if (n > 0) Rows(p0, p1, y0, y1, u, v, n);
    // Both tail calls read the same u and v, since one 4:2:0 chroma row serves two luma rows.
    Tail::Row(p0, y0, u, v, n, width);
    Tail::Row(p1, y1, u, v, n, width);
  }
};

// Common body of the SIMD frame routines: Block does the work for the rows and DriveFrame does the
// walking. Interlaced and Fence default to false, so only the routines that need them name them.
template <class Block, bool Interlaced = false, bool Fence = false>
void DriveAny(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs, int32_t w,
              int32_t h, int32_t flip) {
  DriveFrame(Block{}, packed, ps, y, u, v, ys, cs, w, h, flip, Interlaced);
  // Non-temporal stores are weakly ordered, so routines built on the NT kernels fence before
  // returning; otherwise another thread told that the frame is done could still see old bytes. One
  // fence after the last row covers the whole frame.
  if constexpr (Fence) StreamFence_SSE2();
}

}  // namespace

// The macro is variadic because the preprocessor splits the template arguments at their commas.
// __VA_ARGS__ puts them back together, and a trailing "false, true" lands in DriveAny's Interlaced
// and Fence parameters.
#define FRAMEKIT_DEFINE(NAME, ...)                                                                     \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,  \
            int32_t w, int32_t h, int32_t flip) {                                                    \
    DriveAny<__VA_ARGS__>(packed, ps, y, u, v, ys, cs, w, h, flip);                                  \
  }
using rows::Packed422ToPlanarBlock;
using rows::PlanarToPacked422Block;
using rows::PlanarToRgbBlock6;
using rows::RgbToPlanarBlock;
// Each tail must use the same layout as its kernel, or the columns after the last multiple of 16
// would be in another format. The RGB writers end in PlanarToRgbBlock6, not in the
// PlanarToRgbBlock used by the _Plain routines, so a change to one does not reach the other.
FRAMEKIT_DEFINE(Bgr24ToPlanar420_SSE2, AnyPackedToPlanar<Bgr24ToPlanar420Rows_SSE2, RgbToPlanarBlock<Layout::Bgr24>>)
FRAMEKIT_DEFINE(Bgrx32ToPlanar420_SSE2, AnyPackedToPlanar<Bgrx32ToPlanar420Rows_SSE2, RgbToPlanarBlock<Layout::Bgrx32>>)
FRAMEKIT_DEFINE(Yuyv422ToPlanar420_SSE2,
                AnyPackedToPlanar<Yuyv422ToPlanar420Rows_SSE2, Packed422ToPlanarBlock<Layout::Yuyv422>>)
FRAMEKIT_DEFINE(Uyvy422ToPlanar420_SSE2,
                AnyPackedToPlanar<Uyvy422ToPlanar420Rows_SSE2, Packed422ToPlanarBlock<Layout::Uyvy422>>)
FRAMEKIT_DEFINE(Yuyv422ToPlanar420_SSE2NT,
                AnyPackedToPlanar<Yuyv422ToPlanar420Rows_SSE2NT, Packed422ToPlanarBlock<Layout::Yuyv422>>, false,
                true)
FRAMEKIT_DEFINE(Uyvy422ToPlanar420_SSE2NT,
                AnyPackedToPlanar<Uyvy422ToPlanar420Rows_SSE2NT, Packed422ToPlanarBlock<Layout::Uyvy422>>, false,
                true)
FRAMEKIT_DEFINE(Planar420ToBgr24_SSE2, AnyPlanarToPacked<Planar420ToBgr24Rows_SSE2, PlanarToRgbBlock6<Layout::Bgr24>>)
FRAMEKIT_DEFINE(Planar420ToBgrx32_SSE2,
                AnyPlanarToPacked<Planar420ToBgrx32Rows_SSE2, PlanarToRgbBlock6<Layout::Bgrx32>>)
FRAMEKIT_DEFINE(Planar420ToBgrx32Opaque_SSE2,
                AnyPlanarToPacked<Planar420ToBgrx32OpaqueRows_SSE2, PlanarToRgbBlock6<Layout::Bgrx32Opaque>>)
FRAMEKIT_DEFINE(Planar420ToYuyv422_SSE2,
                AnyPlanarToPacked<Planar420ToYuyv422Rows_SSE2, PlanarToPacked422Block<Layout::Yuyv422>>)
FRAMEKIT_DEFINE(Planar420ToUyvy422_SSE2,
                AnyPlanarToPacked<Planar420ToUyvy422Rows_SSE2, PlanarToPacked422Block<Layout::Uyvy422>>)
FRAMEKIT_DEFINE(Planar420ToYuyv422Interlaced_SSE2,
                AnyPlanarToPacked<Planar420ToYuyv422Rows_SSE2, PlanarToPacked422Block<Layout::Yuyv422>>, true)
FRAMEKIT_DEFINE(Planar420ToUyvy422Interlaced_SSE2,
                AnyPlanarToPacked<Planar420ToUyvy422Rows_SSE2, PlanarToPacked422Block<Layout::Uyvy422>>, true)
#undef FRAMEKIT_DEFINE

// ---- AVX2 frame routines: the AVX2 row kernels where the processor runs them (a feature word
// may claim AVX2 elsewhere), else the SSE2 kernels, which compute the same bytes. ---------------
#if defined(FRAMEKIT_HAVE_AVX2)
namespace {
// SelectRowRoutines accepts a negative word as given, so the AVX2 entries can be chosen without
// asking the processor. This check, made when the routine is called, avoids an illegal instruction
// there. The function-local static queries the processor once, with thread-safe initialisation.
bool Avx2Runs() {
  static const bool runs = __builtin_cpu_supports("avx2");
  return runs;
}
}  // namespace
// KERNEL is passed without its suffix so that both variants can be pasted from it. The split is
// still at multiples of 16, so an AVX2 kernel can be given 48 columns and must handle the 16 left
// after a 32-column step itself.
#define FRAMEKIT_DEFINE(NAME, ANY, KERNEL, TAIL)                                                   \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs, \
            int32_t w, int32_t h, int32_t flip) {                                                   \
    if (Avx2Runs())                                                                                 \
      DriveAny<ANY<KERNEL##_AVX2, TAIL>>(packed, ps, y, u, v, ys, cs, w, h, flip);                  \
    else                                                                                            \
      DriveAny<ANY<KERNEL##_SSE2, TAIL>>(packed, ps, y, u, v, ys, cs, w, h, flip);                  \
  }
#else  // built without the AVX2 kernels
// The _AVX2 names are still defined in this build, because SelectRowRoutines refers to them
// unconditionally.
#define FRAMEKIT_DEFINE(NAME, ANY, KERNEL, TAIL)                                                   \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs, \
            int32_t w, int32_t h, int32_t flip) {                                                   \
    DriveAny<ANY<KERNEL##_SSE2, TAIL>>(packed, ps, y, u, v, ys, cs, w, h, flip);                    \
  }
#endif
FRAMEKIT_DEFINE(Bgr24ToPlanar420_AVX2, AnyPackedToPlanar, Bgr24ToPlanar420Rows, RgbToPlanarBlock<Layout::Bgr24>)
FRAMEKIT_DEFINE(Bgrx32ToPlanar420_AVX2, AnyPackedToPlanar, Bgrx32ToPlanar420Rows, RgbToPlanarBlock<Layout::Bgrx32>)
FRAMEKIT_DEFINE(Planar420ToBgr24_AVX2, AnyPlanarToPacked, Planar420ToBgr24Rows, PlanarToRgbBlock6<Layout::Bgr24>)
FRAMEKIT_DEFINE(Planar420ToBgrx32_AVX2, AnyPlanarToPacked, Planar420ToBgrx32Rows, PlanarToRgbBlock6<Layout::Bgrx32>)
FRAMEKIT_DEFINE(Planar420ToBgrx32Opaque_AVX2, AnyPlanarToPacked, Planar420ToBgrx32OpaqueRows,
                PlanarToRgbBlock6<Layout::Bgrx32Opaque>)
#undef FRAMEKIT_DEFINE

#else  // no SSE2: the SSE2 names stand for the plain routines

#define FRAMEKIT_ALIAS(NAME, PLAIN)                                                                    \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,  \
            int32_t w, int32_t h, int32_t flip) {                                                    \
    PLAIN(packed, ps, y, u, v, ys, cs, w, h, flip);                                                  \
  }
FRAMEKIT_ALIAS(Bgr24ToPlanar420_SSE2, Bgr24ToPlanar420_Plain)
FRAMEKIT_ALIAS(Bgrx32ToPlanar420_SSE2, Bgrx32ToPlanar420_Plain)
FRAMEKIT_ALIAS(Yuyv422ToPlanar420_SSE2, Yuyv422ToPlanar420_Plain)
FRAMEKIT_ALIAS(Uyvy422ToPlanar420_SSE2, Uyvy422ToPlanar420_Plain)
FRAMEKIT_ALIAS(Yuyv422ToPlanar420_SSE2NT, Yuyv422ToPlanar420_Plain)
FRAMEKIT_ALIAS(Uyvy422ToPlanar420_SSE2NT, Uyvy422ToPlanar420_Plain)
FRAMEKIT_ALIAS(Planar420ToBgr24_SSE2, Planar420ToBgr24_Plain)
FRAMEKIT_ALIAS(Planar420ToBgrx32_SSE2, Planar420ToBgrx32_Plain)
FRAMEKIT_ALIAS(Planar420ToBgrx32Opaque_SSE2, Planar420ToBgrx32Opaque_Plain)
FRAMEKIT_ALIAS(Planar420ToYuyv422_SSE2, Planar420ToYuyv422_Plain)
FRAMEKIT_ALIAS(Planar420ToUyvy422_SSE2, Planar420ToUyvy422_Plain)
FRAMEKIT_ALIAS(Planar420ToYuyv422Interlaced_SSE2, Planar420ToYuyv422Interlaced_Plain)
FRAMEKIT_ALIAS(Planar420ToUyvy422Interlaced_SSE2, Planar420ToUyvy422Interlaced_Plain)
FRAMEKIT_ALIAS(Bgr24ToPlanar420_AVX2, Bgr24ToPlanar420_Plain)
FRAMEKIT_ALIAS(Bgrx32ToPlanar420_AVX2, Bgrx32ToPlanar420_Plain)
FRAMEKIT_ALIAS(Planar420ToBgr24_AVX2, Planar420ToBgr24_Plain)
FRAMEKIT_ALIAS(Planar420ToBgrx32_AVX2, Planar420ToBgrx32_Plain)
FRAMEKIT_ALIAS(Planar420ToBgrx32Opaque_AVX2, Planar420ToBgrx32Opaque_Plain)
#undef FRAMEKIT_ALIAS
#endif

namespace {

// The column split: a SIMD routine takes the columns up to the last multiple of 16, the plain
// routine the even columns after them.
void SplitColumns(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                  int32_t width, int32_t height, int32_t flip, ConvertRowsFn routine, ConvertRowsFn plain,
                  int32_t bpp) {
  // The plain routine needs no split, so one call covers the full width.
  if (routine == plain) {
    plain(packed, ps, y, u, v, ys, cs, width, height, flip);
    return;
  }
  // For a width of 38 the SIMD routine gets 32 columns and the plain routine the other 6.
  const int32_t simdWidth = width & ~15;
  // Under 16 columns simdWidth is 0 and the routine is still called, so it has to accept a zero
  // width.
  routine(packed, ps, y, u, v, ys, cs, simdWidth, height, flip);
  // All pointers move to the same column: at simdWidth 32 with 4 bytes per pixel, packed advances
  // 128 bytes, luma 32 and each chroma plane 16. A multiple of 16 is even, so the chroma offset is
  // exact.
  if (width > simdWidth)
    plain(packed + static_cast<ptrdiff_t>(simdWidth) * bpp, ps, y + simdWidth, u + simdWidth / 2,
          v + simdWidth / 2, ys, cs, width - simdWidth, height, flip);
}

}  // namespace

// Converts a frame of any size with routines that work on 2x2 blocks, in three parts: the even
// area, an odd last row and an odd last column. A 5x3 frame becomes a 4x2 area, then columns 0 to
// 3 of row 2, then column 4 of rows 0 to 2, so the corner pixel belongs to the column step. The
// edge chroma applies only when writing packed pixels.
void ConvertRows(uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v, int32_t yStride,
                 int32_t uvStride, int32_t width, int32_t height, int32_t flip, ConvertRowsFn routine,
                 ConvertRowsFn plain, int32_t bytesPerPixel, ConvertDirection direction,
                 const OddEdgeChroma& edge) {
  // An empty size or a missing routine, packed buffer or luma plane returns with nothing written.
  if (width <= 0 || height <= 0 || !routine || !plain || !packed || !y) return;
  flip = flip ? 1 : 0;
  // Widening the strides makes the row offsets below pointer-sized products, so they do not
  // overflow 32 bits on a 64-bit target.
  const ptrdiff_t ps = packedStride, ys = yStride, cs = uvStride;
  const int32_t bpp = bytesPerPixel;
  const int32_t evenW = width & ~1, evenH = height & ~1;
  const bool toPacked = direction == ConvertDirection::PlanarToPacked;
  // Logical row r lives in packed row r, or height - 1 - r with flip.
  auto packedRow = [&](int32_t r) { return packed + (flip ? height - 1 - r : r) * ps; };
  // A frame one pixel wide or high has no complete chroma sample, and the "last chroma" index,
  // such as height / 2 - 1, would be -1. The odd-edge steps then keep the neutral 128.
  const bool hasChroma = u && v && width >= 2 && height >= 2;

  // With flip, the odd last logical row sits in packed row 0, so the even area starts one row
  // later. At height 5 it covers packed rows 1 to 4, and flipping within those four rows puts
  // logical row 0 in packed row 4.
  if (evenW > 0 && evenH > 0)
    SplitColumns(flip ? packed + (height - evenH) * ps : packed, packedStride, y, u, v, yStride, uvStride, evenW,
                 evenH, flip, routine, plain, bpp);

  const bool edgeRow = toPacked && edge.row, edgeColumn = toPacked && edge.column;

  // An odd last row: convert it as a block of two identical rows (row steps of 0), with the
  // last chroma row (or the edge's chroma) on the way out and a scratch chroma row on the way in.
  if ((height & 1) && evenW > 0) {
    // One buffer holds both chroma rows, u in the first half and v in the second. It starts at
    // 128, neutral chroma, for output without a chroma source. On the way in it only catches the
    // routine's chroma, which is dropped because the planes have no row for it.
    std::vector<uint8_t> chroma(static_cast<size_t>(evenW), 128);
    uint8_t* cu = chroma.data();
    uint8_t* cv = chroma.data() + evenW / 2;
    if (edgeRow) {
      std::memset(cu, edge.u, static_cast<size_t>(evenW / 2));
      std::memset(cv, edge.v, static_cast<size_t>(evenW / 2));
    } else if (toPacked && hasChroma) {
      // Planar rows are not flipped, so the last chroma row is always height / 2 - 1: row 1 for a
      // height of 5.
      cu = u + (height / 2 - 1) * cs;
      cv = v + (height / 2 - 1) * cs;
    }
    // With strides of 0 and a height of 2, both rows of the block are the same memory. Flip is 0
    // because packedRow has already picked the right row.
    SplitColumns(packedRow(height - 1), 0, y + (height - 1) * ys, cu, cv, 0, 0, evenW, 2, 0, routine, plain, bpp);
  }

  // An odd last column: convert a two-pixel-wide copy of it with the plain routine and keep the
  // first pixel of every row.
  if (width & 1) {
    const int32_t col = width - 1;
    // Rounding up completes the last 2x2 block: a height of 5 gives 6 temporary rows and 3 chroma
    // samples.
    const int32_t tempH = (height + 1) & ~1;
    std::vector<uint8_t> tp(static_cast<size_t>(tempH) * 2 * bpp), ty(static_cast<size_t>(tempH) * 2),
        tu(static_cast<size_t>(tempH / 2), 128), tv(static_cast<size_t>(tempH / 2), 128);
    if (toPacked) {
      for (int32_t r = 0; r < tempH; ++r) {
        // The clamp repeats the last real row in the padding row when the height is odd.
        const uint8_t value = y[std::min(r, height - 1) * ys + col];
        ty[2 * r] = ty[2 * r + 1] = value;
      }
      if (hasChroma && !edgeColumn) {
        // The odd column has no chroma of its own and borrows the last one to its left: column 2
        // for a width of 7. Rows are clamped likewise, so a height of 5 reads chroma rows 0, 1, 1.
        const int32_t cc = width / 2 - 1, chromaRows = height / 2;
        for (int32_t j = 0; j < tempH / 2; ++j) {
          tu[j] = u[std::min(j, chromaRows - 1) * cs + cc];
          tv[j] = v[std::min(j, chromaRows - 1) * cs + cc];
        }
      }
      // The blocks of the column that take the edge's chroma: all, or that of an odd last row.
      const int32_t firstEdgeBlock = edgeColumn ? 0 : (edgeRow && (height & 1)) ? tempH / 2 - 1 : tempH / 2;
      // At height 5 there are three blocks. A column edge fills from 0, a row edge alone fills
      // only block 2, and with neither the start equals the end and nothing is filled.
      std::fill(tu.begin() + firstEdgeBlock, tu.end(), edge.u);
      std::fill(tv.begin() + firstEdgeBlock, tv.end(), edge.v);
      plain(tp.data(), 2 * bpp, ty.data(), tu.data(), tv.data(), 2, 1, 2, tempH, 0);
      // Only the real rows are copied back, so the padding row is dropped, and packedRow applies
      // the flip that the plain call was not given.
      for (int32_t r = 0; r < height; ++r) std::memcpy(packedRow(r) + col * bpp, tp.data() + r * 2 * bpp, bpp);
    } else {
      for (int32_t r = 0; r < tempH; ++r) {
        // Doubling the pixel fills the two-pixel block. In a 4:2:2 layout this also repeats its
        // single chroma byte in the other chroma's place, which does no harm because this step
        // keeps luma only.
        const uint8_t* px = packedRow(std::min(r, height - 1)) + col * bpp;
        std::memcpy(tp.data() + r * 2 * bpp, px, bpp);
        std::memcpy(tp.data() + r * 2 * bpp + bpp, px, bpp);
      }
      plain(tp.data(), 2 * bpp, ty.data(), tu.data(), tv.data(), 2, 1, 2, tempH, 0);
      // The chroma in tu and tv is discarded, since the planes hold only width / 2 columns.
      for (int32_t r = 0; r < height; ++r) y[r * ys + col] = ty[2 * r];
    }
  }
}

}  // namespace framekit
