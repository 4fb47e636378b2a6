#pragma once
// The vector code of the resampler: one source, built once per instruction level with that
// level's options and the names of its processor types (RESAMPLER_SIMD_SUFFIX):
//   _SSE41  processor types 4 and 5 (-msse4.1; type 5 with the AVX2 kernels of avx2.h)
//   _SSSE3  processor type 3 (-mssse3)
//   _SSE3   processor type 2 (-msse3)
//   _SSE2   processor type 1 (the x86-64 baseline)
// Every build gives the same bytes for the same arguments: where a level lacks an instruction
// (a byte shuffle, a widening load, a horizontal add) simd_lanes.h spells out the same integer
// or float operation in the instructions the level has.
//
// The drivers, the entry points, the frame loops (simd_entry.cpp) and the Any wrappers
// (simd_any.h) are generic code; the kernels behind them live in translation units of their
// own (*_simd.cpp), built with the level's options, which are only reached through the
// dispatch.
//
// Nearest neighbour, integer linear, mirrors and whole-ratio super-sampling give exactly the
// bytes of processor type 0. Cubic, Lanczos and fractional super-sampling work in single
// precision in a fixed order of operations, so an output byte can differ from type 0's by
// one at a rounding boundary.
//
// Only declarations here: the vector translation units share no inline code with the rest
// of the library.
#include <cstddef>
#include <cstdint>

#include "dispatch.h"
#include "driver.h"
#include "resampler/resampler.h"
#include "row_extras.h"
#include "super.h"

#ifndef RESAMPLER_SIMD_SUFFIX
#error "RESAMPLER_SIMD_SUFFIX names the build of the vector code (_SSE41, _SSSE3, _SSE3, _SSE2)"
#endif
#define RESAMPLER_SIMD_PASTE(name, suffix) name##suffix
#define RESAMPLER_SIMD_NAME(name, suffix) RESAMPLER_SIMD_PASTE(name, suffix)
// The name of this build's routine: SIMD(LerpRow8uC1) is LerpRow8uC1_SSSE3 in the type-3 build.
#define SIMD(name) RESAMPLER_SIMD_NAME(name, RESAMPLER_SIMD_SUFFIX)

// ---- Entry points of the dispatch table (the column of this build's processor types). ----

ResizeImageOp SIMD(ResizeImage4ch), SIMD(ResizeImage3ch), SIMD(ResizePlane);
ResizeCenteredOp SIMD(ResizeCentered4ch);
MirrorImageOp SIMD(MirrorImage3ch), SIMD(MirrorImage4b);

// ---- Drivers: the generic procedures with this code's kernels. ----

ResamplerStatus SIMD(ResizeDriver)(const ResizeRequest& request);
ResamplerStatus SIMD(ResizeSuperDriver)(const ResizeRequest& request);

// ---- Resize kernels. ----

// The 8-bit entries are this code's own passes (entry 4 is ResizeNearest8uC1_Pairs). The builds
// of processor types 1 to 3 also run their own linear, cubic, Lanczos and fixed-tap kernels of
// 16-bit and float samples and of three channels in 4-sample pixels; the build of types 4 and
// 5 runs type 0's kernels there, but for the float four-weight entries 28 and 32, which are
// its own. Nearest neighbour of the other sample types is type 0's in every build.
extern const ResizeKernelTable SIMD(ResizeKernelTable);

void SIMD(ResizeNearest8uC3)(const ResizeKernelArgs& a);
void SIMD(ResizeNearest8uC4)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear8uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear8uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeCubic8uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeCubic8uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeLanczos8uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLanczos8uC1)(const ResizeKernelArgs& a);

// Row kernels of nearest neighbour (vector translation unit): n destination pixels from the
// source row, pixel k at offsets[k]; n a multiple of 2 (three bytes per pixel, destination
// pixels u bytes apart) or of 4 (four bytes per pixel).
void SIMD(NearestRow8uC3)(const uint8_t* src, const int32_t* offsets, int32_t n, int32_t u, uint8_t* dst);
void SIMD(NearestRow8uC4)(const uint8_t* src, const int32_t* offsets, int32_t n, uint8_t* dst);

// Row and column kernels of the linear, cubic and Lanczos passes (vector translation units).
// Linear rows hold the sample times 64 in signed 16 bits; cubic rows hold floats. The kernels
// of a build take only whole vector steps where a multiple is named: their SIMD(..._Any)
// wrappers (baseline code, simd_any.h) run them over that part and finish the rest with the
// scalar form, which gives the same value per sample.
void SIMD(LerpRow8uC1)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                       int16_t* out);  // width a multiple of 8
// One-channel linear rows planned once per frame: for each group of eight pixels two 16-byte
// windows of the row (four pixels each) and the byte shuffle that picks every pixel's two taps
// out of them, and the right-hand weights. SIMD(LerpRow8uC1Plan) plans the leading groups it
// can (none in builds without a byte shuffle; a group whose taps do not fit its windows, whose
// windows reach past the last tap, or whose weights do not sum to 16384 ends the plan) and
// returns their count; SIMD(LerpRow8uC1Planned) computes those groups' values, the values of
// SIMD(LerpRow8uC1), and fetches the bytes `ahead` of the taps into the cache (0: none).
int32_t SIMD(LerpRow8uC1Plan)(int32_t width, const int32_t* offsets, const uint16_t* weights, LerpC1Plan* plan);
void SIMD(LerpRow8uC1Planned)(const uint8_t* src, ptrdiff_t ahead, const LerpC1Plan& plan, int16_t* out);
void SIMD(LerpRow8uC3)(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                       const uint16_t* weights, int16_t* out);  // writes one value past the last pixel
void SIMD(LerpRow8uC4)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                       int16_t* out);
// Four-channel linear rows with the column weights prepared once per frame, in builds without
// a byte shuffle: SIMD(LerpFactors8uC4) returns the count of 16-bit factors the row kernel
// takes for `width` pixels (0: this build takes the weight pairs as they are) and, with
// `factors` not null, writes them; SIMD(LerpRow8uC4Factored) gives SIMD(LerpRow8uC4)'s values
// from them (the last pixel of an odd width from the weight pairs).
int32_t SIMD(LerpFactors8uC4)(const uint16_t* weights, int32_t width, uint16_t* factors);
void SIMD(LerpRow8uC4Factored)(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                               const uint16_t* factors, int16_t* out);
void SIMD(LerpColumn8u)(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper,
                        const int16_t* lower);  // n a multiple of 8
void SIMD(LagrangeRow8uC1)(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                           float* out);  // width a multiple of 4
void SIMD(LagrangeRow8uC3)(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                           const float* fractions, float* out);
void SIMD(LagrangeRow8uC4)(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                           float* out);
void SIMD(LagrangeColumn8u)(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                            const float* r3);  // n a multiple of 4

// Lanczos: six normalised weights per fraction, in single precision.
void SIMD(LanczosWeights)(const float* fractions, int32_t n, float* weights);
// Horizontal inner runs: n destination pixels whose six taps lie inside the row (one channel:
// even and odd destination columns in their two forms, counted from firstColumn).
void SIMD(LanczosRowInner8uC4)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n);
void SIMD(LanczosRowInner8uC3)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n);
void SIMD(LanczosRowInner8uC1)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                               int32_t n, int32_t firstColumn);
// Vertical pass: n (a multiple of 4) samples of one destination row from the six filtered rows.
void SIMD(LanczosColumn8u)(uint8_t* dst, int32_t n, const float* w, const float* const* rows);

// ---- Super-sampling (frame loop in baseline code, row kernels in a vector translation unit). ----

// 8-bit entries of their own, 16-bit ones in the builds with the wide kernels; float runs the
// type-0 kernels.
extern const SuperSampleKernelSet SIMD(SuperSampleKernels);

// Vertical passes over n contiguous samples (n a multiple of 16, 4 for the weighted row):
// acc[k] = the 32-bit (or, below 65536, 16-bit) sum of count rows step bytes apart; acc =
// single(acc + s); acc = single(acc + single(double(s) * w)).
void SIMD(SuperColumnSums8u)(const uint8_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc);
void SIMD(SuperColumnSums8uTo16)(const uint8_t* src, int32_t step, int32_t n, int32_t count, uint16_t* acc);
void SIMD(SuperAddRow8u)(const uint8_t* src, int32_t n, float* acc);
void SIMD(SuperAddWeightedRow8u)(const uint8_t* src, int32_t n, double w, float* acc);
// The frame loop uses the one-pass form below; the per-row forms above stay as its reference.
// The same weighted additions of count (at most kSuperRowsAtOnce) rows in one pass, in their
// order, onto acc or, when first, onto zeros: n a multiple of 16.
constexpr int32_t kSuperRowsAtOnce = 8;
void SIMD(SuperAccumulateRows8u)(const uint8_t* const* rows, const double* weights, int32_t count, bool first,
                                 int32_t n, float* acc);

// What the accumulator row holds: exact sums of whole ratios (16-bit, for four channels only;
// 32-bit; or 32-bit with four-channel pixel sums that fit the lanes), or single-precision sums
// for a whole or a fractional horizontal ratio.
// kWholeFloatSums: single-precision column sums of whole ratios (float samples).
enum class SuperRowForm : int32_t { kSums16, kSums, kSumsInLanes, kWholeFloat, kWholeFloatSums, kFractional };

// Horizontal pass: destination row d (a.dstWidth pixels) from the accumulator row of a.columns
// pixels, each pixel the sum of its area times a.h, rounded half up and saturated.
void SIMD(SuperRow8uC1)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
void SIMD(SuperRow8uC3)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);
void SIMD(SuperRow8uC4)(const SuperSampleArgs& a, const void* acc, SuperRowForm form, uint8_t* d);

// 16-bit samples, whole ratios (fraction mode 0). Vertical: acc[k] = the 32-bit sum (wrapping
// like unsigned sums) of count rows step bytes apart, n a multiple of 8. Horizontal: destination
// row d from the accumulator row, each sample the 64-bit sum of its a.m column sums times a.h,
// rounded half up and limited to 0 .. 65535; type 0's samples. Three channels: pixels stride
// samples apart in the row and in d, the other samples of d untouched. Four channels with
// fitsLanes (no pixel sum above INT32_MAX): the pixel sums in 32-bit lanes.
void SIMD(SuperColumnSums16u)(const uint16_t* src, int32_t step, int32_t n, int32_t count, int32_t* acc);
void SIMD(SuperRowSums16uC1)(const SuperSampleArgs& a, const int32_t* acc, uint16_t* d);
void SIMD(SuperRowSums16uC3)(const SuperSampleArgs& a, const int32_t* acc, int32_t stride, uint16_t* d);
void SIMD(SuperRowSums16uC4)(const SuperSampleArgs& a, const int32_t* acc, bool fitsLanes, uint16_t* d);

// Column sums of signed 16-bit samples (no caller: the super-sampling drivers refuse signed
// samples). For each of n columns (C1) or pixels (C4: four samples, Cn: the first three of
// pixels ch samples apart), the 32-bit sum over rows rows (step bytes apart) of the
// sign-extended samples, stored into out: one per column, four per pixel, or three per pixel
// at a stride of four (ch = 4, the fourth left as it is) or packed (any other ch). Only the
// samples of the n columns or pixels are read; rows at least 1.
void SIMD(SumRows16sC1)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out);
void SIMD(SumRows16sC4)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out);
void SIMD(SumRows16sCn)(const int16_t* src, int32_t step, int32_t n, int32_t rows, int32_t* out, int32_t ch);

// Single-precision sums of 16-bit and float samples (fractional ratios; float samples at every
// ratio), any n. Vertical: the weighted rows onto acc as SuperAccumulateRows8u does; float
// whole ratios the column sums of count rows from +0, row by row in single precision, the
// columns from wideFrom on in double, rounded once. Horizontal: destination row d from the
// accumulator row in the forms of the 8-bit pass (three channels: pixels a.pixelStride apart),
// 16-bit samples double(sum) * h + 0.5 truncated and limited to 0 .. 65535, floats
// single(double(sum) * h); float three and four channels take the first pixel's right column
// also at a share of 0.
void SIMD(SuperAccumulateRows)(const uint16_t* const* rows, const double* weights, int32_t count, bool first,
                               int32_t n, float* acc);
void SIMD(SuperAccumulateRows)(const float* const* rows, const double* weights, int32_t count, bool first,
                               int32_t n, float* acc);
void SIMD(SuperColumnSums32f)(const float* src, int32_t step, int32_t n, int32_t count, int32_t wideFrom,
                              float* acc);
void SIMD(SuperRowFloatC1)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, uint16_t* d);
void SIMD(SuperRowFloatC3)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, uint16_t* d);
void SIMD(SuperRowFloatC4)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, uint16_t* d);
void SIMD(SuperRowFloatC1)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, float* d);
void SIMD(SuperRowFloatC3)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, float* d);
void SIMD(SuperRowFloatC4)(const SuperSampleArgs& a, const float* acc, SuperRowForm form, float* d);

// Fractional horizontal ratio: what each destination pixel takes from the accumulator row,
// the steps of the per-row pass above; four channels work them out once per frame
// (SuperPlanColumns, a.dstWidth takes) and run SuperRowPlanned8uC4 per row. The pixel is share(left, leftWeight) (or zero when left < 0), then the run of
// runCount pixels from runBegin, then + share(right, rightWeight) when right >= 0.
struct SuperColumnTake {
  int32_t left, runBegin, runCount, right;
  double leftWeight, rightWeight;
};
void SIMD(SuperPlanColumns)(const SuperSampleArgs& a, SuperColumnTake* plan);
void SIMD(SuperRowPlanned8uC4)(const SuperColumnTake* plan, int32_t width, const float* acc, double h,
                               uint8_t* d);

// ---- Linear kernels of 16-bit and float samples and of three channels in 4-sample pixels
// (linear_wide_simd.cpp). Any width. 16-bit rows hold the sample itself; float rows floats,
// a + (b - a) t along and u (1 - t) + l t down in single precision. The three-channel row
// kernels read pixels stride (3 or 4) samples apart and write one value past the last pixel;
// the C3in4 column kernels write samples 0 to 2 of every 4-sample pixel and leave sample 3.

void SIMD(LerpRow16uC1)(const uint16_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d);
void SIMD(LerpRow16sC1)(const int16_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d);
void SIMD(LerpRow16uC3)(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const uint16_t* w, uint16_t* d);
void SIMD(LerpRow16sC3)(const int16_t* s, int32_t n, int32_t u, const int32_t* o, const uint16_t* w, int16_t* d);
void SIMD(LerpRow16uC4)(const uint16_t* s, int32_t n, const int32_t* o, const uint16_t* w, uint16_t* d);
void SIMD(LerpRow16sC4)(const int16_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d);
void SIMD(LerpColumn16u)(uint16_t* d, int32_t n, uint16_t a, const uint16_t* u, const uint16_t* l);
void SIMD(LerpColumn16s)(int16_t* d, int32_t n, uint16_t a, const int16_t* u, const int16_t* l);
void SIMD(LerpColumn16uC3in4)(uint16_t* d, int32_t pixels, uint16_t a, const uint16_t* u, const uint16_t* l);
void SIMD(LerpColumn16sC3in4)(int16_t* d, int32_t pixels, uint16_t a, const int16_t* u, const int16_t* l);
void SIMD(LerpRow32fC1)(const float* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LerpRow32fC3)(const float* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d);
void SIMD(LerpRow32fC4)(const float* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LerpColumn32f)(float* d, int32_t n, float t, const float* u, const float* l);
void SIMD(LerpColumn32fC3in4)(float* d, int32_t pixels, float t, const float* u, const float* l);
void SIMD(LerpRow8uC3in4)(const uint8_t* s, int32_t n, const int32_t* o, const uint16_t* w, int16_t* d);
void SIMD(LerpColumn8uC3in4)(uint8_t* d, int32_t pixels, uint16_t a, const int16_t* u, const int16_t* l);

// Cubic kernels of unsigned 16-bit and float samples and of three channels in 4-sample pixels
// (resize_simd.cpp): any width, the four-wide groups and the one-at-a-time rests of the 8-bit
// kernels; 16-bit columns rounded and limited to 0 .. 65535, float columns stored as computed.
void SIMD(LagrangeRow16uC1)(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow16uC3)(const uint16_t* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow16uC4)(const uint16_t* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow32fC1)(const float* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow32fC3)(const float* s, int32_t n, int32_t u, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow32fC4)(const float* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeRow8uC3in4)(const uint8_t* s, int32_t n, const int32_t* o, const float* f, float* d);
void SIMD(LagrangeColumn16u)(uint16_t* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3);
void SIMD(LagrangeColumn32f)(float* d, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3);
void SIMD(LagrangeColumn16uC3in4)(uint16_t* d, int32_t pixels, float t, const float* r0, const float* r1,
                                  const float* r2, const float* r3);
void SIMD(LagrangeColumn32fC3in4)(float* d, int32_t pixels, float t, const float* r0, const float* r1,
                                  const float* r2, const float* r3);
void SIMD(LagrangeColumn8uC3in4)(uint8_t* d, int32_t pixels, float t, const float* r0, const float* r1,
                                 const float* r2, const float* r3);

// Linear resize kernels over them (entries 12-19 of the tables of processor types 1 to 3).
void SIMD(ResizeLinear16uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear16sCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear32fCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear16uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear16sC1)(const ResizeKernelArgs& a);
void SIMD(ResizeLinear32fC1)(const ResizeKernelArgs& a);
// Cubic (entries 21, 22, 24, 25).
void SIMD(ResizeCubic16uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeCubic32fCn)(const ResizeKernelArgs& a);
void SIMD(ResizeCubic16uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeCubic32fC1)(const ResizeKernelArgs& a);

// Lanczos of unsigned 16-bit and float samples (lanczos_simd.cpp): the 8-bit kernels' taps,
// products and orders on the samples as floats. Three channels read pixels u (3 or 4) samples
// apart and keep three floats per pixel in the row; the vertical pass sums from +0 and stores
// floats as summed, 16-bit samples as sum + (0.5 + 2^-23) truncated and limited to 0 .. 65535.
// Any width; the C3in4 columns write samples 0 to 2 of every 4-sample pixel.
void SIMD(LanczosRowInner16uC4)(const uint16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n);
void SIMD(LanczosRowInner16uC3)(const uint16_t* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n);
void SIMD(LanczosRowInner16uC1)(const uint16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn);
void SIMD(LanczosRowInner32fC4)(const float* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n);
void SIMD(LanczosRowInner32fC3)(const float* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n);
void SIMD(LanczosRowInner32fC1)(const float* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn);
void SIMD(LanczosColumn16u)(uint16_t* dst, int32_t n, const float* w, const float* const* rows);
void SIMD(LanczosColumn32f)(float* dst, int32_t n, const float* w, const float* const* rows);
void SIMD(LanczosColumn16uC3in4)(uint16_t* dst, int32_t pixels, const float* w, const float* const* rows);
void SIMD(LanczosColumn32fC3in4)(float* dst, int32_t pixels, const float* w, const float* const* rows);
// 8-bit samples, three channels in 4-byte pixels, in the same form.
void SIMD(LanczosRowInner8uC3in4)(const uint8_t* src, const int32_t* offsets, const float* weights, float* out,
                                  int32_t n);
void SIMD(LanczosColumn8uC3in4)(uint8_t* dst, int32_t pixels, const float* w, const float* const* rows);
// Lanczos resize kernels over them (entries 35, 36, 38, 39).
void SIMD(ResizeLanczos16uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLanczos32fCn)(const ResizeKernelArgs& a);
void SIMD(ResizeLanczos16uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeLanczos32fC1)(const ResizeKernelArgs& a);

// Signed 16-bit Lanczos rows and columns in the same form; the columns store sum + (0.5 + 2^-23)
// for a positive sum, sum - (0.5 + 2^-23) otherwise, truncated and limited to -32768 .. 32767.
void SIMD(LanczosRowInner16sC4)(const int16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n);
void SIMD(LanczosRowInner16sC3)(const int16_t* src, int32_t u, const int32_t* offsets, const float* weights,
                                float* out, int32_t n);
void SIMD(LanczosRowInner16sC1)(const int16_t* src, const int32_t* offsets, const float* weights, float* out,
                                int32_t n, int32_t firstColumn);
void SIMD(LanczosColumn16s)(int16_t* dst, int32_t n, const float* w, const float* const* rows);
void SIMD(LanczosColumn16sC3in4)(int16_t* dst, int32_t pixels, const float* w, const float* const* rows);
// Six fixed taps without edge handling (entries 40-47): the inner runs over whole rows.
void SIMD(ResizeSixTaps8uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps16uCn)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps32fCn)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps16sCn)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps8uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps16uC1)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps32fC1)(const ResizeKernelArgs& a);
void SIMD(ResizeSixTaps16sC1)(const ResizeKernelArgs& a);

// ---- Four-weight kernels (fixed_taps_simd.cpp), one of each per sample type. ----
// Rows: n columns (any n), four weights per column for the taps at offset - 1 .. + 2 pixels;
// three channels read pixels u (3 or 4) samples apart and store a fourth value past the last
// pixel. Columns: n values (C3in4: pixels, samples 0 to 2 of each written) from the rows of
// the taps j - 1 .. j + 2 with the row's four weights.
#define RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS(T)                                                             \
  void SIMD(CubicRowC1)(const T* s, int32_t n, const int32_t* o, const float* w, float* d);                  \
  void SIMD(CubicRowC3)(const T* s, int32_t n, int32_t u, const int32_t* o, const float* w, float* d);       \
  void SIMD(CubicRowC4)(const T* s, int32_t n, const int32_t* o, const float* w, float* d);                  \
  void SIMD(CubicColumn)(T * d, int32_t n, const float* c, const float* const* rows);                        \
  void SIMD(CubicColumnC3in4)(T * d, int32_t pixels, const float* c, const float* const* rows)
RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS(uint8_t);
RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS(uint16_t);
RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS(int16_t);
RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS(float);
#undef RESAMPLER_DECLARE_FOUR_WEIGHT_KERNELS
// The four-weight resize kernels over them (entries 26-33).
void SIMD(CubicWeightedResize8u)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize16u)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize32f)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize16s)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize8uC1)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize16uC1)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize32fC1)(const ResizeKernelArgs& a);
void SIMD(CubicWeightedResize16sC1)(const ResizeKernelArgs& a);

// ---- Mirror row routines (vector translation unit). ----

int32_t SIMD(CopyRowBytes)(const void* src, void* dst, int32_t n, int32_t streaming);
void SIMD(MirrorRow3ch)(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);
void SIMD(MirrorRow4b)(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);

// ---- Further row routines (row_extras_simd.cpp, row_extras.h). ----

#define RESAMPLER_DECLARE_ROW_EXTRAS_OF(SUFFIX) RESAMPLER_DECLARE_ROW_EXTRAS(SUFFIX)
RESAMPLER_DECLARE_ROW_EXTRAS_OF(RESAMPLER_SIMD_SUFFIX);
#undef RESAMPLER_DECLARE_ROW_EXTRAS_OF
