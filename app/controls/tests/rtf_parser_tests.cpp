// The RTF reader on small texts: groups, skipped destinations, escapes, hexadecimal and unicode
// characters, over-long keywords and parameters, raw bytes, the font table's character set,
// word wrap and the failure codes; the words compared with Debian's unrtf where it is there.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "qxtest/tools.h"

#include "orb/rtf_parser.h"
#include "test_files.h"
#include "vcl_testing/qt_app.h"

using namespace orb;

namespace {

// Records the words instead of drawing them; every character is 6 pixels wide, a line 10 high.
class Recorder : public RFTParser {
 public:
  struct Word {
    int x, y;
    QString text;
  };
  std::vector<Word> words;
  QStringList Texts() const {
    QStringList out;
    for (const Word& w : words) out << w.text.trimmed();
    return out;
  }

 protected:
  void DrawWord(int x, int y, const QString& word) override { words.push_back({x, y, word}); }
  int TextWidth(const QString& text) override { return 6 * static_cast<int>(text.size()); }
  int TextHeight(const QString&) override { return 10; }
};

class RtfReader : public ::testing::Test {
 protected:
  void SetUp() override { vcl_testing::App(); }
  QString Write(const QByteArray& rtf) { return files.Write(rtf); }
  // Runs the reader on a page 200 pixels wide.
  int Run(const QByteArray& rtf, Recorder& r, uint8_t* charset = nullptr) {
    r.words.clear();
    vcl::TBitmap page(200, 1);
    uint8_t found = 99;
    const int result = r.Parse(Write(rtf), page.Canvas(), found);
    if (charset) *charset = found;
    return result;
  }
  TestFiles files;
};

TEST_F(RtfReader, GroupsDestinationsAndEscapes) {
  Recorder r;
  EXPECT_EQ(Run("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\info{\\title T}}Hello {\\b bold} world\\par}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"Hello", "bold", "world"}));
  EXPECT_EQ(r.Height(), 10);
  EXPECT_EQ(Run("{\\rtf1 a\\{b\\}c\\\\d \\ldblquote q\\rdblquote\\par}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"a{b}c\\d", "\"q\""}));
  // Only skipped text: nothing drawn, and no height.
  EXPECT_EQ(Run("{\\rtf1{\\header Head}{\\pict 0102}{\\colortbl;\\red1;}}", r), rtfOK);
  EXPECT_TRUE(r.words.empty());
  EXPECT_EQ(r.Height(), 0);
  // "*" before an unknown keyword skips its group; before a known one it does not.
  EXPECT_EQ(Run("{\\rtf1{\\*\\unknown hidden}{\\*\\b shown}}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"shown"}));
}

TEST_F(RtfReader, CharactersRawBytesAndParameters) {
  Recorder r;
  EXPECT_EQ(Run("{\\rtf1 caf\\'e9 \\u8364? x\\par}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{QStringLiteral("caf\u00e9"), "?", "x"}));
  EXPECT_EQ(Run("{\\rtf1 a\\'g1}", r), rtfInvalidHex);
  // Five raw bytes after "bin5 ", braces and backslashes among them; then normal reading.
  EXPECT_EQ(Run("{\\rtf1 \\bin5 {}\\}x y}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"{}\\}x", "y"}));
  // A negative parameter: "bin" takes its magnitude.
  EXPECT_EQ(Run("{\\rtf1 \\bin-2 }}z}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"}}z"}));
  // Over-long keywords and parameters are read to their end and dropped.
  const QByteArray longWord(200, 'q');
  EXPECT_EQ(Run("{\\rtf1 before \\" + longWord + " after \\fs" + QByteArray(60, '7') + " more\\par}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"before", "after", "more"}));
  EXPECT_EQ(Run("{\\rtf1 \\bin" + QByteArray(40, '9') + " ab}", r), rtfUnmatchedBrace);  // all raw to the end
  // "bin" without a parameter takes no raw byte, whatever the keyword before it had.
  EXPECT_EQ(Run("{\\fs24 \\bin abc}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"abc"}));
  EXPECT_EQ(Run("{\\rtf1 \\fs5 \\bin}}", r), rtfStackUnderflow);
  // Line ends among raw bytes start no line.
  EXPECT_EQ(Run("{\\rtf1 \\bin5 a\n\nb\n x\\par}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"ab", "x"}));
  EXPECT_EQ(r.Height(), 10);
}

TEST_F(RtfReader, FontTableCharacterSet) {
  Recorder r;
  r.FontCharset = RUSSIAN_CHARSET;
  uint8_t charset = 0;
  EXPECT_EQ(Run("{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}x}", r, &charset), rtfOK);
  EXPECT_EQ(charset, 0);
  EXPECT_EQ(Run("{\\rtf1{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset0 C;}}x}", r, &charset),
            rtfOK);
  EXPECT_EQ(charset, 238);
  // The drawn bytes are text of the canvas font's code page.
  EXPECT_EQ(Run("{\\rtf1 \\'c0\\'e1}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{QStringLiteral("\u0410\u0431")}));
}

TEST_F(RtfReader, WordWrapAndTheLastWord) {
  Recorder r;
  // 200 pixels: "aaaa " is 30 wide; the seventh word no longer fits after 4 + 6 x 30.
  EXPECT_EQ(Run("{\\rtf1 aaaa aaaa aaaa aaaa aaaa aaaa aaaa end}", r), rtfOK);
  ASSERT_EQ(r.words.size(), 8u);
  EXPECT_EQ(r.words[5].x, 154);
  EXPECT_EQ(r.words[5].y, 0);
  EXPECT_EQ(r.words[6].x, 4);
  EXPECT_EQ(r.words[6].y, 10);
  // The file's last word, with nothing after it, is drawn too.
  EXPECT_EQ(r.words[7].text, "end");
  EXPECT_EQ(r.Height(), 20);
  // A word wider than the page gets a line of its own from x 4.
  EXPECT_EQ(Run("{\\rtf1 a " + QByteArray(40, 'w') + " b}", r), rtfOK);
  ASSERT_EQ(r.words.size(), 3u);
  EXPECT_EQ(r.words[1].x, 4);
  EXPECT_EQ(r.words[1].y, 10);
}

TEST_F(RtfReader, FailureCodesAndAFreshStartEveryRun) {
  Recorder r;
  EXPECT_EQ(Run("{\\rtf1 a}}", r), rtfStackUnderflow);
  EXPECT_EQ(Run("{\\rtf1 a {b", r), rtfUnmatchedBrace);
  EXPECT_EQ(r.Texts(), (QStringList{"a", "b"}));  // what was read stays drawn
  EXPECT_EQ(r.Height(), 10);                       // and its height is not the code
  EXPECT_EQ(Run("{\\rtf1 a\\", r), rtfEndOfFile);
  EXPECT_EQ(Run("{\\rtf1 a\\fs-", r), rtfEndOfFile);
  vcl::TBitmap page(200, 1);
  uint8_t charset = 0;
  EXPECT_EQ(r.Parse(files.Path("missing.rtf"), page.Canvas(), charset), rtfCannotOpen);
  // A run after a failed one does not inherit its open groups or skipped destination.
  EXPECT_EQ(Run("{\\rtf1 {{{\\fonttbl x", r), rtfUnmatchedBrace);
  EXPECT_EQ(Run("{\\rtf1 fine}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"fine"}));
}

// Text held in memory reads as the same text in a file does: the same words, code and set.
TEST_F(RtfReader, BytesReadAsTheFileReads) {
  for (const QByteArray rtf : {QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}} one two\\par three}"),
                               QByteArray("{\\rtf1 a {b"), QByteArray(), QByteArray("{\\rtf1 x\\fs-2147483649 y}")}) {
    SCOPED_TRACE(rtf.toStdString());
    Recorder fromFile, fromBytes;
    uint8_t fileSet = 99, bytesSet = 99;
    const int fileResult = Run(rtf, fromFile, &fileSet);
    vcl::TBitmap page(200, 1);
    const int bytesResult = fromBytes.ParseBytes(rtf, page.Canvas(), bytesSet);
    EXPECT_EQ(bytesResult, fileResult);
    EXPECT_EQ(bytesSet, fileSet);
    EXPECT_EQ(fromBytes.Texts(), fromFile.Texts());
    EXPECT_EQ(fromBytes.Height(), fromFile.Height());
  }
}

TEST_F(RtfReader, DrawsOnTheCanvas) {
  RFTParser reader;
  reader.Antialiased = false;
  vcl::TBitmap page(200, 40);
  page.Canvas().Font.Color = vcl::clBlack;
  page.Canvas().Brush.Style = vcl::TBrushStyle::bsClear;
  uint8_t charset = 0;
  ASSERT_EQ(reader.Parse(Write("{\\rtf1 HHHH HHHH\\par HHHH}"), page.Canvas(), charset), rtfOK);
  const QImage image = page.Image();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (p != qRgb(255, 255, 255)) {
        ++dark;
        EXPECT_EQ(p, qRgb(0, 0, 0)) << x << "," << y;  // no anti-aliased edges
      }
    }
  EXPECT_GT(dark, 20);
  EXPECT_GT(reader.Height(), 10);
}

TEST_F(RtfReader, EscapesCutShortLoneCarriageReturnsAndCharsetBytes) {
  Recorder r;
  // A hexadecimal escape cut short by a group's end or by the next escape leaves no digit to
  // the next escape.
  EXPECT_EQ(Run("{\\rtf1 {\\'4}\\'41 x}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"A", "x"}));
  EXPECT_EQ(Run("{\\rtf1 \\'4\\'42 x}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"B", "x"}));
  // "fcharset" outside a byte's range names no character set.
  uint8_t charset = 99;
  EXPECT_EQ(Run("{\\rtf1{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset-204 B;}{\\f2\\fcharset300 C;}}x}", r,
                &charset),
            rtfOK);
  EXPECT_EQ(charset, 238);
  // A backslash before a lone carriage return is a line end, and the byte after it is text; a
  // carriage return before a line feed is one line end too.
  EXPECT_EQ(Run("{\\rtf1 a\\\rbc d\\\r\ne}", r), rtfOK);
  EXPECT_EQ(r.Texts(), (QStringList{"a", "bc", "d", "e"}));
  ASSERT_EQ(r.words.size(), 4u);
  EXPECT_EQ(r.words[1].y, 10);
  EXPECT_EQ(r.words[3].y, 20);
}

// ---- Word by word against unrtf --------------------------------------------------------------------
QStringList Words(const QString& text) {
  return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST_F(RtfReader, SameWordsAsUnrtf) {
  const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
  QXTEST_REQUIRE(!unrtf.isEmpty(), "unrtf is not installed");
  const QByteArray cases[] = {
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
      "Hello {\\b bold} world\\par Next line\\tab x\\par {\\header Head} after\\par}",
      "{\\rtf1\\ansi Braces \\{ and \\} and \\\\ back\\par}",
      "{\\rtf1\\ansi caf\\'e9 na\\'efve \\u8364? euro \\u1234X\\par}",
      "{\\rtf1\\ansi before \\abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz after "
      "\\fs123456789012345678901234567 more\\par}",
      "{\\rtf1\\ansi {\\*\\unknowndest hidden text}{\\*\\b shown} visible\\par}",
      "{\\rtf1\\ansi {\\i one {\\b two {\\ul three}}} four\\par five\\par\\par six}",
  };
  for (const QByteArray& rtf : cases) {
    SCOPED_TRACE(rtf.toStdString());
    const QString path = Write(rtf);
    QProcess p;
    p.start(unrtf, {QStringLiteral("--text"), path});
    ASSERT_TRUE(p.waitForFinished(10000));
    QString expected;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
      if (!line.startsWith("###") && !line.startsWith("-----------------")) expected += DecodeCharset(line, 0) + ' ';
    Recorder r;
    vcl::TBitmap page(200, 1);
    uint8_t charset = 0;
    ASSERT_EQ(r.Parse(path, page.Canvas(), charset), rtfOK);
    ASSERT_FALSE(Words(expected).isEmpty());
    EXPECT_EQ(Words(r.Texts().join(' ')), Words(expected));
  }
}

}  // namespace
