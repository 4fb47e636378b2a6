#pragma once
// Pictures of the controls: Framekit frames turned into QImages for painting, and where a
// picture goes in a window.
#include <QImage>
#include <QRectF>

#include "qx/framekit.h"

namespace family {

// The frame's picture as a QImage (RGB32), or a null image for a frame the controls cannot
// show: a colour space other than planar 4:2:0 (either chroma order), packed 4:2:2, B G R and
// B G R A (each also bottom-up), an empty or oversized picture, or planes that do not fit in the
// frame's own buffer.
QImage FrameToImage(IQXUncompressedVideoFrame* frame);

// The largest rectangle of the picture's shape that fits centred in `area`. The shape is
// `aspect` (width over height) when it is positive, else that of the picture's pixel size.
// Empty for an empty picture or area.
QRectF FitPicture(int width, int height, double aspect, const QRectF& area);

}  // namespace family
