#pragma once
// The frame loop of the super-sampling kernels, one for every processor type: per destination
// row the source rows it covers go into one accumulator row, then the horizontal pass writes
// the row. Whole ratios of integer samples take exact sums of the n rows; otherwise whole rows
// are added with weight 1 and the partly covered first and last rows with their share. The
// source row never moves back, and no row at or below the region is read. Baseline code,
// inline so that the passes are called directly; include it only from translation units built
// without extra instruction-set options.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "super.h"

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
