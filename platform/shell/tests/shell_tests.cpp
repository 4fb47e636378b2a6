// The shell functions, with the desktop replaced by recorders.
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "vcl_testing/qt_app.h"

using namespace shell;

namespace {
// Exercises the shell functions without starting a browser, file manager or mail program. The
// fixture puts a recorder in place of the URL opener before each test, so a test calls a shell
// function and then reads `opened` to see which URLs got through. The recorder captures the
// fixture, and both seams are process-wide, so they are reset after each test; otherwise a later
// call would reach a destroyed object. The folder dialog tests run a real modal dialog instead,
// driven by a timer set before the blocking call.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    SetUrlOpener([this](const QUrl& u) {
      opened.push_back(u);
      return true;
    });
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    SetFileManagerCall(nullptr);
  }
  std::vector<QUrl> opened;
};
}  // namespace

TEST_F(ShellTest, OnlyFilesAndWebOrMailAddressesAreOpened) {
  QTemporaryDir dir;
  QFile(dir.filePath("index.htm")).open(QIODevice::WriteOnly);
  struct Case {
    QString target;
    bool opens;
  } cases[] = {
      {dir.filePath("index.htm"), true},
      {dir.path(), true},
      {"https://example.org/support?x=1", true},
      {"http://example.org", true},
      {"mailto:Corvana Support<support@example.org>?Subject=question%20Corvana&body=hi", true},
      {dir.filePath("missing.htm"), false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/x", false},
      {"smb://server/share", false},
      {"http://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_EQ(ShellOpen(c.target), c.opens) << c.target.toStdString();
    // A refusal must also leave the recorder empty: returning false after passing the URL on would
    // not do.
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.target.toStdString();
  }
  opened.clear();
  const QString before = QDir::currentPath();
  // A relative name is resolved against the current folder during the call, so the old folder is
  // put back only afterwards, and before the ASSERT that could leave the test early.
  QDir::setCurrent(dir.path());
  EXPECT_TRUE(ShellOpen("index.htm"));
  QDir::setCurrent(before);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.filePath("index.htm")));  // made absolute
}

TEST_F(ShellTest, ShowInFolderAsksTheFileManagerThenOpensTheFolder) {
  QTemporaryDir dir;
  const QString file = dir.filePath("movie.flv");
  QFile(file).open(QIODevice::WriteOnly);
  std::vector<QStringList> asked;
  SetFileManagerCall([&](const QStringList& uris) {
    asked.push_back(uris);
    return true;
  });
  EXPECT_TRUE(ShowInFolder(file));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringList{QUrl::fromLocalFile(file).toString()});
  EXPECT_TRUE(opened.empty());
  // With the file manager refusing, ShowInFolder falls back to opening the containing folder, so
  // the recorder gets the folder's URL and not the file's.
  SetFileManagerCall([](const QStringList&) { return false; });
  EXPECT_TRUE(ShowInFolder(file));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.path()));
  // A missing file is turned down before either the file manager or the opener is asked.
  EXPECT_FALSE(ShowInFolder(dir.filePath("gone.flv")));
}

TEST_F(ShellTest, WithoutASessionBusTheFolderIsOpened) {
  QTemporaryDir dir;
  const QString file = dir.filePath("a.flv");
  QFile(file).open(QIODevice::WriteOnly);
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a session bus may be running";
  EXPECT_TRUE(ShowInFolder(file));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir.path()));
}

TEST_F(ShellTest, SpecialFoldersFollowXdg) {
  QTemporaryDir home;
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toUtf8());
  QDir().mkpath(home.filePath("cfg"));
  QFile f(home.filePath("cfg/user-dirs.dirs"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(("XDG_TEMPLATES_DIR=\"" + home.filePath("Vorlagen") + "\"\n").toUtf8());
  // Closing flushes the line to disk before SpecialFolder reads the file through its own handle.
  f.close();
  EXPECT_EQ(SpecialFolder(TSpecialFolder::AppData), home.filePath("cfg") + "/");
  EXPECT_EQ(SpecialFolder("templates"), home.filePath("Vorlagen") + "/");
  EXPECT_EQ(SpecialFolder("AppData"), SpecialFolder(TSpecialFolder::AppData));
  EXPECT_TRUE(SpecialFolder("Recent").isEmpty());
  EXPECT_TRUE(SpecialFolder(TSpecialFolder::Temp).endsWith('/'));
  qputenv("XDG_CONFIG_HOME", oldConfig);
  // qgetenv gives an empty array for an unset variable, and writing that back would leave it set
  // but empty, so it is removed.
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
}

// Order matters in DriveKindOf: the disc rows pass removable as true and still give CDRom, because
// type and device are tested before the flag. "overlay" matches no rule and ends as Fixed.
TEST_F(ShellTest, DriveKinds) {
  struct Case {
    const char* type;
    const char* device;
    bool removable;
    TDriveKind kind;
  } cases[] = {
      {"ext4", "/dev/sda1", false, TDriveKind::Fixed},     {"vfat", "/dev/sdb1", true, TDriveKind::Removable},
      {"nfs4", "server:/x", false, TDriveKind::Remote},    {"cifs", "//srv/share", false, TDriveKind::Remote},
      {"iso9660", "/dev/sr0", true, TDriveKind::CDRom},    {"udf", "/dev/sr0", true, TDriveKind::CDRom},
      {"tmpfs", "tmpfs", false, TDriveKind::RamDisk},      {"overlay", "overlay", false, TDriveKind::Fixed},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveKindOf(c.type, c.device, c.removable), c.kind) << c.type;
  EXPECT_EQ(DriveKind("/no/such/path/here"), TDriveKind::NoRootDir);
  // The temporary folder may lie on a disk or on tmpfs, so only the two failure answers are ruled
  // out.
  EXPECT_NE(DriveKind(QDir::tempPath()), TDriveKind::Unknown);
  EXPECT_NE(DriveKind(QDir::tempPath()), TDriveKind::NoRootDir);
}

TEST_F(ShellTest, BrowseForFolderAnswersTheChosenFolderOrNothing) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("out");
  for (bool accept : {true, false}) {
    // BrowseForFolder blocks in the dialog's own event loop, so the steps are queued beforehand
    // and run once the dialog is the active modal widget.
    QTimer::singleShot(50, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (!accept) {
        dialog->reject();
        return;
      }
      dialog->setDirectory(dir.filePath("out"));
      // accept is protected in QFileDialog, so it is invoked by name; the virtual call still
      // reaches the dialog's override.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString chosen = BrowseForFolder(nullptr, "Output folder", dir.path());
    if (accept)
      EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(dir.filePath("out")).canonicalFilePath());
    else
      EXPECT_TRUE(chosen.isEmpty());
  }
}

// OK stays disabled on a refused folder however it became the one OK would take: typed into the
// name field, or entered with nothing selected; an accepted one enables it again.
TEST_F(ShellTest, BrowseForFolderKeepsOkDisabledOnRefusedFolders) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("refused");
  QDir(dir.path()).mkdir("fine");
  // Both spellings are matched, since the folder may arrive with or without a trailing slash.
  auto acceptable = [](const QString& folder) { return !folder.endsWith("refused") && !folder.endsWith("refused/"); };
  std::vector<std::pair<std::string, bool>> seen;
  QTimer::singleShot(50, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(name, nullptr);
    // Events are processed before the button is read, because after a folder change the dialog
    // rechecks it from a zero-length timer.
    auto look = [&](const char* what) {
      QApplication::processEvents();
      seen.emplace_back(what, ok->isEnabled());
    };
    look("start");
    name->setText("refused");
    look("typed refused");
    name->setText("fine");
    look("typed fine");
    name->setText(dir.filePath("refused"));
    look("typed refused path");
    // With the name field empty, OK would take the entered folder itself, which is the case
    // checked next.
    name->clear();
    dialog->setDirectory(dir.filePath("refused"));
    look("entered refused");
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    // This entry records the dialog's visibility, not the button: accepting a refused folder must
    // leave it open.
    seen.emplace_back("still open", dialog->isVisible());
    dialog->setDirectory(dir.filePath("fine"));
    look("entered fine");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const QString chosen = BrowseForFolder(nullptr, "Output folder", dir.path(), acceptable);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"start", true},          {"typed refused", false},   {"typed fine", true}, {"typed refused path", false},
      {"entered refused", false}, {"still open", true}, {"entered fine", true}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(dir.filePath("fine")).canonicalFilePath());
}
