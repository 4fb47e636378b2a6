#pragma once
// CQXMPEGsVideoFormat: the settings of the multi-codec encoder (MediaType 254); fccHandler and
// InternalCodecType say which codec of the family an object describes. The named parameter
// "BitsPerSample" (24 on construction) stays outside the settings XML and SetDefaultProperties.
#include <cstring>

#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The encoder settings in interface order, with their defaults.
#define QX_MPEGS_FIELDS(F)                   \
  F(Long, BitrateTolerance, 4000)            \
  F(Double, QScale, 0.0)                     \
  F(Long, QMin, 2)                           \
  F(Long, QMax, 31)                          \
  F(Long, LMin, 2)                           \
  F(Long, LMax, 31)                          \
  F(Long, MBQMin, 2)                         \
  F(Long, MBQMax, 31)                        \
  F(Long, QDiff, 3)                          \
  F(Double, QBlur, 0.5)                      \
  F(Double, QComp, 0.5)                      \
  F(Text, RCOverrideString, u"")             \
  F(Text, RCEq, u"tex^qComp")                \
  F(Long, RCBufferSize, 0)                   \
  F(Double, RCBufferAggressivity, 1.0)       \
  F(Long, RCMaxRate, 0)                      \
  F(Long, RCMinRate, 0)                      \
  F(Double, RCInitialCplx, 0.0)              \
  F(Double, BQFactor, 1.25)                  \
  F(Double, BQOffset, 1.25)                  \
  F(Double, IQFactor, -0.8)                  \
  F(Double, IQOffset, 0.0)                   \
  F(Long, IntraQuantBias, 999999)            \
  F(Long, InterQuantBias, 999999)            \
  F(Long, MEMethod, 5)                       \
  F(Long, MBDecision, 0)                     \
  F(Long, BFrames, 0)                        \
  F(Long, IldctCmp, 8)                       \
  F(Long, MBCmp, 0)                          \
  F(Long, SubCmp, 0)                         \
  F(Long, Cmp, 0)                            \
  F(Long, PreCmp, 0)                         \
  F(Long, PreMe, 0)                          \
  F(Double, LumiMask, 0.0)                   \
  F(Double, DarkMask, 0.0)                   \
  F(Double, ScplxMask, 0.0)                  \
  F(Double, TcplxMask, 0.0)                  \
  F(Double, PMask, 0.0)                      \
  F(Long, Qns, 0)                            \
  F(Bool, Use4mv, VARIANT_FALSE)             \
  F(Bool, UseObmc, VARIANT_FALSE)            \
  F(Bool, UseLoop, VARIANT_FALSE)            \
  F(Bool, UseAic, VARIANT_FALSE)             \
  F(Bool, UseAiv, VARIANT_FALSE)             \
  F(Bool, UseUmv, VARIANT_FALSE)             \
  F(Bool, UseSs, VARIANT_FALSE)              \
  F(Bool, UseAltScan, VARIANT_FALSE)         \
  F(Bool, UseTrell, VARIANT_FALSE)           \
  F(Bool, UseScanOffset, VARIANT_FALSE)      \
  F(Bool, UseQpel, VARIANT_FALSE)            \
  F(Bool, UseQprd, VARIANT_FALSE)            \
  F(Bool, UseCbprd, VARIANT_FALSE)           \
  F(Bool, ClosedGop, VARIANT_FALSE)          \
  F(Bool, DoInterlaceDct, VARIANT_FALSE)     \
  F(Bool, DoInterlaceME, VARIANT_FALSE)      \
  F(Bool, UsePart, VARIANT_FALSE)            \
  F(Long, DctAlgo, 0)                        \
  F(Long, IdctAlgo, 0)                       \
  F(Long, PacketSize, 0)                     \
  F(Long, ErrorRate, 0)                      \
  F(Long, Strict, 0)                         \
  F(Long, NoiseReduction, 0)                 \
  F(Long, ScThreshold, 0)                    \
  F(Long, METhreshold, 0)                    \
  F(Long, MBThreshold, 0)                    \
  F(Long, IntraDcPrecision, 8)               \
  F(Long, Coder, 0)                          \
  F(Long, Context, 0)                        \
  F(Long, Predictor, 0)                      \
  F(Long, MERange, 0)                        \
  F(Long, GopSize, 30)                       \
  F(Long, ThreadCount, 1)                    \
  F(Long, DoPass, 0)                         \
  F(Bool, Bitexact, VARIANT_FALSE)           \
  F(Text, PassLogfilename, u"c:/Zrpass.log") \
  F(Bytes, ExtraData, nullptr)
QX_FORMAT_FIELDS(MPEGsFields, IQXMPEGsVideoFormat, QX_MPEGS_FIELDS);

// "MJPG", first character in the lowest byte.
inline constexpr ULONG kMotionJpegFourCC = 0x47504A4D;

// The class's own level: its properties and its named parameter. SetDefaultProperties leaves
// "BitsPerSample" as it is.
template <class Derived, class Interface>
class CQXMPEGsVideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEGsFields, QX_FORMAT_MPEGS_VIDEO> {
  using Level = CodecLevel<CQXVideoFormatImpl<Derived, Interface>, MPEGsFields, QX_FORMAT_MPEGS_VIDEO>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEGS_FIELDS)

  // A new object of the class with every value, "BitsPerSample" included.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    const HRESULT hr = Level::CreateDuplicate(result);
    if (result && *result) {
      qxcom::Variant bits(int32_t{bitsPerSample_});
      (*result)->SetAddParam(qxcom::Bstr(u"BitsPerSample").get(), bits);
    }
    return hr;
  }
  // The shared video values of any video format and the settings of an MPEGs one
  // ("BitsPerSample" is not copied). From any other format, a Motion JPEG object whose bit rate
  // tolerance lies below one frame's share of the bit rate takes a tolerance of Bitrate / 1000.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    Level::CopyPropertiesFrom(source);
    if (!source || this->template FormatAs<IQXMPEGsVideoFormat>(source)) return S_OK;
    ULONG fcc = 0;
    LONG bitrate = 0;
    double frameRate = 0;
    Level::get_fccHandler(&fcc);
    Level::get_Bitrate(&bitrate);
    Level::get_FrameRate(&frameRate);
    // A quotient that is no number compares false.
    if (fcc == kMotionJpegFourCC && this->values_.BitrateTolerance < static_cast<double>(bitrate) / frameRate)
      this->values_.BitrateTolerance = bitrate / 1000;
    return S_OK;
  }

  // "BitsPerSample": the 32-bit data word of the value, whatever its type.
  HRESULT SetAddParam(BSTR name, VARIANT value) override {
    if (qxcom::View(name) == u"BitsPerSample") std::memcpy(&bitsPerSample_, &value.lVal, sizeof bitsPerSample_);
    return Level::SetAddParam(name, value);
  }
  HRESULT GetAddParam(BSTR name, VARIANT* value) override {
    if (qxcom::View(name) == u"BitsPerSample" && value) {
      value->vt = VT_I4;
      value->lVal = bitsPerSample_;
    }
    return Level::GetAddParam(name, value);
  }

 private:
  LONG bitsPerSample_ = 24;
};

QX_FORMAT_COCLASS(CQXMPEGsVideoFormat, CQXMPEGsVideoFormatImpl, IQXMPEGsVideoFormat);

}  // namespace formatdesk
