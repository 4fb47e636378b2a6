// Template discovery and the page options' memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main_core/player_templates.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"

namespace {

namespace fs = std::filesystem;

// A template needs both html/NAME.swf and player/NAME/skin.ini. The files are made out of name
// order, so a sorted result cannot come from the order of creation.
TEST(PlayerTemplates, ListsSwfFilesWithASkinFolderInNameOrder) {
  qxtest::TempDir dir("main-core-skins");
  const std::string skins = dir / "skins";
  fs::create_directories(skins + "/html");
  // The skin folder is named after the file up to its last dot, so Silver.swf goes with
  // player/Silver/skin.ini.
  auto make = [&](const std::string& name, bool withIni) {
    std::ofstream(skins + "/html/" + name) << "swf";
    const std::string base = name.substr(0, name.rfind('.'));
    if (withIni) {
      fs::create_directories(skins + "/player/" + base);
      std::ofstream(skins + "/player/" + base + "/skin.ini") << "[SKIN]";
    }
  };
  make("Silver.swf", true);
  make("Blue.swf", false);  // no player/Blue/skin.ini
  // The extension is accepted in either case, and the path keeps the file's own spelling.
  make("Black.SWF", true);
  // It has a skin.ini as well, so only its extension can rule it out.
  make("notes.txt", true);
  // A template whose SWF is a link to a file outside the html folder is not a template.
  std::ofstream(dir / "secret.swf") << "outside";
  // The skin folder is complete, which leaves the link as the only reason to refuse this entry.
  fs::create_directories(skins + "/player/Evil");
  std::ofstream(skins + "/player/Evil/skin.ini") << "[SKIN]";
  fs::create_symlink(dir / "secret.swf", skins + "/html/Evil.swf");
  // Nor one whose skin folder leads out of the player folder.
  std::ofstream(skins + "/html/Away.swf") << "swf";
  fs::create_directories(dir / "away");
  std::ofstream(dir / "away/skin.ini") << "[SKIN]";
  // The reverse case: the SWF is a real file and skin.ini can be reached, but only through the
  // link.
  fs::create_directory_symlink(dir / "away", skins + "/player/Away");

  TemplateList list;
  // An entry from before the call, to show that loading replaces the list instead of adding to it.
  list.Add(new tagSkin{"old", "old"});
  const auto texts = LoadPlayerTemplates(skins, "Player Template", list);
  // Each text is the base name, a space and the given suffix, in the same order as the list
  // entries, so one index serves both.
  EXPECT_EQ(texts, (std::vector<std::string>{"Black Player Template", "Silver Player Template"}));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->SwfPath, skins + "/html/Black.SWF");
  EXPECT_EQ(list[0]->IniPath, skins + "/player/Black/skin.ini");
  EXPECT_EQ(list[1]->SwfPath, skins + "/html/Silver.swf");

  // A missing folder is no error: it gives no texts, and the two earlier entries are cleared.
  EXPECT_TRUE(LoadPlayerTemplates(dir / "none", "x", list).empty());
  EXPECT_EQ(list.Count(), 0);
}

TEST(PageOptions, LoadSelectsTheStoredTemplateOrTheFirst) {
  struct Row {
    int count, stored;
    bool build;
    int index, selected, items;
  };
  // With 3 templates the valid numbers are 0 to 2, so 3, 7 and -1 select 0. With the option off an
  // extra item stands at index 3, making 4 items, and no template counts as selected. With no
  // templates both indexes are -1.
  const Row rows[] = {
      {3, 2, true, 2, 2, 3},   {3, 3, true, 0, 0, 3}, {3, 7, true, 0, 0, 3},
      {3, -1, true, 0, 0, 3},  {3, 1, false, 3, -1, 4}, {0, 5, true, -1, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.count << " templates, stored " << row.stored);
    PageOptions options;
    options.Load(row.count, row.stored, row.build);
    EXPECT_EQ(options.PageOption(), row.build);
    EXPECT_EQ(options.ItemIndex(), row.index);
    EXPECT_EQ(options.SelectedTemplate(), row.selected);
    EXPECT_EQ(options.ItemCount(), row.items);
    EXPECT_EQ(options.ComboEnabled(), row.build);
  }
}

TEST(PageOptions, SwitchingOffAndOnRestoresTemplateAndBoxes) {
  PageOptions options;
  options.SetBoxes(true, false);
  options.Load(4, 1, true);
  EXPECT_TRUE(options.LoopTicked());  // from the settings, through the off and on clicks
  EXPECT_FALSE(options.AutostartTicked());
  // All three values now differ from the loaded ones, so what is restored later must come from
  // these changes and not from the settings.
  options.SelectItem(3);
  options.SetLoop(false);
  options.SetAutostart(true);

  options.SetPageOption(false);
  EXPECT_TRUE(options.HasExtraItem());
  EXPECT_EQ(options.ItemIndex(), 4);  // the extra item
  EXPECT_FALSE(options.LoopTicked());
  EXPECT_FALSE(options.AutostartTicked());
  EXPECT_FALSE(options.BoxesEnabled());
  // What the window stores at close with the option off: the states from before.
  const auto stored = options.ToStore();
  EXPECT_FALSE(stored.buildHtml);
  EXPECT_EQ(stored.lastHtmlSkin, 3);
  EXPECT_FALSE(stored.htmlLoop);
  EXPECT_TRUE(stored.htmlAutostart);

  options.SetPageOption(false);  // set again in code: nothing is lost, no second extra item
  // Four templates and a single extra item.
  EXPECT_EQ(options.ItemCount(), 5);
  options.SetPageOption(true);
  EXPECT_FALSE(options.HasExtraItem());
  EXPECT_EQ(options.SelectedTemplate(), 3);
  EXPECT_FALSE(options.LoopTicked());
  EXPECT_TRUE(options.AutostartTicked());
  const auto on = options.ToStore();
  EXPECT_TRUE(on.buildHtml);
  EXPECT_EQ(on.lastHtmlSkin, 3);
}

TEST(PageOptions, SettingsReadWithDefaultsAndWrittenBack) {
  qxtest::TempRegistry registry;
  OrbRegistry user(HKEY_CURRENT_USER, "Software\\Corvana\\Clipwave\\");
  PageOptions fresh;
  // With 8 templates the default 5 is in range. While the option is off it can be seen only
  // through ToStore.
  fresh.ReadSettings(user, 8);  // nothing stored: template 5, option off
  EXPECT_FALSE(fresh.PageOption());
  EXPECT_EQ(fresh.ToStore().lastHtmlSkin, 5);

  user.WriteString("BuldHTML", "not a number");  // the wrong type counts as missing
  user.WriteBool("HtmlAutostart", true);
  user.WriteInteger("LastHtmlSkin", 2);
  PageOptions options;
  options.ReadSettings(user, 4);
  EXPECT_FALSE(options.PageOption());
  // Turning the option on brings out the template and box states that were read while it was off.
  options.SetPageOption(true);
  EXPECT_EQ(options.SelectedTemplate(), 2);
  EXPECT_TRUE(options.AutostartTicked());
  options.SetLoop(true);
  // Switched off before writing, so the values stored below must come from the remembered states.
  options.SetPageOption(false);
  options.WriteSettings(user);
  // The fallbacks in these reads differ from the expected values, so a value that was never
  // written fails the check.
  EXPECT_FALSE(user.ReadBool("BuldHTML", true));
  EXPECT_EQ(user.ReadInteger("LastHtmlSkin", -1), 2);
  EXPECT_TRUE(user.ReadBool("HtmlLoop", false));
  EXPECT_TRUE(user.ReadBool("HtmlAutostart", false));
}

}  // namespace
