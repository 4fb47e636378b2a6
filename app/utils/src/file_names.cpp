// Drive parts, file-name checks, numbered output names, size texts and the temporary folder.
#include "orb/orb_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "file_walk.h"

namespace OrbUTILS {


// The lowest set bit wins: mask 0x0C has bits 2 and 3 set and gives 'C'.
char FirstDriveFromMask(uint32_t mask) {
  int i = 0;
  while (i < 26 && !(mask & (1u << i))) ++i;
  return static_cast<char>('A' + i);
}

namespace {

// The length of the drive part, 0 without one: 2 for "C:\dir", 11 for "\\srv\share\dir", where the
// delimiter after the share stays with the rest. ExtractDrive and ExcludeDrive both rely on it.
size_t DriveLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // "\\server\share": up to the delimiter after the share name.
    const size_t server = path.find('\\', 2);
    if (server == std::string_view::npos) return path.size();
    const size_t share = path.find('\\', server + 1);
    return share == std::string_view::npos ? path.size() : share;
  }
  return 0;
}

}  // namespace

std::string ExtractDrive(std::string_view path) {
  return DriveLength(path) ? std::string(1, path[0]) : std::string();
}

std::string ExcludeDrive(std::string_view path) { return std::string(path.substr(DriveLength(path))); }

bool CheckFileName(std::string_view name) {
  // The explicit length of 10 keeps the final NUL in the set; a view built from the literal alone
  // would end before it.
  return name.find_first_of(std::string_view("\\/:*?\"<>|\0", 10)) == std::string_view::npos;
}

// Tries _001 to _099 and returns the first name not taken, a dangling link counting as taken.
// Empty when all are taken or something throws. The name is not reserved: no file is created here.
std::string GenerateFileName(std::string_view folder, std::string_view baseName,
                             std::string_view extension) {
  try {
    const std::string stem = IncludeTrailingDelimiter(folder) + std::string(baseName) + "_";
    for (int n = 1; n <= 99; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", n);
      std::string candidate = stem + number + std::string(extension);
      if (FileExists(candidate) == 0) return candidate;
    }
  } catch (...) {
  }
  return {};
}

std::string MinimizeFileSize(int64_t size) {
  constexpr int64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  if (size < kKb) return std::to_string(size) + " bytes";
  if (size < kMb) return std::to_string(size / kKb) + " kb";
  const int64_t unit = size < kGb ? kMb : kGb;
  char hundredths[8];
  // The fraction is cut, not rounded, so it stays within 00 to 99: 1572864 leaves 524288 over one
  // Mb, and 524288 * 100 / 1048576 gives "1.50 Mb".
  std::snprintf(hundredths, sizeof hundredths, "%02d", int(size % unit * 100 / unit));
  return std::to_string(size / unit) + "." + hundredths + (unit == kMb ? " Mb" : " Gb");
}

bool ValidFileTime(const FileTime& time) { return time.lowDateTime != 0 || time.highDateTime != 0; }

bool GetTempPathA(std::string* path) {
  std::string folder;
  if (const char* env = std::getenv("TMPDIR"); env && *env && DirectoryExists(env)) {
    folder = env;
  } else if (DirectoryExists("/tmp")) {
    folder = "/tmp";
  } else {
    return false;
  }
  if (path) *path = IncludeTrailingDelimiter(folder);
  return true;
}

std::string GetTempPathA() {
  std::string path;
  GetTempPathA(&path);
  return path;
}

bool GetTempFileNameA(std::string* path) {
  std::string name;
  if (!GetTempPathA(&name)) return false;
  name += "OrbXXXXXX";
  // mkostemp replaces the X's in place and creates the file, which keeps the name taken after the
  // descriptor is closed. Removing the file is left to the caller.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  if (path) *path = name;
  return true;
}


}  // namespace OrbUTILS
