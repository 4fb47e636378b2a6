#pragma once
// The little-endian WAVEFORMATEX header that audio samples carry, read in place through the
// shared bounds-checked reader.
#include <cstdint>

#include "qxbytes/bytes.h"
#include "qxcom/types.h"

namespace framekit {

// The header's fields.
namespace wave {
constexpr qxbytes::Field<uint16_t> kFormatTag{0};
constexpr qxbytes::Field<uint16_t> kChannels{2};
constexpr qxbytes::Field<uint32_t> kSampleRate{4};
constexpr qxbytes::Field<uint32_t> kAvgBytesPerSec{8};
constexpr qxbytes::Field<uint16_t> kBlockAlign{12};
constexpr qxbytes::Field<uint16_t> kBitsPerSample{14};
constexpr qxbytes::Field<uint16_t> kExtraSize{16};  // extension bytes behind the 18-byte header
constexpr LONG kHeaderSize = 18;
}  // namespace wave

// The `length` bytes at `data` (none for a null pointer or a length below 1).
inline qxbytes::LeReader WaveBytes(const BYTE* data, LONG length) {
  return qxbytes::LeReader(data, length > 0 ? static_cast<size_t>(length) : 0);
}

// A field of the header in `length` bytes at `data`; 0 when the field lies beyond them.
template <class T>
uint32_t WaveFieldOf(const BYTE* data, LONG length, qxbytes::Field<T> field) {
  return WaveBytes(data, length).Get(field);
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

  // The widest audio any codec describes: 768 kHz (twice the DXD rate), 64-bit samples (double
  // float PCM) and 64 channels. A header beyond them is damage, and time or memory computed
  // from it would be without bound.
  static constexpr uint32_t kMaxSampleRate = 768000;
  static constexpr uint32_t kMaxBitsPerSample = 64;
  static constexpr uint32_t kMaxChannels = 64;
  bool Describable() const {
    return sampleRate <= kMaxSampleRate && bitsPerSample <= kMaxBitsPerSample && channels <= kMaxChannels;
  }
};

// Reads the header at the start of `length` bytes; false when they cannot hold it whole, its
// extension bytes included.
inline bool ReadWaveHeader(const BYTE* data, LONG length, WaveHeader* h) {
  const qxbytes::LeReader r = WaveBytes(data, length);
  if (!r.Has(0, wave::kHeaderSize)) return false;
  h->formatTag = r.Get(wave::kFormatTag);
  h->channels = r.Get(wave::kChannels);
  h->sampleRate = r.Get(wave::kSampleRate);
  h->bitsPerSample = r.Get(wave::kBitsPerSample);
  h->size = wave::kHeaderSize + static_cast<LONG>(r.Get(wave::kExtraSize));
  return h->size <= length;
}

}  // namespace framekit
