/*
 * Tracks the drag in progress through one file-wide pointer, and paints the drag picture in a
 * frameless top-level window that takes neither input nor focus.
 */
#include "tessel/tesseldrag.h"

#include <QPainter>

namespace {
TesselDragControlObject* current = nullptr;
}

TesselDragControlObject::TesselDragControlObject(TesselContainer* source) : Source(source) { current = this; }

TesselDragControlObject::~TesselDragControlObject() {
  // A newer object may have taken over the pointer already; destroying an older one must not clear
  // it.
  if (current == this) current = nullptr;
}

TesselDragControlObject* TesselDragControlObject::Current() { return current; }

TesselDragWindow::TesselDragWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setEnabled(false);
}

void TesselDragWindow::SetPicture(const QImage& picture, int constantAlpha) {
  picture_ = picture;
  alpha_ = constantAlpha;
  ++updates_;
  update();
}

void TesselDragWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Source mode overwrites the old pixels with transparency; blending a transparent colour over
  // them would change nothing.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setOpacity(alpha_ / 255.0);
  p.drawImage(0, 0, picture_);
}
