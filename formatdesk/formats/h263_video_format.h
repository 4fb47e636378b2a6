#pragma once
// CQXH263VideoFormat: the H.263 video encoder settings (MediaType 251). The class sets no codec code
// of its own: fccHandler keeps the video default.
#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The H.263 settings in interface order, with their defaults. UseSintaxArithCoding keeps its
// spelling on purpose: it is the property's name in stored settings and for late-bound callers.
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

template <class Derived, class Interface>
class CQXH263VideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, H263Fields, QX_FORMAT_H263_VIDEO> {
 public:
  QX_FORMAT_ACCESSORS(QX_H263_FIELDS)
};

QX_FORMAT_COCLASS(CQXH263VideoFormat, CQXH263VideoFormatImpl, IQXH263VideoFormat);

}  // namespace formatdesk
