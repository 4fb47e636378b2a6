#pragma once
// The kernel tables of processor types 1 to 3, which run their own kernels for 16-bit and
// float samples, and whether this processor runs each.
#include "driver.h"

extern const ResizeKernelTable ResizeKernelTable_SSE41;
extern const ResizeKernelTable ResizeKernelTable_SSSE3;
extern const ResizeKernelTable ResizeKernelTable_SSE3;
extern const ResizeKernelTable ResizeKernelTable_SSE2;

struct WideKernelBuild {
  const char* name;
  const ResizeKernelTable* table;
  bool runnable;
};
inline const WideKernelBuild kWideKernelBuilds[] = {
    {"ssse3 (type 3)", &ResizeKernelTable_SSSE3, __builtin_cpu_supports("ssse3") != 0},
    {"sse3 (type 2)", &ResizeKernelTable_SSE3, __builtin_cpu_supports("sse3") != 0},
    {"sse2 (type 1)", &ResizeKernelTable_SSE2, true},
};
