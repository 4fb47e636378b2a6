#pragma once
// CQXIntelMediaVideoFormat: the settings of the hardware H.264 encoder (MediaType 260).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXIntelMediaVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXIntelMediaVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_INTEL_MEDIA_VIDEO);
    CQXIntelMediaVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXIntelMediaVideoFormat : public CQXIntelMediaVideoFormatImpl<CQXIntelMediaVideoFormat, IQXIntelMediaVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXIntelMediaVideoFormat;
  static constexpr const char16_t* kName = u"CQXIntelMediaVideoFormat";
};

}  // namespace formatdesk
