#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>

#include "timeline/orb_line_container3.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;

namespace {

// Tracks of 60 pixels in a container 600 x 300 with the header 81 wide; track 0 is fixed, so
// the others must not show above y = 60.
class HeaderControls : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    c = std::make_unique<TOrbLineContainer3>();
    c->resize(600, 300);
    c->show();
    for (int i = 0; i < 4; ++i) c->AddLine(nullptr);
    c->SetFixedLines(1);
  }
  // A control given to track n at (x, y) of its header.
  QWidget* Add(int n, int x, int y, int w, int h) {
    auto* w_ = new QWidget;
    w_->setGeometry(x, y, w, h);
    c->GetLine(n)->AddControl(w_);
    return w_;
  }
  std::unique_ptr<TOrbLineContainer3> c;
};

TEST_F(HeaderControls, PlacedInTheHeaderAndCutToIt) {
  struct Case {
    int x, y, w, h;
    QRect expected;
  } cases[] = {
      {5, 10, 40, 20, {5, 130, 40, 20}},   // fits
      {5, 10, 200, 20, {5, 130, 76, 20}},  // wider than the header: ends at x = 81
      {0, 50, 30, 40, {0, 170, 30, 10}},   // taller than the rest of the track: ends at its bottom
      {90, 5, 10, 10, {90, 125, 0, 10}},   // right of the header: no width left
  };
  for (const Case& k : cases) {
    QWidget* w = Add(2, k.x, k.y, k.w, k.h);
    EXPECT_EQ(w->geometry(), k.expected) << k.x << "," << k.y;
    EXPECT_EQ(w->parentWidget(), c.get());
    EXPECT_EQ(TOrbLine3::TrackOfControl(w), c->GetLine(2));
  }
  EXPECT_FALSE(c->GetLine(2)->GetControl(0)->isHidden());
  TOrbLine3* t = c->GetLine(2);
  EXPECT_FALSE(t->SetControlPos(0, 10, 2, -1, -1));
  EXPECT_EQ(t->GetControl(0)->geometry(), QRect(10, 122, 40, 20));
  EXPECT_FALSE(t->SetControlPos(7, 0, 0, 1, 1));  // no such control
}

TEST_F(HeaderControls, FollowTheScrollAndAreMaskedByTheFixedRows) {
  QWidget* w = Add(2, 5, 10, 40, 20);  // y 130..150 in the container
  struct Case {
    int scrolled;  // pixels the rows have scrolled up
    int top;
    bool hidden;
    QRegion mask;
  } cases[] = {
      {0, 130, false, QRegion()},
      {60, 70, false, QRegion()},
      {75, 55, false, QRegion(0, 5, 40, 15)},  // crosses y = 60: only the part below it shows
      {100, 30, true, QRegion()},              // wholly inside the fixed area
      {0, 130, false, QRegion()},              // back: mask gone, shown again
  };
  int at = 0;
  for (const Case& k : cases) {
    c->Scroll(at - k.scrolled, 0);
    at = k.scrolled;
    EXPECT_EQ(w->y(), k.top) << k.scrolled;
    EXPECT_EQ(w->isHidden(), k.hidden) << k.scrolled;
    if (!k.hidden) {
      EXPECT_EQ(w->mask(), k.mask) << k.scrolled;
    }
  }
  // Showing the track again leaves a control inside the fixed area hidden.
  c->Scroll(-100, 0);
  c->ScrollPos = 100;  // as the scroll bar leaves it, so a new layout keeps the rows scrolled
  ASSERT_TRUE(w->isHidden());
  c->GetLine(2)->SetVisible(false);
  c->GetLine(2)->SetVisible(true);
  EXPECT_EQ(w->y(), 30);
  EXPECT_TRUE(w->isHidden());
  c->Scroll(100, 0);
  c->ScrollPos = 0;
  EXPECT_FALSE(w->isHidden());
  // Rows pushed below the container's bottom.
  c->Scroll(200, 0);
  EXPECT_TRUE(w->isHidden());
}

TEST_F(HeaderControls, HiddenWithTheirTrackAndItsGroup) {
  TOrbLineGroup3* g = c->AddGroup();
  TOrbLine3* t = c->AddLine(g);
  QWidget* w = new QWidget;
  w->setGeometry(2, 2, 20, 20);
  t->AddControl(w);
  EXPECT_FALSE(w->isHidden());
  c->CollapseExpand(g->GlobalIndex, false);
  EXPECT_TRUE(w->isHidden());
  c->CollapseExpand(g->GlobalIndex, true);
  EXPECT_FALSE(w->isHidden());
  t->SetVisible(false);
  EXPECT_TRUE(w->isHidden());
  t->SetVisible(true);
  EXPECT_FALSE(w->isHidden());
  t->SetEnabled(false);
  EXPECT_FALSE(w->isEnabled());
}

// A group hidden with its tracks hides their controls too, and shows them again with it.
TEST_F(HeaderControls, HiddenWithTheirHiddenGroup) {
  TOrbLineGroup3* g = c->AddGroup();
  g->HideLineIfHideGroup = true;
  TOrbLine3* t = c->AddLine(g);
  QWidget* w = new QWidget;
  w->setGeometry(2, 2, 20, 20);
  t->AddControl(w);
  ASSERT_FALSE(w->isHidden());
  g->SetVisible(false);
  EXPECT_FALSE(t->Visible);
  EXPECT_TRUE(w->isHidden());
  g->SetVisible(true);
  EXPECT_TRUE(t->Visible);
  EXPECT_FALSE(w->isHidden());
}

// A track whose controls are on screen, inserted into a hidden group or a collapsed one, takes
// the group's state through its setters: its controls go out of sight with it.
TEST_F(HeaderControls, HiddenWhenTheirTrackGoesIntoAHiddenOrCollapsedGroup) {
  for (bool collapsed : {false, true}) {
    TOrbLineGroup3* g = c->AddGroup();
    c->AddLine(g);
    if (collapsed) c->CollapseExpand(g->GlobalIndex, false);
    else g->SetVisible(false);
    auto* t = new TOrbLine3;
    t->Param = &c->Param;
    t->SetDrawRect({0, 0, 600, 60}, true);
    QWidget* w = new QWidget;
    w->setGeometry(2, 2, 20, 20);
    t->AddControl(w);
    ASSERT_FALSE(w->isHidden()) << collapsed;
    c->InsertLine(g, 0, t);
    EXPECT_EQ(t->Visible, collapsed);
    EXPECT_EQ(t->Expanded, !collapsed);
    EXPECT_TRUE(w->isHidden()) << collapsed;
  }
}

// A track the caller made without the container's record takes it when inserted: it gets the
// track height, and its controls come into the container at their place in its header.
TEST_F(HeaderControls, ATrackMadeByTheCallerJoinsTheContainer) {
  auto* t = new TOrbLine3;
  QWidget* w = new QWidget;
  w->setGeometry(5, 10, 20, 20);
  t->AddControl(w);
  c->InsertLine(nullptr, 4, t);
  EXPECT_EQ(t->Param, &c->Param);
  EXPECT_EQ(t->DrawRect.Top, 240);
  EXPECT_EQ(t->DrawRect.Height(), 60);
  EXPECT_EQ(w->parentWidget(), c.get());
  EXPECT_EQ(w->geometry(), QRect(5, 250, 20, 20));
  EXPECT_FALSE(w->isHidden());
}

TEST_F(HeaderControls, FollowTheGroupIndentOnce) {
  TOrbLineGroup3* g = c->AddGroup();
  TOrbLine3* t = c->AddLine(g);
  QWidget* w = new QWidget;
  w->setGeometry(2, 4, 20, 20);
  t->AddControl(w);
  struct Case { int paragraph, x; } cases[] = {{5, 7}, {15, 17}, {0, 2}, {5, 7}};
  for (const Case& k : cases) {
    c->SetLeftParagraph(k.paragraph);
    EXPECT_EQ(w->x(), k.x) << k.paragraph;
  }
}

TEST_F(HeaderControls, NarrowedWithTheHeaderAndDestroyedWithTheTrack) {
  QPointer<QWidget> kept = Add(1, 10, 5, 60, 20);
  QPointer<QWidget> owned = Add(1, 40, 30, 30, 20);
  c->GetLine(1)->ChangeHeadWidth(50);
  EXPECT_EQ(kept->width(), 40);
  EXPECT_EQ(owned->width(), 10);
  c->GetLine(1)->DeleteControl(0, false);
  EXPECT_EQ(TOrbLine3::TrackOfControl(kept), nullptr);
  kept->setParent(nullptr);
  c->DeleteLine(1);
  EXPECT_TRUE(owned.isNull());
  ASSERT_FALSE(kept.isNull());
  delete kept.data();
}

// A control added inside an update bracket, the container's or the track's own, is placed and
// shown when the bracket closes.
TEST_F(HeaderControls, AddedInsideAnUpdateBracketShowsAfterIt) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    TOrbLine3* t = c->GetLine(2);
    if (own) t->BeginUpdate();
    else c->BeginUpdate();
    QWidget* w = Add(2, 5, 10, 40, 20);
    if (own) t->EndUpdate();
    else c->EndUpdate();
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(w->geometry(), QRect(5, 130, 40, 20));
    // One added to a track out of view stays hidden.
    c->BeginUpdate();
    QWidget* below = Add(2, 5, 400, 40, 20);
    c->EndUpdate();
    EXPECT_TRUE(below->isHidden());
  }
}

// A track indented in a group keeps its right frame line, as an ungrouped one has.
TEST_F(HeaderControls, IndentedTrackKeepsItsRightFrameLine) {
  TOrbLineGroup3* g = c->AddGroup();
  TOrbLine3* inGroup = c->AddLine(g);
  ASSERT_GT(inGroup->HeadOffset, 0);
  const QImage img = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const TColor v = vcl::ColorToRGB(vcl::clBtnShadow);
  const QRgb shadow = qRgb(vcl::GetRValue(v), vcl::GetGValue(v), vcl::GetBValue(v));
  for (TOrbLine3* t : {c->GetLine(0), inGroup}) {
    const int y = (t->DrawRect.Top + t->DrawRect.Bottom) / 2;
    ASSERT_GT(y, 0);
    ASSERT_LT(y, img.height());
    EXPECT_EQ(img.pixel(599, y), shadow) << t->GlobalIndex;
    EXPECT_NE(img.pixel(598, y), shadow) << t->GlobalIndex;
  }
}

}  // namespace
