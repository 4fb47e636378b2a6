// The static and dynamic list views: the owner drawing of each view style at a few pixels, the
// custom-draw steps, and the hover animation driven tick by tick.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lists/dynamic_list_view.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

// A TColor keeps red in its lowest byte, so 0x0000FF is the red that Qt::red gives when an icon is
// drawn.
constexpr vcl::TColor kRed = 0x0000FF, kWhite = 0xFFFFFF;

// QImage leaves its new pixels undefined until fill writes them. With one colour throughout, a
// single pixel read inside an icon tells which image was drawn.
QImage Solid(QColor c, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

// The fixture gives each of three items image 0, red in both lists, on a white view. A red pixel
// therefore means an icon, and white means that nothing was drawn there.
class StaticList : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes first because Qt needs its application object before a widget is built.
    vcl_testing::App();
    view = std::make_unique<TStaticListView>();
    view->resize(200, 200);
    view->SetColor(kWhite);
    large.Add(Solid(Qt::red, 32, 32));
    small.Add(Solid(Qt::red, 16, 16));
    view->SetLargeImages(&large);
    view->SetSmallImages(&small);
    for (const char* c : {"one", "two", "three"}) {
      TListItem* item = view->Items()->Add();
      item->Caption = c;
      item->ImageIndex = 0;
    }
  }
  // Each call draws the whole view again, so a property changed just before shows in the pixel
  // read. The drawing stays in bmp, and a test can read more pixels from it without another call.
  vcl::TColor At(int x, int y) {
    bmp.SetSize(view->width(), view->height());
    view->DrawItems(bmp.Canvas());
    return bmp.Canvas().Pixel(x, y);
  }
  // Members are destroyed in reverse order, so the image lists go while the view still has them
  // assigned. This relies on the view letting go of a freed list, which the StaticListLinks test
  // checks.
  std::unique_ptr<TStaticListView> view;
  vcl::TImageList large{32, 32}, small{16, 16};
  vcl::TBitmap bmp;
  const vcl::TColor highlight = vcl::ColorToRGB(vcl::clHighlight);
  const vcl::TColor shadow = vcl::ColorToRGB(vcl::clBtnShadow);
};

TEST_F(StaticList, CustomDrawSteps) {
  TListItem* item = view->GetItem(0);
  // The view asks for custom drawing of items and sub-items before they are painted, and not for
  // the control as a whole or for the step after an item's painting.
  EXPECT_TRUE(view->IsCustomDrawn(dtItem, cdPrePaint));
  EXPECT_TRUE(view->IsCustomDrawn(dtSubItem, cdPrePaint));
  EXPECT_FALSE(view->IsCustomDrawn(dtControl, cdPrePaint));
  EXPECT_FALSE(view->IsCustomDrawn(dtItem, cdPostPaint));
  vcl::TBitmap target(200, 200);
  int calls = 0;
  bool clear = false;
  view->OnCustomDrawItem = [&](TObject*, TListItem*, TCustomDrawState, bool& d) { ++calls; if (clear) d = false; };
  view->DrawItems(target.Canvas());  // sets the handler's count for three items
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(view->CustomDrawSubItem(item, 1, 0, cdPrePaint));
  // Far above the client area: neither own nor default drawing, and no handler call.
  view->SetTopOffset(10000);
  calls = 0;
  view->DrawItems(target.Canvas());
  EXPECT_EQ(calls, 0);
  // The offset has to go back first: with the items still out of sight the handler would not run,
  // and the count of 3 below could not be reached.
  view->SetTopOffset(0);
  clear = true;
  calls = 0;
  view->DrawItems(target.Canvas());
  EXPECT_EQ(calls, 3);
  // The point (30,20) lies inside the icon's square, so it would be red had the default drawing
  // gone ahead.
  EXPECT_EQ(target.Canvas().Pixel(30, 20), kWhite) << "a cleared DefaultDraw draws no icon";
}

// Icon view, item 0: cell (0,0)-(76,..), icon rectangle (2,2)-(74,40), the 32 x 32 icon centred
// at (22,5)-(54,37); the selection fill grows it by 2, the icon frame by 1.
struct IconCase {
  const char* name;
  bool selected, focused, hideSelection, iconBorder;
  // The two points tell the marks apart. Grown by 2, the icon's square starts at (20,3), which
  // only the selection fill reaches. Grown by 1, it starts at (21,4), which the fill and the icon
  // frame both reach.
  vcl::TColor at20x3, at21x4;
};

TEST_F(StaticList, IconViewMarks) {
  const vcl::TColor hl = vcl::ColorToRGB(vcl::clHighlight), sh = vcl::ColorToRGB(vcl::clBtnShadow);
  // A selection takes the highlight colour with focus and the button shadow colour without it, and
  // HideSelection removes it only in the unfocused case. The frame colours the inner point alone.
  const IconCase cases[] = {
      {"plain", false, false, true, false, kWhite, kWhite},
      {"icon border", false, false, true, true, kWhite, hl},
      {"selected focused", true, true, true, false, hl, hl},
      {"selected unfocused shown", true, false, false, false, sh, sh},
      {"selected unfocused hidden", true, false, true, false, kWhite, kWhite},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one view, so each sets all four properties again. The index -1 clears the
    // selection left by the case before.
    view->SetSelectedIndex(c.selected ? 0 : -1);
    view->SetFocusForTest(c.focused);
    view->HideSelection = c.hideSelection;
    view->SetIconBorder(c.iconBorder);
    EXPECT_EQ(At(20, 3), c.at20x3);
    EXPECT_EQ(At(21, 4), c.at21x4);
    // The icon is painted over the fill, so its middle stays red whatever the marks around it.
    EXPECT_EQ(At(30, 20), kRed) << "the icon";
  }
}

TEST_F(StaticList, ImageIndexOutsideTheListDrawsNoIcon) {
  // The list holds one image, so 1 is the first index past its end. Going back to 0 below shows
  // that the icon returns.
  view->GetItem(0)->ImageIndex = 1;
  EXPECT_EQ(At(30, 20), kWhite);
  view->GetItem(0)->ImageIndex = 0;
  EXPECT_EQ(At(30, 20), kRed);
}

// Records the image-list notifications a descendant receives.
class RecordingListView : public TStaticListView {
 public:
  std::vector<std::string> calls;

 protected:
  // The recorded text also tells whether a sender came with the call, so a notification without a
  // list would not pass for an ordinary change.
  void LargeImagesChange(TObject* sender) override { calls.push_back(sender ? "large" : "large none"); }
  void SmallImagesChange(TObject* sender) override { calls.push_back(sender ? "small" : "small none"); }
};

// Every change of an assigned list reaches the view's notification through the list's change
// link, once per slot the list fills; a list let go of or freed reaches it no more, and a list
// freed while assigned leaves no reference for painting to read.
TEST(StaticListLinks, ChangesReachTheViewAndFreedListsAreLetGo) {
  vcl_testing::App();
  using Calls = std::vector<std::string>;
  auto view = std::make_unique<RecordingListView>();
  view->resize(200, 200);
  view->SetColor(kWhite);
  // The lists are made with new because the test deletes them itself while the view is still
  // alive.
  auto* large = new vcl::TImageList(32, 32);
  auto* small = new vcl::TImageList(16, 16);
  view->SetLargeImages(large);
  view->SetSmallImages(small);
  // Assigning a list notifies too, once for its slot, so the record is cleared before the changes
  // that follow.
  EXPECT_EQ(view->calls, Calls({"large", "small"}));
  view->calls.clear();
  large->Add(Solid(Qt::red, 32, 32));
  small->Clear();
  EXPECT_EQ(view->calls, Calls({"large", "small"}));
  view->calls.clear();
  vcl::TImageList* const freedSmall = small;
  // The large list now fills both slots, and the former small list stays alive but unassigned.
  view->SetSmallImages(large);
  small->Add(Solid(Qt::red, 16, 16));
  // The one entry comes from the assignment. A link left on the old list would have added a second
  // "small" when the image was added to it.
  EXPECT_EQ(view->calls, Calls({"small"})) << "the old small list is no longer linked";
  view->calls.clear();
  large->Add(Solid(Qt::red, 32, 32));
  // A single Add gives two entries here, because the same list sits in both slots.
  EXPECT_EQ(view->calls, Calls({"large", "small"}));
  view->calls.clear();

  view->Items()->Add()->ImageIndex = 0;
  vcl::TBitmap bmp(200, 200);
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(30, 20), kRed) << "the icon";
  delete large;
  // One delete has to empty both slots, and it does so without a notification, as the empty record
  // below shows.
  EXPECT_EQ(view->LargeImages(), nullptr);
  EXPECT_EQ(view->SmallImages(), nullptr);
  EXPECT_TRUE(view->calls.empty());
  // The item still has ImageIndex 0, so this drawing asks for an icon with no list behind it.
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(30, 20), kWhite) << "no icon from a freed list";
  // The report style takes its icons from the small slot, so this drawing covers the other
  // reference to the freed list.
  view->SetViewStyle(vsReport);
  view->DrawItems(bmp.Canvas());
  delete freedSmall;
  EXPECT_TRUE(view->calls.empty());
  // The view goes last, when both lists are already freed, so its destruction must not reach back
  // to either of them.
  view.reset();
}

TEST_F(StaticList, SmallIconViewDrawsOnlyTheBackground) {
  view->SetViewStyle(vsSmallIcon);
  view->SetSelectedIndex(0);
  view->SetFocusForTest(true);
  // The item still answers with an icon rectangle in this style, though neither icon nor selection
  // fill is painted in it.
  TRect icon = view->GetItem(0)->DisplayRect(drIcon);
  EXPECT_EQ(At(icon.Left + 4, icon.Top + 4), kWhite);
}

TEST_F(StaticList, ReportSelectionEndsAfterTheCaptionUnlessRowSelect) {
  view->SetViewStyle(vsReport);
  view->SetSelectedIndex(0);
  view->SetFocusForTest(true);
  TRect label = view->GetItem(0)->DisplayRect(drLabel);
  EXPECT_EQ(At(4, label.Top + 4), kRed) << "the small icon";
  int y = label.Top + 1;
  EXPECT_EQ(At(label.Left + 3, y), highlight);
  // The view is 200 pixels wide, so x = 190 lies far beyond the short caption "one". The fill
  // reaches it only once RowSelect is on.
  EXPECT_EQ(At(190, y), kWhite);
  view->RowSelect = true;
  EXPECT_EQ(At(190, y), highlight);
}

TEST_F(StaticList, LongCaptionIsWrappedInsideItsLabel) {
  TListItem* item = view->GetItem(0);
  item->Caption = "a very long caption that cannot fit into two lines of a narrow icon cell at all";
  TRect label = item->DisplayRect(drLabel);
  // Called for the drawing it leaves in bmp; the pixel it returns is not used.
  At(0, 0);
  // Counts the pixel rows of the label that hold any ink. One line of text cannot ink more rows
  // than the text height, so a larger count means that the caption was wrapped.
  int inkRows = 0;
  for (int y = label.Top; y < label.Bottom; ++y) {
    bool ink = false;
    for (int x = label.Left; x < label.Right; ++x) ink = ink || bmp.Canvas().Pixel(x, y) != kWhite;
    inkRows += ink;
  }
  EXPECT_GT(inkRows, bmp.Canvas().TextHeight("Height")) << "more than one line drawn";
  // The four columns just right of the label must stay white, or the caption has run into the next
  // cell.
  for (int x = label.Right; x < label.Right + 4; ++x) EXPECT_EQ(bmp.Canvas().Pixel(x, label.Top + 3), kWhite);
}

TEST_F(StaticList, IconBorderSetterIgnoresEqualValue) {
  view->SetIconBorder(true);
  EXPECT_TRUE(view->IconBorder());
  view->SetIconBorder(true);
  EXPECT_TRUE(view->IconBorder());
}

TEST_F(StaticList, ClickAndKeysSelect) {
  view->show();
  // Icon cells are 76 pixels wide, so x = 100 falls in the second one, from 76 to 152, which is
  // item 1.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(view->SelectedIndex(), 1);
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(view->SelectedIndex(), 0);
  QTest::keyClick(view.get(), Qt::Key_End);
  EXPECT_EQ(view->SelectedIndex(), 2);
  view->Items()->Delete(2);
  // Deleting the selected item leaves no selection; it does not pass to a neighbour.
  EXPECT_EQ(view->SelectedIndex(), -1);
}

// The static view on the skinned platform list view: columns, multi-selection, check boxes and
// label editing come from the base; its own drawing covers each item, and sub-items stay
// undrawn while the check box is still shown.
TEST_F(StaticList, ReportWithColumnsMultiSelectAndCheckBoxes) {
  view->SetViewStyle(vsReport);
  for (const char* c : {"Name", "Kind"}) {
    TListColumn* col = view->Columns()->Add();
    col->SetCaption(c);
    col->SetWidth(90);
  }
  // The sub-items get real text, so that the blank cell checked further down shows drawing left
  // out and not an empty string.
  for (int i = 0; i < 3; ++i) view->GetItem(i)->SubItems = QStringList{"kind"};
  view->SetCheckboxes(true);
  view->SetMultiSelect(true);
  view->GetItem(1)->SetChecked(true);
  view->show();
  // The point is 10 pixels into the label at half its height, so a click lands on the caption and
  // not on the check box.
  auto centre = [&](int i) {
    TRect r = view->GetItem(i)->DisplayRect(drLabel);
    return QPoint(r.Left + 10, (r.Top + r.Bottom) / 2);
  };
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre(0));
  // Control adds item 2 to the selection and leaves out item 1 between them. Item 1 is checked all
  // the same: checking and selecting are separate.
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ControlModifier, centre(2));
  EXPECT_TRUE(view->GetItem(0)->Selected());
  EXPECT_FALSE(view->GetItem(1)->Selected());
  EXPECT_TRUE(view->GetItem(2)->Selected());
  EXPECT_EQ(view->SelCount(), 2);
  // The icon moves right of the box; the own drawing puts it at the icon rectangle.
  TRect box = view->StateRect(1), icon = view->GetItem(1)->DisplayRect(drIcon);
  EXPECT_LE(box.Right, icon.Left);
  // This call also makes the drawing that the two ink searches below read from bmp.
  EXPECT_EQ(At(icon.Left + 4, icon.Top + 4), kRed);
  bool boxInk = false;
  for (int x = box.Left; x < box.Right; ++x) boxInk = boxInk || bmp.Canvas().Pixel(x, (box.Top + box.Bottom) / 2) != kWhite;
  EXPECT_TRUE(boxInk) << "the check box is drawn";
  TRect cell = view->SubItemRect(1, 1);
  bool subInk = false;
  // The outermost column on each side is left out of the search, so ink at the very edge of the
  // cell does not count.
  for (int x = cell.Left + 1; x < cell.Right - 1; ++x)
    for (int y = cell.Top; y < cell.Bottom; ++y) subInk = subInk || bmp.Canvas().Pixel(x, y) != kWhite;
  EXPECT_FALSE(subInk) << "sub-items get no drawing";
  // Label editing renames through OnEdited.
  QString edited;
  view->OnEdited = [&](TObject*, TListItem*, QString& text) { edited = text; };
  // Opens the editor that EditControl() then gives. Return commits the text, which must reach both
  // the handler and the caption.
  ASSERT_TRUE(view->GetItem(0)->EditCaption());
  view->EditControl()->setText("first");
  QTest::keyClick(view->EditControl(), Qt::Key_Return);
  EXPECT_EQ(edited, "first");
  EXPECT_EQ(view->GetItem(0)->Caption, "first");
}

// ---- dynamic ---------------------------------------------------------------------------------------
std::vector<std::pair<int, double>>* gRenders = nullptr;

class CountingItem : public TDynamicListItem {
 public:
  using TDynamicListItem::TDynamicListItem;
  // Records the item's index and progress in place of making a picture, so the tests can check the
  // order and number of renders. With gRenders null nothing is recorded.
  void UpdateImage() override { if (gRenders) gRenders->push_back({Index(), progress_}); }
};

class CountingView : public TDynamicListView {
 public:
  using TDynamicListView::TDynamicListView;
  using TDynamicListView::MouseEnter;
  using TDynamicListView::MouseLeave;
 protected:
  // Through this override Items()->Add() makes counting items, which is why the tests can cast
  // what GetItem returns to TDynamicListItem.
  TListItem* CreateListItem() override { return new CountingItem(this); }
};

class DynamicList : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    // Set before the view exists, so renders during set-up would be recorded as well. The tests
    // start from an empty record, since adding items renders nothing.
    gRenders = &renders;
    view = std::make_unique<CountingView>();
    view->resize(240, 200);
    for (int i = 0; i < 3; ++i) view->Items()->Add()->Caption = QString::number(i);
  }
  // The view goes first, while the record and the counter it may still write to are alive.
  // Clearing the pointer then keeps later items from writing into a dead fixture.
  void TearDown() override { view.reset(); gRenders = nullptr; }
  vcl::TPoint Centre(int i) {
    TRect r = view->GetItem(i)->DisplayRect(drIcon);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  std::vector<std::pair<int, double>> renders;
  int deletions = 0;
  std::unique_ptr<CountingView> view;
};

// The start and resting positions read back as set, at the double's limits; a resting position
// that differs moves the item there (a NaN differs from every value).
TEST_F(DynamicList, PositionsAtTheDoublesLimitsReadBack) {
  auto* item = static_cast<TDynamicListItem*>(view->GetItem(0));
  EXPECT_EQ(item->StartProgress(), 0.4);
  EXPECT_EQ(item->DefaultProgress(), 0.4);
  for (double v : {-std::numeric_limits<double>::infinity(), -DBL_MAX, -1.0, 0.0, 1.0, DBL_MAX,
                   std::numeric_limits<double>::infinity()}) {
    item->SetStartProgress(v);
    // Start and resting position get opposite signs, so a mix-up of the two shows. Progress() must
    // then follow the resting one: with v = 1 it reads -1.
    item->SetDefaultProgress(-v);
    EXPECT_EQ(item->StartProgress(), v);
    EXPECT_EQ(item->DefaultProgress(), -v);
    EXPECT_EQ(item->Progress(), -v);
  }
  item->SetDefaultProgress(std::numeric_limits<double>::quiet_NaN());
  // A NaN is not equal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(item->DefaultProgress()));
  EXPECT_TRUE(std::isnan(item->Progress()));
}

TEST_F(DynamicList, HoverSequence) {
  EXPECT_EQ(view->HoverTimer()->Interval(), 15);
  EXPECT_FALSE(view->HoverTimer()->Enabled());
  view->MouseEnter();
  EXPECT_TRUE(view->HoverTimer()->Enabled());
  // HoverAt is called directly in place of a timer tick, so the test waits for no timer and the
  // number of steps is exact.
  view->HoverAt(Centre(0));
  ASSERT_EQ(renders.size(), 2u) << "start progress, then one step";
  EXPECT_DOUBLE_EQ(renders[0].second, 0.4);
  EXPECT_NEAR(renders[1].second, 0.41, 1e-9);
  renders.clear();
  view->HoverAt(Centre(1));  // straight to the next item
  // The first render puts item 0 back to rest at 0.4, the second starts item 1, and the third is
  // its first step.
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_EQ(renders[0], std::make_pair(0, 0.4));
  EXPECT_EQ(renders[1].first, 1);
  EXPECT_EQ(view->HoveredItem(), view->GetItem(1));
  renders.clear();
  view->HoverAt(vcl::TPoint{230, 190});  // empty space
  EXPECT_EQ(view->HoveredItem(), nullptr);
  // Over empty space there is only the item left behind to put back, so one render is enough.
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_EQ(renders[0], std::make_pair(1, 0.4));
  view->HoverAt(Centre(2));
  view->MouseLeave();
  EXPECT_FALSE(view->HoverTimer()->Enabled());
  EXPECT_EQ(view->HoveredItem(), nullptr);
}

TEST_F(DynamicList, ProgressWrapsAfterSixtyTicks) {
  // 0.4 + 0.01 per tick: the 60th step passes 1.0 and wraps to 0.
  for (int i = 0; i < 59; ++i) view->HoverAt(Centre(0));
  auto* item = static_cast<TDynamicListItem*>(view->GetItem(0));
  // In exact arithmetic 0.4 + 59 x 0.01 is 0.99. The strict comparison counts on the repeated
  // addition of doubles ending slightly above that, which also takes the next step past 1.0.
  EXPECT_GT(item->Progress(), 0.99);
  view->HoverAt(Centre(0));
  // The wrap gives exactly 0, neither the start position 0.4 nor what was left over above 1.0.
  EXPECT_EQ(item->Progress(), 0.0);
}

TEST_F(DynamicList, DefaultProgressAndDeletingTheHoveredItem) {
  auto* item = static_cast<TDynamicListItem*>(view->GetItem(0));
  // An item rests at 0.4 from the beginning, so setting the same value renders nothing. The
  // different value below moves the item and renders it once.
  item->SetDefaultProgress(0.4);
  EXPECT_TRUE(renders.empty());
  item->SetDefaultProgress(0.5);
  EXPECT_EQ(renders.size(), 1u);
  EXPECT_DOUBLE_EQ(item->Progress(), 0.5);
  view->HoverAt(Centre(1));
  // The view reports the deletion of its remaining items when it is destroyed too (in
  // TearDown): the handler counts into the fixture, which outlives the view, not into a local.
  view->OnDeletion = [this](TObject*, TListItem*) { ++deletions; };
  // Item 1 is the hovered one. The view has to drop its reference here, or the next hover would
  // put a deleted item back to rest.
  view->Items()->Delete(1);
  EXPECT_EQ(view->HoveredItem(), nullptr);
  EXPECT_EQ(deletions, 1) << "the base's OnDeletion still fires";
  renders.clear();
  view->HoverAt(Centre(1));  // now the old item 2
  EXPECT_EQ(view->HoveredItem(), view->GetItem(1));
  // Start and first step only: no third render for an earlier item, because none was hovered any
  // more.
  EXPECT_EQ(renders.size(), 2u);
}

TEST_F(DynamicList, OtherViewStylesShowSmallImageZero) {
  vcl::TImageList small(16, 16);
  small.Add(Solid(Qt::red, 16, 16));
  // The second image is blue, so an item drawn by its own ImageIndex of 1 would show blue where
  // image 0 shows red.
  small.Add(Solid(Qt::blue, 16, 16));
  view->SetSmallImages(&small);
  view->SetColor(kWhite);
  for (TViewStyle style : {vsList, vsReport}) {
    view->SetViewStyle(style);
    view->GetItem(0)->ImageIndex = 1;
    vcl::TBitmap target(240, 200);
    view->DrawItems(target.Canvas());
    TRect icon = view->GetItem(0)->DisplayRect(drIcon);
    EXPECT_EQ(target.Canvas().Pixel(icon.Left + 4, icon.Top + 4), kRed) << style;
  }
}

}  // namespace
