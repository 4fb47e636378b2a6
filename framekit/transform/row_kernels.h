#pragma once
// Building blocks shared by the plain and the SIMD conversion variants: the frame drivers that
// walk 2-row blocks (progressive or one field at a time) and the scalar block kernels.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "row_routines.h"

namespace framekit::rows {

// ---- packed layouts -------------------------------------------------------------------------
// Bgrx32Opaque: B G R with the fourth byte 255, for output the transform hands on as opaque.
enum class Layout { Rgb555, Rgb565, Bgr24, Bgrx32, Bgrx32Opaque, Xbgr32, Rgbx32, Xrgb32, Yuyv422, Uyvy422 };

constexpr int BytesPerPixel(Layout l) {
  switch (l) {
    case Layout::Rgb555:
    case Layout::Rgb565:
    case Layout::Yuyv422:
    case Layout::Uyvy422:
      return 2;
    case Layout::Bgr24:
      return 3;
    default:
      return 4;
  }
}

struct Rgb {
  int32_t r, g, b;
};

template <Layout L>
inline Rgb ReadRgb(const uint8_t* p) {
  if constexpr (L == Layout::Rgb555 || L == Layout::Rgb565) {
    const uint32_t w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    const int32_t b = static_cast<int32_t>(w & 31) << 3;
    if constexpr (L == Layout::Rgb555)
      return {static_cast<int32_t>((w >> 10) & 31) << 3, static_cast<int32_t>((w >> 5) & 31) << 3, b};
    else
      return {static_cast<int32_t>((w >> 11) & 31) << 3, static_cast<int32_t>((w >> 5) & 63) << 2, b};
  } else if constexpr (L == Layout::Bgr24 || L == Layout::Bgrx32) {
    return {p[2], p[1], p[0]};
  } else if constexpr (L == Layout::Xbgr32) {
    return {p[3], p[2], p[1]};
  } else if constexpr (L == Layout::Rgbx32) {
    return {p[0], p[1], p[2]};
  } else {
    static_assert(L == Layout::Xrgb32);
    return {p[1], p[2], p[3]};
  }
}

// Writes 8-bit channels (already clamped) in the layout's order; x bytes become 0 (255 in
// Bgrx32Opaque).
template <Layout L>
inline void WriteRgb(uint8_t* p, int32_t r, int32_t g, int32_t b) {
  const auto B = static_cast<uint8_t>(b), G = static_cast<uint8_t>(g), R = static_cast<uint8_t>(r);
  if constexpr (L == Layout::Bgr24) {
    p[0] = B, p[1] = G, p[2] = R;
  } else if constexpr (L == Layout::Bgrx32) {
    p[0] = B, p[1] = G, p[2] = R, p[3] = 0;
  } else if constexpr (L == Layout::Bgrx32Opaque) {
    p[0] = B, p[1] = G, p[2] = R, p[3] = 255;
  } else if constexpr (L == Layout::Xbgr32) {
    p[0] = 0, p[1] = B, p[2] = G, p[3] = R;
  } else if constexpr (L == Layout::Rgbx32) {
    p[0] = R, p[1] = G, p[2] = B, p[3] = 0;
  } else {
    static_assert(L == Layout::Xrgb32);
    p[0] = 0, p[1] = R, p[2] = G, p[3] = B;
  }
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---- frame drivers --------------------------------------------------------------------------
// A block kernel converts two rows of `width` (even) pixels:
//   packed into planar: K(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int32_t width)
//   planar into packed: K(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int32_t width)
// The driver pairs the rows: progressive rows 2j, 2j+1 with chroma row j; interlaced rows 4k,
// 4k+2 with chroma row 2k and 4k+1, 4k+3 with chroma row 2k+1, and a last group of two rows
// (height 4k+2) as one progressive block with chroma row 2k.
template <class Block>
inline void DriveFrame(Block block, uint8_t* packed, int32_t packedStride, uint8_t* y, uint8_t* u, uint8_t* v,
                       int32_t yStride, int32_t uvStride, int32_t width, int32_t height, int32_t flip,
                       bool interlaced) {
  width &= ~1;
  height &= ~1;
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ps = packedStride, ys = yStride, cs = uvStride;
  auto prow = [&](int32_t r) { return packed + (flip ? (height - 1 - r) : r) * ps; };
  auto run = [&](int32_t r0, int32_t r1, int32_t c) {
    block(prow(r0), prow(r1), y + r0 * ys, y + r1 * ys, u + c * cs, v + c * cs, width);
  };
  if (!interlaced) {
    for (int32_t j = 0; j < height / 2; ++j) run(2 * j, 2 * j + 1, j);
    return;
  }
  int32_t k = 0;
  for (; 4 * k + 3 < height; ++k) {
    run(4 * k, 4 * k + 2, 2 * k);
    run(4 * k + 1, 4 * k + 3, 2 * k + 1);
  }
  if (4 * k + 1 < height) run(4 * k, 4 * k + 1, 2 * k);
}

// ---- scalar block kernels -------------------------------------------------------------------
// RGB into 4:2:0: Y = ((66 R + 129 G + 25 B) >> 8) + 16 per pixel; U and V from the sums of the
// block's four pixels, shifted by 10 (arithmetic).
inline uint8_t LumaOf(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
}
inline uint8_t ChromaUOf(int32_t sr, int32_t sg, int32_t sb) {
  return static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
}
inline uint8_t ChromaVOf(int32_t sr, int32_t sg, int32_t sb) {
  return static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
}

template <Layout L>
struct RgbToPlanarBlock {
  // Converts the columns [from, to) (both even).
  static void Run(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t from, int32_t to) {
    constexpr int bpp = BytesPerPixel(L);
    for (int32_t x = from; x < to; x += 2) {
      const Rgb a = ReadRgb<L>(p0 + x * bpp), b = ReadRgb<L>(p0 + (x + 1) * bpp);
      const Rgb c = ReadRgb<L>(p1 + x * bpp), d = ReadRgb<L>(p1 + (x + 1) * bpp);
      y0[x] = LumaOf(a.r, a.g, a.b);
      y0[x + 1] = LumaOf(b.r, b.g, b.b);
      y1[x] = LumaOf(c.r, c.g, c.b);
      y1[x + 1] = LumaOf(d.r, d.g, d.b);
      const int32_t sr = a.r + b.r + c.r + d.r, sg = a.g + b.g + c.g + d.g, sb = a.b + b.b + c.b + d.b;
      u[x / 2] = ChromaUOf(sr, sg, sb);
      v[x / 2] = ChromaVOf(sr, sg, sb);
    }
  }
  void operator()(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t width) const {
    Run(p0, p1, y0, y1, u, v, 0, width);
  }
};

// Packed 4:2:2 into 4:2:0: Y copied, U and V averaged over the block's two rows, half up.
template <Layout L>
struct Packed422ToPlanarBlock {
  static constexpr int kY0 = L == Layout::Yuyv422 ? 0 : 1;
  static constexpr int kU = L == Layout::Yuyv422 ? 1 : 0;
  static void Run(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t from, int32_t to) {
    for (int32_t x = from; x < to; x += 2) {
      const uint8_t* a = p0 + 2 * x;
      const uint8_t* b = p1 + 2 * x;
      y0[x] = a[kY0];
      y0[x + 1] = a[kY0 + 2];
      y1[x] = b[kY0];
      y1[x + 1] = b[kY0 + 2];
      u[x / 2] = static_cast<uint8_t>((a[kU] + b[kU] + 1) >> 1);
      v[x / 2] = static_cast<uint8_t>((a[kU + 2] + b[kU + 2] + 1) >> 1);
    }
  }
  void operator()(const uint8_t* p0, const uint8_t* p1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                  int32_t width) const {
    Run(p0, p1, y0, y1, u, v, 0, width);
  }
};

// 4:2:0 into 8-bit RGB through the 13-bit tables.
template <Layout L>
struct PlanarToRgbBlock {
  static void Row(uint8_t* p, const uint8_t* yr, const uint8_t* u, const uint8_t* v, int32_t from, int32_t to) {
    constexpr int bpp = BytesPerPixel(L);
    for (int32_t x = from; x < to; ++x) {
      const int32_t yy = YuvTableY[yr[x]];
      const uint8_t U = u[x / 2], V = v[x / 2];
      const int32_t b = Clamp255((yy + YuvTableUB[U]) >> 13);
      const int32_t g = Clamp255((yy - (YuvTableVG[V] + YuvTableUG[U])) >> 13);
      const int32_t r = Clamp255((yy + YuvTableVR[V]) >> 13);
      WriteRgb<L>(p + x * bpp, r, g, b);
    }
  }
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    Row(p0, y0, u, v, 0, width);
    Row(p1, y1, u, v, 0, width);
  }
};

// The 6-bit coefficients of the SIMD 4:2:0-to-RGB variants, in saturating signed 16-bit steps,
// for the columns their vector loop does not reach.
inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
template <Layout L>
struct PlanarToRgbBlock6 {
  static void Row(uint8_t* p, const uint8_t* yr, const uint8_t* u, const uint8_t* v, int32_t from, int32_t to) {
    constexpr int bpp = BytesPerPixel(L);
    for (int32_t x = from; x < to; ++x) {
      const int32_t yy = 74 * (yr[x] - 16), uu = u[x / 2] - 128, vv = v[x / 2] - 128;
      const int32_t b = Clamp255(Sat16(yy + 129 * uu) >> 6);
      const int32_t g = Clamp255(Sat16(yy - Sat16(25 * uu + 52 * vv)) >> 6);
      const int32_t r = Clamp255(Sat16(yy + 102 * vv) >> 6);
      WriteRgb<L>(p + x * bpp, r, g, b);
    }
  }
};

// 4:2:0 into 15/16-bit RGB. Each channel adds the bits its packing drops from the channel value
// of the pixel to its left (before clamping): three bits for 5-bit channels, two for the 6-bit
// green of Rgb565.
template <Layout L>
struct PlanarToRgb16Block {
  static void Row(uint8_t* p, const uint8_t* yr, const uint8_t* u, const uint8_t* v, int32_t width) {
    constexpr int32_t gCarryMask = L == Layout::Rgb565 ? 3 : 7;
    int32_t pr = 0, pg = 0, pb = 0;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t yy = YuvTableY[yr[x]];
      const uint8_t U = u[x / 2], V = v[x / 2];
      // Carried in 32-bit two's complement as the previous values were.
      pb = ((yy + YuvTableUB[U]) >> 13) + (pb & 7);
      pg = ((yy - (YuvTableVG[V] + YuvTableUG[U])) >> 13) + (pg & gCarryMask);
      pr = ((yy + YuvTableVR[V]) >> 13) + (pr & 7);
      const uint32_t r = static_cast<uint32_t>(Clamp255(pr)), g = static_cast<uint32_t>(Clamp255(pg)),
                     b = static_cast<uint32_t>(Clamp255(pb));
      uint32_t w;
      if constexpr (L == Layout::Rgb555)
        w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      else
        w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      p[2 * x] = static_cast<uint8_t>(w);
      p[2 * x + 1] = static_cast<uint8_t>(w >> 8);
    }
  }
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    Row(p0, y0, u, v, width);
    Row(p1, y1, u, v, width);
  }
};

// 4:2:0 into packed 4:2:2: both rows of a block take the block's U and V.
template <Layout L>
struct PlanarToPacked422Block {
  static void Row(uint8_t* p, const uint8_t* yr, const uint8_t* u, const uint8_t* v, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; x += 2) {
      uint8_t* q = p + 2 * x;
      if constexpr (L == Layout::Yuyv422) {
        q[0] = yr[x], q[1] = u[x / 2], q[2] = yr[x + 1], q[3] = v[x / 2];
      } else {
        q[0] = u[x / 2], q[1] = yr[x], q[2] = v[x / 2], q[3] = yr[x + 1];
      }
    }
  }
  void operator()(uint8_t* p0, uint8_t* p1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                  const uint8_t* v, int32_t width) const {
    Row(p0, y0, u, v, 0, width);
    Row(p1, y1, u, v, 0, width);
  }
};


// Copies the three planes of a 4:2:0 frame with a row-copy routine (dst, src, bytes); with flip
// destination row k of a plane is source row (rows of that plane - 1 - k).
template <class RowCopy>
inline void CopyPlanarWith(RowCopy copy, uint8_t* dY, uint8_t* dU, uint8_t* dV, int32_t dYs, int32_t dCs,
                           const uint8_t* sY, const uint8_t* sU, const uint8_t* sV, int32_t sYs, int32_t sCs,
                           int32_t width, int32_t height, int32_t flip) {
  auto plane = [&](uint8_t* d, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss, int32_t bytes, int32_t rows) {
    if (bytes <= 0 || rows <= 0) return;
    for (int32_t k = 0; k < rows; ++k) copy(d + k * ds, s + (flip ? rows - 1 - k : k) * ss, bytes);
  };
  plane(dY, dYs, sY, sYs, width, height);
  plane(dU, dCs, sU, sCs, width / 2, height / 2);
  plane(dV, dCs, sV, sCs, width / 2, height / 2);
}

}  // namespace framekit::rows
