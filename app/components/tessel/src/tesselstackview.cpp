#include "tessel/tesselstackview.h"

#include <algorithm>

#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;

TesselStackView::TesselStackView() = default;

void TesselStackView::SetAutoItemWidth(bool v) { ChangeLayout(autoItemWidth_, v); }

int TesselStackView::GetItemWidth() { return autoItemWidth_ ? visibleItemsRect_.Width() : itemWidth_; }

// ---- rectangles -------------------------------------------------------------------------------

TRect TesselStackView::ComputeBackgroundRect() {
  if (!container_) return {};
  TRect r{0, 0, container_->width(), container_->height()};
  if (!container_->HorizontalScrollBar()->isHidden()) r.Bottom -= container_->HorizontalScrollBar()->height();
  if (!container_->VerticalScrollBar()->isHidden()) r.Right -= container_->VerticalScrollBar()->width();
  return r;
}

TRect TesselStackView::ComputeVisibleItemsRect() {
  if (!container_) return {};
  const TRect a = visibleArea_;
  const TesselItemsOffsets& o = ItemsOffsets;
  TRect r;
  r.Left = a.Width() < o.Left ? a.Right : a.Left + o.Left;
  r.Right = a.Right - o.Right < r.Left ? r.Left : a.Right - o.Right;
  r.Top = a.Height() < o.Top ? a.Bottom : a.Top + o.Top;
  r.Bottom = a.Bottom - o.Bottom < r.Top ? r.Top : a.Bottom - o.Bottom;
  return r;
}

TesselSize TesselStackView::ComputeItemsBound() {
  if (!container_ || !container_->Collection()) return {};
  const int n = container_->Collection()->GetCount();
  if (n == 0) return {};
  return {GetItemWidth() + ItemsOffsets.Left,
          n * itemHeight_ + (n - 1) * lineSpacing_ + ItemsOffsets.Top + ItemsOffsets.Bottom};
}

// ---- hit testing ------------------------------------------------------------------------------

TesselItem* TesselStackView::GetItemAt(int x, int y, TRect* itemRect) {
  if (!container_ || !container_->Collection() || !TesselPointInRect(visibleArea_, {x, y})) return nullptr;
  const TRect& items = visibleItemsRect_;
  const int cx = x - items.Left + scrollX_, cy = y - items.Top + scrollY_;
  if (cx < 0 || cy < 0 || cx > GetItemWidth()) return nullptr;
  const int row = cy / Pitch();
  if (row >= container_->Collection()->GetCount() || cy - row * Pitch() > itemHeight_) return nullptr;
  if (itemRect) {
    const int left = items.Left - scrollX_, top = items.Top + row * Pitch() - scrollY_;
    *itemRect = {left, top, left + GetItemWidth(), top + itemHeight_};
  }
  return container_->Collection()->GetItem(row);
}

TRect TesselStackView::GetItemRect(int index) {
  const TRect& items = visibleItemsRect_;
  const int left = items.Left - scrollX_, top = index * Pitch() + items.Top - scrollY_;
  return {left, top, left + GetItemWidth(), top + itemHeight_};
}

void TesselStackView::MakeVisible(int index, bool) {
  if (!container_ || !container_->Collection() || index < 0 || index >= container_->Collection()->GetCount()) return;
  auto* bar = container_->VerticalScrollBar();
  const int top = GetItemPosition(index) + ItemsOffsets.Top;
  const int page = visibleItemsRect_.Height();
  int p = bar->Position();
  if (top < scrollY_)
    p = top;
  else if (top + itemHeight_ > scrollY_ + page)
    p = top + itemHeight_ - page;
  else
    return;
  bar->SetPosition(std::max(0, p));
}

int TesselStackView::GetScrollIncrementSizeY(bool forward, int) { return forward ? Pitch() : -Pitch(); }

// ---- painting ---------------------------------------------------------------------------------

void TesselStackView::DrawRow(TesselDrawDescriptor* d, int index, const TRect& row) {
  TesselItem* item = container_->Collection()->GetItem(index);
  if (!item) return;
  d->PushState();
  *d->GetDrawRect() = row;
  container_->ItemView()->DrawItem(item, d, GetItemState(index, row));
  d->PopState();
}

void TesselStackView::DrawItems(TesselDrawDescriptor* d) {
  if (!container_ || !container_->Collection() || !container_->ItemView()) return;
  if (auto* info = dynamic_cast<TesselInvalidateInfoItem*>(d->InvalidateInfo())) {
    DrawRow(d, info->ItemIndex, GetItemRect(info->ItemIndex));
    return;
  }
  DrawItemsSimple(d);
}

void TesselStackView::DrawItemsSimple(TesselDrawDescriptor* d) {
  const int count = container_->Collection()->GetCount();
  const TRect& items = visibleItemsRect_;
  for (int i = std::max(0, (scrollY_ - ItemsOffsets.Top) / Pitch()); i < count; ++i) {
    const int top = items.Top + i * Pitch() - scrollY_;
    if (top >= visibleArea_.Bottom) break;
    const int left = items.Left - scrollX_;
    DrawRow(d, i, {left, top, left + GetItemWidth(), top + itemHeight_});
  }
}

// ---- selection --------------------------------------------------------------------------------

void TesselStackView::AfterMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TesselSelectedItems* sel = GetSelectedItems();
  if (!(s & vcl::ssShift) || !sel->GetMultiSelect()) {
    TesselView::AfterMouseDown(b, s, x, y);
    return;
  }
  TRect r;
  TesselItem* item = GetItemAt(x, y, &r);
  if (!item || !container_->ItemView() || !container_->ItemView()->ItemHitTest(x, y, item, r)) return;
  sel->SetFocusedItemIndex(item->GetIndex());
  ItemShiftSelectionSimple(item->GetIndex());
}

void TesselStackView::ItemShiftSelectionSimple(int index) {
  TesselSelectedItems* sel = GetSelectedItems();
  const int n = sel->GetCount();
  if (n == 1 && sel->IsSelected(index)) return;
  if (index < 0) return;
  if (n == 0 || lastPressedIndex_ < 0) {
    sel->Select(index);
    lastPressedIndex_ = index;
    return;
  }
  sel->Clear();
  const int step = index >= lastPressedIndex_ ? 1 : -1;
  for (int i = lastPressedIndex_;; i += step) {
    sel->Select(i);
    if (i == index) break;
  }
}

void TesselStackView::AreaSelectionSelectItems() {
  if (!container_ || !container_->Collection()) return;
  TesselSelectedItems* sel = GetSelectedItems();
  if (!(mouseDownShift_ & (vcl::ssCtrl | vcl::ssShift))) sel->Clear();
  const TRect& items = visibleItemsRect_;
  const int left = std::min(areaAnchor_.X, areaPoint_.X) - items.Left + scrollX_;
  const int right = std::max(areaAnchor_.X, areaPoint_.X) - items.Left + scrollX_;
  const int top = std::min(areaAnchor_.Y, areaPoint_.Y) - items.Top + scrollY_;
  const int bottom = std::max(areaAnchor_.Y, areaPoint_.Y) - items.Top + scrollY_;
  if (right < 0 || bottom < 0 || left > GetItemWidth()) return;
  const int last = std::min(bottom / Pitch(), container_->Collection()->GetCount() - 1);
  for (int row = (top + lineSpacing_) / Pitch(); row <= last; ++row) {
    if ((mouseDownShift_ & vcl::ssCtrl) && sel->IsSelected(row))
      sel->Deselect(row);
    else
      sel->Select(row);
  }
}

// ---- keys -------------------------------------------------------------------------------------

void TesselStackView::KeyDown(int key, TShiftState shift, bool& handled) {
  if (key >= vcl::VK_PRIOR && key <= vcl::VK_HOME) ProcessNavigateKey(key, handled);
  if (key >= vcl::VK_LEFT && key <= vcl::VK_DOWN) ProcessArrowKey(key, shift, handled);
  if (!handled) ProcessHotKey(key, shift, handled);
}

void TesselStackView::ProcessArrowKey(int key, TShiftState shift, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  const int count = container_->Collection()->GetCount();
  if (count == 0) return;
  TesselSelectedItems* sel = GetSelectedItems();
  const int f = sel->FocusedItemIndex();
  int target = f;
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
  if (target != f) {
    sel->SetFocusedItemIndex(target);
    if (!(shift & vcl::ssCtrl) && (shift & vcl::ssShift) && sel->GetMultiSelect()) {
      ItemShiftSelectionSimple(target);
    } else {
      sel->Clear();
      sel->Select(target);
      lastPressedIndex_ = target;
    }
  }
  MakeVisible(target, true);
}

void TesselStackView::ProcessNavigateKey(int key, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  const int count = container_->Collection()->GetCount();
  if (count == 0) return;
  TesselSelectedItems* sel = GetSelectedItems();
  const int f = sel->FocusedItemIndex();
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
  target = std::clamp(target, 0, count - 1);
  const bool alone = sel->GetCount() == 1 && sel->IsSelected(target);
  if (target != f || !alone) {
    sel->SetFocusedItemIndex(target);
    lastPressedIndex_ = target;
    if (!alone) {
      if (sel->GetCount() > 0) sel->Clear();
      sel->Select(target);
    }
  }
  if (key == vcl::VK_HOME || key == vcl::VK_END) {
    MakeVisible(target, true);
    return;
  }
  if (bar->isHidden()) return;
  const int ps = rangeY_.PageSize;
  const int y = GetItemPosition(std::max(f, 0));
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

void TesselStackView::ProcessHotKey(int key, TShiftState shift, bool& handled) {
  if (!container_ || !container_->Collection()) return;
  if (key != 65 && key != 97) return;
  if (shift & vcl::ssCtrl) GetSelectedItems()->SelectAll();
  handled = true;
}
