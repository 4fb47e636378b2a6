#pragma once
// Drawing the framework's parts from a skin: a part is a named rect of a skin picture with a
// client rect named after it with ".Client", both held by the skin's TesselSkinData object; it is
// drawn into any rect by the nine-part method (corners keep their size, edges and centre stretch).
#include <memory>
#include <vector>

#include <QString>

#include "tessel/tesseldrawdescriptor.h"
#include "vcl/graphics.h"

namespace skin {
class TspSkinData;
}
namespace orb {
class TesselSkinData;
}

// Whether the client rect and the four corner points lie inside the skin rect's size.
bool TesselCheckSkinRectParam(const vcl::TRect& skinRect, const vcl::TRect& clientRect, vcl::TPoint lt, vcl::TPoint rt,
                              vcl::TPoint lb, vcl::TPoint rb);
// The nine parts of the source's skin rect (client rect and points relative to it) stretched into
// the destination rect, without alpha; the centre only when drawClient.
void TesselDrawSkinRect(const QImage& source, vcl::TCanvas& dest, const vcl::TRect& destRect, const vcl::TRect& skinRect,
                        const vcl::TRect& clientRect, vcl::TPoint lt, vcl::TPoint rt, vcl::TPoint lb, vcl::TPoint rb,
                        bool drawClient);
// The short form: the corner points from LT and RB, the client rect between them, the centre drawn.
void TesselDrawSkinRect(const QImage& source, vcl::TCanvas& dest, const vcl::TRect& destRect, const vcl::TRect& skinRect,
                        vcl::TPoint lt, vcl::TPoint rb);
// How the centre of a skin part is stretched: in both directions, or tiled across (each column
// stretched to the height) or down (each row stretched to the width).
enum TspStretchType : uint8_t { spstFull = 0, spstHorz = 1, spstVert = 2 };

// Composes a skin part with alpha blending: the source rect's nine parts (lt: left border width
// and top border height; rb: where the right and bottom borders start, both relative to the
// rect) go into the destination rect at its own lt and rb. Each edge is stretched or tiled by its
// flag; the centre, when drawClient, is stretched by stretchType or tiled in both directions.
// Nothing is drawn for inconsistent points.
void TesselCreateSkinImage(const QImage& source, const vcl::TRect& srcRect, vcl::TPoint srcLt, vcl::TPoint srcRb,
                           vcl::TCanvas& dest, const vcl::TRect& destRect, vcl::TPoint destLt, vcl::TPoint destRb,
                           bool drawClient, bool leftStretch, bool topStretch, bool rightStretch, bool bottomStretch,
                           bool clientStretch, TspStretchType stretchType, vcl::TBlendFunction blend);
// The short form: the borders keep their source sizes, everything is drawn and stretched.
void TesselCreateSkinImage(const QImage& source, const vcl::TRect& srcRect, vcl::TPoint srcLt, vcl::TPoint srcRb,
                           vcl::TCanvas& dest, const vcl::TRect& destRect, vcl::TBlendFunction blend);
// Blue, green and red of every pixel times its alpha, shifted right by 8.
void TesselScaleRgbByAlpha(vcl::TBitmap* bitmap);

class TesselSkinPainter {
 public:
  TesselSkinPainter() = default;
  virtual ~TesselSkinPainter() = default;
  TesselSkinPainter(const TesselSkinPainter&) = delete;
  TesselSkinPainter& operator=(const TesselSkinPainter&) = delete;

  // Draws the part into the descriptor's draw rect; false when the skin has no such part (the
  // rect and its ".Client" rect with positive sizes). clientOut gets the destination client area.
  virtual bool DrawSkinRect(TesselDrawDescriptor* d, vcl::TRect* clientOut);
  virtual void ChangeSkinData();
  virtual vcl::TRect ClientToDrawRect(const vcl::TRect& r);
  virtual void SetSkinData(skin::TspSkinData* data);
  virtual void SetSkinDataName(const QString& name);
  virtual vcl::TRect GetSkinRect();
  virtual vcl::TRect GetClRect();
  // The width and height of the part's rect.
  virtual QSize GetSkinRectBounds();
  virtual void SetRectName(const QString& name);
  virtual void SetDrawClientEnabled(bool on);
  virtual void SetCachingEnabled(bool on);
  virtual void SetRgbaModeEnabled(bool on);
  // The final blend in RGBA mode: AlphaFormat (AC_SRC_ALPHA or 0) and SourceConstantAlpha.
  void SetBlendAlphaFormat(uint8_t format);
  void SetBlendConstantAlpha(uint8_t alpha);
  uint8_t BlendAlphaFormat() const { return blend_.AlphaFormat; }
  uint8_t BlendConstantAlpha() const { return blend_.SourceConstantAlpha; }

  QString RectName() const { return rectName_; }
  bool DrawClientEnabled() const { return drawClient_; }
  bool CachingEnabled() const { return caching_; }
  bool RgbaModeEnabled() const { return rgba_; }
  orb::TesselSkinData* SkinObject() const { return object_; }
  // How often a picture was composed (the cache's misses).
  int Compositions() const { return compositions_; }

 private:
  bool Compose(vcl::TCanvas& dest, const vcl::TRect& rect, bool drawClient);
  // RGBA mode is in force: asked for and the skin object has its premultiplied picture.
  bool RgbaInForce();
  skin::TspSkinData* skinData_ = nullptr;
  QString skinDataName_;
  orb::TesselSkinData* object_ = nullptr;
  QString rectName_;
  bool drawClient_ = true;
  bool caching_ = true;
  bool rgba_ = false;
  vcl::TBlendFunction blend_{255, vcl::AC_SRC_ALPHA};
  std::unique_ptr<vcl::TBitmap> cache_;
  int compositions_ = 0;
};

// Draws a rectangle cut into rows, columns and cells, each piece with the part named after the
// prefix and where the piece lies in the whole: "L", "R", "T", "B", "LT" ... "M", "Solid". One
// painter (with its cache) serves each piece position, so an unchanged layout is composed once.
class TesselLayoutSkinPainter {
 public:
  TesselLayoutSkinPainter() = default;
  virtual ~TesselLayoutSkinPainter() = default;
  TesselLayoutSkinPainter(const TesselLayoutSkinPainter&) = delete;
  TesselLayoutSkinPainter& operator=(const TesselLayoutSkinPainter&) = delete;

  virtual void ChangeSkinData();
  // The layout covers the descriptor's draw rect; false while one is in progress.
  virtual bool BeginLayout(const QString& prefix, TesselDrawDescriptor* d);
  // Draws what is left as the last piece.
  virtual bool EndLayout();
  // A row off the top (h > 0) or the bottom (h < 0) of what is left; 0 takes all of it.
  virtual bool BeginRowAbs(int h);
  // The height as a fraction of the whole layout's.
  virtual bool BeginRowRel(float f);
  virtual bool EndRow();
  virtual bool BeginColumnAbs(int w);
  virtual bool BeginColumnRel(float f);
  virtual bool EndColumn();
  // A cell off the start (n > 0) or end (n < 0) of the open row or column, drawn at once.
  virtual bool SplitAbs(int n);
  virtual bool SplitRel(float f);
  virtual void ChangePrefix(const QString& prefix) { Prefix = prefix; }
  virtual void SetSkinData(skin::TspSkinData* data);
  virtual void SetSkinDataName(const QString& name);
  virtual void DrawLayoutRect(const vcl::TRect& r);
  // Where a piece lies in the whole layout, as its rect name ends.
  static QString PositionCode(const vcl::TRect& piece, const vcl::TRect& whole);

  int PiecePainterCount() const { return static_cast<int>(painters_.size()); }
  TesselSkinPainter* PiecePainter(int index) const {
    return index >= 0 && index < PiecePainterCount() ? painters_[index].get() : nullptr;
  }
  bool InLayout() const { return inLayout_; }

  QString Prefix;
  vcl::TRect LastRect, LastClientRect;
  bool RgbaModeEnabled = false;
  uint8_t BlendAlphaFormat = 1, BlendConstantAlpha = 255;

 private:
  struct TesselLayoutRectInfo {
    vcl::TRect rest;
    bool column;
  };
  bool Begin(int size, bool column);
  bool End(bool column);
  bool Usable() const { return inLayout_ && current_.Width() > 0 && current_.Height() > 0; }

  skin::TspSkinData* skinData_ = nullptr;
  QString skinDataName_;
  bool inLayout_ = false;
  TesselDrawDescriptor* descriptor_ = nullptr;
  vcl::TRect whole_, current_;
  int piecesDrawn_ = 0;
  std::vector<TesselLayoutRectInfo> stack_;
  std::vector<std::unique_ptr<TesselSkinPainter>> painters_;
};
