// GUID text forms: the registry's braced upper-case form out, braced or bare text in.
#include <cstdio>
#include <string>
#include <string_view>

#include "qxcom/types.h"

namespace qxcom {

// Writes a GUID as braced upper-case hex and reads it back with or without braces, in either
// letter case. Parsing checks the length, braces and hyphens first, so that the fixed offsets
// given to ReadHex lie inside the text.
std::string GuidToString(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // Two braces, 32 digits and four hyphens make 38 characters.
  return std::string(buf, 38);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at s; false when any of them is not a hex digit.
bool ReadHex(std::string_view s, size_t at, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    // There is no bounds check here; the caller must have made sure that the digits lie inside s.
    // Up to eight digits fit the 32-bit value.
    int d = HexValue(s[at + static_cast<size_t>(i)]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

bool GuidFromString(std::string_view text, GUID* out) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    // From here on both forms have the same offsets.
    text = text.substr(1, 36);
  } else if (text.size() != 36) {
    return false;
  }
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;

  GUID g{};
  uint32_t v = 0;
  if (!ReadHex(text, 0, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(text, 9, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 14, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(text, 19 + 2 * static_cast<size_t>(i), 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(text, 24 + 2 * static_cast<size_t>(i), 2, &v)) return false;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  // Written last, so a failed parse leaves the caller's value alone. A null out makes this a pure
  // syntax check.
  if (out) *out = g;
  return true;
}

}  // namespace qxcom
