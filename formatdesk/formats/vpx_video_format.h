#pragma once
// CQXVPXVideoFormat: the VPX encoder settings (MediaType 259).
#include "formats/format_fields.h"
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

// The class's own level: its properties, their defaults and copies.
template <class Derived, class Interface>
class CQXVPXVideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_VPX_FIELDS)
  HRESULT get_ExtraData(SAFEARRAY** value) override { return fields::Bytes::Get(extraData_, value); }
  HRESULT put_ExtraData(SAFEARRAY* value) override { return fields::Bytes::Put(extraData_, value); }

  // The video defaults, then the encoder settings; ExtraData keeps what it holds.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    values_.SetDefaults();
    return S_OK;
  }
  // A duplicate carries the settings but no ExtraData.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXVPXVideoFormat>(result, values_);
  }
  // From a VPX source the settings and its ExtraData (or none).
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    qxcom::ComPtr<IQXVPXVideoFormat> vpx;
    if (source) source->QueryInterface(IID_IQXVPXVideoFormat, vpx.put_void());
    if (vpx) {
      values_.GetFrom(vpx.get());
      fields::Bytes::GetFrom(vpx.get(), &IQXVPXVideoFormat::get_ExtraData, extraData_);
    }
    return S_OK;
  }

 protected:
  CQXVPXVideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_VPX_VIDEO);
    CQXVPXVideoFormatImpl::SetDefaultProperties();
  }

 private:
  VPXFields values_;
  fields::ByteBlock extraData_;
};

class CQXVPXVideoFormat : public CQXVPXVideoFormatImpl<CQXVPXVideoFormat, IQXVPXVideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVPXVideoFormat;
  static constexpr const char16_t* kName = u"CQXVPXVideoFormat";
};

}  // namespace formatdesk
