// The progress statistic on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "main_core/progress_statistic.h"

namespace {

struct Clock {
  uint32_t now = 5000;
  CProgressStatistic::TickSource Source() {
    return [this] { return now; };
  }
};

TEST(ProgressStatistic, EstimateIsRenewedOnlyInItsBands) {
  Clock clock;
  CProgressStatistic stat(10000, clock.Source());
  stat.Start();
  clock.now += 500;
  stat.Update(300);  // within the first second: the value only
  EXPECT_EQ(stat.Value(), 300);
  EXPECT_EQ(stat.Remaining(), 0);
  clock.now = 5000 + 2000;
  stat.Update(20);  // below 30: no estimate
  EXPECT_EQ(stat.Remaining(), 0);
  clock.now = 5000 + 50000;
  stat.Update(500);  // q = 100, no estimate yet
  EXPECT_EQ(stat.Remaining(), 950000);
  clock.now = 5000 + 70000;
  stat.Update(700);  // outside every band
  EXPECT_EQ(stat.Remaining(), 950000);
  clock.now = 5000 + 100000;
  stat.Update(1000);  // 950 < v < 1050
  EXPECT_EQ(stat.Remaining(), 900000);
  clock.now = 5000 + 190000;
  stat.Update(9500);  // from 9400 on, every report: (10000 - 9500) x 20
  EXPECT_EQ(stat.Remaining(), 10000);
}

TEST(ProgressStatistic, ZeroAndHugeEstimatesStayInRange) {
  Clock clock;
  CProgressStatistic stat(10000, clock.Source());
  stat.Start();
  clock.now += 3000;
  stat.Update(0);  // nothing to divide by
  EXPECT_EQ(stat.Remaining(), 0);
  clock.now += 4000000000u;  // about 46 days at 30 units
  stat.Update(30);
  EXPECT_EQ(stat.Remaining(), INT32_MAX);
}

TEST(ProgressStatistic, RemainingTextCountsDownAndStopsWhileTheValueStandsStill) {
  Clock clock;
  CProgressStatistic stat(10000, clock.Source());
  stat.Start();
  clock.now += 2000;
  stat.Update(40);  // (10000 - 40) x 50
  EXPECT_EQ(stat.Remaining(), 498000);
  EXPECT_EQ(stat.GetRemainingText(), "0:08:16");  // less the 2 s since Start
  clock.now += 6000;
  EXPECT_EQ(stat.GetRemainingText(), "0:08:10");
  // Standing still for 20 s or more stops the countdown (ValueAdvanced marks the value shown).
  ASSERT_TRUE(stat.ValueAdvanced());
  clock.now += 25000;
  EXPECT_EQ(stat.GetRemainingText(), "0:08:10");
  // The first call after it moves again takes the whole time since the last step off.
  stat.Update(41);
  EXPECT_EQ(stat.GetRemainingText(), "0:07:45");
}

TEST(ProgressStatistic, RemainingTextPastHalfAndBeyondADay) {
  struct Row {
    int32_t scale;  // with a report of 1000 after 1,000,000 ms (q = 1000) the text shows
    const char* text;  // (scale - 1000) x 1000 - 1,000,000 ms
  };
  for (const Row& row : {Row{5725, "1:02:05"}, Row{92061, "25:01:01"}, Row{1500, "0:00:01"}}) {
    SCOPED_TRACE(row.text);
    Clock clock;
    CProgressStatistic stat(row.scale, clock.Source());
    stat.Start();
    clock.now += 1000000;
    stat.Update(1000);
    EXPECT_EQ(stat.GetRemainingText(), row.text);  // the last row: below 0 past half gives 1 s
  }
}

TEST(ProgressStatistic, TextsOfPercentAndElapsedTime) {
  Clock clock;
  CProgressStatistic stat(10000, clock.Source());
  stat.Start();
  stat.Update(1234);
  EXPECT_EQ(stat.GetPercentText(), "12.34 %");
  stat.Update(10000);
  EXPECT_EQ(stat.GetPercentText(), "100 %");
  clock.now += 3725000;
  EXPECT_EQ(stat.GetElapsedText(), "1:02:05");
  clock.now += 86400000;  // a time of day: a day later it reads the same
  EXPECT_EQ(stat.GetElapsedText(), "1:02:05");
  CProgressStatistic defaultScale(0, clock.Source());
  EXPECT_EQ(defaultScale.Scale(), 100);
}

TEST(ProgressStatistic, ValueAdvancedAfterNineUnits) {
  CProgressStatistic stat(10000);
  stat.Start();
  std::vector<bool> seen;
  for (int v : {0, 5, 9, 12}) {
    stat.Update(v);
    seen.push_back(stat.ValueAdvanced());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false}));
}

// The conversion timer's order on each 100 ms tick: the converter's report, ValueAdvanced, then
// the remaining text. A run of 10,000 units in 100 s (10 units a tick, so every tick marks the
// value shown) counts down all the way; one whose value stands still for 20 s stops counting
// until it moves again.
TEST(ProgressStatistic, RemainingTextCountsDownOnTheTimersOrder) {
  for (const int pause : {0, 25000}) {
    SCOPED_TRACE(pause);
    Clock clock;
    CProgressStatistic stat(10000, clock.Source());
    stat.Start();
    int32_t value = 0, lastShown = INT32_MAX, frozenTicks = 0, longestFreeze = 0;
    for (int tick = 1; tick <= 1000; ++tick) {
      clock.now += 100;
      if (!(pause && tick == 300)) {
        value += 10;
      } else {
        // The value stands still: the text keeps counting for 20 s, then stops.
        const int32_t before = stat.Remaining();
        for (int still = 100; still <= pause; still += 100) {
          clock.now += 100;
          stat.Update(value);
          stat.ValueAdvanced();
          stat.GetRemainingText();
        }
        EXPECT_EQ(before - stat.Remaining(), 20000 - 100);
        value += 10;
      }
      stat.Update(value);
      stat.ValueAdvanced();
      const std::string text = stat.GetRemainingText();
      // An estimate stands from the first second on; the last second shows 1 s until the end.
      if (tick > 20 && stat.Remaining() > 1000) {
        frozenTicks = stat.Remaining() >= lastShown ? frozenTicks + 1 : 0;
        longestFreeze = std::max(longestFreeze, frozenTicks);
      }
      lastShown = stat.Remaining();
      if (tick == 999) EXPECT_EQ(text, "0:00:01");
    }
    EXPECT_LT(longestFreeze, 10);  // never a second without a step while the value moves
  }
}

}  // namespace
