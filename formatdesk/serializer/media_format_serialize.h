#pragma once
// CQXMediaFormatSerialize: saves any format object as one element holding its class
// identifier and settings XML, and creates a format object back from such an element. It has
// no state; its late-bound dispatch follows the rules its interface's table names.
#include "qx/formatdesk.h"

namespace formatdesk {

class CQXMediaFormatSerialize
    : public qxcom::ComClass<CQXMediaFormatSerialize, qxcom::Dual<IQXMediaFormatSerialize>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMediaFormatSerialize;
  static constexpr const char16_t* kName = u"CQXMediaFormatSerialize";

  HRESULT SaveToXML(IUnknown* pUnknown, BSTR XMLNodeName, BSTR* pXML) override;
  HRESULT LoadFromXML(BSTR XML, IUnknown** ppUnknown) override;
};

}  // namespace formatdesk
