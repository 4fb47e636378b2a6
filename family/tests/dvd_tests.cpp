// The DVD navigation data the reader uses: the region byte and the audio languages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/dvd.h"

namespace {

std::vector<uint8_t> Ifo(const char* signature, size_t size) {
  std::vector<uint8_t> data(size, 0);
  std::memcpy(data.data(), signature, 12);
  return data;
}

TEST(DvdIfo, RegionByteOfTheVideoManager) {
  auto vmg = Ifo("DVDVIDEO-VMG", 0x100);
  vmg[0x23] = 0x3E;
  uint8_t mask = 0;
  ASSERT_TRUE(family::ParseVmgRegionMask(vmg.data(), vmg.size(), &mask));
  EXPECT_EQ(mask, 0x3E);
  EXPECT_FALSE(family::ParseVmgRegionMask(vmg.data(), 0x23, &mask));  // too short
  auto vts = Ifo("DVDVIDEO-VTS", 0x100);
  EXPECT_FALSE(family::ParseVmgRegionMask(vts.data(), vts.size(), &mask));
}

TEST(DvdIfo, AudioLanguagesOfATitleSet) {
  auto vts = Ifo("DVDVIDEO-VTS", 0x400);
  vts[0x203] = 3;
  const uint8_t entries[3][4] = {{0x04, 0, 'd', 'e'}, {0x00, 0, 'f', 'r'}, {0x44, 0, 'e', 'n'}};
  for (int i = 0; i < 3; ++i) std::memcpy(&vts[0x204 + 8 * i], entries[i], 4);
  // The second entry does not say its language (type 0): its letters do not count.
  EXPECT_EQ(family::ParseVtsAudioLanguages(vts.data(), vts.size()),
            (std::vector<uint16_t>{('d' << 8) | 'e', 0, ('e' << 8) | 'n'}));
  vts[0x203] = 200;  // at most eight streams, and only those the data hold
  EXPECT_EQ(family::ParseVtsAudioLanguages(vts.data(), 0x204 + 8 * 2).size(), 2u);
  EXPECT_TRUE(family::ParseVtsAudioLanguages(vts.data(), 0x100).empty());
}

TEST(DvdIfo, AudioStreamNumbersOfProgramStreamIds) {
  const std::pair<int, int> cases[] = {{0x80, 0}, {0x83, 3}, {0x89, 1}, {0xA2, 2}, {0x1C0, 0}, {0x1C7, 7},
                                       {0x1E0, -1}, {0x20, -1}};
  for (auto [id, number] : cases) EXPECT_EQ(family::DvdAudioStreamNumber(id), number) << id;
}

}  // namespace
