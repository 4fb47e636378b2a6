#pragma once
// Helpers of the tests that run on a real X server (the xcb platform under Xvfb and openbox):
// the X selection owned by another client, the hint windows on screen, waits on the event loop.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <string>

#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

// Skips the test (fails it where tools are required) unless it runs on an X server.
#define LISTS_REQUIRE_X11()                                                                  \
  do {                                                                                       \
    ::vcl_testing::App();                                                                    \
    QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server"); \
  } while (0)

namespace lists_x11 {

// Runs the event loop until done() holds or `ms` have gone; false for the latter.
template <class F>
bool PumpUntil(F done, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(10);
  }
  return true;
}

// Until the widget's window is on screen (exposed), at most three seconds.
inline bool WaitExposed(QWidget* w) {
  return PumpUntil([w] { return w->window()->windowHandle() && w->window()->windowHandle()->isExposed(); });
}

// The text of the hint or tool-tip window on screen now; empty when none shows.
inline QString VisibleHint() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::ToolTip && w->isVisible())
      if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  return QString();
}

// Every hint or tool-tip window on screen now.
inline int VisibleHintCount() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::ToolTip && w->isVisible()) ++n;
  return n;
}

// Another X client (xclip) owns the primary selection with the text, as a selection made in
// another program; true once this program sees it. The client ends when it loses the selection.
inline bool SelectElsewhere(const QString& text) {
  const std::string command =
      "printf %s " + qxtest::ShellQuote(text.toStdString()) + " | xclip -selection primary -i >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  return PumpUntil([&] { return QApplication::clipboard()->text(QClipboard::Selection) == text; });
}

// This program owns the selection again (which ends a client that held it).
inline void TakeSelectionBack() {
  if (QApplication::clipboard()->supportsSelection()) QApplication::clipboard()->setText(QString(), QClipboard::Selection);
}

}  // namespace lists_x11
