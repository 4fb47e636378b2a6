// Shared pictures: reference counting, the three kinds of graphic, bilinear resampling against
// the formula and against Qt's own smooth scaling, and holders told when a shared picture is
// replaced.
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "tessel/tesselgraphiccontainer.h"
#include "tessel/tesselstandardlistcollection.h"
#include "tessel/tesselstackview.h"

namespace {

QImage Filled(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

// An item that counts the changes it reports; with dropOnChange it lets its picture go at the
// first change.
class CountingItem : public TesselStandardListItem {
 public:
  void ItemChange(TesselEventDescription* d) override {
    ++changes;
    if (dropOnChange) {
      dropOnChange = false;
      SetGraphicContainer(nullptr);
    }
    TesselStandardListItem::ItemChange(d);
  }
  int changes = 0;
  bool dropOnChange = false;
};

TEST(GraphicContainer, CountsHoldersAndTheLastReleaseFrees) {
  auto* c = new TesselBitmapContainer;
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(c->AddRef(), 2);
  EXPECT_EQ(c->Release(), 1);
  EXPECT_TRUE(c->GetGraphic()->GetEmpty());
  EXPECT_EQ(c->Release(), 0);  // freed: the leak checker sees nothing left
  auto* png = new TesselPngContainer;
  EXPECT_TRUE(png->GetGraphic()->GetEmpty());
  EXPECT_EQ(png->Release(), 0);
}

TEST(GdiplusGraphic, EmptyWithoutBitmapAndDrawsNothing) {
  auto* c = new TesselGdiplusGraphicContainer;
  TGdiplusGraphic* g = c->GetGraphic();
  EXPECT_TRUE(g->GetEmpty());
  EXPECT_EQ(g->GetWidth(), 0);
  EXPECT_EQ(g->GetHeight(), 0);
  g->SetWidth(40);  // nothing to resample
  EXPECT_EQ(g->GdiplusBitmap(), nullptr);
  vcl::TBitmap target(8, 8);
  target.Canvas().Brush.Color = vcl::clWhite;
  target.Canvas().FillRect({0, 0, 8, 8});
  g->Draw(target.Canvas(), {0, 0, 8, 8});
  EXPECT_EQ(target.Canvas().Pixel(4, 4), vcl::clWhite);
  g->SetGdiplusBitmap(new QImage(0, 5, QImage::Format_ARGB32));
  EXPECT_TRUE(g->GetEmpty());
  c->Release();
}

TEST(GdiplusGraphic, SetWidthAndHeightResampleTheHeldPicture) {
  TGdiplusGraphic g;
  // Left half red, right half blue.
  auto* bitmap = new QImage(Filled(100, 50, Qt::red));
  QPainter(bitmap).fillRect(50, 0, 50, 50, Qt::blue);
  g.SetGdiplusBitmap(bitmap);
  g.SetGdiplusBitmap(bitmap);  // the one held: stays alive
  EXPECT_EQ(g.GdiplusBitmap()->pixelColor(10, 10), QColor(Qt::red));
  g.SetWidth(-1);
  EXPECT_EQ(g.GdiplusBitmap(), bitmap);
  g.SetWidth(200);
  ASSERT_NE(g.GdiplusBitmap(), nullptr);
  EXPECT_EQ(QSize(g.GetWidth(), g.GetHeight()), QSize(200, 50));
  EXPECT_EQ(g.GdiplusBitmap()->format(), QImage::Format_ARGB32);
  EXPECT_EQ(g.GdiplusBitmap()->pixelColor(50, 25), QColor(Qt::red));
  EXPECT_EQ(g.GdiplusBitmap()->pixelColor(150, 25), QColor(Qt::blue));
  g.SetHeight(10);
  EXPECT_EQ(QSize(g.GetWidth(), g.GetHeight()), QSize(200, 10));
  EXPECT_EQ(g.GdiplusBitmap()->pixelColor(199, 9), QColor(Qt::blue));
  // Drawn stretched and blended: a half-transparent picture over white.
  g.SetGdiplusBitmap(new QImage(Filled(2, 2, QColor(0, 0, 0, 128))));
  vcl::TBitmap target(10, 10);
  target.Canvas().Brush.Color = vcl::clWhite;
  target.Canvas().FillRect({0, 0, 10, 10});
  g.Draw(target.Canvas(), {2, 2, 8, 8});
  const vcl::TColor inside = target.Canvas().Pixel(5, 5);
  EXPECT_NEAR(vcl::GetRValue(inside), 127, 1);
  EXPECT_EQ(target.Canvas().Pixel(0, 0), vcl::clWhite);
}

// A size no picture can be made at (32 GB here) is refused: every kind keeps its picture, and
// the resampler gives an empty image, without asking for the memory.
TEST(GraphicContainer, SizesBeyondThePictureLimitAreRefused) {
  const int huge = 2000000000;
  ASSERT_FALSE(TesselPictureSizeAllowed(huge, 4));
  EXPECT_TRUE(TesselPictureSizeAllowed(1000, 1000));
  TGdiplusGraphic gdiplus;
  gdiplus.SetGdiplusBitmap(new QImage(Filled(4, 4, Qt::red)));
  TesselBitmapGraphic bitmap;
  bitmap.Assign(Filled(4, 4, Qt::red));
  TspPngImage png;
  png.Assign(Filled(4, 4, Qt::red));
  for (TGraphic* g : std::initializer_list<TGraphic*>{&gdiplus, &bitmap, &png}) {
    g->SetWidth(huge);
    g->SetHeight(huge);
    EXPECT_EQ(QSize(g->GetWidth(), g->GetHeight()), QSize(4, 4));
  }
  png.Resize(huge, huge);
  EXPECT_EQ(png.GetWidth(), 4);
  EXPECT_TRUE(TesselBilinearResample(Filled(4, 4, Qt::red), huge, 4).isNull());
}

TEST(Bilinear, FollowsThePixelCentreFormula) {
  // A black and a white pixel stretched to four: sources at -0.25, 0.25, 0.75, 1.25.
  QImage two(2, 1, QImage::Format_ARGB32);
  two.setPixelColor(0, 0, Qt::black);
  two.setPixelColor(1, 0, Qt::white);
  const QImage four = TesselBilinearResample(two, 4, 1);
  const int expected[] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(four.pixelColor(x, 0).red(), expected[x]) << x;
  // Colours mix by their alpha: a transparent red pixel lends no red to its neighbour's blend.
  QImage alpha(2, 1, QImage::Format_ARGB32);
  alpha.setPixel(0, 0, qRgba(255, 0, 0, 0));
  alpha.setPixel(1, 0, qRgba(0, 0, 255, 255));
  const QImage mixed = TesselBilinearResample(alpha, 4, 1);
  EXPECT_EQ(mixed.pixelColor(1, 0), QColor(0, 0, 255, 64));
  EXPECT_TRUE(TesselBilinearResample(two, 0, 3).isNull());
  EXPECT_TRUE(TesselBilinearResample(QImage(), 3, 3).isNull());
}

TEST(Bilinear, MatchesQtSmoothUpscaling) {
  QImage source(7, 5, QImage::Format_ARGB32);
  QRandomGenerator random(35);
  for (int y = 0; y < source.height(); ++y)
    for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, random.generate() | 0xFF000000u);
  const QSize sizes[] = {{23, 17}, {14, 5}, {7, 12}};
  for (const QSize& s : sizes) {
    QImage qt(s, QImage::Format_ARGB32);
    qt.fill(Qt::transparent);
    QPainter p(&qt);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(QPoint(0, 0), s), source);
    p.end();
    const QImage ours = TesselBilinearResample(source, s.width(), s.height());
    int worst = 0;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        const QRgb a = ours.pixel(x, y), b = qt.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, 2) << s.width() << "x" << s.height();
  }
}

TEST(PngImage, StreamsAndResizes) {
  TspPngImage png;
  EXPECT_FALSE(png.LoadFromStream("not a picture"));
  EXPECT_TRUE(png.GetEmpty());
  png.Assign(Filled(3, 2, QColor(10, 20, 30, 40)));
  const QByteArray data = png.SaveToStream();
  TspPngImage back;
  ASSERT_TRUE(back.LoadFromStream(data));
  EXPECT_EQ(back.GetImage().pixelColor(2, 1), QColor(10, 20, 30, 40));
  EXPECT_FALSE(back.LoadFromStream(data.left(10)));  // cut short: the picture stays
  EXPECT_EQ(back.GetWidth(), 3);
  back.Resize(0, 0);
  EXPECT_TRUE(back.GetEmpty());
  EXPECT_TRUE(back.SaveToStream().isEmpty());
}

TEST(GraphicContainer, SharedPictureReplacedTellsEveryHolder) {
  TesselStandardListCollection list;
  list.AllowItemsDestroying = true;
  auto* a = new CountingItem;
  auto* b = new CountingItem;
  list.Add(a);
  list.Add(b);
  auto* c = new TesselPngContainer;
  a->SetGraphicContainer(c);
  b->SetGraphicContainer(c);
  b->SetGraphicContainer(c);  // held already: nothing
  EXPECT_EQ(c->RefCount(), 3);
  EXPECT_EQ(a->changes, 1);
  EXPECT_EQ(b->changes, 1);
  c->Release();  // the creator hands it on
  c->GetGraphic()->Assign(Filled(4, 4, Qt::green));
  EXPECT_EQ(a->changes, 2);
  EXPECT_EQ(b->changes, 2);
  a->SetGraphicContainer(nullptr);
  EXPECT_EQ(a->changes, 3);
  EXPECT_EQ(c->RefCount(), 1);
  c->GetGraphic()->Assign(Filled(4, 4, Qt::red));
  EXPECT_EQ(a->changes, 3);  // no longer listening
  EXPECT_EQ(b->changes, 3);
  // A holder that lets the last reference go while it is told: the container goes mid-change.
  b->dropOnChange = true;
  c->GetGraphic()->Changed();
  EXPECT_EQ(b->GraphicContainer(), nullptr);
  // An item freed while holding lets its reference go.
  auto* d = new TesselBitmapContainer;
  a->SetGraphicContainer(d);
  d->Release();
  list.Delete(0);
}

TEST(GraphicContainer, BitmapKeepsNoAlphaAndTellsOfResizes) {
  auto* c = new TesselBitmapContainer;
  TesselBitmapGraphic* g = c->GetGraphic();
  int told = 0;
  g->SetOnChange(&told, [&](TGraphic*) { ++told; });
  g->Assign(Filled(4, 4, QColor(255, 0, 0, 0)));
  EXPECT_EQ(told, 1);
  vcl::TBitmap target(4, 4);
  g->Draw(target.Canvas(), {0, 0, 4, 4});
  EXPECT_EQ(target.Canvas().Pixel(1, 1), vcl::RGB(255, 0, 0));
  g->SetWidth(6);
  EXPECT_EQ(g->GetWidth(), 6);
  EXPECT_EQ(told, 2);
  g->ClearOnChange(&told);
  g->SetHeight(1);
  EXPECT_EQ(told, 2);
  c->Release();
}

TEST(ViewOptions, AllowSwitchesOverTheOptionBits) {
  TesselStackView view;
  struct Switch {
    bool (TesselView::*get)() const;
    void (TesselView::*set)(bool);
    TesselViewOption bit;
    bool initial;
  } switches[] = {
      {&TesselView::GetAllowAreaSelection, &TesselView::SetAllowAreaSelection, voAreaSelection, true},
      {&TesselView::GetAllowDragDrop, &TesselView::SetAllowDragDrop, voDragDrop, true},
      {&TesselView::GetAllowSoftScroll, &TesselView::SetAllowSoftScroll, voSoftScroll, true},
      {&TesselView::GetAllowSelectionClear, &TesselView::SetAllowSelectionClear, voSelectionClear, true},
      {&TesselView::GetAllowScrollAlignment, &TesselView::SetAllowScrollAlignment, voScrollAlignment, false},
      {&TesselView::GetAllowShowDragInfo, &TesselView::SetAllowShowDragInfo, voShowDragInfo, false},
      {&TesselView::GetAllowMakeFocusedVisible, &TesselView::SetAllowMakeFocusedVisible, voMakeFocusedVisible, true},
      {&TesselView::GetAllowActivatedItemState, &TesselView::SetAllowActivatedItemState, voActivatedItemState, false},
  };
  for (const Switch& s : switches) {
    EXPECT_EQ((view.*s.get)(), s.initial) << s.bit;
    (view.*s.set)(!s.initial);
    EXPECT_EQ(view.Option(s.bit), !s.initial) << s.bit;
    EXPECT_EQ((view.*s.get)(), !s.initial) << s.bit;
    // Only its own bit.
    EXPECT_TRUE(view.Option(voPartialInvalidate));
    EXPECT_TRUE(view.Option(voAutoScroll));
    (view.*s.set)(s.initial);
  }
}

}  // namespace
