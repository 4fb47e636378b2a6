/*
 * Matches wanted rows to buffers in two passes: the first claims buffers that already hold one, so
 * the second overwrites only unclaimed buffers.
 */
#include "row_window.h"

#include <climits>

void RowWindowInit(RowWindow* w, void* const* buffers, int32_t count) {
  w->count = count;
  for (int32_t p = 0; p < kRowWindowMaxRows; ++p) {
    w->physical[p] = p < count ? buffers[p] : nullptr;
    // No requested row may equal this marker, or an empty buffer would match.
    w->holds[p] = INT32_MIN;
    w->slots[p] = nullptr;
  }
}

int32_t RowWindowMove(RowWindow* w, const int32_t* rows, int32_t* fillRows, void** fillBuffers) {
  const int32_t n = w->count;
  bool used[kRowWindowMaxRows] = {};
  bool resolved[kRowWindowMaxRows] = {};
  for (int32_t t = 0; t < n; ++t) {
    for (int32_t p = 0; p < n; ++p) {
      if (w->holds[p] == rows[t]) {
        w->slots[t] = w->physical[p];
        used[p] = true;
        resolved[t] = true;
        break;
      }
    }
  }
  int32_t fills = 0;
  for (int32_t t = 0; t < n; ++t) {
    if (resolved[t]) continue;
    int32_t p = 0;
    while (used[p]) ++p;  // as many buffers as taps: one is free
    // Recorded before the caller filters the row, so a skipped fill would pass for valid data at
    // the next move.
    w->holds[p] = rows[t];
    used[p] = true;
    fillRows[fills] = rows[t];
    fillBuffers[fills] = w->physical[p];
    ++fills;
    // Rows 0, 0, 1, 2 on an empty window give three fills, with taps 0 and 1 sharing a buffer.
    for (int32_t s = t; s < n; ++s) {
      if (!resolved[s] && rows[s] == rows[t]) {
        w->slots[s] = w->physical[p];
        resolved[s] = true;
      }
    }
  }
  return fills;
}
