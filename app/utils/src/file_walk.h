#pragma once
// Folder walking and path pieces shared by the file and folder functions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal.h"

namespace OrbUTILS::detail {

// Only "." and ".." are left out of a walk. Folders whose own names start with a dot are walked
// like any other: on Linux they are ordinary hidden folders (.git, .config), and a size, a count,
// a copy or a delete that skipped them would give a wrong total, an incomplete copy or a folder
// that cannot be removed.
inline bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Calls fn(name, lstat of the entry) for every entry but "." and ".."; fn returns false to
// stop. False when the folder cannot be listed or fn stopped.
template <typename Fn>
bool ForEachEntry(const std::string& folder, Fn fn) {
  if (!UsablePath(folder)) return false;
  DirPtr dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (dirent* entry = readdir(dir.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!fn(std::string(entry->d_name), st)) return false;
  }
  return true;
}

inline std::string StripTrailingDelimiter(std::string_view path) {
  std::string p(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Folder part (without trailing delimiter, "." when there is none) of a file path.
inline std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace OrbUTILS::detail
