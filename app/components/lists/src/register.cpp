#include "lists/register.h"

namespace orb {

const std::vector<TOrbPaletteEntry>& Register() {
  // The static and dynamic list views are bases and are not put on the palette.
  static const std::vector<TOrbPaletteEntry> entries{
      {"OrbComponents", "TOrbExtTreeView"},     {"OrbComponents", "TOrbPanelListView"},
      {"OrbComponents", "TOrbDirectoryComboBox"}, {"OrbComponents", "TOrbFileNameEdit"},
      {"OrbComponents", "TTextListView"},       {"OrbComponents", "TVideoComposeListView"},
      {"OrbComponents", "TOrbMessageObserver"}, {"OrbComponents", "TOrbFormFader"},
      {"OrbComponents", "TOrbShellChangeNotify"}, {"OrbComponents", "TOrbAnimateButtons"},
      {"OrbComponents", "TOrbColorLinks"},      {"OrbControls", "TOrbAudioPlayer"},
  };
  return entries;
}

}  // namespace orb
