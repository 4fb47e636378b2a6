#pragma once
// CQXH264VideoFormat: the H.264 encoder settings (MediaType 253).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXH264VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXH264VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_H264_VIDEO);
    CQXH264VideoFormatImpl::SetDefaultProperties();
  }
};

class CQXH264VideoFormat : public CQXH264VideoFormatImpl<CQXH264VideoFormat, IQXH264VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXH264VideoFormat;
  static constexpr const char16_t* kName = u"CQXH264VideoFormat";
};

}  // namespace formatdesk
