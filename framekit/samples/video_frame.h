#pragma once
// CQXUncompressedVideoFrame: one decoded picture (VideoFrameDesc) over the sample's block, with
// its serialisation into a byte array or Base64 text.
#include <array>

#include "qx/media_codes.h"
#include "samples/media_data_impl.h"

namespace framekit {

// The description of an uncompressed frame. Copying it copies every field, the plane pointers
// included.
struct VideoFrameDesc {
  BYTE* Plane[4] = {nullptr, nullptr, nullptr, nullptr};
  LONG Stride[4] = {0, 0, 0, 0};
  LONG Width = 320;
  LONG Height = 240;
  LONG ColorSpace = QX_CS_BOTTOM_UP | QX_CS_BGRX32;
  LONG AspectRatioX = 0;
  LONG AspectRatioY = 1;
  LONG Interlaced = 0;
  double XScale = 1.0;  // not reachable through the interface; carried by copies
  double YScale = 1.0;
};

// How a colour-space code (top bit ignored) lays out its planes.
struct ColorSpaceLayout {
  bool known = false;
  bool planar = false;    // 4:2:0: plane 0 full size, planes 1 and 2 at half width and height
  int bytesPerPixel = 0;  // of plane 0
};
ColorSpaceLayout LayoutOf(LONG colorSpace);

// The rows one plane contributes to the serialised frame.
struct PlaneRows {
  int plane;
  int64_t rows;
  int64_t rowBytes;
};
// The planes of a known layout in serialisation order (1 for packed codes, 3 for planar ones).
struct RowPlan {
  std::array<PlaneRows, 3> planes{};
  int count = 0;
  int64_t Bytes() const {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) total += planes[i].rows * planes[i].rowBytes;
    return total;
  }
};
// Width and height must be 0 or more and the layout known.
RowPlan RowPlanOf(const ColorSpaceLayout& layout, int64_t width, int64_t height);

// Offset of p inside the memory of the block (from its data to the end of its capacity, the end
// included), or -1 when p is null or lies elsewhere (memory of the caller's, or left behind by a
// block that moved).
int64_t OffsetInBlock(const BYTE* p, const MediaBufferBlock* block);

// A private interface identifier that frames of this library answer with their default
// interface, so that code of the library can reach a frame's description from any interface.
inline constexpr IID IID_CQXUncompressedVideoFrameImpl = qxcom::MakeGuid("{C0F4288D-2BB8-4213-B94C-DAA31A956D09}");

class CQXUncompressedVideoFrame
    : public CQXMediaDataImpl<CQXUncompressedVideoFrame, IQXUncompressedVideoFrameSerialize> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXUncompressedVideoFrame;
  static constexpr const char16_t* kName = u"CQXUncompressedVideoFrame";

  CQXUncompressedVideoFrame() : CQXMediaDataImpl(QX_MEDIA_VIDEO_UNCOMPRESSED) {}

  // The frame of this library behind `object`, or null for any other object. The pointer does
  // not hold a reference.
  static CQXUncompressedVideoFrame* FromInterface(IUnknown* object);

  VideoFrameDesc& Desc() { return desc_; }
  const VideoFrameDesc& Desc() const { return desc_; }

  HRESULT AllocateBuffer(LONG size) override;

  HRESULT get_Plane(LONG index, BYTE** value) override;
  HRESULT put_Plane(LONG index, BYTE* value) override;
  HRESULT get_Stride(LONG index, LONG* value) override;
  HRESULT put_Stride(LONG index, LONG value) override;
  HRESULT get_ColorSpace(LONG* value) override;
  HRESULT put_ColorSpace(LONG value) override;
  HRESULT SetDefaultStrides() override;
  HRESULT get_Width(LONG* value) override;
  HRESULT put_Width(LONG value) override;
  HRESULT get_Height(LONG* value) override;
  HRESULT put_Height(LONG value) override;
  HRESULT get_AspectRatioX(LONG* value) override;
  HRESULT put_AspectRatioX(LONG value) override;
  HRESULT get_AspectRatioY(LONG* value) override;
  HRESULT put_AspectRatioY(LONG value) override;
  HRESULT get_Interlaced(VARIANT_BOOL* value) override;
  HRESULT put_Interlaced(VARIANT_BOOL value) override;

  // Whether plane `index` is memory of the caller's: the pointer the caller put there while it lay
  // outside the frame's block. A plane the block left behind when it moved is none.
  bool CallerPlane(int index) const {
    return desc_.Plane[index] && desc_.Plane[index] == callerPlane_[index];
  }

  // Whether `rows` rows of `rowBytes` bytes from plane `index`, its stride apart, are memory
  // the frame was given: inside the block's length when the plane points into the block, else
  // the caller's own. Rows of no bytes need no plane.
  bool PlaneHolds(int index, int64_t rows, int64_t rowBytes) const;

  HRESULT ToSafeArray(SAFEARRAY** value) override;
  HRESULT FromSafeArray(SAFEARRAY* value) override;
  HRESULT ToBASE64(BSTR* value) override;
  HRESULT FromBASE64(BSTR value) override;

 protected:
  void* FindInterface(REFIID iid) override;
  void DuplicateFields(CQXUncompressedVideoFrame& copy, LONG type) override;

 private:
  VideoFrameDesc desc_;
  BYTE* callerPlane_[4] = {nullptr, nullptr, nullptr, nullptr};  // as put, when outside the block
};

}  // namespace framekit
