// The stack view in group mode: group heights and offsets, hit tests on a table of points, the
// header view's expand button, grouped selection by mouse and painting at a few pixels.
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "skin/skin_data.h"
#include "test_views.h"
#include "tessel/tesselcommonsubcontrols.h"
#include "tessel/tesselstandardgroups.h"

namespace {

using vcl::TRect;

// A standard header that records the keys and focus it hears and has a hint.
struct RecordingHeader : TesselStandardGroupHeaderView {
  void KeyDown(int key, bool& handled) override {
    keys.push_back(key);
    handled = key == 'H';
  }
  void KeyPress(int key, bool&) override { presses.push_back(key); }
  void OnKillFocus() override { ++focusLost; }
  QString GetHintText(int, int y) override { return y < 20 ? QStringLiteral("  Group hint  ") : QString(); }
  std::vector<int> keys, presses;
  int focusLost = 0;
};

// Header 20, before 10, after 10, rows 20 with spacing 5 (pitch 25). Group 0 lists items 0..3,
// group 1 items 4 and 1, group 2 is hidden, group 3 collapsed with items 5 and 6.
struct GroupedShown : ListFixture {
  GroupedShown() : ListFixture(7, 200, 300) {
    const std::vector<std::vector<int>> layout = {{0, 1, 2, 3}, {4, 1}, {2}, {5, 6}};
    for (size_t g = 0; g < layout.size(); ++g) {
      groups.push_back(std::make_unique<TesselStandardGroup>(collection.GetGroups()));
      groups.back()->SetCaption(QString("Group %1").arg(g));
      collection.StandardGroups()->Add(groups.back().get());
      for (int i : layout[g]) groups.back()->Add(collection.GetItem(i));
    }
    groups[2]->SetVisible(false);
    groups[3]->SetExpanded(false);
    view.SetGroupHeaderView(&header);
    view.SetShowInGroups(true);
    container.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&container));
    view.SetFocused(&view);
    view.UpdateViewportParams();
  }
  ~GroupedShown() { view.SetGroupHeaderView(nullptr); }
  TesselSelectedItemsGrouped* sel() { return view.GroupedSelection(); }
  QColor PixelAt(int x, int y) { return container.grab().toImage().pixelColor(x, y); }
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  RecordingHeader header;
};

TEST(GroupView, HeightsOffsetsAndBound) {
  GroupedShown f;
  const int heights[] = {125, 75, 0, 20}, offsets[] = {0, 135, 220, 220};
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(f.view.ComputeGroupHeight(f.groups[g].get()), heights[g]) << g;
    EXPECT_EQ(f.view.GetGroupOffset(g), offsets[g]) << g;
  }
  EXPECT_EQ(f.view.ItemsBound().Height, 240);
  EXPECT_EQ(f.view.FindNextGroupIndex(0), 1);
  EXPECT_EQ(f.view.FindNextGroupIndex(1), -1);
  EXPECT_EQ(f.view.FindPrevGroupIndex(3), 1);
  EXPECT_EQ(f.view.FindPrevGroupIndex(0), -1);
  // Flat mode lays out all seven rows again.
  f.view.SetShowInGroups(false);
  f.view.UpdateViewportParams();
  EXPECT_EQ(f.view.ItemsBound().Height, 7 * 20 + 6 * 5);
}

TEST(GroupView, HitTestsOnPoints) {
  GroupedShown f;
  struct Case {
    int y;
    TesselGroupedItemInfo info;
    int item;       // collection index found by GetItemAt, -1 for none
    int headerOf;   // group whose header is under the point, -1 for none
  } cases[] = {
      {10, {}, -1, 0},       {30, {0, 0}, 0, -1},  {50, {0, 0}, 0, -1},  {55, {1, 0}, 1, -1},
      {124, {3, 0}, 3, -1},  {130, {}, -1, -1},    {150, {}, -1, 1},     {170, {0, 1}, 4, -1},
      {200, {1, 1}, 1, -1},  {225, {}, -1, 3},     {250, {}, -1, -1},
  };
  for (const Case& c : cases) {
    TRect r;
    EXPECT_EQ(f.view.GetItemAtGrouped(50, c.y, &r), c.info) << c.y;
    TesselItem* item = f.view.GetItemAt(50, c.y, nullptr);
    EXPECT_EQ(item ? item->GetIndex() : -1, c.item) << c.y;
    TRect h;
    TesselGroup* g = f.view.GetGroupAt(50, c.y, true, h);
    EXPECT_EQ(g ? g->GetIndex() : -1, c.headerOf) << c.y;
    if (c.info.ItemIndex >= 0) EXPECT_EQ(f.view.GetItemRectGrouped(c.info), r) << c.y;
  }
  TRect body;
  EXPECT_EQ(f.view.GetGroupAt(50, 60, false, body), f.groups[0].get());
  EXPECT_EQ(body, (TRect{0, 0, 200, 125}));
  EXPECT_EQ(f.view.GetGroupAt(50, 60, true, body), nullptr);
}

TEST(GroupView, MouseSelectsPositionsAndHeadersToggle) {
  GroupedShown f;
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 200));
  EXPECT_EQ(f.sel()->Entries(), std::vector<int>{1});
  EXPECT_EQ(f.sel()->GroupedEntries(), (std::vector<TesselGroupedItemInfo>{{1, 1}}));
  EXPECT_EQ(f.sel()->FocusedItemGrouped(), (TesselGroupedItemInfo{1, 1}));
  // Only the pressed position of item 1 shows selected; its other position stays plain.
  EXPECT_EQ(f.PixelAt(10, 200), QColor(0, 0, 200));
  EXPECT_EQ(f.PixelAt(10, 60), QColor(255, 255, 255));
  // The header: grey separator under it and the expanded group's triangle in its button, in a
  // colour that reads on the unskinned view's mid grey.
  EXPECT_EQ(f.PixelAt(100, 20), QColor(175, 175, 175));
  const QColor glyph = f.PixelAt(185, 9);
  EXPECT_GE(skin::ContrastRatio(vcl::RGB(glyph.red(), glyph.green(), glyph.blue()), vcl::RGB(127, 127, 127)), 4.5);
  EXPECT_EQ(f.PixelAt(185, 9), f.PixelAt(185, 8));  // a solid shape, not stray pixels
  EXPECT_EQ(TesselStandardGroupHeaderView::ExpandIconName(f.groups[0].get()), "IconExpanded");

  // A press on a header away from its button keeps the selection.
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_EQ(f.sel()->GroupedEntries().size(), 1u);
  // The button of the collapsed group, pressed and released under the mouse, expands it and its
  // rows are laid out.
  QTest::mouseMove(&f.container, QPoint(185, 230));
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(185, 230));
  EXPECT_TRUE(f.groups[3]->Expanded());
  EXPECT_EQ(TesselStandardGroupHeaderView::ExpandIconName(f.groups[3].get()), "IconExpanded");
  f.view.UpdateViewportParams();
  EXPECT_EQ(f.view.ItemsBound().Height, 240 - 20 + 75);
  EXPECT_EQ(f.view.GetItemAtGrouped(50, 250, nullptr), (TesselGroupedItemInfo{0, 3}));
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 250));
  EXPECT_EQ(f.sel()->Entries(), std::vector<int>{5});
  EXPECT_EQ(f.PixelAt(10, 250), QColor(0, 0, 200));
}

TEST(GroupView, MakeVisibleExpandsAndHeaderLayout) {
  GroupedShown f;
  f.view.MakeVisibleGrouped({1, 3}, false);
  EXPECT_TRUE(f.groups[3]->Expanded());
  // The caption ends 3 pixels left of the button, or starts 3 right of it.
  const TRect h{0, 0, 200, 20};
  EXPECT_EQ(f.header.ExpandButtonRect(h), (TRect{175, 0, 195, 20}));
  EXPECT_EQ(f.header.CaptionRect(h).Right, 172);
  f.header.SetExpandButtonAtLeft(true);
  EXPECT_EQ(f.header.ExpandButtonRect(h), (TRect{5, 0, 25, 20}));
  EXPECT_EQ(f.header.CaptionRect(h).Left, 28);

  // Drawing a header leaves the canvas's pen and brush as the rows drawn after it expect them.
  vcl::TBitmap target(200, 30);
  TesselDrawDescriptor d(&target, {0, 0, 200, 20}, nullptr);
  vcl::TCanvas& c = target.Canvas();
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.Pen.Color = vcl::RGB(1, 2, 3);
  f.header.DrawGroupHeader(f.groups[0].get(), &d);
  EXPECT_EQ(c.Brush.Style, vcl::TBrushStyle::bsClear);
  EXPECT_EQ(c.Pen.Color, vcl::RGB(1, 2, 3));
  EXPECT_EQ(c.Pixel(100, 20), vcl::RGB(175, 175, 175));
}

// The caption's grey stays where it reads on the ground under the header; on the unskinned
// view's mid grey or on white it gives way to a colour that reads (4.5 : 1).
TEST(GroupView, HeaderCaptionReadsOnItsGround) {
  GroupedShown f;
  f.groups[0]->SetCaption("MMMMMMMM");
  const vcl::TColor grey = vcl::RGB(175, 175, 175);
  for (vcl::TColor ground : {vcl::RGB(127, 127, 127), vcl::RGB(255, 255, 255), vcl::RGB(0, 0, 0)}) {
    vcl::TBitmap target(200, 30);
    target.Canvas().Brush.Color = ground;
    target.Canvas().FillRect({0, 0, 200, 30});
    TesselDrawDescriptor d(&target, {0, 0, 200, 20}, nullptr);
    f.header.DrawGroupHeader(f.groups[0].get(), &d);
    // The caption's strongest pixel.
    const QImage& img = target.Image();
    vcl::TColor ink = ground;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 170; ++x) {
        const QColor q = img.pixelColor(x, y);
        const vcl::TColor c = vcl::RGB(q.red(), q.green(), q.blue());
        if (skin::ContrastRatio(c, ground) > skin::ContrastRatio(ink, ground)) ink = c;
      }
    EXPECT_GE(skin::ContrastRatio(ink, ground), 4.5) << std::hex << ground;
    if (skin::ContrastRatio(grey, ground) >= 4.5) EXPECT_EQ(ink, grey) << std::hex << ground;
  }
}

using GI = TesselGroupedItemInfo;

TEST(GroupView, ArrowKeysWalkTheShownGroupsAndShiftExtends) {
  GroupedShown f;
  f.sel()->SetMultiSelect(true);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    GI focus;
    std::vector<GI> entries;
  } steps[] = {
      {Qt::Key_Down, {}, {0, 0}, {{0, 0}}},  // no focus: the first position
      {Qt::Key_Up, {}, {0, 0}, {{0, 0}}},    // nothing before the first group
      {Qt::Key_Down, {}, {1, 0}, {{1, 0}}},
      {Qt::Key_Down, {}, {2, 0}, {{2, 0}}},
      {Qt::Key_Down, {}, {3, 0}, {{3, 0}}},
      {Qt::Key_Down, {}, {0, 1}, {{0, 1}}},  // into the next shown group
      {Qt::Key_Up, {}, {3, 0}, {{3, 0}}},    // back to the last row of the one before
      {Qt::Key_Down, Qt::ShiftModifier, {0, 1}, {{3, 0}, {0, 1}}},
      {Qt::Key_Down, Qt::ShiftModifier, {1, 1}, {{3, 0}, {0, 1}, {1, 1}}},
      {Qt::Key_Up, Qt::ShiftModifier, {0, 1}, {{3, 0}, {0, 1}}},
      {Qt::Key_Up, Qt::ShiftModifier, {3, 0}, {{3, 0}}},
      {Qt::Key_Up, Qt::ShiftModifier, {2, 0}, {{3, 0}, {2, 0}}},  // the anchor stays (3, 0)
      {Qt::Key_Down, {}, {3, 0}, {{3, 0}}},
      {Qt::Key_Down, {}, {0, 1}, {{0, 1}}},
      {Qt::Key_Down, {}, {1, 1}, {{1, 1}}},
      {Qt::Key_Down, {}, {1, 1}, {{1, 1}}},  // the hidden and the collapsed group are skipped
      {Qt::Key_Left, {}, {1, 1}, {{1, 1}}},
      {Qt::Key_Home, {}, {0, 0}, {{0, 0}}},
      {Qt::Key_End, {}, {1, 1}, {{1, 1}}},
  };
  int n = 0;
  for (const Step& st : steps) {
    QTest::keyClick(&f.container, st.key, st.mods);
    EXPECT_EQ(f.sel()->FocusedItemGrouped(), st.focus) << "step " << n;
    EXPECT_EQ(f.sel()->GroupedEntries(), st.entries) << "step " << n;
    ++n;
  }
  EXPECT_EQ(f.view.LastPressedGrouped(), (GI{1, 1}));
  QTest::keyClick(&f.container, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.sel()->GetCount(), 7);
}

TEST(GroupView, PageKeysKeepTheFocusedRowInPlace) {
  // Three groups of ten rows; the view shows 120 pixels (pitch 25, group height 275).
  ListFixture f(30, 200, 120);
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  for (int g = 0; g < 3; ++g) {
    groups.push_back(std::make_unique<TesselStandardGroup>(f.collection.GetGroups()));
    f.collection.StandardGroups()->Add(groups.back().get());
    for (int i = 0; i < 10; ++i) groups.back()->Add(f.collection.GetItem(g * 10 + i));
  }
  f.view.SetShowInGroups(true);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.SetFocused(&f.view);
  f.view.UpdateViewportParams();
  f.view.GroupedSelection()->SetFocusedItemIndexGrouped({0, 0});
  struct Step {
    Qt::Key key;
    GI focus;
    int scroll;
  } steps[] = {
      {Qt::Key_PageDown, {5, 0}, 125},
      {Qt::Key_PageDown, {0, 1}, 285},  // over the gap into the next group
      {Qt::Key_PageUp, {6, 0}, 150},
      {Qt::Key_PageUp, {1, 0}, 25},
      {Qt::Key_PageUp, {0, 0}, 0},  // less than half a page left: the group's first row, its top
  };
  int n = 0;
  for (const Step& st : steps) {
    const GI before = f.view.GroupedSelection()->FocusedItemGrouped();
    const int rowTop = f.view.GetItemRectGrouped(before).Top;
    QTest::keyClick(&f.container, st.key);
    EXPECT_EQ(f.view.GroupedSelection()->FocusedItemGrouped(), st.focus) << "step " << n;
    EXPECT_EQ(f.view.GroupedSelection()->GroupedEntries(), std::vector<GI>{st.focus}) << "step " << n;
    EXPECT_EQ(f.view.ScrollOffsetY(), st.scroll) << "step " << n;
    if (st.focus.ItemIndex != 0 || st.focus.GroupIndex != 0) {
      EXPECT_EQ(f.view.GetItemRectGrouped(st.focus).Top, rowTop) << "step " << n;
    }
    ++n;
  }
  QTest::keyClick(&f.container, Qt::Key_End);
  EXPECT_EQ(f.view.GroupedSelection()->FocusedItemGrouped(), (GI{9, 2}));
  EXPECT_LE(f.view.GetItemRectGrouped({9, 2}).Bottom, f.view.VisibleArea().Bottom);
  f.view.SetShowInGroups(false);
  EXPECT_EQ(f.view.LastPressedGrouped(), GI{});
}

TEST(GroupView, ShiftClickAndRubberBandSelectPositions) {
  GroupedShown f;
  f.sel()->SetMultiSelect(true);
  f.view.SetOption(voDragDrop, false);
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 80));  // (2, 0)
  QTest::mouseClick(&f.container, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 200));  // (1, 1)
  EXPECT_EQ(f.sel()->GroupedEntries(), (std::vector<GI>{{2, 0}, {3, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(f.sel()->FocusedItemGrouped(), (GI{1, 1}));
  // Shift+click on the only selected position changes nothing.
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 30));
  QTest::mouseClick(&f.container, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 30));
  EXPECT_EQ(f.sel()->GroupedEntries(), (std::vector<GI>{{0, 0}}));

  struct Band {
    QPoint from, to;
    Qt::KeyboardModifiers mods;
    std::vector<GI> entries;
  } bands[] = {
      // From a group header up into the first group: its four rows.
      {{50, 140}, {60, 30}, {}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      // With Ctrl the band toggles the rows it covers.
      {{50, 5}, {60, 60}, Qt::ControlModifier, {{2, 0}, {3, 0}}},
      // Across a group gap, starting on a row: the rest of group 0 and the first row of group 1.
      {{50, 60}, {60, 180}, {}, {{1, 0}, {2, 0}, {3, 0}, {0, 1}}},
      // Over the collapsed group's header only: nothing.
      {{50, 222}, {60, 238}, {}, {}},
  };
  int n = 0;
  for (const Band& b : bands) {
    QTest::mousePress(&f.container, Qt::LeftButton, b.mods, b.from);
    QTest::mouseMove(&f.container, b.from + QPoint(0, b.to.y() > b.from.y() ? 8 : -8));
    EXPECT_TRUE(f.view.AreaSelecting()) << "band " << n;
    QTest::mouseMove(&f.container, b.to);
    QTest::mouseRelease(&f.container, Qt::LeftButton, b.mods, b.to);
    EXPECT_FALSE(f.view.AreaSelecting());
    auto entries = f.sel()->GroupedEntries();
    std::sort(entries.begin(), entries.end(), [](GI a, GI c) {
      return a.GroupIndex != c.GroupIndex ? a.GroupIndex < c.GroupIndex : a.ItemIndex < c.ItemIndex;
    });
    EXPECT_EQ(entries, b.entries) << "band " << n;
    ++n;
  }
}

TEST(GroupView, HeaderViewHoldsCaptureFocusKeysHintsAndCursor) {
  GroupedShown f;
  f.sel()->SetMultiSelect(true);
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 30));  // (0, 0)
  // A press on the expand button: the header view takes the capture, the rows never see it.
  QTest::mouseMove(&f.container, QPoint(185, 10));
  QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(185, 10));
  EXPECT_EQ(f.view.CaptureHolder(), static_cast<void*>(&f.header));
  EXPECT_TRUE(f.header.SubControlsCaptured());
  QTest::mouseMove(&f.container, QPoint(50, 60));
  EXPECT_EQ(f.view.CaptureHolder(), static_cast<void*>(&f.header));
  EXPECT_FALSE(f.view.AreaSelecting());
  QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(50, 60));
  EXPECT_EQ(f.view.CaptureHolder(), nullptr);
  EXPECT_TRUE(f.groups[0]->Expanded()) << "released off the button: no click";
  EXPECT_EQ(f.sel()->GroupedEntries(), (std::vector<GI>{{0, 0}}));

  // Focus on the header view: keys go to it and not to the rows' navigation.
  f.header.SetFocused();
  EXPECT_EQ(f.view.FocusHolder(), static_cast<void*>(&f.header));
  QTest::keyClick(&f.container, Qt::Key_Down);
  EXPECT_EQ(f.header.keys, std::vector<int>{vcl::VK_DOWN});
  EXPECT_EQ(f.sel()->FocusedItemGrouped(), (GI{0, 0}));
  bool handled = false;
  f.view.DispatchKeyPress('x', handled);
  EXPECT_EQ(f.header.presses, std::vector<int>{'x'});
  f.header.RestoreFocus();
  EXPECT_EQ(f.header.focusLost, 1);
  EXPECT_EQ(f.view.FocusHolder(), static_cast<void*>(&f.view));
  // Back on the view: its navigation first, then a key it leaves unhandled reaches the header.
  QTest::keyClick(&f.container, Qt::Key_Down);
  EXPECT_EQ(f.sel()->FocusedItemGrouped(), (GI{1, 0}));
  handled = false;
  f.view.DispatchKeyDown('H', 0, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(f.header.keys.back(), 'H');

  // Hints over a header come from the header view, at the point; elsewhere from the item view.
  f.view.DispatchShowHint(60, 8);
  EXPECT_EQ(f.view.LastHint(), "Group hint");
  f.view.HideHint();
  f.view.DispatchShowHint(60, 40);
  EXPECT_EQ(f.view.LastHint(), "");

  // The cursor: the button's, then the header view's over a header, the view's elsewhere.
  f.header.SetCursor(vcl::crHandPoint);
  f.header.GetExpandButton()->SetCursor(vcl::crCross);
  f.view.SetCursor(vcl::crIBeam);
  struct Case {
    int x, y;
    vcl::TCursor cursor;
  } cases[] = {{185, 10, vcl::crCross}, {50, 10, vcl::crHandPoint}, {50, 30, vcl::crDefault}, {50, 130, vcl::crIBeam}};
  for (const Case& c : cases) {
    bool h = false;
    EXPECT_EQ(f.view.GetCursorAt(c.x, c.y, h), c.cursor) << c.y;
    EXPECT_TRUE(h);
  }
  // Without a header view the view's own rules decide.
  f.view.SetGroupHeaderView(nullptr);
  bool h = false;
  EXPECT_EQ(f.view.GetCursorAt(50, 10, h), vcl::crIBeam);
  EXPECT_EQ(f.header.View(), nullptr);
}

// A header view unbound or freed while it holds the capture (its button pressed) or the keyboard
// gives both back: the next click on a row selects it, and keys reach the rows again.
TEST(GroupView, HeaderViewGoneInThePressLeavesTheMouseAndKeysFree) {
  for (bool freed : {false, true}) {
    GroupedShown f;
    auto* header = new TesselStandardGroupHeaderView;
    f.view.SetGroupHeaderView(header);
    QTest::mouseMove(&f.container, QPoint(185, 10));
    QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(185, 10));
    ASSERT_EQ(f.view.CaptureHolder(), static_cast<void*>(header));
    header->SetFocused();
    if (freed)
      delete header;
    else
      f.view.SetGroupHeaderView(nullptr);
    EXPECT_EQ(f.view.CaptureHolder(), nullptr) << freed;
    EXPECT_EQ(f.view.FocusHolder(), static_cast<void*>(&f.view)) << freed;
    QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(185, 10));
    QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(f.sel()->GroupedEntries(), (std::vector<GI>{{0, 0}})) << freed;
    QTest::keyClick(&f.container, Qt::Key_Down);
    EXPECT_EQ(f.sel()->FocusedItemGrouped(), (GI{1, 0})) << freed;
    if (!freed) delete header;
  }
}

TEST(GroupView, ShiftWalkFromAStaleAnchorEnds) {
  GroupedShown f;
  f.sel()->SetMultiSelect(true);
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 200));  // (1, 1)
  // Group 1 loses both its items; the focus still names (1, 1), and a Shift-range from no
  // selection to it makes that the anchor, which names no position.
  f.groups[1]->Clear();
  f.view.UpdateViewportParams();
  ASSERT_EQ(f.sel()->GetCountGrouped(), 0);
  f.view.ItemShiftSelectionGrouped(f.sel()->FocusedItemGrouped());
  ASSERT_EQ(f.view.LastPressedGrouped(), (GI{1, 1}));
  f.sel()->Select(GI{0, 0});
  f.view.ItemShiftSelectionGrouped({3, 0});
  EXPECT_TRUE(f.sel()->IsSelected(GI{3, 0}));
  // A target beyond its group's rows: the walk ends past the last group.
  f.view.ItemShiftSelectionGrouped({7, 3});
  EXPECT_TRUE(f.sel()->IsSelected(GI{1, 3}));
  EXPECT_FALSE(f.sel()->IsSelected(GI{3, 0}));
}

TEST(GroupView, TheShiftAnchorStaysOnItsPositionThroughChangesOfItsGroup) {
  // A click on (1, 0) makes it the anchor; group 0 gets an item before it or loses one; a
  // Shift+click on the row of item 3 selects from the anchor's item (item 1), where it went.
  struct Case {
    bool insert;
    int y;  // the row of item 3: (4, 0) after the insert, (2, 0) after the removal
    std::vector<GI> entries;
  } cases[] = {
      {true, 130, {{2, 0}, {3, 0}, {4, 0}}},
      {false, 80, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    GroupedShown f;
    f.sel()->SetMultiSelect(true);
    f.view.SetOption(voDragDrop, false);
    QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 55));  // (1, 0), item 1
    if (c.insert)
      f.groups[0]->Insert(0, f.collection.GetItem(6));
    else
      f.groups[0]->Delete(0);
    f.view.UpdateViewportParams();
    EXPECT_EQ(f.view.LastPressedGrouped(), (GI{c.insert ? 2 : 0, 0}));
    QTest::mouseClick(&f.container, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, c.y));
    auto entries = f.sel()->GroupedEntries();
    std::sort(entries.begin(), entries.end(), [](GI a, GI b) { return a.ItemIndex < b.ItemIndex; });
    EXPECT_EQ(entries, c.entries) << c.insert;
  }
  // A group inserted before the anchor's: the anchor moves with its group.
  GroupedShown f;
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 200));  // (1, 1)
  auto extra = std::make_unique<TesselStandardGroup>(f.collection.GetGroups());
  f.collection.StandardGroups()->Insert(0, extra.get());
  EXPECT_EQ(f.view.LastPressedGrouped(), (GI{1, 2}));
  f.collection.StandardGroups()->Delete(2);
  EXPECT_EQ(f.view.LastPressedGrouped(), GI{});
  f.collection.StandardGroups()->Delete(0);
}

TEST(GroupView, APressOrClickFollowsItsPositionThroughHandlersThatChangeTheGroup) {
  // A handler of the focus change a press raises, or of the clearing its click makes, removes
  // a position of group 0 before the one pressed (item 3 at (3, 0)), or that position itself.
  // The press selects its position where it went; it ends once the position is gone.
  // (With Ctrl the click that follows leaves the selection to the press.)
  struct Case {
    TesselSelectionChangeKind on;
    int removed;
    Qt::KeyboardModifiers mods;
    std::vector<GI> entries;
  } cases[] = {
      {sckFocus, 0, Qt::NoModifier, {{2, 0}}},
      {sckFocus, 3, Qt::ControlModifier, {{0, 1}}},
      {sckClear, 0, Qt::NoModifier, {{2, 0}}},
      {sckClear, 3, Qt::NoModifier, {}},
  };
  for (const Case& c : cases) {
    GroupedShown f;
    f.view.SetOption(voDragDrop, false);
    f.sel()->SetMultiSelect(c.on == sckClear);
    f.sel()->Select(GI{0, 1});
    // For the click: (3, 0) is one of two selected, so the press leaves the choice to the click.
    if (c.on == sckClear) f.sel()->Select(GI{3, 0});
    bool once = true;
    f.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDescGrouped*>(d);
      if (e && e->Kind == c.on && std::exchange(once, false)) f.groups[0]->Delete(c.removed);
    };
    QTest::mouseClick(&f.container, Qt::LeftButton, c.mods, QPoint(50, 105));  // (3, 0)
    f.sel()->OnChange = nullptr;
    EXPECT_FALSE(once) << c.on << " " << c.removed;
    EXPECT_EQ(f.sel()->GroupedEntries(), c.entries) << c.on << " " << c.removed;
  }
}

}  // namespace

namespace {

// A collection that is not grouped.
struct PlainCollection : TesselCollection {
  explicit PlainCollection(int n) : items(n) {
    for (auto& i : items) SetItemCollection(&i);
  }
  TesselItem* GetFirstItem() override { return GetItem(0); }
  TesselItem* GetNextItem(TesselItem* item) override { return GetItem(IndexOf(item) + 1); }
  int IndexOf(TesselItem* item) override {
    for (size_t k = 0; k < items.size(); ++k)
      if (&items[k] == item) return static_cast<int>(k);
    return -1;
  }
  TesselItem* GetItem(int index) override {
    return index >= 0 && index < GetCount() ? &items[index] : nullptr;
  }
  int GetCount() override { return static_cast<int>(items.size()); }
  std::vector<TesselItem> items;
};

TEST(GroupView, FlatModeKeepsTheFlatRules) {
  // Select all on a collection without groups still selects every item.
  PlainCollection plain(4);
  TesselStackView view;
  ColourItemView itemView;
  TesselContainer container;
  container.resize(200, 100);
  container.SetView(&view);
  container.SetItemView(&itemView);
  container.SetCollection(&plain);
  view.GetSelectedItems()->SetMultiSelect(true);
  view.GetSelectedItems()->SelectAll();
  EXPECT_EQ(view.GetSelectedItems()->Entries(), (std::vector<int>{0, 1, 2, 3}));
  container.SetView(nullptr);
  container.SetItemView(nullptr);
  container.SetCollection(nullptr);

  // In flat mode a moved focus is scrolled into view.
  ListFixture f(40, 200, 120);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  f.view.GetSelectedItems()->SetFocusedItemIndex(30);
  EXPECT_GT(f.view.ScrollOffsetY(), 0);
}

TEST(GroupView, ScrollIncrementsLandOnGroupAndRowTops) {
  // Aligned positions: 0 (group 0 with its first row), 55, 80, 105 (its other rows), 135 (group
  // 1), 190 (its second row); the hidden and the collapsed group take no aligned place.
  GroupedShown f;
  f.container.resize(200, 100);
  f.view.UpdateViewportParams();
  ASSERT_FALSE(f.container.VerticalScrollBar()->isHidden());
  struct Case {
    bool forward;
    int position, increment;
  } cases[] = {
      {true, 0, 55},  {true, 7, 48},    {true, 55, 25},    {true, 60, 20},  {true, 105, 30},
      {true, 125, 10}, {true, 130, 5},  {false, 0, 0},     {false, 30, -30}, {false, 55, -55},
      {false, 56, -1}, {false, 80, -25}, {false, 130, -25}, {false, 135, -30}, {false, 140, -5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.view.GetScrollIncrementSizeY(c.forward, c.position), c.increment) << c.forward << " " << c.position;
  // The wheel steps from row top to row top, not by a fixed pitch into the middle of a row.
  f.view.WheelStepSize = -1;
  f.container.WheelScroll(-120);
  EXPECT_EQ(f.container.VerticalScrollBar()->Position(), 55);
  f.container.WheelScroll(120);
  EXPECT_EQ(f.container.VerticalScrollBar()->Position(), 0);
}

TEST(GroupView, HotPlaceOfAnItemListedTwice) {
  // Item 1 stands in group 0 (row 1, y 55..75) and in group 1 (row 1, y 190..210).
  GroupedShown f;
  f.view.SetAllowActivatedItemState(true);
  QTest::mouseMove(&f.container, QPoint(10, 60));
  TRect r;
  EXPECT_EQ(f.view.GetActiveItemIndexGrouped(&r), (TesselGroupedItemInfo{1, 0}));
  EXPECT_EQ(r, f.view.GetItemRectGrouped({1, 0}));
  EXPECT_FALSE(f.view.IsActiveItemChanged(10, 62));
  EXPECT_TRUE(f.view.IsActiveItemChanged(10, 195));
  EXPECT_TRUE(f.view.IsActiveItemChanged(10, 130));  // the gap after group 0
  f.container.grab();
  QTest::mouseMove(&f.container, QPoint(10, 62));
  EXPECT_TRUE(f.container.HasCache()) << "the same place needs no repaint";
  QTest::mouseMove(&f.container, QPoint(10, 195));
  EXPECT_FALSE(f.container.HasCache()) << "the other place of the item is repainted hot";
  EXPECT_EQ(f.view.GetActiveItemIndexGrouped(nullptr), (TesselGroupedItemInfo{1, 1}));
  EXPECT_TRUE(f.view.GetItemStateGrouped({1, 1}, f.view.GetItemRectGrouped({1, 1})) & isfActivated);
  EXPECT_FALSE(f.view.GetItemStateGrouped({1, 0}, f.view.GetItemRectGrouped({1, 0})) & isfActivated);
  // While a button is down there is no hot place.
  QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(10, 195));
  EXPECT_EQ(f.view.GetActiveItemIndexGrouped(nullptr), TesselGroupedItemInfo());
  QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(10, 195));
}

}  // namespace

// As in the flat view: without multi-selection one item stands selected (at one position or at
// each of its positions) when, at the first selection, a handler selects another position, the
// handler of the deselection that brings selects a third one, and the handler of that selection
// moves the items.
TEST(GroupView, SingleSelectionStandsUnderHandlersThatSelectOtherPositions) {
  using GI = TesselGroupedItemInfo;
  struct Case {
    const char* name;
    std::function<void(GroupedShown&)> act;
  } cases[] = {
      {"Select(position)", [](GroupedShown& f) { f.sel()->Select(GI{2, 0}); }},
      {"Select(index)", [](GroupedShown& f) { f.sel()->Select(2); }},
      {"press on a row", [](GroupedShown& f) { QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 90)); }},
      {"Down", [](GroupedShown& f) { QTest::keyClick(&f.container, Qt::Key_Down); }},
  };
  for (const Case& c : cases) {
    GroupedShown f;
    bool selected = false, deselected = false, moved = false, inDeselection = false;
    f.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
      if (!e) return;
      if (e->Kind == sckSelect && inDeselection && !moved) {
        moved = true;
        f.collection.Move(6, 0);
      } else if (e->Kind == sckSelect && !selected && !inDeselection) {
        selected = true;
        f.sel()->Select(GI{3, 0});
      } else if (e->Kind == sckDeselect && !deselected) {
        deselected = true;
        inDeselection = true;
        f.sel()->Select(GI{0, 1});
        inDeselection = false;
      }
    };
    c.act(f);
    f.sel()->OnChange = nullptr;
    EXPECT_TRUE(deselected) << c.name;
    EXPECT_LE(f.sel()->GetCount(), 1) << c.name;
    std::set<int> items;
    for (const GI& at : f.sel()->GroupedEntries()) items.insert(f.collection.TranslateIndexToGlobal(at));
    EXPECT_LE(items.size(), 1u) << c.name;
    if (!items.empty() && f.sel()->GetCount() == 1) EXPECT_EQ(*items.begin(), f.sel()->GetItemIndex(0)) << c.name;
  }
}

// SetMultiSelect(false) whose deselections' handlers turn multi-selection on again and select
// the position once more: the call ends, and the positions stay as the handlers left them.
TEST(GroupView, SingleSelectionTurnedOffAgainstHandlersThatTurnItOnEnds) {
  using GI = TesselGroupedItemInfo;
  GroupedShown f;
  f.sel()->SetMultiSelect(true);
  for (GI at : {GI{0, 0}, GI{1, 0}, GI{2, 0}}) f.sel()->Select(at);
  int reports = 0;
  f.sel()->OnChange = [&](TesselView*, TesselEventDescription* d) {
    auto* e = dynamic_cast<TesselSelectionChangeEventDescGrouped*>(d);
    if (!e || e->Kind != sckDeselect || ++reports >= 1000) return;
    f.sel()->SetMultiSelect(true);
    f.sel()->Select(e->Info);
  };
  f.sel()->SetMultiSelect(false);
  f.sel()->OnChange = nullptr;
  EXPECT_LT(reports, 1000);
  EXPECT_TRUE(f.sel()->GetMultiSelect());
  EXPECT_EQ(f.sel()->GetCountGrouped(), 3);
}
