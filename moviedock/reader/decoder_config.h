#pragma once
// The MPEG-4 elementary stream descriptor ('esds', ISO/IEC 14496-1), the AAC AudioSpecificConfig
// (ISO/IEC 14496-3) and the 7-byte ADTS header the reader puts in front of every AAC frame.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace QTReader {

// What the descriptors of an 'esds' say.
struct DecoderConfig {
  uint8_t objectTypeIndication = 0;
  std::vector<uint8_t> specificInfo;  // the DecoderSpecificInfo bytes
};

// Parses an 'esds' payload (version and flags first). False when the ES and decoder
// configuration descriptors are not there in this order or run past the payload; the
// decoder-specific descriptor that may follow them is optional (no specific info without it).
bool ParseEsds(std::span<const uint8_t> payload, DecoderConfig* config);

struct AudioConfig {
  int objectType = 2;      // the audio object type signalled (5 and 29 for SBR and PS)
  int coreObjectType = 2;  // the object type of the core coder
  int samplingIndex = 4;   // 0..12; for an explicit frequency, the table's nearest index below it
  uint32_t frequency = 0;  // Hz, of the core coder
  uint32_t outputFrequency = 0;  // Hz of the decoded sound: the extension's rate with SBR
  int channels = 0;        // channel configuration
};

// Parses an AudioSpecificConfig; false when it is too short.
bool ParseAudioSpecificConfig(std::span<const uint8_t> bytes, AudioConfig* config);

// The sampling frequencies of the index table (0..12).
uint32_t SamplingFrequency(int index);
// The first index whose frequency is not above `rate`; 12 below 8000.
int SamplingIndexFor(uint32_t rate);

using AdtsHeader = std::array<uint8_t, 7>;
// The ADTS header of an AAC frame: object types 1-4 keep their profile, the others (SBR, PS and
// what is carried without a configuration) are signalled as the low-complexity profile that
// their core layer is. The frame length is 0 until SetAdtsFrameLength writes a frame's.
AdtsHeader MakeAdtsHeader(int objectType, int samplingIndex, int channels);
// The frame length field counts the 7 header bytes too; a frame too long for its 13 bits gets
// the largest length the field holds.
void SetAdtsFrameLength(uint8_t* header, uint32_t payloadBytes);

}  // namespace QTReader
