#pragma once
// The SSE4.1 code of the resampler, which processor types 4 and 5 both run (one code, built
// once). The drivers, the entry points, the frame loops (sse41_entry.cpp) and the Any
// wrappers (sse41_any.h) are generic code; the kernels behind them use 128-bit vector
// instructions up to SSE4.1 and live in translation units of their own (*_sse41.cpp), built
// with -msse4.1, which are only reached through the dispatch.
//
// Nearest neighbour, integer linear, mirrors and whole-ratio super-sampling give exactly the
// bytes of processor type 0. Cubic, Lanczos and fractional super-sampling work in single
// precision in a fixed order of operations, so an output byte can differ from type 0's by
// one at a rounding boundary.
//
// Only declarations here: the vector translation units share no inline code with the rest
// of the library.
#include <cstdint>

#include "dispatch.h"
#include "driver.h"
#include "resampler/resampler.h"
#include "super.h"

// ---- Entry points of the dispatch table (the columns of processor types 4 and 5). ----

RESAMPLER_DECLARE_VARIANTS(_SSE41);

// ---- Drivers: the generic procedures with this code's kernels. ----

ResamplerStatus ResizeDriver_SSE41(const ResizeRequest& request);
ResamplerStatus ResizeSuperDriver_SSE41(const ResizeRequest& request);

// ---- Resize kernels. ----

// The 8-bit entries are this code's own passes (entry 4 is ResizeNearest8uC1_Pairs); the
// other sample types, and three-channel pixels of stride 4, run the type-0 kernels.
extern const ResizeKernelTable ResizeKernelTable_SSE41;

void ResizeNearest8uC3_SSE41(const ResizeKernelArgs& a);
void ResizeNearest8uC4_SSE41(const ResizeKernelArgs& a);
void ResizeLinear8uCn_SSE41(const ResizeKernelArgs& a);
void ResizeLinear8uC1_SSE41(const ResizeKernelArgs& a);
void ResizeCubic8uCn_SSE41(const ResizeKernelArgs& a);
void ResizeCubic8uC1_SSE41(const ResizeKernelArgs& a);
void ResizeLanczos8uCn_SSE41(const ResizeKernelArgs& a);
void ResizeLanczos8uC1_SSE41(const ResizeKernelArgs& a);

// Nearest neighbour of one-channel 8-bit images, plain byte copies two pixels per step.
void ResizeNearest8uC1_Pairs(const ResizeKernelArgs& a);

// Row kernels of nearest neighbour (vector translation unit): n destination pixels from the
// source row, pixel k at offsets[k]; n a multiple of 2 (three bytes per pixel, destination
// pixels u bytes apart) or of 4 (four bytes per pixel).
void NearestRow8uC3_SSE41(const uint8_t* src, const int32_t* offsets, int32_t n, int32_t u, uint8_t* dst);
void NearestRow8uC4_SSE41(const uint8_t* src, const int32_t* offsets, int32_t n, uint8_t* dst);

// Row and column kernels of the linear, cubic and Lanczos passes (vector translation units).
// Linear rows hold the sample times 64 in signed 16 bits; cubic rows hold floats. The kernels
// named _SSE41 take only whole vector steps where a multiple is named: their _Any_SSE41
// wrappers (baseline code, sse41_any.h) run them over that part and finish the rest with the
// scalar form, which gives the same value per sample.
void LerpRow8uC1_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                       int16_t* out);  // width a multiple of 8
void LerpRow8uC3_SSE41(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                       const uint16_t* weights, int16_t* out);  // writes one value past the last pixel
void LerpRow8uC4_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                       int16_t* out);
void LerpColumn8u_SSE41(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper,
                        const int16_t* lower);  // n a multiple of 8
void LagrangeRow8uC1_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                           float* out);  // width a multiple of 4
void LagrangeRow8uC3_SSE41(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                           const float* fractions, float* out);
void LagrangeRow8uC4_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                           float* out);
void LagrangeColumn8u_SSE41(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                            const float* r3);  // n a multiple of 4

// Lanczos: six normalised weights per fraction, in single precision.
void LanczosWeights_SSE41(const float* fractions, int32_t n, float* weights);
// Horizontal inner runs: n destination pixels whose six taps lie inside the row (one channel:
// even and odd destination columns in their two forms, counted from firstColumn).
void LanczosRowInner8uC4_SSE41(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n);
void LanczosRowInner8uC3_SSE41(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n);
void LanczosRowInner8uC1_SSE41(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n, int32_t firstColumn);
// Vertical pass: n (a multiple of 4) samples of one destination row from the six filtered rows.
void LanczosColumn8u_SSE41(uint8_t* dst, int32_t n, const float* w, const float* const* rows);

// ---- Super-sampling (frame loop in baseline code, row kernels in a vector translation unit). ----

// 8-bit entries of their own; the other sample types run the type-0 kernels.
extern const SuperSampleKernelSet SuperSampleKernels_SSE41;

// Vertical passes over n contiguous samples (n a multiple of 16, 4 for the weighted row):
// acc[k] = the 32-bit (or, below 65536, 16-bit) sum of count rows step bytes apart; acc =
// single(acc + s); acc = single(acc + single(double(s) * w)).
void SuperColumnSums8u_SSE41(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc);
void SuperColumnSums8uTo16_SSE41(const uint8_t* src, int32_t step, int32_t n, int32_t count, uint16_t* acc);
void SuperAddRow8u_SSE41(const uint8_t* src, int32_t n, float* acc);
void SuperAddWeightedRow8u_SSE41(const uint8_t* src, int32_t n, double w, float* acc);

// What the accumulator row holds: exact sums of whole ratios (16-bit, for four channels only;
// 32-bit; or 32-bit with four-channel pixel sums that fit the lanes), or single-precision sums
// for a whole or a fractional horizontal ratio.
enum class SuperRowForm : int32_t { kSums16, kSums, kSumsInLanes, kWholeFloat, kFractional };

// Horizontal pass: destination row d (a.dstWidth pixels) from the accumulator row of a.columns
// pixels, each pixel the sum of its area times a.h, rounded half up and saturated.
void SuperRow8uC1_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
void SuperRow8uC3_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
void SuperRow8uC4_SSE41(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);

// ---- Mirror row routines (vector translation unit). ----

int32_t CopyRowBytes_SSE41(const void* src, void* dst, int32_t n, int32_t streaming);
void MirrorRow3ch_SSE41(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);
void MirrorRow4b_SSE41(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);
