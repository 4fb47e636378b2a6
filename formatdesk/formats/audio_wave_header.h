#pragma once
// Wave-format headers of the audio formats: the 18-byte WAVEFORMATEX layout (little-endian)
// with the codec-specific extension behind it, built from the stored audio values and read
// back into them.
//
//   byte 0  wFormatTag (16)      byte 2  nChannels (16)     byte 4  nSamplesPerSec (32)
//   byte 8  nAvgBytesPerSec (32) byte 12 nBlockAlign (16)   byte 14 wBitsPerSample (16)
//   byte 16 cbSize (16): the count of extension bytes from byte 18
#include <optional>
#include <span>
#include <vector>

#include "formats/audio_format_rules.h"

namespace formatdesk {

inline constexpr LONG kWaveFormatSize = 18;

// A header under construction: a zeroed block with little-endian field writers. Values wider
// than a field give their low bits.
class WaveHeaderWriter {
 public:
  explicit WaveHeaderWriter(size_t size) : bytes_(size, 0) {}
  void U16(size_t at, uint32_t value);
  void U32(size_t at, uint32_t value);
  void Bytes(size_t at, std::span<const BYTE> bytes);
  uint32_t Read16(size_t at) const;
  uint32_t Read32(size_t at) const;
  // The seven WAVEFORMATEX fields at once.
  void Base(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t avgBytes, uint32_t blockAlign, uint32_t bits,
            uint32_t extensionSize);
  // nBlockAlign from the written nChannels and wBitsPerSample, then nAvgBytesPerSec from it.
  void FinishWaveHeader();
  std::vector<BYTE> Take() { return std::move(bytes_); }

 private:
  std::vector<BYTE> bytes_;
};

// The header of the generic audio level for the settings' format tag. E_FAIL, and no header,
// when the settings cannot describe one: an MP3 header without a sample rate, an IMA ADPCM
// header without channels, or more extra data than the 16-bit extension size can count.
HRESULT BuildWaveFormatHeader(const AudioSettings& a, std::span<const BYTE> extraData, std::vector<BYTE>* header);

// The codec classes' own headers. The MP3 one needs a nonzero sample rate; the AAC one fails
// (false) only for extra data that the extension size cannot count.
std::vector<BYTE> BuildMp3Header(const AudioSettings& a);
bool BuildAacHeader(const AudioSettings& a, std::span<const BYTE> extraData, uint32_t profileLevel,
                    std::vector<BYTE>* header);
// Tag 26447 with nBlockAlign blockAlign; limitChannels writes at most 2 channels.
std::vector<BYTE> BuildVorbisHeader(const AudioSettings& a, uint32_t blockAlign, bool limitChannels);

// Hands a header to a caller in a block from CoTaskMemAlloc (the caller frees it with
// CoTaskMemFree): S_OK, or E_OUTOFMEMORY with *data null and *size 0.
HRESULT HandOutHeader(std::span<const BYTE> header, BYTE** data, LONG* size);

// Whether size bytes at data hold a whole header: the 18 bytes and the cbSize extension bytes.
bool IsCompleteWaveHeader(const BYTE* data, LONG size);
// Takes the settings from a complete header: the format tag with its derived values, the
// channels, rate, sample size and bit rate, and the speaker mask (and for AAC the extra data)
// where the header kind carries them. E_INVALIDARG, and nothing changes, for a header that is
// not complete.
HRESULT ApplyWaveFormatHeader(const BYTE* data, LONG size, AudioSettings& a,
                              std::optional<std::vector<BYTE>>& extraData);

}  // namespace formatdesk
