#pragma once
// The drawing context handed from the container down to every painter, and the region record the
// container keeps for a partial repaint.
#include <memory>
#include <vector>

#include <QRegion>

#include "vcl/graphics.h"

class TesselInvalidateInfo {
 public:
  explicit TesselInvalidateInfo(const QRegion& region) : region_(region) {}
  virtual ~TesselInvalidateInfo() = default;
  virtual TesselInvalidateInfo* Clone() const = 0;
  const QRegion& Region() const { return region_; }

 private:
  QRegion region_;
};

class TesselDrawDescriptor {
 public:
  TesselDrawDescriptor(vcl::TBitmap* bitmap, const vcl::TRect& rect, TesselInvalidateInfo* info)
      : Bitmap(bitmap), rect_(rect), info_(info) {}
  // Shares the other's bitmap, rect and info, with an empty state stack.
  explicit TesselDrawDescriptor(const TesselDrawDescriptor* other)
      : Bitmap(other ? other->Bitmap : nullptr), rect_(other ? other->rect_ : vcl::TRect{}),
        info_(other ? other->info_ : nullptr) {}
  virtual ~TesselDrawDescriptor();
  TesselDrawDescriptor(const TesselDrawDescriptor&) = delete;
  TesselDrawDescriptor& operator=(const TesselDrawDescriptor&) = delete;

  // Saves the canvas's clipping and font and the draw rect.
  virtual void PushState();
  virtual void PopState();
  vcl::TRect* GetDrawRect() { return &rect_; }
  bool GetPartialRepaint() const { return info_ != nullptr; }
  TesselInvalidateInfo* InvalidateInfo() const { return info_; }
  int StateCount() const { return static_cast<int>(states_.size()); }

  vcl::TBitmap* Bitmap;

 private:
  struct TesselState {
    int dc;
    vcl::TRect rect;
    vcl::TFont font;
  };
  vcl::TRect rect_;
  TesselInvalidateInfo* info_;
  std::vector<TesselState> states_;
};
