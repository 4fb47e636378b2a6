#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dispatch.h"
#include "driver_calls.h"
#include "driver.h"
#include "reference.h"
#include "resampler/resampler.h"
#include "test_image.h"

namespace {

constexpr uint8_t kUntouched = 0xCD;

ResamplerStatus PublicResize(int32_t channels, const TestImage& s, ResamplerRoi roi, TestImage& d, double xf,
                             double yf, int32_t interpolation) {
  auto op = channels == 4 ? ResizeImage4ch : channels == 3 ? ResizeImage3ch : ResizePlane;
  return op(s.row0(), s.width, s.height, s.step(), roi, d.row0(), d.step(), d.width, d.height, xf, yf,
            interpolation);
}

std::string Name(int32_t interp) {
  switch (interp) {
    case kResizeNearest: return "nearest";
    case kResizeLinear: return "linear";
    case kResizeCubic: return "cubic";
    default: return "lanczos";
  }
}

// Every method against its formulas, for one, three and four channels, regions inside the
// image and at its edges, odd sizes, enlarging and reducing, rows stored either way up.
TEST(Resize, MatchesTheFormulasOfEveryMethod) {
  const ResamplerRoi rois[] = {{0, 0, 13, 11}, {2, 3, 7, 5}, {6, 4, 20, 20}, {0, 5, 4, 6}, {12, 10, 1, 1}};
  const double factors[][2] = {{2.0, 2.0}, {1.7, 0.6}, {0.37, 1.3}, {1.0, 1.0}, {3.0, 0.5}};
  const int32_t methods[] = {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos};
  int checked = 0;
  for (int32_t channels : {1, 3, 4}) {
    for (bool bottomUp : {false, true}) {
      TestImage src(13, 11, channels, 0, bottomUp);
      src.FillRandom(7 + channels);
      for (const ResamplerRoi& roi : rois) {
        for (const auto& f : factors) {
          for (int32_t method : methods) {
            const ref::Resize expect(src, {roi, f[0], f[1], 1000, 1000}, method);
            if (expect.tooSmall) {
              TestImage dst(4, 4, channels);
              EXPECT_EQ(PublicResize(channels, src, roi, dst, f[0], f[1], method), kResamplerDestinationTooSmall);
              ++checked;
              continue;
            }
            // One spare column and row that must keep their bytes.
            TestImage dst(expect.W + 1, expect.H + 1, channels, 3, !bottomUp);
            dst.Fill(kUntouched);
            ASSERT_EQ(PublicResize(channels, src, roi, dst, f[0], f[1], method), kResamplerOk);
            const int tolerance = (method == kResizeNearest || method == kResizeLinear) ? 0 : 1;
            for (int32_t y = 0; y < dst.height; ++y) {
              for (int32_t x = 0; x < dst.width; ++x) {
                for (int32_t c = 0; c < channels; ++c) {
                  const int got = dst.at(x, y, c);
                  if (x == expect.W || y == expect.H) {
                    ASSERT_EQ(got, kUntouched);
                  } else {
                    ASSERT_NEAR(got, expect.Value(x, y, c), tolerance)
                        << Name(method) << " ch " << channels << " roi " << roi.x << "," << roi.y << " f " << f[0]
                        << "," << f[1] << " at " << x << "," << y << "," << c;
                  }
                }
              }
            }
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_EQ(checked, 3 * 2 * 5 * 5 * 4);
}

TEST(Resize, ConstantImagesStayConstantAlongTheEdges) {
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
    for (uint8_t v : {0, 1, 128, 254, 255}) {
      TestImage src(9, 9, 4);
      src.Fill(v);
      TestImage dst(23, 5, 4);
      ASSERT_EQ(PublicResize(4, src, {0, 0, 9, 9}, dst, 23.0 / 9, 5.0 / 9, method), kResamplerOk);
      for (uint8_t b : dst.bytes) ASSERT_EQ(b, v) << Name(method);
    }
  }
}

TEST(Resize, CornersAndLastColumnAreReproduced) {
  // 2 x 2 enlarged twice: positions 0, 1/3, 2/3, 1.
  TestImage src(2, 2, 1);
  src.bytes = {10, 200, 60, 90};
  TestImage dst(4, 4, 1);
  ASSERT_EQ(PublicResize(1, src, {0, 0, 2, 2}, dst, 2.0, 2.0, kResizeLinear), kResamplerOk);
  EXPECT_EQ(dst.at(0, 0), 10);
  EXPECT_EQ(dst.at(3, 0), 200);
  EXPECT_EQ(dst.at(0, 3), 60);
  EXPECT_EQ(dst.at(3, 3), 90);
  // A region that reaches the right edge: the last destination column is the last source column.
  TestImage wide(10, 4, 3);
  wide.FillRandom(3);
  TestImage out(20, 8, 3);
  ASSERT_EQ(PublicResize(3, wide, {4, 0, 6, 4}, out, 20.0 / 6, 2.0, kResizeLinear), kResamplerOk);
  for (int32_t y : {0, 7})
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(out.at(19, y, c), wide.at(9, y == 0 ? 0 : 3, c));
}

TEST(Resize, SmallSourcesLowerTheInterpolation) {
  struct Case {
    int32_t w, h, asked, used;
  };
  const Case cases[] = {{6, 6, kResizeLanczos, kResizeCubic},   {7, 12, kResizeLanczos, kResizeCubic},
                        {3, 10, kResizeCubic, kResizeLinear},   {3, 10, kResizeLanczos, kResizeLinear},
                        {1, 10, kResizeLanczos, kResizeNearest}, {10, 1, kResizeLinear, kResizeNearest},
                        {1, 1, kResizeCubic, kResizeNearest}};
  for (const Case& c : cases) {
    TestImage src(c.w, c.h, 1);
    src.FillRandom(c.w * 100 + c.h);
    TestImage a(c.w * 2 + 1, c.h * 2 + 1, 1), b(c.w * 2 + 1, c.h * 2 + 1, 1);
    ASSERT_EQ(PublicResize(1, src, {0, 0, c.w, c.h}, a, 2.3, 2.1, c.asked), kResamplerOk);
    ASSERT_EQ(PublicResize(1, src, {0, 0, c.w, c.h}, b, 2.3, 2.1, c.used), kResamplerOk);
    EXPECT_EQ(a.bytes, b.bytes) << c.w << "x" << c.h;
  }
  TestImage one(1, 1, 4);
  one.bytes = {1, 2, 3, 4};
  TestImage big(3, 2, 4);
  ASSERT_EQ(PublicResize(4, one, {0, 0, 1, 1}, big, 3.0, 2.0, kResizeLinear), kResamplerOk);
  for (int32_t i = 0; i < 6; ++i)
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(big.bytes[4 * i + c], c + 1);
}

TEST(Resize, DestinationSizeFollowsTheScaledRegion) {
  TestImage src(100, 10, 1);
  src.FillRandom(1);
  TestImage dst(5, 5, 1);
  dst.Fill(kUntouched);
  EXPECT_EQ(PublicResize(1, src, {0, 0, 100, 10}, dst, 0.001, 0.5, kResizeLinear), kResamplerDestinationTooSmall);
  EXPECT_EQ(PublicResize(1, src, {0, 0, 100, 10}, dst, 0.5, 0.004, kResizeNearest), kResamplerDestinationTooSmall);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
  ASSERT_EQ(PublicResize(1, src, {0, 0, 100, 10}, dst, 0.006, 0.5, kResizeLinear), kResamplerOk);
  // 0.6 pixel wide and 5 high: one column.
  for (int32_t y = 0; y < 5; ++y) {
    EXPECT_NE(dst.at(0, y), kUntouched);
    for (int32_t x = 1; x < 5; ++x) EXPECT_EQ(dst.at(x, y), kUntouched);
  }
}

// A region scaled to exactly half a pixel gives one pixel whose centre lies on the region's
// far edge: it takes the region's last column and row, not the pixel beyond.
TEST(Resize, NearestKeepsToTheRegion) {
  TestImage src(8, 8, 3);
  src.FillRandom(12);
  TestImage dst(1, 1, 3);
  ASSERT_EQ(PublicResize(3, src, {2, 2, 4, 4}, dst, 0.125, 0.125, kResizeNearest), kResamplerOk);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(dst.at(0, 0, c), src.at(5, 5, c));
}

// Positions that a shift pushes past the image's last column or row stay inside it.
TEST(Resize, ShiftedPositionsStayInsideTheImage) {
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
    TestImage src(8, 8, 1);
    src.FillRandom(5);
    TestImage dst(8, 8, 1);
    ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 8, 8, 8, {0, 0, 8, 8}, dst.row0(), 8, 8, 8, 1.0, 1.0, 0.9999999999,
                                 0.9999999999, 1, 1, kSample8u, 0, method, 1),
              kResamplerOk)
        << Name(method);
    // The last column and row sit on the image's last column and row.
    EXPECT_EQ(dst.at(7, 7), src.at(7, 7)) << Name(method);
  }
}

TEST(Resize, GeometryOfTheCentredResize) {
  struct Case {
    int32_t sw, sh;
    ResamplerRoi roi;
    int32_t dw, dh;
    double xf, yf, cx, cy;
    ResamplerRoi rect, src;
    double xShift;
  };
  const Case cases[] = {
      {100, 50, {0, 0, 100, 50}, 200, 100, 1, 1, 50, 25, {50, 25, 100, 50}, {0, 0, 100, 50}, 0},
      {200, 100, {0, 0, 200, 100}, 100, 50, 1, 1, 100, 50, {0, 0, 100, 50}, {50, 25, 150, 75}, 0},
      {100, 100, {0, 0, 100, 100}, 100, 100, 1, 1, 50, 50, {0, 0, 100, 100}, {0, 0, 100, 100}, 0},
      {100, 100, {0, 0, 100, 100}, 100, 100, 2, 2, 50, 50, {0, 0, 100, 100}, {25, 25, 75, 75}, 0},
      {100, 100, {0, 0, 100, 100}, 100, 100, 2, 2, 50.25, 50, {0, 0, 100, 100}, {25, 25, 76, 75}, 0.25},
      {100, 100, {0, 0, 100, 100}, 100, 100, 0.5, 0.5, 50, 50, {25, 25, 50, 50}, {0, 0, 100, 100}, 0},
      // A region away from the image's origin ends at its own scaled width.
      {100, 100, {20, 0, 10, 100}, 100, 100, 1, 1, 50, 50, {20, 0, 10, 100}, {20, 0, 10, 100}, 0},
  };
  for (const Case& c : cases) {
    ResamplerRoi rect, src;
    double xs = -1, ys = -1;
    ASSERT_EQ(ResizeCenterGeometry_Type0(c.sw, c.sh, c.roi, c.dw, c.dh, c.xf, c.yf, c.cx, c.cy, &rect, &src, &xs, &ys),
              kResamplerOk);
    EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
              std::vector<int32_t>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}));
    EXPECT_EQ(std::vector<int32_t>({src.x, src.y, src.width, src.height}),
              std::vector<int32_t>({c.src.x, c.src.y, c.src.width, c.src.height}));
    EXPECT_DOUBLE_EQ(xs, c.xShift);
    EXPECT_DOUBLE_EQ(ys, 0.0);
  }
  ResamplerRoi r;
  double s;
  EXPECT_EQ(ResizeCenterGeometry_Type0(100, 100, {100, 0, 1, 1}, 10, 10, 1, 1, 0, 0, &r, &r, &s, &s),
            kResamplerRoiOutsideImage);
  EXPECT_EQ(ResizeCenterGeometry_Type0(100, 100, {0, 0, 1, 1}, 10, 10, 1, 1, 0, 0, &r, &r, &s, nullptr),
            kResamplerNullPointer);
  EXPECT_EQ(ResizeCenterGeometry_Type0(100, 100, {0, 0, 1, 1}, 10, 10, 0, 1, 0, 0, &r, &r, &s, nullptr),
            kResamplerBadFactor);
  EXPECT_EQ(ResizeCenterGeometry_Type0(100, 100, {0, 0, 1, 1}, 10, 10, 1, 1, NAN, 0, &r, &r, &s, &s),
            kResamplerBadFactor);
}

TEST(Resize, CentredResizeWritesInsideItsRectangle) {
  TestImage src(8, 8, 4);
  src.FillRandom(11);
  TestImage whole(16, 16, 4), centred(16, 16, 4);
  ASSERT_EQ(PublicResize(4, src, {0, 0, 8, 8}, whole, 2, 2, kResizeLinear), kResamplerOk);
  ASSERT_EQ(ResizeCentered4ch(src.row0(), 8, 8, src.step(), {0, 0, 8, 8}, centred.row0(), centred.step(), 16, 16,
                              2, 2, 4, 4, kResizeLinear),
            kResamplerOk);
  EXPECT_EQ(whole.bytes, centred.bytes);

  // Centre 2.25 columns right of the middle: the rectangle starts at 0, the shift is 0.25,
  // the rightmost column lies outside the scaled region and keeps its bytes.
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos, kResizeSuper}) {
    TestImage dst(16, 16, 4);
    dst.Fill(kUntouched);
    const double f = method == kResizeSuper ? 0.5 : 2.0;
    ASSERT_EQ(ResizeCentered4ch(src.row0(), 8, 8, src.step(), {0, 0, 8, 8}, dst.row0(), dst.step(), 16, 16, f, f,
                                method == kResizeSuper ? 4.25 : 4.25, 4, method),
              kResamplerOk)
        << Name(method);
    if (method != kResizeSuper) {
      for (int32_t y = 0; y < 16; ++y) EXPECT_EQ(dst.at(15, y, 0), kUntouched);
      EXPECT_NE(dst.at(14, 0, 0), kUntouched);
    }
  }
}

// A centred Lanczos resize whose shifted positions fall between the image's last column and
// one past it weighs the taps by the position's own fraction; the kernels repeat the edge.
// Columns 0 to 14 at 0 and column 15 at 200, 16 -> 4 columns at 1.1 around column 16: the
// region starts at column 14 with a shift of 2 / 11, and destination column 1 samples 15 + 1/66,
// whose negative lobe on column 13 (0) lifts it above 200.
TEST(Resize, CentredLanczosPastTheLastColumnKeepsItsFraction) {
  TestImage src(16, 16, 4);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t c = 0; c < 4; ++c) src.at(15, y, c) = 200;
  TestImage dst(4, 16, 4);
  dst.Fill(kUntouched);
  ASSERT_EQ(ResizeCentered4ch_Type0(src.row0(), 16, 16, src.step(), {0, 0, 16, 16}, dst.row0(), dst.step(), 4, 16,
                                    1.1, 1.0, 16, 8, kResizeLanczos),
            kResamplerOk);
  // The formulas: region (14, 0), shift 2 / 11, step 1 / 1.2, fraction of column 1 about 0.0152.
  const ref::Resize expect(src, {{14, 0, 2, 16}, 1.1, 1.0, 2, 16, 16.0 + (0 - 2.0) * (1.0 / 1.1) - 14.0, 0.0}, kResizeLanczos);
  ASSERT_EQ(expect.W, 2);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(dst.at(0, y, c), expect.Value(0, y, c), 1) << y << " " << c;
      EXPECT_EQ(dst.at(1, y, c), 202) << y << " " << c;
      EXPECT_EQ(dst.at(1, y, c), expect.Value(1, y, c)) << y << " " << c;
      EXPECT_EQ(dst.at(2, y, c), kUntouched);
    }
  }
}

// Random centred Lanczos resizes of every processor type against the formulas (taps past the
// image read its edge), so that the right and bottom edges, where the shifted positions pass
// the last pixel, are sampled at their own positions.
TEST(Resize, CentredLanczosMatchesTheFormulas) {
  const bool runs[kResamplerProcessorTypeCount] = {true, true, __builtin_cpu_supports("sse3") != 0,
                                                   __builtin_cpu_supports("ssse3") != 0,
                                                   __builtin_cpu_supports("sse4.1") != 0,
                                                   __builtin_cpu_supports("sse4.1") != 0};
  std::mt19937 rng(4303);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int32_t compared = 0;
  for (int round = 0; round < 6 * 400; ++round) {
    const int32_t type = round % kResamplerProcessorTypeCount;
    if (!runs[type]) continue;
    const int32_t sw = 8 + static_cast<int32_t>(rng() % 13), sh = 8 + static_cast<int32_t>(rng() % 13);
    TestImage src(sw, sh, 4);
    src.FillRandom(rng());
    const int32_t dw = 2 + static_cast<int32_t>(rng() % 20), dh = 2 + static_cast<int32_t>(rng() % 20);
    const double xf = uniform(0.6, 2.5), yf = uniform(0.6, 2.5);
    const double cx = uniform(0, sw), cy = uniform(0, sh);
    ResamplerRoi rect, roi;
    double xs = 0, ys = 0;
    ASSERT_EQ(ResizeCenterGeometry_Type0(sw, sh, {0, 0, sw, sh}, dw, dh, xf, yf, cx, cy, &rect, &roi, &xs, &ys),
              kResamplerOk);
    TestImage dst(dw, dh, 4);
    dst.Fill(kUntouched);
    const ResamplerStatus status = ResamplerDispatchTable.resizeCentered4ch[type](
        src.row0(), sw, sh, src.step(), {0, 0, sw, sh}, dst.row0(), dst.step(), dw, dh, xf, yf, cx, cy,
        kResizeLanczos);
    if (rect.width <= 0 || rect.height <= 0) {
      EXPECT_EQ(status, kResamplerBadSize);
      continue;
    }
    ASSERT_EQ(status, kResamplerOk) << round;
    const ref::Resize expect(src, {roi, xf, yf, rect.width, rect.height, xs, ys}, kResizeLanczos);
    for (int32_t y = 0; y < expect.H; ++y) {
      for (int32_t x = 0; x < expect.W; ++x) {
        for (int32_t c = 0; c < 4; ++c) {
          ASSERT_NEAR(dst.at(rect.x + x, rect.y + y, c), expect.Value(x, y, c), 1)
              << "type " << type << " round " << round << " at " << x << "," << y << " of " << expect.W << "x" << expect.H;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 50000);
}

TEST(Resize, OtherSampleTypesAndLayouts) {
  // Three channels of four-element pixels: the fourth element keeps its value.
  for (int32_t method : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
    TestImage src(9, 9, 4);
    src.FillRandom(2);
    TestImage dst(14, 14, 4);
    dst.Fill(kUntouched);
    ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 9, 9, src.step(), {0, 0, 9, 9}, dst.row0(), dst.step(), 14, 14,
                                 14.0 / 9, 14.0 / 9, 0, 0, 4, 3, kSample8u, 0, method, 1),
              kResamplerOk);
    TestImage full(14, 14, 4);
    ASSERT_EQ(PublicResize(4, src, {0, 0, 9, 9}, full, 14.0 / 9, 14.0 / 9, method), kResamplerOk);
    for (int32_t y = 0; y < 14; ++y) {
      for (int32_t x = 0; x < 14; ++x) {
        for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(dst.at(x, y, c), full.at(x, y, c)) << Name(method);
        ASSERT_EQ(dst.at(x, y, 3), kUntouched);
      }
    }
  }
  // 16-bit and float samples: a linear ramp stays a ramp, the largest 16-bit value stays.
  for (int32_t method : {kResizeLinear, kResizeCubic, kResizeLanczos}) {
    std::vector<uint16_t> s16(10 * 10, 65535), d16(19 * 19, 0);
    ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, s16.data(), 10, 10, 20, {0, 0, 10, 10}, d16.data(), 38, 19, 19, 1.9, 1.9, 0, 0, 1,
                                 1, kSample16u, 0, method, 1),
              kResamplerOk);
    for (uint16_t v : d16) ASSERT_EQ(v, 65535) << Name(method);
    std::vector<float> sf(10 * 10), df(28 * 28);
    for (int i = 0; i < 100; ++i) sf[i] = static_cast<float>(i % 10);
    ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, sf.data(), 10, 10, 40, {0, 0, 10, 10}, df.data(), 112, 28, 28, 2.8, 2.8, 0, 0, 1,
                                 1, kSample32f, 0, method, 1),
              kResamplerOk);
    const double step = 9.0 / 27.0;
    for (int x = 0; x < 28; ++x) {
      // Linear and cubic reproduce a ramp; Lanczos approximates it away from the edges.
      if (method == kResizeLanczos && (x < 6 || x > 21)) continue;
      ASSERT_NEAR(df[5 * 28 + x], x * step, method == kResizeLanczos ? 0.02 : 1e-4) << Name(method) << " " << x;
    }
  }
  // Signed 16-bit samples: nearest and linear only.
  std::vector<int16_t> s16s = {-1000, 1000, -1000, 1000};
  std::vector<int16_t> d16s(9, 0);
  ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, s16s.data(), 2, 2, 4, {0, 0, 2, 2}, d16s.data(), 6, 3, 3, 1.5, 1.5, 0, 0, 1, 1,
                               kSample16s, 0, kResizeLinear, 1),
            kResamplerOk);
  EXPECT_EQ(d16s[0], -1000);
  EXPECT_EQ(d16s[1], 0);
  EXPECT_EQ(d16s[2], 1000);
  // Planar: each plane as its own one-channel image.
  TestImage p0(9, 9, 1), p1(9, 9, 1), p2(9, 9, 1), q0(5, 5, 1), q1(5, 5, 1), q2(5, 5, 1), one(5, 5, 1);
  p0.FillRandom(1);
  p1.FillRandom(2);
  p2.FillRandom(3);
  const void* planes[3] = {p0.row0(), p1.row0(), p2.row0()};
  void* outs[3] = {q0.row0(), q1.row0(), q2.row0()};
  ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, planes, 9, 9, 9, {0, 0, 9, 9}, outs, 5, 5, 5, 0.6, 0.6, 0, 0, 3, 3, kSample8u, 1,
                               kResizeCubic, 1),
            kResamplerOk);
  ASSERT_EQ(PublicResize(1, p1, {0, 0, 9, 9}, one, 0.6, 0.6, kResizeCubic), kResamplerOk);
  EXPECT_EQ(q1.bytes, one.bytes);
}

TEST(Resize, MappingModeZeroTakesSourcePixelsPerDestinationPixel) {
  TestImage src(8, 1, 1);
  src.bytes = {0, 1, 2, 3, 4, 5, 6, 7};
  TestImage dst(8, 1, 1);
  dst.Fill(kUntouched);
  ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 8, 1, 8, {0, 0, 8, 1}, dst.row0(), 8, 8, 1, 2.0, 1.0, 0, 0, 1, 1,
                               kSample8u, 0, kResizeNearest, 0),
            kResamplerOk);
  EXPECT_EQ(std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.begin() + 5),
            std::vector<uint8_t>({1, 3, 5, 7, kUntouched}));
}

// The filled size of mapping mode 0 around the destination's end: nearest fills the K pixels
// centred inside the region (K = trunc(8 / 2) = 4), the others K + 1 (K = trunc(7 / 2) = 3),
// at least one, while K is below the destination size - 1, and the whole destination from
// there on; columns and rows alike.
TEST(Resize, MappingModeZeroFillsNoMoreThanItsPixels) {
  TestImage src(8, 8, 1);
  src.FillRandom(11);
  struct Case {
    int32_t interp, dstSize, filled;
  };
  const Case cases[] = {
      {kResizeNearest, 3, 3}, {kResizeNearest, 4, 4}, {kResizeNearest, 5, 5},  // K = size - 1
      {kResizeNearest, 6, 4}, {kResizeLinear, 3, 3},  {kResizeLinear, 4, 4},   // K = size - 1
      {kResizeLinear, 5, 4},  {kResizeLinear, 6, 4},
  };
  for (const Case& c : cases) {
    for (int axis = 0; axis < 2; ++axis) {
      TestImage dst(8, 8, 1);
      dst.Fill(kUntouched);
      const int32_t w = axis == 0 ? c.dstSize : 8, h = axis == 0 ? 8 : c.dstSize;
      const double fx = axis == 0 ? 2.0 : 1.0, fy = axis == 0 ? 1.0 : 2.0;
      ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 8, 8, 8, {0, 0, 8, 8}, dst.row0(), 8, w, h, fx, fy, 0,
                                 0, 1, 1, kSample8u, 0, c.interp, 0),
                kResamplerOk);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int along = axis == 0 ? x : y;
          const int across = axis == 0 ? y : x;
          const bool written = along < c.filled && across < 8;
          const uint8_t b = dst.bytes[y * 8 + x];
          if (!written) {
            ASSERT_EQ(b, kUntouched) << c.interp << " size " << c.dstSize << " axis " << axis << " at " << x << "," << y;
          } else if (c.interp == kResizeNearest) {
            // Centre (i + 0.5) * 2 falls on source pixel 2i + 1; past the region, on its last.
            const int sx = axis == 0 ? std::min(2 * x + 1, 7) : x, sy = axis == 0 ? y : std::min(2 * y + 1, 7);
            ASSERT_EQ(b, src.bytes[sy * 8 + sx]) << "size " << c.dstSize << " axis " << axis << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Region 10 wide, 0.6 source pixels per destination pixel, destination 17: K = trunc(10 / 0.6)
// = 16 = 17 - 1, so all 17 pixels are written; pixel 16 is centred at 9.9, on source pixel 9.
TEST(Resize, MappingModeZeroNearestFillsTheDestinationFromItsSizeLessOne) {
  TestImage src(10, 1, 1);
  src.bytes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (int32_t dstWidth : {16, 17, 18, 19}) {
    TestImage dst(20, 1, 1);
    dst.Fill(kUntouched);
    ASSERT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 10, 1, 10, {0, 0, 10, 1}, dst.row0(), 20, dstWidth, 1,
                               0.6, 1.0, 0, 0, 1, 1, kSample8u, 0, kResizeNearest, 0),
              kResamplerOk);
    const int32_t filled = dstWidth <= 17 ? dstWidth : 16;
    for (int32_t x = 0; x < 20; ++x) {
      if (x < filled) {
        const int32_t sx = static_cast<int32_t>((x + 0.5) * 0.6 + 1e-7);
        EXPECT_EQ(dst.bytes[x], src.bytes[sx]) << dstWidth << " at " << x;
      } else {
        EXPECT_EQ(dst.bytes[x], kUntouched) << dstWidth << " at " << x;
      }
    }
  }
}

// Requests the drivers cannot serve are refused before anything is written.
TEST(Resize, DriverRefusals) {
  TestImage src(9, 9, 4), dst(9, 9, 4);
  dst.Fill(kUntouched);
  struct Case {
    int32_t u, layout, sampleType, planar, interp, mapping, srcStep;
    ResamplerStatus status;
  };
  const Case cases[] = {
      {4, 4, kSample16s, 0, kResizeCubic, 1, 36, kResamplerBadInterpolation},   // no cubic for signed 16-bit
      {4, 4, kSample16s, 0, kResizeLanczos, 1, 36, kResamplerBadInterpolation},
      {4, 4, 4, 0, kResizeLinear, 1, 36, kResamplerBadInterpolation},  // no such sample type
      {4, 4, -1, 0, kResizeNearest, 1, 36, kResamplerBadInterpolation},
      {4, 4, kSample8u, 0, kResizeSuper, 1, 36, kResamplerBadInterpolation},
      {4, 4, kSample8u, 0, kResizeLinear, 2, 36, kResamplerBadInterpolation},
      {4, 2, kSample8u, 0, kResizeLinear, 1, 36, kResamplerBadSize},
      {5, 4, kSample8u, 0, kResizeLinear, 1, 36, kResamplerBadSize},
      {2, 3, kSample8u, 0, kResizeLinear, 1, 36, kResamplerBadSize},
      {4, 4, kSample8u, 2, kResizeLinear, 1, 36, kResamplerBadSize},
      {1, 1, kSample16u, 0, kResizeLinear, 1, 35, kResamplerBadSize},  // step not whole elements
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 9, 9, c.srcStep, {0, 0, 9, 9}, dst.row0(), 36, 9, 9, 1, 1, 0, 0, c.u,
                                 c.layout, c.sampleType, c.planar, c.interp, c.mapping),
              c.status)
        << c.u << " " << c.layout << " " << c.sampleType << " " << c.interp;
  }
  EXPECT_EQ(CallResizeDriver(ResizeDriver_Type0, src.row0(), 9, 9, 36, {0, 0, 9, 9}, dst.row0(), 36, 9, 9, 1, 1, NAN, 0, 4, 4,
                               kSample8u, 0, kResizeLinear, 1),
            kResamplerBadFactor);
  for (uint8_t b : dst.bytes) ASSERT_EQ(b, kUntouched);
}

}  // namespace
