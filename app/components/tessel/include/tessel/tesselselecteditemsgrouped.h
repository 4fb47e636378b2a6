#pragma once
// The selection set of grouped collections. It keeps two faces in step: the flat list of selected
// items by collection index, and the selected positions inside the groups. Selecting an item
// selects every group position it has; selecting one position selects it and its item; an item
// leaves the flat list when its last selected position goes.
#include <vector>

#include "tessel/tesselgroups.h"
#include "tessel/tesselselecteditems.h"

class TesselSelectionChangeEventDescGrouped : public TesselEventDescription {
 public:
  TesselSelectionChangeEventDescGrouped(TesselGroupedItemInfo info, TesselSelectionChangeKind kind)
      : Info(info), Kind(kind) {}
  TesselGroupedItemInfo Info;
  TesselSelectionChangeKind Kind;
};

// Where a grouped position goes when a group inserts, removes or moves an item, or the groups
// insert, remove or move a group; (-1, -1) once its item or group is removed. Other changes
// leave it.
TesselGroupedItemInfo TesselFollowGroupedInfo(TesselGroupedItemInfo info, TesselEventDescription* description);

class TesselSelectedItemsGrouped : public TesselSelectedItems {
 public:
  explicit TesselSelectedItemsGrouped(TesselView* view) : TesselSelectedItems(view) {}
  explicit TesselSelectedItemsGrouped(TesselCollection* collection) : TesselSelectedItems(collection) {}
  ~TesselSelectedItemsGrouped() override;

  using TesselSelectedItems::Deselect;
  using TesselSelectedItems::Find;
  using TesselSelectedItems::IsSelected;
  using TesselSelectedItems::Select;
  void Select(int itemIndex) override;
  void Deselect(int itemIndex) override;
  void SelectAll() override { SelectAll(false); }
  void Clear() override;
  void OnCollectionChange(TesselEventDescription* description) override;
  void SetMultiSelect(bool on) override;
  void SetFocusedItemIndex(int itemIndex) override;

  virtual void Select(TesselGroupedItemInfo info);
  virtual void Deselect(TesselGroupedItemInfo info);
  virtual bool IsSelected(TesselGroupedItemInfo info);
  // Every item into the flat list; the positions of the visible groups (and only the expanded
  // ones when asked) into the grouped list.
  virtual void SelectAll(bool expandedOnly);
  virtual int Find(TesselGroupedItemInfo info);
  virtual void RemoveGroupedAt(int position);
  virtual int GetCountGrouped();
  virtual void SetFocusedItemIndexGrouped(TesselGroupedItemInfo info);
  virtual TesselGroupedItemInfo GetItemIndexGrouped(int position);
  virtual TesselItem* GetItemGrouped(int position);
  virtual TesselItem* GetFirstSelectedItemGrouped();
  TesselGroupedCollection* GetGroupedCollection() const;

  // A grouped position held across calls that raise the set's events: it follows the changes
  // of the groups that their handlers make, and is (-1, -1) once its item or group is removed.
  // The set must outlive it.
  class HeldInfo {
   public:
    HeldInfo(TesselSelectedItemsGrouped* set, TesselGroupedItemInfo info);
    ~HeldInfo();
    HeldInfo(const HeldInfo&) = delete;
    HeldInfo& operator=(const HeldInfo&) = delete;
    TesselGroupedItemInfo Info() const { return info_; }

   private:
    friend class TesselSelectedItemsGrouped;
    TesselSelectedItemsGrouped* set_;
    TesselGroupedItemInfo info_;
  };

  TesselGroupedItemInfo FocusedItemGrouped() const { return focusedGrouped_; }
  const std::vector<TesselGroupedItemInfo>& GroupedEntries() const { return grouped_; }

 protected:
  void CopyFrom(TesselSelectedItems* dispatcher) override;

 private:
  TesselSelectedItemsGrouped* GroupedDispatcher() const;
  void RaiseGrouped(TesselGroupedItemInfo info, TesselSelectionChangeKind kind);
  // The first position of the item in each group that holds it, groups in order.
  std::vector<TesselGroupedItemInfo> Occurrences(TesselGroupedCollection* coll, int itemIndex);
  bool HasEntryOf(TesselGroupedCollection* coll, int itemIndex);
  // Without multi-selection, deselects the positions of items other than the held one, in
  // bounded rounds as the base's DeselectOthersThan does.
  void DeselectGroupedOthersThan(const HeldIndex& held);

  std::vector<TesselGroupedItemInfo> grouped_;
  TesselGroupedItemInfo focusedGrouped_;
  // Set while the base follows a removal of an item: its positions are no longer findable.
  bool flatOnly_ = false;
  std::vector<HeldInfo*> heldGrouped_;
};
