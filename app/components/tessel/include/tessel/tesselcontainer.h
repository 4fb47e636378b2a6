#pragma once
// The window of the framework: a skinned control with two skinned scroll bars that binds a view
// (layout, scrolling, selection, input), an item view (draws one item) and a collection (the
// data). It paints through an off-screen cache the view draws into, supports partial repaints,
// forwards input and collection events to the view and keeps the process-wide animation manager
// alive while at least one container exists.
#include <functional>
#include <memory>

#include <QDrag>
#include <QMimeData>
#include <QPointer>

#include "skin/skin_controls.h"
#include "tessel/tesselanimation.h"
#include "tessel/tesselcollection.h"
#include "tessel/tesseldrag.h"
#include "tessel/tesseldrawdescriptor.h"

class TesselView;
class TesselItemView;

// The container's scroll bars: the thumb is as long as the page the view shows, kept apart from
// the step of a click beside the thumb (Qt's page step, which alone would set both).
class TesselScrollBar : public skin::TspSkinScrollBar {
 public:
  using skin::TspSkinScrollBar::TspSkinScrollBar;
  int PageSize() const { return pageSize_; }
  void SetPageSize(int p);

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override;

 private:
  int pageSize_ = 0;
};

class TesselContainer : public skin::TspSkinControl, public TesselCollectionEvents {
 public:
  explicit TesselContainer(QWidget* parent = nullptr);
  ~TesselContainer() override;

  TesselView* View() const { return view_; }
  TesselItemView* ItemView() const { return itemView_; }
  TesselCollection* Collection() const { return collection_; }
  TesselScrollBar* VerticalScrollBar() const { return vbar_; }
  TesselScrollBar* HorizontalScrollBar() const { return hbar_; }
  TesselAnimationManager* AnimationManager() const { return manager_; }
  // The shared manager while containers exist, none otherwise.
  static TesselAnimationManager* GlobalAnimationManager() { return globalManager_; }
  static int GlobalAnimationManagerRefCount() { return globalRefCount_; }

  void SetView(TesselView* view);
  void SetItemView(TesselItemView* itemView);
  void SetCollection(TesselCollection* collection);
  void SetSkinData(skin::TspSkinData* data) override;

  // Full repaint: drops the cache and any pending partial region.
  void Invalidate();
  // Repaints only the info's region into the cache; false (and a full repaint) when there is no
  // cache yet or a partial repaint is already pending.
  bool PartialInvalidate(TesselInvalidateInfo* info);
  virtual void InvalidateCache() { cache_.reset(); }
  bool HasCache() const { return cache_ != nullptr; }
  bool PartialPending() const { return partialPending_; }
  // The popup menu at a client point (the view's right click): after the OnContextPopup event,
  // unless it handled the point, there is no menu or the menu's AutoPopup is off.
  void ShowContextMenu(vcl::TPoint pos);
  // A menu's AutoPopup (on unless switched off).
  static bool MenuAutoPopup(const QMenu* menu);
  static void SetMenuAutoPopup(QMenu* menu, bool on);
  // Ends the mouse modes of this container and of the window's focused container.
  void SendCancelMode();
  virtual void CancelMode();
  // Off by default: the container takes the focus by a click or from the view, not by Tab.
  bool TabStop() const { return (focusPolicy() & Qt::TabFocus) != 0; }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

  // ---- drag and drop
  // Starts a drag of the view's selected items and runs it to its end: the drag object is kept
  // meanwhile, the view and the item view hear of the start and the end.
  void BeginDrag();
  TesselDragControlObject* DragObject() const { return dragObject_.get(); }
  // Whether this container takes a drop here (the OnDragOver event decides; none refuses); the
  // view and the item view hear the answer. The current drag object records it.
  bool DragOver(TesselDragControlObject* source, int x, int y, TesselDragState state);
  void DragDrop(TesselDragControlObject* source, int x, int y);
  // Runs the drag and gives the object it was dropped on; Qt's drag by default.
  std::function<QObject*(TesselContainer*)> DragRunner;
  std::function<void(TesselContainer*, TesselDragControlObject*)> OnStartDrag;
  std::function<void(TesselContainer*, QObject* target, int x, int y)> OnEndDrag;
  std::function<void(TesselContainer*, TesselDragControlObject* source, int x, int y, TesselDragState, bool& accept)>
      OnDragOver;
  std::function<void(TesselContainer*, TesselDragControlObject* source, int x, int y)> OnDragDrop;

  virtual void OnScrollChange(QObject* sender);
  virtual void OnScrollButtonDownClick(QObject* sender);
  virtual void OnScrollButtonUpClick(QObject* sender);
  virtual void OnViewIdle();
  virtual void OnViewIdleReset();
  void OnCollectionBeginUpdate() override;
  void OnCollectionEndUpdate() override;
  void OnCollectionChange(TesselEventDescription* description) override;
  virtual void OnSelectionChanged() {}

  // The wheel as a Windows wheel message: one notch is 120.
  void WheelScroll(int delta);
  // The system's wheel-scroll lines.
  static int WheelScrollLines();
  // Scroll bar sizes (the system metric stand-in).
  static int ScrollBarExtent();
  // Places the scroll bars along the right and bottom edges.
  void LayoutScrollBars();

 protected:
  void Paint() override;
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseMove(vcl::TShiftState shift, int x, int y) override;
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void MouseLeave() override;
  bool DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) override;
  void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void KeyUp(vcl::Word& key, vcl::TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;
  void Resize() override;
  void DoContextPopup(vcl::TPoint mousePos, bool& handled) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Moves the bar by one of the view's increments.
  void StepBar(skin::TspSkinScrollBar* bar, bool forward);
  TesselView* view_ = nullptr;
  TesselItemView* itemView_ = nullptr;
  TesselCollection* collection_ = nullptr;
  TesselScrollBar* vbar_;
  TesselScrollBar* hbar_;
  std::unique_ptr<vcl::TBitmap> cache_;
  bool partialPending_ = false;
  std::unique_ptr<TesselInvalidateInfo> info_;
  std::unique_ptr<TesselDragControlObject> dragObject_;
  QPointer<QDrag> runningDrag_;
  // Calls made from inside a scroll bar's own event, still running.
  int barCalls_ = 0;
  void BarCall(const std::function<void()>& call);
  // Runs Qt's drag of the selection; the object dropped on.
  QObject* RunQtDrag();
  // The drag's source among this process's containers; none for a foreign drag.
  static TesselDragControlObject* DragSourceOf(const QMimeData* mime);
  TesselAnimationManager* manager_;
  bool mouseTracked_ = false;
  bool mousePressed_ = false;
  vcl::TMouseButton pressedButton_ = vcl::TMouseButton::mbLeft;
  vcl::TShiftState pressedShift_ = 0;
  static TesselAnimationManager* globalManager_;
  static int globalRefCount_;
};
