#pragma once
// Libraries registered into a test's own registry folder, the registration done once per build
// tree. Registering Framekit, Formatdesk and the family writes some thousand values, each of them
// rewriting the hive: seconds of processor time in the sanitizer build, paid by every test process
// (and by every case of the suites that register in SetUp). The first process registers for real
// and keeps a copy of the hives under $CLIPWAVE_BUILD_DIR/test-inputs, keyed by the libraries and
// the registration code (path, size and time of each file); the others copy those hives into
// their folder. A library rebuilt gives a new key. Outside ctest, or when the folder already
// holds hives, every library is registered as usual.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "qxcom/runtime.h"
#include "qxtest/made_files.h"

namespace qxtest {

namespace detail {

// "path size mtime" of a file, empty when it cannot be read.
inline std::string FileIdentity(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  char text[64];
  snprintf(text, sizeof text, " %lld %lld.%09ld", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
           st.st_mtim.tv_nsec);
  return path + text;
}

// The shared library that holds `symbol` (the registration code), empty when unknown.
inline std::string LibraryOf(const void* symbol) {
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return {};
  std::error_code ec;
  const auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string() : path.string();
}

inline bool HasHives(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".reg") return true;
  return false;
}

// Copies the hive files (*.reg) of one folder into another.
inline bool CopyHives(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool any = false;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.path().extension() != ".reg") continue;
    if (!fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, ec)) return false;
    any = true;
  }
  return any && !ec;
}

inline HRESULT RegisterEach(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const HRESULT hr = qxcom::RegisterLibrary(p);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

}  // namespace detail

// Registers `paths` in order into the registry folder the process uses now (a TempRegistry's);
// S_OK, or the first failure of a registration.
inline HRESULT RegisterLibraries(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  const char* registry = std::getenv("CLIPWAVE_REGISTRY_DIR");
  if (!build || !*build || !registry || !*registry || detail::HasHives(registry)) return detail::RegisterEach(paths);

  // The registration code and the hive format: the COM runtime and the registry beside it.
  const std::string runtime = detail::LibraryOf(reinterpret_cast<const void*>(&qxcom::RegisterLibrary));
  std::string recipe = "registered libraries 1\n" + detail::FileIdentity(runtime) + "\n" +
                       detail::FileIdentity((fs::path(runtime).parent_path() / "libqxreg.so").string()) + "\n";
  for (const std::string& p : paths) {
    const std::string id = detail::FileIdentity(p);
    if (id.empty()) return detail::RegisterEach(paths);  // reports the missing library
    recipe += id + "\n";
  }
  char key[17];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(RecipeHash(recipe)));
  const fs::path kept = fs::path(MadeFilesFolder()) / (std::string(key) + "-registry");
  std::error_code ec;
  if (fs::is_directory(kept, ec) && detail::CopyHives(kept, registry)) return S_OK;

  const HRESULT hr = detail::RegisterEach(paths);
  if (hr != S_OK) return hr;
  // Kept under a name of its own first, then renamed into place: a process that finds the
  // folder finds it whole. When another process was first, its copy stays.
  std::string work = (fs::path(MadeFilesFolder()) / (std::string(key) + ".work-XXXXXX")).string();
  if (mkdtemp(work.data())) {
    if (!detail::CopyHives(registry, work) || (fs::rename(work, kept, ec), ec)) fs::remove_all(work, ec);
  }
  return S_OK;
}

inline HRESULT RegisterLibraries(std::initializer_list<const char*> paths) {
  return RegisterLibraries(std::vector<std::string>(paths.begin(), paths.end()));
}

}  // namespace qxtest
