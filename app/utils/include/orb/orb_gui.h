#pragma once
// OrbUTILS on the windowing layer: the icons of the program's system image list, and the text
// functions measuring with a canvas's real font.
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "orb/orb_text.h"
#include "vcl/graphics.h"

namespace OrbUTILS {

// The icon of an ImageIndex result at 16 (small) or 32 (large) pixels: the desktop's icon
// theme, else the style's standard file and folder icons. A null image for an index no
// ImageIndex gave.
QImage SystemIcon(int index, bool large);

// The width of a text drawn on the canvas with its current font; the canvas must outlive the
// function.
TextWidthFunction CanvasTextWidth(vcl::TCanvas& canvas);
std::string ClipString(std::string_view text, vcl::TCanvas& canvas, int maxWidth);
void ClipString(std::vector<std::string>* list, std::string_view text, vcl::TCanvas& canvas, int maxWidth,
                int maxLines);
int ClipString(std::string_view text, vcl::TCanvas& canvas, int maxWidth, int32_t ignored, int maxLines);

}  // namespace OrbUTILS
