/*
 * Builds, walks and copies item lists whose items are path components, and turns them back into
 * paths. An item is a 16-bit little-endian byte count, which includes itself, followed by the
 * name, and a count of 0 ends the list: "/usr/lib" becomes counts 5, 5 and 0 in 12 bytes.
 * PathToPIDL encodes; the folder tests and display names decode with Components and build paths
 * with Join. New lists come from CoTaskMemAlloc and go back through DisposePIDL, except that
 * CopyITEMID uses the caller's allocator.
 */
#include "orb/orb_shell_ids.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "internal.h"
#include "qxbytes/bytes.h"
#include "qxcom/oleauto.h"

namespace OrbUTILS {

namespace {

// An item: its byte count (which includes the count itself), then its bytes.
constexpr qxbytes::Field<uint16_t> kItemCount{0};
constexpr size_t kCountSize = kItemCount.size;

const uint8_t* Bytes(PCItemIDList p) { return reinterpret_cast<const uint8_t*>(p); }
uint8_t* Bytes(PItemIDList p) { return reinterpret_cast<uint8_t*>(p); }

// A count below 2 cannot hold even itself: it ends the list like the terminator.
uint16_t Count(const uint8_t* item) {
  const uint16_t cb = qxbytes::LeReader(item, kCountSize).Get(kItemCount);
  return cb < kCountSize ? 0 : cb;
}

void PutCount(uint8_t* at, uint16_t cb) { qxbytes::LeWriter(at, kCountSize).Put(kItemCount, cb); }

PItemIDList Allocate(size_t size) { return static_cast<PItemIDList>(CoTaskMemAlloc(size)); }

// The components of a list, in order; false for a component that no path can hold.
bool Components(PCItemIDList list, std::vector<std::string>* parts) {
  // A null list fails, whereas an empty one succeeds with no parts and so stands for the base
  // folder.
  if (!list) return false;
  for (const uint8_t* p = Bytes(list); Count(p) != 0; p += Count(p)) {
    const std::string_view part(reinterpret_cast<const char*>(p + kCountSize), Count(p) - kCountSize);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return false;
    // Parts found before a bad component stay in the vector, so a caller must not use it after
    // false.
    parts->emplace_back(part);
  }
  return true;
}

// Appends the first count parts to folder, adding a slash only where none is there: "/" and "usr"
// give "/usr".
std::string Join(const std::string& folder, const std::vector<std::string>& parts, size_t count) {
  std::string path = folder;
  for (size_t i = 0; i < count; ++i) {
    if (path.empty() || path.back() != '/') path += '/';
    path += parts[i];
  }
  return path;
}

bool IsFolderPath(const std::string& path) {
  struct stat st;
  // UsablePath comes first because c_str() would end at an inner NUL and stat would test another
  // path. stat follows links, so a link to a directory counts as a folder.
  return detail::UsablePath(path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint16_t ItemIdSize(PCItemIDList item) { return item ? Count(Bytes(item)) : 0; }

PItemIDList CreatePIDL(int size) {
  // Even an empty list needs the two bytes of its terminator.
  if (size < int(kCountSize)) return nullptr;
  PItemIDList list = Allocate(size_t(size));
  // Clearing the start makes this a valid empty list; bytes after the fourth are not set here and
  // are the caller's to fill.
  if (list) std::memset(list, 0, size_t(size < 4 ? size : 4));
  return list;
}

void DisposePIDL(PItemIDList list) {
  if (list) CoTaskMemFree(list);
}

// At the terminator the count is 0 and the same pointer comes back, so a loop must stop on
// ItemIdSize being 0, not on null.
PItemIDList NextPIDL(PItemIDList item) {
  return item ? reinterpret_cast<PItemIDList>(Bytes(item) + Count(Bytes(item))) : nullptr;
}

PCItemIDList NextPIDL(PCItemIDList item) {
  return item ? reinterpret_cast<PCItemIDList>(Bytes(item) + Count(Bytes(item))) : nullptr;
}

// The size includes the terminator: 2 for an empty list, but 0 for null.
int PIDLSize(PCItemIDList list) {
  if (!list) return 0;
  size_t size = kCountSize;
  for (const uint8_t* p = Bytes(list); Count(p) != 0; p += Count(p)) size += Count(p);
  return int(size);
}

PItemIDList CopyPIDL(PCItemIDList list) {
  if (!list) return nullptr;
  const int size = PIDLSize(list);
  PItemIDList copy = Allocate(size_t(size));
  if (copy) {
    std::memcpy(copy, list, size_t(size) - kCountSize);
    // The end is written afresh rather than copied, since a source may also end with a count of 1,
    // which Count treats as 0.
    PutCount(Bytes(copy) + size - kCountSize, 0);
  }
  return copy;
}

// Copies a single item and adds a terminator, so the result is a list of its own; an item that is
// the terminator gives an empty list.
PItemIDList CopyITEMID(ItemIdAllocator allocator, PCItemIDList item) {
  if (!allocator || !item) return nullptr;
  const uint16_t cb = Count(Bytes(item));
  auto* copy = static_cast<uint8_t*>(allocator(size_t(cb) + kCountSize));
  if (!copy) return nullptr;
  std::memcpy(copy, item, cb);
  PutCount(copy + cb, 0);
  return reinterpret_cast<PItemIDList>(copy);
}

// Returns a pointer to the last item inside the given list, which is neither changed nor copied,
// so the result must not be freed. An empty list gives its terminator.
PItemIDList StripLastID(PItemIDList list) {
  if (!list) return nullptr;
  uint8_t* last = Bytes(list);
  for (uint8_t* p = last; Count(p) != 0; p += Count(p)) last = p;
  return reinterpret_cast<PItemIDList>(last);
}

// Null counts as an empty list. Both terminators are left out and one is added: two lists of 7
// bytes make 5 + 5 + 2 = 12.
PItemIDList ConcatPIDLs(PCItemIDList first, PCItemIDList second) {
  const size_t head = first ? size_t(PIDLSize(first)) - kCountSize : 0;
  const size_t tail = second ? size_t(PIDLSize(second)) - kCountSize : 0;
  PItemIDList list = Allocate(head + tail + kCountSize);
  if (!list) return nullptr;
  if (head) std::memcpy(Bytes(list), first, head);
  if (tail) std::memcpy(Bytes(list) + head, second, tail);
  PutCount(Bytes(list) + head + tail, 0);
  return list;
}

// Works in two passes, first collecting the parts and the total size, then filling one allocation.
// Empty and "." parts are skipped, so "/usr//lib/." and "usr/lib" give the same list.
PItemIDList PathToPIDL(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t size = kCountSize;
  while (!path.empty()) {
    const size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    // A part may have at most 65533 bytes, so that its count, two more, still fits 16 bits.
    if (part == ".." || part.find('\0') != std::string_view::npos ||
        part.size() > 0xFFFF - kCountSize)
      return nullptr;
    parts.push_back(part);
    size += kCountSize + part.size();
  }
  PItemIDList list = Allocate(size);
  if (!list) return nullptr;
  uint8_t* p = Bytes(list);
  for (std::string_view part : parts) {
    PutCount(p, uint16_t(kCountSize + part.size()));
    std::memcpy(p + kCountSize, part.data(), part.size());
    p += kCountSize + part.size();
  }
  PutCount(p, 0);
  return list;
}

bool IsFolder(const std::string& folder, PCItemIDList item) {
  std::vector<std::string> parts;
  return Components(item, &parts) && IsFolderPath(Join(folder, parts, parts.size()));
}

// Stops at the first subfolder found; an unreadable directory counts as having none.
bool HasChildrenFolders(const std::string& folder, PCItemIDList item) {
  std::vector<std::string> parts;
  if (!Components(item, &parts)) return false;
  const std::string path = Join(folder, parts, parts.size());
  if (!IsFolderPath(path)) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return false;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (IsFolderPath(Join(path, {std::string(name)}, 1))) return true;
  }
  return false;
}

// For parsing the result is the full path, otherwise only the last component. With an empty list
// that is the last component of folder, so "/home/docs/" gives "docs".
std::string DisplayName(const std::string& folder, PCItemIDList item, bool forParsing) {
  std::vector<std::string> parts;
  if (!Components(item, &parts)) return {};
  if (forParsing) return Join(folder, parts, parts.size());
  if (!parts.empty()) return parts.back();
  // The folder itself: its last component.
  std::string_view f = folder;
  while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
  if (f == "/") return "/";
  const size_t cut = f.rfind('/');
  return std::string(cut == std::string_view::npos ? f : f.substr(cut + 1));
}

// Names the last item relative to its parent when the parent is an existing folder; an empty list
// or a missing parent falls through to DisplayName on the whole list.
std::string DisplayNameABS(const std::string& folder, PCItemIDList list, bool forParsing) {
  std::vector<std::string> parts;
  if (!Components(list, &parts)) return {};
  if (!parts.empty()) {
    const std::string parent = Join(folder, parts, parts.size() - 1);
    if (IsFolderPath(parent)) {
      // This temporary one-item list is owned here and must be released once the name is made.
      PItemIDList last = PathToPIDL(parts.back());
      std::string name = DisplayName(parent, last, forParsing);
      DisposePIDL(last);
      return name;
    }
  }
  return DisplayName(folder, list, forParsing);
}

}  // namespace OrbUTILS
