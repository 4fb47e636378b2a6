#pragma once
// CProgressStatistic: the converter's progress reports turned into the three texts of the
// conversion display (percentage, elapsed time, remaining time). The remaining-time estimate is
// renewed only at certain points of the run and counted down between them, so that the shown
// time runs smoothly instead of jumping with every report. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

class CProgressStatistic {
 public:
  // The millisecond tick count (32-bit, wraps); the system's monotonic clock by default.
  using TickSource = std::function<uint32_t()>;
  static uint32_t SystemTick();

  // scale: the value of a finished run; 0 or less gives 100.
  explicit CProgressStatistic(int32_t scale, TickSource ticks = {});

  void Reset();
  void Start();
  void Update(int32_t value);

  double GetPercent() const;
  std::string GetPercentText() const;
  std::string GetElapsedText() const;
  // Counts the estimate down by the time since the last call; stops once the value has stood
  // still for 20 s since an earlier call saw it change.
  std::string GetRemainingText();
  // True, once, each time the value has moved on by 9 units or more.
  bool ValueAdvanced();

  int32_t Value() const { return value_; }
  int32_t Scale() const { return scale_; }
  int32_t Remaining() const { return remaining_; }

 private:
  uint32_t Now() const { return ticks_(); }

  TickSource ticks_;
  uint32_t startTick_ = 0;
  uint32_t lastTick_ = 0;
  uint32_t lastChangeTick_ = 0;
  int32_t value_ = 0;
  int32_t shownValue_ = 0;
  int32_t seenValue_ = 0;  // the value at the last GetRemainingText
  int32_t scale_ = 100;
  int32_t remaining_ = 0;
};
