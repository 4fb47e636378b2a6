#pragma once
// CQXMPEG3AudioFormat: the MP3 encoder settings (MediaType 153). Its header is always an MPEG
// layer-3 one (tag 85), and numbered presets set many of its values at once.
#include "formats/audio_format_impl.h"
#include "formats/codec_level.h"

namespace formatdesk {

// The values a preset sets (everything but the reset of the out-of-table numbers).
struct Mp3Preset {
  LONG number, sampleRate, channels, bitrate, quality, typeStereo, vbrCodingMethod, vbrBitrate, vbrQuality,
      lowPassFrequency, lowPassWidth;
};
inline constexpr Mp3Preset kMp3Presets[] = {
    {1, 8000, 1, 8000, 5, 1, 0, 56000, 6, 3200, 1000},
    {2, 11025, 1, 8000, 5, 1, 0, 64000, 5, 4800, 500},
    {3, 16000, 1, 24000, 5, 1, 0, 160000, 5, 7200, 500},
    {4, 22050, 2, 16000, 5, 2, 0, 128000, 5, 9950, 880},
    {5, 32000, 1, 32000, 5, 2, 0, 128000, 5, 12300, 2000},
    {6, 44100, 2, 64000, 5, 2, 0, 256000, 4, 15000, 0},
    {7, 44100, 2, 96000, 5, 2, 0, 320000, 4, 18500, 2000},
    {8, 44100, 2, 112000, 2, 2, 0, 320000, 3, 20240, 2200},
    {9, 44100, 2, 128000, 2, 1, 0, 320000, 2, -1, 0},
    {10, 44100, 2, 160000, 2, 1, 0, 320000, 0, -1, 0},
    {11, 44100, 2, 96000, 2, 2, 3, 320000, 1, 19500, 0},
    {101, 44100, 2, 128000, 2, 2, 2, 320000, 1, 19000, 0},
    {102, 44100, 2, 128000, 2, 2, 1, 320000, 1, 19000, 0},
    {103, 44100, 2, 128000, 2, 2, 2, 320000, 1, 19500, 0},
    {104, 44100, 2, 128000, 2, 2, 1, 320000, 1, 19500, 0},
    {105, 44100, 2, 320000, 2, 2, 1, 320000, 1, 20500, 0},
};

// The MP3 settings in interface order (after Preset and AltPreset, which are rules), with the
// defaults of SetDefaultProperties.
#define QX_MPEG3_AUDIO_FIELDS(F)                       \
  F(Long, VBRBitrate, 192000)                          \
  F(Long, VBRQuality, 7)                               \
  F(Long, VBRCodingMethod, -1)                         \
  F(Long, ABRBitrate, 128000)                          \
  F(Long, TypeStereo, 1)                               \
  F(Long, Quality, 5)                                  \
  F(Bool, WritingVBRHeader, VARIANT_TRUE)              \
  F(Bool, BitReservoir, VARIANT_TRUE)                  \
  F(Bool, BlockTypeControl, VARIANT_FALSE)             \
  F(Bool, ShortBlocks, VARIANT_TRUE)                   \
  F(Long, Emphasis, 0)                                 \
  F(Bool, StrictISOCompliance, VARIANT_FALSE)          \
  F(Bool, StrictlyEnforceMinBitrate, VARIANT_FALSE)    \
  F(Long, ATHControlMode, 0)                           \
  F(Long, LowPassFrequency, -1)                        \
  F(Long, HighPassFrequency, -1)                       \
  F(Long, LowPassWidth, 0)                             \
  F(Long, HighPassWidth, 0)                            \
  F(Bool, ErrorProtection, VARIANT_FALSE)
QX_FORMAT_FIELDS(MPEG3AudioFields, IQXMPEG3AudioFormat, QX_MPEG3_AUDIO_FIELDS);

template <class Derived, class Interface>
class CQXMPEG3AudioFormatImpl
    : public CodecLevel<CQXAudioFormatImpl<Derived, Interface>, MPEG3AudioFields, QX_FORMAT_MPEG3_AUDIO> {
  using Level = CodecLevel<CQXAudioFormatImpl<Derived, Interface>, MPEG3AudioFields, QX_FORMAT_MPEG3_AUDIO>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEG3_AUDIO_FIELDS)

  // Kept on purpose: an applied preset is not recorded, so Preset and AltPreset read 0 and the
  // settings XML stores 0 for both. Loading therefore never applies a preset again over the
  // sample rate, channels and bit rate that the XML put before it.
  HRESULT get_Preset(LONG* value) override { return Level::Get(value, LONG{0}); }
  HRESULT put_Preset(LONG value) override {
    if (value > 0) ApplyPreset(value);
    return S_OK;
  }
  HRESULT get_AltPreset(LONG* value) override { return Level::Get(value, LONG{0}); }
  // AltPreset n is preset 100 + n.
  HRESULT put_AltPreset(LONG value) override {
    if (value > 0) ApplyPreset(Add32(100, value));
    return S_OK;
  }

  // The audio defaults with tag 85 stored directly and 128 kbit/s. Kept on purpose: no
  // derivation runs, so BlockAlign stays 4 (the AAC and Ogg Vorbis classes do the same).
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    this->audio_.formatTag = QX_WAVE_MPEGLAYER3;
    this->audio_.bitrate = 128000;
    return S_OK;
  }

  // The 30-byte MP3 header whatever the stored tag; E_FAIL without a sample rate.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Level::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    this->LayoutOrDefaultMask();
    if (this->audio_.sampleRate == 0) return E_FAIL;
    return Level::HandOut(data, size, [&](std::vector<BYTE>* header) {
      *header = BuildMp3Header(this->audio_);
      return S_OK;
    });
  }

 protected:
  CQXMPEG3AudioFormatImpl() { CQXMPEG3AudioFormatImpl::SetDefaultProperties(); }

 private:
  static constexpr LONG Add32(LONG a, LONG b) {
    return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }

  // Values are stored directly: no derivation rule runs.
  void ApplyPreset(LONG number) {
    AudioSettings& a = this->audio_;
    MPEG3AudioFields& v = this->values_;
    for (const Mp3Preset& p : kMp3Presets) {
      if (p.number != number) continue;
      a.sampleRate = p.sampleRate;
      a.channels = p.channels;
      a.bitrate = p.bitrate;
      v.Quality = p.quality;
      v.TypeStereo = p.typeStereo;
      v.VBRCodingMethod = p.vbrCodingMethod;
      v.VBRBitrate = p.vbrBitrate;
      v.VBRQuality = p.vbrQuality;
      v.LowPassFrequency = p.lowPassFrequency;
      v.LowPassWidth = p.lowPassWidth;
      v.HighPassFrequency = -1;
      v.HighPassWidth = 0;
      if (number == 5) v.ShortBlocks = VARIANT_FALSE;
      return;
    }
    // Any other number resets the encoder values (the format tag stays). Kept on purpose: the
    // reset differs from the defaults in VBRBitrate (128000, not 192000) and WritingVBRHeader
    // (off, not on), as encoders configured by it have always had.
    a.sampleRate = 44100;
    a.channels = 2;
    a.bitrate = 128000;
    v.SetDefaults();
    v.VBRBitrate = 128000;
    v.WritingVBRHeader = VARIANT_FALSE;
  }
};

QX_FORMAT_COCLASS(CQXMPEG3AudioFormat, CQXMPEG3AudioFormatImpl, IQXMPEG3AudioFormat);

}  // namespace formatdesk
