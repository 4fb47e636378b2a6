#pragma once
// Helpers of the tests that run on a real X server (the xcb platform under Xvfb and openbox):
// the X selection owned by another client, the hint windows on screen, waits on the event loop.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

// Answers every popup menu that opens while it lives, as a user would: one of its enabled
// entries, chosen from the seed, or Escape. A menu such as a scroll bar's own ("Scroll here",
// "Top", ...) runs an event loop of its own until answered, so a random tester that clicks
// with the right button needs one, or it waits for ever.
class PopupAnswerer {
 public:
  explicit PopupAnswerer(uint32_t seed, bool trace = false) : rng_(seed * 2654435761u + 17), trace_(trace) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }
  int Answered() const { return answered_; }

 private:
  void Answer() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    std::vector<QAction*> entries;
    for (QAction* a : menu->actions())
      if (a->isEnabled() && a->isVisible() && !a->isSeparator() && !a->menu()) entries.push_back(a);
    const size_t pick = std::uniform_int_distribution<size_t>(0, entries.size())(rng_);
    ++answered_;
    if (pick < entries.size()) {
      if (trace_) std::fprintf(stderr, "    popup menu: %s\n", entries[pick]->text().toLocal8Bit().constData());
      menu->setActiveAction(entries[pick]);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      if (trace_) std::fprintf(stderr, "    popup menu: Escape\n");
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  }

  QTimer timer_;
  std::mt19937 rng_;
  bool trace_;
  int answered_ = 0;
};

}  // namespace lists_x11
