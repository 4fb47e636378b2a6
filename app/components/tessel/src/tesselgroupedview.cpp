/*
 * Ties group headers to a view of grouped items: it shares mouse, keyboard, cursor and hint events
 * between the two and turns presses and clicks into focus and selection changes. The header view
 * and the grouped view point at each other, and setting or clearing the link on one side updates
 * the other. Places are addressed by grouped position rather than by item, because one item may
 * stand in several groups. Event handlers may change the collection or free the view, so the press
 * and click code holds positions that follow such changes and tests a lifetime token before going
 * on.
 */
#include "tessel/tesselgroupedview.h"

#include "tessel/tesselcontainer.h"
#include "tessel/tesselutils.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;

const QString TesselGroupHeaderView::GlobalSkinPrefix = QStringLiteral("GroupHeaderViews");
const QString TesselGroupHeaderView::DefaultSkinPrefix = QStringLiteral("Default");

TesselGroupHeaderView::TesselGroupHeaderView() : skinPrefix_(DefaultSkinPrefix) {}

// The link to the view is cleared before the layouts go.
TesselGroupHeaderView::~TesselGroupHeaderView() { SetView(nullptr); }

// All four edges count as inside, so a point at r.Right or r.Bottom still hits. The group itself
// plays no part in this test.
bool TesselGroupHeaderView::GroupHitTest(int x, int y, TesselGroup*, const TRect& r) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

void TesselGroupHeaderView::SetView(TesselGroupedView* view) {
  if (view == view_) return;
  TesselGroupedView* old = view_;
  // Cleared before the old view is told: that view calls SetView(nullptr) back, which then finds
  // nothing to change and ends the recursion. The same happens below, where the new view's call
  // back meets an equal pointer.
  view_ = nullptr;
  if (old) old->SetGroupHeaderView(nullptr);
  view_ = view;
  if (view_) view_->SetGroupHeaderView(this);
}

// The header's own layouts are asked first, then the header area as a whole. Elsewhere handled
// stays false, which lets the grouped view go on to its base class for a cursor.
vcl::TCursor TesselGroupHeaderView::GetCursorAt(int x, int y, bool& handled) {
  handled = false;
  if (!view_) return vcl::crDefault;
  vcl::TCursor c = vcl::crDefault;
  if (HasScLayouts()) c = scLayouts_.GetCursorAt(x, y, handled);
  if (handled) return c;
  TRect r;
  if (view_->GetGroupAt(x, y, true, r)) {
    handled = true;
    return Cursor();
  }
  return c;
}

void TesselGroupHeaderView::SetSkinPrefix(const QString& prefix) {
  // Trimming serves only to reject a blank prefix; an accepted one is stored with its spaces.
  if (prefix.trimmed().isEmpty() || prefix == skinPrefix_) return;
  skinPrefix_ = prefix;
  Invalidate(nullptr);
}

TesselView* TesselGroupHeaderView::HostView() const { return view_; }

// Without a view there is nothing to repaint and the result is false.
bool TesselGroupHeaderView::Invalidate(TesselInvalidateInfo* info) { return view_ && view_->PartialInvalidate(info); }

void TesselGroupHeaderView::DoShowHint(int x, int y) {
  if (!view_) return;
  const QString text = GetHintText(x, y).trimmed();
  if (!text.isEmpty()) view_->ShowHint(x, y, text);
}

TesselGroupedView::~TesselGroupedView() {
  EndLifetime();
  // Unlinks the header as well, so that it is not left pointing at a destroyed view.
  SetGroupHeaderView(nullptr);
}

void TesselGroupedView::SetGroupHeaderView(TesselGroupHeaderView* header) {
  if (header == header_) return;
  TesselGroupHeaderView* old = header_;
  // Cleared before old->SetView(nullptr), which calls back into this method; the callback then
  // meets an equal null pointer and returns.
  header_ = nullptr;
  if (old) {
    // Unbound or freed in the middle of a press or while it has the keyboard.
    ForgetHolder(old);
    old->SetView(nullptr);
  }
  header_ = header;
  if (header_) {
    header_->SetView(this);
    // A header attached after the view got its skin would otherwise have missed it, since
    // SetSkinData forwards only to the header present at that time.
    header_->SetSkinData(skinData_);
  }
  Invalidate();
}

// Null without a container or when its collection is not a grouped one; callers treat both alike.
TesselGroupedCollection* TesselGroupedView::GroupedCollection() const {
  return container_ ? dynamic_cast<TesselGroupedCollection*>(container_->Collection()) : nullptr;
}

TesselSelectedItemsGrouped* TesselGroupedView::GroupedSelection() {
  return dynamic_cast<TesselSelectedItemsGrouped*>(GetSelectedItems());
}

TesselItem* TesselGroupedView::ItemOf(TesselGroupedItemInfo info) {
  TesselGroupedCollection* coll = GroupedCollection();
  if (!coll || info.ItemIndex < 0) return nullptr;
  // The collection stores items under global indexes, so the place inside a group is translated
  // first. A negative result means that the place has no item.
  const int g = coll->TranslateIndexToGlobal(info);
  return g < 0 ? nullptr : coll->GetItem(g);
}

bool TesselGroupedView::IsItemActiveGrouped(TesselGroupedItemInfo info, const TRect& r) {
  return info.ItemIndex >= 0 && IsItemActiveAt(ItemOf(info), r);
}

// A hit takes two tests: the layout must have an item's rectangle at the point, and the item view
// must accept the point within it. The rectangle is handed out only on a hit and is otherwise left
// as the caller had it.
TesselGroupedItemInfo TesselGroupedView::HitInfoAt(vcl::TPoint p, TRect* itemRect) {
  // Must come first, since the container and its item view are used below without a test of their
  // own.
  if (!Guards() || !PointSet(p)) return {};
  TRect r;
  const TesselGroupedItemInfo info = GetItemAtGrouped(p.X, p.Y, &r);
  TesselItem* item = ItemOf(info);
  if (!item || !container_->ItemView()->ItemHitTest(p.X, p.Y, item, r)) return {};
  if (itemRect) *itemRect = r;
  return info;
}

TesselGroupedItemInfo TesselGroupedView::GetActiveItemIndexGrouped(TRect* itemRect) {
  // While a left or right press is on record, no item counts as the one under the mouse.
  if (PointSet(leftPress_) || PointSet(rightPress_)) return {};
  return HitInfoAt(mousePos_, itemRect);
}

bool TesselGroupedView::IsActiveItemChanged(int x, int y) {
  if (!Guards()) return false;
  // One item may stand at several places: the places are compared, not the items.
  return !(HitInfoAt(mousePos_, nullptr) == HitInfoAt({x, y}, nullptr));
}

TesselItemStateFlags TesselGroupedView::GetItemStateGrouped(TesselGroupedItemInfo info, const TRect& itemRect) {
  TesselSelectedItemsGrouped* s = GroupedSelection();
  if (!s) return 0;
  // Disabled replaces the other states, so a disabled container shows neither focus nor selection.
  if (container_ && !container_->isEnabled()) return isfDisabled;
  return ComposeItemState(s->FocusedItemGrouped() == info, s->IsSelected(info), itemRect,
                          [&] { return IsItemActiveGrouped(info, itemRect); });
}

// Looks for a group before index, not at it, that is visible, expanded and not empty. An index
// past the end is cut to the count: with 3 groups, 10 starts the search at group 2. Index 0 gives
// -1.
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
  // The search starts after index; -1 starts it at group 0, and so does any lower value.
  for (int g = std::max(index + 1, 0); g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (group && group->Visible() && group->Expanded() && group->GetItemsCount() > 0) return g;
  }
  return -1;
}

void TesselGroupedView::MakeFocusedVisible(TesselEventDescription* d) {
  // The cast gives null for other kinds of events, which are ignored along with focus changes that
  // leave no item focused.
  auto* s = dynamic_cast<TesselSelectionChangeEventDescGrouped*>(d);
  if (s && s->Kind == sckFocus && s->Info.ItemIndex >= 0) MakeVisibleGrouped(s->Info, true);
}

vcl::TCursor TesselGroupedView::GetCursorAt(int x, int y, bool& handled) {
  handled = false;
  if (container_ && container_->ItemView() && header_) {
    const vcl::TCursor c = header_->GetCursorAt(x, y, handled);
    if (handled) return c;
  }
  return TesselView::GetCursorAt(x, y, handled);
}

void TesselGroupedView::SetSkinData(skin::TspSkinData* data) {
  if (header_) header_->SetSkinData(data);
  TesselView::SetSkinData(data);
}

void TesselGroupedView::ChangeSkinData() {
  // The new layout's scroll handler may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  TesselView::ChangeSkinData();
  if (!alive.expired() && header_) header_->ChangeSkinData();
}

void TesselGroupedView::DispatchMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (header_) {
    header_->DoMouseDown(b, s, x, y);
    // Asked after the call, because the header may take the capture during the press; the view
    // then does not see the press.
    if (HeaderHasCapture()) return;
  }
  TesselView::DispatchMouseDown(b, s, x, y);
}

void TesselGroupedView::DispatchMouseMove(TShiftState s, int x, int y) {
  // While something other than the header holds the capture, the header is passed over and the
  // move goes straight to the base class.
  if (header_ && (!captureHolder_ || HeaderHasCapture())) {
    header_->DoMouseMove(s, x, y);
    if (HeaderHasCapture()) return;
  }
  TesselView::DispatchMouseMove(s, x, y);
}

void TesselGroupedView::DispatchMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (header_ && (!captureHolder_ || HeaderHasCapture())) {
    header_->DoMouseUp(b, s, x, y);
    // A header that gives up the capture during this release lets the base class see the release
    // too; one that keeps it does not.
    if (HeaderHasCapture()) return;
  }
  TesselView::DispatchMouseUp(b, s, x, y);
}

void TesselGroupedView::DispatchMouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (header_) {
    header_->DoMouseDblClick(b, s, x, y);
    if (HeaderHasCapture()) return;
  }
  // The view-level sub-controls do not see the double clicks of a grouped view.
  DispatchDblClickTo(b, s, x, y, false);
}

void TesselGroupedView::DispatchMouseEnter(int x, int y) {
  if (header_) header_->MouseEnter(x, y);
  TesselView::DispatchMouseEnter(x, y);
}

void TesselGroupedView::DispatchMouseLeave() {
  if (header_) header_->DoMouseLeave();
  TesselView::DispatchMouseLeave();
}

void TesselGroupedView::DispatchShowHint(int x, int y) {
  if (!Guards()) return;
  TRect r;
  // A point on a header gets the header's hint or none: an empty header text does not fall back to
  // the base class.
  if (header_ && GetGroupAt(x, y, true, r))
    header_->DoShowHint(x, y);
  else
    TesselView::DispatchShowHint(x, y);
}

// A focused header gets the key alone. Otherwise the view comes first and the header is offered
// what the view left unhandled, provided the view still exists. Key releases and characters have
// no such second offer.
void TesselGroupedView::DispatchKeyDown(int key, TShiftState shift, bool& handled) {
  if (HeaderHasFocus()) {
    header_->KeyDown(key, handled);
    return;
  }
  const std::weak_ptr<const int> alive = Lifetime();
  TesselView::DispatchKeyDown(key, shift, handled);
  if (!alive.expired() && !handled && header_) header_->KeyDown(key, handled);
}

void TesselGroupedView::DispatchKeyUp(int key, bool& handled) {
  if (HeaderHasFocus())
    header_->KeyUp(key, handled);
  else
    TesselView::DispatchKeyUp(key, handled);
}

void TesselGroupedView::DispatchKeyPress(int key, bool& handled) {
  if (HeaderHasFocus())
    header_->KeyPress(key, handled);
  else
    TesselView::DispatchKeyPress(key, handled);
}

void TesselGroupedView::DispatchKillFocus() {
  // The header view keeps the focus record; it is told that it lost the keyboard.
  if (HeaderHasFocus())
    header_->OnKillFocus();
  else
    TesselView::DispatchKillFocus();
}

void TesselGroupedView::OnCollectionChange(TesselEventDescription* description) {
  // Moved along before the base class handles the change, so that code run from there finds the
  // pressed position already matching the new groups.
  lastPressedGrouped_ = TesselFollowGroupedInfo(lastPressedGrouped_, description);
  TesselView::OnCollectionChange(description);
}

// Moves the focus to the pressed item, then settles the selection. An unselected item is selected,
// on its own or, with Ctrl and multiple selection, added to the rest. clickHandled_ tells
// MouseClickGrouped that the press has done the work, so that it does not clear the selection
// again.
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
  lastPressedGrouped_ = info;
  // Handlers of the focus and selection changes may change the items and groups: the press goes
  // on with the pressed position where it went, and ends once it is removed. They may also free
  // this view: the press ends there.
  const std::weak_ptr<const int> alive = Lifetime();
  const TesselSelectedItemsGrouped::HeldInfo pressed(sel, info);
  sel->SetFocusedItemIndexGrouped(pressed.Info());
  // The held position turns negative once the item is gone, and Guards() is repeated because the
  // focus handler may have taken the container or item view away.
  if (alive.expired() || pressed.Info().ItemIndex < 0 || !Guards()) return;
  const bool ctrl = (s & vcl::ssCtrl) != 0;
  if (!sel->IsSelected(pressed.Info())) {
    if (!(ctrl && sel->GetMultiSelect())) sel->Clear();
    if (alive.expired()) return;
    if (pressed.Info().ItemIndex >= 0 && Guards()) sel->Select(pressed.Info());
    if (alive.expired()) return;
    clickHandled_ = true;
    return;
  }
  // The item was selected already. A plain left press on one of several selected items changes
  // nothing here and leaves clickHandled_ alone, so the click can still reduce the selection to
  // that item.
  if (ctrl && (Option(voSelectionClear) || sel->GetMultiSelect()))
    sel->Deselect(pressed.Info());
  else if (sel->GetCountGrouped() == 1 || b == TMouseButton::mbRight)
    clickHandled_ = true;
}

// Works in three stages: clear and reselect if the press left that open, report an item click if
// press and release share a place, then call OnClick.
void TesselGroupedView::MouseClickGrouped(TMouseButton b, TShiftState s, int x, int y) {
  TesselSelectedItemsGrouped* sel = GroupedSelection();
  if (!sel) return;
  TesselItemView* iv = container_ ? container_->ItemView() : nullptr;
  TRect r;
  TesselGroupedItemInfo info = GetItemAtGrouped(x, y, &r);
  TesselItem* item = ItemOf(info);
  // The handlers of the clearing and of the click may free this view.
  const std::weak_ptr<const int> alive = Lifetime();
  // On empty space the held position is empty, so the selection is cleared and nothing is selected
  // in its place.
  if ((Option(voSelectionClear) || sel->GetMultiSelect()) && !clickHandled_ && iv) {
    // Handlers of the clearing may change or free the items: the clicked position is held, and
    // what lies under the point is looked up again afterwards.
    const TesselSelectedItemsGrouped::HeldInfo clicked(sel, item && iv->ItemHitTest(x, y, item, r) ? info : TesselGroupedItemInfo{});
    sel->Clear();
    if (alive.expired()) return;
    if (clicked.Info().ItemIndex >= 0 && Guards()) sel->Select(clicked.Info());
    if (alive.expired()) return;
    // If the handlers took the container or item view away, the null pointers skip the item click,
    // but OnClick is still called.
    iv = Guards() ? container_->ItemView() : nullptr;
    sel = iv ? GroupedSelection() : nullptr;
    info = iv && sel ? GetItemAtGrouped(x, y, &r) : TesselGroupedItemInfo{};
    item = ItemOf(info);
  }
  const vcl::TPoint press = b == TMouseButton::mbLeft ? leftPress_ : rightPress_;
  if (item && iv && PointSet(press)) {
    TRect pr;
    // Places are compared, not items: pressing an item in one group and releasing on the same item
    // in another is no item click.
    if (GetItemAtGrouped(press.X, press.Y, &pr) == info && iv->ItemHitTest(press.X, press.Y, item, pr))
      DoItemMouseClick(b, s, x, y);
    if (alive.expired()) return;
  }
  // Called for clicks beside the items as well, and after the item click.
  if (OnClick) {
    const auto handler = OnClick;  // a copy: the handler may free this view
    handler(this, b, s, x, y);
  }
}
