#pragma once
// TVideoComposeListView: a virtual (owner-data) dynamic list view of the transition effects of
// the family's effect catalogue, one category or all. In the icon view each item's icon is its
// effect composing images 0 and 1 of LargeImages at a point of its course, rendered by the
// image transforms; hovering plays the effect. Previews are cached per entry.
//
// GUI thread only.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "qx/family_components.h"
#include "lists/dynamic_list_view.h"

namespace orb {

class TVideoComposeListView;

class TVideoComposeListItem : public TDynamicListItem {
 public:
  using TDynamicListItem::TDynamicListItem;
  int EffectID() const { return effectId_; }
  void SetEffectID(long id) { effectId_ = int(id); }
  void SetDefaultProgress(double value) override;
  void UpdateProgress() override;
  void UpdateImage() override;
  void DrawIcon(vcl::TCanvas* canvas, const TRect& rect) override;

 private:
  int effectId_ = -1;
};

class TVideoComposeListView : public TDynamicListView {
 public:
  // One list entry (the effect and its cached preview).
  struct tagCopmposeItem {
    QString name;
    int effectId = -1;
    double startProgress = 0.21, defaultProgress = 0.21;
    std::unique_ptr<vcl::TBitmap> picture;
  };

  explicit TVideoComposeListView(QWidget* parent = nullptr);
  ~TVideoComposeListView() override;

  // Replace the outside objects (each takes a reference of its own).
  void SetImageCompose(IImageCompose3* compose);
  void SetImageTransforms(IImageTransforms* transforms);
  IImageCompose3* ImageCompose() const { return compose_; }
  IImageTransforms* ImageTransforms() const { return transforms_; }
  IUnknown* SourceA() const { return sourceA_; }
  IUnknown* SourceB() const { return sourceB_; }

  int GetCategoriesCount() const;
  QString GetCategoryName(long category) const;
  int GetEffectsCount(long category) const;
  QString GetEffectName(long category, long effect) const;
  int GetEffectID(long category, long effect) const;
  void Fill(long category);
  void AddItem(const QString& name, long effectId);
  // As the items' SetCount: a negative count empties the list, one past skin::TListItems::kMaxCount
  // (whatever its size as a long) is refused.
  void SetItemsCount(long count) { Items()->SetCount(int(std::clamp<long>(count, -1, INT_MAX))); }
  void Clear();
  int EntryCount() const { return int(entries_.size()); }
  tagCopmposeItem* Entry(int index) { return index >= 0 && index < EntryCount() ? entries_[size_t(index)].get() : nullptr; }

  std::function<void(TObject*, TListItem*)> OnData;

 protected:
  TListItem* CreateListItem() override { return new TVideoComposeListItem(this); }
  bool OwnerDataFetch(TListItem* item) override;
  void LargeImagesChange(TObject* sender) override;

 private:
  void ReleaseSources();
  IImageCompose3* compose_ = nullptr;
  IImageTransforms* transforms_ = nullptr;
  IUnknown* sourceA_ = nullptr;
  IUnknown* sourceB_ = nullptr;
  std::vector<std::unique_ptr<tagCopmposeItem>> entries_;
};

}  // namespace orb
