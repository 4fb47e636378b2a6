/*
 * Describes an uncompressed frame and ties its plane pointers to the sample's memory block.
 * LayoutOf turns a colour space into a layout, and RowPlanOf turns that and a size into the rows
 * each plane gives. Setters only store values, so a caller sets colour space and size first, then
 * calls SetDefaultStrides, then AllocateBuffer with 0 or less to size the block and place the
 * planes. Pointers into the block are told from the caller's own by OffsetInBlock, on which
 * PlaneHolds, put_Plane and DuplicateFields rely.
 */
#include "samples/video_frame.h"

#include <cstdint>
#include <limits>

#include "samples/long_range.h"

namespace framekit {
namespace {

// Guards the four-entry plane and stride arrays.
bool ValidIndex(LONG index) { return index >= 0 && index < 4; }

}  // namespace

// Gives the position of p in the block, or -1 when p is null, outside, or the block has no data.
// The end itself counts as inside: a block allocated for 100 bytes has capacity 128 + 64 = 192, so
// offsets 0 to 192 are accepted.
int64_t OffsetInBlock(const BYTE* p, const MediaBufferBlock* block) {
  if (!p || !block || !block->Data()) return -1;
  const auto start = reinterpret_cast<uintptr_t>(block->Data());
  const auto at = reinterpret_cast<uintptr_t>(p);
  // The order matters: with p below the start, the unsigned subtraction would wrap.
  if (at < start || at - start > static_cast<uint64_t>(block->Capacity())) return -1;
  return static_cast<int64_t>(at - start);
}

ColorSpaceLayout LayoutOf(LONG colorSpace) {
  switch (QxColorSpaceCode(colorSpace)) {
    case QX_CS_PLANAR420:
    case QX_CS_PLANAR420_YVU:
      // One byte per pixel describes plane 0 only; RowPlanOf derives the two smaller planes.
      return {true, true, 1};
    case QX_CS_YUYV422:
    case QX_CS_PACKED16_A:
    case QX_CS_PACKED16_B:
    case QX_CS_PACKED16_C:
    case QX_CS_PACKED16_D:
      return {true, false, 2};
    case QX_CS_BGR24:
      return {true, false, 3};
    case QX_CS_BGRX32:
    case QX_CS_PACKED32_A:
    case QX_CS_PACKED32_B:
    case QX_CS_PACKED32_C:
      return {true, false, 4};
    default:
      return {};
  }
}

// Halves round down: a planar 5 x 5 frame gives 5 rows of 5 bytes and twice 2 rows of 2, 33 bytes
// in all. An unknown layout gives a plan without rows.
RowPlan RowPlanOf(const ColorSpaceLayout& layout, int64_t width, int64_t height) {
  RowPlan plan;
  if (!layout.known) return plan;
  if (layout.planar) {
    plan.planes = {PlaneRows{0, height, width}, PlaneRows{1, height / 2, width / 2},
                   PlaneRows{2, height / 2, width / 2}};
    plan.count = 3;
  } else {
    plan.planes[0] = PlaneRows{0, height, width * layout.bytesPerPixel};
    plan.count = 1;
  }
  return plan;
}

// Returns a borrowed pointer, or null when the object does not answer the class's private IID.
CQXUncompressedVideoFrame* CQXUncompressedVideoFrame::FromInterface(IUnknown* object) {
  if (!object) return nullptr;
  void* found = nullptr;
  if (FAILED(object->QueryInterface(IID_CQXUncompressedVideoFrameImpl, &found)) || !found) return nullptr;
  // The void pointer must be cast back through the same interface FindInterface returned; a direct
  // cast to the class could give a wrong address.
  auto* frame = static_cast<CQXUncompressedVideoFrame*>(static_cast<IQXUncompressedVideoFrameSerialize*>(found));
  frame->Release();  // the caller's reference keeps the frame alive
  return frame;
}

void* CQXUncompressedVideoFrame::FindInterface(REFIID iid) {
  if (iid == IID_CQXUncompressedVideoFrameImpl) return static_cast<IQXUncompressedVideoFrameSerialize*>(this);
  return CQXMediaDataImpl::FindInterface(iid);
}

// A positive size reserves that many bytes and moves only plane 0. Zero or less sizes the block
// from height and strides, and does nothing for an unknown colour space.
HRESULT CQXUncompressedVideoFrame::AllocateBuffer(LONG size) {
  if (size > 0) {
    HRESULT hr = CQXMediaDataImpl::AllocateBuffer(size);
    desc_.Plane[0] = Block() ? Block()->Data() : nullptr;
    return hr;
  }
  // Sized from the description.
  const ColorSpaceLayout layout = LayoutOf(desc_.ColorSpace);
  if (!layout.known) return S_OK;
  const int64_t h = desc_.Height, s0 = desc_.Stride[0], s1 = desc_.Stride[1], s2 = desc_.Stride[2];
  if (h < 0 || s0 < 0 || (layout.planar && (s1 < 0 || s2 < 0))) return E_INVALIDARG;
  // Products of 32-bit values cannot wrap in 64 bits. Planar strides 640, 320, 320 and height 480
  // give luma 307200 and total 460800, with plane 1 at 307200 and plane 2 at 384000.
  const int64_t luma = s0 * h;
  const int64_t total = layout.planar ? luma + (s1 + s2) * h / 2 : luma;
  if (total > kLongMax) return E_INVALIDARG;
  if (!Block()) ReplaceBlock(MediaBufferBlock::Create());
  if (!Block()) return E_OUTOFMEMORY;
  Block()->Allocate(static_cast<LONG>(total));
  // Null when the heap could not supply the bytes. The planes are then null but the result is
  // still S_OK, so callers must test the planes, as FromSafeArray does.
  BYTE* data = Block()->Data();
  desc_.Plane[0] = data;
  if (layout.planar) {
    desc_.Plane[1] = data ? data + luma : nullptr;
    desc_.Plane[2] = data ? data + luma + s1 * h / 2 : nullptr;
  }
  // DataSize stays; it is read no larger than the block.
  return S_OK;
}

bool CQXUncompressedVideoFrame::PlaneHolds(int index, int64_t rows, int64_t rowBytes) const {
  if (rows <= 0 || rowBytes <= 0) return true;
  const MediaBufferBlock* block = Block();
  const int64_t first = OffsetInBlock(desc_.Plane[index], block);
  if (first < 0) return CallerPlane(index);
  // Rows are evenly spaced, so checking the first and last covers those between, also for a
  // negative stride: 3 rows of 100 bytes from offset 200 at stride -100 end at offset 0. The bound
  // is Length, which keeps the 0xFF tail from counting as pixels.
  const int64_t last = first + (rows - 1) * int64_t{desc_.Stride[index]};
  return last >= 0 && first + rowBytes <= block->Length() && last + rowBytes <= block->Length();
}

HRESULT CQXUncompressedVideoFrame::get_Plane(LONG index, BYTE** value) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (value) *value = desc_.Plane[index];
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::put_Plane(LONG index, BYTE* value) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  desc_.Plane[index] = value;
  // Remembers a pointer only if it lies outside the block now, so that later a caller's plane can
  // be told from one left behind by a replaced block.
  callerPlane_[index] = OffsetInBlock(value, Block()) < 0 ? value : nullptr;
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::get_Stride(LONG index, LONG* value) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  if (value) *value = desc_.Stride[index];
  return S_OK;
}

// Negative strides are stored, but AllocateBuffer refuses them when it sizes from the description.
HRESULT CQXUncompressedVideoFrame::put_Stride(LONG index, LONG value) {
  if (!ValidIndex(index)) return E_INVALIDARG;
  desc_.Stride[index] = value;
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::get_ColorSpace(LONG* value) {
  if (value) *value = desc_.ColorSpace;
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::put_ColorSpace(LONG value) {
  desc_.ColorSpace = value;
  return S_OK;
}

// Rows are packed without alignment: width 101 at 3 bytes gives stride 303, and planar width 5
// gives 5, 2 and 2.
HRESULT CQXUncompressedVideoFrame::SetDefaultStrides() {
  const ColorSpaceLayout layout = LayoutOf(desc_.ColorSpace);
  if (!layout.known) return S_OK;
  const int64_t stride = int64_t{desc_.Width} * layout.bytesPerPixel;
  // A width whose rows cannot be counted in 32 bits leaves the strides as they are.
  if (stride > kLongMax || stride < std::numeric_limits<LONG>::min()) return S_OK;
  desc_.Stride[0] = static_cast<LONG>(stride);
  if (layout.planar) desc_.Stride[1] = desc_.Stride[2] = desc_.Width / 2;
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::get_Width(LONG* value) {
  if (value) *value = desc_.Width;
  return S_OK;
}
// Neither strides nor planes follow a new size. Negative values are stored here and refused by
// ToSafeArray.
HRESULT CQXUncompressedVideoFrame::put_Width(LONG value) {
  desc_.Width = value;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::get_Height(LONG* value) {
  if (value) *value = desc_.Height;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::put_Height(LONG value) {
  desc_.Height = value;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::get_AspectRatioX(LONG* value) {
  if (value) *value = desc_.AspectRatioX;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::put_AspectRatioX(LONG value) {
  desc_.AspectRatioX = value;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::get_AspectRatioY(LONG* value) {
  if (value) *value = desc_.AspectRatioY;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::put_AspectRatioY(LONG value) {
  desc_.AspectRatioY = value;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::get_Interlaced(VARIANT_BOOL* value) {
  // FromSafeArray may store other nonzero values, which also read as VARIANT_TRUE.
  if (value) *value = desc_.Interlaced ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CQXUncompressedVideoFrame::put_Interlaced(VARIANT_BOOL value) {
  desc_.Interlaced = value ? 1 : 0;
  return S_OK;
}

void CQXUncompressedVideoFrame::DuplicateFields(CQXUncompressedVideoFrame& copy, LONG) {
  // The copied planes still point into the source's block until the loop below rebases them.
  copy.desc_ = desc_;
  for (int i = 0; i < 4; ++i) copy.callerPlane_[i] = callerPlane_[i];
  // Planes inside the block, its 0xFF tail included, keep their position in the duplicate's
  // block (the same block when shared, the copy when copied); without a block there they are
  // cleared. Planes the caller pointed elsewhere stay as they are.
  const MediaBufferBlock* source = Block();
  const MediaBufferBlock* target = copy.Block();
  for (int i = 0; i < 4; ++i) {
    const int64_t offset = OffsetInBlock(desc_.Plane[i], source);
    if (offset < 0) continue;
    // The end offset is allowed here because OffsetInBlock accepts it too.
    const bool fits = target && target->Data() && offset <= target->Capacity();
    copy.desc_.Plane[i] = fits ? target->Data() + offset : nullptr;
  }
}

}  // namespace framekit
