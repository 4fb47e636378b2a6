/*
 * Draws parts of a skin picture as nine pieces, so that the corners keep their size while edges
 * and centre grow with the destination. The free functions cut and place the pieces, either
 * composing them off-screen or blending them one by one with stretched or tiled edges.
 * TesselSkinPainter looks a part up by name in the skin data, composes it and can keep the result
 * in a bitmap until the size or a setting changes. TesselLayoutSkinPainter cuts a rect into rows,
 * columns and cells between BeginLayout and EndLayout, and gives the pieces to painters picked by
 * drawing order.
 */
#include "tessel/tesselskinutils.h"

#include <algorithm>
#include <cstdlib>

#include "orb/orb_skin_data.h"
#include "skin/skin_data.h"

using vcl::TPoint;
using vcl::TRect;

namespace {

// Both ends count as inside, because the points are cut lines rather than pixels: in a part 30
// wide, X = 30 is the right edge and leaves a border of width 0.
bool InSize(TPoint p, int w, int h) { return p.X >= 0 && p.X <= w && p.Y >= 0 && p.Y <= h; }

}  // namespace

// The client rect and the points are relative to the top left of the skin rect, not to the
// picture. Only their range is checked, not their order: cuts that cross pass here, and the
// drawing skips the pieces that come out without a size.
bool TesselCheckSkinRectParam(const TRect& skin, const TRect& cl, TPoint lt, TPoint rt, TPoint lb, TPoint rb) {
  const int w = skin.Width(), h = skin.Height();
  return cl.Left >= 0 && cl.Left <= w && cl.Right >= 0 && cl.Right <= w && cl.Top >= 0 && cl.Top <= h &&
         cl.Bottom >= 0 && cl.Bottom <= h && InSize(lt, w, h) && InSize(rt, w, h) && InSize(lb, w, h) &&
         InSize(rb, w, h);
}

void TesselDrawSkinRect(const QImage& source, vcl::TCanvas& dest, const TRect& destRect, const TRect& skin,
                        const TRect& cl, TPoint lt, TPoint rt, TPoint lb, TPoint rb, bool drawClient) {
  if (destRect.Width() < 1 || destRect.Height() < 1 || cl.Width() < 1 || cl.Height() < 1 || skin.Width() < 1 ||
      skin.Height() < 1 || !TesselCheckSkinRectParam(skin, cl, lt, rt, lb, rb))
    return;
  // Source column and row edges, and where they land in the destination: the right and bottom
  // borders keep their widths.
  const int dw = destRect.Width() - skin.Width(), dh = destRect.Height() - skin.Height();
  // With a part 30 wide cut at 10 and 20 and a destination 100 wide, the source edges 0, 10, 20,
  // 30 land on 0, 10, 90, 100: the side columns keep 10 pixels each and the middle grows from 10
  // to 80.
  const int sx[4] = {0, lt.X, rt.X, skin.Width()};
  const int sy[4] = {0, lt.Y, lb.Y, skin.Height()};
  // When the destination is narrower than both borders, the middle comes out negative: at 15 wide
  // the same cuts land on 0, 10, 5, 15. That column is skipped, and the right border is painted
  // over the end of the left one.
  const int dx[4] = {0, lt.X, rt.X + dw, destRect.Width()};
  const int dy[4] = {0, lt.Y, lb.Y + dh, destRect.Height()};
  // The pieces are gathered in a transparent image of the destination's size. A centre left out by
  // drawClient stays transparent, so whatever dest already shows there remains.
  QImage part(destRect.Width(), destRect.Height(), QImage::Format_ARGB32);
  part.fill(Qt::transparent);
  {
    // The enclosing braces end this painter before part is read as a source.
    QPainter p(&part);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        if (row == 1 && col == 1 && !drawClient) continue;
        const QRect src(skin.Left + sx[col], skin.Top + sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
        const QRect dst(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
        if (src.width() > 0 && src.height() > 0 && dst.width() > 0 && dst.height() > 0) p.drawImage(dst, source, src);
      }
  }
  QPainter& d = dest.Painter();
  d.drawImage(destRect.Left, destRect.Top, part);
}

void TesselDrawSkinRect(const QImage& source, vcl::TCanvas& dest, const TRect& destRect, const TRect& skin, TPoint lt,
                        TPoint rb) {
  // Two opposite points are enough when the cut lines run straight through the part: (10, 5) and
  // (20, 25) give the other corners (20, 5) and (10, 25), and the client rect lies between them.
  TesselDrawSkinRect(source, dest, destRect, skin, {lt.X, lt.Y, rb.X, rb.Y}, lt, {rb.X, lt.Y}, {lt.X, rb.Y}, rb, true);
}

namespace {

// The points of one side of a skin composition hold when the borders fit the rect and the
// centre has a size to tile by.
bool SkinPointsHold(const TRect& r, TPoint lt, TPoint rb) {
  // The first two tests also protect TesselCreateSkinImage, which divides by the width and height
  // of the source centre.
  return rb.X != lt.X && rb.Y != lt.Y && lt.X >= 0 && lt.Y >= 0 && lt.X <= rb.X && lt.Y <= rb.Y &&
         rb.X <= r.Width() && rb.Y <= r.Height();
}

// One piece blended from the source rect's coordinates into the destination rect's.
struct SkinBlender {
  // The source and the canvas are borrowed, so a blender must not outlive the call that built it.
  const QImage& source;
  TRect src;
  vcl::TCanvas& dest;
  TRect dst;
  vcl::TBlendFunction blend;
  void operator()(int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) const {
    // Pieces without a size are dropped here, which lets the callers pass zero-width borders and
    // empty last tiles untested.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    vcl::AlphaBlend(dest, {dst.Left + dx, dst.Top + dy, dst.Left + dx + dw, dst.Top + dy + dh}, source,
                    {src.Left + sx, src.Top + sy, src.Left + sx + sw, src.Top + sy + sh}, blend);
  }
};

}  // namespace

// Source and destination points are separate pairs, each relative to its own rect, so a border may
// get another width than it has in the picture. If either pair fails SkinPointsHold, nothing at
// all is drawn.
void TesselCreateSkinImage(const QImage& source, const TRect& srcRect, TPoint lt, TPoint rb, vcl::TCanvas& dest,
                           const TRect& destRect, TPoint dlt, TPoint drb, bool drawClient, bool leftStretch,
                           bool topStretch, bool rightStretch, bool bottomStretch, bool clientStretch,
                           TspStretchType stretchType, vcl::TBlendFunction blend) {
  if (!SkinPointsHold(srcRect, lt, rb) || !SkinPointsHold(destRect, dlt, drb)) return;
  const SkinBlender put{source, srcRect, dest, destRect, blend};
  const int sw = rb.X - lt.X, sh = rb.Y - lt.Y, dw = drb.X - dlt.X, dh = drb.Y - dlt.Y;
  // Whole tiles that fit, rounded down; the loops include nx and ny so that the last pass takes
  // the remainder. A centre 35 wide with tiles of 10 gives nx = 3 and tiles at 0, 10, 20 and 30,
  // the last cut to 5. At 30 wide the fourth tile has width 0 and is dropped.
  const int nx = dw / sw, ny = dh / sh;
  const int srcW = srcRect.Width(), srcH = srcRect.Height(), dstW = destRect.Width(), dstH = destRect.Height();
  // A vertical edge (source x sx..sx+w, destination x dx..dx+dwEdge) down the middle rows.
  auto vertical = [&](bool stretch, int sx, int w, int dx, int dwEdge) {
    if (stretch) {
      put(sx, lt.Y, w, sh, dx, dlt.Y, dwEdge, dh);
      return;
    }
    // Tiling runs down the edge only; across it the piece is still scaled from w to dwEdge. The
    // last tile takes fewer source rows instead of being squeezed.
    for (int i = 0; i <= ny; ++i) {
      const int top = dlt.Y + i * sh, h = std::min(sh, drb.Y - top);
      put(sx, lt.Y, w, h, dx, top, dwEdge, h);
    }
  };
  // A horizontal edge (source y sy..sy+h, destination y dy..dy+dhEdge) across the middle columns.
  auto horizontal = [&](bool stretch, int sy, int h, int dy, int dhEdge) {
    if (stretch) {
      put(lt.X, sy, sw, h, dlt.X, dy, dw, dhEdge);
      return;
    }
    for (int i = 0; i <= nx; ++i) {
      const int left = dlt.X + i * sw, w = std::min(sw, drb.X - left);
      put(lt.X, sy, w, h, left, dy, w, dhEdge);
    }
  };
  vertical(leftStretch, 0, lt.X, 0, dlt.X);
  horizontal(topStretch, 0, lt.Y, 0, dlt.Y);
  vertical(rightStretch, rb.X, srcW - rb.X, drb.X, dstW - drb.X);
  horizontal(bottomStretch, rb.Y, srcH - rb.Y, drb.Y, dstH - drb.Y);
  // The corners at their own sizes.
  put(0, 0, lt.X, lt.Y, 0, 0, lt.X, lt.Y);
  // The right corners start at drb.X with the source's border width, so they end exactly at the
  // destination's edge when drb.X is dstW - (srcW - rb.X), as the short overload computes it.
  put(rb.X, 0, srcW - rb.X, lt.Y, drb.X, 0, srcW - rb.X, lt.Y);
  put(0, rb.Y, lt.X, srcH - rb.Y, 0, drb.Y, lt.X, srcH - rb.Y);
  put(rb.X, rb.Y, srcW - rb.X, srcH - rb.Y, drb.X, drb.Y, srcW - rb.X, srcH - rb.Y);
  if (!drawClient) return;
  // The stretch type counts only together with clientStretch. spstHorz tiles across and stretches
  // down, spstVert does the reverse, and in the remaining cases the centre is tiled both ways at
  // its own size.
  if (clientStretch && stretchType == spstFull) {
    put(lt.X, lt.Y, sw, sh, dlt.X, dlt.Y, dw, dh);
  } else if (clientStretch && stretchType == spstHorz) {
    for (int i = 0; i <= nx; ++i) {
      const int left = dlt.X + i * sw, w = std::min(sw, drb.X - left);
      put(lt.X, lt.Y, w, sh, left, dlt.Y, w, dh);
    }
  } else if (clientStretch && stretchType == spstVert) {
    for (int j = 0; j <= ny; ++j) {
      const int top = dlt.Y + j * sh, h = std::min(sh, drb.Y - top);
      put(lt.X, lt.Y, sw, h, dlt.X, top, dw, h);
    }
  } else {
    for (int i = 0; i <= nx; ++i)
      for (int j = 0; j <= ny; ++j) {
        const int left = dlt.X + i * sw, top = dlt.Y + j * sh;
        const int w = std::min(sw, drb.X - left), h = std::min(sh, drb.Y - top);
        put(lt.X, lt.Y, w, h, left, top, w, h);
      }
  }
}

void TesselCreateSkinImage(const QImage& source, const TRect& srcRect, TPoint lt, TPoint rb, vcl::TCanvas& dest,
                           const TRect& destRect, vcl::TBlendFunction blend) {
  // Keeps the right and bottom borders at their source size: a part 30 wide cut at 20 has a border
  // of 10, so in a destination 100 wide the cut lands on 90. If that falls at or before lt, the
  // point check fails and nothing is drawn.
  const TPoint drb{destRect.Width() - (srcRect.Width() - rb.X), destRect.Height() - (srcRect.Height() - rb.Y)};
  TesselCreateSkinImage(source, srcRect, lt, rb, dest, destRect, lt, drb, true, true, true, true, true, true, spstFull,
                        blend);
}

// Multiplies the three colour bytes by the alpha byte in place: 200 at alpha 128 becomes 25600 >>
// 8 = 100. The alpha itself stays, so a second call would scale the colours again. The 32-bit
// format is set first because the loop walks four bytes per pixel.
void TesselScaleRgbByAlpha(vcl::TBitmap* bitmap) {
  if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0) return;
  bitmap->SetPixelFormat(vcl::TPixelFormat::pf32bit);
  for (int y = 0; y < bitmap->Height(); ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < bitmap->Width(); ++x, row += 4)
      for (int c = 0; c < 3; ++c) row[c] = static_cast<uint8_t>((row[c] * row[3]) >> 8);
  }
}

// ---- TesselSkinPainter ------------------------------------------------------------------------

void TesselSkinPainter::SetSkinData(skin::TspSkinData* data) {
  if (data == skinData_) return;
  skinData_ = data;
  ChangeSkinData();
}

void TesselSkinPainter::SetSkinDataName(const QString& name) {
  if (name == skinDataName_) return;
  skinDataName_ = name;
  ChangeSkinData();
}

// object_ is a borrowed pointer found by name. It stays null when the name is missing or the
// control is of another type, and DrawSkinRect then returns false.
void TesselSkinPainter::ChangeSkinData() {
  object_ = nullptr;
  if (skinData_ && !skinDataName_.isEmpty()) {
    const int index = skinData_->GetControlIndex(skinDataName_);
    if (index >= 0) object_ = dynamic_cast<orb::TesselSkinData*>(skinData_->Control(index));
  }
  cache_.reset();
}

void TesselSkinPainter::SetRectName(const QString& name) {
  if (name == rectName_) return;
  rectName_ = name;
  cache_.reset();
}

void TesselSkinPainter::SetDrawClientEnabled(bool on) {
  if (on == drawClient_) return;
  drawClient_ = on;
  cache_.reset();
}

void TesselSkinPainter::SetRgbaModeEnabled(bool on) {
  if (on == rgba_) return;
  rgba_ = on;
  cache_.reset();
}

void TesselSkinPainter::SetBlendAlphaFormat(uint8_t format) {
  if (format == blend_.AlphaFormat) return;
  blend_.AlphaFormat = format;
  cache_.reset();
}

void TesselSkinPainter::SetBlendConstantAlpha(uint8_t alpha) {
  if (alpha == blend_.SourceConstantAlpha) return;
  blend_.SourceConstantAlpha = alpha;
  cache_.reset();
}

// Asks the same conditions by which Compose chooses the RGBA picture, so that the picture and the
// way it is put on the target agree.
bool TesselSkinPainter::RgbaInForce() {
  return rgba_ && object_ && object_->RgbaSupport && object_->GetRgbaHdc(skinData_);
}

void TesselSkinPainter::SetCachingEnabled(bool on) {
  if (on == caching_) return;
  caching_ = on;
  if (!on) cache_.reset();
}

TRect TesselSkinPainter::GetSkinRect() {
  return object_ && !rectName_.isEmpty() ? object_->GetRect(rectName_) : TRect{};
}

// Relative to the part's own top left, while GetSkinRect is in picture coordinates; DrawSkinRect
// and Compose rely on that difference.
TRect TesselSkinPainter::GetClRect() {
  return object_ && !rectName_.isEmpty() ? object_->GetRect(rectName_ + QStringLiteral(".Client")) : TRect{};
}

QSize TesselSkinPainter::GetSkinRectBounds() {
  const TRect r = GetSkinRect();
  return {r.Width(), r.Height()};
}

// The reverse of the client rect in DrawSkinRect. For a part 30 wide with a client from 5 to 25,
// contents from 50 to 150 need a draw rect from 45 to 155.
TRect TesselSkinPainter::ClientToDrawRect(const TRect& r) {
  if (!object_ || rectName_.isEmpty()) return {};
  const TRect skin = GetSkinRect(), cl = GetClRect();
  return {r.Left - cl.Left, r.Top - cl.Top, r.Right + (skin.Width() - cl.Right), r.Bottom + (skin.Height() - cl.Bottom)};
}

// Expects skinData_ and object_ to be set, which DrawSkinRect checks before calling.
bool TesselSkinPainter::Compose(vcl::TCanvas& dest, const TRect& rect, bool drawClient) {
  const TRect skin = GetSkinRect(), cl = GetClRect();
  // A client rect that leaves the part (a skin giving it in picture coordinates, say) cannot be
  // composed: the part is not drawn, and the caller draws its own look instead.
  const TPoint lt{cl.Left, cl.Top}, rt{cl.Right, cl.Top}, lb{cl.Left, cl.Bottom}, rb{cl.Right, cl.Bottom};
  if (!TesselCheckSkinRectParam(skin, cl, lt, rt, lb, rb)) return false;
  const QImage* picture = nullptr;
  QImage rgbaPicture;
  if (rgba_ && object_->RgbaSupport) {
    if (vcl::TCanvas* c = object_->GetRgbaHdc(skinData_)) {
      c->Release();
      // The QImage copy shares its pixels cheaply and lives to the end of the method, so picture
      // can point at it.
      rgbaPicture = *c->Image();
      picture = &rgbaPicture;
    }
  }
  if (!picture) picture = skinData_->Picture(object_->PictureIndex);
  if (!picture) return false;
  ++compositions_;
  TesselDrawSkinRect(*picture, dest, rect, skin, cl, lt, rt, lb, rb, drawClient);
  return true;
}

// False means that nothing was drawn and the caller has to paint its own look.
bool TesselSkinPainter::DrawSkinRect(TesselDrawDescriptor* d, TRect* clientOut) {
  if (!d || !d->Bitmap) return false;
  const TRect draw = *d->GetDrawRect();
  if (draw.Width() <= 0 || draw.Height() <= 0 || !skinData_ || !object_) return false;
  const TRect skin = GetSkinRect(), cl = GetClRect();
  if (skin.Width() <= 0 || skin.Height() <= 0 || cl.Width() <= 0 || cl.Height() <= 0) return false;
  const TRect client{draw.Left + cl.Left, draw.Top + cl.Top, draw.Right - (skin.Width() - cl.Right),
                     draw.Bottom - (skin.Height() - cl.Bottom)};
  vcl::TCanvas& canvas = d->Bitmap->Canvas();
  // The clip keeps the centre untouched on every path below, including the cached one, whose
  // bitmap contains a centre. The pushed state must be popped, so nothing may return before
  // PopState.
  if (!drawClient_) {
    d->PushState();
    canvas.ExcludeClipRect(client);
  }
  bool drawn = true;
  if (caching_) {
    // Only the size is compared here; the setters drop the bitmap themselves when a name, mode or
    // skin changes.
    if (!cache_ || cache_->Width() != draw.Width() || cache_->Height() != draw.Height()) {
      cache_ = std::make_unique<vcl::TBitmap>(draw.Width(), draw.Height());
      cache_->Clear();
      drawn = Compose(cache_->Canvas(), {0, 0, draw.Width(), draw.Height()}, true);
      // A failed composition is not kept, so no blank bitmap is drawn and the next call tries
      // again.
      if (!drawn) cache_.reset();
    }
    if (cache_) {
      // The RGBA picture is premultiplied: it goes on by the blend, not by a plain draw.
      if (RgbaInForce())
        vcl::AlphaBlend(canvas, draw, cache_->Image(), {0, 0, draw.Width(), draw.Height()}, blend_);
      else
        canvas.Painter().drawImage(draw.Left, draw.Top, cache_->Image());
    }
  } else if (RgbaInForce()) {
    vcl::TBitmap part(draw.Width(), draw.Height());
    part.Clear();
    drawn = Compose(part.Canvas(), {0, 0, draw.Width(), draw.Height()}, drawClient_);
    if (drawn) vcl::AlphaBlend(canvas, draw, part.Image(), {0, 0, draw.Width(), draw.Height()}, blend_);
  } else {
    drawn = Compose(canvas, draw, drawClient_);
  }
  if (!drawClient_) d->PopState();
  // clientOut is left as it was on failure, so callers supply their own value then.
  if (drawn && clientOut) *clientOut = client;
  return drawn;
}

// ---- the layout painter -----------------------------------------------------------------------

void TesselLayoutSkinPainter::ChangeSkinData() {
  for (auto& p : painters_) p->ChangeSkinData();
}

// The pointer is stored as well as passed on, because DrawLayoutRect creates painters later and
// sets them up from it.
void TesselLayoutSkinPainter::SetSkinData(skin::TspSkinData* data) {
  if (data == skinData_) return;
  skinData_ = data;
  for (auto& p : painters_) p->SetSkinData(data);
}

void TesselLayoutSkinPainter::SetSkinDataName(const QString& name) {
  if (name == skinDataName_) return;
  skinDataName_ = name;
  for (auto& p : painters_) p->SetSkinDataName(name);
}

// Layouts do not nest: a second BeginLayout fails until EndLayout. The descriptor is borrowed
// until then and its draw rect is copied, so the pieces are cut from the rect as it was here.
bool TesselLayoutSkinPainter::BeginLayout(const QString& prefix, TesselDrawDescriptor* d) {
  if (inLayout_ || !d) return false;
  inLayout_ = true;
  Prefix = prefix;
  descriptor_ = d;
  LastRect = LastClientRect = {};
  whole_ = current_ = *d->GetDrawRect();
  piecesDrawn_ = 0;
  stack_.clear();
  return true;
}

bool TesselLayoutSkinPainter::EndLayout() {
  if (!inLayout_) return false;
  // Whatever was not cut off is the last piece.
  DrawLayoutRect(current_);
  inLayout_ = false;
  // Painters of piece positions this layout no longer has go with their caches.
  if (static_cast<int>(painters_.size()) > piecesDrawn_) painters_.resize(piecesDrawn_);
  descriptor_ = nullptr;
  stack_.clear();
  return true;
}

namespace {

// Cuts a piece of |n| pixels (at most all) off the start (n > 0) or the end (n < 0) of a rect,
// across its width or its height; n = 0 takes the whole rect and leaves nothing.
void CutOff(const TRect& from, int n, bool acrossWidth, TRect& piece, TRect& rest) {
  piece = rest = from;
  if (n == 0) {
    rest = {};
    return;
  }
  // References to the one edge of each rect that moves. From 0..100, n = 30 gives a piece 0..30
  // and a rest 30..100; n = -30 gives 70..100 and 0..70; n = 150 is limited to 100 and leaves an
  // empty rest.
  int& pieceStart = acrossWidth ? piece.Left : piece.Top;
  int& pieceEnd = acrossWidth ? piece.Right : piece.Bottom;
  int& restStart = acrossWidth ? rest.Left : rest.Top;
  int& restEnd = acrossWidth ? rest.Right : rest.Bottom;
  const int size = std::min(std::abs(n), acrossWidth ? from.Width() : from.Height());
  if (n > 0) {
    pieceEnd = pieceStart + size;
    restStart = pieceEnd;
  } else {
    pieceStart = pieceEnd - size;
    restEnd = pieceStart;
  }
}

}  // namespace

bool TesselLayoutSkinPainter::Begin(int size, bool column) {
  if (!Usable()) return false;
  TRect part, rest;
  CutOff(current_, size, column, part, rest);
  // The rest waits on the stack while the new row or column is filled; the kind is kept so that
  // End can refuse a mismatched call.
  stack_.push_back({rest, column});
  current_ = part;
  return true;
}

bool TesselLayoutSkinPainter::End(bool column) {
  if (!inLayout_ || stack_.empty() || stack_.back().column != column) return false;
  // The part of the row or column that no split took is drawn before the layout returns to the
  // rest outside it.
  DrawLayoutRect(current_);
  current_ = stack_.back().rest;
  stack_.pop_back();
  return true;
}

bool TesselLayoutSkinPainter::BeginRowAbs(int h) { return Begin(h, false); }
bool TesselLayoutSkinPainter::BeginColumnAbs(int w) { return Begin(w, true); }
bool TesselLayoutSkinPainter::BeginRowRel(float f) {
  return Usable() && Begin(static_cast<int>(f * whole_.Height()), false);
}
bool TesselLayoutSkinPainter::BeginColumnRel(float f) {
  return Usable() && Begin(static_cast<int>(f * whole_.Width()), true);
}
bool TesselLayoutSkinPainter::EndRow() { return End(false); }
bool TesselLayoutSkinPainter::EndColumn() { return End(true); }

bool TesselLayoutSkinPainter::SplitAbs(int n) {
  // A size of 0 is refused here, although in Begin it means all that is left.
  if (!Usable() || n == 0 || stack_.empty()) return false;
  // Across a row the cells follow each other sideways, down a column one under the other.
  TRect cell, rest;
  CutOff(current_, n, !stack_.back().column, cell, rest);
  DrawLayoutRect(cell);
  current_ = rest;
  return true;
}

bool TesselLayoutSkinPainter::SplitRel(float f) {
  if (!Usable() || f == 0 || stack_.empty()) return false;
  return SplitAbs(static_cast<int>(f * (stack_.back().column ? whole_.Height() : whole_.Width())));
}

// Names a piece by the outer edges it touches. In a whole of 90 by 30, a piece 0..30 of full
// height is L, the same piece 10 high at the top is LT, one touching no edge is CM, and a
// full-width strip at the bottom is just B.
QString TesselLayoutSkinPainter::PositionCode(const TRect& r, const TRect& d) {
  const bool l = r.Left == d.Left, rt = r.Right == d.Right, t = r.Top == d.Top, b = r.Bottom == d.Bottom;
  if (t && b) return l && rt ? QStringLiteral("Solid") : l ? QStringLiteral("L") : rt ? QStringLiteral("R") : QStringLiteral("C");
  const QString across = l && rt ? QString() : l ? QStringLiteral("L") : rt ? QStringLiteral("R") : QStringLiteral("C");
  return across + (t ? QStringLiteral("T") : b ? QStringLiteral("B") : QStringLiteral("M"));
}

void TesselLayoutSkinPainter::DrawLayoutRect(const TRect& r) {
  const QString prefix = Prefix.trimmed();
  if (!descriptor_ || r.Width() <= 0 || r.Height() <= 0 || prefix.isEmpty()) return;
  if (piecesDrawn_ >= static_cast<int>(painters_.size())) {
    auto p = std::make_unique<TesselSkinPainter>();
    p->SetSkinData(skinData_);
    p->SetSkinDataName(skinDataName_);
    p->SetCachingEnabled(true);
    painters_.push_back(std::move(p));
  }
  // Painters go by position in the layout, so a repeated layout meets the same painter with the
  // same settings, and the setters below leave its cache alone.
  TesselSkinPainter* p = painters_[piecesDrawn_].get();
  p->SetRectName(prefix + (prefix.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
                 PositionCode(r, whole_));
  p->SetRgbaModeEnabled(RgbaModeEnabled);
  p->SetBlendAlphaFormat(BlendAlphaFormat);
  p->SetBlendConstantAlpha(BlendConstantAlpha);
  LastRect = r;
  descriptor_->PushState();
  *descriptor_->GetDrawRect() = r;
  // Without a skin part the whole piece counts as client area.
  if (!p->DrawSkinRect(descriptor_, &LastClientRect)) LastClientRect = r;
  descriptor_->PopState();
  ++piecesDrawn_;
}
