#pragma once
// Timers, image controls, forms with ShowModal and ModalResult, the application object and the
// one message-box entry point.
//
// Modal answers for tests and unattended runs: a modal hook, when set, is called for every form
// once ShowModal has shown it; a result other than mrNone ends ShowModal with that result (the
// hook may also drive the form itself). MessageBox asks its own answerer first (set only by
// tests); without one it shows a dialog.
#include <functional>
#include <memory>

#include <QWidget>

#include "vcl/controls.h"

class QTimer;
class QEventLoop;

namespace vcl {

class TTimer {
 public:
  TTimer();
  ~TTimer();
  int Tag = 0;
  TNotifyEvent OnTimer;
  bool Enabled() const { return enabled_; }
  // VCL's rule: the timer runs while enabled, with an interval above 0 and a handler.
  void SetEnabled(bool on);
  int Interval() const { return interval_; }
  void SetInterval(int ms);

 private:
  void Update();
  std::unique_ptr<QTimer> timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

class TImage : public TCustomControl {
 public:
  explicit TImage(QWidget* parent = nullptr);
  TPicture Picture;
  bool Stretch = false;
  bool Center = false;
  bool Proportional = false;
  bool Transparent = false;
  void PictureChanged() { Invalidate(); }

 protected:
  void Paint() override;
};

enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget {
 public:
  // The owner form: placement with poOwnerFormCenter and the window's transient parent.
  explicit TForm(QWidget* owner = nullptr);
  ~TForm() override;

  int Tag = 0;
  TPosition Position = TPosition::poDesigned;
  TNotifyEvent OnShow, OnHide, OnDestroy, OnResize;
  std::function<void(TObject*, TCloseAction&)> OnClose;
  std::function<void(TObject*, bool&)> OnCloseQuery;
  std::function<void(TObject*, Word&, TShiftState)> OnKeyDown;
  bool KeyPreview = false;

  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  void SetClientSize(int width, int height) { resize(width, height); }
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);
  QWidget* Owner() const { return owner_; }

  // Shows the form modally and returns its ModalResult once it is set (mrCancel when the
  // window is closed another way).
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result);
  bool IsModal() const { return loop_ != nullptr; }
  void Show();
  // Asks OnCloseQuery, then OnClose; a modal form ends its ShowModal.
  void Close();
  // Places the form by Position (owner-centred, screen-centred or as designed).
  void PlaceByPosition();

  using ModalHook = std::function<TModalResult(TForm& form)>;
  static void SetModalHook(ModalHook hook);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* owner_;
  TColor color_ = clBtnFace;
  TModalResult modalResult_ = mrNone;
  QEventLoop* loop_ = nullptr;
  bool closing_ = false;
};

// Message box results and flags, as Windows names them.
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  QString text;
  QString caption;
  unsigned flags;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
// The one message box: the answerer's result, else the environment's, else the user's.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags);
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// The application: title, executable, main form and the hint pause.
class TApplication {
 public:
  QString Title() const;
  void SetTitle(const QString& title);
  QString ExeName() const;
  TForm* MainForm = nullptr;
  int Tag = 0;
  int HintHidePause = 2500;
  void ProcessMessages();
  TForm* ActiveForm() const;
};
TApplication& Application();

}  // namespace vcl
