// Frame lengths of the audio formats that both the demultiplexer's assemblers and the
// multiplexer's parsers cut streams by.
#ifndef PACKETYARD_STREAM_AUDIO_FRAMES_H
#define PACKETYARD_STREAM_AUDIO_FRAMES_H

#include <cstdint>

namespace packetyard {

// An AC-3 frame's length in bytes by its fscod and frmsizecod (byte 4 of the frame): 2 words per
// kbit/s at 48 kHz, 3 at 32 kHz, and at 44.1 kHz the rounded-down count plus one word in the odd
// frame size codes; 0 for the reserved codes.
inline int64_t Ac3FrameBytes(uint8_t code) {
  static constexpr int kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  const int fscod = code >> 6, frmsizecod = code & 0x3F;
  if (frmsizecod > 37) return 0;
  const int64_t kbps = kKbps[frmsizecod / 2];
  switch (fscod) {
    case 0: return 4 * kbps;
    case 1: return 2 * (kbps * 320 / 147 + (frmsizecod & 1));
    case 2: return 6 * kbps;
    default: return 0;
  }
}

}  // namespace packetyard

#endif  // PACKETYARD_STREAM_AUDIO_FRAMES_H
