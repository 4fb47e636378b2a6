/*
 * Turns a picture frame into one of the size, colour space and row direction set by
 * SetVideoFormat, deinterlacing it and painting borders where the scaled picture leaves room.
 * TransformFrame drives it: a changed source description or setting makes ApllySettings compute
 * the scale, the path of steps and the work frames, and later frames reuse these until something
 * changes again. NewOutputFrame then points destDesc_ at a fresh buffer, and RunPath takes the
 * pixels from sourceDesc_ through work_ to destDesc_. The steps share picture_, which tells a
 * conversion after a resize where the picture lies inside its border. SetVideoFormat has to come
 * before the first frame, or the output is an empty 0 x 0 frame.
 */
#include "video_frame_transform.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_rows.h"
#include "geometry.h"
#include "qx/formatdesk.h"
#include "resampler/resampler.h"

namespace framekit {

namespace {

// Formats are compared by this code, while the row direction is read apart from it, from the
// QX_CS_BOTTOM_UP bit of the full value.
LONG CodeOf(LONG colorSpace) { return QxColorSpaceCode(colorSpace); }
bool Planar(LONG code) { return code == QX_CS_PLANAR420 || code == QX_CS_PLANAR420_YVU; }

// Bytes per pixel in plane 0, so 1 for the planar codes. The 0 for other codes is a marker:
// FillDefaultStrides then leaves the strides alone, and RowsFit accepts a stride of 0 or more.
int BytesPerPixelOf(LONG code) {
  switch (code) {
    case QX_CS_PLANAR420:
    case QX_CS_PLANAR420_YVU:
      return 1;
    case QX_CS_YUYV422:
    case QX_CS_PACKED16_A:
    case QX_CS_PACKED16_B:
    case QX_CS_PACKED16_C:
    case QX_CS_PACKED16_D:
      return 2;
    case QX_CS_BGRX32:
    case QX_CS_PACKED32_A:
    case QX_CS_PACKED32_B:
    case QX_CS_PACKED32_C:
      return 4;
    case QX_CS_BGR24:
      return 3;
    default:
      return 0;
  }
}

// Default strides by colour-space code; other codes keep theirs, and so does a width whose rows
// cannot be counted in 32 bits (its frame then has no stride that holds a row).
void FillDefaultStrides(VideoFrameDesc& d) {
  const LONG code = CodeOf(d.ColorSpace);
  // Counted in 64 bits because the product can pass 32: a width of 1,000,000,000 at 4 bytes is
  // 4,000,000,000, above INT32_MAX, and the frame then keeps the stride it had.
  const int64_t stride = int64_t{d.Width} * BytesPerPixelOf(code);
  if (BytesPerPixelOf(code) == 0 || stride > INT32_MAX || stride < INT32_MIN) return;
  d.Stride[0] = static_cast<LONG>(stride);
  // Rounds down, so a width of 5 gives 2 chroma bytes per row and the fifth column has no chroma
  // sample of its own.
  if (Planar(code)) d.Stride[1] = d.Stride[2] = d.Width / 2;
}

// Whether plane 0's stride holds a row of the frame's width.
bool RowsFit(const VideoFrameDesc& d) {
  // A negative stride fails for a frame of positive width, so this suits frames allocated here,
  // not source frames; those go through SourceReadable, which takes the stride's absolute value.
  return d.Stride[0] >= int64_t{d.Width} * BytesPerPixelOf(CodeOf(d.ColorSpace));
}

// The row is widened before the multiplication, so that a tall frame with a long stride does not
// overflow 32 bits. With a negative stride, higher rows lie at lower addresses.
uint8_t* Row(const VideoFrameDesc& d, int plane, int32_t row) {
  return d.Plane[plane] + static_cast<ptrdiff_t>(row) * d.Stride[plane];
}

// Sets byte 3 (alpha) of `width` 4-byte pixels to 255, a whole pixel per step so that the
// compiler can take many at once.
void SetOpaque(uint8_t* p, int32_t width) {
  // Building the mask from bytes puts the 255 on byte 3 in memory whatever the byte order of the
  // machine.
  static constexpr uint8_t kAlpha[4] = {0, 0, 0, 255};
  uint32_t alpha;
  std::memcpy(&alpha, kAlpha, 4);
  for (int32_t x = 0; x < width; ++x) {
    uint32_t pixel;
    // memcpy rather than a cast pointer, since a row need not start on a 4-byte boundary.
    std::memcpy(&pixel, p + 4 * static_cast<ptrdiff_t>(x), 4);
    pixel |= alpha;
    std::memcpy(p + 4 * static_cast<ptrdiff_t>(x), &pixel, 4);
  }
}

// The same count as BytesPerPixelOf, but by path format. The default serves P, whose planes hold
// one byte per sample.
int BytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::Q:
      return 2;
    case PixelFormat::X:
      return 4;
    case PixelFormat::T:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

VideoFrameDesc ZeroFrameDesc() {
  VideoFrameDesc d;
  d.Width = d.Height = 0;
  d.ColorSpace = 0;
  d.AspectRatioX = d.AspectRatioY = 0;
  d.Interlaced = 0;
  d.XScale = d.YScale = 0.0;
  return d;
}

// Frames of the library's own class hand over their description directly; others are asked
// property by property. The getters' results are not checked, so a width or height that a getter
// leaves unwritten stays 0, which TransformFrame treats as an empty source.
VideoFrameDesc ReadFrameDesc(IQXUncompressedVideoFrame* frame) {
  if (CQXUncompressedVideoFrame* own = CQXUncompressedVideoFrame::FromInterface(frame)) return own->Desc();
  VideoFrameDesc d = ZeroFrameDesc();
  d.XScale = d.YScale = 1.0;
  for (LONG i = 0; i < 4; ++i) {
    frame->get_Plane(i, &d.Plane[i]);
    frame->get_Stride(i, &d.Stride[i]);
  }
  frame->get_Width(&d.Width);
  frame->get_Height(&d.Height);
  frame->get_ColorSpace(&d.ColorSpace);
  frame->get_AspectRatioX(&d.AspectRatioX);
  frame->get_AspectRatioY(&d.AspectRatioY);
  VARIANT_BOOL interlaced = VARIANT_FALSE;
  frame->get_Interlaced(&interlaced);
  d.Interlaced = interlaced ? 1 : 0;
  return d;
}

void BorderColorYuv(ULONG rgb, uint8_t* y, uint8_t* u, uint8_t* v) {
  const double r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  const int32_t Y = static_cast<int32_t>(0.299 * r + 0.587 * g + 0.114 * b);
  *y = static_cast<uint8_t>(Y);
  *u = static_cast<uint8_t>(static_cast<int32_t>((b - Y) * 0.565 + 128));
  *v = static_cast<uint8_t>(static_cast<int32_t>((r - Y) * 0.713 + 128));
}

// ---- object -----------------------------------------------------------------------------------
CQXVideoFrameTransform::CQXVideoFrameTransform() {
  // Has to come before ReleaseBuffers, which frees plane 0 of each work frame and so needs the
  // descriptions in a defined state.
  for (VideoFrameDesc& w : work_) w = ZeroFrameDesc();
  ReleaseBuffers();
}

CQXVideoFrameTransform::~CQXVideoFrameTransform() { FreeWorkFrames(); }

// Resets more than the buffers: all settings, the destination format and the plan go back to their
// initial values, so SetVideoFormat has to be called again before frames get a size. The
// constructor uses it to initialise the object.
HRESULT CQXVideoFrameTransform::ReleaseBuffers() {
  FreeWorkFrames();
  resizeMode_ = 0;
  // Indexed by resizeMode_, which put_ResizeMode keeps within 0 to 3.
  const LONG modes[4] = {kResizeNearest, kResizeLinear, kResizeCubic, kResizeSuper};
  std::copy(modes, modes + 4, interpolationByMode_);
  deinterlaceEnabled_ = true;
  deinterlaceMethod_ = 0;
  cropScale_ = 0;
  dstBorderGrayScale_ = 0;
  // What BorderColorYuv gives for the colour 0: Y 0 and both chroma values at the neutral 128.
  borderY_ = 0, borderU_ = 128, borderV_ = 128;
  sourceDesc_ = ZeroFrameDesc();
  destDesc_ = ZeroFrameDesc();
  plan_ = {};
  deinterlaceActive_ = needsBorder_ = needsNewFrame_ = false;
  processingMode_ = 0;
  sourceCode_ = destCode_ = QX_CS_PLANAR420;
  flipRows_ = false;
  settingsChanged_ = true;
  return S_OK;
}

// A null pointer, or an object without the video format interface, is answered with S_OK and
// leaves the previous destination in force. An accepted format replaces the whole description,
// scale and planes included.
HRESULT CQXVideoFrameTransform::SetVideoFormat(IUnknown* pVideoFormat) {
  if (!pVideoFormat) return S_OK;
  IQXVideoFormat* format = nullptr;
  if (FAILED(pVideoFormat->QueryInterface(IID_IQXVideoFormat, reinterpret_cast<void**>(&format))) || !format)
    return S_OK;
  LONG w = 0, h = 0, cs = 0, ax = 0, ay = 0;
  format->get_Width(&w);
  format->get_Height(&h);
  format->get_ColorSpace(&cs);
  format->get_AspectRatioX(&ax);
  format->get_AspectRatioY(&ay);
  format->Release();
  destDesc_ = ZeroFrameDesc();
  destDesc_.Width = w;
  destDesc_.Height = h;
  destDesc_.ColorSpace = cs;
  destDesc_.AspectRatioX = ax;
  destDesc_.AspectRatioY = ay;
  destDesc_.Interlaced = 0;
  destDesc_.XScale = destDesc_.YScale = 1.0;
  // The destination's strides follow from its width without padding. ApllySettings compares them
  // with the source's, so a padded source of otherwise equal format still gets a new frame.
  FillDefaultStrides(destDesc_);
  settingsChanged_ = true;
  return S_OK;
}

HRESULT CQXVideoFrameTransform::get_ResizeMode(LONG* pVal) {
  if (pVal) *pVal = resizeMode_;
  return S_OK;
}
// Values outside 0 to 3 are ignored, which keeps the index into interpolationByMode_ valid. No new
// plan is needed: Interpolation reads the mode at each resize step.
HRESULT CQXVideoFrameTransform::put_ResizeMode(LONG pVal) {
  if (pVal >= 0 && pVal <= 3) resizeMode_ = pVal;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::get_DeinterlaceEnabled(VARIANT_BOOL* pVal) {
  if (pVal) *pVal = deinterlaceEnabled_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::put_DeinterlaceEnabled(VARIANT_BOOL pVal) {
  deinterlaceEnabled_ = pVal != 0;
  // The steps and the work frames depend on this switch, so the next frame has to plan again.
  settingsChanged_ = true;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::get_DeinterlaceMethod(LONG* pVal) {
  if (pVal) *pVal = deinterlaceMethod_;
  return S_OK;
}
// Only chooses the routine inside DeinterlaceStep, which reads it for each frame, so the plan
// stays valid.
HRESULT CQXVideoFrameTransform::put_DeinterlaceMethod(LONG pVal) {
  if (pVal == 0 || pVal == 1) deinterlaceMethod_ = pVal;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::get_CropScale(LONG* pVal) {
  if (pVal) *pVal = cropScale_;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::put_CropScale(LONG pVal) {
  if (pVal < 0 || pVal > 100) return S_OK;  // out-of-range puts are ignored with S_OK on purpose
  cropScale_ = pVal;
  // The crop enters ComputeScale, and with it the factors and the choice between resizing and not.
  settingsChanged_ = true;
  return S_OK;
}
HRESULT CQXVideoFrameTransform::get_DstBorderGrayScale(ULONG* pVal) {
  if (pVal) *pVal = dstBorderGrayScale_;
  return S_OK;
}
// Keeps the colour in two forms: the packed RGB formats take the bytes of the value itself, P and
// Q the Y, U and V worked out here. Both are read when a border is painted, so the plan is not
// touched.
HRESULT CQXVideoFrameTransform::put_DstBorderGrayScale(ULONG pVal) {
  dstBorderGrayScale_ = pVal;
  BorderColorYuv(pVal, &borderY_, &borderU_, &borderV_);
  return S_OK;
}
// S_OK for every name, known or not, kept on purpose: callers set parameters the transform does
// not take and treat any other answer as a failed conversion.
HRESULT CQXVideoFrameTransform::SetAddParam(BSTR, VARIANT) { return S_OK; }
HRESULT CQXVideoFrameTransform::GetAddParam(BSTR, VARIANT*) { return S_OK; }

// ---- settings ---------------------------------------------------------------------------------
bool CQXVideoFrameTransform::SourceDescriptionChanged(const VideoFrameDesc& f) const {
  // Compares only what the plan was built from. The plane pointers are left out because they may
  // differ with each frame; TransformFrame copies them separately.
  const VideoFrameDesc& s = sourceDesc_;
  if (f.Width != s.Width || f.Height != s.Height || f.ColorSpace != s.ColorSpace) return true;
  // An aspect ratio counts as present only when both parts are non-zero, so 0:0 and 4:0 are both
  // "none" and switching between them causes no new plan.
  const bool fa = f.AspectRatioX && f.AspectRatioY, sa = s.AspectRatioX && s.AspectRatioY;
  if (fa != sa) return true;
  if (fa && (f.AspectRatioX != s.AspectRatioX || f.AspectRatioY != s.AspectRatioY)) return true;
  if (f.Interlaced != s.Interlaced || f.Stride[0] != s.Stride[0]) return true;
  if (Planar(CodeOf(f.ColorSpace)) && (f.Stride[1] != s.Stride[1] || f.Stride[2] != s.Stride[2])) return true;
  return false;
}

// Plane 0 owns the whole block and planes 1 and 2 point into it, so one free releases a work
// frame. Nulling the pointer allows repeated calls, as ReleaseBuffers, ApllySettings and the
// destructor make them. Clearing workMissing_ gives the next allocation a fresh start.
void CQXVideoFrameTransform::FreeWorkFrames() {
  for (VideoFrameDesc& w : work_) {
    std::free(w.Plane[0]);
    w.Plane[0] = nullptr;
  }
  workMissing_ = false;
}

void CQXVideoFrameTransform::AllocateWorkFrame(VideoFrameDesc& w, const VideoFrameDesc& from, LONG code) {
  // Overwrites the old pointer without freeing it, so FreeWorkFrames must have run. The copy also
  // brings the scale factors along, which the resize steps read from their target frame, often a
  // work frame of the destination's size.
  w = from;
  w.Plane[0] = w.Plane[1] = w.Plane[2] = w.Plane[3] = nullptr;
  w.ColorSpace = code;
  FillDefaultStrides(w);
  // FillDefaultStrides keeps the old stride when the row is too long for 32 bits; such a frame is
  // reported as missing instead of being allocated too small.
  if (!RowsFit(w)) {
    workMissing_ = true;
    return;
  }
  const int64_t luma = static_cast<int64_t>(w.Stride[0]) * w.Height;
  // Both chroma planes have half the rows. For 640 x 480 that is 307200 bytes of luma plus (320 +
  // 320) * 480 / 2 = 153600 of chroma, 460800 in all.
  const int64_t bytes = Planar(code) ? luma + static_cast<int64_t>(w.Stride[1] + w.Stride[2]) * w.Height / 2 : luma;
  // Zeroed, so that nothing a step leaves out is undefined.
  auto* block = bytes > 0 ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
  // Not an error for the caller: TransformFrame sees workMissing_ and paints the output in the
  // border colour instead of running the path.
  if (!block) {
    workMissing_ = true;
    return;
  }
  w.Plane[0] = block;
  if (Planar(code)) {
    w.Plane[1] = block + luma;
    // Multiplied before it is halved, so an odd height leaves some spare bytes: at 5 x 5 each
    // chroma plane has 2 * 5 / 2 = 5 bytes for its 2 rows of 2.
    w.Plane[2] = w.Plane[1] + static_cast<int64_t>(w.Stride[1]) * w.Height / 2;
  }
}

// Works out everything that stays the same from frame to frame. Returns false when ComputeScale
// refuses the sizes; settingsChanged_ then stays set, so the next frame tries again.
bool CQXVideoFrameTransform::ApllySettings() {
  const VideoFrameDesc& s = sourceDesc_;
  VideoFrameDesc& d = destDesc_;
  if (cropScale_ < 0 || cropScale_ > 100) cropScale_ = 0;
  ScaleResult scale;
  if (!ComputeScale({s.Width, s.Height, s.AspectRatioX, s.AspectRatioY, d.Width, d.Height, d.AspectRatioX,
                     d.AspectRatioY, cropScale_},
                    &scale))
    return false;
  // Stored in the destination before the work frames are allocated, because those of destination
  // size copy the factors from it.
  d.XScale = scale.xScale;
  d.YScale = scale.yScale;
  needsBorder_ = scale.needsBorder;
  const bool resize = NeedsResize(s.Width, s.Height, d.Width, d.Height, d.XScale, d.YScale);
  sourceCode_ = CodeOf(s.ColorSpace);
  destCode_ = CodeOf(d.ColorSpace);
  // Rows are turned over only when exactly one side has the bottom-up bit; two bottom-up frames
  // are copied in the same order.
  flipRows_ = ((static_cast<uint32_t>(s.ColorSpace) ^ static_cast<uint32_t>(d.ColorSpace)) & static_cast<uint32_t>(QX_CS_BOTTOM_UP)) != 0;
  deinterlaceActive_ = deinterlaceEnabled_ && s.Interlaced != 0;
  // The output is marked progressive only if deinterlacing really runs; otherwise it carries the
  // source's flag on.
  d.Interlaced = deinterlaceActive_ ? 0 : s.Interlaced;
  // Must precede the allocations below, which overwrite the pointers of the old blocks.
  FreeWorkFrames();
  processingMode_ = deinterlaceActive_ ? (resize ? kModeDeinterlaceResize : kModeDeinterlace)
                                       : (resize ? kModeResize : kModeConvert);
  plan_ = PlanPath(processingMode_, PixelFormatOf(sourceCode_), PixelFormatOf(destCode_), flipRows_);
  for (int i = 0; i < 3; ++i)
    if (plan_.work[i].format != PixelFormat::None)
      AllocateWorkFrame(work_[i], plan_.work[i].destinationSize ? d : s, ColorSpaceOf(plan_.work[i].format));
  // When all of this is equal, TransformFrame returns the input itself. A differing row direction
  // is covered by comparing the full ColorSpace values. Strides count too: a 3-byte source 638
  // pixels wide with rows padded to 1916 bytes is copied into rows of 638 * 3 = 1914.
  needsNewFrame_ = resize || s.ColorSpace != d.ColorSpace || deinterlaceActive_ || s.Stride[0] != d.Stride[0] ||
                   (Planar(sourceCode_) && (s.Stride[1] != d.Stride[1] || s.Stride[2] != d.Stride[2]));
  settingsChanged_ = false;
  return true;
}

// Checks that the planes the first step reads exist and that their strides hold a row, so that a
// foreign frame with missing or short rows is refused before an output is made.
bool CQXVideoFrameTransform::SourceReadable() const {
  const VideoFrameDesc& s = sourceDesc_;
  const PixelFormat f = PixelFormatOf(sourceCode_);
  if (f == PixelFormat::None) return true;  // nothing reads it
  // A negative stride is judged by its length. Widening to 64 bits comes first because the
  // absolute value of the lowest 32-bit number does not fit in 32 bits.
  auto wide = [](LONG stride, int64_t bytes) { return std::abs(static_cast<int64_t>(stride)) >= bytes; };
  if (!s.Plane[0] || !wide(s.Stride[0], static_cast<int64_t>(s.Width) * BytesPerPixel(f))) return false;
  if (f == PixelFormat::P)
    return s.Plane[1] && s.Plane[2] && wide(s.Stride[1], s.Width / 2) && wide(s.Stride[2], s.Width / 2);
  return true;
}

// ---- frames -----------------------------------------------------------------------------------
HRESULT CQXVideoFrameTransform::TransformFrame(IUnknown* pInpFrame, IUnknown** pOutFrame) {
  // The result goes through pOutFrame as a reference the caller must release. It may be a new
  // frame or, when nothing has to change, the input frame itself.
  if (!pInpFrame || !pOutFrame) return QX_TRANSFORM_INPUT_REFUSED;
  qxcom::ComPtr<IQXUncompressedVideoFrame> input;
  if (FAILED(pInpFrame->QueryInterface(IID_IQXUncompressedVideoFrame, input.put_void())) || !input) return QX_TRANSFORM_INPUT_REFUSED;
  const VideoFrameDesc in = ReadFrameDesc(input.get());
  // Setters and this comparison only mark the plan as stale; the work is done once, further down,
  // however many settings changed in between.
  if (SourceDescriptionChanged(in)) {
    sourceDesc_ = in;
    settingsChanged_ = true;
  }
  // A source or a destination without pixels (0 x 0, or no destination set yet) has nothing to
  // scale: the answer is a new frame of the destination description. A 0 x 0 destination gets
  // no buffer; a real destination over an empty source is all border.
  const bool emptySource = in.Width <= 0 || in.Height <= 0;
  if (emptySource || destDesc_.Width <= 0 || destDesc_.Height <= 0) {
    qxcom::ComPtr<CQXUncompressedVideoFrame> output;
    const HRESULT hr = NewOutputFrame(input.get(), output);
    if (hr != S_OK) return hr;
    // Alpha follows the same rule as at the end of the method: it is forced opaque when the source
    // is not BGRX32.
    FillWhole(output.get(), emptySource && CodeOf(in.ColorSpace) != QX_CS_BGRX32);
    *pOutFrame = static_cast<IUnknown*>(static_cast<IQXUncompressedVideoFrameSerialize*>(output.Detach()));
    return S_OK;
  }
  if (settingsChanged_ && !ApllySettings()) return QX_TRANSFORM_INPUT_REFUSED;
  // The input reference obtained from QueryInterface is handed on by Detach, so caller and source
  // then share one frame object and its pixels.
  if (!needsNewFrame_) {
    *pOutFrame = input.Detach();
    return S_OK;
  }

  // The plan is kept between frames but the pixels are not: without this copy the steps would read
  // the memory of the frame that was last planned for.
  for (int i = 0; i < 4; ++i) sourceDesc_.Plane[i] = in.Plane[i];
  // After the swap plane 1 is U and plane 2 is V for both planar codes, so the steps need no case
  // for the order. NewOutputFrame does the same for the destination.
  if (sourceCode_ == QX_CS_PLANAR420_YVU) std::swap(sourceDesc_.Plane[1], sourceDesc_.Plane[2]);
  if (!SourceReadable() || !RowsInOwnBuffer(input.get())) return QX_TRANSFORM_INPUT_REFUSED;

  qxcom::ComPtr<CQXUncompressedVideoFrame> output;
  // Has to run before any step, since it points destDesc_ at the new buffer.
  const HRESULT hr = NewOutputFrame(input.get(), output);
  if (hr != S_OK) return hr;
  if (processingMode_ == 0) return E_UNEXPECTED;  // ApllySettings has always run before
  // Cleared for each frame, because ConvertStep sets it only when it used a routine that writes
  // the alpha itself.
  outputOpaque_ = false;
  if (plan_.steps.empty() || workMissing_) {
    // No path for the pair, or no memory for its work frames: a frame of the border colour (or
    // of zero bytes in a format without a path) rather than unwritten memory.
    FillWhole(output.get(), false);
  } else {
    RunPath();
  }

  // A source without alpha would leave byte 3 undefined for the reader, for instance after the
  // 3-byte to 4-byte copy, which writes only the colour bytes. A BGRX32 source keeps the byte 3
  // that the path gave it.
  if (sourceCode_ != QX_CS_BGRX32 && destCode_ == QX_CS_BGRX32 && !outputOpaque_) SetAllOpaque();
  *pOutFrame = static_cast<IUnknown*>(static_cast<IQXUncompressedVideoFrameSerialize*>(output.Detach()));
  return S_OK;
}

// The new frame of a call: the input's timing, the destination description (the source's aspect
// when the destination has none) and a buffer sized from it, whose planes become DestDesc's.
HRESULT CQXVideoFrameTransform::NewOutputFrame(IQXUncompressedVideoFrame* input,
                                               qxcom::ComPtr<CQXUncompressedVideoFrame>& output) {
  output = qxcom::MakeObject<CQXUncompressedVideoFrame>();
  if (!output) return QX_TRANSFORM_NO_OUTPUT_FRAME;
  VARIANT_BOOL flag = VARIANT_FALSE;
  input->get_IsDiscontinuity(&flag);
  output->put_IsDiscontinuity(flag);
  double value = 0;
  // Reset before each query, so that a getter that writes nothing counts as "not present". Time
  // stamp and duration are put only when present, so that a missing one is not passed on as the
  // value 0.
  flag = VARIANT_FALSE;
  input->get_IsTimeStampExist(&flag);
  if (flag) {
    input->get_TimeStamp(&value);
    output->put_TimeStamp(value);
  }
  flag = VARIANT_FALSE;
  input->get_IsDurationExist(&flag);
  if (flag) {
    input->get_Duration(&value);
    output->put_Duration(value);
  }

  VideoFrameDesc& od = output->Desc();
  od = destDesc_;
  // destDesc_ still holds the plane pointers of the previous call's output, which may be gone by
  // now; they must not enter the new frame.
  od.Plane[0] = od.Plane[1] = od.Plane[2] = od.Plane[3] = nullptr;
  if (!destDesc_.AspectRatioX || !destDesc_.AspectRatioY) {
    od.AspectRatioX = sourceDesc_.AspectRatioX;
    od.AspectRatioY = sourceDesc_.AspectRatioY;
  }
  if (od.Width <= 0 || od.Height <= 0) return S_OK;  // nothing to hold
  if (!RowsFit(od)) return QX_TRANSFORM_NO_OUTPUT_FRAME;  // rows too long to be counted
  if (FAILED(output->AllocateBuffer(-1))) return QX_TRANSFORM_NO_OUTPUT_FRAME;
  const PixelFormat destFormat = PixelFormatOf(CodeOf(destDesc_.ColorSpace));
  // Only formats with a path are checked, since the steps write through these pointers. For other
  // formats FillWhole clears the buffer without using planes.
  if (destFormat != PixelFormat::None && (!od.Plane[0] || (destFormat == PixelFormat::P && !od.Plane[2])))
    return QX_TRANSFORM_NO_OUTPUT_FRAME;
  // destDesc_ borrows these pointers and does not own them; the output frame does, and the next
  // call overwrites them.
  for (int i = 0; i < 4; ++i) destDesc_.Plane[i] = od.Plane[i];
  if (CodeOf(destDesc_.ColorSpace) == QX_CS_PLANAR420_YVU) std::swap(destDesc_.Plane[1], destDesc_.Plane[2]);
  return S_OK;
}

// Paints the whole new frame in the border colour (zero bytes in a format without a path), and
// with opaque alpha when asked.
void CQXVideoFrameTransform::FillWhole(CQXUncompressedVideoFrame* output, bool opaque) {
  const PixelFormat destFormat = PixelFormatOf(CodeOf(destDesc_.ColorSpace));
  if (destFormat != PixelFormat::None) {
    FillBorder(destDesc_, destFormat);
  } else {
    // Without a path format the layout of the rows is unknown, so the whole buffer is cleared by
    // its size.
    BYTE* buffer = nullptr;
    LONG size = 0;
    output->get_Buffer(&buffer);
    output->get_BufferSize(&size);
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  }
  if (opaque && CodeOf(destDesc_.ColorSpace) == QX_CS_BGRX32) SetAllOpaque();
}

void CQXVideoFrameTransform::SetAllOpaque() {
  if (!destDesc_.Plane[0]) return;
  for (int32_t r = 0; r < destDesc_.Height; ++r) SetOpaque(Row(destDesc_, 0, r), destDesc_.Width);
}

// Returns references to the members themselves, not copies, because ConvertStep recognises the
// output frame and the resized frame by address.
VideoFrameDesc& CQXVideoFrameTransform::FrameOf(PathFrame f) {
  switch (f) {
    case PathFrame::Source:
      return sourceDesc_;
    case PathFrame::Output:
      return destDesc_;
    case PathFrame::Work1:
      return work_[0];
    case PathFrame::Work2:
      return work_[1];
    default:
      return work_[2];
  }
}

void CQXVideoFrameTransform::RunPath() {
  bool simdUsed = false;
  // The rectangle and the frame pointers describe the previous frame's resize and must not steer
  // the conversions of this one.
  picture_ = {};
  for (const PathStep& step : plan_.steps) {
    VideoFrameDesc& from = FrameOf(step.from);
    VideoFrameDesc& to = FrameOf(step.to);
    // These kinds leave the SIMD state to be cleared here, once for a run of them. Convert,
    // Resize, Convert clears twice: before the Resize and after the loop.
    const bool rowRoutine =
        step.kind == StepKind::Convert || (step.kind == StepKind::Copy && step.fromFormat == PixelFormat::P);
    if (!rowRoutine && simdUsed) {
      ClearSimdState();
      simdUsed = false;
    }
    switch (step.kind) {
      case StepKind::Convert:
        ConvertStep(step, from, to);
        break;
      case StepKind::Copy:
        CopyStep(step.fromFormat, from, to, step.flip);
        break;
      case StepKind::Deinterlace:
        DeinterlaceStep(step.fromFormat, from, to);
        break;
      case StepKind::Resize:
        if (step.fromFormat == PixelFormat::P) ResizeStepPlanar420(from, to);
        else if (step.fromFormat == PixelFormat::Q) ResizeStepYuyv422(from, to);
        else ResizeStepPacked(from, to, BytesPerPixel(step.fromFormat));
        break;
    }
    simdUsed = simdUsed || rowRoutine;
  }
  if (simdUsed) ClearSimdState();
}

// ---- steps ------------------------------------------------------------------------------------
void CQXVideoFrameTransform::ConvertStep(const PathStep& step, VideoFrameDesc& from, VideoFrameDesc& to) {
  // One side of a conversion is P, except between X and T, which share the order of their colour
  // bytes and are copied directly. For the rest this picks a routine and its plain counterpart,
  // and ConvertRows walks the rows.
  const PixelFormat a = step.fromFormat, b = step.toFormat;
  const int32_t flip = step.flip ? 1 : 0;
  if ((a == PixelFormat::X && b == PixelFormat::T) || (a == PixelFormat::T && b == PixelFormat::X)) {
    // Between 4-byte and 3-byte pixels: the colour bytes of every pixel.
    const int inBytes = BytesPerPixel(a), outBytes = BytesPerPixel(b);
    for (int32_t r = 0; r < to.Height; ++r) {
      const uint8_t* s = Row(from, 0, r);
      uint8_t* d = Row(to, 0, flip ? to.Height - 1 - r : r);
      // Three bytes per pixel in both directions; byte 3 of a 4-byte target is left as it was.
      for (int32_t x = 0; x < to.Width; ++x) std::memcpy(d + x * outBytes, s + x * inBytes, 3);
    }
    return;
  }
  const bool toPlanar = b == PixelFormat::P;
  VideoFrameDesc& planar = toPlanar ? to : from;
  VideoFrameDesc& packed = toPlanar ? from : to;
  const PixelFormat packedFormat = toPlanar ? a : b;
  ConvertRowsFn member = nullptr, plain = nullptr;
  switch (packedFormat) {
    case PixelFormat::Q:
      member = toPlanar ? Yuyv422ToPlanar420 : Planar420ToYuyv422;
      plain = toPlanar ? Yuyv422ToPlanar420_Plain : Planar420ToYuyv422_Plain;
      break;
    case PixelFormat::X:
      member = toPlanar ? Bgrx32ToPlanar420 : Planar420ToBgrx32;
      plain = toPlanar ? Bgrx32ToPlanar420_Plain : Planar420ToBgrx32_Plain;
      // Output the transform makes opaque: the variant that writes the 255s itself, so that
      // the frame is not walked a second time.
      if (!toPlanar && &to == &destDesc_ && &step == &plan_.steps.back() && sourceCode_ != QX_CS_BGRX32 && destCode_ == QX_CS_BGRX32) {
        // Stays null when the routine in use is none of the three known ones; outputOpaque_ is
        // then not set and TransformFrame adds the alpha in a second pass.
        ConvertRowsFn opaque = nullptr;
        if (member == Planar420ToBgrx32_AVX2) opaque = Planar420ToBgrx32Opaque_AVX2;
        else if (member == Planar420ToBgrx32_SSE2) opaque = Planar420ToBgrx32Opaque_SSE2;
        else if (member == Planar420ToBgrx32_Plain) opaque = Planar420ToBgrx32Opaque_Plain;
        if (opaque) {
          member = opaque;
          plain = Planar420ToBgrx32Opaque_Plain;
          outputOpaque_ = true;
        }
      }
      break;
    case PixelFormat::T:
      member = toPlanar ? Bgr24ToPlanar420 : Planar420ToBgr24;
      plain = toPlanar ? Bgr24ToPlanar420_Plain : Planar420ToBgr24_Plain;
      break;
    default:
      return;
  }
  // After a resize, an odd last column or row of border, which the 4:2:0 planes hold no chroma
  // for, takes the border's.
  const bool resized = picture_.frame == &from;
  OddEdgeChroma edge;
  if (resized && !toPlanar) {
    const PixelRect& r = picture_.rect;
    // With a width of 5 and a picture covering columns 0 to 3, 4 < 5 holds and the last column is
    // border. If the picture reaches column 4, that column belongs to it and must not take the
    // border's chroma.
    edge.column = (from.Width & 1) && r.x + r.width < from.Width;
    edge.row = (from.Height & 1) && r.y + r.height < from.Height;
    edge.u = borderU_, edge.v = borderV_;
  }
  ConvertRows(packed.Plane[0], packed.Stride[0], planar.Plane[0], planar.Plane[1], planar.Plane[2], planar.Stride[0],
              planar.Stride[1], from.Width, from.Height, flip, member, plain, BytesPerPixel(packedFormat),
              toPlanar ? ConvertDirection::PackedToPlanar : ConvertDirection::PlanarToPacked, edge);
  if (!resized) return;
  if (toPlanar && packedFormat == PixelFormat::Q) {  // the picture moves on with its rows
    PixelRect rect = picture_.rect;
    // Mirrors the rectangle with the rows: in a height of 480, a picture at row 60 with 300 rows
    // lies at 480 - 60 - 300 = 120 afterwards.
    if (flip) rect.y = from.Height - rect.y - rect.height;
    // Also remembers the 4:2:2 frame as the row source, so that the next conversion can go back to
    // chroma that the 4:2:0 planes have averaged away.
    picture_ = {&to, rect, &from, flip != 0};
  } else if (!toPlanar && picture_.rowSource) {
    ReconvertPictureEdgeRows(from, to, flip, member, plain, BytesPerPixel(packedFormat), edge);
  }
}

// A 4:2:2 picture may begin or end at an odd row; the 4:2:0 block there holds a picture row and
// a border row and the average of their chroma. Those two rows are converted again, each from
// its own 4:2:2 row as a block of two identical rows, so that the border row is border and the
// picture row keeps the picture's chroma.
void CQXVideoFrameTransform::ReconvertPictureEdgeRows(const VideoFrameDesc& planar, VideoFrameDesc& packed,
                                                      int32_t flip, ConvertRowsFn member, ConvertRowsFn plain,
                                                      int32_t bytesPerPixel, const OddEdgeChroma& edge) {
  const VideoFrameDesc& q = *picture_.rowSource;
  const int32_t w = planar.Width, h = planar.Height;
  const PixelRect& r = picture_.rect;
  if (w <= 0 || h <= 0 || r.width <= 0 || r.height <= 0) return;
  // Room for one row of luma and one row each of U and V: 5 + 2 + 2 = 9 bytes for a width of 5.
  std::vector<uint8_t> yuv(static_cast<size_t>(w) + 2 * static_cast<size_t>(w / 2));
  uint8_t* y = yuv.data();
  uint8_t* u = y + w;
  uint8_t* v = u + w / 2;
  // The two-row block has an even height, so only the odd column can still need the border's
  // chroma.
  const OddEdgeChroma columnOnly{edge.column, false, edge.u, edge.v};
  auto reconvert = [&](int32_t row) {
    if (row < 0 || row >= h) return;
    // With strides of 0 both rows of the block read the same 4:2:2 row and write the same luma, so
    // averaging the chroma of the two changes nothing. The row index is turned back first if the
    // planar frame was flipped against its row source.
    ConvertRows(Row(q, 0, picture_.rowSourceFlipped ? h - 1 - row : row), 0, y, u, v, 0, 0, w, 2, 0,
                Yuyv422ToPlanar420, Yuyv422ToPlanar420_Plain, 2, ConvertDirection::PackedToPlanar);
    // Again strides of 0, so both converted rows land on the one output row; its position follows
    // the flip of the main conversion.
    ConvertRows(Row(packed, 0, flip ? h - 1 - row : row), 0, y, u, v, 0, 0, w, 2, 0, member, plain, bytesPerPixel,
                ConvertDirection::PlanarToPacked, columnOnly);
  };
  for (const int32_t edgeRow : {r.y, r.y + r.height}) {
    // For a picture at row 3 with 4 rows, the edges are 3 and 7. Both are odd, so rows 2 and 3 and
    // rows 6 and 7 are done again. An even edge falls between two blocks, and an edge at or below
    // the last row has no border row after it.
    if ((edgeRow & 1) == 0 || edgeRow >= h) continue;  // the block lies on one side
    reconvert(edgeRow - 1);
    reconvert(edgeRow);
  }
}

void CQXVideoFrameTransform::CopyStep(PixelFormat format, VideoFrameDesc& from, VideoFrameDesc& to, bool flip) {
  const int32_t w = from.Width, h = from.Height;
  if (format == PixelFormat::P) {
    CopyPlanar420(to.Plane[0], to.Plane[1], to.Plane[2], to.Stride[0], to.Stride[1], from.Plane[0], from.Plane[1],
                  from.Plane[2], from.Stride[0], from.Stride[1], w, h, flip ? 1 : 0);
    return;
  }
  const int bpp = BytesPerPixel(format);
  const size_t rowBytes = static_cast<size_t>(w) * bpp;
  bool done = false;
  // The mirror routines are tried only for a flip. A non-zero result is no failure of the step:
  // the row loop at the end then does the same work.
  if (flip && format == PixelFormat::T)
    done = MirrorImage3ch(from.Plane[0], from.Stride[0], to.Plane[0], to.Stride[0], w, h, kMirrorRows) == 0;
  // Two Q pixels share their chroma and are handled as one 4-byte unit, hence the halved width and
  // the need for an even one.
  if (flip && format == PixelFormat::Q && (w & 1) == 0)
    done = MirrorImage4b(from.Plane[0], from.Stride[0], to.Plane[0], to.Stride[0], w / 2, h, kMirrorRows) == 0;
  if (done) return;
  for (int32_t r = 0; r < h; ++r) std::memcpy(Row(to, 0, flip ? h - 1 - r : r), Row(from, 0, r), rowBytes);
}

void CQXVideoFrameTransform::DeinterlaceStep(PixelFormat format, VideoFrameDesc& from, VideoFrameDesc& to) {
  const bool blend = deinterlaceMethod_ == 0;
  if (deinterlaceMethod_ == 0 || deinterlaceMethod_ == 1) {
    switch (format) {
      case PixelFormat::X:
        blend ? BlendDeinterlace32(from, to) : InterpolateDeinterlace32(from, to);
        break;
      case PixelFormat::T:
        blend ? BlendDeinterlace24(from, to) : InterpolateDeinterlace24(from, to);
        break;
      case PixelFormat::Q:
        blend ? BlendDeinterlaceYuyv422(from, to) : InterpolateDeinterlaceYuyv422(from, to);
        break;
      case PixelFormat::P:
        blend ? BlendDeinterlacePlanar420(from, to) : InterpolateDeinterlacePlanar420(from, to);
        break;
      default:
        break;
    }
  }
  // RunPath does not count this step among those it clears up after, so the state is cleared here.
  ClearSimdState();
}

int32_t CQXVideoFrameTransform::Interpolation(const VideoFrameDesc& from, const VideoFrameDesc& to) const {
  const int32_t code = interpolationByMode_[resizeMode_];
  // Area averaging only reduces: an enlarging target, or a factor above 1 on either axis (a
  // crop that enlarges one side of a target no larger than the source), is resized cubic.
  if (code == kResizeSuper && (to.Width > from.Width || to.Height > from.Height || to.XScale > 1.0 || to.YScale > 1.0))
    return kResizeCubic;
  return code;
}

namespace {

// Copies one prepared row into every row of plane 0.
void FillRows(VideoFrameDesc& to, const std::vector<uint8_t>& pattern, size_t bytes) {
  for (int32_t r = 0; r < to.Height; ++r) std::memcpy(Row(to, 0, r), pattern.data(), bytes);
}

}  // namespace

void CQXVideoFrameTransform::FillBorder(VideoFrameDesc& to, PixelFormat format) {
  // Also keeps negative sizes from becoming huge unsigned byte counts below.
  if (!to.Plane[0] || to.Width <= 0 || to.Height <= 0) return;
  const uint8_t R = dstBorderGrayScale_ & 0xFF, G = (dstBorderGrayScale_ >> 8) & 0xFF,
                B = (dstBorderGrayScale_ >> 16) & 0xFF;
  switch (format) {
    case PixelFormat::P: {
      for (int32_t r = 0; r < to.Height; ++r) std::memset(Row(to, 0, r), borderY_, static_cast<size_t>(to.Width));
      // Rounds down as the chroma strides do, so the odd last row of a frame has no chroma row to
      // paint.
      for (int32_t r = 0; r < to.Height / 2; ++r) {
        std::memset(Row(to, 1, r), borderU_, static_cast<size_t>(to.Width / 2));
        std::memset(Row(to, 2, r), borderV_, static_cast<size_t>(to.Width / 2));
      }
      return;
    }
    case PixelFormat::Q: {
      const size_t bytes = static_cast<size_t>(to.Width) * 2;
      std::vector<uint8_t> row(bytes);
      // x counts bytes, so x / 2 is the pixel: even pixels take U and odd ones V. A width of 3
      // gives Y U, Y V, Y U.
      for (size_t x = 0; x + 1 < bytes; x += 2) {
        row[x] = borderY_;
        row[x + 1] = (x / 2) % 2 == 0 ? borderU_ : borderV_;
      }
      FillRows(to, row, bytes);
      return;
    }
    case PixelFormat::X:
    case PixelFormat::T: {
      const int bpp = BytesPerPixel(format);
      const size_t bytes = static_cast<size_t>(to.Width) * bpp;
      std::vector<uint8_t> row(bytes);
      for (size_t x = 0; x + bpp <= bytes; x += bpp) {
        row[x] = B, row[x + 1] = G, row[x + 2] = R;
        if (bpp == 4) row[x + 3] = 255;
      }
      FillRows(to, row, bytes);
      return;
    }
    default:
      return;
  }
}

// Resizes X or T pixels, b bytes each. Border first, then the picture over it, then the rows and
// columns of the window that the resampler left short.
void CQXVideoFrameTransform::ResizeStepPacked(VideoFrameDesc& from, VideoFrameDesc& to, int32_t b) {
  const double fx = to.XScale, fy = to.YScale;
  const ResizeLayout l = PackedResizeLayout(from.Width, from.Height, to.Width, to.Height, fx, fy);
  // The padding is painted too: a stride of 1916 with 3-byte pixels takes 638 of them and leaves
  // the last 2 bytes 0. The stride must be positive because it sizes the row.
  if (needsBorder_ && to.Stride[0] > 0) {
    // One row of the whole stride: floor(stride / b) border pixels.
    const uint8_t R = dstBorderGrayScale_ & 0xFF, G = (dstBorderGrayScale_ >> 8) & 0xFF,
                  B = (dstBorderGrayScale_ >> 16) & 0xFF;
    std::vector<uint8_t> row(static_cast<size_t>(to.Stride[0]), 0);
    for (size_t x = 0; x + b <= row.size(); x += b) {
      row[x] = B, row[x + 1] = G, row[x + 2] = R;
      if (b == 4) row[x + 3] = 255;
    }
    FillRows(to, row, row.size());
  }
  // What is left of the source after the crop offset. src already points at that offset, so the
  // region of interest starts at 0, 0.
  const int32_t srcW = from.Width - l.srcX, srcH = from.Height - l.srcY;
  const uint8_t* src = Row(from, 0, l.srcY) + static_cast<ptrdiff_t>(l.srcX) * b;
  uint8_t* dst = Row(to, 0, l.dstY) + static_cast<ptrdiff_t>(l.dstX) * b;
  const ResamplerRoi roi{0, 0, srcW, srcH};
  const int32_t interp = Interpolation(from, to);
  // Starts as refused, so that a resize skipped for lack of pixels is treated like one the
  // resampler turned down.
  ResamplerStatus status = kResamplerBadSize;
  if (srcW > 0 && srcH > 0 && l.dstWidth > 0 && l.dstHeight > 0) {
    status = b == 4 ? ResizeImage4ch(src, srcW, srcH, from.Stride[0], roi, dst, to.Stride[0], l.dstWidth, l.dstHeight,
                                     fx, fy, interp)
                    : ResizeImage3ch(src, srcW, srcH, from.Stride[0], roi, dst, to.Stride[0], l.dstWidth,
                                     l.dstHeight, fx, fy, interp);
  }
  // The window always gets the picture; only a refused resize leaves it to the border colour.
  const uint8_t pixel[4] = {static_cast<uint8_t>((dstBorderGrayScale_ >> 16) & 0xFF),
                            static_cast<uint8_t>((dstBorderGrayScale_ >> 8) & 0xFF),
                            static_cast<uint8_t>(dstBorderGrayScale_ & 0xFF), 255};
  const PixelRect window{l.dstX, l.dstY, l.dstWidth, l.dstHeight};
  // An empty rectangle tells ExtendWindow that nothing was written, and it then fills the window
  // with the border pixel.
  PixelRect written{l.dstX, l.dstY, 0, 0};
  if (status == kResamplerOk)
    written = {l.dstX, l.dstY, ResizedExtent(fx, srcW, l.dstWidth), ResizedExtent(fy, srcH, l.dstHeight)};
  ExtendWindow(to, 0, window, written, b, pixel);
}

void CQXVideoFrameTransform::ResizeStepPlanar420(VideoFrameDesc& from, VideoFrameDesc& to) {
  const double fx = to.XScale, fy = to.YScale;
  const ResizeLayout l = PlanarResizeLayout(from.Width, from.Height, to.Width, to.Height, fx, fy);
  // Held in 64 bits for the sums below. An offset may be negative, when a crop makes the scaled
  // picture larger than the target; the bands on that side are then skipped.
  const int64_t ox = l.offsetX, oy = l.offsetY, sw = l.scaledWidth, sh = l.scaledHeight;
  const int32_t TW = to.Width, TH = to.Height;
  // The uncovered bands. Painting them whenever they exist also covers the cases where a
  // picture that fits exactly leaves an odd last column or row outside its even size.
  auto fillRows = [&](int plane, int64_t first, int64_t last, uint8_t value) {
    // Clamped to the plane, so callers can pass bands computed from the scaled picture without
    // checking them. An empty band has last below first and the loop does nothing.
    first = std::max<int64_t>(first, 0);
    const int32_t rows = plane ? TH / 2 : TH;
    last = std::min<int64_t>(last, rows - 1);
    // Whole rows including their padding.
    const size_t bytes = static_cast<size_t>(std::abs(to.Stride[plane]));
    for (int64_t r = first; r <= last; ++r) std::memset(Row(to, plane, static_cast<int32_t>(r)), value, bytes);
  };
  auto fillColumns = [&](int plane, int64_t firstRow, int64_t rowCount, int64_t firstCol, int64_t lastCol,
                         uint8_t value) {
    const int32_t rows = plane ? TH / 2 : TH, cols = plane ? TW / 2 : TW;
    firstRow = std::max<int64_t>(firstRow, 0);
    firstCol = std::max<int64_t>(firstCol, 0);
    lastCol = std::min<int64_t>(lastCol, cols - 1);
    if (lastCol < firstCol) return;
    for (int64_t r = firstRow; r < std::min<int64_t>(firstRow + rowCount, rows); ++r)
      std::memset(Row(to, plane, static_cast<int32_t>(r)) + firstCol, value,
                  static_cast<size_t>(lastCol - firstCol + 1));
  };
  const uint8_t values[3] = {borderY_, borderU_, borderV_};
  // Bands above and below, with chroma at half the numbers. For a picture of 360 rows at offset 60
  // in 480, luma rows 0 to 59 and 420 to 479 are painted, and chroma rows 0 to 29 and 210 to 239.
  if (oy > 0) {
    fillRows(0, 0, oy - 1, borderY_);
    for (int p = 1; p <= 2; ++p) fillRows(p, 0, oy / 2 - 1, values[p]);
  }
  if (oy + sh < TH) {
    fillRows(0, oy + sh, TH - 1, borderY_);
    for (int p = 1; p <= 2; ++p) fillRows(p, oy / 2 + sh / 2, TH / 2 - 1, values[p]);
  }
  // The side bands span only the picture's rows, as the bands above and below already run the full
  // width; a cropped picture is limited to the target's height.
  const int64_t yRows = std::min<int64_t>(sh, TH), cRows = std::min<int64_t>(sh / 2, TH / 2);
  if (ox > 0) {
    fillColumns(0, std::max<int64_t>(oy, 0), yRows, 0, ox - 1, borderY_);
    for (int p = 1; p <= 2; ++p) fillColumns(p, std::max<int64_t>(oy / 2, 0), cRows, 0, ox / 2 - 1, values[p]);
  }
  if (ox + sw < TW) {
    fillColumns(0, std::max<int64_t>(oy, 0), yRows, ox + sw, TW - 1, borderY_);
    for (int p = 1; p <= 2; ++p) fillColumns(p, std::max<int64_t>(oy / 2, 0), cRows, ox / 2 + sw / 2, TW / 2 - 1, values[p]);
  }

  // Each plane's window gets the whole picture: the resampler writes trunc(factor x source)
  // columns and rows of it, which for an odd source size is one short of the even-sized window
  // (in the chroma planes of every odd size, in luma where a crop shifts the source); the
  // picture's last column and row are carried out to the window's edge.
  const int32_t interp = Interpolation(from, to);
  auto resize = [&](int plane, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int32_t dstX, int32_t dstY,
                    int32_t dstW, int32_t dstH) {
    if (dstW <= 0 || dstH <= 0) return;
    ResamplerStatus status = kResamplerBadSize;
    if (srcW > 0 && srcH > 0)
      status = ResizePlane(Row(from, plane, srcY) + srcX, srcW, srcH, from.Stride[plane],
                           ResamplerRoi{0, 0, srcW, srcH}, Row(to, plane, dstY) + dstX, to.Stride[plane], dstW, dstH,
                           fx, fy, interp);
    // At a factor of 2, a source 5 wide has 2 chroma columns and yields 4, while the window of 10
    // luma columns has 5 in chroma; ExtendWindow repeats the fourth. After a refused resize both
    // extents are 0 and the window becomes border.
    const int32_t written = status == kResamplerOk ? ResizedExtent(fx, srcW, dstW) : 0;
    const int32_t writtenRows = status == kResamplerOk ? ResizedExtent(fy, srcH, dstH) : 0;
    ExtendWindow(to, plane, PixelRect{dstX, dstY, dstW, dstH}, PixelRect{dstX, dstY, written, writtenRows}, 1,
                 &values[plane]);
  };
  resize(0, l.srcX, l.srcY, from.Width - l.srcX, from.Height - l.srcY, l.dstX, l.dstY, l.dstWidth, l.dstHeight);
  for (int p = 1; p <= 2; ++p)
    resize(p, l.srcX / 2, l.srcY / 2, from.Width / 2 - l.srcX / 2, from.Height / 2 - l.srcY / 2, l.dstX / 2,
           l.dstY / 2, l.dstWidth / 2, l.dstHeight / 2);
  // Tells a following ConvertStep where the picture ends, for an odd last column or row. No row
  // source is given, so it does not convert edge rows again.
  picture_ = {&to, PixelRect{l.dstX, l.dstY, std::max(l.dstWidth, 0), std::max(l.dstHeight, 0)}};
}

// Within `window` of a plane, the part outside `written` takes the nearest written column and
// then the nearest written row; a window with nothing written (a resize the resampler refused)
// takes the border bytes, `border` of `pixelBytes` bytes per pixel.
void CQXVideoFrameTransform::ExtendWindow(VideoFrameDesc& to, int plane, PixelRect window, PixelRect written,
                                          int32_t pixelBytes, const uint8_t* border) {
  if (window.width <= 0 || window.height <= 0) return;
  const size_t px = static_cast<size_t>(pixelBytes);
  auto at = [&](int32_t x, int32_t r) { return Row(to, plane, r) + static_cast<ptrdiff_t>(x) * pixelBytes; };
  auto fill = [&](uint8_t* d, const uint8_t* pixel, int32_t count) {
    if (px == 1) {
      std::memset(d, pixel[0], static_cast<size_t>(count));
      return;
    }
    for (int32_t i = 0; i < count; ++i) std::memcpy(d + i * px, pixel, px);
  };
  const int32_t wx0 = window.x, wx1 = window.x + window.width, wy0 = window.y, wy1 = window.y + window.height;
  // Cuts the written area to the window, so that nothing outside the window is read or changed.
  int32_t x0 = std::max(written.x, wx0), x1 = std::min(written.x + written.width, wx1);
  int32_t y0 = std::max(written.y, wy0), y1 = std::min(written.y + written.height, wy1);
  if (written.width <= 0 || written.height <= 0 || x0 >= x1 || y0 >= y1) {
    for (int32_t r = wy0; r < wy1; ++r) fill(at(wx0, r), border, window.width);
    return;
  }
  if (x0 == wx0 && x1 == wx1 && y0 == wy0 && y1 == wy1) return;
  // Columns come first: the row copies below take the full window width, so rows y0 and y1 - 1
  // must already be complete. With a window of 10 columns and 9 written, column 9 takes the pixel
  // of column 8.
  for (int32_t r = y0; r < y1; ++r) {
    if (x0 > wx0) fill(at(wx0, r), at(x0, r), x0 - wx0);
    if (x1 < wx1) fill(at(x1, r), at(x1 - 1, r), wx1 - x1);
  }
  const size_t rowBytes = static_cast<size_t>(window.width) * px;
  for (int32_t r = wy0; r < y0; ++r) std::memcpy(at(wx0, r), at(wx0, y0), rowBytes);
  for (int32_t r = y1; r < wy1; ++r) std::memcpy(at(wx0, r), at(wx0, y1 - 1), rowBytes);
}

void CQXVideoFrameTransform::ResizeStepYuyv422(VideoFrameDesc& from, VideoFrameDesc& to) {
  // Two border pixels in the byte order Y U Y V, used as one 4-byte unit.
  const uint8_t pair[4] = {borderY_, borderU_, borderY_, borderV_};
  // With a border the whole frame is painted before the resize. Without one, the loop at the end
  // paints only what lies outside the picture, after the picture is known.
  if (needsBorder_) FillBorder(to, PixelFormat::Q);
  if (to.Width <= 0 || to.Height <= 0 || !to.Plane[0]) return;
  // Pixel pairs are resized as 4-byte pixels. The picture covers the scaled width of the whole
  // source, a last half pair of an odd width included, which the pair-wise resize leaves out:
  // its last pair column is carried out over that part. Outside the picture is border; a last
  // half pair of an odd target width is too.
  const int32_t pairs = to.Width / 2, srcPairs = from.Width / 2;
  // The x centre is counted in pairs and from the whole width: a source 5 wide is 2.5 pairs with
  // its centre at 1.25, though only 2 pairs are resampled. Using those 2 pairs would shift the
  // picture.
  const double fx = to.XScale, fy = to.YScale, xCenter = from.Width / 4.0, yCenter = from.Height / 2.0;
  ResamplerStatus status = kResamplerBadSize;
  if (pairs > 0 && srcPairs > 0)
    status = ResizeCentered4ch(from.Plane[0], srcPairs, from.Height, from.Stride[0],
                               ResamplerRoi{0, 0, srcPairs, from.Height}, to.Plane[0], to.Stride[0], pairs, to.Height,
                               fx, fy, xCenter, yCenter, Interpolation(from, to));
  PixelRect written;
  if (status == kResamplerOk)
    written = CenteredResizeRect(srcPairs, from.Height, pairs, to.Height, fx, fy, xCenter, yCenter);
  // Takes the width as a fraction, 2.5 pairs for 5 pixels, so the rectangle includes the half pair
  // that srcPairs drops.
  PixelRect picture = CenteredPictureRect(from.Width / 2.0, from.Height, pairs, to.Height, fx, fy, xCenter, yCenter);
  if (written.width > 0 && written.height > 0) {  // the picture holds all that was written
    const int32_t x1 = std::max(picture.x + picture.width, written.x + written.width);
    const int32_t y1 = std::max(picture.y + picture.height, written.y + written.height);
    picture.x = std::min(picture.x, written.x);
    picture.y = std::min(picture.y, written.y);
    picture.width = x1 - picture.x;
    picture.height = y1 - picture.y;
  }
  ExtendWindow(to, 0, picture, written, 4, pair);
  // Converted from pairs back to pixels, the unit in which ConvertStep and
  // ReconvertPictureEdgeRows read the rectangle.
  picture_ = {&to, PixelRect{2 * picture.x, picture.y, 2 * picture.width, picture.height}};
  if (needsBorder_) return;
  auto border = [&](int32_t r, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) std::memcpy(Row(to, 0, r) + 4 * static_cast<ptrdiff_t>(x), pair, 4);
  };
  for (int32_t r = 0; r < to.Height; ++r) {
    // Rows beside the picture are border over their full width, as is each row when the picture
    // has no width; the others get border only left and right of it.
    if (r < picture.y || r >= picture.y + picture.height || picture.width <= 0) {
      border(r, 0, pairs);
    } else {
      border(r, 0, picture.x);
      border(r, picture.x + picture.width, pairs);
    }
    // The single pixel after the last whole pair takes the first half of the pattern, Y and U.
    if (to.Width & 1) std::memcpy(Row(to, 0, r) + 4 * static_cast<ptrdiff_t>(pairs), pair, 2);
  }
}

}  // namespace framekit
