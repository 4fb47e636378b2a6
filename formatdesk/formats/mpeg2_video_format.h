#pragma once
// CQXMPEG2VideoFormat: the MPEG-2 video encoder settings (MediaType 250).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXMPEG2VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXMPEG2VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG2_VIDEO);
    CQXMPEG2VideoFormatImpl::SetDefaultProperties();
  }
};

class CQXMPEG2VideoFormat : public CQXMPEG2VideoFormatImpl<CQXMPEG2VideoFormat, IQXMPEG2VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG2VideoFormat;
  static constexpr const char16_t* kName = u"CQXMPEG2VideoFormat";
};

}  // namespace formatdesk
