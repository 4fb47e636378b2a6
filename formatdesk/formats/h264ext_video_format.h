#pragma once
// CQXH264ExtVideoFormat: the extended H.264 encoder settings (MediaType 258), on top of the
// H.264 ones.
#include "formats/h264_video_format.h"

namespace formatdesk {

// The class's own level on top of the whole H.264 level, which runs first on construction.
template <class Derived, class Interface>
class CQXH264ExtVideoFormatImpl : public CQXH264VideoFormatImpl<Derived, Interface> {
  using Base = CQXH264VideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXH264ExtVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_H264EXT_VIDEO);
    CQXH264ExtVideoFormatImpl::SetDefaultProperties();
  }
};

class CQXH264ExtVideoFormat : public CQXH264ExtVideoFormatImpl<CQXH264ExtVideoFormat, IQXH264ExtVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXH264ExtVideoFormat;
  static constexpr const char16_t* kName = u"CQXH264ExtVideoFormat";
};

}  // namespace formatdesk
