#include "main_core/progress_statistic.h"

#include <chrono>
#include <cstdio>
#include <limits>

namespace {

// Milliseconds left at q ms per unit for the units still to go; held in 32 bits, so a very long
// estimate stops at the largest value rather than wrapping into a negative one.
int32_t Estimate(int64_t unitsLeft, uint32_t msPerUnit) {
  const int64_t ms = unitsLeft * static_cast<int64_t>(msPerUnit);
  if (ms > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (ms < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(ms);
}

bool InRenewalBand(int32_t v) {
  static constexpr int32_t kBands[][2] = {{90, 110},   {950, 1050},  {1950, 2050}, {3950, 4050},
                                          {6950, 7050}, {7950, 8050}, {8950, 9050}};
  for (const auto& band : kBands)
    if (v > band[0] && v < band[1]) return true;
  return false;
}

}  // namespace

uint32_t CProgressStatistic::SystemTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CProgressStatistic::CProgressStatistic(int32_t scale, TickSource ticks)
    : ticks_(ticks ? std::move(ticks) : TickSource(&SystemTick)), scale_(scale > 0 ? scale : 100) {
  Reset();
}

void CProgressStatistic::Reset() {
  startTick_ = lastTick_ = lastChangeTick_ = 0;
  value_ = shownValue_ = seenValue_ = remaining_ = 0;
}

void CProgressStatistic::Start() {
  startTick_ = lastTick_ = lastChangeTick_ = Now();
  remaining_ = value_ = shownValue_ = seenValue_ = 0;
}

void CProgressStatistic::Update(int32_t v) {
  value_ = v;
  const uint32_t elapsed = Now() - startTick_;
  if (elapsed <= 1000) return;
  if (v < 30) {  // also keeps the division below away from 0 and negative values
    remaining_ = 0;
    return;
  }
  const uint32_t q = elapsed / static_cast<uint32_t>(v);
  if (v >= 9400 || remaining_ == 0)
    remaining_ = Estimate(static_cast<int64_t>(scale_) - v, q);
  else if (InRenewalBand(v))
    remaining_ = Estimate(10000 - static_cast<int64_t>(v), q);
}

double CProgressStatistic::GetPercent() const { return value_ * 100.0 / scale_; }

std::string CProgressStatistic::GetPercentText() const {
  if (value_ >= scale_) return "100 %";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", GetPercent());
  return text;
}

std::string CProgressStatistic::GetElapsedText() const {
  // A time of day: the hours wrap at 24.
  const uint32_t s = (Now() - startTick_) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600 % 24, s / 60 % 60, s % 60);
  return text;
}

std::string CProgressStatistic::GetRemainingText() {
  const uint32_t now = Now();
  // The value's own movement between two calls, whatever ValueAdvanced has marked shown
  // meanwhile: the timer asks ValueAdvanced first, which would hide every step of 9 or more.
  if (seenValue_ != value_) {
    lastChangeTick_ = now;
    seenValue_ = value_;
  }
  if (now - lastChangeTick_ < 20000) {
    remaining_ = Estimate(static_cast<int64_t>(remaining_) - (now - lastTick_), 1);
    lastTick_ = now;
  }
  if (remaining_ < 0) remaining_ = 0;
  if (value_ > scale_ / 2 && remaining_ < 1000) remaining_ = 1000;
  const int32_t s = remaining_ / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return text;
}

bool CProgressStatistic::ValueAdvanced() {
  if (static_cast<int64_t>(value_) - shownValue_ < 9) return false;
  shownValue_ = value_;
  return true;
}
