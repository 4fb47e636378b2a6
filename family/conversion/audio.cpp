// The audio path of a run: the audio encoder, resampling, cutting at the begin time and the
// sample queue in front of the encoder.
#include "conversion/job.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace family::convert {

namespace {

// The rate of `list` (0-terminated) nearest to `want`.
int NearestRate(const int* list, int want) {
  // The list needs at least one rate before its 0. On a tie the earlier entry stays, since only a
  // strictly smaller distance replaces it: 32000 against 44100, 22050, 11025 gives 22050 (9950
  // away, not 12100).
  int best = list[0];
  for (const int* r = list; *r; ++r)
    if (std::abs(*r - want) < std::abs(best - want)) best = *r;
  return best;
}

}  // namespace

LONG Job::OpenAudioEncoder() {
  // A run without sound succeeds here and leaves audioEnc_ empty.
  if (audioIndex_ < 0) return QX_CONVERT_OK;
  const AVCodec* codec = nullptr;
  switch (s_.audioEncoder) {
    case AudioEncoderKind::Mp3: codec = avcodec_find_encoder_by_name("libmp3lame"); break;
    case AudioEncoderKind::Aac: codec = avcodec_find_encoder(AV_CODEC_ID_AAC); break;
    case AudioEncoderKind::Pcm: codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE); break;
  }
  if (!codec) return QX_CONVERT_ENCODER_UNAVAILABLE;
  const AVCodecContext* dec = audioDec_.Context();
  if (s_.sampleRate < 0 || s_.sampleRate > 192000 || s_.channels < 0 || s_.audioBitrate < 0)
    return QX_CONVERT_BAD_AUDIO_FORMAT;
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return QX_CONVERT_INTERNAL;
  int rate = s_.sampleRate > 0 ? s_.sampleRate : dec->sample_rate;
  // FLV carries MP3 and PCM only at these rates; AAC says its own.
  static const int kFlvRates[] = {44100, 22050, 11025, 0};
  if (s_.audioEncoder != AudioEncoderKind::Aac) rate = NearestRate(kFlvRates, rate);
  if (codec->supported_samplerates) rate = NearestRate(codec->supported_samplerates, rate);
  // A source with more than two channels is mixed down to stereo by the resampler.
  const int channels = std::clamp(s_.channels > 0 ? s_.channels : dec->ch_layout.nb_channels, 1, 2);
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  // The resampler's output, the queue and the encoder's frames all use this one format.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  c->bit_rate = s_.audioBitrate > 0 ? s_.audioBitrate : 128000;
  c->time_base = {1, rate};
  c->thread_count = 1;
  // The flag only counts if set before avcodec_open2, and it is taken from out_, so the output has
  // to be open by then for it to be set.
  if (out_ && (out_->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;

  AVChannelLayout inLayout{};
  UsableLayout(dec->ch_layout, &inLayout);
  SwrContext* swr = nullptr;
  const int set = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &inLayout, dec->sample_fmt,
                                      dec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (set < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return QX_CONVERT_AUDIO_UNUSABLE;
  }
  swr_.reset(swr);
  // 8192 samples is only the starting size; the queue grows when a write needs more.
  fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, channels, 8192));
  if (!fifo_) return QX_CONVERT_INTERNAL;
  // The part's length in output samples: 1000 ms to 3500 ms at 44100 Hz gives 110250.
  if (endKnown_) audioTarget_ = std::llround((endMs_ - beginMs_) / 1000.0 * rate);
  else audioTarget_ = std::numeric_limits<int64_t>::max();
  // Handed over last, so audioEnc_ is set only once the resampler and queue exist too.
  audioEnc_ = std::move(c);
  return QX_CONVERT_OK;
}


// Cuts the queue into encoder-sized frames. Without `last`, a remainder shorter than a frame waits
// for the next call: 2500 queued samples at a frame size of 1152 give two frames and leave 196.
LONG Job::DrainAudioFifo(bool last, const std::function<bool(Item)>& sink) {
  AVCodecContext* enc = audioEnc_.get();
  // A frame size of 0 means the encoder takes blocks of any length.
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  const bool smallLast = (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) || enc->frame_size == 0;
  while (av_audio_fifo_size(fifo_.get()) >= frameSize || (last && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int have = av_audio_fifo_size(fifo_.get());
    const int take = std::min(have, frameSize);
    FramePtr frame = NewFrame();
    if (!frame) return QX_CONVERT_INTERNAL;
    // An encoder that refuses a short final frame gets a full one, padded with silence.
    frame->nb_samples = take < frameSize && !smallLast ? frameSize : take;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      return QX_CONVERT_INTERNAL;
    // Silence goes in first; the read below then overwrites the first `take` samples.
    if (frame->nb_samples > take)
      av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, enc->ch_layout.nb_channels, enc->sample_fmt);
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), take);
    // The encoder's time base is one sample, so the running sample count is the timestamp.
    frame->pts = audioOut_;
    audioOut_ += frame->nb_samples;
    if (!sink(Item{false, std::move(frame)})) return kConversionStopped;
  }
  return QX_CONVERT_OK;
}

// Cuts, resamples and queues one decoded block, then passes on the full frames. `done` is only
// ever set to true, so the caller must start it as false.
LONG Job::FeedAudio(AVFrame* decoded, const std::function<bool(Item)>& sink, bool* done) {
  const uint8_t** data = const_cast<const uint8_t**>(decoded->extended_data);
  int count = decoded->nb_samples;
  std::vector<const uint8_t*> shifted;
  {
    // Sound before the begin time is cut, sample-exact.
    const double t = src_->TimeMs(audioIndex_, decoded->best_effort_timestamp);
    const int rate = decoded->sample_rate > 0 ? decoded->sample_rate : audioDec_.Context()->sample_rate;
    // With a begin time of 1000 ms, a block at 990 ms and 48000 Hz, 480 samples go. A block
    // starting later gives a negative count, clamped to 0 below.
    int skip = static_cast<int>(std::llround((beginMs_ - t) * rate / 1000.0));
    if (audioIn_ > 0) skip = 0;  // once started the sound runs on
    skip = std::clamp(skip, 0, count);
    if (skip == count) return QX_CONVERT_OK;
    if (skip > 0) {
      const auto fmt = static_cast<AVSampleFormat>(decoded->format);
      const int bps = av_get_bytes_per_sample(fmt);
      const bool planar = av_sample_fmt_is_planar(fmt);
      const int planes = planar ? decoded->ch_layout.nb_channels : 1;
      // Planar sound has one pointer per channel, each moved by single samples; interleaved sound
      // has one pointer, moved by whole sample groups, 4 bytes for 16-bit stereo.
      const int step = planar ? bps : bps * decoded->ch_layout.nb_channels;
      for (int p = 0; p < planes; ++p) shifted.push_back(data[p] + static_cast<ptrdiff_t>(skip) * step);
      data = shifted.data();
      count -= skip;
    }
  }
  if (!FitResamplerInput(swr_, decoded)) return QX_CONVERT_OK;  // sound that cannot be converted is left out
  // An upper bound that includes what the resampler still holds from earlier blocks.
  const int capacity = swr_get_out_samples(swr_.get(), count);
  if (capacity <= 0) return QX_CONVERT_OK;
  uint8_t** buffer = nullptr;
  if (av_samples_alloc_array_and_samples(&buffer, nullptr, audioEnc_->ch_layout.nb_channels, capacity,
                                         audioEnc_->sample_fmt, 0) < 0)
    return QX_CONVERT_INTERNAL;
  int n = swr_convert(swr_.get(), buffer, capacity, data, count);
  LONG result = QX_CONVERT_OK;
  if (n > 0) {
    const int64_t room = audioTarget_ - audioIn_;
    // Reaching the target exactly also ends the sound; anything beyond it is dropped, so with room
    // for 300, a block of 1152 is cut to 300.
    if (n >= room) {
      n = static_cast<int>(std::max<int64_t>(room, 0));
      *done = true;
    }
    if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer), n) < n) result = QX_CONVERT_INTERNAL;
    audioIn_ += n;
  }
  // The samples and the pointer array are separate allocations, and both are freed before an error
  // is returned.
  av_freep(&buffer[0]);
  av_freep(&buffer);
  if (result != QX_CONVERT_OK) return result;
  return DrainAudioFifo(false, sink);
}


}  // namespace family::convert
