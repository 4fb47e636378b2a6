// The file-name edit on a real X server: the X selection pasted by the middle button, the
// clipboard keys of a read-only edit, and its warnings as they show and go with real timers.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "lists/orb_file_name_edit.h"
#include "qxtest/tools.h"
#include "x11_testing.h"

using namespace orb;
using lists_x11::VisibleHint;

namespace {

class FileNameEditX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    LISTS_REQUIRE_X11();
    saved = TOrbFileNameEdit::DriveTypeOf;
    TOrbFileNameEdit::DriveTypeOf = [](QChar d) { return d.toUpper() == 'C' ? int(DRIVE_FIXED) : int(DRIVE_NO_ROOT_DIR); };
    edit = std::make_unique<TOrbFileNameEdit>();
    edit->setGeometry(100, 100, 300, 24);
    edit->show();
    edit->activateWindow();
    lists_x11::WaitExposed(edit.get());
    edit->LineEdit()->setFocus();
  }
  void TearDown() override {
    edit.reset();
    TOrbFileNameEdit::DriveTypeOf = saved;
    lists_x11::TakeSelectionBack();
  }
  std::function<int(QChar)> saved;
  std::unique_ptr<TOrbFileNameEdit> edit;
};

// A middle click pastes what another program has selected, cleaned and warned about as any
// paste, and through OnPaste; a read-only edit takes none.
TEST_F(FileNameEditX11, MiddleClickPastesTheSelectionThroughTheChecks) {
  QXTEST_REQUIRE_TOOL("xclip");
  ASSERT_TRUE(lists_x11::SelectElsewhere("x<y>*z?.flv"));
  QLineEdit* line = edit->LineEdit();
  edit->SetText("C:\\");
  QStringList offered;
  edit->OnPaste = [&](TObject*, const QString& text, bool&) { offered << text; };
  const QPoint end(line->width() - 4, line->height() / 2);
  QTest::mouseClick(line, Qt::MiddleButton, {}, end);
  EXPECT_EQ(edit->Text(), "C:\\xyz.flv");
  EXPECT_EQ(offered, QStringList{"x<y>*z?.flv"});
  EXPECT_EQ(edit->Beeps(), 1);
  EXPECT_TRUE(edit->WarningTimed());
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint() == edit->WarningMessages.FollowingCharacters; }));
  // Refused by the handler: unchanged.
  edit->OnPaste = [](TObject*, const QString&, bool& allow) { allow = false; };
  QTest::mouseClick(line, Qt::MiddleButton, {}, end);
  EXPECT_EQ(edit->Text(), "C:\\xyz.flv");
  edit->OnPaste = nullptr;
  edit->SetReadOnly(true);
  QTest::mouseClick(line, Qt::MiddleButton, {}, end);
  EXPECT_EQ(edit->Text(), "C:\\xyz.flv");
}

// In a text longer than the edit, scrolled to its start, a middle click at the right edge
// pastes where the click lands, inside the text, not at its end.
TEST_F(FileNameEditX11, MiddleClickPastesWhereTheClickLandsInALongText) {
  QXTEST_REQUIRE_TOOL("xclip");
  QLineEdit* line = edit->LineEdit();
  QString text = "C:\\";
  while (line->fontMetrics().horizontalAdvance(text) < 3 * line->width()) text += "folder\\";
  text += "b";
  edit->SetText(text);
  line->setSelection(2, 1);  // scrolls the view back to the start
  const QPoint edge(line->width() - 2, line->height() / 2);
  const int at = line->cursorPositionAt(edge);
  ASSERT_GT(at, 0);
  ASSERT_LT(at, text.size() - 1);
  ASSERT_TRUE(lists_x11::SelectElsewhere("\\\\srv\\share\\f"));
  QTest::mouseClick(line, Qt::MiddleButton, {}, edge);
  QString expected = text.left(at) + "\\\\srv\\share\\f" + text.mid(at);
  expected.replace(QRegularExpression("\\\\+"), "\\");  // runs of backslashes become one
  EXPECT_EQ(edit->Text(), expected);
  EXPECT_TRUE(edit->Text().endsWith("folder\\b")) << edit->Text().toStdString();
}

// A read-only edit is changed by none of the clipboard keys, and its handlers hear of none.
TEST_F(FileNameEditX11, ReadOnlyEditTakesNoCutOrPaste) {
  QLineEdit* line = edit->LineEdit();
  QApplication::clipboard()->setText("C\\other.txt");
  edit->SetText("C:\\keep.txt");
  edit->SetReadOnly(true);
  int heard = 0;
  edit->OnCut = edit->OnPaste = [&](TObject*, const QString&, bool&) { ++heard; };
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{Qt::Key_V, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier},
              {Qt::Key_Insert, Qt::ShiftModifier}, {Qt::Key_Delete, Qt::ShiftModifier}};
  for (const auto& k : keys) {
    line->selectAll();
    QTest::keyClick(line, k.key, k.mods);
    line->end(false);
    QTest::keyClick(line, k.key, k.mods);
    EXPECT_EQ(edit->Text(), "C:\\keep.txt") << QKeySequence(k.key | k.mods).toString().toStdString();
  }
  edit->Cut();
  edit->Paste();
  EXPECT_EQ(edit->Text(), "C:\\keep.txt");
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(QApplication::clipboard()->text(), "C\\other.txt");
}

// A bare file name takes no colon, typed or pasted; a full name keeps a pasted drive colon.
TEST_F(FileNameEditX11, PastedDriveColonOnlyWhereATypedOneIsTaken) {
  const struct {
    TFileNameType type;
    const char* pasted;
    const char* text;
    bool corrected;
  } cases[] = {{fntFileNameOnly, "C:file.txt", "Cfile.txt", true},
               {fntFileNameOnly, "C:\\docs\\file.txt", "file.txt", true},
               {fntFullName, "C:\\file.txt", "C:\\file.txt", false},
               {fntDirectoryName, "D:\\x:y", "D:\\xy", true}};
  for (const auto& c : cases) {
    edit->SetText("");
    edit->SetFileNameType(c.type);
    const int beeps = edit->Beeps();
    QApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(edit->LineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), c.text) << c.pasted;
    EXPECT_EQ(edit->Beeps() - beeps, c.corrected ? 1 : 0) << c.pasted;
  }
  edit->SetFileNameType(fntFileNameOnly);
  edit->SetText("C");
  edit->LineEdit()->end(false);
  QTest::keyClick(edit->LineEdit(), ':');
  EXPECT_EQ(edit->Text(), "C");
}

// Typed at an ordinary pace, every key that leaves a faulty name shows its warning at once; a
// timed warning stays about five seconds and an untimed one until the next check.
TEST_F(FileNameEditX11, WarningsShowAtOnceAndStayTheirTime) {
  QLineEdit* line = edit->LineEdit();
  const TOrbFileNameMessages m;
  QTest::keyClick(line, 'A');
  QTest::qWait(120);
  EXPECT_EQ(VisibleHint(), "") << "one character is valid";
  for (char c : {':', '\\', 'x'}) {
    QTest::keyClick(line, c);
    QTest::qWait(120);
    EXPECT_EQ(VisibleHint(), m.CheckDrive) << "after " << c;
  }
  EXPECT_EQ(edit->Text(), "A:\\x");
  QTest::keyClick(line, '*');
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint() == m.FollowingCharacters; }));
  QTest::qWait(3500);
  EXPECT_EQ(VisibleHint(), m.FollowingCharacters) << "a timed warning stays about five seconds";
  // At the fifth tick the text is checked again: the untimed warning takes its place and stays.
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint() == m.CheckDrive; }, 4000));
  QTest::qWait(1500);
  EXPECT_EQ(VisibleHint(), m.CheckDrive);
  // The warning goes with its reason.
  QTest::keyClick(line, Qt::Key_Home);
  QTest::keyClick(line, Qt::Key_Delete);
  QTest::keyClick(line, 'C');
  EXPECT_EQ(edit->Text(), "C:\\x");
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint().isEmpty(); }));
  edit->SetText("A:\\y");
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint() == m.CheckDrive; }));
  edit->hide();
  EXPECT_TRUE(lists_x11::PumpUntil([&] { return VisibleHint().isEmpty(); })) << "the edit no longer shows";
}

}  // namespace
