#pragma once
// What the fuzz targets share: a registry of their own with the libraries they need registered
// once per process, the input as a file, and a check that stops the run with a message.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qxcom/runtime.h"
#include "qxtest/files.h"
#include "qxtest/temp_registry.h"

namespace qxfuzz {

// A failed expectation is a finding: say what, then abort so that the fuzzer keeps the input.
#define QXFUZZ_CHECK(condition, what)                                                   \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

// A new empty folder, removed with everything in it when the object goes (for a static: when
// the process ends normally).
class TempFolder {
 public:
  TempFolder() { QXFUZZ_CHECK(!folder_.path().empty(), "a temporary folder"); }
  const std::string& path() const { return folder_.path(); }

 private:
  qxtest::TempDir folder_{"clipwave-fuzz"};
};

// A registry of the run's own with the given libraries registered into it. Made on first use,
// so every input sees the same classes.
class Sandbox {
 public:
  static void Require(std::initializer_list<const char*> libraries) {
    static Sandbox sandbox(libraries);
    (void)sandbox;
  }

 private:
  explicit Sandbox(std::initializer_list<const char*> libraries) {
    for (const char* library : libraries) {
      // Loaded for good first: the fuzzer keeps pointers to each library's coverage counters,
      // so no library may be unmapped (registration loads and unloads it).
      QXFUZZ_CHECK(dlopen(library, RTLD_NOW | RTLD_NODELETE) != nullptr, library);
      QXFUZZ_CHECK(qxcom::RegisterLibrary(library) == S_OK, library);
    }
  }
  qxtest::TempRegistry registry_;  // sets CLIPWAVE_REGISTRY_DIR
};

// The input as a file in memory, named by a path that any open() takes.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("clipwave-fuzz", MFD_CLOEXEC);
    QXFUZZ_CHECK(fd_ >= 0, "memfd_create");
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd_, data + done, size - done);
      QXFUZZ_CHECK(n > 0, "writing the input");
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace qxfuzz
