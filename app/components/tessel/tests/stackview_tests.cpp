// The stack view: layout and hit testing on a table of sizes, keyboard and mouse driven through
// the container window, painting checked at a few pixels, partial repaints.
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "test_views.h"
#include "tessel/tesselutils.h"

namespace {

using vcl::TRect;

struct Shown : ListFixture {
  explicit Shown(int n, int w = 200, int h = 120) : ListFixture(n, w, h) {
    container.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&container));
    view.SetFocused(&view);
  }
  TesselSelectedItems* sel() { return view.GetSelectedItems(); }
  QColor PixelAt(int x, int y) { return container.grab().toImage().pixelColor(x, y); }
  QPoint RowPoint(int row) { return QPoint(10, row * view.Pitch() + 10 - view.ScrollOffsetY()); }
};

TEST(StackView, LayoutOnSizes) {
  struct Case {
    int items, width, height;
    bool vbar;
    int boundHeight;
  } cases[] = {
      {0, 200, 120, false, 0},
      {3, 200, 120, false, 3 * 20 + 2 * 5},
      {5, 200, 120, false, 5 * 20 + 4 * 5},
      {6, 200, 120, true, 6 * 20 + 5 * 5},
      {40, 300, 200, true, 40 * 20 + 39 * 5},
  };
  for (const Case& c : cases) {
    ListFixture f(c.items, c.width, c.height);
    f.view.UpdateViewportParams();
    EXPECT_EQ(f.view.ItemsBound().Height, c.boundHeight) << c.items;
    EXPECT_EQ(!f.container.VerticalScrollBar()->isHidden(), c.vbar) << c.items;
    const int barWidth = c.vbar ? f.container.VerticalScrollBar()->width() : 0;
    EXPECT_EQ(f.view.VisibleArea(), (TRect{0, 0, c.width - barWidth, c.height})) << c.items;
    EXPECT_TRUE(f.container.HorizontalScrollBar()->isHidden());
  }
}

TEST(StackView, HitTesting) {
  ListFixture f(5);
  f.view.UpdateViewportParams();
  struct Case {
    int x, y, row;
  } cases[] = {
      {0, 0, 0}, {10, 19, 0}, {10, 20, 0},  // the pixel line at ItemHeight still counts
      {10, 21, -1},                         // line spacing hits nothing
      {10, 25, 1}, {199, 119, 4}, {200, 119, 4}, {201, 119, -1}, {10, 121, -1}, {-1, 5, -1}, {10, 130, -1},
  };
  for (const Case& c : cases) {
    TRect r;
    TesselItem* item = f.view.GetItemAt(c.x, c.y, &r);
    EXPECT_EQ(item ? item->GetIndex() : -1, c.row) << c.x << "," << c.y;
    if (item) {
      EXPECT_EQ(r, f.view.GetItemRect(c.row));
    }
  }
  TRect r = f.view.GetItemRect(1);
  EXPECT_FALSE(f.itemView.ItemHitTest(r.Right, r.Top, nullptr, r));
  EXPECT_FALSE(f.itemView.ItemHitTest(r.Left, r.Bottom, nullptr, r));
  EXPECT_TRUE(f.itemView.ItemHitTest(r.Left, r.Top, nullptr, r));
}

TEST(StackView, ArrowKeysFocusSelectAndScroll) {
  Shown s(5);
  QTest::keyClick(&s.container, Qt::Key_Down);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 0);  // no focus: the first item
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{0});
  for (int i = 0; i < 6; ++i) QTest::keyClick(&s.container, Qt::Key_Down);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 4);  // held at the last item
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{4});
  const TRect r = s.view.GetItemRect(4);
  EXPECT_GE(r.Top, s.view.VisibleArea().Top);
  EXPECT_LE(r.Bottom, s.view.VisibleArea().Bottom);
}

// An item view unbound or freed while it has the keyboard gives it back to the view: the arrow
// keys move the focus again.
TEST(StackView, ItemViewGoneWhileItHasTheKeyboardGivesItBack) {
  for (bool freed : {false, true}) {
    Shown s(5);
    auto* keen = new ColourItemView;
    s.container.SetItemView(keen);
    keen->SetFocused();
    ASSERT_EQ(s.view.FocusHolder(), static_cast<void*>(keen));
    if (freed)
      delete keen;
    else
      s.container.SetItemView(&s.itemView);
    if (freed) s.container.SetItemView(&s.itemView);
    EXPECT_EQ(s.view.FocusHolder(), static_cast<void*>(&s.view)) << freed;
    QTest::keyClick(&s.container, Qt::Key_Down);
    EXPECT_EQ(s.sel()->FocusedItemIndex(), 0) << freed;
    if (!freed) delete keen;
  }
}

// The collection or the item view unbound or freed in the middle of a rubber band or of an item
// view's press: the band ends without selecting and the container lets the mouse go. Replaced by
// another, the press goes on and its release ends it. The next click on a row selects it.
TEST(StackView, BindingsChangedInThePressLeaveTheMouseFree) {
  enum Change { kCollectionUnbound, kCollectionFreed, kCollectionReplaced, kItemViewUnbound };
  for (Change change : {kCollectionUnbound, kCollectionFreed, kCollectionReplaced, kItemViewUnbound}) {
    for (bool band : {true, false}) {
      Shown s(3, 200, 200);
      s.sel()->SetMultiSelect(true);
      auto* other = new TesselStandardListCollection;
      other->AllowItemsDestroying = true;
      for (int i = 0; i < 3; ++i) other->Add(new TesselStandardListItem("x"));
      if (change == kCollectionFreed) s.container.SetCollection(other);
      if (band) {
        s.view.DispatchMouseDown(vcl::TMouseButton::mbLeft, 0, 100, 150);
        s.view.DispatchMouseMove(0, 100, 10);
        ASSERT_TRUE(s.view.AreaSelecting());
      } else {
        s.itemView.SetCapture();
      }
      ASSERT_TRUE(s.container.MouseCapture());
      switch (change) {
        case kCollectionUnbound: s.container.SetCollection(nullptr); break;
        case kCollectionFreed: delete std::exchange(other, nullptr); break;
        case kCollectionReplaced: s.container.SetCollection(other); break;
        case kItemViewUnbound: s.container.SetItemView(nullptr); break;
      }
      const bool routed = change == kCollectionReplaced;
      EXPECT_EQ(s.container.MouseCapture(), routed) << change << band;
      EXPECT_EQ(s.view.AreaSelecting(), routed && band) << change << band;
      s.view.DispatchMouseUp(vcl::TMouseButton::mbLeft, 0, 100, 20);
      if (routed && !band) s.itemView.ReleaseCapture();
      EXPECT_FALSE(s.container.MouseCapture()) << change << band;
      EXPECT_EQ(s.view.CaptureHolder(), nullptr) << change << band;
      s.container.SetCollection(&s.collection);
      s.container.SetItemView(&s.itemView);
      EXPECT_EQ(s.sel()->GetCount(), 0) << change << band;
      QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(1));
      EXPECT_EQ(s.sel()->Entries(), std::vector<int>{1}) << change << band;
      delete other;
    }
  }
}

TEST(StackView, ShiftArrowsSelectFromTheAnchor) {
  Shown s(6);
  s.sel()->SetMultiSelect(true);
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2));
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{2});
  QTest::keyClick(&s.container, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{2, 3}));
  QTest::keyClick(&s.container, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(&s.container, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{2, 1}));
  EXPECT_EQ(s.view.Anchor(), 2);
}

TEST(StackView, PageDownKeepsTheFocusedRowInPlace) {
  Shown s(100, 200, 250);  // ten rows of 25 pixels
  QTest::keyClick(&s.container, Qt::Key_Home);
  QTest::keyClick(&s.container, Qt::Key_Down);
  const int before = s.view.GetItemRect(1).Top;
  QTest::keyClick(&s.container, Qt::Key_PageDown);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 11);
  EXPECT_EQ(s.container.VerticalScrollBar()->Position(), 10 * 25);
  EXPECT_EQ(s.view.GetItemRect(11).Top, before);
  QTest::keyClick(&s.container, Qt::Key_End);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 99);
  EXPECT_EQ(s.view.GetItemRect(99).Bottom, s.view.VisibleArea().Bottom);
}

TEST(StackView, CtrlASelectsAllAndAAloneIsConsumed) {
  Shown s(4);
  s.sel()->SetMultiSelect(true);
  bool handled = false;
  s.view.DispatchKeyDown('A', 0, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(s.sel()->GetCount(), 0);
  QTest::keyClick(&s.container, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(StackView, MouseSelection) {
  Shown s(6, 200, 200);
  s.sel()->SetMultiSelect(true);
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(1));
  QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ControlModifier, s.RowPoint(3));
  EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{1, 3}));
  QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ControlModifier, s.RowPoint(1));
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{3});
  // Shift selects from the item last pressed on.
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(3));
  QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ShiftModifier, s.RowPoint(5));
  EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{3, 4, 5}));
  // A press on one of several selected items keeps them until the release, which leaves it alone.
  QTest::mousePress(&s.container, Qt::LeftButton, {}, s.RowPoint(4));
  EXPECT_EQ(s.sel()->GetCount(), 3);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 4);
  QTest::mouseRelease(&s.container, Qt::LeftButton, {}, s.RowPoint(4));
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{4});
  EXPECT_GE(s.itemView.clicks, 1);
  // A click on empty space clears.
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, QPoint(10, 6 * 25 + 2));
  EXPECT_EQ(s.sel()->GetCount(), 0);
}

TEST(StackView, APressFollowsItsItemThroughHandlersThatChangeTheItems) {
  // Item 1 is selected; a handler of the focus or the clearing that a press on item 4 raises
  // removes an item. The press selects item 4 where it went; it ends once item 4 is the one
  // removed (at the focus, before it changed the selection; at the clearing, after).
  struct Case {
    TesselSelectionChangeKind on;
    int removed;
    Qt::KeyboardModifiers mods;
    QStringList selected;
  } cases[] = {
      {sckFocus, 0, Qt::ControlModifier, {"Item 4"}},
      {sckFocus, 0, Qt::NoModifier, {"Item 4"}},
      {sckFocus, 4, Qt::ControlModifier, {"Item 1"}},
      {sckClear, 0, Qt::NoModifier, {"Item 4"}},
      {sckClear, 4, Qt::NoModifier, {}},
  };
  for (const Case& c : cases) {
    Shown s(6, 200, 200);
    s.sel()->Select(1);
    bool once = true;
    s.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
      if (e && e->Kind == c.on && std::exchange(once, false)) s.collection.Delete(c.removed);
    };
    QTest::mouseClick(&s.container, Qt::LeftButton, c.mods, s.RowPoint(4));
    s.sel()->OnChange = nullptr;
    EXPECT_FALSE(once) << c.on << " " << c.removed;
    QStringList selected;
    for (int e : s.sel()->Entries()) {
      auto* item = static_cast<TesselStandardListItem*>(s.collection.GetItem(e));
      selected << (item ? item->Caption() : QString("no item at %1").arg(e));
    }
    EXPECT_EQ(selected, c.selected) << c.on << " " << c.removed;
  }
}

TEST(StackView, AKeyFollowsItsTargetThroughHandlersThatChangeTheItems) {
  // Item 2 is focused and selected; a handler of the focus change that Down or End raises
  // removes item 0 or every item. The key selects its target where it went, or nothing.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool all;
    QStringList selected;
  } cases[] = {
      {Qt::Key_Down, Qt::NoModifier, false, {"Item 3"}},
      {Qt::Key_Down, Qt::ShiftModifier, true, {}},
      {Qt::Key_End, Qt::NoModifier, false, {"Item 5"}},
      {Qt::Key_End, Qt::NoModifier, true, {}},
  };
  for (const Case& c : cases) {
    Shown s(6, 200, 200);
    s.sel()->SetMultiSelect(true);
    QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2));
    bool once = true;
    s.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
      if (!e || e->Kind != sckFocus || !std::exchange(once, false)) return;
      if (c.all) s.collection.Clear();
      else s.collection.Delete(0);
    };
    QTest::keyClick(&s.container, c.key, c.mods);
    s.sel()->OnChange = nullptr;
    EXPECT_FALSE(once) << c.key;
    QStringList selected;
    for (int e : s.sel()->Entries()) {
      auto* item = static_cast<TesselStandardListItem*>(s.collection.GetItem(e));
      selected << (item ? item->Caption() : QString("no item at %1").arg(e));
    }
    selected.sort();
    EXPECT_EQ(selected, c.selected) << c.key << " " << c.all;
  }
}

TEST(StackView, TheShiftAnchorStaysOnItsItemThroughInsertsAndRemovals) {
  // A click on item 2 makes it the anchor; an item is inserted or removed before it; a
  // Shift+click then selects from item 2, where it went.
  struct Case {
    bool insert;
    int row;  // Shift+clicked
    QStringList selected;
  } cases[] = {
      {true, 4, {"Item 2", "Item 3"}},
      {false, 4, {"Item 2", "Item 3", "Item 4", "Item 5"}},
  };
  for (const Case& c : cases) {
    Shown s(6, 200, 200);
    s.sel()->SetMultiSelect(true);
    QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2));
    if (c.insert)
      s.collection.Insert(0, new TesselStandardListItem("new"));
    else
      s.collection.Delete(0);
    s.view.UpdateViewportParams();
    EXPECT_EQ(s.view.Anchor(), c.insert ? 3 : 1);
    QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ShiftModifier, s.RowPoint(c.row));
    QStringList selected;
    for (int e : s.sel()->Entries()) selected << static_cast<TesselStandardListItem*>(s.collection.GetItem(e))->Caption();
    selected.sort();
    EXPECT_EQ(selected, c.selected) << c.insert;
  }
  // The anchor's own item removed: there is none, and a Shift+click starts from the item clicked.
  Shown s(6, 200, 200);
  s.sel()->SetMultiSelect(true);
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2));
  s.collection.Delete(2);
  EXPECT_EQ(s.view.Anchor(), -1);
  // The collection taken away and given back: changes made meanwhile were not followed.
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2));
  s.container.SetCollection(nullptr);
  s.collection.Delete(0);
  s.container.SetCollection(&s.collection);
  EXPECT_EQ(s.view.Anchor(), -1);
}

TEST(StackView, AnArrowKeysAnchorFollowsWhatTheClearingsHandlerRemoves) {
  // Item 1 is focused and selected; Up clears the selection to select item 0, and a handler of
  // the clearing removes item 0: neither the selection nor the anchor names the item now first.
  Shown s(3, 200, 200);
  QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(1));
  bool once = true;
  s.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
    auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
    if (e && e->Kind == sckClear && std::exchange(once, false)) s.collection.Delete(0);
  };
  QTest::keyClick(&s.container, Qt::Key_Up);
  s.sel()->OnChange = nullptr;
  EXPECT_FALSE(once);
  EXPECT_EQ(s.sel()->GetCount(), 0);
  EXPECT_EQ(s.view.Anchor(), -1);
}

TEST(StackView, SingleSelectionTurnedOnWhileAHandlerEmptiesTheItems) {
  // Turning multi-selection off deselects all entries but one; a handler of the first
  // deselection removes every item (and so every entry).
  Shown s(6, 200, 200);
  s.sel()->SetMultiSelect(true);
  s.sel()->SelectAll();
  ASSERT_EQ(s.sel()->GetCount(), 6);
  s.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
    auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
    if (e && e->Kind == sckDeselect) s.collection.Clear();
  };
  s.sel()->SetMultiSelect(false);
  s.sel()->OnChange = nullptr;
  EXPECT_EQ(s.collection.GetCount(), 0);
  EXPECT_EQ(s.sel()->GetCount(), 0);
}

TEST(StackView, DragOfFivePixelsIsAClickSixStartsARubberBand) {
  for (int distance : {5, 6}) {
    Shown s(6, 200, 200);
    s.sel()->SetMultiSelect(true);
    const QPoint start(100, 6 * 25 + 10);  // empty space below the rows
    QTest::mousePress(&s.container, Qt::LeftButton, {}, start);
    QTest::mouseMove(&s.container, start + QPoint(0, -distance));
    EXPECT_EQ(s.view.AreaSelecting(), distance == 6);
    if (distance == 5) {
      QTest::mouseRelease(&s.container, Qt::LeftButton, {}, start + QPoint(0, -distance));
      EXPECT_EQ(s.sel()->GetCount(), 0);
      continue;
    }
    QTest::mouseMove(&s.container, QPoint(120, 30));
    QTest::mouseRelease(&s.container, Qt::LeftButton, {}, QPoint(120, 30));
    EXPECT_FALSE(s.view.AreaSelecting());
    EXPECT_EQ(s.sel()->Entries(), (std::vector<int>{1, 2, 3, 4, 5}));
  }
}

TEST(StackView, DragOfSelectedItemStartsADrag) {
  Shown s(4);
  bool started = false;
  s.view.OnBeginDrag = [&](TesselView*, vcl::TPoint) { started = true; };
  // The drag itself ends at once, whatever the platform.
  s.container.DragRunner = [](TesselContainer*) -> QObject* { return nullptr; };
  const QPoint p = s.RowPoint(1);
  QTest::mousePress(&s.container, Qt::LeftButton, {}, p);
  QTest::mouseMove(&s.container, p + QPoint(0, 8));
  EXPECT_TRUE(started);
  EXPECT_FALSE(s.view.AreaSelecting());
  QTest::mouseRelease(&s.container, Qt::LeftButton, {}, p + QPoint(0, 8));
  EXPECT_EQ(s.sel()->Entries(), std::vector<int>{1});
}

TEST(StackView, WheelScrollsByRows) {
  Shown s(40);
  s.view.WheelStepSize = -2;
  s.container.WheelScroll(-120);
  EXPECT_EQ(s.container.VerticalScrollBar()->Position(), 2 * 25);
  EXPECT_EQ(s.view.ScrollOffsetY(), 2 * 25);
  s.view.WheelStepSize = 40;
  s.container.WheelScroll(120);
  EXPECT_EQ(s.view.ScrollOffsetY(), 10);
}

TEST(StackView, SoftScrollGlidesToTheBar) {
  Shown s(100);
  s.view.SetOption(voSoftScroll, true);
  s.container.VerticalScrollBar()->SetPosition(100);
  EXPECT_EQ(s.view.ScrollOffsetY(), 0);
  EXPECT_TRUE(s.view.SoftScrolling());
  std::vector<int> steps;
  for (int last = 0; s.view.SoftScrolling() && steps.size() < 100;) {
    s.view.OnSoftScroll(nullptr);  // one 40 ms tick
    steps.push_back(s.view.ScrollOffsetY() - last);
    last = s.view.ScrollOffsetY();
  }
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 5), (std::vector<int>{20, 16, 13, 11, 8}));
  EXPECT_EQ(s.view.ScrollOffsetY(), 100);
  EXPECT_FALSE(s.view.SoftScrolling());
  // With an inertion of 1 the offset follows at once.
  s.view.SetSoftScrollInertion(0);
  EXPECT_EQ(s.view.SoftScrollInertion(), 5);
  s.view.SetSoftScrollInertion(1);
  s.container.VerticalScrollBar()->SetPosition(40);
  EXPECT_EQ(s.view.ScrollOffsetY(), 40);
}

TEST(StackView, AutoScrollSpeed) {
  struct Case {
    int d, step;
  } cases[] = {{1, 16}, {30, 28}, {100, 107}, {300, 4800}, {-1, -16}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(TesselView::AutoScrollSpeed(c.d, 0, 2000, 400), c.step) << c.d;
}

TEST(StackView, RubberBandBelowTheAreaScrollsDown) {
  Shown s(100, 200, 200);
  s.sel()->SetMultiSelect(true);
  const QPoint gap(100, 22);  // in the line spacing below row 0
  QTest::mousePress(&s.container, Qt::LeftButton, {}, gap);
  QTest::mouseMove(&s.container, gap + QPoint(0, 20));
  ASSERT_TRUE(s.view.AreaSelecting());
  EXPECT_EQ(s.view.AutoScrollStepY(), 0);
  QTest::mouseMove(&s.container, QPoint(100, 230));  // 35 pixels below the inner bottom
  EXPECT_GT(s.view.AutoScrollStepY(), 0);
  const int before = s.container.VerticalScrollBar()->Position();
  s.view.OnAutoScroll(nullptr);
  EXPECT_EQ(s.container.VerticalScrollBar()->Position(), before + s.view.AutoScrollStepY());
  QTest::mouseRelease(&s.container, Qt::LeftButton, {}, QPoint(100, 230));
  EXPECT_EQ(s.view.AutoScrollStepY(), 0);
  EXPECT_GT(s.sel()->GetCount(), 7);
}

TEST(StackView, IdleComesAfterTheInterval) {
  ListFixture f(3);
  int idles = 0;
  f.view.OnIdle = [&](TesselView*) { ++idles; };
  f.view.SetIdleInterval(500);
  f.view.ResetIdle();
  TesselAnimation ticks;  // stands for the idle animation's own ticks
  for (int i = 1; i <= 7 && idles == 0; ++i) {
    ticks.Count = i;
    f.view.OnIdleTick(&ticks);
    EXPECT_EQ(idles, i == 7 ? 1 : 0) << i;
  }
  EXPECT_TRUE(f.view.IdleReached());
}

TEST(StackView, PaintsRowsByState) {
  Shown s(3);
  s.sel()->Select(1);
  EXPECT_EQ(s.PixelAt(10, 10), vcl::ToQColor(kPlain));
  EXPECT_EQ(s.PixelAt(10, 35), vcl::ToQColor(kSelected));
  EXPECT_EQ(s.PixelAt(10, 22), QColor(127, 127, 127));  // the background between rows
  s.sel()->SetFocusedItemIndex(2);
  s.sel()->Clear();
  EXPECT_EQ(s.PixelAt(10, 60), vcl::ToQColor(kFocused));
  EXPECT_EQ(s.PixelAt(10, 35), vcl::ToQColor(kPlain));
}

TEST(StackView, PartialRepaintDrawsOneRow) {
  Shown s(4);
  s.container.grab();
  ASSERT_TRUE(s.container.HasCache());
  std::unique_ptr<TesselInvalidateInfoItem> info(TesselInvalidateInfoItem::Create(2, s.view.GetItemRect(2)));
  ASSERT_TRUE(info);
  EXPECT_TRUE(s.container.PartialInvalidate(info.get()));
  // A second request before the paint becomes a full repaint.
  EXPECT_FALSE(s.container.PartialInvalidate(info.get()));
  EXPECT_FALSE(s.container.HasCache());
  s.container.grab();
  s.itemView.draws = 0;
  EXPECT_TRUE(s.container.PartialInvalidate(info.get()));
  s.container.grab();
  EXPECT_EQ(s.itemView.draws, 1);
  EXPECT_EQ(TesselInvalidateInfoItem::Create(-1, {0, 0, 5, 5}), nullptr);
  EXPECT_EQ(TesselInvalidateInfoItem::Create(1, {0, 0, 0, 5}), nullptr);
}

TEST(StackView, NamesAndPrefixes) {
  EXPECT_EQ(ItemStateToNamePrefix(0), QString());
  EXPECT_EQ(ItemStateToNamePrefix(isfSelected | isfFocused), QString("Selected.Focused."));
  EXPECT_EQ(ItemStateToNamePrefix(0x1F), QString("Selected.Focused.Activated.Disabled.Pressed."));
  TesselStackView v;
  EXPECT_EQ(v.BackgroundRectName(), QString("Views.Default.Background"));
  v.SetSkinPrefix("   ");
  EXPECT_EQ(v.SkinPrefix(), QString("Default"));
  v.SetSkinPrefix(" Dark");
  EXPECT_EQ(v.BordersRectName(), QString("Views. Dark.Borders"));
  ColourItemView iv;
  EXPECT_EQ(iv.SkinPrefix(), QString("Default"));
}

TEST(StackView, NoCollectionPaintsGreyPlaceholder) {
  TesselStackView view;
  TesselContainer box;
  box.resize(100, 60);
  box.SetView(&view);
  const QImage img = box.grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(3, 50), QColor(127, 127, 127));
  box.SetView(nullptr);
  const QImage none = box.grab().toImage();
  EXPECT_EQ(none.pixelColor(3, 20), QColor(127, 127, 127));
}

TEST(StackView, HintsAreTrimmedAndShownBelowThePoint) {
  struct HintView : ColourItemView {
    QString GetHintText(int, int) override { return text; }
    QString text;
  };
  ListFixture f(2);
  HintView iv;
  f.container.SetItemView(&iv);
  iv.text = "   ";
  iv.DoShowHint(10, 10);
  EXPECT_EQ(f.view.LastHint(), QString());
  iv.text = "  a hint ";
  iv.DoShowHint(10, 10);
  EXPECT_EQ(f.view.LastHint(), QString("a hint"));
  ASSERT_NE(f.view.HintWindow(), nullptr);
  EXPECT_EQ(f.view.HintWindow()->pos(), f.container.mapToGlobal(QPoint(10, 30)));  // 20 below the point
  iv.DoHideHint();
  EXPECT_EQ(f.view.LastHint(), QString());
  f.container.SetItemView(&f.itemView);
}

// With the activated item state on, a move onto another item still hides the hint and starts
// the delay again; the hint sits at the point it is given, and goes at once when hidden.
TEST(StackView, HintsFollowMovesAndSitWhereTheyAreGiven) {
  struct HintView : ColourItemView {
    QString GetHintText(int, int y) override {
      TesselItem* item = Container()->View()->GetItemAt(10, y, nullptr);
      return item ? QString("hint of item %1").arg(item->GetIndex()) : QString();
    }
  };
  for (bool activated : {false, true}) {
    Shown s(6);
    HintView iv;
    s.container.SetItemView(&iv);
    s.view.SetOption(voActivatedItemState, activated);
    const QPoint row0 = s.RowPoint(0), row2 = s.RowPoint(2);
    s.view.DispatchMouseMove(0, row0.x(), row0.y());
    s.view.DispatchShowHint(row0.x(), row0.y());
    EXPECT_EQ(s.view.LastHint(), QString("hint of item 0")) << activated;
    s.view.DispatchMouseMove(0, row2.x(), row2.y());
    EXPECT_EQ(s.view.LastHint(), QString()) << activated;
    EXPECT_TRUE(s.view.HintPending()) << activated;
    EXPECT_EQ(s.view.MousePos(), (vcl::TPoint{row2.x(), row2.y()})) << activated;
    s.container.SetItemView(&s.itemView);
  }
  Shown s(2);
  s.view.ShowHint(10, 30, "hint");
  ASSERT_NE(s.view.HintWindow(), nullptr);
  EXPECT_TRUE(s.view.HintWindow()->isVisible());
  EXPECT_EQ(s.view.HintWindow()->pos(), s.container.mapToGlobal(QPoint(10, 30)));
  s.view.HideHint();
  EXPECT_FALSE(s.view.HintWindow()->isVisible());
}

TEST(StackView, RectFunctions) {
  EXPECT_TRUE(TesselPointInRect({0, 0, 10, 10}, {10, 10}));
  EXPECT_FALSE(TesselPointInRectStrict({0, 0, 10, 10}, {10, 5}));
  EXPECT_TRUE(TesselIsRectsIntersect({0, 0, 10, 10}, {10, 10, 20, 20}));
  EXPECT_FALSE(TesselIsRectsIntersect({10, 10, 20, 20}, {0, 0, 10, 10}));
  EXPECT_EQ(TesselStratchRect({0, 0, 100, 100}, 1000, 500, stFit), (TRect{0, 25, 100, 75}));
  EXPECT_EQ(TesselIntersectRects({0, 0, 5, 5}, {6, 6, 9, 9}), (TRect{6, 6, 5, 5}));
}

TEST(Container, SharedManagerLivesWithTheContainers) {
  const int before = TesselContainer::GlobalAnimationManagerRefCount();
  auto* a = new TesselContainer;
  auto* b = new TesselContainer;
  EXPECT_EQ(a->AnimationManager(), b->AnimationManager());
  delete a;
  EXPECT_NE(TesselContainer::GlobalAnimationManager(), nullptr);
  delete b;
  EXPECT_EQ(TesselContainer::GlobalAnimationManagerRefCount(), before);
  if (before == 0) {
    EXPECT_EQ(TesselContainer::GlobalAnimationManager(), nullptr);
  }
}

TEST(Container, BindingsClearWhenPartnersGo) {
  TesselContainer box;
  {
    TesselStackView view;
    ColourItemView iv;
    box.SetView(&view);
    box.SetItemView(&iv);
  }
  // Unbinding leaves both bars visible and disabled.
  EXPECT_FALSE(box.VerticalScrollBar()->isHidden());
  EXPECT_FALSE(box.VerticalScrollBar()->isEnabled());
  EXPECT_EQ(box.View(), nullptr);
  EXPECT_EQ(box.ItemView(), nullptr);
}

TEST(StackView, FocusStaysOnScreenWhileTheViewGlides) {
  Shown s(40);  // four rows a page
  s.view.SetOption(voSoftScroll, true);
  QTest::keyClick(&s.container, Qt::Key_Down);
  QTest::keyClick(&s.container, Qt::Key_PageDown);
  // At once, while the offsets still lag behind the bar.
  QTest::keyClick(&s.container, Qt::Key_Up);
  EXPECT_EQ(s.sel()->FocusedItemIndex(), 3);
  EXPECT_EQ(s.container.VerticalScrollBar()->Position(), 75);
  for (int i = 0; i < 200 && s.view.SoftScrolling(); ++i) s.view.OnSoftScroll(nullptr);
  EXPECT_EQ(s.view.ScrollOffsetY(), 75);
  const TRect r = s.view.GetItemRect(3);
  EXPECT_GE(r.Top, s.view.VisibleArea().Top);
  EXPECT_LE(r.Bottom, s.view.VisibleArea().Bottom);
}

TEST(StackView, MakeVisibleOnATable) {
  struct Case {
    bool alignment;
    int from, index, bar, offset;
  } cases[] = {
      {false, 0, 2, 0, 0},       // already in view
      {false, 0, 10, 150, 150},  // its bottom on the view's bottom
      {false, 150, 2, 50, 50},   // above: its top on the view's top
      {false, 150, 9, 150, 150},
      {true, 0, 10, 176, 175},  // a page of whole rows less one ends at the row; the offset on the grid
      {true, 200, 3, 75, 75},
  };
  for (const Case& c : cases) {
    Shown s(40);
    s.view.SetAllowScrollAlignment(c.alignment);
    s.view.SetScrollsPosHard(c.from, -1);
    s.view.MakeVisible(c.index, false);
    EXPECT_EQ(s.container.VerticalScrollBar()->Position(), c.bar) << c.index << " from " << c.from;
    EXPECT_EQ(s.view.ScrollOffsetY(), c.offset) << c.index << " from " << c.from;
  }
  // Nothing to scroll while the bar is hidden.
  Shown few(3);
  few.view.MakeVisible(2, false);
  EXPECT_EQ(few.view.ScrollOffsetY(), 0);
}

TEST(StackView, FocusingUnderTheLockScrollsToTheRow) {
  Shown s(0);
  s.view.BeginUpdate();
  for (int i = 0; i < 40; ++i) s.collection.Add(new TesselStandardListItem(QString("Item %1").arg(i)));
  s.sel()->SetFocusedItemIndex(39);
  s.view.EndUpdate();
  ASSERT_FALSE(s.container.VerticalScrollBar()->isHidden());
  const TRect r = s.view.GetItemRect(39);
  EXPECT_GE(r.Top, s.view.VisibleArea().Top);
  EXPECT_EQ(r.Bottom, s.view.VisibleArea().Bottom);
}

TEST(StackView, ScrollIncrementsLandOnRowTops) {
  Shown s(40);
  struct Case {
    bool forward;
    int position, increment;
  } cases[] = {
      {true, 0, 25}, {true, 7, 18}, {true, 20, 30},  // inside the spacing above row 1: already row 1
      {true, 25, 25}, {false, 30, -5}, {false, 26, -1}, {false, 25, -25}, {false, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.view.GetScrollIncrementSizeY(c.forward, c.position), c.increment) << c.forward << " " << c.position;
  // After a thumb drag the wheel and the arrows come back onto the rows.
  skin::TspSkinScrollBar* bar = s.container.VerticalScrollBar();
  s.view.WheelStepSize = -1;
  bar->SetPosition(7);
  s.container.WheelScroll(-120);
  EXPECT_EQ(bar->Position(), 25);
  EXPECT_EQ(s.view.ScrollOffsetY(), 25);
  bar->SetPosition(30);
  s.container.WheelScroll(120);
  EXPECT_EQ(bar->Position(), 25);
  bar->SetPosition(7);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->Position(), 25);
  bar->SetPosition(30);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(bar->Position(), 25);
  EXPECT_EQ(s.view.ScrollOffsetY(), 25);
}

TEST(StackView, ViewportIsOwedOnlyUnderTheLock) {
  Shown s(3);
  s.container.grab();
  ASSERT_TRUE(s.container.HasCache());
  // Unlocked, the call itself does nothing.
  s.view.InvalidateViewportParams();
  EXPECT_TRUE(s.container.HasCache());
  // A change outside a lock is laid out and repainted at once.
  s.collection.Add(new TesselStandardListItem("four"));
  EXPECT_EQ(s.view.ItemsBound().Height, 4 * 20 + 3 * 5);
  EXPECT_FALSE(s.container.HasCache());
  s.container.grab();
  ColourItemView other;
  s.container.SetItemView(&other);
  EXPECT_FALSE(s.container.HasCache());
  s.container.SetItemView(&s.itemView);
  // Under the lock it waits for the outermost EndUpdate.
  s.view.BeginUpdate();
  s.collection.Add(new TesselStandardListItem("five"));
  s.view.InvalidateViewportParams();
  EXPECT_EQ(s.view.ItemsBound().Height, 4 * 20 + 3 * 5);
  s.view.EndUpdate();
  EXPECT_EQ(s.view.ItemsBound().Height, 5 * 20 + 4 * 5);
  EXPECT_FALSE(s.container.HasCache());
}

TEST(StackView, HeaderHintFollowsTheColumns) {
  ListFixture f(5, 300, 150);
  TesselColumn first("One"), second("Two");
  first.SetWidth(100);
  second.SetWidth(100);
  first.Hint = "first column";
  second.Hint = "  second column ";
  f.view.GetColumns()->Add(&first);
  f.view.GetColumns()->Add(&second);
  f.view.SetUseColumns(true);
  f.view.SetShowColumnHeader(true);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  // Entering the header over the second column and resting there.
  QTest::mouseMove(&f.container, QPoint(150, 60));
  QTest::mouseMove(&f.container, QPoint(150, 10));
  EXPECT_TRUE(f.view.MouseInHeader());
  EXPECT_TRUE(f.view.HintPending());
  EXPECT_EQ(f.view.MousePos(), (vcl::TPoint{150, 10}));
  f.view.DispatchShowHint(150, 10);  // what the hint delay does when it runs out
  EXPECT_EQ(f.view.LastHint(), QString("second column"));
  // Over the first column the old hint goes and the delay starts again.
  QTest::mouseMove(&f.container, QPoint(50, 10));
  EXPECT_EQ(f.view.LastHint(), QString());
  EXPECT_TRUE(f.view.HintPending());
  EXPECT_EQ(f.view.MousePos(), (vcl::TPoint{50, 10}));
  f.view.DispatchShowHint(50, 10);
  EXPECT_EQ(f.view.LastHint(), QString("first column"));
  // A move to the same point keeps the hint.
  f.view.DispatchMouseMove(0, 50, 10);
  EXPECT_EQ(f.view.LastHint(), QString("first column"));
  f.view.GetColumns()->Clear();
}

TEST(Container, ButtonsMenusFocusAndPartialClip) {
  Shown s(6);
  // No tab stop by default, but a click still gives the focus.
  EXPECT_FALSE(s.container.TabStop());
  EXPECT_NE(s.container.focusPolicy(), Qt::NoFocus);
  s.container.SetTabStop(true);
  EXPECT_TRUE(s.container.TabStop());

  // The popup menu: not when handled, not without AutoPopup; else after the mouse modes end.
  QMenu menu;
  menu.addAction("entry");
  s.container.PopupMenu = &menu;
  bool handle = true;
  s.container.OnContextPopup = [&](auto*, vcl::TPoint, bool& handled) { handled = handle; };
  s.container.ShowContextMenu({10, 10});
  EXPECT_FALSE(menu.isVisible());
  handle = false;
  TesselContainer::SetMenuAutoPopup(&menu, false);
  s.container.ShowContextMenu({10, 10});
  EXPECT_FALSE(menu.isVisible());
  TesselContainer::SetMenuAutoPopup(&menu, true);
  s.view.ShowHint(10, 10, "hint");
  s.container.SetMouseCapture(true);
  s.container.ShowContextMenu({10, 10});
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.property("PopupComponent").value<QObject*>(), &s.container);
  EXPECT_EQ(s.view.LastHint(), QString());
  EXPECT_FALSE(s.container.MouseCapture());
  menu.hide();
  s.container.PopupMenu = nullptr;

  // A partial repaint paints only inside its region, not the whole of its bounding rectangle.
  struct Tinted : ColourItemView {
    void DrawItem(TesselItem*, TesselDrawDescriptor* d, TesselItemStateFlags) override {
      d->Bitmap->Canvas().Brush.Color = tint;
      d->Bitmap->Canvas().FillRect(*d->GetDrawRect());
    }
    vcl::TColor tint = kPlain;
  } tinted;
  s.container.SetItemView(&tinted);
  s.container.grab();
  QRegion region(vcl::ToQRect(s.view.GetItemRect(0)));
  region += vcl::ToQRect(s.view.GetItemRect(2));
  struct AreaInfo : TesselInvalidateInfo {
    using TesselInvalidateInfo::TesselInvalidateInfo;
    TesselInvalidateInfo* Clone() const override { return new AreaInfo(Region()); }
  } info(region);
  tinted.tint = kSelected;  // rows drawn from now on are blue
  ASSERT_TRUE(s.container.PartialInvalidate(&info));
  const QImage img = s.container.grab().toImage();
  EXPECT_EQ(img.pixelColor(10, 10), vcl::ToQColor(kSelected));
  EXPECT_EQ(img.pixelColor(10, 60), vcl::ToQColor(kSelected));
  EXPECT_EQ(img.pixelColor(10, 35), vcl::ToQColor(kPlain));
  s.container.SetItemView(&s.itemView);
}

}  // namespace

// The bars: the thumb is as long as the page shows, while a click beside it moves by a tenth of
// the content (Qt's page step alone would do both, and step by a whole page).
TEST(Container, BarClickBesideTheThumbStepsATenthOfTheContent) {
  // 40 rows of 25 pixels in 400: the page is far longer than the step, and so is its thumb.
  ListFixture f(40, 200, 400);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  skin::TspSkinScrollBar* bar = f.container.VerticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const int content = f.view.ItemsBound().Height;
  const int page = f.view.VisibleArea().Height();
  ASSERT_GT(page, 2 * (content / 10));
  EXPECT_EQ(bar->maximum(), content - page + 1);
  // Where the thumb of a page's share of the content lies at the bar's position.
  auto pageThumb = [&] {
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.orientation = Qt::Vertical;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = o.sliderValue = bar->value();
    o.pageStep = page;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
  };
  auto click = [&](QPoint p) {
    QTest::mousePress(bar, Qt::LeftButton, {}, p);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, p);
  };
  // Just below that thumb is the trough, not the thumb: the click steps a tenth of the content.
  click({bar->width() / 2, pageThumb().bottom() + 3});
  EXPECT_EQ(bar->value(), content / 10);
  click({bar->width() / 2, pageThumb().bottom() + 3});
  EXPECT_EQ(bar->value(), 2 * (content / 10));
  // Both its ends are the thumb: clicks there move nothing.
  for (bool top : {true, false}) {
    const QRect thumb = pageThumb();
    click({bar->width() / 2, top ? thumb.top() + 3 : thumb.bottom() - 3});
    EXPECT_EQ(bar->value(), 2 * (content / 10)) << top;
  }
}

// Without multi-selection one item stands selected whatever the handlers of the selection do
// inside the call that selects: at the first selection a handler turns multi-selection off (if
// it was on) and selects the next item; the handler of the deselection that brings selects the
// last item, and the handler of that selection removes the first item, so the item on its way
// in moves. Each entry point that selects ends with one item at most in the set, an item of the
// collection.
TEST(StackView, SingleSelectionStandsUnderHandlersThatSelectOtherItems) {
  struct Case {
    const char* name;
    std::vector<int> initial;
    std::function<void(Shown&)> act;
  } cases[] = {
      {"Select", {1}, [](Shown& s) { s.sel()->Select(3); }},
      {"press on a row", {}, [](Shown& s) { QTest::mouseClick(&s.container, Qt::LeftButton, {}, s.RowPoint(2)); }},
      {"double click on a row", {}, [](Shown& s) {
         // Through the window, as the server delivers it: press, release, press, double click, release.
         QTest::mouseDClick(s.container.windowHandle(), Qt::LeftButton, {}, s.RowPoint(2));
       }},
      {"Ctrl+press on a row", {1},
       [](Shown& s) { QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ControlModifier, s.RowPoint(2)); }},
      {"Shift+press on a row", {1},
       [](Shown& s) { QTest::mouseClick(&s.container, Qt::LeftButton, Qt::ShiftModifier, s.RowPoint(3)); }},
      {"Down", {}, [](Shown& s) { QTest::keyClick(&s.container, Qt::Key_Down); }},
      {"Shift+Down", {1}, [](Shown& s) { QTest::keyClick(&s.container, Qt::Key_Down, Qt::ShiftModifier); }},
      {"End", {1}, [](Shown& s) { QTest::keyClick(&s.container, Qt::Key_End); }},
      {"rubber band whose first selection's handler turns multi-selection off", {},
       [](Shown& s) {
         s.sel()->SetMultiSelect(true);
         s.view.DispatchMouseDown(vcl::TMouseButton::mbLeft, 0, 100, 190);
         s.view.DispatchMouseMove(0, 100, 100);
         s.view.DispatchMouseMove(0, 100, 5);
         s.view.DispatchMouseUp(vcl::TMouseButton::mbLeft, 0, 100, 5);
       }},
      {"SetMultiSelect(false)", {1, 2, 3},
       [](Shown& s) {
         s.sel()->SetMultiSelect(true);
         for (int i : {1, 2, 3}) s.sel()->Select(i);
         s.sel()->SetMultiSelect(false);
       }},
  };
  for (const Case& c : cases) {
    Shown s(6, 200, 200);
    for (int i : c.initial) s.sel()->Select(i);
    if (!c.initial.empty()) s.sel()->SetFocusedItemIndex(c.initial.back());
    bool selected = false, deselected = false, removed = false, inDeselection = false;
    s.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
      if (!e) return;
      if (e->Kind == sckSelect && inDeselection && !removed) {
        removed = true;
        s.collection.Delete(0);
      } else if (e->Kind == sckSelect && !selected && !inDeselection) {
        selected = true;
        if (s.sel()->GetMultiSelect()) s.sel()->SetMultiSelect(false);
        s.sel()->Select((e->ItemIndex + 1) % s.collection.GetCount());
      } else if (e->Kind == sckDeselect && !deselected) {
        deselected = true;
        inDeselection = true;
        s.sel()->Select(s.collection.GetCount() - 1);
        inDeselection = false;
      }
    };
    c.act(s);
    s.sel()->OnChange = nullptr;
    EXPECT_TRUE(deselected) << c.name;
    EXPECT_LE(s.sel()->GetCount(), 1) << c.name;
    for (int e : s.sel()->Entries()) EXPECT_LT(e, s.collection.GetCount()) << c.name;
  }
}

// The bars' needs hang on each other. Rows wider than the container bring the horizontal bar,
// whose height leaves the rows no longer fitting: both show. Columns a little narrower than
// the container, after a size that showed the vertical bar, need each bar only while the other
// shows: judged by where the other stood, the bars took turns and left the horizontal one over
// the last row, out of reach. Neither is needed.
TEST(StackView, BarsWhoseNeedsHangOnEachOtherSettle) {
  for (const bool columns : {false, true}) {
    ListFixture f(6, 400, 400);  // six rows end at 145
    TesselColumn column;
    if (columns) {
      f.view.SetUseColumns(true);
      column.SetWidth(40);
      f.view.GetColumns()->Add(&column);
    } else {
      f.view.SetAutoItemWidth(false);
      f.view.SetItemWidth(300);
    }
    f.view.UpdateViewportParams();
    const int top = f.view.VisibleArea().Top, bar = f.container.VerticalScrollBar()->width();
    ASSERT_GT(bar, 1);
    f.container.resize(40 + bar + 5, top + 100);
    f.view.UpdateViewportParams();
    EXPECT_FALSE(f.container.VerticalScrollBar()->isHidden()) << columns;
    // The rows fit without the bar below them, and not with it; the column likewise.
    f.container.resize(40 + bar / 2, top + 145 + bar / 2);
    f.view.UpdateViewportParams();
    EXPECT_EQ(f.container.HorizontalScrollBar()->isHidden(), columns) << columns;
    EXPECT_EQ(f.container.VerticalScrollBar()->isHidden(), columns) << columns;
    f.view.MakeVisible(5, false);
    const TRect r = f.view.GetItemRect(5), area = f.view.VisibleItemsRect();
    EXPECT_LE(r.Bottom, area.Bottom) << columns;
    EXPECT_GE(r.Top, area.Top) << columns;
    f.view.GetColumns()->Clear();
  }
}
