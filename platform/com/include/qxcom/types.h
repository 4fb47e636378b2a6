#pragma once
/* Basic types and result codes of the component object model.
 *
 * Sizes follow the Windows model, not the Linux one: LONG and ULONG are 32 bits. This header,
 * like the declarations of the platform functions in oleauto.h, runtime.h and errorinfo.h,
 * is also valid C, so that C callers can use the runtime; the C++ helpers stand in
 * __cplusplus sections. */
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

/* What the runtime library exports, and the C linkage of the platform functions. */
#define QXCOM_API __attribute__((visibility("default")))
#ifdef __cplusplus
#define QXCOM_BEGIN_C extern "C" {
#define QXCOM_END_C }
/* The underlying type of an enumeration (C has int only). */
#define QXCOM_ENUM_BASE(T) : T
#else
#define QXCOM_BEGIN_C
#define QXCOM_END_C
#define QXCOM_ENUM_BASE(T)
#endif

typedef uint8_t BYTE;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
typedef double DATE;
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;

/* True is -1, false 0; any other 16-bit value may be stored and is handed back unchanged.
 * In C++ a distinct type, so that automation tables can tell booleans from 16-bit integers. */
#ifdef __cplusplus
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };
#else
typedef int16_t VARIANT_BOOL;
enum { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };
#endif

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))

/* One named status code. */
#ifdef __cplusplus
#define QX_STATUS(NAME, VALUE) inline constexpr HRESULT NAME = static_cast<HRESULT>(VALUE)
#else
#define QX_STATUS(NAME, VALUE) enum { NAME = (int32_t)(VALUE) }
#endif
QX_STATUS(S_OK, 0);
QX_STATUS(S_FALSE, 1);
QX_STATUS(E_NOTIMPL, 0x80004001);
QX_STATUS(E_NOINTERFACE, 0x80004002);
QX_STATUS(E_POINTER, 0x80004003);
QX_STATUS(E_ABORT, 0x80004004);
QX_STATUS(E_FAIL, 0x80004005);
QX_STATUS(E_UNEXPECTED, 0x8000FFFF);
QX_STATUS(E_ACCESSDENIED, 0x80070005);
QX_STATUS(E_HANDLE, 0x80070006);
QX_STATUS(E_OUTOFMEMORY, 0x8007000E);
QX_STATUS(E_INVALIDARG, 0x80070057);
QX_STATUS(CLASS_E_NOAGGREGATION, 0x80040110);
QX_STATUS(CLASS_E_CLASSNOTAVAILABLE, 0x80040111);
QX_STATUS(REGDB_E_READREGDB, 0x80040150);
QX_STATUS(REGDB_E_WRITEREGDB, 0x80040151);
QX_STATUS(REGDB_E_CLASSNOTREG, 0x80040154);
QX_STATUS(CO_E_CLASSSTRING, 0x800401F3);
QX_STATUS(CO_E_DLLNOTFOUND, 0x800401F8);
QX_STATUS(CO_E_ERRORINDLL, 0x800401F9);
QX_STATUS(SELFREG_E_CLASS, 0x80040201);
QX_STATUS(TYPE_E_ELEMENTNOTFOUND, 0x8002802B);
QX_STATUS(DISP_E_UNKNOWNINTERFACE, 0x80020001);
QX_STATUS(DISP_E_MEMBERNOTFOUND, 0x80020003);
QX_STATUS(DISP_E_PARAMNOTFOUND, 0x80020004);
QX_STATUS(DISP_E_TYPEMISMATCH, 0x80020005);
QX_STATUS(DISP_E_UNKNOWNNAME, 0x80020006);
QX_STATUS(DISP_E_NONAMEDARGS, 0x80020007);
QX_STATUS(DISP_E_BADVARTYPE, 0x80020008);
QX_STATUS(DISP_E_EXCEPTION, 0x80020009);
QX_STATUS(DISP_E_OVERFLOW, 0x8002000A);
QX_STATUS(DISP_E_BADINDEX, 0x8002000B);
QX_STATUS(DISP_E_ARRAYISLOCKED, 0x8002000D);
QX_STATUS(DISP_E_BADPARAMCOUNT, 0x8002000E);
QX_STATUS(DISP_E_PARAMNOTOPTIONAL, 0x8002000F);

#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_USER_DEFAULT ((LCID)0x0400)

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
#ifdef __cplusplus
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend constexpr bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
  }
#endif
} GUID;
typedef GUID IID;
typedef GUID CLSID;
/* References in C++, pointers in C: the same in the calling convention. */
#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif

/* The interfaces the platform functions name; C sees them as opaque structures. */
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;

#ifdef __cplusplus
constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace qxcom {

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (with or without braces) at compile time;
// a malformed literal fails to compile when used in a constant expression.
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : throw "bad hex digit in GUID literal";
}
constexpr uint32_t HexField(const char* s, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) v = (v << 4) | static_cast<uint32_t>(HexDigit(s[i]));
  return v;
}
constexpr GUID MakeGuid(const char* s) {
  if (*s == '{') ++s;
  GUID g{};
  g.Data1 = HexField(s, 8);
  g.Data2 = static_cast<uint16_t>(HexField(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(HexField(s + 14, 4));
  g.Data4[0] = static_cast<uint8_t>(HexField(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(HexField(s + 24 + 2 * i, 2));
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(REFGUID g);
// Accepts the braced or the bare form, either case; false for anything else.
bool GuidFromString(std::string_view text, GUID* out);

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    static_assert(sizeof(GUID) == 16);
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace qxcom

template <>
struct std::hash<GUID> : qxcom::GuidHash {};
#endif  /* __cplusplus */
