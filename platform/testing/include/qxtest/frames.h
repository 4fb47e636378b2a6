#pragma once
// Pixels of Framekit's uncompressed frames, for tests that read or paint them.
#include "qx/framekit.h"

namespace qxtest {

// The first of the four bytes of pixel (x, y) in plane 0 of a frame of four-byte pixels
// (blue, green, red, alpha), counting rows as they lie in memory.
inline BYTE* Pixel(IQXUncompressedVideoFrame* f, int x, int y) {
  BYTE* p = nullptr;
  LONG stride = 0;
  f->get_Plane(0, &p);
  f->get_Stride(0, &stride);
  return p + y * stride + x * 4;
}

}  // namespace qxtest
