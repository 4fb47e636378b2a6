// Existence, sizes and counts of files and folders, free disk space, the program's own path.
#include "orb/orb_files.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QFile>

#include "file_walk.h"

namespace OrbUTILS {

using detail::UsablePath;
using detail::ForEachEntry;
using detail::StripTrailingDelimiter;
using detail::FolderOf;

namespace fs = std::filesystem;

// readlink adds no terminator and cuts a long target silently, so a result that fills the buffer
// counts as cut and the buffer doubles, from 256 bytes up to 65536. Empty when the link cannot be
// read or does not fit even then.
std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
    if (buffer.size() >= (1u << 16)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string InstallationFolder() {
  const std::string exe = ExecutablePath();
  if (exe.empty()) return {};
  return IncludeTrailingDelimiter(FolderOf(exe));
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

int FileExists(std::string_view path) {
  const std::string p = StripTrailingDelimiter(path);
  if (!UsablePath(p)) return 0;
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 2 : 1;
  // A dangling link still holds the name.
  if (lstat(p.c_str(), &st) == 0) return 1;
  return 0;
}

bool DirectoryExists(std::string_view path) {
  const std::string p(path);
  struct stat st;
  return UsablePath(p) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks the path part by part, with folder as the prefix already passed, and lists that prefix
// only for a part that holds U+FFFD: for such a name below "/data" only "/data" is read. A folder
// that cannot be opened is passed over.
bool NamesEntryNotUtf8(std::string_view path) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  if (path.find(kReplacement) == std::string_view::npos) return false;
  std::string folder = path.front() == '/' ? "/" : "";
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part.find(kReplacement) != std::string_view::npos) {
      const std::string listed = folder.empty() ? "." : folder;
      if (DIR* d = opendir(listed.c_str())) {
        bool found = false;
        while (const dirent* e = readdir(d)) {
          // A name in valid UTF-8 survives decoding and encoding, even one that really contains
          // U+FFFD; only a name that changes on the way and decodes to this part is a match.
          const QByteArray name(e->d_name);
          const QString decoded = QFile::decodeName(name);
          if (QFile::encodeName(decoded) != name &&
              decoded == QString::fromUtf8(part.data(), qsizetype(part.size()))) {
            found = true;
            break;
          }
        }
        closedir(d);
        if (found) return true;
      }
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += part;
  }
  return false;
}

int64_t FileSize(std::string_view path) {
  const std::string p(path);
  struct stat st;
  if (!UsablePath(p) || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

// Only regular files count. The entry's own status is tested, so a link to a folder is not entered
// and a loop of links cannot trap the recursion.
int64_t DirectorySize(std::string_view folder) {
  const std::string base = IncludeTrailingDelimiter(folder);
  int64_t total = 0;
  ForEachEntry(base, [&](const std::string& name, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
      total += DirectorySize(base + name);
    } else if (S_ISREG(st.st_mode)) {
      total += st.st_size;
    }
    return true;
  });
  return total;
}

// A missing folder counts as empty, one that exists but cannot be listed does not. One entry
// settles the answer, so the callback stops the walk there.
bool IsDirectoryEmpty(std::string_view folder) {
  const std::string base = IncludeTrailingDelimiter(folder);
  if (!DirectoryExists(base)) return true;
  bool any = false;
  const bool listed = ForEachEntry(base, [&](const std::string&, const struct stat&) {
    any = true;
    return false;
  });
  return !any && listed;
}

int FileCount(std::string_view folder, bool withSubfolders) {
  const std::string base = IncludeTrailingDelimiter(folder);
  int count = 0;
  ForEachEntry(base, [&](const std::string& name, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
      ++count;
    } else if (withSubfolders) {
      count += FileCount(base + name, true);
    }
    return true;
  });
  return count;
}

// Climbs to the nearest ancestor that answers, so a folder not created yet can be asked about:
// "x/y" is tried as "./x/y", "./x" and ".". Without the added "." a relative path would run out of
// parents before it reached the current folder. -1 when no ancestor answers.
int64_t DiskFree(std::string_view path) {
  if (path.empty()) return 0;
  if (path.front() == '\\') return 209715200;
  if (!UsablePath(path)) return -1;
  fs::path p{std::string(path)};
  if (p.is_relative()) p = fs::path(".") / p;
  for (;;) {
    int64_t bytes = 0;
    if (GetDiskFreeSpaceA(p.string(), &bytes)) return bytes;
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return -1;
    p = std::move(parent);
  }
}

bool GetDiskFreeSpaceA(std::string_view path, int64_t* freeBytesForUser) {
  const std::string p(path);
  struct statvfs vfs;
  if (!UsablePath(p) || statvfs(p.c_str(), &vfs) != 0) return false;
  // f_bavail leaves out blocks reserved for root, and it counts in units of f_frsize, not f_bsize.
  if (freeBytesForUser) *freeBytesForUser = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
  return true;
}


}  // namespace OrbUTILS
