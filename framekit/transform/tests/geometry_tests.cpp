// Scale factors, resize windows and the processing paths of the frame transform.
#include <gtest/gtest.h>

#include "geometry.h"
#include "path_plan.h"

namespace framekit {
namespace {

TEST(TransformGeometry, ScaleFactorsFromSizesAspectsAndCrop) {
  struct Case {
    ScaleInput in;
    double x, y;
    bool border;
  } cases[] = {
      // 4:3 into 16:9 at the same size: pillar-boxed, or cropped top and bottom.
      {{720, 576, 4, 3, 720, 576, 16, 9, 0}, 0.75, 1.0, true},
      {{720, 576, 4, 3, 720, 576, 16, 9, 100}, 1.0, 4.0 / 3.0, true},
      {{720, 576, 4, 3, 720, 576, 16, 9, 50}, 0.875, 7.0 / 6.0, true},
      // No destination aspect (0:1): stretched.
      {{640, 480, 4, 3, 320, 100, 0, 1, 0}, 0.5, 100.0 / 480.0, true},
      // Square pixels both sides (aspects taken from the sizes).
      {{1920, 1080, 0, 0, 640, 360, 0, 0, 0}, 1.0 / 3.0, 1.0 / 3.0, false},
      {{640, 480, 0, 0, 640, 480, 0, 0, 0}, 1.0, 1.0, false},
      {{1920, 1080, 16, 9, 640, 480, 4, 3, 0}, 1.0 / 3.0, 1.0 / 3.0, true},
      {{1920, 1080, 16, 9, 640, 480, 4, 3, 100}, 0.4444444444444444, 0.4444444444444444, true},
      // A crop outside 0..100 counts as 0.
      {{720, 576, 4, 3, 720, 576, 16, 9, 101}, 0.75, 1.0, true},
  };
  for (const Case& c : cases) {
    ScaleResult r;
    ASSERT_TRUE(ComputeScale(c.in, &r));
    EXPECT_NEAR(r.xScale, c.x, 1e-12) << c.in.srcWidth << "x" << c.in.srcHeight << " crop " << c.in.cropScale;
    EXPECT_NEAR(r.yScale, c.y, 1e-12) << c.in.srcWidth << "x" << c.in.srcHeight << " crop " << c.in.cropScale;
    EXPECT_EQ(r.needsBorder, c.border) << c.in.srcWidth << " crop " << c.in.cropScale;
  }
}

TEST(TransformGeometry, ZeroOrNegativeSizesAreRefused) {
  const ScaleInput bad[] = {{0, 576, 4, 3, 720, 576, 16, 9, 0},
                            {720, 0, 4, 3, 720, 576, 16, 9, 0},
                            {720, 576, 4, 3, 0, 576, 16, 9, 0},
                            {720, 576, 4, 3, 720, 0, 0, 1, 0},
                            {-4, 576, 0, 0, 720, 576, 0, 0, 0}};
  for (const ScaleInput& in : bad) {
    ScaleResult r;
    EXPECT_FALSE(ComputeScale(in, &r));
  }
}

TEST(TransformGeometry, ResizeWindows) {
  // Pillar-box: 540 columns in the middle.
  ResizeLayout p = PlanarResizeLayout(720, 576, 720, 576, 0.75, 1.0);
  EXPECT_EQ(p.scaledWidth, 540);
  EXPECT_EQ(p.offsetX, 90);
  EXPECT_EQ(p.dstX, 90);
  EXPECT_EQ(p.dstWidth, 540);
  EXPECT_EQ(p.srcX, 0);
  // Crop: the overhang of 96 rows each side is skipped in the source.
  p = PlanarResizeLayout(720, 576, 720, 576, 1.0, 4.0 / 3.0);
  EXPECT_EQ(p.scaledHeight, 768);
  EXPECT_EQ(p.offsetY, -96);
  EXPECT_EQ(p.dstY, 0);
  EXPECT_EQ(p.dstHeight, 576);
  EXPECT_EQ(p.srcY, 72);
  // Planar offsets stay even, rounded toward minus infinity.
  p = PlanarResizeLayout(100, 100, 106, 90, 1.0, 1.0);
  EXPECT_EQ(p.offsetX, 2);   // (106 - 100) / 2 = 3 -> 2
  EXPECT_EQ(p.offsetY, -6);  // (90 - 100) / 2 = -5 -> -6
  const ResizeLayout k = PackedResizeLayout(100, 100, 106, 90, 1.0, 1.0);
  EXPECT_EQ(k.offsetX, 3);
  EXPECT_EQ(k.offsetY, -5);
  EXPECT_EQ(k.srcY, 4);  // 5 rounded down to even
  EXPECT_FALSE(NeedsResize(640, 480, 640, 480, 1.005, 0.995));
  EXPECT_TRUE(NeedsResize(640, 480, 640, 480, 1.02, 1.0));
  EXPECT_TRUE(NeedsResize(640, 480, 640, 482, 1.0, 1.0));
}

// The scaled picture size of the resize steps against exact rational arithmetic, over the
// sizes and aspects of real sources: a product one rounding error under a whole number is that
// number, so a letterboxed picture keeps its last rows.
TEST(TransformGeometry, ScaledSizesMatchExactArithmetic) {
  struct Size {
    int32_t w, h;
  };
  const Size sizes[] = {{1920, 1080}, {1440, 1080}, {720, 576}, {720, 480}, {704, 576}, {640, 480}};
  const Size aspects[] = {{4, 3}, {16, 9}, {0, 0}};
  int checked = 0;
  for (Size s : sizes)
    for (Size sa : aspects)
      for (Size d : sizes)
        for (Size da : aspects) {
          const ScaleInput in{s.w, s.h, sa.w, sa.h, d.w, d.h, da.w, da.h, 0};
          ScaleResult r;
          ASSERT_TRUE(ComputeScale(in, &r));
          // CropScale 0: s = min(dy / sy, dx / sx); the scaled width is sx s DW / dx, the
          // height sy s DH / dy.
          const int64_t sx = sa.w ? sa.w : s.w, sy = sa.w ? sa.h : s.h;
          const int64_t dx = da.w ? da.w : d.w, dy = da.w ? da.h : d.h;
          int64_t w = d.w, h = d.h;
          if (dy * sx < dx * sy) w = sx * dy * d.w / (sy * dx);  // fits by height
          else h = sy * dx * d.h / (sx * dy);                    // fits by width
          SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " " << sa.w << ":" << sa.h << " into " << d.w
                                          << "x" << d.h << " " << da.w << ":" << da.h);
          const ResizeLayout packed = PackedResizeLayout(s.w, s.h, d.w, d.h, r.xScale, r.yScale);
          EXPECT_EQ(packed.scaledWidth, w);
          EXPECT_EQ(packed.scaledHeight, h);
          const ResizeLayout planar = PlanarResizeLayout(s.w, s.h, d.w, d.h, r.xScale, r.yScale);
          EXPECT_EQ(planar.scaledWidth, w & ~1);
          EXPECT_EQ(planar.scaledHeight, h & ~1);
          ++checked;
        }
  EXPECT_EQ(checked, 324);
  // The case that showed it: 16:9 HD into a 4:3 PAL frame is 432 rows, bands of 72 and 72.
  ScaleResult r;
  ASSERT_TRUE(ComputeScale({1920, 1080, 16, 9, 720, 576, 4, 3, 0}, &r));
  const ResizeLayout p = PlanarResizeLayout(1920, 1080, 720, 576, r.xScale, r.yScale);
  EXPECT_EQ(p.scaledHeight, 432);
  EXPECT_EQ(p.offsetY, 72);
}

// What the resampler writes: trunc(factor x source + 1e-7) pixels per axis, at least one, at
// most the window; the centred resize from the rectangle where the centre point lands.
TEST(TransformGeometry, WrittenExtentsOfTheResizes) {
  EXPECT_EQ(ResizedExtent(2.0, 49, 99), 98);  // an odd chroma width: one column short
  EXPECT_EQ(ResizedExtent(2.0, 50, 99), 99);
  EXPECT_EQ(ResizedExtent(0.006, 100, 10), 1);  // 0.6 of a pixel
  EXPECT_EQ(ResizedExtent(1.0 / 3.0, 1920, 640), 640);  // 639.99... within 1e-7
  EXPECT_EQ(ResizedExtent(1.0, 10, 0), 0);
  auto same = [](PixelRect r, PixelRect w) {
    return r.x == w.x && r.y == w.y && r.width == w.width && r.height == w.height;
  };
  EXPECT_TRUE(same(CenteredResizeRect(100, 50, 200, 100, 1, 1, 50, 25), {50, 25, 100, 50}));
  EXPECT_TRUE(same(CenteredResizeRect(200, 100, 100, 50, 1, 1, 100, 50), {0, 0, 100, 50}));
  // 4:2:2 of 99 x 57 doubled, as 49 pairs centred on the whole width's middle: 98 of 99 pairs.
  EXPECT_TRUE(same(CenteredResizeRect(49, 57, 99, 114, 2, 2, 24.75, 28.5), {0, 0, 98, 114}));
  EXPECT_TRUE(same(CenteredPictureRect(49.5, 57, 99, 114, 2, 2, 24.75, 28.5), {0, 0, 99, 114}));
  // Centred with half a row each side left over: the rows it covers whole.
  EXPECT_TRUE(same(CenteredPictureRect(49.5, 57, 99, 115, 2, 2, 24.75, 28.5), {0, 1, 99, 113}));
  EXPECT_TRUE(same(CenteredPictureRect(49.5, 57, 115, 114, 2, 2, 24.75, 28.5), {8, 0, 99, 114}));
}

TEST(TransformPaths, ChainsOfTheModes) {
  using F = PixelFormat;
  using K = StepKind;
  // Mode 1 between 4:2:2 and 4-byte pixels goes through planar.
  PathPlan p = PlanPath(1, F::Q, F::X, true);
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].kind, K::Convert);
  EXPECT_EQ(p.steps[0].toFormat, F::P);
  EXPECT_TRUE(p.steps[0].flip);
  EXPECT_EQ(p.steps[1].to, PathFrame::Output);
  EXPECT_FALSE(p.steps[1].flip);
  EXPECT_EQ(p.work[0].format, F::P);
  // Mode 2, 4:2:2 into 4-byte: resized as 4:2:2 at the destination size first.
  p = PlanPath(2, F::Q, F::X, false);
  ASSERT_EQ(p.steps.size(), 3u);
  EXPECT_EQ(p.steps[0].kind, K::Resize);
  EXPECT_EQ(p.work[0].format, F::Q);
  EXPECT_TRUE(p.work[0].destinationSize);
  EXPECT_EQ(p.work[1].format, F::P);
  // Mode 3, planar into planar with a flip: deinterlaced into a work frame, then copied flipped.
  p = PlanPath(3, F::P, F::P, true);
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].kind, K::Deinterlace);
  EXPECT_EQ(p.steps[1].kind, K::Copy);
  EXPECT_TRUE(p.steps[1].flip);
  EXPECT_EQ(PlanPath(3, F::P, F::P, false).steps.size(), 1u);
  // Mode 4, 4-byte into 3-byte: deinterlace, convert, resize in 3-byte pixels.
  p = PlanPath(4, F::X, F::T, false);
  ASSERT_EQ(p.steps.size(), 3u);
  EXPECT_EQ(p.steps[2].kind, K::Resize);
  EXPECT_EQ(p.steps[2].fromFormat, F::T);
  // 4:2:2 into 4:2:2 with deinterlace, resize and a flip: copy, deinterlace, resize.
  p = PlanPath(4, F::Q, F::Q, true);
  ASSERT_EQ(p.steps.size(), 3u);
  EXPECT_EQ(p.steps[1].from, PathFrame::Work1);
  EXPECT_EQ(p.steps[1].to, PathFrame::Work2);
  // A format without a path: no steps.
  EXPECT_TRUE(PlanPath(1, F::None, F::X, false).steps.empty());
  // Every chain of every pair starts at the source and ends in the output.
  for (int mode = 1; mode <= 4; ++mode)
    for (F s : {F::P, F::Q, F::X, F::T})
      for (F d : {F::P, F::Q, F::X, F::T})
        for (bool flip : {false, true}) {
          const PathPlan plan = PlanPath(mode, s, d, flip);
          ASSERT_FALSE(plan.steps.empty());
          EXPECT_EQ(plan.steps.front().from, PathFrame::Source);
          EXPECT_EQ(plan.steps.front().fromFormat, s);
          EXPECT_EQ(plan.steps.back().to, PathFrame::Output);
          EXPECT_EQ(plan.steps.back().toFormat, d);
          int flips = 0;
          for (size_t i = 0; i < plan.steps.size(); ++i) {
            flips += plan.steps[i].flip;
            if (i) {
              EXPECT_EQ(plan.steps[i].from, plan.steps[i - 1].to);
            }
          }
          EXPECT_EQ(flips, flip ? 1 : 0) << mode << " " << int(s) << " " << int(d);
        }
}

}  // namespace
}  // namespace framekit
