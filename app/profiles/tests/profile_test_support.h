#pragma once
// What the profile tests share: Formatdesk registered in a registry of the test's own, and
// format objects made with given values.
#include <gtest/gtest.h>

#include "late_bound.h"
#include "orb/profiles.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

namespace profiles_test {

using qxcom::ComPtr;

struct VideoValues {
  LONG width = 0, height = 0;
  double frameRate = 0.0;
  LONG aspectX = 0, aspectY = 0, bitrate = 0;
};

class ProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVProfile::Informer().Reset();
    ASSERT_EQ(qxtest::RegisterLibraries({FORMATDESK_PATH}), S_OK);
  }
  // The informer keeps its reader; it goes before the registry does.
  void TearDown() override { AVProfile::Informer().Reset(); }

  static ComPtr<IQXVideoFormat> Video(const VideoValues& v, const CLSID& clsid = CLSID_CQXVideoFormat) {
    ComPtr<IQXVideoFormat> f;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &f), S_OK);
    if (!f) return f;
    f->put_Width(v.width);
    f->put_Height(v.height);
    f->put_FrameRate(v.frameRate);
    f->put_AspectRatioX(v.aspectX);
    f->put_AspectRatioY(v.aspectY);
    f->put_Bitrate(v.bitrate);
    return f;
  }
  static VideoValues ValuesOf(IUnknown* object) {
    VideoValues v;
    ComPtr<IQXVideoFormat> f;
    if (!object || FAILED(object->QueryInterface(IID_IQXVideoFormat, f.put_void()))) return v;
    f->get_Width(&v.width);
    f->get_Height(&v.height);
    f->get_FrameRate(&v.frameRate);
    f->get_AspectRatioX(&v.aspectX);
    f->get_AspectRatioY(&v.aspectY);
    f->get_Bitrate(&v.bitrate);
    return v;
  }

  // An audio format; the tag goes first, since putting it derives the other values.
  static ComPtr<IQXAudioFormat> Audio(const CLSID& clsid, LONG tag, LONG rate, LONG size, LONG channels, LONG bitrate) {
    ComPtr<IQXAudioFormat> f;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &f), S_OK);
    if (!f) return f;
    Put(f.get(), u"FormatTag", tag);
    Put(f.get(), u"SampleRate", rate);
    Put(f.get(), u"SampleSize", size);
    Put(f.get(), u"Channels", channels);
    Put(f.get(), u"Bitrate", bitrate);
    return f;
  }
  static void Put(IDispatch* f, const char16_t* name, LONG value) {
    EXPECT_TRUE(orb_profiles::PutLong(f, name, value)) << qxcom::Utf16ToUtf8(name);
  }
  static LONG Get(IUnknown* object, const char16_t* name) {
    ComPtr<IDispatch> d;
    if (!object || FAILED(object->QueryInterface(IID_IDispatch, d.put_void()))) return -1;
    return orb_profiles::GetLong(d.get(), name);
  }

  qxtest::TempRegistry registry_;
};

}  // namespace profiles_test
