#pragma once
// Libraries registered into the registry folder of the running test (CLIPWAVE_REGISTRY_DIR, as a
// TempRegistry sets it).
//
// A registration writes each of its hundreds of values through to the hive file, rewriting the
// whole hive each time: seconds per library under the sanitizers, paid again by every case. So
// the hives a registration of a set of libraries leaves are made once and kept: under
// $CLIPWAVE_BUILD_DIR/test-inputs (ctest sets it), named by the libraries and the size and time
// of each file that takes part (the libraries, the COM runtime, the registry), so a rebuilt one
// makes them again; outside ctest in a folder of the process. Every call copies those hive files
// into the test's folder, which must not hold a hive yet: each case starts from a registry
// holding these libraries and nothing else, as if it had registered them itself.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qxcom/runtime.h"
#include "qxreg/registry.h"
#include "qxtest/files.h"
#include "qxtest/made_files.h"

namespace qxtest {

namespace registered_detail {

// The shared library holding `symbol`, or empty.
inline std::string LibraryOf(const void* symbol) {
  Dl_info info{};
  return dladdr(symbol, &info) && info.dli_fname ? std::string(info.dli_fname) : std::string();
}

// The libraries' names with the size and time of each file that takes part.
inline std::string Recipe(const std::vector<std::string>& paths) {
  std::vector<std::string> files = paths;
  files.push_back(LibraryOf(reinterpret_cast<const void*>(&qxcom::RegisterLibrary)));
  files.push_back(LibraryOf(reinterpret_cast<const void*>(&qxreg::HiveDirectory)));
  std::string recipe = "registered hives v1\n";
  for (const std::string& file : files) {
    struct stat st{};
    if (file.empty() || stat(file.c_str(), &st) != 0) return {};
    recipe += file + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return recipe;
}

// Registers the libraries into `dir` (the test's registry folder restored after).
inline HRESULT RegisterInto(const std::string& dir, const std::vector<std::string>& paths, const std::string& restore) {
  setenv("CLIPWAVE_REGISTRY_DIR", dir.c_str(), 1);
  HRESULT hr = S_OK;
  for (const std::string& path : paths) {
    hr = qxcom::RegisterLibrary(path);
    if (FAILED(hr)) break;
  }
  setenv("CLIPWAVE_REGISTRY_DIR", restore.c_str(), 1);
  return hr;
}

// The folder of the hives kept in the build tree for the recipe; made by the first process that
// asks, in a folder of its own renamed into place under a lock. Empty when it cannot be made.
inline std::string KeptHives(const std::vector<std::string>& paths, const std::string& restore, HRESULT* hr) {
  namespace fs = std::filesystem;
  *hr = S_OK;
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  const std::string recipe = Recipe(paths);
  if (!build || !*build || recipe.empty()) return {};
  const std::string dir = MadeFilesFolder();
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(RecipeHash(recipe)));
  const std::string kept = dir + "/" + key + "-registry";
  std::error_code ec;
  if (fs::is_directory(kept, ec)) return kept;
  const int lock = open((dir + "/" + key + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string result;
  if (fs::is_directory(kept, ec)) {
    result = kept;
  } else {
    std::string work = dir + "/" + key + ".work-XXXXXX";
    if (mkdtemp(work.data())) {
      *hr = RegisterInto(work, paths, restore);
      if (SUCCEEDED(*hr)) {
        fs::rename(work, kept, ec);
        if (!ec) result = kept;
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

}  // namespace registered_detail

inline HRESULT RegisterLibraries(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("CLIPWAVE_REGISTRY_DIR");
  const std::string target = env ? env : "";
  if (target.empty()) {
    for (const std::string& path : paths) {
      const HRESULT hr = qxcom::RegisterLibrary(path);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  static std::mutex lock;
  static std::map<std::vector<std::string>, std::string> kept;
  static std::vector<std::unique_ptr<TempDir>> own;
  std::lock_guard<std::mutex> guard(lock);
  std::string& from = kept[paths];
  if (from.empty()) {
    HRESULT hr = S_OK;
    from = registered_detail::KeptHives(paths, target, &hr);
    if (FAILED(hr)) return hr;
    if (from.empty()) {  // outside ctest: a folder of the process
      own.push_back(std::make_unique<TempDir>("clipwave-registered"));
      hr = registered_detail::RegisterInto(own.back()->path(), paths, target);
      if (FAILED(hr)) return hr;
      from = own.back()->path();
    }
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.path().extension() != ".reg" || !entry.is_regular_file(ec)) continue;
    fs::copy_file(entry.path(), fs::path(target) / entry.path().filename(), ec);
    if (ec) return E_FAIL;
  }
  return ec ? E_FAIL : S_OK;
}

}  // namespace qxtest
