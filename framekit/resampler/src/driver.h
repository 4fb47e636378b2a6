#pragma once
// The resize driver (nearest, linear, cubic, Lanczos), its kernel table and the geometry of
// the centred resize.
//
// The driver validates, clips the ROI, lowers the interpolation for small sources, fixes the
// destination size, maps every destination row and column to a base source row and column
// with weights, and hands the whole destination to one kernel of a ResizeKernelTable. The
// kernels check nothing: every base and every tap the interpolation reads is kept inside
// the source image here. Processor types with kernels of their own call ResizeDriverCommon
// with their table and their Lanczos weight routine.
#include <cstdint>

#include "common.h"
#include "resampler/resampler.h"

// Everything a kernel gets. Steps and offsets count elements, not bytes.
struct ResizeKernelArgs {
  const void* src = nullptr;  // first element of the source region
  void* dst = nullptr;        // first element of the destination
  int32_t srcStep = 0;
  int32_t dstStep = 0;
  int32_t dstWidth = 0;
  int32_t dstHeight = 0;
  const int32_t* rowOffset = nullptr;  // per destination row: base row * srcStep
  const int32_t* colOffset = nullptr;  // per destination column: base column * pixel stride
  // Linear, integer samples: uint16 wy per row and uint16 pairs (w0, w1) per column.
  // Linear float and cubic: one float fraction per row and per column.
  // Lanczos: six floats per row and per column.
  const void* rowWeights = nullptr;
  const void* colWeights = nullptr;
  void* buffers[6] = {};  // row buffers lent by the driver
  // Lanczos: the image in region coordinates is the columns -roiX .. srcWidthFromRoi - 1
  // and the rows -roiY .. srcHeightFromRoi - 1.
  int32_t roiX = 0;
  int32_t roiY = 0;
  int32_t srcWidthFromRoi = 0;
  int32_t srcHeightFromRoi = 0;
  int32_t enlarge = 0;  // Lanczos: the base row advances by at most one row per output row
  int32_t pixelStride = 1;
  int32_t layout = 1;
};

// The plan of one-channel 8-bit linear rows (the vector code's LerpRow8uC1Plan): per group of
// eight destination pixels, the starts of two 16-byte windows of the source row (four pixels
// each), the byte shuffle that picks every pixel's two taps out of its window (the first eight
// bytes from the first window, the last eight from the second) and the right-hand weights.
constexpr int32_t kLerpC1MaxGroups = 512;  // rows up to 4096 pixels wide
struct LerpC1Plan {
  alignas(32) uint8_t masks[kLerpC1MaxGroups][16];
  int32_t bases[kLerpC1MaxGroups][2];
  alignas(32) int16_t right[kLerpC1MaxGroups][8];
  // Bit 0: the group's pairs are the 16 bytes at its first base, in order (a shrink by about
  // 2); bit 1: those of the next group follow them, so both are the 32 bytes at that base.
  uint8_t windows[kLerpC1MaxGroups];
  int32_t groups = 0;
};

using ResizeKernelFn = void (*)(const ResizeKernelArgs& args);

// 48 entries: 0-11 nearest (three-channel, one-channel and four-channel groups of sample
// types 0 to 3), 12-19 linear (multi-channel and one-channel groups of 0 to 3), 20-25
// cubic (0 to 2), 26-33 four fixed taps, 34-39 Lanczos (0 to 2), 40-47 six fixed taps (the
// fixed taps, multi-channel and one-channel groups of 0 to 3, are not selected by the driver).
// An empty entry is refused by the driver.
constexpr int kResizeKernelTableSize = 48;
struct ResizeKernelTable {
  ResizeKernelFn entries[kResizeKernelTableSize];
};

extern const ResizeKernelTable ResizeKernelTable_Type0;

using LanczosWeightsFn = void (*)(const float* fractions, int32_t n, float* weights);

// The general driver with a processor's kernel table and Lanczos weights: validation, plan
// (sizes, positions, index and weight tables, row buffers), run (one kernel call per plane).
ResamplerStatus ResizeDriverCommon(const ResizeKernelTable& table, LanczosWeightsFn lanczosWeights,
                                   const ResizeRequest& request);

ResamplerStatus ResizeDriver_Type0(const ResizeRequest& request);

ResamplerStatus ResizeCenterGeometry_Type0(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift);

// Nearest neighbour of one-channel 8-bit images, plain byte copies two pixels per step: entry 4
// of the vector code's tables (baseline code, nearest_pairs.cpp).
void ResizeNearest8uC1_Pairs(const ResizeKernelArgs& a);
