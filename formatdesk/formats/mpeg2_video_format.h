#pragma once
// CQXMPEG2VideoFormat: the MPEG-1/2 video encoder settings (MediaType 250). The quantiser matrices
// and the sequence header are byte arrays of whatever size the caller gives.
#include "formats/codec_level.h"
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

template <class Derived, class Interface>
class CQXMPEG2VideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEG2Fields, QX_FORMAT_MPEG2_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEG2Fields, QX_FORMAT_MPEG2_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEG2_FIELDS)

  // The video defaults with the code "MPG2", then the MPEG-2 ones; no byte arrays.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    Level::put_fccHandler(kMPEG2FourCC);
    return S_OK;
  }

 protected:
  CQXMPEG2VideoFormatImpl() { CQXMPEG2VideoFormatImpl::SetDefaultProperties(); }
};

QX_FORMAT_COCLASS(CQXMPEG2VideoFormat, CQXMPEG2VideoFormatImpl, IQXMPEG2VideoFormat);

}  // namespace formatdesk
