#pragma once
// Frames and formats made through the registry for the tests of the processing objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxreg/registry.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

namespace fktest {

using qxcom::ComPtr;

// A registry with Framekit and Formatdesk registered.
class ProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH}), S_OK);
  }
  qxtest::TempRegistry registry_;
};

// A frame of the colour space, size and aspect, with default strides and its buffer.
inline ComPtr<IQXUncompressedVideoFrame> MakeFrame(LONG colorSpace, LONG w, LONG h, LONG ax = 0, LONG ay = 0,
                                                   bool interlaced = false) {
  ComPtr<IQXUncompressedVideoFrame> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  f->put_ColorSpace(colorSpace);
  f->put_Width(w);
  f->put_Height(h);
  f->put_AspectRatioX(ax);
  f->put_AspectRatioY(ay);
  f->put_Interlaced(interlaced ? VARIANT_TRUE : VARIANT_FALSE);
  f->SetDefaultStrides();
  f->AllocateBuffer(-1);
  return f;
}

inline ComPtr<IQXVideoFormat> MakeFormat(LONG colorSpace, LONG w, LONG h, LONG ax = 0, LONG ay = 0) {
  ComPtr<IQXVideoFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &f), S_OK);
  f->put_ColorSpace(colorSpace);
  f->put_Width(w);
  f->put_Height(h);
  f->put_AspectRatioX(ax);
  f->put_AspectRatioY(ay);
  return f;
}

struct View {
  BYTE* plane[3] = {};
  LONG stride[3] = {};
  LONG w = 0, h = 0, cs = 0;
  BYTE* at(int p, LONG x, LONG r) const { return plane[p] + static_cast<ptrdiff_t>(r) * stride[p] + x; }
};
inline View Look(IQXUncompressedVideoFrame* f) {
  View v;
  for (LONG i = 0; i < 3; ++i) {
    f->get_Plane(i, &v.plane[i]);
    f->get_Stride(i, &v.stride[i]);
  }
  f->get_Width(&v.w);
  f->get_Height(&v.h);
  f->get_ColorSpace(&v.cs);
  return v;
}
inline View Look(IUnknown* u) {
  ComPtr<IQXUncompressedVideoFrame> f;
  u->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
  return Look(f.get());
}

// Fills every plane of a frame (rows of its width) with one byte value per plane.
inline void Fill(IQXUncompressedVideoFrame* f, BYTE p0, BYTE p1 = 0, BYTE p2 = 0) {
  const View v = Look(f);
  const LONG code = v.cs & 0x7FFFFFFF;
  const int bpp = code == 2 || code == 4 ? 1 : code == 8 ? 2 : code == 512 ? 3 : 4;
  for (LONG r = 0; r < v.h; ++r) std::memset(v.at(0, 0, r), p0, static_cast<size_t>(v.w) * bpp);
  if (code == 2 || code == 4)
    for (LONG r = 0; r < v.h / 2; ++r) {
      std::memset(v.at(1, 0, r), p1, static_cast<size_t>(v.w / 2));
      std::memset(v.at(2, 0, r), p2, static_cast<size_t>(v.w / 2));
    }
}

}  // namespace fktest
