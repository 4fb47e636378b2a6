// Update and move-cursor brackets that outlive the ruler they were opened through, the header
// splitter's bounds, and enabling under a disabled parent.
#include <gtest/gtest.h>

#include <QWidget>

#include "timeline/orb_timeline3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

// A timeline 681 pixels wide with one track holding one clip (0..100), a ruler of 0..600.
class Brackets : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    tl = std::make_unique<TOrbTimeLine3>();
    tl->resize(681, 200);
    r1 = NewRuler();
    tl->SetScale(r1);
    track = tl->AddLine(nullptr);
    track->AddSelection()->SetPos(0, 100);
    c = tl->Container();
  }
  void TearDown() override {
    tl.reset();
    delete r1;
    delete r2;
  }
  static TOrbScaleSlider3* NewRuler() {
    auto* r = new TOrbScaleSlider3;
    r->resize(600, 24);
    r->SetMaxPos(600);
    r->SetEndView(600);
    return r;
  }
  // A press on the clip selects it only while the container takes presses.
  bool PressReachesClip() {
    TOrbSelection3* clip = track->GetSelection(0);
    clip->SetSelected(false);
    const int y = track->DrawRect.Top + track->DrawRect.Height() / 2;
    Press(*c, tl->HeadWidth() + 50, y);
    Release(*c, tl->HeadWidth() + 50, y);
    return clip->Selected;
  }
  std::unique_ptr<TOrbTimeLine3> tl;
  TOrbScaleSlider3 *r1 = nullptr, *r2 = nullptr;
  TOrbLine3* track = nullptr;
  TOrbLineContainer3* c = nullptr;
};

enum class Between { NewRuler, FirstDeletedThenNewRuler, FirstDeleted };

class UpdateAcrossRulers : public Brackets, public ::testing::WithParamInterface<Between> {};

TEST_P(UpdateAcrossRulers, EndUpdateLeavesTheContainerLive) {
  tl->BeginUpdate();
  EXPECT_EQ(c->UpdateCount(), 1);
  switch (GetParam()) {
    case Between::NewRuler:
      r2 = NewRuler();
      tl->SetScale(r2);
      break;
    case Between::FirstDeletedThenNewRuler:
      delete r1;
      r1 = nullptr;
      r2 = NewRuler();
      tl->SetScale(r2);
      break;
    case Between::FirstDeleted:
      delete r1;
      r1 = nullptr;
      break;
  }
  tl->EndUpdate();
  EXPECT_EQ(c->UpdateCount(), 0);
  if (r1) {
    EXPECT_EQ(r1->UpdateCount(), 0);  // the detached ruler is not left frozen either
  }
  if (r2) {
    EXPECT_EQ(r2->UpdateCount(), 0);
  }
  if (!r1 && !r2) {
    r2 = NewRuler();
    tl->SetScale(r2);
  }
  EXPECT_TRUE(PressReachesClip());
  // A bracket opened through the new ruler still works as one.
  tl->BeginUpdate();
  EXPECT_EQ(c->UpdateCount(), 1);
  tl->EndUpdate();
  EXPECT_EQ(c->UpdateCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateAcrossRulers,
                         ::testing::Values(Between::NewRuler, Between::FirstDeletedThenNewRuler, Between::FirstDeleted));

TEST_F(Brackets, MoveCursorEndedAfterItsRulerWasDeleted) {
  tl->BeginMoveCursor();
  EXPECT_TRUE(c->MoveCursorActive());
  EXPECT_EQ(c->UpdateCount(), 1);
  delete r1;
  r1 = nullptr;
  tl->EndMoveCursor();
  r2 = NewRuler();
  tl->SetScale(r2);
  EXPECT_FALSE(c->MoveCursorActive());
  EXPECT_EQ(c->UpdateCount(), 0);
  EXPECT_TRUE(PressReachesClip());
}

TEST_F(Brackets, MoveCursorAndUpdateOpenedOnTheRulerItselfAreClosedWhenItIsReplaced) {
  r1->BeginUpdate();
  r1->BeginMoveCursor();
  EXPECT_EQ(c->UpdateCount(), 2);
  r2 = NewRuler();
  tl->SetScale(r2);
  EXPECT_EQ(c->UpdateCount(), 0);
  EXPECT_FALSE(c->MoveCursorActive());
  // The application's own bracket on the detached ruler closes there and reaches nothing else.
  r1->EndMoveCursor();
  r1->EndUpdate();
  EXPECT_EQ(r1->UpdateCount(), 0);
  EXPECT_EQ(c->UpdateCount(), 0);
  EXPECT_TRUE(PressReachesClip());
}

TEST_F(Brackets, NestedLevelsPairAcrossARulerChange) {
  tl->BeginUpdate();  // through r1
  r2 = NewRuler();
  tl->SetScale(r2);
  tl->BeginUpdate();  // through r2
  EXPECT_EQ(c->UpdateCount(), 1);
  tl->EndUpdate();
  EXPECT_EQ(c->UpdateCount(), 0);
  EXPECT_EQ(r2->UpdateCount(), 0);
  tl->EndUpdate();  // r1's level, closed when r1 went
  EXPECT_EQ(c->UpdateCount(), 0);
  EXPECT_EQ(r2->UpdateCount(), 0);
}

// The splitter drag keeps the head width where the splitter can be grabbed again and some clip
// area stays.
TEST_F(Brackets, SplitterDragStaysInsideTheContainer) {
  tl->SetHeadStyle(lhtMouse);
  ASSERT_EQ(c->width(), 681);
  const int y = track->DrawRect.Top + 10;
  struct Case {
    int to, width;
  };
  for (const Case k : {Case{-20, TOrbLineContainer3::kMinHeadWidth},
                       Case{900, 681 - TOrbLineContainer3::kMinClipWidth}, Case{200, 200}}) {
    SCOPED_TRACE(k.to);
    tl->SetHeadWidth(81);
    Hover(*c, 80, y);
    Press(*c, 80, y);
    Move(*c, k.to, y);
    Release(*c, k.to, y);
    EXPECT_EQ(tl->HeadWidth(), k.width);
    EXPECT_GT(c->width() - tl->HeadWidth(), 0);
    EXPECT_GT(r2 ? r2->width() : r1->width(), 0);
    // Grabbed again at its new place and dragged back.
    const int hw = tl->HeadWidth();
    Hover(*c, hw - 1, y);
    Press(*c, hw - 1, y);
    Move(*c, 100, y);
    Release(*c, 100, y);
    EXPECT_EQ(tl->HeadWidth(), 100);
  }
}

// A disable asked while an ancestor is disabled is the control's own and stays after the
// ancestor is enabled again.
TEST(EnabledState, RulerDisabledUnderADisabledParentStaysDisabled) {
  vcl_testing::App();
  QWidget parent;
  auto* r = new TOrbScaleSlider3(&parent);
  int told = 0;
  r->OnGetParametr = [&](int kind, double v) {
    if (kind == ipCommand && v == 5) ++told;
    return v;
  };
  parent.setEnabled(false);
  r->SetEnabledState(false);
  EXPECT_EQ(told, 1);
  parent.setEnabled(true);
  EXPECT_FALSE(r->isEnabled());
  r->SetEnabledState(false);  // unchanged: nothing told
  EXPECT_EQ(told, 1);
  r->SetEnabledState(true);
  EXPECT_TRUE(r->isEnabled());
  EXPECT_EQ(told, 2);
  r->OnGetParametr = nullptr;
}

TEST(EnabledState, TimelineDisabledUnderADisabledParentStaysDisabled) {
  vcl_testing::App();
  QWidget parent;
  auto* tl = new TOrbTimeLine3(&parent);
  auto* ruler = new TOrbScaleSlider3;
  tl->SetScale(ruler);
  parent.setEnabled(false);
  tl->SetEnabledState(false);
  parent.setEnabled(true);
  EXPECT_FALSE(tl->isEnabled());
  EXPECT_FALSE(ruler->isEnabled());
  EXPECT_FALSE(tl->Container()->isEnabled());
  tl->SetEnabledState(true);
  EXPECT_TRUE(tl->isEnabled());
  EXPECT_TRUE(ruler->isEnabled());
  EXPECT_TRUE(tl->Container()->isEnabled());
  delete tl;
  delete ruler;
}

}  // namespace
