#pragma once
// CQXMPEG3AudioFormat: the MP3 encoder settings (MediaType 153). Its header is always an MPEG
// layer-3 one (tag 85), and numbered presets set many of its values at once.
#include "formats/audio_format_impl.h"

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

template <class Derived, class Interface>
class CQXMPEG3AudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  // A stored preset number reads back through Preset (1..99) or AltPreset (100 + n); presets
  // applied through the puts are not recorded, so both read 0.
  HRESULT get_Preset(LONG* value) override { return Base::Get(value, preset_ <= 99 ? preset_ : 0); }
  HRESULT put_Preset(LONG value) override {
    if (value > 0) ApplyPreset(value);
    return S_OK;
  }
  HRESULT get_AltPreset(LONG* value) override { return Base::Get(value, preset_ >= 100 ? preset_ - 100 : 0); }
  HRESULT put_AltPreset(LONG value) override {
    if (value > 0) ApplyPreset(Add32(100, value));
    return S_OK;
  }

  HRESULT get_VBRBitrate(LONG* v) override { return Base::Get(v, vbrBitrate_); }
  HRESULT put_VBRBitrate(LONG v) override { return Put(vbrBitrate_, v); }
  HRESULT get_VBRQuality(LONG* v) override { return Base::Get(v, vbrQuality_); }
  HRESULT put_VBRQuality(LONG v) override { return Put(vbrQuality_, v); }
  HRESULT get_VBRCodingMethod(LONG* v) override { return Base::Get(v, vbrCodingMethod_); }
  HRESULT put_VBRCodingMethod(LONG v) override { return Put(vbrCodingMethod_, v); }
  HRESULT get_ABRBitrate(LONG* v) override { return Base::Get(v, abrBitrate_); }
  HRESULT put_ABRBitrate(LONG v) override { return Put(abrBitrate_, v); }
  HRESULT get_TypeStereo(LONG* v) override { return Base::Get(v, typeStereo_); }
  HRESULT put_TypeStereo(LONG v) override { return Put(typeStereo_, v); }
  HRESULT get_Quality(LONG* v) override { return Base::Get(v, quality_); }
  HRESULT put_Quality(LONG v) override { return Put(quality_, v); }
  HRESULT get_WritingVBRHeader(VARIANT_BOOL* v) override { return GetFlag(v, writingVBRHeader_); }
  HRESULT put_WritingVBRHeader(VARIANT_BOOL v) override { return PutFlag(writingVBRHeader_, v); }
  HRESULT get_BitReservoir(VARIANT_BOOL* v) override { return GetFlag(v, bitReservoir_); }
  HRESULT put_BitReservoir(VARIANT_BOOL v) override { return PutFlag(bitReservoir_, v); }
  HRESULT get_BlockTypeControl(VARIANT_BOOL* v) override { return GetFlag(v, blockTypeControl_); }
  HRESULT put_BlockTypeControl(VARIANT_BOOL v) override { return PutFlag(blockTypeControl_, v); }
  HRESULT get_ShortBlocks(VARIANT_BOOL* v) override { return GetFlag(v, shortBlocks_); }
  HRESULT put_ShortBlocks(VARIANT_BOOL v) override { return PutFlag(shortBlocks_, v); }
  HRESULT get_Emphasis(LONG* v) override { return Base::Get(v, emphasis_); }
  HRESULT put_Emphasis(LONG v) override { return Put(emphasis_, v); }
  HRESULT get_StrictISOCompliance(VARIANT_BOOL* v) override { return GetFlag(v, strictISOCompliance_); }
  HRESULT put_StrictISOCompliance(VARIANT_BOOL v) override { return PutFlag(strictISOCompliance_, v); }
  HRESULT get_StrictlyEnforceMinBitrate(VARIANT_BOOL* v) override { return GetFlag(v, strictlyEnforceMinBitrate_); }
  HRESULT put_StrictlyEnforceMinBitrate(VARIANT_BOOL v) override { return PutFlag(strictlyEnforceMinBitrate_, v); }
  HRESULT get_ATHControlMode(LONG* v) override { return Base::Get(v, athControlMode_); }
  HRESULT put_ATHControlMode(LONG v) override { return Put(athControlMode_, v); }
  HRESULT get_LowPassFrequency(LONG* v) override { return Base::Get(v, lowPassFrequency_); }
  HRESULT put_LowPassFrequency(LONG v) override { return Put(lowPassFrequency_, v); }
  HRESULT get_HighPassFrequency(LONG* v) override { return Base::Get(v, highPassFrequency_); }
  HRESULT put_HighPassFrequency(LONG v) override { return Put(highPassFrequency_, v); }
  HRESULT get_LowPassWidth(LONG* v) override { return Base::Get(v, lowPassWidth_); }
  HRESULT put_LowPassWidth(LONG v) override { return Put(lowPassWidth_, v); }
  HRESULT get_HighPassWidth(LONG* v) override { return Base::Get(v, highPassWidth_); }
  HRESULT put_HighPassWidth(LONG v) override { return Put(highPassWidth_, v); }
  HRESULT get_ErrorProtection(VARIANT_BOOL* v) override { return GetFlag(v, errorProtection_); }
  HRESULT put_ErrorProtection(VARIANT_BOOL v) override { return PutFlag(errorProtection_, v); }

  // The audio defaults with tag 85 stored directly (BlockAlign stays 4) and 128 kbit/s.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    this->audio_.formatTag = 85;
    this->audio_.bitrate = 128000;
    vbrBitrate_ = 192000;
    quality_ = 5;
    vbrQuality_ = 7;
    vbrCodingMethod_ = -1;
    abrBitrate_ = 128000;
    errorProtection_ = 0;
    writingVBRHeader_ = 1;
    bitReservoir_ = 1;
    blockTypeControl_ = 0;
    shortBlocks_ = 1;
    strictISOCompliance_ = 0;
    strictlyEnforceMinBitrate_ = 0;
    lowPassFrequency_ = -1;
    highPassFrequency_ = -1;
    lowPassWidth_ = 0;
    highPassWidth_ = 0;
    athControlMode_ = 0;
    emphasis_ = 0;
    preset_ = 0;
    typeStereo_ = 1;
    return S_OK;
  }

  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXMPEG3AudioFormat> mp3 = Base::template FormatAs<IQXMPEG3AudioFormat>(*result);
    if (!mp3) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    mp3->put_VBRBitrate(vbrBitrate_);
    mp3->put_Quality(quality_);
    mp3->put_VBRQuality(vbrQuality_);
    mp3->put_VBRCodingMethod(vbrCodingMethod_);
    mp3->put_ABRBitrate(abrBitrate_);
    mp3->put_ErrorProtection(AsBool(errorProtection_));
    mp3->put_WritingVBRHeader(AsBool(writingVBRHeader_));
    mp3->put_BitReservoir(AsBool(bitReservoir_));
    mp3->put_BlockTypeControl(AsBool(blockTypeControl_));
    mp3->put_ShortBlocks(AsBool(shortBlocks_));
    mp3->put_StrictISOCompliance(AsBool(strictISOCompliance_));
    mp3->put_StrictlyEnforceMinBitrate(AsBool(strictlyEnforceMinBitrate_));
    mp3->put_LowPassFrequency(lowPassFrequency_);
    mp3->put_HighPassFrequency(highPassFrequency_);
    mp3->put_LowPassWidth(lowPassWidth_);
    mp3->put_HighPassWidth(highPassWidth_);
    mp3->put_ATHControlMode(athControlMode_);
    mp3->put_Emphasis(emphasis_);
    mp3->put_TypeStereo(typeStereo_);
    return S_OK;
  }

  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    qxcom::ComPtr<IQXMPEG3AudioFormat> mp3 = Base::template FormatAs<IQXMPEG3AudioFormat>(source);
    if (!mp3) return S_OK;
    mp3->get_VBRBitrate(&vbrBitrate_);
    mp3->get_Quality(&quality_);
    mp3->get_VBRQuality(&vbrQuality_);
    mp3->get_VBRCodingMethod(&vbrCodingMethod_);
    mp3->get_ABRBitrate(&abrBitrate_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_ErrorProtection, errorProtection_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_WritingVBRHeader, writingVBRHeader_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_BitReservoir, bitReservoir_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_BlockTypeControl, blockTypeControl_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_ShortBlocks, shortBlocks_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_StrictISOCompliance, strictISOCompliance_);
    GetFlagFrom(mp3.get(), &IQXMPEG3AudioFormat::get_StrictlyEnforceMinBitrate, strictlyEnforceMinBitrate_);
    mp3->get_LowPassFrequency(&lowPassFrequency_);
    mp3->get_HighPassFrequency(&highPassFrequency_);
    mp3->get_LowPassWidth(&lowPassWidth_);
    mp3->get_HighPassWidth(&highPassWidth_);
    mp3->get_ATHControlMode(&athControlMode_);
    mp3->get_Emphasis(&emphasis_);
    mp3->get_TypeStereo(&typeStereo_);
    return S_OK;
  }

  // The 30-byte MP3 header whatever the stored tag; E_FAIL without a sample rate.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Base::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    AudioSettings& a = this->audio_;
    if (a.channelsMask == 0) ChannelLayoutMask(a.channels, a.channelsMask);
    else a.channelsMask = DefaultChannelsMask(a.channels, a.channelsMask);
    if (a.sampleRate == 0) return E_FAIL;
    return Base::HandOut(data, size, [&](std::vector<BYTE>* header) {
      *header = BuildMp3Header(a);
      return S_OK;
    });
  }

 protected:
  CQXMPEG3AudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG3_AUDIO);
    CQXMPEG3AudioFormatImpl::SetDefaultProperties();
  }

 private:
  static constexpr LONG Add32(LONG a, LONG b) {
    return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
  static VARIANT_BOOL AsBool(LONG flag) { return flag ? VARIANT_TRUE : VARIANT_FALSE; }
  static HRESULT Put(LONG& field, LONG value) {
    field = value;
    return S_OK;
  }
  static HRESULT GetFlag(VARIANT_BOOL* out, LONG flag) { return Base::Get(out, AsBool(flag)); }
  static HRESULT PutFlag(LONG& flag, VARIANT_BOOL value) {
    flag = value != VARIANT_FALSE ? 1 : 0;
    return S_OK;
  }
  static void GetFlagFrom(IQXMPEG3AudioFormat* source, HRESULT (IQXMPEG3AudioFormat::*get)(VARIANT_BOOL*),
                          LONG& flag) {
    VARIANT_BOOL value = AsBool(flag);
    (source->*get)(&value);
    flag = value != VARIANT_FALSE ? 1 : 0;
  }

  // Values are stored directly: no derivation rule runs and the preset number is not recorded.
  void ApplyPreset(LONG number) {
    for (const Mp3Preset& p : kMp3Presets) {
      if (p.number != number) continue;
      this->audio_.sampleRate = p.sampleRate;
      this->audio_.channels = p.channels;
      this->audio_.bitrate = p.bitrate;
      quality_ = p.quality;
      typeStereo_ = p.typeStereo;
      vbrCodingMethod_ = p.vbrCodingMethod;
      vbrBitrate_ = p.vbrBitrate;
      vbrQuality_ = p.vbrQuality;
      lowPassFrequency_ = p.lowPassFrequency;
      lowPassWidth_ = p.lowPassWidth;
      highPassFrequency_ = -1;
      highPassWidth_ = 0;
      if (number == 5) shortBlocks_ = 0;
      return;
    }
    // Any other number resets the encoder values (the format tag stays).
    this->audio_.sampleRate = 44100;
    this->audio_.channels = 2;
    this->audio_.bitrate = 128000;
    vbrBitrate_ = 128000;
    quality_ = 5;
    typeStereo_ = 1;
    vbrQuality_ = 7;
    vbrCodingMethod_ = -1;
    abrBitrate_ = 128000;
    errorProtection_ = 0;
    writingVBRHeader_ = 0;
    bitReservoir_ = 1;
    blockTypeControl_ = 0;
    shortBlocks_ = 1;
    strictISOCompliance_ = 0;
    strictlyEnforceMinBitrate_ = 0;
    lowPassFrequency_ = -1;
    highPassFrequency_ = -1;
    lowPassWidth_ = 0;
    highPassWidth_ = 0;
    athControlMode_ = 0;
    emphasis_ = 0;
  }

  LONG vbrBitrate_ = 0;
  LONG quality_ = 0;
  LONG vbrQuality_ = 0;
  LONG vbrCodingMethod_ = 0;
  LONG abrBitrate_ = 0;
  LONG errorProtection_ = 0;
  LONG writingVBRHeader_ = 0;
  LONG bitReservoir_ = 0;
  LONG blockTypeControl_ = 0;
  LONG shortBlocks_ = 0;
  LONG strictISOCompliance_ = 0;
  LONG strictlyEnforceMinBitrate_ = 0;
  LONG lowPassFrequency_ = 0;
  LONG highPassFrequency_ = 0;
  LONG lowPassWidth_ = 0;
  LONG highPassWidth_ = 0;
  LONG athControlMode_ = 0;
  LONG emphasis_ = 0;
  LONG preset_ = 0;
  LONG typeStereo_ = 0;
};

class CQXMPEG3AudioFormat : public CQXMPEG3AudioFormatImpl<CQXMPEG3AudioFormat, IQXMPEG3AudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG3AudioFormat;
  static constexpr const char16_t* kName = u"CQXMPEG3AudioFormat";
};

}  // namespace formatdesk
