// The skins folder's player templates: html/<name>.swf with player/<name>/skin.ini (see
// folder_input.h for how one input describes a folder, links included). Every template found
// lies inside its two folders, links followed, and its skin loads as the player frame loads it.
#include <filesystem>

#include "folder_input.h"
#include "main_core/player_templates.h"
#include "skin_check.h"

namespace {

bool Inside(const std::string& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  const auto relative = real.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  qxfuzz::SkinRuntime();
  qxfuzz::TempFolder folder;
  qxfuzz::MakeFolder(folder.path(), qxfuzz::Text(data, size), "html/a.swf");
  TemplateList list;
  const auto texts = LoadPlayerTemplates(folder.path(), "Template", list);
  QXFUZZ_CHECK(static_cast<int>(texts.size()) == list.Count(), "a text per template");
  std::error_code ec;
  const auto root = std::filesystem::canonical(folder.path(), ec);
  for (int i = 0; i < list.Count(); ++i) {
    QXFUZZ_CHECK(Inside(list[i]->IniPath, root / "player"), "a template's skin lies inside player/");
    QXFUZZ_CHECK(Inside(list[i]->SwfPath, root / "html"), "its SWF inside html/");
    qxfuzz::CheckSkinFolder(QString::fromStdString(list[i]->IniPath));
  }
  return 0;
}
