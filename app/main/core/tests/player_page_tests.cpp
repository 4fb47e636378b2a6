// The player page: its bytes, its escaping checked by xmllint and node, writing and the page step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main_core/player_page.h"
#include "qxtest/tools.h"

namespace {

namespace fs = std::filesystem;

using qxtest::ReadFile;

// The page line by line: TABs that open the line, then its text; each line ends in CR LF.
std::string ExpectedPage(const std::string& file, const std::string& theme, const char* repeat,
                         const char* autostart, const std::string& caption) {
  // The arguments go in as given, with no escaping, so callers must pass texts that need none. The
  // caption fills both the top and the bottom line.
  const std::pair<int, std::string> lines[] = {
      {0, "<html>"},
      {0, "<head>"},
      {0, "<META http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\">"},
      {0, "<title>Corvana FLV Player</title>"},
      {0, "<script type=\"text/javascript\" src=\"swfobject.js\"></script>"},
      {0, "<style type=\"text/css\">"},
      {1, "body {"},
      {2, "background-color: #FFFFFF;"},
      {2, "font: .8em/1.3em verdana,arial,helvetica,sans-serif;"},
      {1, "}"},
      {0, ""},
      {1, "#flashcontent {"},
      {2, "border: solid 0px #000;"},
      {2, "width: 450px;"},
      {2, "height: 370px;"},
      {2, "float: left;"},
      {1, "}"},
      {0, "</style>"},
      {0, "</head>"},
      {0, "<body>"},
      {1, "<div id=\"flashcontent\">"},
      {2, "<strong>You need to upgrade your Flash Player.</strong>"},
      {1, "</div>"},
      {1, "<script type=\"text/javascript\">"},
      {2, "var so = new SWFObject('crv_player.swf', 'player', '450', '370', '7', \"#ffffff\");"},
      {2, "so.addParam(\"allowScriptAccess\",\"always\");"},
      {2, "so.addParam(\"allowFullScreen\",\"true\");"},
      {2, "so.addParam(\"wmode\", \"window\");"},
      {2, "so.addParam(\"scale\", \"noscale\");"},
      {2, "so.addVariable(\"file\", \"" + file + "\");"},
      {2, "so.addVariable(\"width\", \"450\");"},
      {2, "so.addVariable(\"height\", \"370\");"},
      {2, "so.addVariable(\"theme\", \"" + theme + "\");"},
      {2, std::string("so.addVariable(\"repeat\", \"") + repeat + "\");"},
      {2, std::string("so.addVariable(\"autostart\", \"") + autostart + "\");"},
      {2, "so.addVariable(\"image\", \"\");"},
      {2, "so.addVariable(\"volume\", \"50\");"},
      {2, "so.addVariable(\"scaleonresize\", \"none\");"},
      {2, "so.addVariable(\"top_caption\", \"" + caption + "\");"},
      {2, "so.addVariable(\"bottom_caption\", \"" + caption + "\");"},
      {2, "so.addVariable(\"v\", getQueryParamValue(\"v\"));"},
      {2, "so.write(\"flashcontent\");"},
      {1, "</script>"},
      {0, "</body>"},
      {0, "</html>"},
  };
  // Catches a line lost or added by accident while the table is edited.
  static_assert(std::size(lines) == 45);
  std::string page;
  for (const auto& [tabs, text] : lines) page += std::string(static_cast<size_t>(tabs), '\t') + text + "\r\n";
  return page;
}

// The expected page also fixes the builder's defaults, such as size, colors and volume, because
// the test sets none of them. Line ends and tabs count too.
TEST(PlayerPage, UntouchedBuilderGivesThePageByteForByte) {
  CHTMLPlayerBuilder builder("Corvana FLV Player");
  builder.PlayerFile = "crv_player.swf";
  // Empty texts still get their addVariable lines, and the two options are written as 0 or 1.
  EXPECT_EQ(builder.BuildPage(), ExpectedPage("", "", "0", "0", ""));
  builder.VideoFile = "movie_NEW.flv";
  builder.Theme = "Blue.swf";
  builder.Repeat = true;
  builder.TopCaption = builder.BottomCaption = " ";
  EXPECT_EQ(builder.BuildPage(), ExpectedPage("movie_NEW.flv", "Blue.swf", "1", "0", " "));
  builder.Reset();  // the title, the no-Flash text and the two options; the rest stays
  EXPECT_TRUE(builder.Title.empty());
  EXPECT_FALSE(builder.Repeat);
  EXPECT_EQ(builder.VideoFile, "movie_NEW.flv");
}

// The same character needs a different form in HTML text, in a script string and in a Flash
// variable, so one table drives the three functions through a pointer.
TEST(PlayerPage, EscapesEachTextForItsPlace) {
  struct Row {
    std::string (*escape)(std::string_view);
    std::string in, out;
  };
  // The camera sign U+1F3A5 shows the difference: HTML gets one decimal reference, 127909, while
  // the script gets the UTF-16 pair D83C DFA5. Flash variables percent-encode UTF-8 bytes and the
  // characters that would split or change a variable, but keep spaces.
  const Row rows[] = {
      {playerpage::HtmlText, "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {playerpage::HtmlText, "K\xC3\xBCr \xF0\x9F\x8E\xA5\n", "K&#252;r &#127909; "},
      {playerpage::ScriptString, "a'b\"c\\d</script>", "a\\u0027b\\u0022c\\u005Cd\\u003C/script\\u003E"},
      {playerpage::ScriptString, "\xC3\xBC\xF0\x9F\x8E\xA5", "\\u00FC\\uD83C\\uDFA5"},
      {playerpage::FlashVariable, "My movie_NEW.flv", "My movie_NEW.flv"},
      {playerpage::FlashVariable, "a&b=c+d%\"'\\<#", "a%26b%3Dc%2Bd%25%22%27%5C%3C%23"},
      {playerpage::FlashVariable, "\xC3\xBC\xFF", "%C3%BC%EF%BF%BD"},  // an invalid byte: U+FFFD
  };
  for (const Row& row : rows) EXPECT_EQ(row.escape(row.in), row.out) << row.in;
}

// Each name goes into every text field set here, so a single field left unescaped is enough to
// fail the test.
TEST(PlayerPage, HostileNamesGiveAPageThatParsesAndAScriptThatCompiles) {
  QXTEST_REQUIRE_TOOL("xmllint");
  qxtest::TempDir dir("main-core-page");
  // The names try to close a string or a tag, end a string with a backslash, or break a line. E2
  // 80 A8 is U+2028, which older JavaScript treats as a line end inside a string. The last name
  // holds control characters.
  const char* names[] = {"it's \"mine\".flv", "a</script><b>&amp;.flv", "back\\slash\\'); alert(1);//.flv",
                         "K\xC3\xBCr\xE2\x80\xA8z \xF0\x9F\x8E\xA5.flv", "\x01\x1F\x7F.flv"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CHTMLPlayerBuilder builder(std::string("Title ") + name);
    builder.NoFlashText = name;
    builder.PlayerFile = name;
    builder.VideoFile = builder.Theme = builder.Image = builder.TopCaption = builder.BottomCaption = name;
    const std::string page = builder.BuildPage();
    // The page declares windows-1252 while the names are UTF-8. With nothing but printable ASCII,
    // tabs and line ends in it, the page reads the same in either encoding.
    for (unsigned char c : page) ASSERT_TRUE(c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F));
    const std::string path = dir / "index.htm";
    ASSERT_EQ(builder.WritePage(path), 0);
    // HTML parse errors or warnings would show on xmllint's error output.
    EXPECT_EQ(qxtest::OutputOf("xmllint --html --noout " + qxtest::ShellQuote(path) + " 2>&1; echo rc=$?"), "rc=0\n");
    // One body script, whole: the text between the script tag and its end.
    const std::string open = "<script type=\"text/javascript\">\r\n";
    const auto from = page.find(open), to = page.find("</script>", from);
    ASSERT_NE(from, std::string::npos);
    // Had a name closed the script early, the real end tag would still follow and be found here.
    ASSERT_EQ(page.find("</script>", to + 1), std::string::npos);
    if (!qxtest::HaveTool("node")) continue;  // the script check needs node (in the project's packages)
    std::ofstream(dir / "page.js", std::ios::binary) << page.substr(from + open.size(), to - from - open.size());
    // With --check node only parses the file, so SWFObject and the other browser names need not
    // exist.
    EXPECT_TRUE(qxtest::RunQuietly("node --check " + qxtest::ShellQuote(dir / "page.js")));
  }
}

// WritePage returns 0 on success, its own constant for an empty path, and otherwise an errno
// value.
TEST(PlayerPage, WritePageRefusesAnEmptyPathAndReplacesAnOlderPage) {
  qxtest::TempDir dir("main-core-page");
  CHTMLPlayerBuilder builder("first");
  EXPECT_EQ(builder.WritePage(""), CHTMLPlayerBuilder::kErrorEmptyPath);
  const std::string path = dir / "index.htm";
  ASSERT_EQ(builder.WritePage(path), 0);
  builder.Title = "second";
  ASSERT_EQ(builder.WritePage(path), 0);
  EXPECT_EQ(ReadFile(path), builder.BuildPage());
  // Counts the folder's entries: after two writes only the page is there, with no temporary or
  // backup file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // WritePage does not create the parent folder.
  EXPECT_EQ(builder.WritePage(dir / "missing/index.htm"), ENOENT);
}

// The page goes beside the video as index.htm, and the player files are copied next to it. A copy
// that fails is reported by name and does not stop the page from being written.
TEST(PlayerPage, PageStepCopiesThePlayerFilesAndNamesEveryCopyThatFails) {
  qxtest::TempDir dir("main-core-page");
  fs::create_directories(dir / "player");
  fs::create_directories(dir / "skins/html");
  fs::create_directories(dir / "out");
  std::ofstream(dir / "player/swfobject.js") << "// placeholder script";
  std::ofstream(dir / "skins/html/Blue.swf") << "placeholder template";
  // crv_player.swf is missing from the installation.
  const auto result = playerpage::BuildPlayerPage(dir / "player", dir / "skins/html/Blue.swf",
                                                  dir / "out/movie_NEW.flv", false, true);
  EXPECT_EQ(result.pagePath, dir / "out/index.htm");
  EXPECT_EQ(result.writeError, 0);
  EXPECT_EQ(result.failedCopies, std::vector<std::string>{"crv_player.swf"});
  EXPECT_EQ(ReadFile(dir / "out/swfobject.js"), "// placeholder script");
  EXPECT_EQ(ReadFile(dir / "out/Blue.swf"), "placeholder template");
  // The page refers to the video and the template by file name alone, since they lie in its own
  // folder. The two flags arrive as repeat 0 and autostart 1.
  EXPECT_EQ(ReadFile(result.pagePath), ExpectedPage("movie_NEW.flv", "Blue.swf", "0", "1", " "));

  // Without a template the page names no theme and nothing more is copied.
  const auto bare = playerpage::BuildPlayerPage(dir / "player", "", dir / "out/movie_NEW.flv", false, false);
  // swfobject.js is already in out/ from the first run, so this also shows that copying over an
  // existing file is no failure, and that each result starts with its own list.
  EXPECT_EQ(bare.failedCopies, std::vector<std::string>{"crv_player.swf"});
  EXPECT_EQ(ReadFile(bare.pagePath), ExpectedPage("movie_NEW.flv", "", "0", "0", " "));
}

}  // namespace
