#pragma once
// CQXRMVideoFormat: the RealMedia video settings (MediaType 256).
#include "formats/format_fields.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The RealMedia video settings in interface order, with their defaults. MaxBitrate's follows
// from the video bit rate (SetDefaultProperties).
#define QX_RMV_FIELDS(F)                       \
  F(Long, MaxBitrate, 0)                       \
  F(Long, EncodingType, 0)                     \
  F(Long, Complexity, 2)                       \
  F(Long, Quality, 100)                        \
  F(Double, MaxStartupLatency, 4.0)            \
  F(Double, MaxKeyFrameInterval, 10.0)         \
  F(Bool, EnableLossProtection, VARIANT_FALSE) \
  F(Long, VideoMode, 1)
QX_FORMAT_FIELDS(RMVideoFields, IQXRMVideoFormat, QX_RMV_FIELDS);

// The class's own level: its properties, their defaults and copies.
template <class Derived, class Interface>
class CQXRMVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_RMV_FIELDS)

  // The video defaults, then the class's own; MaxBitrate is the default bit rate plus 30 %.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    values_.SetDefaults();
    LONG bitrate = 0;
    Base::get_Bitrate(&bitrate);
    values_.MaxBitrate = bitrate + bitrate * 30 / 100;
    return S_OK;
  }

  // A new object of the class with the video values and the class's own.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXRMVideoFormat>(result, values_);
  }
  // The shared video values of any video format; the class's own from one of its class.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    fields::CopyFrom<IQXRMVideoFormat>(source, values_);
    return S_OK;
  }

 protected:
  CQXRMVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_RM_VIDEO);
    CQXRMVideoFormatImpl::SetDefaultProperties();
  }

 private:
  RMVideoFields values_;
};

class CQXRMVideoFormat : public CQXRMVideoFormatImpl<CQXRMVideoFormat, IQXRMVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXRMVideoFormat;
  static constexpr const char16_t* kName = u"CQXRMVideoFormat";
};

}  // namespace formatdesk
