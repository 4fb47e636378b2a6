#pragma once
// Orbdrawutils: the small drawing functions the timeline family shares. Every fill is opaque and
// goes to the canvas passed in; none keeps state.
#include <cstdint>

#include <QImage>
#include <QString>

#include "skin/skin_data.h"
#include "vcl/graphics.h"

namespace orb::tl {

using vcl::TCanvas;
using vcl::TColor;
using vcl::TPoint;
using vcl::TRect;

// The nine cells of a 3 x 3 grid plus none (which aligns like left-top).
enum TOrbAlignStyle : uint8_t {
  alsNone = 0, alsLeftTop, alsCenterTop, alsRightTop, alsLeftCenter, alsCenterCenter, alsRightCenter,
  alsLeftBottom, alsCenterBottom, alsRightBottom,
};

// Fills r with the colour (system colours resolved first) without touching pen or brush.
void FillOpaque(TCanvas& canvas, const TRect& r, TColor color);
// A frame one pixel wide inside the rectangle: top, left, right, bottom edge in this order.
// Flat: all in the colour; otherwise raised (highlight top and left, shadow right and bottom).
void DrawFrameRect(TCanvas& canvas, TColor color, bool flat, const TRect& rect);
// Adds delta to each of red, green and blue, clamped to 0..255; the result is plain RGB.
TColor ColorChannelsChange(TColor color, int delta);
bool CompareRect(const TRect& a, const TRect& b);
// A vertical line in column x, solid for dash <= 0, else dashes and gaps of dash pixels (the last
// dash may reach up to dash - 1 pixels past bottom). The colour stands for the canvas's
// background colour of the platform call.
void DrawDotVertLineRect(TCanvas& canvas, int x, int top, int bottom, long dash, TColor color);
// The horizontal counterpart, two rows thick (y and y + 1).
void DrawDotHorizontLineRect(TCanvas& canvas, int y, int left, int right, long dash, TColor color);
// One line of text in the rectangle, placed by the alignment; the vertical place comes from the
// font height only. Nothing without a font.
void DrawAlignText(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont* font,
                   TOrbAlignStyle align);
// The box DrawAlignText fills with the text (in the canvas's font once set to the given one).
TRect AlignTextRect(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont& font,
                    TOrbAlignStyle align);
// DrawAlignText for a caption on a skin's picture: while the font's colour is still a default
// one (the button or window text a control's or a plain font starts with), which nobody chose,
// it gives way to the skin's text colour that stands out 4.5 : 1 from what lies under the text
// (its average), where it does not itself; any other colour the application set is drawn as it is.
void DrawReadableAlignText(TCanvas& canvas, const QString& text, const TRect& rect, const vcl::TFont* font,
                           TOrbAlignStyle align, const skin::TspSkinColors& colours);
// Whether the client rectangle and the four points lie inside the skin piece (bounds inclusive).
bool CheckCorrectSkinRectParam(const TRect& skinRect, const TRect& clientRect, TPoint lt, TPoint rt, TPoint lb,
                               TPoint rb);
// Nine-part drawing of piece skinRect of the picture over destRect: corners unscaled, edges and
// client stretched. Nothing for an empty rectangle or geometry outside the piece.
void DrawSkinRect(const QImage* skin, TCanvas& dest, const TRect& destRect, const TRect& skinRect,
                  const TRect& clientRect, TPoint lt, TPoint rt, TPoint lb, TPoint rb);
// The short form: corners from two points, the client rectangle between them.
void DrawSkinRect(const QImage* skin, TCanvas& dest, const TRect& destRect, const TRect& skinRect, TPoint lt,
                  TPoint rb);

}  // namespace orb::tl
