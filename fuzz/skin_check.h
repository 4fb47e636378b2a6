#pragma once
// What the skin targets check of a skin folder: it loads into a skin container, and what the
// container writes reads back into as many objects of the same names and types.
#include "fuzz_support.h"
#include "orb/orb_skin_data.h"
#include "qt_app.h"
#include "skin/skin_data.h"

namespace qxfuzz {

// The application the pictures and fonts need (offscreen), and the program's own skin types.
inline void SkinRuntime() {
  static const bool registered = [] {
    QtApp();
    orb::RegisterOrbSkinControls();
    return true;
  }();
  (void)registered;
}

// An IDName whose section the container itself writes: saving such an object overwrites the
// container's own keys, so its list cannot read back alike.
inline bool ContainerSection(const QString& name) {
  for (const char* own : {"SKINCONTROLS", "SKINCOLORS", "PICTURES"})
    if (name.trimmed().compare(QLatin1String(own), Qt::CaseInsensitive) == 0) return true;
  return false;
}

inline void CheckSkinFolder(const QString& path) {
  skin::TspCompressedStoredSkin stored;
  if (!stored.LoadFromCompressedFile(path)) return;
  skin::TspSkinData data;
  data.LoadFromCompressedStoredSkin(&stored);
  bool comparable = true;
  for (int i = 0; i < data.ControlCount(); ++i) comparable = comparable && !ContainerSection(data.Control(i)->IDName);
  vcl::TMemIniFile written;
  data.SaveToIni(written);
  skin::TspSkinData again;
  again.LoadFromIni(written, stored.Pictures());
  QXFUZZ_CHECK(again.PictureCount() == data.PictureCount(), "the pictures survive a save");
  if (!comparable) return;
  QXFUZZ_CHECK(again.ControlCount() == data.ControlCount(), "a saved control list reads back as long");
  for (int i = 0; i < data.ControlCount(); ++i) {
    QXFUZZ_CHECK(again.Control(i)->IDName == data.Control(i)->IDName, "with the same names");
    QXFUZZ_CHECK(again.Control(i)->SkinTypeName() == data.Control(i)->SkinTypeName(), "and types");
  }
}

}  // namespace qxfuzz
