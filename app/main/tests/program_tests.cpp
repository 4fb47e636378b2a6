// The program started as its entry starts it, on Qt's offscreen platform: Framekit, Formatdesk
// and the family library registered into a temporary hive, sources made by Debian's ffmpeg and
// measured by ffprobe, every message dialog answered by the test (its text recorded).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "data_modules.h"
#include "main_window.h"
#include "message_dlg.h"
#include "orb/orb_registry.h"
#include "qxcom/runtime.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "settings.h"
#include "small_forms.h"
#include "start_up.h"
#include "video_file.h"
#include "vcl_testing/qt_app.h"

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
    r.ok = qxtest::HaveTool("ffmpeg") && qxtest::HaveTool("ffprobe") &&
           qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i "
                              "sine=frequency=440:sample_rate=44100:duration=4 -shortest -pix_fmt yuv420p -c:v "
                              "libx264 -preset ultrafast -c:a aac " +
                              qxtest::ShellQuote(r.clip));
    if (r.ok)
      r.seconds = std::atof(
          qxtest::OutputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 " + qxtest::ShellQuote(r.clip))
              .c_str());
    return r;
  }();
  return c;
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("PULSE_SERVER", "unix:/nonexistent/clipwave-no-sound", 1);
    vcl_testing::App();
  }
  void SetUp() override {
    ASSERT_EQ(qxcom::RegisterLibrary(FRAMEKIT_PATH), S_OK);
    ASSERT_EQ(qxcom::RegisterLibrary(FORMATDESK_PATH), S_OK);
    ASSERT_EQ(qxcom::RegisterLibrary(FAMILY_PATH), S_OK);
    vcl::TForm::SetModalHook([this](vcl::TForm& form) -> vcl::TModalResult {
      if (auto* dlg = dynamic_cast<TFormMessageDlg*>(&form)) {
        messages_ << dlg->Message();
        kinds_.push_back(dlg->Kind);
        return answer_;
      }
      return vcl::mrCancel;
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

  qxtest::TempRegistry registry_;
  std::unique_ptr<Program> program_;
  QStringList messages_;
  std::vector<int> kinds_;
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

  // Each refused file shows the open error and leaves the window reset.
  for (const std::string& path : {c.tiny, c.text, c.missing}) {
    messages_.clear();
    kinds_.clear();
    w.OpenSource(Q(path), false);
    EXPECT_FALSE(w.Source->IsOpen()) << path;
    ASSERT_EQ(messages_.size(), 1) << path;
    EXPECT_EQ(messages_.front(), "The source file cannot be opened.") << path;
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

TEST_F(ProgramTest, SettingsWrittenAtCloseReadBack) {
  {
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

}  // namespace
}  // namespace orb
