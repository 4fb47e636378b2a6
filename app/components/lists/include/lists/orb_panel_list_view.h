#pragma once
// TOrbPanelListView: a skinned, owner-drawn list of rows under a header of resizable sections.
// Rows alternate two backgrounds and may carry a check box, an image and one text per column;
// one embedded control can be shown inside the selected row. In owner-data mode the list holds
// no rows and asks OnData for each visible one.
//
// The skin object is a TOrbPanelListViewSkinData (SkinDataName "OrbPanelListView"); the header
// comes from the skin's button object, the check boxes from its check box object.
//
// GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>

#include "lists/header_sections.h"
#include "orb/orb_skin_data.h"
#include "skin/skin_controls.h"
#include "vcl/controls.h"

namespace orb {

using skin::TAlignment;
using vcl::TColor;
using vcl::TObject;
using vcl::TRect;

class TOrbPanelListView;

class TOrbPanelListSubItem {
 public:
  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  void SetText(const QString& text);
  void SetImageIndex(int index);

 private:
  friend class TOrbPanelListItem;
  std::function<void(TObject*)> notify_;
  QString text_;
  int imageIndex_ = -1;
};

class TOrbPanelListItem {
 public:
  TOrbPanelListItem() = default;
  TOrbPanelListItem(const TOrbPanelListItem&) = delete;
  TOrbPanelListItem& operator=(const TOrbPanelListItem&) = delete;
  const QString& Text() const { return text_; }
  int ImageIndex() const { return imageIndex_; }
  bool Checked() const { return checked_; }
  int SubItemCount() const { return static_cast<int>(cells_.size()); }
  void SetText(const QString& text);
  void SetImageIndex(int index);
  void SetChecked(bool on);
  TOrbPanelListSubItem* GetSubItem(int index) const;
  int GetSubItemIndex(const TOrbPanelListSubItem* cell) const;
  TOrbPanelListSubItem* AddSubItem(const QString& text);
  TOrbPanelListSubItem* InsertSubItem(int index, const QString& text);
  bool DeleteSubItem(int index);
  void ClearSubItems() { cells_.clear(); }
  // Back to a fresh row (the owner-data scratch row between two rows).
  void Reset();

 private:
  friend class TOrbPanelListItems;
  void Changed() { if (notify_) notify_(nullptr); }
  QString text_;
  int imageIndex_ = -1;
  bool checked_ = false;
  std::vector<std::unique_ptr<TOrbPanelListSubItem>> cells_;
  std::function<void(TObject*)> notify_;
};

class TOrbPanelListItems {
 public:
  // The most rows an owner-data count gives: the views walk the rows, and the rows' heights
  // summed stay ints.
  static constexpr int kMaxCount = 100000;
  explicit TOrbPanelListItems(TOrbPanelListView* owner) : owner_(owner) {}
  int Count() const { return count_; }
  bool Updating() const { return updating_; }
  TOrbPanelListItem* GetItem(int index) const;
  // Owner data only; a negative count, or one past kMaxCount, is ignored.
  void SetCount(int count);
  TOrbPanelListItem* Add(const QString& text);
  TOrbPanelListItem* Insert(int index, const QString& text);
  bool Delete(int index);
  void Clear();
  void BeginUpdate() { updating_ = true; }
  void EndUpdate();
  void ItemChange(TObject* sender);

 private:
  void Refresh();
  TOrbPanelListItem* Make(const QString& text);
  int count_ = 0;
  std::vector<std::unique_ptr<TOrbPanelListItem>> rows_;
  bool updating_ = false;
  TOrbPanelListView* owner_;
};

using TOrbHeaderSection = THeaderSection;

enum TPanelSectionTrackState { ptsTrackBegin = 0, ptsTrackMove = 1, ptsTrackEnd = 2 };

class TOrbPanelListView : public skin::TspSkinCustomControl, public THeaderSectionsOwner<TOrbPanelListView> {
 public:
  explicit TOrbPanelListView(QWidget* parent = nullptr);
  ~TOrbPanelListView() override;

  TOrbPanelListItems* Items() const { return items_.get(); }

  // Properties.
  vcl::TImageList* HeaderImages() const { return headerImages_; }
  void SetHeaderImages(vcl::TImageList* list);
  int HeaderHeight() const { return headerHeight_; }
  // Negative values are 0, values past kMaxItemHeight that height; never below HeaderImages + 2.
  void SetHeaderHeight(int h);
  bool ShowGrid() const { return showGrid_; }
  void SetShowGrid(bool on);
  bool ShowCheckBoxes() const { return showCheckBoxes_; }
  void SetShowStateImages(bool on);
  bool ShowHeader() const { return showHeader_; }
  void SetShowHeader(bool on);
  int ItemHeight() const { return itemHeight_; }
  // Values <= 0 are ignored; one taller than kMaxItemHeight is that tall (and so is a header).
  void SetItemHeight(int h);
  static constexpr int kMaxItemHeight = 1 << 12;
  bool OwnerData() const { return ownerData_; }
  void SetOwnerData(bool on);
  vcl::TImageList* Images() const { return images_; }
  void SetImages(vcl::TImageList* list);
  QWidget* Control() const { return control_; }
  void SetControl(QWidget* control);
  void SetSkinData(skin::TspSkinData* data) override;

  TColor FontColor = 0, ItemColor = 0xFFFFFF, ItemSecondColor = 0xE9E9E9, ItemActiveColor = TColor(0xFF000013),
         GridColor = 0x808080;

  // Events.
  std::function<void(TObject*, int)> OnSectionClick, OnSectionDblClick, OnChangeSelected;
  std::function<void(TObject*, int, int, TPanelSectionTrackState)> OnSectionTrack;
  std::function<void(TObject*, vcl::TMouseButton, vcl::TShiftState, int, int)> OnHeaderMouseDown, OnHeaderMouseUp;
  std::function<void(TObject*, vcl::TShiftState, int, int)> OnHeaderMouseMove;
  std::function<void(TObject*, vcl::Word)> OnWMChar;
  std::function<void(TObject*, int, TOrbPanelListItem*)> OnData;
  std::function<void(TObject*, int, bool)> OnDataStateChange;

  // Selection.
  int SelectedIndex() const { return selected_; }
  TOrbPanelListItem* GetSelected() const { return items_->GetItem(selected_); }
  void SetSelected(TOrbPanelListItem* row);
  void SetSelectedIndex(int index);
  int GetIndexOf(const TOrbPanelListItem* row) const;

  // Sections.
  void SetSectionWidth(int index, int width);
  void AddSection(const QString& text);
  void DeleteSection();
  void ClearSections();

  // Geometry and layout.
  int GetHeight() const;
  int RowHeight(int i) const;
  int GetItemPosition(int i) const;
  int GetFirstVisibleItemPosition() const;
  int GetItemAt(int x, int y) const;
  static int GetTextOffSet(int contentWidth, int cellWidth, TAlignment a);
  TRect ListRect() const { return list_; }
  void SetClientRect();
  void ChangeScrollSize();
  void ResizeComponent();
  skin::TspSkinScrollBar* ScrollBar() const { return scroll_; }
  int HotSection() const { return hot_; }
  int CheckBoxWidth() const { return checkWidth_; }

  void DrawItems(vcl::TBitmap& target);
  void DrawHeader(vcl::TBitmap& target);

 protected:
  void CreateControlDefaultImage(vcl::TBitmap& image) override;
  void CreateControlSkinImage(vcl::TBitmap& image) override { DrawItems(image); }
  bool Skinned() const override { return skinObject_ != nullptr; }
  void ChangeSkinData() override;
  void Resize() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void Click() override;
  void DblClick() override;
  void MouseLeave() override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
  void DoContextPopup(vcl::TPoint mousePos, bool& handled) override;

 private:
  friend class TOrbPanelListItems;
  void FitSections();
  void ForgetRemovedSections();
  int SectionAt(int x) const;
  int HeaderBand() const { return showHeader_ ? headerHeight_ : 0; }
  int RowContentX(const TOrbPanelListItem& row, int& contentWidth) const;
  void DrawRow(vcl::TCanvas& c, const TOrbPanelListItem& row, int i, int y, TRect clipped);
  void DrawImageFromList(vcl::TImageList* list, int index, vcl::TCanvas& c, TRect source, int x, int y);
  void DrawRowImage(vcl::TCanvas& c, int index, int x, int rowTop, int right);
  QString Clip(vcl::TCanvas& c, const QString& text, int width) const;
  int TextWidth(const QString& text) const;
  const QImage* CheckPicture() const;
  // The removal of an object the view refers to (an image list or the embedded control): every
  // reference to it becomes null, and the view re-lays out.
  void Notification(const void* removed);
  void HoldImages(vcl::TImageList*& slot, vcl::TImageList* list);

  std::unique_ptr<TOrbPanelListItems> items_;
  skin::TspSkinScrollBar* scroll_;
  int selected_ = -1, itemHeight_ = 16, pressedCheck_ = -1, headerHeight_ = 17;
  bool ownerData_ = false, showGrid_ = false, showCheckBoxes_ = false, showHeader_ = true;
  int checkWidth_ = 16;
  static constexpr int kSpacing = 5, kMinSection = 10, kGrip = 5;
  TRect list_;
  vcl::TImageList* images_ = nullptr;
  vcl::TImageList* headerImages_ = nullptr;
  // Guarded: a control freed elsewhere leaves null here, and its destroyed signal re-lays out.
  QPointer<QWidget> control_;
  const void* controlAddress_ = nullptr;
  QMetaObject::Connection controlGone_;
  vcl::TFont font_;
  int hot_ = -1, pressed_ = -1, tracked_ = -1, clicked_ = -1;
  bool onBorder_ = false;
  vcl::TCursor savedCursor_ = -1;
  int trackStartX_ = 0, trackStartWidth_ = 0;
  TOrbPanelListViewSkinData* skinObject_ = nullptr;
  skin::TspDataSkinButtonControl* headerSkin_ = nullptr;
  skin::TspDataSkinCheckRadioControl* checkSkin_ = nullptr;
};

}  // namespace orb
