#pragma once
// An INI source in memory with the given text, for tests.
#include "vcl/inifiles.h"

namespace vcl_testing {
inline vcl::TMemIniFile Ini(const char* text) {
  vcl::TMemIniFile ini;
  ini.SetText(QString::fromUtf8(text));
  return ini;
}
}  // namespace vcl_testing
