#pragma once
// The Qt application of the targets that draw, decode pictures or make widgets: offscreen,
// made on first use. Fontconfig and FreeType keep caches for the whole process; they are no
// leaks of the code under test.
#include <QApplication>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n"; }

namespace qxfuzz {

inline QApplication& QtApp() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "clipwave-fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace qxfuzz
