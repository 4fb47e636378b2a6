#pragma once
// CQXMPEG4VideoFormat: the MPEG-4 part 2 video encoder settings (MediaType 252).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXMPEG4VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXMPEG4VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG4_VIDEO);
    CQXMPEG4VideoFormatImpl::SetDefaultProperties();
  }
};

class CQXMPEG4VideoFormat : public CQXMPEG4VideoFormatImpl<CQXMPEG4VideoFormat, IQXMPEG4VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG4VideoFormat;
  static constexpr const char16_t* kName = u"CQXMPEG4VideoFormat";
};

}  // namespace formatdesk
