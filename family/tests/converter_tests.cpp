// The converter driven through its COM interface only, its output checked with ffprobe and
// ffmpeg's own decoding.
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "family_test_support.h"
#include "qxtest/made_files.h"

using familytest::Number;
using familytest::Probe;
using qxtest::ShellQuote;
using familytest::Text;
using qxtest::OutputOf;
using qxcom::ComPtr;

namespace {

struct Events {
  std::vector<LONG> progress, errors, stops;
  std::string errorText;    // the run's "ErrorText"
  double endedAt = -1;      // the run's "SourceEndedAt"; -1 when not given
  int fileSaves = 0;
  bool onHome = true;
  bool fileSaveBegunAtEvent = false;
};

struct Job {
  std::string source, destination, temporaryFolder;
  bool h264 = false, aac = false;
  bool twoPass = false;  // H.264 in two passes
  LONG width = 0, height = 0, bitrate = 600000;
  double fps = 0;
  double begin = 0, end = 0;
  LONG audioStream = 0;
  LONG sampleRate = 44100;
  bool oneThread = false;
  bool noVideoFormat = false;
};

class Converter : public familytest::FamilyTest {
 protected:
  ComPtr<IQXSimpleConverter> NewConverter() {
    ComPtr<IQXSimpleConverter> c;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXSimpleConverter, &c), S_OK);
    return c;
  }

  // A job at the test sources' own size and rate.
  static Job SmallJob(const std::string& source, const std::string& destination) {
    Job job;
    job.source = source;
    job.destination = destination;
    job.width = 160;
    job.height = 120;
    job.fps = 25;
    return job;
  }

  static ComPtr<IUnknown> MakeVideoFormat(const Job& job) {
    ComPtr<IQXVideoFormat> f;
    EXPECT_EQ(qxcom::CreateInstance(job.h264 ? CLSID_CQXH264VideoFormat : CLSID_CQXH263VideoFormat, &f), S_OK);
    f->put_Width(job.width);
    f->put_Height(job.height);
    f->put_FrameRate(job.fps);
    f->put_Bitrate(job.bitrate);
    f->put_AspectRatioX(job.width);
    f->put_AspectRatioY(job.height);
    if (job.twoPass) f.As<IQXH264VideoFormat>()->put_NumPass(2);
    return f.As<IUnknown>();
  }
  static ComPtr<IUnknown> MakeAudioFormat(const Job& job) {
    ComPtr<IQXAudioFormat> f;
    EXPECT_EQ(qxcom::CreateInstance(job.aac ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXMPEG3AudioFormat, &f), S_OK);
    f->put_SampleRate(job.sampleRate);
    f->put_Channels(2);
    f->put_Bitrate(96000);
    return f.As<IUnknown>();
  }

  static void Configure(IQXSimpleConverter* c, const Job& job) {
    c->put_DestinationFileType(10);
    c->put_SourceFile(qxcom::Bstr::FromUtf8(job.source).get());
    c->put_DestinationFile(qxcom::Bstr::FromUtf8(job.destination).get());
    c->put_TemporaryFolder(qxcom::Bstr::FromUtf8(job.temporaryFolder).get());
    if (!job.noVideoFormat) c->put_VideoFormat(MakeVideoFormat(job).get());
    c->put_AudioFormat(MakeAudioFormat(job).get());
    c->put_SourceFileAudioStream(job.audioStream);
    c->put_SourceFileBeginTime(job.begin);
    c->put_SourceFileEndTime(job.end);
    c->put_OneThread(job.oneThread ? VARIANT_TRUE : VARIANT_FALSE);
  }

  // Connects a sink that records the events; `onEvent` may act on each one.
  qxcom::EventSink* Listen(IQXSimpleConverter* c, Events* events,
                           std::function<void(DISPID, LONG)> onEvent = nullptr) {
    const std::thread::id home = std::this_thread::get_id();
    auto* sink = new qxcom::EventSink(DIID__IQXSimpleConverterEvents, [=](DISPID id, const std::vector<VARIANT*>& args) {
      events->onHome = events->onHome && std::this_thread::get_id() == home;
      const LONG value = args.empty() ? 0 : args[0]->lVal;
      switch (id) {
        case kConverterOnProcess: events->progress.push_back(value); break;
        case kConverterOnError: events->errors.push_back(value); break;
        case kConverterOnStop: events->stops.push_back(value); break;
        case kConverterOnFileSave: {
          ++events->fileSaves;
          VARIANT_BOOL begun = VARIANT_FALSE;
          c->get_FileSaveBegined(&begun);
          events->fileSaveBegunAtEvent = begun == VARIANT_TRUE;
          break;
        }
        default: break;
      }
      if (onEvent) onEvent(id, value);
    });
    EXPECT_EQ(sink->Connect(c), S_OK);
    return sink;
  }

  // Drains the creating thread's queue until OnStop arrives (or the converter rests and
  // nothing more is queued).
  // A converter that never comes to rest fails the test instead of hanging it (the bound
  // only detects a hang).
  static void Pump(IQXSimpleConverter* c, const Events& events,
                   std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                    std::chrono::seconds(120)) {
    auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
    for (int idle = 0; events.stops.empty() && idle < 20;) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the converter did not come to rest";
        return;
      }
      dispatcher->WaitAndDrain(50);
      LONG status = 0;
      c->get_Status(&status);
      idle = status == QX_CONVERTER_IDLE ? idle + 1 : 0;
    }
  }

  Events Convert(const Job& job) {
    auto c = NewConverter();
    Events events;
    auto* sink = Listen(c.get(), &events);
    Configure(c.get(), job);
    VARIANT_BOOL started = VARIANT_FALSE;
    EXPECT_EQ(c->Start(&started), S_OK);
    EXPECT_EQ(started, VARIANT_TRUE);
    Pump(c.get(), events);
    LONG status = -1;
    c->get_Status(&status);
    EXPECT_EQ(status, QX_CONVERTER_IDLE);
    qxcom::Variant text, ended;
    c->GetAddParam(qxcom::Bstr(kConverterErrorText).get(), &text);
    if (text.vt == VT_BSTR) events.errorText = qxcom::ToUtf8(text.bstrVal);
    c->GetAddParam(qxcom::Bstr(kConverterSourceEndedAt).get(), &ended);
    if (ended.vt == VT_R8) events.endedAt = ended.dblVal;
    sink->Disconnect();
    sink->Release();
    return events;
  }

  // Releases the converter, which stops its run and waits for it, on a thread of its own. True
  // when that ends by the deadline; otherwise the test fails and the release is left to go on,
  // so a converter that never comes to rest fails the test instead of hanging it.
  static bool ReleaseBy(ComPtr<IQXSimpleConverter>& c, std::chrono::steady_clock::time_point deadline) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> released = done->get_future();
    std::thread([c = std::move(c), done]() mutable {
      c = nullptr;
      done->set_value();
    }).detach();
    if (released.wait_until(deadline) == std::future_status::ready) return true;
    ADD_FAILURE() << "the converter's release did not come back";
    return false;
  }

  // Files in a folder other than the given ones.
  static std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : familytest::fs::directory_iterator(folder, ec)) {
      const std::string p = e.path().string();
      if (std::find(known.begin(), known.end(), p) == known.end()) found.push_back(p);
    }
    return found;
  }

  qxtest::TempDir dir_;
};

struct ConvertCase {
  const char* name;
  std::string familytest::Sources::*source;
  bool h264, aac, oneThread;
  LONG width, height;
  double fps, begin, end;
  LONG expectWidth, expectHeight;
  double expectFps, expectSeconds;
  bool expectAudio;
};

const ConvertCase kCases[] = {
    {"mp4 to H.263 and MP3, trimmed and scaled", &familytest::Sources::mp4, false, false, false, 128, 96, 15, 500, 1500,
     128, 96, 15, 1.0, true},
    {"avi to H.264 and AAC, as the source", &familytest::Sources::avi, true, true, true, 0, 0, 0, 0, 0, 160, 120, 25,
     2.0, true},
    {"mpeg-ps to H.263 and MP3 on one thread", &familytest::Sources::mpg, false, false, true, 160, 120, 25, 0, 1000,
     160, 120, 25, 1.0, true},
    {"mkv to H.264 and AAC, trimmed", &familytest::Sources::mkv, true, true, false, 96, 72, 10, 250, 1750, 96, 72, 10,
     1.5, true},
    {"silent mp4 to H.264", &familytest::Sources::silent, true, true, false, 160, 120, 25, 0, 0, 160, 120, 25, 2.0,
     false},
};

TEST_F(Converter, ConvertsEachSourceToFlashVideo) {
  REQUIRE_SOURCES();
  for (const ConvertCase& k : kCases) {
    SCOPED_TRACE(k.name);
    Job job;
    job.source = familytest::TestSources().*k.source;
    job.destination = dir_ / "out.flv";
    job.temporaryFolder = dir_ / "temp";
    familytest::fs::create_directories(job.temporaryFolder);
    job.h264 = k.h264;
    job.aac = k.aac;
    job.oneThread = k.oneThread;
    job.width = k.width;
    job.height = k.height;
    job.fps = k.fps;
    job.begin = k.begin;
    job.end = k.end;
    const Events events = Convert(job);
    EXPECT_TRUE(events.errors.empty()) << events.errors.front();
    ASSERT_EQ(events.stops, std::vector<LONG>{0});
    EXPECT_EQ(events.fileSaves, 1);
    EXPECT_TRUE(events.fileSaveBegunAtEvent);
    EXPECT_TRUE(events.onHome);
    ASSERT_FALSE(events.progress.empty());
    EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end()));
    EXPECT_EQ(events.progress.back(), 10000);

    const auto p = Probe(job.destination);
    EXPECT_EQ(Text(p, "format.format_name"), "flv");
    const int v = familytest::StreamOf(p, "video"), a = familytest::StreamOf(p, "audio");
    ASSERT_GE(v, 0);
    const std::string vs = "streams.stream." + std::to_string(v) + ".";
    EXPECT_EQ(Text(p, vs + "codec_name"), k.h264 ? "h264" : "flv1");
    EXPECT_EQ(Number(p, vs + "width"), k.expectWidth);
    EXPECT_EQ(Number(p, vs + "height"), k.expectHeight);
    EXPECT_NEAR(Number(p, vs + "r_frame_rate"), k.expectFps, 1e-6);
    // The pictures cover the part exactly; the container may run on by the last block of sound
    // (AAC and MP3 code whole frames of about 25 ms), and B-frames move the first picture's
    // time off zero, as in ffmpeg's own FLV files.
    EXPECT_NEAR(Number(p, "format.duration") - Number(p, vs + "start_time"), k.expectSeconds,
                1.0 / k.expectFps + (k.expectAudio ? 0.030 : 0.001));
    EXPECT_NEAR(Number(p, vs + "nb_read_frames"), k.expectSeconds * k.expectFps, 1.0);
    if (k.expectAudio) {
      ASSERT_GE(a, 0);
      const std::string as = "streams.stream." + std::to_string(a) + ".";
      EXPECT_EQ(Text(p, as + "codec_name"), k.aac ? "aac" : "mp3");
      EXPECT_EQ(Number(p, as + "sample_rate"), 44100);
    } else {
      EXPECT_LT(a, 0);
    }
    // Nothing else beside the output, and nothing left in the temporary folder.
    EXPECT_EQ(Leftovers(dir_.path(), {job.destination, job.temporaryFolder}), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(job.temporaryFolder, {}), std::vector<std::string>{});
  }
}

TEST_F(Converter, ConvertsTheChosenAudioStream) {
  REQUIRE_SOURCES();
  Job job;
  job.source = familytest::TestSources().twoAudio;
  job.destination = dir_ / "second.flv";
  job.h264 = job.aac = true;
  job.audioStream = 1;
  job.sampleRate = 0;  // the stream's own
  const Events events = Convert(job);
  ASSERT_EQ(events.stops, std::vector<LONG>{0});
  const auto p = Probe(job.destination);
  const int a = familytest::StreamOf(p, "audio");
  ASSERT_GE(a, 0);
  EXPECT_EQ(Number(p, "streams.stream." + std::to_string(a) + ".sample_rate"), 22050);
}

// The logos of the colour-key cases, as B G R A: halves, green left and magenta (the key
// colour) right; or a green frame round a magenta window with odd edges, rows 7 to 24 and
// columns 7 to 24, so that 2 x 2 blocks of the 4:2:0 picture mix the two.
enum class Logo { None, Halves, Window };
ComPtr<IQXUncompressedVideoFrame> MakeLogo(int size, Logo kind = Logo::Halves) {
  ComPtr<IQXUncompressedVideoFrame> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  f->put_Width(size);
  f->put_Height(size);
  f->put_ColorSpace(64);
  f->SetDefaultStrides();
  f->AllocateBuffer(-1);
  BYTE* p = nullptr;
  LONG stride = 0;
  f->get_Plane(0, &p);
  f->get_Stride(0, &stride);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      BYTE* px = p + y * stride + x * 4;
      const bool green = kind == Logo::Halves ? x < size / 2 : !(x >= 7 && x < 25 && y >= 7 && y < 25);
      px[0] = green ? 0 : 255;
      px[1] = green ? 255 : 0;
      px[2] = green ? 0 : 255;
      px[3] = 255;
    }
  return f;
}

enum class Colour { Red, Green, Blue, Black };
bool Is(const std::vector<uint8_t>& rgb, int width, int x, int y, Colour c) {
  const uint8_t* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  const int r = px[0], g = px[1], b = px[2];
  switch (c) {
    case Colour::Red: return r > 160 && g < 90 && b < 90;
    case Colour::Green: return g > 160 && r < 90 && b < 90;
    case Colour::Blue: return b > 160 && r < 90 && g < 90;
    case Colour::Black: return r < 60 && g < 60 && b < 60;
  }
  return false;
}

TEST_F(Converter, AppliesCropAndColourKeyedLogo) {
  REQUIRE_SOURCES();
  // Red left half, blue right half: 15 pictures, the one at 0.5 s looked at.
  const std::string source =
      qxtest::MadeFile("halves.mp4", "ffmpeg -v error -y -f lavfi -i "
                                     "'color=c=red:s=160x120:d=0.6:r=25,drawbox=x=80:y=0:w=80:h=120:color=blue:t=fill' "
                                     "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 0 halves.mp4");
  ASSERT_FALSE(source.empty());
  struct Point {
    int x, y;
    Colour colour;
  };
  struct Row {
    const char* name;
    int crop[4];  // left, top, right, bottom; right 0: no crop
    Logo logo;
    std::vector<Point> points;
    int width = 160, height = 120;  // of the output
  };
  const Row rows[] = {
      {"untouched", {0, 0, 0, 0}, Logo::None, {{20, 60, Colour::Red}, {140, 60, Colour::Blue}}},
      // A quarter of the picture, of the output's shape, scaled to the whole picture.
      {"cropped", {80, 30, 160, 90}, Logo::None, {{4, 4, Colour::Blue}, {80, 60, Colour::Blue}, {155, 115, Colour::Blue}}},
      // The right half keeps its shape: fitted in, with the border beside it.
      {"cropped to another shape",
       {80, 0, 160, 120},
       Logo::None,
       {{10, 60, Colour::Black}, {80, 60, Colour::Blue}, {150, 100, Colour::Black}}},
      // The logo at (16, 16), 32 x 32: its green half drawn, its magenta half left out.
      {"cropped with logo",
       {80, 30, 160, 90},
       Logo::Halves,
       {{20, 30, Colour::Green}, {28, 40, Colour::Green}, {40, 30, Colour::Blue}, {100, 80, Colour::Blue}}},
      // The window logo at (16, 16) over the red half: the video shows through the whole window
      // (frame columns and rows 23 to 40), also at its right edge, where a key pixel shares its
      // block with a green one; the frame round it is green.
      {"logo with a keyed window",
       {0, 0, 0, 0},
       Logo::Window,
       {{18, 18, Colour::Green},
        {45, 45, Colour::Green},
        {32, 32, Colour::Red},
        {24, 32, Colour::Red},
        {40, 32, Colour::Red},
        {32, 40, Colour::Red},
        {100, 60, Colour::Blue}}},
      // The quarter at its own size: the decoded picture's rectangle goes to the encoder as it is.
      {"cropped at its own size",
       {80, 30, 160, 90},
       Logo::None,
       {{4, 4, Colour::Blue}, {40, 30, Colour::Blue}, {75, 55, Colour::Blue}},
       80,
       60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = NewConverter();
    Events events;
    auto* sink = Listen(c.get(), &events);
    Job job;
    job.source = source;
    job.destination = dir_ / "picture.flv";
    job.h264 = true;
    job.aac = true;
    job.width = row.width;
    job.height = row.height;
    job.fps = 25;
    job.bitrate = 3000000;
    Configure(c.get(), job);
    c->SetAddParam(qxcom::Bstr(u"TestPicture").get(), qxcom::Variant(0));
    if (row.logo != Logo::None) {
      auto logo = MakeLogo(32, row.logo);
      VARIANT picture;
      VariantInit(&picture);
      picture.vt = VT_UNKNOWN;
      picture.punkVal = logo.As<IUnknown>().Detach();
      c->SetAddParam(qxcom::Bstr(u"TestLeft").get(), qxcom::Variant(16));
      c->SetAddParam(qxcom::Bstr(u"TestTop").get(), qxcom::Variant(16));
      c->SetAddParam(qxcom::Bstr(u"TestPicture").get(), picture);
      VariantClear(&picture);
      c->SetAddParam(qxcom::Bstr(u"TestColorKey").get(), qxcom::Variant(0xFF00FF));
      VARIANT always;
      VariantInit(&always);
      always.vt = VT_I2;
      always.iVal = -1;
      c->SetAddParam(qxcom::Bstr(u"TestAlways").get(), always);
    }
    VARIANT enable;
    VariantInit(&enable);
    enable.vt = VT_I2;
    enable.iVal = row.crop[2] ? -1 : 0;
    c->SetAddParam(qxcom::Bstr(u"CropEnable").get(), enable);
    if (row.crop[2]) {
      c->SetAddParam(qxcom::Bstr(u"CropLeft").get(), qxcom::Variant(row.crop[0]));
      c->SetAddParam(qxcom::Bstr(u"CropTop").get(), qxcom::Variant(row.crop[1]));
      c->SetAddParam(qxcom::Bstr(u"CropRight").get(), qxcom::Variant(row.crop[2]));
      c->SetAddParam(qxcom::Bstr(u"CropBottom").get(), qxcom::Variant(row.crop[3]));
    }
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(c->Start(&started), S_OK);
    ASSERT_EQ(started, VARIANT_TRUE);
    Pump(c.get(), events);
    sink->Disconnect();
    sink->Release();
    ASSERT_EQ(events.stops, std::vector<LONG>{0});
    const auto rgb = familytest::DecodeRgb(job.destination, row.width, row.height, 0.5);
    ASSERT_FALSE(rgb.empty());
    for (const Point& pt : row.points)
      EXPECT_TRUE(Is(rgb, row.width, pt.x, pt.y, pt.colour)) << pt.x << "," << pt.y;
  }
}

TEST_F(Converter, StopMidwayLeavesNothingBehind) {
  REQUIRE_SOURCES();
  const std::string existing = dir_ / "kept.flv";
  std::ofstream(existing) << "old";
  for (bool oneThread : {true, false}) {
    SCOPED_TRACE(oneThread);
    auto c = NewConverter();
    Events events;
    bool stopped = false;
    auto* sink = Listen(c.get(), &events, [&](DISPID id, LONG) {
      if (id == kConverterOnFileSave && !stopped) {
        stopped = true;
        c->Stop();
      }
    });
    Job job;
    job.source = familytest::TestSources().longer;
    job.destination = existing;
    job.oneThread = oneThread;
    job.width = 160;
    job.height = 120;
    job.fps = 25;
    Configure(c.get(), job);
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(c->Start(&started), S_OK);
    ASSERT_EQ(started, VARIANT_TRUE);
    VARIANT_BOOL again = VARIANT_TRUE;
    EXPECT_EQ(c->Start(&again), S_OK);  // a run is under way
    EXPECT_EQ(again, VARIANT_FALSE);
    Pump(c.get(), events);
    ASSERT_TRUE(stopped);
    LONG status = -1;
    c->get_Status(&status);
    EXPECT_EQ(status, QX_CONVERTER_IDLE);
    auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
    for (int i = 0; i < 4; ++i) dispatcher->WaitAndDrain(25);
    EXPECT_TRUE(events.stops.empty());
    EXPECT_TRUE(events.errors.empty());
    sink->Disconnect();
    sink->Release();
    // The old file is untouched and no working file is left beside it.
    std::ifstream in(existing);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "old");
    EXPECT_EQ(Leftovers(dir_.path(), {existing}), std::vector<std::string>{});
  }
}

// Stop at many moments of a run: before the first packet, when the output is created, early,
// while the encoder lags behind the reading side (the hand-over full and the reading side
// waiting on it), late in the run with the sound's last blocks, at the last progress value, and
// once the run has ended by itself with its events still queued. Every run comes to rest,
// reports nothing, and leaves no working file; only a run that had finished leaves its output,
// whole.
TEST_F(Converter, StopAtAnyMomentComesToRestAndLeavesNothingBehind) {
  REQUIRE_SOURCES();
  enum Output { kGone, kKept, kEither };
  constexpr DISPID kAtStart = 0, kAfterTheEnd = -1;
  struct Moment {
    const char* name;
    DISPID event;
    LONG progress;
    bool oneThread;
    Output output;
  };
  const Moment moments[] = {
      {"before the first packet", kAtStart, 0, false, kGone},
      {"at the file's creation", kConverterOnFileSave, 0, false, kGone},
      {"early", kConverterOnProcess, 300, false, kGone},
      // The hand-over full: a stop lands while the reading side waits for room or between two of
      // its items, as the timing falls, so several moments make sure of the first.
      {"half way, hand-over full", kConverterOnProcess, 5000, false, kGone},
      {"55 %, hand-over full", kConverterOnProcess, 5500, false, kGone},
      {"70 %, hand-over full", kConverterOnProcess, 7000, false, kGone},
      {"80 %, hand-over full", kConverterOnProcess, 8000, false, kGone},
      {"late", kConverterOnProcess, 9500, false, kGone},
      {"at the last progress value", kConverterOnProcess, 10000, false, kEither},
      {"after the end, events queued", kAfterTheEnd, 0, false, kKept},
      {"half way, one thread", kConverterOnProcess, 5000, true, kGone},
      {"before the first packet, one thread", kAtStart, 0, true, kGone},
  };
  // Two pictures a second with sound, converted to 25: most output pictures are copies of the
  // last one, which the reading side hands over at once, while the encoder works on each at
  // 640 x 480. So the hand-over is full from about half way, and a stop there finds the reading
  // side waiting on it, not decoding (with a picture decoded and scaled for every slot, it would
  // be the slow side and every stop would land between two items).
  const std::string source =
      qxtest::MadeFile("two-a-second.avi", "ffmpeg -v error -y " + familytest::Lavfi(160, 120, 3, 2) + " " +
                                               familytest::Sine(3) +
                                               " -shortest -pix_fmt yuv420p -c:v mpeg4 -q:v 5 -c:a libmp3lame"
                                               " two-a-second.avi");
  ASSERT_FALSE(source.empty());
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    const std::string destination = dir_ / "stopped.flv";
    auto c = NewConverter();
    Events events;
    bool stopped = false;
    auto* sink = Listen(c.get(), &events, [&](DISPID id, LONG value) {
      if (!stopped && m.event > 0 && id == m.event && value >= m.progress) {
        stopped = true;
        c->Stop();
      }
    });
    Job job = SmallJob(source, destination);
    job.h264 = true;
    job.width = 640;
    job.height = 480;
    // 1.2 s queue some 30 pictures and 45 blocks of sound against the hand-over's 16; the long
    // run converts 2.5 s.
    job.end = familytest::LongRun() ? 2500 : 1200;
    job.oneThread = m.oneThread;
    job.temporaryFolder = dir_ / "work/";
    familytest::fs::create_directories(job.temporaryFolder);
    Configure(c.get(), job);
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(c->Start(&started), S_OK);
    ASSERT_EQ(started, VARIANT_TRUE);
    LONG status = -1;
    if (m.event == kAfterTheEnd) {
      // The run ends by itself while none of its events is taken yet.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (c->get_Status(&status), status != QX_CONVERTER_IDLE && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m.event <= 0) {
      stopped = true;
      c->Stop();
    }
    Pump(c.get(), events);
    c->get_Status(&status);
    ASSERT_EQ(status, QX_CONVERTER_IDLE);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(events.stops.empty());
    EXPECT_TRUE(events.errors.empty());
    sink->Disconnect();
    sink->Release();
    // Nothing of the run is left but a finished output.
    const bool kept = familytest::fs::exists(destination);
    if (m.output != kEither) {
      EXPECT_EQ(kept, m.output == kKept);
    }
    if (kept) {
      EXPECT_EQ(Text(Probe(destination), "format.format_name"), "flv");
    }
    EXPECT_EQ(Leftovers(dir_.path(), {destination, dir_ / "work"}), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(job.temporaryFolder, {}), std::vector<std::string>{});
    familytest::fs::remove(destination);
    // The converter starts again after a stop, and a release during a run ends it too.
    ASSERT_EQ(c->Start(&started), S_OK);
    EXPECT_EQ(started, VARIANT_TRUE);
    c = nullptr;
    EXPECT_EQ(Leftovers(dir_.path(), {dir_ / "work"}), std::vector<std::string>{});
  }
}

// A source whose time stamps jump by 100,000 s after 2 s: the gap is filled with copies of the
// last picture, 2.5 million output slots. A stop inside it, or the converter's release there,
// ends the run on one thread and on two. A run that went on filling the gap fails the test 30 s
// after the stop or the release instead of hanging it: a bound against a hang, far above the
// second or two that a stopped run takes on a loaded machine.
TEST_F(Converter, StopInsideATimeStampGapComesToRest) {
  REQUIRE_SOURCES();
  const std::string source =
      qxtest::MadeFile("gap.mkv", "ffmpeg -v error -y " + familytest::Lavfi(160, 120, 4) + " " + familytest::Sine(4) +
                                      " -vf \"setpts='if(gte(N,50),PTS+100000/TB,PTS)'\""
                                      " -af \"asetpts='if(gte(T,2),PTS+100000/TB,PTS)'\" -fps_mode passthrough"
                                      " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a libmp3lame gap.mkv");
  ASSERT_FALSE(source.empty());
  struct Moment {
    const char* name;
    LONG progress;  // the progress value at which the run is stopped (10 = 0.1 %: inside the gap)
    bool release;   // the converter is released instead of stopped
  };
  const Moment moments[] = {
      {"stopped inside the gap", 10, false},
      {"released inside the gap", 20, true},
  };
  for (bool oneThread : {true, false}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(m.name) + (oneThread ? ", one thread" : ", two threads"));
      const std::string destination = dir_ / "gap.flv";
      auto c = NewConverter();
      Events events;
      bool due = false;
      auto* sink = Listen(c.get(), &events, [&](DISPID id, LONG value) {
        if (id == kConverterOnProcess && value >= m.progress) due = true;
      });
      Job job = SmallJob(source, destination);
      job.oneThread = oneThread;
      Configure(c.get(), job);
      VARIANT_BOOL started = VARIANT_FALSE;
      ASSERT_EQ(c->Start(&started), S_OK);
      ASSERT_EQ(started, VARIANT_TRUE);
      auto dispatcher = qxcom::Dispatcher::ForCurrentThread();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!due && events.stops.empty() && std::chrono::steady_clock::now() < deadline) dispatcher->WaitAndDrain(10);
      ASSERT_TRUE(due) << "the run never reached the gap";
      sink->Disconnect();
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      if (!m.release) {
        EXPECT_EQ(c->Stop(), S_OK);
        Pump(c.get(), events, bound);
        LONG status = -1;
        c->get_Status(&status);
        EXPECT_EQ(status, QX_CONVERTER_IDLE);
      }
      // The release stops a run still going and waits for it.
      if (!ReleaseBy(c, bound)) {
        sink->Release();
        return;  // the run goes on writing into the test's folder
      }
      sink->Release();
      EXPECT_TRUE(events.errors.empty());
      EXPECT_EQ(Leftovers(dir_.path(), {}), std::vector<std::string>{});
    }
  }
}

TEST_F(Converter, ReportsFailuresAndLeavesNothingBehind) {
  REQUIRE_SOURCES();
  const familytest::Sources& s = familytest::TestSources();
  const std::string existing = dir_ / "existing.flv";
  const std::string damaged = familytest::MakeDamagedVideo(dir_.path());
  ASSERT_FALSE(damaged.empty());
  struct Row {
    const char* name;
    std::string source, destination;
    double begin, end;
    LONG audioStream;
    bool noVideoFormat;
    LONG code;
    std::string reason;  // the "ErrorText": the file concerned and why, one to a line
  };
  // 256 bytes: one past what the file system holds (254 is a legal name and converts).
  const std::string tooLong = dir_ / (std::string(252, 'n') + ".flv");
  const Row rows[] = {
      {"unreadable source", s.text, dir_ / "a.flv", 0, 0, 0, false, QX_CONVERT_SOURCE_UNREADABLE,
       s.text + "\nIt is no media file that can be read."},
      {"missing source", s.text + ".none", dir_ / "a.flv", 0, 0, 0, false, QX_CONVERT_SOURCE_UNREADABLE,
       s.text + ".none\nNo such file or directory."},
      {"no video stream", s.audioOnly, dir_ / "a.flv", 0, 0, 0, false, QX_CONVERT_NO_VIDEO_STREAM,
       s.audioOnly + "\nIt holds no video stream."},
      // The reader calls it no video file as well: a damaged file, not one without video.
      {"damaged video stream", damaged, dir_ / "a.flv", 0, 0, 0, false, QX_CONVERT_SOURCE_UNREADABLE,
       damaged + "\nIt is no media file that can be read."},
      {"destination folder missing", s.mp4, dir_ / "none/a.flv", 0, 0, 0, false, QX_CONVERT_OUTPUT_NOT_WRITABLE,
       dir_ / "none\nNo such file or directory."},
      {"destination under a file", s.mp4, s.text + "/a.flv", 0, 0, 0, false, QX_CONVERT_OUTPUT_NOT_WRITABLE,
       s.text + "\nNot a directory."},
      {"destination name too long", s.mp4, tooLong, 0, 0, 0, false, QX_CONVERT_OUTPUT_NOT_WRITABLE,
       tooLong + "\nFile name too long."},
      {"empty destination", s.mp4, "", 0, 0, 0, false, QX_CONVERT_OUTPUT_NOT_WRITABLE, "No output file is named."},
      {"end before begin", s.mp4, existing, 1500, 1000, 0, false, QX_CONVERT_EMPTY_RANGE,
       s.mp4 + "\nThe part to convert holds no picture."},
      {"begin past the end", s.mp4, existing, 5000, 0, 0, false, QX_CONVERT_EMPTY_RANGE,
       s.mp4 + "\nThe part to convert holds no picture."},
      {"no such audio stream", s.mp4, existing, 0, 0, 3, false, QX_CONVERT_AUDIO_UNUSABLE,
       s.mp4 + "\nIt has no audio stream 3."},
      {"no video format", s.mp4, existing, 0, 0, 0, true, QX_CONVERT_BAD_VIDEO_FORMAT, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(existing) << "old";
    Job job;
    job.source = row.source;
    job.destination = row.destination;
    job.begin = row.begin;
    job.end = row.end;
    job.audioStream = row.audioStream;
    job.noVideoFormat = row.noVideoFormat;
    job.width = 160;
    job.height = 120;
    job.fps = 25;
    const Events events = Convert(job);
    EXPECT_EQ(events.errors, std::vector<LONG>{row.code});
    EXPECT_EQ(events.stops, std::vector<LONG>{row.code});
    EXPECT_EQ(events.errorText, row.reason);
    EXPECT_EQ(events.endedAt, -1);
    std::ifstream in(existing);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "old");
    EXPECT_EQ(Leftovers(dir_.path(), {existing, damaged}), std::vector<std::string>{});
  }
}

// A copy of `path` cut to `share` of its size.
std::string CutCopy(const std::string& path, double share, const std::string& to) {
  std::error_code ec;
  familytest::fs::copy_file(path, to, familytest::fs::copy_options::overwrite_existing, ec);
  const auto size = familytest::fs::file_size(to, ec);
  familytest::fs::resize_file(to, static_cast<uintmax_t>(static_cast<double>(size) * share), ec);
  return ec ? std::string() : to;
}

TEST_F(Converter, CutSourcesGiveWhatTheyHoldAndSayWhereTheyEnded) {
  QXTEST_REQUIRE(familytest::HaveFfmpeg(), "ffmpeg/ffprobe");
  // Two seconds, 50 pictures and sound, in three containers; each cut where most of its media
  // is gone while the container still declares the whole length.
  const std::string av = "ffmpeg -v error -y " + familytest::Lavfi(160, 120, 2) + " " + familytest::Sine(2) +
                         " -shortest -pix_fmt yuv420p ";
  struct Row {
    const char* name;
    std::string make;
    std::string file;
    double share;
  };
  const Row rows[] = {
      {"moov-first MP4 cut at 40 %", "-c:v libx264 -preset ultrafast -c:a aac -movflags +faststart", "whole.mp4", 0.4},
      {"MKV cut at 40 %", "-c:v libx264 -preset ultrafast -c:a aac", "whole.mkv", 0.4},
      {"AVI cut at 50 %", "-c:v mpeg4 -c:a libmp3lame", "whole.avi", 0.5},
  };
  std::vector<std::string> made;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = qxtest::MadeFile(row.file, av + row.make + " " + row.file);
    ASSERT_FALSE(whole.empty());
    const std::string cut = CutCopy(whole, row.share, dir_ / ("cut-" + std::string(row.file)));
    ASSERT_FALSE(cut.empty());
    made.push_back(cut);
    // What ffmpeg itself decodes of the cut file.
    const double held = std::atof(qxtest::OutputOf("ffprobe -v error -select_streams v:0 -count_frames "
                                                   "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                                   ShellQuote(cut))
                                      .c_str()) /
                        25.0 * 1000.0;
    ASSERT_GT(held, 200);
    ASSERT_LT(held, 1600);
    // Each container on one thread and on two in the long run; in CI the first on both, the
    // others on one each.
    std::vector<bool> threads{false, true};
    if (!familytest::LongRun() && &row != &rows[0]) threads = {&row == &rows[2]};
    for (bool oneThread : threads) {
      const std::string out = dir_ / "cut.flv";
      Job job = SmallJob(cut, out);
      job.oneThread = oneThread;
      const Events events = Convert(job);
      EXPECT_TRUE(events.errors.empty()) << events.errors[0];
      EXPECT_EQ(events.stops, std::vector<LONG>{0});
      // Where the media ended, as ffmpeg finds them, and an output of that length that decodes.
      EXPECT_NEAR(events.endedAt, held, 200);
      const auto p = Probe(out);
      EXPECT_NEAR(Number(p, "format.duration") * 1000, events.endedAt, 200);
      const double pictures = std::atof(qxtest::OutputOf("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                                         "stream=nb_read_frames -of csv=p=0 " +
                                                         ShellQuote(out))
                                            .c_str());
      EXPECT_NEAR(pictures, events.endedAt / 40, 3);
      EXPECT_EQ(qxtest::OutputOf("ffmpeg -v error -i " + ShellQuote(out) + " -f null - 2>&1"), "");
      familytest::fs::remove(out);
      EXPECT_EQ(Leftovers(dir_.path(), made), std::vector<std::string>{});
    }
    // The whole file converts, and says nothing of an early end.
    Job job = SmallJob(whole, dir_ / "whole.flv");
    const Events events = Convert(job);
    EXPECT_EQ(events.stops, std::vector<LONG>{0});
    EXPECT_EQ(events.endedAt, -1);
    familytest::fs::remove(job.destination);
  }
  // A part that lies wholly in what is left of a cut file converts whole.
  const std::string cut = dir_ / "cut-whole.mp4";
  Job job = SmallJob(cut, dir_ / "start.flv");
  job.end = 80;
  Events events = Convert(job);
  EXPECT_EQ(events.stops, std::vector<LONG>{0});
  EXPECT_EQ(events.endedAt, -1);
  EXPECT_GE(Number(Probe(job.destination), "streams.stream.0.nb_read_frames"), 2);
  // A part that begins after what is left fails, and says where the media end.
  job = SmallJob(cut, dir_ / "late.flv");
  job.begin = 1800;
  events = Convert(job);
  EXPECT_EQ(events.errors, std::vector<LONG>{QX_CONVERT_VIDEO_UNDECODABLE});
  EXPECT_NE(events.errorText.find(cut + "\nIts media end at 0:00:0"), std::string::npos) << events.errorText;
  EXPECT_FALSE(familytest::fs::exists(dir_ / "late.flv"));
}

TEST_F(Converter, MatroskaWithoutItsLastByteConvertsInTwoPasses) {
  REQUIRE_SOURCES();
  // The second pass reads the source again from its start, where this file cannot seek.
  const std::string cut = familytest::WithoutLastByte(familytest::TestSources().mkv, dir_ / "short.mkv");
  ASSERT_FALSE(cut.empty());
  Job job;
  job.source = cut;
  job.destination = dir_ / "two-pass.flv";
  job.h264 = job.twoPass = true;
  job.width = 160;
  job.height = 120;
  job.fps = 25;
  job.bitrate = 300000;
  const Events events = Convert(job);
  ASSERT_EQ(events.stops, std::vector<LONG>{0});
  const auto p = Probe(job.destination);
  // The whole two seconds (the container's length, its sound a little longer than the video).
  EXPECT_GE(Number(p, "streams.stream.0.nb_read_frames"), 50);
  EXPECT_NEAR(Number(p, "format.duration"), 2.05, 0.1);
}

TEST_F(Converter, OutputGetsTheModeOfAnySavedFile) {
  REQUIRE_SOURCES();
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    Job job = SmallJob(familytest::TestSources().mp4, dir_ / "kept.flv");
    job.end = 200;
    const Events events = Convert(job);
    umask(saved);
    ASSERT_EQ(events.stops, std::vector<LONG>{0});
    struct stat st {};
    ASSERT_EQ(stat(job.destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    familytest::fs::remove(job.destination);
  }
}

TEST_F(Converter, RefusesOtherOutputTypesAndKeepsNamedParameters) {
  auto c = NewConverter();
  c->put_DestinationFileType(7);
  VARIANT_BOOL started = VARIANT_TRUE;
  EXPECT_EQ(c->Start(&started), S_OK);
  EXPECT_EQ(started, VARIANT_FALSE);
  LONG status = -1;
  c->get_Status(&status);
  EXPECT_EQ(status, 0);
  VARIANT_BOOL begun = VARIANT_TRUE;
  c->get_FileSaveBegined(&begun);
  EXPECT_EQ(begun, VARIANT_FALSE);
  EXPECT_EQ(c->Stop(), S_OK);

  c->SetAddParam(qxcom::Bstr(u"TestLeft").get(), qxcom::Variant(12));
  qxcom::Variant back;
  ASSERT_EQ(c->GetAddParam(qxcom::Bstr(u"TestLeft").get(), &back), S_OK);
  EXPECT_EQ(back.vt, VT_I4);
  EXPECT_EQ(back.lVal, 12);
  qxcom::Variant none;
  ASSERT_EQ(c->GetAddParam(qxcom::Bstr(u"Unknown").get(), &none), S_OK);
  EXPECT_EQ(none.vt, VT_EMPTY);

  // The format objects are kept by reference, as given.
  ComPtr<IQXVideoFormat> video;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &video), S_OK);
  c->put_VideoFormat(video.get());
  ComPtr<IUnknown> kept;
  c->get_VideoFormat(kept.put());
  EXPECT_EQ(kept.As<IQXVideoFormat>().get(), video.get());
}

// Objects read when a run starts, each of which, asked for its interface, puts another in its
// own place on the converter and so drops the converter's reference to itself: the converter
// holds each object for its calls, and the run starts with what was read.
TEST_F(Converter, ObjectsThatReplaceThemselvesWhileReadAreHeldForTheirCalls) {
  struct Replacing : IUnknown {
    Replacing(ComPtr<IUnknown> inner, std::function<void()> replace)
        : inner(std::move(inner)), replace(std::move(replace)) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (auto r = std::exchange(replace, nullptr)) r();  // the converter's reference goes here
      if (iid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
      const ULONG n = --refs;
      if (n == 0) delete this;
      return n;
    }
    ULONG refs = 1;
    ComPtr<IUnknown> inner;
    std::function<void()> replace;
  };
  auto c = NewConverter();
  Events events;
  auto* sink = Listen(c.get(), &events);
  Job job = SmallJob(dir_.path() + "/missing.mp4", dir_.path() + "/out.flv");
  Configure(c.get(), job);
  IQXSimpleConverter* raw = c.get();
  // Each is handed over with its only reference.
  auto* video = new Replacing(MakeVideoFormat(job), [raw] { raw->put_VideoFormat(nullptr); });
  raw->put_VideoFormat(video);
  video->Release();
  auto* audio = new Replacing(MakeAudioFormat(job), [raw] { raw->put_AudioFormat(nullptr); });
  raw->put_AudioFormat(audio);
  audio->Release();
  ComPtr<IQXUncompressedVideoFrame> frame;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &frame), S_OK);
  auto* picture = new Replacing(frame.As<IUnknown>(), [raw] {
    raw->SetAddParam(qxcom::Bstr(u"TestPicture").get(), qxcom::Variant(0));
  });
  qxcom::Variant held;
  held.vt = VT_UNKNOWN;
  held.punkVal = picture;  // the variant takes the only reference
  raw->SetAddParam(qxcom::Bstr(u"TestPicture").get(), held);
  held.Clear();

  VARIANT_BOOL started = VARIANT_FALSE;
  EXPECT_EQ(c->Start(&started), S_OK);
  EXPECT_EQ(started, VARIANT_TRUE);
  Pump(c.get(), events);
  ComPtr<IUnknown> left;
  c->get_VideoFormat(left.put());
  EXPECT_EQ(left.get(), nullptr);  // the puts made during the read stand
  ASSERT_FALSE(events.errors.empty());  // the source does not exist
  sink->Disconnect();
  sink->Release();
}

TEST_F(Converter, TwoPassKeepsItsStatisticsInTheTemporaryFolder) {
  REQUIRE_SOURCES();
  Job job;
  job.source = familytest::TestSources().mp4;
  job.destination = dir_ / "two-pass.flv";
  job.temporaryFolder = dir_ / "temp";
  job.aac = true;
  job.h264 = job.twoPass = true;
  job.width = 160;
  job.height = 120;
  job.fps = 25;
  job.bitrate = 300000;
  familytest::fs::create_directories(job.temporaryFolder);
  const Events events = Convert(job);
  ASSERT_EQ(events.stops, std::vector<LONG>{0});
  EXPECT_EQ(Text(Probe(job.destination), "streams.stream.0.codec_name"), "h264");
  // x264 writes its settings into the stream: the second pass rate control.
  std::ifstream in(job.destination, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(bytes.find("rc=2pass"), std::string::npos);
  EXPECT_EQ(Leftovers(job.temporaryFolder, {}), std::vector<std::string>{});
  EXPECT_EQ(Leftovers(dir_.path(), {job.destination, job.temporaryFolder}), std::vector<std::string>{});
}

// The random user's sources, made by its recipes: a part may start anywhere on the trim bar. Each
// part from a start to the end converts to the pictures of its length, as ffprobe counts them
// in the output, and one shorter than half a picture is an empty part; the cut file's parts end
// where its pictures do.
TEST_F(Converter, PartsStartingAnywhereConvertAtTheirLength) {
  QXTEST_REQUIRE(familytest::HaveFfmpeg(), "ffmpeg/ffprobe");
  const std::string lavfi = "ffmpeg -v error -y -f lavfi -i testsrc=size=%S:rate=25:duration=2 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100:duration=2 -shortest ";
  const struct {
    const char* file;
    const char* size;
    const char* codecs;
    const char* then;  // what runs after ffmpeg to leave the named file
    bool cut;          // it ends before its header says
  } sources[] = {
      {"program.mpg", "352x288", "-c:v mpeg2video -c:a mp2 -f mpeg", "", false},
      {"clip.mp4", "320x240", "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac", "", false},
      {"odd.mov", "322x178", "-pix_fmt yuv420p -c:v mpeg4 -c:a pcm_s16le", "", false},
      {"hostile.avi", "176x144", "-c:v mjpeg -c:a pcm_s16le", "", false},
      {"cut.mp4", "320x240", "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -movflags +faststart",
       " && head -c $(( $(stat -c %s whole.mp4) / 2 )) whole.mp4 > cut.mp4", true},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.file);
    std::string command = lavfi;
    command.replace(command.find("%S"), 2, source.size);
    const std::string made = source.cut ? "whole.mp4" : source.file;
    const std::string path =
        qxtest::MadeFile(source.file, command + source.codecs + " " + made + source.then);
    ASSERT_FALSE(path.empty());
    // The trim bar's length (the video stream's, else the container's) and, from the start of
    // the file, the pictures' times and those of the key frames among them.
    const std::string q = ShellQuote(path);
    const double start = std::atof(OutputOf("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + q).c_str());
    double length = std::atof(OutputOf("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " + q).c_str());
    if (!(length > 0)) length = std::atof(OutputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 " + q).c_str());
    length *= 1000;
    ASSERT_GT(length, 1500);
    std::vector<double> pictures, keys;
    std::istringstream frames(OutputOf("ffprobe -v error -select_streams v:0 -show_entries "
                                       "frame=best_effort_timestamp_time,key_frame -of csv=p=0 " + q));
    for (std::string line; std::getline(frames, line);) {
      const auto comma = line.find(',');
      if (comma == std::string::npos) continue;
      const double t = (std::atof(line.c_str() + comma + 1) - start) * 1000;
      pictures.push_back(t);
      if (line[0] == '1') keys.push_back(t);
    }
    ASSERT_FALSE(pictures.empty());
    ASSERT_FALSE(keys.empty());
    const double frame = 40;
    std::vector<double> begins;
    for (int i = 0; i < 10; ++i) begins.push_back(length * i / 10);
    begins.insert(begins.end(), {keys.back(), pictures.back(), length - frame, length - frame / 2 - 1, length - 1});
    // CI: the program stream's tail, where a seek lands past its last picture, and the start;
    // the long run: every start of every source.
    if (!familytest::LongRun()) {
      if (&source != &sources[0]) continue;
      begins = {0, length * 9 / 10, keys.back(), length - frame, length - 1};
    }
    for (const double begin : begins) {
      SCOPED_TRACE("from " + std::to_string(begin) + " ms of " + std::to_string(length));
      const std::string out = dir_ / "part.flv";
      Job job = SmallJob(path, out);
      job.begin = begin;
      job.oneThread = true;
      const Events events = Convert(job);
      // A cut file gives the pictures it holds (ffprobe decodes them) and says where they
      // end; a part that starts after them fails and says so. Within a few pictures of their
      // end either may come.
      const double held = pictures.back() + frame;
      if (source.cut && begin > held - 3 * frame) {
        if (begin > held + 3 * frame || !events.errors.empty()) {
          const bool empty = length - begin < frame / 2 && events.errors == std::vector<LONG>{QX_CONVERT_EMPTY_RANGE};
          if (!empty) {
            EXPECT_EQ(events.errors, std::vector<LONG>{QX_CONVERT_VIDEO_UNDECODABLE}) << events.errorText;
            EXPECT_NE(events.errorText.find("\nIts media end at "), std::string::npos) << events.errorText;
          }
          EXPECT_FALSE(familytest::fs::exists(out));
          continue;
        }
      }
      const double end = source.cut ? std::min(held, length) : length;
      const double want = std::llround(((begin < end ? end : length) - begin) / frame);
      if (want == 0) {
        EXPECT_EQ(events.errors, std::vector<LONG>{QX_CONVERT_EMPTY_RANGE}) << events.errorText;
        EXPECT_FALSE(familytest::fs::exists(out));
        continue;
      }
      if (!events.errors.empty()) {
        ADD_FAILURE() << "error " << events.errors.front() << ": " << events.errorText;
        continue;
      }
      EXPECT_EQ(events.stops, std::vector<LONG>{0});
      if (held < length - 3 * frame) {
        EXPECT_NEAR(events.endedAt, held, 3 * frame);
      } else {
        EXPECT_EQ(events.endedAt, -1);
      }
      const double got = std::atof(OutputOf("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 " + ShellQuote(out)).c_str());
      EXPECT_NEAR(got, want, source.cut ? 3 : 1);
      EXPECT_EQ(OutputOf("ffmpeg -v error -i " + ShellQuote(out) + " -f null - 2>&1"), "");
      familytest::fs::remove(out);
    }
  }
}

}  // namespace
