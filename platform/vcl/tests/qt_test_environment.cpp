#include <gtest/gtest.h>

#include "vcl_testing/qt_app.h"

// Fontconfig and the platform plugin keep caches for the whole process; they are no leaks of
// the code under test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:libglib\nleak:libdbus\n"
         "leak:libQt6DBus\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libfreetype\n";
}

namespace vcl_testing {

QApplication& App() {
  static int argc = 1;
  static char name[] = "clipwave-tests";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

namespace {
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
};
const auto* registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

}  // namespace vcl_testing
