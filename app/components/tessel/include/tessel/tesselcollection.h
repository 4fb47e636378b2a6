#pragma once
// The model side: change descriptions, items, the listener interface and the abstract collection
// that broadcasts every change to its selection set, its containers and its own event.
#include <functional>
#include <memory>
#include <vector>

class TesselContainer;
class TesselSelectedItems;
class TesselCollection;

// Base of every change description; listeners tell the kinds apart by dynamic_cast and ignore a
// null description or one of a class they do not handle.
class TesselEventDescription {
 public:
  virtual ~TesselEventDescription() = default;
};

// An insertion (-1, i), a move (i, j) or a removal (i, -1) of one item.
class TesselCollectionEventDesc : public TesselEventDescription {
 public:
  TesselCollectionEventDesc(int oldIndex, int newIndex) : OldIndex(oldIndex), NewIndex(newIndex) {}
  int OldIndex;
  int NewIndex;
};

class TesselCollectionEvents {
 public:
  virtual ~TesselCollectionEvents() = default;
  virtual void OnCollectionBeginUpdate() = 0;
  virtual void OnCollectionEndUpdate() = 0;
  virtual void OnCollectionChange(TesselEventDescription* description) = 0;
};

// A nesting count of begin/end pairs: Enter tells the outermost begin; Leave runs end() for the
// outermost end while the count is still 1, and resets it to 0 afterwards, so that the end's
// listeners still see the update and a pair they make inside it stays silent. An unpaired Leave
// drives the count below 0.
struct TesselNesting {
  bool Enter() { return count++ == 0; }
  template <class End>
  void Leave(End end) {
    if (count != 1) {
      --count;
      return;
    }
    end();
    count = 0;
  }
  int count = 0;
};

class TesselItem {
 public:
  virtual ~TesselItem() = default;
  // Reports the item's own change to its collection (nothing without one).
  virtual void ItemChange(TesselEventDescription* description);
  virtual void SetCollection(TesselCollection* collection) { Collection = collection; }
  int GetIndex() const;
  TesselCollection* Collection = nullptr;
};

using TesselChangeEvent = std::function<void(void* sender, TesselEventDescription* description)>;

class TesselCollection {
 public:
  TesselCollection();
  virtual ~TesselCollection();
  TesselCollection(const TesselCollection&) = delete;
  TesselCollection& operator=(const TesselCollection&) = delete;

  virtual TesselItem* GetFirstItem() = 0;
  virtual TesselItem* GetNextItem(TesselItem* item) = 0;
  virtual int IndexOf(TesselItem* item) = 0;
  virtual TesselItem* GetItem(int index) = 0;
  virtual int GetCount() = 0;
  // Creates the collection-wide set on first use.
  virtual TesselSelectedItems* GetSelectedItems();
  virtual void SetSelectedItems(TesselSelectedItems*) {}
  virtual void CollectionBeginUpdate();
  virtual void CollectionEndUpdate();
  virtual void CollectionChange(TesselEventDescription* description);
  virtual void OnSelectionChanged(TesselEventDescription* description);
  virtual void OnViewIdle(TesselContainer*) {}
  virtual void OnViewIdleReset(TesselContainer*) {}
  virtual TesselSelectedItems* CreateSelectedItems();

  void AttachContainer(TesselContainer* container);
  void DetachContainer(TesselContainer* container);
  void DetachAllContainers();
  int IndexOfContainer(TesselContainer* container) const;
  TesselContainer* GetContainer(int index) const;
  int GetContainerCount() const { return static_cast<int>(containers_.size()); }
  void BeginUpdate();
  void EndUpdate();
  bool IsCollectionUpdating() const { return update_.count != 0; }
  // Gives the item this collection; false for none or an item that has one already.
  bool SetItemCollection(TesselItem* item);
  void ClearItemCollection(TesselItem* item);

  // Expires when the collection is freed. A handler told of a change may free the collection
  // (and what it owns); whoever raised the change looks at this before touching either again.
  std::weak_ptr<const int> Lifetime() const { return life_; }

  bool AllowItemsDestroying = false;
  TesselChangeEvent OnSelectionChange;
  TesselChangeEvent OnCollectionChange;

 protected:
  // Called first by a concrete collection's destructor, before it frees its items: the
  // collection's own events are let go, since their handlers may belong to objects destroyed
  // before it. The selection set and the attached containers are still told.
  void Destroying();
  // Called after a container has left the collection (unbound or destroyed): whatever the
  // collection still keeps for it must no longer name it.
  virtual void ContainerDetached(TesselContainer*) {}

 private:
  std::vector<TesselContainer*> containers_;
  std::unique_ptr<TesselSelectedItems> selection_;
  TesselNesting update_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};
