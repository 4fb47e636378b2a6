/*
 * Passes changes in a collection on to those who show or track it. An item hands its change to its
 * collection, which tells the selection first, then the attached containers, then the
 * OnCollectionChange handler. Container and collection point at each other, and the attach and
 * detach methods here update both sides.
 */
#include "tessel/tesselcollection.h"

#include <algorithm>

#include "tessel/tesselcontainer.h"
#include "tessel/tesselselecteditems.h"

void TesselItem::ItemChange(TesselEventDescription* description) {
  if (Collection) Collection->CollectionChange(description);
}

int TesselItem::GetIndex() const {
  return Collection ? Collection->IndexOf(const_cast<TesselItem*>(this)) : -1;
}

TesselCollection::TesselCollection() = default;

TesselCollection::~TesselCollection() {
  // Handlers go first, so dropping the selection and the containers cannot call them on a
  // half-destroyed collection.
  Destroying();
  selection_.reset();
  DetachAllContainers();
}

void TesselCollection::Destroying() {
  OnSelectionChange = nullptr;
  OnCollectionChange = nullptr;
}

TesselSelectedItems* TesselCollection::GetSelectedItems() {
  // Made on first use and owned by the collection; the notices below also create it.
  if (!selection_) selection_.reset(CreateSelectedItems());
  return selection_.get();
}

TesselSelectedItems* TesselCollection::CreateSelectedItems() { return new TesselSelectedItems(this); }

void TesselCollection::CollectionBeginUpdate() {
  GetSelectedItems()->OnCollectionBeginUpdate();
  // Goes by index and reads the size anew each turn, so a container attached or detached during a
  // call leaves no stale iterator.
  for (size_t i = 0; i < containers_.size(); ++i) containers_[i]->OnCollectionBeginUpdate();
}

void TesselCollection::CollectionEndUpdate() {
  GetSelectedItems()->OnCollectionEndUpdate();
  for (size_t i = 0; i < containers_.size(); ++i) containers_[i]->OnCollectionEndUpdate();
}

void TesselCollection::CollectionChange(TesselEventDescription* description) {
  // Every listener may free the collection: the rest are then not told.
  const std::weak_ptr<const int> alive = life_;
  // The collection-wide selection follows the new positions before anybody repaints.
  GetSelectedItems()->OnCollectionChange(description);
  for (size_t i = 0; !alive.expired() && i < containers_.size(); ++i) containers_[i]->OnCollectionChange(description);
  if (alive.expired()) return;
  // A copy runs, so that the closure outlives a handler that frees the collection.
  if (const TesselChangeEvent handler = OnCollectionChange) handler(this, description);
}

void TesselCollection::OnSelectionChanged(TesselEventDescription* description) {
  if (const TesselChangeEvent handler = OnSelectionChange) handler(this, description);
}

void TesselCollection::AttachContainer(TesselContainer* container) {
  if (!container || IndexOfContainer(container) >= 0) return;
  containers_.push_back(container);
  container->SetCollection(this);
}

void TesselCollection::DetachContainer(TesselContainer* container) {
  const int i = IndexOfContainer(container);
  if (i < 0) return;
  // Removed from the list before SetCollection, so a DetachContainer call for the same container
  // from there finds nothing and returns.
  containers_.erase(containers_.begin() + i);
  container->SetCollection(nullptr);
  ContainerDetached(container);
}

void TesselCollection::DetachAllContainers() {
  while (!containers_.empty()) DetachContainer(containers_.front());
}

int TesselCollection::IndexOfContainer(TesselContainer* container) const {
  if (!container) return -1;
  auto it = std::find(containers_.begin(), containers_.end(), container);
  return it == containers_.end() ? -1 : static_cast<int>(it - containers_.begin());
}

TesselContainer* TesselCollection::GetContainer(int index) const {
  return index >= 0 && index < GetContainerCount() ? containers_[index] : nullptr;
}

void TesselCollection::BeginUpdate() {
  // update_ decides when the notices go out: the begin notice needs Enter to return true, and the
  // end notice is handed to Leave as a closure.
  if (update_.Enter()) CollectionBeginUpdate();
}

void TesselCollection::EndUpdate() {
  update_.Leave([this] { CollectionEndUpdate(); });
}

bool TesselCollection::SetItemCollection(TesselItem* item) {
  // An item has at most one collection. False means it was null or already taken, even by this
  // collection, and nothing changed.
  if (!item || item->Collection) return false;
  item->SetCollection(this);
  return true;
}

void TesselCollection::ClearItemCollection(TesselItem* item) {
  // An item that belongs to another collection is left alone.
  if (item && item->Collection == this) item->SetCollection(nullptr);
}
