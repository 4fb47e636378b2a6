#pragma once
// CQXH263VideoFormat: the H.263 video encoder settings (MediaType 251).
#include "formats/video_format_impl.h"

namespace formatdesk {

// The class's own level: its properties, their defaults, copies and named parameters.
template <class Derived, class Interface>
class CQXH263VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  HRESULT SetDefaultProperties() override { return Base::SetDefaultProperties(); }
  HRESULT CreateDuplicate(IQXMediaFormat** result) override { return Base::CreateDuplicate(result); }
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override { return Base::SetPropertiesByFormat(source); }

 protected:
  CQXH263VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_H263_VIDEO);
    CQXH263VideoFormatImpl::SetDefaultProperties();
  }
};

class CQXH263VideoFormat : public CQXH263VideoFormatImpl<CQXH263VideoFormat, IQXH263VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXH263VideoFormat;
  static constexpr const char16_t* kName = u"CQXH263VideoFormat";
};

}  // namespace formatdesk
