#pragma once
// Codes shared by the samples, the format settings, the frame processing and the family stand-ins.
// Every file uses these names instead of the bare numbers.
#include "qxcom/types.h"

// ---- ColorSpace of uncompressed frames and video formats --------------------------------------
// Single bits; the top bit marks rows stored bottom-up and is ignored when sizing.
enum QXColorSpace : LONG {
  QX_CS_PLANAR420 = 2,          // planar 4:2:0, planes Y, U, V
  QX_CS_PLANAR420_YVU = 4,      // planar 4:2:0, planes Y, V, U
  QX_CS_YUYV422 = 8,            // packed 4:2:2: Y0 U Y1 V
  QX_CS_PACKED16_A = 16,        // two bytes per pixel, no conversion path
  QX_CS_PACKED16_B = 32,        // two bytes per pixel, no conversion path
  QX_CS_BGRX32 = 64,            // B G R A
  QX_CS_PACKED32_A = 128,       // four bytes per pixel, no conversion path
  QX_CS_PACKED32_B = 256,       // four bytes per pixel, no conversion path
  QX_CS_BGR24 = 512,            // B G R
  QX_CS_PACKED16_C = 1024,      // two bytes per pixel, no conversion path
  QX_CS_PACKED16_D = 2048,      // two bytes per pixel, no conversion path
  QX_CS_PACKED32_C = 0x8000,    // four bytes per pixel, no conversion path
};
constexpr LONG QX_CS_BOTTOM_UP = static_cast<LONG>(0x80000000u);
// The code without the bottom-up bit, and whether the bit is set.
constexpr LONG QxColorSpaceCode(LONG colorSpace) {
  return static_cast<LONG>(static_cast<uint32_t>(colorSpace) & ~0x80000000u);
}
constexpr bool QxColorSpaceBottomUp(LONG colorSpace) {
  return (static_cast<uint32_t>(colorSpace) & 0x80000000u) != 0;
}

// ---- FormatTag of audio formats and wave-format headers ---------------------------------------
// The tags the classes and stand-ins name; a format may carry any other tag as well.
enum QXAudioFormatTag : LONG {
  QX_WAVE_PCM = 0x0001,
  QX_WAVE_MS_ADPCM = 0x0002,
  QX_WAVE_IEEE_FLOAT = 0x0003,
  QX_WAVE_ALAW = 0x0006,
  QX_WAVE_MULAW = 0x0007,
  QX_WAVE_IMA_ADPCM = 0x0011,
  QX_WAVE_GSM610 = 0x0031,
  QX_WAVE_MPEG = 0x0050,          // MPEG-1 audio layers 1 and 2
  QX_WAVE_MPEGLAYER3 = 0x0055,
  QX_WAVE_AAC_RAW = 0x00FF,
  QX_WAVE_AMR = 0x0136,           // 310, AMR narrow-band (8 kHz) and wide-band (16 kHz)
  QX_WAVE_QCELP = 0x0150,         // 336, QCELP (PureVoice)
  QX_WAVE_WMA1 = 0x0160,
  QX_WAVE_WMA2 = 0x0161,
  QX_WAVE_WMA_PRO = 0x0162,
  QX_WAVE_WMA_LOSSLESS = 0x0163,
  QX_WAVE_QDESIGN = 0x0450,       // 1104, QDesign Music 1 and 2
  QX_WAVE_IMA_QT = 0x0BC9,        // 3017, QuickTime IMA ADPCM ('ima4')
  QX_WAVE_MPEG_HEAAC = 0x1610,
  QX_WAVE_VORBIS = 0x674F,        // 26447, the tag of the Ogg Vorbis format
  QX_WAVE_AAC = 0xA106,           // 41222, the tag of the AAC format
  QX_WAVE_AC3 = 0x2000,
  QX_WAVE_ALAC = 0x999A,          // 39322, Apple Lossless
  QX_WAVE_DTS = 0x2001,
  QX_WAVE_EXTENSIBLE = 0xFFFE,
};
