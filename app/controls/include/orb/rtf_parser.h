#pragma once
// RFTParser: reads a file in the Rich Text Format and draws the document's plain text,
// word-wrapped, onto a canvas. It follows the group and keyword syntax, skips the destinations
// that hold no text (font and colour tables, style sheet, headers, footers, information,
// pictures and the like) and writes every other character through a word-wrapping writer.
// Fonts, styles, tables and pictures are not laid out.
//
// A run reports its result (0 or one of the failure codes below) apart from the height of the
// text it drew, and the character set the document's font table names, so the caller can size
// its bitmap and pick the font's character set. Bytes above 127 are text in the code page of
// FontCharset, the character set of the canvas's font.
//
// Keywords are kept to 31 letters and parameters to 19 digits (the rest of a longer word is
// read and dropped); a parameter beyond 32 bits is held at the largest 32-bit value.
// "\binN" makes the next N bytes characters whatever they are (braces and backslashes too; line
// ends among them start no line); "\bin" without a parameter takes no byte.
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QFontMetrics>
#include <QString>

#include "vcl/graphics.h"

class QIODevice;

namespace orb {

enum RtfResult : int {
  rtfOK = 0,
  rtfStackUnderflow = 1,  // a "}" without its "{"
  rtfStackOverflow = 2,   // no memory for a group's saved state
  rtfUnmatchedBrace = 3,  // a "{" not closed at the end of the file
  rtfInvalidHex = 4,      // a hexadecimal character with a digit that is none
  rtfBadTable = 5,        // a keyword of a kind the table cannot hold
  rtfAssertion = 6,       // input in an impossible state
  rtfEndOfFile = 7,       // the file ends inside a keyword
  rtfCannotOpen = 8,      // the file cannot be opened
};

// Windows character sets (the values of "fcharset").
constexpr uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204, EASTEUROPE_CHARSET = 238;

// The text of bytes in the code page of a Windows character set (Latin-1 for a set without
// one).
QString DecodeCharset(const QByteArray& bytes, uint8_t charset);

class RFTParser {
 public:
  RFTParser();
  virtual ~RFTParser();
  RFTParser(const RFTParser&) = delete;
  RFTParser& operator=(const RFTParser&) = delete;

  // The character set of the canvas's font: the code page of the drawn bytes, and the set a
  // font table's "fcharset" must differ from to be reported.
  uint8_t FontCharset = DEFAULT_CHARSET;
  // Draws without anti-aliasing (the document view lays the text over a picture with white as
  // the transparent colour).
  bool Antialiased = true;

  // Draws the file's text on the canvas from its top-left (x 4, y 0), wrapping at the width of
  // the canvas's clip rectangle. Every run starts afresh. Returns rtfOK or a failure code; on
  // success charset gets the last "fcharset" of 1 to 255 that differs from FontCharset (0
  // when there is none). What was drawn before a failure stays drawn.
  int Parse(const QString& fileName, vcl::TCanvas& canvas, uint8_t& charset);
  // The same for text held in memory.
  int ParseBytes(const QByteArray& rtf, vcl::TCanvas& canvas, uint8_t& charset);
  // The height of the text the last run drew (the bottom of its last line); 0 when it drew
  // nothing.
  int Height() const { return height_; }

 protected:
  // The writer's output and measures; the canvas's by default.
  virtual void DrawWord(int x, int y, const QString& word);
  virtual int TextWidth(const QString& text);
  virtual int TextHeight(const QString& text);
  vcl::TCanvas* Canvas() const { return canvas_; }

 private:
  enum class Destination { Normal, Skip };
  enum class Input { Normal, Binary, Hex };
  struct SavedState {
    Destination destination;
    Input input;
  };
  void Reset();
  int Run(QIODevice& in, uint8_t& charset);
  bool Next(QIODevice& in, char& ch);
  int Read(QIODevice& in);
  int PushState();
  int PopState();
  int ParseKeyword(QIODevice& in);
  int Translate(const QByteArray& keyword, int32_t param, bool hasParam);
  int ParseChar(char ch);
  void Write(char ch);
  void FlushWord();
  QFont DrawingFont() const;
  // The drawing font's measures, made once per run (the canvas font stays during a run).
  const QFontMetrics& Metrics();

  vcl::TCanvas* canvas_ = nullptr;
  int x_ = 4, y_ = 0, height_ = 0;
  QByteArray word_;
  int depth_ = 0;
  bool optional_ = false;
  int64_t binBytes_ = 0;
  uint8_t captured_ = 0;
  Destination destination_ = Destination::Normal;
  Input input_ = Input::Normal;
  int hexValue_ = 0, hexDigits_ = 0;
  std::vector<SavedState> stack_;
  std::optional<QFontMetrics> metrics_;
};

}  // namespace orb
