#pragma once
// CQXMediaFormatSerialize: saves any format object as one element holding its class
// identifier and settings XML, and creates a format object back from such an element. It has
// no state and its own late-bound dispatch.
#include "qx/formatdesk.h"

namespace formatdesk {

class CQXMediaFormatSerialize : public qxcom::ComClass<CQXMediaFormatSerialize, IQXMediaFormatSerialize> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMediaFormatSerialize;
  static constexpr const char16_t* kName = u"CQXMediaFormatSerialize";

  HRESULT SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) override;
  HRESULT LoadFromXML(BSTR XML, IUnknown** ppUnknown) override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override;
};

}  // namespace formatdesk
