// Nearest neighbour of one-channel 8-bit images: plain byte copies, two pixels per step.
// Processor type 3's pass, which processor types 4 and 5 share; it needs no vector
// instructions and is built without extra options.
#include "frame_loops.h"
#include "sse41.h"

void ResizeNearest8uC1_Pairs(const ResizeKernelArgs& a) {
  const int32_t* xIdx = a.colOffset;
  const int32_t w = a.dstWidth;
  NearestFrameLoop<uint8_t>(a, [&](const uint8_t* s, uint8_t* d) {
    int32_t k = 0;
    for (; k + 2 <= w; k += 2) {
      const uint8_t p0 = s[xIdx[k]];
      const uint8_t p1 = s[xIdx[k + 1]];
      d[k] = p0;
      d[k + 1] = p1;
    }
    if (k < w) d[k] = s[xIdx[k]];
  });
}
