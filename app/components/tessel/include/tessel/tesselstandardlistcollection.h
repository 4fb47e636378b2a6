#pragma once
// A ready-made data side: a collection that keeps its items in one ordered list, and an item with
// a caption, a hint, sub-item texts and a picture.
#include <memory>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

#include "tessel/tesselgraphiccontainer.h"
#include "tessel/tesselgroups.h"
#include "tessel/tesselstandardgroups.h"

class TesselStandardListItem : public TesselItem {
 public:
  TesselStandardListItem() = default;
  explicit TesselStandardListItem(const QString& caption) : caption_(caption) {}
  ~TesselStandardListItem() override;

  QString Caption() const { return caption_; }
  // Notifies only when the text differs (case-sensitive).
  void SetCaption(const QString& text);
  virtual QString GetHint() const { return hint_; }
  virtual void SetHint(const QString& text) { hint_ = text; }
  const QStringList& SubItems() const { return subItems_; }
  void SetSubItems(const QStringList& list);
  TesselGraphicContainer* GraphicContainer() const { return graphic_; }
  // The item takes a reference of its own (the caller keeps its one) and listens to the
  // graphic's changes; the container held before is let go. Reports the item's change.
  void SetGraphicContainer(TesselGraphicContainer* container);
  // The held graphic changed: the item reports its change.
  void GraphicChange(TGraphic* sender);

 protected:
  // Sets the caption without a notification.
  void StoreCaption(const QString& text) { caption_ = text; }

 private:
  QString caption_;
  QString hint_;
  QStringList subItems_;
  void DropGraphicContainer();
  TesselGraphicContainer* graphic_ = nullptr;
};

class TesselStandardListCollection : public TesselGroupedCollection {
 public:
  TesselStandardListCollection() = default;
  ~TesselStandardListCollection() override;

  TesselItem* GetFirstItem() override;
  TesselItem* GetNextItem(TesselItem* item) override;
  int IndexOf(TesselItem* item) override;
  TesselItem* GetItem(int index) override;
  int GetCount() override { return static_cast<int>(items_.size()); }

  // -1 when the item is none or already belongs to a collection.
  virtual int Add(TesselItem* item);
  virtual void Insert(int index, TesselItem* item);
  virtual TesselItem* Extract(int index);
  // Frees the item when AllowItemsDestroying is set.
  virtual void Delete(int index);
  virtual void Move(int currentIndex, int newIndex);
  virtual void Clear();
  // The group set, made on first use.
  TesselGroups* GetGroups() override;
  TesselStandardGroups* StandardGroups();
  virtual TesselStandardGroups* CreateGroups() { return new TesselStandardGroups(this); }

 protected:
  // False when a handler freed the collection.
  bool Notify(int oldIndex, int newIndex);
  std::vector<TesselItem*> items_;

 private:
  std::unique_ptr<TesselStandardGroups> groups_;
};
