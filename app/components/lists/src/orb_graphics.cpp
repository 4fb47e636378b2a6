// Picture conversions and colour functions.
#include "lists/orb_graphics.h"

#include <algorithm>
#include <cstring>

#include <QBuffer>
#include <QImage>

namespace OrbUTILS {

namespace {

// A delta past what a channel can move saturates before the sum, so LONG_MAX and LONG_MIN clamp too.
int Move(int channel, long delta) {
  // 256 is enough to carry a channel from either end past the other, so this limit changes no
  // result.
  const long d = std::clamp<long>(delta, -256, 256);
  const long v = channel + d;
  // Only the bound in the direction of the move matters: 200 moved by 100 gives 255, 50 moved by
  // -80 gives 0.
  return delta > 0 ? int(std::min<long>(v, 255)) : int(std::max<long>(v, 0));
}

// The bitmap's pixels as blue, green, red, 255 rows, bottom row first, into out.
void CopyRowsBottomUp(vcl::TBitmap* bitmap, unsigned char* out) {
  // RGB32 takes 4 bytes per pixel, so rows have no padding and out must have room for w * h * 4
  // bytes.
  QImage image = bitmap->Image().convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y)
    std::memcpy(out + size_t(y) * w * 4, image.constScanLine(h - 1 - y), size_t(w) * 4);
}

// The caller frees the result with delete[]. If nothing is encoded, size is 0 and a block of one
// byte comes back, not null.
unsigned char* Encode(vcl::TBitmap* bitmap, const char* format, int quality, long& size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bitmap->Image().convertToFormat(QImage::Format_RGB32).save(&buffer, format, quality);
  size = bytes.size();
  auto* out = new unsigned char[std::max<long>(size, 1)];
  std::memcpy(out, bytes.constData(), size_t(size));
  return out;
}

// Gives null for missing data, a length below 1 or data that does not decode as the given format;
// otherwise a new bitmap that passes to the caller.
vcl::TBitmap* Decode(const unsigned char* data, long length, const char* format) {
  if (!data || length <= 0) return nullptr;
  QImage image;
  if (!image.loadFromData(data, int(length), format)) return nullptr;
  auto* bitmap = new vcl::TBitmap;
  bitmap->Assign(image.convertToFormat(QImage::Format_ARGB32));
  return bitmap;
}

}  // namespace

vcl::TColor ColorChannelsChange(vcl::TColor color, long delta) { return ColorChannelsChange(color, delta, delta, delta); }

vcl::TColor ColorChannelsChange(vcl::TColor color, long red, long green, long blue) {
  vcl::TColor c = vcl::ColorToRGB(color);
  return vcl::RGB(Move(vcl::GetRValue(c), red), Move(vcl::GetGValue(c), green), Move(vcl::GetBValue(c), blue));
}

vcl::TColor ColorChannelsCombine(vcl::TColor first, vcl::TColor second) {
  vcl::TColor a = vcl::ColorToRGB(first), b = vcl::ColorToRGB(second);
  // The integer division drops the half: 255 and 100 give 177.
  return vcl::RGB((vcl::GetRValue(a) + vcl::GetRValue(b)) / 2, (vcl::GetGValue(a) + vcl::GetGValue(b)) / 2,
                  (vcl::GetBValue(a) + vcl::GetBValue(b)) / 2);
}

// Dimension 2 is the width and dimension 3 the height, so bounds 0 to 639 give 640. A size is
// written only if its upper bound exceeds the lower one, so callers set both beforehand. An array
// with fewer than three dimensions returns false.
bool GetImageSize(SAFEARRAY* array, long& width, long& height) {
  if (!array) return false;
  LONG l2, u2, l3, u3;
  if (FAILED(SafeArrayGetLBound(array, 2, &l2)) || FAILED(SafeArrayGetUBound(array, 2, &u2)) ||
      FAILED(SafeArrayGetLBound(array, 3, &l3)) || FAILED(SafeArrayGetUBound(array, 3, &u3)))
    return false;
  if (u3 > l3) height = long(u3) - l3 + 1;
  if (u2 > l2) width = long(u2) - l2 + 1;
  return true;
}

SAFEARRAY* CreateImageSafeArray(long width, long height) {
  // A negative size would become a huge ULONG in the bounds below.
  if (width < 0 || height < 0) return nullptr;
  // The first dimension varies fastest in memory, so the 4 bytes of a pixel lie together, then the
  // pixels of a row, then the rows, which is the order CopyRowsBottomUp writes.
  SAFEARRAYBOUND bounds[3] = {{4, 0}, {ULONG(width), 0}, {ULONG(height), 0}};
  return SafeArrayCreate(VT_UI1, 3, bounds);
}

// The caller frees the block with delete[]; a 2 x 3 bitmap takes 24 bytes.
unsigned char* BitmapToByteArray(vcl::TBitmap* bitmap) {
  const size_t n = size_t(bitmap->Width()) * 4 * bitmap->Height();
  auto* out = new unsigned char[std::max<size_t>(n, 1)];
  if (n) CopyRowsBottomUp(bitmap, out);
  return out;
}

SAFEARRAY* BitmapToSafeArray(vcl::TBitmap* bitmap) {
  SAFEARRAY* array = CreateImageSafeArray(bitmap->Width(), bitmap->Height());
  if (array && bitmap->Width() > 0 && bitmap->Height() > 0)
    CopyRowsBottomUp(bitmap, static_cast<unsigned char*>(array->pvData));
  return array;
}

vcl::TBitmap* SafeArrayToBitmap(SAFEARRAY* array) {
  long w = 0, h = 0;
  if (!GetImageSize(array, w, h)) return nullptr;
  // Reads only what the array holds: a 4-byte first dimension of bytes and a block of
  // w x h pixels.
  VARTYPE vt = VT_EMPTY;
  // These defaults describe an empty dimension, so if the bound calls fail the test for 4 bytes
  // rejects the array.
  LONG l1 = 0, u1 = -1;
  SafeArrayGetVartype(array, &vt);
  SafeArrayGetLBound(array, 1, &l1);
  SafeArrayGetUBound(array, 1, &u1);
  if (vt != VT_UI1 || u1 - l1 + 1 != 4 || SafeArrayGetDim(array) != 3) return nullptr;
  LONG l2, u2, l3, u3;
  SafeArrayGetLBound(array, 2, &l2);
  SafeArrayGetUBound(array, 2, &u2);
  SafeArrayGetLBound(array, 3, &l3);
  SafeArrayGetUBound(array, 3, &u3);
  if (w > long(u2) - l2 + 1 || h > long(u3) - l3 + 1) return nullptr;
  auto* bitmap = new vcl::TBitmap(int(w), int(h));
  if (w > 0 && h > 0) {
    const auto* data = static_cast<const unsigned char*>(array->pvData);
    for (long y = 0; y < h; ++y) {
      uint8_t* row = bitmap->ScanLine(int(h - 1 - y));
      for (long x = 0; x < w; ++x) {
        const unsigned char* p = data + (size_t(y) * w + x) * 4;
        row[x * 4] = p[0];
        row[x * 4 + 1] = p[1];
        row[x * 4 + 2] = p[2];
        // The array's fourth byte is ignored and the pixel made opaque.
        row[x * 4 + 3] = 255;
      }
    }
  }
  return bitmap;
}

unsigned char* BitmapToJpeg(vcl::TBitmap* bitmap, long& size) { return Encode(bitmap, "JPG", 85, size); }
// A quality of -1 leaves the compression to Qt; PNG is lossless, so the colours are unaffected.
unsigned char* BitmapToPNG(vcl::TBitmap* bitmap, long& size) { return Encode(bitmap, "PNG", -1, size); }
vcl::TBitmap* JpegToBitmap(const unsigned char* data, long length) { return Decode(data, length, "JPG"); }
vcl::TBitmap* PNGToBitmap(const unsigned char* data, long length) { return Decode(data, length, "PNG"); }

}  // namespace OrbUTILS
