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
  QX_WAVE_DTS_MS = 0x0008,        // DTS under its first tag
  QX_WAVE_WMAVOICE9 = 0x000A,     // Windows Media speech
  QX_WAVE_IMA_ADPCM = 0x0011,
  QX_WAVE_G723_ADPCM = 0x0014,
  QX_WAVE_DIALOGIC_OKI_ADPCM = 0x0017,
  QX_WAVE_GSM610 = 0x0031,
  QX_WAVE_MSNAUDIO = 0x0032,
  QX_WAVE_G721_ADPCM = 0x0040,
  QX_WAVE_MSG723 = 0x0042,
  QX_WAVE_G726_ADPCM = 0x0045,
  QX_WAVE_MPEG = 0x0050,          // MPEG-1 audio layers 1 and 2
  QX_WAVE_MPEGLAYER3 = 0x0055,
  QX_WAVE_G726_ADPCM_B = 0x0064,  // G.726 under a second tag
  QX_WAVE_VOXWARE_BYTE_ALIGNED = 0x0069,
  QX_WAVE_VOXWARE_FIRST = 0x0070,  // the Voxware family runs from here ...
  QX_WAVE_VOXWARE_LAST = 0x007B,   // ... to here
  QX_WAVE_G729A = 0x0083,
  QX_WAVE_DOLBY_AC3_SPDIF = 0x0092,
  QX_WAVE_AAC_RAW = 0x00FF,
  QX_WAVE_SIPROLAB_ACELPNET = 0x0130,
  QX_WAVE_AMR = 0x0136,           // AMR narrow band; wide band at 16 kHz
  QX_WAVE_QUALCOMM_PUREVOICE = 0x0150,
  QX_WAVE_WMA1 = 0x0160,
  QX_WAVE_WMA2 = 0x0161,
  QX_WAVE_WMA_PRO = 0x0162,
  QX_WAVE_WMA_LOSSLESS = 0x0163,
  QX_WAVE_WMA_SPDIF = 0x0164,
  QX_WAVE_DTS_DS = 0x0190,
  QX_WAVE_QDESIGN_MUSIC = 0x0450,
  QX_WAVE_G729 = 0x0777,
  QX_WAVE_IMA_ADPCM_ALT1 = 0x07E1,  // further IMA ADPCM kinds of the component family
  QX_WAVE_MUSEPACK_SV8 = 0x0888,
  QX_WAVE_IMA_ADPCM_QT = 0x0BC9,    // QuickTime IMA 4:1, 34-byte blocks of 64 samples
  QX_WAVE_QUICKTIME = 0x0FA1,       // QuickTime audio; QDesign Music 2 by its extra data
  QX_WAVE_IMA_ADPCM_ALT2 = 0x0FB1,
  QX_WAVE_MPEG_ADTS_AAC = 0x1600,
  QX_WAVE_MPEG_RAW_AAC = 0x1601,
  QX_WAVE_MPEG_HEAAC = 0x1610,
  QX_WAVE_AC3 = 0x2000,
  QX_WAVE_DTS = 0x2001,
  QX_WAVE_BPCM = 0x2752,
  QX_WAVE_REAL_14_4 = 0x3431,     // RealAudio tags: the first two characters of the FourCC
  QX_WAVE_REAL_28_8 = 0x3832,
  QX_WAVE_FLAC = 0x5555,          // 21845, the family's tag for FLAC
  QX_WAVE_REAL_AAC = 0x6172,
  QX_WAVE_LPCM = 0x674D,
  QX_WAVE_VORBIS = 0x674F,        // 26447, the tag of the Ogg Vorbis format
  QX_WAVE_REAL_SIPRO = 0x6973,
  QX_WAVE_REAL_AC3 = 0x6E64,
  QX_WAVE_REAL_COOK = 0x6F63,
  QX_WAVE_REAL_ATRAC3 = 0x7461,
  QX_WAVE_APPLE_LOSSLESS = 0x999A,
  QX_WAVE_AAC = 0xA106,           // 41222, the tag of the AAC format
  QX_WAVE_EXTENSIBLE = 0xFFFE,
  QX_WAVE_UNKNOWN = 0xFFFF,       // a codec without a tag of its own
};
