/*
 * Checks area-averaging reduction, where a destination pixel is the mean of the source area it
 * maps to. Most tests build a small TestImage, resize it through Shrink and compare the result
 * with hand-worked numbers or a reference model. BlockAverage is exact integer arithmetic, so
 * whole ratios must match it to the unit; AreaAverage works in double and is matched within
 * rounding. Direct driver calls cover what Shrink cannot pass: other sample types, pixel strides,
 * separate planes and refused arguments. Random content comes from fixed seeds, so a failure
 * repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "resampler/resampler.h"
#include "driver_calls.h"
#include "super.h"
#include "test_image.h"

namespace {

// Non-zero, because a new TestImage holds zeros and a stray write of zero would otherwise go
// unseen.
constexpr uint8_t kUntouched = 0xCD;

// The factors are destination size over source size, so a block of kx columns needs xf = 1 / kx.
// Any channel count other than 3 or 4 goes to the single-plane function.
ResamplerStatus Shrink(int32_t channels, const TestImage& s, ResamplerRoi roi, TestImage& d, double xf, double yf) {
  auto op = channels == 4 ? ResizeImage4ch : channels == 3 ? ResizeImage3ch : ResizePlane;
  return op(s.row0(), s.width, s.height, s.step(), roi, d.row0(), d.step(), d.width, d.height, xf, yf,
            kResizeSuper);
}

// Mean of the kx by ky block of destination pixel (x, y), rounded half up.
int32_t BlockAverage(const TestImage& s, ResamplerRoi roi, int32_t kx, int32_t ky, int32_t x, int32_t y, int32_t c) {
  int64_t sum = 0;
  for (int32_t j = 0; j < ky; ++j)
    for (int32_t i = 0; i < kx; ++i) sum += s.at(roi.x + x * kx + i, roi.y + y * ky + j, c);
  const int64_t n = int64_t{kx} * ky;
  // Adding n to the doubled sum before dividing by 2n rounds in integers: a sum of 6 over 4 pixels
  // gives (12 + 4) / 8 = 2, so 1.5 goes up with no floating-point error.
  return static_cast<int32_t>((2 * sum + n) / (2 * n));
}

// Mean over the area [x gx, (x + 1) gx) x [y gy, (y + 1) gy), partly covered pixels weighted.
double AreaAverage(const TestImage& s, ResamplerRoi roi, double gx, double gy, int32_t x, int32_t y, int32_t c) {
  // Length of [a0, a1) that lies inside pixel p, and 0 where they do not meet. With gx = 1.5,
  // destination column 1 covers [1.5, 3): pixel 1 weighs 0.5 and pixel 2 weighs 1.
  auto overlap = [](double a0, double a1, int32_t p) { return std::max(0.0, std::min(a1, p + 1.0) - std::max(a0, double(p))); };
  double sum = 0;
  for (int32_t j = static_cast<int32_t>(y * gy); j < std::ceil((y + 1) * gy); ++j) {
    for (int32_t i = static_cast<int32_t>(x * gx); i < std::ceil((x + 1) * gx); ++i) {
      sum += overlap(x * gx, (x + 1) * gx, i) * overlap(y * gy, (y + 1) * gy, j) * s.at(roi.x + i, roi.y + j, c);
    }
  }
  return sum / (gx * gy);
}

TEST(SuperSampling, WholeFactorsGiveBlockAverages) {
  const int32_t blocks[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 3}, {2, 4}};
  // The last region runs past the 25 x 17 image and is cut to 15 x 12 below, so the expected sizes
  // rest on the clipped region.
  const ResamplerRoi rois[] = {{0, 0, 25, 17}, {3, 2, 13, 11}, {10, 5, 40, 40}};
  for (int32_t channels : {1, 3, 4}) {
    for (bool bottomUp : {false, true}) {
      TestImage src(25, 17, channels, 1, bottomUp);
      src.FillRandom(channels * 3 + bottomUp);
      for (const ResamplerRoi& roi : rois) {
        const int32_t roiW = std::min(roi.width, src.width - roi.x);
        const int32_t roiH = std::min(roi.height, src.height - roi.y);
        for (const auto& b : blocks) {
          // Division drops incomplete blocks: 13 x 11 in 2 x 2 blocks gives 6 x 5, and the odd
          // column and row enter no average.
          const int32_t W = roiW / b[0], H = roiH / b[1];
          // One spare column and row must keep the fill value. The destination's row order is the
          // reverse of the source's, so the two steps always differ in sign.
          TestImage dst(W + 1, H + 1, channels, 0, !bottomUp);
          dst.Fill(kUntouched);
          ASSERT_EQ(Shrink(channels, src, roi, dst, 1.0 / b[0], 1.0 / b[1]), kResamplerOk);
          for (int32_t y = 0; y <= H; ++y)
            for (int32_t x = 0; x <= W; ++x)
              for (int32_t c = 0; c < channels; ++c) {
                const int32_t expect = (x == W || y == H) ? kUntouched : BlockAverage(src, roi, b[0], b[1], x, y, c);
                ASSERT_EQ(dst.at(x, y, c), expect) << channels << " " << b[0] << "x" << b[1] << " at " << x << "," << y;
              }
        }
      }
    }
  }
}

TEST(SuperSampling, HalvingRoundsHalfUp) {
  TestImage src(6, 2, 1);
  // Block sums are 7, 6 and 1, so the means 1.75, 1.5 and 0.25 become 2, 2 and 0; the middle one
  // is the exact half.
  src.bytes = {1, 2, 1, 1, 0, 0, 2, 2, 2, 2, 0, 1};
  TestImage dst(3, 1, 1);
  ASSERT_EQ(Shrink(1, src, {0, 0, 6, 2}, dst, 0.5, 0.5), kResamplerOk);
  EXPECT_EQ(dst.bytes, std::vector<uint8_t>({2, 2, 0}));
}

TEST(SuperSampling, FractionalFactorsWeightPartlyCoveredPixels) {
  // 2/3 on one row: (a0 + a1 / 2) * 2/3, (a1 / 2 + a2) * 2/3, ...
  TestImage row(6, 1, 1);
  row.bytes = {30, 60, 90, 120, 150, 200};
  TestImage out(4, 1, 1);
  ASSERT_EQ(Shrink(1, row, {0, 0, 6, 1}, out, 2.0 / 3, 1.0), kResamplerOk);
  // (30 + 30) * 2/3 = 40, (30 + 90) * 2/3 = 80, (120 + 75) * 2/3 = 130, and (75 + 200) * 2/3 =
  // 183.3, stored as 183.
  EXPECT_EQ(out.bytes, std::vector<uint8_t>({40, 80, 130, 183}));
  // 0.4 down a column: rows 0, 1 and half of 2; then the other half of 2 and rows 3, 4.
  TestImage col(1, 5, 1);
  col.bytes = {10, 20, 100, 40, 50};
  TestImage two(1, 2, 1);
  ASSERT_EQ(Shrink(1, col, {0, 0, 1, 5}, two, 1.0, 0.4), kResamplerOk);
  // (10 + 20 + 50) * 0.4 = 32 and (50 + 40 + 50) * 0.4 = 56.
  EXPECT_EQ(two.bytes, std::vector<uint8_t>({32, 56}));

  // Against the area mean for several fractional factors, channels and regions.
  const double factors[][2] = {{0.4, 0.7}, {2.0 / 3, 0.3}, {0.77, 0.51}, {0.5, 0.35}, {0.9, 1.0}};
  for (int32_t channels : {1, 3, 4}) {
    TestImage src(29, 23, channels);
    src.FillRandom(40 + channels);
    for (const ResamplerRoi roi : {ResamplerRoi{0, 0, 29, 23}, ResamplerRoi{4, 3, 20, 19}}) {
      for (const auto& f : factors) {
        // The small addition keeps a product that falls just under a whole number from being
        // truncated to one pixel fewer.
        const int32_t W = static_cast<int32_t>(f[0] * roi.width + 1e-7);
        const int32_t H = static_cast<int32_t>(f[1] * roi.height + 1e-7);
        TestImage dst(W, H, channels);
        ASSERT_EQ(Shrink(channels, src, roi, dst, f[0], f[1]), kResamplerOk);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x)
            for (int32_t c = 0; c < channels; ++c) {
              const double expect = AreaAverage(src, roi, 1.0 / f[0], 1.0 / f[1], x, y, c);
              // Rounding to a byte accounts for up to 0.5; the extra 1e-3 allows for differences
              // in floating-point arithmetic.
              ASSERT_NEAR(dst.at(x, y, c), expect, 0.5 + 1e-3) << f[0] << "," << f[1] << " at " << x << "," << y;
            }
      }
    }
  }
}

// 1 / (1 / 93) is 92.999999999999986: the ratio counts as whole, no pixel weighs more than
// its share, bright areas do not wrap round.
TEST(SuperSampling, RatiosJustBelowAWholeNumber) {
  for (int32_t channels : {1, 4}) {
    TestImage white(186, 93, channels);
    white.Fill(255);
    TestImage dst(2, 1, channels);
    ASSERT_EQ(Shrink(channels, white, {0, 0, 186, 93}, dst, 1.0 / 93, 1.0 / 93), kResamplerOk);
    // Each result averages 93 * 93 = 8649 white pixels, so a surplus weight that wrapped would
    // show as a dark value.
    for (uint8_t b : dst.bytes) EXPECT_EQ(b, 255);

    TestImage noise(186, 186, channels);
    noise.FillRandom(93);
    TestImage out(2, 2, channels);
    ASSERT_EQ(Shrink(channels, noise, {0, 0, 186, 186}, out, 1.0 / 93, 1.0 / 93), kResamplerOk);
    // Exact equality over a 2 x 2 result also shows that the second block starts at pixel 93 in
    // both directions, with no drift from the inexact ratio.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x)
        for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(out.at(x, y, c), BlockAverage(noise, {0, 0, 186, 186}, 93, 93, x, y, c));
  }
}

// A side raised to one pixel from under a pixel averages the region and reads nothing
// beyond it.
TEST(SuperSampling, OnePixelFromUnderAPixelAveragesTheRegion) {
  TestImage src(50, 93, 1);
  src.FillRandom(8);
  TestImage dst(1, 1, 1);
  // 50 / 93 is about 0.54 of a column, raised to one. The divisor has to be the 50 * 93 pixels
  // present, not 93 * 93, or the result would come out too dark.
  ASSERT_EQ(Shrink(1, src, {0, 0, 50, 93}, dst, 1.0 / 93, 1.0 / 93), kResamplerOk);
  double sum = 0;
  for (uint8_t b : src.bytes) sum += b;
  EXPECT_NEAR(dst.bytes[0], sum / src.bytes.size(), 0.5 + 1e-6);

  TestImage rows(10, 5, 4);
  rows.FillRandom(9);
  TestImage line(10, 1, 4);
  // 5 * 0.15 = 0.75 of a row, raised to one: the mean is over the 5 rows there are, not over 1 /
  // 0.15 = 6.67.
  ASSERT_EQ(Shrink(4, rows, {0, 0, 10, 5}, line, 1.0, 0.15), kResamplerOk);
  for (int32_t x = 0; x < 10; ++x) {
    double s = 0;
    for (int32_t y = 0; y < 5; ++y) s += rows.at(x, y, 2);
    EXPECT_NEAR(line.at(x, 0, 2), s / 5, 0.5 + 1e-6);
  }
}

TEST(SuperSampling, OtherSampleTypesAndLayouts) {
  // Three channels of four-byte pixels: the fourth byte keeps its value.
  TestImage src(12, 12, 4);
  src.FillRandom(6);
  TestImage dst(6, 4, 4), full(6, 4, 4);
  dst.Fill(kUntouched);
  // The pair 4, 3 is the pixel stride in samples and the number of channels to process.
  ASSERT_EQ(CallSuperDriver(ResizeSuperDriver_Type0, src.row0(), 12, 12, src.step(), {0, 0, 12, 12}, dst.row0(), dst.step(), 6, 4,
                                    0.5, 1.0 / 3, 4, 3, kSample8u, 0),
            kResamplerOk);
  ASSERT_EQ(Shrink(4, src, {0, 0, 12, 12}, full, 0.5, 1.0 / 3), kResamplerOk);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(dst.at(x, y, c), full.at(x, y, c));
      EXPECT_EQ(dst.at(x, y, 3), kUntouched);
    }
  // 16-bit: exact block means; float: the mean in single precision.
  std::vector<uint16_t> s16 = {65535, 65535, 1, 2, 65535, 65535, 3, 4};
  std::vector<uint16_t> d16(2);
  ASSERT_EQ(CallSuperDriver(ResizeSuperDriver_Type0, s16.data(), 4, 2, 8, {0, 0, 4, 2}, d16.data(), 4, 2, 1, 0.5, 0.5, 1, 1,
                                    kSample16u, 0),
            kResamplerOk);
  EXPECT_EQ(d16, std::vector<uint16_t>({65535, 3}));
  std::vector<float> sf = {0.5f, 1.5f, 2.0f, 4.0f, 1.0f, 1.0f};
  std::vector<float> df(2);
  ASSERT_EQ(CallSuperDriver(ResizeSuperDriver_Type0, sf.data(), 3, 2, 12, {0, 0, 3, 2}, df.data(), 8, 2, 1, 2.0 / 3, 0.5, 1, 1,
                                    kSample32f, 0),
            kResamplerOk);
  // Column sums 4.5, 2.5, 3; the middle column is shared half and half.
  EXPECT_NEAR(df[0], (4.5 + 1.25) / 3.0, 1e-5);
  // The divisor 3 is the covered area, 1.5 columns by 2 rows.
  EXPECT_NEAR(df[1], (1.25 + 3.0) / 3.0, 1e-5);
  // Planar: each plane as a one-channel image.
  TestImage p0(8, 8, 1), p1(8, 8, 1), p2(8, 8, 1), q0(4, 4, 1), q1(4, 4, 1), q2(4, 4, 1), one(4, 4, 1);
  p0.FillRandom(1);
  p1.FillRandom(2);
  p2.FillRandom(3);
  // With the final argument 1 the driver takes arrays of plane pointers in place of pixel
  // pointers. The planes have different seeds, so comparing the third shows that it was read from
  // its own source.
  const void* planes[3] = {p0.row0(), p1.row0(), p2.row0()};
  void* outs[3] = {q0.row0(), q1.row0(), q2.row0()};
  ASSERT_EQ(CallSuperDriver(ResizeSuperDriver_Type0, planes, 8, 8, 8, {0, 0, 8, 8}, outs, 4, 4, 4, 0.5, 0.5, 3, 3, kSample8u, 1),
            kResamplerOk);
  ASSERT_EQ(Shrink(1, p2, {0, 0, 8, 8}, one, 0.5, 0.5), kResamplerOk);
  EXPECT_EQ(q2.bytes, one.bytes);
}

TEST(SuperSampling, DriverRefusals) {
  TestImage src(8, 8, 4), dst(8, 8, 4);
  dst.Fill(kUntouched);
  // Varies the arguments around one 8 x 8 four-channel image, so each refusal below comes from the
  // values passed in that call.
  auto run = [&](double xf, double yf, int32_t u, int32_t layout, int32_t type) {
    return CallSuperDriver(ResizeSuperDriver_Type0, src.row0(), 8, 8, 32, {0, 0, 8, 8}, dst.row0(), 32, 8, 8, xf, yf, u, layout,
                                   type, 0);
  };
  EXPECT_EQ(run(2.0, 0.5, 4, 4, kSample8u), kResamplerBadInterpolation);  // area averaging only reduces
  EXPECT_EQ(run(0.5, 0.5, 4, 4, kSample16s), kResamplerBadInterpolation);  // no kernel
  EXPECT_EQ(run(0.5, 0.5, 4, 4, 9), kResamplerBadInterpolation);
  // Here and in the next call the pixel stride is smaller than the channel count, so pixels would
  // overlap.
  EXPECT_EQ(run(0.5, 0.5, 3, 4, kSample8u), kResamplerBadSize);
  EXPECT_EQ(run(0.5, 0.5, 2, 3, kSample8u), kResamplerBadSize);
  EXPECT_EQ(run(0.5, NAN, 4, 4, kSample8u), kResamplerBadFactor);
  // 0.001 * 8 is 0.008 of a column, too little to be raised to one pixel as 0.54 and 0.75 are
  // above.
  EXPECT_EQ(run(0.001, 0.5, 4, 4, kSample8u), kResamplerDestinationTooSmall);
  // All the calls share this destination, so one pass at the end shows that none of them wrote
  // before refusing.
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
}

}  // namespace
