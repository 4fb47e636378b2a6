#pragma once
// The list view of the framework: the items of the container's collection stacked in one column
// of rows of equal height, each row drawn by the container's item view; layout, hit testing,
// painting, scrolling, keyboard navigation and range and rubber-band selection.
#include "tessel/tesselview.h"

class TesselStackView : public TesselView {
 public:
  TesselStackView();

  TesselItem* GetItemAt(int x, int y, vcl::TRect* itemRect) override;
  vcl::TRect GetItemRect(int index) override;
  void MakeVisible(int index, bool smooth) override;
  void DrawItems(TesselDrawDescriptor* d) override;
  vcl::TRect ComputeBackgroundRect() override;
  vcl::TRect ComputeVisibleArea() override { return ComputeBackgroundRect(); }
  vcl::TRect ComputeVisibleItemsRect() override;
  TesselSize ComputeItemsBound() override;
  int GetScrollIncrementSizeY(bool forward, int position) override;
  void AfterMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void KeyDown(int key, vcl::TShiftState shift, bool& handled) override;
  void AreaSelectionSelectItems() override;

  virtual void DrawItemsSimple(TesselDrawDescriptor* d);
  virtual void ProcessArrowKey(int key, vcl::TShiftState shift, bool& handled);
  virtual void ProcessNavigateKey(int key, bool& handled);
  virtual void ProcessHotKey(int key, vcl::TShiftState shift, bool& handled);
  virtual int GetItemWidth();
  int GetItemPosition(int index) const { return index * Pitch(); }
  void ItemShiftSelectionSimple(int index);

  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int v) { ChangeLayout(itemHeight_, v, v > 0); }
  int ItemWidth() const { return itemWidth_; }
  void SetItemWidth(int v) { ChangeLayout(itemWidth_, v, v > 0); }
  int LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(int v) { ChangeLayout(lineSpacing_, v, v >= 0); }
  bool AutoItemWidth() const { return autoItemWidth_; }
  void SetAutoItemWidth(bool v);
  int Pitch() const { return itemHeight_ + lineSpacing_; }
  int Anchor() const { return lastPressedIndex_; }

 protected:
  void DrawRow(TesselDrawDescriptor* d, int index, const vcl::TRect& row);

  int itemHeight_ = 20;
  int itemWidth_ = 20;
  int lineSpacing_ = 5;
  bool autoItemWidth_ = true;
};
