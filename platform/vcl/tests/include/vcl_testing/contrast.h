#pragma once
// WCAG 2's contrast ratio of two colours, for tests that check that text or a glyph reads on
// its ground (4.5 : 1 for ordinary text): relative luminances from the sRGB channels, 1 to 21.
#include <QColor>

#include <algorithm>
#include <cmath>

namespace vcl_testing {
inline double ContrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace vcl_testing
