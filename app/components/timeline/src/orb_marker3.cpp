/*
 * Holds an owned, ordered list of markers and reports changes through one callback, which the list
 * also copies into each marker. A change to a single marker passes that marker; clearing, deleting
 * or activating passes null, meaning the list as a whole. The destructor clears the list and so
 * still notifies: an owner must detach its callback first.
 */
#include "timeline/orb_marker3.h"

namespace orb::tl {

void TOrbMarker3::Changed() {
  if (OnChange) OnChange(this);
}

void TOrbMarker3::SetValue(double v) {
  if (v == value_) return;
  value_ = v;
  Changed();
}

void TOrbMarker3::SetCaption(const QString& c) {
  if (c == caption_) return;
  caption_ = c;
  Changed();
}

void TOrbMarker3::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}

void TOrbMarker3::SetFullDraw(bool v) {
  if (v == fullDraw_) return;
  fullDraw_ = v;
  Changed();
}

TOrbMarkers3::~TOrbMarkers3() { Clear(); }

void TOrbMarkers3::Notify(TOrbMarker3* marker) {
  if (onChange_) onChange_(marker);
}

TOrbMarker3* TOrbMarkers3::Make(double value) {
  auto* m = new TOrbMarker3;
  m->SetValue(value);
  // Attached only after the value is set, so a new marker is announced once, by Notify, when it is
  // already in the list.
  m->OnChange = onChange_;
  return m;
}

TOrbMarker3* TOrbMarkers3::AddMarker(double value) {
  TOrbMarker3* m = Make(value);
  list_.emplace_back(m);
  Notify(m);
  return m;
}

TOrbMarker3* TOrbMarkers3::InsertMarker(int index, double value) {
  if (index < 0 || index >= Count() - 1) return AddMarker(value);
  TOrbMarker3* m = Make(value);
  list_.emplace(list_.begin() + index, m);
  Notify(m);
  return m;
}

void TOrbMarkers3::DeleteMarker(int index) {
  if (index < 0 || index >= Count()) return;
  list_.erase(list_.begin() + index);
  Notify(nullptr);
}

void TOrbMarkers3::Move(int curIndex, int newIndex) {
  if (curIndex < 0 || curIndex >= Count() || newIndex < 0 || newIndex >= Count() || curIndex == newIndex) return;
  auto m = std::move(list_[curIndex]);
  // The target index counts in the list after removal: moving 0 to 2 in a, b, c gives b, c, a.
  list_.erase(list_.begin() + curIndex);
  list_.insert(list_.begin() + newIndex, std::move(m));
}

int TOrbMarkers3::IndexOf(const TOrbMarker3* marker) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (list_[i].get() == marker) return i;
  return -1;
}

void TOrbMarkers3::Clear() {
  while (!list_.empty()) list_.pop_back();
  Notify(nullptr);
}

TOrbMarker3* TOrbMarkers3::GetMarker(int index) const {
  return index >= 0 && index < Count() ? list_[index].get() : nullptr;
}

void TOrbMarkers3::SetActivedMarker(int index) {
  if (index == actived_) return;
  actived_ = index;
  Notify(nullptr);
}

void TOrbMarkers3::SetOnChange(TOrbMarkerChange change) {
  onChange_ = std::move(change);
  for (auto& m : list_) m->OnChange = onChange_;
}

}  // namespace orb::tl
