// The tree on a real X server: arrows from the anchor, and arrows whose selection handler frees
// the node it is told of.
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "x11_testing.h"

using namespace orb;

namespace {

class TreeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    LISTS_REQUIRE_X11();
    tree = std::make_unique<TOrbExtTreeView>();
    tree->setGeometry(100, 100, 200, 200);
    tree->show();
    lists_x11::WaitExposed(tree.get());
    items = tree->Items();
    for (int i = 0; i < 8; ++i) items->Add(nullptr, QString("n%1").arg(i));
  }
  int RowY(int n) const { return tree->HeaderBand() + n * tree->ItemHeight() + tree->ItemHeight() / 2; }
  void Press(int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(tree->windowHandle(), Qt::LeftButton, mods, QPoint(100, RowY(row)));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(tree.get(), key, mods); }
  std::string Selected() {
    std::string s;
    std::vector<TOrbExtTreeViewNode*> list;
    tree->GetSelections(list);
    for (auto* n : list) s += n->Text().toStdString() + " ";
    return s;
  }
  std::unique_ptr<TOrbExtTreeView> tree;
  TOrbExtTreeViewNodes* items = nullptr;
};

// Up and Down move from the anchor also when a Ctrl press has deselected it.
TEST_F(TreeX11, ArrowsMoveFromADeselectedAnchor) {
  tree->SetMultiSelect(true);
  Press(1);
  Press(5, Qt::ControlModifier);
  Press(5, Qt::ControlModifier);
  ASSERT_EQ(Selected(), "n1 ");
  ASSERT_EQ(tree->Anchor(), items->GetItem(5));
  Key(Qt::Key_Down);
  EXPECT_EQ(Selected(), "n6 ");
  EXPECT_EQ(tree->Anchor(), items->GetItem(6));
  Press(2, Qt::ControlModifier);
  Press(2, Qt::ControlModifier);
  Key(Qt::Key_Up);
  EXPECT_EQ(Selected(), "n1 ");
}

// A selection handler that frees the node it is told of: the arrows end without touching it.
TEST_F(TreeX11, ArrowsOutliveAHandlerThatFreesTheNode) {
  for (bool multi : {false, true}) {
    tree->SetMultiSelect(multi);
    tree->OnChangeSelected = nullptr;
    tree->SetSelected(nullptr);
    Press(0);
    tree->OnChangeSelected = [](TObject*, TOrbExtTreeViewNode* n) {
      if (n->Selected()) n->Delete();
    };
    const int before = items->GetItemsCount();
    Key(Qt::Key_Down);
    EXPECT_EQ(items->GetItemsCount(), before - 1);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Up);
    EXPECT_LT(items->GetItemsCount(), before);
  }
}

}  // namespace
