/*
 * Changes the brightness, contrast or gamma of a frame in place by mapping bytes through a
 * 256-entry table. The three public calls differ only in the kind they hand to Adjust, which
 * builds the table once and then runs the picture's rows through it. Each call overwrites the
 * colour space and size held in the object's fields.
 */
#include "video_frame_color_transform.h"

#include <algorithm>
#include <cmath>

#include "frame_rows.h"

namespace framekit {

namespace {

// Drops the fraction, so 72.5 gives 72. NaN and out-of-range values are dealt with first because
// converting them to a byte is undefined.
uint8_t ToByte(double x) {
  if (std::isnan(x) || x < 0) return 0;
  if (x > 255) return 255;
  return static_cast<uint8_t>(x);
}

}  // namespace

std::array<uint8_t, 256> ColorLevelTable(ColorAdjustment kind, int32_t level) {
  // Keeps the contrast divisor 256 - level at 1 or more.
  level = std::clamp(level, -255, 255);
  std::array<uint8_t, 256> table{};
  double k = 1, e = 1;
  // Level 128 gives k = 2, so 100 becomes 2 * (100 - 127.5) + 127.5 = 72.5, stored as 72.
  if (kind == ColorAdjustment::Contrast) k = level > 0 ? 256.0 / (256 - level) : 1 + level / 256.0;
  if (kind == ColorAdjustment::Gamma) {
    if (level > 0) {
      e = 1 / std::pow(255.0, level / 256.0);
    } else {
      // Level -128 gives p = 0.5 and e = 2, which darkens: 128 maps to 64.
      const double p = std::max(level / 256.0 + 1, 0.0001);
      e = 1 / p;
    }
  }
  for (int v = 0; v < 256; ++v) {
    double x = v;
    switch (kind) {
      case ColorAdjustment::Brightness:
        x = v + level;
        break;
      case ColorAdjustment::Contrast:
        x = k * (v - 127.5) + 127.5;
        break;
      case ColorAdjustment::Gamma:
        // 255 (v / 255)^e: the same curve as v^e * 255 / 255^e, without the overflow of 255^e
        // for large exponents, so that 0 and 255 stay where they are.
        x = 255 * std::pow(v / 255.0, e);
        break;
    }
    table[v] = ToByte(x);
  }
  return table;
}

HRESULT CQXVideoFrameColorTransform::AdjustBrightness(IQXUncompressedVideoFrame* f, LONG l) {
  return Adjust(f, ColorAdjustment::Brightness, l);
}
HRESULT CQXVideoFrameColorTransform::AdjustContrast(IQXUncompressedVideoFrame* f, LONG l) {
  return Adjust(f, ColorAdjustment::Contrast, l);
}
HRESULT CQXVideoFrameColorTransform::AdjustGamma(IQXUncompressedVideoFrame* f, LONG l) {
  return Adjust(f, ColorAdjustment::Gamma, l);
}

HRESULT CQXVideoFrameColorTransform::Adjust(IQXUncompressedVideoFrame* frame, ColorAdjustment kind, LONG level) {
  // Level 0 would leave the bytes as they are for each kind.
  if (!frame || level == 0) return S_OK;
  const std::array<uint8_t, 256> table = ColorLevelTable(kind, level);
  frame->get_ColorSpace(&colorSpace_);
  frame->get_Width(&width_);
  frame->get_Height(&height_);
  BYTE* plane = nullptr;
  LONG stride = 0;
  frame->get_Plane(0, &plane);
  frame->get_Stride(0, &stride);
  // Bytes per pixel of the row, the first changed byte of a pixel and how many are changed.
  int bpp = 0, first = 0, count = 0;
  switch (colorSpace_) {
    case QX_CS_PLANAR420:
    case QX_CS_PLANAR420_YVU:
      // Only plane 0 is changed, so chroma keeps its values.
      bpp = 1, first = 0, count = 1;
      break;
    case QX_CS_YUYV422:
      bpp = 2, first = 0, count = 1;  // the Y byte of each pixel
      break;
    case QX_CS_BGRX32:
    case QX_CS_PACKED32_B:
      bpp = 4, first = 0, count = 3;
      break;
    case QX_CS_PACKED32_A:
    case QX_CS_PACKED32_C:
      // Byte 0 of each pixel is left alone.
      bpp = 4, first = 1, count = 3;
      break;
    case QX_CS_BGR24:
      bpp = 3, first = 0, count = 3;
      break;
    default:
      return S_OK;
  }
  if (!plane || width_ <= 0 || height_ <= 0) return S_OK;
  const int64_t rowBytes = static_cast<int64_t>(width_) * bpp;
  // Also turns away negative strides, with S_OK and the frame unchanged.
  if (stride < rowBytes) return S_OK;
  if (!RowsInOwnBuffer(frame)) return S_OK;  // rows past the frame's buffer
  for (LONG r = 0; r < height_; ++r) {
    BYTE* row = plane + static_cast<ptrdiff_t>(r) * stride;
    for (LONG x = 0; x < width_; ++x)
      for (int c = 0; c < count; ++c) row[x * bpp + first + c] = table[row[x * bpp + first + c]];
  }
  return S_OK;
}

}  // namespace framekit
