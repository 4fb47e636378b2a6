/*
 * Converts bytes to Base64 text and back with the standard alphabet. Encoding works on three bytes
 * at a time and can break the text into lines. Sizing and decoding run the same walk over the
 * text, one only counting and the other storing, so the size matches what a decode with enough
 * room writes. The walk passes over characters outside the alphabet, '=' included, and ends at a
 * zero byte.
 */
#include "qxbase64/base64.h"

namespace qxbase64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Calls emit(byte) for every decoded byte; returns the count.
template <class Emit>
size_t Walk(std::string_view text, Emit emit) {
  uint32_t bits = 0;
  int have = 0;
  size_t count = 0;
  for (char ch : text) {
    if (ch == '\0') break;
    int v = Value(static_cast<unsigned char>(ch));
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      if (!emit(static_cast<uint8_t>(bits >> 16)) || !emit(static_cast<uint8_t>(bits >> 8)) ||
          !emit(static_cast<uint8_t>(bits)))
        return SIZE_MAX;
      count += 3;
      bits = 0;
      have = 0;
    }
  }
  // Two leftover characters hold 12 bits, whose top 8 make one byte; three hold 18 and make two. A
  // single one is dropped.
  if (have == 2) {
    if (!emit(static_cast<uint8_t>(bits >> 4))) return SIZE_MAX;
    count += 1;
  } else if (have == 3) {
    if (!emit(static_cast<uint8_t>(bits >> 10)) || !emit(static_cast<uint8_t>(bits >> 2))) return SIZE_MAX;
    count += 2;
  }
  return count;
}

}  // namespace

std::string Encode(const uint8_t* data, size_t size, size_t lineLength) {
  std::string out;
  const size_t chars = (size + 2) / 3 * 4;
  // Adds two characters for each full line, the last included: 8 characters in lines of 4 take 12.
  out.reserve(chars + (lineLength ? chars / lineLength * 2 : 0));
  size_t column = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (lineLength && ++column == lineLength) {
      out += "\r\n";
      column = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  if (size - i == 1) {
    uint32_t v = uint32_t{data[i]} << 16;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (size - i == 2) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  return out;
}

size_t DecodedSize(std::string_view text) {
  return Walk(text, [](uint8_t) { return true; });
}

bool Decode(std::string_view text, uint8_t* out, size_t capacity, size_t* written) {
  // When `out` is full the walk ends and the answer is false, but `written` still gets the number
  // of bytes stored.
  size_t n = 0;
  size_t result = Walk(text, [&](uint8_t b) {
    if (n >= capacity) return false;
    out[n++] = b;
    return true;
  });
  if (written) *written = n;
  return result != SIZE_MAX;
}

}  // namespace qxbase64
