// The converter against ffmpeg on the same job, in one run: a 60 s 1280 x 720 source (made by
// ffmpeg when none is given) converted to FLV with H.264 and AAC at the same size and bit
// rates, by our converter through its COM interface and by ffmpeg with the same encoder
// settings. Beside them a floor: the same source decoded and encoded alone, here with
// libavcodec directly, by the encoders and settings the converter uses (libx264 with its
// default preset, the same bit rates, key-frame distances, size and threads; AAC after the
// resampling to 44.1 kHz that cannot be left out), the packets counted and dropped: what no
// converter on these libraries can go below. Prints the three times and their ratios. Run by
// hand:
//
//   converter_bench [--source FILE] [--seconds N] [--runs N] [--one-thread] [--keep DIR]
//                   [--only ffmpeg|converter|floor] [--family LIBRARY]
//
// The three take turns, --runs times each (default 3); the best time of each counts, so that
// other load on the machine weighs on all alike. Processor seconds are printed beside the
// wall times: on a loaded machine they vary less. --only runs one of them (for a profiler);
// --family takes the converter from another build of the family library (to compare two).
// The converter's output is checked with ffprobe: an H.264 stream of the asked size and an AAC
// stream of the asked rate and channels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxtest/temp_registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kRate = 25;
constexpr long kVideoBitrate = 2000000, kAudioBitrate = 128000;
constexpr int kKeyInterval = 250;
constexpr int kMinKeyInterval = 25;  // the H.264 format's default
constexpr int kSampleRate = 44100, kChannels = 2;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs our converter; the time from Start to OnStop, or a negative value on failure.
double RunOurs(const std::string& source, const std::string& destination, bool oneThread) {
  qxcom::ComPtr<IQXSimpleConverter> c;
  qxcom::ComPtr<IQXH264VideoFormat> video;
  qxcom::ComPtr<IQXAudioFormat> audio;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &c)) ||
      FAILED(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &video)) ||
      FAILED(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &audio))) {
    std::fprintf(stderr, "cannot create the converter or the formats\n");
    return -1;
  }
  video->put_Width(kWidth);
  video->put_Height(kHeight);
  video->put_FrameRate(kRate);
  video->put_Bitrate(kVideoBitrate);
  video->put_AspectRatioX(kWidth);
  video->put_AspectRatioY(kHeight);
  video->put_MaxKeyInterval(kKeyInterval);
  video->put_MinKeyInterval(kMinKeyInterval);
  audio->put_SampleRate(kSampleRate);
  audio->put_Channels(kChannels);
  audio->put_Bitrate(kAudioBitrate);
  c->put_DestinationFileType(10);
  c->put_SourceFile(qxcom::Bstr::FromUtf8(source).get());
  c->put_DestinationFile(qxcom::Bstr::FromUtf8(destination).get());
  c->put_VideoFormat(video.get());
  c->put_AudioFormat(audio.get());
  c->put_OneThread(oneThread ? VARIANT_TRUE : VARIANT_FALSE);
  LONG result = -1;
  bool ended = false;
  auto* sink = new qxcom::EventSink(DIID__IQXSimpleConverterEvents, [&](DISPID id, const std::vector<VARIANT*>& a) {
    if (id == kConverterOnError) std::fprintf(stderr, "converter error %d\n", a[0]->lVal);
    if (id == kConverterOnStop) {
      result = a[0]->lVal;
      ended = true;
    }
  });
  sink->Connect(c.get());
  const auto start = Clock::now();
  VARIANT_BOOL started = VARIANT_FALSE;
  c->Start(&started);
  auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
  while (started && !ended) dispatcher->WaitAndDrain(20);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sink->Disconnect();
  sink->Release();
  return started && result == 0 ? seconds : -1;
}

double RunFfmpeg(const std::string& source, const std::string& destination, bool oneThread) {
  const std::string threads = oneThread ? " -threads 1" : "";
  const std::string command = "ffmpeg -v error -y" + threads + " -i " + Quote(source) + threads +
                              " -c:v libx264 -pix_fmt yuv420p -b:v " + std::to_string(kVideoBitrate) + " -g " +
                              std::to_string(kKeyInterval) + " -s " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) + " -r " + std::to_string(kRate) + " -c:a aac -b:a " +
                              std::to_string(kAudioBitrate) + " -ar " + std::to_string(kSampleRate) + " -ac " +
                              std::to_string(kChannels) + " -f flv " + Quote(destination);
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

// Owning handles for the floor's FFmpeg objects.
struct FfFree {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwrContext* s) const { swr_free(&s); }
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
template <class T>
using Ff = std::unique_ptr<T, FfFree>;

Ff<AVCodecContext> OpenDecoder(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  Ff<AVCodecContext> c(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!c || avcodec_parameters_to_context(c.get(), stream->codecpar) < 0) return {};
  c->pkt_timebase = stream->time_base;
  c->thread_count = threads;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return {};
  return c;
}

// The floor: the source decoded and encoded on one thread (the codecs' own threads aside), the
// coded packets counted and dropped. The encoders are opened as the converter opens them for
// an FLV file. The time from opening the source to the encoders' last packet, or a negative
// value on failure; `bytes` gets the coded sizes of the pictures and of the sound.
double RunFloor(const std::string& source, bool oneThread, int64_t (*bytes)[2]) {
  (*bytes)[0] = (*bytes)[1] = 0;
  const auto start = Clock::now();
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, source.c_str(), nullptr, nullptr) < 0) return -1;
  Ff<AVFormatContext> in(opened);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return -1;
  const int videoIndex = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (videoIndex < 0 || audioIndex < 0) return -1;
  const int threads = oneThread ? 1 : 0;
  Ff<AVCodecContext> vdec = OpenDecoder(in->streams[videoIndex], threads);
  Ff<AVCodecContext> adec = OpenDecoder(in->streams[audioIndex], threads);
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!vdec || !adec || !x264 || !aac || !aac->sample_fmts) return -1;
  Ff<AVCodecContext> venc(avcodec_alloc_context3(x264)), aenc(avcodec_alloc_context3(aac));
  if (!venc || !aenc) return -1;
  venc->width = kWidth;
  venc->height = kHeight;
  venc->pix_fmt = AV_PIX_FMT_YUV420P;
  venc->time_base = AVRational{1, kRate};
  venc->framerate = AVRational{kRate, 1};
  venc->bit_rate = kVideoBitrate;
  venc->gop_size = kKeyInterval;
  venc->keyint_min = kMinKeyInterval;
  venc->sample_aspect_ratio = AVRational{1, 1};
  venc->thread_count = threads;
  venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  aenc->sample_rate = kSampleRate;
  av_channel_layout_default(&aenc->ch_layout, kChannels);
  aenc->sample_fmt = aac->sample_fmts[0];
  aenc->bit_rate = kAudioBitrate;
  aenc->time_base = AVRational{1, kSampleRate};
  aenc->thread_count = 1;
  aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(venc.get(), x264, nullptr) < 0 || avcodec_open2(aenc.get(), aac, nullptr) < 0) return -1;
  SwrContext* made = nullptr;
  if (swr_alloc_set_opts2(&made, &aenc->ch_layout, aenc->sample_fmt, kSampleRate, &adec->ch_layout, adec->sample_fmt,
                          adec->sample_rate, 0, nullptr) < 0)
    return -1;
  Ff<SwrContext> swr(made);
  Ff<AVAudioFifo> fifo(av_audio_fifo_alloc(aenc->sample_fmt, kChannels, 8192));
  Ff<AVPacket> packet(av_packet_alloc()), coded(av_packet_alloc());
  Ff<AVFrame> frame(av_frame_alloc()), resampled(av_frame_alloc());
  if (swr_init(swr.get()) < 0 || !fifo || !packet || !coded || !frame || !resampled) return -1;

  auto encode = [&](AVCodecContext* enc, const AVFrame* f) {
    if (avcodec_send_frame(enc, f) < 0) return false;
    for (;;) {
      const int got = avcodec_receive_packet(enc, coded.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      (*bytes)[enc == aenc.get()] += coded->size;
      av_packet_unref(coded.get());
    }
  };
  int64_t videoPts = 0, audioPts = 0;
  // Whole encoder frames from the sample queue; at the end the short rest too.
  auto drainAudio = [&](bool last) {
    const int size = aenc->frame_size > 0 ? aenc->frame_size : 1024;
    while (av_audio_fifo_size(fifo.get()) >= size || (last && av_audio_fifo_size(fifo.get()) > 0)) {
      Ff<AVFrame> block(av_frame_alloc());
      if (!block) return false;
      block->nb_samples = std::min(size, av_audio_fifo_size(fifo.get()));
      block->format = aenc->sample_fmt;
      block->sample_rate = kSampleRate;
      if (av_channel_layout_copy(&block->ch_layout, &aenc->ch_layout) < 0 || av_frame_get_buffer(block.get(), 0) < 0)
        return false;
      av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(block->extended_data), block->nb_samples);
      block->pts = audioPts;
      audioPts += block->nb_samples;
      if (!encode(aenc.get(), block.get())) return false;
    }
    return true;
  };
  auto resample = [&](const AVFrame* f) {  // null: what the resampler still holds
    av_frame_unref(resampled.get());
    resampled->format = aenc->sample_fmt;
    resampled->sample_rate = kSampleRate;
    resampled->nb_samples = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
    if (resampled->nb_samples <= 0) return true;
    if (av_channel_layout_copy(&resampled->ch_layout, &aenc->ch_layout) < 0 ||
        av_frame_get_buffer(resampled.get(), 0) < 0)
      return false;
    const int n = swr_convert(swr.get(), resampled->extended_data, resampled->nb_samples,
                              f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, f ? f->nb_samples : 0);
    return n >= 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(resampled->extended_data), n) == n;
  };
  // Every frame the decoder has ready, into its encoder.
  auto take = [&](AVCodecContext* dec) {
    const bool video = dec == vdec.get();
    while (avcodec_receive_frame(dec, frame.get()) >= 0) {
      bool ok = true;
      if (video) {
        frame->pts = videoPts++;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        ok = encode(venc.get(), frame.get());
      } else {
        ok = resample(frame.get()) && drainAudio(false);
      }
      av_frame_unref(frame.get());
      if (!ok) return false;
    }
    return true;
  };
  while (av_read_frame(in.get(), packet.get()) >= 0) {
    AVCodecContext* dec = packet->stream_index == videoIndex   ? vdec.get()
                          : packet->stream_index == audioIndex ? adec.get()
                                                               : nullptr;
    const bool ok = !dec || (avcodec_send_packet(dec, packet.get()) >= 0 && take(dec));
    av_packet_unref(packet.get());
    if (!ok) return -1;
  }
  // The decoders' and the encoders' held frames.
  const bool drained = avcodec_send_packet(vdec.get(), nullptr) >= 0 && take(vdec.get()) &&
                       avcodec_send_packet(adec.get(), nullptr) >= 0 && take(adec.get()) && resample(nullptr) &&
                       drainAudio(true) && encode(venc.get(), nullptr) && encode(aenc.get(), nullptr);
  if (!drained) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Whether `file` holds an H.264 stream of the asked size and an AAC stream of the asked rate
// and channels, as ffprobe reads it.
bool CheckOutput(const std::string& file) {
  const std::string command = "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels "
                              "-of csv=p=0 " + Quote(file);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const bool ran = pclose(pipe) == 0;
  const std::string video = "h264," + std::to_string(kWidth) + "," + std::to_string(kHeight) + "\n";
  const std::string audio = "aac," + std::to_string(kSampleRate) + "," + std::to_string(kChannels) + "\n";
  const bool ok = ran && text.find(video) != std::string::npos && text.find(audio) != std::string::npos;
  if (!ok) std::fprintf(stderr, "%s: unexpected streams:\n%s", file.c_str(), text.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, keep, only, family = FAMILY_PATH;
  int seconds = 60, runs = 3;
  bool oneThread = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--one-thread") oneThread = true;
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--family" && i + 1 < argc) family = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: %s [--source FILE] [--seconds N] [--runs N] [--one-thread] [--keep DIR] "
                   "[--only ffmpeg|converter|floor] [--family LIBRARY]\n",
                   argv[0]);
      return 2;
    }
  }
  av_log_set_level(AV_LOG_ERROR);  // the floor's encoders as quiet as the other two
  qxtest::TempRegistry registry;
  for (const std::string& path : {std::string(FRAMEKIT_PATH), std::string(FORMATDESK_PATH), family}) {
    if (qxcom::RegisterLibrary(path) != S_OK) {
      std::fprintf(stderr, "cannot register %s\n", path.c_str());
      return 1;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "converter-bench-XXXXXX").string();
  const std::string work = keep.empty() ? (mkdtemp(pattern.data()) ? pattern : "") : keep;
  if (work.empty()) return 1;
  fs::create_directories(work);
  if (source.empty()) {
    source = work + "/source.mp4";
    std::printf("making a %d s %dx%d source...\n", seconds, kWidth, kHeight);
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + ":rate=" + std::to_string(kRate) + ":duration=" +
                             std::to_string(seconds) + " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                             std::to_string(seconds) + " -shortest -pix_fmt yuv420p -c:v libx264 -preset veryfast " +
                             "-b:v 4M -c:a aac -ac 2 " + Quote(source);
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "cannot make the source (is ffmpeg installed?)\n");
      return 1;
    }
  }
  // Wall and processor seconds of each contender, the best of the runs; ffmpeg's processor time
  // is its child process's, the other two run in this one.
  struct Contender {
    const char* name;
    std::function<double()> run;
    int who;
    double wall = 0, cpu = 0;
  };
  int64_t floorBytes[2] = {0, 0};
  std::vector<Contender> contenders = {
      {"ffmpeg", [&] { return RunFfmpeg(source, work + "/ffmpeg.flv", oneThread); }, RUSAGE_CHILDREN},
      {"converter", [&] { return RunOurs(source, work + "/ours.flv", oneThread); }, RUSAGE_SELF},
      {"floor", [&] { return RunFloor(source, oneThread, &floorBytes); }, RUSAGE_SELF}};
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    std::printf("run %d:", run + 1);
    for (Contender& c : contenders) {
      if (!only.empty() && only != c.name) continue;
      const double before = CpuSeconds(c.who);
      const double wall = c.run();
      const double cpu = CpuSeconds(c.who) - before;
      std::printf(" %s %.3f s (cpu %.2f s)", c.name, wall, cpu);
      if (wall <= 0) ok = false;
      c.wall = run ? std::min(c.wall, wall) : wall;
      c.cpu = run ? std::min(c.cpu, cpu) : cpu;
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (ok && (only.empty() || only == "converter")) ok = CheckOutput(work + "/ours.flv");
  if (keep.empty()) fs::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "a conversion failed\n");
    return 1;
  }
  std::printf("best of %d (wall, processor)\n", runs);
  for (const Contender& c : contenders)
    if (only.empty() || only == c.name) std::printf("%-10s %8.3f s %8.2f s\n", c.name, c.wall, c.cpu);
  if (!only.empty()) return 0;
  const Contender &f = contenders[0], &o = contenders[1], &d = contenders[2];
  std::printf("floor coded bytes: pictures %lld, sound %lld\n", static_cast<long long>(floorBytes[0]),
              static_cast<long long>(floorBytes[1]));
  std::printf("ours/ffmpeg:  %6.3f (processor %.3f; goal: 0.9 or less)\n", o.wall / f.wall, o.cpu / f.cpu);
  std::printf("ours/floor:   %6.3f (processor %.3f)\n", o.wall / d.wall, o.cpu / d.cpu);
  std::printf("ffmpeg/floor: %6.3f (processor %.3f)\n", f.wall / d.wall, f.cpu / d.cpu);
  return 0;
}
