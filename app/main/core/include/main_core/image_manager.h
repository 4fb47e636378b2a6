#pragma once
// CImageManager: the logo picture the user chose, turned into what the preview and the
// converter need: a frame of suitable size (scaled down when it exceeds half the picture) and
// the position at which it lies over the video picture, at one of nine places. The picture is
// loaded through the family's image file component and scaled with its image painter; both
// are created for one call. GUI thread only.
#include <cstdint>
#include <string>

#include "qx/framekit.h"
#include "qxcom/comptr.h"

struct TLogoRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TLogoPoint {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TLogoPoint&, const TLogoPoint&) = default;
};
struct TLogoSize {
  int32_t Width = 0, Height = 0;
  bool IsEmpty() const { return Width <= 0 || Height <= 0; }
  friend bool operator==(const TLogoSize&, const TLogoSize&) = default;
};

// A picture with a position.
struct sImageInfo {
  sImageInfo() = default;
  // Holds its own copy (a duplicate with its own buffer) of the other's frame, at (0, 0).
  sImageInfo(const sImageInfo& other);
  sImageInfo& operator=(const sImageInfo&) = delete;
  ~sImageInfo() { Clear(); }

  void Clear();
  bool IsEmpty() const { return !Frame; }
  int32_t Width() const;
  int32_t Height() const;

  int32_t X = 0;
  int32_t Y = 0;
  qxcom::ComPtr<IQXUncompressedVideoFrame> Frame;
};

// Placement flags; an axis without its side flag is centred with kCentre.
enum TLogoPlacement : uint8_t {
  kLogoLeft = 1,
  kLogoTop = 2,
  kLogoRight = 4,
  kLogoBottom = 8,
  kLogoCentre = 16,
};
// The nine places of the position picker, row by row from top left.
inline constexpr uint8_t kLogoPlaces[9] = {3, 18, 6, 17, 16, 20, 9, 24, 12};

namespace logo {
// Where a picture of the size goes in the target.
TLogoPoint Place(const TLogoRect& target, TLogoSize size, uint8_t placement);
enum class Fit { Fits, Scaled, Empty };
// The size within half of the target, keeping the aspect ratio; *fitted holds it (the size
// itself when it fits).
Fit FitSize(TLogoSize size, const TLogoRect& target, TLogoSize* fitted);
// A new frame of the size with the picture drawn scaled into it; null on failure.
qxcom::ComPtr<IQXUncompressedVideoFrame> ScaleFrame(IQXUncompressedVideoFrame* picture, TLogoSize size);
// How the converter lays a part of the source picture on its output: the part `shown`, whose
// pixels are `pixelAspect` times as wide as high, fitted into an output picture of the size
// (square pixels) and centred. Output pixel (x, y) lies over source pixel (X0 + x * XScale,
// Y0 + y * YScale).
struct OutputOverSource {
  double X0 = 0, Y0 = 0, XScale = 1, YScale = 1;
};
// False for an empty part or output.
bool MapOutputToSource(const TLogoRect& shown, double pixelAspect, TLogoSize output, OutputOverSource* map);
// The colour the converter keys out of every logo (B G R bytes FF 00 FF: magenta).
inline constexpr uint32_t kLogoColourKey = 0xFF00FF;

// The opacity of a colour-keyed logo, made by the converter's own rule (qxpixels::MakeKeyMask):
// 0 where the pixel's colour is the key, 255 elsewhere, as plane 0 of a 4:2:0 frame; the key
// pixels of a 2 x 2 block that also holds other pixels take those pixels' mean colour in
// `picture` itself. Null when no pixel has the key's colour, the picture is not in a 3- or
// 4-byte colour space, or the mask cannot be made.
qxcom::ComPtr<IQXUncompressedVideoFrame> KeyMask(IQXUncompressedVideoFrame* picture, uint32_t key);

// A duplicate with its own buffer; null on failure.
qxcom::ComPtr<IQXUncompressedVideoFrame> Duplicate(IQXUncompressedVideoFrame* frame);
}  // namespace logo

class CImageManager {
 public:
  CImageManager() = default;

  // Clears the picture, then loads the file; false for an empty or missing path and for a file
  // the image component cannot read.
  bool LoadPicture(const std::string& path);
  // Frame and position for the preview.
  bool PrepareLogo(const TLogoRect& target, qxcom::ComPtr<IQXUncompressedVideoFrame>* frame, TLogoPoint* position);
  // The position alone, for a change of placement.
  TLogoPoint GetLogoPosition(const TLogoRect& target) const;
  // Frame and position for the preview of the part `shown` of the source, as the converter will
  // lay the logo on its output (ComposeLogo on the output picture), in source pixels.
  bool PrepareLogoOver(const TLogoRect& shown, double pixelAspect, TLogoSize output,
                       qxcom::ComPtr<IQXUncompressedVideoFrame>* frame, TLogoPoint* position);
  // The position alone, in source pixels, for a change of placement.
  TLogoPoint GetLogoPositionOver(const TLogoRect& shown, double pixelAspect, TLogoSize output) const;
  // Frame and position for the converter when a picture is loaded and the logo is enabled;
  // otherwise out gets (0, 0) and no frame.
  bool ComposeLogo(const TLogoRect& target, sImageInfo* out);

  const sImageInfo& Picture() const { return picture_; }
  uint8_t Placement = kLogoRight | kLogoBottom;
  bool Enabled = false;
  const TLogoRect& TargetRect() const { return targetRect_; }

 private:
  TLogoSize PictureSize() const { return {picture_.Width(), picture_.Height()}; }

  sImageInfo picture_;
  TLogoRect targetRect_;
};
