#pragma once
// The frame loops of the resize and super-sampling kernels, one of each for every processor
// type, which brings only its row passes. Baseline code, inline so that the passes are called
// directly; include it only from translation units built without extra instruction-set
// options.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "driver.h"
#include "super.h"

template <class T>
inline const T* KernelSourceRow(const ResizeKernelArgs& a, int32_t row) {
  return static_cast<const T*>(a.src) + static_cast<ptrdiff_t>(row) * a.srcStep;
}
template <class T>
inline T* KernelDestinationRow(const ResizeKernelArgs& a, int32_t i) {
  return static_cast<T*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
}

// ---- Nearest neighbour ----------------------------------------------------------------------

// rowPass(srcRow, dstRow) writes destination row i from its source row (rowOffset[i]
// elements into the region).
template <class E, class RowPass>
inline void NearestFrameLoop(const ResizeKernelArgs& a, RowPass&& rowPass) {
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    rowPass(static_cast<const E*>(a.src) + a.rowOffset[i], KernelDestinationRow<E>(a, i));
  }
}

// ---- Separable passes (linear, cubic, Lanczos, fixed taps) ------------------------------------
//
// Per destination row the window of source rows its taps read, every row new to the window
// filtered along x into a row buffer once, then one vertical pass into the destination row.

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

// The distance in bytes from the rows destination row i takes to those row i + 1 takes (0 for
// the last row): where a row kernel can fetch ahead.
inline ptrdiff_t LinearRowsAhead(const ResizeKernelArgs& a, int32_t i) {
  return i + 1 < a.dstHeight ? static_cast<ptrdiff_t>(a.rowOffset[i + 1]) - a.rowOffset[i] : 0;
}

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

// ---- Super-sampling ---------------------------------------------------------------------------
//
// Per destination row the source rows it covers go into one accumulator row, then the
// horizontal pass writes the row. Whole ratios of integer samples take exact sums of the n
// rows; otherwise whole rows are added with weight 1 and the partly covered first and last
// rows with their share. The source row never moves back, and no row at or below the region
// is read.

inline const void* SuperSourceRow(const SuperSampleArgs& a, int32_t row) {
  return static_cast<const char*>(a.src) + static_cast<ptrdiff_t>(row) * a.srcStep;
}
inline void* SuperDestinationRow(const SuperSampleArgs& a, int32_t i) {
  return static_cast<char*>(a.dst) + static_cast<ptrdiff_t>(i) * a.dstStep;
}

// exactSums: sumRows(first, count) makes the accumulator row the sums of count (0 .. n) rows
// from first. Otherwise clear() zeroes it and addRow(row, w) adds a row of the region with
// weight w. horizontal(i) writes destination row i.
template <class SumRows, class Clear, class AddRow, class Horizontal>
inline void SuperSampleFrameLoop(const SuperSampleArgs& a, bool exactSums, SumRows&& sumRows, Clear&& clear,
                                 AddRow&& addRow, Horizontal&& horizontal) {
  const bool fractionalY = (a.mode & 1) != 0;
  const int32_t n = a.n;
  const auto add = [&](int32_t r, double w) {
    if (r >= 0 && r < a.rows) addRow(r, w);
  };
  int32_t row = 0;  // next source row
  double p = 0.0;   // share of the current row that the previous destination row took
  for (int32_t i = 0; i < a.dstHeight; ++i) {
    if (exactSums) {
      sumRows(row, std::clamp(a.rows - row, 0, n));
      row = row <= INT32_MAX - n ? row + n : INT32_MAX;
    } else {
      clear();
      if (!fractionalY) {
        for (int32_t t = 0; t < n; ++t) add(row++, 1.0);
      } else if (i == 0) {
        for (int32_t t = 0; t < n; ++t) add(row++, 1.0);
        p = a.gy - n;
        if (p != 0.0) add(row, p);
      } else {
        const double q = 1.0 - p;  // what remains of the partly used row
        const int32_t k = static_cast<int32_t>(std::floor(a.gy - q + kPositionEpsilon));
        const double next = a.gy - q - k;
        if (q > kPositionEpsilon) add(row, q);
        ++row;  // the partly used row is done (also when nothing of it remained)
        for (int32_t t = 0; t < k; ++t) add(row++, 1.0);
        if (next > kPositionEpsilon) add(row, next);
        p = next;
      }
    }
    horizontal(i);
  }
}
