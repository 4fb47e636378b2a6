// The settings XML on a format class made for the test, whose properties have every value type
// the format interfaces use, and the text helpers underneath.
#include <gtest/gtest.h>

#include "qxtest/tools.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include <unistd.h>

#include "formats/media_format_impl.h"
#include "settings/settings_xml.h"

// Every property type of the format interfaces, an interface pointer, a read-only and an
// indexed property.
QX_INTERFACE(IQXAllTypesFormat, IQXMediaFormat, "B1D6C0DE-0000-4000-8000-00000000F001");
// QX_TEST_PROPERTY expands to a pure virtual get_/put_ pair, so a class for the test has to
// implement both halves of it. ReadOnly and Indexed are declared by hand because they have no
// setter: the first checks that a value can be written to the XML and still be ignored on load,
// the second that a getter with an argument stays out of the XML.
struct IQXAllTypesFormat : IQXMediaFormat {
#define QX_TEST_PROPERTY(T, N)               \
  virtual HRESULT get_##N(T* value) = 0; \
  virtual HRESULT put_##N(T value) = 0;
  QX_TEST_PROPERTY(SHORT, Short)
  QX_TEST_PROPERTY(USHORT, UShort)
  QX_TEST_PROPERTY(LONG, Long)
  QX_TEST_PROPERTY(ULONG, ULong)
  QX_TEST_PROPERTY(float, Float)
  QX_TEST_PROPERTY(double, Double)
  QX_TEST_PROPERTY(BSTR, Text)
  QX_TEST_PROPERTY(VARIANT_BOOL, Flag)
  QX_TEST_PROPERTY(SAFEARRAY*, Bytes)
  QX_TEST_PROPERTY(int8_t, SByte)
  QX_TEST_PROPERTY(BYTE, Byte)
  QX_TEST_PROPERTY(LONGLONG, Int64)
  QX_TEST_PROPERTY(ULONGLONG, UInt64)
  QX_TEST_PROPERTY(IUnknown*, Object)
#undef QX_TEST_PROPERTY
  virtual HRESULT get_ReadOnly(LONG* value) = 0;
  virtual HRESULT get_Indexed(LONG index, LONG* value) = 0;
};
// The order here is visible in the results: the XML lists the elements in this order after the
// inherited MediaType, and the last test expects ReadOnly at index 15 of 16. A new entry therefore
// also needs a place in the expected pieces and in those counts.
QX_DISPATCH_TABLE(IQXAllTypesFormat,
                  QX_PROP(Short, 1), QX_PROP(UShort, 2),
                  QX_PROP(Long, 3), QX_PROP(ULong, 4),
                  QX_PROP(Float, 5), QX_PROP(Double, 6),
                  QX_PROP(Text, 7), QX_PROP(Flag, 8),
                  QX_PROP(Bytes, 9), QX_PROP(SByte, 10),
                  QX_PROP(Byte, 11), QX_PROP(Int64, 12),
                  QX_PROP(UInt64, 13), QX_PROP(Object, 14),
                  QX_GET(ReadOnly, 15), QX_GET(Indexed, 16, u"index"));

namespace {

using qxcom::Bstr;
using qxcom::ComPtr;
using qxcom::Variant;

constexpr CLSID CLSID_CAllTypes = qxcom::MakeGuid("{B1D6C0DE-0000-4000-8000-00000000F002}");

// Copies the bytes out so they can be compared with ==. A null array gives an empty vector. The
// length is taken from rgsabound[0] alone, so this fits one-dimensional arrays; the
// two-dimensional case below checks the bounds instead.
std::vector<BYTE> BytesOf(SAFEARRAY* a) {
  if (!a) return {};
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  std::vector<BYTE> out(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + a->rgsabound[0].cElements);
  SafeArrayUnaccessData(a);
  return out;
}

// The caller owns the returned array. The tests hand it to the bytes field of an object, whose
// destructor destroys it. An empty vector may have a null data pointer, so the copy is skipped for
// it.
SAFEARRAY* MakeBytes(const std::vector<BYTE>& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(a);
  return a;
}

// Holds the properties in public fields, so a test can set a value without the setters, produce
// the XML, load it into a second object and look at what arrived. The base class supplies
// GetAddParam and SetAddParam, and the two extended-setting overrides record what passes through
// them.
class CAllTypes : public formatdesk::CQXMediaFormatImpl<CAllTypes, IQXAllTypesFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CAllTypes;
  static constexpr const char16_t* kName = u"CAllTypes";
  // 7 is the value the tests expect in the MediaType element, and the one that must still be there
  // after a text with MediaType 5 has been loaded.
  CAllTypes() { SetMediaType(7); }
  ~CAllTypes() override { SafeArrayDestroy(bytes); }

// The setters store what they are given without a range check, so a narrowed number such as 4464
// for a Short of 70000 comes from the loading code and not from here.
#define QX_TEST_FIELD(T, N, F)                \
  HRESULT get_##N(T* v) override {            \
    *v = F;                                   \
    return S_OK;                              \
  }                                           \
  HRESULT put_##N(T v) override {             \
    F = v;                                    \
    return S_OK;                              \
  }
  QX_TEST_FIELD(SHORT, Short, s)
  QX_TEST_FIELD(USHORT, UShort, us)
  QX_TEST_FIELD(LONG, Long, l)
  QX_TEST_FIELD(ULONG, ULong, ul)
  QX_TEST_FIELD(float, Float, f)
  QX_TEST_FIELD(double, Double, d)
  QX_TEST_FIELD(VARIANT_BOOL, Flag, flag)
  QX_TEST_FIELD(int8_t, SByte, sb)
  QX_TEST_FIELD(BYTE, Byte, b)
  QX_TEST_FIELD(LONGLONG, Int64, i64)
  QX_TEST_FIELD(ULONGLONG, UInt64, u64)
#undef QX_TEST_FIELD
  HRESULT get_Text(BSTR* v) override {
    *v = text.Copy();
    return S_OK;
  }
  // Builds a new string from the characters of v, so the caller keeps its own BSTR and still has
  // to free it.
  HRESULT put_Text(BSTR v) override {
    text = Bstr(qxcom::View(v));
    return S_OK;
  }
  // The caller gets a copy to destroy itself. Without an array the call still succeeds and returns
  // null, which ends up in the XML as a Bytes element with its type and no content.
  HRESULT get_Bytes(SAFEARRAY** v) override {
    *v = nullptr;
    return bytes ? SafeArrayCopy(bytes, v) : S_OK;
  }
  // The old array goes first, and the field is cleared before the copy, so a failed copy leaves
  // null and the destructor does not destroy the same array twice. A null v just clears the
  // property.
  HRESULT put_Bytes(SAFEARRAY* v) override {
    SafeArrayDestroy(bytes);
    bytes = nullptr;
    return v ? SafeArrayCopy(v, &bytes) : S_OK;
  }
  HRESULT get_Object(IUnknown** v) override { return object.CopyTo(v); }
  HRESULT put_Object(IUnknown* v) override {
    object = v;
    return S_OK;
  }
  HRESULT get_ReadOnly(LONG* v) override {
    *v = readOnly;
    return S_OK;
  }
  // Returns its own argument. It cannot be read without an index, so it has no single value that
  // an element could hold.
  HRESULT get_Indexed(LONG index, LONG* v) override {
    *v = index;
    return S_OK;
  }

  // Supplies the whole element including its outer ExtendedSetting tags; in the output it follows
  // the closing StandardSetting tag.
  HRESULT WriteExtendedSetting(std::u16string* t) override {
    *t = extendedOut;
    return S_OK;
  }
  // Keeps the text and counts the calls, so a test can tell a call with empty text from no call at
  // all.
  HRESULT ReadExtendedSetting(std::u16string_view t) override {
    extendedIn = t;
    ++extendedReads;
    return S_OK;
  }

  // The zeros double as a marker: after a load, a field still at its default shows that the
  // element was skipped, which is why most cases load a non-zero number.
  SHORT s = 0;
  USHORT us = 0;
  LONG l = 0;
  ULONG ul = 0;
  float f = 0;
  double d = 0;
  // Not empty, so that a test can see that an empty Text element leaves the old string in place.
  Bstr text{u"default"};
  VARIANT_BOOL flag = VARIANT_FALSE;
  SAFEARRAY* bytes = nullptr;
  int8_t sb = 0;
  BYTE b = 0;
  LONGLONG i64 = 0;
  ULONGLONG u64 = 0;
  ComPtr<IUnknown> object;
  LONG readOnly = 5;
  std::u16string extendedOut = u"<ExtendedSetting></ExtendedSetting>";
  // Differs from the empty string, which is what arrives when the hook runs but no extended
  // setting was found.
  std::u16string extendedIn = u"(not called)";
  int extendedReads = 0;
};

// Asks for the XML as a client would, through the named parameter. The result is a separate
// string, so it stays valid after the variant is gone.
std::u16string SettingsOf(CAllTypes& o) {
  Variant v;
  EXPECT_EQ(o.GetAddParam(Bstr(u"XMLSetting").get(), &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  return std::u16string(qxcom::View(v.bstrVal));
}

// The result says little about the content: text that cannot be parsed and elements that are
// skipped still give S_OK, so callers have to check the fields as well.
HRESULT Load(CAllTypes& o, std::u16string_view text) {
  return o.SetAddParam(Bstr(u"XMLSetting").get(), Variant(text));
}

// The settings text inside one further element, as the serialiser stores it.
std::u16string Wrapped(std::u16string_view settings) { return u"<format>" + std::u16string(settings) + u"</format>"; }

// Adds the full nesting of format, Setting and StandardSetting around bare property elements. The
// outer format element is needed because the search for Setting begins below the first node.
std::u16string Standard(std::u16string_view elements) {
  return Wrapped(u"<Setting><StandardSetting>" + std::u16string(elements) + u"</StandardSetting></Setting>");
}

std::string Utf8(std::u16string_view s) { return qxcom::Utf16ToUtf8(s); }

using qxtest::XmllintAccepts;

// Fills one object with values at or near the limits of their types, loads its XML into a second
// one, and then checks the text itself. Checking both sides matters, since a writer and a reader
// with the same mistake would still agree with each other.
TEST(SettingsXml, EveryValueTypeRoundTrips) {
  auto a = qxcom::MakeObject<CAllTypes>();
  auto other = qxcom::MakeObject<CAllTypes>();
  a->s = -32768;
  a->us = 65535;
  a->l = std::numeric_limits<LONG>::min();
  a->ul = 0xFFFFFFFF;
  a->f = -1.5f;
  // 30000/1001 is 29.97002997..., written with six decimals as 29.970030. The loaded value is
  // therefore compared with 29.97003 and not with the original.
  a->d = 30000.0 / 1001.0;
  a->text = Bstr(u"a<b&c> \"q\" \u00E9 \U0001F600");
  a->flag = VARIANT_TRUE;
  std::vector<BYTE> bytes(100);
  // The multiplier 7 is odd, so the 100 bytes all differ even after wrapping (i = 37 gives 262,
  // stored as 6). A lost, repeated or swapped byte would show in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
  a->bytes = MakeBytes(bytes);
  a->sb = -128;
  a->b = 255;
  a->i64 = -5;
  a->u64 = 0x7FFFFFFF;
  // A real object is set here so that the null pointer in c further down proves that the value was
  // not restored, not that there was none. The inner cast picks the base through which IUnknown is
  // reached.
  a->object = static_cast<IUnknown*>(static_cast<IQXMediaFormat*>(other.get()));
  a->extendedOut = u"<ExtendedSetting><Zone n=\"1\">x</Zone></ExtendedSetting>";
  const std::u16string text = SettingsOf(*a);

  auto c = qxcom::MakeObject<CAllTypes>();
  // The XML carries 5 for ReadOnly, so a 9 that survives the load shows that the element was
  // ignored.
  c->readOnly = 9;
  ASSERT_EQ(Load(*c, Wrapped(text)), S_OK);
  EXPECT_EQ(c->s, -32768);
  EXPECT_EQ(c->us, 65535);
  EXPECT_EQ(c->l, std::numeric_limits<LONG>::min());
  EXPECT_EQ(c->ul, 0xFFFFFFFFu);
  EXPECT_EQ(c->f, -1.5f);
  EXPECT_DOUBLE_EQ(c->d, 29.97003);  // six decimals survive
  EXPECT_EQ(c->text.view(), a->text.view());
  EXPECT_EQ(c->flag, VARIANT_TRUE);
  EXPECT_EQ(BytesOf(c->bytes), bytes);
  EXPECT_EQ(c->sb, -128);
  EXPECT_EQ(c->b, 255);
  EXPECT_EQ(c->i64, -5);
  EXPECT_EQ(c->u64, 0x7FFFFFFFu);
  EXPECT_FALSE(c->object);   // interface values are written empty and never restored
  EXPECT_EQ(c->readOnly, 9);  // no setter
  EXPECT_EQ(c->extendedIn, u"<ExtendedSetting><Zone n=\"1\">x</Zone></ExtendedSetting>");

  // Each property is one typed element, in the order of the type information.
  const std::string t = Utf8(text);
  // The type attribute is the VARIANT type number: 8209, for example, is 8192 for an array plus 17
  // for unsigned bytes. ULong is written through its signed 32-bit form, so 0xFFFFFFFF appears as
  // -1 and turns back into the same bits on loading.
  const char* expected[] = {
      "<Setting>\r\n<StandardSetting>\r\n<MediaType type=\"3\">7</MediaType>\r\n<Short type=\"2\">-32768</Short>",
      "<UShort type=\"18\">65535</UShort>",
      "<Long type=\"3\">-2147483648</Long>",
      "<ULong type=\"19\">-1</ULong>",
      "<Float type=\"4\">-1.500000</Float>",
      "<Double type=\"5\">29.970030</Double>",
      "<Text type=\"8\">a&lt;b&amp;c&gt; \"q\" \xC3\xA9 \xF0\x9F\x98\x80</Text>",
      "<Flag type=\"11\">1</Flag>",
      "<Bytes type=\"8209\">\r\n<SADescriptor SADims=\"1\">\r\n<Size0>100</Size0>\r\n</SADescriptor>\r\n<SAData>",
      "<SByte type=\"16\">-128</SByte>",
      "<Byte type=\"17\">255</Byte>",
      "<Int64 type=\"20\">-5</Int64>",
      "<UInt64 type=\"21\">2147483647</UInt64>",
      "<Object type=\"13\">\r\n</Object>",
      "<ReadOnly type=\"3\">5</ReadOnly>\r\n</StandardSetting>\r\n<ExtendedSetting>\r\n<Zone",
  };
  size_t at = 0;
  for (const char* piece : expected) {
    const size_t found = t.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\nin\n" << t;
    // The next search starts from this hit, so a piece that stands earlier in the text than its
    // predecessor is not found and the test stops there. This is what checks the order.
    at = found;
  }
  EXPECT_EQ(t.find("Indexed"), std::string::npos);
  // A negative result means there is no verdict from xmllint, and the check is left out; 1 means
  // it accepted the text.
  if (int oracle = XmllintAccepts(t); oracle >= 0) {
    EXPECT_EQ(oracle, 1) << t;
  }
}

TEST(SettingsXml, ByteArraysTakeTheDescriptorForm) {
  struct Case {
    size_t size;
    const char* content;  // between the start and end tag of the property
  };
  // 5 bytes become 8 base64 characters and stay on the line of the tags. 57 bytes become exactly
  // 76 characters, a full line, and a full line is followed by a line break even when no data
  // comes after it.
  const Case cases[] = {
      {5, "\r\n<SADescriptor SADims=\"1\">\r\n<Size0>5</Size0>\r\n</SADescriptor>\r\n<SAData>AAECAwQ=</SAData>\r\n"},
      {57,
       "\r\n<SADescriptor SADims=\"1\">\r\n<Size0>57</Size0>\r\n</SADescriptor>\r\n<SAData>"
       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n</SAData>\r\n"},
  };
  for (const Case& c : cases) {
    auto o = qxcom::MakeObject<CAllTypes>();
    std::vector<BYTE> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
    o->bytes = MakeBytes(bytes);
    const std::string t = Utf8(SettingsOf(*o));
    EXPECT_NE(t.find(std::string("<Bytes type=\"8209\">") + c.content + "</Bytes>"), std::string::npos) << t;
  }
  // 100 bytes: two lines of 76 and 60 characters.
  auto o = qxcom::MakeObject<CAllTypes>();
  o->bytes = MakeBytes(std::vector<BYTE>(100, 0xAB));
  const std::string t = Utf8(SettingsOf(*o));
  // 8 is the length of the SAData start tag, so start points at the first base64 character.
  const size_t start = t.find("<SAData>") + 8;
  const std::string data = t.substr(start, t.find("</SAData>") - start);
  // 100 bytes need 34 groups of 4 characters, 136 in total: 76 on the first line, 2 for the line
  // break and 60 on the second, which has no break after it.
  EXPECT_EQ(data.size(), 76u + 2 + 60);
  EXPECT_EQ(data.substr(76, 2), "\r\n");
  // No array at all: the element with its type and no content.
  auto none = qxcom::MakeObject<CAllTypes>();
  EXPECT_NE(Utf8(SettingsOf(*none)).find("<Bytes type=\"8209\">\r\n</Bytes>"), std::string::npos);
}

// Hand-written elements, each loaded into an object with the test defaults.
TEST(SettingsXml, ReadsTypedValuesAndSkipsWhatDoesNotFit) {
  // The elements are put through Standard before loading, holds examines the object afterwards,
  // and what names the rule in the failure message.
  struct Case {
    const char16_t* elements;
    std::function<bool(const CAllTypes&)> holds;
    const char* what;
  };
  // The type attribute decides how the text is read, then the value is converted to the property.
  // As a long, 99999999999 stops at the limit, but as a double, 1e30 does not fit and the property
  // keeps its value. Integers are cut to the width of their type: 70000 - 65536 = 4464 and 257 -
  // 256 = 1. In the type numbers 16387, 4099 and 8195 are 3 plus the by-reference, vector and
  // array flags, and are refused, while 32771 is 3 plus 32768, a bit that is ignored.
  const Case cases[] = {
      {u"<Long type=\"3\">  42abc</Long>", [](auto& o) { return o.l == 42; }, "reading stops at a non-digit"},
      {u"<Long type=\"3\">99999999999</Long>", [](auto& o) { return o.l == 2147483647; }, "nearest limit"},
      {u"<Long type=\"3\">-99999999999</Long>", [](auto& o) { return o.l == -2147483647 - 1; }, "nearest limit"},
      {u"<Long type=\"8\">640</Long>", [](auto& o) { return o.l == 640; }, "text converts to the property type"},
      {u"<Long type=\"8\">abc</Long>", [](auto& o) { return o.l == 0; }, "text that is no number"},
      {u"<Long type=\"5\">1e30</Long>", [](auto& o) { return o.l == 0; }, "out of the property's range"},
      {u"<Long type=\"13\">5</Long>", [](auto& o) { return o.l == 0; }, "interface type"},
      {u"<Long type=\"9\">5</Long>", [](auto& o) { return o.l == 0; }, "dispatch type"},
      {u"<Long type=\"0\">5</Long>", [](auto& o) { return o.l == 0; }, "empty type"},
      {u"<Long type=\"\">5</Long>", [](auto& o) { return o.l == 0; }, "empty type text"},
      {u"<Long>5</Long>", [](auto& o) { return o.l == 0; }, "no type"},
      {u"<Long type=\"abc\">5</Long>", [](auto& o) { return o.l == 0; }, "type that is no number"},
      {u"<Long type=\"16387\">5</Long>", [](auto& o) { return o.l == 0; }, "by-reference"},
      {u"<Long type=\"4099\">5</Long>", [](auto& o) { return o.l == 0; }, "vector"},
      {u"<Long type=\"8195\">5</Long>", [](auto& o) { return o.l == 0; }, "array of longs"},
      {u"<Long type=\"32771\">5</Long>", [](auto& o) { return o.l == 5; }, "flag bits beyond the type"},
      {u"<Long type=\"8209\"><SADescriptor SADims=\"1\"><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData></Long>",
       [](auto& o) { return o.l == 0; }, "byte array into a long"},
      {u"<Long type=\"3\"></Long>", [](auto& o) { return o.l == 0; }, "empty value"},
      {u"<long type=\"3\">7</long>", [](auto& o) { return o.l == 7; }, "letter case of the name"},
      {u"<Long type=\"3\">1</Long><Long type=\"3\">2</Long>", [](auto& o) { return o.l == 2; }, "last wins"},
      {u"<Short type=\"2\">70000</Short>", [](auto& o) { return o.s == 4464; }, "low 16 bits"},
      {u"<UShort type=\"18\">-1</UShort>", [](auto& o) { return o.us == 65535; }, "low 16 bits, unsigned"},
      {u"<ULong type=\"19\">-2</ULong>", [](auto& o) { return o.ul == 0xFFFFFFFEu; }, "the same 32 bits"},
      {u"<Int64 type=\"20\">-1</Int64>", [](auto& o) { return o.i64 == -1; }, "sign extension"},
      {u"<Byte type=\"17\">257</Byte>", [](auto& o) { return o.b == 1; }, "low 8 bits"},
      {u"<Flag type=\"11\">5</Flag>", [](auto& o) { return o.flag == VARIANT_TRUE; }, "non-zero is true"},
      {u"<Double type=\"5\">-1e3</Double>", [](auto& o) { return o.d == -1000.0; }, "exponent form"},
      {u"<Double type=\"5\">2,5</Double>", [](auto& o) { return o.d == 2.0; }, "point only"},
      {u"<Float type=\"4\">1e300</Float>", [](auto& o) { return std::isinf(o.f) && o.f > 0; }, "beyond float"},
      {u"<Text type=\"8\"></Text>", [](auto& o) { return o.text.view() == u"default"; }, "empty text"},
      {u"<Text type=\"8\">  padded \r\n</Text>", [](auto& o) { return o.text.view() == u"padded"; }, "trimmed"},
      {u"<Text type=\"8\">x &amp; &lt;y&gt;</Text>", [](auto& o) { return o.text.view() == u"x & <y>"; }, "escaped"},
      {u"<MediaType type=\"3\">5</MediaType>", [](auto& o) { LONG m; const_cast<CAllTypes&>(o).get_MediaType(&m); return m == 7; }, "read-only"},
      {u"<ReadOnly type=\"3\">9</ReadOnly><Unknown type=\"3\">1</Unknown><SetDefaultProperties type=\"3\">1</SetDefaultProperties>",
       [](auto& o) { return o.readOnly == 5; }, "no such setter"},
      {u"<p:Long xmlns:p=\"urn:x\" type=\"3\">3</p:Long>", [](auto& o) { return o.l == 3; }, "prefix ignored"},
  };
  // A new object for each case, so that a value restored by one cannot make the next one pass.
  for (const Case& c : cases) {
    auto o = qxcom::MakeObject<CAllTypes>();
    EXPECT_EQ(Load(*o, Standard(c.elements)), S_OK);
    EXPECT_TRUE(c.holds(*o)) << c.what << ": " << Utf8(c.elements);
  }
}

// Byte-array forms whose shape comes from the text: what cannot be a byte array is skipped,
// and so is data shorter or longer than its descriptor says.
TEST(SettingsXml, RefusesBrokenAndOversizedByteArrays) {
  struct Case {
    const char16_t* content;
    std::vector<BYTE> expected;  // empty: not restored
  };
  // Sizes are multiplied, and the products are chosen around 32 bits. 65535 * 32768 is 2147450880,
  // just below 2^31. 65537 * 65537 is 4295098369, which would wrap to 131073, and 2048 * 2048 *
  // 1024 is 2^32, which would wrap to 0. The short data cases compare plainly: AQID decodes to 3
  // bytes, so it is accepted for a size of 3 and refused for 2 or 10.
  const Case cases[] = {
      {u"<SADescriptor SADims=\"1\"><Size0>4</Size0></SADescriptor><SAData>AQI=</SAData>", {}},
      {u"<SADescriptor SADims=\"1\"><Size0>10</Size0></SADescriptor><SAData>AQID</SAData>", {}},
      {u"<SADescriptor SADims=\"1\"><Size0>2147483647</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"2\"><Size0>65535</Size0><Size1>32768</Size1></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"1\"><Size0>3</Size0></SADescriptor><SAData>AQID</SAData>", {1, 2, 3}},
      {u"<SADescriptor SADims=\"1\"><Size0>2</Size0></SADescriptor><SAData>AQID</SAData>", {}},
      {u"<SADescriptor SADims=\"2\"><Size0>65537</Size0><Size1>65537</Size1></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"3\"><Size0>2048</Size0><Size1>2048</Size1><Size2>1024</Size2></SADescriptor>", {}},
      {u"<SADescriptor SADims=\"1\"><Size0>-1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"1\"><Size0>0</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"0\"><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"-3\"><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"2000000000\"><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor SADims=\"2\"><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SADescriptor><Size0>1</Size0></SADescriptor><SAData>AQ==</SAData>", {}},
      {u"<SAData>AQ==</SAData>", {}},
  };
  for (const Case& c : cases) {
    auto o = qxcom::MakeObject<CAllTypes>();
    // Starting with a known array separates a refused value, which leaves {9}, from one that was
    // cleared or replaced.
    o->bytes = MakeBytes({9});
    EXPECT_EQ(Load(*o, Standard(u"<Bytes type=\"8209\">" + std::u16string(c.content) + u"</Bytes>")), S_OK);
    EXPECT_EQ(BytesOf(o->bytes), c.expected.empty() ? std::vector<BYTE>{9} : c.expected) << Utf8(c.content);
  }
  // Two dimensions keep their shape.
  auto o = qxcom::MakeObject<CAllTypes>();
  // AQIDBAUG decodes to the six bytes 1 to 6, which is exactly 2 * 3, so the length check passes.
  Load(*o, Standard(u"<Bytes type=\"8209\"><SADescriptor SADims=\"2\"><Size0>2</Size0><Size1>3</Size1>"
                    u"</SADescriptor><SAData>AQIDBAUG</SAData></Bytes>"));
  ASSERT_NE(o->bytes, nullptr);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetDim(o->bytes), 2u);
  // Dimensions count from 1 in this call, so Size0 is dimension 1 and Size1 is dimension 2. The
  // lower bounds are 0, which makes the upper bounds one less than the sizes: 1 and 2.
  SafeArrayGetUBound(o->bytes, 1, &upper);
  EXPECT_EQ(upper, 1);
  SafeArrayGetUBound(o->bytes, 2, &upper);
  EXPECT_EQ(upper, 2);
  // Writing the array again must give the sizes in the order they were read; swapped dimensions
  // would hold the same number of bytes and go unnoticed otherwise.
  const std::string again = Utf8(SettingsOf(*o));
  EXPECT_NE(again.find("<SADescriptor SADims=\"2\">\r\n<Size0>2</Size0>\r\n<Size1>3</Size1>"), std::string::npos);
}

TEST(SettingsXml, WhereTheSettingsAreLookedFor) {
  auto source = qxcom::MakeObject<CAllTypes>();
  source->l = 11;
  source->extendedOut = u"<ExtendedSetting><Zone/></ExtendedSetting>";
  const std::u16string text = SettingsOf(*source);
  struct Case {
    std::u16string text;
    bool restores;
    const char16_t* extended;  // what ReadExtendedSetting receives
  };
  // The name of the outer element does not matter, but its position does: a declaration or comment
  // in front takes the place of the first node, and nothing is found below it. In the last case
  // the extended part is delivered although there is no StandardSetting, so the two parts are
  // looked up independently.
  const Case cases[] = {
      {Wrapped(text), true, u"<ExtendedSetting><Zone/></ExtendedSetting>"},
      {u"<any>" + text + u"</any>", true, u"<ExtendedSetting><Zone/></ExtendedSetting>"},
      {text, false, u""},  // "Setting" is looked for below the first node
      {u"<?xml version=\"1.0\"?>" + Wrapped(text), false, u""},
      {u"<!--c-->" + Wrapped(text), false, u""},
      {u"", false, u""},
      {u"<format><Setting><StandardSetting>", false, u""},
      {u"<format><Setting><ExtendedSetting/></Setting></format>", false, u"<ExtendedSetting/>"},
  };
  for (const Case& c : cases) {
    auto o = qxcom::MakeObject<CAllTypes>();
    EXPECT_EQ(Load(*o, c.text), S_OK);
    EXPECT_EQ(o->l, c.restores ? 11 : 0) << Utf8(c.text);
    // The hook runs once per load, even for empty or broken text, and then receives an empty
    // string. An override has to cope with that.
    EXPECT_EQ(o->extendedReads, 1);
    EXPECT_EQ(o->extendedIn, c.extended) << Utf8(c.text);
  }
  // A value that is no string is refused and runs nothing.
  auto o = qxcom::MakeObject<CAllTypes>();
  EXPECT_EQ(o->SetAddParam(Bstr(u"XMLSetting").get(), Variant(int32_t{5})), E_INVALIDARG);
  EXPECT_EQ(o->extendedReads, 0);
  // A plain VARIANT lets the test set the pointer to null directly. By COM convention a null BSTR
  // is an empty string, so this behaves like the empty text above: success, and one call of the
  // hook with nothing in it.
  VARIANT nullText;
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  EXPECT_EQ(o->SetAddParam(Bstr(u"XMLSetting").get(), nullText), S_OK);
  EXPECT_EQ(o->extendedIn, u"");
}

// Characters XML cannot carry do not make the whole text unreadable.
TEST(SettingsXml, StringsWithCharactersXmlCannotCarry) {
  auto o = qxcom::MakeObject<CAllTypes>();
  // Holds two control characters, one of them a null, a lone surrogate and U+FFFF, with a tab as a
  // character that XML does allow. Because of the null in the middle, the string is built from an
  // explicit length and not from a terminator.
  const char16_t raw[] = {u'a', 0x01, u'b', 0x0000, u'c', 0xD800, u'd', 0xFFFF, u'\t', u'e'};
  o->text = Bstr(std::u16string_view(raw, std::size(raw)));
  // A second property, to show that the bad characters in Text do not cost the rest of the
  // settings.
  o->l = 3;
  const std::u16string text = SettingsOf(*o);
  if (int oracle = XmllintAccepts(Utf8(text)); oracle >= 0) {
    EXPECT_EQ(oracle, 1);
  }
  auto back = qxcom::MakeObject<CAllTypes>();
  Load(*back, Wrapped(text));
  EXPECT_EQ(back->l, 3);
  // Each forbidden character is replaced by one U+FFFD, so the string keeps its ten units and the
  // characters around it their positions.
  EXPECT_EQ(back->text.view(), u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD\te");
}

// A carriage return in a string comes back as it was, alone or before a line feed; a reader
// would turn a raw one into a line feed. Strings without one are written as they are.
TEST(SettingsXml, CarriageReturnsInStringsSurvive) {
  // The three values cover a return before a line feed, one on its own, and two in a row together
  // with plain line feeds that must not gain a return.
  for (const char16_t* value : {u"a\r\nb", u"a\rb", u"a\r\rb\n\nc"}) {
    SCOPED_TRACE(Utf8(value));
    auto o = qxcom::MakeObject<CAllTypes>();
    o->text = Bstr(value);
    const std::u16string text = SettingsOf(*o);
    if (int oracle = XmllintAccepts(Utf8(text)); oracle >= 0) {
      EXPECT_EQ(oracle, 1);
    }
    auto back = qxcom::MakeObject<CAllTypes>();
    Load(*back, Wrapped(text));
    EXPECT_EQ(back->text.view(), std::u16string_view(value));
  }
  auto o = qxcom::MakeObject<CAllTypes>();
  o->text = Bstr(u"a\nb\tc");
  EXPECT_NE(SettingsOf(*o).find(u">a\nb\tc<"), std::u16string::npos);
}

TEST(SettingsXml, NumbersMatchTheCLibraryInTheCLocale) {
  // Picked for rounding and length: 0.0078125 is exactly 2^-7 and so lies halfway between two
  // six-decimal values, 2.5e-7 and -1e-300 vanish to zero with the sign kept, and 1e300 needs 301
  // digits before the point, which is why the buffer below holds 400 characters.
  const double values[] = {0.0, -0.0, 0.0078125, 29.970029970029969, 1e20, -123.4567895, 2.5e-7, 1e300, -1e-300};
  for (double v : values) {
    char expected[400];
    // snprintf and strtod follow LC_NUMERIC, so this comparison holds while the process is in the
    // C locale. The next test changes it and has to put it back.
    std::snprintf(expected, sizeof expected, "%f", v);
    EXPECT_EQ(Utf8(formatdesk::FormatFixed6(v)), expected) << v;
    EXPECT_EQ(formatdesk::ReadDecimalFraction(expected), std::strtod(expected, nullptr)) << expected;
  }
  struct Int {
    const char* text;
    int32_t value;
  };
  // No digits gives 0, leading blanks and a sign are accepted, and reading ends at the first other
  // character. Too large a number stops at the nearest limit, also when it has 30 digits and would
  // overflow 64 bits on the way.
  for (Int c : {Int{"", 0}, Int{"x1", 0}, Int{" \t-12x", -12}, Int{"+7", 7}, Int{"2147483647", 2147483647},
                Int{"2147483648", 2147483647}, Int{"-2147483649", -2147483647 - 1},
                Int{"123456789012345678901234567890", 2147483647}})
    EXPECT_EQ(formatdesk::ReadDecimalInt(c.text), c.value) << c.text;
}

// With a locale whose decimal separator is a comma, numbers keep the point.
TEST(SettingsXml, NumbersIgnoreTheProcessLocale) {
  const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  // setlocale returns null and changes nothing when the system lacks a locale, so the first name
  // that succeeds is the one in force from here on.
  for (const char* name : candidates)
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  QXTEST_REQUIRE(chosen, "a locale with a decimal comma");
  auto o = qxcom::MakeObject<CAllTypes>();
  o->d = 1.5;
  const std::u16string text = SettingsOf(*o);
  auto back = qxcom::MakeObject<CAllTypes>();
  Load(*back, Wrapped(text));
  // The locale belongs to the whole process, so it is reset once both the writing and the reading
  // have run under the comma, and before the checks.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_NE(Utf8(text).find("<Double type=\"5\">1.500000</Double>"), std::string::npos);
  EXPECT_EQ(back->d, 1.5);
}

TEST(SettingsXml, PropertyListNeedsAnObjectWithTypeInformation) {
  formatdesk::XmlUtils::CDispatchPropertyList list;
  // A null object is reported as false by both calls and is not an error the caller has to
  // prevent.
  EXPECT_FALSE(list.CollectProperties(nullptr, INVOKE_PROPERTYGET));
  EXPECT_FALSE(list.ApplyProperties(nullptr));
  auto o = qxcom::MakeObject<CAllTypes>();
  // Collecting by getter is what brings ReadOnly into the list although nothing can be loaded into
  // it.
  ASSERT_TRUE(list.CollectProperties(static_cast<IQXAllTypesFormat*>(o.get()), INVOKE_PROPERTYGET));
  // MediaType, fourteen properties with setters and ReadOnly; the indexed one is left out.
  ASSERT_EQ(list.size(), 16u);
  // The inherited property comes first, then those of the dispatch table in their order, which is
  // also the order of the elements in the XML.
  EXPECT_EQ(list[0].name, u"MediaType");
  EXPECT_EQ(list[15].name, u"ReadOnly");
}

}  // namespace
