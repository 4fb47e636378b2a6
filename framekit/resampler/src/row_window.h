#pragma once
// The window of intermediate rows of a separable pass: up to six row buffers, each holding
// one source row filtered along x, kept for as long as later destination rows need it.
// Plain data and out-of-line functions, so that passes built with any instruction set can
// share it.
#include <cstdint>

constexpr int32_t kRowWindowMaxRows = 6;

struct RowWindow {
  int32_t count;  // taps of the pass, 2 to 6; as many buffers
  void* physical[kRowWindowMaxRows];
  int32_t holds[kRowWindowMaxRows];  // source row in each buffer, or INT32_MIN
  void* slots[kRowWindowMaxRows];    // buffer of each tap after the last move
};

// An empty window over count buffers.
void RowWindowInit(RowWindow* w, void* const* buffers, int32_t count);

// Makes tap t hold source row rows[t] (t = 0 .. count - 1), reusing the buffers that already
// hold a row and giving taps of one row the same buffer. Writes the rows that must be
// filtered and the buffers that receive them, and returns their number; the caller filters
// them before it reads w->slots.
int32_t RowWindowMove(RowWindow* w, const int32_t* rows, int32_t* fillRows, void** fillBuffers);
