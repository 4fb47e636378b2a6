#pragma once
// IDispatch of the frame processing objects. Each object has a static name table that maps
// member names and parameter names (ignoring case) to DISPIDs and parameter positions, a
// largest argument count, and the runtime's member table of its interface, whose thunks convert
// the arguments and call the member. Invoke hands the member's own status back unchanged, also
// a positive refusal; only the dispatch's own refusals are DISP_E_ codes.
#include <span>

#include "qx/framekit.h"

namespace framekit {

struct DispatchName {
  const char16_t* name;
  DISPID id;
};

struct DispatchRules {
  std::span<const DispatchName> names;
  UINT maxArgs;
  // Interface arguments of IDispatch type must be non-null uncompressed frames.
  bool framesRequired;
};

HRESULT ProcessingGetIDsOfNames(const DispatchRules& rules, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT ProcessingInvoke(IDispatch* self, const qxcom::InterfaceDesc& desc, const DispatchRules& rules, DISPID id,
                         WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// Serves IDispatch of interface I with the rules of Traits (a type with `static const
// DispatchRules& Rules()`).
template <class I, class Traits>
class ProcessingDual : public I {
 public:
  using Interface = I;
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (index != 0) return DISP_E_BADINDEX;
    if (!info) return E_POINTER;
    *info = qxcom::TypeInfoFor(qxcom::InterfaceTraits<I>::Table());
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return ProcessingGetIDsOfNames(Traits::Rules(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    return ProcessingInvoke(static_cast<IDispatch*>(static_cast<I*>(this)), qxcom::InterfaceTraits<I>::Table(),
                            Traits::Rules(), id, flags, params, result, excep, argErr);
  }
};

}  // namespace framekit
