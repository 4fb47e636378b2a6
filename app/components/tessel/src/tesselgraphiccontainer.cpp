/*
 * Picture classes that hold pixels, draw themselves stretched into a canvas rectangle and report
 * changes to registered listeners. In the plain bitmap and PNG classes, assigning and resizing end
 * in Changed(), which watches a liveness flag because a listener may destroy the picture during
 * the walk. Requested sizes are checked against Qt's image allocation limit before pixels are
 * allocated for them. The class around a QImage pointer owns its image and replaces it with a
 * bilinear resample when its width or height is set. The container part is a reference count that
 * ends in self-deletion.
 */
#include "tessel/tesselgraphiccontainer.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

TGraphic::TGraphic() : alive_(std::make_shared<bool>(true)) {}

// Changed() may still be running further up the stack with its own reference to the flag, so the
// flag outlives this object and can be read there.
TGraphic::~TGraphic() { *alive_ = false; }

// The holder's address is the key under which ClearOnChange and HasOnChange look the handler up.
void TGraphic::SetOnChange(const void* holder, std::function<void(TGraphic*)> handler) {
  onChange_.Set(holder, std::move(handler));
}

void TGraphic::ClearOnChange(const void* holder) { onChange_.Remove(holder); }

bool TGraphic::HasOnChange(const void* holder) const { return onChange_.Has(holder); }

void TGraphic::Changed() {
  // A listener may free the graphic with its container: the rest are then not called.
  const std::shared_ptr<bool> alive = alive_;
  // The test reads the local flag and no member, so it stays valid once a listener has destroyed
  // this object.
  onChange_.Call([&alive] { return !*alive; }, this);
}

// ---- Bitmap ---------------------------------------------------------------------------------------

void TesselBitmapGraphic::Assign(const QImage& image) {
  bitmap_.Assign(image);
  Changed();
}

void TesselBitmapGraphic::Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) {
  if (GetEmpty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  canvas.StretchDraw(rect, bitmap_.Image());
}

// With a limit of 256 MB, 67108864 pixels are allowed: 8192 x 8192 just passes and 8193 x 8192
// does not. A limit of 0 means unlimited in Qt. Zero and negative sizes pass too, so callers must
// deal with those themselves.
bool TesselPictureSizeAllowed(int width, int height) {
  const qint64 limit = static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
  // Four bytes a pixel; the pixel count of two ints fits 64 bits, four times it may not.
  return width <= 0 || height <= 0 || limit <= 0 || static_cast<qint64>(width) * height <= limit / 4;
}

void TesselBitmapGraphic::SetWidth(int value) {
  // An unchanged width returns before Changed(), so a listener that sets the same width again
  // starts no second round.
  if (value < 0 || value == bitmap_.Width() || !TesselPictureSizeAllowed(value, bitmap_.Height())) return;
  bitmap_.SetWidth(value);
  Changed();
}

void TesselBitmapGraphic::SetHeight(int value) {
  if (value < 0 || value == bitmap_.Height() || !TesselPictureSizeAllowed(bitmap_.Width(), value)) return;
  bitmap_.SetHeight(value);
  Changed();
}

QImage TesselBitmapGraphic::GetImage() const { return GetEmpty() ? QImage() : bitmap_.Image(); }

// ---- PNG ------------------------------------------------------------------------------------------

bool TspPngImage::LoadFromFile(const QString& path) {
  // Loading goes into a local image, so a failed load leaves the present picture as it was and
  // calls no listener.
  QImage image;
  if (!image.load(path)) return false;
  Assign(image);
  return true;
}

bool TspPngImage::LoadFromStream(const QByteArray& data) {
  QImage image;
  if (!image.loadFromData(data)) return false;
  Assign(image);
  return true;
}

QByteArray TspPngImage::SaveToStream() const {
  QByteArray data;
  if (GetEmpty()) return data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image_.save(&buffer, "PNG");
  return data;
}

void TspPngImage::Assign(const QImage& image) {
  // The picture is kept in one format whatever was loaded; a null image makes it empty.
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

// The old pixels are not scaled or kept: the result is a fully transparent picture, or an empty
// one if either side is 0.
void TspPngImage::Resize(int width, int height) {
  if (width < 0 || height < 0 || !TesselPictureSizeAllowed(width, height)) return;
  if (width == 0 || height == 0) {
    image_ = QImage();
  } else {
    image_ = QImage(width, height, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels.
    image_.fill(Qt::transparent);
  }
  Changed();
}

namespace {
// The picture stretched into the rectangle, blended over what the canvas holds.
void DrawBlended(vcl::TCanvas& canvas, const vcl::TRect& rect, const QImage& image) {
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  QPainter& p = canvas.Painter();
  // The painter belongs to the canvas, so the mode and hint set here must not leak into later
  // drawing.
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), image);
  p.restore();
}
}  // namespace

void TspPngImage::Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) {
  if (!GetEmpty()) DrawBlended(canvas, rect, image_);
}

// ---- GDI+ bitmap ----------------------------------------------------------------------------------

TGdiplusGraphic::~TGdiplusGraphic() { delete bitmap_; }

// Takes ownership of the pointer. Without the equality test, passing the present bitmap again
// would delete it and keep a dangling pointer.
void TGdiplusGraphic::SetGdiplusBitmap(QImage* bitmap) {
  if (bitmap == bitmap_) return;
  delete bitmap_;
  bitmap_ = bitmap;
}

void TGdiplusGraphic::Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) {
  if (!GetEmpty()) DrawBlended(canvas, rect, *bitmap_);
}

void TGdiplusGraphic::SetWidth(int value) {
  if (bitmap_ && value >= 0) Resample(value, bitmap_->height());
}

void TGdiplusGraphic::SetHeight(int value) {
  if (bitmap_ && value >= 0) Resample(bitmap_->width(), value);
}

void TGdiplusGraphic::Resample(int width, int height) {
  // The resampler answers a forbidden size with a null image, which would replace the picture;
  // refusing here keeps it.
  if (!TesselPictureSizeAllowed(width, height)) return;
  // The old bitmap is the source, so it can go only after the new one is built.
  auto* resized = new QImage(TesselBilinearResample(*bitmap_, width, height));
  delete bitmap_;
  bitmap_ = resized;
}

QImage TesselBilinearResample(const QImage& source, int width, int height) {
  if (source.isNull() || width <= 0 || height <= 0 || !TesselPictureSizeAllowed(width, height)) return QImage();
  // Premultiplied pixels keep the hidden colour of transparent neighbours from bleeding into
  // visible edges.
  const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int sw = src.width(), sh = src.height();
  // Per destination column (and row): the two source columns and the weight of the second.
  struct Tap {
    int a, b;
    float f;
  };
  auto taps = [](int dst, int srcSize) {
    std::vector<Tap> t(static_cast<size_t>(dst));
    const double scale = static_cast<double>(srcSize) / dst;
    for (int i = 0; i < dst; ++i) {
      // Pixel centres are mapped, not corners. Shrinking 4 to 2 gives positions 0.5 and 2.5, so
      // columns 0/1 and 2/3 are averaged. Enlarging 2 to 4 gives -0.25, clamped to 0, then 0.25,
      // 0.75 and 1.25, clamped to 1, where both taps are column 1.
      const double s = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(srcSize - 1));
      const int a = static_cast<int>(s);
      t[static_cast<size_t>(i)] = {a, std::min(a + 1, srcSize - 1), static_cast<float>(s - a)};
    }
    return t;
  };
  const std::vector<Tap> xs = taps(width, sw), ys = taps(height, sh);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    const Tap& ty = ys[static_cast<size_t>(y)];
    const auto* r0 = reinterpret_cast<const QRgb*>(src.constScanLine(ty.a));
    const auto* r1 = reinterpret_cast<const QRgb*>(src.constScanLine(ty.b));
    auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const Tap& tx = xs[static_cast<size_t>(x)];
      const QRgb p00 = r0[tx.a], p01 = r0[tx.b], p10 = r1[tx.a], p11 = r1[tx.b];
      auto mix = [&](int shift) {
        auto c = [shift](QRgb p) { return static_cast<float>((p >> shift) & 0xFF); };
        const float top = c(p00) + (c(p01) - c(p00)) * tx.f;
        const float bottom = c(p10) + (c(p11) - c(p10)) * tx.f;
        return static_cast<unsigned>(std::lround(std::clamp(top + (bottom - top) * ty.f, 0.0f, 255.0f)));
      };
      d[x] = (mix(24) << 24) | (mix(16) << 16) | (mix(8) << 8) | mix(0);
    }
  }
  return out.convertToFormat(QImage::Format_ARGB32);
}

// ---- Containers -----------------------------------------------------------------------------------

int TesselGraphicContainer::Release() {
  // The last reference deletes the object, which must therefore come from new; 0 is returned
  // without touching a member afterwards.
  if (refCount_ > 1) return --refCount_;
  delete this;
  return 0;
}
