#pragma once
// The program's eleven skins, in the order of the skin list (an index selects one), each a
// folder of that name under the "skins" folder beside the program.
namespace orb {
inline constexpr const char* kProgramSkins[] = {"Zozir", "Verdant",    "Bionix",    "GPX",     "Handheld", "Tunebox10",
                                                "Metal", "Bureau2010", "Aubergine", "VIPZone", "XFactor"};
inline constexpr int kProgramSkinCount = 11;
}  // namespace orb
