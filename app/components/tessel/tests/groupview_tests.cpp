// The stack view in group mode: group heights and offsets, hit tests on a table of points, the
// header view's expand button, grouped selection by mouse and painting at a few pixels.
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "test_views.h"
#include "tessel/tesselstandardgroups.h"

namespace {

using vcl::TRect;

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
  TesselStandardGroupHeaderView header;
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
  // The header: grey separator under it and the expanded group's triangle in its button.
  EXPECT_EQ(f.PixelAt(100, 20), QColor(175, 175, 175));
  EXPECT_EQ(f.PixelAt(185, 9), QColor(175, 175, 175));
  EXPECT_EQ(TesselStandardGroupHeaderView::ExpandIconName(f.groups[0].get()), "IconExpanded");

  // A press on a header away from its button keeps the selection.
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_EQ(f.sel()->GroupedEntries().size(), 1u);
  // The button of the collapsed group expands it and its rows are laid out.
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

}  // namespace
