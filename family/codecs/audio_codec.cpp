#include "codecs/audio_codec.h"

#include <bit>
#include <cstring>

#include "qx/formatdesk.h"
#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "qxbytes/bytes.h"

namespace family {

using qxcom::ComPtr;

namespace {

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
    case QX_WAVE_AC3: return AV_CODEC_ID_AC3;
    case QX_WAVE_DTS: return AV_CODEC_ID_DTS;
    case QX_WAVE_QDESIGN_MUSIC: {
      static constexpr uint8_t kQdmc[4] = {'Q', 'D', 'M', 'C'};
      for (size_t i = 0; i + 4 <= in.extension.size(); ++i)
        if (std::memcmp(in.extension.data() + i, kQdmc, 4) == 0) return AV_CODEC_ID_QDMC;
      return AV_CODEC_ID_QDM2;
    }
    default: return AV_CODEC_ID_NONE;
  }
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
  swr_.reset();
  swrFormat_ = -1;
}

HRESULT CQXAudioCodec::Start(LONG Mode) {
  std::lock_guard<std::mutex> guard(lock_);
  if (Mode != QX_AUDIO_CODEC_DECODE && Mode != QX_AUDIO_CODEC_ENCODE) return E_INVALIDARG;
  if (Mode == QX_AUDIO_CODEC_ENCODE) {
    // Writing: the output format's PCM is what comes out. Coded output formats have no
    // encoder here.
    ComPtr<IQXAudioFormat> format = outputFormat_.As<IQXAudioFormat>();
    if (!format) return E_UNEXPECTED;
    LONG tag = 0, rate = 0, channels = 0, bits = 0, mask = 0;
    format->get_FormatTag(&tag);
    format->get_SampleRate(&rate);
    format->get_Channels(&channels);
    format->get_SampleSize(&bits);
    format->get_ChannelsMask(&mask);
    if (tag != QX_WAVE_PCM) return E_NOTIMPL;
    if (bits <= 0) bits = 16;
    if (rate <= 0 || channels <= 0 || channels > 64 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
      return E_INVALIDARG;
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    mask_ = mask;
    prepared_ = true;
  }
  QuietLog();
  if (!samples_ && !samples_.Init(CLSID_CQXAudioData)) return QX_E_CANNOT_CREATE_OBJECT;
  DropState();
  started_ = true;
  return S_OK;
}

HRESULT CQXAudioCodec::Prepare(LONG SampleRate, LONG Channels, LONG BitsPerSample, LONG ChannelsMask) {
  std::lock_guard<std::mutex> guard(lock_);
  if (BitsPerSample == 0) BitsPerSample = 16;
  if (SampleRate <= 0 || Channels <= 0 || Channels > 64 ||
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
  std::lock_guard<std::mutex> guard(lock_);
  DropState();
  return S_OK;
}

HRESULT CQXAudioCodec::SetOutputFormat(IUnknown* Format) {
  std::lock_guard<std::mutex> guard(lock_);
  ComPtr<IQXAudioFormat> audio;
  if (!Format || FAILED(Format->QueryInterface(audio.put())) || !audio) return E_INVALIDARG;
  outputFormat_ = Format;
  return S_OK;
}

HRESULT CQXAudioCodec::SetParameter(BSTR, VARIANT) { return S_OK; }

bool CQXAudioCodec::OpenDecoder(const WaveInput& in) {
  if (decoder_ && decoderTag_ == in.tag && decoderRate_ == in.rate && decoderChannels_ == in.channels &&
      decoderExtension_ == in.extension)
    return true;
  decoder_.reset();
  const AVCodecID id = DecoderOf(in);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!ctx || in.channels == 0 || in.channels > 64) return false;
  ctx->sample_rate = static_cast<int>(in.rate);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(in.channels));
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
  decoder_ = std::move(ctx);
  decoderTag_ = in.tag;
  decoderRate_ = in.rate;
  decoderChannels_ = in.channels;
  decoderExtension_ = in.extension;
  return true;
}

bool CQXAudioCodec::Resample(const AVFrame* f, std::vector<uint8_t>* pcm) {
  if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return true;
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

HRESULT CQXAudioCodec::Decode(const WaveInput& in, std::vector<uint8_t>* pcm) {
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
  av_packet_unref(packet_.get());
  if (in.payloadSize > 0x7FFFFFF0 || av_new_packet(packet_.get(), static_cast<int>(in.payloadSize)) < 0)
    return E_OUTOFMEMORY;
  std::memcpy(packet_->data, in.payload, in.payloadSize);
  int rc = avcodec_send_packet(decoder_.get(), packet_.get());
  bool decoded = false;
  for (;;) {
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) == 0) {
      decoded = true;
      const bool ok = Resample(frame_.get(), pcm);
      av_frame_unref(frame_.get());
      if (!ok) return E_FAIL;
    }
    if (rc != AVERROR(EAGAIN)) break;
    rc = avcodec_send_packet(decoder_.get(), packet_.get());
  }
  if (rc < 0 && !decoded) return E_FAIL;
  AVCodecContext* c = decoder_.get();
  infoTag_ = static_cast<LONG>(in.tag);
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
  std::lock_guard<std::mutex> guard(lock_);
  if (!Output) return E_POINTER;
  *Output = nullptr;
  if (!started_ || !prepared_) return E_UNEXPECTED;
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
  const HRESULT hr = Decode(in, &pcm);
  if (FAILED(hr) || pcm.empty()) return hr;
  const std::vector<uint8_t> header = QxPcmWaveHeader(static_cast<uint32_t>(rate_), static_cast<uint32_t>(channels_),
                                                      static_cast<uint32_t>(bits_), static_cast<uint32_t>(mask_));
  if (pcm.size() + header.size() > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ComPtr<IQXAudioData> out = samples_.Make<IQXAudioData>();
  if (!out || FAILED(out->AllocateBuffer(static_cast<LONG>(header.size() + pcm.size())))) return E_OUTOFMEMORY;
  BYTE* to = nullptr;
  out->get_Buffer(&to);
  if (!to) return E_OUTOFMEMORY;
  std::memcpy(to, header.data(), header.size());
  std::memcpy(to + header.size(), pcm.data(), pcm.size());
  VARIANT_BOOL has = VARIANT_FALSE;
  sample->get_IsTimeStampExist(&has);
  if (has) {
    double ts = 0;
    sample->get_TimeStamp(&ts);
    out->put_TimeStamp(ts);
  }
  const size_t frameBytes = QxPcmBlockAlign(static_cast<uint32_t>(channels_), static_cast<uint32_t>(bits_));
  out->put_Duration(static_cast<double>(pcm.size() / frameBytes) * 1000.0 / rate_);
  *Output = static_cast<IUnknown*>(out.Detach());
  return S_OK;
}

HRESULT CQXAudioCodec::DecodeBytes(SAFEARRAY* Input, SAFEARRAY** Output) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Output) return E_POINTER;
  *Output = nullptr;
  if (!started_) return E_UNEXPECTED;
  if (!Input || SafeArrayGetDim(Input) != 1 || SafeArrayGetElemsize(Input) != 1) return E_INVALIDARG;
  WaveInput in;
  if (!ReadWaveInput(static_cast<const uint8_t*>(Input->pvData), Input->rgsabound[0].cElements, &in))
    return E_INVALIDARG;
  std::vector<uint8_t> pcm;
  const HRESULT hr = Decode(in, &pcm);
  if (FAILED(hr) || pcm.empty()) return hr;
  *Output = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(pcm.size()));
  if (!*Output) return E_OUTOFMEMORY;
  std::memcpy((*Output)->pvData, pcm.data(), pcm.size());
  return S_OK;
}

HRESULT CQXAudioCodec::GetStreamInfo(IUnknown** Info) {
  std::lock_guard<std::mutex> guard(lock_);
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
