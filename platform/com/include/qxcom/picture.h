#pragma once
// IPictureDisp: a picture object that holds one encoded image (its file bytes, e.g. BMP, JPEG or
// PNG) and its size in pixels. It decodes nothing itself: producers hand it the bytes and the
// size they know, consumers take the bytes back and decode them with what they use.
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

}  // namespace qxcom
