// Colour-space conversion rows: the published BT.601 fixed-point formulas computed here pixel by
// pixel, the SIMD variants against the plain ones bit for bit, and the column split.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base_transform.h"

namespace framekit {
namespace {

// ---- test frames ------------------------------------------------------------------------------
struct Planar {
  // Both strides are wider than the picture: a luma row has seven spare bytes and a chroma row
  // holds w / 2 samples plus five. A routine that mistakes width for stride therefore lands on the
  // wrong bytes, and the spare bytes can serve as guards that show a write past the row's end.
  int w = 0, h = 0, ys = 0, cs = 0;
  std::vector<uint8_t> Y, U, V;
  Planar(int width, int height, uint8_t fill = 0) : w(width), h(height), ys(width + 7), cs(width / 2 + 5) {
    // The chroma planes have h / 2 + 1 rows. That is the rounded-up row count for an odd height
    // (three rows for h = 5, one for h = 1) and one row to spare for an even height.
    Y.assign(static_cast<size_t>(ys) * h, fill);
    U.assign(static_cast<size_t>(cs) * (h / 2 + 1), fill);
    V.assign(static_cast<size_t>(cs) * (h / 2 + 1), fill);
  }
  // The accessors check no bounds, and the tests rely on that: y(w, r) is a valid read of the
  // first spare byte after row r, because the stride exceeds the width.
  uint8_t& y(int x, int r) { return Y[r * ys + x]; }
  uint8_t& u(int x, int r) { return U[r * cs + x]; }
  uint8_t& v(int x, int r) { return V[r * cs + x]; }
};

struct Packed {
  // The stride adds nine bytes to the pixel bytes of a row, so px(w, r) still points into the
  // spare bytes for pixels of up to four bytes. The tests read it as the guard after a row's last
  // pixel.
  int w = 0, h = 0, bpp = 0, stride = 0;
  std::vector<uint8_t> data;
  Packed(int width, int height, int bytes, uint8_t fill = 0)
      : w(width), h(height), bpp(bytes), stride(width * bytes + 9) {
    data.assign(static_cast<size_t>(stride) * height, fill);
  }
  uint8_t* px(int x, int r) { return data.data() + r * stride + x * bpp; }
};

// Takes the low byte of each generator output and fills the whole buffer, spare bytes included.
// The sequence of mt19937 is fixed by the C++ standard, so a given seed gives the same frame on
// each run and a failure can be repeated.
void Randomize(std::vector<uint8_t>& v, uint32_t seed) {
  std::mt19937 rng(seed);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
}

// ---- the layouts as this test reads them --------------------------------------------------------
enum class L { Rgb555, Rgb565, Bgr24, Bgrx32, Xbgr32, Rgbx32, Xrgb32, Yuyv, Uyvy };
// Depends on the order of the enumerators: the two 16-bit RGB layouts come first, the 4:2:2
// layouts last and the 8-bit RGB ones between them. The tests use the same order when they ask for
// Bgr24 to Xrgb32, so a new layout has to be put into its group.
int Bpp(L l) { return l == L::Bgr24 ? 3 : (l <= L::Rgb565 || l >= L::Yuyv) ? 2 : 4; }
// Offsets of R, G, B within a pixel of the 8-bit RGB layouts.
struct Offsets {
  int r, g, b;
};
// Holds only for the 8-bit RGB layouts. The default answer is that of Xrgb32, and a 16-bit or
// 4:2:2 layout would get it as well, so callers have to branch those off first, as ReadPixel and
// the two reference converters do.
Offsets RgbOffsets(L l) {
  switch (l) {
    case L::Bgr24:
    case L::Bgrx32:
      return {2, 1, 0};
    case L::Xbgr32:
      return {3, 2, 1};
    case L::Rgbx32:
      return {0, 1, 2};
    default:
      return {1, 2, 3};
  }
}
// Meaningful only for four-byte layouts. For Bgr24 it would return 3, which is already the first
// byte of the next pixel.
int XOffset(L l) { return l == L::Xbgr32 || l == L::Xrgb32 ? 0 : 3; }

struct Color {
  int r, g, b;
};
// Returns the channels on an 8-bit scale. The 16-bit layouts are read as a word with the low byte
// first, and their fields are only shifted up, without copying high bits into the low ones. Full
// scale thus stays below 255: the Rgb565 word 0xFFFF reads as 248, 252, 248.
Color ReadPixel(L l, const uint8_t* p) {
  if (l == L::Rgb555 || l == L::Rgb565) {
    const int w = p[0] | (p[1] << 8);
    if (l == L::Rgb555) return {((w >> 10) & 31) * 8, ((w >> 5) & 31) * 8, (w & 31) * 8};
    return {((w >> 11) & 31) * 8, ((w >> 5) & 63) * 4, (w & 31) * 8};
  }
  const Offsets o = RgbOffsets(l);
  return {p[o.r], p[o.g], p[o.b]};
}

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Integer division rounding toward minus infinity (an arithmetic shift by 10 or 13).
int FloorDiv(int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

// Plain 4:2:0 to RGB: 13-bit coefficients.
Color YuvToRgbPlain(int Y, int U, int V) {
  // The factors are scaled by 8192, and Y = 16 is black. For grey input only this term remains: Y
  // = 235 gives 9535 * 219 = 2088165, and divided by 8192 and rounded down that is 254, not 255.
  const int y = 9535 * (Y - 16);
  // Each sum is divided before it is clamped, and the green chroma terms are added up before they
  // are subtracted, so there is a single rounding per channel. With Y, U and V all 255 green is
  // (2278865 - 1252601) / 8192, which rounds down to 125.
  return {Clamp(FloorDiv(y + 13074 * (V - 128), 8192)), Clamp(FloorDiv(y - (6660 * (V - 128) + 3203 * (U - 128)), 8192)),
          Clamp(FloorDiv(y + 16531 * (U - 128), 8192))};
}
// The SIMD variants' 6-bit coefficients with saturating signed 16-bit steps.
int S16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
// Follows the order of the 16-bit steps, since the place of each saturation is part of the
// formula. With Y and U at 255 blue sums to 17686 + 16383 = 34069, which S16 holds at 32767; the
// division gives 511 and the clamp 255. A sum that wrapped would be -31467 and come out as 0.
Color YuvToRgbSimd(int Y, int U, int V) {
  const int y = 74 * (Y - 16), u = U - 128, v = V - 128;
  return {Clamp(FloorDiv(S16(y + 102 * v), 64)), Clamp(FloorDiv(S16(y - S16(25 * u + 52 * v)), 64)),
          Clamp(FloorDiv(S16(y + 129 * u), 64))};
}

// Rows paired into blocks: {row0, row1, chroma row}.
struct BlockRows {
  int r0, r1, c;
};
// Lists which two luma rows share a chroma row. Progressive frames pair neighbours. Interlaced
// frames pair rows of the same field within each group of four: rows 0 and 2 use chroma row 0,
// rows 1 and 3 use chroma row 1. An odd last row appears in no block, so the reference converters
// need even heights.
std::vector<BlockRows> Blocks(int h, bool interlaced) {
  std::vector<BlockRows> out;
  if (!interlaced) {
    for (int j = 0; j < h / 2; ++j) out.push_back({2 * j, 2 * j + 1, j});
    return out;
  }
  int k = 0;
  for (; 4 * k + 3 < h; ++k) {
    out.push_back({4 * k, 4 * k + 2, 2 * k});
    out.push_back({4 * k + 1, 4 * k + 3, 2 * k + 1});
  }
  // Two rows left over after the groups of four form an ordinary neighbouring pair. For h = 6 the
  // loop stops at k = 1, and this adds rows 4 and 5 with chroma row 2.
  if (4 * k + 1 < h) out.push_back({4 * k, 4 * k + 1, 2 * k});
  return out;
}

// Reference: packed into planar 4:2:0.
Planar RefToPlanar(L l, bool interlaced, Packed& in, bool flip) {
  // The width must be even, since each step handles columns x and x + 1. The result starts out
  // zeroed, and the spare bytes stay zero.
  Planar out(in.w, in.h);
  // Flipping mirrors only the packed rows; the planar rows keep their place in the block. With
  // four rows and flip set, the first block takes packed rows 3 and 2 when the frame is
  // progressive, 3 and 1 when it is interlaced.
  auto row = [&](int r) { return flip ? in.h - 1 - r : r; };
  for (const BlockRows& b : Blocks(in.h, interlaced)) {
    for (int x = 0; x < in.w; x += 2) {
      const int rows[2] = {b.r0, b.r1};
      if (l == L::Yuyv || l == L::Uyvy) {
        // Yuyv stores a pixel pair as Y0 U Y1 V, Uyvy as U Y0 V Y1. In both the second luma byte
        // lies two after the first, and V lies two after U, so two start offsets describe the
        // layout.
        const int yo = l == L::Yuyv ? 0 : 1, uo = l == L::Yuyv ? 1 : 0;
        // The sums start at 1 so that halving the two rows' chroma rounds up: 10 and 11 give (1 +
        // 10 + 11) / 2 = 11. Started at 0 they would give 10.
        int su = 1, sv = 1;
        for (int r : rows) {
          const uint8_t* p = in.px(x, row(r));
          out.y(x, r) = p[yo];
          out.y(x + 1, r) = p[yo + 2];
          su += p[uo];
          sv += p[uo + 2];
        }
        out.u(x / 2, b.c) = static_cast<uint8_t>(su / 2);
        out.v(x / 2, b.c) = static_cast<uint8_t>(sv / 2);
        continue;
      }
      int sr = 0, sg = 0, sb = 0;
      for (int r : rows)
        for (int dx = 0; dx < 2; ++dx) {
          const Color c = ReadPixel(l, in.px(x + dx, row(r)));
          // Luma is truncated by the shift, with no rounding term, before 16 is added. White gives
          // 220 * 255 = 56100, shifted to 219, and so 235.
          out.y(x + dx, r) = static_cast<uint8_t>(((66 * c.r + 129 * c.g + 25 * c.b) >> 8) + 16);
          sr += c.r, sg += c.g, sb += c.b;
        }
      // The sums cover four pixels, so dividing by 1024 averages them and removes the factor 256
      // in one rounding. It has to round down for negative values: four red pixels give -38 * 1020
      // = -38760, which becomes -38 and U = 90, where truncation would give 91. The factors of
      // each line add up to zero, so grey comes out as 128.
      out.u(x / 2, b.c) = static_cast<uint8_t>(FloorDiv(112 * sb - 74 * sg - 38 * sr, 1024) + 128);
      out.v(x / 2, b.c) = static_cast<uint8_t>(FloorDiv(112 * sr - 94 * sg - 18 * sb, 1024) + 128);
    }
  }
  return out;
}

// Reference: planar 4:2:0 into packed; `simd` picks the 6-bit formula for the 8-bit RGB layouts.
Packed RefToPacked(L l, bool interlaced, Planar& in, bool flip, bool simd = false) {
  // Works from the same blocks as RefToPlanar, so height must be even here too. Bytes that no step
  // writes remain zero.
  Packed out(in.w, in.h, Bpp(l));
  // As in the other direction, only the packed row is mirrored. Chroma is looked up with the
  // planar block, so the flip does not change which luma and chroma rows belong together.
  auto row = [&](int r) { return flip ? in.h - 1 - r : r; };
  for (const BlockRows& b : Blocks(in.h, interlaced)) {
    for (int r : {b.r0, b.r1}) {
      int carry[3] = {0, 0, 0};  // previous R, G, B values of the row (16-bit layouts)
      for (int x = 0; x < in.w; ++x) {
        uint8_t* p = out.px(x, row(r));
        const int Y = in.y(x, r), U = in.u(x / 2, b.c), V = in.v(x / 2, b.c);
        if (l == L::Yuyv || l == L::Uyvy) {
          // A 4:2:2 pixel pair shares one U and one V: the even column carries U and the odd one
          // V. Both luma rows of a block get the same chroma samples, with no interpolation
          // between chroma rows.
          const bool even = (x & 1) == 0;
          if (l == L::Yuyv) {
            p[0] = static_cast<uint8_t>(Y);
            p[1] = static_cast<uint8_t>(even ? U : V);
          } else {
            p[0] = static_cast<uint8_t>(even ? U : V);
            p[1] = static_cast<uint8_t>(Y);
          }
          continue;
        }
        if (l == L::Rgb555 || l == L::Rgb565) {
          const int y = 9535 * (Y - 16);
          // These are the sums of YuvToRgbPlain without the clamp. They must stay unclamped,
          // because the low bits of the running value are what passes on to the next pixel.
          const int sums[3] = {FloorDiv(y + 13074 * (V - 128), 8192),
                               FloorDiv(y - (6660 * (V - 128) + 3203 * (U - 128)), 8192),
                               FloorDiv(y + 16531 * (U - 128), 8192)};
          // Green keeps six bits in Rgb565, so only two are lost and carried on; the five-bit
          // channels lose three.
          const int gMask = l == L::Rgb565 ? 3 : 7;
          // Adds the bits that packing dropped from the previous pixel, so the rounding error
          // spreads along the row. For a constant 130 the values run 130, 132, 134, 136 and then
          // start again, which store as 16, 16, 16, 17, an average of 130 / 8. A negative value
          // contributes its two's complement low bits: -3 leaves 5.
          for (int c = 0; c < 3; ++c) carry[c] = sums[c] + (carry[c] & (c == 1 ? gMask : 7));
          // Only the copies that get packed are clamped. The carry array keeps the raw values, so
          // an out-of-range pixel still hands on its own low bits rather than those of 0 or 255.
          const int R = Clamp(carry[0]), G = Clamp(carry[1]), B = Clamp(carry[2]);
          const int w = l == L::Rgb555 ? ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3)
                                       : ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
          // The word is stored byte by byte, low byte first, to match what ReadPixel expects
          // whatever the byte order of the host.
          p[0] = static_cast<uint8_t>(w);
          p[1] = static_cast<uint8_t>(w >> 8);
          continue;
        }
        const Color c = simd ? YuvToRgbSimd(Y, U, V) : YuvToRgbPlain(Y, U, V);
        const Offsets o = RgbOffsets(l);
        p[o.r] = static_cast<uint8_t>(c.r);
        p[o.g] = static_cast<uint8_t>(c.g);
        p[o.b] = static_cast<uint8_t>(c.b);
        // The fourth byte is written as zero. The size check keeps Bgr24 out, where the offset 3
        // would overwrite the blue byte of the next pixel.
        if (Bpp(l) == 4) p[XOffset(l)] = 0;
      }
    }
  }
  return out;
}

// ---- the members under test -------------------------------------------------------------------
struct Member {
  // The name is also a key: the routine table test uses it to find the table's member of the same
  // name, so the spelling has to match the member exactly.
  std::string name;
  L layout;
  // Gives the direction: true means the planar frame is the input and the layout describes the
  // output. It also decides which reference converter and which comparison apply.
  bool toPacked;
  bool interlaced;
  ConvertRowsFn plain;
  std::vector<ConvertRowsFn> simd;        // SIMD variants computing the plain bytes
  std::vector<ConvertRowsFn> simd6 = {};  // the SIMD variants with the 6-bit formula
};

// The list that most tests here walk through. A SIMD routine belongs in the first list only if it
// reproduces the plain bytes; those for Planar420ToBgr24 and Planar420ToBgrx32 use the coarser
// coefficients and stand in the second list. The routine table test compares the length of this
// list with the table, so both have to grow together.
std::vector<Member> Members() {
  return {
      {"Rgb555ToPlanar420", L::Rgb555, false, false, Rgb555ToPlanar420_Plain, {}},
      {"Rgb565ToPlanar420", L::Rgb565, false, false, Rgb565ToPlanar420_Plain, {}},
      {"Bgr24ToPlanar420", L::Bgr24, false, false, Bgr24ToPlanar420_Plain,
       {Bgr24ToPlanar420_SSE2, Bgr24ToPlanar420_AVX2}},
      {"Bgrx32ToPlanar420", L::Bgrx32, false, false, Bgrx32ToPlanar420_Plain,
       {Bgrx32ToPlanar420_SSE2, Bgrx32ToPlanar420_AVX2}},
      {"Xbgr32ToPlanar420", L::Xbgr32, false, false, Xbgr32ToPlanar420_Plain, {}},
      {"Rgbx32ToPlanar420", L::Rgbx32, false, false, Rgbx32ToPlanar420_Plain, {}},
      {"Xrgb32ToPlanar420", L::Xrgb32, false, false, Xrgb32ToPlanar420_Plain, {}},
      {"Yuyv422ToPlanar420", L::Yuyv, false, false, Yuyv422ToPlanar420_Plain,
       {Yuyv422ToPlanar420_SSE2, Yuyv422ToPlanar420_SSE2, Yuyv422ToPlanar420_SSE2NT}},
      {"Uyvy422ToPlanar420", L::Uyvy, false, false, Uyvy422ToPlanar420_Plain,
       {Uyvy422ToPlanar420_SSE2, Uyvy422ToPlanar420_SSE2, Uyvy422ToPlanar420_SSE2NT}},
      {"Rgb555ToPlanar420Interlaced", L::Rgb555, false, true, Rgb555ToPlanar420Interlaced_Plain, {}},
      {"Rgb565ToPlanar420Interlaced", L::Rgb565, false, true, Rgb565ToPlanar420Interlaced_Plain, {}},
      {"Bgr24ToPlanar420Interlaced", L::Bgr24, false, true, Bgr24ToPlanar420Interlaced_Plain, {}},
      {"Bgrx32ToPlanar420Interlaced", L::Bgrx32, false, true, Bgrx32ToPlanar420Interlaced_Plain, {}},
      {"Xbgr32ToPlanar420Interlaced", L::Xbgr32, false, true, Xbgr32ToPlanar420Interlaced_Plain, {}},
      {"Rgbx32ToPlanar420Interlaced", L::Rgbx32, false, true, Rgbx32ToPlanar420Interlaced_Plain, {}},
      {"Xrgb32ToPlanar420Interlaced", L::Xrgb32, false, true, Xrgb32ToPlanar420Interlaced_Plain, {}},
      {"Yuyv422ToPlanar420Interlaced", L::Yuyv, false, true, Yuyv422ToPlanar420Interlaced_Plain, {}},
      {"Uyvy422ToPlanar420Interlaced", L::Uyvy, false, true, Uyvy422ToPlanar420Interlaced_Plain, {}},
      {"Planar420ToRgb555", L::Rgb555, true, false, Planar420ToRgb555_Plain, {}},
      {"Planar420ToRgb565", L::Rgb565, true, false, Planar420ToRgb565_Plain, {}},
      {"Planar420ToBgr24", L::Bgr24, true, false, Planar420ToBgr24_Plain, {},
       {Planar420ToBgr24_SSE2, Planar420ToBgr24_AVX2}},
      {"Planar420ToBgrx32", L::Bgrx32, true, false, Planar420ToBgrx32_Plain, {},
       {Planar420ToBgrx32_SSE2, Planar420ToBgrx32_AVX2}},
      {"Planar420ToXbgr32", L::Xbgr32, true, false, Planar420ToXbgr32_Plain, {}},
      {"Planar420ToRgbx32", L::Rgbx32, true, false, Planar420ToRgbx32_Plain, {}},
      {"Planar420ToXrgb32", L::Xrgb32, true, false, Planar420ToXrgb32_Plain, {}},
      {"Planar420ToYuyv422", L::Yuyv, true, false, Planar420ToYuyv422_Plain, {Planar420ToYuyv422_SSE2}},
      {"Planar420ToUyvy422", L::Uyvy, true, false, Planar420ToUyvy422_Plain, {Planar420ToUyvy422_SSE2}},
      {"Planar420ToRgb555Interlaced", L::Rgb555, true, true, Planar420ToRgb555Interlaced_Plain, {}},
      {"Planar420ToRgb565Interlaced", L::Rgb565, true, true, Planar420ToRgb565Interlaced_Plain, {}},
      {"Planar420ToBgr24Interlaced", L::Bgr24, true, true, Planar420ToBgr24Interlaced_Plain, {}},
      {"Planar420ToBgrx32Interlaced", L::Bgrx32, true, true, Planar420ToBgrx32Interlaced_Plain, {}},
      {"Planar420ToXbgr32Interlaced", L::Xbgr32, true, true, Planar420ToXbgr32Interlaced_Plain, {}},
      {"Planar420ToRgbx32Interlaced", L::Rgbx32, true, true, Planar420ToRgbx32Interlaced_Plain, {}},
      {"Planar420ToXrgb32Interlaced", L::Xrgb32, true, true, Planar420ToXrgb32Interlaced_Plain, {}},
      {"Planar420ToYuyv422Interlaced", L::Yuyv, true, true, Planar420ToYuyv422Interlaced_Plain,
       {Planar420ToYuyv422Interlaced_SSE2}},
      {"Planar420ToUyvy422Interlaced", L::Uyvy, true, true, Planar420ToUyvy422Interlaced_Plain,
       {Planar420ToUyvy422Interlaced_SSE2}},
  };
}

// Passes the whole frame straight to the routine, without the column split of ConvertRows. The
// packed side comes first in both directions. Callers here use even widths and heights; odd sizes
// go through ConvertRows.
void Call(ConvertRowsFn f, Packed& p, Planar& q, int w, int h, bool flip) {
  f(p.data.data(), p.stride, q.Y.data(), q.U.data(), q.V.data(), q.ys, q.cs, w, h, flip ? 1 : 0);
}

// Compares the frame parts a conversion writes: all rows of w pixels of the packed side, or the
// Y plane and (w/2) x (h/2) chroma samples of the planar side.
void ExpectSamePacked(Packed& a, Packed& b, const std::string& what) {
  // Compares the pixel bytes only, not the spare bytes, so frames with different fills can still
  // be equal. A failed ASSERT leaves just this helper, and the calling test goes on with its next
  // case.
  for (int r = 0; r < a.h; ++r)
    ASSERT_EQ(0, std::memcmp(a.px(0, r), b.px(0, r), static_cast<size_t>(a.w * a.bpp))) << what << " row " << r;
}
// For odd sizes the sample count is rounded down, so the chroma of an odd last column or row is
// not compared. A frame one pixel wide or high has no chroma comparison at all.
void ExpectSamePlanar(Planar& a, Planar& b, const std::string& what) {
  for (int r = 0; r < a.h; ++r) ASSERT_EQ(0, std::memcmp(&a.y(0, r), &b.y(0, r), a.w)) << what << " Y row " << r;
  for (int r = 0; r < a.h / 2; ++r) {
    ASSERT_EQ(0, std::memcmp(&a.u(0, r), &b.u(0, r), a.w / 2)) << what << " U row " << r;
    ASSERT_EQ(0, std::memcmp(&a.v(0, r), &b.v(0, r), a.w / 2)) << what << " V row " << r;
  }
}

TEST(ConversionRows, EveryPlainMemberFollowsTheFormulas) {
  uint32_t seed = 1;
  for (const Member& m : Members())
    for (bool flip : {false, true})
      for (int h : {4, 8}) {
        // Six columns give three chroma samples per row. Both heights are multiples of four, so
        // interlaced frames split into complete groups here; the leftover pair has a test of its
        // own at the end.
        const int w = 6;
        const std::string what = m.name + (flip ? " flipped" : "") + " h" + std::to_string(h);
        if (m.toPacked) {
          Planar in(w, h);
          // The comma operator evaluates left to right, so the planes take consecutive seeds in a
          // fixed order. Different contents in Y, U and V make swapped planes show up.
          Randomize(in.Y, seed++), Randomize(in.U, seed++), Randomize(in.V, seed++);
          Packed out(w, h, Bpp(m.layout));
          Call(m.plain, out, in, w, h, flip);
          Packed ref = RefToPacked(m.layout, m.interlaced, in, flip);
          ExpectSamePacked(out, ref, what);
        } else {
          Packed in(w, h, Bpp(m.layout));
          Randomize(in.data, seed++);
          Planar out(w, h);
          Call(m.plain, in, out, w, h, flip);
          Planar ref = RefToPlanar(m.layout, m.interlaced, in, flip);
          ExpectSamePlanar(out, ref, what);
        }
      }
}

TEST(ConversionRows, SimdVariantsMatchPlainBitForBit) {
  uint32_t seed = 100;
  // Widths of whole 16-pixel steps and widths the vector loop does not finish.
  const int sizes[][2] = {{16, 2}, {32, 4}, {48, 6}, {64, 8}, {18, 4}, {34, 2}, {2, 2}, {80, 12}};
  for (const Member& m : Members())
    for (ConvertRowsFn simd : m.simd)
      for (const auto& s : sizes)
        for (bool flip : {false, true}) {
          const int w = s[0], h = s[1];
          const std::string what = m.name + " " + std::to_string(w) + "x" + std::to_string(h);
          if (m.toPacked) {
            Planar in(w, h);
            Randomize(in.Y, seed++), Randomize(in.U, seed++), Randomize(in.V, seed++);
            // The two outputs start with different fills. A byte that both routines leave
            // unwritten then differs as well, so the comparison also proves that the whole picture
            // was written.
            Packed a(w, h, Bpp(m.layout), 0x55), b(w, h, Bpp(m.layout), 0xAA);
            Call(m.plain, a, in, w, h, flip);
            Call(simd, b, in, w, h, flip);
            ExpectSamePacked(a, b, what);
          } else {
            Packed in(w, h, Bpp(m.layout));
            Randomize(in.data, seed++);
            Planar a(w, h, 0x55), b(w, h, 0xAA);
            Call(m.plain, in, a, w, h, flip);
            Call(simd, in, b, w, h, flip);
            ExpectSamePlanar(a, b, what);
          }
        }
}

// Calls the routines directly, so they finish the row themselves. For width 22 the six columns
// after the first sixteen must follow the 6-bit formula too, unlike a call through ConvertRows,
// where the plain routine takes them.
TEST(ConversionRows, SimdRgbOutputFollowsTheSixBitFormula) {
  uint32_t seed = 500;
  for (const Member& m : Members())
    for (ConvertRowsFn simd6 : m.simd6)
      for (int w : {16, 48, 22, 64, 96}) {
        Planar in(w, 6);
        Randomize(in.Y, seed++), Randomize(in.U, seed++), Randomize(in.V, seed++);
        Packed out(w, 6, Bpp(m.layout), 0xAA);
        Call(simd6, out, in, w, 6, false);
        Packed ref = RefToPacked(m.layout, false, in, false, true);
        ExpectSamePacked(out, ref, m.name + " " + std::to_string(w));
      }
}

// The AVX2 variants give the bytes of the SSE2 variants (and so, where those follow it, of the
// plain formula) on random frames of even and odd sizes and strides, flipped and not, through
// the column split that serves them in the transform. On a processor without AVX2 they run
// the SSE2 code, so there is nothing to compare.
TEST(ConversionRows, Avx2VariantsMatchSse2BitForBit) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor runs no AVX2: the variants are the SSE2 code";
  struct Pair {
    std::string name;
    L layout;
    bool toPacked;
    // The plain routine has two uses: ConvertRows needs it for the columns its main routine does
    // not take, and in the direction to planar it gives a third result to compare with.
    ConvertRowsFn avx2, sse2, plain;
  } pairs[] = {
      {"Bgr24ToPlanar420", L::Bgr24, false, Bgr24ToPlanar420_AVX2, Bgr24ToPlanar420_SSE2, Bgr24ToPlanar420_Plain},
      {"Bgrx32ToPlanar420", L::Bgrx32, false, Bgrx32ToPlanar420_AVX2, Bgrx32ToPlanar420_SSE2,
       Bgrx32ToPlanar420_Plain},
      {"Planar420ToBgr24", L::Bgr24, true, Planar420ToBgr24_AVX2, Planar420ToBgr24_SSE2, Planar420ToBgr24_Plain},
      {"Planar420ToBgrx32", L::Bgrx32, true, Planar420ToBgrx32_AVX2, Planar420ToBgrx32_SSE2,
       Planar420ToBgrx32_Plain},
  };
  // Whole 32-column steps, a last step of 16, plain columns after them, odd widths and heights.
  const int sizes[][2] = {{32, 2}, {64, 4}, {48, 6}, {80, 2}, {96, 8}, {50, 4}, {62, 10}, {16, 2},
                          {33, 5}, {47, 3}, {95, 7}, {1, 1}, {31, 9}, {129, 11}, {1920, 3}};
  // The fixed seed keeps the frames the same from run to run. Each frame draws new seeds from this
  // generator, so adding or moving a size changes the data of the cases after it.
  std::mt19937 rng(2718);
  for (const Pair& p : pairs)
    for (const auto& s : sizes)
      for (bool flip : {false, true}) {
        const int w = s[0], h = s[1], bpp = Bpp(p.layout);
        const std::string what = p.name + " " + std::to_string(w) + "x" + std::to_string(h) + (flip ? " f" : "");
        const ConvertDirection dir = p.toPacked ? ConvertDirection::PlanarToPacked : ConvertDirection::PackedToPlanar;
        if (p.toPacked) {
          Planar in(w, h);
          Randomize(in.Y, rng()), Randomize(in.U, rng()), Randomize(in.V, rng());
          Packed a(w, h, bpp, 0x5A), b(w, h, bpp, 0xA5);
          ConvertRows(a.data.data(), a.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h, flip,
                      p.sse2, p.plain, bpp, dir);
          ConvertRows(b.data.data(), b.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h, flip,
                      p.avx2, p.plain, bpp, dir);
          ExpectSamePacked(a, b, what);
          // Nothing is written after the last pixel of a row.
          for (int r = 0; r < h; ++r) ASSERT_EQ(b.px(w, r)[0], 0xA5) << what << " row " << r;
        } else {
          Packed in(w, h, bpp);
          Randomize(in.data, rng());
          // The third frame holds the plain routine's result. It exists only in this direction,
          // because here the SIMD variants must equal the plain formula, while the packed RGB
          // outputs use the 6-bit one and can only be compared with each other.
          Planar a(w, h, 0x5A), b(w, h, 0xA5), plain(w, h, 0x33);
          ConvertRows(in.data.data(), in.stride, a.Y.data(), a.U.data(), a.V.data(), a.ys, a.cs, w, h, flip, p.sse2,
                      p.plain, bpp, dir);
          ConvertRows(in.data.data(), in.stride, b.Y.data(), b.U.data(), b.V.data(), b.ys, b.cs, w, h, flip, p.avx2,
                      p.plain, bpp, dir);
          ConvertRows(in.data.data(), in.stride, plain.Y.data(), plain.U.data(), plain.V.data(), plain.ys, plain.cs,
                      w, h, flip, p.plain, p.plain, bpp, dir);
          ExpectSamePlanar(a, b, what);
          ExpectSamePlanar(plain, b, what + " plain");
          // The byte at column w is the first spare one of the luma row and must still hold its
          // fill, so a vector store that runs past the picture is caught.
          for (int r = 0; r < h; ++r) ASSERT_EQ(b.y(w, r), 0xA5) << what << " row " << r;
        }
      }
}

// The opaque B G R x variants (the transform's own output with the fourth bytes 255 in one pass)
// give exactly the bytes of their Planar420ToBgrx32 variant with every fourth byte set to 255,
// at odd and even sizes, flipped and not, and write nothing after a row's last pixel.
TEST(ConversionRows, OpaqueVariantsAreTheBgrx32BytesWithAlpha255) {
  // Each opaque routine is paired with the Bgrx32 routine of the same kind. The pairs cannot be
  // mixed, since the plain and the SIMD routines round colours differently.
  const struct {
    const char* name;
    ConvertRowsFn opaque, bgrx;
  } variants[] = {{"plain", Planar420ToBgrx32Opaque_Plain, Planar420ToBgrx32_Plain},
                  {"sse2", Planar420ToBgrx32Opaque_SSE2, Planar420ToBgrx32_SSE2},
                  {"avx2", Planar420ToBgrx32Opaque_AVX2, Planar420ToBgrx32_AVX2}};
  const int sizes[][2] = {{32, 2}, {48, 6}, {33, 5}, {47, 3}, {95, 7}, {1, 1}, {2, 1}, {129, 11}, {1921, 3}};
  std::mt19937 rng(255);
  for (const auto& v : variants)
    for (const auto& s : sizes)
      for (bool flip : {false, true}) {
        const int w = s[0], h = s[1];
        const std::string what = std::string(v.name) + " " + std::to_string(w) + "x" + std::to_string(h) + (flip ? " f" : "");
        Planar in(w, h);
        Randomize(in.Y, rng()), Randomize(in.U, rng()), Randomize(in.V, rng());
        Packed a(w, h, 4, 0x5A), b(w, h, 4, 0xA5);
        // The routine for the remaining columns has to match the main one. This call uses the
        // plain Bgrx32 routine, the next one the plain opaque routine; otherwise the columns after
        // the last vector step would lack the value 255 in the fourth byte.
        ConvertRows(a.data.data(), a.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h, flip, v.bgrx,
                    Planar420ToBgrx32_Plain, 4, ConvertDirection::PlanarToPacked);
        ConvertRows(b.data.data(), b.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h, flip,
                    v.opaque, Planar420ToBgrx32Opaque_Plain, 4, ConvertDirection::PlanarToPacked);
        for (int r = 0; r < h; ++r) {
          for (int x = 0; x < w; ++x) {
            // Only the three colour bytes are compared, because the fourth differs by design: the
            // Bgrx32 routines write 0 there, and the opaque ones are checked for 255 separately.
            ASSERT_EQ(0, std::memcmp(a.px(x, r), b.px(x, r), 3)) << what << " at " << x << "," << r;
            ASSERT_EQ(b.px(x, r)[3], 255) << what << " at " << x << "," << r;
          }
          ASSERT_EQ(b.px(w, r)[0], 0xA5) << what << " row " << r;
        }
      }
}

TEST(ConversionRows, PublishedValues) {
  // Four equal Bgrx32 pixels into Y, U, V.
  struct Rgb {
    uint8_t b, g, r;
    // The expected values follow from the formulas of RefToPlanar. For the red entry Y is (66 *
    // 255 >> 8) + 16 = 65 + 16 = 81, U is 128 - 38 = 90 and V is 128 + 111 = 239.
    uint8_t y, u, v;
  } rgb[] = {{255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {0, 0, 255, 81, 90, 239}};
  for (const Rgb& c : rgb)
    for (ConvertRowsFn f : {Bgrx32ToPlanar420_Plain, Bgrx32ToPlanar420_SSE2, Bgrx32ToPlanar420_AVX2}) {
      Packed in(32, 2, 4);
      for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 32; ++x) {
          // The fourth byte is set to 7 so that a routine which lets it leak into the sums gives
          // wrong values.
          const uint8_t px[4] = {c.b, c.g, c.r, 7};
          std::memcpy(in.px(x, r), px, 4);
        }
      Planar out(32, 2);
      Call(f, in, out, 32, 2, false);
      EXPECT_EQ(out.y(0, 0), c.y);
      EXPECT_EQ(out.u(0, 0), c.u);
      EXPECT_EQ(out.v(0, 0), c.v);
      // The first and the last pixel are both checked, with the first and the last chroma sample,
      // so both ends of a 32-column vector step are covered.
      EXPECT_EQ(out.y(31, 1), c.y);
      EXPECT_EQ(out.u(15, 0), c.u);
      EXPECT_EQ(out.v(15, 0), c.v);
    }
  // Y, U, V into B, G, R, plain and SIMD.
  struct Yuv {
    uint8_t y, u, v;
    // The two columns differ because 74 / 64 is a little less than 9535 / 8192. For Y = 235 the
    // 6-bit formula gives 74 * 219 = 16206, and divided by 64 that is 253, against 254 for the
    // plain one. For Y = 128 the results are 129 and 130.
    uint8_t plain[3], simd[3];  // B, G, R
  } yuv[] = {{16, 128, 128, {0, 0, 0}, {0, 0, 0}},
             {255, 255, 255, {255, 125, 255}, {255, 123, 255}},
             {235, 128, 128, {254, 254, 254}, {253, 253, 253}},
             {128, 128, 128, {130, 130, 130}, {129, 129, 129}}};
  for (const Yuv& c : yuv) {
    Planar in(32, 2);
    std::fill(in.Y.begin(), in.Y.end(), c.y);
    std::fill(in.U.begin(), in.U.end(), c.u);
    std::fill(in.V.begin(), in.V.end(), c.v);
    Packed plain(32, 2, 4), simd(32, 2, 4), avx2(32, 2, 4);
    Call(Planar420ToBgrx32_Plain, plain, in, 32, 2, false);
    Call(Planar420ToBgrx32_SSE2, simd, in, 32, 2, false);
    Call(Planar420ToBgrx32_AVX2, avx2, in, 32, 2, false);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(plain.px(5, 1)[i], c.plain[i]) << int(c.y) << " channel " << i;
      EXPECT_EQ(simd.px(5, 1)[i], c.simd[i]) << int(c.y) << " channel " << i;
      EXPECT_EQ(avx2.px(5, 1)[i], c.simd[i]) << int(c.y) << " channel " << i;
      // Column 30 lies in the upper half of a 32-column step, column 5 in the lower half, so both
      // halves of the wide output are looked at.
      EXPECT_EQ(avx2.px(30, 0)[i], c.simd[i]) << int(c.y) << " channel " << i;
    }
    EXPECT_EQ(plain.px(5, 1)[3], 0);
    EXPECT_EQ(simd.px(5, 1)[3], 0);
    EXPECT_EQ(avx2.px(5, 1)[3], 0);
  }
  // Rgb555 white reads as 248, 248, 248.
  Packed white(2, 2, 2);
  // The bytes form the word 0x7FFF, low byte first, which sets the three five-bit fields to 31.
  // The luma expected below is (220 * 248 >> 8) + 16 = 213 + 16 = 229.
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 2; ++x) white.px(x, r)[0] = 0xFF, white.px(x, r)[1] = 0x7F;
  Planar out(2, 2);
  Call(Rgb555ToPlanar420_Plain, white, out, 2, 2, false);
  EXPECT_EQ(out.y(1, 1), 229);
  // A 4:2:2 block whose rows hold U 10 and U 11 gives U 11, in every variant.
  for (ConvertRowsFn f : {Yuyv422ToPlanar420_Plain, Yuyv422ToPlanar420_SSE2, Yuyv422ToPlanar420_SSE2,
                          Yuyv422ToPlanar420_SSE2NT}) {
    Packed q(16, 2, 2);
    // Byte 1 of an even Yuyv pixel is U. The two rows hold values whose average ends in one half,
    // so a variant that rounds down would return 10.
    for (int x = 0; x < 16; x += 2) q.px(x, 0)[1] = 10, q.px(x, 1)[1] = 11;
    Planar p(16, 2);
    Call(f, q, p, 16, 2, false);
    EXPECT_EQ(p.u(3, 0), 11);
  }
}

TEST(ConversionRows, FlipPairsTheLastPackedRowWithTheFirstYRows) {
  // Each packed row gets its own red value, 40 times its index, so a luma value tells which row it
  // came from. After the flip the Y rows from top to bottom are 46, 36, 26 and 16.
  Packed in(2, 4, 4);
  for (int r = 0; r < 4; ++r)
    for (int x = 0; x < 2; ++x) {
      const uint8_t px[4] = {0, 0, static_cast<uint8_t>(40 * r), 0};
      std::memcpy(in.px(x, r), px, 4);
    }
  Planar out(2, 4);
  Call(Bgrx32ToPlanar420_Plain, in, out, 2, 4, true);
  // Packed row 3 (R 120) is Y row 0, packed row 0 (R 0) is Y row 3.
  EXPECT_EQ(out.y(0, 0), ((66 * 120) >> 8) + 16);
  EXPECT_EQ(out.y(0, 1), ((66 * 80) >> 8) + 16);
  EXPECT_EQ(out.y(0, 3), 16);
}

TEST(ConversionRows, CopyPlanarFlipsEveryPlaneInEveryVariant) {
  for (CopyPlanarFn copy : {CopyPlanar420_Plain, CopyPlanar420_SSE2, CopyPlanar420_SSE2NT})
    for (int w : {4, 100, 333}) {
      Planar src(w, 4), dst(w, 4, 0xEE);
      // Rows are marked by value: luma holds the row number, U 10 plus the row and V 20 plus the
      // row. A wrong row order or a swapped plane is then visible from a single sample.
      for (int r = 0; r < 4; ++r) std::fill_n(&src.y(0, r), w, static_cast<uint8_t>(r));
      for (int r = 0; r < 2; ++r) std::fill_n(&src.u(0, r), w / 2, static_cast<uint8_t>(10 + r));
      for (int r = 0; r < 2; ++r) std::fill_n(&src.v(0, r), w / 2, static_cast<uint8_t>(20 + r));
      // Here the destination comes first and the source after it, each with its own strides. The
      // last argument is the flip, so four luma rows arrive as 3, 2, 1, 0 and the two chroma rows
      // change places.
      copy(dst.Y.data(), dst.U.data(), dst.V.data(), dst.ys, dst.cs, src.Y.data(), src.U.data(), src.V.data(), src.ys,
           src.cs, w, 4, 1);
      for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(dst.y(0, r), 3 - r);
        EXPECT_EQ(dst.y(w - 1, r), 3 - r);
        EXPECT_EQ(dst.y(w, r), 0xEE);  // nothing beyond the row
      }
      EXPECT_EQ(dst.u(0, 0), 11);
      EXPECT_EQ(dst.u(w / 2 - 1, 1), 10);
      EXPECT_EQ(dst.v(0, 0), 21);
      // Unflipped, on random data.
      Randomize(src.Y, 7), Randomize(src.U, 8), Randomize(src.V, 9);
      // The plain copy serves as the reference for the unflipped case. Random data now differs
      // between columns, which the constant rows above could not test.
      Planar ref(w, 4), got(w, 4);
      CopyPlanar420_Plain(ref.Y.data(), ref.U.data(), ref.V.data(), ref.ys, ref.cs, src.Y.data(), src.U.data(),
                          src.V.data(), src.ys, src.cs, w, 4, 0);
      copy(got.Y.data(), got.U.data(), got.V.data(), got.ys, got.cs, src.Y.data(), src.U.data(), src.V.data(),
           src.ys, src.cs, w, 4, 0);
      ExpectSamePlanar(ref, got, "copy");
    }
}

// ---- ConvertRows ------------------------------------------------------------------------------
struct CallRecord {
  uint8_t* packed;
  uint8_t *y, *u, *v;
  int32_t width, height;
};
// The two recording routines share these lists with the test, which has to clear them before each
// case. They convert nothing and note only the pointers and sizes they were given, so the test
// sees how ConvertRows divides the work.
std::vector<CallRecord> g_simdCalls, g_plainCalls;
void RecordSimd(uint8_t* p, int32_t, uint8_t* y, uint8_t* u, uint8_t* v, int32_t, int32_t, int32_t w, int32_t h,
                int32_t) {
  g_simdCalls.push_back({p, y, u, v, w, h});
}
void RecordPlain(uint8_t* p, int32_t, uint8_t* y, uint8_t* u, uint8_t* v, int32_t, int32_t, int32_t w, int32_t h,
                 int32_t) {
  g_plainCalls.push_back({p, y, u, v, w, h});
}

TEST(ConvertRows, SimdTakesWholeSixteenColumnStepsAndPlainTheRest) {
  // Room for 64 columns and 4 rows: three bytes per packed pixel, and half the width and height
  // for chroma. The strides passed below are the same 64 * 3, 64 and 32.
  std::vector<uint8_t> packed(64 * 3 * 4), y(64 * 4), u(32 * 2), v(32 * 2);
  // Width 18 splits into 16 and 2 columns, 8 is below one step, and 32 leaves no rest. For 8 the
  // SIMD routine is still called once, with width 0, so a routine used there has to accept an
  // empty width.
  for (int width : {18, 8, 32}) {
    g_simdCalls.clear();
    g_plainCalls.clear();
    ConvertRows(packed.data(), 64 * 3, y.data(), u.data(), v.data(), 64, 32, width, 4, 0, RecordSimd, RecordPlain, 3,
                ConvertDirection::PackedToPlanar);
    ASSERT_EQ(g_simdCalls.size(), 1u);
    EXPECT_EQ(g_simdCalls[0].width, width & ~15);
    EXPECT_EQ(g_simdCalls[0].packed, packed.data());
    if (width % 16 == 0) {
      EXPECT_TRUE(g_plainCalls.empty());
      continue;
    }
    ASSERT_EQ(g_plainCalls.size(), 1u);
    // The rest starts where the SIMD part ended, in each plane's own units. For width 18 that is
    // 16 columns: 48 bytes into the packed row, 16 into Y and 8 into U and V.
    const int done = width & ~15;
    EXPECT_EQ(g_plainCalls[0].width, width - done);
    EXPECT_EQ(g_plainCalls[0].packed, packed.data() + done * 3);
    EXPECT_EQ(g_plainCalls[0].y, y.data() + done);
    EXPECT_EQ(g_plainCalls[0].u, u.data() + done / 2);
    EXPECT_EQ(g_plainCalls[0].v, v.data() + done / 2);
  }
  // The plain routine as the member: one call for the whole even width.
  g_plainCalls.clear();
  // With the same routine in both places the split into sixteen columns is dropped: width 19 must
  // begin with a single call for 18 columns. How the nineteenth is handled is left open, so the
  // test asks only for at least one call.
  ConvertRows(packed.data(), 64 * 3, y.data(), u.data(), v.data(), 64, 32, 19, 4, 0, RecordPlain, RecordPlain, 3,
              ConvertDirection::PackedToPlanar);
  ASSERT_GE(g_plainCalls.size(), 1u);
  EXPECT_EQ(g_plainCalls[0].width, 18);
}

TEST(ConvertRows, MmxRgbOutputKeepsThePlainFormulaRightOfTheLastSixteenColumns) {
  Planar in(18, 2);
  Randomize(in.Y, 3), Randomize(in.U, 4), Randomize(in.V, 5);
  Packed out(18, 2, 4);
  ConvertRows(out.data.data(), out.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, 18, 2, 0,
              Planar420ToBgrx32_SSE2, Planar420ToBgrx32_Plain, 4, ConvertDirection::PlanarToPacked);
  // Both references cover the full width, and each is compared over its own part: columns 0 to 15
  // with the 6-bit formula, columns 16 and 17 with the plain one.
  Packed simd = RefToPacked(L::Bgrx32, false, in, false, true);
  Packed plain = RefToPacked(L::Bgrx32, false, in, false, false);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(0, std::memcmp(out.px(0, r), simd.px(0, r), 16 * 4));
    EXPECT_EQ(0, std::memcmp(out.px(16, r), plain.px(16, r), 2 * 4));
  }
}

// Odd sizes: every pixel of the frame is converted; the last column and row use the chroma of
// the nearest block. The routine table's variants agree with the plain member here too.
TEST(ConvertRows, OddWidthsAndHeightsAreConvertedCompletely) {
  // The list includes frames without a complete two by two block, such as 1 by 1 and 5 by 1, where
  // the rounded-down chroma width or height is zero.
  const int sizes[][2] = {{1, 1}, {3, 3}, {17, 5}, {33, 7}, {35, 2}, {2, 3}, {5, 1}};
  uint32_t seed = 900;
  for (const Member& m : Members()) {
    // Only variants that give the plain bytes are run here, so the plain formula can judge the odd
    // last column below.
    std::vector<ConvertRowsFn> variants = m.simd;
    variants.push_back(m.plain);
    for (ConvertRowsFn routine : variants)
      for (const auto& s : sizes)
        for (bool flip : {false, true}) {
          const int w = s[0], h = s[1];
          const int bpp = Bpp(m.layout);
          const std::string what = m.name + " " + std::to_string(w) + "x" + std::to_string(h) + (flip ? " f" : "");
          const ConvertDirection dir =
              m.toPacked ? ConvertDirection::PlanarToPacked : ConvertDirection::PackedToPlanar;
          if (m.toPacked) {
            Planar in(w, h);
            Randomize(in.Y, seed++), Randomize(in.U, seed++), Randomize(in.V, seed++);
            Packed a(w, h, bpp, 0x5A), b(w, h, bpp, 0xA5);
            for (Packed* p : {&a, &b})
              ConvertRows(p->data.data(), p->stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h,
                          flip, routine, m.plain, bpp, dir);
            // Written everywhere (the two fills differ), equal between fills.
            ExpectSamePacked(a, b, what);
            // The last column takes the pixel's Y with the chroma of the last block.
            if (w > 1 && h > 1 && m.layout >= L::Bgr24 && m.layout <= L::Xrgb32) {
              // Planar row 0 lies in the last packed row when the frame is flipped.
              const int r = flip ? h - 1 : 0;
              // The chroma column is w / 2 - 1, the last complete block, and not (w - 1) / 2: at
              // width 17 the pixel in column 16 uses sample 7.
              const Color c = YuvToRgbPlain(in.y(w - 1, 0), in.u(w / 2 - 1, 0), in.v(w / 2 - 1, 0));
              EXPECT_EQ(a.px(w - 1, r)[RgbOffsets(m.layout).r], c.r) << what;
              EXPECT_EQ(a.px(w - 1, r)[RgbOffsets(m.layout).b], c.b) << what;
            }
          } else {
            Packed in(w, h, bpp);
            Randomize(in.data, seed++);
            Planar a(w, h, 0x5A), b(w, h, 0xA5);
            for (Planar* p : {&a, &b})
              ConvertRows(in.data.data(), in.stride, p->Y.data(), p->U.data(), p->V.data(), p->ys, p->cs, w, h,
                          flip, routine, m.plain, bpp, dir);
            ExpectSamePlanar(a, b, what);
            // The last row's and column's Y follow the per-pixel formula.
            if (m.layout >= L::Bgr24 && m.layout <= L::Xrgb32) {
              // The last planar row comes from packed row 0 when flipped, otherwise from the last
              // packed row.
              const Color c = ReadPixel(m.layout, in.px(w - 1, flip ? 0 : h - 1));
              EXPECT_EQ(a.y(w - 1, h - 1), ((66 * c.r + 129 * c.g + 25 * c.b) >> 8) + 16) << what;
            }
          }
        }
  }
}

// Chroma named for the odd edge: the odd last column, the odd last row or both convert as in
// the frame made even by one more column and row whose blocks hold that chroma (those of the
// other edge keep the nearest block's); every other pixel is as without it. Rows either way up.
TEST(ConvertRows, OddEdgeChromaGoesToTheOddLastColumnAndRowOnly) {
  // The sizes cover both edges odd, only the width odd and only the height odd. In the last two
  // cases one of the flags names an edge that does not exist and must have no effect.
  const int sizes[][2] = {{35, 7}, {17, 5}, {3, 3}, {35, 6}, {34, 7}, {33, 2}};
  uint32_t seed = 1700;
  for (const Member& m : Members()) {
    // Only progressive conversions to packed take part. The 16-bit layouts are left out; there a
    // pixel also depends on those to its left through the carried low bits.
    if (!m.toPacked || m.interlaced || m.layout == L::Rgb555 || m.layout == L::Rgb565) continue;
    std::vector<ConvertRowsFn> variants = m.simd;
    variants.insert(variants.end(), m.simd6.begin(), m.simd6.end());
    variants.push_back(m.plain);
    const int bpp = Bpp(m.layout);
    for (ConvertRowsFn routine : variants)
      for (const auto& s : sizes)
        for (int edges = 1; edges <= 3; ++edges)
          for (bool flip : {false, true}) {
            // Rounds the size up to the next even one: 35 by 7 becomes 36 by 8, while 34 stays 34.
            const int w = s[0], h = s[1], ew = (w + 1) & ~1, eh = (h + 1) & ~1;
            const std::string what = m.name + " " + std::to_string(w) + "x" + std::to_string(h) + " edges " +
                                     std::to_string(edges) + (flip ? " f" : "");
            // The loop counter is a pair of bits: 1 names the column, 2 the row, 3 both. The
            // chroma pair 30 and 220 is passed in the edge itself, not in the planes.
            const OddEdgeChroma edge{(edges & 1) != 0, (edges & 2) != 0, 30, 220};
            Planar in(w, h);
            Randomize(in.Y, seed++), Randomize(in.U, seed++), Randomize(in.V, seed++);
            // Builds the even frame that states the expected result. Its added column and row
            // repeat the nearest luma, so the blocks at the edge are complete.
            Planar even(ew, eh);
            for (int r = 0; r < eh; ++r)
              for (int x = 0; x < ew; ++x) even.y(x, r) = in.y(std::min(x, w - 1), std::min(r, h - 1));
            for (int r = 0; r < eh / 2; ++r)
              for (int x = 0; x < ew / 2; ++x) {
                // A block takes the edge's chroma if it lies in the added column or row and that
                // edge is named. Other blocks, including those of an odd edge that is not named,
                // take the nearest sample of the input.
                const bool own =
                    ((w & 1) && edge.column && x == ew / 2 - 1) || ((h & 1) && edge.row && r == eh / 2 - 1);
                even.u(x, r) = own ? edge.u : in.u(std::min(x, w / 2 - 1), std::min(r, h / 2 - 1));
                even.v(x, r) = own ? edge.v : in.v(std::min(x, w / 2 - 1), std::min(r, h / 2 - 1));
              }
            // Three conversions with the same routines: the frame with the edge chroma, the same
            // frame without it, and the even frame. Edge pixels are compared with the last, the
            // others with the second.
            Packed got(w, h, bpp), plainEdges(w, h, bpp), want(ew, eh, bpp);
            ConvertRows(got.data.data(), got.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h, flip,
                        routine, m.plain, bpp, ConvertDirection::PlanarToPacked, edge);
            ConvertRows(plainEdges.data.data(), plainEdges.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys,
                        in.cs, w, h, flip, routine, m.plain, bpp, ConvertDirection::PlanarToPacked);
            ConvertRows(want.data.data(), want.stride, even.Y.data(), even.U.data(), even.V.data(), even.ys, even.cs,
                        ew, eh, flip, routine, m.plain, bpp, ConvertDirection::PlanarToPacked);
            for (int r = 0; r < h; ++r)
              for (int x = 0; x < w; ++x) {
                const bool onEdge = ((w & 1) && edge.column && x == w - 1) || ((h & 1) && edge.row && r == h - 1);
                const uint8_t* g = got.px(x, flip ? h - 1 - r : r);
                // The even frame is flipped about its own height, so its row index differs from
                // the odd frame's. With height 7, planar row 6 is packed row 0 of the result but
                // packed row 1 of the even frame.
                const uint8_t* e = onEdge ? want.px(x, flip ? eh - 1 - r : r) : plainEdges.px(x, flip ? h - 1 - r : r);
                ASSERT_EQ(0, std::memcmp(g, e, bpp)) << what << " at " << x << "," << r;
              }
          }
  }
}

// ---- the routine table ------------------------------------------------------------------------
// Whatever a feature word selects, every member computes the plain routine's bytes on the same
// input (the two RGB outputs of a word with MMX: the 6-bit formula), at widths of whole 16-column
// steps, of steps and a rest, and odd ones through the column split; the planar copy and the
// deinterlace filters likewise, at odd sizes and unit counts. Word 0 is this processor's.
TEST(RowTable, EveryMemberOfEveryFeatureWordGivesThePlainBytes) {
  // The entries with INT32_MIN are negative and must be taken over as they stand, even in
  // combinations that a real processor would not report. The entry 0 is the one for which the
  // table finds its own word.
  const int32_t words[] = {
      INT32_MIN,
      INT32_MIN | CPU_MMX,
      INT32_MIN | CPU_MMX | CPU_3DNOW,
      INT32_MIN | CPU_MMX | CPU_3DNOW | CPU_MMXEXT,
      INT32_MIN | CPU_SSE2,
      INT32_MIN | CPU_PROBED | CPU_MMX | CPU_MMXEXT,  // SSE reported, but its instructions fault
      INT32_MIN | CPU_PROBED | CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2 | CPU_TSC,
      INT32_MIN | CPU_PROBED | CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2 | CPU_AVX2,
      INT32_MIN | CPU_AVX2,
      0,
  };
  struct Slot {
    const char* name;
    ConvertRowsFn CBaseTransform::*member;
  };
  // Filled by the same macro list that names the conversion members, so a member added there
  // appears here without further work.
  const Slot slots[] = {
#define FRAMEKIT_SLOT(NAME) {#NAME, &CBaseTransform::NAME},
      FRAMEKIT_CONVERSION_MEMBERS(FRAMEKIT_SLOT)
#undef FRAMEKIT_SLOT
  };
  // Finds a member by its name and returns null for an unknown one, which the caller asserts
  // against before using it.
  auto memberOf = [&](const std::string& name) -> ConvertRowsFn CBaseTransform::* {
    for (const Slot& s : slots)
      if (name == s.name) return s.member;
    return nullptr;
  };
  const int even[][2] = {{16, 2}, {18, 4}, {34, 6}, {2, 2}, {64, 8}};
  const int odd[][2] = {{33, 5}, {17, 3}, {1, 1}, {47, 7}, {3, 2}};
  std::mt19937 rng(4120);
  for (int32_t word : words) {
    SCOPED_TRACE("word " + std::to_string(word));
    CBaseTransform t;
    t.SelectRowRoutines(word);
    if (word < 0) {
      EXPECT_EQ(t.CpuFeatures, word);
    }
    // Read from the table and not from the word in the loop, because for word 0 the table puts its
    // own detected value there.
    const bool mmx = (t.CpuFeatures & CPU_MMX) != 0;
    size_t checked = 0;
    for (const Member& m : Members()) {
      ConvertRowsFn CBaseTransform::*slot = memberOf(m.name);
      ASSERT_NE(slot, nullptr) << m.name;
      ++checked;
      const ConvertRowsFn routine = t.*slot;
      // Only these two members switch to the 6-bit formula, and only when the word has MMX. A word
      // with SSE2 or AVX2 but without MMX must still give the plain bytes.
      const bool sixBit = mmx && (m.name == "Planar420ToBgr24" || m.name == "Planar420ToBgrx32");
      const int bpp = Bpp(m.layout);
      const ConvertDirection dir = m.toPacked ? ConvertDirection::PlanarToPacked : ConvertDirection::PackedToPlanar;
      // The first pass calls the routine directly at even sizes, the second goes through
      // ConvertRows at sizes with an odd side.
      for (bool split : {false, true})
        for (const auto& s : split ? odd : even)
          for (bool flip : {false, true}) {
            const int w = s[0], h = s[1];
            const std::string what = m.name + " " + std::to_string(w) + "x" + std::to_string(h) + (flip ? " f" : "");
            if (sixBit && split) continue;  // the column split's share of each formula is tested above
            if (m.toPacked) {
              Planar in(w, h);
              Randomize(in.Y, rng()), Randomize(in.U, rng()), Randomize(in.V, rng());
              // Both frames have the same fill here, so the check after each row can look for that
              // one value.
              Packed got(w, h, bpp, 0x5A), want(w, h, bpp, 0x5A);
              if (split) {
                ConvertRows(got.data.data(), got.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h,
                            flip, routine, m.plain, bpp, dir);
                ConvertRows(want.data.data(), want.stride, in.Y.data(), in.U.data(), in.V.data(), in.ys, in.cs, w, h,
                            flip, m.plain, m.plain, bpp, dir);
              } else {
                Call(routine, got, in, w, h, flip);
                if (sixBit) {
                  // Replaces the whole frame, including its spare bytes, which are zero in the
                  // reference. That does no harm, as the comparison covers only the pixels.
                  want = RefToPacked(m.layout, m.interlaced, in, flip, true);
                } else {
                  Call(m.plain, want, in, w, h, flip);
                }
              }
              ExpectSamePacked(got, want, what);
              // Nothing is written after a row's last pixel.
              for (int r = 0; r < h; ++r) ASSERT_EQ(got.px(w, r)[0], 0x5A) << what << " row " << r;
            } else {
              Packed in(w, h, bpp);
              Randomize(in.data, rng());
              Planar got(w, h, 0x5A), want(w, h, 0x5A);
              if (split) {
                ConvertRows(in.data.data(), in.stride, got.Y.data(), got.U.data(), got.V.data(), got.ys, got.cs, w, h,
                            flip, routine, m.plain, bpp, dir);
                ConvertRows(in.data.data(), in.stride, want.Y.data(), want.U.data(), want.V.data(), want.ys, want.cs,
                            w, h, flip, m.plain, m.plain, bpp, dir);
              } else {
                Call(routine, in, got, w, h, flip);
                Call(m.plain, in, want, w, h, flip);
              }
              // Compares the complete buffers. Both started with the same fill, so a stray write
              // into the spare bytes or the extra chroma row also counts as a difference.
              EXPECT_TRUE(got.Y == want.Y && got.U == want.U && got.V == want.V) << what;
            }
          }
    }
    // Each entry of Members() was found in the table; equal counts then show that the table has no
    // conversion member without a test entry.
    EXPECT_EQ(checked, std::size(slots));

    // The planar copy: every plane, odd sizes included, and nothing outside the picture.
    for (const auto& s : {std::array<int, 2>{33, 5}, {16, 2}, {64, 6}, {1, 1}, {50, 3}})
      for (bool flip : {false, true}) {
        const int w = s[0], h = s[1];
        Planar src(w, h), got(w, h, 0x5A), want(w, h, 0x5A);
        Randomize(src.Y, rng()), Randomize(src.U, rng()), Randomize(src.V, rng());
        t.CopyPlanar420(got.Y.data(), got.U.data(), got.V.data(), got.ys, got.cs, src.Y.data(), src.U.data(),
                        src.V.data(), src.ys, src.cs, w, h, flip);
        CopyPlanar420_Plain(want.Y.data(), want.U.data(), want.V.data(), want.ys, want.cs, src.Y.data(), src.U.data(),
                            src.V.data(), src.ys, src.cs, w, h, flip);
        EXPECT_TRUE(got.Y == want.Y && got.U == want.U && got.V == want.V)
            << "CopyPlanar420 " << w << "x" << h << (flip ? " f" : "");
      }

    // The deinterlace filters over 1 to 33 units of three rows.
    for (int units : {1, 2, 3, 4, 17, 33}) {
      // A unit is four bytes of a row. The stride is five bytes longer than the row, so the three
      // source rows do not lie end to end.
      const int stride = units * 4 + 5;
      std::vector<uint8_t> src(static_cast<size_t>(stride) * 3);
      Randomize(src, rng());
      const struct {
        RowFilterFn filter, plain;
        const char* name;
      } filters[] = {{t.BlendThreeRows, BlendThreeRows_Plain, "BlendThreeRows"},
                     {t.InterpolateRow, InterpolateRow_Plain, "InterpolateRow"}};
      for (const auto& [filter, plain, name] : filters) {
        // Eight bytes after the filtered row are allocated and compared too, so a filter that
        // writes further than its units is noticed.
        std::vector<uint8_t> got(static_cast<size_t>(units) * 4 + 8, 0x5A), want = got;
        filter(got.data(), src.data(), units, stride);
        plain(want.data(), src.data(), units, stride);
        EXPECT_TRUE(got == want) << name << " " << units << " units";
      }
    }
    t.ClearSimdState();  // whatever the word claims, it runs on this processor
  }
}

// Height 6 is one group of four rows and a leftover pair. Rows 2 and 3 belong to different fields
// and so read chroma rows 0 and 1, while rows 4 and 5 are neighbours that share row 2. Byte 1 of
// the first Yuyv pixel is its U sample.
TEST(ConvertRows, InterlacedHeightOfFourKPlusTwoEndsWithAProgressiveBlock) {
  Planar in(4, 6);
  Randomize(in.Y, 11), Randomize(in.U, 12), Randomize(in.V, 13);
  Packed out(4, 6, 2);
  Call(Planar420ToYuyv422Interlaced_Plain, out, in, 4, 6, false);
  // Rows 4 and 5 take chroma row 2.
  EXPECT_EQ(out.px(0, 4)[1], in.u(0, 2));
  EXPECT_EQ(out.px(0, 5)[1], in.u(0, 2));
  EXPECT_EQ(out.px(0, 2)[1], in.u(0, 0));
  EXPECT_EQ(out.px(0, 3)[1], in.u(0, 1));
}

}  // namespace
}  // namespace framekit
