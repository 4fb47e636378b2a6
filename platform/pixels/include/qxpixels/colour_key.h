#pragma once
// The opacity of a colour-keyed picture, taken from its own pixels: one rule for everything
// that draws a keyed logo (the program's preview and the converter), so that what the preview
// shows is what the output gets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "qx/framekit.h"
#include "qx/media_codes.h"
#include "qxcom/comptr.h"

namespace qxpixels {

enum class KeyMask {
  Made,        // the mask is made
  NoKeyPixel,  // no pixel has the key's colour: the picture is drawn as it is
  NotRgb,      // the picture is not in a 3- or 4-byte B G R colour space
  Failed,      // the picture cannot be read or the mask cannot be made
};

// The mask of `picture` for the key (B G R bytes read as a little-endian number, blue in the
// low byte; bits above 23 ignored): 0 where a pixel's first three bytes are exactly the key,
// 255 elsewhere (a fourth byte, alpha or not, plays no part), as plane 0 of a 4:2:0 frame of
// the picture's size, which is how the painter takes a mask. The key pixels of a 2 x 2 block
// (cut at an odd right or bottom edge) that also holds other pixels take those pixels' mean
// colour in `picture` itself, so that the block's shared chroma after a conversion to 4:2:0
// is the picture's visible colour, never the key's. `makeFrame()` gives a new, empty
// uncompressed frame (a ComPtr<IQXUncompressedVideoFrame>, null on failure). `*mask` is null
// unless Made.
template <class MakeFrame>
KeyMask MakeKeyMask(IQXUncompressedVideoFrame* picture, uint32_t key, MakeFrame&& makeFrame,
                    qxcom::ComPtr<IQXUncompressedVideoFrame>* mask) {
  mask->Reset();
  if (!picture) return KeyMask::Failed;
  LONG w = 0, h = 0, cs = 0, stride = 0;
  BYTE* pixels = nullptr;
  if (FAILED(picture->get_ColorSpace(&cs))) return KeyMask::Failed;
  const LONG code = QxColorSpaceCode(cs);
  const int bpp = code == QX_CS_BGRX32 ? 4 : code == QX_CS_BGR24 ? 3 : 0;
  if (!bpp) return KeyMask::NotRgb;
  if (FAILED(picture->get_Width(&w)) || FAILED(picture->get_Height(&h)) || FAILED(picture->get_Plane(0, &pixels)) ||
      FAILED(picture->get_Stride(0, &stride)) || !pixels || w <= 0 || h <= 0 ||
      std::abs(static_cast<int64_t>(stride)) < int64_t{w} * bpp)
    return KeyMask::Failed;
  const bool bottomUp = QxColorSpaceBottomUp(cs);
  auto pixel = [&](LONG x, LONG y) {
    return pixels + static_cast<ptrdiff_t>(bottomUp ? h - 1 - y : y) * stride + static_cast<ptrdiff_t>(x) * bpp;
  };
  const uint32_t k = key & 0xFFFFFFu;
  auto keyed = [&](LONG x, LONG y) {
    const BYTE* p = pixel(x, y);
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) == k;
  };
  bool any = false;
  for (LONG y = 0; y < h && !any; ++y)
    for (LONG x = 0; x < w && !any; ++x) any = keyed(x, y);
  if (!any) return KeyMask::NoKeyPixel;
  qxcom::ComPtr<IQXUncompressedVideoFrame> made = makeFrame();
  BYTE* m = nullptr;
  LONG maskStride = 0;
  if (!made || FAILED(made->put_Width(w)) || FAILED(made->put_Height(h)) ||
      FAILED(made->put_ColorSpace(QX_CS_PLANAR420)) || FAILED(made->SetDefaultStrides()) ||
      FAILED(made->AllocateBuffer(-1)) || FAILED(made->get_Plane(0, &m)) || !m ||
      FAILED(made->get_Stride(0, &maskStride)) || maskStride < w)
    return KeyMask::Failed;
  auto at = [&](LONG x, LONG y) -> BYTE& { return m[static_cast<ptrdiff_t>(y) * maskStride + x]; };
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) at(x, y) = keyed(x, y) ? 0 : 255;
  for (LONG by = 0; by < h; by += 2)
    for (LONG bx = 0; bx < w; bx += 2) {
      int sum[3] = {0, 0, 0}, shown = 0, hidden = 0;
      for (LONG y = by; y < std::min(by + 2, h); ++y)
        for (LONG x = bx; x < std::min(bx + 2, w); ++x) {
          if (at(x, y) == 0) {
            ++hidden;
            continue;
          }
          const BYTE* p = pixel(x, y);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++shown;
        }
      if (!shown || !hidden) continue;
      for (LONG y = by; y < std::min(by + 2, h); ++y)
        for (LONG x = bx; x < std::min(bx + 2, w); ++x)
          if (at(x, y) == 0)
            for (int c = 0; c < 3; ++c) pixel(x, y)[c] = static_cast<BYTE>((sum[c] + shown / 2) / shown);
    }
  *mask = std::move(made);
  return KeyMask::Made;
}

}  // namespace qxpixels
