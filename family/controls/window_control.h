#pragma once
// The hosting side of the family's controls: the widget base with its resting and own cursors,
// and IQXWindowControl over it.
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "qx/hosting.h"
#include "qxcom/oleauto.h"

namespace family {

// A control's window. The host sets the resting cursor; the control shows a cursor of its own
// over parts of it or while a drag runs.
class HostedWidget : public QWidget {
 public:
  HostedWidget();
  void SetRestingCursor(LONG cursor);
  LONG RestingCursor() const { return resting_; }
  LONG ShownCursor() const { return own_ != QX_CURSOR_DEFAULT ? own_ : resting_; }
  // The control is gone: the widget waits for the event loop to delete it and calls nothing.
  virtual void Detach() {}

 protected:
  // QX_CURSOR_DEFAULT gives the resting cursor back.
  void SetOwnCursor(LONG cursor);

 private:
  void ApplyCursor();
  LONG resting_ = QX_CURSOR_DEFAULT;
  LONG own_ = QX_CURSOR_DEFAULT;
};

// Whether the calling thread runs Qt Widgets' application: controls are made only there.
bool OnGuiThread();

// IQXWindowControl over the widget of a control; listed among a ComClass's bases. The class
// creates its widget in FinalConstruct and hands it over with Attach.
//
// A sink may release the control's last reference from inside one of its events. Events and
// other calls from the event loop therefore run through Held or Later, which hold the control
// meanwhile: a release inside them leaves the widget and the control's Qt objects to the event
// loop to delete, after the call has returned.
class WindowControl : public IQXWindowControl {
 public:
  using Interface = IQXWindowControl;
  HRESULT GetWidget(void** widget) override;
  HRESULT SetParent(void* parent) override;
  HRESULT SetBounds(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetBounds(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT SetVisible(VARIANT_BOOL visible) override;
  HRESULT GetVisible(VARIANT_BOOL* visible) override;
  HRESULT SetZOrder(LONG position) override;
  HRESULT SetHint(BSTR hint) override;
  HRESULT GetHint(BSTR* hint) override;
  HRESULT SetCursor(LONG cursor) override;
  HRESULT GetCursor(LONG* cursor) override;
  HRESULT GetShownCursor(LONG* cursor) override;

 protected:
  WindowControl();
  // Deletes the widget unless Qt already did with its parent.
  virtual ~WindowControl();
  void Attach(HostedWidget* widget) { window_ = widget; }
  HostedWidget* Window() const { return window_.data(); }
  // The parent of the control's timers; it lives as long as the control.
  QObject* Relay() const { return relay_; }
  // Calls fn holding the control.
  void Held(const std::function<void()>& fn);
  // Runs fn from the event loop, holding the control, unless the control is gone by then.
  void Later(std::function<void()> fn);

 private:
  QPointer<HostedWidget> window_;
  QObject* relay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int busy_ = 0;
};

}  // namespace family
