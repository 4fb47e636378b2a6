#pragma once
// CQXDVDSubpictureFrame: a DVD subpicture (colour indices 0 to 3, one byte per pixel) with its
// display marks and highlight, drawn onto planar 4:2:0 frames.
#include <array>
#include <memory>
#include <vector>

#include "samples/media_data_impl.h"

namespace framekit {

// The colours of indices 0 to 3 as Draw uses them.
struct SubpictureColors {
  std::array<BYTE, 4> y{}, u{}, v{}, alpha{};
  std::array<BYTE, 4> complement{15, 15, 15, 15};  // 15 - alpha, as a byte
};

// For one component, entry [c * 256 + p] is the blend of colour index c over picture value p.
using BlendTable = std::array<BYTE, 4 * 256>;
BlendTable MakeBlendTable(const std::array<BYTE, 4>& component, const SubpictureColors& colors);

class CQXDVDSubpictureFrame : public CQXMediaDataImpl<CQXDVDSubpictureFrame, IQXDVDSubpictureFrame> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXDVDSubpictureFrame;
  static constexpr const char16_t* kName = u"CQXDVDSubpictureFrame";
  CQXDVDSubpictureFrame() : CQXMediaDataImpl(QX_MEDIA_DVD_SUBPICTURE) {}

  HRESULT get_Width(LONG* value) override;
  HRESULT put_Width(LONG value) override;
  HRESULT get_Height(LONG* value) override;
  HRESULT put_Height(LONG value) override;
  HRESULT AddMark(double delay, SAFEARRAY* color, LONG left, LONG top) override;
  HRESULT AddStopMark(double delay) override;
  HRESULT get_MarkCount(LONG* value) override;
  HRESULT get_Mark(LONG index, VARIANT_BOOL* stop, double* delay, SAFEARRAY** color, LONG* left,
                   LONG* top) override;
  HRESULT get_HighlightEnable(VARIANT_BOOL* value) override;
  HRESULT put_HighlightEnable(VARIANT_BOOL value) override;
  HRESULT get_HighlightLeft(LONG* value) override;
  HRESULT put_HighlightLeft(LONG value) override;
  HRESULT get_HighlightTop(LONG* value) override;
  HRESULT put_HighlightTop(LONG value) override;
  HRESULT get_HighlightWidth(LONG* value) override;
  HRESULT put_HighlightWidth(LONG value) override;
  HRESULT get_HighlightHeight(LONG* value) override;
  HRESULT put_HighlightHeight(LONG value) override;
  HRESULT get_HighlightColorY(LONG index, BYTE* value) override;
  HRESULT put_HighlightColorY(LONG index, BYTE value) override;
  HRESULT get_HighlightColorU(LONG index, BYTE* value) override;
  HRESULT put_HighlightColorU(LONG index, BYTE value) override;
  HRESULT get_HighlightColorV(LONG index, BYTE* value) override;
  HRESULT put_HighlightColorV(LONG index, BYTE value) override;
  HRESULT get_HighlightAlpha(LONG index, BYTE* value) override;
  HRESULT put_HighlightAlpha(LONG index, BYTE value) override;
  HRESULT Draw(IQXUncompressedVideoFrame* frame) override;

 protected:
  void DuplicateFields(CQXDVDSubpictureFrame& copy, LONG type) override;

 private:
  struct ArrayDeleter {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
  };
  using OwnedArray = std::unique_ptr<SAFEARRAY, ArrayDeleter>;
  struct Mark {
    LONG stop = 0;
    double delay = 0.0;
    LONG left = -1;
    LONG top = -1;
    OwnedArray color;  // the caller's colours as given, or none
  };
  struct Target;
  struct Rect {
    int64_t x, y, w, h;
  };

  HRESULT Append(Mark mark);
  static bool Colors(const SAFEARRAY* color, SubpictureColors* out);
  static bool Describe(IQXUncompressedVideoFrame* frame, Target* target);
  // Blends the rectangle r of the subpicture, read from `source` bytes into the block, onto
  // the frame with the given tables.
  void DrawRect(const Target& target, Rect r, int64_t source, const BlendTable& y, const BlendTable& u,
                const BlendTable& v) const;

  LONG width_ = 0;
  LONG height_ = 0;
  std::vector<Mark> marks_;
  LONG highlightEnable_ = 0;
  SubpictureColors highlight_;
  LONG highlightLeft_ = 0;
  LONG highlightTop_ = 0;
  LONG highlightWidth_ = 0;
  LONG highlightHeight_ = 0;
};

}  // namespace framekit
