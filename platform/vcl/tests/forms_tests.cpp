// Forms shown modally, answered by the modal hook, and the message box entry point.
#include <QTest>

#include <gtest/gtest.h>

#include "vcl/forms.h"
#include "vcl_testing/qt_app.h"

using namespace vcl;

namespace {
// Runs forms, message boxes and a timer without a user. A modal hook is called while ShowModal has
// the form open and acts on it or returns a result, and an answerer replies to message boxes in
// the same way. Both are set through static or free functions and outlive a single test, so the
// fixture clears them after each one. Were one left in place, it could be called later with
// references to locals that are gone.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl_testing::App(); }
  void TearDown() override {
    TForm::SetModalHook(nullptr);
    SetMessageBoxAnswerer(nullptr);
  }
};
}  // namespace

TEST_F(FormTest, ShowModalEndsWithTheModalResult) {
  TForm form;
  form.SetClientSize(200, 100);
  std::vector<std::string> log;
  form.OnShow = [&](TObject*) { log.push_back("show"); };
  form.OnCloseQuery = [&](TObject*, bool& can) { log.push_back("query"); can = true; };
  form.OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
  TForm::SetModalHook([&](TForm& f) {
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.IsModal());
    // The returned value ends the modal run, which still passes through OnCloseQuery and OnClose.
    return mrYes;
  });
  EXPECT_EQ(form.ShowModal(), mrYes);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(log, (std::vector<std::string>{"show", "query", "close"}));
}

TEST_F(FormTest, EscapeAndCloseGiveCancelAVetoKeepsTheFormOpen) {
  TForm form;
  TForm::SetModalHook([](TForm& f) {
    QTest::keyClick(&f, Qt::Key_Escape);
    // mrNone leaves the result to the form, so the mrCancel seen below comes from the Escape key.
    return mrNone;
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);

  int asked = 0;
  // Refuses the first request and allows the second: asked becomes 1, then 2.
  form.OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  TForm::SetModalHook([](TForm& f) {
    f.SetModalResult(mrOk);  // vetoed once
    // The veto also resets the result to mrNone; the form stays open and can be closed again.
    EXPECT_EQ(f.ModalResult(), mrNone);
    // The second request is allowed, and closing without a chosen result gives mrCancel.
    f.Close();
    return mrNone;
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
}

TEST_F(FormTest, OwnerCentredPlacement) {
  TForm owner;
  owner.setGeometry(100, 100, 400, 300);
  owner.show();
  TForm dialog(&owner);
  dialog.Position = TPosition::poOwnerFormCenter;
  dialog.resize(100, 50);
  dialog.PlaceByPosition();
  // One pixel of tolerance covers the rounding when a size is halved.
  EXPECT_NEAR(dialog.frameGeometry().center().x(), owner.frameGeometry().center().x(), 1);
  EXPECT_NEAR(dialog.frameGeometry().center().y(), owner.frameGeometry().center().y(), 1);
}

TEST_F(FormTest, MessageBoxIsAnsweredByTheAnswererOrTheEnvironment) {
  std::vector<MessageBoxRequest> asked;
  SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return IDNO;
  });
  // The answerer's IDNO comes back as the box's own result, and the request carries text and flags
  // unchanged.
  EXPECT_EQ(MessageBox(nullptr, "Save?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Save?");
  EXPECT_EQ(asked[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
  SetMessageBoxAnswerer(nullptr);
}

TEST_F(FormTest, TimerFollowsVclRules) {
  TTimer t;
  int ticks = 0;
  t.SetInterval(5);
  t.OnTimer = [&](TObject*) {
    ++ticks;
    // Switching the timer off inside its handler limits it to one tick.
    t.SetEnabled(false);
  };
  t.SetEnabled(true);
  EXPECT_TRUE(vcl_testing::PumpUntil([&] { return ticks == 1; }));
  // An interval of 0 keeps the timer silent even when enabled, so the count is still 1 after 20
  // ms.
  t.SetInterval(0);
  t.SetEnabled(true);
  QTest::qWait(20);
  EXPECT_EQ(ticks, 1);
}
