#pragma once
// CQXWMVVideoFormat: the Windows Media video settings (MediaType 255).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXWMVVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXWMVVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_WMV_VIDEO);
    CQXWMVVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXWMVVideoFormat : public CQXWMVVideoFormatImpl<CQXWMVVideoFormat, IQXWMVVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXWMVVideoFormat;
  static constexpr const char16_t* kName = u"CQXWMVVideoFormat";
};

}  // namespace formatdesk
