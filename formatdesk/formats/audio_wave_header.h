#pragma once
// Wave-format headers of the audio formats: the 18-byte WAVEFORMATEX layout (little-endian)
// with the codec-specific extension behind it, built from the stored audio values and read
// back into them. Every field is named once below and read or written through qxbytes.
#include <optional>
#include <span>
#include <vector>

#include "formats/audio_format_rules.h"
#include "qxbytes/bytes.h"

namespace formatdesk {

namespace wave {
using qxbytes::Field;

// WAVEFORMATEX.
inline constexpr Field<uint16_t> kFormatTag{0};
inline constexpr Field<uint16_t> kChannels{2};
inline constexpr Field<uint32_t> kSamplesPerSec{4};
inline constexpr Field<uint32_t> kAvgBytesPerSec{8};
inline constexpr Field<uint16_t> kBlockAlign{12};
inline constexpr Field<uint16_t> kBitsPerSample{14};
inline constexpr Field<uint16_t> kExtensionSize{16};  // cbSize: the extension bytes that follow
inline constexpr size_t kSize = 18;                    // where the extension begins

// WAVEFORMATEXTENSIBLE (cbSize 22): valid bits, speaker mask, sub-format identifier.
inline constexpr Field<uint16_t> kValidBitsPerSample{18};
inline constexpr Field<uint32_t> kExtensibleChannelMask{20};
inline constexpr size_t kSubFormat = 24;
inline constexpr size_t kExtensibleSize = 40;

// The ADPCM kinds: samples per block, and for Microsoft ADPCM its coefficient pairs.
inline constexpr Field<uint16_t> kSamplesPerBlock{18};
inline constexpr Field<uint16_t> kNumCoefficients{20};
inline constexpr size_t kCoefficients = 22;
// G.723 and G.726: the auxiliary block size and the sample size again.
inline constexpr Field<uint16_t> kAuxBlockSize{18};
inline constexpr Field<uint16_t> kAuxBitsPerSample{20};
// G.721: the auxiliary block size.
inline constexpr Field<uint16_t> kG721AuxBlockSize{18};
// AMR: the mode index.
inline constexpr Field<uint16_t> kAmrMode{18};

// MPEG-1 audio layers 1 and 2 (MPEG1WAVEFORMAT).
inline constexpr Field<uint16_t> kMpegHeadLayer{18};
inline constexpr Field<uint32_t> kMpegHeadBitrate{20};
inline constexpr Field<uint16_t> kMpegHeadMode{24};
inline constexpr Field<uint16_t> kMpegHeadModeExt{26};
inline constexpr Field<uint16_t> kMpegHeadEmphasis{28};
inline constexpr Field<uint16_t> kMpegHeadFlags{30};
inline constexpr Field<uint32_t> kMpegPtsLow{32};
inline constexpr Field<uint32_t> kMpegPtsHigh{36};

// MPEG layer 3 (MPEGLAYER3WAVEFORMAT).
inline constexpr Field<uint16_t> kMp3Id{18};
inline constexpr Field<uint32_t> kMp3Flags{20};
inline constexpr Field<uint16_t> kMp3BlockSize{24};
inline constexpr Field<uint16_t> kMp3FramesPerBlock{26};
inline constexpr Field<uint16_t> kMp3CodecDelay{28};
inline constexpr size_t kMp3Size = 30;

// AAC (tag 0xA106): speaker mask, a reserved word, the profile level, then the extra data.
inline constexpr Field<uint32_t> kAacChannelMask{18};
inline constexpr Field<uint16_t> kAacReserved{22};
inline constexpr Field<uint16_t> kAacProfileLevel{24};
inline constexpr size_t kAacExtraData = 26;

// DTS and AC-3: the speaker mask.
inline constexpr Field<uint32_t> kSurroundChannelMask{18};

// Vorbis (tag 26447): two version words and the speaker mask.
inline constexpr Field<uint32_t> kVorbisVersion{18};
inline constexpr Field<uint32_t> kVorbisEncoderVersion{22};
inline constexpr Field<uint32_t> kVorbisChannelMask{26};
inline constexpr size_t kVorbisSize = 30;
}  // namespace wave

// A header under construction: a zeroed block written through its named fields. Values wider
// than a field give their low bits.
class WaveHeaderWriter {
 public:
  explicit WaveHeaderWriter(size_t size) : bytes_(size, 0) {}
  template <class T, class V>
  void Put(qxbytes::Field<T> field, V value) {
    qxbytes::LeWriter(bytes_.data(), bytes_.size()).Put(field, static_cast<T>(value));
  }
  template <class T>
  T Get(qxbytes::Field<T> field) const {
    return qxbytes::LeReader(bytes_.data(), bytes_.size()).Get(field);
  }
  void Bytes(size_t at, std::span<const BYTE> bytes) {
    qxbytes::LeWriter(bytes_.data(), bytes_.size()).Bytes(at, bytes);
  }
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

// The size bytes at data as a header: the 18 bytes and the cbSize extension bytes. An empty
// reader when they are not all there.
qxbytes::LeReader CompleteWaveHeader(const BYTE* data, size_t size);
// Takes the settings from a complete header: the format tag with its derived values, the
// channels, rate, sample size and bit rate, and the speaker mask (and for AAC the extra data)
// where the header kind carries them. E_INVALIDARG, and nothing changes, for a header that is
// not complete.
HRESULT ApplyWaveFormatHeader(const BYTE* data, LONG size, AudioSettings& a,
                              std::optional<std::vector<BYTE>>& extraData);

}  // namespace formatdesk
