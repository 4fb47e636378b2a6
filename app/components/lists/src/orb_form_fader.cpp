// The form fader: overlay window, fades, the three pictures and the following of the owner.
#include "lists/orb_form_fader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

namespace orb {

TOrbFormFader::TOrbFormFader(QObject* owner) : QObject(owner) {
  timer_.setInterval(20);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { ProcessTimer(); });
}

TOrbFormFader::~TOrbFormFader() {
  // The observers go before the overlay they move.
  ownerObserver_.reset();
  parentObserver_.reset();
}

// Can be called repeatedly, since each part is built only if it is missing; SetOwner and Show both
// rely on that.
bool TOrbFormFader::Initialize() {
  if (!fadeForm_) {
    fadeForm_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    fadeForm_->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  if (!image_) image_ = new QLabel(fadeForm_.get());
  if (!ownerObserver_) ownerObserver_ = std::make_unique<TOrbMessageObserver>();
  if (!parentObserver_) parentObserver_ = std::make_unique<TOrbMessageObserver>();
  return true;
}

void TOrbFormFader::SetOwner(QWidget* owner) {
  owner_ = owner;
  if (!owner || !Initialize()) return;
  QPalette p = fadeForm_->palette();
  p.setColor(QPalette::Window, Qt::black);
  fadeForm_->setPalette(p);
  fadeForm_->setAutoFillBackground(true);
  image_->setGeometry(0, 0, owner->width(), owner->height());
  // Moving the top-level window gives a child owner no Move event of its own, so the owner and its
  // window are both watched.
  parentForm_ = owner->window();
  ownerObserver_->SetTarget(owner);
  // The exit notice comes after the owner has handled the event, so FollowOwner reads the new
  // geometry. Only the texture is redrawn here, to cover a new size.
  ownerObserver_->OnWndProcExit = [this](QObject*, QEvent* e) {
    if (!hiding_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) FollowOwner(FadeEffect == enTexture);
  };
  parentObserver_->SetTarget(parentForm_);
  parentObserver_->OnWndProcExit = [this](QObject*, QEvent* e) {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::WindowActivate:
      case QEvent::Show:
      case QEvent::Resize:
        if (hiding_) return;
        if (parentForm_ && !parentForm_->isVisible() && fadeForm_->isVisible()) return;
        FollowOwner(false);
        break;
      default:
        break;
    }
  };
  if (FadeEffect == enBlur) DrawBackground();
  if (FadeEffect == enTexture) LoadBackground();
}

// The overlay belongs to the owner's window: the window manager keeps it just above that
// window and under the windows opened above it, so the fader never raises it itself.
void TOrbFormFader::KeepAboveParentForm() {
  if (!fadeForm_ || !parentForm_ || parentForm_ == fadeForm_.get()) return;
  // Asking for winId creates the native window; before that windowHandle can be null and there is
  // nothing to link.
  parentForm_->winId();
  fadeForm_->winId();
  if (fadeForm_->windowHandle() && parentForm_->windowHandle() &&
      fadeForm_->windowHandle()->transientParent() != parentForm_->windowHandle())
    fadeForm_->windowHandle()->setTransientParent(parentForm_->windowHandle());
}

void TOrbFormFader::FollowOwner(bool reloadTexture) {
  if (!owner_ || !fadeForm_) return;
  QPoint at = owner_->mapToGlobal(QPoint(0, 0));
  fadeForm_->setGeometry(at.x(), at.y(), owner_->width(), owner_->height());
  image_->setGeometry(0, 0, owner_->width(), owner_->height());
  if (reloadTexture) LoadBackground();
  // The self-blended frame contains a copy of the owner, so a visible overlay needs a new copy and
  // a repaint at the current alpha.
  if (blendsItself_ && fadeForm_->isVisible()) {
    TakeOwnerLook();
    SetAlpha(alphaValue_);
  }
}

bool TOrbFormFader::WindowSystemBlends() {
  // On X the translucency of a window is drawn by a compositing manager; without one a
  // window's opacity is ignored. Other window systems blend by themselves.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  QScreen* screen = QGuiApplication::primaryScreen();
  return native && screen && native->nativeResourceForScreen("compositingEnabled", screen) != nullptr;
}

void TOrbFormFader::TakeOwnerLook() {
  // grab renders the owner itself instead of reading the screen, so the overlay lying on top does
  // not get into the copy. Without an owner the image is null and SetAlpha starts from black.
  ownerLook_ = owner_ ? owner_->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

void TOrbFormFader::SetAlpha(int alpha) {
  alphaValue_ = alpha;
  if (!fadeForm_) return;
  if (!blendsItself_) {
    fadeForm_->setWindowOpacity(alpha / 255.0);
    return;
  }
  // Blended here: the owner's own look under the overlay's black or picture at this alpha.
  fadeForm_->setWindowOpacity(1.0);
  // The frame shares its pixels with ownerLook_ until the painter writes, then gets its own copy,
  // so each step starts from the untouched look and not from the previous step's result.
  QImage frame = ownerLook_.isNull() ? QImage(fadeForm_->size(), QImage::Format_RGB32) : ownerLook_;
  if (ownerLook_.isNull()) frame.fill(Qt::black);
  QPainter p(&frame);
  p.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
  // enBlend is tested first because picture_ may still hold the picture of an earlier effect.
  // Black at alpha 180 turns a white owner pixel into about 75.
  if (FadeEffect == enBlend || picture_.isNull()) p.fillRect(frame.rect(), Qt::black);
  else p.drawImage(0, 0, picture_);
  p.end();
  image_->setPixmap(QPixmap::fromImage(frame));
  image_->show();
}

void TOrbFormFader::Show() {
  hiding_ = false;
  Initialize();
  FollowOwner(false);
  switch (FadeEffect) {
    case enBlur:
      targetAlpha_ = 254;
      // This reads the screen, so it has to come before the overlay is shown.
      DrawBackground();
      break;
    case enTexture:
      targetAlpha_ = 180;
      LoadBackground();
      break;
    case enBlend:
      targetAlpha_ = 180;
      image_->clear();
      break;
  }
  elapsed_ = 0;
  alpha_ = 0;
  blendsItself_ = !WindowSystemBlends();
  // SetAlpha(0) paints from this look, so it is taken first; the alpha in turn is set before show,
  // or the overlay could flash up at an old opacity.
  if (blendsItself_) TakeOwnerLook();
  KeepAboveParentForm();
  SetAlpha(0);
  fadeForm_->show();
  if (owner_) FollowOwner(false);
  timer_.start();
}

void TOrbFormFader::Hide() {
  hiding_ = true;
  // elapsed_ counts down while hiding and up while showing. The fade-out begins at the full target
  // alpha, wherever a running fade-in had got to.
  elapsed_ = FadeTime;
  SetAlpha(targetAlpha_);
  alpha_ = targetAlpha_;
  timer_.start();
}

void TOrbFormFader::ProcessTimer() {
  if (!fadeForm_) {
    timer_.stop();
    return;
  }
  const int interval = timer_.interval();
  // A fade shorter than one tick (none at all included) takes one step.
  const int fadeTime = std::max(FadeTime, 0);
  // With FadeTime 500 and a target of 180 this gives 25 steps of 7.2. With 50 it gives 2 steps of
  // 90, but elapsed_ takes three ticks (50, 30, 10), which is why the alpha is limited at both
  // ends below.
  unsigned n = std::max(1u, unsigned(fadeTime) / unsigned(interval));
  double step = double(targetAlpha_) / n;
  if (hiding_) {
    if (elapsed_ > 0) {
      alpha_ -= step;
      SetAlpha(alpha_ >= 0 ? int(alpha_) : 0);
      elapsed_ -= interval;
    }
    // Not an else: the tick that uses up the time also hides the overlay, and a FadeTime of 0
    // hides it on the first tick.
    if (elapsed_ <= 0) {
      timer_.stop();
      elapsed_ = 0;
      alpha_ = 0;
      fadeForm_->hide();
    }
  } else if (elapsed_ < std::max(fadeTime, 1)) {
    alpha_ += step;
    SetAlpha(alpha_ <= targetAlpha_ ? int(alpha_) : targetAlpha_);
    elapsed_ += interval;
  } else {
    // The fade-in is over; only the counters are reset, and the overlay keeps the alpha last set.
    timer_.stop();
    elapsed_ = 0;
    alpha_ = 0;
  }
}

QImage TOrbFormFader::BackgroundTile() {
  QImage tile(40, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Diagonal stripes, 9 pixels of grey 102 and 11 of 117. The period of 20 divides the tile's
      // 40, so adjoining tiles meet without a seam.
      int g = (x + y) % 20 < 9 ? 102 : 117;
      tile.setPixel(x, y, qRgb(g, g, g));
    }
  return tile;
}

// Works in place on w * h * 4 bytes, so a sum takes in neighbours already blurred. Seven values
// are added but divided by 8, which darkens as well: seven times 255 is 1785, and 223 after the
// shift. The first pass runs on across row ends, mixing the end of one row with the start of the
// next.
void TOrbFormFader::BlurAndDarken(uint8_t* px, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const long n = long(w) * h;
  auto at = [&](long i, int b) { return int(px[std::clamp(i, 0L, n - 1) * 4 + b]); };
  for (long i = 0; i <= n - 3; ++i)
    for (int b = 0; b < 4; ++b) {
      int sum = 0;
      for (int d = -3; d <= 3; ++d) sum += at(i + d, b);
      px[i * 4 + b] = uint8_t(sum >> 3);
    }
  const long stride = long(w) * 4;
  // The three rows at the top and at the bottom lack a full column of neighbours and are left out;
  // with fewer than 7 rows this pass does nothing.
  for (int y = 3; y <= h - 4; ++y)
    for (long x = 0; x < stride; ++x) {
      int sum = 0;
      for (int d = -3; d <= 3; ++d) sum += px[(y + d) * stride + x];
      px[y * stride + x] = uint8_t(sum >> 3);
    }
  for (long i = 0; i < n * 4; ++i) px[i] = uint8_t(px[i] * 0.7);
}

void TOrbFormFader::DrawBackground() {
  if (!owner_ || !image_) return;
  QScreen* screen = owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QPoint at = owner_->mapToGlobal(QPoint(0, 0));
  QImage shot = screen->grabWindow(0, at.x(), at.y(), owner_->width(), owner_->height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
  if (shot.isNull()) shot = QImage(owner_->width(), owner_->height(), QImage::Format_RGB32);
  // The rows as one bottom-up run, as the blur takes them.
  const int w = shot.width(), h = shot.height();
  std::vector<uint8_t> buffer(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) std::memcpy(&buffer[size_t(y) * w * 4], shot.constScanLine(h - 1 - y), size_t(w) * 4);
  BlurAndDarken(buffer.data(), w, h);
  for (int y = 0; y < h; ++y) std::memcpy(shot.scanLine(h - 1 - y), &buffer[size_t(y) * w * 4], size_t(w) * 4);
  picture_ = shot;
  image_->setPixmap(QPixmap::fromImage(picture_));
  image_->show();
}

void TOrbFormFader::LoadBackground() {
  if (!owner_ || !image_) return;
  // At least 1 x 1, since a painter cannot open an empty image.
  QImage filled(std::max(1, owner_->width()), std::max(1, owner_->height()), QImage::Format_RGB32);
  QPainter p(&filled);
  p.fillRect(filled.rect(), QBrush(BackgroundTile()));
  p.end();
  picture_ = filled;
  image_->setGeometry(0, 0, filled.width(), filled.height());
  image_->setPixmap(QPixmap::fromImage(picture_));
  image_->show();
}

}  // namespace orb
