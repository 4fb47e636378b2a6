#pragma once
// Inputs that tests make with an outside program (ffmpeg, dvdauthor, ...), made once per build
// tree and shared by every test process that asks for the same recipe.
//
// The file is kept under $CLIPWAVE_BUILD_DIR/test-inputs (ctest sets it), named by a hash of the
// recipe, so a changed command makes a new file and never reuses a stale one. The first process
// makes it in a folder of its own under an exclusive lock and renames it into place; the others
// wait on the lock and find it ready. Outside ctest the files go to a temporary folder of the
// process.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qxtest/files.h"
#include "qxtest/tools.h"

namespace qxtest {

// 64-bit FNV-1a: stable across runs and builds, unlike std::hash.
inline uint64_t RecipeHash(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

inline std::string MadeFilesFolder() {
  static const TempDir scratch("clipwave-inputs");
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  if (!build || !*build) return scratch.path();
  const std::string dir = std::string(build) + "/test-inputs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// The path of `name` as made by the shell `command`, run in an empty folder of its own and
// expected to write `name` there; empty when the command failed or wrote no such file.
inline std::string MadeFile(const std::string& name, const std::string& command) {
  namespace fs = std::filesystem;
  const std::string dir = MadeFilesFolder();
  if (dir.empty()) return {};
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(RecipeHash(name + '\n' + command)));
  const fs::path path = fs::path(dir) / (std::string(key) + "-" + fs::path(name).filename().string());
  std::error_code ec;
  if (fs::exists(path, ec)) return path.string();

  const int lock = open((fs::path(dir) / (std::string(key) + ".lock")).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string result;
  if (fs::exists(path, ec)) {
    result = path.string();
  } else {
    std::string work = (fs::path(dir) / (std::string(key) + ".work-XXXXXX")).string();
    if (mkdtemp(work.data())) {
      const std::string quoted = "'" + work + "'";  // made by mkdtemp: no quote in it
      const std::string full = "cd " + quoted + " && ( " + command + " ) >/dev/null 2>&1 </dev/null";
      if (std::system(full.c_str()) == 0 && fs::exists(fs::path(work) / name, ec)) {
        fs::rename(fs::path(work) / name, path, ec);
        if (!ec) result = path.string();
      }
      fs::remove_all(work, ec);
    }
  }
  if (lock >= 0) {
    flock(lock, LOCK_UN);
    close(lock);
  }
  return result;
}

// What the shell `command` prints about `file` (its errors thrown away). For a made file, whose
// bytes never change, it is run once per build tree and kept beside the file.
inline std::string OutputAboutFile(const std::string& file, const std::string& command) {
  const std::string dir = MadeFilesFolder() + "/";
  if (dir.size() > 1 && file.compare(0, dir.size(), dir) == 0) {
    const std::string kept = MadeFile("output.txt", "( " + command + " ) 2>/dev/null > output.txt");
    if (!kept.empty()) return ReadFile(kept);
  }
  return OutputOf(command);
}

}  // namespace qxtest
