// The file-name edit: its checks on a table of names, typing, pasting and leaving.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "lists/orb_file_name_edit.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

class FileNameEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    TOrbFileNameEdit::DriveTypeOf = [](QChar d) {
      switch (d.toUpper().unicode()) {
        case 'C': return int(DRIVE_FIXED);
        case 'E': return int(DRIVE_REMOVABLE);
        case 'D': return int(DRIVE_CDROM);
        default: return int(DRIVE_NO_ROOT_DIR);
      }
    };
    edit = std::make_unique<TOrbFileNameEdit>();
    edit->resize(300, 24);
    edit->show();
  }
  std::unique_ptr<TOrbFileNameEdit> edit;
};

TEST_F(FileNameEdit, ChecksATableOfNames) {
  const TOrbFileNameMessages m;
  struct Case {
    TFileNameType type;
    bool cd;
    const char* name;
    bool ok;
    QString warning;
  } cases[] = {
      {fntFullName, false, "C", true, ""},
      {fntFullName, false, "C:\\video\\clip.flv", true, ""},
      {fntFullName, false, "c:", true, ""},
      {fntFullName, false, "E:\\clip.flv", true, ""},
      {fntFullName, false, "A:\\clip.flv", false, m.CheckDrive},
      {fntFullName, false, "C:clip.flv", false, m.CheckDrive},
      {fntFullName, false, "clip.flv", false, m.CheckDrive},
      {fntFullName, false, "F:\\clip.flv", false, m.ErrorDriveName},
      {fntFullName, false, "D:\\clip.flv", false, m.ErrorDriveName},
      {fntFullName, true, "D:\\clip.flv", true, ""},
      {fntFullName, false, "\\\\server", false, m.ErrorNetName},
      {fntFullName, false, "\\\\server\\", false, m.ErrorNetName},
      {fntFullName, false, "\\\\server\\share\\file.txt", true, ""},
      {fntFullName, false, "\\\\\\server\\share", false, m.ErrorDelimiter},
      {fntFullName, false, "\\\\server\\\\share", false, m.ErrorDelimiter},
      {fntFullName, false, "C:\\my folder\\a b.txt", true, ""},
      {fntFullName, false, "C:\\folder \\a.txt", false, m.Spacings},
      {fntFullName, false, "C:\\folder\\ a.txt", false, m.Spacings},
      {fntFullName, false, "C:\\CON", false, m.ReservedWord},
      {fntFullName, false, "C:\\con.txt", false, m.ReservedWord},
      {fntFullName, false, "C:\\LPT1\\x.txt", false, m.ReservedWord},
      {fntFullName, false, "C:\\CONTENT.txt", true, ""},
      {fntFullName, false, "C:\\aux1\\icon\\deep\\nul", false, m.ReservedWord},
      {fntFullName, false, "C:\\clock$.log", false, m.ReservedWord},
      {fntFullName, false, "C:\\COM10", true, ""},
      {fntFileNameOnly, false, "clip.flv", true, ""},
      {fntFileNameOnly, false, "PRN", false, m.ReservedWord},
      {fntDirectoryName, false, "C:\\Videos", true, ""},
  };
  for (const Case& c : cases) {
    edit->SetFileNameType(c.type);
    edit->SetAllowSelectCd(c.cd);
    EXPECT_EQ(edit->CheckFileName(c.name), c.ok) << c.name;
    EXPECT_EQ(edit->ShownWarning(), c.warning) << c.name;
  }
}

TEST_F(FileNameEdit, ReservedWordWarningCanBeSwitchedOff) {
  edit->Notifications.ReservedWordEnabled = false;
  EXPECT_FALSE(edit->CheckFileName("C:\\NUL"));
  EXPECT_EQ(edit->ShownWarning(), "");
  bool warned = false;
  edit->OnWarning = [&](TObject*, const QString&, bool& keep) {
    warned = true;
    keep = false;
  };
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  edit->SetText("C:\\ok.txt");
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(line, &in);
  edit->SetText("  C:\\NUL ");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(line, &out);
  EXPECT_TRUE(warned);
  EXPECT_EQ(edit->Text(), "C:\\ok.txt");  // the last valid text is restored
}

TEST_F(FileNameEdit, TypingRefusesCharactersAndAcceptsOneDriveColon) {
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  QTest::keyClicks(line, "c");
  QTest::keyClick(line, '*');
  EXPECT_EQ(edit->Text(), "c");
  EXPECT_EQ(edit->ShownWarning(), edit->WarningMessages.FollowingCharacters);
  EXPECT_TRUE(edit->WarningTimed());
  EXPECT_EQ(edit->Beeps(), 1);
  QTest::keyClick(line, ':');
  EXPECT_EQ(edit->Text(), "c:");
  QTest::keyClick(line, ':');
  EXPECT_EQ(edit->Text(), "c:");
  // The timed warning goes at the fifth tick.
  for (int i = 0; i < 4; ++i) edit->OnTimer();
  EXPECT_FALSE(edit->ShownWarning().isEmpty());
  edit->OnTimer();
  EXPECT_EQ(edit->ShownWarning(), "");
  edit->SetFileNameType(fntFileNameOnly);
  QTest::keyClick(line, '\\');
  EXPECT_EQ(edit->Text(), "c:");
}

TEST_F(FileNameEdit, PasteCleansAndTakesTheFirstLine) {
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  edit->SetFileNameType(fntFileNameOnly);
  QApplication::clipboard()->setText("C:\\docs\\file.txt");
  edit->Paste();
  EXPECT_EQ(edit->Text(), "file.txt");
  edit->SetFileNameType(fntFullName);
  edit->SetText("C:\\");
  line->end(false);
  QApplication::clipboard()->setText("a<b>*c.txt\r\nsecond line");
  edit->Paste();
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
  EXPECT_EQ(edit->ShownWarning(), edit->WarningMessages.FollowingCharacters);
  EXPECT_TRUE(edit->WarningTimed());
  // A handler may refuse the paste.
  edit->OnPaste = [](TObject*, const QString&, bool& allow) { allow = false; };
  edit->Paste();
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
  QString name = "\\\\\\\\srv\\\\\\x";
  EXPECT_TRUE(edit->CorrectingName(name));
  EXPECT_EQ(name, "\\srv\\x");
}

}  // namespace
