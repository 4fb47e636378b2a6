// Deinterlace row filters and the per-plane loops of the blend and keep-even-rows methods.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "row_routines.h"

namespace framekit {
namespace {

// Tests the deinterlace filters at three levels: fixed values worked out by hand, plain against
// SSE2 output on random rows, and whole planes against row rules recomputed here. The helper type
// gives every row five bytes of padding, so a write past a row's end lands in bytes that can be
// checked. The expected values come from the two small formulas below, not from the filters under
// test.
struct Plane {
  int bytes, rows, stride;
  std::vector<uint8_t> data;
  Plane(int b, int r, uint8_t fill = 0) : bytes(b), rows(r), stride(b + 5), data(static_cast<size_t>(stride) * r, fill) {}
  uint8_t& at(int x, int r) { return data[r * stride + x]; }
};

// Each operand is halved before the addition, so low bits are lost: 11 and 13 give 5 + 6 = 11, not
// 12. Rewriting this as (a + b) / 2 would change the expected bytes.
int Avg(int a, int b) { return a / 2 + b / 2; }
int Blend(int a, int b, int c) { return a / 4 + b / 2 + c / 4; }

TEST(DeinterlaceRows, PublishedValues) {
  const uint8_t rows[3][4] = {{10, 10, 10, 10}, {20, 20, 20, 20}, {30, 30, 30, 30}};
  std::vector<uint8_t> src(12), dst(4);
  for (int r = 0; r < 3; ++r) std::copy_n(rows[r], 4, src.begin() + 4 * r);
  for (RowFilterFn f : {BlendThreeRows_Plain, BlendThreeRows_SSE2}) {
    // One unit is four bytes. The blend of 10, 20 and 30 is 2 + 10 + 7 = 19, because each quotient
    // is truncated on its own.
    f(dst.data(), src.data(), 1, 4);
    EXPECT_EQ(dst[0], 19);
  }
  for (RowFilterFn f : {InterpolateRow_Plain, InterpolateRow_SSE2}) {
    f(dst.data(), src.data(), 1, 4);
    EXPECT_EQ(dst[3], 20);
  }
  const uint8_t pair[8] = {11, 11, 11, 11, 13, 13, 13, 13};
  AverageRows(dst.data(), pair, 1, 4);
  EXPECT_EQ(dst[1], 11);
  // A uniform area of 255.
  std::vector<uint8_t> white(12, 255);
  BlendThreeRows_SSE2(dst.data(), white.data(), 1, 4);
  EXPECT_EQ(dst[0], 253);
  InterpolateRow_SSE2(dst.data(), white.data(), 1, 4);
  EXPECT_EQ(dst[0], 254);
  AverageRows(dst.data(), white.data(), 1, 4);
  EXPECT_EQ(dst[0], 254);
}

TEST(DeinterlaceRows, SimdFiltersMatchPlainBitForBit) {
  std::mt19937 rng(5);
  // An SSE2 register holds four units, so these counts cover no work, less than one register,
  // exactly one, and registers with units left over (33 is eight and one).
  for (int units : {0, 1, 2, 3, 4, 5, 7, 33}) {
    const int stride = units * 4 + 3;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * 3 + 4);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    // The different fills make a byte that neither blend writes show up as a mismatch.
    std::vector<uint8_t> a(units * 4 + 4, 1), b(units * 4 + 4, 2);
    BlendThreeRows_Plain(a.data(), src.data(), units, stride);
    BlendThreeRows_SSE2(b.data(), src.data(), units, stride);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + units * 4, b.begin())) << units;
    EXPECT_EQ(b[units * 4], 2);  // nothing past the units
    InterpolateRow_Plain(a.data(), src.data(), units, stride);
    InterpolateRow_SSE2(b.data(), src.data(), units, stride);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + units * 4, b.begin())) << units;
    // The per-byte formulas.
    for (int i = 0; i < units * 4; ++i) {
      ASSERT_EQ(a[i], Avg(src[i], src[i + 2 * stride]));
    }
  }
}

// Both methods on planes of 0 to 6 rows and row lengths that are not whole units, against the
// row rules computed here; the SIMD filters give the same planes.
TEST(DeinterlaceRows, PlaneLoopsFollowTheRowRules) {
  std::mt19937 rng(9);
  for (int method : {0, 1})
    for (int rows = 0; rows <= 6; ++rows)
      for (int bytes : {6, 8, 13}) {
        Plane src(bytes, rows);
        for (uint8_t& b : src.data) b = static_cast<uint8_t>(rng());
        Plane plain(bytes, rows, 0xEE), simd(bytes, rows, 0xEE);
        DeinterlacePlane(method, BlendThreeRows_Plain, InterpolateRow_Plain, plain.data.data(), plain.stride,
                         src.data.data(), src.stride, bytes, rows);
        DeinterlacePlane(method, BlendThreeRows_SSE2, InterpolateRow_SSE2, simd.data.data(), simd.stride,
                         src.data.data(), src.stride, bytes, rows);
        // Compares whole buffers, padding included, which works because both start with the same
        // fill.
        EXPECT_EQ(plain.data, simd.data);
        for (int r = 0; r < rows; ++r)
          for (int x = 0; x < bytes; ++x) {
            int want;
            if (rows == 1) {
              want = src.at(x, 0);
            } else if (method == 0) {
              // Edge rows lack a neighbour and average the two nearest rows, so with two rows both
              // outputs are equal.
              if (r == 0) want = Avg(src.at(x, 0), src.at(x, 1));
              else if (r == rows - 1) want = Avg(src.at(x, rows - 2), src.at(x, rows - 1));
              else want = Blend(src.at(x, r - 1), src.at(x, r), src.at(x, r + 1));
            } else {
              // First row of the last complete pair; odd rows from there on are copied. Six rows
              // give 4, so rows 1 and 3 are interpolated and 5 is copied; five rows give 2, so
              // only row 1 is interpolated.
              const int lastPair = 2 * (rows / 2) - 2;
              if ((r & 1) && r < lastPair) want = Avg(src.at(x, r - 1), src.at(x, r + 1));
              else want = src.at(x, r);
            }
            ASSERT_EQ(plain.at(x, r), want) << "method " << method << " rows " << rows << " r " << r << " x " << x;
          }
        // Padding after the row is untouched.
        for (int r = 0; r < rows; ++r) EXPECT_EQ(plain.at(bytes, r), 0xEE);
      }
}

TEST(DeinterlaceRows, UnknownMethodWritesNothing) {
  // Method 0 would write 8 and method 1 would write 9 at the first byte, so either would disturb
  // the fill.
  Plane src(8, 4, 9), dst(8, 4, 0xEE);
  DeinterlacePlane(2, BlendThreeRows_Plain, InterpolateRow_Plain, dst.data.data(), dst.stride, src.data.data(),
                   src.stride, 8, 4);
  EXPECT_EQ(dst.at(0, 0), 0xEE);
}

}  // namespace
}  // namespace framekit
