#pragma once
// IPictureDisp: a picture object that holds one encoded image (its file bytes, e.g. BMP, JPEG or
// PNG) and its size in pixels. Producers hand it the bytes and the size they know, or let it
// decode an image and keep it as a bitmap; consumers take the bytes back.
//
// The image codecs beside it decode JPEG (libjpeg-turbo), PNG (libpng) and BMP into a bitmap
// and encode a bitmap as BMP or JPEG.
#include <vector>

#include "qxcom/dispatch.h"

QX_INTERFACE(IPictureDisp, IDispatch, "7BF80981-BF32-101A-8BBB-00AA00300CAB");
struct IPictureDisp : IDispatch {
  virtual HRESULT get_Width(LONG* pixels) = 0;
  virtual HRESULT get_Height(LONG* pixels) = 0;
  // A copy of the encoded image as a one-dimensional byte array (lower bound 0).
  virtual HRESULT get_Data(SAFEARRAY** bytes) = 0;
};
QX_DISPATCH_TABLE(IPictureDisp,
                  QX_GET(Width, 4),
                  QX_GET(Height, 5),
                  QX_GET(Data, 0x100));

inline constexpr CLSID CLSID_StdPicture = qxcom::MakeGuid("{0BE35204-8F91-11CE-9DE3-00AA004BB851}");

namespace qxcom {

// A new picture holding a copy of `size` bytes of an encoded image of width x height pixels.
// E_INVALIDARG for a null out pointer, null data with a non-zero size, or a negative size;
// E_OUTOFMEMORY when the copy cannot be made.
QXCOM_API HRESULT CreatePicture(const BYTE* data, size_t size, LONG width, LONG height, IPictureDisp** picture);
// The same, keeping the bytes themselves instead of a copy (they are left empty on success).
QXCOM_API HRESULT CreatePicture(std::vector<BYTE>&& bytes, LONG width, LONG height, IPictureDisp** picture);

// A decoded image: `height` rows of `width` pixels, top row first, four bytes per pixel in the
// order B G R A.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> pixels;
};

// The largest image the codecs take: each side at most 16384 pixels, 2^26 pixels in all.
constexpr LONG kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

// Encoders write at most a few dozen scans (libjpeg's progressive script has 10); each scan
// costs a pass over every block of the image, so a file of thousands of empty scans would take
// minutes. The decoders refuse a JPEG of more.
constexpr int kMaxJpegScans = 100;
// Whether the JPEG file of `size` bytes holds at most kMaxJpegScans scans.
QXCOM_API bool JpegScansWithinBound(const BYTE* data, size_t size);

// Decodes a JPEG, PNG or BMP image, told apart by their signatures. E_INVALIDARG for anything
// else, a damaged or truncated image or one larger than the limits above; E_OUTOFMEMORY.
QXCOM_API HRESULT DecodeImage(const BYTE* data, size_t size, Bitmap* out);
// The bitmap as a BMP file: 24 bits per pixel when every pixel is opaque, else 32.
QXCOM_API HRESULT EncodeBmp(const Bitmap& bitmap, std::vector<BYTE>* out);
// The bitmap as a baseline JPEG file of the given quality (1..100); alpha is dropped.
QXCOM_API HRESULT EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<BYTE>* out);
// A new picture holding the image decoded and kept as a bitmap: its bytes are the BMP file that
// EncodeBmp writes of what DecodeImage decodes, made without a bitmap between them.
// The failures of DecodeImage and CreatePicture.
QXCOM_API HRESULT CreateBitmapPicture(const BYTE* data, size_t size, IPictureDisp** picture);
// The image a picture holds, decoded; the failures of DecodeImage, E_POINTER for no picture.
QXCOM_API HRESULT DecodePicture(IPictureDisp* picture, Bitmap* out);

}  // namespace qxcom
