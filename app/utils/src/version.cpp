/*
 * Splits version texts into a leading number and the rest, and compares two of them by splitting
 * both in step until a number differs. A part that is missing or is not an integer within int
 * range counts as 0, so 1.2 equals 1.2.0.0.
 */
#include "orb/orb_version.h"

#include <cstdint>
#include <limits>

namespace {

// A decimal integer with an optional sign filling the whole text; 0 for anything else.
int ReadInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // One above the largest int passes, so that the smallest int can still be read once negated.
    if (value > int64_t(std::numeric_limits<int>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
  return int(value);
}

bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string SplitVersionNumber(std::string_view version, int& number) {
  while (!version.empty() && Blank(version.front())) version.remove_prefix(1);
  while (!version.empty() && Blank(version.back())) version.remove_suffix(1);
  size_t cut = version.find('.');
  // A comma separates only without a dot: 1,5.2 cuts at the dot, and 1,5 then reads as 0.
  if (cut == std::string_view::npos) cut = version.find(',');
  if (cut == std::string_view::npos) {
    number = ReadInteger(version);
    return {};
  }
  number = ReadInteger(version.substr(0, cut));
  return std::string(version.substr(cut + 1));
}

int CompareVersions(std::string_view a, std::string_view b) {
  std::string restA(a), restB(b);
  for (int index = 1; !restA.empty() || !restB.empty(); ++index) {
    int numberA = 0, numberB = 0;
    restA = SplitVersionNumber(restA, numberA);
    restB = SplitVersionNumber(restB, numberB);
    // The magnitude is the 1-based position of the first difference: 1.2.3 against 1.2.4 gives -3.
    if (numberA != numberB) return numberA < numberB ? -index : index;
  }
  return 0;
}
