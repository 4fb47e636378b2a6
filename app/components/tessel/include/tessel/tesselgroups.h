#pragma once
// Grouping: a grouped collection keeps, beside its flat list, a set of groups that each list items
// of the collection (an item may stand in several groups). The groups decide the order in which a
// grouped view shows the items under group headers.
#include <memory>

#include "tessel/tesselcollection.h"
#include "tessel/tesseldrawdescriptor.h"

#include "vcl/graphics.h"

class TesselGroups;
class TesselGroupedCollection;

// One occurrence of an item: its position inside a group and the group's index; (-1, -1) is none.
struct TesselGroupedItemInfo {
  TesselGroupedItemInfo() = default;
  TesselGroupedItemInfo(int itemIndex, int groupIndex) : ItemIndex(itemIndex), GroupIndex(groupIndex) {}
  bool operator==(const TesselGroupedItemInfo&) const = default;
  int ItemIndex = -1;
  int GroupIndex = -1;
};

enum TesselStateChangeKind : unsigned char {
  gsckExpanded = 0,
  gsckVisible = 1,
};

// The group list changed: an insertion (-1, new), a removal (old, -1) or a move (old, new).
class TesselGroupsEventDesc : public TesselEventDescription {
 public:
  TesselGroupsEventDesc(int oldIndex, int newIndex) : OldIndex(oldIndex), NewIndex(newIndex) {}
  int OldIndex;
  int NewIndex;
};

// One group's item list changed, with the same convention for the positions.
class TesselGroupEventDesc : public TesselEventDescription {
 public:
  TesselGroupEventDesc(int groupIndex, int oldIndex, int newIndex)
      : GroupIndex(groupIndex), OldIndex(oldIndex), NewIndex(newIndex) {}
  int GroupIndex;
  int OldIndex;
  int NewIndex;
};

class TesselGroupStateEventDesc : public TesselEventDescription {
 public:
  TesselGroupStateEventDesc(int groupIndex, TesselStateChangeKind kind) : GroupIndex(groupIndex), Kind(kind) {}
  int GroupIndex;
  TesselStateChangeKind Kind;
};

// The repaint record of one grouped item.
class TesselInvalidateInfoItemGrouped : public TesselInvalidateInfo {
 public:
  TesselInvalidateInfoItemGrouped(const QRegion& region, TesselGroupedItemInfo info)
      : TesselInvalidateInfo(region), Info(info) {}
  TesselInvalidateInfo* Clone() const override { return new TesselInvalidateInfoItemGrouped(Region(), Info); }
  // None for a negative index or an empty rect.
  static TesselInvalidateInfoItemGrouped* Create(TesselGroupedItemInfo info, const vcl::TRect& rect);
  TesselGroupedItemInfo Info;
};

class TesselGroup {
 public:
  explicit TesselGroup(TesselGroups* groups);
  virtual ~TesselGroup() = default;
  TesselGroup(const TesselGroup&) = delete;
  TesselGroup& operator=(const TesselGroup&) = delete;

  virtual int IndexOf(TesselItem* item) = 0;
  virtual int GetItemsCount() = 0;
  virtual TesselItem* GetItem(int index) = 0;
  // This group's index in its set; -1 without one.
  virtual int GetIndex();
  virtual void SetExpanded(bool value);
  virtual void SetVisible(bool value);
  virtual void GroupChanged(TesselEventDescription* description);
  // The collection is deleting the item.
  virtual void OnCollectionRemoveItem(TesselItem*) {}

  bool Expanded() const { return expanded_; }
  bool Visible() const { return visible_; }
  // The set the group was made for; none once that set is gone (a group may outlive it, also
  // after it was taken out of it).
  TesselGroups* Groups() const { return setAlive_.expired() ? nullptr : groups_; }

 protected:
  TesselGroups* groups_;
  std::weak_ptr<const int> setAlive_;
  bool expanded_ = true;
  bool visible_ = true;
};

class TesselGroups {
 public:
  explicit TesselGroups(TesselGroupedCollection* collection) : collection_(collection) {}
  virtual ~TesselGroups() = default;
  TesselGroups(const TesselGroups&) = delete;
  TesselGroups& operator=(const TesselGroups&) = delete;

  virtual int IndexOf(TesselGroup* group) = 0;
  virtual TesselGroup* GetItem(int index) = 0;
  virtual int GetCount() = 0;
  virtual void GroupChanged(TesselEventDescription* description);
  virtual void GroupsChanged(TesselEventDescription* description);
  TesselGroupedCollection* Collection() const { return collection_; }
  // Expires when the set is freed.
  std::weak_ptr<const int> Lifetime() const { return life_; }

 private:
  TesselGroupedCollection* collection_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

class TesselGroupedCollection : public TesselCollection {
 public:
  // The collection-wide set of a grouped collection is a grouped one.
  TesselSelectedItems* CreateSelectedItems() override;

  // Positions of the concatenated group lists count every group, of any state.
  virtual TesselItem* FindGroupedItem(int position);
  virtual int ComputeGroupedItemsCount();
  virtual int IndexOfGroupedItem(TesselItem* item, int from);
  // The first occurrence of the collection's item at index at or after start.
  virtual TesselGroupedItemInfo TranslateIndexToGroup(int index, TesselGroupedItemInfo start);
  // The collection index of the item at info, -1 when info names none.
  virtual int TranslateIndexToGlobal(TesselGroupedItemInfo info);
  virtual TesselGroups* GetGroups() = 0;
  virtual void OnGroupsChanged(TesselEventDescription* description) { CollectionChange(description); }
  virtual void OnGroupChanged(TesselEventDescription* description) { CollectionChange(description); }
  // Asks every group to drop the item.
  virtual void CollectionRemoveItem(TesselItem* item);
};
