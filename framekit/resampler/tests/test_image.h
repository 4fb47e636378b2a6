#pragma once
// Small images for the resampler tests. Each image owns exactly its bytes, so that the
// AddressSanitizer build reports any read or write outside it.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct TestImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t pad = 0;        // bytes after each row's pixels
  bool bottomUp = false;  // rows stored last first, reached with a negative step
  std::vector<uint8_t> bytes;

  TestImage() = default;
  TestImage(int32_t w, int32_t h, int32_t c, int32_t padBytes = 0, bool reversed = false)
      : width(w), height(h), channels(c), pad(padBytes), bottomUp(reversed),
        bytes(static_cast<size_t>(w * c + padBytes) * h) {}

  int32_t stride() const { return width * channels + pad; }
  // Step from row r to row r + 1, as the resampler takes it.
  int32_t step() const { return bottomUp ? -stride() : stride(); }
  size_t RowIndex(int32_t y) const { return static_cast<size_t>(bottomUp ? height - 1 - y : y) * stride(); }
  uint8_t* row0() { return bytes.data() + RowIndex(0); }
  const uint8_t* row0() const { return bytes.data() + RowIndex(0); }
  uint8_t& at(int32_t x, int32_t y, int32_t c = 0) { return bytes[RowIndex(y) + x * channels + c]; }
  uint8_t at(int32_t x, int32_t y, int32_t c = 0) const { return bytes[RowIndex(y) + x * channels + c]; }

  void FillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  void Fill(uint8_t v) {
    for (auto& b : bytes) b = v;
  }
  // Smooth content, so that interpolations of neighbouring methods stay close.
  void FillSmooth() {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < channels; ++c) at(x, y, c) = static_cast<uint8_t>((x * 13 + y * 7 + c * 50) % 256);
  }
};

// One four-channel source row of `pixels` pixels and the taps of `width` destination pixels
// as the driver makes them: every base column drawn freely (its right neighbour inside; the
// kernels must not rely on the offsets growing) and weight pairs (16384 - w, w), the ends 0
// and 16384 often. Round 0 takes only the bytes 0 and 255.
struct LinearRow4 {
  std::vector<uint8_t> row;
  std::vector<int32_t> offsets;
  std::vector<uint16_t> weights;
};
inline LinearRow4 RandomLinearRow4(std::mt19937& rng, int32_t width, int32_t pixels, int round) {
  LinearRow4 r;
  r.row.resize(4 * static_cast<size_t>(pixels));
  for (auto& b : r.row) b = static_cast<uint8_t>(round == 0 ? 255 * (rng() & 1) : rng());
  r.offsets.resize(width);
  for (auto& o : r.offsets) o = 4 * static_cast<int32_t>(rng() % (pixels - 1));
  r.weights.resize(2 * static_cast<size_t>(width));
  for (int32_t k = 0; k < width; ++k) {
    const uint32_t pick = rng() % 8;
    const uint16_t w = pick == 0 ? 0 : pick == 1 ? 16384 : static_cast<uint16_t>(rng() % 16385);
    r.weights[2 * k] = static_cast<uint16_t>(16384 - w);
    r.weights[2 * k + 1] = w;
  }
  return r;
}
