#pragma once
// The shell side of the file collection: lists the children of one folder as absolute item id
// lists and parses path names into id lists; its watcher follows the folder's directory with
// inotify and reports each change on the thread that made it (the GUI thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "orb/orb_shell_ids.h"

using OrbUTILS::PCItemIDList;
using OrbUTILS::PItemIDList;

// Action codes of a change: 1 added, 2 removed, 3 modified (size), 4 old name, 5 new name.
enum : unsigned long {
  FILE_ACTION_ADDED = 1,
  FILE_ACTION_REMOVED = 2,
  FILE_ACTION_MODIFIED = 3,
  FILE_ACTION_RENAMED_OLD_NAME = 4,
  FILE_ACTION_RENAMED_NEW_NAME = 5,
  // More changes came than the system could queue and some were lost: the folder (the file
  // name is its path) must be listed again.
  FILE_ACTION_CHANGES_LOST = 0x100,
};

// The file name is the entry's full path as the file system's bytes (not necessarily UTF-8).
using TesselFileChangeEvent = std::function<void(void* sender, unsigned long action, const std::string& fileName)>;

class TesselThreadFilesUpdating {
 public:
  TesselThreadFilesUpdating();
  virtual ~TesselThreadFilesUpdating();
  TesselThreadFilesUpdating(const TesselThreadFilesUpdating&) = delete;
  TesselThreadFilesUpdating& operator=(const TesselThreadFilesUpdating&) = delete;

  // Watches the list's directory from now on (none: nothing): changes made once it returns are
  // reported. Never waits for the worker.
  void SetPidl(PCItemIDList pidl);
  // Runs OnFileChange on the GUI thread, then marks the change handled (also when it throws).
  virtual void DoOnFileChange(unsigned long action, const std::string& fileName, uint64_t generation);
  QString Directory() const;
  // Stops the worker; it ends within one poll interval.
  void Terminate();

  TesselFileChangeEvent OnFileChange;

  // For tests: when set, every watcher's worker calls it once it has seen changes waiting and
  // before it reads them, so that a test can act on the GUI thread at that moment.
  static inline std::atomic<void (*)()> BeforeRead{nullptr};

 private:
  void Execute();
  bool Report(unsigned long action, const std::string& name, uint64_t generation, const std::string& directory);

  mutable std::mutex mutex_;
  std::condition_variable handledSignal_;
  bool handled_ = false;
  bool terminated_ = false;
  std::string directory_;
  uint64_t generation_ = 0;
  int fd_ = -1;  // the inotify instance; the watch is set by SetPidl, read by the worker
  int wd_ = -1;
  std::unique_ptr<QObject> target_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // expires with the watcher
  std::thread worker_;
};

class TesselFileController {
 public:
  TesselFileController();
  virtual ~TesselFileController();
  TesselFileController(const TesselFileController&) = delete;
  TesselFileController& operator=(const TesselFileController&) = delete;

  // Lists the folder (hidden entries included) through OnAddFile, then watches it: every entry
  // the directory holds, once, under its name's own bytes. A handler that frees the controller
  // ends the listing.
  virtual void CheckDirectory(PCItemIDList pidl);
  // An absolute id list the caller takes over; none for a name that names nothing, and for Qt's
  // text of a name that is not UTF-8 (OrbUTILS::NamesEntryNotUtf8), which cannot name it.
  PItemIDList GetPidlByName(const QString& name) const;
  // The same for an absolute path given as the file system's bytes.
  PItemIDList GetPidlByName(const std::string& path) const;
  // The id list of a special folder by its name ("MyComputer", "Desktop", ...), none for a name
  // this system has no folder for.
  PCItemIDList SpecialFolder(const QString& name) const;
  static bool IsSpecialFolderName(const QString& name);
  static QString PathOf(PCItemIDList pidl);
  TesselThreadFilesUpdating* Watcher() { return &watcher_; }

  // The handler takes the id list over.
  std::function<void(TesselFileController*, PItemIDList)> OnAddFile;
  TesselFileChangeEvent OnFileChange;

 private:
  struct Special {
    const char* name;
    PItemIDList pidl;
  };
  std::vector<Special> special_;
  TesselThreadFilesUpdating watcher_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // expires with the controller
};
