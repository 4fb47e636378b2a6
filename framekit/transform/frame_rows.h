#pragma once
// Whether the rows a frame's description gives lie in memory the frame has.
#include "qx/framekit.h"

namespace framekit {

// Every plane that points into the frame's own buffer must hold all the rows of the frame's
// width, height and colour space inside that buffer; a plane pointing elsewhere is memory the
// caller gave the frame and is taken as it is. False when a plane runs past the buffer. Only
// the first `planes` planes are looked at (1: the Y plane of a mask).
bool RowsInOwnBuffer(IQXUncompressedVideoFrame* frame, int planes = 3);

}  // namespace framekit
