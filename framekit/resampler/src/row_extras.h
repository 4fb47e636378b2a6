#pragma once
// Further row routines of the vector code (row_extras_simd.cpp), one set per build; no
// operation of the resampler calls them. They keep the conventions of the mirror routines:
// counts of units, a streaming flag where there is one, a store fence after streaming stores.
#include <cstdint>

// The select masks they read: bytes 0-2 and byte 3 of 4-byte pixels, samples 0-2 of 4-sample
// 16-bit pixels, 0x7F (a saturating add of it sets the sign bit of every non-zero byte), and
// per index 0-15 the bytes of the 3-byte pixels and of the 4-byte units whose bits the index
// sets, four of them in 16 bytes.
struct ResamplerSelectMasks {
  uint8_t bytes012[16];
  uint8_t byte3[16];
  uint8_t words012[16];
  uint8_t signFromNonZero[16];
  uint8_t pixels3[16][16];
  uint8_t units4[16][16];
};

// Masked: unit i taken where mask byte i is not 0, the others kept. Copies take unit i of src;
// fills a value: 16 bytes of one byte value (1-byte units), 8 equal 3-byte pixels, or four
// repetitions of the unit (2-, 4-, 6- and 12-byte units).
// Fills: the first bytes bytes (whole units only) with the repeated pattern, 48 bytes for
// units of 3, 6 and 12 bytes, 16 otherwise (byte k of the row is pattern byte k mod its size).
// Three of four: samples 0-2 of every 4-sample pixel copied (counts of bytes or samples),
// sample 3 kept. Insert: dst[4 i] = src[i]; extract: dst[i] = src[4 i].
// In place: swaps units exchanged from both ends of [start, end) (half the row's units
// reverse it). MirrorRow8b, MirrorRow16b: as MirrorRow4b for 8- and 16-byte units.
#define RESAMPLER_DECLARE_ROW_EXTRAS(S)                                                        \
  extern const ResamplerSelectMasks SelectMasks##S;                                           \
  void MaskedCopy8u##S(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedFill8u##S(const uint8_t* pattern16, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedCopy8uC3##S(const uint8_t* src, uint8_t* dst, int32_t pixels, const uint8_t* mask); \
  void MaskedFill8uC3##S(const uint8_t* pattern24, uint8_t* dst, int32_t pixels, const uint8_t* mask); \
  void MaskedCopyUnits2##S(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedFillUnits2##S(const uint8_t* value, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedCopyUnits4##S(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedFillUnits4##S(const uint8_t* value, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedCopyUnits6##S(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedFillUnits6##S(const uint8_t* value, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedCopyUnits12##S(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void MaskedFillUnits12##S(const uint8_t* value, uint8_t* dst, int32_t count, const uint8_t* mask); \
  void FillUnits1##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits2##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits3##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits4##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits6##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits8##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits12##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void FillUnits16##S(const uint8_t* pattern, uint8_t* dst, int32_t bytes, int32_t streaming); \
  void CopyThreeOfFour8u##S(const uint8_t* src, uint8_t* dst, int32_t bytes);                \
  void CopyThreeOfFour16u##S(const uint16_t* src, uint16_t* dst, int32_t samples);           \
  void InsertChannel8u##S(const uint8_t* src, uint8_t* dst, int32_t count);                  \
  void ExtractChannel8u##S(const uint8_t* src, uint8_t* dst, int32_t count);                 \
  void ReverseInPlace4b##S(uint8_t* start, uint8_t* end, int32_t swaps);                     \
  void ReverseInPlace8b##S(uint8_t* start, uint8_t* end, int32_t swaps);                     \
  void ReverseInPlace16b##S(uint8_t* start, uint8_t* end, int32_t swaps);                    \
  void MirrorRow8b##S(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t streaming); \
  void MirrorRow16b##S(const uint8_t* src, uint8_t* dstEnd, int32_t count, int32_t streaming)
