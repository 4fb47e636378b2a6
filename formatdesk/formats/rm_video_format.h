#pragma once
// CQXRMVideoFormat: the RealMedia video settings (MediaType 256).
#include "formats/codec_level.h"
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

template <class Derived, class Interface>
class CQXRMVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, RMVideoFields, QX_FORMAT_RM_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, RMVideoFields, QX_FORMAT_RM_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_RMV_FIELDS)

  // The video defaults, then the class's own; MaxBitrate is the default bit rate plus 30 %.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    LONG bitrate = 0;
    Level::get_Bitrate(&bitrate);
    this->values_.MaxBitrate = bitrate + bitrate * 30 / 100;
    return S_OK;
  }

 protected:
  CQXRMVideoFormatImpl() { CQXRMVideoFormatImpl::SetDefaultProperties(); }
};

QX_FORMAT_COCLASS(CQXRMVideoFormat, CQXRMVideoFormatImpl, IQXRMVideoFormat);

}  // namespace formatdesk
