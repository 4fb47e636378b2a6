// The serialiser seen by a client: the element it writes, the objects it recreates, what it
// refuses, and its own late-bound dispatch.
#include <gtest/gtest.h>

#include <cmath>

#include "format_test_support.h"

namespace {

using qxcom::Bstr;
using qxcom::ComPtr;
using qxcom::Variant;
using namespace formatdesk_test;

class Serializer : public Formatdesk {
 protected:
  void SetUp() override {
    // Registration has to come first, since the serialiser is created through its registered
    // class.
    Formatdesk::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMediaFormatSerialize, &serializer_), S_OK);
  }
  // The element name defaults to "format". The text is copied out of the Bstr, which frees its
  // string on return.
  std::u16string Save(IUnknown* object, const char16_t* name = u"format") {
    Bstr xml;
    EXPECT_EQ(serializer_->SaveToXML(object, Bstr(name).get(), xml.out()), S_OK);
    return std::u16string(xml.view());
  }
  // Success is only expected, not enforced, so the pointer can be null and callers that need the
  // object check it.
  ComPtr<IUnknown> LoadOk(std::u16string_view xml) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(serializer_->LoadFromXML(Bstr(xml).get(), object.put()), S_OK) << Utf8(xml);
    return object;
  }
  ComPtr<IQXMediaFormatSerialize> serializer_;
};

// Every property of an object through its own type information: name, value type and whether
// it has a setter.
struct Property {
  std::u16string name;
  DISPID id;
  VARTYPE putType;  // VT_EMPTY: no setter
};

// Walks the functions of the object's type information. A getter without parameters adds an entry,
// and a setter with one value then fills in the type of the entry with the same identifier. The
// getter must therefore be listed before its setter, or the setter is dropped.
std::vector<Property> PropertiesOf(IDispatch* object) {
  std::vector<Property> out;
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(object->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    info->GetFuncDesc(i, &f);
    BSTR name = nullptr;
    UINT n = 0;
    info->GetNames(f->memid, &name, 1, &n);
    // GetNames hands over a string that the caller has to free; Adopt takes on that duty.
    Bstr owned = Bstr::Adopt(name);
    // Accessors that need an index as well have a different parameter count, so they pass through
    // both branches and are left out.
    if (f->invkind == INVOKE_PROPERTYGET && f->cParams == 0) {
      out.push_back({std::u16string(owned.view()), f->memid, VT_EMPTY});
    } else if (f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1) {
      for (Property& p : out)
        if (p.id == f->memid) p.putType = f->lprgelemdescParam[0].tdesc.vt;
    }
    // Every description must be returned to the type information it came from, on each pass of the
    // loop.
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

// A value that differs from every default, of the put's declared type.
Variant Sample(VARTYPE vt, int salt) {
  // The salt keeps properties of the same numeric type apart, so two that were swapped on saving
  // would be noticed. With salt 3 a VT_I4 becomes -123459. The unsigned samples lie above the
  // signed range of their size, which exposes a value read back as signed.
  Variant v;
  switch (vt) {
    case VT_I2: v.vt = VT_I2; v.iVal = static_cast<SHORT>(-1234 - salt); break;
    case VT_UI2: v.vt = VT_UI2; v.uiVal = static_cast<USHORT>(54321 + salt); break;
    case VT_I4: v.vt = VT_I4; v.lVal = -123456 - salt; break;
    case VT_UI4: v.vt = VT_UI4; v.ulVal = 0xF0000000u + static_cast<ULONG>(salt); break;
    case VT_R4: v.vt = VT_R4; v.fltVal = 2.25f + static_cast<float>(salt); break;
    // The added third has no finite decimal form, so the value is certain to be rounded when it is
    // written with six decimals.
    case VT_R8: v.vt = VT_R8; v.dblVal = 12.5 + salt + 1.0 / 3.0; break;
    case VT_BOOL: v.vt = VT_BOOL; v.boolVal = VARIANT_TRUE; break;
    // The characters <, & and > have to be escaped in XML and restored on loading.
    case VT_BSTR: v = Variant(u"v <&> " + std::u16string(1, static_cast<char16_t>(u'a' + salt % 26))); break;
    case VT_UI1: v.vt = VT_UI1; v.bVal = static_cast<BYTE>(200 + salt); break;
    // The remainder keeps the value between -119 and -100, inside the range of a signed byte.
    case VT_I1: v.vt = VT_I1; v.cVal = static_cast<int8_t>(-100 - salt % 20); break;
    case VT_SAFEARRAY:
    case VT_SAFEARRAY | VT_BYREF: {  // a put given a pointer to the array pointer
      SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 4);
      BYTE* data = nullptr;
      SafeArrayAccessData(a, reinterpret_cast<void**>(&data));
      // Salt 5, for example, gives the bytes 5, 6, 7 and 8.
      for (int k = 0; k < 4; ++k) data[k] = static_cast<BYTE>(salt + k);
      SafeArrayUnaccessData(a);
      // The variant takes the array over without a copy and frees it later. It is passed by value
      // even where the setter declares a pointer to the array.
      v.vt = VT_ARRAY | VT_UI1;
      v.parray = a;
      break;
    }
    // The variant stays VT_EMPTY, which tells the callers to skip this property.
    default: break;  // interfaces and the like are not part of the settings
  }
  return v;
}

Variant GetProperty(IDispatch* object, DISPID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant v;
  EXPECT_EQ(object->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
            S_OK);
  return v;
}

HRESULT PutProperty(IDispatch* object, DISPID id, VARIANT value) {
  // Automation expects the new value of a property put to be a named argument with this special
  // identifier. A put without it is not recognised as one.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return object->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// Equal as the settings XML keeps them: doubles to six decimals.
::testing::AssertionResult SameValue(const VARIANT& a, const VARIANT& b) {
  // A type that changed on the way counts as a difference even if the numbers would agree.
  if (a.vt != b.vt) return ::testing::AssertionFailure() << "types " << a.vt << " and " << b.vt;
  switch (a.vt) {
    case VT_R8:
      // The tolerance is half of the sixth decimal. 13.8333333 is stored as 13.833333, an error of
      // about 3.3e-7, which passes.
      if (std::fabs(a.dblVal - b.dblVal) <= 5e-7) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << a.dblVal << " and " << b.dblVal;
    case VT_R4:
      if (std::fabs(a.fltVal - b.fltVal) <= 5e-7) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << a.fltVal << " and " << b.fltVal;
    case VT_BSTR:
      if (qxcom::View(a.bstrVal) == qxcom::View(b.bstrVal)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << Utf8(qxcom::View(a.bstrVal)) << " and " << Utf8(qxcom::View(b.bstrVal));
    case VT_ARRAY | VT_UI1: {
      // Two missing arrays are equal, while one missing array is a difference. This also keeps the
      // code below from reading through null.
      if (!a.parray || !b.parray)
        return a.parray == b.parray ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "null array";
      // The elements are single bytes, so the element count is also the length for memcmp.
      const ULONG n = a.parray->rgsabound[0].cElements;
      if (n != b.parray->rgsabound[0].cElements || std::memcmp(a.parray->pvData, b.parray->pvData, n) != 0)
        return ::testing::AssertionFailure() << "arrays differ";
      return ::testing::AssertionSuccess();
    }
    default:
      // Other types are compared by the full 64 bits of the union, so an interface value matches
      // only when both sides hold the same address.
      if (a.llVal == b.llVal) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << a.llVal << " and " << b.llVal;
  }
}

// Every class: set every property with a setter, save, load, compare every property.
TEST_F(Serializer, EveryClassRoundTripsPropertyByProperty) {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.name);
    ComPtr<IDispatch> source;
    ASSERT_EQ(qxcom::CreateInstance(*row.clsid, &source), S_OK);
    const std::vector<Property> properties = PropertiesOf(source.get());
    int salt = 0, set = 0;
    for (const Property& p : properties) {
      if (p.putType == VT_EMPTY) continue;
      // The salt is raised before use, so the first property gets 1.
      Variant value = Sample(p.putType, ++salt);
      // Types that Sample does not know, such as interfaces, are not set and keep their defaults.
      if (value.vt == VT_EMPTY) continue;
      EXPECT_EQ(PutProperty(source.get(), p.id, value), S_OK) << Utf8(p.name);
      ++set;
    }
    if (row.mediaType >= 200 && row.mediaType < 300) {
      // The video level alone has nine values with setters. Without this lower bound, an
      // enumeration that found nothing would let the test pass without checking anything.
      EXPECT_GE(set, 9);
    }

    const std::u16string xml = Save(source.get());
    ComPtr<IUnknown> loaded = LoadOk(xml);
    ASSERT_TRUE(loaded);
    ComPtr<IDispatch> copy = loaded.As<IDispatch>();
    ASSERT_TRUE(copy);
    // Read-only properties are compared too, since the loop uses only the getters.
    for (const Property& p : properties)
      EXPECT_TRUE(SameValue(GetProperty(source.get(), p.id), GetProperty(copy.get(), p.id))) << Utf8(p.name);
    // Saved again, the copy gives the same text.
    EXPECT_EQ(Save(copy.get()), xml);
    if (int oracle = XmllintAccepts(Utf8(xml)); oracle >= 0) {
      EXPECT_EQ(oracle, 1) << Utf8(xml);
    }
  }
}

// A format given itself as the source of SetPropertiesByFormat keeps every setting: its extra
// data, its zones, its selection and its buffer object included.
TEST_F(Serializer, CopyingFromItselfKeepsEverySetting) {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.name);
    ComPtr<IDispatch> object;
    ASSERT_EQ(qxcom::CreateInstance(*row.clsid, &object), S_OK);
    int salt = 0;
    for (const Property& p : PropertiesOf(object.get())) {
      if (p.putType == VT_EMPTY) continue;
      Variant value = Sample(p.putType, ++salt);
      // The result is ignored because the samples only serve to move the object away from its
      // defaults; the round-trip test checks each put.
      if (value.vt != VT_EMPTY) PutProperty(object.get(), p.id, value);
    }
    ComPtr<IQXMediaFormat> format = object.As<IQXMediaFormat>();
    // As gives null when the class lacks the interface, so each of these blocks runs only for the
    // classes it concerns.
    if (auto mpeg4 = object.As<IQXMPEG4VideoFormat>()) {
      // The count is set first so that the zone exists when its weight is stored.
      mpeg4->put_ZonesCount(3);
      mpeg4->put_ZoneWeight(2, 55);
    }
    if (auto wma = object.As<IQXWMAAudioFormat>()) {
      wma->SetDefaultProperties();
      wma->put_ProfileNum(5);
    }
    // Any COM object can serve as the buffer. This reference keeps it alive, so its address stays
    // valid for the comparison below.
    ComPtr<IQXVideoFormat> buffer = NewVideo();
    if (auto sub = object.As<IQXSubPictureFormat>()) sub->put_Buffer(buffer.get());

    const std::u16string before = Save(object.get());
    // Source and target are one object here. A copy that emptied the target before reading the
    // source would lose the very data it is about to copy.
    EXPECT_EQ(format->SetPropertiesByFormat(format.get()), S_OK);
    EXPECT_EQ(Save(object.get()), before);
    if (auto sub = object.As<IQXSubPictureFormat>()) {
      // The buffer object is an interface and does not appear in the settings text, so it is
      // checked by its address.
      ComPtr<IUnknown> held;
      sub->get_Buffer(held.put());
      EXPECT_EQ(held.get(), static_cast<IUnknown*>(buffer.get()));
    }
  }
}

TEST_F(Serializer, ElementLayout) {
  auto video = NewVideo();
  // The element named by the caller encloses the Setting element, which is the enclosure the
  // XMLSetting parameter needs before it restores anything.
  const std::u16string xml = Save(video.get());
  const std::u16string head =
      u"<format><CLSID>{AFA90777-E844-4B62-845D-3849168BF8D4}</CLSID><Setting>\r\n<StandardSetting>\r\n";
  EXPECT_EQ(xml.substr(0, head.size()), head);
  const std::u16string tail = u"</ExtendedSetting>\r\n</Setting></format>";
  // If the text were shorter than the tail, the unsigned subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(xml.size(), tail.size());
  EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
  // Between the two: the settings text unchanged.
  EXPECT_EQ(xml, u"<format><CLSID>{AFA90777-E844-4B62-845D-3849168BF8D4}</CLSID>" + SettingsXml(video.get()) +
                     u"</format>");
}

TEST_F(Serializer, LoadsDefaultsWithoutSettings) {
  // The root element may have any name, and a missing Setting element leaves the new object with
  // its defaults.
  ComPtr<IUnknown> object = LoadOk(u"<p><CLSID>{A6CBBFE8-A446-4643-9FA2-42510D5DFFBC}</CLSID></p>");
  ComPtr<IQXVideoFormat> h264 = object.As<IQXVideoFormat>();
  ASSERT_TRUE(h264);
  LONG type = 0;
  h264->get_MediaType(&type);
  // The code 253 shows that the identifier chose the H264 class and not the generic one, which
  // would give 200.
  EXPECT_EQ(type, 253);
  EXPECT_EQ(Video(h264.get()).width, 352);
  EXPECT_TRUE(object.As<IQXH264VideoFormat>());
  // Lower-case digits and white space around the identifier are fine.
  EXPECT_TRUE(LoadOk(u"<p><CLSID> {afa90777-e844-4b62-845d-3849168bf8d4}\r\n</CLSID></p>").As<IQXVideoFormat>());
}

TEST_F(Serializer, RefusesWhatItCannotLoad) {
  // The last entry differs from a loadable text only by the XML declaration in front of the
  // element.
  const char16_t* const refused[] = {
      u"",
      u"not xml",
      u"<p><CLSID>{AFA90777-E844-4B62-845D-3849168BF8D4}</CLSID>",         // not well-formed
      u"<p><Setting/></p>",                                                 // no identifier
      u"<p><x><CLSID>{AFA90777-E844-4B62-845D-3849168BF8D4}</CLSID></x></p>",  // not at the root
      u"<p><CLSID>{AFA90777-E844}</CLSID></p>",
      u"<p><CLSID>AFA90777-E844-4B62-845D-3849168BF8D4</CLSID></p>",        // not the registry form
      u"<p><CLSID>Formatdesk.QXVideoFormat</CLSID></p>",
      u"<p><CLSID/></p>",
      u"<p><CLSID>{00000000-0000-0000-0000-000000000000}</CLSID></p>",       // no such class
      u"<p><CLSID>{A42B5713-0AA8-4D89-87CC-0AE636F381E9}</CLSID></p>",       // another library's class
      u"<p><CLSID>{AB287A8F-0CC2-4E57-A4D7-A30ADD66F431}</CLSID></p>",       // the serialiser: no format
      u"<?xml version=\"1.0\"?><p><CLSID>{AFA90777-E844-4B62-845D-3849168BF8D4}</CLSID></p>",
  };
  // The marker is not null, so the test can tell that a refusal leaves the output untouched and
  // does not set it to null. It is never dereferenced.
  IUnknown* const sentinel = reinterpret_cast<IUnknown*>(0x1234);
  for (const char16_t* xml : refused) {
    IUnknown* out = sentinel;
    EXPECT_EQ(serializer_->LoadFromXML(Bstr(xml).get(), &out), S_FALSE) << Utf8(xml);
    EXPECT_EQ(out, sentinel) << Utf8(xml);
  }
  IUnknown* out = sentinel;
  EXPECT_EQ(serializer_->LoadFromXML(nullptr, &out), S_FALSE);
  EXPECT_EQ(out, sentinel);
  // This text has no identifier and would give S_FALSE with a valid output pointer. S_OK shows
  // that the null pointer is handled first.
  EXPECT_EQ(serializer_->LoadFromXML(Bstr(u"<p/>").get(), nullptr), S_OK);
}

TEST_F(Serializer, SaveWithoutAFormatGivesNoText) {
  // Unlike LoadFromXML, SaveToXML does write its output: the marker must be replaced by null, even
  // when there is nothing to save.
  BSTR xml = reinterpret_cast<BSTR>(0x1234);
  EXPECT_EQ(serializer_->SaveToXML(nullptr, Bstr(u"format").get(), &xml), S_OK);
  EXPECT_EQ(xml, nullptr);
  xml = reinterpret_cast<BSTR>(0x1234);
  // The serialiser is a valid COM object but no format, and is treated just like a null object.
  EXPECT_EQ(serializer_->SaveToXML(serializer_.get(), Bstr(u"format").get(), &xml), S_OK);
  EXPECT_EQ(xml, nullptr);
  auto video = NewVideo();
  EXPECT_EQ(serializer_->SaveToXML(video.get(), Bstr(u"format").get(), nullptr), S_OK);
  // A name that cannot be an element name would give text nobody reads back: refused.
  for (const char16_t* name : {u"", u"1st", u"a b", u"a<b", u"x\u0001"}) {
    // The marker is set again for each name, so a null left from the previous pass cannot hide an
    // output that was not written.
    xml = reinterpret_cast<BSTR>(0x1234);
    EXPECT_EQ(serializer_->SaveToXML(video.get(), Bstr(name).get(), &xml), E_INVALIDARG) << Utf8(name);
    EXPECT_EQ(xml, nullptr);
  }
  // A null name is refused like an empty one, although the object itself could be saved.
  EXPECT_EQ(serializer_->SaveToXML(video.get(), nullptr, &xml), E_INVALIDARG);
  // A colon, a hyphen, digits and a dot are allowed after the first character.
  EXPECT_FALSE(Save(video.get(), u"p:video-1.x").empty());
}

// Element names beyond ASCII: those XML allows are written and the text loads back; the rest
// (a multiplication sign, an ideographic or no-break space, a middle dot or a combining mark in
// first place) are refused, since nothing could read the text back. xmllint judges the names too.
TEST_F(Serializer, ElementNamesAreThoseXmlReadsBack) {
  struct Case {
    std::u16string name;
    bool valid;
  };
  const Case cases[] = {
      {u"\u043F\u0440\u043E\u0444\u0438\u043B\u044C", true},  // Cyrillic
      {u"\u540D\u524D", true},                                 // CJK
      {u"caf\u00E9", true},
      {u"a\u00B7b", true},                                     // a middle dot inside
      {u"a\u0301", true},                                      // a combining mark inside
      {u"\U00010000x", true},                                  // beyond the BMP
      {u"a\u00D7b", false},                                    // multiplication sign
      {u"a\u00F7b", false},                                    // division sign
      {u"a\u3000b", false},                                    // ideographic space
      {u"a\u00A0b", false},                                    // no-break space
      {u"a\u2028b", false},                                    // line separator
      {u"\u00B7a", false},                                     // a middle dot first
      {u"\u0301a", false},                                     // a combining mark first
      {u"a\u037Eb", false},                                    // Greek question mark
  };
  auto video = NewVideo();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    // The name is tried as an empty element, so the table itself is checked against a second XML
    // reader whenever that gives a verdict.
    if (int oracle = XmllintAccepts("<" + Utf8(c.name) + "/>"); oracle >= 0) {
      EXPECT_EQ(oracle == 1, c.valid) << "xmllint";
    }
    Bstr xml;
    const HRESULT hr = serializer_->SaveToXML(video.get(), Bstr(c.name).get(), xml.out());
    if (!c.valid) {
      EXPECT_EQ(hr, E_INVALIDARG);
      EXPECT_EQ(xml.get(), nullptr);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    const std::u16string text(xml.view());
    // The length is counted in UTF-16 units plus the two brackets. The name with U+10000 takes a
    // surrogate pair and a letter, three units, so five are compared.
    EXPECT_EQ(text.substr(0, c.name.size() + 2), u"<" + c.name + u">");
    EXPECT_TRUE(LoadOk(text).As<IQXVideoFormat>());
  }
}

TEST_F(Serializer, AutomationDispatch) {
  ComPtr<IDispatch> d = serializer_.As<IDispatch>();
  ASSERT_TRUE(d);
  struct Name {
    const char16_t* text;
    DISPID id;
  };
  // Lookup ignores letter case. Methods give their member identifier, and a parameter name gives
  // its position within its method: XMLNodeName is the second parameter of SaveToXML and so 1,
  // while XML is the first of LoadFromXML and so 0.
  for (Name n : {Name{u"savetoxml", 190001}, Name{u"LOADFROMXML", 190002}, Name{u"XMLNodeName", 1},
                 Name{u"ppUnknown", 1}, Name{u"pxml", 2}, Name{u"xml", 0}}) {
    // GetIDsOfNames takes pointers to writable text, so the literal is copied into a string first.
    std::u16string text = n.text;
    LPOLESTR names[] = {text.data()};
    DISPID id = -5;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, n.id) << Utf8(n.text);
  }
  std::u16string a = u"SaveToXML", b = u"nothing";
  LPOLESTR two[] = {a.data(), b.data()};
  DISPID ids[2];
  // The first name is the member and the second a parameter. One unknown name fails the call, yet
  // the known one still gets its identifier and the other is marked as unknown.
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 190001);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // The whole table, in lookup order, comes from the interface's member table.
  const std::vector<std::pair<std::u16string, DISPID>> table = {
      {u"pUnknown", 0}, {u"XMLNodeName", 1}, {u"pXML", 2},           {u"SaveToXML", 190001},
      {u"XML", 0},      {u"ppUnknown", 1},   {u"LoadFromXML", 190002}};
  std::vector<std::pair<std::u16string, DISPID>> derived;
  for (const auto& e : qxcom::InterfaceTraits<IQXMediaFormatSerialize>::Table().names)
    derived.emplace_back(e.name, e.id);
  EXPECT_EQ(derived, table);

  auto video = NewVideo();
  const std::u16string direct = Save(video.get());
  // Positional arguments come last first.
  Variant args[2];
  args[1].vt = VT_UNKNOWN;
  args[1].punkVal = video.get();
  // The variant releases the object when it is destroyed, so the reference it holds has to be
  // added by hand.
  video->AddRef();
  args[0] = Variant(u"format");
  // The array is in reverse: args[1] is the object, parameter 0, and args[0] is the node name,
  // parameter 1. The text parameter is not passed, as it comes back through the result.
  DISPPARAMS params{args, nullptr, 2, 0};
  Variant result;
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(qxcom::View(result.bstrVal), direct);
  // The same by name, in the other order.
  DISPID named[2] = {0, 1};
  Variant swapped[2];
  swapped[0] = args[1];
  swapped[1] = args[0];
  DISPPARAMS byName{swapped, named, 2, 2};
  Variant result2;
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &byName, &result2, nullptr, nullptr), S_OK);
  EXPECT_EQ(qxcom::View(result2.bstrVal), direct);

  UINT argErr = 99;
  DISPPARAMS one{args, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, &argErr), DISP_E_BADPARAMCOUNT);
  // No parameter has the number 5. The reported position is 0, the place of the faulty entry in
  // the argument array.
  DISPID badName[1] = {5};
  DISPPARAMS badNamed{args, badName, 2, 1};
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &badNamed, nullptr, nullptr, &argErr),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 0u);
  // An object argument that is no object, a name that is no text.
  Variant wrong[2];
  wrong[1] = Variant(int32_t{3});
  wrong[0] = Variant(u"format");
  DISPPARAMS wrongObject{wrong, nullptr, 2, 0};
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &wrongObject, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  // The position is an index into the reversed array and not a parameter number: the object is
  // parameter 0 but stands at index 1.
  EXPECT_EQ(argErr, 1u);
  wrong[1] = args[1];
  // Here the object is valid and the name at index 0 is itself an object, so the error moves to 0.
  wrong[0] = args[1];
  DISPPARAMS wrongName{wrong, nullptr, 2, 0};
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &wrongName, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);

  Variant text(direct);
  DISPPARAMS load{&text, nullptr, 1, 0};
  Variant loaded;
  EXPECT_EQ(d->Invoke(190002, GUID_NULL, 0, DISPATCH_METHOD, &load, &loaded, nullptr, nullptr), S_OK);
  ASSERT_EQ(loaded.vt, VT_UNKNOWN);
  ComPtr<IQXVideoFormat> back;
  EXPECT_EQ(loaded.punkVal->QueryInterface(IID_IQXVideoFormat, back.put_void()), S_OK);
  // These are the two arguments of SaveToXML, and LoadFromXML takes only one.
  EXPECT_EQ(d->Invoke(190002, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  // A missing parameter block has an error code of its own, distinct from a wrong count.
  EXPECT_EQ(d->Invoke(190002, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADVARTYPE);
  Variant four[4];
  DISPPARAMS tooMany{four, nullptr, 4, 0};
  EXPECT_EQ(d->Invoke(190001, GUID_NULL, 0, DISPATCH_METHOD, &tooMany, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  // The arguments would suit LoadFromXML, so only the unknown member number can cause this error.
  EXPECT_EQ(d->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &load, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  UINT count = 0;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // There is a single type description, at index 0, in line with the count of 1 above.
  EXPECT_EQ(d->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
  ASSERT_EQ(d->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  EXPECT_EQ(attr->guid, IID_IQXMediaFormatSerialize);
  info->ReleaseTypeAttr(attr);
}

// An outer object that aggregates a format object and hands out its interfaces.
class Outer : public IUnknown {
 public:
  // The outer object answers for IUnknown itself, which makes it the identity of the pair. Other
  // interfaces come from the inner object; once that is gone they are refused.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The object lives on the stack, so reaching zero must not delete it, and the count can still be
  // read afterwards.
  ULONG Release() override { return --refs; }
  // This is the inner object's own IUnknown, the one pointer whose count belongs to the inner
  // object and not to the outer.
  ComPtr<IUnknown> inner;
  ULONG refs = 1;
};

// The property-put marker (-3) is no parameter of the serialiser's methods: wherever it stands
// among the named arguments, the call ends with DISP_E_PARAMNOTFOUND at its position.
TEST_F(Serializer, ThePutMarkerIsNoParameterOfAMethod) {
  ComPtr<IDispatch> d = serializer_.As<IDispatch>();
  ASSERT_TRUE(d);
  auto video = NewVideo();
  struct Case {
    const char* name;
    DISPID member;
    WORD flags;
    std::vector<DISPID> named;
    UINT argErr;
  };
  // The expected position is that of the marker. In the case with 1 first, index 0 names a real
  // parameter, so the error falls on index 1. Property-put flags do not make the marker acceptable
  // either.
  const Case cases[] = {
      {"SaveToXML, marker first", 190001, DISPATCH_METHOD, {DISPID_PROPERTYPUT}, 0},
      {"SaveToXML, marker first of two", 190001, DISPATCH_METHOD, {DISPID_PROPERTYPUT, 0}, 0},
      {"SaveToXML, marker second", 190001, DISPATCH_METHOD, {1, DISPID_PROPERTYPUT}, 1},
      {"SaveToXML with put flags", 190001, DISPATCH_PROPERTYPUT, {DISPID_PROPERTYPUT}, 0},
      {"LoadFromXML, marker first", 190002, DISPATCH_METHOD, {DISPID_PROPERTYPUT}, 0},
  };
  for (const Case& c : cases) {
    // rgvarg last-first: the node name, then the object (for LoadFromXML the text alone).
    Variant args[2];
    args[0] = Variant(c.member == 190001 ? u"format" : u"<p/>");
    args[1].vt = VT_UNKNOWN;
    args[1].punkVal = video.get();
    // The variant will release this reference at the end of each pass.
    video->AddRef();
    // DISPPARAMS needs a pointer to writable identifiers, and the table is constant.
    std::vector<DISPID> named = c.named;
    const UINT count = c.member == 190001 ? 2 : 1;
    DISPPARAMS params{args, named.data(), count, static_cast<UINT>(named.size())};
    Variant result;
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(c.member, GUID_NULL, 0, c.flags, &params, &result, nullptr, &argErr), DISP_E_PARAMNOTFOUND)
        << c.name;
    EXPECT_EQ(argErr, c.argErr) << c.name;
    // An empty result shows that the call was refused before the method produced anything.
    EXPECT_EQ(result.vt, VT_EMPTY) << c.name;
  }
}

TEST_F(Serializer, FormatsAndTheSerialiserAggregate) {
  for (const CLSID* clsid : {&CLSID_CQXVideoFormat, &CLSID_CQXMediaFormatSerialize}) {
    Outer outer;
    IUnknown* inner = nullptr;
    // With an outer object, only IUnknown may be requested, because the creator needs the inner
    // object's own one. The next call asks for IDispatch and is refused for that reason.
    ASSERT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // Attach takes over the reference that creation returned, without adding another.
    outer.inner = ComPtr<IUnknown>::Attach(inner);
    IUnknown* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(*clsid, &outer, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&wrong)),
              CLASS_E_NOAGGREGATION);
    ComPtr<IDispatch> d;
    ASSERT_EQ(outer.QueryInterface(IID_IDispatch, d.put_void()), S_OK);
    // Its interfaces count on the outer object.
    ComPtr<IUnknown> identity;
    d->QueryInterface(IID_IUnknown, identity.put_void());
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
    // The pointers counted on the outer object go first, while the inner one that implements the
    // interface still exists. Only then is the inner object released.
    identity.Reset();
    d.Reset();
    outer.inner.Reset();
    // The count is back at its starting value, so every reference taken through the inner object's
    // interfaces was given back.
    EXPECT_EQ(outer.refs, 1u);
  }
  // An aggregated video format still saves its own settings.
  Outer outer;
  IUnknown* inner = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_CQXVideoFormat, &outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&inner)),
            S_OK);
  outer.inner = ComPtr<IUnknown>::Attach(inner);
  // The serialiser receives only the outer object and has to reach the format through its
  // QueryInterface.
  EXPECT_NE(Save(&outer).find(u"<Width type=\"3\">352</Width>"), std::u16string::npos);
  // The inner object is released while the outer one is still whole, in case it calls back during
  // its destruction.
  outer.inner.Reset();
}

}  // namespace
