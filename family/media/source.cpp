/*
 * Opens a media file or DVD title set through FFmpeg, answers questions about the times, rates and
 * shape of its streams, and hands out packets for Decoder to turn into frames. The other methods
 * use the format context unchecked, so they need a source that Open returned. The VOBs of a title
 * set reach the demuxer through MultiFile, which joins them into one run of bytes. Seeking,
 * probing for key frames and reading packets all move the same read position, and a Decoder has to
 * be flushed after a seek because it keeps state of its own.
 */
#include "media/source.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <numeric>

#include "media/codec_map.h"

namespace family {

// The VOB files of a title set read as one byte stream.
struct MediaSource::MultiFile {
  // Runs parallel to sizes: paths[i] holds sizes[i] bytes, and total is the sum of the sizes.
  std::vector<std::string> paths;
  std::vector<int64_t> sizes;
  int64_t total = 0;
  // Counted from the start of the first part, between 0 and total.
  int64_t position = 0;
  // Index of the part open in file, -1 when none is.
  int current = -1;
  FILE* file = nullptr;

  ~MultiFile() {
    if (file) fclose(file);
  }
  // Opens the part holding `position` and places the file there.
  bool Place() {
    // With sizes 100 and 50 and position 120, the loop passes the first part, leaving start at 100
    // and part at 1, so the file is placed at byte 20. Position 100 already belongs to the second
    // part.
    int64_t start = 0;
    int part = 0;
    while (part < static_cast<int>(sizes.size()) && position >= start + sizes[part]) start += sizes[part++];
    if (part >= static_cast<int>(sizes.size())) return false;
    if (part != current) {
      if (file) fclose(file);
      file = fopen(paths[part].c_str(), "rb");
      // After a failed open this must not name the part, or the next call would take the null file
      // for an open one.
      current = file ? part : -1;
      if (!file) return false;
    }
    return fseeko(file, position - start, SEEK_SET) == 0;
  }
  // Fills the buffer across the borders between parts. An error after some bytes were read returns
  // those bytes first and shows up on the next call.
  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MultiFile*>(opaque);
    int done = 0;
    while (done < size && self->position < self->total) {
      if (!self->Place()) return done ? done : AVERROR(EIO);
      const size_t got = fread(buffer + done, 1, static_cast<size_t>(size - done), self->file);
      // A part that has become shorter than its recorded size ends here; without this the loop
      // would never advance.
      if (got == 0) return done ? done : AVERROR(EIO);
      done += static_cast<int>(got);
      self->position += static_cast<int64_t>(got);
    }
    return done ? done : AVERROR_EOF;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MultiFile*>(opaque);
    // The force flag is only a hint and would spoil the comparisons with the plain values.
    whence &= ~AVSEEK_FORCE;
    // FFmpeg asks for the size this way, and the position must not move.
    if (whence == AVSEEK_SIZE) return self->total;
    int64_t to = offset;
    if (whence == SEEK_CUR) to += self->position;
    else if (whence == SEEK_END) to += self->total;
    if (to < 0 || to > self->total) return AVERROR(EINVAL);
    // Only the number changes, since Place positions the file again before each read.
    self->position = to;
    return to;
  }
};

// Reports 0, 30, 80 and 100 percent, and a progress call that returns false cancels at that point.
// A failure gives a null pointer, with the reason in error when the caller passed one.
std::unique_ptr<MediaSource> MediaSource::Open(const std::string& path, OpenError* error, const Progress& progress) {
  QuietLog();
  auto fail = [error](OpenError e) {
    if (error) *error = e;
    return std::unique_ptr<MediaSource>();
  };
  if (error) *error = OpenError::None;
  auto report = [&](int percent) { return !progress || progress(percent); };
  if (path.empty()) return fail(OpenError::Unreadable);
  if (!report(0)) return fail(OpenError::Cancelled);

  std::unique_ptr<MediaSource> source(new MediaSource());
  AVFormatContext* fmt = avformat_alloc_context();
  if (!fmt) return fail(OpenError::Unreadable);
  std::string url = FileUrl(path);
  const AVInputFormat* forced = nullptr;
  if (IsDvdPath(path)) {
    if (!FindDvdTitleSet(path, &source->dvdSet_)) {
      // Until avformat_open_input is called the context belongs to this function and must be freed
      // by hand.
      avformat_free_context(fmt);
      return fail(OpenError::Unreadable);
    }
    source->dvd_ = true;
    auto files = std::make_unique<MultiFile>();
    files->paths = source->dvdSet_.vobs;
    files->sizes = source->dvdSet_.sizes;
    files->total = source->dvdSet_.totalSize;
    constexpr int kBuffer = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    source->customIo_ = buffer ? avio_alloc_context(buffer, kBuffer, 0, files.get(), &MultiFile::Read, nullptr,
                                                    &MultiFile::Seek)
                               : nullptr;
    if (!source->customIo_) {
      av_free(buffer);
      avformat_free_context(fmt);
      return fail(OpenError::Unreadable);
    }
    // Moving the pointer leaves the MultiFile at the same address, which the I/O context has
    // stored for its callbacks.
    source->files_ = std::move(files);
    fmt->pb = source->customIo_;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With the format given, FFmpeg does not probe the data, and the empty url is not opened
    // because pb is already set.
    forced = av_find_input_format("mpeg");
    url.clear();
  }
  // On failure avformat_open_input frees the context.
  if (avformat_open_input(&fmt, url.c_str(), forced, nullptr) < 0) return fail(OpenError::Unreadable);
  // From here the source owns the context and its destructor closes it, so the failure returns
  // below need no clean-up.
  source->fmt_ = fmt;
  if (!report(30)) return fail(OpenError::Cancelled);
  if (IsImageContainer(fmt->iformat)) return fail(OpenError::NoVideo);
  if (avformat_find_stream_info(fmt, nullptr) < 0) return fail(OpenError::Unreadable);
  if (!report(80)) return fail(OpenError::Cancelled);

  bool damagedVideo = false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    const AVCodecParameters* par = st->codecpar;
    // FFmpeg presents cover art as a video stream. It is left out, so a music file with a cover
    // does not count as having video.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (par->width > 0 && par->height > 0) source->video_.push_back(static_cast<int>(i));
      else damagedVideo = true;  // declared, but not one picture could be described
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > 0 && par->sample_rate > 0) {
      source->audio_.push_back(static_cast<int>(i));
    }
  }
  // NoVideo means usable sound and no sign of pictures, as in a music file. With damaged video, or
  // with no usable stream at all, the answer is Unreadable.
  if (source->video_.empty())
    return fail(damagedVideo || source->audio_.empty() ? OpenError::Unreadable : OpenError::NoVideo);
  source->fileType_ = source->dvd_ ? QX_FILE_DVD : FileTypeOf(fmt->iformat);
  if (source->dvd_) {
    source->totalSize_ = source->dvdSet_.totalSize;
  } else {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    source->totalSize_ = ec ? 0 : static_cast<int64_t>(size);
  }
  // In microseconds. TimeMs subtracts it and SeekTo adds it, so callers see times counted from the
  // start of the file.
  source->originUs_ = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
  if (!report(100)) return fail(OpenError::Cancelled);
  return source;
}

MediaSource::~MediaSource() {
  // The context goes first because it still refers to the custom I/O, which FFmpeg leaves for its
  // owner to free.
  if (fmt_) avformat_close_input(&fmt_);
  if (customIo_) {
    // FFmpeg may have replaced the buffer allocated in Open, so the one to free is taken from the
    // I/O context.
    av_freep(&customIo_->buffer);
    avio_context_free(&customIo_);
  }
}

double MediaSource::TimeMs(int stream, int64_t ts) const {
  if (ts == AV_NOPTS_VALUE) return 0.0;
  const AVRational tb = fmt_->streams[stream]->time_base;
  // With a time base of 1/90000 and an origin of 500000, time stamp 90000 gives 1000 - 500 = 500
  // ms. A stamp before the origin gives a negative time.
  return ts * av_q2d(tb) * 1000.0 - originUs_ / 1000.0;
}

double MediaSource::DurationMs(int stream) const {
  const AVStream* st = fmt_->streams[stream];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(st->time_base) * 1000.0;
  if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) return fmt_->duration / 1000.0;
  return 0.0;
}

namespace {

// A duration tag as writers of Matroska put it per stream: "HH:MM:SS.fraction"; -1 otherwise.
double TagDurationMs(const AVDictionary* metadata) {
  const AVDictionaryEntry* tag = av_dict_get(metadata, "DURATION", nullptr, 0);
  if (!tag || !tag->value) return -1;
  unsigned hours = 0, minutes = 0;
  double seconds = 0;
  // "00:01:30.5" gives 90500 ms. The negated comparison also rejects a value that is not a number.
  if (std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3 || minutes > 59 || !(seconds >= 0))
    return -1;
  return ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0;
}

}  // namespace

double MediaSource::DeclaredEndMs(int stream) const {
  // A duration worked out from the bit rate is an estimate, not something the file declares.
  if (fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0.0;
  const AVStream* st = fmt_->streams[stream];
  const double start = st->start_time != AV_NOPTS_VALUE ? TimeMs(stream, st->start_time) : 0.0;
  double length = 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) length = st->duration * av_q2d(st->time_base) * 1000.0;
  else length = TagDurationMs(st->metadata);
  // A header's picture count says more than a length measured over what is left of the file
  // (AVI without its index).
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->nb_frames > 0 && st->avg_frame_rate.num > 0 &&
      st->avg_frame_rate.den > 0)
    length = std::max(length, st->nb_frames * 1000.0 / av_q2d(st->avg_frame_rate));
  // Without a duration, tag or picture count, length is not positive and the container's duration
  // serves instead. 250 pictures at 25 per second give 10000 ms after the start.
  if (length > 0) return start + length;
  if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) return fmt_->duration / 1000.0;
  return 0.0;
}

// The result is above zero in every case, so SeekMs can divide by it.
double MediaSource::FrameRate(int stream) const {
  const AVStream* st = fmt_->streams[stream];
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return av_q2d(st->avg_frame_rate);
  if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return av_q2d(st->r_frame_rate);
  return 25.0;
}

int64_t MediaSource::BitRate(int stream) const {
  const AVCodecParameters* par = fmt_->streams[stream]->codecpar;
  if (par->bit_rate > 0) return par->bit_rate;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    // Zero for compressed codecs, whose rate then stays unknown. For 16-bit stereo at 44100 Hz the
    // product is 1411200 bits per second.
    const int bits = av_get_bits_per_sample(par->codec_id);
    return bits > 0 ? int64_t{bits} * par->sample_rate * par->ch_layout.nb_channels : 0;
  }
  // Video: what the container carries besides the audio.
  int64_t total = fmt_->bit_rate;
  if (total <= 0) {
    const double seconds = fmt_->duration > 0 ? fmt_->duration / 1e6 : 0.0;
    total = seconds > 0 ? static_cast<int64_t>(totalSize_ * 8 / seconds) : 0;
  }
  // Sound without a declared rate subtracts nothing and so counts towards the video.
  for (int a : audio_) total -= fmt_->streams[a]->codecpar->bit_rate;
  return total > 0 ? total : 0;
}

void MediaSource::DisplayAspect(int stream, int* x, int* y) const {
  const AVStream* st = fmt_->streams[stream];
  const int w = st->codecpar->width, h = st->codecpar->height;
  AVRational sar = av_guess_sample_aspect_ratio(fmt_, const_cast<AVStream*>(st), nullptr);
  // Square or unknown pixels give the plain picture size, unreduced: 1920 and 1080, not 16 and 9.
  if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den) {
    *x = w;
    *y = h;
    return;
  }
  int num = 0, den = 0;
  // A 720 x 576 picture with pixels of 16:15 gives 11520:8640, reduced to 4:3. The products are
  // formed in 64 bits so that large pictures do not overflow.
  av_reduce(&num, &den, int64_t{w} * sar.num, int64_t{h} * sar.den, 1 << 30);
  *x = num;
  *y = den;
}

bool MediaSource::SeekTo(double ms) {
  const int64_t target = originUs_ + static_cast<int64_t>(ms * 1000.0);
  // The target is also the upper limit, asking for a point at or before it. The older call is
  // tried when the demuxer refuses.
  if (avformat_seek_file(fmt_, -1, INT64_MIN, target, target, 0) >= 0) return true;
  return av_seek_frame(fmt_, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Reads on from the present position and leaves it moved, so the caller must seek again. The
// result is -1 when no key frame with a time turns up, and ended tells the end of the file apart
// from other causes.
double MediaSource::FirstKeyFrameMs(int stream, bool* ended) {
  *ended = false;
  PacketPtr packet = NewPacket();
  if (!packet) return -1;
  for (int i = 0; i < kKeyFrameSearchPackets; ++i) {
    const int read = av_read_frame(fmt_, packet.get());
    if (read == AVERROR_EOF) *ended = true;
    if (read < 0) return -1;
    const bool key = packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY);
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // Unref clears the packet, so the key flag and time are taken before it.
    av_packet_unref(packet.get());
    if (key && ts != AV_NOPTS_VALUE) return TimeMs(stream, ts);
  }
  return -1;
}

bool MediaSource::SeekMs(double ms) {
  // Written as a negation so that a value that is not a number also becomes 0.
  if (!(ms > 0)) ms = 0;
  // Containers without an index land near the time, sometimes past the key frame before it, or
  // past the last packet of the pictures when the sound's packets lie behind them (a program
  // stream's tail). Step back until the first key frame read lies at or before the time, then
  // seek there again.
  const int stream = video_.empty() ? -1 : video_.front();
  // Half a picture's time, 20 ms at 25 per second, so that rounding in time stamps does not count
  // as being late.
  const double slack = stream >= 0 ? 500.0 / FrameRate(stream) : 0;
  double back = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const double at = std::max(0.0, ms - back);
    // A failed first seek is reported as failure; a later one falls back to the start of the file.
    if (!SeekTo(at)) return attempt > 0 && SeekTo(0);
    if (stream < 0 || at == 0) return true;
    bool ended = false;
    const double key = FirstKeyFrameMs(stream, &ended);
    // A key frame that was not found before the end is accepted too. The second seek is needed
    // because the search has used up packets.
    if (!ended && (key < 0 || key <= ms + slack)) return SeekTo(at);
    // The steps back run 500, 1000, 2000 and so on up to 32000 ms on the eighth attempt.
    back = back == 0 ? 500 : back * 2;
  }
  return SeekTo(0);
}

int MediaSource::ReadPacket(AVPacket* packet) { return av_read_frame(fmt_, packet); }

// The old context is dropped first, so after a failure the decoder has none. Send and Receive do
// not check for that and need a successful Open.
bool Decoder::Open(const AVStream* stream, int threads) {
  ctx_.reset();
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return false;
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  ctx_ = std::move(ctx);
  return true;
}

// Returns FFmpeg's code: AVERROR(EAGAIN) means that frames must be received before the packet is
// sent again. A null packet starts draining the frames still held.
int Decoder::Send(const AVPacket* packet) { return avcodec_send_packet(ctx_.get(), packet); }
int Decoder::Receive(AVFrame* frame) { return avcodec_receive_frame(ctx_.get(), frame); }
void Decoder::Flush() {
  // Drops what the codec holds from before a seek; without an open codec nothing happens.
  if (ctx_) avcodec_flush_buffers(ctx_.get());
}

}  // namespace family
