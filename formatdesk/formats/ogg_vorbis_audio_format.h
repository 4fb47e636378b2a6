#pragma once
// CQXOggVorbisAudioFormat: the Ogg Vorbis encoder settings (MediaType 154). The speaker mask
// follows the channel count by the Vorbis channel order; the header is the one of tag 26447.
#include "formats/audio_format_impl.h"
#include "formats/codec_level.h"

namespace formatdesk {

// The Vorbis settings in interface order, with their defaults.
#define QX_OGG_VORBIS_FIELDS(F)   \
  F(Long, MinBitrate, 0)          \
  F(Long, MaxBitrate, 0)          \
  F(Long, Quality, 400)           \
  F(Long, VBRCodingMode, 2)       \
  F(Long, LowPassFrequency, 0)    \
  F(Double, ImpulseNoiseTune, 0.0) \
  F(Double, ScaleFactor, 100.0)
QX_FORMAT_FIELDS(OggVorbisFields, IQXOggVorbisAudioFormat, QX_OGG_VORBIS_FIELDS);

template <class Derived, class Interface>
class CQXOggVorbisAudioFormatImpl
    : public CodecLevel<CQXAudioFormatImpl<Derived, Interface>, OggVorbisFields, QX_FORMAT_OGG_VORBIS_AUDIO> {
  using Level = CodecLevel<CQXAudioFormatImpl<Derived, Interface>, OggVorbisFields, QX_FORMAT_OGG_VORBIS_AUDIO>;

 public:
  QX_FORMAT_ACCESSORS(QX_OGG_VORBIS_FIELDS)

  // The channel count brings the Vorbis speaker mask of that count (0 to 8 channels; other
  // counts keep the mask).
  HRESULT put_Channels(LONG value) override {
    Level::put_Channels(value);
    this->audio_.channelsMask = VorbisChannelsMask(this->audio_.channels, this->audio_.channelsMask);
    return S_OK;
  }

  // The audio defaults with tag 26447 stored directly (BlockAlign stays 4) and 128 kbit/s.
  HRESULT SetDefaultProperties() override {
    Level::SetDefaultProperties();
    this->audio_.formatTag = QX_WAVE_VORBIS;
    this->audio_.bitrate = 128000;
    return S_OK;
  }

  // The 30-byte Vorbis header whatever the stored tag: at most 2 channels in nChannels, block
  // alignment 1, the speaker mask at byte 26 (which may describe more channels).
  HRESULT GetFormatHeader(BYTE** data, LONG* size) override {
    HRESULT hr = Level::BeginHeader(data, size);
    if (hr != S_OK) return hr;
    AudioSettings& a = this->audio_;
    if (a.channelsMask == 0) ChannelLayoutMask(a.channels, a.channelsMask);
    else a.channelsMask = VorbisChannelsMask(a.channels, a.channelsMask);
    return Level::HandOut(data, size, [&](std::vector<BYTE>* header) {
      *header = BuildVorbisHeader(a, 1, true);
      return S_OK;
    });
  }

 protected:
  CQXOggVorbisAudioFormatImpl() { CQXOggVorbisAudioFormatImpl::SetDefaultProperties(); }
};

QX_FORMAT_COCLASS(CQXOggVorbisAudioFormat, CQXOggVorbisAudioFormatImpl, IQXOggVorbisAudioFormat);

}  // namespace formatdesk
