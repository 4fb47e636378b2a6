#pragma once
// A registry folder of its own for one test: created empty, removed afterwards.
#include <cstdlib>
#include <string>

#include "qxtest/files.h"

namespace qxtest {

class TempRegistry {
 public:
  TempRegistry() { setenv("CLIPWAVE_REGISTRY_DIR", folder_.path().c_str(), 1); }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  const std::string& dir() const { return folder_.path(); }

 private:
  TempDir folder_{"clipwave-reg"};
};

}  // namespace qxtest
