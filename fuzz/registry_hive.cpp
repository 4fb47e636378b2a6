// The registry's hive file text (HKCU.reg and the others): whatever a file holds, reading it
// either fails with a reason or gives a tree, and the text that tree saves reads back into the
// same text (a save, a load and a save again change nothing).
#include "fuzz_support.h"
#include "hive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qxreg::detail;
  Node root;
  uint64_t generation = 0;
  std::string error;
  if (!Parse(qxfuzz::Text(data, size), &root, &generation, &error)) {
    QXFUZZ_CHECK(!error.empty(), "a refused hive says why");
    return 0;
  }
  const std::string saved = Serialize(root, generation);
  Node again;
  uint64_t generationAgain = 0;
  QXFUZZ_CHECK(Parse(saved, &again, &generationAgain, &error), "saved hive text reads back");
  QXFUZZ_CHECK(generationAgain == generation, "the generation reads back");
  QXFUZZ_CHECK(Serialize(again, generationAgain) == saved, "saved hive text is a fixed point");
  return 0;
}
