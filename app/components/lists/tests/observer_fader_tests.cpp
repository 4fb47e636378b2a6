// The message observer (order of notices around the widget's own handling, several observers
// on one widget, a destroyed target) and the form fader (alpha steps, the overlay following
// its owner, the texture tile and the blur).
#include <QApplication>
#include <QResizeEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "lists/orb_form_fader.h"
#include "lists/orb_message_observer.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

// A widget that logs its own handling of resize events.
class Logged : public QWidget {
 public:
  explicit Logged(std::vector<std::string>* log) : log_(log) {}

 protected:
  void resizeEvent(QResizeEvent*) override { log_->push_back("widget"); }

 private:
  std::vector<std::string>* log_;
};

TEST(MessageObserver, NoticesBeforeAndAfterInAttachOrder) {
  vcl_testing::App();
  std::vector<std::string> log;
  Logged w(&log);
  QWidget other;
  TOrbMessageObserver a, b, c;
  auto hook = [&](TOrbMessageObserver& o, const std::string& name) {
    o.OnWndProcEnter = [&log, name](QObject*, QEvent* e) {
      if (e->type() == QEvent::Resize) log.push_back(name + " enter");
    };
    o.OnWndProcExit = [&log, name](QObject*, QEvent* e) {
      if (e->type() == QEvent::Resize) log.push_back(name + " exit");
    };
  };
  hook(a, "a");
  hook(b, "b");
  hook(c, "c");
  a.SetTarget(&w);
  b.SetTarget(&w);
  c.SetTarget(&other);  // another widget's observer never hears w
  QResizeEvent e(QSize(10, 10), QSize(5, 5));
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"a enter", "b enter", "widget", "a exit", "b exit"}));
  c.SetTarget(&w);
  a.SetTarget(nullptr);  // b becomes the primary, c follows it
  log.clear();
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"b enter", "c enter", "widget", "b exit", "c exit"}));
  EXPECT_TRUE(b.Enabled());
  b.SetEnabled(false);
  EXPECT_FALSE(b.Enabled());
  log.clear();
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"c enter", "widget", "c exit"}));
  b.SetEnabled(true);
  EXPECT_TRUE(b.Enabled());
  EXPECT_EQ(TOrbMessageObserver::ObserversOf(&w).size(), 2u);
}

TEST(MessageObserver, DestroyedTargetIsForgottenButTheObserverStaysCounted) {
  vcl_testing::App();
  const int before = TOrbMessageObserver::ObserverCount();
  TOrbMessageObserver o;
  auto* w = new QWidget;
  o.SetTarget(w);
  EXPECT_TRUE(o.Initialized());
  EXPECT_EQ(TOrbMessageObserver::ObserverCount(), before + 1);
  delete w;
  EXPECT_EQ(o.Target(), nullptr);
  EXPECT_TRUE(o.Initialized()) << "initialized until disabled or retargeted";
  EXPECT_EQ(TOrbMessageObserver::ObserverCount(), before + 1);
  // Retargeting ends the old state and starts a new one; disabling ends it.
  QWidget second;
  o.SetTarget(&second);
  EXPECT_TRUE(o.Initialized());
  EXPECT_EQ(TOrbMessageObserver::ObserverCount(), before + 1);
  o.SetEnabled(false);
  EXPECT_FALSE(o.Initialized());
  EXPECT_EQ(TOrbMessageObserver::ObserverCount(), before);
  // The same after a destroyed target: disabling uncounts it.
  o.SetEnabled(true);
  auto* third = new QWidget;
  o.SetTarget(third);
  delete third;
  o.SetEnabled(false);
  EXPECT_EQ(TOrbMessageObserver::ObserverCount(), before);
}

// A filter of the widget's own, installed before or after the observers, hears every event
// once in Qt's order, and one that takes the event keeps it from the widget but not from the
// observers' exit notice.
class LoggingFilter : public QObject {
 public:
  LoggingFilter(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  bool take = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Resize) return false;
    log_->push_back(name_);
    return take;
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(MessageObserver, OtherEventFiltersOfTheWidgetAreNotBypassed) {
  vcl_testing::App();
  std::vector<std::string> log;
  Logged w(&log);
  LoggingFilter earlier(&log, "earlier"), later(&log, "later");
  w.installEventFilter(&earlier);
  TOrbMessageObserver o;
  o.OnWndProcEnter = [&](QObject*, QEvent* e) { if (e->type() == QEvent::Resize) log.push_back("enter"); };
  o.OnWndProcExit = [&](QObject*, QEvent* e) { if (e->type() == QEvent::Resize) log.push_back("exit"); };
  o.SetTarget(&w);
  w.installEventFilter(&later);
  QResizeEvent e(QSize(10, 10), QSize(5, 5));
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"later", "enter", "earlier", "widget", "exit"}));
  log.clear();
  earlier.take = true;
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"later", "enter", "earlier", "exit"}));
  log.clear();
  earlier.take = false;
  later.take = true;  // taken before the observers: they hear nothing
  QApplication::sendEvent(&w, &e);
  EXPECT_EQ(log, (std::vector<std::string>{"later"}));
}

TEST(FormFader, BlendFadesInAndOutInFifteenSteps) {
  vcl_testing::App();
  QWidget form;
  form.resize(200, 120);
  form.show();
  TOrbFormFader fader;
  fader.SetOwner(&form);
  fader.Show();
  ASSERT_NE(fader.FadeForm(), nullptr);
  EXPECT_TRUE(fader.FadeForm()->isVisible());
  EXPECT_EQ(fader.FadeForm()->size(), form.size());
  std::vector<int> in;
  while (fader.TimerActive()) {
    fader.ProcessTimer();
    if (fader.TimerActive()) in.push_back(fader.AlphaBlendValue());
  }
  ASSERT_EQ(in.size(), 15u);
  EXPECT_EQ(in.front(), 12);
  EXPECT_EQ(in[1], 24);
  EXPECT_EQ(in.back(), 180);
  fader.Hide();
  std::vector<int> out;
  while (fader.TimerActive()) {
    fader.ProcessTimer();
    out.push_back(fader.AlphaBlendValue());
  }
  EXPECT_EQ(out.front(), 168);
  EXPECT_EQ(out.back(), 0);
  EXPECT_FALSE(fader.FadeForm()->isVisible());
  // A fade time that is no multiple of 20 still ends.
  fader.FadeTime = 50;
  fader.Show();
  int ticks = 0;
  while (fader.TimerActive() && ticks < 100) {
    fader.ProcessTimer();
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);  // three steps of fading in, one to stop
}

// The covered control and the fade state read back as set, and a fade of any length, from
// INT_MIN to INT_MAX milliseconds, ends at the full alpha in its whole number of ticks.
TEST(FormFader, OwnerHidingAndFadeTimesAtTheLimits) {
  vcl_testing::App();
  TOrbFormFader fader;
  EXPECT_EQ(fader.Owner(), nullptr);
  EXPECT_TRUE(fader.Hiding());
  EXPECT_EQ(fader.FadeTime, 300);
  EXPECT_EQ(fader.FadeEffect, enBlend);
  EXPECT_EQ(fader.TargetAlpha(), 254);
  EXPECT_EQ(fader.AlphaBlendValue(), 0);
  QWidget form;
  form.resize(120, 80);
  form.show();
  {
    auto* gone = new QWidget(&form);
    fader.SetOwner(gone);
    EXPECT_EQ(fader.Owner(), gone);
    delete gone;
    EXPECT_EQ(fader.Owner(), nullptr);
  }
  fader.SetOwner(nullptr);
  EXPECT_EQ(fader.Owner(), nullptr);
  fader.SetOwner(&form);
  EXPECT_EQ(fader.Owner(), &form);
  for (auto [time, ticks] : std::initializer_list<std::pair<int, int>>{
           {INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {19, 1}, {20, 1}, {21, 2}, {300, 15}}) {
    SCOPED_TRACE(time);
    fader.FadeTime = time;
    fader.Show();
    EXPECT_FALSE(fader.Hiding());
    int steps = 0;
    while (fader.TimerActive() && steps < 100) {
      fader.ProcessTimer();
      steps += fader.TimerActive();
    }
    EXPECT_EQ(steps, ticks);
    EXPECT_EQ(fader.AlphaBlendValue(), 180);
    fader.Hide();
    EXPECT_TRUE(fader.Hiding());
    for (int k = 0; fader.TimerActive() && k < 100; ++k) fader.ProcessTimer();
    EXPECT_FALSE(fader.TimerActive());
    EXPECT_FALSE(fader.FadeForm()->isVisible());
  }
  // A fade of INT_MAX ms rises by a 107374182nd of the alpha a tick, and falls back.
  fader.FadeTime = INT_MAX;
  fader.Show();
  for (int k = 0; k < 3; ++k) fader.ProcessTimer();
  EXPECT_TRUE(fader.TimerActive());
  EXPECT_EQ(fader.AlphaBlendValue(), 0);
  fader.Hide();
  EXPECT_EQ(fader.AlphaBlendValue(), 180);
  fader.ProcessTimer();
  EXPECT_EQ(fader.AlphaBlendValue(), 179);
  EXPECT_TRUE(fader.Hiding());
}

TEST(FormFader, OverlayFollowsTheOwnerAndTextureTiles) {
  vcl_testing::App();
  QWidget form;
  form.resize(200, 120);
  auto* panel = new QWidget(&form);
  panel->setGeometry(20, 10, 100, 60);
  form.show();
  TOrbFormFader fader;
  fader.FadeEffect = enTexture;
  fader.SetOwner(panel);
  fader.Show();
  panel->resize(150, 80);
  EXPECT_EQ(fader.FadeForm()->size(), QSize(150, 80));
  EXPECT_EQ(fader.FadeForm()->pos(), panel->mapToGlobal(QPoint(0, 0)));
  EXPECT_EQ(fader.Picture().size(), QSize(150, 80));
  EXPECT_EQ(fader.TargetAlpha(), 180);
  QImage tile = TOrbFormFader::BackgroundTile();
  EXPECT_EQ(qGray(tile.pixel(0, 0)), 102);
  EXPECT_EQ(qGray(tile.pixel(9, 0)), 117);
  EXPECT_EQ(qGray(tile.pixel(8, 1)), 117);  // stripes rise to the right
  EXPECT_EQ(qGray(tile.pixel(20, 0)), 102);
  EXPECT_EQ(fader.Picture().pixel(45, 7), tile.pixel(5, 7));
}

TEST(FormFader, BlurSpreadsSevenWideAndDarkens) {
  std::vector<uint8_t> px(20 * 20 * 4, 0);
  auto at = [&](int x, int y) { return int(px[(size_t(y) * 20 + x) * 4]); };
  // One bright pixel in row 10 (rows run bottom-up in the buffer, as the blur takes them).
  px[(size_t(10) * 20 + 10) * 4] = 250;
  TOrbFormFader::BlurAndDarken(px.data(), 20, 20);
  EXPECT_GT(at(10, 10), 0);
  EXPECT_GT(at(7, 10), 0);   // three taps to the left
  EXPECT_EQ(at(6, 10), 0);   // beyond them
  EXPECT_GT(at(10, 7), 0);   // three rows away
  EXPECT_EQ(at(10, 6), 0);
  EXPECT_EQ(at(10, 2), 0);   // the first rows are not filtered downward
  std::vector<uint8_t> flat(4 * 4, 200);
  TOrbFormFader::BlurAndDarken(flat.data(), 1, 4);
  EXPECT_EQ(flat[0], uint8_t(int(175 * 0.7)));  // 7 x 200 >> 3, darkened
}

}  // namespace
