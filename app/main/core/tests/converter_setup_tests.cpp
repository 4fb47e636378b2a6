// The converter's settings for one run, read back from the family's converter stand-in.
#include "com_test_support.h"

#include <filesystem>

#include "main_core/converter_setup.h"
#include "qx/family.h"
#include "qx/formatdesk.h"
#include "recording_converter.h"

namespace {

namespace fs = std::filesystem;
using qxcom::Bstr;
using qxcom::ComPtr;

// Checks how PrepareConverter, SetCropParams and SetLogoParams turn a ConverterSetup into
// converter properties, and which result a refused setup gives. The fixture starts each test with
// a new converter and a complete setup; a test changes fields, calls PrepareConverter and reads
// the properties back. Later tests pass a recording converter instead, where the sequence of calls
// counts and not just the final state. The error texts and the temporary folder are tested without
// a converter.
class ConverterSetupTest : public maincoretest::ComTest {
 protected:
  void SetUp() override {
    maincoretest::ComTest::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &converter_), S_OK);
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &setup_.videoFormat), S_OK);
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG3AudioFormat, &setup_.audioFormat), S_OK);
    // Width, height and frame rate of 0 make PrepareConverter take the source's values; the
    // bitrate is a value of the profile's own and has to come through unchanged.
    setup_.videoFormat->put_Width(0);
    setup_.videoFormat->put_Height(0);
    setup_.videoFormat->put_FrameRate(0);
    setup_.videoFormat->put_Bitrate(400000);
    setup_.sourceWidth = 320;
    setup_.sourceHeight = 240;
    setup_.sourceFrameRate = 29.97;
    setup_.selectionStart = 1500;
    setup_.selectionEnd = 4250;
    // No test creates this file: PrepareConverter only hands the path on, so it succeeds without a
    // source on disk.
    setup_.sourceFile = dir_ / "source.avi";
    // Neither out nor out/sub exists yet, so a successful run has to make both. The name holds a
    // two-byte UTF-8 letter to test the conversion to a Bstr and back; the escape ends before the
    // r because r is no hex digit.
    setup_.destinationFile = dir_ / "out/sub/K\xC3\xBCr_NEW.flv";
  }
  // Reads a parameter back with its type; one that was never set comes back as VT_EMPTY with S_OK.
  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  qxcom::Variant Param(const char16_t* name) {
    qxcom::Variant v;
    EXPECT_EQ(converter_->GetAddParam(Bstr(name).get(), &v), S_OK);
    return v;
  }
  // A true VARIANT_BOOL is -1, not 1, so the value is compared with VARIANT_FALSE.
  bool OneThread() {
    VARIANT_BOOL v = VARIANT_FALSE;
    converter_->get_OneThread(&v);
    return v != VARIANT_FALSE;
  }
  ComPtr<IQXSimpleConverter> converter_;
  ConverterSetup setup_;
  // Starting at -1 shows up a run that reports success without writing the size.
  int32_t width_ = -1, height_ = -1;
};

TEST_F(ConverterSetupTest, FillsTheConverterAndLeavesTheProfileAlone) {
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_), kPrepareReady);
  EXPECT_EQ(width_, 320);
  EXPECT_EQ(height_, 240);
  // The stream starts at -1 because the expected value is 0; a getter that wrote nothing would
  // otherwise pass.
  LONG type = 0, stream = -1;
  converter_->get_DestinationFileType(&type);
  converter_->get_SourceFileAudioStream(&stream);
  EXPECT_EQ(type, QX_FILE_FLASH_VIDEO);
  EXPECT_EQ(stream, 0);
  double begin = 0, end = 0;
  converter_->get_SourceFileBeginTime(&begin);
  converter_->get_SourceFileEndTime(&end);
  EXPECT_EQ(begin, 1500);
  EXPECT_EQ(end, 4250);
  Bstr source, destination;
  converter_->get_SourceFile(source.out());
  converter_->get_DestinationFile(destination.out());
  EXPECT_EQ(source.utf8(), setup_.sourceFile);
  EXPECT_EQ(destination.utf8(), setup_.destinationFile);
  EXPECT_TRUE(fs::is_directory(dir_ / "out/sub"));  // made with its parents

  ComPtr<IUnknown> videoUnknown, audioUnknown;
  converter_->get_VideoFormat(videoUnknown.put());
  converter_->get_AudioFormat(audioUnknown.put());
  const auto video = videoUnknown.As<IQXVideoFormat>();
  ASSERT_TRUE(video);
  ASSERT_TRUE(audioUnknown.As<IQXAudioFormat>());
  LONG w = 0, h = 0, ax = 0, ay = 0, bitrate = 0;
  double rate = 0;
  video->get_Width(&w);
  video->get_Height(&h);
  video->get_FrameRate(&rate);
  video->get_AspectRatioX(&ax);
  video->get_AspectRatioY(&ay);
  video->get_Bitrate(&bitrate);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_DOUBLE_EQ(rate, 29.97);
  // The aspect ratio is the picture's size as it stands, 320 to 240, not reduced to 4 to 3.
  EXPECT_EQ(ax, 320);
  EXPECT_EQ(ay, 240);
  EXPECT_EQ(bitrate, 400000);
  // The converter holds the run's duplicates, not the profile's objects.
  EXPECT_NE(videoUnknown.get(), setup_.videoFormat.As<IUnknown>().get());
  // COM guarantees one pointer per object only for IUnknown, so the profile's format is queried
  // for that interface before the two are compared.
  EXPECT_NE(audioUnknown.get(), setup_.audioFormat.As<IUnknown>().get());

  // The profile's own object keeps its zeros, so the next source gets its own size.
  setup_.videoFormat->get_Width(&w);
  // Both variables still hold 320 and 29.97 from the duplicate, so the zeros expected next must
  // come from the profile's object.
  setup_.videoFormat->get_FrameRate(&rate);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(rate, 0);
  // Had the first run written 320 x 240 into the profile, this second run would keep that size
  // instead of giving 640 x 360.
  setup_.sourceWidth = 640;
  setup_.sourceHeight = 360;
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_), kPrepareReady);
  EXPECT_EQ(width_, 640);
  EXPECT_EQ(height_, 360);

  // A size the profile names stays.
  setup_.videoFormat->put_Width(176);
  setup_.videoFormat->put_Height(144);
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_), kPrepareReady);
  EXPECT_EQ(width_, 176);
  EXPECT_EQ(height_, 144);
}

// Shows how far each refusal gets: a setup that is no AV profile stops before the file type is
// set, a missing format stops after the file type but before the formats and the source, and a
// failed output folder stops nothing.
TEST_F(ConverterSetupTest, RefusalsSetNothingBeyondTheirStep) {
  // A type other than the one PrepareConverter sets, so that an untouched property can be told
  // from a written one.
  converter_->put_DestinationFileType(QX_FILE_AVI);
  ConverterSetup notProfile = setup_;
  notProfile.isAVProfile = false;
  EXPECT_EQ(PrepareConverter(converter_.get(), notProfile, &width_, &height_), kPrepareNotAVProfile);
  LONG type = 0;
  converter_->get_DestinationFileType(&type);
  EXPECT_EQ(type, QX_FILE_AVI);

  struct Row {
    bool video, audio;
    int result;
  };
  // With both formats missing the audio result is the one reported. The rows share one converter,
  // so a format set by one row would still be seen in the next.
  for (const Row& row : {Row{false, true, kPrepareNoVideoFormat}, Row{true, false, kPrepareNoAudioFormat},
                         Row{false, false, kPrepareNoAudioFormat}}) {
    ConverterSetup s = setup_;
    if (!row.video) s.videoFormat.Reset();
    if (!row.audio) s.audioFormat.Reset();
    EXPECT_EQ(PrepareConverter(converter_.get(), s, &width_, &height_), row.result);
    ComPtr<IUnknown> video;
    converter_->get_VideoFormat(video.put());
    // Holds for the row that has a video format too: both formats are checked before either is
    // handed over.
    EXPECT_FALSE(video);
    Bstr source;
    converter_->get_SourceFile(source.out());
    EXPECT_TRUE(source.empty());
    converter_->get_DestinationFileType(&type);
    EXPECT_EQ(type, QX_FILE_FLASH_VIDEO);
  }
  // The output folder is made only after the checks, so a refused run leaves nothing on disk.
  EXPECT_FALSE(fs::exists(dir_ / "out"));

  // An output folder that cannot be made: result 5, the rest is set all the same.
  std::ofstream(dir_ / "file") << "x";
  // The parent of this path is a regular file, so no folder can be made there.
  setup_.destinationFile = dir_ / "file/out.flv";
  EXPECT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_), kPrepareNoOutputFolder);
  Bstr destination;
  converter_->get_DestinationFile(destination.out());
  EXPECT_EQ(destination.utf8(), setup_.destinationFile);
}

// The folders made for the output are named, outermost first, and go again only while empty:
// a file in one keeps it and the folders round it; folders that were there are never named.
TEST_F(ConverterSetupTest, FoldersMadeForTheOutputAndTheirRemoval) {
  fs::create_directories(dir_ / "kept");
  setup_.destinationFile = dir_ / "kept/a/b/out.flv";
  std::vector<std::string> made;
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_, nullptr, &made), kPrepareReady);
  EXPECT_EQ(made, (std::vector<std::string>{dir_ / "kept/a", dir_ / "kept/a/b"}));
  std::ofstream(dir_ / "kept/a/other.txt") << "x";
  // The folder b is empty and goes; a holds other.txt and stays, although it is in the same list.
  RemoveEmptyFolders(made);
  EXPECT_FALSE(fs::exists(dir_ / "kept/a/b"));
  EXPECT_TRUE(fs::exists(dir_ / "kept/a/other.txt"));
  fs::remove(dir_ / "kept/a/other.txt");
  // The same list again: b is already gone, and a missing entry must not keep a from being
  // removed.
  RemoveEmptyFolders(made);
  EXPECT_FALSE(fs::exists(dir_ / "kept/a"));
  EXPECT_TRUE(fs::is_directory(dir_ / "kept"));
  // A folder that is there: nothing made, nothing to remove.
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_, nullptr, &made), kPrepareReady);
  // The call before made kept/a and kept/a/b once more and listed them; this one finds them in
  // place and has to empty the list, not leave the old names in it.
  ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_, nullptr, &made), kPrepareReady);
  EXPECT_TRUE(made.empty());
}

TEST_F(ConverterSetupTest, ThreadModeRules) {
  struct Row {
    int16_t mode;
    LONG fileType;
    uint16_t flags;
    bool oneThread;
  };
  // Mode 1 forces one thread; 2 and 9 refuse it even where the source asks for it, as Real Media
  // with flags 7 does. With -1 and 0 the source decides: flag 1, flag 4 or the Real Media type
  // gives one thread, and flags 0 on AVI or QuickTime does not.
  const Row rows[] = {
      {1, QX_FILE_AVI, 0, true},          {2, QX_FILE_AVI, 1, false},         {9, QX_FILE_REAL_MEDIA, 7, false},
      {-1, QX_FILE_AVI, 1, true},         {-1, QX_FILE_AVI, 0, false},        {0, QX_FILE_REAL_MEDIA, 0, true},
      {0, QX_FILE_QUICKTIME, 4, true},    {0, QX_FILE_QUICKTIME, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " type " << row.fileType << " flags " << row.flags);
    setup_.threadMode = row.mode;
    setup_.sourceFileType = row.fileType;
    setup_.sourceFlags = row.flags;
    ASSERT_EQ(PrepareConverter(converter_.get(), setup_, &width_, &height_), kPrepareReady);
    // The converter is kept from row to row, so false has to be written as well: the second row
    // would otherwise still read the first row's true.
    EXPECT_EQ(OneThread(), row.oneThread);
  }
}

TEST_F(ConverterSetupTest, CropParametersAndTheirTypes) {
  // Crop is off, so the four sides given here must be ignored and only the switch written.
  SetCropParams(converter_.get(), false, {1, 2, 3, 4});
  qxcom::Variant enable = Param(u"CropEnable");
  EXPECT_EQ(enable.vt, VT_I2);
  EXPECT_EQ(enable.iVal, 0);
  EXPECT_EQ(Param(u"CropLeft").vt, VT_EMPTY);

  // The sides are edges, not a position and a size: 312 and 234 arrive unchanged, not as the width
  // 304 and the height 228.
  SetCropParams(converter_.get(), true, {8, 6, 312, 234});
  enable = Param(u"CropEnable");
  EXPECT_EQ(enable.vt, VT_I2);
  EXPECT_EQ(enable.iVal, -1);
  const std::pair<const char16_t*, LONG> sides[] = {
      {u"CropLeft", 8}, {u"CropTop", 6}, {u"CropRight", 312}, {u"CropBottom", 234}};
  for (const auto& [name, value] : sides) {
    const qxcom::Variant v = Param(name);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, value);
  }
}

TEST_F(ConverterSetupTest, LogoParametersAndTheirTypes) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 400, 100, 255, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));

  // Ticked without an image path: no logo parameter at all.
  images.Enabled = true;
  // The cases run from the fewest parameters to the most. The VT_EMPTY checks hold only while no
  // earlier call has set those parameters, so the full case must stay last.
  SetLogoParams(converter_.get(), true, "", images, 640, 480);
  EXPECT_EQ(Param(u"TestPicture").vt, VT_EMPTY);

  // Not ticked: "TestPicture" 0 only.
  images.Enabled = false;
  SetLogoParams(converter_.get(), false, dir_ / "logo.bmp", images, 640, 480);
  qxcom::Variant picture = Param(u"TestPicture");
  EXPECT_EQ(picture.vt, VT_I4);
  EXPECT_EQ(picture.lVal, 0);
  EXPECT_EQ(Param(u"TestLeft").vt, VT_EMPTY);

  images.Enabled = true;
  SetLogoParams(converter_.get(), true, dir_ / "logo.bmp", images, 640, 480);
  picture = Param(u"TestPicture");
  // The variant's value is a union, so punkVal may be read only once the type is known; a failure
  // here has to end the test.
  ASSERT_EQ(picture.vt, VT_UNKNOWN);
  ComPtr<IUnknown> unknown(picture.punkVal);
  const auto frame = unknown.As<IQXUncompressedVideoFrame>();
  ASSERT_TRUE(frame);
  LONG w = 0;
  frame->get_Width(&w);
  EXPECT_EQ(w, 320);
  // Half of 640 x 480 is 320 x 240, so the 400 x 100 logo shrinks to 320 x 80. In the bottom right
  // corner that gives left 640 - 320 = 320 and top 480 - 80 = 400.
  const std::tuple<const char16_t*, VARTYPE, LONG> expected[] = {
      {u"TestLeft", VT_I4, 320}, {u"TestTop", VT_I4, 400}, {u"TestColorKey", VT_I4, 0xFF00FF}, {u"TestAlways", VT_I2, -1}};
  for (const auto& [name, type, value] : expected) {
    const qxcom::Variant v = Param(name);
    EXPECT_EQ(v.vt, type);
    // VT_I2 fills only the 16-bit member of the union, so the member to read follows the type.
    EXPECT_EQ(type == VT_I2 ? v.iVal : v.lVal, value);
  }
}

// The code's decimal digits are placed in the text as they are: 42 ends in 042, not in its hex
// form 02A. Codes outside the known set, such as 5, 43 or -1, give an empty text.
TEST(ConverterErrors, FixedTextsByCode) {
  const std::pair<LONG, const char*> rows[] = {
      {1, "Internal error. (code: 0x00011001)"},  {4, "Internal error. (code: 0x00011004)"},
      {10, "Internal error. (code: 0x00011010)"}, {11, "Internal error. (code: 0x00011011)"},
      {20, "Internal error. (code: 0x00011020)"}, {31, "Internal error. (code: 0x00011031)"},
      {42, "Internal error. (code: 0x00011042)"}, {100, "Internal error. (code: 0x00011100)"},
      {0, ""}, {5, ""}, {43, ""}, {-1, ""}, {1000, ""}};
  for (const auto& [code, text] : rows) EXPECT_EQ(ConverterErrorText(code), text) << code;
}

TEST(ConverterTemporaryFolder, MakesANewFolderAndRemovesOnlyThat) {
  qxtest::TempDir base("main-core-temp");
  fs::create_directories(base / "CwvTempOther");  // someone else's
  std::string made;
  {
    ConverterTemporaryFolder folder;
    made = folder.Create(base.path());
    ASSERT_FALSE(made.empty());
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. The closing slash checked next lets callers append a file name directly.
    EXPECT_EQ(made.rfind(base / "CwvTemp", 0), 0u);
    EXPECT_EQ(made.back(), '/');
    EXPECT_NE(made, base / "CwvTempOther/");
    std::ofstream(made + "work.tmp") << "x";
    // The unnamed object lives until the end of this statement, so its folder is made while the
    // first still exists and is gone by the checks below.
    const std::string second = ConverterTemporaryFolder().Create(base.path());
    EXPECT_NE(second, made);
    EXPECT_FALSE(fs::exists(second));  // the temporary object removed its own
  }
  // The folder goes with its object, even though work.tmp is still in it.
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_directory(base / "CwvTempOther"));

  // Without a base: the system's temporary folder.
  const char* tmp = std::getenv("TMPDIR");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards tmp serves
  // only to tell an unset variable from an empty one.
  const std::string savedTmp = tmp ? tmp : "";
  setenv("TMPDIR", base.path().c_str(), 1);
  // Declared after base, so it is destroyed first and removes its folder while base still exists.
  ConverterTemporaryFolder systemFolder;
  const std::string inTemp = systemFolder.Create();
  tmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_EQ(inTemp.rfind(base / "CwvTemp", 0), 0u);
  EXPECT_TRUE(fs::is_directory(inTemp));
}

}  // namespace

namespace {

using maincoretest::CRecordingConverter;

class ConverterOrder : public maincoretest::ComTest {};

// The recorder notes each call as text, and the whole list is compared, so an extra, missing or
// moved call fails. That the logo comes before the crop follows from the order of the calls in
// this test.
TEST_F(ConverterOrder, SettingsGoInTheirOrderWithTheirTypes) {
  ConverterSetup setup;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &setup.videoFormat), S_OK);
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG3AudioFormat, &setup.audioFormat), S_OK);
  setup.videoFormat->put_Width(320);
  setup.videoFormat->put_Height(240);
  setup.selectionStart = 250;
  // The half shows that the selection's end is passed on without rounding.
  setup.selectionEnd = 4000.5;
  setup.sourceFile = "/in.avi";
  setup.destinationFile = dir_ / "movie_NEW.flv";
  setup.threadMode = 1;
  auto recorder = qxcom::MakeObject<CRecordingConverter>();
  int32_t width = 0, height = 0;
  ASSERT_EQ(PrepareConverter(recorder.get(), setup, &width, &height), kPrepareReady);
  CImageManager noLogo;
  SetLogoParams(recorder.get(), false, "", noLogo, width, height);
  SetCropParams(recorder.get(), true, {1, 2, 3, 4});
  const std::vector<std::string> expected = {
      "DestinationFileType=10",
      "VideoFormat=object",
      "AudioFormat=object",
      "SourceFileAudioStream=0",
      "SourceFileBeginTime=250",
      "SourceFileEndTime=4000.5",
      "SourceFile=/in.avi",
      "DestinationFile=" + setup.destinationFile,
      "OneThread=-1",
      "SetAddParam TestPicture I4 0",
      "SetAddParam CropEnable I2 -1",
      "SetAddParam CropLeft I4 1",
      "SetAddParam CropTop I4 2",
      "SetAddParam CropRight I4 3",
      "SetAddParam CropBottom I4 4",
  };
  EXPECT_EQ(recorder->calls, expected);
}

TEST_F(ConverterOrder, LogoParametersClearFirstThenPlaceThePicture) {
  CImageManager images;
  maincoretest::WriteBmp(dir_ / "logo.bmp", 64, 32, 255, 0, 255);
  ASSERT_TRUE(images.LoadPicture(dir_ / "logo.bmp"));
  images.Enabled = true;
  images.Placement = 9;  // bottom left
  auto recorder = qxcom::MakeObject<CRecordingConverter>();
  SetLogoParams(recorder.get(), true, dir_ / "logo.bmp", images, 320, 240);
  // The picture parameter is set to 0 first and gets the new frame only once the position is in
  // place. The 64 x 32 logo fits unscaled, so bottom left is x 0 and y 240 - 32 = 208; 16711935 is
  // 0xFF00FF.
  const std::vector<std::string> expected = {
      "SetAddParam TestPicture I4 0",  "SetAddParam TestLeft I4 0",
      "SetAddParam TestTop I4 208",    "SetAddParam TestPicture UNKNOWN object",
      "SetAddParam TestColorKey I4 16711935", "SetAddParam TestAlways I2 -1",
  };
  EXPECT_EQ(recorder->calls, expected);
}

}  // namespace
