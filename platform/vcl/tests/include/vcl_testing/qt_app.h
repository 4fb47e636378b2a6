#pragma once
// Tests that need Qt link qxvcl_testing: a QApplication exists (offscreen platform unless the
// environment names another) from the first test on.
#include <QApplication>
#include <QTest>

namespace vcl_testing {
// The test application; created on first use.
QApplication& App();
// Runs queued events until the condition holds or the count of rounds runs out.
template <class F>
bool PumpUntil(F condition, int rounds = 200) {
  for (int i = 0; i < rounds && !condition(); ++i) QTest::qWait(5);
  return condition();
}
}  // namespace vcl_testing
