/*
 * Reads separated integers from text by alternating a number reader with exact separator checks,
 * both moving one shared position; "1.2.x" with separators ".." stores 1 and 2 and returns 2.
 */
#include <cctype>
#include <limits>

#include "internal.h"

namespace OrbUTILS::detail {

namespace {

bool ReadNumber(std::string_view text, size_t* pos, int64_t* value) {
  size_t i = *pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    // Tested before multiplying, so v * 10 + d cannot overflow; once v is kMax, further digits
    // leave it there.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  // A sign without digits is no number; position and value then stay untouched.
  if (i == digits) return false;
  *value = negative ? -v : v;
  *pos = i;
  return true;
}

}  // namespace

int ScanNumbers(std::string_view text, std::string_view separators, int64_t* numbers, int count) {
  size_t pos = 0;
  for (int n = 0; n < count; ++n) {
    if (n > 0) {
      if (pos >= text.size() || text[pos] != separators[n - 1]) return n;
      ++pos;
    }
    if (!ReadNumber(text, &pos, &numbers[n])) return n;
  }
  return count;
}

}  // namespace OrbUTILS::detail
