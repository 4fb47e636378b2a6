// The profile editor driven through its controls: the lists it shows, edits going to the
// custom profile, frame sizes and rates, audio bitrates, Save As, delete, the name dialog,
// Cancel restoring the list (an empty one too) and the texts of the language layer.
#include <QApplication>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "orb/profile_editor.h"
#include "profile_test_support.h"
#include "vcl_testing/qt_app.h"

namespace profiles_test {
namespace {

using orb::TfrmSWFProfileEditor;
using orb::TProfileEditorFrame;
using orb::TProfileNameForm;

void Click(vcl::TCustomControl* control) {
  const QPointF at(control->width() / 2, control->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(control, &press);
  QApplication::sendEvent(control, &release);
}

// The user picks an item of a list.
void Choose(skin::TspSkinComboBox* list, int index) {
  list->SetItemIndex(index);
  Q_EMIT list->Combo()->activated(index);
}

// The user types a number into a spin edit and leaves it.
void Type(skin::TspSkinSpinEdit* spin, const QString& text) {
  QSpinBox* box = spin->Spin();
  box->selectAll();
  QTest::keyClicks(box, text);
  QTest::keyClick(box, Qt::Key_Return);
}

QStringList Items(const skin::TspSkinComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->Count(); ++i) out << list->Combo()->itemText(i);
  return out;
}

class ProfileEditor : public ProfilesTest {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ProfilesTest::SetUp();
    ASSERT_EQ(qxcom::RegisterLibrary(FAKE_READER_PATH), S_OK);
    list = std::make_unique<XMLProfileList>(std::make_unique<SWFProfile>());
    vcl::SetMessageBoxAnswerer([this](const vcl::MessageBoxRequest& r) {
      questions << r.text;
      return answer;
    });
  }
  void TearDown() override {
    vcl::TForm::SetModalHook(nullptr);
    vcl::SetMessageBoxAnswerer(nullptr);
    list.reset();
    ProfilesTest::TearDown();
  }
  // A profile of the Flash video type with the size and audio channels given.
  SWFProfile* AddProfile(const std::string& name, int width, int height, int channels = 2) {
    auto* p = static_cast<SWFProfile*>(list->Add());
    p->SetFileType(10);
    p->SetName(name);
    p->SetWidth(width);
    p->SetHeight(height);
    p->SetChannels(channels);
    return p;
  }
  // Runs the editor; the script drives it, the name dialog enters nameToEnter (or cancels
  // when it is empty). Returns what ShowProfileEditor gave back.
  struct Result {
    int index;
    bool custom, modified;
  };
  Result Run(int index, const std::function<vcl::TModalResult(TfrmSWFProfileEditor&)>& script) {
    vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
      if (auto* name = dynamic_cast<TProfileNameForm*>(&form)) {
        nameDialogOkAtFirst = name->btnOk->isEnabled();
        if (nameToEnter.isEmpty()) return vcl::mrCancel;
        name->edName->SetText(nameToEnter);
        Click(name->btnOk);
        return vcl::mrNone;
      }
      auto* editor = dynamic_cast<TfrmSWFProfileEditor*>(&form);
      return editor ? script(*editor) : vcl::mrCancel;
    });
    Result r{index, false, false};
    orb::ShowProfileEditor(list.get(), r.index, r.custom, r.modified);
    return r;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->Get(i)->Name);
    return out;
  }

  std::unique_ptr<XMLProfileList> list;
  QString nameToEnter;
  bool nameDialogOkAtFirst = true;
  QStringList questions;
  int answer = vcl::IDYES;
};

TEST_F(ProfileEditor, EmptyListGetsTheCustomProfileAndCancelEmptiesItAgain) {
  nameToEnter = "Saved";
  const Result r = Run(0, [&](TfrmSWFProfileEditor& e) {
    TProfileEditorFrame& f = *e.SWFProfileFrame;
    EXPECT_EQ(Items(f.cmbProfiles), (QStringList{"[Custom]"}));
    EXPECT_TRUE(f.btnSave->isEnabled());
    EXPECT_FALSE(f.btnDelete->isEnabled());
    Click(f.btnSave);
    EXPECT_EQ(Items(f.cmbProfiles), (QStringList{"[Custom]", "Saved"}));
    EXPECT_EQ(f.GetProfileIndex(), 1);
    return vcl::mrCancel;
  });
  EXPECT_EQ(r.index, -1);
  EXPECT_TRUE(r.modified);
  EXPECT_EQ(list->Count(), 0);  // neither "[Custom]" nor the saved profile stays
}

TEST_F(ProfileEditor, ChangingANamedProfileGoesToTheCustomOne) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("Named", 640, 480);
  const Result r = Run(1, [&](TfrmSWFProfileEditor& e) {
    TProfileEditorFrame& f = *e.SWFProfileFrame;
    EXPECT_EQ(f.GetProfileIndex(), 1);
    EXPECT_FALSE(f.btnSave->isEnabled());
    EXPECT_TRUE(f.btnDelete->isEnabled());
    // 640 x 480 is no preset: the Custom item, and the size in the spin edits.
    EXPECT_EQ(f.cmbFrameSize->Text(), "Custom...");
    EXPECT_EQ(f.spWidth->Value(), 640);
    EXPECT_EQ(f.spHeight->Value(), 480);
    EXPECT_EQ(Items(f.cmbAudioCodec).size(), 2);
    Choose(f.cmbAudioCodec, 1);
    EXPECT_EQ(f.GetProfileIndex(), 0);
    EXPECT_TRUE(f.btnSave->isEnabled());
    return vcl::mrOk;
  });
  EXPECT_EQ(r.index, 0);
  EXPECT_TRUE(r.custom);
  EXPECT_FALSE(r.modified);
  auto* custom = dynamic_cast<AVProfile*>(list->Get(0));
  auto* named = dynamic_cast<AVProfile*>(list->Get(1));
  EXPECT_EQ(custom->Name, "[Custom]");
  EXPECT_EQ(custom->GetWidth(), 640);  // the named profile's other settings
  EXPECT_TRUE(custom->GetAudioFormatHandler().Format.As<IQXMPEG4AudioFormat>());
  EXPECT_TRUE(named->GetAudioFormatHandler().Format.As<IQXMPEG3AudioFormat>());  // the named one keeps its own
}

TEST_F(ProfileEditor, FrameSizesTypedAndChosen) {
  AddProfile("[Custom]", 640, 480);
  Run(0, [&](TfrmSWFProfileEditor& e) {
    TProfileEditorFrame& f = *e.SWFProfileFrame;
    auto* p = dynamic_cast<AVProfile*>(list->Get(0));
    // Choosing Custom before anything was typed gives 320 x 240.
    Choose(f.cmbFrameSize, f.cmbFrameSize->Count() - 1);
    EXPECT_EQ(p->GetWidth(), 320);
    EXPECT_EQ(p->GetHeight(), 240);
    EXPECT_EQ(f.spWidth->Value(), 320);
    Choose(f.cmbFrameSize, 1);  // 96 x 72
    EXPECT_EQ(f.spWidth->Value(), 96);
    EXPECT_EQ(p->GetHeight(), 72);
    struct Case {
      const char* typed;
      int stored;
    } cases[] = {{"100", 96}, {"5", 16}, {"0", 0}, {"1000", 1000}};
    for (const Case& c : cases) {
      Type(f.spWidth, c.typed);
      EXPECT_EQ(f.spWidth->Value(), c.stored) << c.typed;
      EXPECT_EQ(p->GetWidth(), c.stored) << c.typed;
    }
    Type(f.spWidth, "0");
    Type(f.spHeight, "0");
    EXPECT_EQ(f.cmbFrameSize->Text(), "Original");
    Type(f.spWidth, "352");
    Type(f.spHeight, "288");
    EXPECT_EQ(f.cmbFrameSize->Text(), "352 x 288");
    return vcl::mrOk;
  });
}

// The size fields' exit runs when the user leaves them for another control of the editor (Tab,
// a click), not when the window loses the focus or Esc closes it: that changes nothing.
TEST_F(ProfileEditor, SizeFieldLeftForAnotherWindowOrByEscIsNoEdit) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("Named", 352, 288);
  QWidget other;
  other.resize(100, 100);
  const auto activate = [](QWidget& w) {
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
  };
  for (const bool width : {true, false}) {
    SCOPED_TRACE(width ? "width" : "height");
    const Result r = Run(1, [&](TfrmSWFProfileEditor& e) {
      TProfileEditorFrame& f = *e.SWFProfileFrame;
      QSpinBox* field = (width ? f.spWidth : f.spHeight)->Spin();
      EXPECT_TRUE(activate(e));
      field->setFocus(Qt::MouseFocusReason);
      EXPECT_TRUE(field->hasFocus());
      for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(activate(other));  // another window takes the focus
        EXPECT_EQ(f.GetProfileIndex(), 1);
        EXPECT_FALSE(f.btnSave->isEnabled());
        EXPECT_TRUE(f.btnDelete->isEnabled());
        EXPECT_TRUE(activate(e));  // and gives it back
        EXPECT_TRUE(field->hasFocus());
      }
      QTest::keyClick(field, Qt::Key_Escape);
      EXPECT_EQ(f.GetProfileIndex(), 1);
      return vcl::mrNone;
    });
    EXPECT_EQ(r.index, -1);
    EXPECT_FALSE(r.custom);
    EXPECT_EQ(Names(), (std::vector<std::string>{"[Custom]", "Named"}));
    EXPECT_EQ(dynamic_cast<AVProfile*>(list->Get(0))->GetWidth(), 320);
  }
}

// Leaving the width for another control, by Tab or by a click on OK, runs its exit.
TEST_F(ProfileEditor, SizeFieldLeftByTabOrAClickIsAnEdit) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("Named", 352, 288);
  for (const bool tab : {true, false}) {
    SCOPED_TRACE(tab ? "Tab" : "a click on OK");
    const Result r = Run(1, [&](TfrmSWFProfileEditor& e) {
      TProfileEditorFrame& f = *e.SWFProfileFrame;
      e.show();
      e.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&e));
      QSpinBox* width = f.spWidth->Spin();
      width->setFocus(Qt::MouseFocusReason);
      width->selectAll();
      QTest::keyClicks(width, "100");
      if (!tab) {
        QTest::mouseClick(e.btnOk, Qt::LeftButton);
        EXPECT_EQ(f.spWidth->Value(), 96);
        return vcl::mrNone;  // the click has closed the window
      }
      QTest::keyClick(width, Qt::Key_Tab);
      EXPECT_FALSE(width->hasFocus());
      EXPECT_EQ(f.spWidth->Value(), 96);
      EXPECT_EQ(f.GetProfileIndex(), 0);
      return vcl::mrOk;
    });
    EXPECT_EQ(r.index, 0);
    EXPECT_TRUE(r.custom);
    EXPECT_EQ(dynamic_cast<AVProfile*>(list->Get(0))->GetWidth(), 96);
    EXPECT_EQ(dynamic_cast<AVProfile*>(list->Get(1))->GetWidth(), 352);
  }
}

TEST_F(ProfileEditor, FrameRatesAndAudioBitrates) {
  AddProfile("[Custom]", 320, 240, 1);
  AddProfile("Stereo", 320, 240, 2);
  Run(0, [&](TfrmSWFProfileEditor& e) {
    TProfileEditorFrame& f = *e.SWFProfileFrame;
    struct Case {
      double rate;
      const char* item;
    } cases[] = {{12.5, "12 fps"}, {29.97, "29,97 fps"}, {0, "Original"}, {23.976, "23,976 fps"}, {100, "30 fps"}};
    for (const Case& c : cases)
      EXPECT_EQ(f.cmbFrameRate->Combo()->itemText(f.FindFrameRateItem(c.rate, -1)), c.item) << c.rate;
    EXPECT_DOUBLE_EQ(f.GetFrameRateOfItem(f.FindFrameRateItem(23.976, -1)), 23.976);
    // A mono MP3 format takes every rate: 8 to 160 kbit/s; stereo 16 to 320.
    const QStringList mono = Items(f.cmbAudioBitrate);
    EXPECT_EQ(mono.size(), 14);
    EXPECT_EQ(mono.front(), "8 kbps");
    EXPECT_EQ(mono.back(), "160 kbps");
    Choose(f.cmbProfiles, 1);
    const QStringList stereo = Items(f.cmbAudioBitrate);
    EXPECT_EQ(stereo.front(), "16 kbps");
    EXPECT_EQ(stereo.back(), "320 kbps");
    // Listing the rates leaves the profile's own rate as it was.
    EXPECT_EQ(f.GetItemValue(f.cmbAudioBitrate, f.cmbAudioBitrate->ItemIndex()),
              dynamic_cast<AVProfile*>(list->Get(1))->GetAudioBitrate());
    Choose(f.cmbChannels, 0);  // mono: the list follows
    EXPECT_EQ(Items(f.cmbAudioBitrate).back(), "160 kbps");
    return vcl::mrCancel;
  });
}

TEST_F(ProfileEditor, SaveAsThenCancelRemovesTheNewProfile) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("Named", 640, 480);
  nameToEnter = "Mine";
  const Result r = Run(0, [&](TfrmSWFProfileEditor& e) {
    Click(e.SWFProfileFrame->btnSave);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(e.SWFProfileFrame->GetProfileIndex(), 2);
    return vcl::mrCancel;
  });
  EXPECT_FALSE(nameDialogOkAtFirst);
  EXPECT_EQ(Names(), (std::vector<std::string>{"[Custom]", "Named"}));
  EXPECT_TRUE(r.modified);
  EXPECT_EQ(r.index, -1);
}

TEST_F(ProfileEditor, SaveAsAndDeleteKeptOnOk) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("First", 320, 240);
  AddProfile("Last", 640, 480);
  nameToEnter = "Mine";
  const Result r = Run(2, [&](TfrmSWFProfileEditor& e) {
    TProfileEditorFrame& f = *e.SWFProfileFrame;
    answer = vcl::IDNO;
    Click(f.btnDelete);
    EXPECT_EQ(list->Count(), 3);
    answer = vcl::IDYES;
    Click(f.btnDelete);  // the last named one: the one then last is shown
    EXPECT_EQ(Items(f.cmbProfiles), (QStringList{"[Custom]", "First"}));
    EXPECT_EQ(f.GetProfileIndex(), 1);
    Choose(f.cmbProfiles, 0);
    Click(f.btnSave);
    return vcl::mrOk;
  });
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(questions.front(), "Are you sure you want to delete the profile?");
  EXPECT_EQ(Names(), (std::vector<std::string>{"[Custom]", "First", "Mine"}));
  EXPECT_EQ(r.index, 2);
  EXPECT_TRUE(r.modified);
  EXPECT_FALSE(r.custom);
}

TEST_F(ProfileEditor, NameDialogNeedsANameEnterAndEsc) {
  QString name = "start";
  vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
    auto& d = dynamic_cast<TProfileNameForm&>(form);
    EXPECT_EQ(d.edName->Text(), "start");
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.edName->SetText("");
    EXPECT_FALSE(d.btnOk->isEnabled());
    QTest::keyClick(d.edName->LineEdit(), Qt::Key_Return);  // nothing with an empty name
    EXPECT_TRUE(d.IsModal());
    // Esc is the window's shortcut, heard while the window is the active one.
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    QTest::keyClick(d.edName->LineEdit(), Qt::Key_Escape);
    if (d.ModalResult() == vcl::mrNone) return vcl::mrAbort;  // the shortcut did not act
    return vcl::mrNone;
  });
  EXPECT_EQ(orb::AskProfileName(nullptr, name), vcl::mrCancel);
  EXPECT_EQ(name, "start");
  vcl::TForm::SetModalHook([&](vcl::TForm& form) -> vcl::TModalResult {
    auto& d = dynamic_cast<TProfileNameForm&>(form);
    d.edName->SetText("");
    QTest::keyClicks(d.edName->LineEdit(), "New one");
    QTest::keyClick(d.edName->LineEdit(), Qt::Key_Return);
    return vcl::mrNone;
  });
  EXPECT_EQ(orb::AskProfileName(nullptr, name), vcl::mrOk);
  EXPECT_EQ(name, "New one");
}

TEST_F(ProfileEditor, OneEditorAtATimeAndCloseCancels) {
  AddProfile("[Custom]", 320, 240);
  AddProfile("Named", 320, 240);
  const double rate = dynamic_cast<AVProfile*>(list->Get(0))->GetFrameRate();
  bool nested = false;
  const Result r = Run(1, [&](TfrmSWFProfileEditor& e) {
    EXPECT_EQ(orb::OpenProfileEditor(), &e);
    int index = 5;
    bool custom = false, modified = false;
    orb::ShowProfileEditor(list.get(), index, custom, modified);  // returns at once
    nested = index == 5;
    Choose(e.SWFProfileFrame->cmbFrameRate, 2);  // an edit that Cancel undoes
    EXPECT_DOUBLE_EQ(dynamic_cast<AVProfile*>(list->Get(0))->GetFrameRate(), 2.0);
    orb::CloseProfileEditor();
    return vcl::mrNone;
  });
  EXPECT_TRUE(nested);
  EXPECT_EQ(r.index, -1);
  EXPECT_EQ(orb::OpenProfileEditor(), nullptr);
  EXPECT_TRUE(r.custom);  // profile 0 was shown as it closed
  EXPECT_DOUBLE_EQ(dynamic_cast<AVProfile*>(list->Get(0))->GetFrameRate(), rate);
  EXPECT_NE(rate, 2.0);
}

TEST_F(ProfileEditor, TextsComeFromTheLanguageLayer) {
  QTemporaryDir dir;
  const QString file = dir.filePath("texts.sil");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("languages\tEnglish\tDeutsch\n"
            "SWFProfileFrame\tlblProfile\tProfile\tProfil\n"
            "SWFProfileFrame\tIDS_1\tCustom\tEigen\n"
            "frmSWFProfileEditor\tbtnCancel\tCancel\tAbbrechen\n");
  }
  lang::TsiLangDispatcher dispatcher;
  ASSERT_TRUE(dispatcher.LoadAllFromFile(file));
  dispatcher.SetActiveLanguage(2);
  orb::ProfileEditorSettings().Language = &dispatcher;
  Run(0, [&](TfrmSWFProfileEditor& e) {
    EXPECT_EQ(e.SWFProfileFrame->lblProfile->Caption(), "Profil");
    EXPECT_EQ(e.SWFProfileFrame->lblFrameSize->Caption(), "Frame Size");  // no text: the default language's
    EXPECT_EQ(e.btnCancel->Caption(), "Abbrechen");
    EXPECT_EQ(e.Caption(), "SW FProfile Editor");
    EXPECT_EQ(Items(e.SWFProfileFrame->cmbProfiles), (QStringList{"[Eigen]"}));
    EXPECT_EQ(Items(e.SWFProfileFrame->cmbFrameSize).back(), "Eigen...");
    return vcl::mrCancel;
  });
  orb::ProfileEditorSettings().Language = nullptr;
}

}  // namespace
}  // namespace profiles_test
