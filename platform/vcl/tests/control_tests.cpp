// The control base's event order, driven with QTest.
#include <QContextMenuEvent>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "vcl/controls.h"
#include "vcl_testing/qt_app.h"

using namespace vcl;

namespace {

// A control that logs every handler it reaches.
class LogControl : public TCustomControl {
 public:
  // One entry per handler call, in the order of arrival. Tests compare the whole vector, so an
  // extra or missing event fails as surely as a wrong order.
  std::vector<std::string> log;

 protected:
  // Calls the base after logging, so that the inherited click handling still runs; the other
  // overrides only log.
  void Click() override { log.push_back("Click"); TCustomControl::Click(); }
  void DblClick() override { log.push_back("DblClick"); }
  // Builds entries such as "DownR 5,6" or "Down+double 7,8". Only the right button is marked; the
  // left and middle buttons look alike.
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    log.push_back(std::string("Down") + (b == TMouseButton::mbRight ? "R" : "") + ((s & ssDouble) ? "+double" : "") + " " +
                  std::to_string(x) + "," + std::to_string(y));
  }
  void MouseUp(TMouseButton, TShiftState, int x, int y) override {
    log.push_back("Up " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseEnter() override { log.push_back("Enter"); }
  void MouseLeave() override { log.push_back("Leave"); }
  // Returning true reports the wheel turn as handled.
  bool DoMouseWheel(TShiftState s, int delta, TPoint) override {
    log.push_back("Wheel " + std::to_string(delta) + ((s & ssCtrl) ? " ctrl" : ""));
    return true;
  }
  void KeyDown(Word& key, TShiftState s) override {
    char buf[32];
    // Key codes are logged as at least two hexadecimal digits, so Return, code 13, reads "KeyDown
    // 0D".
    snprintf(buf, sizeof buf, "KeyDown %02X%s", key, (s & ssShift) ? " shift" : "");
    log.push_back(buf);
  }
  void KeyPress(char16_t& key) override {
    char buf[32];
    snprintf(buf, sizeof buf, "KeyPress %02X", unsigned(key));
    log.push_back(buf);
  }
  void KeyUp(Word& key, TShiftState) override {
    char buf[32];
    snprintf(buf, sizeof buf, "KeyUp %02X", key);
    log.push_back(buf);
  }
  void DoEnter() override { log.push_back("DoEnter"); }
  void DoExit() override { log.push_back("DoExit"); }
  void DoContextPopup(TPoint p, bool& handled) override {
    log.push_back("Popup " + std::to_string(p.X) + "," + std::to_string(p.Y));
    // Marks the popup request as handled by this control.
    handled = true;
  }
};

using Log = std::vector<std::string>;

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    // The size matters to the tests: points such as 5,6 lie inside, while x = 150 lies beyond the
    // right edge.
    c.resize(100, 40);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    // Showing the window may itself raise events, such as Enter, so the log starts empty only
    // after exposure.
    c.log.clear();
  }
  // Built with the fixture, before SetUp runs. A QWidget needs a QApplication, so the global test
  // environment must have created it by then.
  LogControl c;
};

}  // namespace

TEST_F(ControlTest, ClickComesBeforeMouseUp) {
  QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(5, 6));
  EXPECT_EQ(c.log, (Log{"Down 5,6", "Click", "Up 5,6"}));
}

// An OnClick or OnDblClick handler that frees its control: the event that raised it hands
// nothing more to the control.
TEST(ControlFreedByItsHandler, ClickAndDoubleClick) {
  vcl_testing::App();
  for (const bool dbl : {false, true}) {
    SCOPED_TRACE(dbl);
    // On the heap, because the handler deletes it during the event.
    auto* c = new TCustomControl;
    // QPointer becomes null when the object is destroyed, so the test can ask whether the control
    // is gone without touching freed memory.
    QPointer<TCustomControl> alive(c);
    c->resize(100, 40);
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
    (dbl ? c->OnDblClick : c->OnClick) = [&](TObject*) { delete alive.data(); };
    // Through the window, as the window system delivers it.
    if (dbl) QTest::mouseDClick(c->windowHandle(), Qt::LeftButton, {}, QPoint(5, 6));
    else QTest::mouseClick(c->windowHandle(), Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_FALSE(alive);
    // Frees the control if the handler never ran; otherwise the pointer is null and delete does
    // nothing.
    delete alive.data();
  }
}

TEST_F(ControlTest, RightButtonAndReleaseOutsideGiveNoClick) {
  QTest::mouseClick(&c, Qt::RightButton, {}, QPoint(5, 6));
  QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(5, 6));
  // The release lies 50 pixels beyond the 100-pixel width. MouseUp still arrives with the outside
  // position, but no Click precedes it.
  QTest::mouseRelease(&c, Qt::LeftButton, {}, QPoint(150, 6));
  EXPECT_EQ(c.log, (Log{"DownR 5,6", "Up 5,6", "Down 5,6", "Up 150,6"}));
}

// The second press runs DblClick first and then MouseDown with ssDouble set. Its release gives
// MouseUp alone, with no second Click.
TEST_F(ControlTest, DoubleClickReplacesTheSecondPress) {
  // Through the window, as the window system delivers it: press, release, press, release.
  QTest::mouseDClick(c.windowHandle(), Qt::LeftButton, {}, QPoint(7, 8));
  // However Qt delivers the second press, VCL's order results: one Click, then DblClick.
  EXPECT_EQ(c.log, (Log{"Down 7,8", "Click", "Up 7,8", "DblClick", "Down+double 7,8", "Up 7,8"}));
}

TEST_F(ControlTest, KeysReachTheHandlersAsVirtualKeys) {
  // KeyDown and KeyUp carry the virtual key and KeyPress the character: the A key is 41 but types
  // 61, a small "a". F5 and Left type nothing, so they have no KeyPress. The keypad modifier turns
  // 5 into virtual key 65 while its character stays 35.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    Log expected;
  } cases[] = {
      {Qt::Key_A, {}, {"KeyDown 41", "KeyPress 61", "KeyUp 41"}},
      {Qt::Key_F5, {}, {"KeyDown 74", "KeyUp 74"}},
      {Qt::Key_Left, {}, {"KeyDown 25", "KeyUp 25"}},
      {Qt::Key_Escape, {}, {"KeyDown 1B", "KeyPress 1B", "KeyUp 1B"}},
      {Qt::Key_Return, {}, {"KeyDown 0D", "KeyPress 0D", "KeyUp 0D"}},
      {Qt::Key_5, Qt::KeypadModifier, {"KeyDown 65", "KeyPress 35", "KeyUp 65"}},
      {Qt::Key_Comma, {}, {"KeyDown BC", "KeyPress 2C", "KeyUp BC"}},
  };
  c.setFocus();
  for (const Case& k : cases) {
    // Each case starts from an empty log, so its expected entries stand alone.
    c.log.clear();
    QTest::keyClick(&c, k.key, k.mods);
    EXPECT_EQ(c.log, k.expected) << "Qt key " << std::hex << k.key;
  }
  c.log.clear();
  // Built by hand to fix the text as a capital "A", so the character becomes 41 while the virtual
  // key stays 41. Only a press is sent, hence no KeyUp.
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  QApplication::sendEvent(&c, &shifted);
  EXPECT_EQ(c.log, (Log{"KeyDown 41 shift", "KeyPress 41"}));
}

TEST_F(ControlTest, VirtualKeyTable) {
  EXPECT_EQ(QtKeyToVK(Qt::Key_Z, {}), 'Z');
  EXPECT_EQ(QtKeyToVK(Qt::Key_0, {}), '0');
  // "!" maps to the digit key it shares on a US keyboard, since a virtual key names the key and
  // not the character.
  EXPECT_EQ(QtKeyToVK(Qt::Key_Exclam, {}), '1');
  EXPECT_EQ(QtKeyToVK(Qt::Key_F1, {}), VK_F1);
  EXPECT_EQ(QtKeyToVK(Qt::Key_Delete, {}), VK_DELETE);
  // The same Qt key gives two virtual keys, and the keypad modifier alone decides between them.
  EXPECT_EQ(QtKeyToVK(Qt::Key_Plus, Qt::KeypadModifier), VK_ADD);
  EXPECT_EQ(QtKeyToVK(Qt::Key_Plus, {}), VK_OEM_PLUS);
  // Zero means that the key has no virtual key in the table.
  EXPECT_EQ(QtKeyToVK(Qt::Key_Eacute, {}), 0);
}

TEST_F(ControlTest, EnterLeaveWheelFocusAndContextMenu) {
  // These events are sent straight to the control, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
  QApplication::sendEvent(&c, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&c, &leave);
  // The angle delta of -120 is one wheel notch towards the user and reaches the handler unchanged;
  // the Control modifier arrives as ssCtrl.
  QWheelEvent wheel(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&c, &wheel);
  // A popup asked for by keyboard reports -1,-1 whatever position the event carries, here 50,20.
  // One from the mouse keeps its own point.
  QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(50, 20), c.mapToGlobal(QPoint(50, 20)));
  QApplication::sendEvent(&c, &fromKeyboard);
  QContextMenuEvent fromMouse(QContextMenuEvent::Mouse, QPoint(9, 4), c.mapToGlobal(QPoint(9, 4)));
  QApplication::sendEvent(&c, &fromMouse);
  EXPECT_EQ(c.log, (Log{"Enter", "Leave", "Wheel -120 ctrl", "Popup -1,-1", "Popup 9,4"}));
  c.log.clear();
  c.SetTabStop(true);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(&c, &in);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(&c, &out);
  EXPECT_EQ(c.log, (Log{"DoEnter", "DoExit"}));
}

TEST_F(ControlTest, EventsFireWithTheControlAsSender) {
  // A plain control without overrides, so the inherited handlers must raise the events themselves.
  TCustomControl plain;
  plain.resize(20, 20);
  plain.show();
  Log log;
  // A wrong sender is logged as "?", which makes the final comparison fail.
  plain.OnMouseDown = [&](TObject* s, TMouseButton, TShiftState, int, int) { log.push_back(s == &plain ? "down" : "?"); };
  plain.OnClick = [&](TObject* s) { log.push_back(s == &plain ? "click" : "?"); };
  plain.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
  QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(log, (Log{"down", "click", "up"}));
}

TEST_F(ControlTest, CursorSlotsAndAlignment) {
  // Puts a custom cursor in slot 15 of the screen's table, which the control then selects by
  // number.
  Screen().SetCursors(15, QCursor(Qt::OpenHandCursor));
  c.SetCursor(15);
  EXPECT_EQ(c.cursor().shape(), Qt::OpenHandCursor);
  c.SetCursor(crHandPoint);
  EXPECT_EQ(c.cursor().shape(), Qt::PointingHandCursor);
  // A slot that was never filled falls back to the arrow.
  EXPECT_EQ(Screen().Cursors(99).shape(), Qt::ArrowCursor);

  TCustomControl parent;
  parent.resize(100, 80);
  auto* top = new TCustomControl(&parent);
  top->resize(10, 15);
  auto* client = new TCustomControl(&parent);
  auto* bottom = new TCustomControl(&parent);
  bottom->resize(10, 20);
  top->SetAlign(TAlign::alTop);
  // The client is aligned before the bottom control but still gets only what the edges leave: it
  // starts at 15 and is 80 - 15 - 20 = 45 high.
  client->SetAlign(TAlign::alClient);
  bottom->SetAlign(TAlign::alBottom);
  // Edge controls keep their heights of 15 and 20, and their width of 10 is stretched to the
  // parent's 100.
  AlignChildren(&parent);
  EXPECT_EQ(top->geometry(), QRect(0, 0, 100, 15));
  EXPECT_EQ(bottom->geometry(), QRect(0, 60, 100, 20));
  EXPECT_EQ(client->geometry(), QRect(0, 15, 100, 45));
}
