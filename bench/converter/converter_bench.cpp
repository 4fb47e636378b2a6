// The converter against ffmpeg on the same job, in one run: a 60 s 1280 x 720 source (made by
// ffmpeg when none is given) converted to FLV with H.264 and AAC at the same size and bit
// rates, by our converter through its COM interface and by ffmpeg with the same encoder
// settings. Prints both times and their ratio. Run by hand:
//
//   converter_bench [--source FILE] [--seconds N] [--runs N] [--one-thread] [--keep DIR]
//
// The two take turns, --runs times each (default 3); the best time of each counts, so that
// other load on the machine weighs on both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qxtest/temp_registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720, kRate = 25;
constexpr long kVideoBitrate = 2000000, kAudioBitrate = 128000;
constexpr int kKeyInterval = 250;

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
  audio->put_SampleRate(44100);
  audio->put_Channels(2);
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
                              std::to_string(kAudioBitrate) + " -ar 44100 -ac 2 -f flv " + Quote(destination);
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, keep;
  int seconds = 60, runs = 3;
  bool oneThread = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--one-thread") oneThread = true;
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--source FILE] [--seconds N] [--runs N] [--one-thread] [--keep DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  qxtest::TempRegistry registry;
  for (const char* path : {FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH}) {
    if (qxcom::RegisterLibrary(path) != S_OK) {
      std::fprintf(stderr, "cannot register %s\n", path);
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
  double ffmpeg = 0, ours = 0;
  for (int run = 0; run < runs; ++run) {
    const double f = RunFfmpeg(source, work + "/ffmpeg.flv", oneThread);
    const double o = RunOurs(source, work + "/ours.flv", oneThread);
    std::printf("run %d: ffmpeg %.3f s, converter %.3f s\n", run + 1, f, o);
    if (f <= 0 || o <= 0) {
      ffmpeg = ours = -1;
      break;
    }
    ffmpeg = run ? std::min(ffmpeg, f) : f;
    ours = run ? std::min(ours, o) : o;
  }
  if (keep.empty()) fs::remove_all(work);
  if (ffmpeg <= 0 || ours <= 0) {
    std::fprintf(stderr, "a conversion failed (ffmpeg %.3f s, ours %.3f s)\n", ffmpeg, ours);
    return 1;
  }
  std::printf("best of %d\nffmpeg:    %8.3f s\nconverter: %8.3f s\nratio:     %8.3f (goal: 1.0 or less)\n", runs, ffmpeg, ours,
              ours / ffmpeg);
  return 0;
}
