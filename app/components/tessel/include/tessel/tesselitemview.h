#pragma once
// The abstract renderer of one item: skin binding and prefix, cursor, focus and capture requests
// forwarded to the view, partial invalidation of one item, hints and empty input hooks. A concrete
// item view supplies DrawItem.
#include <memory>

#include <QString>

#include "tessel/tesselanimation.h"
#include <QSize>

#include "tessel/tesseldrag.h"
#include "tessel/tesseldrawdescriptor.h"
#include "tessel/tesselsubcontrols.h"
#include "vcl/controls.h"

namespace skin {
class TspSkinData;
}
class TesselContainer;
class TesselItem;

using TesselItemStateFlags = unsigned char;
constexpr TesselItemStateFlags isfSelected = 1, isfFocused = 2, isfActivated = 4, isfDisabled = 8, isfPressed = 16;
using TesselStateFlags = unsigned char;
constexpr TesselStateFlags sfSelected = 1, sfFocused = 2, sfActivated = 4, sfDisabled = 8, sfPressed = 16;

// "Selected.", "Selected.Focused." ...: the name of each set flag in bit order, each followed by a
// full stop.
QString ItemStateToNamePrefix(TesselItemStateFlags state);
QString TesselStateToNamePrefix(TesselStateFlags state);

// A repaint request for one item.
class TesselInvalidateInfoItem : public TesselInvalidateInfo {
 public:
  TesselInvalidateInfoItem(const QRegion& region, int itemIndex) : TesselInvalidateInfo(region), ItemIndex(itemIndex) {}
  TesselInvalidateInfo* Clone() const override { return new TesselInvalidateInfoItem(Region(), ItemIndex); }
  // None for a negative index or an empty rect.
  static TesselInvalidateInfoItem* Create(int itemIndex, const vcl::TRect& rect);
  int ItemIndex = -1;
};

class TesselItemView : public TesselSubControlsHost {
 public:
  static const QString DefaultSkinPrefix;  // "Default"
  static const QString GlobalSkinPrefix;   // "ItemViews"

  TesselItemView();
  ~TesselItemView() override;
  TesselItemView(const TesselItemView&) = delete;
  TesselItemView& operator=(const TesselItemView&) = delete;

  virtual void DrawItem(TesselItem* item, TesselDrawDescriptor* descriptor, TesselItemStateFlags state) = 0;
  // Right and bottom edges excluded.
  virtual bool ItemHitTest(int x, int y, TesselItem* item, vcl::TRect& itemRect);
  virtual vcl::TCursor GetCursorAt(int x, int y, bool& handled);
  virtual void SetContainer(TesselContainer* container);
  virtual void SetSkinPrefix(const QString& prefix);
  virtual void Invalidate(TesselInvalidateInfo* info);
  virtual void MouseClick(vcl::TMouseButton, vcl::TShiftState, int, int) {}
  virtual void OnSelectionChanged() {}
  virtual void OnViewIdle() {}
  virtual void OnViewIdleReset() {}
  virtual void DoShowHint(int x, int y);
  virtual void DoHideHint();

  // ---- drag and drop hooks (empty); a zero size means no drag window
  virtual void OnStartDrag(TesselDragControlObject*) {}
  virtual void OnEndDrag(QObject*, int, int) {}
  virtual void OnDragDrop(TesselDragControlObject*, int, int) {}
  virtual void OnDragOver(TesselDragControlObject*, int, int, TesselDragState, bool) {}
  virtual QSize GetDraggedItemsWindowSize(int) { return {0, 0}; }
  // Draws the dragged items into the window's picture (transparent at first); may lower alpha.
  virtual void DrawDragInfo(TesselDrawDescriptor*, bool, int, const vcl::TRect&, int&) {}

  // ---- sub-controls: the layouts see the mouse first
  void SubControlsInvalidate() override { Invalidate(nullptr); }

  TesselContainer* Container() const { return container_; }
  TesselView* HostView() const override;
  QString SkinPrefix() const { return skinPrefix_; }
  TesselAnimationConnector* Connector() { return &connector_; }

 protected:

 private:
  QString skinPrefix_;
  TesselContainer* container_ = nullptr;
  TesselAnimationConnector connector_;
};
