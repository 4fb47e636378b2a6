#pragma once
// A registry folder of its own for one test: created empty, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace qxtest {

class TempRegistry {
 public:
  TempRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "clipwave-reg-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
    setenv("CLIPWAVE_REGISTRY_DIR", dir_.c_str(), 1);
  }
  ~TempRegistry() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace qxtest
