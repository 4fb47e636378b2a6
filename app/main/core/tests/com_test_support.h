#pragma once
// The family tests' fixture (Framekit, Formatdesk and the family stand-ins registered into a
// temporary hive) with a folder of its own, and a small BMP writer for logo pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "family_test_support.h"

namespace maincoretest {

class ComTest : public familytest::FamilyTest {
 protected:
  qxtest::TempDir dir_{"main-core-com"};
};

// A 24-bit BMP of one colour (r, g, b) with a different top-left pixel (0, 0, 255) to tell
// the rows' order.
inline void WriteBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(stride * height);
  std::vector<uint8_t> data(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  data[0] = 'B', data[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));  // bottom-up rows
  data[26] = 1;
  data[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &data[54 + static_cast<size_t>((height - 1 - y) * stride + x * 3)];
      const bool corner = x == 0 && y == 0;
      p[0] = corner ? 255 : b, p[1] = corner ? 0 : g, p[2] = corner ? 0 : r;
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), size);
}

}  // namespace maincoretest
