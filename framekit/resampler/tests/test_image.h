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
