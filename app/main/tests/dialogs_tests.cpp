// The message dialog, the splash and the open-progress window on Qt's offscreen platform, with
// the program's data modules in place and every modal dialog answered by the test.
#include <cmath>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include "x11_window.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "com_check.h"
#include "data_modules.h"
#include "form_about.h"
#include "orb/orb_registry.h"
#include "orb/program_skins.h"
#include "orb/text_contrast.h"
#include "orb/profile_editor.h"
#include "settings.h"
#include "orb/orb_form_shadow.h"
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

// The dialog's own texts follow the active language; a language it has no texts for (and one
// the program does not know) shows the default language's.
TEST_F(Dialogs, TextsOfTheActiveLanguage) {
  struct Case {
    int language;
    QStringList buttons;
    QString caption, checkBox;
  };
  const Case cases[] = {
      {1, {"Yes", "No", "Cancel"}, "Confirmation", "Don't show this message again"},
      {2, {"Да", "Нет", "Отмена"}, "Подтверждение", "Больше не показывать это сообщение"},
      {3, {"Ja", "Nein", "Abbrechen"}, "Bestätigung", "Diese Meldung nicht mehr anzeigen"},
      {4, {"Oui", "Non", "Annuler"}, "Confirmation", "Ne plus afficher ce message"},
      {5, {"Sí", "No", "Cancelar"}, "Confirmación", "No volver a mostrar este mensaje"},
      {6, {"Sì", "No", "Annulla"}, "Conferma", "Non mostrare più questo messaggio"},
      {7, {"Yes", "No", "Cancel"}, "Confirmation", "Don't show this message again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    language_->LangDispatcher.SetActiveLanguage(c.language);
    QStringList captions;
    QString caption, checkBox;
    Answer([&](TFormMessageDlg& dlg) {
      captions = Captions(dlg);
      caption = dlg.Caption();
      checkBox = dlg.chbCheck->Caption();
      return 1;
    });
    tagTOrbMsgDlgParams params;
    params.ShowCheckBox = true;
    ShowMessageBoxEx("x", mkConfirmation, mbYes | mbNo | mbCancel, &params);
    EXPECT_EQ(captions, c.buttons);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(checkBox, c.checkBox);
  }
  // Every key has a text in every language of the dialog.
  TFormMessageDlg dlg;
  for (int language = 1; language <= 6; ++language)
    for (const char* key : {"IDS_1", "IDS_2", "IDS_3", "IDS_4", "IDS_5", "IDS_6", "IDS_7", "IDS_8", "IDS_9", "IDS_10",
                            "IDS_11", "IDS_18", "IDS_19", "IDS_20", "IDS_21", "IDS_22", "IDS_23", "IDS_25", "IDS_33",
                            "IDS_34", "IDS_35", "IDS_36", "chbCheck"})
      EXPECT_FALSE(dlg.Lang()->GetText(key, language).isEmpty()) << key << " " << language;
}

// Every set button in its order; a row wider than the widest form widens it, so that every
// button lies within the form.
TEST_F(Dialogs, ButtonSetsInTheirOrder) {
  QStringList captions;
  std::vector<int> results;
  int outside = 0;
  Answer([&](TFormMessageDlg& dlg) {
    captions = Captions(dlg);
    results = Results(dlg);
    for (auto* b : dlg.ButtonList()) {
      const QRect r(b->mapTo(&dlg, QPoint(0, 0)), b->size());
      outside += !dlg.rect().contains(r);
    }
    return 1;
  });
  ShowMessageBox("x", mkWarning, mbAll | mbHelp | mbIgnore | mbRetry | mbAbort | mbCancel | mbNoToAll | mbNo |
                                     mbYesToAll | mbYes | mbOK);
  EXPECT_EQ(captions, QStringList({"OK", "Yes", "Yes to all", "No", "No to all", "Cancel", "Abort", "Retry...",
                                   "Ignore", "Help", "All"}));
  EXPECT_EQ(results, (std::vector<int>{1, 6, 10, 7, 9, 2, 3, 4, 5, 11, 8}));
  EXPECT_EQ(outside, 0);

  ShowMessageBoxEx("x", mkWarning, mbOpenFolder | mbOpen | mbNotSave | mbSaveAs | mbSaveAll | mbSave | mbCancel |
                                       mbRetry | mbOK, nullptr);
  // In the extended set Cancel comes last of the set's buttons.
  EXPECT_EQ(captions, QStringList({"OK", "Save", "Save all", "Save as...", "Not save", "Open", "Open folder",
                                   "Retry", "Cancel"}));
  EXPECT_EQ(results, (std::vector<int>{1, 12, 13, 14, 15, 16, 17, 4, 2}));
  EXPECT_EQ(outside, 0);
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

// The lines the message is laid out in.
int LaidOutLines(QTextDocument* doc) {
  int lines = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) lines += block.layout()->lineCount();
  return lines;
}

TEST_F(Dialogs, SizedToTheMessage) {
  struct Case {
    const char* name;
    QString text;
    int kind;
    uint32_t buttons;
    QStringList extra;
    bool checkBox;
    bool wraps;  // longer than a line of the widest form
  };
  const QString longLine = QString("The output folder lies on a drive that is nearly full, so the conversion may stop. ")
                               .repeated(3).trimmed();
  const Case cases[] = {
      {"short", "Image not open", mkError, mbOK, {}, false, false},
      {"one line", "These player files could not be copied beside the page: crv_player.swf, swfobject.js", mkWarning,
       mbOK, {}, false, false},
      {"question", "The file /home/user/Videos/My \"trip\".flv exists already. Replace it?", mkConfirmation,
       mbYes | mbNo, {}, false, false},
      {"long line", longLine, mkWarning, mbOK, {}, false, true},
      {"end dialog",
       "The conversion is finished.\n\nThe player page has been written.\nOpen the page, or show the output file in "
       "its folder?",
       mkInformation, 0, {"Open page", "Show file", "Continue"}, false, false},
      {"no icon", "Corvana Clipwave Studio 1.2 is out.", 7, mbOK, {}, false, false},
      {"check box", "Go on?", mkConfirmation, mbYes | mbNo, {}, true, false},
      {"very long", QString("A long message. ").repeated(200), mkWarning, mbOK, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSize size;
    QRect text, main, icon, buttons;
    int lines = 0, longest = 0, textLeft = 0, buttonCount = 0, checkBoxRow = 0;
    double docHeight = 0;
    bool scrolls = false, checkBoxFits = true;
    Answer([&](TFormMessageDlg& dlg) {
      size = dlg.size();
      text = dlg.edMsg->geometry();
      main = dlg.pnlMain->geometry();
      for (QLabel* i : {dlg.imgWarning, dlg.imgError, dlg.imgInformation, dlg.imgConfirmation})
        if (!i->isHidden()) icon = i->geometry();
      for (auto* b : dlg.ButtonList()) buttons |= QRect(b->mapTo(&dlg, QPoint(0, 0)), b->size());
      QTextDocument* doc = dlg.edMsg->document();
      doc->setTextWidth(dlg.edMsg->viewport()->width());
      lines = LaidOutLines(doc);
      docHeight = doc->size().height();
      const QFontMetrics fm(dlg.edMsg->font());
      buttonCount = static_cast<int>(dlg.ButtonList().size());
      if (c.checkBox) {
        checkBoxFits = dlg.chbCheck->width() >= dlg.chbCheck->NeededWidth();
        checkBoxRow = dlg.chbCheck->x() + dlg.chbCheck->NeededWidth() + 14;
      }
      for (const QString& line : c.text.split('\n')) longest = std::max(longest, fm.horizontalAdvance(line));
      textLeft = text.left();
      scrolls = dlg.edMsg->verticalScrollBar()->isVisible();
      KeepPicture(&dlg, ("app-message-" + QString(c.name).replace(' ', '-') + ".png").toUtf8().constData());
      return 1;
    });
    tagTOrbMsgDlgParams params;
    params.Buttons = c.extra;
    params.ShowCheckBox = c.checkBox;
    ShowMessageBoxEx(c.text, c.kind, c.buttons, &params);

    // Within the form's constraints, the buttons inside it.
    EXPECT_GE(size.width(), 280);
    EXPECT_LE(size.width(), 640);
    EXPECT_GE(size.height(), 140);
    EXPECT_LE(size.height(), 480);
    EXPECT_GE(buttons.left(), 0);
    EXPECT_LE(buttons.right(), size.width());
    // The message lies in the main panel, right of its icon, and shows whole (or scrolls when
    // it is taller than the highest form).
    EXPECT_TRUE(checkBoxFits);
    EXPECT_TRUE(main.contains(text)) << text.x() << "," << text.y() << " " << text.width() << "x" << text.height();
    if (icon.isValid()) {
      EXPECT_LT(icon.right(), text.left());
    }
    if (size.height() < 480) {
      EXPECT_LE(docHeight, text.height() + 1);
      EXPECT_FALSE(scrolls);
    }
    const int ownLines = static_cast<int>(c.text.count('\n')) + 1;
    if (!c.wraps) {
      // Its own lines, unwrapped; the form no wider than the longest line needs (or than
      // its buttons, its check box or its smallest width).
      EXPECT_EQ(lines, ownLines);
      EXPECT_LE(size.width(), std::max({textLeft + longest + 14 + 12, 280, 7 + 87 * buttonCount, checkBoxRow}))
          << longest;
    } else {
      EXPECT_GT(lines, ownLines);
      EXPECT_EQ(size.width(), 640);
    }
    // No box of empty space: the panel is as high as the message (or the icon) with margins,
    // unless the form is at its smallest.
    const int shown = std::min(static_cast<int>(docHeight), text.height());
    const int empty = main.height() - (c.checkBox ? 22 : 0) - std::max(shown, icon.isValid() ? 48 : 0);
    EXPECT_LE(empty, std::max(20, 96 - shown - (c.checkBox ? 22 : 0)) + 4) << docHeight;
  }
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

// The About box's copyright and version line: the texts joined as they stand, the sentence and
// the version kept apart, laid out from the text in the font it is drawn in, whole and centred
// between the document and the bevel, under every skin and with a longer translation.
TEST_F(Dialogs, AboutLineLaidOutFromItsText) {
  const std::string exe = OrbUTILS::ExecutablePath();
  const QString copyright = QString::fromStdString(OrbUTILS::GetVersionInfo(exe, "LegalCopyright"));
  const QString version = QString::fromStdString(OrbUTILS::GetVersionInfo(exe, "FileVersion"));
  const QString product = QString::fromStdString(OrbUTILS::GetVersionInfo(exe, "ProductName"));
  struct Case {
    const char* name;
    int skin;
    QString reserved;  // the text of IDS_4; empty keeps the built-in one
    bool wraps;
  };
  const Case cases[] = {
      {"default-skin", 4, {}, false},
      {"no-skin", -1, {}, false},
      {"zozir", 0, {}, false},
      {"xfactor", 10, {}, false},
      {"long-text", 4, ". All rights reserved in every country, on every medium known now or found later.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skin < 0)
      skins_->GlobalSkinData.ClearSkin();
    else
      skins_->GlobalSkinData.SetSkinIndex(c.skin);
    TFormAbout about;
    if (!c.reserved.isEmpty()) about.Lang()->SetBuiltInText("IDS_4", c.reserved);
    const QString reserved = c.reserved.isEmpty() ? QString(". All rights reserved.") : c.reserved;
    about.UpdateTexts();
    skin::TspSkinStdLabel* label = about.labCopyright;
    // Two spaces after the copyright sign's text and before the version, as the texts stand.
    EXPECT_EQ(label->Caption(), "\u00A9  " + copyright + reserved + " Version  " + version);
    EXPECT_EQ(about.Caption(), "About " + product);
    const QFontMetrics metrics(label->PaintFont());
    const QRect r = label->geometry();
    EXPECT_GE(r.left(), 0);
    EXPECT_LE(r.right(), about.width() - 1);
    EXPECT_LE(std::abs(r.center().x() - about.width() / 2), 1);
    EXPECT_GT(r.top(), about.Panel->geometry().bottom());
    EXPECT_LE(r.bottom(), about.Bevel->geometry().top());
    EXPECT_EQ(label->WordWrap, c.wraps);
    if (!c.wraps) {
      EXPECT_GE(r.width(), metrics.horizontalAdvance(label->Caption()));
      EXPECT_GE(r.height(), metrics.height());
    } else {
      const QRect wrapped = metrics.boundingRect(QRect(0, 0, r.width(), 1000), Qt::TextWordWrap, label->Caption());
      EXPECT_LE(wrapped.height(), r.height());
      EXPECT_GT(wrapped.height(), metrics.height());
    }
    KeepPicture(&about, (QString("app-about-") + c.name + ".png").toUtf8().constData());
  }
}

TEST_F(Dialogs, AboutDocumentsAndButtons) {
  QTemporaryDir dir;
  const QString credits = dir.filePath("About.rtf"), license = dir.filePath("EULA.rtf");
  for (const QString& path : {credits, license}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1\\ansi Clipwave Studio\\par by Corvana\\par}");
  }
  TFormAbout about;
  // The shadow of the program's dialogs, opaque.
  ASSERT_NE(about.FormShadow(), nullptr);
  EXPECT_EQ(about.FormShadow()->Alpha(), 255);

  // Neither document: both buttons disabled, nothing scrolls; Esc closes.
  bool creditsOn = true, licenseOn = true, viewOn = true, scrolls = true;
  vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
    auto* a = dynamic_cast<TFormAbout*>(&form);
    if (!a) return vcl::mrCancel;
    creditsOn = a->btnCredits->isEnabled();
    licenseOn = a->btnLicense->isEnabled();
    viewOn = a->OrbDocumentView->isEnabled();
    scrolls = a->OrbDocumentView->Scrolling();
    QTest::keyClick(a, Qt::Key_Escape);
    return vcl::mrNone;
  });
  EXPECT_EQ(about.ShowModal(), vcl::mrCancel);
  EXPECT_FALSE(creditsOn);
  EXPECT_FALSE(licenseOn);
  EXPECT_FALSE(viewOn);
  EXPECT_FALSE(scrolls);

  // A missing file keeps the path before it.
  about.SetFiles(credits, license);
  about.SetFiles(dir.filePath("missing.rtf"), dir.filePath("missing too.rtf"));
  EXPECT_EQ(about.CreditsFile, credits);
  EXPECT_EQ(about.LicenseFile, license);

  // Both: the credits scroll first; License shows the licence from its start; Close closes
  // and pauses the view.
  QString first, second;
  about.OrbDocumentView->setEnabled(true);
  vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
    auto* a = dynamic_cast<TFormAbout*>(&form);
    if (!a) return vcl::mrCancel;
    creditsOn = a->btnCredits->isEnabled();
    licenseOn = a->btnLicense->isEnabled();
    first = a->OrbDocumentView->FileName;
    scrolls = a->OrbDocumentView->Scrolling();
    QTest::mouseClick(a->btnLicense, Qt::LeftButton);
    second = a->OrbDocumentView->FileName;
    KeepPicture(a, "app-about.png");
    QTest::mouseClick(a->btnClose, Qt::LeftButton);
    return vcl::mrNone;
  });
  EXPECT_EQ(about.ShowModal(), vcl::mrCancel);
  EXPECT_TRUE(creditsOn);
  EXPECT_TRUE(licenseOn);
  EXPECT_TRUE(scrolls);
  EXPECT_EQ(first, credits);
  EXPECT_EQ(second, license);
  EXPECT_FALSE(about.OrbDocumentView->Scrolling());

  // Both documents gone since: both buttons disabled and the view empty, its background alone.
  ASSERT_TRUE(QFile::remove(credits));
  ASSERT_TRUE(QFile::remove(license));
  QImage shown;
  vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
    auto* a = dynamic_cast<TFormAbout*>(&form);
    if (!a) return vcl::mrCancel;
    creditsOn = a->btnCredits->isEnabled();
    licenseOn = a->btnLicense->isEnabled();
    scrolls = a->OrbDocumentView->Scrolling();
    shown = a->OrbDocumentView->grab().toImage();
    QTest::keyClick(a, Qt::Key_Escape);
    return vcl::mrNone;
  });
  EXPECT_EQ(about.ShowModal(), vcl::mrCancel);
  EXPECT_FALSE(creditsOn);
  EXPECT_FALSE(licenseOn);
  EXPECT_FALSE(scrolls);
  EXPECT_TRUE(about.OrbDocumentView->Document().Empty());
  ASSERT_FALSE(shown.isNull());
  int dark = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 128;
  EXPECT_EQ(dark, 0) << "text left in the view";
}

// The skin data module: the stored choices, the default skin, the resource texts and their
// character set by the language choice, and the profile editor's skin while the module lives.
TEST_F(Dialogs, SkinDataModule) {
  const QString folder = QString::fromStdString(OrbUTILS::InstallationFolder()) + "skins";
  skins_.reset();
  struct Case {
    int curLang;  // -1: no value
    int curSkin;  // -1: no value
    int charSet, skinIndex;
    bool empty;
  };
  const Case cases[] = {
      {-1, -1, 1, 4, false},  {0, 2, 1, 2, false},   {1, 0, 204, 0, false}, {2, 10, 1, 10, false},
      {6, 4, 238, 4, false},  {7, 4, 0, 4, false},   {8, 4, 162, 4, false}, {9, 4, 1, 4, false},
      {-1, 99, 1, 99, true},  {-1, -3, 1, -3, true},  // outside the list: no skin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "CurLang " << c.curLang << " CurSkin " << c.curSkin);
    OrbRegistry user(HKEY_CURRENT_USER, kSettingsKey);
    if (c.curLang >= 0) user.WriteInteger("CurLang", c.curLang); else user.DeleteValue("CurLang");
    if (c.curSkin != -1) user.WriteInteger("CurSkin", c.curSkin); else user.DeleteValue("CurSkin");
    TSkinData module(folder);
    EXPECT_EQ(SkinDataModule(), &module);
    EXPECT_EQ(GlobalSkinData(), &module.GlobalSkinData);
    EXPECT_EQ(module.SkinCount(), 11);
    EXPECT_EQ(module.GlobalStoredSkin.Name, kProgramSkins[kDefaultSkinIndex]);  // the default skin
    EXPECT_FALSE(module.GlobalStoredSkin.Empty());
    EXPECT_EQ(module.GlobalSkinData.SkinIndex(), c.skinIndex);
    EXPECT_EQ(module.GlobalSkinData.Empty(), c.empty);
    EXPECT_EQ(module.GlobalSkinData.ResourceStrData(), &module.GlobalResourceData);
    EXPECT_EQ(module.GlobalResourceData.CharSet, c.charSet);
    EXPECT_EQ(module.GlobalSkinData.GetResourceStr("MI_MINCAPTION"), "Mi&nimize");
    EXPECT_EQ(ProfileEditorSettings().Skin, &module.GlobalSkinData);
  }
  EXPECT_EQ(SkinDataModule(), nullptr);
  EXPECT_EQ(ProfileEditorSettings().Skin, nullptr);
  skins_ = std::make_unique<TSkinData>(folder);
}

// The profile editor and its name dialog are skinned dialogs: their controls draw from the
// program's skin like the main window's, and follow a change of skin.
TEST_F(Dialogs, ProfileEditorWindowsAreSkinned) {
  EXPECT_EQ(ProfileEditorSettings().Language, LanguageDispatcher());
  skin::TspSkinData& skin = skins_->GlobalSkinData;
  for (int index : {4, 0, 10}) {
    SCOPED_TRACE(index);
    skin.SetSkinIndex(index);
    ASSERT_FALSE(skin.Empty());
    TfrmSWFProfileEditor editor;
    TProfileEditorFrame& f = *editor.SWFProfileFrame;
    for (skin::TspSkinControl* c : std::initializer_list<skin::TspSkinControl*>{
             editor.btnOk, editor.btnCancel, f.lblProfile, f.cmbProfiles, f.btnSave, f.btnDelete, f.cmbVideoCodec,
             f.spWidth, f.spVideoBitrate, f.cmbAudioBitrate, f.lblAudioBitrate})
      EXPECT_GE(c->SkinIndex(), 0) << c->SkinDataName().toStdString();
    EXPECT_EQ(vcl::FromQColor(editor.palette().color(QPalette::Window)), skin.SkinColors.cBtnFace);
    EXPECT_FALSE(f.cmbProfiles->Combo()->hasFrame());  // the skin draws the frame
    TProfileNameForm name;
    for (skin::TspSkinControl* c : std::initializer_list<skin::TspSkinControl*>{name.lblName, name.edName, name.btnOk,
                                                                               name.btnCancel})
      EXPECT_GE(c->SkinIndex(), 0) << c->SkinDataName().toStdString();
    EXPECT_EQ(vcl::FromQColor(name.palette().color(QPalette::Window)), skin.SkinColors.cBtnFace);
    if (index == 4) {
      editor.resize(editor.size());
      KeepPicture(&editor, "app-profile-editor.png");
      KeepPicture(&name, "app-profile-name.png");
    }
  }
  skin.SetSkinIndex(kDefaultSkinIndex);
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

// Under a window manager, which maps the window in its own time, the splash shows its picture
// while the start-up goes on with no event loop between its steps. The pixels are read back
// from the X server, not from the widget.
TEST_F(Dialogs, SplashPaintsUnderAWindowManager) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) GTEST_SKIP() << "needs an X server";
  xcb_connection_t* c = x11->connection();
  ShowSplash();
  SetSplashProgress(30, false);
  // The start-up's next steps take their time; no events meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  SetSplashProgress(60, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Where the server shows the window, and what it shows there.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(Splash()->winId()), root, 0, 0), nullptr);
  ASSERT_NE(at, nullptr);
  const int left = at->dst_x, top = at->dst_y;
  std::free(at);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, left, top, 500, 215).toImage();
  ASSERT_EQ(shot.size(), QSize(500, 215));
  const QByteArray build = qgetenv("CLIPWAVE_BUILD_DIR");
  if (!build.isEmpty()) shot.save(QString::fromLocal8Bit(build) + "/app-splash-under-a-window-manager.png");
  const QImage picture = SplashPicture(500, 200);
  for (const QPoint& p : {QPoint(470, 15), QPoint(250, 185), QPoint(30, 185), QPoint(470, 120)}) {
    SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
    const QColor want = picture.pixelColor(p), got = shot.pixelColor(p);
    EXPECT_NEAR(got.red(), want.red(), 24);
    EXPECT_NEAR(got.green(), want.green(), 24);
    EXPECT_NEAR(got.blue(), want.blue(), 24);
  }
  CloseSplash();
}

// The title the X server holds for a window (what the window manager draws in its frame).
std::string ServerTitle(QWidget& w) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) { return InternAtom(c, name); };
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w.winId()), atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
      nullptr);
  std::string title;
  if (r) title.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
  std::free(r);
  return title;
}

// A dialog's title is its caption alone, so that the narrow dialog shows it whole; the program's
// title stands beside the main window's caption only (what a taskbar lists while it converts
// minimised).
TEST_F(Dialogs, DialogTitlesAreTheirCaptionsAlone) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) GTEST_SKIP() << "needs an X server";
  const QString title = vcl::Application().Title();
  vcl::TForm* const previous = vcl::Application().MainForm;
  {
    vcl::TForm main;
    main.SetCaption("Corvana Clipwave Studio");
    main.resize(500, 400);
    vcl::Application().MainForm = &main;
    vcl::Application().SetTitle("Corvana Clipwave Studio");
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TFormMessageDlg dlg(&main);
    dlg.SetMessage("The conversion is finished.");
    dlg.SetKind(mkInformation);
    dlg.AddButtons(mbOK);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(ServerTitle(dlg), "Information");
    EXPECT_EQ(ServerTitle(main), "Corvana Clipwave Studio");
    vcl::Application().SetTitle("50.00 % - Converting");
    EXPECT_EQ(ServerTitle(main), "Corvana Clipwave Studio \u2014 50.00 % - Converting");
    EXPECT_EQ(ServerTitle(dlg), "Information");
    EXPECT_EQ(main.Caption().toStdString(), "Corvana Clipwave Studio");
    // A new caption keeps the title beside it.
    main.SetCaption("Clipwave");
    EXPECT_EQ(ServerTitle(main), "Clipwave \u2014 50.00 % - Converting");
    vcl::Application().SetTitle("Clipwave");
    EXPECT_EQ(ServerTitle(main), "Clipwave");
    dlg.hide();
  }
  EXPECT_EQ(vcl::Application().MainForm, nullptr);  // the form that went is named no more
  vcl::Application().MainForm = previous;
  vcl::Application().SetTitle(title);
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

// The program's dialogs are dialogs of their owner: of the dialog kind, with a title and a close
// button only, transient for the owner's window once shown, of a size the user does not change.
TEST_F(Dialogs, DialogsAreDialogsOfTheirOwner) {
  vcl::TForm owner;
  owner.resize(500, 400);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  auto expectDialog = [&](vcl::TForm& form, const char* name) {
    SCOPED_TRACE(name);
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_EQ(form.windowType(), Qt::Dialog);
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.size(), form.minimumSize());
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_EQ(form.windowHandle()->transientParent(), owner.windowHandle());
  };
  int seen = 0;
  vcl::TForm::SetModalHook([&](vcl::TForm& form) {
    ++seen;
    expectDialog(form, form.objectName().toUtf8().constData());
    return vcl::mrCancel;
  });
  {
    TFormMessageDlg dlg(&owner);
    dlg.SetMessage("The file exists already. Replace it?");
    dlg.SetKind(mkConfirmation);
    dlg.AddButtons(mbYes | mbNo);
    dlg.ShowModal();
  }
  {
    // Without an owner given: the active window, else the shown main window.
    vcl::TForm* main = vcl::Application().MainForm;
    vcl::Application().MainForm = &owner;
    TFormMessageDlg dlg;
    EXPECT_EQ(dlg.Owner(), &owner);
    vcl::Application().MainForm = main;
  }
  {
    TFormAbout about(&owner);
    about.ShowModal();
  }
  {
    TfrmSWFProfileEditor editor(&owner);
    editor.ShowModal();
  }
  {
    TProfileNameForm name(&owner);
    name.ShowModal();
  }
  EXPECT_EQ(seen, 4);
}

// Under every skin the message reads on the dialog's window colour: the skin's button text where
// it stands out enough (4.5 : 1, as for ordinary text), else the window text.
TEST_F(Dialogs, MessageReadsUnderEverySkin) {
  skin::TspSkinData& skin = skins_->GlobalSkinData;
  int windowText = 0;
  for (int index = 0; index < kProgramSkinCount; ++index) {
    SCOPED_TRACE(index);
    skin.SetSkinIndex(index);
    ASSERT_FALSE(skin.Empty());
    TFormMessageDlg dlg;
    const QPalette p = dlg.edMsg->palette();
    const vcl::TColor text = vcl::FromQColor(p.color(QPalette::Text));
    EXPECT_EQ(vcl::FromQColor(p.color(QPalette::Base)), skin.SkinColors.cWindow);
    EXPECT_EQ(text, MessageTextColour(skin.SkinColors));
    EXPECT_GE(skin::ContrastRatio(text, skin.SkinColors.cWindow), 4.5);
    windowText += text != skin.SkinColors.cBtnText;
  }
  EXPECT_GT(windowText, 0);  // some skins write their buttons light on dark
  skin.SetSkinIndex(kDefaultSkinIndex);
  // The rule itself.
  skin::TspSkinColors k;
  k.cWindow = vcl::TColor(0xF0F0F0);
  k.cBtnText = vcl::TColor(0x101010);
  k.cWindowText = vcl::TColor(0x000000);
  EXPECT_EQ(MessageTextColour(k), k.cBtnText);
  k.cBtnText = vcl::TColor(0xEEEEEE);
  EXPECT_EQ(MessageTextColour(k), k.cWindowText);
}

// Under every skin a link in the message and the check box's caption read on the dialog's
// window colour, by the 4.5 : 1 of ordinary text: the link blue, or a light blue on a dark
// window; the box's caption in the skin's colours where they read there, else the message's.
TEST_F(Dialogs, LinksAndTheCheckBoxReadUnderEverySkin) {
  skin::TspSkinData& skin = skins_->GlobalSkinData;
  for (int index = 0; index < kProgramSkinCount; ++index) {
    SCOPED_TRACE(kProgramSkins[index]);
    skin.SetSkinIndex(index);
    double link = 0, box = 0;
    Answer([&](TFormMessageDlg& dlg) {
      const QImage with = dlg.edMsg->grab().toImage();
      dlg.edMsg->clear();
      link = MeasureTextOnGround(with, dlg.edMsg->grab().toImage()).ratio;
      const QRect place(dlg.chbCheck->mapTo(&dlg, QPoint(0, 0)), dlg.chbCheck->size());
      const QString caption = dlg.chbCheck->Caption();
      const QImage boxWith = dlg.grab(place).toImage();
      dlg.chbCheck->SetCaption(QString());
      box = MeasureTextOnGround(boxWith, dlg.grab(place).toImage()).ratio;
      dlg.chbCheck->SetCaption(caption);
      return 1;
    });
    tagTOrbMsgDlgParams params;
    params.ShowCheckBox = true;
    ShowMessageBoxEx("https://corvana.example/help", mkInformation, mbOK, &params);
    EXPECT_GE(link, 4.5);
    EXPECT_GE(box, 4.5);
  }
  skin.SetSkinIndex(kDefaultSkinIndex);
}

// In every language of the dialog each button shows its caption whole: a caption wider than
// the usual button widens it (a translation, a long extra caption), and the row stays in the
// form without overlaps. The caption's ink (the button drawn with it and without it) stays clear
// of the button's edges.
TEST_F(Dialogs, ButtonCaptionsShowWholeInEveryLanguage) {
  skin::TspSkinData& skin = skins_->GlobalSkinData;
  for (int index = 0; index < kProgramSkinCount * 6; ++index) {
    const int language = index % 6 + 1;
    skin.SetSkinIndex(index / 6);
    SCOPED_TRACE(testing::Message() << kProgramSkins[index / 6] << ", language " << language);
    language_->LangDispatcher.SetActiveLanguage(language);
    Answer([&](TFormMessageDlg& dlg) -> int {
      int right = 0;
      for (skin::TspSkinButton* b : dlg.ButtonList()) {
        const QString caption = b->Caption();
        SCOPED_TRACE(caption.toStdString());
        const QRect place(b->mapTo(&dlg, QPoint(0, 0)), b->size());
        EXPECT_TRUE(dlg.rect().contains(place));
        EXPECT_GE(place.left(), right);
        right = place.right() + 1;
        EXPECT_GE(b->width(), 80);
        const QImage with = b->grab().toImage();
        b->SetCaption(QString());
        const QImage without = b->grab().toImage();
        b->SetCaption(caption);
        int first = with.width(), last = -1;
        for (int y = 0; y < with.height(); ++y)
          for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) first = std::min(first, x), last = std::max(last, x);
        EXPECT_GE(last, 0);
        EXPECT_GE(first, 3);
        EXPECT_LE(last, b->width() - 4);
      }
      if (language == 4 && index / 6 == kDefaultSkinIndex) KeepPicture(&dlg, "message-dialog-french.png");
      return 1;
    });
    tagTOrbMsgDlgParams params;
    params.Buttons << QStringLiteral("Show the output file in its folder");
    ShowMessageBoxEx("x", mkWarning, mbNotSave | mbSaveAs | mbSaveAll | mbOpenFolder | mbNoToAll | mbCancel, &params);
  }
  language_->LangDispatcher.SetActiveLanguage(1);
  skin.SetSkinIndex(kDefaultSkinIndex);
}

}  // namespace
}  // namespace orb
