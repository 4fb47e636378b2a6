#include "tessel/tesselselecteditems.h"

#include <algorithm>

#include "tessel/tesselcontainer.h"
#include "tessel/tesselview.h"

TesselSelectedItems::TesselSelectedItems(TesselView* view) : view_(view) {}

TesselSelectedItems::TesselSelectedItems(TesselCollection* collection) : collection_(collection), global_(true) {}

TesselSelectedItems::~TesselSelectedItems() {
  // A local set reports its clearing; a shared one holds nothing.
  if (!Shared()) Clear();
  // A hold may outlive the set when a handler frees the view that owns it: it then holds nothing.
  for (HeldIndex* h : held_) {
    h->set_ = nullptr;
    h->index_ = -1;
  }
}

TesselCollection* TesselSelectedItems::ViewCollection() const {
  if (!view_ || !view_->Container()) return nullptr;
  return view_->Container()->Collection();
}

TesselSelectedItems* TesselSelectedItems::Dispatcher() const {
  TesselCollection* c = ViewCollection();
  return c ? c->GetSelectedItems() : nullptr;
}

bool TesselSelectedItems::NamesItem(int i) const {
  TesselCollection* c = IsDispatcher() ? collection_ : ViewCollection();
  return i >= 0 && (!c || i < c->GetCount());
}

TesselSelectedItems::HeldIndex::HeldIndex(TesselSelectedItems* set, int index) : set_(set), index_(index) {
  set_->held_.push_back(this);
}

TesselSelectedItems::HeldIndex::~HeldIndex() {
  if (set_) std::erase(set_->held_, this);
}

void TesselSelectedItems::Raise(int itemIndex, TesselSelectionChangeKind kind) {
  TesselSelectionChangeEventDesc d(itemIndex, kind);
  DoOnChange(&d);
}

void TesselSelectedItems::Select(int i) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Select(i);
    return;
  }
  if (!NamesItem(i) || Find(i) >= 0) return;
  if (!multiSelect_ && !entries_.empty()) {
    // Handlers of those deselections may change the items: the item goes on at its new
    // position, or is not selected once it is removed. They may also have selected it already:
    // it is held once.
    HeldIndex held(this, i);
    const std::weak_ptr<const int> alive = life_;
    DeselectOthersThan(held);
    if (alive.expired()) return;
    i = held.Index();
    if (!NamesItem(i) || Find(i) >= 0) return;
  }
  entries_.push_back(i);
  Raise(i, sckSelect);
}

void TesselSelectedItems::DeselectOthersThan(const HeldIndex& held) {
  const std::weak_ptr<const int> alive = life_;
  const int rounds = static_cast<int>(std::min<size_t>(entries_.size(), 1u << 20)) + kReselectRounds;
  for (int round = 0; !multiSelect_; ++round) {
    const int keep = held.Index();
    const auto other = std::find_if(entries_.begin(), entries_.end(), [keep](int e) { return e != keep; });
    if (other == entries_.end()) return;
    if (round >= rounds) {
      std::erase_if(entries_, [keep](int e) { return e != keep; });
      return;
    }
    Deselect(*other);
    if (alive.expired()) return;
  }
}

void TesselSelectedItems::Deselect(int i) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Deselect(i);
    return;
  }
  const int p = i < 0 ? -1 : Find(i);
  if (p < 0) return;
  entries_.erase(entries_.begin() + p);
  Raise(i, sckDeselect);
}

bool TesselSelectedItems::IsSelected(int i) {
  if (Shared()) {
    auto* d = Dispatcher();
    return d && d->IsSelected(i);
  }
  return Find(i) >= 0;
}

void TesselSelectedItems::SelectAll() {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->SelectAll();
    return;
  }
  if (!multiSelect_) return;
  TesselCollection* c = view_ && view_->Container() ? view_->Container()->Collection() : collection_;
  if (!c) return;
  const int n = c->GetCount();
  entries_.resize(static_cast<size_t>(std::max(0, n)));
  for (int k = 0; k < n; ++k) entries_[k] = k;
  Raise(-1, sckSelectAll);
}

void TesselSelectedItems::Clear() {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->Clear();
    return;
  }
  if (entries_.empty()) return;
  entries_.clear();
  Raise(-1, sckClear);
}

void TesselSelectedItems::DoOnChange(TesselEventDescription* description) {
  if (IsDispatcher()) {
    TesselCollection* c = collection_;
    for (int k = 0; k < c->GetContainerCount(); ++k) {
      TesselView* v = c->GetContainer(k)->View();
      if (!v) continue;
      TesselSelectedItems* s = v->GetSelectedItems();
      if (s != this && s->Shared()) s->DoOnChange(description);
    }
    return;
  }
  const std::weak_ptr<const int> alive = life_;
  if (OnChange) {
    const auto handler = OnChange;  // a copy: the handler may free the view and this set with it
    handler(view_, description);
    if (alive.expired()) return;
  }
  if (view_) view_->OnSelectionChanged(description);
}

void TesselSelectedItems::OnCollectionConnected() {
  if (!Shared()) Clear();
}

void TesselSelectedItems::OnCollectionChange(TesselEventDescription* description) {
  auto* d = dynamic_cast<TesselCollectionEventDesc*>(description);
  if (d)
    for (HeldIndex* h : held_)
      if (h->index_ >= 0) h->index_ = TesselFollowIndex(h->index_, d->OldIndex, d->NewIndex);
  if (Shared() || !d) return;
  if (d->OldIndex >= 0 && d->NewIndex < 0 && Find(d->OldIndex) >= 0) {
    // The removed item is reported as deselected before the others follow. The collection has
    // already changed, so what a handler of that report selects is at its new position and
    // stays; only the entries held before the report follow the removal.
    std::vector<int> before = entries_;
    std::erase(before, d->OldIndex);
    const std::weak_ptr<const int> alive = life_;
    Deselect(d->OldIndex);
    if (alive.expired()) return;
    for (int& e : entries_)
      if (std::find(before.begin(), before.end(), e) != before.end()) e = TesselFollowIndex(e, d->OldIndex, -1);
    // An item selected again under its new position is held once, where it was first selected.
    for (size_t k = 1; k < entries_.size();)
      if (std::find(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(k), entries_[k]) !=
          entries_.begin() + static_cast<std::ptrdiff_t>(k))
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(k));
      else
        ++k;
    // Handlers of that report may have removed more items (a clearing, say) while the entries
    // above still waited to follow this removal: an entry left past the items names none.
    std::erase_if(entries_, [this](int e) { return !NamesItem(e); });
    return;
  }
  for (int& e : entries_) e = TesselFollowIndex(e, d->OldIndex, d->NewIndex);
}

int TesselSelectedItems::GetItemIndex(int p) {
  if (Shared()) {
    auto* d = Dispatcher();
    return d ? d->GetItemIndex(p) : -1;
  }
  return p >= 0 && p < static_cast<int>(entries_.size()) ? entries_[p] : -1;
}

TesselItem* TesselSelectedItems::GetItem(int p) {
  if (Shared()) {
    auto* d = Dispatcher();
    return d ? d->GetItem(p) : nullptr;
  }
  const int index = GetItemIndex(p);
  if (index < 0) return nullptr;
  TesselCollection* c = IsDispatcher() ? collection_ : ViewCollection();
  return c ? c->GetItem(index) : nullptr;
}

TesselItem* TesselSelectedItems::GetFirstSelectedItem() {
  const int n = GetCount();
  if (n == 0) return nullptr;
  int best = 0;
  for (int p = 1; p < n; ++p)
    if (GetItemIndex(p) < GetItemIndex(best)) best = p;
  return GetItem(best);
}

int TesselSelectedItems::GetCount() {
  if (Shared()) {
    auto* d = Dispatcher();
    return d ? d->GetCount() : 0;
  }
  return static_cast<int>(entries_.size());
}

int TesselSelectedItems::Find(int i) {
  if (Shared()) return -1;
  auto it = std::find(entries_.begin(), entries_.end(), i);
  return it == entries_.end() ? -1 : static_cast<int>(it - entries_.begin());
}

void TesselSelectedItems::RemoveAt(int p) {
  if (Shared() || p < 0 || p >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + p);
}

bool TesselSelectedItems::GetMultiSelect() {
  if (Shared()) {
    auto* d = Dispatcher();
    return d && d->GetMultiSelect();
  }
  return multiSelect_;
}

void TesselSelectedItems::SetMultiSelect(bool on) {
  if (Shared()) {
    if (auto* d = Dispatcher()) d->SetMultiSelect(on);
    return;
  }
  multiSelect_ = on;
  const std::weak_ptr<const int> alive = life_;
  // Handlers of the deselections may turn multi-selection on again or select anew: the entries
  // past the first go until it is on or they are gone, in bounded rounds.
  const int rounds = static_cast<int>(std::min<size_t>(entries_.size(), 1u << 20)) + kReselectRounds;
  for (int round = 0; !alive.expired() && !multiSelect_ && entries_.size() > 1; ++round) {
    if (round >= rounds) {
      entries_.resize(1);
      return;
    }
    Deselect(entries_.back());
  }
}

void TesselSelectedItems::SetGlobal(bool on) {
  if (IsDispatcher() || on == global_) return;
  if (on) {
    Clear();
    global_ = true;
    return;
  }
  global_ = false;
  if (auto* d = Dispatcher()) CopyFrom(d);
}

void TesselSelectedItems::CopyFrom(TesselSelectedItems* dispatcher) {
  entries_ = dispatcher->entries_;
  multiSelect_ = dispatcher->multiSelect_;
}

void TesselSelectedItems::SetFocusedItemIndex(int i) {
  if (IsDispatcher() || i == focused_) return;
  focused_ = i;
  Raise(i, sckFocus);
}

void TesselSelectedItems::BeginChange() {
  if (change_.Enter()) SelectionBeginChange();
}

void TesselSelectedItems::EndChange() {
  change_.Leave([this] { SelectionEndChange(); });
}
