// The audio-file reader on FFmpeg: demultiplex (or cut the raw VOX file into packets), decode,
// convert to interleaved 16-bit PCM at the file's own rate and channels.
#include "components/audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "qxcom/oleauto.h"

namespace family {
namespace {

// The largest block ReadFile hands out at once.
constexpr size_t kMaxRead = size_t(64) << 20;
// Bytes of raw VOX per packet (two samples per byte).
constexpr int kVoxPacket = 1024;

// A snapshot: get_AudioInfo fills the public fields once under the reader's lock, so an object
// keeps its values, range mode included, after the file is closed or replaced.
class CAudioInfo : public qxcom::ComClass<CAudioInfo, IAudioInfo> {
 public:
  static constexpr const CLSID& kClsid = CLSID_AudioFile3;
  static constexpr const char16_t* kName = u"AudioInfo";
  HRESULT get_Duration(VARIANT* ms) override {
    if (!ms) return E_POINTER;
    CAudioFile3::PutTime(ms, durationMs, rangeMode);
    return S_OK;
  }
  HRESULT get_SampleRate(LONG* v) override { return Put(v, rate); }
  HRESULT get_Channels(LONG* v) override { return Put(v, channels); }
  HRESULT get_SampleSize(LONG* v) override { return Put(v, 16); }
  HRESULT get_ChannelsMask(LONG* v) override { return Put(v, mask); }
  HRESULT get_CompressRate(double* v) override {
    if (!v) return E_POINTER;
    *v = 1.0;
    return S_OK;
  }
  int64_t durationMs = 0;
  LONG rate = 0, channels = 0, mask = 0, rangeMode = 0;

 private:
  static HRESULT Put(LONG* to, LONG value) {
    if (!to) return E_POINTER;
    *to = value;
    return S_OK;
  }
};

bool IsWma(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMAVOICE || id == AV_CODEC_ID_WMALOSSLESS;
}

}  // namespace

CAudioFile3::~CAudioFile3() { Reset(); }

bool CAudioFile3::TimeOf(const VARIANT& v, int64_t* ms) {
  switch (v.vt) {
    case VT_I1: *ms = v.cVal; return true;
    case VT_UI1: *ms = v.bVal; return true;
    case VT_I2: *ms = v.iVal; return true;
    case VT_UI2: *ms = v.uiVal; return true;
    case VT_I4: case VT_INT: *ms = v.lVal; return true;
    case VT_UI4: case VT_UINT: *ms = v.ulVal; return true;
    case VT_I8: *ms = v.llVal; return true;
    case VT_UI8: *ms = int64_t(std::min<uint64_t>(v.ullVal, uint64_t(std::numeric_limits<int64_t>::max()))); return true;
    // Casting a non-finite or out-of-range double to an integer is undefined, so the first is
    // refused and the rest is limited to just inside the int64_t range. Fractions are cut: 1500.9
    // gives 1500.
    case VT_R4: case VT_R8: {
      const double d = v.vt == VT_R4 ? double(v.fltVal) : v.dblVal;
      if (!std::isfinite(d)) return false;
      *ms = int64_t(std::clamp(d, -9.0e18, 9.0e18));
      return true;
    }
    default: return false;
  }
}

void CAudioFile3::PutTime(VARIANT* v, int64_t ms, LONG mode) {
  VariantInit(v);
  if (mode == 1) {
    v->vt = VT_I8;
    v->llVal = ms;
  } else {
    v->vt = VT_I4;
    // Any mode but 1 gives 32 bits, so a longer time stops at the LONG limit instead of wrapping
    // to a negative one.
    v->lVal = LONG(std::clamp<int64_t>(ms, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  }
}

HRESULT CAudioFile3::put_VariantTypeRangeMode(LONG mode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  rangeMode_ = mode;
  return S_OK;
}

HRESULT CAudioFile3::put_wmaFormatEnabled(VARIANT_BOOL enabled) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  wma_ = enabled != VARIANT_FALSE;
  return S_OK;
}

// Zero or a negative rate cancels raw mode. OpenFile uses the setting up, so it has to be made
// again before each raw file.
HRESULT CAudioFile3::SetFormatVOX(LONG sampleRate) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  vox_ = sampleRate > 0 ? std::min<LONG>(sampleRate, 192000) : 0;
  return S_OK;
}

// Takes no lock itself; the methods that call it hold it. Clearing info_ sets the rate to 0, which
// is what IsOpen tests. The range mode, the WMA switch and a pending VOX rate survive, being
// settings and not file state.
void CAudioFile3::Reset() {
  swr_.reset();
  codec_.reset();
  input_.reset();
  if (voxFile_.is_open()) voxFile_.close();
  voxFile_.clear();
  stream_ = -1;
  info_ = {};
  pending_.clear();
  positionFrames_ = dropFrames_ = 0;
  ended_ = false;
}

HRESULT CAudioFile3::CloseFile() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Reset();
  return S_OK;
}

// Closes the current file first, so a failed open leaves nothing open. The decoder context stays
// in a local until the resampler is ready, and failures past the first open step use the comma
// form, which runs Reset and then returns the code.
HRESULT CAudioFile3::OpenFile(BSTR fileName) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Reset();
  QuietLog();
  const std::string path = fileName ? qxcom::ToUtf8(fileName) : std::string();
  const LONG vox = vox_;
  vox_ = 0;  // the setting serves this one open
  if (path.empty()) return QX_AUDIOFILE_E_OPEN;
  const AVCodec* codec = nullptr;
  CodecPtr ctx;
  if (vox > 0) {
    // Raw Dialogic ADPCM: no container, mono, two samples per byte.
    voxFile_.open(path, std::ios::binary);
    if (!voxFile_) return QX_AUDIOFILE_E_OPEN;
    voxFile_.seekg(0, std::ios::end);
    const int64_t bytes = int64_t(voxFile_.tellg());
    voxFile_.seekg(0);
    codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_OKI);
    if (!codec || bytes < 0) return Reset(), QX_AUDIOFILE_E_OPEN;
    ctx.reset(avcodec_alloc_context3(codec));
    if (!ctx) return Reset(), QX_AUDIOFILE_E_OPEN;
    ctx->sample_rate = vox;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // Two samples per byte in mono: 8000 bytes at 8000 Hz are 16000 samples, so 2000 ms.
    info_.durationMs = bytes * 2 * 1000 / vox;
  } else {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, FileUrl(path).c_str(), nullptr, nullptr) < 0) return QX_AUDIOFILE_E_OPEN;
    input_.reset(fmt);
    if (avformat_find_stream_info(fmt, nullptr) < 0) return Reset(), QX_AUDIOFILE_E_OPEN;
    stream_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return Reset(), QX_AUDIOFILE_E_NOSOUND;
    const AVStream* st = fmt->streams[stream_];
    if (IsWma(st->codecpar->codec_id) && !wma_) return Reset(), QX_AUDIOFILE_E_OPEN;
    codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return Reset(), QX_AUDIOFILE_E_OPEN;
    ctx.reset(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return Reset(), QX_AUDIOFILE_E_OPEN;
    ctx->pkt_timebase = st->time_base;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      info_.durationMs = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
      info_.durationMs = av_rescale(fmt->duration, 1000, AV_TIME_BASE);
  }
  ctx->thread_count = 1;
  // A rate or channel count of zero is refused here because later code divides by info_.rate and
  // by BlockAlign.
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0 || ctx->sample_rate <= 0 || ctx->ch_layout.nb_channels <= 0 ||
      ctx->ch_layout.nb_channels > 8)
    return Reset(), QX_AUDIOFILE_E_OPEN;
  AVChannelLayout layout{};
  UsableLayout(ctx->ch_layout, &layout);
  SwrContext* swr = nullptr;
  // Rate and layout are the same on both sides, so only the sample format changes and the frame
  // count is kept. The position and drop arithmetic counts on that.
  const bool ok = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, ctx->sample_rate, &layout, ctx->sample_fmt,
                                      ctx->sample_rate, 0, nullptr) >= 0 &&
                  swr_init(swr) >= 0;
  // A layout outside FFmpeg's native order has no plain channel mask and reports 0. The AND keeps
  // the value non-negative in a LONG.
  info_.mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? LONG(layout.u.mask & 0x7FFFFFFF) : 0;
  av_channel_layout_uninit(&layout);
  if (!ok) {
    swr_free(&swr);
    return Reset(), QX_AUDIOFILE_E_OPEN;
  }
  swr_.reset(swr);
  // A nonzero rate makes IsOpen true, so it is set after the steps that can refuse the file; an
  // allocation failure below undoes it.
  info_.rate = ctx->sample_rate;
  info_.channels = ctx->ch_layout.nb_channels;
  codec_ = std::move(ctx);
  packet_ = NewPacket();
  frame_ = NewFrame();
  if (!packet_ || !frame_) return Reset(), E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CAudioFile3::get_AudioInfo(IAudioInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!IsOpen()) return QX_AUDIOFILE_E_NOTOPEN;
  auto made = qxcom::MakeObject<CAudioInfo>();
  if (!made) return E_OUTOFMEMORY;
  made->durationMs = info_.durationMs;
  made->rate = info_.rate;
  made->channels = info_.channels;
  made->mask = info_.mask;
  made->rangeMode = rangeMode_;
  *info = made.Detach();
  return S_OK;
}

bool CAudioFile3::NextPacket(AVPacket* packet) {
  if (voxFile_.is_open()) {
    if (av_new_packet(packet, kVoxPacket) < 0) return false;
    const int64_t at = int64_t(voxFile_.tellg());
    voxFile_.read(reinterpret_cast<char*>(packet->data), kVoxPacket);
    const int got = int(voxFile_.gcount());
    if (got <= 0) {
      av_packet_unref(packet);
      return false;
    }
    // The last piece may be short: a 2500-byte file gives packets of 1024, 1024 and 452 bytes.
    av_shrink_packet(packet, got);
    packet->pts = at * 2;
    return true;
  }
  while (av_read_frame(input_.get(), packet) >= 0) {
    if (packet->stream_index == stream_) return true;
    av_packet_unref(packet);
  }
  return false;
}

// Grows pending_ by the resampler's upper bound, converts straight into the new tail, then cuts it
// to what was written. Dropping touches the new tail alone, not PCM already waiting.
void CAudioFile3::Append(const AVFrame* frame) {
  if (!FitResamplerInput(swr_, frame)) return;
  const int out = swr_get_out_samples(swr_.get(), frame->nb_samples);
  if (out <= 0) return;
  const size_t align = BlockAlign();
  const size_t old = pending_.size();
  pending_.resize(old + size_t(out) * align);
  uint8_t* to = pending_.data() + old;
  const int got = swr_convert(swr_.get(), &to, out, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  size_t bytes = got > 0 ? size_t(got) * align : 0;
  pending_.resize(old + bytes);
  if (dropFrames_ > 0 && bytes > 0) {
    // A drop can span several frames: with 1500 left and pieces of 1024, the first vanishes whole
    // and the second loses 476.
    const size_t drop = std::min<size_t>(size_t(dropFrames_) * align, bytes);
    pending_.erase(pending_.begin() + std::ptrdiff_t(old), pending_.begin() + std::ptrdiff_t(old + drop));
    dropFrames_ -= int64_t(drop / align);
  }
}

// Asks the decoder for output first and feeds it on EAGAIN, as one packet can give several frames
// or none. Whole decoded frames are appended, so pending_ may end above want; the surplus waits
// for the next read.
void CAudioFile3::DecodeUntil(size_t want) {
  while (pending_.size() < want && !ended_) {
    int r = avcodec_receive_frame(codec_.get(), frame_.get());
    if (r == 0) {
      Append(frame_.get());
      av_frame_unref(frame_.get());
      continue;
    }
    if (r == AVERROR_EOF) {
      ended_ = true;
      break;
    }
    if (r != AVERROR(EAGAIN)) {
      ended_ = true;
      break;
    }
    if (NextPacket(packet_.get())) {
      avcodec_send_packet(codec_.get(), packet_.get());  // a broken packet is skipped
      av_packet_unref(packet_.get());
    } else {
      // A null packet starts draining: the decoder gives out the frames it holds, then
      // AVERROR_EOF, which sets ended_.
      avcodec_send_packet(codec_.get(), nullptr);
    }
  }
}

// Needs an open file and the lock held. The target is a sample frame: 1500 ms at 44100 Hz is frame
// 66150. Clearing ended_ lets reading resume after the end was reached.
void CAudioFile3::Seek(int64_t ms) {
  ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(info_.durationMs, 0));
  const int64_t target = ms * info_.rate / 1000;
  pending_.clear();
  ended_ = false;
  // Discards frames from the old place and takes a drained decoder out of its end state, in which
  // it accepts no packets.
  avcodec_flush_buffers(codec_.get());
  if (voxFile_.is_open()) {
    // The decoder starts afresh at the byte holding the target sample.
    voxFile_.clear();
    voxFile_.seekg(std::streamoff(target / 2));
    positionFrames_ = target;
    // Target 12001 starts at byte 6000, whose first sample is 12000, so one sample has to be
    // dropped.
    dropFrames_ = target % 2;
    return;
  }
  const AVStream* st = input_->streams[stream_];
  const int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, st->time_base) +
                     (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
  // Seeking backward aims at or before the target, which leaves a surplus that can be dropped. If
  // it fails, the stream's start is tried and the surplus is just longer.
  if (av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
    av_seek_frame(input_.get(), stream_, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0, AVSEEK_FLAG_BACKWARD);
  // Decode from the point the demuxer reached and drop what lies before the target: the first
  // frame's time tells how far that is.
  positionFrames_ = target;
  dropFrames_ = 0;
  int r = 0;
  // Feeds the decoder until its first frame comes out. When the input runs dry the null packet
  // leads to AVERROR_EOF, so the seek ends with ended_ set and nothing pending.
  while (true) {
    r = avcodec_receive_frame(codec_.get(), frame_.get());
    if (r == 0) break;
    if (r != AVERROR(EAGAIN)) {
      ended_ = true;
      return;
    }
    if (!NextPacket(packet_.get())) {
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
  int64_t pts = frame_->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame_->pts;
  const int64_t start = pts == AV_NOPTS_VALUE
                            ? target
                            : av_rescale_q(pts - (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0),
                                           st->time_base, AVRational{1, info_.rate});
  // With the target at 66150 and a first frame at 44100, 22050 frames are dropped. A frame that
  // starts after the target, or has no time, drops none.
  dropFrames_ = std::max<int64_t>(0, target - start);
  Append(frame_.get());
  av_frame_unref(frame_.get());
}

HRESULT CAudioFile3::SeekFileToMs(VARIANT Time, LONG Origin, VARIANT* CurrentTime) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!IsOpen()) return QX_AUDIOFILE_E_NOTOPEN;
  int64_t ms = 0;
  if (!TimeOf(Time, &ms)) return E_INVALIDARG;
  // positionFrames_ counts what the caller has read, not what is decoded ahead, so a relative seek
  // starts from the caller's place.
  const int64_t here = positionFrames_ * 1000 / info_.rate;
  int64_t target = 0;
  switch (Origin) {
    case kSeekFromStart: target = ms; break;
    case kSeekFromCurrent: target = here + ms; break;
    case kSeekFromEnd: target = info_.durationMs + ms; break;
    default: return E_INVALIDARG;
  }
  Seek(target);
  // Reports the place reached after clamping and rounding: 1001 ms at 44100 Hz is frame 44144,
  // which reads back as 1000 ms.
  if (CurrentTime) PutTime(CurrentTime, positionFrames_ * 1000 / info_.rate, rangeMode_);
  return S_OK;
}

// Hands out whole sample frames, so for 16-bit stereo a size of 1023 becomes 1020. The end of the
// sound, or a size under one frame, gives an empty array with S_OK.
HRESULT CAudioFile3::ReadFile(LONG size, SAFEARRAY** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!IsOpen()) return QX_AUDIOFILE_E_NOTOPEN;
  const size_t align = BlockAlign();
  size_t want = size > 0 ? std::min(size_t(size), kMaxRead) / align * align : 0;
  if (want > 0) DecodeUntil(want);
  want = std::min(want, pending_.size() / align * align);
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(want));
  if (!array) return E_OUTOFMEMORY;
  if (want > 0) {
    void* to = nullptr;
    SafeArrayAccessData(array, &to);
    std::memcpy(to, pending_.data(), want);
    SafeArrayUnaccessData(array);
    // Removed after the copy, so a failed array allocation above loses no sound. The position
    // moves along to stay that of pending_'s first byte.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(want));
    positionFrames_ += int64_t(want / align);
  }
  *data = array;
  return S_OK;
}

}  // namespace family
