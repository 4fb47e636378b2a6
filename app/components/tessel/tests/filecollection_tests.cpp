// The file collection on a temporary folder: listing, filters, patterns, the watcher's changes
// while it watches, sorting and thumbnails made in the background.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>
#include <utility>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include "qxtest/tools.h"
#include "test_views.h"
#include "orb/orb_gui.h"
#include "tessel/tesselfilecollection.h"

namespace {

QString Touch(const QString& dir, const QString& name, const QByteArray& bytes = "x") {
  QFile f(dir + "/" + name);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return f.fileName();
}

QStringList Names(TesselFileCollection& c) {
  QStringList names;
  for (int i = 0; i < c.GetCount(); ++i) names << static_cast<TesselFileItem*>(c.GetItem(i))->GetFileName(false);
  return names;
}

struct Folder {
  Folder() : dir(QString::fromStdString(tmp.path())) {}
  qxtest::TempDir tmp{"tessel-files"};
  QString dir;
};

QString SavePicture(const QString& dir, const QString& name, int w, int h, QColor colour = QColor(200, 30, 30)) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(colour);
  const QString path = dir + "/" + name;
  EXPECT_TRUE(picture.save(path)) << name.toStdString();
  return path;
}

// A folder's collection shown in a container whose view is idle at once.
struct Browser {
  explicit Browser(const QString& dir) {
    files.SetDirectory(dir);
    files.Sort();
    box = std::make_unique<TesselContainer>();
    box->SetView(&view);
    box->SetItemView(&iv);
    box->SetCollection(&files);
    view.SetIdleInterval(0);
  }
  ~Browser() { Unbind(); }
  bool Idle() { return QTest::qWaitFor([&] { return view.IdleReached(); }, 5000); }
  TesselImageFileItem* Item(int i) { return dynamic_cast<TesselImageFileItem*>(files.GetItem(i)); }
  void Unbind() {
    if (!box) return;
    box->SetView(nullptr);
    box->SetItemView(nullptr);
    box->SetCollection(nullptr);
  }
  bool Settled() { return QTest::qWaitFor([&] { return files.ThumbnailRequests()->Count() == 0; }, 10000); }
  TesselFileCollection files;
  TesselStackView view;
  ColourItemView iv;
  std::unique_ptr<TesselContainer> box;
};

// A handler that gives a picture after a while, so that the test can act while it is made.
struct SlowLoader {
  void Attach(TesselFileCollection& files) {
    files.AllowDefaultThumbLoading = false;
    files.OnLoadThumb = [this](TesselFileCollection*, const QString&, QImage& image, bool&) {
      thread = QThread::currentThread();
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      image = QImage(400, 200, QImage::Format_ARGB32);
      image.fill(QColor(10, 200, 10));
    };
  }
  bool Started() { return QTest::qWaitFor([&] { return started.load(); }, 5000); }
  std::atomic<bool> started{false};
  std::atomic<QThread*> thread{nullptr};
};

// What a request names may go while its thumbnail is made: the container (unbound and freed) or
// the item (extracted and freed). Its completion touches neither; the rest carries on.
TEST(FileCollection, ContainerOrItemFreedWhileItsThumbnailIsMadeIsNotTouched) {
  Folder f;
  SavePicture(f.dir, "a.png", 50, 50);
  SavePicture(f.dir, "b.png", 50, 50);
  for (bool container : {true, false}) {
    Browser b(f.dir);
    SlowLoader loader;
    loader.Attach(b.files);
    ASSERT_TRUE(b.Idle());
    b.Item(0)->LoadThumbnail(100, 100, b.box.get());
    ASSERT_TRUE(loader.Started());
    if (container) {
      b.Unbind();
      b.box.reset();
    } else {
      delete b.files.Extract(0);
    }
    ASSERT_TRUE(b.Settled()) << container;
    EXPECT_NE(loader.thread.load(), QThread::currentThread());
    if (container) {
      // The thumbnail still reaches the item, which is the collection's.
      ASSERT_NE(b.Item(0)->GraphicContainer(), nullptr);
      EXPECT_EQ(b.Item(0)->GraphicContainer()->GetGraphic()->GetImage().size(), QSize(200, 100));
      EXPECT_EQ(b.Item(0)->ImageWidth, 400);
    } else {
      ASSERT_EQ(b.files.GetCount(), 1);
      EXPECT_EQ(b.Item(0)->GraphicContainer(), nullptr);
      EXPECT_FALSE(b.Item(0)->SkipLoadingThumbnail());
    }
  }
}

TEST(FileCollection, ContainerUnboundBeforeItsRequestIsTakenDropsIt) {
  Folder f;
  SavePicture(f.dir, "a.png", 50, 50);
  Browser b(f.dir);
  // Not idle yet: the request waits in the collection for the view's idle state.
  b.view.SetIdleInterval(60000);
  b.view.ResetIdle();
  b.Item(0)->LoadThumbnail(100, 100, b.box.get());
  ASSERT_EQ(b.files.ThumbnailRequests()->Count(), 1);
  b.Unbind();
  EXPECT_EQ(b.files.ThumbnailRequests()->Count(), 0);
}

// The thumbnail covers the request keeping the picture's proportions, but is never larger than
// the picture nor, on a side, more than 16 times the request's larger side.
TEST(FileCollection, ThumbnailSizesAreBounded) {
  struct Case {
    int pw, ph, rw, rh, tw, th;
  } cases[] = {
      {1000, 500, 100, 100, 200, 100},  // covers the request
      {1000, 500, 100, 200, 400, 200},
      {1600, 100, 100, 100, 1600, 100},  // 16:1 still covers it
      {50, 40, 100, 100, 50, 40},        // a small picture as it is
      {150, 50, 100, 100, 150, 50},      // not enlarged to cover
      {2, 20000, 100, 100, 1, 1600},     // thin: was 100 x 1,000,000
      {20000, 2, 100, 100, 1600, 1},
      {100000, 1000, 100, 100, 1600, 16},
  };
  TesselFileCollection files;
  for (const Case& c : cases) {
    TesselTaskLoadThumbnail task(&files, c.rw, c.rh, nullptr, nullptr, QString());
    int w = -1, h = -1;
    files.OnGenerateThumb = [&](TesselFileCollection*, const QImage& picture, int tw, int th, QImage& thumb) {
      w = tw;
      h = th;
      thumb = picture;
    };
    // The size only: the handler is given it and the picture is never scaled.
    const QImage picture(c.pw, c.ph, QImage::Format_Mono);
    task.GetThumbnailImage(picture);
    EXPECT_EQ(QSize(w, h), QSize(c.tw, c.th)) << c.pw << "x" << c.ph << " at " << c.rw << "x" << c.rh;
  }
}

TEST(FileCollection, ThinPictureGetsASmallThumbnail) {
  Folder f;
  SavePicture(f.dir, "thin.png", 2, 20000);
  Browser b(f.dir);
  ASSERT_TRUE(b.Idle());
  b.Item(0)->LoadThumbnail(100, 100, b.box.get());
  ASSERT_TRUE(b.Settled());
  ASSERT_NE(b.Item(0)->GraphicContainer(), nullptr);
  EXPECT_EQ(b.Item(0)->GraphicContainer()->GetGraphic()->GetImage().size(), QSize(1, 1600));
  EXPECT_EQ(b.Item(0)->ImageHeight, 20000);
}

// A picture beyond the reader's allocation limit is read at its thumbnail's size (the limit is
// lowered here so that a small file stands for a very large one).
TEST(FileCollection, PictureBeyondTheReadersLimitStillGetsAThumbnail) {
  Folder f;
  SavePicture(f.dir, "large.jpg", 1200, 900, QColor(30, 30, 200));
  SavePicture(f.dir, "large.png", 1200, 900, QColor(30, 30, 200));
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(1);  // MB
  {
    Browser b(f.dir);
    ASSERT_TRUE(b.Idle());
    for (int i = 0; i < 2; ++i) {
      b.Item(i)->LoadThumbnail(100, 100, b.box.get());
      ASSERT_TRUE(b.Settled());
      EXPECT_FALSE(b.Item(i)->SkipLoadingThumbnail()) << i;
      ASSERT_NE(b.Item(i)->GraphicContainer(), nullptr) << i;
      const QImage thumb = b.Item(i)->GraphicContainer()->GetGraphic()->GetImage();
      EXPECT_EQ(thumb.size(), QSize(133, 100)) << i;
      const QColor c = thumb.pixelColor(60, 50);
      EXPECT_LT(std::abs(c.blue() - 200) + std::abs(c.red() - 30), 20) << i;
      EXPECT_EQ(b.Item(i)->ImageWidth, 1200) << i;
      EXPECT_EQ(b.Item(i)->ImageHeight, 900) << i;
    }
  }
  QImageReader::setAllocationLimit(limit);
}

// Where the picture comes from: the file, the application's handler on the worker thread, or
// in the synchronous mode no handler at all.
TEST(FileCollection, ThumbnailSourcesFollowTheLoadingSettings) {
  Folder f;
  SavePicture(f.dir, "red.png", 300, 300, QColor(200, 30, 30));
  Touch(f.dir, "zbroken.png", "not a picture");
  const QColor red(200, 30, 30), green(10, 200, 10);
  struct Case {
    bool allowDefault;
    TesselThumbLoadCallbackMode mode;
    bool handlerDefaultLoading;
    int item;            // 0 the picture, 1 the damaged file
    int calls;           // of the handler
    bool made;
    QColor colour;
  } cases[] = {
      {true, tlcmAsync, false, 0, 0, true, red},      // the file first: no call
      {true, tlcmAsync, false, 1, 1, true, green},    // the file fails: the handler's picture
      {false, tlcmAsync, false, 0, 1, true, green},   // the handler first
      {false, tlcmSync, false, 0, 0, true, red},      // synchronous: no event, the file
      {false, tlcmSync, false, 1, 0, false, QColor()},
      {true, tlcmSync, false, 1, 0, false, QColor()},
  };
  for (const Case& c : cases) {
    Browser b(f.dir);
    ASSERT_EQ(b.files.GetCount(), 2);
    b.files.AllowDefaultThumbLoading = c.allowDefault;
    b.files.ThumbLoadCallbackMode = c.mode;
    std::atomic<int> calls{0};
    std::atomic<QThread*> thread{nullptr};
    b.files.OnLoadThumb = [&](TesselFileCollection*, const QString&, QImage& image, bool&) {
      ++calls;
      thread = QThread::currentThread();
      image = QImage(300, 300, QImage::Format_ARGB32);
      image.fill(green);
    };
    QThread* completedOn = nullptr;
    b.files.OnCollectionChange = [&](void*, TesselEventDescription*) { completedOn = QThread::currentThread(); };
    ASSERT_TRUE(b.Idle());
    TesselImageFileItem* item = b.Item(c.item);
    item->LoadThumbnail(100, 100, b.box.get());
    ASSERT_TRUE(b.Settled());
    const std::string at = std::to_string(&c - cases);
    EXPECT_EQ(calls.load(), c.calls) << at;
    if (c.calls) EXPECT_NE(thread.load(), QThread::currentThread()) << at;
    EXPECT_EQ(completedOn, QThread::currentThread()) << at;
    ASSERT_EQ(item->GraphicContainer() != nullptr, c.made) << at;
    EXPECT_EQ(item->SkipLoadingThumbnail(), !c.made) << at;
    if (c.made) EXPECT_EQ(item->GraphicContainer()->GetGraphic()->GetImage().pixelColor(50, 50), c.colour) << at;
    b.files.OnCollectionChange = nullptr;
    b.files.OnLoadThumb = nullptr;
  }
}

// A handler that asks for the file gets it; one that throws counts as no picture; a thumbnail
// maker that throws counts as failure.
TEST(FileCollection, ThumbnailHandlersThatFailOrDefer) {
  Folder f;
  SavePicture(f.dir, "red.png", 300, 300, QColor(200, 30, 30));
  {
    Browser b(f.dir);
    b.files.AllowDefaultThumbLoading = false;
    b.files.OnLoadThumb = [](TesselFileCollection*, const QString&, QImage&, bool& defaultLoading) {
      defaultLoading = true;
    };
    std::atomic<int> sizes{0};
    b.files.OnGenerateThumb = [&](TesselFileCollection*, const QImage& picture, int w, int h, QImage& thumb) {
      sizes = w * 1000 + h;
      thumb = picture.scaled(w, h);
    };
    ASSERT_TRUE(b.Idle());
    b.Item(0)->LoadThumbnail(100, 100, b.box.get());
    ASSERT_TRUE(b.Settled());
    ASSERT_NE(b.Item(0)->GraphicContainer(), nullptr);
    EXPECT_EQ(sizes.load(), 100 * 1000 + 100);
    EXPECT_EQ(b.Item(0)->GraphicContainer()->GetGraphic()->GetImage().pixelColor(50, 50), QColor(200, 30, 30));
  }
  {
    Browser b(f.dir);
    b.files.OnGenerateThumb = [](TesselFileCollection*, const QImage&, int, int, QImage&) {
      throw std::runtime_error("no thumbnail");
    };
    ASSERT_TRUE(b.Idle());
    b.Item(0)->LoadThumbnail(100, 100, b.box.get());
    ASSERT_TRUE(b.Settled());
    EXPECT_EQ(b.Item(0)->GraphicContainer(), nullptr);
    EXPECT_TRUE(b.Item(0)->SkipLoadingThumbnail());
  }
}

TEST(FilePatterns, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;
  } cases[] = {
      {"Pictures|*.bmp;*.jpg|All|*.*", "*.bmp;*.jpg"},
      {"*.bmp;*.*", "*.*;*.bmp"},
      {"bmp; *.png ;x;*.", "*.png;*."},
      {"", ""},
  };
  for (const Case& c : cases) {
    TesselPatternList p;
    p.Parse(c.text);
    EXPECT_EQ(p.Format(), QString(c.formatted)) << c.text;
  }
  TesselFileCollection files;
  EXPECT_EQ(files.HasThumbFiles(), QString("*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.tiff;*.exif;*.wmf;*.emf"));
  TesselPatternList jpg;
  jpg.Parse("*.jpg");
  EXPECT_TRUE(jpg.Matches("/a/PHOTO.JPG"));
  EXPECT_FALSE(jpg.Matches("/a/noext"));
  EXPECT_FALSE(jpg.Matches("/a.jpg/noext"));
  TesselPatternList all;
  all.Parse("*.bmp;*.*");
  EXPECT_TRUE(all.Matches("/a/noext"));
}

TEST(FileCollection, ListsFiltersAndSorts) {
  Folder f;
  Touch(f.dir, "b.png");
  Touch(f.dir, "a.txt");
  Touch(f.dir, ".hidden");
  QDir(f.dir).mkdir("sub");
  TesselFileCollection files;
  files.SetDirectory(f.dir);
  files.GetSelectedItems()->Select(0);
  files.Sort();
  EXPECT_EQ(Names(files), (QStringList{"sub", ".hidden", "a.txt", "b.png"}));
  // A selection made before the reordering would name other items: it is cleared.
  EXPECT_EQ(files.GetSelectedItems()->GetCount(), 0);
  EXPECT_NE(dynamic_cast<TesselImageFileItem*>(files.GetItem(3)), nullptr);
  EXPECT_EQ(dynamic_cast<TesselImageFileItem*>(files.GetItem(2)), nullptr);
  auto* sub = static_cast<TesselFileItem*>(files.GetItem(0));
  EXPECT_TRUE(sub->IsFolder());
  EXPECT_EQ(sub->GetFileName(true), f.dir + "/sub");
  EXPECT_EQ(files.IndexOf(QString("A.TXT")), 2);

  files.GetFilters()->SetShowHidden(false);
  files.Sort();
  EXPECT_EQ(Names(files), (QStringList{"sub", "a.txt", "b.png"}));
  files.GetFilters()->SetExtensions("*.png");
  files.Sort();
  EXPECT_EQ(Names(files), (QStringList{"sub", "b.png"}));
  files.GetFilters()->SetShowFolders(false);
  EXPECT_EQ(Names(files), (QStringList{"b.png"}));

  EXPECT_TRUE(files.CanLevelUp());
  files.LevelUp();
  EXPECT_EQ(files.Directory(), f.dir);
  EXPECT_EQ(files.IndexOf(QFileInfo(f.dir).fileName()), -1);  // folders are filtered out now
  files.GetFilters()->SetShowFolders(true);
  EXPECT_GE(files.IndexOf(QFileInfo(f.dir).fileName()), 0);
}

// The browser demo's order at its end: the view its change handler reads is destroyed before
// the collection, which then frees its items without calling the handler.
TEST(FileCollection, DestroyedAfterItsHandlersOwnerWithoutCallingIt) {
  Folder f;
  Touch(f.dir, "a.png");
  Touch(f.dir, "b.txt");
  int changes = 0;
  {
    TesselFileCollection files;
    auto view = std::make_unique<TesselStackView>();
    files.SetDirectory(f.dir);
    ASSERT_EQ(files.GetCount(), 2);
    files.OnCollectionChange = [&](void*, TesselEventDescription*) {
      ++changes;
      view->GetSelectedItems()->GetCount();
    };
    view.reset();
  }
  EXPECT_EQ(changes, 0);
}

TEST(FileCollection, EmptyAndUnknownDirectories) {
  TesselFileCollection files;
  files.SetDirectory("");
  EXPECT_EQ(files.GetCount(), 0);
  files.LevelUp();
  EXPECT_EQ(files.FolderPidl(), nullptr);
  files.SetDirectory("mycomputer");  // not the special name: parsed as a path, which names nothing
  EXPECT_EQ(files.GetCount(), 0);
  EXPECT_EQ(files.FolderPidl(), nullptr);
  files.SetDirectory("MyComputer");
  EXPECT_GT(files.GetCount(), 0);
  EXPECT_FALSE(files.CanLevelUp());
}

TEST(FileItem, WithoutCollectionOrIdList) {
  TesselFileItem empty;
  EXPECT_EQ(empty.IconIndex, -1);
  EXPECT_EQ(empty.GetFileName(true), QString());
  EXPECT_FALSE(empty.IsFolder());
  Folder f;
  TesselFileItem loose(OrbUTILS::PathToPIDL(f.dir.toStdString()));
  EXPECT_FALSE(loose.IsFolder());  // not in a file collection
  EXPECT_EQ(loose.GetFileName(false), QFileInfo(f.dir).fileName());
  EXPECT_EQ(loose.Caption(), QFileInfo(f.dir).fileName());
}

TEST(FileCollection, FollowsChangesWhileWatching) {
  Folder f;
  Touch(f.dir, "one.txt");
  TesselFileCollection files;
  files.SetDirectory(f.dir);
  ASSERT_EQ(Names(files), QStringList{"one.txt"});
  QTest::qWait(50);  // the watcher takes the folder

  Touch(f.dir, "two.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(files) == (QStringList{"one.txt", "two.txt"}); }, 5000));
  ASSERT_TRUE(QFile::rename(f.dir + "/one.txt", f.dir + "/three.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(files) == (QStringList{"three.txt", "two.txt"}); }, 5000));
  ASSERT_TRUE(QFile::remove(f.dir + "/two.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(files) == QStringList{"three.txt"}; }, 5000));
  // Changes inside a sub-folder are not reported.
  QDir(f.dir).mkdir("sub");
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.GetCount() == 2; }, 5000));
  Touch(f.dir + "/sub", "deep.txt");
  QTest::qWait(300);
  EXPECT_EQ(files.GetCount(), 2);
}

TEST(FileCollection, WatcherReportsActions) {
  Folder f;
  TesselFileController controller;
  using Change = std::pair<unsigned long, QString>;
  std::vector<Change> seen;
  controller.OnFileChange = [&](void*, unsigned long a, const std::string& n) {
    seen.push_back({a, QString::fromStdString(n)});
  };
  // Writes may be reported more than once: each step waits for the report it expects.
  auto saw = [&](const Change& c) { return std::find(seen.begin(), seen.end(), c) != seen.end(); };
  PItemIDList pidl = OrbUTILS::PathToPIDL(f.dir.toStdString());
  controller.CheckDirectory(pidl);
  OrbUTILS::DisposePIDL(pidl);
  const QString file = Touch(f.dir, "a.bin");
  ASSERT_TRUE(QTest::qWaitFor([&] { return saw({1ul, file}); }, 5000));
  EXPECT_EQ(seen.front(), Change(1ul, file));
  {
    QFile grow(file);
    grow.open(QIODevice::Append);
    grow.write("more");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return saw({3ul, file}); }, 5000));
  seen.clear();
  QFile::rename(file, f.dir + "/b.bin");
  // A name change is the old name, then the new one.
  auto renamed = [&] {
    std::vector<Change> names;
    for (const Change& c : seen)
      if (c.first != 3ul) names.push_back(c);
    return names;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return renamed().size() >= 2; }, 5000));
  EXPECT_EQ(renamed(), (std::vector<Change>{{4ul, file}, {5ul, f.dir + "/b.bin"}}));
}

// A handler that frees the controller while its change is reported: the exchange ends there,
// nothing touches the freed watcher, and no further change reaches the handler.
TEST(FileCollection, ControllerFreedByItsChangeHandler) {
  Folder f;
  struct State {
    TesselFileController* controller = new TesselFileController;
    int calls = 0;
  } state;
  // The closure is freed with the controller: it reads its capture before the delete only.
  state.controller->OnFileChange = [s = &state](void*, unsigned long, const std::string&) {
    State* st = s;
    ++st->calls;
    delete std::exchange(st->controller, nullptr);
  };
  PItemIDList pidl = OrbUTILS::PathToPIDL(f.dir.toStdString());
  state.controller->CheckDirectory(pidl);
  OrbUTILS::DisposePIDL(pidl);
  for (const char* name : {"a", "b", "c"}) Touch(f.dir, name);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.calls > 0; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(state.controller, nullptr);
}

TEST(FileCollection, ThumbnailsArriveOnTheGuiThread) {
  Folder f;
  QImage wide(1000, 500, QImage::Format_RGB32);
  wide.fill(QColor(200, 30, 30));
  ASSERT_TRUE(wide.save(f.dir + "/wide.png"));
  Touch(f.dir, "broken.png", "not a picture");
  TesselFileCollection files;
  files.SetDirectory(f.dir);
  files.Sort();
  ASSERT_EQ(Names(files), (QStringList{"broken.png", "wide.png"}));
  TesselStackView view;
  ColourItemView iv;
  TesselContainer box;
  box.SetView(&view);
  box.SetItemView(&iv);
  box.SetCollection(&files);
  view.SetIdleInterval(0);
  auto* broken = static_cast<TesselImageFileItem*>(files.GetItem(0));
  auto* item = static_cast<TesselImageFileItem*>(files.GetItem(1));
  std::vector<QThread*> changedOn;
  files.OnCollectionChange = [&](void*, TesselEventDescription*) { changedOn.push_back(QThread::currentThread()); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.IdleReached(); }, 5000));
  item->LoadThumbnail(100, 100, &box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->GraphicContainer() != nullptr; }, 5000));
  // The item was given its thumbnail on the GUI thread.
  ASSERT_FALSE(changedOn.empty());
  for (QThread* t : changedOn) EXPECT_EQ(t, QThread::currentThread());
  const QImage picture = item->GraphicContainer()->GetGraphic()->GetImage();
  EXPECT_EQ(picture.size(), QSize(200, 100));
  EXPECT_EQ(picture.pixelColor(50, 50), QColor(200, 30, 30));
  EXPECT_EQ(item->ImageWidth, 1000);
  item->LoadThumbnail(100, 100, &box);  // served by the thumbnail it has
  EXPECT_EQ(files.ThumbnailRequests()->Count(), 0);
  broken->LoadThumbnail(0, 0, &box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return broken->SkipLoadingThumbnail(); }, 5000));
  broken->LoadThumbnail(0, 0, &box);  // never asked again
  EXPECT_EQ(files.ThumbnailRequests()->Count(), 0);
  // The thumbnail again, now with its alpha channel.
  EXPECT_NE(dynamic_cast<TesselBitmapContainer*>(item->GraphicContainer()), nullptr);
  files.SetUseGdiplusGraphicContainer(true);
  EXPECT_EQ(item->GraphicContainer(), nullptr);
  item->LoadThumbnail(100, 100, &box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->GraphicContainer() != nullptr; }, 5000));
  auto* gdiplus = dynamic_cast<TesselGdiplusGraphicContainer*>(item->GraphicContainer());
  ASSERT_NE(gdiplus, nullptr);
  EXPECT_EQ(gdiplus->RefCount(), 1);  // the item's only
  ASSERT_NE(gdiplus->GetGraphic()->GdiplusBitmap(), nullptr);
  EXPECT_EQ(gdiplus->GetGraphic()->GdiplusBitmap()->format(), QImage::Format_ARGB32);
  const QImage* alpha = gdiplus->GetGraphic()->GdiplusBitmap();
  EXPECT_EQ(alpha->pixelColor(alpha->width() / 2, alpha->height() / 2), QColor(200, 30, 30)) << alpha->width();
  box.SetView(nullptr);
  box.SetItemView(nullptr);
  box.SetCollection(nullptr);
}

TEST(FileCollection, SystemImagesHoldEveryItemsIcon) {
  Folder f;
  Touch(f.dir, "notes.txt");
  Touch(f.dir, "picture.png");
  QDir(f.dir).mkdir("sub");
  TesselFileCollection files;
  EXPECT_EQ(files.SystemImages()->Width(), 32);
  files.SetDirectory(f.dir);
  ASSERT_EQ(files.GetCount(), 3);
  for (int i = 0; i < files.GetCount(); ++i) {
    auto* item = static_cast<TesselFileItem*>(files.GetItem(i));
    ASSERT_GE(item->IconIndex, 0) << item->GetFileName(false).toStdString();
    ASSERT_LT(item->IconIndex, files.SystemImages()->Count()) << item->GetFileName(false).toStdString();
    const QImage icon = files.SystemImages()->Get(item->IconIndex);
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon, OrbUTILS::SystemIcon(item->IconIndex, true)) << item->GetFileName(false).toStdString();
  }
  const int count = files.SystemImages()->Count();
  files.BindSystemImage(-1);
  files.BindSystemImage(0);
  EXPECT_EQ(files.SystemImages()->Count(), count);
}

// The size a paint's request becomes, while the view is not idle yet (so it waits in the
// collection), and one request per container.
TEST(FileCollection, RequestSizesAndOneRequestPerContainer) {
  Folder f;
  SavePicture(f.dir, "a.png", 10, 10);
  SavePicture(f.dir, "b.png", 10, 10);
  struct Case {
    int w, h, imageW, imageH, rw, rh;
  } cases[] = {
      {0, 0, 0, 0, 100, 100},       // none given: the minimum
      {50, 100, 0, 0, 100, 200},    // grown uniformly to the minimum
      {100, 50, 0, 0, 200, 100},
      {100, 100, 1000, 500, 100, 50},  // the picture's size known: fitted
  };
  for (const Case& c : cases) {
    Browser b(f.dir);
    b.view.SetIdleInterval(60000);
    b.view.ResetIdle();
    b.Item(0)->ImageWidth = c.imageW;
    b.Item(0)->ImageHeight = c.imageH;
    b.Item(0)->LoadThumbnail(c.w, c.h, b.box.get());
    ASSERT_EQ(b.files.ThumbnailRequests()->Count(), 1);
    auto* r = static_cast<TesselTaskLoadThumbnail*>(b.files.ThumbnailRequests()->GetTask(0));
    EXPECT_EQ(QSize(r->RequestedWidth, r->RequestedHeight), QSize(c.rw, c.rh)) << c.w << "x" << c.h;
    b.Item(1)->LoadThumbnail(c.w, c.h, b.box.get());  // the container has one outstanding
    EXPECT_EQ(b.files.ThumbnailRequests()->Count(), 1);
    EXPECT_EQ(b.files.Processor()->PendingTasks()->Count(), 0);
  }
}

TEST(FileCollection, ThumbnailSizeRules) {
  TesselFileCollection files;
  files.SetMinThumbnailWidth(99);
  EXPECT_EQ(files.MinThumbnailWidth(), 100);
  files.SetMinThumbnailWidth(150);
  EXPECT_EQ(files.MinThumbnailWidth(), 150);
  files.SetMinThumbnailWidth(100);
  TesselTaskLoadThumbnail task(&files, 100, 100, nullptr, nullptr, QString());
  QImage pic(1000, 500, QImage::Format_RGB32);
  EXPECT_EQ(task.GetThumbnailImage(pic).size(), QSize(200, 100));
  TesselTaskLoadThumbnail tall(&files, 100, 200, nullptr, nullptr, QString());
  EXPECT_EQ(tall.GetThumbnailImage(pic).size(), QSize(400, 200));
}

// A handler told of a change may free the file collection: while the folder is listed, when the
// watcher reports a new file, when a thumbnail arrives (the worker waits for that report) or
// fails, and when the thumbnails are dropped. The collection stops there and nothing touches it,
// its items, its processor or its controller again (ASan); nothing waits for ever.
TEST(FileCollection, AHandlerMayFreeTheCollectionItIsToldOf) {
  Folder f;
  SavePicture(f.dir, "a.png", 40, 40);
  SavePicture(f.dir, "b.png", 40, 40);
  Touch(f.dir, "c.png", "not a picture");
  enum Step { kListing, kWatcher, kThumbnail, kFailedThumbnail, kDropThumbnails };
  for (Step step : {kListing, kWatcher, kThumbnail, kFailedThumbnail, kDropThumbnails}) {
    auto* files = new TesselFileCollection;
    TesselStackView view;
    ColourItemView iv;
    TesselContainer box;
    box.SetView(&view);
    box.SetItemView(&iv);
    view.SetIdleInterval(0);
    bool armed = step == kListing, freed = false;
    files->OnCollectionChange = [&](void* sender, TesselEventDescription*) {
      if (!armed || freed) return;
      freed = true;
      delete static_cast<TesselFileCollection*>(sender);
    };
    files->SetDirectory(f.dir);
    if (!freed) {
      files->Sort();
      box.SetCollection(files);
      ASSERT_TRUE(QTest::qWaitFor([&] { return view.IdleReached(); }, 5000)) << step;
      auto item = [&](const char* name) { return static_cast<TesselImageFileItem*>(files->GetItem(files->IndexOf(QString(name)))); };
      if (step == kDropThumbnails) {
        item("a.png")->LoadThumbnail(100, 100, &box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("a.png")->GraphicContainer() != nullptr; }, 5000));
      }
      armed = true;
      switch (step) {
        case kWatcher:
          QTest::qWait(50);  // the watcher takes the folder
          Touch(f.dir, "d.txt");
          break;
        case kThumbnail: item("b.png")->LoadThumbnail(100, 100, &box); break;
        case kFailedThumbnail: item("c.png")->LoadThumbnail(100, 100, &box); break;
        case kDropThumbnails: files->SetUseGdiplusGraphicContainer(true); break;
        default: break;
      }
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return freed; }, 5000)) << step;
    EXPECT_EQ(box.Collection(), nullptr) << step;
    if (!freed) delete files;
    box.SetView(nullptr);
    box.SetItemView(nullptr);
  }
  QFile::remove(f.dir + "/d.txt");
}

}  // namespace

namespace {

// The folder's entries as the file system holds them, in order.
QStringList Entries(const QString& dir) {
  QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

QStringList SortedNames(TesselFileCollection& c) {
  QStringList names = Names(c);
  names.sort();
  return names;
}

// A collection freed by the change handler of a watcher report while Refresh stops the worker:
// the report is not delivered inside the wait (the listing that follows takes the file instead),
// and Refresh ends where the collection went.
TEST(FileCollection, FreedByAReportWhileRefreshStopsItsWorker) {
  Folder f;
  SavePicture(f.dir, "a.png", 50, 50);
  auto* files = new TesselFileCollection;
  files->SetDirectory(f.dir);
  ASSERT_EQ(files->GetCount(), 1);
  std::atomic<bool> started{false};
  files->AllowDefaultThumbLoading = false;
  files->OnLoadThumb = [&](TesselFileCollection*, const QString&, QImage&, bool&) {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  files->LoadThumbnail(100, 100, files->GetItem(0), nullptr);
  files->OnViewIdle(nullptr);  // handed to the worker at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
  bool freed = false;
  files->OnCollectionChange = [&](void*, TesselEventDescription*) {
    if (freed || files->IndexOf(QString("new.txt")) < 0) return;
    freed = true;
    delete files;
  };
  Touch(f.dir, "new.txt");
  // The watcher reads the change and posts its report meanwhile; nothing here delivers it.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  files->Refresh();
  EXPECT_TRUE(freed);
  if (!freed) delete files;
  QTest::qWait(50);
}

// Watched first, then read and listed: an entry made and one removed while the folder is listed
// reach the list when their reports come, which then holds the folder's entries.
TEST(FileCollection, ChangesMadeWhileListedAreKept) {
  Folder f;
  for (int i = 0; i < 200; ++i) Touch(f.dir, QString("f%1.txt").arg(i, 3, 10, QChar('0')));
  TesselFileCollection files;
  bool changed = false;
  files.OnCollectionChange = [&](void*, TesselEventDescription*) {
    if (changed || files.GetCount() != 50) return;
    changed = true;
    Touch(f.dir, "made.txt");
    // An entry read but not listed yet.
    for (const QString& name : Entries(f.dir))
      if (files.IndexOf(name) < 0 && name != "made.txt") {
        ASSERT_TRUE(QFile::remove(f.dir + "/" + name));
        break;
      }
  };
  files.SetDirectory(f.dir);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SortedNames(files) == Entries(f.dir); }, 5000))
      << SortedNames(files).size() << " listed of " << Entries(f.dir).size();
}

// The folder listed again while the watcher is about to read changes of the watch that the
// listing replaces: a file made after the names were read, reported by the new watch in the
// same read, still reaches the list.
struct HeldRead {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool armed = false, reached = false, released = false;
  static void Hook() {
    std::unique_lock<std::mutex> lock(m);
    if (!armed) return;
    armed = false;
    reached = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [] { return released; });
  }
  static void Release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
  HeldRead() {
    {
      std::lock_guard<std::mutex> lock(m);
      armed = reached = released = false;
    }
    TesselThreadFilesUpdating::BeforeRead = &Hook;
  }
  ~HeldRead() {
    Release();
    TesselThreadFilesUpdating::BeforeRead = nullptr;
  }
};

TEST(FileCollection, FileMadeWhileRelistedDuringAReadIsKept) {
  Folder f;
  for (int i = 0; i < 40; ++i) Touch(f.dir, QString("b%1.txt").arg(i));
  TesselFileCollection files;
  files.SetDirectory(f.dir);
  ASSERT_EQ(files.GetCount(), 40);
  HeldRead held;
  {
    std::lock_guard<std::mutex> lock(HeldRead::m);
    HeldRead::armed = true;
  }
  Touch(f.dir, "b40.txt");
  {
    std::unique_lock<std::mutex> lock(HeldRead::m);
    ASSERT_TRUE(HeldRead::cv.wait_for(lock, std::chrono::seconds(10), [] { return HeldRead::reached; }));
  }
  files.Refresh();  // a new watch, then the names: b40.txt is listed
  ASSERT_EQ(files.GetCount(), 41);
  Touch(f.dir, "b41.txt");  // made after the names were read, before the watcher reads
  HeldRead::Release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return SortedNames(files) == Entries(f.dir); }, 10000))
      << SortedNames(files).join(' ').toStdString();
}

// An item's kind follows its name: a picture saved through a temporary name stays a picture
// item in its place and gets a new thumbnail; a file renamed across kinds changes kind.
TEST(FileCollection, KindFollowsTheNameOnRenames) {
  Folder f;
  Touch(f.dir, "a.txt");
  SavePicture(f.dir, "photo.png", 40, 40);
  Touch(f.dir, "z.txt");
  Touch(f.dir, "x.dat");
  Browser b(f.dir);
  ASSERT_EQ(Names(b.files), (QStringList{"a.txt", "photo.png", "x.dat", "z.txt"}));
  ASSERT_TRUE(b.Idle());
  b.Item(1)->LoadThumbnail(100, 100, b.box.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Item(1)->GraphicContainer() != nullptr; }, 5000));
  EXPECT_EQ(b.Item(1)->ImageWidth, 40);

  // The editor writes the new content under a temporary name and renames it over the picture.
  {
    QImage content(60, 30, QImage::Format_RGB32);
    content.fill(QColor(20, 20, 200));
    ASSERT_TRUE(content.save(f.dir + "/photo.png.tmp~", "PNG"));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.files.IndexOf(QString("photo.png.tmp~")) >= 0; }, 5000));
  EXPECT_EQ(dynamic_cast<TesselImageFileItem*>(b.files.GetItem(b.files.IndexOf(QString("photo.png.tmp~")))), nullptr);
  ASSERT_TRUE(std::rename((f.dir + "/photo.png.tmp~").toLocal8Bit().constData(),
                          (f.dir + "/photo.png").toLocal8Bit().constData()) == 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.files.IndexOf(QString("photo.png.tmp~")) < 0; }, 5000));
  EXPECT_EQ(Names(b.files), (QStringList{"a.txt", "photo.png", "x.dat", "z.txt"}));
  ASSERT_NE(b.Item(1), nullptr) << "the saved picture is a plain item";
  // Its old thumbnail went with the old content; the new one is made on request.
  EXPECT_EQ(b.Item(1)->GraphicContainer(), nullptr);
  b.Item(1)->LoadThumbnail(100, 100, b.box.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.Item(1)->GraphicContainer() != nullptr; }, 5000));
  EXPECT_EQ(b.Item(1)->ImageWidth, 60);

  // Renames across kinds, both ways, keep the item's place.
  ASSERT_TRUE(QFile::rename(f.dir + "/x.dat", f.dir + "/x.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.files.IndexOf(QString("x.png")) == 2; }, 5000));
  EXPECT_NE(b.Item(2), nullptr);
  ASSERT_TRUE(QFile::rename(f.dir + "/x.png", f.dir + "/x.bin"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.files.IndexOf(QString("x.bin")) == 2; }, 5000));
  EXPECT_EQ(b.Item(2), nullptr);
  EXPECT_NE(b.files.GetItem(2), nullptr);
  EXPECT_EQ(Names(b.files), (QStringList{"a.txt", "photo.png", "x.bin", "z.txt"}));
}

// Found by the random tester: a file renamed to a name the filters refuse leaves the list.
TEST(FileCollection, RenamedPastTheFiltersLeavesTheList) {
  Folder f;
  SavePicture(f.dir, "a.png", 20, 20);
  TesselFileCollection files;
  files.GetFilters()->SetExtensions("*.png");
  files.SetDirectory(f.dir);
  ASSERT_EQ(Names(files), QStringList{"a.png"});
  ASSERT_TRUE(QFile::rename(f.dir + "/a.png", f.dir + "/a.dat"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return files.GetCount() == 0; }, 5000)) << Names(files).join(' ').toStdString();
  ASSERT_TRUE(QFile::rename(f.dir + "/a.dat", f.dir + "/b.png"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Names(files) == QStringList{"b.png"}; }, 5000));
}

// Whatever SetDirectory is given, the old folder is no longer watched: no folder at all, a
// missing path, a plain file, a special folder that has no place here.
TEST(FileCollection, NewDirectoryWithoutAFolderStopsWatchingTheOldOne) {
  Folder f;
  Touch(f.dir, "plain.txt");
  const QString texts[] = {"", f.dir + "/missing", f.dir + "/plain.txt", "Network"};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    TesselFileCollection files;
    files.SetDirectory(f.dir);
    ASSERT_EQ(files.GetCount(), 1);
    EXPECT_FALSE(files.Controller()->Watcher()->Directory().isEmpty());
    files.SetDirectory(text);
    EXPECT_EQ(files.GetCount(), 0);
    EXPECT_TRUE(files.Controller()->Watcher()->Directory().isEmpty());
  }
  // And no report of the old folder reaches the empty list.
  TesselFileCollection files;
  files.SetDirectory(f.dir);
  files.SetDirectory(f.dir + "/plain.txt");
  Touch(f.dir, "later.txt");
  QTest::qWait(300);
  EXPECT_EQ(files.GetCount(), 0);
  QFile::remove(f.dir + "/later.txt");
}

// After LevelUp, setting the text Directory still holds shows that folder again.
TEST(FileCollection, SetDirectoryAfterLevelUpShowsTheFolderAgain) {
  Folder f;
  ASSERT_TRUE(QDir(f.dir).mkdir("child"));
  Touch(f.dir + "/child", "inner.txt");
  Touch(f.dir, "outer.txt");
  TesselFileCollection files;
  const QString child = f.dir + "/child";
  files.SetDirectory(child);
  ASSERT_EQ(Names(files), QStringList{"inner.txt"});
  files.LevelUp();
  EXPECT_EQ(files.Directory(), child);
  EXPECT_EQ(SortedNames(files), (QStringList{"child", "outer.txt"}));
  files.SetDirectory(child);
  EXPECT_EQ(Names(files), QStringList{"inner.txt"});
  EXPECT_EQ(files.Controller()->Watcher()->Directory(), child);
  // Set again without a LevelUp between: nothing happens.
  bool told = false;
  files.OnCollectionChange = [&](void*, TesselEventDescription*) { told = true; };
  files.SetDirectory(child);
  EXPECT_FALSE(told);
}

}  // namespace
