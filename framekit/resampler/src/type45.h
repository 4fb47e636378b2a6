#pragma once
// Processor types 4 and 5: one code for both, bit-identical results. The drivers and the
// entry points are generic code; the kernels behind them use 128-bit vector instructions up
// to SSE4.1 and live in translation units of their own, built with -msse4.1, which are only
// reached when the processor type is 4 or 5.
//
// Nearest neighbour, integer linear, mirrors and whole-ratio super-sampling give exactly the
// bytes of processor type 0. Cubic, Lanczos and fractional super-sampling work in single
// precision in a fixed order of operations, so an output byte can differ from type 0's by
// one at a rounding boundary.
//
// Only declarations here: the vector translation units share no inline code with the rest
// of the library.
#include <cstdint>

#include "driver.h"
#include "resampler/resampler.h"
#include "super.h"

// ---- Entry points of the dispatch table (columns 4 and 5). ----

ResamplerStatus ResizeImage4ch_Type4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizeImage4ch_Type5(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizeImage3ch_Type4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizeImage3ch_Type5(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizePlane_Type4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizePlane_Type5(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation);
ResamplerStatus ResizeCentered4ch_Type4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation);
ResamplerStatus ResizeCentered4ch_Type5(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation);
ResamplerStatus MirrorImage3ch_Type4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis);
ResamplerStatus MirrorImage3ch_Type5(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis);
ResamplerStatus MirrorImage4b_Type4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis);
ResamplerStatus MirrorImage4b_Type5(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis);

// ---- Drivers: the generic procedures with this type's kernels. ----

ResamplerStatus ResizeDriver_Type4(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                   ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                   int32_t dstHeight, double xFactor, double yFactor, double xShift, double yShift,
                                   int32_t pixelStride, int32_t layout, int32_t sampleType, int32_t planar,
                                   int32_t interpolation, int32_t mappingMode);
ResamplerStatus ResizeDriver_Type5(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                   ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                   int32_t dstHeight, double xFactor, double yFactor, double xShift, double yShift,
                                   int32_t pixelStride, int32_t layout, int32_t sampleType, int32_t planar,
                                   int32_t interpolation, int32_t mappingMode);
ResamplerStatus ResizeSuperDriver_Type4(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStride,
                                        int32_t layout, int32_t sampleType, int32_t planar);
ResamplerStatus ResizeSuperDriver_Type5(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi roi, void* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStride,
                                        int32_t layout, int32_t sampleType, int32_t planar);
ResamplerStatus ResizeCenterGeometry_Type4(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift);
ResamplerStatus ResizeCenterGeometry_Type5(int32_t srcWidth, int32_t srcHeight, ResamplerRoi roi, int32_t dstWidth,
                                           int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                           double yCenter, ResamplerRoi* rect, ResamplerRoi* srcRoi,
                                           double* xShift, double* yShift);

// ---- Resize kernels (vector translation units). ----

// The 8-bit entries are this type's own passes (entry 4 is ResizeNearest8uC1_Type3); the
// other sample types, and three-channel pixels of stride 4, run the type-0 kernels.
extern const ResizeKernelTable ResizeKernelTable_Type45;

void ResizeNearest8uC3_Type45(const ResizeKernelArgs& a);
void ResizeNearest8uC4_Type45(const ResizeKernelArgs& a);
void ResizeLinear8uCn_Type45(const ResizeKernelArgs& a);
void ResizeLinear8uC1_Type45(const ResizeKernelArgs& a);
void ResizeCubic8uCn_Type45(const ResizeKernelArgs& a);
void ResizeCubic8uC1_Type45(const ResizeKernelArgs& a);
void ResizeLanczos8uCn_Type45(const ResizeKernelArgs& a);
void ResizeLanczos8uC1_Type45(const ResizeKernelArgs& a);

// Nearest neighbour of one-channel 8-bit images, plain byte copies (shared with type 3).
void ResizeNearest8uC1_Type3(const ResizeKernelArgs& a);

// Row and column kernels of the linear and cubic passes. Linear rows hold the sample times
// 64 in signed 16 bits; cubic rows hold floats. n counts samples.
void LerpRow8uC1_Type45(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                        int16_t* out);
void LerpRow8uC3_Type45(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                        const uint16_t* weights, int16_t* out);
void LerpRow8uC4_Type45(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                        int16_t* out);
void LerpColumn8u_Type45(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower);
void LagrangeRow8uC1_Type45(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                            float* out);
void LagrangeRow8uC3_Type45(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                            const float* fractions, float* out);
void LagrangeRow8uC4_Type45(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                            float* out);
void LagrangeColumn8u_Type45(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1, const float* r2,
                             const float* r3);

// Lanczos: six normalised weights per fraction, in single precision (both the same code).
void LanczosWeights_Type4(const float* fractions, int32_t n, float* weights);
void LanczosWeights_Type5(const float* fractions, int32_t n, float* weights);
// Vertical pass: n samples of one destination row from the six filtered rows of its taps.
void LanczosColumn8u_Type45(uint8_t* dst, int32_t n, const float* w, const float* const* rows);

// ---- Super-sampling kernels (vector translation unit). ----

// 8-bit entries of the type; the other sample types run the type-0 kernels. The two sets
// differ only in the zero-fill member that clears the accumulator row.
extern const SuperSampleKernelSet SuperSampleKernels_Type4;
extern const SuperSampleKernelSet SuperSampleKernels_Type5;

// ---- Mirror row routines (vector translation unit). ----

int32_t CopyRowBytes_Type4(const void* src, void* dst, int32_t n, int32_t streaming);
int32_t CopyRowBytes_Type5(const void* src, void* dst, int32_t n, int32_t streaming);
int32_t MirrorColumns3ch_Type45(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                                int32_t height, int32_t reverseRows);
void MirrorRow4b_Type4(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);
void MirrorRow4b_Type5(const uint8_t* srcRow, uint8_t* dstRowEnd, int32_t count, int32_t streaming);
