// The folder combo box and the directory change notifier over a folder as users' disks hold
// them (qxtest/fs_corpus.h): special files, links, names that are not UTF-8 and entries without
// permission are taken or refused at once, changes of oddly named files are reported under
// their own bytes, and freeing ends at once.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QFile>

#include <gtest/gtest.h>

#include "lists/orb_directory_combo_box.h"
#include "lists/orb_shell_change_notify.h"
#include "qxtest/fs_corpus.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Scratch {
  Scratch() { vcl_testing::App(); }
  qxtest::TempDir tmp{"lists-corpus"};
  qxtest::FsCorpus corpus{tmp.path() + "/corpus"};
};

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Every entry offered as a user folder: folders and links to folders are taken, everything else
// (pipes, sockets, devices, broken and looping links) refused, each at once; a folder whose name
// is not UTF-8 cannot be named by the box's text paths and is refused.
TEST(FsCorpusLists, FolderComboBoxTakesOnlyFolders) {
  Scratch s;
  qxtest::TempRegistry registry;
  auto box = std::make_unique<TOrbDirectoryComboBox>();
  for (const qxtest::FsCorpus::Entry& e : s.corpus.Entries()) {
    const std::string path = s.corpus.Path(e.name);
    const auto before = Clock::now();
    const bool taken = box->AddUserFolder(QString::fromStdString(path), QString::fromStdString(e.name));
    EXPECT_LT(Seconds(before), 5.0) << qxtest::Escaped(e.name);
    const bool utf8 = QString::fromStdString(path).toStdString() == path;
    std::printf("folder combo box %-40s %s\n", qxtest::Escaped(e.name).c_str(), taken ? "taken" : "refused");
    EXPECT_EQ(taken, IsFolder(path) && utf8) << qxtest::Escaped(e.name);
  }
  const auto before = Clock::now();
  box.reset();
  EXPECT_LT(Seconds(before), 5.0);
}

// The notifier watching every entry of the corpus: registering pipes, devices and links returns
// at once; writes to files with names that are not UTF-8 or hold control characters are
// reported under those very names; freeing ends at once.
TEST(FsCorpusLists, ChangeNotifierOverTheCorpus) {
  Scratch s;
  auto notify = std::make_unique<TOrbShellChangeNotify>();
  std::vector<std::string> changed;
  notify->OnFileChange = [&](QObject*, const std::string&, const std::string& f, long) { changed.push_back(f); };
  for (const qxtest::FsCorpus::Entry& e : s.corpus.Entries()) {
    const auto before = Clock::now();
    notify->AddFile(s.corpus.Path(e.name));
    EXPECT_LT(Seconds(before), 5.0) << qxtest::Escaped(e.name);
  }
  for (const char* name : {"caf\xE9.png", "new\nline.png", "\xFF\xFE.jpg"}) {
    const std::string path = s.corpus.Path(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the modification time moves on
    ASSERT_TRUE(qxtest::FsCorpus::Grow(path));
    EXPECT_TRUE(vcl_testing::PumpUntil(
        [&] { return std::find(changed.begin(), changed.end(), path) != changed.end(); }, 1000))
        << qxtest::Escaped(name);
  }
  const auto before = Clock::now();
  notify.reset();
  EXPECT_LT(Seconds(before), 5.0);
}

// The browser gives Qt's text of a folder whose name is not UTF-8 ("Dossier \xE9t\xE9" becomes
// "Dossier \uFFFDt\uFFFD"), which names another folder when one is named so in UTF-8: the box
// says why and adds nothing. Given as a stored folder, the same text names that UTF-8 folder,
// and is taken with or without the other beside it.
TEST(FsCorpusLists, FolderComboBoxRefusesTheTextOfANameNotUtf8) {
  vcl_testing::App();
  qxtest::TempDir tmp("lists-not-utf8");
  const std::string twin = tmp.path() + "/Dossier \xEF\xBF\xBDt\xEF\xBF\xBD";  // valid UTF-8
  ASSERT_EQ(mkdir(twin.c_str(), 0755), 0);
  const QString text = QString::fromStdString(twin);
  qxtest::TempRegistry registry;
  for (bool other : {false, true}) {
    if (other) ASSERT_EQ(mkdir((tmp.path() + "/Dossier \xE9t\xE9").c_str(), 0755), 0);
    TOrbDirectoryComboBox stored;
    EXPECT_TRUE(stored.AddUserFolder(text, text)) << other;
  }
  ASSERT_EQ(QFile::decodeName(QByteArray::fromStdString(tmp.path() + "/Dossier \xE9t\xE9")), text);
  TOrbDirectoryComboBox box;
  const int before = box.Count();
  QStringList warnings;
  box.ShowWarning = [&](const QString& t) { warnings << t; };
  box.SelectFolder = [&](const QString&, QString& folder, OrbUTILS::OrbSelDirParams) {
    folder = text;
    return true;
  };
  box.BrowseItemClick();
  EXPECT_EQ(box.Count(), before);
  for (int i = 0; i < box.Count(); ++i) EXPECT_NE(box.Entry(i).Path, text);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], "The folder cannot be used.\n\n" + text +
                             "\nIts name is not valid UTF-8 text, which this program cannot open.");
}
