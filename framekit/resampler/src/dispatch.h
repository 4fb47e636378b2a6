#pragma once
// Dispatch of the six public operations to the variant of the process-wide processor type.
#include <atomic>
#include <cstdint>

#include "resampler/resampler.h"

// The signatures of the six public operations, which every processor type's variants share.
using ResizeImageOp = ResamplerStatus(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                      ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                      int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
using ResizeCenteredOp = ResamplerStatus(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                         ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                         int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                         double yCenter, int32_t interpolation);
using MirrorImageOp = ResamplerStatus(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                      int32_t width, int32_t height, int32_t axis);
using ResizeImageFn = ResizeImageOp*;
using ResizeCenteredFn = ResizeCenteredOp*;
using MirrorImageFn = MirrorImageOp*;

// Declares the six variants of a processor type: ResizeImage4ch<suffix> and the rest, with
// the operations' signatures.
#define RESAMPLER_DECLARE_VARIANTS(SUFFIX)                                         \
  ResizeImageOp ResizeImage4ch##SUFFIX, ResizeImage3ch##SUFFIX, ResizePlane##SUFFIX; \
  ResizeCenteredOp ResizeCentered4ch##SUFFIX;                                      \
  MirrorImageOp MirrorImage3ch##SUFFIX, MirrorImage4b##SUFFIX

constexpr int32_t kResamplerProcessorTypeCount = 6;

// One row per public operation, one column per processor type: row[t] is the variant of
// the operation for processor type t. A processor type without variants of its own holds
// the type-0 variants in its column.
struct ResamplerDispatch {
  ResizeImageFn resizeImage4ch[kResamplerProcessorTypeCount];
  ResizeImageFn resizeImage3ch[kResamplerProcessorTypeCount];
  ResizeImageFn resizePlane[kResamplerProcessorTypeCount];
  ResizeCenteredFn resizeCentered4ch[kResamplerProcessorTypeCount];
  MirrorImageFn mirrorImage3ch[kResamplerProcessorTypeCount];
  MirrorImageFn mirrorImage4b[kResamplerProcessorTypeCount];
};

extern const ResamplerDispatch ResamplerDispatchTable;

// 0 to 5; 0 until ResamplerDetectProcessor (or ResamplerSetProcessorType) has run. Written
// once, read by every public call (relaxed: a plain load).
extern std::atomic<int32_t> ResamplerProcessorType;
