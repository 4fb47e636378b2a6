/*
 * Keeps the ordered columns of a stack view, handles the mouse over their header and paints it. A
 * column's setter sends a description through its owner to the view, and changes to the list
 * itself reach the view the same way. Mouse state is held as column indices, which are looked up
 * again when the list is edited. MouseMove finds the divider under the pointer, MouseDown starts a
 * drag on it, further moves resize the column and MouseUp ends the drag. Calls that may free the
 * view are followed by a check of its lifetime.
 */
#include "tessel/tesselcolumns.h"

#include <algorithm>
#include <cstdlib>

#include "orb/orb_gui.h"
#include "orb/orb_skin_data.h"
#include "tessel/tesselcontainer.h"
#include "tessel/tesselstackview.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;

// ---- one column ------------------------------------------------------------------------------

int TesselColumn::GetIndex() const { return owner_ ? owner_->IndexOf(const_cast<TesselColumn*>(this)) : -1; }

void TesselColumn::SetOwner(TesselColumns* columns) {
  if (columns == owner_) return;
  owner_ = columns;
  // Add and Insert call this before the column is listed, so a notice sent from here carries index
  // -1.
  if (owner_ && width_ < owner_->MinColumnWidth()) SetWidth(owner_->MinColumnWidth());
}

// Widths outside 1 to kTesselMaxLayoutSize are refused, while one below the owner's minimum is
// raised: with a minimum of 20, a request for 5 gives 20.
void TesselColumn::SetWidth(int width) {
  if (width == width_ || width < 1 || width > kTesselMaxLayoutSize) return;
  if (owner_) width = std::max(width, owner_->MinColumnWidth());
  width_ = width;
  Notify(TesselColumnChangeEventDesc::ckWidth);
}

void TesselColumn::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  Notify(TesselColumnChangeEventDesc::ckCaption);
}

void TesselColumn::SetAlignment(TesselAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  Notify(TesselColumnChangeEventDesc::ckAlignment);
}

void TesselColumn::SetMargin(int value) {
  if (value == margin_) return;
  margin_ = value;
  Notify(TesselColumnChangeEventDesc::ckMargin);
}

void TesselColumn::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Notify(TesselColumnChangeEventDesc::ckVisible);
}

void TesselColumn::ColumnChanged(TesselEventDescription* description) {
  if (owner_) owner_->ColumnChanged(description);
}

void TesselColumn::Notify(TesselColumnChangeEventDesc::TesselChangeKind kind) {
  // The description lives on the stack, so receivers may use it during the call but must not keep
  // its address.
  TesselColumnChangeEventDesc d(GetIndex(), kind);
  ColumnChanged(&d);
}

// ---- the column set --------------------------------------------------------------------------

TesselColumns::TesselColumns(TesselStackView* view) : view_(view) {
  // Gives SetDragCursor(false) a cursor to put back even if the resize cursor was not shown
  // before.
  if (view_ && view_->Container()) SavedCursor = view_->Container()->Cursor();
}

TesselColumns::~TesselColumns() {
  // The columns outlive the set unless it destroys them.
  for (TesselColumn* c : columns_)
    if (c->Owner() == this) c->SetOwner(nullptr);
}

int TesselColumns::IndexOf(TesselColumn* column) const {
  auto it = std::find(columns_.begin(), columns_.end(), column);
  return !column || it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

TesselColumn* TesselColumns::GetItem(int index) const {
  return index >= 0 && index < GetCount() ? columns_[index] : nullptr;
}

// An index of -1 marks the missing side: (-1, 2) is a column added at 2, (2, -1) one removed from
// 2, and (1, 3) a move.
void TesselColumns::Report(int oldIndex, int newIndex) {
  TesselColumnsChangeEventDesc d(oldIndex, newIndex);
  ColumnsChanged(&d);
}

int TesselColumns::Add(TesselColumn* column) {
  if (!column) return -1;
  column->SetOwner(this);
  // Appending shifts no other column, so the mouse indices need no lookup here.
  columns_.push_back(column);
  Report(-1, GetCount() - 1);
  return GetCount() - 1;
}

// Turns the mouse indices into pointers before the list is edited; FindMouseColumns turns them
// back afterwards. With A, B, C and B hot at 1, an insert at 0 makes the hot index 2, and deleting
// B makes it -1.
TesselColumns::MouseColumns TesselColumns::TakeMouseColumns() const {
  return {GetItem(HotColumn), GetItem(PressedColumn), GetItem(DividerColumn), GetItem(TrackingColumn)};
}

void TesselColumns::FindMouseColumns(const MouseColumns& m) {
  HotColumn = IndexOf(m.hot);
  PressedColumn = IndexOf(m.pressed);
  TrackingColumn = IndexOf(m.tracking);
  DividerColumn = IndexOf(m.divider);
  // The resize cursor belonged to the divider that left.
  if (m.divider && DividerColumn == -1) SetDragCursor(false);
}

void TesselColumns::Insert(int index, TesselColumn* column) {
  if (!column || index < 0 || index > GetCount()) return;
  column->SetOwner(this);
  const MouseColumns mouse = TakeMouseColumns();
  columns_.insert(columns_.begin() + index, column);
  FindMouseColumns(mouse);
  Report(-1, index);
}

void TesselColumns::Delete(int index) {
  TesselColumn* column = GetItem(index);
  if (!column) return;
  const MouseColumns mouse = TakeMouseColumns();
  columns_.erase(columns_.begin() + index);
  FindMouseColumns(mouse);
  // The flag decides who owns a removed column: it is deleted here, or let go without an owner for
  // someone else to free.
  if (AllowColumnsDestroying)
    delete column;
  else
    column->SetOwner(nullptr);
  Report(index, -1);
}

void TesselColumns::Clear() {
  while (!columns_.empty()) Delete(0);
}

// newIndex is the place the column has when the move is done: with A, B, C, D, Move(0, 2) gives B,
// C, A, D.
void TesselColumns::Move(int currentIndex, int newIndex) {
  if (!GetItem(currentIndex) || !GetItem(newIndex)) return;
  TesselColumn* column = columns_[currentIndex];
  const MouseColumns mouse = TakeMouseColumns();
  columns_.erase(columns_.begin() + currentIndex);
  columns_.insert(columns_.begin() + newIndex, column);
  FindMouseColumns(mouse);
  Report(currentIndex, newIndex);
}

void TesselColumns::ColumnChanged(TesselEventDescription* description) {
  if (view_) view_->OnColumnChanged(description);
}

void TesselColumns::ColumnsChanged(TesselEventDescription* description) {
  if (view_) view_->OnColumnsChanged(description);
}

void TesselColumns::Invalidate() {
  if (view_) view_->Invalidate();
}

int TesselColumns::FindNextVisibleColumnIndex(int index) const {
  // An index of -1 starts the search at the first column.
  for (int i = std::max(index + 1, 0); i < GetCount(); ++i)
    if (columns_[i]->Visible()) return i;
  return -1;
}

int TesselColumns::FindPrevVisibleColumnIndex(int index) const {
  for (int i = std::min(index, GetCount()) - 1; i >= 0; --i)
    if (columns_[i]->Visible()) return i;
  return -1;
}

// Sums the visible widths to the left. The sum is kept in long long so that many wide columns
// cannot overflow it before it is clamped.
int TesselColumns::GetColumnPosition(int index) const {
  if (!GetItem(index)) return 0;
  long long x = 0;
  for (int i = 0; i < index; ++i)
    if (columns_[i]->Visible()) x += columns_[i]->Width();
  return TesselClampExtent(x);
}

bool TesselColumns::PointInHeaderArea(int x, int y) const {
  return x >= HeaderArea.Left && x <= HeaderArea.Right && y >= HeaderArea.Top && y <= HeaderArea.Bottom;
}

int TesselColumns::ContentLeft() const {
  // Where the first column starts on screen. Items that begin at 5 and are scrolled by 30 give
  // -25.
  return view_ ? view_->VisibleItemsRect().Left - view_->ScrollOffsetX() : 0;
}

TesselColumn* TesselColumns::GetColumnAt(int x, int y) {
  if (!PointInHeaderArea(x, y) || FindFirstVisibleColumnIndex() < 0) return nullptr;
  const int cx = x - ContentLeft();
  int sum = 0;
  for (TesselColumn* c : columns_) {
    if (!c->Visible()) continue;
    sum += c->Width();
    // The running sum is the column's right edge, and the edge belongs to the column on its left:
    // with widths 50 and 80, cx 50 finds the first and 51 the second. A point left of the content
    // finds the first visible column, one past the last finds none.
    if (sum >= cx) return c;
  }
  return nullptr;
}

void TesselColumns::SetSortedColumn(int index) {
  if (index == sortedColumn_ || index >= GetCount()) return;
  // Negative values become -1, the mark for no sorted column, which is why the comparison is made
  // again below.
  if (index < 0) index = -1;
  if (index == sortedColumn_) return;
  sortedColumn_ = index;
  if (index < 0) return;
  forwardSort_ = true;
  if (view_ && view_->OnSortColumn) {
    bool accept = false;
    const auto handler = view_->OnSortColumn;  // a copy: the handler may free the view
    handler(view_, 0, accept);
  }
}

void TesselColumns::SetForwardSort(bool value) {
  if (value == forwardSort_ || sortedColumn_ < 0) return;
  if (view_ && view_->OnSortColumn) {
    bool accept = false;
    // The handler may free the view and this set with it: the call ends there.
    const std::weak_ptr<const int> alive = view_->Lifetime();
    const auto handler = view_->OnSortColumn;
    handler(view_, 0, accept);
    if (alive.expired()) return;
    // Without the handler's consent the old direction stays and no notice is sent.
    if (accept) forwardSort_ = value;
  } else {
    forwardSort_ = value;
  }
  // This notice has no description, so the view's OnColumnsChanged has to cope with null.
  if (forwardSort_ == value) ColumnsChanged(nullptr);
}

void TesselColumns::SetMinColumnWidth(int value) {
  if (value == minColumnWidth_ || value <= 0 || value > kTesselMaxLayoutSize) return;
  // Set before the loop, because SetWidth reads the minimum from the owner.
  minColumnWidth_ = value;
  for (TesselColumn* c : columns_)
    if (c->Width() < value) c->SetWidth(value);
  Invalidate();
}

void TesselColumns::SetCapture() {
  if (view_) view_->SetCapture(this);
}

void TesselColumns::ReleaseCapture() {
  if (view_ && view_->CaptureHolder() == this) view_->ReleaseCapture();
}

// Returns false when the handler freed the view. The caller must then touch no member, as this set
// may be gone too. Without a view or a handler the result is true.
bool TesselColumns::RaiseTrack(int column, int width, TesselSectionTrackState state) {
  if (!OnColumnTrack) return true;
  const bool viewed = view_ != nullptr;
  const std::weak_ptr<const int> alive = viewed ? view_->Lifetime() : std::weak_ptr<const int>();
  const auto handler = OnColumnTrack;
  handler(view_, column, width, state);
  return !viewed || !alive.expired();
}

void TesselColumns::SetDragCursor(bool on) {
  if (!view_ || !view_->Container()) return;
  TesselContainer* c = view_->Container();
  if (on) {
    SavedCursor = c->Cursor();
    c->SetCursor(vcl::crHSplit);
  } else {
    c->SetCursor(SavedCursor);
  }
}

void TesselColumns::MouseDown(TMouseButton b, TShiftState, int x, int y) {
  // Taken for a press with any button and held until MouseUp. While something holds it, MouseMove
  // does not look for another divider.
  SetCapture();
  // A divider goes before the column under it, so starting a drag does not also press a column.
  // The start position and width are stored for MouseMove to measure from.
  if (DividerColumn != -1 && (b == TMouseButton::mbLeft || b == TMouseButton::mbRight) && GetItem(DividerColumn)) {
    TrackStartX = x;
    TrackStartWidth = GetItem(DividerColumn)->Width();
    TrackingColumn = DividerColumn;
    RaiseTrack(TrackingColumn, TrackStartWidth, tsTrackBegin);
    return;
  }
  if (TesselColumn* c = GetColumnAt(x, y)) {
    PressedColumn = c->GetIndex();
    Invalidate();
  }
}

void TesselColumns::MouseMove(TShiftState, int x, int y) {
  if (TesselColumn* tracked = GetItem(TrackingColumn)) {
    // Measured from the start of the drag, not from the last move, so the width comes back with
    // the pointer. From x 200 and width 80, x 230 gives 110; with a minimum of 20, x 100 gives 20
    // rather than -20.
    const int w = std::max(x - TrackStartX + TrackStartWidth, minColumnWidth_);
    if (w == tracked->Width()) return;
    // The new width's layout runs the view's scroll handler, which may free the view.
    const bool viewed = view_ != nullptr;
    const std::weak_ptr<const int> alive = viewed ? view_->Lifetime() : std::weak_ptr<const int>();
    tracked->SetWidth(w);
    if (viewed && alive.expired()) return;
    if (RaiseTrack(TrackingColumn, w, tsTrackMove)) Invalidate();
    return;
  }
  TesselColumn* c = GetColumnAt(x, y);
  if (!c && HotColumn != -1) {
    HotColumn = -1;
    Invalidate();
  } else if (c && c->GetIndex() != HotColumn) {
    HotColumn = c->GetIndex();
    Invalidate();
  }
  if (!AllowColumnResize || (view_ && view_->CaptureHolder())) return;
  int candidate = -1, sum = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (!columns_[i]->Visible()) continue;
    sum += columns_[i]->Width();
    // A later column overwrites an earlier one, so where two right edges lie within reach of x,
    // the one further right is taken.
    if (std::abs(ContentLeft() + sum - x) <= DeviderInterval) candidate = i;
  }
  if (candidate == DividerColumn) return;
  DividerColumn = candidate;
  SetDragCursor(candidate != -1);
}

void TesselColumns::MouseUp(TMouseButton, TShiftState, int x, int y) {
  if (PressedColumn != -1) {
    // A click counts if the pointer is over the pressed column at release; MouseMove keeps
    // HotColumn up to date for this.
    if (PressedColumn == HotColumn && OnClick) {
      // The handler may free the view and this set with it: the release ends there.
      const bool viewed = view_ != nullptr;
      const std::weak_ptr<const int> alive = viewed ? view_->Lifetime() : std::weak_ptr<const int>();
      const auto handler = OnClick;
      handler(view_, PressedColumn);
      if (viewed && alive.expired()) return;
    }
    PressedColumn = -1;
    Invalidate();
  }
  if (HotColumn != -1 && !PointInHeaderArea(x, y)) {
    HotColumn = -1;
    Invalidate();
  }
  if (TesselColumn* tracked = GetItem(TrackingColumn)) {
    if (view_) {
      const std::weak_ptr<const int> alive = view_->Lifetime();
      view_->UpdateViewportParams();
      if (alive.expired()) return;
    }
    // TrackingColumn still holds the column while the handler runs. If the view is gone
    // afterwards, the rest, including the release of the capture, is skipped.
    if (!RaiseTrack(TrackingColumn, tracked->Width(), tsTrackEnd)) return;
    TrackingColumn = -1;
    // Released above or below the header, the pointer is no longer on the divider, so the resize
    // cursor goes. Within the header's height both stay for a further drag.
    if (y < HeaderArea.Top || y > HeaderArea.Bottom) {
      DividerColumn = -1;
      SetDragCursor(false);
    }
  }
  TrackingColumn = -1;
  ReleaseCapture();
}

void TesselColumns::MouseLeave() {
  // A drag goes on outside the header, so its divider and cursor are kept.
  if (TrackingColumn != -1) return;
  if (HotColumn != -1) {
    HotColumn = -1;
    Invalidate();
  }
  if (DividerColumn != -1) {
    DividerColumn = -1;
    SetDragCursor(false);
  }
}

QString TesselColumns::GetHintText(int x, int y) {
  TesselColumn* c = GetColumnAt(x, y);
  return c ? c->Hint : QString();
}

void TesselColumns::DoShowHint(int x, int y) {
  if (!view_) return;
  // A hint of nothing but blanks counts as none.
  const QString text = GetHintText(x, y).trimmed();
  if (!text.isEmpty()) view_->ShowHint(x, y, text);
}

void TesselColumns::DrawHeaderCaption(TesselDrawDescriptor* d, int index) {
  TesselColumn* column = GetItem(index);
  if (!column || !d->Bitmap) return;
  const TRect r = *d->GetDrawRect();
  vcl::TCanvas& c = d->Bitmap->Canvas();
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.Font.Color = vcl::clBlack;
  QString text = column->Caption();
  int tw = c.TextWidth(text);
  // The margin applies to left and right alignment. In a cell 100 wide with margin 5 and text 40
  // wide, the text starts at 5, 55 or 30 for left, right and centre.
  const int margin = column->Alignment() == taCenter ? 0 : column->Margin();
  if (r.Width() < tw + margin) {
    text = QString::fromStdString(OrbUTILS::ClipString(text.toStdString(), c, r.Width() - margin));
    // Measured again because the right and centre positions depend on the shortened text.
    tw = c.TextWidth(text);
  }
  const int y = r.Top + (r.Height() - c.TextHeight(text)) / 2;
  int x = r.Left + margin;
  if (column->Alignment() == taRightJustify) x = r.Left + r.Width() - margin - tw;
  if (column->Alignment() == taCenter) x = r.Left + (r.Width() - tw) / 2;
  c.TextRect(r, x, y, text);
}

void TesselColumns::DrawHeader(TesselDrawDescriptor* d) {
  if (!d || !d->Bitmap) return;
  // A skin whose object has no piece of the header gets the plain header: a skinned one would
  // draw nothing, and the captions would stand on whatever lies below.
  if (view_ && view_->SkinData() && !view_->SkinDataName().isEmpty() && SkinHasHeader())
    DrawHeaderSkinned(d);
  else
    DrawHeaderPlain(d);
}

// Uses view_ without a test, so callers make sure there is one.
QString TesselColumns::SkinPrefix() const {
  return TesselView::GlobalSkinPrefix + QLatin1Char('.') + view_->SkinPrefix() + QLatin1Char('.') +
         TesselStackView::ColumnHeaderSkinPrefix + QLatin1Char('.');
}

// One rectangle whose name starts with the header's prefix is enough, whatever the case of its
// letters.
bool TesselColumns::SkinHasHeader() const {
  const orb::TesselSkinData* object = view_ ? view_->BackgroundPainter()->SkinObject() : nullptr;
  if (!object) return false;
  const QString base = SkinPrefix();
  for (int i = 0; i < object->RectCount(); ++i)
    if (object->RectAt(i).Name.startsWith(base, Qt::CaseInsensitive)) return true;
  return false;
}

void TesselColumns::DrawHeaderSkinned(TesselDrawDescriptor* d) {
  const bool enabled = !view_->Container() || view_->Container()->isEnabled();
  const QString base = SkinPrefix();
  TesselLayoutSkinPainter& p = headerPainter_;
  p.BeginLayout(QString(), d);
  p.BeginRowAbs(0);
  const int first = FindFirstVisibleColumnIndex();
  for (int i = 0; i < GetCount(); ++i) {
    TesselColumn* column = columns_[i];
    if (!column->Visible()) continue;
    TesselStateFlags flags = 0;
    // Disabled outranks the mouse states, and a pressed column looks pressed only while it is also
    // hot.
    if (!enabled)
      flags = sfDisabled;
    else if (i == HotColumn)
      flags = i == PressedColumn ? sfActivated | sfPressed : sfActivated;
    p.ChangePrefix(base + TesselStateToNamePrefix(flags));
    // The first shown column reaches over the items' left offset, so the dividers stand over
    // the rows'.
    p.LastRect = p.LastClientRect = {};
    // Both rectangles were emptied above, so an empty LastRect here means the split gave the
    // column no room, and it gets no caption.
    if (!p.SplitAbs(column->Width() + (i == first ? view_->VisibleItemsRect().Left : 0)) || p.LastRect.Width() <= 0) continue;
    // The caption goes into the client rectangle if that has an area, otherwise into the whole
    // cell.
    const TRect cell = p.LastClientRect.Width() > 0 && p.LastClientRect.Height() > 0 ? p.LastClientRect : p.LastRect;
    d->PushState();
    *d->GetDrawRect() = cell;
    DrawHeaderCaption(d, i);
    d->PopState();
  }
  // The row is finished under the neutral or disabled prefix, not under the state of the last
  // column.
  p.ChangePrefix(base + TesselStateToNamePrefix(enabled ? 0 : sfDisabled));
  p.EndRow();
  p.EndLayout();
}

void TesselColumns::DrawHeaderPlain(TesselDrawDescriptor* d) {
  // Silver cells outlined in black, the pressed one white.
  const TRect r = *d->GetDrawRect();
  vcl::TCanvas& c = d->Bitmap->Canvas();
  if (view_ && view_->Container()) {
    const QFont f = view_->Container()->font();
    c.Font.Name = f.family();
    // QFont gives -1 as pixel size when the font was set in points; the point size is used then. A
    // negative Font.Height stands for the character height.
    if (f.pixelSize() > 0)
      c.Font.Height = -f.pixelSize();
    else
      c.Font.SetSize(f.pointSize());
  }
  int offset = 0;
  for (int i = 0; i < GetCount(); ++i) {
    TesselColumn* column = columns_[i];
    if (!column->Visible()) continue;
    const TRect cell{r.Left + offset, r.Top, r.Left + offset + column->Width(), r.Bottom};
    // Cells outside HeaderArea are not painted, but their width still counts in offset for the
    // ones after them.
    if (cell.Left < HeaderArea.Right && cell.Right > HeaderArea.Left) {
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      c.Brush.Color = i == PressedColumn ? vcl::RGB(255, 255, 255) : vcl::RGB(192, 192, 192);
      c.Pen.Style = vcl::TPenStyle::psSolid;
      c.Pen.Color = vcl::clBlack;
      c.FillRect(cell);
      // One pixel wider than the cell, so its right border falls on the next cell's left border
      // instead of beside it.
      c.Rectangle({cell.Left, cell.Top, cell.Right + 1, cell.Bottom});
      if (!column->Caption().isEmpty()) {
        d->PushState();
        *d->GetDrawRect() = cell;
        DrawHeaderCaption(d, i);
        d->PopState();
      }
    }
    offset += column->Width();
  }
  // Fills the space to the right of the last column with one empty cell.
  if (r.Left + offset < HeaderArea.Right) {
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = vcl::RGB(192, 192, 192);
    c.Pen.Color = vcl::clBlack;
    c.Rectangle({r.Left + offset, r.Top, HeaderArea.Right, r.Bottom});
  }
}
