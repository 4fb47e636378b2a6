// The logo image manager: fitting and the nine places on tables, loading, scaling and
// composing through the family's image components.
#include "com_test_support.h"

#include "main_core/image_manager.h"
#include "qx/family.h"
#include "qxtest/frames.h"

namespace {

using qxcom::ComPtr;
using qxtest::Pixel;

TEST(LogoFit, FitsOrScalesWithinHalfTheTarget) {
  struct Row {
    TLogoSize picture;
    TLogoRect target;
    logo::Fit fit;
    TLogoSize fitted;
  };
  const Row rows[] = {
      {{400, 100}, {0, 0, 640, 480}, logo::Fit::Scaled, {320, 80}},
      {{100, 400}, {0, 0, 640, 480}, logo::Fit::Scaled, {60, 240}},
      {{200, 100}, {16, 8, 656, 488}, logo::Fit::Fits, {200, 100}},
      {{320, 240}, {0, 0, 640, 480}, logo::Fit::Fits, {320, 240}},
      {{641, 481}, {0, 0, 640, 480}, logo::Fit::Scaled, {320, 240}},  // dy > dx: the width limits
      {{1000, 1000}, {0, 0, 640, 480}, logo::Fit::Scaled, {240, 240}},
      {{400, 100}, {0, 0, 1, 480}, logo::Fit::Empty, {}},
      {{3, 1000}, {0, 0, 640, 480}, logo::Fit::Empty, {}},  // 3 x 240 / 1000 rounds to 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.picture.Width << "x" << row.picture.Height);
    TLogoSize fitted;
    EXPECT_EQ(logo::FitSize(row.picture, row.target, &fitted), row.fit);
    if (row.fit != logo::Fit::Empty) {
      EXPECT_EQ(fitted, row.fitted);
    }
  }
}

TEST(LogoFit, NinePlacesInATarget) {
  const TLogoRect t{16, 8, 656, 488};  // centre (336, 248)
  const TLogoSize s{100, 50};
  const TLogoPoint expected[9] = {{16, 8},    {286, 8},    {556, 8},    {16, 223}, {286, 223},
                                  {556, 223}, {16, 438}, {286, 438}, {556, 438}};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(logo::Place(t, s, kLogoPlaces[i]), expected[i]) << i;
  EXPECT_EQ(logo::Place(t, s, 0), (TLogoPoint{0, 0}));
  EXPECT_EQ(logo::Place({0, 0, 640, 480}, {320, 80}, 12), (TLogoPoint{320, 400}));
  EXPECT_EQ(logo::Place({0, 0, 640, 480}, {60, 240}, 16), (TLogoPoint{290, 120}));
}

class ImageManager : public maincoretest::ComTest {
 protected:
  static TLogoSize SizeOf(IQXUncompressedVideoFrame* f) {
    LONG w = 0, h = 0;
    f->get_Width(&w);
    f->get_Height(&h);
    return {w, h};
  }
};

TEST_F(ImageManager, LoadsScalesAndPlacesTheLogo) {
  CImageManager images;
  EXPECT_FALSE(images.LoadPicture(""));
  EXPECT_FALSE(images.LoadPicture(dir_ / "missing.bmp"));
  ComPtr<IQXUncompressedVideoFrame> frame;
  TLogoPoint at{-1, -1};
  EXPECT_FALSE(images.PrepareLogo({0, 0, 640, 480}, &frame, &at));

  maincoretest::WriteBmp(dir_ / "logo.bmp", 400, 100, 255, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  ASSERT_TRUE(images.PrepareLogo({0, 0, 640, 480}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{320, 80}));
  EXPECT_EQ(at, (TLogoPoint{320, 400}));
  const BYTE* middle = Pixel(frame.get(), 160, 40);
  EXPECT_EQ(middle[0], 255);  // B G R of magenta
  EXPECT_EQ(middle[1], 0);
  EXPECT_EQ(middle[2], 255);
  images.Placement = 3;
  EXPECT_EQ(images.GetLogoPosition({0, 0, 640, 480}), (TLogoPoint{0, 0}));
  images.Placement = 16;
  EXPECT_EQ(images.GetLogoPosition({0, 0, 640, 480}), (TLogoPoint{160, 200}));

  // A picture that fits comes as a copy of its own.
  ASSERT_TRUE(images.PrepareLogo({0, 0, 1000, 1000}, &frame, &at));
  EXPECT_NE(frame.get(), images.Picture().Frame.get());
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{400, 100}));
  EXPECT_EQ(Pixel(frame.get(), 0, 0)[0], 255);  // the top-left pixel is blue: rows top-down
  EXPECT_EQ(Pixel(frame.get(), 0, 0)[2], 0);

  // A load that fails clears the picture.
  std::ofstream(dir_ / "broken.bmp") << "BM not a picture";
  EXPECT_FALSE(images.LoadPicture(dir_ / "broken.bmp"));
  EXPECT_TRUE(images.Picture().IsEmpty());
}

TEST_F(ImageManager, ComposeGivesAFrameOnlyWhenEnabled) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 100, 400, 10, 20, 30);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  images.Placement = 16;
  sImageInfo out;
  EXPECT_FALSE(images.ComposeLogo({0, 0, 640, 480}, &out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(out.X, 0);
  EXPECT_EQ(out.Y, 0);

  images.Enabled = true;
  ASSERT_TRUE(images.ComposeLogo({0, 0, 640, 480}, &out));
  EXPECT_EQ(SizeOf(out.Frame.get()), (TLogoSize{60, 240}));
  EXPECT_EQ(out.X, 290);
  EXPECT_EQ(out.Y, 120);
  EXPECT_EQ(images.TargetRect().Right, 640);

  const sImageInfo copy(out);  // its own buffer, at (0, 0)
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_NE(copy.Frame.get(), out.Frame.get());
  EXPECT_NE(Pixel(copy.Frame.get(), 0, 0), Pixel(out.Frame.get(), 0, 0));
  EXPECT_EQ(copy.X, 0);
  EXPECT_EQ(copy.Width(), 60);
}

}  // namespace

// Where the output picture lies over the source: the part fitted into the output, centred, with
// the source's pixel aspect; the logo the preview shows is the output's logo brought back.
TEST(LogoFit, OutputOverTheSource) {
  const struct {
    const char* what;
    TLogoRect shown;
    double aspect;
    TLogoSize output;
    double x0, y0, xs, ys;
  } cases[] = {
      {"4:3 onto 4:3", {0, 0, 640, 480}, 1, {320, 240}, 0, 0, 2, 2},
      {"16:9 letter-boxed into 4:3", {0, 0, 1280, 720}, 1, {320, 240}, 0, -120, 4, 4},
      {"4:3 pillar-boxed into 16:9", {0, 0, 640, 480}, 1, {640, 360}, -320.0 / 3, 0, 4.0 / 3, 4.0 / 3},
      {"a crop at its own size", {64, 36, 576, 324}, 1, {512, 288}, 64, 36, 1, 1},
      {"wide pixels", {0, 0, 720, 576}, 64.0 / 45, {1024, 576}, 0, 0, 720.0 / 1024, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logo::OutputOverSource m;
    ASSERT_TRUE(logo::MapOutputToSource(c.shown, c.aspect, c.output, &m));
    EXPECT_NEAR(m.X0, c.x0, 1e-9);
    EXPECT_NEAR(m.Y0, c.y0, 1e-9);
    EXPECT_NEAR(m.XScale, c.xs, 1e-9);
    EXPECT_NEAR(m.YScale, c.ys, 1e-9);
  }
  logo::OutputOverSource m;
  EXPECT_FALSE(logo::MapOutputToSource({10, 10, 10, 20}, 1, {320, 240}, &m));
  EXPECT_FALSE(logo::MapOutputToSource({0, 0, 640, 480}, 1, {0, 240}, &m));
}

TEST_F(ImageManager, PreviewLogoIsTheOutputsBroughtOverTheSource) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 160, 80, 0, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  ComPtr<IQXUncompressedVideoFrame> frame;
  TLogoPoint at;
  // 1280 x 720 made 320 x 240: the output holds the logo unscaled at (160, 160), in the bar
  // below a picture that starts 30 rows down; over the source that is 4 times as large.
  ASSERT_TRUE(images.PrepareLogoOver({0, 0, 1280, 720}, 1, {320, 240}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{640, 320}));
  EXPECT_EQ(at, (TLogoPoint{640, 520}));
  EXPECT_EQ(images.GetLogoPositionOver({0, 0, 1280, 720}, 1, {320, 240}), (TLogoPoint{640, 520}));
  // At the source's own size the preview's logo is the converter's.
  ASSERT_TRUE(images.PrepareLogoOver({0, 0, 640, 480}, 1, {640, 480}, &frame, &at));
  EXPECT_EQ(SizeOf(frame.get()), (TLogoSize{160, 80}));
  EXPECT_EQ(at, (TLogoPoint{480, 400}));
  images.Enabled = true;
  sImageInfo composed;
  ASSERT_TRUE(images.ComposeLogo({0, 0, 640, 480}, &composed));
  EXPECT_EQ((TLogoPoint{composed.X, composed.Y}), at);
}
