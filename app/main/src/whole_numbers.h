#pragma once
// Doubles from outside (a reader's times, the player's position, the image view's coordinates)
// as whole numbers: truncated toward zero and held to the range of the type, 0 for what is no
// number. A value that fits comes out as a plain truncation would give it; one past the range
// never reaches a conversion that cannot hold it.
#include <cmath>
#include <cstdint>
#include <limits>

namespace orb {

template <class Int>
Int TruncatedWhole(double v) {
  using Limits = std::numeric_limits<Int>;
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(v);
  // Both bounds are powers of two (or one less, exact for 32 bits): at or beyond them the
  // value does not fit.
  if (t <= static_cast<double>(Limits::min())) return Limits::min();
  if (t >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<Int>(t);
}

}  // namespace orb
