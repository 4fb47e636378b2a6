#pragma once
// The audio frame assembler: MPEG audio, AC-3, DTS and DVD LPCM streams cut into frames by the
// sync rules of each coding, each frame handed out behind the stream's 18-byte wave format
// header, one by one or gathered into runs of a requested duration.
#include <memory>

#include "demux/assembler.h"
#include "qx/family_codecs.h"
#include "qx/formatdesk.h"

namespace packetyard {

// The wave format header (WAVEFORMATEX, little-endian, 18 bytes).
struct WaveFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  static constexpr size_t kSize = 18;
  void WriteTo(uint8_t* out) const;
};

// The speaker mask of a channel count (front left and right, centre, low frequency, back, side).
uint32_t ChannelMaskOf(uint32_t channels);

class CBitStreamAudio final : public CBitStreamFrameParser {
 public:
  explicit CBitStreamAudio(int32_t kind);
  ~CBitStreamAudio() override;

  void Clear() override;
  HRESULT DetectFormat() override;
  int PrepareFrame() override;
  int Flush() override;
  HRESULT TakeFrame(IUnknown** out) override;
  void ResetPending() override;
  // The body of ReceiveAudio: a run of about `duration` milliseconds, or nothing yet.
  HRESULT ReceiveRun(IUnknown** out, double duration, bool endOfData);
  // Reads the DVD LPCM header of a packet of this stream while the sample rate is unknown.
  void ReadLpcmHeader(const PesRecord& packet);
  // Fills a new audio settings object; S_OK with nothing while the rate is unknown.
  HRESULT FillSetting(IUnknown** out);
  void SetEndOfData(bool end) { endOfData_ = end; }

  const WaveFormat& format() const { return format_; }
  uint32_t frame_bytes() const { return frameBytes_; }
  double frame_duration() const { return frameDuration_; }

 private:
  void SetFrameConstants();
  // Sync tests at the reader position; 1 when the data ran out.
  int SyncAt(bool* match);
  // Scans forward one byte at a time to the next sync; 1 when the data ran out.
  int ScanToSync();
  int Cut();
  void FinishCut(int64_t start);
  HRESULT MakeSample(const FrameRecord& frame, double duration, IUnknown** out);

  WaveFormat format_;
  uint32_t frameBytes_ = 0;
  uint32_t samplesPerFrame_ = 0;
  uint32_t syncPattern_ = 0xFFFC0000, syncMask_ = 0xFFFE0000;
  uint32_t channelMask_ = 0;
  bool pending_ = false;
  int64_t pendingStart_ = 0;
  std::unique_ptr<FrameRecord> carried_;
  std::unique_ptr<FrameRecord> block_;
  int64_t blockDuration_ = 0;
  bool endOfData_ = false;
  // The outside decoder that learns the format, kept between attempts so that every byte is
  // fed once, and the stream position up to which it was fed.
  qxcom::ComPtr<IQXAudioCodec> codec_;
  int64_t fed_ = 0;
  bool codecMissing_ = false;
};

}  // namespace packetyard
