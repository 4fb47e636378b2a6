#include "dispatch.h"

#include "simd_builds.h"
#include "variants.h"

// The processor types meet the instruction sets here and nowhere else: type 1 runs the SSE2
// build of the vector code, type 2 its SSE3 build, type 3 its SSSE3 build, types 4 (SSE4.1)
// and 5 (AVX) both its SSE4.1 build, where it is built (x86); type 5 with the AVX2 kernels
// (avx2.h) where the processor runs them.
#ifdef RESAMPLER_HAVE_SIMD
#define RESAMPLER_COLUMNS(op) {op##_Type0, op##_SSE2, op##_SSE3, op##_SSSE3, op##_SSE41, op##_AVX2}
#else
#define RESAMPLER_COLUMNS(op) {op##_Type0, op##_Type0, op##_Type0, op##_Type0, op##_Type0, op##_Type0}
#endif
const ResamplerDispatch ResamplerDispatchTable = {
    /* resizeImage4ch */ RESAMPLER_COLUMNS(ResizeImage4ch),
    /* resizeImage3ch */ RESAMPLER_COLUMNS(ResizeImage3ch),
    /* resizePlane */ RESAMPLER_COLUMNS(ResizePlane),
    /* resizeCentered4ch */ RESAMPLER_COLUMNS(ResizeCentered4ch),
    /* mirrorImage3ch */ RESAMPLER_COLUMNS(MirrorImage3ch),
    /* mirrorImage4b */ RESAMPLER_COLUMNS(MirrorImage4b),
};
#undef RESAMPLER_COLUMNS

std::atomic<int32_t> ResamplerProcessorType{0};

namespace {
inline int32_t Type() { return ResamplerProcessorType.load(std::memory_order_relaxed); }

// The column an operation runs: the processor type, except that a type set by code (or
// detected through a substitute processor interface) whose variants this processor cannot
// execute runs the generic variants.
inline int32_t Column() {
  const int32_t type = Type();
#ifdef RESAMPLER_HAVE_SIMD
  // The instruction set each column needs (type 1's SSE2 every x86-64 processor has).
  static const int32_t usable = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) return 5;
    if (__builtin_cpu_supports("ssse3")) return 3;
    if (__builtin_cpu_supports("sse3")) return 2;
    return 1;
  }();
  if (type > usable) return 0;
#endif
  return type;
}
}  // namespace

ResamplerStatus ResizeImage4ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                               ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return ResamplerDispatchTable.resizeImage4ch[Column()](src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep,
                                                       dstWidth, dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizeImage3ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                               ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                               int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return ResamplerDispatchTable.resizeImage3ch[Column()](src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep,
                                                       dstWidth, dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizePlane(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                            ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                            double xFactor, double yFactor, int32_t interpolation) {
  return ResamplerDispatchTable.resizePlane[Column()](src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep,
                                                    dstWidth, dstHeight, xFactor, yFactor, interpolation);
}

ResamplerStatus ResizeCentered4ch(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, double xCenter, double yCenter,
                                  int32_t interpolation) {
  return ResamplerDispatchTable.resizeCentered4ch[Column()](src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep,
                                                          dstWidth, dstHeight, xFactor, yFactor, xCenter, yCenter,
                                                          interpolation);
}

ResamplerStatus MirrorImage3ch(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                               int32_t height, int32_t axis) {
  return ResamplerDispatchTable.mirrorImage3ch[Column()](src, srcStep, dst, dstStep, width, height, axis);
}

ResamplerStatus MirrorImage4b(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                              int32_t height, int32_t axis) {
  return ResamplerDispatchTable.mirrorImage4b[Column()](src, srcStep, dst, dstStep, width, height, axis);
}

int32_t ResamplerCurrentProcessorType() { return Type(); }

ResamplerStatus ResamplerSetProcessorType(int32_t processorCode) {
  int32_t type = -1;
  switch (processorCode) {
    case -1: case 0: case 1: case 2: case 3: case 4: case 5: case 16: case 64: case 96:
      type = 0;
      break;
    case 6: case 7: case 9: case 17: case 65:
      type = 1;
      break;
    case 8: case 10: case 11: case 32: case 66:
      type = 2;
      break;
    case 33: case 34: case 36: case 67:
      type = 3;
      break;
    case 35: case 37: case 38: case 68: case 69:
      type = 4;
      break;
    case 70:
      type = 5;
      break;
    default:
      return kResamplerUnknownProcessorCode;
  }
  ResamplerProcessorType.store(type, std::memory_order_relaxed);
  return kResamplerOk;
}
