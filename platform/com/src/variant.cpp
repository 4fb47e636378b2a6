// VARIANT: initialisation, copies, clearing and type conversion.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "oleauto_internal.h"

namespace {

using qxcom::detail::ArrayElementInfo;
using qxcom::detail::CopyBstr;

// IDispatch's IID; the dispatch header is not included here to keep the data part standalone.
constexpr IID kIidDispatch = qxcom::MakeGuid("00020400-0000-0000-C000-000000000046");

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

HRESULT ValidateVariantType(VARTYPE vt) {
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return DISP_E_BADVARTYPE;
  const VARTYPE base = vt & VT_TYPEMASK;
  if (vt & VT_ARRAY) return ArrayElementInfo(base, nullptr, nullptr) ? S_OK : DISP_E_BADVARTYPE;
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
    view->parray = *src->pparray;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if (nested || inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    HRESULT hr = ValidateVariantType(inner->vt);
    if (FAILED(hr)) return hr;
    return Deref(inner, view, true);
  }
  if (vt == VT_DECIMAL) {
    // A DECIMAL fills the whole variant, its type field excepted.
    std::memcpy(static_cast<void*>(view), src->byref, 16);
    view->vt = VT_DECIMAL;
    return S_OK;
  }
  view->vt = vt;
  std::memcpy(&view->llVal, src->byref, ByrefSize(vt));
  return S_OK;
}

// A deep copy of src into out (raw storage). By-reference values are copied as references.
HRESULT CopyValue(const VARIANT* src, VARIANT* out) {
  *out = *src;
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt & VT_ARRAY) {
    out->parray = nullptr;
    HRESULT hr = SafeArrayCopy(src->parray, &out->parray);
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
      if (src->punkVal) src->punkVal->AddRef();
      return S_OK;
    default:
      return S_OK;
  }
}

// Puts a finished value into dst: clears dst first, and drops the value when that fails. A
// Release made by the clear may put a value of its own back into dst (a holder's setter called
// from the old value's last Release); that one is replaced too, after dst holds the new value,
// so that it is released rather than overwritten and lost.
HRESULT Assign(VARIANT* dst, VARIANT* value) {
  HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(value);
    return hr;
  }
  VARIANT late = *dst;
  *dst = *value;
  VariantClear(&late);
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

HRESULT ToSigned(const Num& n, int bits, int64_t* out) {
  const int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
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
      if (!(r >= -limit && r < limit)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(r);
      return S_OK;
    }
  }
}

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
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    s.push_back(static_cast<char>(c));
  }

  if (s[0] == '&') {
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
      if (v >> (64 - shift)) overflow = true;
      v = (v << shift) | static_cast<uint64_t>(d);
    }
    if (overflow) return DISP_E_OVERFLOW;
    *out = UIntNum(v);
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
  if (intEnd == intStart && fracEnd == fracStart) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    hasExponent = true;
    ++p;
    bool expNegative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
    const size_t expStart = p;
    while (p < s.size() && IsDigit(s[p])) {
      if (exponent < 100000) exponent = exponent * 10 + (s[p] - '0');
      ++p;
    }
    if (p == expStart) return DISP_E_TYPEMISMATCH;
    if (expNegative) exponent = -exponent;
  }
  if (p != s.size()) return DISP_E_TYPEMISMATCH;

  if (!hasPoint && !hasExponent) {
    uint64_t magnitude = 0;
    auto r = std::from_chars(s.data() + intStart, s.data() + intEnd, magnitude);
    if (r.ec == std::errc()) {
      if (!negative) {
        *out = UIntNum(magnitude);
        return S_OK;
      }
      if (magnitude <= uint64_t{1} << 63) {
        *out = IntNum(magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude));
        return S_OK;
      }
    }
    // Too large for a 64-bit integer: read as a real below.
  }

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
      lead = static_cast<long>(intEnd - k);
    } else {
      size_t z = fracStart;
      while (z < fracEnd && s[z] == '0') ++z;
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
    case VT_EMPTY: *out = IntNum(0); return S_OK;
    case VT_I1: *out = IntNum(v.cVal); return S_OK;
    case VT_UI1: *out = IntNum(v.bVal); return S_OK;
    case VT_I2: *out = IntNum(v.iVal); return S_OK;
    case VT_UI2: *out = IntNum(v.uiVal); return S_OK;
    case VT_I4: case VT_INT: *out = IntNum(v.lVal); return S_OK;
    case VT_UI4: case VT_UINT: *out = IntNum(v.ulVal); return S_OK;
    case VT_I8: *out = IntNum(v.llVal); return S_OK;
    case VT_UI8: *out = UIntNum(v.ullVal); return S_OK;
    case VT_R4: *out = RealNum(v.fltVal); return S_OK;
    case VT_R8: *out = RealNum(v.dblVal); return S_OK;
    case VT_DATE: *out = RealNum(v.date); return S_OK;
    case VT_BOOL: *out = IntNum(v.boolVal); return S_OK;
    case VT_BSTR: return ParseNumber(qxcom::View(v.bstrVal), out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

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
  if (v == 0) return "0";  // no negative zero
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

HRESULT StoreText(std::string_view ascii, VARIANT* out) {
  std::u16string wide(ascii.begin(), ascii.end());
  BSTR b = qxcom::AllocBstr(wide);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

template <class T>
std::string IntText(T v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

HRESULT ToText(const VARIANT& v, VARIANT* out) {
  switch (v.vt) {
    case VT_EMPTY: return StoreText("", out);
    case VT_BOOL: return StoreText(v.boolVal == VARIANT_FALSE ? "False" : "True", out);
    case VT_I1: return StoreText(IntText(v.cVal), out);
    case VT_UI1: return StoreText(IntText(v.bVal), out);
    case VT_I2: return StoreText(IntText(v.iVal), out);
    case VT_UI2: return StoreText(IntText(v.uiVal), out);
    case VT_I4: case VT_INT: return StoreText(IntText(v.lVal), out);
    case VT_UI4: case VT_UINT: return StoreText(IntText(v.ulVal), out);
    case VT_I8: return StoreText(IntText(v.llVal), out);
    case VT_UI8: return StoreText(IntText(v.ullVal), out);
    case VT_R4: return StoreText(FormatReal(v.fltVal, 7), out);
    case VT_R8: return StoreText(FormatReal(v.dblVal, 15), out);
    case VT_DATE: return StoreText(FormatReal(v.date, 15), out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

bool EqualsAsciiNoCase(std::u16string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t k = 0; k < s.size(); ++k) {
    char16_t c = s[k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(word[k])) return false;
  }
  return true;
}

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
  if (source) {
    HRESULT hr = source->QueryInterface(vt == VT_DISPATCH ? kIidDispatch : IID_IUnknown, &result);
    if (FAILED(hr) || !result) return DISP_E_TYPEMISMATCH;
  }
  out->vt = vt;
  out->punkVal = static_cast<IUnknown*>(result);
  return S_OK;
}

// Converts the by-value variant s to type vt into out (raw storage, written only on success).
HRESULT Coerce(const VARIANT& s, VARTYPE vt, VARIANT* out) {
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

}  // namespace

// ---- VARIANT -----------------------------------------------------------------------------
void VariantInit(VARIANT* v) {
  if (v) std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(v->vt);
  if (FAILED(hr)) return hr;
  if (v->vt & VT_BYREF) {
    VariantInit(v);
    return S_OK;
  }
  if (v->vt & VT_ARRAY) {
    hr = SafeArrayDestroy(v->parray);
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

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(src->vt);
  if (FAILED(hr)) return hr;
  if (dst == src) return S_OK;
  VARIANT copy;
  hr = CopyValue(src, &copy);  // before dst is cleared: src may live inside what dst owns
  if (FAILED(hr)) return hr;
  return Assign(dst, &copy);
}

HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  HRESULT hr = ValidateVariantType(src->vt);
  if (FAILED(hr)) return hr;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dst, src);
  VARIANT view, copy;
  hr = Deref(src, &view);
  if (FAILED(hr)) return hr;
  hr = CopyValue(&view, &copy);
  if (FAILED(hr)) return hr;
  return Assign(dst, &copy);
}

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
  VariantInit(&result);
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
