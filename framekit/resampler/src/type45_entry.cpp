// Entry points and drivers of processor types 4 and 5: the generic procedures (checks,
// clipping, sizes, positions, index and weight tables, buffers, routing) with this type's
// kernel table, Lanczos weights, super-sampling kernels and mirror row routines. Built
// without extra instruction-set options; only the kernels need SSE4.1.
#include "type45.h"

#include "variants.h"

namespace {

// The entries are positional: plain resize, super-sampling, centred geometry. RouteResizeImage
// chooses between the first two, while RouteResizeCentered runs the geometry first and hands its
// result to one of them. A change to the members of the set has to be matched here and in the type
// 5 table below.
const ResizeDriverSet kDriversType4 = {ResizeDriver_Type4, ResizeSuperDriver_Type4, ResizeCenterGeometry_Type4};
// Kept apart from the type 4 table because the resize driver brings its own Lanczos weight
// function and the super-sampling driver its own kernel set. The geometry entries of both tables
// end in the same type 0 procedure.
const ResizeDriverSet kDriversType5 = {ResizeDriver_Type5, ResizeSuperDriver_Type5, ResizeCenterGeometry_Type5};

// Large 4-byte mirrors (over 1 MiB of source and destination together) may stream.
constexpr int64_t kMirrorStreamingThreshold = 1048576;
// The threshold only lets a mirror be considered for streaming; MirrorUsesStreaming also compares
// the size with the cache. A 512 x 256 image counts 512 * 256 * 8 = 1048576 bytes, which is not
// above the threshold, so it never streams; 512 x 257 gives 1052672 and goes on to the cache test.
// Three-byte mirrors don't read this value.
const MirrorRoutineSet kMirrorType4 = {CopyRowBytes_Type4, MirrorColumns3ch_Type45, MirrorRow4b_Type4,
                                       kMirrorStreamingThreshold};
// Shares the three-channel routine and the threshold with type 4, so for a given cache size both
// types decide alike about streaming. Only the row copy and the 4-byte row reversal are separate
// functions.
const MirrorRoutineSet kMirrorType5 = {CopyRowBytes_Type5, MirrorColumns3ch_Type45, MirrorRow4b_Type5,
                                       kMirrorStreamingThreshold};

}  // namespace

// Adds no checks of its own: arguments go on in the same order, and the status of
// ResizeDriverCommon is returned as it is. Many neighbouring parameters share a type, so a swapped
// pair would still compile; keep the order in step with the common driver when editing.
ResamplerStatus ResizeDriver_Type4(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                   ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                   int32_t dstHeight, double xFactor, double yFactor, double xShift, double yShift,
                                   int32_t pixelStride, int32_t layout, int32_t sampleType, int32_t planar,
                                   int32_t interpolation, int32_t mappingMode) {
  // The kernel table is the one shared by both types, so the Lanczos weight function is the only
  // argument that tells this call from the type 5 one. A change to the table therefore reaches
  // both types at once.
  return ResizeDriverCommon(ResizeKernelTable_Type45, LanczosWeights_Type4, src, srcWidth, srcHeight, srcStep, roi,
                            dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift, pixelStride, layout,
                            sampleType, planar, interpolation, mappingMode);
}

ResamplerStatus ResizeDriver_Type5(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                   ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                   int32_t dstHeight, double xFactor, double yFactor, double xShift, double yShift,
                                   int32_t pixelStride, int32_t layout, int32_t sampleType, int32_t planar,
                                   int32_t interpolation, int32_t mappingMode) {
  return ResizeDriverCommon(ResizeKernelTable_Type45, LanczosWeights_Type5, src, srcWidth, srcHeight, srcStep, roi,
                            dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, xShift, yShift, pixelStride, layout,
                            sampleType, planar, interpolation, mappingMode);
}

// Takes neither shifts nor an interpolation or mapping mode: the routing code has already chosen
// super-sampling by the time this runs, and the centred route leaves its shifts out on this path.
ResamplerStatus ResizeSuperDriver_Type4(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStride,
                                        int32_t layout, int32_t sampleType, int32_t planar) {
  // Unlike the plain resize, the kernels come from a set per type, because the routine that clears
  // the accumulator row differs. Passing the other type's set would compile just as well, so check
  // the suffix when copying this wrapper.
  return ResizeSuperDriverCommon(SuperSampleKernels_Type4, src, srcWidth, srcHeight, srcStep, roi, dst, dstStep,
                                 dstWidth, dstHeight, xFactor, yFactor, pixelStride, layout, sampleType, planar);
}

ResamplerStatus ResizeSuperDriver_Type5(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStride,
                                        int32_t layout, int32_t sampleType, int32_t planar) {
  // Apart from the kernel set, this call has to stay the same as the type 4 one, or the two types
  // would stop giving identical bytes.
  return ResizeSuperDriverCommon(SuperSampleKernels_Type5, src, srcWidth, srcHeight, srcStep, roi, dst, dstStep,
                                 dstWidth, dstHeight, xFactor, yFactor, pixelStride, layout, sampleType, planar);
}

// The centred geometry is the generic procedure.
ResamplerStatus ResizeCenterGeometry_Type4(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift) {
  // The four output pointers are handed through unchanged. RouteResizeCentered then uses rect as
  // the destination area, srcRoi as the source region and the two shifts for the plain resize
  // driver, so both types place a centred image exactly where type 0 does.
  return ResizeCenterGeometry_Type0(srcWidth, srcHeight, roi, dstWidth, dstHeight, xFactor, yFactor, xCenter,
                                    yCenter, rect, srcRoi, xShift, yShift);
}

ResamplerStatus ResizeCenterGeometry_Type5(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift) {
  return ResizeCenterGeometry_Type0(srcWidth, srcHeight, roi, dstWidth, dstHeight, xFactor, yFactor, xCenter,
                                    yCenter, rect, srcRoi, xShift, yShift);
}

// Defines the six public entries of one type. T is pasted onto the function names, so it must be
// the bare suffix used in type45.h; another spelling would define new functions and leave the
// declared ones without a body. The literal 4, 3 or 1 is the channel count, which also becomes the
// pixel stride in bytes. The centred entry passes no count because its route is fixed to four
// channels. The lines are joined by backslashes, so a line comment inside the body would swallow
// the rest of the macro.
#define RESAMPLER_TYPE45_ENTRIES(T, DRIVERS, MIRROR)                                                                 \
  ResamplerStatus ResizeImage4ch_##T(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,     \
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,         \
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {   \
    return RouteResizeImage(DRIVERS, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,        \
                            dstHeight, xFactor, yFactor, interpolation);                                           \
  }                                                                                                                \
  ResamplerStatus ResizeImage3ch_##T(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,     \
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,         \
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {   \
    return RouteResizeImage(DRIVERS, 3, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,        \
                            dstHeight, xFactor, yFactor, interpolation);                                           \
  }                                                                                                                \
  ResamplerStatus ResizePlane_##T(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,        \
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,            \
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {      \
    return RouteResizeImage(DRIVERS, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,        \
                            dstHeight, xFactor, yFactor, interpolation);                                           \
  }                                                                                                                \
  ResamplerStatus ResizeCentered4ch_##T(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,  \
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,      \
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,         \
                                        double yCenter, int32_t interpolation) {                                   \
    return RouteResizeCentered(DRIVERS, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth,        \
                               dstHeight, xFactor, yFactor, xCenter, yCenter, interpolation);                      \
  }                                                                                                                \
  ResamplerStatus MirrorImage3ch_##T(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,           \
                                     int32_t width, int32_t height, int32_t axis) {                                \
    return RouteMirrorImage3ch(MIRROR, src, srcStep, dst, dstStep, width, height, axis);                          \
  }                                                                                                                \
  ResamplerStatus MirrorImage4b_##T(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,            \
                                    int32_t width, int32_t height, int32_t axis) {                                 \
    return RouteMirrorImage4b(MIRROR, src, srcStep, dst, dstStep, width, height, axis);                           \
  }

// Expanded outside the unnamed namespace, so that the entries have external linkage while the
// driver and mirror tables they refer to stay private to this translation unit.
RESAMPLER_TYPE45_ENTRIES(Type4, kDriversType4, kMirrorType4)
RESAMPLER_TYPE45_ENTRIES(Type5, kDriversType5, kMirrorType5)

#undef RESAMPLER_TYPE45_ENTRIES
