#pragma once
// The wave format header of PCM sound, as audio samples carry it in front of their sound:
// WAVEFORMATEX (18 bytes, tag 1) for at most two channels with a speaker mask below 4, else
// WAVEFORMATEXTENSIBLE (40 bytes, tag 0xFFFE, PCM sub-format). Little-endian.
#include <cstdint>
#include <vector>

#include "qx/media_codes.h"
#include "qxbytes/bytes.h"

// Block alignment of PCM: one byte per channel below 8 bits, else whole bytes per sample.
inline uint32_t QxPcmBlockAlign(uint32_t channels, uint32_t bits) { return bits < 8 ? channels : bits / 8 * channels; }

inline std::vector<uint8_t> QxPcmWaveHeader(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t mask) {
  const bool extensible = channels >= 3 || mask >= 4;
  std::vector<uint8_t> header(extensible ? 40 : 18, 0);
  qxbytes::LeWriter w(header.data(), header.size());
  const uint32_t blockAlign = QxPcmBlockAlign(channels, bits);
  w.U16(0, static_cast<uint16_t>(extensible ? QX_WAVE_EXTENSIBLE : QX_WAVE_PCM));
  w.U16(2, static_cast<uint16_t>(channels));
  w.U32(4, rate);
  w.U32(8, rate * blockAlign);
  w.U16(12, static_cast<uint16_t>(blockAlign));
  w.U16(14, static_cast<uint16_t>(bits));
  w.U16(16, extensible ? 22 : 0);
  if (extensible) {
    // Valid bits, the speaker mask and the PCM sub-format {00000001-0000-0010-8000-00AA00389B71}.
    static constexpr uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    w.U16(18, static_cast<uint16_t>(bits));
    w.U32(20, mask);
    w.Bytes(24, kPcm);
  }
  return header;
}
