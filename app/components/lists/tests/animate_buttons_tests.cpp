// The animated button bar: button count from the three lists, the hover fade in ticks, clicks
// and the down button, the stretch layout and the hint.
#include <QTest>

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolTip>

#include "lists/orb_animate_buttons.h"
#include "skin/skin_data.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

void Fill(vcl::TImageList& list, int n, QColor colour) {
  for (int i = 0; i < n; ++i) {
    QImage img(list.Width(), list.Height(), QImage::Format_ARGB32);
    img.fill(colour);
    list.Add(img);
  }
}

class ButtonBar : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    Fill(small, 5, Qt::red);
    Fill(select, 4, Qt::green);
    Fill(down, 6, Qt::blue);
    bar.resize(80, 300);
    bar.SetSmallImage(&small);
    bar.SetSelectImage(&select);
    bar.SetDownImage(&down);
  }
  vcl::TImageList small{32, 32}, select{48, 48}, down{32, 32};
  TOrbAnimateButtons bar;
};

TEST_F(ButtonBar, CountFollowsTheShortestList) {
  EXPECT_EQ(bar.ButtonsCount(), 4);
  bar.SetDownImage(nullptr);
  EXPECT_EQ(bar.ButtonsCount(), 0);
}

TEST_F(ButtonBar, HoverFadesInTwentyTicksAndClickMovesTheDownButton) {
  bar.show();
  TOrbAnimateButton* b1 = bar.GetButton(1);
  int cy = (b1->FRect.Top + b1->FRect.Bottom) / 2;
  QTest::mouseMove(&bar, QPoint(40, cy));
  EXPECT_EQ(bar.HoverIndex(), 1);
  EXPECT_EQ(b1->FState, 0);
  int ticks = 0;
  while (b1->IsAnimating() && ticks < 100) {
    bar.UpdateButtons();
    ++ticks;
  }
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(b1->FState, 3);
  EXPECT_DOUBLE_EQ(b1->FProgress, 1);
  bar.UpdateButtons();
  EXPECT_EQ(b1->FRect.Width(), 48);  // the select picture when hovered
  std::vector<int> clicks;
  bar.OnButtonClick = [&](TOrbAnimateButtons*, int i) { clicks.push_back(i); };
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(40, cy));
  EXPECT_EQ(bar.DownIndex(), 1);
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(40, cy));  // the down button again: nothing
  TOrbAnimateButton* b2 = bar.GetButton(2);
  int cy2 = (b2->FRect.Top + b2->FRect.Bottom) / 2;
  QTest::mouseMove(&bar, QPoint(40, cy2));
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(40, cy2));
  EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
  EXPECT_FALSE(b1->FDown);
  EXPECT_EQ(b1->FState, 2);
  EXPECT_TRUE(b2->FDown);
}

TEST_F(ButtonBar, StretchGrowsCentredAndHintsFollowTheButton) {
  bar.show();
  bar.SetAnimationType(abStretch);
  bar.setToolTip("bar");
  bar.GetButton(0)->FHint = "first";
  TOrbAnimateButton* b = bar.GetButton(0);
  int cy = (b->FRect.Top + b->FRect.Bottom) / 2;
  QTest::mouseMove(&bar, QPoint(40, cy));
  EXPECT_EQ(bar.toolTip(), "first");
  for (int i = 0; i < 10; ++i) bar.UpdateButtons();
  EXPECT_EQ(b->FRect.Width(), 40);  // half way from 32 to 48
  EXPECT_EQ(b->FRect.Left, (80 - 40) / 2);
  QTest::mouseMove(&bar, QPoint(40, 295));  // empty space of the bar
  EXPECT_EQ(bar.toolTip(), "bar");
  EXPECT_EQ(b->FState, 1);
  vcl::TBitmap bmp(80, 300);
  bar.DrawButtons(bmp);  // the first paint rebuilds
  bar.DrawButtons(bmp);
  TOrbAnimateButton* b3 = bar.GetButton(3);
  EXPECT_EQ(vcl::FromQColor(bmp.Image().pixelColor(40, (b3->FRect.Top + b3->FRect.Bottom) / 2)), vcl::RGB(255, 0, 0));
}

// A hidden bar shows no hint: hidden while a button's hint waits for its delay, or while the
// hint shows.
TEST_F(ButtonBar, HiddenBarShowsNoHint) {
  bar.GetButton(0)->FHint = "first";
  const int cy = (bar.GetButton(0)->FRect.Top + bar.GetButton(0)->FRect.Bottom) / 2;
  for (bool shownFirst : {false, true}) {
    SCOPED_TRACE(shownFirst);
    bar.show();
    QTest::mouseMove(&bar, QPoint(40, 295));
    QTest::mouseMove(&bar, QPoint(40, cy));
    ASSERT_EQ(bar.HoverIndex(), 0);
    if (shownFirst) {
      QTest::qWait(1300);
      ASSERT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(QToolTip::text(), "first");
    }
    bar.hide();
    QTest::qWait(shownFirst ? 600 : 1300);  // a hint hidden goes within 300 ms
    EXPECT_FALSE(QToolTip::isVisible());
    QToolTip::hideText();
  }
}

}  // namespace

namespace {

TEST_F(ButtonBar, CaptionsStayWithTheirButtons) {
  bar.GetButton(3)->FCaption = "Last";
  bar.SetTextOffset(16);
  vcl::TBitmap bmp(80, 300);
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect(vcl::Rect(0, 0, 80, 300));
  bar.DrawButtons(bmp);  // the first paint rebuilds
  bar.DrawButtons(bmp);
  // The caption of the last button lies in its own slot, below its picture.
  TOrbAnimateButton* b3 = bar.GetButton(3);
  int top = b3->FRect.Bottom, bottom = b3->FRect.Bottom + 20;
  bool ink = false;
  const QImage& img = bmp.Image();
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 80; ++x) ink |= vcl::FromQColor(img.pixelColor(x, y)) == 0;
  EXPECT_TRUE(ink);
}

// A change of an assigned list's pictures rebuilds the buttons at the next paint; a list freed
// while assigned leaves no button and no reference; the link goes with a list let go of.
TEST_F(ButtonBar, ImageChangesRebuildAndFreedListsAreLetGo) {
  vcl::TBitmap bmp(80, 300);
  bar.DrawButtons(bmp);  // the rebuild every new bar starts with
  Fill(select, 2, Qt::green);  // 5, 6 and 6: five buttons once rebuilt
  EXPECT_EQ(bar.ButtonsCount(), 4) << "rebuilt at the next paint, not at once";
  bar.DrawButtons(bmp);
  EXPECT_EQ(bar.ButtonsCount(), 5);

  // A list let go of takes neither its link nor its free notification along to the next one.
  auto* old = new vcl::TImageList(32, 32);
  Fill(*old, 3, Qt::blue);
  vcl::TImageList other(32, 32);
  Fill(other, 2, Qt::blue);
  bar.SetDownImage(old);
  EXPECT_EQ(bar.ButtonsCount(), 3);
  bar.SetDownImage(&other);
  EXPECT_EQ(bar.ButtonsCount(), 2);
  delete old;
  EXPECT_EQ(bar.DownImage(), &other);
  EXPECT_EQ(bar.ButtonsCount(), 2);

  auto* freed = new vcl::TImageList(32, 32);
  Fill(*freed, 3, Qt::red);
  bar.SetSmallImage(freed);
  bar.SetSelectImage(freed);
  EXPECT_EQ(bar.ButtonsCount(), 2);
  delete freed;
  EXPECT_EQ(bar.SmallImage(), nullptr);
  EXPECT_EQ(bar.SelectImage(), nullptr);
  EXPECT_EQ(bar.ButtonsCount(), 0);
  bar.DrawButtons(bmp);
  bar.SetSmallImage(&small);
  bar.SetSelectImage(&select);
  EXPECT_EQ(bar.ButtonsCount(), 2);
}

}  // namespace

namespace {

// The caption band is as tall as the caption in the bar's own font: a point under the
// picture, inside a large caption but below one in the default font, is the button's.
TEST_F(ButtonBar, CaptionBandFollowsTheBarsFont) {
  bar.Font.Height = -40;
  bar.UpdateButtons();
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = bar.Font;
  const int th = scratch.Canvas().TextHeight(QStringLiteral("Qhlgyj"));
  TOrbAnimateButton* b0 = bar.GetButton(0);
  TOrbAnimateButton* b1 = bar.GetButton(1);
  const double top = b0->FRect.Top + b0->FImageHeight / 2;
  const int y = (b0->FRect.Bottom + b1->FRect.Top) / 2;  // between the two pictures
  ASSERT_GT(th, 30);
  ASSERT_LT(y, int(top + th));
  EXPECT_EQ(bar.ButtonAt(40, y), 0);
}

}  // namespace

namespace {

// Without a skin the caption reads on the system's button face, also a dark one.
TEST_F(ButtonBar, CaptionReadsOnADarkSystemFace) {
  const QPalette old = QApplication::palette();
  QPalette dark = old;
  dark.setColor(QPalette::Button, QColor(48, 48, 48));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  bar.SetTextOffset(30);
  bar.GetButton(0)->FCaption = QStringLiteral("Movie");
  bar.grab();  // the first paint lays the buttons out
  const QImage shot = bar.grab().toImage();
  QApplication::setPalette(old);
  const vcl::TColor face = vcl::RGB(48, 48, 48);
  const int top = bar.BtnInterval() / 2 + small.Height() / 2 + bar.TextOffset();
  double best = 1;
  for (int y = top; y < top + 14; ++y)
    for (int x = 10; x < 70; ++x) best = std::max(best, skin::ContrastRatio(vcl::FromQColor(shot.pixelColor(x, y)), face));
  EXPECT_EQ(vcl::FromQColor(shot.pixelColor(2, top)), face);
  EXPECT_GE(best, 4.5);
}

}  // namespace
