/*
 * Builds and drives two small windows, a start-up splash and a progress window with a Cancel
 * button, each held in one global pointer that is null while the window does not exist. Both are
 * driven from code that does not return to the event loop between steps, so every update paints at
 * once or processes events itself. Cancel only sets a flag in the progress window: the code doing
 * the opening has to ask IsOpenCancelled between its calls of ShowOpenProgress, and before
 * CloseOpenProgress, which destroys the flag with the window. The pointers have no lock, and as
 * they lead to widgets, the calls belong on the GUI thread.
 */
#include "small_forms.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "data_modules.h"
#include "qx/version.h"
#include "waits.h"

namespace orb {

// ---- Splash ------------------------------------------------------------------------------------
namespace {
TSplashForm* g_splash = nullptr;
TfrmProgress* g_progress = nullptr;
}  // namespace

QImage SplashPicture(int width, int height) {
  // A new QImage holds uninitialised pixels; the gradient fill below covers all of them.
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient back(0, 0, width, height);
  back.setColorAt(0, QColor(0x1c, 0x2b, 0x4a));
  back.setColorAt(1, QColor(0x3a, 0x6e, 0xa5));
  p.fillRect(image.rect(), back);
  p.setRenderHint(QPainter::Antialiasing);
  // A wave across the picture, the program's mark.
  QPainterPath wave;
  wave.moveTo(0, height * 0.72);
  // One point every 10 pixels. For a height of 200 the curve swings 12 pixels either side of y =
  // 144, and one period is about 239 pixels (2 pi x 38) whatever the width.
  for (int x = 0; x <= width; x += 10)
    wave.lineTo(x, height * 0.72 + std::sin(x / 38.0) * height * 0.06);
  p.setPen(QPen(QColor(255, 255, 255, 90), 3));
  p.drawPath(wave);
  p.setPen(Qt::white);
  QFont title(QStringLiteral("DejaVu Sans"), 26, QFont::Bold);
  p.setFont(title);
  p.drawText(QRect(24, 40, width - 48, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Clipwave Studio"));
  QFont small(QStringLiteral("DejaVu Sans"), 10);
  p.setFont(small);
  p.drawText(QRect(26, 92, width - 48, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Corvana  \u2022  version %1").arg(QStringLiteral(CLIPWAVE_VERSION_TEXT)));
  return image;
}

// The picture (200 high) and the gauge beneath it (15) add up to the fixed height of 215, so a
// change to one has to be carried into the panel and the form size.
TSplashForm::TSplashForm() : TForm(nullptr) {
  setObjectName("SplashForm");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  Position = vcl::TPosition::poScreenCenter;
  pnlSplash = new QWidget(this);
  pnlSplash->setGeometry(0, 0, 500, 215);
  imgSplash = new vcl::TImage(pnlSplash);
  imgSplash->SetBounds(0, 0, 500, 200);
  imgSplash->Picture.Assign(SplashPicture(500, 200));
  ProgressBar = new skin::TspSkinGauge(pnlSplash);
  ProgressBar->SetBounds(0, 200, 500, 15);
  ProgressBar->SetSkinDataName(QStringLiteral("gauge"));
  ProgressBar->SetSkinData(GlobalSkinData());
  ProgressBar->SetMinValue(0);
  ProgressBar->SetMaxValue(100);
  ProgressBar->setEnabled(false);
  // Auto-sized to its content.
  setFixedSize(500, 215);
}

TSplashForm::~TSplashForm() = default;

TSplashForm* Splash() { return g_splash; }

namespace {

// How long a paint of the splash waits for the window manager to map it.
constexpr int kSplashMapWaitMs = 2000;

// Qt paints only a window it has seen exposed, and a window manager maps a new window in its
// own time: the splash is painted once it is exposed (the first paint waits for that, events
// going on meanwhile), and the paint is sent to the X server at once, since no event loop
// runs between the start-up steps.
void PaintSplash() {
  // The handle is null until the widget has a native window, and then the wait is skipped.
  QWindow* window = g_splash->windowHandle();
  if (window && !window->isExposed()) WaitUntil([window] { return window->isExposed(); }, kSplashMapWaitMs);
  g_splash->repaint();
  g_splash->ProgressBar->repaint();
  QGuiApplication::sync();
}

}  // namespace

void ShowSplash() {
  if (g_splash) return;
  g_splash = new TSplashForm();
  g_splash->Show();
  g_splash->ProgressBar->SetValue(0);
  PaintSplash();
}

// With the bar at 40, a value of 30 leaves it at 40, while 30 with add asks for 70. The splash is
// repainted even when the bar does not move.
void SetSplashProgress(int value, bool add) {
  if (!g_splash) return;
  skin::TspSkinGauge* bar = g_splash->ProgressBar;
  if (add)
    bar->SetValue(bar->Value() + value);
  else if (value > bar->Value())
    bar->SetValue(value);
  PaintSplash();
}

// Without a splash both steps do nothing, since deleting null is allowed, so a repeated call has
// no effect.
void CloseSplash() {
  SetSplashProgress(100, false);
  delete g_splash;
  g_splash = nullptr;
}

// ---- Open progress ----------------------------------------------------------------------------
TfrmProgress::TfrmProgress(QWidget* owner) : TForm(owner) {
  setObjectName("frmProgress");
  Position = owner ? vcl::TPosition::poOwnerFormCenter : vcl::TPosition::poScreenCenter;
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(440, 110);
  // The keys of this map are the names that the two Bind calls below use; a renamed key has to
  // change in both places.
  lang_ = std::make_unique<lang::TsiLang>(
      LanguageDispatcher(), QStringLiteral("frmProgress"),
      std::map<QString, QString>{{"Caption", "Open dvd movie, please wait ..."}, {"btnCancel", "Cancel"}});
  ggProgress = new skin::TspSkinGauge(this);
  ggProgress->SetBounds(8, 24, 409, 20);
  ggProgress->SetMinValue(0);
  ggProgress->SetMaxValue(100);
  ggProgress->ShowProgressText = false;
  ggProgress->SetValue(0);
  ggProgress->SetSkinData(GlobalSkinData());
  btnCancel = new skin::TspSkinButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->SetBounds(180, 58, 75, 25);
  btnCancel->SetSkinData(GlobalSkinData());
  // Nothing is interrupted here; the flag stays set until the window is destroyed, so a cancel
  // cannot be missed between two checks.
  btnCancel->OnClick = [this](vcl::TObject*) { Cancelled = true; };
  lang_->Bind("Caption", [this](const QString& t) { SetCaption(t); });
  lang_->Bind("btnCancel", [this](const QString& t) { btnCancel->SetCaption(t); });
  skinForm_ = new skin::TspDynamicSkinForm(this);
  skinForm_->SetSkinData(GlobalSkinData());
}

TfrmProgress::~TfrmProgress() = default;

TfrmProgress* OpenProgress() { return g_progress; }

void ShowOpenProgress(int percent) {
  // The main form is looked up only when the window is created; later reports reuse the window
  // with the owner it got then.
  if (!g_progress) g_progress = new TfrmProgress(vcl::Application().MainForm);
  if (!g_progress->isVisible()) {
    g_progress->Show();
    g_progress->repaint();
  }
  // With the maximum of 100 set in the constructor, 130 shows as 100 and -5 as 0.
  g_progress->ggProgress->SetValue(std::clamp(percent, 0, g_progress->ggProgress->MaxValue()));
  g_progress->repaint();
  // The Cancel button takes its click here; the main window refuses other input meanwhile.
  const WaitScope showing;
  // Handlers run inside this call, so Cancelled may have become true by the time it returns.
  QCoreApplication::processEvents();
}

// False also when there is no window, so the answer is lost once CloseOpenProgress has run.
bool IsOpenCancelled() { return g_progress && g_progress->Cancelled; }

void CloseOpenProgress() {
  if (!g_progress) return;
  // A cancelled opening skips the full bar and the pause, and the window goes away at once.
  if (!g_progress->Cancelled && g_progress->isVisible()) {
    g_progress->ggProgress->SetValue(g_progress->ggProgress->MaxValue());
    const WaitScope holding;
    QCoreApplication::processEvents();
    PumpFor(200);
  }
  // The owner is fetched while the window still exists, then repainted at once so that the area
  // the window covered is redrawn without waiting for the event loop.
  QWidget* owner = g_progress->Owner();
  delete g_progress;
  g_progress = nullptr;
  if (owner) owner->repaint();
}

}  // namespace orb
