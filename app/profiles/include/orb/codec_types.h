#pragma once
// Video FourCC codes to the codec type codes the format objects use for InternalCodecType
// (257 and up) and the program's own groups below that (1 the DivX/XviD family, 21 MPEG-1/2,
// 24 IYUV).
#include <cstdint>

// code: the four characters with the first in the low byte. Letters match in either case;
// digits, spaces and other bytes must match exactly. 0 for a code the table does not hold.
uint16_t CodecTypeFromFourCC(uint32_t code);

// The four characters as a FourCC value ("XVID" -> 0x44495658); a code of three characters
// ends in a space, as in "DVC ".
constexpr uint32_t MakeFourCC(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}
