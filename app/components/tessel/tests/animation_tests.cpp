// The animation scheduler on a clock driven by hand, and the real clock's ticks on the GUI thread.
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "tessel/tesselanimation.h"

namespace {

// Stands in for real time: nothing fires until a test calls Tick, so the test decides exactly how
// many clock ticks happen. The fields are public so that tests can read the interval and the
// on/off state the manager has set.
class FakeClock : public TesselClock {
 public:
  int Interval() const override { return interval; }
  bool Enabled() const override { return enabled; }
  void SetInterval(int ms) override {
    // An interval below 1 is ignored and the previous one stays in force.
    if (ms >= 1) interval = ms;
  }
  void SetEnabled(bool on) override { enabled = on; }
  // One tick of the clock, when it runs.
  void Tick() {
    if (enabled && OnTimer) OnTimer(this);
  }
  int interval = 1000;
  bool enabled = false;
};

// The manager owns the clock, so the raw pointer is valid only while the manager lives. The
// destructor detaches the connector while the manager still exists, since members are destroyed
// only after its body has run.
struct Scheduler {
  Scheduler() {
    auto c = std::make_unique<FakeClock>();
    // The pointer has to be taken before the move below, which leaves c empty.
    clock = c.get();
    manager = std::make_unique<TesselAnimationManager>(std::move(c));
    connector.AttachToManager(manager.get());
  }
  ~Scheduler() { connector.DetachManager(); }
  FakeClock* clock;
  std::unique_ptr<TesselAnimationManager> manager;
  TesselAnimationConnector connector;
};

TEST(Animation, MultiplierTakesOnlyPowersOfTwo) {
  struct Case {
    int value;
    // Anything that is not a positive power of two becomes 8 rather than the nearest power: 3
    // gives 8, not 2 or 4. 1 << 30 is the largest power of two an int can hold.
    int expected;
  } cases[] = {{6, 8}, {0, 8}, {-4, 8}, {1, 1}, {16, 16}, {1 << 30, 1 << 30}, {3, 8}};
  for (const Case& c : cases) {
    TesselAnimation a;
    a.SetIntervalMultiplier(c.value);
    EXPECT_EQ(a.IntervalMultiplier(), c.expected) << c.value;
  }
}

// An animation that stops itself, or stops another, during a tick: every animation still playing
// gets its tick of that clock tick, and on its own multiple only.
TEST(Animation, StoppingDuringATickCostsTheOthersNoTick) {
  Scheduler s;
  TesselAnimation first, second, third;
  int ticks[3] = {0, 0, 0};
  first.SetIntervalMultiplier(1);
  second.SetIntervalMultiplier(1);
  third.SetIntervalMultiplier(2);
  first.OnTick = [&](TesselAnimation* a) {
    // Stops from inside its own handler, so the set of playing animations changes while the
    // manager is still serving that tick. The third is also due on this second tick.
    if (++ticks[0] == 2) a->Stop();
  };
  second.OnTick = [&](TesselAnimation*) { ++ticks[1]; };
  third.OnTick = [&](TesselAnimation*) { ++ticks[2]; };
  for (TesselAnimation* a : {&first, &second, &third}) {
    a->Connect(&s.connector);
    a->Play();
  }
  // The smallest multiplier playing is 1, which gives 10 ms. The third, at 2, is due every 20 ms,
  // so on ticks 2 and 4.
  ASSERT_EQ(s.clock->interval, 10);
  for (int i = 0; i < 4; ++i) s.clock->Tick();
  EXPECT_EQ(ticks[0], 2);
  EXPECT_EQ(ticks[1], 4);  // also on the tick where the first stopped
  EXPECT_EQ(ticks[2], 2);  // every second tick, the stop not counting as a new start
  for (TesselAnimation* a : {&first, &second, &third}) a->Disconnect();
}

TEST(Animation, PlaysEveryEightyMillisecondsAndCounts) {
  Scheduler s;
  TesselAnimation a;
  int ticks = 0;
  a.OnTick = [&](TesselAnimation*) { ++ticks; };
  a.Connect(&s.connector);
  a.Play();
  EXPECT_TRUE(s.clock->enabled);
  // No multiplier was set, so the default of 8 applies: 8 times 10 ms. Five ticks then make the
  // 400 ms that GetTime reports.
  EXPECT_EQ(s.clock->interval, 80);
  for (int i = 0; i < 5; ++i) s.clock->Tick();
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(a.GetTime(), 400);
  a.Pause();
  // Pausing keeps the count, so playing again goes on from 5 to 6, while Stop resets it to 0.
  // Either one switches the clock off when nothing else is playing.
  EXPECT_EQ(a.Count, 5);
  EXPECT_FALSE(s.clock->enabled);
  a.Play();
  s.clock->Tick();
  EXPECT_EQ(a.Count, 6);
  a.Stop();
  EXPECT_EQ(a.Count, 0);
  EXPECT_FALSE(s.clock->enabled);
}

TEST(Animation, PlayWithoutManagerLeavesItStopped) {
  TesselAnimation a;
  a.Play();
  EXPECT_EQ(a.GetState(), TesselAnimation::Stopped);
}

TEST(Animation, ClockRunsAtTheFastestPeriod) {
  Scheduler s;
  TesselAnimation fast, slow;
  fast.SetIntervalMultiplier(4);
  slow.SetIntervalMultiplier(8);
  fast.Connect(&s.connector);
  slow.Connect(&s.connector);
  slow.Play();
  fast.Play();
  // Multiplier 4 gives 40 ms and 8 gives 80 ms, so the slow one is served on every second tick: 2
  // of 4.
  EXPECT_EQ(s.clock->interval, 40);
  for (int i = 0; i < 4; ++i) s.clock->Tick();
  EXPECT_EQ(fast.Count, 4);
  EXPECT_EQ(slow.Count, 2);
  fast.Stop();
  // With the fast one gone the clock slows to 80 ms and the elapsed count starts again from zero,
  // so the very next tick is due for the slow one.
  EXPECT_EQ(s.clock->interval, 80);
  EXPECT_EQ(s.manager->Elapsed(), 0u);
  s.clock->Tick();
  EXPECT_EQ(slow.Count, 3);
  slow.Stop();
  EXPECT_FALSE(s.clock->enabled);
  slow.Play();
  EXPECT_TRUE(s.clock->enabled);
  EXPECT_EQ(s.clock->interval, 80);
}

TEST(Animation, DestroyingConnectorOrAnimationLeavesNoTrace) {
  Scheduler s;
  TesselAnimation kept;
  {
    // Declared after kept, so it is destroyed first, while kept is still playing. It must stop
    // kept and clear its pointers, or they would dangle.
    TesselAnimationConnector own;
    own.AttachToManager(s.manager.get());
    kept.Connect(&own);
    kept.Play();
    {
      TesselAnimation gone;
      gone.Connect(&own);
      gone.Play();
      EXPECT_EQ(s.manager->PlayingList().size(), 2u);
    }
    EXPECT_EQ(s.manager->PlayingList().size(), 1u);
  }
  EXPECT_EQ(kept.Connector, nullptr);
  EXPECT_EQ(kept.Manager, nullptr);
  EXPECT_EQ(kept.GetState(), TesselAnimation::Stopped);
  EXPECT_TRUE(s.manager->PlayingList().empty());
  EXPECT_TRUE(s.manager->IdleList().empty());
}

TEST(Animation, ThreadTimerTicksOnTheCreatingThread) {
  TesselAnimationManager manager;
  TesselAnimationConnector connector;
  connector.AttachToManager(&manager);
  TesselAnimation a;
  a.SetIntervalMultiplier(1);
  QThread* seen = nullptr;
  a.OnTick = [&](TesselAnimation*) { seen = QThread::currentThread(); };
  a.Connect(&connector);
  a.Play();
  // qWaitFor processes events while it waits, which lets ticks reach this thread; a plain sleep
  // would block them. It gives up after 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Count >= 3; }, 5000));
  EXPECT_EQ(seen, QCoreApplication::instance()->thread());
  a.Stop();
  connector.DetachManager();
}

TEST(Animation, SlowHandlerDelaysTicksInsteadOfQueueingThem) {
  TesselThreadTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](TesselClock*) {
    ++ticks;
    // Three calls take about 90 ms at a 1 ms interval. If missed ticks were queued, dozens would
    // be waiting, and about three more would run during the 100 ms wait below, breaking the limit
    // of one.
    QThread::msleep(30);  // a handler slower than the interval
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
  timer.SetEnabled(false);
  const int after = ticks;
  // At most the one tick already in flight arrives after switching off.
  QTest::qWait(100);
  EXPECT_LE(ticks, after + 1);
}

}  // namespace
