// The directory change notifier: reference-counted files and directories, one inotify watch
// per directory, a worker thread that hands each signal to the GUI thread and waits for it.
#include "lists/orb_shell_change_notify.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QMetaObject>
#include <QPointer>

namespace orb {

namespace {

// The file's modification time in seconds, or -1 when it cannot be read.
double FileAge(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
}

}  // namespace

// ---- Files and directories --------------------------------------------------------------------------
TOrbFileElement::TOrbFileElement(std::string fileName) : FFileName(std::move(fileName)) { AddRef(); }

void TOrbFileElement::AddRef() {
  if (FRefCount++ == 0) UpdateFileInfo();
}
void TOrbFileElement::UpdateFileInfo() {
  if (FRefCount <= 0) return;
  double age = FileAge(FFileName);
  if (age != -1) FFileTime = age;
}
bool TOrbFileElement::GetChanged() const {
  if (FRefCount == 0) return false;
  double age = FileAge(FFileName);
  return age != -1 && age != FFileTime;
}

TOrbFileElement* TOrbDirElement::GetFileElement(int index) const {
  return index >= 0 && index < GetFileElementsCount() ? FFileElements[index].get() : nullptr;
}
void TOrbDirElement::DeleteFileElement(int index) {
  if (index >= 0 && index < GetFileElementsCount()) FFileElements.erase(FFileElements.begin() + index);
}
int TOrbDirElement::FindFileElement(const std::string& fileName) const {
  for (int i = GetFileElementsCount() - 1; i >= 0; --i)
    if (FFileElements[i]->FFileName == fileName) return i;
  return -1;
}
bool TOrbDirElement::AddFile(const std::string& fileName) {
  if (TOrbShellChangeNotify::DirKey(fileName) != FDirName) return false;
  int i = FindFileElement(fileName);
  if (i >= 0) FFileElements[i]->AddRef();
  else AddFileElement(new TOrbFileElement(fileName));
  ++FRefCount;
  return true;
}
bool TOrbDirElement::ReleaseFile(const std::string& fileName) {
  if (TOrbShellChangeNotify::DirKey(fileName) != FDirName) return false;
  int i = FindFileElement(fileName);
  if (i < 0) return false;
  --FRefCount;
  FFileElements[i]->ReleaseRef();
  if (FFileElements[i]->FRefCount == 0) DeleteFileElement(i);
  return true;
}

// ---- Watcher thread ------------------------------------------------------------------------------------
// One inotify descriptor holds the watches, parallel to the component's directory list. The
// GUI thread adds and removes watches under the lock; the watcher reads events outside it and
// reports the watch descriptor, which the GUI thread maps to the directory's current index, so
// a directory added or removed meanwhile never gets another's event.
//
// A handler may free the component: the handed-over call then holds what it still touches (the
// handler and the hand-over state) itself, and the watcher, told to end, no longer waits for it.
class TOrbShellChangeTread {
 public:
  // onEvent(watch, lost): lost when the watch ended with its directory (removed, unmounted).
  explicit TOrbShellChangeTread(std::function<void(int, bool)> onEvent, QObject* context)
      : onEvent_(std::make_shared<std::function<void(int, bool)>>(std::move(onEvent))), context_(context) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    thread_ = std::thread([this] { Execute(); });
  }
  ~TOrbShellChangeTread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminated_ = true;
    }
    handled_.notify_all();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);  // closes every watch
  }
  bool AddElement(const std::string& directory) {
    if (fd_ < 0 || directory.empty()) return false;
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    int wd = inotify_add_watch(fd_, directory.c_str(),
                               IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
    if (wd < 0) return false;
    handles_.push_back(wd);
    return true;
  }
  bool DeleteElement(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(handles_.size())) return false;
    int wd = handles_[index];
    handles_.erase(handles_.begin() + index);
    // The same directory may be watched under two keys (a link); inotify gives one
    // descriptor for both, which must stay while either uses it.
    if (std::find(handles_.begin(), handles_.end(), wd) == handles_.end()) inotify_rm_watch(fd_, wd);
    return true;
  }
  // Every index that the descriptor stands for now.
  std::vector<int> IndexesOf(int wd) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(handles_.size()); ++i)
      if (handles_[i] == wd) out.push_back(i);
    return out;
  }

 private:
  void Execute() {
    alignas(struct inotify_event) char buffer[8192];
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (terminated_) return;
      }
      struct pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, 50) <= 0) {
        if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::set<int> signalled, lost;
      bool overflowed = false;
      for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + off);
        if (e->mask & IN_Q_OVERFLOW) overflowed = true;  // events of any watch were lost (wd -1)
        else (e->mask & IN_IGNORED ? lost : signalled).insert(e->wd);
        off += sizeof(inotify_event) + e->len;
      }
      // The kernel's queue overflowed: any watched directory may have changed unreported.
      if (overflowed) {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled.insert(handles_.begin(), handles_.end());
      }
      for (int wd : signalled)
        if (!Hand(wd, false)) return;
      for (int wd : lost)
        if (!Hand(wd, true)) return;
    }
  }

  // The synchronised call: run on the GUI thread, wait until it has been handled (or the
  // component goes, which drops a call still queued with its context). False when told to end.
  bool Hand(int wd, bool lost) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (terminated_) return false;
    auto done = std::make_shared<bool>(false);
    auto state = state_;
    auto onEvent = onEvent_;
    QMetaObject::invokeMethod(
        context_,
        [state, onEvent, wd, lost, done] {
          (*onEvent)(wd, lost);  // may free the component and this thread object
          std::lock_guard<std::mutex> l(state->mutex);
          *done = true;
          state->handled.notify_all();
        },
        Qt::QueuedConnection);
    handled_.wait(lock, [&] { return *done || terminated_; });
    return !terminated_;
  }

  struct HandOver {
    std::mutex mutex;
    std::condition_variable handled;
  };
  std::shared_ptr<HandOver> state_ = std::make_shared<HandOver>();
  std::shared_ptr<std::function<void(int, bool)>> onEvent_;
  QObject* context_;
  int fd_ = -1;
  std::vector<int> handles_;
  std::mutex& mutex_ = state_->mutex;
  std::condition_variable& handled_ = state_->handled;
  bool terminated_ = false;
  std::thread thread_;
};

// ---- Component --------------------------------------------------------------------------------------------
TOrbShellChangeNotify::TOrbShellChangeNotify(QObject* owner) : QObject(owner) {
  FThread = std::make_unique<TOrbShellChangeTread>(
      [this](int wd, bool lost) { lost ? DropDirectories(wd) : DirectoryChanged(wd); }, this);
}

TOrbShellChangeNotify::~TOrbShellChangeNotify() {
  FThread.reset();
  ClearDirElements();
}

std::string TOrbShellChangeNotify::DirKey(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash);
  return dir + '/';
}

TOrbDirElement* TOrbShellChangeNotify::GetDirElement(int index) const {
  return index >= 0 && index < GetDirElementsCount() ? FDirElements[index].get() : nullptr;
}

int TOrbShellChangeNotify::FindDirElement(const std::string& dirName) const {
  std::string key = dirName;
  if (key.empty() || key.back() != '/') key += '/';
  for (int i = GetDirElementsCount() - 1; i >= 0; --i)
    if (FDirElements[i]->FDirName == key) return i;
  return -1;
}

bool TOrbShellChangeNotify::AddDirElement(TOrbDirElement* element) {
  if (!FThread->AddElement(element->FDirName)) return false;
  FDirElements.emplace_back(element);
  return true;
}

void TOrbShellChangeNotify::DeleteDirElement(int index) {
  FThread->DeleteElement(index);
  FDirElements.erase(FDirElements.begin() + index);
}

void TOrbShellChangeNotify::ClearDirElements() {
  while (!FDirElements.empty()) FDirElements.pop_back();
}

bool TOrbShellChangeNotify::AddFile(const std::string& fileName) {
  std::string key = DirKey(fileName);
  int i = FindDirElement(key);
  if (i >= 0) return FDirElements[i]->AddFile(fileName);
  auto element = std::make_unique<TOrbDirElement>(key);
  if (element->AddFile(fileName) && AddDirElement(element.get())) {
    element.release();
    return true;
  }
  return false;
}

bool TOrbShellChangeNotify::ReleaseFile(const std::string& fileName) {
  int i = FindDirElement(DirKey(fileName));
  if (i < 0 || !FDirElements[i]->ReleaseFile(fileName)) return false;
  if (FDirElements[i]->FRefCount <= 0) DeleteDirElement(i);
  return true;
}

// A watch that ended with its directory can never signal again: its directories and their
// registrations go, so that a later AddFile watches the directory anew.
void TOrbShellChangeNotify::DropDirectories(int watch) {
  std::vector<int> indexes = FThread->IndexesOf(watch);
  for (auto i = indexes.rbegin(); i != indexes.rend(); ++i)
    if (*i < GetDirElementsCount()) DeleteDirElement(*i);
}

void TOrbShellChangeNotify::DirectoryChanged(int watch) {
  // The handlers may add or release files, or free this component: the directories the watch
  // stands for are taken by name, as a release shifts the indexes of those after it.
  QPointer<TOrbShellChangeNotify> self(this);
  std::vector<std::string> names;
  for (int index : FThread->IndexesOf(watch))
    if (index < GetDirElementsCount()) names.push_back(FDirElements[index]->FDirName);
  for (const std::string& dirName : names) {
    if (!self) return;
    if (FindDirElement(dirName) < 0) continue;  // released by a handler meanwhile
    if (OnDirChange) OnDirChange(this, dirName);
    if (!self) return;
    int at = FindDirElement(dirName);
    if (at < 0) continue;
    for (int k = FDirElements[at]->GetFileElementsCount() - 1; k >= 0; --k) {
      at = FindDirElement(dirName);
      if (at < 0) break;
      TOrbFileElement* f = FDirElements[at]->GetFileElement(k);
      if (!f || !f->GetChanged()) continue;
      std::string name = f->FFileName;
      long refs = f->FRefCount;
      f->UpdateFileInfo();  // before the handler, which may release the file
      if (OnFileChange) OnFileChange(this, dirName, name, refs);
      if (!self) return;
    }
  }
}

}  // namespace orb
