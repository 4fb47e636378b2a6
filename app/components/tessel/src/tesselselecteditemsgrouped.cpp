#include "tessel/tesselselecteditemsgrouped.h"

#include <algorithm>

TesselGroupedItemInfo TesselFollowGroupedInfo(TesselGroupedItemInfo info, TesselEventDescription* description) {
  if (info.ItemIndex < 0 || info.GroupIndex < 0) return info;
  if (auto* d = dynamic_cast<TesselGroupEventDesc*>(description)) {
    if (d->GroupIndex == info.GroupIndex) info.ItemIndex = TesselFollowIndex(info.ItemIndex, d->OldIndex, d->NewIndex);
  } else if (auto* d = dynamic_cast<TesselGroupsEventDesc*>(description)) {
    info.GroupIndex = TesselFollowIndex(info.GroupIndex, d->OldIndex, d->NewIndex);
  }
  if (info.ItemIndex < 0 || info.GroupIndex < 0) return {};
  return info;
}

TesselSelectedItemsGrouped::HeldInfo::HeldInfo(TesselSelectedItemsGrouped* set, TesselGroupedItemInfo info)
    : set_(set), info_(info) {
  set_->heldGrouped_.push_back(this);
}

TesselSelectedItemsGrouped::HeldInfo::~HeldInfo() {
  if (set_) std::erase(set_->heldGrouped_, this);
}

TesselSelectedItemsGrouped::~TesselSelectedItemsGrouped() {
  if (!Shared()) Clear();
  // A hold may outlive the set when a handler frees the view that owns it: it then holds nothing.
  for (HeldInfo* h : heldGrouped_) {
    h->set_ = nullptr;
    h->info_ = {};
  }
}

TesselGroupedCollection* TesselSelectedItemsGrouped::GetGroupedCollection() const {
  return dynamic_cast<TesselGroupedCollection*>(IsDispatcher() ? collection_ : ViewCollection());
}

TesselSelectedItemsGrouped* TesselSelectedItemsGrouped::GroupedDispatcher() const {
  return dynamic_cast<TesselSelectedItemsGrouped*>(Dispatcher());
}

void TesselSelectedItemsGrouped::RaiseGrouped(TesselGroupedItemInfo info, TesselSelectionChangeKind kind) {
  TesselSelectionChangeEventDescGrouped d(info, kind);
  DoOnChange(&d);
}

std::vector<TesselGroupedItemInfo> TesselSelectedItemsGrouped::Occurrences(TesselGroupedCollection* coll,
                                                                           int itemIndex) {
  std::vector<TesselGroupedItemInfo> found;
  TesselGroupedItemInfo at = coll->TranslateIndexToGroup(itemIndex, {});
  while (at.ItemIndex >= 0) {
    found.push_back(at);
    at = coll->TranslateIndexToGroup(itemIndex, {0, at.GroupIndex + 1});
  }
  return found;
}

bool TesselSelectedItemsGrouped::HasEntryOf(TesselGroupedCollection* coll, int itemIndex) {
  return std::any_of(grouped_.begin(), grouped_.end(),
                     [&](const TesselGroupedItemInfo& e) { return coll->TranslateIndexToGlobal(e) == itemIndex; });
}

void TesselSelectedItemsGrouped::Select(int index) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Select(index);
    return;
  }
  if (!NamesItem(index)) return;
  // The handlers of each change may free the view and this set with it.
  const std::weak_ptr<const int> alive = life_;
  if (TesselSelectedItems::Find(index) < 0) {
    if (!multiSelect_ && !entries_.empty()) {
      // Handlers of those deselections may change the items: the item goes on at its new
      // position, or is not selected once it is removed.
      const HeldIndex held(this, index);
      DeselectOthersThan(held);
      if (alive.expired()) return;
      index = held.Index();
      if (!NamesItem(index)) return;
    }
    // A handler of those deselections may have selected the item already: it is held once.
    if (TesselSelectedItems::Find(index) < 0) {
      const HeldIndex held(this, index);
      entries_.push_back(index);
      Raise(index, sckSelect);
      if (alive.expired()) return;
      // The handlers of that report may move the item, or select another in its place: that
      // later selection stands, and the item gets no positions.
      index = held.Index();
      if (!NamesItem(index) || TesselSelectedItems::Find(index) < 0) return;
    }
  }
  TesselGroupedCollection* coll = GetGroupedCollection();
  if (!coll) return;
  {
    const HeldIndex held(this, index);
    DeselectGroupedOthersThan(held);
    if (alive.expired()) return;
    index = held.Index();
    coll = GetGroupedCollection();
    if (!coll || !NamesItem(index)) return;
  }
  for (const TesselGroupedItemInfo& at : Occurrences(coll, index)) {
    if (Find(at) >= 0) continue;
    grouped_.push_back(at);
    RaiseGrouped(at, sckSelect);
    if (alive.expired()) return;
  }
}

void TesselSelectedItemsGrouped::Select(TesselGroupedItemInfo info) {
  TesselGroupedCollection* coll = GetGroupedCollection();
  if (!coll) return;
  if (Shared()) {
    if (auto* d = GroupedDispatcher()) d->Select(info);
    return;
  }
  const int g = coll->TranslateIndexToGlobal(info);
  if (info.ItemIndex < 0 || g < 0 || Find(info) >= 0) return;
  // The handlers of each change may free the view and this set with it.
  const std::weak_ptr<const int> alive = life_;
  {
    // Handlers of those deselections may change the items or the groups: the position goes on
    // only while it still names the same item.
    const HeldIndex held(this, g);
    DeselectGroupedOthersThan(held);
    if (alive.expired() || held.Index() != g) return;
    coll = GetGroupedCollection();
    if (!coll || coll->TranslateIndexToGlobal(info) != g) return;
  }
  if (Find(info) >= 0) return;  // selected by a handler of those deselections
  grouped_.push_back(info);
  // Handlers of these changes may change the items: the item's index follows them.
  const HeldIndex held(this, g);
  RaiseGrouped(info, sckSelect);
  if (alive.expired() || !NamesItem(held.Index())) return;
  // A handler of that report that deselected the position, or selected another in its place,
  // had the later word: the item is not added to the flat list.
  coll = GetGroupedCollection();
  if (!coll || !HasEntryOf(coll, held.Index())) return;
  if (TesselSelectedItems::Find(held.Index()) < 0) {
    if (!multiSelect_ && !entries_.empty()) DeselectOthersThan(held);
    if (alive.expired()) return;
    const int at = held.Index();
    if (NamesItem(at) && TesselSelectedItems::Find(at) < 0) {
      entries_.push_back(at);
      Raise(at, sckSelect);
    }
  }
}

void TesselSelectedItemsGrouped::DeselectGroupedOthersThan(const HeldIndex& held) {
  const std::weak_ptr<const int> alive = life_;
  const int rounds = static_cast<int>(std::min<size_t>(grouped_.size(), 1u << 20)) + kReselectRounds;
  for (int round = 0; !multiSelect_; ++round) {
    TesselGroupedCollection* coll = GetGroupedCollection();
    if (!coll) return;
    const int keep = held.Index();
    auto another = [coll, keep](const TesselGroupedItemInfo& e) { return coll->TranslateIndexToGlobal(e) != keep; };
    const auto other = std::find_if(grouped_.begin(), grouped_.end(), another);
    if (other == grouped_.end()) return;
    if (round >= rounds) {
      std::erase_if(grouped_, another);
      return;
    }
    // When the first position names another item every position goes, the last first (a
    // handler's re-entry may have left one of another item behind the held item's).
    Deselect(another(grouped_.front()) ? grouped_.back() : *other);
    if (alive.expired()) return;
  }
}

void TesselSelectedItemsGrouped::Deselect(int index) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Deselect(index);
    return;
  }
  if (index < 0) return;
  const std::weak_ptr<const int> alive = life_;
  if (const int p = TesselSelectedItems::Find(index); p >= 0) {
    entries_.erase(entries_.begin() + p);
    Raise(index, sckDeselect);
    if (alive.expired()) return;
  }
  TesselGroupedCollection* coll = flatOnly_ ? nullptr : GetGroupedCollection();
  if (!coll) return;
  // Every position of the item goes, also a second one in the same group chosen by position.
  for (size_t k = 0; !alive.expired() && k < grouped_.size();) {
    if (coll->TranslateIndexToGlobal(grouped_[k]) != index) {
      ++k;
      continue;
    }
    const TesselGroupedItemInfo at = grouped_[k];
    grouped_.erase(grouped_.begin() + static_cast<std::ptrdiff_t>(k));
    RaiseGrouped(at, sckDeselect);
  }
}

void TesselSelectedItemsGrouped::Deselect(TesselGroupedItemInfo info) {
  TesselGroupedCollection* coll = GetGroupedCollection();
  if (!coll) return;
  if (Shared()) {
    if (auto* d = GroupedDispatcher()) d->Deselect(info);
    return;
  }
  const int p = info.ItemIndex < 0 ? -1 : Find(info);
  if (p < 0) return;
  grouped_.erase(grouped_.begin() + p);
  const std::weak_ptr<const int> alive = life_;
  RaiseGrouped(info, sckDeselect);
  if (alive.expired()) return;
  const int g = coll->TranslateIndexToGlobal(info);
  if (g < 0 || HasEntryOf(coll, g)) return;
  if (const int f = TesselSelectedItems::Find(g); f >= 0) {
    entries_.erase(entries_.begin() + f);
    Raise(g, sckDeselect);
  }
}

bool TesselSelectedItemsGrouped::IsSelected(TesselGroupedItemInfo info) {
  if (!GetGroupedCollection()) return false;
  if (Shared()) {
    auto* d = GroupedDispatcher();
    return d && d->IsSelected(info);
  }
  return Find(info) >= 0;
}

void TesselSelectedItemsGrouped::SelectAll(bool expandedOnly) {
  TesselGroupedCollection* coll = GetGroupedCollection();
  if (!coll) {
    // A plain collection still selects all its items.
    TesselSelectedItems::SelectAll();
    return;
  }
  if (Shared()) {
    if (auto* d = GroupedDispatcher()) d->SelectAll(expandedOnly);
    return;
  }
  if (!multiSelect_) return;
  const int n = std::max(0, coll->GetCount());
  entries_.resize(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) entries_[k] = k;
  const std::weak_ptr<const int> alive = life_;
  Raise(-1, sckSelectAll);
  if (alive.expired()) return;
  grouped_.clear();
  TesselGroups* groups = coll->GetGroups();
  for (int g = 0; groups && g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (!group || !group->Visible() || (expandedOnly && !group->Expanded())) continue;
    for (int i = 0; i < group->GetItemsCount(); ++i) grouped_.push_back({i, g});
  }
  RaiseGrouped({}, sckSelectAll);
}

void TesselSelectedItemsGrouped::Clear() {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Clear();
    return;
  }
  if (entries_.empty() && grouped_.empty()) return;
  entries_.clear();
  const std::weak_ptr<const int> alive = life_;
  Raise(-1, sckClear);
  if (alive.expired()) return;
  grouped_.clear();
  RaiseGrouped({}, sckClear);
}

void TesselSelectedItemsGrouped::SetMultiSelect(bool on) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->SetMultiSelect(on);
    return;
  }
  multiSelect_ = on;
  if (on) return;
  const std::weak_ptr<const int> alive = life_;
  // Handlers of the deselections may turn multi-selection on again or select anew: the
  // positions past the first go until it is on or they are gone, in bounded rounds.
  const int rounds = static_cast<int>(std::min<size_t>(grouped_.size(), 1u << 20)) + kReselectRounds;
  for (int round = 0; !alive.expired() && !multiSelect_ && grouped_.size() > 1; ++round) {
    if (round >= rounds) {
      grouped_.resize(1);
      break;
    }
    Deselect(grouped_.back());
  }
  if (alive.expired() || multiSelect_) return;
  // A single selection holds one item: flat entries of items without a position go as well.
  TesselGroupedCollection* coll = GetGroupedCollection();
  const int keep = coll && !grouped_.empty() ? coll->TranslateIndexToGlobal(grouped_.front())
                   : entries_.empty()        ? -1
                                             : entries_.front();
  for (int k = static_cast<int>(entries_.size()) - 1; k >= 0; --k) {
    // A handler of a deselection may have removed entries: the walk goes on below them.
    if (k >= static_cast<int>(entries_.size()) || entries_[k] == keep) continue;
    const int index = entries_[k];
    entries_.erase(entries_.begin() + k);
    Raise(index, sckDeselect);
    if (alive.expired()) return;
  }
}

void TesselSelectedItemsGrouped::CopyFrom(TesselSelectedItems* dispatcher) {
  TesselSelectedItems::CopyFrom(dispatcher);
  grouped_.clear();
  if (auto* d = dynamic_cast<TesselSelectedItemsGrouped*>(dispatcher))
    for (int p = 0; p < d->GetCountGrouped(); ++p) grouped_.push_back(d->GetItemIndexGrouped(p));
}

void TesselSelectedItemsGrouped::SetFocusedItemIndex(int index) {
  if (IsDispatcher() || index == focused_) return;
  const std::weak_ptr<const int> alive = life_;
  TesselSelectedItems::SetFocusedItemIndex(index);
  if (alive.expired()) return;
  if (TesselGroupedCollection* coll = GetGroupedCollection()) {
    const TesselGroupedItemInfo at = coll->TranslateIndexToGroup(index, {});
    if (at == focusedGrouped_) return;
    focusedGrouped_ = at;
    RaiseGrouped(at, sckFocus);
  }
}

void TesselSelectedItemsGrouped::SetFocusedItemIndexGrouped(TesselGroupedItemInfo info) {
  if (IsDispatcher() || info == focusedGrouped_) return;
  focusedGrouped_ = info;
  const std::weak_ptr<const int> alive = life_;
  RaiseGrouped(info, sckFocus);
  if (alive.expired()) return;
  if (TesselGroupedCollection* coll = GetGroupedCollection()) {
    const int g = coll->TranslateIndexToGlobal(info);
    if (g == focused_) return;
    focused_ = g;
    Raise(g, sckFocus);
  }
}

int TesselSelectedItemsGrouped::Find(TesselGroupedItemInfo info) {
  if (Shared()) return -1;
  auto it = std::find(grouped_.begin(), grouped_.end(), info);
  return it == grouped_.end() ? -1 : static_cast<int>(it - grouped_.begin());
}

void TesselSelectedItemsGrouped::RemoveGroupedAt(int position) {
  if (Shared() || position < 0 || position >= static_cast<int>(grouped_.size())) return;
  grouped_.erase(grouped_.begin() + position);
}

int TesselSelectedItemsGrouped::GetCountGrouped() {
  if (Shared()) {
    auto* d = GroupedDispatcher();
    return d ? d->GetCountGrouped() : 0;
  }
  return static_cast<int>(grouped_.size());
}

TesselGroupedItemInfo TesselSelectedItemsGrouped::GetItemIndexGrouped(int position) {
  if (Shared()) {
    auto* d = GroupedDispatcher();
    return d ? d->GetItemIndexGrouped(position) : TesselGroupedItemInfo{};
  }
  return position >= 0 && position < static_cast<int>(grouped_.size()) ? grouped_[position] : TesselGroupedItemInfo{};
}

TesselItem* TesselSelectedItemsGrouped::GetItemGrouped(int position) {
  TesselGroupedCollection* coll = GetGroupedCollection();
  if (!coll) return nullptr;
  const int g = coll->TranslateIndexToGlobal(GetItemIndexGrouped(position));
  return g < 0 ? nullptr : coll->GetItem(g);
}

TesselItem* TesselSelectedItemsGrouped::GetFirstSelectedItemGrouped() {
  const int n = GetCountGrouped();
  if (!GetGroupedCollection() || n == 0) return nullptr;
  int best = 0;
  for (int p = 1; p < n; ++p) {
    const TesselGroupedItemInfo a = GetItemIndexGrouped(p), b = GetItemIndexGrouped(best);
    if (a.GroupIndex < b.GroupIndex || (a.GroupIndex == b.GroupIndex && a.ItemIndex < b.ItemIndex)) best = p;
  }
  return GetItemGrouped(best);
}

void TesselSelectedItemsGrouped::OnCollectionChange(TesselEventDescription* description) {
  for (HeldInfo* h : heldGrouped_) h->info_ = TesselFollowGroupedInfo(h->info_, description);
  if (Shared()) {
    // The items held by index follow in the base.
    TesselSelectedItems::OnCollectionChange(description);
    return;
  }
  // A removed item's positions can no longer be told from the collection; the group changes that
  // come with a deletion take care of them.
  flatOnly_ = true;
  // The handlers of a removed item's deselection may free the view and this set with it.
  const std::weak_ptr<const int> alive = life_;
  TesselSelectedItems::OnCollectionChange(description);
  if (alive.expired()) return;
  flatOnly_ = false;
  if (auto* d = dynamic_cast<TesselGroupEventDesc*>(description)) {
    for (TesselGroupedItemInfo& e : grouped_)
      if (e.GroupIndex == d->GroupIndex) e.ItemIndex = TesselFollowIndex(e.ItemIndex, d->OldIndex, d->NewIndex);
    std::erase_if(grouped_, [](const TesselGroupedItemInfo& e) { return e.ItemIndex < 0; });
  } else if (auto* d = dynamic_cast<TesselGroupsEventDesc*>(description)) {
    for (TesselGroupedItemInfo& e : grouped_) e.GroupIndex = TesselFollowIndex(e.GroupIndex, d->OldIndex, d->NewIndex);
    std::erase_if(grouped_, [](const TesselGroupedItemInfo& e) { return e.GroupIndex < 0; });
  }
}
