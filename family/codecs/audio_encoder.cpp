/*
 * Turns PCM samples into AAC packets through three stages: a resampler that yields planar float, a
 * sample queue that regroups input of any length into 1024-sample frames, and the FFmpeg encoder.
 * Calls go SetFormatTag and SetFormat, then Start, then PutSamples and GetPackets in turn, with a
 * null PutSamples at the end. Finished packets gather in `pending_` until GetPackets joins them
 * into one buffer. The public methods that touch this state hold `lock_`, and the private ones
 * rely on their caller holding it.
 */
#include "codecs/audio_encoder.h"

#include <cstring>

#include "codecs/audio_codec.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"

namespace family {

using qxcom::ComPtr;

namespace {

// Samples per channel in one frame. Start refuses an encoder with another frame size, because the
// queue threshold and the duration in GetPackets both rest on this number.
constexpr int kAacFrame = 1024;

int SampleRateIndex(int rate) {
  // The position in this table is the frequency index written into the ADTS header, so the order
  // is fixed: 44100 gives 4, 48000 gives 3.
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

// A 7-byte ADTS header (no CRC) for an AAC LC frame of `payload` bytes.
void AppendAdts(int rateIndex, int channels, size_t payload, std::vector<uint8_t>* out) {
  // The length field counts the header too and is 13 bits wide, split over three bytes. A payload
  // of 200 gives 207: the top two bits are 0, the middle byte is 207 >> 3 = 25, and the low three
  // bits are 7.
  const size_t length = payload + 7;
  const int profile = 1;  // LC, less one
  out->push_back(0xFF);
  out->push_back(0xF1);
  // The channel configuration straddles two bytes: its high bit ends this one, its low two bits
  // start the next. Stereo at 44100 gives 0x40 | 0x10 | 0 = 0x50 here and 0x80 as the base of the
  // next byte.
  out->push_back(static_cast<uint8_t>(profile << 6 | rateIndex << 2 | (channels >> 2 & 1)));
  out->push_back(static_cast<uint8_t>((channels & 3) << 6 | (length >> 11 & 3)));
  out->push_back(static_cast<uint8_t>(length >> 3 & 0xFF));
  // The low five bits here and the high six of the next byte are the buffer fullness, all ones for
  // variable rate. The final two zero bits mean one AAC block per header.
  out->push_back(static_cast<uint8_t>((length & 7) << 5 | 0x1F));
  out->push_back(0xFC);
}

}  // namespace

HRESULT CQXAudioEncoder::SetFormatTag(LONG FormatTag) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (FormatTag != QX_WAVE_AAC) return E_NOTIMPL;
  tag_ = FormatTag;
  return S_OK;
}

HRESULT CQXAudioEncoder::SetFormat(IUnknown* Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXAudioFormat> audio;
  if (!Format || FAILED(Format->QueryInterface(audio.put())) || !audio) return E_INVALIDARG;
  // Zeros make a value that is not filled in fail the range check below, except the bitrate, where
  // 0 selects the default in Start.
  LONG rate = 0, channels = 0, bitrate = 0;
  audio->get_SampleRate(&rate);
  audio->get_Channels(&channels);
  audio->get_Bitrate(&bitrate);
  // ADTS carries channel configurations 1 to 7: 1 to 6 channels, and 7 standing for eight (7.1).
  if (SampleRateIndex(rate) < 0 || channels < 1 || channels > 8 || channels == 7) return E_INVALIDARG;
  rate_ = rate;
  channels_ = channels;
  bitrate_ = bitrate;
  return S_OK;
}

HRESULT CQXAudioEncoder::Start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // `rate_` stays 0 until SetFormat has accepted a format, so this demands both setters before the
  // first Start.
  if (tag_ != QX_WAVE_AAC || rate_ <= 0) return E_UNEXPECTED;
  QuietLog();
  if (!samples_ && !samples_.Init(CLSID_CQXPacketsAudioData)) return QX_E_CANNOT_CREATE_OBJECT;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  CodecPtr c(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!c) return E_FAIL;
  c->sample_rate = rate_;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, channels_);
  // Without a bitrate each channel gets 64000 bits per second, so stereo runs at 128000.
  c->bit_rate = bitrate_ > 0 ? bitrate_ : 64000 * channels_;
  c->profile = FF_PROFILE_AAC_LOW;
  c->thread_count = 1;
  if (avcodec_open2(c.get(), codec, nullptr) < 0 || c->frame_size != kAacFrame) return E_FAIL;
  // The converter's output is the encoder's input; its input is set by the first samples.
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &c->ch_layout, AV_SAMPLE_FMT_FLTP, rate_, &c->ch_layout, AV_SAMPLE_FMT_S16, rate_, 0,
                          nullptr) < 0 ||
      swr_init(raw) < 0) {
    // `raw` belongs to no smart pointer yet and has to be freed by hand on this path.
    swr_free(&raw);
    return E_FAIL;
  }
  swr_.reset(raw);
  // Room for four frames to begin with; PutSamples enlarges the queue when a larger input arrives.
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_, kAacFrame * 4));
  if (!fifo_) return E_OUTOFMEMORY;
  // Set last, since PutSamples takes a non-null `ctx_` as the sign that the converter and queue
  // exist too.
  ctx_ = std::move(c);
  pending_.clear();
  drained_ = false;
  return S_OK;
}

HRESULT CQXAudioEncoder::PutSamples(IUnknown* Input) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Once the input has been ended, only another Start makes the encoder accept samples again.
  if (!ctx_ || drained_) return E_UNEXPECTED;
  if (!Input) return Drain() ? S_OK : E_FAIL;
  ComPtr<IQXMediaData> sample;
  if (!Input || FAILED(Input->QueryInterface(sample.put())) || !sample) return E_INVALIDARG;
  BYTE* data = nullptr;
  LONG size = 0, buffer = 0;
  sample->get_Buffer(&data);
  sample->get_DataSize(&size);
  sample->get_BufferSize(&buffer);
  WaveInput in;
  if (!data || size < 0 || size > buffer || !ReadWaveInput(data, static_cast<size_t>(size), &in)) return E_INVALIDARG;
  AVFrame* f = input_.get();
  if (!PcmFrame(in, f, &wide_)) return E_INVALIDARG;
  // Failures below are kept in `hr` instead of returned at once, so that `f` lets go of the input
  // on each path.
  HRESULT hr = S_OK;
  if (f->nb_samples > 0) {
    if (!FitResamplerInput(swr_, f)) {
      hr = E_INVALIDARG;
    } else {
      // Converted straight into the queue's room.
      const int room = swr_get_out_samples(swr_.get(), f->nb_samples);
      const int have = av_audio_fifo_size(fifo_.get());
      if (room < 0 || av_audio_fifo_realloc(fifo_.get(), have + room) < 0) {
        hr = E_OUTOFMEMORY;
      } else {
        FramePtr out = NewFrame();
        out->format = AV_SAMPLE_FMT_FLTP;
        out->nb_samples = room;
        av_channel_layout_copy(&out->ch_layout, &ctx_->ch_layout);
        out->sample_rate = rate_;
        const int made = av_frame_get_buffer(out.get(), 0) < 0
                             ? -1
                             : swr_convert(swr_.get(), out->extended_data, room,
                                           const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (made < 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out->extended_data), made) < made)
          hr = E_FAIL;
      }
    }
  }
  f->data[0] = nullptr;  // the frame does not own the input
  av_frame_unref(f);
  if (FAILED(hr)) return hr;
  return EncodeWhole() ? S_OK : E_FAIL;
}

// With 2500 samples queued this encodes two frames and leaves 452 for the next PutSamples or for
// Drain.
bool CQXAudioEncoder::EncodeWhole() {
  while (av_audio_fifo_size(fifo_.get()) >= kAacFrame)
    if (!EncodeFrame(kAacFrame)) return false;
  return true;
}

bool CQXAudioEncoder::EncodeFrame(int samples) {
  AVFrame* f = frame_.get();
  // The encoder may still hold a reference to the previous frame's buffer, so each frame gets a
  // new one instead of being overwritten.
  av_frame_unref(f);
  f->format = AV_SAMPLE_FMT_FLTP;
  f->nb_samples = samples;
  f->sample_rate = rate_;
  av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout);
  if (av_frame_get_buffer(f, 0) < 0 ||
      av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), samples) < samples ||
      avcodec_send_frame(ctx_.get(), f) < 0)
    return false;
  return TakePackets();
}

bool CQXAudioEncoder::TakePackets() {
  const int rateIndex = SampleRateIndex(rate_);
  for (;;) {
    const int rc = avcodec_receive_packet(ctx_.get(), packet_.get());
    // Neither code is a failure: EAGAIN means the encoder wants more input first, EOF that it is
    // fully drained. One frame sent may therefore yield no packet at all.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    std::vector<uint8_t> p;
    p.reserve(static_cast<size_t>(packet_->size) + 7);
    AppendAdts(rateIndex, channels_ == 8 ? 7 : channels_, static_cast<size_t>(packet_->size), &p);
    p.insert(p.end(), packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
    pending_.push_back(std::move(p));
  }
}

bool CQXAudioEncoder::Drain() {
  // The samples short of a whole frame go as a shorter last frame; then the encoder gives up
  // the frames it holds back.
  drained_ = true;
  const int rest = av_audio_fifo_size(fifo_.get());
  if (rest > 0 && !EncodeFrame(rest)) return false;
  // A null frame switches the encoder to draining, after which TakePackets reads until EOF.
  return avcodec_send_frame(ctx_.get(), nullptr) >= 0 && TakePackets();
}

HRESULT CQXAudioEncoder::GetPackets(IUnknown** Output) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Output) return E_POINTER;
  *Output = nullptr;
  // Nothing ready is a success with a null output, so callers must test the pointer and not just
  // the result.
  if (pending_.empty()) return S_OK;
  // A wave format header of the coded sound, then the packets back to back.
  std::vector<uint8_t> header(18, 0);
  const uint32_t bytesPerSecond = static_cast<uint32_t>(ctx_ ? ctx_->bit_rate / 8 : 0);
  // Multi-byte fields are little-endian: 44100 is 0xAC44 and is stored as 44 AC 00 00. The
  // trailing values are block alignment 1, 16 bits per sample and no extra bytes.
  const uint8_t head[18] = {static_cast<uint8_t>(QX_WAVE_AAC & 0xFF), static_cast<uint8_t>(QX_WAVE_AAC >> 8),
                            static_cast<uint8_t>(channels_), 0,
                            static_cast<uint8_t>(rate_), static_cast<uint8_t>(rate_ >> 8),
                            static_cast<uint8_t>(rate_ >> 16), static_cast<uint8_t>(rate_ >> 24),
                            static_cast<uint8_t>(bytesPerSecond), static_cast<uint8_t>(bytesPerSecond >> 8),
                            static_cast<uint8_t>(bytesPerSecond >> 16), static_cast<uint8_t>(bytesPerSecond >> 24),
                            1, 0, 16, 0, 0, 0};
  std::memcpy(header.data(), head, 18);
  size_t total = header.size();
  for (const auto& p : pending_) total += p.size();
  if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;
  ComPtr<IQXPacketsAudioData> out = samples_.Make<IQXPacketsAudioData>();
  BYTE* to = nullptr;
  if (!out || FAILED(out->AllocateBuffer(static_cast<LONG>(total)))) return E_OUTOFMEMORY;
  out->get_Buffer(&to);
  if (!to) return E_OUTOFMEMORY;
  std::memcpy(to, header.data(), header.size());
  size_t at = 0;
  for (const auto& p : pending_) {
    // Offsets count from the first packet, not from the buffer's start. Packets of 207 and 150
    // bytes are registered at 0 and 207 but copied to 18 and 225.
    out->AddPacket(static_cast<LONG>(at));
    std::memcpy(to + header.size() + at, p.data(), p.size());
    at += p.size();
  }
  out->put_DataSize(static_cast<LONG>(total));
  // In milliseconds, each packet counting as 1024 samples: three packets at 48000 Hz give 64.
  out->put_Duration(static_cast<double>(pending_.size()) * kAacFrame * 1000.0 / rate_);
  // Cleared only after the copy has succeeded; the error returns above leave the packets for
  // another call.
  pending_.clear();
  *Output = static_cast<IUnknown*>(out.Detach());
  return S_OK;
}

// Accepts any name and value and ignores them.
HRESULT CQXAudioEncoder::SetParameter(BSTR, VARIANT) { return S_OK; }

}  // namespace family
