/*
 * Reads an RTF byte stream and draws its plain text word by word on a canvas, wrapping at the
 * width of the clip rectangle. Parse and ParseBytes set the canvas, reset the state and hand a
 * device to Run, which lets Read sort the bytes into braces, keywords and text. Text passes
 * through ParseChar, which drops it in skipped destinations, to Write, which gathers a word, and
 * to FlushWord, which decodes, places and draws it. A stack keeps destination and input mode per
 * group, so a closing brace ends a skip. Property keywords are recognised but change nothing in
 * the drawing.
 */
#include "orb/rtf_parser.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QStringDecoder>

namespace orb {

namespace {

// Letters past this count are still read from the stream, so they do not turn up as text, but they
// are not stored.
constexpr int kMaxKeywordLetters = 31;
constexpr int kMaxParamDigits = 19;

// Translate acts on the kind: Character emits the row's character, Destination skips the rest of
// the group, Property does nothing, and Special switches the input mode or marks an optional
// destination.
enum class Kind { Character, Destination, Property, Special };

struct KeywordRow {
  const char* keyword;
  Kind kind;
  char character;  // for character keywords
};

// The keyword table, searched in order by exact comparison.
constexpr KeywordRow kKeywords[] = {
    {"par", Kind::Character, '\n'}, {"\n", Kind::Character, '\n'}, {"\r", Kind::Character, '\n'},
    {"tab", Kind::Character, '\t'}, {"ldblquote", Kind::Character, '"'}, {"rdblquote", Kind::Character, '"'},
    {"{", Kind::Character, '{'}, {"}", Kind::Character, '}'}, {"\\", Kind::Character, '\\'},
    {"author", Kind::Destination, 0}, {"buptim", Kind::Destination, 0}, {"colortbl", Kind::Destination, 0},
    {"comment", Kind::Destination, 0}, {"creatim", Kind::Destination, 0}, {"doccomm", Kind::Destination, 0},
    {"fonttbl", Kind::Destination, 0}, {"footer", Kind::Destination, 0}, {"footerf", Kind::Destination, 0},
    {"footerl", Kind::Destination, 0}, {"footerr", Kind::Destination, 0}, {"footnote", Kind::Destination, 0},
    {"ftncn", Kind::Destination, 0}, {"ftnsep", Kind::Destination, 0}, {"ftnsepc", Kind::Destination, 0},
    {"header", Kind::Destination, 0}, {"headerf", Kind::Destination, 0}, {"headerl", Kind::Destination, 0},
    {"headerr", Kind::Destination, 0}, {"info", Kind::Destination, 0}, {"keywords", Kind::Destination, 0},
    {"operator", Kind::Destination, 0}, {"pict", Kind::Destination, 0}, {"printim", Kind::Destination, 0},
    {"private1", Kind::Destination, 0}, {"revtim", Kind::Destination, 0}, {"rxe", Kind::Destination, 0},
    {"stylesheet", Kind::Destination, 0}, {"subject", Kind::Destination, 0}, {"tc", Kind::Destination, 0},
    {"title", Kind::Destination, 0}, {"txe", Kind::Destination, 0}, {"xe", Kind::Destination, 0},
    {"b", Kind::Property, 0}, {"u", Kind::Property, 0}, {"i", Kind::Property, 0}, {"li", Kind::Property, 0},
    {"ri", Kind::Property, 0}, {"fi", Kind::Property, 0}, {"cols", Kind::Property, 0},
    {"sbknone", Kind::Property, 0}, {"sbkcol", Kind::Property, 0}, {"sbkeven", Kind::Property, 0},
    {"sbkodd", Kind::Property, 0}, {"sbkpage", Kind::Property, 0}, {"pgnx", Kind::Property, 0},
    {"pgny", Kind::Property, 0}, {"pgndec", Kind::Property, 0}, {"pgnucrm", Kind::Property, 0},
    {"pgnlcrm", Kind::Property, 0}, {"pgnucltr", Kind::Property, 0}, {"pgnlcltr", Kind::Property, 0},
    {"qc", Kind::Property, 0}, {"ql", Kind::Property, 0}, {"qr", Kind::Property, 0}, {"qj", Kind::Property, 0},
    {"paperw", Kind::Property, 0}, {"paperh", Kind::Property, 0}, {"margl", Kind::Property, 0},
    {"margr", Kind::Property, 0}, {"margt", Kind::Property, 0}, {"margb", Kind::Property, 0},
    {"pgnstart", Kind::Property, 0}, {"facingp", Kind::Property, 0}, {"landscape", Kind::Property, 0},
    {"bin", Kind::Special, 0}, {"'", Kind::Special, 0}, {"*", Kind::Special, 0},
};
// Adding or removing a row stops the build until this number is changed with it.
static_assert(std::size(kKeywords) == 77);

// The comparison is case-sensitive, so "Par" is not "par". The result points into the static table
// and stays valid; nullptr means an unknown keyword.
const KeywordRow* Find(const QByteArray& keyword) {
  for (const KeywordRow& row : kKeywords)
    if (keyword == row.keyword) return &row;
  return nullptr;
}

bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Gives the converter name for a character set number, or nullptr for a number not listed, which
// DecodeCharset answers with Latin-1.
const char* CodePage(uint8_t charset) {
  switch (charset) {
    case 0: case 1: return "windows-1252";
    case 77: return "macintosh";
    case 128: return "Shift_JIS";
    case 129: return "EUC-KR";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    default: return nullptr;
  }
}

}  // namespace

QString DecodeCharset(const QByteArray& bytes, uint8_t charset) {
  if (const char* name = CodePage(charset)) {
    QStringDecoder decoder(name);
    // The decoder is invalid where this Qt build has no converter of that name; the bytes are then
    // read as Latin-1 rather than lost.
    if (decoder.isValid()) return decoder.decode(bytes);
  }
  return QString::fromLatin1(bytes);
}

RFTParser::RFTParser() = default;
RFTParser::~RFTParser() = default;

void RFTParser::Reset() {
  x_ = 4;
  y_ = 0;
  height_ = 0;
  word_.clear();
  depth_ = 0;
  optional_ = false;
  binBytes_ = 0;
  captured_ = 0;
  destination_ = Destination::Normal;
  input_ = Input::Normal;
  hexValue_ = hexDigits_ = 0;
  stack_.clear();
  // The cached metrics belong to the previous canvas font; kept, they would measure the next run
  // with the wrong font.
  metrics_.reset();
}

int RFTParser::Parse(const QString& fileName, vcl::TCanvas& canvas, uint8_t& charset) {
  canvas_ = &canvas;
  Reset();
  // Read as bytes: a carriage return before a line feed is dropped as it is read (Next), and
  // one alone stays (the toolkit's text mode would drop every one, and with it the line end
  // that a backslash and a carriage return stand for).
  QFile file(fileName);
  // On this path charset is left alone and the height stays 0 from Reset.
  if (!file.open(QIODevice::ReadOnly)) return rtfCannotOpen;
  return Run(file, charset);
}

int RFTParser::ParseBytes(const QByteArray& rtf, vcl::TCanvas& canvas, uint8_t& charset) {
  canvas_ = &canvas;
  Reset();
  // QBuffer takes a pointer to a non-const array, so it gets a local copy that outlives the run.
  QByteArray text = rtf;
  QBuffer buffer(&text);
  buffer.open(QIODevice::ReadOnly);
  return Run(buffer, charset);
}

// Whatever Read returns, the text gathered up to that point is flushed and measured, so a broken
// document still shows its readable part.
int RFTParser::Run(QIODevice& in, uint8_t& charset) {
  int result;
  try {
    result = Read(in);
  } catch (const std::bad_alloc&) {
    result = rtfStackOverflow;
  }
  // The word the file ends with has no space or line end after it.
  FlushWord();
  if (x_ > 4) height_ = y_ + TextHeight(QStringLiteral("L"));
  else height_ = y_;
  // After a failure the caller's charset keeps its old value; after success without a usable
  // fcharset it becomes 0.
  if (result == rtfOK) charset = captured_;
  return result;
}

// The next byte, with a carriage return and the line feed after it read as one line feed.
bool RFTParser::Next(QIODevice& in, char& ch) {
  if (!in.getChar(&ch)) return false;
  char after;
  if (ch == '\r' && in.peek(&after, 1) == 1 && after == '\n') return in.getChar(&ch);
  return true;
}

int RFTParser::Read(QIODevice& in) {
  char ch;
  while (Next(in, ch)) {
    if (depth_ < 0) return rtfStackUnderflow;
    int result = rtfOK;
    // Raw bytes bypass the switch below, so a brace or backslash among them is not taken as
    // syntax.
    if (input_ == Input::Binary) {
      result = ParseChar(ch);
    } else {
      switch (ch) {
        case '{': result = PushState(); break;
        case '}': result = PopState(); break;
        case '\\': result = ParseKeyword(in); break;
        // Line ends in the source are layout of the file, not text; a new line comes from "\par"
        // or from a backslash before the line end.
        case '\n': case '\r': break;
        default:
          if (input_ == Input::Normal) {
            result = ParseChar(ch);
          } else if (input_ == Input::Hex) {
            int digit;
            if (IsDigit(ch)) digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
            else return rtfInvalidHex;
            // The first digit ends up as the high one: "e9" gives 14, then 14 * 16 + 9 = 233.
            hexValue_ = hexValue_ * 16 + digit;
            if (++hexDigits_ == 2) {
              result = ParseChar(static_cast<char>(hexValue_));
              hexValue_ = hexDigits_ = 0;
              input_ = Input::Normal;
            }
          } else {
            return rtfAssertion;
          }
      }
    }
    if (result != rtfOK) return result;
  }
  if (depth_ < 0) return rtfStackUnderflow;
  if (depth_ > 0) return rtfUnmatchedBrace;
  return rtfOK;
}

// The new group inherits the destination, so groups nested in a skipped one are skipped too, but
// it starts in normal input mode.
int RFTParser::PushState() {
  stack_.push_back({destination_, input_});
  input_ = Input::Normal;
  ++depth_;
  return rtfOK;
}

int RFTParser::PopState() {
  // An empty stack here means a closing brace without an opening one.
  if (stack_.empty()) return rtfStackUnderflow;
  destination_ = stack_.back().destination;
  input_ = stack_.back().input;
  stack_.pop_back();
  --depth_;
  return rtfOK;
}

int RFTParser::ParseKeyword(QIODevice& in) {
  char ch;
  if (!Next(in, ch)) return rtfEndOfFile;
  // A non-letter is a whole keyword by itself, as in "\{" or "\'"; it takes no parameter and
  // swallows no space after it.
  if (!IsLetter(ch)) return Translate(QByteArray(1, ch), 0, false);
  // Letters, then an optional sign and digits; what does not fit the buffers is dropped.
  QByteArray keyword;
  bool more = true;
  while (more && IsLetter(ch)) {
    if (keyword.size() < kMaxKeywordLetters) keyword += ch;
    more = Next(in, ch);
  }
  bool negative = false, hasParam = false;
  int64_t magnitude = 0;
  if (more && ch == '-') {
    negative = true;
    if (!Next(in, ch)) return rtfEndOfFile;
  }
  int digits = 0;
  while (more && IsDigit(ch)) {
    hasParam = true;
    // The test before multiplying keeps the value far inside 64 bits: 99999999999 stops growing at
    // 9999999999 and is then clamped to 2147483647. Further digits are still consumed.
    if (digits++ < kMaxParamDigits && magnitude <= std::numeric_limits<int32_t>::max())
      magnitude = magnitude * 10 + (ch - '0');
    more = Next(in, ch);
  }
  if (magnitude > std::numeric_limits<int32_t>::max()) magnitude = std::numeric_limits<int32_t>::max();
  // The delimiting space belongs to the keyword; anything else is read again.
  if (more && ch != ' ') in.ungetChar(ch);
  int32_t param = 0;
  // The clamp makes the negation safe from overflow. A minus sign without digits leaves hasParam
  // false and the value 0.
  if (hasParam) param = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return Translate(keyword, param, hasParam);
}

int RFTParser::Translate(const QByteArray& keyword, int32_t param, bool hasParam) {
  // A character set is a byte: a value beyond one names none.
  if (keyword == "fcharset" && param > 0 && param <= 255 && param != FontCharset)
    captured_ = static_cast<uint8_t>(param);
  const KeywordRow* row = Find(keyword);
  // Without a preceding "\*" an unknown keyword is ignored and the text after it is still shown.
  if (!row) {
    // An unknown keyword after "*" names a destination to skip.
    if (optional_) destination_ = Destination::Skip;
    optional_ = false;
    return rtfOK;
  }
  optional_ = false;
  switch (row->kind) {
    case Kind::Character: return ParseChar(row->character);
    case Kind::Destination: destination_ = Destination::Skip; return rtfOK;
    case Kind::Property: return rtfOK;
    case Kind::Special:
      // Handled before the test for a skipped destination: raw data in a skipped group, such as a
      // picture, must still be counted off, or its braces would upset the group depth.
      if (std::strcmp(row->keyword, "bin") == 0) {
        // The byte count is the keyword's own parameter (its magnitude); without one no raw
        // byte follows, whatever an earlier keyword's parameter was.
        binBytes_ = hasParam ? std::abs(int64_t{param}) : 0;
        // A count of 0 must not enter binary mode, because ParseChar would take one byte before
        // noticing the end.
        if (binBytes_ > 0) input_ = Input::Binary;
      } else if (destination_ == Destination::Skip) {
        return rtfOK;
      } else if (std::strcmp(row->keyword, "'") == 0) {
        // Two fresh digits: those of an escape cut short (by a group's end) are dropped.
        input_ = Input::Hex;
        hexValue_ = hexDigits_ = 0;
      } else {
        optional_ = true;
      }
      return rtfOK;
  }
  return rtfBadTable;
}

int RFTParser::ParseChar(char ch) {
  // Remembered before the count runs out, so the last raw byte is still treated as raw. With
  // "\bin3" the count goes 2, 1, 0 and the third byte returns the mode to normal.
  const bool raw = input_ == Input::Binary;
  if (raw && --binBytes_ <= 0) input_ = Input::Normal;
  // Comes after the countdown, so skipped raw bytes are consumed as well.
  if (destination_ == Destination::Skip) return rtfOK;
  // Raw data is no text with lines: its line ends start no line.
  if (raw && (ch == '\n' || ch == '\r')) return rtfOK;
  Write(ch);
  return rtfOK;
}

void RFTParser::Write(char ch) {
  if (ch != ' ' && ch != '\n') {
    // Bytes stay undecoded until the word ends, so both halves of a double-byte character reach
    // the decoder together. A tab is gathered like a letter.
    word_ += ch;
    return;
  }
  if (word_.isEmpty()) {
    if (ch == '\n') {
      y_ += TextHeight(QStringLiteral("L"));
      x_ = 4;
    } else {
      // A space with no word before it (two in a row, or at a line's start) keeps its width.
      x_ += TextWidth(QStringLiteral(" "));
    }
    return;
  }
  // The space joins the word before measuring, so its width counts in the wrapping test and in the
  // position of the next word.
  if (ch == ' ') word_ += ' ';
  FlushWord();
  if (ch == '\n') {
    y_ += TextHeight(QStringLiteral("L"));
    x_ = 4;
  }
}

void RFTParser::FlushWord() {
  if (word_.isEmpty() || !canvas_) return;
  const QString text = DecodeCharset(word_, FontCharset);
  const int w = TextWidth(text);
  const int W = canvas_->ClipRect().Width();
  // Keeps 4 pixels free at the right. In a width of 200 a word of 60 fits at x 135 (199 < 200) but
  // wraps at 136. Words are never split.
  if (x_ + w + 4 < W) {
    DrawWord(x_, y_, text);
  } else {
    x_ = 4;
    y_ += TextHeight(text);
    DrawWord(4, y_, text);
  }
  x_ += w;
  word_.clear();
}

QFont RFTParser::DrawingFont() const {
  // Both measuring and drawing take their font from here; if they differed, words would overlap or
  // drift apart.
  QFont font = canvas_->Font.ToQFont();
  if (!Antialiased) font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

void RFTParser::DrawWord(int x, int y, const QString& word) {
  // Returning early affects the drawing alone: FlushWord goes on moving the position, so the
  // height also covers text below the image.
  vcl::TCanvas& c = *canvas_;
  // Below the page nothing would show.
  if (c.Image()->isNull() || y >= c.Image()->height()) return;
  const QFont font = DrawingFont();
  const QFontMetrics& fm = Metrics();
  if (c.Brush.Style != vcl::TBrushStyle::bsClear) {
    c.FillRect(vcl::Bounds(x, y, fm.horizontalAdvance(word), fm.height()));
  }
  QPainter& p = c.Painter();
  p.setFont(font);
  p.setPen(vcl::ToQColor(c.Font.Color));
  // drawText expects the baseline while y is the top of the line, hence the added ascent.
  p.drawText(x, y + fm.ascent(), word);
}

// Built on first use and kept until Reset, so a change of the canvas font during a run does not
// alter the measuring.
const QFontMetrics& RFTParser::Metrics() {
  if (!metrics_) metrics_.emplace(DrawingFont());
  return *metrics_;
}

int RFTParser::TextWidth(const QString& text) { return Metrics().horizontalAdvance(text); }
// The text does not matter: each line of a run has the height of the font.
int RFTParser::TextHeight(const QString&) { return Metrics().height(); }

}  // namespace orb
