#pragma once
// IUnknown, IClassFactory and the interface traits that tie an interface to its IID.
#include "qxcom/types.h"

namespace qxcom {
struct InterfaceDesc;

// Specialised for every interface by QX_INTERFACE: its IID and its base interface.
template <class I>
struct InterfaceTraits;

// T, named through D: makes an expression that uses T depend on a template parameter, so that
// its templates are instantiated only where the template that holds it is.
template <class T, class D>
struct DependOn {
  using type = T;
};

template <class I>
constexpr const IID& IidOf() {
  return InterfaceTraits<I>::iid;
}
}  // namespace qxcom

// Declares interface I deriving from BASE with the IID given as text, and IID_I.
// The interface body follows with `struct I : BASE { ... };`.
#define QX_INTERFACE(I, BASE, IIDTEXT)                          \
  struct I;                                                     \
  inline constexpr IID IID_##I = ::qxcom::MakeGuid(IIDTEXT);    \
  template <>                                                   \
  struct qxcom::InterfaceTraits<I> {                            \
    using Base = BASE;                                          \
    static constexpr const IID& iid = IID_##I;                  \
    static constexpr const char16_t* name = u"" #I;             \
    template <class D = void>                                   \
    static const ::qxcom::InterfaceDesc& Table();               \
  }

struct IUnknown;
template <>
struct qxcom::InterfaceTraits<IUnknown> {
  using Base = void;
  static constexpr IID iid = ::qxcom::MakeGuid("00000000-0000-0000-C000-000000000046");
  static constexpr const char16_t* name = u"IUnknown";
  QXCOM_API static const ::qxcom::InterfaceDesc& Table();
};
inline constexpr IID IID_IUnknown = qxcom::InterfaceTraits<IUnknown>::iid;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(qxcom::IidOf<Q>(), reinterpret_cast<void**>(pp));
  }

 protected:
  ~IUnknown() = default;
};

QX_INTERFACE(IClassFactory, IUnknown, "00000001-0000-0000-C000-000000000046");
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;
};
