// Moviedock against libavformat on the same file in one run: a generated one-hour MP4 of small
// frames (25 pictures a second of 32x32 H.264, 90,000 samples). Measured: opening the file, and
// reading every compressed video sample (Moviedock through CQuickTimeFile3 with edit lists off
// and compressed output, libavformat with av_read_frame on the video stream), and remuxing it
// into a new MP4 with its index in front (Moviedock: read and write through two CQuickTimeFile3
// objects; ffmpeg: the whole process of `ffmpeg -c copy -movflags +faststart`).
//
// The movie is made once with ffmpeg (a minute or so) into $CLIPWAVE_BUILD_DIR, or the current
// folder; MOVIEDOCK_BENCH_MOVIE names another file to use.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "qx/moviedock.h"
#include "qxcom/com.h"
#include "qxtest/temp_registry.h"

namespace {

// MakeMovie sets this before any benchmark runs. Both remux targets are built from it too, so they
// land in the movie's folder.
std::string g_movie;
qxcom::ComPtr<IClassFactory> g_factory;

// Leaves a usable path in g_movie, or returns false. A movie named through the environment is only
// checked for existence, never generated. A generated one found from an earlier run is used again
// as it is.
bool MakeMovie() {
  if (const char* given = std::getenv("MOVIEDOCK_BENCH_MOVIE")) {
    g_movie = given;
    return std::filesystem::exists(g_movie);
  }
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  g_movie = std::string(build && *build ? build : ".") + "/moviedock-bench-hour.mp4";
  if (std::filesystem::exists(g_movie)) return true;
  std::fprintf(stderr, "making %s ...\n", g_movie.c_str());
  // 3600 s at 25 pictures a second give the 90,000 samples. ffmpeg writes to a .part.mp4 name and
  // mv runs only after it succeeds, so an interrupted run leaves nothing that the exists() test
  // above would take for a finished movie.
  const std::string cmd = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x32:rate=25 -t 3600 "
                          "-c:v libx264 -preset ultrafast -g 50 -bf 2 -pix_fmt yuv420p -movflags +faststart '" +
                          g_movie + ".part.mp4' && mv '" + g_movie + ".part.mp4' '" + g_movie + "'";
  return std::system(cmd.c_str()) == 0;
}

// Gives a new object with the movie open, or an empty pointer when creating or opening fails. The
// creation result is not looked at by itself: the pointer test covers it.
qxcom::ComPtr<IQuickTimeFile3> OpenMoviedock() {
  qxcom::ComPtr<IQuickTimeFile3> file;
  g_factory->CreateInstance(nullptr, IID_IQuickTimeFile3, file.put_void());
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(g_movie);
  if (!file || file->OpenFile(name.get()) != S_OK) return {};
  return file;
}

// Creating the object is timed along with OpenFile and CloseFile, since each iteration starts from
// the class factory.
void OpenMoviedockBench(benchmark::State& state) {
  for (auto _ : state) {
    auto file = OpenMoviedock();
    if (!file) {
      state.SkipWithError("cannot open");
      return;
    }
    file->CloseFile();
  }
}

// The caller closes the context with avformat_close_input. With `describe`,
// avformat_find_stream_info also reads packets to complete the stream parameters, which costs time
// beyond parsing the file's header and index.
AVFormatContext* OpenLibavformat(bool describe) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, g_movie.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (describe) avformat_find_stream_info(ctx, nullptr);
  return ctx;
}

void OpenLibavformatBench(benchmark::State& state) {
  // The registered argument, 0 or 1, selects the describing variant and also becomes the last part
  // of the benchmark's name.
  const bool describe = state.range(0) != 0;
  for (auto _ : state) {
    AVFormatContext* ctx = OpenLibavformat(describe);
    if (!ctx) {
      state.SkipWithError("cannot open");
      return;
    }
    avformat_close_input(&ctx);
  }
}

void ReadMoviedockBench(benchmark::State& state) {
  int64_t samples = 0;
  for (auto _ : state) {
    // Opening and setting up stay outside the measurement, as does closing after the loop; only
    // the ReadVideo loop is timed.
    state.PauseTiming();
    auto file = OpenMoviedock();
    if (!file) {
      state.SkipWithError("cannot open");
      return;
    }
    qxcom::Bstr param(u"EditListEnabled");
    file->SetAddParam(param.get(), qxcom::Variant(false));
    file->put_CompressedVideo(VARIANT_TRUE);
    state.ResumeTiming();
    for (;;) {
      IUnknown* frame = nullptr;
      // Any result but S_OK ends the loop just as the end of the movie does, so the samples
      // counter is what shows whether the whole movie was read: 90,000 for the generated one.
      if (file->ReadVideo(&frame) != S_OK || !frame) break;
      // The reference handed out by ReadVideo belongs to this loop and is given back for each
      // sample.
      frame->Release();
      ++samples;
    }
    state.PauseTiming();
    file->CloseFile();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(samples);
  // `samples` adds up over all iterations and kAvgIterations divides it again: 3 iterations with
  // 270,000 samples show 90,000.
  state.counters["samples"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kAvgIterations);
}

void ReadLibavformatBench(benchmark::State& state) {
  int64_t samples = 0;
  AVPacket* packet = av_packet_alloc();
  for (auto _ : state) {
    state.PauseTiming();
    AVFormatContext* ctx = OpenLibavformat(false);
    if (!ctx) {
      state.SkipWithError("cannot open");
      // Leaves the loop instead of returning, so that the packet shared by all iterations is still
      // freed below.
      break;
    }
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Lets the demuxer skip the other streams, so that a given movie with sound is compared on its
    // video alone, as on the Moviedock side.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
      if (static_cast<int>(i) != video) ctx->streams[i]->discard = AVDISCARD_ALL;
    state.ResumeTiming();
    while (av_read_frame(ctx, packet) >= 0) {
      if (packet->stream_index == video) ++samples;
      av_packet_unref(packet);
    }
    state.PauseTiming();
    avformat_close_input(&ctx);
    state.ResumeTiming();
  }
  av_packet_free(&packet);
  state.SetItemsProcessed(samples);
  state.counters["samples"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kAvgIterations);
}

std::string RemuxTarget(const char* name) { return g_movie + "." + name + ".remux.mp4"; }

// Nothing is paused here: opening, setting up, copying and closing all count, because the ffmpeg
// side is timed as a whole process.
void RemuxMoviedockBench(benchmark::State& state) {
  int64_t samples = 0;
  const std::string target = RemuxTarget("moviedock");
  for (auto _ : state) {
    auto in = OpenMoviedock();
    qxcom::ComPtr<IQuickTimeFile3> out;
    g_factory->CreateInstance(nullptr, IID_IQuickTimeFile3, out.put_void());
    if (!in || !out) {
      state.SkipWithError("cannot open");
      return;
    }
    qxcom::Bstr param(u"EditListEnabled");
    in->SetAddParam(param.get(), qxcom::Variant(false));
    in->put_CompressedVideo(VARIANT_TRUE);
    IUnknown* format = nullptr;
    // The writer takes its video format from the reader, and gets it before CreateVideoFile. The
    // reference obtained here is released once it has been passed on.
    in->get_videoFormat(&format);
    out->put_FileType(QX_MOVIE_MP42);
    out->put_videoFormat(format);
    if (format) format->Release();
    out->put_CompressedVideo(VARIANT_TRUE);
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(target);
    if (out->CreateVideoFile(name.get()) != S_OK) {
      state.SkipWithError("cannot create");
      return;
    }
    for (;;) {
      IUnknown* frame = nullptr;
      if (in->ReadVideo(&frame) != S_OK || !frame) break;
      out->WriteVideo(frame);
      frame->Release();
      ++samples;
    }
    // Closing the output is part of the timed work, and a failure here discards the measurement.
    if (out->CloseFile() != S_OK) {
      state.SkipWithError("cannot finish");
      return;
    }
  }
  state.SetItemsProcessed(samples);
  std::filesystem::remove(target);
}

void RemuxFfmpegBench(benchmark::State& state) {
  const std::string target = RemuxTarget("ffmpeg");
  // -map 0:v drops any sound, to match the Moviedock remux, which copies video samples only.
  const std::string cmd = "ffmpeg -v error -y -nostdin -i '" + g_movie + "' -map 0:v -c copy -movflags +faststart '" +
                          target + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  std::filesystem::remove(target);
}

// Prints the usual console table and also keeps each benchmark's time by name, for the ratios main
// prints at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!MakeMovie()) {
    std::fprintf(stderr, "cannot make the movie (ffmpeg with libx264 needed)\n");
    return 1;
  }
  qxtest::TempRegistry registry;
  for (const char* lib : {FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH, MOVIEDOCK_PATH})
    if (FAILED(qxcom::RegisterLibrary(lib))) return 1;
  // The class can be found only after the libraries above are registered. Keeping the factory
  // spares the timed loops this lookup.
  if (FAILED(CoGetClassObject(CLSID_CQuickTimeFile3, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              g_factory.put_void())))
    return 1;
  av_log_set_level(AV_LOG_ERROR);
  benchmark::RegisterBenchmark("open/moviedock", OpenMoviedockBench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("open/libavformat", OpenLibavformatBench)->Arg(0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("open+describe/libavformat", OpenLibavformatBench)->Arg(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/moviedock", ReadMoviedockBench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/libavformat", ReadLibavformatBench)->Unit(benchmark::kMillisecond);
  // The work of the ffmpeg child process does not appear in this process's processor time, so both
  // remuxes are measured by wall time. UseRealTime also adds "/real_time" to their names.
  benchmark::RegisterBenchmark("remux/moviedock", RemuxMoviedockBench)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("remux/ffmpeg", RemuxFfmpegBench)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Gives -1 when either time is missing, as after a failure or when a filter left the benchmark
  // out. Otherwise 20 ms against 40 ms gives 0.5.
  auto ratio = [&](const std::string& a, const std::string& b) {
    return reporter.ms.count(a) && reporter.ms.count(b) && reporter.ms[b] > 0 ? reporter.ms[a] / reporter.ms[b] : -1.0;
  };
  std::printf("\ntime ratios moviedock / libavformat (below 1: Moviedock is faster)\n");
  // The keys must equal the full reported names, including the "/0", "/1" and "/real_time"
  // endings; a name that differs prints -1.
  std::printf("  open:                          %.3f\n", ratio("open/moviedock", "open/libavformat/0"));
  std::printf("  open against open+describe:    %.3f\n", ratio("open/moviedock", "open+describe/libavformat/1"));
  std::printf("  read every compressed sample:  %.3f\n", ratio("read/moviedock", "read/libavformat"));
  std::printf("  remux (wall time, ffmpeg -c copy -movflags +faststart): %.3f\n",
              ratio("remux/moviedock/real_time", "remux/ffmpeg/real_time"));
  return 0;
}
