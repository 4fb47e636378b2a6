/*
 * Translates Qt events into VCL-style calls: an event override converts keys, buttons and
 * modifiers, calls a method such as MouseDown, and the base version of that method runs the
 * matching On... handler if one is set. Painting goes to an off-screen buffer that is copied to
 * the widget once Paint and OnPaint have returned. A right press from the window system is not
 * delivered directly: it waits in heldPress_ until event() or a zero timer hands it on. Alignment
 * travels as a dynamic property of the child, so AlignChildren can lay out the children of a plain
 * QWidget, a control or a form alike.
 */
#include "vcl/controls.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace vcl {

// ---- Keys ----------------------------------------------------------------------------------------
namespace {

// One pair of the tables below. QtKeyToVK scans them from the top, so the first row with a given
// Qt key decides. Several Qt keys may share one code.
struct KeyRow {
  int qt;
  Word vk;
};

// Keys whose code is not their ASCII letter or digit. Shifted punctuation maps to the key it
// lies on (a US layout, as the codes VK_OEM_... name).
constexpr KeyRow kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB}, {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU}, {Qt::Key_AltGr, VK_MENU}, {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END}, {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP}, {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, VK_SNAPSHOT}, {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP}, {Qt::Key_Meta, VK_LWIN}, {Qt::Key_Super_L, VK_LWIN}, {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Colon, VK_OEM_1}, {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Underscore, VK_OEM_MINUS}, {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2}, {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_AsciiTilde, VK_OEM_3}, {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4}, {Qt::Key_Backslash, VK_OEM_5}, {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6}, {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
    // Shifted digits of a US layout.
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'}, {Qt::Key_ParenRight, '0'},
};

// Keypad keys by the character they type.
constexpr KeyRow kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD}, {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL}, {Qt::Key_Comma, VK_SEPARATOR}, {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Enter, VK_RETURN},
};

}  // namespace

// Tries the contiguous ranges first and the tables after them. Returns 0 for a key without a code;
// the key events then skip KeyDown and KeyUp, while typed text still reaches KeyPress.
Word QtKeyToVK(int qtKey, Qt::KeyboardModifiers modifiers) {
  // This has to come before the general lookup, which would turn a keypad '*' into '8' and a
  // keypad '+' into VK_OEM_PLUS. A keypad key found in neither place, such as Home with Num Lock
  // off, falls through and gets its ordinary code.
  if (modifiers & Qt::KeypadModifier) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<Word>(VK_NUMPAD0 + (qtKey - Qt::Key_0));
    for (const KeyRow& row : kKeypad)
      if (row.qt == qtKey) return row.vk;
  }
  // Qt reports a letter key as the same value with and without Shift, so both 'c' and 'C' arrive
  // as Key_C and give 'A' + 2 = 'C'.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<Word>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<Word>('0' + (qtKey - Qt::Key_0));
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<Word>(VK_F1 + (qtKey - Qt::Key_F1));
  for (const KeyRow& row : kKeys)
    if (row.qt == qtKey) return row.vk;
  return 0;
}

// Qt's buttons() includes the button of a press but no longer that of a release, so a plain left
// press carries ssLeft and its release does not. ssDouble is not set here; mouseDoubleClickEvent
// adds it.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

namespace {
// Buttons other than right and middle are reported as mbLeft. The click logic tests Qt's own
// button value instead, so an extra side button raises no Click.
TMouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? TMouseButton::mbRight : b == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                                               : TMouseButton::mbLeft;
}
}  // namespace

// ---- Screen --------------------------------------------------------------------------------------
namespace {
// Gives the built-in shape of a slot. Slots without a case, among them positive ones that were not
// loaded, get the arrow.
Qt::CursorShape StandardShape(TCursor slot) {
  switch (slot) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    // Qt names the diagonals by slash: BDiag runs like '/', from north-east to south-west, and
    // FDiag the other way.
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: case crVSplit: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: case crHSplit: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: case crSQLWait: return Qt::WaitCursor;
    case crDrag: case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop: case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}
}  // namespace

// A loaded cursor wins over the standard shape, so a program can also replace a built-in slot.
QCursor TScreen::Cursors(TCursor slot) const {
  const auto it = loaded_.find(slot);
  return it != loaded_.end() ? it->second : QCursor(StandardShape(slot));
}
// Controls that took this slot's cursor earlier hold their own QCursor and keep the old picture
// until their cursor is set again.
void TScreen::SetCursors(TCursor slot, const QCursor& cursor) { loaded_[slot] = cursor; }
// Slots up to zero always count as present because StandardShape answers for them; positive ones
// must have been loaded.
bool TScreen::HasCursor(TCursor slot) const { return slot <= 0 || loaded_.count(slot) > 0; }

// Qt keeps override cursors on a stack. The previous one is popped before the next is pushed, so
// that going back to crDefault uncovers the normal cursors and not an older override.
void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (cursor_ != crDefault && qGuiApp) QGuiApplication::restoreOverrideCursor();
  cursor_ = cursor;
  if (cursor_ != crDefault && qGuiApp) QGuiApplication::setOverrideCursor(Cursors(cursor_));
}

// The size is that of the primary screen only, and 0 while there is no application object or no
// screen.
int TScreen::Width() const {
  return qGuiApp && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 0;
}
int TScreen::Height() const {
  return qGuiApp && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() : 0;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// ---- Alignment ----------------------------------------------------------------------------------
namespace {
constexpr const char* kAlignProperty = "vclAlign";
}

// Each aligned child takes a strip of the free room and later ones share what is left. In a 200 x
// 100 parent, a top child 20 high gets (0, 0, 200, 20), a left child 50 wide then gets (0, 20, 50,
// 80), and a client child the remaining (50, 20, 150, 80).
void AlignChildren(QWidget* parent) {
  if (!parent) return;
  QRect room = parent->contentsRect();
  // The order decides who owns the corners: top and bottom strips span the full width because they
  // are placed before left and right. The client pass must be last, since it takes whatever
  // remains. Within one pass the order of parent->children() counts.
  const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
  for (TAlign pass : order) {
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // Child windows place themselves, and hidden children give up their room to the others.
      if (!w || w->isWindow() || w->isHidden()) continue;
      const QVariant v = w->property(kAlignProperty);
      // A child without the property, or with a value that none of the passes uses, keeps its own
      // geometry.
      if (!v.isValid() || static_cast<TAlign>(v.toInt()) != pass) continue;
      switch (pass) {
        case TAlign::alTop:
          w->setGeometry(room.left(), room.top(), room.width(), w->height());
          room.setTop(room.top() + w->height());
          break;
        case TAlign::alBottom:
          // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 99 free and a
          // child 20 high, its top is 99 + 1 - 20 = 80, and the room then ends at row 79. The
          // right side works the same way.
          w->setGeometry(room.left(), room.bottom() + 1 - w->height(), room.width(), w->height());
          room.setBottom(room.bottom() - w->height());
          break;
        case TAlign::alLeft:
          w->setGeometry(room.left(), room.top(), w->width(), room.height());
          room.setLeft(room.left() + w->width());
          break;
        case TAlign::alRight:
          w->setGeometry(room.right() + 1 - w->width(), room.top(), w->width(), room.height());
          room.setRight(room.right() - w->width());
          break;
        default:
          // A client child does not reduce the room, so several of them lie on top of each other.
          w->setGeometry(room);
          break;
      }
    }
  }
}

// ---- Control base --------------------------------------------------------------------------------
TCustomControl::TCustomControl(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is down, and OnMouseMove would miss
  // a hovering pointer.
  setMouseTracking(true);
  // paintEvent covers the whole widget with its buffer, so Qt need not erase the background first.
  // SetTransparent switches this off again.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Font.Color = clBtnText;
  Font.Name = QFont().family();
}

TCustomControl::~TCustomControl() = default;

// An unchanged caption returns early, so TextChanged runs for real changes only.
void TCustomControl::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  TextChanged();
}

void TCustomControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

// The opaque attribute must follow the flag: with it set, Qt would not paint what lies beneath the
// control before paintEvent runs.
void TCustomControl::SetTransparent(bool on) {
  transparent_ = on;
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  Invalidate();
}

// The property has to be written before the layout runs, because AlignChildren reads the property
// and not align_. A control without a parent only stores the value.
void TCustomControl::SetAlign(TAlign align) {
  align_ = align;
  setProperty(kAlignProperty, static_cast<int>(align));
  AlignChildren(parentWidget());
}

void TCustomControl::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, std::max(0, width), std::max(0, height));
}

// For crDefault the widget's cursor is unset rather than set to an arrow, so the control shows the
// cursor of its parent.
void TCustomControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (cursor == crDefault)
    unsetCursor();
  else
    setCursor(Screen().Cursors(cursor));
}

bool TCustomControl::MouseCapture() const { return QWidget::mouseGrabber() == this; }
// The grab is released only when this control holds it; otherwise switching capture off here would
// take the mouse from another widget.
void TCustomControl::SetMouseCapture(bool on) {
  if (on)
    grabMouse();
  else if (MouseCapture())
    releaseMouse();
}

// The style is set explicitly because FillRect draws nothing with a clear brush, and the canvas
// keeps its brush from one paint to the next.
void TCustomControl::Paint() {
  Canvas().Brush.Color = color_;
  Canvas().Brush.Style = TBrushStyle::bsSolid;
  Canvas().FillRect(ClientRect());
}
void TCustomControl::Click() { if (OnClick) OnClick(this); }
void TCustomControl::DblClick() { if (OnDblClick) OnDblClick(this); }
void TCustomControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseDown) OnMouseDown(this, b, s, x, y); }
void TCustomControl::MouseMove(TShiftState s, int x, int y) { if (OnMouseMove) OnMouseMove(this, s, x, y); }
void TCustomControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) { if (OnMouseUp) OnMouseUp(this, b, s, x, y); }
void TCustomControl::MouseEnter() { if (OnMouseEnter) OnMouseEnter(this); }
void TCustomControl::MouseLeave() { if (OnMouseLeave) OnMouseLeave(this); }
// Without a handler the result is false, which makes wheelEvent ignore the event so that Qt offers
// it to the parent.
bool TCustomControl::DoMouseWheel(TShiftState s, int delta, TPoint pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, s, delta, pos, handled);
  return handled;
}
void TCustomControl::KeyDown(Word& key, TShiftState s) { if (OnKeyDown) OnKeyDown(this, key, s); }
void TCustomControl::KeyPress(char16_t& key) { if (OnKeyPress) OnKeyPress(this, key); }
void TCustomControl::KeyUp(Word& key, TShiftState s) { if (OnKeyUp) OnKeyUp(this, key, s); }
void TCustomControl::DoEnter() { if (OnEnter) OnEnter(this); }
void TCustomControl::DoExit() { if (OnExit) OnExit(this); }
void TCustomControl::Resize() { if (OnResize) OnResize(this); }
void TCustomControl::DoContextPopup(TPoint pos, bool& handled) { if (OnContextPopup) OnContextPopup(this, pos, handled); }

void TCustomControl::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  // SetSize keeps the image while the size is unchanged, so the pixels and the clip of the
  // previous paint are still there. The clip is therefore reset, and a transparent control starts
  // from a cleared buffer.
  buffer_.SetSize(width(), height());
  buffer_.Canvas().ResetClip();
  if (transparent_) {
    buffer_.Clear();
  }
  // A handler raised while painting may free the control: the paint ends there.
  QPointer<TCustomControl> self(this);
  Paint();
  if (!self) return;
  if (OnPaint) OnPaint(this);
  if (!self) return;
  // The widget's own painter is opened only after the handlers have run, so none is active on the
  // control if a handler frees it.
  QPainter p(this);
  p.drawImage(0, 0, buffer_.Image());
}

void TCustomControl::mousePressEvent(QMouseEvent* e) {
  const TShiftState s = ShiftStateOf(e->modifiers(), e->buttons());
  // Arms the click; the left release consumes the flag and decides whether Click runs.
  if (e->button() == Qt::LeftButton && (ControlStyle & csClickEvents)) clicked_ = true;
  // Only presses from the window system are held; one sent by code is delivered at once. The type
  // test lets through a double click that mouseDoubleClickEvent passes on to this method.
  if (e->button() == Qt::RightButton && e->type() == QEvent::MouseButtonPress && e->spontaneous()) {
    // On X11 Qt follows a right press from the window system with a context menu event to the
    // same widget, and between the two it reads the widget and its window again: a press
    // handler that frees the control would leave Qt working on a freed widget. The press is
    // held and handed on as that event arrives (inside it, where freeing the control is safe),
    // before any later input, or once the event loop turns if no such event comes.
    heldPress_ = {true, ButtonOf(e->button()), s, e->position().toPoint().x(), e->position().toPoint().y()};
    // With the control as context, the timer is dropped if the control is destroyed first. If
    // event() has already handed the press on, the late call finds nothing held and does nothing.
    QTimer::singleShot(0, this, [this] { HandOnHeldPress(); });
    e->accept();
    return;
  }
  MouseDown(ButtonOf(e->button()), s, e->position().toPoint().x(), e->position().toPoint().y());
  e->accept();
}

// Returns false only if the control was freed by the handler; callers must not touch it after
// that. With nothing held it returns true.
bool TCustomControl::HandOnHeldPress() {
  if (!heldPress_.held) return true;
  // Copied and cleared before the call: a handler may run its own event loop, for example for a
  // menu, and later events there must not deliver the same press again.
  const HeldPress press = heldPress_;
  heldPress_.held = false;
  QPointer<TCustomControl> self(this);
  MouseDown(press.button, press.shift, press.x, press.y);
  return !self.isNull();
}

void TCustomControl::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends the second press of a double click as this event instead of a press. A control
  // without csDoubleClicks treats it as a normal press, which also arms a second Click.
  if (!(ControlStyle & csDoubleClicks)) {
    mousePressEvent(e);
    return;
  }
  // Keeps the release that follows from raising another Click. A full double click thus gives
  // MouseDown, Click, MouseUp, DblClick, MouseDown with ssDouble, MouseUp.
  clicked_ = false;
  // A handler of the double click may free the control: the event ends there.
  QPointer<TCustomControl> self(this);
  if (e->button() == Qt::LeftButton && (ControlStyle & csClickEvents)) DblClick();
  if (!self) return;
  MouseDown(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()) | ssDouble,
            e->position().toPoint().x(), e->position().toPoint().y());
  e->accept();
}

void TCustomControl::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(ShiftStateOf(e->modifiers(), e->buttons()), e->position().toPoint().x(), e->position().toPoint().y());
  e->accept();
}

void TCustomControl::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (e->button() == Qt::LeftButton && clicked_) {
    clicked_ = false;
    // A click handler may free the control: then there is no release to hand on.
    QPointer<TCustomControl> self(this);
    // Qt delivers the release to the control that got the press even if the pointer has left it.
    // Letting go outside cancels the click, yet MouseUp still runs.
    if (rect().contains(pt)) Click();
    if (!self) return;
  }
  MouseUp(ButtonOf(e->button()), ShiftStateOf(e->modifiers(), e->buttons()), pt.x(), pt.y());
  e->accept();
}

void TCustomControl::enterEvent(QEnterEvent*) { MouseEnter(); }
void TCustomControl::leaveEvent(QEvent*) { MouseLeave(); }

// The handler receives screen coordinates, unlike the other mouse methods, whose positions are
// relative to the control. The delta is Qt's vertical angle, 120 for one notch of a common wheel.
void TCustomControl::wheelEvent(QWheelEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  if (DoMouseWheel(ShiftStateOf(e->modifiers(), e->buttons()), e->angleDelta().y(), {g.x(), g.y()}))
    e->accept();
  else
    e->ignore();
}

void TCustomControl::keyPressEvent(QKeyEvent* e) {
  Word key = QtKeyToVK(e->key(), e->modifiers());
  const TShiftState s = ShiftStateOf(e->modifiers(), Qt::NoButton);
  e->accept();
  QPointer<TCustomControl> self(this);  // a key handler may free the control
  if (key) KeyDown(key, s);
  // KeyPress runs once per UTF-16 unit of the typed text: not at all for an arrow key, twice for a
  // character outside the basic plane. The test inside the loop covers a control freed by KeyDown
  // as well as by an earlier KeyPress.
  for (QChar c : e->text()) {
    if (!self) return;
    char16_t ch = c.unicode();
    KeyPress(ch);
  }
}

void TCustomControl::keyReleaseEvent(QKeyEvent* e) {
  Word key = QtKeyToVK(e->key(), e->modifiers());
  if (key) KeyUp(key, ShiftStateOf(e->modifiers(), Qt::NoButton));
  e->accept();
}

void TCustomControl::focusInEvent(QFocusEvent*) {
  DoEnter();
  Invalidate();
}
void TCustomControl::focusOutEvent(QFocusEvent*) {
  DoExit();
  Invalidate();
}

// Children are aligned first, so OnResize sees their new geometry.
void TCustomControl::resizeEvent(QResizeEvent*) {
  AlignChildren(this);
  Resize();
}

// Also closes a hint that is on the screen, which would otherwise stay until it times out.
void TCustomControl::SetShowHint(bool on) {
  showHint_ = on;
  if (!on && QToolTip::isVisible()) QToolTip::hideText();
}

// Looks at each event before Qt dispatches it, so that a held press reaches MouseDown ahead of the
// menu, release or key event that follows it. Types not listed, such as paint events, leave the
// press waiting.
bool TCustomControl::event(QEvent* event) {
  if (heldPress_.held) {
    switch (event->type()) {
      case QEvent::ContextMenu:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::FocusOut:
        // A held right press comes first; a handler of it that frees the control ends the event.
        if (!HandOnHeldPress()) return true;
        break;
      default:
        break;
    }
  }
  // Reporting the event as handled keeps QWidget::event from showing the tool tip text.
  if (event->type() == QEvent::ToolTip && !showHint_) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void TCustomControl::contextMenuEvent(QContextMenuEvent* e) {
  // A menu asked for by keyboard has no pointer position, which the handler sees as (-1, -1). For
  // the mouse it gets control coordinates, while the menu below opens at the global position.
  const TPoint pos = e->reason() == QContextMenuEvent::Keyboard ? TPoint{-1, -1} : TPoint{e->pos().x(), e->pos().y()};
  bool handled = false;
  DoContextPopup(pos, handled);
  if (!handled && PopupMenu) PopupMenu->popup(e->globalPos());
  e->accept();
}

}  // namespace vcl
