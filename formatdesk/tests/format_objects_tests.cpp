// The format classes seen by a client that knows only the interface header: the class table,
// the base and video behaviour, and the settings XML of a real class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "format_test_support.h"
#include "qxreg/registry.h"

namespace {

using qxcom::Bstr;
using qxcom::ComPtr;
using qxcom::Variant;
using namespace formatdesk_test;

// Each row of kClassRows is run through creation, interface queries, type information, the CLSID
// parameter and duplication. An ASSERT ends the whole test at the first row that fails it, so
// later rows are then not checked; the trace names the row.
TEST_F(Formatdesk, ClassTableCodesAndInterfaces) {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.name);
    ComPtr<IQXMediaFormat> format;
    ASSERT_EQ(qxcom::CreateInstance(*row.clsid, &format), S_OK);
    // No row uses -1 as its code, so a getter that returns S_OK without writing still fails the
    // next comparison.
    LONG type = -1;
    EXPECT_EQ(format->get_MediaType(&type), S_OK);
    EXPECT_EQ(type, row.mediaType);
    // The default interface, every interface it derives from, IDispatch and class information.
    for (const IID* iid : row.interfaces) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(format->QueryInterface(*iid, p.put_void()), S_OK) << qxcom::GuidToString(*iid);
    }
    for (const IID& iid : {IID_IUnknown, IID_IDispatch, IID_IProvideClassInfo}) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(format->QueryInterface(iid, p.put_void()), S_OK);
    }
    // A level of another branch is refused.
    ComPtr<IUnknown> other;
    // The row's code picks an interface outside its branch: 150 (audio) is asked for the video
    // interface, while 253 (video) and 300 (sub-picture) are asked for the audio one.
    const IID& foreign = row.mediaType < 200 ? IID_IQXVideoFormat : IID_IQXAudioFormat;
    EXPECT_EQ(format->QueryInterface(foreign, other.put_void()), E_NOINTERFACE);
    EXPECT_EQ(format->QueryInterface(IID_IQXMediaFormatSerialize, other.put_void()), E_NOINTERFACE);

    // IDispatch answers with the default interface's type information.
    ComPtr<IDispatch> dispatch = format.As<IDispatch>();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, *row.interfaces[0]);
    // A TYPEATTR belongs to the type information that handed it out and must go back to that same
    // object before attr is used again below.
    info->ReleaseTypeAttr(attr);

    // The class information lists the default interface and every interface it derives from.
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(format.As<IProvideClassInfo>()->GetClassInfo(coclass.put()), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, *row.clsid);
    // The count is copied because attr may not be read once it has been released.
    const UINT implemented = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    std::vector<std::string> listed, expected;
    for (UINT i = 0; i < implemented; ++i) {
      HREFTYPE ref = 0;
      ComPtr<ITypeInfo> each;
      // The reference handle has a meaning only within coclass, so coclass must also be the one to
      // turn it into type information.
      ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
      ASSERT_EQ(coclass->GetRefTypeInfo(ref, each.put()), S_OK);
      ASSERT_EQ(each->GetTypeAttr(&attr), S_OK);
      listed.push_back(qxcom::GuidToString(attr->guid));
      each->ReleaseTypeAttr(attr);
    }
    for (const IID* iid : row.interfaces) expected.push_back(qxcom::GuidToString(*iid));
    // Comparing vectors checks the order as well. CQXH264ExtVideoFormat, for example, must list
    // its own interface, then the H264 one, the video one and the media one.
    EXPECT_EQ(listed, expected);

    Variant clsid;
    EXPECT_EQ(format->GetAddParam(Bstr(u"CLSID").get(), &clsid), S_OK);
    ASSERT_EQ(clsid.vt, VT_BSTR);
    // The comparison is on text, so braces and letter case must match what GuidToString gives.
    EXPECT_EQ(qxcom::ToUtf8(clsid.bstrVal), qxcom::GuidToString(*row.clsid));

    // A duplicate is a new object of the same class.
    ComPtr<IQXMediaFormat> dup;
    EXPECT_EQ(format->CreateDuplicate(dup.put()), S_OK);
    ASSERT_TRUE(dup);
    // Both objects are alive here, so different addresses prove that no pointer to the source was
    // handed back.
    EXPECT_NE(dup.get(), format.get());
    Variant dupClsid;
    dup->GetAddParam(Bstr(u"CLSID").get(), &dupClsid);
    EXPECT_EQ(qxcom::View(dupClsid.bstrVal), qxcom::View(clsid.bstrVal));
    // A null output pointer is accepted with S_OK and must not be written through.
    EXPECT_EQ(format->CreateDuplicate(nullptr), S_OK);
  }
}

// A buffer object whose last Release calls back into the sub-picture format that held it,
// while that format is being destroyed: the calls neither revive nor delete it again.
class CallingBuffer final : public IUnknown {
 public:
  // The owner is held without AddRef. The format already holds a reference to this buffer, and a
  // counted pointer back would form a cycle in which neither count reaches zero.
  explicit CallingBuffer(IQXSubPictureFormat* owner) : owner_(owner) {}
  // The output is cleared first, so a refused interface leaves null as COM requires.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    // The owner's count has already reached zero when this runs. The pair of AddRef and Release
    // takes it up and back to zero, which would start a second deletion in an object that does not
    // guard against it.
    owner_->AddRef();
    owner_->get_MediaType(&typeSeen);
    ComPtr<IUnknown> buffer;
    owner_->get_Buffer(buffer.put());
    // Only the address is recorded, for comparison after the object is gone.
    bufferSeen = buffer.get();
    owner_->Release();
    delete this;
    // The count no longer exists after delete this, so a constant is returned.
    return 0;
  }
  // The results are static because the object deletes itself during the very call the test
  // examines; they must outlive it.
  static inline LONG typeSeen = 0;
  static inline IUnknown* bufferSeen = nullptr;

 private:
  IQXSubPictureFormat* owner_;
  ULONG refs_ = 1;
};

TEST_F(Formatdesk, ABufferCallingBackWhileTheFormatIsDestroyedDeletesItOnce) {
  ComPtr<IQXSubPictureFormat> format;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXSubPictureFormat, &format), S_OK);
  // The new buffer starts with one reference, owned by the test. put_Buffer raises it to two and
  // the explicit Release brings it back to one, so the format's destruction triggers the callback.
  auto* buffer = new CallingBuffer(format.get());
  ASSERT_EQ(format->put_Buffer(buffer), S_OK);
  buffer->Release();  // the format's reference is the last one
  CallingBuffer::typeSeen = 0;
  // An address of 1 is neither null nor a real object and is not dereferenced. If the callback did
  // not run, this value and the zero above would remain and both checks below would fail.
  CallingBuffer::bufferSeen = reinterpret_cast<IUnknown*>(1);
  // Detach gives up the pointer without releasing it, so this Release is the last one and its
  // returned count can be checked.
  EXPECT_EQ(format.Detach()->Release(), 0u);
  // The getter still answers with the sub-picture code while the format is being destroyed, and
  // the buffer it gives out is already null.
  EXPECT_EQ(CallingBuffer::typeSeen, 300);
  EXPECT_EQ(CallingBuffer::bufferSeen, nullptr);
}

TEST_F(Formatdesk, RegistrationNamesEveryClass) {
  for (const ClassRow& row : kClassRows) {
    qxreg::Key key;
    std::string text;
    // COM looks a class up under CLSID followed by its identifier in braces, so the test reads the
    // same key.
    const std::string path = "CLSID\\" + qxcom::GuidToString(*row.clsid);
    ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, path, &key), ERROR_SUCCESS) << row.name;
    ASSERT_EQ(key.GetString("", &text), ERROR_SUCCESS);
    // For the row CQXVideoFormat the text is "CQXVideoFormat Object".
    EXPECT_EQ(text, std::string(row.name) + " Object");
    // The same key object is reopened on the subkey, so the class name has to be read before this.
    ASSERT_EQ(qxreg::Key::Open(HKEY_CLASSES_ROOT, path + "\\InprocServer32", &key), ERROR_SUCCESS);
    ASSERT_EQ(key.GetString("ThreadingModel", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "apartment");
  }
  // The serialiser is no format and has no row in the table, so its registration is checked by
  // creating it.
  ComPtr<IQXMediaFormatSerialize> serializer;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer), S_OK);
}

TEST_F(Formatdesk, NamedParametersOfTheBase) {
  auto f = NewVideo();
  // Other letter case, other names: nothing happens and the variant stays as it was.
  for (const char16_t* name : {u"clsid", u"xmlsetting", u"Unknown", u"", u"isinterlaced"}) {
    // The value 77 marks the variant; a call that cleared or replaced it would change the type or
    // the number.
    Variant v(int32_t{77});
    EXPECT_EQ(f->GetAddParam(Bstr(name).get(), &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 77);
    EXPECT_EQ(f->SetAddParam(Bstr(name).get(), Variant(int32_t{1})), S_OK);
  }
  // The class identifier cannot be set: the call reports S_OK and the next read still gives the
  // real one.
  EXPECT_EQ(f->SetAddParam(Bstr(u"CLSID").get(), Variant(u"{00000000-0000-0000-0000-000000000000}")), S_OK);
  Variant clsid;
  f->GetAddParam(Bstr(u"CLSID").get(), &clsid);
  EXPECT_EQ(qxcom::ToUtf8(clsid.bstrVal), "{AFA90777-E844-4B62-845D-3849168BF8D4}");
  // With no name nothing matches, so the null output does no harm. Once the name is CLSID the
  // output is needed, and null gives E_POINTER.
  EXPECT_EQ(f->GetAddParam(nullptr, nullptr), S_OK);
  EXPECT_EQ(f->GetAddParam(Bstr(u"CLSID").get(), nullptr), E_POINTER);
}

TEST_F(Formatdesk, VideoDefaultsAndCodecNames) {
  auto v = NewVideo();
  // The value 0x80000040 does not fit a positive LONG. As a signed number it is -2147483584, the
  // figure that appears in the settings XML.
  EXPECT_EQ(Video(v.get()), (VideoValues{0xFFFFFFFF, 2500000, 30.0, 352, 288, static_cast<LONG>(0x80000040), 0, 1, 0}));
  EXPECT_EQ(CodecName(v.get()), u"\uFFFD\uFFFD\uFFFD\uFFFD");  // 0xFF bytes, not UTF-8

  struct Case {
    LONG internal;
    ULONG fcc;
    const char16_t* name;
  };
  // A listed internal type decides the name by itself. Otherwise the four-character code does,
  // read from its low byte up: 0x31435641 holds 41 56 43 31, which is "AVC1".
  const Case cases[] = {
      {8, 0, u"H.264/AVC (Advanced Video Coding)"},
      {257, 0, u"H.264/AVC (Advanced Video Coding)"},
      {1, 0, u"MPEG4 (DivX/Xvid compatible)"},
      {27, 0, u"H.264/AVC (Intel)"},
      {515, 0, u"Real Video 10"},
      {269, 0, u"Uncompressed RGB"},  // no entry: the four-character code names it
      {-8, 0, u"Uncompressed RGB"},
      {0, 0, u"Uncompressed RGB"},
      {0, 0x31435641 /* "AVC1" */, u"H.264 Video"},
      {271, 0x64697678 /* "xvid" */, u"Xvid MPEG-4 Codec"},
  };
  // One object serves all cases, so the name must follow the latest two values and not keep an
  // earlier answer.
  for (const Case& c : cases) {
    v->put_InternalCodecType(c.internal);
    v->put_fccHandler(c.fcc);
    EXPECT_EQ(CodecName(v.get()), c.name) << c.internal;
  }

  // Stored unchanged, zeros and negatives included; SetDefaultProperties restores them.
  const VideoValues odd{0, -1, 0.0, 0, -5, 7, -3, 0, 300};
  SetVideo(v.get(), odd);
  EXPECT_EQ(Video(v.get()), odd);
  EXPECT_EQ(v->SetDefaultProperties(), S_OK);
  EXPECT_EQ(Video(v.get()), (VideoValues{0xFFFFFFFF, 2500000, 30.0, 352, 288, static_cast<LONG>(0x80000040), 0, 1, 0}));
  LONG type = 0;
  v->get_MediaType(&type);
  EXPECT_EQ(type, 200);
}

TEST_F(Formatdesk, IsInterlacedTakesTheLowSixteenBits) {
  struct Case {
    VARIANT value;
    VARIANT_BOOL expected;
  };
  // The 64 bits are written first-hand and the type is set separately, so a case can hold bits
  // that its declared type would not normally have.
  auto make = [](VARTYPE vt, int64_t bits) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = bits;
    return v;
  };
  // 65536 is 0x10000, whose low sixteen bits are zero, so it reads as false; 65537 leaves 1 and
  // reads as true. The mask on VARIANT_TRUE keeps the upper bits zero, giving 65535 and not a
  // sign-extended -1.
  const Case cases[] = {
      {make(VT_BOOL, VARIANT_TRUE & 0xFFFF), VARIANT_TRUE},
      {make(VT_BOOL, 0), VARIANT_FALSE},
      {make(VT_I4, 65536), VARIANT_FALSE},
      {make(VT_I4, 65537), VARIANT_TRUE},
      {make(VT_I2, 2), VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    auto v = NewVideo();
    EXPECT_EQ(v->SetAddParam(Bstr(u"IsInterlaced").get(), c.value), S_OK);
    Variant out(u"left as it was");
    // Clear frees the string and leaves VT_EMPTY, so the VT_BOOL below can only come from
    // GetAddParam.
    out.Clear();
    EXPECT_EQ(v->GetAddParam(Bstr(u"IsInterlaced").get(), &out), S_OK);
    EXPECT_EQ(out.vt, VT_BOOL);
    // Nonzero input comes back normalised: the case with 2 is read as VARIANT_TRUE, which is -1.
    EXPECT_EQ(out.boolVal, c.expected);
  }
  // The flag survives SetDefaultProperties but neither a duplicate nor the settings XML.
  auto v = NewVideo();
  v->SetAddParam(Bstr(u"IsInterlaced").get(), Variant(true));
  v->SetDefaultProperties();
  EXPECT_EQ(Interlaced(v.get()), VARIANT_TRUE);
  ComPtr<IQXMediaFormat> dup;
  v->CreateDuplicate(dup.put());
  EXPECT_EQ(Interlaced(dup.get()), VARIANT_FALSE);
  EXPECT_EQ(Utf8(SettingsXml(v.get())).find("Interlaced"), std::string::npos);
  // A name in other letter case changes nothing.
  auto w = NewVideo();
  w->SetAddParam(Bstr(u"isinterlaced").get(), Variant(true));
  EXPECT_EQ(Interlaced(w.get()), VARIANT_FALSE);
  // A null output is tolerated for this name, unlike CLSID, which answers E_POINTER.
  EXPECT_EQ(w->GetAddParam(Bstr(u"IsInterlaced").get(), nullptr), S_OK);
}

TEST_F(Formatdesk, DuplicatesAndCopiesCarryTheNineVideoValues) {
  // Each of the nine differs from its default, such as 25.0 against 30.0 and 9 against 1, so a
  // value that was not copied shows up.
  const VideoValues values{0x34363248, 800000, 25.0, 720, 576, 0x32315659, 16, 9, 8};
  for (const ClassRow& row : kClassRows) {
    // Codes from 200 to 299 are the video rows; audio and sub-picture classes have none of these
    // values.
    if (row.mediaType < 200 || row.mediaType >= 300) continue;
    SCOPED_TRACE(row.name);
    ComPtr<IQXVideoFormat> source;
    ASSERT_EQ(qxcom::CreateInstance(*row.clsid, &source), S_OK);
    SetVideo(source.get(), values);
    ComPtr<IQXMediaFormat> dup;
    ASSERT_EQ(source->CreateDuplicate(dup.put()), S_OK);
    EXPECT_EQ(Video(dup.As<IQXVideoFormat>().get()), values);
    // Into the generic class from any video class: the nine shared values.
    auto target = NewVideo();
    EXPECT_EQ(target->SetPropertiesByFormat(source.get()), S_OK);
    EXPECT_EQ(Video(target.get()), values);
  }
  // A source that is no video format, or none, changes nothing.
  auto target = NewVideo();
  ComPtr<IQXMediaFormat> audio;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &audio), S_OK);
  SetVideo(target.get(), values);
  EXPECT_EQ(target->SetPropertiesByFormat(audio.get()), S_OK);
  EXPECT_EQ(target->SetPropertiesByFormat(nullptr), S_OK);
  EXPECT_EQ(Video(target.get()), values);
}

// The exact settings text of a CQXVideoFormat with its defaults.
TEST_F(Formatdesk, VideoSettingsXmlLayout) {
  // The type attributes are VARIANT type numbers: 3 is VT_I4, 5 is VT_R8, 8 is VT_BSTR and 19 is
  // VT_UI4. The unsigned fccHandler is still written as signed, so 0xFFFFFFFF becomes -1.
  auto v = NewVideo();
  const std::u16string expected =
      u"<Setting>\r\n<StandardSetting>\r\n"
      u"<MediaType type=\"3\">200</MediaType>\r\n"
      u"<fccHandler type=\"19\">-1</fccHandler>\r\n"
      u"<Bitrate type=\"3\">2500000</Bitrate>\r\n"
      u"<FrameRate type=\"5\">30.000000</FrameRate>\r\n"
      u"<Width type=\"3\">352</Width>\r\n"
      u"<Height type=\"3\">288</Height>\r\n"
      u"<ColorSpace type=\"3\">-2147483584</ColorSpace>\r\n"
      u"<AspectRatioX type=\"3\">0</AspectRatioX>\r\n"
      u"<AspectRatioY type=\"3\">1</AspectRatioY>\r\n"
      u"<CodecName type=\"8\">\uFFFD\uFFFD\uFFFD\uFFFD</CodecName>\r\n"
      u"<InternalCodecType type=\"3\">0</InternalCodecType>\r\n"
      u"</StandardSetting>\r\n<ExtendedSetting>\r\n</ExtendedSetting>\r\n</Setting>";
  EXPECT_EQ(SettingsXml(v.get()), expected);
  // A negative result gives no verdict and is passed over; otherwise 1 means the text was
  // accepted.
  if (int oracle = XmllintAccepts(Utf8(expected)); oracle >= 0) {
    EXPECT_EQ(oracle, 1);
  }
}

TEST_F(Formatdesk, SettingsXmlRestoresOnlyInsideAnEnclosingElement) {
  auto source = NewVideo();
  // The first value has its top bit set, so it is written as a negative number and must come back
  // as the same unsigned one.
  const VideoValues values{0x80000001, -7, 29.97002997, 1920, 1080, 12, 4, 3, 257};
  SetVideo(source.get(), values);
  const std::u16string text = SettingsXml(source.get());

  auto plain = NewVideo();
  EXPECT_EQ(plain->SetAddParam(Bstr(u"XMLSetting").get(), Variant(text)), S_OK);
  // The bare settings text is accepted with S_OK, yet the width stays at the default 352 and does
  // not become 1920.
  EXPECT_EQ(Video(plain.get()).width, 352);

  auto wrapped = NewVideo();
  EXPECT_EQ(wrapped->SetAddParam(Bstr(u"XMLSetting").get(), Variant(u"<x>" + text + u"</x>")), S_OK);
  VideoValues expected = values;
  // Six decimals are kept, so 29.97002997 is written as 29.970030. VideoValues compares doubles
  // exactly, hence the adjusted expectation.
  expected.frameRate = 29.97003;
  EXPECT_EQ(Video(wrapped.get()), expected);

  // Malformed or empty text: S_OK and nothing changes.
  for (const char16_t* bad : {u"", u"<x><Setting>", u"not xml", u"<x><Setting><StandardSetting>"
                                                                  u"<Width type=\"3\">1</Width></StandardSetting></Setting></y>"}) {
    // A new format is used for each text. The last one holds a readable width of 1 before its
    // wrong closing tag, so an unchanged 352 shows that nothing is applied from text that later
    // proves malformed.
    auto f = NewVideo();
    EXPECT_EQ(f->SetAddParam(Bstr(u"XMLSetting").get(), Variant(bad)), S_OK);
    EXPECT_EQ(Video(f.get()).width, 352);
  }
}

}  // namespace
