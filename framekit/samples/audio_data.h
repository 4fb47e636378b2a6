/*
 * Answers the format properties of audio samples by reading a wave header on each call instead of
 * keeping copies of its fields. WaveProperty fetches one field and WaveBitrate builds on it.
 * CQXAudioDataBase applies both to the sample's own block, while CQXAudioDataEx applies them to a
 * header block it owns, so only the block passed in differs. The channel mask is a stored member
 * that does not follow the header, which is why the DuplicateFields methods have to copy it.
 */
#pragma once
// The audio samples: CQXAudioData and CQXPacketsAudioData (header at the start of the buffer)
// and CQXAudioDataEx (header in a block of its own).
#include <vector>

#include "samples/media_data_impl.h"
#include "samples/wave_header.h"

namespace framekit {

// The header property of the audio classes: the field of the header in `block`, 0 without
// one; the bit rate is the header's bytes per second times 8.
template <class T>
HRESULT WaveProperty(const MediaBufferBlock* block, qxbytes::Field<T> field, LONG* v) {
  // A missing block gives 0 with S_OK, so callers cannot tell it from a field that holds 0 by the
  // result code.
  if (v) *v = block ? static_cast<LONG>(WaveFieldOf(block->Data(), block->Length(), field)) : 0;
  return S_OK;
}
inline HRESULT WaveBitrate(const MediaBufferBlock* block, LONG* v) {
  // Starts at 0 and is filled through WaveProperty, so a missing block also gives a bit rate of 0.
  LONG bytes = 0;
  WaveProperty(block, wave::kAvgBytesPerSec, &bytes);
  // For 176400 bytes per second this gives 1411200. The product is taken unsigned because a large
  // header value would overflow a signed LONG, which is undefined; unsigned it wraps.
  if (v) *v = static_cast<LONG>(static_cast<uint32_t>(bytes) * 8u);
  return S_OK;
}

// The IQXAudioData members over the header at the start of the sample's own block.
template <class Derived, class Interface>
class CQXAudioDataBase : public CQXMediaDataImpl<Derived, Interface> {
 public:
  HRESULT get_FormatTag(LONG* v) override { return WaveProperty(this->Block(), wave::kFormatTag, v); }
  HRESULT get_SampleRate(LONG* v) override { return WaveProperty(this->Block(), wave::kSampleRate, v); }
  HRESULT get_Bitrate(LONG* v) override { return WaveBitrate(this->Block(), v); }
  HRESULT get_Channels(LONG* v) override { return WaveProperty(this->Block(), wave::kChannels, v); }
  HRESULT get_SampleSize(LONG* v) override { return WaveProperty(this->Block(), wave::kBitsPerSample, v); }
  HRESULT get_BlockAlign(LONG* v) override { return WaveProperty(this->Block(), wave::kBlockAlign, v); }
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
  // The mask starts at 2 here but at 3 in CQXAudioDataEx, and setting it leaves the header
  // unchanged.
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
  // Extends the base version, which copies the channel mask, with the offsets; the definition has
  // to keep calling the base.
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

  HRESULT get_FormatTag(LONG* v) override { return WaveProperty(header_, wave::kFormatTag, v); }
  HRESULT get_SampleRate(LONG* v) override { return WaveProperty(header_, wave::kSampleRate, v); }
  HRESULT get_Bitrate(LONG* v) override { return WaveBitrate(header_, v); }
  HRESULT get_Channels(LONG* v) override { return WaveProperty(header_, wave::kChannels, v); }
  HRESULT get_SampleSize(LONG* v) override { return WaveProperty(header_, wave::kBitsPerSample, v); }
  HRESULT get_BlockAlign(LONG* v) override { return WaveProperty(header_, wave::kBlockAlign, v); }
  HRESULT get_ChannelsMask(LONG* v) override;
  HRESULT put_ChannelsMask(LONG v) override;
  HRESULT AllocateHeader(LONG size) override;
  HRESULT get_Header(BYTE** value) override;
  HRESULT get_HeaderSize(LONG* value) override;

 protected:
  void DuplicateFields(CQXAudioDataEx& copy, LONG type) override;

 private:
  LONG channelsMask_ = 3;
  // Owned by this object: created with it, released in the destructor. Create may return null, so
  // the methods test the pointer before they use it.
  MediaBufferBlock* header_ = MediaBufferBlock::Create();
};

}  // namespace framekit
