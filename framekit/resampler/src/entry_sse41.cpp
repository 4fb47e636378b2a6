// Entry points, drivers and Any wrappers of the SSE4.1 code, which processor types 4 and 5
// both run: the generic procedures (checks, clipping, sizes, positions, index and weight
// tables, buffers, routing) with the SSE4.1 kernel table, Lanczos weights, super-sampling
// kernels and mirror row routines. Built without extra instruction-set options; only the
// kernels need SSE4.1.
#include <cstddef>
#include <cstring>

#include "kernels_type0.h"
#include "row_window.h"
#include "sse41.h"
#include "variants.h"

namespace {

// The centred geometry is the generic procedure.
const ResizeDriverSet kDrivers = {ResizeDriver_SSE41, ResizeSuperDriver_SSE41, ResizeCenterGeometry_Type0};

// Large 4-byte mirrors (over 1 MiB of source and destination together) may stream.
constexpr int64_t kMirrorStreamingThreshold = 1048576;
const MirrorRoutineSet kMirror = {CopyRowBytes_SSE41, MirrorColumns3ch_SSE41, MirrorRow4b_SSE41,
                                  kMirrorStreamingThreshold};

// ---- scalar forms that finish what the vector kernels leave ----------------------------------

inline int16_t LerpScalar(uint32_t p0, uint32_t p1, uint32_t w0, uint32_t w1) {
  // With weights that sum to 16384 the result is the sample times 64, at most 255 * 64 = 16320, so
  // it fits int16. Samples 100 and 200 with weights 8192 each give (2457600 + 128) >> 8 = 9600,
  // which is 150 * 64. LerpColumn8u_Any_SSE41 removes the factor 64 again.
  return static_cast<int16_t>((static_cast<int32_t>(p0 * w0 + p1 * w1) + 128) >> 8);
}

// Rounds to the nearest byte by truncation after adding slightly more than a half: 99.5 becomes
// 100, 254.4 stays 254. Both limits are tested before the cast, so the cast sees values from 1 up
// to just below 255.
inline uint8_t CubicByte(float r) {
  // The sum is formed in double because near 200 neighbouring floats are about 0.000015 apart, and
  // the extra 0.0000001 would be lost.
  const double v = static_cast<double>(r) + 0.5000001;
  if (v >= 255.0) return 255;
  // Written as a negated comparison so that a NaN, for which every comparison is false, also ends
  // as 0 instead of reaching the cast.
  if (!(v >= 1.0)) return 0;
  return static_cast<uint8_t>(v);
}

// One-at-a-time cubic forms: c2 = (t c1) 0.5, c3 = ((t - 1) c2) / 3, r = ((P-1 + D3 c3) + D2 c2) + D1 c1.
inline float CubicRowSingle(float pm1, float p0, float p1, float p2, float t) {
  // Newton's forward differences through the taps at -1, 0, 1 and 2, evaluated at t. Taps 10, 20,
  // 40, 80 give d1 = d2 = d3 = 10; t = 0.5 gives c1 = 1.5, c2 = 0.375, c3 = -0.0625, so the result
  // is 10 - 0.625 + 3.75 + 15 = 28.125. At t = 0 both c2 and c3 vanish and p0 comes back.
  const float d1 = p0 - pm1;
  const float d2 = (p1 - p0) - d1;
  const float d3 = (((p0 - p1) - p1) + p2) - d2;
  const float c1 = t + 1.0f;
  const float c2 = (t * c1) * 0.5f;
  const float c3 = ((t - 1.0f) * c2) / 3.0f;
  return ((pm1 + d3 * c3) + d2 * c2) + d1 * c1;
}
// In exact arithmetic this equals CubicRowSingle. Only the third difference is summed from the
// other end, starting at p2, which can change the last bit when the inputs are already rounded
// floats, as the filtered rows are. Merging the two forms could therefore change output.
inline float CubicColumnSingle(float pm1, float p0, float p1, float p2, float t) {
  const float d1 = p0 - pm1;
  const float d2 = (p1 - p0) - d1;
  const float d3 = (((p2 - p1) - p1) + p0) - d2;
  const float c1 = t + 1.0f;
  const float c2 = (t * c1) * 0.5f;
  const float c3 = ((t - 1.0f) * c2) / 3.0f;
  return ((pm1 + d3 * c3) + d2 * c2) + d1 * c1;
}

// 0.5 + 2^-23, the rounding half of the vector Lanczos pass.
inline float LanczosHalf() {
  // Floats just above 0.5 (0x3F000000) are 2^-24 apart, so two steps up is the wanted constant
  // exactly. Copying the bits with memcpy avoids reading an integer through a float pointer, which
  // the language does not allow.
  const uint32_t bits = 0x3F000002u;
  float h;
  std::memcpy(&h, &bits, 4);
  return h;
}

// ---- frame loops: the row window of each pass over the vector row kernels -------------------

inline const uint8_t* SourceRow(const ResizeKernelArgs& a, int32_t row) {
  // The row may be negative: src points at the region, and the cubic and Lanczos passes also read
  // image rows above it. Widening before the multiplication keeps large images from overflowing 32
  // bits.
  return static_cast<const uint8_t*>(a.src) + static_cast<ptrdiff_t>(row) * a.srcStep;
}
inline uint8_t* DestinationRow(const ResizeKernelArgs& a, int32_t i) {
  return static_cast<uint8_t*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
}
// Base source row of destination row i, from the region's first row.
inline int32_t BaseRow(const ResizeKernelArgs& a, int32_t i) {
  // Offsets are the base row times the step, so the division is exact: offset 1920 with step 640
  // is row 3. A zero step would divide by zero, and as all rows then share one address, row 0
  // serves.
  return a.srcStep != 0 ? a.rowOffset[i] / a.srcStep : 0;
}

// Two passes per destination row. Source rows are first filtered horizontally into the lent
// buffers as 16-bit values scaled by 64, then two of them are blended vertically. Only the rows
// that RowWindowMove lists are filtered, and they must all be filled before the column pass reads
// the slots.
void LinearLoop(const ResizeKernelArgs& a, int channels) {
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  RowWindow window;
  RowWindowInit(&window, a.buffers, 2);
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    // Row j + 1 is read whatever its weight, so the base row must leave one row below it inside
    // the image; the driver arranges that, nothing here checks it.
    const int32_t rows[2] = {j, j + 1};
    int32_t fillRows[2];
    void* fillBuffers[2];
    const int32_t fills = RowWindowMove(&window, rows, fillRows, fillBuffers);
    for (int32_t f = 0; f < fills; ++f) {
      const uint8_t* s = SourceRow(a, fillRows[f]);
      int16_t* out = static_cast<int16_t*>(fillBuffers[f]);
      // The fixed stride of 3 holds because ResizeLinear8uCn_SSE41 sends other three-channel
      // strides elsewhere.
      switch (channels) {
        case 4: LerpRow8uC4_SSE41(s, a.dstWidth, a.colOffset, colW, out); break;
        case 3: LerpRow8uC3_Any_SSE41(s, a.dstWidth, 3, a.colOffset, colW, out); break;
        default: LerpRow8uC1_Any_SSE41(s, a.dstWidth, a.colOffset, colW, out); break;
      }
    }
    // The column weight is the same for the whole row, so channels need no separate treatment: the
    // row is a flat run of dstWidth * channels values.
    LerpColumn8u_Any_SSE41(DestinationRow(a, i), a.dstWidth * channels, rowW[i], static_cast<const int16_t*>(window.slots[0]),
               static_cast<const int16_t*>(window.slots[1]));
  }
}

// Same scheme as LinearLoop, but with four buffers of floats, and with fractions in place of
// weights: the row and column kernels derive the cubic coefficients from t themselves.
void CubicLoop(const ResizeKernelArgs& a, int channels) {
  const auto* rowT = static_cast<const float*>(a.rowWeights);
  const auto* colT = static_cast<const float*>(a.colWeights);
  RowWindow window;
  RowWindowInit(&window, a.buffers, 4);
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    // The order matters: slots 0 to 3 go to the column kernel as the taps at -1, 0, 1 and 2, the
    // positions its differences are built on.
    const int32_t rows[4] = {j - 1, j, j + 1, j + 2};
    int32_t fillRows[4];
    void* fillBuffers[4];
    const int32_t fills = RowWindowMove(&window, rows, fillRows, fillBuffers);
    for (int32_t f = 0; f < fills; ++f) {
      const uint8_t* s = SourceRow(a, fillRows[f]);
      float* out = static_cast<float*>(fillBuffers[f]);
      switch (channels) {
        case 4: LagrangeRow8uC4_SSE41(s, a.dstWidth, a.colOffset, colT, out); break;
        case 3: LagrangeRow8uC3_SSE41(s, a.dstWidth, 3, a.colOffset, colT, out); break;
        default: LagrangeRow8uC1_Any_SSE41(s, a.dstWidth, a.colOffset, colT, out); break;
      }
    }
    LagrangeColumn8u_Any_SSE41(DestinationRow(a, i), a.dstWidth * channels, rowT[i], static_cast<const float*>(window.slots[0]),
                   static_cast<const float*>(window.slots[1]), static_cast<const float*>(window.slots[2]),
                   static_cast<const float*>(window.slots[3]));
  }
}


// Lanczos: edge pixels here, the pixels whose taps lie inside the row in the vector kernel.
// Edge pixels, one channel at a time: P is the channel's sample at column 0 of the region,
// u the pixel stride, the weights of the taps beyond the image added to the edge sample's.
enum EdgeCase { kLeft0At0, kLeft0At1, kLeft1At0, kRightMinus3, kRightMinus2, kRightMinus1 };

// Weights w[0] to w[5] belong to base columns -2 to +3. With base column 0 and nothing to its
// left, taps -2, -1 and 0 all read column 0, hence w[0] + w[1] + w[2] there. The cases together
// need an image at least five columns wide; kLeft0At1, for example, reads column 4. The grouping
// of the additions fixes the float rounding, so reordering them can change the last bit.
inline float EdgeValue(EdgeCase e, const uint8_t* p, int32_t u, int32_t r, const float* w) {
  auto at = [&](int32_t c) { return static_cast<float>(p[static_cast<ptrdiff_t>(c) * u]); };
  switch (e) {
    case kLeft0At0:
      return ((w[0] + w[1]) + w[2]) * at(0) + ((w[3] * at(1) + w[5] * at(3)) + w[4] * at(2));
    case kLeft0At1:
      return (w[0] + w[1]) * at(0) + (((w[2] * at(1) + w[3] * at(2)) + w[5] * at(4)) + w[4] * at(3));
    case kLeft1At0:
      return (w[0] + w[1]) * at(-1) + (((w[2] * at(0) + w[3] * at(1)) + w[5] * at(3)) + w[4] * at(2));
    case kRightMinus3:
      return (w[5] + w[4]) * at(r - 1) + (((w[0] * at(r - 5) + w[1] * at(r - 4)) + w[2] * at(r - 3)) + w[3] * at(r - 2));
    case kRightMinus2:
      return ((w[3] + w[5]) + w[4]) * at(r - 1) + ((w[0] * at(r - 4) + w[1] * at(r - 3)) + w[2] * at(r - 2));
    default:
      return (((w[2] + w[3]) + w[5]) + w[4]) * at(r - 1) + (w[0] * at(r - 3) + w[1] * at(r - 2));
  }
}

// One filtered row: runs of edge pixels at the left, the inner run, edge pixels at the right.
// Columns are counted from the region's left edge: the image has left columns before it and
// right columns from it on.
template <int Channels>
void RowPass(const uint8_t* src, const int32_t* offsets, const float* weights, float* out, int32_t width,
             int32_t left, int32_t right) {
  constexpr int32_t u = Channels;
  auto column = [&](int32_t j) { return Channels == 1 ? offsets[j] : offsets[j] / u; };
  // Handles the consecutive destination columns whose base column is x and moves the caller's j
  // past them. If no column has that base, as can happen when shrinking, the run is empty.
  auto edgeRun = [&](int32_t& j, int32_t x, EdgeCase e) {
    for (; j < width && column(j) == x; ++j) {
      const float* w = weights + 6 * static_cast<ptrdiff_t>(j);
      const uint8_t* p = src + offsets[j] - static_cast<ptrdiff_t>(x) * u;  // column 0
      for (int c = 0; c < Channels; ++c) out[static_cast<ptrdiff_t>(j) * Channels + c] = EdgeValue(e, p + c, u, right, w);
    }
  };
  // One index sweeps the row once, so base columns must not decrease from left to right. With left
  // = 0 and right = 640, bases 0 and 1 are left edge pixels, 2 to 636 go to the vector kernel and
  // 637 to 639 are right edge pixels. With two or more image columns before the region no left
  // case is needed.
  int32_t j = 0;
  if (left == 0) {
    edgeRun(j, 0, kLeft0At0);
    edgeRun(j, 1, kLeft0At1);
  } else if (left == 1) {
    edgeRun(j, 0, kLeft1At0);
  }
  // Below right - 3 the farthest tap, base + 3, is at most right - 1, the image's last column. The
  // limit is the image's edge, not the region's, so real samples beyond the region are used.
  const int32_t first = j;
  while (j < width && column(j) < right - 3) ++j;
  if (j > first) {
    // Offsets, weights and output all advance to the first inner pixel, by 1, 6 and Channels
    // elements per pixel. src stays where it is because the offsets count from the region's left
    // edge.
    const int32_t count = j - first;
    const float* w = weights + 6 * static_cast<ptrdiff_t>(first);
    float* o = out + static_cast<ptrdiff_t>(first) * Channels;
    if constexpr (Channels == 4) {
      LanczosRowInner8uC4_SSE41(src, offsets + first, w, o, count);
    } else if constexpr (Channels == 3) {
      LanczosRowInner8uC3_SSE41(src, offsets + first, w, o, count);
    } else {
      LanczosRowInner8uC1_SSE41(src, offsets + first, w, o, count, first);
    }
  }
  // These runs must go in rising base column. Starting with right - 2 while j still stands at a
  // right - 3 pixel would match nothing, and the pixels left over would never be written.
  edgeRun(j, right - 3, kRightMinus3);
  edgeRun(j, right - 2, kRightMinus2);
  edgeRun(j, right - 1, kRightMinus1);
}


// Lanczos counterpart of the loops above with six float rows. Unlike them it resolves taps outside
// the image itself: vertically by limiting row numbers here, horizontally in RowPass.
template <int Channels>
void LanczosLoop(const ResizeKernelArgs& a) {
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  // Rows count from the region's top, so the image begins roiY rows earlier, at a negative number.
  // Limiting to the image instead of the region lets the filter use real rows around the region.
  const int32_t firstRow = -a.roiY;
  const int32_t lastRow = a.srcHeightFromRoi - 1;
  RowWindow window;
  RowWindowInit(&window, a.buffers, 6);
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t cy = a.srcStep != 0 ? a.rowOffset[i] / a.srcStep : 0;
    // Taps beyond the image take its first or last row.
    int32_t rows[6];
    // With roiY = 0 and base row 0 the taps become rows 0, 0, 0, 1, 2, 3; with roiY = 1 they
    // become -1, -1, 0, 1, 2, 3. The list can thus repeat a row, and all six slots are still read
    // below.
    for (int t = 0; t < 6; ++t) {
      int32_t r = cy - 2 + t;
      if (r < firstRow) r = firstRow;
      if (r > lastRow) r = lastRow;
      rows[t] = r;
    }
    int32_t fillRows[6];
    void* fillBuffers[6];
    const int32_t fills = RowWindowMove(&window, rows, fillRows, fillBuffers);
    for (int32_t f = 0; f < fills; ++f) {
      const uint8_t* s = static_cast<const uint8_t*>(a.src) + static_cast<ptrdiff_t>(fillRows[f]) * a.srcStep;
      RowPass<Channels>(s, a.colOffset, colW, static_cast<float*>(fillBuffers[f]), a.dstWidth, a.roiX,
                        a.srcWidthFromRoi);
    }
    // Slot t holds the row of tap t, so the taps line up with the six weights of this destination
    // row.
    const float* taps[6];
    for (int t = 0; t < 6; ++t) taps[t] = static_cast<const float*>(window.slots[t]);
    LanczosColumn8u_Any_SSE41(static_cast<uint8_t*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep, a.dstWidth * Channels,
           rowW + 6 * static_cast<ptrdiff_t>(i), taps);
  }
}

// Three channels in pixels of 4 samples go to the type-0 passes.
inline bool PackedPixels(const ResizeKernelArgs& a) { return a.layout == 4 || a.pixelStride == 3; }

}  // namespace

// Three channels in wider pixels cannot use LinearLoop: it takes the right tap three bytes on and
// writes the output without gaps, which would overwrite the fourth sample of each pixel.
void ResizeLinear8uCn_SSE41(const ResizeKernelArgs& a) {
  if (!PackedPixels(a)) return ResizeLinear8uCn_Type0(a);
  LinearLoop(a, a.layout == 4 ? 4 : 3);
}
void ResizeLinear8uC1_SSE41(const ResizeKernelArgs& a) { LinearLoop(a, 1); }

void ResizeCubic8uCn_SSE41(const ResizeKernelArgs& a) {
  if (!PackedPixels(a)) return ResizeCubic8uCn_Type0(a);
  CubicLoop(a, a.layout == 4 ? 4 : 3);
}
void ResizeCubic8uC1_SSE41(const ResizeKernelArgs& a) { CubicLoop(a, 1); }

// Layout 4 is decided first, so the stride test only has to separate tightly packed three-channel
// pixels from the rest.
void ResizeLanczos8uCn_SSE41(const ResizeKernelArgs& a) {
  if (a.layout == 4) return LanczosLoop<4>(a);
  if (a.pixelStride != 3) return ResizeLanczos8uCn_Type0(a);  // three channels in pixels of 4
  LanczosLoop<3>(a);
}

void ResizeLanczos8uC1_SSE41(const ResizeKernelArgs& a) { LanczosLoop<1>(a); }

// Entries as in the type-0 table; the 8-bit ones are this type's passes.
const ResizeKernelTable ResizeKernelTable_SSE41 = {{
    ResizeNearest8uC3_SSE41, ResizeNearest16uC3_Type0, ResizeNearest32fC3_Type0, ResizeNearest16uC3_Type0,  // 0-3
    ResizeNearest8uC1_Pairs, ResizeNearest16uC1_Type0, ResizeNearest32fC1_Type0, ResizeNearest16uC1_Type0,   // 4-7
    ResizeNearest8uC4_SSE41, ResizeNearest16uC4_Type0, ResizeNearest32fC4_Type0, ResizeNearest16uC4_Type0,  // 8-11
    ResizeLinear8uCn_SSE41, ResizeLinear16uCn_Type0, ResizeLinear32fCn_Type0, ResizeLinear16sCn_Type0,      // 12-15
    ResizeLinear8uC1_SSE41, ResizeLinear16uC1_Type0, ResizeLinear32fC1_Type0, ResizeLinear16sC1_Type0,      // 16-19
    ResizeCubic8uCn_SSE41, ResizeCubic16uCn_Type0, ResizeCubic32fCn_Type0,                                  // 20-22
    ResizeCubic8uC1_SSE41, ResizeCubic16uC1_Type0, ResizeCubic32fC1_Type0,                                  // 23-25
    ResizeFourTaps8uCn_Type0, ResizeFourTaps16uCn_Type0, ResizeFourTaps32fCn_Type0, ResizeFourTaps16sCn_Type0,  // 26-29
    ResizeFourTaps8uC1_Type0, ResizeFourTaps16uC1_Type0, ResizeFourTaps32fC1_Type0, ResizeFourTaps16sC1_Type0,  // 30-33
    ResizeLanczos8uCn_SSE41, ResizeLanczos16uCn_Type0, ResizeLanczos32fCn_Type0,                            // 34-36
    ResizeLanczos8uC1_SSE41, ResizeLanczos16uC1_Type0, ResizeLanczos32fC1_Type0,                            // 37-39
    ResizeSixTaps8uCn_Type0, ResizeSixTaps16uCn_Type0, ResizeSixTaps32fCn_Type0, ResizeSixTaps16sCn_Type0,  // 40-43
    ResizeSixTaps8uC1_Type0, ResizeSixTaps16uC1_Type0, ResizeSixTaps32fC1_Type0, ResizeSixTaps16sC1_Type0,  // 44-47
}};


// ---- Any wrappers ---------------------------------------------------------------------------

void LerpRow8uC1_Any_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const uint16_t* weights,
                           int16_t* out) {
  // The vector kernel gets whole groups of eight and the scalar form the rest: width 21 gives 16
  // and 5. Both must produce the same scale, since the column pass cannot tell them apart.
  const int32_t n = width & ~7;
  if (n > 0) LerpRow8uC1_SSE41(src, n, offsets, weights, out);
  for (int32_t k = n; k < width; ++k) {
    const uint8_t* p = src + offsets[k];
    out[k] = LerpScalar(p[0], p[1], weights[2 * k], weights[2 * k + 1]);
  }
}

void LerpRow8uC3_Any_SSE41(const uint8_t* src, int32_t width, int32_t stride, const int32_t* offsets,
                           const uint16_t* weights, int16_t* out) {
  // The vector kernel writes a fourth value per pixel: the last pixel goes the scalar way.
  if (width > 1) LerpRow8uC3_SSE41(src, width - 1, stride, offsets, weights, out);
  // The scalar pixel must come after the vector call. At width 5 the kernel's last pixel writes
  // values 9 to 12, and value 12 is the first channel of pixel 4, which is set correctly here.
  // Width 0 gives k = -1 and writes nothing.
  const int32_t k = width - 1;
  if (k < 0) return;
  const uint8_t* p = src + offsets[k];
  for (int c = 0; c < 3; ++c) out[3 * k + c] = LerpScalar(p[c], p[c + 3], weights[2 * k], weights[2 * k + 1]);
}

void LerpColumn8u_Any_SSE41(uint8_t* dst, int32_t n, uint16_t a, const int16_t* upper, const int16_t* lower) {
  const int32_t m = n & ~7;
  if (m > 0) LerpColumn8u_SSE41(dst, m, a, upper, lower);
  for (int32_t k = m; k < n; ++k) {
    // Weights summing to 16384 times the row scale 64 make 2^20, and 524288 is half of that for
    // rounding. Rows 6400 and 12800 (samples 100 and 200) with a = 4096 give (131072000 + 524288)
    // >> 20 = 125.
    const int32_t v = (upper[k] * (16384 - a) + lower[k] * a + 524288) >> 20;
    dst[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void LagrangeRow8uC1_Any_SSE41(const uint8_t* src, int32_t width, const int32_t* offsets, const float* fractions,
                               float* out) {
  const int32_t n = width & ~3;
  if (n > 0) LagrangeRow8uC1_SSE41(src, n, offsets, fractions, out);
  for (int32_t k = n; k < width; ++k) {
    // The taps run from one sample before the base to two after it, so the base column needs those
    // neighbours inside the image.
    const uint8_t* p = src + offsets[k];
    out[k] = CubicRowSingle(p[-1], p[0], p[1], p[2], fractions[k]);
  }
}

void LagrangeColumn8u_Any_SSE41(uint8_t* dst, int32_t n, float t, const float* r0, const float* r1,
                                const float* r2, const float* r3) {
  const int32_t m = n & ~3;
  if (m > 0) LagrangeColumn8u_SSE41(dst, m, t, r0, r1, r2, r3);
  // The 0 to 3 values after the last group of four take the same fraction t, as the whole row
  // shares it.
  for (int32_t k = m; k < n; ++k) dst[k] = CubicByte(CubicColumnSingle(r0[k], r1[k], r2[k], r3[k], t));
}

void LanczosColumn8u_Any_SSE41(uint8_t* dst, int32_t n, const float* w, const float* const* rows) {
  const int32_t m = n & ~3;
  if (m > 0) LanczosColumn8u_SSE41(dst, m, w, rows);
  const float h = LanczosHalf();
  for (int32_t k = m; k < n; ++k) {
    float s = rows[0][k] * w[0] + rows[1][k] * w[1];
    for (int t = 2; t < 6; ++t) s = s + rows[t][k] * w[t];
    const float v = s + h;
    // Limits come before the cast because converting a float outside the int range is undefined.
    // Truncation toward zero turns values between -1 and 0 into 0, and 255.6 plus the half exceeds
    // 256 and gives 255.
    const int32_t i = v >= 256.0f ? 255 : v <= -1.0f ? 0 : static_cast<int32_t>(v);
    dst[k] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  }
}

// ---- drivers and entry points ---------------------------------------------------------------

ResamplerStatus ResizeDriver_SSE41(const ResizeRequest& request) {
  // Validation and planning are common to the processor types; the table and the weight routine
  // passed here are what select the SSE4.1 code. The weights must keep the six-per-row and
  // six-per-column layout that LanczosLoop indexes.
  return ResizeDriverCommon(ResizeKernelTable_SSE41, LanczosWeights_SSE41, request);
}

ResamplerStatus ResizeSuperDriver_SSE41(const ResizeRequest& request) {
  return ResizeSuperDriverCommon(SuperSampleKernels_SSE41, request);
}

ResamplerStatus ResizeImage4ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  // The image entry points differ in the channel count alone, here 4; kDrivers makes the shared
  // routing end in this type's drivers.
  return RouteResizeImage(kDrivers, 4, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizeImage3ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                     ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                     int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 3, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizePlane_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                  ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                  int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation) {
  return RouteResizeImage(kDrivers, 1, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                          xFactor, yFactor, interpolation);
}
ResamplerStatus ResizeCentered4ch_SSE41(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                        ResamplerRoi srcRoi, uint8_t* dst, int32_t dstStep, int32_t dstWidth,
                                        int32_t dstHeight, double xFactor, double yFactor, double xCenter,
                                        double yCenter, int32_t interpolation) {
  return RouteResizeCentered(kDrivers, src, srcWidth, srcHeight, srcStep, srcRoi, dst, dstStep, dstWidth, dstHeight,
                             xFactor, yFactor, xCenter, yCenter, interpolation);
}
ResamplerStatus MirrorImage3ch_SSE41(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                     int32_t width, int32_t height, int32_t axis) {
  return RouteMirrorImage3ch(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
ResamplerStatus MirrorImage4b_SSE41(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                    int32_t width, int32_t height, int32_t axis) {
  return RouteMirrorImage4b(kMirror, src, srcStep, dst, dstStep, width, height, axis);
}
