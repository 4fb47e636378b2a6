#pragma once
// CQXVPXVideoFormat: the VPX encoder settings (MediaType 259).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXVPXVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXVPXVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_VPX_VIDEO);
    CQXVPXVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXVPXVideoFormat : public CQXVPXVideoFormatImpl<CQXVPXVideoFormat, IQXVPXVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVPXVideoFormat;
  static constexpr const char16_t* kName = u"CQXVPXVideoFormat";
};

}  // namespace formatdesk
