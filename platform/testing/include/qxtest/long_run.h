#pragma once
// Whether the long run is on (CLIPWAVE_LONG=1, as scripts/long sets it): the tests that run a
// slice in CI run their whole size.
#include <cstdlib>
#include <string>

namespace qxtest {

inline bool LongRun() {
  const char* v = std::getenv("CLIPWAVE_LONG");
  return v && std::string(v) == "1";
}

}  // namespace qxtest
