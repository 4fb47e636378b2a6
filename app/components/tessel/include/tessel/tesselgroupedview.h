#pragma once
// The grouped view: a view that shows the items of a grouped collection under group headers, with
// the grouped selection set and the renderer of the group headers it is bound to.
#include "tessel/tesselgroups.h"
#include "tessel/tesselselecteditemsgrouped.h"
#include "tessel/tesselsubcontrols.h"
#include "tessel/tesselview.h"

class TesselGroupedView;

// Draws the header of a group and answers the input on it: the view offers it every event first;
// its sub-control layouts (an expand button and the like) see the mouse before its own hooks.
class TesselGroupHeaderView : public TesselSubControlsHost {
 public:
  static const QString GlobalSkinPrefix;   // "GroupHeaderViews"
  static const QString DefaultSkinPrefix;  // "Default"

  TesselGroupHeaderView();
  ~TesselGroupHeaderView() override;
  TesselGroupHeaderView(const TesselGroupHeaderView&) = delete;
  TesselGroupHeaderView& operator=(const TesselGroupHeaderView&) = delete;

  virtual void DrawGroupHeader(TesselGroup* group, TesselDrawDescriptor* descriptor) = 0;
  // True when the point lies in the header rect, edges included.
  virtual bool GroupHitTest(int x, int y, TesselGroup* group, const vcl::TRect& rect);
  // The sub-controls' cursor first, then Cursor over a group header.
  virtual vcl::TCursor GetCursorAt(int x, int y, bool& handled);
  virtual void SetSkinPrefix(const QString& prefix);
  // The view's partial repaint; none repaints the whole container. False without a view.
  virtual bool Invalidate(TesselInvalidateInfo* info);
  virtual void SetView(TesselGroupedView* view);
  // The trimmed hint text at the point, its top-left corner at the point.
  virtual void DoShowHint(int x, int y);

  void SubControlsInvalidate() override { Invalidate(nullptr); }

  TesselGroupedView* View() const { return view_; }
  TesselView* HostView() const override;
  QString SkinPrefix() const { return skinPrefix_; }

 private:
  TesselGroupedView* view_ = nullptr;
  QString skinPrefix_;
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
  // The place of the hot item: the one under the mouse that its item view hits, while no button
  // is down; (-1, -1) for none.
  virtual TesselGroupedItemInfo GetActiveItemIndexGrouped(vcl::TRect* itemRect);
  // Whether the hot place under (x, y) differs from the one under the last mouse position.
  bool IsActiveItemChanged(int x, int y) override;
  virtual bool IsItemActiveGrouped(TesselGroupedItemInfo info, const vcl::TRect& itemRect);
  virtual TesselItemStateFlags GetItemStateGrouped(TesselGroupedItemInfo info, const vcl::TRect& itemRect);
  virtual void SetGroupHeaderView(TesselGroupHeaderView* header);
  // The nearest earlier or later group that is visible, expanded and not empty; -1 for none.
  virtual int FindPrevGroupIndex(int index);
  virtual int FindNextGroupIndex(int index);
  void MakeFocusedVisible(TesselEventDescription* d) override;
  // The grouped anchor follows the changes of the groups as the flat one follows the items.
  void OnCollectionChange(TesselEventDescription* description) override;
  void ResetAnchors() override {
    TesselView::ResetAnchors();
    lastPressedGrouped_ = {};
  }
  // The header view's cursor first; without a header view the view's own rules.
  vcl::TCursor GetCursorAt(int x, int y, bool& handled) override;
  void SetSkinData(skin::TspSkinData* data) override;
  void ChangeSkinData() override;

  // Each event is offered to the group header view first; while it holds the capture it keeps
  // the mouse to itself.
  void DispatchMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseMove(vcl::TShiftState s, int x, int y) override;
  void DispatchMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DispatchMouseEnter(int x, int y) override;
  void DispatchMouseLeave() override;
  void DispatchShowHint(int x, int y) override;
  void DispatchKeyDown(int key, vcl::TShiftState shift, bool& handled) override;
  void DispatchKeyUp(int key, bool& handled) override;
  void DispatchKeyPress(int key, bool& handled) override;
  void DispatchKillFocus() override;

  TesselGroupHeaderView* GroupHeaderView() const { return header_; }
  TesselGroupedCollection* GroupedCollection() const;
  // None when the set is not a grouped one.
  TesselSelectedItemsGrouped* GroupedSelection();
  // The collection item at a grouped position; none when it names none.
  TesselItem* ItemOf(TesselGroupedItemInfo info);
  TesselGroupedItemInfo LastPressedGrouped() const { return lastPressedGrouped_; }

 protected:
  // The place under a point whose item the item view hits; (-1, -1) for none.
  TesselGroupedItemInfo HitInfoAt(vcl::TPoint p, vcl::TRect* itemRect);
  // The grouped press and click rules.
  void AfterMouseDownGrouped(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  void MouseClickGrouped(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);

  bool HeaderHasCapture() const { return header_ && captureHolder_ == header_; }
  bool HeaderHasFocus() const { return header_ && focusHolder_ == header_; }

  TesselGroupedItemInfo lastPressedGrouped_;
  TesselGroupHeaderView* header_ = nullptr;
};
