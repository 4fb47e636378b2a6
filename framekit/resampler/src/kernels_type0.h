/*
 * Declares the resize entry points, which share one signature so that any of them can fill a slot
 * of a kernel table. Each call writes the whole destination from a single ResizeKernelArgs, whose
 * offsets must be filled in beforehand, as must the weights and row buffers for every filter but
 * nearest. C1, C3 and C4 fix the channel count, while Cn reads it from the layout.
 */
#pragma once
// The kernels of ResizeKernelTable_Type0, for tables of other processor types that share them.
#include "driver.h"

// Nearest reads only the row and column offsets. The C3 kernels step through the destination by
// pixelStride, so a fourth sample keeps its old value.
void ResizeNearest8uC3_Type0(const ResizeKernelArgs& a);
void ResizeNearest16uC3_Type0(const ResizeKernelArgs& a);
void ResizeNearest32fC3_Type0(const ResizeKernelArgs& a);
void ResizeNearest8uC1_Type0(const ResizeKernelArgs& a);
void ResizeNearest16uC1_Type0(const ResizeKernelArgs& a);
void ResizeNearest32fC1_Type0(const ResizeKernelArgs& a);
void ResizeNearest8uC4_Type0(const ResizeKernelArgs& a);
void ResizeNearest16uC4_Type0(const ResizeKernelArgs& a);
void ResizeNearest32fC4_Type0(const ResizeKernelArgs& a);
void ResizeLinear8uCn_Type0(const ResizeKernelArgs& a);
void ResizeLinear16uCn_Type0(const ResizeKernelArgs& a);
void ResizeLinear32fCn_Type0(const ResizeKernelArgs& a);
void ResizeLinear16sCn_Type0(const ResizeKernelArgs& a);
void ResizeLinear8uC1_Type0(const ResizeKernelArgs& a);
void ResizeLinear16uC1_Type0(const ResizeKernelArgs& a);
void ResizeLinear32fC1_Type0(const ResizeKernelArgs& a);
void ResizeLinear16sC1_Type0(const ResizeKernelArgs& a);
void ResizeCubic8uCn_Type0(const ResizeKernelArgs& a);
void ResizeCubic16uCn_Type0(const ResizeKernelArgs& a);
void ResizeCubic32fCn_Type0(const ResizeKernelArgs& a);
void ResizeCubic8uC1_Type0(const ResizeKernelArgs& a);
void ResizeCubic16uC1_Type0(const ResizeKernelArgs& a);
void ResizeCubic32fC1_Type0(const ResizeKernelArgs& a);
// Unlike the other filters here, Lanczos also depends on the region's position in the image and on
// the size left from there, since taps beyond an edge repeat the edge sample.
void ResizeLanczos8uCn_Type0(const ResizeKernelArgs& a);
void ResizeLanczos16uCn_Type0(const ResizeKernelArgs& a);
void ResizeLanczos32fCn_Type0(const ResizeKernelArgs& a);
void ResizeLanczos8uC1_Type0(const ResizeKernelArgs& a);
void ResizeLanczos16uC1_Type0(const ResizeKernelArgs& a);
void ResizeLanczos32fC1_Type0(const ResizeKernelArgs& a);
// Fixed taps (four at -1 .. +2, six at -2 .. +3) with the caller's weights; no edge handling.
void ResizeFourTaps8uCn_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps8uC1_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps16uCn_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps16uC1_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps32fCn_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps32fC1_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps16sCn_Type0(const ResizeKernelArgs& a);
void ResizeFourTaps16sC1_Type0(const ResizeKernelArgs& a);
// Six-tap kernels take six float weights per column and per row, and need six row buffers.
void ResizeSixTaps8uCn_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps8uC1_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps16uCn_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps16uC1_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps32fCn_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps32fC1_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps16sCn_Type0(const ResizeKernelArgs& a);
void ResizeSixTaps16sC1_Type0(const ResizeKernelArgs& a);
