// A skin folder: skin.ini with its pictures (see folder_input.h for how one input describes a
// folder), through the stored skin and the skin container, written back and read again.
#include "folder_input.h"
#include "skin_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  qxfuzz::SkinRuntime();
  qxfuzz::TempFolder folder;
  qxfuzz::MakeFolder(folder.path(), qxfuzz::Text(data, size), "skin.ini");
  qxfuzz::CheckSkinFolder(QString::fromStdString(folder.path()));
  return 0;
}
