// Every video class (and the RealMedia audio class) seen by a client through the registry,
// driven by the tables of their own properties: defaults in interface order, the settings
// round trip through the serialiser, duplicates, copies between classes and the reset.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "video_format_test_support.h"

namespace {

using namespace formatdesk_video_test;
using formatdesk_test::SetVideo;
using formatdesk_test::Video;
using formatdesk_test::VideoValues;

using Zone = std::array<LONG, 9>;

// The zones of an MPEG-4 object, every field as a number.
std::vector<Zone> ZonesOf(IUnknown* object) {
  // An object without the MPEG-4 interface gives an empty list, the same answer as an MPEG-4
  // object with no zones, so the callers look at the class first.
  ComPtr<IQXMPEG4VideoFormat> f;
  object->QueryInterface(IID_IQXMPEG4VideoFormat, f.put_void());
  std::vector<Zone> out;
  if (!f) return out;
  LONG n = 0;
  f->get_ZonesCount(&n);
  for (LONG i = 0; i < n; ++i) {
    Zone z{};
    // The flag getters write a 16-bit VARIANT_BOOL, so they cannot fill the LONG slots directly.
    // Widened afterwards, VARIANT_TRUE becomes -1, and a stored 1 would compare as different.
    VARIANT_BOOL b[3] = {};
    f->get_ZoneFrame(i, &z[0]);
    f->get_ZoneMode(i, &z[1]);
    f->get_ZoneWeight(i, &z[2]);
    f->get_ZoneQuant(i, &z[3]);
    f->get_ZoneFrameType(i, &z[4]);
    f->get_ZoneGrayscaleEnabled(i, &b[0]);
    f->get_ZoneChromaOptimizerEnabled(i, &b[1]);
    f->get_ZoneBVOPThreshold(i, &z[7]);
    f->get_ZoneCartoonModeEnabled(i, &b[2]);
    z[5] = b[0];
    z[6] = b[1];
    z[8] = b[2];
    out.push_back(z);
  }
  return out;
}

// n zones with values of their own (every field differs from a new zone's).
void SetZones(IUnknown* object, LONG n, LONG salt) {
  // A failed ASSERT_EQ leaves this helper but not the calling test, which goes on and is still
  // marked as failed.
  ComPtr<IQXMPEG4VideoFormat> f;
  ASSERT_EQ(object->QueryInterface(IID_IQXMPEG4VideoFormat, f.put_void()), S_OK);
  // The count has to come first: a put to an index outside the list returns S_OK and is dropped.
  f->put_ZonesCount(n);
  for (LONG i = 0; i < n; ++i) {
    // Steps of 10 keep the zones apart. With salt 151, zone 2 gets k = 171 and so frame 271, mode
    // 172 and weight -221; zones that are swapped or shifted then fail the comparison.
    const LONG k = salt + 10 * i;
    f->put_ZoneFrame(i, 100 + k);
    f->put_ZoneMode(i, 1 + k);
    f->put_ZoneWeight(i, -50 - k);
    f->put_ZoneQuant(i, 7 + k);
    f->put_ZoneFrameType(i, 2 + k);
    f->put_ZoneGrayscaleEnabled(i, VARIANT_TRUE);
    // Even zones get false and odd ones 3, a true value other than VARIANT_TRUE, so both states
    // pass through the copy.
    f->put_ZoneChromaOptimizerEnabled(i, static_cast<VARIANT_BOOL>(i % 2 ? 3 : 0));
    f->put_ZoneBVOPThreshold(i, 9 + k);
    f->put_ZoneCartoonModeEnabled(i, VARIANT_TRUE);
  }
}

// A row of the tables: a video class, or the RealMedia audio class.
struct TableClass {
  const char* name;
  const CLSID* clsid;
  // These point into the shared tables and are not copies, so the tables have to outlive the list.
  std::vector<const DefaultRow*> rows;  // the class's own properties, every level
};

// Flattens the levels of a class into one list in level order. That order has to match the one in
// which the object lists its properties, because the first test compares the two by position.
std::vector<TableClass> TableClasses() {
  std::vector<TableClass> out;
  for (const VideoClass& c : kVideoClasses) {
    TableClass t{c.name, c.clsid, {}};
    for (const auto* level : c.levels)
      for (const DefaultRow& r : *level) t.rows.push_back(&r);
    out.push_back(t);
  }
  // This class has no video interface, so its rows come from a table of their own, and the tests
  // compare the class id before they ask for a video object.
  TableClass rm{"CQXRMAudioFormat", &CLSID_CQXRMAudioFormat, {}};
  for (const DefaultRow& r : kRMAudioRows) rm.rows.push_back(&r);
  out.push_back(rm);
  return out;
}

class VideoClasses : public formatdesk_test::Formatdesk {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the base setup runs only because it is called
    // here.
    Formatdesk::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use serializer_
    // without a check.
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer_), S_OK);
  }
  ComPtr<IDispatch> New(const CLSID& clsid) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &object), S_OK);
    return object;
  }
  // Nothing but the text passes from one call to the other, so the class of the loaded object has
  // to come out of the XML along with its values.
  ComPtr<IDispatch> RoundTrip(IUnknown* object) {
    Bstr xml;
    EXPECT_EQ(serializer_->SaveToXML(object, Bstr(u"format").get(), xml.out()), S_OK);
    ComPtr<IUnknown> loaded;
    EXPECT_EQ(serializer_->LoadFromXML(xml.get(), loaded.put()), S_OK);
    // Returns null after a failed load, for the caller to assert on before it reads any property.
    return loaded ? loaded.As<IDispatch>() : ComPtr<IDispatch>();
  }
  ComPtr<IQXMediaFormatSerialize> serializer_;
};

TEST_F(VideoClasses, OwnPropertiesFollowTheVideoOnesWithTheirDefaults) {
  const std::vector<Property> video = PropertiesOf(NewVideo().As<IDispatch>().get());
  ASSERT_EQ(video.size(), 11u);
  for (const TableClass& c : TableClasses()) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> object = New(*c.clsid);
    const std::vector<Property> all = PropertiesOf(object.get());
    // Without this check the unsigned subtraction below would wrap round for a list that is too
    // short.
    ASSERT_GE(all.size(), c.rows.size());
    // Own properties are expected at the end of the list. For example, 11 video properties and 20
    // own ones give first = 31 - 20 = 11.
    const size_t first = all.size() - c.rows.size();
    if (*c.clsid != CLSID_CQXRMAudioFormat) {
      ASSERT_EQ(first, video.size());
      for (size_t i = 0; i < first; ++i) EXPECT_EQ(all[i].name, video[i].name);
    }
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const DefaultRow& row = *c.rows[i];
      const Property& p = all[first + i];
      EXPECT_EQ(Utf8(p.name), Utf8(row.name));
      EXPECT_EQ(p.id, row.id) << Utf8(row.name);
      EXPECT_NE(p.putType, VT_EMPTY) << Utf8(row.name);
      const Variant value = GetByName(object.get(), row.name);
      // Render gives "-1" for a true flag as well as for the integer -1, so the type needs a check
      // of its own.
      EXPECT_EQ(value.vt, row.vt) << Utf8(row.name);
      EXPECT_EQ(Render(value), row.text) << Utf8(row.name);
    }
  }
  // The codec codes of the classes that set one, and the names they give.
  for (const VideoClass& c : kVideoClasses) {
    ComPtr<IQXVideoFormat> v;
    ASSERT_EQ(qxcom::CreateInstance(*c.clsid, &v), S_OK);
    EXPECT_EQ(Video(v.get()).fcc, c.fcc) << c.name;
  }
  ComPtr<IQXVideoFormat> mpeg2, mpeg4;
  qxcom::CreateInstance(CLSID_CQXMPEG2VideoFormat, &mpeg2);
  qxcom::CreateInstance(CLSID_CQXMPEG4VideoFormat, &mpeg4);
  EXPECT_EQ(formatdesk_test::CodecName(mpeg2.get()), u"MPEG-2");
  EXPECT_EQ(formatdesk_test::CodecName(mpeg4.get()), u"Xvid MPEG-4 Codec");
  // A new object starts with one zone, not none; weight 100 and quant 400 are its only values
  // other than zero.
  EXPECT_EQ(ZonesOf(mpeg4.get()), (std::vector<Zone>{{0, 0, 100, 400, 0, 0, 0, 0, 0}}));
}

TEST_F(VideoClasses, EverySettingRoundTripsThroughTheSerialiser) {
  int salt = 1;
  for (const TableClass& c : TableClasses()) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> source = New(*c.clsid);
    // The salt moves on for each class: 51 for the first, 101 for the second. The check that
    // follows matters because a setting lost by the serialiser would come back as its default, and
    // a value equal to the default would hide that.
    SetEveryProperty(source.get(), salt += 50);
    // Every own property now differs from its default.
    for (const DefaultRow* row : c.rows)
      EXPECT_NE(Render(GetByName(source.get(), row->name)), row->text) << Utf8(row->name);
    const bool zones = *c.clsid == CLSID_CQXMPEG4VideoFormat;
    if (zones) SetZones(source.get(), 3, salt);

    ComPtr<IDispatch> copy = RoundTrip(source.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(Snapshot(copy.get()), Snapshot(source.get()));
    if (zones) {
      EXPECT_EQ(ZonesOf(copy.get()), ZonesOf(source.get()));
      // Two empty lists would also be equal, so the size is checked to prove that the three zones
      // were really there.
      EXPECT_EQ(ZonesOf(copy.get()).size(), 3u);
    }
  }
}

TEST_F(VideoClasses, DuplicatesCarryEverySetting) {
  int salt = 3;
  for (const TableClass& c : TableClasses()) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> source = New(*c.clsid);
    SetEveryProperty(source.get(), salt += 40);
    const bool zones = *c.clsid == CLSID_CQXMPEG4VideoFormat;
    if (zones) SetZones(source.get(), 4, salt);
    ComPtr<IQXMediaFormat> format = source.As<IQXMediaFormat>();
    // Set on the source so that the check further down means something: this named parameter is
    // not among what a duplicate takes over.
    format->SetAddParam(Bstr(u"IsInterlaced").get(), Variant(true));

    ComPtr<IQXMediaFormat> dup;
    ASSERT_EQ(format->CreateDuplicate(dup.put()), S_OK);
    ASSERT_TRUE(dup);
    ComPtr<IDispatch> copy = dup.As<IDispatch>();
    auto expected = Snapshot(source.get());
    // A VPX duplicate never carries the extra data.
    if (*c.clsid == CLSID_CQXVPXVideoFormat)
      for (auto& [name, text] : expected)
        if (name == u"ExtraData") text = "null";
    EXPECT_EQ(Snapshot(copy.get()), expected);
    if (zones) {
      EXPECT_EQ(ZonesOf(dup.get()), ZonesOf(source.get()));
    }
    if (*c.clsid != CLSID_CQXRMAudioFormat) {
      EXPECT_EQ(formatdesk_test::Interlaced(dup.get()), VARIANT_FALSE);
    }
    // Independent objects: changing the duplicate leaves the source as it was.
    const auto sourceBefore = Snapshot(source.get());
    SetEveryProperty(copy.get(), salt + 7);
    EXPECT_EQ(Snapshot(source.get()), sourceBefore);
    // Proves that the puts really changed the duplicate; otherwise the unchanged source above
    // would say nothing about independence.
    EXPECT_NE(Snapshot(copy.get()), sourceBefore);
  }
}

TEST_F(VideoClasses, SetDefaultPropertiesRestoresTheDefaults) {
  for (const TableClass& c : TableClasses()) {
    SCOPED_TRACE(c.name);
    ComPtr<IDispatch> object = New(*c.clsid);
    const auto defaults = Snapshot(object.get());
    SetEveryProperty(object.get(), 11);
    auto expected = defaults;
    const auto changed = Snapshot(object.get());
    // Moves one property from its default to the value set above. Both snapshots come from the
    // same object, so index i is the same property in each; a name that is not found changes
    // nothing.
    const auto keep = [&](const char16_t* name) {
      for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i].first == name) expected[i].second = changed[i].second;
    };
    // The hardware encoder's reset leaves the shared video values; VPX keeps its extra data.
    if (*c.clsid == CLSID_CQXIntelMediaVideoFormat)
      for (const char16_t* name : {u"fccHandler", u"Bitrate", u"FrameRate", u"Width", u"Height", u"ColorSpace",
                                   u"AspectRatioX", u"AspectRatioY", u"CodecName", u"InternalCodecType"})
        keep(name);
    if (*c.clsid == CLSID_CQXVPXVideoFormat) keep(u"ExtraData");
    EXPECT_EQ(object.As<IQXMediaFormat>()->SetDefaultProperties(), S_OK);
    EXPECT_EQ(Snapshot(object.get()), expected);
  }
}

// target.SetPropertiesByFormat(source) for every pair of classes: the shared video values of
// any video source, each level's own values from a source that has that level's interface, the
// rest as they were.
TEST_F(VideoClasses, SetPropertiesByFormatTakesWhatTheSourceShares) {
  struct Source {
    const char* name;
    const CLSID* clsid;
  };
  std::vector<Source> sources;
  for (const VideoClass& c : kVideoClasses) sources.push_back({c.name, c.clsid});
  // These two have no video interface, so they cover the case where the shared video values must
  // stay as they were.
  sources.push_back({"CQXAudioFormat", &CLSID_CQXAudioFormat});
  sources.push_back({"CQXSubPictureFormat", &CLSID_CQXSubPictureFormat});

  int salt = 5;
  for (const VideoClass& t : kVideoClasses) {
    for (const Source& s : sources) {
      SCOPED_TRACE(std::string(s.name) + " into " + t.name);
      ComPtr<IDispatch> source = New(*s.clsid);
      SetEveryProperty(source.get(), salt += 30);
      ComPtr<IDispatch> target = New(*t.clsid);
      const auto before = Snapshot(target.get());

      const HRESULT hr = target.As<IQXMediaFormat>()->SetPropertiesByFormat(source.As<IQXMediaFormat>().get());
      const ComPtr<IQXVideoFormat> sourceVideo = source.As<IQXVideoFormat>();
      const ComPtr<IQXVideoFormat> targetVideo = target.As<IQXVideoFormat>();
      // The hardware encoder accepts its own class and H.264 ones with S_OK, the rest with 8.
      HRESULT expectedHr = S_OK;
      // 8 is positive and therefore a success code in COM. The expectations below do not depend on
      // it: the shared video values are taken over in that case too.
      if (*t.clsid == CLSID_CQXIntelMediaVideoFormat && !source.As<IQXIntelMediaVideoFormat>() &&
          !source.As<IQXH264VideoFormat>())
        expectedHr = 8;
      EXPECT_EQ(hr, expectedHr);
      // For a source without video values the target should still look new. The comparison uses a
      // second fresh object, since the target has already been through the call.
      const VideoValues shared =
          sourceVideo ? Video(sourceVideo.get()) : Video(New(*t.clsid).As<IQXVideoFormat>().get());
      EXPECT_EQ(Video(targetVideo.get()), shared);

      std::map<std::u16string, std::string> expected(before.begin(), before.end());
      for (const char16_t* name : {u"fccHandler", u"Bitrate", u"FrameRate", u"Width", u"Height", u"ColorSpace",
                                   u"AspectRatioX", u"AspectRatioY", u"CodecName", u"InternalCodecType"})
        if (sourceVideo) expected[name] = Render(GetByName(source.get(), name));
      for (size_t level = 0; level < t.levels.size(); ++level) {
        ComPtr<IUnknown> has;
        // The interface is asked of the source, and levelIids runs parallel to levels. A level
        // that the source does not answer keeps the values from before the call.
        source->QueryInterface(*t.levelIids[level], has.put_void());
        if (!has) continue;
        for (const DefaultRow& row : *t.levels[level]) expected[row.name] = Render(GetByName(source.get(), row.name));
      }
      const auto after = Snapshot(target.get());
      const std::map<std::u16string, std::string> got(after.begin(), after.end());
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
