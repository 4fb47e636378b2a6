/*
 * Pins down the exact output of the text and time helpers, mostly through tables of input and
 * expected result. The clipping tests pass in their own width functions, Narrow and PerCharacter,
 * so pixel widths are fixed numbers that don't depend on a font. The time tests cover formatting,
 * parsing and their limits; for the current date and the stop watch, where no fixed value can be
 * expected, they check just the shape or the order of results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

#include "orb/orb_text.h"
#include "orb/orb_time.h"

using namespace OrbUTILS;

namespace {

// Letters 10 px, dots 2 px: "Hello" is 50, "He..." 26, "H.." 14.
int Narrow(std::string_view text) {
  int width = 0;
  for (char c : text) width += c == '.' ? 2 : 10;
  return width;
}

// 10 px per character (code point).
int PerCharacter(std::string_view text) {
  // UTF-8 continuation bytes have the top bits 10 and add nothing, so a two-byte é measures 10,
  // like a plain letter.
  int width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 10 : 0;
  return width;
}

TEST(OrbText, TemplatesEscapingAndQuoting) {
  // Inserted text is searched again for later placeholders: %2 becomes "%3", which then becomes
  // "z".
  EXPECT_EQ(FormatString("%1 and %2", "x", "%3", "z"), "x and z");
  EXPECT_EQ(FormatString("%1%1-%3", "a", "b", "c"), "aa-c");

  // A line feed turns into %0d%0a, while a carriage return already there stays as it is, so "\r\n"
  // keeps its raw "\r" in front of the escapes. A percent sign in the input becomes %25, but the
  // escapes produced are not escaped again.
  struct Case {
    const char* in;
    const char* out;
  } safe[] = {
      {"two words\nsecond line", "two%20words%0d%0asecond%20line"},
      {"a\r\nb", "a\r%0d%0ab"},
      {"q?a=1&b=2#top 100%", "q%3Fa=1%26b=2%23top%20100%25"},
      {"plain", "plain"},
  };
  for (const Case& c : safe) EXPECT_EQ(ConvertToInternetSafe(c.in), c.out) << c.in;

  // Text already in quotes with its inner quotes doubled comes back unchanged; other text gets its
  // quotes doubled and a pair around it.
  Case quoted[] = {
      {"\"already\"", "\"already\""},
      {"one\"quote", "\"one\"\"quote\""},
      {"\"in \"\"side\"\"\"", "\"in \"\"side\"\"\""},
      {"", "\"\""},
  };
  for (const Case& c : quoted) EXPECT_EQ(MakeQuotedString(c.in), c.out) << c.in;
}

TEST(OrbText, NumbersWithLeadingZeros) {
  // Code -1 gives nothing at all for zero, not even the suffix. Codes 2 and 3 pad to that many
  // digits, with a minus sign coming on top: -5 with code 2 is "-05".
  struct Case {
    int32_t value;
    int code;
    const char* suffix;
    const char* out;
  } cases[] = {
      {0, -1, ":", ""}, {5, -1, ":", "5:"},  {7, 3, "", "007"}, {42, 3, "", "042"},
      {420, 3, "", "420"}, {7, 2, "", "07"}, {42, 2, "", "42"}, {7, 0, "s", "7s"},
      {0, 0, "", "0"},  {-5, 2, "", "-05"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongToString(c.value, c.code, c.suffix), c.out) << c.value;
  EXPECT_EQ(LongToStr(5, 2), "05");
  EXPECT_EQ(LongToStr(123, 2), "123");
  // Here the sign counts towards the width, so -5 needs 3 to become "-05".
  EXPECT_EQ(LongToStr(-5, 3), "-05");
  EXPECT_EQ(LongToStr(0, 0), "0");
}

TEST(OrbText, StringToDoubleIsStrict) {
  // Comma and point both serve as the decimal sign, but just one may appear. The whole text must
  // be a number; spaces, exponents and trailing letters give 0, which a caller can't tell from a
  // real zero.
  struct Case {
    const char* in;
    double out;
  } cases[] = {
      {"12,5", 12.5}, {"12.5", 12.5}, {"7", 7},      {"-1.25", -1.25}, {"+3", 3},
      {"12.", 12},    {".5", 0.5},    {"", 0},       {"-", 0},         {"1e3", 0},
      {"12a", 0},     {" 1", 0},      {"1.2.3", 0},  {"1,2.3", 0},     {"inf", 0},
      {"nan", 0},     {"0x10", 0},    {"1 ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToDouble(c.in), c.out) << c.in;
}

TEST(OrbText, LastString) {
  // A closing line feed belongs to the last line, so the result is not the empty text after it.
  EXPECT_EQ(LastString("first\nlast\n"), "last\n");
  EXPECT_EQ(LastString("first\nlast"), "last");
  EXPECT_EQ(LastString("only"), "only");
  EXPECT_EQ(LastString("\n"), "\n");
  EXPECT_EQ(LastString(""), "");
}

TEST(OrbText, ClipStringToOneLine) {
  // "Hell..." measures 46 and fits 49. At 15, "H..." would need 16, so dots are dropped one by
  // one: "H.." is 14, "H." 12. The first character stays even when it is wider than the room, as
  // at 5.
  struct Case {
    int width;
    const char* out;
  } cases[] = {{50, "Hello"}, {49, "Hell..."}, {30, "He..."}, {15, "H.."},
               {13, "H."},    {11, "H"},       {5, "H"}};
  for (const Case& c : cases) EXPECT_EQ(ClipString("Hello", Narrow, c.width), c.out) << c.width;
  // Never cut inside a character.
  EXPECT_EQ(ClipString("ééééé", [](std::string_view t) { return PerCharacter(t); }, 50), "ééééé");
  // The two bytes of é count 20 / 2 = 10, too wide for 0, yet the character is kept whole.
  EXPECT_EQ(ClipString("ééééé", [](std::string_view t) { return Narrow(t) / 2 + 0; }, 0), "é");
  // A failing measurement gives an empty text.
  EXPECT_EQ(ClipString("Hello", TextWidthFunction(), 100), "");
  EXPECT_EQ(ClipString("Hello", [](std::string_view) -> int { throw std::runtime_error("x"); }, 9), "");
}

TEST(OrbText, ClipStringWrapsIntoAList) {
  // At 70 px a line has room for seven characters. "aaa bbb" breaks although it is exactly 70,
  // while "ccc ddd" at the end of the text stays together. When the line limit cuts the text off,
  // the last line ends in dots; a word too long for a line is split, and empty text adds no line.
  struct Case {
    const char* text;
    int width, lines;
    std::vector<std::string> out;
  } cases[] = {
      {"aaa bbb ccc ddd", 70, 2, {"aaa", "bbb ..."}},
      {"aaa bbb ccc ddd", 70, 10, {"aaa", "bbb", "ccc ddd"}},
      {"abcdefghij", 40, 10, {"abcd", "efgh", "ij"}},
      {"short", 70, 3, {"short"}},
      {"", 70, 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    ClipString(&list, c.text, PerCharacter, c.width, c.lines);
    EXPECT_EQ(list, c.out) << c.text << " " << c.lines;
  }
  // Lines already in the list count; no room left puts the whole text on one shortened line.
  std::vector<std::string> list{"kept"};
  ClipString(&list, "aaa bbb ccc", PerCharacter, 70, 2);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "aaa ..."}));
  ClipString(nullptr, "aaa", PerCharacter, 70, 2);  // nothing happens
}

TEST(OrbText, ClipStringCountsLines) {
  // Four characters fit in 40 px, so ten need 4 + 4 + 2, three lines; the last argument caps the
  // count, as the next call shows with 2.
  EXPECT_EQ(ClipString("abcdefghij", PerCharacter, 40, 0, 10), 3);
  EXPECT_EQ(ClipString("abcdefghij", PerCharacter, 40, 0, 2), 2);
  EXPECT_EQ(ClipString("abc", PerCharacter, 40, 0, 10), 1);
  EXPECT_EQ(ClipString("abcdefghij", PerCharacter, 9, 0, 10), 1);  // narrower than "W"
}

TEST(OrbTime, FormatTimeByLayout) {
  // 3723045 ms is 1 h 2 min 3 s 45 ms, and 5007 ms is 5 s 7 ms. In the layouts without padding the
  // milliseconds are a plain number, so ".45" means 45 ms, not 450. Layout numbers 9 and -1 give
  // the same texts as 0.
  const int32_t longTime = 3600000 + 2 * 60000 + 3045, shortTime = 5007;
  struct Case {
    int layout;
    const char* longText;
    const char* shortText;
  } cases[] = {
      {0, "1:02:03.045", "0:00:05.007"}, {1, "1:02:03.045", "00:05.007"},
      {2, "1:2:03.045", "05.007"},       {3, "1:2:3.45", "5.7"},
      {4, "1:2:3.45", "0:0:5.7"},        {5, "1:2:3.45", "0:5.7"},
      {6, "1:2:3.45", "5.7"},            {7, "1:2:3.45", "5.7"},
      {8, "01:02:03", "00:00:05"},       {9, "1:02:03.045", "0:00:05.007"},
      {-1, "1:02:03.045", "0:00:05.007"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTime(longTime, c.layout), c.longText) << c.layout;
    EXPECT_EQ(FormatTime(shortTime, c.layout), c.shortText) << c.layout;
  }
  EXPECT_EQ(FormatTime(0, 2), "00.000");
  EXPECT_EQ(FormatTime(0, 3), "0");
  // 60007 ms is 1 min 0 s 7 ms; layout 3 leaves out the zero seconds, so the 7 is milliseconds.
  EXPECT_EQ(FormatTime(60007, 3), "1:7");
}

TEST(OrbTime, TimeToStrAndBack) {
  // Negative times count as zero, and hours run past 99. Fraction digits are cut, not rounded, and
  // stop at three: 45 ms is ".04" with two digits and ".045" with seven.
  struct Case {
    int32_t ms, digits;
    const char* text;
  } cases[] = {
      {-5, 0, "00:00:00"},          {59999, 3, "00:00:59.999"}, {360000000, 0, "100:00:00"},
      {3723045, 2, "01:02:03.04"},  {3723045, 1, "01:02:03.0"}, {3723045, 7, "01:02:03.045"},
      {3723945, 1, "01:02:03.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToStr(c.ms, c.digits), c.text) << c.ms;

  // The first number is always hours, so "1:30" is 90 minutes. Digits after the point are a count
  // of milliseconds, making "1.5" 1005 ms. Too large a time stops at the int32_t maximum.
  struct Parse {
    const char* text;
    int32_t ms;
  } parses[] = {
      {"01:02:03.045", 3723045}, {"1:30", 5400000},  {"", 0},   {"no digits", 0},
      {"2", 7200000},            {"0:0:1.5", 1005},  {"0:1", 60000},
      {"99999999999:00", std::numeric_limits<int32_t>::max()},
  };
  for (const Parse& p : parses) EXPECT_EQ(StrToTime(p.text), p.ms) << p.text;
}

TEST(OrbTime, DateTimeForFileNames) {
  EXPECT_TRUE(std::regex_match(GetDateTime(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d)")))
      << GetDateTime();
}

TEST(OrbTime, StopWatchMeasuresFromOneStart) {
  OrbStopWatch watch;
  EXPECT_TRUE(watch.Start());
  const double first = watch.Stop();
  const double second = watch.Stop();
  EXPECT_TRUE(std::isfinite(first));
  // Both readings count from the same Start, so the later one can't be smaller; equal is allowed
  // in case the clock has not advanced.
  EXPECT_GE(second, first);  // the start stays
}

}  // namespace
