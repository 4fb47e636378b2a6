#pragma once
// Super-sampling (area average) resize: every destination pixel is the mean of the source
// area it covers, partly covered source pixels weighted by the covered fraction.
#include <cstdint>

#include "common.h"
#include "resampler/resampler.h"

// What the driver hands to a kernel. Steps are in bytes.
struct SuperSampleArgs {
  const void* src = nullptr;  // first element of the region
  void* dst = nullptr;
  int32_t srcStep = 0;
  int32_t dstStep = 0;
  int32_t columns = 0;  // D: source columns accumulated (at most the region's width)
  int32_t rows = 0;     // source rows of the region; no row at or below it is read
  int32_t dstWidth = 0;
  int32_t dstHeight = 0;
  double gx = 0;  // source width and height covered by one destination pixel
  double gy = 0;
  double h = 0;   // 1 / (gx * gy)
  int32_t m = 0;  // whole columns per destination pixel (floor of gx, or gx itself when whole)
  int32_t n = 0;  // whole rows per destination pixel
  int32_t pixelStride = 1;
  // SuperSampleMode: bit 1 set when the horizontal ratio is fractional, bit 0 the vertical.
  int32_t mode = 0;
};

// Whether the exact column sums of whole ratios can pass 32 bits: a box's rows of samples
// up to largest (255 or 65535) add up to more than 2^32 - 1. Such calls sum in 64 bits.
inline bool SuperColumnSumsPass32Bits(const SuperSampleArgs& a, uint32_t largest) {
  const int64_t rows = a.n < a.rows ? a.n : a.rows;
  return a.mode == 0 && rows * largest > static_cast<int64_t>(UINT32_MAX);
}

// A kernel given a step mode outside 0-3 or no destination rows writes nothing and returns 0.
inline bool SuperSampleHasNothingToDo(const SuperSampleArgs& a) {
  return a.mode < 0 || a.mode > 3 || a.dstHeight <= 0;
}

// 0, or -9 when the accumulator row cannot be allocated (nothing written).
using SuperSampleKernelFn = ResamplerStatus (*)(const SuperSampleArgs& args);

// Nine kernels: index 3 * sampleType + (0 one channel, 1 four channels, 2 three of u).
struct SuperSampleKernelSet {
  SuperSampleKernelFn entries[9];
};
extern const SuperSampleKernelSet SuperSampleKernels_Type0;

ResamplerStatus SuperSample8uC1_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample8uC4_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample8uCn_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample16uC1_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample16uC4_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample16uCn_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample32fC1_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample32fC4_Type0(const SuperSampleArgs& args);
ResamplerStatus SuperSample32fCn_Type0(const SuperSampleArgs& args);

// Checks as the resize driver (-8, -6, 29, -6, -23), then refuses what has no kernel or
// enlarges (-22). The request's shifts, interpolation and mapping mode are not used.
ResamplerStatus ResizeSuperDriverCommon(const SuperSampleKernelSet& kernels, const ResizeRequest& request);

ResamplerStatus ResizeSuperDriver_Type0(const ResizeRequest& request);
