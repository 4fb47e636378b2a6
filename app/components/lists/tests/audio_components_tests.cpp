// The family's audio-file reader, audio output, visualisation controls and frame transform,
// created through COM from the family library registered in a registry of the test's own. The
// reader is checked against ffmpeg's own decoding of ffmpeg-made files and ffprobe's
// description of them; the output runs on its own clock where the system has no sound device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "lists/audio_visualization.h"
#include "lists/media_utils.h"
#include "qxcom/events.h"
#include "qxcom/runtime.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"
#include "vcl_testing/qt_app.h"

#include "event_pump.h"

using qxcom::ComPtr;

namespace {

using lists_testing::PumpUntil;

// A file that cannot be opened gives an empty vector and no error, so a caller sees the failure
// only through its comparison.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Copies the data, so the array can be destroyed right after. SAFEARRAY bounds are inclusive,
// hence the + 1; the starting bounds 0 and -1 give a length of zero if they cannot be read. The
// count is in elements, so this fits arrays of single bytes only.
std::vector<uint8_t> Bytes(SAFEARRAY* a) {
  std::vector<uint8_t> out;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  void* p = nullptr;
  SafeArrayAccessData(a, &p);
  out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + (hi - lo + 1));
  SafeArrayUnaccessData(a);
  return out;
}

VARIANT Ms(int64_t ms) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = ms;
  return v;
}

// The temporary registry and folder are members and so exist before SetUp runs, which is why the
// registration lands in the test's own registry.
class AudioComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    ASSERT_EQ(qxtest::RegisterLibraries({FAMILY_PATH, FRAMEKIT_PATH}), S_OK);
  }
  // ASSERT cannot be used in a function that returns a value, so a failed creation is only
  // recorded and the caller gets an empty pointer. Tests that must not go on with it assert it
  // themselves.
  template <class I>
  ComPtr<I> Make(const CLSID& clsid) {
    ComPtr<I> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 0x17, qxcom::IidOf<I>(), p.put_void()), S_OK);
    return p;
  }
  // Everything the reader gives from its position on.
  static std::vector<uint8_t> ReadAll(IAudioFile3* file, LONG block) {
    std::vector<uint8_t> all;
    for (;;) {
      // A fresh null for each pass. The end may show as no array or as an empty one, and both stop
      // the loop; each array received is the caller's to destroy.
      SAFEARRAY* a = nullptr;
      EXPECT_EQ(file->ReadFile(block, &a), S_OK);
      if (!a) break;
      auto got = Bytes(a);
      SafeArrayDestroy(a);
      if (got.empty()) break;
      all.insert(all.end(), got.begin(), got.end());
    }
    return all;
  }
  qxtest::TempRegistry registry;
  qxtest::TempDir dir;
};

struct FileCase {
  const char* name;
  const char* ffmpegArgs;  // after the source
  const char* file;
  bool exact;  // a lossless file: the bytes must match ffmpeg's own decoding
};

// The lossless rows are compared byte for byte, the lossy ones by length only. The 8-bit row is
// also expected to come out as 16-bit samples.
const FileCase kFiles[] = {
    {"wav_44k_stereo_16", "-ac 2 -ar 44100 -c:a pcm_s16le", "a.wav", true},
    {"wav_22k_mono_8bit", "-ac 1 -ar 22050 -c:a pcm_u8", "b.wav", true},
    {"flac_48k_stereo", "-ac 2 -ar 48000 -c:a flac", "c.flac", true},
    {"mp3_44k_stereo", "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k", "d.mp3", false},
    {"wma_44k_stereo", "-ac 2 -ar 44100 -c:a wmav2 -b:a 128k", "e.wma", false},
};

// WithParamInterface adds the parameter to a fixture that already derives from Test, so the cases
// keep the registry and folder set up by AudioComponents.
class ReaderFiles : public AudioComponents, public ::testing::WithParamInterface<FileCase> {};

// ffmpeg makes 1.5 seconds of a sine in the case's format, ffprobe describes the file and ffmpeg
// decodes it to raw 16-bit samples. The reader's description and bytes are then held against those
// two.
TEST_P(ReaderFiles, DescribesAndDecodesAsFfmpegDoes) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const FileCase& c = GetParam();
  const std::string path = dir / c.file, raw = dir / "raw.s16";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=1.5' " +
                                 std::string(c.ffmpegArgs) + " " + qxtest::ShellQuote(path)));
  const auto probe = qxtest::ParseFlat(qxtest::OutputOf(
      "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,duration -of flat " +
      qxtest::ShellQuote(path)));
  const long rate = std::stol(probe.at("streams.stream.0.sample_rate"));
  const long channels = std::stol(probe.at("streams.stream.0.channels"));
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -i " + qxtest::ShellQuote(path) + " -f s16le -c:a pcm_s16le " +
                                 qxtest::ShellQuote(raw)));
  const std::vector<uint8_t> oracle = FileBytes(raw);

  auto file = Make<IAudioFile3>(CLSID_AudioFile3);
  ASSERT_TRUE(file);
  // Mode 1 makes the reader hand out times as VT_I8, which the checks on the duration and the seek
  // rely on. ReaderRefusals covers mode 0, which gives VT_I4.
  file->put_VariantTypeRangeMode(1);
  // Set for all cases but needed by the WMA one: ReaderRefusals shows that such a file is not
  // opened otherwise.
  file->put_wmaFormatEnabled(VARIANT_TRUE);
  ASSERT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(path).get()), S_OK);
  ComPtr<IAudioInfo> info;
  ASSERT_EQ(file->get_AudioInfo(info.put()), S_OK);
  LONG r = 0, ch = 0, bits = 0;
  double compress = 0;
  VARIANT d;
  info->get_SampleRate(&r);
  info->get_Channels(&ch);
  info->get_SampleSize(&bits);
  info->get_CompressRate(&compress);
  info->get_Duration(&d);
  EXPECT_EQ(r, rate);
  EXPECT_EQ(ch, channels);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(compress, 1.0);
  ASSERT_EQ(d.vt, VT_I8);
  // ffprobe gives seconds and the reader milliseconds. Lossless files may differ by 1 ms for
  // rounding, lossy ones by 60 ms.
  EXPECT_NEAR(double(d.llVal), std::stod(probe.at("streams.stream.0.duration")) * 1000, c.exact ? 1 : 60);

  // Reads in blocks of one second: 44100 * 2 channels * 2 bytes = 176400 bytes for the 44.1 kHz
  // stereo files.
  const std::vector<uint8_t> all = ReadAll(file.get(), r * ch * 2);
  if (c.exact) {
    EXPECT_EQ(all, oracle);
  } else {
    // The tolerance is 6 % of a second, 10584 bytes at 44.1 kHz stereo, in line with the 60 ms
    // allowed for the duration.
    EXPECT_NEAR(double(all.size()), double(oracle.size()), double(r * ch * 2) * 0.06);
  }

  // From 500 ms on, the bytes are those of the decoding from that sample on.
  VARIANT reached;
  // ReadAll has just run to the end of the file, so this also shows that a finished reader can be
  // moved back.
  ASSERT_EQ(file->SeekFileToMs(Ms(500), kSeekFromStart, &reached), S_OK);
  EXPECT_EQ(reached.llVal, 500);
  const std::vector<uint8_t> rest = ReadAll(file.get(), 4096);
  // The byte offset of half a second. At 44100 Hz stereo it is 22050 * 2 * 2 = 88200, and at 22050
  // Hz mono 11025 * 1 * 2 = 22050.
  const size_t from = size_t(r / 2) * size_t(ch) * 2;
  if (c.exact) {
    // The sizes must be asserted first, because std::equal below takes its length from rest alone
    // and would run past the oracle if rest were longer.
    ASSERT_EQ(rest.size(), oracle.size() - from);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), oracle.begin() + std::ptrdiff_t(from)));
  } else {
    // Lossy codecs prime their decoders: up to a few frames more or less than from the start.
    EXPECT_NEAR(double(rest.size()), double(all.size() - from), double(r * ch * 2) * 0.15);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderFiles, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// One reader goes through all the refusals and then opens a file, so a refused open must leave it
// usable.
TEST_F(AudioComponents, ReaderRefusals) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  auto file = Make<IAudioFile3>(CLSID_AudioFile3);
  SAFEARRAY* a = nullptr;
  ComPtr<IAudioInfo> info;
  EXPECT_EQ(file->ReadFile(100, &a), QX_AUDIOFILE_E_NOTOPEN);
  EXPECT_EQ(file->get_AudioInfo(info.put()), QX_AUDIOFILE_E_NOTOPEN);
  EXPECT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(dir / "missing.wav").get()), QX_AUDIOFILE_E_OPEN);
  { std::ofstream(dir / "text.wav") << "not a sound file at all"; }
  EXPECT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(dir / "text.wav").get()), QX_AUDIOFILE_E_OPEN);
  const std::string video = dir / "v.avi", wma = dir / "w.wma";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:duration=0.2 -c:v mjpeg " +
                                 qxtest::ShellQuote(video)));
  // A valid media file without an audio stream has a code of its own, apart from files that cannot
  // be opened at all.
  EXPECT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(video).get()), QX_AUDIOFILE_E_NOSOUND);
  // WMA only while it is enabled.
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y -f lavfi -i sine=duration=0.3 -c:a wmav2 " + qxtest::ShellQuote(wma)));
  EXPECT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(wma).get()), QX_AUDIOFILE_E_OPEN);
  file->put_wmaFormatEnabled(VARIANT_TRUE);
  ASSERT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(wma).get()), S_OK);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"500");
  // A text is refused as a position even when it spells a number.
  EXPECT_EQ(file->SeekFileToMs(text, kSeekFromStart, nullptr), E_INVALIDARG);
  VariantClear(&text);
  EXPECT_EQ(file->SeekFileToMs(Ms(0), 7, nullptr), E_INVALIDARG);
  // Seeks are held inside the file; the range mode picks the variant type handed out.
  file->put_VariantTypeRangeMode(0);
  VARIANT reached;
  // 100 ms before the end of a 300 ms file is about 200. The 30 ms of slack is for the lossy
  // format, whose length is not exact.
  ASSERT_EQ(file->SeekFileToMs(Ms(-100), kSeekFromEnd, &reached), S_OK);
  ASSERT_EQ(reached.vt, VT_I4);
  EXPECT_NEAR(reached.lVal, 200, 30);
  // 1 << 30 ms lies far beyond the file, so the position is held at its end, about 300.
  ASSERT_EQ(file->SeekFileToMs(Ms(1 << 30), kSeekFromCurrent, &reached), S_OK);
  EXPECT_NEAR(reached.lVal, 300, 30);
  EXPECT_EQ(file->ReadFile(0, &a), S_OK);
  EXPECT_TRUE(Bytes(a).empty());
  SafeArrayDestroy(a);
}

// 4000 bytes make 8000 samples, which last 1000 ms at 8000 Hz and come out as 16000 bytes of
// 16-bit sound. Seeking to 250 ms skips 2000 samples and leaves 6000.
TEST_F(AudioComponents, ReaderVoxIsTwoSamplesPerByte) {
  const std::string path = dir / "speech.vox";
  // The fixed seed gives the same bytes on each run. Only lengths are checked, so their content
  // does not matter.
  std::mt19937 random(7);
  std::vector<char> bytes(4000);
  for (char& b : bytes) b = char(random());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  auto file = Make<IAudioFile3>(CLSID_AudioFile3);
  file->put_VariantTypeRangeMode(1);
  // Raw VOX data has no header to take a rate from, so it is given before the file is opened.
  file->SetFormatVOX(8000);
  ASSERT_EQ(file->OpenFile(qxcom::Bstr::FromUtf8(path).get()), S_OK);
  ComPtr<IAudioInfo> info;
  file->get_AudioInfo(info.put());
  LONG rate = 0, channels = 0;
  VARIANT d;
  info->get_SampleRate(&rate);
  info->get_Channels(&channels);
  info->get_Duration(&d);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(d.llVal, 1000);
  EXPECT_EQ(ReadAll(file.get(), 16000).size(), 8000u * 2);
  ASSERT_EQ(file->SeekFileToMs(Ms(250), kSeekFromStart, nullptr), S_OK);
  EXPECT_EQ(ReadAll(file.get(), 1000).size(), 6000u * 2);
}

struct StartCase {
  LONG rate, channels, bits;
  HRESULT expected;
};

TEST_F(AudioComponents, OutputStartsOnlyFormatsItCanPlay) {
  auto out = Make<IAudioDXPlayer3>(CLSID_AudioDXPlayer3);
  ASSERT_TRUE(out);
  // The refused rows break one limit each: a rate just under the accepted 8000, no channels, nine
  // channels, 24 bits, and a rate just over 192000.
  const StartCase cases[] = {{44100, 2, 16, S_OK},        {8000, 1, 8, S_OK},
                             {7999, 2, 16, QX_AUDIOOUT_E_FORMAT}, {44100, 0, 16, QX_AUDIOOUT_E_FORMAT},
                             {44100, 9, 16, QX_AUDIOOUT_E_FORMAT}, {44100, 2, 24, QX_AUDIOOUT_E_FORMAT},
                             {192001, 2, 16, QX_AUDIOOUT_E_FORMAT}};
  for (const StartCase& c : cases)
    EXPECT_EQ(out->Start(c.rate, c.channels, c.bits, 3), c.expected) << c.rate << " " << c.channels << " " << c.bits;
  // The accepted formats above may have left the output started, so it is stopped before checking
  // that a block is refused while nothing runs.
  out->Stop();
  SAFEARRAY* block = SafeArrayCreateVector(VT_UI1, 0, 400);
  EXPECT_EQ(out->SendAudioArray(block), QX_AUDIOOUT_E_NOTSTARTED);
  // At 16-bit stereo a frame takes 4 bytes, so the 400-byte block holds 100 frames and the 3-byte
  // one not even one.
  ASSERT_EQ(out->Start(8000, 2, 16, 3), S_OK);
  SAFEARRAY* words = SafeArrayCreateVector(VT_I2, 0, 400);
  SAFEARRAY* partial = SafeArrayCreateVector(VT_UI1, 0, 3);  // less than one sample frame
  // The element type is checked, not just the size: 16-bit elements are refused although the
  // format itself is 16-bit.
  EXPECT_EQ(out->SendAudioArray(words), E_INVALIDARG);
  EXPECT_EQ(out->SendAudioArray(partial), E_INVALIDARG);
  EXPECT_EQ(out->SendAudioArray(nullptr), E_INVALIDARG);
  EXPECT_EQ(out->SendAudioArray(block), S_OK);
  EXPECT_EQ(out->put_TimerInterval(5), E_INVALIDARG);
  EXPECT_EQ(out->SetAddParam(qxcom::Bstr(u"Unknown").get(), VARIANT{}), E_INVALIDARG);
  // The arrays remain the sender's after SendAudioArray, also the accepted one, so the test
  // destroys all three.
  for (SAFEARRAY* a : {block, words, partial}) SafeArrayDestroy(a);
  out->Stop();
}

TEST_F(AudioComponents, OutputPlaysBlocksInOrderAndReportsTheEnd) {
  auto out = Make<IAudioDXPlayer3>(CLSID_AudioDXPlayer3);
  ASSERT_TRUE(out);
  out->put_VariantTypeRangeMode(1);
  out->put_TimerInterval(20);
  std::vector<DISPID> events;
  int64_t lastSamples = -1;
  bool senderIsOutput = true;
  ComPtr<IUnknown> self;
  // COM promises one fixed pointer per object only for IUnknown, so the sender in the events is
  // compared with the result of this query and not with the player interface.
  out->QueryInterface(IID_IUnknown, self.put_void());
  // Timer events only update the latest sample count and stay out of the list, since their number
  // depends on timing. A count of the wrong type is stored as -2, which fails the range check at
  // the end.
  auto* sink = new qxcom::EventSink(DIID__IAudioDXPlayer3Events, [&](DISPID id, const std::vector<VARIANT*>& args) {
    senderIsOutput = senderIsOutput && !args.empty() && args[0]->vt == VT_UNKNOWN && args[0]->punkVal == self.get();
    if (id == kAudioOutOnTimer) {
      lastSamples = args.size() > 1 && args[1]->vt == VT_I8 ? args[1]->llVal : -2;
      return;
    }
    events.push_back(id);
  });
  ASSERT_EQ(sink->Connect(out.get()), S_OK);
  ASSERT_EQ(out->Start(8000, 2, 16, 3), S_OK);
  // Two blocks of 0.1 s, stereo: left 1000 + i, right -1000.
  for (int b = 0; b < 2; ++b) {
    // 800 stereo frames of 16-bit samples, 4 bytes each; at 8000 Hz that is the 0.1 s.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 800 * 4);
    int16_t* p = nullptr;
    SafeArrayAccessData(a, reinterpret_cast<void**>(&p));
    for (int i = 0; i < 800; ++i) {
      // The left channel climbs from 1000 to 2599 across both blocks without repeating, so a
      // sample tells which frame it came from.
      p[2 * i] = int16_t(1000 + b * 800 + i);
      p[2 * i + 1] = -1000;
    }
    SafeArrayUnaccessData(a);
    ASSERT_EQ(out->SendAudioArray(a), S_OK);
    SafeArrayDestroy(a);
  }
  SAFEARRAY* now = nullptr;
  // More is asked for than the 1600 frames sent, so the array holds what is left from the playing
  // position on.
  ASSERT_EQ(out->GetCurrentArray(4096, &now), S_OK);
  LONG upper = 0;
  SafeArrayGetUBound(now, 1, &upper);
  int16_t* mono = nullptr;
  SafeArrayAccessData(now, reinterpret_cast<void**>(&mono));
  // The mix of what plays now: (left + right) / 2, from the start or a little after it.
  ASSERT_GE(upper, 0);
  EXPECT_LE(upper, 1599);
  // The number of frames already passed. With 1590 left, upper is 1589 and first is 10; the left
  // sample is then 1010, the right one -1000, and the mix (1010 - 1000) / 2 = 5.
  const int first = 1600 - (upper + 1);
  EXPECT_EQ(mono[0], (1000 + first - 1000) / 2);
  SafeArrayUnaccessData(now);
  SafeArrayDestroy(now);

  ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == kAudioOutOnEndPlay; }));
  // One end per block, then the request for more data, and the end of play last, which is why the
  // wait above can stop on it.
  const std::vector<DISPID> expected{kAudioOutOnEndArrayPlay, kAudioOutOnEndArrayPlay, kAudioOutOnRequestOnLoadArray,
                                     kAudioOutOnEndPlay};
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(senderIsOutput);
  // The count starts at -1, so this also fails if no timer event came at all.
  EXPECT_GE(lastSamples, 0);
  EXPECT_LE(lastSamples, 1600);
  // Two blocks of 800 frames at 8000 per second are the 200 ms expected here.
  VARIANT t;
  out->get_CurrentTime(&t);
  ASSERT_EQ(t.vt, VT_I8);
  EXPECT_EQ(t.llVal, 200);  // all sent has played, and no more
  out->Stop();
  // The sink was created with new, so the test holds a reference of its own to give up once the
  // connection is cut.
  sink->Disconnect();
  sink->Release();
}

TEST_F(AudioComponents, OutputClockHoldsWhilePaused) {
  auto out = Make<IAudioDXPlayer3>(CLSID_AudioDXPlayer3);
  VARIANT_BOOL device = VARIANT_TRUE;
  out->get_SoundOutput(&device);
  // The test is about the clock that runs when nothing is really played, so it applies only where
  // the system has no sound device.
  QXTEST_REQUIRE(device == VARIANT_FALSE, "a system without a sound device (the clock of the silent output)");
  ASSERT_EQ(out->Start(8000, 1, 8, 4), S_OK);
  // 8000 bytes of 8-bit mono are a full second, which leaves enough unplayed for the clock to move
  // on after Continue.
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 8000);
  out->SendAudioArray(a);
  SafeArrayDestroy(a);
  VARIANT empty{};
  out->SetAddParam(qxcom::Bstr(u"Pause").get(), empty);
  VARIANT t1, t2;
  out->get_CurrentTime(&t1);
  // Time passes and waiting events are handled between the two readings, so a clock still running
  // would show a difference.
  QThread::msleep(60);
  QCoreApplication::processEvents();
  out->get_CurrentTime(&t2);
  EXPECT_EQ(t1.lVal, t2.lVal);
  out->SetAddParam(qxcom::Bstr(u"Continue").get(), empty);
  ASSERT_TRUE(PumpUntil([&] {
    VARIANT t;
    out->get_CurrentTime(&t);
    return t.lVal > t2.lVal;
  }));
  // The effect settings are kept as given.
  VARIANT pair;
  VariantInit(&pair);
  pair.vt = VT_CY;
  // Two 32-bit numbers in one 64-bit value, 3 in the upper half and 7 in the lower. It is written
  // through llVal, which shares its storage in the variant with the currency value.
  pair.llVal = (int64_t(3) << 32) | 7;
  EXPECT_EQ(out->SetAddParam(qxcom::Bstr(u"RoomWidthHeight").get(), pair), S_OK);
  VARIANT back;
  out->GetAddParam(qxcom::Bstr(u"RoomWidthHeight").get(), &back);
  EXPECT_EQ(back.vt, VT_CY);
  EXPECT_EQ(back.llVal, pair.llVal);
  out->Stop();
}

TEST_F(AudioComponents, VisualisationControls) {
  orb::TAudioVisualization3Type2 wave;
  orb::TAudioVisualization levels;
  ASSERT_TRUE(wave.Available());
  ASSERT_TRUE(levels.Available());
  SAFEARRAY* s = SafeArrayCreateVector(VT_I2, 0, 100);
  wave.SendAudioArray(s);
  SafeArrayDestroy(s);
  // The count is in array elements, here 100 16-bit samples, and sending null brings it back to
  // zero.
  EXPECT_EQ(wave.SampleCount(), 100);
  wave.SendAudioArray(nullptr);
  EXPECT_EQ(wave.SampleCount(), 0);
  EXPECT_FALSE(levels.IsStarted());
  levels.Start();
  EXPECT_TRUE(levels.IsStarted());
  levels.Stop();
  EXPECT_FALSE(levels.IsStarted());
  // The control's window fills the host.
  wave.resize(120, 40);
  wave.show();
  // Lets the resize and show take effect before the geometry of the child is read.
  QCoreApplication::processEvents();
  auto* child = wave.findChild<QWidget*>();
  ASSERT_TRUE(child);
  EXPECT_EQ(child->geometry(), QRect(0, 0, 120, 40));
}

// The picture handed back by the transform at 0x80000040 as rows top-down of BGRA.
std::vector<uint32_t> Pixels(IUnknown* frame, long* w, long* h) {
  // The holder keeps the pixel memory alive, so it is released only after the rows have been
  // copied out.
  IUnknown* holder = nullptr;
  unsigned char* px = nullptr;
  std::vector<uint32_t> out;
  if (!VideoDataToByteArray(frame, &holder, &px, *w, *h)) return out;
  out.resize(size_t(*w * *h));
  // The stored rows run bottom-up: with a height of 4, output row 0 comes from stored row 3.
  for (long y = 0; y < *h; ++y) std::memcpy(&out[size_t(y * *w)], px + (*h - 1 - y) * *w * 4, size_t(*w) * 4);
  holder->Release();
  return out;
}

TEST_F(AudioComponents, TransformVideoDataThroughTheImageTransform) {
  // This library is not among those SetUp registers, so the test adds it before creating the
  // transform.
  ASSERT_EQ(qxcom::RegisterLibrary(FORMATDESK_PATH), S_OK);
  auto t = Make<IImageTransform3>(CLSID_ImageTransform3);
  ASSERT_TRUE(t);
  // A 4 x 2 picture of one colour (B 0x10, G 0x20, R 0x30).
  std::vector<unsigned char> px(4 * 2 * 4);
  // The bytes lie in memory as B, G, R, A. Read as one little-endian 32-bit number they are
  // 0xFF302010, the value compared with below.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 0x10, px[i + 1] = 0x20, px[i + 2] = 0x30, px[i + 3] = 0xFF;
  IUnknown* frame = nullptr;
  ASSERT_TRUE(ByteArrayToVideoData(px.data(), 4, 2, &frame, true));
  IUnknown* result = nullptr;
  // 4 x 4 keeps the aspect: a band of the colour across the middle, black above and below.
  ASSERT_TRUE(TransformVideoData(4, 4, t.get(), frame, &result));
  long w = 0, h = 0;
  auto got = Pixels(result, &w, &h);
  result->Release();
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 4);
  // The 4 x 2 picture already fits the width of 4, so it keeps its size and the two spare rows are
  // split: row 0 and row 3 black, rows 1 and 2 in the colour.
  const uint32_t colour = 0xFF302010u, black = 0xFF000000u;
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 4; ++x) EXPECT_EQ(got[size_t(y * 4 + x)], (y == 0 || y == 3) ? black : colour) << x << "," << y;

  // The slots callers rely on: the fifth and the fifty-fifth own method after IDispatch's.
  using Load = HRESULT (*)(IImageTransform3*, IUnknown*, IUnknown**);
  using Get = HRESULT (*)(IImageTransform3*, LONG, LONG, IUnknown**, LONG, LONG);
  // A COM interface pointer points to an object whose first word is the address of its method
  // table.
  void** vtable = *reinterpret_cast<void***>(t.get());
  // This gives 6, so the first own method sits in slot 7, counted from 0, the fifth in slot 11 and
  // the fifty-fifth in slot 61. A method inserted or moved in the interface would shift these and
  // fail the calls below.
  constexpr int kOwn = 3 + 4 - 1;  // IUnknown's and IDispatch's slots, then own method 1 at +1
  IUnknown* loaded = nullptr;
  EXPECT_EQ(reinterpret_cast<Load>(vtable[kOwn + 5])(t.get(), frame, &loaded), S_OK);
  ASSERT_TRUE(loaded);
  loaded->Release();
  // 8 x 4 has the proportions of the 4 x 2 source, so no bands appear and the very first pixel
  // already has the colour.
  EXPECT_EQ(reinterpret_cast<Get>(vtable[kOwn + 55])(t.get(), 8, 4, &result, 0, 257), S_OK);
  got = Pixels(result, &w, &h);
  result->Release();
  EXPECT_EQ(w, 8);
  EXPECT_EQ(got[0], colour);

  // Refusals: no transform, a frame it cannot read, sizes out of range.
  EXPECT_FALSE(TransformVideoData(4, 4, nullptr, frame, &result));
  EXPECT_FALSE(TransformVideoData(4, 4, t.get(), nullptr, &result));
  // Until the refused calls the variable still held the frame released above, so a null here shows
  // that a refusal clears the output.
  EXPECT_EQ(result, nullptr);
  for (long bad : {0L, -1L, 16385L}) EXPECT_FALSE(TransformVideoData(bad, 4, t.get(), frame, &result)) << bad;
  EXPECT_EQ(t->Reserved01(), E_NOTIMPL);
  frame->Release();
}

}  // namespace
