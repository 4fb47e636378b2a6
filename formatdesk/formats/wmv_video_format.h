#pragma once
// CQXWMVVideoFormat: the Windows Media video settings (MediaType 255).
#include "formats/format_fields.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The Windows Media video settings in interface order, with their defaults.
#define QX_WMV_FIELDS(F)           \
  F(Bool, HasSMPTE, VARIANT_FALSE) \
  F(Long, BufferWindow, 3000)      \
  F(Long, Format, 0)               \
  F(Long, Quality, 100)            \
  F(Bool, IsVBR, VARIANT_FALSE)    \
  F(Long, Mode, 0)                 \
  F(Long, MaxBitrate, 1000000)     \
  F(Long, MaxBuffer, 10000)        \
  F(Long, KeyInterval, 8)          \
  F(Long, VBRQuality, 100)
QX_FORMAT_FIELDS(WMVFields, IQXWMVVideoFormat, QX_WMV_FIELDS);

// The class's own level: its properties, their defaults and copies.
template <class Derived, class Interface>
class CQXWMVVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_WMV_FIELDS)

  // The video defaults, then the class's own.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    values_.SetDefaults();
    return S_OK;
  }

  // A new object of the class with the video values and the class's own.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXWMVVideoFormat>(result, values_);
  }
  // The shared video values of any video format; the class's own from one of its class.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    fields::CopyFrom<IQXWMVVideoFormat>(source, values_);
    return S_OK;
  }

 protected:
  CQXWMVVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_WMV_VIDEO);
    CQXWMVVideoFormatImpl::SetDefaultProperties();
  }

 private:
  WMVFields values_;
};

class CQXWMVVideoFormat : public CQXWMVVideoFormatImpl<CQXWMVVideoFormat, IQXWMVVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXWMVVideoFormat;
  static constexpr const char16_t* kName = u"CQXWMVVideoFormat";
};

}  // namespace formatdesk
