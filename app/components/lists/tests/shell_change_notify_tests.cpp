// The directory change notifier on temporary folders: reference counts, one watch per
// directory, events for the written file only, removal of a directory in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lists/orb_shell_change_notify.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

void Write(const std::string& path, const std::string& text) {
  // Modification times are compared: make sure the clock moves between two writes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

class Notifier : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    for (auto* d : {"a", "b", "c"}) std::filesystem::create_directory(dir / d);
    for (auto* f : {"a/one.txt", "a/two.txt", "b/x.txt", "c/y.txt"}) std::ofstream(dir / f) << "0";
    notify.OnDirChange = [this](QObject*, const std::string& d) { log.push_back("dir " + Rel(d)); };
    notify.OnFileChange = [this](QObject*, const std::string& d, const std::string& f, long refs) {
      log.push_back("file " + Rel(f) + " in " + Rel(d) + " refs " + std::to_string(refs));
    };
  }
  std::string Rel(const std::string& p) { return p.substr(dir.path().size() + 1); }
  bool WaitFor(size_t n) { return vcl_testing::PumpUntil([&] { return log.size() >= n; }, 400); }
  // Lets every event still on its way arrive (one write may signal more than once).
  void Drain() { vcl_testing::PumpUntil([] { return false; }, 20); }
  // The log without repeated directory notices.
  std::vector<std::string> Distinct() {
    std::vector<std::string> out;
    for (auto& l : log)
      if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    return out;
  }
  qxtest::TempDir dir;
  TOrbShellChangeNotify notify;
  std::vector<std::string> log;
};

TEST_F(Notifier, CountsFilesAndDirectories) {
  EXPECT_TRUE(notify.AddFile(dir / "a/one.txt"));
  EXPECT_TRUE(notify.AddFile(dir / "a/one.txt"));
  EXPECT_TRUE(notify.AddFile(dir / "a/two.txt"));
  EXPECT_EQ(notify.GetDirElementsCount(), 1);
  EXPECT_EQ(notify.GetDirElement(0)->FRefCount, 3);
  EXPECT_EQ(notify.GetDirElement(0)->FDirName, dir / "a/");
  EXPECT_FALSE(notify.ReleaseFile(dir / "a/none.txt"));
  EXPECT_TRUE(notify.ReleaseFile(dir / "a/one.txt"));
  EXPECT_EQ(notify.GetDirElement(0)->GetFileElementsCount(), 2);
  EXPECT_TRUE(notify.ReleaseFile(dir / "a/one.txt"));
  EXPECT_EQ(notify.GetDirElement(0)->GetFileElementsCount(), 1);
  EXPECT_TRUE(notify.ReleaseFile(dir / "a/two.txt"));
  EXPECT_EQ(notify.GetDirElementsCount(), 0);
  // A directory that cannot be watched registers nothing.
  EXPECT_FALSE(notify.AddFile(dir / "missing/file.txt"));
  EXPECT_EQ(notify.GetDirElementsCount(), 0);
  // Letter case counts on this system.
  EXPECT_FALSE(notify.AddFile(dir / "A/one.txt"));
}

// A directory element on its own: files of another directory are refused, indexes at the int
// limits find nothing, and ClearFileElements leaves no file.
TEST(NotifierDirElement, FilesIndexesAtTheLimitsAndClear) {
  TOrbDirElement d("/some/dir/");
  EXPECT_TRUE(d.AddFile("/some/dir/a.txt"));
  EXPECT_TRUE(d.AddFile("/some/dir/a.txt"));
  EXPECT_TRUE(d.AddFile("/some/dir/b.txt"));
  EXPECT_FALSE(d.AddFile("/some/other/c.txt"));
  EXPECT_EQ(d.GetFileElementsCount(), 2);
  EXPECT_EQ(d.FRefCount, 3);
  EXPECT_EQ(d.FindFileElement("/some/dir/b.txt"), 1);
  for (int i : {INT_MIN, -1, 2, INT_MAX}) {
    EXPECT_EQ(d.GetFileElement(i), nullptr) << i;
    d.DeleteFileElement(i);
  }
  EXPECT_EQ(d.GetFileElementsCount(), 2);
  d.ClearFileElements();
  EXPECT_EQ(d.GetFileElementsCount(), 0);
  EXPECT_EQ(d.FindFileElement("/some/dir/a.txt"), -1);
  EXPECT_FALSE(d.ReleaseFile("/some/dir/a.txt"));
}

TEST_F(Notifier, WriteReportsTheDirectoryAndTheWrittenFileOnly) {
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "a/two.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "a/two.txt"));
  Write(dir / "a/two.txt", "more");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(Distinct(), (std::vector<std::string>{"dir a/", "file a/two.txt in a/ refs 2"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "file a/two.txt in a/ refs 2"), 1);
  // An unregistered file of the directory gives the directory event alone.
  log.clear();
  std::ofstream(dir / "a/other.txt") << "x";
  ASSERT_TRUE(WaitFor(1));
  Drain();
  EXPECT_EQ(log[0], "dir a/");
  for (auto& l : log) EXPECT_EQ(l.rfind("file", 0), std::string::npos) << l;
}

TEST_F(Notifier, RemovingAMiddleDirectoryKeepsTheOthersAddressedRight) {
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "b/x.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "c/y.txt"));
  ASSERT_TRUE(notify.ReleaseFile(dir / "b/x.txt"));
  ASSERT_EQ(notify.GetDirElementsCount(), 2);
  Write(dir / "c/y.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(Distinct(), (std::vector<std::string>{"dir c/", "file c/y.txt in c/ refs 1"}));
  log.clear();
  Write(dir / "b/x.txt", "1");  // no longer watched
  Write(dir / "a/one.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(Distinct(), (std::vector<std::string>{"dir a/", "file a/one.txt in a/ refs 1"}));
}

TEST_F(Notifier, HandlersMayReleaseFilesAndTheComponentEndsWhileWatching) {
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "a/two.txt"));
  notify.OnFileChange = [this](QObject*, const std::string&, const std::string& f, long) {
    log.push_back("file " + Rel(f));
    notify.ReleaseFile(dir / "a/one.txt");
    notify.ReleaseFile(dir / "a/two.txt");
  };
  Write(dir / "a/one.txt", "1");
  Write(dir / "a/two.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(notify.GetDirElementsCount(), 0);
  auto other = std::make_unique<TOrbShellChangeNotify>();
  ASSERT_TRUE(other->AddFile(dir / "b/x.txt"));
  Write(dir / "b/x.txt", "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the watcher waits on the GUI
  other.reset();  // ends the thread and drops the pending call
  vcl_testing::PumpUntil([] { return false; }, 10);
}

}  // namespace

namespace {

// A watched directory removed takes its watch with it: the directory is dropped, so that
// registering a file of it again, once it is back, watches it anew instead of reporting
// success for a directory nothing watches any more.
TEST_F(Notifier, ADirectoryRemovedIsDroppedAndWatchedAgainWhenItsFileIsAdded) {
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "b/x.txt"));
  std::filesystem::remove_all(dir / "a");
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return notify.GetDirElementsCount() == 1; }, 400));
  EXPECT_EQ(notify.FindDirElement(dir / "a/"), -1);
  std::filesystem::create_directory(dir / "a");
  std::ofstream(dir / "a/one.txt") << "0";
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  Drain();
  log.clear();
  Write(dir / "a/one.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(Distinct(), (std::vector<std::string>{"dir a/", "file a/one.txt in a/ refs 1"}));
  // The other directory kept its watch.
  log.clear();
  Write(dir / "b/x.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(Distinct(), (std::vector<std::string>{"dir b/", "file b/x.txt in b/ refs 1"}));
}

// The component freed by its own handler, in the directory or the file event: the watcher
// and the handed-over call end without touching what is gone.
TEST_F(Notifier, AHandlerMayFreeTheComponent) {
  for (int inFileEvent = 0; inFileEvent < 2; ++inFileEvent) {
    auto* own = new TOrbShellChangeNotify;
    bool freed = false;
    auto free = [&] {
      if (freed) return;
      freed = true;
      delete own;
    };
    if (inFileEvent) own->OnFileChange = [&](QObject*, const std::string&, const std::string&, long) { free(); };
    else own->OnDirChange = [&](QObject*, const std::string&) { free(); };
    ASSERT_TRUE(own->AddFile(dir / "c/y.txt"));
    ASSERT_TRUE(own->AddFile(dir / "b/x.txt"));
    Write(dir / "c/y.txt", "1");
    Write(dir / "b/x.txt", "1");
    EXPECT_TRUE(vcl_testing::PumpUntil([&] { return freed; }, 400)) << inFileEvent;
    if (!freed) delete own;
    vcl_testing::PumpUntil([] { return false; }, 20);
  }
}

}  // namespace

namespace {

// A burst of new files overflows the kernel's watch queue while the GUI thread is busy: the
// change of a file in another watched directory, lost in the overflow, is still reported, as
// the overflow counts as a change of every watched directory.
TEST_F(Notifier, AnOverflowedQueueReportsEveryWatchedDirectory) {
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "b/x.txt"));
  for (int i = 0; i < 12000; ++i) std::ofstream(dir / ("a/burst" + std::to_string(i)));
  // A new time for x.txt, unlike any it had, and no event for it survives the full queue.
  const auto when = std::filesystem::last_write_time(dir / "b/x.txt") + std::chrono::hours(1);
  std::filesystem::last_write_time(dir / "b/x.txt", when);
  EXPECT_TRUE(vcl_testing::PumpUntil(
      [&] { return std::count(log.begin(), log.end(), "file b/x.txt in b/ refs 1") == 1; }, 10000));
  EXPECT_NE(std::find(log.begin(), log.end(), "dir b/"), log.end());
}

// One watch standing for two directory names (a folder and a link to it): a directory handler
// that releases a folder before them shifts the folders' places; the rest of the batch still
// goes to the two names, and to no other folder.
TEST_F(Notifier, AHandlerReleasingAFolderMidBatchLeavesTheRestAddressedRight) {
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  std::filesystem::create_directory(dir / "d");
  std::ofstream(dir / "d/z.txt") << "0";
  ASSERT_TRUE(notify.AddFile(dir / "c/y.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "a/one.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "link/two.txt"));
  ASSERT_TRUE(notify.AddFile(dir / "d/z.txt"));
  notify.OnDirChange = [this](QObject*, const std::string& d) {
    log.push_back("dir " + Rel(d));
    if (Rel(d) == "a/") notify.ReleaseFile(dir / "c/y.txt");
  };
  Write(dir / "a/one.txt", "1");
  ASSERT_TRUE(WaitFor(2));
  Drain();
  EXPECT_EQ(notify.GetDirElementsCount(), 3);
  std::vector<std::string> dirs;
  for (auto& l : Distinct())
    if (l.rfind("dir ", 0) == 0) dirs.push_back(l);
  EXPECT_EQ(dirs, (std::vector<std::string>{"dir a/", "dir link/"}));
  EXPECT_EQ(std::find(log.begin(), log.end(), "dir d/"), log.end());
}

}  // namespace
