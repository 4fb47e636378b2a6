#pragma once
// CQXRMVideoFormat: the RealMedia video settings (MediaType 256).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXRMVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXRMVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_RM_VIDEO);
    CQXRMVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXRMVideoFormat : public CQXRMVideoFormatImpl<CQXRMVideoFormat, IQXRMVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXRMVideoFormat;
  static constexpr const char16_t* kName = u"CQXRMVideoFormat";
};

}  // namespace formatdesk
