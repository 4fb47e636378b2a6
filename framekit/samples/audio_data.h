#pragma once
// The audio samples: CQXAudioData and CQXPacketsAudioData (header at the start of the buffer)
// and CQXAudioDataEx (header in a block of its own).
#include <vector>

#include "samples/media_data_impl.h"
#include "samples/wave_header.h"

namespace framekit {

// The IQXAudioData members over the header at the start of the sample's own block.
template <class Derived, class Interface>
class CQXAudioDataBase : public CQXMediaDataImpl<Derived, Interface> {
 public:
  HRESULT get_FormatTag(LONG* v) override { return Field(kWaveFormatTag, v); }
  HRESULT get_SampleRate(LONG* v) override { return Field(kWaveSampleRate, v); }
  HRESULT get_Bitrate(LONG* v) override {
    if (v) *v = static_cast<LONG>(HeaderField(kWaveAvgBytesPerSec) * 8u);
    return S_OK;
  }
  HRESULT get_Channels(LONG* v) override { return Field(kWaveChannels, v); }
  HRESULT get_SampleSize(LONG* v) override { return Field(kWaveBitsPerSample, v); }
  HRESULT get_BlockAlign(LONG* v) override { return Field(kWaveBlockAlign, v); }
  HRESULT get_ChannelsMask(LONG* v) override {
    if (v) *v = channelsMask_;
    return S_OK;
  }
  HRESULT put_ChannelsMask(LONG v) override {
    channelsMask_ = v;
    return S_OK;
  }

 protected:
  CQXAudioDataBase() : CQXMediaDataImpl<Derived, Interface>(QX_MEDIA_AUDIO) {}

  void DuplicateFields(Derived& copy, LONG) override { copy.channelsMask_ = channelsMask_; }

 private:
  uint32_t HeaderField(WaveField f) const {
    const MediaBufferBlock* b = this->Block();
    return b ? WaveFieldOf(b->Data(), b->Length(), f) : 0;
  }
  HRESULT Field(WaveField f, LONG* v) const {
    if (v) *v = static_cast<LONG>(HeaderField(f));
    return S_OK;
  }

  LONG channelsMask_ = 2;
};

class CQXAudioData : public CQXAudioDataBase<CQXAudioData, IQXAudioData> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioData;
  static constexpr const char16_t* kName = u"CQXAudioData";
};

class CQXPacketsAudioData : public CQXAudioDataBase<CQXPacketsAudioData, IQXPacketsAudioData> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXPacketsAudioData;
  static constexpr const char16_t* kName = u"CQXPacketsAudioData";

  HRESULT get_PacketsCount(LONG* value) override;
  HRESULT get_PacketOffset(LONG index, LONG* value) override;
  HRESULT AddPacket(LONG offset) override;
  HRESULT InsertPacket(LONG index, LONG offset) override;
  HRESULT RemovePacket(LONG index) override;
  HRESULT RemovePacketAll() override;

 protected:
  void DuplicateFields(CQXPacketsAudioData& copy, LONG type) override;

 private:
  std::vector<LONG> packets_;
};

class CQXAudioDataEx : public CQXMediaDataImpl<CQXAudioDataEx, IQXAudioDataEx> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioDataEx;
  static constexpr const char16_t* kName = u"CQXAudioDataEx";

  CQXAudioDataEx() : CQXMediaDataImpl(QX_MEDIA_AUDIO) {}
  ~CQXAudioDataEx() override;

  HRESULT get_FormatTag(LONG* v) override { return Field(kWaveFormatTag, v); }
  HRESULT get_SampleRate(LONG* v) override { return Field(kWaveSampleRate, v); }
  HRESULT get_Bitrate(LONG* v) override;
  HRESULT get_Channels(LONG* v) override { return Field(kWaveChannels, v); }
  HRESULT get_SampleSize(LONG* v) override { return Field(kWaveBitsPerSample, v); }
  HRESULT get_BlockAlign(LONG* v) override { return Field(kWaveBlockAlign, v); }
  HRESULT get_ChannelsMask(LONG* v) override;
  HRESULT put_ChannelsMask(LONG v) override;
  HRESULT AllocateHeader(LONG size) override;
  HRESULT get_Header(BYTE** value) override;
  HRESULT get_HeaderSize(LONG* value) override;

 protected:
  void DuplicateFields(CQXAudioDataEx& copy, LONG type) override;

 private:
  HRESULT Field(WaveField f, LONG* v) const;

  LONG channelsMask_ = 3;
  MediaBufferBlock* header_ = MediaBufferBlock::Create();
};

}  // namespace framekit
