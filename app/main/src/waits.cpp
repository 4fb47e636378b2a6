#include "waits.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace orb {

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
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
