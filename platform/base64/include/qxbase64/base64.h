#pragma once
// Base64 with the standard alphabet and "=" padding, shared by the frame text and the settings
// XML byte arrays.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qxbase64 {

// Encodes bytes; with lineLength > 0 (a multiple of 4) a CR LF follows every full line. The
// final partial line, if any, has no line break after it; when the groups exactly fill their
// lines, the CR LF after the last full line stays.
std::string Encode(const uint8_t* data, size_t size, size_t lineLength = 76);

// The number of bytes Decode gives for text: characters outside the alphabet are skipped,
// decoding stops at the end or at a zero character, each group of four alphabet characters
// gives three bytes and a final group of two or three characters one or two bytes (a single
// leftover character gives none).
size_t DecodedSize(std::string_view text);

// Decodes into out, at most capacity bytes; false when the text holds more bytes than that.
// The number of bytes written is stored in *written.
bool Decode(std::string_view text, uint8_t* out, size_t capacity, size_t* written);

inline std::vector<uint8_t> Decode(std::string_view text) {
  std::vector<uint8_t> out(DecodedSize(text));
  size_t written = 0;
  Decode(text, out.data(), out.size(), &written);
  out.resize(written);
  return out;
}

}  // namespace qxbase64
