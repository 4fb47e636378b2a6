// OLE Automation data: BSTR, task memory, VARIANT (copy, clear, type conversion), SAFEARRAY
// and UTF-8/UTF-16 text conversion.
#include "qxcom/oleauto.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

// IDispatch's IID; the dispatch header is not included here to keep the data part standalone.
constexpr IID kIidDispatch = qxcom::MakeGuid("00020400-0000-0000-C000-000000000046");

// ---- BSTR storage ------------------------------------------------------------------------
// [uint32 byte length][bytes][zero bytes up to the next char16_t boundary][char16_t zero]
constexpr size_t kBstrPrefix = sizeof(uint32_t);
// The longest string whose byte length still fits the 32-bit prefix.
constexpr UINT kMaxBstrChars = 0x7FFFFFFFu;

// Null bytes give a zero-filled string of the given length, for callers that fill it in later.
BSTR AllocBstrBytes(const void* bytes, UINT byteLength) {
  // Rounds up to an even number so the terminator is aligned. Three bytes give padded = 4 and
  // total = 4 + 4 + 2 = 10.
  const size_t padded = (static_cast<size_t>(byteLength) + 1) & ~size_t{1};
  const size_t total = kBstrPrefix + padded + sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (!block) return nullptr;
  const uint32_t length = byteLength;
  std::memcpy(block, &length, kBstrPrefix);
  unsigned char* data = block + kBstrPrefix;
  if (bytes)
    std::memcpy(data, bytes, byteLength);
  else
    std::memset(data, 0, byteLength);
  // Clears the padding byte, if there is one, together with the terminator.
  std::memset(data + byteLength, 0, total - kBstrPrefix - byteLength);
  return reinterpret_cast<BSTR>(data);
}

// A copy that keeps the exact byte length (odd lengths included); null stays null.
HRESULT CopyBstr(BSTR src, BSTR* out) {
  *out = nullptr;
  if (!src) return S_OK;
  *out = AllocBstrBytes(src, SysStringByteLen(src));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- Variant types -----------------------------------------------------------------------
bool IsScalarType(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Element size of the SAFEARRAY element types; false for any other type.
bool ArrayElementInfo(VARTYPE vt, ULONG* size, USHORT* features) {
  USHORT f = FADF_HAVEVARTYPE;
  ULONG s = 0;
  switch (vt) {
    case VT_I1: case VT_UI1: s = 1; break;
    case VT_I2: case VT_UI2: case VT_BOOL: s = 2; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: s = 4; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: s = 8; break;
    case VT_BSTR: s = sizeof(BSTR); f |= FADF_BSTR; break;
    case VT_UNKNOWN: s = sizeof(IUnknown*); f |= FADF_UNKNOWN; break;
    case VT_DISPATCH: s = sizeof(IDispatch*); f |= FADF_DISPATCH; break;
    case VT_VARIANT: s = sizeof(VARIANT); f |= FADF_VARIANT; break;
    // Some types that a plain variant may hold, such as VT_CY and VT_DECIMAL, end up here and
    // cannot be array elements.
    default: return false;
  }
  if (size) *size = s;
  if (features) *features = f;
  return true;
}

// Tells whether a type code is one this code can handle. The functions that free, copy or follow
// pointers call it first, because an unknown code would leave the meaning of the union open.
HRESULT ValidateVariantType(VARTYPE vt) {
  // Any modifier bit other than array and by-reference is refused.
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return DISP_E_BADVARTYPE;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) return ArrayElementInfo(base, nullptr, nullptr) ? S_OK : DISP_E_BADVARTYPE;
  // A variant cannot hold a variant directly, only refer to one.
  if (base == VT_VARIANT) return (vt & VT_BYREF) ? S_OK : DISP_E_BADVARTYPE;
  if ((vt & VT_BYREF) && (base == VT_EMPTY || base == VT_NULL)) return DISP_E_BADVARTYPE;
  return IsScalarType(base) ? S_OK : DISP_E_BADVARTYPE;
}

// Bytes a by-reference pointer of this base type refers to.
size_t ByrefSize(VARTYPE base) {
  switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    // Reached for types without a fixed size here. Deref deals with VT_VARIANT and VT_DECIMAL
    // before it asks for a size.
    default: return 0;
  }
}

// A non-owning by-value view of what src holds or refers to. The type of src is valid.
// A VT_VARIANT reference is followed one level (the variant it names may itself be a plain
// reference, but not another VT_VARIANT reference).
HRESULT Deref(const VARIANT* src, VARIANT* view, bool nested = false) {
  if (!(src->vt & VT_BYREF)) {
    *view = *src;
    return S_OK;
  }
  if (!src->byref) return E_INVALIDARG;
  const VARTYPE vt = src->vt & ~VT_BYREF;
  VariantInit(view);
  if (vt & VT_ARRAY) {
    view->vt = vt;
    // The view borrows the array of the caller. It must not be cleared, or the owner would be left
    // with a freed array.
    view->parray = *src->pparray;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // The nested flag stops a second hop, so a chain of references cannot lead to endless
    // recursion.
    if (nested || inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    HRESULT hr = ValidateVariantType(inner->vt);
    if (FAILED(hr)) return hr;
    return Deref(inner, view, true);
  }
  if (vt == VT_DECIMAL) {
    // A DECIMAL fills the whole variant, its type field excepted.
    std::memcpy(static_cast<void*>(view), src->byref, 16);
    // The copy has overwritten the type field with whatever the DECIMAL held there, so it is set
    // again.
    view->vt = VT_DECIMAL;
    return S_OK;
  }
  view->vt = vt;
  // The union's members start at the same address, so copying the exact size into llVal fills the
  // member that fits the type.
  std::memcpy(&view->llVal, src->byref, ByrefSize(vt));
  return S_OK;
}

// A deep copy of src into out (raw storage). By-reference values are copied as references.
HRESULT CopyValue(const VARIANT* src, VARIANT* out) {
  *out = *src;
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt & VT_ARRAY) {
    // Removes the pointer that came over with the bitwise copy, so out never shares the array with
    // src.
    out->parray = nullptr;
    HRESULT hr = SafeArrayCopy(src->parray, &out->parray);
    // After a failure out is made empty, so that clearing it has nothing to release.
    if (FAILED(hr)) VariantInit(out);
    return hr;
  }
  switch (src->vt) {
    case VT_BSTR: {
      HRESULT hr = CopyBstr(src->bstrVal, &out->bstrVal);
      if (FAILED(hr)) VariantInit(out);
      return hr;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // The pointer has already been copied, so a copy of an interface needs just one more
      // reference.
      if (src->punkVal) src->punkVal->AddRef();
      return S_OK;
    default:
      return S_OK;
  }
}

// Puts a finished value into dst: clears dst first, and drops the value when that fails.
HRESULT Assign(VARIANT* dst, VARIANT* value) {
  // Clearing can fail, for instance while dst holds a locked array. Then dst keeps its value and
  // the new one is released, so nothing leaks.
  HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(value);
    return hr;
  }
  *dst = *value;
  return S_OK;
}

// ---- Numbers -----------------------------------------------------------------------------
struct Num {
  enum Kind { kInt, kUInt, kReal } kind = kInt;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool hex = false;  // from "&H"/"&O" text: signed targets take the bits as two's complement
};

Num IntNum(int64_t v) { Num n; n.kind = Num::kInt; n.i = v; return n; }
Num UIntNum(uint64_t v) { Num n; n.kind = Num::kUInt; n.u = v; return n; }
Num RealNum(double v) { Num n; n.kind = Num::kReal; n.d = v; return n; }

// Round half to even, as OLE rounds reals to integers.
double RoundHalfEven(double x) {
  double f = std::floor(x);
  const double diff = x - f;
  // 2.5 has the floor 2, which is even, and stays 2; 3.5 has the floor 3 and becomes 4. For -2.5
  // the floor is -3, which is odd, so the result is -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  return f;
}

double ToDouble(const Num& n) {
  switch (n.kind) {
    case Num::kInt: return static_cast<double>(n.i);
    case Num::kUInt: return static_cast<double>(n.u);
    default: return n.d;
  }
}

// Fits a number into a signed integer of the given width, or reports DISP_E_OVERFLOW. It never
// wraps or cuts off bits.
HRESULT ToSigned(const Num& n, int bits, int64_t* out) {
  const int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
  // For 16 bits hi is 32767 and lo is -32768.
  const int64_t lo = -hi - 1;
  switch (n.kind) {
    case Num::kInt:
      if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
      *out = n.i;
      return S_OK;
    case Num::kUInt:
      if (n.hex && (bits == 64 || n.u <= (uint64_t{1} << bits) - 1)) {
        // Hex and octal text give the bit pattern: "&HFFFF" is -1 as a 16-bit integer.
        uint64_t v = n.u;
        // Copies the sign bit into the higher bits. "&H8000" as a 16-bit integer becomes -32768,
        // while "&H10000" does not fit the width and falls through to the overflow check.
        if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~uint64_t{0} << bits;
        *out = static_cast<int64_t>(v);
        return S_OK;
      }
      if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(n.u);
      return S_OK;
    default: {
      const double r = RoundHalfEven(n.d);
      const double limit = std::ldexp(1.0, bits - 1);  // exact
      // Written as a negated test so that NaN fails it too. The range applies after rounding: at
      // 16 bits 32767.5 rounds to 32768 and overflows, while -32768.5 rounds to -32768 and fits.
      if (!(r >= -limit && r < limit)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(r);
      return S_OK;
    }
  }
}

// The unsigned counterpart of ToSigned. The hex flag plays no part, because the bit pattern is
// already the value.
HRESULT ToUnsigned(const Num& n, int bits, uint64_t* out) {
  const uint64_t hi = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  switch (n.kind) {
    case Num::kInt:
      if (n.i < 0 || static_cast<uint64_t>(n.i) > hi) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(n.i);
      return S_OK;
    case Num::kUInt:
      if (n.u > hi) return DISP_E_OVERFLOW;
      *out = n.u;
      return S_OK;
    default: {
      const double r = RoundHalfEven(n.d);
      // -0.5 rounds to zero and is accepted. At 8 bits 255.5 rounds to 256 and overflows.
      if (!(r >= 0.0 && r < std::ldexp(1.0, bits))) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(r);
      return S_OK;
    }
  }
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses number text in the invariant form: optional sign, digits with an optional '.',
// an optional exponent; or "&H" hex / "&O" octal digits. Spaces around it are allowed.
HRESULT ParseNumber(std::u16string_view text, Num* out) {
  text = Trim(text);
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  std::string s;
  s.reserve(text.size());
  for (char16_t c : text) {
    // Number text is plain ASCII, so another character settles the matter at once and the
    // narrowing below loses nothing.
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    s.push_back(static_cast<char>(c));
  }

  if (s[0] == '&') {
    // The prefix takes two characters, so at least one digit must follow.
    if (s.size() < 3) return DISP_E_TYPEMISMATCH;
    const char kind = s[1];
    unsigned shift;
    if (kind == 'H' || kind == 'h') shift = 4;
    else if (kind == 'O' || kind == 'o') shift = 3;
    else return DISP_E_TYPEMISMATCH;
    uint64_t v = 0;
    bool overflow = false;
    for (size_t k = 2; k < s.size(); ++k) {
      const char c = s[k];
      int d;
      if (IsDigit(c)) d = c - '0';
      else if (shift == 4 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (shift == 4 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return DISP_E_TYPEMISMATCH;
      if (shift == 3 && d > 7) return DISP_E_TYPEMISMATCH;
      // Looks at the bits that the next shift would push out. Leading zeros therefore do no harm:
      // 17 hex digits are fine as long as the first is 0.
      if (v >> (64 - shift)) overflow = true;
      v = (v << shift) | static_cast<uint64_t>(d);
    }
    // Reported after the loop, so text with a bad digit further on is a type mismatch rather than
    // an overflow.
    if (overflow) return DISP_E_OVERFLOW;
    *out = UIntNum(v);
    // Has to follow the assignment above, which replaces the whole Num and resets the flag.
    out->hex = true;
    return S_OK;
  }

  // Check the grammar ourselves: from_chars would also take "inf", "nan" and the like.
  size_t p = 0;
  bool negative = false;
  if (s[p] == '+' || s[p] == '-') negative = s[p++] == '-';
  const size_t intStart = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  const size_t intEnd = p;
  size_t fracStart = p, fracEnd = p;
  bool hasPoint = false, hasExponent = false;
  if (p < s.size() && s[p] == '.') {
    hasPoint = true;
    fracStart = ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    fracEnd = p;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (intEnd == intStart && fracEnd == fracStart) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    hasExponent = true;
    ++p;
    bool expNegative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
    const size_t expStart = p;
    while (p < s.size() && IsDigit(s[p])) {
      // Stops growing once it has reached 100000, far beyond what a double can hold, so a long
      // exponent cannot overflow the variable. The digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (s[p] - '0');
      ++p;
    }
    // An "e" must be followed by digits, so "1e" and "1e+" are not numbers.
    if (p == expStart) return DISP_E_TYPEMISMATCH;
    if (expNegative) exponent = -exponent;
  }
  if (p != s.size()) return DISP_E_TYPEMISMATCH;

  // Plain integers are kept exact up to 64 bits. Text with a point or an exponent, such as "1e3",
  // is read as a real.
  if (!hasPoint && !hasExponent) {
    uint64_t magnitude = 0;
    auto r = std::from_chars(s.data() + intStart, s.data() + intEnd, magnitude);
    if (r.ec == std::errc()) {
      if (!negative) {
        *out = UIntNum(magnitude);
        return S_OK;
      }
      // The magnitude 2^63 is allowed for a negative number, but has no positive int64_t to
      // negate, so it is mapped to INT64_MIN directly.
      if (magnitude <= uint64_t{1} << 63) {
        *out = IntNum(magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude));
        return S_OK;
      }
    }
    // Too large for a 64-bit integer: read as a real below.
  }

  // from_chars accepts a leading minus but not a plus.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double d = 0;
  auto r = std::from_chars(first, s.data() + s.size(), d, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Either beyond the largest double or below the smallest: tell them apart by the decimal
    // exponent of the first significant digit.
    long lead = 0;
    size_t k = intStart;
    while (k < intEnd && s[k] == '0') ++k;
    if (k < intEnd) {
      // The number of integer digits from the first nonzero one on. "1e400" gives lead = 1 and a
      // sum of 401, so it is an overflow.
      lead = static_cast<long>(intEnd - k);
    } else {
      size_t z = fracStart;
      while (z < fracEnd && s[z] == '0') ++z;
      // With no nonzero integer digit, the zeros after the point count downwards. "0.0001e-400"
      // gives lead = -3 and a sum of -403, so the value becomes zero.
      lead = -static_cast<long>(z - fracStart);
    }
    if (exponent + lead > 0) return DISP_E_OVERFLOW;
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = RealNum(d);
  return S_OK;
}

// The numeric value of a by-value variant; DISP_E_TYPEMISMATCH for types without one.
HRESULT NumOf(const VARIANT& v, Num* out) {
  switch (v.vt) {
    // Empty counts as zero. Null is not listed and so ends as a type mismatch.
    case VT_EMPTY: *out = IntNum(0); return S_OK;
    case VT_I1: *out = IntNum(v.cVal); return S_OK;
    case VT_UI1: *out = IntNum(v.bVal); return S_OK;
    case VT_I2: *out = IntNum(v.iVal); return S_OK;
    case VT_UI2: *out = IntNum(v.uiVal); return S_OK;
    case VT_I4: case VT_INT: *out = IntNum(v.lVal); return S_OK;
    case VT_UI4: case VT_UINT: *out = IntNum(v.ulVal); return S_OK;
    case VT_I8: *out = IntNum(v.llVal); return S_OK;
    // The one plain integer type whose values may exceed INT64_MAX, so it alone uses the unsigned
    // kind.
    case VT_UI8: *out = UIntNum(v.ullVal); return S_OK;
    case VT_R4: *out = RealNum(v.fltVal); return S_OK;
    case VT_R8: *out = RealNum(v.dblVal); return S_OK;
    case VT_DATE: *out = RealNum(v.date); return S_OK;
    // VARIANT_TRUE is -1, so a true value becomes -1 in signed types and an overflow in unsigned
    // ones.
    case VT_BOOL: *out = IntNum(v.boolVal); return S_OK;
    case VT_BSTR: return ParseNumber(qxcom::View(v.bstrVal), out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Writes a number as type vt. The type field is set last and only on success, so a failed
// conversion never labels out with a type whose value was not stored.
HRESULT StoreNum(const Num& n, VARTYPE vt, VARIANT* out) {
  int64_t s = 0;
  uint64_t u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: if (SUCCEEDED(hr = ToSigned(n, 8, &s))) out->cVal = static_cast<int8_t>(s); break;
    case VT_I2: if (SUCCEEDED(hr = ToSigned(n, 16, &s))) out->iVal = static_cast<int16_t>(s); break;
    case VT_I4:
    case VT_INT: if (SUCCEEDED(hr = ToSigned(n, 32, &s))) out->lVal = static_cast<int32_t>(s); break;
    case VT_I8: if (SUCCEEDED(hr = ToSigned(n, 64, &s))) out->llVal = s; break;
    case VT_UI1: if (SUCCEEDED(hr = ToUnsigned(n, 8, &u))) out->bVal = static_cast<uint8_t>(u); break;
    case VT_UI2: if (SUCCEEDED(hr = ToUnsigned(n, 16, &u))) out->uiVal = static_cast<uint16_t>(u); break;
    case VT_UI4:
    case VT_UINT: if (SUCCEEDED(hr = ToUnsigned(n, 32, &u))) out->ulVal = static_cast<uint32_t>(u); break;
    case VT_UI8: if (SUCCEEDED(hr = ToUnsigned(n, 64, &u))) out->ullVal = u; break;
    case VT_R4: {
      const double d = ToDouble(n);
      // Checked on the double, since converting a value outside the range of float is undefined.
      if (d > FLT_MAX || d < -FLT_MAX) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: out->dblVal = ToDouble(n); break;
    case VT_DATE: out->date = ToDouble(n); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// ---- Text --------------------------------------------------------------------------------
// Up to `digits` significant digits, trailing zeros dropped, exponent form "1E+20" for large
// and small magnitudes (printf's %G, in the invariant form).
template <class T>
std::string FormatReal(T v, int digits) {
  // Catches -0.0 as well, because it compares equal to zero.
  if (v == 0) return "0";  // no negative zero
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

HRESULT StoreText(std::string_view ascii, VARIANT* out) {
  // Widens character by character, which is right for ASCII only. The temporary string may throw
  // bad_alloc, which VariantChangeType turns into E_OUTOFMEMORY.
  std::u16string wide(ascii.begin(), ascii.end());
  BSTR b = qxcom::AllocBstr(wide);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

template <class T>
std::string IntText(T v) {
  // A 64-bit integer needs at most 20 characters with its sign, so to_chars cannot run out of
  // room.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

HRESULT ToText(const VARIANT& v, VARIANT* out) {
  switch (v.vt) {
    case VT_EMPTY: return StoreText("", out);
    // The same two words that ToBool reads back.
    case VT_BOOL: return StoreText(v.boolVal == VARIANT_FALSE ? "False" : "True", out);
    case VT_I1: return StoreText(IntText(v.cVal), out);
    case VT_UI1: return StoreText(IntText(v.bVal), out);
    case VT_I2: return StoreText(IntText(v.iVal), out);
    case VT_UI2: return StoreText(IntText(v.uiVal), out);
    case VT_I4: case VT_INT: return StoreText(IntText(v.lVal), out);
    case VT_UI4: case VT_UINT: return StoreText(IntText(v.ulVal), out);
    case VT_I8: return StoreText(IntText(v.llVal), out);
    case VT_UI8: return StoreText(IntText(v.ullVal), out);
    // Seven digits for a float and fifteen for a double: what each type can hold reliably, so 0.1
    // prints as "0.1" without noise digits.
    case VT_R4: return StoreText(FormatReal(v.fltVal, 7), out);
    case VT_R8: return StoreText(FormatReal(v.dblVal, 15), out);
    // A date is written as its plain real value, the form that ParseNumber reads.
    case VT_DATE: return StoreText(FormatReal(v.date, 15), out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Only s is folded, so word must be given in lower case.
bool EqualsAsciiNoCase(std::u16string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t k = 0; k < s.size(); ++k) {
    char16_t c = s[k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(word[k])) return false;
  }
  return true;
}

// Text is tried as a word first and then as a number, so "TRUE", " false " and "-1" are accepted.
// Empty text is neither and gives a type mismatch. Other types are true when their number is not
// zero.
HRESULT ToBool(const VARIANT& v, VARIANT* out) {
  bool value = false;
  if (v.vt == VT_BSTR) {
    const std::u16string_view text = Trim(qxcom::View(v.bstrVal));
    if (EqualsAsciiNoCase(text, "true")) {
      value = true;
    } else if (EqualsAsciiNoCase(text, "false")) {
      value = false;
    } else {
      Num n;
      HRESULT hr = ParseNumber(text, &n);
      if (FAILED(hr)) return hr;
      value = n.kind == Num::kInt ? n.i != 0 : n.kind == Num::kUInt ? n.u != 0 : n.d != 0.0;
    }
  } else {
    Num n;
    HRESULT hr = NumOf(v, &n);
    if (FAILED(hr)) return hr;
    value = n.kind == Num::kInt ? n.i != 0 : n.kind == Num::kUInt ? n.u != 0 : n.d != 0.0;
  }
  out->vt = VT_BOOL;
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ToInterface(const VARIANT& v, VARTYPE vt, VARIANT* out) {
  if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  IUnknown* source = v.punkVal;
  void* result = nullptr;
  // A null interface converts to a null interface of the other type, without a query.
  if (source) {
    HRESULT hr = source->QueryInterface(vt == VT_DISPATCH ? kIidDispatch : IID_IUnknown, &result);
    if (FAILED(hr) || !result) return DISP_E_TYPEMISMATCH;
  }
  out->vt = vt;
  // The query has already added a reference, which now belongs to out.
  out->punkVal = static_cast<IUnknown*>(result);
  return S_OK;
}

// Converts the by-value variant s to type vt into out (raw storage, written only on success).
HRESULT Coerce(const VARIANT& s, VARTYPE vt, VARIANT* out) {
  // Comes first, so that null to null and an array to its own type succeed as copies before the
  // next line refuses nulls and arrays.
  if (s.vt == vt) return CopyValue(&s, out);
  if ((s.vt & VT_ARRAY) || (vt & VT_ARRAY) || s.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      // Any plain value (numbers, text, booleans, interfaces) may be dropped to empty or null.
      if (s.vt == VT_ERROR || s.vt > VT_UINT) return DISP_E_TYPEMISMATCH;
      out->vt = vt;
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return ToInterface(s, vt, out);
    case VT_ERROR:
      // Error codes convert from and to VT_I4 alone, and the bits are kept as they are.
      if (s.vt != VT_I4) return DISP_E_TYPEMISMATCH;
      out->vt = VT_ERROR;
      out->scode = s.lVal;
      return S_OK;
    case VT_BSTR:
      return ToText(s, out);
    case VT_BOOL:
      return ToBool(s, out);
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_DATE: {
      // Must be caught before NumOf, which gives error codes no numeric value.
      if (s.vt == VT_ERROR) {
        if (vt != VT_I4) return DISP_E_TYPEMISMATCH;
        out->vt = VT_I4;
        out->lVal = s.scode;
        return S_OK;
      }
      Num n;
      HRESULT hr = NumOf(s, &n);
      if (FAILED(hr)) return hr;
      return StoreNum(n, vt, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// ---- SAFEARRAY helpers -------------------------------------------------------------------
// Largest data block an array may have.
constexpr uint64_t kMaxArrayBytes = uint64_t{1} << 31;

// The stored bounds, rightmost dimension first (through a pointer: the array has cDims).
SAFEARRAYBOUND* Bounds(SAFEARRAY* a) { return a->rgsabound; }

// Multiplies the dimensions; a zero in one of them makes the result 0. An overflow is reported as
// UINT64_MAX instead of a wrapped, smaller count.
uint64_t ElementCount(SAFEARRAY* a) {
  uint64_t count = 1;
  for (USHORT k = 0; k < a->cDims; ++k) {
    const uint64_t n = Bounds(a)[k].cElements;
    if (n != 0 && count > UINT64_MAX / n) return UINT64_MAX;
    count *= n;
  }
  return count;
}

// True when the bounds describe a data block we are willing to allocate.
bool BoundsAcceptable(const SAFEARRAYBOUND* stored, UINT dims, ULONG elementSize, uint64_t* bytes) {
  uint64_t total = elementSize;
  for (UINT k = 0; k < dims; ++k) {
    const SAFEARRAYBOUND& b = stored[k];
    // The highest index must fit a LONG. A lower bound of 2147483647 allows one element but not
    // two.
    if (b.cElements != 0 && static_cast<int64_t>(b.lLbound) + b.cElements - 1 > INT32_MAX) return false;
    total *= b.cElements;  // stays below 2^63: each factor is < 2^32 and total <= 2^31 before
    // Tested after each factor, which keeps the next product within 64 bits. Exactly 2^31 bytes is
    // still accepted, for example 268435456 doubles.
    if (total > kMaxArrayBytes) return false;
  }
  *bytes = total;
  return true;
}

// Arrays on the stack, in static storage or inside another structure are not freed by this code;
// the feature flags mark them.
bool OwnsData(SAFEARRAY* a) { return !(a->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)); }

// Releases what the cells from "from" up to, but not including, "to" own, and leaves them empty.
// Destroy passes the whole range, Redim the part that is cut off.
void ReleaseElements(SAFEARRAY* a, uint64_t from, uint64_t to) {
  if (!a->pvData) return;
  auto* base = static_cast<unsigned char*>(a->pvData);
  for (uint64_t k = from; k < to; ++k) {
    void* cell = base + k * a->cbElements;
    switch (a->vtElement) {
      case VT_BSTR: {
        BSTR* b = static_cast<BSTR*>(cell);
        SysFreeString(*b);
        *b = nullptr;
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown** p = static_cast<IUnknown**>(cell);
        IUnknown* old = *p;
        *p = nullptr;
        if (old) old->Release();
        break;
      }
      case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(cell));
        break;
      default:
        // Nothing to release, and the other cells have the same type, so the loop need not go on.
        return;  // plain data
    }
  }
}

// Makes an array from bounds in stored order (rightmost dimension first).
SAFEARRAY* CreateStored(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* stored) {
  ULONG size = 0;
  USHORT features = 0;
  if (dims == 0 || dims > 0xFFFF || !stored || !ArrayElementInfo(vt, &size, &features)) return nullptr;
  uint64_t bytes = 0;
  if (!BoundsAcceptable(stored, dims, size, &bytes)) return nullptr;
  const size_t headerSize =
      std::max(sizeof(SAFEARRAY), offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND));
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, headerSize));
  if (!a) return nullptr;
  a->pvData = std::calloc(bytes ? bytes : 1, 1);  // never null, even for no elements
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  a->cDims = static_cast<USHORT>(dims);
  a->fFeatures = features;
  a->cbElements = size;
  a->cLocks = 0;
  a->vtElement = vt;
  std::memcpy(Bounds(a), stored, dims * sizeof(SAFEARRAYBOUND));
  return a;
}

// Address of the element at indices (leftmost first). The leftmost index varies fastest
// in storage; stored bound k belongs to index cDims - 1 - k.
HRESULT CellOf(SAFEARRAY* a, const LONG* indices, void** cell) {
  uint64_t offset = 0, stride = 1;
  for (USHORT k = 0; k < a->cDims; ++k) {
    const SAFEARRAYBOUND& b = Bounds(a)[a->cDims - 1 - k];
    // Calculated in 64 bits, because the difference of two LONGs may not fit one.
    const int64_t rel = static_cast<int64_t>(indices[k]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<uint64_t>(rel) * stride;
    // For bounds of 2 and 3 elements starting at 0, indices (1, 2) give 1 * 1 + 2 * 2 = 5, the
    // last of six cells.
    stride *= b.cElements;
  }
  if (!a->pvData) return E_UNEXPECTED;
  *cell = static_cast<unsigned char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

// Keeps the array locked while an element is read or written.
class ScopedLock {
 public:
  explicit ScopedLock(SAFEARRAY* a) : a_(a), hr_(SafeArrayLock(a)) {}
  ~ScopedLock() {
    // Unlocks only what was locked, otherwise a failed lock would take away another holder's
    // count.
    if (SUCCEEDED(hr_)) SafeArrayUnlock(a_);
  }
  HRESULT result() const { return hr_; }

 private:
  SAFEARRAY* a_;
  HRESULT hr_;
};

// ---- UTF-8 -------------------------------------------------------------------------------
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// ---- BSTR --------------------------------------------------------------------------------
BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(text);
  // Checked before the cast to UINT, which would cut a longer length short.
  if (length > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

// Null text gives a zeroed string of that length. Length zero gives an empty string, not null, so
// a null result means failure.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  if (length > kMaxBstrChars) return nullptr;
  // At the largest allowed length this is 0xFFFFFFFE, so the multiplication does not wrap.
  return AllocBstrBytes(text, length * 2u);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
  // Leaves room for the prefix, a padding byte and the terminator, seven bytes at most.
  if (byteLength > 0xFFFFFFFFu - 8) return nullptr;
  return AllocBstrBytes(bytes, byteLength);
}

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return 0;
  // The string is already there; freeing it would destroy the very text to be stored. Null over
  // null ends here too.
  if (text == *target) return 1;
  BSTR fresh = nullptr;
  // Null text is a valid request: the old string is freed and the target becomes null.
  if (text) {
    fresh = SysAllocString(text);
    if (!fresh) return 0;
  }
  SysFreeString(*target);  // after the copy: text may lie inside the old string
  *target = fresh;
  return 1;
}

int SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
  if (!target) return 0;
  // Allocated before the old string is freed, so a failure keeps it, and text may point into it.
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

void SysFreeString(BSTR text) {
  // A BSTR points behind its length prefix, while the heap block starts at the prefix.
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kBstrPrefix);
}

// An odd byte length is rounded down: five bytes count as two characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(text) - kBstrPrefix, kBstrPrefix);
  return length;
}

// Zero bytes still get a block, so null always means that memory ran out.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// ---- VARIANT -----------------------------------------------------------------------------
void VariantInit(VARIANT* v) {
  // All bits zero is VT_EMPTY, so the variant may be cleared or overwritten right away.
  if (v) std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
}

// Releases what the variant owns and leaves it empty. An invalid type is reported and the variant
// stays untouched, because its content cannot be interpreted.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(v->vt);
  if (FAILED(hr)) return hr;
  if (v->vt & VT_BYREF) {
    // A reference owns nothing, so its target is left alone.
    VariantInit(v);
    return S_OK;
  }
  if (v->vt & VT_ARRAY) {
    hr = SafeArrayDestroy(v->parray);
    // A locked array is not destroyed, and the variant keeps it, so the caller can unlock it and
    // try again.
    if (FAILED(hr)) return hr;
    VariantInit(v);
    return S_OK;
  }
  const VARIANT old = *v;
  VariantInit(v);  // emptied before any Release can reach back into it
  switch (old.vt) {
    case VT_BSTR: SysFreeString(old.bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (old.punkVal) old.punkVal->Release();
      break;
    default: break;
  }
  return S_OK;
}

// Copies src with what it owns; a by-reference variant stays a reference to the same place.
// Whatever dst held is cleared, so dst must be a valid, initialized variant.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(src->vt);
  if (FAILED(hr)) return hr;
  // Tested after the type check, so a variant with an invalid type fails even when copied onto
  // itself.
  if (dst == src) return S_OK;
  VARIANT copy;
  hr = CopyValue(src, &copy);  // before dst is cleared: src may live inside what dst owns
  if (FAILED(hr)) return hr;
  return Assign(dst, &copy);
}

// Like VariantCopy, but a reference is replaced by its value: VT_BYREF | VT_I4 arrives as a VT_I4.
// With dst equal to src this works in place, because the copy is finished before dst is cleared.
HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(src->vt);
  if (FAILED(hr)) return hr;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dst, src);
  // The view borrows from src and is never cleared; copy owns its value and hands it to dst.
  VARIANT view, copy;
  hr = Deref(src, &view);
  if (FAILED(hr)) return hr;
  hr = CopyValue(&view, &copy);
  if (FAILED(hr)) return hr;
  return Assign(dst, &copy);
}

// Converts src to vt in three steps: Deref gives a borrowed value, Coerce builds a new one, and
// Assign moves that into dst. A failed conversion leaves dst as it was. Text "12.5" to VT_I4 gives
// 12, by rounding half to even.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt) {
  (void)flags;  // VARIANT_NOVALUEPROP and the locale flags change nothing here
  if (!dst || !src) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(src->vt);
  if (FAILED(hr)) return hr;
  if ((vt & VT_BYREF) || FAILED(ValidateVariantType(vt))) return DISP_E_BADVARTYPE;
  VARIANT view;
  hr = Deref(src, &view);
  if (FAILED(hr)) return hr;
  VARIANT result;
  // Needed for the failure path, where the result is cleared whether or not Coerce wrote to it.
  VariantInit(&result);
  // The number and text helpers use std::string, which may throw; callers of this API expect a
  // status instead.
  try {
    hr = Coerce(view, vt, &result);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  return Assign(dst, &result);
}

HRESULT VariantChangeTypeEx(VARIANT* dst, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt) {
  (void)lcid;  // numbers and booleans always take the invariant text form
  return VariantChangeType(dst, src, flags, vt);
}

// ---- SAFEARRAY ---------------------------------------------------------------------------
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  // Tested before the copy below, which reads dims entries from bounds.
  if (dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  std::vector<SAFEARRAYBOUND> stored;
  try {
    stored.assign(bounds, bounds + dims);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Callers give the leftmost dimension first, while the header stores the rightmost first. Bounds
  // of 2 and 3 elements are stored as 3 and 2.
  std::reverse(stored.begin(), stored.end());
  return CreateStored(vt, dims, stored.data());
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  // With a single dimension both orders are the same, so nothing needs to be reversed.
  const SAFEARRAYBOUND bound{elements, lowerBound};
  return CreateStored(vt, 1, &bound);
}

// Releases the elements, then the memory. Null counts as success, which lets VariantClear pass an
// array pointer without a check.
HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(array, 0, ElementCount(array));
  // The elements are released in any case, but the blocks are freed only when they came from the
  // heap.
  if (OwnsData(array)) {
    std::free(array->pvData);
    std::free(array);
  }
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!array) return S_OK;
  ULONG size = 0;
  // The loops below step by the size of the element type, so an array with a different stored size
  // cannot be copied.
  if (!ArrayElementInfo(array->vtElement, &size, nullptr) || size != array->cbElements)
    return E_INVALIDARG;
  // The copy gets fresh feature flags and no locks, so it owns its memory even when the source is
  // a static or embedded array.
  SAFEARRAY* fresh = CreateStored(array->vtElement, array->cDims, Bounds(array));
  if (!fresh) return E_OUTOFMEMORY;
  const uint64_t count = ElementCount(array);
  auto* from = static_cast<unsigned char*>(array->pvData);
  auto* to = static_cast<unsigned char*>(fresh->pvData);
  HRESULT hr = S_OK;
  switch (array->vtElement) {
    case VT_BSTR:
      for (uint64_t k = 0; k < count && SUCCEEDED(hr); ++k)
        hr = CopyBstr(reinterpret_cast<BSTR*>(from)[k], &reinterpret_cast<BSTR*>(to)[k]);
      break;
    case VT_VARIANT:
      for (uint64_t k = 0; k < count && SUCCEEDED(hr); ++k)
        hr = VariantCopy(&reinterpret_cast<VARIANT*>(to)[k], &reinterpret_cast<VARIANT*>(from)[k]);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      for (uint64_t k = 0; k < count; ++k) {
        IUnknown* p = reinterpret_cast<IUnknown**>(from)[k];
        if (p) p->AddRef();
        reinterpret_cast<IUnknown**>(to)[k] = p;
      }
      break;
    default:
      // Plain elements own nothing, so one block copy is enough.
      if (count) std::memcpy(to, from, count * size);
      break;
  }
  if (FAILED(hr)) {
    // Cells that were not reached are still zero, so destroying the partly filled array releases
    // just what was copied.
    SafeArrayDestroy(fresh);
    return hr;
  }
  *copy = fresh;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // The count is a plain field of a C structure, so atomic access has to be added from outside.
  std::atomic_ref<ULONG> locks(array->cLocks);
  // At most 65535 locks may be held; one above that is taken back and refused.
  if (locks.fetch_add(1) + 1 > 0xFFFF) {
    locks.fetch_sub(1);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(array->cLocks);
  ULONG current = locks.load();
  do {
    if (current == 0) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(current, current - 1));
  return S_OK;
}

// On success the array stays locked until SafeArrayUnaccessData. Until then Destroy and Redim
// refuse to work, which keeps the data pointer valid.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) return hr;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return E_INVALIDARG;
  *vt = array->vtElement;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are numbered from 1, the leftmost first. In a two-dimensional array dimension 1 is
  // stored at index 1 and dimension 2 at index 0.
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = Bounds(array)[array->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = Bounds(array)[array->cDims - dim];
  *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

// Copies one element out, and the caller owns the result. For strings and interfaces the old
// content of value is overwritten without a release, whereas a VARIANT is cleared first and so
// must be initialized.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!array || !indices || !value) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(array, indices, &cell);
  if (FAILED(hr)) return hr;
  ScopedLock lock(array);
  if (FAILED(lock.result())) return lock.result();
  switch (array->vtElement) {
    case VT_BSTR: {
      BSTR copy = nullptr;
      hr = CopyBstr(*static_cast<BSTR*>(cell), &copy);
      if (SUCCEEDED(hr)) *static_cast<BSTR*>(value) = copy;
      return hr;
    }
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(value), static_cast<VARIANT*>(cell));
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown**>(cell);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(value) = p;
      return S_OK;
    }
    default:
      // The caller's buffer must hold at least one element's size.
      std::memmove(value, cell, array->cbElements);
      return S_OK;
  }
}

// Stores a copy of value in a cell and releases what was there. Strings and interfaces are passed
// directly, other types through a pointer to the value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  if (!array || !indices) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(array, indices, &cell);
  if (FAILED(hr)) return hr;
  ScopedLock lock(array);
  if (FAILED(lock.result())) return lock.result();
  switch (array->vtElement) {
    case VT_BSTR: {
      // value is the string itself; null stores a null string.
      BSTR copy = nullptr;
      hr = CopyBstr(const_cast<BSTR>(static_cast<const OLECHAR*>(value)), &copy);
      if (FAILED(hr)) return hr;
      BSTR old = *static_cast<BSTR*>(cell);
      *static_cast<BSTR*>(cell) = copy;
      // Freed after the copy was made, so value may be the string the cell already held.
      SysFreeString(old);
      return S_OK;
    }
    case VT_VARIANT:
      if (!value) return E_INVALIDARG;
      return VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(value));
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      // value is the interface pointer itself.
      auto* p = static_cast<IUnknown*>(const_cast<void*>(value));
      // Adding the reference before the old one is released covers storing the same object again.
      if (p) p->AddRef();
      IUnknown* old = *static_cast<IUnknown**>(cell);
      *static_cast<IUnknown**>(cell) = p;
      if (old) old->Release();
      return S_OK;
    }
    default:
      if (!value) return E_INVALIDARG;
      std::memmove(cell, value, array->cbElements);
      return S_OK;
  }
}

// Changes the size of the rightmost dimension and keeps the elements that still fit. New cells
// start zeroed. The errors are detected before the array is touched, so a failed call leaves it
// unchanged.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* newRightmost) {
  if (!array || !newRightmost || array->cDims == 0) return E_INVALIDARG;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  // The data block is about to be replaced, which is impossible for a fixed size or for memory
  // this code did not allocate.
  if ((array->fFeatures & FADF_FIXEDSIZE) || !OwnsData(array)) return E_INVALIDARG;

  // The rightmost dimension varies slowest, so the kept elements are a prefix of the data.
  const uint64_t oldCount = ElementCount(array);
  std::vector<SAFEARRAYBOUND> stored;
  try {
    stored.assign(Bounds(array), Bounds(array) + array->cDims);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Index 0 is the rightmost dimension in stored order.
  stored[0] = *newRightmost;
  uint64_t bytes = 0;
  if (!BoundsAcceptable(stored.data(), array->cDims, array->cbElements, &bytes)) return E_OUTOFMEMORY;

  void* data = std::calloc(bytes ? bytes : 1, 1);
  if (!data) return E_OUTOFMEMORY;
  const uint64_t newCount = array->cbElements ? bytes / array->cbElements : 0;
  // The elements that are cut off must be released now, while the old block still holds them.
  // Going from 2 by 5 to 2 by 3 releases cells 6 to 9.
  if (newCount < oldCount) ReleaseElements(array, newCount, oldCount);
  // A bitwise move: ownership of strings and interfaces passes to the new block, so the old one is
  // freed without releasing its elements.
  if (array->pvData) std::memcpy(data, array->pvData, std::min(newCount, oldCount) * array->cbElements);
  std::free(array->pvData);
  array->pvData = data;
  Bounds(array)[0] = *newRightmost;
  return S_OK;
}

// ---- Text conversions --------------------------------------------------------------------
namespace qxcom {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only start overlong forms, so they fall into the last branch, along with
    // stray continuation bytes and bytes above F4.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;  // no overlong forms
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A broken sequence becomes one U+FFFD for its longest valid start (the usual practice);
    // the byte that broke it starts the next sequence.
    size_t j = 1;
    // Also stops at the end of the text, so a sequence cut off there is treated as a broken one.
    for (; j < length && i + j < n; ++j) {
      const auto d = static_cast<unsigned char>(text[i + j]);
      if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (j < length) {
      out.push_back(0xFFFD);
      // j is at least 1, so the loop moves on. The bytes E2 82 41 give one U+FFFD and then "A".
      i += j;
      continue;
    }
    i += length;
    if (cp >= 0x10000) {
      // Splits 20 bits into two halves of ten. U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate counts as half of a pair only if a low one follows directly; the length is
    // tested before the next unit is read.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Steps over the low half, which has already been used.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // unpaired surrogate
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string ToUtf8(BSTR b) { return Utf16ToUtf8(View(b)); }

// An empty view gives an empty string rather than null, so null means that the text was too long
// or memory ran out.
BSTR AllocBstr(std::u16string_view text) {
  if (text.size() > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Broken UTF-8 does not make this fail; it shows up as U+FFFD in the string.
BSTR AllocBstrUtf8(std::string_view text) { return AllocBstr(Utf8ToUtf16(text)); }

}  // namespace qxcom
