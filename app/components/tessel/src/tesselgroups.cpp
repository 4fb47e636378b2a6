/*
 * Translates between three ways of naming an item: its index in the collection, an item and group
 * pair, and a position counted through the groups in order. The translations walk the group set
 * and skip null groups, so one item may have several pairs but only one index. A change in a
 * group's state travels from the group to its set and on to the collection.
 */
#include "tessel/tesselgroups.h"

#include "tessel/tesselselecteditemsgrouped.h"

TesselInvalidateInfoItemGrouped* TesselInvalidateInfoItemGrouped::Create(TesselGroupedItemInfo info,
                                                                         const vcl::TRect& rect) {
  if (info.ItemIndex < 0 || info.GroupIndex < 0 || rect.Width() <= 0 || rect.Height() <= 0) return nullptr;
  return new TesselInvalidateInfoItemGrouped(QRegion(vcl::ToQRect(rect)), info);
}

// A null set leaves an empty token, which reads as expired from the start.
TesselGroup::TesselGroup(TesselGroups* groups)
    : groups_(groups), setAlive_(groups ? groups->Lifetime() : std::weak_ptr<const int>()) {}

int TesselGroup::GetIndex() {
  TesselGroups* groups = Groups();
  return groups ? groups->IndexOf(this) : -1;
}

void TesselGroup::SetExpanded(bool value) {
  if (value == expanded_) return;
  // The flag is stored before the report, so a handler reads the new value, and one that sets the
  // same value again ends at the test above.
  expanded_ = value;
  TesselGroupStateEventDesc d(GetIndex(), gsckExpanded);
  GroupChanged(&d);
}

void TesselGroup::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  TesselGroupStateEventDesc d(GetIndex(), gsckVisible);
  GroupChanged(&d);
}

void TesselGroup::GroupChanged(TesselEventDescription* description) {
  if (TesselGroups* groups = Groups()) groups->GroupChanged(description);
}

void TesselGroups::GroupChanged(TesselEventDescription* description) {
  if (collection_) collection_->OnGroupChanged(description);
}

void TesselGroups::GroupsChanged(TesselEventDescription* description) {
  if (collection_) collection_->OnGroupsChanged(description);
}

TesselSelectedItems* TesselGroupedCollection::CreateSelectedItems() { return new TesselSelectedItemsGrouped(this); }

// With groups of 3 and 2 items, position 4 passes the first group (base becomes 3) and gives item
// 1 of the second.
TesselItem* TesselGroupedCollection::FindGroupedItem(int position) {
  TesselGroups* groups = GetGroups();
  if (position < 0 || !groups) return nullptr;
  int base = 0;
  for (int g = 0; g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (!group) continue;
    const int n = group->GetItemsCount();
    if (base + n > position) return group->GetItem(position - base);
    base += n;
  }
  return nullptr;
}

// An item held by two groups counts twice, so the total can exceed the collection's own count.
int TesselGroupedCollection::ComputeGroupedItemsCount() {
  TesselGroups* groups = GetGroups();
  int total = 0;
  for (int g = 0; groups && g < groups->GetCount(); ++g)
    if (TesselGroup* group = groups->GetItem(g)) total += group->GetItemsCount();
  return total;
}

int TesselGroupedCollection::IndexOfGroupedItem(TesselItem* item, int from) {
  TesselGroups* groups = GetGroups();
  if (!item || !groups) return -1;
  int base = 0;
  for (int g = 0; g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (!group) continue;
    const int n = group->GetItemsCount();
    // Groups that end at or before the start are passed without a search.
    if (base + n > from) {
      // Only the item's first position in a group is looked at.
      const int p = group->IndexOf(item);
      if (p >= 0 && base + p >= from) return base + p;
    }
    base += n;
  }
  return -1;
}

TesselGroupedItemInfo TesselGroupedCollection::TranslateIndexToGroup(int index, TesselGroupedItemInfo start) {
  TesselGroups* groups = GetGroups();
  if (!groups || index < 0 || index >= GetCount() || start.GroupIndex >= groups->GetCount()) return {};
  TesselItem* item = GetItem(index);
  bool first = true;
  for (int g = start.GroupIndex < 0 ? 0 : start.GroupIndex; g < groups->GetCount(); ++g) {
    TesselGroup* group = groups->GetItem(g);
    if (!group) continue;
    const int p = group->IndexOf(item);
    // The start's item index binds only the first group reached; later groups accept any position.
    // From {2, 0}, an item found at 1 in group 0 is passed over there, yet its position 0 in group
    // 1 counts.
    const bool counts = !first || p >= start.ItemIndex;
    first = false;
    if (p >= 0 && counts) return {p, g};
  }
  return {};
}

int TesselGroupedCollection::TranslateIndexToGlobal(TesselGroupedItemInfo info) {
  TesselGroups* groups = GetGroups();
  if (!groups || info.GroupIndex < 0 || info.GroupIndex >= groups->GetCount()) return -1;
  TesselGroup* group = groups->GetItem(info.GroupIndex);
  if (!group || info.ItemIndex < 0 || info.ItemIndex >= group->GetItemsCount()) return -1;
  // Going through the item gives each of its pairs the same index, which is how the selection
  // matches positions of one item.
  return IndexOf(group->GetItem(info.ItemIndex));
}

void TesselGroupedCollection::CollectionRemoveItem(TesselItem* item) {
  // A handler of a group's change may free the collection with its group set.
  const std::weak_ptr<const int> alive = Lifetime();
  TesselGroups* groups = GetGroups();
  // The token is tested before the set is touched again, and the count is read anew each round
  // because handlers may change the groups.
  for (int g = 0; groups && !alive.expired() && g < groups->GetCount(); ++g)
    if (TesselGroup* group = groups->GetItem(g)) group->OnCollectionRemoveItem(item);
}
