/*
 * Loads a logo picture, works out its size and position against a target rectangle, and hands out
 * frames for drawing. FitSize measures the picture against half of the target, and Place turns the
 * placement bits into a top-left corner. PrepareLogo and ComposeLogo use the target's own
 * coordinates, while the two methods ending in Over fit the logo on the output first and then
 * convert the result to source coordinates through MapOutputToSource. The loaded picture in
 * picture_ stays unscaled, so each call starts from the full-size original.
 */
#include "main_core/image_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "qx/family.h"
#include "qx/media_codes.h"
#include "qxcom/oleauto.h"
#include "qxcom/runtime.h"
#include "qxpixels/colour_key.h"

using qxcom::ComPtr;

namespace logo {

TLogoPoint Place(const TLogoRect& t, TLogoSize size, uint8_t placement) {
  // The centre is the left edge plus half the width, so a target that doesn't start at 0 still
  // gets its own middle.
  const int32_t cx = (t.Right - t.Left) / 2 + t.Left, cy = (t.Bottom - t.Top) / 2 + t.Top;
  TLogoPoint p;
  // One flag per axis wins, in the order left, right, centre. For a target from 0 to 640 and a
  // logo 100 wide, right gives 540 and centre gives 320 - 50 = 270. With no matching flag the
  // coordinate keeps its default.
  if (placement & kLogoLeft) p.X = t.Left;
  else if (placement & kLogoRight) p.X = t.Right - size.Width;
  else if (placement & kLogoCentre) p.X = cx - size.Width / 2;
  if (placement & kLogoTop) p.Y = t.Top;
  else if (placement & kLogoBottom) p.Y = t.Bottom - size.Height;
  else if (placement & kLogoCentre) p.Y = cy - size.Height / 2;
  return p;
}

Fit FitSize(TLogoSize size, const TLogoRect& t, TLogoSize* fitted) {
  // The box is half of the target in each direction: a 640x480 target allows 320x240.
  const int32_t w2 = (t.Right - t.Left) / 2, h2 = (t.Bottom - t.Top) / 2;
  // Widened to 64 bits before subtracting, so extreme sizes can't overflow. A negative value is
  // the number of pixels by which the picture exceeds the box.
  const int64_t dx = static_cast<int64_t>(w2) - size.Width, dy = static_cast<int64_t>(h2) - size.Height;
  if (dx >= 0 && dy >= 0 && !size.IsEmpty()) {
    *fitted = size;
    return Fit::Fits;
  }
  TLogoSize s{std::min(w2, size.Width), std::min(h2, size.Height)};
  if (s.IsEmpty()) return Fit::Empty;  // also keeps the divisions below away from 0
  // At least one of dx and dy is negative here, and exactly one branch runs: the side that is over
  // by more pixels is set to the box and the other follows in proportion. With a 320x240 box,
  // 400x300 gives dx -80 and dy -60, so the width becomes 320 and the height 300 * 320 / 400 =
  // 240.
  if (dx < 0 && dy >= dx) {
    s = {w2, static_cast<int32_t>(static_cast<int64_t>(size.Height) * w2 / size.Width)};
  } else if (dy < 0 && dy < dx) {
    s = {static_cast<int32_t>(static_cast<int64_t>(size.Width) * h2 / size.Height), h2};
  }
  // A long thin picture can round down to nothing: 10000x10 in a 320x240 box gives a height of 10
  // * 320 / 10000 = 0.
  if (s.IsEmpty()) return Fit::Empty;
  *fitted = s;
  return Fit::Scaled;
}

// A null frame and a failed duplicate both come back as an empty pointer, so callers have just the
// result to test.
ComPtr<IQXUncompressedVideoFrame> Duplicate(IQXUncompressedVideoFrame* frame) {
  if (!frame) return {};
  ComPtr<IQXMediaData> copy;
  if (FAILED(frame->CreateDuplicate(QX_DUPLICATE_COPY_BUFFER, copy.put())) || !copy) return {};
  return copy.As<IQXUncompressedVideoFrame>();
}

ComPtr<IQXUncompressedVideoFrame> KeyMask(IQXUncompressedVideoFrame* picture, uint32_t key) {
  ComPtr<IQXUncompressedVideoFrame> mask;
  qxpixels::MakeKeyMask(
      picture, key,
      [] {
        // The mask frame is made on demand by this callback, which returns an empty pointer when
        // creation fails.
        ComPtr<IQXUncompressedVideoFrame> frame;
        if (FAILED(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &frame))) frame.Reset();
        return frame;
      },
      &mask);
  return mask;
}

ComPtr<IQXUncompressedVideoFrame> ScaleFrame(IQXUncompressedVideoFrame* picture, TLogoSize size) {
  if (!picture || size.IsEmpty()) return {};
  ComPtr<IQXUncompressedVideoFrame> target;
  LONG colorSpace = 0;
  // The || chain stops at the first failure. Colour space and size come before the strides and the
  // buffer, which depend on them.
  if (FAILED(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &target)) || !target ||
      FAILED(picture->get_ColorSpace(&colorSpace)) || FAILED(target->put_ColorSpace(colorSpace)) ||
      FAILED(target->put_Width(size.Width)) || FAILED(target->put_Height(size.Height)) ||
      FAILED(target->SetDefaultStrides()) || FAILED(target->AllocateBuffer(-1)))
    return {};
  ComPtr<IImagePaint3> painter;
  if (FAILED(qxcom::CreateInstance(CLSID_CImagePaint3, &painter)) || !painter) return {};
  ComPtr<IUnknown> media;
  ComPtr<IQXUncompressedVideoFrame> result;
  // Drawing goes into the object StartMedia returns, and the result is taken from that object, not
  // from target.
  if (SUCCEEDED(painter->StartMedia(target.get(), media.put())) && media &&
      SUCCEEDED(painter->DrawMediaImageScale(0, 0, size.Width, size.Height, picture)))
    result = media.As<IQXUncompressedVideoFrame>();
  // Runs whether or not the drawing worked, so a started painter is ended on the failure path too.
  painter->EndMedia();
  return result;
}

}  // namespace logo

// The copy gets a duplicate of the frame instead of sharing it. If duplicating fails, its Frame is
// empty.
sImageInfo::sImageInfo(const sImageInfo& other) : Frame(logo::Duplicate(other.Frame.get())) {}

void sImageInfo::Clear() {
  Frame.Reset();
  X = Y = 0;
}

// No frame and a failed query both read as 0, here and in Height.
int32_t sImageInfo::Width() const {
  LONG v = 0;
  return Frame && SUCCEEDED(Frame->get_Width(&v)) ? v : 0;
}

int32_t sImageInfo::Height() const {
  LONG v = 0;
  return Frame && SUCCEEDED(Frame->get_Height(&v)) ? v : 0;
}

bool CImageManager::LoadPicture(const std::string& path) {
  // Cleared before any check, so a failed load leaves no picture instead of the previous one.
  picture_.Clear();
  std::error_code ec;
  // The error_code form makes a file system error count as a missing file instead of throwing.
  if (path.empty() || !std::filesystem::exists(path, ec)) return false;
  ComPtr<IImageFile3> file;
  if (FAILED(qxcom::CreateInstance(CLSID_CImageFile3, &file)) || !file) return false;
  ComPtr<IUnknown> object;
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = file->LoadImage2(qxcom::Bstr::FromUtf8(path).get(), object.put(), &ok);
  // The call can succeed and still report failure through ok or a null object, so all three are
  // tested.
  if (FAILED(hr) || ok == VARIANT_FALSE || !object) return false;
  picture_.Frame = object.As<IQXUncompressedVideoFrame>();
  return !picture_.IsEmpty();
}

bool CImageManager::PrepareLogo(const TLogoRect& target, ComPtr<IQXUncompressedVideoFrame>* frame,
                                TLogoPoint* position) {
  if (picture_.IsEmpty()) return false;
  // A false return from here on leaves *frame empty, while the return above leaves the caller's
  // frame as it was.
  frame->Reset();
  TLogoSize size;
  switch (logo::FitSize(PictureSize(), target, &size)) {
    case logo::Fit::Fits:
      *frame = logo::Duplicate(picture_.Frame.get());
      *position = logo::Place(target, size, Placement);
      return true;
    case logo::Fit::Scaled:
      *frame = logo::ScaleFrame(picture_.Frame.get(), size);
      // The position is written only once scaling has produced a frame.
      if (*frame) *position = logo::Place(target, size, Placement);
      return static_cast<bool>(*frame);
    case logo::Fit::Empty:
      break;
  }
  return false;
}

// Repeats the size and placement steps of PrepareLogo without touching pixels, so both give the
// same point for the same target.
TLogoPoint CImageManager::GetLogoPosition(const TLogoRect& target) const {
  TLogoSize size;
  if (logo::FitSize(PictureSize(), target, &size) == logo::Fit::Empty) return {};
  return logo::Place(target, size, Placement);
}

namespace {

int32_t Whole(double v) {
  // Written as a negated comparison because any comparison with NaN is false. The range is checked
  // before rounding, since converting an out-of-range value isn't defined.
  if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::lround(v));
}

// The logo's rectangle on the output (fitted to half of it and placed there), false when the
// fitted size is empty.
bool OnOutput(TLogoSize picture, TLogoSize output, uint8_t placement, TLogoSize* size, TLogoPoint* at) {
  // The target starts at 0,0, so the resulting point counts output pixels from the output's
  // top-left corner.
  const TLogoRect target{0, 0, output.Width, output.Height};
  if (logo::FitSize(picture, target, size) == logo::Fit::Empty) return false;
  *at = logo::Place(target, *size, placement);
  return true;
}

}  // namespace

// Describes the shown source area centred on the output at its largest undistorted size. A 640x480
// area with square pixels on 1280x720 has k = min(2, 1.5) = 1.5 and covers 960x720, so XScale is
// 640 / 960 = 0.667 source pixels per output pixel. X0 is -160 * 0.667 = -106.67, the source
// position of the output's left edge, out in the side bar.
bool logo::MapOutputToSource(const TLogoRect& shown, double pixelAspect, TLogoSize output, OutputOverSource* map) {
  const double w = static_cast<double>(shown.Right) - shown.Left, h = static_cast<double>(shown.Bottom) - shown.Top;
  if (!(w > 0) || !(h > 0) || output.IsEmpty()) return false;
  // A zero, negative, infinite or NaN aspect counts as square pixels.
  const double aspect = pixelAspect > 0 && std::isfinite(pixelAspect) ? pixelAspect : 1.0;
  const double k = std::min(output.Width / (w * aspect), output.Height / h);
  const double placedW = w * aspect * k, placedH = h * k;
  map->XScale = w / placedW;
  map->YScale = h / placedH;
  map->X0 = shown.Left - (output.Width - placedW) / 2 * map->XScale;
  map->Y0 = shown.Top - (output.Height - placedH) / 2 * map->YScale;
  return true;
}

bool CImageManager::PrepareLogoOver(const TLogoRect& shown, double pixelAspect, TLogoSize output,
                                    ComPtr<IQXUncompressedVideoFrame>* frame, TLogoPoint* position) {
  if (picture_.IsEmpty()) return false;
  frame->Reset();
  logo::OutputOverSource map;
  TLogoSize size;
  TLogoPoint at;
  if (!logo::MapOutputToSource(shown, pixelAspect, output, &map) ||
      !OnOutput(PictureSize(), output, Placement, &size, &at))
    return false;
  // Rounding could take a thin logo to 0, hence the minimum of 1. With scales of 0.667, a logo of
  // 300x150 on the output becomes 200x100 on the source.
  const TLogoSize onSource{std::max(1, Whole(size.Width * map.XScale)), std::max(1, Whole(size.Height * map.YScale))};
  *frame = onSource == PictureSize() ? logo::Duplicate(picture_.Frame.get())
                                     : logo::ScaleFrame(picture_.Frame.get(), onSource);
  if (!*frame) return false;
  *position = {Whole(map.X0 + at.X * map.XScale), Whole(map.Y0 + at.Y * map.YScale)};
  return true;
}

// Uses the same mapping as PrepareLogoOver, so the point agrees with it. A result outside the
// shown area is normal when the logo sits in a bar.
TLogoPoint CImageManager::GetLogoPositionOver(const TLogoRect& shown, double pixelAspect, TLogoSize output) const {
  logo::OutputOverSource map;
  TLogoSize size;
  TLogoPoint at;
  if (!logo::MapOutputToSource(shown, pixelAspect, output, &map) ||
      !OnOutput(PictureSize(), output, Placement, &size, &at))
    return {};
  return {Whole(map.X0 + at.X * map.XScale), Whole(map.Y0 + at.Y * map.YScale)};
}

bool CImageManager::ComposeLogo(const TLogoRect& target, sImageInfo* out) {
  // Stored before the checks, so the last target is kept even when no logo is composed.
  targetRect_ = target;
  out->Clear();
  // Of the methods here, this is the only one that looks at Enabled.
  if (picture_.IsEmpty() || !Enabled) return false;
  TLogoSize size;
  const logo::Fit fit = logo::FitSize(PictureSize(), target, &size);
  if (fit == logo::Fit::Empty) return false;
  // The working copy (the scaled frame) goes when this returns; out holds its own duplicate.
  const ComPtr<IQXUncompressedVideoFrame> working =
      fit == logo::Fit::Fits ? picture_.Frame : logo::ScaleFrame(picture_.Frame.get(), size);
  // When the picture fits, working shares picture_'s own frame, so the duplicate keeps out from
  // aliasing it. An empty result of ScaleFrame passes through Duplicate as empty and is caught by
  // the next test.
  out->Frame = logo::Duplicate(working.get());
  if (!out->Frame) return false;
  const TLogoPoint p = logo::Place(target, size, Placement);
  out->X = p.X;
  out->Y = p.Y;
  return true;
}
