// The file controller, its watcher, the file collection and its thumbnail tasks over a folder as
// users' disks hold them (qxtest/fs_corpus.h): what is listed equals what readdir gives, each
// entry once and under a name that opens it again; after changes settle the list equals the
// folder; no picture, pipe or device holds the thumbnails up; closing ends at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "qxtest/files.h"
#include "orb/orb_files.h"
#include "qxtest/fs_corpus.h"
#include "test_views.h"
#include "tessel/tesselfilecollection.h"

namespace {

using Clock = std::chrono::steady_clock;
using qxtest::Escaped;
using qxtest::FsCorpus;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The corpus in a scratch folder of its own.
struct Scratch {
  qxtest::TempDir tmp{"tessel-corpus"};
  FsCorpus corpus{tmp.path() + "/corpus"};
  QString Root() const { return QString::fromStdString(corpus.Root()); }
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + Escaped(n);
  return s;
}

// The names the collection lists, as the file system's bytes, in the list's order.
std::vector<std::string> ItemNames(TesselFileCollection& c) {
  std::vector<std::string> names;
  for (int i = 0; i < c.GetCount(); ++i)
    if (auto* f = dynamic_cast<TesselFileItem*>(c.GetItem(i))) names.push_back(f->GetFileNameBytes(false));
  return names;
}

// What the controller hands to OnAddFile for a folder, as full paths in the order given.
std::vector<std::string> ControllerPaths(const std::string& folder) {
  TesselFileController controller;
  std::vector<std::string> paths;
  controller.OnAddFile = [&](TesselFileController*, PItemIDList pidl) {
    paths.push_back(TesselPathBytes(pidl));
    OrbUTILS::DisposePIDL(pidl);
  };
  PItemIDList pidl = OrbUTILS::PathToPIDL(folder);
  controller.CheckDirectory(pidl);
  OrbUTILS::DisposePIDL(pidl);
  return paths;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A collection shown in a container whose view is idle at once, so that thumbnails are made.
struct Browser {
  explicit Browser(const QString& dir) {
    files.SetDirectory(dir);
    box = std::make_unique<TesselContainer>();
    box->SetView(&view);
    box->SetItemView(&iv);
    box->SetCollection(&files);
    view.SetIdleInterval(0);
  }
  ~Browser() {
    box->SetView(nullptr);
    box->SetItemView(nullptr);
    box->SetCollection(nullptr);
  }
  bool Idle() { return QTest::qWaitFor([&] { return view.IdleReached(); }, 5000); }
  bool Settled(int ms) { return QTest::qWaitFor([&] { return files.ThumbnailRequests()->Count() == 0; }, ms); }
  TesselFileCollection files;
  TesselStackView view;
  ColourItemView iv;
  std::unique_ptr<TesselContainer> box;
};

// Opens every named pipe of a folder for writing once, which ends an open for reading that
// waits on one: a test of the old behaviour then fails instead of hanging the suite.
void ReleasePipes(const std::string& dir) {
  for (const std::string& n : qxtest::ReadDirNames(dir)) {
    const std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
}

// What a thumbnail request of an item came to.
enum class Thumb { Made, Refused, Pending };

const char* ThumbText(Thumb t) { return t == Thumb::Made ? "thumbnail" : t == Thumb::Refused ? "no thumbnail" : "hangs"; }

// Asks for each picture item's thumbnail in turn and waits for it: what each one came to.
std::map<std::string, Thumb> AskEveryThumbnail(Browser& b, const std::string& dir, int waitMs) {
  std::map<std::string, Thumb> result;
  for (int i = 0; i < b.files.GetCount(); ++i) {
    auto* item = dynamic_cast<TesselImageFileItem*>(b.files.GetItem(i));
    if (!item) continue;
    item->LoadThumbnail(100, 100, b.box.get());
    if (!b.Settled(waitMs)) {
      result[item->GetFileNameBytes(false)] = Thumb::Pending;
      ReleasePipes(dir);
      b.Settled(10000);
      continue;
    }
    result[item->GetFileNameBytes(false)] = item->GraphicContainer() ? Thumb::Made : Thumb::Refused;
  }
  return result;
}

// Workers of freed processors have ended (a test leaves none behind).
bool WorkersEnded() { return QTest::qWaitFor([] { return TesselTaskProcessor::LiveWorkers() == 0; }, 10000); }

}  // namespace

// Every entry of the corpus, of a folder whose name is not UTF-8, of the deepest folder and of
// the big folder is handed out once, under a name that names it again.
TEST(FsCorpus, ControllerListsEveryEntryOnceByItsOwnBytes) {
  Scratch s;
  for (const std::string& e : s.corpus.Skipped()) std::printf("corpus: left out %s\n", e.c_str());
  const std::vector<std::string> folders = {s.corpus.Root(), s.corpus.Path("Dossier \xE9t\xE9"),
                                            s.corpus.Path(s.corpus.Deepest()), s.corpus.BigFolder()};
  for (const std::string& folder : folders) {
    const std::vector<std::string> paths = ControllerPaths(folder);
    std::vector<std::string> names;
    for (const std::string& p : paths) {
      ASSERT_EQ(p.rfind(folder + "/", 0), 0u) << Escaped(p);
      names.push_back(p.substr(folder.size() + 1));
      EXPECT_TRUE(Exists(p)) << "names nothing: " << Escaped(p);
    }
    const std::vector<std::string> expected = qxtest::ReadDirNames(folder);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "an entry listed twice";
    EXPECT_EQ(Sorted(names), expected) << Escaped(folder) << "\nlisted: " << Join(Sorted(names))
                                       << "\nreaddir: " << Join(expected);
  }
}

// The collection over the corpus: every entry once, folders (and links to folders) known as
// folders, every item's name opening its entry; freeing it ends at once.
TEST(FsCorpus, CollectionListsTheCorpus) {
  Scratch s;
  auto files = std::make_unique<TesselFileCollection>();
  files->SetDirectory(s.Root());
  const std::vector<std::string> listed = ItemNames(*files);
  EXPECT_EQ(Sorted(listed), qxtest::ReadDirNames(s.corpus.Root())) << Join(Sorted(listed));
  for (int i = 0; i < files->GetCount(); ++i) {
    auto* f = static_cast<TesselFileItem*>(files->GetItem(i));
    const std::string name = f->GetFileNameBytes(false);
    EXPECT_TRUE(Exists(f->GetFileNameBytes(true))) << Escaped(name);
    if (const FsCorpus::Entry* e = s.corpus.Find(name)) EXPECT_EQ(f->IsFolder(), e->folder) << Escaped(name);
    EXPECT_EQ(f->IsShortcut(), S_ISLNK([&] {
                struct stat st {};
                lstat(f->GetFileNameBytes(true).c_str(), &st);
                return st.st_mode;
              }()))
        << Escaped(name);
  }
  // Only pictures by name are picture items; folders never are.
  for (const char* name : {"picture.png", "caf\xE9.png", "pipe.png", "zero.png", "sparse.png"}) {
    const int i = files->IndexOf(QString::fromStdString(name));
    if (!s.corpus.Find(name)) continue;
    ASSERT_GE(i, 0) << Escaped(name);
    EXPECT_NE(dynamic_cast<TesselImageFileItem*>(files->GetItem(i)), nullptr) << Escaped(name);
  }
  const auto before = Clock::now();
  files.reset();
  EXPECT_LT(Seconds(before), 5.0) << "freeing the collection waited";
  // The big folder: every entry once (the controller lists it in every run; the collection,
  // which makes an item with its icon for each, in the long run).
  if (!qxtest::LongRun()) return;
  TesselFileCollection big;
  big.SetDirectory(QString::fromStdString(s.corpus.BigFolder()));
  EXPECT_EQ(big.GetCount(), FsCorpus::BigFolderEntries());
}

// Thumbnails over the whole corpus: each request ends (a pipe, socket, device or sparse file
// with a picture's name is refused without being read), good pictures get theirs, whatever
// their names; then freeing the browser ends at once. The table of outcomes is printed.
TEST(FsCorpus, ThumbnailsOverTheCorpusEndAndFreeingEndsAtOnce) {
  Scratch s;
  std::map<std::string, Thumb> result;
  auto b = std::make_unique<Browser>(s.Root());
  ASSERT_TRUE(b->Idle());
  result = AskEveryThumbnail(*b, s.corpus.Root(), 8000);
  // Freed with a request queued, so that closing meets a busy worker.
  for (int i = 0; i < b->files.GetCount(); ++i)
    if (auto* item = dynamic_cast<TesselImageFileItem*>(b->files.GetItem(i)); item && item->GraphicContainer()) {
      item->LoadThumbnail(4000, 4000, b->box.get());
      break;
    }
  const auto before = Clock::now();
  b.reset();
  EXPECT_LT(Seconds(before), 5.0) << "closing waited for the worker";
  ASSERT_TRUE(WorkersEnded());
  for (const auto& [name, outcome] : result) {
    const FsCorpus::Entry* e = s.corpus.Find(name);
    std::printf("thumbnail %-40s %s\n", Escaped(name).c_str(), ThumbText(outcome));
    EXPECT_NE(outcome, Thumb::Pending) << Escaped(name);
    if (!e) continue;
    switch (e->kind) {
      case FsCorpus::kPicture:
      case FsCorpus::kOddName: EXPECT_EQ(outcome, Thumb::Made) << Escaped(name); break;
      case FsCorpus::kFifo:
      case FsCorpus::kSocket:
      case FsCorpus::kDevice:
      case FsCorpus::kSparse: EXPECT_EQ(outcome, Thumb::Refused) << Escaped(name); break;
      case FsCorpus::kNoPermission:
        // Readable anyway for a user that passes permission bits.
        EXPECT_EQ(outcome, s.corpus.PermissionsHold() ? Thumb::Refused : Thumb::Made) << Escaped(name);
        break;
      default: break;
    }
  }
  if (!s.corpus.PermissionsHold()) std::printf("corpus: this user passes permission bits; no-read entries read\n");
  EXPECT_EQ(result["jpeg-named.png"], Thumb::Made);  // the contents decide
  EXPECT_EQ(result["truncated.png"], Thumb::Refused);
  EXPECT_EQ(result["text-named.jpg"], Thumb::Refused);
  EXPECT_EQ(result["link-to-picture.png"], Thumb::Made);
  EXPECT_EQ(result["broken-link.png"], Thumb::Refused);
  EXPECT_EQ(result["self-loop.png"], Thumb::Refused);
}

// A named pipe with a picture's name among pictures: its request is refused at once, the
// pictures after it get their thumbnails, and freeing the collection does not wait.
TEST(FsCorpus, NamedPipeWithAPictureNameHoldsNothingUp) {
  qxtest::TempDir tmp("tessel-pipe");
  const std::string dir = tmp.path();
  ASSERT_TRUE(qxtest::WriteBytes(dir + "/a.png", qxtest::PictureBytes("png")));
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0644), 0);
  ASSERT_TRUE(qxtest::WriteBytes(dir + "/z.png", qxtest::PictureBytes("png")));
  std::map<std::string, Thumb> result;
  {
    Browser b(QString::fromStdString(dir));
    b.files.Sort();
    ASSERT_TRUE(b.Idle());
    result = AskEveryThumbnail(b, dir, 5000);
  }
  ASSERT_TRUE(WorkersEnded());
  EXPECT_EQ(result["a.png"], Thumb::Made);
  EXPECT_EQ(result["pipe.png"], Thumb::Refused) << ThumbText(result["pipe.png"]);
  EXPECT_EQ(result["z.png"], Thumb::Made);
}

// Names that are not UTF-8: listed by the collection, and created, renamed and removed while it
// watches, under the names that name them.
TEST(FsCorpus, NamesThatAreNotUtf8AreListedAndFollowed) {
  qxtest::TempDir tmp("tessel-names");
  const std::string dir = tmp.path();
  ASSERT_TRUE(qxtest::WriteBytes(dir + "/caf\xE9.png", qxtest::PictureBytes("png")));
  ASSERT_EQ(mkdir((dir + "/Dossier \xE9t\xE9").c_str(), 0755), 0);
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  EXPECT_EQ(Sorted(ItemNames(files)), (std::vector<std::string>{"Dossier \xE9t\xE9", "caf\xE9.png"}));
  for (int i = 0; i < files.GetCount(); ++i) {
    auto* f = static_cast<TesselFileItem*>(files.GetItem(i));
    EXPECT_EQ(f->IsFolder(), f->GetFileNameBytes(false)[0] == 'D');
    EXPECT_TRUE(Exists(f->GetFileNameBytes(true)));
  }
  QTest::qWait(50);  // the watcher takes the folder
  auto settles = [&](std::vector<std::string> expected) {
    return QTest::qWaitFor([&] { return Sorted(ItemNames(files)) == Sorted(expected); }, 5000);
  };
  ASSERT_TRUE(FsCorpus::Create(dir + "/\xE9l\xE8ve.png"));
  ASSERT_TRUE(settles({"Dossier \xE9t\xE9", "caf\xE9.png", "\xE9l\xE8ve.png"})) << Join(ItemNames(files));
  ASSERT_TRUE(FsCorpus::Rename(dir + "/\xE9l\xE8ve.png", dir + "/\xE8l\xE9ve.png"));
  ASSERT_TRUE(settles({"Dossier \xE9t\xE9", "caf\xE9.png", "\xE8l\xE9ve.png"})) << Join(ItemNames(files));
  ASSERT_TRUE(FsCorpus::Remove(dir + "/caf\xE9.png"));
  ASSERT_TRUE(settles({"Dossier \xE9t\xE9", "\xE8l\xE9ve.png"})) << Join(ItemNames(files));
  ASSERT_TRUE(FsCorpus::RemoveTree(dir + "/Dossier \xE9t\xE9"));
  ASSERT_TRUE(settles({"\xE8l\xE9ve.png"})) << Join(ItemNames(files));
}

// The watcher reports a creation under the name's own bytes.
TEST(FsCorpus, WatcherReportsTheRealName) {
  qxtest::TempDir tmp("tessel-watch");
  const std::string dir = tmp.path();
  TesselFileController controller;
  std::vector<std::pair<unsigned long, std::string>> seen;
  controller.OnFileChange = [&](void*, unsigned long a, const std::string& n) { seen.push_back({a, n}); };
  PItemIDList pidl = OrbUTILS::PathToPIDL(dir);
  controller.CheckDirectory(pidl);
  OrbUTILS::DisposePIDL(pidl);
  const std::string file = dir + "/caf\xE9\nnew.png";
  ASSERT_TRUE(FsCorpus::Create(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000));
  EXPECT_EQ(seen.front(), std::make_pair(1ul, file));
}

namespace {

// One change of the live-change sweep, on a folder a collection watches.
struct Step {
  std::string what;
  std::function<bool()> apply;
};

// The changes users' programs make, drawn by a seeded generator over a small set of names (some
// not UTF-8, with control characters, with a picture's name on a pipe).
std::vector<Step> DrawSteps(const std::string& dir, unsigned seed, int count) {
  static const std::vector<std::string> names = {"a.png",       "b.jpg",         "caf\xE9.png", "new\nline.png",
                                                 "-dash.bmp",   ".hidden.png",   "Case.png",    "case.png",
                                                 "\xFF.gif",    "plain.txt",     "sub",         "Dossier \xE9t\xE9"};
  std::mt19937 random(seed);
  auto pick = [&] { return names[random() % names.size()]; };
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    const std::string a = pick(), b = pick();
    const std::string pa = dir + "/" + a, pb = dir + "/" + b;
    switch (random() % 9) {
      case 0: steps.push_back({"create " + Escaped(a), [=] { return FsCorpus::Create(pa, qxtest::PictureBytes("png")); }}); break;
      case 1: steps.push_back({"grow " + Escaped(a), [=] { return FsCorpus::Grow(pa); }}); break;
      case 2: steps.push_back({"truncate " + Escaped(a), [=] { return FsCorpus::Truncate(pa); }}); break;
      case 3: steps.push_back({"delete " + Escaped(a), [=] { return FsCorpus::RemoveTree(pa); }}); break;
      case 4: steps.push_back({"rename " + Escaped(a) + " to " + Escaped(b), [=] { return FsCorpus::Rename(pa, pb); }}); break;
      case 5: steps.push_back({"save over " + Escaped(a), [=] { return FsCorpus::SaveOver(pa, "saved"); }}); break;
      case 6: steps.push_back({"mkfifo " + Escaped(a), [=] { return mkfifo(pa.c_str(), 0644) == 0; }}); break;
      case 7:
        steps.push_back({"folder " + Escaped(a) + " with a file", [=] {
                           return mkdir(pa.c_str(), 0755) == 0 && FsCorpus::Create(pa + "/inside.png");
                         }});
        break;
      case 8: steps.push_back({"link " + Escaped(a) + " to " + Escaped(b), [=] { return symlink(b.c_str(), pa.c_str()) == 0; }}); break;
    }
  }
  return steps;
}

}  // namespace

// Live changes while the collection watches: after each burst settles, the list equals the
// folder, each entry once. A failure names the seed and the steps up to it.
TEST(FsCorpus, LiveChangesSettleToTheFolder) {
  unsigned first = 1, last = qxtest::LongRun() ? 200 : 4;
  if (const char* seeds = std::getenv("CLIPWAVE_SEEDS")) std::sscanf(seeds, "%u-%u", &first, &last);
  const int steps = qxtest::LongRun() ? 60 : 24;
  double budget = 600;
  if (const char* b = std::getenv("CLIPWAVE_LONG_SECONDS")) budget = std::atof(b);
  const auto start = Clock::now();
  for (unsigned seed = first; seed <= last; ++seed) {
    if (qxtest::LongRun() && Seconds(start) > budget) {
      std::printf("live changes: time budget spent after seed %u\n", seed - 1);
      break;
    }
    qxtest::TempDir tmp("tessel-live");
    const std::string dir = tmp.path();
    TesselFileCollection files;
    files.SetDirectory(QString::fromStdString(dir));
    QTest::qWait(30);
    const std::vector<Step> plan = DrawSteps(dir, seed, steps);
    std::string done;
    for (size_t i = 0; i < plan.size(); ++i) {
      const bool applied = plan[i].apply();
      done += "\n  " + plan[i].what + (applied ? "" : " (refused)");
      // Bursts of three changes, then the list must settle to the folder.
      if (i % 3 != 2 && i + 1 != plan.size()) continue;
      const bool settled = QTest::qWaitFor([&] { return Sorted(ItemNames(files)) == qxtest::ReadDirNames(dir); }, 5000);
      ASSERT_TRUE(settled) << "seed " << seed << ", steps:" << done << "\nlisted: " << Join(Sorted(ItemNames(files)))
                           << "\nreaddir: " << Join(qxtest::ReadDirNames(dir));
    }
  }
}

// The watched folder itself renamed or removed while it is watched: no crash, nothing reported
// under names that name nothing, removals followed, and freeing ends at once.
TEST(FsCorpus, WatchedFolderRenamedOrRemoved) {
  for (bool remove : {false, true}) {
    qxtest::TempDir tmp("tessel-gone");
    const std::string dir = tmp.path() + "/watched";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const char* n : {"a.png", "b.png"}) ASSERT_TRUE(FsCorpus::Create(dir + "/" + n));
    auto files = std::make_unique<TesselFileCollection>();
    files->SetDirectory(QString::fromStdString(dir));
    ASSERT_EQ(files->GetCount(), 2);
    QTest::qWait(30);
    if (remove) {
      ASSERT_TRUE(FsCorpus::RemoveTree(dir));
      EXPECT_TRUE(QTest::qWaitFor([&] { return files->GetCount() == 0; }, 5000));
    } else {
      ASSERT_TRUE(FsCorpus::Rename(dir, dir + "-moved"));
      FsCorpus::Create(dir + "-moved/c.png");
      FsCorpus::Remove(dir + "-moved/a.png");
      // The removal is followed by name; the creation, reported under the old folder's path,
      // names nothing and is left out.
      EXPECT_TRUE(QTest::qWaitFor([&] { return ItemNames(*files) == std::vector<std::string>{"b.png"}; }, 5000))
          << Join(ItemNames(*files));
    }
    const auto before = Clock::now();
    files.reset();
    EXPECT_LT(Seconds(before), 5.0);
  }
}

// Freeing a collection while its watcher pours in changes from a busy folder ends at once.
TEST(FsCorpus, FreedWhileChangesPourIn) {
  qxtest::TempDir tmp("tessel-busy");
  const std::string dir = tmp.path();
  auto files = std::make_unique<TesselFileCollection>();
  files->SetDirectory(QString::fromStdString(dir));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      const std::string p = dir + "/f" + std::to_string(i % 50) + ".png";
      FsCorpus::Create(p);
      if (i % 3 == 0) FsCorpus::Remove(p);
    }
  });
  QTest::qWait(200);
  const auto before = Clock::now();
  files.reset();
  const double took = Seconds(before);
  stop = true;
  writer.join();
  EXPECT_LT(took, 5.0);
}

// Saving the way editors do (a new file renamed over the old one) leaves one entry of that name;
// a file the filters left out renamed to a name they accept joins the list; a creation reported
// for an entry already listed lists it once.
TEST(FsCorpus, RenamesOverEntriesAndIntoTheFilter) {
  qxtest::TempDir tmp("tessel-save");
  const std::string dir = tmp.path();
  ASSERT_TRUE(FsCorpus::Create(dir + "/doc.png"));
  ASSERT_TRUE(FsCorpus::Create(dir + "/other.png"));
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  QTest::qWait(30);
  auto settles = [&](std::vector<std::string> expected) {
    return QTest::qWaitFor([&] { return Sorted(ItemNames(files)) == Sorted(expected); }, 5000);
  };
  ASSERT_TRUE(FsCorpus::Rename(dir + "/other.png", dir + "/doc.png"));
  EXPECT_TRUE(settles({"doc.png"})) << Join(ItemNames(files));
  ASSERT_TRUE(FsCorpus::SaveOver(dir + "/doc.png", "saved"));
  EXPECT_TRUE(settles({"doc.png"})) << Join(ItemNames(files));
  files.ChangeFile(nullptr, FILE_ACTION_ADDED, dir + "/doc.png");
  EXPECT_EQ(ItemNames(files), std::vector<std::string>{"doc.png"});

  files.GetFilters()->SetExtensions("*.png");
  ASSERT_TRUE(FsCorpus::Create(dir + "/draft.tmp"));
  QTest::qWait(100);
  EXPECT_EQ(ItemNames(files), std::vector<std::string>{"doc.png"});
  ASSERT_TRUE(FsCorpus::Rename(dir + "/draft.tmp", dir + "/final.png"));
  EXPECT_TRUE(settles({"doc.png", "final.png"})) << Join(ItemNames(files));
}

// A rename followed at once by the removal of the new name (the collection handles the rename
// when the new name is already gone) leaves nothing behind.
TEST(FsCorpus, RenameThenRemovalBeforeTheReportIsHandled) {
  qxtest::TempDir tmp("tessel-quick");
  const std::string dir = tmp.path();
  ASSERT_TRUE(FsCorpus::Create(dir + "/b.jpg"));
  ASSERT_TRUE(FsCorpus::Create(dir + "/keep.png"));
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  QTest::qWait(30);
  // No report is handled between the two: the GUI thread takes none here.
  ASSERT_TRUE(FsCorpus::Rename(dir + "/b.jpg", dir + "/c.gif"));
  ASSERT_TRUE(FsCorpus::Remove(dir + "/c.gif"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ItemNames(files) == std::vector<std::string>{"keep.png"}; }, 5000))
      << Join(ItemNames(files));
}

// More changes than the system queues for a watch (16384 by default): the watcher says that
// changes were lost, and the collection lists the folder again, so that it ends equal to the
// folder. The burst is made while the GUI thread does not take reports, so the queue overflows.
// The whole burst runs with CLIPWAVE_LONG=1; in CI the collection's part runs alone.
TEST(FsCorpus, LostChangesRelistTheFolder) {
  qxtest::TempDir tmp("tessel-burst");
  const std::string dir = tmp.path();
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  QTest::qWait(30);
  if (!qxtest::LongRun()) {
    ASSERT_TRUE(FsCorpus::Create(dir + "/unseen.png"));
    files.ChangeFile(nullptr, FILE_ACTION_CHANGES_LOST, dir);
    EXPECT_EQ(ItemNames(files), std::vector<std::string>{"unseen.png"});
    return;
  }
  int queued = 16384;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%d", &queued) != 1) queued = 16384;
    std::fclose(f);
  }
  for (int i = 0; i < queued + 2000; ++i) FsCorpus::Create(dir + "/f" + std::to_string(i), QByteArray());
  // The folder no longer changes: it is read once, and the list compared only once its count
  // is reached.
  const std::vector<std::string> expected = qxtest::ReadDirNames(dir);
  const bool settled = QTest::qWaitFor(
      [&] { return files.GetCount() == static_cast<int>(expected.size()) && Sorted(ItemNames(files)) == expected; },
      240000);
  EXPECT_TRUE(settled) << files.GetCount() << " listed of " << expected.size();
}

// A burst of more changes than the watcher hands over one by one, made while the GUI thread
// takes no reports: they come as one report of lost changes (the list reads its folder again),
// not change by change, and the collection ends equal to the folder.
TEST(FsCorpus, ABurstIsReportedAsLostChanges) {
  qxtest::TempDir tmp("tessel-burst-watch");
  const std::string dir = tmp.path();
  constexpr int kFiles = 3000;
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  TesselThreadFilesUpdating watcher;
  int reports = 0, lost = 0;
  watcher.OnFileChange = [&](void*, unsigned long action, const std::string&) {
    ++reports;
    if (action == FILE_ACTION_CHANGES_LOST) ++lost;
  };
  PItemIDList pidl = OrbUTILS::PathToPIDL(dir);
  watcher.SetPidl(pidl);
  OrbUTILS::DisposePIDL(pidl);
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(FsCorpus::Create(dir + "/f" + std::to_string(i), QByteArray()));
  const std::vector<std::string> expected = qxtest::ReadDirNames(dir);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(QTest::qWaitFor([&] { return lost > 0 || reports >= kFiles; }, 120000)) << reports << " reports";
  EXPECT_EQ(lost, 1);
  EXPECT_LT(reports, kFiles / 2);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return files.GetCount() == kFiles && Sorted(ItemNames(files)) == expected; }, 120000))
      << files.GetCount() << " listed of " << kFiles;
}

// The program opens a source only when its size says it may hold a movie (more than 1024
// bytes): the size of anything but a regular file is 0, found without opening it, so a pipe,
// socket or device with a media name is refused at once.
TEST(FsCorpus, SourceSizesRefuseWhatIsNotARegularFile) {
  Scratch s;
  for (const FsCorpus::Entry& e : s.corpus.Entries()) {
    const std::string path = s.corpus.Path(e.name);
    const auto before = Clock::now();
    const int64_t size = OrbUTILS::FileSize(path);
    EXPECT_LT(Seconds(before), 5.0) << Escaped(e.name);
    struct stat st {};
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(size, regular ? static_cast<int64_t>(st.st_size) : 0) << Escaped(e.name);
  }
  EXPECT_EQ(OrbUTILS::FileSize(s.corpus.Path("sparse.png")), int64_t(1) << 30);
}

// A folder whose name is not UTF-8 is entered by its item's id list: its entries are listed and
// followed, and the level above is listed again. Qt's text of its name names another folder
// (one named so in UTF-8): that text lists nothing rather than the other folder.
TEST(FsCorpus, AFolderWhoseNameIsNotUtf8IsEnteredByItsItem) {
  qxtest::TempDir tmp("tessel-enter");
  const std::string dir = tmp.path();
  const std::string folder = dir + "/Dossier \xE9t\xE9";
  const std::string twin = dir + "/Dossier \xEF\xBF\xBDt\xEF\xBF\xBD";  // valid UTF-8, the same text
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(twin.c_str(), 0755), 0);
  ASSERT_TRUE(qxtest::WriteBytes(folder + "/photo \xE9.png", qxtest::PictureBytes("png")));
  ASSERT_TRUE(FsCorpus::Create(twin + "/other.png"));
  const QString text = QFile::decodeName(QByteArray::fromStdString(folder));
  ASSERT_EQ(text, QString::fromStdString(twin));
  {
    TesselFileCollection byText;
    byText.SetDirectory(text);
    EXPECT_EQ(ItemNames(byText), std::vector<std::string>{}) << Join(ItemNames(byText));
    EXPECT_EQ(byText.FolderPidl(), nullptr);
  }
  TesselFileCollection files;
  files.SetDirectory(QString::fromStdString(dir));
  TesselFileItem* item = nullptr;
  for (int i = 0; i < files.GetCount(); ++i)
    if (auto* f = static_cast<TesselFileItem*>(files.GetItem(i)); f->GetFileNameBytes(true) == folder) item = f;
  ASSERT_NE(item, nullptr);
  files.SetDirectory(item->Pidl());
  EXPECT_EQ(ItemNames(files), std::vector<std::string>{"photo \xE9.png"}) << Join(ItemNames(files));
  EXPECT_EQ(files.Directory(), text);
  QTest::qWait(50);  // the watcher takes the folder
  ASSERT_TRUE(FsCorpus::Create(folder + "/new.png"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Sorted(ItemNames(files)) == std::vector<std::string>{"new.png", "photo \xE9.png"}; }, 5000))
      << Join(ItemNames(files));
  ASSERT_TRUE(files.CanLevelUp());
  files.LevelUp();
  EXPECT_EQ(Sorted(ItemNames(files)), qxtest::ReadDirNames(dir)) << Join(ItemNames(files));
}
