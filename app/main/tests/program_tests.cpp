// The program started as its entry starts it, on Qt's offscreen platform: Framekit, Formatdesk
// and the family library registered into a temporary hive, sources made by Debian's ffmpeg and
// measured by ffprobe, every message dialog answered by the test (its text recorded).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QListView>
#include <QDropEvent>
#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QScreen>

#include "data_modules.h"
#include "orb/orb_files.h"
#include "orb/profile_editor.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_registry.h"
#include "qxcom/events.h"
#include "qxcom/object.h"
#include "qxcom/runtime.h"
#include "qxtest/fs_corpus.h"
#include "qxtest/made_files.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "settings.h"
#include "small_forms.h"
#include "start_up.h"
#include "video_file.h"
#include "orb/program_skins.h"
#include "vcl_testing/qt_app.h"

#include <QCloseEvent>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include "x11_window.h"

namespace orb {
namespace {

namespace fs = std::filesystem;
using vcl_testing::PumpUntil;

struct Clips {
  std::string clip, tiny, text, missing;
  double seconds = 0;
  bool ok = false;
};

// A 4 s clip with sound, a 1,000-byte file and a text file named like a video.
const Clips& TestClips() {
  static qxtest::TempDir dir("clipwave-program");
  static Clips c = [] {
    Clips r;
    r.clip = dir / "clip.mp4";
    r.tiny = dir / "tiny.avi";
    r.text = dir / "notes.avi";
    r.missing = dir / "missing.avi";
    std::ofstream(r.tiny, std::ios::binary) << std::string(1000, '\0');
    std::ofstream(r.text) << std::string(4000, 'x');
    // Made once per build tree; the copy here is the process's own, the outputs going beside it.
    if (!qxtest::HaveTool("ffmpeg") || !qxtest::HaveTool("ffprobe")) return r;
    const std::string made =
        qxtest::MadeFile("clip.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i "
                                     "sine=frequency=440:sample_rate=44100:duration=4 -shortest -pix_fmt yuv420p -c:v "
                                     "libx264 -preset ultrafast -c:a aac clip.mp4");
    std::error_code ec;
    r.ok = !made.empty() && fs::copy_file(made, r.clip, ec);
    if (r.ok)
      r.seconds = std::atof(
          qxtest::OutputAboutFile(made, "ffprobe -v error -show_entries format=duration -of csv=p=0 " + qxtest::ShellQuote(made))
              .c_str());
    return r;
  }();
  return c;
}

// An installation folder of the program's kind: the shipped profile file, four player templates
// (A..D: html/<name>.swf with player/<name>/skin.ini) and small placeholder player files.
std::string MakeAppFolder(const qxtest::TempDir& dir) {
  const std::string app = dir / "app/";
  fs::create_directories(app + "profiles");
  fs::copy_file(OrbUTILS::InstallationFolder() + "profiles/swfprofiles.xml", app + "profiles/swfprofiles.xml");
  for (const char* name : {"A", "B", "C", "D"}) {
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

// A copy at `to` of the file `name` that the shell `command` makes, made once per build tree.
bool MadeCopy(const std::string& to, const std::string& name, const std::string& command) {
  const std::string made = qxtest::MadeFile(name, command);
  std::error_code ec;
  return !made.empty() && fs::copy_file(made, to, ec);
}

std::string Probe(const std::string& file, const std::string& entries) {
  return qxtest::OutputOf("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + qxtest::ShellQuote(file));
}

// A converter the test plays: it takes every setting, answers Start as told, stays busy until
// the test lets it rest, and fires the events the test gives it.
class CScriptedConverter
    : public qxcom::ComClass<CScriptedConverter, qxcom::Dual<IQXSimpleConverter>, IConnectionPointContainer>,
      public qxcom::ConnectionPoints {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXSimpleConverter;
  static constexpr const char16_t* kName = u"ScriptedConverter";

  bool refuse = false;       // Start answers false
  bool restOnStop = true;    // Stop lets the converter come to rest
  LONG status = QX_CONVERTER_IDLE;
  int starts = 0, stops = 0;
  std::string destination;

  void Fire(DISPID id, LONG value = 0) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    events_.Fire(id, {v});
  }
  // The run ends by itself: the converter rests, then says so.
  void End(LONG error = 0) {
    status = QX_CONVERTER_IDLE;
    if (error) Fire(kConverterOnError, error);
    Fire(kConverterOnStop, error);
  }

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override { return FindPoint(iid, point); }
  IUnknown* EventOwner() override { return ControllingUnknown(); }
  HRESULT get_SourceFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_SourceFile(BSTR) override { return S_OK; }
  HRESULT get_DestinationFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_DestinationFile(BSTR v) override {
    destination = qxcom::ToUtf8(v);
    return S_OK;
  }
  HRESULT get_DestinationFileType(LONG*) override { return E_NOTIMPL; }
  HRESULT put_DestinationFileType(LONG) override { return S_OK; }
  HRESULT get_TemporaryFolder(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_TemporaryFolder(BSTR) override { return S_OK; }
  HRESULT get_VideoFormat(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_VideoFormat(IUnknown*) override { return S_OK; }
  HRESULT get_AudioFormat(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_AudioFormat(IUnknown*) override { return S_OK; }
  HRESULT get_SourceFileAudioStream(LONG*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileAudioStream(LONG) override { return S_OK; }
  HRESULT get_SourceFileBeginTime(double*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileBeginTime(double) override { return S_OK; }
  HRESULT get_SourceFileEndTime(double*) override { return E_NOTIMPL; }
  HRESULT put_SourceFileEndTime(double) override { return S_OK; }
  HRESULT get_OneThread(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_OneThread(VARIANT_BOOL) override { return S_OK; }
  // The whole-number parameters as the program last set them.
  std::map<std::string, LONG> numbers;
  HRESULT SetAddParam(BSTR name, VARIANT v) override {
    if (v.vt == VT_I4) numbers[qxcom::ToUtf8(name)] = v.lVal;
    else if (v.vt == VT_I2) numbers[qxcom::ToUtf8(name)] = v.iVal;
    return S_OK;
  }
  HRESULT GetAddParam(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Start(VARIANT_BOOL* started) override {
    *started = refuse ? VARIANT_FALSE : VARIANT_TRUE;
    if (!refuse) {
      ++starts;
      status = QX_CONVERTER_CONVERTING;
    }
    return S_OK;
  }
  HRESULT Stop() override {
    ++stops;
    if (restOnStop) status = QX_CONVERTER_IDLE;
    return S_OK;
  }
  HRESULT get_Status(LONG* v) override { return *v = status, S_OK; }
  HRESULT get_FileSaveBegined(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }

 private:
  qxcom::EventSource events_{this, DIID__IQXSimpleConverterEvents};
};

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
    vcl_testing::App();
  }
  void SetUp() override {
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH}), S_OK);
    // What earlier cases of this process wrote beside the clips (the default output folder)
    // goes, so that each case starts from the clips alone.
    const Clips& clips = TestClips();
    if (clips.ok) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(fs::path(clips.clip).parent_path(), ec)) {
        const std::string path = entry.path().string();
        if (path != clips.clip && path != clips.tiny && path != clips.text) fs::remove_all(entry.path(), ec);
      }
    }
    vcl::TForm::SetModalHook([this](vcl::TForm& form) -> vcl::TModalResult {
      if (auto* dlg = dynamic_cast<TFormMessageDlg*>(&form)) {
        messages_ << dlg->Message();
        kinds_.push_back(dlg->Kind);
        QStringList captions;
        for (const skin::TspSkinButton* b : dlg->ButtonList()) captions << b->Caption();
        buttons_.push_back(captions);
        titles_ << vcl::Application().Title();
        if (onMessage_) onMessage_(dlg->Message());
        return answer_;
      }
      return onForm_ ? onForm_(form) : vcl::mrCancel;
    });
  }
  void TearDown() override {
    if (program_) {
      if (program_->MainForm && program_->MainForm->isVisible()) program_->MainForm->Close();
      program_.reset();
    }
    vcl::TForm::SetModalHook(nullptr);
    QTest::qWait(1);
  }
  // Starts the program and waits for its start timer to have run.
  TfrmMain& Start(const QStringList& arguments) {
    program_ = std::make_unique<Program>();
    program_->Start(arguments);
    TfrmMain& w = *program_->MainForm;
    EXPECT_TRUE(PumpUntil([&] { return w.ThreadMode != -1 || (!w.StartTimer.Enabled() && w.isVisible()); }, 400));
    QTest::qWait(20);
    return w;
  }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }

  // The program on an installation folder of its own, with the clip open (when `clip`), the
  // page option as given.
  TfrmMain& StartOn(const qxtest::TempDir& dir, bool clip, bool page, bool profiles = true) {
    const std::string app = MakeAppFolder(dir);
    if (!profiles) fs::remove(app + "profiles/swfprofiles.xml");
    OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", app);
    OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", page);
    OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteString("LastOutputPath", "");
    TfrmMain& w = Start(clip ? QStringList{Q(TestClips().clip)} : QStringList{});
    if (clip) {
      EXPECT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
    }
    return w;
  }
  // A stand-in converter in the window's hands.
  qxcom::ComPtr<CScriptedConverter> Script(TfrmMain& w) {
    auto c = qxcom::MakeObject<CScriptedConverter>();
    w.UseConverter(qxcom::ComPtr<IQXSimpleConverter>(c.get()));
    return c;
  }
  void ClearMessages() {
    messages_.clear();
    kinds_.clear();
    buttons_.clear();
    titles_.clear();
  }
  static void Click(TfrmMain& w) { w.btnStartConvert->OnClick(w.btnStartConvert); }
  // Files in a folder whose names hold the text.
  static std::vector<std::string> FilesLike(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().find(text) != std::string::npos) found.push_back(e.path().string());
    return found;
  }

  qxtest::TempRegistry registry_;
  std::unique_ptr<Program> program_;
  QStringList messages_;
  std::vector<int> kinds_;
  std::vector<QStringList> buttons_;  // the captions of each dialog's buttons
  QStringList titles_;                // the application title while each dialog was up
  std::function<void(const QString&)> onMessage_;
  std::function<vcl::TModalResult(vcl::TForm&)> onForm_;  // answers every other modal form
  int answer_ = vcl::mrOk;
};

TEST_F(ProgramTest, StartsWithoutASource) {
  TfrmMain& w = Start({});
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.Caption(), "Corvana Clipwave Studio");
  EXPECT_EQ(vcl::Application().Title(), "Corvana Clipwave Studio");
  EXPECT_EQ(w.size(), QSize(710, 485));
  EXPECT_EQ(w.txtInputFile->Text(), "Choose a source video file");
  EXPECT_FALSE(w.txtOutputFile->isEnabled());
  EXPECT_FALSE(w.btnBrowseOutputFile->isEnabled());
  EXPECT_FALSE(w.SourceHintShown());
  EXPECT_FALSE(w.Source->IsOpen());
  EXPECT_EQ(w.ThreadMode, -1);
  EXPECT_EQ(w.btnStartConvert->Caption(), "Start Convertion");
  EXPECT_EQ(Splash(), nullptr);
  EXPECT_NE(AboutBox(), nullptr);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
}

TEST_F(ProgramTest, StartsWithASourceOnTheCommandLine) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  TfrmMain& w = Start({"-th:2", Q(c.clip)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  EXPECT_EQ(w.ThreadMode, 2);
  EXPECT_EQ(w.txtInputFile->Text(), Q(c.clip));
  EXPECT_TRUE(w.SourceHintShown());
  EXPECT_NEAR(static_cast<double>(w.Source->GetDuration()), c.seconds * 1000, 100);
  EXPECT_EQ(w.SimplePlayerFrame->tbPlayTime->MaxValue(), w.Source->GetDuration());
  ASSERT_NE(w.SimplePlayerFrame->Panel, nullptr);
  EXPECT_TRUE(w.SimplePlayerFrame->Panel->HasFile());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
}

TEST_F(ProgramTest, OpeningSourcesAndTheirTexts) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  TfrmMain& w = Start({});

  // Each refused file shows the open error, the file and why beneath it; with no source loaded
  // the window stays reset.
  for (const std::string& path : {c.tiny, c.text, c.missing}) {
    messages_.clear();
    kinds_.clear();
    w.OpenSource(Q(path), false);
    EXPECT_FALSE(w.Source->IsOpen()) << path;
    ASSERT_EQ(messages_.size(), 1) << path;
    EXPECT_TRUE(messages_.front().startsWith("The source file cannot be opened.\n\n" + Q(path) + "\n")) << path;
    EXPECT_EQ(kinds_.front(), mkError);
    EXPECT_EQ(w.txtInputFile->Text(), "Choose a source video file");
    EXPECT_FALSE(w.SourceHintShown());
    EXPECT_FALSE(w.txtOutputFile->isEnabled());
    EXPECT_FALSE(w.SimplePlayerFrame->Panel->HasFile());
  }
  // An empty path does nothing at all.
  messages_.clear();
  w.OpenSource(QString(), false);
  EXPECT_TRUE(messages_.isEmpty());

  w.OpenSource(Q(c.clip), false);
  ASSERT_TRUE(w.Source->IsOpen()) << messages_.join('|').toStdString();
  EXPECT_TRUE(messages_.isEmpty());
  const QString hint = w.SourceHint();
  const QStringList lines = hint.split('\n');
  ASSERT_EQ(lines.size(), 4) << hint.toStdString();
  EXPECT_TRUE(lines[0].startsWith(" Video: ")) << hint.toStdString();
  EXPECT_TRUE(lines[0].endsWith(", 320x240, 25 fps ")) << hint.toStdString();
  EXPECT_TRUE(lines[1].startsWith(" Audio: ")) << hint.toStdString();
  EXPECT_TRUE(lines[1].contains(" kbps, 44100 Hz, ")) << hint.toStdString();
  EXPECT_EQ(lines[2], " Duration: " + FormatDuration(w.Source->GetDuration(), true) + " ");
  EXPECT_EQ(lines[3], " Size: " + FormatFileSize(static_cast<int64_t>(fs::file_size(c.clip)), 2));
  EXPECT_TRUE(w.txtOutputFile->isEnabled());
  EXPECT_TRUE(w.btnBrowseOutputFile->isEnabled());
}

TEST_F(ProgramTest, OnlyTheSourceEditTakesDroppedFiles) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  TfrmMain& w = Start({});
  // A drag that enters the control and drops there, as the windowing system delivers it;
  // whether the control took the drag.
  const auto drop = [](QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    return enter.isAccepted();
  };
  const QList<QUrl> files = {QUrl::fromLocalFile(Q(c.clip)), QUrl::fromLocalFile(Q(c.tiny)),
                             QUrl::fromLocalFile(Q(c.text))};
  EXPECT_FALSE(drop(w.txtOutputFile->LineEdit(), files));
  QTest::qWait(50);
  EXPECT_FALSE(w.Source->IsOpen());

  // Three files on the source edit: the first one is opened, the others are passed over.
  EXPECT_TRUE(drop(w.txtInputFile->LineEdit(), files));
  EXPECT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 800));
  EXPECT_EQ(w.txtInputFile->Text(), Q(c.clip));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
}

TEST_F(ProgramTest, PreviewPlaysPausesAndSeeks) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  TfrmMain& w = Start({});
  w.OpenSource(Q(c.clip), false);
  ASSERT_TRUE(w.Source->IsOpen());
  TSimplePlayerFrame& f = *w.SimplePlayerFrame;
  CVFPlayerWP& panel = *f.Panel;
  EXPECT_TRUE(panel.Paused());
  EXPECT_TRUE(panel.AtStart());
  EXPECT_EQ(f.lblPlayTime->Caption(), "00:00 / 00:04");
  // The whole clip is the one selection of the bar.
  ASSERT_EQ(f.tbPlayTime->Selections.GetCount(), 1);
  EXPECT_EQ(f.GetSelectionStart(), 0);
  EXPECT_EQ(f.GetSelectionEnd(), w.Source->GetDuration());

  f.TogglePlay();
  EXPECT_TRUE(f.IsPlaying());
  ASSERT_TRUE(PumpUntil([&] { return panel.GetPosition() > 300; }, 600));
  f.TogglePlay();
  EXPECT_FALSE(f.IsPlaying());
  EXPECT_TRUE(panel.Paused());
  const double paused = panel.GetPosition();
  QTest::qWait(200);
  EXPECT_NEAR(panel.GetPosition(), paused, 1);

  // A drag of the thumb to 2.5 s, as the bar reports it.
  f.tbPlayTimeStartDragButton();
  f.tbPlayTime->SetValue(2500);
  f.tbPlayTimeMouseUp();
  EXPECT_NEAR(panel.GetPosition(), 2500, 60);
  EXPECT_FALSE(f.IsPlaying());
  EXPECT_EQ(f.lblPlayTime->Caption(), "00:02 / 00:04");

  // Stop goes back to the start.
  f.StopPreview();
  EXPECT_TRUE(panel.AtStart());
  EXPECT_NEAR(panel.GetPosition(), 0, 60);
}

// The crop rectangle as whole pixels: each value truncated toward zero, one beyond 32 bits held
// at the end of the range, one that is no number 0; the drag hint shows the values the same way
// in 64 bits.
TEST_F(ProgramTest, CropRectangleInWholePixels) {
  CVFPlayerWP panel(nullptr);
  const struct {
    double value;
    int whole;
  } cases[] = {
      {432.9, 432},           {-1.7, -1},           {0.0, 0},
      {2147483647.9, INT32_MAX}, {1e10, INT32_MAX},  {-2147483648.5, INT32_MIN},
      {-1e300, INT32_MIN},    {NAN, 0},             {INFINITY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    panel.TrackRectangle(QX_TRACK_SET, c.value, 48, 576, c.value);
    const vcl::TRect r = panel.GetCropRect();
    EXPECT_EQ(r.Left, c.whole);
    EXPECT_EQ(r.Bottom, c.whole);
    EXPECT_EQ(r.Top, 48);
    EXPECT_EQ(r.Right, 576);
  }
  // A drag of the left edge from 0 to far beyond 64 bits.
  panel.TrackRectangle(QX_TRACK_SET, 0, 48, 576, 432);
  panel.TrackRectangle(QX_TRACK_DRAGGING, 1e19, 48, 576, 432);
  EXPECT_EQ(panel.TrackHint(), "9223372036854775807,48");
  panel.TrackRectangle(QX_TRACK_DRAGGING, -1e19, 48.5, 576, 432);
  EXPECT_EQ(panel.TrackHint(), "-9223372036854775808,48");
}

// The crop rectangle dragged with the mouse stays on the picture: a corner pulled far past the
// picture's edge stops at the edge, the whole rectangle pushed past it stops with its side on
// the edge, and the converter then gets that rectangle with cropping on.
TEST_F(ProgramTest, CropDragsStayOnThePicture) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-crop-drag");
  TfrmMain& w = StartOn(dir, true, false);
  ASSERT_TRUE(w.Source->IsOpen());
  const int width = static_cast<int>(w.Source->GetVideoWidth()), height = static_cast<int>(w.Source->GetVideoHeight());
  w.chCropVideo->SetChecked(true);
  CVFPlayerWP& panel = *w.SimplePlayerFrame->Panel;
  ASSERT_TRUE(panel.Cropping());
  QWidget* view = panel.ViewWidget();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->isVisible(); }));
  auto toView = [&](double x, double y) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(panel.View()->TransformCoordToControl(&x, &y, &ok), S_OK);
    EXPECT_TRUE(ok);
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  };
  auto drag = [&](QPoint from, QPoint to) {
    QTest::mouseMove(view, from);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // On the way, then far past the view and the screen.
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    QTest::qWait(30);
  };
  auto inside = [&](const vcl::TRect& r) {
    return r.Left >= 0 && r.Top >= 0 && r.Right <= width && r.Bottom <= height && r.Right - r.Left >= 2 &&
           r.Bottom - r.Top >= 2;
  };
  const struct {
    const char* what;
    double gx, gy;  // the grab, as a share of the default rectangle (10 % .. 90 %)
    QPoint by;      // how far the pointer goes, in view pixels
  } cases[] = {
      {"bottom-right corner", 0.9, 0.9, {2000, 2000}},
      {"top-left corner", 0.1, 0.1, {-2000, -2000}},
      {"top-right corner", 0.9, 0.1, {2000, -2000}},
      {"bottom-left corner", 0.1, 0.9, {-2000, 2000}},
      {"whole rectangle down right", 0.5, 0.5, {2000, 2000}},
      {"whole rectangle up left", 0.5, 0.5, {-2000, -2000}},
      {"whole rectangle right", 0.5, 0.5, {2000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel.BeginCropDefault();
    const QPoint from = toView(c.gx * width, c.gy * height);
    drag(from, from + c.by);
    const vcl::TRect r = panel.GetCropRect();
    EXPECT_TRUE(inside(r)) << r.Left << "," << r.Top << " - " << r.Right << "," << r.Bottom;
    // The dragged corner or the moved rectangle reached the picture's edge.
    EXPECT_TRUE(c.by.x() <= 0 || r.Right >= width - 2) << r.Right;
    EXPECT_TRUE(c.by.x() >= 0 || r.Left <= 1) << r.Left;
    EXPECT_TRUE(c.by.y() <= 0 || r.Bottom >= height - 2) << r.Bottom;
    EXPECT_TRUE(c.by.y() >= 0 || r.Top <= 1) << r.Top;
    EXPECT_FALSE(panel.TrackHint().contains(QString::number(width + 100)));
  }
  // What the converter gets: cropping on, with the rectangle on the picture.
  auto converter = Script(w);
  w.btnStartConvert->OnClick(w.btnStartConvert);
  ASSERT_EQ(converter->starts, 1) << messages_.join('|').toStdString();
  EXPECT_EQ(converter->numbers["CropEnable"], -1);
  const vcl::TRect sent{converter->numbers["CropLeft"], converter->numbers["CropTop"], converter->numbers["CropRight"],
                        converter->numbers["CropBottom"]};
  EXPECT_TRUE(inside(sent)) << sent.Left << "," << sent.Top << " - " << sent.Right << "," << sent.Bottom;
  converter->End();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 400));
}

// The file dialogs show each filter's name as it stands, without Qt's pattern list after it; the
// source dialog's first filter, "All video files", lists the DVD's files and other videos in
// either case, and leaves other files out.
TEST_F(ProgramTest, FileDialogsNameTheirFiltersOnceAndListVideosInAnyCase) {
  qxtest::TempDir dir("clipwave-source-dialog");
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_1.VOB", "clip.MP4", "movie.avi", "notes.txt", "logo.bmp"})
    std::ofstream(dir / name) << "x";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  ConfigureSourceDialog(dialog);
  dialog.setDirectory(Q(dir.path()));
  dialog.show();
  auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  const QStringList parts = SourceDialogFilter().split('|');
  ASSERT_EQ(types->count() * 2, parts.size());
  for (int i = 0; i < types->count(); ++i) EXPECT_EQ(types->itemText(i), parts[2 * i]);
  EXPECT_EQ(types->itemText(types->count() - 1), "All files (*.*)");
  auto* list = dialog.findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  auto listed = [&] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r) names << list->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
  };
  const QStringList videos{"VIDEO_TS.IFO", "VTS_01_1.VOB", "clip.MP4", "movie.avi"};
  EXPECT_TRUE(PumpUntil([&] { return listed() == videos; }, 400)) << listed().join(',').toStdString();
  dialog.selectNameFilter(QtNameFilters(SourceDialogFilter()).back());
  ASSERT_EQ(types->currentIndex(), types->count() - 1);
  EXPECT_TRUE(PumpUntil([&] { return listed().size() == 6; }, 400)) << listed().join(',').toStdString();
  dialog.close();

  // The output dialog: its one filter, named once.
  QFileDialog output;
  output.setOption(QFileDialog::DontUseNativeDialog, true);
  ConfigureOutputDialog(output);
  auto* outputTypes = output.findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(outputTypes, nullptr);
  EXPECT_EQ(outputTypes->itemText(0), "Flash Video File (*.flv)");
}

// The source dialog offers the open source's file name, and none while the edit shows its prompt.
TEST_F(ProgramTest, SourceDialogOffersTheSourcesNameOnly) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-source-name");
  TfrmMain& w = StartOn(dir, false, false);
  ASSERT_EQ(w.txtInputFile->Text(), w.Texts.StartInput);
  QString offered = QStringLiteral("(not asked)");
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString& file, const QStringList&) {
    offered = file;
    return QString();
  });
  w.btnBrowseInputFileClick();
  EXPECT_EQ(offered, QString());
  w.OpenSource(Q(TestClips().clip), false);
  ASSERT_TRUE(w.Source->IsOpen());
  w.btnBrowseInputFileClick();
  EXPECT_EQ(offered, QStringLiteral("clip.mp4"));
  TfrmMain::SetOpenDialogHook(nullptr);
}

// A source whose picture is shown wider than its pixels (720 x 576 at 16 : 9, as ffprobe reports
// it) gives the preview that aspect; the default crop rectangle is 10 % to 90 % of the picture.
TEST_F(ProgramTest, PreviewTakesTheSourcesAspectAndCropsTenPercentIn) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-aspect");
  const std::string wide = dir / "wide.mp4";
  ASSERT_TRUE(MadeCopy(wide, "wide.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=1 -vf setdar=16/9 "
                                        "-pix_fmt yuv420p -c:v libx264 -preset ultrafast wide.mp4"));
  ASSERT_EQ(Probe(wide, "stream=display_aspect_ratio").substr(0, 4), "16:9");
  TfrmMain& w = Start({});
  w.OpenSource(Q(wide), false);
  ASSERT_TRUE(w.Source->IsOpen());
  CVFPlayerWP& panel = *w.SimplePlayerFrame->Panel;
  ASSERT_NE(panel.View(), nullptr);
  double aspect = 0;
  ASSERT_EQ(panel.View()->get_viewAspect(&aspect), S_OK);
  EXPECT_NEAR(aspect, 16.0 / 9.0, 1e-9);
  panel.BeginCropDefault();
  const vcl::TRect r = panel.GetCropRect();
  EXPECT_EQ(r.Left, 72);
  EXPECT_EQ(r.Top, 57);  // 57.6
  EXPECT_EQ(r.Right, 648);
  EXPECT_EQ(r.Bottom, 518);  // 518.4
  panel.EndCrop();
}

TEST_F(ProgramTest, SettingsWrittenAtCloseReadBack) {
  qxtest::TempDir dir("clipwave-settings");
  {
    OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
    OrbRegistry user(HKEY_CURRENT_USER, kSettingsKey);
    user.WriteBool("HtmlLoop", true);
    user.WriteBool("HtmlAutostart", false);
    user.WriteBool("ConvertionPreview", false);
    user.WriteInteger("LastHtmlSkin", 3);
  }
  TfrmMain& w = Start({});
  EXPECT_FALSE(w.ConvertionPreview);
  w.ChangeSkin(2);
  w.Close();
  EXPECT_FALSE(w.isVisible());
  program_.reset();

  const OrbRegistry user(HKEY_CURRENT_USER, kSettingsKey);
  const OrbRegistry machine(HKEY_LOCAL_MACHINE, kSettingsKey);
  // The page option is off: the boxes' states from before it went off are kept.
  EXPECT_TRUE(user.ReadBool("HtmlLoop", false));
  EXPECT_FALSE(user.ReadBool("HtmlAutostart", true));
  EXPECT_EQ(user.ReadInteger("LastHtmlSkin", -1), 3);
  EXPECT_FALSE(user.ReadBool("BuldHTML", true));
  EXPECT_FALSE(user.ReadBool("ConvertionPreview", true));
  EXPECT_FALSE(user.ValueExists("CustomPreset"));
  // The skin choice goes to the user's settings, never to the machine's.
  EXPECT_EQ(user.ReadInteger("CurSkin", -1), 2);
  EXPECT_EQ(machine.ReadInteger("CurSkin", -1), -1);
}

TEST_F(ProgramTest, ProfileComboListsTheProfileFile) {
  qxtest::TempDir dir("clipwave-profiles");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  TfrmMain& w = Start({});
  // Seven profiles with the custom preset hidden: the editor entry and six; with five or more
  // items the fifth is chosen.
  ASSERT_EQ(w.cmbFormatProfile->Count(), 7);
  EXPECT_EQ(w.cmbFormatProfile->Combo()->itemText(0), w.Lang()->GetTextOrDefault("IDS_0"));
  EXPECT_EQ(w.cmbFormatProfile->ItemIndex(), 4);
  EXPECT_EQ(w.cmbFormatProfile->Text(), Q(w.ProfileList->Get(4)->Name));
  EXPECT_TRUE(w.cmbFormatProfile->Hint().contains("640x360")) << w.cmbFormatProfile->Hint().toStdString();
  EXPECT_TRUE(w.cmbFormatProfile->Hint().startsWith(w.Texts.Description + ": ")) << w.cmbFormatProfile->Hint().toStdString();
  // Four templates and, with the page option off, the "no page" item at the end.
  EXPECT_EQ(w.Templates.Count(), 4);
  EXPECT_EQ(w.cmbPlayerTemplates->Count(), 5);
  EXPECT_EQ(w.cmbPlayerTemplates->Text(), w.Texts.NoPage);
  w.chCreateHTML->SetChecked(true);
  EXPECT_EQ(w.cmbPlayerTemplates->Count(), 4);
  EXPECT_TRUE(w.chLoopVideo->isEnabled());
  // The position picker: "Center" gives placement 16 and image 4 on the button.
  const auto buttons = w.pnlImagePosition->findChildren<skin::TspSkinButton*>();
  ASSERT_EQ(buttons.size(), 9);
  EXPECT_EQ(buttons[4]->Hint(), "Center");
  w.btnImagePositionClick();
  EXPECT_TRUE(w.pnlImagePosition->isVisible());
  buttons[4]->OnClick(buttons[4]);
  EXPECT_FALSE(w.pnlImagePosition->isVisible());
  EXPECT_EQ(w.ImageManager.Placement, 16);
  EXPECT_EQ(w.btnImagePosition->ImageIndex, 4);
  buttons[1]->OnClick(buttons[1]);  // "TopCenter"
  EXPECT_EQ(w.ImageManager.Placement, 18);
  EXPECT_EQ(w.btnImagePosition->ImageIndex, 3);
}


// The editor entry with the custom preset hidden at start: whatever the editor ends with, the
// list shows the profile that the selection and the hint name, which is the one converted.
TEST_F(ProgramTest, ProfileEditorEntryKeepsTheListAndTheSelectionTogether) {
  struct Case {
    const char* name;
    int pick;  // the profile chosen in the editor's list
    vcl::TModalResult answer;
    int expectProfile;
    int expectItems;  // the combo's items afterwards
  };
  // Seven profiles: six listed, profile 4 chosen at start.
  const Case cases[] = {
      {"custom picked, Cancel", 0, vcl::mrCancel, 4, 8},
      {"custom picked, OK", 0, vcl::mrOk, 0, 8},
      {"profile 2 picked, OK", 2, vcl::mrOk, 2, 7},
      {"profile 2 picked, Cancel", 2, vcl::mrCancel, 4, 7},
  };
  qxtest::TempDir dir("clipwave-editor-entry");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  TfrmMain& w = Start({});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The list as the start fills it, the custom preset hidden (the setting is not written
    // before the close).
    w.LoadProfiles(w.AppPath + "profiles/swfprofiles.xml");
    ASSERT_FALSE(w.CustomPresetShown);
    ASSERT_EQ(w.SelectedProfile(), w.ProfileList->Get(4));
    int shownOn = -1;
    onForm_ = [&](vcl::TForm& form) -> vcl::TModalResult {
      auto* editor = dynamic_cast<TfrmSWFProfileEditor*>(&form);
      if (!editor) return vcl::mrCancel;
      shownOn = editor->SWFProfileFrame->cmbProfiles->ItemIndex();
      editor->SWFProfileFrame->cmbProfiles->SetItemIndex(k.pick);
      return k.answer;
    };
    w.SelectSilently(w.cmbFormatProfile, 0, true);
    onForm_ = nullptr;
    EXPECT_EQ(shownOn, 4);  // the editor starts on the chosen profile
    EXPECT_EQ(w.cmbFormatProfile->Count(), k.expectItems);
    XMLProfile* selected = w.SelectedProfile();
    ASSERT_EQ(selected, w.ProfileList->Get(k.expectProfile));
    const QString shown = k.expectProfile == 0 ? w.Texts.CustomPreset : Q(selected->Name);
    EXPECT_EQ(w.cmbFormatProfile->Text(), shown);
    EXPECT_TRUE(w.cmbFormatProfile->Hint().contains(w.ProfileVideoInfo())) << w.cmbFormatProfile->Hint().toStdString();
  }
}

// Opening the profile list switches its hint off (a tool tip asked for meanwhile does not
// show); closing it switches the hint on again, the description kept.
TEST_F(ProgramTest, ProfileListHidesItsHintWhileOpen) {
  qxtest::TempDir dir("clipwave-profiles");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  TfrmMain& w = Start({});
  skin::TspSkinComboBox* combo = w.cmbFormatProfile;
  const QString hint = combo->Hint();
  ASSERT_FALSE(hint.isEmpty());
  EXPECT_TRUE(combo->ShowHint());
  combo->Combo()->showPopup();
  ASSERT_TRUE(PumpUntil([&] { return combo->Combo()->view()->isVisible(); }));
  EXPECT_FALSE(combo->ShowHint());
  QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), combo->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(combo, &ask);
  EXPECT_FALSE(QToolTip::isVisible());
  combo->Combo()->hidePopup();
  EXPECT_TRUE(PumpUntil([&] { return combo->ShowHint(); }));
  EXPECT_EQ(combo->Hint(), hint);
}

// The logo position group closes when the focus goes to another control of the window, but not
// when it goes to the position button, whose click then closes it, nor to another window.
TEST_F(ProgramTest, PositionGroupClosesWhenItLosesTheFocus) {
  TfrmMain& w = Start({});
  QApplication::setActiveWindow(&w);
  w.chAddImage->SetChecked(true);
  w.chAddImageClick();
  ASSERT_TRUE(w.btnImagePosition->isEnabled());
  auto open = [&] {
    if (!w.pnlImagePosition->isVisible()) QTest::mouseClick(w.btnImagePosition, Qt::LeftButton);
    w.pnlImagePosition->setFocus();
    return PumpUntil([&] { return w.pnlImagePosition->isVisible() && w.pnlImagePosition->hasFocus(); });
  };
  ASSERT_TRUE(open());
  // To one of its own buttons: it stays.
  auto* item = w.pnlImagePosition->findChildren<skin::TspSkinButton*>().value(4);
  ASSERT_NE(item, nullptr);
  item->setFocus();
  QTest::qWait(5);
  EXPECT_TRUE(w.pnlImagePosition->isVisible());
  // To another control: it closes.
  ASSERT_TRUE(w.btnImageBrowse->isEnabled());
  w.btnImageBrowse->setFocus();
  EXPECT_TRUE(PumpUntil([&] { return !w.pnlImagePosition->isVisible(); }));
  // To the position button: it stays, and the button's click closes it.
  ASSERT_TRUE(open());
  w.btnImagePosition->setFocus();
  QTest::qWait(5);
  EXPECT_TRUE(w.pnlImagePosition->isVisible());
  QTest::mouseClick(w.btnImagePosition, Qt::LeftButton);
  EXPECT_FALSE(w.pnlImagePosition->isVisible());
  // To another window and back: the group is still open.
  ASSERT_TRUE(open());
  item->setFocus();
  QWidget other;
  other.resize(100, 100);
  for (QWidget* active : {&other, static_cast<QWidget*>(&w)}) {
    active->show();
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active));
    QTest::qWait(5);
    EXPECT_TRUE(w.pnlImagePosition->isVisible()) << (active == &other ? "another window" : "back");
  }
  other.hide();
  // The window is destroyed with the focus on a control made after the group: the focus that
  // goes with it is no more the group's business.
  w.chCreateHTML->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return w.chCreateHTML->hasFocus(); }));
  program_.reset();
}
TEST_F(ProgramTest, ConvertsTheTrimmedCroppedClipWithLogoAndPage) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-convert");
  const std::string logo = dir / "logo.bmp";
  // 64 x 64: a magenta key round a red square of 30 x 30 at (17, 17), made in RGB throughout
  // so that the ring is the key's colour exactly; the square's odd left and top edges share
  // 2 x 2 blocks of the 4:2:0 picture with the key.
  ASSERT_TRUE(MadeCopy(logo, "logo.bmp", "ffmpeg -v error -y -f lavfi -i color=c=0xFF00FF:s=64x64,format=bgr24 -f lavfi -i "
                                 "color=c=0xFF0000:s=30x30,format=bgr24 -filter_complex "
                                 "'[0][1]overlay=17:17:format=rgb,format=bgr24' -frames:v 1 logo.bmp"));
  {
    OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
    OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", true);
  }
  TfrmMain& w = Start({Q(c.clip)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  ASSERT_TRUE(w.chCreateHTML->Checked());
  // The output through the save dialog: ".flv" added, the page's sub-folder between.
  const std::string chosen = dir / "out/movie.FLV";
  fs::create_directories(dir / "out");
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList& f) {
    return f.size() > 3 ? QString::fromStdString(logo) : QString::fromStdString(chosen);
  });
  w.btnBrowseOutputFileClick();
  const std::string out = dir / "out/movie.FLV/movie.FLV.flv";
  EXPECT_EQ(w.txtOutputFile->Text(), Q(out));
  // Trim to 1.0 .. 3.0 s, crop on, the logo on from the image dialog.
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(1000, 3000);
  w.chCropVideo->SetChecked(true);
  w.chAddImage->SetChecked(true);
  EXPECT_TRUE(w.btnImageBrowse->isEnabled());
  w.btnImageBrowseClick();
  EXPECT_EQ(w.txtImagePath->Text(), Q(logo));
  TfrmMain::SetOpenDialogHook(nullptr);

  answer_ = 22;  // the end dialog's "Continue"
  w.btnStartConvert->OnClick(w.btnStartConvert);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  EXPECT_FALSE(w.cmbFormatProfile->isEnabled());
  EXPECT_EQ(w.btnStartConvert->Caption(), w.Texts.Stop);
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000))
      << "state " << w.ConvertionTimer.Tag << " status " << w.ConverterStatus() << " progress " << w.Statistic.Value()
      << " error " << w.LastConverterError;
  EXPECT_TRUE(w.cmbFormatProfile->isEnabled());
  EXPECT_EQ(w.btnStartConvert->Caption(), w.Texts.Start);
  ASSERT_EQ(messages_.size(), 1) << messages_.join('|').toStdString();
  EXPECT_TRUE(messages_[0].startsWith(w.Texts.Finished)) << messages_[0].toStdString();

  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(Probe(out, "format=format_name"), "flv\n");
  EXPECT_EQ(Probe(out, "stream=codec_name,width,height"), "h264,640,360\naac\n");
  EXPECT_NEAR(std::atof(Probe(out, "format=duration").c_str()), 2.0, 0.25);
  // The logo lies bottom right of the output picture: its red square inside the magenta key.
  const std::string frame = dir / "frame.rgb";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -i " + qxtest::ShellQuote(out) +
                                 " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + qxtest::ShellQuote(frame)));
  std::ifstream in(frame, std::ios::binary);
  std::string rgb((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(rgb.size(), 640u * 360 * 3);
  auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
    return std::array<int, 3>{static_cast<uint8_t>(rgb[at]), static_cast<uint8_t>(rgb[at + 1]),
                              static_cast<uint8_t>(rgb[at + 2])};
  };
  const auto red = pixel(640 - 32, 360 - 32);
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[1], 80);
  EXPECT_LT(red[2], 80);
  // Through the key ring of the logo (its top left corner at 576, 296) the video shows, as it
  // does just beside the logo, never the key's magenta: in the ring and in the key column and
  // row next to the square's left and top edges.
  for (const auto& [x, y] : {std::pair{584, 304}, std::pair{630, 350}, std::pair{592, 316}, std::pair{600, 312}}) {
    const auto keyed = pixel(x, y), beside = pixel(570, y);
    EXPECT_FALSE(keyed[0] > 150 && keyed[1] < 100 && keyed[2] > 150) << x << "," << y;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(keyed[c], beside[c], 40) << x << "," << y << " channel " << c;
  }
  // The page (with the first template: LastHtmlSkin's default 5 lies outside the four) and the
  // copied player files beside the output.
  for (const char* name : {"index.htm", "swfobject.js", "crv_player.swf", "A.swf"})
    EXPECT_TRUE(fs::exists(dir / ("out/movie.FLV/" + std::string(name)))) << name;
}

// The logo in the preview lies where, and as large as, the converter lays it: a 640 x 480 source
// made 320 x 240 by the profile shows a 160 x 80 logo, which the output holds unscaled at its
// bottom right, twice as large over the source. The output's first frame, decoded by ffmpeg,
// is the measure.
TEST_F(ProgramTest, PreviewShowsTheLogoAsTheOutputGetsIt) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-logo-size");
  const std::string source = dir / "vga.mp4", logo = dir / "logo.bmp";
  // A grey picture: the logo's red is the only red in the output.
  ASSERT_TRUE(MadeCopy(source, "vga.mp4", "ffmpeg -v error -y -f lavfi -i color=c=0x606060:size=640x480:rate=25:duration=1 -pix_fmt "
                                          "yuv420p -c:v libx264 -preset ultrafast vga.mp4"));
  ASSERT_TRUE(MadeCopy(logo, "logo.bmp", "ffmpeg -v error -y -f lavfi -i color=c=0xFF0000:s=160x80,format=bgr24 -frames:v 1 logo.bmp"));
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", false);
  TfrmMain& w = Start({Q(source)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  const int profile = w.cmbFormatProfile->Combo()->findText("Flash video 320x240 (H.263, MP3)");
  ASSERT_GT(profile, 0);
  w.cmbFormatProfile->Combo()->setCurrentIndex(profile);
  ASSERT_EQ(w.PreviewOutputSize(), (TLogoSize{320, 240}));
  const std::string out = dir / "out.flv";
  w.txtOutputFile->SetText(Q(out));
  w.chAddImage->SetChecked(true);
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) { return Q(logo); });
  w.btnImageBrowseClick();
  TfrmMain::SetOpenDialogHook(nullptr);
  CVFPlayerWP& panel = *w.SimplePlayerFrame->Panel;
  ASSERT_NE(panel.LogoFrame(), nullptr);
  LONG lw = 0, lh = 0;
  panel.LogoFrame()->get_Width(&lw);
  panel.LogoFrame()->get_Height(&lh);
  const QRect preview(panel.LogoX(), panel.LogoY(), lw, lh);

  answer_ = vcl::mrOk;
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
  ASSERT_TRUE(fs::exists(out)) << messages_.join('|').toStdString();
  ASSERT_EQ(Probe(out, "stream=width,height").substr(0, 7), "320,240");
  const std::string frame = dir / "frame.rgb";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -i " + qxtest::ShellQuote(out) +
                                 " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + qxtest::ShellQuote(frame)));
  std::ifstream in(frame, std::ios::binary);
  const std::string rgb((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(rgb.size(), 320u * 240 * 3);
  // The logo's red, strictly, away from its edges' blur.
  QRect red;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<size_t>(y) * 320 + x) * 3;
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) red |= QRect(x, y, 1, 1);
    }
  ASSERT_FALSE(red.isEmpty());
  EXPECT_NEAR(red.left(), 160, 2);
  EXPECT_NEAR(red.top(), 160, 2);
  EXPECT_NEAR(red.width(), 160, 3);
  EXPECT_NEAR(red.height(), 80, 3);
  // Over the source, each output pixel covers 2 x 2.
  EXPECT_NEAR(preview.left(), red.left() * 2, 4);
  EXPECT_NEAR(preview.top(), red.top() * 2, 4);
  EXPECT_NEAR(preview.width(), red.width() * 2, 6);
  EXPECT_NEAR(preview.height(), red.height() * 2, 6);
}

// The pixels the user sees of a widget, read back from the X server (the widget's own
// rendering elsewhere).
QImage ScreenPixels(QWidget* widget) {
  QWidget* top = widget->window();
  if (QGuiApplication::platformName() == "xcb" && top->windowHandle() && top->windowHandle()->screen()) {
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    const QImage shot = top->windowHandle()->screen()->grabWindow(top->winId(), at.x(), at.y(), widget->width(),
                                                                  widget->height()).toImage();
    if (!shot.isNull()) return shot.convertToFormat(QImage::Format_RGB32);
  }
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A 24-bit BMP of exactly the colours given (0xRRGGBB per pixel, rows from the top).
void WriteBmp(const std::string& path, int width, int height, const std::function<uint32_t(int, int)>& colour) {
  const int row = (width * 3 + 3) / 4 * 4;
  std::string data(54 + static_cast<size_t>(row) * height, '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) data[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  data[0] = 'B';
  data[1] = 'M';
  put(2, static_cast<uint32_t>(data.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<uint32_t>(row) * height, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      const size_t at = 54 + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3;
      put(at, c & 0xFF, 1);          // blue
      put(at + 1, c >> 8 & 0xFF, 1);  // green
      put(at + 2, c >> 16 & 0xFF, 1); // red
    }
  std::ofstream(path, std::ios::binary) << data;
}

// A logo whose left half is the key colour (magenta) and right half red, over a grey picture:
// the output keys the magenta out, and so does the preview, as the X server shows it.
TEST_F(ProgramTest, PreviewKeysTheLogosKeyColourAsTheOutputDoes) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-logo-key");
  const std::string source = dir / "vga.mp4", logo = dir / "keyed.bmp";
  ASSERT_TRUE(MadeCopy(source, "vga.mp4", "ffmpeg -v error -y -f lavfi -i color=c=0x606060:size=640x480:rate=25:duration=1 -pix_fmt "
                                          "yuv420p -c:v libx264 -preset ultrafast vga.mp4"));
  WriteBmp(logo, 160, 80, [](int x, int) { return x < 80 ? 0xFF00FFu : 0xFF0000u; });
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", false);
  TfrmMain& w = Start({Q(source)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  const int profile = w.cmbFormatProfile->Combo()->findText("Flash video 320x240 (H.263, MP3)");
  ASSERT_GT(profile, 0);
  w.cmbFormatProfile->Combo()->setCurrentIndex(profile);
  const std::string out = dir / "out.flv";
  w.txtOutputFile->SetText(Q(out));
  w.chAddImage->SetChecked(true);
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) { return Q(logo); });
  w.btnImageBrowseClick();
  TfrmMain::SetOpenDialogHook(nullptr);
  CVFPlayerWP& panel = *w.SimplePlayerFrame->Panel;
  ASSERT_NE(panel.LogoFrame(), nullptr);
  LONG lw = 0, lh = 0;
  panel.LogoFrame()->get_Width(&lw);
  panel.LogoFrame()->get_Height(&lh);
  ASSERT_GT(lw, 8);
  // The middles of the two halves, picture pixels to the view's.
  QWidget* view = panel.ViewWidget();
  ASSERT_NE(view, nullptr);
  const vcl::TRect image = panel.ImageRect();
  ASSERT_GT(image.Right - image.Left, 0);
  const double scale = static_cast<double>(image.Right - image.Left) / panel.VideoWidth();
  auto onView = [&](double px, double py) {
    return QPoint(static_cast<int>(image.Left + px * scale), static_cast<int>(image.Top + py * scale));
  };
  const QPoint keyed = onView(panel.LogoX() + lw / 4.0, panel.LogoY() + lh / 2.0);
  const QPoint red = onView(panel.LogoX() + lw * 3 / 4.0, panel.LogoY() + lh / 2.0);
  QImage shown;
  ASSERT_TRUE(PumpUntil([&] {
    shown = ScreenPixels(view);
    return shown.rect().contains(red) && qRed(shown.pixel(red)) > 200 && qGreen(shown.pixel(red)) < 60;
  }, 400)) << "the preview shows no logo";
  shown.save(QString::fromLocal8Bit(qgetenv("CLIPWAVE_BUILD_DIR")) + "/app-preview-keyed-logo.png");
  const QRgb through = shown.pixel(keyed);
  EXPECT_NEAR(qRed(through), 0x60, 24) << std::hex << through;
  EXPECT_NEAR(qGreen(through), 0x60, 24) << std::hex << through;
  EXPECT_NEAR(qBlue(through), 0x60, 24) << std::hex << through;

  answer_ = vcl::mrOk;
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
  ASSERT_TRUE(fs::exists(out)) << messages_.join('|').toStdString();
  const std::string frame = dir / "frame.rgb";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -i " + qxtest::ShellQuote(out) +
                                 " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + qxtest::ShellQuote(frame)));
  std::ifstream in(frame, std::ios::binary);
  const std::string rgb((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(rgb.size(), 320u * 240 * 3);
  int magenta = 0, redOut = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + i;
    magenta += p[0] > 200 && p[1] < 60 && p[2] > 200;
    redOut += p[0] > 200 && p[1] < 60 && p[2] < 60;
  }
  EXPECT_GT(redOut, 100);
  EXPECT_EQ(magenta, 0);
}

// A file that is no picture chosen after a logo: the output gets no logo, and the path, the box
// and the preview say so.
TEST_F(ProgramTest, FailedLogoLoadShowsWhatTheOutputGets) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-logo-fail");
  const std::string logo = dir / "logo.bmp", bogus = dir / "bogus.bmp";
  ASSERT_TRUE(MadeCopy(logo, "logo.bmp", "ffmpeg -v error -y -f lavfi -i color=c=0xFF0000:s=160x80,format=bgr24 -frames:v 1 logo.bmp"));
  std::ofstream(bogus) << std::string(4000, 'x');
  TfrmMain& w = StartOn(dir, true, false);
  w.chAddImage->SetChecked(true);
  std::string pick = logo;
  TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) { return Q(pick); });
  w.btnImageBrowseClick();
  CVFPlayerWP& panel = *w.SimplePlayerFrame->Panel;
  ASSERT_NE(panel.LogoFrame(), nullptr);
  EXPECT_EQ(w.txtImagePath->Text(), Q(logo));
  pick = bogus;
  bool boxWhileAsked = true;
  QString pathWhileAsked = "unset";
  onMessage_ = [&](const QString&) {
    boxWhileAsked = w.chAddImage->Checked();
    pathWhileAsked = w.txtImagePath->Text();
  };
  w.btnImageBrowseClick();
  TfrmMain::SetOpenDialogHook(nullptr);
  EXPECT_EQ(messages_, QStringList{"Image not open"});
  EXPECT_FALSE(boxWhileAsked);
  EXPECT_TRUE(pathWhileAsked.isEmpty());
  EXPECT_FALSE(w.chAddImage->Checked());
  EXPECT_TRUE(w.txtImagePath->Text().isEmpty());
  EXPECT_EQ(panel.LogoFrame(), nullptr);
  EXPECT_FALSE(w.ImageManager.Enabled);
}

// A profile file that cannot be written at close: the user is told the file and the reason
// and keeps the window with the changed profiles; once the folder can be written, the save
// goes through. A file in the profile folder's place makes it unwritable for root as well.
TEST_F(ProgramTest, FailedProfileSaveSaysWhyAndKeepsTheWindowAndTheEdit) {
  qxtest::TempDir dir("clipwave-profile-save");
  TfrmMain& w = StartOn(dir, false, false);
  const std::string app = dir / "app/";
  ASSERT_NE(w.ProfileList, nullptr);
  const int before = w.ProfileList->Count();
  ASSERT_GT(before, 2);
  w.ProfileList->Delete(1);
  w.ProfilesModified = true;
  fs::rename(app + "profiles", app + "profiles.kept");
  std::ofstream(app + "profiles") << "not a folder";
  // Yes to saving, No to closing without the profiles.
  onMessage_ = [&](const QString& m) { answer_ = m.startsWith("The profiles were changed") ? vcl::mrYes : vcl::mrNo; };
  w.Close();
  QTest::qWait(20);
  ASSERT_EQ(messages_.size(), 2) << messages_.join('|').toStdString();
  EXPECT_EQ(messages_[0], "The profiles were changed. Save them?");
  EXPECT_TRUE(messages_[1].contains(Q(app + "profiles/swfprofiles.xml"))) << messages_[1].toStdString();
  EXPECT_TRUE(messages_[1].contains("Not a directory")) << messages_[1].toStdString();
  EXPECT_EQ(kinds_[1], mkError);
  EXPECT_TRUE(w.isVisible());
  ASSERT_NE(w.ProfileList, nullptr);
  EXPECT_EQ(w.ProfileList->Count(), before - 1);
  EXPECT_TRUE(w.ProfilesModified);

  fs::remove(app + "profiles");
  fs::rename(app + "profiles.kept", app + "profiles");
  ClearMessages();
  w.Close();
  ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 400));
  EXPECT_EQ(messages_, QStringList{"The profiles were changed. Save them?"});
  auto reread = std::make_unique<XMLProfileList>(std::make_unique<SWFProfile>());
  ASSERT_TRUE(reread->LoadFromFile(app + "profiles/swfprofiles.xml"));
  EXPECT_EQ(reread->Count(), before - 1);
}

// A source whose name looks like markup: the output edit's hint shows the path as it stands.
TEST_F(ProgramTest, HintsShowFileNamesAsTheyStand) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clips");
  qxtest::TempDir dir("clipwave-markup-name");
  const std::string source = dir / "<b>bold <i>it <font color=red>red & \"q\" %1.mp4";
  fs::copy_file(TestClips().clip, source);
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteBool("BuldHTML", false);
  OrbRegistry(HKEY_CURRENT_USER, kSettingsKey).WriteString("LastOutputPath", "");
  TfrmMain& w = Start({Q(source)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  const QString output = w.txtOutputFile->Text();
  ASSERT_TRUE(output.endsWith("%1_NEW.flv")) << output.toStdString();
  QApplication::setActiveWindow(&w);
  const QPoint at(5, 5);
  QHelpEvent ask(QEvent::ToolTip, at, w.txtOutputFile->mapToGlobal(at));
  QApplication::sendEvent(w.txtOutputFile, &ask);
  ASSERT_TRUE(PumpUntil([&] { return QToolTip::isVisible(); }, 200));
  const QString tip = QToolTip::text();
  QTextDocument shown;
  if (Qt::mightBeRichText(tip)) shown.setHtml(tip);
  else shown.setPlainText(tip);
  EXPECT_EQ(shown.toPlainText(), output) << tip.toStdString();
  QToolTip::hideText();
}

TEST_F(ProgramTest, StopHalfWayLeavesNoOutput) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-stop");
  OrbRegistry(HKEY_LOCAL_MACHINE, kSettingsKey).WriteString("AppPath", MakeAppFolder(dir));
  TfrmMain& w = Start({Q(c.clip)});
  ASSERT_TRUE(PumpUntil([&] { return w.Source->IsOpen(); }, 400));
  const std::string out = w.txtOutputFile->Text().toStdString();
  w.btnStartConvert->OnClick(w.btnStartConvert);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  // Stop becomes possible once the output is being written.
  ASSERT_TRUE(PumpUntil([&] { return w.btnStartConvert->isEnabled() || w.ConvertionTimer.Tag != 2; }, 6000));
  if (w.ConvertionTimer.Tag == 2) {
    w.btnStartConvert->OnClick(w.btnStartConvert);
    EXPECT_EQ(w.ConvertionTimer.Tag, 4);
  }
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000))
      << "state " << w.ConvertionTimer.Tag << " status " << w.ConverterStatus();
  EXPECT_TRUE(w.cmbFormatProfile->isEnabled());
  EXPECT_TRUE(w.btnStartConvert->isEnabled());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
  EXPECT_FALSE(fs::exists(out));
  const std::string temp = w.TemporaryFolder.Path();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(fs::is_empty(temp));
  // The temporary folder goes with the window.
  w.Close();
  program_.reset();
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// Starts that cannot go ahead: each reported by its text and kind, nothing started.
TEST_F(ProgramTest, RefusedStartsAreReported) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  struct Row {
    const char* name;
    bool clip, profiles, refuse;
    QString text;
    int kind;
  };
  const Row rows[] = {
      {"no source", false, true, false, "Choose a source video file", mkWarning},
      {"no source before no profile", false, false, false, "Choose a source video file", mkWarning},
      {"no profile", true, false, false, "There is no profile to convert with.", mkWarning},
      {"the converter refuses", true, true, true, "Internal error. (code: 0x00001034)", mkError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qxtest::TempDir dir("clipwave-refused");
    TfrmMain& w = StartOn(dir, row.clip, false, row.profiles);
    auto converter = Script(w);
    converter->refuse = row.refuse;
    ClearMessages();
    Click(w);
    ASSERT_EQ(messages_, QStringList{row.text});
    EXPECT_EQ(kinds_, std::vector<int>{row.kind});
    EXPECT_EQ(w.ConvertionTimer.Tag, 0);
    EXPECT_EQ(converter->starts, 0);
    EXPECT_EQ(w.btnStartConvert->Caption(), w.Texts.Start);
    EXPECT_TRUE(w.btnBrowseInputFile->isEnabled());
    w.Close();
    program_.reset();
  }
}

// An existing output: the question names it; No leaves it and starts nothing, Yes converts
// over it.
TEST_F(ProgramTest, OverwriteQuestionNoKeepsTheFileYesReplacesIt) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-overwrite");
  TfrmMain& w = StartOn(dir, true, false);
  const std::string out = w.txtOutputFile->Text().toStdString();
  std::ofstream(out) << "old";
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(0, 1000);

  answer_ = vcl::mrNo;
  Click(w);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("The file ")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith(" exists already. Replace it?")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains("_NEW.flv")) << messages_[0].toStdString();
  EXPECT_EQ(kinds_[0], mkConfirmation);
  EXPECT_EQ(buttons_[0], QStringList({"Yes", "No"}));
  EXPECT_EQ(w.ConvertionTimer.Tag, 0);
  EXPECT_EQ(w.ConverterStatus(), 0);
  std::ifstream kept(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old");

  ClearMessages();
  answer_ = vcl::mrYes;
  Click(w);
  ASSERT_EQ(messages_.size(), 1);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2);
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 20000)) << "state " << w.ConvertionTimer.Tag;
  EXPECT_EQ(messages_.size(), 1);  // no end dialog without the page option
  EXPECT_EQ(Probe(out, "format=format_name"), "flv\n");
}

// A converter error at the end shows its fixed text (an unlisted code shows nothing), no end
// dialog and no page.
TEST_F(ProgramTest, ConverterErrorAtTheEndShowsItsTextOnly) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-error");
  TfrmMain& w = StartOn(dir, true, true);
  auto converter = Script(w);
  const fs::path folder = fs::path(w.txtOutputFile->Text().toStdString()).parent_path();
  for (const auto& [code, text] : {std::pair<LONG, QString>{30, "Internal error. (code: 0x00011030)"},
                                   std::pair<LONG, QString>{100, "Internal error. (code: 0x00011100)"},
                                   std::pair<LONG, QString>{5, QString()}}) {
    SCOPED_TRACE(code);
    ClearMessages();
    Click(w);
    ASSERT_EQ(w.ConvertionTimer.Tag, 2);
    converter->Fire(kConverterOnFileSave);
    EXPECT_TRUE(w.btnStartConvert->isEnabled());
    converter->Fire(kConverterOnProcess, 4000);
    converter->End(code);
    ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 4000));
    EXPECT_EQ(messages_, text.isEmpty() ? QStringList() : QStringList{text});
    if (!text.isEmpty()) {
      EXPECT_EQ(kinds_, std::vector<int>{mkError});
    }
    EXPECT_FALSE(fs::exists(folder / "index.htm"));
    EXPECT_TRUE(w.cmbFormatProfile->isEnabled());
  }
}

// Stopped with the page option on: the converter removed the output, so there is no page, no
// copied player file, and the end dialog offers only to go on.
TEST_F(ProgramTest, StopWithThePageOptionWritesNoPageAndOffersNoOutput) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-stop-page");
  TfrmMain& w = StartOn(dir, true, true);
  const std::string out = w.txtOutputFile->Text().toStdString();
  const std::string folder = fs::path(out).parent_path().string();
  answer_ = 20;  // the first extra button, whatever it is
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.btnStartConvert->isEnabled() || w.ConvertionTimer.Tag != 2; }, 6000));
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << "the run ended before it could be stopped";
  Click(w);
  EXPECT_EQ(w.ConvertionTimer.Tag, 4);
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 20000)) << "state " << w.ConvertionTimer.Tag;
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], w.Texts.Stopped + "\n\n");
  EXPECT_EQ(buttons_[0], QStringList{w.Texts.BtnContinue});
  EXPECT_FALSE(fs::exists(out));
  for (const char* name : {"index.htm", "swfobject.js", "crv_player.swf", "A.swf"})
    EXPECT_FALSE(fs::exists(fs::path(folder) / name)) << name;
  EXPECT_EQ(FilesLike(folder, ".part"), std::vector<std::string>{});
  // The sub-folder the start made for the output holds nothing: it is gone with the output.
  EXPECT_FALSE(fs::exists(folder));
}

// A page beside the output that cannot be written (a folder of the user's holds its name, so
// that no write gets through, even as root) is said so with the file and the reason and is
// not offered; a player file that cannot be copied is named with the folder and the reason;
// the user's folders keep what they held. A full output folder does this to the page.
TEST_F(ProgramTest, APageThatCannotBeWrittenIsToldAndNotOffered) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-page-refused");
  TfrmMain& w = StartOn(dir, true, true);
  ASSERT_TRUE(w.Source->IsOpen());
  const std::string folder = dir / "out";
  for (const char* name : {"index.htm", "swfobject.js"}) {
    fs::create_directories(folder + "/" + name);
    std::ofstream(folder + "/" + name + "/mine.txt") << "mine";
  }
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(0, 500);
  w.txtOutputFile->SetText(Q(folder + "/movie.flv"));
  answer_ = vcl::mrOk;
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 20000)) << "state " << w.ConvertionTimer.Tag;
  ASSERT_TRUE(fs::exists(folder + "/movie.flv"));
  const QString reason = Q(std::strerror(EISDIR)) + ".";
  ASSERT_EQ(messages_.size(), 3) << messages_.join('|').toStdString();
  EXPECT_EQ(messages_[0], "These player files could not be copied beside the page: swfobject.js\n\n" + Q(folder) +
                              "\n" + reason);
  EXPECT_EQ(kinds_[0], mkWarning);
  EXPECT_EQ(messages_[1], "The page cannot be written.\n\n" + Q(folder) + "/index.htm\n" + reason);
  EXPECT_EQ(kinds_[1], mkError);
  EXPECT_TRUE(messages_[2].startsWith(w.Texts.Finished)) << messages_[2].toStdString();
  EXPECT_FALSE(messages_[2].contains(w.Texts.PageWritten)) << messages_[2].toStdString();
  EXPECT_EQ(buttons_[2], (QStringList{w.Texts.BtnFindTarget, w.Texts.BtnContinue}));
  for (const char* name : {"index.htm", "swfobject.js"}) {
    std::ifstream in(folder + "/" + name + "/mine.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "mine") << name;
  }
  EXPECT_TRUE(fs::exists(folder + "/crv_player.swf"));
  EXPECT_EQ(FilesLike(folder, ".~"), std::vector<std::string>{});
  EXPECT_EQ(FilesLike(folder, ".orbcopy"), std::vector<std::string>{});
}

// A player file the installation lacks is named itself in the warning, with the reason: the
// output folder it was to be copied to is fine and holds the page.
TEST_F(ProgramTest, APlayerFileTheInstallationLacksIsNamed) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-player-missing");
  TfrmMain& w = StartOn(dir, true, true);
  ASSERT_TRUE(w.Source->IsOpen());
  const fs::path missing = dir / "app/player/swfobject.js";
  ASSERT_TRUE(fs::remove(missing));
  const std::string folder = dir / "out";
  fs::create_directories(folder);
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(0, 500);
  w.txtOutputFile->SetText(Q(folder + "/movie.flv"));
  answer_ = vcl::mrOk;
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 20000)) << "state " << w.ConvertionTimer.Tag;
  ASSERT_GE(messages_.size(), 2) << messages_.join('|').toStdString();
  EXPECT_EQ(messages_[0], "These player files could not be copied beside the page: swfobject.js\n\n" +
                              Q(missing.string()) + "\n" + Q(std::strerror(ENOENT)) + ".");
  EXPECT_TRUE(fs::exists(folder + "/index.htm"));
  EXPECT_TRUE(fs::exists(folder + "/crv_player.swf"));
}

// A run stopped at 6 % shows what it reached while the panel lingers, never "100 %".
TEST_F(ProgramTest, StoppedRunShowsTheShareItReached) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-stop-share");
  TfrmMain& w = StartOn(dir, true, false);
  auto converter = Script(w);
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  converter->Fire(kConverterOnProcess, 600);
  skin::TspSkinGauge* gauge = w.SimplePlayerFrame->ggProgress;
  ASSERT_NE(gauge, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return gauge->Value() == 6; }, 400)) << gauge->Value();
  // The texts the gauge is painted with from the stop on.
  struct Painted : QObject {
    skin::TspSkinGauge* gauge;
    QStringList texts;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) texts << gauge->ProgressText;
      return false;
    }
  } painted;
  painted.gauge = gauge;
  gauge->installEventFilter(&painted);
  Click(w);
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 2000)) << "state " << w.ConvertionTimer.Tag;
  ASSERT_FALSE(painted.texts.isEmpty());
  for (const QString& t : painted.texts) EXPECT_FALSE(t.startsWith("100")) << t.toStdString();
  EXPECT_TRUE(painted.texts.back().startsWith("6")) << painted.texts.back().toStdString();
}

// Minimised: the progress and the end go to the application title; at the end the window is
// restored.
TEST_F(ProgramTest, MinimisedWindowShowsTheProgressInTheTitleAndIsRestored) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-minimised");
  TfrmMain& w = StartOn(dir, true, true);
  auto converter = Script(w);
  answer_ = 22;  // "Continue"
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2);
  w.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(w.isVisible());  // minimised, still visible to Qt
  EXPECT_TRUE(w.WindowHidden());
  converter->Fire(kConverterOnProcess, 5000);
  ASSERT_TRUE(PumpUntil([&] { return vcl::Application().Title() == "50.00 % - Converting"; }, 2000))
      << vcl::Application().Title().toStdString();
  // The output is in place when the run ends.
  std::ofstream(converter->destination) << "FLV";
  converter->End();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 4000));
  ASSERT_EQ(titles_.size(), 1u);
  EXPECT_EQ(titles_[0], "100 % - Finished");
  EXPECT_EQ(buttons_[0], QStringList({w.Texts.BtnOpenHtml, w.Texts.BtnFindTarget, w.Texts.BtnContinue}));
  EXPECT_FALSE(w.isMinimized());
  EXPECT_FALSE(w.WindowHidden());
  EXPECT_TRUE(fs::exists(fs::path(converter->destination).parent_path() / "index.htm"));
}

// Closing while converting: No goes on converting; Yes stops the real converter and closes
// within the close's bound, with nothing left behind.
TEST_F(ProgramTest, ClosingDuringAConversionNoGoesOnYesStopsAndCloses) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-close");
  TfrmMain& w = StartOn(dir, true, true);
  const std::string out = w.txtOutputFile->Text().toStdString();
  const std::string folder = fs::path(out).parent_path().string();
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2);
  answer_ = vcl::mrNo;
  w.Close();
  ASSERT_EQ(messages_, QStringList{w.Lang()->GetTextOrDefault("OnClose")});
  EXPECT_EQ(kinds_[0], mkConfirmation);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.ConvertionTimer.Tag, 2);
  EXPECT_NE(w.ConverterStatus(), 0);

  answer_ = vcl::mrYes;
  ASSERT_TRUE(PumpUntil([&] { return w.Statistic.Value() > 0 || w.ConvertionTimer.Tag != 2; }, 6000));
  w.Close();
  ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 20000)) << "state " << w.ConvertionTimer.Tag;
  EXPECT_EQ(w.ConverterStatus(), 0);
  EXPECT_EQ(w.ProfileList, nullptr);
  EXPECT_EQ(messages_.size(), 2);  // the two questions, no end dialog
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(FilesLike(folder, ".part"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(fs::path(folder) / "index.htm"));
  // The close is safe to run again.
  w.FormClose();
}

// The termination signal's path: no question, the conversion stopped, the window closed; also
// when it comes while the finish waits for a converter that is slow to rest.
TEST_F(ProgramTest, TerminateStopsTheConversionWithoutAsking) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  for (bool duringTheFinish : {false, true}) {
    SCOPED_TRACE(duringTheFinish);
    qxtest::TempDir dir("clipwave-terminate");
    TfrmMain& w = StartOn(dir, true, true);
    auto converter = Script(w);
    // The page option's sub-folder, made by the start.
    const fs::path folder = fs::path(w.txtOutputFile->Text().toStdString()).parent_path();
    ASSERT_FALSE(fs::exists(folder));
    Click(w);
    ASSERT_EQ(w.ConvertionTimer.Tag, 2);
    ASSERT_TRUE(fs::is_directory(folder));
    converter->Fire(kConverterOnFileSave);
    if (duringTheFinish) {
      // The user's stop; the converter stays busy until it is stopped a second time.
      converter->restOnStop = false;
      Click(w);
      ASSERT_EQ(w.ConvertionTimer.Tag, 4);
      ASSERT_TRUE(PumpUntil([&] { return converter->stops >= 1; }, 1000));
      QTest::qWait(50);  // the finish now waits, events going on
      converter->restOnStop = true;
    }
    ClearMessages();
    w.Terminate();
    ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 15000)) << "state " << w.ConvertionTimer.Tag;
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    EXPECT_GE(converter->stops, 1);
    EXPECT_EQ(w.ConverterStatus(), 0);
    // No output was written: the folder made for it is gone.
    EXPECT_FALSE(fs::exists(folder));
    program_.reset();
  }
}

// The run ends while the close question is up: its finish waits for the answer. After Yes the
// window closes without the finish's dialogs, the page still written; after No the finish
// runs with its end dialog and the window stays.
TEST_F(ProgramTest, RunEndingDuringTheCloseQuestionFinishesAfterTheAnswer) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    qxtest::TempDir dir("clipwave-close-question");
    TfrmMain& w = StartOn(dir, true, true);
    auto converter = Script(w);
    const std::string out = dir / "out/out.flv";
    fs::create_directories(dir / "out");
    w.txtOutputFile->SetText(Q(out));
    ClearMessages();
    answer_ = yes ? vcl::mrYes : vcl::mrNo;
    bool asked = false;
    onMessage_ = [&](const QString& text) {
      if (asked || !text.contains("A conversion is running")) return;
      asked = true;
      // The run ends and its events are handled while the question is up.
      std::ofstream(out) << "flv";
      converter->End(0);
      QTest::qWait(100);
    };
    Click(w);
    ASSERT_EQ(w.ConvertionTimer.Tag, 2);
    converter->Fire(kConverterOnFileSave);
    w.Close();
    ASSERT_TRUE(asked);
    if (yes) {
      ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 15000)) << "state " << w.ConvertionTimer.Tag;
      EXPECT_EQ(messages_.size(), 1) << messages_.join('|').toStdString();
      EXPECT_TRUE(fs::exists(dir / "out/index.htm"));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0 && messages_.size() >= 2; }, 15000))
          << "state " << w.ConvertionTimer.Tag;
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(messages_.size(), 2) << messages_.join('|').toStdString();
      EXPECT_TRUE(messages_.back().startsWith(w.Texts.Finished)) << messages_.back().toStdString();
    }
    onMessage_ = nullptr;
    program_.reset();
  }
}

// A termination signal while a dialog of the run or its finish is up: that dialog ends, no
// dialog still to come opens, and the window closes.
TEST_F(ProgramTest, TerminateDuringADialogSkipsTheRestAndCloses) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  enum Dialog { kPlayerFiles, kEndDialog, kError, kOverwrite };
  struct Case {
    const char* name;
    Dialog dialog;
    QString shows;  // a part of the dialog's text
  };
  const Case cases[] = {
      {"the player-files warning", kPlayerFiles, "These player files could not be copied"},
      {"the end dialog", kEndDialog, "\n\n"},
      {"an error message", kError, "Internal error."},
      {"the overwrite question", kOverwrite, " exists already. Replace it?"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qxtest::TempDir dir("clipwave-terminate-dialog");
    TfrmMain& w = StartOn(dir, true, k.dialog != kOverwrite);
    if (k.dialog == kPlayerFiles) fs::remove_all(dir / "app/player");
    auto converter = Script(w);
    // The output in the test's own folder, not beside the shared clip.
    const std::string out = dir / "out/out.flv";
    fs::create_directories(dir / "out");
    w.txtOutputFile->SetText(Q(out));
    if (k.dialog == kOverwrite) std::ofstream(out) << "old";
    ClearMessages();
    answer_ = vcl::mrCancel;
    bool terminated = false;
    onMessage_ = [&](const QString& text) {
      if (!terminated && text.contains(k.shows)) {
        terminated = true;
        w.Terminate();
      }
    };
    Click(w);
    if (k.dialog == kOverwrite) {
      EXPECT_EQ(converter->starts, 0);
    } else {
      ASSERT_EQ(w.ConvertionTimer.Tag, 2);
      converter->Fire(kConverterOnFileSave);
      std::ofstream(out) << "flv";
      converter->Fire(kConverterOnProcess, 10000);
      converter->End(k.dialog == kError ? 30 : 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 15000)) << "state " << w.ConvertionTimer.Tag;
    EXPECT_TRUE(terminated);
    EXPECT_EQ(messages_.size(), 1) << messages_.join('|').toStdString();
    onMessage_ = nullptr;
    program_.reset();
  }
}

// A close that comes while a dialog of the finish is up, and a second close: each runs the
// close once.
TEST_F(ProgramTest, CloseRunsOnceAndTwiceIsHarmless) {
  qxtest::TempDir dir("clipwave-twice");
  TfrmMain& w = StartOn(dir, false, false);
  w.FormClose();
  EXPECT_EQ(w.ProfileList, nullptr);
  w.FormClose();
  w.Close();
  EXPECT_FALSE(w.isVisible());
}

// The page option through the window: off and on again brings back the template and the boxes;
// off gives the preview frame the program's skin data back, which later skin changes reach.
TEST_F(ProgramTest, PageOptionRestoresItsChoicesAndTheFrameTakesTheProgramSkinBack) {
  qxtest::TempDir dir("clipwave-page");
  TfrmMain& w = StartOn(dir, false, true);
  TSimplePlayerFrame& f = *w.SimplePlayerFrame;
  ASSERT_EQ(w.cmbPlayerTemplates->Count(), 4);
  w.cmbPlayerTemplates->SetItemIndex(2);
  w.chLoopVideo->SetChecked(true);
  EXPECT_EQ(f.tbPlayTime->SkinData(), &f.FrameSkinData);  // the template's skin
  EXPECT_TRUE(f.SkinMode);

  w.chCreateHTML->SetChecked(false);
  EXPECT_EQ(w.cmbPlayerTemplates->Count(), 5);
  EXPECT_EQ(w.cmbPlayerTemplates->Text(), w.Texts.NoPage);
  EXPECT_FALSE(w.chLoopVideo->Checked());
  EXPECT_FALSE(w.chLoopVideo->isEnabled());
  EXPECT_FALSE(w.cmbPlayerTemplates->isEnabled());
  EXPECT_FALSE(f.SkinMode);
  for (skin::TspSkinCustomControl* control :
       std::initializer_list<skin::TspSkinCustomControl*>{f.tbPlayTime, f.btnPlay, f.btnStop, f.pnlVideoPlayer})
    EXPECT_EQ(control->SkinData(), GlobalSkinData());
  // A skin chosen later reaches the frame's bar and panel through the program's skin data.
  const QImage bar = f.tbPlayTime->grab().toImage(), panel = f.pnlVideoPlayer->grab().toImage();
  w.ChangeSkin(2);
  EXPECT_EQ(f.tbPlayTime->SkinData(), GlobalSkinData());
  EXPECT_NE(f.tbPlayTime->grab().toImage(), bar);
  EXPECT_NE(f.pnlVideoPlayer->grab().toImage(), panel);

  w.chCreateHTML->SetChecked(true);
  EXPECT_EQ(w.cmbPlayerTemplates->Count(), 4);
  EXPECT_EQ(w.cmbPlayerTemplates->ItemIndex(), 2);
  EXPECT_TRUE(w.chLoopVideo->Checked());
  EXPECT_TRUE(f.SkinMode);
  EXPECT_EQ(w.PageModel.SelectedTemplate(), 2);
}

// The output dialog: the overwrite question on, links not followed, the Flash video filter;
// choosing an existing file asks, and No keeps the dialog open.
TEST_F(ProgramTest, OutputDialogAsksBeforeOverwriting) {
  qxtest::TempDir dir("clipwave-save");
  const std::string existing = dir / "taken.flv";
  std::ofstream(existing) << "old";
  QFileDialog dialog(nullptr, "Save", Q(dir.path()));
  ConfigureOutputDialog(dialog);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontResolveSymlinks));
  // The name as written, Qt's own pattern list behind it and hidden.
  EXPECT_EQ(dialog.nameFilters(), QStringList{"Flash Video File (*.flv) (*.flv)"});
  EXPECT_TRUE(dialog.testOption(QFileDialog::HideNameFilterDetails));
  EXPECT_EQ(dialog.defaultSuffix(), "flv");

  QString asked;
  QTimer::singleShot(0, [&] {
    dialog.selectFile(Q(existing));
    QTimer::singleShot(0, [&] {
      // The question is up: No.
      PumpUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 2000);
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->text();
        box->button(QMessageBox::No)->click();
      }
      QTimer::singleShot(0, [&] { dialog.reject(); });
    });
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(asked.contains("taken.flv")) << asked.toStdString();
}

// How a glyph of an image list stands out from the face of the button that draws it (centred,
// without a caption): the glyph's colour as drawn, at its middle, against the face right beside
// it (within two pixels): its mean colour and the worst of its pixels.
struct GlyphOnFace {
  QColor ink, face;
  double mean = 0, worst = 21;
  int edges = 0;
};

GlyphOnFace MeasureGlyph(skin::TspSkinButton& button, const QImage& glyph) {
  GlyphOnFace m;
  const QImage shot = button.grab().toImage();
  const QImage cell = glyph.convertToFormat(QImage::Format_ARGB32);
  const int gx = (button.width() - cell.width()) / 2, gy = (button.height() - cell.height()) / 2;
  auto solid = [&](int x, int y) { return cell.rect().contains(x, y) && qAlpha(cell.pixel(x, y)) == 255; };
  auto nearSolid = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (solid(x + dx, y + dy)) return true;
    return false;
  };
  auto inside = [&](int x, int y) {  // a solid pixel with solid neighbours, clear of any smoothed edge
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (!solid(x + dx, y + dy)) return false;
    return true;
  };
  for (int y = 0; y < cell.height() && !m.ink.isValid(); ++y)
    for (int x = 0; x < cell.width() && !m.ink.isValid(); ++x)
      if (inside(x, y)) m.ink = shot.pixelColor(gx + x, gy + y);
  if (!m.ink.isValid()) return m;
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < cell.height(); ++y)
    for (int x = 0; x < cell.width(); ++x) {
      if (qAlpha(cell.pixel(x, y)) != 0 || !nearSolid(x, y)) continue;
      ++m.edges;
      const QColor face = shot.pixelColor(gx + x, gy + y);
      r += face.red(), g += face.green(), b += face.blue();
      m.worst = std::min(m.worst, skin::ContrastRatio(vcl::FromQColor(m.ink), vcl::FromQColor(face)));
    }
  if (m.edges == 0) return m;
  m.face = QColor(std::lround(r / m.edges), std::lround(g / m.edges), std::lround(b / m.edges));
  m.mean = skin::ContrastRatio(vcl::FromQColor(m.ink), vcl::FromQColor(m.face));
  return m;
}

// Under every skin the playback glyphs (stop, pause, play) stand out from the play button's face
// as drawn right beside them: from its mean colour by the 4.5 : 1 of ordinary text, from each of
// its pixels (a gloss, a gradient) by the 3 : 1 that graphics need. A dark face takes light glyphs.
TEST_F(ProgramTest, PlaybackGlyphsReadOnThePlayButtonUnderEverySkin) {
  qxtest::TempDir dir("clipwave-glyphs");
  TfrmMain& w = StartOn(dir, false, false);
  TSimplePlayerFrame& f = *w.SimplePlayerFrame;
  ASSERT_FALSE(f.SkinMode);
  ASSERT_EQ(f.btnPlay->Images, &f.ilPlayback);
  int lightOnDark = 0;
  for (int skin = 0; skin < kProgramSkinCount; ++skin) {
    w.ChangeSkin(skin);
    for (int glyph = 0; glyph < 3; ++glyph) {
      SCOPED_TRACE(testing::Message() << kProgramSkins[skin] << ", glyph " << glyph);
      f.btnPlay->ImageIndex = glyph;
      f.btnPlay->grab();  // a paint takes the skin's glyph colour
      const GlyphOnFace m = MeasureGlyph(*f.btnPlay, f.ilPlayback.Get(glyph));
      ASSERT_TRUE(m.ink.isValid());
      ASSERT_GT(m.edges, 20);
      EXPECT_GE(m.mean, 4.5) << "ink " << m.ink.name().toStdString() << " on " << m.face.name().toStdString();
      EXPECT_GE(m.worst, 3.0) << "ink " << m.ink.name().toStdString();
      lightOnDark += glyph == 0 && m.ink.lightness() > 128;
    }
  }
  EXPECT_GE(lightOnDark, 6);  // Zozir, Aubergine, XFactor, Bionix, GPX, VIPZone at least
}

// The logo position glyphs on the position button and on each button of its 3 x 3 picker take
// the playback glyphs' colour (the skin's text colour that reads on the button face) and stand
// out under every skin from the face around each of them by the 3 : 1 that graphics need (the
// top row sits in the gloss of the glossy skins, where no one colour reaches 4.5 : 1 on the
// whole face). A dark face takes light glyphs.
TEST_F(ProgramTest, ImagePositionGlyphsReadOnTheirButtonsUnderEverySkin) {
  qxtest::TempDir dir("clipwave-position-glyphs");
  TfrmMain& w = StartOn(dir, false, false);
  w.chAddImage->SetChecked(true);
  w.chAddImageClick();
  ASSERT_TRUE(w.btnImagePosition->isEnabled());
  w.btnImagePositionClick();
  ASSERT_TRUE(w.pnlImagePosition->isVisible());
  std::vector<skin::TspSkinButton*> buttons{w.btnImagePosition};
  for (auto* b : w.pnlImagePosition->findChildren<skin::TspSkinButton*>()) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 10u);
  int lightOnDark = 0;
  for (int skin = 0; skin < kProgramSkinCount; ++skin) {
    w.ChangeSkin(skin);
    for (skin::TspSkinButton* b : buttons) {
      SCOPED_TRACE(testing::Message() << kProgramSkins[skin] << ", " << b->Hint().toStdString() << " image "
                                      << b->ImageIndex);
      b->grab();  // a paint takes the skin's glyph colour
      EXPECT_EQ(w.ImagePositionGlyphColour(), w.SimplePlayerFrame->PlaybackGlyphColour());
      const GlyphOnFace m = MeasureGlyph(*b, w.ilImagePosition.Get(b->ImageIndex));
      ASSERT_TRUE(m.ink.isValid());
      ASSERT_GT(m.edges, 10);
      EXPECT_GE(m.mean, 3.0) << "ink " << m.ink.name().toStdString() << " on " << m.face.name().toStdString();
      lightOnDark += b == w.btnImagePosition && m.ink.lightness() > 128;
    }
  }
  EXPECT_GE(lightOnDark, 6);
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A drag that enters the control and drops there, as the windowing system delivers it.
void DropFile(QWidget* target, const std::string& file) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

// What the user does while the source opens (the open-progress window up and events going on):
// each is refused, or done once the open has ended; the open itself always ends whole.
TEST_F(ProgramTest, ActionsWhileTheSourceOpensWaitForTheOpen) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-while-opening");
  const std::string other = dir / "other.mp4";
  fs::copy_file(c.clip, other);
  enum class Act { Close, Terminate, Drop, Escape, EditorEntry, Start, Browse };
  const struct {
    const char* name;
    Act act;
    bool opens;   // the open goes on (a termination cancels it)
    bool closes;  // the window closes once the open has ended
  } rows[] = {
      {"a file dropped on the source edit", Act::Drop, true, false},
      {"Esc", Act::Escape, true, false},
      {"the profile editor's entry picked", Act::EditorEntry, true, false},
      {"Start", Act::Start, true, false},
      {"Browse...", Act::Browse, true, false},
      {"the window manager's close", Act::Close, true, true},
      {"a termination signal", Act::Terminate, false, true},
  };
  // One program for the rows that keep it, a fresh one after each that closes it.
  std::optional<qxtest::TempDir> programDir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!program_ || !program_->MainForm->isVisible()) {
      program_.reset();
      programDir.reset();
      programDir.emplace("clipwave-while-opening-program");
      StartOn(*programDir, false, false);
    }
    TfrmMain& w = *program_->MainForm;
    ASSERT_TRUE(w.isVisible());
    ClearMessages();
    int forms = 0;
    onForm_ = [&](vcl::TForm&) {
      ++forms;
      return vcl::mrCancel;
    };
    TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) {
      ++forms;
      return QString::fromStdString(other);
    });
    const int profile = w.cmbFormatProfile->ItemIndex();
    bool acted = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (acted || !OpenProgress() || !OpenProgress()->isVisible()) return;
      acted = true;
      switch (row.act) {
        case Act::Close: WindowManagerClose(w); break;
        case Act::Terminate: w.Terminate(); break;
        case Act::Drop: DropFile(w.txtInputFile->LineEdit(), other); break;
        case Act::Escape: QTest::keyClick(&w, Qt::Key_Escape); break;
        case Act::EditorEntry: w.cmbFormatProfile->SetItemIndex(0); break;
        case Act::Start: Click(w); break;
        case Act::Browse: w.btnBrowseInputFile->OnClick(w.btnBrowseInputFile); break;
      }
    });
    watch.start();
    w.OpenSource(Q(c.clip), false);
    watch.stop();
    TfrmMain::SetOpenDialogHook(nullptr);
    ASSERT_TRUE(acted) << "the open showed no progress window";
    // The open ended whole: the clip is the source, shown and previewed.
    if (row.opens) {
      EXPECT_TRUE(w.Source->IsOpen());
      EXPECT_EQ(w.Source->FileName, Q(c.clip));
      EXPECT_EQ(w.txtInputFile->Text(), Q(c.clip));
      EXPECT_TRUE(w.SimplePlayerFrame->Panel->HasFile());
    }
    if (row.closes) {
      EXPECT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 2000));
    } else {
      QTest::qWait(300);
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(w.Source->FileName, Q(c.clip));
      EXPECT_EQ(w.ConvertionTimer.Tag, 0);
      EXPECT_EQ(w.cmbFormatProfile->ItemIndex(), profile);
    }
    EXPECT_EQ(forms, 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    onForm_ = nullptr;
  }
}

// A failed open leaves the source that was loaded as it was, its trim and crop with it, and
// its message names the file and the reason beneath the text.
TEST_F(ProgramTest, FailedOpenKeepsTheLoadedSourceAndSaysWhy) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-failed-open");
  const std::string empty = dir / "empty.mp4";
  std::ofstream(empty).close();
  TfrmMain& w = StartOn(dir, true, false);
  ASSERT_TRUE(w.Source->IsOpen());
  TSimplePlayerFrame& f = *w.SimplePlayerFrame;
  f.tbPlayTime->Selections.GetSelection(0)->SetPos(1000, 3000);
  w.chCropVideo->SetChecked(true);
  f.Panel->BeginCrop(40, 30, 280, 200);
  const vcl::TRect crop = f.GetCropRect();
  const QString hint = w.SourceHint();
  const QString output = w.txtOutputFile->Text();
  const struct {
    std::string file;
    QString reason;
  } rows[] = {
      {empty, "The file is empty (0 bytes)."},
      {c.tiny, "The file holds only 1000 bytes, too few for a video."},
      {c.text, "No video that can be read was found in it (code: 0x80040600)."},
      {c.missing, "No such file or directory."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ClearMessages();
    w.OpenSource(Q(row.file), false);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0], "The source file cannot be opened.\n\n" + Q(row.file) + "\n" + row.reason);
    EXPECT_EQ(kinds_.front(), mkError);
    EXPECT_TRUE(w.Source->IsOpen());
    EXPECT_EQ(w.Source->FileName, Q(c.clip));
    EXPECT_EQ(w.txtInputFile->Text(), Q(c.clip));
    EXPECT_EQ(w.txtOutputFile->Text(), output);
    EXPECT_TRUE(w.txtOutputFile->isEnabled());
    EXPECT_TRUE(w.SourceHintShown());
    EXPECT_EQ(w.SourceHint(), hint);
    EXPECT_EQ(f.GetSelectionStart(), 1000);
    EXPECT_EQ(f.GetSelectionEnd(), 3000);
    EXPECT_TRUE(w.chCropVideo->Checked());
    const vcl::TRect now = f.GetCropRect();
    EXPECT_EQ(std::tie(now.Left, now.Top, now.Right, now.Bottom), std::tie(crop.Left, crop.Top, crop.Right, crop.Bottom));
    EXPECT_TRUE(f.Panel->HasFile());
  }
}

// The converter's error names the file concerned and the system's reason beneath its text.
TEST_F(ProgramTest, ConverterErrorNamesTheFileAndTheReason) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-error-reason");
  TfrmMain& w = StartOn(dir, true, false);
  // A name longer than the folder's file system holds (256 bytes).
  const std::string folder = dir / "out";
  fs::create_directories(folder);
  const std::string out = folder + "/" + std::string(252, 'n') + ".flv";
  w.txtOutputFile->SetText(Q(out));
  ClearMessages();
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], "Internal error. (code: 0x00011030)\n\n" + Q(out) + "\nFile name too long.");
  EXPECT_EQ(kinds_, std::vector<int>{mkError});
}

// A source whose data end early (an MP4 with its index first, cut in the middle): the output
// holds what it holds, decodes cleanly, and the end says so.
TEST_F(ProgramTest, ASourceThatEndsEarlyGivesWhatItHoldsAndSaysSo) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-cut");
  const std::string whole = dir / "whole.mp4", cut = dir / "cut.mp4";
  ASSERT_TRUE(MadeCopy(whole, "whole.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=44100:duration=4 -shortest -pix_fmt yuv420p -c:v "
                                 "libx264 -preset ultrafast -c:a aac -movflags +faststart whole.mp4"));
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);
  // What ffmpeg decodes of it.
  const double held =
      std::atof(Probe(cut, "stream=nb_read_frames -select_streams v:0 -count_frames").c_str()) / 25.0;
  ASSERT_GT(held, 0.5);
  ASSERT_LT(held, 3.5);
  TfrmMain& w = StartOn(dir, false, false);
  w.OpenSource(Q(cut), false);
  ASSERT_TRUE(w.Source->IsOpen()) << messages_.join('|').toStdString();
  const std::string out = w.txtOutputFile->Text().toStdString();
  ClearMessages();
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("The source ends early, at 0:00:0")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith("\n" + Q(cut))) << messages_[0].toStdString();
  EXPECT_EQ(kinds_, std::vector<int>{mkWarning});
  ASSERT_TRUE(fs::exists(out));
  EXPECT_NEAR(std::atof(Probe(out, "format=duration").c_str()), held, 0.3);
  EXPECT_EQ(qxtest::OutputOf("ffmpeg -v error -i " + qxtest::ShellQuote(out) + " -f null - 2>&1"), "");
}

// Waits for `done`; should it not come in a long while (an open stuck on a named pipe), opens
// every pipe in the folder for writing, so that such an open returns, and says so in `stuck`.
class PipeUnblocker {
 public:
  explicit PipeUnblocker(std::string folder) : folder_(std::move(folder)) {
    worker_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return;
      stuck_ = true;
      while (!done_) {
        lock.unlock();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
          if (e.is_fifo(ec))
            if (const int fd = ::open(e.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
      }
    });
  }
  ~PipeUnblocker() { Done(); }
  // True when an open had to be released.
  bool Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    return stuck_;
  }

 private:
  std::string folder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> stuck_{false};
  std::thread worker_;
};

// What users' disks hold under a video's name, opened the ways a user opens a source (the
// source dialog and a drop on the source edit): each opens, or is refused at once with the open
// error naming the file and the reason, the loaded source kept. A drop passes over what does
// not exist and folders.
TEST_F(ProgramTest, SourcesAsUsersDisksHoldThem) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-odd-sources");
  const std::string d = dir.path();
  enum Make { kCopy, kFifo, kSocket, kDevice, kFolder, kLink, kUnreadable };
  const struct {
    std::string name;
    Make make;
    std::string target;  // of a link
    QString reason;      // empty: the file opens
    bool dropped;        // a drop goes to the open
  } rows[] = {
      {"pipe.avi", kFifo, "", "It is a named pipe, not a regular file.", true},
      {"socket.mp4", kSocket, "", "It is a socket, not a regular file.", true},
      {"zero.avi", kDevice, "", "It is a device, not a regular file.", true},
      {"folder.avi", kFolder, "", "Is a directory.", false},
      {"broken.avi", kLink, d + "/gone.avi", "No such file or directory.", false},
      {"loop.avi", kLink, d + "/loop.avi", "Too many levels of symbolic links.", false},
      {"status.avi", kLink, "/proc/self/status", "The file is empty (0 bytes).", true},
      {"unreadable.mp4", kUnreadable, "", "Permission denied.", true},
      {"link.mp4", kLink, c.clip, "", true},
      {"new\nline.mp4", kCopy, "", "", true},
      {"tab\tname.mp4", kCopy, "", "", true},
      {"-dash.mp4", kCopy, "", "", true},
      {".hidden.mp4", kCopy, "", "", true},
      {std::string(251, 'n') + ".mp4", kCopy, "", "", true},  // 255 bytes
      // Names that are not UTF-8 reach the window as Qt's text, invalid bytes as U+FFFD, which
      // names nothing, or a file named so in UTF-8 (the first row's, made before its twin).
      {"caf\xEF\xBF\xBD.mp4", kCopy, "", "", true},
      {"caf\xE9.mp4", kCopy, "", "The name is not valid UTF-8 text, which this program cannot open.", true},
      {"\xFF\xFE.mp4", kCopy, "", "The name is not valid UTF-8 text, which this program cannot open.", true},
  };
  TfrmMain& w = StartOn(dir, true, false);
  ASSERT_TRUE(w.Source->IsOpen());
  std::vector<std::string> skipped;
  for (const auto& row : rows) {
    const std::string path = d + "/" + row.name;
    SCOPED_TRACE(qxtest::Escaped(row.name));
    bool made = false;
    switch (row.make) {
      case kCopy: made = fs::copy_file(c.clip, path); break;
      case kFifo: made = ::mkfifo(path.c_str(), 0644) == 0; break;
      case kSocket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        made = fd >= 0 && path.size() < sizeof a.sun_path &&
               (std::memcpy(a.sun_path, path.c_str(), path.size() + 1),
                ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0);
        if (fd >= 0) ::close(fd);
        break;
      }
      case kDevice: made = ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; break;
      case kFolder: made = fs::create_directory(path); break;
      case kLink: made = ::symlink(row.target.c_str(), path.c_str()) == 0; break;
      case kUnreadable: {
        made = fs::copy_file(c.clip, path) && ::chmod(path.c_str(), 0) == 0;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {  // the user may read what the mode forbids (root)
          ::close(fd);
          made = false;
        }
        break;
      }
    }
    if (!made) {
      skipped.push_back(qxtest::Escaped(row.name));
      continue;
    }
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    const QString expected = "The source file cannot be opened.\n\n" + name + "\n" + row.reason;
    auto check = [&](const char* way) {
      SCOPED_TRACE(way);
      if (row.reason.isEmpty()) {
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
        EXPECT_TRUE(w.Source->IsOpen());
        EXPECT_EQ(w.Source->FileName, name);
        EXPECT_EQ(w.txtInputFile->Text(), name);
        const QString base = QFileInfo(name).completeBaseName();
        EXPECT_TRUE(w.txtOutputFile->Text().endsWith("/" + base + "_NEW.flv")) << w.txtOutputFile->Text().toStdString();
      } else {
        ASSERT_EQ(messages_.size(), 1);
        EXPECT_EQ(messages_[0], expected);
        EXPECT_EQ(kinds_, std::vector<int>{mkError});
        EXPECT_TRUE(w.Source->IsOpen());
        EXPECT_EQ(w.txtInputFile->Text(), w.Source->FileName);
      }
    };
    // The source dialog.
    ClearMessages();
    TfrmMain::SetOpenDialogHook([&](const QString&, const QString&, const QString&, const QStringList&) { return name; });
    {
      PipeUnblocker unblocker(d);
      w.btnBrowseInputFile->OnClick(w.btnBrowseInputFile);
      EXPECT_FALSE(unblocker.Done()) << "the open waited on a named pipe";
    }
    TfrmMain::SetOpenDialogHook(nullptr);
    check("the source dialog");
    // A drop on the source edit of what is refused (one of a file that opens is another
    // case's).
    if (row.reason.isEmpty()) continue;
    ClearMessages();
    {
      PipeUnblocker unblocker(d);
      DropFile(w.txtInputFile->LineEdit(), path);
      if (row.dropped) {
        EXPECT_TRUE(PumpUntil([&] { return !messages_.isEmpty(); }, 2000));
      } else {
        QTest::qWait(50);
      }
      EXPECT_FALSE(unblocker.Done()) << "the open waited on a named pipe";
    }
    if (row.dropped) {
      check("a drop");
    } else {
      EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    }
  }
  if (!skipped.empty()) {
    std::string list;
    for (const std::string& s : skipped) list += " " + s;
    std::printf("not made here (no right to, or the mode does not hold for this user):%s\n", list.c_str());
  }
}

// A source named on the command line by a name that is not UTF-8: the open error says why, and
// nothing is opened in its place.
TEST_F(ProgramTest, ACommandLineSourceWhoseNameIsNotUtf8IsToldWhy) {
  qxtest::TempDir dir("clipwave-not-utf8");
  const std::string path = dir.path() + "/caf\xE9.mp4";
  std::ofstream(path) << std::string(2048, 'x');
  const QString text = QFile::decodeName(QByteArray::fromStdString(path));
  std::ofstream(text.toStdString()) << std::string(2048, 'x');  // the file that text names
  TfrmMain& w = Start({text});
  ASSERT_TRUE(PumpUntil([&] { return !messages_.isEmpty(); }, 2000));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], "The source file cannot be opened.\n\n" + text +
                              "\nThe name is not valid UTF-8 text, which this program cannot open.");
  EXPECT_EQ(kinds_, std::vector<int>{mkError});
  EXPECT_FALSE(w.Source->IsOpen());
}

// A tmpfs of its own at `at` (made here), while the system lets the test mount one.
class ScratchMount {
 public:
  ScratchMount(const std::string& at, const char* options) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() { return mounted_ && ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// The limit on the size of files this process writes, with the signal it raises ignored, for
// as long as the object lives (where no tmpfs can be mounted to fill).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Output folders and names as users' disks hold them, with the converter of the family library:
// each run converts, or ends with an error naming the folder or file and the reason; nothing
// that was under the output name is lost, and no working file is left beside it.
TEST_F(ProgramTest, OutputFoldersAsUsersDisksHoldThem) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-odd-outputs");
  const std::string d = dir.path();
  TfrmMain& w = StartOn(dir, true, false);
  ASSERT_TRUE(w.Source->IsOpen());
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(0, 1000);
  answer_ = vcl::mrYes;  // replace what is there
  // Runs to the end; the messages it showed besides the replace question.
  auto run = [&](const std::string& out, const std::function<void()>& whileRunning = nullptr) {
    ClearMessages();
    w.txtOutputFile->SetText(QFile::decodeName(QByteArray::fromStdString(out)));
    Click(w);
    if (w.ConvertionTimer.Tag == 2) {
      if (whileRunning) whileRunning();
      EXPECT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 20000)) << "state " << w.ConvertionTimer.Tag;
    }
    QStringList shown;
    for (int i = 0; i < messages_.size(); ++i)
      if (kinds_[i] != mkConfirmation) shown << messages_[i];
    return shown;
  };
  auto leftovers = [&](const std::string& folder) { return FilesLike(folder, ".part"); };

  {
    SCOPED_TRACE("an output folder that is a file");
    std::ofstream(d + "/file") << "mine";
    const QStringList shown = run(d + "/file/out.flv");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "The output folder cannot be created.\n\n" + Q(d) + "/file\nNot a directory.");
    EXPECT_EQ(w.ConvertionTimer.Tag, 0);
    EXPECT_EQ(qxtest::ReadFile(d + "/file"), "mine");
  }
  {
    SCOPED_TRACE("an output folder under a file, two deep");
    const QStringList shown = run(d + "/file/a/b/out.flv");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "The output folder cannot be created.\n\n" + Q(d) + "/file/a/b\nNot a directory.");
  }
  {
    SCOPED_TRACE("an output name the file system holds, too long for a working name beside it");
    const std::string out = d + "/" + std::string(240, 'n') + ".flv";  // 244 bytes
    const QStringList shown = run(out);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    EXPECT_EQ(Probe(out, "format=format_name"), "flv\n");
    EXPECT_TRUE(leftovers(d).empty());
  }
  {
    SCOPED_TRACE("an output name that is a folder");
    const std::string out = d + "/folder.flv";
    fs::create_directories(out);
    std::ofstream(out + "/inside") << "mine";
    const QStringList shown = run(out);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith("\n" + Q(out) + "\nIs a directory.")) << shown[0].toStdString();
    EXPECT_EQ(qxtest::ReadFile(out + "/inside"), "mine");
    EXPECT_TRUE(leftovers(d).empty());
  }
  {
    SCOPED_TRACE("an output folder removed during the run");
    const std::string folder = d + "/goes";
    fs::create_directories(folder);
    const QStringList shown = run(folder + "/out.flv", [&] {
      PumpUntil([&] { return !leftovers(folder).empty() || w.ConvertionTimer.Tag == 0; }, 20000);
      fs::remove_all(folder);
    });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith("\nNo such file or directory.")) << shown[0].toStdString();
    EXPECT_FALSE(fs::exists(folder));
  }
  {
    SCOPED_TRACE("a read-only output folder");
    ScratchMount mount(d + "/ro", "size=1m");
    if (mount.Mounted()) {
      std::ofstream(d + "/ro/out.flv") << "mine";
      ASSERT_TRUE(mount.MakeReadOnly());
      const QStringList shown = run(d + "/ro/out.flv");
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(shown[0].endsWith("\n" + Q(d) + "/ro\nRead-only file system.")) << shown[0].toStdString();
      EXPECT_EQ(qxtest::ReadFile(d + "/ro/out.flv"), "mine");
    } else {
      std::printf("no tmpfs can be mounted here: the read-only folder is not tried\n");
    }
  }
  {
    SCOPED_TRACE("a folder and a file whose names are not UTF-8, as the save dialog gives them");
    // Qt's texts of them name the folder and the file named so in UTF-8, which must stay as they are.
    const std::string folder = d + "/Dossier \xE9t\xE9", twin = d + "/Dossier \xEF\xBF\xBDt\xEF\xBF\xBD";
    fs::create_directories(folder);
    fs::create_directories(twin);
    std::ofstream(d + "/caf\xE9.flv") << "mine";
    std::ofstream(d + "/caf\xEF\xBF\xBD.flv") << "twin's";
    const QString reason = "\nThe name is not valid UTF-8 text, which this program cannot open.";
    QStringList shown = run(folder + "/out.flv");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "The output folder cannot be created.\n\n" + QFile::decodeName(QByteArray::fromStdString(folder)) + reason);
    shown = run(d + "/caf\xE9.flv");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Internal error. (code: 0x00001034)\n\n" + QFile::decodeName(QByteArray::fromStdString(d + "/caf\xE9.flv")) + reason);
    EXPECT_EQ(w.ConvertionTimer.Tag, 0);
    EXPECT_TRUE(fs::is_empty(twin));
    EXPECT_EQ(qxtest::ReadFile(d + "/caf\xEF\xBF\xBD.flv"), "twin's");
    EXPECT_EQ(qxtest::ReadFile(d + "/caf\xE9.flv"), "mine");
  }
  {
    SCOPED_TRACE("a full disk");
    const std::string folder = d + "/full";
    ScratchMount mount(folder, "size=8k");
    std::optional<FileSizeLimit> limit;
    if (!mount.Mounted()) fs::create_directories(folder);
    std::ofstream(folder + "/out.flv") << "mine";
    if (!mount.Mounted()) limit.emplace(8 * 1024);
    const QStringList shown = run(folder + "/out.flv");
    limit.reset();
    ASSERT_EQ(shown.size(), 1);
    const QString reason = mount.Mounted() ? "No space left on device." : "File too large.";
    EXPECT_TRUE(shown[0].endsWith("\n" + Q(folder) + "/out.flv\n" + reason)) << shown[0].toStdString();
    EXPECT_EQ(qxtest::ReadFile(folder + "/out.flv"), "mine");
    EXPECT_TRUE(leftovers(folder).empty());
  }
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A part too short to hold a picture of the video (the trim handles dragged together): the
// converter's error says so beneath its text, and no folder made for the output is left.
TEST_F(ProgramTest, APartWithoutAPictureSaysSoAndLeavesNoFolder) {
  const Clips& c = TestClips();
  QXTEST_REQUIRE(c.ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-short-part");
  TfrmMain& w = StartOn(dir, true, true);
  const fs::path folder = fs::path(w.txtOutputFile->Text().toStdString()).parent_path();
  ASSERT_FALSE(fs::exists(folder));
  const int end = w.SimplePlayerFrame->tbPlayTime->MaxValue();
  w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(end - 1, end);
  ClearMessages();
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], "Internal error. (code: 0x00011040)\n\n" + Q(c.clip) + "\nThe part to convert holds no picture.");
  EXPECT_EQ(kinds_, std::vector<int>{mkError});
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// The run ends by itself just before the user clicks Stop (the button still reads Stop): the
// click has nothing left to stop and starts nothing; the run's own end follows as usual.
TEST_F(ProgramTest, StopClickedAfterTheRunEndedStartsNoNewRun) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-late-stop");
  TfrmMain& w = StartOn(dir, true, true);
  auto converter = Script(w);
  answer_ = 22;  // "Continue"
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  converter->Fire(kConverterOnFileSave);
  ASSERT_TRUE(w.btnStartConvert->isEnabled());
  std::ofstream(converter->destination) << "FLV";
  converter->End();
  // The click comes before the finish has run.
  ASSERT_NE(w.ConvertionTimer.Tag, 0);
  EXPECT_EQ(w.btnStartConvert->Caption(), w.Texts.Stop);
  Click(w);
  EXPECT_EQ(converter->starts, 1);
  ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 2000)) << "state " << w.ConvertionTimer.Tag;
  EXPECT_EQ(converter->starts, 1);
  ASSERT_EQ(messages_.size(), 1) << messages_.join('|').toStdString();
  EXPECT_TRUE(messages_[0].startsWith(w.Texts.Finished)) << messages_[0].toStdString();
  EXPECT_TRUE(fs::exists(fs::path(converter->destination).parent_path() / "index.htm"));
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// The run writes its whole output just as the program is told to end (a termination signal, or
// Yes to the close question): the output stays, and so does its page, as when the close comes
// during the finish.
TEST_F(ProgramTest, RunEndingAsTheProgramEndsKeepsItsPage) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-end-at-close");
  TfrmMain& w = StartOn(dir, true, true);
  auto converter = Script(w);
  Click(w);
  ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
  converter->Fire(kConverterOnFileSave);
  // The converter has put the output in place and come to rest; its end is not yet told.
  std::ofstream(converter->destination) << "FLV";
  converter->status = QX_CONVERTER_IDLE;
  ClearMessages();
  w.Terminate();
  ASSERT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 2000)) << "state " << w.ConvertionTimer.Tag;
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
  EXPECT_TRUE(fs::exists(converter->destination));
  EXPECT_TRUE(fs::exists(fs::path(converter->destination).parent_path() / "index.htm"));
  program_.reset();
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A program stream lays the sound's last packets behind the pictures' last one: a part near
// the end starts where a seek lands past every picture. The part converts at its own length.
TEST_F(ProgramTest, APartNearTheEndOfAProgramStreamConverts) {
  QXTEST_REQUIRE(qxtest::HaveTool("ffmpeg") && qxtest::HaveTool("ffprobe"), "ffmpeg and ffprobe make the clip");
  qxtest::TempDir dir("clipwave-program-stream");
  const std::string made = qxtest::MadeFile(
      "program.mpg",
      "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100:duration=2 -shortest -c:v mpeg2video -c:a mp2 -f mpeg program.mpg");
  ASSERT_FALSE(made.empty());
  const std::string source = dir / "program.mpg";
  ASSERT_TRUE(fs::copy_file(made, source));
  TfrmMain& w = StartOn(dir, false, false);
  w.OpenSource(Q(source), false);
  ASSERT_TRUE(w.Source->IsOpen()) << messages_.join('|').toStdString();
  const int end = w.SimplePlayerFrame->tbPlayTime->MaxValue();
  ASSERT_GT(end, 1900);
  const std::string out = w.txtOutputFile->Text().toStdString();
  for (const int length : {120, 65, 25}) {
    SCOPED_TRACE("the last " + std::to_string(length) + " ms");
    std::error_code ec;
    fs::remove(out, ec);
    w.SimplePlayerFrame->tbPlayTime->Selections.GetSelection(0)->SetPos(end - length, end);
    ClearMessages();
    Click(w);
    ASSERT_EQ(w.ConvertionTimer.Tag, 2) << messages_.join('|').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return w.ConvertionTimer.Tag == 0; }, 6000));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    ASSERT_TRUE(fs::exists(out));
    // The part's pictures at the output's rate, within one.
    const std::string rate = Probe(out, "stream=r_frame_rate -select_streams v:0");  // "25/1"
    const double fps = std::atof(rate.c_str()) / std::max(1.0, std::atof(rate.c_str() + rate.find('/') + 1));
    ASSERT_GT(fps, 0);
    const double pictures = std::atof(Probe(out, "stream=nb_read_frames -select_streams v:0 -count_frames").c_str());
    EXPECT_NEAR(pictures / fps, length / 1000.0, 1.0 / fps) << pictures << " pictures at " << fps;
  }
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

// A user types a name into the output edit and clicks Start at once, by the X server's keys and
// pointer: the edit is read-only and keeps what it shows; the replace question names that
// output, and the run would write it.
TEST_F(ProgramTest, ATypedOutputChangesNothingAndStartAsksAboutTheShownOne) {
  QXTEST_REQUIRE(TestClips().ok, "ffmpeg and ffprobe make the clip");
  if (QGuiApplication::platformName() != "xcb" || !qxtest::HaveTool("xdotool"))
    GTEST_SKIP() << "needs an X server and xdotool";
  qxtest::TempDir dir("clipwave-typed-output");
  TfrmMain& w = StartOn(dir, true, false);
  w.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed() && w.isActiveWindow(); }, 1000));
  QTest::qWait(100);  // the window manager's placement
  const QString shown = w.txtOutputFile->Text();
  std::ofstream(shown.toStdString()) << "old";
  const QPoint edit = w.txtOutputFile->mapToGlobal(w.txtOutputFile->rect().center());
  const QPoint start = w.btnStartConvert->mapToGlobal(w.btnStartConvert->rect().center());
  const std::string typed = dir / "typed.flv";
  answer_ = vcl::mrNo;
  std::atomic<bool> done{false};
  std::thread user([&] {
    const std::string at = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }(edit);
    const std::string to = std::to_string(start.x()) + " " + std::to_string(start.y());
    qxtest::RunQuietly("xdotool mousemove " + at + " click 1 key ctrl+a type --delay 2 -- " + qxtest::ShellQuote(typed));
    qxtest::RunQuietly("xdotool mousemove " + to + " click 1");
    done = true;
  });
  const bool asked = PumpUntil([&] { return done && !messages_.isEmpty(); }, 2000);
  user.join();
  ASSERT_TRUE(asked) << "no question came";
  ASSERT_EQ(messages_.size(), 1) << messages_.join('|').toStdString();
  EXPECT_EQ(kinds_[0], mkConfirmation);
  EXPECT_EQ(messages_[0], w.Texts.FileReplace1 + QFontMetrics(w.font()).elidedText(shown, Qt::ElideMiddle, 300) +
                              w.Texts.FileReplace2);
  EXPECT_EQ(w.txtOutputFile->Text(), shown);
  EXPECT_EQ(w.ConvertionTimer.Tag, 0);
  EXPECT_FALSE(fs::exists(typed));
}

}  // namespace
}  // namespace orb
