// The kernels of ResizeKernelTable_Type0: each writes the whole destination from the
// driver's offsets, weights and row buffers, row by row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels_type0.h"
#include "passes.h"
#include "frame_loops.h"

namespace {

// ---- Nearest neighbour: copies of Channels elements of type E. ----

template <class E, int Channels>
void ResizeNearest(const ResizeKernelArgs& a) {
  // Three-channel kernels serve both packed pixels and pixels of four samples. With a pixelStride
  // of 4, column 2 writes elements 8 to 10 and leaves element 11 as it was.
  const int32_t dstPixel = Channels == 3 ? a.pixelStride : Channels;
  NearestFrameLoop<E>(a, [&](const E* row, E* d) {
    for (int32_t x = 0; x < a.dstWidth; ++x) {
      // colOffset counts elements from the start of the source row that the frame loop passes in,
      // so it already includes the source pixel size and is not multiplied by it here.
      std::memcpy(d + static_cast<ptrdiff_t>(x) * dstPixel, row + a.colOffset[x], sizeof(E) * Channels);
    }
  });
}

// ---- The separable kernels: one row of each pass, and the shared frame loop over them. ----
//
// The row steps and the cubic column step stay out of line: the frame loop calls them row by
// row as it calls the vector kernels of other processor types (inlined into the loop, the
// compiler lays them out with more instructions than on their own; the other column steps
// come out shorter inline).

using RowStep = void (*)(const ResizeKernelArgs& a, int channels, int32_t row, void* buffer);
using ColumnStep = void (*)(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows);

// Row and Column are template arguments rather than run-time pointers, so each instantiation calls
// its two steps directly. Both must agree on the element type of the row buffers, which pass
// between them as void*.
template <int Taps, TapRows Edges, RowStep Row, ColumnStep Column>
void SeparableKernel(const ResizeKernelArgs& a, int channels) {
  // Row runs only for source rows that the window does not hold yet. With two taps and base rows
  // 5, 5, 6, the first destination row filters 5 and 6, the second filters nothing, and the third
  // filters 7 into the buffer that held 5. Column then gets its rows in tap order, which need not
  // be the order of the buffers.
  SeparableFrameLoop<Taps, Edges>(
      a, [&](int32_t row, void* buffer) { Row(a, channels, row, buffer); },
      [&](int32_t i, void* const* rows) { Column(a, channels, i, rows); });
}

// Linear, integer samples: 14-bit weight pairs per column, one weight per row.
template <class T>
[[gnu::noinline]] void LinearIntegerRow(const ResizeKernelArgs& a, int channels, int32_t row, void* buffer) {
  using Inter = typename LinearSample<T>::Inter;
  // srcStep is added to a pointer to T, so it counts samples and not bytes: with a step of 300,
  // row 2 starts 600 samples in, which is 1200 bytes for 16-bit samples.
  const T* s = KernelSourceRow<T>(a, row);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  Inter* out = static_cast<Inter*>(buffer);
  // The channel count becomes a template argument here, once per row instead of once per pixel.
  // Only three-channel pixels need a stride read at run time, because their samples may be 3 or 4
  // apart.
  switch (channels) {
    case 4: LinearRowPass<T, 4>(s, a.dstWidth, 4, a.colOffset, colW, out); break;
    case 3: LinearRowPass<T, 3>(s, a.dstWidth, a.pixelStride, a.colOffset, colW, out); break;
    default: LinearRowPass<T, 1>(s, a.dstWidth, 1, a.colOffset, colW, out); break;
  }
}
template <class T>
void LinearIntegerColumn(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows) {
  using Inter = typename LinearSample<T>::Inter;
  // The weights arrive untyped, so this cast has to match what was stored for the sample type:
  // uint16_t for integer linear, float for the other interpolating kernels.
  const uint16_t w = static_cast<const uint16_t*>(a.rowWeights)[i];
  T* d = KernelDestinationRow<T>(a, i);
  // With two taps the frame loop starts at the base row itself, so rows[0] is the base row and
  // rows[1] the one below it. Swapping them would apply the weight to the wrong row.
  const auto* upper = static_cast<const Inter*>(rows[0]);
  const auto* lower = static_cast<const Inter*>(rows[1]);
  // The plain pass writes one unbroken run of samples, which suits packed pixels only. With wider
  // pixels it would put colour values into the fourth samples, so those go through a pass that
  // works by pixel.
  if (channels == 3 && a.pixelStride != 3) {
    LinearColumnPassC3in4<T>(d, a.dstWidth, w, upper, lower);
  } else {
    // Without gaps between pixels the vertical pass need not know about channels: five pixels of
    // four channels are simply 20 values.
    LinearColumnPass<T>(d, a.dstWidth * channels, w, upper, lower);
  }
}
template <class T>
void ResizeLinearInteger(const ResizeKernelArgs& a, int channels) {
  // kInside means that no row is limited to the image, so the offsets must leave the base row and
  // the row below it readable, even for the last destination row.
  SeparableKernel<2, TapRows::kInside, LinearIntegerRow<T>, LinearIntegerColumn<T>>(a, channels);
}

// Linear, float samples: one fraction per column and per row.
[[gnu::noinline]] void LinearFloatRow(const ResizeKernelArgs& a, int channels, int32_t row, void* buffer) {
  const float* s = KernelSourceRow<float>(a, row);
  // The column weights are float fractions here, unlike the 16-bit pairs of the integer kernels,
  // so the two kinds of weight table cannot be exchanged.
  const auto* colF = static_cast<const float*>(a.colWeights);
  float* out = static_cast<float*>(buffer);
  switch (channels) {
    case 4: LinearRowPass32f<4>(s, a.dstWidth, 4, a.colOffset, colF, out); break;
    case 3: LinearRowPass32f<3>(s, a.dstWidth, a.pixelStride, a.colOffset, colF, out); break;
    default: LinearRowPass32f<1>(s, a.dstWidth, 1, a.colOffset, colF, out); break;
  }
}
void LinearFloatColumn(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows) {
  // A single fraction serves the whole destination row, as the vertical position is the same for
  // each of its samples.
  const float f = static_cast<const float*>(a.rowWeights)[i];
  float* d = KernelDestinationRow<float>(a, i);
  const auto* upper = static_cast<const float*>(rows[0]);
  const auto* lower = static_cast<const float*>(rows[1]);
  if (channels == 3 && a.pixelStride != 3) {
    LinearColumnPass32fC3in4(d, a.dstWidth, f, upper, lower);
  } else {
    LinearColumnPass32f(d, a.dstWidth * channels, f, upper, lower);
  }
}
void ResizeLinearFloat(const ResizeKernelArgs& a, int channels) {
  SeparableKernel<2, TapRows::kInside, LinearFloatRow, LinearFloatColumn>(a, channels);
}

// Cubic: one fraction per column and per row.
template <class T>
[[gnu::noinline]] void CubicRow(const ResizeKernelArgs& a, int channels, int32_t row, void* buffer) {
  // The row index may be negative: four taps start one row above the base row, so base row 0 of a
  // region asks for row -1, which has to exist in the image above the region.
  const T* s = KernelSourceRow<T>(a, row);
  const auto* colF = static_cast<const float*>(a.colWeights);
  // The row buffers hold float for every sample type, so rounding to T is left to the column pass
  // and happens once per sample.
  float* out = static_cast<float*>(buffer);
  switch (channels) {
    case 4: CubicRowPass<T, 4>(s, a.dstWidth, 4, a.colOffset, colF, out); break;
    case 3: CubicRowPass<T, 3>(s, a.dstWidth, a.pixelStride, a.colOffset, colF, out); break;
    default: CubicRowPass<T, 1>(s, a.dstWidth, 1, a.colOffset, colF, out); break;
  }
}
template <class T>
[[gnu::noinline]] void CubicColumn(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows) {
  const float f = static_cast<const float*>(a.rowWeights)[i];
  T* d = KernelDestinationRow<T>(a, i);
  const float* r[4];
  // The pointers are converted one at a time because an array of void* cannot be read as an array
  // of float*. r[0] to r[3] are the rows from one above the base row to two below it.
  for (int t = 0; t < 4; ++t) r[t] = static_cast<const float*>(rows[t]);
  if (channels == 3 && a.pixelStride != 3) {
    CubicColumnPassC3in4<T>(d, a.dstWidth, f, r[0], r[1], r[2], r[3]);
  } else {
    CubicColumnPass<T>(d, a.dstWidth * channels, f, r[0], r[1], r[2], r[3]);
  }
}
template <class T>
void ResizeCubic(const ResizeKernelArgs& a, int channels) {
  // Four taps occupy four of the driver's row buffers. As rows are not limited to the image, the
  // offsets have to leave one row above and two below the base row.
  SeparableKernel<4, TapRows::kInside, CubicRow<T>, CubicColumn<T>>(a, channels);
}

// Lanczos (six taps, the image's edges repeated in both directions) and fixed taps (every
// tap inside the image): Taps weights per column and per row.
template <class T, int Taps, TapRows Edges>
[[gnu::noinline]] void WeightedTapsRow(const ResizeKernelArgs& a, int channels, int32_t row, void* buffer) {
  const T* s = KernelSourceRow<T>(a, row);
  const auto* colW = static_cast<const float*>(a.colWeights);
  float* out = static_cast<float*>(buffer);
  const int32_t n = a.dstWidth;
  // Edges are repeated in two places: the frame loop limits the row numbers, while columns are
  // handled inside the row pass, which therefore needs the region's position and the width left in
  // the image.
  if constexpr (Edges == TapRows::kRepeatEdges) {
    // LanczosRowPass takes no tap count, so without this check another value of Taps would compile
    // and then disagree with the weights the column step reads.
    static_assert(Taps == 6, "Lanczos has six taps");
    switch (channels) {
      case 4: LanczosRowPass<T, 4>(s, 4, a.colOffset, colW, out, n, a.roiX, a.srcWidthFromRoi); break;
      case 3: LanczosRowPass<T, 3>(s, a.pixelStride, a.colOffset, colW, out, n, a.roiX, a.srcWidthFromRoi); break;
      default: LanczosRowPass<T, 1>(s, 1, a.colOffset, colW, out, n, a.roiX, a.srcWidthFromRoi); break;
    }
  } else {
    // No image bounds are passed on this path: every tap of every column offset has to lie inside
    // the image already.
    switch (channels) {
      case 4: FixedTapsRowPass<T, 4, Taps>(s, n, 4, a.colOffset, colW, out); break;
      case 3: FixedTapsRowPass<T, 3, Taps>(s, n, a.pixelStride, a.colOffset, colW, out); break;
      default: FixedTapsRowPass<T, 1, Taps>(s, n, 1, a.colOffset, colW, out); break;
    }
  }
}
template <class T, int Taps>
void WeightedTapsColumn(const ResizeKernelArgs& a, int channels, int32_t i, void* const* rows) {
  const float* taps[Taps];
  for (int t = 0; t < Taps; ++t) taps[t] = static_cast<const float*>(rows[t]);
  // Weights are stored Taps to a destination row: with six taps, row 3 uses entries 18 to 23. The
  // index is widened before the multiplication so that the product cannot overflow 32 bits.
  const float* w = static_cast<const float*>(a.rowWeights) + Taps * static_cast<ptrdiff_t>(i);
  T* d = KernelDestinationRow<T>(a, i);
  if (channels == 3 && a.pixelStride != 3) {
    // Lanczos and fixed taps share this step because repeated edge rows are already resolved. For
    // base row 0 at the top of the image, the Lanczos rows are 0, 0, 0, 1, 2, 3, and the first
    // three taps point to the same buffer.
    FixedTapsColumnPassC3in4<T, Taps>(d, a.dstWidth, w, taps);
  } else {
    FixedTapsColumnPass<T, Taps>(d, a.dstWidth * channels, w, taps);
  }
}
template <class T>
void ResizeLanczos(const ResizeKernelArgs& a, int channels) {
  // The edge rule is given twice, to the frame loop for rows and to the row step for columns.
  // Change both together, or one direction would read outside the image.
  SeparableKernel<6, TapRows::kRepeatEdges, WeightedTapsRow<T, 6, TapRows::kRepeatEdges>, WeightedTapsColumn<T, 6>>(
      a, channels);
}
template <class T, int Taps>
void ResizeFixedTaps(const ResizeKernelArgs& a, int channels) {
  SeparableKernel<Taps, TapRows::kInside, WeightedTapsRow<T, Taps, TapRows::kInside>, WeightedTapsColumn<T, Taps>>(
      a, channels);
}

// Multi-channel kernels take the layout (3 or 4) from the arguments.
inline int Channels(const ResizeKernelArgs& a) { return a.layout == 4 ? 4 : 3; }

}  // namespace

void ResizeNearest8uC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 3>(a); }
void ResizeNearest16uC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 3>(a); }
// Float samples travel as uint32_t, so no floating-point operation touches them and NaN bit
// patterns arrive unchanged.
void ResizeNearest32fC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 3>(a); }
void ResizeNearest8uC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 1>(a); }
void ResizeNearest16uC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 1>(a); }
void ResizeNearest32fC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 1>(a); }
void ResizeNearest8uC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 4>(a); }
void ResizeNearest16uC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 4>(a); }
void ResizeNearest32fC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 4>(a); }

// The Cn kernels treat any layout other than 4 as three channels, so one-channel images must go to
// the C1 kernels.
void ResizeLinear8uCn_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint8_t>(a, Channels(a)); }
void ResizeLinear16uCn_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint16_t>(a, Channels(a)); }
void ResizeLinear32fCn_Type0(const ResizeKernelArgs& a) { ResizeLinearFloat(a, Channels(a)); }
// Interpolation depends on the sign of the samples, so signed 16-bit needs its own instance here,
// whereas nearest can share the unsigned one.
void ResizeLinear16sCn_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<int16_t>(a, Channels(a)); }
void ResizeLinear8uC1_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint8_t>(a, 1); }
void ResizeLinear16uC1_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint16_t>(a, 1); }
void ResizeLinear32fC1_Type0(const ResizeKernelArgs& a) { ResizeLinearFloat(a, 1); }
void ResizeLinear16sC1_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<int16_t>(a, 1); }

void ResizeCubic8uCn_Type0(const ResizeKernelArgs& a) { ResizeCubic<uint8_t>(a, Channels(a)); }
void ResizeCubic16uCn_Type0(const ResizeKernelArgs& a) { ResizeCubic<uint16_t>(a, Channels(a)); }
void ResizeCubic32fCn_Type0(const ResizeKernelArgs& a) { ResizeCubic<float>(a, Channels(a)); }
void ResizeCubic8uC1_Type0(const ResizeKernelArgs& a) { ResizeCubic<uint8_t>(a, 1); }
void ResizeCubic16uC1_Type0(const ResizeKernelArgs& a) { ResizeCubic<uint16_t>(a, 1); }
void ResizeCubic32fC1_Type0(const ResizeKernelArgs& a) { ResizeCubic<float>(a, 1); }

void ResizeLanczos8uCn_Type0(const ResizeKernelArgs& a) { ResizeLanczos<uint8_t>(a, Channels(a)); }
void ResizeLanczos16uCn_Type0(const ResizeKernelArgs& a) { ResizeLanczos<uint16_t>(a, Channels(a)); }
void ResizeLanczos32fCn_Type0(const ResizeKernelArgs& a) { ResizeLanczos<float>(a, Channels(a)); }
void ResizeLanczos8uC1_Type0(const ResizeKernelArgs& a) { ResizeLanczos<uint8_t>(a, 1); }
void ResizeLanczos16uC1_Type0(const ResizeKernelArgs& a) { ResizeLanczos<uint16_t>(a, 1); }
void ResizeLanczos32fC1_Type0(const ResizeKernelArgs& a) { ResizeLanczos<float>(a, 1); }

// S is pasted into the function name and T is the matching sample type, so the two must be changed
// together. FourTaps with 8u gives ResizeFourTaps8uCn_Type0 and ResizeFourTaps8uC1_Type0.
#define FIXED_TAPS_KERNELS(NAME, N, S, T)                                                                         \
  void Resize##NAME##S##Cn_Type0(const ResizeKernelArgs& a) { ResizeFixedTaps<T, N>(a, Channels(a)); } \
  void Resize##NAME##S##C1_Type0(const ResizeKernelArgs& a) { ResizeFixedTaps<T, N>(a, 1); }
FIXED_TAPS_KERNELS(FourTaps, 4, 8u, uint8_t)
FIXED_TAPS_KERNELS(FourTaps, 4, 16u, uint16_t)
FIXED_TAPS_KERNELS(FourTaps, 4, 32f, float)
FIXED_TAPS_KERNELS(FourTaps, 4, 16s, int16_t)
FIXED_TAPS_KERNELS(SixTaps, 6, 8u, uint8_t)
FIXED_TAPS_KERNELS(SixTaps, 6, 16u, uint16_t)
FIXED_TAPS_KERNELS(SixTaps, 6, 32f, float)
FIXED_TAPS_KERNELS(SixTaps, 6, 16s, int16_t)
#undef FIXED_TAPS_KERNELS

// Nearest copies bits, so one 16-bit kernel serves both 16-bit sample types. The entries
// of the fixed-tap kernels (26-33, 40-47: multi-channel, then one channel, of sample types 0
// to 3) are not selected by the driver; they serve callers that bring their own weights.
const ResizeKernelTable ResizeKernelTable_Type0 = {{
    ResizeNearest8uC3_Type0, ResizeNearest16uC3_Type0, ResizeNearest32fC3_Type0, ResizeNearest16uC3_Type0,  // 0-3
    ResizeNearest8uC1_Type0, ResizeNearest16uC1_Type0, ResizeNearest32fC1_Type0, ResizeNearest16uC1_Type0,  // 4-7
    ResizeNearest8uC4_Type0, ResizeNearest16uC4_Type0, ResizeNearest32fC4_Type0, ResizeNearest16uC4_Type0,  // 8-11
    ResizeLinear8uCn_Type0, ResizeLinear16uCn_Type0, ResizeLinear32fCn_Type0, ResizeLinear16sCn_Type0,      // 12-15
    ResizeLinear8uC1_Type0, ResizeLinear16uC1_Type0, ResizeLinear32fC1_Type0, ResizeLinear16sC1_Type0,      // 16-19
    ResizeCubic8uCn_Type0, ResizeCubic16uCn_Type0, ResizeCubic32fCn_Type0,                                  // 20-22
    ResizeCubic8uC1_Type0, ResizeCubic16uC1_Type0, ResizeCubic32fC1_Type0,                                  // 23-25
    ResizeFourTaps8uCn_Type0, ResizeFourTaps16uCn_Type0, ResizeFourTaps32fCn_Type0, ResizeFourTaps16sCn_Type0,        // 26-29
    ResizeFourTaps8uC1_Type0, ResizeFourTaps16uC1_Type0, ResizeFourTaps32fC1_Type0, ResizeFourTaps16sC1_Type0,        // 30-33
    ResizeLanczos8uCn_Type0, ResizeLanczos16uCn_Type0, ResizeLanczos32fCn_Type0,                            // 34-36
    ResizeLanczos8uC1_Type0, ResizeLanczos16uC1_Type0, ResizeLanczos32fC1_Type0,                            // 37-39
    ResizeSixTaps8uCn_Type0, ResizeSixTaps16uCn_Type0, ResizeSixTaps32fCn_Type0, ResizeSixTaps16sCn_Type0,        // 40-43
    ResizeSixTaps8uC1_Type0, ResizeSixTaps16uC1_Type0, ResizeSixTaps32fC1_Type0, ResizeSixTaps16sC1_Type0,        // 44-47
}};
