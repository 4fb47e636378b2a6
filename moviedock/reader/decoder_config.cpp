#include "reader/decoder_config.h"

#include "qxbytes/bytes.h"

namespace QTReader {
namespace {

constexpr uint32_t kFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

// Reads bits most significant first; past the end it reads zeros and clears ok().
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const size_t byte = bit_ / 8;
      uint32_t b = 0;
      if (byte < bytes_.size()) b = (bytes_[byte] >> (7 - bit_ % 8)) & 1u;
      else ok_ = false;
      v = v << 1 | b;
      ++bit_;
    }
    return v;
  }
  bool ok() const { return ok_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t bit_ = 0;
  bool ok_ = true;
};

// A descriptor header: a tag byte and a length of up to four bytes, seven bits each.
bool Descriptor(qxbytes::BeCursor& c, uint8_t* tag, size_t* length) {
  *tag = c.U8();
  size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = c.U8();
    n = n << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  *length = n;
  return c.ok();
}

int ObjectType(BitReader& bits) {
  const int type = static_cast<int>(bits.Bits(5));
  return type == 31 ? 32 + static_cast<int>(bits.Bits(6)) : type;
}

// A sampling index; an explicit frequency (index 15) is read and mapped to the table.
int SamplingIndex(BitReader& bits, uint32_t* frequency) {
  const int index = static_cast<int>(bits.Bits(4));
  if (index == 15) {
    *frequency = bits.Bits(24);
    return SamplingIndexFor(*frequency);
  }
  *frequency = SamplingFrequency(index);
  return index;
}

}  // namespace

uint32_t SamplingFrequency(int index) { return index >= 0 && index < 13 ? kFrequencies[index] : 0; }

int SamplingIndexFor(uint32_t rate) {
  for (int i = 0; i < 13; ++i)
    if (kFrequencies[i] <= rate) return i;
  return 12;
}

bool ParseEsds(std::span<const uint8_t> payload, DecoderConfig* config) {
  qxbytes::BeCursor c(payload.data(), payload.size());
  c.Skip(4);  // version and flags
  uint8_t tag = 0;
  size_t length = 0;
  if (!Descriptor(c, &tag, &length)) return false;
  if (tag == 3) {
    c.Skip(2);  // ES_ID
    const uint8_t flags = c.U8();
    if (flags & 0x80) c.Skip(2);           // dependsOn_ES_ID
    if (flags & 0x40) c.Skip(c.U8());      // URL
    if (flags & 0x20) c.Skip(2);           // OCR_ES_Id
  } else {
    c.Skip(2);
  }
  if (!Descriptor(c, &tag, &length) || tag != 4) return false;
  config->objectTypeIndication = c.U8();
  c.Skip(12);  // stream type, buffer size, maximum and average bit rate
  if (!c.ok()) return false;
  config->specificInfo.clear();
  // The decoder-specific info is optional (ffmpeg writes none for MPEG-1/2 video, JPEG or MP3):
  // without it the object type alone names the codec.
  if (c.remaining() == 0) return true;
  qxbytes::BeCursor next = c;
  if (!Descriptor(next, &tag, &length) || tag != 5) return true;
  c = next;
  const size_t n = length < c.remaining() ? length : c.remaining();
  const auto info = c.Bytes(n);
  if (!c.ok()) return false;
  config->specificInfo.assign(info.begin(), info.end());
  return true;
}

bool ParseAudioSpecificConfig(std::span<const uint8_t> bytes, AudioConfig* config) {
  BitReader bits(bytes);
  config->objectType = ObjectType(bits);
  config->coreObjectType = config->objectType;
  config->samplingIndex = SamplingIndex(bits, &config->frequency);
  config->channels = static_cast<int>(bits.Bits(4));
  config->outputFrequency = config->frequency;
  if (config->objectType == 5 || config->objectType == 29) {
    // Spectral band replication: the extension's rate, then the core coder's object type.
    SamplingIndex(bits, &config->outputFrequency);
    config->coreObjectType = ObjectType(bits);
  }
  return bits.ok();
}

AdtsHeader MakeAdtsHeader(int objectType, int samplingIndex, int channels) {
  const uint32_t profile = objectType >= 1 && objectType <= 4 ? static_cast<uint32_t>(objectType - 1) : 1u;
  const uint32_t index = static_cast<uint32_t>(samplingIndex) & 0xF;
  const uint32_t ch = static_cast<uint32_t>(channels) & 0x7;
  AdtsHeader h{};
  h[0] = 0xFF;
  h[1] = 0xF1;  // sync word end, MPEG-4, layer 0, no CRC
  h[2] = static_cast<uint8_t>(profile << 6 | index << 2 | ch >> 2);
  h[3] = static_cast<uint8_t>((ch & 3) << 6);
  h[5] = 0x1F;  // buffer fullness 0x7FF
  h[6] = 0xFC;
  return h;
}

void SetAdtsFrameLength(uint8_t* header, uint32_t payloadBytes) {
  const uint32_t length = payloadBytes > 0x1FFF - 7 ? 0x1FFF : payloadBytes + 7;
  header[3] = static_cast<uint8_t>((header[3] & 0xFC) | (length >> 11));
  header[4] = static_cast<uint8_t>(length >> 3);
  header[5] = static_cast<uint8_t>((header[5] & 0x1F) | (length & 7) << 5);
}

}  // namespace QTReader
