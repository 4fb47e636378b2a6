// The tree on a real X server: arrows from the anchor, and presses, keys and calls whose
// handlers free nodes while the tree walks over them.
#include <QPointer>
#include <QTest>

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "qxtest/tools.h"
#include "x11_testing.h"

using namespace orb;

namespace {

class TreeX11 : public ::testing::Test {
 public:
  void SetUp() override {
    LISTS_REQUIRE_X11();
    tree = std::make_unique<TOrbExtTreeView>();
    tree->setGeometry(100, 100, 200, 200);
    tree->show();
    lists_x11::WaitExposed(tree.get());
    items = tree->Items();
    for (int i = 0; i < 8; ++i) items->Add(nullptr, QString("n%1").arg(i));
  }
  // Anew: no handlers, nothing selected, roots n0..n7; with children c0..c3 under n2 (expanded).
  void Rebuild(bool children = false) {
    tree->OnChangeSelected = tree->OnExpanded = tree->OnCollapsed = tree->OnChangeStateNotify = nullptr;
    tree->OnChangeState = nullptr;
    tree->AutoExpand = false;
    items->Clear();
    for (int i = 0; i < 8; ++i) items->Add(nullptr, QString("n%1").arg(i));
    if (children) {
      for (int i = 0; i < 4; ++i) items->AddChild(items->GetItem(2), QString("c%1").arg(i));
      items->GetItem(2)->SetExpanded(true);
    }
    tree->VScrollBar()->setValue(0);
  }
  TOrbExtTreeViewNode* Named(const QString& text) const {
    for (int i = 0; i < items->GetItemsCount(); ++i)
      if (items->GetItem(i)->Text() == text) return items->GetItem(i);
    return nullptr;
  }
  // A selection handler that frees the node named `victim` once it is selected (or deselected).
  void FreeAtSelection(const QString& victim, bool whenSelected = true) {
    tree->OnChangeSelected = [victim, whenSelected](TObject*, TOrbExtTreeViewNode* n) {
      if (n->Text() == victim && n->Selected() == whenSelected) n->Delete();
    };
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

// A Shift press selects the range from the anchor to the pressed node (the anchor alone when
// it is pressed); a selection handler that frees the anchor, the pressed node or a node between
// them leaves every other node of the range selected.
TEST_F(TreeX11, ShiftPressRangeOutlivesAHandlerThatFreesNodes) {
  struct Case {
    int from, to;
    const char* victim;
    const char* selected;
  } cases[] = {
      {3, 3, "none", "n3 "},        {1, 5, "n3", "n1 n2 n4 n5 "}, {5, 1, "n3", "n1 n2 n4 n5 "},
      {1, 5, "n1", "n2 n3 n4 n5 "}, {1, 5, "n5", "n1 n2 n3 n4 "}, {5, 1, "n5", "n1 n2 n3 n4 "},
      {1, 5, "n6", "n1 n2 n3 n4 n5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from ") + std::to_string(c.from) + " to " + std::to_string(c.to) + ", " + c.victim);
    Rebuild();
    tree->SetMultiSelect(true);
    if (std::string(c.victim) == "n6") Press(6);  // a selected node the range deselects and frees
    Press(c.from, std::string(c.victim) == "n6" ? Qt::ControlModifier : Qt::KeyboardModifiers());
    FreeAtSelection(c.victim, std::string(c.victim) != "n6");
    Press(c.to, Qt::ShiftModifier);
    if (std::string(c.victim) != "none") EXPECT_EQ(Named(c.victim), nullptr);
    EXPECT_EQ(Selected(), c.selected);
  }
}

// A press whose selection handler frees the pressed node: the tree keeps no anchor to it, and
// the presses and keys after it work on the nodes that are left.
TEST_F(TreeX11, PressesOutliveAHandlerThatFreesThePressedNode) {
  struct Case {
    bool multi;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
    bool freedAtDeselection;  // freed when another node's press deselects it
  } cases[] = {
      {true, Qt::LeftButton, {}, false},         {true, Qt::LeftButton, Qt::ControlModifier, false},
      {false, Qt::LeftButton, {}, false},        {true, Qt::RightButton, {}, false},
      {true, Qt::LeftButton, {}, true},          {true, Qt::RightButton, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    Rebuild();
    tree->SetMultiSelect(c.multi);
    if (c.freedAtDeselection) {
      // n3 selected; a press on n1 deselects n3, whose handler frees n1, the pressed node.
      Press(3);
      tree->OnChangeSelected = [this](TObject*, TOrbExtTreeViewNode* n) {
        if (n->Text() == "n3" && !n->Selected())
          if (auto* pressed = Named("n1")) pressed->Delete();
      };
      QTest::mouseClick(tree->windowHandle(), c.button, c.mods, QPoint(100, RowY(1)));
      EXPECT_EQ(Named("n1"), nullptr);
    } else {
      FreeAtSelection("n3");
      QTest::mouseClick(tree->windowHandle(), c.button, c.mods, QPoint(100, RowY(3)));
      EXPECT_EQ(Named("n3"), nullptr);
    }
    bool anchorHeld = tree->Anchor() == nullptr;
    for (int i = 0; i < items->GetItemsCount(); ++i) anchorHeld = anchorHeld || items->GetItem(i) == tree->Anchor();
    EXPECT_TRUE(anchorHeld);
    tree->OnChangeSelected = nullptr;
    Press(4, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Up);
    EXPECT_EQ(tree->GetSelectionCount() > 0, true);
  }
}

// Collapsing by a press deselects the node's visible descendants first; a handler that frees a
// descendant or the pressed node itself ends the walk without touching it.
TEST_F(TreeX11, CollapsingPressOutlivesAHandlerThatFreesNodes) {
  for (const char* victim : {"c1", "c2", "n2"}) {
    SCOPED_TRACE(victim);
    Rebuild(true);
    tree->SetMultiSelect(true);
    tree->AutoExpand = true;
    tree->Select(Named("c1"));
    tree->Select(Named("c2"));
    tree->OnChangeSelected = [this, victim = QString(victim)](TObject*, TOrbExtTreeViewNode* n) {
      if (!n->Selected() && n->Text() == "c1")
        if (auto* v = Named(victim)) v->Delete();
    };
    Press(2);
    EXPECT_EQ(Named(victim), nullptr);
    EXPECT_EQ(tree->GetSelectionCount(), 0);
    if (auto* n2 = Named("n2")) EXPECT_FALSE(n2->Expanded());
  }
}

// The keys and calls that walk over several nodes while handlers free nodes: each ends without
// touching a freed node and reaches every node that is left.
TEST_F(TreeX11, KeysAndCallsOutliveHandlersThatFreeNodes) {
  struct Case {
    const char* name;
    std::function<void(TreeX11&)> run;
    std::function<void(TreeX11&)> check;
  } cases[] = {
      {"Left collapses n2, whose handler frees its selected children",
       [](TreeX11& t) {
         t.tree->Select(t.Named("n2"));
         t.tree->Select(t.Named("c1"));
         t.tree->OnCollapsed = [](TObject*, TOrbExtTreeViewNode* n) { n->DeleteChildren(); };
         t.Key(Qt::Key_Left);
       },
       [](TreeX11& t) { EXPECT_EQ(t.Named("c1"), nullptr); }},
      {"Space checks c0, whose parent's notice frees n3, selected next",
       [](TreeX11& t) {
         t.tree->SetShowStateImages(true);
         t.tree->Select(t.Named("c0"));
         t.tree->Select(t.Named("n3"));
         t.tree->OnChangeStateNotify = [&t](TObject*, TOrbExtTreeViewNode*) {
           if (auto* n3 = t.Named("n3")) n3->Delete();
         };
         t.Key(Qt::Key_Space);
       },
       [](TreeX11& t) {
         EXPECT_EQ(t.Named("n3"), nullptr);
         EXPECT_EQ(t.Named("c0")->Checked(), chkChecked);
       }},
      {"Ctrl+A, a handler freeing n1 once selected",
       [](TreeX11& t) {
         t.FreeAtSelection("n1");
         t.Key(Qt::Key_A, Qt::ControlModifier);
       },
       [](TreeX11& t) { EXPECT_EQ(t.tree->GetSelectionCount(), t.items->GetItemsCount()); }},
      {"ClearSelection, the handler of c2 freeing n2 and its children",
       [](TreeX11& t) {
         for (const char* n : {"n1", "n2", "c1", "c2", "n5"}) t.tree->Select(t.Named(n));
         t.tree->OnChangeSelected = [&t](TObject*, TOrbExtTreeViewNode* n) {
           if (n->Text() == "c2")
             if (auto* n2 = t.Named("n2")) n2->Delete();
         };
         t.tree->ClearSelection(false);
       },
       [](TreeX11& t) { EXPECT_EQ(t.tree->GetSelectionCount(), 0); }},
      {"SetSelected(null), the handler of n1 freeing n2 and its children",
       [](TreeX11& t) {
         for (const char* n : {"n1", "n3", "c1", "n5"}) t.tree->Select(t.Named(n));
         t.tree->OnChangeSelected = [&t](TObject*, TOrbExtTreeViewNode* n) {
           if (n->Text() == "n1")
             if (auto* n2 = t.Named("n2")) n2->Delete();
         };
         t.tree->SetSelected(nullptr);
       },
       [](TreeX11& t) { EXPECT_EQ(t.tree->GetSelectionCount(), 0); }},
      {"a check-box press whose veto handler frees the node",
       [](TreeX11& t) {
         t.tree->SetShowStateImages(true);
         t.tree->OnChangeState = [](TObject*, TOrbExtTreeViewNode* n, TOrbCheckState, bool&) { n->Delete(); };
         t.tree->ChangeCheckState(t.Named("n4"));
       },
       [](TreeX11& t) { EXPECT_EQ(t.Named("n4"), nullptr); }},
      {"FullCollapse, the collapse of c1 freeing it",
       [](TreeX11& t) {
         for (int i = 0; i < 2; ++i) t.items->AddChild(t.Named("c1"), QString("d%1").arg(i));
         t.items->AddChild(t.Named("n6"), "e0");
         t.tree->FullExpand();
         // c1 goes with its collapse: the node after it in the collection must still collapse.
         t.tree->OnCollapsed = [](TObject*, TOrbExtTreeViewNode* n) {
           if (n->Text() == "c1") n->Delete();
         };
         t.tree->FullCollapse();
       },
       [](TreeX11& t) {
         for (int i = 0; i < t.items->GetItemsCount(); ++i) EXPECT_FALSE(t.items->GetItem(i)->Expanded());
       }},
      {"F2, the editing handler freeing the node",
       [](TreeX11& t) {
         t.tree->SetReadOnly(false);
         t.tree->SetSelected(t.Named("n5"));
         t.tree->OnEditing = [](TObject*, TOrbExtTreeViewNode* n, bool&, QString&) { n->Delete(); };
         t.Key(Qt::Key_F2);
         t.tree->OnEditing = nullptr;
         t.tree->SetReadOnly(true);
       },
       [](TreeX11& t) {
         EXPECT_EQ(t.Named("n5"), nullptr);
         EXPECT_FALSE(t.tree->Editor()->isVisible());
       }},
      {"SetVisibleNode, the expansion handler freeing the ancestor",
       [](TreeX11& t) {
         t.Named("n2")->SetExpanded(false);
         t.tree->OnExpanded = [](TObject*, TOrbExtTreeViewNode* n) { n->Delete(); };
         t.tree->SetVisibleNode(t.Named("c3"));
       },
       [](TreeX11& t) { EXPECT_EQ(t.Named("c3"), nullptr); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rebuild(true);
    tree->SetShowStateImages(false);
    tree->SetMultiSelect(true);
    c.run(*this);
    c.check(*this);
  }
  tree->SetShowStateImages(false);
}

// F2 on a selected node scrolled out of view opens the editor where it can be seen: the node
// comes into view first, below the fold and above it alike.
TEST_F(TreeX11, EditorOpensOnANodeScrolledOutOfView) {
  Rebuild();
  for (int i = 8; i < 30; ++i) items->Add(nullptr, QString("n%1").arg(i));
  tree->SetReadOnly(false);
  for (int target : {25, 0}) {
    SCOPED_TRACE(target);
    tree->VScrollBar()->setValue(target == 0 ? tree->VScrollBar()->maximum() : 0);
    tree->SetSelected(Named(QString("n%1").arg(target)));
    Key(Qt::Key_F2);
    ASSERT_TRUE(tree->Editor()->isVisible());
    const QRect editor = tree->Editor()->geometry();
    EXPECT_GE(editor.top(), tree->HeaderBand() - 1);
    EXPECT_LE(editor.bottom(), tree->HeaderBand() + tree->GetClientHeight() + 1);
    EXPECT_EQ(editor.top(), tree->HeaderBand() + tree->GetItemPosition(Named(QString("n%1").arg(target))) - 1);
    Key(Qt::Key_Escape);
    QTest::keyClick(tree->Editor()->LineEdit(), Qt::Key_Escape);
  }
  tree->SetReadOnly(true);
}

// EditText on a node inside collapsed parents, far below the fold, shows the node first (its
// ancestors expanded, the row scrolled into view) and opens the editor on its row; when the
// edit is refused, or an expansion handler refuses or frees the node, nothing opens or expands.
TEST_F(TreeX11, EditTextShowsANodeInsideCollapsedParents) {
  struct Case {
    const char* name;
    std::function<void(TreeX11&)> handlers;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"plain", [](TreeX11&) {}, true},
      {"the edit refused",
       [](TreeX11& t) { t.tree->OnEditing = [](TObject*, TOrbExtTreeViewNode*, bool& allow, QString&) { allow = false; }; },
       false},
      {"the expansion refused",
       [](TreeX11& t) { t.tree->OnExpanding = [](TObject*, TOrbExtTreeViewNode*, bool& allow) { allow = false; }; },
       false},
      {"the node freed on expanding",
       [](TreeX11& t) {
         t.tree->OnExpanding = [&t](TObject*, TOrbExtTreeViewNode*, bool&) {
           if (auto* g = t.Named("g")) g->Delete();
         };
       },
       false},
  };
  tree->SetReadOnly(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rebuild();
    for (int i = 8; i < 30; ++i) items->Add(nullptr, QString("n%1").arg(i));
    auto* child = items->AddChild(Named("n25"), "c");
    items->AddChild(child, "g");
    tree->VScrollBar()->setValue(0);
    c.handlers(*this);
    Named("g")->EditText();
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->Editor()->isVisible(), c.opens);
    if (c.opens) {
      auto* g = Named("g");
      ASSERT_TRUE(g && g->GetVisible());
      const QRect editor = tree->Editor()->geometry();
      EXPECT_EQ(editor.top(), tree->HeaderBand() + tree->GetItemPosition(g) - 1);
      EXPECT_GE(editor.top(), tree->HeaderBand() - 1);
      EXPECT_LE(editor.bottom(), tree->HeaderBand() + tree->GetClientHeight() + 1);
      QTest::keyClick(tree->Editor()->LineEdit(), Qt::Key_Escape);
    } else if (c.name == std::string("the edit refused")) {
      EXPECT_FALSE(Named("n25")->Expanded());
    }
    tree->OnEditing = nullptr;
    tree->OnExpanding = nullptr;
  }
  tree->SetReadOnly(true);
}

// The editor opens inside the rows' area on a label far to the right: with the horizontal bar the
// tree scrolls so that the label starts in view; a label past the first section's end (an indent
// at its limit) gets the editor at that section's visible end, not beyond the tree's edge.
TEST_F(TreeX11, EditorOpensInsideTheTreeOnADeepLabel) {
  struct Case {
    const char* name;
    int width, indent, firstSection;
    bool labelInView;  // the editor starts at the label
  };
  const std::vector<Case> cases = {
      {"an indent at its limit, narrow tree", 97, INT_MAX, 0, false},
      {"an indent at its limit, wide first section", 200, INT_MAX, 1500, false},
      {"a label past the view inside the first section", 200, 300, 1500, true},
      {"a label in view", 200, 19, 0, true},
  };
  tree->SetReadOnly(false);
  const int firstWidth = tree->GetSectionWidth(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rebuild(true);
    items->AddChild(Named("c0"), "g");
    Named("c0")->SetExpanded(true);
    tree->resize(c.width, 190);
    tree->SetIndent(c.indent);
    tree->AddSection("a");
    tree->AddSection("b");
    if (c.firstSection) tree->SetSectionWidth(0, c.firstSection);
    tree->ChangeScrollSize();
    tree->HScrollBar()->setValue(0);
    auto* g = Named("g");
    g->EditText();
    QCoreApplication::processEvents();
    ASSERT_TRUE(tree->Editor()->isVisible());
    const TRect area = tree->GetItemsDisplayRect();
    const QRect inside(area.Left, area.Top - 1, area.Width(), area.Height() + 2);
    const QRect editor = tree->Editor()->geometry();
    EXPECT_TRUE(inside.contains(editor)) << editor.x() << "," << editor.y() << " " << editor.width() << "x"
                                         << editor.height() << " in " << area.Width() << "x" << area.Height();
    EXPECT_GT(editor.width(), 1);
    if (c.labelInView) {
      const int hpos = tree->HScrollBar()->isVisibleTo(tree.get()) ? tree->HScrollBar()->value() : 0;
      EXPECT_EQ(editor.left(), tree->GetItemOffSet(g, 0) - 3 - 1 - hpos);
    }
    QTest::keyClick(tree->Editor()->LineEdit(), Qt::Key_Escape);
    while (tree->GetSectionsCount() > 1) tree->DeleteSection();
    tree->SetSectionWidth(0, firstWidth);
    tree->SetIndent(19);
  }
  tree->resize(200, 200);
  tree->SetReadOnly(true);
}

// The real pointer drags a node with DragMode automatic: the tree asks DragOver while the
// pointer is over it, drops on the row under the release and ends the drag with itself as the
// target; held above the scrolled tree it scrolls up. Handlers that free the tree end the drag.
TEST_F(TreeX11, MouseDragDropsOnTheRowUnderThePointer) {
  QXTEST_REQUIRE_TOOL("xdotool");
  Rebuild();
  for (int i = 8; i < 30; ++i) items->Add(nullptr, QString("n%1").arg(i));
  tree->DragMode = TDragMode::dmAutomatic;
  std::vector<std::string> log;
  int overs = 0;
  auto name = [](TOrbExtTreeViewNode* n) { return n ? n->Text().toStdString() : std::string("null"); };
  auto setHandlers = [&] {
    tree->OnDragOver = [&](TObject* src, TObject*, int, int, TDragState, TOrbExtTreeViewNode*, bool& accept) {
      EXPECT_EQ(src, tree.get());
      ++overs;
      accept = true;
    };
    tree->OnDragDrop = [&](TObject*, TObject* src, int, int, TOrbExtTreeViewNode* n) {
      log.push_back("drop " + name(n) + (src == tree.get() ? " from tree" : " from other"));
    };
    tree->OnEndDrag = [&](TObject*, TObject* target, int, int, TOrbExtTreeViewNode* n) {
      log.push_back("end " + name(n) + (target == tree.get() ? " on tree" : " nowhere"));
    };
  };
  setHandlers();
  auto at = [&](int x, int y) {
    const QPoint g = tree->mapToGlobal(QPoint(x, y));
    return std::to_string(g.x()) + " " + std::to_string(g.y());
  };
  auto run = [](const std::string& args) {
    const bool ok = qxtest::RunQuietly("xdotool " + args);
    QTest::qWait(60);
    return ok;
  };
  auto rowY = [&](int n) { return RowY(n); };  // row n of the view as it is scrolled now

  // Unscrolled: from n0 onto n5.
  ASSERT_TRUE(run("mousemove " + at(60, rowY(0)) + " mousedown 1"));
  for (int step = 1; step <= 5; ++step) ASSERT_TRUE(run("mousemove " + at(60, rowY(0) + step * tree->ItemHeight())));
  ASSERT_TRUE(tree->Dragging());
  ASSERT_TRUE(run("mouseup 1"));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return !tree->Dragging(); }, 2000));
  EXPECT_GT(overs, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"drop n5 from tree", "end n5 on tree"}));

  // Scrolled to the middle, held 20 pixels above the tree: it scrolls up; dropped back on row 1.
  log.clear();
  const int middle = tree->VScrollBar()->maximum() / 2;
  ASSERT_GT(middle, 0);
  tree->VScrollBar()->setValue(middle);
  QTest::qWait(50);
  ASSERT_TRUE(run("mousemove " + at(60, rowY(3)) + " mousedown 1"));
  ASSERT_TRUE(run("mousemove " + at(60, rowY(3) + 8)));
  ASSERT_TRUE(tree->Dragging());
  ASSERT_TRUE(run("mousemove " + at(60, -20)));
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return tree->VScrollBar()->value() < middle; }, 2000));
  ASSERT_TRUE(run("mousemove " + at(60, rowY(1))));
  const std::string under = name(tree->GetItemAt(60, rowY(1) - tree->HeaderBand()));
  ASSERT_TRUE(run("mouseup 1"));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return !tree->Dragging(); }, 2000));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "drop " + under + " from tree");
  // Released outside the tree: ended nowhere, nothing dropped.
  log.clear();
  tree->VScrollBar()->setValue(0);
  ASSERT_TRUE(run("mousemove " + at(60, rowY(0)) + " mousedown 1"));
  ASSERT_TRUE(run("mousemove " + at(60, rowY(2))));
  ASSERT_TRUE(run("mousemove " + at(tree->width() + 40, rowY(2))));
  ASSERT_TRUE(run("mouseup 1"));
  ASSERT_TRUE(lists_x11::PumpUntil([&] { return !tree->Dragging(); }, 2000));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" nowhere"), std::string::npos) << log[0];

  // A drop handler and a drag-over handler that free the tree.
  for (const bool atDrop : {true, false}) {
    SCOPED_TRACE(atDrop);
    tree->DragMode = TDragMode::dmAutomatic;
    setHandlers();
    if (atDrop)
      tree->OnDragDrop = [&](TObject*, TObject*, int, int, TOrbExtTreeViewNode*) { tree.reset(); };
    else
      tree->OnDragOver = [&](TObject*, TObject*, int, int, TDragState, TOrbExtTreeViewNode*, bool& accept) {
        accept = true;
        if (++overs > 3) tree.reset();
      };
    overs = 0;
    tree->VScrollBar()->setValue(0);
    ASSERT_TRUE(run("mousemove " + at(60, rowY(0)) + " mousedown 1"));
    const QPoint base = tree->mapToGlobal(QPoint(60, rowY(0)));
    for (int step = 1; step <= 5; ++step)
      ASSERT_TRUE(run("mousemove " + std::to_string(base.x()) + " " + std::to_string(base.y() + step * 16)));
    ASSERT_TRUE(run("mouseup 1"));
    QTest::qWait(100);
    EXPECT_EQ(tree, nullptr);
    SetUp();
  }
}

}  // namespace

namespace {

// A right press whose handler frees the tree, by its selection or its press handler, with the
// tree a window of its own or a control on a form: the press and the context menu event that
// Qt sends after it end without touching the freed tree, and the form lives on.
TEST(TreeX11Free, RightPressWhoseHandlerFreesTheTree) {
  LISTS_REQUIRE_X11();
  QXTEST_REQUIRE_TOOL("xdotool");
  for (const bool onForm : {false, true})
    for (const bool bySelection : {true, false})
      for (const bool popupHandler : {false, true}) {
        SCOPED_TRACE(std::to_string(onForm) + std::to_string(bySelection) + std::to_string(popupHandler));
        std::unique_ptr<QWidget> form;
        QPointer<TOrbExtTreeView> tree;
        if (onForm) {
          form = std::make_unique<QWidget>();
          form->setGeometry(100, 100, 300, 260);
          tree = new TOrbExtTreeView(form.get());
          tree->setGeometry(20, 20, 200, 200);
          form->show();
        } else {
          tree = new TOrbExtTreeView;
          tree->setGeometry(100, 100, 200, 200);
          tree->show();
        }
        ASSERT_TRUE(lists_x11::WaitExposed(tree));
        for (int i = 0; i < 4; ++i) tree->Items()->Add(nullptr, QString("n%1").arg(i));
        int popups = 0;
        if (popupHandler) tree->OnContextPopup = [&](vcl::TObject*, vcl::TPoint, bool& handled) { ++popups; handled = true; };
        if (bySelection)
          tree->OnChangeSelected = [&](TObject*, TOrbExtTreeViewNode*) { delete tree.data(); };
        else
          tree->OnMouseDown = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { delete tree.data(); };
        const QPoint g = tree->mapToGlobal(QPoint(60, tree->HeaderBand() + tree->ItemHeight() * 2 + 2));
        ASSERT_TRUE(qxtest::RunQuietly("xdotool mousemove " + std::to_string(g.x()) + " " + std::to_string(g.y()) +
                                       " click 3"));
        ASSERT_TRUE(lists_x11::PumpUntil([&] { return tree.isNull(); }, 2000));
        QTest::qWait(50);
        EXPECT_EQ(popups, 0);
        if (form) EXPECT_TRUE(form->isVisible());
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // the next press is not a double click
      }
}

}  // namespace
