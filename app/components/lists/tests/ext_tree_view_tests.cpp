// The tree driven by simulated mouse and keys: selection, ranges, check boxes, expansion,
// the editor, header resizing, sorting, drag scrolling; its painting at a few pixels in the
// default and a skinned look.
#include <QImage>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "skin/skin_data.h"
#include "vcl/inifiles.h"
#include "event_pump.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

class TreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    tree = std::make_unique<TOrbExtTreeView>();
    tree->resize(200, 200);
    tree->show();
    items = tree->Items();
  }
  // Row y (client) of the n-th visible row's middle.
  int RowY(int n) const { return tree->HeaderBand() + n * tree->ItemHeight() + tree->ItemHeight() / 2; }
  void Press(int x, int y, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(tree.get(), Qt::LeftButton, mods, QPoint(x, y)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(tree.get(), key, mods); }
  std::string Selected() {
    std::string s;
    std::vector<TOrbExtTreeViewNode*> list;
    tree->GetSelections(list);
    for (auto* n : list) s += n->Text().toStdString() + " ";
    return s;
  }
  QImage Paint() {
    vcl::TBitmap bmp(tree->width(), tree->height());
    tree->DrawItems(bmp);
    return bmp.Image().copy();
  }
  std::unique_ptr<TOrbExtTreeView> tree;
  TOrbExtTreeViewNodes* items = nullptr;
};

TEST_F(TreeView, PlainPressSelectsAndScrollsIntoView) {
  for (int i = 0; i < 30; ++i) items->Add(nullptr, QString("n%1").arg(i));
  Press(100, RowY(3));
  EXPECT_EQ(Selected(), "n3 ");
  // Down to the bottom row scrolls it fully into view.
  for (int i = 0; i < 12; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(Selected(), "n15 ");
  auto* n = items->GetItem(15);
  EXPECT_LE(tree->GetItemPosition(n) + tree->ItemHeight(), tree->GetClientHeight());
  // Ctrl+Down scrolls a row and keeps the selection.
  int before = tree->VScrollBar()->value();
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(tree->VScrollBar()->value(), before + 16);
  EXPECT_EQ(Selected(), "n15 ");
}

TEST_F(TreeView, ShiftRangesAndShiftArrows) {
  for (int i = 0; i < 8; ++i) items->Add(nullptr, QString("n%1").arg(i));
  tree->SetMultiSelect(true);
  Press(100, RowY(1));
  Press(100, RowY(6), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), "n1 n2 n3 n4 n5 n6 ");
  Press(100, RowY(0), Qt::ShiftModifier);
  EXPECT_EQ(Selected(), "n0 n1 ");
  Press(100, RowY(2));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), "n2 n3 n4 n5 ");
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), "n2 n3 n4 ");
  Press(100, RowY(7), Qt::ControlModifier);
  EXPECT_EQ(Selected(), "n2 n3 n4 n7 ");
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(tree->GetSelectionCount(), 8);
  // A right press on an unselected node selects it alone, even with MultiSelect.
  tree->SetSelected(nullptr);
  items->GetItem(0)->SetSelected(true);
  QTest::mouseClick(tree.get(), Qt::RightButton, {}, QPoint(100, RowY(4)));
  EXPECT_EQ(Selected(), "n4 ");
}

TEST_F(TreeView, CheckBoxPressAndSpaceToggle) {
  auto* a = items->Add(nullptr, "a");
  auto* b = items->Add(nullptr, "b");
  auto* c = items->Add(nullptr, "c");
  auto* c1 = items->AddChild(c, "c1");
  items->AddChild(c, "c2");
  c1->SetChecked(chkChecked);
  ASSERT_EQ(c->Checked(), chkGrayed);
  // Without check boxes nothing toggles.
  int boxX = tree->GetItemOffSet(a, 2) + 3;
  Press(boxX, RowY(0));
  EXPECT_EQ(a->Checked(), chkUnchecked);
  tree->SetShowStateImages(true);
  bool veto = true;
  tree->OnChangeState = [&](TObject*, TOrbExtTreeViewNode*, TOrbCheckState, bool& allow) { allow = !veto; };
  Press(boxX, RowY(0));
  EXPECT_EQ(a->Checked(), chkUnchecked);
  veto = false;
  Press(boxX, RowY(0));
  EXPECT_EQ(a->Checked(), chkChecked);
  // Space on three selected nodes, the first grayed, checks all three.
  tree->SetMultiSelect(true);
  c->SetSelected(true);
  a->SetSelected(true);
  b->SetSelected(true);
  a->SetChecked(chkUnchecked);
  std::vector<TOrbExtTreeViewNode*> order{c, a, b};
  c->MoveTo(a, naAddFirst);  // c first in display order
  Key(Qt::Key_Space);
  EXPECT_EQ(a->Checked(), chkChecked);
  EXPECT_EQ(b->Checked(), chkChecked);
  EXPECT_EQ(c->Checked(), chkChecked);
}

TEST_F(TreeView, ExpandButtonAndAutoExpand) {
  auto* p = items->Add(nullptr, "p");
  auto* k = items->AddChild(p, "k");
  items->Add(nullptr, "q");
  TRect e = tree->GetExpandRect(p);
  Press(e.Left + 2, tree->HeaderBand() + e.Top + 2);
  EXPECT_TRUE(p->Expanded());
  EXPECT_TRUE(Selected().empty());
  k->SetSelected(true);
  tree->AutoExpand = true;
  Press(150, RowY(0));  // anywhere on the row collapses it and deselects the child
  EXPECT_FALSE(p->Expanded());
  EXPECT_FALSE(k->Selected());
  EXPECT_TRUE(Selected().empty());
  // Right and Left expand and collapse the selected nodes.
  tree->AutoExpand = false;
  Press(150, RowY(0));
  Key(Qt::Key_Right);
  EXPECT_TRUE(p->Expanded());
  Key(Qt::Key_Left);
  EXPECT_FALSE(p->Expanded());
}

TEST_F(TreeView, EditorOpensCommitsAndCancels) {
  auto* n = items->Add(nullptr, "old");
  n->SetSelected(true);
  tree->SetReadOnly(false);
  bool allow = false;
  tree->OnEditing = [&](TObject*, TOrbExtTreeViewNode*, bool& a, QString& text) {
    a = allow;
    text = "shown";
  };
  Key(Qt::Key_F2);
  EXPECT_FALSE(tree->Editor()->isVisible());
  allow = true;
  Key(Qt::Key_F2);
  ASSERT_TRUE(tree->Editor()->isVisible());
  EXPECT_EQ(tree->Editor()->Text(), "shown");
  QLineEdit* edit = tree->Editor()->LineEdit();
  edit->setText("");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(tree->Editor()->isVisible());
  EXPECT_EQ(n->Text(), "");
  Key(Qt::Key_F2);
  edit->setText("ignored");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(n->Text(), "");
  tree->SetReadOnly(true);
  Key(Qt::Key_F2);
  EXPECT_FALSE(tree->Editor()->isVisible());
}

TEST_F(TreeView, HeaderBorderDragResizesAndReportsTrack) {
  tree->SetSectionWidth(0, 80);
  tree->AddSection("B");
  tree->SetSectionWidth(1, 60);
  std::vector<std::string> log;
  tree->OnSectionTrack = [&](TObject*, int s, int w, TSectionTrackState st) {
    log.push_back(std::to_string(s) + ":" + std::to_string(w) + ":" + std::to_string(int(st)));
  };
  tree->OnSectionClick = [&](TObject*, int s) { log.push_back("click " + std::to_string(s)); };
  QTest::mouseMove(tree.get(), QPoint(79, 8));
  EXPECT_EQ(tree->Cursor(), vcl::crHSplit);
  QTest::mousePress(tree.get(), Qt::LeftButton, {}, QPoint(79, 8));
  QTest::mouseMove(tree.get(), QPoint(99, 8));
  QTest::mouseMove(tree.get(), QPoint(-200, 8));
  QTest::mouseRelease(tree.get(), Qt::LeftButton, {}, QPoint(-200, 8));
  EXPECT_EQ(tree->GetSectionWidth(0), 10);
  EXPECT_EQ(log, (std::vector<std::string>{"0:80:0", "0:100:1", "0:10:1", "0:10:2"}));
  log.clear();
  QTest::mouseMove(tree.get(), QPoint(40, 8));
  Press(40, 8);
  EXPECT_EQ(log, (std::vector<std::string>{"click 1"}));
}

// A click beside a bar's thumb scrolls the large change, 100 pixels across and a twentieth of
// the rows down, while the thumb still shows the page in view (a click near its far end is a
// press on the thumb and scrolls nothing).
TEST_F(TreeView, BarClickBesideTheThumbStepsTheLargeChange) {
  for (int i = 0; i < 100; ++i) items->Add(nullptr, QString("n%1").arg(i));  // 1600 pixels of rows
  tree->AddSection("wide");
  tree->SetSectionWidth(1, 800);
  tree->ChangeScrollSize();
  struct Case { skin::TspSkinScrollBar* bar; int page, step; } cases[] = {
      {tree->VScrollBar(), tree->GetClientHeight(), 1600 / 20},
      {tree->HScrollBar(), tree->width() - tree->VScrollBar()->width(), 100}};
  for (const Case& k : cases) {
    ASSERT_TRUE(k.bar->isVisible());
    const bool vertical = k.bar->orientation() == Qt::Vertical;
    QStyleOptionSlider o;
    o.initFrom(k.bar);
    o.orientation = k.bar->orientation();
    o.minimum = k.bar->minimum();
    o.maximum = k.bar->maximum();
    o.sliderPosition = o.sliderValue = 0;
    o.pageStep = k.page;
    o.subControls = QStyle::SC_All;
    const QRect thumb = k.bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, k.bar);
    const QRect groove = k.bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarGroove, k.bar);
    const QPoint inThumb = vertical ? QPoint(thumb.center().x(), thumb.bottom() - 2) : QPoint(thumb.right() - 2, thumb.center().y());
    const QPoint beside = vertical ? QPoint(groove.center().x(), groove.bottom() - 2) : QPoint(groove.right() - 2, groove.center().y());
    QTest::mouseClick(k.bar, Qt::LeftButton, {}, inThumb);
    EXPECT_EQ(k.bar->value(), 0) << vertical;
    QTest::mouseClick(k.bar, Qt::LeftButton, {}, beside);
    EXPECT_EQ(k.bar->value(), k.step) << vertical;
  }
}

// A text cut at its column's edge shows its hint over the text (at the text's origin, centred
// on the row) after the hint pause; the hide tick takes it away at once, and so does a move to
// another cell. A text that fits shows none.
TEST_F(TreeView, HintsOfCutTextsLieOverTheText) {
  auto* cut = items->Add(nullptr, "a text far too long to fit into the tree's first column");
  items->Add(nullptr, "fits");
  QTest::mouseMove(tree.get(), QPoint(50, RowY(1)));
  EXPECT_TRUE(tree->PendingHint().isEmpty() || !tree->TimerActive());
  QTest::mouseMove(tree.get(), QPoint(50, RowY(0)));
  ASSERT_EQ(tree->PendingHint(), cut->Text());
  ASSERT_TRUE(tree->TimerActive());
  tree->OnTimer();  // the hint pause is over
  auto shownHint = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowType() == Qt::ToolTip && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  QWidget* hint = shownHint();
  ASSERT_NE(hint, nullptr);
  const QPoint origin = tree->mapToGlobal(QPoint(tree->GetItemOffSet(cut, 0) - 5, RowY(0)));
  EXPECT_EQ(hint->x(), origin.x());
  EXPECT_LE(std::abs(hint->y() + hint->height() / 2 - origin.y()), 1);
  EXPECT_EQ(tree->TimerMode(), teHintHide);
  tree->OnTimer();  // the hint hide pause is over
  EXPECT_EQ(shownHint(), nullptr);
  EXPECT_FALSE(tree->TimerActive());
  // Shown again, then a move to the next row hides it at once.
  QTest::mouseMove(tree.get(), QPoint(51, RowY(1)));
  QTest::mouseMove(tree.get(), QPoint(50, RowY(0)));
  tree->OnTimer();
  ASSERT_NE(shownHint(), nullptr);
  QTest::mouseMove(tree.get(), QPoint(50, RowY(1)));
  EXPECT_EQ(shownHint(), nullptr);
}

// With the header hidden a double click on a node's text toggles the node: the place is the
// last release, wherever the pointer has gone since.
TEST_F(TreeView, DoubleClickOnATextTogglesItsNode) {
  tree->SetShowHeader(false);
  auto* r = items->Add(nullptr, "root");
  items->AddChild(r, "child");
  QCursor::setPos(tree->mapToGlobal(QPoint(190, 190)));
  const QPoint text(tree->GetItemOffSet(r, 0) + 5, RowY(0));
  QTest::mouseClick(tree.get(), Qt::LeftButton, {}, text);
  QTest::mouseDClick(tree.get(), Qt::LeftButton, {}, text);
  EXPECT_TRUE(r->Expanded());
  QTest::mouseClick(tree.get(), Qt::LeftButton, {}, QPoint(150, RowY(0)));  // right of the text
  QTest::mouseDClick(tree.get(), Qt::LeftButton, {}, QPoint(150, RowY(0)));
  EXPECT_TRUE(r->Expanded());
}

TEST_F(TreeView, SortingByTextCellsAndCompare) {
  auto* b = items->Add(nullptr, "b");
  auto* A = items->Add(nullptr, "A");
  auto* c = items->Add(nullptr, "c");
  items->AddChild(c, "z");
  items->AddChild(c, "y");
  auto order = [&](TOrbExtTreeViewNode* first) {
    std::string s;
    for (auto* n = first; n; n = n->GetNextSibling()) s += n->Text().toStdString();
    return s;
  };
  tree->Sort(true);
  EXPECT_EQ(order(items->GetFirstNode()), "Abc");
  EXPECT_EQ(order(c->GetFirstChild()), "yz");
  tree->Sort(false);
  EXPECT_EQ(order(items->GetFirstNode()), "cbA");
  EXPECT_EQ(order(c->GetFirstChild()), "zy");
  // Column 1: cells with their case; rows without cells fall back only when both lack one.
  tree->AddSection("col");
  b->SubItems()->Add("b");
  A->SubItems()->Add("B");
  tree->SetSortedColumn(1);
  tree->Sort(true);
  EXPECT_EQ(order(items->GetFirstNode()), "cAb");  // "" < "B" < "b"
  // A compare function orders the roots only.
  tree->Sort(true, [](const void* x, const void* y) {
    auto* a = static_cast<const TOrbExtTreeViewNode*>(x);
    auto* b = static_cast<const TOrbExtTreeViewNode*>(y);
    return -QString::compare(a->Text(), b->Text(), Qt::CaseInsensitive);
  });
  EXPECT_EQ(order(items->GetFirstNode()), "cbA");
  EXPECT_EQ(order(c->GetFirstChild()), "yz");
}

TEST_F(TreeView, DragOverNeedsHandlerAndMarksTarget) {
  for (int i = 0; i < 30; ++i) items->Add(nullptr, QString("n%1").arg(i));
  bool accept = true;
  tree->DragOver(nullptr, 50, RowY(2), TDragState::dsDragMove, accept);
  EXPECT_FALSE(accept);
  EXPECT_EQ(tree->DropTarget(), -1);
  EXPECT_TRUE(tree->TimerActive());
  EXPECT_EQ(tree->TimerMode(), teDragScroll);
  tree->OnDragOver = [](TObject*, TObject*, int, int, TDragState, TOrbExtTreeViewNode*, bool& a) { a = true; };
  tree->DragOver(nullptr, 50, RowY(2), TDragState::dsDragMove, accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(tree->DropTarget(), 2);
  // Only the drop target is drawn selected while a drag is over the tree.
  items->GetItem(0)->SetSelected(true);
  QImage img = Paint();
  vcl::TColor active = vcl::ColorToRGB(tree->ItemActiveColor);
  EXPECT_EQ(vcl::FromQColor(img.pixelColor(190 - 20, RowY(2))), active);
  EXPECT_NE(vcl::FromQColor(img.pixelColor(190 - 20, RowY(0))), active);
  tree->DoEndDrag(nullptr, 0, 0);
  EXPECT_EQ(tree->DropTarget(), -1);
  EXPECT_FALSE(tree->TimerActive());
}

TEST_F(TreeView, DefaultLookRowsButtonsAndLines) {
  auto* p = items->Add(nullptr, "p");
  items->AddChild(p, "k");
  items->Add(nullptr, "q");
  QImage img = Paint();
  auto at = [&](int x, int y) { return vcl::FromQColor(img.pixelColor(x, y)); };
  // First row ItemSecondColor, second ItemColor; the empty rows below keep alternating.
  EXPECT_EQ(at(150, RowY(0)), 0xE9E9E9);
  EXPECT_EQ(at(150, RowY(1)), 0xFFFFFF);
  EXPECT_EQ(at(150, RowY(2)), 0xE9E9E9);
  // Collapsed button: a plus (both strokes) in black.
  TRect e = tree->GetExpandRect(p);
  int bx = e.Left, by = tree->HeaderBand() + e.Top, s = tree->ExpandButtonSize();
  EXPECT_EQ(at(bx, by + 1), 0);                     // left edge
  EXPECT_EQ(at(bx + s / 2, by + 3), 0);             // vertical stroke
  EXPECT_EQ(at(bx + 3, by + s / 2), 0);             // horizontal stroke
  p->Expand(false);
  img = Paint();
  EXPECT_NE(at(bx + s / 2, by + 3), 0);             // minus only
  // The child's horizontal connector in LevelDrawColor.
  int x = tree->GetItemOffSet(p->GetFirstChild(), 3) + s / 2;
  EXPECT_EQ(at(x + 2, RowY(1)), 0x808080);
  // After scrolling by one row every node keeps its colour.
  for (int i = 0; i < 20; ++i) items->Add(nullptr, QString("r%1").arg(i));
  tree->VScrollBar()->setValue(16);
  img = Paint();
  EXPECT_EQ(at(150, tree->HeaderBand() + 8), 0xFFFFFF);  // k, the second row
}

TEST_F(TreeView, SkinnedLookTakesColoursAndExpandPictures) {
  RegisterOrbSkinControls();
  // A skin of one picture: a red Expand part and a blue NotExpand part on magenta.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 255));
  for (int y = 2; y < 9; ++y)
    for (int x = 2; x < 9; ++x) {
      picture.setPixelColor(x, y, QColor(255, 0, 0));
      picture.setPixelColor(x + 20, y, QColor(0, 0, 255));
    }
  vcl::TMemIniFile ini;
  ini.SetText(
      "[SKINCONTROLS]\ncount=1\n0=OrbExtTreeView:xtdtreeview\n"
      "[OrbExtTreeView]\npictureindex=0\nItemColor=65280\nItemSecondColor=16776960\n"
      "Expand=0,0,11,11\nNotExpand=20,0,31,11\nTransparentColor=16711935\n");
  skin::TspSkinData data;
  data.LoadFromIni(ini, {picture});
  tree->SetSkinData(&data);
  auto* p = items->Add(nullptr, "p");
  items->AddChild(p, "k");
  EXPECT_EQ(tree->ExpandButtonSize(), 11);
  QImage img = Paint();
  auto at = [&](int x, int y) { return vcl::FromQColor(img.pixelColor(x, y)); };
  EXPECT_EQ(at(150, RowY(0)), 0xFFFF00);  // ItemSecondColor of the skin (aqua)
  EXPECT_EQ(at(150, RowY(1)), 0x00FF00);  // ItemColor (lime)
  TRect e = tree->GetExpandRect(p);
  EXPECT_EQ(at(e.Left + 5, tree->HeaderBand() + e.Top + 5), 0xFF0000);  // NotExpand: blue
  EXPECT_EQ(at(e.Left, tree->HeaderBand() + e.Top), 0xFFFF00);           // magenta is transparent
  p->Expand(false);
  img = Paint();
  EXPECT_EQ(at(e.Left + 5, tree->HeaderBand() + e.Top + 5), 0x0000FF);  // Expand: red
  tree->SetSkinData(nullptr);
}

// Without a skin the colours are the application's and are drawn as they are, also those of
// low contrast.
TEST_F(TreeView, ApplicationsTextColoursAreKept) {
  items->Add(nullptr, "WWWWWW");
  for (vcl::TColor colour : {0x0000FFu, 0x808080u, 0x008000u, 0x00A000u}) {
    for (bool root : {false, true}) {
      tree->SetUseSkinRootFont(root);
      (root ? tree->RootItemFont : tree->ItemFont).Color = colour;
      tree->Invalidate();
      const QImage img = Paint();
      int exact = 0;
      for (int y = tree->HeaderBand(); y < tree->HeaderBand() + tree->ItemHeight(); ++y)
        for (int x = 0; x < 150; ++x) exact += vcl::FromQColor(img.pixelColor(x, y)) == colour;
      EXPECT_GT(exact, 0) << std::hex << colour << (root ? " root font" : " item font");
    }
  }
}

// The check box skin's pictures by state: grayed and disabled nodes get their own parts, and a
// box cut by a narrow first column leaves its right side out.
TEST_F(TreeView, CheckBoxPicturesByStateAndCutAtTheColumnEdge) {
  RegisterOrbSkinControls();
  // Nine 10 x 10 parts side by side, each of its own colour, on magenta.
  const QColor colours[9] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                             QColor(255, 255, 0), QColor(0, 255, 255), QColor(128, 0, 0),
                             QColor(0, 128, 0), QColor(0, 0, 128), QColor(128, 128, 0)};
  QImage picture(90, 10, QImage::Format_RGB32);
  for (int k = 0; k < 9; ++k)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) picture.setPixelColor(k * 10 + x, y, colours[k]);
  const char* keys[9] = {"checkimagerect", "activecheckimagerect", "unenabledcheckimagerect",
                         "uncheckimagerect", "activeuncheckimagerect", "unenableduncheckimagerect",
                         "grayedcheckimagerect", "activegrayedcheckimagerect", "unenabledgrayedcheckimagerect"};
  QString box = "[box]\npictureindex=0\n";
  for (int k = 0; k < 9; ++k) box += QString("%1=%2,0,%3,10\n").arg(keys[k]).arg(k * 10).arg(k * 10 + 10);
  vcl::TMemIniFile ini;
  ini.SetText("[SKINCONTROLS]\ncount=2\n0=OrbExtTreeView:xtdtreeview\n1=box:checkradio\n"
              "[OrbExtTreeView]\npictureindex=0\nSkinCheckBoxName=box\nTransparentColor=16711935\n" + box);
  skin::TspSkinData data;
  data.LoadFromIni(ini, {picture});
  auto* check = data.Find<skin::TspDataSkinCheckRadioControl>("box");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->UnEnabledGrayedCheckImageRect, (TRect{80, 0, 90, 10})) << "all keys are loaded";
  tree->SetSkinData(&data);
  tree->SetShowStateImages(true);
  auto* p = items->Add(nullptr, "p");
  auto* a = items->AddChild(p, "a");
  items->AddChild(p, "b");
  p->Expand(false);
  a->SetChecked(chkChecked);  // p turns grayed
  ASSERT_EQ(p->Checked(), chkGrayed);
  auto colourAt = [&](const QImage& img, TOrbExtTreeViewNode* n, int row, int dx) {
    TRect r = tree->GetCheckRect(n);
    return img.pixelColor(r.Left + dx, tree->HeaderBand() + row * tree->ItemHeight() + r.Top + 5);
  };
  QImage img = Paint();
  EXPECT_EQ(colourAt(img, p, 0, 5), colours[6]) << "grayed";
  EXPECT_EQ(colourAt(img, a, 1, 5), colours[0]) << "checked";
  EXPECT_EQ(colourAt(img, items->GetItem(2), 2, 5), colours[3]) << "unchecked";
  tree->setEnabled(false);
  img = Paint();
  EXPECT_EQ(colourAt(img, p, 0, 5), colours[8]) << "grayed, disabled";
  EXPECT_EQ(colourAt(img, a, 1, 5), colours[2]) << "checked, disabled";
  EXPECT_EQ(colourAt(img, items->GetItem(2), 2, 5), colours[5]) << "unchecked, disabled";
  tree->setEnabled(true);
  // A first column that ends 4 pixels into the box: the box's left part, unsqueezed.
  int kx = tree->GetItemOffSet(p, 2);
  tree->SetSectionWidth(0, kx + 4);
  img = Paint();
  int y = tree->HeaderBand() + tree->GetCheckRect(p).Top + 5;
  EXPECT_EQ(img.pixelColor(kx + 3, y), colours[6]);
  EXPECT_NE(img.pixelColor(kx + 4, y), colours[6]) << "cut at the edge";
  tree->SetSkinData(nullptr);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Image lists and the embedded control freed while the tree holds them: each reference becomes
// null, painting and layout go on without them, and the tree's end touches none of them.
TEST_F(TreeView, FreedImageListsAndControlAreLetGo) {
  auto* images = new vcl::TImageList(16, 16);
  auto* header = new vcl::TImageList(20, 20);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  images->Add(red);
  header->Add(red);
  tree->SetImages(images);
  tree->SetHeaderImages(header);
  tree->SetSectionImageIndex(0, 0);
  auto* n = items->Add(nullptr, "n");
  n->SetImageIndex(0);
  items->Add(nullptr, "m")->SetImageIndex(0);
  const int imageX = tree->GetItemOffSet(n, 1) + 4;
  QImage img = Paint();
  EXPECT_EQ(vcl::FromQColor(img.pixelColor(imageX, RowY(0))), vcl::TColor(0x0000FF)) << "the image is drawn";
  EXPECT_EQ(tree->GetItemOffSet(n, 0), tree->GetItemOffSet(n, 1) + 16 + 3);
  delete images;
  EXPECT_EQ(tree->Images(), nullptr);
  EXPECT_EQ(tree->GetItemOffSet(n, 0), tree->GetItemOffSet(n, 1)) << "no image column without a list";
  img = Paint();
  EXPECT_NE(vcl::FromQColor(img.pixelColor(imageX, RowY(0))), vcl::TColor(0x0000FF));
  delete header;
  EXPECT_EQ(tree->HeaderImages(), nullptr);
  tree->SetHeaderHeight(5);
  EXPECT_EQ(tree->HeaderHeight(), 5) << "no floor from a freed header list";
  Paint();

  auto* control = new QWidget;
  control->resize(50, 40);
  tree->SetControl(control);
  n->SetSelected(true);
  EXPECT_EQ(tree->GetHeight(), 41 + 16);
  Paint();
  delete control;
  EXPECT_EQ(tree->Control(), nullptr);
  EXPECT_EQ(tree->GetHeight(), 2 * 16) << "the selected row is a plain row again";
  Paint();
  tree.reset();  // used to end in QWidget::hide() on the freed control
}

// The same list as rows' and header images, freed; then a control freed while the tree is being
// replaced by another holder: no reference survives in either.
TEST_F(TreeView, OneListInBothSlotsAndAControlMovedOn) {
  auto* shared = new vcl::TImageList(16, 16);
  tree->SetImages(shared);
  tree->SetHeaderImages(shared);
  delete shared;
  EXPECT_EQ(tree->Images(), nullptr);
  EXPECT_EQ(tree->HeaderImages(), nullptr);

  auto* control = new QWidget;
  tree->SetControl(control);
  tree->SetControl(nullptr);
  EXPECT_NE(control->parentWidget(), tree.get()) << "given back to the tree's parent";
  delete control;  // no longer the tree's: nothing to let go
  EXPECT_EQ(tree->Control(), nullptr);
}

// An image list whose earlier free notice destroys the tree: the tree's own notice, for both
// slots, is not called on the destroyed tree.
TEST_F(TreeView, DestroyedByAnotherFreeNoticeOfItsImageList) {
  auto* list = new vcl::TImageList(16, 16);
  const char key = 0;
  list->FreeNotification(&key, [this] { tree.reset(); });
  tree->SetImages(list);
  tree->SetHeaderImages(list);
  delete list;
  EXPECT_EQ(tree, nullptr);
}

// A change of the rows' image list repaints the tree (the change link), and the link goes with
// the list: changes of a list the tree let go of do not reach it.
TEST_F(TreeView, ImageChangesRepaint) {
  vcl::TImageList images(16, 16), other(16, 16);
  tree->SetImages(&images);
  PaintCounter counter;
  tree->installEventFilter(&counter);
  lists_testing::PumpFor(50);
  counter.paints = 0;
  lists_testing::PumpFor(50);
  ASSERT_EQ(counter.paints, 0) << "a tree at rest is not repainted";
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  images.Add(red);
  EXPECT_TRUE(lists_testing::PumpUntil([&] { return counter.paints > 0; }, 2000));
  tree->SetImages(&other);
  lists_testing::PumpFor(50);
  counter.paints = 0;
  images.Add(red);
  lists_testing::PumpFor(100);
  EXPECT_EQ(counter.paints, 0) << "the old list's link was taken away";
  tree->removeEventFilter(&counter);
  tree.reset();
}

}  // namespace

namespace {

// The editor's own menu takes the focus while it is open (Qt tells the focused editor so, with
// the popup as the reason): the editor stays open for its entries, as a system edit keeps its
// focus under its menu; the focus going elsewhere still closes it.
TEST_F(TreeView, TheEditorsMenuKeepsItOpen) {
  auto* n = items->Add(nullptr, "old");
  n->SetSelected(true);
  tree->SetReadOnly(false);
  Key(Qt::Key_F2);
  ASSERT_TRUE(tree->Editor()->isVisible());
  QLineEdit* edit = tree->Editor()->LineEdit();
  QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(edit, &popup);
  EXPECT_TRUE(tree->Editor()->isVisible()) << "open under its menu";
  edit->setText("new");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(n->Text(), "new");
  // A real move of the focus closes it without commit.
  Key(Qt::Key_F2);
  ASSERT_TRUE(tree->Editor()->isVisible());
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
  EXPECT_FALSE(tree->Editor()->isVisible());
  EXPECT_EQ(n->Text(), "new");
}

}  // namespace

namespace {

// An OnCompare handler that answers at random (no order at all), at the limits, or that deletes
// or adds nodes while the tree sorts: the sort ends, every node left is linked once in its
// level, and nothing freed is touched.
TEST_F(TreeView, SortOutlivesHostileCompareHandlers) {
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    if (!tree) SetUp();
    items->Clear();
    for (int i = 0; i < 40; ++i) items->Add(nullptr, QString("n%1").arg(i));
    for (int i = 0; i < 5; ++i) items->AddChild(items->GetItem(3), QString("c%1").arg(i));
    uint32_t rng = 12345 + mode;
    int calls = 0;
    tree->OnCompare = [&](TObject*, TOrbExtTreeViewNode* a, TOrbExtTreeViewNode*, int& compare) {
      rng = rng * 1103515245u + 12345u;
      static const int answers[] = {INT_MIN, -1, 0, 1, INT_MAX};
      compare = answers[(rng >> 16) % 5];
      ++calls;
      if (mode == 1 && calls % 7 == 0 && items->GetItemsCount() > 10) items->GetItem(int(rng >> 20) % 10)->Delete();
      if (mode == 2 && calls % 9 == 0 && items->GetItemsCount() < 80) items->Add(a, "added");
      if (mode == 3 && calls == 30) tree.reset();  // the tree itself, in the middle of the sort
    };
    tree->Sort(true);
    if (!tree) continue;
    tree->Sort(false);
    int linked = 0;
    for (auto* n = items->GetFirstNode(); n; n = n->GetNext()) {
      ++linked;
      ASSERT_LE(linked, items->GetItemsCount()) << "a node is linked twice";
    }
    EXPECT_EQ(linked, items->GetItemsCount()) << "every node is reachable";
  }
  EXPECT_EQ(tree, nullptr);
}

}  // namespace

namespace {

// Handlers of the header, the mouse, the editor and the selection calls that free the tree
// itself: the event or call that called them ends there.
TEST(TreeFreedByItsHandlers, MouseHeaderAndEditHandlers) {
  vcl_testing::App();
  for (int which = 0; which < 17; ++which) {
    SCOPED_TRACE(which);
    auto* tree = new TOrbExtTreeView;
    QPointer<TOrbExtTreeView> alive(tree);
    tree->resize(200, 200);
    tree->AddSection("Name");
    tree->AddSection("Size");
    tree->SetSectionWidth(0, 80);
    for (int i = 0; i < 5; ++i) tree->Items()->Add(nullptr, QString("n%1").arg(i));
    tree->show();
    auto freeIt = [&] { delete alive.data(); };
    switch (which) {
      case 0: tree->OnHeaderMouseDown = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); }; break;
      case 1: tree->OnHeaderMouseUp = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); }; break;
      case 2: tree->OnHeaderMouseMove = [&](TObject*, vcl::TShiftState, int, int) { freeIt(); }; break;
      case 3: tree->OnSectionClick = [&](TObject*, int) { freeIt(); }; break;
      case 4: tree->OnSectionDblClick = [&](TObject*, int) { freeIt(); }; break;
      case 5: tree->OnMouseDown = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); }; break;
      case 6: tree->OnMouseUp = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); }; break;
      case 7: tree->OnChangeSelected = [&](TObject*, TOrbExtTreeViewNode*) { freeIt(); }; break;
      case 8: tree->OnEdited = [&](TObject*, TOrbExtTreeViewNode*, QString&) { freeIt(); }; break;
      case 9:
      case 10:
      case 12:
        tree->SetMultiSelect(which == 10);
        tree->SetSelected(tree->Items()->GetItem(0));
        tree->OnChangeSelected = [&](TObject*, TOrbExtTreeViewNode*) { freeIt(); };
        break;
      case 11: tree->OnChangeSelected = [&](TObject*, TOrbExtTreeViewNode*) { freeIt(); }; break;
      case 13:  // the whole selection cleared, two nodes selected
      case 14:  // ClearSelection(true), ClearSelection(false) and SetMultiSelect(false) of two nodes
      case 15:
      case 16:
        tree->SetMultiSelect(true);
        tree->SetSelected(tree->Items()->GetItem(0));
        tree->SetSelected(tree->Items()->GetItem(1));
        tree->OnChangeSelected = [&](TObject*, TOrbExtTreeViewNode*) { freeIt(); };
        break;
    }
    const QPoint header(40, 5), row(40, tree->HeaderBand() + tree->ItemHeight() / 2);
    const QPoint at = which <= 4 ? header : row;
    if (which == 11) {
      tree->Select(tree->Items()->GetItem(1));
    } else if (which == 12) {
      tree->Deselect(tree->Items()->GetItem(0));
    } else if (which == 13) {
      tree->SetSelected(nullptr);
    } else if (which == 14 || which == 15) {
      tree->ClearSelection(which == 14);
    } else if (which == 16) {
      tree->SetMultiSelect(false);
    } else if (which >= 9) {
      // Down moves the selection; Ctrl+A selects all and carries a text, which the key press
      // hands on after the key.
      QTest::keyPress(tree, which == 9 ? Qt::Key_Down : Qt::Key_A, which == 9 ? Qt::NoModifier : Qt::ControlModifier);
    } else if (which == 4) {
      // The move that makes the section hot, then the double click on it.
      QMouseEvent move(QEvent::MouseMove, at, tree->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(tree, &move);
      QTest::mouseDClick(tree, Qt::LeftButton, {}, at);
    } else if (which == 8) {
      tree->SetReadOnly(false);
      tree->SetSelected(tree->Items()->GetItem(0));
      tree->StartEditing(tree->Items()->GetItem(0));
      QTest::keyClick(tree->Editor()->LineEdit(), Qt::Key_Return);
    } else {
      QTest::mouseMove(tree, at);
      if (alive) QTest::mousePress(tree, Qt::LeftButton, {}, at);
      if (alive) QTest::mouseMove(tree, at + QPoint(1, 0));
      if (alive) QTest::mouseRelease(tree, Qt::LeftButton, {}, at + QPoint(1, 0));
    }
    EXPECT_FALSE(alive);
    delete alive.data();
  }
}

// A row's draw handler that frees nodes (the one drawn, the next, or the first) ends the paint of
// the rows there; the next paint draws the nodes that are left, the handler told of each.
TEST_F(TreeView, DrawHandlerThatFreesNodes) {
  for (int victim : {0, 1, -1}) {
    SCOPED_TRACE(victim);
    items->Clear();
    for (int i = 0; i < 6; ++i) items->Add(nullptr, QString("n%1").arg(i));
    std::vector<QString> drawn;
    bool freed = false;
    tree->OnCustomDrawItem = [&](TObject*, vcl::TCanvas&, TOrbExtTreeViewNode* n, TRect) {
      drawn.push_back(n->Text());
      if (freed || n->Text() != "n2") return;
      freed = true;
      if (victim == 0) n->Delete();
      else if (victim == 1) n->GetNextSibling()->Delete();
      else items->GetFirstNode()->Delete();
    };
    Paint();
    EXPECT_EQ(drawn, (std::vector<QString>{"n0", "n1", "n2"}));
    drawn.clear();
    Paint();
    EXPECT_EQ(drawn.size(), 5u);
  }
  tree->OnCustomDrawItem = nullptr;
}

// Indents at the int limits: a row's offsets stay within the ints when it paints and answers
// its geometry.
TEST_F(TreeView, IndentAtTheLimits) {
  auto* p = items->Add(nullptr, "p");
  auto* c = items->AddChild(items->AddChild(p, "c"), "d");
  p->SetExpanded(true);
  c->Parent()->SetExpanded(true);
  for (int v : {INT_MIN, -1, 0, 1, 1024, 1025, INT_MAX}) {
    SCOPED_TRACE(v);
    const int before = tree->Indent();
    tree->SetIndent(v);
    EXPECT_EQ(tree->Indent(), v <= 0 ? before : std::min(v, 1024));
    Paint();
    EXPECT_GE(c->DisplayRect(skin::drLabel).Left, 0);
    (void)tree->GetHitTestInfo(5, 5, c);
  }
}

// Row heights asked for at the int limits are at most 4096 pixels: the sums of the rows shown
// stay ints when the scroll range is set, the tree paints and a point is looked up.
TEST_F(TreeView, ItemHeightsAtTheLimits) {
  for (int i = 0; i < 5; ++i) items->Add(nullptr, "row");
  for (int v : {INT_MIN, -1, 0, 1, 4096, 4097, INT_MAX}) {
    SCOPED_TRACE(v);
    const int before = tree->ItemHeight();
    tree->SetItemHeight(v);
    EXPECT_EQ(tree->ItemHeight(), v <= 0 ? before : std::min(v, 4096));
    EXPECT_EQ(tree->GetHeight(), 5 * tree->ItemHeight());
    Paint();
    (void)tree->GetHitTestInfo(5, 5, items->GetFirstNode());
  }
}

// A point at the int limits lies on no part of any row, on a row scrolled out of view too.
TEST_F(TreeView, HitTestAtTheLimits) {
  for (int i = 0; i < 40; ++i) items->Add(nullptr, QString("row %1").arg(i));
  Paint();
  tree->VScrollBar()->setValue(tree->VScrollBar()->maximum());
  for (auto* n : {items->GetFirstNode(), items->GetItem(20), items->GetItem(39)})
    for (int y : {INT_MIN, INT_MIN + 1, -1, INT_MAX - 1, INT_MAX}) {
      SCOPED_TRACE(y);
      EXPECT_EQ(tree->GetHitTestInfo(5, y, n), thNowhere);
      EXPECT_EQ(tree->GetHitTestInfo(INT_MAX, y, n), thNowhere);
    }
  const TRect row = items->GetItem(39)->DisplayRect(skin::drBounds);
  EXPECT_EQ(tree->GetHitTestInfo(items->GetItem(39)->DisplayRect(skin::drLabel).Left + 1, row.Top + 8, items->GetItem(39)), thText);
}

// Section widths asked for at the int limits are at most 65536 pixels: the header's sums stay
// ints when it paints and when a point is looked up.
TEST_F(TreeView, SectionWidthsAtTheLimits) {
  tree->AddSection("A");
  tree->AddSection("B");
  for (int w : {INT_MIN, -1, 0, 1, 65536, 65537, INT_MAX}) {
    SCOPED_TRACE(w);
    tree->SetSectionWidth(0, w);
    tree->SetSectionWidth(1, w);
    EXPECT_LE(tree->GetSectionWidth(0), 65536);
    EXPECT_GE(tree->GetSectionWidth(0), tree->MinSectionWidth());
    Paint();
    (void)tree->GetColumn(INT_MAX);
  }
  tree->SetMinSectionWidth(INT_MAX);
  EXPECT_EQ(tree->MinSectionWidth(), 65536);
  Paint();
}

// A node's and a cell's values read back as set, at the int limits; the header section under
// the pointer is the hot one, none off the header; the check box of no skin is 11 pixels tall.
TEST_F(TreeView, NodeAndCellValuesAndTheHotSectionReadBack) {
  tree->AddSection("Size");
  auto* n = items->Add(nullptr, "n");
  EXPECT_EQ(n->SelectedIndex(), -1);
  EXPECT_FALSE(n->UseBGColor());
  TOrbExtTreeSubItem* cell = n->SubItems()->Add("cell");
  EXPECT_EQ(cell->ImageIndex(), -1);
  EXPECT_EQ(cell->SelectedIndex(), -1);
  for (int v : {INT_MIN, -1, 0, 1, INT_MAX}) {
    n->SetSelectedIndex(v);
    EXPECT_EQ(n->SelectedIndex(), v);
    cell->SetImageIndex(v);
    cell->SetSelectedIndex(~v);
    EXPECT_EQ(cell->ImageIndex(), v);
    EXPECT_EQ(cell->SelectedIndex(), ~v);
    Paint();
  }
  n->SetUseBGColor(true);
  EXPECT_TRUE(n->UseBGColor());
  EXPECT_EQ(tree->CheckBoxHeight(), 11);
  EXPECT_EQ(tree->HotSection(), -1);
  tree->SetSectionWidth(0, 80);
  tree->SetSectionWidth(1, 60);
  QTest::mouseMove(tree.get(), QPoint(110, 5));
  EXPECT_EQ(tree->HotSection(), 1);
  QTest::mouseMove(tree.get(), QPoint(10, RowY(0)));
  EXPECT_EQ(tree->HotSection(), -1);
}

}  // namespace
