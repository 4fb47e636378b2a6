#pragma once
// The per-processor-type variants of the six public operations and the routing they share.
//
// A processor type's resize variants hand their arguments to the type's drivers; its mirror
// variants check their arguments and move rows with the type's row routines. A type that
// brings its own drivers or row routines fills a ResizeDriverSet or MirrorRoutineSet and
// writes its six variants as calls of the Route functions below.
#include <cstdint>

#include "common.h"
#include "dispatch.h"
#include "resampler/resampler.h"

// The resize driver (nearest, linear, cubic, Lanczos) and the super-sampling driver (area
// average) of a processor's code.
using ResizeDriverFn = ResamplerStatus (*)(const ResizeRequest& request);
using ResizeSuperDriverFn = ResamplerStatus (*)(const ResizeRequest& request);
// Geometry of the centred resize: destination rectangle, source ROI and sub-pixel shifts.
using ResizeCenterGeometryFn = ResamplerStatus (*)(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi,
                                                   int32_t dstWidth, int32_t dstHeight, double xFactor,
                                                   double yFactor, double xCenter, double yCenter,
                                                   ResamplerRoi* rect, ResamplerRoi* srcRoi, double* xShift,
                                                   double* yShift);

struct ResizeDriverSet {
  ResizeDriverFn resize;
  ResizeSuperDriverFn super;
  ResizeCenterGeometryFn geometry;
};

// Super-sampling when interpolation is 8 and neither factor exceeds 1 (a NaN factor fails
// the test), else the resize driver with zero shifts. channels: 4, 3 or 1.
ResamplerStatus RouteResizeImage(const ResizeDriverSet& drivers, int32_t channels, const uint8_t* src,
                                 int32_t srcWidth, int32_t srcHeight, int32_t srcStep, ResamplerRoi srcRoi,
                                 uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                 double yFactor, int32_t interpolation);
ResamplerStatus RouteResizeCentered(const ResizeDriverSet& drivers, const uint8_t* src, int32_t srcWidth,
                                    int32_t srcHeight, int32_t srcStep, ResamplerRoi srcRoi, uint8_t* dst,
                                    int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                    double yFactor, double xCenter, double yCenter, int32_t interpolation);

// Row routines of a processor type's mirrors. copyRow copies n bytes; row3ch and row4b write
// count 3-byte or 4-byte pixels reversed so that they end just before dstRowEnd. streaming
// asks for non-temporal stores followed by a store fence (the 3-byte routine is never asked).
using CopyRowBytesFn = int32_t (*)(const void* src, void* dst, int32_t n, int32_t streaming);
using MirrorRowFn = void (*)(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);

struct MirrorRoutineSet {
  CopyRowBytesFn copyRow;
  MirrorRowFn row3ch;
  MirrorRowFn row4b;
  // Images of more than this many bytes (width * height * 8) may be written with streaming
  // stores: 1048576 for processor types 2 to 5, 524288 for type 1; none for type 0.
  int64_t streamingThreshold;
};

// The checks every mirror variant makes, in order: -8, -6, -6 (axis against size), -21; the
// frame loop then refuses with -6 a row of more than INT32_MAX bytes.
ResamplerStatus CheckMirrorArguments(const uint8_t* src, const uint8_t* dst, int32_t width, int32_t height,
                                     int32_t axis);
// The frame loop of every processor type's mirrors: the checks, then every row copied or
// reversed into its destination row.
ResamplerStatus RouteMirrorImage3ch(const MirrorRoutineSet& routines, const uint8_t* src, int32_t srcStep,
                                    uint8_t* dst, int32_t dstStep, int32_t width, int32_t height, int32_t axis);
ResamplerStatus RouteMirrorImage4b(const MirrorRoutineSet& routines, const uint8_t* src, int32_t srcStep,
                                   uint8_t* dst, int32_t dstStep, int32_t width, int32_t height, int32_t axis);
// Whether a 4-byte mirror of this size writes with streaming stores.
int32_t MirrorUsesStreaming(int64_t threshold, int32_t width, int32_t height);

// Processor type 0.
RESAMPLER_DECLARE_VARIANTS(_Type0);
