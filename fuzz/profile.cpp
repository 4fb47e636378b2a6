// The profile file (profiles/swfprofiles.xml): the program's profile list loads any file, with
// Formatdesk registered for the profiles' formats; a list that loads saves, and what it saves
// loads again into as many profiles.
#include "fuzz_support.h"
#include "orb/profile_list.h"

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FORMATDESK_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const qxfuzz::MemoryFile file(data, size);
  XMLProfileList list(std::make_unique<SWFProfile>());
  int version = 0;
  list.GetFileVersion(file.path(), &version);
  if (!list.LoadFromFile(file.path())) return 0;
  std::string text;
  QXFUZZ_CHECK(list.SaveToXML(&text), "a loaded list saves");
  XMLProfileList again(std::make_unique<SWFProfile>());
  QXFUZZ_CHECK(again.LoadFromXML(text), "what a list saves loads again");
  QXFUZZ_CHECK(again.Count() == list.Count(), "into as many profiles");
  return 0;
}
