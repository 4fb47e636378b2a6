// The codec format list of the Windows Media audio settings.
#include "formats/wma_audio_codecs.h"

#include "formats/audio_wave_header.h"
#include "qx/media_codes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace formatdesk {
namespace {

// A media type in one block of its own size, as the runtime hands it out.
struct FreeBlock {
  // The blocks come from calloc, so they must go back through free, not delete.
  void operator()(void* p) const { std::free(p); }
};
using MediaTypeBlock = std::unique_ptr<WM_MEDIA_TYPE, FreeBlock>;

// The media type of a stream configuration; null when it has none or it does not fit.
MediaTypeBlock MediaTypeOf(IWMMediaProps* props, ULONG* size) {
  *size = 0;
  // The first call passes no buffer and only asks for the size. A size below the structure itself
  // could not be read as one.
  if (FAILED(props->GetMediaType(nullptr, size)) || *size < sizeof(WM_MEDIA_TYPE)) return nullptr;
  // The format block follows the structure in the same allocation, so the size is a byte count
  // from the runtime and not that of the type.
  MediaTypeBlock block(static_cast<WM_MEDIA_TYPE*>(std::calloc(1, *size)));
  if (!block) return nullptr;
  // The second call gets a copy of the size, so *size keeps the allocated length that WaveHeaderOf
  // later uses as its bound.
  ULONG filled = *size;
  if (FAILED(props->GetMediaType(block.get(), &filled)) || filled > *size) return nullptr;
  return block;
}

// The wave-format header inside a media type of size bytes: its format block must lie inside
// the media type and hold the 18 bytes and the cbSize extension bytes. Empty otherwise.
std::vector<BYTE> WaveHeaderOf(const WM_MEDIA_TYPE* type, ULONG size) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(type);
  const uintptr_t at = reinterpret_cast<uintptr_t>(type->pbFormat);
  // The addresses are compared as integers because pbFormat may point outside the block, where
  // ordering pointers has no defined meaning.
  if (!type->pbFormat || at < begin + sizeof(WM_MEDIA_TYPE) || at > begin + size) return {};
  // cbFormat is cut to what the block really holds: with size 120, pbFormat at offset 96 and
  // cbFormat 40, only 24 bytes are available.
  const size_t available = std::min<size_t>(type->cbFormat, begin + size - at);
  const qxbytes::LeReader header = CompleteWaveHeader(type->pbFormat, available);
  // The bytes are copied because the reader only refers to the media type block, which the caller
  // frees.
  return std::vector<BYTE>(header.data(), header.data() + header.size());
}

// Widens char by char, which is right for ASCII only; the callers pass digits and a decimal point.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A text the runtime wrote into a buffer: up to its terminating zero.
std::u16string TextOf(const std::vector<char16_t>& buffer) {
  size_t n = 0;
  while (n < buffer.size() && buffer[n] != 0) ++n;
  return std::u16string(buffer.data(), n);
}

// The pointer is good only as long as the variable it was taken from. The callers pass 4 as the
// size to match int32_t.
const BYTE* BytesOf(const int32_t& value) { return reinterpret_cast<const BYTE*>(&value); }

}  // namespace

// Gives a copy of what follows the 18 base bytes. The header is checked again first, so the
// subtraction cannot wrap; a header without extension gives an empty result.
std::vector<BYTE> CodecFormatEntry::Extension() const {
  const qxbytes::LeReader whole = CompleteWaveHeader(header.data(), header.size());
  if (!whole.size()) return {};
  const std::span<const uint8_t> bytes = whole.Bytes(wave::kSize, whole.size() - wave::kSize);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// For 11025 Hz, one channel, 88200 bit/s and 8 bits the text is "11025 Hz,  Mono, 88.00 kbps; 8
// bits, ": the division drops the 200 bits, and the double space and trailing comma belong to the
// format. Other channel counts than 1 and 2 get no channel word.
std::u16string PcmFormatDescription(uint32_t rate, uint16_t channels, uint32_t bitrate, uint16_t bits) {
  std::u16string text = Utf16(std::to_string(rate)) + u" Hz, ";
  text += channels == 1 ? u" Mono, " : channels == 2 ? u" Stereo, " : u"";
  // The whole kilobits as "%.2f" writes them, with a point whatever the process locale says.
  char kbps[32];
  // The largest value, 4294967.00, takes 10 characters, so the buffer always suffices.
  const std::to_chars_result r =
      std::to_chars(kbps, kbps + sizeof kbps, static_cast<double>(bitrate / 1000), std::chars_format::fixed, 2);
  text += Utf16(std::string(kbps, r.ptr)) + u" kbps; ";
  text += Utf16(std::to_string(bits)) + u" bits, ";
  return text;
}

// The PCM entries come first and need no runtime, so they are listed even when the function is
// null or yields no manager. IWMCodecInfo2 is required for listing codec formats; IWMCodecInfo3 is
// optional and adds the variable bit rate pass.
CWMACodecsManager::CWMACodecsManager(CreateProfileManagerFn createProfileManager) {
  try {
    AddPcmEntries();
    if (createProfileManager) createProfileManager(profileManager_.put());
    if (profileManager_) {
      codecInfo_ = profileManager_.As<IWMCodecInfo>();
      if (codecInfo_) {
        codecInfo2_ = profileManager_.As<IWMCodecInfo2>();
        codecInfo3_ = profileManager_.As<IWMCodecInfo3>();
        available_ = true;
      }
    }
    if (available_ && codecInfo2_) EnumerateCodecFormats();
  } catch (const std::bad_alloc&) {
    // Out of memory while listing: the list keeps the entries it has.
  }
}

// Adds 10 rates x 2 channel counts x 4 sample sizes = 80 entries, with the sample size changing
// fastest. 44100 Hz stereo at 16 bits is entry 6 * 8 + 1 * 4 + 1 = 53.
void CWMACodecsManager::AddPcmEntries() {
  static constexpr uint32_t kRates[] = {8000, 11025, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
  static constexpr uint16_t kBits[] = {8, 16, 24, 32};
  for (uint32_t rate : kRates) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      for (uint16_t bits : kBits) {
        CodecFormatEntry e;
        e.name = u"PCM";
        e.sampleRate = rate;
        e.bits = bits;
        e.channels = channels;
        e.mask = channels == 1 ? 1 : 3;
        e.formatTag = QX_WAVE_PCM;
        // 16-bit stereo at 44100 Hz gives 4 bytes a block, 176400 bytes and 1411200 bits a second.
        // The largest combination, 6144000 bit/s, fits easily in 32 bits.
        const uint32_t blockAlign = bits / 8u * channels;
        const uint32_t avgBytes = blockAlign * rate;
        e.bitrate = avgBytes * 8;
        e.description = PcmFormatDescription(rate, channels, e.bitrate, bits);
        WaveHeaderWriter h(wave::kSize);
        h.Base(QX_WAVE_PCM, channels, rate, avgBytes, blockAlign, bits, 0);
        e.header = h.Take();
        entries_.push_back(std::move(e));
      }
    }
  }
}

void CWMACodecsManager::EnumerateCodecFormats() {
  ULONG codecs = 0;
  if (FAILED(codecInfo_->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs))) return;
  for (ULONG codec = 0; codec < codecs; ++codec) {
    // The settings decide which formats the runtime lists, so they must be made before
    // EnumeratePass counts them.
    if (codecInfo3_) {
      const int32_t one = 1;
      codecInfo3_->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, u"_PASSESUSED", WMT_TYPE_DWORD, BytesOf(one),
                                              4);
      const int32_t off = 0;
      codecInfo3_->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, u"_VBRENABLED", WMT_TYPE_BOOL, BytesOf(off),
                                              4);
    }
    EnumeratePass(codec, false);
    if (codecInfo3_) {
      const int32_t on = 1;
      // The second pass runs only when the codec accepts the setting; otherwise the formats of the
      // first pass could be listed again, marked as variable bit rate.
      if (SUCCEEDED(codecInfo3_->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, codec, u"_VBRENABLED", WMT_TYPE_BOOL,
                                                            BytesOf(on), 4)))
        EnumeratePass(codec, true);
    }
  }
}

// Appends the formats of one codec under the enumeration settings in force. The vbr argument is
// only recorded, so the caller must have made the matching setting. Format numbers count within
// that setting's list.
void CWMACodecsManager::EnumeratePass(ULONG codec, bool vbr) {
  ULONG formats = 0;
  codecInfo_->GetCodecFormatCount(WMMEDIATYPE_Audio, codec, &formats);

  std::u16string name;
  ULONG nameLength = 0;
  if (SUCCEEDED(codecInfo2_->GetCodecName(WMMEDIATYPE_Audio, codec, nullptr, &nameLength))) {
    // One character more than reported, all zero, so that TextOf finds an end. When the length
    // query fails, the name stays empty and the formats are still listed.
    std::vector<char16_t> buffer(static_cast<size_t>(nameLength) + 1, 0);
    ULONG length = nameLength + 1;
    codecInfo2_->GetCodecName(WMMEDIATYPE_Audio, codec, buffer.data(), &length);
    name = TextOf(buffer);
  }

  for (ULONG format = 0; format < formats; ++format) {
    ULONG descLength = 0;
    // Asks for the length alone. A format skipped here or below leaves the numbers of the others
    // unchanged, since formatIndex is the codec's own number and not a position in entries_.
    if (FAILED(codecInfo2_->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, format, nullptr, nullptr, &descLength)) ||
        descLength == 0)
      continue;
    std::vector<char16_t> desc(static_cast<size_t>(descLength) + 1, 0);
    ULONG length = descLength + 1;
    qxcom::ComPtr<IWMStreamConfig> config;
    codecInfo2_->GetCodecFormatDesc(WMMEDIATYPE_Audio, codec, format, config.put(), desc.data(), &length);
    if (!config) continue;
    qxcom::ComPtr<IWMMediaProps> props = config.As<IWMMediaProps>();
    if (!props) continue;
    ULONG size = 0;
    MediaTypeBlock type = MediaTypeOf(props.get(), &size);
    if (!type) continue;
    std::vector<BYTE> header = WaveHeaderOf(type.get(), size);
    if (header.empty()) continue;  // no whole wave-format header
    // The reader shares its name with the namespace; wave:: still means the namespace, because
    // lookup before :: ignores variables.
    const qxbytes::LeReader wave(header.data(), header.size());
    const uint32_t extension = wave.Get(wave::kExtensionSize);
    const uint16_t channels = wave.Get(wave::kChannels);
    // Beyond two channels an extensible header carries the speaker mask at byte 20; a shorter
    // extension does not hold it, and the format is not taken.
    const bool masked = extension != 0 && channels > 2;
    // With six channels, an extension of 22 bytes makes a 40-byte header that holds the mask in
    // bytes 20 to 23; an extension of 2 ends at byte 20, and the format is skipped.
    if (masked && !wave.Has(wave::kExtensibleChannelMask)) continue;

    CodecFormatEntry e;
    e.codecIndex = static_cast<LONG>(codec);
    e.formatIndex = static_cast<LONG>(format);
    e.vbr = vbr;
    e.name = name;
    e.description = TextOf(desc);
    e.formatTag = wave.Get(wave::kFormatTag);
    e.channels = channels;
    e.sampleRate = wave.Get(wave::kSamplesPerSec);
    e.bits = wave.Get(wave::kBitsPerSample);
    // Compressed formats may state 0 bits per sample. Only the listed value becomes 16; the stored
    // header keeps its own.
    if (e.bits < 8) e.bits = 16;
    e.mask = masked ? wave.Get(wave::kExtensibleChannelMask) : 3;
    ULONG bitrate = 0;
    config->GetBitrate(&bitrate);
    e.bitrate = bitrate;
    e.header = std::move(header);
    entries_.push_back(std::move(e));
  }
}

// Builds the configuration on first use and keeps it in the entry, so later calls return the same
// object. After a failed attempt the entry stays empty and the next call tries again.
qxcom::ComPtr<IWMStreamConfig> CWMACodecsManager::StreamConfig(size_t index) {
  if (index >= entries_.size()) return nullptr;
  CodecFormatEntry& entry = entries_[index];
  if (!entry.streamConfig) CreateStreamConfig(entry);
  return entry.streamConfig;
}

namespace {

// The media type of a PCM entry: the structure followed by its 18-byte header.
struct PcmMediaType {
  WM_MEDIA_TYPE type;
  BYTE wave[wave::kSize];
};

}  // namespace

// A stream configuration can only be made through a profile, so an empty one is created for the
// purpose and released on return. Each early return leaves the entry without a configuration.
void CWMACodecsManager::CreateStreamConfig(CodecFormatEntry& entry) {
  if (entry.streamConfig || !available_ || !profileManager_) return;
  qxcom::ComPtr<IWMProfile> profile;
  profileManager_->CreateEmptyProfile(WMT_VER_9_0, profile.put());
  if (!profile) return;
  qxcom::ComPtr<IWMProfile3> profile3 = profile.As<IWMProfile3>();
  if (!profile3) return;
  qxcom::ComPtr<IWMStreamConfig> config;
  profile3->CreateNewStream(WMMEDIATYPE_Audio, config.put());
  if (!config) return;

  if (qxcom::ComPtr<IWMMediaProps> props = config.As<IWMMediaProps>()) {
    if (entry.formatTag == QX_WAVE_PCM) {
      auto* pcm = static_cast<PcmMediaType*>(std::calloc(1, sizeof(PcmMediaType)));
      if (pcm) {
        pcm->type.majortype = WMMEDIATYPE_Audio;
        pcm->type.subtype = WMMEDIASUBTYPE_PCM;
        pcm->type.bFixedSizeSamples = 1;
        pcm->type.bTemporalCompression = 0;
        // The bytes of one sample across all channels: 2 channels * 16 bits / 8 = 4.
        pcm->type.lSampleSize = static_cast<ULONG>(entry.channels) * entry.bits / 8;
        pcm->type.formattype = WMFORMAT_WaveFormatEx;
        pcm->type.cbFormat = wave::kSize;
        std::memcpy(pcm->wave, entry.header.data(), wave::kSize);
        pcm->type.pbFormat = pcm->wave;
        props->SetMediaType(&pcm->type);
        std::free(pcm);
      }
    } else {
      // The codec's own media type, enumerated as the entry was listed.
      if (codecInfo3_) {
        // Enumeration leaves each codec at the setting of its last pass, so the entry's own must
        // be restored before formatIndex names the same format again.
        const int32_t vbr = entry.vbr ? 1 : 0;
        codecInfo3_->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, static_cast<ULONG>(entry.codecIndex),
                                                u"_VBRENABLED", WMT_TYPE_BOOL, BytesOf(vbr), 4);
      }
      qxcom::ComPtr<IWMStreamConfig> format;
      ULONG length = 0;
      if (codecInfo2_)
        codecInfo2_->GetCodecFormatDesc(WMMEDIATYPE_Audio, static_cast<ULONG>(entry.codecIndex),
                                        static_cast<ULONG>(entry.formatIndex), format.put(), nullptr, &length);
      qxcom::ComPtr<IWMMediaProps> formatProps = format ? format.As<IWMMediaProps>() : nullptr;
      // formatProps holds a reference of its own, so the object outlives this release.
      format.Reset();
      if (formatProps) {
        ULONG size = 0;
        // The block belongs to the if statement and stays allocated until SetMediaType has
        // returned.
        if (MediaTypeBlock type = MediaTypeOf(formatProps.get(), &size)) props->SetMediaType(type.get());
      }
    }
  }

  config->SetBitrate(entry.bitrate);
  config->SetBufferWindow(3000);
  if (qxcom::ComPtr<IWMPropertyVault> vault = config.As<IWMPropertyVault>()) {
    const int32_t vbr = entry.vbr ? 1 : 0;
    vault->SetProperty(u"_VBRENABLED", WMT_TYPE_BOOL, BytesOf(vbr), 4);
  }
  config->SetStreamNumber(1);
  config->SetStreamName(u"");
  // Stored last, so that StreamConfig does not hand out a configuration whose settings are still
  // being made.
  entry.streamConfig = config;
}

}  // namespace formatdesk
