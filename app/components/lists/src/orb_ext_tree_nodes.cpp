// The tree's model: cells, nodes and the node collection.
#include <algorithm>

#include <QPointer>

#include "lists/orb_ext_tree_view.h"

namespace orb {

// ---- Cells ---------------------------------------------------------------------------------------
void TOrbExtTreeSubItem::SetText(const QString& text) {
  // An equal value returns early, here and in the other setters, so assigning the same value again
  // reports no change.
  if (text_ == text) return;
  text_ = text;
  Changed();
}
void TOrbExtTreeSubItem::SetImageIndex(int index) {
  if (imageIndex_ == index) return;
  imageIndex_ = index;
  Changed();
}
void TOrbExtTreeSubItem::SetSelectedIndex(int index) {
  if (selectedIndex_ == index) return;
  selectedIndex_ = index;
  Changed();
}

// The new cell has no owner until the caller puts the raw pointer into cells_. The text is written
// straight to the field, so nothing is reported before the cell is in the list.
TOrbExtTreeSubItem* TOrbExtTreeSubItems::Make(const QString& text) {
  auto* cell = new TOrbExtTreeSubItem;
  cell->text_ = text;
  // The cell is given the handler that OnChange holds at this moment, so OnChange has to be set
  // before the first cell is made.
  cell->notify_ = OnChange;
  return cell;
}
TOrbExtTreeSubItem* TOrbExtTreeSubItems::Add(const QString& text) {
  cells_.emplace_back(Make(text));
  Changed();
  return cells_.back().get();
}
// The index must name an existing cell, which the new one goes in front of. With 3 cells, 0 to 2
// are accepted, while 3 returns nullptr and adds nothing; appending is left to Add.
TOrbExtTreeSubItem* TOrbExtTreeSubItems::Insert(int index, const QString& text) {
  if (index < 0 || index >= Count()) return nullptr;
  auto* cell = Make(text);
  cells_.emplace(cells_.begin() + index, cell);
  Changed();
  return cell;
}
void TOrbExtTreeSubItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Erasing destroys the cell, so a pointer to it from Add, Insert or GetSubItem is dead
  // afterwards. The later cells each move one column to the left.
  cells_.erase(cells_.begin() + index);
  Changed();
}
void TOrbExtTreeSubItems::ClearSubItems() {
  cells_.clear();
  Changed();
}
TOrbExtTreeSubItem* TOrbExtTreeSubItems::GetSubItem(int index) const {
  return index >= 0 && index < Count() ? cells_[index].get() : nullptr;
}

// ---- Node ------------------------------------------------------------------------------------------
TOrbExtTreeViewNode::TOrbExtTreeViewNode(TOrbExtTreeViewNodes* owner)
    : owner_(owner), subItems_(std::make_unique<TOrbExtTreeSubItems>()) {
  // Set before any cell can be added, so that Make has a handler to pass on. The lambda keeps
  // this, which stays valid because the collection holds nodes by pointer and a growing nodes_
  // does not move them.
  subItems_->OnChange = [this](TObject* sender) { ItemChange(sender); };
}

TOrbExtTreeView* TOrbExtTreeViewNode::TreeView() const { return owner_->Owner(); }
void TOrbExtTreeViewNode::Repaint() const { TreeView()->Invalidate(); }
// For changes that alter which rows exist or where they stand, since the scroll range has to
// follow. A change to the look of one row needs only Repaint.
void TOrbExtTreeViewNode::Relayout() const {
  TreeView()->ChangeScrollSize();
  TreeView()->Invalidate();
}

void TOrbExtTreeViewNode::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  if (GetVisible()) Repaint();
}
void TOrbExtTreeViewNode::SetImageIndex(int index) {
  if (imageIndex_ == index) return;
  imageIndex_ = index;
  if (GetVisible()) Repaint();
}
void TOrbExtTreeViewNode::SetSelectedIndex(int index) {
  if (selectedIndex_ == index) return;
  selectedIndex_ = index;
  if (GetVisible() && selected_) Repaint();
}
void TOrbExtTreeViewNode::SetBGColor(TColor color) {
  if (bgColor_ == color) return;
  bgColor_ = color;
  if (GetVisible()) Repaint();
}
void TOrbExtTreeViewNode::SetUseBGColor(bool on) {
  if (useBGColor_ == on) return;
  useBGColor_ = on;
  if (GetVisible()) Repaint();
}
void TOrbExtTreeViewNode::ItemChange(TObject*) {
  if (GetVisible()) Repaint();
}

// Asks the matching before-event, which may veto through allow, then changes the flag and reports
// with the after-event. Setting the current value fires neither.
void TOrbExtTreeViewNode::SetExpanded(bool value) {
  if (value == expanded_) return;
  TOrbExtTreeView* tree = TreeView();
  // Taken while this node surely exists: after a handler has run, reading owner_ could mean
  // reading a freed node.
  TOrbExtTreeViewNodes* nodes = owner_;
  bool allow = true;
  QPointer<TOrbExtTreeView> alive(tree);  // a handler may free the tree, and every node with it
  if (value && tree->OnExpanding) tree->OnExpanding(tree, this, allow);
  if (!alive) return;
  if (!value && tree->OnCollapsing) tree->OnCollapsing(tree, this, allow);
  // The order matters. The collection may be asked only once the tree is known to be alive, and
  // expanded_ may be written only once the collection still holds this node.
  if (!alive || !allow || !nodes->Holds(this)) return;
  expanded_ = value;
  // Without children no rows appear or vanish, so the layout stays as it is, though the flag and
  // the events still apply.
  if (GetHasChildren()) Relayout();
  if (value && tree->OnExpanded) tree->OnExpanded(tree, this);
  if (!value && tree->OnCollapsed) tree->OnCollapsed(tree, this);
}
// Calls f for each direct child from a list taken beforehand, because f can run handlers that add,
// move or remove nodes and so break a walk along next_.
void TOrbExtTreeViewNode::EachChild(const std::function<void(TOrbExtTreeViewNode*)>& f) {
  TOrbExtTreeViewNodes* nodes = owner_;
  std::vector<TOrbExtTreeViewNode*> children;
  for (auto* c = firstChild_; c; c = c->next_) children.push_back(c);
  for (auto* c : children) {
    if (!nodes->Holds(this)) return;
    // IndexOf compares addresses without reading c, so it also works for a child that was deleted
    // meanwhile. A child that was moved to another parent is skipped too.
    if (IndexOf(c) >= 0) f(c);
  }
}
// Expands this node first and its descendants after it. A veto stops only the node it was given
// for: the recursion still goes on to the children.
void TOrbExtTreeViewNode::Expand(bool recursive) {
  TOrbExtTreeViewNodes* nodes = owner_;
  SetExpanded(true);
  if (recursive && nodes->Holds(this)) EachChild([](TOrbExtTreeViewNode* c) { c->Expand(true); });
}
void TOrbExtTreeViewNode::Collapse(bool recursive) {
  TOrbExtTreeViewNodes* nodes = owner_;
  SetExpanded(false);
  if (recursive && nodes->Holds(this)) EachChild([](TOrbExtTreeViewNode* c) { c->Collapse(true); });
}

// A node under a collapsed ancestor can be neither selected nor deselected here. In single
// selection the other nodes are deselected and reported first, and this one is set last.
void TOrbExtTreeViewNode::SetSelected(bool value) {
  if (value == selected_ || !GetVisible()) return;
  TOrbExtTreeView* tree = TreeView();
  TOrbExtTreeViewNodes* nodes = owner_;
  QPointer<TOrbExtTreeView> alive(tree);  // a handler may free the tree, and every node with it
  if (!tree->MultiSelect() && value) {
    // Collected before any handler runs, since a handler that adds or deletes nodes would
    // invalidate the loop over nodes_.
    std::vector<TOrbExtTreeViewNode*> others;
    for (auto& n : nodes->nodes_)
      if (n.get() != this && n->selected_) others.push_back(n.get());
    for (auto* n : others) {
      if (!nodes->Holds(n)) continue;
      // Written to the field directly, because SetSelected would refuse a node that is hidden
      // under a collapsed ancestor and leave two nodes selected.
      n->selected_ = false;
      if (tree->OnChangeSelected) tree->OnChangeSelected(tree, n);
      if (!alive || !nodes->Holds(this)) return;
    }
  }
  selected_ = value;
  if (tree->OnChangeSelected) tree->OnChangeSelected(tree, this);
  if (!alive) return;
  // Selection can change a row's height: DrawItems gives the selected row the height of the
  // embedded control, if there is one.
  tree->ChangeScrollSize();
  tree->Invalidate();
}

// A leaf answers with its own checked_; a node with children derives its state from them and
// ignores its own field. One checked and one unchecked leaf give chkGrayed, two checked leaves
// give chkChecked. The loop stops as soon as both kinds have been seen, as nothing can change the
// result then.
TOrbCheckState TOrbExtTreeViewNode::GetState() const {
  if (!firstChild_) return checked_;
  bool someUnchecked = false, someChecked = false;
  for (auto* c = firstChild_; c && !(someUnchecked && someChecked); c = c->next_) {
    if (c->firstChild_) {
      switch (c->GetState()) {
        case chkUnchecked: someUnchecked = true; break;
        case chkChecked: someChecked = true; break;
        // A grayed child already contains both kinds, so it settles the result for this node as
        // well.
        case chkGrayed: someUnchecked = someChecked = true; break;
      }
    } else if (c->checked_ == chkChecked) {
      someChecked = true;
    } else {
      someUnchecked = true;
    }
  }
  if (!someChecked) return chkUnchecked;
  return someUnchecked ? chkGrayed : chkChecked;
}

// Passes the state down the subtree. A child that already has it is skipped together with
// everything below it. OnChangeStateNotify fires for a child after its own descendants are done,
// but not for the node the call started on.
void TOrbExtTreeViewNode::SetCheckChild(TOrbCheckState state) {
  if (state == chkGrayed || state == checked_) return;
  checked_ = state;
  TOrbExtTreeView* tree = TreeView();
  EachChild([tree, state](TOrbExtTreeViewNode* c) {
    if (c->checked_ == state) return;
    // Read before the call, because handlers run inside it and c may be gone when it returns.
    TOrbExtTreeViewNodes* nodes = c->owner_;
    c->SetCheckChild(state);
    if (nodes->Holds(c) && tree->OnChangeStateNotify) tree->OnChangeStateNotify(tree, c);
  });
}

// Sets this node and its subtree, then brings the ancestors into line from the nearest upwards.
// chkGrayed is refused, as it only results from mixed children. With two unchecked leaves under a
// parent, checking one makes the parent grayed, and checking the other makes it checked.
void TOrbExtTreeViewNode::SetChecked(TOrbCheckState state) {
  if (state == chkGrayed || state == checked_) return;
  TOrbExtTreeView* tree = TreeView();
  TOrbExtTreeViewNodes* nodes = owner_;
  // Listed before the handlers can run, since parent_ could not be followed from a node that one
  // of them has deleted.
  std::vector<TOrbExtTreeViewNode*> ancestors;
  for (auto* a = parent_; a; a = a->parent_) ancestors.push_back(a);
  SetCheckChild(state);
  for (auto* a : ancestors) {
    if (!nodes->Holds(a)) break;
    TOrbCheckState s = a->GetState();
    // Only ancestors whose state really changes are written and reported.
    if (s != a->checked_) {
      a->checked_ = s;
      if (tree->OnChangeStateNotify) tree->OnChangeStateNotify(tree, a);
    }
  }
  tree->Invalidate();
}

TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetLastChild() const {
  auto* c = firstChild_;
  while (c && c->next_) c = c->next_;
  return c;
}
// Returns nullptr when child belongs to another parent, so a stray node cannot lead the caller
// into a different level.
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetNextChild(TOrbExtTreeViewNode* child) const {
  return child && child->parent_ == this ? child->next_ : nullptr;
}
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetPrevChild(TOrbExtTreeViewNode* child) const {
  return child && child->parent_ == this ? child->prev_ : nullptr;
}
// Counts along the sibling list, so the cost grows with i. With 2 children, 0 and 1 give a node,
// and 2 runs off the end and gives nullptr.
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetChildItem(int i) const {
  if (i < 0) return nullptr;
  auto* c = firstChild_;
  while (c && i-- > 0) c = c->next_;
  return c;
}
int TOrbExtTreeViewNode::GetCount() const {
  int n = 0;
  for (auto* c = firstChild_; c; c = c->next_) ++n;
  return n;
}
int TOrbExtTreeViewNode::IndexOf(const TOrbExtTreeViewNode* child) const {
  int i = 0;
  for (auto* c = firstChild_; c; c = c->next_, ++i)
    if (c == child) return i;
  return -1;
}
int TOrbExtTreeViewNode::GetIndex() const {
  int i = 0;
  for (auto* p = prev_; p; p = p->prev_) ++i;
  return i;
}
// Root nodes are at level 0.
int TOrbExtTreeViewNode::GetLevel() const {
  int l = 0;
  for (auto* p = parent_; p; p = p->parent_) ++l;
  return l;
}
// This is the place in storage, not in the display: AddNode appends to nodes_ wherever the node is
// linked, so a node inserted at the top of the tree still gets the highest index.
int TOrbExtTreeViewNode::GetAbsoluteIndex() const { return owner_->IndexOf(this); }
// True when all ancestors are expanded. The node's own expanded_ plays no part, and neither does
// the scroll position.
bool TOrbExtTreeViewNode::GetVisible() const {
  for (auto* p = parent_; p; p = p->parent_)
    if (!p->expanded_) return false;
  return true;
}
// Next node in depth-first order: first child, else next sibling, else the next sibling of the
// nearest ancestor that has one. Collapsed nodes are entered too, which is why GetNextVisible has
// to filter.
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetNext() const {
  if (firstChild_) return firstChild_;
  for (const TOrbExtTreeViewNode* n = this; n; n = n->parent_)
    if (n->next_) return n->next_;
  return nullptr;
}
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetNextVisible() const {
  auto* n = GetNext();
  while (n && !n->GetVisible()) n = n->GetNext();
  return n;
}
// Steps back to the row above. From a previous sibling it goes down through last children, but
// only while those nodes are expanded, so unlike GetNext it does not enter a collapsed subtree.
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetPrev() const {
  if (!prev_) return parent_;
  auto* n = prev_;
  while (n->expanded_ && n->firstChild_) n = n->GetLastChild();
  return n;
}
TOrbExtTreeViewNode* TOrbExtTreeViewNode::GetPrevVisible() const {
  // For a hidden node GetPrev walks up to the parent chain, so this always ends.
  auto* n = GetPrev();
  while (n && !n->GetVisible()) n = n->GetPrev();
  return n;
}

void TOrbExtTreeViewNode::Delete() { owner_->Delete(this); }
// Each Delete unlinks the child, so firstChild_ moves on to the next one until none is left.
void TOrbExtTreeViewNode::DeleteChildren() {
  while (firstChild_) owner_->Delete(firstChild_);
}

// A node counts as part of its own subtree, which MoveTo relies on to refuse a move onto itself.
bool TOrbExtTreeViewNode::InSubtreeOf(const TOrbExtTreeViewNode* node) const {
  for (const TOrbExtTreeViewNode* n = this; n; n = n->parent_)
    if (n == node) return true;
  return false;
}

// Takes the node out of its level but keeps firstChild_, so its subtree stays attached and moves
// along with it.
void TOrbExtTreeViewNode::Unlink() {
  if (prev_) prev_->next_ = next_;
  else if (parent_) parent_->firstChild_ = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = parent_ = nullptr;
}

void TOrbExtTreeViewNode::MoveTo(TOrbExtTreeViewNode* target, TNodeAttachMode mode) {
  // Moving a node beneath itself would tie the links into a ring cut off from the tree, and walks
  // up parent_ would not end.
  if (!target || target->InSubtreeOf(this)) return;
  // The first node of the target's level, found before this node leaves its place.
  auto levelFirst = [&](TOrbExtTreeViewNode* t) {
    if (t->parent_) return t->parent_->firstChild_;
    return owner_->GetFirstNode();
  };
  // Taken before the unlink: an unlinked node has neither parent nor previous sibling, so
  // the first-root search would find this node itself.
  TOrbExtTreeViewNode* first = mode == naAddFirst ? levelFirst(target) : nullptr;
  if (mode == naAddFirst && first == this) return;
  // Done before the searches below, so that they cannot find this node. With roots A, B, C, moving
  // C by naAdd to the level of A first leaves A, B, then finds B as the last and appends C after
  // it.
  Unlink();
  // Reads the links of before while they still describe the old order; before->prev_ is therefore
  // overwritten last.
  auto insertBefore = [this](TOrbExtTreeViewNode* before) {
    parent_ = before->parent_;
    prev_ = before->prev_;
    next_ = before;
    if (prev_) prev_->next_ = this;
    else if (parent_) parent_->firstChild_ = this;
    before->prev_ = this;
  };
  // Only next links need care here: parent_->firstChild_ stays right, because the new place always
  // has a node in front of it.
  auto appendAfter = [this](TOrbExtTreeViewNode* after) {
    parent_ = after->parent_;
    prev_ = after;
    next_ = after->next_;
    if (next_) next_->prev_ = this;
    after->next_ = this;
  };
  switch (mode) {
    case naAdd: {
      auto* last = target;
      while (last->next_) last = last->next_;
      appendAfter(last);
      break;
    }
    case naAddFirst: insertBefore(first); break;
    case naAddChild:
      if (auto* last = target->GetLastChild()) appendAfter(last);
      else { parent_ = target; target->firstChild_ = this; }
      break;
    case naAddChildFirst:
      if (target->firstChild_) insertBefore(target->firstChild_);
      else { parent_ = target; target->firstChild_ = this; }
      break;
    case naInsert: insertBefore(target); break;
  }
  // Only the links have changed: nodes_ keeps its order, so absolute indexes are the same as
  // before the move.
  Relayout();
}

void TOrbExtTreeViewNode::MakeVisible() { TreeView()->SetVisibleNode(this); }
void TOrbExtTreeViewNode::EditText() {
  if (!TreeView()->ReadOnly()) TreeView()->StartEditing(this);
}

TRect TOrbExtTreeViewNode::DisplayRect(TDisplayCode code) const {
  TOrbExtTreeView* tree = TreeView();
  TRect r;
  r.Top = tree->GetItemPosition(this);
  r.Bottom = r.Top + tree->RowHeight(this);
  switch (code) {
    case drBounds:
    case drSelectBounds:
      r.Left = 0;
      r.Right = tree->width() - (tree->VScrollBar()->isVisibleTo(tree) ? tree->VScrollBar()->width() : 0);
      break;
    case drIcon: {
      // The second argument picks the part of the row. DrawItem uses 3 for the button, 2 for the
      // check box, 1 for the image and 0 for the text.
      r.Left = tree->GetItemOffSet(this, 1);
      bool shown = tree->Images() && tree->ImageIndexOf(this) != -1;
      // Without an image the rectangle is kept but has no width.
      r.Right = r.Left + (shown ? tree->Images()->Width() : 0);
      break;
    }
    case drLabel:
      r.Left = tree->GetItemOffSet(this, 0);
      r.Right = tree->GetSectionWidth(0);
      break;
  }
  return r;
}

// ---- Collection ------------------------------------------------------------------------------------
TOrbExtTreeViewNodes::~TOrbExtTreeViewNodes() {
  nodes_.clear();
}

int TOrbExtTreeViewNodes::IndexOf(const TOrbExtTreeViewNode* node) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].get() == node) return static_cast<int>(i);
  return -1;
}
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::GetItem(int index) const {
  return index >= 0 && index < GetItemsCount() ? nodes_[index].get() : nullptr;
}
// No pointer to the first root is stored, so it is searched by its links: no parent and no
// previous sibling. Exactly one node may match, which is why whoever puts a new root in front must
// set prev_ of the old one.
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::GetFirstNode() const {
  for (auto& n : nodes_)
    if (!n->parent_ && !n->prev_) return n.get();
  return nullptr;
}
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::LastRoot() const {
  auto* n = GetFirstNode();
  while (n && n->next_) n = n->next_;
  return n;
}

// Also called after removals. While updating_ is set, both steps are held back for EndUpdate.
void TOrbExtTreeViewNodes::Added() {
  if (!updating_) {
    owner_->ChangeScrollSize();
    owner_->Invalidate();
  }
}

// Creates the node, gives it to nodes_ and links it only in part: next->prev_ is left to the
// caller, and parent->firstChild_ is set only if the parent had no child. A caller that puts the
// node in front must complete both.
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::AddNode(TOrbExtTreeViewNode* parent, TOrbExtTreeViewNode* prev,
                                                   TOrbExtTreeViewNode* next, TOrbExtTreeViewNode* firstChild,
                                                   const QString& text) {
  auto* node = new TOrbExtTreeViewNode(this);
  node->text_ = text;
  node->parent_ = parent;
  node->prev_ = prev;
  node->next_ = next;
  node->firstChild_ = firstChild;
  nodes_.emplace_back(node);
  if (prev) prev->next_ = node;
  if (parent) {
    if (!parent->firstChild_) parent->firstChild_ = node;
    // The child takes over the parent's state, so a checked parent does not turn grayed by gaining
    // a child. A grayed parent passes nothing on, because SetChecked refuses chkGrayed.
    node->SetChecked(parent->checked_);
  }
  return node;
}

// Appends at the end of the sibling's level, not directly behind the sibling. With nullptr the
// node becomes the last root.
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::Add(TOrbExtTreeViewNode* sibling, const QString& text) {
  TOrbExtTreeViewNode* last = sibling;
  if (!last) last = LastRoot();
  while (last && last->next_) last = last->next_;
  auto* node = AddNode(sibling ? sibling->parent_ : nullptr, last, nullptr, nullptr, text);
  Added();
  return node;
}

TOrbExtTreeViewNode* TOrbExtTreeViewNodes::AddFirst(TOrbExtTreeViewNode* sibling, const QString& text) {
  TOrbExtTreeViewNode* parent = sibling ? sibling->parent_ : nullptr;
  TOrbExtTreeViewNode* first = parent ? parent->firstChild_ : GetFirstNode();
  auto* node = AddNode(parent, nullptr, first, nullptr, text);
  if (first) first->prev_ = node;
  if (parent) parent->firstChild_ = node;
  Added();
  return node;
}

// With no parent the node is added as the last root.
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::AddChild(TOrbExtTreeViewNode* parent, const QString& text) {
  TOrbExtTreeViewNode* last = parent ? parent->GetLastChild() : LastRoot();
  auto* node = AddNode(parent, last, nullptr, nullptr, text);
  owner_->hasChildren_ = true;
  Added();
  return node;
}

TOrbExtTreeViewNode* TOrbExtTreeViewNodes::AddChildFirst(TOrbExtTreeViewNode* parent, const QString& text) {
  TOrbExtTreeViewNode* first = parent ? parent->firstChild_ : GetFirstNode();
  auto* node = AddNode(parent, nullptr, first, nullptr, text);
  if (first) first->prev_ = node;
  if (parent) parent->firstChild_ = node;
  owner_->hasChildren_ = true;
  Added();
  return node;
}

// Puts the node directly in front of before, or in front of all roots when before is nullptr.
TOrbExtTreeViewNode* TOrbExtTreeViewNodes::Insert(TOrbExtTreeViewNode* before, const QString& text) {
  if (!before) return AddChildFirstRootless(text);
  auto* node = AddNode(before->parent_, before->prev_, before, nullptr, text);
  before->prev_ = node;
  // AddNode leaves an existing firstChild_ alone, so the parent would go on starting its list at
  // before and miss the new node.
  if (before->parent_ && before->parent_->firstChild_ == before) before->parent_->firstChild_ = node;
  Added();
  return node;
}

TOrbExtTreeViewNode* TOrbExtTreeViewNodes::AddChildFirstRootless(const QString& text) {
  TOrbExtTreeViewNode* first = GetFirstNode();
  auto* node = AddNode(nullptr, nullptr, first, nullptr, text);
  if (first) first->prev_ = node;
  Added();
  return node;
}

// Removes children before their parent, as each node needs its links intact while it is unlinked.
// The loop ends because every inner call takes the first child out of the list.
void TOrbExtTreeViewNodes::DeleteSubtree(TOrbExtTreeViewNode* node) {
  while (node->firstChild_) DeleteSubtree(node->firstChild_);
  // The tree must not keep a pointer to a node that is about to be destroyed.
  if (owner_->anchor_ == node) owner_->anchor_ = nullptr;
  ++removals_;
  node->Unlink();
  int i = IndexOf(node);
  if (i >= 0) nodes_.erase(nodes_.begin() + i);
}

void TOrbExtTreeViewNodes::Delete(TOrbExtTreeViewNode* node) {
  // IndexOf only compares addresses, so a pointer to a node already deleted is turned away without
  // being read.
  if (!node || IndexOf(node) < 0) return;
  TOrbExtTreeViewNode* parent = node->parent_;
  DeleteSubtree(node);
  // The parent was saved above because node no longer exists here. The states are refreshed
  // upwards without events: if a grayed parent loses its only unchecked child, it becomes checked.
  for (auto* a = parent; a; a = a->parent_) a->checked_ = a->GetState();
  owner_->hasChildren_ = owner_->EnableChildrens();
  Added();
}

void TOrbExtTreeViewNodes::Clear() {
  // Counted in the same way as single deletions, so a comparison of removals_ before and after
  // also shows a clear.
  removals_ += nodes_.size();
  nodes_.clear();
  owner_->hasChildren_ = false;
  owner_->anchor_ = nullptr;
  Added();
}

// Makes up once for the refreshes that Added held back. updating_ is simply switched off, so the
// first EndUpdate ends the update however many were begun.
void TOrbExtTreeViewNodes::EndUpdate() {
  updating_ = false;
  owner_->ChangeScrollSize();
  owner_->Invalidate();
}

}  // namespace orb
