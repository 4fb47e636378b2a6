/*
 * Keeps the GUI alive during blocking waits by pumping Qt events, and counts nested waits in
 * g_depth so that one handler runs when the outermost ends.
 */
#include "waits.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace orb {

namespace {

int g_depth = 0;

std::function<void()>& EndedHandler() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

WaitScope::WaitScope() { ++g_depth; }

WaitScope::~WaitScope() {
  // Inner waits only lower the count; at 0, WaitRunning is already false when the handler runs.
  if (--g_depth == 0 && EndedHandler()) {
    // A copy: the handler may replace itself.
    const std::function<void()> handler = EndedHandler();
    handler();
  }
}

bool WaitRunning() { return g_depth > 0; }

void SetWaitsEndedHandler(std::function<void()> handler) { EndedHandler() = std::move(handler); }

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  const WaitScope scope;
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    // One last test, as the condition may have come true since the loop's check. With a limit of 0
    // no events are processed.
    if (clock.elapsed() >= limitMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

}  // namespace orb
