#include "controls/picture.h"

#include <cstring>

#include "frames.h"
#include "media/ff.h"

namespace family {

namespace {

constexpr LONG kMaxSide = 16384;

struct PackedLayout {
  LONG code;
  AVPixelFormat format;
  int bytesPerPixel;  // per pixel pair for 4:2:2, halved below
};
constexpr PackedLayout kPacked[] = {
    {QX_CS_YUYV422, AV_PIX_FMT_YUYV422, 2},
    {QX_CS_BGRX32, AV_PIX_FMT_BGR0, 4},
    {QX_CS_BGR24, AV_PIX_FMT_BGR24, 3},
};

// Whether rows of `bytes` bytes, `rows` of them at `stride`, starting at `plane`, lie within the
// frame's buffer; planes outside the buffer (a frame wrapping pictures of its producer) are the
// producer's to keep valid.
bool PlaneFits(IQXUncompressedVideoFrame* frame, const BYTE* plane, LONG stride, int rows, int bytes) {
  BYTE* buffer = nullptr;
  LONG size = 0;
  frame->get_Buffer(&buffer);
  frame->get_BufferSize(&size);
  if (stride < bytes) return false;
  if (!buffer || size <= 0 || plane < buffer || plane >= buffer + size) return true;
  const int64_t end = (plane - buffer) + static_cast<int64_t>(stride) * (rows - 1) + bytes;
  return end <= size;
}

// Points `view` at the planes of a packed frame; false for another layout or planes that do not
// fit.
bool ViewOfPackedFrame(IQXUncompressedVideoFrame* frame, AVFrame* view) {
  LONG cs = 0, w = 0, h = 0, stride = 0;
  BYTE* plane = nullptr;
  frame->get_ColorSpace(&cs);
  frame->get_Width(&w);
  frame->get_Height(&h);
  frame->get_Plane(0, &plane);
  frame->get_Stride(0, &stride);
  const LONG code = QxColorSpaceCode(cs);
  for (const PackedLayout& layout : kPacked) {
    if (layout.code != code) continue;
    const int rowBytes = layout.bytesPerPixel * w;
    if (!plane || !PlaneFits(frame, plane, stride, h, rowBytes)) return false;
    view->format = layout.format;
    view->width = w;
    view->height = h;
    if (QxColorSpaceBottomUp(cs)) {
      view->data[0] = plane + static_cast<ptrdiff_t>(h - 1) * stride;
      view->linesize[0] = -stride;
    } else {
      view->data[0] = plane;
      view->linesize[0] = stride;
    }
    return true;
  }
  return false;
}

bool PlanarFits(IQXUncompressedVideoFrame* frame, const AVFrame* view) {
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? view->height : view->height / 2;
    const int bytes = p == 0 ? view->width : (view->width + 1) / 2;
    const int stride = view->linesize[p] < 0 ? -view->linesize[p] : view->linesize[p];
    const BYTE* first = view->linesize[p] < 0 ? view->data[p] + static_cast<ptrdiff_t>(rows - 1) * view->linesize[p]
                                              : view->data[p];
    if (rows > 0 && !PlaneFits(frame, first, stride, rows, bytes)) return false;
  }
  return true;
}

}  // namespace

QImage FrameToImage(IQXUncompressedVideoFrame* frame) {
  if (!frame) return {};
  LONG w = 0, h = 0;
  frame->get_Width(&w);
  frame->get_Height(&h);
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return {};
  FramePtr view = NewFrame();
  if (!view) return {};
  const bool planar = ViewOfFrame(frame, view.get());
  if (planar ? !PlanarFits(frame, view.get()) : !ViewOfPackedFrame(frame, view.get())) return {};
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return {};
  // A 4:2:0 frame of an odd height holds Height / 2 chroma rows: its last picture row is
  // converted without chroma of its own and repeats the row above.
  const int rows = planar && (h & 1) ? h - 1 : h;
  if (rows <= 0) return {};
  SwsPtr sws(sws_getContext(w, rows, static_cast<AVPixelFormat>(view->format), w, rows, AV_PIX_FMT_BGRA,
                            SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws) return {};
  uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
  int outStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(sws.get(), view->data, view->linesize, 0, rows, out, outStride);
  if (rows < h) std::memcpy(image.scanLine(h - 1), image.constScanLine(h - 2), static_cast<size_t>(image.bytesPerLine()));
  return image;
}

QRectF FitPicture(int width, int height, double aspect, const QRectF& area) {
  if (width <= 0 || height <= 0 || area.width() <= 0 || area.height() <= 0) return {};
  const double shape = aspect > 0 ? aspect : static_cast<double>(width) / height;
  double w = area.width(), h = w / shape;
  if (h > area.height()) {
    h = area.height();
    w = h * shape;
  }
  return QRectF(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

}  // namespace family
