#pragma once
// The 256-bit kernels that serve processor type 5 where the processor also runs AVX2, and the
// type's variants built on them. They give exactly the bytes of the SSE4.1 build (types 4 and
// 5), which in turn gives type 0's for linear resizing: only the instructions differ.
//
// resize_avx2.cpp is the only unit built with -mavx2; avx2_entry.cpp (baseline code) calls it
// only after Avx2KernelsRun() has said yes.
#include <cstdint>

#include "dispatch.h"
#include "driver.h"

// Linear rows of four-channel pixels: width destination pixels (any width) from the source row,
// pixel k blending the pixels at offsets[k] and offsets[k] + 4 with the weight pair
// weights[2k], weights[2k + 1] (w0 + w1 = 16384, as the driver makes them) into four values of
// the sample times 64, rounded half up: (s0 w0 + s1 w1 + 128) >> 8. The row kernel takes the
// weights as four 16-bit factors a pixel, which LerpFactors4_AVX2 works out once a frame.
void LerpFactors4_AVX2(const uint16_t* weights, int32_t width, int16_t* factors);
void LerpRow8uC4_AVX2(const uint8_t* src, int32_t width, const int32_t* offsets, const int16_t* factors,
                      int16_t* out);
// The planned groups of a one-channel linear row (LerpC1Plan), the values of the SSE4.1 kernel,
// two groups per step; the bytes `ahead` of the row's taps (the row the next destination row
// takes in the same place; 0 for none) are fetched into the cache on the way.
void LerpRow8uC1Planned_AVX2(const uint8_t* src, ptrdiff_t ahead, const LerpC1Plan& plan, int16_t* out);
// One destination row of n samples (any n) from two filtered rows (values 0 .. 16320, as the
// row kernels make them) with the weight a (0 .. 16384) of the lower row:
// (upper (16384 - a) + lower a + 524288) >> 20.
void LerpColumn8u_AVX2(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower);

// Whether type 5 runs the AVX2 kernels: the processor module's feature word reports AVX2 (with
// the AVX state saved by the operating system) and this processor executes AVX2 (a substitute
// processor interface may claim it elsewhere; then the SSE4.1 kernels run, with the same bytes).
bool ResamplerAvx2Selected(int32_t featureWord, bool processorRunsAvx2);
bool Avx2KernelsRun();

// The linear pass of type 5 with the AVX2 kernels (four-channel pixels; everything else, and a
// frame whose factor row cannot be allocated, is the SSE4.1 pass), and the type's resize driver: the SSE4.1 driver with this pass, or the SSE4.1
// driver itself where the AVX2 kernels do not run.
void ResizeLinear8uCn_AVX2(const ResizeKernelArgs& a);
// The one-channel linear pass of type 5 with the AVX2 row and column kernels.
void ResizeLinear8uC1_AVX2(const ResizeKernelArgs& a);
ResamplerStatus ResizeDriver_AVX2(const ResizeRequest& request);
// Type 5's Lanczos weights, which its driver uses: the SSE4.1 build's (no 256-bit form).
void LanczosWeights_AVX2(const float* fractions, int32_t n, float* weights);

// Processor type 5's six variants (column 5 of the dispatch table).
RESAMPLER_DECLARE_VARIANTS(_AVX2);
