#pragma once
// OrbUTILS: text functions. Texts are UTF-8 std::string; the "characters" that ClipString
// counts and cuts are Unicode code points, so a text is never cut inside a character.
// Nothing throws; the fallbacks are stated with each function.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace OrbUTILS {

// The width in pixels of a text drawn with the canvas's current font. The windows plug their
// font metrics in here; an empty function, or one that throws, counts as a failed
// measurement.
using TextWidthFunction = std::function<int(std::string_view text)>;

// Every "%1" replaced by a, then every "%2" of that result by b, then every "%3" by c.
std::string FormatString(std::string_view templ, std::string_view a, std::string_view b,
                         std::string_view c);
// Escapes a text for a mailto: link: space "%20", line feed "%0d%0a", and "%", "&", "?", "#"
// as "%25", "%26", "%3F", "%23"; everything else stays.
std::string ConvertToInternetSafe(std::string_view text);
// The text in double quotes with inner double quotes doubled; a text that starts with a
// double quote is first taken out of its quotes, so it is not quoted twice.
std::string MakeQuotedString(std::string_view text);
// The number followed by the suffix. Width code -1: empty for 0, else no padding; 2: at least
// two digits; 3: at least three digits; other codes: no padding. Zeros go after a minus sign.
std::string LongToString(int32_t value, int widthCode, std::string_view suffix);
// The number padded with leading zeros (after a minus sign) to at least the width (a
// width above 64 counts as 64).
std::string LongToStr(int32_t value, int width);
// A decimal number independent of the locale: optional sign, digits, optionally "," or "."
// and more digits ("12,5" and "12.5" are 12.5). Anything else, or no digit at all, gives 0.
double StringToDouble(std::string_view text);
// Everything after the last line feed before the final character (so a final line feed
// belongs to the last line); the whole text when there is none.
std::string LastString(std::string_view text);

// The text when it fits; else the longest prefix followed by "..." that fits; else the first
// character followed by "..", by ".", or alone. Empty when measuring fails.
std::string ClipString(std::string_view text, const TextWidthFunction& canvas, int maxWidth);
// Appends the text to the list wrapped at the width: a line ends before the last space ahead
// of the overflowing character (the space is dropped) or, without one, before that character
// (a line holds at least one character). When the list holds maxLines - 1 lines (lines that
// were in it before count), the rest goes in as one line shortened by the overload above.
// Nothing for a null list.
void ClipString(std::vector<std::string>* list, std::string_view text,
                const TextWidthFunction& canvas, int maxWidth, int maxLines);
// The number of lines the text needs at the width when broken at any character, at most
// maxLines; 1 when it fits or the width is below that of "W". The count so far when
// measuring fails. The fourth argument is ignored.
int ClipString(std::string_view text, const TextWidthFunction& canvas, int maxWidth,
               int32_t ignored, int maxLines);

}  // namespace OrbUTILS
