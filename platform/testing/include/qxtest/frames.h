#pragma once
// Pixels of Framekit's uncompressed frames, for tests that read or paint them.
#include <cstdint>
#include <vector>

#include "qx/framekit.h"
#include "qx/media_codes.h"
#include "qxcom/comptr.h"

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

// The picture's rows without stride padding, the planes one after the other: planar 4:2:0,
// packed 4:2:2 and three-byte pixels (empty for other layouts).
inline std::vector<uint8_t> PictureBytes(IUnknown* sample) {
  qxcom::ComPtr<IQXUncompressedVideoFrame> f;
  if (!sample || FAILED(sample->QueryInterface(f.put()))) return {};
  LONG cs = 0, w = 0, h = 0;
  f->get_ColorSpace(&cs);
  f->get_Width(&w);
  f->get_Height(&h);
  const LONG code = QxColorSpaceCode(cs);
  struct PlaneShape {
    int plane, bytes, rows;
  };
  std::vector<PlaneShape> shapes;
  if (code == QX_CS_PLANAR420) shapes = {{0, w, h}, {1, w / 2, h / 2}, {2, w / 2, h / 2}};
  else if (code == QX_CS_YUYV422) shapes = {{0, w * 2, h}};
  else if (code == QX_CS_BGR24) shapes = {{0, w * 3, h}};
  else if (code == QX_CS_BGRX32) shapes = {{0, w * 4, h}};
  std::vector<uint8_t> out;
  for (const PlaneShape& s : shapes) {
    BYTE* p = nullptr;
    LONG stride = 0;
    f->get_Plane(s.plane, &p);
    f->get_Stride(s.plane, &stride);
    for (int y = 0; y < s.rows; ++y) out.insert(out.end(), p + y * stride, p + y * stride + s.bytes);
  }
  return out;
}

}  // namespace qxtest
