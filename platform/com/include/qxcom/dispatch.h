#pragma once
// IDispatch with type information served from one table per interface.
//
// Every dual interface declares, right after its C++ declaration, its own members in vtable
// order with QX_DISPATCH_TABLE; the members of its base interfaces come from their tables. From
// that table the runtime serves GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke, and an
// ITypeInfo that lists the members (base interfaces first) with names, DISPIDs, kinds and types:
//
//   QX_INTERFACE(IQXThing, IDispatch, "A04D2557-D06D-406C-BA7D-27657B1F788C");
//   struct IQXThing : IDispatch {
//     virtual HRESULT get_Size(LONG* value) = 0;
//     virtual HRESULT put_Size(LONG value) = 0;
//     virtual HRESULT get_Name(BSTR* value) = 0;
//     virtual HRESULT Resize(LONG width, LONG height, VARIANT_BOOL* done) = 0;
//     virtual HRESULT Show(VARIANT owner, VARIANT where) = 0;
//   };
//   QX_DISPATCH_TABLE(IQXThing,
//     QX_PROP(Size, 1, u"value"),   // get_Size and put_Size
//     QX_GET(Name, 2),              // read-only (QX_PUT: write-only)
//     QX_METHOD(Resize, 3, u"width", u"height", u"done"),
//     QX_METHOD(Show, 4, QX_OPTIONAL(u"owner"), QX_OPTIONAL(u"where")));
//
// Parameter names are given in declaration order; a property's names serve its get and its put
// alike (index parameters, then the value). Argument and result types come from the
// member-function pointer: integers of each width, float, double, VARIANT_BOOL, BSTR, VARIANT,
// SAFEARRAY*, interface pointers, enums (as VT_I4); a trailing pointer parameter of a method or
// get is its [out, retval]; a put may take its array as SAFEARRAY** (a pointer to the caller's
// array pointer). Other pointers (raw buffers) are listed as VT_PTR and cannot be called
// late-bound. Optional parameters are trailing VARIANTs; a missing one arrives as VT_ERROR with
// DISP_E_PARAMNOTFOUND, as on the platform.
//
// The dispatch follows the platform's standard rules unless the table names other ones with
// QX_DISPATCH_TABLE_RULES (see DispatchRules).
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "qxcom/oleauto.h"

struct ITypeInfo;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

enum : WORD {
  DISPATCH_METHOD = 0x1,
  DISPATCH_PROPERTYGET = 0x2,
  DISPATCH_PROPERTYPUT = 0x4,
  DISPATCH_PROPERTYPUTREF = 0x8,
};

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // arguments in reverse order
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  ULONG dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

template <>
struct qxcom::InterfaceTraits<IDispatch> {
  using Base = IUnknown;
  static constexpr IID iid = ::qxcom::MakeGuid("00020400-0000-0000-C000-000000000046");
  static constexpr const char16_t* name = u"IDispatch";
  QXCOM_API static const ::qxcom::InterfaceDesc& Table();
};
inline constexpr IID IID_IDispatch = qxcom::InterfaceTraits<IDispatch>::iid;
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};

// ---- type information ---------------------------------------------------------------------
enum TYPEKIND : int32_t {
  TKIND_ENUM,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
};
enum FUNCKIND : int32_t { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};
enum : USHORT {
  PARAMFLAG_NONE = 0,
  PARAMFLAG_FIN = 1,
  PARAMFLAG_FOUT = 2,
  PARAMFLAG_FRETVAL = 8,
  PARAMFLAG_FOPT = 0x10,
};
enum : WORD { FUNCFLAG_FRESTRICTED = 0x1 };
enum : WORD { TYPEFLAG_FDUAL = 0x40, TYPEFLAG_FDISPATCHABLE = 0x1000 };
enum : int32_t { IMPLTYPEFLAG_FDEFAULT = 0x1 };
using HREFTYPE = uint32_t;

struct TYPEDESC {
  VARTYPE vt;
};
struct PARAMDESC {
  USHORT wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};
struct FUNCDESC {
  MEMBERID memid;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  ELEMDESC* lprgelemdescParam;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct VARDESC;

QX_INTERFACE(ITypeInfo, IUnknown, "00020401-0000-0000-C000-000000000046");
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // names[0] is the member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int32_t* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, ULONG* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

QX_INTERFACE(IProvideClassInfo, IUnknown, "B196B283-BAB4-101A-B69C-00AA00341D07");
struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

// GetGUID's one kind: the IID of the object's default outgoing (event) interface.
constexpr ULONG GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

QX_INTERFACE(IProvideClassInfo2, IProvideClassInfo, "A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
struct IProvideClassInfo2 : IProvideClassInfo {
  // S_OK with the IID for GUIDKIND_DEFAULT_SOURCE_DISP_IID on an object that raises events;
  // otherwise GUID_NULL and E_FAIL (E_POINTER for no out argument).
  virtual HRESULT GetGUID(ULONG kind, GUID* guid) = 0;
};

namespace qxcom {

// ---- the rules of a table's dispatch ---------------------------------------------------------
// How the IDispatch of an interface reads calls. The defaults are the platform's standard
// dispatch: GetIDsOfNames takes a member name and that member's parameter names, Invoke answers
// S_OK for a member's success and DISP_E_EXCEPTION for its failure. Either way a failing
// member's status, and the thread's error information when there is some, fill the caller's
// EXCEPINFO. An object that serves IDispatch by rules of its own declares those it needs, once,
// with its interface's table.
struct DispatchRules {
  // GetIDsOfNames looks every name up on its own, ignoring case, in the interface's name table:
  // member names (a property also with the prefixes get_ and put_) with their DISPIDs and
  // parameter names (the result included) with their positions, in table order, the first
  // match counting. The first unknown name ends the call with DISP_E_UNKNOWNNAME.
  bool nameTable = false;
  // Invoke reads the parameter block before it looks for the member: none is
  // DISP_E_BADVARTYPE; more arguments than the interface's largest member takes (its result
  // included) DISP_E_BADPARAMCOUNT; a named position outside the arguments DISP_E_PARAMNOTFOUND.
  // A method is called whatever the flags.
  bool checkCallFirst = false;
  // With checkCallFirst: the property-put marker as the first named argument names the last
  // parameter of any call, a method's too. Otherwise the marker belongs to property puts only,
  // and elsewhere it is a named position outside the arguments.
  bool putMarkerOnAnyCall = false;
  // Invoke returns the member's own status: a positive refusal passes unchanged and a failure
  // is not turned into DISP_E_EXCEPTION.
  bool memberStatus = false;
  // An argument for a parameter of an interface type (other than IUnknown and IDispatch) must
  // be an object that answers that interface; otherwise DISP_E_TYPEMISMATCH.
  bool requireInterfaces = false;
  // ULONG parameters take the bits of a 4-byte integer (an unsigned value as it is), and ULONG
  // results are delivered as 4-byte integers (VT_I4).
  bool ulongAsLong = false;
};

// ---- the member tables ---------------------------------------------------------------------
enum class MemberKind : int32_t {
  Method = INVOKE_FUNC,
  PropertyGet = INVOKE_PROPERTYGET,
  PropertyPut = INVOKE_PROPERTYPUT,
  PropertyPutRef = INVOKE_PROPERTYPUTREF,
};

struct ParamDesc {
  VARTYPE vt;    // with VT_BYREF for [out] parameters
  USHORT flags;  // PARAMFLAG_*
  const char16_t* name;
};

// A parameter's name in a table entry; QX_OPTIONAL marks an optional one.
struct ParamName {
  constexpr ParamName(const char16_t* n) : name(n) {}  // implicit: plain names are written as they are
  constexpr ParamName(const char16_t* n, bool opt) : name(n), optional(opt) {}
  const char16_t* name;
  bool optional = false;
};

// Calls the member on `self` with arguments already in declaration order (in-parameters as
// given by the caller, out-parameters as by-reference variants) and stores the retval. When an
// argument cannot be converted, *badArg is its index in declaration order.
using InvokeThunk = HRESULT (*)(IDispatch* self, const DispatchRules& rules, VARIANT** args, VARIANT* result,
                                UINT* badArg);

struct MemberDesc {
  const char16_t* name = nullptr;
  DISPID id = 0;
  MemberKind kind = MemberKind::Method;
  std::vector<ParamDesc> params;       // without the retval
  VARTYPE result = VT_VOID;            // type of the retval, VT_VOID when none
  const char16_t* resultName = nullptr;
  InvokeThunk thunk = nullptr;         // null: cannot be invoked late-bound
  WORD flags = 0;                      // FUNCFLAG_*

  // The trailing optional parameters.
  size_t OptionalCount() const;
  // Arguments the member takes late-bound, its result included.
  size_t ArgumentCount() const { return params.size() + (result != VT_VOID ? 1 : 0); }
};

struct QXCOM_API InterfaceDesc {
  InterfaceDesc(const char16_t* name, const IID& iid, const InterfaceDesc* base, const DispatchRules& rules,
                std::initializer_list<MemberDesc> own);
  InterfaceDesc(const InterfaceDesc&) = delete;
  InterfaceDesc& operator=(const InterfaceDesc&) = delete;
  const char16_t* name;
  IID iid;
  const InterfaceDesc* base;
  DispatchRules rules;
  std::vector<MemberDesc> own;
  std::vector<const MemberDesc*> all;  // base members first, each interface in vtable order
  UINT largestArgumentCount = 0;      // over the members that can be called late-bound

  struct NamedId {
    std::u16string name;
    DISPID id;
  };
  // With rules.nameTable: the name table in lookup order, each name once.
  std::vector<NamedId> names;

  // Lookups over `all`; null when absent. Names compare case-insensitively.
  QXCOM_API const MemberDesc* Find(DISPID id, MemberKind kind) const;
  QXCOM_API const MemberDesc* FindName(std::u16string_view name) const;
  // Whether this interface is `other` or derives from it.
  bool DerivesFrom(const IID& other) const;
};

// The dispatch implementation shared by every dual object, by the rules of its table.
QXCOM_API HRESULT DispGetIDsOfNames(const InterfaceDesc& desc, LPOLESTR* names, UINT count,
                                    DISPID* ids);
QXCOM_API HRESULT DispInvoke(IDispatch* self, const InterfaceDesc& desc, DISPID id, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);
// Type information of an interface table (one object per table, alive for the process).
QXCOM_API ITypeInfo* TypeInfoFor(const InterfaceDesc& desc);

struct CoClassDesc {
  const char16_t* name;
  CLSID clsid;
  std::vector<const InterfaceDesc*> interfaces;  // default first
};
QXCOM_API ITypeInfo* TypeInfoFor(const CoClassDesc& desc);

// ---- argument marshalling ------------------------------------------------------------------
template <class T>
struct IsInterfacePtr : std::false_type {};
template <class T>
  requires std::is_base_of_v<IUnknown, T>
struct IsInterfacePtr<T*> : std::true_type {};

template <class T>
constexpr VARTYPE AutoVt() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, VARIANT_BOOL>) return VT_BOOL;
  else if constexpr (std::is_enum_v<U>) return VT_I4;
  else if constexpr (std::is_same_v<U, int8_t> || std::is_same_v<U, char>) return VT_I1;
  else if constexpr (std::is_same_v<U, uint8_t>) return VT_UI1;
  else if constexpr (std::is_same_v<U, int16_t>) return VT_I2;
  else if constexpr (std::is_same_v<U, uint16_t>) return VT_UI2;
  else if constexpr (std::is_same_v<U, int32_t>) return VT_I4;
  else if constexpr (std::is_same_v<U, uint32_t>) return VT_UI4;
  else if constexpr (std::is_same_v<U, int64_t> || std::is_same_v<U, long long>) return VT_I8;
  else if constexpr (std::is_same_v<U, uint64_t> || std::is_same_v<U, unsigned long long>) return VT_UI8;
  else if constexpr (std::is_same_v<U, float>) return VT_R4;
  else if constexpr (std::is_same_v<U, double>) return VT_R8;
  else if constexpr (std::is_same_v<U, BSTR>) return VT_BSTR;
  else if constexpr (std::is_same_v<U, VARIANT>) return VT_VARIANT;
  else if constexpr (std::is_same_v<U, SAFEARRAY*>) return VT_SAFEARRAY;
  else if constexpr (IsInterfacePtr<U>::value) {
    if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<U>>) return VT_DISPATCH;
    else return VT_UNKNOWN;
  } else return VT_PTR;
}

// Whether a parameter type is an [out] pointer to an automation type.
template <class T>
constexpr bool IsOutParam() {
  if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_pointer_t<T>;
    if (std::is_const_v<P> || std::is_base_of_v<IUnknown, P>) return false;
    // A pointer to an automation type, or to a raw pointer (an [out] VT_PTR).
    return AutoVt<P>() != VT_PTR || std::is_pointer_v<P>;
  }
  return false;
}

// The argument that stands for an optional parameter the caller left out.
QXCOM_API VARIANT* MissingArgument();

// Converts one in-argument to the C++ type T; holds any converted copy until the call ends.
template <class T>
class InArg {
 public:
  HRESULT Load(VARIANT* src, const DispatchRules& rules) {
    constexpr VARTYPE vt = AutoVt<T>();
    if constexpr (vt == VT_VARIANT) {
      return VariantCopyInd(&v_, src);
    } else if constexpr (vt == VT_SAFEARRAY) {
      VARIANT* s = src;
      if (s->vt == (VT_BYREF | VT_VARIANT)) s = s->pvarVal;
      if (s->vt & VT_ARRAY) return VariantCopyInd(&v_, s);
      if (s->vt == VT_EMPTY || s->vt == VT_NULL) return S_OK;  // a null array
      return DISP_E_TYPEMISMATCH;
    } else if constexpr (vt == VT_PTR) {
      return DISP_E_BADVARTYPE;
    } else if constexpr (vt == VT_UI4) {
      if (SUCCEEDED(VariantChangeType(&v_, src, 0, VT_UI4))) return S_OK;
      // The bits of a 4-byte integer, where the table's rules say so.
      if (rules.ulongAsLong && SUCCEEDED(VariantChangeType(&v_, src, 0, VT_I4))) return S_OK;
      return DISP_E_TYPEMISMATCH;
    } else {
      if (FAILED(VariantChangeType(&v_, src, 0, vt))) return DISP_E_TYPEMISMATCH;
      if constexpr (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        using I = std::remove_pointer_t<T>;
        if constexpr (!std::is_same_v<I, IUnknown> && !std::is_same_v<I, IDispatch>) {
          // A typed interface argument: ask the object for that interface.
          if (v_.punkVal) v_.punkVal->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&typed_));
          if (rules.requireInterfaces && !typed_) return DISP_E_TYPEMISMATCH;
        }
      }
      return S_OK;
    }
  }
  T Get() {
    constexpr VARTYPE vt = AutoVt<T>();
    if constexpr (vt == VT_VARIANT) return v_;
    else if constexpr (vt == VT_SAFEARRAY) return (v_.vt & VT_ARRAY) ? v_.parray : nullptr;
    else if constexpr (vt == VT_PTR) return T{};
    else if constexpr (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      using I = std::remove_pointer_t<T>;
      if constexpr (std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>) return static_cast<T>(v_.punkVal);
      else return static_cast<T>(typed_);
    } else {
      T out;
      std::memcpy(&out, &v_.llVal, sizeof(T));
      return out;
    }
  }
  ~InArg() {
    if (typed_) typed_->Release();
    VariantClear(&v_);
  }
  InArg() { VariantInit(&v_); }

 private:
  VARIANT v_;
  IUnknown* typed_ = nullptr;
};

// A put's value passed as a pointer to it (SAFEARRAY**): converted as the value, handed over
// by address.
template <class T>
class InRefArg {
 public:
  HRESULT Load(VARIANT* src, const DispatchRules& rules) { return in_.Load(src, rules); }
  T* Get() {
    value_ = in_.Get();
    return &value_;
  }

 private:
  InArg<T> in_;
  T value_{};
};

// An [out] argument that is not the retval: the caller passes a by-reference variant.
template <class P>
class OutArg {
 public:
  HRESULT Load(VARIANT* src, const DispatchRules&) {
    constexpr VARTYPE vt = AutoVt<P>() == VT_SAFEARRAY ? (VT_ARRAY | VT_UI1) : AutoVt<P>();
    if (!(src->vt & VT_BYREF)) return DISP_E_TYPEMISMATCH;
    if constexpr (AutoVt<P>() == VT_SAFEARRAY) {
      if (!(src->vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    } else if ((src->vt & ~VT_BYREF) != vt) {
      return DISP_E_TYPEMISMATCH;
    }
    ptr_ = static_cast<P*>(src->byref);
    return S_OK;
  }
  P* Get() { return ptr_; }

 private:
  P* ptr_ = nullptr;
};

// A put's value given as a raw pointer: listed as VT_PTR, never called late-bound.
template <class T>
class RawPtrArg {
 public:
  HRESULT Load(VARIANT*, const DispatchRules&) { return DISP_E_BADVARTYPE; }
  T Get() { return nullptr; }
};

template <class T>
struct ArgSlot {
  using type = InArg<T>;
};
template <class T>
  requires(IsOutParam<T>())
struct ArgSlot<T> {
  using type = OutArg<std::remove_pointer_t<T>>;
};

// The value parameter of a put: never an [out] parameter.
template <class T>
struct PutValueSlot {
  using type = std::conditional_t<IsOutParam<T>(), RawPtrArg<T>, InArg<T>>;
};
template <>
struct PutValueSlot<SAFEARRAY**> {
  using type = InRefArg<SAFEARRAY*>;
};

// Stores a retval of type R into a VARIANT, handing over ownership.
template <class R>
void StoreResult(R& value, VARIANT* result, const DispatchRules& rules) {
  constexpr VARTYPE vt = AutoVt<R>();
  if constexpr (vt == VT_VARIANT) {
    *result = value;
  } else if constexpr (vt == VT_SAFEARRAY) {
    VARTYPE element = VT_UI1;
    if (value) SafeArrayGetVartype(value, &element);
    result->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    result->parray = value;
  } else if constexpr (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    result->vt = vt;
    result->punkVal = value;
  } else {
    result->vt = (vt == VT_UI4 && rules.ulongAsLong) ? static_cast<VARTYPE>(VT_I4) : vt;
    result->llVal = 0;
    std::memcpy(&result->llVal, &value, sizeof(R));
  }
}

template <class R>
void InitResult(R& value) {
  if constexpr (AutoVt<R>() == VT_VARIANT) VariantInit(&value);
  else value = R{};
}

// Loads every argument slot in order; stops at the first that fails and names it.
template <class Slots, size_t... N>
HRESULT LoadArgs(Slots& slots, const DispatchRules& rules, VARIANT** args, UINT* badArg,
                 std::index_sequence<N...>) {
  HRESULT hr = S_OK;
  (void)slots;
  (void)rules;
  (void)args;
  (void)badArg;
  ((SUCCEEDED(hr) ? ((hr = std::get<N>(slots).Load(args[N], rules)), (FAILED(hr) ? (*badArg = N, 0) : 0)) : 0),
   ...);
  return hr;
}

// How a member's parameters travel: a method or get may end in its retval; a put ends in its
// value.
enum class Tail { None, Retval, PutValue };

template <class T, Tail tail, bool last>
struct SlotFor {
  using type = typename ArgSlot<T>::type;
};
template <class T>
struct SlotFor<T, Tail::PutValue, true> {
  using type = typename PutValueSlot<T>::type;
};

template <auto Fn, Tail tail>
struct Thunk;

template <class I, class... A, HRESULT (I::*Fn)(A...), Tail tail>
  requires(tail != Tail::Retval)
struct Thunk<Fn, tail> {
  template <size_t... N>
  static HRESULT CallAll(IDispatch* self, const DispatchRules& rules, VARIANT** args, UINT* badArg,
                         std::index_sequence<N...> seq) {
    std::tuple<typename SlotFor<A, tail, N + 1 == sizeof...(A)>::type...> slots;
    HRESULT hr = LoadArgs(slots, rules, args, badArg, seq);
    if (FAILED(hr)) return hr;
    I* target = static_cast<I*>(self);
    return (target->*Fn)(std::get<N>(slots).Get()...);
  }
  static HRESULT Call(IDispatch* self, const DispatchRules& rules, VARIANT** args, VARIANT*, UINT* badArg) {
    return CallAll(self, rules, args, badArg, std::index_sequence_for<A...>{});
  }
};

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct Thunk<Fn, Tail::Retval> {
  template <size_t... N, class... Lead>
  static HRESULT CallLead(IDispatch* self, const DispatchRules& rules, VARIANT** args, VARIANT* result,
                          UINT* badArg, std::index_sequence<N...> seq, std::tuple<Lead...>*) {
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    using R = std::remove_pointer_t<Last>;
    std::tuple<typename ArgSlot<Lead>::type...> slots;
    HRESULT hr = LoadArgs(slots, rules, args, badArg, seq);
    if (FAILED(hr)) return hr;
    R value;
    InitResult(value);
    I* target = static_cast<I*>(self);
    hr = (target->*Fn)(std::get<N>(slots).Get()..., &value);
    if (SUCCEEDED(hr) && result) {
      StoreResult(value, result, rules);
    } else {
      // Nobody takes the value: free what the callee handed out.
      VARIANT tmp;
      VariantInit(&tmp);
      if (SUCCEEDED(hr)) StoreResult(value, &tmp, rules);
      VariantClear(&tmp);
    }
    return hr;
  }
  template <class Tuple, size_t... K>
  static auto LeadTypes(std::index_sequence<K...>) -> std::tuple<std::tuple_element_t<K, Tuple>...>*;

  static HRESULT Call(IDispatch* self, const DispatchRules& rules, VARIANT** args, VARIANT* result, UINT* badArg) {
    using Lead = decltype(LeadTypes<std::tuple<A...>>(std::make_index_sequence<sizeof...(A) - 1>{}));
    return CallLead(self, rules, args, result, badArg, std::make_index_sequence<sizeof...(A) - 1>{}, Lead{});
  }
};

template <class A, Tail tail>
ParamDesc DescribeParam(const char16_t* name) {
  if constexpr (tail == Tail::PutValue && std::is_same_v<A, SAFEARRAY**>) {
    return {static_cast<VARTYPE>(VT_SAFEARRAY | VT_BYREF), PARAMFLAG_FIN, name};
  } else if constexpr (tail == Tail::PutValue && IsOutParam<A>()) {
    return {VT_PTR, PARAMFLAG_FIN, name};
  } else if constexpr (IsOutParam<A>()) {
    using P = std::remove_pointer_t<A>;
    VARTYPE vt = AutoVt<P>();
    return {static_cast<VARTYPE>(vt | VT_BYREF),
            static_cast<USHORT>(PARAMFLAG_FOUT | (tail == Tail::Retval ? PARAMFLAG_FRETVAL : 0)), name};
  } else {
    return {AutoVt<A>(), PARAMFLAG_FIN, name};
  }
}

// Marks the parameters named optional (PARAMFLAG_FOPT). Only trailing VARIANTs can be: a table
// that breaks this is a programming error and stops the process when the table is built.
QXCOM_API void MarkOptionalParams(MemberDesc& m, std::initializer_list<ParamName> names);

// Builds the description of one member from its member-function pointer.
template <auto Fn>
struct Member;

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct Member<Fn> {
  static constexpr size_t kArgs = sizeof...(A);
  static constexpr bool LastIsOut() {
    if constexpr (kArgs == 0) return false;
    else return IsOutParam<std::tuple_element_t<kArgs - 1, std::tuple<A...>>>();
  }

  template <MemberKind kind>
  static MemberDesc Make(const char16_t* name, DISPID id, std::initializer_list<ParamName> names) {
    constexpr bool put = kind == MemberKind::PropertyPut || kind == MemberKind::PropertyPutRef;
    constexpr Tail tail = put ? Tail::PutValue : LastIsOut() ? Tail::Retval : Tail::None;
    MemberDesc m;
    m.name = name;
    m.id = id;
    m.kind = kind;
    const ParamName* n = names.begin();
    size_t i = 0;
    auto next = [&]() -> const char16_t* { return i < names.size() ? n[i++].name : nullptr; };
    size_t k = 0;  // the last parameter is described as the member's tail
    (m.params.push_back(++k == kArgs ? DescribeParam<A, tail>(next()) : DescribeParam<A, Tail::None>(next())), ...);
    (void)next;  // members without parameters never call it
    (void)k;
    if constexpr (tail == Tail::Retval) {
      m.result = static_cast<VARTYPE>(m.params.back().vt & ~VT_BYREF);
      m.resultName = m.params.back().name;
      m.params.pop_back();
    }
    MarkOptionalParams(m, names);
    bool callable = m.result != VT_PTR;
    for (const ParamDesc& p : m.params)
      if ((p.vt & VT_TYPEMASK) == VT_PTR) callable = false;
    m.thunk = callable ? &Thunk<Fn, tail>::Call : nullptr;
    return m;
  }
};

// Dual-interface implementation: serves IDispatch of interface I from I's table.
template <class I>
class Dual : public I {
 public:
  using Interface = I;
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (!info) return E_POINTER;
    *info = TypeInfoFor(InterfaceTraits<I>::Table());
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(InterfaceTraits<I>::Table(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    return DispInvoke(static_cast<IDispatch*>(static_cast<I*>(this)), InterfaceTraits<I>::Table(),
                      id, flags, params, result, excep, argErr);
  }
};

}  // namespace qxcom

// One entry of a dispatch table; `Interface` names the table's interface. The names that follow
// the DISPID are the parameters' names in declaration order.
#define QX_METHOD(NAME, ID, ...) \
  ::qxcom::Member<&Interface::NAME>::template Make<::qxcom::MemberKind::Method>(u"" #NAME, ID, {__VA_ARGS__})
// A property with a get and a put: one entry for both (its names serve both).
#define QX_PROP(NAME, ID, ...) QX_GET(NAME, ID, __VA_ARGS__), QX_PUT(NAME, ID, __VA_ARGS__)
// A read-only property.
#define QX_GET(NAME, ID, ...)                                                                      \
  ::qxcom::Member<&Interface::get_##NAME>::template Make<::qxcom::MemberKind::PropertyGet>(u"" #NAME, ID, \
                                                                                  {__VA_ARGS__})
// A write-only property.
#define QX_PUT(NAME, ID, ...)                                                                      \
  ::qxcom::Member<&Interface::put_##NAME>::template Make<::qxcom::MemberKind::PropertyPut>(u"" #NAME, ID, \
                                                                                  {__VA_ARGS__})
#define QX_PUTREF(NAME, ID, ...)                                                                  \
  ::qxcom::Member<&Interface::putref_##NAME>::template Make<::qxcom::MemberKind::PropertyPutRef>(u"" #NAME, ID, \
                                                                                      {__VA_ARGS__})
// An optional parameter (a trailing VARIANT).
#define QX_OPTIONAL(NAME) ::qxcom::ParamName(NAME, true)

// Defines the table of interface I by the platform's standard dispatch rules; its base's table
// supplies the inherited members.
#define QX_DISPATCH_TABLE(I, ...) QX_DISPATCH_TABLE_RULES(I, ::qxcom::DispatchRules{}, __VA_ARGS__)
// The same for an interface whose objects serve IDispatch by the rules RULES (a
// qxcom::DispatchRules constant). The table is a template on a dummy parameter, so a file that
// includes the interface's header instantiates the members' descriptions and call thunks only if
// it asks for the table; they are the larger part of the interface headers' compile time.
#define QX_DISPATCH_TABLE_RULES(I, RULES, ...)                                                     \
  template <class D>                                                                               \
  const ::qxcom::InterfaceDesc& qxcom::InterfaceTraits<I>::Table() {                              \
    using Interface = typename ::qxcom::DependOn<I, D>::type;                                      \
    static const ::qxcom::InterfaceDesc desc(                                                      \
        u"" #I, IID_##I, &::qxcom::InterfaceTraits<typename ::qxcom::InterfaceTraits<Interface>::Base>::Table(), \
        RULES, {__VA_ARGS__});                                                                     \
    return desc;                                                                                   \
  }
