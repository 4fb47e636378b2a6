#pragma once
// Runs the event loop while a test waits for the audio components' timers.
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace lists_testing {

// Until done() holds or `ms` have gone; false for the latter (a cap, not a measure).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  return true;
}

inline void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

}  // namespace lists_testing
