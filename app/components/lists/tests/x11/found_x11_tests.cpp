// Sequences the random testers found, kept as plain cases on the real X server.
#include <QComboBox>
#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lists/orb_animate_buttons.h"
#include "lists/orb_audio_player.h"
#include "lists/orb_color_links.h"
#include "lists/orb_directory_combo_box.h"
#include "lists/orb_ext_tree_view.h"
#include "lists/orb_panel_list_view.h"
#include "lists/static_list_view.h"
#include "orb/orb_registry.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "x11_testing.h"

using namespace orb;

namespace {

class Found : public ::testing::Test {
 protected:
  void SetUp() override { LISTS_REQUIRE_X11(); }
};

// A folder added to a list with no entry chosen (the browse entry alone) leaves none chosen:
// the face shows no folder that DirectoryName does not name.
TEST_F(Found, FolderAddedToAListWithNoneChosenLeavesNoneChosen) {
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
  std::filesystem::create_directory(dir / "f");
  TOrbDirectoryComboBox combo;
  for (auto set : {&TSpecialFolders::SetMyDocuments, &TSpecialFolders::SetMyVideo, &TSpecialFolders::SetMyMusic,
                   &TSpecialFolders::SetMyPictures})
    (combo.SpecialFolders()->*set)(false);
  for (bool browse : {true, false}) {
    SCOPED_TRACE(browse);
    combo.BrowseDialog()->SetEnabled(browse);
    combo.Clear();
    combo.Rebuild(Kind(etBrowseItem));  // the browse entry alone, or nothing
    ASSERT_EQ(combo.ItemIndex(), -1);
    combo.Add(QStringLiteral("f"), QString::fromStdString(dir / "f"));
    ASSERT_EQ(combo.Count(), browse ? 2 : 1);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Combo()->currentText(), QString());
    EXPECT_EQ(combo.DirectoryName(), QString());
  }
}

// Clear removes the chosen folder with the rest: DirectoryName then names none.
TEST_F(Found, FolderComboClearedNamesNoFolder) {
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
  std::filesystem::create_directory(dir / "f");
  TOrbDirectoryComboBox combo;
  combo.Add(QStringLiteral("f"), QString::fromStdString(dir / "f"));
  combo.SetItemIndex(0);
  ASSERT_EQ(combo.DirectoryName(), QString::fromStdString(dir / "f"));
  combo.Clear();
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.DirectoryName(), QString());
}

// The registry ignores the case of key names: a scheme saved under the default scheme's name in
// other letters would overwrite the default (and a delete of it remove the default's key).
TEST_F(Found, DefaultSchemeKeptFromANameDifferingByCase) {
  qxtest::TempRegistry registry;
  const std::string path = "SOFTWARE\\Orb\\Found\\Colors";
  TOrbColorLinks links;
  std::vector<QString> warnings;
  links.ShowWarning = [&](const QString& t) { warnings.push_back(t); };
  links.AskOverwrite = [] { return true; };
  links.SetRegistryPath(path);
  const std::string def = path + "\\" + TOrbColorLinks::kDefaultScheme;
  const int background = OrbRegistry(HKEY_CURRENT_USER, def).ReadInteger("Background", -1);
  links.ChooseColor = [](vcl::TColor& c) {
    c = vcl::RGB(1, 2, 3);
    return true;
  };
  links.ElementList()->setCurrentRow(0);
  links.ChangeColor();
  ASSERT_NE(links.Color(0), vcl::TColor(background));
  EXPECT_FALSE(links.SaveAsOk(QStringLiteral("default color scheme")));
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(links.SchemeNames().size(), 1u);
  EXPECT_EQ(OrbRegistry(HKEY_CURRENT_USER, def).ReadInteger("Background", -1), background);
  // A scheme named twice in other letters is one scheme: asked to overwrite, never listed twice.
  EXPECT_TRUE(links.SaveAsOk(QStringLiteral("Mine")));
  EXPECT_TRUE(links.SaveAsOk(QStringLiteral("MINE")));
  EXPECT_EQ(links.SchemeNames().size(), 2u);
}

// A change handler that frees the item it is told of ends the change: the caption, image and
// check setters touch the freed item no more.
TEST_F(Found, ListItemFreedByItsChangeHandlers) {
  for (int which = 0; which < 6; ++which) {
    SCOPED_TRACE(which);
    TStaticListView view;
    view.SetCheckboxes(true);
    for (int i = 0; i < 3; ++i) view.Items()->Add();
    if (which < 3) view.OnChange = [](TObject*, TListItem* it, skin::TItemChange) { it->Delete(); };
    else view.OnChanging = [](TObject*, TListItem* it, skin::TItemChange, bool&) { it->Delete(); };
    TListItem* it = view.Items()->Item(1);
    if (which % 3 == 0) it->SetCaption(QStringLiteral("new"));
    else if (which % 3 == 1) it->SetImageIndex(2);
    else it->SetChecked(true);
    EXPECT_EQ(view.Items()->Count(), 2);
  }
}

// The real pointer rests on a button of the bar and leaves it before the hint's delay is over:
// no hint shows once the pointer is gone.
TEST_F(Found, ButtonBarShowsNoHintAfterThePointerLeft) {
  QXTEST_REQUIRE_TOOL("xdotool");
  vcl::TImageList small(32, 32), select(48, 44), down(40, 40);
  for (vcl::TImageList* list : {&small, &select, &down})
    for (int i = 0; i < 3; ++i) {
      QImage im(list->Width(), list->Height(), QImage::Format_ARGB32);
      im.fill(QColor::fromHsv(i * 100, 200, 220));
      list->Add(im);
    }
  TOrbAnimateButtons bar;
  bar.setGeometry(100, 100, 120, 400);
  bar.SetHint(QStringLiteral("the bar's own hint"));
  bar.SetSmallImage(&small);
  bar.SetSelectImage(&select);
  bar.SetDownImage(&down);
  bar.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&bar));
  bar.repaint();
  ASSERT_GT(bar.ButtonsCount(), 0);
  bar.GetButton(0)->FHint = QStringLiteral("hint of button 0");
  const vcl::TRect r = bar.GetButton(0)->FRect;
  const QPoint on = bar.mapToGlobal(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  const QPoint off = bar.mapToGlobal(QPoint(bar.width() + 200, 10));
  auto pointerTo = [](QPoint p) {
    return qxtest::RunQuietly("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()));
  };
  ASSERT_TRUE(pointerTo(on));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return bar.HoverIndex() == 0; }, 2000));
  ASSERT_TRUE(pointerTo(off));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return bar.HoverIndex() == -1; }, 2000));
  QTest::qWait(1500);
  EXPECT_EQ(lists_x11::VisibleHintCount(), 0) << lists_x11::VisibleHint().toStdString();
  QToolTip::hideText();
}

// A handler of the selection that a key moves empties the view or removes the item the key
// went to: the key ends there, with no item to scroll to.
TEST_F(Found, ListKeyWhoseSelectionHandlerRemovesItsItem) {
  for (const bool all : {true, false}) {
    SCOPED_TRACE(all);
    TStaticListView view;
    view.setGeometry(200, 200, 260, 220);
    for (int i = 0; i < 5; ++i) view.Items()->Add()->SetCaption(QString("item %1").arg(i));
    view.show();
    ASSERT_TRUE(lists_x11::WaitExposed(&view));
    view.SetFocusedIndex(3);
    view.OnSelectItem = [&](TObject*, TListItem* it, bool selected) {
      if (!selected) return;
      if (all) view.Items()->Clear();
      else it->Delete();
    };
    QTest::keyClick(&view, Qt::Key_Down);
    view.OnSelectItem = nullptr;
    EXPECT_EQ(view.Items()->Count(), all ? 0 : 4);
  }
}

// Play and Seek with a position outside the file (below 0, past 1000 thousandths) start at its
// nearer end, so the position reported is never outside 0..1000.
TEST_F(Found, AudioPositionOutsideTheFileGoesToItsNearerEnd) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  qxtest::TempRegistry registry;
  ASSERT_EQ(qxcom::RegisterLibrary(FAMILY_PATH), S_OK);
  qxtest::TempDir dir;
  const std::string path = dir / "tone.wav";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:sample_rate=8000:duration=3' "
                                 "-c:a pcm_s16le " + qxtest::ShellQuote(path)));
  struct Case {
    bool seek;
    long position, expected;
  } cases[] = {{false, -5, 0}, {false, 1500, 1000}, {true, -48, 0}, {true, 2000, 1000}, {true, 500, 500}};
  for (const Case& c : cases) {
    TOrbAudioPlayer player;
    player.SetFileName(path);
    ASSERT_EQ(player.Play(c.seek ? 0 : c.position), 0);
    if (c.seek) ASSERT_EQ(player.Seek(c.position), 0);
    // The time played from, in milliseconds of the 3-second file, before any of it is played.
    EXPECT_EQ(player.GetCurTime(), c.expected * 3) << c.seek << " " << c.position;
    player.Stop();
  }
}

// A handler of the selection or of the edit frees the item it is told of: no later handler is
// told of the freed item.
TEST_F(Found, ListItemFreedByItsSelectionOrEditHandler) {
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit);
    TStaticListView view;
    view.setGeometry(200, 200, 260, 220);
    for (int i = 0; i < 3; ++i) view.Items()->Add()->SetCaption(QString("item %1").arg(i));
    view.show();
    ASSERT_TRUE(lists_x11::WaitExposed(&view));
    bool freed = false;
    int toldAfter = 0;
    auto free = [&](TListItem* it) {
      freed = true;
      it->Delete();
    };
    view.OnChange = [&](TObject*, TListItem*, skin::TItemChange) { toldAfter += freed; };
    view.OnChanging = [&](TObject*, TListItem*, skin::TItemChange, bool&) { toldAfter += freed; };
    if (edit) {
      view.OnEdited = [&](TObject*, TListItem* it, QString&) { free(it); };
      view.Items()->Item(1)->EditCaption();
      ASSERT_TRUE(view.IsEditing());
      view.EditControl()->setText(QStringLiteral("new caption"));
      view.EndEdit(true);
    } else {
      view.OnSelectItem = [&](TObject*, TListItem* it, bool) { free(it); };
      view.Items()->Item(1)->SetSelected(true);
    }
    EXPECT_TRUE(freed);
    EXPECT_EQ(toldAfter, 0);
    EXPECT_EQ(view.Items()->Count(), 2);
  }
}

// Multi-selection turned off, or one item chosen, deselects the other items; a handler of each
// deselection removes an item (the one it is told of, or the first). One item stays selected,
// the first still selected, or the one chosen.
TEST_F(Found, ListSingleSelectionWhileADeselectionHandlerRemovesItems) {
  enum Removed { kTold, kFirst };
  struct Case {
    bool choose;  // SetSelectedIndex(3), else SetMultiSelect(false)
    Removed removed;
    QString kept;
  } cases[] = {
      {false, kTold, "item 0"}, {false, kFirst, "item 2"}, {true, kTold, "item 3"}, {true, kFirst, "item 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.choose << " " << c.removed);
    TStaticListView view;
    view.setGeometry(200, 200, 260, 220);
    for (int i = 0; i < 7; ++i) view.Items()->Add()->SetCaption(QString("item %1").arg(i));
    view.show();
    ASSERT_TRUE(lists_x11::WaitExposed(&view));
    view.SetMultiSelect(true);
    view.SelectAll();
    ASSERT_EQ(view.SelCount(), 7);
    int removals = 0;
    view.OnSelectItem = [&](TObject*, TListItem* it, bool selected) {
      if (selected || removals++ >= 2) return;
      if (c.removed == kTold) it->Delete();
      else view.Items()->Delete(0);
    };
    if (c.choose) {
      view.SetSelectedIndex(3);
    } else {
      view.SetMultiSelect(false);
    }
    view.OnSelectItem = nullptr;
    EXPECT_EQ(view.Items()->Count(), 5);
    EXPECT_EQ(view.SelCount(), 1);
    if (view.SelectedIndex() >= 0) EXPECT_EQ(view.Items()->Item(view.SelectedIndex())->Caption, c.kept);
  }
}

// A handler of an edit's start frees the item, or the edit still open ends and its handler frees
// the item about to be edited: no edit starts (no use of the freed item, seen under ASan).
TEST_F(Found, ListEditStartedOnAnItemItsHandlersFree) {
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart);
    TStaticListView view;
    view.setGeometry(200, 200, 260, 220);
    for (int i = 0; i < 3; ++i) view.Items()->Add()->SetCaption(QString("item %1").arg(i));
    view.show();
    ASSERT_TRUE(lists_x11::WaitExposed(&view));
    if (atStart) {
      view.OnEditing = [&](TObject*, TListItem* it, bool&) { it->Delete(); };
    } else {
      ASSERT_TRUE(view.Items()->Item(0)->EditCaption());
      view.OnEdited = [&](TObject*, TListItem*, QString&) { view.Items()->Delete(1); };
    }
    EXPECT_FALSE(view.Items()->Item(1)->EditCaption());
    view.OnEditing = nullptr;
    view.OnEdited = nullptr;
    EXPECT_FALSE(view.IsEditing());
    EXPECT_EQ(view.Items()->Count(), 2);
  }
}

// A right click on the panel list's scroll bar opens the bar's own menu, which waits in an event
// loop of its own (the random tester waited there for ever). Its entries scroll the list: the
// rows follow the bar.
TEST_F(Found, PanelListScrollBarMenuScrollsTheRows) {
  TOrbPanelListView view;
  view.setGeometry(200, 200, 240, 200);
  for (int i = 0; i < 40; ++i) view.Items()->Add(QString("row %1").arg(i));
  view.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&view));
  QScrollBar* bar = view.ScrollBar();
  ASSERT_TRUE(bar->isVisibleTo(&view));
  const int last = view.Items()->Count() - 1;
  const QPoint onBar = bar->mapTo(&view, QPoint(bar->width() / 2, bar->height() / 2));
  for (const QString& entry : {QString("Bottom"), QString("Top"), QString("Scroll Down"), QString("Page up")}) {
    SCOPED_TRACE(entry.toStdString());
    QString shown;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a->text().remove('&').compare(entry, Qt::CaseInsensitive) == 0) {
          shown = a->text();
          menu->setActiveAction(a);
        }
      QTest::keyClick(menu, shown.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
    const int before = bar->value();
    QTest::mouseClick(view.windowHandle(), Qt::RightButton, {}, onBar);
    ASSERT_FALSE(shown.isEmpty()) << "the bar's menu has no such entry";
    const int listH = view.ListRect().Height();
    if (entry == "Bottom") {
      EXPECT_EQ(bar->value(), bar->maximum());
      EXPECT_LE(view.GetItemPosition(last) + view.RowHeight(last), listH) << "the last row ends inside";
    } else if (entry == "Top") {
      EXPECT_EQ(bar->value(), bar->minimum());
      EXPECT_EQ(view.GetItemPosition(0), 0);
    } else {
      EXPECT_NE(bar->value(), before);
    }
    // The rows lie where the bar says: row 0 is as far above the list's top as the bar is down.
    EXPECT_EQ(view.GetItemPosition(0), -bar->value());
  }
}

// Inside an update bracket the rows go (owner data switched on) and come back (SetCount) without a
// layout, so the scroll bar keeps showing; a section added meanwhile leaves the list area beside
// the bar. A press just left of the bar lands on a row and selects it.
TEST_F(Found, PanelListSectionAddedInAnUpdateKeepsTheListBesideTheBar) {
  TOrbPanelListView view;
  view.setGeometry(200, 200, 240, 200);
  for (int i = 0; i < 12; ++i) view.Items()->Add(QString("row %1").arg(i));
  view.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&view));
  QScrollBar* bar = view.ScrollBar();
  ASSERT_TRUE(bar->isVisibleTo(&view));
  view.Items()->BeginUpdate();
  view.SetOwnerData(true);
  view.AddSection("S");
  view.Items()->SetCount(14);
  QApplication::processEvents();
  ASSERT_TRUE(bar->isVisibleTo(&view));
  const TRect list = view.ListRect();
  EXPECT_LE(list.Right, bar->x()) << "the list area reaches under the scroll bar";
  EXPECT_LE(view.GetSectionsWidth(), list.Width());
  const QPoint onRow0(list.Right - 1, list.Top + view.ItemHeight() / 2);
  QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, onRow0);
  EXPECT_EQ(view.SelectedIndex(), 0);
  view.Items()->EndUpdate();
  EXPECT_EQ(view.SelectedIndex(), 0);
  EXPECT_LE(view.ListRect().Right, bar->x());
}

// The selected row's embedded control scrolled up until only the pixel line below it is left in
// the list: the row is still reached, but none of the control lies inside the list area. It shows
// nothing then, above all not over the header; a pixel more of it is shown clipped to the list.
TEST_F(Found, PanelListControlScrolledAboveTheListShowsNothingOverTheHeader) {
  TOrbPanelListView view;
  view.setGeometry(200, 200, 240, 200);
  view.SetItemHeight(21);
  for (int i = 0; i < 18; ++i) view.Items()->Add(QString("row %1").arg(i));
  QWidget control;
  control.resize(50, 42);
  control.setAutoFillBackground(true);
  QPalette red = control.palette();
  red.setColor(QPalette::Window, Qt::red);
  control.setPalette(red);
  view.SetControl(&control);
  view.SetSelectedIndex(1);
  view.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&view));
  QScrollBar* bar = view.ScrollBar();
  ASSERT_TRUE(bar->isVisibleTo(&view));
  const TRect list = view.ListRect();
  ASSERT_GT(list.Top, 0) << "the header is shown";
  // Row 1 starts 21 pixels down and is 43 high (the control and one line): at 63 only its last
  // line is left, at 62 one line of the control too, at 64 the row is gone.
  struct Case { int value; int shownLines; };
  for (const Case& c : {Case{40, 23}, Case{62, 1}, Case{63, 0}, Case{64, 0}}) {
    SCOPED_TRACE(c.value);
    bar->setValue(c.value);
    lists_x11::PumpUntil([&] { return false; }, 100);
    // The part of the control shown, in the list's coordinates.
    QRegion shown = control.isVisibleTo(&view) ? QRegion(control.rect()) : QRegion();
    if (!shown.isEmpty() && !control.mask().isEmpty()) shown &= control.mask();
    shown.translate(control.pos());
    const QRect listRect(list.Left, list.Top, list.Width(), list.Height());
    EXPECT_TRUE((shown - QRegion(listRect)).isEmpty()) << "the control shows outside the list area";
    EXPECT_EQ(shown.boundingRect().height(), c.shownLines);
    // What the screen shows: no pixel of the control in the header.
    const QPoint at = view.mapToGlobal(QPoint(0, 0));
    const QImage header =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), list.Width(), list.Top).toImage();
    int redPixels = 0;
    for (int y = 0; y < header.height(); ++y)
      for (int x = 0; x < header.width(); ++x)
        if (header.pixelColor(x, y) == QColor(Qt::red)) ++redPixels;
    EXPECT_EQ(redPixels, 0) << "the control paints over the header";
  }
}

// A cut text's hint shows while the pointer rests over the tree: a leave told then (as the hint
// window showing up under the pointer gives one) keeps it; once the pointer is really off the
// tree the leave takes it away.
TEST_F(Found, TreeHintStaysUntilThePointerIsReallyOffTheTree) {
  TOrbExtTreeView tree;
  tree.setGeometry(200, 200, 325, 289);
  tree.AddSection("Name");
  tree.AddSection("Size");
  tree.SetSectionWidth(0, 120);
  tree.SetItemHeight(27);
  auto* cut = tree.Items()->Add(nullptr, "a text far too long to fit into the tree's first column");
  tree.show();
  ASSERT_TRUE(lists_x11::WaitExposed(&tree));
  const int rowY = tree.HeaderBand() + tree.ItemHeight() / 2;
  QCursor::setPos(tree.mapToGlobal(QPoint(tree.width() / 2, tree.height() / 2)));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return tree.rect().contains(tree.mapFromGlobal(QCursor::pos())); }));
  QTest::mouseMove(tree.windowHandle(), QPoint(tree.GetItemOffSet(cut, 0) + 5, rowY));
  ASSERT_TRUE(lists_x11::PumpUntil([] { return lists_x11::VisibleHintCount() == 1; }));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&tree, &leave);
  EXPECT_EQ(lists_x11::VisibleHintCount(), 1) << "the pointer is still over the tree";
  const QPoint away = tree.mapToGlobal(QPoint(-30, -30));
  QCursor::setPos(away);
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return QCursor::pos() == away; }));
  QApplication::sendEvent(&tree, &leave);
  EXPECT_EQ(lists_x11::VisibleHintCount(), 0) << "a hint window stays after the pointer left";
}

}  // namespace
