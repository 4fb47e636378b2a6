// The kernels of ResizeKernelTable_Type0: each writes the whole destination from the
// driver's offsets, weights and row buffers, row by row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels_type0.h"
#include "passes.h"

namespace {

template <class T>
inline const T* SourceRow(const ResizeKernelArgs& a, int32_t row) {
  return static_cast<const T*>(a.src) + static_cast<ptrdiff_t>(row) * a.srcStep;
}
template <class T>
inline T* DestinationRow(const ResizeKernelArgs& a, int32_t i) {
  return static_cast<T*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
}
// The base source row of output row i, counted from the region's first row.
inline int32_t BaseRow(const ResizeKernelArgs& a, int32_t i) {
  return a.srcStep != 0 ? a.rowOffset[i] / a.srcStep : 0;
}

// N intermediate rows for source rows that move down the image. Each distinct source row
// is filtered once while it stays in the window; rows the window keeps are reused.
template <int N, class Buffer>
class RowWindow {
 public:
  explicit RowWindow(void* const* buffers) {
    for (int p = 0; p < N; ++p) {
      physical_[p] = static_cast<Buffer*>(buffers[p]);
      holds_[p] = kEmpty;
    }
  }

  // Makes slot t hold source row rows[t] (t = 0 .. N - 1); fill(row, buffer) filters a row.
  template <class Fill>
  void Move(const int32_t* rows, Fill&& fill) {
    bool used[N] = {};
    bool resolved[N] = {};
    for (int t = 0; t < N; ++t) {
      for (int p = 0; p < N; ++p) {
        if (holds_[p] == rows[t]) {
          slots_[t] = physical_[p];
          used[p] = true;
          resolved[t] = true;
          break;
        }
      }
    }
    for (int t = 0; t < N; ++t) {
      if (resolved[t]) continue;
      int p = 0;
      while (used[p]) ++p;  // there are as many buffers as slots
      fill(rows[t], physical_[p]);
      holds_[p] = rows[t];
      used[p] = true;
      for (int s = t; s < N; ++s) {
        if (!resolved[s] && rows[s] == rows[t]) {
          slots_[s] = physical_[p];
          resolved[s] = true;
        }
      }
    }
  }

  const Buffer* operator[](int t) const { return slots_[t]; }

 private:
  static constexpr int32_t kEmpty = INT32_MIN;
  Buffer* physical_[N];
  int32_t holds_[N];
  const Buffer* slots_[N] = {};
};

// ---- Nearest neighbour: copies of Channels elements of type E. ----

template <class E, int Channels>
void ResizeNearest(const ResizeKernelArgs& a) {
  const int32_t dstPixel = Channels == 3 ? a.pixelStride : Channels;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const E* row = static_cast<const E*>(a.src) + a.rowOffset[i];
    E* d = DestinationRow<E>(a, i);
    for (int32_t x = 0; x < a.dstWidth; ++x) {
      std::memcpy(d + static_cast<ptrdiff_t>(x) * dstPixel, row + a.colOffset[x], sizeof(E) * Channels);
    }
  }
}

// ---- Linear. ----

template <class T>
void ResizeLinearInteger(const ResizeKernelArgs& a, int channels) {
  using Inter = typename LinearSample<T>::Inter;
  const auto* rowW = static_cast<const uint16_t*>(a.rowWeights);
  const auto* colW = static_cast<const uint16_t*>(a.colWeights);
  RowWindow<2, Inter> window(a.buffers);
  auto fill = [&](int32_t r, Inter* out) {
    const T* s = SourceRow<T>(a, r);
    switch (channels) {
      case 4: LinearRowPass<T, 4>(s, a.dstWidth, 4, a.colOffset, colW, out); break;
      case 3: LinearRowPass<T, 3>(s, a.dstWidth, a.pixelStride, a.colOffset, colW, out); break;
      default: LinearRowPass<T, 1>(s, a.dstWidth, 1, a.colOffset, colW, out); break;
    }
  };
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    const int32_t rows[2] = {j, j + 1};
    window.Move(rows, fill);
    T* d = DestinationRow<T>(a, i);
    if (channels == 3 && a.pixelStride != 3) {
      LinearColumnPassC3in4<T>(d, a.dstWidth, rowW[i], window[0], window[1]);
    } else {
      LinearColumnPass<T>(d, a.dstWidth * channels, rowW[i], window[0], window[1]);
    }
  }
}

void ResizeLinearFloat(const ResizeKernelArgs& a, int channels) {
  const auto* rowF = static_cast<const float*>(a.rowWeights);
  const auto* colF = static_cast<const float*>(a.colWeights);
  RowWindow<2, float> window(a.buffers);
  auto fill = [&](int32_t r, float* out) {
    const float* s = SourceRow<float>(a, r);
    switch (channels) {
      case 4: LinearRowPass32f<4>(s, a.dstWidth, 4, a.colOffset, colF, out); break;
      case 3: LinearRowPass32f<3>(s, a.dstWidth, a.pixelStride, a.colOffset, colF, out); break;
      default: LinearRowPass32f<1>(s, a.dstWidth, 1, a.colOffset, colF, out); break;
    }
  };
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    const int32_t rows[2] = {j, j + 1};
    window.Move(rows, fill);
    float* d = DestinationRow<float>(a, i);
    if (channels == 3 && a.pixelStride != 3) {
      LinearColumnPass32fC3in4(d, a.dstWidth, rowF[i], window[0], window[1]);
    } else {
      LinearColumnPass32f(d, a.dstWidth * channels, rowF[i], window[0], window[1]);
    }
  }
}

// ---- Cubic. ----

template <class T>
void ResizeCubic(const ResizeKernelArgs& a, int channels) {
  const auto* rowF = static_cast<const float*>(a.rowWeights);
  const auto* colF = static_cast<const float*>(a.colWeights);
  RowWindow<4, float> window(a.buffers);
  auto fill = [&](int32_t r, float* out) {
    const T* s = SourceRow<T>(a, r);
    switch (channels) {
      case 4: CubicRowPass<T, 4>(s, a.dstWidth, 4, a.colOffset, colF, out); break;
      case 3: CubicRowPass<T, 3>(s, a.dstWidth, a.pixelStride, a.colOffset, colF, out); break;
      default: CubicRowPass<T, 1>(s, a.dstWidth, 1, a.colOffset, colF, out); break;
    }
  };
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    const int32_t rows[4] = {j - 1, j, j + 1, j + 2};
    window.Move(rows, fill);
    T* d = DestinationRow<T>(a, i);
    if (channels == 3 && a.pixelStride != 3) {
      CubicColumnPassC3in4<T>(d, a.dstWidth, rowF[i], window[0], window[1], window[2], window[3]);
    } else {
      CubicColumnPass<T>(d, a.dstWidth * channels, rowF[i], window[0], window[1], window[2], window[3]);
    }
  }
}

// ---- Lanczos: rows outside the image repeat its first or last row. ----

template <class T>
void ResizeLanczos(const ResizeKernelArgs& a, int channels) {
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  RowWindow<6, float> window(a.buffers);
  auto fill = [&](int32_t r, float* out) {
    const T* s = SourceRow<T>(a, r);
    switch (channels) {
      case 4:
        LanczosRowPass<T, 4>(s, 4, a.colOffset, colW, out, a.dstWidth, a.roiX, a.srcWidthFromRoi);
        break;
      case 3:
        LanczosRowPass<T, 3>(s, a.pixelStride, a.colOffset, colW, out, a.dstWidth, a.roiX, a.srcWidthFromRoi);
        break;
      default:
        LanczosRowPass<T, 1>(s, 1, a.colOffset, colW, out, a.dstWidth, a.roiX, a.srcWidthFromRoi);
        break;
    }
  };
  const int32_t firstRow = -a.roiY;
  const int32_t lastRow = a.srcHeightFromRoi - 1;
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    int32_t rows[6];
    for (int t = 0; t < 6; ++t) {
      int32_t r = j - 2 + t;
      if (r < firstRow) r = firstRow;
      if (r > lastRow) r = lastRow;
      rows[t] = r;
    }
    window.Move(rows, fill);
    const float* taps[6] = {window[0], window[1], window[2], window[3], window[4], window[5]};
    const float* w = rowW + 6 * static_cast<ptrdiff_t>(i);
    T* d = DestinationRow<T>(a, i);
    if (channels == 3 && a.pixelStride != 3) {
      LanczosColumnPassC3in4<T>(d, a.dstWidth, w, taps);
    } else {
      LanczosColumnPass<T>(d, a.dstWidth * channels, w, taps);
    }
  }
}

// ---- Fixed taps: Taps weights per row and per column, every tap inside the image. ----

template <class T, int Taps>
void ResizeFixedTaps(const ResizeKernelArgs& a, int channels) {
  const auto* rowW = static_cast<const float*>(a.rowWeights);
  const auto* colW = static_cast<const float*>(a.colWeights);
  RowWindow<Taps, float> window(a.buffers);
  auto fill = [&](int32_t r, float* out) {
    const T* s = SourceRow<T>(a, r);
    switch (channels) {
      case 4: FixedTapsRowPass<T, 4, Taps>(s, a.dstWidth, 4, a.colOffset, colW, out); break;
      case 3: FixedTapsRowPass<T, 3, Taps>(s, a.dstWidth, a.pixelStride, a.colOffset, colW, out); break;
      default: FixedTapsRowPass<T, 1, Taps>(s, a.dstWidth, 1, a.colOffset, colW, out); break;
    }
  };
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t j = BaseRow(a, i);
    int32_t rows[Taps];
    for (int t = 0; t < Taps; ++t) rows[t] = j - (Taps / 2 - 1) + t;
    window.Move(rows, fill);
    const float* taps[Taps];
    for (int t = 0; t < Taps; ++t) taps[t] = window[t];
    const float* w = rowW + Taps * static_cast<ptrdiff_t>(i);
    T* d = DestinationRow<T>(a, i);
    if (channels == 3 && a.pixelStride != 3) {
      FixedTapsColumnPassC3in4<T, Taps>(d, a.dstWidth, w, taps);
    } else {
      FixedTapsColumnPass<T, Taps>(d, a.dstWidth * channels, w, taps);
    }
  }
}

// Multi-channel kernels take the layout (3 or 4) from the arguments.
inline int Channels(const ResizeKernelArgs& a) { return a.layout == 4 ? 4 : 3; }

}  // namespace

void ResizeNearest8uC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 3>(a); }
void ResizeNearest16uC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 3>(a); }
void ResizeNearest32fC3_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 3>(a); }
void ResizeNearest8uC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 1>(a); }
void ResizeNearest16uC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 1>(a); }
void ResizeNearest32fC1_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 1>(a); }
void ResizeNearest8uC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint8_t, 4>(a); }
void ResizeNearest16uC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint16_t, 4>(a); }
void ResizeNearest32fC4_Type0(const ResizeKernelArgs& a) { ResizeNearest<uint32_t, 4>(a); }

void ResizeLinear8uCn_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint8_t>(a, Channels(a)); }
void ResizeLinear16uCn_Type0(const ResizeKernelArgs& a) { ResizeLinearInteger<uint16_t>(a, Channels(a)); }
void ResizeLinear32fCn_Type0(const ResizeKernelArgs& a) { ResizeLinearFloat(a, Channels(a)); }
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
