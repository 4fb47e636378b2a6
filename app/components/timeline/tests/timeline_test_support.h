/*
 * Drives widgets with synthetic left-button mouse events and reads back what they paint, so tests
 * need no real pointer.
 */
#pragma once
// Mouse events sent straight to a widget, and a widget's painted picture.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace tl_testing {

inline void Send(QWidget& w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // A move reports no button of its own, while the buttons argument tells which are held after the
  // event, hence none for a release. sendEvent returns after the handlers have run, and they may
  // have deleted the widget.
  QMouseEvent e(type, QPointF(x, y), w.mapToGlobal(QPointF(x, y)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
  QApplication::sendEvent(&w, &e);
}
inline void Press(QWidget& w, int x, int y) { Send(w, QEvent::MouseButtonPress, x, y, Qt::LeftButton); }
inline void Move(QWidget& w, int x, int y) { Send(w, QEvent::MouseMove, x, y, Qt::LeftButton); }
inline void Hover(QWidget& w, int x, int y) { Send(w, QEvent::MouseMove, x, y, Qt::NoButton); }
inline void Release(QWidget& w, int x, int y) { Send(w, QEvent::MouseButtonRelease, x, y, Qt::NoButton); }

// RGB32 pixels carry full alpha, as qRgb values do, so they compare directly with Rgb().
inline QImage Picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
inline QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }

}  // namespace tl_testing
