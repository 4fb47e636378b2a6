// The text presets file ("textpresets"): the library loads any file in each view style; a
// library that loads saves, and what it saves loads again into as many categories and presets.
#include "fuzz_support.h"
#include "lists/text_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const qxfuzz::MemoryFile file(data, size);
  for (auto style : {TextListView::viewGeneral, TextListView::viewDrawOnly, TextListView::viewAnimationOnly}) {
    TextListView::TextPresets lib;
    lib.TextViewStyle = style;
    lib.LoadPresetPath = file.path();
    if (!lib.loadPresets()) return 0;
    qxfuzz::TempFolder folder;
    lib.SavePresetPath = folder.path() + "/sub/textpresets.xml";
    QXFUZZ_CHECK(lib.savePreset(), "a loaded library saves");
    TextListView::TextPresets again;
    again.TextViewStyle = style;
    again.LoadPresetPath = lib.SavePresetPath;
    QXFUZZ_CHECK(again.loadPresets(), "what a library saves loads again");
    QXFUZZ_CHECK(again.categories.size() == lib.categories.size(), "into as many categories");
    for (size_t i = 0; i < lib.categories.size(); ++i)
      QXFUZZ_CHECK(again.categories[i].presets.size() == lib.categories[i].presets.size(), "and presets");
  }
  return 0;
}
