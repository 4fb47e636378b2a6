// Skin painters: nine-part drawing from a TesselSkinData object, the cache, the client area left
// out, the view's skinned background, and the rectangle helpers.
#include <gtest/gtest.h>

#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"
#include "test_views.h"
#include "tessel/tesselskinutils.h"
#include "tessel/tesselutils.h"
#include "vcl/inifiles.h"

namespace {

using vcl::TRect;

// A 30 x 30 picture: a red border 5 pixels wide around a blue centre.
QImage FramePicture() {
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(QColor(255, 0, 0));
  for (int y = 5; y < 25; ++y)
    for (int x = 5; x < 25; ++x) img.setPixelColor(x, y, QColor(0, 0, 255));
  return img;
}

struct Skin {
  Skin() {
    orb::RegisterOrbSkinControls();
    vcl::TMemIniFile ini;
    ini.SetText(
        "[SKINCONTROLS]\ncount=1\n0=tessel:tesselskindata\n[tessel]\npictureindex=0\n"
        "RectNames=Views.Default.Background Part\nViews.Default.Background=0,0,30,30\n"
        "Views.Default.Background.Client=5,5,25,25\nPart=0,0,30,30\nPart.Client=5,5,25,25\n");
    data.LoadFromIni(ini, {FramePicture()});
  }
  skin::TspSkinData data;
};

TEST(SkinPainter, DrawsNinePartsAndCachesBySize) {
  Skin s;
  TesselSkinPainter p;
  p.SetSkinData(&s.data);
  p.SetSkinDataName("tessel");
  ASSERT_NE(p.SkinObject(), nullptr);
  vcl::TBitmap target(100, 60);
  TesselDrawDescriptor d(&target, {0, 0, 100, 60}, nullptr);
  p.SetRectName("Missing");
  EXPECT_FALSE(p.DrawSkinRect(&d, nullptr));
  p.SetRectName("Part");
  TRect client;
  ASSERT_TRUE(p.DrawSkinRect(&d, &client));
  EXPECT_EQ(client, (TRect{5, 5, 95, 55}));
  const QImage& img = target.Image();
  EXPECT_EQ(img.pixelColor(2, 2), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(97, 57), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(50, 2), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(50, 30), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(94, 54), QColor(0, 0, 255));
  EXPECT_EQ(p.Compositions(), 1);
  p.DrawSkinRect(&d, nullptr);
  p.SetRectName("Part");
  p.DrawSkinRect(&d, nullptr);
  EXPECT_EQ(p.Compositions(), 1);
  *d.GetDrawRect() = {0, 0, 50, 50};
  p.DrawSkinRect(&d, nullptr);
  EXPECT_EQ(p.Compositions(), 2);
  EXPECT_EQ(p.ClientToDrawRect({5, 5, 45, 45}), (TRect{0, 0, 50, 50}));
}

TEST(SkinPainter, ClientAreaLeftUntouchedWhenNotDrawn) {
  Skin s;
  for (bool caching : {true, false}) {
    TesselSkinPainter p;
    p.SetSkinData(&s.data);
    p.SetSkinDataName("tessel");
    p.SetRectName("Part");
    p.SetCachingEnabled(caching);
    p.SetDrawClientEnabled(false);
    vcl::TBitmap target(60, 60);
    target.Canvas().Brush.Color = vcl::clLime;
    target.Canvas().FillRect({0, 0, 60, 60});
    TesselDrawDescriptor d(&target, {0, 0, 60, 60}, nullptr);
    ASSERT_TRUE(p.DrawSkinRect(&d, nullptr));
    EXPECT_EQ(target.Image().pixelColor(30, 30), QColor(0, 255, 0)) << caching;
    EXPECT_EQ(target.Image().pixelColor(2, 30), QColor(255, 0, 0)) << caching;
    EXPECT_EQ(d.StateCount(), 0);
  }
}

TEST(SkinPainter, ViewBackgroundComesFromTheSkin) {
  Skin s;
  ListFixture f(0, 120, 80);
  f.view.SetSkinDataName("tessel");
  f.container.SetSkinData(&s.data);
  const QImage img = f.container.grab().toImage();
  EXPECT_EQ(img.pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(60, 40), QColor(0, 0, 255));
}

TEST(SkinPainter, RgbaModeBlendsWithTheConstantAlpha) {
  orb::RegisterOrbSkinControls();
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=1\n0=tessel:tesselskindata\n[tessel]\npictureindex=0\nmaskpictureindex=1\n"
      "rgbasupport=1\nRectNames=Part\nPart=0,0,30,30\nPart.Client=5,5,25,25\n");
  QImage mask(30, 30, QImage::Format_RGB32);
  mask.fill(QColor(255, 255, 255));
  skin::TspSkinData data;
  data.LoadFromIni(ini, {FramePicture(), mask});
  // Red over white: d = s * k + 255 * (1 - k) per channel with k the constant alpha / 255; the
  // skin object's premultiplied picture holds 255 * 255 >> 8 = 254 for a full channel.
  struct Case {
    uint8_t alpha;
    bool caching;
    QColor border, centre;
  } cases[] = {
      {255, true, {254, 0, 0}, {0, 0, 254}},
      {255, false, {254, 0, 0}, {0, 0, 254}},
      {128, true, {254, 127, 127}, {127, 127, 254}},
      {128, false, {254, 127, 127}, {127, 127, 254}},
      {0, true, {255, 255, 255}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    TesselSkinPainter p;
    p.SetSkinData(&data);
    p.SetSkinDataName("tessel");
    p.SetRectName("Part");
    p.SetRgbaModeEnabled(true);
    p.SetCachingEnabled(c.caching);
    p.SetBlendConstantAlpha(c.alpha);
    vcl::TBitmap target(60, 40);
    target.Canvas().Brush.Color = vcl::clWhite;
    target.Canvas().FillRect({0, 0, 60, 40});
    TesselDrawDescriptor d(&target, {0, 0, 60, 40}, nullptr);
    ASSERT_TRUE(p.DrawSkinRect(&d, nullptr));
    EXPECT_EQ(target.Image().pixelColor(2, 2), c.border) << int(c.alpha) << " " << c.caching;
    EXPECT_EQ(target.Image().pixelColor(30, 20), c.centre) << int(c.alpha) << " " << c.caching;
  }
}

TEST(SkinUtils, ScaleRgbByAlpha) {
  vcl::TBitmap b(2, 1);
  uint8_t* row = b.ScanLine(0);
  const uint8_t in[8] = {50, 100, 200, 128, 255, 255, 255, 255};
  std::copy(in, in + 8, row);
  TesselScaleRgbByAlpha(&b);
  row = b.ScanLine(0);
  EXPECT_EQ(std::vector<int>(row, row + 8), (std::vector<int>{25, 50, 100, 128, 254, 254, 254, 255}));
}

TEST(SkinUtils, StratchRect) {
  const TRect r{0, 0, 100, 100};
  EXPECT_EQ(TesselStratchRect(r, 200, 100, stFit), (TRect{0, 25, 100, 75}));
  EXPECT_EQ(TesselStratchRect(r, 200, 100, stFill), (TRect{-50, 0, 150, 100}));
  EXPECT_EQ(TesselStratchRect(r, 200, 100, stNone), (TRect{-50, 0, 150, 100}));
  EXPECT_EQ(TesselStratchRect(r, 200, 100, static_cast<TesselStratchType>(3)), (TRect{50, 50, 50, 50}));
  EXPECT_TRUE(TesselIsRectsIntersect({0, 0, 10, 10}, {10, 0, 20, 10}));
  EXPECT_FALSE(TesselIsRectsIntersect({10, 0, 20, 10}, {0, 0, 10, 10}));
  EXPECT_TRUE(TesselCheckSkinRectParam({0, 0, 30, 30}, {5, 5, 25, 25}, {5, 5}, {25, 5}, {5, 25}, {25, 25}));
  EXPECT_FALSE(TesselCheckSkinRectParam({0, 0, 30, 30}, {5, 5, 31, 25}, {5, 5}, {25, 5}, {5, 25}, {25, 25}));
}

}  // namespace
