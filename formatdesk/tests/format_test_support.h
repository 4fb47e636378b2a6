/*
 * Gives each test a temporary registry with the format library registered in it, and creates
 * format objects through their class identifiers. The table drives the tests that run over the
 * classes, which take from it both the codes and the expected order of interfaces. SetVideo and
 * Video write and read the same nine values, so a test can set a format up, act on it and compare
 * whole structures. The remaining helpers turn named parameters and codec names into plain values
 * that can be compared.
 */
#pragma once
// What the client tests of the format classes share: the registered library, the class table
// as a client knows it, and readers of the video values.
#include <gtest/gtest.h>

#include "qxtest/registered_libraries.h"
#include "qxtest/tools.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include <unistd.h>

#include "qx/formatdesk.h"
#include "qxtest/temp_registry.h"

namespace formatdesk_test {

struct ClassRow {
  const char* name;
  const CLSID* clsid;
  // Tests select by range: below 200 is audio, 200 to 299 is video, and 300 is the sub-picture
  // class.
  LONG mediaType;
  std::vector<const IID*> interfaces;  // the default one first, then those it derives from
};

inline const IID* const kVideo = &IID_IQXVideoFormat;
inline const IID* const kAudio = &IID_IQXAudioFormat;
inline const IID* const kMedia = &IID_IQXMediaFormat;

// A row added here is picked up by the tests that loop over the table. The interface order must be
// the one the class information reports.
inline const ClassRow kClassRows[] = {
    {"CQXAudioFormat", &CLSID_CQXAudioFormat, 100, {kAudio, kMedia}},
    {"CQXRMAudioFormat", &CLSID_CQXRMAudioFormat, 150, {&IID_IQXRMAudioFormat, kAudio, kMedia}},
    {"CQXWMAAudioFormat", &CLSID_CQXWMAAudioFormat, 151, {&IID_IQXWMAAudioFormat, kAudio, kMedia}},
    {"CQXMPEG4AudioFormat", &CLSID_CQXMPEG4AudioFormat, 152, {&IID_IQXMPEG4AudioFormat, kAudio, kMedia}},
    {"CQXMPEG3AudioFormat", &CLSID_CQXMPEG3AudioFormat, 153, {&IID_IQXMPEG3AudioFormat, kAudio, kMedia}},
    {"CQXOggVorbisAudioFormat", &CLSID_CQXOggVorbisAudioFormat, 154, {&IID_IQXOggVorbisAudioFormat, kAudio, kMedia}},
    {"CQXVideoFormat", &CLSID_CQXVideoFormat, 200, {kVideo, kMedia}},
    {"CQXMPEG2VideoFormat", &CLSID_CQXMPEG2VideoFormat, 250, {&IID_IQXMPEG2VideoFormat, kVideo, kMedia}},
    {"CQXH263VideoFormat", &CLSID_CQXH263VideoFormat, 251, {&IID_IQXH263VideoFormat, kVideo, kMedia}},
    {"CQXMPEG4VideoFormat", &CLSID_CQXMPEG4VideoFormat, 252, {&IID_IQXMPEG4VideoFormat, kVideo, kMedia}},
    {"CQXH264VideoFormat", &CLSID_CQXH264VideoFormat, 253, {&IID_IQXH264VideoFormat, kVideo, kMedia}},
    {"CQXMPEGsVideoFormat", &CLSID_CQXMPEGsVideoFormat, 254, {&IID_IQXMPEGsVideoFormat, kVideo, kMedia}},
    {"CQXWMVVideoFormat", &CLSID_CQXWMVVideoFormat, 255, {&IID_IQXWMVVideoFormat, kVideo, kMedia}},
    {"CQXRMVideoFormat", &CLSID_CQXRMVideoFormat, 256, {&IID_IQXRMVideoFormat, kVideo, kMedia}},
    {"CQXExternalVideoFormat", &CLSID_CQXExternalVideoFormat, 257, {&IID_IQXExternalVideoFormat, kVideo, kMedia}},
    {"CQXH264ExtVideoFormat", &CLSID_CQXH264ExtVideoFormat, 258,
     {&IID_IQXH264ExtVideoFormat, &IID_IQXH264VideoFormat, kVideo, kMedia}},
    {"CQXVPXVideoFormat", &CLSID_CQXVPXVideoFormat, 259, {&IID_IQXVPXVideoFormat, kVideo, kMedia}},
    {"CQXIntelMediaVideoFormat", &CLSID_CQXIntelMediaVideoFormat, 260,
     {&IID_IQXIntelMediaVideoFormat, kVideo, kMedia}},
    {"CQXSubPictureFormat", &CLSID_CQXSubPictureFormat, 300, {&IID_IQXSubPictureFormat, kMedia}},
};

class Formatdesk : public ::testing::Test {
 protected:
  // Fixture members are constructed before SetUp runs, so registry_ is already in place when the
  // library registers. A derived fixture must call this before it creates objects.
  void SetUp() override { ASSERT_EQ(qxtest::RegisterLibraries({FORMATDESK_PATH}), S_OK); }
  qxcom::ComPtr<IQXVideoFormat> NewVideo() {
    qxcom::ComPtr<IQXVideoFormat> v;
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &v), S_OK);
    return v;
  }
  qxtest::TempRegistry registry_;
};

// The nine stored values of the video level.
struct VideoValues {
  // Tests fill this structure by position, so the order of the fields matters.
  ULONG fcc;
  LONG bitrate;
  double frameRate;
  LONG width, height, colorSpace, aspectX, aspectY, internal;
  // The frame rate is compared exactly, without a tolerance.
  friend bool operator==(const VideoValues&, const VideoValues&) = default;
  // GoogleTest uses this operator to print the values when a comparison fails.
  friend std::ostream& operator<<(std::ostream& o, const VideoValues& v) {
    return o << "{fcc " << v.fcc << ", bitrate " << v.bitrate << ", rate " << v.frameRate << ", " << v.width << "x"
             << v.height << ", colour " << v.colorSpace << ", aspect " << v.aspectX << ":" << v.aspectY
             << ", internal " << v.internal << "}";
  }
};

inline VideoValues Video(IQXVideoFormat* v) {
  // Starting from zeros gives a getter that writes nothing a defined result; the return codes are
  // left to the comparison.
  VideoValues r{};
  v->get_fccHandler(&r.fcc);
  v->get_Bitrate(&r.bitrate);
  v->get_FrameRate(&r.frameRate);
  v->get_Width(&r.width);
  v->get_Height(&r.height);
  v->get_ColorSpace(&r.colorSpace);
  v->get_AspectRatioX(&r.aspectX);
  v->get_AspectRatioY(&r.aspectY);
  v->get_InternalCodecType(&r.internal);
  return r;
}

inline void SetVideo(IQXVideoFormat* v, const VideoValues& r) {
  v->put_fccHandler(r.fcc);
  v->put_Bitrate(r.bitrate);
  v->put_FrameRate(r.frameRate);
  v->put_Width(r.width);
  v->put_Height(r.height);
  v->put_ColorSpace(r.colorSpace);
  v->put_AspectRatioX(r.aspectX);
  v->put_AspectRatioY(r.aspectY);
  v->put_InternalCodecType(r.internal);
}

inline std::u16string CodecName(IQXVideoFormat* v) {
  qxcom::Bstr name;
  EXPECT_EQ(v->get_CodecName(name.out()), S_OK);
  return std::u16string(name.view());
}

inline VARIANT_BOOL Interlaced(IQXMediaFormat* f) {
  qxcom::Variant v;
  f->GetAddParam(qxcom::Bstr(u"IsInterlaced").get(), &v);
  // 99 is neither VARIANT_TRUE nor VARIANT_FALSE, so a missing answer fails either expectation.
  return v.vt == VT_BOOL ? v.boolVal : static_cast<VARIANT_BOOL>(99);
}

inline std::u16string SettingsXml(IQXMediaFormat* f) {
  qxcom::Variant v;
  EXPECT_EQ(f->GetAddParam(qxcom::Bstr(u"XMLSetting").get(), &v), S_OK);
  // The result is checked for a string because an unknown name also returns S_OK and leaves the
  // variant alone.
  return v.vt == VT_BSTR ? std::u16string(qxcom::View(v.bstrVal)) : std::u16string();
}

inline std::string Utf8(std::u16string_view s) { return qxcom::Utf16ToUtf8(s); }

using qxtest::XmllintAccepts;

}  // namespace formatdesk_test
