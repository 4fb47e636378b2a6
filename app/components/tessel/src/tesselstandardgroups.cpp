#include "tessel/tesselstandardgroups.h"

#include <algorithm>

namespace {

template <class T>
int PositionOf(const std::vector<T*>& list, T* value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The list edits shared by the group set and a group; each reports (old, new) as it changes.
template <class T, class Report>
int ListAdd(std::vector<T*>& list, T* value, Report report) {
  list.push_back(value);
  const int at = static_cast<int>(list.size()) - 1;
  report(-1, at);
  return at;
}

template <class T, class Report>
void ListInsert(std::vector<T*>& list, int index, T* value, Report report) {
  if (index < 0 || index > static_cast<int>(list.size())) return;
  list.insert(list.begin() + index, value);
  report(-1, index);
}

template <class T, class Report>
void ListDelete(std::vector<T*>& list, int index, Report report) {
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  list.erase(list.begin() + index);
  report(index, -1);
}

template <class T, class Report>
void ListMove(std::vector<T*>& list, int from, int to, Report report) {
  const int n = static_cast<int>(list.size());
  if (from < 0 || from >= n || to < 0 || to >= n) return;
  T* value = list[from];
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, value);
  report(from, to);
}

}  // namespace

TesselStandardGroups::~TesselStandardGroups() {
  // The groups outlive the set; they no longer report to it.
  for (TesselGroup* g : items_)
    if (auto* s = dynamic_cast<TesselStandardGroup*>(g)) s->OnSetGone(this);
}

int TesselStandardGroups::IndexOf(TesselGroup* group) { return group ? PositionOf(items_, group) : -1; }

TesselGroup* TesselStandardGroups::GetItem(int index) {
  return index >= 0 && index < GetCount() ? items_[index] : nullptr;
}

void TesselStandardGroups::Report(int oldIndex, int newIndex) {
  TesselGroupsEventDesc d(oldIndex, newIndex);
  GroupsChanged(&d);
}

int TesselStandardGroups::Add(TesselGroup* group) {
  return ListAdd(items_, group, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Insert(int index, TesselGroup* group) {
  ListInsert(items_, index, group, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Delete(int index) {
  ListDelete(items_, index, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Clear() {
  while (!items_.empty()) Delete(0);
}

void TesselStandardGroups::Move(int currentIndex, int newIndex) {
  ListMove(items_, currentIndex, newIndex, [this](int o, int n) { Report(o, n); });
}

TesselStandardGroup::~TesselStandardGroup() {
  if (!groups_) return;
  if (auto* s = dynamic_cast<TesselStandardGroups*>(groups_)) {
    const int i = s->IndexOf(this);
    if (i >= 0) s->Delete(i);
  }
}

int TesselStandardGroup::IndexOf(TesselItem* item) { return item ? PositionOf(items_, item) : -1; }

TesselItem* TesselStandardGroup::GetItem(int index) {
  return index >= 0 && index < GetItemsCount() ? items_[index] : nullptr;
}

void TesselStandardGroup::OnCollectionRemoveItem(TesselItem* item) {
  if (const int p = IndexOf(item); p >= 0) Delete(p);
}

void TesselStandardGroup::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  GroupChanged(nullptr);
}

void TesselStandardGroup::Report(int oldIndex, int newIndex) {
  TesselGroupEventDesc d(GetIndex(), oldIndex, newIndex);
  GroupChanged(&d);
}

int TesselStandardGroup::Add(TesselItem* item) {
  return ListAdd(items_, item, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Insert(int index, TesselItem* item) {
  ListInsert(items_, index, item, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Delete(int index) {
  ListDelete(items_, index, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Clear() {
  while (!items_.empty()) Delete(0);
}

void TesselStandardGroup::Move(int currentIndex, int newIndex) {
  ListMove(items_, currentIndex, newIndex, [this](int o, int n) { Report(o, n); });
}
