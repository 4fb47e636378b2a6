// BSTR, VARIANT, SAFEARRAY, text and GUID conversions of the automation data layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qxcom/oleauto.h"

using qxcom::Bstr;
using qxcom::Variant;

namespace {

// Checks the automation data layer by calling it directly and comparing result codes, contents and
// ownership. Small factories build variants, a table sends them through VariantChangeType, and
// ExpectSame compares what comes back; the string, array, UTF and GUID tests call their functions
// with hand-made input. Counted exposes its reference count, so a test can add up the holders at
// each step and expect 1 again at the end. Such objects live on the stack and must outlive the
// variants and arrays that point to them, which is why some tests hold their variants in an inner
// block.
constexpr IID kIidDispatch = qxcom::MakeGuid("00020400-0000-0000-C000-000000000046");

// A reference-counted object on the stack; `dispatch` makes it answer IDispatch too.
struct Counted : IUnknown {
  explicit Counted(bool dispatch = false) : dispatch(dispatch) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // Both interfaces answer with the same address, so tests can compare pointers after a
    // conversion. With dispatch false, a request for IDispatch fails, which VariantChangeType
    // reports as DISP_E_TYPEMISMATCH.
    if (iid == IID_IUnknown || (dispatch && iid == kIidDispatch)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Nothing is deleted at zero because the object is on the stack; a test can still read refs
  // after the last release.
  ULONG Release() override { return --refs; }
  // The first count stands for the stack object itself, so balanced AddRef and Release calls bring
  // it back to 1.
  ULONG refs = 1;
  bool dispatch;
};

Variant MakeI4(int32_t v) { return Variant(v); }
Variant MakeR8(double v) { return Variant(v); }
Variant MakeStr(std::u16string_view s) { return Variant(s); }
Variant MakeBool(bool b) { return Variant(b); }
// Sets the raw 64 bits and lets vt decide how they are read: on a little-endian machine 0x80 as
// VT_I1 is -128, and -1 as VT_UI8 is 18446744073709551615. Not for strings, arrays or interfaces,
// where the bits would be taken for an owned pointer.
Variant MakeOf(VARTYPE vt, int64_t bits) {
  Variant v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}

std::string Utf8(BSTR b) { return qxcom::ToUtf8(b); }

// ---- BSTR --------------------------------------------------------------------------------

TEST(Bstr, LengthPrefixEmbeddedZerosAndNull) {
  // Only four of the five elements are passed on, so the string has a zero in the middle and one
  // at its end. A length found by scanning for a terminator would be 1, not 4.
  const char16_t text[] = {u'a', 0, u'b', 0, 0};
  BSTR b = SysAllocStringLen(text, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(SysStringByteLen(b), 8u);
  EXPECT_EQ(qxcom::View(b), std::u16string_view(text, 4));
  EXPECT_EQ(b[4], 0);  // terminator behind the last character
  uint32_t prefix;
  // The prefix sits in the four bytes before the first character and counts bytes: 4 characters of
  // 2 bytes give 8.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 8u);

  // Copies keep the embedded zeros.
  Bstr copy(Bstr::Adopt(b));
  // Nothing frees b by hand from here on, as Adopt handed it to the first Bstr; this one makes a
  // second string.
  Bstr again(copy);
  EXPECT_EQ(again.length(), 4u);
  EXPECT_EQ(again, copy);

  // A null BSTR counts as an empty string when read or freed, but allocating from a null pointer
  // gives null, not an empty string.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  EXPECT_EQ(qxcom::ToUtf8(nullptr), "");

  // A null source with a length asks for that many zero characters. The loop runs to index 3
  // inclusive to cover the terminator as well.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 3u);
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(zeroed[k], 0);
  SysFreeString(zeroed);

  BSTR empty = qxcom::AllocBstr(u"");
  ASSERT_NE(empty, nullptr);  // an empty string is allocated, not null
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, OddByteLengthKeepsBytes) {
  // The character count is the byte count halved and rounded down, so 3 bytes report 1 character.
  // Code that copies by character count would lose the last two bytes.
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  const char* bytes = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  // The data fills bytes 0 to 2. Byte 3 ends it for a byte reader, while b[2] covers bytes 4 and 5
  // and ends it for a reader of whole characters.
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(b[2], 0);  // a whole zero character follows as well

  // Copies made by VariantCopy keep the odd length.
  Variant v;
  v.vt = VT_BSTR;
  // The variant owns b from here and frees it, so there is no SysFreeString in this test for it.
  v.bstrVal = b;
  Variant copy(v);
  EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
  // Four bytes are compared so that the zero behind the text is checked along with the text.
  EXPECT_EQ(std::memcmp(copy.bstrVal, "abc", 4), 0);

  BSTR none = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SysStringByteLen(none), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(none), 6), std::string(6, '\0'));
  SysFreeString(none);
}

TEST(Bstr, ReAlloc) {
  BSTR b = SysAllocString(u"hello world");
  // The new text may lie inside the old string.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(qxcom::View(b), u"world");
  // Takes 3 characters from inside the current string, "world" from index 1, which gives "orl".
  // The new string has to be built before the old one is freed, or the source would be gone.
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
  EXPECT_EQ(qxcom::View(b), u"orl");
  ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 2));
  EXPECT_EQ(SysStringLen(b), 2u);
  EXPECT_EQ(b[0], 0);
  // A null text is a valid request: the old string is released, b becomes null and the call
  // reports success. A null pointer to the BSTR itself, as below, is refused.
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
  // Lengths whose byte count cannot be stored are refused.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

// ---- VARIANT conversions -----------------------------------------------------------------

struct ChangeCase {
  const char* name;
  Variant src;
  VARTYPE vt;
  // For a failure code the loop expects dst to stay VT_EMPTY and does not look at want, so those
  // rows leave it as {}.
  HRESULT hr;
  Variant want;  // checked when hr succeeds
};

// Compares the type first and then only the union member that the type selects. The ASSERT leaves
// this helper, not the calling test, so the table goes on with its next row.
void ExpectSame(const VARIANT& got, const VARIANT& want, const char* name) {
  ASSERT_EQ(got.vt, want.vt) << name;
  switch (want.vt) {
    case VT_BSTR: EXPECT_EQ(Utf8(got.bstrVal), Utf8(want.bstrVal)) << name; break;
    case VT_R4: EXPECT_EQ(got.fltVal, want.fltVal) << name; break;
    case VT_R8: case VT_DATE: EXPECT_EQ(got.dblVal, want.dblVal) << name; break;
    // Signed and unsigned types of one width share a comparison, since equal bits mean equal
    // values once the types match.
    case VT_I1: case VT_UI1: EXPECT_EQ(got.bVal, want.bVal) << name; break;
    case VT_I2: case VT_UI2: case VT_BOOL: EXPECT_EQ(got.uiVal, want.uiVal) << name; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR:
      EXPECT_EQ(got.ulVal, want.ulVal) << name;
      break;
    case VT_I8: case VT_UI8: EXPECT_EQ(got.ullVal, want.ullVal) << name; break;
    // VT_EMPTY and VT_NULL carry no value, so matching types are enough. A type added to the table
    // needs a case above, or its value goes unchecked.
    default: break;
  }
}

TEST(VariantChangeType, ConversionTable) {
  const Variant empty, null = MakeOf(VT_NULL, 0);
  // Rounding happens before the range check. For -0.4 the floor is -1 and the remainder 0.6, so it
  // rounds to 0 and fits VT_UI1; 254.5 goes to the even 254, but 255.5 goes to 256 and overflows.
  // NaN fails the range comparison and also overflows. Hex text is a bit pattern of the target's
  // width: "&hFFFF" is -1 as VT_I2, yet 65535 as VT_I4. Of the two exponents no double can hold,
  // 1e999 overflows while 1e-999 becomes 0. True becomes -1 because VARIANT_TRUE has all its bits
  // set.
  const std::vector<ChangeCase> cases = {
      // Reals to integers round half to even.
      {"2.5->I4", MakeR8(2.5), VT_I4, S_OK, MakeI4(2)},
      {"3.5->I4", MakeR8(3.5), VT_I4, S_OK, MakeI4(4)},
      {"-2.5->I4", MakeR8(-2.5), VT_I4, S_OK, MakeI4(-2)},
      {"-3.5->I4", MakeR8(-3.5), VT_I4, S_OK, MakeI4(-4)},
      {"2.51->I4", MakeR8(2.51), VT_I4, S_OK, MakeI4(3)},
      {"-0.4->UI1", MakeR8(-0.4), VT_UI1, S_OK, MakeOf(VT_UI1, 0)},
      {"254.5->UI1", MakeR8(254.5), VT_UI1, S_OK, MakeOf(VT_UI1, 254)},
      {"255.5->UI1", MakeR8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
      {"2^31->I4", MakeR8(2147483648.0), VT_I4, DISP_E_OVERFLOW, {}},
      {"-2^31->I4", MakeR8(-2147483648.0), VT_I4, S_OK, MakeI4(INT32_MIN)},
      {"NaN->I4", MakeR8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
      {"1e300->R4", MakeR8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
      // Integer ranges.
      {"300->UI1", MakeI4(300), VT_UI1, DISP_E_OVERFLOW, {}},
      {"-1->UI4", MakeI4(-1), VT_UI4, DISP_E_OVERFLOW, {}},
      {"-129->I1", MakeI4(-129), VT_I1, DISP_E_OVERFLOW, {}},
      {"-128->I1", MakeI4(-128), VT_I1, S_OK, MakeOf(VT_I1, 0x80)},
      {"I8 2^40->I4", MakeOf(VT_I8, int64_t{1} << 40), VT_I4, DISP_E_OVERFLOW, {}},
      {"UI8 max->I8", MakeOf(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, {}},
      {"I4->R8", MakeI4(-7), VT_R8, S_OK, MakeR8(-7)},
      // Text to numbers: invariant form, spaces around, hex.
      {"' 42 '->I4", MakeStr(u" 42 "), VT_I4, S_OK, MakeI4(42)},
      {"'-1.5e2'->R8", MakeStr(u"-1.5e2"), VT_R8, S_OK, MakeR8(-150)},
      {"'.5'->R8", MakeStr(u".5"), VT_R8, S_OK, MakeR8(0.5)},
      {"'2.5'->I4", MakeStr(u"2.5"), VT_I4, S_OK, MakeI4(2)},
      {"'&H1F'->I4", MakeStr(u"&H1F"), VT_I4, S_OK, MakeI4(31)},
      {"'&hFFFF'->I2", MakeStr(u"&hFFFF"), VT_I2, S_OK, MakeOf(VT_I2, 0xFFFF)},
      {"'&HFFFF'->I4", MakeStr(u"&HFFFF"), VT_I4, S_OK, MakeI4(65535)},
      {"'&O17'->I4", MakeStr(u"&O17"), VT_I4, S_OK, MakeI4(15)},
      {"'9223372036854775807'->I8", MakeStr(u"9223372036854775807"), VT_I8, S_OK,
       MakeOf(VT_I8, INT64_MAX)},
      {"'18446744073709551615'->UI8", MakeStr(u"18446744073709551615"), VT_UI8, S_OK,
       MakeOf(VT_UI8, -1)},
      {"'1e30'->R8", MakeStr(u"1e30"), VT_R8, S_OK, MakeR8(1e30)},
      {"'99999999999'->I4", MakeStr(u"99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
      {"'1e999'->R8", MakeStr(u"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
      {"'1e-999'->R8", MakeStr(u"1e-999"), VT_R8, S_OK, MakeR8(0)},
      {"'1,5'->R8", MakeStr(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {"'abc'->I4", MakeStr(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"'inf'->R8", MakeStr(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      {"''->I4", MakeStr(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"'1e'->R8", MakeStr(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
      // Numbers to text.
      {"0.1->BSTR", MakeR8(0.1), VT_BSTR, S_OK, MakeStr(u"0.1")},
      {"1e20->BSTR", MakeR8(1e20), VT_BSTR, S_OK, MakeStr(u"1E+20")},
      {"1e15->BSTR", MakeR8(1e15), VT_BSTR, S_OK, MakeStr(u"1E+15")},
      {"1e-5->BSTR", MakeR8(1e-5), VT_BSTR, S_OK, MakeStr(u"1E-05")},
      {"1/3->BSTR", MakeR8(1.0 / 3), VT_BSTR, S_OK, MakeStr(u"0.333333333333333")},
      {"123456789012345->BSTR", MakeR8(123456789012345.0), VT_BSTR, S_OK,
       MakeStr(u"123456789012345")},
      {"-2.5->BSTR", MakeR8(-2.5), VT_BSTR, S_OK, MakeStr(u"-2.5")},
      {"-0->BSTR", MakeR8(-0.0), VT_BSTR, S_OK, MakeStr(u"0")},
      {"R4 0.1->BSTR", [] { Variant v; v.vt = VT_R4; v.fltVal = 0.1f; return v; }(), VT_BSTR,
       S_OK, MakeStr(u"0.1")},
      {"I4->BSTR", MakeI4(-7), VT_BSTR, S_OK, MakeStr(u"-7")},
      {"UI8->BSTR", MakeOf(VT_UI8, -1), VT_BSTR, S_OK, MakeStr(u"18446744073709551615")},
      // Booleans.
      {"True->I4", MakeBool(true), VT_I4, S_OK, MakeI4(-1)},
      {"False->R8", MakeBool(false), VT_R8, S_OK, MakeR8(0)},
      {"True->BSTR", MakeBool(true), VT_BSTR, S_OK, MakeStr(u"True")},
      {"False->BSTR", MakeBool(false), VT_BSTR, S_OK, MakeStr(u"False")},
      {"'true'->BOOL", MakeStr(u" true"), VT_BOOL, S_OK, MakeBool(true)},
      {"'FALSE'->BOOL", MakeStr(u"FALSE"), VT_BOOL, S_OK, MakeBool(false)},
      {"'0'->BOOL", MakeStr(u"0"), VT_BOOL, S_OK, MakeBool(false)},
      {"'2.5'->BOOL", MakeStr(u"2.5"), VT_BOOL, S_OK, MakeBool(true)},
      {"'yes'->BOOL", MakeStr(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
      {"5->BOOL", MakeI4(5), VT_BOOL, S_OK, MakeBool(true)},
      {"0.0->BOOL", MakeR8(0.0), VT_BOOL, S_OK, MakeBool(false)},
      // Empty, null, error codes.
      {"EMPTY->I4", empty, VT_I4, S_OK, MakeI4(0)},
      {"EMPTY->BSTR", empty, VT_BSTR, S_OK, MakeStr(u"")},
      {"EMPTY->BOOL", empty, VT_BOOL, S_OK, MakeBool(false)},
      {"I4->EMPTY", MakeI4(3), VT_EMPTY, S_OK, empty},
      {"NULL->NULL", null, VT_NULL, S_OK, null},
      {"NULL->I4", null, VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"NULL->BSTR", null, VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {"NULL->EMPTY", null, VT_EMPTY, DISP_E_TYPEMISMATCH, {}},
      {"ERROR->I4", MakeOf(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_I4, S_OK,
       MakeI4(DISP_E_PARAMNOTFOUND)},
      {"I4->ERROR", MakeI4(E_FAIL), VT_ERROR, S_OK, MakeOf(VT_ERROR, E_FAIL)},
      {"ERROR->BSTR", MakeOf(VT_ERROR, E_FAIL), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {"BSTR->UNKNOWN", MakeStr(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
      // Target types that are no value types.
      {"->VOID", MakeI4(1), VT_VOID, DISP_E_BADVARTYPE, {}},
      {"->BYREF", MakeI4(1), VT_I4 | VT_BYREF, DISP_E_BADVARTYPE, {}},
      {"->VARIANT", MakeI4(1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
  };
  for (const ChangeCase& c : cases) {
    // A fresh variant for each row, so that the failure check sees whether this very call touched
    // it.
    Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &c.src, 0, c.vt), c.hr) << c.name;
    if (SUCCEEDED(c.hr)) ExpectSame(dst, c.want, c.name);
    else EXPECT_EQ(dst.vt, VT_EMPTY) << c.name;
  }
}

TEST(VariantChangeType, TextRoundTripsReals) {
  for (double d : {0.1, 1e20, -1.0 / 3, 6.02214076e23, 1e-300, 123456.789}) {
    const Variant real(d);
    Variant text;
    ASSERT_EQ(VariantChangeType(&text, &real, 0, VT_BSTR), S_OK);
    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_R8), S_OK);
    // Reals are written with 15 significant digits, so the text can be off by up to 5 parts in
    // 10^15: -1/3 comes back as -0.333333333333333. The relative tolerance of 1e-14 leaves room
    // for that, where exact equality would fail.
    EXPECT_NEAR(back.dblVal, d, std::fabs(d) * 1e-14) << Utf8(text.bstrVal);
  }
}

TEST(VariantChangeType, ByRefSourceInPlaceAndFailureLeavesDst) {
  // A by-reference source is read through its pointer and stays as it was.
  int32_t value = 77;
  Variant ref;
  ref.vt = VT_I4 | VT_BYREF;
  // The variant only points at the local value, so clearing it frees nothing.
  ref.plVal = &value;
  Variant dst;
  ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8(dst.bstrVal), "77");
  EXPECT_EQ(ref.vt, VT_I4 | VT_BYREF);

  // VT_VARIANT references are followed; the locale variant takes the same path.
  Variant inner = MakeStr(u"12.5");
  Variant vref;
  vref.vt = VT_VARIANT | VT_BYREF;
  // Two steps are joined here: the reference leads to the string in inner, and the string is
  // parsed as a number. The locale and flags passed below do not affect the result.
  vref.pvarVal = &inner;
  Variant r8;
  ASSERT_EQ(VariantChangeTypeEx(&r8, &vref, LOCALE_USER_DEFAULT, 1 /* NOVALUEPROP */, VT_R8), S_OK);
  EXPECT_EQ(r8.dblVal, 12.5);
  EXPECT_EQ(Utf8(inner.bstrVal), "12.5");

  // In place: the string is replaced by the number (ASan checks the old one is freed).
  Variant self = MakeStr(u" -3 ");
  // Source and target are the same variant. The number is completed in a separate result before
  // the old string is freed; clearing the target first would leave the parser reading freed text.
  ASSERT_EQ(VariantChangeType(&self, &self, 0, VT_I2), S_OK);
  EXPECT_EQ(self.vt, VT_I2);
  EXPECT_EQ(self.iVal, -3);

  // In place, failing: nothing changes.
  Variant keep = MakeStr(u"not a number");
  BSTR before = keep.bstrVal;
  EXPECT_EQ(VariantChangeType(&keep, &keep, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(keep.vt, VT_BSTR);
  // The same pointer, not merely equal text, shows that the string was never freed and made again.
  EXPECT_EQ(keep.bstrVal, before);

  // Failing into another variant: dst keeps its value.
  Variant other = MakeStr(u"kept");
  const Variant big(1000);
  // 1000 is above 255, so the conversion fails before the target is cleared.
  EXPECT_EQ(VariantChangeType(&other, &big, 0, VT_UI1), DISP_E_OVERFLOW);
  EXPECT_EQ(Utf8(other.bstrVal), "kept");
}

TEST(VariantChangeType, InterfacesThroughQueryInterface) {
  // Declared outside the block so that the variants inside give up their references before the
  // final counts are read.
  Counted disp(true), plain(false);
  {
    Variant unk;
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &disp;
    // Setting punkVal directly takes no reference, yet the variant releases one when it goes, so
    // the test adds it by hand.
    disp.AddRef();
    Variant d;
    ASSERT_EQ(VariantChangeType(&d, &unk, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(d.vt, VT_DISPATCH);
    EXPECT_EQ(reinterpret_cast<IUnknown*>(d.pdispVal), &disp);
    // One for the stack object, one for unk and one that QueryInterface added for d. The
    // conversion back adds a fourth for its own result.
    EXPECT_EQ(disp.refs, 3u);
    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &d, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(disp.refs, 4u);

    Variant noDisp;
    noDisp.vt = VT_UNKNOWN;
    noDisp.punkVal = &plain;
    plain.AddRef();
    Variant fail;
    EXPECT_EQ(VariantChangeType(&fail, &noDisp, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    // Still the stack object and noDisp: a refused QueryInterface hands out no reference.
    EXPECT_EQ(plain.refs, 2u);
    EXPECT_EQ(VariantChangeType(&fail, &noDisp, 0, VT_I4), DISP_E_TYPEMISMATCH);

    Variant nullUnk;
    nullUnk.vt = VT_UNKNOWN;
    // A null interface pointer converts to a null pointer of the target type with no
    // QueryInterface call, as there is no object to ask.
    ASSERT_EQ(VariantChangeType(&fail, &nullUnk, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(fail.vt, VT_DISPATCH);
    EXPECT_EQ(fail.pdispVal, nullptr);
  }
  EXPECT_EQ(disp.refs, 1u);
  EXPECT_EQ(plain.refs, 1u);
}

// ---- VARIANT copy and clear --------------------------------------------------------------

TEST(Variant, CopyClearAndTypes) {
  Counted obj;
  {
    Variant a;
    a.vt = VT_UNKNOWN;
    a.punkVal = &obj;
    obj.AddRef();
    Variant b(a);
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_EQ(VariantCopy(&b, &b), S_OK);  // copying onto itself changes nothing
    EXPECT_EQ(obj.refs, 3u);
    // Overwriting b must give back the reference it held, which takes the count from 3 to 2.
    b = MakeI4(1);
    EXPECT_EQ(obj.refs, 2u);
  }
  EXPECT_EQ(obj.refs, 1u);

  // A by-reference copy shares the reference; CopyInd copies the value.
  BSTR target = SysAllocString(u"shared");
  Variant ref;
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &target;
  Variant shallow, deep;
  ASSERT_EQ(VariantCopy(&shallow, &ref), S_OK);
  EXPECT_EQ(shallow.pbstrVal, &target);
  ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
  EXPECT_EQ(deep.vt, VT_BSTR);
  // Both strings get freed separately, so sharing the pointer here would mean a double free.
  EXPECT_NE(deep.bstrVal, target);
  EXPECT_EQ(Utf8(deep.bstrVal), "shared");
  shallow.Clear();  // by-reference variants own nothing
  // The string still belongs to the test after the variant that referred to it is cleared.
  SysFreeString(target);

  // A plain VARIANT, because the loop gives it types that VariantClear refuses; it never owns
  // anything that would need freeing.
  VARIANT bad;
  VariantInit(&bad);
  // Each entry breaks a different rule: VT_VOID is no value type, VT_VECTOR and 0x8000 are bits
  // outside the allowed flags, VT_VARIANT is valid only by reference or as an array element, and
  // VT_EMPTY cannot be referred to. A refused clear must leave the type unchanged.
  for (VARTYPE vt : {VARTYPE(VT_VOID), VARTYPE(VT_VECTOR | VT_I4), VARTYPE(VT_VARIANT),
                     VARTYPE(VT_EMPTY | VT_BYREF), VARTYPE(0x8000 | VT_I4)}) {
    bad.vt = vt;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(bad.vt, vt);
    Variant dst;
    EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE) << vt;
  }
}

// An object whose last Release puts a value of its own into the variant that held it, as a
// holder's setter called back from that Release does: the value put back is released when the
// copy replaces it, never overwritten and leaked.
TEST(Variant, CopyOverAValueWhoseReleasePutsBackIntoTheSlot) {
  struct PutsBack : Counted {
    VARIANT* slot = nullptr;
    Counted* back = nullptr;
    ULONG Release() override {
      const ULONG left = Counted::Release();
      // At zero this writes into the variant that is being cleared at that moment. It works
      // because VariantClear empties the variant before it calls Release, so the nested copy finds
      // an empty slot.
      if (left == 0 && slot) {
        VARIANT v;
        v.vt = VT_UNKNOWN;
        v.punkVal = back;
        EXPECT_EQ(VariantCopy(slot, &v), S_OK);
        // Dropped so that the value is put back once only.
        slot = nullptr;
      }
      return left;
    }
  };
  Counted back;
  PutsBack first;
  Counted last;
  Variant slot;
  slot.vt = VT_UNKNOWN;
  slot.punkVal = &first;  // the slot holds the only reference
  // The variant takes over the initial count without an AddRef, so its release is the one that
  // reaches zero.
  first.refs = 1;
  first.slot = &slot;
  first.back = &back;
  VARIANT v;
  v.vt = VT_UNKNOWN;
  v.punkVal = &last;
  // The copy first raises last to 2. Clearing the slot then drops first to 0, whose Release stores
  // back and raises it to 2. Finally the slot receives last, and the value found there is
  // released, which returns back to 1.
  ASSERT_EQ(VariantCopy(&slot, &v), S_OK);
  EXPECT_EQ(first.refs, 0u);
  EXPECT_EQ(back.refs, 1u);  // put back during the clear, then replaced and released
  EXPECT_EQ(slot.punkVal, &last);
  EXPECT_EQ(last.refs, 2u);
  slot.Clear();
  EXPECT_EQ(last.refs, 1u);
}

TEST(Variant, ArraysCopyDeepAndLockedClearFails) {
  Variant a;
  a.vt = VT_ARRAY | VT_BSTR;
  a.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 1;
  Bstr s(u"two");
  // The array stores its own copy of the string, and s still frees its own. Element 0 is left null
  // on purpose, to see that a copy keeps it null.
  ASSERT_EQ(SafeArrayPutElement(a.parray, &i, s.get()), S_OK);

  Variant b(a);
  ASSERT_EQ(b.vt, VT_ARRAY | VT_BSTR);
  ASSERT_NE(b.parray, a.parray);
  BSTR* pa = static_cast<BSTR*>(a.parray->pvData);
  BSTR* pb = static_cast<BSTR*>(b.parray->pvData);
  EXPECT_NE(pa[1], pb[1]);
  EXPECT_EQ(qxcom::View(pb[1]), u"two");
  EXPECT_EQ(pb[0], nullptr);

  Variant c;
  // Asking for the type the source already has is a deep copy, arrays included. Arrays convert to
  // no other type, not even to another element type, as the next two calls show.
  ASSERT_EQ(VariantChangeType(&c, &a, 0, VT_ARRAY | VT_BSTR), S_OK);
  EXPECT_NE(c.parray, a.parray);
  EXPECT_EQ(VariantChangeType(&c, &a, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&c, &a, 0, VT_BSTR), DISP_E_TYPEMISMATCH);

  ASSERT_EQ(SafeArrayLock(b.parray), S_OK);
  // The array refuses to be destroyed while locked, so the variant keeps both type and pointer.
  // Emptying it anyway would lose the array.
  EXPECT_EQ(VariantClear(&b), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(b.vt, VT_ARRAY | VT_BSTR);
  // Without this unlock, b could not free its array at the end of the test.
  ASSERT_EQ(SafeArrayUnlock(b.parray), S_OK);
}

// ---- SAFEARRAY ---------------------------------------------------------------------------

TEST(SafeArray, BoundsAndIndexOrder) {
  // Leftmost dimension: 3 elements from 1; rightmost: 2 elements from -1.
  const SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
  VARTYPE vt = 0;
  ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(a->fFeatures & FADF_HAVEVARTYPE, FADF_HAVEVARTYPE);
  EXPECT_EQ(a->rgsabound[0].cElements, 2u);  // stored rightmost first

  LONG lb = 0, ub = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  // The upper bound is lower bound plus count minus 1: 1 + 3 - 1 = 3 here, and -1 + 2 - 1 = 0 for
  // the second dimension. Dimensions are numbered from 1, so 0 and 3 are refused below.
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  ASSERT_EQ(SafeArrayGetLBound(a, 2, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 2, &ub), S_OK);
  EXPECT_EQ(lb, -1);
  EXPECT_EQ(ub, 0);
  EXPECT_EQ(SafeArrayGetLBound(a, 0, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 3, &ub), DISP_E_BADINDEX);

  for (LONG j = -1; j <= 0; ++j)
    for (LONG i = 1; i <= 3; ++i) {
      const LONG idx[] = {i, j};
      // Gives each element a distinct value, so the storage order can be read off. Element {i, j}
      // lies at (i - 1) + 3 * (j + 1): {2, 0} is at offset 4 and holds 20.
      const int32_t v = 10 * i + j;
      ASSERT_EQ(SafeArrayPutElement(a, idx, &v), S_OK);
    }
  // The leftmost index varies fastest in storage.
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  const std::vector<int32_t> stored(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + 6);
  EXPECT_EQ(stored, (std::vector<int32_t>{9, 19, 29, 10, 20, 30}));
  // SafeArrayAccessData holds a lock until the matching unaccess call, so the array survives this
  // attempt and stays usable. The extra unlock further down fails because no lock is left.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);

  const LONG at[] = {2, 0};
  int32_t got = 0;
  ASSERT_EQ(SafeArrayGetElement(a, at, &got), S_OK);
  EXPECT_EQ(got, 20);
  // The four index pairs step just past each end of each dimension in turn, while the other index
  // stays valid.
  for (const auto& bad : {std::vector<LONG>{0, 0}, {4, 0}, {1, -2}, {1, 1}}) {
    EXPECT_EQ(SafeArrayGetElement(a, bad.data(), &got), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(a, bad.data(), &got), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, ByteBstrAndVariantElements) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SafeArrayGetElemsize(bytes), 1u);
  const uint8_t b = 0xAB;
  LONG i = 3;
  ASSERT_EQ(SafeArrayPutElement(bytes, &i, &b), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(bytes->pvData)[3], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(bytes->pvData)[0], 0);  // zero-initialised
  SafeArrayDestroy(bytes);

  // Strings: Put and Get both copy; Destroy frees what is left (ASan checks).
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 5, 2);
  ASSERT_NE(strings, nullptr);
  // The explicit length keeps the character behind the zero; without it the text would end at "x".
  Bstr text(std::u16string_view(u"x\0y", 3));
  // Indices start at the lower bound, so 5 names the first element.
  i = 5;
  ASSERT_EQ(SafeArrayPutElement(strings, &i, text.get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(strings, &i, text.get()), S_OK);  // replaces, frees the old
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, &i, &out), S_OK);
  EXPECT_NE(out, text.get());
  EXPECT_EQ(qxcom::View(out), text.view());
  // SafeArrayGetElement returned a copy that belongs to the caller.
  SysFreeString(out);
  i = 6;
  ASSERT_EQ(SafeArrayGetElement(strings, &i, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings, &copy), S_OK);
  EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(strings->pvData)[0]);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(strings);

  // Variants and interfaces: elements hold references that Destroy gives back.
  Counted obj;
  SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(vars, nullptr);
  Variant unk;
  unk.vt = VT_UNKNOWN;
  unk.punkVal = &obj;
  obj.AddRef();
  i = 0;
  ASSERT_EQ(SafeArrayPutElement(vars, &i, &unk), S_OK);
  i = 1;
  const Variant str(u"v");
  ASSERT_EQ(SafeArrayPutElement(vars, &i, &str), S_OK);
  Variant v;
  ASSERT_EQ(SafeArrayGetElement(vars, &i, &v), S_OK);
  EXPECT_EQ(Utf8(v.bstrVal), "v");
  // Held by the stack object, unk and element 0 of the array, which added its own reference when
  // it copied the variant.
  EXPECT_EQ(obj.refs, 3u);

  SAFEARRAY* units = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  i = 0;
  // For interface arrays, as for strings, the pointer itself is passed, not its address;
  // SafeArrayGetElement does take the address of a pointer.
  ASSERT_EQ(SafeArrayPutElement(units, &i, static_cast<IUnknown*>(&obj)), S_OK);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(units, &i, &got), S_OK);
  EXPECT_EQ(got, &obj);
  // The three holders from before, plus the element in units and the reference returned in got.
  // The four releases below bring it back to 1.
  EXPECT_EQ(obj.refs, 5u);
  got->Release();
  SafeArrayDestroy(units);
  SafeArrayDestroy(vars);
  unk.Clear();
  EXPECT_EQ(obj.refs, 1u);
}

TEST(SafeArray, RedimKeepsPrefixAndFreesDropped) {
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(a, nullptr);
  for (LONG j = 0; j < 3; ++j)
    for (LONG i = 0; i < 2; ++i) {
      const LONG idx[] = {i, j};
      Bstr s = Bstr::FromUtf8(std::to_string(i) + "," + std::to_string(j));
      ASSERT_EQ(SafeArrayPutElement(a, idx, s.get()), S_OK);
    }
  // Only the rightmost dimension can be resized. It varies slowest in storage, so dropping its
  // last columns leaves the kept elements in place at the front. Two columns from lower bound 1
  // means old columns 0 and 1 are now 1 and 2.
  const SAFEARRAYBOUND shrink{2, 1};
  ASSERT_EQ(SafeArrayRedim(a, &shrink), S_OK);  // drops column 2 (ASan checks it is freed)
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(a, 2, &lb);
  SafeArrayGetUBound(a, 2, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 2);
  const SAFEARRAYBOUND grow{4, 1};
  ASSERT_EQ(SafeArrayRedim(a, &grow), S_OK);
  const LONG kept[] = {1, 2};  // was {1, 1} before the lower bound moved
  BSTR s = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a, kept, &s), S_OK);
  EXPECT_EQ(Utf8(s), "1,1");
  SysFreeString(s);
  // Column 4 did not exist after the shrink, so its elements start out null.
  const LONG fresh[] = {0, 4};
  ASSERT_EQ(SafeArrayGetElement(a, fresh, &s), S_OK);
  EXPECT_EQ(s, nullptr);

  SafeArrayLock(a);
  EXPECT_EQ(SafeArrayRedim(a, &shrink), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(a);
  const SAFEARRAYBOUND huge{0x40000000u, 0};  // 2 x 2^30 pointers
  EXPECT_TRUE(FAILED(SafeArrayRedim(a, &huge)));
  // A failed resize leaves the old bounds in force: 1 + 4 - 1 = 4.
  SafeArrayGetUBound(a, 2, &ub);
  EXPECT_EQ(ub, 4);
  SafeArrayDestroy(a);
}

TEST(SafeArray, RefusesHugeOrBadShapes) {
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 0x80000000u), nullptr);  // 2^33 bytes
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MAX, 2), nullptr);  // upper bound past LONG
  // 65536 x 65536 is 2^32 elements, which a 32-bit product would turn into 0 and so mistake for an
  // empty array.
  const SAFEARRAYBOUND square[] = {{65536, 0}, {65536, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 2, square), nullptr);
  const SAFEARRAYBOUND wrap[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, wrap), nullptr);  // the product wraps 64 bits
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, square), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  // VT_CY is a valid type for a single variant, but not an element type that arrays accept here.
  EXPECT_EQ(SafeArrayCreateVector(VT_CY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);

  SAFEARRAY* none = SafeArrayCreateVector(VT_I4, INT32_MAX, 0);  // no elements is fine
  ASSERT_NE(none, nullptr);
  LONG ub = 0;
  ASSERT_EQ(SafeArrayGetUBound(none, 1, &ub), S_OK);
  // With no elements the upper bound is one below the lower bound, so no index is valid, not even
  // the lower bound itself.
  EXPECT_EQ(ub, INT32_MAX - 1);
  const LONG idx = INT32_MAX;
  int32_t v = 0;
  EXPECT_EQ(SafeArrayGetElement(none, &idx, &v), DISP_E_BADINDEX);
  SafeArrayDestroy(none);
}

// ---- UTF-8 / UTF-16 ----------------------------------------------------------------------

TEST(Utf, RoundTripsAndSurrogates) {
  const std::u16string wide = u"A\u00e9\u20ac\U0001F600\U0010FFFF";
  // The five characters take 1, 2, 3, 4 and 4 bytes, which covers each UTF-8 length. The last is
  // U+10FFFF, the highest code point.
  const std::string narrow = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(qxcom::Utf16ToUtf8(wide), narrow);
  EXPECT_EQ(qxcom::Utf8ToUtf16(narrow), wide);
  EXPECT_EQ(wide.size(), 7u);  // two surrogate pairs
  Bstr b = Bstr::FromUtf8(narrow);
  EXPECT_EQ(b.view(), wide);
  EXPECT_EQ(b.utf8(), narrow);
  EXPECT_EQ(qxcom::Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf, InvalidInputBecomesReplacement) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  // A sequence that starts correctly but breaks off becomes one U+FFFD, and decoding resumes at
  // the byte that broke it, so "(" and "z" survive. A byte that cannot begin or continue a valid
  // sequence gets a U+FFFD of its own: after 0xE0 the byte 0x80 is not allowed, so that input
  // yields three.
  const std::vector<Case> cases = {
      {"\x80", u"\uFFFD"},                        // lone continuation byte
      {"\xC3", u"\uFFFD"},                        // truncated at the end
      {"\xC3(", u"\uFFFD("},                      // broken: the next byte is kept
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong lead bytes
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                    // truncated three-byte form: one U+FFFD
      {"\xF0\x9F\x98z", u"\uFFFDz"},
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(qxcom::Utf8ToUtf16(c.in), c.want);

  // Three ways for a surrogate to lack its partner: a high one followed by a letter, a low one
  // with no high one before it, and a high one at the end of the text.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0xDBFF};
  EXPECT_EQ(qxcom::Utf16ToUtf8(std::u16string_view(lone, 5)),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ---- GUID text ---------------------------------------------------------------------------

TEST(Guid, TextBothWays) {
  constexpr GUID g = qxcom::MakeGuid("AFA90777-E844-4B62-845D-3849168BF8D4");
  EXPECT_EQ(qxcom::GuidToString(g), "{AFA90777-E844-4B62-845D-3849168BF8D4}");
  EXPECT_EQ(qxcom::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  // Braces are optional and the case of the hex digits is free on input, while output always has
  // braces and capitals.
  for (const char* text : {"{AFA90777-E844-4B62-845D-3849168BF8D4}",
                           "afa90777-e844-4b62-845d-3849168bf8d4",
                           "{afa90777-E844-4b62-845D-3849168bf8d4}"}) {
    GUID parsed{};
    EXPECT_TRUE(qxcom::GuidFromString(text, &parsed)) << text;
    EXPECT_EQ(parsed, g) << text;
  }
  // Braces must come in pairs, and each digit and dash must be in its place. The space and the
  // plus sign matter because general number parsers often accept them.
  for (const char* text : {"", "{AFA90777-E844-4B62-845D-3849168BF8D4",
                           "AFA90777-E844-4B62-845D-3849168BF8D4}",
                           "{AFA90777-E844-4B62-845D-3849168BF8D}",
                           "AFA90777-E844-4B62-845D-3849168BF8D4A",
                           "AFA90777E844-4B62-845D-3849168BF8D4-",
                           "AFA9077G-E844-4B62-845D-3849168BF8D4",
                           "AFA90777-E844-4B62-845D-3849168BF8 4",
                           "+FA90777-E844-4B62-845D-3849168BF8D4",
                           "(AFA90777-E844-4B62-845D-3849168BF8D4)"}) {
    // Preset to a known value, so the check below can tell that a refused text leaves the output
    // as it was.
    GUID parsed = g;
    EXPECT_FALSE(qxcom::GuidFromString(text, &parsed)) << text;
    EXPECT_EQ(parsed, g) << text;
  }
}

}  // namespace
