#pragma once
// The frame loop of the separable resize kernels (linear, cubic, Lanczos, fixed taps), one
// for every processor type: per destination row the window of source rows its taps read,
// every row new to the window filtered along x into a row buffer once, then one vertical
// pass into the destination row. A processor type brings only its row and column passes.
// Baseline code, inline so that the passes are called directly; include it only from
// translation units built without extra instruction-set options.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "driver.h"

template <class T>
inline const T* KernelSourceRow(const ResizeKernelArgs& a, int32_t row) {
  return static_cast<const T*>(a.src) + static_cast<ptrdiff_t>(row) * a.srcStep;
}
template <class T>
inline T* KernelDestinationRow(const ResizeKernelArgs& a, int32_t i) {
  return static_cast<T*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
}

// The window of a pass: Taps row buffers, each holding one source row filtered along x for
// as long as later destination rows need it. A row the window holds is not filtered again.
template <int Taps>
class RowWindow {
 public:
  explicit RowWindow(void* const* buffers) {
    for (int p = 0; p < Taps; ++p) {
      physical_[p] = buffers[p];
      holds_[p] = kEmpty;
      slots_[p] = nullptr;
    }
  }

  // Makes tap t hold source row rows[t] (t = 0 .. Taps - 1), reusing the buffers that hold a
  // row already and giving taps of one row the same buffer; fill(row, buffer) filters a row
  // into a free buffer.
  template <class Fill>
  void Move(const int32_t* rows, Fill&& fill) {
    bool used[Taps] = {};
    bool resolved[Taps] = {};
    for (int t = 0; t < Taps; ++t) {
      for (int p = 0; p < Taps; ++p) {
        if (holds_[p] == rows[t]) {
          slots_[t] = physical_[p];
          used[p] = true;
          resolved[t] = true;
          break;
        }
      }
    }
    for (int t = 0; t < Taps; ++t) {
      if (resolved[t]) continue;
      int p = 0;
      while (used[p]) ++p;  // as many buffers as taps: one is free
      fill(rows[t], physical_[p]);
      holds_[p] = rows[t];
      used[p] = true;
      for (int s = t; s < Taps; ++s) {
        if (!resolved[s] && rows[s] == rows[t]) {
          slots_[s] = physical_[p];
          resolved[s] = true;
        }
      }
    }
  }

  // The buffer of each tap after the last move.
  void* const* slots() const { return slots_; }

 private:
  static constexpr int32_t kEmpty = INT32_MIN;
  void* physical_[Taps];
  int32_t holds_[Taps];
  void* slots_[Taps];
};

// The taps' rows beyond the image: not there (the driver keeps every tap inside), or the
// image's first and last rows repeated (Lanczos).
enum class TapRows { kInside, kRepeatEdges };

// Taps rows from base - (Taps / 2 - 1) for destination row i. filterRow(row, buffer) filters
// source row row (counted from the region's first row) into buffer; columnPass(i, rows)
// writes destination row i from the Taps filtered rows.
template <int Taps, TapRows Edges, class FilterRow, class ColumnPass>
inline void SeparableFrameLoop(const ResizeKernelArgs& a, FilterRow&& filterRow, ColumnPass&& columnPass) {
  static_assert(Taps >= 2 && Taps <= static_cast<int>(sizeof(a.buffers) / sizeof(a.buffers[0])), "a buffer per tap");
  const int32_t firstRow = -a.roiY;
  const int32_t lastRow = a.srcHeightFromRoi - 1;
  RowWindow<Taps> window(a.buffers);
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    const int32_t base = a.srcStep != 0 ? a.rowOffset[i] / a.srcStep : 0;
    int32_t rows[Taps];
    for (int t = 0; t < Taps; ++t) {
      int32_t r = base - (Taps / 2 - 1) + t;
      if constexpr (Edges == TapRows::kRepeatEdges) {
        if (r < firstRow) r = firstRow;
        if (r > lastRow) r = lastRow;
      }
      rows[t] = r;
    }
    window.Move(rows, filterRow);
    columnPass(i, window.slots());
  }
}
