#pragma once
// The design-time palette of this component set: each unit's components and the palette page
// its Register puts them on.
#include <vector>

namespace orb {

struct TOrbPaletteEntry {
  const char* Page;
  const char* Name;
};

// The entries of every unit of the library, in unit order.
const std::vector<TOrbPaletteEntry>& Register();

}  // namespace orb
