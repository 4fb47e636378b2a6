/*
 * Asks the file system about files and folders, copies and deletes them, works on path text and
 * names the user's standard folders. Paths pass through UsablePath before most system calls, and
 * failures come back as false, 0, -1 or an empty string. Size, count, copy and the empty test
 * share one walk, ForEachEntry, which does not follow links; deletion has its own walk over open
 * descriptors. CopyDirectory measures the source, then CopyTree recurses and hands regular files
 * to CopyFileA, which fills a temporary file and renames it into place. The folder lookups at the
 * end read the environment, the password database and user-dirs.dirs.
 */
#include "orb/orb_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "internal.h"
#include "qx/version.h"

namespace OrbUTILS {

using detail::UsablePath;

namespace {

namespace fs = std::filesystem;

// The tests run left to right and stop at the terminator, so a one-character name is not read past
// its end. ".." matches, while ".git" and "..a" do not.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// unique_ptr calls its deleter for non-null pointers only, so a failed opendir needs no special
// case.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Sole owner of a file descriptor, with -1 for none. Copying is disabled because two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up without closing it; the caller has to close it and the destructor then
  // does nothing.
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    // Forgetting the number makes a second Reset, or the destructor after it, harmless.
    fd_ = -1;
  }

 private:
  int fd_;
};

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
    // An entry that cannot be examined, for example one removed since readdir returned it, is
    // passed over and does not make the walk fail. Not following links keeps a link to a parent
    // folder from sending recursive callers round in a loop.
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // False from fn and a folder that cannot be listed look alike to the caller; IsDirectoryEmpty
    // needs its own flag for that reason.
    if (!fn(std::string(entry->d_name), st)) return false;
  }
  return true;
}

std::string StripTrailingDelimiter(std::string_view path) {
  std::string p(path);
  // Takes off one delimiter at most and leaves the root alone: "/a/" gives "/a", "/" stays "/",
  // "/a//" gives "/a/".
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// write may accept fewer bytes than asked, so the loop moves on by what was taken. An interrupted
// call is repeated; a result of 0 counts as failure, since repeating it might not end.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Folder part (without trailing delimiter, "." when there is none) of a file path.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  // A cut at 0 means the file lies in the root, where substr would give an empty string: "/a"
  // gives "/", "/a/b" gives "/a".
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Moves a finished file to its final name within one file system. Without failIfExists an existing
// file is replaced in one step, so other programs see either the old file or the new one.
bool RenameInto(const std::string& from, const std::string& to, bool failIfExists) {
  if (!failIfExists) return rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean that the file system or the kernel lacks this kind of rename. Other
  // errors, such as EEXIST for a name already taken, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link fails as well when the name exists.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // Both names refer to the same file after link, so dropping the old one completes the move.
  unlink(from.c_str());
  return true;
}

}  // namespace

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // is taken as cut off and the call is repeated with twice the size. Growth ends at 65536
    // bytes, after which the result is empty.
    if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
    if (buffer.size() >= (1u << 16)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string InstallationFolder() {
  const std::string exe = ExecutablePath();
  if (exe.empty()) return {};
  // "/opt/app/run" gives "/opt/app/"; a program directly in the root gives "/".
  return IncludeTrailingDelimiter(FolderOf(exe));
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string p(path);
  // An empty path becomes "/", the root, so callers for whom empty means "nothing" must test
  // before calling.
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// Returns 0 for nothing, 1 for a file or other non-folder, 2 for a folder or a link to one. The
// trailing delimiter goes first because stat refuses "file/" for a plain file.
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

// Follows links. Gives 0 for a missing path and for whatever is not a regular file, so 0 alone
// does not prove that an empty file exists.
int64_t FileSize(std::string_view path) {
  const std::string p(path);
  struct stat st;
  if (!UsablePath(p) || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

// Adds up the lengths of regular files, not the disk blocks they occupy. Links add nothing, a file
// with two hard links in the tree counts twice, and a subfolder that cannot be listed adds 0.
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

bool IsDirectoryEmpty(std::string_view folder) {
  const std::string base = IncludeTrailingDelimiter(folder);
  // A folder that does not exist counts as empty.
  if (!DirectoryExists(base)) return true;
  bool any = false;
  const bool listed = ForEachEntry(base, [&](const std::string&, const struct stat&) {
    any = true;
    // One entry settles the question, so the walk stops here. That makes ForEachEntry return
    // false, just as for an unreadable folder, and both cases end as "not empty".
    return false;
  });
  return !any && listed;
}

int FileCount(std::string_view folder, bool withSubfolders) {
  const std::string base = IncludeTrailingDelimiter(folder);
  int count = 0;
  ForEachEntry(base, [&](const std::string& name, const struct stat& st) {
    // Links, pipes and other non-folders count as files; folders themselves are not counted, only
    // entered when withSubfolders is set.
    if (!S_ISDIR(st.st_mode)) {
      ++count;
    } else if (withSubfolders) {
      count += FileCount(base + name, true);
    }
    return true;
  });
  return count;
}

int64_t DiskFree(std::string_view path) {
  if (path.empty()) return 0;
  // Network-style names starting with a backslash get a fixed figure, without a question to the
  // system.
  if (path.front() == '\\') return 209715200;
  if (!UsablePath(path)) return -1;
  fs::path p{std::string(path)};
  // The leading "." gives a relative path a last parent that exists: "x/y" is tried as "./x/y",
  // "./x" and then ".".
  if (p.is_relative()) p = fs::path(".") / p;
  for (;;) {
    int64_t bytes = 0;
    if (GetDiskFreeSpaceA(p.string(), &bytes)) return bytes;
    // The path may not exist yet, so the nearest ancestor that answers is used: for
    // "/data/new/clip" this tries "/data/new", then "/data", then "/". The root is its own parent,
    // which ends the loop with -1.
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return -1;
    p = std::move(parent);
  }
}

bool GetDiskFreeSpaceA(std::string_view path, int64_t* freeBytesForUser) {
  const std::string p(path);
  struct statvfs vfs;
  if (!UsablePath(p) || statvfs(p.c_str(), &vfs) != 0) return false;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The pointer may be null when only success matters.
  if (freeBytesForUser) *freeBytesForUser = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
  return true;
}

// ---- Copying -------------------------------------------------------------------------------

bool CopyFileA(std::string_view source, std::string_view destination,
               const CopyProgressRoutine& progress, const std::atomic<bool>* cancel,
               uint32_t flags) {
  const std::string src(source), dst(destination);
  if (!UsablePath(src) || !UsablePath(dst) || dst.back() == '/') return false;
  const bool failIfExists = (flags & kCopyFileFailIfExists) != 0;
  try {
    // Non-blocking, so that a pipe under the name cannot hang the open; it is refused below.
    UniqueFd in(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    // The checks use the opened descriptor, so they describe the very file that is read below,
    // even if the name is given to another file meanwhile.
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    struct stat existing;
    // Refuses early, before any data is copied; a name created during the copy is still caught by
    // RenameInto. lstat makes a dangling link count as existing.
    if (failIfExists && lstat(dst.c_str(), &existing) == 0) return false;

    // The temporary file lies in the destination's own folder because a rename cannot cross file
    // systems. Until that rename the destination name keeps its old content or stays absent.
    std::string temp = FolderOf(dst) + "/.orbcopy-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so temp names the real file from here
    // on.
    UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    bool ok = false;
    {
      const int64_t total = st.st_size;
      int64_t done = 0;
      bool quiet = !progress;
      // Tells whether the copy goes on. An exception from the callback leaves the answer at
      // cancel; kProgressQuiet ends the calls but lets the copy continue.
      auto report = [&](uint32_t reason) {
        if (quiet) return true;
        uint32_t answer = kProgressCancel;
        try {
          answer = progress(CopyProgress{total, done, total, done, 1, reason, in.get(), out.get()});
        } catch (...) {
        }
        if (answer == kProgressQuiet) quiet = true;
        return answer != kProgressCancel && answer != kProgressStop;
      };
      std::vector<char> buffer(1 << 20);
      // The first call comes with 0 bytes done, so a callback can stop the copy before anything is
      // written.
      ok = report(kCallbackStreamSwitch);
      while (ok) {
        // The flag is read once per block of up to 1 MiB, which bounds how much is still copied
        // after it is set.
        if (cancel && cancel->load()) {
          ok = false;
          break;
        }
        const ssize_t n = read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !WriteAll(out.get(), buffer.data(), size_t(n)))) {
          ok = false;
          break;
        }
        if (n == 0) break;
        done += n;
        // With full reads, a file of 2.5 MiB is reported at 1048576, 2097152 and 2621440 bytes. An
        // empty file gets the first call only.
        ok = report(kCallbackChunkFinished);
      }
    }
    if (ok) {
      // mkostemp creates the file for its owner alone, so the source's permission bits are set
      // here; the mask drops set-user-ID, set-group-ID and sticky bits.
      fchmod(out.get(), st.st_mode & 0777);
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      // The times are set after the last write, which would otherwise move the modification time
      // again.
      futimens(out.get(), times);
      // The file is closed before the rename because some file systems report write errors only at
      // close. Release keeps the destructor from closing the same number again.
      ok = close(out.Release()) == 0 && RenameInto(temp, dst, failIfExists);
    }
    if (!ok) unlink(temp.c_str());
    return ok;
  } catch (...) {
    return false;
  }
}

namespace {

// State shared by the whole recursion of one CopyDirectory call. progress points at the caller's
// function, which may itself be empty, and cancel may be null; both must outlive the copy. copied
// holds the bytes of files already finished.
struct TreeCopy {
  const CopyProgressRoutine* progress;
  const std::atomic<bool>* cancel;
  uint32_t flags;
  int64_t copied = 0;
  int64_t total = 0;
};

bool MakeFolders(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(StripTrailingDelimiter(folder), ec);
  // The error code is not consulted: what counts is that a folder is there afterwards, whether new
  // or already present.
  return DirectoryExists(folder);
}

// Recreates the link with the same text instead of copying its target, so a relative link resolves
// from its new place.
bool CopyLink(const std::string& source, const std::string& destination, uint32_t flags) {
  std::vector<char> target(256);
  for (;;) {
    const ssize_t n = readlink(source.c_str(), target.data(), target.size());
    if (n < 0) return false;
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      break;
    }
    if (target.size() >= (1u << 16)) return false;
    target.resize(target.size() * 2);
  }
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0) {
    // symlink does not replace an existing name, so an old file or link is removed first. A folder
    // under that name is left alone and the copy fails.
    if ((flags & kCopyFileFailIfExists) || S_ISDIR(st.st_mode)) return false;
    if (unlink(destination.c_str()) != 0) return false;
  }
  const std::string text(target.begin(), target.end());
  return symlink(text.c_str(), destination.c_str()) == 0;
}

// Both paths must end in a delimiter, since names are appended directly. The first failure stops
// the whole walk, and what was copied so far stays in place.
bool CopyTree(const std::string& source, const std::string& destination, TreeCopy& state) {
  if (!MakeFolders(destination)) return false;
  // False also when the source cannot be listed.
  return ForEachEntry(source, [&](const std::string& name, const struct stat& st) {
    if (state.cancel && state.cancel->load()) return false;
    const std::string from = source + name, to = destination + name;
    if (S_ISDIR(st.st_mode)) return CopyTree(from + "/", to + "/", state);
    if (S_ISLNK(st.st_mode)) return CopyLink(from, to, state.flags);
    if (!S_ISREG(st.st_mode)) return true;  // pipes, sockets, devices are not copied
    CopyProgressRoutine forwarder;
    if (*state.progress) {
      forwarder = [&state](const CopyProgress& p) {
        CopyProgress tree = p;
        tree.totalFileSize = state.total;
        // Turns the progress of one file into that of the tree: with 300 bytes in total, 100 in
        // finished files and 50 of the current file, the caller sees 150 of 300.
        tree.totalBytesTransferred = state.copied + p.totalBytesTransferred;
        (*state.progress)(tree);
        // The caller's answer is not passed on, so a tree copy is stopped through the cancel flag
        // or by an exception, which CopyFileA treats as cancel.
        return kProgressContinue;
      };
    }
    if (!CopyFileA(from, to, forwarder, state.cancel, state.flags)) return false;
    state.copied += st.st_size;
    return true;
  });
}

}  // namespace

bool CopyDirectory(std::string_view source, std::string_view destination,
                   const CopyProgressRoutine& progress, const std::atomic<bool>* cancel,
                   uint32_t flags, int /*depth*/) {
  try {
    const std::string src = IncludeTrailingDelimiter(source);
    const std::string dst = IncludeTrailingDelimiter(destination);
    if (!UsablePath(src) || !UsablePath(dst) || !DirectoryExists(src)) return false;
    if (!MakeFolders(dst)) return false;
    // A destination inside the source would copy itself without end.
    std::error_code ec1, ec2;
    // canonical resolves links but needs existing paths, which is why the destination is created
    // before this comparison. It remains when the copy is then refused.
    const std::string realSrc = fs::canonical(StripTrailingDelimiter(src), ec1).string();
    const std::string realDst = fs::canonical(StripTrailingDelimiter(dst), ec2).string();
    if (ec1 || ec2) return false;
    // The added delimiter keeps siblings apart: "/a/bc" starts with "/a/b" but not with "/a/b/".
    if (realDst == realSrc || realDst.starts_with(IncludeTrailingDelimiter(realSrc))) return false;
    TreeCopy state{&progress, cancel, flags};
    // A full walk before the first copy, so that progress can show a total from the start.
    state.total = DirectorySize(src);
    return CopyTree(src, dst, state);
  } catch (...) {
    return false;
  }
}

namespace {

// Deletes the entries of the open folder (the descriptor is taken over). Links and other
// non-folders are unlinked; subfolders are opened without following links.
bool DeleteContents(int folderFd) {
  DIR* dir = fdopendir(folderFd);
  if (!dir) {
    // fdopendir takes the descriptor over only when it succeeds; on this path it must still be
    // closed by hand.
    close(folderFd);
    return false;
  }
  // Closes the stream and folderFd with it, at the end of the function. Until then folderFd stays
  // usable for the calls relative to this folder.
  DirPtr owner(dir);
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    if (IsDotEntry(entry->d_name)) continue;
    struct stat st;
    if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A failure is remembered but the loop continues, so as much as possible is deleted.
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Opening relative to folderFd keeps the work inside this folder even if a path above it is
      // renamed. O_NOFOLLOW makes the open fail if the entry has become a link since fstatat.
      const int sub = openat(folderFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !DeleteContents(sub)) ok = false;
      // Tried even when the contents could not be opened, since an empty folder without read
      // permission can still be removed.
      if (unlinkat(folderFd, entry->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(folderFd, entry->d_name, 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool DeleteDirectory(std::string_view folder, bool keepFolder) {
  // With a trailing delimiter lstat would follow a link to its target, and the link test below
  // would not see it.
  const std::string p = StripTrailingDelimiter(folder);
  // Never the whole file system, and not the current folder's root for an empty name.
  if (!UsablePath(p) || p == "/") return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;  // nothing there to delete
  // Only the link goes, its target is untouched. With keepFolder the call fails, because emptying
  // the target would reach outside the named path.
  if (S_ISLNK(st.st_mode)) return !keepFolder && unlink(p.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeleteContents(fd);
  if (!keepFolder && rmdir(p.c_str()) != 0) ok = false;
  return ok;
}

// ---- Version information -------------------------------------------------------------------

#ifndef CLIPWAVE_PRODUCT_NAME
#define CLIPWAVE_PRODUCT_NAME "Clipwave Studio"
#endif
#ifndef CLIPWAVE_COMPANY_NAME
// Like the other names in this group, a definition supplied by the build takes precedence over
// this default.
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

// Compares device and inode instead of path text, so a link to the program or another spelling of
// its path also matches.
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
  // Shortening works for 1 to 3 parts. Other values, or a text in which no number is found, return
  // the version unchanged.
  if (parts < 1 || parts > 3 || detail::ScanNumbers(version, "...", numbers, 4) == 0)
    return version;
  std::string result;
  for (int i = 0; i < parts; ++i) {
    if (i > 0) result += '.';
    // Numbers 5, 1, 0 and 7 with parts = 2 give "5.1".
    result += std::to_string(numbers[i]);
  }
  return result;
}

// ---- Names and paths -----------------------------------------------------------------------

char FirstDriveFromMask(uint32_t mask) {
  int i = 0;
  while (i < 26 && !(mask & (1u << i))) ++i;
  // The lowest set bit wins: mask 12 has bits 2 and 3, so the result is 'C'. With none of the
  // lower 26 bits set, i ends at 26 and the result is '[', the character after 'Z'.
  return static_cast<char>('A' + i);
}

namespace {

// Length of the leading drive part: 2 for "C:\x", 10 for "\\srv\data\x", 0 when there is none. A
// share name without a further delimiter is all drive.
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
  // Gives the first character alone, so "C:\x" yields "C" and a share name yields a backslash.
  return DriveLength(path) ? std::string(1, path[0]) : std::string();
}

std::string ExcludeDrive(std::string_view path) { return std::string(path.substr(DriveLength(path))); }

bool CheckFileName(std::string_view name) {
  // The explicit length of 10 brings the zero character into the forbidden set; without it the
  // literal would end before it. An empty name passes.
  return name.find_first_of(std::string_view("\\/:*?\"<>|\0", 10)) == std::string_view::npos;
}

std::string GenerateFileName(std::string_view folder, std::string_view baseName,
                             std::string_view extension) {
  try {
    // Folder "/tmp", base "clip" and extension ".wav" give "/tmp/clip_001.wav", then "_002" and so
    // on to "_099"; after that the result is empty. The extension must bring its own dot. Nothing
    // is created, so the name is free only at the time of the test.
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
  // The remainder is scaled to hundredths and cut, not rounded: 1572864 bytes leave 524288, which
  // gives 50 and "1.50 Mb". Sizes in kb drop the fraction, so 1536 gives "1 kb".
  std::snprintf(hundredths, sizeof hundredths, "%02d", int(size % unit * 100 / unit));
  return std::to_string(size / unit) + "." + hundredths + (unit == kMb ? " Mb" : " Gb");
}

bool ValidFileTime(const FileTime& time) { return time.lowDateTime != 0 || time.highDateTime != 0; }

bool GetTempPathA(std::string* path) {
  std::string folder;
  // TMPDIR is used only when it names an existing folder; otherwise /tmp is tried.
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
  // Creates the file as well as choosing its name, which reserves the name. The empty file stays
  // behind, and removing it is up to the caller.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  if (path) *path = name;
  return true;
}

}  // namespace OrbUTILS

// ---- Special folders -----------------------------------------------------------------------

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  struct passwd pw, *found = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 even when the user has no entry, hence the test of found. pw_dir points
  // into the local buffer and is copied into the returned string.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// An XDG base directory: the variable when it holds an absolute path, else home + fallback.
std::string BaseFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const std::string home = HomeFolder();
  // Without a home the result is empty, since joining would give a path directly under the root.
  return home.empty() ? std::string() : home + "/" + fallback;
}

// A user directory (XDG_DESKTOP_DIR and so on) from user-dirs.dirs, else home + fallback.
std::string UserFolder(std::string_view variable, const char* fallback) {
  const std::string home = HomeFolder();
  const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
  std::string found;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      // The text before '=' must match exactly, so commented lines drop out. The search runs on
      // after a match, and the last usable line wins.
      if (eq == std::string::npos || std::string_view(line).substr(0, eq) != variable) continue;
      std::string value;
      for (size_t i = eq + 1; i < line.size(); ++i) {
        if (line[i] == '"') continue;
        // A backslash makes the next character literal, so an escaped quote is kept while plain
        // quotes are dropped.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
      }
      // With home "/home/u", "$HOME/Audio" becomes "/home/u/Audio". The character after $HOME is
      // checked so that "$HOMEX" is not taken for it; values that are neither this nor absolute
      // are ignored.
      if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        if (!home.empty()) found = home + value.substr(5);
      } else if (value.starts_with("/")) {
        found = value;
      }
    }
  }
  if (!found.empty()) return found;
  return home.empty() ? std::string() : home + "/" + fallback;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds the letters A to Z only, so the result does not depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Maps a shell folder name, in any letter case, to its XDG counterpart. The folder is not checked
// for existence and not created; an unknown name gives an empty string.
std::string AxGetShellFolder(std::string_view name) {
  std::string folder;
  try {
    if (SameName(name, "Desktop")) {
      folder = UserFolder("XDG_DESKTOP_DIR", "Desktop");
    } else if (SameName(name, "Personal")) {
      folder = UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    } else if (SameName(name, "My Pictures")) {
      folder = UserFolder("XDG_PICTURES_DIR", "Pictures");
    } else if (SameName(name, "My Music")) {
      folder = UserFolder("XDG_MUSIC_DIR", "Music");
    } else if (SameName(name, "My Video")) {
      folder = UserFolder("XDG_VIDEOS_DIR", "Videos");
    } else if (SameName(name, "Templates")) {
      folder = UserFolder("XDG_TEMPLATES_DIR", "Templates");
    } else if (SameName(name, "AppData")) {
      folder = BaseFolder("XDG_CONFIG_HOME", ".config");
    } else if (SameName(name, "Local AppData")) {
      folder = BaseFolder("XDG_DATA_HOME", ".local/share");
    } else if (SameName(name, "Cache")) {
      folder = BaseFolder("XDG_CACHE_HOME", ".cache");
    } else if (SameName(name, "Fonts")) {
      folder = BaseFolder("XDG_DATA_HOME", ".local/share");
      if (!folder.empty()) folder += "/fonts";
    }
  } catch (...) {
    folder.clear();
  }
  // Empty is returned as it is, because adding a delimiter would turn "not found" into the root.
  return folder.empty() ? folder : OrbUTILS::IncludeTrailingDelimiter(folder);
}
