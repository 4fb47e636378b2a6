// The program's plain functions: the size, duration and time texts, the source and profile
// summaries, the command line, the update notice's reply check, the addresses the program
// opens and the DVD language table.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "command_line.h"
#include "drive_region.h"
#include "orb/orb_files.h"
#include "orb/orb_registry.h"
#include "qxtest/files.h"
#include "qxtest/fs_corpus.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "settings.h"
#include "source_texts.h"
#include "update_notice.h"
#include "video_file.h"

namespace orb {
namespace {

const InfoWords kWords{"mono", "stereo", "source size", "source rate"};

TEST(SourceTexts, FileSizes) {
  struct Case {
    int64_t bytes;
    int mode;
    const char* text;
  } cases[] = {
      {0, 2, "0 MB"},
      {1, 2, "1 Bytes"},
      {1000, 2, "1000 Bytes"},
      {1001, 2, "0.98 KB"},
      {1024, 2, "1 KB"},
      {1536, 2, "1.5 KB"},
      {1000001, 2, "0.95 MB"},
      {1000001, 0, "1.0 MB"},
      {1001, 1, "1.0 KB"},
      {3145728, 2, "3 MB"},
      {1500000000, 2, "1.4 GB"},
      {1073741824, 2, "1.0 GB"},
      {1610612736, 0, "1.5 GB"},
      {1625292800, 2, "1.51 GB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFileSize(c.bytes, c.mode).toStdString(), c.text) << c.bytes << " mode " << c.mode;
}

// The fraction is three digits of milliseconds: 45 ms and 450 ms must not read alike.
// An error text with the file and the reason beneath it, each on a line of its own; what is
// not known is left out.
TEST(SourceTexts, ErrorsNameTheFileAndTheReason) {
  const struct {
    const char* path;
    const char* reason;
    const char* text;
  } cases[] = {
      {"/v/a b.mp4", "The file is empty (0 bytes).", "Cannot.\n\n/v/a b.mp4\nThe file is empty (0 bytes)."},
      {"/v/a.mp4", "", "Cannot.\n\n/v/a.mp4"},
      {"", "Why.", "Cannot.\n\nWhy."},
      {"", "", "Cannot."},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceOpenErrorText("Cannot.", c.path, c.reason), c.text) << c.path << c.reason;
  qxtest::TempDir dir("clipwave-file-problem");
  const std::string big = dir / "big.bin", small = dir / "small.bin", empty = dir / "empty.bin";
  std::ofstream(big) << std::string(1025, 'x');
  std::ofstream(small) << std::string(1024, 'x');
  std::ofstream(empty).close();
  EXPECT_EQ(SourceFileProblem(QString::fromStdString(big), 1025), "");
  EXPECT_EQ(SourceFileProblem(QString::fromStdString(small), 1024), "The file holds only 1024 bytes, too few for a video.");
  EXPECT_EQ(SourceFileProblem(QString::fromStdString(empty), 0), "The file is empty (0 bytes).");
  EXPECT_EQ(SourceFileProblem(QString::fromStdString(dir / "none"), -1), "No such file or directory.");
  EXPECT_EQ(SourceFileProblem(QString::fromStdString(dir.path()), 4096), "Is a directory.");
  EXPECT_EQ(SourceReaderProblem(static_cast<long>(0x80040600)), "No video that can be read was found in it (code: 0x80040600).");
}

TEST(SourceTexts, Durations) {
  struct Case {
    int64_t ms;
    bool fraction;
    const char* text;
  } cases[] = {
      {3723045, true, "1:02:03.045"}, {5, true, "0:00:00.005"},    {90000000, false, "1:00:00"},
      {0, false, "0:00:00"},          {0, true, "0:00:00.000"},    {59999, true, "0:00:59.999"},
      {86399999, false, "23:59:59"},  {3723045, false, "1:02:03"}, {600000, true, "0:10:00.000"},
      {3723450, true, "1:02:03.450"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.ms, c.fraction).toStdString(), c.text) << c.ms;
}

TEST(SourceTexts, PreviewTimes) {
  struct Case {
    double ms;
    bool fraction;
    const char* text;
  } cases[] = {
      {3600000, false, "1:00:00"}, {3599999, false, "59:59"},   {61234, true, "01:01.234"},
      {0, false, "00:00"},         {7, true, "00:00.007"},      {3661001, true, "1:01:01.001"},
      // A position past 64 bits counts as the largest (2^63 - 1 ms past midnight).
      {1e19, true, "7:12:55.807"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(c.ms, c.fraction).toStdString(), c.text) << c.ms;
}

// The source's frame rate at three decimals; a reader's infinite, undefined or huge rate is
// shown as it is, not turned into a count that wrapped.
TEST(SourceTexts, FrameRateDecimals) {
  EXPECT_EQ(FrameRateToThreeDecimals(23.9760239), 23.976);
  EXPECT_EQ(FrameRateToThreeDecimals(29.9995), 30.0);
  EXPECT_EQ(FrameRateToThreeDecimals(0), 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FrameRateToThreeDecimals(inf), inf);
  EXPECT_EQ(FrameRateToThreeDecimals(1e300), 1e300);
  EXPECT_TRUE(std::isnan(FrameRateToThreeDecimals(std::nan(""))));
  EXPECT_EQ(VideoInfoText("VP6", 0, FrameRateToThreeDecimals(1e300), 320, 240, false, kWords).toStdString(),
            "VP6 - 0 kbps, 320x240, 1e+300 fps");
}

TEST(SourceTexts, VideoAndAudioSummaries) {
  EXPECT_EQ(VideoInfoText("H.264", 1234567, 25, 640, 480, false, kWords).toStdString(),
            "H.264 - 1234 kbps, 640x480, 25 fps");
  EXPECT_EQ(VideoInfoText("H.264", 800000, 29.97, 320, 240, false, kWords).toStdString(),
            "H.264 - 800 kbps, 320x240, 29.97 fps");
  EXPECT_EQ(VideoInfoText("FLV", 500000, 0, 0, 240, true, kWords).toStdString(),
            "FLV - 500 kbps, source size, source rate");
  EXPECT_EQ(VideoInfoText("FLV", 500000, 15, 320, 240, true, kWords).toStdString(),
            "FLV - 500 kbps, 320x240, 15 fps");

  struct Case {
    int channels;
    const char* tail;
  } cases[] = {{1, "1 (mono)"}, {2, "2 (stereo)"}, {3, "3"},  {4, "4"},   {5, "5"},  {6, "5.1"},
               {7, "7"},        {8, "7.1"},        {10, "10"}, {12, "12"}, {0, "-"},  {-1, "-"},
               {INT_MIN, "-"},  {INT_MAX, "2147483647"}};
  for (const Case& c : cases)
    EXPECT_EQ(AudioInfoText("MP3", 128000, 44100, c.channels, kWords).toStdString(),
              std::string("MP3 - 128 kbps, 44100 Hz, ") + c.tail)
        << c.channels;
}

TEST(CommandLine, ThreadOption) {
  struct Case {
    QStringList args;
    int mode;
  } cases[] = {
      {{"-th:1", "movie.avi"}, 1}, {{"x-th:1"}, -1},          {{"-TH:2"}, 2},   {{}, -1},
      {{"-th:3", "-th:x"}, -1},    {{"-th:x", "-th:4"}, 4},   {{"-th:"}, -1},   {{"movie.avi"}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseThreadOption(c.args), c.mode) << c.args.join(' ').toStdString();
}

TEST(CommandLine, SourceSearch) {
  qxtest::TempDir dir;
  const QString root = QString::fromStdString(dir.path());
  namespace fs = std::filesystem;
  fs::create_directories(dir / "dvd/VIDEO_TS");
  std::ofstream(dir / "dvd/VIDEO_TS/VIDEO_TS.IFO") << "x";
  fs::create_directories(dir / "flat");
  std::ofstream(dir / "flat/VIDEO_TS.IFO") << "x";
  fs::create_directories(dir / "empty");
  std::ofstream(dir / "good.avi") << "x";
  std::ofstream(dir / "bad.avi") << "x";
  const auto reader = [](const QString& p) { return p.endsWith("good.avi"); };

  EXPECT_EQ(FindCommandLineSource({"-th:1", root + "/good.avi"}, reader), root + "/good.avi");
  EXPECT_EQ(FindCommandLineSource({root + "/bad.avi", root + "/missing.avi", root + "/good.avi"}, reader),
            root + "/good.avi");
  // The first folder ends the search, with or without a DVD in it.
  EXPECT_EQ(FindCommandLineSource({root + "/empty", root + "/good.avi"}, reader), QString());
  EXPECT_TRUE(FindCommandLineSource({root + "/dvd"}, reader).endsWith("dvd/VIDEO_TS/VIDEO_TS.IFO"));
  EXPECT_TRUE(FindCommandLineSource({root + "/flat"}, reader).endsWith("flat/VIDEO_TS.IFO"));
  EXPECT_EQ(FindCommandLineSource({}, reader), QString());
  // Qt's text of a name that is not UTF-8 names nothing, or the file named so in UTF-8: it is
  // passed over and told, whichever is there.
  std::ofstream(dir.path() + "/caf\xE9.avi") << "x";
  const QString text = QFile::decodeName(QByteArray::fromStdString(dir.path() + "/caf\xE9.avi"));
  const auto any = [](const QString&) { return true; };
  for (bool twin : {false, true}) {
    if (twin) std::ofstream(dir.path() + "/caf\xEF\xBF\xBD.avi") << "x";  // valid UTF-8, the same text
    QStringList notUtf8;
    EXPECT_EQ(FindCommandLineSource({text, root + "/good.avi"}, any, &notUtf8), root + "/good.avi");
    EXPECT_EQ(notUtf8, QStringList{text});
  }
  // A file in a folder whose name is not UTF-8, and a relative name.
  fs::create_directories(dir.path() + "/Dossier \xE9t\xE9");
  std::ofstream(dir.path() + "/Dossier \xE9t\xE9/clip.avi") << "x";
  const QString inside = QFile::decodeName(QByteArray::fromStdString(dir.path() + "/Dossier \xE9t\xE9/clip.avi"));
  QStringList notUtf8;
  EXPECT_EQ(FindCommandLineSource({inside}, any, &notUtf8), QString());
  EXPECT_EQ(notUtf8, QStringList{inside});
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  notUtf8.clear();
  EXPECT_EQ(FindCommandLineSource({QFile::decodeName("caf\xE9.avi")}, any, &notUtf8), QString());
  fs::current_path(here);
  EXPECT_EQ(notUtf8.size(), 1);
}

// Every entry of a folder as users' disks hold them, named alone on the command line: only a
// regular file (or a link to one) is taken, whatever its name holds; pipes, sockets, devices,
// broken and looping links are passed over without being opened, and a folder is searched for a
// DVD. Qt's text of a name that is not UTF-8 is passed over and told.
TEST(CommandLine, SourceSearchOverUsersDisks) {
  qxtest::TempDir dir;
  qxtest::FsCorpus corpus(dir.path() + "/corpus");
  const auto any = [](const QString&) { return true; };
  for (const qxtest::FsCorpus::Entry& e : corpus.Entries()) {
    const std::string path = corpus.Path(e.name);
    const QString text = QFile::decodeName(QByteArray::fromStdString(path));
    const bool utf8 = QFile::encodeName(text).toStdString() == path;
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    QStringList notUtf8;
    EXPECT_EQ(FindCommandLineSource({text}, any, &notUtf8), regular && utf8 ? text : QString()) << qxtest::Escaped(e.name);
    EXPECT_EQ(notUtf8.size(), utf8 ? 0 : 1) << qxtest::Escaped(e.name);
  }
}

// The language and skin choices: the user's value, else the machine's, else the default; a
// value of another type on one key counts as absent there and hides nothing on the other.
TEST(Settings, UserChoiceOverMachine) {
  struct Case {
    const char* machine;  // "" none, "s" a string, else an integer
    const char* user;
    int expected;
  } cases[] = {
      {"", "", 4}, {"2", "", 2}, {"2", "7", 7}, {"", "7", 7}, {"s", "7", 7}, {"2", "s", 2}, {"s", "s", 4},
  };
  for (const Case& c : cases) {
    qxtest::TempRegistry registry;
    OrbRegistry machine(HKEY_LOCAL_MACHINE, kSettingsKey), user(HKEY_CURRENT_USER, kSettingsKey);
    auto put = [](OrbRegistry& key, const char* v) {
      if (*v == 's') key.WriteString("CurSkin", "3");
      else if (*v) key.WriteInteger("CurSkin", std::atoi(v));
    };
    put(machine, c.machine);
    put(user, c.user);
    EXPECT_EQ(ReadUserChoice("CurSkin", 4), c.expected) << "machine " << c.machine << ", user " << c.user;
  }
}

// The installation folder: the machine's AppPath with its '/', the program's own folder when
// the value is missing, empty or of another type (never the current folder).
TEST(Settings, AppPath) {
  const QString own = QString::fromStdString(OrbUTILS::InstallationFolder());
  ASSERT_FALSE(own.isEmpty());
  struct Case {
    const char* stored;  // nullptr: none; "#": an integer
    QString expected;
  } cases[] = {
      {nullptr, own}, {"", own}, {"  ", own}, {"#", own}, {"/opt/clipwave", "/opt/clipwave/"}, {"/opt/cw/", "/opt/cw/"},
  };
  for (const Case& c : cases) {
    qxtest::TempRegistry registry;
    OrbRegistry machine(HKEY_LOCAL_MACHINE, kSettingsKey);
    if (c.stored && *c.stored == '#') machine.WriteInteger("AppPath", 1);
    else if (c.stored) machine.WriteString("AppPath", c.stored);
    EXPECT_EQ(ReadAppPath(), c.expected) << (c.stored ? c.stored : "(none)");
  }
}

TEST(UpdateNotice, ReplyAndVersions) {
  EXPECT_EQ(VersionText("1.2.10"), "1.2.10");
  EXPECT_EQ(VersionText("1.2.10\r\n"), "1.2.10");
  EXPECT_EQ(VersionText(""), QString());
  EXPECT_EQ(VersionText(QByteArray(50, '1')), QString());
  EXPECT_EQ(VersionText(QByteArray(49, '1')), QString());  // a number too long for a version part
  EXPECT_EQ(VersionText("<a href=x>2.0</a>"), QString());
  EXPECT_EQ(VersionText("2.0 see http://x"), QString());
  EXPECT_TRUE(IsNewerVersion("1.2.10", "1.2.9"));
  EXPECT_FALSE(IsNewerVersion("1.2.9", "1.2.9"));
  EXPECT_FALSE(IsNewerVersion("1.2.8", "1.2.9"));
  EXPECT_FALSE(IsNewerVersion("", "1.2.9"));
  // Only https, only with a host; no host means no request.
  EXPECT_EQ(UpdateAddress("updates.example").toString().toStdString(),
            "https://updates.example/downloads/version/CrvClipwave.ver");
  EXPECT_TRUE(UpdateAddress("").isEmpty());
  EXPECT_TRUE(UpdateAddress("bad host/x").isEmpty());
}

TEST(UpdateNotice, NoHostNoRequest) {
  bool told = false;
  UpdateNotice notice("1.0", [&](const QString&) { told = true; });
  EXPECT_FALSE(notice.Start(QString()));
  EXPECT_FALSE(notice.Running());
  EXPECT_FALSE(told);
}

TEST(Addresses, OnlyWebAndMail) {
  for (const char* ok : {"http://corvana.example/", "https://corvana.example/support", "mailto:a@b.example"})
    EXPECT_FALSE(SafeAddress(ok).isEmpty()) << ok;
  for (const char* bad : {"", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "ftp://x.example/",
                          "http://", "smb://host/share", "C:\\Windows\\notepad.exe"})
    EXPECT_TRUE(SafeAddress(bad).isEmpty()) << bad;
  EXPECT_FALSE(OpenAddress("file:///etc/passwd"));

  const QUrl mail = MailtoAddress("support@corvana.example", "Clipwave 1.0", "a&b=c\r\nBcc: x@y");
  const QString text = mail.toString(QUrl::FullyEncoded);
  EXPECT_TRUE(text.startsWith("mailto:support@corvana.example?subject=Clipwave%201.0&body=")) << text.toStdString();
  EXPECT_TRUE(text.contains("a%26b%3Dc%0D%0ABcc%3A%20x%40y")) << text.toStdString();
  EXPECT_TRUE(MailtoAddress("a@b.example?cc=x@y", "s", "b").isEmpty());
}

TEST(DvdLanguages, ProgramCodes) {
  EXPECT_EQ(LanguageNameOfCode("en"), "English");
  EXPECT_EQ(LanguageNameOfCode("cz"), "Czech (Ceske)");
  EXPECT_EQ(LanguageNameOfCode("zu"), "Zulu");
  EXPECT_EQ(LanguageNameOfCode("ab"), "Abkhazian");
  EXPECT_EQ(LanguageNameOfCode("cs"), QString());
  EXPECT_EQ(LanguageNameOfCode("EN"), QString());
  EXPECT_EQ(WholeMilliseconds(59999.7), 59999);
}

TEST(DriveRegion, QueryAndAnswer) {
  // REPORT KEY, allocation length 8 (most significant byte first), key format 8.
  const std::vector<uint8_t> cdb = RegionStateCommand();
  ASSERT_EQ(cdb.size(), 12u);
  EXPECT_EQ(cdb, (std::vector<uint8_t>{0xA4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 0}));
  EXPECT_EQ(RegionMaskOfAnswer({0, 6, 0, 0, 0x25, 0xFD, 1, 0}), 0xFD);
  EXPECT_EQ(RegionMaskOfAnswer({0, 6, 0}), 0);
  // A folder not on a drive, and one whose device is no block device, answer 0.
  EXPECT_EQ(ProbeDriveRegion("/nonexistent/folder"), 0);
  EXPECT_EQ(ProbeDriveRegion("/proc"), 0);

  // The device of a path, from a mount table.
  qxtest::TempDir dir;
  struct stat st {};
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  const std::string table = dir / "mountinfo";
  std::ofstream(table) << "22 1 0:999 / /elsewhere rw - ext4 /dev/other rw\n"
                       << "23 1 " << major(st.st_dev) << ":" << minor(st.st_dev)
                       << " / /mnt/disc ro,relatime shared:1 - udf /dev/sr0 ro\n";
  EXPECT_EQ(DeviceOfPath(dir.path(), table), "/dev/sr0");
  EXPECT_EQ(DeviceOfPath("/nonexistent", table), "");
}

}  // namespace
}  // namespace orb
