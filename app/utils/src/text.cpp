/*
 * Fills templates, escapes and quotes text, converts numbers, and clips or wraps text to a width.
 * Widths come from a caller's function, reached through Width, which throws when the function is
 * empty; the ClipString overloads catch exceptions instead of passing them on. They cut at the
 * offsets from CharacterStarts, so a multi-byte character is not split.
 */
#include "orb/orb_text.h"

#include <charconv>
#include <functional>
#include <vector>

namespace OrbUTILS {

namespace {

// Every occurrence of `from` replaced, scanning on after each replacement.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // Going on after the inserted text is what lets MakeQuotedString turn one quote into two without
  // looping forever. from must not be empty, since an empty match would be found again and again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Byte offsets of the characters (code points) of a UTF-8 text, plus the end. A byte that
// starts no valid sequence counts as one character.
std::vector<size_t> CharacterStarts(std::string_view text) {
  // "aé" has the bytes 61 C3 A9 and gives the offsets 0, 1 and 3.
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3
                                      : lead >= 0xC2                ? 2
                                                                    : 1;
    // The chain above gives these bytes length 3, but no UTF-8 sequence starts with them.
    if (lead >= 0xF5) length = 1;
    // A sequence cut off by the end of the text counts byte by byte, which also keeps the check
    // below within bounds.
    if (i + length > text.size()) length = 1;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
    i += length;
  }
  starts.push_back(text.size());
  return starts;
}

// The characters first..last-1 (0-based) of a text split by CharacterStarts.
std::string_view Characters(std::string_view text, const std::vector<size_t>& starts, size_t first,
                            size_t last) {
  // last may equal the number of characters, because starts carries the end offset as an extra
  // entry.
  return text.substr(starts[first], starts[last] - starts[first]);
}

int Width(const TextWidthFunction& canvas, std::string_view text) {
  if (!canvas) throw std::bad_function_call();
  return canvas(text);
}

}  // namespace

// The placeholders are filled one after another, so text put in early is searched again: template
// "%1" with a = "%2" and b = "x" gives "x".
std::string FormatString(std::string_view templ, std::string_view a, std::string_view b,
                         std::string_view c) {
  std::string result = ReplaceAll(std::string(templ), "%1", a);
  result = ReplaceAll(std::move(result), "%2", b);
  return ReplaceAll(std::move(result), "%3", c);
}

std::string ConvertToInternetSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case ' ': out += "%20"; break;
      // A newline becomes the pair carriage return and line feed.
      case '\n': out += "%0d%0a"; break;
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '?': out += "%3F"; break;
      case '#': out += "%23"; break;
      default: out += ch;
    }
  }
  return out;
}

// Text that already starts with a quote is unwrapped first, so quoting twice changes nothing:
// "a""b" with its quotes comes back the same. Whatever follows the closing quote is dropped, and a
// missing closing quote is accepted.
std::string MakeQuotedString(std::string_view text) {
  std::string inner;
  if (!text.empty() && text.front() == '"') {
    // Up to the closing quote; a doubled quote stands for one.
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          inner += '"';
          ++i;
          continue;
        }
        break;
      }
      inner += text[i];
    }
  } else {
    inner = text;
  }
  return "\"" + ReplaceAll(std::move(inner), "\"", "\"\"") + "\"";
}

// Codes 2 and 3 ask for that many digits, and -1 shows zero as nothing, without the suffix. A
// negative number gets one more place for its sign, so -5 with code 2 becomes "-05".
std::string LongToString(int32_t value, int widthCode, std::string_view suffix) {
  if (widthCode == -1 && value == 0) return {};
  const int digits = widthCode == 2 ? 2 : widthCode == 3 ? 3 : 0;
  return LongToStr(value, value < 0 ? digits + 1 : digits) + std::string(suffix);
}

std::string LongToStr(int32_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 64) width = 64;  // a bound on the padding a caller can ask for
  // Zeros go in after the minus sign, which counts towards the width.
  if (int(text.size()) < width) text.insert(value < 0 ? 1 : 0, size_t(width) - text.size(), '0');
  return text;
}

// Point and comma both serve as the decimal separator, whatever the locale: "1,5" gives 1.5. Text
// that does not parse gives 0, which a caller cannot tell from a real zero.
double StringToDouble(std::string_view text) {
  // Strict: [sign] digits [separator digits], at least one digit.
  std::string normal;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // from_chars accepts a minus but no plus, so a plus is dropped.
    if (text[i] == '-') normal += '-';
    ++i;
  }
  bool digit = false, separator = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      digit = true;
      normal += ch;
    } else if ((ch == '.' || ch == ',') && !separator) {
      separator = true;
      normal += '.';
    } else {
      return 0;
    }
  }
  if (!digit) return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value,
                                         std::chars_format::fixed);
  // A number outside the range of double also ends here as 0.
  if (ec != std::errc() || end != normal.data() + normal.size()) return 0;
  return value;
}

std::string LastString(std::string_view text) {
  if (text.size() >= 2) {
    // The search starts before the last character, so a final newline does not open an empty last
    // line: "a\nb\n" gives "b\n".
    const size_t at = text.rfind('\n', text.size() - 2);
    if (at != std::string_view::npos) return std::string(text.substr(at + 1));
  }
  return std::string(text);
}

std::string ClipString(std::string_view text, const TextWidthFunction& canvas, int maxWidth) {
  try {
    if (Width(canvas, text) <= maxWidth) return std::string(text);
    const std::vector<size_t> starts = CharacterStarts(text);
    const size_t length = starts.size() - 1;
    if (length == 0) return {};
    // Tries the longest prefix first. With every character one wide and maxWidth 5, "abcdef"
    // becomes "ab...".
    for (size_t n = length; n >= 1; --n) {
      std::string candidate = std::string(Characters(text, starts, 0, n)) + "...";
      if (Width(canvas, candidate) <= maxWidth) return candidate;
    }
    // Not even one character fits with three dots, so the dots are given up one by one; the bare
    // character is returned even if it is too wide.
    const std::string first(Characters(text, starts, 0, 1));
    if (Width(canvas, first + "..") <= maxWidth) return first + "..";
    if (Width(canvas, first + ".") <= maxWidth) return first + ".";
    return first;
  } catch (...) {
    return {};
  }
}

void ClipString(std::vector<std::string>* list, std::string_view text,
                const TextWidthFunction& canvas, int maxWidth, int maxLines) {
  if (!list) return;
  std::vector<size_t> starts;
  size_t start = 0;  // characters placed so far
  try {
    starts = CharacterStarts(text);
    const size_t length = starts.size() - 1;
    size_t lastSpace = 0;  // 1-based position of the last space seen, 0 for none
    // One line is held back for the clipped remainder, and entries already in the list count
    // towards maxLines.
    const auto full = [&] { return int(list->size()) >= maxLines - 1; };
    for (size_t i = 1; i <= length && !full(); ++i) {
      if (Width(canvas, Characters(text, starts, start, i)) > maxWidth) {
        // Breaks at the last space of the current line and drops that space: "ab cd" at width 4
        // gives "ab", then "cd". A space before start belongs to an earlier line and is ignored.
        if (lastSpace > start) {
          list->emplace_back(Characters(text, starts, start, lastSpace - 1));
          start = lastSpace;
        } else if (i - 1 > start) {
          list->emplace_back(Characters(text, starts, start, i - 1));
          start = i - 1;
        } else {
          // A character wider than the line gets a line of its own.
          list->emplace_back(Characters(text, starts, start, i));
          start = i;
        }
        if (full()) break;
      }
      if (text[starts[i - 1]] == ' ') lastSpace = i;
    }
  } catch (...) {
  }
  // No remainder means no extra line; starts is empty only if splitting the text failed.
  if (starts.empty() || start == starts.size() - 1) return;
  try {
    list->push_back(ClipString(Characters(text, starts, start, starts.size() - 1), canvas, maxWidth));
  } catch (...) {
  }
}

// Counts the lines the text fills when broken at any character, not at spaces as in the list
// overload. Text that fits, or a width below that of "W", counts as one line.
int ClipString(std::string_view text, const TextWidthFunction& canvas, int maxWidth,
               int32_t /*ignored*/, int maxLines) {
  int count = 0;
  try {
    if (Width(canvas, text) <= maxWidth || maxWidth < Width(canvas, "W")) return 1;
    const std::vector<size_t> starts = CharacterStarts(text);
    const size_t length = starts.size() - 1;
    size_t start = 0;
    while (start < length) {
      size_t end = start + 1;  // at least one character per line
      while (end < length && Width(canvas, Characters(text, starts, start, end + 1)) <= maxWidth)
        ++end;
      // Stops measuring once the limit is reached, so long text costs no more than maxLines lines.
      if (++count >= maxLines) return maxLines;
      start = end;
    }
  } catch (...) {
  }
  return count;
}

}  // namespace OrbUTILS
