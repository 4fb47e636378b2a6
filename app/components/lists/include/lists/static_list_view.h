#pragma once
// TStaticListView: the skinned, owner-drawn list view at the root of the list views, on the
// skinned platform list view (items, columns, the four view styles, header, scroll bars,
// multi-selection, check boxes, label editing, sorting and the list view's events). Every item
// is drawn here: the icon through the item's own DrawIcon, the caption clipped or word-wrapped
// to its rectangle, selection and focus marks in the skin's colours (the system colours without
// a skin) and an optional frame round the icon; sub-items get no drawing of their own.
// Descendants get a virtual DrawIcon per item and notices when the large or the small image
// list is assigned or changes.
//
// GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "lists/display_code.h"
#include "skin/skin_list_view.h"

namespace orb {

using vcl::TColor;
using vcl::TObject;
using vcl::TRect;

using skin::TViewStyle;
using skin::vsIcon;
using skin::vsSmallIcon;
using skin::vsList;
using skin::vsReport;
using skin::TCustomDrawStage;
using skin::cdPrePaint;
using skin::cdPostPaint;
using skin::cdPreErase;
using skin::cdPostErase;
using skin::TCustomDrawTarget;
using skin::dtControl;
using skin::dtItem;
using skin::dtSubItem;
using skin::TCustomDrawState;
using skin::cdsSelected;
using skin::cdsFocused;
using skin::TListItem;
using skin::TListItems;
using skin::TListColumn;
using skin::TListColumns;

class TStaticListView;

class TStaticListItem : public TListItem {
 public:
  using TListItem::TListItem;
  // The image ImageIndex of the large list (icon view) or the small list (the other views) at
  // the rectangle's top-left corner; nothing for an index outside the list or outside a
  // TStaticListView.
  virtual void DrawIcon(vcl::TCanvas* canvas, const TRect& rect);
};

class TStaticListView : public skin::TspSkinCustomListView {
 public:
  explicit TStaticListView(QWidget* parent = nullptr);
  ~TStaticListView() override;

  bool ShowCaption = true;
  bool IconBorder() const { return iconBorder_; }
  void SetIconBorder(bool on);
  // Assigning a list (or none) calls LargeImagesChange / SmallImagesChange with it, and so does
  // every later change of the assigned list's pictures (through the list's change link).
  void SetLargeImages(vcl::TImageList* list) override;
  void SetSmallImages(vcl::TImageList* list) override;

  // The custom-draw steps: every item is drawn by CustomDrawItem at the pre-paint stage.
  bool IsCustomDrawn(skin::TCustomDrawTarget target, skin::TCustomDrawStage stage) const override;
  bool CustomDrawItem(TListItem* item, TCustomDrawState state, skin::TCustomDrawStage stage) override;
  bool CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state, skin::TCustomDrawStage stage) override;

 protected:
  TListItem* CreateListItem() override;
  virtual void LargeImagesChange(TObject* sender) { (void)sender; }
  virtual void SmallImagesChange(TObject* sender) { (void)sender; }

 private:
  bool iconBorder_ = false;
  // The change links' client keys with the image lists.
  char largeLink_ = 0, smallLink_ = 0;
};

}  // namespace orb
