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
//     virtual HRESULT Resize(LONG width, LONG height, VARIANT_BOOL* done) = 0;
//   };
//   QX_DISPATCH_TABLE(IQXThing,
//     QX_GET(Size, 1), QX_PUT(Size, 1),
//     QX_METHOD(Resize, 2, u"width", u"height", u"done"));
//
// Argument and result types come from the member-function pointer: integers of each width,
// float, double, VARIANT_BOOL, BSTR, VARIANT, SAFEARRAY*, interface pointers, enums (as VT_I4);
// a trailing pointer parameter of a method is its [out, retval]. Other pointers (raw buffers)
// are listed as VT_PTR and cannot be called late-bound.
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
enum : USHORT { PARAMFLAG_NONE = 0, PARAMFLAG_FIN = 1, PARAMFLAG_FOUT = 2, PARAMFLAG_FRETVAL = 8 };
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

namespace qxcom {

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

// Calls the member on `self` with arguments already in declaration order (in-parameters as
// given by the caller, out-parameters as by-reference variants) and stores the retval. When an
// argument cannot be converted, *badArg is its index in declaration order.
using InvokeThunk = HRESULT (*)(IDispatch* self, VARIANT** args, VARIANT* result, UINT* badArg);

struct MemberDesc {
  const char16_t* name = nullptr;
  DISPID id = 0;
  MemberKind kind = MemberKind::Method;
  std::vector<ParamDesc> params;  // without the retval
  VARTYPE result = VT_VOID;       // type of the retval, VT_VOID when none
  InvokeThunk thunk = nullptr;    // null: cannot be invoked late-bound
  WORD flags = 0;                 // FUNCFLAG_*
};

struct QXCOM_API InterfaceDesc {
  InterfaceDesc(const char16_t* name, const IID& iid, const InterfaceDesc* base,
                std::initializer_list<MemberDesc> own);
  InterfaceDesc(const InterfaceDesc&) = delete;
  InterfaceDesc& operator=(const InterfaceDesc&) = delete;
  const char16_t* name;
  IID iid;
  const InterfaceDesc* base;
  std::vector<MemberDesc> own;
  std::vector<const MemberDesc*> all;  // base members first, each interface in vtable order

  // Lookups over `all`; null when absent. Names compare case-insensitively.
  QXCOM_API const MemberDesc* Find(DISPID id, MemberKind kind) const;
  QXCOM_API const MemberDesc* FindName(std::u16string_view name) const;
  // Whether this interface is `other` or derives from it.
  bool DerivesFrom(const IID& other) const;
};

// The dispatch implementation shared by every dual object.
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

// Converts one in-argument to the C++ type T; holds any converted copy until the call ends.
template <class T>
class InArg {
 public:
  HRESULT Load(VARIANT* src) {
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
    } else {
      HRESULT hr = VariantChangeType(&v_, src, 0, vt);
      return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
    }
  }
  T Get() {
    constexpr VARTYPE vt = AutoVt<T>();
    if constexpr (vt == VT_VARIANT) return v_;
    else if constexpr (vt == VT_SAFEARRAY) return (v_.vt & VT_ARRAY) ? v_.parray : nullptr;
    else if constexpr (vt == VT_PTR) return T{};
    else if constexpr (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      // A typed interface argument: ask the object for that interface.
      using I = std::remove_pointer_t<T>;
      if (!v_.punkVal) return nullptr;
      if constexpr (std::is_same_v<I, IUnknown> || std::is_same_v<I, IDispatch>) {
        return static_cast<T>(v_.punkVal);
      } else {
        I* typed = nullptr;
        if (SUCCEEDED(v_.punkVal->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&typed))))
          typed_ = typed;
        return typed;
      }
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

// An [out] argument that is not the retval: the caller passes a by-reference variant.
template <class P>
class OutArg {
 public:
  HRESULT Load(VARIANT* src) {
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

template <class T>
struct ArgSlot {
  using type = InArg<T>;
};
template <class T>
  requires(IsOutParam<T>())
struct ArgSlot<T> {
  using type = OutArg<std::remove_pointer_t<T>>;
};

// Stores a retval of type R into a VARIANT, handing over ownership.
template <class R>
void StoreResult(R& value, VARIANT* result) {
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
    result->vt = vt;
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
HRESULT LoadArgs(Slots& slots, VARIANT** args, UINT* badArg, std::index_sequence<N...>) {
  HRESULT hr = S_OK;
  (void)slots;
  (void)args;
  (void)badArg;
  ((SUCCEEDED(hr) ? ((hr = std::get<N>(slots).Load(args[N])), (FAILED(hr) ? (*badArg = N, 0) : 0)) : 0), ...);
  return hr;
}

template <class I, class... A, size_t... N>
HRESULT CallWithArgs(HRESULT (I::*fn)(A...), IDispatch* self, VARIANT** args, UINT* badArg,
                     std::index_sequence<N...> seq) {
  std::tuple<typename ArgSlot<A>::type...> slots;
  HRESULT hr = LoadArgs(slots, args, badArg, seq);
  if (FAILED(hr)) return hr;
  I* target = static_cast<I*>(self);
  return (target->*fn)(std::get<N>(slots).Get()...);
}

template <auto Fn, bool HasRetval>
struct Thunk;

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct Thunk<Fn, false> {
  static HRESULT Call(IDispatch* self, VARIANT** args, VARIANT*, UINT* badArg) {
    return CallWithArgs(Fn, self, args, badArg, std::index_sequence_for<A...>{});
  }
};

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct Thunk<Fn, true> {
  template <size_t... N, class... Lead>
  static HRESULT CallLead(IDispatch* self, VARIANT** args, VARIANT* result, UINT* badArg,
                          std::index_sequence<N...> seq, std::tuple<Lead...>*) {
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
    using R = std::remove_pointer_t<Last>;
    std::tuple<typename ArgSlot<Lead>::type...> slots;
    HRESULT hr = LoadArgs(slots, args, badArg, seq);
    if (FAILED(hr)) return hr;
    R value;
    InitResult(value);
    I* target = static_cast<I*>(self);
    hr = (target->*Fn)(std::get<N>(slots).Get()..., &value);
    if (SUCCEEDED(hr) && result) {
      StoreResult(value, result);
    } else {
      // Nobody takes the value: free what the callee handed out.
      VARIANT tmp;
      VariantInit(&tmp);
      if (SUCCEEDED(hr)) StoreResult(value, &tmp);
      VariantClear(&tmp);
    }
    return hr;
  }
  template <class Tuple, size_t... K>
  static auto LeadTypes(std::index_sequence<K...>) -> std::tuple<std::tuple_element_t<K, Tuple>...>*;

  static HRESULT Call(IDispatch* self, VARIANT** args, VARIANT* result, UINT* badArg) {
    using Lead = decltype(LeadTypes<std::tuple<A...>>(std::make_index_sequence<sizeof...(A) - 1>{}));
    return CallLead(self, args, result, badArg, std::make_index_sequence<sizeof...(A) - 1>{}, Lead{});
  }
};

template <class A>
ParamDesc DescribeParam(const char16_t* name, bool retval) {
  if constexpr (IsOutParam<A>()) {
    using P = std::remove_pointer_t<A>;
    VARTYPE vt = AutoVt<P>();
    return {static_cast<VARTYPE>(vt | VT_BYREF),
            static_cast<USHORT>(PARAMFLAG_FOUT | (retval ? PARAMFLAG_FRETVAL : 0)), name};
  } else {
    return {AutoVt<A>(), PARAMFLAG_FIN, name};
  }
}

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

  static MemberDesc Make(const char16_t* name, DISPID id, MemberKind kind,
                         std::initializer_list<const char16_t*> names) {
    constexpr bool retval = LastIsOut();
    MemberDesc m;
    m.name = name;
    m.id = id;
    m.kind = kind;
    const char16_t* const* n = names.begin();
    size_t i = 0;
    auto next = [&]() -> const char16_t* { return i < names.size() ? n[i++] : nullptr; };
    (m.params.push_back(DescribeParam<A>(next(), false)), ...);
    (void)next;  // members without parameters never call it
    if constexpr (retval) {
      m.result = static_cast<VARTYPE>(m.params.back().vt & ~VT_BYREF);
      m.params.pop_back();
    }
    bool callable = m.result != VT_PTR;
    for (const ParamDesc& p : m.params)
      if ((p.vt & VT_TYPEMASK) == VT_PTR) callable = false;
    m.thunk = callable ? &Thunk<Fn, retval>::Call : nullptr;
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
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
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

// One entry of a dispatch table; `Interface` names the table's interface.
#define QX_GET(NAME, ID, ...) \
  ::qxcom::Member<&Interface::get_##NAME>::Make(u"" #NAME, ID, ::qxcom::MemberKind::PropertyGet, {__VA_ARGS__})
#define QX_PUT(NAME, ID, ...) \
  ::qxcom::Member<&Interface::put_##NAME>::Make(u"" #NAME, ID, ::qxcom::MemberKind::PropertyPut, {__VA_ARGS__})
#define QX_PUTREF(NAME, ID, ...)                                             \
  ::qxcom::Member<&Interface::putref_##NAME>::Make(u"" #NAME, ID,            \
                                                   ::qxcom::MemberKind::PropertyPutRef, {__VA_ARGS__})
#define QX_METHOD(NAME, ID, ...) \
  ::qxcom::Member<&Interface::NAME>::Make(u"" #NAME, ID, ::qxcom::MemberKind::Method, {__VA_ARGS__})

// Defines the table of interface I; its base's table supplies the inherited members.
#define QX_DISPATCH_TABLE(I, ...)                                                            \
  inline const ::qxcom::InterfaceDesc& qxcom::InterfaceTraits<I>::Table() {                 \
    using Interface = I;                                                                     \
    static const ::qxcom::InterfaceDesc desc(                                                \
        u"" #I, IID_##I, &::qxcom::InterfaceTraits<::qxcom::InterfaceTraits<I>::Base>::Table(), \
        {__VA_ARGS__});                                                                      \
    return desc;                                                                             \
  }
