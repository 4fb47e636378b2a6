// Plain variants of the conversion rows, the planar copy and the column split of ConvertRows.
#include <cstring>
#include <vector>

#include "row_kernels.h"

namespace framekit {

using rows::DriveFrame;
using rows::Layout;

namespace {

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

#define FRAMEKIT_DEFINE(NAME, IMPL, LAYOUT, INTERLACED)                                                   \
  void NAME(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,     \
            int32_t w, int32_t h, int32_t flip) {                                                       \
    IMPL<Layout::LAYOUT, INTERLACED>(packed, ps, y, u, v, ys, cs, w, h, flip);                          \
  }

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
  rows::CopyPlanarWith([](uint8_t* d, const uint8_t* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); },
                       dY, dU, dV, dYs, dCs, sY, sU, sV, sYs, sCs, width, height, flip);
}

namespace {

// The column split: a SIMD routine takes the columns up to the last multiple of 16, the plain
// routine the even columns after them.
void SplitColumns(uint8_t* packed, int32_t ps, uint8_t* y, uint8_t* u, uint8_t* v, int32_t ys, int32_t cs,
                  int32_t width, int32_t height, int32_t flip, ConvertRowsFn routine, ConvertRowsFn plain,
                  int32_t bpp) {
  if (routine == plain) {
    plain(packed, ps, y, u, v, ys, cs, width, height, flip);
    return;
  }
  const int32_t simdWidth = width & ~15;
  routine(packed, ps, y, u, v, ys, cs, simdWidth, height, flip);
  if (width > simdWidth)
    plain(packed + static_cast<ptrdiff_t>(simdWidth) * bpp, ps, y + simdWidth, u + simdWidth / 2,
          v + simdWidth / 2, ys, cs, width - simdWidth, height, flip);
}

}  // namespace

void ConvertRows(uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v, int32_t yStride,
                 int32_t uvStride, int32_t width, int32_t height, int32_t flip, ConvertRowsFn routine,
                 ConvertRowsFn plain, int32_t bytesPerPixel, ConvertDirection direction) {
  if (width <= 0 || height <= 0 || !routine || !plain || !packed || !y) return;
  flip = flip ? 1 : 0;
  const ptrdiff_t ps = packedStride, ys = yStride, cs = uvStride;
  const int32_t bpp = bytesPerPixel;
  const int32_t evenW = width & ~1, evenH = height & ~1;
  const bool toPacked = direction == ConvertDirection::PlanarToPacked;
  // Logical row r lives in packed row r, or height - 1 - r with flip.
  auto packedRow = [&](int32_t r) { return packed + (flip ? height - 1 - r : r) * ps; };
  const bool hasChroma = u && v && width >= 2 && height >= 2;

  if (evenW > 0 && evenH > 0)
    SplitColumns(flip ? packed + (height - evenH) * ps : packed, packedStride, y, u, v, yStride, uvStride, evenW,
                 evenH, flip, routine, plain, bpp);

  // An odd last row: convert it as a block of two identical rows (row steps of 0), with the
  // last chroma row on the way out and a scratch chroma row on the way in.
  if ((height & 1) && evenW > 0) {
    std::vector<uint8_t> chroma(static_cast<size_t>(evenW), 128);
    uint8_t* cu = chroma.data();
    uint8_t* cv = chroma.data() + evenW / 2;
    if (toPacked && hasChroma) {
      cu = u + (height / 2 - 1) * cs;
      cv = v + (height / 2 - 1) * cs;
    }
    SplitColumns(packedRow(height - 1), 0, y + (height - 1) * ys, cu, cv, 0, 0, evenW, 2, 0, routine, plain, bpp);
  }

  // An odd last column: convert a two-pixel-wide copy of it with the plain routine and keep the
  // first pixel of every row.
  if (width & 1) {
    const int32_t col = width - 1;
    const int32_t tempH = (height + 1) & ~1;
    std::vector<uint8_t> tp(static_cast<size_t>(tempH) * 2 * bpp), ty(static_cast<size_t>(tempH) * 2),
        tu(static_cast<size_t>(tempH / 2), 128), tv(static_cast<size_t>(tempH / 2), 128);
    if (toPacked) {
      for (int32_t r = 0; r < tempH; ++r) {
        const uint8_t value = y[std::min(r, height - 1) * ys + col];
        ty[2 * r] = ty[2 * r + 1] = value;
      }
      if (hasChroma) {
        const int32_t cc = width / 2 - 1, chromaRows = height / 2;
        for (int32_t j = 0; j < tempH / 2; ++j) {
          tu[j] = u[std::min(j, chromaRows - 1) * cs + cc];
          tv[j] = v[std::min(j, chromaRows - 1) * cs + cc];
        }
      }
      plain(tp.data(), 2 * bpp, ty.data(), tu.data(), tv.data(), 2, 1, 2, tempH, 0);
      for (int32_t r = 0; r < height; ++r) std::memcpy(packedRow(r) + col * bpp, tp.data() + r * 2 * bpp, bpp);
    } else {
      for (int32_t r = 0; r < tempH; ++r) {
        const uint8_t* px = packedRow(std::min(r, height - 1)) + col * bpp;
        std::memcpy(tp.data() + r * 2 * bpp, px, bpp);
        std::memcpy(tp.data() + r * 2 * bpp + bpp, px, bpp);
      }
      plain(tp.data(), 2 * bpp, ty.data(), tu.data(), tv.data(), 2, 1, 2, tempH, 0);
      for (int32_t r = 0; r < height; ++r) y[r * ys + col] = ty[2 * r];
    }
  }
}

}  // namespace framekit
