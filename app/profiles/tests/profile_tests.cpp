// The profile classes over real Formatdesk objects: values, codec comparison, the formats of
// a conversion derived from a source, codec changes and copies.
#include <gtest/gtest.h>

#include <functional>

#include "orb/orb_com_report.h"

#include "profile_test_support.h"

namespace profiles_test {
namespace {

constexpr LONG kTagMp3 = 85, kTagAac = 41222;

// Packs four characters with the first in the lowest byte: "H264" gives 0x34363248. The casts to
// unsigned char keep a character above 127 from spreading its sign over the higher bytes. The
// string must have at least four characters.
ULONG Fcc(const char* s) {
  return static_cast<ULONG>(static_cast<unsigned char>(s[0])) | static_cast<ULONG>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<ULONG>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<ULONG>(static_cast<unsigned char>(s[3])) << 24;
}

// A profile with the given formats (no reader is registered here, so it starts without).
std::unique_ptr<SWFProfile> ProfileWith(IQXVideoFormat* video, IQXAudioFormat* audio) {
  // A null argument leaves that side of the profile without a format. Callers pass pointers out of
  // temporary ComPtrs that are gone after the statement, so the profile must hold the formats on
  // its own.
  auto p = std::make_unique<SWFProfile>();
  if (video) {
    EXPECT_TRUE(p->SetVideoFormat(video, true));
  }
  if (audio) {
    EXPECT_TRUE(p->SetAudioFormat(audio, true));
  }
  return p;
}

TEST_F(ProfilesTest, WithoutFormatsEverythingIsEmpty) {
  SWFProfile p;
  EXPECT_EQ(p.Name, "New profile");
  EXPECT_FALSE(p.GetVideoFormatHandler().Format);
  EXPECT_EQ(p.GetWidth(), 0);
  EXPECT_EQ(p.GetFrameRate(), 0.0);
  EXPECT_EQ(p.GetSampleRate(), 0);
  EXPECT_EQ(p.GetAudioBitrate(), 0);
  // Without a format the setters have nowhere to store a value: they do nothing, and the getters
  // go on returning 0.
  p.SetWidth(640);
  p.SetSampleRate(48000);
  EXPECT_EQ(p.GetWidth(), 0);
  EXPECT_EQ(p.GetVideoFormatHandler().GetCodecName(), "");
  EXPECT_EQ(p.GetAudioFormatHandler().GetCodecName(), "");
  // A pointer that is not null, and is never followed, shows that MakeVideoFormat clears the
  // result even when it fails.
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(p.MakeVideoFormat(&out, nullptr), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(p.MakeAudioFormat(&out, nullptr), E_FAIL);
  // The profile has no format either, so E_POINTER instead of E_FAIL shows that the result pointer
  // is checked first.
  EXPECT_EQ(p.MakeVideoFormat(nullptr, nullptr), E_POINTER);
  // Without the reader nothing is offered.
  EXPECT_EQ(p.GetVideoFormatCount(), 0);
  std::unique_ptr<VideoFormatHandler> h;
  EXPECT_EQ(p.GetAvailableVideoFormat(0, &h), E_FAIL);
  EXPECT_FALSE(h);
  EXPECT_EQ(p.ChangeVideoFormat(nullptr), E_POINTER);
  // A handler that holds no format is told apart from a null handler: E_FAIL here, E_POINTER
  // above.
  VideoFormatHandler empty;
  EXPECT_EQ(p.ChangeVideoFormat(&empty), E_FAIL);
  EXPECT_FALSE(p.SetVideoFormat(nullptr, false));
}

TEST_F(ProfilesTest, FileTypeAndExtension) {
  SWFProfile p;
  EXPECT_EQ(p.GetFileType(), 7);
  // 8 is no accepted file type, so the value stays as it was. The accepted ones seen here are 7
  // for ".swf" and 10 for ".flv".
  p.SetFileType(8);
  EXPECT_EQ(p.FileType, 7);
  EXPECT_EQ(p.GetExtension(), ".swf");
  p.SetFileType(10);
  EXPECT_EQ(p.GetExtension(), ".flv");
  // A rejected value keeps the last accepted one, 10; it does not go back to the default of 7.
  p.SetFileType(-1);
  EXPECT_EQ(p.GetFileType(), 10);
}

// Format objects of a broken component: every read fails (the automation interface finds the
// names, but each read through it fails too); writes are taken and forgotten.
template <class I>
class BrokenFormat : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IQXMediaFormat || iid == qxcom::IidOf<I>()) {
      *out = this;
      ++refs;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, since the objects live on the test's stack. The count shows at
  // the end whether every reference was given back.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Any name gets the id 1, so a late-bound read passes the name lookup and fails only in Invoke.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_FAIL; }
  HRESULT get_MediaType(LONG*) override { return E_FAIL; }
  HRESULT CreateDuplicate(IQXMediaFormat**) override { return E_FAIL; }
  HRESULT SetDefaultProperties() override { return E_FAIL; }
  HRESULT SetPropertiesByFormat(IQXMediaFormat*) override { return E_FAIL; }
  HRESULT SetAddParam(BSTR, VARIANT) override { return E_FAIL; }
  HRESULT GetAddParam(BSTR, VARIANT*) override { return E_FAIL; }
  // The 1 stands for the test's own reference.
  ULONG refs = 1;
};

// The getters fail without touching their result, so a caller that used it anyway would work with
// whatever it held before. The setters succeed, which lets a profile write to the object without a
// report.
class BrokenVideoFormat : public BrokenFormat<IQXVideoFormat> {
 public:
  HRESULT get_fccHandler(ULONG*) override { return E_FAIL; }
  HRESULT put_fccHandler(ULONG) override { return S_OK; }
  HRESULT get_Bitrate(LONG*) override { return E_FAIL; }
  HRESULT put_Bitrate(LONG) override { return S_OK; }
  HRESULT get_FrameRate(double*) override { return E_FAIL; }
  HRESULT put_FrameRate(double) override { return S_OK; }
  HRESULT get_Width(LONG*) override { return E_FAIL; }
  HRESULT put_Width(LONG) override { return S_OK; }
  HRESULT get_Height(LONG*) override { return E_FAIL; }
  HRESULT put_Height(LONG) override { return S_OK; }
  HRESULT get_ColorSpace(LONG*) override { return E_FAIL; }
  HRESULT put_ColorSpace(LONG) override { return S_OK; }
  HRESULT get_AspectRatioX(LONG*) override { return E_FAIL; }
  HRESULT put_AspectRatioX(LONG) override { return S_OK; }
  HRESULT get_AspectRatioY(LONG*) override { return E_FAIL; }
  HRESULT put_AspectRatioY(LONG) override { return S_OK; }
  HRESULT get_CodecName(BSTR*) override { return E_FAIL; }
  HRESULT get_InternalCodecType(LONG*) override { return E_FAIL; }
  HRESULT put_InternalCodecType(LONG) override { return S_OK; }
};

// The same for audio: getters fail and the plain property setters succeed. The format header and
// the extra data fail in both directions.
class BrokenAudioFormat : public BrokenFormat<IQXAudioFormat> {
 public:
  HRESULT get_FormatTag(LONG*) override { return E_FAIL; }
  HRESULT put_FormatTag(LONG) override { return S_OK; }
  HRESULT get_SampleRate(LONG*) override { return E_FAIL; }
  HRESULT put_SampleRate(LONG) override { return S_OK; }
  HRESULT get_Bitrate(LONG*) override { return E_FAIL; }
  HRESULT put_Bitrate(LONG) override { return S_OK; }
  HRESULT get_Channels(LONG*) override { return E_FAIL; }
  HRESULT put_Channels(LONG) override { return S_OK; }
  HRESULT get_SampleSize(LONG*) override { return E_FAIL; }
  HRESULT put_SampleSize(LONG) override { return S_OK; }
  HRESULT get_BlockAlign(LONG*) override { return E_FAIL; }
  HRESULT put_BlockAlign(LONG) override { return S_OK; }
  HRESULT get_CompressRate(double*) override { return E_FAIL; }
  HRESULT get_ChannelsMask(LONG*) override { return E_FAIL; }
  HRESULT put_ChannelsMask(LONG) override { return S_OK; }
  HRESULT get_CodecName(BSTR*) override { return E_FAIL; }
  HRESULT GetFormatHeader(BYTE**, LONG*) override { return E_FAIL; }
  HRESULT SetFormatHeader(const BYTE*, LONG) override { return E_FAIL; }
  HRESULT get_ExtraData(SAFEARRAY**) override { return E_FAIL; }
  HRESULT put_ExtraData(SAFEARRAY**) override { return E_FAIL; }
};

// Each property read of a profile's formats goes through the program's check: a failing read
// is reported, naming the property, and the getter goes on with 0. A profile without formats
// reads nothing and reports nothing.
TEST_F(ProfilesTest, FailingPropertyReadsAreReported) {
  std::vector<std::string> reported;
  // The report is one setting for the whole process, so the old one is kept for putting back. The
  // new one refers to the local list of calls and must not outlive it.
  const orb::TComFailureReport before =
      orb::SetComFailureReport([&](HRESULT hr, const char* call, const orb::TSourceLocation&) {
        EXPECT_EQ(hr, E_FAIL) << call;
        reported.push_back(call);
      });
  // Declared outside the block below, so that they are still there when the profiles inside it
  // release them.
  BrokenVideoFormat video;
  BrokenAudioFormat audio;
  {
    SWFProfile empty;
    // Three getters on a profile without formats: the sum is 0, and no read was attempted, so none
    // is reported.
    EXPECT_EQ(empty.GetWidth() + empty.GetChannels() + empty.GetVideoFormatHandler().GetFccHandler(), 0);
    EXPECT_TRUE(reported.empty());
    SWFProfile p;
    // The object cannot be duplicated, and still it is accepted: the profile takes this very
    // object, and the reads below reach it.
    ASSERT_TRUE(p.SetVideoFormat(&video, true));
    ASSERT_TRUE(p.SetAudioFormat(&audio, true));
    // Every getter is wrapped to return double, so that integer, floating-point and unsigned
    // values fit one table. "Bitrate" appears twice, once for video and once for audio.
    const struct {
      std::function<double()> read;
      const char* property;  // named in the report
    } reads[] = {
        {[&] { return p.GetWidth(); }, "Width"},
        {[&] { return p.GetHeight(); }, "Height"},
        {[&] { return p.GetFrameRate(); }, "FrameRate"},
        {[&] { return p.GetVideoBitrate(); }, "Bitrate"},
        {[&] { return p.GetAspectRatioX(); }, "AspectRatioX"},
        {[&] { return p.GetAspectRatioY(); }, "AspectRatioY"},
        {[&] { return p.GetChannels(); }, "Channels"},
        {[&] { return p.GetSampleRate(); }, "SampleRate"},
        {[&] { return p.GetSampleSize(); }, "SampleSize"},
        {[&] { return p.GetAudioBitrate(); }, "Bitrate"},
        {[&] { return double(p.GetVideoFormatHandler().GetFccHandler()); }, "fccHandler"},
        {[&] { return double(p.GetVideoFormatHandler().GetInternalCodecType()); }, "InternalCodecType"},
        {[&] { return double(p.GetAudioFormatHandler().GetFormatTag()); }, "FormatTag"},
    };
    for (const auto& r : reads) {
      // Emptied for each getter, so the size of 1 below means one report for this read, neither
      // none nor a second one from a repeated attempt.
      reported.clear();
      EXPECT_EQ(r.read(), 0.0) << r.property;
      ASSERT_EQ(reported.size(), 1u) << r.property;
      EXPECT_NE(reported[0].find(r.property), std::string::npos) << reported[0];
    }
    reported.clear();
    EXPECT_EQ(p.GetVideoFormatHandler().GetCodecName(), "");
    EXPECT_EQ(p.GetAudioFormatHandler().GetCodecName(), "");
    // One report for each of the two codec names, which come back empty.
    EXPECT_EQ(reported.size(), 2u);
  }
  // Must happen before the list of calls goes out of scope, or a later failure would write into a
  // dead object.
  orb::SetComFailureReport(before);
  // The profiles are gone with the block. Back at 1, each object has had every reference the
  // profile took returned.
  EXPECT_EQ(video.refs, 1u);
  EXPECT_EQ(audio.refs, 1u);
}

TEST_F(ProfilesTest, ValuesReadAndWriteTheFormats) {
  // The video values are width, height, frame rate, the two aspect numbers and the bitrate, in
  // that order.
  auto p = ProfileWith(Video({640, 480, 25.0, 4, 3, 900000}).get(),
                       Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, 44100, 16, 2, 128000).get());
  EXPECT_EQ(p->GetWidth(), 640);
  EXPECT_EQ(p->GetHeight(), 480);
  EXPECT_EQ(p->GetFrameRate(), 25.0);
  EXPECT_EQ(p->GetVideoBitrate(), 900000);
  EXPECT_EQ(p->GetAspectRatioX(), 4);
  EXPECT_EQ(p->GetAspectRatioY(), 3);
  EXPECT_EQ(p->GetSampleRate(), 44100);
  EXPECT_EQ(p->GetSampleSize(), 16);
  EXPECT_EQ(p->GetChannels(), 2);
  EXPECT_EQ(p->GetAudioBitrate(), 128000);
  EXPECT_EQ(p->GetAudioFormatHandler().GetFormatTag(), kTagMp3);
  EXPECT_FALSE(p->GetAudioFormatHandler().GetCodecName().empty());
  // The setters write through to the format objects, so the getters see the new values at once.
  p->SetHeight(360);
  p->SetSampleRate(22050);
  p->SetAudioBitrate(64000);
  EXPECT_EQ(p->GetHeight(), 360);
  EXPECT_EQ(p->GetSampleRate(), 22050);
  EXPECT_EQ(p->GetAudioBitrate(), 64000);
}

TEST_F(ProfilesTest, VideoFormatOfAConversionFollowsTheSource) {
  struct Case {
    const char* what;
    // Zeros are the values the conversion has to find; anything else is the user's choice and
    // stays.
    VideoValues profile;
    bool withSource;
    VideoValues source;
    // The aspect expected here is the made size itself, unless the profile brings its own.
    VideoValues expected;  // bitrate unused
  };
  // The picture is stretched to square pixels by enlarging one side: 576 * 4 / 3 = 768 and 576 *
  // 16 / 9 = 1024 widen it, while 1920x1080 at 4:3 would shrink to 1440 wide, so the height
  // becomes 1920 * 3 / 4 = 1440. One given side leads to the other: 320 * 9 / 16 = 180, and 240 *
  // 16 / 9 = 426.7 is cut to 426. Odd sizes go down to even ones, 721x481 to 720x480. An aspect
  // with a zero in it counts as none. Without a source the result is 320x240 at 25 frames.
  const Case cases[] = {
      {"PAL 4:3 stretched to square pixels", {}, true, {720, 576, 25.0, 4, 3}, {768, 576, 25.0, 768, 576}},
      {"PAL 16:9", {}, true, {720, 576, 25.0, 16, 9}, {1024, 576, 25.0, 1024, 576}},
      {"width given, 16:9 source", {320, 0}, true, {720, 576, 25.0, 16, 9}, {320, 180, 25.0, 320, 180}},
      {"height given, 16:9 source", {0, 240}, true, {720, 576, 25.0, 16, 9}, {426, 240, 25.0, 426, 240}},
      {"no source", {}, false, {}, {320, 240, 25.0, 320, 240}},
      {"odd sizes, no aspect", {}, true, {721, 481, 29.97, 0, 0}, {720, 480, 29.97, 720, 480}},
      {"square source keeps its size", {}, true, {640, 480, 30.0, 4, 3}, {640, 480, 30.0, 640, 480}},
      {"wide picture of 4:3 aspect: the height grows", {}, true, {1920, 1080, 25.0, 4, 3}, {1920, 1440, 25.0, 1920, 1440}},
      {"width given, no aspect: the source height", {400, 0}, true, {720, 576, 25.0, 0, 1}, {400, 576, 25.0, 400, 576}},
      {"profile values stay", {640, 360, 15.0, 16, 9}, true, {720, 576, 25.0, 4, 3}, {640, 360, 15.0, 16, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = ProfileWith(Video(c.profile).get(), nullptr);
    // Without a source the pointer stays null, which is how a caller says that nothing is known
    // about the input.
    ComPtr<IQXVideoFormat> source = c.withSource ? Video(c.source) : nullptr;
    ComPtr<IUnknown> made;
    ASSERT_EQ(p->MakeVideoFormat(made.put(), source.get()), S_OK);
    const VideoValues v = ValuesOf(made.get());
    EXPECT_EQ(v.width, c.expected.width);
    EXPECT_EQ(v.height, c.expected.height);
    EXPECT_DOUBLE_EQ(v.frameRate, c.expected.frameRate);
    EXPECT_EQ(v.aspectX, c.expected.aspectX);
    EXPECT_EQ(v.aspectY, c.expected.aspectY);
    // The made format is a copy: the profile keeps its own values.
    EXPECT_NE(made.As<IQXVideoFormat>().get(), p->GetVideoFormatHandler().Format.get());
    // Zeros in the profile stay zeros, so the next conversion can again follow a different source.
    EXPECT_EQ(p->GetWidth(), c.profile.width);
  }
  // Something that is no video format counts as no source.
  auto p = ProfileWith(Video({}).get(), nullptr);
  // This object has no video interface, so the size comes out as the default 320, the same as with
  // a null source.
  ComPtr<IQXAudioFormat> audio = Audio(CLSID_CQXAudioFormat, 1, 8000, 8, 1, 0);
  ComPtr<IUnknown> made;
  ASSERT_EQ(p->MakeVideoFormat(made.put(), audio.get()), S_OK);
  EXPECT_EQ(ValuesOf(made.get()).width, 320);
}

TEST_F(ProfilesTest, AudioFormatOfAConversionFillsOnlyWhatIsZero) {
  struct Case {
    const char* what;
    LONG rate, size, channels;
    bool withSource;
    LONG expectedRate, expectedSize, expectedChannels;
  };
  // Each value is settled by itself: the profile's if it is not 0, else the source's, else the
  // default. In the last row the rate of 32000 and size of 16 stay and only the 6 channels come
  // from the source. The defaults seen here are 44100 and 2 channels; the row without a source
  // gives its sample size itself.
  const Case cases[] = {
      {"no source: the defaults", 0, 16, 0, false, 44100, 16, 2},
      {"all given", 22050, 8, 1, false, 22050, 8, 1},
      {"from a 48 kHz 24-bit 6-channel source", 0, 0, 0, true, 48000, 24, 6},
      {"only the channels from the source", 32000, 16, 0, true, 32000, 16, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = ProfileWith(nullptr, Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, c.rate, c.size, c.channels, 96000).get());
    ComPtr<IQXAudioFormat> source = c.withSource ? Audio(CLSID_CQXAudioFormat, 1, 48000, 24, 6, 0) : nullptr;
    ComPtr<IUnknown> made;
    ASSERT_EQ(p->MakeAudioFormat(made.put(), source.get()), S_OK);
    EXPECT_EQ(Get(made.get(), u"SampleRate"), c.expectedRate);
    EXPECT_EQ(Get(made.get(), u"SampleSize"), c.expectedSize);
    EXPECT_EQ(Get(made.get(), u"Channels"), c.expectedChannels);
    // The filled-in values go into the made format only; the profile keeps its zeros.
    EXPECT_EQ(p->GetSampleRate(), c.rate);
  }
}

TEST_F(ProfilesTest, ChangingTheCodecKeepsTheProfileValues) {
  auto p = ProfileWith(Video({640, 360, 25.0, 16, 9, 900000}, CLSID_CQXH263VideoFormat).get(),
                       Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, 22050, 16, 1, 64000).get());
  // The offered format differs from the profile's in every value, so each check below can tell
  // which side a value came from. Detach hands the reference over to the handler.
  const VideoFormatHandler h264(Video({1280, 720, 30.0, 0, 0, 2500000}, CLSID_CQXH264VideoFormat).Detach());
  ASSERT_EQ(p->ChangeVideoFormat(&h264), S_OK);
  // The profile gets a copy of the offered format. Sharing the object would let the old values,
  // written into it next, change the list of offered formats.
  EXPECT_NE(p->GetVideoFormatHandler().Format.get(), h264.Format.get());
  EXPECT_TRUE(p->GetVideoFormatHandler().Format.As<IQXH264VideoFormat>());
  EXPECT_EQ(p->GetWidth(), 640);
  EXPECT_EQ(p->GetHeight(), 360);
  EXPECT_EQ(p->GetVideoBitrate(), 900000);
  EXPECT_EQ(p->GetAspectRatioX(), 16);
  EXPECT_EQ(ValuesOf(h264.Format.get()).width, 1280);  // the offered format is untouched

  const AudioFormatHandler aac(Audio(CLSID_CQXMPEG4AudioFormat, kTagAac, 48000, 16, 2, 192000).Detach());
  ASSERT_EQ(p->ChangeAudioFormat(&aac), S_OK);
  // The tag belongs to the codec and comes from the new format; rate, channels and bitrate are
  // carried over from the MP3 format.
  EXPECT_EQ(p->GetAudioFormatHandler().GetFormatTag(), kTagAac);
  EXPECT_EQ(p->GetSampleRate(), 22050);
  EXPECT_EQ(p->GetChannels(), 1);
  EXPECT_EQ(p->GetAudioBitrate(), 64000);

  // A RealAudio format keeps its own values.
  const AudioFormatHandler real(Audio(CLSID_CQXRMAudioFormat, 28515, 8000, 16, 1, 8000).Detach());
  ASSERT_EQ(p->ChangeAudioFormat(&real), S_OK);
  // 8000 instead of the profile's 22050.
  EXPECT_EQ(p->GetSampleRate(), 8000);
  EXPECT_EQ(p->GetAudioBitrate(), 8000);

  // A profile without a format has nothing to carry over: the new format keeps its values.
  SWFProfile bare;
  ASSERT_EQ(bare.ChangeVideoFormat(&h264), S_OK);
  EXPECT_EQ(bare.GetVideoBitrate(), 2500000);
  EXPECT_EQ(bare.GetWidth(), 1280);
}

TEST_F(ProfilesTest, VideoCodecComparison) {
  struct Case {
    const char* a;
    LONG typeA;
    const char* b;
    LONG typeB;
    bool same;
  };
  // Both the FourCC, without regard to case, and the internal codec type have to match; "XVID"
  // with types 1 and 2 is two codecs. 'X' is 0x58 and '8' is 0x38: their low five bits are equal,
  // so folding case by masking down to these would wrongly match "8VID".
  const Case cases[] = {
      {"XVID", 1, "xvid", 1, true},  {"XviD", 1, "xVId", 1, true},  {"XVID", 1, "DIVX", 1, false},
      {"XVID", 1, "XVID", 2, false}, {"XVID", 1, "8VID", 1, false},  // '8' is not a letter
      {"FLV1", 270, "flv1", 270, true}, {"H264", 8, "h264", 8, true},
  };
  for (const Case& c : cases) {
    auto make = [&](const char* fcc, LONG type) {
      ComPtr<IQXVideoFormat> f = Video({});
      f->put_fccHandler(Fcc(fcc));
      f->put_InternalCodecType(type);
      return VideoFormatHandler(f.Detach());
    };
    const VideoFormatHandler a = make(c.a, c.typeA), b = make(c.b, c.typeB);
    EXPECT_EQ(a.IsSameCodec(&b), c.same) << c.a << " " << c.b;
  }
  EXPECT_FALSE(VideoFormatHandler().IsSameCodec(nullptr));
}

TEST_F(ProfilesTest, AudioCodecComparison) {
  const AudioFormatHandler mp3(Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, 44100, 16, 2, 128000).Detach());
  // Same codec with another rate, channel count and bitrate: these settings play no part in the
  // comparison.
  const AudioFormatHandler mp3b(Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, 22050, 16, 1, 64000).Detach());
  const AudioFormatHandler aac(Audio(CLSID_CQXMPEG4AudioFormat, kTagAac, 44100, 16, 2, 128000).Detach());
  EXPECT_TRUE(mp3.IsSameCodec(&mp3b));
  EXPECT_FALSE(mp3.IsSameCodec(&aac));
  EXPECT_FALSE(mp3.IsSameCodec(nullptr));
  const AudioFormatHandler none;
  EXPECT_FALSE(none.IsSameCodec(&mp3));  // tag 0 against 85

  // The formats made here share one tag, so only the two indexes can tell them apart.
  auto real = [&](LONG formatIndex, LONG codecIndex) {
    ComPtr<IQXAudioFormat> f = Audio(CLSID_CQXRMAudioFormat, 28515, 44100, 16, 2, 64000);
    Put(f.get(), u"FormatIndex", formatIndex);
    Put(f.get(), u"CodecIndex", codecIndex);
    return AudioFormatHandler(f.Detach());
  };
  // r3 differs from r1 in the codec index alone and r4 in the format index alone, so each index is
  // shown to count by itself.
  const AudioFormatHandler r1 = real(1, 2), r2 = real(1, 2), r3 = real(1, 3), r4 = real(2, 2);
  EXPECT_TRUE(r1.IsSameCodec(&r2));
  EXPECT_FALSE(r1.IsSameCodec(&r3));
  EXPECT_FALSE(r1.IsSameCodec(&r4));
}

TEST_F(ProfilesTest, AssignMakesAnIndependentCopy) {
  auto p = ProfileWith(Video({480, 360, 0.0, 0, 0, 700000}, CLSID_CQXH263VideoFormat).get(),
                       Audio(CLSID_CQXMPEG3AudioFormat, kTagMp3, 44100, 16, 2, 96000).get());
  // The texts hold characters that mean something in XML, and the comment has letters beyond
  // ASCII. All must reach the copy unchanged.
  p->SetName("Web <480>");
  p->SetDescription("for \"pages\" & players");
  p->SetComment("ünïcode");
  p->SetFileType(10);
  p->AdditionalParam = "<AdditionalParam><x a=\"1\">y</x></AdditionalParam>";
  XML::XMLDocumentWrapper actions;
  ASSERT_TRUE(actions.LoadXML(
      "<final_actions><final_action type=\"web_upload\"><target name=\"youtube\"/></final_action>"
      "<final_action type=\"burn\"/></final_actions>"));
  p->FinalActions.LoadFromNode(actions.GetRootNode());

  SWFProfile copy;
  ASSERT_TRUE(copy.Assign(p.get()));
  EXPECT_EQ(copy.Name, p->Name);
  EXPECT_EQ(copy.Description, p->Description);
  EXPECT_EQ(copy.Comment, p->Comment);
  EXPECT_EQ(copy.GetFileType(), 10);
  EXPECT_EQ(copy.GetWidth(), 480);
  EXPECT_EQ(copy.GetVideoBitrate(), 700000);
  EXPECT_EQ(copy.GetAudioBitrate(), 96000);
  EXPECT_TRUE(copy.GetVideoFormatHandler().Format.As<IQXH263VideoFormat>());
  EXPECT_EQ(copy.AdditionalParam, p->AdditionalParam);
  ASSERT_EQ(copy.FinalActions.Count(), 2);
  EXPECT_EQ(copy.FinalActions.Get(0)->GetType(), "web_upload");
  // The targets inside an action are copied too, and the actions keep their order.
  EXPECT_EQ(copy.FinalActions.Get(0)->GetTarget(0), "youtube");
  EXPECT_EQ(copy.FinalActions.Get(1)->GetType(), "burn");
  // Formats of its own.
  EXPECT_NE(copy.GetVideoFormatHandler().Format.get(), p->GetVideoFormatHandler().Format.get());
  // A write to the copy must not show in the original, which it would if they shared a format
  // object.
  copy.SetWidth(320);
  EXPECT_EQ(p->GetWidth(), 480);
  EXPECT_FALSE(copy.Assign(nullptr));

  // Saving a profile twice into one element repeats nothing.
  XML::XMLDocumentWrapper d;
  const XML::XMLNodeWrapper element = d.AppendNode("profile");
  ASSERT_TRUE(p->SaveToNode(element));
  // Changed between the two saves, so that reading the element back shows whether the second save
  // replaced the first one's values.
  p->SetWidth(640);
  ASSERT_TRUE(p->SaveToNode(element));
  EXPECT_EQ(element.FindNodes("videoinfo/format").GetCount(), 1);
  // Two actions as in the profile; a save that only appended would leave four.
  EXPECT_EQ(element.FindNodes("final_actions/final_action").GetCount(), 2);
  EXPECT_EQ(element.FindNodes("AdditionalParam").GetCount(), 1);
  SWFProfile reread;
  ASSERT_TRUE(reread.LoadFromNode(element));
  EXPECT_EQ(reread.GetWidth(), 640);
}

TEST_F(ProfilesTest, ProfileElementRules) {
  const std::string audio =
      "<audioinfo><format><CLSID>{A12FBC48-E7B8-4C0F-ABCC-16198088A1AF}</CLSID></format></audioinfo>";
  struct Case {
    std::string xml;
    bool loads;
    // The file type and the name are checked after failed loads as well, to pin down how far a
    // failed load gets.
    int fileType;
    const char* name;
  };
  // A file type that is not accepted, 3, leaves the default of 7. " 10xyz" counts as 10: leading
  // blanks are skipped and reading stops at the first character that is no digit. An element named
  // "Profile" is refused before anything is read, so the name is still "New profile". In the last
  // case the missing name has already been read as empty when the format turns out to be unusable.
  const Case cases[] = {
      {"<profile>" + audio + "</profile>", true, 7, ""},
      {"<profile name=\"n\"><videoinfo filetype=\"10\"/>" + audio + "</profile>", true, 10, "n"},
      {"<profile><videoinfo filetype=\"3\"/>" + audio + "</profile>", true, 7, ""},
      {"<profile><videoinfo filetype=\" 10xyz\"/>" + audio + "</profile>", true, 10, ""},
      {"<Profile>" + audio + "</Profile>", false, 7, "New profile"},
      {"<profile><videoinfo><format><CLSID>{00000000-0000-0000-0000-000000000001}</CLSID></format></videoinfo>"
       "</profile>",
       false, 7, ""},
  };
  for (const Case& c : cases) {
    // A new profile for each case, since a rejected file type would otherwise leave the value of
    // the case before.
    SWFProfile p;
    EXPECT_EQ(p.LoadFromXMLText(c.xml), c.loads) << c.xml;
    EXPECT_EQ(p.GetFileType(), c.fileType) << c.xml;
    EXPECT_EQ(p.Name, c.name) << c.xml;
  }
}

}  // namespace
}  // namespace profiles_test
