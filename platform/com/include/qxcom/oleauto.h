#pragma once
// OLE Automation data: BSTR, VARIANT, SAFEARRAY, and the text conversions the port needs.
// The declarations up to the C++ helpers are valid C and have C linkage, as on the platform.
#include "qxcom/types.h"

QXCOM_BEGIN_C

// ---- BSTR: length-prefixed UTF-16 ------------------------------------------------------
// A BSTR points at the first character; the 32-bit byte length stands in front of it and a
// 16-bit zero behind the last character. A null BSTR counts as the empty string everywhere.
QXCOM_API BSTR SysAllocString(LPCOLESTR text);
QXCOM_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: zeroed
QXCOM_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
QXCOM_API int SysReAllocString(BSTR* target, LPCOLESTR text);
QXCOM_API int SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);
QXCOM_API void SysFreeString(BSTR text);
QXCOM_API UINT SysStringLen(BSTR text);
QXCOM_API UINT SysStringByteLen(BSTR text);

// Task memory (ProgIDFromCLSID and similar hand out blocks of it).
QXCOM_API void* CoTaskMemAlloc(size_t size);
QXCOM_API void CoTaskMemFree(void* block);

// ---- VARIANT ---------------------------------------------------------------------------
enum VARENUM QXCOM_ENUM_BASE(VARTYPE) {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

typedef struct SAFEARRAY SAFEARRAY;

typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    DATE date;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    int64_t* pllVal;
    uint64_t* pullVal;
    int32_t* plVal;
    uint32_t* pulVal;
    int32_t* pintVal;
    uint32_t* puintVal;
    int16_t* piVal;
    uint16_t* puiVal;
    int8_t* pcVal;
    uint8_t* pbVal;
    float* pfltVal;
    double* pdblVal;
    DATE* pdate;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    struct VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

QXCOM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (string, array, interface reference) and makes it VT_EMPTY.
// By-reference variants own nothing. DISP_E_BADVARTYPE for an unknown type (left as is).
QXCOM_API HRESULT VariantClear(VARIANT* v);
// Clears dst, then makes it a deep copy of src (strings and arrays copied, interfaces AddRef'd).
QXCOM_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// As VariantCopy, but a by-reference src is copied as the value it refers to.
QXCOM_API HRESULT VariantCopyInd(VARIANT* dst, const VARIANT* src);
// Converts src (by-reference allowed) to type vt into dst; dst may equal src. Numbers, booleans
// (-1/0) and strings convert into each other (strings in the invariant "C" number form;
// booleans as "True"/"False" text and from "True"/"False"/numbers); out-of-range numbers give
// DISP_E_OVERFLOW, unparsable text DISP_E_TYPEMISMATCH; VT_EMPTY converts to 0 or "".
// VT_UNKNOWN and VT_DISPATCH convert to each other through QueryInterface. dst is untouched
// on failure. Reals round half to even into integers ("2.5" and 2.5 give 2); booleans count
// as -1/0 (so True does not fit an unsigned type); text may be "&H"/"&O" hex/octal; reals
// print with up to 15 significant digits (7 for VT_R4) in %G form ("0.1", "1E+20"); VT_DATE
// is handled as its double; VT_ERROR converts to and from VT_I4 only; VT_NULL converts only
// to itself; any plain value converts to VT_EMPTY or VT_NULL; arrays only to their own type.
QXCOM_API HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, USHORT flags, VARTYPE vt);
QXCOM_API HRESULT VariantChangeTypeEx(VARIANT* dst, const VARIANT* src, LCID lcid, USHORT flags,
                                      VARTYPE vt);

// ---- SAFEARRAY -------------------------------------------------------------------------
typedef struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

enum QXCOM_ENUM_BASE(USHORT) {
  FADF_AUTO = 0x0001,
  FADF_STATIC = 0x0002,
  FADF_EMBEDDED = 0x0004,
  FADF_FIXEDSIZE = 0x0010,
  FADF_BSTR = 0x0100,
  FADF_UNKNOWN = 0x0200,
  FADF_DISPATCH = 0x0400,
  FADF_VARIANT = 0x0800,
  FADF_HAVEVARTYPE = 0x0080,
};

typedef struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  VARTYPE vtElement;  // element type (our layout keeps it in the header)
  // cDims entries, stored in reverse: rgsabound[0] is the rightmost dimension and
  // rgsabound[cDims - 1] the leftmost (dim 1 of SafeArrayGetLBound), as on Windows.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;
// Storage order: the leftmost index varies fastest, the rightmost slowest, so SafeArrayRedim
// (which changes rgsabound[0]) keeps the data as a prefix.

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8,
// VT_R4, VT_R8, VT_DATE, VT_BOOL, VT_ERROR, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH.
// Bounds are given leftmost dimension first, as on Windows. Data is zero-initialised.
// nullptr for no dimensions, an unknown type, an upper bound past the LONG range, or a data
// block larger than 2^31 bytes.
QXCOM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
QXCOM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
QXCOM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);  // DISP_E_ARRAYISLOCKED while locked
QXCOM_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
QXCOM_API HRESULT SafeArrayLock(SAFEARRAY* array);
QXCOM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
QXCOM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
QXCOM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
QXCOM_API UINT SafeArrayGetDim(SAFEARRAY* array);
QXCOM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
QXCOM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1 (leftmost); DISP_E_BADINDEX outside 1..cDims.
QXCOM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
QXCOM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// indices: one per dimension, leftmost first; DISP_E_BADINDEX outside the bounds.
// Get copies the element out (strings copied, interfaces AddRef'd, variants VariantCopy'd, so
// a VARIANT value must be initialised); Put copies it in (for VT_BSTR, VT_UNKNOWN and
// VT_DISPATCH, value is the string or interface pointer itself, as on Windows).
QXCOM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
QXCOM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
// Changes the rightmost dimension (elements and lower bound); elements kept keep their
// values, dropped ones are freed, new ones are zero. DISP_E_ARRAYISLOCKED while locked.
QXCOM_API HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* newRightmost);

QXCOM_END_C

#ifdef __cplusplus
#include <string>
#include <string_view>

#include "qxcom/unknown.h"

namespace qxcom {

// UTF-8 <-> UTF-16; invalid input sequences become U+FFFD.
QXCOM_API std::u16string Utf8ToUtf16(std::string_view text);
QXCOM_API std::string Utf16ToUtf8(std::u16string_view text);
// A BSTR's text (null gives the empty view).
inline std::u16string_view View(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }
QXCOM_API std::string ToUtf8(BSTR b);
QXCOM_API BSTR AllocBstr(std::u16string_view text);
QXCOM_API BSTR AllocBstrUtf8(std::string_view text);

// Owning BSTR: frees on destruction; Detach hands the string over.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : b_(AllocBstr(text)) {}
  explicit Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
  static Bstr FromUtf8(std::string_view text) { return Adopt(AllocBstrUtf8(text)); }
  static Bstr Adopt(BSTR b) { Bstr r; r.b_ = b; return r; }
  Bstr(const Bstr& o) : b_(o.b_ ? SysAllocStringLen(o.b_, SysStringLen(o.b_)) : nullptr) {}
  Bstr(Bstr&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  Bstr& operator=(Bstr o) noexcept { std::swap(b_, o.b_); return *this; }
  ~Bstr() { SysFreeString(b_); }

  BSTR get() const { return b_; }
  BSTR* out() { SysFreeString(b_); b_ = nullptr; return &b_; }  // for an [out] BSTR*
  BSTR Detach() { BSTR b = b_; b_ = nullptr; return b; }
  BSTR Copy() const { return b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr; }
  UINT length() const { return SysStringLen(b_); }
  std::u16string_view view() const { return View(b_); }
  std::string utf8() const { return ToUtf8(b_); }
  bool empty() const { return length() == 0; }
  friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }

 private:
  BSTR b_ = nullptr;
};

// Owning VARIANT: cleared on destruction.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const Variant& o) { VariantInit(this); VariantCopy(this, &o); }
  Variant(const VARIANT& o) { VariantInit(this); VariantCopy(this, &o); }
  Variant& operator=(const Variant& o) { if (this != &o) VariantCopy(this, &o); return *this; }
  ~Variant() { VariantClear(this); }

  explicit Variant(int32_t v) { VariantInit(this); vt = VT_I4; lVal = v; }
  explicit Variant(double v) { VariantInit(this); vt = VT_R8; dblVal = v; }
  explicit Variant(bool v) { VariantInit(this); vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(std::u16string_view s) { VariantInit(this); vt = VT_BSTR; bstrVal = AllocBstr(s); }
  explicit Variant(const char16_t* s) : Variant(std::u16string_view(s)) {}

  void Clear() { VariantClear(this); }
  // Hands the contents to dst (which must be cleared or initialised) and leaves this empty.
  void Detach(VARIANT* dst) { *dst = *this; vt = VT_EMPTY; }
};

}  // namespace qxcom
#endif  // __cplusplus
