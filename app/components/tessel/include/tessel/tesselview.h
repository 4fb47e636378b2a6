#pragma once
// The abstract layout-and-behaviour part of the framework: where items lie in a virtual area
// larger than the window, scroll offsets and bars, painting order, selection rules, routing of
// mouse and key input between the item view and itself, the rubber band, capture, focus, cursor,
// the idle clock and hints. A derived view supplies the geometry.
#include <functional>
#include <memory>

#include <QString>

#include "tessel/tesselanimation.h"
#include "tessel/tesselcollection.h"
#include "tessel/tesseldrawdescriptor.h"
#include "tessel/tesselitemview.h"
#include "tessel/tesselselecteditems.h"
#include "tessel/tesselskinutils.h"
#include "vcl/controls.h"

class QLabel;
namespace skin {
class TspSkinData;
class TspSkinScrollBar;
}
class TesselContainer;
class TesselScrollBar;

struct TesselItemsOffsets {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

enum TesselUpdateScrollMode : unsigned char { usmNone = 0, usmEnable = 1, usmEnableAndShow = 2 };

enum TesselViewOption : unsigned {
  voAreaSelection = 1u << 0,
  voDragDrop = 1u << 1,
  voPartialInvalidate = 1u << 2,
  voAutoScroll = 1u << 3,
  voSoftScroll = 1u << 4,
  voSelectionClear = 1u << 5,
  voScrollAlignment = 1u << 6,
  voShowDragInfo = 1u << 7,
  voMakeFocusedVisible = 1u << 8,
  voActivatedItemState = 1u << 9,
};

struct TesselSize {
  int Width = 0, Height = 0;
};

using TesselMouseEvent = std::function<void(void* sender, vcl::TMouseButton, vcl::TShiftState, int x, int y)>;

class TesselView : public TesselCollectionEvents, public TesselSubControlsRouting {
 public:
  static const QString GlobalSkinPrefix;      // "Views"
  static const QString DefaultSkinPrefix;     // "Default"
  static const QString BackgroundSkinPrefix;  // "Background"
  static const QString BordersSkinPrefix;     // "Borders"
  // A press turns into a drag past this many pixels along either axis.
  static constexpr int DragThreshold = 5;

  TesselView();
  ~TesselView() override;
  TesselView(const TesselView&) = delete;
  TesselView& operator=(const TesselView&) = delete;

  // ---- update lock
  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual bool IsUpdatingLocked() const { return updateCount_ != 0; }

  // ---- geometry (supplied by the derived view)
  virtual TesselItem* GetItemAt(int x, int y, vcl::TRect* itemRect) = 0;
  virtual vcl::TRect GetItemRect(int index) = 0;
  virtual void MakeVisible(int index, bool smooth) = 0;
  virtual void DrawItems(TesselDrawDescriptor* descriptor) = 0;
  virtual vcl::TRect ComputeBackgroundRect() = 0;
  virtual vcl::TRect ComputeVisibleArea() = 0;
  virtual vcl::TRect ComputeVisibleItemsRect() = 0;
  virtual TesselSize ComputeItemsBound() = 0;

  virtual int GetActiveItemIndex(vcl::TRect* itemRect);
  virtual bool IsItemActive(int index, const vcl::TRect& itemRect);
  virtual vcl::TPoint ScrollToGlobal(vcl::TPoint p);
  virtual vcl::TPoint GlobalToScroll(vcl::TPoint p);
  virtual void SetScrollsPosHard(int vertical, int horizontal);

  // ---- idle, hints, cursor
  virtual void ResetIdle();
  virtual void ShowHint(int x, int y, const QString& text);
  virtual void HideHint();
  virtual vcl::TCursor GetCursorAt(int x, int y, bool& handled);
  virtual void CheckCursorPointer(int x, int y);

  // ---- binding and skin
  virtual void SetContainer(TesselContainer* container);
  virtual void SetSkinData(skin::TspSkinData* data);
  virtual void SetSkinDataName(const QString& name);
  virtual void ChangeSkinData();
  virtual void SetSkinPrefix(const QString& prefix);
  virtual TesselSelectedItems* GetSelectedItems();
  virtual TesselSelectedItems* CreateSelectedItems();

  // ---- painting
  virtual void Draw(TesselDrawDescriptor* d);
  virtual void DrawBackground(TesselDrawDescriptor* d);
  virtual void DrawBeforeItems(TesselDrawDescriptor*) {}
  virtual void DrawAfterItems(TesselDrawDescriptor* d);
  virtual void DrawBorders(TesselDrawDescriptor* d);
  virtual void DrawAreaSelection(TesselDrawDescriptor* d);

  // ---- viewport
  virtual void UpdateViewportParams();
  virtual bool UpdateScrolls();
  virtual void ComputeScrollRangesX(int& max, int& pageSize);
  virtual void ComputeScrollRangesY(int& max, int& pageSize);
  virtual int ComputeAlignedScrollOffsetX(int position);
  virtual int ComputeAlignedScrollOffsetY(int position);
  virtual void Invalidate();
  virtual bool PartialInvalidate(TesselInvalidateInfo* info);
  // Under the update lock: records that the layout must be recomputed at the outermost
  // EndUpdate. Unlocked it does nothing (see Refresh).
  virtual void InvalidateViewportParams();
  // The reaction to an outside change: recorded under the lock, else recomputed and repainted.
  void Refresh();

  // ---- area selection, capture, focus
  virtual void StartAreaSelection(int x, int y);
  virtual void UpdateAreaSelection(int x, int y);
  virtual void EndAreaSelection();
  virtual vcl::TRect ComputeAreaSelectionBound();
  virtual bool SetCapture(void* holder);
  virtual void ReleaseCapture();
  virtual void SetFocused(void* holder);
  // The collection or item view gone in the middle of a press: the press, drag or rubber band
  // ends without a click or a selection, and whoever holds the mouse capture gives it back.
  void CancelPress();
  // A holder that leaves the view (an item view or a group header view unbound or freed) no
  // longer holds the mouse capture or the keyboard focus: the capture is free again, and the
  // focus goes to the view itself while its container has it.
  void ForgetHolder(void* holder);

  // ---- scrolling
  virtual void SetUpdateScrollMode(TesselUpdateScrollMode mode);
  virtual void SetScrollOffsetX(int value);
  virtual void SetScrollOffsetY(int value);
  virtual int GetScrollIncrementSizeX(bool forward, int position);
  virtual int GetScrollIncrementSizeY(bool forward, int position);

  // ---- notifications out
  virtual void DoOnIdle();
  virtual void DoOnIdleReset();
  virtual void DoItemMouseClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void DoItemMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MakeFocusedVisible(TesselEventDescription* d);
  virtual bool IsActiveItemChanged(int x, int y);
  virtual TesselItemStateFlags GetItemState(int index, const vcl::TRect& itemRect);

  // ---- mouse and key hooks
  virtual void AfterMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseDrag(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void KeyDown(int key, vcl::TShiftState shift, bool& handled);
  virtual void KeyUp(int, bool&) {}
  virtual void KeyPress(int, bool&) {}
  virtual void AreaSelectionSelectItems() {}
  virtual void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseMove(vcl::TShiftState s, int x, int y);
  virtual void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void MouseEnter(int, int) {}
  virtual void MouseLeave();

  // ---- dispatch from the container
  virtual void DispatchMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void DispatchMouseMove(vcl::TShiftState s, int x, int y);
  virtual void DispatchMouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void DispatchMouseDblClick(vcl::TMouseButton b, vcl::TShiftState s, int x, int y);
  virtual void DispatchMouseEnter(int x, int y);
  virtual void DispatchMouseLeave();
  virtual void DispatchShowHint(int x, int y);
  virtual void DispatchKeyDown(int key, vcl::TShiftState shift, bool& handled);
  virtual void DispatchKeyUp(int key, bool& handled);
  virtual void DispatchKeyPress(int key, bool& handled);
  virtual void DispatchKillFocus();

  // ---- view-level sub-controls: the view has no per-item layouts, so the base maps no point to
  // a layout; a derived view that places sub-controls on its own level maps the points.
  TesselView* HostView() const override { return const_cast<TesselView*>(this); }
  void SubControlsInvalidate() override { Invalidate(); }

  // ---- notifications in
  void OnCollectionBeginUpdate() override;
  void OnCollectionEndUpdate() override;
  void OnCollectionChange(TesselEventDescription* description) override;
  virtual void OnSelectionChanged(TesselEventDescription* description);
  virtual void OnCollectionConnected();
  // The Shift-range anchors name items of the collection shown; another container or
  // collection (or one changed while the view was not told) leaves none.
  virtual void ResetAnchors() { lastPressedIndex_ = -1; }
  virtual void OnItemViewConnected();
  virtual void OnContainerConnected();
  virtual void OnScrollChange(QObject* sender);
  virtual void OnScrollOffsetChange();
  virtual void OnResize();

  // ---- animation ticks and timed behaviour
  virtual void OnIdleTick(TesselAnimation* sender);
  virtual void OnSoftScroll(TesselAnimation* sender);
  virtual void OnAutoScroll(TesselAnimation* sender);
  virtual void OnStartHintTimerTick(TesselAnimation* sender);
  virtual void OnShowHintTimerTick(TesselAnimation* sender);
  virtual void StopSoftScrollAnimation();
  // Sets the auto-scroll steps from the mouse point during a rubber band.
  virtual void UpdateAutoScrollState(int x, int y);
  virtual void StopAutoScroll();
  // The auto-scroll step of a bar for a distance d beyond the inner border.
  static int AutoScrollSpeed(int d, int min, int max, int pageSize);
  int AutoScrollStepX() const { return autoStepX_; }
  int AutoScrollStepY() const { return autoStepY_; }
  // The hint delay is running (a resting mouse will get its hint).
  bool HintPending() const { return startHintAnimation_.GetState() == TesselAnimation::Playing; }
  vcl::TPoint MousePos() const { return mousePos_; }
  bool SoftScrolling() const { return softScrollAnimation_.GetState() == TesselAnimation::Playing; }
  // Milliseconds a resting mouse waits for its hint, and the hint stays.
  int HintPause = 500;
  int HintHidePause = 2500;

  // ---- properties
  TesselContainer* Container() const { return container_; }
  void* CaptureHolder() const { return captureHolder_; }
  int CaptureCount() const { return captureCount_; }
  void* FocusHolder() const { return focusHolder_; }
  bool Option(TesselViewOption o) const { return (options_ & o) != 0; }
  void SetOption(TesselViewOption o, bool on) { options_ = on ? options_ | o : options_ & ~o; }
  // The published switches over the option bits (flags only: nothing repaints).
  bool GetAllowAreaSelection() const { return Option(voAreaSelection); }
  void SetAllowAreaSelection(bool v) { SetOption(voAreaSelection, v); }
  bool GetAllowDragDrop() const { return Option(voDragDrop); }
  void SetAllowDragDrop(bool v) { SetOption(voDragDrop, v); }
  bool GetAllowSoftScroll() const { return Option(voSoftScroll); }
  void SetAllowSoftScroll(bool v) { SetOption(voSoftScroll, v); }
  bool GetAllowSelectionClear() const { return Option(voSelectionClear); }
  void SetAllowSelectionClear(bool v) { SetOption(voSelectionClear, v); }
  bool GetAllowScrollAlignment() const { return Option(voScrollAlignment); }
  void SetAllowScrollAlignment(bool v) { SetOption(voScrollAlignment, v); }
  bool GetAllowShowDragInfo() const { return Option(voShowDragInfo); }
  void SetAllowShowDragInfo(bool v) { SetOption(voShowDragInfo, v); }
  bool GetAllowMakeFocusedVisible() const { return Option(voMakeFocusedVisible); }
  void SetAllowMakeFocusedVisible(bool v) { SetOption(voMakeFocusedVisible, v); }
  bool GetAllowActivatedItemState() const { return Option(voActivatedItemState); }
  void SetAllowActivatedItemState(bool v) { SetOption(voActivatedItemState, v); }
  int ScrollOffsetX() const { return scrollX_; }
  int ScrollOffsetY() const { return scrollY_; }
  vcl::TRect BackgroundRect() const { return backgroundRect_; }
  vcl::TRect VisibleArea() const { return visibleArea_; }
  vcl::TRect VisibleItemsRect() const { return visibleItemsRect_; }
  TesselSize ItemsBound() const { return itemsBound_; }
  bool AreaSelecting() const { return areaSelecting_; }
  vcl::TPoint AreaAnchor() const { return areaAnchor_; }
  vcl::TPoint AreaPoint() const { return areaPoint_; }
  vcl::TShiftState MouseDownShift() const { return mouseDownShift_; }
  bool IdleReached() const { return idleReached_; }
  int IdleInterval() const { return idleInterval_; }
  void SetIdleInterval(int ms) {
    if (ms >= 0) idleInterval_ = ms;
  }
  int SoftScrollInertion() const { return softScrollInertion_; }
  void SetSoftScrollInertion(int v) {
    if (v >= 1) softScrollInertion_ = v;
  }
  QString SkinPrefix() const { return skinPrefix_; }
  skin::TspSkinData* SkinData() const { return skinData_; }
  QString SkinDataName() const { return skinDataName_; }
  QString BackgroundRectName() const { return backgroundName_; }
  QString BordersRectName() const { return bordersName_; }
  vcl::TCursor Cursor() const { return cursor_; }
  void SetCursor(vcl::TCursor c);
  TesselUpdateScrollMode UpdateScrollMode() const { return updateScrollMode_; }
  bool DragStarted() const { return dragStartPoint_.X >= 0; }
  QString LastHint() const { return lastHint_; }
  // The window the hint is shown in (none before the first hint).
  QWidget* HintWindow() const;
  TesselSkinPainter* BackgroundPainter() { return &backgroundPainter_; }
  TesselSkinPainter* BordersPainter() { return &bordersPainter_; }

  int WheelStepSize = 0;
  TesselItemsOffsets ItemsOffsets;
  std::function<void(TesselView*, TesselEventDescription*)> OnSelectionChange;
  TesselMouseEvent OnClick, OnDblClick;
  std::function<void(TesselView*)> OnIdle;
  std::function<void(TesselContainer*, int x, int y)> OnScrollOffsetsChanged;
  // Called when a press on a selected item turns into a drag, before the drag starts.
  std::function<void(TesselView*, vcl::TPoint)> OnBeginDrag;

  // ---- drag and drop, forwarded by the container
  virtual void OnStartDrag(TesselDragControlObject* dragObject);
  // The drag took the release: the press ends without a click.
  virtual void OnEndDrag(QObject* target, int x, int y);
  virtual void OnDragDrop(TesselDragControlObject*, int, int) {}
  virtual void OnDragOver(TesselDragControlObject*, int, int, TesselDragState, bool) {}
  // The translucent window of the dragged items, placed at the cursor.
  virtual void ShowDragInfo();
  virtual void HideDragInfo();
  // Where the cursor sits on a window of that size, from its top-left corner.
  virtual vcl::TPoint GetDragWindowOffsets(QSize size);
  virtual void UpdateDraggedItemsWindow(bool accepted, const vcl::TRect* windowRect);
  virtual void SetDraggedItemsWindowPosition(int x, int y);
  virtual void OnDragWindowTimerTick(TesselAnimation* sender);
  TesselDragWindow* DragWindow() const { return dragWindow_.get(); }
  int DragItemIndex() const { return dragItemIndex_; }
  vcl::TRect DragItemRect() const { return dragItemRect_; }
  bool DragAccepted() const { return dragAccepted_; }
  TesselDragWindowPositionKind DragWindowPosition = dwpkCenter;
  int DragWindowOffsetX = 0, DragWindowOffsetY = 0;

  // Expires when the view is destroyed: whoever runs a call that raises the view's events keeps
  // it, since a handler may free the view, and stops once it expired.
  std::weak_ptr<const int> Lifetime() const { return life_; }

 protected:
  // The most derived destructor calls it first: from then on the view counts as gone.
  void EndLifetime() { life_.reset(); }
  // The view takes the capture for its own sub-controls and gives it back only while it holds it.
  void HostSetCapture() override { SetCapture(this); }
  void HostReleaseCapture() override {
    if (captureHolder_ == this) ReleaseCapture();
  }
  // A double click as the view's dispatch passes it on, with or without the view's sub-controls.
  void DispatchDblClickTo(vcl::TMouseButton b, vcl::TShiftState s, int x, int y, bool toSubControls);
  void UpdateBackgroundRect() { backgroundRect_ = ComputeBackgroundRect(); }
  void UpdateVisibleArea() { visibleArea_ = ComputeVisibleArea(); }
  void UpdateVisibleItemsRect() { visibleItemsRect_ = ComputeVisibleItemsRect(); }
  void UpdateItemsBound() { itemsBound_ = ComputeItemsBound(); }
  // Max and page size as last given to the bars.
  struct BarRange {
    int Max = 0, PageSize = 0;
  };
  // Stores a layout value under the update lock, so the layout is recomputed once.
  template <class T>
  void ChangeLayout(T& field, T value, bool accepted = true) {
    if (!accepted || value == field) return;
    BeginUpdate();
    field = value;
    InvalidateViewportParams();
    EndUpdate();
  }
  void SetScrollOffset(int& offset, int& anchor, int value);
  void ApplyBarRange(TesselScrollBar* bar, BarRange& range, int max, int pageSize);
  vcl::TPoint ClampToVisible(int x, int y) const;
  bool PointSet(vcl::TPoint p) const { return p.X >= 0 && p.Y >= 0; }
  bool Guards() const;
  // The state rules shared by the flat and the grouped views.
  TesselItemStateFlags ComposeItemState(bool focused, bool selected, const vcl::TRect& itemRect,
                                        const std::function<bool()>& active);
  // The hot test of one item at its rect.
  bool IsItemActiveAt(TesselItem* item, const vcl::TRect& itemRect);

  TesselContainer* container_ = nullptr;
  std::unique_ptr<TesselSelectedItems> selection_;
  vcl::TRect backgroundRect_, visibleArea_, visibleItemsRect_;
  TesselSize itemsBound_;
  vcl::TPoint leftPress_{-1, -1}, rightPress_{-1, -1}, mousePos_{-1, -1};
  vcl::TShiftState mouseDownShift_ = 0;
  unsigned options_;
  unsigned char dragButton_ = 0xFF;
  bool clickHandled_ = false;
  bool idleReached_ = true;
  int idleInterval_ = 500;
  int lastPressedIndex_ = -1;
  QString skinDataName_, skinPrefix_, backgroundName_, bordersName_;
  skin::TspSkinData* skinData_ = nullptr;
  vcl::TCursor cursor_ = vcl::crDefault;
  int updateCount_ = 0;
  int captureCount_ = 0;
  bool collectionUpdating_ = false;
  bool viewportValid_ = true;
  TesselUpdateScrollMode updateScrollMode_ = usmEnableAndShow;
  int softScrollInertion_ = 5;
  int scrollX_ = 0, scrollY_ = 0;
  bool areaSelecting_ = false;
  vcl::TPoint dragStartPoint_{-1, -1};
  void* captureHolder_ = nullptr;
  void* focusHolder_ = nullptr;
  vcl::TPoint areaAnchor_{-1, -1}, areaPoint_{-1, -1};
  BarRange rangeX_, rangeY_;
  QString lastHint_;
  std::unique_ptr<QLabel> hintWindow_;
  TesselSkinPainter backgroundPainter_;
  TesselSkinPainter bordersPainter_;
  TesselAnimationConnector connector_;
  TesselAnimation autoScrollAnimation_;
  TesselAnimation softScrollAnimation_;
  TesselAnimation idleAnimation_;
  TesselAnimation startHintAnimation_;
  TesselAnimation showHintAnimation_;
  TesselAnimation dragWindowAnimation_;
  std::unique_ptr<TesselDragWindow> dragWindow_;
  int dragItemIndex_ = -1;
  vcl::TRect dragItemRect_;
  bool dragAccepted_ = true;
  int autoStepX_ = 0, autoStepY_ = 0;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};
