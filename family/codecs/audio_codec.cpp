#include "codecs/audio_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qx/formatdesk.h"
#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "qxbytes/bytes.h"

namespace family {

using qxcom::ComPtr;

namespace {

// The highest sample rate sound is taken or made at (768 kHz, the highest PCM rate in use). The
// resampler's set-up grows with the ratio of the rates: from a rate of 100 MHz it takes seconds,
// from 1 GHz half a minute and gigabytes, and a made rate of 1 GHz needs that many samples a second.
constexpr LONG kMaxSampleRate = 768000;
// The lowest rate a wave format header may state (0 stays "unknown" for the codings that carry
// their own): no coding describes sound below 1 kHz, and from 1 Hz every second of sound would
// become tens of thousands of output samples per input sample.
constexpr uint32_t kMinSampleRate = 1000;

bool IsPcmTag(uint32_t tag) { return tag == QX_WAVE_PCM || tag == QX_WAVE_IEEE_FLOAT || tag == QX_WAVE_EXTENSIBLE; }

AVCodecID DecoderOf(const WaveInput& in) {
  switch (in.tag) {
    case QX_WAVE_MPEGLAYER3: return AV_CODEC_ID_MP3;
    case QX_WAVE_MPEG: return AV_CODEC_ID_MP2;
    case QX_WAVE_AAC: case QX_WAVE_AAC_RAW: case QX_WAVE_MPEG_HEAAC: return AV_CODEC_ID_AAC;
    case QX_WAVE_ALAW: return AV_CODEC_ID_PCM_ALAW;
    case QX_WAVE_MULAW: return AV_CODEC_ID_PCM_MULAW;
    case QX_WAVE_MS_ADPCM: return AV_CODEC_ID_ADPCM_MS;
    case QX_WAVE_IMA_ADPCM: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case QX_WAVE_IMA_ADPCM_QT: return AV_CODEC_ID_ADPCM_IMA_QT;
    case QX_WAVE_QUALCOMM_PUREVOICE: return AV_CODEC_ID_QCELP;
    case QX_WAVE_AMR: return in.rate == 16000 ? AV_CODEC_ID_AMR_WB : AV_CODEC_ID_AMR_NB;
    case QX_WAVE_APPLE_LOSSLESS: return AV_CODEC_ID_ALAC;
    case QX_WAVE_GSM610: return AV_CODEC_ID_GSM_MS;
    case QX_WAVE_WMA1: return AV_CODEC_ID_WMAV1;
    case QX_WAVE_WMA2: return AV_CODEC_ID_WMAV2;
    case QX_WAVE_AC3: case QX_WAVE_DOLBY_AC3_SPDIF: return AV_CODEC_ID_AC3;
    case QX_WAVE_DTS: case QX_WAVE_DTS_MS: return AV_CODEC_ID_DTS;
    case QX_WAVE_QDESIGN_MUSIC: {
      static constexpr uint8_t kQdmc[4] = {'Q', 'D', 'M', 'C'};
      for (size_t i = 0; i + 4 <= in.extension.size(); ++i)
        if (std::memcmp(in.extension.data() + i, kQdmc, 4) == 0) return AV_CODEC_ID_QDMC;
      return AV_CODEC_ID_QDM2;
    }
    default: return AV_CODEC_ID_NONE;
  }
}

// Codings whose every frame header carries the sample rate and channels: their decoders learn
// them from the stream, so a header may leave them 0 (unknown).
bool LearnsFormat(AVCodecID id) {
  return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AAC ||
         id == AV_CODEC_ID_AC3 || id == AV_CODEC_ID_EAC3 || id == AV_CODEC_ID_DTS;
}

// The decoder configuration of a format's extension: Apple Lossless wants its 'alac' atom.
std::vector<uint8_t> ExtradataOf(AVCodecID id, const std::vector<uint8_t>& extension) {
  if (id == AV_CODEC_ID_ALAC) {
    const qxbytes::BeReader r(extension.data(), extension.size());
    if (r.U32(4) == 0x616C6163u) return extension;  // already a whole atom
    std::vector<uint8_t> atom;
    qxbytes::BeAppender a(atom);
    a.U32(static_cast<uint32_t>(8 + extension.size()));
    a.U32(0x616C6163u);  // 'alac'
    a.Bytes(extension);
    return atom;
  }
  if (id == AV_CODEC_ID_QDM2 || id == AV_CODEC_ID_QDMC) return extension;
  return {};
}

// The encoders of the coded formats written: A-law, µ-law, QuickTime IMA 4:1 and MP3.
const AVCodec* EncoderOf(LONG tag) {
  switch (tag) {
    case QX_WAVE_ALAW: return avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
    case QX_WAVE_MULAW: return avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
    case QX_WAVE_IMA_ADPCM_QT: return avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_QT);
    case QX_WAVE_MPEGLAYER3: return avcodec_find_encoder_by_name("libmp3lame");
    default: return nullptr;
  }
}

// The encoder's input layout of 16-bit samples: interleaved when it takes that, else planar.
AVSampleFormat Sixteen(const AVCodec* codec) {
  bool planar = false;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) return AV_SAMPLE_FMT_S16;
    planar = planar || *f == AV_SAMPLE_FMT_S16P;
  }
  return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_NONE;
}

AVSampleFormat OutputFormatOf(LONG bits) {
  return bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
}

}  // namespace

void LayoutOf(uint32_t channels, uint32_t mask, AVChannelLayout* layout) {
  av_channel_layout_uninit(layout);
  if (mask && static_cast<uint32_t>(std::popcount(mask)) == channels &&
      av_channel_layout_from_mask(layout, mask) == 0)
    return;
  av_channel_layout_default(layout, static_cast<int>(channels));
}

bool ReadWaveInput(const uint8_t* data, size_t size, WaveInput* in) {
  const qxbytes::LeReader r(data, size);
  if (!r.Has(0, 18)) return false;
  in->tag = r.U16(0);
  in->channels = r.U16(2);
  in->rate = r.U32(4);
  in->avgBytes = r.U32(8);
  in->blockAlign = r.U16(12);
  in->bits = r.U16(14);
  const size_t extra = r.U16(16);
  if (!r.Has(18, extra)) return false;
  in->extension.assign(data + 18, data + 18 + extra);
  in->payload = data + 18 + extra;
  in->payloadSize = size - 18 - extra;
  return true;
}

void CQXAudioCodec::DropState() {
  if (decoder_) avcodec_flush_buffers(decoder_.get());
  parser_.reset();  // bytes held for an unfinished frame go too
  parserContext_.reset();
  swr_.reset();
  swrFormat_ = -1;
}

HRESULT CQXAudioCodec::Start(LONG Mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Mode != QX_AUDIO_CODEC_DECODE && Mode != QX_AUDIO_CODEC_ENCODE) return E_INVALIDARG;
  QuietLog();
  encoder_.reset();
  writing_ = Mode == QX_AUDIO_CODEC_ENCODE;
  if (Mode == QX_AUDIO_CODEC_ENCODE) {
    // Writing: the output format's PCM, or its coded form, is what comes out.
    ComPtr<IQXAudioFormat> format = outputFormat_.As<IQXAudioFormat>();
    if (!format) return E_UNEXPECTED;
    LONG tag = 0, rate = 0, channels = 0, bits = 0, mask = 0;
    format->get_FormatTag(&tag);
    format->get_SampleRate(&rate);
    format->get_Channels(&channels);
    format->get_SampleSize(&bits);
    format->get_ChannelsMask(&mask);
    if (tag != QX_WAVE_PCM) {
      // A coded format: the sound is brought into 16-bit PCM of the format's rate and
      // channels, then encoded.
      const AVCodec* codec = EncoderOf(tag);
      if (!codec) return E_NOTIMPL;
      bits = 16;
      mask = 0;  // the encoder's default layout
      if (rate <= 0 || rate > kMaxSampleRate || channels <= 0 || channels > 64) return E_INVALIDARG;
      const HRESULT hr = OpenEncoder(codec, format.get(), rate, channels);
      if (FAILED(hr)) return hr;
    }
    if (bits <= 0) bits = 16;
    if (rate <= 0 || rate > kMaxSampleRate || channels <= 0 || channels > 64 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
      return E_INVALIDARG;
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    mask_ = mask;
    prepared_ = true;
  }
  if (!samples_ && !samples_.Init(CLSID_CQXAudioData)) return QX_E_CANNOT_CREATE_OBJECT;
  DropState();
  started_ = true;
  return S_OK;
}

HRESULT CQXAudioCodec::Prepare(LONG SampleRate, LONG Channels, LONG BitsPerSample, LONG ChannelsMask) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (BitsPerSample == 0) BitsPerSample = 16;
  if (SampleRate <= 0 || SampleRate > kMaxSampleRate || Channels <= 0 || Channels > 64 ||
      (BitsPerSample != 8 && BitsPerSample != 16 && BitsPerSample != 24 && BitsPerSample != 32))
    return E_INVALIDARG;
  rate_ = SampleRate;
  channels_ = Channels;
  bits_ = BitsPerSample;
  mask_ = ChannelsMask;
  prepared_ = true;
  swr_.reset();
  swrFormat_ = -1;
  return S_OK;
}

HRESULT CQXAudioCodec::Reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  DropState();
  return S_OK;
}

HRESULT CQXAudioCodec::SetOutputFormat(IUnknown* Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXAudioFormat> audio;
  if (!Format || FAILED(Format->QueryInterface(audio.put())) || !audio) return E_INVALIDARG;
  outputFormat_ = Format;
  return S_OK;
}

// Names the writer hands over (without their AudioCompress:: prefix): "Volume" (a gain from 0 to
// 16 for every format written), "Bitrate" (bit/s, 8000 to 320000), "BitReservoir" (boolean) and
// "Quality" (0 to 9) for MP3. Other names and values out of range are refused.
HRESULT CQXAudioCodec::SetParameter(BSTR Name, VARIANT Value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Name) return E_INVALIDARG;
  const std::u16string name(Name, SysStringLen(Name));
  qxcom::Variant v;
  if (name == u"Volume") {
    if (FAILED(VariantChangeType(&v, &Value, 0, VT_R8)) || !(v.dblVal >= 0 && v.dblVal <= 16)) return E_INVALIDARG;
    gain_ = v.dblVal;
    return S_OK;
  }
  const LONG oldBitrate = mp3Bitrate_;
  const int oldReservoir = mp3Reservoir_, oldQuality = mp3Quality_;
  if (name == u"Bitrate") {
    if (FAILED(VariantChangeType(&v, &Value, 0, VT_I4)) || v.lVal < 8000 || v.lVal > 320000) return E_INVALIDARG;
    mp3Bitrate_ = v.lVal;
  } else if (name == u"BitReservoir") {
    if (FAILED(VariantChangeType(&v, &Value, 0, VT_BOOL))) return E_INVALIDARG;
    mp3Reservoir_ = v.boolVal ? 1 : 0;
  } else if (name == u"Quality") {
    if (FAILED(VariantChangeType(&v, &Value, 0, VT_I4)) || v.lVal < 0 || v.lVal > 9) return E_INVALIDARG;
    mp3Quality_ = static_cast<int>(v.lVal);
  } else {
    return E_INVALIDARG;
  }
  const HRESULT hr = ReopenEncoder();
  if (FAILED(hr)) {
    mp3Bitrate_ = oldBitrate;
    mp3Reservoir_ = oldReservoir;
    mp3Quality_ = oldQuality;
  }
  return hr;
}

HRESULT CQXAudioCodec::ReopenEncoder() {
  if (!encoder_) return S_OK;  // taken by the next Start
  if (encodedSamples_ > 0 || Unencoded() > 0 || ended_) return E_UNEXPECTED;
  const AVCodec* codec = encoder_->codec;
  ComPtr<IQXAudioFormat> format = outputFormat_.As<IQXAudioFormat>();
  if (!codec || !format) return E_UNEXPECTED;
  const LONG rate = encoder_->sample_rate, channels = encoder_->ch_layout.nb_channels;
  CodecPtr previous = std::move(encoder_);
  const HRESULT hr = OpenEncoder(codec, format.get(), rate, channels);
  if (FAILED(hr)) encoder_ = std::move(previous);
  return hr;
}

void CQXAudioCodec::ApplyGain(std::vector<uint8_t>* pcm, LONG bits) const {
  if (gain_ == 1.0) return;
  auto scale = [&](double x, double lo, double hi) { return std::clamp(std::nearbyint(x * gain_), lo, hi); };
  uint8_t* p = pcm->data();
  const size_t n = pcm->size();
  switch (bits) {
    case 8:
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(scale(p[i] - 128.0, -128, 127) + 128);
      break;
    case 16:
      for (size_t i = 0; i + 2 <= n; i += 2) {
        const int16_t x = static_cast<int16_t>(p[i] | p[i + 1] << 8);
        const auto y = static_cast<int16_t>(scale(x, -32768, 32767));
        p[i] = static_cast<uint8_t>(y);
        p[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8);
      }
      break;
    case 24:
      for (size_t i = 0; i + 3 <= n; i += 3) {
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(p[i] | p[i + 1] << 8 | p[i + 2] << 16) << 8) >> 8;
        const auto y = static_cast<uint32_t>(static_cast<int32_t>(scale(x, -8388608, 8388607)));
        p[i] = static_cast<uint8_t>(y);
        p[i + 1] = static_cast<uint8_t>(y >> 8);
        p[i + 2] = static_cast<uint8_t>(y >> 16);
      }
      break;
    case 32:
      for (size_t i = 0; i + 4 <= n; i += 4) {
        int32_t x;
        std::memcpy(&x, p + i, 4);
        x = static_cast<int32_t>(scale(x, -2147483648.0, 2147483647.0));
        std::memcpy(p + i, &x, 4);
      }
      break;
    default: break;
  }
}

HRESULT CQXAudioCodec::OpenEncoder(const AVCodec* codec, IQXAudioFormat* format, LONG rate, LONG channels) {
  const AVSampleFormat sampleFormat = Sixteen(codec);
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return E_OUTOFMEMORY;
  if (sampleFormat == AV_SAMPLE_FMT_NONE) return E_NOTIMPL;
  c->sample_rate = static_cast<int>(rate);
  c->sample_fmt = sampleFormat;
  av_channel_layout_default(&c->ch_layout, static_cast<int>(channels));
  c->time_base = AVRational{1, static_cast<int>(rate)};
  c->thread_count = 1;
  if (codec->id == AV_CODEC_ID_MP3) {
    LONG bitrate = mp3Bitrate_;
    if (bitrate <= 0) format->get_Bitrate(&bitrate);
    c->bit_rate = bitrate > 0 ? bitrate : 128000;
    // Without the bit reservoir every frame stands alone, as the format asks for by default.
    ComPtr<IQXMPEG3AudioFormat> mp3;
    VARIANT_BOOL reservoir = VARIANT_TRUE;
    if (SUCCEEDED(format->QueryInterface(mp3.put())) && mp3) mp3->get_BitReservoir(&reservoir);
    if (mp3Reservoir_ >= 0) reservoir = mp3Reservoir_ ? VARIANT_TRUE : VARIANT_FALSE;
    av_opt_set_int(c->priv_data, "reservoir", reservoir ? 1 : 0, 0);
    if (mp3Quality_ >= 0) c->compression_level = mp3Quality_;
  }
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return E_INVALIDARG;
  encoder_ = std::move(c);
  ClearUnencoded();
  encodedSamples_ = 0;
  ended_ = false;
  return S_OK;
}

bool CQXAudioCodec::EncodeFrame(size_t samples, std::vector<uint8_t>* coded) {
  AVCodecContext* c = encoder_.get();
  const int channels = c->ch_layout.nb_channels;
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  AVFrame* f = frame_.get();
  av_frame_unref(f);
  f->format = c->sample_fmt;
  f->sample_rate = c->sample_rate;
  f->nb_samples = static_cast<int>(samples);
  f->pts = encodedSamples_;
  if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) return false;
  const size_t have = std::min(samples, Unencoded() / frameBytes);  // the rest stays silent
  const uint8_t* from = unencoded_.data() + unencodedAt_;
  if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
    std::memset(f->data[0], 0, samples * frameBytes);
    std::memcpy(f->data[0], from, have * frameBytes);
  } else {
    for (int ch = 0; ch < channels; ++ch) {
      auto* to = reinterpret_cast<int16_t*>(f->extended_data[ch]);
      std::memset(to, 0, samples * 2);
      for (size_t i = 0; i < have; ++i) std::memcpy(to + i, from + i * frameBytes + ch * 2, 2);
    }
  }
  // The encoded front goes once it is at least half the buffer, so every byte moves a bounded
  // number of times however many frames the buffer holds.
  unencodedAt_ += have * frameBytes;
  if (unencodedAt_ == unencoded_.size()) {
    ClearUnencoded();
  } else if (unencodedAt_ >= unencoded_.size() / 2) {
    unencoded_.erase(unencoded_.begin(), unencoded_.begin() + static_cast<ptrdiff_t>(unencodedAt_));
    unencodedAt_ = 0;
  }
  encodedSamples_ += static_cast<int64_t>(samples);
  const bool sent = avcodec_send_frame(c, f) >= 0;
  av_frame_unref(f);
  return sent && TakeCoded(coded);
}

bool CQXAudioCodec::TakeCoded(std::vector<uint8_t>* coded) {
  for (;;) {
    const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    coded->insert(coded->end(), packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
  }
}

bool CQXAudioCodec::Encode(bool last, std::vector<uint8_t>* coded) {
  AVCodecContext* c = encoder_.get();
  const size_t frameBytes = static_cast<size_t>(c->ch_layout.nb_channels) * 2;
  // A codec without a frame size of its own takes all there is at once.
  const size_t held = Unencoded() / frameBytes;
  const size_t frame = c->frame_size > 0 ? static_cast<size_t>(c->frame_size) : std::max<size_t>(held, 1);
  while (Unencoded() >= frame * frameBytes)
    if (!EncodeFrame(frame, coded)) return false;
  if (!last) return true;
  // The end: the samples short of a frame go as a shorter frame where the codec takes one,
  // else filled up with silence; then the encoder gives up what it holds back.
  ended_ = true;
  const size_t rest = Unencoded() / frameBytes;
  const bool shortLast = c->frame_size <= 0 || (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
  if (rest > 0 && !EncodeFrame(shortLast ? rest : frame, coded)) return false;
  ClearUnencoded();
  return avcodec_send_frame(c, nullptr) >= 0 && TakeCoded(coded);
}

bool CQXAudioCodec::OpenDecoder(const WaveInput& in) {
  if (decoder_ && decoderTag_ == in.tag && decoderRate_ == in.rate && decoderChannels_ == in.channels &&
      decoderExtension_ == in.extension)
    return true;
  decoder_.reset();
  parser_.reset();
  parserContext_.reset();
  const AVCodecID id = DecoderOf(in);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || in.channels > 64) return false;
  ctx->sample_rate = static_cast<int>(in.rate);
  if (in.channels > 0) av_channel_layout_default(&ctx->ch_layout, static_cast<int>(in.channels));
  ctx->block_align = static_cast<int>(in.blockAlign);
  ctx->bit_rate = int64_t{in.avgBytes} * 8;
  ctx->bits_per_coded_sample = static_cast<int>(in.bits);
  const std::vector<uint8_t> extradata = ExtradataOf(id, in.extension);
  if (!extradata.empty()) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) return false;
    std::memcpy(ctx->extradata, extradata.data(), extradata.size());
    ctx->extradata_size = static_cast<int>(extradata.size());
  }
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  // Sound that does not describe itself cannot be decoded without its rate and channels.
  if (!LearnsFormat(id) && (ctx->sample_rate <= 0 || ctx->ch_layout.nb_channels <= 0)) return false;
  decoder_ = std::move(ctx);
  decoderTag_ = in.tag;
  decoderRate_ = in.rate;
  decoderChannels_ = in.channels;
  decoderExtension_ = in.extension;
  return true;
}

bool CQXAudioCodec::Resample(const AVFrame* f, std::vector<uint8_t>* pcm) {
  if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return true;
  // The same bounds for what a decoder learnt from the stream (a codec's set-up may state a rate).
  if (f->sample_rate < static_cast<int>(kMinSampleRate) || f->sample_rate > kMaxSampleRate) return false;
  const int outRate = prepared_ ? static_cast<int>(rate_) : f->sample_rate;
  const int outChannels = prepared_ ? static_cast<int>(channels_) : f->ch_layout.nb_channels;
  const LONG outBits = prepared_ ? bits_ : 16;
  if (!swr_ || swrRate_ != f->sample_rate || swrFormat_ != f->format ||
      av_channel_layout_compare(&swrLayout_, &f->ch_layout) != 0) {
    AVChannelLayout out{};
    LayoutOf(static_cast<uint32_t>(outChannels), static_cast<uint32_t>(prepared_ ? mask_ : 0), &out);
    SwrContext* raw = nullptr;
    // FFmpeg 5 takes the layouts as non-const pointers; it only reads them.
    const int rc = swr_alloc_set_opts2(&raw, &out, OutputFormatOf(outBits), outRate, const_cast<AVChannelLayout*>(&f->ch_layout),
                                       static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    swr_.reset(raw);
    if (rc < 0 || !swr_ || swr_init(swr_.get()) < 0) {
      swr_.reset();
      return false;
    }
    swrRate_ = f->sample_rate;
    swrFormat_ = f->format;
    av_channel_layout_uninit(&swrLayout_);
    av_channel_layout_copy(&swrLayout_, &f->ch_layout);
  }
  const int room = swr_get_out_samples(swr_.get(), f->nb_samples);
  if (room <= 0) return true;
  const int sampleBytes = av_get_bytes_per_sample(OutputFormatOf(outBits));
  scratch_.resize(static_cast<size_t>(room) * static_cast<size_t>(outChannels) * static_cast<size_t>(sampleBytes));
  uint8_t* outPlanes[1] = {scratch_.data()};
  const int made = swr_convert(swr_.get(), outPlanes, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (made < 0) return false;
  const size_t values = static_cast<size_t>(made) * static_cast<size_t>(outChannels);
  if (outBits == 24) {
    // 24-bit sound: the upper three bytes of each 32-bit value.
    for (size_t i = 0; i < values; ++i) pcm->insert(pcm->end(), scratch_.begin() + static_cast<ptrdiff_t>(i * 4 + 1),
                                                    scratch_.begin() + static_cast<ptrdiff_t>(i * 4 + 4));
  } else {
    pcm->insert(pcm->end(), scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(values * sampleBytes));
  }
  return true;
}

bool PcmFrame(const WaveInput& in, AVFrame* f, std::vector<uint8_t>* wide) {
  uint32_t tag = in.tag, mask = 0;
  if (tag == QX_WAVE_EXTENSIBLE) {
    const qxbytes::LeReader r(in.extension.data(), in.extension.size());
    if (!r.Has(0, 22)) return false;
    mask = r.U32(2);
    tag = r.U16(6);  // the sub-format's first field: 1 PCM, 3 float
  }
  if (in.channels == 0 || in.channels > 64 || in.rate == 0) return false;
  AVSampleFormat format;
  size_t bytes = in.bits / 8;
  const uint8_t* data = in.payload;
  if (tag == QX_WAVE_IEEE_FLOAT && in.bits == 32) format = AV_SAMPLE_FMT_FLT;
  else if (tag == QX_WAVE_IEEE_FLOAT && in.bits == 64) format = AV_SAMPLE_FMT_DBL;
  else if (tag != QX_WAVE_PCM) return false;
  else if (in.bits == 8) format = AV_SAMPLE_FMT_U8;
  else if (in.bits == 16) format = AV_SAMPLE_FMT_S16;
  else if (in.bits == 32) format = AV_SAMPLE_FMT_S32;
  else if (in.bits != 24) return false;
  else format = AV_SAMPLE_FMT_S32;
  const size_t frames = in.payloadSize / (bytes * in.channels);
  if (in.bits == 24) {
    // Widened to 32 bits, as the converter takes no three-byte values.
    wide->resize(frames * in.channels * 4);
    for (size_t i = 0; i < frames * in.channels; ++i) {
      const uint8_t* p = in.payload + i * 3;
      const uint32_t v = uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
      std::memcpy(wide->data() + i * 4, &v, 4);
    }
    data = wide->data();
  }
  av_frame_unref(f);
  f->format = format;
  f->sample_rate = static_cast<int>(in.rate);
  f->nb_samples = static_cast<int>(frames);
  LayoutOf(in.channels, mask, &f->ch_layout);
  f->data[0] = const_cast<uint8_t*>(data);
  f->extended_data = f->data;
  return true;
}

bool CQXAudioCodec::DecodePacket(const uint8_t* data, size_t size, std::vector<uint8_t>* pcm, bool* decoded) {
  av_packet_unref(packet_.get());
  if (size > 0x7FFFFFF0 || av_new_packet(packet_.get(), static_cast<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  int rc = avcodec_send_packet(decoder_.get(), packet_.get());
  for (;;) {
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
      *decoded = true;
      const bool ok = Resample(frame_.get(), pcm);
      av_frame_unref(frame_.get());
      if (!ok) return false;
    }
    if (rc != AVERROR(EAGAIN)) break;
    rc = avcodec_send_packet(decoder_.get(), packet_.get());
  }
  return rc >= 0 || *decoded;
}

HRESULT CQXAudioCodec::Decode(const WaveInput& in, bool chunk, std::vector<uint8_t>* pcm) {
  // A stated rate outside what sound is made at describes nothing to decode (0 is unknown).
  if (in.rate != 0 && (in.rate < kMinSampleRate || in.rate > static_cast<uint32_t>(kMaxSampleRate))) return E_FAIL;
  if (IsPcmTag(in.tag)) {
    AVFrame* f = frame_.get();
    if (!PcmFrame(in, f, &pcmWide_)) return E_FAIL;
    const bool ok = Resample(f, pcm);
    f->data[0] = nullptr;  // the frame does not own the input
    av_frame_unref(f);
    if (!ok) return E_FAIL;
    infoTag_ = static_cast<LONG>(in.tag);
    infoRate_ = static_cast<LONG>(in.rate);
    infoChannels_ = static_cast<LONG>(in.channels);
    infoBits_ = static_cast<LONG>(in.bits);
    infoAlign_ = static_cast<LONG>(in.blockAlign);
    infoBitrate_ = static_cast<LONG>(int64_t{in.avgBytes} * 8 / 1000);
    haveInfo_ = true;
    return S_OK;
  }
  if (!OpenDecoder(in)) return E_FAIL;
  if (in.payloadSize == 0) return S_OK;
  AVCodecContext* c = decoder_.get();
  if (chunk && !parser_) {
    // Codings without a frame cutter of FFmpeg's take each chunk as it comes.
    ParserPtr parser(av_parser_init(c->codec_id));
    CodecPtr context(parser ? avcodec_alloc_context3(nullptr) : nullptr);
    if (context) {
      context->codec_id = c->codec_id;
      parser_ = std::move(parser);
      parserContext_ = std::move(context);
    }
  }
  bool decoded = false, failed = false;
  int layer = 0;  // of MPEG audio: the layer bits of the last frame cut (1 is Layer III)
  if (parser_) {
    // A piece of a byte stream: cut into whole frames, the unfinished last one held back. The
    // frame cutter reads a little past the bytes it is given, so it gets a copy with room for
    // that behind it.
    if (in.payloadSize > 0x7FFFFFF0) return E_FAIL;
    padded_.assign(in.payload, in.payload + in.payloadSize);
    padded_.resize(in.payloadSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* at = padded_.data();
    size_t left = in.payloadSize;
    while (left > 0) {
      uint8_t* frame = nullptr;
      int frameSize = 0;
      const int used = av_parser_parse2(parser_.get(), parserContext_.get(), &frame, &frameSize, at,
                                        static_cast<int>(left), AV_NOPTS_VALUE,
                                        AV_NOPTS_VALUE, 0);
      if (used < 0) return E_FAIL;
      at += used;
      left -= static_cast<size_t>(used);
      if (frameSize <= 0) {
        if (used == 0) break;
        continue;
      }
      if (frameSize >= 4 && frame[0] == 0xFF && (frame[1] & 0xE0) == 0xE0) layer = (frame[1] >> 1) & 3;
      if (!DecodePacket(frame, static_cast<size_t>(frameSize), pcm, &decoded)) failed = true;
    }
    if (!decoded) return failed ? E_FAIL : S_OK;  // no whole frame yet
  } else if (!DecodePacket(in.payload, in.payloadSize, pcm, &decoded)) {
    return E_FAIL;
  }
  if (!decoded) return S_OK;
  // What the stream said of itself in its decoded frames.
  infoTag_ = static_cast<LONG>(in.tag);
  // MPEG audio is reported under the tag of the layer its frames carry.
  if (layer && (in.tag == QX_WAVE_MPEG || in.tag == QX_WAVE_MPEGLAYER3))
    infoTag_ = layer == 1 ? QX_WAVE_MPEGLAYER3 : QX_WAVE_MPEG;
  infoRate_ = c->sample_rate;
  infoChannels_ = c->ch_layout.nb_channels;
  infoMask_ = c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<LONG>(c->ch_layout.u.mask) : 0;
  infoBits_ = c->bits_per_raw_sample ? c->bits_per_raw_sample : av_get_bytes_per_sample(c->sample_fmt) * 8;
  infoAlign_ = c->block_align;
  infoBitrate_ = static_cast<LONG>(c->bit_rate / 1000);
  haveInfo_ = true;
  return S_OK;
}

HRESULT CQXAudioCodec::Convert(IUnknown* Input, IUnknown** Output) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Output) return E_POINTER;
  *Output = nullptr;
  if (!started_ || !prepared_) return E_UNEXPECTED;
  if (!Input && writing_) {
    // The end of the input: a coded format hands out what its encoder still holds.
    if (!encoder_ || ended_) return S_OK;
    std::vector<uint8_t> coded;
    if (!Encode(true, &coded)) return E_FAIL;
    return Hand(coded, nullptr, Output);
  }
  if (encoder_ && ended_) return E_UNEXPECTED;
  ComPtr<IQXMediaData> sample;
  if (!Input || FAILED(Input->QueryInterface(sample.put())) || !sample) return E_INVALIDARG;
  BYTE* data = nullptr;
  LONG size = 0, buffer = 0;
  sample->get_Buffer(&data);
  sample->get_DataSize(&size);
  sample->get_BufferSize(&buffer);
  WaveInput in;
  if (!data || size > buffer || !ReadWaveInput(data, static_cast<size_t>(std::max<LONG>(size, 0)), &in))
    return E_INVALIDARG;
  std::vector<uint8_t> pcm;
  HRESULT hr = Decode(in, false, &pcm);
  if (FAILED(hr) || pcm.empty()) return hr;
  if (writing_) ApplyGain(&pcm, encoder_ ? 16 : bits_);
  if (!encoder_) return Hand(pcm, sample.get(), Output);
  unencoded_.insert(unencoded_.end(), pcm.begin(), pcm.end());
  std::vector<uint8_t> coded;
  if (!Encode(false, &coded)) return E_FAIL;
  return Hand(coded, sample.get(), Output);
}

HRESULT CQXAudioCodec::Hand(const std::vector<uint8_t>& sound, IQXMediaData* input, IUnknown** Output) {
  if (sound.empty()) return S_OK;
  std::vector<uint8_t> header;
  double durationMs = 0;
  if (encoder_) {
    // The coded format's wave format structure; the duration is left open, as the bytes need
    // not end on a frame.
    const AVCodecContext* c = encoder_.get();
    header.assign(18, 0);
    qxbytes::LeWriter w(header.data(), header.size());
    LONG tag = 0;
    if (ComPtr<IQXAudioFormat> format = outputFormat_.As<IQXAudioFormat>()) format->get_FormatTag(&tag);
    const int64_t bytesPerSecond = c->bit_rate > 0 ? c->bit_rate / 8
                                   : c->frame_size > 0 && c->block_align > 0
                                       ? int64_t{c->block_align} * c->sample_rate / c->frame_size
                                       : int64_t{c->sample_rate} * c->ch_layout.nb_channels;
    w.U16(0, static_cast<uint16_t>(tag));
    w.U16(2, static_cast<uint16_t>(c->ch_layout.nb_channels));
    w.U32(4, static_cast<uint32_t>(c->sample_rate));
    w.U32(8, static_cast<uint32_t>(bytesPerSecond));
    w.U16(12, static_cast<uint16_t>(c->block_align > 0 ? c->block_align : 1));
    w.U16(14, static_cast<uint16_t>(c->bits_per_coded_sample));
  } else {
    header = QxPcmWaveHeader(static_cast<uint32_t>(rate_), static_cast<uint32_t>(channels_),
                             static_cast<uint32_t>(bits_), static_cast<uint32_t>(mask_));
    const size_t frameBytes = QxPcmBlockAlign(static_cast<uint32_t>(channels_), static_cast<uint32_t>(bits_));
    durationMs = static_cast<double>(sound.size() / frameBytes) * 1000.0 / rate_;
  }
  if (sound.size() + header.size() > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ComPtr<IQXAudioData> out = samples_.Make<IQXAudioData>();
  if (!out || FAILED(out->AllocateBuffer(static_cast<LONG>(header.size() + sound.size())))) return E_OUTOFMEMORY;
  BYTE* to = nullptr;
  out->get_Buffer(&to);
  if (!to) return E_OUTOFMEMORY;
  std::memcpy(to, header.data(), header.size());
  std::memcpy(to + header.size(), sound.data(), sound.size());
  VARIANT_BOOL has = VARIANT_FALSE;
  if (input) input->get_IsTimeStampExist(&has);
  if (has) {
    double ts = 0;
    input->get_TimeStamp(&ts);
    out->put_TimeStamp(ts);
  }
  if (!encoder_) out->put_Duration(durationMs);
  *Output = static_cast<IUnknown*>(out.Detach());
  return S_OK;
}

HRESULT CQXAudioCodec::DecodeBytes(SAFEARRAY* Input, SAFEARRAY** Output) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Output) return E_POINTER;
  *Output = nullptr;
  if (!started_) return E_UNEXPECTED;
  if (!Input || SafeArrayGetDim(Input) != 1 || SafeArrayGetElemsize(Input) != 1) return E_INVALIDARG;
  WaveInput in;
  if (!ReadWaveInput(static_cast<const uint8_t*>(Input->pvData), Input->rgsabound[0].cElements, &in))
    return E_INVALIDARG;
  std::vector<uint8_t> pcm;
  const HRESULT hr = Decode(in, true, &pcm);
  if (FAILED(hr) || pcm.empty()) return hr;
  *Output = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(pcm.size()));
  if (!*Output) return E_OUTOFMEMORY;
  std::memcpy((*Output)->pvData, pcm.data(), pcm.size());
  return S_OK;
}

HRESULT CQXAudioCodec::GetStreamInfo(IUnknown** Info) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Info) return E_POINTER;
  *Info = nullptr;
  if (!haveInfo_) return S_OK;
  ComPtr<CQXAudioStreamInfo> info = qxcom::MakeObject<CQXAudioStreamInfo>();
  if (!info) return E_OUTOFMEMORY;
  info->rate = infoRate_;
  info->bitrate = infoBitrate_;
  info->channels = infoChannels_;
  info->mask = infoMask_;
  info->bits = infoBits_;
  info->tag = infoTag_;
  info->align = infoAlign_;
  *Info = static_cast<IUnknown*>(static_cast<IQXAudioStreamInfo*>(info.Detach()));
  return S_OK;
}

}  // namespace family
