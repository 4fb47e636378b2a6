#pragma once
// The program's start in its order: the language and skin data modules, the splash (30 %), the
// main window (60 %), the message-box form (85 %) and the About box; then the splash closes and
// the message loop runs. The pieces live in one Program object, so a test can start the program
// in its own process and look at it without running the loop.
#include <memory>

#include <QStringList>

namespace orb {

class TLanguageData;
class TSkinData;
class TfrmMain;
class TFormMessageDlg;
class TFormAbout;

class Program {
 public:
  Program();
  ~Program();
  // Creates everything and shows the main window; arguments without the program's name.
  void Start(const QStringList& arguments);
  // Runs the message loop until the main window is closed; returns the loop's exit code.
  int Run();

  std::unique_ptr<TLanguageData> LanguageData;
  std::unique_ptr<TSkinData> SkinData;
  std::unique_ptr<TfrmMain> MainForm;
  std::unique_ptr<TFormMessageDlg> MessageForm;
  std::unique_ptr<TFormAbout> About;
};

// The About box created at start, none before.
TFormAbout* AboutBox();

// The program's entry: the Qt application, the start, the loop. SIGTERM and SIGINT close the
// main window as its close button does.
int RunProgram(int argc, char** argv);

}  // namespace orb
