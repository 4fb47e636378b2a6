#pragma once
// Canvas and bitmap with GDI's semantics, drawn with QPainter on a QImage.
//
// Every canvas draws on an image: a TBitmap's own, or the off-screen buffer a control paints
// into before it shows it. Where GDI and Qt differ the GDI rule holds:
//   - FillRect, FrameRect and Rectangle cover Left..Right-1 and Top..Bottom-1;
//   - LineTo leaves out the last pixel of the line (width-1 pens);
//   - TextOut places the text's top-left at the point and paints its background with the brush
//     unless the brush is bsClear;
//   - BitBlt, TransparentBlt and AlphaBlend clip the source rectangle to the source image, so a
//     rectangle beyond the picture never reads outside its pixels.
// Colours are TColor; the alpha byte of a 32-bit bitmap is left at 255 by the drawing calls
// (only ScanLine writes and AlphaBlend's destination change it).
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>

#include "vcl/types.h"

namespace vcl {

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psClear };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
  QString Name = QStringLiteral("Arial");
  // VCL's Height: negative is the character height in pixels, positive the cell height; both
  // are taken as the pixel size here.
  int Height = -11;
  TColor Color = clWindowText;
  TFontStyles Style = 0;
  // Points at 96 dots per inch.
  int Size() const;
  void SetSize(int points);
  QFont ToQFont() const;
};

// DrawText flags.
enum : unsigned {
  DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000,
  DT_WORD_ELLIPSIS = 0x40000,
};

// AlphaBlend's BLENDFUNCTION, reduced to what it carries.
constexpr uint8_t AC_SRC_ALPHA = 1;
struct TBlendFunction {
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;  // 0 or AC_SRC_ALPHA (source pixels premultiplied, alpha per pixel)
};

class TCanvas {
 public:
  // Draws on the image, which must outlive the canvas.
  explicit TCanvas(QImage* image);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;
  TFont Font;

  QImage* Image() const { return image_; }
  // Ends the painter so the image's pixels may be read or the image replaced; the next drawing
  // call begins a new one with the same state.
  void Release();

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  // Outlined with the pen inside the rectangle, filled with the brush.
  void Rectangle(const TRect& r);
  void Ellipse(const TRect& r);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  TPoint PenPos() const { return penPos_; }
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);

  void TextOut(int x, int y, const QString& text);
  int TextWidth(const QString& text);
  int TextHeight(const QString& text);
  // Clipped to the rectangle, the text's top-left at (x, y).
  void TextRect(const TRect& r, int x, int y, const QString& text);
  // DrawText with DT_ flags; with DT_CALCRECT it only measures, sets r's right and bottom and
  // draws nothing. Returns the text's height.
  int DrawText(const QString& text, TRect& r, unsigned flags);

  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor c);

  // The source canvas's image (stretched when the sizes differ), opaque.
  void Draw(int x, int y, const QImage& image);
  void StretchDraw(const TRect& r, const QImage& image);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);

  // Clipping: the clip region starts as the whole image.
  TRect ClipRect() const;
  void SelectClipRect(const TRect& r);  // replaces the clip
  void IntersectClipRect(const TRect& r);
  void ExcludeClipRect(const TRect& r);
  void ResetClip();
  // Whether drawing at the pixel is inside the image and the clip.
  bool InClip(int x, int y) const;
  // SaveDC returns a level; RestoreDC(level) pops back to the state saved at that level
  // (clip, pen, brush, font and pen position); RestoreDC(-1) pops one level.
  int SaveDC();
  bool RestoreDC(int level);

  // The painter with the canvas's clip, begun on demand, for drawing this layer does not
  // wrap; call Release before reading pixels.
  QPainter& Painter();

 private:
  struct State {
    TPen pen;
    TBrush brush;
    TFont font;
    TPoint penPos;
    bool clipped;
    QRegion clip;
  };
  void ApplyClip();
  void FillSpan(const TRect& r, TColor color);
  QImage* image_;
  std::unique_ptr<QPainter> painter_;
  TPoint penPos_;
  bool clipped_ = false;
  QRegion clip_;
  std::vector<State> saved_;
};

enum class TPixelFormat { pfDevice, pf24bit, pf32bit };

class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf32bit);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }
  TPixelFormat PixelFormat() const { return format_; }
  // Changing the size or format keeps no pixels; the new picture is white (alpha 255).
  void SetSize(int width, int height);
  void SetWidth(int w) { SetSize(w, Height()); }
  void SetHeight(int h) { SetSize(Width(), h); }
  void SetPixelFormat(TPixelFormat format);
  // Row y's bytes: B G R A for pf32bit, B G R for pf24bit and pfDevice holds B G R X.
  // Null outside the rows.
  uint8_t* ScanLine(int y);
  TCanvas& Canvas() { return canvas_; }

  // The pixels as a QImage (the canvas's painter is ended first).
  const QImage& Image();
  void Assign(const QImage& image);
  // Every pixel 0 (transparent black).
  void Clear();
  bool LoadFromFile(const QString& path);
  bool SaveToFile(const QString& path);

 private:
  static QImage::Format QtFormat(TPixelFormat format);
  QImage image_;
  TPixelFormat format_ = TPixelFormat::pf32bit;
  TCanvas canvas_;
};

// Copies w x h pixels from (sx, sy) of the source to (x, y) of the destination, clipped to the
// source image and to the destination's clip; the source's alpha is copied unchanged.
void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& source, int sx, int sy);
// Stretches the source rectangle over the destination rectangle (nearest pixel) and copies
// every pixel whose colour is not the key (alpha ignored).
void TransparentBlt(TCanvas& dest, const TRect& destRect, const QImage& source, const TRect& srcRect,
                    TColor colorKey);
// GDI's AlphaBlend over the destination's pixels, the source rectangle stretched to the
// destination rectangle: without AC_SRC_ALPHA d = s * a + d * (1 - a) with a the constant
// alpha / 255; with it the source is premultiplied: s' = s * k, A' = A * k with k the constant
// alpha / 255, then d = s' + d * (1 - A' / 255). Each channel is rounded to the nearest value.
void AlphaBlend(TCanvas& dest, const TRect& destRect, const QImage& source, const TRect& srcRect,
                TBlendFunction blend);

// A picture loaded from a file (PNG, JPEG, BMP and the other formats Qt reads).
class TPicture {
 public:
  bool LoadFromFile(const QString& path);
  void Assign(const QImage& image) { image_ = image; }
  void Clear() { image_ = QImage(); }
  bool Empty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const QImage& Graphic() const { return image_; }

 private:
  QImage image_;
};

// Handlers kept one per client (the object that set it): setting again replaces the client's
// own, Remove takes it out; the others stay.
template <class... Args>
class TClientHandlers {
 public:
  using Handler = std::function<void(Args...)>;
  using Entry = std::pair<const void*, Handler>;
  using Entries = std::vector<Entry>;
  void Set(const void* client, Handler handler) {
    if (auto it = std::ranges::find(entries_, client, &Entry::first); it != entries_.end())
      it->second = std::move(handler);
    else
      entries_.emplace_back(client, std::move(handler));
  }
  void Remove(const void* client) {
    std::erase_if(entries_, [client](const auto& entry) { return entry.first == client; });
  }
  bool Has(const void* client) const { return std::ranges::find(entries_, client, &Entry::first) != entries_.end(); }
  // Every handler in the order set, each called only while its client is still listed (a
  // handler may remove others); the callers' own copy, so handlers may change the list. Stops
  // when stop() answers true after a call.
  template <class Stop>
  void Call(Stop stop, Args... args) {
    const Entries copy = entries_;
    for (const auto& [client, handler] : copy) {
      if (stop()) return;
      if (handler && Has(client)) handler(args...);
    }
  }
  // Takes the handlers out one at a time, in the order set, each just before it is called: one
  // that an earlier handler removed (its client destroyed, say) is never called, and one set
  // during the round is not called either. The list is left empty.
  void TakeEach(Args... args) {
    std::vector<const void*> clients;
    clients.reserve(entries_.size());
    for (const auto& entry : entries_) clients.push_back(entry.first);
    for (const void* client : clients) {
      auto it = std::ranges::find(entries_, client, &Entry::first);
      if (it == entries_.end()) continue;
      Handler handler = std::move(it->second);
      entries_.erase(it);
      if (handler) handler(args...);
    }
    entries_.clear();
  }

 private:
  Entries entries_;
};

// Images of one size, drawn by index.
class TImageList {
 public:
  TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}
  // Copies take the pictures, not the free notifications nor the change links.
  TImageList(const TImageList& other) : width_(other.width_), height_(other.height_), images_(other.images_) {}
  TImageList& operator=(const TImageList& other);
  ~TImageList();
  // VCL's free notification: the handler runs when the list is destroyed, so a holder of a
  // pointer to it can let it go. One handler per client; setting it again replaces it.
  void FreeNotification(const void* client, std::function<void()> handler);
  void RemoveFreeNotification(const void* client);
  // VCL's change link: the handler runs after the pictures change (Add, Clear, assignment), not
  // when the list is destroyed. One handler per client; registering again replaces it.
  void RegisterChanges(const void* client, std::function<void()> handler);
  void UnRegisterChanges(const void* client);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Scaled to the list's size; returns the new index.
  int Add(const QImage& image);
  void Clear();
  // Nothing for an index outside the list.
  void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;
  QImage Get(int index) const;

 private:
  int width_, height_;
  void Change();
  std::vector<QImage> images_;
  TClientHandlers<> freeNotify_;
  TClientHandlers<> changeNotify_;
  // Expires with the list, so that a change handler that frees the list ends the round.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vcl
