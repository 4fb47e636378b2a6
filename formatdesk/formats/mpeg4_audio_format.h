#pragma once
// CQXMPEG4AudioFormat: the AAC encoder settings (MediaType 152). Its header is the one of tag
// 41222 (0xA106) with the profile level at byte 24, followed by the extra data.
#include "formats/audio_format_impl.h"
#include "formats/codec_level.h"

namespace formatdesk {

// The AAC settings in interface order, with their defaults.
#define QX_MPEG4_AUDIO_FIELDS(F) \
  F(Long, Quality, 100)          \
  F(Long, BandWidth, -1)         \
  F(Bool, TNS, VARIANT_FALSE)    \
  F(Long, ProfileLevel, 2)
QX_FORMAT_FIELDS(MPEG4AudioFields, IQXMPEG4AudioFormat, QX_MPEG4_AUDIO_FIELDS);

template <class Derived, class Interface>
class CQXMPEG4AudioFormatImpl
    : public CodecLevel<CQXAudioFormatImpl<Derived, Interface>, MPEG4AudioFields, QX_FORMAT_MPEG4_AUDIO> {
  using Level = CodecLevel<CQXAudioFormatImpl<Derived, Interface>, MPEG4AudioFields, QX_FORMAT_MPEG4_AUDIO>;

 public:
  QX_FORMAT_ACCESSORS(QX_MPEG4_AUDIO_FIELDS)

  // The audio defaults with tag 41222 stored directly (BlockAlign stays 4) and 128 kbit/s.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    this->audio_.formatTag = QX_WAVE_AAC;
    this->audio_.bitrate = 128000;
    return S_OK;
  }

  // The AAC header whatever the stored tag: the speaker mask at byte 18, the low 16 bits of the
  // profile level at byte 24, the extra data from byte 26.
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Level::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    this->LayoutOrDefaultMask();
    return Level::HandOut(data, size, [&](std::vector<BYTE>* header) {
      return BuildAacHeader(this->audio_, this->ExtraBytes(), static_cast<uint32_t>(this->values_.ProfileLevel), header)
                 ? S_OK
                 : E_FAIL;
    });
  }

 protected:
  CQXMPEG4AudioFormatImpl() { CQXMPEG4AudioFormatImpl::SetDefaultProperties(); }
};

QX_FORMAT_COCLASS(CQXMPEG4AudioFormat, CQXMPEG4AudioFormatImpl, IQXMPEG4AudioFormat);

}  // namespace formatdesk
