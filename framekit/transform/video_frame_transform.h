#pragma once
// CQXVideoFrameTransform: turns uncompressed frames into frames of a configured size, display
// aspect and colour space.
#include <cstdint>

#include "base_transform.h"
#include "geometry.h"
#include "path_plan.h"
#include "qx/framekit.h"
#include "qxcom/object.h"
#include "samples/video_frame.h"

namespace framekit {

class CQXVideoFrameTransform
    : public qxcom::ComClass<CQXVideoFrameTransform,
                             qxcom::Dual<IQXVideoFrameTransform>>,
      public CBaseTransform {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoFrameTransform;
  static constexpr const char16_t* kName = u"CQXVideoFrameTransform";

  CQXVideoFrameTransform();
  ~CQXVideoFrameTransform() override;

  HRESULT SetVideoFormat(IUnknown* pVideoFormat) override;
  HRESULT get_ResizeMode(LONG* pVal) override;
  HRESULT put_ResizeMode(LONG pVal) override;
  HRESULT get_DeinterlaceEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_DeinterlaceEnabled(VARIANT_BOOL pVal) override;
  HRESULT get_DeinterlaceMethod(LONG* pVal) override;
  HRESULT put_DeinterlaceMethod(LONG pVal) override;
  HRESULT get_CropScale(LONG* pVal) override;
  HRESULT put_CropScale(LONG pVal) override;
  HRESULT get_DstBorderGrayScale(ULONG* pVal) override;
  HRESULT put_DstBorderGrayScale(ULONG pVal) override;
  HRESULT SetAddParam(BSTR ParamName, VARIANT ParamValue) override;
  HRESULT GetAddParam(BSTR ParamName, VARIANT* ParamValue) override;
  HRESULT TransformFrame(IUnknown* pInpFrame, IUnknown** pOutFrame) override;
  HRESULT ReleaseBuffers() override;

  // The border colour in Y, U, V.
  uint8_t BorderY() const { return borderY_; }
  uint8_t BorderU() const { return borderU_; }
  uint8_t BorderV() const { return borderV_; }

 private:
  // Scale factors, border, mode, work frames; false when a size is 0 or negative.
  // Misspelt name kept on purpose: it is the name the error text of a missing preparation carries.
  bool ApllySettings();
  bool SourceDescriptionChanged(const VideoFrameDesc& frame) const;
  void AllocateWorkFrame(VideoFrameDesc& work, const VideoFrameDesc& from, LONG code);
  void FreeWorkFrames();
  // Whether the planes and strides of a source in the source format can be read.
  bool SourceReadable() const;

  void RunPath();
  VideoFrameDesc& FrameOf(PathFrame f);
  void ConvertStep(const PathStep& step, VideoFrameDesc& from, VideoFrameDesc& to);
  void ReconvertPictureEdgeRows(const VideoFrameDesc& planar, VideoFrameDesc& packed, int32_t flip,
                                ConvertRowsFn member, ConvertRowsFn plain, int32_t bytesPerPixel,
                                const OddEdgeChroma& edge);
  void CopyStep(PixelFormat format, VideoFrameDesc& from, VideoFrameDesc& to, bool flip);
  void DeinterlaceStep(PixelFormat format, VideoFrameDesc& from, VideoFrameDesc& to);
  void ResizeStepPacked(VideoFrameDesc& from, VideoFrameDesc& to, int32_t bytesPerPixel);
  void ResizeStepPlanar420(VideoFrameDesc& from, VideoFrameDesc& to);
  void ResizeStepYuyv422(VideoFrameDesc& from, VideoFrameDesc& to);
  void ExtendWindow(VideoFrameDesc& to, int plane, PixelRect window, PixelRect written, int32_t pixelBytes,
                    const uint8_t* border);
  int32_t Interpolation(const VideoFrameDesc& from, const VideoFrameDesc& to) const;
  // Paints a whole frame of the destination format in the border colour.
  void FillBorder(VideoFrameDesc& to, PixelFormat format);
  HRESULT NewOutputFrame(IQXUncompressedVideoFrame* input, qxcom::ComPtr<CQXUncompressedVideoFrame>& output);
  void FillWhole(CQXUncompressedVideoFrame* output, bool opaque);
  void SetAllOpaque();

  // Settings.
  LONG resizeMode_ = 0;
  LONG interpolationByMode_[4] = {1, 2, 4, 8};
  bool deinterlaceEnabled_ = true;
  LONG deinterlaceMethod_ = 0;
  LONG cropScale_ = 0;
  ULONG dstBorderGrayScale_ = 0;
  uint8_t borderY_ = 0, borderU_ = 128, borderV_ = 128;

  // Configuration.
  VideoFrameDesc sourceDesc_;
  VideoFrameDesc destDesc_;
  VideoFrameDesc work_[3];
  PathPlan plan_;
  bool deinterlaceActive_ = false;
  bool needsBorder_ = false;
  bool needsNewFrame_ = false;
  int32_t processingMode_ = 0;
  LONG sourceCode_ = 2, destCode_ = 2;
  bool flipRows_ = false;
  // Set by a conversion step that wrote the output's fourth bytes as 255 already.
  bool outputOpaque_ = false;
  // Where the picture lies in the frame the resize step of a path wrote, the rest being border,
  // for the conversions after it: a 4:2:0 frame has no chroma of its own for an odd last column
  // or row of border, nor for a row of a 4:2:2 picture whose block takes in a row of border.
  struct ResizedPicture {
    const VideoFrameDesc* frame = nullptr;      // the frame it lies in, or none
    PixelRect rect;                             // in pixels
    const VideoFrameDesc* rowSource = nullptr;  // the 4:2:2 frame that `frame` was converted from
    bool rowSourceFlipped = false;              // with its rows in reverse order
  };
  ResizedPicture picture_;
  bool settingsChanged_ = true;
  bool workMissing_ = false;  // a work frame's block could not be obtained
};

// The all-zero description (no size, no planes, colour space 0, scale factors 0).
VideoFrameDesc ZeroFrameDesc();
// A frame's description, from the frame of this library or through the interface.
VideoFrameDesc ReadFrameDesc(IQXUncompressedVideoFrame* frame);
// Border colour (red in bits 0-7) in Y, U, V.
void BorderColorYuv(ULONG rgb, uint8_t* y, uint8_t* u, uint8_t* v);

}  // namespace framekit
