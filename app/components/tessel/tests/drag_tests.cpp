// Drag and drop between two containers: the drag starts from a press on a selected item, the
// translucent drag window shows the item view's picture and is redrawn when the target's answer
// changes, the drop reaches the target, the end hides the window and ends the press without a click.
#include <QTest>

#include <gtest/gtest.h>

#include "test_views.h"

namespace {

using vcl::TRect;

// A drag picture of 60 x 20: green while the drop would be taken, red otherwise.
struct DragItemView : ColourItemView {
  QSize GetDraggedItemsWindowSize(int) override { return {60, 20}; }
  void DrawDragInfo(TesselDrawDescriptor* d, bool accepted, int index, const TRect& r, int& alpha) override {
    vcl::TCanvas& c = d->Bitmap->Canvas();
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = accepted ? vcl::RGB(0, 200, 0) : vcl::RGB(200, 0, 0);
    c.FillRect({0, 0, 30, 20});
    alpha = 200;
    draws.push_back({accepted, index, r});
  }
  void OnEndDrag(QObject* target, int, int) override { endTarget = target; ++ends; }
  struct Draw {
    bool accepted;
    int index;
    TRect rect;
  };
  std::vector<Draw> draws;
  QObject* endTarget = nullptr;
  int ends = 0;
};

// The base item view asks for no drag window: (0, 0), so that a view adding a border to it
// gets a window of the border alone.
TEST(DragDrop, BaseItemViewAsksForNoWindow) {
  ColourItemView plain;
  EXPECT_EQ(plain.GetDraggedItemsWindowSize(0), QSize(0, 0));
  EXPECT_EQ(plain.GetDraggedItemsWindowSize(-1), QSize(0, 0));
}

TEST(DragDrop, WindowFollowsTheTargetsAnswerAndTheDropArrives) {
  ListFixture target(3);
  ListFixtureOf<DragItemView> from(4);
  TesselStackView& view = from.view;
  DragItemView& items = from.itemView;
  TesselContainer& source = from.container;
  view.SetOption(voShowDragInfo, true);
  source.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
  view.UpdateViewportParams();

  std::vector<std::pair<int, bool>> answers;
  target.container.OnDragOver = [&](TesselContainer*, TesselDragControlObject* s, int, int y, TesselDragState,
                                    bool& accept) {
    accept = s && s->Source == &source && y < 60;
    answers.push_back({y, accept});
  };
  int drops = 0;
  target.container.OnDragDrop = [&](TesselContainer*, TesselDragControlObject* s, int, int) {
    drops += s && s->Source == &source;
  };
  bool ran = false;
  source.DragRunner = [&](TesselContainer* c) -> QObject* {
    ran = true;
    TesselDragControlObject* drag = c->DragObject();
    EXPECT_EQ(drag, TesselDragControlObject::Current());
    TesselDragWindow* w = view.DragWindow();
    EXPECT_NE(w, nullptr);
    if (!w || !drag) return nullptr;
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(60, 20));
    EXPECT_EQ(w->pos(), QCursor::pos() - QPoint(30, 10));
    EXPECT_EQ(view.DragItemIndex(), 1);
    // The press point (10, 35) on row 1 (25..45) lies at the window's centre.
    EXPECT_EQ(view.DragItemRect(), (TRect{20, 0, 220, 20}));
    EXPECT_EQ(w->ConstantAlpha(), 200);
    struct Move {
      int y;
      bool accepted;
    } moves[] = {{50, true}, {80, false}, {40, true}};
    for (const Move& m : moves) {
      EXPECT_EQ(target.container.DragOver(drag, 50, m.y, dsDragMove), m.accepted);
      EXPECT_TRUE(QTest::qWaitFor([&] { return !items.draws.empty() && items.draws.back().accepted == m.accepted; },
                                  5000))
          << m.y;
      const QColor shown = w->Picture().pixelColor(5, 5);
      EXPECT_EQ(shown, m.accepted ? QColor(0, 200, 0) : QColor(200, 0, 0)) << m.y;
      EXPECT_EQ(w->Picture().pixelColor(45, 5).alpha(), 0) << "undrawn parts stay transparent";
    }
    target.container.DragDrop(drag, 50, 40);
    return &target.container;
  };

  QTest::mouseClick(&source, Qt::LeftButton, {}, QPoint(10, 35));
  const int clicks = items.clicks;
  QTest::mousePress(&source, Qt::LeftButton, {}, QPoint(10, 35));
  QTest::mouseMove(&source, QPoint(10, 45));
  EXPECT_TRUE(ran);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(items.ends, 1);
  EXPECT_EQ(items.endTarget, &target.container);
  EXPECT_EQ(view.DragWindow(), nullptr);
  EXPECT_EQ(source.DragObject(), nullptr);
  EXPECT_EQ(TesselDragControlObject::Current(), nullptr);
  EXPECT_EQ(view.CaptureHolder(), nullptr);
  // The release that follows ends nothing more: no click, the selection kept.
  QTest::mouseRelease(&source, Qt::LeftButton, {}, QPoint(10, 45));
  EXPECT_EQ(items.clicks, clicks);
  EXPECT_EQ(view.GetSelectedItems()->Entries(), std::vector<int>{1});
  // Without a drag window size, or with the drag info off, no window shows.
  view.SetOption(voShowDragInfo, false);
  source.DragRunner = [&](TesselContainer*) -> QObject* {
    EXPECT_EQ(view.DragWindow(), nullptr);
    return nullptr;
  };
  QTest::mousePress(&source, Qt::LeftButton, {}, QPoint(10, 35));
  QTest::mouseMove(&source, QPoint(10, 45));
  QTest::mouseRelease(&source, Qt::LeftButton, {}, QPoint(10, 45));
  EXPECT_EQ(items.ends, 2);
  // A refusing container without a handler.
  EXPECT_FALSE(source.DragOver(nullptr, 5, 5, dsDragEnter));
}

}  // namespace
