// The skinned list view: items, columns, layout of the four view styles, scroll bars, header,
// selection, check boxes, label editing, sorting, dragging and the custom-draw steps.
#include "skin/skin_list_view.h"

#include <algorithm>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolTip>

namespace skin {

namespace {

// The least width of an icon cell. CellWidth widens it for icons over 64 pixels, so that a 96
// pixel icon gets a cell of 108.
constexpr int kIconCellWidth = 76;
// Caption room in a small-icon cell is fixed, so its width does not depend on the captions, unlike
// the measured column of the list style.
constexpr int kSmallCellTextWidth = 100;
// Side of a check box when the skin supplies no picture rectangle for one.
constexpr int kDefaultCheckSize = 13;
// The pointer must go further than this before a press becomes a drag. For items the two
// directions are added, so 3 across and 2 down starts one; for header sections the sideways
// distance alone counts.
constexpr int kDragDistance = 4;
// A column border can be gripped up to this many pixels on either side.
constexpr int kBorderGrip = 3;

// Right and Bottom are exclusive, so rectangles that merely touch do not intersect: a row ending
// exactly at the top of the item area is skipped when painting.
bool Intersects(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

unsigned AlignFlags(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify: return vcl::DT_RIGHT;
    case TAlignment::taCenter: return vcl::DT_CENTER;
    default: return vcl::DT_LEFT;
  }
}

// The in-place editor of a label: Enter keeps the text, Escape drops it, leaving keeps it.
class LabelEditor : public QLineEdit {
 public:
  LabelEditor(TspSkinCustomListView* view) : QLineEdit(view), view_(view) {}

 protected:
  // EndEdit hides the editor and deletes it later, so this object still exists when the call
  // returns. Enter and Escape stop here and do not reach QLineEdit.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      view_->EndEdit(false);
      return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      view_->EndEdit(true);
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  // A popup, such as the editor's own context menu, takes the focus without ending the edit. When
  // EndEdit itself hides the editor, this handler calls EndEdit again; that call finds editor_
  // already null and returns.
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason) view_->EndEdit(true);
  }

 private:
  TspSkinCustomListView* view_;
};

}  // namespace

// The rectangle is drawn in the canvas's current font colour, so callers set that first. One is
// taken off each side because QPainter's outline with a one pixel pen covers one pixel more than
// the given size: a width of 10 is passed as 9 and stays inside the rectangle.
void DrawFocusRect(vcl::TCanvas& c, const TRect& r) {
  QPainter& p = c.Painter();
  QPen pen(vcl::ToQColor(c.Font.Color));
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
}

// ---- items --------------------------------------------------------------------------------------
// The handlers of OnChanging and OnChange may free the item: the view and the token are kept.
void TListItem::SetCaption(const QString& caption) {
  TspSkinCustomListView* owner = owner_;
  const std::shared_ptr<bool> alive = alive_;
  // An unchanged caption raises no events. The token is tested last because the handler run by
  // CanChange may have destroyed this item, and Caption may be written only if it still exists.
  if (caption == Caption || !owner->CanChange(this, ctText) || !*alive) return;
  Caption = caption;
  owner->Change(this, ctText);
  // From here on just the local owner is used: OnChange may have freed the item, so owner_ must
  // not be read again.
  owner->Resort(ctText);
}

// There is no Resort here. Resort takes ctImage to mean changed data, so calling it would reorder
// a list sorted by data whenever a picture changes.
void TListItem::SetImageIndex(int index) {
  TspSkinCustomListView* owner = owner_;
  const std::shared_ptr<bool> alive = alive_;
  if (index == ImageIndex || !owner->CanChange(this, ctImage) || !*alive) return;
  ImageIndex = index;
  owner->Change(this, ctImage);
}

// Neither OnChanging nor OnChange is raised for the data pointer; the one effect on the view is
// the re-sort, which happens with stData or stBoth.
void TListItem::SetData(void* data) {
  if (data == Data) return;
  Data = data;
  owner_->Resort(ctImage);  // the data's kind of change: a re-sort by data
}

// With single selection, switching an item on goes through SetSelectedIndex, which deselects the
// others first. SetItemSelected alone touches no other item and would leave two selected.
void TListItem::SetSelected(bool on) {
  if (on && !owner_->MultiSelect()) {
    owner_->SetSelectedIndex(index_);
    return;
  }
  owner_->SetItemSelected(this, on);
}

// The index test keeps an item whose index is -1 from matching a focused index of -1, which means
// that no item has the focus.
bool TListItem::Focused() const { return index_ >= 0 && owner_->FocusedIndex() == index_; }

// Switching the focus off acts only if this item holds it; otherwise the call would take it from
// another item.
void TListItem::SetFocused(bool on) {
  if (on) owner_->SetFocusedIndex(index_);
  else if (Focused()) owner_->SetFocusedIndex(-1);
}

// A check is reported with ctState, the same kind as a change of selection, so a handler has to
// look at the item to tell the two apart.
void TListItem::SetChecked(bool on) {
  TspSkinCustomListView* owner = owner_;
  const std::shared_ptr<bool> alive = alive_;
  if (on == checked_ || !owner->CanChange(this, ctState) || !*alive) return;
  checked_ = on;
  owner->Change(this, ctState);
  owner->Invalidate();
}

TRect TListItem::DisplayRect(TDisplayCode code) const { return owner_->ItemRect(index_, code); }

// The rectangles are already scrolled, so the distance by which the item sticks out of the area is
// added to the present offset. partialOK accepts an item cut off at its far end; one whose near
// end is cut is still scrolled in.
void TListItem::MakeVisible(bool partialOK) {
  const TRect area = owner_->ItemArea();
  const TRect r = DisplayRect(drBounds);
  if (owner_->ViewStyle() == vsList) {
    // An item that begins inside the area but ends beyond it is moved by its overhang, bringing
    // its right edge to the area's right edge. In the other cases the left edges are aligned.
    if (r.Left < area.Left || (!partialOK && r.Right > area.Right) || r.Left >= area.Right)
      owner_->SetLeftOffset(r.Right > area.Right && r.Left >= area.Left ? owner_->LeftOffset() + (r.Right - area.Right)
                                                                        : owner_->LeftOffset() + (r.Left - area.Left));
    return;
  }
  if (r.Top < area.Top || (!partialOK && r.Bottom > area.Bottom) || r.Top >= area.Bottom) {
    int offset = owner_->TopOffset() + (r.Top - area.Top);
    // With an area from 20 to 120 and a row from 130 to 150, the offset grows by 30 and the row
    // ends at the lower edge. A row starting at 0 is above the area, so the line before applies
    // and the offset shrinks by 20.
    if (r.Bottom > area.Bottom && r.Top >= area.Top) offset = owner_->TopOffset() + (r.Bottom - area.Bottom);
    owner_->SetTopOffset(offset);
  }
}

// Returns whether an editor was opened. OnEditing is asked first, then an edit still open is
// committed, which can raise further events and re-sort the list; the index and rectangle are
// therefore read after that.
bool TListItem::EditCaption() {
  if (owner_->ReadOnly || index_ < 0) return false;
  // The handlers of this edit's start, and of the end of an edit still open, may free the item:
  // no edit starts then.
  const std::shared_ptr<bool> alive = alive_;
  bool allow = true;
  if (owner_->OnEditing) owner_->OnEditing(owner_, this, allow);
  if (!*alive || !allow) return false;
  owner_->EndEdit(true);
  if (!*alive) return false;
  // Scrolling comes before the rectangle is taken, since the label's position depends on the
  // scroll offsets.
  MakeVisible(false);
  auto* editor = new LabelEditor(owner_);
  TRect label = DisplayRect(drLabel);
  const int h = std::max(label.Height(), editor->sizeHint().height());
  if (owner_->ViewStyle() == vsIcon) label.Bottom = label.Top + h;
  // The field is at least 40 pixels wide so that a narrow first column can still be edited. In the
  // row styles it keeps the height of the row; in the icon style it may be taller than the label
  // to fit the line edit.
  editor->setGeometry(label.Left, label.Top, std::max(40, label.Width()), owner_->ViewStyle() == vsIcon ? h : label.Height());
  editor->setText(Caption);
  editor->selectAll();
  // Both fields are set before the editor is shown and focused, so an EndEdit caused by a focus
  // change finds a complete edit. Insert and Delete keep editIndex_ on the same item while the
  // edit is open.
  owner_->editor_ = editor;
  owner_->editIndex_ = index_;
  editor->show();
  editor->setFocus();
  return true;
}

// This destroys the item itself, so nothing of it may be used afterwards.
void TListItem::Delete() { owner_->Items()->Delete(index_); }

// ---- the item collection --------------------------------------------------------------------------
TListItems::~TListItems() = default;

// In owner-data mode each lookup has the owner fill the item in. Loops that need just a flag or a
// caption read items_ directly and so cause no fetch.
TListItem* TListItems::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  TListItem* item = items_[size_t(index)].get();
  owner_->FetchIfOwnerData(item);
  // The owner's data handler may have emptied or refilled the list: the item at the index now,
  // or none.
  return index < Count() ? items_[size_t(index)].get() : nullptr;
}

TListItem* TListItems::Add() { return Insert(Count()); }

// Out-of-range positions are brought to the nearest end. The new item has its index and the marks
// are shifted before OnInsert runs, so the handler sees a consistent list; the layout follows
// after it.
TListItem* TListItems::Insert(int index) {
  index = std::clamp(index, 0, Count());
  if (owner_->allocBy_ > 0 && items_.size() == items_.capacity()) Reserve(owner_->allocBy_);
  items_.insert(items_.begin() + index, std::unique_ptr<TListItem>(owner_->CreateListItem()));
  Renumber(index);
  // The marks hold indices and must follow their items: inserting at 2 turns a focus on 2 into 3.
  // A mark of -1 is less than any valid index and stays.
  for (int* mark : {&owner_->focused_, &owner_->anchor_, &owner_->editIndex_})
    if (*mark >= index) ++*mark;
  TListItem* item = items_[size_t(index)].get();
  owner_->InsertItem(item);
  owner_->ItemsChanged();
  return item;
}

// An edit open on the item is dropped without saving, and OnDeletion runs while the item is still
// in the list. Erasing, renumbering and moving the marks come after that.
void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  if (owner_->editIndex_ == index) owner_->EndEdit(false);
  owner_->Delete(items_[size_t(index)].get());
  items_.erase(items_.begin() + index);
  Renumber(index);
  // A mark on the removed item becomes -1, and later ones move down: after deleting 3, a focus on
  // 5 becomes 4.
  for (int* mark : {&owner_->focused_, &owner_->anchor_, &owner_->editIndex_}) {
    if (*mark == index) *mark = -1;
    else if (*mark > index) --*mark;
  }
  owner_->ItemsChanged();
}

// OnDeletion is raised for the items before any of them is freed here. The offsets return to 0
// because no content is left to be scrolled over.
void TListItems::Clear() {
  owner_->EndEdit(false);
  for (auto& item : items_) owner_->Delete(item.get());
  items_.clear();
  owner_->focused_ = owner_->anchor_ = -1;
  owner_->top_ = owner_->left_ = 0;
  owner_->ItemsChanged();
}

// A count above kMaxCount is ignored, while a negative one empties the list. Items removed go
// through Delete and raise OnDeletion; those added are appended directly and raise no OnInsert.
void TListItems::SetCount(int count) {
  if (count > kMaxCount) return;
  count = std::max(0, count);
  // The view lays out once, at the end, not after each item removed.
  ++updating_;
  while (Count() > count) Delete(Count() - 1);
  // The counter is lowered directly because EndUpdate would also sort and lay out, before the new
  // items have been added.
  if (updating_ > 0) --updating_;  // a handler may have ended the bracket
  items_.reserve(size_t(count));
  while (Count() < count) {
    items_.push_back(std::unique_ptr<TListItem>(owner_->CreateListItem()));
    Renumber(Count() - 1);
  }
  owner_->ItemsChanged();
}

// Brackets nest, and the work is done when the outermost one closes. Resort and ItemsChanged do
// nothing while a bracket is open, so both the sort and the layout are made up for here. A surplus
// call changes nothing.
void TListItems::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) {
    if (owner_->sortType_ != stNone) owner_->AlphaSort();
    owner_->ItemsChanged();
  }
}

// Items keep a copy of their position, so this must run after each change of order, from the first
// place that changed.
void TListItems::Renumber(int from) {
  for (int i = std::max(0, from); i < Count(); ++i) items_[size_t(i)]->index_ = i;
}

// ---- columns -------------------------------------------------------------------------------------
void TListColumn::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  owner_->ItemsChanged();
}

void TListColumn::SetWidth(int width) {
  // The lower limit is applied first, so MaxWidth wins if the two conflict: a minimum of 50 with a
  // maximum of 30 gives 30. A MaxWidth of 0 or less sets no upper limit.
  width = std::max(width, std::max(0, MinWidth));
  if (MaxWidth > 0) width = std::min(width, MaxWidth);
  if (width == width_) return;
  width_ = width;
  owner_->ItemsChanged();
}

void TListColumn::SetAlignment(TAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  owner_->Invalidate();
}

TListColumn* TListColumns::Items(int index) const {
  return index >= 0 && index < Count() ? columns_[size_t(index)].get() : nullptr;
}

// The place on screen, found by searching the display order. With the order 2, 0, 1, column 0
// stands at position 1.
int TListColumn::Position() const {
  const auto& order = owner_->Columns()->order_;
  return int(std::find(order.begin(), order.end(), index_) - order.begin());
}

// A new column gets the highest index and is also shown last, whatever order the others have been
// dragged into.
TListColumn* TListColumns::Add() {
  columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(owner_)));
  columns_.back()->index_ = Count() - 1;
  order_.push_back(Count() - 1);
  owner_->ItemsChanged();
  return columns_.back().get();
}

void TListColumns::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The drag state holds column indices, which would name other columns after the removal, so it
  // is cleared first.
  owner_->EndColumnDrag();
  columns_.erase(columns_.begin() + index);
  for (int i = 0; i < Count(); ++i) columns_[size_t(i)]->index_ = i;
  // The others keep their display order; the indices after the removed one move down.
  order_.erase(std::find(order_.begin(), order_.end(), index));
  // With the order 2, 0, 1, removing column 0 leaves 2, 1, which becomes 1, 0 here: the same
  // columns under their new indices.
  for (int& k : order_)
    if (k > index) --k;
  owner_->ItemsChanged();
}

void TListColumns::Clear() {
  owner_->EndColumnDrag();
  columns_.clear();
  order_.clear();
  owner_->ItemsChanged();
}

// Only the display order changes; the index of a column, and with it the sub-item it shows, stays.
// The position is counted with the column already taken out: moving 1 to position 2 in 0, 1, 2, 3
// gives 0, 2, 1, 3. False means nothing moved, and MouseUp then raises no OnColumnDragged.
bool TListColumns::Move(int index, int position) {
  if (index < 0 || index >= Count()) return false;
  position = std::clamp(position, 0, Count() - 1);
  const auto from = std::find(order_.begin(), order_.end(), index);
  if (from - order_.begin() == position) return false;
  order_.erase(from);
  order_.insert(order_.begin() + position, index);
  owner_->ItemsChanged();
  return true;
}

// ---- the view ------------------------------------------------------------------------------------
TspSkinCustomListView::TspSkinCustomListView(QWidget* parent)
    : TspSkinControl(parent, QStringLiteral("listview")),
      items_(std::make_unique<TListItems>(this)),
      columns_(std::make_unique<TListColumns>(this)),
      vScroll_(new TspSkinScrollBar(Qt::Vertical, this)),
      hScroll_(new TspSkinScrollBar(Qt::Horizontal, this)),
      editTimer_(new QTimer(this)) {
  SetColor(vcl::clWindow);
  SetTabStop(true);
  // Moves must arrive without a button held, for the highlighted header section and the sizing
  // cursor over a border.
  setMouseTracking(true);
  vScroll_->hide();
  hScroll_->hide();
  // Using a scroll bar leaves the keyboard focus where it is.
  vScroll_->setFocusPolicy(Qt::NoFocus);
  hScroll_->setFocusPolicy(Qt::NoFocus);
  // UpdateScrollBars and ScrollTo set the bar's value themselves. The flag keeps the resulting
  // OnChange from being taken for the user's scrolling and writing the offset back.
  vScroll_->OnChange = [this](TObject*) {
    if (!layingOut_) SetTopOffset(vScroll_->Position());
  };
  hScroll_->OnChange = [this](TObject*) {
    if (!layingOut_) SetLeftOffset(hScroll_->Position());
  };
  editTimer_->setSingleShot(true);
  QObject::connect(editTimer_, &QTimer::timeout, this, [this] {
    // The item is looked up again when the timer fires, because it may have been removed or
    // deselected during the wait. pendingEdit_ is cleared before the edit starts, as its handlers
    // may run other code.
    TListItem* item = GetItem(pendingEdit_);
    pendingEdit_ = -1;
    if (item && item->Selected()) item->EditCaption();
  });
}

TspSkinCustomListView::~TspSkinCustomListView() {
  // The image lists hold callbacks into this view under the addresses of its slots. They are
  // withdrawn here because a list may outlive the view.
  for (vcl::TImageList** slot : {&largeImages_, &smallImages_, &stateImages_})
    if (*slot) {
      (*slot)->RemoveFreeNotification(slot);
      (*slot)->UnRegisterChanges(slot);
    }
  // An editor going away during destruction must not call back.
  if (editor_) {
    QLineEdit* e = editor_;
    editor_ = nullptr;
    delete e;
  }
}

TListItem* TspSkinCustomListView::CreateListItem() { return new TListItem(this); }

// Const queries such as Item and HitTest can cause a fetch, so the constness is cast away for the
// owner's non-const hook.
void TspSkinCustomListView::FetchIfOwnerData(TListItem* item) const {
  if (ownerData_ && item) const_cast<TspSkinCustomListView*>(this)->OwnerDataFetch(item);
}

void TspSkinCustomListView::Delete(TListItem* item) {
  if (OnDeletion) OnDeletion(this, item);
}

void TspSkinCustomListView::InsertItem(TListItem* item) {
  if (OnInsert) OnInsert(this, item);
}

// Without a handler each change is allowed. The handler may free the item, so callers check their
// token before touching it again.
bool TspSkinCustomListView::CanChange(TListItem* item, TItemChange change) {
  bool allow = true;
  if (OnChanging) OnChanging(this, item, change, allow);
  return allow;
}

void TspSkinCustomListView::Change(TListItem* item, TItemChange change) {
  if (OnChange) OnChange(this, item, change);
  Invalidate();
}

// The common last step after a change of items, columns or metrics. The offset is limited to the
// new content before the scroll bars are updated, since they are then set to it. During an update
// bracket nothing happens; EndUpdate calls again.
void TspSkinCustomListView::ItemsChanged() {
  if (items_->Updating()) return;
  const TRect area = ItemArea();
  top_ = std::min(top_, ClampedTop(area.Height()));
  UpdateScrollBars();
  Invalidate();
}

void TspSkinCustomListView::SetAllocBy(int n) {
  allocBy_ = std::clamp(n, 0, TListItems::kMaxCount);
  if (allocBy_ > 0) items_->Reserve(allocBy_);
}

void TspSkinCustomListView::SetViewStyle(TViewStyle style) {
  if (style == viewStyle_) return;
  // The editor is placed for the old layout, so its text is committed before the style changes.
  EndEdit(true);
  viewStyle_ = style;
  // Offsets are pixels in one style's layout and have no meaning in another.
  top_ = left_ = 0;
  ItemsChanged();
}

// Holds a list in one of the three slots: a change of its pictures repaints, and a list freed
// while held leaves its slot empty. The slot's own address is the client key, since one list
// may fill several slots.
void TspSkinCustomListView::HoldImages(vcl::TImageList*& slot, vcl::TImageList* list) {
  // The old list is released under the same key it was registered with; otherwise it would go on
  // calling back for a slot it no longer fills.
  if (slot) {
    slot->RemoveFreeNotification(&slot);
    slot->UnRegisterChanges(&slot);
  }
  slot = list;
  if (slot) {
    // Capturing the reference parameter by reference binds to the member it names, so the
    // callbacks stay valid after this method returns, for as long as the view exists.
    slot->FreeNotification(&slot, [this, &slot] {
      slot = nullptr;
      ItemsChanged();
    });
    slot->RegisterChanges(&slot, [this] { ItemsChanged(); });
  }
  ItemsChanged();
}

void TspSkinCustomListView::SetLargeImages(vcl::TImageList* list) {
  if (list != largeImages_) HoldImages(largeImages_, list);
}

void TspSkinCustomListView::SetSmallImages(vcl::TImageList* list) {
  if (list != smallImages_) HoldImages(smallImages_, list);
}

void TspSkinCustomListView::SetStateImages(vcl::TImageList* list) {
  if (list != stateImages_) HoldImages(stateImages_, list);
}

void TspSkinCustomListView::SetGridLines(bool on) {
  if (on == gridLines_) return;
  gridLines_ = on;
  Invalidate();
}

void TspSkinCustomListView::SetCheckboxes(bool on) {
  if (on == checkboxes_) return;
  checkboxes_ = on;
  ItemsChanged();
}

void TspSkinCustomListView::SetShowColumnHeaders(bool on) {
  if (on == showColumnHeaders_) return;
  showColumnHeaders_ = on;
  ItemsChanged();
}

void TspSkinCustomListView::SetIconOptions(const TIconOptions& options) {
  iconOptions_ = options;
  ItemsChanged();
}

void TspSkinCustomListView::SetHeaderSkinDataName(const QString& name) {
  headerSkinDataName_ = name;
  ItemsChanged();
}

void TspSkinCustomListView::SetCheckBoxSkinDataName(const QString& name) {
  checkSkinDataName_ = name;
  ItemsChanged();
}

// The scroll bars are separate controls and must be handed the skin as well.
void TspSkinCustomListView::SetSkinData(TspSkinData* data) {
  TspSkinControl::SetSkinData(data);
  vScroll_->SetSkinData(data);
  hScroll_->SetSkinData(data);
}

void TspSkinCustomListView::ChangeSkinData() {
  TspSkinControl::ChangeSkinData();
  // A skin gives the list its window colour; without one the own colour comes back.
  if (SkinData() && !SkinData()->Empty()) {
    // The own colour is saved only when coming from the unskinned state. On a change from one skin
    // to another, Color() is the first skin's colour, and saving it would lose the view's own.
    if (!skinColoured_) plainColour_ = Color();
    skinColoured_ = true;
    SetColor(SkinData()->SkinColors.cWindow);
  } else if (skinColoured_) {
    skinColoured_ = false;
    SetColor(plainColour_);
  }
  ItemsChanged();
}

// Looked up by name at each call, so a new name or skin takes effect at once. Callers must be
// ready for null and then fall back to the plain style.
TspDataSkinButtonControl* TspSkinCustomListView::HeaderSkin() const {
  return SkinData() ? SkinData()->Find<TspDataSkinButtonControl>(headerSkinDataName_) : nullptr;
}

TspDataSkinCheckRadioControl* TspSkinCustomListView::CheckSkin() const {
  return SkinData() ? SkinData()->Find<TspDataSkinCheckRadioControl>(checkSkinDataName_) : nullptr;
}

const TspSkinColors& TspSkinCustomListView::SkinColours() const { return SkinColoursOf(SkinData()); }

// A selection is shown in the highlight colour while the view has the focus and in the button
// shadow colour otherwise.
TColor TspSkinCustomListView::SelectionColour() const {
  return SkinColor(Focused() ? &TspSkinColors::cHighLight : &TspSkinColors::cBtnShadow);
}

TColor TspSkinCustomListView::ItemTextColour(bool selected, TColor ground) const {
  const TspSkinColors& k = SkinColours();
  return ReadableTextColour(k, ground, selected ? k.cHighLightText : k.cWindowText);
}

void TspSkinCustomListView::SetMultiSelect(bool on) {
  if (on == multiSelect_) return;
  multiSelect_ = on;
  // Leaving multiple selection keeps the first selected item and deselects the rest, apart from
  // items whose change a handler refuses.
  if (!on) DeselectOthers(nullptr, true);
}

void TspSkinCustomListView::SetSortType(TSortType type) {
  if (type == sortType_) return;
  sortType_ = type;
  if (type != stNone) AlphaSort();
}

// ---- selection -------------------------------------------------------------------------------------
int TspSkinCustomListView::SelectedIndex() const {
  for (int i = 0; i < items_->Count(); ++i)
    if (items_->items_[size_t(i)]->selected_) return i;
  return -1;
}

int TspSkinCustomListView::SelCount() const {
  int n = 0;
  for (const auto& item : items_->items_) n += item->selected_;
  return n;
}

// An item already in the wanted state raises no events. The order is OnChanging, the flag,
// OnSelectItem, then OnChange with a repaint. The single-selection rule is not enforced here;
// callers such as SetSelectedIndex see to it.
void TspSkinCustomListView::SetItemSelected(TListItem* item, bool on) {
  if (!item || item->selected_ == on) return;
  // The handlers may free the item: the change ends with it.
  const std::shared_ptr<bool> alive = item->alive_;
  if (!CanChange(item, ctState) || !*alive) return;
  item->selected_ = on;
  if (OnSelectItem) OnSelectItem(this, item, on);
  if (!*alive) return;
  Change(item, ctState);
}

void TspSkinCustomListView::DeselectOthers(TListItem* keep, bool keepFirst) {
  // Handlers of each deselection may remove, insert or move items: the items are looked at
  // again after each one. With keepFirst the first item still selected stays. An item whose
  // change a handler refuses is left as it is, and handlers that select items again do not keep
  // this going for ever.
  const std::shared_ptr<bool> keepAlive = keep ? keep->alive_ : nullptr;
  // These pointers are only compared and never followed, so an entry may outlast its item.
  std::vector<const TListItem*> refused;
  // The budget bounds the loop if handlers keep selecting items again: three items allow eight
  // rounds.
  for (int budget = 2 * GetCount() + 2; budget > 0; --budget) {
    const TListItem* kept = keepAlive && *keepAlive ? keep : nullptr;
    TListItem* next = nullptr;
    // The scan starts over from the first item in each round, because the handlers of the last one
    // may have changed the collection.
    for (const auto& item : items_->items_) {
      if (!item->selected_ || item.get() == kept || std::find(refused.begin(), refused.end(), item.get()) != refused.end())
        continue;
      if (keepFirst && !kept) {
        kept = item.get();
        continue;
      }
      next = item.get();
      break;
    }
    if (!next) return;
    const std::shared_ptr<bool> alive = next->alive_;
    SetItemSelected(next, false);
    // The token is checked before the flag is read, as the item may be gone. One still selected
    // was refused or selected again, and is not tried a second time.
    if (*alive && next->selected_) refused.push_back(next);
  }
}

// Any index out of range clears the selection. The others are deselected before the chosen item is
// selected; if it already was, it stays so without events.
void TspSkinCustomListView::SetSelectedIndex(int index) {
  if (index < -1 || index >= GetCount()) index = -1;
  // The chosen item is held while the others are deselected; a handler that removes it ends
  // the choice.
  TListItem* chosen = index >= 0 ? GetItem(index) : nullptr;
  const std::shared_ptr<bool> alive = chosen ? chosen->alive_ : nullptr;
  DeselectOthers(chosen, false);
  if (chosen && *alive) SetItemSelected(chosen, true);
}

void TspSkinCustomListView::SelectAll() {
  if (!multiSelect_) return;
  // The count is read afresh at each step because handlers may add or remove items.
  for (int i = 0; i < GetCount(); ++i) SetItemSelected(GetItem(i), true);
}

void TspSkinCustomListView::ClearSelection() { SetSelectedIndex(-1); }

// Both ends are included and may come in either order: from 5 to 2 selects 2 to 5. A negative
// start means there is no anchor, and only the end is selected. Items outside are deselected
// unless keepOthers is set.
void TspSkinCustomListView::SelectRange(int from, int to, bool keepOthers) {
  if (from < 0) from = to;
  const int lo = std::min(from, to), hi = std::max(from, to);
  for (int i = 0; i < GetCount(); ++i) {
    const bool inside = i >= lo && i <= hi;
    if (inside) SetItemSelected(GetItem(i), true);
    else if (!keepOthers && items_->items_[size_t(i)]->selected_) SetItemSelected(GetItem(i), false);
  }
}

// The focus is independent of the selection; this moves the mark and raises no events. An index
// out of range means no focus.
void TspSkinCustomListView::SetFocusedIndex(int index) {
  if (index < -1 || index >= GetCount()) index = -1;
  if (index == focused_) return;
  focused_ = index;
  Invalidate();
}

void TspSkinCustomListView::ToggleChecked(TListItem* item) {
  if (item) item->SetChecked(!item->Checked());
}

// ---- layout --------------------------------------------------------------------------------------
int TspSkinCustomListView::StateWidth() const {
  // Check boxes take precedence over state images. The 2 extra pixels are the gap before the icon,
  // which StateRect takes off again; 0 means that items have no state picture.
  if (checkboxes_) {
    if (auto* c = CheckSkin(); c && !c->CheckImageRect.IsEmpty()) return c->CheckImageRect.Width() + 2;
    return kDefaultCheckSize + 2;
  }
  return stateImages_ ? stateImages_->Width() + 2 : 0;
}

int TspSkinCustomListView::LineHeight() const {
  const int text = QFontMetrics(Font.ToQFont()).height();
  const int icon = smallImages_ ? smallImages_->Height() : 16;
  int state = 0;
  if (checkboxes_) state = kDefaultCheckSize;
  else if (stateImages_) state = stateImages_->Height();
  // The tallest part decides, with 2 pixels to spare: text of 15, an icon of 16 and a check box of
  // 13 give 18.
  return std::max({text, icon, state}) + 2;
}

int TspSkinCustomListView::CellWidth() const {
  const int icon = largeImages_ ? largeImages_->Width() : 32;
  return std::max(kIconCellWidth, icon + 12);
}

// With a 32 pixel icon, a 15 pixel font and wrapping, this is 32 + 8 + 30 + 4 = 74. ItemRect uses
// 40 of it down to the label and 2 below, which leaves 32 for the two lines.
int TspSkinCustomListView::CellHeight() const {
  const int icon = largeImages_ ? largeImages_->Height() : 32;
  const int lines = iconOptions_.WrapText ? 2 : 1;
  return icon + 8 + lines * QFontMetrics(Font.ToQFont()).height() + 4;
}

int TspSkinCustomListView::SmallCellWidth() const {
  const int icon = smallImages_ ? smallImages_->Width() : 16;
  return 2 + StateWidth() + icon + 4 + kSmallCellTextWidth;
}

// The columns of the list style are as wide as the longest caption needs, between 40 and 300
// pixels of text. Each call measures all captions. With a 500 pixel caption, a 16 pixel icon and
// no state picture the result is 2 + 0 + 16 + 6 + 300 = 324.
int TspSkinCustomListView::ListColumnWidth() const {
  const QFontMetrics fm(Font.ToQFont());
  int text = 40;
  for (int i = 0; i < items_->Count(); ++i) text = std::max(text, fm.horizontalAdvance(items_->items_[size_t(i)]->Caption));
  const int icon = smallImages_ ? smallImages_->Width() : 16;
  return 2 + StateWidth() + icon + 6 + std::min(text, 300);
}

// Only whole cells count, so 300 pixels hold three of 76. The result is at least 1 because callers
// divide by it.
int TspSkinCustomListView::PerLine(int areaWidth) const {
  const int cell = viewStyle_ == vsIcon ? CellWidth() : SmallCellWidth();
  return std::max(1, areaWidth / cell);
}

int TspSkinCustomListView::RowsPerColumn(int areaHeight) const {
  const int cell = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
  return std::max(1, areaHeight / cell);
}

int TspSkinCustomListView::ColumnWidth(int column) const {
  // A report without columns acts as if it had one, as wide as the item area.
  if (columns_->Count() == 0) return column == 0 ? ItemArea().Width() : 0;
  TListColumn* c = columns_->Items(column);
  return c ? c->Width() : 0;
}

int TspSkinCustomListView::ColumnStart(int column) const {
  // Left of the column are the sections before it in the display order; past the last
  // column the sum of all.
  int x = 0;
  // An index that is not in the order, such as -1, matches nothing and yields the total width. If
  // columns 0, 1 and 2 are 100, 50 and 80 wide and shown as 2, 0, 1, column 0 starts at 80, column
  // 1 at 180, and -1 gives 230.
  for (int k : columns_->Order()) {
    if (k == column) break;
    x += ColumnWidth(k);
  }
  return x;
}

int TspSkinCustomListView::ColumnsWidth() const {
  if (columns_->Count() == 0) return ItemArea().Width();
  return ColumnStart(-1);
}

// The height is 0 if there is no header; mouse and paint code rely on this instead of testing the
// style again.
int TspSkinCustomListView::HeaderHeight() const {
  if (viewStyle_ != vsReport || !showColumnHeaders_ || columns_->Count() == 0) return 0;
  if (auto* h = HeaderSkin(); h && !h->SkinRect.IsEmpty()) return h->SkinRect.Height();
  return QFontMetrics(Font.ToQFont()).height() + 8;
}

// The part of the widget, in its own coordinates, that is left for items below the header and
// beside the scroll bars. isHidden is used because isVisible is also false for a bar whose window
// has not been shown yet.
TRect TspSkinCustomListView::ItemArea() const {
  const int w = width() - (vScroll_->isHidden() ? 0 : vScroll_->width());
  const int h = height() - (hScroll_->isHidden() ? 0 : hScroll_->height());
  return TRect{0, HeaderHeight(), std::max(0, w), std::max(HeaderHeight(), h)};
}

// The list style and icons arranged to the left fill columns downwards and grow sideways, so they
// scroll horizontally.
bool TspSkinCustomListView::ScrollsVertically() const {
  if (viewStyle_ == vsList) return false;
  if (viewStyle_ != vsReport && iconOptions_.Arrangement == iaLeft) return false;
  return true;
}

// The size is passed in, not taken from ItemArea, so that UpdateScrollBars can try the layout with
// and without each bar.
void TspSkinCustomListView::ContentSize(int aw, int ah, int& w, int& h) const {
  const int n = items_->Count();
  switch (viewStyle_) {
    case vsReport:
      w = columns_->Count() ? ColumnStart(-1) : aw;
      h = n * LineHeight();
      return;
    case vsList: {
      const int rows = std::max(1, ah / LineHeight());
      // The division rounds up: 10 items in 4 rows need (10 + 3) / 4 = 3 columns.
      w = ((n + rows - 1) / rows) * ListColumnWidth();
      h = ah;
      return;
    }
    default: {
      const int cw = viewStyle_ == vsIcon ? CellWidth() : SmallCellWidth();
      const int ch = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
      if (iconOptions_.Arrangement == iaLeft) {
        const int rows = std::max(1, ah / ch);
        w = ((n + rows - 1) / rows) * cw;
        h = ah;
      } else {
        const int per = std::max(1, aw / cw);
        w = aw;
        h = ((n + per - 1) / per) * ch;
      }
    }
  }
}

// Returns the greatest useful top offset, which callers then apply as a limit: 50 rows of 18
// pixels in an area of 300 give 600.
int TspSkinCustomListView::ClampedTop(int areaHeight) const {
  int w = 0, h = 0;
  ContentSize(ItemArea().Width(), areaHeight, w, h);
  return std::max(0, h - areaHeight);
}

void TspSkinCustomListView::UpdateScrollBars() {
  // The flag stops a nested call and also makes the bars' OnChange handlers ignore the values set
  // below.
  if (layingOut_) return;
  layingOut_ = true;
  const int ext = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int hh = HeaderHeight();
  bool needV = false, needH = false;
  int cw = 0, ch = 0, aw = width(), ah = height() - hh;
  // One bar takes room and can make the other necessary. Take a 200 by 100 view, bars of 16, no
  // header and content of 195 by 120: the first pass asks for the vertical bar, the second finds
  // 195 wider than 184 and adds the horizontal one, and the third measures with both.
  for (int pass = 0; pass < 3; ++pass) {
    aw = width() - (needV ? ext : 0);
    ah = height() - hh - (needH ? ext : 0);
    ContentSize(aw, ah, cw, ch);
    needV = viewStyle_ != vsList && ScrollsVertically() && ch > ah;
    needH = (viewStyle_ == vsReport || !ScrollsVertically()) && cw > aw;
  }
  vScroll_->setVisible(needV && width() > ext);
  hScroll_->setVisible(needH && height() > ext);
  // Each bar stops short of the corner where they would meet, and DrawItems fills that corner. The
  // vertical bar starts at the top, beside the header.
  vScroll_->setGeometry(width() - ext, 0, ext, std::max(0, height() - (needH ? ext : 0)));
  hScroll_->setGeometry(0, height() - ext, std::max(0, width() - (needV ? ext : 0)), ext);
  const int step = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
  vScroll_->setRange(0, std::max(0, ch - ah));
  vScroll_->setPageStep(std::max(1, ah));
  vScroll_->setSingleStep(step);
  vScroll_->setValue(top_);
  hScroll_->setRange(0, std::max(0, cw - aw));
  hScroll_->setPageStep(std::max(1, aw));
  hScroll_->setSingleStep(viewStyle_ == vsList ? ListColumnWidth() : 16);
  hScroll_->setValue(left_);
  layingOut_ = false;
}

void TspSkinCustomListView::Resize() {
  const TRect area = ItemArea();
  top_ = std::min(top_, ClampedTop(area.Height()));
  UpdateScrollBars();
  // The label under the editor may have moved with the new size, so the edit is committed and
  // closed.
  if (editor_) EndEdit(true);
  Invalidate();
}

// Negative offsets become 0; an upper limit is left to the callers. The offset is stored before
// the bar is moved, and the flag keeps the bar from reporting the move back. If a layout is
// running, it sets the bar itself.
void TspSkinCustomListView::ScrollTo(int& offset, int value, TspSkinScrollBar* bar) {
  value = std::max(0, value);
  if (value == offset) return;
  offset = value;
  if (!layingOut_) {
    layingOut_ = true;
    bar->setValue(value);
    layingOut_ = false;
  }
  Invalidate();
}

void TspSkinCustomListView::SetTopOffset(int offset) { ScrollTo(top_, offset, vScroll_); }

void TspSkinCustomListView::SetLeftOffset(int offset) { ScrollTo(left_, offset, hScroll_); }

// Both ends are included and are cut to the items that exist.
void TspSkinCustomListView::UpdateItems(int first, int last) {
  TRect all;
  for (int i = std::max(0, first); i <= last && i < GetCount(); ++i) {
    const TRect r = ItemRect(i, drBounds);
    update(r.Left, r.Top, r.Width(), r.Height());
    all = r;
  }
  (void)all;
}

// The whole cell of an item in widget coordinates with scrolling applied, so it may lie outside
// the item area. The index is not checked here; ItemRect, StateRect and SubItemRect do that before
// calling.
TRect TspSkinCustomListView::CellRect(int index) const {
  const TRect area = ItemArea();
  switch (viewStyle_) {
    case vsReport: {
      // With the area starting at 23, rows of 18 and an offset of 30, row 3 starts at 23 + 54 - 30
      // = 47.
      const int lh = LineHeight(), y = area.Top + index * lh - top_;
      return TRect{-left_, y, ColumnsWidth() - left_, y + lh};
    }
    case vsList: {
      const int rows = RowsPerColumn(area.Height()), w = ListColumnWidth(), lh = LineHeight();
      // Items run down a column first: with 10 rows and columns of 120, item 23 is in the third
      // column at 240, fourth row. top_ plays no part, since this style scrolls sideways.
      const int x = (index / rows) * w - left_, y = area.Top + (index % rows) * LineHeight();
      return TRect{x, y, x + w, y + lh};
    }
    default: {
      const int cw = viewStyle_ == vsIcon ? CellWidth() : SmallCellWidth();
      const int ch = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
      int col, row;
      if (iconOptions_.Arrangement == iaLeft) {
        const int rows = RowsPerColumn(area.Height());
        col = index / rows;
        row = index % rows;
      } else {
        const int per = PerLine(area.Width());
        // Here items run along a line first: with four to a line, item 9 is in column 1 of row 2,
        // both counted from 0.
        col = index % per;
        row = index / per;
      }
      const int x = col * cw - left_, y = area.Top + row * ch - top_;
      return TRect{x, y, x + cw, y + ch};
    }
  }
}

TRect TspSkinCustomListView::StateRect(int index) const {
  if (index < 0 || index >= GetCount() || StateWidth() == 0) return TRect{};
  const int w = StateWidth() - 2;
  // Without check boxes stateImages_ cannot be null here, because StateWidth would have been 0 and
  // the method would have returned.
  const int h = checkboxes_ ? [&] {
    if (auto* c = CheckSkin(); c && !c->CheckImageRect.IsEmpty()) return c->CheckImageRect.Height();
    return kDefaultCheckSize;
  }() : stateImages_->Height();
  // In the icon style there is no room of its own for the state picture; it lies over the lower
  // left corner of the icon's rectangle.
  if (viewStyle_ == vsIcon) {
    const TRect icon = ItemRect(index, drIcon);
    return TRect{icon.Left, icon.Bottom - h, icon.Left + w, icon.Bottom};
  }
  const TRect cell = CellRect(index);
  const int top = cell.Top + (cell.Height() - h) / 2;
  const int left = cell.Left + 2 + (viewStyle_ == vsReport ? ColumnStart(0) : 0);
  return TRect{left, top, left + w, top + h};
}

TRect TspSkinCustomListView::ItemRect(int index, TDisplayCode code) const {
  if (index < 0 || index >= GetCount()) return TRect{};
  const TRect bounds = CellRect(index);
  if (viewStyle_ == vsIcon) {
    const int iconH = largeImages_ ? largeImages_->Height() : 32;
    // The icon rectangle spans the cell's width, not the picture's, so a click beside a narrow
    // picture still hits the icon. DefaultDrawItem centres the picture in it.
    const TRect icon{bounds.Left + 2, bounds.Top + 2, bounds.Right - 2, bounds.Top + 2 + iconH + 4};
    const TRect label{bounds.Left + 2, icon.Bottom + 2, bounds.Right - 2, bounds.Bottom - 2};
    switch (code) {
      case drIcon: return icon;
      case drLabel: return label;
      case drSelectBounds: return TRect{icon.Left, icon.Top, icon.Right, label.Bottom};
      default: return bounds;
    }
  }
  const int iconW = smallImages_ ? smallImages_->Width() : 16;
  const int x0 = bounds.Left + 2 + StateWidth();
  TRect icon{x0, bounds.Top, x0 + iconW, bounds.Bottom};
  int right = bounds.Right;
  if (viewStyle_ == vsReport) {
    // The icon and the caption stay in the first column wherever its section stands.
    const int shift = ColumnStart(0);
    icon.Left += shift;
    icon.Right += shift;
    right = bounds.Left + shift + ColumnWidth(0);
  }
  // A first column too narrow for the icon gives a label of no width, never a negative one.
  const TRect label{icon.Right, bounds.Top, std::max(icon.Right, right), bounds.Bottom};
  switch (code) {
    case drIcon: return icon;
    case drLabel: return label;
    // With RowSelect the selectable part runs to the end of the row, over the other columns.
    case drSelectBounds: return TRect{icon.Left, bounds.Top, RowSelect ? bounds.Right : label.Right, bounds.Bottom};
    default: return bounds;
  }
}

// For column 0 this is the whole section with state picture and icon, unlike the label rectangle
// of ItemRect.
TRect TspSkinCustomListView::SubItemRect(int index, int column) const {
  if (index < 0 || index >= GetCount()) return TRect{};
  const TRect bounds = CellRect(index);
  const int x = bounds.Left + ColumnStart(column);
  return TRect{x, bounds.Top, x + ColumnWidth(column), bounds.Bottom};
}

TListHitTest TspSkinCustomListView::HitTest(int x, int y, TListItem** item) const {
  if (item) *item = nullptr;
  const TRect area = ItemArea();
  const vcl::TPoint p{x, y};
  // Rows scrolled under the header still have rectangles there; this test keeps them from being
  // hit.
  if (!area.Contains(p)) return htNowhere;
  for (int i = 0; i < GetCount(); ++i) {
    const TRect bounds = CellRect(i);
    if (!bounds.Contains(p)) continue;
    TListHitTest hit = htNowhere;
    // The state picture is tested before the icon because it lies on top of it in the icon style.
    // A point in the cell but on none of its parts counts as the item in a report and as nowhere
    // in the other styles.
    if (StateRect(i).Contains(p)) hit = htOnStateIcon;
    else if (ItemRect(i, drIcon).Contains(p)) hit = htOnIcon;
    else if (ItemRect(i, drLabel).Contains(p)) hit = htOnLabel;
    else if (viewStyle_ == vsReport) hit = htOnItem;
    if (hit == htNowhere) return htNowhere;
    if (item) *item = GetItem(i);
    return hit;
  }
  return htNowhere;
}

TListItem* TspSkinCustomListView::GetItemAt(int x, int y) const {
  TListItem* item = nullptr;
  HitTest(x, y, &item);
  return item;
}

// Sections are walked in display order, starting left of the view when it is scrolled. The result
// is a column index, not a place, and -1 past the last section.
int TspSkinCustomListView::ColumnAt(int x) const {
  if (HeaderHeight() == 0) return -1;
  int start = -left_;
  for (int k : columns_->Order()) {
    const int w = ColumnWidth(k);
    if (x >= start && x < start + w) return k;
    start += w;
  }
  return -1;
}

// The column returned is the one to the left of the border, whose width a drag changes. With
// sections of 100 and 50, x = 102 still gives the first, although the pointer is over the second.
int TspSkinCustomListView::BorderAt(int x) const {
  int start = -left_;
  for (int k : columns_->Order())
    if (std::abs(x - (start += ColumnWidth(k))) <= kBorderGrip) return k;
  return -1;
}

// Boundary 0 is before the first section and p + 1 is after the one at place p. Sections of 100,
// 50 and 80 have boundaries at 0, 100, 150 and 230, so x = 130 gives 2, being 20 away from 150. On
// a tie the earlier boundary stays.
int TspSkinCustomListView::DropBoundary(int x) const {
  const auto& order = columns_->Order();
  int best = 0, bestDistance = std::abs(x + left_), start = -left_;
  for (size_t p = 0; p < order.size(); ++p) {
    start += ColumnWidth(order[p]);
    if (const int d = std::abs(x - start); d < bestDistance) {
      best = int(p) + 1;
      bestDistance = d;
    }
  }
  return best;
}

void TspSkinCustomListView::EndColumnDrag() {
  pressedColumn_ = hotColumn_ = sizingColumn_ = -1;
  columnDragging_ = false;
}

// ---- sorting -------------------------------------------------------------------------------------
bool TspSkinCustomListView::AlphaSort() { return CustomSort(nullptr, 0); }

bool TspSkinCustomListView::CustomSort(const TLVCompare& compare, long data) {
  // A comparison passed in comes first, then OnCompare, then the captions without regard to case.
  // It must be a consistent ordering, as std::stable_sort requires, and must not add or remove
  // items while the sort runs.
  TLVCompare cmp = compare;
  if (!cmp && OnCompare)
    cmp = [this](TListItem* a, TListItem* b, long d) {
      int result = 0;
      OnCompare(this, a, b, d, result);
      return result;
    };
  if (!cmp) cmp = [](TListItem* a, TListItem* b, long) { return a->Caption.compare(b->Caption, Qt::CaseInsensitive); };
  if (ownerData_) return false;
  // The edit is committed first because editIndex_ is not carried through the sort and would then
  // name another item.
  EndEdit(true);
  // Focus and anchor are indices, so the items themselves are held and asked for their new places
  // afterwards. The selection is a flag in each item and moves along by itself.
  TListItem* focused = GetItem(focused_);
  TListItem* anchor = GetItem(anchor_);
  auto& v = items_->items_;
  std::stable_sort(v.begin(), v.end(), [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
    return cmp(a.get(), b.get(), data) < 0;
  });
  items_->Renumber(0);
  focused_ = focused ? focused->Index() : -1;
  anchor_ = anchor ? anchor->Index() : -1;
  Invalidate();
  return true;
}

void TspSkinCustomListView::Resort(TItemChange change) {
  if (items_->Updating()) return;
  const bool text = change == ctText;
  // A change other than ctText counts as a change of data. stText reacts to text, stData to data
  // and stBoth to either.
  if (sortType_ == stBoth || (sortType_ == stText && text) || (sortType_ == stData && !text)) AlphaSort();
}

// ---- label editing ---------------------------------------------------------------------------------
bool TspSkinCustomListView::IsEditing() const { return editor_ != nullptr; }

void TspSkinCustomListView::EndEdit(bool commit) {
  if (!editor_) return;
  QLineEdit* editor = editor_;
  // Cleared before anything else, because hiding the editor makes it lose the focus and call
  // EndEdit again; that call must find no edit.
  editor_ = nullptr;
  TListItem* item = GetItem(editIndex_);
  editIndex_ = -1;
  QString text = editor->text();
  // Read before hiding, which takes the focus away. The view takes it back only if the editor
  // still had it, so a click into another control is not undone.
  const bool hadFocus = editor->hasFocus();
  editor->hide();
  // Deletion is deferred because this may be running inside one of the editor's own event
  // handlers.
  editor->deleteLater();
  if (hadFocus) setFocus();
  if (!commit || !item) return;
  // The handler may free the item: the edit ends with it.
  const std::shared_ptr<bool> alive = item->alive_;
  if (OnEdited) OnEdited(this, item, text);
  // The text still goes through SetCaption, so OnChanging can refuse it after OnEdited has run,
  // and a sorted list is put in order again.
  if (*alive) item->SetCaption(text);
}

// The edit waits for the double-click time so that DblClick can cancel it; otherwise the first
// click of a double click on a focused label would open the editor.
void TspSkinCustomListView::ScheduleEdit(int index) {
  pendingEdit_ = index;
  editTimer_->start(QApplication::doubleClickInterval());
}

// ---- custom drawing --------------------------------------------------------------------------------
bool TspSkinCustomListView::IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) const {
  // Only the stage before painting is offered to handlers, so DrawItems gets false for cdPostPaint
  // from this method.
  if (stage != cdPrePaint) return false;
  return (target == dtItem && OnCustomDrawItem) || (target == dtSubItem && OnCustomDrawSubItem);
}

bool TspSkinCustomListView::CustomDrawItem(TListItem* item, TCustomDrawState state, TCustomDrawStage stage) {
  bool defaultDraw = true;
  if (stage == cdPrePaint && OnCustomDrawItem) OnCustomDrawItem(this, item, state, defaultDraw);
  return defaultDraw;
}

bool TspSkinCustomListView::CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state,
                                              TCustomDrawStage stage) {
  bool defaultDraw = true;
  if (stage == cdPrePaint && OnCustomDrawSubItem) OnCustomDrawSubItem(this, item, subItem, state, defaultDraw);
  return defaultDraw;
}

void TspSkinCustomListView::DefaultDrawItem(vcl::TCanvas& c, TListItem* item, TCustomDrawState state) {
  const bool selected = (state & cdsSelected) != 0;
  // With HideSelection a selected item looks unselected while the view lacks the focus. The text
  // colour follows what is shown, not the flag, so that it matches its ground.
  const bool shown = selected && (!HideSelection || Focused());
  const TColor selection = SelectionColour();
  c.Font.Color = ItemTextColour(shown, shown ? selection : Color());
  TRect icon = item->DisplayRect(drIcon), label = item->DisplayRect(drLabel);
  vcl::TImageList* list = viewStyle_ == vsIcon ? largeImages_ : smallImages_;
  if (list && item->ImageIndex >= 0 && item->ImageIndex < list->Count()) {
    const int x = viewStyle_ == vsIcon ? (icon.Left + icon.Right - list->Width()) / 2 : icon.Left;
    const int y = (icon.Top + icon.Bottom - list->Height()) / 2;
    list->Draw(c, x, y, item->ImageIndex, isEnabled());
  }
  const QString& caption = item->Caption;
  const QFontMetrics fm(c.Font.ToQFont());
  TRect fill = label;
  if (viewStyle_ != vsIcon) {
    fill.Left += 2;
    // The highlight covers the whole row with RowSelect, otherwise the caption with 2 pixels on
    // either side, cut at the end of the column.
    if (viewStyle_ == vsReport && RowSelect) fill.Right = item->DisplayRect(drBounds).Right;
    else fill.Right = std::min(label.Right, fill.Left + fm.horizontalAdvance(caption) + 4);
  }
  if (shown) {
    c.Brush.Color = selection;
    c.FillRect(fill);
    // A whole selected row also covers the sections shown left of the caption's column.
    if (viewStyle_ == vsReport && RowSelect && ColumnStart(0) > 0) {
      const TRect b = item->DisplayRect(drBounds);
      c.FillRect(TRect{b.Left, b.Top, b.Left + ColumnStart(0), b.Bottom});
    }
  }
  // Text is drawn with a clear brush so that it does not paint over the highlight. The solid style
  // is restored afterwards for the next fill.
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  if (viewStyle_ == vsIcon) {
    TRect r = label;
    c.DrawText(caption, r, vcl::DT_CENTER | (iconOptions_.WrapText ? vcl::DT_WORDBREAK : vcl::DT_SINGLELINE) |
                               vcl::DT_END_ELLIPSIS);
  } else {
    TRect r{fill.Left + 2, label.Top, label.Right - 2, label.Bottom};
    c.DrawText(caption, r, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_END_ELLIPSIS);
  }
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  if ((state & cdsFocused) && Focused()) DrawFocusRect(c, fill);
}

void TspSkinCustomListView::DefaultDrawSubItem(vcl::TCanvas& c, TListItem* item, int column, TCustomDrawState state) {
  // The highlight itself was already filled by DefaultDrawItem, which must therefore run first;
  // here it decides just the text colour.
  const bool shown = (state & cdsSelected) && RowSelect && (!HideSelection || Focused());
  c.Font.Color = ItemTextColour(shown, shown ? SelectionColour() : Color());
  // Column 1 shows SubItems[0]. An item with fewer texts than there are columns leaves the rest
  // empty.
  const QString text = column - 1 < item->SubItems.size() ? item->SubItems[column - 1] : QString();
  TRect cell = SubItemRect(item->Index(), column);
  TRect r{cell.Left + 6, cell.Top, cell.Right - 6, cell.Bottom};
  // The margins take 6 pixels on each side, so a column of 12 pixels or less draws no text.
  if (r.Right <= r.Left) return;
  TListColumn* col = columns_->Items(column);
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.DrawText(text, r, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_END_ELLIPSIS |
                          AlignFlags(col ? col->Alignment() : TAlignment::taLeftJustify));
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
}

void TspSkinCustomListView::DrawStateImage(vcl::TCanvas& c, TListItem* item) {
  const TRect r = StateRect(item->Index());
  if (r.IsEmpty()) return;
  if (checkboxes_) {
    auto* data = CheckSkin();
    const QImage* picture = data ? binding_.Picture(data->PictureIndex) : nullptr;
    if (data && picture) {
      const TRect part = CheckBoxPart(*data, item->Checked() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked,
                                      false, isEnabled());
      // If the skin has no picture or the part cannot be drawn, the check box of the Qt style
      // below takes its place.
      if (DrawPicturePart(c, r, picture, part)) return;
    }
    QStyleOptionButton o;
    o.rect = vcl::ToQRect(r);
    o.state = (isEnabled() ? QStyle::State_Enabled : QStyle::State_None) |
              (item->Checked() ? QStyle::State_On : QStyle::State_Off);
    o.palette = palette();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &c.Painter(), this);
    return;
  }
  if (stateImages_ && item->StateIndex >= 0) stateImages_->Draw(c, r.Left, r.Top, item->StateIndex, isEnabled());
}

void TspSkinCustomListView::DrawHeader(vcl::TCanvas& c) {
  const int hh = HeaderHeight();
  if (hh == 0) return;
  const TRect band{0, 0, ItemArea().Right, hh};
  // The header sets its own clip to the band, so sections scrolled partly out do not paint over
  // the vertical scroll bar.
  c.ResetClip();
  c.IntersectClipRect(band);
  auto* skin = HeaderSkin();
  const QImage* picture = skin ? binding_.Picture(skin->PictureIndex) : nullptr;
  const int n = columns_->Count();
  // One section: column i, or the empty rest of the band right of the last (i == n).
  auto section = [&](const TRect& r, int i) {
    const bool rest = i == n;
    const bool down = !rest && i == pressedColumn_, hot = !rest && i == hotColumn_ && !columnDragging_;
    TColor textColour = vcl::clBtnText;
    bool drawn = false;
    if (skin && picture) {
      TRect part = skin->SkinRect;
      textColour = skin->FontColor;
      // Pressed goes before highlighted, and a state for which the skin has no rectangle uses the
      // normal one. The colour for a disabled view overrides all of these.
      if (down && !skin->DownSkinRect.IsEmpty()) {
        part = skin->DownSkinRect;
        textColour = skin->DownFontColor;
      } else if (hot && !skin->ActiveSkinRect.IsEmpty()) {
        part = skin->ActiveSkinRect;
        textColour = skin->ActiveFontColor;
      }
      if (!isEnabled()) textColour = skin->DisabledFontColor;
      drawn = DrawSkinObject(c, r, picture, *skin, part);
    }
    if (!drawn) {
      QStyleOptionHeader o;
      o.initFrom(this);
      o.rect = vcl::ToQRect(r);
      o.state |= QStyle::State_Raised;
      if (down) o.state |= QStyle::State_Sunken;
      if (hot) o.state |= QStyle::State_MouseOver;
      o.section = rest ? n : i;
      style()->drawControl(QStyle::CE_HeaderSection, &o, &c.Painter(), this);
      textColour = vcl::FromQColor(palette().color(QPalette::ButtonText));
    }
    if (!rest) {
      TListColumn* col = columns_->Items(i);
      if (skin) {
        c.Font.Name = skin->FontName;
        c.Font.Height = skin->FontHeight;
        c.Font.Style = skin->FontStyle;
      } else {
        c.Font = Font;
      }
      c.Font.Color = textColour;
      // The caption of a pressed section is moved down by one pixel.
      TRect t{r.Left + 6, r.Top + (down ? 1 : 0), r.Right - 6, r.Bottom + (down ? 1 : 0)};
      c.Brush.Style = vcl::TBrushStyle::bsClear;
      c.DrawText(col->Caption(), t, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_END_ELLIPSIS | AlignFlags(col->Alignment()));
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
    }
  };
  int start = -left_;
  for (int p = 0; p <= n; ++p) {
    const int i = p == n ? n : columns_->Order()[size_t(p)];
    // The last round, p == n, covers what remains of the band. If the sections already fill it,
    // the width is 0 and nothing is drawn.
    const int w = p == n ? std::max(0, band.Right - start) : ColumnWidth(i);
    if (w > 0) section(TRect{start, 0, start + w, hh}, i);
    start += std::max(0, w);
  }
  if (columnDragging_ && pressedColumn_ >= 0) {
    // The dragged section follows the pointer with FullDrag; a bar marks where it lands.
    if (FullDrag) {
      // The section is shifted by as much as the pointer has moved since the press, so the point
      // that was gripped stays under it.
      const int x = ColumnStart(pressedColumn_) - left_ + dragX_ - pressX_;
      section(TRect{x, 0, x + ColumnWidth(pressedColumn_), hh}, pressedColumn_);
    }
    const int b = DropBoundary(dragX_);
    // Boundary b is the left edge of the section at place b, or the end of all sections if b is n.
    // The bar drawn there is 3 pixels wide.
    const int x = (b < n ? ColumnStart(columns_->Order()[size_t(b)]) : ColumnStart(-1)) - left_;
    c.Brush.Color = SkinColor(&TspSkinColors::cHighLight);
    c.FillRect(TRect{x - 1, 0, x + 2, hh});
  }
  c.ResetClip();
  c.Font = Font;
}

void TspSkinCustomListView::DrawItems(vcl::TCanvas& canvas) {
  // canvas_ is set for the duration of the painting only and is null again at the end.
  canvas_ = &canvas;
  canvas.ResetClip();
  canvas.Font = Font;
  canvas.Brush.Color = Color();
  canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
  canvas.FillRect(ClientRect());
  const TRect area = ItemArea();
  const int level = canvas.SaveDC();
  // Rows cut off at the edges would otherwise paint over the header and the scroll bars.
  canvas.IntersectClipRect(area);
  const int lastColumn = viewStyle_ == vsReport ? columns_->Count() - 1 : 0;
  for (int i = 0; i < GetCount(); ++i) {
    // The test comes before GetItem, so in owner-data mode only items in view are fetched for
    // painting.
    if (!Intersects(CellRect(i), area)) continue;
    TListItem* item = GetItem(i);
    const TCustomDrawState state = (item->Selected() ? unsigned(cdsSelected) : 0u) |
                                   (item->Focused() ? unsigned(cdsFocused) : 0u) |
                                   (item->Checked() ? unsigned(cdsChecked) : 0u);
    // Brush and font are set again for each item because a custom-draw handler or the item before
    // may have changed them.
    canvas.Brush.Color = Color();
    canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
    canvas.Font = Font;
    const bool defaultDraw = IsCustomDrawn(dtItem, cdPrePaint) ? CustomDrawItem(item, state, cdPrePaint) : true;
    if (defaultDraw) {
      DefaultDrawItem(canvas, item, state);
      // The sub-items are asked for only when the item is drawn in the view's own look.
      for (int k = 1; k <= lastColumn; ++k) {
        canvas.Font = Font;
        const bool d = IsCustomDrawn(dtSubItem, cdPrePaint) ? CustomDrawSubItem(item, k, state, cdPrePaint) : true;
        if (d) DefaultDrawSubItem(canvas, item, k, state);
      }
    }
    // Check boxes and state images are drawn even if a handler has painted the item itself.
    DrawStateImage(canvas, item);
    if (IsCustomDrawn(dtItem, cdPostPaint)) CustomDrawItem(item, state, cdPostPaint);
  }
  if (gridLines_ && viewStyle_ == vsReport) {
    canvas.Pen.Color = SkinColor(&TspSkinColors::cBtnFace);
    canvas.Pen.Width = 1;
    const int lh = LineHeight();
    // Lines lie on the last pixel of each row and move with it. With the area at 23, rows of 18
    // and an offset of 30, the first is at 23 + 17 - 12 = 28, the end of row 1, which covers 11 to
    // 28.
    for (int y = area.Top + lh - 1 - (top_ % lh); y < area.Bottom; y += lh) {
      canvas.MoveTo(area.Left, y);
      canvas.LineTo(std::min(area.Right, ColumnsWidth() - left_), y);
    }
    for (int k = 0; k < std::max(1, columns_->Count()); ++k) {
      const int x = ColumnStart(k) + ColumnWidth(k) - left_ - 1;
      canvas.MoveTo(x, area.Top);
      canvas.LineTo(x, area.Bottom);
    }
  }
  canvas.RestoreDC(level);
  DrawHeader(canvas);
  // With both bars showing, the corner between them belongs to neither and is filled here.
  if (!vScroll_->isHidden() && !hScroll_->isHidden()) {
    canvas.Brush.Color = SkinColor(&TspSkinColors::cBtnFace);
    canvas.FillRect(TRect{area.Right, area.Bottom, width(), height()});
  }
  canvas_ = nullptr;
}

void TspSkinCustomListView::Paint() { DrawItems(Canvas()); }

// ---- input ---------------------------------------------------------------------------------------
void TspSkinCustomListView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  setFocus();
  // Committing an edit can re-sort or remove items, so it is done before the hit test. A label
  // edit still waiting for its timer is cancelled as well.
  EndEdit(true);
  editTimer_->stop();
  pressWasOnSelected_ = false;
  dragArmed_ = false;
  if (y < HeaderHeight()) {
    columnDragging_ = false;
    // Borders are tested before sections, so a press close to one resizes the column and does not
    // click it.
    if (const int border = BorderAt(x); border >= 0 && button == vcl::TMouseButton::mbLeft) {
      sizingColumn_ = border;
      sizingStart_ = x;
      sizingWidth_ = ColumnWidth(border);
      TspSkinControl::MouseDown(button, shift, x, y);
      return;
    }
    const int column = ColumnAt(x);
    if (button == vcl::TMouseButton::mbLeft) {
      pressedColumn_ = column;
      pressX_ = dragX_ = x;
    } else if (button == vcl::TMouseButton::mbRight && column >= 0 && OnColumnRightClick)
      OnColumnRightClick(this, columns_->Items(column), vcl::TPoint{x, y});
    Invalidate();
    TspSkinControl::MouseDown(button, shift, x, y);
    return;
  }
  TListItem* item = nullptr;
  const TListHitTest hit = HitTest(x, y, &item);
  const bool ctrl = (shift & vcl::ssCtrl) && multiSelect_, range = (shift & vcl::ssShift) && multiSelect_;
  if (item) {
    const int index = item->Index();
    if (hit == htOnStateIcon && checkboxes_ && button == vcl::TMouseButton::mbLeft) {
      ToggleChecked(item);
      SetFocusedIndex(index);
    } else if (button == vcl::TMouseButton::mbLeft || !item->Selected()) {
      // This must be worked out before the selection changes below; afterwards the first click on
      // an item would count as well and open its editor.
      pressWasOnSelected_ = button == vcl::TMouseButton::mbLeft && !ctrl && !range && item->Selected() &&
                            item->Focused() && hit == htOnLabel;
      if (ctrl && button == vcl::TMouseButton::mbLeft) {
        SetItemSelected(item, !item->Selected());
        anchor_ = index;
      } else if (range) {
        // The anchor is not moved here, so further Shift clicks extend or shrink the range from
        // the same item. Ctrl together with Shift keeps the items outside the range.
        SelectRange(anchor_ >= 0 ? anchor_ : (focused_ >= 0 ? focused_ : index), index, (shift & vcl::ssCtrl) != 0);
      } else if (!(item->Selected() && SelCount() > 1 && DragMode == dmAutomatic)) {
        SetSelectedIndex(index);
        anchor_ = index;
      }
      SetFocusedIndex(index);
    }
    if (button == vcl::TMouseButton::mbLeft && DragMode == dmAutomatic) {
      dragArmed_ = true;
      dragStart_ = vcl::TPoint{x, y};
    }
  } else if (!ctrl && !range) {
    ClearSelection();
  }
  TspSkinControl::MouseDown(button, shift, x, y);
}

void TspSkinCustomListView::MouseMove(vcl::TShiftState shift, int x, int y) {
  if (sizingColumn_ >= 0) {
    // The width is taken from the start of the drag, not from the last step, so reaching a limit
    // leaves no error behind: pressed at 200 with a width of 100, x = 230 gives 130.
    if (TListColumn* c = columns_->Items(sizingColumn_)) c->SetWidth(std::max(0, sizingWidth_ + x - sizingStart_));
  } else if (pressedColumn_ >= 0 && (columnDragging_ || std::abs(x - pressX_) > kDragDistance)) {
    // A pressed section moved sideways is dragged among the others.
    columnDragging_ = true;
    dragX_ = x;
    update(0, 0, width(), HeaderHeight());
  } else {
    const int hot = y >= 0 && y < HeaderHeight() ? ColumnAt(x) : -1;
    if (hot != hotColumn_) {
      hotColumn_ = hot;
      update(0, 0, width(), HeaderHeight());
    }
    const bool nearBorder = y >= 0 && y < HeaderHeight() && BorderAt(x) >= 0;
    if (!dragging_) SetCursor(nearBorder ? vcl::crHSplit : vcl::crDefault);
  }
  if (dragArmed_ && !dragging_ && std::abs(x - dragStart_.X) + std::abs(y - dragStart_.Y) > kDragDistance) {
    dragging_ = true;
    pressWasOnSelected_ = false;
    if (OnStartDrag) OnStartDrag(this);
  }
  if (dragging_) {
    bool accept = false;
    // The view is both source and target. Its handler is asked at each move, and without one the
    // answer stays no.
    if (OnDragOver) OnDragOver(this, this, x, y, dsDragMove, accept);
    SetCursor(accept ? DragCursor : vcl::crNoDrop);
  }
  TspSkinControl::MouseMove(shift, x, y);
}

void TspSkinCustomListView::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (sizingColumn_ >= 0) {
    sizingColumn_ = -1;
  } else if (columnDragging_) {
    // EndColumnDrag clears these fields, so their values are taken first. It runs before the move
    // so that handlers find no drag in progress.
    const int column = pressedColumn_, boundary = DropBoundary(x);
    EndColumnDrag();
    Invalidate();
    // Dropped at a boundary right of itself, the section's place is one less: it left a gap.
    const int from = columns_->Items(column)->Position();
    // In the order 0, 1, 2, 3, dropping column 1 at boundary 3 asks for position 2 and gives 0, 2,
    // 1, 3. Boundaries 1 and 2 both lead to its present place, so Move returns false and no event
    // is raised.
    if (columns_->Move(column, boundary > from ? boundary - 1 : boundary) && OnColumnDragged) OnColumnDragged(this);
  } else if (pressedColumn_ >= 0) {
    const int column = pressedColumn_;
    pressedColumn_ = -1;
    Invalidate();
    // A header click counts only if the button is released over the section where it was pressed.
    if (ColumnAt(x) == column && y >= 0 && y < HeaderHeight() && ColumnClick && OnColumnClick)
      OnColumnClick(this, columns_->Items(column));
  } else if (dragging_) {
    dragging_ = false;
    bool accept = false;
    // The handler is asked again for the point of release, and its answer decides whether there is
    // a drop. OnEndDrag follows in either case, with a null target if it was refused.
    if (OnDragOver) OnDragOver(this, this, x, y, dsDragMove, accept);
    if (accept && OnDragDrop) OnDragDrop(this, this, x, y);
    if (OnEndDrag) OnEndDrag(this, accept ? this : nullptr, x, y);
    SetCursor(vcl::crDefault);
  } else if (pressWasOnSelected_ && !ReadOnly && button == vcl::TMouseButton::mbLeft) {
    if (TListItem* item = GetItemAt(x, y); item && item->Focused()) ScheduleEdit(item->Index());
  }
  pressWasOnSelected_ = false;
  dragArmed_ = false;
  TspSkinControl::MouseUp(button, shift, x, y);
}

void TspSkinCustomListView::DblClick() {
  // The click before this double click may have scheduled a label edit, which must not open now.
  editTimer_->stop();
  pendingEdit_ = -1;
  TspSkinControl::DblClick();
}

void TspSkinCustomListView::MouseLeave() {
  if (hotColumn_ >= 0) {
    hotColumn_ = -1;
    Invalidate();
  }
  TspSkinControl::MouseLeave();
}

// Shift extends the range from the anchor, Ctrl alone moves just the focus, and a plain move
// selects the new item and makes it the anchor. Without multiple selection the modifiers have no
// effect.
void TspSkinCustomListView::MoveFocus(int next, vcl::TShiftState shift) {
  if (GetCount() == 0) return;
  next = std::clamp(next, 0, GetCount() - 1);
  if ((shift & vcl::ssShift) && multiSelect_) {
    SelectRange(anchor_ >= 0 ? anchor_ : (focused_ >= 0 ? focused_ : next), next, (shift & vcl::ssCtrl) != 0);
  } else if (!((shift & vcl::ssCtrl) && multiSelect_)) {
    SetSelectedIndex(next);
    anchor_ = next;
  }
  // Handlers of the selection changes may have removed the item, or every item.
  SetFocusedIndex(next);
  if (TListItem* item = GetItem(next)) item->MakeVisible(false);
}

void TspSkinCustomListView::KeyDown(vcl::Word& key, vcl::TShiftState shift) {
  const TRect area = ItemArea();
  int step = 1, across = 1;
  // step is the distance of the up and down keys, across that of left and right. Rows of four
  // icons give 4 and 1; icons arranged in columns of five give 1 and 5.
  if (viewStyle_ == vsIcon || viewStyle_ == vsSmallIcon) {
    if (iconOptions_.Arrangement == iaLeft) across = RowsPerColumn(area.Height());
    else step = PerLine(area.Width());
  } else if (viewStyle_ == vsList) {
    across = RowsPerColumn(area.Height());
  }
  const int page = std::max(1, area.Height() / std::max(1, LineHeight()));
  // Without a focused item, Down and Right go to the first item and the other moves count from it.
  const int from = focused_ >= 0 ? focused_ : 0;
  int next = -2;
  switch (key) {
    case vcl::VK_DOWN: next = focused_ < 0 ? 0 : from + step; break;
    case vcl::VK_UP: next = from - step; break;
    case vcl::VK_RIGHT:
      if (viewStyle_ != vsReport) next = focused_ < 0 ? 0 : from + across;
      else SetLeftOffset(left_ + 16);
      break;
    case vcl::VK_LEFT:
      if (viewStyle_ != vsReport) next = from - across;
      else SetLeftOffset(left_ - 16);
      break;
    case vcl::VK_HOME: next = 0; break;
    case vcl::VK_END: next = GetCount() - 1; break;
    // Paging in a report moves by the number of rows in view. In an area of 300 with rows of 18
    // that is 16; the other styles move by half as many steps, here 8.
    case vcl::VK_NEXT: next = from + (viewStyle_ == vsReport ? page : step * std::max(1, page / 2)); break;
    case vcl::VK_PRIOR: next = from - (viewStyle_ == vsReport ? page : step * std::max(1, page / 2)); break;
    case vcl::VK_SPACE:
      // Together with Ctrl and the arrow keys, which leave the selection alone, this picks single
      // items from the keyboard.
      if ((shift & vcl::ssCtrl) && multiSelect_) {
        if (TListItem* item = GetItem(focused_)) SetItemSelected(item, !item->Selected());
      } else if (checkboxes_) {
        ToggleChecked(GetItem(focused_));
      }
      break;
    case vcl::VK_F1 + 1:  // F2
      if (TListItem* item = GetItem(focused_)) item->EditCaption();
      break;
    case 'A':
      if (shift & vcl::ssCtrl) SelectAll();
      break;
    default: break;
  }
  if (next != -2) MoveFocus(next, shift);
  TspSkinControl::KeyDown(key, shift);
}

bool TspSkinCustomListView::DoMouseWheel(vcl::TShiftState, int wheelDelta, vcl::TPoint) {
  if (ScrollsVertically()) {
    const int line = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
    // Taking the larger of offset and range keeps a wheel turn from pulling back an offset already
    // past the end. With the bar hidden the offset can only shrink.
    const int max = vScroll_->isHidden() ? top_ : std::max(top_, vScroll_->maximum());
    // A notch of the wheel is 120 units and moves one line: 240 with lines of 18 takes 36 off the
    // offset.
    SetTopOffset(std::min(max, top_ - wheelDelta / 120 * line));
  } else {
    const int max = hScroll_->isHidden() ? left_ : std::max(left_, hScroll_->maximum());
    SetLeftOffset(std::min(max, left_ - wheelDelta / 120 * ListColumnWidth()));
  }
  return true;
}

bool TspSkinCustomListView::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    TListItem* item = GetItemAt(help->pos().x(), help->pos().y());
    QString tip;
    // A tip from the handler goes before the view's own hint. If both are empty, a tip still on
    // screen is hidden.
    if (item && OnInfoTip) OnInfoTip(this, item, tip);
    if (tip.isEmpty()) tip = Hint();
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return TspSkinControl::event(e);
}

}  // namespace skin
