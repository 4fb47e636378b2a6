// Columns of the stack view's details mode: hit tests and divider zones on tables, resizing and
// clicks driven by the mouse through the container, the sort state, row widths and the header.
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "test_views.h"

namespace {

using vcl::TRect;

// Columns of 50 and 80 pixels under a 20 pixel header; the view shows 10 rows.
struct ColumnsShown : ListFixture {
  explicit ColumnsShown(int width = 200) : ListFixture(10, width, 200) {
    view.SetUseColumns(true);
    view.SetShowColumnHeader(true);
    a.SetWidth(50);
    b.SetWidth(80);
    columns()->Add(&a);
    columns()->Add(&b);
    columns()->OnColumnTrack = [this](TesselStackView*, int i, int w, TesselSectionTrackState s) {
      tracks.push_back({i, w, s});
    };
    columns()->OnClick = [this](TesselStackView*, int i) { clicks.push_back(i); };
    container.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&container));
    view.UpdateViewportParams();
  }
  ~ColumnsShown() { columns()->Clear(); }
  TesselColumns* columns() { return view.GetColumns(); }
  QColor PixelAt(int x, int y) { return container.grab().toImage().pixelColor(x, y); }
  TesselColumn a{"Name"}, b{"Size"};
  struct Track {
    int index, width;
    TesselSectionTrackState state;
    bool operator==(const Track&) const = default;
  };
  std::vector<Track> tracks;
  std::vector<int> clicks;
};

TEST(Columns, HitTestsAndDividerZones) {
  ColumnsShown f;
  // The header stops at the vertical bar that ten rows need.
  ASSERT_FALSE(f.container.VerticalScrollBar()->isHidden());
  EXPECT_EQ(f.columns()->HeaderArea, (TRect{0, 0, 200 - f.container.VerticalScrollBar()->width(), 20}));
  EXPECT_EQ(f.view.VisibleArea().Top, 20);
  struct Case {
    int x, y;
    TesselColumn* column;
  } cases[] = {{0, 5, &f.a}, {50, 5, &f.a}, {51, 5, &f.b}, {130, 5, &f.b}, {131, 5, nullptr}, {60, 21, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(f.columns()->GetColumnAt(c.x, c.y), c.column) << c.x << "," << c.y;

  // Hovering finds the divider of the first column from 43 to 57.
  struct Zone {
    int x, divider;
  } zones[] = {{42, -1}, {43, 0}, {57, 0}, {58, -1}, {125, 1}};
  for (const Zone& z : zones) {
    QTest::mouseMove(&f.container, QPoint(z.x, 10));
    EXPECT_EQ(f.columns()->DividerColumn, z.divider) << z.x;
  }
  EXPECT_EQ(f.container.Cursor(), vcl::crHSplit);
  QTest::mouseMove(&f.container, QPoint(90, 10));
  EXPECT_EQ(f.container.Cursor(), vcl::crDefault);
  // With narrow columns both dividers are within reach; the later one is taken.
  f.b.SetWidth(10);
  QTest::mouseMove(&f.container, QPoint(56, 10));
  EXPECT_EQ(f.columns()->DividerColumn, 1);
}

TEST(Columns, ResizeByDragNeverBelowTheMinimum) {
  ColumnsShown f;
  QTest::mouseMove(&f.container, QPoint(50, 10));
  QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(50, 10));
  for (int x : {70, 20, 0, 5, 30}) QTest::mouseMove(&f.container, QPoint(x, 10));
  QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(30, 10));
  using S = TesselSectionTrackState;
  const std::vector<ColumnsShown::Track> expected = {
      {0, 50, S::tsTrackBegin}, {0, 70, S::tsTrackMove}, {0, 20, S::tsTrackMove}, {0, 10, S::tsTrackMove},
      {0, 30, S::tsTrackMove},  {0, 30, S::tsTrackEnd}};
  EXPECT_EQ(f.tracks, expected);
  EXPECT_EQ(f.a.Width(), 30);
  EXPECT_EQ(f.view.GetColumnsWidth(), 110);
  EXPECT_FALSE(f.columns()->GetIsColumnTracking());
  EXPECT_EQ(f.view.CaptureHolder(), nullptr);
}

// The column list changed while the divider of "Size" is dragged: the drag keeps resizing that
// column wherever it now stands; taken out, it ends the resize and every other column keeps its
// width and the mouse goes back to the plain cursor.
TEST(Columns, ListChangedDuringAResizeFollowsTheDraggedColumn) {
  enum Change { kInsertBefore, kMoveBefore, kDeleteBefore, kDeleteDragged };
  for (Change change : {kInsertBefore, kMoveBefore, kDeleteBefore, kDeleteDragged}) {
    ColumnsShown f(300);
    TesselColumn c{"Kind"};
    c.SetWidth(60);
    f.columns()->Add(&c);
    QTest::mouseMove(&f.container, QPoint(100, 10));
    QTest::mouseMove(&f.container, QPoint(130, 10));
    QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(130, 10));
    ASSERT_EQ(f.columns()->TrackingColumn, 1) << f.columns()->DividerColumn << " " << f.view.CaptureHolder();
    TesselColumn extra{"Extra"};
    extra.SetWidth(40);
    switch (change) {
      case kInsertBefore: f.columns()->Insert(0, &extra); break;
      case kMoveBefore: f.columns()->Move(2, 0); break;
      case kDeleteBefore: f.columns()->Delete(0); break;
      case kDeleteDragged: f.columns()->Delete(1); break;
    }
    QTest::mouseMove(&f.container, QPoint(150, 10));
    QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_FALSE(f.columns()->GetIsColumnTracking()) << change;
    EXPECT_EQ(f.b.Width(), change == kDeleteDragged ? 80 : 100) << change;
    EXPECT_EQ(f.a.Width(), 50) << change;
    EXPECT_EQ(c.Width(), 60) << change;
    EXPECT_EQ(extra.Width(), 40) << change;
    EXPECT_EQ(f.view.CaptureHolder(), nullptr) << change;
    if (change == kDeleteDragged) EXPECT_EQ(f.container.Cursor(), vcl::crDefault);
    f.columns()->Clear();
  }
}

TEST(Columns, ClicksOnlyOverThePressedCell) {
  ColumnsShown f;
  QTest::mouseMove(&f.container, QPoint(20, 10));
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(f.clicks, std::vector<int>{0});
  QTest::mousePress(&f.container, Qt::LeftButton, {}, QPoint(20, 10));
  QTest::mouseMove(&f.container, QPoint(100, 10));
  QTest::mouseRelease(&f.container, Qt::LeftButton, {}, QPoint(100, 10));
  EXPECT_EQ(f.clicks, std::vector<int>{0});
  // A press in the header selects no row.
  EXPECT_EQ(f.view.GetSelectedItems()->GetCount(), 0);
}

TEST(Columns, SortStateWidthsAndRowWidth) {
  ColumnsShown f;
  int asked = 0;
  bool answer = false;
  f.view.OnSortColumn = [&](TesselStackView*, int, bool& accept) {
    ++asked;
    accept = answer;
  };
  f.columns()->SetForwardSort(false);  // nothing sorted: nothing happens
  EXPECT_EQ(asked, 0);
  f.columns()->SetSortedColumn(1);
  EXPECT_EQ(asked, 1);
  f.columns()->SetForwardSort(false);
  EXPECT_TRUE(f.columns()->ForwardSort());
  answer = true;
  f.columns()->SetForwardSort(false);
  EXPECT_FALSE(f.columns()->ForwardSort());
  f.columns()->SetSortedColumn(-5);
  EXPECT_EQ(f.columns()->SortedColumn(), -1);

  // An owned column is raised to the minimum width; a width below 1 is refused.
  TesselColumn probe;
  probe.SetWidth(4);
  f.columns()->Add(&probe);
  EXPECT_EQ(probe.Width(), 10);
  probe.SetWidth(3);
  EXPECT_EQ(probe.Width(), 10);
  probe.SetWidth(0);
  EXPECT_EQ(probe.Width(), 10);
  f.columns()->SetMinColumnWidth(60);
  EXPECT_EQ(f.a.Width(), 60);
  EXPECT_EQ(f.b.Width(), 80);
  f.columns()->Delete(2);
  EXPECT_EQ(probe.Owner(), nullptr);

  struct Case {
    int width;
    bool byColumns;
    int row;
  } cases[] = {{500, true, 300}, {500, false, 500}, {200, true, 300}, {200, false, 300}};
  for (const Case& c : cases) {
    ListFixture g(3, c.width, 100);
    g.view.SetUseColumns(true);
    g.view.SetAutoItemWidthByColumns(c.byColumns);
    TesselColumn one, two;
    one.SetWidth(100);
    two.SetWidth(200);
    g.view.GetColumns()->Add(&one);
    g.view.GetColumns()->Add(&two);
    g.view.UpdateViewportParams();
    EXPECT_EQ(g.view.GetItemWidth(), c.row) << c.width << " " << c.byColumns;
    EXPECT_EQ(g.view.GetColumnOffset(1), 100);
    g.view.GetColumns()->Clear();
  }
}

// Columns added, removed, hidden or shown while the rows are on screen change how wide the rows
// are: the horizontal bar follows at once, as it does for a width change.
TEST(Columns, ColumnsAddedHiddenOrRemovedReachTheScrollRange) {
  ColumnsShown f;
  const int bars = f.container.VerticalScrollBar()->width();
  auto bound = [&] { return f.view.ItemsBound().Width; };
  auto barShown = [&] { return !f.container.HorizontalScrollBar()->isHidden(); };
  EXPECT_EQ(bound(), 130);
  EXPECT_FALSE(barShown());
  TesselColumn wide("Wide");
  wide.SetWidth(200 - bars);
  f.columns()->Add(&wide);
  EXPECT_EQ(bound(), 330 - bars);
  EXPECT_TRUE(barShown());
  wide.SetVisible(false);
  EXPECT_EQ(bound(), 130);
  EXPECT_FALSE(barShown());
  wide.SetVisible(true);
  EXPECT_TRUE(barShown());
  f.columns()->Delete(2);
  EXPECT_EQ(bound(), 130);
  EXPECT_FALSE(barShown());
  f.columns()->Insert(0, &wide);
  EXPECT_TRUE(barShown());
  f.columns()->Delete(0);
}

TEST(Columns, PlainHeaderPixelsAndCaptions) {
  ColumnsShown f;
  f.b.SetCaption("A caption far wider than its cell");
  f.b.SetAlignment(taCenter);
  f.b.SetMargin(30);
  const QImage shot = f.container.grab().toImage();
  EXPECT_EQ(shot.pixelColor(25, 3), QColor(192, 192, 192));  // silver cell
  EXPECT_EQ(shot.pixelColor(50, 10), QColor(0, 0, 0));       // shared outline
  EXPECT_EQ(shot.pixelColor(170, 10), QColor(192, 192, 192)); // the rest of the header
  // The rows start under the header.
  EXPECT_EQ(f.view.GetItemAt(10, 25, nullptr), f.collection.GetItem(0));
  EXPECT_EQ(f.view.GetItemAt(10, 15, nullptr), nullptr);
  // A caption wider than its cell ends in an ellipsis; drawn cut to the cell.
  vcl::TBitmap target(80, 20);
  TesselDrawDescriptor d(&target, {0, 0, 80, 20}, nullptr);
  f.columns()->DrawHeaderCaption(&d, 1);
  target.Canvas().Release();
  bool inked = false;
  for (int x = 0; x < 80; ++x)
    for (int y = 0; y < 20; ++y) inked = inked || target.Canvas().Pixel(x, y) == vcl::clBlack;
  EXPECT_TRUE(inked);
}

TEST(Columns, DoubleClickOnADividerFitsTheColumn) {
  ColumnsShown f;
  struct Case {
    int answer, width;  // what the handler answers, the width after
  } cases[] = {{0, 50}, {50, 50}, {-3, 50}, {72, 72}};
  for (const Case& c : cases) {
    f.a.SetWidth(50);
    f.view.UpdateViewportParams();
    int asked = -1, preset = -1;
    f.view.OnColumnFitSizeRequest = [&](TesselStackView*, int index, int& width) {
      asked = index;
      preset = width;
      width = c.answer;
    };
    QTest::mouseMove(&f.container, QPoint(50, 10));  // on the divider after the first column
    QTest::mouseDClick(&f.container, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(asked, 0) << c.answer;
    EXPECT_EQ(preset, 50) << c.answer;
    EXPECT_EQ(f.a.Width(), c.width) << c.answer;
  }
  // A double click on a row never asks.
  int asked = 0;
  f.view.OnColumnFitSizeRequest = [&](TesselStackView*, int, int&) { ++asked; };
  QTest::mouseDClick(&f.container, Qt::LeftButton, {}, QPoint(40, 60));
  EXPECT_EQ(asked, 0);
  EXPECT_GE(f.itemView.doubleClicks, 1);
}

}  // namespace
