/*
 * Implements the window side of a control: cursor handling on the widget, the IQXWindowControl
 * calls, and the lifetime rules that let a control be released from within its own event. The
 * widget is held by a QPointer, so the calls test it first, as a parent may already have deleted
 * it. Held and Later mark running calls in busy_, and the destructor reads that count to choose
 * between deleting the Qt objects at once and leaving them to the event loop.
 */
#include "controls/window_control.h"

#include <QApplication>
#include <QThread>

#include "vcl/controls.h"

namespace family {

HostedWidget::HostedWidget() = default;

void HostedWidget::SetRestingCursor(LONG cursor) {
  resting_ = cursor;
  ApplyCursor();
}

void HostedWidget::SetOwnCursor(LONG cursor) {
  if (own_ == cursor) return;
  own_ = cursor;
  ApplyCursor();
}

void HostedWidget::ApplyCursor() {
  const LONG shown = ShownCursor();
  if (shown == QX_CURSOR_DEFAULT)
    unsetCursor();
  else
    setCursor(vcl::Screen().Cursors(shown));
}

bool OnGuiThread() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

WindowControl::WindowControl() : relay_(new QObject) {}

// alive_ is cleared first: a queued Later call shares the flag through its own copy of the pointer
// and so does nothing once the control is gone.
WindowControl::~WindowControl() {
  *alive_ = false;
  if (window_) window_->Detach();
  if (busy_ > 0) {
    // Released from inside one of its own calls: Qt is still in there.
    relay_->deleteLater();
    if (window_) {
      window_->hide();
      window_->deleteLater();
    }
  } else {
    delete relay_;
    delete window_.data();
  }
}

void WindowControl::Held(const std::function<void()>& fn) {
  AddRef();
  // busy_ is lowered again only while another reference remains. After the last Release the object
  // no longer exists and must not be touched.
  ++busy_;
  fn();
  // The last reference may go here; the destructor then sees the call still running.
  if (Release() > 0) --busy_;
}

void WindowControl::Later(std::function<void()> fn) {
  // Two guards cover a control that goes first. Deleting relay_ makes Qt drop the calls queued on
  // it; a relay_ still waiting in deleteLater can receive them, and then the alive flag stops fn.
  QMetaObject::invokeMethod(
      relay_,
      [this, alive = alive_, fn = std::move(fn)] {
        if (*alive) Held(fn);
      },
      Qt::QueuedConnection);
}

HRESULT WindowControl::GetWidget(void** widget) {
  if (!widget) return E_POINTER;
  *widget = window_.data();
  return window_ ? S_OK : E_UNEXPECTED;
}

HRESULT WindowControl::SetParent(void* parent) {
  if (!window_) return E_UNEXPECTED;
  // The bounds are read before setParent and put back after it, because Qt moves a reparented
  // widget to the origin of its new parent.
  const QRect bounds = window_->geometry();
  const bool visible = window_->isVisible();
  window_->setParent(static_cast<QWidget*>(parent));
  window_->setGeometry(bounds);
  // setParent hides the widget; it keeps what the host made of it.
  window_->setVisible(visible);
  return S_OK;
}

HRESULT WindowControl::SetBounds(LONG left, LONG top, LONG width, LONG height) {
  if (!window_) return E_UNEXPECTED;
  if (width < 0 || height < 0) return E_INVALIDARG;
  window_->setGeometry(left, top, width, height);
  return S_OK;
}

HRESULT WindowControl::GetBounds(LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  if (!window_) return E_UNEXPECTED;
  const QRect r = window_->geometry();
  *left = r.left();
  *top = r.top();
  *width = r.width();
  *height = r.height();
  return S_OK;
}

HRESULT WindowControl::SetVisible(VARIANT_BOOL visible) {
  if (!window_) return E_UNEXPECTED;
  window_->setVisible(visible != VARIANT_FALSE);
  return S_OK;
}

HRESULT WindowControl::GetVisible(VARIANT_BOOL* visible) {
  // With the widget gone this still writes VARIANT_FALSE before it returns E_UNEXPECTED.
  if (!visible) return E_POINTER;
  *visible = window_ && window_->isVisible() ? VARIANT_TRUE : VARIANT_FALSE;
  return window_ ? S_OK : E_UNEXPECTED;
}

HRESULT WindowControl::SetZOrder(LONG position) {
  if (!window_) return E_UNEXPECTED;
  if (position == QX_ZORDER_FRONT)
    window_->raise();
  else if (position == QX_ZORDER_BACK)
    window_->lower();
  else
    return E_INVALIDARG;
  return S_OK;
}

HRESULT WindowControl::SetHint(BSTR hint) {
  if (!window_) return E_UNEXPECTED;
  const std::u16string_view text = qxcom::View(hint);
  window_->setToolTip(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  return S_OK;
}

HRESULT WindowControl::GetHint(BSTR* hint) {
  if (!hint) return E_POINTER;
  *hint = nullptr;
  if (!window_) return E_UNEXPECTED;
  const QString text = window_->toolTip();
  *hint = qxcom::AllocBstr(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<size_t>(text.size())));
  return S_OK;
}

HRESULT WindowControl::SetCursor(LONG cursor) {
  if (!window_) return E_UNEXPECTED;
  window_->SetRestingCursor(cursor);
  return S_OK;
}

HRESULT WindowControl::GetCursor(LONG* cursor) {
  if (!cursor) return E_POINTER;
  *cursor = window_ ? window_->RestingCursor() : QX_CURSOR_DEFAULT;
  return window_ ? S_OK : E_UNEXPECTED;
}

HRESULT WindowControl::GetShownCursor(LONG* cursor) {
  if (!cursor) return E_POINTER;
  *cursor = window_ ? window_->ShownCursor() : QX_CURSOR_DEFAULT;
  return window_ ? S_OK : E_UNEXPECTED;
}

}  // namespace family
