#include "tessel/tesselfilecontroller.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "orb/orb_files.h"
#include "shell/shell.h"

namespace {

constexpr int kPollMs = 100;
// How long the old name of a rename at the end of a read waits for its new name.
constexpr int kPairWaitMs = 20;
// More changes than this waiting at once are reported as lost, so that the list reads its folder
// again once rather than take them one by one (each a trip to the GUI thread and a search of
// the list).
constexpr size_t kMostChanges = 512;
// The reads of the changes waiting at once (each up to a buffer's worth); the queue the
// system keeps for a watch holds 16384 by default.
constexpr int kMostReads = 256;

}  // namespace

// ---- TesselThreadFilesUpdating ----------------------------------------------------------------

TesselThreadFilesUpdating::TesselThreadFilesUpdating()
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), target_(std::make_unique<QObject>()) {
  worker_ = std::thread([this] { Execute(); });
}

TesselThreadFilesUpdating::~TesselThreadFilesUpdating() {
  Terminate();
  if (worker_.joinable()) worker_.join();
  target_.reset();
  if (fd_ >= 0) close(fd_);
}

void TesselThreadFilesUpdating::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    handled_ = true;
  }
  handledSignal_.notify_all();
}

QString TesselThreadFilesUpdating::Directory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return QString::fromStdString(directory_);
}

void TesselThreadFilesUpdating::SetPidl(PCItemIDList pidl) {
  std::string dir;
  if (pidl) {
    dir = OrbUTILS::DisplayNameABS(std::string(), pidl, true);
    if (dir.empty()) dir = "/";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  directory_ = dir;
  // The watch is set here rather than by the worker, so that no change made after the call is
  // missed while the worker wakes. A directory that cannot be watched (missing, virtual) is not.
  if (fd_ >= 0) {
    if (wd_ >= 0) inotify_rm_watch(fd_, wd_);
    wd_ = dir.empty() ? -1
                      : inotify_add_watch(fd_, dir.c_str(),
                                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ONLYDIR);
  }
  // Reports of the old directory still on their way are dropped by their generation.
  ++generation_;
  handled_ = true;
  handledSignal_.notify_all();
}

void TesselThreadFilesUpdating::DoOnFileChange(unsigned long action, const std::string& fileName, uint64_t generation) {
  // The handler may destroy the watcher (with its controller and collection): its destructor
  // ends the exchange then, and nothing here touches it afterwards.
  struct Handled {
    TesselThreadFilesUpdating* w;
    std::weak_ptr<int> alive;
    ~Handled() {
      if (alive.expired()) return;
      {
        std::lock_guard<std::mutex> lock(w->mutex_);
        w->handled_ = true;
      }
      w->handledSignal_.notify_all();
    }
  } handled{this, life_};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_ || terminated_) return;
  }
  // A copy runs, so that the closure outlives a handler that frees its owner.
  if (const TesselFileChangeEvent handler = OnFileChange) handler(this, action, fileName);
}

bool TesselThreadFilesUpdating::Report(unsigned long action, const std::string& name, uint64_t generation,
                                       const std::string& directory) {
  std::string path = directory;
  if (!name.empty()) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  // The name's own bytes: it names the entry again whatever its encoding.
  const std::string fileName = path;
  std::unique_lock<std::mutex> lock(mutex_);
  if (terminated_ || generation != generation_) return false;
  handled_ = false;
  lock.unlock();
  QMetaObject::invokeMethod(
      target_.get(), [this, action, fileName, generation] { DoOnFileChange(action, fileName, generation); },
      Qt::QueuedConnection);
  lock.lock();
  // One change in flight; a retarget or the end releases the wait as well.
  handledSignal_.wait(lock, [this] { return handled_ || terminated_; });
  return !terminated_;
}

void TesselThreadFilesUpdating::Execute() {
  alignas(inotify_event) char buffer[8192];
  // The old name of a rename whose new name may come with the next read.
  struct Change {
    unsigned long action;
    std::string name;
    uint32_t cookie;
  };
  std::optional<Change> carried;
  uint64_t carriedGeneration = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (terminated_) break;
      if (fd_ < 0 || wd_ < 0) {
        const uint64_t seen = generation_;
        handledSignal_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                [&] { return terminated_ || seen != generation_; });
        continue;
      }
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    // Walk the events; a move out and a move in with the same cookie are a name change. Each
    // keeps its watch: which watch is current is read only once the events are, so that a
    // watch set meanwhile (the folder listed again after its names were read) keeps its own.
    struct Event {
      int wd;
      Change change;
    };
    std::vector<Event> events;
    // Every change waiting now is read before any is reported. Once they are too many, or the
    // system dropped some, they are all moot: the folder is listed again after the last one.
    bool lost = false;
    if (void (*hook)() = BeforeRead.load()) hook();
    for (int reads = 0; reads < kMostReads; ++reads) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (off > n) continue;
        if (e->mask & IN_Q_OVERFLOW) lost = true;
        if (lost) continue;
        if (e->len == 0) continue;
        const std::string name(e->name, strnlen(e->name, e->len));
        if (name.empty()) continue;
        unsigned long action = 0;
        if (e->mask & IN_CREATE) action = FILE_ACTION_ADDED;
        else if (e->mask & IN_DELETE) action = FILE_ACTION_REMOVED;
        else if (e->mask & IN_MODIFY) action = FILE_ACTION_MODIFIED;
        else if (e->mask & IN_MOVED_FROM) action = FILE_ACTION_RENAMED_OLD_NAME;
        else if (e->mask & IN_MOVED_TO) action = FILE_ACTION_RENAMED_NEW_NAME;
        if (!action) continue;
        // Repeated writes to one file are one size change.
        if (action == FILE_ACTION_MODIFIED && !events.empty() && events.back().wd == e->wd &&
            events.back().change.action == action && events.back().change.name == name)
          continue;
        events.push_back({e->wd, {action, name, e->cookie}});
        if (events.size() > kMostChanges) lost = true;
      }
    }
    // The events belong to the watch current now; those of a replaced watch are dropped (the
    // listing that replaced it came after them).
    int wd;
    uint64_t watched;
    std::string directory;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wd = wd_;
      watched = generation_;
      directory = directory_;
    }
    if (wd < 0) {
      carried.reset();  // nothing is watched now
      continue;
    }
    std::vector<Change> changes;
    if (carried && carriedGeneration == watched) changes.push_back(*carried);
    carried.reset();
    for (Event& e : events)
      if (e.wd == wd) changes.push_back(std::move(e.change));
    events.clear();
    if (lost) {
      changes.clear();
      changes.push_back({FILE_ACTION_CHANGES_LOST, std::string(), 0});
    }
    // A move out that ends the read waits briefly for its move in, which the kernel may hand
    // over with the next read.
    if (!changes.empty() && changes.back().action == FILE_ACTION_RENAMED_OLD_NAME) {
      pollfd more{fd_, POLLIN, 0};
      if (poll(&more, 1, kPairWaitMs) > 0) {
        carried = changes.back();
        carriedGeneration = watched;
        changes.pop_back();
      }
    }
    for (size_t i = 0; i < changes.size(); ++i) {
      Change& c = changes[i];
      if (c.action == FILE_ACTION_RENAMED_OLD_NAME) {
        const bool paired = i + 1 < changes.size() && changes[i + 1].action == FILE_ACTION_RENAMED_NEW_NAME &&
                            changes[i + 1].cookie == c.cookie;
        if (!paired) c.action = FILE_ACTION_REMOVED;  // moved out of the folder
      } else if (c.action == FILE_ACTION_RENAMED_NEW_NAME) {
        const bool paired = i > 0 && changes[i - 1].action == FILE_ACTION_RENAMED_OLD_NAME &&
                            changes[i - 1].cookie == c.cookie;
        if (!paired) c.action = FILE_ACTION_ADDED;  // moved into the folder
      }
      if (!Report(c.action, c.name, watched, directory)) break;
    }
  }
}

// ---- TesselFileController ---------------------------------------------------------------------

namespace {

// Where each special folder lies on this system; none for those it has no folder for.
QString SpecialPath(const char* name) {
  const QString n = QLatin1String(name);
  if (n == QLatin1String("MyComputer")) return QStringLiteral("/");
  if (n == QLatin1String("Desktop")) return shell::SpecialFolder(shell::TSpecialFolder::Desktop);
  if (n == QLatin1String("MyDocuments")) return shell::SpecialFolder(shell::TSpecialFolder::Personal);
  if (n == QLatin1String("Fonts")) return shell::SpecialFolder(shell::TSpecialFolder::Fonts);
  if (n == QLatin1String("Templates")) return shell::SpecialFolder(shell::TSpecialFolder::Templates);
  return QString();
}

const char* const kSpecialNames[] = {"MyComputer", "Network",     "Desktop",  "Recycle", "ControlPanel",
                                     "Fonts",      "NetHood",     "MyDocuments", "Printers", "Programs",
                                     "Recent",     "SendTo",      "StartMenu", "Startup", "Templates"};

}  // namespace

TesselFileController::TesselFileController() {
  for (const char* name : kSpecialNames) {
    const QString path = SpecialPath(name);
    special_.push_back({name, path.isEmpty() ? nullptr : OrbUTILS::PathToPIDL(QDir::cleanPath(path).toStdString())});
  }
  watcher_.OnFileChange = [this](void* sender, unsigned long action, const std::string& name) {
    if (const TesselFileChangeEvent handler = OnFileChange) handler(sender, action, name);
  };
}

TesselFileController::~TesselFileController() {
  watcher_.OnFileChange = nullptr;
  watcher_.Terminate();
  for (Special& s : special_) OrbUTILS::DisposePIDL(s.pidl);
}

bool TesselFileController::IsSpecialFolderName(const QString& name) {
  for (const char* n : kSpecialNames)
    if (name == QLatin1String(n)) return true;
  return false;
}

PCItemIDList TesselFileController::SpecialFolder(const QString& name) const {
  for (const Special& s : special_)
    if (name == QLatin1String(s.name)) return s.pidl;
  return nullptr;
}

QString TesselFileController::PathOf(PCItemIDList pidl) {
  if (!pidl) return QString();
  const std::string path = OrbUTILS::DisplayNameABS(std::string(), pidl, true);
  return path.empty() ? QStringLiteral("/") : QString::fromStdString(path);
}

PItemIDList TesselFileController::GetPidlByName(const QString& name) const {
  if (name.isEmpty()) return nullptr;
  const QFileInfo info(name);
  if (!info.isAbsolute() || (!info.exists() && !info.isSymLink())) return nullptr;
  // Qt's text of a name that is not UTF-8 names nothing, or another entry holding U+FFFD.
  if (OrbUTILS::NamesEntryNotUtf8(QFile::encodeName(name).toStdString())) return nullptr;
  return OrbUTILS::PathToPIDL(QDir::cleanPath(info.absoluteFilePath()).toStdString());
}

PItemIDList TesselFileController::GetPidlByName(const std::string& path) const {
  if (path.empty() || path.front() != '/') return nullptr;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return nullptr;
  return OrbUTILS::PathToPIDL(path);
}

namespace {

// The names of a directory's entries as the file system holds them (no "." and ".."); false
// when it cannot be read.
bool ReadNames(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  while (const dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  return true;
}

}  // namespace

void TesselFileController::CheckDirectory(PCItemIDList pidl) {
  if (!pidl) return;
  // Listed by the directory's own bytes: names that are not UTF-8 are entries like the others.
  const std::string path = OrbUTILS::DisplayNameABS(std::string(), pidl, true);
  const std::string folderPath = path.empty() ? std::string("/") : path;
  struct stat st;
  if (stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // What names no folder is not watched, and neither is the folder watched before.
    watcher_.SetPidl(nullptr);
    return;
  }
  // A handler may free the controller, and with it the caller's id list.
  const std::weak_ptr<const int> alive = life_;
  const PItemIDList folder = OrbUTILS::CopyPIDL(pidl);
  if (!folder) return;
  // Watched before it is read: a change made while the names are read or listed is reported
  // afterwards, and the list takes it then (an entry already listed is not listed twice, a
  // removal finds the entry listed).
  watcher_.SetPidl(folder);
  std::vector<std::string> names;
  ReadNames(folderPath, names);  // a folder that cannot be read lists nothing but is watched
  for (const std::string& name : names) {
    PItemIDList child = OrbUTILS::PathToPIDL(name);
    PItemIDList full = OrbUTILS::ConcatPIDLs(folder, child);
    OrbUTILS::DisposePIDL(child);
    if (!full) continue;
    // A copy runs, so that the closure outlives a handler that frees the controller.
    if (const auto handler = OnAddFile)
      handler(this, full);
    else
      OrbUTILS::DisposePIDL(full);
    if (alive.expired()) break;
  }
  OrbUTILS::DisposePIDL(folder);
}
