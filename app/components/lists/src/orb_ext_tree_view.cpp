// The tree control: construction, properties, sections, geometry, scroll layout, skin data,
// selection, editing, sorting and drag and drop.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>

#include "lists/orb_ext_tree_view.h"
#include "page_scroll_bar.h"

namespace orb {

// Keeps a multi-column tree's row geometry, scroll bars, selection, label editor and sibling order
// in step while application handlers run in the middle of its operations. Rows are the nodes
// reached by GetNextVisible. Their summed heights feed ChangeScrollSize, which sets the bars, and
// the bar's value is taken off again for hit tests and for placing the editor. Most layout changes
// therefore call ChangeScrollSize, directly or through ResizeComponent, before Invalidate. Code
// that calls handlers takes a FreeMark first and asks Held before it touches a node again, and a
// QPointer tells whether the tree itself survived.
TOrbExtTreeView::TOrbExtTreeView(QWidget* parent)
    : skin::TspSkinCustomControl(parent, QStringLiteral("OrbExtTreeView")) {
  resize(200, 200);
  ItemFont.Name = QStringLiteral("Arial");
  ItemFont.Height = 12;
  ItemFont.Style = 0;
  ItemFont.Color = 0;
  RootItemFont = ItemFont;
  items_ = std::make_unique<TOrbExtTreeViewNodes>(this);
  // The first section takes the width set by the resize above, so that call has to come first.
  sections_.items.push_back({width(), QString(), TAlignment::taLeftJustify, -1});
  int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  vScroll_ = new PageScrollBar(Qt::Vertical, this);
  vScroll_->Binding().SetSkinDataName(QStringLiteral("vscrollbar"));
  vScroll_->setMinimum(0);
  vScroll_->setSingleStep(itemHeight_);
  vScroll_->setPageStep(100);
  vScroll_->resize(bar, height());
  vScroll_->hide();
  hScroll_ = new PageScrollBar(Qt::Horizontal, this);
  hScroll_->Binding().SetSkinDataName(QStringLiteral("hscrollbar"));
  hScroll_->setMinimum(0);
  hScroll_->setSingleStep(10);
  hScroll_->setPageStep(100);
  hScroll_->resize(width(), bar);
  hScroll_->hide();
  // sliderPressed covers a press on the thumb, while the event filter sees presses anywhere on the
  // bar. The filter reads editor_ on each event, so nothing between here and the editor's creation
  // below may send a bar an event.
  for (auto* bar : {vScroll_, hScroll_}) {
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { Invalidate(); });
    // A press on a bar closes the editor without commit.
    QObject::connect(bar, &QScrollBar::sliderPressed, this, [this] {
      if (editor_->isVisible()) HideEditor(false);
    });
    bar->installEventFilter(this);
  }
  editor_ = new skin::TspSkinEdit(this);
  editor_->hide();
  editor_->LineEdit()->installEventFilter(this);
  hintWindow_ = std::make_unique<skin::TspSkinHintWindow>();
  timer_.setInterval(100);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  ControlStyle = vcl::csCaptureMouse | vcl::csClickEvents | vcl::csDoubleClicks;
}

// Detaches what the tree does not own before Qt deletes its children. The image lists lose the
// slot addresses that HoldImages registered, and the embedded control moves to the tree's own
// parent, because as a child it would be destroyed with the tree. Without a parent it stays
// behind, hidden, as a widget of its own.
TOrbExtTreeView::~TOrbExtTreeView() {
  for (vcl::TImageList** slot : {&headerImages_, &images_})
    if (*slot) {
      (*slot)->RemoveFreeNotification(slot);
      (*slot)->UnRegisterChanges(slot);
    }
  QObject::disconnect(controlGone_);
  if (control_) {
    control_->hide();
    control_->setParent(parentWidget());
    control_ = nullptr;
  }
  timer_.stop();
  // Frees the nodes while the other members still exist, whatever their order of declaration in
  // the class.
  items_.reset();
}

// ---- Properties -------------------------------------------------------------------------------------
// The slot's address is the client key with the list: one list may be both the header's and
// the rows' images.
void TOrbExtTreeView::HoldImages(vcl::TImageList*& slot, vcl::TImageList* list, bool repaintOnChange) {
  // Both registrations of the old list go before the slot is overwritten: afterwards no pointer
  // here would lead to that list, and it would keep callbacks into the tree.
  if (slot) {
    slot->RemoveFreeNotification(&slot);
    slot->UnRegisterChanges(&slot);
  }
  slot = list;
  if (!slot) return;
  // The callback carries the list's address rather than the slot, because Notification compares
  // addresses and clears whichever slots hold that list.
  vcl::TImageList* held = slot;
  slot->FreeNotification(&slot, [this, held] { Notification(held); });
  if (repaintOnChange) slot->RegisterChanges(&slot, [this] { Invalidate(); });
}

// Compares the address of an object that is being destroyed with the pointers held, and never
// dereferences it. The tests are separate ifs, not a chain, since one list may sit in both image
// slots and both must be cleared. The scroll sizes follow because a lost control changes the
// height of selected rows.
void TOrbExtTreeView::Notification(const void* removed) {
  if (!removed) return;
  bool changed = false;
  if (removed == headerImages_) {
    headerImages_ = nullptr;
    changed = true;
  }
  if (removed == images_) {
    images_ = nullptr;
    changed = true;
  }
  // The guarded pointer is already null when the control's destroyed signal comes: its address
  // tells that it is the one.
  if (removed == controlAddress_) {
    QObject::disconnect(controlGone_);
    controlAddress_ = nullptr;
    control_ = nullptr;
    changed = true;
  }
  if (!changed) return;
  ChangeScrollSize();
  Invalidate();
}

void TOrbExtTreeView::SetHeaderImages(vcl::TImageList* list) {
  HoldImages(headerImages_, list, false);
  // A list taller than the header raises it: images 32 pixels high ask for at least 34. A header
  // that is already higher stays as it is.
  if (list && headerHeight_ < list->Height() + 2) SetHeaderHeight(list->Height() + 2);
  Invalidate();
}
void TOrbExtTreeView::SetHeaderHeight(int h) {
  if (h < 0) h = 0;
  // The floor set by the images wins over the caller: with images 16 pixels high, asking for 10
  // gives 18. The comparison with the old height comes after both limits, so a request that ends
  // at the same height causes no new layout.
  if (headerImages_ && h < headerImages_->Height() + 2) h = headerImages_->Height() + 2;
  if (h == headerHeight_) return;
  headerHeight_ = h;
  ResizeComponent();
}
void TOrbExtTreeView::SetMinSectionWidth(int w) {
  // A width under 5 is refused and the old minimum stays, while one over the maximum is cut down
  // to it. Sections narrower than the new minimum are widened below; lowering the minimum shrinks
  // none.
  if (w < 5) return;
  w = std::min(w, kMaxSectionWidth);
  minSectionWidth_ = w;
  for (auto& s : sections_.items) s.Width = std::max(s.Width, w);
  Invalidate();
}
// Swaps the control whose height selected rows take on (see RowHeight). The previous one goes back
// to the tree's parent, hidden. The new one becomes a hidden child as wide as the area beside the
// vertical bar, and its raw address is kept next to the guarded pointer for Notification.
void TOrbExtTreeView::SetControl(QWidget* control) {
  if (control_ == control) return;
  QObject::disconnect(controlGone_);
  if (control_) {
    control_->setParent(parentWidget());
    control_->hide();
  }
  control_ = control;
  controlAddress_ = control;
  if (control_) {
    controlGone_ = QObject::connect(control, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone); });
    control_->setParent(this);
    control_->setGeometry(0, 0, width() - (vScroll_->isVisibleTo(this) ? vScroll_->width() : 0), control_->height());
    control_->hide();
    // A control and multiple selection exclude each other; SetMultiSelect keeps the same rule from
    // its side.
    multiSelect_ = false;
  }
  ChangeScrollSize();
  Invalidate();
}
int TOrbExtTreeView::EditMaxLength() const { return editor_->LineEdit()->maxLength(); }
void TOrbExtTreeView::SetEditMaxLength(int n) { editor_->LineEdit()->setMaxLength(n); }
void TOrbExtTreeView::SetImages(vcl::TImageList* list) {
  if (list == images_) return;
  // Unlike the header's images, the rows' images are held with repainting on, so a change inside
  // the list redraws the tree.
  HoldImages(images_, list, true);
  Invalidate();
}
void TOrbExtTreeView::SetIndent(int v) {
  // Wider than any screen is as wide as the limit: the offsets of deep levels stay ints.
  v = std::min(v, kMaxIndent);
  // Zero and negative values are refused, and the comparison uses the limited value: a second
  // oversized indent counts as no change.
  if (v <= 0 || v == indent_) return;
  indent_ = v;
  ChangeScrollSize();
  Invalidate();
}
void TOrbExtTreeView::SetItemHeight(int v) {
  v = std::min(v, kMaxItemHeight);
  if (v <= 0 || v == itemHeight_) return;
  itemHeight_ = v;
  ChangeScrollSize();
  Invalidate();
}
void TOrbExtTreeView::SetReadOnly(bool on) {
  readOnly_ = on;
  // Closes an open editor without commit, since the text reaches the node only through EndEditing,
  // and leaves the focus alone.
  if (on && editor_->isVisible()) HideEditor(false);
}
void TOrbExtTreeView::SetShowStateImages(bool on) { showCheckBoxes_ = on; Invalidate(); }
void TOrbExtTreeView::SetShowGrid(bool on) { showGrid_ = on; Invalidate(); }
void TOrbExtTreeView::SetShowHeader(bool on) {
  if (showHeader_ == on) return;
  showHeader_ = on;
  // The header's height is taken off the rows' area in GetClientHeight, so showing or hiding it
  // can change whether the vertical bar is needed.
  ResizeComponent();
}
void TOrbExtTreeView::SetShowLineFirstLevel(bool on) { showLineFirstLevel_ = on; Invalidate(); }
void TOrbExtTreeView::SetShowLines(bool on) { showLines_ = on; Invalidate(); }
void TOrbExtTreeView::SetSortedColumn(int c) {
  // Stores the column and sorts nothing; DefaultCompare reads it at the next sort. A column
  // outside the sections is ignored, so the old one stays.
  if (c >= 0 && c < GetSectionsCount()) sortedColumn_ = c;
}
void TOrbExtTreeView::SetUseSkinRootFont(bool on) { useSkinRootFont_ = on; Invalidate(); }
void TOrbExtTreeView::SetShowHScroll(bool on) {
  showHScroll_ = on;
  ChangeScrollSize();
  Invalidate();
}

// ---- Sections ---------------------------------------------------------------------------------------
void TOrbExtTreeView::AddSection(const QString& text) {
  sections_.items.push_back({minSectionWidth_, text, TAlignment::taLeftJustify, -1});
  Invalidate();
}
// Removes the last section but never the only one, since section 0 carries the tree's labels. A
// sort column that pointed at the removed section moves to the new last one: with three sections
// sorted by column 2, two remain and column 1 is used.
bool TOrbExtTreeView::DeleteSection() {
  if (sections_.items.size() < 2) return false;
  sections_.items.pop_back();
  if (sortedColumn_ > GetSectionsCount() - 1) sortedColumn_ = GetSectionsCount() - 1;
  ForgetRemovedSections();
  Invalidate();
  return true;
}
// Keeps section 0, with its caption, and stretches it to the control's width, which is how the
// constructor starts.
void TOrbExtTreeView::ClearSections() {
  if (sections_.items.size() < 2) return;
  sections_.items.resize(1);
  sections_.items[0].Width = width();
  sortedColumn_ = 0;
  ForgetRemovedSections();
  Invalidate();
}
void TOrbExtTreeView::ForgetRemovedSections() {
  // A handler (of the resize's begin, say) may remove the section the header's state names: a
  // resize of it ends, and no event names it afterwards (the hot section may be the count).
  const int n = GetSectionsCount();
  for (int* state : {&pressedSection_, &clickedSection_, &resizingSection_})
    if (*state >= n) *state = -1;
  if (hotSection_ > n) hotSection_ = -1;
}

void TOrbExtTreeView::SetSectionWidth(int i, int w) {
  if (i < 0 || i >= GetSectionsCount()) return;
  // Wider than any screen is the limit: the header's sums of widths stay ints.
  w = std::min(std::max(w, minSectionWidth_), kMaxSectionWidth);
  if (sections_.items[i].Width == w) return;
  sections_.items[i].Width = w;
  Invalidate();
}
// Finds the section under a content coordinate by adding up widths. A right edge belongs to the
// section on its left: with widths 50 and 30, x 50 gives 0, 51 and 80 give 1, and 81 gives -1. A
// negative x gives section 0.
int TOrbExtTreeView::GetColumn(int x) const {
  if (x > GetSectionsWidth()) return -1;
  int right = 0;
  for (int i = 0; i < GetSectionsCount(); ++i) {
    right += sections_.items[i].Width;
    if (x <= right) return i;
  }
  return -1;
}
// The difference between start and end is the room to spare. With 40 and 100, right alignment
// shifts by 60, centred by 30 and left by 0.
int TOrbExtTreeView::GetTextOffSet(int start, int end, TAlignment a) {
  int d = end - start;
  if (a == TAlignment::taRightJustify) return d;
  if (a == TAlignment::taCenter) return d / 2;
  return 0;
}

// ---- Geometry ---------------------------------------------------------------------------------------
int TOrbExtTreeView::ImageIndexOf(const TOrbExtTreeViewNode* node) const {
  return node->Selected() ? node->SelectedIndex() : node->ImageIndex();
}

// Adds up the parts of a row from left to right and stops in front of the one asked for: kind 3 is
// the expand mark, 2 the check box, 1 the image, and any other value the label. At level 2 with an
// indent of 20 the mark starts at 40 + kMargin. The product is taken in 64 bits and capped, so
// deep levels cannot overflow an int.
int TOrbExtTreeView::GetItemOffSet(const TOrbExtTreeViewNode* node, int kind) const {
  int x = int(std::min<int64_t>(int64_t(node->GetLevel()) * indent_, kMaxOffset)) + kMargin;
  if (kind == 3) return x;
  // The mark's column is reserved for rows without children too, so the labels of one level line
  // up.
  if (hasChildren_ || (showLines_ && showLineFirstLevel_)) x += expandSize_ + kMargin;
  if (kind == 2) return x;
  if (showCheckBoxes_) x += checkWidth_ + kMargin;
  if (kind == 1) return x;
  // An index of -1 reserves no room. The index depends on the selection, so a label can move
  // sideways when its node is selected, if only one of the two indexes is set.
  if (images_ && ImageIndexOf(node) != -1) x += images_->Width() + kMargin;
  return x;
}

// A selected row grows to the embedded control's height plus one pixel. Rows are therefore not all
// equally high, and positions have to be summed row by row instead of multiplied.
int TOrbExtTreeView::RowHeight(const TOrbExtTreeViewNode* node) const {
  return node->Selected() && control_ ? control_->height() + 1 : itemHeight_;
}

// Walks the visible rows to the end, so its cost grows with their number; GetItemPosition,
// GetFirstVisibleNode and ChangeScrollSize pay it on every call.
int TOrbExtTreeView::GetHeight() const {
  int h = 0;
  for (auto* n = items_->GetFirstNode(); n; n = n->GetNextVisible()) h += RowHeight(n);
  return h;
}

int TOrbExtTreeView::GetClientHeight() const {
  int h = height();
  if (showHeader_) h -= headerHeight_;
  // isVisibleTo asks whether the bar would show along with the tree, so the layout also comes out
  // right while the tree itself is hidden.
  if (hScroll_->isVisibleTo(this)) h -= hScroll_->height();
  return h;
}

TRect TOrbExtTreeView::GetItemsDisplayRect() const {
  TRect r{0, HeaderBand(), width(), height()};
  if (vScroll_->isVisibleTo(this)) r.Right -= vScroll_->width();
  if (hScroll_->isVisibleTo(this)) r.Bottom -= hScroll_->height();
  return r;
}

// Returns the row's top measured from below the header, negative when it is scrolled off above.
// The node must be on a visible row: for any other the walk runs to its end and the result is the
// height of all rows. The bar's value counts only while the rows overflow the view.
int TOrbExtTreeView::GetItemPosition(const TOrbExtTreeViewNode* node) const {
  int y = 0;
  for (auto* n = items_->GetFirstNode(); n && n != node; n = n->GetNextVisible()) y += RowHeight(n);
  if (GetHeight() > GetClientHeight()) y -= vScroll_->value();
  return y;
}

// Finds the first row with at least one pixel below the view's top edge. With rows of 20 and the
// bar at 30, the first row ends at -10 and is passed over, while the second ends at 10 and is
// returned. Without overflow it is simply the first node.
TOrbExtTreeViewNode* TOrbExtTreeView::GetFirstVisibleNode() const {
  auto* n = items_->GetFirstNode();
  if (!(GetHeight() > GetClientHeight() && vScroll_->value() > 0)) return n;
  int y = -vScroll_->value();
  for (; n; n = n->GetNextVisible()) {
    if (y + RowHeight(n) > 0) return n;
    y += RowHeight(n);
  }
  return nullptr;
}

// Takes x in content coordinates, which is why the right limit grows by the horizontal bar's
// value, and y from below the header. A slightly negative y can still hit a first row that is
// partly scrolled off, so DragOver, DragDrop and DoEndDrag also test y against HeaderBand().
// Returns null beside and below the rows.
TOrbExtTreeViewNode* TOrbExtTreeView::GetItemAt(int x, int y) const {
  int right = width() - (vScroll_->isVisibleTo(this) ? vScroll_->width() : 0);
  if (x < 0 || x > right + (hScroll_->isVisibleTo(this) ? hScroll_->value() : 0)) return nullptr;
  auto* n = GetFirstVisibleNode();
  if (!n) return nullptr;
  int top = GetItemPosition(n);
  for (; n; n = n->GetNextVisible()) {
    // Rows that start below the view cannot be hit, so the walk stops there and does not cross the
    // rest of a long tree.
    if (top >= GetClientHeight()) return nullptr;
    int h = RowHeight(n);
    if (y >= top && y < top + h) return n;
    top += h;
  }
  return nullptr;
}

// Without a skin, or with an empty picture in it, a square of expandSize_ stands in, so the
// callers get a rectangle they can measure.
TRect TOrbExtTreeView::NotExpandOrExpand(bool expanded) const {
  if (!skinObject_) return TRect{0, 0, expandSize_, expandSize_};
  TRect r = expanded ? skinObject_->Expand : skinObject_->NotExpand;
  if (r.IsEmpty()) return TRect{0, 0, expandSize_, expandSize_};
  return r;
}

// The result is relative to the row's top and to the unscrolled content. The mark is centred on
// itemHeight_, not on RowHeight, so it stays in the upper part of a row that an embedded control
// has enlarged: an item height of 20 and a mark of 9 give a top of 5. It is clipped at the end of
// section 0, and empty when it would start past it.
TRect TOrbExtTreeView::GetExpandRect(const TOrbExtTreeViewNode* node) const {
  if (!node || !node->GetHasChildren()) return {};
  TRect pic = NotExpandOrExpand(node->Expanded());
  int x = GetItemOffSet(node, 3);
  int edge = GetSectionWidth(0);
  if (x >= edge) return {};
  int top = (itemHeight_ - pic.Height()) / 2;
  return TRect{x, top, std::min(x + pic.Width(), edge), top + pic.Height()};
}

TRect TOrbExtTreeView::CheckPart(const TOrbExtTreeViewNode* node, bool hot) const {
  if (!checkSkin_) return TRect{0, 0, checkWidth_, checkHeight_};
  skin::TCheckBoxState state = node->Checked() == chkChecked   ? skin::TCheckBoxState::cbChecked
                               : node->Checked() == chkGrayed ? skin::TCheckBoxState::cbGrayed
                                                              : skin::TCheckBoxState::cbUnchecked;
  return skin::CheckBoxPart(*checkSkin_, state, hot, isEnabled());
}

TRect TOrbExtTreeView::GetCheckRect(const TOrbExtTreeViewNode* node) const {
  if (!showCheckBoxes_ || !node) return {};
  // The size comes from the skin part for the node's present state, hot or not. Placing and
  // clipping follow GetExpandRect, from the offset of kind 2.
  TRect pic = CheckPart(node, node->GetAbsoluteIndex() == hotNode_);
  int x = GetItemOffSet(node, 2);
  int edge = GetSectionWidth(0);
  if (x >= edge) return {};
  int top = (itemHeight_ - pic.Height()) / 2;
  return TRect{x, top, std::min(x + pic.Width(), edge), top + pic.Height()};
}

void TOrbExtTreeView::SetVisibleNode(TOrbExtTreeViewNode* node) {
  if (!node) return;
  if (!node->GetVisible()) {
    // The expansion handlers may free nodes, the node among them.
    std::vector<TOrbExtTreeViewNode*> ancestors;
    // The chain is collected before the first expansion, because following Parent() between
    // handlers could pass through a node that one of them has freed.
    for (auto* a = node->Parent(); a; a = a->Parent()) ancestors.push_back(a);
    const uint64_t mark = FreeMark();
    for (auto* a : ancestors)
      if (Held(a, mark)) a->SetExpanded(true);
    ChangeScrollSize();
    Invalidate();
    if (!Held(node, mark)) return;
  }
  if (vScroll_->isVisibleTo(this)) {
    int p = GetItemPosition(node), h = RowHeight(node);
    // Moves only when the row is not wholly in view, and then brings its top to the top of the
    // view. The bar limits the value to its range, so one of the last rows may end up lower down.
    if (p < 0 || p + h > GetClientHeight()) vScroll_->setValue(vScroll_->value() + p);
  }
}

// Decides which bars show, then their places, then their ranges. The order matters: the horizontal
// bar is settled first because it takes height from GetClientHeight, which decides on the vertical
// one.
void TOrbExtTreeView::ChangeScrollSize() {
  int h = GetHeight();
  int w = width() - (vScroll_->isVisibleTo(this) ? vScroll_->width() : 0);
  bool wantH = showHScroll_ && w < GetSectionsWidth();
  if (wantH != hScroll_->isVisibleTo(this)) {
    hScroll_->setVisible(wantH);
    // Scrolling starts over only when the bar appears or goes. A plain resize keeps the position,
    // as far as the new range allows it.
    hScroll_->setValue(0);
  }
  bool wantV = GetClientHeight() < h;
  if (wantV != vScroll_->isVisibleTo(this)) {
    vScroll_->setVisible(wantV);
    vScroll_->setValue(0);
    if (control_) control_->resize(width() - (wantV ? vScroll_->width() : 0), control_->height());
  }
  // With both bars showing, each is shortened by the other's thickness, so they do not overlap in
  // the corner.
  bool both = vScroll_->isVisibleTo(this) && hScroll_->isVisibleTo(this);
  vScroll_->setGeometry(width() - vScroll_->width(), 0, vScroll_->width(),
                        height() - (both ? hScroll_->height() : 0));
  hScroll_->setGeometry(0, height() - hScroll_->height(), width() - (both ? vScroll_->width() : 0),
                        hScroll_->height());
  // Measured again, since the vertical bar may have appeared or gone since the first measurement.
  w = width() - (vScroll_->isVisibleTo(this) ? vScroll_->width() : 0);
  // Qt's range is 0..max-page, VCL's Max is the content extent. The page sizes the thumb; a
  // click beside it steps the large change: 100 pixels across, a twentieth of the rows down.
  if (hScroll_->isVisibleTo(this)) {
    static_cast<PageScrollBar*>(hScroll_)->SetPageSize(w);
    // Sections 500 wide in a view of 380 can be scrolled by 120 pixels.
    hScroll_->setMaximum(std::max(0, GetSectionsWidth() - w));
  }
  if (vScroll_->isVisibleTo(this)) {
    static_cast<PageScrollBar*>(vScroll_)->SetPageSize(GetClientHeight());
    // Rows 2400 pixels high step by 120; the floor of 1 keeps the bar moving when they are under
    // 20 pixels in all.
    vScroll_->setPageStep(std::max(1, h / 20));
    vScroll_->setMaximum(std::max(0, h - GetClientHeight()));
    vScroll_->setSingleStep(itemHeight_);
  }
}

void TOrbExtTreeView::ResizeComponent() {
  ChangeScrollSize();
  // ChangeScrollSize fits the control only when the vertical bar appears or goes. This line covers
  // a change of the tree's own width, and has to follow it so that the bar's final state is used.
  if (control_) control_->resize(width() - (vScroll_->isVisibleTo(this) ? vScroll_->width() : 0), control_->height());
  Invalidate();
}

void TOrbExtTreeView::Resize() {
  ResizeComponent();
  skin::TspSkinCustomControl::Resize();
}

void TOrbExtTreeView::Refresh() {
  ChangeScrollSize();
  Invalidate();
}
void TOrbExtTreeView::FullExpand() {
  // The mark is taken before the nodes are listed, so a node freed by an expansion handler is
  // recognised and skipped when its turn comes. Nodes added by a handler are not in the list and
  // keep their state.
  const uint64_t mark = FreeMark();
  for (auto* n : NodesNow())
    if (Held(n, mark)) n->SetExpanded(true);
  Refresh();
}
void TOrbExtTreeView::FullCollapse() {
  const uint64_t mark = FreeMark();
  for (auto* n : NodesNow())
    if (Held(n, mark)) n->SetExpanded(false);
  Refresh();
}
bool TOrbExtTreeView::EnableChildrens() const {
  for (auto* n = items_->GetFirstNode(); n; n = n->GetNext())
    if (n->GetHasChildren()) return true;
  return false;
}

// ---- Skin --------------------------------------------------------------------------------------------
void TOrbExtTreeView::SetSkinData(skin::TspSkinData* data) {
  // The bars and the editor are skinned controls of their own, so each has to be handed the data
  // as well.
  vScroll_->SetSkinData(data);
  hScroll_->SetSkinData(data);
  editor_->SetSkinData(data);
  skin::TspSkinCustomControl::SetSkinData(data);
}

void TOrbExtTreeView::ChangeSkinData() {
  skin::TspSkinCustomControl::ChangeSkinData();
  skinObject_ = binding_.Object<TOrbExtTreeViewSkinData>();
  // These pointers lead into skin data that may have been replaced, so they are dropped before
  // anything is looked up. The sizes return to their defaults for the same reason: a skin without
  // a check box part leaves boxes of 11 pixels, and one without this object leaves marks of 9.
  // Fonts and colours keep their last values in that case.
  headerSkin_ = nullptr;
  checkSkin_ = nullptr;
  checkWidth_ = checkHeight_ = 11;
  expandSize_ = 9;
  if (skinObject_) {
    skin::TspSkinData* data = SkinData();
    headerSkin_ = data->Find<skin::TspDataSkinButtonControl>(skinObject_->SkinHeaderName);
    checkSkin_ = data->Find<skin::TspDataSkinCheckRadioControl>(skinObject_->SkinCheckBoxName);
    vScroll_->Binding().SetSkinDataName(skinObject_->SkinVScrollName);
    hScroll_->Binding().SetSkinDataName(skinObject_->SkinHScrollName);
    if (checkSkin_) {
      int w = checkSkin_->CheckImageRect.Width(), h = checkSkin_->CheckImageRect.Height();
      // A part without a size falls back to the default, so GetItemOffSet still reserves room for
      // the box.
      checkWidth_ = w > 0 ? w : 11;
      checkHeight_ = h > 0 ? h : 11;
    }
    // The width of the expanded picture alone sets the column that GetItemOffSet reserves; the
    // collapsed picture is expected to fit the same room.
    int e = skinObject_->Expand.Width();
    expandSize_ = e > 0 ? e : 9;
    ItemFont.Name = skinObject_->FontName;
    ItemFont.Height = skinObject_->FontHeight;
    ItemFont.Style = skinObject_->FontStyle;
    ItemFont.Color = skinObject_->FontColor;
    RootItemFont.Name = skinObject_->RootItemFontName;
    RootItemFont.Height = skinObject_->RootItemFontHeight;
    RootItemFont.Style = skinObject_->RootItemFontStyle;
    RootItemFont.Color = skinObject_->RootItemFontColor;
    ItemColor = skinObject_->ItemColor;
    ItemSecondColor = skinObject_->ItemSecondColor;
    GridColor = skinObject_->GridColor;
    ItemActiveColor = skinObject_->ItemActiveColor;
    LevelDrawColor = skinObject_->LevelDrawColor;
    TransparentColor = skinObject_->TransparentColor;
    ActiveFontColor = skinObject_->ActiveFontColor;
    SelectedFontColor = skinObject_->SelectedFontColor;
    DisabledFontColor = skinObject_->DisabledFontColor;
  }
  // The skin can change the widths and the header's look together, so the whole layout is done
  // again and not just the painting.
  ResizeComponent();
}

void TOrbExtTreeView::changeEvent(QEvent* event) {
  // CheckPart picks its picture by the enabled state, so that change needs a repaint.
  if (event->type() == QEvent::EnabledChange) Invalidate();
  skin::TspSkinCustomControl::changeEvent(event);
}

// ---- Selection ---------------------------------------------------------------------------------------
int TOrbExtTreeView::GetSelectionCount() const {
  int n = 0;
  for (auto* p = items_->GetFirstNode(); p; p = p->GetNextVisible()) n += p->Selected();
  return n;
}
// Counts down on selected rows only, since the decrement is reached only after the first test
// holds. Index 0 is the topmost selected row; an index past the last one gives null.
TOrbExtTreeViewNode* TOrbExtTreeView::GetSelectedNodes(int index) const {
  for (auto* p = items_->GetFirstNode(); p; p = p->GetNextVisible())
    if (p->Selected() && index-- == 0) return p;
  return nullptr;
}
// A null node means no selection at all: every node is deselected, not only those on visible rows.
void TOrbExtTreeView::SetSelected(TOrbExtTreeViewNode* node) {
  if (node) {
    node->SetSelected(true);
    return;
  }
  // The selection handlers may free nodes, or the tree: each node still held when its turn comes.
  QPointer<TOrbExtTreeView> self(this);
  const uint64_t mark = FreeMark();
  for (auto* n : NodesNow()) {
    if (!self) return;
    if (Held(n, mark)) n->SetSelected(false);
  }
}
// The selection handler may free the tree: no repaint then.
void TOrbExtTreeView::Select(TOrbExtTreeViewNode* node) {
  QPointer<TOrbExtTreeView> self(this);
  // A hidden or already selected node is left as it is, so no second selection notice can come
  // from here.
  if (node && node->GetVisible() && !node->Selected()) node->SetSelected(true);
  if (self) Invalidate();
}
void TOrbExtTreeView::Deselect(TOrbExtTreeViewNode* node) {
  QPointer<TOrbExtTreeView> self(this);
  if (node && node->Selected()) node->SetSelected(false);
  if (self) Invalidate();
}
// Fills the list in row order, after emptying it, and returns its first entry or null.
// ClearSelection relies on this order to know which node to keep.
TOrbExtTreeViewNode* TOrbExtTreeView::GetSelections(std::vector<TOrbExtTreeViewNode*>& list) const {
  list.clear();
  for (auto* p = items_->GetFirstNode(); p; p = p->GetNextVisible())
    if (p->Selected()) list.push_back(p);
  return list.empty() ? nullptr : list.front();
}
void TOrbExtTreeView::ClearSelection(bool keepFirst) {
  std::vector<TOrbExtTreeViewNode*> list;
  if (!GetSelections(list)) return;
  // The selection handlers may free nodes, or the tree: the walk ends with the tree.
  QPointer<TOrbExtTreeView> self(this);
  const uint64_t mark = FreeMark();
  // Runs from the last entry down to index 1: with three nodes, i takes 2 and then 1. The topmost
  // node is left for the keepFirst decision below.
  for (size_t i = list.size(); i-- > 1;) {
    if (!self) return;
    if (Held(list[i], mark)) list[i]->SetSelected(false);
  }
  if (!self) return;
  if (!keepFirst && Held(list[0], mark)) list[0]->SetSelected(false);
  if (self) Invalidate();
}
void TOrbExtTreeView::SetMultiSelect(bool on) {
  multiSelect_ = on && !control_;
  // Leaving multiple selection with several nodes selected keeps the topmost one.
  if (!multiSelect_ && GetSelectionCount() > 1) ClearSelection(true);
}

void TOrbExtTreeView::ChangeCheckState(TOrbExtTreeViewNode* node) {
  if (!node) return;
  // Only a checked node becomes unchecked; an unchecked and a grayed one both become checked. The
  // handler is asked before the node changes and can refuse through allow.
  TOrbCheckState state = node->Checked() == chkChecked ? chkUnchecked : chkChecked;
  bool allow = true;
  const uint64_t mark = FreeMark();
  if (OnChangeState) OnChangeState(this, node, state, allow);
  if (allow && Held(node, mark)) node->SetChecked(state);
}

// ---- Editing -------------------------------------------------------------------------------------------
void TOrbExtTreeView::StartEditing(TOrbExtTreeViewNode* node) {
  if (!node) return;
  bool allow = true;
  QString text = node->Text();
  const uint64_t mark = FreeMark();
  // The handler is asked before anything is scrolled or expanded, so a refusal leaves the view as
  // it was.
  if (OnEditing) OnEditing(this, node, allow, text);
  if (!allow || !Held(node, mark)) return;  // the handler may free the node
  // An editor on a row out of view would take the keys unseen: the row comes into view first,
  // its collapsed ancestors expanded. When an expansion handler refuses or frees the node, the
  // row cannot be shown and the editor stays closed.
  if (!node->GetVisible()) {
    QPointer<TOrbExtTreeView> self(this);
    SetVisibleNode(node);
    if (!self || !Held(node, mark) || !node->GetVisible()) return;
  }
  ScrollIntoView(node);
  // The editor covers the label up to the first section's end, inside the rows' area. A label
  // scrolled out of view sideways is scrolled in; a label that starts past the first section's
  // end (a deep level or a wide indent) keeps the editor on the last pixels of that section.
  const int viewWidth = std::max(GetItemsDisplayRect().Width(), 0);
  // Never wider than the view, which keeps the lower bound of the clamp for the right edge from
  // exceeding its upper one.
  const int room = std::min(kMinEditWidth, viewWidth);
  const int sectionEnd = GetSectionWidth(0);
  const int start = std::min(GetItemOffSet(node, 0) - kMargin - 1, std::max(sectionEnd - room, 0));
  int hpos = 0;
  if (hScroll_->isVisibleTo(this)) {
    if (start < hScroll_->value() || start + room > hScroll_->value() + viewWidth) hScroll_->setValue(start);
    hpos = hScroll_->value();
  }
  // Content coordinates become view coordinates here. Take a view of 200, a single section of 300,
  // a room of 40 and a label starting at 250: the bar is asked for 250 but stops at 100, so right
  // becomes 200 and left 150, and the editor covers the last 50 pixels of the view.
  const int right = std::clamp(sectionEnd - hpos, room, viewWidth);
  const int left = std::clamp(start - hpos, 0, std::max(right - room, 0));
  // The editor reaches one pixel beyond the row above and below, hence the -1 here and the +2 in
  // its height. It is a child of the tree, not of the rows' area, so the header is added.
  int top = HeaderBand() + GetItemPosition(node) - 1;
  editor_->setGeometry(left, top, std::max(right - left, 1), itemHeight_ + 2);
  editor_->SetText(text);
  editor_->show();
  editor_->raise();
  editor_->LineEdit()->setFocus();
  // Has to follow SetText, so that the whole label is selected and the first key typed replaces
  // it.
  editor_->LineEdit()->selectAll();
}

void TOrbExtTreeView::EndEditing() {
  if (!GetSelected()) return;
  QString text = editor_->Text();
  QPointer<TOrbExtTreeView> self(this);
  if (OnEdited) OnEdited(this, GetSelected(), text);
  if (!self) return;  // the handler freed the tree
  // The selected node is fetched again, since the handler may have moved the selection or freed
  // the node it was given. The text goes to whichever node is selected now.
  if (auto* n = GetSelected()) n->SetText(text);
  HideEditor(true);
}

// Closes the editor and drops its text; a commit is EndEditing's work, which ends here too.
// Callers pass false where the focus is to stay with whatever took it.
void TOrbExtTreeView::HideEditor(bool focusTree) {
  editor_->hide();
  if (focusTree) setFocus();
}

bool TOrbExtTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_->LineEdit()) {
    if (event->type() == QEvent::KeyPress && editor_->isVisible()) {
      int key = static_cast<QKeyEvent*>(event)->key();
      // Return commits and Escape discards. Both are swallowed, so the line edit does not act on
      // them as well.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndEditing();
        return true;
      }
      if (key == Qt::Key_Escape) {
        HideEditor(true);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut && editor_->isVisible() &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && !QApplication::activePopupWidget()) {
      // A popup (the editor's own menu) takes the focus only while it is open, where a system
      // edit's menu does not take it at all: the editor stays open for it.
      HideEditor(false);
    }
  } else if ((watched == vScroll_ || watched == hScroll_) && event->type() == QEvent::MouseButtonPress) {
    // The press is not swallowed: the editor closes and the bar still scrolls.
    if (editor_->isVisible()) HideEditor(false);
  }
  return skin::TspSkinCustomControl::eventFilter(watched, event);
}

// ---- Sorting --------------------------------------------------------------------------------------------
int TOrbExtTreeView::DefaultCompare(const TOrbExtTreeViewNode* a, const TOrbExtTreeViewNode* b) const {
  if (a->Parent() != b->Parent()) return 0;
  if (OnCompare) {
    int c = 0;
    OnCompare(const_cast<TOrbExtTreeView*>(this), const_cast<TOrbExtTreeViewNode*>(a),
              const_cast<TOrbExtTreeViewNode*>(b), c);
    return c;
  }
  QByteArray s1, s2;
  int c = sortedColumn_;
  // Column 0 is the node's own text, so column c reads sub-item c - 1. A missing cell counts as
  // empty, and when both are empty the labels decide. Labels are compared in lower case but cells
  // as they are: the cell "B" comes before "a", while the labels "b" and "B" are equal.
  if (c > 0) {
    if (auto* cell = a->SubItems()->GetSubItem(c - 1)) s1 = cell->Text().toUtf8();
    if (auto* cell = b->SubItems()->GetSubItem(c - 1)) s2 = cell->Text().toUtf8();
  }
  if (c == 0 || (s1.isEmpty() && s2.isEmpty())) {
    s1 = a->Text().toLower().toUtf8();
    s2 = b->Text().toLower().toUtf8();
  }
  int r = std::strcmp(s1.constData(), s2.constData());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void TOrbExtTreeView::SortChildrens(TOrbExtTreeViewNode* node, bool ascending, const TTreeCompare& compare) {
  // Reads the sibling chain afresh each time it is called, from the top level when node is null.
  // It is called again after the comparisons, because they may have changed the chain.
  auto level = [&] {
    std::vector<TOrbExtTreeViewNode*> v;
    for (auto* c = node ? node->GetFirstChild() : items_->GetFirstNode(); c; c = c->GetNextSibling()) v.push_back(c);
    return v;
  };
  std::vector<TOrbExtTreeViewNode*> list = level();
  if (list.empty()) return;
  // The comparison may be the application's handler, which may answer without any order, free
  // nodes or the tree, or add nodes. A node freed ends the questions (no freed node is ever
  // handed to it); the merge below stays inside its runs whatever the answers.
  QPointer<TOrbExtTreeView> self(this);
  const uint64_t mark = FreeMark();
  auto less = [&](TOrbExtTreeViewNode* a, TOrbExtTreeViewNode* b) {
    // From the first freed node on, each answer is false, and the merge then only copies pointers
    // without looking behind them.
    if (!self || FreeMark() != mark) return false;
    return (compare ? compare(a, b) : DefaultCompare(a, b)) < 0;
  };
  // A stable bottom-up merge sort: equal elements keep their order.
  const size_t n = list.size();
  std::vector<TOrbExtTreeViewNode*> merged(n);
  for (size_t width = 1; width < n; width *= 2) {
    // The right run's element is taken only when it is strictly less, which is what keeps equal
    // nodes in order. With five nodes and a width of 2, the last pass through this loop starts at
    // 4 with mid and hi both 5, so the lone node is copied unchanged.
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) merged[k++] = less(list[j], list[i]) ? list[j++] : list[i++];
      while (i < mid) merged[k++] = list[i++];
      while (j < hi) merged[k++] = list[j++];
    }
    list.swap(merged);
  }
  // Has to come before the second call of level(), which reads the parent's first child and would
  // otherwise touch a freed node.
  if (!self || (node && !Held(node, mark))) return;
  // Descending is the ascending result turned round, so equal nodes end up in the opposite of
  // their former order.
  if (!ascending) std::reverse(list.begin(), list.end());
  // The level as the handlers left it: the sorted nodes still in it, then any they added.
  const std::vector<TOrbExtTreeViewNode*> now = level();
  const std::set<TOrbExtTreeViewNode*> inLevel(now.begin(), now.end()), sorted(list.begin(), list.end());
  std::vector<TOrbExtTreeViewNode*> order;
  for (auto* c : list)
    if (inLevel.count(c)) order.push_back(c);
  for (auto* c : now)
    if (!sorted.count(c)) order.push_back(c);
  if (order.empty()) return;
  // Rewrites both links of each node, with null at the two ends, so nothing of the old chain
  // remains between the nodes in the new order.
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->prev_ = i ? order[i - 1] : nullptr;
    order[i]->next_ = i + 1 < order.size() ? order[i + 1] : nullptr;
  }
  if (node) node->firstChild_ = order.front();
  // A fresh mark: the nodes in order were just read from the live chain, so only nodes freed from
  // here on, while the deeper levels are sorted, need to be skipped.
  const uint64_t deeper = FreeMark();
  for (auto* c : order) {
    if (!self) return;
    // The nullptr hands the lower levels to DefaultCompare; the comparison passed in orders this
    // level only.
    if (Held(c, deeper) && c->GetHasChildren()) SortChildrens(c, ascending, nullptr);
  }
  if (self) Invalidate();
}

void TOrbExtTreeView::Sort(bool ascending, const TTreeCompare& compare) {
  QPointer<TOrbExtTreeView> self(this);
  SortChildrens(nullptr, ascending, compare);
  if (self) Repaint();
}

// ---- Drag and drop ----------------------------------------------------------------------------------------
void TOrbExtTreeView::BeginAutoDrag(int x, int y) {
  dragging_ = true;
  // The pointer counts as outside until the first move, so DragMoveTo reports an enter before any
  // move.
  dragInside_ = dragAccepted_ = false;
  if (auto* n = GetItemAt(MouseX(x), y - HeaderBand())) dropTarget_ = n->GetAbsoluteIndex();
  Invalidate();
}

void TOrbExtTreeView::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  if (vScroll_->isVisibleTo(this)) {
    // The mode test keeps a drag scroll that is already running from being set up again on each
    // mouse move.
    if (!(timer_.isActive() && timerMode_ == teDragScroll)) SetTimerEvent(teDragScroll);
  } else {
    timer_.stop();
  }
  if (OnDragOver && y > HeaderBand()) {
    TOrbExtTreeViewNode* node = GetItemAt(MouseX(x), y - HeaderBand());
    // Over empty space the last row stays marked as the target, while the handler is given a null
    // node.
    if (node && node->GetAbsoluteIndex() != dropTarget_) {
      dropTarget_ = node->GetAbsoluteIndex();
      Invalidate();
    }
    OnDragOver(this, source, x, y, state, node, accept);
  } else {
    // Without a handler, or over the header, the drop is refused; EndAutoDrag then finds nothing
    // accepted.
    accept = false;
  }
}

void TOrbExtTreeView::DragDrop(TObject* source, int x, int y) {
  TOrbExtTreeViewNode* node = GetItemAt(MouseX(x), y - HeaderBand());
  if (OnDragDrop && y > HeaderBand()) OnDragDrop(this, source, x, y, node);
}

// A move of the automatic drag: the tree is both the dragged object's source and, while the
// pointer is over it, the target asked with DragOver; leaving it is reported once as a leave.
void TOrbExtTreeView::DragMoveTo(int x, int y) {
  const bool inside = rect().contains(x, y);
  if (!inside && !dragInside_) return;
  // A pointer that comes in, moves, leaves and moves on outside gives an enter, a move, one leave
  // and then nothing, because the test above returns once dragInside_ is false.
  const TDragState state = !inside ? TDragState::dsDragLeave
                           : dragInside_ ? TDragState::dsDragMove : TDragState::dsDragEnter;
  dragInside_ = inside;
  bool accept = true;
  QPointer<TOrbExtTreeView> self(this);
  DragOver(this, x, y, state, accept);
  // The tree's answer starts as true and stands only while the pointer is inside, so a leave also
  // withdraws an earlier acceptance.
  if (self) dragAccepted_ = inside && accept;
}

// The release ends the automatic drag: dropped on the tree when the last drag-over over it was
// accepted, else ended nowhere.
void TOrbExtTreeView::EndAutoDrag(int x, int y) {
  if (!dragging_) return;
  const bool drop = dragAccepted_ && rect().contains(x, y);
  // Cleared before the handlers run, so a second call made from one of them returns at the test
  // above.
  dragging_ = dragInside_ = dragAccepted_ = false;
  if (drop) {
    QPointer<TOrbExtTreeView> self(this);
    DragDrop(this, x, y);
    if (!self) return;
  }
  DoEndDrag(drop ? this : nullptr, x, y);
}

void TOrbExtTreeView::DoEndDrag(TObject* target, int x, int y) {
  // The drag's state is reset before OnEndDrag is called, so the handler already sees the tree
  // without a drop target or a running scroll timer.
  dropTarget_ = -1;
  dragging_ = dragInside_ = dragAccepted_ = false;
  timer_.stop();
  TOrbExtTreeViewNode* node = GetItemAt(MouseX(x), y - HeaderBand());
  if (OnEndDrag && y > HeaderBand()) OnEndDrag(this, target, x, y, node);
  Invalidate();
}

}  // namespace orb
