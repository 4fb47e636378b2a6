#pragma once
// CQXMPEG4AudioFormat: the AAC encoder settings (MediaType 152). Its header is the one of tag
// 41222 (0xA106) with the profile level at byte 24, followed by the extra data.
#include "formats/audio_format_impl.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXMPEG4AudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> {
  using Base = CQXAudioFormatImpl<Derived, Interface>;

 public:
  HRESULT get_Quality(LONG* v) override { return Base::Get(v, quality_); }
  HRESULT put_Quality(LONG v) override { return Put(quality_, v); }
  HRESULT get_BandWidth(LONG* v) override { return Base::Get(v, bandWidth_); }
  HRESULT put_BandWidth(LONG v) override { return Put(bandWidth_, v); }
  HRESULT get_TNS(VARIANT_BOOL* v) override { return Base::Get(v, tns_ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT put_TNS(VARIANT_BOOL v) override { return Put(tns_, v != VARIANT_FALSE ? 1 : 0); }
  HRESULT get_ProfileLevel(LONG* v) override { return Base::Get(v, profileLevel_); }
  HRESULT put_ProfileLevel(LONG v) override { return Put(profileLevel_, v); }

  // The audio defaults with tag 41222 stored directly (BlockAlign stays 4) and 128 kbit/s.
  HRESULT SetDefaultProperties() override {
    Base::SetDefaultProperties();
    this->audio_.formatTag = 41222;
    this->audio_.bitrate = 128000;
    quality_ = 100;
    bandWidth_ = -1;
    tns_ = 0;
    profileLevel_ = 2;
    return S_OK;
  }

  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXMPEG4AudioFormat> aac = Base::template FormatAs<IQXMPEG4AudioFormat>(*result);
    if (!aac) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    aac->put_BandWidth(bandWidth_);
    aac->put_ProfileLevel(profileLevel_);
    aac->put_Quality(quality_);
    aac->put_TNS(tns_ ? VARIANT_TRUE : VARIANT_FALSE);
    return S_OK;
  }

  HRESULT SetPropertiesByFormat(IQXMediaFormat* source) override {
    Base::SetPropertiesByFormat(source);
    qxcom::ComPtr<IQXMPEG4AudioFormat> aac = Base::template FormatAs<IQXMPEG4AudioFormat>(source);
    if (!aac) return S_OK;
    aac->get_BandWidth(&bandWidth_);
    aac->get_ProfileLevel(&profileLevel_);
    aac->get_Quality(&quality_);
    VARIANT_BOOL tns = tns_ ? VARIANT_TRUE : VARIANT_FALSE;
    aac->get_TNS(&tns);
    tns_ = tns != VARIANT_FALSE ? 1 : 0;
    return S_OK;
  }

  // The AAC header whatever the stored tag: the speaker mask at byte 18, the low 16 bits of the
  // profile level at byte 24, the extra data from byte 26.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Base::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    AudioSettings& a = this->audio_;
    if (a.channelsMask == 0) ChannelLayoutMask(a.channels, a.channelsMask);
    else a.channelsMask = DefaultChannelsMask(a.channels, a.channelsMask);
    return Base::HandOut(data, size, [&](std::vector<BYTE>* header) {
      return BuildAacHeader(a, this->ExtraBytes(), static_cast<uint32_t>(profileLevel_), header) ? S_OK : E_FAIL;
    });
  }

 protected:
  CQXMPEG4AudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_MPEG4_AUDIO);
    CQXMPEG4AudioFormatImpl::SetDefaultProperties();
  }

 private:
  static HRESULT Put(LONG& field, LONG value) {
    field = value;
    return S_OK;
  }

  LONG quality_ = 0;
  LONG bandWidth_ = 0;
  LONG tns_ = 0;
  LONG profileLevel_ = 0;
};

class CQXMPEG4AudioFormat : public CQXMPEG4AudioFormatImpl<CQXMPEG4AudioFormat, IQXMPEG4AudioFormat> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXMPEG4AudioFormat;
  static constexpr const char16_t* kName = u"CQXMPEG4AudioFormat";
};

}  // namespace formatdesk
