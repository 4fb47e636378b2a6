/*
 * Checks the file, folder, copy, temporary-file, version and shell-folder functions against the
 * real file system. Most tests build files and links under a temporary root held by the fixture,
 * call the functions, and then read the disk back. Linked targets lie outside the tree under test
 * and are much larger than its own files, so a function that follows a link shows up in a wrong
 * sum or a lost file.
 */
#include "orb/orb_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qx/version.h"
#include "qxtest/files.h"

namespace fs = std::filesystem;
using namespace OrbUTILS;

namespace {

// The helpers take paths relative to the temporary root, and a new root is made for each test.
class TempTree : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Creates missing parent folders and replaces an existing file, so a test can name a deep path
  // directly.
  void File(const std::string& relative, size_t bytes) {
    fs::create_directories(fs::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << std::string(bytes, 'x');
  }
  void Folder(const std::string& relative) { fs::create_directories(Path(relative)); }
  // The target is stored as given and need not exist. The folder that receives the link must exist
  // already, or create_symlink throws.
  void Link(const std::string& target, const std::string& relative) {
    fs::create_symlink(target, Path(relative));
  }

  // tree/ a(10) sub/b(20) .hidden/c(5) to-outside -> outside/ to-file -> outside/big
  // outside/ big(1000) inner/keep(1)
  void MakeTreeWithLinks() {
    File("tree/a", 10);
    File("tree/sub/b", 20);
    File("tree/.hidden/c", 5);
    File("outside/big", 1000);
    File("outside/inner/keep", 1);
    Link(Path("outside"), "tree/to-outside");
    Link(Path("outside/big"), "tree/sub/to-file");
  }

  qxtest::TempDir tree_{"orb-files"};
  // Has to stay below tree_, because members are initialized in the order of their declaration and
  // this one reads the path from it.
  const std::string root_ = tree_.path();
};

// The expected codes are 0 for nothing there, 1 for a file or a link without a target, and 2 for a
// folder.
TEST_F(TempTree, FileExistsTestsTheNameItself) {
  // A star is a legal character in a name here: dir/a*b is found under its exact name, while the
  // pattern dir/a* must find nothing.
  File("dir/a*b", 1);
  File("dir/plain", 1);
  Link(Path("nowhere"), "dir/dangling");
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {Path("dir/plain"), 1},  {Path("dir"), 2},       {Path("dir/"), 2},
      {Path("missing"), 0},    {Path("dir/a*b"), 1},   {Path("dir/a*"), 0},
      {Path("dir/pl?in"), 0},  {Path("dir/*"), 0},     {Path("dir/dangling"), 1},
      {"", 0},                 {"/", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.path), c.expected) << c.path;
  EXPECT_TRUE(DirectoryExists(Path("dir")));
  EXPECT_FALSE(DirectoryExists(Path("dir/plain")));
  EXPECT_EQ(FileSize(Path("dir/plain")), 1);
  // A folder and a missing file both give size 0, so a size alone does not tell whether a file
  // exists.
  EXPECT_EQ(FileSize(Path("dir")), 0);
  EXPECT_EQ(FileSize(Path("missing")), 0);
}

TEST_F(TempTree, SizesAndCountsDoNotFollowLinks) {
  MakeTreeWithLinks();
  // 10 + 20 + 5 = 35 with the hidden file included. Following the links would add 1001 bytes for
  // the folder and 1000 for the file.
  EXPECT_EQ(DirectorySize(Path("tree")), 35);
  EXPECT_EQ(FileCount(Path("tree"), false), 2);  // a, to-outside
  EXPECT_EQ(FileCount(Path("tree/"), true), 5);  // + b, to-file, c
  // A missing folder counts as empty.
  EXPECT_TRUE(IsDirectoryEmpty(Path("missing")));
  Folder("empty");
  EXPECT_TRUE(IsDirectoryEmpty(Path("empty")));
  EXPECT_FALSE(IsDirectoryEmpty(Path("tree/sub")));
}

TEST_F(TempTree, DeleteDirectoryRemovesLinksNeverTheirTargets) {
  MakeTreeWithLinks();
  EXPECT_TRUE(DeleteDirectory(Path("tree/"), false));
  EXPECT_EQ(FileExists(Path("tree")), 0);
  EXPECT_EQ(FileSize(Path("outside/big")), 1000);
  EXPECT_EQ(FileExists(Path("outside/inner/keep")), 1);

  File("keep/x", 1);
  File("keep/deeper/y", 1);
  Link(Path("outside"), "keep/link");
  // With true the folder itself stays and its contents go, including the link but not what it
  // points to.
  EXPECT_TRUE(DeleteDirectory(Path("keep"), true));
  EXPECT_TRUE(DirectoryExists(Path("keep")));
  EXPECT_TRUE(IsDirectoryEmpty(Path("keep")));
  EXPECT_EQ(FileExists(Path("outside/inner/keep")), 1);

  // A link named as the folder goes itself; its target stays whole.
  Link(Path("outside"), "alias");
  // Emptying through a link is refused, whereas deleting with false removes the link even when its
  // name ends in a slash.
  EXPECT_FALSE(DeleteDirectory(Path("alias"), true));
  EXPECT_TRUE(DeleteDirectory(Path("alias/"), false));
  EXPECT_EQ(FileExists(Path("alias")), 0);
  EXPECT_EQ(FileExists(Path("outside/inner/keep")), 1);

  // A missing folder counts as deleted, but an empty name and the root are refused.
  EXPECT_TRUE(DeleteDirectory(Path("missing"), false));
  EXPECT_FALSE(DeleteDirectory("", false));
  EXPECT_FALSE(DeleteDirectory("/", true));
}

TEST_F(TempTree, CopyDirectoryCopiesTheTreeAndRecreatesLinks) {
  MakeTreeWithLinks();
  // Starting at -1 shows whether the callback ran at all, since 0 could be a real report.
  int64_t lastTotal = -1, lastDone = -1;
  CopyProgressRoutine progress = [&](const CopyProgress& p) {
    lastTotal = p.totalFileSize;
    lastDone = p.totalBytesTransferred;
    return kProgressCancel;  // a tree copy ignores the answer
  };
  // Neither copy nor copy/deep exists yet, so the call must create both.
  ASSERT_TRUE(CopyDirectory(Path("tree"), Path("copy/deep"), progress, nullptr, 0));
  // The reported total covers the whole tree; the largest single file has only 20 bytes.
  EXPECT_EQ(lastTotal, 35);
  EXPECT_EQ(lastDone, 35);
  EXPECT_EQ(FileSize(Path("copy/deep/a")), 10);
  EXPECT_EQ(FileSize(Path("copy/deep/sub/b")), 20);
  EXPECT_EQ(FileSize(Path("copy/deep/.hidden/c")), 5);
  EXPECT_TRUE(fs::is_symlink(Path("copy/deep/to-outside")));
  // The link is recreated with its target text unchanged instead of being resolved and copied.
  EXPECT_EQ(fs::read_symlink(Path("copy/deep/to-outside")), Path("outside"));
  EXPECT_TRUE(fs::is_symlink(Path("copy/deep/sub/to-file")));
  EXPECT_EQ(DirectorySize(Path("copy/deep")), 35);

  Folder("empty");
  EXPECT_TRUE(CopyDirectory(Path("empty"), Path("empty-copy"), nullptr, nullptr, 0));
  EXPECT_TRUE(DirectoryExists(Path("empty-copy")));
  EXPECT_FALSE(CopyDirectory(Path("missing"), Path("missing-copy"), nullptr, nullptr, 0));
  // A destination inside the source is refused, because the copy would otherwise become part of
  // what is being copied.
  EXPECT_FALSE(CopyDirectory(Path("tree"), Path("tree/sub/inside"), nullptr, nullptr, 0));
}

TEST_F(TempTree, CancelledCopiesStopAndKeepWhatWasDone) {
  File("src/one", 3);
  File("src/two", 3);
  std::atomic<bool> cancel{false};
  int calls = 0;
  // Set as the second file starts.
  CopyProgressRoutine cancelAtSecondFile = [&](const CopyProgress& p) {
    // The callback still answers continue, so it is the flag alone that stops the copy.
    if (p.callbackReason == kCallbackStreamSwitch && ++calls == 2) cancel = true;
    return kProgressContinue;
  };
  EXPECT_FALSE(CopyDirectory(Path("src"), Path("dst"), cancelAtSecondFile, &cancel, 0));
  // The first file stays and the second leaves nothing behind. The test counts files instead of
  // naming one, as the order in which a folder is listed is not fixed.
  EXPECT_EQ(FileCount(Path("dst"), false), 1);

  // A cancelled file copy leaves an existing destination as it was.
  File("old", 7);
  EXPECT_FALSE(CopyFileA(Path("src/one"), Path("old"),
                         [](const CopyProgress&) { return kProgressCancel; }, nullptr, 0));
  // 7 is the old size and 3 that of the source, so the size tells whether the destination was
  // replaced.
  EXPECT_EQ(FileSize(Path("old")), 7);
  EXPECT_FALSE(CopyFileA(Path("src/one"), Path("old"), nullptr, nullptr, kCopyFileFailIfExists));
  EXPECT_TRUE(CopyFileA(Path("src/one"), Path("old"), nullptr, nullptr, 0));
  EXPECT_EQ(FileSize(Path("old")), 3);
  EXPECT_EQ(FileCount(root_, false), 1);  // no temporary file left behind
}

TEST_F(TempTree, GenerateFileNameNumbersTheBaseName) {
  // The folder need not exist: the function returns a name and numbering starts at 001.
  EXPECT_EQ(GenerateFileName(Path("out"), "clip", ".flv"), Path("out/clip_001.flv"));
  File("out/clip_001.flv", 1);
  EXPECT_EQ(GenerateFileName(Path("out/"), "clip", ".flv"), Path("out/clip_002.flv"));
  // A dot in the base name is kept and not taken for the start of an extension.
  EXPECT_EQ(GenerateFileName(Path("out"), "my.clip", ".flv"), Path("out/my.clip_001.flv"));
  // Pads to three digits, giving 002 to 099. With 001 from above all 99 numbers are taken, and the
  // next request gives an empty name.
  for (int n = 2; n <= 99; ++n) File("out/clip_" + std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".flv", 0);
  EXPECT_EQ(GenerateFileName(Path("out"), "clip", ".flv"), "");
}

TEST_F(TempTree, TemporaryFolderAndFiles) {
  const std::string temp = GetTempPathA();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  std::string name;
  ASSERT_TRUE(GetTempFileNameA(&name));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(name.rfind(temp + "Orb", 0), 0u);
  EXPECT_EQ(FileSize(name), 0);
  // The size check above would pass for a missing file too, so this one proves that the file was
  // created.
  EXPECT_EQ(FileExists(name), 1);
  fs::remove(name);

  EXPECT_EQ(DiskFree(""), 0);
  // A share path gets this fixed figure, not a measured one.
  EXPECT_EQ(DiskFree("\\\\server\\share"), 209715200);
  EXPECT_GT(DiskFree(root_), 0);
  EXPECT_EQ(DiskFree(Path("not/yet/made")) > 0, true);
}

TEST(OrbFiles, VersionInformationOfTheOwnExecutable) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(InstallationFolder(), exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(FileVersion(exe), CLIPWAVE_VERSION_TEXT);
  EXPECT_EQ(GetVersionInfo(exe, "ProductVersion"), CLIPWAVE_VERSION_TEXT);
  EXPECT_EQ(GetVersionInfo(exe, "Language"), "English");
  EXPECT_EQ(GetVersionInfo(exe, "fileversion"), "0.0.0.0");  // keys are case-sensitive
  EXPECT_EQ(FileVersion(exe, 1), std::to_string(CLIPWAVE_VERSION_MAJOR));
  EXPECT_EQ(FileVersion(exe, 2), std::to_string(CLIPWAVE_VERSION_MAJOR) + "." +
                                     std::to_string(CLIPWAVE_VERSION_MINOR));
  // Four is outside the range of 1 to 3 parts, so the full text comes back.
  EXPECT_EQ(FileVersion(exe, 4), CLIPWAVE_VERSION_TEXT);
  // Other files have no version block.
  EXPECT_EQ(FileVersion("/bin/sh"), "0.0.0.0");
  EXPECT_EQ(FileVersion("/bin/sh", 2), "0.0");
  EXPECT_EQ(GetVersionInfo("/no/such/file", "FileVersion"), "0.0.0.0");
}

TEST(OrbFiles, NamesSizesAndDrives) {
  // Kilobytes are cut to whole numbers, so 1048575 bytes, just under 1024 kb, read 1023 kb.
  // Megabytes and gigabytes carry two decimals, and a negative size stays in bytes.
  struct SizeCase {
    int64_t size;
    const char* text;
  } sizes[] = {{0, "0 bytes"},        {1023, "1023 bytes"},     {1024, "1 kb"},
               {1048575, "1023 kb"},  {1101005, "1.05 Mb"},     {1048576, "1.00 Mb"},
               {3221225472, "3.00 Gb"}, {-5, "-5 bytes"}};
  for (const SizeCase& c : sizes) EXPECT_EQ(MinimizeFileSize(c.size), c.text) << c.size;

  // Bit 0 stands for A, so 4, which is bit 2, gives C. With several bits set the lowest wins, and
  // with none of the first 26 set the result is the character after Z.
  EXPECT_EQ(FirstDriveFromMask(4), 'C');
  EXPECT_EQ(FirstDriveFromMask(0b1100), 'C');
  EXPECT_EQ(FirstDriveFromMask(0), '[');
  EXPECT_EQ(FirstDriveFromMask(1u << 26), '[');

  EXPECT_EQ(ExtractDrive("C:\\Out\\clip.flv"), "C");
  EXPECT_EQ(ExcludeDrive("C:\\Out\\clip.flv"), "\\Out\\clip.flv");
  // For a share the drive is a single backslash, and excluding it drops both server and share.
  EXPECT_EQ(ExtractDrive("\\\\server\\share\\x"), "\\");
  EXPECT_EQ(ExcludeDrive("\\\\server\\share\\x"), "\\x");
  EXPECT_EQ(ExtractDrive("/home/u/clip.flv"), "");
  EXPECT_EQ(ExcludeDrive("/home/u/clip.flv"), "/home/u/clip.flv");

  EXPECT_TRUE(CheckFileName("clip 01.flv"));
  for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
    EXPECT_FALSE(CheckFileName(bad)) << bad;
  // The explicit length keeps the zero byte in the view; a plain literal would end at it and pass
  // as the name a.
  EXPECT_FALSE(CheckFileName(std::string_view("a\0b", 3)));

  EXPECT_FALSE(ValidFileTime({0, 0}));
  EXPECT_TRUE(ValidFileTime({0, 1}));
  EXPECT_TRUE(ValidFileTime({1, 0}));
}

TEST_F(TempTree, SpecialFoldersFollowTheXdgSettings) {
  const char* saved[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
  // Holds only the variables that were set. The end of the test clears all four before restoring,
  // so one that was unset before is unset again.
  std::vector<std::pair<std::string, std::string>> restore;
  for (const char* name : saved)
    if (const char* v = std::getenv(name)) restore.emplace_back(name, v);
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", Path("conf").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // A relative path is ignored here, so the cache folder falls back to .cache under HOME.
  setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  Folder("conf");
  std::ofstream(Path("conf/user-dirs.dirs")) << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                                                "XDG_MUSIC_DIR=\"/srv/music\"\n";

  EXPECT_EQ(AxGetShellFolder("Personal"), root_ + "/Papers/");
  EXPECT_EQ(AxGetShellFolder("my music"), "/srv/music/");
  // The settings file names no desktop folder, so the default under HOME applies.
  EXPECT_EQ(AxGetShellFolder("Desktop"), root_ + "/Desktop/");
  EXPECT_EQ(AxGetShellFolder("AppData"), Path("conf") + "/");
  EXPECT_EQ(AxGetShellFolder("Local AppData"), root_ + "/.local/share/");
  EXPECT_EQ(AxGetShellFolder("Cache"), root_ + "/.cache/");
  EXPECT_EQ(AxGetShellFolder("Fonts"), root_ + "/.local/share/fonts/");
  EXPECT_EQ(AxGetShellFolder("NoSuchFolder"), "");

  for (const char* name : saved) unsetenv(name);
  for (const auto& [name, value] : restore) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
