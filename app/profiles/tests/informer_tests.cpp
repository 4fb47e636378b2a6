// The media format informer over a stand-in reader registered under the reader's class
// identifier.
#include <gtest/gtest.h>

#include "profile_test_support.h"
#include "orb/orb_com_report.h"
#include "qx/family.h"

namespace profiles_test {
namespace {

class Informer : public ProfilesTest {
 protected:
  void SetUp() override {
    ProfilesTest::SetUp();
    ASSERT_EQ(qxcom::RegisterLibrary(FAKE_READER_PATH), S_OK);
    ComPtr<IVideoFile3> probe;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &probe), S_OK);
    probe->SetAddParam(qxcom::Bstr(u"ResetCount").get(), qxcom::Variant());
    probe_ = probe;
  }
  void TearDown() override {
    probe_.Reset();
    ProfilesTest::TearDown();
  }
  // How often any reader of the stand-in library was switched to another file type.
  LONG Switches() {
    qxcom::Variant v;
    probe_->GetAddParam(qxcom::Bstr(u"Switches").get(), &v);
    return v.lVal;
  }
  ComPtr<IVideoFile3> probe_;
};

TEST_F(Informer, ProfilesTakeTheFirstOfferedFormats) {
  SWFProfile first;
  SWFProfile second;
  EXPECT_EQ(Switches(), 1);  // set to 7 once, then already there
  for (const SWFProfile* p : {&first, &second}) {
    EXPECT_TRUE(p->GetVideoFormatHandler().Format.As<IQXH263VideoFormat>());
    EXPECT_EQ(p->GetVideoFormatHandler().GetFccHandler(), MakeFourCC("FLV1"));
    EXPECT_EQ(p->GetWidth(), 320);
    EXPECT_TRUE(p->GetAudioFormatHandler().Format.As<IQXMPEG3AudioFormat>());
  }
  // Each profile owns its own copies.
  EXPECT_NE(first.GetVideoFormatHandler().Format.get(), second.GetVideoFormatHandler().Format.get());
  first.SetWidth(640);
  EXPECT_EQ(second.GetWidth(), 320);
}

// The counts are read through the program's check: a failing read is reported and counts 0.
TEST_F(Informer, FailingCountReadsAreReported) {
  std::vector<std::string> reported;
  const orb::TComFailureReport before =
      orb::SetComFailureReport([&](HRESULT hr, const char* call, const orb::TSourceLocation&) {
        EXPECT_EQ(hr, E_FAIL);
        reported.push_back(call);
      });
  AVProfile::MediaFormatInformer& informer = AVProfile::Informer();
  EXPECT_EQ(informer.GetVideoFormatCount(7), 1);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(informer.GetVideoFormatCount(3), 0);
  EXPECT_EQ(informer.GetAudioFormatCount(3), 0);
  orb::SetComFailureReport(before);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_NE(reported[0].find("availableVideoFormatsCount"), std::string::npos) << reported[0];
  EXPECT_NE(reported[1].find("availableAudioFormatsCount"), std::string::npos) << reported[1];
}

TEST_F(Informer, FileTypesSwitchTheReaderOnlyWhenTheyChange) {
  SWFProfile p;  // 7
  EXPECT_EQ(p.GetVideoFormatCount(), 1);
  EXPECT_EQ(Switches(), 1);
  p.SetFileType(10);
  EXPECT_EQ(p.GetVideoFormatCount(), 2);
  EXPECT_EQ(p.GetAudioFormatCount(), 2);
  EXPECT_EQ(Switches(), 2);
  std::unique_ptr<VideoFormatHandler> video;
  ASSERT_EQ(p.GetAvailableVideoFormat(1, &video), S_OK);
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->Format.As<IQXH264VideoFormat>());
  std::unique_ptr<AudioFormatHandler> audio;
  ASSERT_EQ(p.GetAvailableAudioFormat(1, &audio), S_OK);
  EXPECT_EQ(audio->GetFormatTag(), 41222);
  EXPECT_EQ(Switches(), 2);
  SWFProfile back;  // 7 again
  EXPECT_EQ(Switches(), 3);

  // An index outside the list, a null out argument.
  EXPECT_EQ(p.GetAvailableVideoFormat(2, &video), E_FAIL);
  EXPECT_FALSE(video);
  EXPECT_EQ(p.GetAvailableVideoFormat(-1, &video), E_FAIL);
  EXPECT_EQ(p.GetAvailableVideoFormat(0, nullptr), E_POINTER);

  // Swapping the codec for an offered one keeps the profile's picture size.
  p.SetWidth(480);
  ASSERT_EQ(p.GetAvailableVideoFormat(1, &video), S_OK);
  ASSERT_EQ(p.ChangeVideoFormat(video.get()), S_OK);
  EXPECT_TRUE(p.GetVideoFormatHandler().Format.As<IQXH264VideoFormat>());
  EXPECT_EQ(p.GetWidth(), 480);
  EXPECT_TRUE(p.GetVideoFormatHandler().IsSameCodec(video.get()));
}

}  // namespace
}  // namespace profiles_test
