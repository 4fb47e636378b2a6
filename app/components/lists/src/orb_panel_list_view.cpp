// The panel list: rows and cells, the row collection, the header sections, layout, skin,
// painting and input.
#include <algorithm>
#include <climits>
#include <cstdint>

#include <QApplication>
#include <QPointer>
#include <QRegion>
#include <QStyle>

#include "lists/orb_panel_list_view.h"
#include "orb/orb_gui.h"
#include "orb/orb_text.h"
#include "page_scroll_bar.h"

namespace orb {

using vcl::TCanvas;

// ---- Cells and rows ------------------------------------------------------------------------------
void TOrbPanelListSubItem::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  // The row hands its own callback to each cell it inserts, so a cell edit reaches the same
  // receiver as a row edit. A cell of a row that belongs to no collection has no callback and
  // changes silently.
  if (notify_) notify_(nullptr);
}
void TOrbPanelListSubItem::SetImageIndex(int index) {
  if (imageIndex_ == index) return;
  imageIndex_ = index;
  if (notify_) notify_(nullptr);
}

void TOrbPanelListItem::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  Changed();
}
void TOrbPanelListItem::SetImageIndex(int index) {
  if (imageIndex_ == index) return;
  imageIndex_ = index;
  Changed();
}
void TOrbPanelListItem::SetChecked(bool on) {
  if (checked_ == on) return;
  checked_ = on;
  Changed();
}
TOrbPanelListSubItem* TOrbPanelListItem::GetSubItem(int index) const {
  // Cell 0 belongs to section 1, since section 0 shows the row's own text. An index outside the
  // cells gives null, which callers must expect.
  return index >= 0 && index < SubItemCount() ? cells_[index].get() : nullptr;
}
int TOrbPanelListItem::GetSubItemIndex(const TOrbPanelListSubItem* cell) const {
  for (int i = 0; i < SubItemCount(); ++i)
    if (cells_[i].get() == cell) return i;
  return -1;
}
// An index out of range is pulled to the nearest end: with 3 cells, 10 appends and -1 puts the
// cell first. The row owns the cell, and the returned pointer is only borrowed.
TOrbPanelListSubItem* TOrbPanelListItem::InsertSubItem(int index, const QString& text) {
  index = std::clamp(index, 0, SubItemCount());
  auto* cell = new TOrbPanelListSubItem;
  // Set before the text, so that the text itself is already notified and the new cell gets
  // painted.
  cell->notify_ = notify_;
  cells_.emplace(cells_.begin() + index, cell);
  cell->SetText(text);
  return cell;
}
TOrbPanelListSubItem* TOrbPanelListItem::AddSubItem(const QString& text) { return InsertSubItem(SubItemCount(), text); }
// The cell is destroyed, so pointers to it die here, and the cells after it move one section to
// the left.
bool TOrbPanelListItem::DeleteSubItem(int index) {
  if (index < 0 || index >= SubItemCount()) return false;
  cells_.erase(cells_.begin() + index);
  return true;
}
// Brings a scratch row back to blank without notifying. The paint and measuring loops reuse one
// row for many indexes, and without this a handler that fills only some fields would show the
// previous row's data.
void TOrbPanelListItem::Reset() {
  text_.clear();
  imageIndex_ = -1;
  checked_ = false;
  cells_.clear();
}

// ---- Collection ------------------------------------------------------------------------------------
void TOrbPanelListItems::Refresh() {
  // Inside an update bracket layout and repaint are put off; EndUpdate does both once for the
  // whole batch.
  if (updating_) return;
  owner_->ChangeScrollSize();
  owner_->Invalidate();
}
TOrbPanelListItem* TOrbPanelListItems::GetItem(int index) const {
  // With owner data no row objects exist, so the result is null for every index and callers ask
  // OnData instead.
  if (owner_->ownerData_ || index < 0 || index >= count_) return nullptr;
  return rows_[index].get();
}
void TOrbPanelListItems::SetCount(int count) {
  // Only a list with owner data takes a count; otherwise the count follows the rows added and
  // deleted. A refused value leaves everything as it was.
  if (!owner_->ownerData_ || count < 0 || count > kMaxCount) return;
  count_ = count;
  // The selection may not point past the end: with row 7 selected, a count of 7 clears it.
  // OnChangeSelected is not called for this.
  if (owner_->selected_ >= count) owner_->selected_ = -1;
  Refresh();
}
// The text is written straight into the field before the callback is set, so making a row causes
// no repaint. The callback holds this collection, which must therefore outlive the row; the caller
// takes the row into rows_ at once.
TOrbPanelListItem* TOrbPanelListItems::Make(const QString& text) {
  auto* row = new TOrbPanelListItem;
  row->text_ = text;
  row->notify_ = [this](TObject* sender) { ItemChange(sender); };
  return row;
}
TOrbPanelListItem* TOrbPanelListItems::Add(const QString& text) {
  if (owner_->ownerData_) return nullptr;
  rows_.emplace_back(Make(text));
  ++count_;
  Refresh();
  // The collection keeps ownership. The pointer stays good while other rows come and go, because
  // the vector moves the owning pointers and not the rows, and it dies with Delete or Clear of
  // this row.
  return rows_.back().get();
}
TOrbPanelListItem* TOrbPanelListItems::Insert(int index, const QString& text) {
  if (owner_->ownerData_) return nullptr;
  index = std::clamp(index, 0, count_);
  auto* row = Make(text);
  rows_.emplace(rows_.begin() + index, row);
  ++count_;
  // The selection stays on the same row, not on the same number: with row 2 selected, an insert at
  // 1 makes it 3, and an insert at 3 leaves it 2.
  if (owner_->selected_ >= index && owner_->selected_ != -1) ++owner_->selected_;
  Refresh();
  return row;
}
bool TOrbPanelListItems::Delete(int index) {
  if (owner_->ownerData_ || index < 0 || index >= count_) return false;
  rows_.erase(rows_.begin() + index);
  --count_;
  // Deleting the selected row clears the selection; deleting one above it moves the number along.
  // With row 4 selected, deleting row 2 gives 3. The count must already be lowered when Refresh
  // measures the list.
  if (owner_->selected_ == index) owner_->selected_ = -1;
  else if (owner_->selected_ > index) --owner_->selected_;
  Refresh();
  return true;
}
// Works in both modes: with owner data there are no rows to free and only the count and the
// selection go back to empty.
void TOrbPanelListItems::Clear() {
  if (count_ == 0) return;
  rows_.clear();
  count_ = 0;
  owner_->selected_ = -1;
  Refresh();
}
void TOrbPanelListItems::EndUpdate() {
  // The flag is a plain bool and not a counter, so the first EndUpdate closes the bracket however
  // often it was opened. It is cleared before the layout and repaint that Refresh held back.
  updating_ = false;
  owner_->ChangeScrollSize();
  owner_->Invalidate();
}
void TOrbPanelListItems::ItemChange(TObject*) {
  // Text, image and check mark never change a row's height, so a repaint is enough and the scroll
  // range stays.
  if (!updating_) owner_->Invalidate();
}

// ---- View ---------------------------------------------------------------------------------------------

TOrbPanelListView::TOrbPanelListView(QWidget* parent)
    : skin::TspSkinCustomControl(parent, QStringLiteral("OrbPanelListView")) {
  resize(200, 200);
  // The collection must exist before SetClientRect below, whose height test reads its count.
  items_ = std::make_unique<TOrbPanelListItems>(this);
  // There is at least one section from here on: DeleteSection and ClearSections both stop at one,
  // and the code that uses the last section or section 0 relies on it.
  sections_.items.push_back({200, QString(), TAlignment::taLeftJustify, -1});
  scroll_ = new PageScrollBar(Qt::Vertical, this);
  scroll_->Binding().SetSkinDataName(QStringLiteral("vscrollbar"));
  scroll_->setSingleStep(itemHeight_);
  scroll_->setPageStep(100);
  scroll_->resize(style()->pixelMetric(QStyle::PM_ScrollBarExtent), height());
  scroll_->hide();
  // Row positions are worked out from the bar's value while painting, and the embedded control is
  // moved there too, so scrolling needs nothing but a repaint.
  QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { Invalidate(); });
  list_ = TRect{0, 0, width(), height()};
  font_ = DefaultFont;
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive with no button held, for the hot section and for the cursor over a section
  // border.
  setMouseTracking(true);
  SetClientRect();
}

TOrbPanelListView::~TOrbPanelListView() {
  // The slots' addresses are the registration keys and die with the list, so a list that outlives
  // this one must drop them now.
  for (vcl::TImageList** slot : {&headerImages_, &images_})
    if (*slot) (*slot)->RemoveFreeNotification(slot);
  // Cut first, so that the control's later end cannot call into a list that is gone.
  QObject::disconnect(controlGone_);
  if (control_) {
    control_->hide();
    // The control is only lent to the list. As a child it would be deleted along with it by Qt, so
    // it goes back, hidden, to the list's parent.
    control_->setParent(parentWidget());
    control_ = nullptr;
  }
}

// The slot's address is the client key with the list: one list may serve both slots.
void TOrbPanelListView::HoldImages(vcl::TImageList*& slot, vcl::TImageList* list) {
  // The old registration has to go before the slot is overwritten, as the slot's content is the
  // only record of which list holds it. A null list just empties the slot.
  if (slot) slot->RemoveFreeNotification(&slot);
  slot = list;
  if (slot) slot->FreeNotification(&slot, [this, list] { Notification(list); });
}

void TOrbPanelListView::Notification(const void* removed) {
  // An empty slot would compare equal to null and count as a change.
  if (!removed) return;
  bool changed = false;
  // The address is only compared and never followed, as the object behind it is going away. Both
  // slots are checked even after a match.
  for (vcl::TImageList** slot : {&headerImages_, &images_})
    if (removed == *slot) {
      *slot = nullptr;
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

void TOrbPanelListView::SetHeaderImages(vcl::TImageList* list) {
  if (headerImages_ == list) return;
  HoldImages(headerImages_, list);
  // The header grows to leave a pixel above and below the pictures: a list 16 high needs at least
  // 18. It does not shrink again when a smaller list or none is set.
  if (list && list->Height() + 2 > headerHeight_) {
    headerHeight_ = list->Height() + 2;
    ResizeComponent();
  }
  Invalidate();
}
void TOrbPanelListView::SetHeaderHeight(int h) {
  h = std::clamp(h, 0, kMaxItemHeight);
  // The pictures win over the wish: with header images 16 high, asking for 10 gives 18.
  if (headerImages_) h = std::max(h, headerImages_->Height() + 2);
  if (h == headerHeight_) return;
  headerHeight_ = h;
  ResizeComponent();
}
void TOrbPanelListView::SetShowGrid(bool on) { showGrid_ = on; Invalidate(); }
void TOrbPanelListView::SetShowStateImages(bool on) { showCheckBoxes_ = on; Invalidate(); }
void TOrbPanelListView::SetShowHeader(bool on) {
  if (showHeader_ == on) return;
  showHeader_ = on;
  // The header takes its band from the top of the list area, so showing or hiding it changes how
  // many rows fit and whether the bar is needed.
  ResizeComponent();
}
void TOrbPanelListView::SetItemHeight(int h) {
  // Too large a height is cut to the limit, while zero or less is refused: the fill loop in
  // DrawItems moves down by this height and would not end with zero.
  h = std::min(h, kMaxItemHeight);
  if (h <= 0 || h == itemHeight_) return;
  itemHeight_ = h;
  ChangeScrollSize();
  Invalidate();
}
void TOrbPanelListView::SetOwnerData(bool on) {
  if (on == ownerData_) return;
  // Rows of one mode mean nothing in the other, so both directions start from an empty list with
  // no selection. After switching on, SetCount gives the number of rows.
  items_->Clear();
  ownerData_ = on;
  Invalidate();
}
void TOrbPanelListView::SetImages(vcl::TImageList* list) {
  if (list != images_) HoldImages(images_, list);
  Invalidate();
}
// Puts a widget in the place of the selected row, or takes it out again with null. The row then
// has the widget's height instead of the item height, so every change of control lays the list out
// anew.
void TOrbPanelListView::SetControl(QWidget* control) {
  if (control == control_) return;
  // The old control may live on elsewhere, and its end must no longer concern this list.
  QObject::disconnect(controlGone_);
  if (control_) {
    // Handed back as it is: Qt's setParent would hide it.
    const bool shown = !control_->isHidden();
    control_->setParent(parentWidget());
    if (shown) control_->show();
  }
  control_ = control;
  // Kept beside the guarded pointer so that Notification can recognise the control after that
  // pointer has gone null.
  controlAddress_ = control;
  if (control_) {
    controlGone_ = QObject::connect(control, &QObject::destroyed, this, [this](QObject* gone) { Notification(gone); });
    // Qt leaves a widget hidden after a change of parent. DrawItems shows it once the selected row
    // has a place in view.
    control_->setParent(this);
    control_->move(list_.Left, list_.Top);
  }
  ChangeScrollSize();
  Invalidate();
}
void TOrbPanelListView::SetSkinData(skin::TspSkinData* data) {
  // The bar has a skin binding of its own, so the data must be passed on to it.
  scroll_->SetSkinData(data);
  skin::TspSkinCustomControl::SetSkinData(data);
}

// ---- Selection ------------------------------------------------------------------------------------------
int TOrbPanelListView::GetIndexOf(const TOrbPanelListItem* row) const {
  // With owner data there are no row objects to look for. Otherwise this is a linear search, and
  // -1 means the row is not in this list.
  if (ownerData_) return -1;
  for (int i = 0; i < items_->Count(); ++i)
    if (items_->GetItem(i) == row) return i;
  return -1;
}
// Null clears the selection, and so does a row that is not in this list, since GetIndexOf gives -1
// for it. With owner data only null has an effect.
void TOrbPanelListView::SetSelected(TOrbPanelListItem* row) {
  int index;
  if (!row) index = -1;
  else if (ownerData_) return;
  else index = GetIndexOf(row);
  if (index == selected_) return;
  selected_ = index;
  // The selected row may hold the control and differ in height from the others, so a new selection
  // can move rows and change the scroll range.
  ChangeScrollSize();
  Invalidate();
  if (OnChangeSelected) OnChangeSelected(this, selected_);
}
void TOrbPanelListView::SetSelectedIndex(int index) {
  // -1 clears the selection; other numbers outside the rows are ignored.
  if (index == selected_ || index < -1 || index >= items_->Count()) return;
  selected_ = index;
  ChangeScrollSize();
  Invalidate();
  // The handler comes last because it may free the list: nothing of the list may be touched after
  // it.
  if (OnChangeSelected) OnChangeSelected(this, index);
}

// ---- Sections ----------------------------------------------------------------------------------------------
void TOrbPanelListView::SetSectionWidth(int index, int width) {
  if (index < 0 || index >= GetSectionsCount() || GetSectionsCount() == 1) return;
  // The right neighbour pays for the change, or the left one for the last section, so the total
  // width stays that of the list. A single section has no neighbour and cannot be sized.
  int partner = index == GetSectionsCount() - 1 ? index - 1 : index + 1;
  int pair = sections_.items[index].Width + sections_.items[partner].Width;
  // Both sections keep at least kMinSection. With 80 and 120, asking for 100 gives 100 and 100,
  // and asking for 500 gives 200 - kMinSection.
  width = std::min(std::max(width, kMinSection), pair - kMinSection);
  if (width == sections_.items[index].Width) return;
  sections_.items[partner].Width = pair - width;
  sections_.items[index].Width = width;
  Invalidate();
}
void TOrbPanelListView::AddSection(const QString& text) {
  // The width the list has now (its size may have changed before it was shown), beside the scroll
  // bar as the last layout left it: inside an update bracket the list area is not laid out again,
  // and it must not reach under a bar that still shows.
  int w = width() - (scroll_->isVisibleTo(this) ? scroll_->width() : 0);
  // No section is added when not all of them could have the minimum width.
  if (w < (GetSectionsCount() + 1) * kMinSection) return;
  sections_.items.push_back({kMinSection, text, TAlignment::taLeftJustify, -1});
  // The room comes from the older sections, right to left, each giving what it can down to the
  // minimum. The loop starts before the new section, which already has the minimum.
  for (int i = GetSectionsCount() - 2; i >= 0 && GetSectionsWidth() > w; --i) {
    int over = GetSectionsWidth() - w;
    if (sections_.items[i].Width - kMinSection > over) sections_.items[i].Width -= over;
    else sections_.items[i].Width = kMinSection;
  }
  Invalidate();
}
void TOrbPanelListView::DeleteSection() {
  if (GetSectionsCount() < 2) return;
  int w = sections_.items.back().Width;
  sections_.items.pop_back();
  // The section to the left takes over the width, so the header still fills the list.
  sections_.items.back().Width += w;
  ForgetRemovedSections();
  Invalidate();
}
void TOrbPanelListView::ClearSections() {
  if (GetSectionsCount() < 2) return;
  sections_.items.resize(1);
  // The first section keeps its caption, alignment and image and takes the full width of the list
  // area.
  sections_.items[0].Width = list_.Width();
  ForgetRemovedSections();
  Invalidate();
}
void TOrbPanelListView::ForgetRemovedSections() {
  // A handler (of the drag's begin, say) may remove the section the header's state names: a
  // drag of it ends, and no event names it afterwards.
  const int n = GetSectionsCount();
  // -1 means no section. Every method that removes sections must come through here, because the
  // painting and mouse code index the sections with these values.
  for (int* state : {&hot_, &pressed_, &tracked_, &clicked_})
    if (*state >= n) *state = -1;
}
// Makes the sections fill the list area. Spare width goes to the last one; excess is taken from
// right to left. In a list 300 wide, widths 100, 100 and 150 become 100, 100 and 100 if the
// minimum allows it. When even the minimums do not fit, the total stays too wide.
void TOrbPanelListView::FitSections() {
  int w = list_.Width();
  int total = GetSectionsWidth();
  if (total < w) {
    sections_.items.back().Width += w - total;
    return;
  }
  for (int i = GetSectionsCount() - 1; i >= 0 && total > w; --i) {
    int over = total - w;
    if (sections_.items[i].Width - kMinSection > over) sections_.items[i].Width -= over;
    else sections_.items[i].Width = kMinSection;
    total = GetSectionsWidth();
  }
}

// ---- Geometry -------------------------------------------------------------------------------------------------
int TOrbPanelListView::GetHeight() const {
  // The selected row counts with the control's height and one line below it: 10 rows of 20 with a
  // control 60 high make 9 * 20 + 61 = 241.
  if (control_ && selected_ >= 0 && selected_ < items_->Count())
    return (items_->Count() - 1) * itemHeight_ + control_->height() + 1;
  return items_->Count() * itemHeight_;
}
int TOrbPanelListView::RowHeight(int i) const {
  // Must agree with GetHeight, GetItemPosition and the step in DrawItems, or clicks would land on
  // other rows than the ones painted.
  return control_ && i == selected_ ? control_->height() + 1 : itemHeight_;
}
// The row's top counted from the top of the list area, without the header; painting and hit tests
// add list_.Top.
int TOrbPanelListView::GetItemPosition(int i) const {
  int y = i * itemHeight_;
  // Only rows below the selected one are pushed down. With rows of 20, a control of 60 and row 2
  // selected, row 3 starts at 60 + 41 = 101, which is row 2's top of 40 plus its height of 61.
  if (control_ && selected_ >= 0 && selected_ < i) y += control_->height() + 1 - itemHeight_;
  // A hidden bar may still hold the value from when it was last needed, so it counts only while
  // the content overflows.
  if (GetHeight() > list_.Height()) y -= scroll_->value();
  return y;
}
int TOrbPanelListView::GetFirstVisibleItemPosition() const {
  if (GetHeight() <= list_.Height()) return 0;
  // The first row whose bottom lies below the top edge, even if it is partly cut: scrolled by 50
  // with rows of 20, row 1 ends at -10 and row 2 at 10, so the answer is 2. With no rows it is the
  // count, which ends the callers' loops at once.
  for (int i = 0; i < items_->Count(); ++i)
    if (GetItemPosition(i) + RowHeight(i) > 0) return i;
  return items_->Count();
}
int TOrbPanelListView::GetItemAt(int, int y) const {
  // Below the header, in 64 bits: a point at the int limits finds no row.
  if (showHeader_) y = int(std::max<int64_t>(int64_t(y) - headerHeight_, INT_MIN));
  // A point over the header can still match a row scrolled partly under it: a row with its top at
  // -10 contains y = -5. The caller has to test the list area itself, and x too, which is not
  // looked at here.
  for (int i = GetFirstVisibleItemPosition(); i < items_->Count(); ++i) {
    int top = GetItemPosition(i);
    if (top >= list_.Height()) break;
    if (top <= y && y < top + RowHeight(i)) return i;
  }
  return -1;
}
int TOrbPanelListView::GetTextOffSet(int contentWidth, int cellWidth, TAlignment a) {
  // For content 40 wide in a cell of 100 this gives 60 for right, 30 for centre and 0 for left.
  // Callers ask only when the content is narrower than the cell, so the result is not negative.
  if (a == TAlignment::taRightJustify) return cellWidth - contentWidth;
  if (a == TAlignment::taCenter) return (cellWidth - contentWidth) / 2;
  return 0;
}

void TOrbPanelListView::SetClientRect() {
  list_ = TRect{0, HeaderBand(), width(), height()};
  // The overflow test uses only the area's height, so it holds before and after the right edge is
  // cut for the bar.
  if (GetHeight() > list_.Height()) list_.Right -= scroll_->width();
}

// The layout step after any change of rows, heights or selection. The area comes first, as the
// bar's visibility, the section widths and the control's width all derive from it.
void TOrbPanelListView::ChangeScrollSize() {
  SetClientRect();
  bool show = GetHeight() > list_.Height();
  scroll_->setVisible(show);
  FitSections();
  if (control_ && control_->width() != list_.Width()) control_->resize(list_.Width(), control_->height());
  if (show) {
    static_cast<PageScrollBar*>(scroll_)->SetPageSize(list_.Height());
    scroll_->setPageStep(std::max(1, GetHeight() / 8));
    // The largest value shows the last row at the bottom edge: content 241 high in an area of 150
    // scrolls by up to 91. Qt pulls a value beyond the new range back into it.
    scroll_->setMaximum(std::max(0, GetHeight() - list_.Height()));
    scroll_->setSingleStep(itemHeight_);
  }
}

void TOrbPanelListView::ResizeComponent() {
  SetClientRect();
  // SetClientRect has already taken the bar's width off when the content overflows, otherwise it
  // is taken off here. Either way the bar sits at the right edge, over the full height beside the
  // header.
  int left = GetHeight() > list_.Height() ? list_.Right : list_.Right - scroll_->width();
  scroll_->setGeometry(left, 0, scroll_->width(), height());
  ChangeScrollSize();
  // Only x is set; the vertical place depends on scrolling and is given by DrawItems.
  if (control_) control_->move(list_.Left, control_->y());
  Invalidate();
}

void TOrbPanelListView::Resize() {
  ResizeComponent();
  skin::TspSkinCustomControl::Resize();
}

// ---- Skin ------------------------------------------------------------------------------------------------------
void TOrbPanelListView::ChangeSkinData() {
  skin::TspSkinCustomControl::ChangeSkinData();
  skinObject_ = binding_.Object<TOrbPanelListViewSkinData>();
  // Both point into the skin that was in use before, so they are dropped before the new one is
  // searched. They stay null when the skin lacks the named object, and the painting code tests for
  // that.
  headerSkin_ = nullptr;
  checkSkin_ = nullptr;
  if (!skinObject_) {
    font_ = DefaultFont;
  } else {
    scroll_->Binding().SetSkinDataName(skinObject_->SkinVScrollName);
    headerSkin_ = SkinData()->Find<skin::TspDataSkinButtonControl>(skinObject_->SkinHeaderName);
    checkSkin_ = SkinData()->Find<skin::TspDataSkinCheckRadioControl>(skinObject_->SkinCheckBoxName);
    if (checkSkin_) checkWidth_ = checkSkin_->CheckImageRect.Width();
    // The skin's colours replace those set earlier. DrawItems compares FontColor with the skin's
    // to tell whether the application has set one since.
    FontColor = skinObject_->FontColor;
    ItemColor = skinObject_->ItemColor;
    ItemSecondColor = skinObject_->ItemSecondColor;
    ItemActiveColor = skinObject_->ItemActiveColor;
    GridColor = skinObject_->GridColor;
    font_.Name = skinObject_->FontName;
    font_.Height = skinObject_->FontHeight;
    font_.Style = skinObject_->FontStyle;
  }
  ResizeComponent();
}

// DrawItems paints the header as well, so this single call gives the whole picture.
void TOrbPanelListView::CreateControlDefaultImage(vcl::TBitmap& image) {
  font_ = DefaultFont;
  DrawItems(image);
}

// ---- Painting ----------------------------------------------------------------------------------------------------
QString TOrbPanelListView::Clip(TCanvas& c, const QString& text, int width) const {
  // The text is cut to fit in the canvas's current font, so the font must be set on the canvas
  // beforehand.
  if (width <= 0) return QString();
  return QString::fromStdString(OrbUTILS::ClipString(text.toStdString(), c, width));
}

const QImage* TOrbPanelListView::CheckPicture() const {
  return checkSkin_ ? binding_.Picture(checkSkin_->PictureIndex) : nullptr;
}

void TOrbPanelListView::DrawRowImage(TCanvas& c, int index, int x, int rowTop, int right) {
  // Centred in the row, cut at the list area's top and bottom (a row scrolled partly under the
  // header) and at right.
  const int top = rowTop + (itemHeight_ - images_->Height()) / 2;
  // The source rectangle is in picture coordinates. With rows of 20, pictures of 16, the list area
  // starting at 20 and a row at 12, the picture's top is 14: src.Top becomes 6 and drawing starts
  // at 14 + 6 = 20. The caller has made sure that images_ is set.
  TRect src{0, 0, images_->Width(), images_->Height()};
  if (top < list_.Top) src.Top = list_.Top - top;
  if (top + src.Bottom > list_.Bottom) src.Bottom = list_.Bottom - top;
  src.Right = std::min(src.Right, right - x);
  DrawImageFromList(images_, index, c, src, x + src.Left, top + src.Top);
}

void TOrbPanelListView::DrawImageFromList(vcl::TImageList* list, int index, TCanvas& c, TRect source, int x, int y) {
  // Index -1 stands for no picture. A source cut down to nothing ends here too, so callers may
  // pass one that is empty.
  if (!list || index < 0 || index >= list->Count() || source.IsEmpty()) return;
  int level = c.SaveDC();
  // The whole picture is drawn, shifted so that the source part lands at (x, y), and the clip
  // hides the rest. The saved state takes the clip off again.
  c.IntersectClipRect(TRect{x, y, x + source.Width(), y + source.Height()});
  list->Draw(c, x - source.Left, y - source.Top, index, true);
  c.RestoreDC(level);
}

namespace {
// The colour behind a caption: the picture's pixel of median lightness under the caption's glyphs
// (the caption drawn alone in c's font at (x, y), cut to box). On a picture of bands or a
// gradient (a gloss over a darker base) it is the colour behind most of the glyphs, where a
// mean would be one found nowhere behind them. White when the caption inks nothing.
TColor GroundUnderCaption(const QImage& picture, TCanvas& c, const TRect& box, int x, int y, const QString& text) {
  if (box.IsEmpty()) return vcl::clWhite;
  vcl::TBitmap glyphs(box.Width(), box.Height());  // white
  TCanvas& g = glyphs.Canvas();
  g.Font = c.Font;
  g.Font.Color = vcl::clBlack;
  g.Brush.Style = vcl::TBrushStyle::bsClear;
  // The scratch bitmap covers only the box, so the caption is shifted by the box's corner; below,
  // the same offset leads back to the picture.
  g.TextOut(x - box.Left, y - box.Top, text);
  const QImage& mask = glyphs.Image();
  std::vector<QRgb> ground;
  for (int gy = 0; gy < mask.height(); ++gy)
    for (int gx = 0; gx < mask.width(); ++gx) {
      const int px = box.Left + gx, py = box.Top + gy;
      // Anything not pure white counts as ink, including the soft edges of the glyphs. Points
      // outside the picture are left out.
      if ((mask.pixel(gx, gy) & 0xFFFFFF) != 0xFFFFFF && picture.valid(px, py)) ground.push_back(picture.pixel(px, py));
    }
  if (ground.empty()) return vcl::clWhite;
  auto middle = ground.begin() + ground.size() / 2;
  // Finds the middle by lightness without sorting everything; of an even number it is the upper
  // middle, such as index 2 of 4.
  std::nth_element(ground.begin(), middle, ground.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
  return vcl::FromQColor(QColor(*middle));
}
}  // namespace

void TOrbPanelListView::DrawHeader(vcl::TBitmap& target) {
  TCanvas& c = target.Canvas();
  const QImage* picture = headerSkin_ ? binding_.Picture(headerSkin_->PictureIndex) : nullptr;
  int left = 0;
  // The backgrounds of all sections are painted before any caption. The captions' colours are read
  // from the finished background, and an unskinned frame reaches one pixel into the next section.
  for (int i = 0; i < GetSectionsCount(); ++i) {
    const TOrbHeaderSection& s = sections_.items[i];
    if (headerSkin_ && picture) {
      TRect part = headerSkin_->SkinRect;
      if (i == hot_ && !headerSkin_->ActiveSkinRect.IsEmpty()) part = headerSkin_->ActiveSkinRect;
      // Tested after the hot state so that a pressed section looks pressed while the mouse is over
      // it. A skin without the special picture keeps the normal one.
      if (i == pressed_ && !headerSkin_->DownSkinRect.IsEmpty()) part = headerSkin_->DownSkinRect;
      skin::DrawSkinObject(c, TRect{left, 0, left + s.Width, headerHeight_}, picture, *headerSkin_, part);
    } else {
      c.Pen.Color = vcl::clGray;
      c.Pen.Style = vcl::TPenStyle::psSolid;
      c.Brush.Color = vcl::clBtnFace;
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      // One pixel wider than the section, so neighbours share a border line: a section 0 to 100
      // draws its right line where the next begins.
      c.Rectangle(TRect{left, 0, left + s.Width + 1, headerHeight_});
    }
    left += s.Width;
  }
  c.Font = font_;
  c.Font.Color = FontColor;
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  left = 0;
  for (int i = 0; i < GetSectionsCount(); ++i) {
    const TOrbHeaderSection& s = sections_.items[i];
    bool image = headerImages_ && s.ImageIndex >= 0;
    int w = c.TextWidth(s.Text) + (s.Alignment != TAlignment::taCenter ? kSpacing : 0) +
            (image ? headerImages_->Width() + kSpacing : 0);
    // The spacing counted in w becomes the right margin for right alignment and is added on the
    // left for left alignment. Content too wide for the section starts at the left, so its
    // beginning stays readable.
    int tx = (w < s.Width ? GetTextOffSet(w, s.Width, s.Alignment) : 0) +
             (s.Alignment == TAlignment::taLeftJustify ? kSpacing : 0);
    if (image) {
      int iw = std::min(headerImages_->Width(), s.Width - tx);
      DrawImageFromList(headerImages_, s.ImageIndex, c, TRect{0, 0, iw, headerImages_->Height()}, left + tx,
                        (headerHeight_ - headerImages_->Height()) / 2);
      tx += headerImages_->Width() + kSpacing;
    }
    // The height comes from a fixed sample, so all captions sit on one line whatever letters they
    // have, even when empty.
    int ty = (headerHeight_ - c.TextHeight(QStringLiteral("Item1"))) / 2;
    QString text = Clip(c, s.Text, s.Width - tx);
    TRect box{left + tx, 0, left + s.Width - 2, headerHeight_};
    // The caption reads on the header picture drawn behind it (hot and pressed pictures differ):
    // the skin's colour where it stands out enough there, else another that does.
    if (!text.isEmpty())
      c.Font.Color = skin::ReadableTextColour(skin::SkinColoursOf(SkinData()),
                                              GroundUnderCaption(target.Image(), c, box, left + tx, ty, text),
                                              FontColor);
    c.TextRect(box, left + tx, ty, text);
    left += s.Width;
  }
}

// Returns where the row's content starts in section 0 and puts its full width, with spacing, check
// box and image, in w. DrawRow and MouseDown both use it, which keeps the check box clickable
// exactly where it is painted.
int TOrbPanelListView::RowContentX(const TOrbPanelListItem& row, int& w) const {
  TAlignment a = GetSectionTextAlign(0);
  w = TextWidth(row.Text()) + (a != TAlignment::taCenter ? kSpacing : 0) +
      (images_ && row.ImageIndex() >= 0 ? images_->Width() + kSpacing : 0) +
      (showCheckBoxes_ ? checkWidth_ + kSpacing : 0);
  return list_.Left + (w < GetSectionWidth(0) ? GetTextOffSet(w, GetSectionWidth(0), a) : 0) +
         (a == TAlignment::taLeftJustify ? kSpacing : 0);
}

int TOrbPanelListView::TextWidth(const QString& text) const {
  // Measures on a canvas of its own in the list's font, so it also works in mouse handlers, where
  // no paint is going on.
  vcl::TBitmap scratch(1, 1);
  scratch.Canvas().Font = font_;
  return scratch.Canvas().TextWidth(text);
}

// Here y is the row's true top, which may lie under the header, while clipped is the part in view.
// Content is placed by y and cut by clipped, so a half scrolled row shows the right half.
void TOrbPanelListView::DrawRow(TCanvas& c, const TOrbPanelListItem& row, int i, int y, TRect clipped) {
  int w;
  int x = RowContentX(row, w);
  if (showCheckBoxes_) {
    const QImage* pic = CheckPicture();
    if (checkSkin_ && pic) {
      TRect src = row.Checked() ? (i == pressedCheck_ ? checkSkin_->ActiveCheckImageRect : checkSkin_->CheckImageRect)
                                : (i == pressedCheck_ ? checkSkin_->ActiveUnCheckImageRect : checkSkin_->UnCheckImageRect);
      // A skin may have no picture for the pressed state; the normal one is used then.
      if (src.IsEmpty()) src = row.Checked() ? checkSkin_->CheckImageRect : checkSkin_->UnCheckImageRect;
      int dy = (itemHeight_ - src.Height()) / 2;
      int level = c.SaveDC();
      // Keeps the box of a row scrolled partly out of view from being painted over the header.
      c.IntersectClipRect(list_);
      c.Draw(x, y + dy, pic->copy(vcl::ToQRect(src)));
      c.RestoreDC(level);
    }
    // The room is kept even when the skin has no check picture, as RowContentX counts it in the
    // width.
    x += checkWidth_ + kSpacing;
  }
  int sec0Right = list_.Left + GetSectionWidth(0);
  if (images_ && row.ImageIndex() >= 0) {
    DrawRowImage(c, row.ImageIndex(), x, y, std::min(sec0Right, list_.Right));
    x += images_->Width() + kSpacing;
  }
  int ty = (itemHeight_ - c.TextHeight(QStringLiteral("Item1"))) / 2;
  QString text = sec0Right - x > 0 ? Clip(c, row.Text(), sec0Right - x) : QString();
  c.TextRect(TRect{x, clipped.Top, sec0Right, clipped.Bottom - 1}, x, y + ty, text);
  int L = list_.Left + GetSectionWidth(0);
  // Cells beyond the last section are not drawn, and sections without a cell stay blank. Cell k is
  // drawn in section k + 1.
  for (int k = 0; k < std::min(row.SubItemCount(), GetSectionsCount() - 1); ++k) {
    int cidx = k + 1;
    int cw = GetSectionWidth(cidx), R = L + cw;
    TOrbPanelListSubItem* cell = row.GetSubItem(k);
    TAlignment a = GetSectionTextAlign(cidx);
    bool image = images_ && cell->ImageIndex() >= 0;
    int cwid = TextWidth(cell->Text()) + (a != TAlignment::taCenter ? kSpacing : 0) + (image ? images_->Width() + kSpacing : 0);
    // One pixel further in than section 0, as the vertical grid line runs along the cell's left
    // edge.
    int cx = L + 1 + (cwid < cw ? GetTextOffSet(cwid, cw, a) : 0) + (a == TAlignment::taLeftJustify ? kSpacing : 0);
    if (image) {
      DrawRowImage(c, cell->ImageIndex(), cx, y, R);
      cx += images_->Width() + kSpacing;
    }
    if (R - cx > 0) c.TextRect(TRect{cx, clipped.Top, R, clipped.Bottom - 1}, cx, y + ty, Clip(c, cell->Text(), R - cx));
    L = R;
  }
}

void TOrbPanelListView::DrawItems(vcl::TBitmap& target) {
  TCanvas& c = target.Canvas();
  DrawHeader(target);
  c.Font = font_;
  c.Font.Color = FontColor;
  int i = GetFirstVisibleItemPosition();
  // From here y is in the widget's coordinates, and the first row may start above list_.Top.
  int y = GetItemPosition(i) + list_.Top;
  TOrbPanelListItem scratch;
  bool placed = false;
  while (i < items_->Count() && y < list_.Bottom) {
    if (i == selected_ && control_) {
      // The control follows the rows only here, at each paint, which is how it scrolls along with
      // them.
      control_->move(list_.Left, y);
      if (y < list_.Top || y + control_->height() > list_.Bottom) {
        // The visible part in the control's own coordinates. In a list area from 20 to 220 with a
        // control 60 high, y = 0 gives 20 to 60 and y = 200 gives 0 to 20.
        int a = list_.Top - y > 0 ? list_.Top - y : 0;
        int b = y + control_->height() > list_.Bottom ? list_.Bottom - y : control_->height();
        // Only the line below the control left in the list: none of the control lies inside, and
        // it stays hidden (an empty mask would clear the mask and show it whole, over the header).
        if (b > a) {
          control_->setMask(QRegion(0, a, control_->width(), b - a));
          placed = true;
        }
      } else {
        control_->clearMask();
        placed = true;
      }
      y += control_->height() + 1;
    } else {
      TRect row{list_.Left, y, list_.Right, y + itemHeight_};
      TRect clipped = vcl::IntersectRect(row, list_);
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      // Stripes go by row number, not by place on the screen, so they move with the rows. The
      // empty stripes below carry on with the same count.
      c.Brush.Color = i == selected_ ? ItemActiveColor : (i % 2 ? ItemColor : ItemSecondColor);
      if (clipped.IsEmpty()) {
        // Nothing of the row shows, so its data is not asked for. The loop's own step at the end
        // is skipped, and both counters must move here.
        ++i;
        y += itemHeight_;
        continue;
      }
      c.FillRect(clipped);
      const TOrbPanelListItem* item = nullptr;
      // Owner data is asked for anew for each row in view at each paint and nothing is kept.
      // Without a handler the row shows only its background.
      if (!ownerData_) {
        item = items_->GetItem(i);
      } else if (OnData) {
        scratch.Reset();
        OnData(this, i, &scratch);
        item = &scratch;
      }
      if (item) {
        // The skin's font colour where it reads on the row's background, else the skin's text
        // that does; a colour the application set is drawn as it is.
        c.Font.Color = skinObject_ && FontColor == skinObject_->FontColor
                           ? skin::ReadableTextColour(skin::SkinColoursOf(SkinData()), c.Brush.Color, FontColor)
                           : FontColor;
        c.Brush.Style = vcl::TBrushStyle::bsClear;
        DrawRow(c, *item, i, y, clipped);
      }
      y += itemHeight_;
    }
    // The step past the row is already made, so y - 1 is the row's last line.
    if (showGrid_ && y - 1 < list_.Bottom) {
      c.Pen.Color = GridColor;
      c.MoveTo(list_.Left, y - 1);
      c.LineTo(list_.Right, y - 1);
    }
    ++i;
  }
  // Fills the area below the last row with empty stripes, numbered on from the rows.
  while (y < list_.Bottom) {
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = i % 2 ? ItemColor : ItemSecondColor;
    c.FillRect(TRect{list_.Left, y, list_.Right, std::min(y + itemHeight_ - 1, list_.Bottom)});
    ++i;
    y += itemHeight_;
    if (showGrid_ && y - 1 < list_.Bottom) {
      c.Pen.Color = GridColor;
      c.MoveTo(list_.Left, y - 1);
      c.LineTo(list_.Right, y - 1);
    }
  }
  // Drawn last, since the row backgrounds would paint over the vertical lines.
  if (showGrid_) {
    c.Pen.Color = GridColor;
    int x = list_.Left;
    for (auto& s : sections_.items) {
      x += s.Width;
      c.MoveTo(x, list_.Top);
      c.LineTo(x, list_.Bottom);
    }
  }
  // Shown only after it was moved and masked, so it does not flash up at its old place. With no
  // selection, or the selected row out of view, it is hidden.
  if (control_) control_->setVisible(placed);
}

// ---- Input ----------------------------------------------------------------------------------------------------------
int TOrbPanelListView::SectionAt(int x) const {
  // A point exactly on a border belongs to the section on its left. With widths 100 and 50, x =
  // 100 gives 0, 101 gives 1 and 151 gives -1.
  int right = GetSectionWidth(0), i = 0;
  while (right < x && i + 1 < GetSectionsCount()) right += GetSectionWidth(++i);
  return x > right ? -1 : i;
}

void TOrbPanelListView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (shift & vcl::ssDouble) return;  // the double click is handled whole in DblClick
  if (!hasFocus()) setFocus();
  // Every handler below may free the list: the press ends where one did.
  QPointer<TOrbPanelListView> self(this);
  int h = HeaderBand();
  if (y < h) {
    // MouseMove has left the section and border state for this point. A press on a border starts a
    // drag and must not make the section look pressed.
    if (hot_ != -1 && !onBorder_) {
      pressed_ = hot_;
      Invalidate();
    }
    // Remembered for Click, which gets no position and tells a header click from one on the rows
    // by this.
    clicked_ = SectionAt(x);
    if (onBorder_) {
      tracked_ = sections_.BorderSection(x, kGrip);
      if (tracked_ != -1) {
        // The drag works from the start point and start width rather than step by step, so moves
        // held at a limit do not shift the border away from the mouse.
        trackStartX_ = x;
        trackStartWidth_ = sections_.items[tracked_].Width;
        if (OnSectionTrack) OnSectionTrack(this, tracked_, trackStartWidth_, ptsTrackBegin);
        if (!self) return;
      }
    }
    if (OnHeaderMouseDown) OnHeaderMouseDown(this, button, shift, x, y);
    if (!self) return;
  }
  int row = GetItemAt(x, y);
  // A header press comes through here too; the test against list_ keeps it from reaching a row
  // scrolled under the header.
  bool inRow = row != -1 && x >= list_.Left && x <= list_.Right && y >= list_.Top && y <= list_.Bottom;
  if (showCheckBoxes_ && checkSkin_ && inRow) {
    TOrbPanelListItem scratch;
    const TOrbPanelListItem* item = nullptr;
    if (!ownerData_) item = items_->GetItem(row);
    else if (OnData) {
      OnData(this, row, &scratch);
      if (!self) return;
      item = &scratch;
    }
    if (item && row < items_->Count()) {  // OnData may have shortened the list
      int w;
      int cx = RowContentX(*item, w);
      int ch = checkSkin_->CheckImageRect.Height();
      // The same place as in DrawRow: the row position is counted from the list area, so its top
      // is added.
      int cy = list_.Top + GetItemPosition(row) + (itemHeight_ - ch) / 2;
      if (x >= cx && x <= cx + checkWidth_ && y >= cy && y <= cy + ch) {
        // A real row stores the new state itself. With owner data the application is told the
        // wanted state and has to keep it, as the next paint asks for it again.
        if (!ownerData_) items_->GetItem(row)->SetChecked(!item->Checked());
        else if (OnDataStateChange) OnDataStateChange(this, row, !item->Checked());
        if (!self) return;
        pressedCheck_ = row;
        Invalidate();
        // A press on the check box ends here: it neither selects the row nor reaches OnMouseDown.
        return;
      }
    }
  }
  if (inRow && row != selected_) {
    SetSelectedIndex(row);
    if (!self) return;
    Invalidate();
  }
  // The handler gets y counted from the header's lower edge.
  if (y >= h && OnMouseDown) OnMouseDown(this, button, shift, x, y - h);
}

void TOrbPanelListView::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  // Every handler below may free the list: the release ends where one did.
  QPointer<TOrbPanelListView> self(this);
  int h = HeaderBand();
  if (y < h && OnHeaderMouseUp) OnHeaderMouseUp(this, button, shift, x, y);
  if (!self) return;
  // Noted before the states are cleared, so a release that ends nothing causes no repaint.
  bool any = tracked_ != -1 || pressed_ != -1 || pressedCheck_ != -1;
  if (tracked_ != -1) {
    const int t = tracked_;
    // The drag is over before its handler runs, so whatever the handler does to the list finds no
    // section being tracked.
    tracked_ = -1;
    if (OnSectionTrack) OnSectionTrack(this, t, sections_.items[t].Width, ptsTrackEnd);
    if (!self) return;
  }
  pressed_ = -1;
  pressedCheck_ = -1;
  if (any) Invalidate();
  if (y >= h && OnMouseUp) OnMouseUp(this, button, shift, x, y - h);
}

void TOrbPanelListView::MouseMove(vcl::TShiftState shift, int x, int y) {
  int oldHot = hot_;
  onBorder_ = false;
  // While a border is dragged the hot section stays as it was, even when the mouse leaves the
  // header.
  if (tracked_ == -1) hot_ = -1;
  int h = HeaderBand();
  if (y < h && tracked_ == -1) {
    hot_ = SectionAt(x);
    if (hot_ != -1) {
      int right = 0;
      for (int i = 0; i <= hot_; ++i) right += sections_.items[i].Width;
      int left = right - sections_.items[hot_].Width;
      // The outer edges are no borders: the left edge of the first section and the right edge of
      // the last have no neighbour to trade width with.
      bool leftBorder = x <= left + kGrip && !(hot_ == 0 && x <= kGrip);
      bool rightBorder = x >= right - kGrip && hot_ != GetSectionsCount() - 1;
      onBorder_ = leftBorder || rightBorder;
    }
  }
  QPointer<TOrbPanelListView> self(this);  // a handler may free the list: the move ends there
  if (y < h && OnHeaderMouseMove) OnHeaderMouseMove(this, shift, x, y);
  if (!self) return;
  if (tracked_ != -1) {
    int t = tracked_;
    // A drag begun at x = 98 on a section 100 wide gives 120 at x = 118. The next line keeps the
    // right neighbour from going under the minimum.
    int w = std::max(x - trackStartX_ + trackStartWidth_, kMinSection);
    if (t + 1 < GetSectionsCount()) w = std::min(w, sections_.items[t].Width + sections_.items[t + 1].Width - kMinSection);
    if (w != sections_.items[t].Width) {
      SetSectionWidth(t, w);
      // Reports the width that was really set, which may differ from the one asked for.
      if (OnSectionTrack) OnSectionTrack(this, t, sections_.items[t].Width, ptsTrackMove);
      if (!self) return;
      Invalidate();
    }
    // Keeps the sizing cursor for the whole drag, wherever the mouse is.
    onBorder_ = true;
  }
  THeaderSections::FollowBorderCursor(*this, onBorder_, savedCursor_);
  if (hot_ != oldHot) Invalidate();
  if (y >= h && OnMouseMove) OnMouseMove(this, shift, x, y - h);
}

void TOrbPanelListView::Click() {
  if (clicked_ != -1) {
    // The handler may free the list: the section is let go before it runs.
    const int section = clicked_;
    clicked_ = -1;
    if (OnSectionClick) OnSectionClick(this, section);
    return;
  }
  if (OnClick) OnClick(this);
}

void TOrbPanelListView::DblClick() {
  QPointer<TOrbPanelListView> self(this);  // a handler may free the list: the double click ends there
  if (hot_ != -1 && OnSectionDblClick) OnSectionDblClick(this, hot_);
  if (!self) return;
  // From here on a double click on a border fits the section to its widest content among the rows
  // in view. With owner data that can be measured only through OnData.
  if (!(onBorder_ && hot_ != -1 && (!ownerData_ || OnData))) return;
  int k = 0, right = 0;
  QPoint local = mapFromGlobal(QCursor::pos());
  int startX = local.x();
  for (int i = 0; i < GetSectionsCount(); ++i) {
    right += sections_.items[i].Width;
    // The nearest border from the left within a reach slightly wider than the grip; the section
    // that ends there is the one to fit.
    if (std::abs(right - startX) <= kGrip + 2) {
      k = i;
      break;
    }
  }
  int m = 0;
  TOrbPanelListItem scratch;
  for (int i = GetFirstVisibleItemPosition(); i < items_->Count(); ++i) {
    if (list_.Top + GetItemPosition(i) >= list_.Bottom) break;
    if (i == selected_) continue;
    const TOrbPanelListItem* row = items_->GetItem(i);
    if (ownerData_) {
      scratch.Reset();
      OnData(this, i, &scratch);
      if (!self) return;
      row = &scratch;
    }
    // Section k shows cell k - 1, so the row needs at least k cells; shorter rows have nothing
    // there to measure.
    if (!row || row->SubItemCount() < k) continue;
    int w;
    if (k > 0) {
      TOrbPanelListSubItem* cell = row->GetSubItem(k - 1);
      w = TextWidth(cell->Text()) + kSpacing + (images_ && cell->ImageIndex() >= 0 ? images_->Width() + kSpacing : 0) +
          list_.Left + kSpacing;
    } else {
      TAlignment a = GetSectionTextAlign(0);
      w = TextWidth(row->Text()) + (a != TAlignment::taCenter ? kSpacing : 0) +
          (images_ && row->ImageIndex() >= 0 ? images_->Width() + kSpacing : 0) +
          (showCheckBoxes_ ? checkWidth_ + kSpacing : 0) + list_.Left + (a == TAlignment::taLeftJustify ? kSpacing : 0);
    }
    m = std::max(m, w);
  }
  if (GetSectionsCount() < 2) return;
  int partner = k == GetSectionsCount() - 1 ? k - 1 : k + 1;
  // The partner takes the difference, so the total stays. With 150 and 150 and a widest content of
  // 90, the result is 90 and 210.
  int w = std::min(std::max(m, kMinSection), sections_.items[k].Width + sections_.items[partner].Width - kMinSection);
  sections_.items[partner].Width += sections_.items[k].Width - w;
  sections_.items[k].Width = w;
  Invalidate();
}

void TOrbPanelListView::MouseLeave() {
  skin::TspSkinCustomControl::MouseLeave();
  if (hot_ != -1) {
    hot_ = -1;
    Invalidate();
  }
}

bool TOrbPanelListView::DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) {
  if (!scroll_->isVisibleTo(this)) return skin::TspSkinCustomControl::DoMouseWheel(shift, wheelDelta, mousePos);
  int lines = QApplication::wheelScrollLines();
  if (lines <= 0) lines = 3;
  // Only the wheel's direction counts, not the size of the turn: 3 lines with rows of 20 move the
  // content by 60. Qt keeps the value within the bar's range.
  scroll_->setValue(scroll_->value() + (wheelDelta > 0 ? -1 : 1) * lines * itemHeight_);
  return true;
}

void TOrbPanelListView::KeyDown(vcl::Word& key, vcl::TShiftState shift) {
  (void)shift;
  // OnChangeSelected may take the control away or empty the list: the scroll that follows the
  // new row needs both.
  // It may free the list too: the key ends there.
  QPointer<TOrbPanelListView> self(this);
  // The arrow keys move the selection only while a control is embedded. Otherwise the key goes
  // straight to OnWMChar.
  if (key == vcl::VK_UP && control_ && selected_ > 0) {
    SetSelectedIndex(selected_ - 1);
    if (!self) return;
    // Rows above the selected one all have the item height, so this product is its unscrolled top,
    // and the row lands at the upper edge.
    if (selected_ >= 0 && GetItemPosition(selected_) < 0) scroll_->setValue(selected_ * itemHeight_);
    Invalidate();
  } else if (key == vcl::VK_DOWN && control_ && selected_ >= 0 && selected_ < items_->Count() - 1) {
    SetSelectedIndex(selected_ + 1);
    if (!self) return;
    if (control_ && selected_ >= 0) {
      int p = GetItemPosition(selected_);
      // When the control would reach below the list, scrolling on by p puts the new row at the top
      // of the area, or as near as the range allows: at value 40 with p = 180 the new value is
      // 220.
      if (list_.Top + p + control_->height() > height()) scroll_->setValue(scroll_->value() + p);
    }
    Invalidate();
  }
  if (OnWMChar) OnWMChar(this, key);
  key = 0;  // the caller's, not the list's
}

void TOrbPanelListView::DoContextPopup(vcl::TPoint mousePos, bool& handled) {
  if (mousePos.Y < HeaderBand()) {  // over the header, or from the keyboard (-1, -1)
    handled = true;
    return;
  }
  skin::TspSkinCustomControl::DoContextPopup(mousePos, handled);
}

}  // namespace orb
