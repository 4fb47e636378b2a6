// The stack view's layout at the ends of int: sizes past the documented range are refused,
// offsets count as that range at most, and what grows with the items, groups and columns is held
// to the content extent, so that no position overflows (UBSan would stop the test).
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "tessel/tesselcolumns.h"
#include "tessel/tesselstandardgroups.h"
#include "tessel/tesselutils.h"
#include "test_views.h"

namespace {

using vcl::TRect;

TEST(LayoutLimits, SizesPastTheRangeAreRefused) {
  for (int v : {INT_MAX, INT_MAX - 1, kTesselMaxLayoutSize + 1}) {
    ListFixture f(3);
    f.view.SetItemHeight(v);
    f.view.SetItemWidth(v);
    f.view.SetLineSpacing(v);
    f.view.SetColumnHeaderHeight(v);
    f.view.SetGroupHeaderHeight(v);
    f.view.SetGroupBeforeSpacing(v);
    f.view.SetGroupAfterSpacing(v);
    EXPECT_EQ(f.view.ItemHeight(), 20) << v;
    EXPECT_EQ(f.view.ItemWidth(), 20) << v;
    EXPECT_EQ(f.view.LineSpacing(), 5) << v;
    EXPECT_EQ(f.view.ColumnHeaderHeight(), 20) << v;
    EXPECT_EQ(f.view.GroupHeaderHeight(), 20) << v;
    EXPECT_EQ(f.view.GroupBeforeSpacing(), 10) << v;
    EXPECT_EQ(f.view.GroupAfterSpacing(), 10) << v;
    TesselColumn column("A");
    f.view.GetColumns()->Add(&column);
    column.SetWidth(v);
    f.view.GetColumns()->SetMinColumnWidth(v);
    EXPECT_EQ(column.Width(), 50) << v;
    EXPECT_EQ(f.view.GetColumns()->MinColumnWidth(), 10) << v;
    f.view.SetUseColumns(true);
    f.view.UpdateViewportParams();
    EXPECT_EQ(f.view.ItemsBound().Height, 70) << v;
    f.view.GetColumns()->Clear();
  }
  // The range's own end is taken.
  ListFixture f(3);
  f.view.SetItemHeight(kTesselMaxLayoutSize);
  f.view.SetLineSpacing(kTesselMaxLayoutSize);
  EXPECT_EQ(f.view.ItemHeight(), kTesselMaxLayoutSize);
  f.view.UpdateViewportParams();
  EXPECT_EQ(f.view.ItemsBound().Height, 5 * kTesselMaxLayoutSize);
}

TEST(LayoutLimits, OffsetsAtTheEndsOfIntCountAsTheRange) {
  for (int v : {INT_MIN, -1, 0, 1, INT_MAX}) {
    ListFixture f(3);
    f.view.ItemsOffsets = {v, v, v, v};
    f.container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
    f.view.UpdateViewportParams();
    const int o = TesselClampLayoutSize(v);
    EXPECT_EQ(f.view.ItemsBound().Height, 70 + 2 * o) << v;
    (void)f.container.grab();
    (void)f.view.GetItemAt(10, 10, nullptr);
    f.view.MakeVisible(2, false);
    (void)f.view.GetItemRect(2);
  }
}

// Many rows of the largest pitch: the content is held to its extent; the rows' tops too.
TEST(LayoutLimits, ManyTallRowsAndGroupsHoldTheContentToItsExtent) {
  const int n = 2200;  // n × 2,000,000 is past INT_MAX
  ListFixture f(n);
  f.view.SetItemHeight(kTesselMaxLayoutSize);
  f.view.SetLineSpacing(kTesselMaxLayoutSize);
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  EXPECT_EQ(f.view.ItemsBound().Height, kTesselMaxContentExtent);
  EXPECT_EQ(f.view.GetItemPosition(n - 1), kTesselMaxContentExtent);
  f.view.MakeVisible(n - 1, false);
  (void)f.view.GetItemRect(n - 1);
  (void)f.container.grab();
  QTest::keyClick(&f.container, Qt::Key_End);
  QTest::keyClick(&f.container, Qt::Key_PageUp);
  // Columns: their total width is held as well.
  std::vector<std::unique_ptr<TesselColumn>> columns;
  for (int i = 0; i < 2200; ++i) {
    columns.push_back(std::make_unique<TesselColumn>("C"));
    columns.back()->SetWidth(kTesselMaxLayoutSize);
    f.view.GetColumns()->Add(columns.back().get());
  }
  f.view.SetUseColumns(true);
  EXPECT_EQ(f.view.GetColumnsWidth(), kTesselMaxContentExtent);
  EXPECT_EQ(f.view.GetColumns()->GetColumnPosition(2199), kTesselMaxContentExtent);
  f.view.GetColumns()->Clear();
  f.view.SetUseColumns(false);
  // Groups: a group's height, the offsets of the groups after it and the grouped bound.
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  for (int g = 0; g < 3; ++g) {
    groups.push_back(std::make_unique<TesselStandardGroup>(f.collection.GetGroups()));
    f.collection.StandardGroups()->Add(groups.back().get());
  }
  for (int i = 0; i < n; ++i) groups[0]->Add(f.collection.GetItem(i));
  for (int i = 0; i < 2; ++i) groups[1]->Add(f.collection.GetItem(i));
  groups[2]->Add(f.collection.GetItem(0));
  f.view.SetShowInGroups(true);
  f.view.UpdateViewportParams();
  EXPECT_EQ(f.view.ComputeGroupHeight(groups[0].get()), kTesselMaxContentExtent);
  EXPECT_EQ(f.view.GetGroupOffset(2), kTesselMaxContentExtent);
  EXPECT_EQ(f.view.ItemsBound().Height, kTesselMaxContentExtent);
  EXPECT_EQ(f.view.GetItemPositionGrouped({1, 1}), kTesselMaxContentExtent);
  f.view.MakeVisibleGrouped({0, 2}, false);
  (void)f.view.GetItemRectGrouped({0, 2});
  (void)f.view.GetScrollIncrementSizeY(true, f.view.ScrollOffsetY());
  (void)f.view.GetScrollIncrementSizeY(false, f.view.ScrollOffsetY());
  (void)f.container.grab();
  f.view.SetShowInGroups(false);
}

}  // namespace
