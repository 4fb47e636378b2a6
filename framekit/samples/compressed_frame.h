/*
 * Holds a compressed video frame's two descriptive values, a handler code and a frame type, beside
 * the data its base class manages. The key frame flag is not stored but worked out from the frame
 * type at each call, so the two cannot disagree.
 */
#pragma once
// CQXCompressedVideoFrame: one coded video frame with its codec's four-character code and type.
#include "samples/media_data_impl.h"

namespace framekit {

class CQXCompressedVideoFrame : public CQXMediaDataImpl<CQXCompressedVideoFrame, IQXCompressedVideoFrame> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXCompressedVideoFrame;
  static constexpr const char16_t* kName = u"CQXCompressedVideoFrame";
  CQXCompressedVideoFrame() : CQXMediaDataImpl(QX_MEDIA_VIDEO_COMPRESSED) {}

  HRESULT get_fccHandler(ULONG* value) override {
    if (value) *value = fccHandler_;
    return S_OK;
  }
  HRESULT put_fccHandler(ULONG value) override {
    fccHandler_ = value;
    return S_OK;
  }
  // A key frame is frame type 1.
  HRESULT get_IsKeyFrame(VARIANT_BOOL* value) override {
    if (value) *value = frameType_ == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_FrameType(LONG* value) override {
    if (value) *value = frameType_;
    return S_OK;
  }
  HRESULT put_FrameType(LONG value) override {
    frameType_ = value;
    return S_OK;
  }

 protected:
  // The key frame flag needs no copy of its own, since it follows from frameType_.
  void DuplicateFields(CQXCompressedVideoFrame& copy, LONG) override {
    copy.fccHandler_ = fccHandler_;
    copy.frameType_ = frameType_;
  }

 private:
  ULONG fccHandler_ = 0xFFFFFFFF;
  // A new frame is not a key frame until put_FrameType is given 1.
  LONG frameType_ = 0;
};

}  // namespace framekit
