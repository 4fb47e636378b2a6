/*
 * Converts one source video, with its sound, into an FLV file in a single blocking call that
 * reports through hooks. Run checks the source, fixes sizes, prepares the picture tools and makes
 * one pass, or two for H.264. In a pass Produce reads, decodes and cuts to the time range, and a
 * sink encodes each frame at once or queues it for an encoding thread. Counts of output pictures
 * and samples supply the time stamps and the end. The output grows in a temporary file that Finish
 * renames into place; Cleanup removes what a failed run leaves.
 */
#include "conversion.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "frames.h"
#include "media/source.h"
#include "qx/formatdesk.h"

namespace family {

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;

constexpr LONG kMaxSize = 4096;  // the largest output side

// A picture or a block of sound ready for its encoder.
struct Item {
  // Chooses the encoder: true for video, false for audio. The frame already carries its pts in
  // that encoder's time base.
  bool video = true;
  FramePtr frame;
};

// The hand-over between the reading and the encoding thread.
class ItemQueue {
 public:
  explicit ItemQueue(const std::atomic<bool>* stop) : stop_(stop) {}
  // False when the run is ending (stopped or the other side failed).
  bool Push(Item item) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait bounds memory: with kCapacity items queued the reader sleeps until the encoder
    // takes one.
    ready_.wait(lock, [&] { return items_.size() < kCapacity || Ending(); });
    if (Ending()) return false;
    items_.push_back(std::move(item));
    ready_.notify_all();
    return true;
  }
  // False when nothing more comes.
  bool Pop(Item* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_ || Ending(); });
    // After Close the items still queued are handed out before this returns false. After Abort
    // they are left behind, because Ending is tested even when the queue holds something.
    if (items_.empty() || Ending()) return false;
    *item = std::move(items_.front());
    items_.pop_front();
    ready_.notify_all();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    ready_.notify_all();
  }
  // Wakes waiters so that they see a stop request.
  void Wake() { ready_.notify_all(); }

 private:
  static constexpr size_t kCapacity = 16;
  // Called with mutex_ held, which guards aborted_. The stop flag lies outside that mutex and is
  // atomic for this reason; a null pointer means that no stop can be requested.
  bool Ending() const { return aborted_ || (stop_ && stop_->load()); }
  const std::atomic<bool>* stop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false, aborted_ = false;
};

// Rounds down to an even number, 101 to 100, since 4:2:0 chroma planes hold one sample for two
// pixels in each direction.
int Even(int v) { return v & ~1; }

// One conversion from start to end. Each step returns QX_CONVERT_OK or the code that ends the run,
// and the destructor releases the output whichever step failed. Settings and hooks are held by
// reference, so the caller's objects must outlive the job.
class Job {
 public:
  Job(const ConversionSettings& s, const ConversionHooks& h) : s_(s), h_(h) {}
  ~Job() { Cleanup(); }
  LONG Run();

 private:
  bool Stopped() const { return h_.stop && h_.stop->load(); }
  void Status(LONG v) {
    if (h_.status) h_.status(v);
  }
  void Progress(double fraction) {
    // The fraction counts within the current pass: with base 5000 and span 5000, 0.5 becomes 7500.
    // Reports are thinned to steps of at least 10, so after 120 a value of 125 is held back and
    // 130 goes out; 10000 is let through once whatever the step.
    const LONG value = static_cast<LONG>(std::clamp(progressBase_ + fraction * progressSpan_, 0.0, 10000.0));
    if (value >= lastProgress_ + 10 || (value == 10000 && lastProgress_ != 10000)) {
      lastProgress_ = value;
      if (h_.progress) h_.progress(value);
    }
  }

  LONG OpenSource();
  LONG ChooseGeometry();
  LONG PreparePictureWork();
  LONG OpenVideoEncoder(bool firstPass, CodecPtr* out);
  LONG OpenAudioEncoder();
  LONG OpenOutput();
  LONG MakeStatsFolder();
  LONG ConvertPass(bool firstPass);
  LONG Finish();
  void Cleanup();

  // Reading side.
  LONG Produce(bool firstPass, const std::function<bool(Item)>& sink);
  LONG PicturePipeline(AVFrame* decoded, FramePtr* out);
  LONG EmitVideo(const AVFrame* picture, double relativeMs, const std::function<bool(Item)>& sink, bool* done);
  LONG FeedAudio(AVFrame* decoded, const std::function<bool(Item)>& sink, bool* done);
  LONG DrainAudioFifo(bool last, const std::function<bool(Item)>& sink);
  // Encoding side.
  LONG Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame);

  const ConversionSettings& s_;
  const ConversionHooks& h_;

  std::unique_ptr<MediaSource> src_;
  int videoIndex_ = -1, audioIndex_ = -1;
  Decoder videoDec_, audioDec_;
  double beginMs_ = 0, endMs_ = 0;
  // False when neither the source nor the settings give an end. endMs_ is then infinity,
  // audioTarget_ the largest int64_t, and totalSlots_ stays 0 and must not serve as a limit or
  // divisor.
  bool endKnown_ = true;
  bool sourceRead_ = false;

  // Geometry.
  int cropX_ = 0, cropY_ = 0, cropW_ = 0, cropH_ = 0;
  bool cropping_ = false;
  int outW_ = 0, outH_ = 0;
  AVRational fps_{25, 1};
  int64_t totalSlots_ = 0;
  AVRational sourceSar_{1, 1};

  // Picture work through Framekit.
  SampleMaker frames_;
  ComPtr<IQXVideoFrameTransform> transform_;
  ComPtr<IQXVideoFramePainter> painter_;
  ComPtr<IQXUncompressedVideoFrame> logo_;  // in the output colour space
  LONG logoKey_ = 0;
  PictureAdapter adapter_;

  // Encoders and output.
  CodecPtr videoEnc_, audioEnc_;
  SwrPtr swr_;
  FifoPtr fifo_;
  int64_t audioTarget_ = 0;  // output samples to write
  int64_t audioIn_ = 0;      // output samples produced so far
  int64_t audioOut_ = 0;     // output samples handed to the encoder
  // Owned through a raw pointer and freed in Cleanup.
  AVFormatContext* out_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  std::string tempPath_;
  std::string statsFolder_, statsFile_;
  bool headerWritten_ = false;
  bool done_ = false;  // the output is in place

  // Frame-rate conversion.
  int64_t nextSlot_ = 0;
  // The picture emitted last, kept to fill slots for which the source has none; null until the
  // first one.
  FramePtr last_;

  double progressBase_ = 0, progressSpan_ = 10000;
  // Starts low enough for a first report of 0 to pass the step of 10.
  LONG lastProgress_ = -100;
};

LONG Job::OpenSource() {
  MediaSource::OpenError error = MediaSource::OpenError::None;
  src_ = MediaSource::Open(s_.source, &error);
  if (!src_) return error == MediaSource::OpenError::NoVideo ? QX_CONVERT_NO_VIDEO_STREAM : QX_CONVERT_SOURCE_UNREADABLE;
  videoIndex_ = src_->VideoStreams().front();
  const int threads = s_.oneThread ? 1 : 0;
  if (!videoDec_.Open(src_->Stream(videoIndex_), threads)) return QX_CONVERT_VIDEO_UNDECODABLE;
  const auto& audio = src_->AudioStreams();
  // Without sound in the source or without an audio format audioIndex_ stays -1, and
  // OpenAudioEncoder then does nothing. audioStream counts among the sound streams alone, so 1 is
  // the second of them and not stream 1 of the file.
  if (!audio.empty() && s_.haveAudioFormat) {
    if (s_.audioStream < 0 || s_.audioStream >= static_cast<LONG>(audio.size())) return QX_CONVERT_AUDIO_UNUSABLE;
    audioIndex_ = audio[static_cast<size_t>(s_.audioStream)];
    if (!audioDec_.Open(src_->Stream(audioIndex_), threads)) return QX_CONVERT_AUDIO_UNUSABLE;
  }
  // The part to convert.
  const double duration = src_->DurationMs(videoIndex_);
  // A negative begin counts as 0, and an end of 0 or less means the end of the source. With a
  // duration of 10000 ms, begin 2000 and end 0 give 2000 to 10000, and an end of 15000 is cut to
  // 10000.
  beginMs_ = std::max(0.0, s_.beginMs);
  endKnown_ = duration > 0 || s_.endMs > 0;
  endMs_ = s_.endMs > 0 ? s_.endMs : duration;
  if (duration > 0) endMs_ = std::min(endMs_, duration);
  if (!endKnown_) endMs_ = std::numeric_limits<double>::infinity();
  if (!(endMs_ > beginMs_)) return QX_CONVERT_EMPTY_RANGE;
  return QX_CONVERT_OK;
}

LONG Job::ChooseGeometry() {
  const AVCodecParameters* par = src_->Stream(videoIndex_)->codecpar;
  int x0 = 0, y0 = 0, x1 = par->width, y1 = par->height;
  // Left and top move outwards to even numbers and the size is rounded down afterwards: left 11
  // and right 101 give cropX_ 10 and cropW_ 90. Edges outside the picture are clamped; reversed
  // edges leave less than 2 pixels and so mean no crop.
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
  // Also true without a requested crop when the source has an odd side: a width of 641 gives
  // cropW_ 640, and PicturePipeline has to cut the last column.
  cropping_ = cropX_ != 0 || cropY_ != 0 || cropW_ != par->width || cropH_ != par->height;
  if (cropW_ < 2 || cropH_ < 2) return QX_CONVERT_VIDEO_UNDECODABLE;

  if (!s_.haveVideoFormat || s_.width < 0 || s_.height < 0 || s_.width > kMaxSize || s_.height > kMaxSize ||
      s_.frameRate < 0 || s_.frameRate > 240 || s_.videoBitrate < 0)
    return QX_CONVERT_BAD_VIDEO_FORMAT;
  // Each side is chosen on its own: 0 takes it from the cropped source. A requested 1 is rounded
  // to 0 and refused below.
  outW_ = Even(s_.width ? s_.width : cropW_);
  outH_ = Even(s_.height ? s_.height : cropH_);
  if (outW_ < 2 || outH_ < 2) return QX_CONVERT_BAD_VIDEO_FORMAT;
  const double fps = s_.frameRate > 0 ? s_.frameRate : src_->FrameRate(videoIndex_);
  fps_ = av_d2q(fps, 65535);
  if (fps_.num <= 0 || fps_.den <= 0) return QX_CONVERT_BAD_VIDEO_FORMAT;
  // The length in output pictures: 10 s at 25 per second are 250 slots. A part shorter than half a
  // slot still gets one, which also keeps the progress fraction from dividing by zero.
  if (endKnown_) totalSlots_ = std::max<int64_t>(1, std::llround((endMs_ - beginMs_) / 1000.0 * av_q2d(fps_)));
  sourceSar_ = av_guess_sample_aspect_ratio(src_->Format(), src_->Stream(videoIndex_), nullptr);
  // FFmpeg reports an unknown ratio as 0:1; it is taken as square pixels.
  if (sourceSar_.num <= 0 || sourceSar_.den <= 0) sourceSar_ = {1, 1};
  return QX_CONVERT_OK;
}

// Sets up the Framekit objects once for the whole run, and PicturePipeline reuses them in both
// passes. logo_ stays null without a logo or with an empty one, which PicturePipeline takes as
// nothing to draw.
LONG Job::PreparePictureWork() {
  if (!frames_.Init(CLSID_CQXUncompressedVideoFrame)) return QX_CONVERT_PICTURE_WORK_FAILED;
  ComPtr<IQXVideoFormat> format;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &transform_)) || !transform_ ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &format)) || !format)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  format->put_Width(outW_);
  format->put_Height(outH_);
  format->put_ColorSpace(kColorSpaceI420);
  const bool aspect = s_.aspectX > 0 && s_.aspectY > 0;
  // Without a requested aspect ratio the output size is the ratio, which agrees with the 1:1
  // pixels OpenVideoEncoder declares in the same case.
  format->put_AspectRatioX(aspect ? s_.aspectX : outW_);
  format->put_AspectRatioY(aspect ? s_.aspectY : outH_);
  transform_->put_ResizeMode(2);
  transform_->put_CropScale(0);
  transform_->SetVideoFormat(format.get());

  if (!s_.logo) return QX_CONVERT_OK;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &painter_)) || !painter_)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  // The logo is brought into the output colour space once, and its key with it.
  LONG w = 0, h = 0, cs = 0;
  s_.logo->get_Width(&w);
  s_.logo->get_Height(&h);
  s_.logo->get_ColorSpace(&cs);
  if (w <= 0 || h <= 0) return QX_CONVERT_OK;  // an empty picture draws nothing
  ComPtr<IQXVideoFrameTransform> converter;
  ComPtr<IQXVideoFormat> logoFormat;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &converter)) || !converter ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &logoFormat)) || !logoFormat)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  // The logo keeps its own width and height; what has to change is the colour space, so that it
  // matches the picture it is painted on.
  logoFormat->put_Width(w);
  logoFormat->put_Height(h);
  logoFormat->put_ColorSpace(kColorSpaceI420);
  logoFormat->put_AspectRatioX(0);
  logoFormat->put_AspectRatioY(1);
  converter->put_DeinterlaceEnabled(VARIANT_FALSE);
  converter->SetVideoFormat(logoFormat.get());
  ComPtr<IUnknown> converted;
  if (converter->TransformFrame(s_.logo.get(), converted.put()) != S_OK || !converted)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  logo_ = converted.As<IQXUncompressedVideoFrame>();
  if (!logo_) return QX_CONVERT_PICTURE_WORK_FAILED;
  if (s_.logoKeyed) painter_->ConvetColorKey(cs, kColorSpaceI420, s_.logoColorKey, &logoKey_);
  return QX_CONVERT_OK;
}

LONG Job::OpenVideoEncoder(bool firstPass, CodecPtr* out) {
  const bool h264 = s_.videoEncoder == VideoEncoderKind::H264;
  const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FLV1);
  if (!codec) return QX_CONVERT_ENCODER_UNAVAILABLE;
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return QX_CONVERT_INTERNAL;
  c->width = outW_;
  c->height = outH_;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one output slot, so the slot number counted in EmitVideo serves as pts directly.
  c->time_base = av_inv_q(fps_);
  c->framerate = fps_;
  c->bit_rate = s_.videoBitrate > 0 ? s_.videoBitrate : 800000;
  if (s_.keyInterval > 0) c->gop_size = s_.keyInterval;
  // The minimum may not exceed the interval itself: 50 with a keyInterval of 25 becomes 25.
  if (h264 && s_.minKeyInterval > 0) c->keyint_min = std::min(s_.minKeyInterval, std::max(1, c->gop_size));
  const bool aspect = s_.aspectX > 0 && s_.aspectY > 0;
  AVRational sar{1, 1};
  // Turns the aspect ratio of the picture into that of one pixel: 16:9 at 640 x 480 gives 16*480 :
  // 9*640, thus 7680:5760 or 4:3.
  if (aspect) av_reduce(&sar.num, &sar.den, int64_t{s_.aspectX} * outH_, int64_t{s_.aspectY} * outW_, 65535);
  c->sample_aspect_ratio = sar;
  c->thread_count = s_.oneThread ? 1 : 0;
  // Such a container wants the codec headers in the stream's parameters instead of in the packets.
  // The first pass writes to no container and goes without.
  if (!firstPass && out_ && (out_->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  // Both passes name the same statistics file: the first encoder writes it and the second plans
  // its bit rate from it.
  if (h264 && s_.passes >= 2) {
    c->flags |= firstPass ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
    av_dict_set(&options, "stats", statsFile_.c_str(), 0);
  }
  const int opened = avcodec_open2(c.get(), codec, &options);
  // avcodec_open2 leaves unused entries in the dictionary, so it is freed after success as well.
  av_dict_free(&options);
  if (opened < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
  *out = std::move(c);
  return QX_CONVERT_OK;
}

// The rate of `list` (0-terminated) nearest to `want`.
int NearestRate(const int* list, int want) {
  // The list needs at least one rate before its 0, and a tie keeps the earlier entry. With 44100,
  // 22050 and 11025 a wish of 16000 gives 11025, which is 4975 away against 6050.
  int best = list[0];
  for (const int* r = list; *r; ++r)
    if (std::abs(*r - want) < std::abs(best - want)) best = *r;
  return best;
}

LONG Job::OpenAudioEncoder() {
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
  // The container's limit is applied first, then the encoder's: 48000 Hz becomes 44100 for MP3 and
  // PCM.
  if (s_.audioEncoder != AudioEncoderKind::Aac) rate = NearestRate(kFlvRates, rate);
  if (codec->supported_samplerates) rate = NearestRate(codec->supported_samplerates, rate);
  // At most two channels are written; a source with six is mixed down to stereo by the resampler
  // below.
  const int channels = std::clamp(s_.channels > 0 ? s_.channels : dec->ch_layout.nb_channels, 1, 2);
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  c->bit_rate = s_.audioBitrate > 0 ? s_.audioBitrate : 128000;
  c->time_base = {1, rate};
  c->thread_count = 1;
  if (out_ && (out_->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;

  AVChannelLayout inLayout;
  if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&dec->ch_layout) == 0)
    av_channel_layout_default(&inLayout, dec->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&inLayout, &dec->ch_layout);
  SwrContext* swr = nullptr;
  const int set = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &inLayout, dec->sample_fmt,
                                      dec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (set < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return QX_CONVERT_AUDIO_UNUSABLE;
  }
  swr_.reset(swr);
  // Evens out the resampler's irregular block sizes for encoders that want a fixed frame size.
  // 8192 is a starting size, and a larger write makes the queue grow.
  fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, channels, 8192));
  if (!fifo_) return QX_CONVERT_INTERNAL;
  // The sound's end as a count: 10 s at 44100 Hz are 441000 samples. FeedAudio and the end of
  // Produce cut at this number.
  if (endKnown_) audioTarget_ = std::llround((endMs_ - beginMs_) / 1000.0 * rate);
  else audioTarget_ = std::numeric_limits<int64_t>::max();
  audioEnc_ = std::move(c);
  return QX_CONVERT_OK;
}

LONG Job::MakeStatsFolder() {
  std::error_code ec;
  std::string base = s_.temporaryFolder;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (base.empty()) base = fs::temp_directory_path(ec).string();
  if (base.empty() || !fs::is_directory(base, ec)) return QX_CONVERT_TEMPORARY_FOLDER;
  std::string pattern = base;
  pattern.append("/cwvconv-XXXXXX");
  // mkdtemp fills in the X's in place, so pattern holds the real name afterwards. With a folder of
  // its own, the statistics and whatever the encoder puts beside them can be removed together.
  if (!mkdtemp(pattern.data())) return QX_CONVERT_TEMPORARY_FOLDER;
  statsFolder_ = pattern;
  statsFile_ = statsFolder_ + "/x264.stats";
  return QX_CONVERT_OK;
}

LONG Job::OpenOutput() {
  const fs::path dest(s_.destination);
  std::error_code ec;
  if (s_.destination.empty() || dest.filename().empty()) return QX_CONVERT_OUTPUT_NOT_WRITABLE;
  fs::path folder = dest.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) return QX_CONVERT_OUTPUT_NOT_WRITABLE;
  // A name of its own beside the destination; it becomes the destination at the very end.
  std::string name(".");
  name.append(dest.filename().string()).append(".XXXXXX.part");
  std::string pattern = (folder / name).string();
  // 5 is the length of ".part", which mkstemps leaves alone while it replaces the X's before it.
  // The call has to create the file to claim the name; avio_open opens it again by name, so this
  // descriptor is closed.
  const int fd = mkstemps(pattern.data(), 5);
  if (fd < 0) return QX_CONVERT_OUTPUT_NOT_WRITABLE;
  close(fd);
  // Set as soon as the file exists and before the next step that can fail, since Cleanup finds the
  // file through this name.
  tempPath_ = pattern;
  if (avformat_alloc_output_context2(&out_, nullptr, "flv", nullptr) < 0 || !out_) return QX_CONVERT_INTERNAL;
  if (avio_open(&out_->pb, FileUrl(tempPath_).c_str(), AVIO_FLAG_WRITE) < 0) return QX_CONVERT_OUTPUT_NOT_WRITABLE;
  return QX_CONVERT_OK;
}

// Gives the encoder one frame, or null to drain it, then takes packets until it has no more.
// Emptying it each time keeps avcodec_send_frame from refusing the next frame with EAGAIN.
LONG Job::Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(enc, frame) < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
  PacketPtr packet = NewPacket();
  if (!packet) return QX_CONVERT_INTERNAL;
  while (true) {
    const int got = avcodec_receive_packet(enc, packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return QX_CONVERT_OK;
    if (got < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
    if (!stream) {  // the first pass keeps only the encoder's statistics
      av_packet_unref(packet.get());
      continue;
    }
    // avformat_write_header may replace the stream's time base, so the encoder's units are
    // converted: slot 3 at 25 per second becomes 120 in a base of 1/1000.
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // The call takes over the packet's data and leaves the packet blank, ready for the next round.
    if (av_interleaved_write_frame(out_, packet.get()) < 0) return QX_CONVERT_OUTPUT_WRITE_FAILED;
  }
}

LONG Job::PicturePipeline(AVFrame* decoded, FramePtr* out) {
  if (logo_ && av_frame_make_writable(decoded) < 0) return QX_CONVERT_INTERNAL;  // never paint a decoder's picture
  const AVFrame* picture = adapter_.Adapt(decoded);
  if (!picture) return QX_CONVERT_VIDEO_UNDECODABLE;
  // The kept rectangle: the same pixels, the planes moved to its corner.
  FramePtr view = NewFrame();
  // view is a second reference to the same pixels, so moving its data pointers for the crop leaves
  // picture as it was.
  if (!view || av_frame_ref(view.get(), picture) < 0) return QX_CONVERT_INTERNAL;
  const LONG cs = ColorSpaceOf(static_cast<AVPixelFormat>(picture->format));
  if (cropping_) {
    // The rectangle as chosen for the stream's size, kept inside this picture (a stream may
    // change its size on the way).
    const int x = std::min(cropX_, Even(std::max(picture->width - 2, 0)));
    const int y = std::min(cropY_, Even(std::max(picture->height - 2, 0)));
    // In a picture that became smaller the corner is pulled in first and the size then shrinks to
    // fit: a corner at 600 in a picture now 320 wide moves to 318 and leaves a width of 2.
    const int w = Even(std::min(cropW_, picture->width - x));
    const int h = Even(std::min(cropH_, picture->height - y));
    if (w < 2 || h < 2) return QX_CONVERT_VIDEO_UNDECODABLE;
    if (cs == kColorSpaceI420) {
      // For a corner at 10, 20 this skips 20 rows and 10 bytes of luma, then 10 rows and 5 bytes
      // in both chroma planes. Even corners make the halves exact and keep the colours aligned.
      view->data[0] += static_cast<ptrdiff_t>(y) * view->linesize[0] + x;
      for (int p = 1; p < 3; ++p) view->data[p] += static_cast<ptrdiff_t>(y / 2) * view->linesize[p] + x / 2;
    } else {
      const int bpp = cs == kColorSpaceBGRA ? 4 : cs == kColorSpaceBGR ? 3 : 2;
      view->data[0] += static_cast<ptrdiff_t>(y) * view->linesize[0] + static_cast<ptrdiff_t>(x) * bpp;
    }
    view->width = w;
    view->height = h;
  }
  int ax = 0, ay = 0;
  // The shape of the picture as shown: 720 x 576 with 16:15 pixels gives 11520:8640, thus 4:3.
  av_reduce(&ax, &ay, int64_t{view->width} * sourceSar_.num, int64_t{view->height} * sourceSar_.den, 1 << 30);
  ComPtr<IQXUncompressedVideoFrame> input = WrapFrame(frames_, view.get(), ax, ay);
  if (!input) return QX_CONVERT_PICTURE_WORK_FAILED;
  input->put_Interlaced(decoded->interlaced_frame ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<IUnknown> result;
  if (transform_->TransformFrame(input.get(), result.put()) != S_OK || !result) return QX_CONVERT_PICTURE_WORK_FAILED;
  ComPtr<IQXUncompressedVideoFrame> frame = result.As<IQXUncompressedVideoFrame>();
  if (!frame) return QX_CONVERT_PICTURE_WORK_FAILED;
  // Getting the input object back means that the transform made no new picture, so the pixels,
  // with a logo painted below, are still those of picture.
  const bool untouched = frame.get() == input.get();
  if (logo_) {
    const HRESULT drawn = s_.logoKeyed ? painter_->DrawColorKey(frame.get(), s_.logoLeft, s_.logoTop, logo_.get(), logoKey_)
                                       : painter_->DrawMasked(frame.get(), s_.logoLeft, s_.logoTop, logo_.get(), nullptr);
    if (drawn != S_OK) return QX_CONVERT_PICTURE_WORK_FAILED;
  }
  FramePtr encoded = NewFrame();
  if (!encoded) return QX_CONVERT_INTERNAL;
  // A crop rules out the short way, because picture is still the whole frame and only view was
  // cut.
  if (untouched && cs == kColorSpaceI420 && !cropping_) {
    // Nothing was changed (or only painted in place): the decoded picture goes on as it is.
    if (av_frame_ref(encoded.get(), picture) < 0) return QX_CONVERT_INTERNAL;
    encoded->format = AV_PIX_FMT_YUV420P;
  } else {
    FramePtr source = NewFrame();
    if (!source || !ViewOfFrame(frame.get(), source.get())) return QX_CONVERT_PICTURE_WORK_FAILED;
    // The copy below reads outW_ x outH_ pixels, so a result of another size has to be refused
    // first.
    if (source->width != outW_ || source->height != outH_) return QX_CONVERT_PICTURE_WORK_FAILED;
    encoded->format = AV_PIX_FMT_YUV420P;
    encoded->width = outW_;
    encoded->height = outH_;
    // The pixels need a buffer of their own: frame lets go of the transform's result when this
    // function returns, while the queue, the encoder and last_ hold on to the picture for longer.
    if (av_frame_get_buffer(encoded.get(), 0) < 0) return QX_CONVERT_INTERNAL;
    av_image_copy(encoded->data, encoded->linesize, const_cast<const uint8_t**>(source->data), source->linesize,
                  AV_PIX_FMT_YUV420P, outW_, outH_);
  }
  *out = std::move(encoded);
  return QX_CONVERT_OK;
}

LONG Job::EmitVideo(const AVFrame* picture, double relativeMs, const std::function<bool(Item)>& sink, bool* done) {
  // Constant frame rate: each output slot shows the picture that is due at its time.
  const double fps = av_q2d(fps_);
  // At 25 per second a picture at 120 ms belongs to slot 3. If nextSlot_ is 1, slots 1 and 2 are
  // filled first; if slot 3 is already filled, the picture is dropped. The output's pts thus run
  // on without gaps whatever the source's timing.
  const int64_t slot = std::llround(relativeMs / 1000.0 * fps);
  if (endKnown_ && slot >= totalSlots_) {
    *done = true;
    return QX_CONVERT_OK;
  }
  if (slot < nextSlot_) return QX_CONVERT_OK;  // its slot is taken
  auto emit = [&](const AVFrame* f) -> LONG {
    // The clone is a new reference to the same pixels: a repeated picture costs no copy and still
    // has its own pts.
    FramePtr copy(av_frame_clone(f));
    if (!copy) return QX_CONVERT_INTERNAL;
    copy->pts = nextSlot_++;
    // Clears the type taken over from the source, which the encoder could read as a request for a
    // key frame.
    copy->pict_type = AV_PICTURE_TYPE_NONE;
    if (!sink(Item{true, std::move(copy)})) return kConversionStopped;
    if (endKnown_) Progress(static_cast<double>(nextSlot_) / static_cast<double>(totalSlots_));
    return QX_CONVERT_OK;
  };
  while (nextSlot_ < slot) {
    // Before the first emitted picture last_ is null, and a late start is filled with the picture
    // at hand.
    const LONG r = emit(last_ ? last_.get() : picture);
    if (r != QX_CONVERT_OK) return r;
  }
  const LONG r = emit(picture);
  if (r != QX_CONVERT_OK) return r;
  last_.reset(av_frame_clone(picture));
  return last_ ? QX_CONVERT_OK : QX_CONVERT_INTERNAL;
}

LONG Job::DrainAudioFifo(bool last, const std::function<bool(Item)>& sink) {
  AVCodecContext* enc = audioEnc_.get();
  // With a frame size of 1024 and 2500 samples queued, two frames leave and 452 samples wait. On
  // the last call these go out as a short frame, or padded with silence to 1024 if the encoder
  // takes no short one. An encoder without a fixed size reports 0 and gets blocks of 1024.
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  const bool smallLast = (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) || enc->frame_size == 0;
  while (av_audio_fifo_size(fifo_.get()) >= frameSize || (last && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int have = av_audio_fifo_size(fifo_.get());
    const int take = std::min(have, frameSize);
    FramePtr frame = NewFrame();
    if (!frame) return QX_CONVERT_INTERNAL;
    frame->nb_samples = take < frameSize && !smallLast ? frameSize : take;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      return QX_CONVERT_INTERNAL;
    // Silence covers the whole frame first; the read then overwrites its beginning.
    if (frame->nb_samples > take)
      av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, enc->ch_layout.nb_channels, enc->sample_fmt);
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), take);
    // Counted in samples, the unit of the encoder's 1/rate time base.
    frame->pts = audioOut_;
    audioOut_ += frame->nb_samples;
    if (!sink(Item{false, std::move(frame)})) return kConversionStopped;
  }
  return QX_CONVERT_OK;
}

LONG Job::FeedAudio(AVFrame* decoded, const std::function<bool(Item)>& sink, bool* done) {
  const uint8_t** data = const_cast<const uint8_t**>(decoded->extended_data);
  int count = decoded->nb_samples;
  // Declared outside the block below because data may point into it until swr_convert has run.
  std::vector<const uint8_t*> shifted;
  {
    // Sound before the begin time is cut, sample-exact.
    const double t = src_->TimeMs(audioIndex_, decoded->best_effort_timestamp);
    const int rate = decoded->sample_rate > 0 ? decoded->sample_rate : audioDec_.Context()->sample_rate;
    // With the begin at 1000 ms, a block at 990 ms and 48000 Hz, 480 samples are skipped. A block
    // that starts after the begin gives a negative number, which the clamp turns into 0.
    int skip = static_cast<int>(std::llround((beginMs_ - t) * rate / 1000.0));
    if (audioIn_ > 0) skip = 0;  // once started the sound runs on
    skip = std::clamp(skip, 0, count);
    if (skip == count) return QX_CONVERT_OK;
    if (skip > 0) {
      const auto fmt = static_cast<AVSampleFormat>(decoded->format);
      const int bps = av_get_bytes_per_sample(fmt);
      const bool planar = av_sample_fmt_is_planar(fmt);
      const int planes = planar ? decoded->ch_layout.nb_channels : 1;
      // The distance from one sample to the next within a plane: 4 bytes for packed 16-bit stereo,
      // where the channels alternate, and 2 for planar, where each channel has its own plane.
      const int step = planar ? bps : bps * decoded->ch_layout.nb_channels;
      for (int p = 0; p < planes; ++p) shifted.push_back(data[p] + static_cast<ptrdiff_t>(skip) * step);
      data = shifted.data();
      count -= skip;
    }
  }
  const int capacity = swr_get_out_samples(swr_.get(), count);
  if (capacity <= 0) return QX_CONVERT_OK;
  uint8_t** buffer = nullptr;
  if (av_samples_alloc_array_and_samples(&buffer, nullptr, audioEnc_->ch_layout.nb_channels, capacity,
                                         audioEnc_->sample_fmt, 0) < 0)
    return QX_CONVERT_INTERNAL;
  int n = swr_convert(swr_.get(), buffer, capacity, data, count);
  LONG result = QX_CONVERT_OK;
  if (n > 0) {
    // With 441000 samples wanted and 440500 produced, a block of 1024 is cut to 500 and marks the
    // sound as done.
    const int64_t room = audioTarget_ - audioIn_;
    if (n >= room) {
      n = static_cast<int>(std::max<int64_t>(room, 0));
      *done = true;
    }
    if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer), n) < n) result = QX_CONVERT_INTERNAL;
    audioIn_ += n;
  }
  // Two allocations are freed here: the samples at buffer[0], then the array of plane pointers.
  av_freep(&buffer[0]);
  av_freep(&buffer);
  if (result != QX_CONVERT_OK) return result;
  return DrainAudioFifo(false, sink);
}

// Reads the part once and hands its frames to sink. When sink returns false this ends with
// kConversionStopped, whatever the cause, and ConvertPass sorts out the real one. The first pass
// leaves out the sound.
LONG Job::Produce(bool firstPass, const std::function<bool(Item)>& sink) {
  nextSlot_ = 0;
  last_.reset();
  audioIn_ = audioOut_ = 0;
  // A part that starts later, or a second pass, reads from the begin time again.
  if (beginMs_ > 0 || sourceRead_) src_->SeekMs(beginMs_);
  sourceRead_ = true;
  // A decoder that was drained takes no packets until it is flushed, and after a seek it may still
  // hold frames from the old position.
  videoDec_.Flush();
  const bool useAudio = !firstPass && audioEnc_;
  if (useAudio) audioDec_.Flush();
  bool videoDone = false, audioDone = !useAudio;
  bool decodedAny = false;
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  if (!packet || !frame) return QX_CONVERT_INTERNAL;
  bool eof = false;
  const double frameMs = 1000.0 / av_q2d(fps_);

  auto takeVideo = [&]() -> LONG {
    while (!videoDone) {
      const int got = videoDec_.Receive(frame.get());
      if (got < 0) return QX_CONVERT_OK;
      decodedAny = true;
      const double t = src_->TimeMs(videoIndex_, frame->best_effort_timestamp);
      // Half a slot of tolerance agrees with the rounding in EmitVideo. At 25 per second and a
      // begin of 2000 ms, a picture at 1985 is kept and rounds to slot 0; one at 1980 is dropped.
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
      LONG r = QX_CONVERT_OK;
      // Once sound has started, later blocks are taken whatever their time stamps say; the sample
      // count decides the end.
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
      // A read error is treated like the end of the source, so what was read until then is still
      // converted, while EAGAIN just leads to another round. The null packets make the decoders
      // give out the frames they hold back.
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
    // Without a known end, the position in the file stands in for the time reached.
    if (!endKnown_ && src_->Format()->pb && src_->TotalSize() > 0)
      Progress(static_cast<double>(avio_tell(src_->Format()->pb)) / static_cast<double>(src_->TotalSize()));
    if (eof) break;
  }
  if (!decodedAny) return QX_CONVERT_VIDEO_UNDECODABLE;
  // A source that ends before the end time: its last picture stays until then.
  if (endKnown_ && last_) {
    // EmitVideo rounds this time back to nextSlot_, so each round fills one slot.
    while (nextSlot_ < totalSlots_) {
      if (Stopped()) return kConversionStopped;
      const LONG r = EmitVideo(last_.get(), static_cast<double>(nextSlot_) * frameMs, sink, &videoDone);
      if (r != QX_CONVERT_OK) return r;
    }
  }
  if (nextSlot_ == 0) return QX_CONVERT_EMPTY_RANGE;
  if (useAudio) {
    // What the resampler still holds, then the rest of the queue.
    if (audioIn_ < audioTarget_) {
      const int capacity = swr_get_out_samples(swr_.get(), 0);
      if (capacity > 0) {
        uint8_t** buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, audioEnc_->ch_layout.nb_channels, capacity,
                                               audioEnc_->sample_fmt, 0) >= 0) {
          int n = swr_convert(swr_.get(), buffer, capacity, nullptr, 0);
          // A negative result counts as nothing, and the tail is cut to the samples still wanted.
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

LONG Job::ConvertPass(bool firstPass) {
  CodecPtr firstEncoder;
  AVCodecContext* venc = videoEnc_.get();
  // This encoder is freed on return, before Run opens the second one on the same statistics file.
  if (firstPass) {
    const LONG r = OpenVideoEncoder(true, &firstEncoder);
    if (r != QX_CONVERT_OK) return r;
    venc = firstEncoder.get();
  }
  AVStream* vstream = firstPass ? nullptr : videoStream_;
  LONG encodeError = QX_CONVERT_OK;
  auto encodeItem = [&](const Item& item) -> LONG {
    if (item.video) return Encode(venc, vstream, item.frame.get());
    return Encode(audioEnc_.get(), audioStream_, item.frame.get());
  };

  LONG result = QX_CONVERT_OK;
  if (s_.oneThread) {
    result = Produce(firstPass, [&](Item item) {
      encodeError = encodeItem(item);
      return encodeError == QX_CONVERT_OK;
    });
  } else {
    // Reading, decoding and the picture work here; encoding and writing on a second thread.
    ItemQueue queue(h_.stop);
    std::thread encoder([&] {
      Item item;
      while (queue.Pop(&item)) {
        const LONG r = encodeItem(item);
        item.frame.reset();
        if (r != QX_CONVERT_OK) {
          encodeError = r;
          queue.Abort();
          return;
        }
      }
    });
    result = Produce(firstPass, [&](Item item) { return queue.Push(std::move(item)); });
    // Close lets the encoder finish what is queued, Abort makes it leave the rest. The join has to
    // come before encodeError is read, as the other thread writes it without a lock.
    if (result == QX_CONVERT_OK) queue.Close();
    else queue.Abort();
    encoder.join();
  }
  // The encoder's error goes before result, because a failing encoder shows up there merely as
  // kConversionStopped. A stop request outranks both.
  if (encodeError != QX_CONVERT_OK) return Stopped() ? kConversionStopped : encodeError;
  if (Stopped()) return kConversionStopped;
  if (result != QX_CONVERT_OK) return result;
  // The encoders' delayed output.
  LONG r = Encode(venc, vstream, nullptr);
  if (r == QX_CONVERT_OK && !firstPass && audioEnc_) r = Encode(audioEnc_.get(), audioStream_, nullptr);
  return r;
}

LONG Job::Finish() {
  Status(QX_CONVERTER_FINISHING);
  // The order matters: the trailer completes the file, closing flushes it and can still report a
  // write error, and only then does it take the destination's name. Until the rename an existing
  // destination stays as it was.
  if (av_write_trailer(out_) < 0) return QX_CONVERT_OUTPUT_WRITE_FAILED;
  if (avio_closep(&out_->pb) < 0) return QX_CONVERT_OUTPUT_WRITE_FAILED;
  std::error_code ec;
  fs::rename(tempPath_, s_.destination, ec);
  if (ec) return QX_CONVERT_OUTPUT_WRITE_FAILED;
  done_ = true;
  return QX_CONVERT_OK;
}

void Job::Cleanup() {
  if (out_) {
    if (out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
    out_ = nullptr;
  }
  std::error_code ec;
  if (!tempPath_.empty() && !done_) fs::remove(tempPath_, ec);
  tempPath_.clear();
  if (!statsFolder_.empty()) fs::remove_all(statsFolder_, ec);
  statsFolder_.clear();
}

LONG Job::Run() {
  QuietLog();
  Status(QX_CONVERTER_PREPARING);
  LONG r = OpenSource();
  if (r == QX_CONVERT_OK) r = ChooseGeometry();
  // Sound in the source without an audio format is an error, not a conversion without sound.
  if (r == QX_CONVERT_OK && !s_.haveAudioFormat && !src_->AudioStreams().empty()) r = QX_CONVERT_BAD_AUDIO_FORMAT;
  if (r == QX_CONVERT_OK) r = PreparePictureWork();
  const bool twoPass = s_.videoEncoder == VideoEncoderKind::H264 && s_.passes >= 2;
  if (r == QX_CONVERT_OK && twoPass) r = MakeStatsFolder();
  if (r != QX_CONVERT_OK) return r;
  if (Stopped()) return kConversionStopped;
  // The output comes before the encoders, which look up its format's flags when they are set up.
  r = OpenOutput();
  if (r == QX_CONVERT_OK) {
    if (h_.fileSave) h_.fileSave();
    Status(QX_CONVERTER_CONVERTING);
  }
  if (r == QX_CONVERT_OK && twoPass) {
    progressBase_ = 0;
    progressSpan_ = 5000;
    r = ConvertPass(true);
    progressBase_ = 5000;
    // 10 below the new base, so a report at 5000 passes the step test even if the first pass ended
    // with one.
    lastProgress_ = 4990;
  }
  if (r == QX_CONVERT_OK) r = OpenVideoEncoder(false, &videoEnc_);
  if (r == QX_CONVERT_OK) r = OpenAudioEncoder();
  if (r == QX_CONVERT_OK) {
    videoStream_ = avformat_new_stream(out_, nullptr);
    if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, videoEnc_.get()) < 0)
      r = QX_CONVERT_INTERNAL;
    else {
      videoStream_->time_base = videoEnc_->time_base;
      videoStream_->avg_frame_rate = fps_;
      videoStream_->sample_aspect_ratio = videoEnc_->sample_aspect_ratio;
    }
  }
  if (r == QX_CONVERT_OK && audioEnc_) {
    audioStream_ = avformat_new_stream(out_, nullptr);
    if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audioEnc_.get()) < 0)
      r = QX_CONVERT_INTERNAL;
    else
      audioStream_->time_base = audioEnc_->time_base;
  }
  if (r == QX_CONVERT_OK) {
    if (avformat_write_header(out_, nullptr) < 0) r = QX_CONVERT_ENCODER_UNAVAILABLE;
    else headerWritten_ = true;
  }
  if (r == QX_CONVERT_OK) {
    if (!twoPass) progressSpan_ = 10000;
    else progressSpan_ = 5000;
    r = ConvertPass(false);
  }
  if (r == QX_CONVERT_OK && Stopped()) r = kConversionStopped;
  if (r == QX_CONVERT_OK) r = Finish();
  // Reports 10000 unless the last slot already did, as it can with a known end. A report of 10000
  // therefore does not tell that the file is in place; the result does.
  if (r == QX_CONVERT_OK) Progress(1.0);
  return r;
}

}  // namespace

LONG RunConversion(const ConversionSettings& settings, const ConversionHooks& hooks) {
  // Declared outside the try block, so job is still there when an exception is caught and its
  // Cleanup runs on the way out.
  Job job(settings, hooks);
  LONG result = QX_CONVERT_INTERNAL;
  try {
    result = job.Run();
  } catch (const std::bad_alloc&) {
    result = QX_CONVERT_INTERNAL;
  } catch (const std::system_error&) {
    result = QX_CONVERT_INTERNAL;  // a thread that cannot start
  }
  return result;
}

}  // namespace family
