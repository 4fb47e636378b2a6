#pragma once
// CQXIntelMediaVideoFormat: the settings of the hardware H.264 encoder (MediaType 260).
#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The encoder settings in interface order, with their defaults (FourCC "NV12").
#define QX_INTEL_FIELDS(F)                \
  F(UShort, AsyncDepth, 0)                \
  F(ULong, FourCC, 0x3231564E)            \
  F(UShort, PicStruct, 1)                 \
  F(UShort, ChromaFormat, 1)              \
  F(ULong, CodecId, 0)                    \
  F(UShort, CodecProfile, 0)              \
  F(UShort, CodecLevel, 0)                \
  F(UShort, NumThread, 0)                 \
  F(UShort, TargetUsage, 0)               \
  F(UShort, GopPicSize, 0)                \
  F(UShort, GopRefDist, 0)                \
  F(UShort, GopOptFlag, 0)                \
  F(UShort, IdrInterval, 0)               \
  F(UShort, RateControlMethod, 1)         \
  F(UShort, InitialDelayInKB, 0)          \
  F(UShort, QPI, 0)                       \
  F(UShort, BufferSizeInKB, 0)            \
  F(UShort, QPP, 0)                       \
  F(UShort, MaxKbps, 0)                   \
  F(UShort, QPB, 0)                       \
  F(UShort, NumSlice, 0)                  \
  F(UShort, NumRefFrame, 0)               \
  F(UShort, EncodedOrder, 0)              \
  F(UShort, DecodedOrder, 0)              \
  F(UShort, Protected, 0)                 \
  F(UShort, IOPattern, 2)                 \
  F(UShort, RateDistortionOpt, 0)         \
  F(UShort, MECostType, 0)                \
  F(UShort, MESearchType, 0)              \
  F(Short, MVSearchWindowX, 0)            \
  F(Short, MVSearchWindowY, 0)            \
  F(UShort, EndOfSequence, 0)             \
  F(UShort, FramePicture, 0)              \
  F(UShort, CAVLC, 0)                     \
  F(UShort, RefPicListReordering, 0)      \
  F(UShort, ResetRefList, 0)              \
  F(UShort, IntraPredBlockSize, 0)        \
  F(UShort, InterPredBlockSize, 0)        \
  F(UShort, MVPrecision, 0)               \
  F(UShort, MaxDecFrameBuffering, 0)      \
  F(UShort, AUDelimiter, 0)               \
  F(UShort, EndOfStream, 0)               \
  F(UShort, PicTimingSEI, 0)              \
  F(UShort, VuiNalHrdParameters, 0)       \
  F(UShort, NumExtParam, 0)               \
  F(Bool, AppleCompatible, VARIANT_FALSE) \
  F(Bytes, ExtraData, nullptr)
QX_FORMAT_FIELDS(IntelMediaFields, IQXIntelMediaVideoFormat, QX_INTEL_FIELDS);

// The result of SetPropertiesByFormat for a source that is neither of this class nor H.264:
// a success code, which callers that test for failure treat as S_OK. Kept on purpose.
inline constexpr HRESULT kIntelMediaOtherSource = 8;

template <class Derived, class Interface>
class CQXIntelMediaVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, IntelMediaFields, QX_FORMAT_INTEL_MEDIA_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, IntelMediaFields, QX_FORMAT_INTEL_MEDIA_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_INTEL_FIELDS)

  // The encoder settings only: the shared video values keep what they hold (construction
  // gave them the video defaults).
  HRESULT SetDefaultProperties() override {
    this->values_.SetDefaults();
    return S_OK;
  }
  // The shared video values of any video format, the encoder settings of one of this class.
  // An H.264 source is accepted with S_OK; a null or any other source gives the code 8.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Level::CopyPropertiesFrom(source);
    if (!source) return kIntelMediaOtherSource;
    const bool known = this->template FormatAs<IQXIntelMediaVideoFormat>(source) ||
                       this->template FormatAs<IQXH264VideoFormat>(source);
    return known ? S_OK : kIntelMediaOtherSource;
  }
};

QX_FORMAT_COCLASS(CQXIntelMediaVideoFormat, CQXIntelMediaVideoFormatImpl, IQXIntelMediaVideoFormat);

}  // namespace formatdesk
