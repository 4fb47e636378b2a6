#pragma once
// CImageFile3 loads a picture file into a Framekit frame; CImagePaint3 draws pictures scaled
// into a frame with Framekit's frame transform and painter.
#include <mutex>

#include "qx/family.h"
#include "qx/framekit.h"
#include "qxcom/object.h"

namespace family {

class CImageFile3 : public qxcom::ComClass<CImageFile3, qxcom::Dual<IImageFile3>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CImageFile3;
  static constexpr const char16_t* kName = u"CImageFile3";
  HRESULT LoadImage2(BSTR FileName, IUnknown** Picture, VARIANT_BOOL* Result) override;
};

class CImagePaint3 : public qxcom::ComClass<CImagePaint3, qxcom::Dual<IImagePaint3>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CImagePaint3;
  static constexpr const char16_t* kName = u"CImagePaint3";
  HRESULT StartMedia(IUnknown* pTarget, IUnknown** pMedia) override;
  HRESULT DrawMediaImageScale(double Left, double Top, double Right, double Bottom, IUnknown* pPicture) override;
  HRESULT EndMedia() override;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  qxcom::ComPtr<IQXUncompressedVideoFrame> target_;
};

}  // namespace family
