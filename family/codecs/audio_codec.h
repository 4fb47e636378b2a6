#pragma once
// The audio codec component: decodes the sound of Framekit audio samples (coded as their wave
// format header says, or PCM) on FFmpeg and converts it with libswresample into PCM of the
// prepared format. Started for writing (1000), it converts into the output format: its PCM, or
// A-law, µ-law, QuickTime IMA 4:1 or MP3 through FFmpeg's encoders; there a Convert with no
// sample ends the input and hands out what the encoder still holds.
#include <memory>
#include <mutex>
#include <vector>

#include "frames.h"
#include "media/ff.h"
#include "qx/family_codecs.h"
#include "qx/formatdesk.h"
#include "qxcom/object.h"

namespace family {

struct ParserDeleter {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

// What a wave format header says.
struct WaveInput {
  uint32_t tag = 0, channels = 0, rate = 0, avgBytes = 0, blockAlign = 0, bits = 0;
  std::vector<uint8_t> extension;
  const uint8_t* payload = nullptr;  // the sound after the header
  size_t payloadSize = 0;
};
// Reads the header at the start of `size` bytes; false when they cannot hold it.
bool ReadWaveInput(const uint8_t* data, size_t size, WaveInput* input);
// PCM input as an FFmpeg frame over its bytes (24-bit sound widened into `wide`); false for a
// layout this reads not.
bool PcmFrame(const WaveInput& input, AVFrame* frame, std::vector<uint8_t>* wide);
// The layout of `channels` channels: the mask's when it names that many, else the default one.
void LayoutOf(uint32_t channels, uint32_t mask, AVChannelLayout* layout);

class CQXAudioCodec : public qxcom::ComClass<CQXAudioCodec, qxcom::Dual<IQXAudioCodec>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioCodec;
  static constexpr const char16_t* kName = u"CQXAudioCodec";

  ~CQXAudioCodec() override { av_channel_layout_uninit(&swrLayout_); }

  HRESULT Start(LONG Mode) override;
  HRESULT DecodeBytes(SAFEARRAY* Input, SAFEARRAY** Output) override;
  HRESULT Convert(IUnknown* Input, IUnknown** Output) override;
  HRESULT Prepare(LONG SampleRate, LONG Channels, LONG BitsPerSample, LONG ChannelsMask) override;
  HRESULT Reset() override;
  HRESULT SetOutputFormat(IUnknown* Format) override;
  HRESULT GetStreamInfo(IUnknown** Info) override;
  HRESULT SetParameter(BSTR Name, VARIANT Value) override;

 private:
  // The sound of one input as PCM of the output format, appended to `pcm`. A `chunk` is a piece
  // of a coded byte stream, cut into frames here; otherwise the input holds whole frames.
  HRESULT Decode(const WaveInput& input, bool chunk, std::vector<uint8_t>* pcm);
  // Decodes one coded packet; `decoded` tells whether a frame came out.
  bool DecodePacket(const uint8_t* data, size_t size, std::vector<uint8_t>* pcm, bool* decoded);
  bool OpenDecoder(const WaveInput& input);
  bool Resample(const AVFrame* frame, std::vector<uint8_t>* pcm);
  void DropState();
  // The output sample of `sound` behind its wave format structure (none for no sound).
  HRESULT Hand(const std::vector<uint8_t>& sound, IQXMediaData* input, IUnknown** Output);
  // Writing into a coded format.
  HRESULT OpenEncoder(const AVCodec* codec, IQXAudioFormat* format, LONG rate, LONG channels);
  // Encodes the whole frames of `unencoded_` (with `last`, all of it and what the encoder
  // holds back) into `coded`.
  bool Encode(bool last, std::vector<uint8_t>* coded);
  bool EncodeFrame(size_t samples, std::vector<uint8_t>* coded);
  bool TakeCoded(std::vector<uint8_t>* coded);
  // The bytes of `unencoded_` not yet encoded.
  size_t Unencoded() const { return unencoded_.size() - unencodedAt_; }
  void ClearUnencoded() {
    unencoded_.clear();
    unencodedAt_ = 0;
  }
  // Opens the coded format's encoder again with the current settings, as long as nothing went
  // through it yet; a later change is refused.
  HRESULT ReopenEncoder();
  // Scales the PCM of `bits` per sample by the gain, clipping at the sample range.
  void ApplyGain(std::vector<uint8_t>* pcm, LONG bits) const;

  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  bool started_ = false;
  bool prepared_ = false;
  LONG rate_ = 0, channels_ = 0, bits_ = 16, mask_ = 0;
  // The decoder and the input it was opened for.
  CodecPtr decoder_;
  uint32_t decoderTag_ = 0, decoderRate_ = 0, decoderChannels_ = 0;
  std::vector<uint8_t> decoderExtension_;
  // The frame cutter of a chunked coded stream, with a context of its own for what it learns.
  ParserPtr parser_;
  CodecPtr parserContext_;
  // The converter and the input layout it was set up for.
  SwrPtr swr_;
  int swrRate_ = 0, swrFormat_ = -1;
  AVChannelLayout swrLayout_{};
  FramePtr frame_ = NewFrame();
  PacketPtr packet_ = NewPacket();
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> padded_;  // a chunk for the frame cutter, with FFmpeg's padding behind it
  std::vector<uint8_t> pcmWide_;  // 24-bit input widened to 32 bits
  // What the last decoded input was.
  LONG infoRate_ = 0, infoBitrate_ = 0, infoChannels_ = 0, infoMask_ = 0, infoBits_ = 0, infoTag_ = 0, infoAlign_ = 0;
  bool haveInfo_ = false;
  SampleMaker samples_;
  qxcom::ComPtr<IUnknown> outputFormat_;
  bool writing_ = false;
  // The encoder of a coded output format, the 16-bit interleaved PCM not yet encoded (from
  // `unencodedAt_` on: the encoded front is dropped only now and then, not per frame), the
  // samples encoded and whether the input has ended.
  CodecPtr encoder_;
  std::vector<uint8_t> unencoded_;
  size_t unencodedAt_ = 0;
  int64_t encodedSamples_ = 0;
  bool ended_ = false;
  // The settings handed over by name (SetParameter): a gain applied to the sound written, and
  // the MP3 encoder's bit rate (0: the format's), bit reservoir (-1: the format's) and
  // algorithm quality (0 best .. 9 fastest; -1: the encoder's default).
  double gain_ = 1.0;
  LONG mp3Bitrate_ = 0;
  int mp3Reservoir_ = -1;
  int mp3Quality_ = -1;
};

class CQXAudioStreamInfo : public qxcom::ComClass<CQXAudioStreamInfo, qxcom::Dual<IQXAudioStreamInfo>> {
 public:
  static constexpr const CLSID& kClsid = GUID_NULL;  // not creatable: handed out by the codec
  static constexpr const char16_t* kName = u"CQXAudioStreamInfo";

  HRESULT get_SampleRate(LONG* v) override { return Get(v, rate); }
  HRESULT get_Bitrate(LONG* v) override { return Get(v, bitrate); }
  HRESULT get_Channels(LONG* v) override { return Get(v, channels); }
  HRESULT get_ChannelsMask(LONG* v) override { return Get(v, mask); }
  HRESULT get_BitsPerSample(LONG* v) override { return Get(v, bits); }
  HRESULT get_FormatTag(LONG* v) override { return Get(v, tag); }
  HRESULT get_BlockAlign(LONG* v) override { return Get(v, align); }

  LONG rate = 0, bitrate = 0, channels = 0, mask = 0, bits = 0, tag = 0, align = 0;

 private:
  static HRESULT Get(LONG* out, LONG v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
};

}  // namespace family
