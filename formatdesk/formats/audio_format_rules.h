#pragma once
// The plain rules of the audio formats: the values derived from the format tag, the speaker
// masks by channel count, and the codec display names. Shared by every audio class.
//
// Arithmetic on the stored 32-bit values wraps as 32-bit arithmetic does, so that no value a
// caller stores can make a rule misbehave.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <optional>
#include <vector>

#include "qx/media_codes.h"
#include "qxcom/oleauto.h"

namespace formatdesk {

// The seven stored audio values, with the defaults of a new generic audio object.
struct AudioSettings {
  LONG formatTag = QX_WAVE_PCM;
  LONG sampleRate = 44100;
  LONG channels = 2;
  LONG sampleSize = 16;
  LONG blockAlign = 4;
  LONG bitrate = 1411200;
  LONG channelsMask = 3;
  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

// Wrapping 32-bit products and truncating quotients (a quotient that does not fit wraps too).
constexpr LONG Mul32(LONG a, LONG b) {
  return static_cast<LONG>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr LONG Sub32(LONG a, LONG b) {
  return static_cast<LONG>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr LONG Div32(LONG a, LONG b) {
  if (b == 0) return 0;
  return static_cast<LONG>(static_cast<int64_t>(a) / b);
}
// A double truncated towards zero; values beyond the 32-bit range (and NaN) give INT32_MIN, as
// the processor's own conversion does.
LONG TruncToLong(double value);
// a × b / c with a 64-bit product, rounded to the nearest (halves away from zero); -1 when c is
// 0 or the result does not fit.
LONG MulDiv(LONG a, LONG b, LONG c);

// The tags whose bit rate follows from the other values: a Bitrate put is ignored for them.
bool IsDerivedBitrateTag(LONG formatTag);
// After the format tag changed: block alignment, bit rate and for some tags more, by the tag.
// (The caller drops the extra data.)
void UpdateForFormatTag(AudioSettings& a);
// After a sample rate, channel, sample size or block alignment change: the bit rate of the
// tags that derive it.
void UpdateBitrate(AudioSettings& a);

// A mask whose bits (among the low 18) match the channel count is kept; otherwise the default
// mask of 1 to 8 channels; other counts keep the mask.
LONG DefaultChannelsMask(LONG channels, LONG mask);
// A zero mask turns a layout code (3..12) into its channel count and mask; other values keep
// the channels with mask 3. A nonzero mask changes nothing.
void ChannelLayoutMask(LONG& channels, LONG& mask);
// The speaker mask of the Vorbis channel order for 0 to 8 channels; other counts keep mask.
LONG VorbisChannelsMask(LONG channels, LONG mask);

// The display name of a format tag; 4001 looks into the extra data for its QDesign version.
std::u16string AudioCodecName(LONG formatTag, LONG sampleRate, std::span<const BYTE> extraData);

// The extra data as the interface hands it out: a new one-dimensional VT_UI1 array with lower
// bound 0 (null when it cannot be made).
SAFEARRAY* ByteArrayOf(const std::vector<BYTE>& bytes);
// The bytes of an array of one-byte elements, all dimensions in storage order; false for an
// array of wider elements.
bool BytesOfArray(SAFEARRAY* array, std::vector<BYTE>* bytes);

}  // namespace formatdesk
