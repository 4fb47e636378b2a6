#pragma once
// Reading the little-endian WAVEFORMATEX header that audio samples carry, in place.
#include <cstdint>

#include "qxcom/types.h"

namespace framekit {

// Offsets of the header fields.
enum WaveField : int {
  kWaveFormatTag = 0,       // uint16
  kWaveChannels = 2,        // uint16
  kWaveSampleRate = 4,      // uint32
  kWaveAvgBytesPerSec = 8,  // uint32
  kWaveBlockAlign = 12,     // uint16
  kWaveBitsPerSample = 14,  // uint16
  kWaveExtraSize = 16,      // uint16: extra bytes behind the 18-byte header
};
constexpr LONG kWaveHeaderSize = 18;

inline uint32_t ReadLe16(const BYTE* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t ReadLe32(const BYTE* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A field of the header in `length` bytes at `data`; 0 when there are no bytes or the field
// lies beyond them.
inline uint32_t WaveFieldOf(const BYTE* data, LONG length, WaveField field) {
  const int width = (field == kWaveSampleRate || field == kWaveAvgBytesPerSec) ? 4 : 2;
  if (!data || length < field + width) return 0;
  return width == 4 ? ReadLe32(data + field) : ReadLe16(data + field);
}

// The header fields that the audio classes need, read once.
struct WaveHeader {
  uint32_t formatTag = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bitsPerSample = 0;
  LONG size = 0;  // 18 + extra bytes

  // Bits of one sample frame (one value per channel); 0 for the headers of compressed audio.
  int64_t FrameBits() const { return int64_t{channels} * bitsPerSample; }
  // Bytes of one sample frame, fractions dropped.
  int64_t FrameSize() const { return FrameBits() / 8; }
};

// Reads the header at the start of `length` bytes; false when they cannot hold it whole.
inline bool ReadWaveHeader(const BYTE* data, LONG length, WaveHeader* h) {
  if (!data || length < kWaveHeaderSize) return false;
  h->formatTag = ReadLe16(data + kWaveFormatTag);
  h->channels = ReadLe16(data + kWaveChannels);
  h->sampleRate = ReadLe32(data + kWaveSampleRate);
  h->bitsPerSample = ReadLe16(data + kWaveBitsPerSample);
  h->size = kWaveHeaderSize + static_cast<LONG>(ReadLe16(data + kWaveExtraSize));
  return h->size <= length;
}

}  // namespace framekit
