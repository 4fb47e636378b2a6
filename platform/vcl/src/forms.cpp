/*
 * Builds timers, image controls, forms, message boxes and the application object on Qt. ShowModal
 * runs a nested event loop and keeps its address in loop_; a non-null loop_ tells the closing and
 * key code that the form is modal. Such a form closes through SetModalResult, which asks
 * OnCloseQuery and OnClose before it ends the loop, while a form without a loop asks them in
 * closeEvent. A modal hook and a message box answerer, held in function-local statics, let a
 * program answer dialogs by code. An event filter adds the application title to the main form's
 * native window.
 */
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace vcl {

// ---- Timer ---------------------------------------------------------------------------------------
TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  // OnTimer is looked up at each tick, so a handler that was replaced or cleared takes effect
  // without a new connection.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer) OnTimer(nullptr);
  });
}
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Update();
}

// The timer is stopped so that a changed interval counts from now; setting the same value leaves a
// running period alone.
void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  timer_->stop();
  Update();
}

// The timer runs only when it is enabled, has a positive interval and has a handler. One already
// running at the right interval is not restarted, since repeated calls would keep pushing the next
// tick back.
void TTimer::Update() {
  if (enabled_ && interval_ > 0 && OnTimer) {
    if (!timer_->isActive() || timer_->interval() != interval_) timer_->start(interval_);
  } else {
    timer_->stop();
  }
}

// ---- Image ---------------------------------------------------------------------------------------
TImage::TImage(QWidget* parent) : TCustomControl(parent) {}

void TImage::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Color = Color();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect(ClientRect());
  // Besides saving work, this keeps a zero picture size out of the divisions below.
  if (Picture.Empty()) return;
  int w = Picture.Width(), h = Picture.Height();
  if (Stretch) {
    if (Proportional) {
      // The smaller ratio makes the whole picture fit. A 200 x 100 picture in a 100 x 100 control
      // gives min(0.5, 1.0) = 0.5, so it is drawn at 100 x 50 and, if centred, starts at y = 25.
      const double k = std::min(double(width()) / w, double(height()) / h);
      w = static_cast<int>(w * k);
      h = static_cast<int>(h * k);
    } else {
      w = width();
      h = height();
    }
  }
  // For a picture larger than the control the offset is negative and both sides are cropped alike:
  // 140 wide in 100 starts at -20.
  const int x = Center ? (width() - w) / 2 : 0;
  const int y = Center ? (height() - h) / 2 : 0;
  QPainter& p = c.Painter();
  // Source mode replaces the pixels including their alpha, SourceOver blends them. The mode is set
  // back afterwards because the canvas keeps this painter for later drawing.
  p.setCompositionMode(Transparent ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
  p.drawImage(QRect(x, y, w, h), Picture.Graphic());
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---- Form ----------------------------------------------------------------------------------------
namespace {
TForm::ModalHook& Hook() {
  static TForm::ModalHook hook;
  return hook;
}
}  // namespace

void TForm::SetModalHook(ModalHook hook) { Hook() = std::move(hook); }

// The form starts without a Qt parent even if it has an owner; Show attaches it to the owner's
// window. Closing does not delete it, so it can be shown again.
TForm::TForm(QWidget* owner) : QWidget(nullptr, Qt::Window), owner_(owner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  SetColor(clBtnFace);
}

TForm::~TForm() {
  if (OnDestroy) OnDestroy(this);
  if (loop_) loop_->quit();
  // The application names no form that is gone.
  if (Application().MainForm == this) Application().MainForm = nullptr;
}

// The colour is resolved here and stored in the palette, so a system colour does not follow later
// palette changes until it is set again. Without auto fill Qt would not paint it.
void TForm::SetColor(TColor color) {
  color_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(color));
  setPalette(pal);
  setAutoFillBackground(true);
}

// Minimized is tested first because a window can carry both states at once.
TWindowState TForm::WindowState() const {
  if (isMinimized()) return TWindowState::wsMinimized;
  if (isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
  switch (state) {
    case TWindowState::wsMinimized: setWindowState(Qt::WindowMinimized); break;
    case TWindowState::wsMaximized: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
  }
}

// Centres the form for the three centring positions and leaves it where it is for the others. On a
// free area of 1920 x 1080 at the origin, a 400 x 300 form goes to (959 - 200, 539 - 150) = (759,
// 389).
void TForm::PlaceByPosition() {
  QRect around;
  switch (Position) {
    case TPosition::poOwnerFormCenter:
      if (owner_) around = owner_->window()->frameGeometry();
      break;
    case TPosition::poMainFormCenter:
      if (Application().MainForm && Application().MainForm != this) around = Application().MainForm->frameGeometry();
      break;
    case TPosition::poScreenCenter:
      break;
    default:
      return;
  }
  // Also the fallback when there is no owner or no other main form to centre on.
  if (around.isNull() && QGuiApplication::primaryScreen()) around = QGuiApplication::primaryScreen()->availableGeometry();
  if (around.isNull()) return;
  const QSize size = frameGeometry().size();
  move(around.center().x() - size.width() / 2, around.center().y() - size.height() / 2);
}

void TForm::Show() {
  // Reparenting hides a widget, so it comes before show(). The Window flag keeps the form a
  // top-level window instead of a child drawn inside its owner.
  if (owner_ && owner_->window() != this) setParent(owner_->window(), windowFlags() | Qt::Window);
  PlaceByPosition();
  show();
  raise();
  activateWindow();
}

// Blocks until a result other than mrNone is accepted, then hides the form and returns that
// result. The modality is set before Show because Qt does not apply a change to a visible window.
TModalResult TForm::ShowModal() {
  modalResult_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  // Set only after Show: a result assigned in OnShow is just stored, without asking the close
  // handlers, and the test before exec() then skips the loop.
  loop_ = &loop;
  if (Hook()) {
    // The zero timer lets the hook run inside the loop with the form already shown. If the form
    // has been closed by then, loop_ is null and the hook is not asked; an answer of mrNone leaves
    // the form open.
    QTimer::singleShot(0, this, [this] {
      if (!loop_) return;
      const TModalResult r = Hook()(*this);
      if (r != mrNone) SetModalResult(r);
    });
  }
  if (modalResult_ == mrNone) loop.exec();
  loop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return modalResult_;
}

// Outside a modal loop this only stores the value. Inside one, a refusal by OnCloseQuery or caNone
// from OnClose puts the result back to mrNone and the form stays open.
void TForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  if (result != mrNone && loop_) {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) {
      modalResult_ = mrNone;
      return;
    }
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) {
      modalResult_ = mrNone;
      return;
    }
    loop_->quit();
  }
}

void TForm::Close() {
  if (loop_) {
    // A result that is already set is kept; otherwise closing counts as cancelling.
    SetModalResult(modalResult_ == mrNone ? mrCancel : modalResult_);
    return;
  }
  closing_ = true;
  close();
  closing_ = false;
}

void TForm::closeEvent(QCloseEvent* event) {
  if (loop_) {
    // The window manager's close of a modal form: VCL gives it mrCancel.
    event->ignore();
    // The event was refused because ShowModal hides the form itself once the loop ends, and the
    // handlers may still veto the closing.
    SetModalResult(mrCancel);
    return;
  }
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  // Only caNone is told apart; with the other actions the event is accepted and Qt hides the
  // window.
  if (action == TCloseAction::caNone) {
    event->ignore();
    return;
  }
  event->accept();
}

void TForm::showEvent(QShowEvent*) {
  // The layout is done before OnShow, so the handler sees aligned children.
  AlignChildren(this);
  if (OnShow) OnShow(this);
}

void TForm::hideEvent(QHideEvent*) {
  if (OnHide) OnHide(this);
}

void TForm::resizeEvent(QResizeEvent*) {
  AlignChildren(this);
  if (OnResize) OnResize(this);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  Word key = QtKeyToVK(event->key(), event->modifiers());
  if (OnKeyDown && key) OnKeyDown(this, key, ShiftStateOf(event->modifiers(), Qt::NoButton));
  // Escape cancels a modal form after OnKeyDown has run; other keys go on to Qt.
  if (key == VK_ESCAPE && loop_) {
    SetModalResult(mrCancel);
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Message box ---------------------------------------------------------------------------------
namespace {
MessageBoxAnswerer& Answerer() {
  static MessageBoxAnswerer answerer;
  return answerer;
}
}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }

int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
  const MessageBoxRequest request{text, caption, flags};
  // An installed answerer replaces the dialog, and its return value is passed on unchanged.
  if (Answerer()) return Answerer()(request);
  using B = QMessageBox::StandardButton;
  QMessageBox::StandardButtons buttons;
  // The low four bits of the flags choose the buttons and the next four the icon, so MB_YESNO |
  // MB_ICONQUESTION is split by the two masks.
  switch (flags & 0xF) {
    case MB_OKCANCEL: buttons = B::Ok | B::Cancel; break;
    case MB_ABORTRETRYIGNORE: buttons = B::Abort | B::Retry | B::Ignore; break;
    case MB_YESNOCANCEL: buttons = B::Yes | B::No | B::Cancel; break;
    case MB_YESNO: buttons = B::Yes | B::No; break;
    case MB_RETRYCANCEL: buttons = B::Retry | B::Cancel; break;
    default: buttons = B::Ok; break;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox box(icon, caption.isEmpty() ? Application().Title() : caption, text, buttons, owner);
  switch (box.exec()) {
    case B::Ok: return IDOK;
    case B::Yes: return IDYES;
    case B::No: return IDNO;
    case B::Abort: return IDABORT;
    case B::Retry: return IDRETRY;
    case B::Ignore: return IDIGNORE;
    default: return IDCANCEL;
  }
}

// ---- Application ---------------------------------------------------------------------------------
// The application's title is the desktop's name for the running program: the main form's window
// shows it after its caption (what a taskbar lists) unless the caption already ends with it.
// Qt's application display name would add it to the title of every window, so that a narrow
// dialog's own caption ("Information") gets cut to make room for it; it is left unset.
namespace {

QString& TitleText() {
  static QString title;
  return title;
}

// Writes to the native window and not to windowTitle(), which therefore stays the plain caption
// and does not collect the title again on each pass. Qt overwrites the native title when the
// caption changes or the window is created, so the filter repeats the work on those events.
class MainTitleFilter : public QObject {
 public:
  // Shows the title on the form's window (when it has one).
  static void Apply(QWidget* form) {
    // There is no native window before the form is first created on screen; the Show or
    // WinIdChange event applies the title then.
    if (!form || !form->windowHandle()) return;
    const QString caption = form->windowTitle(), title = TitleText();
    form->windowHandle()->setTitle(title.isEmpty() || caption.endsWith(title) ? caption
                                                                               : caption + QStringLiteral(" \u2014 ") + title);
  }
  // One form is watched at a time. The QPointer becomes null when that form is destroyed, so the
  // filter is not removed from a widget that is gone.
  static void Watch(QWidget* form) {
    static MainTitleFilter filter;
    static QPointer<QWidget> watched;
    if (watched == form) return;
    if (watched) watched->removeEventFilter(&filter);
    watched = form;
    if (form) form->installEventFilter(&filter);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::WindowTitleChange || t == QEvent::Show || t == QEvent::WinIdChange)
      Apply(static_cast<QWidget*>(watched));
    // The form still has to process the event itself.
    return false;
  }
};

}  // namespace

QString TApplication::Title() const { return TitleText(); }
// Works on the form that MainForm names at this moment, so MainForm should be assigned before the
// title.
void TApplication::SetTitle(const QString& title) {
  TitleText() = title;
  MainTitleFilter::Watch(MainForm);
  MainTitleFilter::Apply(MainForm);
}
QString TApplication::ExeName() const { return QCoreApplication::applicationFilePath(); }
void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
// Null when no window of the program is active or the active one is not a TForm.
TForm* TApplication::ActiveForm() const { return dynamic_cast<TForm*>(QApplication::activeWindow()); }

TApplication& Application() {
  static TApplication app;
  return app;
}

}  // namespace vcl
