/*
 * Keeps one decoded picture and renders it on request into a new frame of a given size. LoadFrame
 * must succeed before GetFrame, which otherwise returns E_FAIL; a frame that cannot be read leaves
 * the earlier picture in place. Both share picture_ under the lock.
 */
#include "components/image_transform3.h"

#include <QPainter>

#include "components/image_effects.h"

namespace family {

HRESULT CImageTransform3::LoadFrame(IUnknown* frame, IUnknown** loaded) {
  if (loaded) *loaded = nullptr;
  QImage picture = ToImage(frame);
  if (picture.isNull()) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  picture_ = std::move(picture);
  if (loaded) *loaded = ToFrame(picture_).Detach();
  return S_OK;
}

HRESULT CImageTransform3::GetFrame(LONG width, LONG height, IUnknown** result, LONG background, LONG mode) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (picture_.isNull()) return E_FAIL;
  QImage out(width, height, QImage::Format_ARGB32);
  if (out.isNull()) return E_OUTOFMEMORY;
  // The colour comes as red in the low byte, then green and blue.
  out.fill(QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
  QRect target(0, 0, width, height);
  if (mode & kTransform3KeepAspect) {
    QSize fitted = picture_.size().scaled(width, height, Qt::KeepAspectRatio);
    // A very flat picture can round down to nothing: 1000 by 1 fitted into 100 by 100 gives 100 by
    // 0, raised here to 100 by 1.
    fitted = fitted.expandedTo(QSize(1, 1));
    target = QRect((width - fitted.width()) / 2, (height - fitted.height()) / 2, fitted.width(), fitted.height());
  }
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, (mode & kTransform3Smooth) != 0);
  // Source mode copies the picture's alpha too instead of blending it, so the background shows
  // just around the picture.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(target, picture_);
  painter.end();
  qxcom::ComPtr<IUnknown> frame = ToFrame(out);
  if (!frame) return E_OUTOFMEMORY;
  *result = frame.Detach();
  return S_OK;
}

}  // namespace family
