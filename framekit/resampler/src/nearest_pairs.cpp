// Nearest neighbour of one-channel 8-bit images: plain byte copies, two pixels per step.
// Processor type 3's pass, which processor types 4 and 5 share; it needs no vector
// instructions and is built without extra options.
#include <cstddef>

#include "sse41.h"

void ResizeNearest8uC1_Pairs(const ResizeKernelArgs& a) {
  const uint8_t* src = static_cast<const uint8_t*>(a.src);
  const int32_t* xIdx = a.colOffset;
  const int32_t w = a.dstWidth;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const uint8_t* s = src + a.rowOffset[i];
    uint8_t* d = static_cast<uint8_t*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
    int32_t k = 0;
    for (; k + 2 <= w; k += 2) {
      const uint8_t p0 = s[xIdx[k]];
      const uint8_t p1 = s[xIdx[k + 1]];
      d[k] = p0;
      d[k + 1] = p1;
    }
    if (k < w) d[k] = s[xIdx[k]];
  }
}
