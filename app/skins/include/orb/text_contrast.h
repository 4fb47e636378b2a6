#pragma once
// How text stands out where a control draws it, for the tests that hold the skins' text to the
// 4.5 : 1 of ordinary text: the control's picture taken with its text and without it; the
// pixels that differ are the text, and its ink (the drawn pixel that stands out most) is held
// against the mean of the ground under the text.
#include <algorithm>
#include <cmath>

#include <QColor>
#include <QImage>

#include "skin/skin_data.h"

namespace orb {

struct TextOnGround {
  int pixels = 0;  // the pixels that differ
  QColor ink, ground;
  double ratio = 0;
};

inline TextOnGround MeasureTextOnGround(const QImage& withText, const QImage& without) {
  TextOnGround m;
  const QImage a = withText.convertToFormat(QImage::Format_RGB32), b = without.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size()) return m;
  double r = 0, g = 0, bl = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        const QColor c = b.pixelColor(x, y);
        r += c.red(), g += c.green(), bl += c.blue();
        ++m.pixels;
      }
  if (m.pixels == 0) return m;
  m.ground = QColor(std::lround(r / m.pixels), std::lround(g / m.pixels), std::lround(bl / m.pixels));
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        const double ratio = skin::ContrastRatio(vcl::FromQColor(a.pixelColor(x, y)), vcl::FromQColor(m.ground));
        if (ratio > m.ratio) m.ratio = ratio, m.ink = a.pixelColor(x, y);
      }
  return m;
}

}  // namespace orb
