#pragma once
// TStaticListView: the skinned, owner-drawn list view at the root of the list views. Every item
// is drawn here: the icon through the item's own DrawIcon, the caption clipped or word-wrapped
// to its rectangle, selection and focus marks in the skin's colours (the system colours without
// a skin) and an optional frame round the icon. Descendants get a virtual DrawIcon per item and
// notices when the large or the small image list is assigned.
//
// The list view's own part (items, layout of the four view styles, selection by mouse and keys,
// owner data) is kept small: icon cells in rows, or one item per line.
//
// GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "lists/display_code.h"
#include "skin/skin_controls.h"
#include "vcl/controls.h"

namespace orb {

using vcl::TColor;
using vcl::TObject;
using vcl::TRect;

enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
enum TCustomDrawStage { cdPrePaint = 0, cdPostPaint = 1, cdPreErase = 2, cdPostErase = 3 };
enum TCustomDrawTarget { dtControl = 0, dtItem = 1, dtSubItem = 2 };
enum TCustomDrawStateFlag : unsigned { cdsSelected = 1, cdsFocused = 2 };
using TCustomDrawState = unsigned;


class TStaticListView;

class TListItem {
 public:
  explicit TListItem(TStaticListView* owner) : owner_(owner) {}
  virtual ~TListItem() = default;
  TListItem(const TListItem&) = delete;
  TListItem& operator=(const TListItem&) = delete;
  TStaticListView* ListView() const { return owner_; }
  int Index() const { return index_; }
  QString Caption;
  int ImageIndex = -1;
  bool Selected() const;
  bool Focused() const;
  void SetSelected(bool on);
  void SetFocused(bool on);
  TRect DisplayRect(TDisplayCode code) const;
  // Scrolls the item into view.
  void MakeVisible(bool partialOK);

 private:
  friend class TListItems;
  TStaticListView* owner_;
  int index_ = -1;
};

class TStaticListItem : public TListItem {
 public:
  using TListItem::TListItem;
  // The image ImageIndex of the large list (icon view) or the small list (the other views) at
  // the rectangle's top-left corner; nothing for an index outside the list.
  virtual void DrawIcon(vcl::TCanvas* canvas, const TRect& rect);
};

// The items of a list view, made by its CreateListItem. With owner data the collection holds
// Count items whose content the view fetches before each use.
class TListItems {
 public:
  explicit TListItems(TStaticListView* owner) : owner_(owner) {}
  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int index) const;
  TListItem* Add();
  TListItem* Insert(int index);
  void Delete(int index);
  void Clear();
  void SetCount(int count);
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }

 private:
  void Renumber(int from);
  TStaticListView* owner_;
  std::vector<std::unique_ptr<TListItem>> items_;
  int updating_ = 0;
};

class TStaticListView : public skin::TspSkinControl {
 public:
  explicit TStaticListView(QWidget* parent = nullptr);
  ~TStaticListView() override;

  TListItems* Items() const { return items_.get(); }
  virtual int GetCount() const { return items_->Count(); }
  virtual TListItem* GetItem(int index) const { return items_->Item(index); }
  void BeginUpdate() { items_->BeginUpdate(); }
  void EndUpdate() { items_->EndUpdate(); }

  bool ShowCaption = true;
  bool IconBorder() const { return iconBorder_; }
  void SetIconBorder(bool on);
  bool HideSelection = true;
  bool RowSelect = false;
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle style);
  vcl::TImageList* LargeImages() const { return largeImages_; }
  void SetLargeImages(vcl::TImageList* list);
  vcl::TImageList* SmallImages() const { return smallImages_; }
  void SetSmallImages(vcl::TImageList* list);
  // The platform's image-list change notice: an assigned list's content changed.
  void ImagesChanged(vcl::TImageList* list);
  bool OwnerData() const { return ownerData_; }
  void SetOwnerData(bool on) { ownerData_ = on; }

  std::function<void(TObject*, TListItem*, TCustomDrawState, bool&)> OnCustomDrawItem;
  std::function<void(TObject*, TListItem*, bool)> OnSelectItem;

  // Selection (single) and focus.
  TListItem* Selected() const { return GetItem(selected_); }
  TListItem* ItemFocused() const { return GetItem(focused_); }
  void SetSelectedIndex(int index);
  void SetFocusedIndex(int index);
  int SelectedIndex() const { return selected_; }
  int FocusedIndex() const { return focused_; }

  // Geometry: the cell of an item in client coordinates and the item at a client point.
  TRect ItemRect(int index, TDisplayCode code) const;
  TListItem* GetItemAt(int x, int y) const;
  int TopOffset() const { return top_; }
  void SetTopOffset(int offset);
  void UpdateItems(int first, int last);
  bool Focused() const { return hasFocus() || focusForTest_; }
  void SetFocusForTest(bool on) { focusForTest_ = on; Invalidate(); }

  // The custom-draw steps; the paint calls them for each item.
  virtual bool IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) const;
  virtual bool CustomDrawItem(TListItem* item, TCustomDrawState state, TCustomDrawStage stage);
  virtual bool CustomDrawSubItem(TListItem* item, int subItem, TCustomDrawState state, TCustomDrawStage stage);
  // Draws the items into the canvas (the paint's work, callable on a bitmap).
  void DrawItems(vcl::TCanvas& canvas);
  vcl::TCanvas* DrawCanvas() const { return canvas_; }

  // The skin colours of the list, or the system colours without a skin.
  TColor SkinColor(TColor skin::TspSkinColors::*which) const;

 protected:
  friend class TListItems;
  friend class TListItem;
  virtual TListItem* CreateListItem();
  virtual void LargeImagesChange(TObject* sender) { (void)sender; }
  virtual void SmallImagesChange(TObject* sender) { (void)sender; }
  // Fills an owner-data item before it is used; true when handled.
  virtual bool OwnerDataFetch(TListItem* item) { (void)item; return true; }
  // Called before an item is removed.
  virtual void Delete(TListItem* item) { (void)item; }
  void ItemsChanged();

  void Paint() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void Resize() override { Invalidate(); }

 private:
  int CellWidth() const;
  int CellHeight() const;
  int Columns() const;
  int LineHeight() const;
  void FetchIfOwnerData(TListItem* item) const;

  std::unique_ptr<TListItems> items_;
  TViewStyle viewStyle_ = vsIcon;
  vcl::TImageList* largeImages_ = nullptr;
  vcl::TImageList* smallImages_ = nullptr;
  bool iconBorder_ = false, ownerData_ = false, focusForTest_ = false;
  int selected_ = -1, focused_ = -1, top_ = 0;
  vcl::TCanvas* canvas_ = nullptr;
};

}  // namespace orb
