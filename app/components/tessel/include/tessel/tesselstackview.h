#pragma once
// The list view of the framework: the items of the container's collection stacked in one column
// of rows of equal height, each row drawn by the container's item view; layout, hit testing,
// painting, scrolling, keyboard navigation and range and rubber-band selection. With ShowInGroups
// the rows of a grouped collection are laid out group by group under the group headers.
#include <memory>

#include "tessel/tesselcolumns.h"
#include "tessel/tesselgroupedview.h"
#include "tessel/tesselutils.h"

class TesselStackView : public TesselGroupedView {
 public:
  static const QString ColumnHeaderSkinPrefix;  // "ColumnHeader"

  TesselStackView();
  ~TesselStackView() override;

  TesselItem* GetItemAt(int x, int y, vcl::TRect* itemRect) override;
  vcl::TRect GetItemRect(int index) override;
  void MakeVisible(int index, bool smooth) override;
  void DrawItems(TesselDrawDescriptor* d) override;
  vcl::TRect ComputeBackgroundRect() override;
  vcl::TRect ComputeVisibleArea() override { return ComputeBackgroundRect(); }
  vcl::TRect ComputeVisibleItemsRect() override;
  TesselSize ComputeItemsBound() override;
  // The signed distance from a scroll position to the next aligned position in a direction:
  // the next row top in flat mode, the next group or row top in group mode.
  int GetScrollIncrementSizeY(bool forward, int position) override;
  virtual int GetScrollIncrementSizeYSimple(bool forward, int position);
  virtual int GetScrollIncrementSizeYGrouped(bool forward, int position);
  void AfterMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void MouseClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  // The grouped comparison of places in group mode, the flat one of items otherwise.
  bool IsActiveItemChanged(int x, int y) override;
  void DrawAfterItems(TesselDrawDescriptor* d) override;
  void UpdateViewportParams() override;
  // The column header's painter follows the view's skin.
  void SetSkinData(skin::TspSkinData* data) override;
  void SetSkinDataName(const QString& name) override;
  void ChangeSkinData() override;
  // Follows the grouped focus in group mode and the flat one otherwise.
  void MakeFocusedVisible(TesselEventDescription* d) override;
  void DispatchMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseMove(vcl::TShiftState s, int x, int y) override;
  void DispatchMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseLeave() override;
  // On a divider: the fit-size request first; in group mode the grouped routing, flat the plain.
  void DispatchMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseEnter(int x, int y) override;
  // Over the header the column's hint.
  void DispatchShowHint(int x, int y) override;

  // ---- columns
  TesselColumns* GetColumns();
  virtual TesselColumns* CreateColumns() { return new TesselColumns(this); }
  virtual void OnColumnChanged(TesselEventDescription* description);
  // A column added, removed or moved: the rows' width and the scroll range follow.
  virtual void OnColumnsChanged(TesselEventDescription*) { Refresh(); }
  // The client x of a column's left edge; 0 outside the list.
  virtual int GetColumnOffset(int index);
  virtual vcl::TRect ComputeHeaderArea();
  int GetColumnsWidth();
  bool UseColumns() const { return useColumns_; }
  void SetUseColumns(bool v) { ChangeLayout(useColumns_, v); }
  bool ShowColumnHeader() const { return showColumnHeader_; }
  void SetShowColumnHeader(bool v) { ChangeLayout(showColumnHeader_, v); }
  int ColumnHeaderHeight() const { return columnHeaderHeight_; }
  void SetColumnHeaderHeight(int v) { ChangeLayout(columnHeaderHeight_, v, v > 0 && v <= kTesselMaxLayoutSize); }
  bool AutoItemWidthByColumns() const { return autoItemWidthByColumns_; }
  void SetAutoItemWidthByColumns(bool v) { ChangeLayout(autoItemWidthByColumns_, v); }
  bool MouseInHeader() const { return mouseInHeader_; }
  std::function<void(TesselStackView*, int columnIndex, bool& accept)> OnSortColumn;
  std::function<void(TesselStackView*, int columnIndex, int& columnWidth)> OnColumnFitSizeRequest;
  TesselGroup* GetGroupAt(int x, int y, bool headerOnly, vcl::TRect& rect) override;
  void MakeVisibleGrouped(TesselGroupedItemInfo info, bool smooth) override;
  TesselGroupedItemInfo GetItemAtGrouped(int x, int y, vcl::TRect* itemRect) override;
  vcl::TRect GetItemRectGrouped(TesselGroupedItemInfo info) override;
  void KeyDown(int key, vcl::TShiftState shift, bool& handled) override;
  void AreaSelectionSelectItems() override;

  virtual void DrawItemsSimple(TesselDrawDescriptor* d);
  // mode 1 draws rows only, 0 and 2 the group headers as well.
  virtual void DrawItemsGrouped(TesselDrawDescriptor* d, int mode);
  virtual TesselSize ComputeItemsBoundGrouped();
  // 0 for a hidden group, the header alone for a collapsed or empty one.
  virtual int ComputeGroupHeight(TesselGroup* group);
  // The content y of a group's top.
  int GetGroupOffset(int groupIndex);
  int GetItemPositionGrouped(TesselGroupedItemInfo info) {
    return TesselClampExtent(GetGroupOffset(info.GroupIndex) + groupHeaderHeight_ + groupBeforeSpacing_ +
                             (long long)info.ItemIndex * Pitch());
  }
  virtual void ProcessArrowKey(int key, vcl::TShiftState shift, bool& handled);
  virtual void ProcessArrowKeySimple(int key, vcl::TShiftState shift, bool& handled);
  virtual void ProcessArrowKeyGrouped(int key, vcl::TShiftState shift, bool& handled);
  virtual void ProcessNavigateKey(int key, bool& handled);
  virtual void ProcessNavigateKeySimple(int key, bool& handled);
  virtual void ProcessNavigateKeyGrouped(int key, bool& handled);
  virtual void AreaSelectionSelectItemsSimple();
  virtual void AreaSelectionSelectItemsGrouped();
  virtual void ProcessHotKey(int key, vcl::TShiftState shift, bool& handled);
  virtual int GetItemWidth();
  int GetItemPosition(int index) const { return TesselClampExtent((long long)index * Pitch()); }
  void ItemShiftSelectionSimple(int index);
  // Selects the positions from the grouped anchor to the target, group after group.
  void ItemShiftSelectionGrouped(TesselGroupedItemInfo target);

  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int v) { ChangeLayout(itemHeight_, v, v > 0 && v <= kTesselMaxLayoutSize); }
  int ItemWidth() const { return itemWidth_; }
  void SetItemWidth(int v) { ChangeLayout(itemWidth_, v, v > 0 && v <= kTesselMaxLayoutSize); }
  int LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(int v) { ChangeLayout(lineSpacing_, v, v >= 0 && v <= kTesselMaxLayoutSize); }
  bool AutoItemWidth() const { return autoItemWidth_; }
  void SetAutoItemWidth(bool v);
  bool ShowInGroups() const { return showInGroups_; }
  void SetShowInGroups(bool v);
  int GroupHeaderHeight() const { return groupHeaderHeight_; }
  void SetGroupHeaderHeight(int v) { ChangeLayout(groupHeaderHeight_, v, v >= 0 && v <= kTesselMaxLayoutSize); }
  int GroupBeforeSpacing() const { return groupBeforeSpacing_; }
  void SetGroupBeforeSpacing(int v) { ChangeLayout(groupBeforeSpacing_, v, v >= 0 && v <= kTesselMaxLayoutSize); }
  int GroupAfterSpacing() const { return groupAfterSpacing_; }
  void SetGroupAfterSpacing(int v) { ChangeLayout(groupAfterSpacing_, v, v >= 0 && v <= kTesselMaxLayoutSize); }
  int Pitch() const { return itemHeight_ + lineSpacing_; }
  // ItemsOffsets as the layout uses them: each held to kTesselMaxLayoutSize either way.
  TesselItemsOffsets Offsets() const;
  int Anchor() const { return lastPressedIndex_; }

 protected:
  void DrawRow(TesselDrawDescriptor* d, int index, const vcl::TRect& row);
  // Cuts what is drawn next to the visible area.
  void ClipToVisibleArea(TesselDrawDescriptor* d);
  void DrawRowGrouped(TesselDrawDescriptor* d, TesselGroupedItemInfo info, const vcl::TRect& row);
  // The row rectangle at a content top.
  vcl::TRect RowRect(int contentTop);
  TesselGroups* Groups();
  // The first shown group that reaches down to a content y, with its offset and height; -1 when
  // the point lies below the last one.
  int GroupAtContentY(int cy, int& offset, int& height);
  // offset + step, held to kTesselMaxContentExtent: the walks over the groups.
  static int Advance(int offset, int step) { return TesselClampExtent((long long)offset + step); }
  // Scrolls the vertical bar to a content position, softly or at once.
  void ScrollTo(int position, bool smooth);
  // The band's rectangle in content coordinates; false when it lies beside the rows.
  bool AreaInContent(vcl::TRect& band);
  // The item count of a group; 0 for none.
  int GroupItemCount(int groupIndex);
  // The grouped focus and anchor moved to a page key's target, which becomes the only selection.
  void MoveGroupedFocus(TesselGroupedItemInfo target);

  int itemHeight_ = 20;
  int itemWidth_ = 20;
  int lineSpacing_ = 5;
  bool autoItemWidth_ = true;
  bool HeaderShown() const { return useColumns_ && showColumnHeader_; }
  bool InHeader(int x, int y) { return HeaderShown() && GetColumns()->PointInHeaderArea(x, y); }

  std::unique_ptr<TesselColumns> columns_;
  bool useColumns_ = false;
  bool showColumnHeader_ = false;
  int columnHeaderHeight_ = 20;
  bool autoItemWidthByColumns_ = true;
  bool mouseInHeader_ = false;
  bool keepScrollRange_ = false;
  bool showInGroups_ = false;
  int groupHeaderHeight_ = 20;
  int groupBeforeSpacing_ = 10;
  int groupAfterSpacing_ = 10;
};
