// The program's source object over a stand-in reader that plays each case: the open's
// branches, the questions it asks, and the audio track switch.
#include <gtest/gtest.h>

#include <QString>

#include "message_dlg.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "vcl_testing/qt_app.h"
#include "video_file.h"

namespace orb {
namespace {

int g_reports = 0;  // failed reader calls the program reported

class SourceObject : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vcl_testing::App(); }
  void SetUp() override {
    ASSERT_EQ(qxcom::RegisterLibrary(FORMATDESK_PATH), S_OK);
    ASSERT_EQ(qxcom::RegisterLibrary(READER_PATH), S_OK);
    g_reports = 0;
    SetMessageBoxAnswerForTests([](const QString&, int) {
      ++g_reports;
      return static_cast<int>(vcl::mrNo);
    });
    file_ = std::make_unique<QXVideoFile>(nullptr);
    ASSERT_TRUE(file_->GetReader());
    file_->FolderOnCDROM = [](const QString&) { return false; };
    file_->DriveRegionOf = [](const std::string&) { return uint8_t{0}; };
  }
  void TearDown() override {
    file_.reset();
    SetMessageBoxAnswerForTests(nullptr);
  }
  void Set(const char16_t* name, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    ASSERT_EQ(file_->GetReader()->SetAddParam(qxcom::Bstr(name).get(), v), S_OK);
  }
  LONG Get(const char16_t* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(file_->GetReader()->GetAddParam(qxcom::Bstr(name).get(), &v), S_OK);
    return v.lVal;
  }

  qxtest::TempRegistry registry_;
  std::unique_ptr<QXVideoFile> file_;
};

// The open's outcomes, case by case.
TEST_F(SourceObject, OpenBranches) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char16_t*, LONG>> script;
    bool opens;
    bool protectedDvd;
    int sampleRate, channels;
  };
  const Row rows[] = {
      {"a plain source", {{u"SampleRate", 48000}, {u"Channels", 1}}, true, false, 48000, 1},
      {"sound without its figures gets 44100 Hz, stereo", {}, true, false, 44100, 2},
      {"a rate below 6000 counts as missing", {{u"SampleRate", 5999}, {u"Channels", -1}}, true, false, 44100, 2},
      {"no sound at all", {{u"AudioTracks", 0}}, true, false, 0, 0},
      {"a protected disc", {{u"OpenResult", QX_E_PROTECTED_DVD}}, false, true, 0, 0},
      {"not a video file", {{u"OpenResult", QX_E_NOT_VIDEO_FILE}}, false, false, 0, 0},
      {"no video format", {{u"NoVideoFormat", 1}}, false, false, 0, 0},
      {"a sound format that is none", {{u"AudioNotAFormat", 1}}, false, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    for (const auto& [name, value] : row.script) Set(name, value);
    EXPECT_EQ(file_->Open("/media/clip.mp4"), row.opens);
    EXPECT_EQ(file_->IsOpen(), row.opens);
    EXPECT_EQ(file_->IsProtected(), row.protectedDvd);
    if (row.opens) {
      EXPECT_EQ(file_->VideoFileType, QX_FILE_QUICKTIME);
      EXPECT_EQ(file_->FileName, "/media/clip.mp4");
      EXPECT_EQ(file_->GetWidth(), 320);
      EXPECT_EQ(file_->GetHeight(), 240);
      EXPECT_EQ(file_->GetFrameRate(), 25);
      EXPECT_EQ(file_->GetSampleRate(), row.sampleRate);
      EXPECT_EQ(file_->GetChannels(), row.channels);
    } else {
      EXPECT_EQ(file_->VideoFileType, -1);
    }
    // A refused open leaves no file open in the reader.
    LONG readerBusy = -1;
    ASSERT_EQ(file_->GetReader()->get_Status(&readerBusy), S_OK);
    EXPECT_EQ(readerBusy != 0, row.opens);
    EXPECT_EQ(g_reports, 0);
    TearDown();
  }
}

// A Windows Media source without an index asks; Yes switches indexing on, No leaves it.
TEST_F(SourceObject, IndexingQuestion) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    SetUp();
    Set(u"FileType", QX_FILE_WINDOWS_MEDIA);
    Set(u"Indexed", 0);
    int asked = 0;
    file_->OnIndexingConfirm = [&](bool& a) {
      ++asked;
      EXPECT_TRUE(a);  // comes in true
      a = answer;
    };
    ASSERT_TRUE(file_->Open("/media/clip.wmv"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Get(u"IndexingSwitchedOn"), answer ? 1 : 0);
    EXPECT_EQ(file_->IsIndexed(), answer);
    TearDown();
  }
  // An indexed one, or another kind, is not asked about.
  SetUp();
  Set(u"FileType", QX_FILE_WINDOWS_MEDIA);
  int asked = 0;
  file_->OnIndexingConfirm = [&](bool&) { ++asked; };
  ASSERT_TRUE(file_->Open("/media/clip.wmv"));
  EXPECT_EQ(asked, 0);
}

// A disc that fails on a CD-ROM drive whose regions do not meet the disc's: the question, and
// Yes opens a second time.
TEST_F(SourceObject, RegionQuestion) {
  struct Row {
    const char* name;
    bool cdrom;
    uint8_t driveMask;
    LONG discMask;
    bool answer;
    int asked, opens;
    bool opened;
  };
  const Row rows[] = {
      // The drive allows region 1 (and 7 and 8, never masked); the disc all but 1, 7 and 8.
      {"regions apart, Yes", true, 0xFE, 0xC1, true, 1, 2, true},
      {"regions apart, No", true, 0xFE, 0xC1, false, 1, 1, false},
      {"regions meet", true, 0xFE, 0xFC, true, 0, 1, false},
      {"not on a CD-ROM drive", false, 0xFE, 0xC1, true, 0, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    Set(u"OpenResult", QX_E_NOT_VIDEO_FILE);
    Set(u"FileType", QX_FILE_DVD);
    Set(u"RegionMask", row.discMask);
    file_->FolderOnCDROM = [&](const QString&) { return row.cdrom; };
    file_->DriveRegionOf = [&](const std::string&) { return row.driveMask; };
    int asked = 0;
    uint8_t driveRegions = 0, discRegions = 0;
    file_->OnRegionMismatch = [&](QXVideoFile* sender, QString&, uint8_t drive, uint8_t disc, bool& a) {
      EXPECT_EQ(sender, file_.get());
      EXPECT_FALSE(a);  // comes in false
      ++asked;
      driveRegions = drive;
      discRegions = disc;
      a = row.answer;
    };
    EXPECT_EQ(file_->Open("/media/dvd/VIDEO_TS/VIDEO_TS.IFO"), row.opened);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(Get(u"Opens"), row.opens);
    if (asked) {
      EXPECT_EQ(driveRegions, 0xC1);
      EXPECT_EQ(discRegions, 0x3E);
    }
    if (row.opened) {
      EXPECT_EQ(file_->VideoFileType, QX_FILE_DVD);
    }
    TearDown();
  }
}

// The audio track switch refuses what it cannot do.
TEST_F(SourceObject, AudioTrackSwitchRefusals) {
  EXPECT_FALSE(file_->SetAudioTrack(1));  // nothing open
  Set(u"AudioTracks", 3);
  ASSERT_TRUE(file_->Open("/media/clip.mp4"));
  EXPECT_EQ(file_->GetAudioTrackCount(), 3);
  for (int refused : {-1, 3, 0}) EXPECT_FALSE(file_->SetAudioTrack(refused)) << refused;  // 0: the current one
  EXPECT_TRUE(file_->SetAudioTrack(2));
  EXPECT_EQ(file_->GetAudioTrack(), 2);
  // A track whose format the reader cannot give.
  Set(u"NoFormatAfterSwitch", 1);
  EXPECT_FALSE(file_->SetAudioTrack(1));
}

// A DVD's size is the reader's "TSSize", a 64-bit value; other sources are sized on disk.
TEST_F(SourceObject, DvdSizeFromTheReader) {
  Set(u"FileType", QX_FILE_DVD);
  Set(u"TSSize", 5000000);  // x 1000 bytes: beyond 32 bits
  ASSERT_TRUE(file_->Open("/media/dvd/VIDEO_TS/VIDEO_TS.IFO"));
  EXPECT_EQ(file_->GetFileSize(), int64_t{5000000} * 1000);
  EXPECT_EQ(g_reports, 0);
}

}  // namespace
}  // namespace orb
