// The message dialog, the splash and the open-progress window on Qt's offscreen platform, with
// the program's data modules in place and every modal dialog answered by the test.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "com_check.h"
#include "data_modules.h"
#include "message_dlg.h"
#include "orb/orb_files.h"
#include "qxtest/temp_registry.h"
#include "small_forms.h"
#include "vcl_testing/qt_app.h"

namespace orb {
namespace {

// Keeps a picture of a window in the build tree, for looking at it.
void KeepPicture(QWidget* window, const char* name) {
  const QByteArray build = qgetenv("CLIPWAVE_BUILD_DIR");
  if (!build.isEmpty()) window->grab().save(QString::fromLocal8Bit(build) + "/" + name);
}

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vcl_testing::App(); }
  void SetUp() override {
    language_ = std::make_unique<TLanguageData>(QString::fromStdString(OrbUTILS::ExecutablePath()));
    skins_ = std::make_unique<TSkinData>(QString::fromStdString(OrbUTILS::InstallationFolder()) + "skins");
  }
  void TearDown() override {
    vcl::TForm::SetModalHook(nullptr);
    skins_.reset();
    language_.reset();
  }
  // Answers the next dialogs with `look`, which sees the dialog and returns the result.
  static void Answer(std::function<int(TFormMessageDlg&)> look) {
    vcl::TForm::SetModalHook([look](vcl::TForm& form) -> vcl::TModalResult {
      auto* dlg = dynamic_cast<TFormMessageDlg*>(&form);
      return dlg ? static_cast<vcl::TModalResult>(look(*dlg)) : vcl::mrCancel;
    });
  }
  static QStringList Captions(const TFormMessageDlg& dlg) {
    QStringList list;
    for (auto* b : dlg.ButtonList()) list << b->Caption();
    return list;
  }
  static std::vector<int> Results(const TFormMessageDlg& dlg) {
    std::vector<int> list;
    for (auto* b : dlg.ButtonList()) list.push_back(b->Tag);
    return list;
  }
  qxtest::TempRegistry registry_;
  std::unique_ptr<TLanguageData> language_;
  std::unique_ptr<TSkinData> skins_;
};

TEST_F(Dialogs, YesNoOrderFocusAndResults) {
  QStringList captions;
  std::vector<int> results;
  bool yesFocused = false;
  QString caption;
  Answer([&](TFormMessageDlg& dlg) {
    captions = Captions(dlg);
    results = Results(dlg);
    yesFocused = dlg.FocusButton() == dlg.ButtonList().front();
    caption = dlg.Caption();
    QTest::mouseClick(dlg.ButtonList().back(), Qt::LeftButton);
    return vcl::mrNone;
  });
  EXPECT_EQ(ShowMessageBox("Go on?", mkConfirmation, mbNo | mbYes), 7);
  EXPECT_EQ(captions, QStringList({"Yes", "No"}));
  EXPECT_EQ(results, (std::vector<int>{6, 7}));
  EXPECT_TRUE(yesFocused);
  EXPECT_EQ(caption, "Confirmation");

  // Escape answers 2 although there is no Cancel button.
  Answer([](TFormMessageDlg& dlg) {
    QTest::keyClick(&dlg, Qt::Key_Escape);
    return vcl::mrNone;
  });
  EXPECT_EQ(ShowMessageBox("Go on?", mkConfirmation, mbYes | mbNo), 2);
}

TEST_F(Dialogs, ButtonSetsInTheirOrder) {
  QStringList captions;
  std::vector<int> results;
  Answer([&](TFormMessageDlg& dlg) {
    captions = Captions(dlg);
    results = Results(dlg);
    return 1;
  });
  ShowMessageBox("x", mkWarning, mbAll | mbHelp | mbIgnore | mbRetry | mbAbort | mbCancel | mbNoToAll | mbNo |
                                     mbYesToAll | mbYes | mbOK);
  EXPECT_EQ(captions, QStringList({"OK", "Yes", "Yes to all", "No", "No to all", "Cancel", "Abort", "Retry...",
                                   "Ignore", "Help", "All"}));
  EXPECT_EQ(results, (std::vector<int>{1, 6, 10, 7, 9, 2, 3, 4, 5, 11, 8}));

  ShowMessageBoxEx("x", mkWarning, mbOpenFolder | mbOpen | mbNotSave | mbSaveAs | mbSaveAll | mbSave | mbCancel |
                                       mbRetry | mbOK, nullptr);
  // In the extended set Cancel comes last of the set's buttons.
  EXPECT_EQ(captions, QStringList({"OK", "Save", "Save all", "Save as...", "Not save", "Open", "Open folder",
                                   "Retry", "Cancel"}));
  EXPECT_EQ(results, (std::vector<int>{1, 12, 13, 14, 15, 16, 17, 4, 2}));
}

TEST_F(Dialogs, ExtraButtonsDefaultAndCheckBox) {
  tagTOrbMsgDlgParams params;
  params.Buttons = {"First", "Second"};
  params.DefaultButton = 5;
  params.ShowCheckBox = true;
  QStringList captions;
  std::vector<int> results;
  bool firstFocused = false, boxShown = false;
  Answer([&](TFormMessageDlg& dlg) {
    captions = Captions(dlg);
    results = Results(dlg);
    firstFocused = dlg.FocusButton() == dlg.ButtonList().front();
    boxShown = dlg.chbCheck->isVisible();
    dlg.chbCheck->SetChecked(true);
    QTest::mouseClick(dlg.ButtonList()[3], Qt::LeftButton);
    return vcl::mrNone;
  });
  EXPECT_EQ(ShowMessageBoxEx("x", mkInformation, mbOK | mbCancel, &params), 21);
  EXPECT_EQ(captions, QStringList({"OK", "Cancel", "First", "Second"}));
  EXPECT_EQ(results, (std::vector<int>{1, 2, 20, 21}));
  EXPECT_TRUE(firstFocused);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(params.CheckState);
}

TEST_F(Dialogs, CountdownClosesWithCancel) {
  tagTOrbMsgDlgParams params;
  params.AutoClose = true;
  params.AutoCloseCount = 3;
  QStringList seen;
  Answer([&](TFormMessageDlg& dlg) {
    for (int i = 0; i < 3; ++i) {
      seen << dlg.Caption();
      dlg.TimerTick();
    }
    return vcl::mrNone;
  });
  EXPECT_EQ(ShowMessageBoxEx("x", mkWarning, mbOK, &params), 2);
  EXPECT_EQ(seen, QStringList({"Warning (3)", "Warning (2)", "Warning (1)"}));
}

TEST_F(Dialogs, LinksOnlyWhenAskedAndOnlySafeOnes) {
  QStringList links;
  QString caption;
  bool iconShown = true;
  Answer([&](TFormMessageDlg& dlg) {
    links = dlg.Links();
    caption = dlg.Caption();
    iconShown = dlg.imgWarning->isVisible() || dlg.imgError->isVisible() || dlg.imgInformation->isVisible() ||
                dlg.imgConfirmation->isVisible();
    return 1;
  });
  vcl::Application().SetTitle("Corvana Clipwave Studio");
  ShowMessageBox("See https://corvana.example/help or mail support@corvana.example.", 7, mbOK);
  EXPECT_TRUE(links.contains("https://corvana.example/help")) << links.join(',').toStdString();
  EXPECT_EQ(caption, "Corvana Clipwave Studio");
  EXPECT_FALSE(iconShown);

  tagTOrbMsgDlgParams plain;
  plain.Links = false;
  ShowMessageBoxEx("New: 2.0 https://corvana.example/", mkInformation, mbOK, &plain);
  EXPECT_TRUE(links.isEmpty());

  // A click on a link that is no web or mail address does nothing (and does not crash).
  TFormMessageDlg dlg;
  dlg.LinkClicked("file:///etc/passwd");
}

TEST_F(Dialogs, SizedToTheMessage) {
  int lineHeight = 0;
  double textHeight = 0;
  QSize size;
  Answer([&](TFormMessageDlg& dlg) {
    lineHeight = dlg.edMsg->fontMetrics().lineSpacing();
    textHeight = dlg.edMsg->document()->size().height();
    size = dlg.size();
    return 1;
  });
  // A short line wider than the first form: the form widens and the line does not wrap.
  ShowMessageBox("The source file cannot be opened, it is not a video.", mkError, mbOK);
  EXPECT_LT(textHeight, 2 * lineHeight);
  EXPECT_GT(size.width(), 307);
  // A long message grows the form within its limits.
  ShowMessageBox(QString("A long message. ").repeated(200), mkWarning, mbOK);
  EXPECT_LE(size.width(), 640);
  EXPECT_LE(size.height(), 480);
  EXPECT_GE(size.height(), 140);
}

TEST_F(Dialogs, FailedComCallIsReported) {
  QString text;
  int kind = -1;
  QStringList captions;
  Answer([&](TFormMessageDlg& dlg) {
    text = dlg.Message();
    kind = dlg.Kind;
    captions = Captions(dlg);
    return 7;  // No: go on
  });
  EXPECT_EQ(QX_CHECK(E_INVALIDARG), E_INVALIDARG);
  EXPECT_TRUE(text.startsWith("E_INVALIDARG\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("0x80070057")) << text.toStdString();
  EXPECT_TRUE(text.contains("dialogs_tests.cpp, line ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug"));
  EXPECT_EQ(kind, mkError);
  EXPECT_EQ(captions, QStringList({"Yes", "No", "Cancel"}));
  // A success shows nothing.
  text.clear();
  EXPECT_EQ(QX_CHECK(S_FALSE), S_FALSE);
  EXPECT_TRUE(text.isEmpty());
}

TEST_F(Dialogs, TestAnswerWithoutADialogAndNoneFromTheEnvironment) {
  bool shown = false;
  Answer([&](TFormMessageDlg&) {
    shown = true;
    return 1;
  });
  SetMessageBoxAnswerForTests([](const QString& text, int kind) { return text == "x" && kind == mkConfirmation ? 6 : 0; });
  EXPECT_EQ(ShowMessageBox("x", mkConfirmation, mbYes | mbNo), 6);
  EXPECT_EQ(ShowMessageBoxEx("x", mkConfirmation, mbYes | mbNo, nullptr), 6);
  EXPECT_FALSE(shown);
  SetMessageBoxAnswerForTests(nullptr);
  // The environment answers nothing: the dialog is shown and answered by the person.
  qputenv("CLIPWAVE_MESSAGEBOX_ANSWER", "6");
  EXPECT_EQ(ShowMessageBox("x", mkConfirmation, mbYes | mbNo), 1);
  qunsetenv("CLIPWAVE_MESSAGEBOX_ANSWER");
  EXPECT_TRUE(shown);
}

TEST_F(Dialogs, SplashProgress) {
  ShowSplash();
  TSplashForm* first = Splash();
  ASSERT_NE(first, nullptr);
  ShowSplash();
  EXPECT_EQ(Splash(), first);
  SetSplashProgress(60, false);
  SetSplashProgress(30, false);
  EXPECT_EQ(Splash()->ProgressBar->Value(), 60);
  SetSplashProgress(30, true);
  EXPECT_EQ(Splash()->ProgressBar->Value(), 90);
  KeepPicture(Splash(), "app-splash.png");
  CloseSplash();
  EXPECT_EQ(Splash(), nullptr);
  SetSplashProgress(10, true);
  EXPECT_EQ(Splash(), nullptr);
}

TEST_F(Dialogs, OpenProgressClampAndCancel) {
  CloseOpenProgress();  // no window: nothing
  EXPECT_EQ(OpenProgress(), nullptr);
  ShowOpenProgress(150);
  ASSERT_NE(OpenProgress(), nullptr);
  EXPECT_EQ(OpenProgress()->ggProgress->Value(), 100);
  ShowOpenProgress(40);
  EXPECT_EQ(OpenProgress()->ggProgress->Value(), 40);
  KeepPicture(OpenProgress(), "app-open-progress.png");
  EXPECT_FALSE(IsOpenCancelled());
  QTest::mouseClick(OpenProgress()->btnCancel, Qt::LeftButton);
  EXPECT_TRUE(IsOpenCancelled());
  CloseOpenProgress();
  EXPECT_EQ(OpenProgress(), nullptr);
  EXPECT_FALSE(IsOpenCancelled());
}

}  // namespace
}  // namespace orb
