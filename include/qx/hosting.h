#pragma once
// Hosting the controls of a COM server: how a program places a control that shows a window.
//
// A control (the family's player control and image view, for one) is created by class
// identifier like any other object and answers IQXWindowControl besides its own dual
// interface. Through it the program takes the control's QWidget and places it: parent, bounds,
// visibility and stacking order, the hint shown over it and its cursor. Everything else goes
// through the control's own interface, and its events go out through its connection point as
// with any other object.
//
// Rules:
// - Qt Widgets runs in the process: a QApplication exists before the control is created, and
//   the control is created, called and released on the thread that runs it (the GUI thread).
//   Created elsewhere, the class refuses with E_UNEXPECTED.
// - The widget belongs to the control. It is created without a parent and hidden; it lives until
//   the control's last reference is released, and the host never deletes it. When the parent the
//   host gave is destroyed first, Qt destroys the widget with it; the control then goes on
//   without a window and GetWidget answers E_UNEXPECTED.
// - The control's events reach the sinks on the GUI thread, from its event loop, never from a
//   worker thread of the control and never inside the host's own call into the control.
//   Waits that a host builds on a control's state pump that loop.
// - Pointers to Qt objects cross the interface as void*: both sides use the one Qt the process
//   has loaded.
#include "qxcom/unknown.h"

// Cursors are numbered as the VCL numbers its screen's cursor slots (crDefault 0, crArrow -2,
// crCross -3, crSizeNESW -6, crSizeNS -7, crSizeNWSE -8, crSizeWE -9, crHandPoint -21,
// crSizeAll -22); a control shows the matching Qt cursor shape.
enum QXControlCursor : LONG {
  QX_CURSOR_DEFAULT = 0,
  QX_CURSOR_ARROW = -2,
  QX_CURSOR_CROSS = -3,
  QX_CURSOR_SIZE_NESW = -6,
  QX_CURSOR_SIZE_NS = -7,
  QX_CURSOR_SIZE_NWSE = -8,
  QX_CURSOR_SIZE_WE = -9,
  QX_CURSOR_HAND_POINT = -21,
  QX_CURSOR_SIZE_ALL = -22,
};

// Values of SetZOrder.
enum QXControlZOrder : LONG {
  QX_ZORDER_FRONT = 0,  // above its siblings
  QX_ZORDER_BACK = 1,   // below its siblings
};

QX_INTERFACE(IQXWindowControl, IUnknown, "26AB098A-36CC-4231-90C4-A4FE6893EBE1");
struct IQXWindowControl : IUnknown {
  // The control's QWidget (a QWidget*), without a reference: valid while the control lives.
  virtual HRESULT GetWidget(void** widget) = 0;
  // Makes the widget a child of `parent` (a QWidget*), or a window of its own for null. The
  // widget keeps its bounds and stays hidden until SetVisible.
  virtual HRESULT SetParent(void* parent) = 0;
  // Bounds in the parent's coordinates; a negative width or height is E_INVALIDARG.
  virtual HRESULT SetBounds(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetBounds(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetVisible(VARIANT_BOOL visible) = 0;
  virtual HRESULT GetVisible(VARIANT_BOOL* visible) = 0;
  // QX_ZORDER_FRONT or QX_ZORDER_BACK among the parent's children; E_INVALIDARG otherwise.
  virtual HRESULT SetZOrder(LONG position) = 0;
  // The hint (tool tip) shown when the pointer rests over the control; empty for none.
  virtual HRESULT SetHint(BSTR hint) = 0;
  virtual HRESULT GetHint(BSTR* hint) = 0;
  // The control's cursor when it shows none of its own (a QXControlCursor value). A control may
  // show other cursors while the pointer is over parts of it or while a drag runs.
  virtual HRESULT SetCursor(LONG cursor) = 0;
  virtual HRESULT GetCursor(LONG* cursor) = 0;
  // The cursor the control shows now: the one set with SetCursor, or one of its own.
  virtual HRESULT GetShownCursor(LONG* cursor) = 0;
};
