#pragma once
// The control base: a QWidget whose Qt events reach VCL-style handlers in VCL's order, with
// Windows virtual-key codes, the screen's cursor slots and child alignment.
//
// Order of the mouse handlers, as VCL gives them:
//   press            MouseDown (OnMouseDown)
//   release          Click (OnClick; left button, released inside the control, after a press
//                    that was not the second of a double click), then MouseUp (OnMouseUp)
//   second press     DblClick (OnDblClick), then MouseDown with ssDouble (no Click follows)
// A press captures the mouse until the release (moves outside still reach MouseMove). Enter
// and leave give MouseEnter and MouseLeave, the wheel DoMouseWheel (120 per notch), focus
// DoEnter and DoExit, keys KeyDown with the key's virtual-key code (a handler may set it to 0),
// then KeyPress for each character the key types, and KeyUp. A context menu asked for from the
// keyboard reaches DoContextPopup at (-1, -1), one from the mouse at the pointer's position.
#include <functional>
#include <map>

#include <QCursor>
#include <QWidget>

#include "vcl/graphics.h"
#include "vcl/types.h"

class QMenu;

namespace vcl {

// ---- Virtual-key codes -------------------------------------------------------------------------
enum : Word {
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_BACK = 0x08,
  VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
};
// The virtual-key code of a Qt key (Qt::Key_...), with the keypad flag of its modifiers; 0 for
// a key Windows has no code for. Letters and digits are their upper-case ASCII codes.
Word QtKeyToVK(int qtKey, Qt::KeyboardModifiers modifiers);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// ---- Cursors -----------------------------------------------------------------------------------
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

// The application's screen: its cursor slots (the standard ones preset, others loaded by the
// program) and its size.
class TScreen {
 public:
  // The cursor of a slot; the arrow for a slot nobody loaded.
  QCursor Cursors(TCursor slot) const;
  void SetCursors(TCursor slot, const QCursor& cursor);
  bool HasCursor(TCursor slot) const;
  // The application-wide cursor (crDefault: each control's own).
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  int Width() const;
  int Height() const;

 private:
  std::map<TCursor, QCursor> loaded_;
  TCursor cursor_ = crDefault;
};
TScreen& Screen();

// ---- Alignment ----------------------------------------------------------------------------------
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// Lays out the aligned children of a widget in VCL's order: top, bottom, left, right, client.
void AlignChildren(QWidget* parent);

// ---- The control base ---------------------------------------------------------------------------
enum ControlStyleFlags : unsigned { csClickEvents = 1, csCaptureMouse = 2, csDoubleClicks = 4 };

class TCustomControl : public QWidget {
 public:
  explicit TCustomControl(QWidget* parent = nullptr);
  ~TCustomControl() override;

  int Tag = 0;
  unsigned ControlStyle = csClickEvents | csCaptureMouse | csDoubleClicks;

  // Events; each is called only when assigned, the sender first.
  TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnEnter, OnExit, OnResize, OnPaint;
  std::function<void(TObject*, TMouseButton, TShiftState, int, int)> OnMouseDown, OnMouseUp;
  std::function<void(TObject*, TShiftState, int, int)> OnMouseMove;
  std::function<void(TObject*, TShiftState, int, TPoint, bool&)> OnMouseWheel;
  std::function<void(TObject*, Word&, TShiftState)> OnKeyDown, OnKeyUp;
  std::function<void(TObject*, char16_t&)> OnKeyPress;
  std::function<void(TObject*, TPoint, bool&)> OnContextPopup;

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TFont Font;
  void SetFontChanged() { Invalidate(); }
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint) { setToolTip(hint); }
  // Whether the hint shows when the pointer rests on the control (or on a child without a
  // hint of its own); the hint text stays either way.
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool on);
  bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
  void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  void SetBounds(int left, int top, int width, int height);
  TRect ClientRect() const { return Bounds(0, 0, width(), height()); }
  QMenu* PopupMenu = nullptr;
  // A transparent control starts each paint on a clear buffer, so its parent shows where it
  // draws nothing.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);

  // The cursor of a screen slot, shown at once when the pointer is over the control.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  bool MouseCapture() const;
  void SetMouseCapture(bool on);

  void Invalidate() { update(); }
  void Repaint() { repaint(); }
  // The canvas of the paint in progress (the control's off-screen buffer).
  TCanvas& Canvas() { return buffer_.Canvas(); }

 protected:
  // VCL's dynamic handlers; each default fires its event.
  virtual void Paint();
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  // True when handled (the wheel then goes no further).
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void KeyDown(Word& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void KeyUp(Word& key, TShiftState shift);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void Resize();
  virtual void DoContextPopup(TPoint mousePos, bool& handled);
  virtual void TextChanged() { Invalidate(); }

  // Qt's events, mapped to the handlers above.
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

  TBitmap buffer_;

 private:
  QString caption_;
  TColor color_ = clBtnFace;
  TAlign align_ = TAlign::alNone;
  TCursor cursor_ = crDefault;
  // Hands on a right press held back for the context menu event Qt sends after it; false when
  // a handler freed the control.
  bool HandOnHeldPress();

  bool clicked_ = false;
  struct HeldPress {
    bool held = false;
    TMouseButton button{};
    TShiftState shift{};
    int x = 0, y = 0;
  } heldPress_;
  bool transparent_ = false;
  bool showHint_ = true;
};

}  // namespace vcl
