// The text side of the settings XML: numbers as text, escaping, and the writer.
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "qxbase64/base64.h"
#include "settings/settings_xml.h"

namespace formatdesk {
namespace {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Covers the six characters that isspace accepts in the "C" locale, without asking the process
// locale and without isspace's undefined result for a negative char.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "C" locale, so that reading a fraction never depends on the process locale.
locale_t CLocale() {
  // Created once on first use and kept for the life of the process. It stays null if newlocale
  // fails, which callers must check.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

}  // namespace

// Reads like strtol with no error report: leading space and one sign are skipped, and reading
// stops at the first non-digit. "12px" gives 12, while empty text or "-" gives 0. Results outside
// the 32-bit range are clamped to its nearest end.
int32_t ReadDecimalInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping on each digit keeps the next multiplication by ten well inside 64 bits, however long
    // the digit run is.
    if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // beyond every 32-bit limit
  }
  // The sign goes on before the clamping, so "-2147483648" is read exactly, although its magnitude
  // is one above the positive limit.
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double ReadDecimalFraction(std::string_view text) {
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string terminated(text);
  const locale_t c = CLocale();
  if (!c) return std::strtod(terminated.c_str(), nullptr);
  return strtod_l(terminated.c_str(), nullptr, c);
}

std::u16string FormatFixed6(double value) {
  char buf[400];  // the longest double in fixed form has 309 integer digits
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return u"0.000000";
  return Widen(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Radix 10 writes the signed value; any other radix writes its 32-bit pattern, so -1 in radix 16
// gives "ffffffff". A radix outside 2 to 36 falls back to 10.
std::u16string FormatInt(int32_t value, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char buf[40];
  const auto r = radix == 10 ? std::to_chars(buf, buf + sizeof buf, value)
                             : std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(value), radix);
  return Widen(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Makes text fit for element content. Quotes pass unchanged, so the result is not meant for
// attribute values.
std::u16string EscapeXmlText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'&': out += u"&amp;"; continue;
      case u'<': out += u"&lt;"; continue;
      case u'>': out += u"&gt;"; continue;
      // A reader turns a raw carriage return into a line feed; the reference keeps it.
      case u'\r': out += u"&#13;"; continue;
      default: break;
    }
    // A valid surrogate pair is copied whole here, before the next test, which turns a lone half
    // into U+FFFD along with the control characters XML cannot hold.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += text[++i];
    } else if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
               c == 0xFFFF) {
      out += u'\xFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string VariantToText(const VARIANT& v) {
  switch (v.vt & VT_TYPEMASK) {
    case VT_I2: return FormatInt(v.iVal);
    // Unsigned values print as signed: 4294967295 becomes "-1", which TextToVariant reads back to
    // the same 32 bits.
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return FormatInt(v.lVal);
    case VT_I1: return FormatInt(v.cVal);
    case VT_UI1: return FormatInt(v.bVal);
    case VT_UI2: return FormatInt(v.uiVal);
    case VT_I8: case VT_UI8: return FormatInt(static_cast<int32_t>(static_cast<uint32_t>(v.ullVal)));
    case VT_R4: return FormatFixed6(static_cast<double>(v.fltVal));
    case VT_R8: return FormatFixed6(v.dblVal);
    case VT_DATE: return FormatFixed6(v.date);
    case VT_BSTR: return std::u16string(qxcom::View(v.bstrVal));
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? u"1" : u"0";
    default: return {};
  }
}

// ---- CXmlTextWriter ---------------------------------------------------------------------------
void CXmlTextWriter::OpenElement(std::u16string_view name, bool attributesFollow) {
  text_ += u'<';
  text_.append(name);
  // With attributes to follow, the start tag stays open until CloseElement is called with
  // endOfStartTag set.
  if (!attributesFollow) text_ += u'>';
}

void CXmlTextWriter::WriteAttribute(std::u16string_view name, int32_t number, int radix, std::u16string_view prefix,
                                    std::u16string_view suffix) {
  text_ += u' ';
  text_.append(name);
  text_ += u"=\"";
  text_.append(prefix);
  text_ += FormatInt(number, radix);
  text_.append(suffix);
  text_ += u'"';
}

// Ends either a start tag or a whole element. For a start tag the name is ignored, and only there
// does empty matter.
void CXmlTextWriter::CloseElement(std::u16string_view name, bool endOfStartTag, bool empty) {
  if (endOfStartTag) {
    text_ += empty ? u" />" : u">";
    return;
  }
  text_ += u"</";
  text_.append(name);
  text_ += u'>';
}

// The text goes in unescaped, so the caller must pass valid markup content.
void CXmlTextWriter::WriteTextElement(std::u16string_view name, std::u16string_view text) {
  if (text.empty()) {
    text_ += u'<';
    text_.append(name);
    text_ += u"/>";
    return;
  }
  OpenElement(name);
  text_.append(text);
  CloseElement(name);
}

void CXmlTextWriter::WriteIntElement(std::u16string_view name, int32_t number, int radix, std::u16string_view prefix,
                                     std::u16string_view suffix) {
  OpenElement(name);
  text_.append(prefix);
  text_ += FormatInt(number, radix);
  text_.append(suffix);
  CloseElement(name);
}

void CXmlTextWriter::WriteProperty(std::u16string_view name, const VARIANT& value) {
  // Unsupported types return before anything is written, so no half-built element is left behind.
  if (value.vt & (VT_BYREF | VT_VECTOR)) return;
  const bool array = value.vt & VT_ARRAY;
  if (array && (value.vt & VT_TYPEMASK) != VT_UI1) return;
  OpenElement(name, true);
  // The full type goes out, flags included: a byte array is 8192 + 17 = 8209, from which
  // ReadPropertyList recognises the array.
  WriteAttribute(u"type", value.vt);
  CloseElement(name, true);
  if (array) WriteByteArray(value.parray);
  else text_ += EscapeXmlText(VariantToText(value));
  CloseElement(name);
}

void CXmlTextWriter::WriteByteArray(SAFEARRAY* array) {
  const UINT dims = SafeArrayGetDim(array);
  if (dims == 0) return;
  // Element counts leftmost dimension first, as SafeArrayCreate takes them on reading.
  std::vector<ULONG> counts(dims);
  uint64_t total = 1;
  for (UINT d = 0; d < dims; ++d) {
    // rgsabound is stored rightmost dimension first: a 2 by 3 array holds {3, 2}, and d = 0 picks
    // index 1, giving 2.
    counts[d] = array->rgsabound[dims - 1 - d].cElements;
    total *= counts[d];
    if (total == 0) return;
  }
  void* data = nullptr;
  // Locked before the descriptor is written, so a failure here leaves no descriptor without its
  // data.
  if (FAILED(SafeArrayAccessData(array, &data))) return;
  OpenElement(u"SADescriptor", true);
  WriteAttribute(u"SADims", static_cast<int32_t>(dims));
  CloseElement(u"SADescriptor", true);
  for (UINT d = 0; d < dims; ++d)
    WriteIntElement(u"Size" + FormatInt(static_cast<int32_t>(d)), static_cast<int32_t>(counts[d]));
  CloseElement(u"SADescriptor");
  // The block holds total elements of at least one byte each: total bytes are there to read.
  const std::string encoded = qxbase64::Encode(static_cast<const uint8_t*>(data), total, 76);
  // The encoded string is a separate copy, so the array can be released before it is written.
  SafeArrayUnaccessData(array);
  WriteTextElement(u"SAData", std::u16string(encoded.begin(), encoded.end()));
}

}  // namespace formatdesk
