// The source side of a run: opening the source, the part and picture geometry, and the loop
// that reads and decodes it and hands pictures and sound on.
#include "conversion/job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace family::convert {

namespace {

// What the system says of a file that is to be read: empty when it opens for reading.
std::string ReadProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno)) + ".";
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR)) + ".";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno)) + ".";
  close(fd);
  if (st.st_size == 0) return "The file is empty.";
  return {};
}

// A time of the source as h:mm:ss.t.
std::string TimeText(double ms) {
  const long long tenths = std::llround(std::max(0.0, ms) / 100.0);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                tenths % 10);
  return text;
}

}  // namespace

LONG Job::OpenSource() {
  MediaSource::OpenError error = MediaSource::OpenError::None;
  src_ = MediaSource::Open(s_.source, &error);
  if (!src_) {
    std::string why = ReadProblem(s_.source);
    if (error == MediaSource::OpenError::NoVideo) {
      return Fail(QX_CONVERT_NO_VIDEO_STREAM, s_.source + "\n" + (why.empty() ? "It holds no video stream." : why));
    }
    return Fail(QX_CONVERT_SOURCE_UNREADABLE,
                s_.source + "\n" + (why.empty() ? "It is no media file that can be read." : why));
  }
  videoIndex_ = src_->VideoStreams().front();
  const int threads = s_.oneThread ? 1 : 0;
  if (!videoDec_.Open(src_->Stream(videoIndex_), threads))
    return Fail(QX_CONVERT_VIDEO_UNDECODABLE, s_.source + "\nNo decoder can read its video.");
  const auto& audio = src_->AudioStreams();
  if (!audio.empty() && s_.haveAudioFormat) {
    if (s_.audioStream < 0 || s_.audioStream >= static_cast<LONG>(audio.size()))
      return Fail(QX_CONVERT_AUDIO_UNUSABLE, s_.source + "\nIt has no audio stream " + std::to_string(s_.audioStream) + ".");
    audioIndex_ = audio[static_cast<size_t>(s_.audioStream)];
    if (!audioDec_.Open(src_->Stream(audioIndex_), threads))
      return Fail(QX_CONVERT_AUDIO_UNUSABLE, s_.source + "\nNo decoder can read its audio.");
  }
  // The part to convert.
  const double duration = src_->DurationMs(videoIndex_);
  beginMs_ = std::max(0.0, s_.beginMs);
  endKnown_ = duration > 0 || s_.endMs > 0;
  endMs_ = s_.endMs > 0 ? s_.endMs : duration;
  if (duration > 0) endMs_ = std::min(endMs_, duration);
  if (!endKnown_) endMs_ = std::numeric_limits<double>::infinity();
  if (!(endMs_ > beginMs_)) return Fail(QX_CONVERT_EMPTY_RANGE, s_.source + "\nThe part to convert holds no picture.");
  return QX_CONVERT_OK;
}

LONG Job::ChooseGeometry() {
  const AVCodecParameters* par = src_->Stream(videoIndex_)->codecpar;
  int x0 = 0, y0 = 0, x1 = par->width, y1 = par->height;
  if (s_.crop) {
    // The rectangle inside the picture, on whole 2 x 2 blocks of the 4:2:0 planes.
    x0 = Even(std::clamp<int>(s_.cropLeft, 0, par->width));
    y0 = Even(std::clamp<int>(s_.cropTop, 0, par->height));
    x1 = std::clamp<int>(s_.cropRight, 0, par->width);
    y1 = std::clamp<int>(s_.cropBottom, 0, par->height);
    if (x1 - x0 < 2 || y1 - y0 < 2) x0 = y0 = 0, x1 = par->width, y1 = par->height;  // nothing left: no crop
  }
  cropX_ = x0;
  cropY_ = y0;
  cropW_ = Even(x1 - x0);
  cropH_ = Even(y1 - y0);
  cropping_ = cropX_ != 0 || cropY_ != 0 || cropW_ != par->width || cropH_ != par->height;
  if (cropW_ < 2 || cropH_ < 2) return QX_CONVERT_VIDEO_UNDECODABLE;

  if (!s_.haveVideoFormat || s_.width < 0 || s_.height < 0 || s_.width > kMaxSize || s_.height > kMaxSize ||
      s_.frameRate < 0 || s_.frameRate > 240 || s_.videoBitrate < 0)
    return QX_CONVERT_BAD_VIDEO_FORMAT;
  outW_ = Even(s_.width ? s_.width : cropW_);
  outH_ = Even(s_.height ? s_.height : cropH_);
  if (outW_ < 2 || outH_ < 2) return QX_CONVERT_BAD_VIDEO_FORMAT;
  const double fps = s_.frameRate > 0 ? s_.frameRate : src_->FrameRate(videoIndex_);
  fps_ = av_d2q(fps, 65535);
  if (fps_.num <= 0 || fps_.den <= 0) return QX_CONVERT_BAD_VIDEO_FORMAT;
  if (endKnown_) totalSlots_ = std::max<int64_t>(1, std::llround((endMs_ - beginMs_) / 1000.0 * av_q2d(fps_)));
  sourceSar_ = av_guess_sample_aspect_ratio(src_->Format(), src_->Stream(videoIndex_), nullptr);
  if (sourceSar_.num <= 0 || sourceSar_.den <= 0) sourceSar_ = {1, 1};
  return QX_CONVERT_OK;
}


bool Job::EndsEarly(int stream, double reachedMs) const {
  if (!endKnown_) return false;
  const double declared = src_->DeclaredEndMs(stream);
  if (!(declared > 0)) return false;  // the source does not say where it ends
  // The part's end as asked for, not as measured over what the file still holds.
  const double expected = s_.endMs > 0 ? std::min(s_.endMs, declared) : declared;
  if (!(expected > beginMs_)) return false;
  // Streams of one file end a little apart (encoder delay, the last frame's length).
  const double tolerance = std::max(kEndToleranceMs, (expected - beginMs_) * kEndToleranceShare);
  return reachedMs < expected - tolerance;
}

LONG Job::Produce(bool firstPass, const std::function<bool(Item)>& sink) {
  nextSlot_ = 0;
  last_.reset();
  audioIn_ = audioOut_ = 0;
  // A part that starts later, or a second pass, reads from the begin time again.
  if ((beginMs_ > 0 || sourceRead_) && !src_->SeekMs(beginMs_)) {
    // A failed seek may leave the demultiplexer anywhere: read from the start instead; what
    // lies before the begin time is dropped on the way.
    std::unique_ptr<MediaSource> again = MediaSource::Open(s_.source, nullptr);
    if (!again) return QX_CONVERT_SOURCE_UNREADABLE;
    src_ = std::move(again);
  }
  sourceRead_ = true;
  videoDec_.Flush();
  const bool useAudio = !firstPass && audioEnc_;
  if (useAudio) audioDec_.Flush();
  bool videoDone = false, audioDone = !useAudio;
  bool decodedAny = false;
  // How far the decoded pictures and sound reach, in milliseconds of the source.
  double videoReached = 0, audioReached = 0;
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  if (!packet || !frame) return QX_CONVERT_INTERNAL;
  bool eof = false;
  const double frameMs = 1000.0 / av_q2d(fps_);
  const double sourceFrameMs = 1000.0 / src_->FrameRate(videoIndex_);

  auto takeVideo = [&]() -> LONG {
    while (!videoDone) {
      const int got = videoDec_.Receive(frame.get());
      if (got < 0) return QX_CONVERT_OK;
      decodedAny = true;
      const double t = src_->TimeMs(videoIndex_, frame->best_effort_timestamp);
      videoReached = std::max(videoReached, t + sourceFrameMs);
      if (t + frameMs / 2 <= beginMs_) {  // before the part
        av_frame_unref(frame.get());
        continue;
      }
      FramePtr picture;
      LONG r = PicturePipeline(frame.get(), &picture);
      av_frame_unref(frame.get());
      if (r != QX_CONVERT_OK) return r;
      r = EmitVideo(picture.get(), t - beginMs_, sink, &videoDone);
      if (r != QX_CONVERT_OK) return r;
    }
    return QX_CONVERT_OK;
  };
  auto takeAudio = [&]() -> LONG {
    while (!audioDone) {
      const int got = audioDec_.Receive(frame.get());
      if (got < 0) return QX_CONVERT_OK;
      const double t = src_->TimeMs(audioIndex_, frame->best_effort_timestamp);
      const double length = frame->sample_rate > 0 ? frame->nb_samples * 1000.0 / frame->sample_rate : 0;
      audioReached = std::max(audioReached, t + length);
      LONG r = QX_CONVERT_OK;
      if (t + length > beginMs_ || audioIn_ > 0) r = FeedAudio(frame.get(), sink, &audioDone);
      av_frame_unref(frame.get());
      if (r != QX_CONVERT_OK) return r;
    }
    return QX_CONVERT_OK;
  };

  while (!(videoDone && audioDone)) {
    if (Stopped()) return kConversionStopped;
    if (!eof) {
      const int read = src_->ReadPacket(packet.get());
      if (read == AVERROR_EOF || read == AVERROR(EIO) || (read < 0 && read != AVERROR(EAGAIN))) {
        eof = true;
        if (!videoDone) videoDec_.Send(nullptr);
        if (!audioDone) audioDec_.Send(nullptr);
      } else if (read >= 0) {
        if (packet->stream_index == videoIndex_ && !videoDone) videoDec_.Send(packet.get());
        else if (packet->stream_index == audioIndex_ && !audioDone) audioDec_.Send(packet.get());
        av_packet_unref(packet.get());
      }
    }
    LONG r = takeVideo();
    if (r != QX_CONVERT_OK) return r;
    r = takeAudio();
    if (r != QX_CONVERT_OK) return r;
    if (!endKnown_ && src_->Format()->pb && src_->TotalSize() > 0)
      Progress(static_cast<double>(avio_tell(src_->Format()->pb)) / static_cast<double>(src_->TotalSize()));
    if (eof) break;
  }
  if (!decodedAny) {
    const std::string why = ReadProblem(s_.source);
    return Fail(QX_CONVERT_VIDEO_UNDECODABLE,
                s_.source + "\n" + (why.empty() ? "Not one of its pictures can be decoded." : why));
  }
  // A source whose pictures or sound stop well before the part's end (a cut file, data that no
  // longer decodes) gives what it holds: the output ends where its media end, and the caller
  // hears where that was.
  const bool videoShort = !videoDone && EndsEarly(videoIndex_, videoReached);
  const bool audioShort = useAudio && !audioDone && EndsEarly(audioIndex_, audioReached);
  if (videoShort || audioShort) {
    const double reached = videoShort && audioShort ? std::min(videoReached, audioReached)
                           : videoShort             ? videoReached
                                                    : audioReached;
    if (nextSlot_ == 0)
      return Fail(QX_CONVERT_VIDEO_UNDECODABLE,
                  s_.source + "\nIts media end at " + TimeText(reached) + ", before the part to convert.");
    if (h_.endedEarly) h_.endedEarly(reached);
  }
  // A source that ends before the end time: its last picture stays until then. One whose
  // pictures end early ends there.
  if (endKnown_ && last_ && !videoShort) {
    while (nextSlot_ < totalSlots_) {
      if (Stopped()) return kConversionStopped;
      const LONG r = EmitVideo(last_.get(), static_cast<double>(nextSlot_) * frameMs, sink, &videoDone);
      if (r != QX_CONVERT_OK) return r;
    }
  }
  if (nextSlot_ == 0) return Fail(QX_CONVERT_EMPTY_RANGE, s_.source + "\nThe part to convert holds no picture.");
  if (useAudio) {
    // What the resampler still holds, then the rest of the queue.
    if (audioIn_ < audioTarget_) {
      const int capacity = swr_get_out_samples(swr_.get(), 0);
      if (capacity > 0) {
        uint8_t** buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, audioEnc_->ch_layout.nb_channels, capacity,
                                               audioEnc_->sample_fmt, 0) >= 0) {
          int n = swr_convert(swr_.get(), buffer, capacity, nullptr, 0);
          n = static_cast<int>(std::min<int64_t>(std::max(n, 0), audioTarget_ - audioIn_));
          if (n > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer), n);
          audioIn_ += n;
          av_freep(&buffer[0]);
          av_freep(&buffer);
        }
      }
    }
    const LONG r = DrainAudioFifo(true, sink);
    if (r != QX_CONVERT_OK) return r;
  }
  return QX_CONVERT_OK;
}


}  // namespace family::convert
