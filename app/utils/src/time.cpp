/*
 * Turns the local clock and millisecond counts into text, parses such text back into milliseconds,
 * and measures elapsed seconds on the monotonic clock. The text functions share one breakdown of a
 * millisecond count, by division and remainder with 3600000, 60000 and 1000. The stopwatch holds
 * one start reading that a stop does not reset, so several stops can follow one start. Its
 * constructor times an empty start and stop, and later results have that overhead taken off.
 */
#include "orb/orb_time.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "internal.h"
#include "orb/orb_text.h"

namespace OrbUTILS {

std::string GetDateTime() {
  const time_t now = time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local)) return {};
  char text[64];
  // The struct counts years from 1900 and months from 0, hence the additions; a result looks like
  // 2024-03-05_07.08.09.
  std::snprintf(text, sizeof text, "%d-%02d-%02d_%02d.%02d.%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string FormatTime(int32_t ms, int layout) {
  // Width codes of LongToString for hours, minutes, seconds, milliseconds; layout 8 writes no
  // milliseconds and no separator after the seconds.
  static constexpr int kCodes[9][4] = {
      {0, 2, 2, 3},    {-1, 2, 2, 3}, {-1, -1, 2, 3}, {-1, -1, -1, 0}, {0, 0, 0, 0},
      {-1, 0, 0, 0},   {-1, -1, 0, 0}, {-1, -1, -1, 0}, {2, 2, 2, 0},
  };
  if (layout < 1 || layout > 8) layout = 0;
  const int* code = kCodes[layout];
  // 3723004 ms splits into 1 hour, 2 minutes, 3 seconds and 4 milliseconds. For a negative count
  // the parts come out zero or negative, since division truncates toward zero.
  const int32_t hours = ms / 3600000, minutes = ms % 3600000 / 60000;
  const int32_t seconds = ms % 60000 / 1000, millis = ms % 1000;
  std::string text = LongToString(hours, code[0], ":") + LongToString(minutes, code[1], ":");
  if (layout == 8) return text + LongToString(seconds, code[2], "");
  return text + LongToString(seconds, code[2], ".") + LongToString(millis, code[3], "");
}

std::string TimeToStr(int32_t ms, int32_t fractionDigits) {
  if (ms < 0) ms = 0;
  std::string text = LongToStr(ms / 3600000, 2) + ":" + LongToStr(ms % 3600000 / 60000, 2) + ":" +
                     LongToStr(ms % 60000 / 1000, 2);
  const int32_t millis = ms % 1000;
  switch (fractionDigits) {
    case 0: return text;
    // Digits are cut, not rounded: 999 ms gives 9 here and 99 with two digits.
    case 1: return text + "." + LongToStr(millis / 100, 1);
    case 2: return text + "." + LongToStr(millis / 10, 2);
    default: return text + "." + LongToStr(millis, 3);
  }
}

int32_t StrToTime(std::string_view text) {
  int64_t part[4] = {0, 0, 0, 0};
  if (text.empty() || detail::ScanNumbers(text, "::.", part, 4) == 0) return 0;
  // Each product and the sum stay far inside 64 bits once the parts are clamped.
  constexpr int64_t kLimit = int64_t(1) << 40;
  for (int64_t& p : part) p = std::clamp(p, -kLimit, kLimit);
  const int64_t total = part[0] * 3600000 + part[1] * 60000 + part[2] * 1000 + part[3];
  // Saturates instead of wrapping: 1000 hours make 3600000000, which becomes 2147483647.
  return int32_t(std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

}  // namespace OrbUTILS

namespace {

bool ReadCounter(uint64_t* ticks) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  *ticks = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  return true;
}

}  // namespace

OrbStopWatch::OrbStopWatch() {
  struct timespec resolution;
  // The counter counts nanoseconds; without a monotonic clock the frequency stays 1.
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) frequency_ = 1000000000u;
  // Must be zero before the trial run, because Stop subtracts it.
  overhead_ = 0;
  Start();
  overhead_ = Stop();
}

bool OrbStopWatch::Start() { return ReadCounter(&start_); }

double OrbStopWatch::Stop() {
  // Starting from start_ makes a failed clock read count as no elapsed time.
  uint64_t now = start_;
  ReadCounter(&now);
  return double(now - start_) / double(frequency_) - overhead_;
}
