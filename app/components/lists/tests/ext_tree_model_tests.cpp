// The tree's model: adds in every place, navigation, check propagation, expansion events,
// selection, deletion, moves, cells and sections.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lists/orb_ext_tree_view.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

// Builds small trees by hand and checks how the model links, counts, checks, expands, selects,
// moves and deletes nodes, then looks at cells, sections and a few offsets. Each test starts with
// an empty tree whose five state and expansion handlers append "event name" lines to one shared
// log, so the order across different events can be compared. Structure is read back as one string
// by walking the nodes from the first to the last. Tests clear the log after their preparation,
// since building and checking nodes may already have written to it.
class TreeModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is constructed, so this has to come
    // before the tree is made.
    vcl_testing::App();
    tree = std::make_unique<TOrbExtTreeView>();
    items = tree->Items();
    tree->OnChangeStateNotify = [this](TObject*, TOrbExtTreeViewNode* n) { log.push_back("state " + Name(n)); };
    // The unnamed bool is the handler's veto. Leaving it untouched lets the expansion go on, so
    // logging does not alter what is tested.
    tree->OnExpanding = [this](TObject*, TOrbExtTreeViewNode* n, bool&) { log.push_back("expanding " + Name(n)); };
    tree->OnExpanded = [this](TObject*, TOrbExtTreeViewNode* n) { log.push_back("expanded " + Name(n)); };
    tree->OnCollapsing = [this](TObject*, TOrbExtTreeViewNode* n, bool&) { log.push_back("collapsing " + Name(n)); };
    tree->OnCollapsed = [this](TObject*, TOrbExtTreeViewNode* n) { log.push_back("collapsed " + Name(n)); };
  }
  static std::string Name(TOrbExtTreeViewNode* n) { return n ? n->Text().toStdString() : "null"; }
  // Display order of every node (full order), as texts.
  std::string Order() {
    std::string s;
    for (auto* n = items->GetFirstNode(); n; n = n->GetNext()) s += Name(n) + " ";
    return s;
  }
  std::unique_ptr<TOrbExtTreeView> tree;
  // Belongs to the tree and is valid only while that tree exists.
  TOrbExtTreeViewNodes* items = nullptr;
  std::vector<std::string> log;
};

TEST_F(TreeModel, AddsLinkNodesInTheirPlaces) {
  auto* a = items->Add(nullptr, "a");
  // Add takes a node of the wanted level, not a parent: b becomes a root after a, while AddChild
  // below puts a2 under a.
  auto* b = items->Add(a, "b");
  items->AddChild(a, "a2");
  items->AddChildFirst(a, "a1");
  items->AddFirst(nullptr, "first");
  items->Insert(b, "beforeB");
  items->Insert(nullptr, "top");
  EXPECT_EQ(Order(), "top first a a1 a2 beforeB b ");
  EXPECT_EQ(items->GetFirstNode()->Text(), "top");
  // Creation order stays the absolute index; the last added is count - 1 though shown first.
  EXPECT_EQ(items->GetFirstNode()->GetAbsoluteIndex(), items->GetItemsCount() - 1);
  EXPECT_EQ(a->GetCount(), 2);
  EXPECT_EQ(Name(a->GetChildItem(1)), "a2");
  EXPECT_EQ(a->GetChildItem(2), nullptr);
  EXPECT_EQ(a->GetChildItem(-1), nullptr);
  EXPECT_EQ(a->GetFirstChild()->GetLevel(), 1);
  // Counted among siblings only: top 0, first 1, a 2, beforeB 3, b 4. The children of a do not
  // count.
  EXPECT_EQ(b->GetIndex(), 4);
  EXPECT_EQ(a->IndexOf(b), -1);
  EXPECT_TRUE(a->GetFirstChild()->HasAsParent(a));
  // GetPrev of a visible node: the parent without previous sibling, else the last visible of
  // the previous sibling's subtree.
  EXPECT_EQ(Name(b->GetPrev()), "beforeB");
  // Seven nodes were made, so count - 2 is 5, the sixth one created: beforeB.
  EXPECT_EQ(Name(items->GetItem(items->GetItemsCount() - 2)->GetPrev()), "a");  // beforeB: a is collapsed
  a->Expand(false);
  EXPECT_EQ(Name(items->GetItem(items->GetItemsCount() - 2)->GetPrev()), "a2");
  EXPECT_EQ(Name(a->GetFirstChild()->GetPrev()), "a");
  EXPECT_EQ(items->GetItem(99), nullptr);
}

TEST_F(TreeModel, ChildStartsWithParentsCheckState) {
  auto* checked = items->Add(nullptr, "c");
  items->AddChild(checked, "x");
  checked->SetChecked(chkChecked);
  // The new child takes over the checked state; an unchecked one would contradict its fully
  // checked parent.
  EXPECT_EQ(items->AddChild(checked, "new")->Checked(), chkChecked);
  auto* grayed = items->Add(nullptr, "g");
  auto* g1 = items->AddChild(grayed, "g1");
  items->AddChild(grayed, "g2");
  g1->SetChecked(chkChecked);
  EXPECT_EQ(grayed->Checked(), chkGrayed);
  // Gray is never handed down to the new child here: g3 starts unchecked, and with g1 checked and
  // g2 unchecked the parent stays gray.
  EXPECT_EQ(items->AddChild(grayed, "g3")->Checked(), chkUnchecked);
  EXPECT_EQ(grayed->GetState(), chkGrayed);
  auto* plain = items->Add(nullptr, "p");
  EXPECT_EQ(items->AddChild(plain, "p1")->Checked(), chkUnchecked);
}

TEST_F(TreeModel, CheckingPropagatesAndNotifiesInOrder) {
  auto* root = items->Add(nullptr, "root");
  auto* p = items->AddChild(root, "p");
  auto* l1 = items->AddChild(p, "l1");
  auto* l2 = items->AddChild(p, "l2");
  items->AddChild(root, "q");
  l1->SetChecked(chkChecked);
  EXPECT_EQ(p->Checked(), chkGrayed);
  EXPECT_EQ(root->Checked(), chkGrayed);
  log.clear();
  l2->SetChecked(chkChecked);
  EXPECT_EQ(p->Checked(), chkChecked);
  EXPECT_EQ(root->Checked(), chkGrayed);  // q is unchecked
  // Only a node whose state really changes is reported. p goes from gray to checked, root stays
  // gray because of q, and l2 is the node that was set.
  EXPECT_EQ(log, (std::vector<std::string>{"state p"}));
  log.clear();
  root->SetChecked(chkChecked);
  // Descendants notified after their own subtree, the changed node itself not at all.
  EXPECT_EQ(log, (std::vector<std::string>{"state q"}));
  root->SetChecked(chkUnchecked);
  EXPECT_EQ(l1->Checked(), chkUnchecked);
  log.clear();
  // Gray only results from mixed children. Asking for it directly, by either call, leaves p
  // unchecked and reports nothing.
  p->SetChecked(chkGrayed);
  p->SetCheckChild(chkGrayed);
  EXPECT_EQ(p->Checked(), chkUnchecked);
  EXPECT_TRUE(log.empty());
}

TEST_F(TreeModel, DeletingLastUncheckedChildChecksParentSilently) {
  auto* p = items->Add(nullptr, "p");
  auto* a = items->AddChild(p, "a");
  auto* b = items->AddChild(p, "b");
  a->SetChecked(chkChecked);
  ASSERT_EQ(p->Checked(), chkGrayed);
  log.clear();
  // Without b the only child left is checked, so p is worked out again and turns from gray to
  // checked, without a state event.
  b->Delete();
  EXPECT_EQ(p->Checked(), chkChecked);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(items->GetItemsCount(), 2);
  // Absolute indices stay dense: p is 0 and a is 1 once b, the former 2, is gone.
  EXPECT_EQ(a->GetAbsoluteIndex(), 1);
}

TEST_F(TreeModel, RecursiveExpandAndCollapseFireEveryPair) {
  auto* r = items->Add(nullptr, "r");
  auto* c = items->AddChild(r, "c");
  items->AddChild(c, "d");
  r->Expand(true);
  EXPECT_TRUE(c->Expanded());
  // A node's pair is complete before its children begin, and the childless d gets its pair as
  // well.
  EXPECT_EQ(log, (std::vector<std::string>{"expanding r", "expanded r", "expanding c", "expanded c",
                                           "expanding d", "expanded d"}));
  log.clear();
  r->Collapse(true);
  EXPECT_FALSE(c->Expanded());
  EXPECT_EQ(log.size(), 6u);
  // A handler can veto.
  tree->OnExpanding = [](TObject*, TOrbExtTreeViewNode*, bool& allow) { allow = false; };
  // Setting the property asks OnExpanding just as Expand does, so the veto holds here too.
  r->SetExpanded(true);
  EXPECT_FALSE(r->Expanded());
}

// A handler may delete the node it is told of (or another) while a selection, an expansion or
// a check goes on: the change carries on with the nodes that are left.
TEST_F(TreeModel, HandlersMayDeleteTheNodesTheyAreToldOf) {
  // Each case gets the order that must remain. Items are addressed by creation index: a 0, b 1, b0
  // 2, c 3, c0 4, c1 5.
  struct Case {
    const char* name;
    std::function<void(TOrbExtTreeView&, TOrbExtTreeViewNodes&)> run;
    const char* order;
  } cases[] = {
      {"deselected", [](TOrbExtTreeView& t, TOrbExtTreeViewNodes& n) {
         n.GetItem(1)->SetSelected(true);  // b
         // The test on Selected limits the deletion to the node losing its selection. Selecting c
         // deselects b, which is deleted together with its child b0.
         t.OnChangeSelected = [](TObject*, TOrbExtTreeViewNode* x) { if (!x->Selected()) x->Delete(); };
         n.GetItem(3)->SetSelected(true);  // c
       }, "a c c0 c1 "},
      {"collapsed", [](TOrbExtTreeView& t, TOrbExtTreeViewNodes& n) {
         n.GetItem(0)->Expand(true);
         // c goes with c0 and c1 while the recursive collapse of a is still under way, so the walk
         // must not return to any of them.
         t.OnCollapsed = [](TObject*, TOrbExtTreeViewNode* x) { if (x->Text() == "c") x->Delete(); };
         n.GetItem(0)->Collapse(true);
       }, "a b b0 "},
      {"checked", [](TOrbExtTreeView& t, TOrbExtTreeViewNodes& n) {
         t.OnChangeStateNotify = [](TObject*, TOrbExtTreeViewNode* x) { if (x->Text() == "c0") x->Delete(); };
         n.GetItem(0)->SetChecked(chkChecked);
       }, "a b b0 c c1 "},
  };
  for (const Case& k : cases) {
    // A tree for each case keeps handlers and creation indices of the previous case out of it.
    auto t = std::make_unique<TOrbExtTreeView>();
    TOrbExtTreeViewNodes& n = *t->Items();
    auto* a = n.Add(nullptr, "a");
    n.AddChild(a, "b");
    n.AddChild(n.GetItem(0)->GetFirstChild(), "b0");
    auto* c = n.AddChild(a, "c");
    n.AddChild(c, "c0");
    n.AddChild(c, "c1");
    // b and c must be visible, since a node under a collapsed parent refuses to be selected.
    a->Expand(false);
    k.run(*t, n);
    std::string order;
    for (auto* x = n.GetFirstNode(); x; x = x->GetNext()) order += x->Text().toStdString() + " ";
    EXPECT_EQ(order, k.order) << k.name;
  }
}

TEST_F(TreeModel, SelectionRespectsVisibilityAndMultiSelect) {
  auto* r = items->Add(nullptr, "r");
  auto* hidden = items->AddChild(r, "hidden");
  auto* s = items->Add(nullptr, "s");
  hidden->SetSelected(true);
  EXPECT_FALSE(hidden->Selected());  // parent collapsed
  r->Expand(false);
  hidden->SetSelected(true);
  r->Collapse(false);
  s->SetSelected(true);
  EXPECT_FALSE(hidden->Selected());  // single selection clears hidden nodes too
  EXPECT_TRUE(s->Selected());
  tree->SetMultiSelect(true);
  r->SetSelected(true);
  EXPECT_EQ(tree->GetSelectionCount(), 2);
  tree->SetMultiSelect(false);
  // r and s were both selected. The one that stays, r, is the first in display order and also the
  // last one selected.
  EXPECT_EQ(tree->GetSelectionCount(), 1);
  EXPECT_EQ(tree->GetSelected(), r);
}

TEST_F(TreeModel, MoveToRelinksAndRefusesOwnSubtree) {
  auto* a = items->Add(nullptr, "a");
  auto* a1 = items->AddChild(a, "a1");
  auto* b = items->Add(nullptr, "b");
  auto* c = items->Add(nullptr, "c");
  // Moving a node below its own child would cut the branch off from the roots, so the call changes
  // nothing.
  a->MoveTo(a1, naAddChild);
  EXPECT_EQ(Order(), "a a1 b c ");
  a->MoveTo(a, naAdd);
  EXPECT_EQ(Order(), "a a1 b c ");
  a->MoveTo(b, naAddFirst);  // already first of its level
  EXPECT_EQ(Order(), "a a1 b c ");
  c->MoveTo(a, naAddFirst);
  EXPECT_EQ(Order(), "c a a1 b ");
  a1->MoveTo(b, naAddChildFirst);
  EXPECT_EQ(Order(), "c a b a1 ");
  EXPECT_EQ(a1->Parent(), b);
  EXPECT_FALSE(a->GetHasChildren());
  // The subtree travels along: b lands before c and a1 stays its child.
  b->MoveTo(c, naInsert);
  EXPECT_EQ(Order(), "b a1 c a ");
  c->MoveTo(b, naAdd);
  EXPECT_EQ(Order(), "b a1 a c ");
  a->MoveTo(a1, naAddChild);
  EXPECT_EQ(Order(), "b a1 a c ");
  // The printed order is the same as before this move, so the level proves it: b 0, a1 1, a 2.
  EXPECT_EQ(a->GetLevel(), 2);
}

// A root level whose first root comes after other nodes in creation order: the moved node is
// found in its place and its sibling links end.
TEST_F(TreeModel, MoveToFirstOfTheRootLevel) {
  auto* p = items->Add(nullptr, "P");
  auto* k = items->AddChild(p, "K");
  auto* q = items->Add(nullptr, "Q");
  // The roots are now Z, P, Q, though Z was created last and has absolute index 3. The first root
  // therefore cannot be taken to be item 0.
  items->Insert(p, "Z");
  k->MoveTo(q, naAddFirst);
  // The links first: a node linked to itself would keep the walks below from ending.
  ASSERT_EQ(k->GetPrevSibling(), nullptr);
  ASSERT_EQ(Name(k->GetNextSibling()), "Z");
  EXPECT_EQ(Order(), "K Z P Q ");
  EXPECT_EQ(items->GetFirstNode(), k);
  EXPECT_EQ(k->GetIndex(), 0);
  EXPECT_EQ(k->Parent(), nullptr);
  EXPECT_FALSE(p->GetHasChildren());
  // The first root moved to the end and a node moved back before it.
  items->GetFirstNode()->MoveTo(q, naAdd);
  EXPECT_EQ(Order(), "Z P Q K ");
  p->MoveTo(k, naAddFirst);
  EXPECT_EQ(Order(), "P Z Q K ");
  EXPECT_EQ(q->GetIndex(), 2);
}

TEST_F(TreeModel, CellsNotifyAndKeepTheirBounds) {
  auto* n = items->Add(nullptr, "n");
  auto* cells = n->SubItems();
  cells->Add("one");
  // An insert needs an existing cell to go before. With one cell, index 1 is already out of range
  // and gives null; Add is the way to append.
  EXPECT_EQ(cells->Insert(cells->Count(), "no"), nullptr);
  cells->Insert(0, "zero");
  EXPECT_EQ(cells->Count(), 2);
  EXPECT_EQ(cells->GetSubItem(0)->Text(), "zero");
  // An index out of range is ignored, so only the next call removes a cell.
  cells->Delete(5);
  cells->Delete(0);
  EXPECT_EQ(cells->GetSubItem(0)->Text(), "one");
  EXPECT_EQ(cells->GetSubItem(1), nullptr);
  int notified = 0;
  cells->OnChange = [&](TObject*) { ++notified; };
  cells->Add("two")->SetText("2");
  // One notice for the added cell and one for its new text.
  EXPECT_EQ(notified, 2);
  cells->ClearSubItems();
  EXPECT_EQ(cells->Count(), 0);
}

TEST_F(TreeModel, ClearAndUpdateBracket) {
  items->BeginUpdate();
  for (int i = 0; i < 20; ++i) items->Add(nullptr, QString::number(i));
  // The tree is never shown in this test, so isVisible would be false throughout; isVisibleTo asks
  // whether the bar would show along with the tree. Inside the bracket the bar is not yet updated
  // for the 20 rows.
  EXPECT_FALSE(tree->VScrollBar()->isVisibleTo(tree.get()));
  items->EndUpdate();
  EXPECT_TRUE(tree->VScrollBar()->isVisibleTo(tree.get()));  // 320 > 183
  items->Clear();
  EXPECT_EQ(items->GetItemsCount(), 0);
  EXPECT_EQ(items->GetFirstNode(), nullptr);
  EXPECT_FALSE(tree->VScrollBar()->isVisibleTo(tree.get()));
}

TEST_F(TreeModel, SectionsAndGeometry) {
  EXPECT_EQ(tree->GetSectionsCount(), 1);
  EXPECT_EQ(tree->GetSectionWidth(0), 200);
  // The last section cannot be deleted, so there is always a column for the node texts.
  EXPECT_FALSE(tree->DeleteSection());
  tree->SetSectionText(0, "Name");
  tree->AddSection("Size");
  tree->AddSection("Date");
  EXPECT_EQ(tree->GetSectionWidth(2), 10);
  tree->SetSectionWidth(1, 2);
  EXPECT_EQ(tree->GetSectionWidth(1), 10);
  tree->SetSortedColumn(2);
  EXPECT_TRUE(tree->DeleteSection());
  // The sorted column was the deleted one, 2, and falls back to the last that remains, 1.
  EXPECT_EQ(tree->SortedColumn(), 1);
  tree->ClearSections();
  // Clearing keeps the first section with its text and width.
  EXPECT_EQ(tree->GetSectionsCount(), 1);
  EXPECT_EQ(tree->GetSectionText(0), "Name");
  EXPECT_EQ(tree->GetSectionWidth(0), 200);
  EXPECT_EQ(tree->GetSectionText(4), "");
  EXPECT_EQ(tree->GetSectionImageIndex(4), -1);

  // This list ends with the test body, before the fixture's tree does. The tree has to drop its
  // reference when the list is freed.
  vcl::TImageList images(20, 20);
  tree->SetHeaderImages(&images);
  // The images set a floor of their height plus 2, so 20 gives 22, and the request for 10 below
  // cannot go under it.
  EXPECT_EQ(tree->HeaderHeight(), 22);
  tree->SetHeaderHeight(10);
  EXPECT_EQ(tree->HeaderHeight(), 22);

  auto* n = items->Add(nullptr, "n");
  tree->SetShowStateImages(true);
  tree->SetShowLines(false);
  EXPECT_EQ(tree->GetItemOffSet(n, 2), 3);
  tree->SetShowLines(true);
  EXPECT_EQ(tree->GetItemOffSet(n, 2), 15);  // button 9 + margin 3
  EXPECT_EQ(tree->ExpandButtonSize(), 9);
  EXPECT_EQ(tree->CheckBoxWidth(), 11);
  // Text 10 wide in a field of 31 leaves 21: centring takes half, rounded down to 10, and right
  // alignment takes all 21.
  EXPECT_EQ(TOrbExtTreeView::GetTextOffSet(10, 31, TAlignment::taCenter), 10);
  EXPECT_EQ(TOrbExtTreeView::GetTextOffSet(10, 31, TAlignment::taRightJustify), 21);
}

}  // namespace
