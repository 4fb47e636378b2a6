#pragma once
// Stand-ins for the image transforms and the effect catalogue the list views call.
//
// CImageTransforms runs a script of a few operations over BGRA frames: <transforms> holding
// "ImageTransform-TransformResize" (width, height), "ImagePaint-DrawAnimatedText" (the text in
// a font, colour, shadow and outline, faded in and out along its timeline) and
// "ImageCompose-Render" (a transition from source 1 to source 2 by effect id, its course given
// by the timeline's fade-in). Each works on the current picture, which starts as source 0; the
// result 0 is the picture after the last operation. Times run 0 to 100.
//
// CImageCompose3 is the catalogue of those transitions in two categories.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qx/family_components.h"
#include "qxcom/object.h"

class QImage;

namespace family {

// An uncompressed frame as an ARGB32 picture (null for one it cannot read), and a picture as a
// new BGRA frame with rows bottom-up (none when it cannot be created).
QImage ToImage(IUnknown* unknown);
qxcom::ComPtr<IUnknown> ToFrame(const QImage& source);

class CImageTransforms : public qxcom::ComClass<CImageTransforms, IImageTransforms> {
 public:
  static constexpr const CLSID& kClsid = CLSID_ImageTransforms;
  static constexpr const char16_t* kName = u"ImageTransforms";
  HRESULT SetTime(double time) override;
  HRESULT SetXml(BSTR script, VARIANT_BOOL* ok) override;
  HRESULT SetSource(LONG index, VARIANT source) override;
  HRESULT Transform(VARIANT_BOOL* ok) override;
  HRESULT GetResult(LONG index, VARIANT* result) override;

  struct Operation {
    std::string name;
    std::map<std::string, std::string> attributes, timeline;
  };

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  double time_ = 0;
  std::vector<Operation> script_;
  std::map<LONG, qxcom::ComPtr<IUnknown>> sources_;
  qxcom::ComPtr<IUnknown> result_;
};

class CImageCompose3 : public qxcom::ComClass<CImageCompose3, IImageCompose3> {
 public:
  static constexpr const CLSID& kClsid = CLSID_ImageCompose3;
  static constexpr const char16_t* kName = u"ImageCompose3";
  HRESULT SetParam(BSTR name, VARIANT value) override;
  HRESULT get_TilesWidth(LONG* value) override;
  HRESULT get_TilesHeight(LONG* value) override;
  HRESULT GetCategoriesCount(LONG* count) override;
  HRESULT GetCategoryName(LONG category, BSTR* name) override;
  HRESULT GetEffectsCount(LONG category, LONG* count) override;
  HRESULT GetEffectName(LONG category, LONG effect, BSTR* name) override;
  HRESULT GetEffectAt(LONG category, LONG effect, LONG* id) override;
};

}  // namespace family
