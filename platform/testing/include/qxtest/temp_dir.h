#pragma once
// A folder of its own for a test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace qxtest {

// Made below the system's temporary folder as "<prefix>-XXXXXX"; path() is empty when it could
// not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "clipwave-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qxtest
