// The file collection on a temporary folder: listing, filters, patterns, the watcher's changes
// while it watches, sorting and thumbnails made in the background.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QImage>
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
  controller.OnFileChange = [&](void*, unsigned long a, const QString& n) { seen.push_back({a, n}); };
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.IdleReached(); }, 5000));
  item->LoadThumbnail(100, 100, &box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->GraphicContainer() != nullptr; }, 5000));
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

}  // namespace
