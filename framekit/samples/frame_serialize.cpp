// The serialised form of an uncompressed frame: a 104-byte little-endian header (timing fields
// and the frame's description), then the rows of its planes without stride padding.
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "qxbase64/base64.h"
#include "qxbytes/bytes.h"
#include "samples/long_range.h"
#include "samples/video_frame.h"

namespace framekit {
namespace {

// The 104-byte header. The four plane fields at 32 hold the writer's addresses, which mean
// nothing to a reader: they are written as zeros and never read.
namespace header {
using qxbytes::Field;
constexpr int64_t kSize = 104;
constexpr Field<int16_t> kDiscontinuity{0};
constexpr Field<int16_t> kTimeStampExist{2};
constexpr Field<double> kTimeStamp{8};
constexpr Field<int16_t> kDurationExist{16};
constexpr Field<double> kDuration{24};
constexpr Field<int32_t> Stride(int i) { return {48 + 4 * static_cast<size_t>(i)}; }
constexpr Field<int32_t> kWidth{64};
constexpr Field<int32_t> kHeight{68};
constexpr Field<int32_t> kColorSpace{72};
constexpr Field<int32_t> kAspectRatioX{76};
constexpr Field<int32_t> kAspectRatioY{80};
constexpr Field<int32_t> kInterlaced{84};
constexpr Field<double> kXScale{88};
constexpr Field<double> kYScale{96};
static_assert(kYScale.end() == kSize);
}  // namespace header

struct Timing {
  int16_t discontinuity, timeStampExist, durationExist;
  double timeStamp, duration;
};

// Writes the header into the first 104 bytes at p; the padding and plane fields stay zero.
void WriteHeader(BYTE* p, const Timing& t, const VideoFrameDesc& d) {
  std::memset(p, 0, header::kSize);
  qxbytes::LeWriter w(p, header::kSize);
  w.Put(header::kDiscontinuity, t.discontinuity);
  w.Put(header::kTimeStampExist, t.timeStampExist);
  w.Put(header::kTimeStamp, t.timeStamp);
  w.Put(header::kDurationExist, t.durationExist);
  w.Put(header::kDuration, t.duration);
  for (int i = 0; i < 4; ++i) w.Put(header::Stride(i), d.Stride[i]);
  w.Put(header::kWidth, d.Width);
  w.Put(header::kHeight, d.Height);
  w.Put(header::kColorSpace, d.ColorSpace);
  w.Put(header::kAspectRatioX, d.AspectRatioX);
  w.Put(header::kAspectRatioY, d.AspectRatioY);
  w.Put(header::kInterlaced, d.Interlaced);
  w.Put(header::kXScale, d.XScale);
  w.Put(header::kYScale, d.YScale);
}

// Reads the header from the first 104 of `size` bytes at p (fields past them read as 0).
void ReadHeader(const BYTE* p, size_t size, Timing* t, VideoFrameDesc* d) {
  const qxbytes::LeReader r(p, size);
  t->discontinuity = r.Get(header::kDiscontinuity);
  t->timeStampExist = r.Get(header::kTimeStampExist);
  t->timeStamp = r.Get(header::kTimeStamp);
  t->durationExist = r.Get(header::kDurationExist);
  t->duration = r.Get(header::kDuration);
  for (int i = 0; i < 4; ++i) {
    d->Plane[i] = nullptr;  // a reader never takes the writer's addresses
    d->Stride[i] = r.Get(header::Stride(i));
  }
  d->Width = r.Get(header::kWidth);
  d->Height = r.Get(header::kHeight);
  d->ColorSpace = r.Get(header::kColorSpace);
  d->AspectRatioX = r.Get(header::kAspectRatioX);
  d->AspectRatioY = r.Get(header::kAspectRatioY);
  d->Interlaced = r.Get(header::kInterlaced);
  d->XScale = r.Get(header::kXScale);
  d->YScale = r.Get(header::kYScale);
}

// Array length of the serialised frame by code: planar frames reserve W x H x 2 bytes of rows.
// Width and height are 0 to 2^31 - 1; a length past what 32 bits count is given as that bound + 1.
int64_t ArrayLength(const ColorSpaceLayout& layout, int64_t width, int64_t height) {
  const int64_t pixels = width * height;  // below 2^62
  const int64_t perPixel = layout.planar ? 2 : layout.bytesPerPixel;
  if (pixels > (kLongMax - header::kSize) / perPixel) return kLongMax + 1;
  return header::kSize + pixels * perPixel;
}

}  // namespace

HRESULT CQXUncompressedVideoFrame::ToSafeArray(SAFEARRAY** result) {
  if (!result) return S_OK;
  *result = nullptr;
  const MediaBufferBlock* block = Block();
  const bool blockData = block && block->Data();
  const ColorSpaceLayout layout = LayoutOf(desc_.ColorSpace);
  if (!layout.known) return blockData ? S_OK : QX_FRAME_NO_PIXEL_DATA;
  const int64_t width = desc_.Width, height = desc_.Height;
  if (width < 0 || height < 0) return QX_FRAME_NO_PIXEL_DATA;
  // Every plane that gives rows must be set. A plane inside the block must hold all its rows
  // there; a plane the caller put elsewhere is memory it gave the frame, its rows are taken as
  // laid; a plane left behind by a block that moved is read nowhere. Without a block of its own
  // the frame has pixel data only in the caller's memory.
  const RowPlan plan = RowPlanOf(layout, width, height);
  bool callerPlanes = false;
  for (int i = 0; i < plan.count; ++i) {
    const PlaneRows& rows = plan.planes[i];
    if (OffsetInBlock(desc_.Plane[rows.plane], block) < 0 && CallerPlane(rows.plane)) callerPlanes = true;
    if (!PlaneHolds(rows.plane, rows.rows, rows.rowBytes)) return QX_FRAME_NO_PIXEL_DATA;
  }
  if (!blockData && !callerPlanes) return QX_FRAME_NO_PIXEL_DATA;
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
  out += header::kSize;
  for (int i = 0; i < plan.count; ++i) {
    const PlaneRows& rows = plan.planes[i];
    if (rows.rowBytes == 0) continue;  // rows of no bytes, however many, give nothing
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
  if (length < header::kSize) return QX_FRAME_DATA_REFUSED;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(array, &bytes))) return QX_FRAME_DATA_REFUSED;
  const auto* in = static_cast<const BYTE*>(bytes);

  Timing t{};
  VideoFrameDesc d;
  ReadHeader(in, static_cast<size_t>(length), &t, &d);
  const ColorSpaceLayout layout = LayoutOf(d.ColorSpace);
  RowPlan plan;
  if (layout.known) {
    // Sizes from outside: the rows must be countable, fit the array, and the frame they
    // describe must fit one block.
    const int64_t width = d.Width, height = d.Height;
    const int64_t rowBytes = width * layout.bytesPerPixel;
    bool ok = width >= 0 && height >= 0 && rowBytes <= kLongMax;
    if (ok && rowBytes > 0) ok = height <= (length - header::kSize) / rowBytes;
    if (ok) {
      plan = RowPlanOf(layout, width, height);
      const int64_t block = layout.planar ? width * height + (width / 2) * 2 * height / 2 : rowBytes * height;
      ok = plan.Bytes() <= length - header::kSize && block <= kLongMax;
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
  const BYTE* row = in + header::kSize;
  for (int i = 0; i < plan.count && hr == S_OK; ++i) {
    const PlaneRows& rows = plan.planes[i];
    // Rows of no bytes copy nothing, however many the header counts: a frame of width 0
    // and height 2^31 - 1 restores at once.
    if (rows.rows == 0 || rows.rowBytes == 0) continue;
    BYTE* to = desc_.Plane[rows.plane];
    if (!to) {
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
    const ULONG length = array->rgsabound[0].cElements;
    std::string text = qxbase64::Encode(static_cast<const uint8_t*>(array->pvData), length, 76);
    // A line break follows 19 whole groups; the final partial group ends the text without one,
    // also where it completes a line.
    if (length % 3 != 0 && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
      text.resize(text.size() - 2);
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
