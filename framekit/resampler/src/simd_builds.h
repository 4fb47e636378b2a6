#pragma once
// The builds of the vector code (simd.h) as the rest of the library sees them: each build's
// six entry points and its two drivers. RESAMPLER_HAVE_SIMD: the builds exist (x86).
#include "dispatch.h"
#include "driver.h"

#define RESAMPLER_DECLARE_SIMD_BUILD(SUFFIX)                                    \
  RESAMPLER_DECLARE_VARIANTS(SUFFIX);                                           \
  ResamplerStatus ResizeDriver##SUFFIX(const ResizeRequest& request);           \
  ResamplerStatus ResizeSuperDriver##SUFFIX(const ResizeRequest& request)

#ifdef RESAMPLER_HAVE_SIMD
RESAMPLER_DECLARE_SIMD_BUILD(_SSE41);  // processor types 4 and 5
RESAMPLER_DECLARE_SIMD_BUILD(_SSSE3);  // processor type 3
RESAMPLER_DECLARE_SIMD_BUILD(_SSE3);   // processor type 2
RESAMPLER_DECLARE_SIMD_BUILD(_SSE2);   // processor type 1
RESAMPLER_DECLARE_VARIANTS(_AVX2);     // processor type 5: the SSE4.1 build with AVX2 kernels
#endif
