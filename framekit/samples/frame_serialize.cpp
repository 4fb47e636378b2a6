// The serialised form of an uncompressed frame: a 104-byte little-endian header (timing fields
// and the frame's description), then the rows of its planes without stride padding.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "qxbase64/base64.h"
#include "samples/video_frame.h"

namespace framekit {
namespace {

constexpr int64_t kHeaderSize = 104;
constexpr int64_t kLongMax = std::numeric_limits<LONG>::max();

void Put16(BYTE* p, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<BYTE>(u);
  p[1] = static_cast<BYTE>(u >> 8);
}
void Put32(BYTE* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}
void PutDouble(BYTE* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}
int16_t Get16(const BYTE* p) { return static_cast<int16_t>(uint16_t{p[0]} | uint16_t{p[1]} << 8); }
int32_t Get32(const BYTE* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t{p[i]} << (8 * i);
  return static_cast<int32_t>(u);
}
double GetDouble(const BYTE* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t{p[i]} << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

struct Timing {
  int16_t discontinuity, timeStampExist, durationExist;
  double timeStamp, duration;
};

// The header's layout; the four plane fields (writer's addresses, meaningless to a reader) are
// written as zeros and never read.
void WriteHeader(BYTE* p, const Timing& t, const VideoFrameDesc& d) {
  std::memset(p, 0, kHeaderSize);
  Put16(p + 0, t.discontinuity);
  Put16(p + 2, t.timeStampExist);
  PutDouble(p + 8, t.timeStamp);
  Put16(p + 16, t.durationExist);
  PutDouble(p + 24, t.duration);
  for (int i = 0; i < 4; ++i) Put32(p + 48 + 4 * i, d.Stride[i]);
  Put32(p + 64, d.Width);
  Put32(p + 68, d.Height);
  Put32(p + 72, d.ColorSpace);
  Put32(p + 76, d.AspectRatioX);
  Put32(p + 80, d.AspectRatioY);
  Put32(p + 84, d.Interlaced);
  PutDouble(p + 88, d.XScale);
  PutDouble(p + 96, d.YScale);
}

void ReadHeader(const BYTE* p, Timing* t, VideoFrameDesc* d) {
  t->discontinuity = Get16(p + 0);
  t->timeStampExist = Get16(p + 2);
  t->timeStamp = GetDouble(p + 8);
  t->durationExist = Get16(p + 16);
  t->duration = GetDouble(p + 24);
  for (int i = 0; i < 4; ++i) {
    d->Plane[i] = nullptr;  // a reader never takes the writer's addresses
    d->Stride[i] = Get32(p + 48 + 4 * i);
  }
  d->Width = Get32(p + 64);
  d->Height = Get32(p + 68);
  d->ColorSpace = Get32(p + 72);
  d->AspectRatioX = Get32(p + 76);
  d->AspectRatioY = Get32(p + 80);
  d->Interlaced = Get32(p + 84);
  d->XScale = GetDouble(p + 88);
  d->YScale = GetDouble(p + 96);
}

// Whether the rows of one plane lie inside the block.
bool PlaneFits(const BYTE* plane, LONG stride, const PlaneRows& rows, const MediaBufferBlock& block) {
  if (rows.rows == 0 || rows.rowBytes == 0) return true;  // contributes nothing
  if (!plane) return false;
  const auto start = reinterpret_cast<uintptr_t>(block.Data());
  const auto at = reinterpret_cast<uintptr_t>(plane);
  if (at < start || at - start > static_cast<uintptr_t>(block.Length())) return false;
  const int64_t first = static_cast<int64_t>(at - start);
  const int64_t last = first + (rows.rows - 1) * int64_t{stride};
  return last >= 0 && first + rows.rowBytes <= block.Length() && last + rows.rowBytes <= block.Length();
}

// Array length of the serialised frame by code: planar frames reserve W x H x 2 bytes of rows.
int64_t ArrayLength(const ColorSpaceLayout& layout, int64_t width, int64_t height) {
  return kHeaderSize + width * height * (layout.planar ? 2 : layout.bytesPerPixel);
}

}  // namespace

HRESULT CQXUncompressedVideoFrame::ToSafeArray(SAFEARRAY** result) {
  if (!result) return S_OK;
  *result = nullptr;
  const MediaBufferBlock* block = Block();
  if (!block || !block->Data()) return QX_FRAME_NO_PIXEL_DATA;
  const ColorSpaceLayout layout = LayoutOf(desc_.ColorSpace);
  if (!layout.known) return S_OK;
  const int64_t width = desc_.Width, height = desc_.Height;
  if (width < 0 || height < 0) return QX_FRAME_NO_PIXEL_DATA;
  // Every plane that gives rows must be set and hold all of them inside the block.
  const RowPlan plan = RowPlanOf(layout, width, height);
  for (int i = 0; i < plan.count; ++i) {
    const PlaneRows& rows = plan.planes[i];
    if (!PlaneFits(desc_.Plane[rows.plane], desc_.Stride[rows.plane], rows, *block)) return QX_FRAME_NO_PIXEL_DATA;
  }
  const int64_t length = ArrayLength(layout, width, height);
  if (length > kLongMax) return E_OUTOFMEMORY;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
  if (!array) return E_OUTOFMEMORY;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(array, &bytes))) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  auto* out = static_cast<BYTE*>(bytes);
  VARIANT_BOOL disc, tsExist, durExist;
  Timing t{};
  get_IsDiscontinuity(&disc);
  get_IsTimeStampExist(&tsExist);
  get_IsDurationExist(&durExist);
  get_TimeStamp(&t.timeStamp);
  get_Duration(&t.duration);
  t.discontinuity = disc;
  t.timeStampExist = tsExist;
  t.durationExist = durExist;
  WriteHeader(out, t, desc_);
  out += kHeaderSize;
  for (int i = 0; i < plan.count; ++i) {
    const PlaneRows& rows = plan.planes[i];
    const BYTE* row = desc_.Plane[rows.plane];
    for (int64_t r = 0; r < rows.rows; ++r, row += desc_.Stride[rows.plane], out += rows.rowBytes)
      std::memcpy(out, row, static_cast<size_t>(rows.rowBytes));
  }
  SafeArrayUnaccessData(array);
  *result = array;
  return S_OK;
}

HRESULT CQXUncompressedVideoFrame::FromSafeArray(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return QX_FRAME_DATA_REFUSED;
  // The elements the array really has (upper bound + 1 for the usual lower bound 0).
  const int64_t length = array->rgsabound[0].cElements;
  if (length < kHeaderSize) return QX_FRAME_DATA_REFUSED;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(array, &bytes))) return QX_FRAME_DATA_REFUSED;
  const auto* in = static_cast<const BYTE*>(bytes);

  Timing t{};
  VideoFrameDesc d;
  ReadHeader(in, &t, &d);
  const ColorSpaceLayout layout = LayoutOf(d.ColorSpace);
  RowPlan plan;
  if (layout.known) {
    // Sizes from outside: the rows must be countable, fit the array, and the frame they
    // describe must fit one block.
    const int64_t width = d.Width, height = d.Height;
    const int64_t rowBytes = width * layout.bytesPerPixel;
    bool ok = width >= 0 && height >= 0 && rowBytes <= kLongMax;
    if (ok && rowBytes > 0) ok = height <= (length - kHeaderSize) / rowBytes;
    if (ok) {
      plan = RowPlanOf(layout, width, height);
      const int64_t block = layout.planar ? width * height + (width / 2) * 2 * height / 2 : rowBytes * height;
      ok = plan.Bytes() <= length - kHeaderSize && block <= kLongMax;
    }
    if (!ok) {
      SafeArrayUnaccessData(array);
      return QX_FRAME_DATA_REFUSED;
    }
  }

  desc_ = d;
  SetTimingRaw(t.discontinuity, t.timeStampExist, t.timeStamp, t.durationExist, t.duration);
  SetDefaultStrides();
  AllocateBuffer(-1);
  HRESULT hr = S_OK;
  const BYTE* row = in + kHeaderSize;
  for (int i = 0; i < plan.count && hr == S_OK; ++i) {
    const PlaneRows& rows = plan.planes[i];
    BYTE* to = desc_.Plane[rows.plane];
    if (!to && rows.rows > 0 && rows.rowBytes > 0) {
      hr = E_OUTOFMEMORY;  // the heap could not supply the block
      break;
    }
    for (int64_t r = 0; r < rows.rows; ++r, row += rows.rowBytes, to += desc_.Stride[rows.plane])
      std::memcpy(to, row, static_cast<size_t>(rows.rowBytes));
  }
  SafeArrayUnaccessData(array);
  return hr;
}

HRESULT CQXUncompressedVideoFrame::ToBASE64(BSTR* result) {
  if (!result) return S_OK;
  *result = nullptr;
  SAFEARRAY* array = nullptr;
  HRESULT hr = ToSafeArray(&array);
  if (hr != S_OK) return hr;
  if (!array) return S_OK;
  try {
    const std::string text =
        qxbase64::Encode(static_cast<const uint8_t*>(array->pvData), array->rgsabound[0].cElements, 76);
    *result = qxcom::AllocBstrUtf8(text);
    if (!*result) hr = E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  SafeArrayDestroy(array);
  return hr;
}

HRESULT CQXUncompressedVideoFrame::FromBASE64(BSTR value) {
  SAFEARRAY* array = nullptr;
  HRESULT hr = S_OK;
  try {
    const std::string text = qxcom::ToUtf8(value);
    const size_t size = qxbase64::DecodedSize(text);
    if (size > static_cast<size_t>(kLongMax)) return QX_FRAME_DATA_REFUSED;
    array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!array) return QX_FRAME_DATA_REFUSED;
    size_t written = 0;
    if (!qxbase64::Decode(text, static_cast<uint8_t*>(array->pvData), size, &written) || written != size) {
      SafeArrayDestroy(array);
      return QX_FRAME_TEXT_NOT_DECODED;
    }
  } catch (const std::bad_alloc&) {
    if (array) SafeArrayDestroy(array);
    return QX_FRAME_DATA_REFUSED;
  }
  hr = FromSafeArray(array);
  SafeArrayDestroy(array);
  return hr;
}

}  // namespace framekit
