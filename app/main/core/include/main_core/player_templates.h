#pragma once
// Player templates and the page options' memory.
//
// A template is a SWF file ("*.swf", any case) in the skins folder's "html/" folder that has a
// folder of the same name holding "skin.ini" in the skins folder's "player/" folder. Only what
// lies inside those two folders counts: a name of "." or "..", or an entry whose real path (links
// followed) leaves its folder, is not a template, so a template can never make the program copy
// or load a file from elsewhere.
#include <string>
#include <vector>

#include "orb/orb_registry.h"
#include "orb/orb_safe_list.h"

struct tagSkin {
  std::string IniPath;  // skins/player/<name>/skin.ini
  std::string SwfPath;  // skins/html/<name>.swf, as on disk
};

using TemplateList = OrbSafeList<tagSkin>;

// Finds the templates under the skins folder, in name order, into the list (which is cleared
// first); returns their combo texts: the name followed by a blank and suffix (the
// "PlayerTemplate" text).
std::vector<std::string> LoadPlayerTemplates(const std::string& skinsFolder, const std::string& suffix,
                                             TemplateList& list);

// The template combo and the two page option boxes as the page option switches them. While the
// option is off the combo holds one more item at its end (the "IDS_6" text) and the template
// index and the two boxes' states from before are remembered (the Tags of the window's
// controls); switching the option on brings them back.
class PageOptions {
 public:
  // The boxes' states as read from the settings, before the templates are loaded.
  void SetBoxes(bool loop, bool autostart);
  // After LoadPlayerTemplates: selects the stored template (lastHtmlSkin, 0 when it is outside
  // the list), switches the option off, then on when buildHtml is set.
  void Load(int templateCount, int lastHtmlSkin, bool buildHtml);
  // The page option's click (also when it is set in code, changed or not).
  void SetPageOption(bool on);
  // The user's choices while the controls are enabled.
  void SelectItem(int index);
  void SetLoop(bool ticked);
  void SetAutostart(bool ticked);

  bool PageOption() const { return page_; }
  int ItemCount() const { return templates_ + (extraItem_ ? 1 : 0); }
  bool HasExtraItem() const { return extraItem_; }
  int ItemIndex() const { return index_; }
  // The selected template, -1 when the option is off or no template is at the index.
  int SelectedTemplate() const;
  bool LoopTicked() const { return loop_; }
  bool AutostartTicked() const { return autostart_; }
  bool BoxesEnabled() const { return page_; }
  bool ComboEnabled() const { return page_; }

  // What the window writes at close.
  struct Stored {
    bool buildHtml;
    int lastHtmlSkin;
    bool htmlLoop;
    bool htmlAutostart;
  };
  Stored ToStore() const;

  // The same through the user's settings key: SetBoxes from HtmlLoop and HtmlAutostart, then
  // Load with LastHtmlSkin (default 5) and BuldHTML (default false); a value of the wrong type
  // counts as missing. Write stores ToStore's four values; a failed write is ignored.
  void ReadSettings(const OrbRegistry& user, int templateCount);
  void WriteSettings(OrbRegistry& user) const;

 private:
  int templates_ = 0;
  bool extraItem_ = false;
  int index_ = -1;
  int comboTag_ = 0;
  int loopTag_ = 0, autostartTag_ = 0;
  bool loop_ = false, autostart_ = false;
  bool page_ = false;
};
