/*
 * Finds the installed player templates and keeps the state of the controls that choose one for the
 * web page. LoadPlayerTemplates fills a list and the matching display texts, and PageOptions works
 * with positions in that list. While the page option is off, PageOptions selects an extra item
 * past the templates and shows both boxes unticked, keeping the user's choices in the Tag fields.
 * ReadSettings and WriteSettings carry those choices between runs.
 */
#include "main_core/player_templates.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

bool EndsWithSwf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // Taken as unsigned char because tolower isn't defined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".swf";
}

// Whether the real path of entry lies inside the real folder.
bool Inside(const fs::path& entry, const fs::path& realFolder) {
  std::error_code ec;
  // Resolves symbolic links, so a link inside the folder that leads out of it is refused.
  const fs::path real = fs::canonical(entry, ec);
  if (ec) return false;
  const fs::path relative = real.lexically_relative(realFolder);
  // A first part of ".." means the entry lies outside, and "." means it is the folder itself.
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

std::vector<std::string> LoadPlayerTemplates(const std::string& skinsFolder, const std::string& suffix,
                                             TemplateList& list) {
  list.Clear();
  std::vector<std::string> texts;
  const fs::path html = fs::path(skinsFolder) / "html", player = fs::path(skinsFolder) / "player";
  std::error_code ec;
  const fs::path realHtml = fs::canonical(html, ec);
  if (ec) return texts;
  const fs::path realPlayer = fs::canonical(player, ec);
  if (ec) return texts;

  std::vector<std::string> matches;
  // A read error ends the loop without throwing, and the names found so far are still used.
  for (fs::directory_iterator it(html, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (EndsWithSwf(name)) matches.push_back(name);
  }
  // Directory order isn't fixed, and the chosen template is stored as an index, so sorting keeps
  // that index meaningful between runs.
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    const std::string name = match.substr(0, match.size() - 4);
    // Files named ".swf", "..swf" and "...swf" would give an empty name, "." and "..", which lead
    // to the player folder itself or its parent.
    if (name.empty() || name == "." || name == "..") continue;
    const fs::path ini = player / name / "skin.ini";
    if (!fs::is_regular_file(ini, ec) || !Inside(ini, realPlayer) || !Inside(html / match, realHtml)) continue;
    auto skin = std::make_unique<tagSkin>();
    skin->IniPath = ini.string();
    skin->SwfPath = (html / match).string();
    // Added together with its text, so both lists share the same indexes. The list receives the
    // raw pointer that skin gives up.
    list.Add(skin.release());
    texts.push_back(name + " " + suffix);
  }
  return texts;
}

void PageOptions::SetBoxes(bool loop, bool autostart) {
  loop_ = loop;
  autostart_ = autostart;
}

void PageOptions::Load(int templateCount, int lastHtmlSkin, bool buildHtml) {
  templates_ = std::max(templateCount, 0);
  extraItem_ = false;
  // A negative stored index counts like one past the list: the first template.
  comboTag_ = lastHtmlSkin >= 0 && lastHtmlSkin < templates_ ? lastHtmlSkin : 0;
  // With no templates comboTag_ is 0, which isn't below 0, so nothing is selected.
  index_ = comboTag_ < templates_ ? comboTag_ : -1;
  page_ = false;
  // Switching off first stores the boxes and the selection in the Tag fields, and switching on
  // then restores them. SetBoxes must therefore run before Load.
  SetPageOption(false);
  if (buildHtml) SetPageOption(true);
}

void PageOptions::SetPageOption(bool on) {
  if (on && extraItem_) {
    extraItem_ = false;
    index_ = comboTag_ < templates_ ? comboTag_ : -1;
  } else if (!on && !extraItem_) {
    // Remembered only once: an off click while already off keeps what was saved before.
    loopTag_ = loop_ ? 1 : 0;
    autostartTag_ = autostart_ ? 1 : 0;
    comboTag_ = index_ >= 0 ? index_ : 0;
    extraItem_ = true;
    // One past the last template, so with 3 templates the extra item has index 3.
    index_ = templates_;
  }
  page_ = on;
  loop_ = page_ && loopTag_ != 0;
  autostart_ = page_ && autostartTag_ != 0;
}

void PageOptions::SelectItem(int index) {
  if (page_ && index >= 0 && index < ItemCount()) index_ = index;
}

void PageOptions::SetLoop(bool ticked) {
  // Ignored while the page is off. Otherwise the remembered tick changes too, so it survives
  // switching the page off and on.
  if (!page_) return;
  loop_ = ticked;
  loopTag_ = ticked ? 1 : 0;
}

void PageOptions::SetAutostart(bool ticked) {
  if (!page_) return;
  autostart_ = ticked;
  autostartTag_ = ticked ? 1 : 0;
}

int PageOptions::SelectedTemplate() const { return page_ && index_ >= 0 && index_ < templates_ ? index_ : -1; }

PageOptions::Stored PageOptions::ToStore() const {
  // With the page off, the boxes shown are forced to false, so the remembered values are stored
  // instead.
  if (page_) return {true, index_ >= 0 ? index_ : comboTag_, loop_, autostart_};
  return {false, comboTag_, loopTag_ != 0, autostartTag_ != 0};
}

namespace {

template <class T, class Read>
T ReadOr(T def, Read read) {
  try {
    return read();
  } catch (const OrbRegistryError&) {
    return def;
  }
}

}  // namespace

void PageOptions::ReadSettings(const OrbRegistry& user, int templateCount) {
  SetBoxes(ReadOr(false, [&] { return user.ReadBool("HtmlLoop", false); }),
           ReadOr(false, [&] { return user.ReadBool("HtmlAutostart", false); }));
  // The default of 5 becomes 0 in Load when there are fewer than six templates.
  Load(templateCount, ReadOr(5, [&] { return user.ReadInteger("LastHtmlSkin", 5); }),
       ReadOr(false, [&] { return user.ReadBool("BuldHTML", false); }));
}

void PageOptions::WriteSettings(OrbRegistry& user) const {
  const Stored s = ToStore();
  // One guard covers all four writes: the first failure silently skips the rest.
  try {
    user.WriteBool("BuldHTML", s.buildHtml);
    user.WriteInteger("LastHtmlSkin", s.lastHtmlSkin);
    user.WriteBool("HtmlLoop", s.htmlLoop);
    user.WriteBool("HtmlAutostart", s.htmlAutostart);
  } catch (const OrbRegistryError&) {
  }
}
