#pragma once
// JPEG files made byte by byte, for tests of decoders and their bounds.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qxtest {

// A grey JPEG made by hand: one 8-bit component, Huffman tables of a single one-bit code
// (DC difference 0, end of block), so every block costs one bit per scan. Baseline: one scan
// of whole blocks. Progressive: a DC scan and then `acScans` AC scans, each ending every block
// at once (a repeated scan of the same band is a legal progression). Without data the scans
// hold no entropy-coded bytes at all.
inline std::vector<uint8_t> HandJpeg(int width, int height, bool progressive, int acScans, bool withData) {
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  f.insert(f.end(), 64, 1);  // quantisation by 1
  const uint8_t sof[] = {0xFF, static_cast<uint8_t>(progressive ? 0xC2 : 0xC0), 0x00, 0x0B, 8,
                         static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                         static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0};
  f.insert(f.end(), std::begin(sof), std::end(sof));
  for (const uint8_t table : {0x00, 0x10}) {
    const uint8_t dht[] = {0xFF, 0xC4, 0x00, 0x14, table, 1};
    f.insert(f.end(), std::begin(dht), std::end(dht));
    f.insert(f.end(), 15, 0);
    f.push_back(0x00);  // the one symbol: difference 0 / end of block
  }
  const size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
  auto scan = [&](uint8_t ss, uint8_t se, size_t bitsPerBlock) {
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, ss, se, 0};
    f.insert(f.end(), std::begin(sos), std::end(sos));
    if (!withData) return;
    const size_t bits = blocks * bitsPerBlock;
    f.insert(f.end(), bits / 8, 0x00);
    if (bits % 8) f.push_back(static_cast<uint8_t>(0xFF >> (bits % 8)));  // padded with ones
  };
  if (progressive) {
    scan(0, 0, 1);
    for (int i = 0; i < acScans; ++i) scan(1, 63, 1);
  } else {
    scan(0, 63, 2);
  }
  f.push_back(0xFF);
  f.push_back(0xD9);
  return f;
}

}  // namespace qxtest
