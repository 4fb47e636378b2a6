/*
 * Encodes uncompressed frames with FFmpeg into compressed Framekit frames. Open checks the format
 * and prepares the codec. Put gives each frame a rising whole-millisecond stamp and files the
 * caller's exact time and duration in held_ under it; Drain looks them up again when the packet
 * comes out and queues the finished frame for Take. H.264 packets are rewritten with length
 * prefixes on the way. A null frame ends the input, and after that only another Open lets frames
 * in again.
 */
#include "codecs/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>


namespace family {

using qxcom::ComPtr;

// CQXVideoCodec::SetFormat also uses this to tell whether a format without a decoder can at least
// be encoded.
AVCodecID VideoEncoderFor(LONG codecType) {
  switch (codecType) {
    case 1: return AV_CODEC_ID_MPEG4;
    case 4: return AV_CODEC_ID_H263;
    case 8: return AV_CODEC_ID_H264;
    case 261: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_NONE;
  }
}

namespace {

// Annex B start-code units as 4-byte length-prefixed units.
std::vector<uint8_t> LengthPrefixed(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  auto startAt = [&](size_t i) -> size_t {  // the length of a start code at i, or 0
    // The scan runs from left to right and so meets a four-byte code at its first zero, which
    // keeps that zero out of the unit before.
    if (i + 3 <= n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return 3;
    if (i + 4 <= n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1) return 4;
    return 0;
  };
  size_t i = 0;
  while (i < n && !startAt(i)) ++i;
  // The bytes 00 00 00 01 67 42 00 00 00 01 68 become 00 00 00 02 67 42 and 00 00 00 01 68. Bytes
  // ahead of the first start code are dropped, and so are empty units.
  while (i < n) {
    const size_t begin = i + startAt(i);
    size_t end = begin;
    while (end < n && !startAt(end)) ++end;
    // Zeros are trimmed only where another start code follows; the last unit keeps its bytes up to
    // the end of the data.
    size_t last = end;
    while (last > begin && p[last - 1] == 0 && end < n) --last;  // zeros before the next start code
    const uint32_t length = static_cast<uint32_t>(last - begin);
    if (length > 0) {
      const uint8_t be[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
      out.insert(out.end(), be, be + 4);
      out.insert(out.end(), p + begin, p + last);
    }
    i = end;
  }
  return out;
}

}  // namespace

bool PictureEncoder::Open(LONG codecType, IQXVideoFormat* format, const SampleMaker& frames) {
  ctx_.reset();
  ready_.clear();
  held_.clear();
  ended_ = false;
  nextPts_ = 0;
  nextTime_ = 0;
  id_ = VideoEncoderFor(codecType);
  // Asked for by name, because FFmpeg can have several H.264 encoders and the preset set below is
  // one of libx264's.
  const AVCodec* codec = id_ == AV_CODEC_ID_H264 ? avcodec_find_encoder_by_name("libx264")
                         : id_ == AV_CODEC_ID_NONE ? nullptr
                                                   : avcodec_find_encoder(id_);
  if (!codec || !format) return false;
  LONG w = 0, h = 0, bitrate = 0;
  double rate = 0;
  format->get_Width(&w);
  format->get_Height(&h);
  format->get_Bitrate(&bitrate);
  format->get_FrameRate(&rate);
  format->get_fccHandler(&fcc_);
  // 4:2:0 pictures of even size, as every encoder here takes them.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (w & 1) || (h & 1)) return false;
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return false;
  // Used for frames that bring no usable duration: a rate of 25 gives 40 ms, the same as the
  // fallback without a rate.
  frameMs_ = rate > 0.001 ? 1000.0 / rate : 40.0;
  c->width = w;
  c->height = h;
  c->pix_fmt = id_ == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  // Time stamps in milliseconds; the frame rate guides the rate control.
  c->time_base = AVRational{1, 1000};
  c->framerate = rate > 0.001 ? av_d2q(rate, 100000) : AVRational{25, 1};
  c->bit_rate = bitrate > 0 ? bitrate : 1000000;
  // A key frame at least every ten seconds: 250 frames at a rate of 25.
  c->gop_size = std::max(1, static_cast<int>(std::lround(rate > 0.001 ? rate * 10 : 250)));
  // Frames come out in their own order: the writer's tables keep the order they arrive in.
  c->max_b_frames = 0;
  c->thread_count = 1;
  AVDictionary* options = nullptr;
  if (id_ == AV_CODEC_ID_H264) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "bf", "0", 0);
  }
  const int opened = avcodec_open2(c.get(), codec, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether opening
  // succeeded or not.
  av_dict_free(&options);
  if (opened < 0) return false;
  ctx_ = std::move(c);
  frames_ = &frames;
  return true;
}

bool PictureEncoder::Put(IQXUncompressedVideoFrame* frame) {
  if (!ctx_) return false;
  if (!frame) {
    // The end mark is sent once; a repeated call just drains again.
    if (!ended_) avcodec_send_frame(ctx_.get(), nullptr);
    ended_ = true;
    return Drain();
  }
  if (ended_) return false;
  FramePtr view = NewFrame();
  // The context is opened for one picture size, so a frame of another size is refused, not scaled.
  if (!view || !ViewOfFrame(frame, view.get()) || view->width != ctx_->width || view->height != ctx_->height)
    return false;
  // Rows shorter than the picture would be read past their end.
  for (int p = 0; p < 3; ++p)
    if (std::abs(view->linesize[p]) < (p ? view->width / 2 : view->width)) return false;
  view->format = ctx_->pix_fmt;
  VARIANT_BOOL has = VARIANT_FALSE;
  double time = 0, duration = 0;
  frame->get_IsTimeStampExist(&has);
  if (has) frame->get_TimeStamp(&time);
  frame->get_Duration(&duration);
  // The negated comparison catches NaN as well as zero and negative durations.
  if (!(duration > 0) || !std::isfinite(duration)) duration = frameMs_;
  // A frame without a time stamp follows the one before. The encoder counts whole milliseconds
  // and wants them rising; the coded frame gets the caller's own time back, so that frames
  // lasting a fraction of a millisecond neither drift nor jitter.
  const double stamp = has != VARIANT_FALSE && std::isfinite(time) ? time : nextTime_;
  // Frames at 0, 0.4 and 0.8 ms round to 0, 0 and 1 but are raised to 0, 1 and 2, while held_
  // keeps the exact times.
  const double rounded = std::clamp(std::round(stamp), static_cast<double>(nextPts_), 4.0e18);
  const auto pts = static_cast<int64_t>(rounded);
  nextPts_ = pts + 1;
  nextTime_ = stamp + duration;
  view->pts = pts;
  // Filed before sending, since the Drain below may already receive this frame's packet.
  held_[pts] = {stamp, duration};
  if (avcodec_send_frame(ctx_.get(), view.get()) < 0) return false;
  return Drain();
}

bool PictureEncoder::Drain() {
  for (;;) {
    const int rc = avcodec_receive_packet(ctx_.get(), packet_.get());
    // Neither is an error: the encoder wants another frame, or everything has come out.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    std::vector<uint8_t> annexB;
    const uint8_t* data = packet_->data;
    size_t size = static_cast<size_t>(packet_->size);
    if (id_ == AV_CODEC_ID_H264) {
      annexB = LengthPrefixed(data, size);
      data = annexB.data();
      size = annexB.size();
    }
    ComPtr<IQXCompressedVideoFrame> out = frames_->Make<IQXCompressedVideoFrame>();
    BYTE* to = nullptr;
    if (!out || size > 0x7FFFFFFF || FAILED(out->AllocateBuffer(static_cast<LONG>(size)))) {
      av_packet_unref(packet_.get());
      return false;
    }
    out->get_Buffer(&to);
    if (to && size) std::memcpy(to, data, size);
    out->put_DataSize(static_cast<LONG>(size));
    const auto d = held_.find(packet_->pts);
    out->put_TimeStamp(d != held_.end() ? d->second.time : static_cast<double>(packet_->pts));
    out->put_Duration(d != held_.end() ? d->second.duration : frameMs_);
    // Removing the entry keeps the map down to the frames still inside the encoder.
    if (d != held_.end()) held_.erase(d);
    out->put_FrameType((packet_->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
    out->put_fccHandler(fcc_);
    // Releases the packet's bytes, so it has to come after the copy and the last look at its stamp
    // and flags.
    av_packet_unref(packet_.get());
    ready_.push_back(out);
  }
}

ComPtr<IQXCompressedVideoFrame> PictureEncoder::Take() {
  if (ready_.empty()) return {};
  ComPtr<IQXCompressedVideoFrame> f = ready_.front();
  ready_.pop_front();
  return f;
}

}  // namespace family
