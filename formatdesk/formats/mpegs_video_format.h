#pragma once
// CQXMPEGsVideoFormat: the settings of the multi-codec encoder (MediaType 254).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXMPEGsVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXMPEGsVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEGS_VIDEO);
    CQXMPEGsVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXMPEGsVideoFormat : public CQXMPEGsVideoFormatImpl<CQXMPEGsVideoFormat, IQXMPEGsVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEGsVideoFormat;
  static constexpr const char16_t* kName = u"CQXMPEGsVideoFormat";
};

}  // namespace formatdesk
