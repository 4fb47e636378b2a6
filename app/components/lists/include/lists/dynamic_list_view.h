#pragma once
// TDynamicListView: a static list view whose items carry an animation position and a rendered
// picture (a BGRA media-data frame). While the pointer is inside the control a 15 ms timer
// advances the item under it and repaints it, so its icon plays; an item the pointer leaves goes
// back to its resting position. Descendants render the picture in UpdateImage.
//
// GUI thread only.
#include "qxcom/unknown.h"
#include "lists/static_list_view.h"
#include "vcl/forms.h"

namespace orb {

class TDynamicListItem : public TStaticListItem {
 public:
  using TStaticListItem::TStaticListItem;
  ~TDynamicListItem() override;

  double Progress() const { return progress_; }
  double StartProgress() const { return startProgress_; }
  double DefaultProgress() const { return defaultProgress_; }
  IUnknown* MediaData() const { return mediaData_; }
  // Takes over the caller's reference; the old picture is released.
  void SetMediaData(IUnknown* data);

  void SetStartProgress(double value) { startProgress_ = value; }
  virtual void SetDefaultProgress(double value);
  virtual void UpdateProgress();
  virtual void BeginProgress();
  virtual void ResetProgress();
  virtual void UpdateImage() {}
  // The picture centred in the icon view; image 0 of the small list in the others.
  void DrawIcon(vcl::TCanvas* canvas, const TRect& rect) override;

 protected:
  double progress_ = 0.4, startProgress_ = 0.4, defaultProgress_ = 0.4;
  IUnknown* mediaData_ = nullptr;
};

class TDynamicListView : public TStaticListView {
 public:
  explicit TDynamicListView(QWidget* parent = nullptr);
  ~TDynamicListView() override;

  vcl::TTimer* HoverTimer() const { return timer_.get(); }
  TDynamicListItem* HoveredItem() const { return hovered_; }
  // One tick of the hover timer with the pointer at a client point.
  void HoverAt(vcl::TPoint client);

 protected:
  TListItem* CreateListItem() override { return new TDynamicListItem(this); }
  void Delete(TListItem* item) override;
  void MouseEnter() override;
  void MouseLeave() override;

 private:
  void OnTimer(TObject* sender);
  void Repaint(TDynamicListItem* item) { UpdateItems(item->Index(), item->Index()); }
  std::unique_ptr<vcl::TTimer> timer_;
  TDynamicListItem* hovered_ = nullptr;
};

}  // namespace orb
