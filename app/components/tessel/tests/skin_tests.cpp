// Skin painters: nine-part drawing from a TesselSkinData object, the cache, the client area left
// out, the view's skinned background, and the rectangle helpers.
#include <QTest>

#include <gtest/gtest.h>

#include <string>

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

// A client rect that leaves its part (given in picture coordinates, or past the part's edge)
// cannot be composed: the part is not drawn and says so, in every mode, and the view then draws
// its own background instead of leaving the old pixels.
TEST(SkinPainter, PartWithAClientRectOutsideItIsNotDrawn) {
  orb::RegisterOrbSkinControls();
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=1\n0=tessel:tesselskindata\n[tessel]\npictureindex=0\n"
      "RectNames=Views.Default.Background Wide Absolute\nViews.Default.Background=0,0,30,30\n"
      "Views.Default.Background.Client=5,5,40,25\nWide=0,0,30,30\nWide.Client=5,5,31,25\n"
      "Absolute=10,10,30,30\nAbsolute.Client=15,15,25,25\n");
  skin::TspSkinData data;
  data.LoadFromIni(ini, {FramePicture()});
  for (const char* name : {"Wide", "Absolute", "Views.Default.Background"})
    for (bool caching : {true, false}) {
      TesselSkinPainter p;
      p.SetSkinData(&data);
      p.SetSkinDataName("tessel");
      p.SetRectName(name);
      p.SetCachingEnabled(caching);
      vcl::TBitmap target(60, 60);
      target.Canvas().Brush.Color = vcl::clLime;
      target.Canvas().FillRect({0, 0, 60, 60});
      TesselDrawDescriptor d(&target, {0, 0, 60, 60}, nullptr);
      TRect client{1, 2, 3, 4};
      EXPECT_FALSE(p.DrawSkinRect(&d, &client)) << name << " " << caching;
      EXPECT_EQ(client, (TRect{1, 2, 3, 4})) << name;
      EXPECT_EQ(target.Image().pixelColor(2, 2), QColor(0, 255, 0)) << name;
    }
  ListFixture f(0, 120, 80);
  f.view.SetSkinDataName("tessel");
  f.container.SetSkinData(&data);
  const QImage img = f.container.grab().toImage();
  EXPECT_EQ(img.pixelColor(60, 40), QColor(127, 127, 127));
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

TEST(LayoutSkinPainter, NamesPiecesByWhereTheyLie) {
  Skin s;
  enum Op { Row, Column, Split, EndR, EndC };
  struct Step {
    Op op;
    int n;
    bool ok;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<QString> pieces;
    TRect last;  // the last piece drawn
  } cases[] = {
      {"whole", {}, {"P.Solid"}, {0, 0, 100, 40}},
      {"row of cells",
       {{Row, 0, true}, {Split, 30, true}, {Split, 30, true}, {EndR, 0, true}},
       {"P.L", "P.C", "P.R"},
       {60, 0, 100, 40}},
      {"cells from the end", {{Row, 0, true}, {Split, -30, true}, {EndR, 0, true}}, {"P.R", "P.L"}, {0, 0, 70, 40}},
      {"bottom row", {{Row, -10, true}, {EndR, 0, true}}, {"P.B", "P.T"}, {0, 0, 100, 30}},
      {"column of cells",
       {{Column, 0, true}, {Split, 10, true}, {Split, -10, true}, {EndC, 0, true}},
       {"P.T", "P.B", "P.M"},
       {0, 10, 100, 30}},
      {"left column", {{Column, 20, true}, {Split, 15, true}, {EndC, 0, true}}, {"P.LT", "P.LB", "P.R"}, {20, 0, 100, 40}},
      {"row ended as a column", {{Row, 0, true}, {EndC, 0, false}, {EndR, 0, true}}, {"P.Solid"}, {0, 0, 100, 40}},
      {"split outside a row", {{Split, 10, false}}, {"P.Solid"}, {0, 0, 100, 40}},
  };
  for (const Case& c : cases) {
    TesselLayoutSkinPainter p;
    p.SetSkinData(&s.data);
    p.SetSkinDataName("tessel");
    vcl::TBitmap target(100, 40);
    TesselDrawDescriptor d(&target, {0, 0, 100, 40}, nullptr);
    ASSERT_TRUE(p.BeginLayout("P", &d));
    EXPECT_FALSE(p.BeginLayout("P", &d));
    int n = 0;
    for (const Step& st : c.steps) {
      bool ok = false;
      if (st.op == Row) ok = p.BeginRowAbs(st.n);
      if (st.op == Column) ok = p.BeginColumnAbs(st.n);
      if (st.op == Split) ok = p.SplitAbs(st.n);
      if (st.op == EndR) ok = p.EndRow();
      if (st.op == EndC) ok = p.EndColumn();
      EXPECT_EQ(ok, st.ok) << c.name << " step " << n++;
    }
    ASSERT_TRUE(p.EndLayout());
    std::vector<QString> names;
    for (int i = 0; i < p.PiecePainterCount(); ++i) names.push_back(p.PiecePainter(i)->RectName());
    EXPECT_EQ(names, c.pieces) << c.name;
    EXPECT_EQ(p.LastRect, c.last) << c.name;
    EXPECT_EQ(d.StateCount(), 0);
    EXPECT_FALSE(p.EndLayout());
  }
}

TEST(LayoutSkinPainter, KeepsOnePainterPerPieceAndDrawsFromTheSkin) {
  Skin s;
  TesselLayoutSkinPainter p;
  vcl::TBitmap target(100, 40);
  TesselDrawDescriptor d(&target, {0, 0, 100, 40}, nullptr);
  // The painters made before the skin is set are given it too.
  p.BeginLayout("Part", &d);
  p.BeginRowAbs(0);
  p.SplitAbs(40);
  p.EndRow();
  p.EndLayout();
  EXPECT_EQ(p.PiecePainterCount(), 2);
  p.SetSkinData(&s.data);
  p.SetSkinDataName("tessel");
  // A whole-rect layout draws the part "Part.Solid", which this skin lacks: nothing, and the
  // client rect is the piece itself; the second painter goes.
  p.BeginLayout("Part", &d);
  p.EndLayout();
  EXPECT_EQ(p.PiecePainterCount(), 1);
  EXPECT_EQ(p.LastClientRect, (TRect{0, 0, 100, 40}));
  // A prefix ending in a full stop gets no second one; a blank prefix draws nothing.
  p.BeginLayout("Views.Default.", &d);
  p.ChangePrefix("   ");
  p.BeginRowAbs(0);
  p.EndRow();
  p.ChangePrefix("Views.Default.");
  p.EndLayout();
  EXPECT_EQ(p.PiecePainterCount(), 0);
  // Relative sizes are fractions of the whole layout.
  p.BeginLayout("Part", &d);
  EXPECT_TRUE(p.BeginColumnRel(0.25f));
  EXPECT_TRUE(p.SplitRel(0.5f));
  EXPECT_EQ(p.LastRect, (TRect{0, 0, 25, 20}));
  p.EndColumn();
  p.EndLayout();
  EXPECT_EQ(p.PiecePainterCount(), 3);
}

TEST(LayoutSkinPainter, SkinnedColumnHeader) {
  // Every piece of the header is the red-framed blue part; the hot column's the same part.
  orb::RegisterOrbSkinControls();
  vcl::TMemIniFile ini;
  QString text = "[SKINCONTROLS]\ncount=1\n0=tessel:tesselskindata\n[tessel]\npictureindex=0\nRectNames=";
  QStringList names;
  for (const char* state : {"", "Activated."})
    for (const char* pos : {"L", "C", "R"}) names << QString("Views.Default.ColumnHeader.%1%2").arg(state, pos);
  text += names.join(' ') + "\n";
  for (const QString& n : names) text += n + "=0,0,30,30\n" + n + ".Client=5,5,25,25\n";
  ini.SetText(text);
  skin::TspSkinData data;
  data.LoadFromIni(ini, {FramePicture()});

  ListFixture f(4, 300, 120);
  f.view.SetUseColumns(true);
  f.view.SetShowColumnHeader(true);
  TesselColumn a, b;
  a.SetWidth(50);
  b.SetWidth(80);
  f.view.GetColumns()->Add(&a);
  f.view.GetColumns()->Add(&b);
  f.view.SetSkinData(&data);
  f.view.SetSkinDataName("tessel");
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  f.view.GetColumns()->HotColumn = 1;
  f.view.Invalidate();
  const QImage shot = f.container.grab().toImage();
  EXPECT_EQ(shot.pixelColor(25, 2), QColor(255, 0, 0));   // the first cell's frame
  EXPECT_EQ(shot.pixelColor(25, 10), QColor(0, 0, 255));  // its centre
  EXPECT_EQ(shot.pixelColor(52, 10), QColor(255, 0, 0));  // the second cell's left frame
  EXPECT_EQ(shot.pixelColor(200, 10), QColor(0, 0, 255)); // the rest of the header
  TesselLayoutSkinPainter* p = f.view.GetColumns()->HeaderPainter();
  ASSERT_EQ(p->PiecePainterCount(), 3);
  EXPECT_EQ(p->PiecePainter(0)->RectName(), "Views.Default.ColumnHeader.L");
  EXPECT_EQ(p->PiecePainter(1)->RectName(), "Views.Default.ColumnHeader.Activated.C");
  EXPECT_EQ(p->PiecePainter(2)->RectName(), "Views.Default.ColumnHeader.R");
  f.view.GetColumns()->Clear();
}

// A skin whose object has no piece of the column header: the header is the plain one, and rows
// scrolled by part of their height stay below it, cut at the visible area.
TEST(LayoutSkinPainter, ColumnHeaderMissingFromTheSkinIsPlainAndRowsStayBelowIt) {
  Skin s;
  ListFixture f(10, 300, 120);
  f.view.SetUseColumns(true);
  f.view.SetShowColumnHeader(true);
  TesselColumn a("Name"), b("Size");
  a.SetWidth(50);
  b.SetWidth(80);
  f.view.GetColumns()->Add(&a);
  f.view.GetColumns()->Add(&b);
  f.view.SetSkinData(&s.data);
  f.view.SetSkinDataName("tessel");
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  f.view.SetScrollsPosHard(10, -1);
  ASSERT_EQ(f.view.ScrollOffsetY(), 10);
  // Row 0 would show from y 10 to 30, the header covers 0 to 20.
  const QImage shot = f.container.grab().toImage();
  EXPECT_EQ(shot.pixelColor(45, 15), QColor(192, 192, 192));
  EXPECT_EQ(shot.pixelColor(45, 25), QColor(255, 255, 255));  // the row below the header
  // The rows alone: nothing of them above the visible area.
  vcl::TBitmap target(300, 120);
  target.Canvas().Brush.Color = vcl::clBlack;
  target.Canvas().FillRect({0, 0, 300, 120});
  TesselDrawDescriptor d(&target, {0, 0, 300, 120}, nullptr);
  d.PushState();
  f.view.DrawItems(&d);
  d.PopState();
  EXPECT_EQ(target.Image().pixelColor(45, 15), QColor(0, 0, 0));
  EXPECT_EQ(target.Image().pixelColor(45, 25), QColor(255, 255, 255));
  f.view.GetColumns()->Clear();
}

// A 6 x 6 part with borders of 2: each corner grey, the left edge's two rows green over yellow,
// the top edge's two columns cyan beside magenta, the centre red, blue over white, black.
QImage NinePartPicture() {
  QImage img(6, 6, QImage::Format_ARGB32);
  img.fill(QColor(128, 128, 128));
  const QColor left[2] = {Qt::green, Qt::yellow}, top[2] = {Qt::cyan, Qt::magenta};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) {
      img.setPixelColor(k, 2 + i, left[i]);
      img.setPixelColor(4 + k, 2 + i, left[i]);
      img.setPixelColor(2 + i, k, top[i]);
      img.setPixelColor(2 + i, 4 + k, top[i]);
    }
  img.setPixelColor(2, 2, Qt::red);
  img.setPixelColor(3, 2, Qt::blue);
  img.setPixelColor(2, 3, Qt::white);
  img.setPixelColor(3, 3, Qt::black);
  return img;
}

TEST(SkinUtils, CreateSkinImageTilesOrStretchesEachPart) {
  const QImage source = NinePartPicture();
  const vcl::TBlendFunction copy{255, 0};
  struct Case {
    const char* name;
    int size;              // destination width and height; its borders are 2 as well
    bool edgeStretch, clientStretch;
    TspStretchType type;
    std::vector<std::pair<QPoint, QColor>> pixels;
  } cases[] = {
      {"tiled", 10, false, false, spstFull,
       {{{2, 2}, Qt::red}, {{3, 2}, Qt::blue}, {{4, 2}, Qt::red}, {{2, 3}, Qt::white}, {{3, 3}, Qt::black},
        {{0, 2}, Qt::green}, {{0, 3}, Qt::yellow}, {{0, 4}, Qt::green}, {{4, 0}, Qt::cyan}, {{5, 9}, Qt::magenta}}},
      {"stretched", 10, true, true, spstFull,
       {{{2, 2}, Qt::red}, {{4, 4}, Qt::red}, {{5, 2}, Qt::blue}, {{2, 5}, Qt::white}, {{7, 7}, Qt::black},
        {{0, 4}, Qt::green}, {{9, 5}, Qt::yellow}, {{4, 0}, Qt::cyan}, {{5, 0}, Qt::magenta}}},
      {"columns", 10, false, true, spstHorz,
       {{{2, 2}, Qt::red}, {{3, 2}, Qt::blue}, {{4, 4}, Qt::red}, {{2, 5}, Qt::white}, {{3, 7}, Qt::black}}},
      {"rows", 10, false, true, spstVert,
       {{{2, 2}, Qt::red}, {{4, 2}, Qt::red}, {{5, 2}, Qt::blue}, {{2, 3}, Qt::white}, {{2, 4}, Qt::red}}},
      // A centre of 5 is two whole tiles and a cut one; the corners keep their place.
      {"cut", 9, false, false, spstFull,
       {{{6, 2}, Qt::red}, {{6, 3}, Qt::white}, {{7, 2}, Qt::green}, {{0, 6}, Qt::green},
        {{8, 8}, QColor(128, 128, 128)}, {{0, 0}, QColor(128, 128, 128)}}},
  };
  for (const Case& c : cases) {
    vcl::TBitmap target(c.size, c.size);
    target.Canvas().Brush.Color = vcl::clWhite;
    target.Canvas().FillRect({0, 0, c.size, c.size});
    TesselCreateSkinImage(source, {0, 0, 6, 6}, {2, 2}, {4, 4}, target.Canvas(), {0, 0, c.size, c.size}, {2, 2},
                          {c.size - 2, c.size - 2}, true, c.edgeStretch, c.edgeStretch, c.edgeStretch, c.edgeStretch,
                          c.clientStretch, c.type, copy);
    target.Canvas().Release();
    for (const auto& [p, colour] : c.pixels)
      EXPECT_EQ(target.Image().pixelColor(p).rgb(), colour.rgb()) << c.name << " at " << p.x() << "," << p.y();
  }
}

TEST(SkinUtils, CreateSkinImageBlendsAndRefusesBadPoints) {
  const QImage source = NinePartPicture();
  auto draw = [&](TRect dest, vcl::TPoint lt, vcl::TPoint rb, vcl::TBlendFunction blend) {
    vcl::TBitmap target(12, 12);
    target.Canvas().Brush.Color = vcl::clWhite;
    target.Canvas().FillRect({0, 0, 12, 12});
    TesselCreateSkinImage(source, {0, 0, 6, 6}, lt, rb, target.Canvas(), dest, blend);
    target.Canvas().Release();
    return target.Image().copy();
  };
  // The short form keeps the borders at their source sizes and stretches the rest: in a 10 x 10
  // rect at (1, 1) the centre runs from 3 to 9.
  QImage img = draw({1, 1, 11, 11}, {2, 2}, {4, 4}, {255, 0});
  EXPECT_EQ(img.pixelColor(3, 3).rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(img.pixelColor(8, 8).rgb(), QColor(Qt::black).rgb());
  EXPECT_EQ(img.pixelColor(1, 5).rgb(), QColor(Qt::green).rgb());
  EXPECT_EQ(img.pixelColor(1, 6).rgb(), QColor(Qt::yellow).rgb());
  EXPECT_EQ(img.pixelColor(0, 0).rgb(), QColor(Qt::white).rgb());
  // Half the constant alpha over white.
  img = draw({0, 0, 10, 10}, {2, 2}, {4, 4}, {128, 0});
  const QColor half = img.pixelColor(2, 2);
  EXPECT_EQ(half.red(), 255);
  EXPECT_NEAR(half.green(), 127, 1);
  EXPECT_NEAR(half.blue(), 127, 1);
  // Points that leave no centre or lie outside the rect draw nothing.
  const std::pair<vcl::TPoint, vcl::TPoint> bad[] = {
      {{2, 2}, {2, 4}}, {{2, 2}, {4, 2}}, {{2, 2}, {7, 4}}, {{4, 4}, {2, 2}}, {{-1, 2}, {4, 4}}};
  for (auto [lt, rb] : bad) {
    img = draw({0, 0, 10, 10}, lt, rb, {255, 0});
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(img.pixelColor(x, y).rgb(), QColor(Qt::white).rgb()) << lt.X << "," << rb.X;
  }
  // A destination smaller than its borders leaves nothing for the centre: nothing is drawn.
  img = draw({0, 0, 4, 4}, {2, 2}, {4, 4}, {255, 0});
  EXPECT_EQ(img.pixelColor(1, 1).rgb(), QColor(Qt::white).rgb());
}

TEST(SkinPainter, SkinRectBounds) {
  Skin s;
  TesselSkinPainter p;
  EXPECT_EQ(p.GetSkinRectBounds(), QSize(0, 0));
  p.SetSkinData(&s.data);
  p.SetSkinDataName("tessel");
  p.SetRectName("Part");
  EXPECT_EQ(p.GetSkinRectBounds(), QSize(30, 30));
  p.SetRectName("Missing");
  EXPECT_EQ(p.GetSkinRectBounds(), QSize(0, 0));
}

}  // namespace
