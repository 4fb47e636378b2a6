// The panel list: its rows and collection with the selection kept in step, sections and their
// fitting, owner-data mode, the embedded control, and input at the header and the rows.
#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "lists/orb_panel_list_view.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"
#include "vcl/inifiles.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

class PanelList : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    view = std::make_unique<TOrbPanelListView>();
    view->show();
    items = view->Items();
    view->OnChangeSelected = [this](TObject*, int i) { events.push_back(i); };
  }
  QImage Paint() {
    vcl::TBitmap bmp(view->width(), view->height());
    view->DrawItems(bmp);
    return bmp.Image().copy();
  }
  std::unique_ptr<TOrbPanelListView> view;
  TOrbPanelListItems* items = nullptr;
  std::vector<int> events;
};

TEST_F(PanelList, NewViewAndTwentyRows) {
  EXPECT_EQ(view->GetSectionsCount(), 1);
  EXPECT_EQ(view->GetSectionWidth(0), 200);
  EXPECT_EQ(view->HeaderHeight(), 17);
  EXPECT_FALSE(view->ScrollBar()->isVisibleTo(view.get()));
  for (int i = 0; i < 20; ++i) items->Add(QString("r%1").arg(i));
  EXPECT_EQ(view->GetHeight(), 320);
  EXPECT_TRUE(view->ScrollBar()->isVisibleTo(view.get()));
  EXPECT_EQ(view->ListRect().Width(), 200 - view->ScrollBar()->width());
  EXPECT_EQ(view->GetSectionsWidth(), view->ListRect().Width());
}

TEST_F(PanelList, SelectionFollowsInsertsAndDeletesWithoutEvents) {
  for (int i = 0; i < 5; ++i) items->Add(QString("r%1").arg(i));
  view->SetSelectedIndex(2);
  EXPECT_EQ(events, (std::vector<int>{2}));
  items->Insert(1, "new");
  EXPECT_EQ(view->SelectedIndex(), 3);
  items->Insert(99, "last");
  EXPECT_EQ(items->GetItem(6)->Text(), "last");
  items->Insert(-4, "first");
  EXPECT_EQ(items->GetItem(0)->Text(), "first");
  EXPECT_EQ(view->SelectedIndex(), 4);
  items->Delete(0);
  EXPECT_EQ(view->SelectedIndex(), 3);
  items->Delete(3);
  EXPECT_EQ(view->SelectedIndex(), -1);
  EXPECT_EQ(events.size(), 1u);
  view->SetSelectedIndex(items->Count());
  EXPECT_EQ(view->SelectedIndex(), -1);
  view->SetSelectedIndex(0);
  view->SetSelectedIndex(-1);
  EXPECT_EQ(events.back(), -1);
  items->Clear();
  EXPECT_EQ(items->Count(), 0);
  view->SetSelectedIndex(0);  // refused on an empty list
  items->Clear();             // on an empty list nothing happens
  EXPECT_EQ(view->SelectedIndex(), -1);
}

// Counts the view's paints.
struct PaintCounter : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

TEST_F(PanelList, CellsNotifyOnlyWhenTheyShouldAndUpdateBracketsOnce) {
  auto* row = items->Add("row");
  PaintCounter counter;
  view->installEventFilter(&counter);
  auto paints = [&](const std::function<void()>& change) {
    QCoreApplication::processEvents();
    counter.paints = 0;
    change();
    QCoreApplication::processEvents();
    return counter.paints;
  };
  EXPECT_EQ(paints([&] { EXPECT_EQ(row->InsertSubItem(-3, "a")->Text(), "a"); }), 1);
  EXPECT_EQ(paints([&] { row->InsertSubItem(99, "c"); }), 1);
  EXPECT_EQ(paints([&] { row->AddSubItem(""); }), 0);  // an empty text does not notify
  EXPECT_EQ(paints([&] { EXPECT_TRUE(row->DeleteSubItem(2)); }), 0);
  EXPECT_EQ(paints([&] { row->InsertSubItem(1, "b"); }), 1);
  EXPECT_EQ(row->GetSubItem(1)->Text(), "b");
  EXPECT_EQ(row->GetSubItemIndex(row->GetSubItem(2)), 2);
  EXPECT_FALSE(row->DeleteSubItem(3));
  EXPECT_EQ(paints([&] { EXPECT_TRUE(row->DeleteSubItem(0)); }), 0);
  EXPECT_EQ(row->SubItemCount(), 2);
  EXPECT_EQ(paints([&] { row->GetSubItem(0)->SetText("B"); }), 1);
  // Two brackets ended once: no paint inside, one refresh at the end.
  EXPECT_EQ(paints([&] {
              items->BeginUpdate();
              items->BeginUpdate();
              for (int i = 0; i < 20; ++i) items->Add("x");
              row->GetSubItem(0)->SetText("b2");
              EXPECT_FALSE(view->ScrollBar()->isVisibleTo(view.get()));
              QCoreApplication::processEvents();
              EXPECT_EQ(counter.paints, 0);
              items->EndUpdate();
            }),
            1);
  EXPECT_FALSE(items->Updating());
  EXPECT_TRUE(view->ScrollBar()->isVisibleTo(view.get()));
  view->removeEventFilter(&counter);
}

// Scrolled by half a row under the header: no cell picture reaches over the header.
TEST_F(PanelList, CellImagesAreCutAtTheListTop) {
  vcl::TImageList images(16, 16);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  images.Add(red);
  view->SetImages(&images);
  view->AddSection("Kind");
  for (int i = 0; i < 20; ++i) {
    auto* row = items->Add(QString("r%1").arg(i));
    row->SetImageIndex(0);
    row->AddSubItem("k")->SetImageIndex(0);
  }
  ASSERT_TRUE(view->ScrollBar()->isVisibleTo(view.get()));
  for (int position : {0, 8}) {
    view->ScrollBar()->setValue(position);
    const QImage shot = Paint();
    int redInHeader = 0, redInRows = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < view->ListRect().Right; ++x)
        if (shot.pixelColor(x, y) == QColor(255, 0, 0)) ++(y < view->HeaderHeight() ? redInHeader : redInRows);
    EXPECT_EQ(redInHeader, 0) << position;
    EXPECT_GT(redInRows, 0) << position;
  }
  view->SetImages(nullptr);
}

// A click beside the thumb scrolls by an eighth of the content; the thumb stays the list's height.
TEST_F(PanelList, ClickBesideTheThumbScrollsAnEighthOfTheContent) {
  for (int i = 0; i < 40; ++i) items->Add(QString("r%1").arg(i));
  view->resize(200, 200);
  QScrollBar* bar = view->ScrollBar();
  ASSERT_TRUE(bar->isVisibleTo(view.get()));
  const int content = 40 * 16, page = view->ListRect().Height();
  EXPECT_EQ(bar->pageStep(), content / 8);
  EXPECT_EQ(bar->maximum(), content - page);
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = option.sliderValue = bar->value();
  option.pageStep = page;
  option.singleStep = bar->singleStep();
  option.subControls = QStyle::SC_All;
  const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  ASSERT_GT(groove.bottom() - thumb.bottom(), 4);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, (thumb.bottom() + groove.bottom()) / 2));
  EXPECT_EQ(bar->value(), content / 8);
}

TEST_F(PanelList, SectionsTradeWidthAndFit) {
  view->SetSectionWidth(0, 50);  // one section: nothing
  EXPECT_EQ(view->GetSectionWidth(0), 200);
  view->AddSection("B");
  view->AddSection("C");
  EXPECT_EQ(view->GetSectionWidth(1), 10);
  EXPECT_EQ(view->GetSectionsWidth(), 200);
  view->SetSectionWidth(2, 100);  // the last trades with the one before it
  EXPECT_EQ(view->GetSectionWidth(2), 10);  // its partner has no width to give
  view->SetSectionWidth(0, 500);
  EXPECT_EQ(view->GetSectionWidth(0), 180);  // the partner keeps its 10
  EXPECT_EQ(view->GetSectionsWidth(), 200);
  view->DeleteSection();
  EXPECT_EQ(view->GetSectionsCount(), 2);
  EXPECT_EQ(view->GetSectionsWidth(), 200);
  view->resize(35, 100);
  view->AddSection("C");
  EXPECT_EQ(view->GetSectionsCount(), 3);
  view->AddSection("D");  // 4 x 10 > 35
  EXPECT_EQ(view->GetSectionsCount(), 3);
  vcl::TImageList images(16, 16);
  view->SetHeaderHeight(5);
  view->SetHeaderImages(&images);
  EXPECT_EQ(view->HeaderHeight(), 18);
}

TEST_F(PanelList, OwnerDataAsksForVisibleRows) {
  view->SetOwnerData(true);
  EXPECT_EQ(items->Add("no"), nullptr);
  EXPECT_FALSE(items->Delete(0));
  items->SetCount(-1);
  EXPECT_EQ(items->Count(), 0);
  items->SetCount(100);
  EXPECT_EQ(items->GetItem(0), nullptr);
  // Without OnData only the backgrounds are drawn.
  QImage bare = Paint();
  EXPECT_EQ(vcl::FromQColor(bare.pixelColor(30, 17 + 8)), 0xE9E9E9);
  EXPECT_EQ(vcl::FromQColor(bare.pixelColor(30, 17 + 24)), 0xFFFFFF);
  std::vector<int> asked;
  view->OnData = [&](TObject*, int i, TOrbPanelListItem* row) {
    asked.push_back(i);
    row->SetText(QString("row %1").arg(i));
  };
  Paint();
  EXPECT_EQ(asked.front(), 0);
  EXPECT_LE(asked.size(), 12u);  // only the rows that show
  view->SetSelectedIndex(50);
  items->SetCount(10);
  EXPECT_EQ(view->SelectedIndex(), -1);
}

TEST_F(PanelList, EmbeddedControlGrowsTheSelectedRow) {
  for (int i = 0; i < 5; ++i) items->Add(QString("r%1").arg(i));
  QWidget control;
  control.resize(10, 50);
  view->SetControl(&control);
  view->SetSelectedIndex(2);
  EXPECT_EQ(view->GetItemPosition(3), 3 * 16 + 35);
  EXPECT_EQ(view->GetHeight(), 5 * 16 + 35);
  Paint();
  EXPECT_TRUE(control.isVisibleTo(view.get()));
  EXPECT_EQ(control.y(), 17 + 32);
  EXPECT_EQ(control.width(), view->ListRect().Width());
  // Arrow keys move the selection only with a control.
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->SelectedIndex(), 3);
  view->SetControl(nullptr);
  control.setParent(nullptr);
  QTest::keyClick(view.get(), Qt::Key_Down);
  EXPECT_EQ(view->SelectedIndex(), 3);
}

// Without a skin the colours are the application's and are drawn as they are.
TEST_F(PanelList, ApplicationsTextColoursAreKept) {
  items->Add("WWWWWW");
  for (vcl::TColor colour : {0x0000FFu, 0x808080u, 0x008000u, 0x00A000u}) {
    view->FontColor = colour;
    const QImage img = Paint();
    int exact = 0;
    for (int y = view->ListRect().Top; y < view->ListRect().Top + view->ItemHeight(); ++y)
      for (int x = 0; x < 150; ++x) exact += vcl::FromQColor(img.pixelColor(x, y)) == colour;
    EXPECT_GT(exact, 0) << std::hex << colour;
  }
}

// Setting or dropping the control re-lays out the list: its height counts in the scroll range.
TEST_F(PanelList, ControlChangesTheScrollRangeAtOnce) {
  for (int i = 0; i < 10; ++i) items->Add(QString("r%1").arg(i));
  view->SetSelectedIndex(1);
  ASSERT_FALSE(view->ScrollBar()->isVisibleTo(view.get()));
  QWidget control;
  control.resize(10, 100);
  view->SetControl(&control);
  EXPECT_TRUE(view->ScrollBar()->isVisibleTo(view.get()));
  EXPECT_EQ(view->ScrollBar()->maximum(), 9 * 16 + 101 - view->ListRect().Height());
  EXPECT_EQ(control.width(), view->ListRect().Width());
  view->SetControl(nullptr);
  EXPECT_FALSE(view->ScrollBar()->isVisibleTo(view.get()));
  control.setParent(nullptr);
}

// A control replaced by another goes back to the view's parent as it was: shown.
TEST_F(PanelList, ReplacedControlStaysShown) {
  QWidget parent;
  view->setParent(&parent);
  parent.show();
  for (int i = 0; i < 5; ++i) items->Add(QString("r%1").arg(i));
  auto* first = new QWidget;
  first->resize(10, 30);
  view->SetControl(first);
  view->SetSelectedIndex(1);
  Paint();
  ASSERT_TRUE(first->isVisibleTo(view.get()));
  QWidget second;
  second.resize(10, 30);
  view->SetControl(&second);
  EXPECT_EQ(first->parentWidget(), &parent);
  EXPECT_FALSE(first->isHidden());
  view->SetControl(nullptr);
  second.setParent(nullptr);
  view->setParent(nullptr);
}

TEST_F(PanelList, HeaderDragKeepsTheTotalAndRowClicksSelect) {
  for (int i = 0; i < 3; ++i) items->Add(QString("r%1").arg(i));
  view->AddSection("B");
  view->SetSectionWidth(0, 100);
  std::vector<std::string> log;
  view->OnSectionTrack = [&](TObject*, int s, int w, TPanelSectionTrackState st) {
    log.push_back(std::to_string(s) + ":" + std::to_string(w) + ":" + std::to_string(int(st)));
  };
  view->OnSectionClick = [&](TObject*, int s) { log.push_back("click " + std::to_string(s)); };
  view->OnClick = [&](TObject*) { log.push_back("click row"); };
  int y0 = -1;
  view->OnMouseDown = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int y) { y0 = y; };
  QTest::mouseMove(view.get(), QPoint(98, 8));
  EXPECT_EQ(view->Cursor(), vcl::crHSplit);
  QTest::mouseMove(view.get(), QPoint(3, 8));  // the left edge of section 0 is no border
  EXPECT_NE(view->Cursor(), vcl::crHSplit);
  QTest::mouseMove(view.get(), QPoint(98, 8));
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(98, 8));
  QTest::mouseMove(view.get(), QPoint(400, 8));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(400, 8));
  EXPECT_EQ(view->GetSectionWidth(0), 190);
  EXPECT_EQ(view->GetSectionWidth(1), 10);
  EXPECT_EQ(log.front(), "0:100:0");
  EXPECT_EQ(log.back(), "0:190:2");
  log.clear();
  QTest::mouseMove(view.get(), QPoint(50, 8));
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(50, 8));
  EXPECT_EQ(log, (std::vector<std::string>{"click 0"}));
  log.clear();
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(50, 17 + 16 + 4));
  EXPECT_EQ(view->SelectedIndex(), 1);
  EXPECT_EQ(y0, 20);
  EXPECT_EQ(log, (std::vector<std::string>{"click row"}));
  // Painting: the selected row in ItemActiveColor, the others alternating.
  QImage img = Paint();
  EXPECT_EQ(vcl::FromQColor(img.pixelColor(150, 17 + 24)), vcl::ColorToRGB(view->ItemActiveColor));
  EXPECT_EQ(vcl::FromQColor(img.pixelColor(150, 17 + 40)), 0xE9E9E9);
}

// Image lists and the embedded control freed while the view holds them: each reference becomes
// null, the selected row shrinks back, painting goes on, and the view's end touches none of them.
TEST_F(PanelList, FreedImageListsAndControlAreLetGo) {
  auto* images = new vcl::TImageList(16, 16);
  auto* header = new vcl::TImageList(20, 20);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  images->Add(red);
  header->Add(red);
  view->SetImages(images);
  view->SetHeaderImages(header);
  for (int i = 0; i < 3; ++i) items->Add(QString("r%1").arg(i))->SetImageIndex(0);
  const int rowY = view->HeaderHeight() + 8;
  EXPECT_EQ(vcl::FromQColor(Paint().pixelColor(10, rowY)), vcl::TColor(0x0000FF)) << "the image is drawn";
  delete images;
  EXPECT_EQ(view->Images(), nullptr);
  EXPECT_NE(vcl::FromQColor(Paint().pixelColor(10, rowY)), vcl::TColor(0x0000FF));
  delete header;
  EXPECT_EQ(view->HeaderImages(), nullptr);
  view->SetHeaderHeight(5);
  EXPECT_EQ(view->HeaderHeight(), 5) << "no floor from a freed header list";
  Paint();

  auto* control = new QWidget;
  control->resize(10, 50);
  view->SetControl(control);
  view->SetSelectedIndex(1);
  EXPECT_EQ(view->GetHeight(), 2 * 16 + 51);
  Paint();
  delete control;
  EXPECT_EQ(view->Control(), nullptr);
  EXPECT_EQ(view->GetHeight(), 3 * 16);
  EXPECT_EQ(view->GetItemPosition(2), 2 * 16);
  Paint();
  view.reset();
}

}  // namespace

namespace {

// A press on a check box in owner-data mode reports OnDataStateChange with the inverted state;
// a handler of it may free the list: the press ends there.
TEST(PanelListCheckBoxes, AStateChangeHandlerMayFreeTheList) {
  vcl_testing::App();
  RegisterOrbSkinControls();
  QImage picture(40, 10, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  QString box = "[box]\npictureindex=0\n";
  const char* keys[4] = {"checkimagerect", "activecheckimagerect", "uncheckimagerect", "activeuncheckimagerect"};
  for (int k = 0; k < 4; ++k) box += QString("%1=%2,0,%3,10\n").arg(keys[k]).arg(k * 10).arg(k * 10 + 10);
  vcl::TMemIniFile ini;
  ini.SetText("[SKINCONTROLS]\ncount=2\n0=OrbPanelListView:panellistview\n1=box:checkradio\n"
              "[OrbPanelListView]\npictureindex=0\nSkinCheckBoxName=box\n" + box);
  skin::TspSkinData data;
  data.LoadFromIni(ini, {picture});
  for (const bool freeIt : {false, true}) {
    SCOPED_TRACE(freeIt);
    auto* view = new TOrbPanelListView;
    QPointer<TOrbPanelListView> alive(view);
    view->resize(200, 150);
    view->SetSkinData(&data);
    view->SetShowStateImages(true);
    view->SetOwnerData(true);
    view->Items()->SetCount(5);
    view->show();
    view->OnData = [](TObject*, int i, TOrbPanelListItem* row) { row->SetText(QString("row %1").arg(i)); };
    std::vector<std::string> log;
    view->OnDataStateChange = [&](TObject*, int i, bool on) {
      log.push_back(std::to_string(i) + (on ? " on" : " off"));
      if (freeIt) delete alive.data();
    };
    // The check box lies left in the first row, below the header: pressed across until it reports.
    for (int y = 0; y < 60 && log.empty(); y += 2)
      for (int x = 0; x < 60 && log.empty(); x += 2) {
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(x, y));
        if (alive) QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(x, y));
      }
    ASSERT_FALSE(log.empty()) << "no press reached a check box";
    EXPECT_EQ(log.front(), "0 on");
    EXPECT_EQ(bool(alive), !freeIt);
    delete alive.data();
  }
}

// Header and key handlers that free the list: the release, the move, the section click, the
// section double click and the key that raised them end there.
TEST(PanelListFreed, ByItsHeaderAndKeyHandlers) {
  vcl_testing::App();
  enum Kind { up, move, sectionClick, sectionDouble, keySelection };
  for (Kind kind : {up, move, sectionClick, sectionDouble, keySelection}) {
    SCOPED_TRACE(int(kind));
    auto* view = new TOrbPanelListView;
    QPointer<TOrbPanelListView> alive(view);
    view->resize(200, 150);
    view->show();
    for (int i = 0; i < 4; ++i) view->Items()->Add(QString("r%1").arg(i));
    view->AddSection("B");
    view->SetSectionWidth(0, 100);
    auto freeIt = [&] { delete alive.data(); };
    switch (kind) {
      case up: view->OnHeaderMouseUp = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); }; break;
      case move: view->OnHeaderMouseMove = [&](TObject*, vcl::TShiftState, int, int) { freeIt(); }; break;
      case sectionClick: view->OnSectionClick = [&](TObject*, int) { freeIt(); }; break;
      case sectionDouble: view->OnSectionDblClick = [&](TObject*, int) { freeIt(); }; break;
      case keySelection: break;
    }
    if (kind == keySelection) {
      auto* control = new QWidget;  // the keys move the selection themselves with a control
      control->resize(50, 20);
      view->SetControl(control);
      view->SetSelectedIndex(0);
      view->OnChangeSelected = [&](TObject*, int) { freeIt(); };
      QTest::keyClick(view, Qt::Key_Down);
      delete control;
    } else if (kind == sectionDouble) {
      QTest::mouseMove(view, QPoint(40, 8));
      if (alive) QTest::mouseMove(view, QPoint(50, 8));
      if (alive) QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(50, 8));
    } else {
      QTest::mouseMove(view, QPoint(40, 8));
      if (alive) QTest::mouseMove(view, QPoint(50, 8));
      if (alive) QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 8));
      if (alive) QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(50, 8));
    }
    EXPECT_FALSE(alive);
    delete alive.data();
  }
}

// An owner-data count past the limit is ignored as a negative one is, and a row is at most
// kMaxItemHeight tall: the content height of the most rows at the tallest height is an int.
TEST_F(PanelList, OwnerDataCountAndRowHeightAtTheirLimits) {
  constexpr int kMax = TOrbPanelListItems::kMaxCount;
  view->SetOwnerData(true);
  for (auto [n, expected] : std::initializer_list<std::pair<int, int>>{
           {5, 5}, {kMax + 1, 5}, {INT_MAX, 5}, {INT_MIN, 5}, {-1, 5}, {0, 0}, {kMax, kMax}, {INT_MAX, kMax}}) {
    items->SetCount(n);
    ASSERT_EQ(items->Count(), expected) << n;
  }
  for (auto [h, expected] : std::initializer_list<std::pair<int, int>>{
           {INT_MIN, 16}, {0, 16}, {1, 1}, {4096, 4096}, {4097, 4096}, {INT_MAX, 4096}, {-1, 4096}}) {
    view->SetItemHeight(h);
    ASSERT_EQ(view->ItemHeight(), expected) << h;
  }
  EXPECT_EQ(view->GetHeight(), kMax * 4096);
  view->OnData = [](TObject*, int i, TOrbPanelListItem* row) { row->SetText(QString::number(i)); };
  view->SetSelectedIndex(kMax - 1);
  EXPECT_EQ(view->SelectedIndex(), kMax - 1);
  (void)Paint();
}

// Header heights at the int limits: negative ones are 0, one taller than a row may be is that
// tall, and the list lays out, paints and finds rows with any of them.
TEST_F(PanelList, HeaderHeightsAtTheLimits) {
  for (int i = 0; i < 30; ++i) items->Add(QString("r%1").arg(i));
  for (int h : {INT_MIN, -1, 0, 1, 17, 199, 200, 5000, INT_MAX}) {
    SCOPED_TRACE(h);
    view->SetHeaderHeight(h);
    EXPECT_EQ(view->HeaderHeight(), std::clamp(h, 0, TOrbPanelListView::kMaxItemHeight));
    view->resize(180, 200);
    (void)Paint();
    for (int y : {INT_MIN, -1, 0, 20, 199, INT_MAX}) EXPECT_GE(view->GetItemAt(5, y), -1);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_GE(view->SelectedIndex(), -1);
  }
}

// A row's cells go with ClearSubItems; a section's alignment reads back as set, and outside
// the sections, at the int limits, nothing is set and the read gives the left alignment.
TEST_F(PanelList, ClearedCellsAndSectionAlignments) {
  TOrbPanelListItem* row = items->Add("r");
  row->AddSubItem("a");
  row->AddSubItem("b");
  row->ClearSubItems();
  EXPECT_EQ(row->SubItemCount(), 0);
  EXPECT_EQ(row->GetSubItem(0), nullptr);
  view->AddSection("B");
  for (auto a : {skin::TAlignment::taRightJustify, skin::TAlignment::taCenter}) {
    view->SetSectionTextAlign(1, a);
    EXPECT_EQ(view->GetSectionTextAlign(1), a);
  }
  for (int i : {INT_MIN, -1, 2, INT_MAX}) {
    view->SetSectionTextAlign(i, skin::TAlignment::taCenter);
    EXPECT_EQ(view->GetSectionTextAlign(i), skin::TAlignment::taLeftJustify) << i;
  }
  EXPECT_EQ(view->GetSectionTextAlign(0), skin::TAlignment::taLeftJustify);
  (void)Paint();
}

}  // namespace
