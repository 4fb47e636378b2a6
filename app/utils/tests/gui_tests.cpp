// The utilities on the windowing layer: icon indexes and icons, the folder dialog's refusals,
// and the text functions measuring with a canvas's font.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "orb/orb_gui.h"
#include "orb/orb_shell_ids.h"
#include "shell/shell.h"
#include "vcl_testing/qt_app.h"

using namespace OrbUTILS;

namespace {

// Owns an item list for one call. Used as a temporary, it lives until the full expression ends, so
// the list stays valid while ImageIndex reads it and is disposed right after.
struct List {
  explicit List(const QString& path) : list(PathToPIDL(path.toStdString())) {}
  ~List() { DisposePIDL(list); }
  PItemIDList list;
};

// Gives each test a fresh folder with two text files, a PNG file and the nested folders sub/inner.
class UtilsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because widgets and icons need a running application object.
    vcl_testing::App();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("sub/inner");
    for (const char* name : {"a.txt", "b.txt", "c.png"}) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Only the PNG signature is written, not a complete image.
      if (QString(name).endsWith(".png")) f.write("\x89PNG\r\n\x1a\n");
      else f.write("text\n");
    }
  }
  QString Path(const char* name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(UtilsGui, IconIndexesByKind) {
  const int a = ImageIndex(List(Path("a.txt")).list, false, false);
  const int b = ImageIndex(List(Path("b.txt")).list, true, false);
  const int png = ImageIndex(List(Path("c.png")).list, false, false);
  const int folder = ImageIndex(List(Path("sub")).list, false, false);
  const int open = ImageIndex(List(Path("sub")).list, false, true);
  EXPECT_GT(a, 0);
  EXPECT_EQ(a, b);  // one type, one icon, whatever the size
  EXPECT_NE(a, png);
  EXPECT_NE(a, folder);
  EXPECT_NE(folder, open);
  EXPECT_EQ(ImageIndex(List(Path("sub/inner")).list, false, false), folder);
  // A missing path and a null list both give index 0, which still has an icon in both sizes, as
  // the loop below checks.
  EXPECT_EQ(ImageIndex(List(Path("missing")).list, false, false), 0);
  EXPECT_EQ(ImageIndex(nullptr, false, false), 0);
  for (int index : {a, folder, open, 0}) {
    EXPECT_EQ(SystemIcon(index, true).size(), QSize(32, 32)) << index;
    EXPECT_EQ(SystemIcon(index, false).size(), QSize(16, 16)) << index;
  }
  // An index outside the known range gives a null icon.
  EXPECT_TRUE(SystemIcon(100000, true).isNull());
  EXPECT_TRUE(SystemIcon(-1, true).isNull());
}

TEST_F(UtilsGui, SelectableFoldersUnderTheOptions) {
  const std::string folder = Path("sub").toStdString();
  const std::string readOnly = Path("sub/inner").toStdString();
  // Takes away write permission for everyone, which makes the folder read-only for the cases
  // below.
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  const std::string link = Path("link").toStdString();
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  // The root of the mounted volume serves as the drive folder.
  const QString root = QStorageInfo(QString::fromStdString(folder)).rootPath();
  struct Case {
    std::string path;
    OrbSelDirParams options;
    bool selectable;
  } cases[] = {
      {folder, 0, true},
      {folder, 0x7F, true},
      {readOnly, 0, true},
      {readOnly, SelDir(sdpExcludeReadOnly), false},
      {link, 0, true},
      {link, SelDir(sdpExcludeLink), false},
      {link, SelDir(sdpExcludeReadOnly), true},
      {root.toStdString(), SelDir(sdpExcludeDrive), false},
      {root.toStdString(), SelDir(sdpExcludeLink), true},
      {Path("missing").toStdString(), 0, false},
      {Path("a.txt").toStdString(), 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectableDirectory(c.path, c.options), c.selectable) << c.path << " " << int(c.options);
  // Memory file systems, where the machine has one.
  if (shell::DriveKind("/dev/shm") == shell::TDriveKind::RamDisk) {
    // A memory file system is refused only under its own option; the option for optical drives
    // leaves it selectable.
    EXPECT_FALSE(SelectableDirectory("/dev/shm", SelDir(sdpExcludeRAMDisk)));
    EXPECT_TRUE(SelectableDirectory("/dev/shm", SelDir(sdpExcludeCDROM)));
  }
  // Gives write permission back before the temporary tree is removed.
  chmod(readOnly.c_str(), 0755);
}

// Answers the next folder dialog through the function, once it is shown.
void WhenDialogShows(std::function<void(QFileDialog&)> answer) {
  // On the heap because it must outlive this function: the dialog opens later and blocks the test
  // in its own event loop, where the timer still fires every 10 ms.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Keeps polling until a file dialog is the active modal window.
    if (!dialog) return;
    // Stopped before answering so that the answer runs once, even if it processes events itself.
    // Deletion is deferred because the timer is still delivering its signal.
    timer->stop();
    timer->deleteLater();
    answer(*dialog);
  });
  timer->start(10);
}

TEST_F(UtilsGui, SelectDirectoryRefusesExcludedFoldersAndKeepsTheTextOnCancel) {
  const std::string readOnly = Path("sub/inner").toStdString();
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  bool refused = false;
  // Has to be arranged before SelectDirectory, which does not return until the dialog closes. The
  // captured locals are therefore still alive when the answer runs.
  WhenDialogShows([&](QFileDialog& d) {
    d.selectFile(QString::fromStdString(readOnly));
    // The slot is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(&d, "accept");
    refused = d.isVisible();  // still open: the folder was refused
    d.selectFile(Path("sub"));
    QMetaObject::invokeMethod(&d, "accept");
  });
  // Goes in as the starting folder and comes back as the chosen one.
  std::string folder = dir.path().toStdString();
  EXPECT_TRUE(SelectDirectory("Output folder", folder, SelDir(sdpExcludeReadOnly), nullptr));
  EXPECT_TRUE(refused);
  // Canonical paths are compared, so a link in the temporary path or a trailing slash makes no
  // difference.
  EXPECT_EQ(QDir(QString::fromStdString(folder)).canonicalPath(), QDir(Path("sub")).canonicalPath());
  WhenDialogShows([](QFileDialog& d) { d.reject(); });
  const std::string before = folder;
  EXPECT_FALSE(SelectDirectory("Output folder", folder, 0, nullptr));
  EXPECT_EQ(folder, before);
  chmod(readOnly.c_str(), 0755);
}

TEST_F(UtilsGui, ClipStringMeasuresWithTheCanvasFont) {
  vcl::TBitmap bitmap(10, 10);
  vcl::TCanvas& canvas = bitmap.Canvas();
  canvas.Font.Height = -14;
  const QString text = QStringLiteral("Hello world");
  // A width exactly equal to that of the text leaves it whole, without dots.
  EXPECT_EQ(ClipString(text.toStdString(), canvas, canvas.TextWidth(text)), text.toStdString());
  // Just wide enough for "Hello w...": the longest prefix that fits.
  const int width = canvas.TextWidth(QStringLiteral("Hello w..."));
  // Makes sure that one more letter would not fit, so that the expected prefix below is the only
  // right answer.
  ASSERT_GT(canvas.TextWidth(QStringLiteral("Hello wo...")), width);
  EXPECT_EQ(ClipString(text.toStdString(), canvas, width), "Hello w...");
  // A larger font needs more room for the same text.
  canvas.Font.Height = -28;
  EXPECT_NE(ClipString(text.toStdString(), canvas, width), "Hello w...");
  std::vector<std::string> lines;
  canvas.Font.Height = -14;
  // The width holds two words and the space after them. The line breaks at that space, which is
  // then missing from the result.
  ClipString(&lines, "aaa bbb ccc", canvas, canvas.TextWidth(QStringLiteral("aaa bbb ")), 5);
  EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb", "ccc"}));
  EXPECT_EQ(ClipString("abcdefgh", canvas, canvas.TextWidth(QStringLiteral("abcd")), 0, 10), 2);
}

}  // namespace
