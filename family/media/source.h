#pragma once
// A source opened for reading: a media file FFmpeg can demultiplex, or the main title set of a
// DVD-Video folder read as one program stream. Plus a decoder for one of its streams.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/dvd.h"
#include "media/ff.h"

namespace family {

class MediaSource {
 public:
  // Called with 0..100 while opening; answering false cancels the open.
  using Progress = std::function<bool(int percent)>;

  // Why an open failed; the one answer the reader and the converter both give. Unreadable: no
  // file, no container FFmpeg knows, or a damaged one (a video stream without a picture size,
  // no media streams at all). NoVideo: a readable media file without a video stream (sound
  // only, or pictures alone).
  enum class OpenError { None, Unreadable, NoVideo, Cancelled };

  // Opens `path`. A source must hold a video stream (pictures alone are no video file).
  static std::unique_ptr<MediaSource> Open(const std::string& path, OpenError* error, const Progress& progress = {});
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  AVFormatContext* Format() const { return fmt_; }
  const std::vector<int>& VideoStreams() const { return video_; }
  const std::vector<int>& AudioStreams() const { return audio_; }
  AVStream* Stream(int index) const { return fmt_->streams[index]; }
  int32_t FileType() const { return fileType_; }
  int64_t TotalSize() const { return totalSize_; }
  const DvdTitleSet* Dvd() const { return dvd_ ? &dvdSet_ : nullptr; }

  // A stream time stamp as milliseconds from the start of the source.
  double TimeMs(int stream, int64_t ts) const;
  // The stream's duration in milliseconds (the container's when the stream does not say).
  double DurationMs(int stream) const;
  // Where the stream should end, in milliseconds from the start of the source, as the source
  // declares it (the stream's own duration, a per-stream duration tag, else the container's);
  // 0 when it declares nothing or the length is only a guess from the bit rate.
  double DeclaredEndMs(int stream) const;
  double FrameRate(int stream) const;  // frames per second, 25 when the stream does not say
  int64_t BitRate(int stream) const;   // bits per second, estimated when the stream does not say
  // The display aspect of a video stream as two reduced terms (its size for square pixels).
  void DisplayAspect(int stream, int* x, int* y) const;

  // Moves every stream to the key frame at or before `ms` (for the first video stream); false
  // when the source cannot seek.
  bool SeekMs(double ms);
  // The next packet of any stream: 0, AVERROR_EOF at the end, another AVERROR on failure.
  int ReadPacket(AVPacket* packet);

 private:
  MediaSource() = default;
  bool SeekTo(double ms);
  // The time of the first key-frame packet of `stream` read from here on; -1 when none comes,
  // with `ended` set when the source ended before one came.
  double FirstKeyFrameMs(int stream, bool* ended);
  static constexpr int kKeyFrameSearchPackets = 4000;
  AVFormatContext* fmt_ = nullptr;
  AVIOContext* customIo_ = nullptr;  // the DVD reader's I/O, freed after the container
  struct MultiFile;
  std::unique_ptr<MultiFile> files_;
  std::vector<int> video_, audio_;
  int32_t fileType_ = 0;
  int64_t totalSize_ = 0;
  bool dvd_ = false;
  DvdTitleSet dvdSet_;
  int64_t originUs_ = 0;
};

// A decoder for one stream.
class Decoder {
 public:
  // threads: 0 lets FFmpeg choose, 1 keeps decoding on the calling thread.
  bool Open(const AVStream* stream, int threads);
  // Hands a packet (null: the end of the stream) to the decoder.
  int Send(const AVPacket* packet);
  // 0 and a frame, AVERROR(EAGAIN) when it needs more packets, AVERROR_EOF at the end.
  int Receive(AVFrame* frame);
  void Flush();
  AVCodecContext* Context() const { return ctx_.get(); }
  explicit operator bool() const { return ctx_ != nullptr; }

 private:
  CodecPtr ctx_;
};

}  // namespace family
