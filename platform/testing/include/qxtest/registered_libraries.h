#pragma once
// Libraries registered into the registry folder of the running test (CLIPWAVE_REGISTRY_DIR, as a
// TempRegistry sets it).
//
// A registration writes each of its hundreds of values through to the hive file, rewriting the
// whole hive each time: seconds per library under the sanitizers, paid again by every case. The
// first registration of a set of libraries in a process is made into a folder of its own and
// kept; every call copies that folder's hive files into the test's folder, which must not hold a
// hive yet. Each case so starts from a registry holding these libraries and nothing else, as if
// it had registered them itself.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstdlib>

#include "qxcom/runtime.h"
#include "qxtest/files.h"

namespace qxtest {

inline HRESULT RegisterLibraries(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("CLIPWAVE_REGISTRY_DIR");
  const std::string target = env ? env : "";
  auto registerAll = [&] {
    for (const std::string& path : paths) {
      const HRESULT hr = qxcom::RegisterLibrary(path);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  };
  if (target.empty()) return registerAll();

  static std::mutex lock;
  static std::map<std::vector<std::string>, std::unique_ptr<TempDir>> made;
  std::lock_guard<std::mutex> guard(lock);
  auto it = made.find(paths);
  if (it == made.end()) {
    auto dir = std::make_unique<TempDir>("clipwave-registered");
    if (dir->path().empty()) return registerAll();
    setenv("CLIPWAVE_REGISTRY_DIR", dir->path().c_str(), 1);
    const HRESULT hr = registerAll();
    setenv("CLIPWAVE_REGISTRY_DIR", target.c_str(), 1);
    if (FAILED(hr)) return hr;
    it = made.emplace(paths, std::move(dir)).first;
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  for (const auto& entry : fs::directory_iterator(it->second->path(), ec)) {
    if (entry.path().extension() != ".reg" || !entry.is_regular_file(ec)) continue;
    fs::copy_file(entry.path(), fs::path(target) / entry.path().filename(), ec);
    if (ec) return E_FAIL;
  }
  return ec ? E_FAIL : S_OK;
}

}  // namespace qxtest
