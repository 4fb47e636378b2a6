#pragma once
// The grouped view: a view that shows the items of a grouped collection under group headers, with
// the grouped selection set and the renderer of the group headers it is bound to.
#include "tessel/tesselgroups.h"
#include "tessel/tesselselecteditemsgrouped.h"
#include "tessel/tesselview.h"

class TesselGroupedView;

// Draws the header of a group and answers the presses on it.
class TesselGroupHeaderView {
 public:
  TesselGroupHeaderView() = default;
  virtual ~TesselGroupHeaderView();
  TesselGroupHeaderView(const TesselGroupHeaderView&) = delete;
  TesselGroupHeaderView& operator=(const TesselGroupHeaderView&) = delete;

  virtual void DrawGroupHeader(TesselGroup* group, TesselDrawDescriptor* descriptor) = 0;
  // True when the point lies in the header rect, edges included.
  virtual bool GroupHitTest(int x, int y, TesselGroup* group, const vcl::TRect& rect);
  // A press on a header; true when the header view took it.
  virtual bool DoMouseDown(vcl::TMouseButton, vcl::TShiftState, int, int) { return false; }
  void SetView(TesselGroupedView* view);
  TesselGroupedView* View() const { return view_; }

 private:
  TesselGroupedView* view_ = nullptr;
};

class TesselGroupedView : public TesselView {
 public:
  ~TesselGroupedView() override;

  TesselSelectedItems* CreateSelectedItems() override { return new TesselSelectedItemsGrouped(this); }

  // The group whose header (or, unless headerOnly, whose header or body) lies under the point.
  virtual TesselGroup* GetGroupAt(int x, int y, bool headerOnly, vcl::TRect& rect) = 0;
  virtual void MakeVisibleGrouped(TesselGroupedItemInfo info, bool smooth) = 0;
  virtual TesselGroupedItemInfo GetItemAtGrouped(int x, int y, vcl::TRect* itemRect) = 0;
  virtual vcl::TRect GetItemRectGrouped(TesselGroupedItemInfo info) = 0;
  virtual bool IsItemActiveGrouped(TesselGroupedItemInfo info, const vcl::TRect& itemRect);
  virtual TesselItemStateFlags GetItemStateGrouped(TesselGroupedItemInfo info, const vcl::TRect& itemRect);
  virtual void SetGroupHeaderView(TesselGroupHeaderView* header);
  // The nearest earlier or later group that is visible, expanded and not empty; -1 for none.
  virtual int FindPrevGroupIndex(int index);
  virtual int FindNextGroupIndex(int index);
  void MakeFocusedVisible(TesselEventDescription* d) override;
  void DispatchMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;

  TesselGroupHeaderView* GroupHeaderView() const { return header_; }
  TesselGroupedCollection* GroupedCollection() const;
  // None when the set is not a grouped one.
  TesselSelectedItemsGrouped* GroupedSelection();
  // The collection item at a grouped position; none when it names none.
  TesselItem* ItemOf(TesselGroupedItemInfo info);
  TesselGroupedItemInfo LastPressedGrouped() const { return lastPressedGrouped_; }

 protected:
  // The grouped press and click rules.
  void AfterMouseDownGrouped(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  void MouseClickGrouped(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);

  TesselGroupedItemInfo lastPressedGrouped_;
  TesselGroupHeaderView* header_ = nullptr;
};
