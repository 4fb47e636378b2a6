#pragma once
// Pictures shared by several holders (list items, buttons, thumbnails). A reference-counted
// container owns one graphic and hands it out: the creator holds the first reference, every
// further holder calls AddRef when it starts holding and Release when it stops, and the last
// Release frees the container with its graphic. The graphic object stays the same for the
// container's life; its picture may be replaced while it is shared, and every holder that
// listens is told.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "vcl/graphics.h"

// The face of the pictures a container can hold: drawn into a rectangle, sized, and read back
// as an image.
class TGraphic {
 public:
  TGraphic();
  virtual ~TGraphic();
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // Stretched into the rectangle.
  virtual void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  // The picture as an image (a null image when empty).
  virtual QImage GetImage() const = 0;

  // Change listeners, one per holder. A holder replaces its own listener by setting it again
  // and removes it with ClearOnChange; others' listeners stay.
  void SetOnChange(const void* holder, std::function<void(TGraphic*)> handler);
  void ClearOnChange(const void* holder);
  bool HasOnChange(const void* holder) const;
  // Tells every listener that the picture changed. A listener may drop its hold (even the last
  // one); the listeners after it are then not called.
  void Changed();

 private:
  vcl::TClientHandlers<TGraphic*> onChange_;
  std::shared_ptr<bool> alive_;
};

// A plain bitmap: opaque, drawn without its alpha channel.
class TesselBitmapGraphic final : public TGraphic {
 public:
  vcl::TBitmap& Bitmap() { return bitmap_; }
  // Replaces the picture and tells the listeners.
  void Assign(const QImage& image);
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) override;
  bool GetEmpty() const override { return bitmap_.Empty() || bitmap_.Width() == 0 || bitmap_.Height() == 0; }
  int GetWidth() const override { return bitmap_.Width(); }
  int GetHeight() const override { return bitmap_.Height(); }
  // The size changes as a TBitmap's does (the picture is not kept); the listeners are told. A
  // size beyond the picture limit is refused.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  QImage GetImage() const override;

 private:
  mutable vcl::TBitmap bitmap_;
};

// The skin pack's PNG image: a picture with its alpha channel, read from and written to PNG data,
// drawn blended.
class TspPngImage final : public TGraphic {
 public:
  bool LoadFromFile(const QString& path);
  // False (and the picture unchanged) for data that is not a readable image.
  bool LoadFromStream(const QByteArray& data);
  QByteArray SaveToStream() const;
  // Replaces the picture and tells the listeners.
  void Assign(const QImage& image);
  // A new transparent picture of the size (0 x 0 makes it empty); a size beyond the picture limit
  // is refused.
  void Resize(int width, int height);
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) override;
  bool GetEmpty() const override { return image_.isNull() || image_.width() == 0 || image_.height() == 0; }
  int GetWidth() const override { return image_.width(); }
  int GetHeight() const override { return image_.height(); }
  void SetWidth(int value) override { Resize(value, GetHeight()); }
  void SetHeight(int value) override { Resize(GetWidth(), value); }
  QImage GetImage() const override { return image_; }

 private:
  QImage image_;
};

// Draws a 32-bit ARGB bitmap (the stand-in of a GDI+ bitmap) with its alpha channel. The graphic
// owns the bitmap it is given.
class TGdiplusGraphic : public TGraphic {
 public:
  TGdiplusGraphic() = default;
  ~TGdiplusGraphic() override;
  // Takes the bitmap over and frees the one held before; nothing when it is the bitmap held
  // already. No change is reported: call Changed to tell the listeners.
  virtual void SetGdiplusBitmap(QImage* bitmap);
  const QImage* GdiplusBitmap() const { return bitmap_; }
  // The whole bitmap stretched into the rectangle (bilinear), blended over the canvas; nothing
  // when empty.
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) override;
  bool GetEmpty() const override { return !bitmap_ || bitmap_->width() == 0 || bitmap_->height() == 0; }
  int GetWidth() const override { return bitmap_ ? bitmap_->width() : 0; }
  int GetHeight() const override { return bitmap_ ? bitmap_->height() : 0; }
  // The picture resampled bilinearly to the new width (or height) into a new 32-bit ARGB bitmap;
  // nothing without a bitmap, for a negative value or for a size beyond the picture limit. No
  // change is reported.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  QImage GetImage() const override { return bitmap_ ? *bitmap_ : QImage(); }

 private:
  void Resample(int width, int height);
  QImage* bitmap_ = nullptr;
};

// Whether a 32-bit picture of the size stays within what the image reader may allocate (its
// allocation limit; none when that is 0). A picture is never made or resized beyond it.
bool TesselPictureSizeAllowed(int width, int height);

// Bilinear resampling of a whole image to the size, pixel centres mapped onto each other and
// the edge pixels repeated; colours are interpolated premultiplied by their alpha. The result
// is 32-bit ARGB; an empty image for an empty source or size, or a size beyond the limit above.
QImage TesselBilinearResample(const QImage& source, int width, int height);

class TesselGraphicContainer {
 public:
  TesselGraphicContainer(const TesselGraphicContainer&) = delete;
  TesselGraphicContainer& operator=(const TesselGraphicContainer&) = delete;

  // The new count.
  int AddRef() { return ++refCount_; }
  // The new count; the last release frees the container and answers 0.
  int Release();
  int RefCount() const { return refCount_; }
  virtual TGraphic* GetGraphic() = 0;

 protected:
  TesselGraphicContainer() = default;
  // Only Release frees a container.
  virtual ~TesselGraphicContainer() = default;

 private:
  int refCount_ = 1;
};

// A container of one graphic of kind G, created with it and freed with it.
template <class G>
class TesselGraphicContainerOf final : public TesselGraphicContainer {
 public:
  TesselGraphicContainerOf() = default;
  G* GetGraphic() override { return &graphic_; }

 private:
  ~TesselGraphicContainerOf() override = default;
  G graphic_;
};

// A plain bitmap, made empty.
using TesselBitmapContainer = TesselGraphicContainerOf<TesselBitmapGraphic>;
// A PNG picture, made empty.
using TesselPngContainer = TesselGraphicContainerOf<TspPngImage>;
// An alpha bitmap, without a bitmap at first.
using TesselGdiplusGraphicContainer = TesselGraphicContainerOf<TGdiplusGraphic>;
