#pragma once
// CQXH264ExtVideoFormat: the extended H.264 encoder settings (MediaType 258), on top of the
// H.264 ones.
#include "formats/h264_video_format.h"

namespace formatdesk {

// The settings the extended level adds, in interface order, with their defaults. Deterministis
// keeps its spelling on purpose: it is the property's name in stored settings and for late-bound
// callers.
#define QX_H264EXT_FIELDS(F)            \
  F(Bool, Deterministis, VARIANT_TRUE)  \
  F(Long, Overscan, 0)                  \
  F(Long, VidFormat, 5)                 \
  F(Bool, FullRange, VARIANT_FALSE)     \
  F(Long, ColorPrim, 2)                 \
  F(Long, Transfer, 2)                  \
  F(Long, ColorMatrix, 2)               \
  F(Long, ChromaLoc, 0)                 \
  F(Long, FrameReference, 1)            \
  F(Long, BFrameAdaptive, 1)            \
  F(Bool, BFramePyramid, VARIANT_FALSE) \
  F(Long, CabacInitIdc, 0)              \
  F(Double, RCRateTolerance, 1.0)       \
  F(Long, RCVbvBufferSize, 0)           \
  F(Double, RCVbvBufferInit, 0.9)       \
  F(Double, RCRfConstant, 0.0)          \
  F(Long, RCAqMode, 2)                  \
  F(Double, RCAqStrength, 1.0)          \
  F(Double, RCQblur, 0.5)               \
  F(Double, RCComplexityBlur, 20.0)     \
  F(Double, PsyRd, 1.0)                 \
  F(Double, PsyTrellis, 0.0)            \
  F(Long, MVRangeThread, -1)            \
  F(Long, MVRange, -1)                  \
  F(Long, Direct8x8Inference, 1)        \
  F(Long, ChromaQpOffset, 0)            \
  F(Bool, FastPSkip, VARIANT_TRUE)      \
  F(Bool, DctDecimate, VARIANT_TRUE)    \
  F(Long, DeadZoneInter, 21)            \
  F(Long, DeadZoneIntra, 11)            \
  F(Bool, Psnr, VARIANT_TRUE)           \
  F(Bool, Ssim, VARIANT_TRUE)           \
  F(Bool, RepeatHeaders, VARIANT_TRUE)  \
  F(Bool, GenerateAUD, VARIANT_FALSE)
QX_FORMAT_FIELDS(H264ExtFields, IQXH264ExtVideoFormat, QX_H264EXT_FIELDS);

// The class's own level on top of the whole H.264 level, which runs first on construction. From
// an H.264 source SetPropertiesByFormat takes the H.264 values only.
template <class Derived, class Interface>
class CQXH264ExtVideoFormatImpl
    : public CodecLevel<CQXH264VideoFormatImpl<Derived, Interface>, H264ExtFields, QX_FORMAT_H264EXT_VIDEO> {
 public:
  QX_FORMAT_ACCESSORS(QX_H264EXT_FIELDS)
};

QX_FORMAT_COCLASS(CQXH264ExtVideoFormat, CQXH264ExtVideoFormatImpl, IQXH264ExtVideoFormat);

}  // namespace formatdesk
