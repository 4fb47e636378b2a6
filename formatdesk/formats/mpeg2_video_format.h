#pragma once
// CQXMPEG2VideoFormat: the MPEG-1/2 video encoder settings (MediaType 250). The quantiser matrices
// and the sequence header are byte arrays of whatever size the caller gives.
#include "formats/format_fields.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// "MPG2", first character in the lowest byte.
inline constexpr ULONG kMPEG2FourCC = 0x3247504D;

// The MPEG-2 settings in interface order, with their defaults.
#define QX_MPEG2_FIELDS(F)                   \
  F(Long, MPEGVersion, 2)                    \
  F(Long, Distance_I_I, 15)                  \
  F(Long, Distance_I_P, 3)                   \
  F(Long, PullDown, 0)                       \
  F(Bool, ConstantBitrate, VARIANT_TRUE)     \
  F(Long, FastMotionCompensationLevel, 0)    \
  F(Long, ProfileID, 4)                      \
  F(Long, LevelID, 8)                        \
  F(Bool, LowDelay, VARIANT_FALSE)           \
  F(Bool, RepeatFirstField, VARIANT_FALSE)   \
  F(Bool, FieldPicture, VARIANT_FALSE)       \
  F(Bool, InterlacingEnabled, VARIANT_FALSE) \
  F(Bool, TffEnabled, VARIANT_FALSE)         \
  F(Long, QuantI, 10)                        \
  F(Long, QuantP, 14)                        \
  F(Long, QuantB, 20)                        \
  F(Long, minQuantI, 2)                      \
  F(Long, maxQuantI, 62)                     \
  F(Long, minQuantP, 2)                      \
  F(Long, maxQuantP, 62)                     \
  F(Long, minQuantB, 2)                      \
  F(Long, maxQuantB, 62)                     \
  F(Bool, UseQI, VARIANT_TRUE)               \
  F(Bool, UseQP, VARIANT_TRUE)               \
  F(Bool, UseQB, VARIANT_TRUE)               \
  F(Long, DisplayWidth, 0)                   \
  F(Long, DisplayHeight, 0)                  \
  F(Long, VBVBufferSize, 0)                  \
  F(Bool, ColorDescription, VARIANT_FALSE)   \
  F(Long, ColorPrimaries, 0)                 \
  F(Long, TransferCharacteristics, 0)        \
  F(Long, MatrixCoefficients, 0)             \
  F(Bytes, IntraQuantizerMatrix, nullptr)    \
  F(Bytes, NonIntraQuantizerMatrix, nullptr) \
  F(Bytes, SequenceHeader, nullptr)
QX_FORMAT_FIELDS(MPEG2Fields, IQXMPEG2VideoFormat, QX_MPEG2_FIELDS);

// The class's own level: its properties, their defaults and copies.
template <class Derived, class Interface>
class CQXMPEG2VideoFormatImpl : public CQXVideoFormatImpl<Derived, Interface> {
  using Base = CQXVideoFormatImpl<Derived, Interface>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEG2_FIELDS)

  // The video defaults with the code "MPG2", then the MPEG-2 ones; no byte arrays.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    Base::put_fccHandler(kMPEG2FourCC);
    values_.SetDefaults();
    return S_OK;
  }

  // A new object of the class with the video values and the class's own.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    Base::CreateDuplicate(result);
    return fields::ContinueDuplicate<IQXMPEG2VideoFormat>(result, values_);
  }
  // The shared video values of any video format; the class's own from one of its class.
  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    fields::CopyFrom<IQXMPEG2VideoFormat>(source, values_);
    return S_OK;
  }

 protected:
  CQXMPEG2VideoFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG2_VIDEO);
    CQXMPEG2VideoFormatImpl::SetDefaultProperties();
  }

 private:
  MPEG2Fields values_;
};

class CQXMPEG2VideoFormat : public CQXMPEG2VideoFormatImpl<CQXMPEG2VideoFormat, IQXMPEG2VideoFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG2VideoFormat;
  static constexpr const char16_t* kName = u"CQXMPEG2VideoFormat";
};

}  // namespace formatdesk
