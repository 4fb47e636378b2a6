// The rules of single video classes (and of the RealMedia audio and sub-picture classes) seen by
// a client through the registry: stored values, byte arrays, the MPEG-4 zones and their
// extended XML, the MPEGs named parameter and Motion JPEG rule, the hardware encoder's result
// code, the RealAudio codec names, the sub-picture buffer and the external compressor when no
// compressor is installed.
#include <gtest/gtest.h>

#include "video_format_test_support.h"

namespace {

using namespace formatdesk_video_test;
using formatdesk_test::SettingsXml;
using formatdesk_test::Video;

class VideoEdges : public formatdesk_test::Formatdesk {
 protected:
  template <class I>
  ComPtr<I> New(const CLSID& clsid) {
    // A function that returns a value cannot use ASSERT_EQ, so a failed creation is recorded and a
    // null pointer comes back.
    ComPtr<I> object;
    EXPECT_EQ(qxcom::CreateInstance(clsid, &object), S_OK);
    return object;
  }
  // Loads a settings text into object as the serialiser hands it over (inside one element).
  static void LoadSettings(IQXMediaFormat* object, std::u16string_view setting) {
    // Going through the named parameter instead of the serialiser lets a test pass settings that
    // no object would write, such as gaps or absurd counts.
    EXPECT_EQ(object->SetAddParam(Bstr(u"XMLSetting").get(), Variant(u"<p>" + std::u16string(setting) + u"</p>")),
              S_OK);
  }
};

// Builds a variant without normalising it, so a VT_BOOL can hold 2 or 7. The value goes in through
// the 64-bit member and is read back through the narrower one that vt selects: -5 keeps its low 32
// bits and reads as -5 for VT_I4. The result owns nothing and needs no clearing.
VARIANT Raw(VARTYPE vt, int64_t bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

TEST_F(VideoEdges, PutsStoreValuesUnchangedAndFlagsAsTrueOrFalse) {
  struct Case {
    const CLSID* clsid;
    const char16_t* name;
    VARIANT value;
    const char* expected;
  };
  // Numbers outside the usual range, such as a QPMax of 60 or a negative thread count, must come
  // back as they went in: there is no clamping. Flags are the exception, where any nonzero value
  // reads as -1. The 0x100 row has a zero low byte, so code that looked at just one byte would
  // read it as false.
  const Case cases[] = {
      {&CLSID_CQXH264VideoFormat, u"Cabac", Raw(VT_BOOL, 2), "-1"},
      {&CLSID_CQXH264VideoFormat, u"QPMin", Raw(VT_I4, -5), "-5"},
      {&CLSID_CQXMPEG2VideoFormat, u"LowDelay", Raw(VT_BOOL, 7), "-1"},
      {&CLSID_CQXMPEG2VideoFormat, u"QuantI", Raw(VT_I4, -3), "-3"},
      {&CLSID_CQXMPEG2VideoFormat, u"maxQuantB", Raw(VT_I4, 0), "0"},
      {&CLSID_CQXH263VideoFormat, u"UsePBFrames", Raw(VT_BOOL, 9), "-1"},
      {&CLSID_CQXH263VideoFormat, u"Threads", Raw(VT_I4, -1), "-1"},
      {&CLSID_CQXH264ExtVideoFormat, u"ChromaQpOffset", Raw(VT_I4, -7), "-7"},
      {&CLSID_CQXH264ExtVideoFormat, u"FullRange", Raw(VT_BOOL, 3), "-1"},
      {&CLSID_CQXH264ExtVideoFormat, u"QPMax", Raw(VT_I4, 60), "60"},
      {&CLSID_CQXIntelMediaVideoFormat, u"AppleCompatible", Raw(VT_BOOL, 5), "-1"},
      {&CLSID_CQXIntelMediaVideoFormat, u"AppleCompatible", Raw(VT_BOOL, 0), "0"},
      {&CLSID_CQXIntelMediaVideoFormat, u"MVSearchWindowX", Raw(VT_I2, -16), "-16"},
      {&CLSID_CQXIntelMediaVideoFormat, u"QPI", Raw(VT_UI2, 65535), "65535"},
      {&CLSID_CQXWMVVideoFormat, u"IsVBR", Raw(VT_BOOL, 1), "-1"},
      {&CLSID_CQXWMVVideoFormat, u"KeyInterval", Raw(VT_I4, -1), "-1"},
      {&CLSID_CQXVPXVideoFormat, u"KeyFrameMaxDist", Raw(VT_I4, 0), "0"},
      {&CLSID_CQXVPXVideoFormat, u"RCMaxQuantizer", Raw(VT_I4, 100), "100"},
      {&CLSID_CQXMPEG4VideoFormat, u"TurboMode", Raw(VT_BOOL, 4), "-1"},
      {&CLSID_CQXMPEGsVideoFormat, u"UseQpel", Raw(VT_BOOL, 0x100), "-1"},
      {&CLSID_CQXRMAudioFormat, u"Flavor", Raw(VT_I4, -2), "-2"},
  };
  for (const Case& c : cases) {
    // Each row gets a new object, so no row can pass because of a value left by an earlier one.
    ComPtr<IDispatch> object = New<IDispatch>(*c.clsid);
    EXPECT_EQ(PutByName(object.get(), c.name, c.value), S_OK) << Utf8(c.name);
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), c.expected) << Utf8(c.name);
  }
  // Doubles as given.
  auto ext = New<IQXH264ExtVideoFormat>(CLSID_CQXH264ExtVideoFormat);
  // 23.5 and the 2.5 below have exact binary forms, so comparing them with EXPECT_EQ is sound.
  ext->put_RCRfConstant(23.5);
  double rf = 0;
  ext->get_RCRfConstant(&rf);
  EXPECT_EQ(rf, 23.5);
  auto rm = New<IQXRMVideoFormat>(CLSID_CQXRMVideoFormat);
  rm->put_MaxStartupLatency(2.5);
  double latency = 0;
  rm->get_MaxStartupLatency(&latency);
  EXPECT_EQ(latency, 2.5);
  // The H.264 level of the extended class answers through its own interface.
  ComPtr<IQXH264VideoFormat> h264 = ext.As<IQXH264VideoFormat>();
  ASSERT_TRUE(h264);
  // Nothing in this test has set QPMax on this object, so 51 is the default of the H.264 level.
  LONG qpMax = 0;
  h264->get_QPMax(&qpMax);
  EXPECT_EQ(qpMax, 51);
}

TEST_F(VideoEdges, StringsKeepTheTextUpToTheFirstNul) {
  auto h264 = New<IQXH264VideoFormat>(CLSID_CQXH264VideoFormat);
  const char16_t withNul[] = u"ab\0cd";
  // The explicit length keeps all five characters, including the embedded NUL; SysAllocString
  // would already stop at "ab" and leave the object nothing to cut.
  BSTR text = SysAllocStringLen(withNul, 5);
  EXPECT_EQ(h264->put_StatFileName(text), S_OK);
  // Freed before the value is read back, so the object must hold a copy of its own.
  SysFreeString(text);
  Bstr back;
  h264->get_StatFileName(back.out());
  EXPECT_EQ(back.view(), u"ab");
  // A null string is the empty text, not the default.
  auto vpx = New<IQXVPXVideoFormat>(CLSID_CQXVPXVideoFormat);
  EXPECT_EQ(vpx->put_RCStatFileName(nullptr), S_OK);
  vpx->get_RCStatFileName(back.out());
  EXPECT_TRUE(back.view().empty());
  // The getter hands out a real zero-length string and not a null pointer.
  ASSERT_NE(back.get(), nullptr);
}

// Every byte-array property: copied in and out with lower bound 0, independent of the caller's
// array, an empty array stays an empty array, null holds none, wider elements are refused.
TEST_F(VideoEdges, ByteArraysAreCopiesOfTheBytes) {
  struct Case {
    const CLSID* clsid;
    const char16_t* name;
  };
  const Case cases[] = {
      {&CLSID_CQXH264VideoFormat, u"ExtraData"},
      {&CLSID_CQXH264ExtVideoFormat, u"ExtraData"},
      {&CLSID_CQXMPEGsVideoFormat, u"ExtraData"},
      {&CLSID_CQXMPEG2VideoFormat, u"IntraQuantizerMatrix"},
      {&CLSID_CQXMPEG2VideoFormat, u"NonIntraQuantizerMatrix"},
      {&CLSID_CQXMPEG2VideoFormat, u"SequenceHeader"},
      {&CLSID_CQXIntelMediaVideoFormat, u"ExtraData"},
      {&CLSID_CQXVPXVideoFormat, u"ExtraData"},
      {&CLSID_CQXExternalVideoFormat, u"ExtraData"},
  };
  // A variant describes its array only through vt, so the byte type has to be stated here for the
  // put to recognise it.
  const auto arrayOf = [](SAFEARRAY* a) {
    Variant v;
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = a;
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    ComPtr<IDispatch> object = New<IDispatch>(*c.clsid);
    // A new object holds no array at all, which Render shows as "null"; that is a different state
    // from an empty array, shown as "bytes:".
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "null");
    Variant mine = arrayOf(ByteVector({1, 2, 3}, 1));
    EXPECT_EQ(PutByName(object.get(), c.name, mine), S_OK);
    // Changes the caller's array after the put. An object that had kept the pointer would now
    // answer 99,2,3.
    static_cast<BYTE*>(mine.parray->pvData)[0] = 99;
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "bytes:1,2,3,");
    EXPECT_EQ(PutByName(object.get(), c.name, arrayOf(ByteVector({}))), S_OK);
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "bytes:");
    // A two-dimensional array of bytes gives all its bytes.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    SAFEARRAY* grid = SafeArrayCreate(VT_UI1, 2, bounds);
    // Fills the 2 by 3 array in memory order, so the six bytes must come back as one flat run from
    // 10 to 15, whatever the bounds were.
    for (int i = 0; i < 6; ++i) static_cast<BYTE*>(grid->pvData)[i] = static_cast<BYTE>(10 + i);
    EXPECT_EQ(PutByName(object.get(), c.name, arrayOf(grid)), S_OK);
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "bytes:10,11,12,13,14,15,");
    // Elements wider than a byte: refused, the held bytes stay.
    Variant wide;
    wide.vt = VT_ARRAY | VT_I4;
    wide.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    // Only the refusal is checked, not which error code comes back.
    EXPECT_NE(PutByName(object.get(), c.name, wide), S_OK);
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "bytes:10,11,12,13,14,15,");
    // An empty variant is how a client clears the property through IDispatch.
    EXPECT_EQ(PutByName(object.get(), c.name, Variant()), S_OK);
    EXPECT_EQ(Render(GetByName(object.get(), c.name)), "null");
  }
  // SetDefaultProperties drops the arrays, except VPX's.
  auto mpeg2 = New<IQXMPEG2VideoFormat>(CLSID_CQXMPEG2VideoFormat);
  auto vpx = New<IQXVPXVideoFormat>(CLSID_CQXVPXVideoFormat);
  SAFEARRAY* bytes = ByteVector({4, 5});
  mpeg2->put_SequenceHeader(bytes);
  vpx->put_ExtraData(bytes);
  // Both objects were given the same array, and it is destroyed before either is read, so each
  // must have made its own copy.
  SafeArrayDestroy(bytes);
  mpeg2->SetDefaultProperties();
  vpx->SetDefaultProperties();
  // Starts as an invalid pointer so that a getter which writes nothing is told apart from one that
  // writes null.
  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(1);
  mpeg2->get_SequenceHeader(&out);
  EXPECT_EQ(out, nullptr);
  vpx->get_ExtraData(&out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->rgsabound[0].cElements, 2u);
  // The getter returns a new array that belongs to the caller.
  SafeArrayDestroy(out);
}

// ---- MPEG-4 zones ---------------------------------------------------------------------------
std::vector<std::vector<LONG>> Zones(IQXMPEG4VideoFormat* f) {
  // Reads four of the nine zone fields, enough to tell zones apart in the tables below. The order
  // is frame, weight, quant, cartoon flag, so a new zone reads {0, 100, 400, 0}.
  LONG n = 0;
  f->get_ZonesCount(&n);
  std::vector<std::vector<LONG>> out;
  for (LONG i = 0; i < n; ++i) {
    LONG frame = 0, weight = 0, quant = 0;
    VARIANT_BOOL cartoon = VARIANT_FALSE;
    f->get_ZoneFrame(i, &frame);
    f->get_ZoneWeight(i, &weight);
    f->get_ZoneQuant(i, &quant);
    f->get_ZoneCartoonModeEnabled(i, &cartoon);
    out.push_back({frame, weight, quant, cartoon});
  }
  return out;
}

TEST_F(VideoEdges, ZoneCountAndIndexedProperties) {
  auto f = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
  // Set before the list grows, to show that growing keeps the zones already there and appends new
  // ones with default values.
  f->put_ZoneFrame(0, 12);
  EXPECT_EQ(f->put_ZonesCount(3), S_OK);
  EXPECT_EQ(Zones(f.get()), (std::vector<std::vector<LONG>>{{12, 100, 400, 0}, {0, 100, 400, 0}, {0, 100, 400, 0}}));
  // A count above 64 is cut to 64, while the negative one below is ignored; both return S_OK, so a
  // caller learns the real size only from get_ZonesCount.
  EXPECT_EQ(f->put_ZonesCount(100), S_OK);
  EXPECT_EQ(Zones(f.get()).size(), 64u);
  EXPECT_EQ(f->put_ZonesCount(-1), S_OK);
  EXPECT_EQ(Zones(f.get()).size(), 64u);
  // Indices outside the list: nothing changes, the caller's variable stays.
  for (LONG index : {-1, 64, 1000}) {
    LONG value = -77;
    EXPECT_EQ(f->get_ZoneWeight(index, &value), S_OK);
    EXPECT_EQ(value, -77);
    EXPECT_EQ(f->put_ZoneWeight(index, 5), S_OK);
  }
  // Like the plain flags, a nonzero value is stored as VARIANT_TRUE. The zone XML then writes it
  // as 1, not as -1.
  EXPECT_EQ(f->put_ZoneCartoonModeEnabled(2, static_cast<VARIANT_BOOL>(5)), S_OK);
  EXPECT_EQ(Zones(f.get())[2][3], VARIANT_TRUE);
  EXPECT_NE(SettingsXml(f.get()).find(u"<Zone2>\r\n<ZoneFrame>0</ZoneFrame>"), std::u16string::npos);
  EXPECT_NE(SettingsXml(f.get()).find(u"<ZoneCartoonModeEnabled>1</ZoneCartoonModeEnabled>\r\n</Zone2>"),
            std::u16string::npos);
  // SetDefaultProperties keeps the first zone with its values.
  f->SetDefaultProperties();
  // The reset only shortens the list to one zone. Frame 12, set at the start, survives, so the
  // first zone is not a new one.
  EXPECT_EQ(Zones(f.get()), (std::vector<std::vector<LONG>>{{12, 100, 400, 0}}));
  // Zero is a valid count. The list is then empty, index 0 lies outside it, and the XML holds the
  // count without any zone element.
  EXPECT_EQ(f->put_ZonesCount(0), S_OK);
  LONG untouched = 5;
  EXPECT_EQ(f->get_ZoneFrame(0, &untouched), S_OK);
  EXPECT_EQ(untouched, 5);
  EXPECT_NE(SettingsXml(f.get()).find(u"<Zones>\r\n<ZonesCount>0</ZonesCount>\r\n</Zones>"), std::u16string::npos);
}

TEST_F(VideoEdges, ExtendedXmlOfOneDefaultZone) {
  auto f = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
  // Only the end of the text is compared, from the close of the standard part on, so a change to
  // the ordinary settings does not break this test. Line breaks, element order and the lack of
  // type attributes are all part of the expected form.
  const std::u16string tail =
      u"</StandardSetting>\r\n<ExtendedSetting>\r\n<Zones>\r\n<ZonesCount>1</ZonesCount>\r\n<Zone0>\r\n"
      u"<ZoneFrame>0</ZoneFrame>\r\n<ZoneMode>0</ZoneMode>\r\n<ZoneWeight>100</ZoneWeight>\r\n"
      u"<ZoneQuant>400</ZoneQuant>\r\n<ZoneFrameType>0</ZoneFrameType>\r\n"
      u"<ZoneGrayscaleEnabled>0</ZoneGrayscaleEnabled>\r\n<ZoneChromaOptimizerEnabled>0</"
      u"ZoneChromaOptimizerEnabled>\r\n"
      u"<ZoneBVOPThreshold>0</ZoneBVOPThreshold>\r\n<ZoneCartoonModeEnabled>0</ZoneCartoonModeEnabled>\r\n"
      u"</Zone0>\r\n</Zones>\r\n</ExtendedSetting>\r\n</Setting>";
  const std::u16string xml = SettingsXml(f.get());
  // Guards the subtraction below, which would wrap round for a shorter text and make substr throw.
  ASSERT_GE(xml.size(), tail.size());
  EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
  // A negative result means there was no verdict, and the check is skipped; 1 means that the text
  // was accepted.
  if (int oracle = formatdesk_test::XmllintAccepts(Utf8(xml)); oracle >= 0) {
    EXPECT_EQ(oracle, 1);
  }
}

// Zone elements with a frame value: "<ZoneN><ZoneFrame>v</ZoneFrame>...".
std::u16string ZoneElement(const char16_t* name, LONG frame, bool withWeight = true) {
  std::u16string s =
      u"<" + std::u16string(name) + u"><ZoneFrame>" + qxcom::Utf8ToUtf16(std::to_string(frame)) + u"</ZoneFrame>";
  if (withWeight) s += u"<ZoneWeight>55</ZoneWeight>";
  // The cartoon flag is written as -2 on purpose: any nonzero number has to load as VARIANT_TRUE.
  // A complete element with frame 10 therefore reads back as {10, 55, 3, -1}.
  return s + u"<ZoneQuant>3</ZoneQuant><ZoneCartoonModeEnabled>-2</ZoneCartoonModeEnabled></" + name + u">";
}

TEST_F(VideoEdges, ZonesLoadFromTheZoneElementsPresent) {
  struct Case {
    const char* what;
    std::u16string extended;
    std::vector<std::vector<LONG>> zones;
  };
  const std::vector<LONG> fresh{0, 100, 400, 0};
  // The count is a limit on the number in the element name, not a promise of how many zones
  // follow. With count 3, Zone0 and Zone2 load and close up into two zones; with count 1, Zone1 is
  // left out. Zones are ordered by number and not by position, the first of two equal names wins,
  // and a missing field becomes 0 instead of the default. A negative or absent count gives one new
  // zone, even if zone elements are there.
  const Case cases[] = {
      {"a gap",
       u"<Zones><ZonesCount>3</ZonesCount>" + ZoneElement(u"Zone0", 10) + ZoneElement(u"Zone2", 30) + u"</Zones>",
       {{10, 55, 3, -1}, {30, 55, 3, -1}}},
      {"more elements than the count",
       u"<Zones><ZonesCount>1</ZonesCount>" + ZoneElement(u"Zone0", 10) + ZoneElement(u"Zone1", 20) + u"</Zones>",
       {{10, 55, 3, -1}}},
      {"a huge count",
       u"<Zones><ZonesCount>2147483647</ZonesCount>" + ZoneElement(u"Zone5", 60) + ZoneElement(u"Zone0", 10) +
           u"</Zones>",
       {{10, 55, 3, -1}, {60, 55, 3, -1}}},
      {"a count beyond the 32-bit range",
       u"<Zones><ZonesCount>99999999999999</ZonesCount>" + ZoneElement(u"Zone1", 20) + u"</Zones>",
       {{20, 55, 3, -1}}},
      {"a negative count", u"<Zones><ZonesCount>-4</ZonesCount>" + ZoneElement(u"Zone0", 10) + u"</Zones>", {fresh}},
      {"no count", u"<Zones>" + ZoneElement(u"Zone0", 10) + u"</Zones>", {fresh}},
      {"a count with trailing text",
       u"<Zones><ZonesCount> 2abc</ZonesCount>" + ZoneElement(u"Zone1", 20) + u"</Zones>",
       {{20, 55, 3, -1}}},
      {"names %d does not write",
       u"<Zones><ZonesCount>9</ZonesCount>" + ZoneElement(u"Zone07", 70) + ZoneElement(u"Zonex", 80) +
           ZoneElement(u"Zone1", 20) + u"</Zones>",
       {{20, 55, 3, -1}}},
      {"a repeated zone",
       u"<Zones><ZonesCount>1</ZonesCount>" + ZoneElement(u"Zone0", 10) + ZoneElement(u"Zone0", 11) + u"</Zones>",
       {{10, 55, 3, -1}}},
      {"zones out of order",
       u"<Zones><ZonesCount>2</ZonesCount>" + ZoneElement(u"Zone1", 20) + ZoneElement(u"Zone0", 10) + u"</Zones>",
       {{10, 55, 3, -1}, {20, 55, 3, -1}}},
      {"a zone without weight",
       u"<Zones><ZonesCount>1</ZonesCount>" + ZoneElement(u"Zone0", 10, false) + u"</Zones>",
       {{10, 0, 3, -1}}},
      {"no Zones element", u"", {fresh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
    // Starts from five zones so that every row also shows the load replacing the old list instead
    // of adding to it.
    f->put_ZonesCount(5);
    LoadSettings(f.get(),
                 u"<Setting><StandardSetting/><ExtendedSetting>" + c.extended + u"</ExtendedSetting></Setting>");
    EXPECT_EQ(Zones(f.get()), c.zones);
  }
  // Without an extended part, or with text that does not load at all: one new zone, and the
  // standard part's count does not matter.
  for (const char16_t* text : {u"<p><Setting><StandardSetting><ZonesCount type=\"3\">7</ZonesCount></StandardSetting>"
                               u"</Setting></p>",
                               u"", u"not xml"}) {
    auto f = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
    f->put_ZonesCount(5);
    // An ordinary setting that the text does not mention keeps its value, whereas the zones are
    // reset by the same call.
    f->put_DesiredQuant(9);
    // Bypasses LoadSettings, which would wrap the text in an element; the empty and the malformed
    // text have to arrive exactly as they are.
    f->SetAddParam(Bstr(u"XMLSetting").get(), Variant(text));
    EXPECT_EQ(Zones(f.get()), (std::vector<std::vector<LONG>>{fresh})) << Utf8(text);
    LONG quant = 0;
    f->get_DesiredQuant(&quant);
    EXPECT_EQ(quant, 9);
  }
}

TEST_F(VideoEdges, ZonesBeyondSixtyFour) {
  std::u16string zones = u"<Zones><ZonesCount>70</ZonesCount>";
  // Zone i gets frame i, so the frame at the far end shows whether the numbers were followed in
  // order.
  for (int i = 0; i < 70; ++i) zones += ZoneElement((u"Zone" + qxcom::Utf8ToUtf16(std::to_string(i))).c_str(), i);
  zones += u"</Zones>";
  auto f = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
  LoadSettings(f.get(), u"<Setting><StandardSetting/><ExtendedSetting>" + zones + u"</ExtendedSetting></Setting>");
  // The limit of 64 belongs to put_ZonesCount; loading is not bound by it. This has to be an
  // ASSERT because the next line reads index 69.
  ASSERT_EQ(Zones(f.get()).size(), 70u);
  EXPECT_EQ(Zones(f.get())[69][0], 69);
  // A duplicate keeps 64, a copy all of them.
  ComPtr<IQXMediaFormat> dup;
  f->CreateDuplicate(dup.put());
  EXPECT_EQ(Zones(dup.As<IQXMPEG4VideoFormat>().get()).size(), 64u);
  auto copy = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
  // Takes a different path from CreateDuplicate with a different result: no cut at 64, so the two
  // calls are not interchangeable for long lists.
  copy->SetPropertiesByFormat(f.get());
  EXPECT_EQ(Zones(copy.get()), Zones(f.get()));
  // Saved and loaded again: all 70.
  auto again = New<IQXMPEG4VideoFormat>(CLSID_CQXMPEG4VideoFormat);
  LoadSettings(again.get(), SettingsXml(f.get()));
  EXPECT_EQ(Zones(again.get()), Zones(f.get()));
}

// ---- MPEGs ----------------------------------------------------------------------------------
LONG BitsPerSample(IQXMediaFormat* f) {
  // Callers get a plain number, but the type is checked each time, since a value of another type
  // would be read through the wrong variant member.
  Variant v;
  EXPECT_EQ(f->GetAddParam(Bstr(u"BitsPerSample").get(), &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  return v.lVal;
}

TEST_F(VideoEdges, BitsPerSampleIsANamedParameterOfItsOwn) {
  auto f = New<IQXMPEGsVideoFormat>(CLSID_CQXMPEGsVideoFormat);
  EXPECT_EQ(BitsPerSample(f.get()), 24);
  EXPECT_EQ(f->SetAddParam(Bstr(u"BitsPerSample").get(), Variant(int32_t{16})), S_OK);
  // The reset leaves this parameter alone. It holds 16 from here on, a duplicate takes it over,
  // and neither SetPropertiesByFormat nor the settings XML carries it.
  f->SetDefaultProperties();
  EXPECT_EQ(BitsPerSample(f.get()), 16);
  ComPtr<IQXMediaFormat> dup;
  f->CreateDuplicate(dup.put());
  EXPECT_EQ(BitsPerSample(dup.get()), 16);
  auto other = New<IQXMPEGsVideoFormat>(CLSID_CQXMPEGsVideoFormat);
  other->SetPropertiesByFormat(f.get());
  EXPECT_EQ(BitsPerSample(other.get()), 24);
  EXPECT_EQ(Utf8(SettingsXml(f.get())).find("BitsPerSample"), std::string::npos);
  // A null output pointer is accepted and still gives S_OK.
  EXPECT_EQ(f->GetAddParam(Bstr(u"BitsPerSample").get(), nullptr), S_OK);
  // The same name in other letter case is not this parameter.
  f->SetAddParam(Bstr(u"bitspersample").get(), Variant(int32_t{8}));
  EXPECT_EQ(BitsPerSample(f.get()), 16);
}

TEST_F(VideoEdges, MotionJpegToleranceFromOtherFormats) {
  struct Case {
    ULONG fcc;
    LONG bitrate;
    double frameRate;
    LONG tolerance;
    LONG expected;
  };
  // The codes hold their letters with the lowest byte first: 0x4D is M, 0x4A is J, 0x50 is P and
  // 0x47 is G. The second constant is the same name in lower case, which the rule does not
  // recognise.
  constexpr ULONG kMJPG = 0x47504A4D, kmjpg = 0x67706A6D;
  // The rows agree with this rule: if bitrate divided by frame rate is greater than the tolerance,
  // the tolerance becomes bitrate divided by 1000. For 2500000 at 25 the share is 100000, so 4000
  // is replaced by 2500 and 200000 stays. For -5000000 the share is -200000, greater than -300000,
  // which gives -5000. Zero divided by zero compares as false, so that row keeps its value.
  const Case cases[] = {
      {kMJPG, 2500000, 25.0, 4000, 2500},
      {kMJPG, 2500000, 25.0, 200000, 200000},
      {kmjpg, 2500000, 25.0, 4000, 4000},
      {kMJPG, 2500000, 0.0, 200000, 2500},  // an infinite share always replaces it
      {kMJPG, 0, 0.0, -4000, -4000},        // no number: no change
      {kMJPG, -5000000, 25.0, -300000, -5000},
      {0x3247504D, 2500000, 25.0, 4000, 4000},
  };
  for (const Case& c : cases) {
    auto source = New<IQXVideoFormat>(CLSID_CQXVideoFormat);
    source->put_fccHandler(c.fcc);
    source->put_Bitrate(c.bitrate);
    source->put_FrameRate(c.frameRate);
    auto f = New<IQXMPEGsVideoFormat>(CLSID_CQXMPEGsVideoFormat);
    // Set on the target before the copy, since the rule compares against the value the target
    // already holds.
    f->put_BitrateTolerance(c.tolerance);
    EXPECT_EQ(f->SetPropertiesByFormat(source.get()), S_OK);
    LONG tolerance = 0;
    f->get_BitrateTolerance(&tolerance);
    EXPECT_EQ(tolerance, c.expected) << c.fcc << " " << c.bitrate << " " << c.frameRate;
  }
  // From another MPEGs object the values are copied, not adjusted; a null source changes nothing.
  auto source = New<IQXMPEGsVideoFormat>(CLSID_CQXMPEGsVideoFormat);
  // The source carries the code that sets off the adjustment above, so an unchanged 4000 shows
  // that the rule does not apply between two objects of this class.
  source->put_fccHandler(kMJPG);
  auto f = New<IQXMPEGsVideoFormat>(CLSID_CQXMPEGsVideoFormat);
  f->SetPropertiesByFormat(source.get());
  LONG tolerance = 0;
  f->get_BitrateTolerance(&tolerance);
  EXPECT_EQ(tolerance, 4000);
  EXPECT_EQ(f->SetPropertiesByFormat(nullptr), S_OK);
  f->get_BitrateTolerance(&tolerance);
  EXPECT_EQ(tolerance, 4000);
}

// ---- hardware H.264, RealMedia ------------------------------------------------------------
TEST_F(VideoEdges, HardwareEncoderSettingsXmlTypesAndResultCodes) {
  auto f = New<IQXIntelMediaVideoFormat>(CLSID_CQXIntelMediaVideoFormat);
  // The type attribute is the VARTYPE number: 19 is VT_UI4, 18 VT_UI2, 2 VT_I2 and 11 VT_BOOL.
  // 8209 is 8192 + 17, VT_ARRAY with VT_UI1, and an array that is not there still gets an element
  // with a line break inside.
  const std::u16string xml = SettingsXml(f.get());
  for (const char16_t* element :
       {u"<FourCC type=\"19\">842094158</FourCC>", u"<CodecId type=\"19\">0</CodecId>", u"<QPI type=\"18\">0</QPI>",
        u"<IOPattern type=\"18\">2</IOPattern>", u"<MVSearchWindowX type=\"2\">0</MVSearchWindowX>",
        u"<AppleCompatible type=\"11\">0</AppleCompatible>", u"<ExtraData type=\"8209\">\r\n</ExtraData>"})
    EXPECT_NE(xml.find(element), std::u16string::npos) << Utf8(element);
  // Unlike the MPEGs class, which answers S_OK, this one reports a null source with 8. That is
  // still a success code, so a check with FAILED would not notice it.
  EXPECT_EQ(f->SetPropertiesByFormat(nullptr), 8);
  f->put_Width(640);
  f->put_QPI(7);
  // The reset covers the encoder's own settings and leaves the shared video values, so the width
  // stays 640 while QPI returns to 0.
  f->SetDefaultProperties();
  EXPECT_EQ(Video(f.get()).width, 640);
  USHORT qpi = 1;
  f->get_QPI(&qpi);
  EXPECT_EQ(qpi, 0);
}

TEST_F(VideoEdges, RealMediaVideoMaxBitrateFollowsTheDefaultBitrate) {
  auto f = New<IQXRMVideoFormat>(CLSID_CQXRMVideoFormat);
  f->put_Bitrate(1000000);
  f->put_MaxBitrate(5);
  // The bitrate goes back to 2500000 and the maximum becomes 1.3 times that, 3250000. A maximum
  // worked out from the old bitrate of 1000000 would be 1300000, so the order inside the reset
  // matters.
  f->SetDefaultProperties();
  LONG max = 0;
  f->get_MaxBitrate(&max);
  EXPECT_EQ(Video(f.get()).bitrate, 2500000);
  EXPECT_EQ(max, 3250000);
}

std::u16string AudioCodecName(IQXAudioFormat* f) {
  Bstr name;
  EXPECT_EQ(f->get_CodecName(name.out()), S_OK);
  // Copies the text, because the view would point into a string that is freed when name goes out
  // of scope.
  return std::u16string(name.view());
}

TEST_F(VideoEdges, RealAudioCodecNames) {
  struct Case {
    LONG tag;
    const char16_t* name;
  };
  // 0x6F64 is 28516, one above the COOK tag, and -28515 is the same tag with its sign changed: the
  // match must be exact, with no nearby or absolute values.
  const Case cases[] = {
      {1, u"Unknown"},
      {13361, u"RealAudio 1.0"},
      {14386, u"RealAudio 2.0"},
      {24946, u"RealAudio AAC"},
      {26995, u"RealAudio Sipro"},
      {28260, u"RealAudio AC3"},
      {28515, u"RealAudio COOK"},
      {29793, u"RealAudio ATRAC3"},
      {0x6F64, u"Unknown"},
      {-28515, u"Unknown"},
  };
  auto f = New<IQXRMAudioFormat>(CLSID_CQXRMAudioFormat);
  EXPECT_EQ(AudioCodecName(f.get()), u"Unknown");
  // One object serves all rows, so the name has to be worked out from the current tag at each
  // call. The last two rows would otherwise still show the name of the row before them.
  for (const Case& c : cases) {
    f->put_FormatTag(c.tag);
    EXPECT_EQ(AudioCodecName(f.get()), c.name) << c.tag;
  }
  // The generic audio class names the same tag its own way.
  auto generic = New<IQXAudioFormat>(CLSID_CQXAudioFormat);
  generic->put_FormatTag(28515);
  EXPECT_EQ(AudioCodecName(generic.get()), u"Win32 RealAudio COOK");
}

TEST_F(VideoEdges, RealAudioCodecNameParameter) {
  auto f = New<IQXRMAudioFormat>(CLSID_CQXRMAudioFormat);
  f->put_FormatTag(28515);
  // A text set this way takes precedence over the name that follows from the tag; the tag itself
  // stays in place and takes over again once the text is empty.
  EXPECT_EQ(f->SetAddParam(Bstr(u"CodecName").get(), Variant(u"My codec")), S_OK);
  EXPECT_EQ(AudioCodecName(f.get()), u"My codec");
  // Other letter case, or a value that is no string: no change.
  f->SetAddParam(Bstr(u"codecname").get(), Variant(u"other"));
  f->SetAddParam(Bstr(u"CodecName").get(), Variant(int32_t{5}));
  EXPECT_EQ(AudioCodecName(f.get()), u"My codec");
  // The parameter is not answered by GetAddParam, and the settings XML does not carry it.
  Variant untouched(int32_t{42});
  EXPECT_EQ(f->GetAddParam(Bstr(u"CodecName").get(), &untouched), S_OK);
  EXPECT_EQ(untouched.lVal, 42);
  auto loaded = New<IQXRMAudioFormat>(CLSID_CQXRMAudioFormat);
  LoadSettings(loaded.get(), SettingsXml(f.get()));
  // The tag came through the XML and the text did not, so the loaded object falls back to the name
  // of the tag.
  EXPECT_EQ(AudioCodecName(loaded.get()), u"RealAudio COOK");
  // A duplicate carries the text, a copy does not.
  ComPtr<IQXMediaFormat> dup;
  f->CreateDuplicate(dup.put());
  EXPECT_EQ(AudioCodecName(dup.As<IQXAudioFormat>().get()), u"My codec");
  auto copy = New<IQXRMAudioFormat>(CLSID_CQXRMAudioFormat);
  copy->SetPropertiesByFormat(f.get());
  EXPECT_EQ(AudioCodecName(copy.get()), u"RealAudio COOK");
  // A null string empties it; so does SetDefaultProperties.
  VARIANT none = Raw(VT_BSTR, 0);
  f->SetAddParam(Bstr(u"CodecName").get(), none);
  EXPECT_EQ(AudioCodecName(f.get()), u"RealAudio COOK");
  f->SetAddParam(Bstr(u"CodecName").get(), Variant(u"again"));
  // The reset clears the tag along with the text. If the tag had survived, the name would be
  // RealAudio COOK here.
  f->SetDefaultProperties();
  EXPECT_EQ(AudioCodecName(f.get()), u"Unknown");
}

// ---- sub-picture ----------------------------------------------------------------------------
class Counted : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, because the instances live on the stack of the test.
  ULONG Release() override { return --refs; }
  // Starts at 1 for the test itself, so a count of 1 means that no format holds the object any
  // more.
  ULONG refs = 1;
};

TEST_F(VideoEdges, SubPictureBufferIsSharedNotCopied) {
  // Declared before the formats, so that they are destroyed after them and a late Release still
  // finds a living object.
  Counted x, y;
  auto f = New<IQXSubPictureFormat>(CLSID_CQXSubPictureFormat);
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(f->get_Buffer(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->put_Buffer(&x), S_OK);
  // Putting the same object again must not add up: the count stays at 2, one for the test and one
  // for the format.
  EXPECT_EQ(f->put_Buffer(&x), S_OK);
  EXPECT_EQ(x.refs, 2u);
  EXPECT_EQ(f->get_Buffer(&out), S_OK);
  EXPECT_EQ(out, &x);
  EXPECT_EQ(x.refs, 3u);
  // The getter added a reference for the caller, which is given back here and brings the count
  // down to 2 again.
  out->Release();

  ComPtr<IQXMediaFormat> dup;
  ASSERT_EQ(f->CreateDuplicate(dup.put()), S_OK);
  ComPtr<IQXSubPictureFormat> d = dup.As<IQXSubPictureFormat>();
  ASSERT_TRUE(d);
  // The three holders are the test, the format and its duplicate; no second buffer was made.
  EXPECT_EQ(x.refs, 3u);
  // Replacing the buffer in the duplicate releases its hold on x and leaves the original's alone,
  // so both counts come to 2.
  d->put_Buffer(&y);
  EXPECT_EQ(x.refs, 2u);
  EXPECT_EQ(y.refs, 2u);
  // A copy takes the other's buffer, a video format changes nothing.
  f->SetPropertiesByFormat(d.get());
  EXPECT_EQ(x.refs, 1u);
  EXPECT_EQ(y.refs, 3u);
  EXPECT_EQ(f->SetPropertiesByFormat(NewVideo().get()), S_OK);
  EXPECT_EQ(y.refs, 3u);
  // The settings XML writes it as an object without text and never restores it.
  EXPECT_NE(SettingsXml(f.get()).find(u"<Buffer type=\"13\">\r\n</Buffer>"), std::u16string::npos);
  auto loaded = New<IQXSubPictureFormat>(CLSID_CQXSubPictureFormat);
  LoadSettings(loaded.get(), SettingsXml(f.get()));
  // The variable still holds the address of x, so the null below proves that the getter wrote to
  // it.
  loaded->get_Buffer(&out);
  EXPECT_EQ(out, nullptr);
  f->SetDefaultProperties();
  // Both pointers refer to the same duplicate, so both have to go before it releases y. With the
  // reset above, only the test's own reference is left.
  d.Reset();
  dup.Reset();
  EXPECT_EQ(y.refs, 1u);
  f->get_Buffer(&out);
  EXPECT_EQ(out, nullptr);
}

// ---- the external compressor, none installed --------------------------------------------
TEST_F(VideoEdges, ExternalCompressorNotInstalled) {
  auto f = New<IQXExternalVideoFormat>(CLSID_CQXExternalVideoFormat);
  SAFEARRAY* state = ByteVector({7, 8, 9});
  // This put takes the address of the array pointer, which allows two different empty cases: no
  // pointer at all, and a pointer to a null array. They behave differently, as shown below.
  EXPECT_EQ(f->put_ExtraData(&state), S_OK);
  // The put of a handler code asks for the compressor; none answers, the old state is gone.
  EXPECT_EQ(f->put_fccHandler(0x64697678 /* "xvid" */), S_OK);
  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(1);
  f->get_ExtraData(&out);
  EXPECT_EQ(out, nullptr);
  // The name comes from the handler code alone, so it is there even though no compressor answered.
  EXPECT_EQ(formatdesk_test::CodecName(f.get()), u"Xvid MPEG-4 Codec");

  // Configure finds no compressor: S_OK and the state stays.
  EXPECT_EQ(f->put_ExtraData(&state), S_OK);
  EXPECT_EQ(f->Configure(Variant(), Variant()), S_OK);
  EXPECT_EQ(f->Configure(Variant(int32_t{1234}), Variant(int32_t{0})), S_OK);
  ComPtr<IDispatch> d = f.As<IDispatch>();
  Variant args[2];  // RectWindow, hWND: last first
  args[0] = Variant(int32_t{0});
  args[1] = Variant(int32_t{0});
  DISPPARAMS params{args, nullptr, 2, 0};
  // The same method reached by its dispatch number, as a script client would call it. No result
  // variant is passed, and the call has to cope with that.
  EXPECT_EQ(d->Invoke(114005, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Render(GetByName(d.get(), u"ExtraData")), "bytes:7,8,9,");

  // A null pointer changes nothing, a pointer to a null array empties it.
  EXPECT_EQ(f->put_ExtraData(nullptr), S_OK);
  EXPECT_EQ(Render(GetByName(d.get(), u"ExtraData")), "bytes:7,8,9,");
  EXPECT_EQ(f->get_ExtraData(nullptr), S_OK);

  // A duplicate holds an equal, separate block; a copy from another external format takes it;
  // a copy from another video format leaves none.
  ComPtr<IQXMediaFormat> dup;
  f->CreateDuplicate(dup.put());
  ComPtr<IDispatch> dd = dup.As<IDispatch>();
  EXPECT_EQ(Render(GetByName(dd.get(), u"ExtraData")), "bytes:7,8,9,");
  auto copy = New<IQXExternalVideoFormat>(CLSID_CQXExternalVideoFormat);
  // Set to a value other than the default, to show which copies touch it: the external source
  // overwrites it with its own 0, while the H.263 source further down leaves the 5 in place.
  copy->put_Quality(5);
  copy->SetPropertiesByFormat(f.get());
  EXPECT_EQ(Render(GetByName(copy.As<IDispatch>().get(), u"ExtraData")), "bytes:7,8,9,");
  EXPECT_EQ(Render(GetByName(copy.As<IDispatch>().get(), u"Quality")), "0");
  copy->put_Quality(5);
  // The source is not an external format, so the held state is dropped although the other settings
  // of this class are kept.
  copy->SetPropertiesByFormat(New<IQXMediaFormat>(CLSID_CQXH263VideoFormat).get());
  EXPECT_EQ(Render(GetByName(copy.As<IDispatch>().get(), u"ExtraData")), "null");
  EXPECT_EQ(Render(GetByName(copy.As<IDispatch>().get(), u"Quality")), "5");

  // With an internal codec chosen the put asks nobody and leaves no state.
  f->put_InternalCodecType(7);
  f->put_fccHandler(0);
  EXPECT_EQ(Render(GetByName(d.get(), u"ExtraData")), "null");
  EXPECT_EQ(f->put_ExtraData(&state), S_OK);
  // Unlike the null pointer above, this is a valid pointer to a null array, which clears the
  // state.
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(f->put_ExtraData(&none), S_OK);
  EXPECT_EQ(Render(GetByName(d.get(), u"ExtraData")), "null");
  // SetDefaultProperties: no state, the video defaults.
  f->put_ExtraData(&state);
  f->SetDefaultProperties();
  EXPECT_EQ(Render(GetByName(d.get(), u"ExtraData")), "null");
  EXPECT_EQ(Video(f.get()).fcc, 0xFFFFFFFFu);
  // The test still owns this array after all the puts above, because each of them copied the
  // bytes.
  SafeArrayDestroy(state);
}

}  // namespace
