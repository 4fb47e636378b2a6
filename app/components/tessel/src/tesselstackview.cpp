/*
 * Lays out, paints and handles input for a vertical list of equally high rows, flat or in
 * collapsible groups, with an optional column header on top. Layout, painting, selection and keys
 * each have a flat and a grouped variant, chosen by showInGroups_. Positions are kept in content
 * pixels; view coordinates add the origin of visibleItemsRect_ and subtract scrollX_ and scrollY_.
 * The mouse dispatchers choose between columns and rows by pointer position and capture. Handlers
 * of focus, selection, scroll and column changes may free the view, so methods take a weak token
 * from Lifetime() beforehand and stop once it has expired.
 */
#include "tessel/tesselstackview.h"

#include <algorithm>

#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;

const QString TesselStackView::ColumnHeaderSkinPrefix = QStringLiteral("ColumnHeader");

TesselStackView::TesselStackView() = default;

// The body runs while the members still exist, so the lifetime ends before they are destroyed.
TesselStackView::~TesselStackView() { EndLifetime(); }

void TesselStackView::SetAutoItemWidth(bool v) { ChangeLayout(autoItemWidth_, v); }

// The layout sums read the margins through here and so work with clamped values, whatever
// ItemsOffsets holds.
TesselItemsOffsets TesselStackView::Offsets() const {
  const TesselItemsOffsets& o = ItemsOffsets;
  return {TesselClampLayoutSize(o.Left), TesselClampLayoutSize(o.Top), TesselClampLayoutSize(o.Right),
          TesselClampLayoutSize(o.Bottom)};
}

// With columns, rows are as wide as the shown columns together, but at least fill the view unless
// autoItemWidthByColumns_ is set. Columns of 300 in a view of 500 give 500, or 300 with the flag;
// in a view of 200 they give 300 either way.
int TesselStackView::GetItemWidth() {
  if (useColumns_) {
    const int w = GetColumnsWidth();
    return !autoItemWidthByColumns_ && visibleItemsRect_.Width() >= w ? visibleItemsRect_.Width() : w;
  }
  return autoItemWidth_ ? visibleItemsRect_.Width() : itemWidth_;
}

// ---- rectangles -------------------------------------------------------------------------------

TRect TesselStackView::ComputeBackgroundRect() {
  if (!container_) return {};
  TRect r{0, 0, container_->width(), container_->height()};
  // Takes the header from a fresh ComputeHeaderArea, not from the area stored in the columns, so
  // the result does not depend on when that was last set.
  if (HeaderShown()) r.Top = ComputeHeaderArea().Bottom;
  // isHidden is about the bar itself: a bar that was not hidden still takes its room while a
  // parent widget is not shown.
  if (!container_->HorizontalScrollBar()->isHidden()) r.Bottom -= container_->HorizontalScrollBar()->height();
  if (!container_->VerticalScrollBar()->isHidden()) r.Right -= container_->VerticalScrollBar()->width();
  return r;
}

TRect TesselStackView::ComputeVisibleItemsRect() {
  if (!container_) return {};
  const TRect a = visibleArea_;
  const TesselItemsOffsets o = Offsets();
  TRect r;
  r.Left = a.Width() < o.Left ? a.Right : a.Left + o.Left;
  r.Right = a.Right - o.Right < r.Left ? r.Left : a.Right - o.Right;
  r.Top = a.Height() < o.Top ? a.Bottom : a.Top + o.Top;
  r.Bottom = a.Bottom - o.Bottom < r.Top ? r.Top : a.Bottom - o.Bottom;
  return r;
}

TesselSize TesselStackView::ComputeItemsBound() {
  if (!container_ || !container_->Collection()) return {};
  if (showInGroups_) return ComputeItemsBoundGrouped();
  // The 64-bit count keeps the product below from overflowing before it is clamped. n rows have n
  // - 1 spacings: three rows of 20 with a spacing of 2 are 64 high, plus the margins.
  const long long n = container_->Collection()->GetCount();
  if (n == 0) return {};
  const TesselItemsOffsets o = Offsets();
  return {GetItemWidth() + o.Left, TesselClampExtent(n * itemHeight_ + (n - 1) * lineSpacing_ + o.Top + o.Bottom)};
}

// ---- hit testing ------------------------------------------------------------------------------

TesselItem* TesselStackView::GetItemAt(int x, int y, TRect* itemRect) {
  if (!container_ || !container_->Collection() || !TesselPointInRect(visibleArea_, {x, y})) return nullptr;
  if (showInGroups_) return ItemOf(GetItemAtGrouped(x, y, itemRect));
  const TRect& items = visibleItemsRect_;
  const int cx = x - items.Left + scrollX_, cy = y - items.Top + scrollY_;
  if (cx < 0 || cy < 0 || cx > GetItemWidth()) return nullptr;
  const int row = cy / Pitch();
  // The line spacing under a row belongs to no item. With rows 20 high and a pitch of 22, cy = 43
  // is 21 pixels into row 1 and misses, while cy = 42 still hits, as the bottom edge is included.
  if (row >= container_->Collection()->GetCount() || cy - row * Pitch() > itemHeight_) return nullptr;
  if (itemRect) {
    const int left = items.Left - scrollX_, top = items.Top + row * Pitch() - scrollY_;
    *itemRect = {left, top, left + GetItemWidth(), top + itemHeight_};
  }
  return container_->Collection()->GetItem(row);
}

// A flat index has no rect of its own in the grouped layout; GetItemRectGrouped serves there.
TRect TesselStackView::GetItemRect(int index) {
  if (showInGroups_) return {};
  const TRect& items = visibleItemsRect_;
  const int left = items.Left - scrollX_, top = GetItemPosition(index) + items.Top - scrollY_;
  return {left, top, left + GetItemWidth(), top + itemHeight_};
}

void TesselStackView::MakeVisible(int index, bool smooth) {
  // A locked view's layout may be stale (rows added under the lock); bring it up to date first.
  // The scroll offsets' handler may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  if (IsUpdatingLocked()) UpdateViewportParams();
  if (alive.expired() || !container_ || !container_->Collection() || index < 0 || index >= container_->Collection()->GetCount()) return;
  // The index counts through the whole collection and is translated to a group and a row first.
  if (showInGroups_) {
    TesselGroupedCollection* coll = GroupedCollection();
    const TesselGroupedItemInfo at = coll ? coll->TranslateIndexToGroup(index, {}) : TesselGroupedItemInfo{};
    if (at.ItemIndex >= 0) MakeVisibleGrouped(at, smooth);
    return;
  }
  auto* bar = container_->VerticalScrollBar();
  // With the bar hidden there is nothing to scroll.
  if (bar->isHidden()) return;
  // The bar is where the view is going; the offset lags behind it while the view glides.
  const int pos = Option(voScrollAlignment) ? scrollY_ : bar->Position();
  const int itemsH = visibleItemsRect_.Height();
  const int top = GetItemPosition(index);
  // Scrolls as little as needed. For a row 20 high at 220 in a view of 100, a position of 300 goes
  // back to 220, positions from 140 to 220 already show the whole row, and 100 moves on to 140.
  // With aligned scrolling and a pitch of 22, that last case gives 220 - 3 * 22 + 1 = 155.
  int target;
  if (pos > top)
    target = top;
  else if (pos >= top - itemsH + itemHeight_)
    return;
  else if (Option(voScrollAlignment) && itemsH >= Pitch())
    target = top - (itemsH / Pitch() - 1) * Pitch() + 1;
  else if (Option(voScrollAlignment))
    target = top;  // rows farther apart than the page is high: the row's own top
  else
    target = top - (itemsH - itemHeight_);
  ScrollTo(target, smooth);
}

// Returns the signed distance to the next aligned position, negative when going back, rather than
// the position itself.
int TesselStackView::GetScrollIncrementSizeY(bool forward, int position) {
  if (!container_ || !container_->Collection()) return 0;
  return showInGroups_ ? GetScrollIncrementSizeYGrouped(forward, position)
                       : GetScrollIncrementSizeYSimple(forward, position);
}

// With a pitch of 22 and a spacing of 2, position 50 goes forward to 66 (+16) and back to 44 (-6).
// From 64, inside the spacing above row 3, forward goes to row 4 at 88. Going back from an aligned
// 44 yields 22, because one pixel is taken off before the division.
int TesselStackView::GetScrollIncrementSizeYSimple(bool forward, int position) {
  // A position inside the line spacing above a row already counts as that row.
  const int n = forward ? (position + lineSpacing_) / Pitch() + 1 : (position - 1) / Pitch();
  return n * Pitch() - position;
}

int TesselStackView::GetScrollIncrementSizeYGrouped(bool forward, int position) {
  // The aligned positions: the top of every shown group with rows and the top of each of its
  // rows but the first (which goes with the header).
  TesselGroups* groups = Groups();
  if (!groups) return 0;
  // The fallback when no aligned position is found: the last full page going forward, the very top
  // going back.
  int target = forward ? rangeY_.Max - rangeY_.PageSize : 0;
  const int count = groups->GetCount();
  auto hasRows = [](TesselGroup* g) { return g->Expanded() && g->GetItemsCount() > 0; };
  // offset is the running content top of group g. found stays -1 until a group holding the
  // position is reached; the code after the loop then needs row and bodyTop of that group.
  int offset = 0, row = -1, found = -1, bodyTop = 0;
  for (int g = 0; g < count; ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (!group || !group->Visible()) continue;
    const int h = ComputeGroupHeight(group);
    // A position exactly on a group's end counts as past the group going forward, but as still
    // inside it going back.
    if (forward ? offset + h <= position : offset + h < position) {
      // Going back, each passed group leaves its last row as the candidate, so the nearest one
      // wins. The only row of a group goes with its header, so there the group's top is taken.
      if (!forward && hasRows(group)) target = group->GetItemsCount() > 1 ? offset + h - itemHeight_ : offset;
      offset = Advance(offset, h + groupAfterSpacing_);
      continue;
    }
    if (!hasRows(group)) {
      offset = Advance(offset, groupHeaderHeight_ + groupAfterSpacing_);
      continue;
    }
    // The position lies in the gap before this group, so the group's top is the next stop.
    if (forward && offset > position) {
      target = offset;
      break;
    }
    // From within the header or the first row, the step back ends at the group's top, as these two
    // are shown together.
    if (!forward && offset < position && offset + groupHeaderHeight_ + groupBeforeSpacing_ + Pitch() > position) {
      target = offset;
      break;
    }
    bodyTop = offset + groupHeaderHeight_ + groupBeforeSpacing_;
    // Going back, the row is rounded up, so that a partly scrolled row stops at its own top. At 50
    // pixels into the body with a pitch of 22, 49 / 22 + 1 = 3, and the target is row 2 at 44;
    // exactly at 44 the result is 2, and the target is row 1 at 22.
    row = bodyTop > position ? 0
          : forward          ? (position - bodyTop + lineSpacing_) / Pitch()
                             : (position - bodyTop - 1) / Pitch() + 1;
    found = g;
    break;
  }
  // The loop settled the target without needing a row, or ran out of groups.
  if (found < 0) return target - position;
  TesselGroup* group = groups->GetItem(found);
  if (forward) {
    if (row + 1 < group->GetItemsCount()) {
      target = bodyTop + (row + 1) * Pitch();
    } else {
      // The top of the next shown group with rows.
      int o = Advance(offset, ComputeGroupHeight(group) + groupAfterSpacing_);
      for (int g = found + 1; g < count; ++g) {
        TesselGroup* next = groups->GetItem(g);
        if (!next || !next->Visible()) continue;
        if (hasRows(next)) {
          target = o;
          break;
        }
        o = Advance(o, ComputeGroupHeight(next) + groupAfterSpacing_);
      }
    }
  } else if (row >= 2) {
    target = bodyTop + (row - 1) * Pitch();
  } else if (row == 1) {
    target = offset;
  } else {
    // The last row of the nearest earlier shown group with rows.
    int o = offset;
    for (int g = found - 1; g >= 0; --g) {
      TesselGroup* prev = groups->GetItem(g);
      if (!prev || !prev->Visible()) continue;
      const int h = ComputeGroupHeight(prev);
      if (hasRows(prev)) {
        // o is the top of the following group, so the end of prev lies groupAfterSpacing_ above
        // it, and its last row starts one item height higher.
        target = prev->GetItemsCount() > 1 ? o - groupAfterSpacing_ - itemHeight_ : o - h - groupAfterSpacing_;
        break;
      }
      o = Advance(o, -(h + groupAfterSpacing_));
    }
  }
  return target - position;
}

// ---- painting ---------------------------------------------------------------------------------

void TesselStackView::DrawRow(TesselDrawDescriptor* d, int index, const TRect& row) {
  TesselItem* item = container_->Collection()->GetItem(index);
  if (!item) return;
  d->PushState();
  *d->GetDrawRect() = row;
  container_->ItemView()->DrawItem(item, d, GetItemState(index, row));
  d->PopState();
}

void TesselStackView::ClipToVisibleArea(TesselDrawDescriptor* d) {
  if (d->Bitmap) d->Bitmap->Canvas().IntersectClipRect(visibleArea_);
}

void TesselStackView::DrawItems(TesselDrawDescriptor* d) {
  if (!container_ || !container_->Collection() || !container_->ItemView()) return;
  // A row scrolled by part of its height is cut at the visible area: it never shows under the
  // column header or the scroll bars (the caller restores the clip).
  ClipToVisibleArea(d);
  if (showInGroups_) {
    // A repaint asked for a single item draws just that row. Otherwise mode 1 paints the groups
    // without headers, which DrawAfterItems adds.
    if (auto* info = dynamic_cast<TesselInvalidateInfoItemGrouped*>(d->InvalidateInfo()))
      DrawRowGrouped(d, info->Info, GetItemRectGrouped(info->Info));
    else
      DrawItemsGrouped(d, 1);
    return;
  }
  if (auto* info = dynamic_cast<TesselInvalidateInfoItem*>(d->InvalidateInfo())) {
    DrawRow(d, info->ItemIndex, GetItemRect(info->ItemIndex));
    return;
  }
  DrawItemsSimple(d);
}

void TesselStackView::DrawItemsSimple(TesselDrawDescriptor* d) {
  const int count = container_->Collection()->GetCount();
  const TRect& items = visibleItemsRect_;
  // The top margin is taken off because rows scroll through it and stay visible there. With a
  // scroll of 50, a margin of 4 and a pitch of 22, drawing starts at 46 / 22 = row 2. A scroll
  // smaller than the margin starts at row 0.
  for (int i = std::max(0, (scrollY_ - Offsets().Top) / Pitch()); i < count; ++i) {
    const int top = items.Top + GetItemPosition(i) - scrollY_;
    // Rows only go further down from here, so the first one below the area ends the loop.
    if (top >= visibleArea_.Bottom) break;
    const int left = items.Left - scrollX_;
    DrawRow(d, i, {left, top, left + GetItemWidth(), top + itemHeight_});
  }
}

// ---- selection --------------------------------------------------------------------------------

void TesselStackView::AfterMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TesselSelectedItems* sel = GetSelectedItems();
  // Only Shift with multiple selection is handled below, as a range from the last anchor; other
  // presses take the ordinary path.
  if (!(s & vcl::ssShift) || !sel->GetMultiSelect()) {
    if (showInGroups_)
      AfterMouseDownGrouped(b, s, x, y);
    else
      TesselView::AfterMouseDown(b, s, x, y);
    return;
  }
  if (!container_ || !container_->ItemView()) return;
  TRect r;
  if (showInGroups_) {
    TesselSelectedItemsGrouped* grouped = GroupedSelection();
    if (!grouped) return;
    const TesselGroupedItemInfo info = GetItemAtGrouped(x, y, &r);
    TesselItem* item = ItemOf(info);
    if (!item || !container_->ItemView()->ItemHitTest(x, y, item, r)) return;
    // Handlers of the focus change may change the items: the range goes to the pressed
    // position where it went, and there is none once it is removed.
    const TesselSelectedItemsGrouped::HeldInfo pressed(grouped, info);
    grouped->SetFocusedItemIndexGrouped(pressed.Info());
    if (pressed.Info().ItemIndex >= 0 && Guards()) ItemShiftSelectionGrouped(pressed.Info());
    return;
  }
  TesselItem* item = GetItemAt(x, y, &r);
  if (!item || !container_->ItemView()->ItemHitTest(x, y, item, r)) return;
  const TesselSelectedItems::HeldIndex pressed(sel, item->GetIndex());
  const std::weak_ptr<const int> alive = Lifetime();
  // The focus moves before the range is selected. The held index follows the pressed item through
  // the handlers and is negative once the item is gone.
  sel->SetFocusedItemIndex(pressed.Index());
  if (!alive.expired() && pressed.Index() >= 0 && Guards()) ItemShiftSelectionSimple(pressed.Index());
}

// Selects all rows between the anchor lastPressedIndex_ and index, replacing the former selection.
// The anchor does not move, so a later Shift press measures from the same row again.
void TesselStackView::ItemShiftSelectionSimple(int index) {
  TesselSelectedItems* sel = GetSelectedItems();
  const int n = sel->GetCount();
  if (n == 1 && sel->IsSelected(index)) return;
  if (index < 0) return;
  // With nothing selected or no anchor yet, the pressed row becomes the anchor and the whole
  // selection.
  if (n == 0 || lastPressedIndex_ < 0) {
    lastPressedIndex_ = index;  // first, so that it follows what the selection's handlers do
    sel->Select(index);
    return;
  }
  // The selection's handlers may free this view: the range ends there.
  const std::weak_ptr<const int> alive = Lifetime();
  sel->Clear();
  if (alive.expired()) return;
  const int step = index >= lastPressedIndex_ ? 1 : -1;
  // Runs from the anchor in either direction with both ends included: anchor 5 and index 2 select
  // 5, 4, 3, 2. The end is tested after selecting, so an anchor equal to index still selects its
  // one row.
  for (int i = lastPressedIndex_;; i += step) {
    sel->Select(i);
    if (alive.expired() || i == index) break;
  }
}

// The grouped form of the range: it walks from the anchor towards the target by row and then by
// group.
void TesselStackView::ItemShiftSelectionGrouped(TesselGroupedItemInfo target) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  TesselGroups* groups = Groups();
  if (!sel || !groups || target.ItemIndex < 0) return;
  const int n = sel->GetCountGrouped();
  if (n == 1 && sel->IsSelected(target)) return;
  TesselGroupedItemInfo& anchor = lastPressedGrouped_;
  if (n == 0 || anchor.ItemIndex < 0 || anchor.GroupIndex < 0) {
    sel->Select(target);
    anchor = target;
    return;
  }
  // The selection's handlers may free this view: the range ends there.
  const std::weak_ptr<const int> alive = Lifetime();
  sel->Clear();
  if (alive.expired()) return;
  // Groups are compared first, and rows only within the same group.
  const bool forward = anchor.GroupIndex < target.GroupIndex ||
                       (anchor.GroupIndex == target.GroupIndex && anchor.ItemIndex < target.ItemIndex);
  // The anchor or the target may name a position its group no longer has; the walk then ends
  // when it leaves the first or the last group.
  const int groupCount = groups->GetCount();
  TesselGroupedItemInfo cur = anchor;
  // Stops short of the target, which the call after the loop adds. In a first group of three rows,
  // an anchor at row 1 and a target at row 0 of the second group select rows 1 and 2 here and the
  // target afterwards.
  while (!(cur == target) && cur.GroupIndex >= 0 && cur.GroupIndex < groupCount) {
    sel->Select(cur);
    if (alive.expired()) return;
    if (forward) {
      if (++cur.ItemIndex >= GroupItemCount(cur.GroupIndex)) cur = {0, cur.GroupIndex + 1};
    } else if (--cur.ItemIndex < 0) {
      --cur.GroupIndex;
      cur.ItemIndex = GroupItemCount(cur.GroupIndex) - 1;
    }
  }
  sel->Select(target);
}

// Gives 0 when there are no groups or no such group, so callers can compare row numbers with the
// result without testing for null.
int TesselStackView::GroupItemCount(int groupIndex) {
  TesselGroups* groups = Groups();
  TesselGroup* group = groups ? groups->GetItem(groupIndex) : nullptr;
  return group ? group->GetItemsCount() : 0;
}

void TesselStackView::AreaSelectionSelectItems() {
  if (showInGroups_)
    AreaSelectionSelectItemsGrouped();
  else
    AreaSelectionSelectItemsSimple();
}

// Turns the dragged area into content coordinates, whichever way it was drawn. A drag from y = 100
// up to 40 with the rows starting at 0 and a scroll of 30 gives a band from 70 to 130. False means
// that it lies wholly left of, above or right of the rows; below them, the callers' loops find
// nothing.
bool TesselStackView::AreaInContent(TRect& band) {
  const TRect& items = visibleItemsRect_;
  band.Left = std::min(areaAnchor_.X, areaPoint_.X) - items.Left + scrollX_;
  band.Right = std::max(areaAnchor_.X, areaPoint_.X) - items.Left + scrollX_;
  band.Top = std::min(areaAnchor_.Y, areaPoint_.Y) - items.Top + scrollY_;
  band.Bottom = std::max(areaAnchor_.Y, areaPoint_.Y) - items.Top + scrollY_;
  return !(band.Right < 0 || band.Bottom < 0 || band.Left > GetItemWidth());
}

void TesselStackView::AreaSelectionSelectItemsSimple() {
  if (!container_ || !container_->Collection()) return;
  TesselSelectedItems* sel = GetSelectedItems();
  // The selection's handlers may free this view or the container or change the items: each
  // row is checked.
  const std::weak_ptr<const int> alive = Lifetime();
  // A plain drag replaces the selection. With Shift the band is added to it, and with Ctrl the
  // rows in the band are toggled.
  if (!(mouseDownShift_ & (vcl::ssCtrl | vcl::ssShift))) sel->Clear();
  if (alive.expired() || !container_ || !container_->Collection()) return;
  TRect band;
  if (!AreaInContent(band)) return;
  const int last = std::min(band.Bottom / Pitch(), container_->Collection()->GetCount() - 1);
  // Adding the spacing makes a band that begins in the gap under a row start at the next one: with
  // a spacing of 2 and a pitch of 22, a top of 21 gives 23 / 22 = row 1. Collection and lifetime
  // are tested again on each pass because each selection change runs handlers.
  for (int row = (band.Top + lineSpacing_) / Pitch();
       !alive.expired() && row <= last && container_ && container_->Collection() &&
       row < container_->Collection()->GetCount();
       ++row) {
    if ((mouseDownShift_ & vcl::ssCtrl) && sel->IsSelected(row))
      sel->Deselect(row);
    else
      sel->Select(row);
  }
}

void TesselStackView::AreaSelectionSelectItemsGrouped() {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  TesselGroups* groups = Groups();
  if (!sel || !groups) return;
  // The selection's handlers may free this view: the band's selection ends there.
  const std::weak_ptr<const int> alive = Lifetime();
  if (!(mouseDownShift_ & (vcl::ssCtrl | vcl::ssShift))) sel->Clear();
  if (alive.expired()) return;
  TRect band;
  if (!AreaInContent(band)) return;
  // The running content top of group g; it must grow by the group's height and the spacing after
  // it for every group that takes room.
  int offset = 0;
  for (int g = 0; g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    const int h = ComputeGroupHeight(group);
    // A height of 0 marks a hidden group, which takes no spacing either.
    if (h == 0) continue;
    // Groups that end above the band, and groups without rows (collapsed or empty), are passed.
    if (offset + h < band.Top || !group->Expanded() || group->GetItemsCount() == 0) {
      offset = Advance(offset, h + groupAfterSpacing_);
      // Groups lie in order, so once the band ends above the next one nothing further can be hit.
      if (band.Bottom < offset) return;
      continue;
    }
    const int bodyTop = offset + groupHeaderHeight_ + groupBeforeSpacing_;
    if (band.Bottom < bodyTop) return;
    // Counted from the top of the group's rows; a band that starts above them begins with row 0.
    const int first = band.Top - bodyTop <= 0 ? 0 : (band.Top - bodyTop + lineSpacing_) / Pitch();
    const int last = std::min(h - groupHeaderHeight_ - groupBeforeSpacing_, band.Bottom - bodyTop) / Pitch();
    for (int row = first; row <= last; ++row) {
      const TesselGroupedItemInfo info{row, g};
      if ((mouseDownShift_ & vcl::ssCtrl) && sel->IsSelected(info))
        sel->Deselect(info);
      else
        sel->Select(info);
      if (alive.expired()) return;
    }
    offset = Advance(offset, h + groupAfterSpacing_);
    if (band.Bottom < offset) return;
  }
}

// ---- keys -------------------------------------------------------------------------------------

void TesselStackView::KeyDown(int key, TShiftState shift, bool& handled) {
  // The handlers of the focus, selection and scroll changes may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  // The codes of the two page keys, End and Home are consecutive, as are those of the four arrows
  // below, so a range test covers each set.
  if (key >= vcl::VK_PRIOR && key <= vcl::VK_HOME) ProcessNavigateKey(key, handled);
  if (alive.expired()) return;
  if (key >= vcl::VK_LEFT && key <= vcl::VK_DOWN) ProcessArrowKey(key, shift, handled);
  if (alive.expired()) return;
  if (!handled) ProcessHotKey(key, shift, handled);
}

void TesselStackView::ProcessArrowKey(int key, TShiftState shift, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  if (showInGroups_)
    ProcessArrowKeyGrouped(key, shift, handled);
  else
    ProcessArrowKeySimple(key, shift, handled);
}

void TesselStackView::ProcessArrowKeySimple(int key, TShiftState shift, bool& handled) {
  const int count = container_->Collection()->GetCount();
  if (count == 0) return;
  TesselSelectedItems* sel = GetSelectedItems();
  const int f = sel->FocusedItemIndex();
  int target = f;
  // Without a focus any arrow key goes to the first row. handled is left alone there, as it is for
  // the sideways arrows.
  if (f == -1) {
    target = 0;
  } else if (key == vcl::VK_UP) {
    target = f - 1;
    handled = true;
  } else if (key == vcl::VK_DOWN) {
    target = f + 1;
    handled = true;
  }
  target = std::clamp(target, 0, count - 1);
  // Nothing is reselected when the focus cannot move, for example at the last row; the row is
  // still scrolled into view at the end.
  if (target != f) {
    // Handlers of the focus change may change the items: the key goes on with the target item
    // where it went, and ends once it is removed.
    const TesselSelectedItems::HeldIndex to(sel, target);
    const std::weak_ptr<const int> alive = Lifetime();
    sel->SetFocusedItemIndex(target);
    if (alive.expired() || to.Index() < 0 || !container_ || !container_->Collection()) return;
    target = to.Index();
    // Shift alone extends the range from the anchor; otherwise the target becomes both the anchor
    // and the only selected row.
    if (!(shift & vcl::ssCtrl) && (shift & vcl::ssShift) && sel->GetMultiSelect()) {
      ItemShiftSelectionSimple(target);
    } else {
      // The anchor is set first, so that it follows what the handlers of these changes do.
      lastPressedIndex_ = target;
      sel->Clear();
      if (!alive.expired() && to.Index() >= 0 && Guards()) sel->Select(to.Index());
    }
    if (alive.expired()) return;
  }
  MakeVisible(target, true);
}

void TesselStackView::ProcessNavigateKey(int key, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  if (showInGroups_)
    ProcessNavigateKeyGrouped(key, handled);
  else
    ProcessNavigateKeySimple(key, handled);
}

void TesselStackView::ProcessNavigateKeySimple(int key, bool& handled) {
  const int count = container_->Collection()->GetCount();
  if (count == 0) return;
  TesselSelectedItems* sel = GetSelectedItems();
  const int f = sel->FocusedItemIndex();
  // Whole rows in a page, rounded down; this is how far the focus moves with the page keys.
  const int page = visibleArea_.Height() / Pitch();
  // The page turns from where the view stood before the focus moved (which may scroll it).
  auto* bar = container_->VerticalScrollBar();
  int p = bar->Position();
  int target = f;
  switch (key) {
    case vcl::VK_PRIOR: target = f - page; break;
    case vcl::VK_NEXT: target = f + page; break;
    case vcl::VK_END: target = count - 1; break;
    case vcl::VK_HOME: target = 0; break;
    default: return;
  }
  handled = true;
  // A page that overshoots ends at the first or last row, and so does a start without a focus,
  // where f is -1.
  target = std::clamp(target, 0, count - 1);
  // When the target is already the only selected row, clearing and selecting it again would only
  // run the handlers for nothing.
  const bool alone = sel->GetCount() == 1 && sel->IsSelected(target);
  if (target != f || !alone) {
    // As with the arrow keys: the target item is followed through the focus change's handlers.
    const TesselSelectedItems::HeldIndex to(sel, target);
    const std::weak_ptr<const int> alive = Lifetime();
    sel->SetFocusedItemIndex(target);
    if (alive.expired() || to.Index() < 0 || !container_ || !container_->Collection()) return;
    target = to.Index();
    lastPressedIndex_ = target;
    if (!alone) {
      if (sel->GetCount() > 0) sel->Clear();
      if (!alive.expired() && Guards()) sel->Select(target);
    }
    if (alive.expired()) return;
  }
  // The selection's handlers may have freed the container (and its bars) or unbound this view.
  if (!container_) return;
  if (key == vcl::VK_HOME || key == vcl::VK_END) {
    MakeVisible(target, true);
    return;
  }
  bar = container_->VerticalScrollBar();
  if (bar->isHidden()) return;
  const int ps = rangeY_.PageSize;
  const int y = GetItemPosition(std::max(f, 0));
  // If the former focus row was in view, it is first brought fully in, and the view then moves by
  // as many rows as a page. With a pitch of 22, a page of 4 rows, position 0 and focus on row 3 at
  // 66, the view goes to 88 and the focus to row 7 at 154, again 66 below the top. If that row was
  // out of view, the target goes to the top.
  if (f >= 0 && p < y + itemHeight_ && y < p + ps) {
    if (p > y)
      p = y;
    else if (y > p + ps - itemHeight_)
      p = y + itemHeight_ - ps;
    p += (key == vcl::VK_PRIOR ? -1 : 1) * Pitch() * page;
  } else {
    p = GetItemPosition(target);
  }
  bar->SetPosition(p);
}

// Moves the focus and makes the target the only selected row. The caller must have checked that
// there is a grouped selection.
void TesselStackView::MoveGroupedFocus(TesselGroupedItemInfo target) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  // Handlers of the focus change may change the items and groups: the key goes on with its
  // target where it went, and ends once it is removed.
  const TesselSelectedItemsGrouped::HeldInfo to(sel, target);
  const std::weak_ptr<const int> alive = Lifetime();
  sel->SetFocusedItemIndexGrouped(target);
  if (alive.expired() || to.Info().ItemIndex < 0 || !Guards()) return;
  target = to.Info();
  const bool alone = sel->GetCountGrouped() == 1 && sel->IsSelected(target);
  // The anchor moves even when the selection is already right, so that a later Shift range starts
  // from here.
  lastPressedGrouped_ = target;
  if (alone) return;
  if (sel->GetCountGrouped() > 0 || sel->GetCount() > 0) sel->Clear();
  if (!alive.expired() && to.Info().ItemIndex >= 0 && Guards()) sel->Select(to.Info());
}

void TesselStackView::ProcessArrowKeyGrouped(int key, TShiftState shift, bool& handled) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  if (!sel || !Groups()) return;
  const TesselGroupedItemInfo f = sel->FocusedItemGrouped();
  TesselGroupedItemInfo target = f;
  if (f.ItemIndex == -1) {
    target = {0, 0};
  } else if (key == vcl::VK_UP) {
    // Within a group the focus moves by one row; at its first row it goes to the last row of the
    // group that FindPrevGroupIndex names. If there is none, the target stays the focus and only
    // scrolling follows.
    if (f.ItemIndex > 0) {
      target = {f.ItemIndex - 1, f.GroupIndex};
    } else if (const int p = FindPrevGroupIndex(f.GroupIndex); p >= 0) {
      target = {GroupItemCount(p) - 1, p};
    }
    handled = true;
  } else if (key == vcl::VK_DOWN) {
    if (f.ItemIndex < GroupItemCount(f.GroupIndex) - 1) {
      target = {f.ItemIndex + 1, f.GroupIndex};
    } else if (const int n = FindNextGroupIndex(f.GroupIndex); n >= 0) {
      target = {0, n};
    }
    handled = true;
  }
  if (!(target == f)) {
    const bool extend = !(shift & vcl::ssCtrl) && (shift & vcl::ssShift) && sel->GetMultiSelect();
    // As with the flat keys: the target is followed through the focus change's handlers.
    const TesselSelectedItemsGrouped::HeldInfo to(sel, target);
    const std::weak_ptr<const int> alive = Lifetime();
    sel->SetFocusedItemIndexGrouped(target);
    if (alive.expired() || to.Info().ItemIndex < 0 || !Guards()) return;
    target = to.Info();
    // Extending keeps the anchor, which is the fixed end of the range; a plain move renews it
    // after the handlers have run.
    if (extend) {
      ItemShiftSelectionGrouped(target);
    } else {
      sel->Clear();
      if (alive.expired()) return;
      if (to.Info().ItemIndex >= 0 && Guards()) sel->Select(to.Info());
      if (alive.expired()) return;
      lastPressedGrouped_ = to.Info();
    }
    if (alive.expired()) return;
  }
  MakeVisibleGrouped(target, true);
}

void TesselStackView::ProcessNavigateKeyGrouped(int key, bool& handled) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  if (!sel || !Groups()) return;
  if (key < vcl::VK_PRIOR || key > vcl::VK_HOME) return;
  const TesselGroupedItemInfo f = sel->FocusedItemGrouped();
  // The page turns from where the view stood before the focus moved (which may scroll it).
  auto* bar = container_->VerticalScrollBar();
  int p = bar->Position();
  const int ps = rangeY_.PageSize;
  // The page is measured from this row, which may differ from the focus f when there is none. The
  // comparison with f further down must therefore use f itself.
  TesselGroupedItemInfo from = f;
  if (from.ItemIndex < 0 || from.GroupIndex < 0) {
    // Without a focus the pages turn from the first shown row.
    const int g = FindNextGroupIndex(-1);
    if (g < 0) return;
    from = {0, g};
  }
  TesselGroupedItemInfo target = from;
  handled = true;
  if (key == vcl::VK_HOME) {
    if (const int g = FindNextGroupIndex(-1); g >= 0) target = {0, g};
  } else if (key == vcl::VK_END) {
    if (const int g = FindPrevGroupIndex(Groups()->GetCount()); g >= 0) target = {GroupItemCount(g) - 1, g};
  } else {
    const int y0 = GetItemPositionGrouped(from);
    TesselGroupedItemInfo cur = from;
    if (key == vcl::VK_PRIOR) {
      // Goes back row by row and across groups until the distance reaches a page: from a row at
      // 300 with a page of 100 it stops at the first row at 200 or above. Headers and gaps count
      // in the distance, so the number of rows varies.
      while (y0 - GetItemPositionGrouped(cur) < ps) {
        if (cur.ItemIndex > 0) {
          --cur.ItemIndex;
          continue;
        }
        const int g = FindPrevGroupIndex(cur.GroupIndex);
        if (g < 0) break;
        cur = {GroupItemCount(g) - 1, g};
      }
      cur.ItemIndex = std::min(cur.ItemIndex, GroupItemCount(cur.GroupIndex) - 1);
      if (y0 - GetItemPositionGrouped(cur) < ps / 2) cur.ItemIndex = 0;
    } else {
      // The same walk downwards; it ends at the last row when no further group is found.
      while (GetItemPositionGrouped(cur) - y0 < ps) {
        if (cur.ItemIndex + 1 < GroupItemCount(cur.GroupIndex)) {
          ++cur.ItemIndex;
          continue;
        }
        const int g = FindNextGroupIndex(cur.GroupIndex);
        if (g < 0) break;
        cur = {0, g};
      }
      cur.ItemIndex = std::min(cur.ItemIndex, GroupItemCount(cur.GroupIndex) - 1);
      if (GetItemPositionGrouped(cur) - y0 < ps / 2) cur.ItemIndex = GroupItemCount(cur.GroupIndex) - 1;
    }
    target = cur;
  }
  const bool alone = sel->GetCountGrouped() == 1 && sel->IsSelected(target);
  if (!(target == f) || !alone) {
    const std::weak_ptr<const int> alive = Lifetime();
    MoveGroupedFocus(target);
    // Handlers of the focus and selection changes may have freed this view, the container and
    // its bar.
    if (alive.expired() || !Guards()) return;
    // Fetched again, since the handlers may have changed the container's state in the meantime.
    bar = container_->VerticalScrollBar();
  }
  if (key == vcl::VK_HOME || key == vcl::VK_END) {
    MakeVisibleGrouped(target, true);
    return;
  }
  if (bar->isHidden()) return;
  // At the very first row the view goes to the top of the group instead of the row, so that its
  // header comes into sight too.
  if (key == vcl::VK_PRIOR && target.ItemIndex == 0 && FindPrevGroupIndex(target.GroupIndex) < 0) {
    bar->SetPosition(GetGroupOffset(target.GroupIndex));
    return;
  }
  const int y = GetItemPositionGrouped(from), t = GetItemPositionGrouped(target);
  if (p < y + itemHeight_ && y < p + ps) {
    if (p > y)
      p = y;
    else if (y > p + ps - itemHeight_)
      p = y + itemHeight_ - ps;
    // The view moves by as much as the focus did, so the focus keeps its place: from a row at 150
    // with position 100 to one at 250, the position becomes 200 and the row stays 50 below the
    // top.
    p += t - y;
  } else {
    p = t;
  }
  bar->SetPosition(p);
}

void TesselStackView::ProcessHotKey(int key, TShiftState shift, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  // Both codes are marked handled with or without Ctrl, but only Ctrl selects all items.
  if (key != 65 && key != 97) return;
  if (shift & vcl::ssCtrl) GetSelectedItems()->SelectAll();
  handled = true;
}

// ---- groups -----------------------------------------------------------------------------------

void TesselStackView::SetShowInGroups(bool v) {
  if (v == showInGroups_) return;
  BeginUpdate();
  // The mode changes before the viewport is invalidated, so the new layout is computed for the new
  // mode.
  showInGroups_ = v;
  // The range anchors name positions of the other layout.
  lastPressedIndex_ = -1;
  lastPressedGrouped_ = {};
  InvalidateViewportParams();
  EndUpdate();
}

// Null when the collection is not a grouped one or has no groups object; callers test for that.
TesselGroups* TesselStackView::Groups() {
  TesselGroupedCollection* coll = GroupedCollection();
  return coll ? coll->GetGroups() : nullptr;
}

// A hidden group gives 0, which callers take as a sign to skip it along with its spacing. A
// collapsed or empty one is only its header. With a header of 24, a spacing of 4 before the rows,
// a pitch of 22, a line spacing of 2 and three rows, the height is 24 + 66 + 4 - 2 = 92.
int TesselStackView::ComputeGroupHeight(TesselGroup* group) {
  if (!group || !group->Visible()) return 0;
  const int n = group->GetItemsCount();
  if (!group->Expanded() || n == 0) return groupHeaderHeight_;
  return TesselClampExtent(groupHeaderHeight_ + (long long)n * Pitch() + groupBeforeSpacing_ - lineSpacing_);
}

// Adds up the shown groups before the given one. With heights of 92 and 24 and a spacing of 6
// after each, group 2 starts at 128. An index beyond the last group gives the end of them all.
int TesselStackView::GetGroupOffset(int groupIndex) {
  TesselGroups* groups = Groups();
  if (!groups) return 0;
  int offset = 0;
  for (int g = 0; g < std::min(groupIndex, groups->GetCount()); ++g)
    if (const int h = ComputeGroupHeight(groups->GetItem(g)); h > 0) offset = Advance(offset, h + groupAfterSpacing_);
  return offset;
}

TesselSize TesselStackView::ComputeItemsBoundGrouped() {
  TesselGroups* groups = Groups();
  if (!groups) return {};
  long long sum = 0;
  for (int g = 0; g < groups->GetCount(); ++g)
    if (const int h = ComputeGroupHeight(groups->GetItem(g)); h > 0) sum += h + groupAfterSpacing_;
  // No shown group means no content, and there is no trailing spacing to take off either.
  if (sum == 0) return {};
  const TesselItemsOffsets o = Offsets();
  // Each group was added with the spacing after it, so the last one's is removed: 128 for the two
  // groups above becomes 122, plus the margins.
  return {GetItemWidth() + o.Left, TesselClampExtent(o.Top + o.Bottom + sum - groupAfterSpacing_)};
}

// Converts a content position to a row rect in view coordinates, the counterpart of the scroll
// sums in the hit tests.
TRect TesselStackView::RowRect(int contentTop) {
  const int left = visibleItemsRect_.Left - scrollX_, top = visibleItemsRect_.Top + contentTop - scrollY_;
  return {left, top, left + GetItemWidth(), top + itemHeight_};
}

TesselGroupedItemInfo TesselStackView::GetItemAtGrouped(int x, int y, TRect* itemRect) {
  TesselGroups* groups = Groups();
  if (!showInGroups_ || !groups || !TesselPointInRect(visibleArea_, {x, y})) return {};
  const int cx = x - visibleItemsRect_.Left + scrollX_, cy = y - visibleItemsRect_.Top + scrollY_;
  if (cx < 0 || cy < 0 || cx > GetItemWidth()) return {};
  int offset = 0, h = 0;
  const int g = GroupAtContentY(cy, offset, h);
  if (g < 0) return {};
  TesselGroup* group = groups->GetItem(g);
  const int first = offset + groupHeaderHeight_ + groupBeforeSpacing_;
  // The header and the gap below it hold no item.
  if (cy < first || !group->Expanded()) return {};
  // The line spacing below a row counts as that row here, while the rect handed out covers only
  // the item's height.
  const int row = (cy - first) / Pitch();
  if (row >= group->GetItemsCount()) return {};
  if (itemRect) *itemRect = RowRect(first + row * Pitch());
  return {row, g};
}

// Finds the first shown group that ends at or below cy. A point in the gap between groups
// therefore yields the following group with an offset greater than cy, and callers have to compare
// the two. With groups of 92 and 24 and a spacing of 6, cy = 95 gives the second group at offset
// 98. Past the last group the result is -1.
int TesselStackView::GroupAtContentY(int cy, int& offset, int& height) {
  TesselGroups* groups = Groups();
  offset = 0;
  for (int g = 0; groups && g < groups->GetCount(); ++g) {
    height = ComputeGroupHeight(groups->GetItem(g));
    if (height == 0) continue;
    if (offset + height >= cy) return g;
    offset = Advance(offset, height + groupAfterSpacing_);
  }
  return -1;
}

TRect TesselStackView::GetItemRectGrouped(TesselGroupedItemInfo info) {
  if (!showInGroups_) return {};
  return RowRect(GetItemPositionGrouped(info));
}

// The horizontal position is not looked at: anywhere beside the group counts. rect is written only
// on a hit, with the header alone when that was hit and the whole group when its body was.
TesselGroup* TesselStackView::GetGroupAt(int, int y, bool headerOnly, TRect& rect) {
  TesselGroups* groups = Groups();
  if (!showInGroups_ || !groups) return nullptr;
  const int cy = y - visibleItemsRect_.Top + scrollY_;
  int offset = 0, h = 0;
  const int g = GroupAtContentY(cy, offset, h);
  if (g < 0) return nullptr;
  // Negative when the point lies in the gap above the group, and then neither test below holds.
  const int d = cy - offset;
  const bool onHeader = d >= 0 && d <= groupHeaderHeight_;
  const bool onBody = !headerOnly && d > groupHeaderHeight_ && d <= h;
  if (!onHeader && !onBody) return nullptr;
  const int left = visibleItemsRect_.Left - scrollX_, top = offset + visibleItemsRect_.Top - scrollY_;
  rect = {left, top, left + GetItemWidth(), top + (onHeader ? groupHeaderHeight_ : h)};
  return groups->GetItem(g);
}

void TesselStackView::DrawRowGrouped(TesselDrawDescriptor* d, TesselGroupedItemInfo info, const TRect& row) {
  TesselItem* item = ItemOf(info);
  if (!item) return;
  d->PushState();
  *d->GetDrawRect() = row;
  container_->ItemView()->DrawItem(item, d, GetItemStateGrouped(info, row));
  d->PopState();
}

void TesselStackView::DrawItemsGrouped(TesselDrawDescriptor* d, int mode) {
  TesselGroups* groups = Groups();
  if (!groups) return;
  int offset = 0;
  // The content position at the top edge of the visible area; rows scroll through the top margin,
  // so that is taken off.
  const int limit = scrollY_ - Offsets().Top;
  for (int g = 0; g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    const int h = ComputeGroupHeight(group);
    if (h == 0) continue;
    if (offset + h < limit) {
      offset = Advance(offset, h + groupAfterSpacing_);
      continue;
    }
    if (header_ && limit < visibleArea_.Top + offset + groupHeaderHeight_ && mode != 1) {
      TRect r = RowRect(offset);
      r.Bottom = r.Top + groupHeaderHeight_;
      if (r.Width() >= 1 && r.Height() >= 1) {
        d->PushState();
        *d->GetDrawRect() = r;
        header_->DrawGroupHeader(group, d);
        d->PopState();
      }
    }
    if (!group->Expanded()) {
      offset = Advance(offset, groupHeaderHeight_ + groupAfterSpacing_);
      continue;
    }
    const int bodyTop = offset + groupHeaderHeight_ + groupBeforeSpacing_;
    // Starts at the first row that reaches into the view: with limit 100, rows from 28 and a pitch
    // of 22, 72 / 22 = 3, a row that begins at 94.
    for (int r = limit > bodyTop ? (limit - bodyTop) / Pitch() : 0; r < group->GetItemsCount(); ++r) {
      const TRect row = RowRect(TesselClampExtent(bodyTop + (long long)r * Pitch()));
      // All later rows and groups lie lower, so the whole drawing ends here.
      if (row.Top >= visibleArea_.Bottom) return;
      DrawRowGrouped(d, {r, g}, row);
    }
    offset = Advance(offset, h + groupAfterSpacing_);
  }
}

void TesselStackView::DrawAfterItems(TesselDrawDescriptor* d) {
  if (!container_ || !container_->Collection() || !container_->ItemView()) return;
  if (showInGroups_) {
    // The clip for the group headers is undone before the column header is drawn, as that lies
    // outside the visible area's rows.
    d->PushState();
    ClipToVisibleArea(d);
    DrawItemsGrouped(d, 2);
    d->PopState();
  }
  TesselView::DrawAfterItems(d);
  if (!HeaderShown()) return;
  // The header scrolls sideways with the rows.
  TesselColumns* columns = GetColumns();
  const TRect& a = columns->HeaderArea;
  // Shifted left by the scroll, but reaching at least to the area's right edge so that no gap
  // shows. With an area 0..400, columns of 600, a scroll of 100 and a left margin of 10, it runs
  // from -100 to 510.
  const TRect r{a.Left - scrollX_, a.Top, std::max(a.Right, GetColumnsWidth() - scrollX_ + Offsets().Left), a.Bottom};
  d->PushState();
  *d->GetDrawRect() = r;
  columns->DrawHeader(d);
  d->PopState();
}

void TesselStackView::ScrollTo(int position, bool smooth) {
  if (smooth)
    container_->VerticalScrollBar()->SetPosition(position);
  else
    SetScrollsPosHard(position, -1);
}

void TesselStackView::MakeVisibleGrouped(TesselGroupedItemInfo info, bool smooth) {
  const std::weak_ptr<const int> alive = Lifetime();
  if (IsUpdatingLocked()) UpdateViewportParams();
  if (alive.expired()) return;
  TesselGroupedCollection* coll = GroupedCollection();
  TesselGroups* groups = Groups();
  if (!coll || !groups || info.ItemIndex < 0 || info.GroupIndex < 0 || info.GroupIndex >= groups->GetCount()) return;
  TesselGroup* group = groups->GetItem(info.GroupIndex);
  if (!group || info.ItemIndex >= group->GetItemsCount()) return;
  // In the flat layout the item is found through its global index. MakeVisible comes back here
  // only in the grouped layout, so the two do not call each other endlessly.
  if (!showInGroups_) {
    if (const int g = coll->TranslateIndexToGlobal(info); g >= 0) MakeVisible(g, smooth);
    return;
  }
  if (!group->Visible()) return;
  // Rows of a collapsed group have no place, so the group is opened before the position is
  // measured. This may run handlers and change the bar, hence the tests that follow.
  group->SetExpanded(true);
  if (alive.expired() || !container_ || container_->VerticalScrollBar()->isHidden()) return;
  const int pos = Option(voScrollAlignment) ? scrollY_ : container_->VerticalScrollBar()->Position();
  int y = GetItemPositionGrouped(info);
  if (pos > y) {
    // Scrolling up to the first row of a group brings its header along.
    if (info.ItemIndex <= 0) y -= groupBeforeSpacing_ + groupHeaderHeight_;
    ScrollTo(y, smooth);
    return;
  }
  // From here y is the smallest scroll position that shows the whole row at the bottom edge: a row
  // 20 high at 220 in a view of 100 gives 140, and any position from there on is enough.
  y -= visibleItemsRect_.Height() - itemHeight_;
  if (pos >= y) return;
  if (Option(voScrollAlignment)) {
    const int a = ComputeAlignedScrollOffsetY(y);
    // An aligned position other than y is replaced by the next one after it, found by the same
    // step as scrolling forward.
    if (a != y) y = a + GetScrollIncrementSizeY(true, a);
  }
  ScrollTo(y, smooth);
}

void TesselStackView::MakeFocusedVisible(TesselEventDescription* d) {
  if (showInGroups_)
    TesselGroupedView::MakeFocusedVisible(d);
  else
    TesselView::MakeFocusedVisible(d);
}

bool TesselStackView::IsActiveItemChanged(int x, int y) {
  return showInGroups_ ? TesselGroupedView::IsActiveItemChanged(x, y) : TesselView::IsActiveItemChanged(x, y);
}

void TesselStackView::MouseClick(TMouseButton b, TShiftState s, int x, int y) {
  if (showInGroups_)
    MouseClickGrouped(b, s, x, y);
  else
    TesselView::MouseClick(b, s, x, y);
}

// ---- columns ----------------------------------------------------------------------------------

TesselColumns* TesselStackView::GetColumns() {
  if (!columns_) {
    columns_.reset(CreateColumns());
    columns_->HeaderPainter()->SetSkinData(skinData_);
    columns_->HeaderPainter()->SetSkinDataName(skinDataName_);
  }
  return columns_.get();
}

void TesselStackView::SetSkinData(skin::TspSkinData* data) {
  if (columns_) columns_->HeaderPainter()->SetSkinData(data);
  TesselGroupedView::SetSkinData(data);
}

void TesselStackView::SetSkinDataName(const QString& name) {
  if (columns_) columns_->HeaderPainter()->SetSkinDataName(name);
  TesselGroupedView::SetSkinDataName(name);
}

void TesselStackView::ChangeSkinData() {
  // The new layout's scroll handler may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  TesselGroupedView::ChangeSkinData();
  if (!alive.expired() && columns_) columns_->HeaderPainter()->ChangeSkinData();
}

// Adds in 64 bits and clamps at the end; hidden columns take no room.
int TesselStackView::GetColumnsWidth() {
  TesselColumns* columns = GetColumns();
  long long w = 0;
  for (int i = 0; i < columns->GetCount(); ++i)
    if (columns->GetItem(i)->Visible()) w += columns->GetItem(i)->Width();
  return TesselClampExtent(w);
}

// The column's left edge in view coordinates, so it changes with sideways scrolling; an unknown
// index gives 0.
int TesselStackView::GetColumnOffset(int index) {
  TesselColumns* columns = GetColumns();
  if (!columns->GetItem(index)) return 0;
  return columns->GetColumnPosition(index) + visibleItemsRect_.Left - scrollX_;
}

// The header spans the container up to the vertical bar and stays at the top, whatever the scroll
// position.
TRect TesselStackView::ComputeHeaderArea() {
  if (!container_ || !HeaderShown()) return {};
  TRect r{0, 0, container_->width(), columnHeaderHeight_};
  if (!container_->VerticalScrollBar()->isHidden()) r.Right -= container_->VerticalScrollBar()->width();
  return r;
}

void TesselStackView::UpdateViewportParams() {
  // Set before the update and again after it, because the update can show or hide the vertical
  // bar, which changes the header's width.
  if (columns_) columns_->SetHeaderArea(ComputeHeaderArea());
  // Renews the rects and bounds one by one, each from the one before, without the base update that
  // would also adjust the scroll range.
  if (keepScrollRange_) {
    UpdateBackgroundRect();
    UpdateVisibleArea();
    UpdateVisibleItemsRect();
    UpdateItemsBound();
    ResetIdle();
  } else {
    // The scroll offsets' handler may free this view.
    const std::weak_ptr<const int> alive = Lifetime();
    TesselView::UpdateViewportParams();
    if (alive.expired()) return;
  }
  if (columns_) columns_->SetHeaderArea(ComputeHeaderArea());
}

void TesselStackView::OnColumnChanged(TesselEventDescription* description) {
  auto* d = dynamic_cast<TesselColumnChangeEventDesc*>(description);
  TesselColumns* columns = GetColumns();
  TesselColumn* column = d ? columns->GetItem(d->ColumnIndex) : nullptr;
  if (!column) return;
  // The column's left edge measured from the start of the visible rows; it is negative when the
  // column begins off to the left.
  const int left = columns->GetColumnPosition(d->ColumnIndex) - scrollX_ - Offsets().Left;
  const int w = visibleItemsRect_.Width();
  using K = TesselColumnChangeEventDesc;
  if (d->Kind == K::ckWidth || d->Kind == K::ckVisible) {
    // A column shown or hidden changes the rows' width as a new width does. While a column is
    // dragged narrower at the right end, the scroll range stays until release.
    keepScrollRange_ = columns->GetIsColumnTracking() && scrollX_ > 0 &&
                       GetColumnsWidth() - scrollX_ - Offsets().Left < w;
    const std::weak_ptr<const int> alive = Lifetime();
    UpdateViewportParams();
    if (alive.expired()) return;
    // The flag holds for this one update only, and is cleared only if the view is still there.
    keepScrollRange_ = false;
    Invalidate();
  } else if (left < w && left + column->Width() > 0) {
    Invalidate();
  }
}

void TesselStackView::DispatchMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  // While something holds the capture, a press over the header still goes to the base view.
  if (InHeader(x, y) && !CaptureHolder()) {
    GetColumns()->MouseDown(b, s, x, y);
    return;
  }
  TesselGroupedView::DispatchMouseDown(b, s, x, y);
}

void TesselStackView::DispatchMouseMove(TShiftState s, int x, int y) {
  if (!HeaderShown()) {
    TesselGroupedView::DispatchMouseMove(s, x, y);
    return;
  }
  TesselColumns* columns = GetColumns();
  void* holder = CaptureHolder();
  // A drag begun in the rows keeps its moves even when it crosses the header.
  if (holder && holder != columns) {
    TesselGroupedView::DispatchMouseMove(s, x, y);
    return;
  }
  const bool inside = columns->PointInHeaderArea(x, y);
  // The column track's handler may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  // The columns get moves while the pointer stays in the header, and anywhere at all while they
  // hold the capture, as when a column is dragged beyond the header.
  if ((mouseInHeader_ && inside && !holder) || holder == columns) columns->MouseMove(s, x, y);
  if (alive.expired()) return;
  // On entering, the columns get the enter call first and then the move. mouseInHeader_ still has
  // the old state at this point and is renewed below.
  if (inside && !mouseInHeader_) {
    columns->MouseEnter(x, y);
    columns->MouseMove(s, x, y);
    if (alive.expired()) return;
  } else if (!inside && mouseInHeader_) {
    columns->MouseLeave();
  }
  mouseInHeader_ = inside;
  if (!inside) {
    TesselGroupedView::DispatchMouseMove(s, x, y);
    return;
  }
  // The rows do not see moves over the header, but the hint follows them: the shown one goes
  // and the delay starts again from here.
  if (mousePos_.X != x || mousePos_.Y != y) {
    HideHint();
    startHintAnimation_.Count = 0;
    startHintAnimation_.Play();
    mousePos_ = {x, y};
  }
}

void TesselStackView::DispatchMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  // A release goes to the holder of the capture and not to what lies under the pointer, so a
  // column drag ends properly outside the header.
  if (columns_ && CaptureHolder() == columns_.get()) {
    columns_->MouseUp(b, s, x, y);
    return;
  }
  TesselGroupedView::DispatchMouseUp(b, s, x, y);
}

void TesselStackView::DispatchMouseLeave() {
  // The columns are told to leave only if the pointer was in the header, and the flag is cleared
  // so that a return counts as a new entry.
  if (mouseInHeader_ && columns_) columns_->MouseLeave();
  mouseInHeader_ = false;
  TesselGroupedView::DispatchMouseLeave();
}

void TesselStackView::DispatchMouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (InHeader(x, y)) {
    TesselColumns* columns = GetColumns();
    const int divider = columns->DividerColumn;
    if (TesselColumn* column = columns->GetItem(divider); column && OnColumnFitSizeRequest) {
      // Starts as the present width and is compared after the handler; a result of 0 or less, or
      // the same width, leaves the column as it is.
      int width = column->Width();
      // The handler may free this view, or take the column away: the double click ends there.
      const std::weak_ptr<const int> alive = Lifetime();
      const auto handler = OnColumnFitSizeRequest;  // a copy: the handler may free this view
      handler(this, divider, width);
      if (alive.expired() || columns->GetItem(divider) != column) return;
      if (width > 0 && width != column->Width()) {
        column->SetWidth(width);
        if (alive.expired()) return;
        // Hot cell and divider follow the new layout.
        columns->MouseMove(s, x, y);
        if (alive.expired()) return;
      }
    }
    columns->MouseDblClick(b, s, x, y);
    return;
  }
  if (showInGroups_)
    TesselGroupedView::DispatchMouseDblClick(b, s, x, y);
  else
    TesselView::DispatchMouseDblClick(b, s, x, y);
}

void TesselStackView::DispatchMouseEnter(int x, int y) {
  if (InHeader(x, y)) GetColumns()->MouseEnter(x, y);
  TesselGroupedView::DispatchMouseEnter(x, y);
}

void TesselStackView::DispatchShowHint(int x, int y) {
  // Over the header the hint belongs to the columns; this relies on the flag that
  // DispatchMouseMove keeps.
  if (HeaderShown() && mouseInHeader_)
    GetColumns()->DoShowHint(x, y);
  else
    TesselGroupedView::DispatchShowHint(x, y);
}
