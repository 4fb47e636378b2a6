/*
 * Implements the Win32-shaped calls and the typed Key class on top of the hive files. A call turns
 * its handle into a hive number and a path, then runs a small function on the tree through
 * WithHive, which brings the tree up to date with the file first and saves it afterwards if the
 * function reported a change. Trees, handles and the deferred-sync list are shared by the whole
 * process, with a mutex per hive and one for each of the other two. Across processes, a lock file
 * per hive keeps writers apart, and saving by rename lets readers see a complete file.
 */
#include "qxreg/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

#include "hive_text.h"
#include "qxbytes/bytes.h"

using qxreg::detail::kMaxKeyDepth;
using qxreg::detail::Node;
using qxreg::detail::Value;

// An open key: its hive and its full path. Keys are looked up by path on every call, so a
// handle survives reloads of the hive and fails cleanly once its key is deleted.
struct QxRegKey {
  // An index into HiveAt, in the same order as g_roots. An empty path means the hive's root.
  int hive = 0;
  std::vector<std::string> path;
};

namespace {

// The root handles are addresses in this array. All three elements keep hive 0, so a root's hive
// comes from RootIndex, not from the member.
QxRegKey g_roots[3];

}  // namespace

// The extern declarations in the header give these constants external linkage. Being plain
// addresses, they are set before dynamic initialisers run.
const HKEY HKEY_CLASSES_ROOT = &g_roots[0];
const HKEY HKEY_CURRENT_USER = &g_roots[1];
const HKEY HKEY_LOCAL_MACHINE = &g_roots[2];

namespace {

// ---- Handles -------------------------------------------------------------------------------

// Handles handed out and not yet closed; a stale or foreign pointer is refused, not followed.
std::mutex g_handlesMutex;
// Callers hold g_handlesMutex. The set is built on first use, so it also works for calls made
// during static initialisation.
std::unordered_set<HKEY>& LiveHandles() {
  static std::unordered_set<HKEY> live;
  return live;
}

int RootIndex(HKEY key) {
  // Compares addresses without following the pointer, so a stale or null handle can be passed in.
  for (int i = 0; i < 3; ++i)
    if (key == &g_roots[i]) return i;
  return -1;
}

// A private copy of what a handle names, so that an operation goes on unharmed when another thread
// closes the handle meanwhile.
struct Target {
  int hive = 0;
  std::vector<std::string> path;
};

bool Resolve(HKEY key, Target* t) {
  if (int root = RootIndex(key); root >= 0) {
    t->hive = root;
    t->path.clear();
    return true;
  }
  std::lock_guard<std::mutex> guard(g_handlesMutex);
  // Membership is tested before the pointer is followed, and the copy is made under the same mutex
  // that RegCloseKey needs to retire the handle. Null is not in the set, so calls on a closed Key
  // give ERROR_INVALID_HANDLE.
  if (!LiveHandles().count(key)) return false;
  t->hive = key->hive;
  t->path = key->path;
  return true;
}

HKEY NewHandle(const Target& t) {
  HKEY key = new QxRegKey{t.hive, t.path};
  std::lock_guard<std::mutex> guard(g_handlesMutex);
  LiveHandles().insert(key);
  return key;
}

// Appends the components of a '\'-separated path; empty components are dropped.
void AppendPath(std::vector<std::string>* path, std::string_view sub) {
  while (!sub.empty()) {
    size_t cut = sub.find('\\');
    std::string_view part = sub.substr(0, cut);
    if (!part.empty()) path->emplace_back(part);
    if (cut == std::string_view::npos) break;
    sub.remove_prefix(cut + 1);
  }
}

// Building a string_view from a null pointer is undefined, hence the test.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Returns the root for an empty path and null at the first missing part. The node belongs to the
// hive, so the pointer must not be used after the hive's mutex is released.
Node* Find(Node& root, const std::vector<std::string>& path) {
  Node* node = &root;
  for (const std::string& part : path) {
    node = node->Child(part);
    if (!node) return nullptr;
  }
  return node;
}

// ---- Files ---------------------------------------------------------------------------------

// What identifies one state of a hive file: writers always replace the file by renaming, so a
// different inode, size, modification time or generation means another process saved it.
struct FileStamp {
  // A default stamp stands for a missing file; Sync and Save rely on that.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  time_t mtimeSec = 0;
  long mtimeNsec = 0;
  uint64_t generation = 0;
  // Every member takes part, so a field added here also decides when a hive is read again.
  bool operator==(const FileStamp&) const = default;
};

// One hive's state in this process: `root` is the tree as read from or saved to the file that
// `stamp` describes. WithHive holds `mutex` while it works on it.
struct Hive {
  explicit Hive(const char* fileName) : name(fileName) {}

  const char* name;
  std::mutex mutex;
  std::string dir;  // the folder the state below belongs to
  bool loaded = false;
  FileStamp stamp;
  Node root;

  std::string FilePath() const { return dir + "/" + name + ".reg"; }
  std::string LockPath() const { return dir + "/" + name + ".lock"; }
  // Clearing `loaded` as well makes the next Sync read the file even if its stamp would match.
  void Forget() {
    loaded = false;
    stamp = FileStamp();
    root.Clear();
  }
};

Hive& HiveAt(int index) {
  // The mutex makes Hive impossible to copy or move; the elements are built in place. Their order
  // must match g_roots.
  static Hive hives[3]{Hive("HKCR"), Hive("HKCU"), Hive("HKLM")};
  return hives[index];
}

// Owns one file descriptor and closes it on destruction; -1 means none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over, for a caller that wants to see the result of close() itself.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The advisory lock of one hive, on a separate lock file so that it survives the renames of
// the hive file. Released when the object goes away.
class HiveLock {
 public:
  // Opens nothing yet: a read that finds the hive unchanged finishes without touching the lock
  // file.
  explicit HiveLock(std::string path) : path_(std::move(path)) {}

  int mode() const { return mode_; }

  // mode is LOCK_SH or LOCK_EX; converting a held lock is allowed.
  bool Take(int mode) {
    if (fd_.get() < 0) {
      // A failed open is remembered, so later attempts with the same object fail at once.
      if (failed_) return false;
      int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // A shared lock needs no write access, so a reader can still use an existing lock file that
      // it may not write.
      if (fd < 0 && mode == LOCK_SH) fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failed_ = true;
        return false;
      }
      fd_.Reset(fd);
    }
    int rc;
    do {
      // Waits until the lock is free. Converting a held lock is not atomic: another process may
      // get in between, so what was read before has to be read again.
      rc = flock(fd_.get(), mode);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    mode_ = mode;
    return true;
  }

 private:
  std::string path_;
  Fd fd_;
  int mode_ = 0;
  bool failed_ = false;
};

// Works on the open descriptor, not the name, so the stamp describes the very file that is then
// read, even if it has been renamed over meanwhile.
bool StampOf(int fd, FileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  stamp->exists = true;
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->size = st.st_size;
  stamp->mtimeSec = st.st_mtim.tv_sec;
  stamp->mtimeNsec = st.st_mtim.tv_nsec;
  // Enough for the first two lines: 19 characters of header, 11 of GENERATION, at most 20 digits
  // and the line ends.
  char head[96];
  ssize_t n = pread(fd, head, sizeof head, 0);
  if (n < 0) return false;
  stamp->generation = qxreg::detail::HeaderGeneration(std::string_view(head, size_t(n)));
  return true;
}

bool ReadAll(int fd, std::string* text) {
  text->clear();
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, size_t(n));
    offset += n;
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing counts as failure, as the loop would otherwise make no progress; a short
    // write simply continues with the rest.
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

bool MakeDirectories(const std::string& dir) {
  // Starting at 1 skips the leading slash: /a/b creates /a, then /a/b.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST is also what mkdir reports when the name is a plain file, so the result is checked once
  // more.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// rename() that refuses to replace `to` (errno EEXIST then).
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two say that the flag or the call is unsupported. Other errors, EEXIST among them, go
  // back to the caller in errno.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;  // a file system without the flag: test for the name first
  // lstat does not follow links, so a dangling symbolic link counts as a name in use too.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Renames a damaged hive file to "<file>.corrupt-<seconds>" (adding "-<n>" rather than
// replacing an earlier copy from the same second) and reports it.
void SetAside(const std::string& file, const std::string& why) {
  const std::string base = file + ".corrupt-" + std::to_string(static_cast<long long>(time(nullptr)));
  std::string target = base;
  bool moved = false;
  for (int n = 1; n <= 100000; ++n) {
    moved = MoveNoReplace(file, target);
    // Another name helps only against EEXIST. The names tried are the base, then base-1, base-2
    // and so on.
    if (moved || errno != EEXIST) break;
    target = base + "-" + std::to_string(n);
  }
  if (moved) {
    fprintf(stderr,
            "qxreg: registry hive file \"%s\" is damaged (%s); moved it to \"%s\", the hive "
            "starts empty\n",
            file.c_str(), why.c_str(), target.c_str());
  } else {
    fprintf(stderr,
            "qxreg: registry hive file \"%s\" is damaged (%s) and could not be moved aside (%s); "
            "the hive is used empty\n",
            file.c_str(), why.c_str(), strerror(errno));
  }
}

// Brings the hive in memory up to the file. Without a lock, takes the shared one before
// reading a changed file; a damaged file is set aside under the exclusive lock.
LSTATUS Sync(Hive& h, HiveLock& lock) {
  const std::string file = h.FilePath();
  // Each `continue` opens the file anew, because a different file may bear the name once a lock
  // has been obtained.
  for (;;) {
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      // A missing file is an empty hive, not an error; other open failures leave the tree in
      // memory alone.
      if (errno != ENOENT) return ERROR_CANTREAD;
      // Clears the tree when the file vanished after it was loaded; if it was missing before too,
      // there is nothing to do.
      if (!h.loaded || h.stamp.exists) {
        h.root.Clear();
        h.stamp = FileStamp();
        h.loaded = true;
      }
      return ERROR_SUCCESS;
    }
    FileStamp now;
    if (!StampOf(fd.get(), &now)) return ERROR_CANTREAD;
    // The usual end of a read: an unchanged file costs an open, an fstat and a look at its first
    // bytes.
    if (h.loaded && now == h.stamp) return ERROR_SUCCESS;
    // If the lock cannot be had, the file is read without it: a save renames a new file into
    // place, so the one open here is not rewritten by it.
    if (lock.mode() == 0 && lock.Take(LOCK_SH)) continue;  // read what is there once locked
    std::string text;
    if (!ReadAll(fd.get(), &text)) return ERROR_CANTREAD;
    // Parsing fills a separate tree, so a file that fails halfway leaves no mixture in h.root.
    Node root;
    uint64_t generation = 0;
    std::string why;
    if (qxreg::detail::Parse(text, &root, &generation, &why)) {
      h.root = std::move(root);
      h.stamp = now;
      h.loaded = true;
      return ERROR_SUCCESS;
    }
    // Another reader may have found the same damage. After the change to the exclusive lock, the
    // next round sees either a file already moved away or the damage again. A writer holds that
    // lock from the start and goes straight on.
    if (lock.mode() == LOCK_SH && lock.Take(LOCK_EX)) continue;  // look again, alone
    SetAside(file, why);
    h.root.Clear();
    h.loaded = true;
    // When it could not be moved, remember it so that it is reported once.
    struct stat st;
    // If the file is still there, its own stamp makes the next Sync accept the empty tree without
    // a second report. If it is gone, the default stamp matches the missing file.
    h.stamp = stat(file.c_str(), &st) == 0 ? now : FileStamp();
    return ERROR_BADDB;
  }
}

// The deferred-sync scopes alive, and the hive files written meanwhile (file, folder).
std::mutex deferredMutex;
// Guarded by deferredMutex together with the set, which keeps one entry per file however often it
// is saved.
int deferredDepth = 0;
std::set<std::pair<std::string, std::string>> deferredFiles;

// Whether a save may leave forcing its file to disk to the end of the scopes; notes it if so.
bool DeferSync(const std::string& file, const std::string& dir) {
  std::lock_guard<std::mutex> guard(deferredMutex);
  if (deferredDepth == 0) return false;
  deferredFiles.emplace(file, dir);
  return true;
}

void ForceToDisk(const std::string& path, int flags) {
  Fd fd(open(path.c_str(), flags | O_CLOEXEC));
  // Best effort: a failure to open or sync is not reported to anyone.
  if (fd.get() >= 0) fsync(fd.get());
}

// Writes the tree to a temporary file and renames it over the hive file. The caller must hold the
// exclusive lock and have synced since taking it, or another process's changes would be
// overwritten.
LSTATUS Save(Hive& h) {
  const std::string file = h.FilePath();
  const std::string temp = file + ".tmp";  // only the holder of the exclusive lock writes it
  // A file at generation 12 is saved as 13; a hive without a file starts from 0 and is saved as 1.
  const uint64_t generation = h.stamp.generation + 1;
  const std::string text = qxreg::detail::Serialize(h.root, generation);
  // A temporary file left by an interrupted save would make the O_EXCL open below fail.
  unlink(temp.c_str());
  Fd fd(open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return ERROR_CANTWRITE;
  struct stat old;
  // The rename replaces the file together with its mode, so the old permission bits are carried
  // over first.
  if (stat(file.c_str(), &old) == 0) fchmod(fd.get(), old.st_mode & 07777);
  FileStamp stamp;
  const bool deferred = DeferSync(file, h.dir);
  // Unless deferred, the contents reach the disk before the rename, so that a crash cannot leave
  // the hive's name on an incomplete file. The stamp is taken from the temporary file because a
  // rename keeps its inode, size and modification time; the next Sync then recognises this save
  // and does not read it back.
  bool ok = WriteAll(fd.get(), text) && (deferred || fsync(fd.get()) == 0) && StampOf(fd.get(), &stamp);
  // close() stands first so that it runs even after an earlier failure, and Release keeps the
  // destructor from closing the number again.
  ok = close(fd.Release()) == 0 && ok;
  if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  // The rename is an entry in the folder, which needs its own fsync to last through a crash.
  if (!deferred) ForceToDisk(h.dir, O_RDONLY | O_DIRECTORY);
  stamp.generation = generation;
  h.stamp = stamp;
  return ERROR_SUCCESS;
}

// Runs fn(root, changed) on the hive, current with its file. A writer holds the exclusive
// lock from before the reload until after the save; when fn reports a change the hive is
// saved, and when that fails the memory is dropped so that the next call reads the file.
template <typename Fn>
LSTATUS WithHive(int index, bool write, Fn&& fn) {
  Hive& h = HiveAt(index);
  // Held for the whole call, fn included, so threads take turns on a hive. fn must not call back
  // into the same hive, as the mutex is not recursive.
  std::lock_guard<std::mutex> guard(h.mutex);
  std::string dir = qxreg::HiveDirectory();
  // The folder comes from the environment on each call; when it changes, the tree of the old
  // folder must not be mistaken for the new one's.
  if (dir != h.dir) {
    h.Forget();
    h.dir = dir;
  }
  bool changed = false;
  // Without a folder, reads see an empty hive and writes fail.
  if (dir.empty()) {
    if (write) return ERROR_CANTWRITE;
    h.root.Clear();
    return fn(h.root, changed);
  }
  HiveLock lock(h.LockPath());
  // The folder has to exist first, because the lock file is created in it.
  if (write && (!MakeDirectories(dir) || !lock.Take(LOCK_EX))) return ERROR_CANTWRITE;
  LSTATUS status = Sync(h, lock);
  // A hive found damaged ends the call here with ERROR_BADDB and fn does not run; a repeated call
  // works on the empty hive.
  if (status != ERROR_SUCCESS) return status;
  status = fn(h.root, changed);
  // The status and `changed` are independent: it is `changed` that decides about the save, so fn
  // must set it whenever it alters the tree.
  if (write && changed) {
    LSTATUS saved = Save(h);
    if (saved != ERROR_SUCCESS) {
      // The tree now holds a change that the file lacks.
      h.Forget();
      return saved;
    }
  }
  return status;
}

// ---- Operations shared by the C calls and qxreg::Key -----------------------------------------

LSTATUS OpenKey(HKEY key, std::string_view subKey, bool create, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  // Marks where the handle's own path ends. With a handle on Software and the subkey A\B, parts 1
  // and 2 may be created, but part 0 must exist.
  const size_t baseDepth = t.path.size();
  AppendPath(&t.path, subKey);
  // Parse refuses deeper paths, so a deeper key would make the saved file unreadable.
  if (t.path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool createdAny = false;
  LSTATUS status = WithHive(t.hive, create, [&](Node& root, bool& changed) {
    if (!create) return Find(root, t.path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    Node* node = Find(root, std::vector<std::string>(t.path.begin(), t.path.begin() + baseDepth));
    if (!node) return ERROR_FILE_NOT_FOUND;  // the key of the handle was deleted
    for (size_t i = baseDepth; i < t.path.size(); ++i) {
      bool created = false;
      node = node->AddChild(t.path[i], &created);
      createdAny = createdAny || created;
    }
    // Opening a path that exists in full changes nothing, so the file is not rewritten.
    changed = createdAny;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  // Reached after the save, so a caller gets no handle to a key that could not be stored.
  if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(t);
  return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, std::string_view name, DWORD type, const void* data, size_t size) {
  // Null with size 0 is accepted and stores a value without bytes.
  if (!data && size != 0) return ERROR_INVALID_PARAMETER;
  // RegQueryValueEx reports sizes as a DWORD, so larger data could not be described.
  if (size > std::numeric_limits<DWORD>::max()) return ERROR_INVALID_PARAMETER;
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> value(bytes, bytes + size);
  return WithHive(t.hive, true, [&](Node& root, bool& changed) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    // False when the type and bytes are the same as before, and then nothing is written. The move
    // is fine because WithHive runs the function at most once.
    changed = node->SetValue(name, type, std::move(value));
    return ERROR_SUCCESS;
  });
}

// Either output may be null; HasValue passes neither and looks at the status alone.
LSTATUS GetValue(HKEY key, std::string_view name, DWORD* type, std::vector<uint8_t>* data) {
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, false, [&](Node& root, bool&) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    const Value* v = node->FindValue(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    if (data) *data = v->data;
    return ERROR_SUCCESS;
  });
}

LSTATUS DeleteValue(HKEY key, std::string_view name) {
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, true, [&](Node& root, bool& changed) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    changed = node->EraseValue(name);
    return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Removes the key at handle + subKey; with whole, also everything below it.
LSTATUS DeleteKey(HKEY key, std::string_view subKey, bool whole) {
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  AppendPath(&t.path, subKey);
  if (t.path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  return WithHive(t.hive, true, [&](Node& root, bool& changed) {
    // A node is owned by its parent's map, so deletion needs the parent; erasing the entry frees
    // the whole subtree.
    Node* parent = Find(root, std::vector<std::string>(t.path.begin(), t.path.end() - 1));
    Node* node = parent ? parent->Child(t.path.back()) : nullptr;
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (!whole && !node->children.empty()) return ERROR_KEY_HAS_CHILDREN;
    parent->children.erase(qxreg::detail::Fold(t.path.back()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Clears the list before anything can fail, so an error leaves it empty. Subkeys come in the order
// of their folded names, values in the order of creation.
LSTATUS ListNames(HKEY key, bool subKeys, std::vector<std::string>* names) {
  names->clear();
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, false, [&](Node& root, bool&) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (subKeys) {
      for (const auto& [folded, child] : node->children) names->push_back(child->name);
    } else {
      for (const Value& v : node->values()) names->push_back(v.name);
    }
    return ERROR_SUCCESS;
  });
}

}  // namespace

// ---- Win32-shaped calls ------------------------------------------------------------------------

LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, HKEY* result, DWORD* disposition) {
  return OpenKey(key, Text(subKey), true, result, disposition);
}

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, HKEY* result) {
  return OpenKey(key, Text(subKey), false, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  // Closing a root is accepted and has no effect.
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    // The erase decides which of two closing threads deletes the key; the other gets
    // ERROR_INVALID_HANDLE.
    if (!LiveHandles().erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD type, const void* data, DWORD size) {
  return SetValue(key, Text(valueName), type, data, size);
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, void* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, false, [&](Node& root, bool&) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    const Value* v = node->FindValue(Text(valueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    // Without `size` the call just tests for the value and reports its type.
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(v->data.size());
    // For a value of 10 bytes and a buffer of 4, nothing is copied and *size becomes 10; the type
    // has been set by then.
    if (data && *size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (data && needed) memcpy(data, v->data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValue(HKEY key, const char* valueName) {
  return DeleteValue(key, Text(valueName));
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey) {
  return DeleteKey(key, Text(subKey), false);
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey) {
  // An empty but non-null subkey goes this way and removes the key itself, while null empties the
  // key and keeps it.
  if (subKey) return DeleteKey(key, subKey, true);
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, true, [&](Node& root, bool& changed) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    changed = node->Clear();
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, std::string* name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, false, [&](Node& root, bool&) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    // The index counts in folded-name order and is applied to the current tree on each call, so
    // keys added or removed between calls shift the later ones.
    if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
    *name = std::next(node->children.begin(), index)->second->name;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                     std::vector<uint8_t>* data) {
  Target t;
  if (!Resolve(key, &t)) return ERROR_INVALID_HANDLE;
  return WithHive(t.hive, false, [&](Node& root, bool&) {
    Node* node = Find(root, t.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    // Values are numbered by creation, and deleting one moves those after it down by one.
    if (index >= node->values().size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = node->values()[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return ERROR_SUCCESS;
  });
}

// ---- qxreg ---------------------------------------------------------------------------------------

namespace qxreg {

std::string HiveDirectory() {
  std::string dir;
  const char* own = getenv("CLIPWAVE_REGISTRY_DIR");
  const char* xdg = getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset. This one is taken as it stands, relative or
  // not.
  if (own && *own) {
    dir = own;
  } else if (xdg && xdg[0] == '/') {  // relative values are invalid by the XDG rules
    dir = std::string(xdg) + "/clipwave/registry";
  } else {
    std::string home;
    if (const char* env = getenv("HOME"); env && *env) {
      home = env;
    } else {
      struct passwd pw, *found = nullptr;
      char buffer[4096];
      if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        home = found->pw_dir;
    }
    // An empty result tells WithHive that there is no place for the hives.
    if (home.empty()) return {};
    dir = home + "/.config/clipwave/registry";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

Key::~Key() {
  if (handle_) RegCloseKey(handle_);
}

Key::Key(Key&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

Key& Key::operator=(Key&& other) noexcept {
  // Without this test, assigning a key to itself would close the handle it is about to keep.
  if (this != &other) {
    if (handle_) RegCloseKey(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

LSTATUS Key::Acquire(HKEY root, std::string_view path, bool create, Key* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  HKEY handle = nullptr;
  // Opened before *out is replaced, so `root` may be the handle that *out itself holds. On failure
  // the old key is closed all the same and *out ends up closed.
  LSTATUS status = OpenKey(root, path, create, &handle, nullptr);
  *out = Key();
  out->handle_ = handle;
  return status;
}

LSTATUS Key::Create(HKEY root, std::string_view path, Key* out) { return Acquire(root, path, true, out); }

LSTATUS Key::Open(HKEY root, std::string_view path, Key* out) { return Acquire(root, path, false, out); }

LSTATUS Key::SetString(std::string_view name, std::string_view value, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  // A string_view need not end with a NUL; the copy supplies one, and size() + 1 stores it, so
  // "abc" takes 4 bytes.
  std::string data(value);
  return ::SetValue(handle_, name, type, data.c_str(), data.size() + 1);
}

LSTATUS Key::SetDword(std::string_view name, uint32_t value) {
  uint8_t data[4];
  // Fixes the byte order as little-endian whatever the machine's own.
  qxbytes::LeWriter(data, sizeof data).U32(0, value);
  return ::SetValue(handle_, name, REG_DWORD, data, sizeof data);
}

LSTATUS Key::SetQword(std::string_view name, uint64_t value) {
  uint8_t data[8];
  qxbytes::LeWriter(data, sizeof data).U64(0, value);
  return ::SetValue(handle_, name, REG_QWORD, data, sizeof data);
}

LSTATUS Key::SetBinary(std::string_view name, const std::vector<uint8_t>& value) {
  // data() of an empty vector may be null, which SetValue accepts with size 0.
  return ::SetValue(handle_, name, REG_BINARY, value.data(), value.size());
}

LSTATUS Key::SetMultiString(std::string_view name, const std::vector<std::string>& value) {
  // An empty string would read back as the end of the list.
  std::string data;
  for (const std::string& s : value) {
    // An embedded NUL would split a string in two. The refusal comes before anything is stored.
    if (s.empty() || s.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
    data += s;
    data += '\0';
  }
  // The list a, b is stored as a 0 b 0 0, the empty list as a single NUL.
  data += '\0';
  return ::SetValue(handle_, name, REG_MULTI_SZ, data.data(), data.size());
}

namespace {

LSTATUS GetTyped(HKEY key, std::string_view name, std::initializer_list<DWORD> types,
                 std::vector<uint8_t>* data) {
  DWORD type = REG_NONE;
  // `data` is filled even when the type turns out wrong, so callers pass a local buffer and leave
  // their own output alone until success.
  LSTATUS status = ::GetValue(key, name, &type, data);
  if (status != ERROR_SUCCESS) return status;
  for (DWORD t : types)
    if (t == type) return ERROR_SUCCESS;
  return ERROR_INVALID_PARAMETER;
}

LSTATUS GetNumber(HKEY key, std::string_view name, DWORD type, size_t bytes, uint64_t* value) {
  std::vector<uint8_t> data;
  LSTATUS status = GetTyped(key, name, {type}, &data);
  if (status != ERROR_SUCCESS) return status;
  // RegSetValueEx stores a number type with whatever length it is given, so the length is checked
  // before the fixed-size read.
  if (data.size() != bytes) return ERROR_INVALID_PARAMETER;
  const qxbytes::LeReader r(data.data(), data.size());
  *value = bytes == 4 ? r.U32(0) : r.U64(0);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS Key::GetString(std::string_view name, std::string* value) const {
  if (!value) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> data;
  LSTATUS status = GetTyped(handle_, name, {REG_SZ, REG_EXPAND_SZ}, &data);
  if (status != ERROR_SUCCESS) return status;
  // Removes one terminator if present. Data stored without it is returned whole, and NULs inside
  // stay in the text.
  if (!data.empty() && data.back() == 0) data.pop_back();
  value->assign(data.begin(), data.end());
  return ERROR_SUCCESS;
}

LSTATUS Key::GetDword(std::string_view name, uint32_t* value) const {
  if (!value) return ERROR_INVALID_PARAMETER;
  uint64_t number = 0;
  LSTATUS status = GetNumber(handle_, name, REG_DWORD, 4, &number);
  if (status == ERROR_SUCCESS) *value = static_cast<uint32_t>(number);
  return status;
}

LSTATUS Key::GetQword(std::string_view name, uint64_t* value) const {
  if (!value) return ERROR_INVALID_PARAMETER;
  return GetNumber(handle_, name, REG_QWORD, 8, value);
}

LSTATUS Key::GetBinary(std::string_view name, std::vector<uint8_t>* value) const {
  if (!value) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> data;
  LSTATUS status = GetTyped(handle_, name, {REG_BINARY}, &data);
  if (status == ERROR_SUCCESS) *value = std::move(data);
  return status;
}

LSTATUS Key::GetMultiString(std::string_view name, std::vector<std::string>* value) const {
  if (!value) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> data;
  LSTATUS status = GetTyped(handle_, name, {REG_MULTI_SZ}, &data);
  if (status != ERROR_SUCCESS) return status;
  // Strings up to the empty one that ends the list; a missing final NUL is tolerated.
  value->clear();
  size_t start = 0;
  // For a 0 b 0 0 this yields a and b and stops at position 4. Without the last NULs, `end` stops
  // at the size and `start` passes it, which ends the loop.
  while (start < data.size() && data[start] != 0) {
    size_t end = start;
    while (end < data.size() && data[end] != 0) ++end;
    value->emplace_back(data.begin() + start, data.begin() + end);
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

bool Key::HasValue(std::string_view name) const {
  // False also covers errors, such as a closed key or an unreadable hive.
  return ::GetValue(handle_, name, nullptr, nullptr) == ERROR_SUCCESS;
}

// The leading :: is needed, as the plain name would find this member instead.
LSTATUS Key::DeleteValue(std::string_view name) { return ::DeleteValue(handle_, name); }

std::vector<std::string> Key::SubKeys() const {
  std::vector<std::string> names;
  // The status is dropped, so an error looks like a key without subkeys.
  ListNames(handle_, true, &names);
  return names;
}

std::vector<std::string> Key::ValueNames() const {
  std::vector<std::string> names;
  ListNames(handle_, false, &names);
  return names;
}

DeferredSync::DeferredSync() {
  std::lock_guard<std::mutex> guard(deferredMutex);
  ++deferredDepth;
}

DeferredSync::~DeferredSync() {
  std::set<std::pair<std::string, std::string>> files;
  {
    std::lock_guard<std::mutex> guard(deferredMutex);
    // Scopes may nest or overlap across threads; the last one to end does the work for all of
    // them.
    if (--deferredDepth > 0) return;
    // Takes the list away under the mutex, so the slow disk work below does not hold up saves on
    // other threads.
    files.swap(deferredFiles);
  }
  std::set<std::string> dirs;
  for (const auto& [file, dir] : files) {
    ForceToDisk(file, O_RDONLY);
    dirs.insert(dir);
  }
  // The folders come after the files, once per folder: the contents reach the disk first, then the
  // names that lead to them.
  for (const std::string& dir : dirs) ForceToDisk(dir, O_RDONLY | O_DIRECTORY);
}

}  // namespace qxreg
