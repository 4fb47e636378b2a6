#include "tessel/tesselgroupedview.h"

#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;

TesselGroupHeaderView::~TesselGroupHeaderView() { SetView(nullptr); }

bool TesselGroupHeaderView::GroupHitTest(int x, int y, TesselGroup*, const TRect& r) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

void TesselGroupHeaderView::SetView(TesselGroupedView* view) {
  if (view == view_) return;
  TesselGroupedView* old = view_;
  view_ = nullptr;
  if (old) old->SetGroupHeaderView(nullptr);
  view_ = view;
  if (view_) view_->SetGroupHeaderView(this);
}

TesselGroupedView::~TesselGroupedView() { SetGroupHeaderView(nullptr); }

void TesselGroupedView::SetGroupHeaderView(TesselGroupHeaderView* header) {
  if (header == header_) return;
  TesselGroupHeaderView* old = header_;
  header_ = nullptr;
  if (old) old->SetView(nullptr);
  header_ = header;
  if (header_) header_->SetView(this);
  Invalidate();
}

TesselGroupedCollection* TesselGroupedView::GroupedCollection() const {
  return container_ ? dynamic_cast<TesselGroupedCollection*>(container_->Collection()) : nullptr;
}

TesselSelectedItemsGrouped* TesselGroupedView::GroupedSelection() {
  return dynamic_cast<TesselSelectedItemsGrouped*>(GetSelectedItems());
}

TesselItem* TesselGroupedView::ItemOf(TesselGroupedItemInfo info) {
  TesselGroupedCollection* coll = GroupedCollection();
  if (!coll || info.ItemIndex < 0) return nullptr;
  const int g = coll->TranslateIndexToGlobal(info);
  return g < 0 ? nullptr : coll->GetItem(g);
}

bool TesselGroupedView::IsItemActiveGrouped(TesselGroupedItemInfo info, const TRect& r) {
  return info.ItemIndex >= 0 && IsItemActiveAt(ItemOf(info), r);
}

TesselItemStateFlags TesselGroupedView::GetItemStateGrouped(TesselGroupedItemInfo info, const TRect& itemRect) {
  TesselSelectedItemsGrouped* s = GroupedSelection();
  if (!s) return 0;
  if (container_ && !container_->isEnabled()) return isfDisabled;
  return ComposeItemState(s->FocusedItemGrouped() == info, s->IsSelected(info), itemRect,
                          [&] { return IsItemActiveGrouped(info, itemRect); });
}

int TesselGroupedView::FindPrevGroupIndex(int index) {
  TesselGroupedCollection* coll = GroupedCollection();
  TesselGroups* groups = coll ? coll->GetGroups() : nullptr;
  if (!groups) return -1;
  for (int g = std::min(index, groups->GetCount()) - 1; g >= 0; --g) {
    TesselGroup* group = groups->GetItem(g);
    if (group && group->Visible() && group->Expanded() && group->GetItemsCount() > 0) return g;
  }
  return -1;
}

int TesselGroupedView::FindNextGroupIndex(int index) {
  TesselGroupedCollection* coll = GroupedCollection();
  TesselGroups* groups = coll ? coll->GetGroups() : nullptr;
  if (!groups) return -1;
  for (int g = std::max(index + 1, 0); g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (group && group->Visible() && group->Expanded() && group->GetItemsCount() > 0) return g;
  }
  return -1;
}

void TesselGroupedView::MakeFocusedVisible(TesselEventDescription* d) {
  auto* s = dynamic_cast<TesselSelectionChangeEventDescGrouped*>(d);
  if (s && s->Kind == sckFocus && s->Info.ItemIndex >= 0) MakeVisibleGrouped(s->Info, true);
}

void TesselGroupedView::DispatchMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (header_ && header_->DoMouseDown(b, s, x, y)) return;
  TesselView::DispatchMouseDown(b, s, x, y);
}

void TesselGroupedView::AfterMouseDownGrouped(TMouseButton b, TShiftState s, int x, int y) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  if (!container_ || !container_->ItemView() || !sel) return;
  TRect header;
  // A press on a header never lets the following click clear the selection.
  if (header_)
    if (TesselGroup* group = GetGroupAt(x, y, true, header)) clickHandled_ = header_->GroupHitTest(x, y, group, header);
  TRect r;
  const TesselGroupedItemInfo info = GetItemAtGrouped(x, y, &r);
  TesselItem* item = ItemOf(info);
  if (!item || !container_->ItemView()->ItemHitTest(x, y, item, r)) return;
  sel->SetFocusedItemIndexGrouped(info);
  lastPressedGrouped_ = info;
  const bool ctrl = (s & vcl::ssCtrl) != 0;
  if (!sel->IsSelected(info)) {
    if (!(ctrl && sel->GetMultiSelect())) sel->Clear();
    sel->Select(info);
    clickHandled_ = true;
    return;
  }
  if (ctrl && (Option(voSelectionClear) || sel->GetMultiSelect()))
    sel->Deselect(info);
  else if (sel->GetCountGrouped() == 1 || b == TMouseButton::mbRight)
    clickHandled_ = true;
}

void TesselGroupedView::MouseClickGrouped(TMouseButton b, TShiftState s, int x, int y) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  if (!sel) return;
  TesselItemView* iv = container_ ? container_->ItemView() : nullptr;
  TRect r;
  const TesselGroupedItemInfo info = GetItemAtGrouped(x, y, &r);
  TesselItem* item = ItemOf(info);
  if ((Option(voSelectionClear) || sel->GetMultiSelect()) && !clickHandled_ && iv) {
    sel->Clear();
    if (item && iv->ItemHitTest(x, y, item, r)) sel->Select(info);
  }
  const vcl::TPoint press = b == TMouseButton::mbLeft ? leftPress_ : rightPress_;
  if (item && iv && PointSet(press)) {
    TRect pr;
    if (GetItemAtGrouped(press.X, press.Y, &pr) == info && iv->ItemHitTest(press.X, press.Y, item, pr))
      DoItemMouseClick(b, s, x, y);
  }
  if (OnClick) OnClick(this, b, s, x, y);
}
