#pragma once
// The frame-level image transform: a frame loaded, then handed back drawn into a size.
#include <mutex>

#include <QImage>

#include "qx/family_components.h"
#include "qxcom/object.h"

namespace family {

class CImageTransform3 : public qxcom::ComClass<CImageTransform3, qxcom::Dual<IImageTransform3>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_ImageTransform3;
  static constexpr const char16_t* kName = u"ImageTransform3";

#define QX_TRANSFORM3_UNUSED(N) \
  HRESULT Reserved##N() override { return E_NOTIMPL; }
  QX_TRANSFORM3_RESERVED(QX_TRANSFORM3_UNUSED)
#undef QX_TRANSFORM3_UNUSED

  HRESULT LoadFrame(IUnknown* frame, IUnknown** loaded) override;
  HRESULT GetFrame(LONG width, LONG height, IUnknown** result, LONG background, LONG mode) override;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  QImage picture_;
};

}  // namespace family
