#pragma once
// CQXVideoFramePainter: draws a picture onto a frame, opaquely, through a mask or with a
// colour key, after bringing the picture into the frame's colour space and row direction.
#include <cstdint>

#include "qx/framekit.h"
#include "qxcom/object.h"

namespace framekit {

// A colour key (in the colour space `from`) expressed in the colour space `to`; 1 when the
// frame transform or the video format for the conversion cannot be created.
LONG ConvertColorKeyValue(LONG key, LONG from, LONG to);

class CQXVideoFramePainter
    : public qxcom::ComClass<CQXVideoFramePainter, qxcom::Dual<IQXVideoFramePainter>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoFramePainter;
  static constexpr const char16_t* kName = u"CQXVideoFramePainter";

  HRESULT DrawMasked(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top, IQXUncompressedVideoFrame* pPicture,
                     IQXUncompressedVideoFrame* pMask) override;
  HRESULT DrawMaskedUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture, IUnknown* pMask) override;
  HRESULT DrawColorKey(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top, IQXUncompressedVideoFrame* pPicture,
                       LONG ColorKey) override;
  HRESULT DrawColorKeyUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture, LONG ColorKey) override;
  // Misspelt name kept on purpose: it is the automation name (DISPID 209100) scripts call.
  HRESULT ConvetColorKey(LONG SrcColorSpace, LONG DstColorSpace, LONG SrcColorKey, LONG* pDstColorKey) override;
};

}  // namespace framekit
