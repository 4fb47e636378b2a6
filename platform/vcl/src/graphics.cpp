/*
 * Provides GDI-like drawing on QImage and QPainter: colours, fonts, canvases, blits, bitmaps and
 * image lists. A canvas opens its painter at the first drawing call and keeps it, so code that
 * replaces the image or reaches its pixels directly calls Release first; the next drawing call
 * opens a new painter and applies the clip again. Pen, brush, font, position and clip therefore
 * live in TCanvas and not in the painter. Since the painter is shared between calls, a call that
 * changes the composition mode sets it back to SourceOver, on which ellipses, polygons and text
 * rely.
 */
#include "vcl/graphics.h"

#include <algorithm>
#include <cstdlib>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

namespace vcl {

// ---- Colours ---------------------------------------------------------------------------------
namespace {

// The Windows defaults of the system colours, used before an application palette exists and for
// the indexes the palette has no role for.
constexpr TColor kDefaultSystemColors[31] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
    RGB(192, 192, 192), RGB(49, 106, 197),  RGB(236, 233, 216),
};

// Returns false for an index without a matching role and then leaves *role unset, so callers must
// check the result before using it.
bool PaletteRole(int index, QPalette::ColorGroup* group, QPalette::ColorRole* role) {
  *group = QPalette::Active;
  switch (index) {
    case COLOR_WINDOW: *role = QPalette::Base; return true;
    case COLOR_WINDOWTEXT: *role = QPalette::Text; return true;
    case COLOR_MENU: *role = QPalette::Window; return true;
    case COLOR_MENUTEXT: *role = QPalette::WindowText; return true;
    case COLOR_BTNFACE: *role = QPalette::Button; return true;
    case COLOR_BTNTEXT: *role = QPalette::ButtonText; return true;
    case COLOR_BTNSHADOW: *role = QPalette::Dark; return true;
    case COLOR_BTNHIGHLIGHT: *role = QPalette::Light; return true;
    case COLOR_3DDKSHADOW: *role = QPalette::Shadow; return true;
    case COLOR_3DLIGHT: *role = QPalette::Midlight; return true;
    case COLOR_HIGHLIGHT: *role = QPalette::Highlight; return true;
    case COLOR_HIGHLIGHTTEXT: *role = QPalette::HighlightedText; return true;
    case COLOR_INFOBK: *role = QPalette::ToolTipBase; return true;
    case COLOR_INFOTEXT: *role = QPalette::ToolTipText; return true;
    case COLOR_HOTLIGHT: *role = QPalette::Link; return true;
    // Grey text is the normal text role taken from the disabled group, the one case that changes
    // the group.
    case COLOR_GRAYTEXT: *group = QPalette::Disabled; *role = QPalette::Text; return true;
    default: return false;
  }
}

}  // namespace

// Resolves a colour at the moment of drawing: system colours come from the current palette and so
// follow its changes. clNone and clDefault give black, and a plain colour loses its top byte.
TColor ColorToRGB(TColor color) {
  if (color == clNone || color == clDefault) return clBlack;
  if (!IsSystemColor(color)) return color & 0xFFFFFF;
  const int index = color & 0xFF;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  // Without an application object there is no palette to ask, so the table below answers; it has
  // 31 entries, and a higher index gives black.
  if (qGuiApp && PaletteRole(index, &group, &role)) return FromQColor(QGuiApplication::palette().color(group, role));
  return index < 31 ? kDefaultSystemColors[index] : clBlack;
}

QColor ToQColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The alpha of the Qt colour is dropped.
TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Rectangles that do not meet give crossed edges: {0, 0, 10, 10} and {20, 0, 30, 10} yield Left
  // 20 and Right 10. Such a result is replaced by the zero rectangle.
  return r.IsEmpty() ? TRect{} : r;
}

// Converted by position and size, because the two types count the far edge differently: Right is
// one past the last column, QRect::right() is that column itself. {0, 0, 10, 10} has right() 9.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
TRect FromQRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

// ---- Font ------------------------------------------------------------------------------------
int TFont::Size() const { return (std::abs(Height) * 72 + 48) / 96; }
// Points become pixels at 96 per inch, stored as a negative height. Ten points give (960 + 36) /
// 72 = 13, so Height is -13, and Size() turns it back: (13 * 72 + 48) / 96 = 10.
void TFont::SetSize(int points) { Height = -((points * 96 + 36) / 72); }

QFont TFont::ToQFont() const {
  QFont f(Name);
  // The sign of Height is ignored here. Qt accepts only pixel sizes above zero, so a height of 0
  // becomes 1.
  f.setPixelSize(std::max(1, std::abs(Height)));
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  return f;
}

// ---- Canvas ----------------------------------------------------------------------------------
TCanvas::TCanvas(QImage* image) : image_(image) {}
TCanvas::~TCanvas() { Release(); }

// Ends the painter so that the image can be read, written or replaced directly. The canvas
// settings stay, and Painter() reopens when needed.
void TCanvas::Release() { painter_.reset(); }

// Callers check for a null image first, since a painter cannot draw on one. Smoothing is off to
// get hard pixel edges, and the clip is applied because a new painter starts without one.
QPainter& TCanvas::Painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    ApplyClip();
  }
  return *painter_;
}

void TCanvas::ApplyClip() {
  // With no painter open the clip is just remembered; Painter() applies it on opening.
  if (!painter_) return;
  if (clipped_)
    painter_->setClipRegion(clip_);
  else
    painter_->setClipping(false);
}

// The common path for solid areas. Source mode stores the colour as it is instead of blending it,
// and the clip still holds because the fill goes through the painter.
void TCanvas::FillSpan(const TRect& r, TColor color) {
  if (r.IsEmpty() || image_->isNull()) return;
  QPainter& p = Painter();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(ToQRect(r), ToQColor(color));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style != TBrushStyle::bsClear) FillSpan(r, Brush.Color);
}

// Draws a frame one pixel wide inside the rectangle, in the colour of the brush and not of the
// pen. Right and bottom are exclusive, so for {0, 0, 10, 10} the last strips lie at 9.
void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  const TColor c = Brush.Color;
  FillSpan({r.Left, r.Top, r.Right, r.Top + 1}, c);
  FillSpan({r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
  FillSpan({r.Left, r.Top, r.Left + 1, r.Bottom}, c);
  FillSpan({r.Right - 1, r.Top, r.Right, r.Bottom}, c);
}

void TCanvas::Rectangle(const TRect& r) {
  if (Pen.Style == TPenStyle::psClear || Pen.Width < 1) {
    // GDI: without a pen the filled rectangle is one pixel smaller to the right and below.
    FillRect({r.Left, r.Top, r.Right - 1, r.Bottom - 1});
    return;
  }
  // The border lies wholly inside r and the fill covers only what it leaves free. The clamps keep
  // a thick pen within a small rectangle: with height 3 and width 5 the top strip ends at row 3,
  // not 5.
  const int w = std::max(1, Pen.Width);
  FillRect({r.Left + w, r.Top + w, r.Right - w, r.Bottom - w});
  const TColor c = Pen.Color;
  FillSpan({r.Left, r.Top, r.Right, std::min(r.Bottom, r.Top + w)}, c);
  FillSpan({r.Left, std::max(r.Top, r.Bottom - w), r.Right, r.Bottom}, c);
  FillSpan({r.Left, r.Top, std::min(r.Right, r.Left + w), r.Bottom}, c);
  FillSpan({std::max(r.Left, r.Right - w), r.Top, r.Right, r.Bottom}, c);
}

namespace {
QPen QtPen(const TPen& pen) {
  if (pen.Style == TPenStyle::psClear) return QPen(Qt::NoPen);
  QPen p(ToQColor(pen.Color));
  // Qt takes width 0 as a cosmetic pen, so the width is at least 1. Flat caps keep line ends from
  // reaching past the end points, and styles without a case below stay solid.
  p.setWidth(std::max(1, pen.Width));
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  switch (pen.Style) {
    case TPenStyle::psDash: p.setStyle(Qt::DashLine); break;
    case TPenStyle::psDot: p.setStyle(Qt::DotLine); break;
    case TPenStyle::psDashDot: p.setStyle(Qt::DashDotLine); break;
    default: break;
  }
  return p;
}
QBrush QtBrush(const TBrush& brush) {
  return brush.Style == TBrushStyle::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush.Color));
}
QPolygon QtPolygon(const std::vector<TPoint>& points) {
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  return poly;
}
}  // namespace

void TCanvas::Ellipse(const TRect& r) {
  if (r.IsEmpty() || image_->isNull()) return;
  QPainter& p = Painter();
  p.setPen(QtPen(Pen));
  p.setBrush(QtBrush(Brush));
  // Qt's one-pixel outline reaches one column and row beyond the rectangle it is given. For an r
  // 10 wide, a width of 9 makes the outline cover exactly 10 columns.
  p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
}

void TCanvas::MoveTo(int x, int y) { penPos_ = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  // The position moves even if nothing is drawn, so that a following LineTo starts from the right
  // point.
  penPos_ = {x, y};
  if (Pen.Style == TPenStyle::psClear || image_->isNull()) return;
  // Differences in 64 bits: the ends may lie anywhere in the int range.
  const int64_t dx = std::abs(int64_t(x) - from.X), dy = -std::abs(int64_t(y) - from.Y);
  // A line longer than any canvas would walk billions of pixels outside it: Qt's painter
  // clips it first.
  constexpr int64_t kLongestWalk = 1 << 16;
  // Only solid one-pixel lines of at most 65536 steps along each axis are walked by hand; styled,
  // wide or longer ones go to Qt.
  if (Pen.Style != TPenStyle::psSolid || Pen.Width > 1 || dx > kLongestWalk || -dy > kLongestWalk) {
    QPainter& p = Painter();
    p.setPen(QtPen(Pen));
    p.drawLine(QLineF(from.X, from.Y, x, y));
    return;
  }
  // Bresenham from the start up to, not including, the end point.
  int x0 = from.X, y0 = from.Y;
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  // err weighs the two axes against each other. From (0, 0) to (3, 1), dx = 3, dy = -1 and err
  // starts at 2. The walk paints (0, 0) and (1, 0), steps in y as well when e2 = 2 is not above
  // dx, paints (2, 1) and stops on reaching (3, 1).
  int64_t err = dx + dy;
  while (x0 != x || y0 != y) {
    FillSpan({x0, y0, x0 + 1, y0 + 1}, Pen.Color);
    const int64_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.empty() || image_->isNull()) return;
  QPainter& p = Painter();
  p.setPen(QtPen(Pen));
  p.setBrush(QtBrush(Brush));
  // The outline is closed by Qt. With the odd-even rule, an area that the outline encloses twice
  // stays unfilled.
  p.drawPolygon(QtPolygon(points), Qt::OddEvenFill);
}

// Each segment leaves its end point to the next one, so with a thin pen the corners are painted
// once and the very last point not at all. The pen position ends on that last point.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
}

// ---- Text ------------------------------------------------------------------------------------
int TCanvas::TextWidth(const QString& text) { return QFontMetrics(Font.ToQFont()).horizontalAdvance(text); }
// The height is that of one line in the current font, whatever the text contains.
int TCanvas::TextHeight(const QString&) { return QFontMetrics(Font.ToQFont()).height(); }

void TCanvas::TextOut(int x, int y, const QString& text) {
  if (image_->isNull()) return;
  const QFont font = Font.ToQFont();
  const QFontMetrics fm(font);
  // A brush that is not clear paints the background behind the text first, over its advance width
  // and line height.
  if (Brush.Style != TBrushStyle::bsClear) FillSpan(Bounds(x, y, fm.horizontalAdvance(text), fm.height()), Brush.Color);
  QPainter& p = Painter();
  p.setFont(font);
  p.setPen(ToQColor(Font.Color));
  // y is the top of the line, while Qt places text by its baseline, hence the ascent.
  p.drawText(x, y + fm.ascent(), text);
  penPos_ = {x + fm.horizontalAdvance(text), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text) {
  if (image_->isNull()) return;
  // Saves the whole state because the clip is narrowed to r for this call only.
  SaveDC();
  if (Brush.Style != TBrushStyle::bsClear) FillSpan(r, Brush.Color);
  IntersectClipRect(r);
  const TBrushStyle style = Brush.Style;
  // r has been filled already, so TextOut must not paint a background of its own.
  Brush.Style = TBrushStyle::bsClear;
  TextOut(x, y, text);
  Brush.Style = style;
  // Level -1 is the state saved above. This also takes back the pen position that TextOut moved.
  RestoreDC(-1);
}

namespace {
// The text as shown with prefix characters: "&x" shows x, "&&" one '&'.
QString StripPrefix(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    // A '&' at the very end has nothing to mark and is kept: "&File && Co&" becomes "File & Co&".
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}
}  // namespace

// Translates the flags to Qt's, shortens the text if an ellipsis is asked for, then either
// measures or draws. With DT_CALCRECT nothing is painted and r receives the size; the result is
// the text height in both cases.
int TCanvas::DrawText(const QString& text, TRect& r, unsigned flags) {
  const QFont font = Font.ToQFont();
  const QFontMetrics fm(font);
  int qt = 0;
  qt |= (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  qt |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (flags & DT_SINGLELINE) qt |= Qt::TextSingleLine;
  // DT_SINGLELINE wins over DT_WORDBREAK.
  if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)) qt |= Qt::TextWordWrap;
  if (flags & DT_EXPANDTABS) qt |= Qt::TextExpandTabs;
  if (!(flags & DT_NOPREFIX)) qt |= Qt::TextShowMnemonic;
  QString shown = text;
  if (flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    // Shortened to the width r has on entry, so a caller that measures with an ellipsis flag must
    // still pass a real width. The mnemonic flag keeps '&' marks out of the measured width.
    shown = fm.elidedText(text, (flags & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight, std::max(0, r.Width()),
                          qt & Qt::TextShowMnemonic);
  }
  // Text that is not wrapped is measured line by line. For "ab\nabcd" the width is that of "abcd"
  // and the height is two line heights.
  if ((flags & DT_CALCRECT) && !(qt & Qt::TextWordWrap)) {
    // GDI's extent: the widest line's advance, one line height per line.
    const QStringList lines = (flags & DT_SINGLELINE) ? QStringList{shown} : shown.split('\n');
    int w = 0;
    for (QString line : lines) {
      if (qt & Qt::TextShowMnemonic) line = StripPrefix(line);
      w = std::max(w, fm.horizontalAdvance(line));
    }
    r.Right = r.Left + w;
    r.Bottom = r.Top + fm.height() * static_cast<int>(lines.size());
    return fm.height() * static_cast<int>(lines.size());
  }
  if (flags & DT_CALCRECT) {
    const int width = (qt & Qt::TextWordWrap) ? std::max(1, r.Width()) : 1 << 20;
    // For wrapped text the width of r limits the lines and the height is practically open.
    // Alignment is left out because only the size of the result is used; r then shrinks or grows
    // to it.
    const QRect b = fm.boundingRect(QRect(r.Left, r.Top, width, 1 << 20), qt & ~(Qt::AlignHCenter | Qt::AlignRight |
                                                                                   Qt::AlignVCenter | Qt::AlignBottom),
                                    shown);
    r.Right = r.Left + b.width();
    r.Bottom = r.Top + b.height();
    return b.height();
  }
  if (image_->isNull()) return 0;
  QPainter& p = Painter();
  const QRect box = ToQRect(r);
  const QRect used = fm.boundingRect(box, qt, shown);
  // The background covers just the area the aligned text takes up, cut to r unless DT_NOCLIP is
  // given.
  if (Brush.Style != TBrushStyle::bsClear) FillSpan(IntersectRect(FromQRect(used), (flags & DT_NOCLIP) ? FromQRect(used) : r), Brush.Color);
  p.save();
  // The rectangle narrows an active canvas clip instead of replacing it. save() and restore()
  // bring the painter back to the canvas clip afterwards.
  if (!(flags & DT_NOCLIP)) p.setClipRect(box, clipped_ ? Qt::IntersectClip : Qt::ReplaceClip);
  p.setFont(font);
  p.setPen(ToQColor(Font.Color));
  p.drawText(box, qt, shown);
  p.restore();
  return used.height();
}

// ---- Pixels and pictures ------------------------------------------------------------------------
TColor TCanvas::Pixel(int x, int y) {
  Release();
  if (!image_->valid(x, y)) return -1;  // CLR_INVALID
  const QRgb c = image_->pixel(x, y);
  return RGB(qRed(c), qGreen(c), qBlue(c));
}

void TCanvas::SetPixel(int x, int y, TColor c) { FillSpan({x, y, x + 1, y + 1}, c); }

void TCanvas::Draw(int x, int y, const QImage& image) {
  StretchDraw(Bounds(x, y, image.width(), image.height()), image);
}

// Source mode copies the pixels with their alpha and does not blend. Smooth scaling is off, so a
// stretched image takes the nearest pixels.
void TCanvas::StretchDraw(const TRect& r, const QImage& image) {
  if (r.IsEmpty() || image.isNull() || image_->isNull()) return;
  QPainter& p = Painter();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(ToQRect(r), image);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  // The source painter is ended before its image is read. The part is copied out before anything
  // is drawn, so both canvases may be the same one and the areas may overlap.
  source.Release();
  // QImage::copy fills the part outside the source with zeros rather than reading beyond it.
  const QImage part = source.image_->copy(ToQRect(src));
  StretchDraw(dest, part);
}

// ---- Clipping and saved states -----------------------------------------------------------------
TRect TCanvas::ClipRect() const {
  const QRect all = image_->rect();
  return FromQRect(clipped_ ? clip_.boundingRect() : all);
}

// Replaces the earlier clip, whereas IntersectClipRect narrows it.
void TCanvas::SelectClipRect(const TRect& r) {
  clipped_ = true;
  clip_ = QRegion(ToQRect(r)).intersected(image_->rect());
  ApplyClip();
}

void TCanvas::IntersectClipRect(const TRect& r) {
  // No clip means the whole image, so the region must start from that; an empty one would leave
  // nothing to intersect or subtract.
  if (!clipped_) clip_ = QRegion(image_->rect());
  clipped_ = true;
  clip_ = clip_.intersected(ToQRect(r));
  ApplyClip();
}

void TCanvas::ExcludeClipRect(const TRect& r) {
  if (!clipped_) clip_ = QRegion(image_->rect());
  clipped_ = true;
  clip_ = clip_.subtracted(ToQRect(r));
  ApplyClip();
}

void TCanvas::ResetClip() {
  clipped_ = false;
  clip_ = QRegion();
  ApplyClip();
}

// For code that writes pixels itself, as AlphaBlend does, and so gets no clipping from a painter.
bool TCanvas::InClip(int x, int y) const {
  return image_->valid(x, y) && (!clipped_ || clip_.contains(QPoint(x, y)));
}

// Returns the level of the saved state, counted from 1, which RestoreDC accepts.
int TCanvas::SaveDC() {
  saved_.push_back({Pen, Brush, Font, penPos_, clipped_, clip_});
  return static_cast<int>(saved_.size());
}

bool TCanvas::RestoreDC(int level) {
  const int count = static_cast<int>(saved_.size());
  // Negative levels count back from the newest: with three saved states, -1 means 3 and -2 means
  // 2. Level 0 and levels beyond the stack change nothing and return false.
  if (level < 0) level = count + 1 + level;
  if (level < 1 || level > count) return false;
  // Copied out first, because the resize below removes this state together with the ones saved
  // after it.
  const State s = saved_[level - 1];
  saved_.resize(level - 1);
  Pen = s.pen;
  Brush = s.brush;
  Font = s.font;
  penPos_ = s.penPos;
  clipped_ = s.clipped;
  clip_ = s.clip;
  ApplyClip();
  return true;
}

// ---- Blits -------------------------------------------------------------------------------------
namespace {

// The part of the source rectangle inside the image and the matching part of the destination
// rectangle (scaled when the two differ in size). False when nothing is left.
bool ClipToSource(const QImage& source, const TRect& srcRect, const TRect& destRect, TRect* src, TRect* dest) {
  if (srcRect.IsEmpty() || destRect.IsEmpty() || source.isNull()) return false;
  const TRect inside = IntersectRect(srcRect, Bounds(0, 0, source.width(), source.height()));
  if (inside.IsEmpty()) return false;
  // 64 bits, because an offset times a size in the scaling below may exceed the int range.
  const int64_t sw = srcRect.Width(), sh = srcRect.Height();
  const int64_t dw = destRect.Width(), dh = destRect.Height();
  *src = inside;
  // Shifts each edge in proportion. Source columns -10 to 10 drawn to 100 to 140 are scaled by
  // two; the image starts at column 0, so the left edge moves to 100 + 10 * 40 / 20 = 120 and the
  // right one stays at 140.
  dest->Left = destRect.Left + static_cast<int>((inside.Left - srcRect.Left) * dw / sw);
  dest->Right = destRect.Left + static_cast<int>((inside.Right - srcRect.Left) * dw / sw);
  dest->Top = destRect.Top + static_cast<int>((inside.Top - srcRect.Top) * dh / sh);
  dest->Bottom = destRect.Top + static_cast<int>((inside.Bottom - srcRect.Top) * dh / sh);
  // When scaling down, the integer division can leave no pixel at all.
  return !dest->IsEmpty();
}

// The source part in 32-bit B G R A bytes, stretched to the size by nearest pixel.
QImage SourcePart(const QImage& source, const TRect& src, int width, int height) {
  // The copy has its own pixels, so the reinterpretation below and the changes in TransparentBlt
  // do not reach the caller's image.
  QImage part = source.copy(ToQRect(src));
  // Bytes are taken as they stand: a premultiplied source must not be converted again.
  if (part.format() != QImage::Format_ARGB32 && part.format() != QImage::Format_ARGB32_Premultiplied)
    part = part.convertToFormat(QImage::Format_ARGB32);
  else
    part.reinterpretAsFormat(QImage::Format_ARGB32);
  if (part.width() != width || part.height() != height)
    part = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return part;
}

}  // namespace

void BitBlt(TCanvas& dest, int x, int y, int w, int h, TCanvas& source, int sx, int sy) {
  source.Release();
  TRect src, dst;
  if (!ClipToSource(*source.Image(), Bounds(sx, sy, w, h), Bounds(x, y, w, h), &src, &dst)) return;
  if (dest.Image()->isNull()) return;
  // A copy taken before the destination painter opens, so a canvas can be scrolled onto itself.
  // Both rectangles have the same size, hence no scaling.
  const QImage part = source.Image()->copy(ToQRect(src));
  QPainter& p = dest.Painter();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(dst.Left, dst.Top), part);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TransparentBlt(TCanvas& dest, const TRect& destRect, const QImage& source, const TRect& srcRect,
                    TColor colorKey) {
  TRect src, dst;
  if (!ClipToSource(source, srcRect, destRect, &src, &dst) || dest.Image()->isNull()) return;
  QImage part = SourcePart(source, src, dst.Width(), dst.Height());
  // System colours are resolved before the comparison. Nearest-pixel scaling mixes no colours, so
  // the key can still be matched after stretching.
  const QRgb key = qRgb(GetRValue(ColorToRGB(colorKey)), GetGValue(ColorToRGB(colorKey)), GetBValue(ColorToRGB(colorKey)));
  // Alpha is left out of the comparison. A pixel in the key colour becomes 0 and shows the
  // destination, while any other is made opaque: 0x00123456 turns into 0xFF123456.
  for (int yy = 0; yy < part.height(); ++yy) {
    auto* row = reinterpret_cast<QRgb*>(part.scanLine(yy));
    for (int xx = 0; xx < part.width(); ++xx)
      row[xx] = (row[xx] & 0xFFFFFF) == (key & 0xFFFFFF) ? 0 : (row[xx] | 0xFF000000u);
  }
  QPainter& p = dest.Painter();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QPoint(dst.Left, dst.Top), part);
}

// Blends by hand, byte by byte, so the painter is ended first and the clip is tested here.
// SourceConstantAlpha fades the whole source; with AC_SRC_ALPHA the source's own alpha counts as
// well.
void AlphaBlend(TCanvas& dest, const TRect& destRect, const QImage& source, const TRect& srcRect,
                TBlendFunction blend) {
  TRect src, dst;
  QImage* target = dest.Image();
  if (!ClipToSource(source, srcRect, destRect, &src, &dst) || target->isNull()) return;
  const QImage part = SourcePart(source, src, dst.Width(), dst.Height());
  dest.Release();
  // Besides applying the clip, this keeps rows and columns within the target, since both pointers
  // are computed without further checks.
  const TRect clip = IntersectRect(dest.ClipRect(), dst);
  const QImage::Format format = target->format();
  const bool bytes4 = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32 ||
                      format == QImage::Format_ARGB32_Premultiplied;
  // A target in another format is converted in place and stays ARGB32 afterwards.
  if (!bytes4 && format != QImage::Format_BGR888) *target = target->convertToFormat(QImage::Format_ARGB32);
  const int step = (target->format() == QImage::Format_BGR888) ? 3 : 4;
  const int k = blend.SourceConstantAlpha;
  const bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
  // Divides by 255 to the nearest value: 200 * 128 = 25600 gives 25727 / 255 = 100.
  auto round255 = [](int v) { return (v + 127) / 255; };
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    // part begins at dst, but the visible area may begin later. If dst.Left is -5 and clip.Left is
    // 0, five pixels, or 20 bytes, are skipped.
    const uint8_t* s = part.constScanLine(y - dst.Top) + 4 * (clip.Left - dst.Left);
    uint8_t* d = target->scanLine(y) + step * clip.Left;
    for (int x = clip.Left; x < clip.Right; ++x, s += 4, d += step) {
      if (!dest.InClip(x, y)) continue;
      if (perPixel) {
        // The source colours are expected to be premultiplied, so they are scaled by k alone. With
        // s = 100, alpha 128, k = 255 and d = 200, a is 128 and the result is 100 + round255(200 *
        // 127) = 200. The limit of 255 stops a sum from wrapping when it is cast to a byte.
        const int a = round255(s[3] * k);
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, round255(s[c] * k) + round255(d[c] * (255 - a))));
        if (step == 4) d[3] = static_cast<uint8_t>(std::min(255, a + round255(d[3] * (255 - a))));
      } else {
        // One weight for the whole source; in a 4-byte target the fourth byte is mixed like the
        // colours.
        for (int c = 0; c < std::min(step, 4); ++c) d[c] = static_cast<uint8_t>(round255(s[c] * k + d[c] * (255 - k)));
      }
    }
  }
}

// ---- Bitmap ------------------------------------------------------------------------------------
TBitmap::TBitmap() : canvas_(&image_) {}
TBitmap::TBitmap(int width, int height, TPixelFormat format) : format_(format), canvas_(&image_) {
  SetSize(width, height);
}
// The painter has to end while the image it draws on still exists.
TBitmap::~TBitmap() { canvas_.Release(); }

// BGR888 keeps the bytes in the order blue, green, red, which AlphaBlend relies on when it pairs
// them with 32-bit pixels.
QImage::Format TBitmap::QtFormat(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf24bit: return QImage::Format_BGR888;
    case TPixelFormat::pfDevice: return QImage::Format_RGB32;
    default: return QImage::Format_ARGB32;
  }
}

// Same size and format keep the pixels; any other change gives a new white image and loses the old
// content. A size of zero or less leaves a null image, for which the drawing calls return early.
void TBitmap::SetSize(int width, int height) {
  canvas_.Release();
  if (width <= 0 || height <= 0) {
    image_ = QImage();
    return;
  }
  if (width == image_.width() && height == image_.height() && image_.format() == QtFormat(format_)) return;
  image_ = QImage(width, height, QtFormat(format_));
  image_.fill(Qt::white);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  format_ = format;
  // Read before the image is dropped, as they would be 0 afterwards. The content is not converted;
  // the new image starts white.
  const int w = Width(), h = Height();
  image_ = QImage();
  SetSize(w, h);
}

// Null for a row outside the image. The pointer holds only until the image is replaced, for
// instance by SetSize or Assign, so fetch it again after those.
uint8_t* TBitmap::ScanLine(int y) {
  canvas_.Release();
  if (y < 0 || y >= image_.height()) return nullptr;
  return image_.scanLine(y);
}

// Ending the painter first completes the drawing. The result refers to the live image, so copy it
// if later drawing must not show.
const QImage& TBitmap::Image() {
  canvas_.Release();
  return image_;
}

void TBitmap::Assign(const QImage& image) {
  canvas_.Release();
  // Recorded along with the converted image, so that a later SetSize to the same size finds a
  // matching format and keeps the pixels.
  format_ = TPixelFormat::pf32bit;
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

void TBitmap::Clear() {
  canvas_.Release();
  // Pixel value 0 is transparent in ARGB32 and black in the formats without alpha, in contrast to
  // the white of a new image.
  image_.fill(0);
}

bool TBitmap::LoadFromFile(const QString& path) {
  QImage loaded(path);
  // A file that cannot be read leaves the current bitmap untouched.
  if (loaded.isNull()) return false;
  Assign(loaded);
  return true;
}

bool TBitmap::SaveToFile(const QString& path) { return Image().save(path); }

// ---- Picture and image list --------------------------------------------------------------------
bool TPicture::LoadFromFile(const QString& path) {
  QImage loaded(path);
  if (loaded.isNull()) return false;
  // The picture keeps the format of the file, while TBitmap converts to 32 bits.
  image_ = loaded;
  return true;
}

// Takes over the size and the images but not the registered handlers: those belong to this list
// and are told of the change.
TImageList& TImageList::operator=(const TImageList& other) {
  width_ = other.width_;
  height_ = other.height_;
  images_ = other.images_;
  Change();
  return *this;
}

TImageList::~TImageList() {
  // One at a time: a handler may remove its own notification, or destroy another holder
  // whose notification must then not run.
  freeNotify_.TakeEach();
}

// client is the key for removal. A holder that dies before the list has to remove its handler, or
// the destructor would call it later.
void TImageList::FreeNotification(const void* client, std::function<void()> handler) {
  freeNotify_.Set(client, std::move(handler));
}

void TImageList::RemoveFreeNotification(const void* client) { freeNotify_.Remove(client); }

void TImageList::RegisterChanges(const void* client, std::function<void()> handler) {
  changeNotify_.Set(client, std::move(handler));
}

void TImageList::UnRegisterChanges(const void* client) { changeNotify_.Remove(client); }

void TImageList::Change() {
  // A handler may destroy this list. The weak pointer lives on the stack and expires with the
  // list, so the test passed to Call can still be answered.
  const std::weak_ptr<int> alive = alive_;
  changeNotify_.Call([&alive] { return alive.expired(); });
}

// Images are stretched to the size of the list without regard to their proportions and stored as
// ARGB32.
int TImageList::Add(const QImage& image) {
  images_.push_back(image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32));
  // Taken before Change, because a handler may add or clear images and so alter the count.
  const int index = Count() - 1;
  Change();
  return index;
}

void TImageList::Clear() {
  images_.clear();
  Change();
}

// An index out of range gives a null image.
QImage TImageList::Get(int index) const {
  return index >= 0 && index < Count() ? images_[index] : QImage();
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count() || canvas.Image()->isNull()) return;
  QPainter& p = canvas.Painter();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Disabled images are drawn at half strength. The opacity goes back to 1 below, as the canvas
  // uses the same painter for whatever comes next.
  p.setOpacity(enabled ? 1.0 : 0.5);
  p.drawImage(QPoint(x, y), images_[index]);
  p.setOpacity(1.0);
}

}  // namespace vcl
