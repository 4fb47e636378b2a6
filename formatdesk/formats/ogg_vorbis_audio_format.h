#pragma once
// CQXOggVorbisAudioFormat: the Ogg Vorbis encoder settings (MediaType 154). The speaker mask
// follows the channel count by the Vorbis channel order; the header is the one of tag 26447.
#include "formats/audio_format_impl.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXOggVorbisAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT get_MinBitrate(LONG* v) override { return Base::Get(v, minBitrate_); }
  HRESULT put_MinBitrate(LONG v) override { return Put(minBitrate_, v); }
  HRESULT get_MaxBitrate(LONG* v) override { return Base::Get(v, maxBitrate_); }
  HRESULT put_MaxBitrate(LONG v) override { return Put(maxBitrate_, v); }
  HRESULT get_Quality(LONG* v) override { return Base::Get(v, quality_); }
  HRESULT put_Quality(LONG v) override { return Put(quality_, v); }
  HRESULT get_VBRCodingMode(LONG* v) override { return Base::Get(v, vbrCodingMode_); }
  HRESULT put_VBRCodingMode(LONG v) override { return Put(vbrCodingMode_, v); }
  HRESULT get_LowPassFrequency(LONG* v) override { return Base::Get(v, lowPassFrequency_); }
  HRESULT put_LowPassFrequency(LONG v) override { return Put(lowPassFrequency_, v); }
  HRESULT get_ImpulseNoiseTune(double* v) override { return Base::Get(v, impulseNoiseTune_); }
  HRESULT put_ImpulseNoiseTune(double v) override { return Put(impulseNoiseTune_, v); }
  HRESULT get_ScaleFactor(double* v) override { return Base::Get(v, scaleFactor_); }
  HRESULT put_ScaleFactor(double v) override { return Put(scaleFactor_, v); }

  // The channel count brings the Vorbis speaker mask of that count (0 to 8 channels; other
  // counts keep the mask).
  HRESULT put_Channels(LONG value) override {
    Base::put_Channels(value);
    this->audio_.channelsMask = VorbisChannelsMask(this->audio_.channels, this->audio_.channelsMask);
    return S_OK;
  }

  // The audio defaults with tag 26447 stored directly (BlockAlign stays 4) and 128 kbit/s.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    this->audio_.formatTag = 26447;
    this->audio_.bitrate = 128000;
    minBitrate_ = 0;
    maxBitrate_ = 0;
    quality_ = 400;
    vbrCodingMode_ = 2;
    lowPassFrequency_ = 0;
    impulseNoiseTune_ = 0.0;
    scaleFactor_ = 100.0;
    return S_OK;
  }

  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXOggVorbisAudioFormat> ogg = Base::template FormatAs<IQXOggVorbisAudioFormat>(*result);
    if (!ogg) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    ogg->put_MinBitrate(minBitrate_);
    ogg->put_MaxBitrate(maxBitrate_);
    ogg->put_Quality(quality_);
    ogg->put_VBRCodingMode(vbrCodingMode_);
    ogg->put_LowPassFrequency(lowPassFrequency_);
    ogg->put_ImpulseNoiseTune(impulseNoiseTune_);
    ogg->put_ScaleFactor(scaleFactor_);
    return S_OK;
  }

  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    qxcom::ComPtr<IQXOggVorbisAudioFormat> ogg = Base::template FormatAs<IQXOggVorbisAudioFormat>(source);
    if (!ogg) return S_OK;
    ogg->get_MinBitrate(&minBitrate_);
    ogg->get_MaxBitrate(&maxBitrate_);
    ogg->get_Quality(&quality_);
    ogg->get_ImpulseNoiseTune(&impulseNoiseTune_);
    ogg->get_LowPassFrequency(&lowPassFrequency_);
    ogg->get_ScaleFactor(&scaleFactor_);
    ogg->get_VBRCodingMode(&vbrCodingMode_);
    return S_OK;
  }

  // The 30-byte Vorbis header whatever the stored tag: at most 2 channels in nChannels, block
  // alignment 1, the speaker mask at byte 26 (which may describe more channels).
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Base::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    AudioSettings& a = this->audio_;
    if (a.channelsMask == 0) ChannelLayoutMask(a.channels, a.channelsMask);
    else a.channelsMask = VorbisChannelsMask(a.channels, a.channelsMask);
    return Base::HandOut(data, size, [&](std::vector<BYTE>* header) {
      *header = BuildVorbisHeader(a, 1, true);
      return S_OK;
    });
  }

 protected:
  CQXOggVorbisAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_OGG_VORBIS_AUDIO);
    CQXOggVorbisAudioFormatImpl::SetDefaultProperties();
  }

 private:
  template <class T>
  static HRESULT Put(T& field, T value) {
    field = value;
    return S_OK;
  }

  LONG minBitrate_ = 0;
  LONG maxBitrate_ = 0;
  LONG quality_ = 0;
  LONG vbrCodingMode_ = 0;
  LONG lowPassFrequency_ = 0;
  double impulseNoiseTune_ = 0;
  double scaleFactor_ = 0;
};

class CQXOggVorbisAudioFormat : public CQXOggVorbisAudioFormatImpl<CQXOggVorbisAudioFormat, IQXOggVorbisAudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXOggVorbisAudioFormat;
  static constexpr const char16_t* kName = u"CQXOggVorbisAudioFormat";
};

}  // namespace formatdesk
