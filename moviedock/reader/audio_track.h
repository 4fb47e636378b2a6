#pragma once
// CQTAudioTrack delivers the sound of one audio sample description as blocks of a requested
// duration: uncompressed sound straight into a Framekit audio buffer, compressed sound through
// the family's audio codec component first. Also the silence that fills what cannot be decoded
// and the empty edits of an edit list.
#include <vector>

#include "qx/family_codecs.h"
#include "reader/track.h"

namespace QTReader {

// How the samples of a sound description are laid out (from its sound entry).
struct CQTSoundParams {
  int byteOrder = 0;  // 1 big-endian, swapped when read; 2 little-endian; 0 as read
  bool signed8 = false;  // 8-bit samples are signed ('twos', 'sowt'): delivered offset to unsigned
  int compressionId = 0;  // -2: variable-size packets
  uint32_t samplesPerPacket = 1;
  uint32_t bytesPerPacket = 1;
  uint32_t bytesPerFrame = 1;
  uint32_t bytesPerSample = 1;
};

// The largest sound layout delivered (sample sizes are whole bytes up to 64 bits), and the most
// silence made at once.
constexpr LONG kMaxSampleRate = 1000000;
constexpr LONG kMaxChannels = 64;
constexpr double kMaxSilenceBytes = 64.0 * 1024 * 1024;

class CQTAudioTrack final : public CQTTrack, public IQTAudioTrack {
 public:
  CQTAudioTrack(const TrackContext& context, qxcom::ComPtr<IQXMediaFormat> format, const CQTSoundParams& params);
  ~CQTAudioTrack() override;

  int Kind() const override { return kKindAudio; }
  IQTAudioTrack* Audio() override { return this; }
  bool Finish(double trackDurationMs) override;
  uint64_t SamplesToBytes(uint64_t count) const override;
  uint64_t SamplesPerPacket() const override {
    return params_.compressionId != -2 && params_.samplesPerPacket ? params_.samplesPerPacket : 1;
  }

  void Seek(double time) override;
  bool Read(double duration, qxcom::ComPtr<IQXAudioData>* block) override;
  void Skip(double duration) override;
  LONG SampleRate() const override { return sampleRate_; }
  qxcom::ComPtr<IQXAudioData> Silence(double duration) override;

  LONG FormatTag() const { return formatTag_; }
  const CQTSoundParams& SoundParams() const { return params_; }

 private:
  // One sample as an audio sample (the prefix, then the sample's bytes); none past the end.
  qxcom::ComPtr<IQXAudioData> ReadSample();
  // Mono MPEG audio whose entry says two channels: the format, headers and codec take one.
  void TakeMpegAudioChannels(IQXAudioFormat* audio);
  // Keeps the wave format header of a decoded block, for the silence of a packet that fails.
  void KeepHeader(IQXAudioData* sound);
  bool DecodeStep();

  std::vector<uint8_t> prefix_;  // the format header, plus the ADTS header for AAC
  std::vector<uint8_t> decodedHeader_;  // the wave format header of the codec's last output
  size_t headerLength_ = 0;
  bool aac_ = false;
  LONG formatTag_ = 0;
  LONG sampleRate_ = 44100, sampleSize_ = 16, channels_ = 2, channelMask_ = 3;
  CQTSoundParams params_;
  bool needsDecoding_ = false;
  qxcom::ComPtr<IQXAudioBuffer> buffer_;
  qxcom::ComPtr<IQXAudioCodec> codec_;
};

// Silence of `duration` ms starting at `timeStamp` behind a PCM wave format header (of its rate
// and block alignment); none below one sample frame or beyond kMaxSilenceBytes.
qxcom::ComPtr<IQXAudioData> MakeSilence(FamilyObjects* objects, const std::vector<uint8_t>& header, double timeStamp,
                                        double duration, bool discontinuity);
// The header of PCM sound of a layout.
std::vector<uint8_t> PcmHeader(LONG rate, LONG channels, LONG bits, LONG mask);

// The wave format header of an audio format (GetFormatHeader), copied; false when it has none.
bool FormatHeaderOf(IQXAudioFormat* format, std::vector<uint8_t>* header);
// The speaker mask of sound of `channels` channels: `mask` when it names as many speakers (among
// the 18 of the wave format), else the usual layout of 1 to 8 channels (0x3F for 5.1, 0x63F for
// 7.1); other counts keep `mask`.
LONG SpeakerMaskFor(LONG channels, LONG mask);

}  // namespace QTReader
