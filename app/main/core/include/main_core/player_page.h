#pragma once
// CHTMLPlayerBuilder: the page index.htm that plays the converted Flash video with the SWFObject
// script and the Flash player, and the page step that puts the player files beside the output.
//
// The builder's texts are UTF-8 and may come from anywhere (a file name is the user's); each is
// escaped for its place, so any text gives a well-formed page and the page's own bytes stay as
// they are everywhere else:
//   - Title and NoFlashText are HTML text: & < > " ' become entities, other non-ASCII
//     characters numeric references, control characters become blanks;
//   - PlayerFile stands in a JavaScript string: quotes, backslash, < > & and every non-ASCII or
//     control character become \uXXXX escapes;
//   - the flash variables (VideoFile, Theme, Image, the captions) are percent-encoded (UTF-8
//     bytes) except for letters, digits, the blank and - _ . ~ ( ) ! * , ; : @ /, so that the
//     player's "name=value&..." string cannot be split or cut and the script string stays whole.
// Ordinary names ("movie_NEW.flv", " ", "crv_player.swf") pass unchanged, and the whole page is
// ASCII, whatever its declared code page.
#include <string>
#include <string_view>
#include <vector>

class CHTMLPlayerBuilder {
 public:
  explicit CHTMLPlayerBuilder(std::string title = {});

  // Title empty, the default no-Flash text, Repeat and Autostart off; the other texts stay.
  void Reset();
  std::string BuildPage() const;
  // Writes the page (through a temporary file renamed over the path, so a failed write leaves an
  // older page whole). 0 on success, 4306 for an empty path (nothing touched), else the errno.
  int WritePage(const std::string& path) const;

  std::string Title;
  std::string NoFlashText;
  std::string PlayerFile;
  std::string VideoFile;
  std::string Theme;
  std::string Image;
  std::string TopCaption;
  std::string BottomCaption;
  bool Repeat = false;
  bool Autostart = false;

  static constexpr int kPlayerWidth = 450;
  static constexpr int kPlayerHeight = 370;
  static constexpr int kErrorEmptyPath = 4306;
};

namespace playerpage {

std::string HtmlText(std::string_view utf8);
std::string ScriptString(std::string_view utf8);
std::string FlashVariable(std::string_view utf8);

// What the page step did.
struct PageResult {
  std::string pagePath;                 // the output folder joined with "index.htm"
  int writeError = 0;                   // WritePage's result
  std::vector<std::string> failedCopies;  // file names that could not be copied
  int copyError = 0;                      // the system's reason for the first of them (errno)
  std::string copyPath;                   // what that reason is about: the missing player file, else the output folder
};

// The page step of a finished conversion: copies "swfobject.js" and "crv_player.swf" from the
// player folder and the template's SWF file (when one is given) into the output file's folder,
// overwriting, and writes index.htm there for the output file with the two options. Every file
// that cannot be copied is named in the result; the page is written all the same.
PageResult BuildPlayerPage(const std::string& playerFolder, const std::string& templateSwf,
                           const std::string& outputFile, bool repeat, bool autostart);

}  // namespace playerpage
