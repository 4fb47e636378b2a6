#pragma once
// Orbgraphics: pictures between TBitmap and three other forms (a raw 32-bit pixel array, an
// image SAFEARRAY, the bytes of a JPEG or PNG file) and three colour functions.
//
// Pixel array: W x H x 4 bytes, rows bottom-up (the first row in memory is the picture's
// bottom row), each pixel blue, green, red, 255. The image SAFEARRAY is VT_UI1 with the
// dimensions 4 (bytes of a pixel), W (columns), H (rows), leftmost fastest, so its data block
// is exactly the pixel array. Everything returned is new and the caller's: arrays with
// delete[], bitmaps with delete, SAFEARRAYs with SafeArrayDestroy.
#include "qxcom/oleauto.h"
#include "vcl/graphics.h"

namespace OrbUTILS {

vcl::TColor ColorChannelsChange(vcl::TColor color, long delta);
vcl::TColor ColorChannelsChange(vcl::TColor color, long red, long green, long blue);
vcl::TColor ColorChannelsCombine(vcl::TColor first, vcl::TColor second);

// False for none or an array whose dimensions 2 and 3 cannot be read; a dimension whose two
// bounds are equal leaves the caller's value.
bool GetImageSize(SAFEARRAY* array, long& width, long& height);
SAFEARRAY* CreateImageSafeArray(long width, long height);
unsigned char* BitmapToByteArray(vcl::TBitmap* bitmap);
SAFEARRAY* BitmapToSafeArray(vcl::TBitmap* bitmap);
// None for an unreadable array, one that is no VT_UI1 image of 4-byte pixels, or one whose data
// block is smaller than its size says.
vcl::TBitmap* SafeArrayToBitmap(SAFEARRAY* array);
// JPEG at quality 85; PNG. The size of the bytes in size.
unsigned char* BitmapToJpeg(vcl::TBitmap* bitmap, long& size);
unsigned char* BitmapToPNG(vcl::TBitmap* bitmap, long& size);
// None for bytes that are no valid picture of that kind.
vcl::TBitmap* JpegToBitmap(const unsigned char* data, long length);
vcl::TBitmap* PNGToBitmap(const unsigned char* data, long length);

}  // namespace OrbUTILS
