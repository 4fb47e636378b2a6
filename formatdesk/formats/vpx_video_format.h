#pragma once
// CQXVPXVideoFormat: the VPX encoder settings (MediaType 259).
#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The encoder settings in interface order, with their defaults; ExtraData, which follows them,
// has rules of its own (below).
#define QX_VPX_FIELDS(F)                       \
  F(Long, EncodingTime, 1000000)               \
  F(Long, ThreadCount, 1)                      \
  F(Long, Profile, 0)                          \
  F(Long, ErrorResilient, 0)                   \
  F(Long, MultiPassMode, 0)                    \
  F(Long, LagInFrames, 0)                      \
  F(Long, RCDropFrameThresh, 70)               \
  F(Long, RCResizeAllowed, 0)                  \
  F(Long, RCResizeUpThresh, 60)                \
  F(Long, RCResizeDownThresh, 30)              \
  F(Long, RCEndUsage, 0)                       \
  F(Text, RCStatFileName, u"c:/qxvpxpass.log") \
  F(Long, RCMinQuantizer, 4)                   \
  F(Long, RCMaxQuantizer, 63)                  \
  F(Long, RCUndershootPct, 95)                 \
  F(Long, RCOvershootPct, 200)                 \
  F(Long, RCBufferSize, 6000)                  \
  F(Long, RCBufferInitSize, 4000)              \
  F(Long, RCBufferOptSize, 5000)               \
  F(Long, RC2PassVBRBiasPct, 50)               \
  F(Long, RC2PassVBRMinsectionPct, 0)          \
  F(Long, RC2PassVBRMaxsectionPct, 400)        \
  F(Long, KeyFrameMode, 1)                     \
  F(Long, KeyFrameMinDist, 0)                  \
  F(Long, KeyFrameMaxDist, 9999)
QX_FORMAT_FIELDS(VPXFields, IQXVPXVideoFormat, QX_VPX_FIELDS);

// The class's own level. ExtraData keeps what it holds through SetDefaultProperties and is not
// carried by duplicates; SetPropertiesByFormat takes a VPX source's (or none).
template <class Derived, class Interface>
class CQXVPXVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, VPXFields, QX_FORMAT_VPX_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, VPXFields, QX_FORMAT_VPX_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_VPX_FIELDS)
  HRESULT get_ExtraData(SAFEARRAY** value) override { return fields::Bytes::Get(extraData_, value); }
  HRESULT put_ExtraData(SAFEARRAY* value) override { return fields::Bytes::Put(extraData_, value); }

  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Level::CopyPropertiesFrom(source);
    if (qxcom::ComPtr<IQXVPXVideoFormat> vpx = this->template FormatAs<IQXVPXVideoFormat>(source))
      fields::Bytes::GetFrom(vpx.get(), &IQXVPXVideoFormat::get_ExtraData, extraData_);
    return S_OK;
  }

 private:
  fields::ByteBlock extraData_;
};

QX_FORMAT_COCLASS(CQXVPXVideoFormat, CQXVPXVideoFormatImpl, IQXVPXVideoFormat);

}  // namespace formatdesk
