// A seeded random user of the whole program on a real X server (the xcb platform under Xvfb and
// openbox). The program runs in this process as its entry starts it, over its own registry,
// installation and source folders; the user's clicks, drags and keys go through the X server
// (xdotool's XTEST input), so the window manager, focus, grabs and modality are the real ones.
// Dropped files, menu entries, maximising and the termination signal come as the desktop
// delivers them to the program.
//
// Each step draws one action from what a user can do at that moment: with only the main window
// up, open a source (the source dialog or a drop), play and pause, drag the trim handles and the
// thumb, pick a profile or a page template from their lists, tick crop, logo and page, drag the
// crop rectangle, browse for a logo or an output, pick the logo's position, Start and Stop,
// switch skins, open About, press keys, resize, maximise, close; with a dialog up, answer it
// with each of its buttons, Enter, Esc, its close box, type a file name into a file dialog, or
// close the main window under it. Between steps it waits a random while, so actions fall while
// a source opens, while a dialog is up and while a run starts or finishes.
//
// It checks at every step: no crash or sanitizer report (the trace is printed on a fatal
// signal); the event loop runs (a watchdog names a hang); when idle the controls agree with the
// state (Start enabled and named Start, the output edit enabled with a source, the trim inside
// the source, the crop inside the picture, the temporary folder empty, no ".part" file); a run
// that wrote its output left a file that ffprobe reads and ffmpeg decodes without an error, of
// the trimmed length; while a run moves its remaining time counts down; the preview holds a logo
// only when the output gets one and the image path names a file exactly when the logo manager
// holds its picture; a run that wrote none left
// neither a ".part" file nor an output folder it made; an error message only for a source that
// cannot be read; the window's close ends within its bound and leaves no temporary folder.
// Every label, skin label, message and tool tip that holds one of the seed's file names (one of
// them with markup, '&', '%1', quotes and non-Latin letters) shows it as it stands; an output
// named under a file that is not a folder is refused with a message naming it, and the user's
// files stay as they were. At every turn of the event loop, once the window manager's stack
// (_NET_CLIENT_LIST_STACKING) has held a moment, every dialog up lies above the main window
// and a form's shadow directly below its form. Logos of six kinds are loaded: small, larger
// than every picture, half key colour, one of a random size (a pixel to larger than every
// picture) with a random part of it key colour or none, a cut bitmap and a text.
// After each finished run the preview is moved to the source time of several output times,
// grabbed from the X server, fitted into the output's size and compared with the output's
// pictures there (the crop, the logo's place, size and key colour, the picture's shape);
// CLIPWAVE_SHIFT_CROP=1 grabs a part beside the crop instead, which the comparison must refuse.
// In a mount namespace of its own (when the process may make one) "out 3" is a small full file
// system and "out 4" a read-only view, and every third seed the installation folder is read-only:
// a failed write there is told with the folder and the system's reason, and the user's files
// there keep their bytes.
//
// CI runs two fixed seeds of twelve steps. CLIPWAVE_LONG=1 runs the seeds of CLIPWAVE_SEEDS=first-last
// (default 1-1000000) for CLIPWAVE_LONG_SECONDS (default 600) and goes on past failures,
// reporting each. A failure prints the seed and the steps taken; CLIPWAVE_SEEDS=n-n with
// CLIPWAVE_LONG=1 replays one seed, CLIPWAVE_TRACE=1 prints each step as it runs (2: also each
// click, key, show and close the windows receive).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QMimeData>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "data_modules.h"
#include "form_about.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_files.h"
#include "orb/orb_form_shadow.h"
#include "orb/orb_registry.h"
#include "preview_panel.h"
#include "qxtest/made_files.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "settings.h"
#include "shell/shell.h"
#include "small_forms.h"
#include "start_up.h"
#include "video_file.h"
#include "waits.h"
#include "x11_window.h"
#include "vcl_testing/qt_app.h"

namespace orb {
namespace {

namespace fs = std::filesystem;
using qxtest::ShellQuote;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// ---- The corpus ------------------------------------------------------------------------------------
struct CorpusFile {
  std::string name;  // as copied into a seed's folder
  std::string made;  // the made file
  bool good;         // a video the program converts whole
  bool cut;          // readable, but ends before its header says
};

// Small clips made once per build tree by ffmpeg: the containers and codecs the program reads,
// an odd size, a name a shell would trip over, a cut file, an empty file and a text file.
const std::vector<CorpusFile>& Corpus() {
  static const std::vector<CorpusFile> corpus = [] {
    const std::string lavfi =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=%S:rate=25:duration=2 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=2 -shortest ";
    auto make = [&](const std::string& name, const std::string& size, const std::string& codecs) {
      std::string command = lavfi;
      command.replace(command.find("%S"), 2, size);
      return qxtest::MadeFile(name, command + codecs + " " + name);
    };
    std::vector<CorpusFile> c;
    c.push_back({"clip.mp4", make("clip.mp4", "320x240", "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac"), true, false});
    c.push_back({"odd size.mov", make("odd.mov", "322x178", "-pix_fmt yuv420p -c:v mpeg4 -c:a pcm_s16le"), true, false});
    c.push_back({"program.mpg", make("program.mpg", "352x288", "-c:v mpeg2video -c:a mp2 -f mpeg"), true, false});
    c.push_back({"it's $HOME; \"x\".avi", make("hostile.avi", "176x144", "-c:v mjpeg -c:a pcm_s16le"), true, false});
    // A name with markup, an ampersand, a placeholder, quotes and non-Latin letters: every text
    // that shows it must show it as it stands.
    c.push_back({"<b>bold <i>it & \"q\" %1 \u0416\u0451\u043b\u0442\u044b\u0439 \u6620\u753b.mp4", c.front().made, true, false});
    {
      // Half of the file: the whole is smaller than any fixed count would keep clear of.
      std::string command = lavfi;
      command.replace(command.find("%S"), 2, "320x240");
      c.push_back({"cut.mp4",
                   qxtest::MadeFile("cut.mp4", command +
                                                   "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac "
                                                   "-movflags +faststart whole.mp4 && head -c $(( $(stat -c %s whole.mp4) / 2 )) whole.mp4 > cut.mp4"),
                   false, true});
    }
    c.push_back({"empty.mp4", qxtest::MadeFile("empty.mp4", ": > empty.mp4"), false, false});
    c.push_back({"notes.avi", qxtest::MadeFile("notes.avi", "head -c 4000 /dev/zero | tr '\\0' x > notes.avi"), false, false});
    return c;
  }();
  return corpus;
}

// The logos the user loads: a small one, one larger than every picture of the corpus, and one
// whose left half is the key colour (0xFF00FF), each as "logo N.bmp".
const std::vector<std::string>& LogoFiles() {
  static const std::vector<std::string> logos = {
      qxtest::MadeFile("logo.bmp",
                       "ffmpeg -v error -y -f lavfi -i color=c=0xFF0000:s=48x32,format=bgr24 -frames:v 1 logo.bmp"),
      qxtest::MadeFile("big logo.bmp", "ffmpeg -v error -y -f lavfi -i color=c=0x00FF00:s=420x310,format=bgr24 "
                                       "-frames:v 1 'big logo.bmp'"),
      qxtest::MadeFile("keyed logo.bmp",
                       "ffmpeg -v error -y -f lavfi -i color=c=0xFF00FF:s=32x40 -f lavfi -i color=c=0x0000FF:s=32x40 "
                       "-filter_complex hstack,format=bgr24 -frames:v 1 'keyed logo.bmp'")};
  return logos;
}

// The logos of a seed: the three above, one of a random size from a pixel to larger than
// every picture, with a random part of it the key colour or none, and two that do not load
// (a cut bitmap, a text).
constexpr uint32_t kLogoCount = 6;

// An installation folder: the shipped profiles, two player templates and the player's files.
std::string MakeAppFolder(const std::string& root) {
  const std::string app = root + "/app/";
  fs::create_directories(app + "profiles");
  fs::copy_file(OrbUTILS::InstallationFolder() + "profiles/swfprofiles.xml", app + "profiles/swfprofiles.xml");
  for (const char* name : {"A", "B"}) {
    fs::create_directories(app + "skins/html");
    fs::create_directories(app + "skins/player/" + name);
    std::ofstream(app + "skins/html/" + name + ".swf") << "swf " << name;
    std::ofstream(app + "skins/player/" + name + "/skin.ini") << "";
  }
  fs::create_directories(app + "player");
  std::ofstream(app + "player/swfobject.js") << "// script";
  std::ofstream(app + "player/crv_player.swf") << "player";
  return app;
}

// The libraries registered into a hive by the registration tool, once per build tree (a
// registration writes hundreds of values and takes seconds, many in the sanitizer build); each
// seed starts on a copy. The recipe names each library's size and time, so a rebuilt library
// is registered again. Empty, or what went wrong.
std::string CopyRegisteredHive(const std::string& hive) {
  static const std::string registered = [] {
    std::string command = "mkdir hive && CLIPWAVE_REGISTRY_DIR=\"$PWD/hive\" " + ShellQuote(QXREGSVR_PATH);
    std::ostringstream stamp;
    for (const char* file : {FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH, QXREGSVR_PATH}) {
      std::error_code ec;
      stamp << ' ' << fs::file_size(file, ec) << '/' << fs::last_write_time(file, ec).time_since_epoch().count();
      if (std::string(file) != QXREGSVR_PATH) command += " " + ShellQuote(file);
    }
    return qxtest::MadeFile("hive", command + " && : " + ShellQuote(stamp.str()));
  }();
  if (registered.empty()) return "the libraries could not be registered";
  std::error_code ec;
  fs::copy(registered, hive, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return "the registered hive could not be copied: " + ec.message();
  return {};
}

// ---- Folders the user cannot write --------------------------------------------------------------
// The process takes a mount namespace of its own before any thread starts (the change of name
// space needs a process of one thread), so that the seeds can lay a full file system or a
// read-only view over a folder, which holds even for root, and every mount ends with the
// process. Without the right to do so those seeds write to plain folders.
bool g_mounts = [] {
  if (qEnvironmentVariableIntValue("CLIPWAVE_NO_MOUNTS")) return false;
  if (unshare(CLONE_NEWNS) != 0) return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// A read-only view of the folder over itself; true when it holds.
bool MountReadOnly(const std::string& folder) {
  if (!g_mounts) return false;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) return true;
  umount2(folder.c_str(), MNT_DETACH);
  return false;
}

// A file system of `kib` KiB over the folder; true when it holds.
bool MountSmall(const std::string& folder, int kib) {
  if (!g_mounts) return false;
  const std::string options = "size=" + std::to_string(kib) + "k";
  return mount("clipwave-full", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// ---- The trace, kept where a fatal signal can print it --------------------------------------------
std::string g_trace;
std::atomic<bool> g_tracing{false};

int64_t NowMs();
int64_t g_seedStart = 0;

void Trace(const std::string& line) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%6lld ", static_cast<long long>(NowMs() - g_seedStart));
  g_trace += stamp;
  g_trace += line;
  g_trace += '\n';
  if (g_tracing) std::fprintf(stderr, "%s%s\n", stamp, line.c_str());
}

extern "C" void PrintTraceAndDie(int sig) {
  static const char head[] = "\nrandom user: fatal signal; the seed and its steps so far:\n";
  [[maybe_unused]] ssize_t n = write(2, head, sizeof head - 1);
  n = write(2, g_trace.data(), g_trace.size());
  signal(sig, SIG_DFL);
  raise(sig);
}

// The watchdog: the GUI thread marks each turn; a turn that does not come names a hang.
std::atomic<int64_t> g_lastBeat{0};
std::atomic<int64_t> g_turnSince{0};  // when the running turn of the user began; 0: none runs
std::atomic<bool> g_watching{false};
constexpr int64_t kHangSeconds = 120;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void StartWatchdog() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t turn = g_turnSince;
        if (g_watching && turn && NowMs() - turn > kHangSeconds * 1000) {
          static const char head[] = "\nrandom user: a step has not returned for two minutes (events run inside it); steps:\n";
          [[maybe_unused]] ssize_t n = write(2, head, sizeof head - 1);
          n = write(2, g_trace.data(), g_trace.size());
          std::abort();
        }
        if (g_watching && NowMs() - g_lastBeat > kHangSeconds * 1000) {
          static const char head[] = "\nrandom user: the event loop has not run for two minutes (a hang); steps:\n";
          [[maybe_unused]] ssize_t n = write(2, head, sizeof head - 1);
          n = write(2, g_trace.data(), g_trace.size());
          std::abort();
        }
      }
    }).detach();
  });
}

// ---- Input through the X server ----------------------------------------------------------------------
void Xdotool(const std::string& args) {
  const std::string command = "xdotool " + args + " >/dev/null 2>&1";
  [[maybe_unused]] int rc = std::system(command.c_str());
}

QPoint Global(QWidget* w, QPoint at) { return w->mapToGlobal(at); }
QPoint Centre(QWidget* w) { return Global(w, w->rect().center()); }

void ClickAt(QPoint p, int button = 1) {
  Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click " + std::to_string(button));
}
void DragFromTo(QPoint a, QPoint b) {
  const QPoint mid = (a + b) / 2;
  Xdotool("mousemove " + std::to_string(a.x()) + " " + std::to_string(a.y()) + " mousedown 1 sleep 0.03 mousemove " +
          std::to_string(mid.x()) + " " + std::to_string(mid.y()) + " sleep 0.03 mousemove " + std::to_string(b.x()) +
          " " + std::to_string(b.y()) + " sleep 0.03 mouseup 1");
}
void Key(const std::string& key) { Xdotool("key " + key); }
void TypeText(const std::string& text) { Xdotool("type --delay 2 -- " + ShellQuote(text)); }

// A file dragged from a file manager and dropped on the control.
void DropFile(QWidget* target, const std::string& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(file))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return;
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
}

// What the seeds did, for the summary.
struct Totals {
  long compared = 0, notCompared = 0;
  long steps = 0, runs = 0, outputs = 0, stopped = 0, dialogs = 0, opens = 0, tips = 0, named = 0, stacked = 0, blocked = 0, refused = 0, questions = 0;
} g_totals;

// ---- The user ------------------------------------------------------------------------------------------
struct Step {
  uint32_t kind, a, b, c;
  int delayMs;
  int skin = -1;  // a skin change of the picture tour (CLIPWAVE_SHOTS)
};

enum MainAction {
  aBrowseSource, aDropSource, aDragTrimHandle, aClickTrimBar, aPlayPause, aProfileList, aToggleCrop, aCropDrag,
  aToggleLogo, aBrowseLogo, aLogoPosition, aTogglePage, aTemplateList, aStartStop, aStartStop2, aKey, aResize,
  aMaximise, aSkin, aAbout, aBrowseOutput, aWait, aClose, aTerminate, aHoverOutput, aTypeOutput, aAwaitRun, aMainActions
};
const char* const kMainNames[] = {"browse source", "drop source", "drag trim handle", "click trim bar", "play/pause",
                                  "profile list", "toggle crop", "crop drag", "toggle logo", "browse logo",
                                  "logo position", "toggle page", "template list", "start/stop", "start/stop",
                                  "key", "resize", "maximise", "skin", "about", "browse output", "wait", "close",
                                  "terminate", "hover output", "type output", "await the run's end"};
// How often each action is drawn: Start and Stop most, so that runs are started and stopped
// at every moment.
const int kMainWeights[aMainActions] = {4, 6, 6, 3, 4, 5, 4, 6, 4, 3, 4, 3, 2, 7, 7, 6, 1, 1, 2, 2, 4, 4, 2, 1, 3, 3, 5};

uint32_t WeightedAction(uint32_t draw) {
  int total = 0;
  for (int w : kMainWeights) total += w;
  int at = static_cast<int>(draw % static_cast<uint32_t>(total));
  for (uint32_t k = 0; k < aMainActions; ++k) {
    if (at < kMainWeights[k]) return k;
    at -= kMainWeights[k];
  }
  return aWait;
}

const char* const kKeys[] = {"Escape", "Return", "F1", "Tab", "space", "alt+F4", "Down", "Up"};

// What the preview shows: the crop, the logo and where it lies, the part's start.
struct PreviewLook {
  bool crop = false, logo = false;
  vcl::TRect rect{};
  QString image;
  int logoX = 0, logoY = 0, start = 0;
  bool operator==(const PreviewLook&) const = default;
};
PreviewLook LookOf(TfrmMain& w);

class RandomUser {
 public:
  RandomUser(uint32_t seed, int steps) : seed_(seed), rng_(seed) {
    for (int i = 0; i < steps; ++i) {
      Step s{static_cast<uint32_t>(rng_()), static_cast<uint32_t>(rng_()), static_cast<uint32_t>(rng_()),
             static_cast<uint32_t>(rng_()), 0};
      const uint32_t d = rng_() % 10;
      s.delayMs = d < 3 ? 0 : d < 6 ? static_cast<int>(rng_() % 150) : static_cast<int>(rng_() % 900);
      steps_.push_back(s);
    }
  }

  // The failures found (empty: none).
  std::vector<std::string> Run();

 private:
  TfrmMain& W() { return *program_->MainForm; }
  void Fail(const std::string& what) {
    Trace("  FAILURE: " + what);
    failures_.push_back(what);
  }
  void Tick();
  void Act(const Step& s);
  bool ActOnModal(QWidget* modal, const Step& s);
  // With `blocked` a dialog is in front: only what reaches the window through the X server or
  // the desktop (clicks, keys, the window manager, a termination signal) is tried.
  void ActOnMain(const Step& s, bool blocked);
  void CheckIdle();
  void CheckShownTexts();
  void CheckStacking();
  void CheckRunEnded();
  PreviewLook LookNow() { return LookOf(W()); }
  struct RunState;
  // The output's pictures at several times against the preview at the same source times.
  void ComparePreview(const RunState& run, const std::string& output, double seconds);
  void CheckLeftovers(const std::string& when);
  void MakeSeedLogos();
  void ClosingTurn();
  std::string BlockedFolder() const { return root_ + "/not a folder"; }
  bool Blocked(const QString& output) const { return QFileInfo(output).path() == Q(BlockedFolder()); }
  // The folder that is full ("out 3") and the one the user cannot write ("out 4"), when they
  // could be laid.
  std::string FullFolder() const { return root_ + "/out 3"; }
  std::string ReadOnlyFolder() const { return root_ + "/out 4"; }
  // The unwritable folder an output lies in (the page's sub-folder between or not), or none.
  QString UnwritableFolder(const QString& output) const {
    if (fullLaid_ && output.startsWith(Q(FullFolder() + "/"))) return Q(FullFolder());
    if (readOnlyLaid_ && output.startsWith(Q(ReadOnlyFolder() + "/"))) return Q(ReadOnlyFolder());
    return {};
  }
  bool Unwritable(const QString& output) const { return !UnwritableFolder(output).isEmpty(); }
  // An output the user names: in one of the folders, or under the file that is not a folder.
  std::string OutputPath(uint32_t pick) const {
    return pick % 6 == 5 ? BlockedFolder() + "/movie.flv" : root_ + "/out " + std::to_string(pick % 6 % 5) + "/movie.flv";
  }
  // The files of the user's that no write may touch, with their bytes.
  std::map<std::string, std::string> mine_;
  std::string SourcePath(uint32_t pick) const { return srcDir_ + "/" + Corpus()[pick % Corpus().size()].name; }
  const CorpusFile* SourceNamed(const QString& path) const {
    for (const CorpusFile& s : Corpus())
      if (Q(srcDir_ + "/" + s.name) == path) return &s;
    return nullptr;
  }

  uint32_t seed_;
  std::mt19937 rng_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int64_t dueAt_ = 0;
  std::vector<std::string> failures_;
  std::unique_ptr<Program> program_;
  QEventLoop* loop_ = nullptr;
  std::string root_, srcDir_;
  bool inTick_ = false;
  // A turn's own waits (a check's pause before a grab) run events: a click the X server
  // delivers late may open a dialog inside them, which no later turn can answer while this one
  // waits for it. Such a dialog is closed as the user would, after a second.
  void CloseStrayModal();
  QPointer<QWidget> modalAtTurn_, strayModal_;
  int64_t straySince_ = 0;
  bool fullLaid_ = false, readOnlyLaid_ = false, appReadOnly_ = false;
  bool closing_ = false;
  int closingTurns_ = 0;
  int64_t closeAskedAt_ = 0;
  int64_t hiddenSince_ = 0;
  QString tempFolder_;
  // What the last idle turn saw, and the run that started after it.
  struct Idle {
    QString output, source;
    bool outputExisted = false, folderExisted = false;
    fs::file_time_type outputTime{};
    int trimMs = 0;
  } idle_;
  struct RunState {
    bool on = false, stopped = false, page = false;
    bool closed = false;        // ended by the window's close, which shows none of the finish's dialogs
    int width = 0, height = 0;  // the output picture the start settled
    QString remaining;          // the remaining time shown, and when and at which value it changed
    QElapsedTimer remainingSince;
    int valueThen = 0;
    Idle before;
    QStringList errors;
    PreviewLook look;  // as the run started
  } run_;
  QPointer<QWidget> lastError_;  // the error dialog seen last
  QPointer<QWidget> lastQuestion_;  // the replace question seen last
  QPointer<QWidget> shotDialog_;
  bool dialogShot_ = false;
  std::string pendingShot_;
  QPointer<QWidget> answered_;  // the dialog the last step answered
  int64_t hoverUntil_ = 0;
  int64_t awaitRunUntil_ = 0;   // no step while a run moves, until then      // while the pointer rests on a control, its tool tip is read
  // The stack and dialog seen at the last turn, since when they hold, and whether judged.
  std::vector<xcb_window_t> stackSeen_;
  QPointer<QWidget> stackDialog_;
  int64_t stackSince_ = 0;
  bool stackJudged_ = false;
};

std::vector<std::string> RandomUser::Run() {
  g_trace.clear();
  g_seedStart = NowMs();
  Trace("seed " + std::to_string(seed_));
  qxtest::TempRegistry registry;
  qxtest::TempDir root("clipwave-random-user");
  root_ = root.path();
  srcDir_ = root_ + "/sources";
  fs::create_directories(srcDir_);
  for (const CorpusFile& s : Corpus()) {
    if (s.made.empty()) return {"the corpus could not be made (ffmpeg)"};
    fs::copy_file(s.made, srcDir_ + "/" + s.name);
  }
  for (size_t i = 0; i < LogoFiles().size(); ++i)
    if (!LogoFiles()[i].empty()) fs::copy_file(LogoFiles()[i], root_ + "/logo " + std::to_string(i) + ".bmp");
  MakeSeedLogos();
  // The folders the save dialog is given, each holding a file of the user's, and a file of the
  // user's where an output names a folder (no output can be written under it, even as root).
  // "out 3" is a full file system with a little room left, "out 4" a folder the user cannot
  // write, and with some seeds the installation folder too: no write there may lose a byte of
  // what the user had, and each failed one is told with its file and its reason.
  struct Unmount {
    std::vector<std::string> folders;
    ~Unmount() {
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
  } unmount;
  mine_.clear();
  auto keep = [this](const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    mine_[file] = bytes;
  };
  for (int i = 0; i < 5; ++i) fs::create_directories(root_ + "/out " + std::to_string(i));
  fullLaid_ = MountSmall(FullFolder(), 160);
  if (fullLaid_) unmount.folders.push_back(FullFolder());
  for (int i = 0; i < 5; ++i) keep(root_ + "/out " + std::to_string(i) + "/notes.txt", "mine");
  if (fullLaid_) keep(FullFolder() + "/filler", std::string(120 * 1024, 'f'));
  readOnlyLaid_ = MountReadOnly(ReadOnlyFolder());
  if (readOnlyLaid_) unmount.folders.push_back(ReadOnlyFolder());
  keep(BlockedFolder(), "mine");
  if (const std::string error = CopyRegisteredHive(registry.dir()); !error.empty()) return {error};
  const std::string app = MakeAppFolder(root_);
  appReadOnly_ = seed_ % 3 == 1 && MountReadOnly(app);
  if (appReadOnly_) {
    unmount.folders.push_back(app);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(app, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      mine_[it->path().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    Trace("the installation folder is read-only");
  }
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", app);
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", rng_() % 2 == 0);
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteString("LastOutputPath", "");
  QStringList urls;
  shell::SetUrlOpener([&urls](const QUrl& url) {
    urls << url.toString();
    Trace("  (opened " + url.toString().toStdString() + ")");
    return true;
  });

  QStringList arguments;
  if (rng_() % 3 != 0) arguments << Q(SourcePath(rng_()));
  Trace("start" + (arguments.isEmpty() ? std::string() : " on " + arguments[0].toStdString()));
  program_ = std::make_unique<Program>();
  program_->Start(arguments);
  tempFolder_ = Q(W().TemporaryFolder.Path());
  // With CLIPWAVE_SHOTS the first seed begins with every skin in turn, a picture of each.
  if (!qEnvironmentVariable("CLIPWAVE_SHOTS").isEmpty() && qEnvironmentVariableIntValue("CLIPWAVE_SKIN_TOUR")) {
    std::vector<Step> tour;
    for (size_t i = 0; i < W().skinItems.size(); ++i) tour.push_back(Step{0, 0, 0, 0, 1500, static_cast<int>(i)});
    tour.push_back(Step{0, 0, 0, 0, 1500, 0});
    steps_.insert(steps_.begin(), tour.begin(), tour.end());
  }

  // With CLIPWAVE_TRACE=2 the trace also names each click and key the named controls receive and
  // each show, hide and close of a window, with whether a wait ran then.
  struct InputTrace : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      const char* what = nullptr;
      bool input = true;
      switch (e->type()) {
        case QEvent::MouseButtonPress: what = "press"; break;
        case QEvent::MouseButtonRelease: what = "release"; break;
        case QEvent::KeyPress: what = "key"; break;
        case QEvent::Close: what = "close", input = false; break;
        case QEvent::Show: what = "show", input = false; break;
        case QEvent::Hide: what = "hide", input = false; break;
        default: return false;
      }
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || (!w->isWindow() && (!input || o->objectName().isEmpty()))) return false;
      Trace(std::string("    [") + what + " " + o->metaObject()->className() + " " + o->objectName().toStdString() +
            " \"" + w->window()->windowTitle().toStdString() + "\"" + (WaitRunning() ? " in a wait" : "") + "]");
      return false;
    }
  } inputTrace;
  if (qEnvironmentVariableIntValue("CLIPWAVE_TRACE") >= 2) qApp->installEventFilter(&inputTrace);
  QEventLoop loop;
  loop_ = &loop;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
  timer.start();
  // Qt does not fire a timer again inside its own handler: a second one watches the turn's waits.
  QTimer strays;
  strays.setInterval(250);
  QObject::connect(&strays, &QTimer::timeout, [this] {
    if (inTick_) CloseStrayModal();
  });
  strays.start();
  g_lastBeat = NowMs();
  g_watching = true;
  dueAt_ = NowMs() + 100;
  loop.exec();
  timer.stop();
  strays.stop();
  loop_ = nullptr;
  g_watching = false;

  qApp->removeEventFilter(&inputTrace);
  program_.reset();
  QCoreApplication::processEvents();
  shell::SetUrlOpener(nullptr);
  if (run_.on) {  // a run the close ended
    run_.closed = true;
    CheckRunEnded();
  }
  if (!tempFolder_.isEmpty() && fs::exists(tempFolder_.toStdString())) Fail("the temporary folder outlived the window");
  CheckLeftovers("after the close");
  return failures_;
}

void RandomUser::CloseStrayModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == modalAtTurn_) return;
  if (modal != strayModal_) {
    strayModal_ = modal;
    straySince_ = NowMs();
    return;
  }
  if (NowMs() - straySince_ < 1000) return;
  Trace(std::string("  (a dialog opened inside the turn's own wait: ") + modal->metaObject()->className() + " \"" +
        modal->windowTitle().toStdString() + "\", closed)");
  strayModal_ = nullptr;
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  else modal->close();
}

void RandomUser::Tick() {
  g_lastBeat = NowMs();
  if (inTick_ || !program_) return;
  inTick_ = true;
  g_turnSince = NowMs();
  modalAtTurn_ = QApplication::activeModalWidget();
  strayModal_ = nullptr;
  struct Leave {
    bool& flag;
    ~Leave() {
      flag = false;
      g_turnSince = 0;
    }
  } leave{inTick_};

  TfrmMain& w = W();
  if (!w.isVisible()) {
    // The window closed (the user's close, the termination, or a close put off until a wait
    // ended): nothing must be running any more.
    if (WaitRunning()) {
      // A wait of the close itself still unwinds; one that stays names what holds it.
      if (!hiddenSince_) hiddenSince_ = NowMs();
      if (NowMs() - hiddenSince_ > 20000) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = dynamic_cast<TFormMessageDlg*>(modal);
        Fail(std::string("the window closed but a wait still runs") +
             (modal ? std::string(" with ") + modal->metaObject()->className() + " \"" + modal->windowTitle().toStdString() +
                          "\" up" + (dlg ? " (" + dlg->Message().simplified().toStdString() + ")" : std::string())
                    : std::string()));
        if (modal) modal->close();
        hiddenSince_ = NowMs();
      }
      return;
    }
    if (QApplication::activeModalWidget()) {
      Fail("a dialog is left up after the window closed");
    }
    if (w.ConverterStatus() != 0) Fail("the converter still runs after the window closed");
    Trace("window closed");
    loop_->quit();
    return;
  }

  // The state of the run, seen at every turn.
  const int tag = w.ConvertionTimer.Tag;
  if (tag != 0 && !run_.on) {
    run_ = RunState{};
    run_.on = true;
    run_.before = idle_;
    // The part the start handed on: a trim dragged while a wait ran reached no idle turn.
    run_.before.trimMs = w.SimplePlayerFrame->GetSelectionEnd() - w.SimplePlayerFrame->GetSelectionStart();
    run_.page = w.chCreateHTML->Checked();
    run_.look = LookNow();
    ++g_totals.runs;
    Trace("  (run started: " + idle_.output.toStdString() + ", " + std::to_string(run_.before.trimMs) + " ms)");
  }
  if (tag == 4 || tag == 8) run_.stopped = true;
  if (run_.on && tag == 2) {
    run_.width = w.OutputWidth;
    run_.height = w.OutputHeight;
    // The remaining time counts down while the run moves: it stands still for no more than a
    // few seconds while the value goes on by a hundredth or more (its last second stays).
    const QString shown = w.SimplePlayerFrame->lblRemaining ? w.SimplePlayerFrame->lblRemaining->text() : QString();
    const int value = w.Statistic.Value();
    // A dialog or a minimised window holds the display (the timer waits, or the title shows the
    // progress): the look starts again after it.
    if (shown != run_.remaining || !run_.remainingSince.isValid() || QApplication::activeModalWidget() ||
        w.isMinimized()) {
      run_.remaining = shown;
      run_.remainingSince.start();
      run_.valueThen = value;
    } else if (run_.remainingSince.elapsed() > 5000 &&
               value - run_.valueThen >= 100 && !shown.endsWith("0:00:01") && !shown.endsWith("0:00:00")) {
      Fail("the remaining time stood at \"" + shown.toStdString() + "\" for " +
           std::to_string(run_.remainingSince.elapsed()) + " ms while the value went from " +
           std::to_string(run_.valueThen) + " to " + std::to_string(value));
      run_.remainingSince.start();
      run_.valueThen = value;
    }
  }
  if (auto* dlg = dynamic_cast<TFormMessageDlg*>(QApplication::activeModalWidget())) {
    if (dlg->Kind == mkError && dlg != lastError_) {
      lastError_ = dlg;
      const QString text = dlg->Message();
      Trace("  (error shown: " + text.simplified().toStdString() + ")");
      if (run_.on) run_.errors << text;
      // A failed write into the folder that is a file is told with the folder or the file.
      if (Blocked(w.txtOutputFile->Text())) ++g_totals.blocked;
      // A write the folder refuses is told with the folder and the system's reason.
      if (Unwritable(w.txtOutputFile->Text()) && !text.startsWith(w.Texts.CannotOpen)) {
        ++g_totals.refused;
        const QString folder = UnwritableFolder(w.txtOutputFile->Text());
        if (!text.contains(folder) || (!text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) &&
                                       !text.contains(QString::fromLocal8Bit(std::strerror(EROFS)))))
          Fail("a failed write into " + folder.toStdString() + " is not told with the file and the reason: " +
               text.simplified().toStdString());
      }
      if (text.startsWith(w.Texts.MsgSaveProfilesFailed)) {
        ++g_totals.refused;
        const QString file = w.AppPath + "profiles/swfprofiles.xml";
        if (!text.contains(file) || (appReadOnly_ && !text.contains(QString::fromLocal8Bit(std::strerror(EROFS)))))
          Fail("a failed save of the profiles is not told with the file and the reason: " + text.simplified().toStdString());
      }
      if (Blocked(w.txtOutputFile->Text()) && !text.startsWith(w.Texts.CannotOpen) &&
          !text.contains(Q(srcDir_)) && !text.contains(Q(BlockedFolder())))
        Fail("an error while the output lies under a file does not name it: " + text.simplified().toStdString());
      // A source that can be read whole opens, unless the user cancelled its opening.
      for (const CorpusFile& c : Corpus())
        if (c.good && text.startsWith(w.Texts.CannotOpen) && text.contains(Q(srcDir_ + "/" + c.name)) &&
            !text.contains(QStringLiteral("The opening was cancelled.")))
          Fail("a good source was refused: " + text.simplified().toStdString());
    }
    // The replace question names the output the edit shows, which the run then writes (the edit
    // is read-only: what the user types into it changes nothing).
    if (dlg->Kind == mkConfirmation && dlg != lastQuestion_ && dlg->Message().startsWith(w.Texts.FileReplace1) &&
        dlg->Message().endsWith(w.Texts.FileReplace2)) {
      lastQuestion_ = dlg;
      const QString text = dlg->Message();
      const QString named =
          text.mid(w.Texts.FileReplace1.size(), text.size() - w.Texts.FileReplace1.size() - w.Texts.FileReplace2.size())
              .trimmed();
      const QString shown = w.txtOutputFile->Text();
      const qsizetype cut = named.indexOf(QChar(0x2026));  // the middle left out of a long name
      const bool same = cut < 0 ? named == shown
                                : shown.startsWith(named.left(cut)) && shown.endsWith(named.mid(cut + 1)) &&
                                      shown.size() >= named.size() - 1;
      ++g_totals.questions;
      if (!same)
        Fail("the replace question names \"" + named.toStdString() + "\" while the output edit shows \"" +
             shown.toStdString() + "\"");
    }
  } else {
    lastError_ = nullptr;
  }
  const auto idleNow = [&] {
    return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() && !WaitRunning() &&
           w.ConvertionTimer.Tag == 0 && w.ConverterStatus() == 0 && !w.CloseAccepted() && w.isVisible();
  };
  if (idleNow()) {
    // The checks of a run's end wait for the preview, running events: a close may go ahead
    // meanwhile, and the rest of this turn then finds the window as that left it.
    if (run_.on) CheckRunEnded();
    if (!w.isVisible() || w.CloseAccepted()) return;
    if (idleNow()) CheckIdle();
  }

  CheckStacking();
  if (closing_) {
    ClosingTurn();
    return;
  }
  if (hoverUntil_ && (NowMs() > hoverUntil_ || QToolTip::isVisible())) {
    if (QToolTip::isVisible()) CheckShownTexts();
    hoverUntil_ = 0;
  }
  if (awaitRunUntil_ && (NowMs() > awaitRunUntil_ || (!run_.on && w.ConvertionTimer.Tag == 0))) awaitRunUntil_ = 0;
  if (NowMs() < dueAt_ || (awaitRunUntil_ && !QApplication::activeModalWidget())) return;
  if (next_ >= steps_.size()) {
    // The end of the seed: the window is closed as a user closes it.
    closing_ = true;
    closeAskedAt_ = NowMs();
    if (seed_ % 3 == 0) {
      // A termination signal: every dialog ends, a run is stopped, the window closes.
      Trace("end: terminate");
      QPointer<TfrmMain> guarded(&w);
      QTimer::singleShot(0, qApp, [guarded] {
        if (guarded) guarded->Terminate();
      });
      return;
    }
    Trace("end: close the window");
    if (QApplication::activeModalWidget()) Key("Escape");
    WindowManagerClose(w);
    return;
  }
  const Step& s = steps_[next_++];
  ++g_totals.steps;
  CheckShownTexts();
  Act(s);
  dueAt_ = std::max(dueAt_, NowMs() + s.delayMs);
}

// The closing turns: dialogs that come up are answered so that the close goes ahead (the close
// question with Yes); a close that does not end within its bound is a failure.
void RandomUser::ClosingTurn() {
  TfrmMain& w = W();
  const int64_t waited = NowMs() - closeAskedAt_;
  if (waited > 60000) {
    Fail("the window did not close within a minute of the user's close");
    loop_->quit();
    return;
  }
  if (NowMs() < dueAt_) return;
  dueAt_ = NowMs() + 200;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dlg = dynamic_cast<TFormMessageDlg*>(modal)) {
      for (skin::TspSkinButton* b : dlg->ButtonList())
        if (b->ModalResult == vcl::mrYes && b->isVisible()) {
          Trace("  close: Yes");
          ClickAt(Centre(b));
          return;
        }
    }
    Trace("  close: Escape");
    Key("Escape");
    return;
  }
  if (QApplication::activePopupWidget()) {
    Key("Escape");
    return;
  }
  if (++closingTurns_ % 10 == 0 && !WaitRunning()) {
    Trace("  close again");
    WindowManagerClose(w);
  }
}

void RandomUser::Act(const Step& s) {
  // CLIPWAVE_SHOTS=folder keeps a picture of the screen after each skin change and with each
  // kind of dialog, for looking at them.
  static const QString shots = qEnvironmentVariable("CLIPWAVE_SHOTS");
  if (!shots.isEmpty()) {
    // A dialog is taken at the step after the one that found it up, once it has painted.
    if (auto* dlg = dynamic_cast<TFormMessageDlg*>(QApplication::activeModalWidget())) {
      if (dlg == shotDialog_ && !dialogShot_) {
        dialogShot_ = true;
        pendingShot_ = "dialog-" + std::to_string(dlg->Kind);
      } else if (dlg != shotDialog_) {
        shotDialog_ = dlg;
        dialogShot_ = false;
      }
    }
    if (!pendingShot_.empty()) {
      Xdotool("mousemove 1 1");
      const std::string file = shots.toStdString() + "/seed" + std::to_string(seed_) + "-" + std::to_string(next_) + "-" +
                               pendingShot_ + ".png";
      [[maybe_unused]] int rc = std::system(("import -window root " + ShellQuote(file) + " >/dev/null 2>&1").c_str());
      pendingShot_.clear();
    }
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) modal = QApplication::activePopupWidget();
  if (modal && ActOnModal(modal, s)) return;
  ActOnMain(s, false);
}

// What a user does with a dialog or an open list in front of the main window.
bool RandomUser::ActOnModal(QWidget* modal, const Step& s) {
  TfrmMain& w = W();
  const std::string what = modal->metaObject()->className() + std::string(" \"") +
                           modal->windowTitle().toStdString() + "\"";
  // Now and then the user goes on with the main window (blocked by the dialog) or the desktop.
  const uint32_t pick = s.a % 20;
  if (pick == 0) {
    Trace("on " + what + ": close the main window");
    WindowManagerClose(w);
    return true;
  }
  if (pick == 1) {
    ActOnMain(s, true);  // the main window, which the dialog blocks
    return true;
  }
  if (pick == 2) {
    Trace("on " + what + ": its close box");
    WindowManagerClose(*modal->window());
    return true;
  }
  if (pick == 3) {
    Trace("on " + what + ": Escape");
    Key("Escape");
    return true;
  }
  if (pick == 4) {
    Trace("on " + what + ": Return");
    Key("Return");
    return true;
  }
  if (auto* files = qobject_cast<QFileDialog*>(modal)) {
    if (pick < 14) {
      std::string path;
      const QString title = files->windowTitle();
      if (title == w.Texts.DlgOpenImage)
        path = s.b % 4 == 0 ? SourcePath(s.c) : root_ + "/logo " + std::to_string(s.b % kLogoCount) + ".bmp";
      else if (title == w.Texts.DlgOpenDestination) path = OutputPath(s.b);
      else path = SourcePath(s.c);
      Trace("on " + what + ": type " + path + " and Return");
      Key("ctrl+a");
      TypeText(path);
      Key("Return");
      return true;
    }
    Trace("on " + what + ": Escape");
    Key("Escape");
    return true;
  }
  if (auto* dlg = dynamic_cast<TFormMessageDlg*>(modal)) {
    std::vector<skin::TspSkinButton*> buttons;
    for (skin::TspSkinButton* b : dlg->ButtonList())
      if (b->isVisible()) buttons.push_back(b);
    if (!buttons.empty()) {
      skin::TspSkinButton* b = buttons[s.b % buttons.size()];
      Trace("on " + what + " (" + dlg->Message().left(40).simplified().toStdString() + "): click " +
            b->Caption().toStdString());
      ClickAt(Centre(b));
      return true;
    }
  }
  if (modal->windowType() == Qt::Popup) {
    // An open list: a row clicked, or moved through with the arrows and taken with Return.
    if (pick < 12) {
      const QPoint at(static_cast<int>(s.b % std::max(1, modal->width())), static_cast<int>(s.c % std::max(1, modal->height())));
      Trace("on the open list: click at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
      ClickAt(Global(modal, at));
    } else {
      Trace("on the open list: Down and Return");
      Key("Down Down Return");
    }
    return true;
  }
  // Any other window (About, the profile editor): one of its buttons, or a click inside it.
  const QList<QAbstractButton*> buttons = modal->findChildren<QAbstractButton*>();
  std::vector<QWidget*> shown;
  for (QWidget* b : modal->findChildren<QWidget*>())
    if (b->isVisible() && (qobject_cast<QAbstractButton*>(b) || dynamic_cast<skin::TspSkinButton*>(b))) shown.push_back(b);
  if (!shown.empty() && pick < 14) {
    QWidget* b = shown[s.b % shown.size()];
    Trace("on " + what + ": click " + b->metaObject()->className() + " " + b->objectName().toStdString());
    ClickAt(Centre(b));
    return true;
  }
  const QPoint at(static_cast<int>(s.b % std::max(1, modal->width())), static_cast<int>(s.c % std::max(1, modal->height())));
  Trace("on " + what + ": click at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
  ClickAt(Global(modal, at));
  return true;
}

void RandomUser::ActOnMain(const Step& s, bool blocked) {
  TfrmMain& w = W();
  TSimplePlayerFrame& f = *w.SimplePlayerFrame;
  uint32_t kind = s.skin >= 0 ? static_cast<uint32_t>(aSkin) : WeightedAction(s.kind);
  if (blocked && (kind == aDropSource || kind == aSkin || kind == aAbout)) kind = aWait;
  std::string line = std::string(blocked ? "main (behind the dialog): " : "main: ") + kMainNames[kind];
  auto post = [](std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); };
  QPointer<TfrmMain> guarded(&w);
  switch (kind) {
    case aBrowseSource: ClickAt(Centre(w.btnBrowseInputFile)); break;
    case aDropSource: {
      const std::string path = SourcePath(s.a);
      line += " " + path;
      QPointer<QWidget> edit(w.txtInputFile->LineEdit());
      post([edit, path] {
        if (edit) DropFile(edit, path);
      });
      break;
    }
    case aDragTrimHandle: {
      TOrbMultyTrim* bar = f.tbPlayTime;
      if (bar->Selections.GetCount() == 0) break;
      const bool end = s.a % 2;
      const vcl::TRect r = bar->BoundaryHandleRect(0, end, false);
      const QPoint from(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
      const QPoint to(static_cast<int>(s.b % std::max(1, bar->width() + 40)) - 20, from.y() + static_cast<int>(s.c % 9) - 4);
      line += std::string(end ? " end" : " start") + " to x " + std::to_string(to.x());
      DragFromTo(Global(bar, from), Global(bar, to));
      break;
    }
    case aClickTrimBar: {
      TOrbMultyTrim* bar = f.tbPlayTime;
      const QPoint at(static_cast<int>(s.b % std::max(1, bar->width())), static_cast<int>(s.c % std::max(1, bar->height())));
      line += " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
      ClickAt(Global(bar, at));
      break;
    }
    case aPlayPause: ClickAt(Centre(f.btnPlay)); break;
    case aProfileList: ClickAt(Centre(w.cmbFormatProfile)); break;
    case aToggleCrop: ClickAt(Global(w.chCropVideo, QPoint(8, w.chCropVideo->height() / 2))); break;
    case aCropDrag: {
      QWidget* view = f.Panel ? f.Panel->ViewWidget() : nullptr;
      if (!view || !view->isVisible()) view = f.pnlVideoPlayer;
      const QPoint a(static_cast<int>(s.a % std::max(1, view->width())), static_cast<int>(s.b % std::max(1, view->height())));
      const QPoint b(static_cast<int>(s.c % std::max(1, view->width() + 200)) - 100,
                     static_cast<int>((s.c / 1000) % std::max(1, view->height() + 200)) - 100);
      line += " " + std::to_string(a.x()) + "," + std::to_string(a.y()) + " to " + std::to_string(b.x()) + "," +
              std::to_string(b.y());
      DragFromTo(Global(view, a), Global(view, b));
      break;
    }
    case aToggleLogo: ClickAt(Global(w.chAddImage, QPoint(8, w.chAddImage->height() / 2))); break;
    case aBrowseLogo: ClickAt(Centre(w.btnImageBrowse)); break;
    case aLogoPosition:
      if (w.pnlImagePosition->isVisible()) {
        QWidget* p = w.pnlImagePosition;
        const QPoint at(static_cast<int>(s.b % std::max(1, p->width())), static_cast<int>(s.c % std::max(1, p->height())));
        line += " pick at " + std::to_string(at.x()) + "," + std::to_string(at.y());
        ClickAt(Global(p, at));
      } else {
        ClickAt(Centre(w.btnImagePosition));
      }
      break;
    case aTogglePage: ClickAt(Global(w.chCreateHTML, QPoint(8, w.chCreateHTML->height() / 2))); break;
    case aTemplateList: ClickAt(Centre(w.cmbPlayerTemplates)); break;
    case aStartStop:
    case aStartStop2: ClickAt(Centre(w.btnStartConvert)); break;
    case aKey: {
      const std::string key = kKeys[s.a % std::size(kKeys)];
      line += " " + key;
      Key(key);
      break;
    }
    case aResize: {
      const int width = 500 + static_cast<int>(s.a % 500), height = 350 + static_cast<int>(s.b % 400);
      line += " to " + std::to_string(width) + "x" + std::to_string(height);
      Xdotool("windowsize " + std::to_string(w.winId()) + " " + std::to_string(width) + " " + std::to_string(height));
      break;
    }
    case aMaximise:
      // As the window manager's maximise does it: the window asks for the state.
      post([guarded] {
        if (guarded) guarded->setWindowState(guarded->windowState() ^ Qt::WindowMaximized);
      });
      break;
    case aSkin: {
      if (w.skinItems.empty()) break;
      QPointer<QAction> item(w.skinItems[(s.skin >= 0 ? static_cast<uint32_t>(s.skin) : s.a) % w.skinItems.size()]);
      line += " " + item->text().toStdString();
      pendingShot_ = "skin-" + item->text().remove('&').toStdString();
      // As the menu gives it: not while a wait refuses the window's input, not once it is closed.
      post([item, guarded] {
        if (item && guarded && guarded->isVisible() && !WaitRunning()) item->trigger();
      });
      break;
    }
    case aAbout: {
      QPointer<QAction> about(w.actAbout);
      post([about, guarded] {
        if (about && guarded && guarded->isVisible() && !WaitRunning()) about->trigger();
      });
      break;
    }
    case aBrowseOutput: ClickAt(Centre(w.btnBrowseOutputFile)); break;
    case aHoverOutput: {
      // The pointer comes to rest on the output edit; its tool tip is read once it shows.
      const QPoint at = Centre(w.txtOutputFile);
      Xdotool("mousemove " + std::to_string(at.x() + 1) + " " + std::to_string(at.y()) + " sleep 0.05 mousemove " +
              std::to_string(at.x()) + " " + std::to_string(at.y()));
      hoverUntil_ = NowMs() + 2500;
      dueAt_ = hoverUntil_;
      break;
    }
    case aTypeOutput: {
      // A name typed into the output edit, which is read-only: the edit keeps what it shows,
      // and a Start at once asks about and writes that output.
      if (!w.txtOutputFile->isEnabled()) break;
      const std::string path = OutputPath(s.b);
      line += " " + path;
      ClickAt(Centre(w.txtOutputFile));
      Key("ctrl+a");
      TypeText(path);
      // Often the user starts at once with the name typed.
      if (s.c % 2 == 0) {
        line += " and Start";
        ClickAt(Centre(w.btnStartConvert));
      }
      break;
    }
    case aWait: line += " " + std::to_string(s.delayMs) + " ms"; break;
    case aAwaitRun:
      // The user lets a run that moves go to its end (within half a minute), so that outputs
      // are finished and compared with the preview.
      if (w.ConvertionTimer.Tag != 0) awaitRunUntil_ = NowMs() + 30000;
      break;
    case aClose: WindowManagerClose(w); break;
    case aTerminate:
      post([guarded] {
        if (guarded) guarded->Terminate();
      });
      break;
    default: break;
  }
  Trace(line);
}

// The controls agree with the state whenever nothing runs and no dialog is up.
void RandomUser::CheckIdle() {
  TfrmMain& w = W();
  const bool open = w.Source && w.Source->IsOpen();
  std::ostringstream bad;
  if (!w.btnStartConvert->isEnabled()) bad << "Start is disabled; ";
  if (w.btnStartConvert->Caption() != w.Texts.Start) bad << "Start reads " << w.btnStartConvert->Caption().toStdString() << "; ";
  if (!w.btnBrowseInputFile->isEnabled()) bad << "Browse is disabled; ";
  if (w.txtOutputFile->isEnabled() != open)
    bad << "the output edit is " << (open ? "disabled" : "enabled") << (w.Source ? "" : " (no source)") << "; ";
  if (open) {
    const int from = w.SimplePlayerFrame->GetSelectionStart(), to = w.SimplePlayerFrame->GetSelectionEnd();
    const int length = static_cast<int>(w.Source->GetDuration());
    if (from < 0 || from > to || to > length)
      bad << "the trim " << from << ".." << to << " lies outside 0.." << length << "; ";
    if (w.chCropVideo->Checked()) {
      const vcl::TRect c = w.SimplePlayerFrame->GetCropRect();
      const int vw = static_cast<int>(w.Source->GetVideoWidth()), vh = static_cast<int>(w.Source->GetVideoHeight());
      if (c.Left < 0 || c.Top < 0 || c.Right > vw || c.Bottom > vh || c.Left >= c.Right || c.Top >= c.Bottom)
        bad << "the crop " << c.Left << "," << c.Top << "," << c.Right << "," << c.Bottom << " leaves the " << vw << "x"
            << vh << " picture; ";
    }
  }
  // The preview shows a logo only when the output gets one: the box ticked, a path shown and
  // the logo manager holding the picture (a failed image load leaves none of them).
  if (CVFPlayerWP* panel = w.SimplePlayerFrame->Panel; panel && panel->LogoFrame() && w.chAddImage->Checked()) {
    if (w.ImageManager.Picture().IsEmpty() || w.txtImagePath->Text().isEmpty())
      bad << "the preview holds a logo the output will not get; ";
  }
  if (w.ImageManager.Picture().IsEmpty() != w.txtImagePath->Text().isEmpty())
    bad << "the image path " << (w.txtImagePath->Text().isEmpty() ? "is empty with" : "names a file without")
        << " a logo picture; ";
  const std::string temp = w.TemporaryFolder.Path();
  std::error_code ec;
  if (!temp.empty() && fs::exists(temp, ec) && !fs::is_empty(temp, ec)) bad << "the temporary folder is not empty; ";
  if (!bad.str().empty()) {
    const std::string text = "idle: " + bad.str();
    if (failures_.empty() || failures_.back() != text) Fail(text);
  }
  idle_.output = w.txtOutputFile->Text();
  idle_.source = open ? w.Source->FileName : QString();
  const fs::path out = idle_.output.toStdString();
  idle_.outputExisted = !idle_.output.isEmpty() && fs::exists(out, ec);
  idle_.outputTime = idle_.outputExisted ? fs::last_write_time(out, ec) : fs::file_time_type{};
  idle_.folderExisted = !idle_.output.isEmpty() && fs::exists(out.parent_path(), ec);
  idle_.trimMs = open ? w.SimplePlayerFrame->GetSelectionEnd() - w.SimplePlayerFrame->GetSelectionStart() : 0;
}

// The text a label shows: rich text as its document reads, plain text as it stands.
QString RenderedLabel(const QLabel& label) {
  const QString text = label.text();
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}

// The text a skin label draws: an ampersand marks the next letter and is not drawn itself.
QString RenderedMnemonic(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// Every text on the screen that holds a file name of the seed shows it as it stands: labels,
// skin labels, a message's text and the tool tip under the pointer (whose raw text is its
// control's hint).
void RandomUser::CheckShownTexts() {
  TfrmMain& w = W();
  QStringList names;
  for (const CorpusFile& c : Corpus()) names << Q(c.name);
  for (const QString& path : {w.txtOutputFile->Text(), w.txtImagePath->Text()})
    if (!path.isEmpty()) names << QFileInfo(path).fileName();
  std::ostringstream bad;
  auto check = [&](const char* where, const QString& raw, const QString& shown) {
    for (const QString& name : names)
      if (!name.isEmpty() && raw.contains(name) && ++g_totals.named && !shown.contains(name))
        bad << where << " shows \"" << shown.simplified().toStdString() << "\" for \"" << name.toStdString() << "\"; ";
  };
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all << top;
    for (QWidget* x : all) {
      if (!x->isVisible()) continue;
      if (auto* label = qobject_cast<QLabel*>(x)) {
        // The tool tip's raw text is the hint of the control it is shown for.
        if (x->inherits("QTipLabel")) {
          QString hint;
          for (QWidget* under = QApplication::widgetAt(QCursor::pos()); under && hint.isEmpty(); under = under->parentWidget())
            hint = under->toolTip();
          ++g_totals.tips;
          check("the tool tip", hint, RenderedLabel(*label));
        } else {
          check("a label", label->text(), RenderedLabel(*label));
        }
      } else if (auto* skinLabel = dynamic_cast<skin::TspSkinStdLabel*>(x)) {
        check("a skin label", skinLabel->Caption(), RenderedMnemonic(skinLabel->Caption()));
      } else if (auto* dlg = dynamic_cast<TFormMessageDlg*>(x)) {
        check("a message", dlg->Message(), dlg->edMsg->toPlainText());
      }
    }
  }
  if (!bad.str().empty()) {
    const std::string text = "shown text: " + bad.str();
    if (failures_.empty() || failures_.back() != text) Fail(text);
  }
}

// The client windows the window manager stacks, bottom to top (_NET_CLIENT_LIST_STACKING).
std::vector<xcb_window_t> ClientStacking() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return {};
  xcb_connection_t* c = x11->connection();
  static const xcb_atom_t atom = [c] {
    static const char name[] = "_NET_CLIENT_LIST_STACKING";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t found = a ? a->atom : XCB_ATOM_NONE;
    std::free(a);
    return found;
  }();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  std::vector<xcb_window_t> list;
  if (r && r->format == 32) {
    const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    list.assign(w, w + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return list;
}

// The stacking is judged at every turn of the event loop, once it has held for a moment (the
// window manager restacks after the program's requests reach it, and a state that passes in
// between is not the user's): every dialog up lies above the main window in the window
// manager's stack, and a form's shadow lies directly below its form. Windows the manager does
// not list (open lists, a shadow of its own kind) are not judged.
void RandomUser::CheckStacking() {
  TfrmMain& w = W();
  if (!w.isVisible() || w.isMinimized()) return;
  std::vector<xcb_window_t> stack = ClientStacking();
  QWidget* modal = QApplication::activeModalWidget();
  if (stack != stackSeen_ || modal != stackDialog_) {
    stackSeen_ = std::move(stack);
    stackDialog_ = modal;
    stackSince_ = NowMs();
    stackJudged_ = false;
    return;
  }
  if (stackJudged_ || NowMs() - stackSince_ < 400) return;
  stackJudged_ = true;
  auto at = [&](QWidget* x) {
    const auto id = static_cast<xcb_window_t>(x->winId());
    const auto it = std::find(stackSeen_.begin(), stackSeen_.end(), id);
    return it == stackSeen_.end() ? -1 : static_cast<int>(it - stackSeen_.begin());
  };
  const int main = at(&w);
  std::ostringstream bad;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &w || !top->isVisible() || !top->windowHandle() || !top->windowHandle()->isExposed()) continue;
    const bool dialog = top->isModal() || top == (modal ? modal->window() : nullptr) ||
                        (top->windowType() == Qt::Dialog && top->parentWidget());
    const int place = at(top);
    if (dialog && place >= 0 && main >= 0) {
      ++g_totals.stacked;
      if (place < main)
        bad << top->metaObject()->className() << " \"" << top->windowTitle().toStdString()
            << "\" lies below the main window; ";
    }
    // (The shadow has no meta-object of its own: it is found among the children by its type.)
    for (QObject* child : top->findChildren<QObject*>()) {
      auto* shadow = dynamic_cast<TOrbFormShadow*>(child);
      if (!shadow) continue;
      QWidget* window = shadow->ShadowWindow();
      const int below = window && window->isVisible() ? at(window) : -1;
      if (below >= 0 && place >= 0 && below != place - 1)
        bad << "the shadow of " << top->metaObject()->className() << " lies at " << below << " with its form at "
            << place << "; ";
    }
  }
  if (!bad.str().empty()) {
    const std::string text = "stacking: " + bad.str();
    if (failures_.empty() || failures_.back() != text) Fail(text);
  }
}

void RandomUser::MakeSeedLogos() {
  const int w = 1 + static_cast<int>(rng_() % 700), h = 1 + static_cast<int>(rng_() % 600);
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(rng_() % 0xFF00FF));
  const int keyWidth = rng_() % 2 ? static_cast<int>(rng_() % static_cast<uint32_t>(w + 1)) : 0;
  const std::string file = ShellQuote(root_ + "/logo 3.bmp");
  // Made in RGB throughout, so that the colours and the key are exact; ffmpeg's colour source
  // gives even sizes only, cut to the size afterwards.
  const std::string even = std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2);
  const std::string cut = "format=bgr24,crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0";
  std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + std::string(colour) + ":s=" + even + ",format=bgr24";
  if (keyWidth > 0)
    command += " -f lavfi -i color=c=0xFF00FF:s=" + std::to_string(keyWidth + keyWidth % 2) + "x" +
               std::to_string(h + h % 2) + ",format=bgr24 -filter_complex '[0][1]overlay=x=" +
               std::to_string(static_cast<int>(rng_() % static_cast<uint32_t>(w))) + ":format=rgb," + cut + "'";
  else
    command += " -vf " + cut;
  command += " -frames:v 1 " + file;
  Trace("logo 3: " + std::to_string(w) + "x" + std::to_string(h) + " " + colour + ", key colour " +
        std::to_string(keyWidth) + " wide");
  if (!qxtest::RunQuietly(command)) Fail("ffmpeg made no logo: " + command);
  if (!LogoFiles()[0].empty()) {
    std::ifstream in(LogoFiles()[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(root_ + "/logo 4.bmp", std::ios::binary) << bytes.substr(0, std::min<size_t>(bytes.size(), 70));
  }
  std::ofstream(root_ + "/logo 5.bmp") << "not a picture";
}

// ---- The preview against the output -------------------------------------------------------------------
// A part of the screen as the X server holds it (GetImage of the root window), empty when it
// does not lie on the screen.
QImage GrabScreen(const QRect& global) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || global.isEmpty()) return {};
  xcb_connection_t* c = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(global) || screen->root_depth != 24)
    return {};
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(global.x()),
                    static_cast<int16_t>(global.y()), static_cast<uint16_t>(global.width()),
                    static_cast<uint16_t>(global.height()), ~0u),
      nullptr);
  QImage image;
  const size_t want = static_cast<size_t>(global.width()) * global.height() * 4;
  if (r && static_cast<size_t>(xcb_get_image_data_length(r)) >= want) {
    // 24 bits in 32 per pixel, blue first: the layout of Format_RGB32 on this machine.
    image = QImage(xcb_get_image_data(r), global.width(), global.height(), global.width() * 4, QImage::Format_RGB32)
                .convertToFormat(QImage::Format_RGB888);
  }
  std::free(r);
  return image;
}

// The output's pictures from `seconds` on, `count` of them, as ffmpeg decodes them to RGB;
// fewer when it cannot.
std::vector<QImage> OutputFrames(const std::string& output, double seconds, int count, int width, int height) {
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", std::max(0.0, seconds));
  const std::string bytes = qxtest::OutputOf("ffmpeg -nostdin -v error -ss " + std::string(at) + " -i " +
                                             ShellQuote(output) + " -frames:v " + std::to_string(count) +
                                             " -f rawvideo -pix_fmt rgb24 -");
  const size_t size = static_cast<size_t>(width) * height * 3;
  std::vector<QImage> frames;
  for (size_t from = 0; from + size <= bytes.size(); from += size) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
      std::memcpy(image.scanLine(y), bytes.data() + from + static_cast<size_t>(y) * width * 3,
                  static_cast<size_t>(width) * 3);
    frames.push_back(image);
  }
  return frames;
}

// How two pictures of one size differ inside `picture` and away from its edges (where the
// preview draws the crop rectangle and the scalings round differently; the bands beside the
// picture show no source, and the preview cannot show what a logo lays there): the mean absolute difference
// per channel, and the largest difference of the mean colour of a block of an 8 by 8 grid (a
// logo in the wrong place or a crop shifted makes a block's colour another).
struct Difference {
  double mean = 1e9, block = 1e9;
};
Difference Compare(const QImage& a, const QImage& b, const QRect& picture) {
  Difference d;
  if (a.size() != b.size() || a.isNull()) return d;
  const int mx = std::max(3, a.width() / 25), my = std::max(3, a.height() / 25);
  const QRect inner = picture.adjusted(mx, my, -mx, -my);
  if (inner.width() < 16 || inner.height() < 16) return d;
  constexpr int kGrid = 8;
  std::vector<double> sums(kGrid * kGrid * 6, 0.0);
  std::vector<long> counts(kGrid * kGrid, 0);
  double total = 0;
  long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    const int by = std::clamp(y * kGrid / a.height(), 0, kGrid - 1);
    for (int x = 0; x < a.width(); ++x) {
      if (!inner.contains(x, y)) continue;
      const int cell = by * kGrid + std::clamp(x * kGrid / a.width(), 0, kGrid - 1);
      ++counts[cell];
      for (int ch = 0; ch < 3; ++ch) {
        total += std::abs(pa[x * 3 + ch] - pb[x * 3 + ch]);
        sums[cell * 6 + ch] += pa[x * 3 + ch];
        sums[cell * 6 + 3 + ch] += pb[x * 3 + ch];
      }
      ++n;
    }
  }
  d.mean = total / (3.0 * n);
  d.block = 0;
  for (int cell = 0; cell < kGrid * kGrid; ++cell)
    for (int ch = 0; ch < 3 && counts[cell] > 16; ++ch)
      d.block = std::max(d.block, std::abs(sums[cell * 6 + ch] - sums[cell * 6 + 3 + ch]) / counts[cell]);
  return d;
}

// A window of the program other than `main` that lies over `global` on the screen (a tool tip
// still fading out after it was hidden, a hint window, a popup); null when none does.
const QWidget* WindowOver(const QWidget& main, const QRect& global) {
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (top != &main && top->isVisible() && top->frameGeometry().intersects(global)) return top;
  return nullptr;
}

PreviewLook LookOf(TfrmMain& w) {
  PreviewLook look;
  look.crop = w.chCropVideo->Checked();
  if (look.crop) look.rect = w.SimplePlayerFrame->GetCropRect();
  look.logo = w.chAddImage->Checked() && w.SimplePlayerFrame->Panel && w.SimplePlayerFrame->Panel->LogoFrame();
  look.image = w.txtImagePath->Text();
  if (look.logo) look.logoX = w.SimplePlayerFrame->Panel->LogoX(), look.logoY = w.SimplePlayerFrame->Panel->LogoY();
  look.start = w.SimplePlayerFrame->GetSelectionStart();
  return look;
}

// The still picture of the preview is moved to the source time of each output time taken, and
// the part of the screen it shows (the crop's part with a crop) is scaled to the output's size
// and compared with the output's picture there. The output's pictures a frame either side are
// tried too, as the two may round the time to neighbouring frames.
// What a comparison of the preview with an output found: how many times were compared, and
// the difference that failed (empty: none).
struct PreviewComparison {
  int compared = 0;
  std::string failure;
};

// The still picture of the preview is moved to the source time of each output time taken, and
// the part of the screen it shows (the crop's part with a crop) is fitted into the output's
// size and compared with the output's picture there. The output's pictures a frame either side
// are tried too, as the two may round the time to neighbouring frames. With `shift` the part
// grabbed lies an eighth beside the crop, which the comparison must refuse.
PreviewComparison ComparePreviewWithOutput(TfrmMain& w, const PreviewLook& look, const std::string& output,
                                           double seconds, int width, int height, bool shift,
                                           const QString& keepStem = QString()) {
  PreviewComparison result;
  // The waits below run events: a close that comes meanwhile (one asked for during the finish)
  // takes the preview away.
  const QPointer<CVFPlayerWP> panel = w.SimplePlayerFrame->Panel;
  const QPointer<QWidget> view = panel ? panel->ViewWidget() : nullptr;
  const QPointer<QWidget> window = &w;
  if (!view || !panel->View()) return result;
  const auto gone = [&] {
    if (panel && view && window && w.isVisible() && !w.CloseAccepted() && panel->View()) return false;
    Trace(std::string("  (preview not compared: the window closed: ") + (!panel ? "no panel" : !view ? "no view" : !window ? "no window" : !w.isVisible() ? "hidden" : w.CloseAccepted() ? "close accepted" : "no view object") + ")");
    return true;
  };
  // Nothing lies over the picture: no tool tip, the pointer away.
  QToolTip::hideText();
  Xdotool("mousemove 0 0");
  const int vw = panel->VideoWidth(), vh = panel->VideoHeight();
  vcl::TRect part = look.crop ? look.rect : vcl::Rect(0, 0, vw, vh);
  if (shift) {
    // An eighth of the part to the side that has room, or the part's left eighth left out.
    const int dx = std::max(4, part.Width() / 8);
    if (part.Right + dx <= vw) part = vcl::Rect(part.Left + dx, part.Top, part.Right + dx, part.Bottom);
    else if (part.Left - dx >= 0) part = vcl::Rect(part.Left - dx, part.Top, part.Right - dx, part.Bottom);
    else part = vcl::Rect(part.Left + dx, part.Top, part.Right, part.Bottom);
  }
  double x1 = part.Left, y1 = part.Top, x2 = part.Right, y2 = part.Bottom;
  VARIANT_BOOL ok1 = VARIANT_FALSE, ok2 = VARIANT_FALSE;
  const int times = seconds > 0.4 ? 3 : 1;
  for (int k = 0; k < times; ++k) {
    // The middle of a frame of the 25 fps clips, inside the output.
    const double t = (std::floor(seconds * (k + 1) / (times + 1) * 25) + 0.5) / 25;
    // What is pending runs first (a drag's last move may still show its own time); then the
    // still picture is moved and painted at once, and grabbed before any event can move it on.
    QTest::qWait(150);
    if (gone()) break;
    // A tool tip hidden goes on showing while it fades out: the grab waits until no window of
    // the program lies over the view, and compares nothing when one stays there.
    QToolTip::hideText();
    const QRect viewOnScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    const bool clear = QTest::qWaitFor([&] { return !window || !w.isVisible() || !WindowOver(w, viewOnScreen); }, 2000);
    if (gone()) break;
    if (!clear) {
      const QWidget* over = WindowOver(w, viewOnScreen);
      Trace(std::string("  (preview not compared: a window lies over it: ") +
            (over ? over->metaObject()->className() : "gone") + ")");
      break;
    }
    panel->SeekTo(look.start + t * 1000);
    if (gone()) break;
    view->repaint();
    x1 = part.Left, y1 = part.Top, x2 = part.Right, y2 = part.Bottom;
    panel->View()->TransformCoordToControl(&x1, &y1, &ok1);
    panel->View()->TransformCoordToControl(&x2, &y2, &ok2);
    if (!ok1 || !ok2) {
      Trace("  (preview not compared: the view places no picture)");
      break;
    }
    const QRect local = QRect(QPoint(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))),
                              QPoint(static_cast<int>(std::lround(x2)) - 1, static_cast<int>(std::lround(y2)) - 1))
                            .normalized();
    if (local.width() < 24 || local.height() < 24 || !view->rect().contains(local)) {
      Trace("  (preview not compared: the picture lies at " + std::to_string(local.x()) + "," + std::to_string(local.y()) +
            " " + std::to_string(local.width()) + "x" + std::to_string(local.height()) + " in a view of " +
            std::to_string(view->width()) + "x" + std::to_string(view->height()) + ")");
      break;
    }
    const QImage grab = GrabScreen(QRect(view->mapToGlobal(local.topLeft()), local.size()));
    if (grab.isNull()) {
      Trace("  (preview not compared: the picture is not on the screen)");
      break;
    }
    // The output fits the part's shape into its picture, in the middle, with black round it.
    const double aspect = std::abs((x2 - x1) / (y2 - y1));
    QRect fitted(0, 0, width, height);
    if (width > aspect * height)
      fitted.setWidth(static_cast<int>(std::lround(aspect * height)));
    else
      fitted.setHeight(static_cast<int>(std::lround(width / aspect)));
    fitted.moveCenter(QRect(0, 0, width, height).center());
    QImage shown(width, height, QImage::Format_RGB888);
    shown.fill(Qt::black);
    {
      QPainter p(&shown);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(fitted, grab);
    }
    Difference best;
    QImage bestFrame;
    for (const QImage& frame : OutputFrames(output, t - 0.04, 3, width, height)) {
      const Difference d = Compare(shown, frame, fitted);
      if (d.mean < best.mean) best = d, bestFrame = frame;
    }
    ++result.compared;
    char line[160];
    std::snprintf(line, sizeof line, "  (preview at %.2f s: mean difference %.1f, block %.1f)", t, best.mean, best.block);
    Trace(line);
    if (!keepStem.isEmpty()) {
      shown.save(keepStem + "-" + QString::number(k) + "-preview.png");
      bestFrame.save(keepStem + "-" + QString::number(k) + "-output.png");
    }
    // Lossy coding and two scalings of the preview blur edges: on the whole a little, in no
    // block much. A picture blown up from a small preview moves an edge by a source pixel's
    // rounding as many output pixels as it is enlarged, which a block's mean takes as that share
    // of a full step. A logo or a crop misplaced by a block's share or more goes past both.
    const double enlarged = std::max(1.0, std::max(static_cast<double>(fitted.width()) / local.width(),
                                                   static_cast<double>(fitted.height()) / local.height()));
    const double blockLimit = 40 + 2 * 255 * enlarged / std::max(1, std::min(fitted.width(), fitted.height()) / 8);
    if (best.mean > 20 || best.block > blockLimit) {
      std::snprintf(line, sizeof line, "the preview at %.2f s differs from the output (mean %.1f, block %.1f of %.1f)",
                    t, best.mean, best.block, blockLimit);
      result.failure = std::string(line) + (look.crop ? ", cropped to " + std::to_string(part.Left) + "," +
                                                   std::to_string(part.Top) + "," + std::to_string(part.Right) + "," +
                                                   std::to_string(part.Bottom)
                                              : std::string()) +
           (look.logo ? ", a logo at " + std::to_string(look.logoX) + "," + std::to_string(look.logoY)
                          : std::string());
      break;
    }
  }
  return result;
}

void RandomUser::ComparePreview(const RunState& run, const std::string& output, double seconds) {
  if (!program_ || !W().isVisible() || W().CloseAccepted()) {
    ++g_totals.notCompared;
    return;
  }
  TfrmMain& w = W();
  CVFPlayerWP* panel = w.SimplePlayerFrame->Panel;
  QWidget* view = panel ? panel->ViewWidget() : nullptr;
  std::string why;
  if (!panel || !view || !panel->View() || !panel->HasFile() || !w.Source || !w.Source->IsOpen() ||
      w.Source->FileName != run.before.source)
    why = "the source is not in the preview";
  else if (!(LookNow() == run.look))
    why = "the settings changed since the start";
  else if (panel->Playing() || !view->isVisible() || w.isMinimized())
    why = "the preview does not show its still picture";
  if (!why.empty()) {
    ++g_totals.notCompared;
    Trace("  (preview not compared: " + why + ")");
    return;
  }
  static const bool shiftCrop = qEnvironmentVariableIntValue("CLIPWAVE_SHIFT_CROP") != 0;  // shows the check bites
  static const QString keep = qEnvironmentVariable("CLIPWAVE_COMPARE_SHOTS");
  const PreviewComparison c = ComparePreviewWithOutput(
      w, run.look, output, seconds, run.width, run.height, shiftCrop,
      keep.isEmpty() ? QString() : keep + "/seed" + QString::number(seed_) + "-" + QString::number(g_totals.compared));
  ++(c.compared ? g_totals.compared : g_totals.notCompared);
  if (!c.failure.empty()) Fail(c.failure);
}

// A run has ended: what it left is checked against what it was asked.
void RandomUser::CheckRunEnded() {
  const RunState run = run_;
  run_ = RunState{};
  const fs::path out = run.before.output.toStdString();
  std::error_code ec;
  const bool exists = fs::exists(out, ec);
  const bool written = exists && (!run.before.outputExisted || fs::last_write_time(out, ec) != run.before.outputTime);
  Trace(std::string("  (run ended: ") + (run.stopped ? "stopped, " : "") + (written ? "output written" : "no output") + ")");
  if (run.stopped) ++g_totals.stopped;
  if (written) {
    ++g_totals.outputs;
    const std::string q = ShellQuote(out.string());
    const std::string decode = qxtest::OutputOf("ffmpeg -nostdin -v error -i " + q + " -f null - 2>&1");
    if (!decode.empty()) Fail("the output does not decode cleanly: " + decode.substr(0, 300));
    const double seconds =
        std::atof(qxtest::OutputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 " + q).c_str());
    const CorpusFile* source = SourceNamed(run.before.source);
    if (source && source->good) {
      const double want = run.before.trimMs / 1000.0;
      // A frame and a half of the 25 fps clips either way, and the sound's last packet.
      if (std::abs(seconds - want) > 0.15)
        Fail("the output lasts " + std::to_string(seconds) + " s for a part of " + std::to_string(want) + " s");
    }
    if (seconds <= 0) Fail("ffprobe reads no duration from the output");
    if (!run.stopped && run.errors.empty() && run.width > 0 && run.height > 0 && source && source->good)
      ComparePreview(run, out.string(), seconds);
    // The picture the start settled, and the page beside the output with the name escaped.
    const std::string size = qxtest::OutputOf("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                                              "csv=p=0 " + q);
    const std::string want = std::to_string(run.width) + "," + std::to_string(run.height) + "\n";
    if (run.width > 0 && size != want) Fail("the output picture is " + size + " where the start settled " + want);
    if (run.page && !run.errors.size()) {
      const fs::path page = out.parent_path() / "index.htm";
      std::ifstream in(page);
      const std::string html((std::istreambuf_iterator<char>(in)), {});
      if (html.empty()) Fail("no page beside the output");
      const std::string name = out.filename().string();
      if (name.find_first_of("\"<>&") != std::string::npos && html.find(name) != std::string::npos)
        Fail("the page holds the output's name unescaped: " + name);
    }
  }
  const CorpusFile* source = SourceNamed(run.before.source);
  // An output under a file cannot be written: the run says so, unless the window's close ended it
  // (a close that comes during the finish closes the window without the finish's dialogs).
  const bool blocked = Blocked(run.before.output) || Unwritable(run.before.output);
  if (blocked && !run.stopped && !run.closed && run.errors.empty() && !written)
    Fail("a run into " + run.before.output.toStdString() + " ended without telling why it wrote nothing");
  // A part shorter than a frame of the 25 fps clips holds no picture, and the run says so.
  const bool noPicture = run.before.trimMs < 40 && run.errors.join(' ').contains(QStringLiteral("holds no picture"));
  if (source && source->good && !run.errors.empty() && !noPicture && !blocked)
    Fail("the run of a good source failed: " + run.errors.join(" | ").simplified().toStdString());
  if (!exists && !run.before.folderExisted && fs::exists(out.parent_path(), ec))
    Fail("the run wrote no output but left the folder it made: " + out.parent_path().string());
  CheckLeftovers("after a run");
}

// No ".part" file and no empty folder anywhere under the seed's folders; the user's files kept.
void RandomUser::CheckLeftovers(const std::string& when) {
  std::error_code ec;
  for (const auto& [mine, bytes] : mine_) {
    std::ifstream in(mine, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), {});
    if (held != bytes)
      Fail(when + ": the user's file " + mine + " holds " + std::to_string(held.size()) + " bytes \"" +
           held.substr(0, 40) + "\" where it held " + std::to_string(bytes.size()));
  }
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (p.filename().string().find(".part") != std::string::npos) Fail(when + ": a partial file is left: " + p.string());
    if (it->is_directory(ec) && fs::is_empty(p, ec) && p.string().find("/app/") == std::string::npos)
      Fail(when + ": an empty folder is left: " + p.string());
  }
}

// ---- Sequences the random user found ------------------------------------------------------------------
// A round trip on the program's own connection: every event the server made before it (the
// clicks of an xdotool that has ended) is in the program's queue afterwards.
void SyncWithServer() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Clicks the user made just before the window closed reach the program after the close: they
// must do nothing (no dialog, no run), as clicks on a window that is gone do nothing. Found by
// the random user: a Start click after a window-manager close showed "Choose a source video
// file" over no window (seed 40031); a Browse click left a file dialog up (seed 10003).
TEST(RandomUserFound, ClicksQueuedAsTheWindowClosesDoNothing) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  QXTEST_REQUIRE(qxtest::HaveTool("xdotool"), "xdotool");
  setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
  qxtest::TempRegistry registry;
  qxtest::TempDir root("clipwave-random-user-found");
  ASSERT_EQ(CopyRegisteredHive(registry.dir()), "");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(root.path()));
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteString("LastOutputPath", "");
  Program program;
  program.Start({});
  TfrmMain& w = *program.MainForm;
  ASSERT_TRUE(vcl_testing::PumpUntil(
      [&] { return w.windowHandle() && w.windowHandle()->isExposed() && !w.StartTimer.Enabled() && !WaitRunning(); },
      6000));
  QTest::qWait(100);
  // Whatever comes up after the close is noted and sent away.
  QStringList shown;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    shown << modal->windowTitle();
    if (auto* form = dynamic_cast<vcl::TForm*>(modal)) form->SetModalResult(vcl::mrCancel);
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  // The close box, then a click on each button, all before the program has read any of it.
  WindowManagerClose(w);
  for (QWidget* button : {w.btnStartConvert, w.btnBrowseInputFile, w.btnBrowseOutputFile}) ClickAt(Centre(button));
  SyncWithServer();
  watch.start();
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return !w.isVisible(); }, 2000));
  QTest::qWait(500);
  watch.stop();
  EXPECT_TRUE(shown.isEmpty()) << "shown after the close: " << shown.join(" | ").toStdString();
  EXPECT_EQ(w.ConvertionTimer.Tag, 0);
  EXPECT_EQ(w.ConverterStatus(), 0);
}

// The comparison of the preview with the output that the random user makes after each run:
// a run of a cropped part with a logo compares clean, and the same comparison of a part an
// eighth beside the crop is refused, so a wrong crop cannot pass it.
TEST(RandomUserFound, PreviewMatchesTheOutputAndAShiftedCropDoesNot) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  QXTEST_REQUIRE(qxtest::HaveTool("xdotool") && qxtest::HaveTool("ffmpeg"), "xdotool and ffmpeg");
  ASSERT_FALSE(Corpus().front().made.empty());
  ASSERT_FALSE(LogoFiles()[2].empty());
  setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
  qxtest::TempRegistry registry;
  qxtest::TempDir root("clipwave-random-user-preview");
  ASSERT_EQ(CopyRegisteredHive(registry.dir()), "");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(root.path()));
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteString("LastOutputPath", "");
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", false);
  const std::string clip = root.path() + "/clip.mp4", logo = root.path() + "/keyed logo.bmp";
  fs::copy_file(Corpus().front().made, clip);
  fs::copy_file(LogoFiles()[2], logo);
  Program program;
  program.Start({Q(clip)});
  TfrmMain& w = *program.MainForm;
  ASSERT_TRUE(vcl_testing::PumpUntil(
      [&] { return w.windowHandle() && w.windowHandle()->isExposed() && w.Source && w.Source->IsOpen() && !WaitRunning(); },
      10000));
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(200, 1000);
  w.chCropVideo->SetChecked(true);
  w.chAddImage->SetChecked(true);
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) { return Q(logo); });
  w.btnImageBrowseClick();
  TfrmMain::SetOpenDialogHook(nullptr);
  const std::string out = root.path() + "/out/movie.flv";
  w.txtOutputFile->SetText(Q(out));
  const PreviewLook look = LookOf(w);
  ASSERT_TRUE(look.crop && look.logo);
  w.btnStartConvert->OnClick(w.btnStartConvert);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2);
  const int width = w.OutputWidth, height = w.OutputHeight;
  ASSERT_TRUE(vcl_testing::PumpUntil([&] { return w.ConvertionTimer.Tag == 0 && !WaitRunning(); }, 60000));
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(LookOf(w), look);
  QTest::qWait(300);
  Xdotool("mousemove 0 0");
  const PreviewComparison same = ComparePreviewWithOutput(w, look, out, 0.8, width, height, false);
  EXPECT_EQ(same.compared, 3);
  EXPECT_EQ(same.failure, "");
  // A tool tip over the picture as the comparison starts (a hover just before the run ended)
  // is gone before the screen is grabbed.
  QWidget* view = w.SimplePlayerFrame->Panel->ViewWidget();
  QToolTip::showText(view->mapToGlobal(QPoint(8, view->height() / 2 - 16)),
                     QString("a long tool tip over the preview's picture ").repeated(3), w.txtOutputFile);
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
  const PreviewComparison covered = ComparePreviewWithOutput(w, look, out, 0.8, width, height, false);
  EXPECT_EQ(covered.compared, 3);
  EXPECT_EQ(covered.failure, "");
  // (One time is enough here: the part of the output a shorter length gives.)
  const PreviewComparison shifted = ComparePreviewWithOutput(w, look, out, 0.4, width, height, true);
  EXPECT_EQ(shifted.compared, 1);
  EXPECT_NE(shifted.failure, "");
  std::fprintf(stderr, "the shifted crop: %s\n", shifted.failure.c_str());
  w.close();
  QCoreApplication::processEvents();
}

// ---- The seeds ------------------------------------------------------------------------------------------
TEST(RandomUser, Seeds) {
  vcl_testing::App();
  QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server");
  QXTEST_REQUIRE(qxtest::HaveTool("xdotool") && qxtest::HaveTool("ffmpeg") && qxtest::HaveTool("ffprobe"),
                 "xdotool, ffmpeg and ffprobe");
  setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
  g_tracing = qEnvironmentVariableIntValue("CLIPWAVE_TRACE") != 0;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) signal(sig, PrintTraceAndDie);
  StartWatchdog();

  const bool longRun = qEnvironmentVariableIntValue("CLIPWAVE_LONG") != 0;
  uint32_t first = 1, last = 2;
  double seconds = 1e9;
  int steps = 12;
  if (longRun) {
    first = 1;
    last = 1000000;
    seconds = 600;
    steps = 40;
    const QString range = qEnvironmentVariable("CLIPWAVE_SEEDS");
    if (const auto dash = range.indexOf('-'); dash > 0) {
      first = range.left(dash).toUInt();
      last = range.mid(dash + 1).toUInt();
    }
    if (qEnvironmentVariableIsSet("CLIPWAVE_LONG_SECONDS")) seconds = qEnvironmentVariable("CLIPWAVE_LONG_SECONDS").toDouble();
  }
  if (qEnvironmentVariableIsSet("CLIPWAVE_STEPS")) steps = qEnvironmentVariableIntValue("CLIPWAVE_STEPS");
  QElapsedTimer clock;
  clock.start();
  int seedsRun = 0, failed = 0;
  for (uint32_t seed = first; seed <= last && clock.elapsed() < seconds * 1000; ++seed) {
    RandomUser user(seed, steps);
    const std::vector<std::string> failures = user.Run();
    ++seedsRun;
    if (!failures.empty()) {
      ++failed;
      std::ostringstream text;
      text << "random user, seed " << seed << ":\n";
      for (const std::string& f : failures) text << "  " << f << "\n";
      text << "steps:\n" << g_trace;
      ADD_FAILURE() << text.str();
      if (!longRun) break;
    }
    if (seed == last) break;
  }
  std::fprintf(stderr,
               "random user: %d seeds of %d steps, %d failed, %.1f s; %ld steps taken, %ld runs started, %ld stopped, "
               "%ld outputs checked, %ld tool tips read, %ld file names seen in texts, %ld dialogs judged in the stack, %ld errors "
               "with the output under a file, %ld failed writes told, %ld outputs compared with the preview (%ld not), "
               "%ld replace questions\n",
               seedsRun, steps, failed, clock.elapsed() / 1000.0, g_totals.steps, g_totals.runs, g_totals.stopped,
               g_totals.outputs, g_totals.tips, g_totals.named, g_totals.stacked, g_totals.blocked, g_totals.refused, g_totals.compared, g_totals.notCompared,
               g_totals.questions);
}

}  // namespace
}  // namespace orb
