/*
 * Collects the drawing helpers of the timeline: solid fills, frames, dashed lines, aligned text
 * and skin pictures. Frames and dashes are built from FillOpaque, which leaves the canvas brush as
 * it found it. Text goes through AlignedLineRect for its placement; the readable variant first
 * measures the ground under the text, picks a colour and then hands over to DrawAlignText.
 * DrawSkinRect checks the skin's geometry before it passes the work to the skin library.
 */
#include "timeline/orb_draw_utils.h"

#include <algorithm>
#include <cstdlib>

#include "skin/skin_controls.h"

namespace orb::tl {

void FillOpaque(TCanvas& canvas, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  // The whole brush is saved and put back, so callers can mix fills with their own brush settings.
  const vcl::TBrush saved = canvas.Brush;
  canvas.Brush.Color = vcl::ColorToRGB(color);
  canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
  canvas.FillRect(r);
  canvas.Brush = saved;
}

// A frame that is not flat looks raised: light at the top and left, dark at the right and bottom.
// The top right pixel belongs to the light row, the bottom left one to the dark row, so no corner
// depends on the drawing order.
void DrawFrameRect(TCanvas& canvas, TColor color, bool flat, const TRect& r) {
  const TColor light = flat ? color : vcl::clBtnHighlight;
  const TColor dark = flat ? color : vcl::clBtnShadow;
  FillOpaque(canvas, {r.Left, r.Top, r.Right, r.Top + 1}, light);
  FillOpaque(canvas, {r.Left, r.Top, r.Left + 1, r.Bottom - 1}, light);
  FillOpaque(canvas, {r.Right - 1, r.Top + 1, r.Right, r.Bottom}, dark);
  FillOpaque(canvas, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, dark);
}

TColor ColorChannelsChange(TColor color, int delta) {
  const TColor c = vcl::ColorToRGB(color);
  int ch[3] = {vcl::GetRValue(c), vcl::GetGValue(c), vcl::GetBValue(c)};
  // A delta past what a channel can move saturates before the sum, so INT_MAX and INT_MIN clamp too.
  const int d = std::clamp(delta, -256, 256);
  for (int& v : ch) {
    v += d;
    // A channel can pass just the limit that the delta moves towards: 200 + 90 = 290 becomes 255,
    // and 20 - 30 = -10 becomes 0.
    if (delta > 0) {
      if (v > 255) v = 255;
    } else if (v < 0) {
      v = 0;
    }
  }
  return vcl::RGB(ch[0], ch[1], ch[2]);
}

bool CompareRect(const TRect& a, const TRect& b) { return a == b; }

void DrawDotVertLineRect(TCanvas& canvas, int x, int top, int bottom, long dash, TColor color) {
  // Zero or less means a solid line; in the loop below such a dash would not advance y.
  if (dash <= 0) {
    FillOpaque(canvas, {x, top, x + 1, bottom}, color);
    return;
  }
  // In 64 bits with the dash cut to the int range, so a dash near LONG_MAX neither wraps nor spins.
  const long long d = std::min<long long>(dash, INT_MAX);
  // Each step covers a dash and an equal gap: a dash of 3 from top 0 fills rows 0 to 2, then 6 to
  // 8.
  for (long long y = top; y < bottom; y += 2 * d)
    FillOpaque(canvas, {x, int(y), x + 1, int(std::min<long long>(y + d, INT_MAX))}, color);
}

// Works like the vertical version, but the line is two pixels thick instead of one.
void DrawDotHorizontLineRect(TCanvas& canvas, int y, int left, int right, long dash, TColor color) {
  if (dash <= 0) {
    FillOpaque(canvas, {left, y, right, y + 2}, color);
    return;
  }
  const long long d = std::min<long long>(dash, INT_MAX);
  for (long long x = left; x < right; x += 2 * d)
    FillOpaque(canvas, {int(x), y, int(std::min<long long>(x + d, INT_MAX)), y + 2}, color);
}

namespace {
// The rectangle DrawText places the line in, and its horizontal format.
TRect AlignedLineRect(const TRect& rect, const vcl::TFont& font, TOrbAlignStyle align, unsigned& format) {
  // A VCL font height may be negative, hence the absolute value. In a rectangle from 0 to 30 with
  // height 12 the line starts at 15 - 6 - 2 = 7 when centred and at 30 - 12 - 2 = 16 at the
  // bottom. The range tests on align rely on the enumerators of one row being consecutive.
  const int h = std::abs(font.Height);
  TRect r = rect;
  if (align >= alsLeftCenter && align <= alsRightCenter)
    r.Top = rect.Top + (rect.Bottom - rect.Top) / 2 - h / 2 - 2;
  else if (align >= alsLeftBottom && align <= alsRightBottom)
    r.Top = rect.Bottom - h - 2;
  format = vcl::DT_LEFT;
  if (align == alsCenterTop || align == alsCenterCenter || align == alsCenterBottom) format = vcl::DT_CENTER;
  if (align == alsRightTop || align == alsRightCenter || align == alsRightBottom) format = vcl::DT_RIGHT;
  return r;
}
}  // namespace

void DrawAlignText(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont* font,
                   TOrbAlignStyle align) {
  if (!font) return;
  unsigned format = 0;
  TRect r = AlignedLineRect(rect, *font, align, format);
  // The clear brush keeps the background behind the letters. Brush and font are set before the
  // test for empty text, so they stay on the canvas in that case too.
  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  canvas.Font = *font;
  if (text.isEmpty()) return;
  canvas.DrawText(text, r, format | vcl::DT_SINGLELINE | vcl::DT_NOPREFIX);
}

TRect AlignTextRect(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont& font,
                    TOrbAlignStyle align) {
  unsigned format = 0;
  const TRect r = AlignedLineRect(rect, font, align, format);
  canvas.Font = font;
  const int w = canvas.TextWidth(text), h = canvas.TextHeight(text);
  // Between 10 and 110 a text 40 wide starts at 40 when centred and at 70 when right-aligned.
  const int left = format == vcl::DT_CENTER ? (r.Left + r.Right - w) / 2 : format == vcl::DT_RIGHT ? r.Right - w : r.Left;
  return {left, r.Top, left + w, r.Top + h};
}

void DrawReadableAlignText(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont* font,
                           TOrbAlignStyle align, const skin::TspSkinColors& colours) {
  // The text colours a control's font and a plain font start with: nobody chose them.
  const bool unchosen = font && (font->Color == vcl::clBtnText || font->Color == vcl::clWindowText);
  // A colour that was chosen on purpose is drawn unchanged.
  if (!font || text.isEmpty() || !unchosen) {
    DrawAlignText(canvas, text, rect, font, align);
    return;
  }
  // The average of the pixels under the text, inside the rectangle and the picture.
  const TRect box = AlignTextRect(canvas, text, rect, *font, align);
  canvas.Release();
  const QImage& image = *canvas.Image();
  // The sampled box is cut to the text, the rectangle and the image, so pixel() gets no coordinate
  // outside the picture.
  const int l = std::max({box.Left, rect.Left, 0}), r = std::min({box.Right, rect.Right, image.width()});
  const int t = std::max({box.Top, rect.Top, 0}), b = std::min({box.Bottom, rect.Bottom, image.height()});
  long long sum[3] = {0, 0, 0}, n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      const QRgb p = image.pixel(x, y);
      sum[0] += qRed(p);
      sum[1] += qGreen(p);
      sum[2] += qBlue(p);
      ++n;
    }
  vcl::TFont readable = *font;
  // With no pixel to sample, the division is skipped and the font's own colour stays.
  if (n > 0) {
    const TColor ground = vcl::RGB(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
    readable.Color = skin::ReadableTextColour(colours, ground, font->Color);
  }
  DrawAlignText(canvas, text, rect, &readable, align);
}

// All coordinates are relative to the skin part's top left corner, and its far edges are allowed:
// for a part 20 wide, X runs from 0 to 20.
bool CheckCorrectSkinRectParam(const TRect& skinRect, const TRect& cl, TPoint lt, TPoint rt, TPoint lb, TPoint rb) {
  const int w = skinRect.Width(), h = skinRect.Height();
  auto in = [](int v, int hi) { return v >= 0 && v <= hi; };
  if (!in(cl.Left, w) || !in(cl.Right, w) || !in(cl.Top, h) || !in(cl.Bottom, h)) return false;
  for (TPoint p : {lt, rt, lb, rb})
    if (!in(p.X, w) || !in(p.Y, h)) return false;
  return true;
}

void DrawSkinRect(const QImage* skin, TCanvas& dest, const TRect& destRect, const TRect& skinRect,
                  const TRect& clientRect, TPoint lt, TPoint rt, TPoint lb, TPoint rb) {
  if (!skin || destRect.Width() <= 0 || destRect.Height() <= 0 || clientRect.Width() <= 0 ||
      clientRect.Height() <= 0 || skinRect.Width() <= 0 || skinRect.Height() <= 0)
    return;
  if (!CheckCorrectSkinRectParam(skinRect, clientRect, lt, rt, lb, rb)) return;
  // The pack's nine-part routine keeps the corners and stretches edges and client to the size.
  // Corners larger than the destination are cut at its edges: nothing is drawn outside it.
  const int level = dest.SaveDC();
  dest.IntersectClipRect(destRect);
  skin::CreateSkinImage(dest, destRect, *skin, skinRect, lt, rt, lb, rb);
  dest.RestoreDC(level);
}

// Two corners define the other two and the client area: lt (4, 3) and rb (20, 15) give rt (20, 3),
// lb (4, 15) and the client {4, 3, 20, 15}.
void DrawSkinRect(const QImage* skin, TCanvas& dest, const TRect& destRect, const TRect& skinRect, TPoint lt,
                  TPoint rb) {
  DrawSkinRect(skin, dest, destRect, skinRect, {lt.X, lt.Y, rb.X, rb.Y}, lt, {rb.X, lt.Y}, {lt.X, rb.Y}, rb);
}

}  // namespace orb::tl
