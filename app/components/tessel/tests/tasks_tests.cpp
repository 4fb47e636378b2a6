// The task engine: caller and worker modes, reports on the GUI thread, bounded stop, failures.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "tessel/tesseltasks.h"

namespace {

std::atomic<int> g_alive{0};

class CountingTask : public TesselTask {
 public:
  explicit CountingTask(int sleepMs = 0, bool result = true, bool throws = false)
      : sleepMs_(sleepMs), result_(result), throws_(throws) {
    ++g_alive;
  }
  ~CountingTask() override { --g_alive; }
  bool Process() override {
    ++runs;
    thread = QThread::currentThread();
    if (sleepMs_) QThread::msleep(sleepMs_);
    if (throws_) throw 1;
    return result_;
  }
  std::atomic<int> runs{0};
  QThread* thread = nullptr;

 private:
  int sleepMs_;
  bool result_, throws_;
};

struct Journal {
  explicit Journal(TesselTaskProcessor& p) {
    p.OnStart = [this](TesselTaskProcessor*) { log.push_back("start"), threads.push_back(QThread::currentThread()); };
    p.OnTaskComplete = [this](TesselTaskProcessor*, TesselTask*) {
      log.push_back("task"), threads.push_back(QThread::currentThread());
    };
    p.OnFinish = [this](TesselTaskProcessor*) { log.push_back("finish"), threads.push_back(QThread::currentThread()); };
  }
  std::vector<std::string> log;
  std::vector<QThread*> threads;
};

TEST(Tasks, CallerAutoRunsInsideAdd) {
  TesselTaskProcessor p;
  Journal j(p);
  auto* t = new CountingTask;
  p.PendingTasks()->Add(t);
  EXPECT_EQ(j.log, (std::vector<std::string>{"start", "task", "finish"}));
  EXPECT_TRUE(t->Done);
  EXPECT_EQ(t->thread, QThread::currentThread());
  EXPECT_EQ(t->RefCount(), 1);
  t->Release();
}

TEST(Tasks, ThreadManualRunsAllOnOneWorkerAndReportsOnTheGuiThread) {
  TesselTaskProcessor p;
  p.SetProcessingMode(tpmThreadManual);
  Journal j(p);
  std::vector<CountingTask*> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(new CountingTask(5));
    p.PendingTasks()->Add(tasks.back());
  }
  EXPECT_TRUE(j.log.empty());
  EXPECT_EQ(tasks[0]->runs, 0);
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return j.log.size() == size_t{5}; }, 5000));
  EXPECT_EQ(j.log, (std::vector<std::string>{"start", "task", "task", "task", "finish"}));
  for (QThread* t : j.threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
  EXPECT_EQ(tasks[0]->thread, tasks[2]->thread);
  EXPECT_NE(tasks[0]->thread, QThread::currentThread());
  for (auto* t : tasks) t->Release();
}

TEST(Tasks, AddingWhileBusyMakesNoSecondWorker) {
  TesselTaskProcessor p;
  p.SetProcessingMode(tpmThreadAuto);
  Journal j(p);
  auto* a = new CountingTask(100);
  auto* b = new CountingTask(0);
  p.PendingTasks()->Add(a);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->runs == 1; }, 5000));
  p.PendingTasks()->Add(b);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->runs.load() == 1; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !j.log.empty() && j.log.back() == "finish"; }, 5000));
  EXPECT_EQ(a->thread, b->thread);
  EXPECT_EQ(std::count(j.log.begin(), j.log.end(), "start"), 1);
  a->Release();
  b->Release();
}

TEST(Tasks, StopDuringALongTaskLeavesTheRestQueued) {
  TesselTaskProcessor p;
  p.SetProcessingMode(tpmThreadManual);
  Journal j(p);
  auto* slow = new CountingTask(200);
  auto* rest = new CountingTask;
  p.PendingTasks()->Add(slow);
  p.PendingTasks()->Add(rest);
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return slow->runs == 1; }, 5000));
  EXPECT_TRUE(p.Stop(5000));
  EXPECT_TRUE(slow->Done);
  EXPECT_EQ(rest->runs, 0);
  EXPECT_EQ(p.PendingTasks()->Count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !j.log.empty() && j.log.back() == "finish"; }, 5000));
  // A new start makes a new worker for what is left.
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rest->runs.load() == 1; }, 5000));
  slow->Release();
  rest->Release();
}

// Nothing is delivered while Stop waits for the current task (a handler run there could free its
// caller); what was posted, the stopped run's own reports included, arrives afterwards.
TEST(Tasks, StopDeliversNothingWhileItWaits) {
  TesselTaskProcessor p;
  p.SetProcessingMode(tpmThreadManual);
  Journal j(p);
  auto* slow = new CountingTask(200);
  p.PendingTasks()->Add(slow);
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return slow->runs == 1; }, 5000));
  int delivered = 0;
  QTimer::singleShot(0, [&] { ++delivered; });
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++delivered; }, Qt::QueuedConnection);
  const size_t reports = j.log.size();
  EXPECT_TRUE(p.Stop(5000));
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(j.log.size(), reports);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 2 && !j.log.empty() && j.log.back() == "finish"; }, 5000));
  slow->Release();
}

TEST(Tasks, FailedTaskRunsAgainAndAThrowingTaskDoesNotWedgeTheProcessor) {
  TesselTaskProcessor p;
  p.SetProcessingMode(tpmThreadManual);
  Journal j(p);
  auto* fails = new CountingTask(0, false);
  auto* throws = new CountingTask(0, true, true);
  p.PendingTasks()->Add(throws);
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !j.log.empty() && j.log.back() == "finish"; }, 5000));
  p.PendingTasks()->Add(fails);
  p.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fails->runs.load() == 1; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return j.log.size() >= 5 && j.log.back() == "finish"; }, 5000));
  EXPECT_FALSE(fails->Done);
  EXPECT_FALSE(fails->Run());
  EXPECT_EQ(fails->runs, 2);
  fails->Release();
  throws->Release();
}

TEST(Tasks, DestroyingWithQueuedReportsLosesThemWithoutLeaks) {
  const int before = g_alive;
  bool called = false;
  {
    TesselTaskProcessor p;
    p.SetProcessingMode(tpmThreadManual);
    p.OnTaskComplete = [&](TesselTaskProcessor*, TesselTask*) { called = true; };
    for (int i = 0; i < 3; ++i) {
      auto* t = new CountingTask(20);
      p.PendingTasks()->Add(t);
      t->Release();
    }
    p.Start();
    QThread::msleep(30);  // the first task's report is queued; no event is pumped
  }
  // Whatever the worker posted before the end is delivered now, to nobody; the task it held
  // goes with it when it ends.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(QTest::qWaitFor([] { return TesselTaskProcessor::LiveWorkers() == 0; }, 10000));
  EXPECT_FALSE(called);
  EXPECT_EQ(g_alive, before);
}

TEST(Tasks, ListRules) {
  TesselTaskList list;
  auto* t = new CountingTask;
  EXPECT_EQ(list.Add(nullptr), -1);
  EXPECT_EQ(list.Add(t), 0);
  EXPECT_EQ(t->RefCount(), 2);
  CountingTask other;
  EXPECT_EQ(list.Remove(&other), nullptr);
  EXPECT_EQ(list.GetTask(3), nullptr);
  list.Move(0, 5);
  EXPECT_EQ(list.Remove(t), t);
  EXPECT_EQ(t->RefCount(), 1);
  t->Release();
}

// A task that waits until it is let go, as a read waits on a file system that does not answer.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false, entered = false;
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

class StuckTask : public TesselTask {
 public:
  explicit StuckTask(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) { ++g_alive; }
  ~StuckTask() override { --g_alive; }
  bool Process() override {
    std::unique_lock<std::mutex> lock(gate_->m);
    gate_->entered = true;
    gate_->cv.notify_all();
    gate_->cv.wait(lock, [&] { return gate_->open; });
    return true;
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// Freeing the processor while its worker is stuck inside a task returns at once; the worker
// ends later, when the task lets go, touching nothing freed (the sanitizers watch), and its
// task is freed then. The gate opens after a few seconds in any case, so that a processor that
// waits for its worker fails the test instead of hanging it.
TEST(Tasks, FreedWhileItsWorkerIsStuckReturnsAtOnce) {
  const int before = g_alive;
  auto gate = std::make_shared<Gate>();
  auto p = std::make_unique<TesselTaskProcessor>();
  p->SetProcessingMode(tpmThreadAuto);
  bool called = false;
  p->OnTaskComplete = [&](TesselTaskProcessor*, TesselTask*) { called = true; };
  auto* stuck = new StuckTask(gate);
  p->PendingTasks()->Add(stuck);
  stuck->Release();
  auto* queued = new CountingTask;
  p->PendingTasks()->Add(queued);
  queued->Release();
  std::thread rescue([gate] {
    {
      std::unique_lock<std::mutex> lock(gate->m);
      gate->cv.wait_for(lock, std::chrono::seconds(4), [&] { return gate->open; });
    }
    gate->Open();
  });
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{rescue};
  // The worker reports its start first and waits for it to be handled here.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(gate->m);
        return gate->entered;
      },
      3000));
  const auto start = std::chrono::steady_clock::now();
  p.reset();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 2.0) << "freeing waited for the stuck worker";
  gate->Open();
  ASSERT_TRUE(QTest::qWaitFor([] { return TesselTaskProcessor::LiveWorkers() == 0; }, 10000));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(g_alive, before);
}

}  // namespace
