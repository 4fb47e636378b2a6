#include "tessel/tesselstandardlistcollection.h"

#include <algorithm>

void TesselStandardListItem::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  ItemChange(nullptr);
}

void TesselStandardListItem::SetSubItems(const QStringList& list) {
  subItems_ = list;
  // The list's own change, then the item's; a handler of the first may free the collection, and
  // this item with it.
  const std::weak_ptr<const int> alive = Collection ? Collection->Lifetime() : std::weak_ptr<const int>();
  ItemChange(nullptr);
  if (!alive.expired()) ItemChange(nullptr);
}

TesselStandardListItem::~TesselStandardListItem() { DropGraphicContainer(); }

void TesselStandardListItem::DropGraphicContainer() {
  if (!graphic_) return;
  TesselGraphicContainer* old = graphic_;
  graphic_ = nullptr;
  if (TGraphic* g = old->GetGraphic()) g->ClearOnChange(this);
  old->Release();
}

void TesselStandardListItem::SetGraphicContainer(TesselGraphicContainer* container) {
  if (container == graphic_) return;
  DropGraphicContainer();
  if (container) {
    container->AddRef();
    graphic_ = container;
    if (TGraphic* g = container->GetGraphic()) g->SetOnChange(this, [this](TGraphic* s) { GraphicChange(s); });
  }
  ItemChange(nullptr);
}

void TesselStandardListItem::GraphicChange(TGraphic*) { ItemChange(nullptr); }

TesselStandardListCollection::~TesselStandardListCollection() {
  Destroying();
  Clear();
}

TesselItem* TesselStandardListCollection::GetFirstItem() { return items_.empty() ? nullptr : items_.front(); }

TesselItem* TesselStandardListCollection::GetNextItem(TesselItem* item) {
  const int i = IndexOf(item);
  return i >= 0 && i + 1 < GetCount() ? items_[i + 1] : nullptr;
}

int TesselStandardListCollection::IndexOf(TesselItem* item) {
  if (!item) return -1;
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TesselItem* TesselStandardListCollection::GetItem(int index) {
  return index >= 0 && index < GetCount() ? items_[index] : nullptr;
}

bool TesselStandardListCollection::Notify(int oldIndex, int newIndex) {
  const std::weak_ptr<const int> alive = Lifetime();
  TesselCollectionEventDesc d(oldIndex, newIndex);
  CollectionChange(&d);
  return !alive.expired();
}

int TesselStandardListCollection::Add(TesselItem* item) {
  if (!SetItemCollection(item)) return -1;
  items_.push_back(item);
  // A handler of the insertion may free the collection: the index is known before it runs.
  const int index = GetCount() - 1;
  Notify(-1, index);
  return index;
}

void TesselStandardListCollection::Insert(int index, TesselItem* item) {
  if (index < 0 || index > GetCount() || !SetItemCollection(item)) return;
  items_.insert(items_.begin() + index, item);
  Notify(-1, index);
}

TesselItem* TesselStandardListCollection::Extract(int index) {
  TesselItem* item = GetItem(index);
  if (!item) return nullptr;
  items_.erase(items_.begin() + index);
  ClearItemCollection(item);
  Notify(index, -1);
  return item;
}

void TesselStandardListCollection::Delete(int index) {
  TesselItem* item = GetItem(index);
  if (!item) return;
  // A handler of the groups' changes or of the removal may free the collection. The item is out
  // of the list by then, so it is let go (and destroyed when the collection destroyed its items)
  // here without touching the collection again.
  const std::weak_ptr<const int> alive = Lifetime();
  const bool destroy = AllowItemsDestroying;
  items_.erase(items_.begin() + index);
  CollectionRemoveItem(item);
  if (alive.expired()) {
    item->SetCollection(nullptr);
    if (destroy) delete item;
    return;
  }
  ClearItemCollection(item);
  const bool kept = Notify(index, -1);
  // A handler of the removal may have given the item to a collection (another one, or this one
  // again): that one holds it now, and it is not destroyed.
  if ((kept ? AllowItemsDestroying : destroy) && !item->Collection) delete item;
}

void TesselStandardListCollection::Move(int currentIndex, int newIndex) {
  if (currentIndex < 0 || currentIndex >= GetCount() || newIndex < 0 || newIndex >= GetCount()) return;
  TesselItem* item = items_[currentIndex];
  items_.erase(items_.begin() + currentIndex);
  items_.insert(items_.begin() + newIndex, item);
  Notify(currentIndex, newIndex);
}

void TesselStandardListCollection::Clear() {
  if (items_.empty()) return;
  const std::weak_ptr<const int> alive = Lifetime();
  CollectionBeginUpdate();
  while (!items_.empty()) {
    Delete(0);
    if (alive.expired()) return;
  }
  CollectionEndUpdate();
}

TesselGroups* TesselStandardListCollection::GetGroups() { return StandardGroups(); }

TesselStandardGroups* TesselStandardListCollection::StandardGroups() {
  if (!groups_) groups_.reset(CreateGroups());
  return groups_.get();
}
