// Copying files and folder trees with progress, and deleting folder trees.
#include "orb/orb_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "file_walk.h"

namespace OrbUTILS {

using detail::UsablePath;
using detail::IsDotEntry;
using detail::DirPtr;
using detail::ForEachEntry;
using detail::StripTrailingDelimiter;
using detail::FolderOf;

namespace {

namespace fs = std::filesystem;

// Owns one descriptor and closes it on every way out, exceptions included; -1 means none. Release
// gives the descriptor up without closing it, for a caller that needs the result of close.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Calls fn(name, lstat of the entry) for every entry but "." and ".."; fn returns false to

bool WriteAll(int fd, const char* data, size_t size) {
  // write may take only part of the data, so the rest is offered again. A signal just repeats the
  // call, while a count of 0 is a failure, as otherwise the loop could spin forever.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}


// Without failIfExists rename replaces the destination in one step. With it the kernel must refuse
// an existing name itself, since a separate check could be outdated by the time of the rename.
bool RenameInto(const std::string& from, const std::string& to, bool failIfExists) {
  if (!failIfExists) return rename(from.c_str(), to.c_str()) == 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the no-replace rename is not supported; others, such as
  // EEXIST, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link fails as well when the name exists.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // After link the file has both names; dropping the old one completes the move.
  unlink(from.c_str());
  return true;
}


}  // namespace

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
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    struct stat existing;
    // Saves copying the data in vain. RenameInto tests again at the end, because the name may
    // appear during the copy.
    if (failIfExists && lstat(dst.c_str(), &existing) == 0) return false;

    // The data goes to a temporary file in the destination's own folder: rename cannot cross file
    // systems, and an existing destination stays untouched until the copy is complete.
    std::string temp = FolderOf(dst) + "/.orbcopy-XXXXXX";
    UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    bool ok = false;
    {
      const int64_t total = st.st_size;
      int64_t done = 0;
      bool quiet = !progress;
      // True means go on. The answer starts as cancel, so a progress routine that throws ends the
      // copy; after kProgressQuiet the routine is not called again, but copying continues.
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
      // The cancel flag and the progress routine get their turn once per read, so at most 1 MiB is
      // copied between two checks.
      std::vector<char> buffer(1 << 20);
      ok = report(kCallbackStreamSwitch);
      while (ok) {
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
        ok = report(kCallbackChunkFinished);
      }
    }
    if (ok) {
      // mkostemp creates the file for its owner only, so the source's permission bits are set
      // here. The times follow the last write, which would otherwise change them again.
      fchmod(out.get(), st.st_mode & 0777);
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      futimens(out.get(), times);
      // The order matters: Release keeps the destructor from closing the descriptor twice, close
      // can still report a failed write, and only then does the file get its final name.
      ok = close(out.Release()) == 0 && RenameInto(temp, dst, failIfExists);
    }
    if (!ok) unlink(temp.c_str());
    return ok;
  } catch (...) {
    return false;
  }
}

namespace {

// Shared by the whole recursion of one CopyDirectory call. copied grows only when a file is
// finished; total is measured before copying starts and is used only for progress.
struct TreeCopy {
  const CopyProgressRoutine* progress;
  const std::atomic<bool>* cancel;
  uint32_t flags;
  int64_t copied = 0;
  int64_t total = 0;
};

// The error code is ignored on purpose: what counts is whether the folder is there afterwards,
// whoever created it.
bool MakeFolders(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(StripTrailingDelimiter(folder), ec);
  return DirectoryExists(folder);
}

// Copies the link's text, not what it points to, so a relative link resolves from its new place.
// As in ExecutablePath, a full buffer may mean a cut text and is enlarged.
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
    // symlink cannot replace a name, so an existing file or link is removed first; a folder is
    // never removed for a link.
    if ((flags & kCopyFileFailIfExists) || S_ISDIR(st.st_mode)) return false;
    if (unlink(destination.c_str()) != 0) return false;
  }
  const std::string text(target.begin(), target.end());
  return symlink(text.c_str(), destination.c_str()) == 0;
}

// Both paths must end in '/', since entry names are appended directly. The first failure or a
// cancel stops the walk at every level, and what was copied until then stays.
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
      // Turns one file's figures into those of the tree: with 300 bytes in total, 100 in finished
      // files and 50 of the current one done, it reports 150 of 300. The other fields keep the
      // single file's values.
      forwarder = [&state](const CopyProgress& p) {
        CopyProgress tree = p;
        tree.totalFileSize = state.total;
        tree.totalBytesTransferred = state.copied + p.totalBytesTransferred;
        (*state.progress)(tree);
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
    // canonical resolves links and needs existing paths, which is why the destination is created
    // before this test.
    const std::string realSrc = fs::canonical(StripTrailingDelimiter(src), ec1).string();
    const std::string realDst = fs::canonical(StripTrailingDelimiter(dst), ec2).string();
    if (ec1 || ec2) return false;
    // The delimiter added to the source keeps a sibling allowed: "/a/bc" starts with "/a/b" but
    // not with "/a/b/".
    if (realDst == realSrc || realDst.starts_with(IncludeTrailingDelimiter(realSrc))) return false;
    TreeCopy state{&progress, cancel, flags};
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
  // On success the stream owns the descriptor, which stays usable for the calls below while the
  // stream is open; on failure it still has to be closed here.
  DIR* dir = fdopendir(folderFd);
  if (!dir) {
    close(folderFd);
    return false;
  }
  DirPtr owner(dir);
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    if (IsDotEntry(entry->d_name)) continue;
    struct stat st;
    // Entries are addressed relative to the open folder, so renaming a parent meanwhile cannot
    // lead the deletion elsewhere. A failure is remembered and the loop goes on, deleting as much
    // as possible.
    if (fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the subfolder has been replaced by a link since the
      // status was read.
      const int sub = openat(folderFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !DeleteContents(sub)) ok = false;
      if (unlinkat(folderFd, entry->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(folderFd, entry->d_name, 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

// A folder that does not exist counts as deleted. For a link only the link itself goes, never its
// target, and with keepFolder a link is refused.
bool DeleteDirectory(std::string_view folder, bool keepFolder) {
  const std::string p = StripTrailingDelimiter(folder);
  // Never the whole file system, and not the current folder's root for an empty name.
  if (!UsablePath(p) || p == "/") return false;
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;  // nothing there to delete
  if (S_ISLNK(st.st_mode)) return !keepFolder && unlink(p.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeleteContents(fd);
  // rmdir removes only an empty folder, so it also fails when an entry was left behind or added in
  // the meantime.
  if (!keepFolder && rmdir(p.c_str()) != 0) ok = false;
  return ok;
}


}  // namespace OrbUTILS
