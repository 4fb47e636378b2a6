#include "orb/orb_form_shadow.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QVariant>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace orb {

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
  std::free(r);
  return atom;
}

// Whether a window manager runs on the root window (it names its check window there).
bool WindowManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool runs = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
  std::free(r);
  return runs;
}

// Whether the window manager's stacking order of its windows (bottom to top) has the shadow
// right below the form.
bool DirectlyBelow(xcb_connection_t* c, xcb_window_t root, xcb_window_t shadow, xcb_window_t form) {
  const xcb_atom_t stacking = Atom(c, "_NET_CLIENT_LIST_STACKING");
  if (stacking == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 65536), nullptr);
  bool below = false;
  if (r && r->format == 32) {
    const auto* list = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    const int count = xcb_get_property_value_length(r) / 4;
    for (int i = 0; i + 1 < count; ++i)
      if (list[i] == shadow) below = list[i + 1] == form;
  }
  std::free(r);
  return below;
}

// Puts the shadow's window directly below its form's in the window system's stack. Without a
// window manager both are children of the root: the shadow is restacked right below the form
// and nothing else moves. A window manager keeps both in frames of its own and places a window
// only at the top or the bottom (openbox takes a restack request below a sibling as a lowering
// to the bottom): while the form is the active window, which it keeps on top, the shadow goes
// up and the form after it. Other platforms keep the order they have.
void StackDirectlyBelow(QWidget* shadow, QWidget* form) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !shadow->testAttribute(Qt::WA_WState_Created) ||
      !form->testAttribute(Qt::WA_WState_Created) || !form->isWindow())
    return;
  xcb_connection_t* c = x11->connection();
  const auto s = static_cast<xcb_window_t>(shadow->winId()), f = static_cast<xcb_window_t>(form->winId());
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, s), nullptr);
  const xcb_window_t root = g ? g->root : XCB_WINDOW_NONE;
  std::free(g);
  if (root == XCB_WINDOW_NONE) return;
  if (WindowManagerRuns(c, root)) {
    if (!form->isActiveWindow() || DirectlyBelow(c, root, s, f)) return;
    shadow->raise();
    form->raise();
  } else {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, f), nullptr);
    const bool siblings = t && t->parent == root;
    std::free(t);
    if (!siblings) return;
    const uint32_t values[] = {f, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, s, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  }
  xcb_flush(c);
}

constexpr int kUpdatePause = 5;    // ms: activation and stacking changes come together
constexpr int kWatchPause = 500;  // ms between the looks while the shadow shows

// The shadow's own window: translucent, frameless, never active, transparent to the mouse. A
// plain window, not a tool window: a window manager keeps a tool window (transient for the
// whole program) above every other window of the program, its form too.
class ShadowLayer : public QWidget {
 public:
  ShadowLayer()
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setEnabled(false);
  }
  void SetImage(QImage image) {
    image_ = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

// The one event filter of all shadows (the stand-in for the two thread message hooks).
class ShadowHooks : public QObject {
 public:
  static ShadowHooks* instance;
  static int count;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QVariant v = watched->property(TOrbFormShadow::kPropertyName);
    if (v.isValid())
      if (auto* shadow = reinterpret_cast<TOrbFormShadow*>(v.value<quintptr>())) shadow->ProcessFormEvent(watched, event);
    return false;
  }
};
ShadowHooks* ShadowHooks::instance = nullptr;
int ShadowHooks::count = 0;

}  // namespace

bool TOrbFormShadow::HooksInstalled() { return ShadowHooks::instance != nullptr; }
int TOrbFormShadow::InstanceCount() { return ShadowHooks::count; }

TOrbFormShadow::TOrbFormShadow(QWidget* owner) : TspSkinComponent(owner) {
  timer_.SetEnabled(false);
  timer_.SetInterval(kUpdatePause);
  timer_.OnTimer = [this](vcl::TObject*) { OnUpdateTimer(); };
  // A window manager restacks in its own time, and for other windows too: while the shadow
  // shows, its place is looked at now and then, seldom enough that a request is followed
  // before the next look.
  watch_.SetEnabled(false);
  watch_.SetInterval(kWatchPause);
  watch_.OnTimer = [this](vcl::TObject*) {
    QWidget* form = GetTargetForm();
    if (!shadow_ || !form || !shadow_->isVisible()) {
      watch_.SetEnabled(false);
      return;
    }
    StackDirectlyBelow(shadow_, form);
  };
  InitializeResources();
  UpdateShadowData();
  Initialize();
}

TOrbFormShadow::~TOrbFormShadow() {
  Deinitialize();
  timer_.SetEnabled(false);
  watch_.SetEnabled(false);
  delete shadow_;
  shadow_ = nullptr;
}

QWidget* TOrbFormShadow::GetTargetForm() const {
  auto* w = qobject_cast<QWidget*>(parent());
  return w && w->isWindow() ? w : nullptr;
}

// ---- Properties ------------------------------------------------------------------------------------
void TOrbFormShadow::SetSkinDataName(const QString& name) {
  if (name == skinDataName_) return;
  skinDataName_ = name;
  ChangeSkinData();
}

void TOrbFormShadow::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on)
    Initialize();
  else
    Deinitialize();
}

void TOrbFormShadow::SetHideOpaquePixels(bool on) {
  if (on == hideOpaque_) return;
  hideOpaque_ = on;
  UpdateShadowData();
  UpdateShadow(uaRepaint);
}

void TOrbFormShadow::SetAlpha(int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  UpdateShadowData();
  UpdateShadow(uaRepaint);
}

// ---- Joining and leaving --------------------------------------------------------------------------
bool TOrbFormShadow::Initialize() {
  if (initialized_ || !enabled_ || !GetTargetForm()) return initialized_;
  if (!ShadowHooks::instance) ShadowHooks::instance = new ShadowHooks;
  HandleForm();
  initialized_ = true;
  ++ShadowHooks::count;
  UpdateShadow(uaRepaint);
  return true;
}

void TOrbFormShadow::Deinitialize() {
  if (!initialized_ || ShadowHooks::count <= 0) return;
  if (attached_) UnhandleForm();
  if (ShadowHooks::count == 1) {
    delete ShadowHooks::instance;
    ShadowHooks::instance = nullptr;
  }
  initialized_ = false;
  --ShadowHooks::count;
  UpdateShadow(uaRepaint);
}

void TOrbFormShadow::HandleForm() {
  QWidget* form = GetTargetForm();
  if (!form || attached_ || !ShadowHooks::instance) return;
  if (!shadow_) shadow_ = new ShadowLayer;
  const QVariant self = QVariant::fromValue(reinterpret_cast<quintptr>(this));
  for (QObject* w : {static_cast<QObject*>(form), static_cast<QObject*>(shadow_)}) {
    w->setProperty(kPropertyName, self);
    w->installEventFilter(ShadowHooks::instance);
  }
  if (!skinForm_) {
    for (QObject* child : form->children())
      if (dynamic_cast<skin::TspDynamicSkinForm*>(child)) {
        skinForm_ = child;
        break;
      }
  }
  attached_ = true;
}

void TOrbFormShadow::UnhandleForm() {
  QWidget* form = GetTargetForm();
  if (!form || !attached_) return;
  for (QObject* w : {static_cast<QObject*>(form), static_cast<QObject*>(shadow_)}) {
    if (!w) continue;
    w->setProperty(kPropertyName, QVariant());
    if (ShadowHooks::instance) w->removeEventFilter(ShadowHooks::instance);
  }
  delete shadow_;
  shadow_ = nullptr;
  skinForm_ = nullptr;
  attached_ = false;
}

// ---- Following the form -----------------------------------------------------------------------------
void TOrbFormShadow::ProcessFormEvent(QObject* watched, QEvent* event) {
  QWidget* form = GetTargetForm();
  if (!initialized_ || !shadow_ || !form) return;
  if (watched != form) {
    // The shadow window's own stacking changed.
    if (event->type() == QEvent::ZOrderChange) timer_.SetEnabled(true);
    return;
  }
  switch (event->type()) {
    case QEvent::Move: {
      const bool wasActive = form->isActiveWindow();
      UpdateShadow(uaMove);
      if (wasActive && !form->isActiveWindow()) form->activateWindow();
      break;
    }
    case QEvent::Resize:
      UpdateShadow(uaSize);
      break;
    case QEvent::Hide:
    // Showing is followed by an activation on Windows; here it may not be.
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
      UpdateShadow(uaActivate);
      break;
    default:
      break;
  }
}

// ---- Pictures and pixel data ----------------------------------------------------------------------------
namespace {
// The width of the right zone (or the height of the bottom one): the picture's size less the
// stretch point, held within 32 bits (the lookup keeps inside the picture).
int Zone(int size, int point) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{size} - point, INT32_MIN, INT32_MAX));
}
}  // namespace

void TOrbFormShadow::InitializeResources() {
  colour_ = QImage();
  mask_ = QImage();
  pw_ = ph_ = 0;
  skin::TspSkinData* data = SkinData();
  skinIndex_ = data && !data->Empty() ? data->GetControlIndex(skinDataName_) : -1;
  auto* object = skinIndex_ >= 0 ? dynamic_cast<TOrbFormShadowSkinData*>(data->Control(skinIndex_)) : nullptr;
  if (!object) return;
  const QImage* picture = data->Picture(object->PictureIndex);
  const QImage* colour = object->FormImageIndex >= 0 ? data->Picture(object->FormImageIndex) : nullptr;
  const vcl::TRect r = object->SkinRect;
  const int64_t rw = int64_t{r.Right} - r.Left, rh = int64_t{r.Bottom} - r.Top;
  // A mask of another size than the colour picture gives no shadow: one larger than it is not
  // made (a skin's rect may be far larger than any picture).
  const bool fits = colour && rw <= colour->width() && rh <= colour->height();
  if (picture && rw > 0 && rh > 0 && fits) {
    vcl::TBitmap mask(r.Width(), r.Height());
    vcl::TBitmap source;
    source.Assign(*picture);
    vcl::BitBlt(mask.Canvas(), 0, 0, r.Width(), r.Height(), source.Canvas(), r.Left, r.Top);
    mask_ = mask.Image();
  }
  if (colour) colour_ = *colour;
  pw_ = mask_.width();
  ph_ = mask_.height();
  left_ = Spacing(object->LeftSpacing);
  top_ = Spacing(object->TopSpacing);
  right_ = Spacing(object->RightSpacing);
  bottom_ = Spacing(object->BottomSpacing);
  cx_ = object->LTPoint.X;
  cy_ = object->LTPoint.Y;
  zr_ = Zone(pw_, object->RBPoint.X);
  zb_ = Zone(ph_, object->RBPoint.Y);
}

void TOrbFormShadow::UpdateShadowData() {
  pixels_.clear();
  if (colour_.isNull() || mask_.isNull() || pw_ < 1 || ph_ < 1) return;
  if (colour_.size() != QSize(pw_, ph_) || mask_.size() != QSize(pw_, ph_)) return;
  const QImage colour = colour_.convertToFormat(QImage::Format_RGB32);
  const QImage mask = mask_.convertToFormat(QImage::Format_RGB32);
  pixels_.resize(size_t(pw_) * size_t(ph_));
  for (int y = 0; y < ph_; ++y) {
    const auto* c = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
    const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    uint32_t* out = &pixels_[size_t(y) * size_t(pw_)];
    for (int x = 0; x < pw_; ++x) {
      uint32_t a = qBlue(m[x]);
      if (hideOpaque_ && a == 255) {
        out[x] = 0;
        continue;
      }
      if (alpha_ != 255) a = (a * uint32_t(alpha_)) >> 8;
      const uint32_t b = (uint32_t(qBlue(c[x])) * a) >> 8, g = (uint32_t(qGreen(c[x])) * a) >> 8,
                     r = (uint32_t(qRed(c[x])) * a) >> 8;
      out[x] = b | (g << 8) | (r << 16) | (a << 24);
    }
  }
}

QImage TOrbFormShadow::RenderShadow(int width, int height) const {
  if (width < 1 || height < 1 || pixels_.empty()) return QImage();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  // Stretch points outside the picture would address pixels it does not have: every lookup
  // is kept inside it.
  auto source = [](int v, int size, int picture, int stretch, int tail) {
    const int64_t s = v > int64_t{size} - tail ? int64_t{v} - size + picture : v > stretch ? int64_t{stretch} + 1 : v;
    return static_cast<int>(std::clamp<int64_t>(s, 0, picture - 1));
  };
  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[size_t(x)] = source(x, width, pw_, cx_, zr_);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = &pixels_[size_t(source(y, height, ph_, cy_, zb_)) * size_t(pw_)];
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) out[x] = row[columns[size_t(x)]];
  }
  return image;
}

void TOrbFormShadow::SetShadowParam(const QImage* colour, const QImage* mask, vcl::TPoint leftTop,
                                    vcl::TPoint rightBottom, int left, int top, int right, int bottom) {
  if (colour && mask && !colour->isNull() && !mask->isNull() && colour->size() == mask->size()) {
    colour_ = colour->copy();
    mask_ = mask->copy();
    pw_ = mask_.width();
    ph_ = mask_.height();
    left_ = Spacing(left);
    top_ = Spacing(top);
    right_ = Spacing(right);
    bottom_ = Spacing(bottom);
    cx_ = leftTop.X;
    cy_ = leftTop.Y;
    zr_ = Zone(pw_, rightBottom.X);
    zb_ = Zone(ph_, rightBottom.Y);
    custom_ = true;
  } else {
    custom_ = false;
    InitializeResources();
  }
  UpdateShadowData();
  UpdateShadow(uaRepaint);
}

void TOrbFormShadow::ChangeSkinData() {
  if (custom_) return;
  InitializeResources();
  UpdateShadowData();
  UpdateShadow(uaRepaint);
}

void TOrbFormShadow::OnUpdateTimer() {
  timer_.SetEnabled(false);
  timer_.SetInterval(kUpdatePause);
  UpdateShadow(uaRepaint);
}

// ---- Placing ---------------------------------------------------------------------------------------------
void TOrbFormShadow::UpdateShadow(int action) {
  QWidget* form = GetTargetForm();
  if (!initialized_ || !shadow_ || !form) return;
  if (pixels_.empty()) {
    shadow_->hide();
    return;
  }
  const Qt::WindowStates state = skinForm_ ? static_cast<skin::TspDynamicSkinForm*>(skinForm_.data())->Form()->windowState()
                                           : form->windowState();
  if (!form->isVisible() || (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    if (shadow_->isVisible()) shadow_->hide();
    return;
  }
  const QRect r = form->frameGeometry().adjusted(-left_, -top_, right_, bottom_);
  if (!shadow_->isVisible() && action != uaZOrder && action != uaActivate) shadow_->show();
  switch (action) {
    case uaMove:
      shadow_->move(r.topLeft());
      break;
    case uaZOrder:
    case uaActivate:
      timer_.SetEnabled(true);
      break;
    case uaSize:
    case uaRepaint: {
      QImage image = RenderShadow(r.width(), r.height());
      if (!image.isNull()) {
        shadow_->setGeometry(r);
        static_cast<ShadowLayer*>(shadow_)->SetImage(std::move(image));
      }
      if (!watch_.Enabled()) watch_.SetEnabled(true);
      // Directly behind the form: lowering it would put it below every other window too.
      StackDirectlyBelow(shadow_, form);
      break;
    }
    default:
      break;
  }
}

}  // namespace orb
