// Registers or unregisters in-process server libraries, and lists the registered classes.
//   qxregsvr LIBRARY...        register
//   qxregsvr -u LIBRARY...     unregister
//   qxregsvr --list            list the registered classes
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qxcom/runtime.h"
#include "qxreg/registry.h"

namespace {

// Returns 2 so that scripts can tell wrong usage from a failed library, which gives 1.
int Usage() {
  std::fprintf(stderr, "usage: qxregsvr [-u] LIBRARY...\n       qxregsvr --list\n");
  return 2;
}

// Makes the path independent of the working directory. When realpath fails, for instance because
// the file is gone, the path is used as typed, so unregistering can still be attempted.
std::string Absolute(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--list") == 0) {
    if (argc != 2) return Usage();
    std::printf("registry: %s\n", qxreg::HiveDirectory().c_str());
    for (const qxcom::RegisteredClass& c : qxcom::RegisteredClasses())
      std::printf("%s  %-40s %-45s %s\n", qxcom::GuidToString(c.clsid).c_str(), c.progId.c_str(),
                  c.name.c_str(), c.path.c_str());
    return 0;
  }
  // The switch counts only as the first argument; a later "-u" is taken for a library path.
  bool unregister = std::strcmp(argv[1], "-u") == 0;
  int first = unregister ? 2 : 1;
  // Catches "-u" with no library after it: first is 2 and so is argc.
  if (first >= argc) return Usage();
  int failures = 0;
  for (int i = first; i < argc; ++i) {
    std::string path = Absolute(argv[i]);
    HRESULT hr = unregister ? qxcom::UnregisterLibrary(path) : qxcom::RegisterLibrary(path);
    // One failure does not stop the loop: the remaining libraries are still handled, and the exit
    // code reports it at the end.
    if (FAILED(hr)) {
      std::fprintf(stderr, "qxregsvr: %s of %s failed: 0x%08X\n", unregister ? "unregistration" : "registration",
                   path.c_str(), static_cast<unsigned>(hr));
      ++failures;
    } else {
      std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
    }
  }
  return failures ? 1 : 0;
}
