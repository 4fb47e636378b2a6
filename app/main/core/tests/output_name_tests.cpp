// Output naming and folders on a table of sources, folders and page options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "main_core/output_name.h"
#include "qxtest/tools.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a temporary directory with folder and name objects built over it. A set of
// folder names stands in for the real drive check, so one directory can play a removable drive on
// any machine.
class OutputName : public ::testing::Test {
 protected:
  OutputName()
      : folders_(dir_ / "docs", dir_ / "videos", "", dir_ / "config"),
        name_(folders_, [this](const std::string& folder) { return !removable_.count(folder); }) {
    fs::create_directories(dir_ / "videos");
    fs::create_directories(dir_ / "fixed");
    fs::create_directories(dir_ / "cdrom");
    // The lambda looks the folder up as an exact string, so the trailing slash is needed for a
    // match. It reads the set at each call, which is why filling it after name_ is built still
    // works.
    removable_.insert(dir_ / "cdrom/");
  }
  // Members are initialized in the order declared here: folders_ needs dir_, and name_ needs
  // folders_. Keep that order when adding members.
  qxtest::TempDir dir_{"main-core-names"};
  _tagSpecialFolders folders_;
  std::set<std::string> removable_;  // folders not on a fixed drive
  tagOutputName name_;
};

// The fixture passes folders without a closing slash and expects them back with one. It never
// creates the config folder itself, so the directory check shows that building the objects did.
TEST_F(OutputName, SpecialFoldersFallBackAndDefaultOutputExists) {
  EXPECT_EQ(folders_.MyDocuments, dir_ / "docs/");
  EXPECT_EQ(folders_.MyVideos, dir_ / "videos/");
  EXPECT_EQ(folders_.MyPictures, dir_ / "docs/");  // none named: the documents folder
  EXPECT_EQ(folders_.DefaultOutput, dir_ / "config/Corvana/Clipwave/");
  EXPECT_TRUE(fs::is_directory(folders_.DefaultOutput));
  // Nothing named at all: the home folder serves (the test's own).
  const char* home = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string savedHome = home ? home : "";
  setenv("HOME", dir_.path().c_str(), 1);
  const _tagSpecialFolders bare("", "", "", "");
  setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(bare.MyDocuments, dir_.path() + "/");
  EXPECT_FALSE(bare.MyDocuments.empty());
  EXPECT_EQ(bare.MyDocuments.back(), '/');
  EXPECT_EQ(bare.DefaultOutput, bare.MyDocuments + "Corvana/Clipwave/");
}

// A remembered folder wins, then the source's own folder if its drive is fixed, then
// DefaultOutput. The page option adds a subfolder named like the source without its extension.
TEST_F(OutputName, SourceProposesFolderAndNameByTheRule) {
  struct Row {
    std::string source, remembered;
    bool page;
    std::string outputPath;
  };
  const std::string def = folders_.DefaultOutput;
  // Only the last extension is cut: a.b.mpg with the page option gives the folder a.b/ and the
  // file a.b_NEW.flv. A name without an extension, such as clip, is used whole.
  const Row rows[] = {
      {dir_ / "fixed/movie.avi", "", false, dir_ / "fixed/movie_NEW.flv"},
      {dir_ / "fixed/movie.avi", "", true, dir_ / "fixed/movie/movie_NEW.flv"},
      {dir_ / "fixed/movie.avi", dir_ / "videos/", false, dir_ / "videos/movie_NEW.flv"},
      {dir_ / "fixed/clip", "", false, dir_ / "fixed/clip_NEW.flv"},
      {dir_ / "fixed/a.b.mpg", "", true, dir_ / "fixed/a.b/a.b_NEW.flv"},
      {dir_ / "cdrom/movie.vob", "", false, def + "movie_NEW.flv"},
      {dir_ / "cdrom/movie.vob", dir_ / "videos", false, dir_ / "videos/movie_NEW.flv"},
      // A remembered folder without a drive (a relative path) counts as empty.
      {dir_ / "cdrom/movie.vob", "relative/folder/", false, def + "movie_NEW.flv"},
  };
  // The current folder belongs to the whole process, and the drive test below reads it too, so it
  // is put back as soon as the relative source has been checked.
  const std::string here = fs::current_path().string();
  fs::current_path(dir_ / "fixed");
  name_.AdoptSourcePath("relative.avi");  // from the current folder, not the root
  EXPECT_EQ(name_.GetOutputPath(false), dir_ / "fixed/relative_NEW.flv");
  fs::current_path(here);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source + " remembered " + row.remembered);
    // One name_ serves all rows, so an empty string here must clear what the row before left. The
    // fourth row would otherwise still land in videos/.
    name_.SetLastOutputPath(row.remembered);
    name_.AdoptSourcePath(row.source);
    EXPECT_EQ(name_.GetOutputPath(row.page), row.outputPath);
    // Holds also for the row that remembers videos without a closing slash.
    EXPECT_EQ(name_.OutputFolder.back(), '/');
  }
}

// A path chosen by the user is taken as it stands, without the _NEW suffix, and its folder becomes
// the remembered one.
TEST_F(OutputName, SaveDialogPathIsKeptAndRemembered) {
  struct Row {
    std::string chosen, outputPath, remembered;
  };
  const Row rows[] = {
      {dir_ / "fixed/out.flv", dir_ / "fixed/out.flv", dir_ / "fixed/"},
      // Kept even where the drive is not a fixed one.
      {dir_ / "cdrom/out.flv", dir_ / "cdrom/out.flv", dir_ / "cdrom/"},
  };
  for (const Row& row : rows) {
    name_.AdoptOutputPath(tagOutputName::WithFlvExtension(row.chosen));
    EXPECT_EQ(name_.GetOutputPath(false), row.outputPath);
    // The page option still adds its subfolder to a chosen path: fixed/out.flv becomes
    // fixed/out/out.flv.
    EXPECT_EQ(name_.GetOutputPath(true), row.remembered + "out/out.flv");
    EXPECT_EQ(name_.GetLastOutputPath(), row.remembered);
  }
  // The extension is compared with case, so .FLV gets a second one. In the last check the dot
  // belongs to a folder name and does not count as an extension.
  EXPECT_EQ(tagOutputName::WithFlvExtension("/x/movie.FLV"), "/x/movie.FLV.flv");
  EXPECT_EQ(tagOutputName::WithFlvExtension("/x/movie.flv"), "/x/movie.flv");
  EXPECT_EQ(tagOutputName::WithFlvExtension("/x.flv/movie"), "/x.flv/movie.flv");
}

TEST_F(OutputName, DialogsStartInTheFirstExistingCandidate) {
  using K = tagOutputName::DialogKind;
  EXPECT_EQ(name_.GetSourceFolder(), dir_ / "videos/");
  name_.SourceFolder = dir_ / "gone/";
  EXPECT_EQ(name_.GetSourceFolder(), dir_ / "videos/");
  name_.SourceFolder = dir_ / "fixed/";
  EXPECT_EQ(name_.GetSourceFolder(), dir_ / "fixed/");
  // For videos the current source's folder comes first, then SourceFolder, each only if it exists:
  // gone/ is passed over for fixed/.
  EXPECT_EQ(name_.DialogFolder(K::Videos, dir_ / "cdrom/movie.vob", ""), dir_ / "cdrom/");
  EXPECT_EQ(name_.DialogFolder(K::Videos, dir_ / "gone/movie.vob", ""), dir_ / "fixed/");
  EXPECT_EQ(name_.DialogFolder(K::Videos, "", ""), dir_ / "fixed/");
  // SourceFolder is fixed/ by now but plays no part for pictures. The result is the documents
  // folder because the fixture names no pictures folder.
  EXPECT_EQ(name_.DialogFolder(K::Pictures, "", dir_ / "gone/logo.png"), dir_ / "docs/");
  name_.ImageFolder = dir_ / "cdrom/";
  EXPECT_EQ(name_.DialogFolder(K::Pictures, "", ""), dir_ / "cdrom/");
  // This kind ignores both paths, although their folder exists.
  EXPECT_EQ(name_.DialogFolder(K::Other, dir_ / "fixed/x", dir_ / "fixed/y"), dir_ / "docs/");
}

TEST(OutputNameDrives, DiskFoldersAreFixedAndMemoryFoldersAreNot) {
  // A folder that does not exist lies on no drive.
  EXPECT_FALSE(tagOutputName::OnFixedDrive("/no/such/folder/"));
  // Other folders by the file system that coreutils' stat reports for them: a disk's is a
  // fixed drive, a memory file system's is not.
  qxtest::TempDir dir("main-core-drive");
  // stat prints ext2/ext3 for ext4 as well, since the three share one magic number.
  const std::string disk[] = {"ext2/ext3", "xfs", "btrfs"};
  int checked = 0;
  for (const std::string& folder : {dir.path(), std::string("/dev/shm"), fs::current_path().string()}) {
    // Where a folder is missing, stat prints nothing on its standard output; the type stays empty
    // and the folder is skipped below.
    std::string type = qxtest::OutputOf("stat -f -c %T " + qxtest::ShellQuote(folder) + " 2>/dev/null");
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    const bool onDisk = std::find(std::begin(disk), std::end(disk), type) != std::end(disk);
    if (!onDisk && type != "tmpfs") continue;  // a kind this check does not judge
    SCOPED_TRACE(folder + " on " + type);
    EXPECT_EQ(tagOutputName::OnFixedDrive(folder + "/"), onDisk);
    ++checked;
  }
  // Without this the test would pass on a machine where each folder was skipped.
  EXPECT_GT(checked, 0) << "no folder on a disk or in memory to check";
}

}  // namespace
