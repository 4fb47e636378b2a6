#pragma once
// CQXExternalVideoFormat: the settings of an external compressor (MediaType 257).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXExternalVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXExternalVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_EXTERNAL_VIDEO);
    CQXExternalVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXExternalVideoFormat : public CQXExternalVideoFormatImpl<CQXExternalVideoFormat, IQXExternalVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXExternalVideoFormat;
  static constexpr const char16_t* kName = u"CQXExternalVideoFormat";
};

}  // namespace formatdesk
