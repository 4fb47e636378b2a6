#pragma once
// CQXH264VideoFormat: the H.264 encoder settings (MediaType 253). The values are the
// encoder's to interpret; they are stored and handed out unchanged.
#include "formats/codec_level.h"
#include "formats/video_format_impl.h"

namespace formatdesk {

// The H.264 settings in interface order, with their defaults. BVOPWeightedBipredictional keeps
// its spelling on purpose: it is the property's name in stored settings and for late-bound callers.
#define QX_H264_FIELDS(F)                           \
  F(Long, DesiredQuant, 26)                         \
  F(Long, NumThreads, 1)                            \
  F(Long, NoiseReduction, 0)                        \
  F(Long, RefMax, 1)                                \
  F(Long, MinKeyInterval, 25)                       \
  F(Long, MaxKeyInterval, 250)                      \
  F(Long, SceneCutThreshold, 40)                    \
  F(Long, QPMin, 10)                                \
  F(Long, QPMax, 51)                                \
  F(Long, QPStep, 4)                                \
  F(Bool, DeblockingFilter, VARIANT_TRUE)           \
  F(Long, Strength, 0)                              \
  F(Long, Threshold, 0)                             \
  F(Bool, Cabac, VARIANT_TRUE)                      \
  F(Bool, Trellis, VARIANT_TRUE)                    \
  F(Bool, ChromaME, VARIANT_TRUE)                   \
  F(Long, KeyframeBoost, 40)                        \
  F(Long, BFrameReduction, 30)                      \
  F(Long, CurveComp, 60)                            \
  F(Long, SARX, 1)                                  \
  F(Long, SARY, 1)                                  \
  F(Long, BVOPMaxFrames, 2)                         \
  F(Bool, BVOPWeightedBipredictional, VARIANT_TRUE) \
  F(Bool, BVOPReference, VARIANT_FALSE)             \
  F(Bool, BVOPAdaptive, VARIANT_TRUE)               \
  F(Bool, BVOPBidirectionalME, VARIANT_FALSE)       \
  F(Long, BVOPBias, 0)                              \
  F(Long, PartitionDecision, 4)                     \
  F(Long, MEMethod, 1)                              \
  F(Long, MERange, 16)                              \
  F(Long, DirectMode, 1)                            \
  F(Bool, DCT8x8, VARIANT_TRUE)                     \
  F(Bool, PSub16x16, VARIANT_TRUE)                  \
  F(Bool, BSub16x16, VARIANT_TRUE)                  \
  F(Bool, PSub8x8, VARIANT_FALSE)                   \
  F(Bool, I8x8, VARIANT_TRUE)                       \
  F(Bool, I4x4, VARIANT_TRUE)                       \
  F(Bool, MixedRef, VARIANT_FALSE)                  \
  F(Long, EncodingType, 0)                          \
  F(Long, NumPass, 1)                               \
  F(Bool, Fast1Pass, VARIANT_FALSE)                 \
  F(Bool, UpdateStats, VARIANT_TRUE)                \
  F(Long, LevelIDC, 51)                             \
  F(Long, VBVMaxBitrate, 0)                         \
  F(Text, StatFileName, u"c:/h264.pass")            \
  F(Bool, AppleCompatible, VARIANT_FALSE)           \
  F(Bytes, ExtraData, nullptr)
QX_FORMAT_FIELDS(H264Fields, IQXH264VideoFormat, QX_H264_FIELDS);

// The class's own level; the extended H.264 level builds on it. SetPropertiesByFormat takes
// the H.264 values of any H.264 format, the extended class included.
template <class Derived, class Interface>
class CQXH264VideoFormatImpl
    : public CodecLevel<CQXVideoFormatImpl<Derived, Interface>, H264Fields, QX_FORMAT_H264_VIDEO> {
 public:
  QX_FORMAT_ACCESSORS(QX_H264_FIELDS)
};

QX_FORMAT_COCLASS(CQXH264VideoFormat, CQXH264VideoFormatImpl, IQXH264VideoFormat);

}  // namespace formatdesk
