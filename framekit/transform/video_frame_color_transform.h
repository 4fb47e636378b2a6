#pragma once
// CQXVideoFrameColorTransform: brightness, contrast and gamma of a frame, in place.
#include <array>
#include <cstdint>

#include "qx/framekit.h"
#include "qxcom/object.h"

namespace framekit {

enum class ColorAdjustment { Brightness, Contrast, Gamma };
// The 256-entry table of an adjustment at a level (clamped to -255..255).
std::array<uint8_t, 256> ColorLevelTable(ColorAdjustment kind, int32_t level);

class CQXVideoFrameColorTransform
    : public qxcom::ComClass<CQXVideoFrameColorTransform,
                             qxcom::Dual<IQXVideoFrameColorTransform>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoFrameColorTransform;
  static constexpr const char16_t* kName = u"CQXVideoFrameColorTransform";

  HRESULT AdjustBrightness(IQXUncompressedVideoFrame* pFrame, LONG Level) override;
  HRESULT AdjustContrast(IQXUncompressedVideoFrame* pFrame, LONG Level) override;
  HRESULT AdjustGamma(IQXUncompressedVideoFrame* pFrame, LONG Level) override;

 private:
  HRESULT Adjust(IQXUncompressedVideoFrame* frame, ColorAdjustment kind, LONG level);
  LONG colorSpace_ = 0, width_ = 0, height_ = 0;
};

}  // namespace framekit
