// The version block of the program's own executable.
#include "orb/orb_files.h"

#include <string>

#include "qx/version.h"

#include "file_walk.h"

namespace OrbUTILS {


#ifndef CLIPWAVE_PRODUCT_NAME
// Applies only when the build defines no value of its own, as do the defaults below.
#define CLIPWAVE_PRODUCT_NAME "Clipwave Studio"
#endif
#ifndef CLIPWAVE_COMPANY_NAME
#define CLIPWAVE_COMPANY_NAME "Corvana"
#endif
#ifndef CLIPWAVE_FILE_DESCRIPTION
#define CLIPWAVE_FILE_DESCRIPTION "Corvana Clipwave Studio"
#endif
#ifndef CLIPWAVE_INTERNAL_NAME
#define CLIPWAVE_INTERNAL_NAME "CrvClipwave"
#endif
#ifndef CLIPWAVE_COPYRIGHT
#define CLIPWAVE_COPYRIGHT "Copyright (C) Corvana"
#endif

namespace {

// The program's version block: what the build knows of it.
struct VersionString {
  std::string_view key;
  std::string_view value;
};
// FileVersion and ProductVersion share one text, and so do InternalName and OriginalFileName, so
// neither pair can differ.
constexpr VersionString kVersionBlock[] = {
    {"Language", "English"},
    {"LegalCopyright", CLIPWAVE_COPYRIGHT},
    {"ProductName", CLIPWAVE_PRODUCT_NAME},
    {"FileVersion", CLIPWAVE_VERSION_TEXT},
    {"FileDescription", CLIPWAVE_FILE_DESCRIPTION},
    {"CompanyName", CLIPWAVE_COMPANY_NAME},
    {"InternalName", CLIPWAVE_INTERNAL_NAME},
    {"LegalTrademarks", ""},
    {"OriginalFileName", CLIPWAVE_INTERNAL_NAME},
    {"ProductVersion", CLIPWAVE_VERSION_TEXT},
    {"Comments", ""},
};

// Compares device and inode rather than names, so a link or another path to the running program
// also matches. A failed stat counts as no match.
bool IsOwnExecutable(const std::string& file) {
  struct stat a, b;
  return stat(file.c_str(), &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

std::string GetVersionInfo(std::string_view file, std::string_view key) {
  std::string result = "0.0.0.0";
  const std::string path(file);
  if (FileExists(path) == 0 || !IsOwnExecutable(path)) return result;
  for (const VersionString& entry : kVersionBlock)
    if (entry.key == key) result = entry.value;
  return result;
}

std::string FileVersion(std::string_view file) { return GetVersionInfo(file, "FileVersion"); }

std::string FileVersion(std::string_view file, int parts) {
  const std::string version = FileVersion(file);
  int64_t numbers[4] = {0, 0, 0, 0};
  if (parts < 1 || parts > 3 || detail::ScanNumbers(version, "...", numbers, 4) == 0)
    return version;
  std::string result;
  for (int i = 0; i < parts; ++i) {
    if (i > 0) result += '.';
    result += std::to_string(numbers[i]);
  }
  return result;
}


}  // namespace OrbUTILS
