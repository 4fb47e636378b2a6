#pragma once
// The set of selected item indices with the focused item. A view's set is local or, with Global,
// shares the collection-wide set (the dispatcher) so that every view of a collection shows one
// selection. Each set follows the item positions when the collection inserts, removes or moves.
#include <functional>
#include <memory>
#include <vector>

#include "tessel/tesselcollection.h"

class TesselView;

enum TesselSelectionChangeKind : unsigned char {
  sckSelect = 0,
  sckDeselect = 1,
  sckClear = 2,
  sckSelectAll = 3,
  sckFocus = 4,
};

class TesselSelectionChangeEventDesc : public TesselEventDescription {
 public:
  TesselSelectionChangeEventDesc(int itemIndex, TesselSelectionChangeKind kind) : ItemIndex(itemIndex), Kind(kind) {}
  int ItemIndex;
  TesselSelectionChangeKind Kind;
};

// Where a position goes when a list inserts (-1, n), removes (o, -1) or moves (o, n) one entry:
// -1 for the removed one.
inline int TesselFollowIndex(int i, int o, int n) {
  if (o >= 0 && n < 0) return i == o ? -1 : i > o ? i - 1 : i;
  if (o < 0 && n >= 0) return i >= n ? i + 1 : i;
  if (o < 0 || o == n) return i;
  if (i == o) return n;
  if (o < n && i > o && i <= n) return i - 1;
  if (o > n && i >= n && i < o) return i + 1;
  return i;
}

class TesselSelectedItems : public TesselCollectionEvents {
 public:
  explicit TesselSelectedItems(TesselView* view);
  explicit TesselSelectedItems(TesselCollection* collection);
  ~TesselSelectedItems() override;
  TesselSelectedItems(const TesselSelectedItems&) = delete;
  TesselSelectedItems& operator=(const TesselSelectedItems&) = delete;

  virtual void Select(int itemIndex);
  virtual void Deselect(int itemIndex);
  virtual bool IsSelected(int itemIndex);
  virtual void SelectAll();
  virtual void Clear();
  virtual void DoOnChange(TesselEventDescription* description);
  virtual void SelectionBeginChange() {}
  virtual void SelectionEndChange() {}
  virtual void OnCollectionConnected();
  void OnCollectionBeginUpdate() override {}
  void OnCollectionEndUpdate() override {}
  void OnCollectionChange(TesselEventDescription* description) override;
  virtual int GetItemIndex(int position);
  virtual TesselItem* GetItem(int position);
  virtual TesselItem* GetFirstSelectedItem();
  virtual int GetCount();
  virtual int Find(int itemIndex);
  virtual void RemoveAt(int position);
  virtual bool IsDispatcher() const { return collection_ != nullptr; }
  virtual bool GetMultiSelect();
  virtual void SetMultiSelect(bool on);
  virtual void SetGlobal(bool on);
  virtual void SetFocusedItemIndex(int itemIndex);
  // The owning view is going away: no notification reaches it any more.
  void DetachView() {
    view_ = nullptr;
    OnChange = nullptr;
  }
  void BeginChange();
  void EndChange();
  bool IsChanging() const { return change_.count != 0; }

  // An item index held across calls that raise the set's events: it follows the inserts,
  // removals and moves that their handlers make in the collection, and is -1 once its item is
  // removed. The set must outlive it.
  class HeldIndex {
   public:
    HeldIndex(TesselSelectedItems* set, int index);
    ~HeldIndex();
    HeldIndex(const HeldIndex&) = delete;
    HeldIndex& operator=(const HeldIndex&) = delete;
    int Index() const { return index_; }

   private:
    friend class TesselSelectedItems;
    TesselSelectedItems* set_;
    int index_;
  };

  bool Global() const { return global_; }
  int FocusedItemIndex() const { return focused_; }
  const std::vector<int>& Entries() const { return entries_; }
  std::function<void(TesselView* sender, TesselEventDescription* description)> OnChange;

 protected:
  // Turning Global off: the set takes over the collection-wide selection.
  virtual void CopyFrom(TesselSelectedItems* dispatcher);
  bool Shared() const { return global_ && !IsDispatcher(); }
  // The collection-wide set reached through view, container and collection; none when a link is
  // missing.
  TesselSelectedItems* Dispatcher() const;
  TesselCollection* ViewCollection() const;
  void Raise(int itemIndex, TesselSelectionChangeKind kind);
  // Expires when the set is destroyed: the handlers of its changes may free the view that owns
  // it, and a call that goes on after a change checks it first.
  std::weak_ptr<const int> Life() const { return life_; }
  // False for an index past the items of the collection the set selects in (true when it
  // reaches none).
  bool NamesItem(int itemIndex) const;
  // Without multi-selection, deselects the entries of items other than the held one, so that it
  // stands alone once it goes in. The handlers of each deselection may select again (another
  // item or the held one), move the items or free the set: the rounds go on until no other entry
  // is left; handlers that select anew at every deselection would never let that end, so after a
  // bounded number of rounds the entries left go without a report.
  void DeselectOthersThan(const HeldIndex& held);
  static constexpr int kReselectRounds = 16;

  std::vector<int> entries_;
  TesselView* view_ = nullptr;
  TesselCollection* collection_ = nullptr;
  bool global_ = false;
  bool multiSelect_ = false;
  int focused_ = -1;
  TesselNesting change_;
  std::vector<HeldIndex*> held_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};
