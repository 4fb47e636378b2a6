// The skinned list view driven as a user would (clicks with Ctrl and Shift, keys, header
// clicks and border drags, check boxes, label editing) and by its callers (sorting, the
// custom-draw steps, events, scroll bars, the skinned header at a few pixels).
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "skin/skin_list_view.h"
#include "vcl/inifiles.h"
#include "vcl_testing/qt_app.h"

using namespace skin;

namespace {

class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    view = std::make_unique<TspSkinCustomListView>();
    view->resize(300, 200);
    view->SetViewStyle(vsReport);
    for (const char* c : {"Name", "Size", "Kind"}) {
      TListColumn* col = view->Columns()->Add();
      col->SetCaption(c);
      col->SetWidth(80);
    }
    const char* rows[][3] = {{"delta", "4", "b"}, {"alpha", "1", "c"}, {"charlie", "3", "a"}, {"bravo", "2", "d"}};
    for (auto& r : rows) {
      TListItem* item = view->Items()->Add();
      item->Caption = r[0];
      item->SubItems = QStringList{r[1], r[2]};
    }
    view->show();
  }
  QPoint Label(int i) const {
    TRect r = view->ItemRect(i, drLabel);
    return QPoint(r.Left + 8, (r.Top + r.Bottom) / 2);
  }
  void Click(int i, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(view.get(), Qt::LeftButton, mods, Label(i)); }
  std::string Selection() const {
    std::string s;
    for (int i = 0; i < view->GetCount(); ++i)
      if (view->GetItem(i)->Selected()) s += view->GetItem(i)->Caption.toStdString() + " ";
    return s;
  }
  std::string Order() const {
    std::string s;
    for (int i = 0; i < view->GetCount(); ++i) s += view->GetItem(i)->Caption.toStdString() + " ";
    return s;
  }
  std::unique_ptr<TspSkinCustomListView> view;
};

TEST_F(ListView, ReportLayoutHasAHeaderAndColumnCells) {
  const int hh = view->HeaderHeight();
  EXPECT_GT(hh, 0);
  TRect b = view->ItemRect(0, drBounds);
  EXPECT_EQ(b.Top, hh);
  EXPECT_EQ(b.Right - b.Left, 240) << "the row spans the columns";
  EXPECT_EQ(view->ItemRect(0, drLabel).Right, 80);
  EXPECT_EQ(view->SubItemRect(1, 2), (TRect{160, b.Top + b.Height(), 240, b.Top + 2 * b.Height()}));
  EXPECT_EQ(view->ColumnAt(100), 1);
  EXPECT_EQ(view->ColumnAt(250), -1);
  view->SetShowColumnHeaders(false);
  EXPECT_EQ(view->HeaderHeight(), 0);
  EXPECT_EQ(view->ItemRect(0, drBounds).Top, 0);
  view->SetShowColumnHeaders(true);
  // Other styles have no header.
  view->SetViewStyle(vsList);
  EXPECT_EQ(view->HeaderHeight(), 0);
}

TEST_F(ListView, ClicksSelectWithCtrlAndShiftInMultiSelect) {
  Click(1);
  EXPECT_EQ(Selection(), "alpha ");
  Click(2, Qt::ControlModifier);  // single selection: Ctrl is a plain click
  EXPECT_EQ(Selection(), "charlie ");
  view->SetMultiSelect(true);
  Click(0);
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(Selection(), "delta charlie ");
  Click(0, Qt::ControlModifier);  // toggles off
  EXPECT_EQ(Selection(), "charlie ");
  EXPECT_EQ(view->FocusedIndex(), 0);
  Click(1);
  Click(3, Qt::ShiftModifier);  // range from the anchor
  EXPECT_EQ(Selection(), "alpha charlie bravo ");
  EXPECT_EQ(view->SelCount(), 3);
  Click(0, Qt::ShiftModifier | Qt::ControlModifier);  // range added to the selection
  EXPECT_EQ(Selection(), "delta alpha charlie bravo ");
  // A click on empty space clears the selection.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(280, 150));
  EXPECT_EQ(Selection(), "");
  // Leaving multi-selection keeps the first selected item only.
  view->SelectAll();
  view->SetMultiSelect(false);
  EXPECT_EQ(Selection(), "delta ");
}

TEST_F(ListView, KeysMoveFocusAndExtendTheSelection) {
  view->SetMultiSelect(true);
  Click(0);
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Selection(), "delta alpha charlie ");
  QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);  // focus only
  EXPECT_EQ(view->FocusedIndex(), 3);
  EXPECT_EQ(Selection(), "delta alpha charlie ");
  QTest::keyClick(view.get(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(Selection(), "delta alpha charlie bravo ");
  QTest::keyClick(view.get(), Qt::Key_Home);
  EXPECT_EQ(Selection(), "delta ");
  QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelCount(), 4);
  QTest::keyClick(view.get(), Qt::Key_End);
  EXPECT_EQ(Selection(), "bravo ");
}

TEST_F(ListView, CheckBoxesToggleByClickAndSpaceThroughOnChanging) {
  view->SetCheckboxes(true);
  std::vector<std::string> log;
  bool veto = false;
  view->OnChanging = [&](TObject*, TListItem* item, TItemChange change, bool& allow) {
    if (change == ctState && veto) allow = false;
    (void)item;
  };
  view->OnChange = [&](TObject*, TListItem* item, TItemChange change) {
    if (change == ctState) log.push_back(item->Caption.toStdString() + (item->Checked() ? "+" : "-"));
  };
  TRect box = view->StateRect(1);
  ASSERT_FALSE(box.IsEmpty());
  EXPECT_LT(box.Right, view->ItemRect(1, drIcon).Left + 1) << "the box stands left of the icon";
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2));
  EXPECT_TRUE(view->GetItem(1)->Checked());
  EXPECT_FALSE(view->GetItem(1)->Selected()) << "a press on the box only checks";
  QTest::keyClick(view.get(), Qt::Key_Space);
  EXPECT_FALSE(view->GetItem(1)->Checked());
  veto = true;
  QTest::keyClick(view.get(), Qt::Key_Space);
  EXPECT_FALSE(view->GetItem(1)->Checked()) << "OnChanging refused";
  EXPECT_EQ(log, (std::vector<std::string>{"alpha+", "alpha-"}));
}

TEST_F(ListView, StateImagesStandLeftOfTheIcon) {
  vcl::TImageList states(8, 8);
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(Qt::red);
  states.Add(red);
  view->SetColor(vcl::clWhite);
  view->SetStateImages(&states);
  view->GetItem(0)->StateIndex = 0;
  TRect r = view->StateRect(0);
  EXPECT_EQ(r.Width(), 8);
  vcl::TBitmap bmp(view->width(), view->height());
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(r.Left + 3, r.Top + 3), 0x0000FF);
  TRect r1 = view->StateRect(1);
  EXPECT_EQ(bmp.Canvas().Pixel(r1.Left + 3, r1.Top + 3), 0xFFFFFF) << "no state index, no picture";
}

// Image lists freed while the view holds them leave their slots empty: the layout falls back to
// its default sizes and painting reads none of them; the view's end touches none of them.
TEST_F(ListView, FreedImageListsAreLetGo) {
  auto* states = new vcl::TImageList(8, 8);
  auto* small = new vcl::TImageList(20, 20);
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(Qt::red);
  states->Add(red);
  small->Add(red);
  view->SetColor(vcl::clWhite);
  view->SetStateImages(states);
  view->SetSmallImages(small);
  view->SetLargeImages(small);
  view->GetItem(0)->StateIndex = 0;
  view->GetItem(0)->ImageIndex = 0;
  const TRect state = view->StateRect(0);
  vcl::TBitmap bmp(view->width(), view->height());
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(state.Left + 3, state.Top + 3), 0x0000FF);
  delete states;
  EXPECT_EQ(view->StateImages(), nullptr);
  EXPECT_EQ(view->StateRect(0).Width(), 0) << "no state column without a list";
  delete small;
  EXPECT_EQ(view->SmallImages(), nullptr);
  EXPECT_EQ(view->LargeImages(), nullptr);
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(state.Left + 3, state.Top + 3), 0xFFFFFF);
  view->SetViewStyle(vsIcon);
  view->DrawItems(bmp.Canvas());
  view.reset();
}

// An image list whose earlier free notice destroys the view: the view's own notices, for each
// slot it fills, are not called on the destroyed view.
TEST_F(ListView, DestroyedByAnotherFreeNoticeOfItsImageList) {
  auto* list = new vcl::TImageList(8, 8);
  const char key = 0;
  list->FreeNotification(&key, [this] { view.reset(); });
  view->SetLargeImages(list);
  view->SetSmallImages(list);
  view->SetStateImages(list);
  delete list;
  EXPECT_EQ(view, nullptr);
}

TEST_F(ListView, LabelEditingCommitsCancelsAndCanBeRefused) {
  std::vector<std::string> log;
  bool allow = true;
  view->OnEditing = [&](TObject*, TListItem* item, bool& ok) {
    log.push_back("editing " + item->Caption.toStdString());
    ok = allow;
  };
  view->OnEdited = [&](TObject*, TListItem*, QString& text) {
    log.push_back("edited " + text.toStdString());
    text = text.toUpper();
  };
  TListItem* item = view->GetItem(2);
  ASSERT_TRUE(item->EditCaption());
  ASSERT_TRUE(view->IsEditing());
  QLineEdit* editor = view->EditControl();
  EXPECT_EQ(editor->text(), "charlie");
  editor->setText("echo");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(view->IsEditing());
  EXPECT_EQ(item->Caption, "ECHO");
  ASSERT_TRUE(item->EditCaption());
  view->EditControl()->setText("dropped");
  QTest::keyClick(view->EditControl(), Qt::Key_Escape);
  EXPECT_EQ(item->Caption, "ECHO");
  allow = false;
  EXPECT_FALSE(item->EditCaption());
  EXPECT_FALSE(view->IsEditing());
  view->ReadOnly = true;
  allow = true;
  EXPECT_FALSE(item->EditCaption());
  EXPECT_EQ(log, (std::vector<std::string>{"editing charlie", "edited echo", "editing ECHO", "editing ECHO"}));
  // F2 edits the focused item; deleting it while editing ends the edit without a commit.
  view->ReadOnly = false;
  Click(1);
  QTest::keyClick(view.get(), Qt::Key_F2);
  ASSERT_TRUE(view->IsEditing());
  EXPECT_EQ(view->EditedItem(), view->GetItem(1));
  view->Items()->Delete(1);
  EXPECT_FALSE(view->IsEditing());
}

TEST_F(ListView, ClickOnTheSelectedLabelStartsAnEditAfterTheDoubleClickTime) {
  Click(0);
  ASSERT_FALSE(view->IsEditing());
  Click(0);
  EXPECT_FALSE(view->IsEditing()) << "not at once";
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->IsEditing(); }, 3000));
  view->EndEdit(false);
  // A double click does not edit.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, Label(0));
  QTest::mouseDClick(view.get(), Qt::LeftButton, {}, Label(0));
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  EXPECT_FALSE(view->IsEditing());
}

TEST_F(ListView, SortingByCaptionByOnCompareAndOnCaptionChange) {
  view->SetMultiSelect(true);
  Click(1);  // alpha, focused
  EXPECT_TRUE(view->AlphaSort());
  EXPECT_EQ(Order(), "alpha bravo charlie delta ");
  EXPECT_EQ(view->ItemFocused()->Caption, "alpha") << "focus follows its item";
  // By the second column, descending, through OnCompare.
  view->OnCompare = [](TObject*, TListItem* a, TListItem* b, long data, int& result) {
    result = int(data) * a->SubItems[0].compare(b->SubItems[0]);
  };
  view->CustomSort(nullptr, -1);
  EXPECT_EQ(Order(), "delta charlie bravo alpha ");
  view->OnCompare = nullptr;
  view->SetSortType(stText);
  EXPECT_EQ(Order(), "alpha bravo charlie delta ");
  view->GetItem(0)->SetCaption("zulu");
  EXPECT_EQ(Order(), "bravo charlie delta zulu ");
  // Items added inside an update are sorted at its end.
  view->BeginUpdate();
  view->Items()->Add()->Caption = "able";
  view->EndUpdate();
  EXPECT_EQ(Order(), "able bravo charlie delta zulu ");
}

TEST_F(ListView, HeaderClicksFireOnColumnClickAndBordersResize) {
  std::vector<int> clicked;
  view->OnColumnClick = [&](TObject*, TListColumn* c) { clicked.push_back(c->Index()); };
  const int y = view->HeaderHeight() / 2;
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(120, y));
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, y));
  EXPECT_EQ(clicked, (std::vector<int>{1, 0}));
  view->ColumnClick = false;
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, y));
  EXPECT_EQ(clicked.size(), 2u);
  // Pressed in one section and released in another: no click.
  view->ColumnClick = true;
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, y));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(120, y));
  EXPECT_EQ(clicked.size(), 2u);
  // Dragging the first border by 30 pixels widens the first column.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(80, y));
  QTest::mouseMove(view.get(), QPoint(110, y));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(110, y));
  EXPECT_EQ(view->Columns()->Items(0)->Width(), 110);
  EXPECT_EQ(clicked.size(), 2u);
  view->Columns()->Items(0)->MinWidth = 20;
  view->Columns()->Items(0)->SetWidth(5);
  EXPECT_EQ(view->Columns()->Items(0)->Width(), 20);
}

// Dragging a section elsewhere among the sections changes the display order (not the
// columns' indices or the sub-items they show), and the cells, the hit tests and the header
// follow it; a press and release without a move stays a click.
TEST_F(ListView, DraggedHeaderSectionsReorderTheColumns) {
  std::vector<int> clicked;
  int dragged = 0;
  view->OnColumnClick = [&](TObject*, TListColumn* c) { clicked.push_back(c->Index()); };
  view->OnColumnDragged = [&](TObject* sender) {
    EXPECT_EQ(sender, view.get());
    ++dragged;
  };
  const int y = view->HeaderHeight() / 2;
  auto drag = [&](int from, int to) {
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(from, y));
    QTest::mouseMove(view.get(), QPoint((from + to) / 2, y));
    QTest::mouseMove(view.get(), QPoint(to, y));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(to, y));
  };
  // "Name" (0..80) dropped near the right end of "Kind" (160..240) lands after it.
  drag(30, 230);
  EXPECT_EQ(view->Columns()->Order(), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(dragged, 1);
  EXPECT_TRUE(clicked.empty()) << "a drag is no click";
  EXPECT_EQ(view->Columns()->Items(0)->Index(), 0);
  EXPECT_EQ(view->Columns()->Items(0)->Position(), 2);
  EXPECT_EQ(view->Columns()->Items(1)->Position(), 0);
  EXPECT_EQ(view->ColumnAt(10), 1);
  EXPECT_EQ(view->ColumnAt(100), 2);
  EXPECT_EQ(view->ColumnAt(200), 0);
  // The cells moved with their sections; the caption and its icon are in the last section now.
  const TRect b = view->ItemRect(1, drBounds);
  EXPECT_EQ(view->SubItemRect(1, 1), (TRect{0, b.Top, 80, b.Bottom}));
  EXPECT_EQ(view->SubItemRect(1, 2), (TRect{80, b.Top, 160, b.Bottom}));
  EXPECT_EQ(view->SubItemRect(1, 0), (TRect{160, b.Top, 240, b.Bottom}));
  EXPECT_EQ(view->ItemRect(1, drLabel).Right, 240);
  EXPECT_GE(view->ItemRect(1, drIcon).Left, 160);
  TListItem* hit = nullptr;
  EXPECT_EQ(view->HitTest(200, (b.Top + b.Bottom) / 2, &hit), htOnLabel);
  EXPECT_EQ(hit, view->GetItem(1));
  EXPECT_EQ(view->HitTest(40, (b.Top + b.Bottom) / 2, &hit), htOnItem);
  EXPECT_EQ(view->GetItem(1)->SubItems, (QStringList{"1", "c"})) << "the data stays";
  // A plain click is still a click, on the section now under the pointer.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, y));
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(10, y));
  EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
  EXPECT_EQ(dragged, 1);
  // A move within the drag distance is no drag; dropped on its own place nothing changes.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(100, y));
  QTest::mouseMove(view.get(), QPoint(102, y));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(102, y));
  EXPECT_EQ(clicked, (std::vector<int>{0, 1, 2}));
  drag(100, 130);
  EXPECT_EQ(dragged, 1);
  EXPECT_EQ(view->Columns()->Order(), (std::vector<int>{1, 2, 0}));
  // Borders still resize, in the order shown: the first border is "Size"'s right edge.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(80, y));
  QTest::mouseMove(view.get(), QPoint(100, y));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(100, y));
  EXPECT_EQ(view->Columns()->Items(1)->Width(), 100);
  EXPECT_EQ(view->Columns()->Items(0)->Width(), 80);
  EXPECT_EQ(dragged, 1);
  // Back to the front: "Name" dropped left of the first section.
  drag(230, 2);
  EXPECT_EQ(view->Columns()->Order(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dragged, 2);
  EXPECT_EQ(view->ItemRect(1, drLabel).Right, 80);
  // Removing a column keeps the others' order.
  view->Columns()->Move(2, 0);
  view->Columns()->Delete(0);
  EXPECT_EQ(view->Columns()->Order(), (std::vector<int>{1, 0}));
  EXPECT_EQ(view->Columns()->Items(1)->Caption(), "Kind");
  EXPECT_FALSE(view->Columns()->Move(1, 0));
}

TEST_F(ListView, ScrollBarsAppearAndScroll) {
  EXPECT_TRUE(view->VScrollBar()->isHidden());
  for (int i = 0; i < 40; ++i) view->Items()->Add()->Caption = QString("row %1").arg(i);
  ASSERT_FALSE(view->VScrollBar()->isHidden());
  EXPECT_EQ(view->VScrollBar()->Binding().SkinDataName(), "vscrollbar");
  EXPECT_TRUE(view->HScrollBar()->isHidden()) << "the columns fit";
  view->VScrollBar()->setValue(50);
  EXPECT_EQ(view->TopOffset(), 50);
  view->GetItem(43)->MakeVisible(false);
  EXPECT_LE(view->ItemRect(43, drBounds).Bottom, view->ItemArea().Bottom);
  EXPECT_EQ(view->VScrollBar()->value(), view->TopOffset());
  view->Columns()->Items(2)->SetWidth(400);
  EXPECT_FALSE(view->HScrollBar()->isHidden());
  view->HScrollBar()->setValue(30);
  EXPECT_EQ(view->ItemRect(0, drBounds).Left, -30);
  // The list style scrolls sideways only.
  for (int i = 0; i < 60; ++i) view->Items()->Add()->Caption = QString("more %1").arg(i);
  view->SetViewStyle(vsList);
  EXPECT_TRUE(view->VScrollBar()->isHidden());
  EXPECT_FALSE(view->HScrollBar()->isHidden());
  // A smaller content brings the offset back into range.
  view->SetViewStyle(vsReport);
  view->SetTopOffset(400);
  view->Items()->Clear();
  EXPECT_EQ(view->TopOffset(), 0);
}

TEST_F(ListView, FourViewStylesLayOutItems) {
  struct Case {
    TViewStyle style;
    bool sideBySide;  // items 0 and 1 in one row
  };
  for (Case c : {Case{vsIcon, true}, Case{vsSmallIcon, true}, Case{vsList, false}, Case{vsReport, false}}) {
    SCOPED_TRACE(c.style);
    view->SetViewStyle(c.style);
    TRect a = view->ItemRect(0, drBounds), b = view->ItemRect(1, drBounds);
    EXPECT_EQ(a.Top == b.Top, c.sideBySide);
    EXPECT_EQ(view->GetItemAt((b.Left + b.Right) / 2 + (c.style == vsReport ? 0 : 0), view->ItemRect(1, drLabel).Top + 3),
              view->GetItem(1));
  }
  // In the icon view Right moves one item, Down one row.
  view->SetViewStyle(vsIcon);
  view->SetFocusedIndex(0);
  QTest::keyClick(view.get(), Qt::Key_Right);
  EXPECT_EQ(view->FocusedIndex(), 1);
  TIconOptions o = view->IconOptions();
  o.Arrangement = iaLeft;
  view->SetIconOptions(o);
  EXPECT_EQ(view->ItemRect(0, drBounds).Left, view->ItemRect(1, drBounds).Left) << "arranged top to bottom";
}

TEST_F(ListView, CustomDrawStepsAndEvents) {
  std::vector<std::string> log;
  view->OnInsert = [&](TObject*, TListItem* item) { log.push_back("insert " + std::to_string(item->Index())); };
  view->OnDeletion = [&](TObject*, TListItem* item) { log.push_back("delete " + item->Caption.toStdString()); };
  view->Items()->Insert(1)->Caption = "new";
  view->Items()->Delete(1);
  EXPECT_EQ(log, (std::vector<std::string>{"insert 1", "delete new"}));
  // An item drawn by its handler alone gets no sub-item steps; others get one per column.
  int subItems = 0;
  view->OnCustomDrawItem = [&](TObject*, TListItem* item, TCustomDrawState, bool& d) { d = item->Index() != 0; };
  view->OnCustomDrawSubItem = [&](TObject*, TListItem*, int, TCustomDrawState, bool&) { ++subItems; };
  vcl::TBitmap bmp(view->width(), view->height());
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(subItems, 3 * 2);
  // The default sub-item look draws the text in its cell.
  view->OnCustomDrawItem = nullptr;
  view->OnCustomDrawSubItem = nullptr;
  view->SetColor(vcl::clWhite);
  view->DrawItems(bmp.Canvas());
  TRect cell = view->SubItemRect(0, 1);
  bool ink = false;
  for (int x = cell.Left; x < cell.Right; ++x)
    for (int y = cell.Top; y < cell.Bottom; ++y) ink = ink || bmp.Canvas().Pixel(x, y) != 0xFFFFFF;
  EXPECT_TRUE(ink);
  // The info tip comes from OnInfoTip.
  QString asked;
  view->OnInfoTip = [&](TObject*, TListItem* item, QString& tip) { asked = tip = item->Caption; };
  QHelpEvent help(QEvent::ToolTip, Label(3), view->mapToGlobal(Label(3)));
  QApplication::sendEvent(view.get(), &help);
  EXPECT_EQ(asked, "bravo");
}

TEST_F(ListView, AutomaticDragReportsStartOverDropAndEnd) {
  view->DragMode = dmAutomatic;
  std::vector<std::string> log;
  view->OnStartDrag = [&](TObject*) { log.push_back("start"); };
  view->OnDragOver = [&](TObject*, TObject* source, int, int y, TDragState, bool& accept) {
    accept = source == view.get() && y > view->ItemRect(2, drBounds).Top;
  };
  view->OnDragDrop = [&](TObject*, TObject*, int, int) { log.push_back("drop"); };
  view->OnEndDrag = [&](TObject*, TObject* target, int, int) { log.push_back(target ? "end on target" : "end"); };
  QTest::mousePress(view.get(), Qt::LeftButton, {}, Label(0));
  QTest::mouseMove(view.get(), Label(0) + QPoint(2, 0));
  EXPECT_FALSE(view->Dragging()) << "a few pixels are no drag";
  QTest::mouseMove(view.get(), Label(3));
  EXPECT_TRUE(view->Dragging());
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, Label(3));
  QTest::mousePress(view.get(), Qt::LeftButton, {}, Label(3));
  QTest::mouseMove(view.get(), Label(0));
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, Label(0));
  EXPECT_EQ(log, (std::vector<std::string>{"start", "drop", "end on target", "start", "end"}));
}

// With a skin the header sections come from the button object and the check boxes from the
// check box object, each by its state.
TEST_F(ListView, SkinnedHeaderAndCheckBoxes) {
  QImage picture(60, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));                       // header: blue
  for (int y = 0; y < 20; ++y)
    for (int x = 30; x < 60; ++x) picture.setPixelColor(x, y, x < 45 ? QColor(0, 255, 0) : QColor(255, 0, 0));
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=2\n0=resizebutton:button\n1=checkbox:checkradio\n"
      "[resizebutton]\npictureindex=0\nskinrect=0,0,30,20\nlefttoppoint=2,2\nrighttoppoint=28,2\n"
      "leftbottompoint=2,18\nrightbottompoint=28,18\nfontcolor=65535\n"
      "[checkbox]\npictureindex=0\ncheckimagerect=30,0,40,10\nuncheckimagerect=45,0,55,10\n");
  TspSkinData data;
  data.LoadFromIni(ini, {picture});
  view->SetSkinData(&data);
  view->SetCheckboxes(true);
  view->GetItem(0)->SetChecked(true);
  EXPECT_EQ(view->HeaderHeight(), 20);
  vcl::TBitmap bmp(view->width(), view->height());
  view->DrawItems(bmp.Canvas());
  EXPECT_EQ(bmp.Canvas().Pixel(1, 1), 0xFF0000) << "header section from the skin";
  EXPECT_EQ(bmp.Canvas().Pixel(290, 1), 0xFF0000) << "and the rest of the band";
  TRect on = view->StateRect(0), off = view->StateRect(1);
  EXPECT_EQ(on.Width(), 10);
  EXPECT_EQ(bmp.Canvas().Pixel(on.Left + 5, on.Top + 5), 0x00FF00);
  EXPECT_EQ(bmp.Canvas().Pixel(off.Left + 5, off.Top + 5), 0x0000FF);
  view->SetSkinData(nullptr);
}

// An owner-data count or a reservation past the limit would make or reserve billions of items:
// the count is refused, the reservation kept to the limit; negative ones are none.
TEST_F(ListView, CountsAndReservationsPastTheLimit) {
  constexpr int kMax = TListItems::kMaxCount;
  for (auto [n, expected] : std::initializer_list<std::pair<int, int>>{
           {INT_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {kMax, kMax}, {kMax + 1, kMax}, {INT_MAX, kMax}}) {
    view->SetAllocBy(n);
    ASSERT_EQ(view->AllocBy(), expected) << n;
  }
  view->SetOwnerData(true);
  TListItems* items = view->Items();
  for (auto [n, expected] : std::initializer_list<std::pair<int, int>>{
           {3, 3}, {kMax + 1, 3}, {INT_MAX, 3}, {INT_MIN, 0}, {1, 1}, {-1, 0}, {kMax, kMax}, {INT_MAX, kMax}, {2, 2}}) {
    items->SetCount(n);
    ASSERT_EQ(items->Count(), expected) << n;
  }
  EXPECT_EQ(items->Item(1)->Index(), 1);
  EXPECT_EQ(items->Item(2), nullptr);
}

}  // namespace
