#pragma once
// Reference resizes computed straight from the published formulas, one destination pixel at
// a time, for comparison with the resampler's row kernels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "resampler/resampler.h"
#include "test_image.h"

namespace ref {

constexpr double kEps = 1e-7;

// Source positions of the destination columns (or rows), in ROI coordinates, reached by
// repeated addition; nearest samples pixel centres, the others align the corners.
inline std::vector<double> Positions(bool nearest, double factor, int32_t roiExtent, int32_t count,
                                     double shift = 0.0) {
  const double scaled = factor * roiExtent;
  double p = nearest ? 0.5 / factor : 0.0;
  const double step = nearest ? 1.0 / factor : (scaled > 1.0 ? (roiExtent - 1) / (scaled - 1.0) : 0.0);
  p += shift;
  std::vector<double> out;
  for (int32_t i = 0; i < count; ++i, p += step) out.push_back(p);
  return out;
}

inline int32_t Extent(double factor, int32_t roiExtent, int32_t dstExtent) {
  const double v = factor * roiExtent + kEps;
  if (v >= dstExtent) return dstExtent;
  const int32_t k = static_cast<int32_t>(v);
  return k > 0 ? k : 1;
}

// Lagrange cubic through (-1, q0), (0, q1), (1, q2), (2, q3), evaluated at t.
inline double Lagrange(double q0, double q1, double q2, double q3, double t) {
  return q0 * (t * (t - 1) * (t - 2)) / -6.0 + q1 * ((t + 1) * (t - 1) * (t - 2)) / 2.0 +
         q2 * ((t + 1) * t * (t - 2)) / -2.0 + q3 * ((t + 1) * t * (t - 1)) / 6.0;
}

inline double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}
inline double Window(double x) { return Sinc(x) * Sinc(x / 3.0); }

// The six weights of fraction f: the window sampled every 0.01 and read with linear
// interpolation, normalised to sum 1.
inline void LanczosWeights(double f, double w[6]) {
  double sum = 0;
  for (int k = 0; k < 6; ++k) {
    const double d = std::fabs((k - 2) - f);
    double v = 0;
    if (d < 3.0) {
      const double c = d * 100.0;
      const int i = static_cast<int>(c);
      const double t0 = Window(i / 100.0);
      const double t1 = Window((i + 1) / 100.0);
      v = t0 + (c - i) * (t1 - t0);
    }
    w[k] = v;
    sum += v;
  }
  for (int k = 0; k < 6; ++k) w[k] /= sum;
}

inline int32_t RoundClamp(double v) {
  const double t = std::trunc(v + 0.5000001);
  return static_cast<int32_t>(std::clamp(t, 0.0, 255.0));
}

struct Request {
  ResamplerRoi roi;
  double xFactor;
  double yFactor;
  int32_t dstWidth;
  int32_t dstHeight;
  double xShift = 0.0;  // added to the first column's and row's position
  double yShift = 0.0;
};

// Destination pixel (x, y), channel c, of a resize of src by the formulas of the method.
class Resize {
 public:
  Resize(const TestImage& src, const Request& r, int32_t interpolation) : src_(src), r_(r), interp_(interpolation) {
    roiW_ = std::min(r.roi.width, src.width - r.roi.x);
    roiH_ = std::min(r.roi.height, src.height - r.roi.y);
    tooSmall = r.xFactor * roiW_ + kEps < 0.5 || r.yFactor * roiH_ + kEps < 0.5;
    W = Extent(r.xFactor, roiW_, r.dstWidth);
    H = Extent(r.yFactor, roiH_, r.dstHeight);
    const bool nearest = interp_ == kResizeNearest;
    xs_ = Positions(nearest, r.xFactor, roiW_, W, r.xShift);
    ys_ = Positions(nearest, r.yFactor, roiH_, H, r.yShift);
  }
  int32_t W = 0;
  int32_t H = 0;
  bool tooSmall = false;  // a side under half a destination pixel

  int32_t Value(int32_t x, int32_t y, int32_t c) const {
    switch (interp_) {
      case kResizeNearest:
        // A position that reaches past the region takes its last column or row.
        return Sample(std::min(Base(xs_[x]), roiW_ - 1), std::min(Base(ys_[y]), roiH_ - 1), c);
      case kResizeLinear:
        return Linear(x, y, c);
      case kResizeCubic:
        return RoundClamp(Cubic(x, y, c));
      default:
        return RoundClamp(Lanczos(x, y, c));
    }
  }

 private:
  static int32_t Base(double p) { return static_cast<int32_t>(p + kEps); }
  // Sample at ROI coordinates.
  int32_t Sample(int32_t x, int32_t y, int32_t c) const { return src_.at(r_.roi.x + x, r_.roi.y + y, c); }
  int32_t ImageSample(int32_t ax, int32_t ay, int32_t c) const {
    ax = std::clamp(ax, 0, src_.width - 1);
    ay = std::clamp(ay, 0, src_.height - 1);
    return src_.at(ax, ay, c);
  }

  // Fixed point, 14-bit weights; at the image's last column or row the base moves back and
  // takes the whole weight on the second tap.
  int32_t Linear(int32_t x, int32_t y, int32_t c) const {
    int32_t k = Base(xs_[x]);
    uint32_t w1;
    if (r_.roi.x + k == src_.width - 1) {
      k -= 1;
      w1 = 16384;
    } else {
      w1 = static_cast<uint32_t>((xs_[x] - k) * 16384 + kEps);
    }
    int32_t j = Base(ys_[y]);
    uint32_t wy;
    if (r_.roi.y + j == src_.height - 1) {
      j -= 1;
      wy = 16384;
    } else {
      wy = static_cast<uint32_t>((ys_[y] - j) * 16384 + kEps);
    }
    auto h = [&](int32_t row) {
      return (static_cast<uint32_t>(Sample(k, row, c)) * (16384 - w1) + Sample(k + 1, row, c) * w1 + 128) >> 8;
    };
    return static_cast<int32_t>((h(j) * (16384 - wy) + h(j + 1) * wy + 524288) >> 20);
  }

  // The cubic through the four image samples around the position (the window moved inside
  // the image at its edges).
  double Cubic(int32_t x, int32_t y, int32_t c) const {
    const double px = r_.roi.x + xs_[x];
    const double py = r_.roi.y + ys_[y];
    const int32_t sx = std::clamp(r_.roi.x + Base(xs_[x]) - 1, 0, src_.width - 4);
    const int32_t sy = std::clamp(r_.roi.y + Base(ys_[y]) - 1, 0, src_.height - 4);
    const double tx = px - (sx + 1);
    const double ty = py - (sy + 1);
    double rows[4];
    for (int i = 0; i < 4; ++i) {
      rows[i] = Lagrange(src_.at(sx, sy + i, c), src_.at(sx + 1, sy + i, c), src_.at(sx + 2, sy + i, c),
                         src_.at(sx + 3, sy + i, c), tx);
    }
    return Lagrange(rows[0], rows[1], rows[2], rows[3], ty);
  }

  // Six taps per axis at base - 2 .. base + 3, taps beyond the image reading its edge.
  double Lanczos(int32_t x, int32_t y, int32_t c) const {
    const int32_t k = Base(xs_[x]);
    const int32_t j = Base(ys_[y]);
    double wx[6], wy[6];
    LanczosWeights(xs_[x] - k, wx);
    LanczosWeights(ys_[y] - j, wy);
    double sum = 0;
    for (int ty = 0; ty < 6; ++ty) {
      double row = 0;
      for (int tx = 0; tx < 6; ++tx) {
        row += wx[tx] * ImageSample(r_.roi.x + k - 2 + tx, r_.roi.y + j - 2 + ty, c);
      }
      sum += wy[ty] * row;
    }
    return sum;
  }

  const TestImage& src_;
  Request r_;
  int32_t interp_;
  int32_t roiW_ = 0;
  int32_t roiH_ = 0;
  std::vector<double> xs_;
  std::vector<double> ys_;
};

}  // namespace ref
