/*
 * Builds the program's objects in a fixed order, runs the Qt loop and takes everything down again.
 * RunProgram sets up COM and the signal pair, then keeps the Program object inside its try block,
 * so the forms are gone before CoUninitialize on the normal and the failing way out. The signal
 * handler only writes a byte to g_signalPipe; a notifier on the other end turns it into Terminate
 * on the main form from within the event loop.
 */
#include "start_up.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "com_check.h"
#include "data_modules.h"
#include "form_about.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_com_report.h"
#include "orb/orb_files.h"
#include "qxcom/runtime.h"
#include "small_forms.h"

namespace orb {

namespace {

TFormAbout* g_about = nullptr;
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt the program at almost any point, so only the async-signal-safe write is
// done here.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
}

// The result must end in a slash because Start appends "skins" to it directly; applicationDirPath
// gives none, so "/opt/app" becomes "/opt/app/".
QString ProgramFolder() {
  QString folder = QString::fromStdString(OrbUTILS::InstallationFolder());
  if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + '/';
  return folder;
}

}  // namespace

TFormAbout* AboutBox() { return g_about; }

Program::Program() = default;

Program::~Program() {
  // AboutBox() must stop handing out the pointer before the form dies. The forms then go in
  // reverse order of creation, About before the main form it was built with, and the data modules
  // last.
  g_about = nullptr;
  About.reset();
  MessageForm.reset();
  MainForm.reset();
  CloseSplash();
  SkinData.reset();
  LanguageData.reset();
}

void Program::Start(const QStringList& arguments) {
  // 1. No single-instance lock: a second instance starts and works on its own.
  // 2.
  vcl::Application().SetTitle(QStringLiteral("Corvana Clipwave Studio"));
  // 3.
  LanguageData = std::make_unique<TLanguageData>(QString::fromStdString(OrbUTILS::ExecutablePath()));
  SkinData = std::make_unique<TSkinData>(ProgramFolder() + "skins");
  // 4.
  ShowSplash();
  SetSplashProgress(30, false);
  // 5.
  MainForm = std::make_unique<TfrmMain>(arguments);
  vcl::Application().MainForm = MainForm.get();
  SetSplashProgress(60, false);
  // 6.
  MessageForm = std::make_unique<TFormMessageDlg>();
  SetSplashProgress(85, false);
  // 7.
  About = std::make_unique<TFormAbout>(MainForm.get());
  g_about = About.get();
  CloseSplash();
  MainForm->Show();
}

int Program::Run() { return QApplication::exec(); }

int RunProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  CoInitialize(nullptr);
  // The components' checked COM accesses report through the program's own check.
  SetComFailureReport([](HRESULT hr, const char* call, const TSourceLocation& where) { ComCheck(hr, call, where); });
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
  }
  int code = 0;
  try {
    Program program;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&program] {
      char byte = 0;
      [[maybe_unused]] ssize_t n = read(g_signalPipe[0], &byte, 1);
      // Ends the program without questions, a running conversion stopped first.
      if (program.MainForm) program.MainForm->Terminate();
    });
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    program.Start(arguments);
    code = program.Run();
  } catch (const std::exception& e) {
    vcl::MessageBox(nullptr, QString::fromUtf8(e.what()), vcl::Application().Title(), vcl::MB_OK | vcl::MB_ICONERROR);
    code = 1;
  } catch (...) {
    vcl::MessageBox(nullptr, QString(), vcl::Application().Title(), vcl::MB_OK | vcl::MB_ICONERROR);
    code = 1;
  }
  CoUninitialize();
  return code;
}

}  // namespace orb
