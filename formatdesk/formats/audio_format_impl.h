#pragma once
// CQXAudioFormatImpl: the level every audio class shares, between CQXMediaFormatImpl and each
// audio codec's own template. It holds the seven shared audio values and the extra data,
// applies the derivation rules of the format tag on every put, names the codec, builds and reads
// the wave-format header, and copies the shared values into duplicates and from other audio
// formats.
//
// A codec class puts its own template between this one and its class:
//   template <class Derived, class Interface>
//   class CQXFooAudioFormatImpl : public CQXAudioFormatImpl<Derived, Interface> { ... };
// whose SetDefaultProperties, CreateDuplicate and SetPropertiesByFormat call this level first.
// The stored values (audio_, extraData_) and the rules are open to it.
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "formats/audio_format_rules.h"
#include "formats/audio_wave_header.h"
#include "formats/format_fields.h"
#include "formats/media_format_impl.h"
#include "qx/media_codes.h"

namespace formatdesk {

template <class Derived, class Interface>
class CQXAudioFormatImpl : public CQXMediaFormatImpl<Derived, Interface> {
  using Base = CQXMediaFormatImpl<Derived, Interface>;

 public:
  HRESULT get_FormatTag(LONG* value) override { return Get(value, audio_.formatTag); }
  HRESULT put_FormatTag(LONG value) override {
    audio_.formatTag = value;
    UpdateForFormatTag();
    return S_OK;
  }
  HRESULT get_SampleRate(LONG* value) override { return Get(value, audio_.sampleRate); }
  HRESULT put_SampleRate(LONG value) override { return PutAndUpdateBitrate(audio_.sampleRate, value); }
  HRESULT get_Bitrate(LONG* value) override { return Get(value, audio_.bitrate); }
  // The bit rate of the PCM-like and ADPCM tags follows from the other values.
  HRESULT put_Bitrate(LONG value) override {
    if (!IsDerivedBitrateTag(audio_.formatTag)) audio_.bitrate = value;
    return S_OK;
  }
  HRESULT get_Channels(LONG* value) override { return Get(value, audio_.channels); }
  HRESULT put_Channels(LONG value) override { return PutAndUpdateBitrate(audio_.channels, value); }
  HRESULT get_SampleSize(LONG* value) override { return Get(value, audio_.sampleSize); }
  HRESULT put_SampleSize(LONG value) override { return PutAndUpdateBitrate(audio_.sampleSize, value); }
  HRESULT get_BlockAlign(LONG* value) override { return Get(value, audio_.blockAlign); }
  HRESULT put_BlockAlign(LONG value) override { return PutAndUpdateBitrate(audio_.blockAlign, value); }
  HRESULT get_ChannelsMask(LONG* value) override { return Get(value, audio_.channelsMask); }
  HRESULT put_ChannelsMask(LONG value) override {
    audio_.channelsMask = value;
    return S_OK;
  }

  // The uncompressed bit rate over the stored one; 1 without a bit rate.
  HRESULT get_CompressRate(double* value) override {
    if (!value) return E_POINTER;
    *value = audio_.bitrate == 0 ? 1.0
                                 : static_cast<double>(audio_.sampleRate) * audio_.channels * audio_.sampleSize /
                                       audio_.bitrate;
    return S_OK;
  }

  HRESULT get_CodecName(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    try {
      *value = qxcom::AllocBstr(AudioCodecName(audio_.formatTag, audio_.sampleRate, ExtraBytes()));
    } catch (const std::bad_alloc&) {
    }
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  // The header of the stored values. A zero speaker mask is filled in first, and stays.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = BeginHeader(data, size);
    if (hr != S_OK) return hr;
    if (audio_.channelsMask == 0) audio_.channelsMask = DefaultChannelsMask(audio_.channels, audio_.channelsMask);
    return HandOut(data, size, [&](std::vector<BYTE>* header) { return BuildWaveFormatHeader(audio_, ExtraBytes(), header); });
  }

  // Takes the values from a header; a header shorter than it says changes nothing.
  HRESULT SetFormatHeader(const BYTE* data, LONG size) override {
    try {
      AudioSettings next = audio_;
      std::optional<std::vector<BYTE>> extra = extraData_;
      const HRESULT hr = ApplyWaveFormatHeader(data, size, next, extra);
      if (FAILED(hr)) return hr;
      audio_ = next;
      extraData_ = std::move(extra);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // A new array with a copy of the extra data, or null when there is none.
  HRESULT get_ExtraData(SAFEARRAY** value) override {
    if (!value) return S_OK;
    *value = extraData_ ? ByteArrayOf(*extraData_) : nullptr;
    return S_OK;
  }
  // value points to the caller's array pointer: a null value changes nothing, a null array
  // leaves no extra data, otherwise the array's bytes are copied. An array of elements wider
  // than a byte is refused and changes nothing.
  HRESULT put_ExtraData(SAFEARRAY** value) override { return fields::Bytes::PutByRef(extraData_, value); }

  // The audio defaults: 44.1 kHz 16-bit stereo PCM, mask 3, no extra data. MediaType stays.
  HRESULT SetDefaultProperties() override {
    audio_.formatTag = QX_WAVE_PCM;
    audio_.sampleRate = 44100;
    audio_.channelsMask = 3;
    audio_.channels = 2;
    audio_.sampleSize = 16;
    UpdateForFormatTag();
    return S_OK;
  }

  // A new object of the class carrying the shared audio values and the extra data. The tag goes
  // first, so that its derivation runs before the stored values are brought back in.
  HRESULT CreateDuplicate(IQXMediaFormat** result) override {
    if (!result) return S_OK;
    Base::CreateDuplicate(result);
    if (!*result) return S_OK;
    qxcom::ComPtr<IQXAudioFormat> audio = Base::template FormatAs<IQXAudioFormat>(*result);
    if (!audio) {
      (*result)->Release();
      *result = nullptr;
      return S_OK;
    }
    audio->put_FormatTag(audio_.formatTag);
    audio->put_SampleRate(audio_.sampleRate);
    audio->put_Bitrate(audio_.bitrate);
    audio->put_Channels(audio_.channels);
    audio->put_SampleSize(audio_.sampleSize);
    audio->put_BlockAlign(audio_.blockAlign);
    audio->put_ChannelsMask(audio_.channelsMask);
    if (SAFEARRAY* copy = fields::Bytes::NewArray(extraData_)) {
      audio->put_ExtraData(&copy);
      SafeArrayDestroy(copy);
    }
    return S_OK;
  }

  // Takes the shared audio values of any audio format, as its gets report them, and its extra
  // data; no derivation rule runs.
  HRESULT CopyPropertiesFrom(IQXMediaFormat* source) override {
    qxcom::ComPtr<IQXAudioFormat> audio = Base::template FormatAs<IQXAudioFormat>(source);
    if (!audio) return S_OK;
    audio->get_FormatTag(&audio_.formatTag);
    audio->get_SampleRate(&audio_.sampleRate);
    audio->get_Bitrate(&audio_.bitrate);
    audio->get_Channels(&audio_.channels);
    audio->get_SampleSize(&audio_.sampleSize);
    audio->get_BlockAlign(&audio_.blockAlign);
    audio->get_ChannelsMask(&audio_.channelsMask);
    fields::Bytes::GetFrom(audio.get(), &IQXAudioFormat::get_ExtraData, extraData_);
    return S_OK;
  }

 protected:
  CQXAudioFormatImpl() {
    this->SetMediaType(QX_FORMAT_AUDIO);
    CQXAudioFormatImpl::SetDefaultProperties();
  }

  // After the format tag changed: the extra data goes, and the values the tag fixes follow.
  void UpdateForFormatTag() {
    extraData_.reset();
    formatdesk::UpdateForFormatTag(audio_);
  }
  void UpdateBitrate() { formatdesk::UpdateBitrate(audio_); }

  // The speaker-mask step of the codec classes' headers: a zero mask reads the channel count
  // as a layout code, any other is matched to the channel count. The changed values stay.
  void LayoutOrDefaultMask() {
    if (audio_.channelsMask == 0) ChannelLayoutMask(audio_.channels, audio_.channelsMask);
    else audio_.channelsMask = DefaultChannelsMask(audio_.channels, audio_.channelsMask);
  }

  std::span<const BYTE> ExtraBytes() const {
    return extraData_ ? std::span<const BYTE>(*extraData_) : std::span<const BYTE>();
  }

  // The first steps of every GetFormatHeader: S_FALSE for a null Data (nothing else happens),
  // E_POINTER for a null Size; otherwise S_OK with *data null and *size 0.
  static HRESULT BeginHeader(BYTE** data, LONG* size) {
    if (!data) return S_FALSE;
    *data = nullptr;
    if (!size) return E_POINTER;
    *size = 0;
    return S_OK;
  }
  // Builds a header with build (S_OK or a failure code) and hands it out; on any failure the
  // caller gets no block.
  template <class Build>
  static HRESULT HandOut(BYTE** data, LONG* size, Build&& build) {
    try {
      std::vector<BYTE> header;
      const HRESULT hr = build(&header);
      if (FAILED(hr)) return hr;
      return HandOutHeader(header, data, size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  template <class T>
  static HRESULT Get(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  // A put of a value the bit rate derives from.
  HRESULT PutAndUpdateBitrate(LONG& field, LONG value) {
    field = value;
    UpdateBitrate();
    return S_OK;
  }

  AudioSettings audio_;
  fields::ByteBlock extraData_;
};

}  // namespace formatdesk
