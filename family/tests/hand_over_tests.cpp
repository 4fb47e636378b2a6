// The hand-over between a run's reading and encoding threads: every wait ends on a stop request
// and on the other side giving up, at any moment.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "conversion/hand_over.h"

namespace {

using family::convert::HandOver;
using namespace std::chrono_literals;

// A wait that never ends would hang the test; this bound only detects that.
constexpr auto kHang = 20s;

enum class Ender { Stop, AbortByTaker, AbortByGiver };

TEST(HandOver, BlockedPushEndsOnStopOrWhenTheTakerGivesUp) {
  for (Ender ender : {Ender::Stop, Ender::AbortByTaker}) {
    SCOPED_TRACE(static_cast<int>(ender));
    std::stop_source stop;
    HandOver<int> queue(2, stop.get_token());
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    // The queue is full: the third push waits until the run ends.
    auto pushed = std::async(std::launch::async, [&] { return queue.Push(3); });
    EXPECT_EQ(pushed.wait_for(50ms), std::future_status::timeout);
    if (ender == Ender::Stop) stop.request_stop();
    else queue.Abort();
    ASSERT_EQ(pushed.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(pushed.get());
    int item = 0;
    EXPECT_FALSE(queue.Pop(&item));  // nothing more is handed over once the run ends
    EXPECT_FALSE(queue.Push(4));
  }
}

TEST(HandOver, BlockedPopEndsOnStopOrWhenTheGiverGivesUp) {
  for (Ender ender : {Ender::Stop, Ender::AbortByGiver}) {
    SCOPED_TRACE(static_cast<int>(ender));
    std::stop_source stop;
    HandOver<int> queue(4, stop.get_token());
    int item = 0;
    auto popped = std::async(std::launch::async, [&] { return queue.Pop(&item); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    if (ender == Ender::Stop) stop.request_stop();
    else queue.Abort();
    ASSERT_EQ(popped.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(popped.get());
  }
}

TEST(HandOver, CloseHandsOverWhatIsQueuedThenEnds) {
  std::stop_source stop;
  HandOver<int> queue(3, stop.get_token());
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue.Push(i));
  queue.Close();
  int item = 0, sum = 0;
  while (queue.Pop(&item)) sum += item;
  EXPECT_EQ(sum, 6);
  EXPECT_FALSE(queue.Push(4));
}

// A giver and a slow taker, the run stopped at many moments: both threads always come to rest.
TEST(HandOver, StopAtManyMomentsEndsBothSides) {
  for (int moment = 0; moment < 40; ++moment) {
    SCOPED_TRACE(moment);
    std::stop_source stop;
    HandOver<int> queue(4, stop.get_token());
    std::atomic<int> taken{0};
    std::thread taker([&] {
      int item = 0;
      while (queue.Pop(&item)) {
        ++taken;
        if (moment % 2) std::this_thread::sleep_for(100us);
      }
    });
    auto giver = std::async(std::launch::async, [&] {
      for (int i = 0;; ++i)
        if (!queue.Push(i)) return i;
    });
    // Stop once the taker has taken `moment` items (0: before the first).
    while (taken.load() < moment) std::this_thread::yield();
    stop.request_stop();
    ASSERT_EQ(giver.wait_for(kHang), std::future_status::ready);
    taker.join();
    EXPECT_GE(giver.get(), moment);
  }
}

}  // namespace
