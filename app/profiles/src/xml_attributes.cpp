/*
 * Reads XML attributes as text or as a 32-bit number, falling back to the caller's default.
 */
#include "xml_attributes.h"

#include <cstdint>
#include <limits>

namespace orb_profiles {

std::string ReadAttribute(const XML::XMLNodeWrapper& node, std::string_view name, std::string_view def) {
  std::string value;
  node.GetAttributeValue(name, &value, def);
  return value;
}

// Accepts leading white space, a sign and then digits, and ignores what follows: " -12px" gives
// -12, while "px" gives def.
int ReadAttribute(const XML::XMLNodeWrapper& node, std::string_view name, int def) {
  std::string text;
  if (!node.GetAttributeValue(name, &text, "")) return def;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return def;
  int64_t value = 0;
  // One more than the largest int, so that -2147483648 is still reached exactly. Once value gets
  // there the loop stops adding digits, which keeps the 64-bit sum from overflowing; larger
  // numbers are clamped below.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int>(value);
}

}  // namespace orb_profiles
