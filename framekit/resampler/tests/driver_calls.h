/*
 * Turns flat argument lists into the single request a driver takes, so that a test can run one
 * processor type's driver directly, without selecting that type first; the super-sampling form
 * goes through the general one.
 */
#pragma once
// The drivers called with their request fields in order, as the tests list them.
#include "driver.h"
#include "super.h"
#include "variants.h"

// The braces fill the request by position, so reordering its int32_t fields would still compile
// and pass wrong values. The temporary request lives until the driver returns.
inline ResamplerStatus CallResizeDriver(ResizeDriverFn driver, const void* src, int32_t srcWidth, int32_t srcHeight,
                                        int32_t srcStep, ResamplerRoi roi, void* dst, int32_t dstStep,
                                        int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                                        double xShift, double yShift, int32_t pixelStride, int32_t layout,
                                        int32_t sampleType, int32_t planar, int32_t interpolation,
                                        int32_t mappingMode) {
  // Every field, in the order the request declares them.
  return driver(ResizeRequest{src, srcWidth, srcHeight, srcStep, roi, dst, dstStep, dstWidth, dstHeight, xFactor,
                              yFactor, xShift, yShift, pixelStride, layout, sampleType, planar, interpolation,
                              mappingMode});
}

// Steps count bytes, not samples: two 16-bit pixels of stride 4 need at least 2 * 4 * 2 = 16.
inline ResamplerStatus CallSuperDriver(ResizeSuperDriverFn driver, const void* src, int32_t srcWidth,
                                       int32_t srcHeight, int32_t srcStep, ResamplerRoi roi, void* dst,
                                       int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                       double yFactor, int32_t pixelStride, int32_t layout, int32_t sampleType,
                                       int32_t planar) {
  // Both driver aliases name the same function-pointer type, so this needs no cast.
  return CallResizeDriver(driver, src, srcWidth, srcHeight, srcStep, roi, dst, dstStep, dstWidth, dstHeight, xFactor,
                          yFactor, 0.0, 0.0, pixelStride, layout, sampleType, planar, kResizeSuper, 1);
}
