/*
 * Measures the first and last row of each plane against the frame's buffer, using the layout of
 * its colour space.
 */
#include "frame_rows.h"

#include "samples/video_frame.h"
#include "video_frame_transform.h"

namespace framekit {

bool RowsInOwnBuffer(IQXUncompressedVideoFrame* frame, int planes) {
  BYTE* buffer = nullptr;
  LONG size = 0;
  // Without a usable buffer there is nothing to measure against, so the answer is true.
  if (!frame || FAILED(frame->get_Buffer(&buffer)) || FAILED(frame->get_BufferSize(&size)) || !buffer || size <= 0)
    return true;
  const VideoFrameDesc d = ReadFrameDesc(frame);
  const ColorSpaceLayout layout = LayoutOf(d.ColorSpace);
  if (!layout.known || d.Width < 0 || d.Height < 0) return true;
  const RowPlan plan = RowPlanOf(layout, d.Width, d.Height);
  const auto start = reinterpret_cast<uintptr_t>(buffer);
  for (int i = 0; i < plan.count && i < planes; ++i) {
    const PlaneRows& rows = plan.planes[i];
    const BYTE* plane = d.Plane[rows.plane];
    const auto at = reinterpret_cast<uintptr_t>(plane);
    if (rows.rows <= 0 || rows.rowBytes <= 0 || !plane || at < start || at - start >= static_cast<uintptr_t>(size))
      continue;  // no rows, or not in the buffer
    const int64_t first = static_cast<int64_t>(at - start);
    // A negative stride puts the last row below the first, so both ends are tested: 480 rows at
    // stride -640 must start at offset 306560 or later.
    const int64_t last = first + (rows.rows - 1) * int64_t{d.Stride[rows.plane]};
    if (last < 0 || first + rows.rowBytes > size || last + rows.rowBytes > size) return false;
  }
  return true;
}

}  // namespace framekit
