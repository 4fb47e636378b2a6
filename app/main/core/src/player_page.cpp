/*
 * Builds the web page that plays a converted video and puts the files it needs beside it.
 * BuildPlayerPage copies the script, player and optional template, fills a CHTMLPlayerBuilder and
 * has WritePage store the text from BuildPage. Each piece of variable text passes through the
 * encoder for its place: HtmlText for markup, ScriptString for script literals and FlashVariable
 * for player variables. All three produce plain ASCII, so the page reads the same whatever its
 * declared character set.
 */
#include "main_core/player_page.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "main_core/output_name.h"
#include "orb/orb_files.h"
#include "qxcom/oleauto.h"

namespace playerpage {

namespace {

// Covers the ranges below 0x20, 0x7F and 0x80 to 0x9F. Browsers read numeric references in the
// last range as windows-1252 characters, so HtmlText can't pass them on as numbers.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// The text as code points; an invalid UTF-8 sequence becomes U+FFFD.
std::u32string CodePoints(std::string_view utf8) {
  const std::u16string units = qxcom::Utf8ToUtf16(utf8);
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // Joins a surrogate pair into one code point and skips its second half: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. The bounds test comes first, so a high half at the end
    // isn't paired with anything.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    out += c;
  }
  return out;
}

}  // namespace

std::string HtmlText(std::string_view utf8) {
  std::string out;
  for (char32_t c : CodePoints(utf8)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Tabs and line breaks count as controls too and become spaces. Other characters beyond
        // ASCII turn into numeric references, so U+00E9 becomes "&#233;".
        if (IsControl(c)) out += ' ';
        else if (c < 0x80) out += static_cast<char>(c);
        else out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
    }
  }
  return out;
}

std::string ScriptString(std::string_view utf8) {
  std::string out;
  // Goes by UTF-16 units because script strings are made of them: a character beyond U+FFFF
  // becomes two escapes that the script engine reads as one pair.
  for (char16_t c : qxcom::Utf8ToUtf16(utf8)) {
    // Quotes and the backslash would end or alter the literal, and an unescaped "</script>" would
    // close the whole script block.
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      out += static_cast<char>(c);
    } else {
      // Six characters and the terminator need 7 of the 8 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

std::string FlashVariable(std::string_view utf8) {
  // Re-encoded first, so that only valid UTF-8 reaches the player.
  const std::string clean = qxcom::Utf16ToUtf8(qxcom::Utf8ToUtf16(utf8));
  // Characters outside this list and the ASCII letters and digits are percent-encoded. That
  // includes "&", "=", "+" and "%", which have a meaning in variable strings, and the quotes and
  // backslash, so the result can stand in a script literal as it is.
  static constexpr std::string_view kKept = " -_.~()!*,;:@/";
  std::string out;
  // Unsigned, so that bytes above 0x7F print as two hex digits: U+00E9 becomes "%C3%A9".
  for (unsigned char c : clean) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Exactly room for the percent sign, two digits and the terminator.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace playerpage

CHTMLPlayerBuilder::CHTMLPlayerBuilder(std::string title) {
  // Must come before the assignment, because Reset clears Title.
  Reset();
  Title = std::move(title);
}

void CHTMLPlayerBuilder::Reset() {
  Title.clear();
  NoFlashText = "You need to upgrade your Flash Player.";
  Repeat = false;
  Autostart = false;
}

std::string CHTMLPlayerBuilder::BuildPage() const {
  using namespace playerpage;
  const std::string w = std::to_string(kPlayerWidth), h = std::to_string(kPlayerHeight);
  // Adds the quotes but escapes nothing, so a value must be a fixed word, a number or the result
  // of FlashVariable.
  auto var = [](const char* name, const std::string& value) {
    return std::string("\t\tso.addVariable(\"") + name + "\", \"" + value + "\");";
  };
  const std::string lines[] = {
      "<html>",
      "<head>",
      "<META http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\">",
      "<title>" + HtmlText(Title) + "</title>",
      "<script type=\"text/javascript\" src=\"swfobject.js\"></script>",
      "<style type=\"text/css\">",
      "\tbody {",
      "\t\tbackground-color: #FFFFFF;",
      "\t\tfont: .8em/1.3em verdana,arial,helvetica,sans-serif;",
      "\t}",
      "",
      "\t#flashcontent {",
      "\t\tborder: solid 0px #000;",
      "\t\twidth: " + w + "px;",
      "\t\theight: " + h + "px;",
      "\t\tfloat: left;",
      "\t}",
      "</style>",
      "</head>",
      "<body>",
      "\t<div id=\"flashcontent\">",
      "\t\t<strong>" + HtmlText(NoFlashText) + "</strong>",
      "\t</div>",
      "\t<script type=\"text/javascript\">",
      "\t\tvar so = new SWFObject('" + ScriptString(PlayerFile) + "', 'player', '" + w + "', '" + h +
          "', '7', \"#ffffff\");",
      "\t\tso.addParam(\"allowScriptAccess\",\"always\");",
      "\t\tso.addParam(\"allowFullScreen\",\"true\");",
      "\t\tso.addParam(\"wmode\", \"window\");",
      "\t\tso.addParam(\"scale\", \"noscale\");",
      var("file", FlashVariable(VideoFile)),
      var("width", w),
      var("height", h),
      var("theme", FlashVariable(Theme)),
      var("repeat", Repeat ? "1" : "0"),
      var("autostart", Autostart ? "1" : "0"),
      var("image", FlashVariable(Image)),
      var("volume", "50"),
      var("scaleonresize", "none"),
      var("top_caption", FlashVariable(TopCaption)),
      var("bottom_caption", FlashVariable(BottomCaption)),
      "\t\tso.addVariable(\"v\", getQueryParamValue(\"v\"));",
      "\t\tso.write(\"flashcontent\");",
      "\t</script>",
      "</body>",
      "</html>",
  };
  std::string page;
  // Each line ends in CR LF, the last one included.
  for (const std::string& line : lines) page += line + "\r\n";
  return page;
}

// Returns 0 on success, kErrorEmptyPath for an empty path and otherwise an errno value. The text
// goes to a temporary file that is renamed over the page, so a failed write leaves an existing
// page untouched.
int CHTMLPlayerBuilder::WritePage(const std::string& path) const {
  if (path.empty()) return kErrorEmptyPath;
  const std::string page = BuildPage();
  // A name of its own beside the page, created like any file the user makes (mode 0666 less the
  // umask).
  std::string temporary;
  int fd = -1;
  // O_EXCL refuses a name already in use, so the attempt number moves on from "-0" to "-1" and so
  // forth, up to 100 names. Any other error ends the search at once.
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = 0;
  // write may take only part of the data, so the loop continues from what is done. An interrupted
  // call is simply repeated.
  for (size_t done = 0; done < page.size() && !error;) {
    const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) error = errno;
  }
  // Closing can report a delayed write error, so it is checked before the rename. An earlier error
  // takes precedence.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // The error is already saved, so unlink may change errno freely.
  if (error) ::unlink(temporary.c_str());
  return error;
}

namespace playerpage {

PageResult BuildPlayerPage(const std::string& playerFolder, const std::string& templateSwf,
                           const std::string& outputFile, bool repeat, bool autostart) {
  namespace fs = std::filesystem;
  const fs::path output(outputFile);
  // A bare file name has its folder in the current one (never the root).
  const std::string outputFolder = tagOutputName::FolderOf(outputFile);
  const std::string player = OrbUTILS::IncludeTrailingDelimiter(playerFolder);
  PageResult result;

  auto copy = [&](const std::string& from, const std::string& name) {
    // Cleared so that a leftover value from an earlier call isn't reported as this copy's error.
    errno = 0;
    if (OrbUTILS::CopyFileA(from, outputFolder + name, {}, nullptr, 0)) return;
    // Only the first failure sets the error code and path, while failedCopies lists each name. A
    // failed copy doesn't stop the page from being written.
    if (result.failedCopies.empty()) {
      result.copyError = errno;
      // A player file the installation lacks is named itself: the folder it was to go to is fine.
      std::error_code ec;
      result.copyPath = fs::exists(from, ec) ? outputFolder : from;
    }
    result.failedCopies.push_back(name);
  };
  copy(player + "swfobject.js", "swfobject.js");
  copy(player + "crv_player.swf", "crv_player.swf");
  // Only the file name of the template: its copy lands in the output folder, nowhere else.
  const std::string theme = templateSwf.empty() ? std::string() : fs::path(templateSwf).filename().string();
  if (!theme.empty()) copy(templateSwf, theme);

  CHTMLPlayerBuilder builder("Corvana FLV Player");
  // Only the file name goes into the page, which finds the video in its own folder. The two can
  // therefore be moved together.
  builder.VideoFile = output.filename().string();
  builder.Theme = theme;
  builder.PlayerFile = "crv_player.swf";
  builder.Repeat = repeat;
  builder.Autostart = autostart;
  builder.TopCaption = " ";
  builder.BottomCaption = " ";
  result.pagePath = outputFolder + "index.htm";
  result.writeError = builder.WritePage(result.pagePath);
  return result;
}

}  // namespace playerpage
