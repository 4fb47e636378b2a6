// The file-name edit: its checks on a table of names, typing, pasting and leaving.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMoveEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/orb_file_name_edit.h"
#include "qxtest/files.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

// Drives a file-name edit built on a QLineEdit and reads back its text and shown warning. SetUp
// gives a test a fresh, visible edit and replaces the drive lookup with a fixed one, so results do
// not depend on the drives of the machine. Names are checked directly through CheckFileName, or
// indirectly by keys, clipboard, focus, move and drop events sent to the inner line edit or its
// form. The lookup is set on the class and not on the edit, so it outlives the edit it was set
// for. Dialogs run modally, so the code that answers them is queued before the click that opens
// them.
class FileNameEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because Qt needs a QApplication before any widget is constructed.
    vcl_testing::App();
    // The letter is upper-cased, so "c:" and "C:" give the same drive. Letters other than C, D and
    // E count as drives without a root, which is why F:\clip.flv ends in ErrorDriveName in the
    // table below.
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
    // Child widgets report isVisible() only when their parent is shown, and the button test relies
    // on that.
    edit->show();
  }
  std::unique_ptr<TOrbFileNameEdit> edit;
};

TEST_F(FileNameEdit, ChecksATableOfNames) {
  // Holds the default texts, so the comparisons below need an edit whose own messages are
  // unchanged.
  const TOrbFileNameMessages m;
  struct Case {
    TFileNameType type;
    // Whether a CD drive is acceptable: D:\clip.flv is refused with false and passes with true.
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
  // One edit serves the whole table, so the type and the CD setting are set before the check. An
  // expected empty warning also proves that a good name clears the one left by the row before, as
  // with "C:\my folder\a b.txt" after a refused network name.
  for (const Case& c : cases) {
    edit->SetFileNameType(c.type);
    edit->SetAllowSelectCd(c.cd);
    EXPECT_EQ(edit->CheckFileName(c.name), c.ok) << c.name;
    EXPECT_EQ(edit->ShownWarning(), c.warning) << c.name;
  }
}

TEST_F(FileNameEdit, ReservedWordWarningCanBeSwitchedOff) {
  // Silences the message only: the name is still refused, and OnWarning is still called on
  // leaving.
  edit->Notifications.ReservedWordEnabled = false;
  EXPECT_FALSE(edit->CheckFileName("C:\\NUL"));
  EXPECT_EQ(edit->ShownWarning(), "");
  bool warned = false;
  edit->OnWarning = [&](TObject*, const QString&, bool& keep) {
    warned = true;
    // Clearing keep tells the edit not to leave the bad text in place, which leads to the restored
    // name checked at the end.
    keep = false;
  };
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  // The valid name must be there before the focus comes in, so that there is something to go back
  // to after the bad one.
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
  // The first colon after a single letter makes a drive and is taken; the second is refused and
  // the text stays "c:".
  QTest::keyClick(line, ':');
  EXPECT_EQ(edit->Text(), "c:");
  QTest::keyClick(line, ':');
  EXPECT_EQ(edit->Text(), "c:");
  // The timed warning goes at the fifth tick.
  for (int i = 0; i < 4; ++i) edit->OnTimer();
  // The ticks are made by calling OnTimer directly, so the test need not wait for real time to
  // pass.
  EXPECT_FALSE(edit->ShownWarning().isEmpty());
  edit->OnTimer();
  EXPECT_EQ(edit->ShownWarning(), "");
  // Changing the type leaves the present text alone, but a backslash can no longer be typed, since
  // a bare file name has no folders.
  edit->SetFileNameType(fntFileNameOnly);
  QTest::keyClick(line, '\\');
  EXPECT_EQ(edit->Text(), "c:");
}

TEST_F(FileNameEdit, PasteCleansAndTakesTheFirstLine) {
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  edit->SetFileNameType(fntFileNameOnly);
  // With only a file name allowed, the folder part is cut off and "file.txt" is left.
  QApplication::clipboard()->setText("C:\\docs\\file.txt");
  edit->Paste();
  EXPECT_EQ(edit->Text(), "file.txt");
  edit->SetFileNameType(fntFullName);
  edit->SetText("C:\\");
  // The paste goes in at the cursor, so the cursor is put behind "C:\" to make the clipboard text
  // follow it.
  line->end(false);
  // The line break ends the pasted text, leaving "a<b>*c.txt"; dropping <, > and * gives
  // "abc.txt", and the dropped characters bring up the timed warning.
  QApplication::clipboard()->setText("a<b>*c.txt\r\nsecond line");
  edit->Paste();
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
  EXPECT_EQ(edit->ShownWarning(), edit->WarningMessages.FollowingCharacters);
  EXPECT_TRUE(edit->WarningTimed());
  // A handler may refuse the paste.
  edit->OnPaste = [](TObject*, const QString&, bool& allow) { allow = false; };
  edit->Paste();
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
  // Without the C++ escapes this is four backslashes, srv, three backslashes and x. Each run
  // shrinks to one, the leading run too, so no network prefix survives. The name is changed in
  // place and the result is true.
  QString name = "\\\\\\\\srv\\\\\\x";
  EXPECT_TRUE(edit->CorrectingName(name));
  EXPECT_EQ(name, "\\srv\\x");
}

// The button: OnButtonClick first, then the save dialog (full name) or the folder browser
// (folder), each started from the text and giving its choice back as the text; a bare file
// name has no button.
TEST_F(FileNameEdit, ButtonOpensTheSaveDialogOrTheFolderBrowser) {
  qxtest::TempDir dir;
  const QString root = QString::fromStdString(dir.path());
  ASSERT_TRUE(QDir().mkpath(root + "/videos"));
  ASSERT_TRUE(edit->ButtonMode());
  ASSERT_TRUE(edit->Button()->isVisible());
  EXPECT_LE(edit->LineEdit()->geometry().right(), edit->Button()->geometry().left()) << "the input makes room";
  std::vector<std::string> log;
  edit->OnButtonClick = [&](TObject*) { log.push_back("OnButtonClick"); };
  edit->DialogCaption = "Save as";
  // A root of /tmp/t becomes C:\tmp\t\videos\clip.flv: the text needs a drive and backslashes,
  // while the dialog is expected to open in /tmp/t/videos.
  edit->SetText("C:" + QString(root + "/videos/clip.flv").replace('/', '\\'));
  // Queued before the click because the click does not return until the dialog closes; the timer
  // fires inside the dialog's own event loop. Without it the test would wait for ever.
  QTimer::singleShot(0, [&] {
    QFileDialog* d = edit->SaveDialog();
    log.push_back("dialog");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Save as");
    // Canonical paths are compared so that a symbolic link in the temporary folder's path makes no
    // difference.
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(root + "/videos").canonicalPath());
    d->selectFile(root + "/videos/other.flv");
    // accept() is protected in QFileDialog but public in QDialog, hence the cast; the call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(edit->Button(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(log, (std::vector<std::string>{"OnButtonClick", "dialog"}));
  EXPECT_EQ(edit->Text(), "C:" + QString(root + "/videos/other.flv").replace('/', '\\'));
  // Cancelled: the text stays.
  QTimer::singleShot(0, [&] { edit->SaveDialog()->reject(); });
  QTest::mouseClick(edit->Button(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(edit->Text(), "C:" + QString(root + "/videos/other.flv").replace('/', '\\'));

  edit->SetFileNameType(fntDirectoryName);
  edit->SetText("C:" + QString(root).replace('/', '\\'));
  QTimer::singleShot(0, [&] {
    // The folder browser is found as the active modal widget, not through SaveDialog().
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Save as");
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(root).canonicalPath());
    d->setDirectory(root + "/videos");
    d->selectFile(root + "/videos");
    static_cast<QDialog*>(d)->accept();
  });
  QTest::mouseClick(edit->Button(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(QString(edit->Text()).replace('\\', '/'), "C:" + QDir(root + "/videos").canonicalPath());

  edit->SetFileNameType(fntFileNameOnly);
  EXPECT_FALSE(edit->ButtonMode());
  EXPECT_FALSE(edit->Button()->isVisible());
}

// An untimed warning goes when the form moves or is sized and when the application is
// deactivated or minimised; activating or restoring checks the text again. Only while the
// edit has the focus.
TEST_F(FileNameEdit, FormAndApplicationChangesHideAnUntimedWarning) {
  QWidget form;
  // Owned by the form, which deletes it at the end of the test; the fixture's own edit plays no
  // part here.
  auto* e = new TOrbFileNameEdit(&form);  // the form's child
  form.show();
  QLineEdit* line = e->LineEdit();
  const QString bad = "A:\\x";
  auto enter = [&] {
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(line, &in);
  };
  auto warned = [&] { return e->ShownWarning() == e->WarningMessages.CheckDrive; };
  e->SetText(bad);
  enter();
  ASSERT_TRUE(e->Watching());
  ASSERT_TRUE(warned());
  // Sent by hand to the form, not to the edit, to show that the edit follows its form's events.
  QMoveEvent move(QPoint(10, 10), QPoint(0, 0));
  QApplication::sendEvent(&form, &move);
  EXPECT_FALSE(warned()) << "form moved";
  e->ApplicationActivate();
  EXPECT_TRUE(warned()) << "activation checks again";
  QResizeEvent size(QSize(300, 200), QSize(200, 100));
  QApplication::sendEvent(&form, &size);
  EXPECT_FALSE(warned()) << "form sized";
  e->ApplicationRestore();
  EXPECT_TRUE(warned());
  e->ApplicationDeactivate();
  EXPECT_FALSE(warned());
  // Brings the warning back first, so that minimising has something to hide.
  e->ApplicationActivate();
  e->ApplicationMinimize();
  EXPECT_FALSE(warned());
  // The form's own minimising and restoring.
  form.setWindowState(Qt::WindowMinimized);
  // The event carries the old state and the new one is read from the widget, so setWindowState
  // comes before it, here and for restoring.
  QWindowStateChangeEvent minimized(Qt::WindowNoState);
  QApplication::sendEvent(&form, &minimized);
  EXPECT_FALSE(warned());
  form.setWindowState(Qt::WindowNoState);
  QWindowStateChangeEvent restored(Qt::WindowMinimized);
  QApplication::sendEvent(&form, &restored);
  EXPECT_TRUE(warned()) << "restored";
  // A window change of focus is no leaving; a real leaving ends the handling.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(line, &away);
  EXPECT_TRUE(e->Watching());
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(line, &out);
  EXPECT_FALSE(e->Watching());
  // Setting a bad text still shows its warning without the focus, but the same move event no
  // longer hides it.
  e->SetText("B:\\y");
  ASSERT_TRUE(warned());
  QApplication::sendEvent(&form, &move);
  EXPECT_TRUE(warned()) << "not watched after leaving";
}

}  // namespace

namespace {

// The edit menu's Cut and Paste are the edit's own, with the handlers and the cleaning, as
// the keys are; text dragged onto the edit is refused, as it would bypass the cleaning.
TEST_F(FileNameEdit, MenuPasteAndCutAreTheEditsOwnAndDropsAreRefused) {
  QLineEdit* line = edit->LineEdit();
  line->setFocus();
  edit->SetText("C:\\");
  line->end(false);
  QApplication::clipboard()->setText("a<b>*c.txt\nsecond line");
  // Opens the context menu as a right click would and triggers the action for the given key. The
  // signal returns with the menu still open, so the menu must not block.
  auto trigger = [&](QKeySequence::StandardKey key) {
    Q_EMIT line->customContextMenuRequested(QPoint(2, 2));
    QMenu* menu = nullptr;
    // Takes the visible menu, since one from an earlier call may still be a child of the line
    // edit.
    for (QMenu* m : line->findChildren<QMenu*>())
      if (m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    // Qt menu texts carry the shortcut after a tab, so the action is found whatever its label
    // says.
    const QString shortcut = '\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* found = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().endsWith(shortcut)) found = a;
    ASSERT_NE(found, nullptr);
    found->trigger();
    menu->close();
  };
  trigger(QKeySequence::Paste);
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
  EXPECT_EQ(edit->ShownWarning(), edit->WarningMessages.FollowingCharacters);
  int cuts = 0;
  edit->OnCut = [&](TObject*, const QString&, bool& allow) {
    ++cuts;
    allow = false;
  };
  // Selects "abc" in "C:\abc.txt", so a cut that went through would change the text.
  line->setSelection(3, 3);
  trigger(QKeySequence::Cut);
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(edit->Text(), "C:\\abc.txt") << "the handler refused the cut";

  QMimeData data;
  // Holds * and ?, which a file name may not contain, so a drop that got in would show in the
  // text.
  data.setText("x*y?.txt");
  const QPoint at(5, line->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(line, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(line, &drop);
  EXPECT_EQ(edit->Text(), "C:\\abc.txt");
}

}  // namespace
