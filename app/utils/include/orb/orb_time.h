#pragma once
// OrbUTILS: times in milliseconds (signed 32-bit) as texts and back, the date and time for
// file names, and OrbStopWatch. Texts are UTF-8 (ASCII here).
#include <cstdint>
#include <string>
#include <string_view>

namespace OrbUTILS {

// Local date and time as 2026-03-07_09.05.01 (no character that names forbid).
std::string GetDateTime();
// Hours, minutes, seconds and milliseconds by layout 0..8 (see the table in time.cpp); other
// layouts are layout 0.
std::string FormatTime(int32_t ms, int layout);
// hh:mm:ss with at least two digits each, then "." and 1, 2 or 3 fraction digits for
// fractionDigits 1, 2 or any other non-zero value. A negative time counts as 0.
std::string TimeToStr(int32_t ms, int32_t fractionDigits);
// Reads "h:m:s.ms" (numbers that are missing count 0, a single number is hours, the digits
// after the point are milliseconds as written); 0 for a text without a first number. Limited
// to the 32-bit range.
int32_t StrToTime(std::string_view text);

}  // namespace OrbUTILS

// A high-resolution interval timer on the monotonic clock.
class OrbStopWatch {
 public:
  // Measures the overhead of an empty Start/Stop pair, which Stop subtracts.
  OrbStopWatch();
  // Stores the current counter; false when the clock cannot be read.
  bool Start();
  // Seconds since the last Start minus the overhead (may be slightly negative); the start
  // stays, so successive calls measure from the same Start.
  double Stop();

 private:
  uint64_t start_ = 0;
  uint64_t frequency_ = 1;  // ticks per second
  double overhead_ = 0;
};
