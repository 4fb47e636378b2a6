#pragma once
// CQXH263VideoFormat: the H.263 video encoder settings (MediaType 251). The class sets no codec code
// of its own: fccHandler keeps the video default.
#include "formats/format_fields.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The H.263 settings in interface order, with their defaults.
#define QX_H263_FIELDS(F)                            \
  F(Long, QuantI, 2)                                 \
  F(Long, QuantP, 2)                                 \
  F(Long, QuantB, 2)                                 \
  F(Long, QuantEI_EP, 2)                             \
  F(Long, RateControlMethod, 3)                      \
  F(Bool, UseGOBSync, VARIANT_FALSE)                 \
  F(Long, Distance_I_I, 30)                          \
  F(Long, Distance_I_P, 0)                           \
  F(Long, Distance_MB, 0)                            \
  F(Long, UMVMode, 0)                                \
  F(Bool, UseSintaxArithCoding, VARIANT_FALSE)       \
  F(Bool, UseAdvancedPrediction, VARIANT_FALSE)      \
  F(Bool, UsePBFrames, VARIANT_FALSE)                \
  F(Bool, UseAdvancedIntraCoding, VARIANT_FALSE)     \
  F(Bool, UseDeblockingFilter, VARIANT_FALSE)        \
  F(Bool, UseImprovedPBFrames, VARIANT_FALSE)        \
  F(Bool, UseRefPictureSelectionCode, VARIANT_FALSE) \
  F(Long, Threads, 2)                                \
  F(Long, FramesPerThread, 3)                        \
  F(Long, SyncGOBsPerFrame, 1)                       \
  F(Long, ScalabilityMode, 0)                        \
  F(Bool, UseAlternativeInterVLC, VARIANT_FALSE)     \
  F(Bool, UseModifiedQuantization, VARIANT_FALSE)
QX_FORMAT_FIELDS(H263Fields, IQXH263VideoFormat, QX_H263_FIELDS);

// The class's own level: its properties, their defaults and copies.
template <class Derived, class Interface>
class CQXH263VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_H263_FIELDS)

  // The video defaults, then the class's own.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    values_.SetDefaults();
    return S_OK;
  }

  // A new object of the class with the video values and the class's own.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXH263VideoFormat>(result, values_);
  }
  // The shared video values of any video format; the class's own from one of its class.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    fields::CopyFrom<IQXH263VideoFormat>(source, values_);
    return S_OK;
  }

 protected:
  CQXH263VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_H263_VIDEO);
    CQXH263VideoFormatImpl::SetDefaultProperties();
  }

 private:
  H263Fields values_;
};

class CQXH263VideoFormat : public CQXH263VideoFormatImpl<CQXH263VideoFormat, IQXH263VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXH263VideoFormat;
  static constexpr const char16_t* kName = u"CQXH263VideoFormat";
};

}  // namespace formatdesk
