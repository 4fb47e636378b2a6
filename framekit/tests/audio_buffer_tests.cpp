// The audio FIFO: cutting into samples with exact time stamps, gap modes, the cap, and audio
// whose header gives no time arithmetic.
#include <functional>
#include <optional>
#include <thread>

#include "client.h"

namespace fktest {
namespace {

class AudioBuffer : public Client {
 protected:
  // A CQXAudioData with `header` and `frames` sample frames of audio whose byte i is
  // (first + i) % 251, so every byte tells where it came from.
  ComPtr<IQXAudioData> Audio(const std::vector<BYTE>& header, int64_t audioBytes, std::optional<double> ts,
                             bool disc = false, int first = 0) {
    auto a = Make<IQXAudioData>(CLSID_CQXAudioData);
    std::vector<BYTE> bytes = header;
    for (int64_t i = 0; i < audioBytes; ++i) bytes.push_back(static_cast<BYTE>((first + i) % 251));
    Fill(a.get(), bytes);
    if (ts) a->put_TimeStamp(*ts);
    if (disc) a->put_IsDiscontinuity(VARIANT_TRUE);
    return a;
  }
  ComPtr<IQXAudioBuffer> Fifo(LONG mode = 0) {
    auto f = Make<IQXAudioBuffer>(CLSID_CQXAudioBuffer);
    f->put_Mode(mode);
    return f;
  }
  static LONG Size(IQXAudioBuffer* f) {
    LONG n = -1;
    f->get_BufferSize(&n);
    return n;
  }
  static double Now(IQXAudioBuffer* f) {
    double t = 0;
    f->get_CurrentTimeStamp(&t);
    return t;
  }
  // The audio bytes of an output sample (after its 18-byte header).
  static std::vector<BYTE> AudioOf(IQXAudioData* a, size_t headerSize = 18) {
    std::vector<BYTE> b = BytesOf(a);
    return b.size() >= headerSize ? std::vector<BYTE>(b.begin() + static_cast<long>(headerSize), b.end()) : b;
  }
  static std::vector<BYTE> Pattern(int first, size_t count) {
    std::vector<BYTE> out;
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<BYTE>((first + static_cast<int>(i)) % 251));
    return out;
  }
  const std::vector<BYTE> stereo16_ = WaveHeader(1, 2, 48000, 16);  // 4 bytes a frame
};

TEST_F(AudioBuffer, FreshFifoDefaults) {
  auto f = Fifo();
  LONG mode = -1, max = 0;
  f->get_Mode(&mode);
  f->get_MaxBufferSize(&max);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(max, 0x7FFFFFFF);
  EXPECT_EQ(Size(f.get()), 0);
  EXPECT_EQ(Now(f.get()), -1.0);
  for (LONG bad : {4, -1}) {
    f->put_Mode(bad);
    f->get_Mode(&mode);
    EXPECT_EQ(mode, 0);
  }
  f->put_Mode(3);
  f->get_Mode(&mode);
  EXPECT_EQ(mode, 3);
}

TEST_F(AudioBuffer, CutsSamplesWithExactTimeStamps) {
  auto f = Fifo();
  ASSERT_EQ(f->SetData(Audio(stereo16_, 4000, 0.0).get()), S_OK);
  EXPECT_EQ(Size(f.get()), 1000);
  EXPECT_EQ(Now(f.get()), 0.0);

  struct Step {
    LONG frames;
    double ts, duration, after;
  };
  int offset = 0;
  for (Step s : {Step{480, 0.0, 10.0, 10.0}, Step{480, 10.0, 10.0, 20.0}, Step{0, 20.0, 0.0, 20.0}}) {
    ComPtr<IQXAudioData> out;
    ASSERT_EQ(f->GetData(s.frames, out.put()), S_OK);
    ASSERT_TRUE(out) << s.frames;
    LONG size = 0, rate = 0;
    out->get_DataSize(&size);
    out->get_SampleRate(&rate);
    EXPECT_EQ(size, 18 + s.frames * 4);
    EXPECT_EQ(rate, 48000);
    double ts = -1, duration = -1;
    VARIANT_BOOL has = VARIANT_FALSE;
    out->get_IsTimeStampExist(&has);
    out->get_TimeStamp(&ts);
    out->get_Duration(&duration);
    EXPECT_EQ(has, VARIANT_TRUE);
    EXPECT_EQ(ts, s.ts);
    EXPECT_EQ(duration, s.duration);
    EXPECT_EQ(Now(f.get()), s.after);
    EXPECT_EQ(AudioOf(out.get()), Pattern(offset, static_cast<size_t>(s.frames) * 4));
    offset += s.frames * 4;
  }
  EXPECT_EQ(Size(f.get()), 40);
  // More than is queued: nothing, and nothing changes.
  ComPtr<IQXAudioData> none;
  EXPECT_EQ(f->GetData(41, none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(Size(f.get()), 40);
  EXPECT_EQ(Now(f.get()), 20.0);
  EXPECT_EQ(f->GetData(-1, none.put()), E_INVALIDARG);

  // An output takes from as many queued samples as it needs, splitting where it ends.
  f->SetData(Audio(stereo16_, 400, 50.0, false, 160).get());
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(100, out.put()), S_OK);
  std::vector<BYTE> expected = Pattern(3840, 160);
  std::vector<BYTE> tail = Pattern(160, 240);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(AudioOf(out.get()), expected);
  EXPECT_EQ(Size(f.get()), 40);

  f->ClearBuffer();
  EXPECT_EQ(Size(f.get()), 0);
  EXPECT_EQ(Now(f.get()), -1.0);
  EXPECT_EQ(f->GetData(0, out.put()), S_OK);
  EXPECT_FALSE(out);
}

TEST_F(AudioBuffer, GapModesQueueSilenceBetweenStampedSamples) {
  // A 10 ms sample at 0 ms, then one at `second`: a 20 ms stamp leaves a 10 ms (480 frame) gap.
  struct Case {
    LONG mode;
    std::optional<double> second;
    bool secondDisc;
    LONG silence;
  };
  const Case cases[] = {
      {0, 20.0, false, 0},    {1, 20.0, false, 480}, {2, 20.0, false, 480},  {1, 20.0, true, 0},
      {2, 20.0, true, 480},   {3, 20.0, false, 0},   {1, 10.0, false, 0},    {1, 5.0, false, 0},
      {1, std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " second " << c.second.value_or(-1) << " disc "
                                    << c.secondDisc);
    auto f = Fifo(c.mode);
    f->SetData(Audio(stereo16_, 1920, 0.0).get());
    f->SetData(Audio(stereo16_, 1920, c.second, c.secondDisc, 100).get());
    EXPECT_EQ(Size(f.get()), 960 + c.silence);
    ComPtr<IQXAudioData> out;
    ASSERT_EQ(f->GetData(480, out.put()), S_OK);
    EXPECT_EQ(AudioOf(out.get()), Pattern(0, 1920));
    if (c.silence) {
      ASSERT_EQ(f->GetData(c.silence, out.put()), S_OK);
      EXPECT_EQ(AudioOf(out.get()), std::vector<BYTE>(static_cast<size_t>(c.silence) * 4, 0));
    }
    ASSERT_EQ(f->GetData(480, out.put()), S_OK);
    EXPECT_EQ(AudioOf(out.get()), Pattern(100, 1920));
  }
}

TEST_F(AudioBuffer, DiscontinuityWithoutStampForgetsTheTimeBase) {
  auto f = Fifo(1);
  f->SetData(Audio(stereo16_, 1920, 0.0).get());
  f->SetData(Audio(stereo16_, 1920, std::nullopt, true).get());  // expected time unset
  f->SetData(Audio(stereo16_, 1920, 500.0).get());               // no gap against an unset time
  EXPECT_EQ(Size(f.get()), 3 * 480);
  // Unstamped samples advance the expected time: 0 + 10 + 10 = 20 ms, so a stamp of 30 ms
  // leaves 10 ms of gap.
  auto g = Fifo(1);
  g->SetData(Audio(stereo16_, 1920, 0.0).get());
  g->SetData(Audio(stereo16_, 1920, std::nullopt).get());
  g->SetData(Audio(stereo16_, 1920, 30.0).get());
  EXPECT_EQ(Size(g.get()), 3 * 480 + 480);
}

TEST_F(AudioBuffer, ModeThreeFillsOnlyTenSecondsOfAccumulatedGaps) {
  const std::vector<BYTE> mono8 = WaveHeader(1, 1, 1000, 8);  // 1 byte a frame, 1 ms a frame
  auto f = Fifo(3);
  f->SetData(Audio(mono8, 10, 0.0).get());       // expected 10
  f->SetData(Audio(mono8, 10, 5000.0).get());    // gap 4990 frames, total 4990
  EXPECT_EQ(Size(f.get()), 20);
  f->SetData(Audio(mono8, 10, 10020.0).get());   // gap 5010, total 10000: filled
  EXPECT_EQ(Size(f.get()), 30 + 10000);
  f->SetData(Audio(mono8, 10, 10040.0).get());   // total restarted: 10 frames, not filled
  EXPECT_EQ(Size(f.get()), 40 + 10000);
  // The silence stands before the sample that completed the ten seconds, in 8-bit PCM's zero.
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(20, out.put()), S_OK);
  ASSERT_EQ(f->GetData(10000, out.put()), S_OK);
  EXPECT_EQ(AudioOf(out.get()), std::vector<BYTE>(10000, 0x80));
}

// A cleared FIFO starts again: the gaps of the stream before the clear add nothing to the next.
TEST_F(AudioBuffer, ClearBufferRestartsTheModeThreeGapTotal) {
  const std::vector<BYTE> mono8 = WaveHeader(1, 1, 1000, 8);  // 1 ms a frame
  auto f = Fifo(3);
  f->SetData(Audio(mono8, 10, 0.0).get());
  f->SetData(Audio(mono8, 10, 9010.0).get());  // a gap of 9 s: counted, not filled
  EXPECT_EQ(Size(f.get()), 20);
  ASSERT_EQ(f->ClearBuffer(), S_OK);
  EXPECT_EQ(Size(f.get()), 0);
  EXPECT_EQ(Now(f.get()), -1.0);
  f->SetData(Audio(mono8, 10, 50000.0).get());
  f->SetData(Audio(mono8, 10, 51010.0).get());  // a gap of 1 s in the new stream
  EXPECT_EQ(Size(f.get()), 20);
  EXPECT_EQ(Now(f.get()), 50000.0);
}

// Only gaps forward are capped at five minutes. An overlap counts whole, however long: a stream
// that stepped back 400 s must run 400 s ahead before mode 3 fills anything again.
TEST_F(AudioBuffer, ModeThreeCountsLongOverlapsWhole) {
  const std::vector<BYTE> mono8 = WaveHeader(1, 1, 1000, 8);  // 1 ms a frame
  auto f = Fifo(3);
  f->SetData(Audio(mono8, 10, 0.0).get());             // expected 10
  f->SetData(Audio(mono8, 10, 10.0 - 400000.0).get());  // gap -400000, expected -399980
  f->SetData(Audio(mono8, 10, -99980.0).get());         // gap +300000 (capped), total -100000
  f->SetData(Audio(mono8, 10, -79970.0).get());         // gap +20000, total -80000
  EXPECT_EQ(Size(f.get()), 40);                          // no silence: the overlap is not paid off
  // Overlaps beyond any count are held, and later gaps still add up from there.
  auto g = Fifo(3);
  g->SetData(Audio(mono8, 10, 0.0).get());
  g->SetData(Audio(mono8, 10, -1e300).get());
  g->SetData(Audio(mono8, 10, -2e300).get());
  EXPECT_EQ(Size(g.get()), 30);
}

TEST_F(AudioBuffer, LongGapsAreCappedAtFiveMinutes) {
  // 400 s of gap at 8000 frames a second in 8-bit mono: 300 s of silence.
  auto f = Fifo(1);
  const std::vector<BYTE> mono8 = WaveHeader(1, 1, 8000, 8);
  f->SetData(Audio(mono8, 80, 0.0).get());
  f->SetData(Audio(mono8, 80, 400010.0).get());
  EXPECT_EQ(Size(f.get()), 160 + 300 * 8000);
}

TEST_F(AudioBuffer, SilenceSizeIsComputedBeyondThirtyTwoBits) {
  // Five minutes of 8-channel 24-bit 48 kHz silence: 8 x 14,400,000 x 24 bits overflows 32 bits,
  // the 345,600,000 bytes do not.
  const std::vector<BYTE> wide = WaveHeader(1, 8, 48000, 24);
  auto f = Fifo(1);
  f->SetData(Audio(wide, 24, 0.0).get());
  f->SetData(Audio(wide, 24, 600000.0).get());
  EXPECT_EQ(Size(f.get()), 2 + 14400000);

  // A gap whose silence cannot be one block (16 channels x 32 bits at 192 kHz: 3.7e9 bytes)
  // queues none, and the audio stays intact.
  const std::vector<BYTE> huge = WaveHeader(1, 16, 192000, 32);
  auto g = Fifo(1);
  g->SetData(Audio(huge, 64, 0.0).get());
  g->SetData(Audio(huge, 64, 600000.0, false, 64).get());
  EXPECT_EQ(Size(g.get()), 2);
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(g->GetData(2, out.put()), S_OK);
  EXPECT_EQ(AudioOf(out.get()), Pattern(0, 128));
}

TEST_F(AudioBuffer, HeadersNoCodecDescribesAreRefused) {
  // Rates and sample widths of damaged headers (a few dozen bytes of input once queued
  // gigabytes of silence with them): refused before they set a time or count a frame.
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  } cases[] = {{1, 44101, 16388}, {2, 28000000, 16}, {1, 103000000, 8}, {65, 48000, 16}, {1, 768001, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::vector<BYTE> bad = WaveHeader(1, c.channels, c.rate, c.bits);
    for (LONG mode : {0, 1, 3}) {
      auto f = Fifo(mode);
      EXPECT_EQ(f->SetData(Audio(bad, 11, 5.0).get()), E_INVALIDARG);
      EXPECT_EQ(f->SetData(Audio(bad, 11, 400000.0).get()), E_INVALIDARG);
      std::vector<BYTE> raw = bad;
      raw.resize(raw.size() + 11);
      ArrayGuard array{ByteArray(raw)};
      EXPECT_EQ(f->SetArrayData(array.a), E_INVALIDARG);
      EXPECT_EQ(Size(f.get()), 0);
      EXPECT_EQ(Now(f.get()), -1.0);
    }
  }
  // The widest audio that plays is queued.
  auto f = Fifo(1);
  const std::vector<BYTE> widest = WaveHeader(3, 64, 768000, 64);
  EXPECT_EQ(f->SetData(Audio(widest, 512, 0.0).get()), S_OK);
  EXPECT_EQ(Size(f.get()), 1);
}

TEST_F(AudioBuffer, SilenceOfOneGapIsBounded) {
  // 8 channels of 32 bits at 96 kHz: a second of gap gets its silence, five minutes
  // (921.6 MB) are more than one gap may cost and get none.
  const std::vector<BYTE> wide = WaveHeader(1, 8, 96000, 32);
  for (double gap : {1000.0, 300000.0}) {
    SCOPED_TRACE(gap);
    auto f = Fifo(1);
    f->SetData(Audio(wide, 96 * 32, 0.0).get());  // a millisecond
    f->SetData(Audio(wide, 96 * 32, gap + 1.0).get());
    EXPECT_EQ(Size(f.get()), gap == 1000.0 ? 2 * 96 + 96000 : 2 * 96);
  }
}

TEST_F(AudioBuffer, CapDropsTheOldestAudio) {
  auto f = Fifo();
  f->put_MaxBufferSize(500);
  f->SetData(Audio(stereo16_, 1600, 0.0).get());
  f->SetData(Audio(stereo16_, 1600, 100.0, false, 100).get());
  EXPECT_EQ(Size(f.get()), 500);
  EXPECT_EQ(Now(f.get()), 300 * 1000.0 / 48000);  // the dropped audio's time has passed
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(500, out.put()), S_OK);
  std::vector<BYTE> expected = Pattern(1200, 400);
  std::vector<BYTE> second = Pattern(100, 1600);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(AudioOf(out.get()), expected);
}

// The cap counts the new sample with the queue: at most MaxBufferSize frames are held and
// counted, and when one sample alone exceeds the cap its oldest frames go as well, so the newest
// audio stays with its own time and nothing stays queued uncounted.
TEST_F(AudioBuffer, CapKeepsTheNewestAudioWithItsOwnTime) {
  auto f = Fifo();
  f->put_MaxBufferSize(100);
  const double frame = 1000.0 / 48000;  // ms
  ASSERT_EQ(f->SetData(Audio(stereo16_, 1600, 0.0).get()), S_OK);  // 400 frames at 0 ms
  EXPECT_EQ(Size(f.get()), 100);
  EXPECT_EQ(Now(f.get()), 300 * frame);
  ASSERT_EQ(f->SetData(Audio(stereo16_, 1600, 400 * frame, false, 50).get()), S_OK);  // 400 at 8.333 ms
  EXPECT_EQ(Size(f.get()), 100);
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(100, out.put()), S_OK);
  ASSERT_TRUE(out);
  // The last 100 frames of the second sample, which start 300 frames into it.
  EXPECT_EQ(AudioOf(out.get()), Pattern(50 + 1200, 400));
  double ts = 0;
  out->get_TimeStamp(&ts);
  EXPECT_DOUBLE_EQ(ts, 700 * frame);
  EXPECT_EQ(Size(f.get()), 0);
  // Nothing of the earlier audio is left queued: the next sample comes out whole and on time.
  ASSERT_EQ(f->SetData(Audio(stereo16_, 400, 800 * frame, false, 100).get()), S_OK);
  ASSERT_EQ(f->GetData(100, out.put()), S_OK);
  ASSERT_TRUE(out);
  EXPECT_EQ(AudioOf(out.get()), Pattern(100, 400));
  out->get_TimeStamp(&ts);
  EXPECT_DOUBLE_EQ(ts, 800 * frame);
  EXPECT_EQ(Size(f.get()), 0);
}

TEST_F(AudioBuffer, RawArraysAreQueuedAsUnstampedSamples) {
  auto f = Fifo();
  std::vector<BYTE> bytes = stereo16_;
  std::vector<BYTE> audio = Pattern(7, 40);
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  ArrayGuard array{ByteArray(bytes)};
  ASSERT_EQ(f->SetArrayData(array.a), S_OK);
  EXPECT_EQ(Size(f.get()), 10);
  EXPECT_EQ(Now(f.get()), 0.0);
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(10, out.put()), S_OK);
  EXPECT_EQ(AudioOf(out.get()), audio);
  // Samples without a whole header or without audio bytes are ignored.
  ArrayGuard shortArray{ByteArray(std::vector<BYTE>(stereo16_.begin(), stereo16_.begin() + 10))};
  EXPECT_EQ(f->SetArrayData(shortArray.a), S_OK);
  ArrayGuard headerOnly{ByteArray(stereo16_)};
  EXPECT_EQ(f->SetArrayData(headerOnly.a), S_OK);
  EXPECT_EQ(Size(f.get()), 0);
}

TEST_F(AudioBuffer, AudioWithoutBitsPerFrameIsCountedInBytesWithoutTime) {
  // A compressed header: channels x bits per sample is 0.
  const std::vector<BYTE> coded = WaveHeader(0x55, 2, 44100, 0);
  for (LONG mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    auto f = Fifo(mode);
    ASSERT_EQ(f->SetData(Audio(coded, 100, 0.0).get()), S_OK);
    ASSERT_EQ(f->SetData(Audio(coded, 100, 900.0, false, 100).get()), S_OK);
    EXPECT_EQ(Size(f.get()), 200);  // no silence for what cannot be timed
    ComPtr<IQXAudioData> out;
    ASSERT_EQ(f->GetData(150, out.put()), S_OK);
    EXPECT_EQ(AudioOf(out.get()), Pattern(0, 150));
    VARIANT_BOOL stamped = VARIANT_TRUE;
    out->get_IsTimeStampExist(&stamped);
    EXPECT_EQ(stamped, VARIANT_FALSE);
    EXPECT_EQ(Now(f.get()), 0.0);
  }
  // 4-bit mono counts two frames a byte; durations of its outputs come from the rate.
  const std::vector<BYTE> adpcm = WaveHeader(0x11, 1, 8000, 4);
  auto f = Fifo(1);
  f->SetData(Audio(adpcm, 40, 0.0).get());
  f->SetData(Audio(adpcm, 40, 500.0).get());
  EXPECT_EQ(Size(f.get()), 160);
  ComPtr<IQXAudioData> out;
  ASSERT_EQ(f->GetData(80, out.put()), S_OK);
  LONG size = 0;
  double duration = 0;
  out->get_DataSize(&size);
  out->get_Duration(&duration);
  EXPECT_EQ(size, 18 + 40);
  EXPECT_EQ(duration, 10.0);
}

// An audio sample (a real one, aggregated) whose last Release calls back into the FIFO that
// holds it. It is freed by the test, so a reference dropped after its end is counted.
class CallingSample final : public IUnknown {
 public:
  std::function<void()> onLast;
  ULONG refs = 1;
  bool ended = false;
  int lateCalls = 0;
  IUnknown* inner = nullptr;

  ~CallingSample() {
    if (inner) inner->Release();
  }
  IQXAudioData* Audio() {
    void* a = nullptr;
    inner->QueryInterface(IID_IQXAudioData, &a);
    Release();  // the interface counts on this object; the test's own reference keeps it
    return static_cast<IQXAudioData*>(a);
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override {
    if (ended) ++lateCalls;
    return ++refs;
  }
  ULONG Release() override {
    if (ended) return ++lateCalls, 0;
    if (--refs == 0) {
      ended = true;
      if (onLast) onLast();
    }
    return refs;
  }
};

// The FIFO unlinks a sample before it releases it: a sample whose last Release empties the
// FIFO again, from ClearBuffer or from the GetData that used it up, is released once.
TEST_F(AudioBuffer, SamplesReleasedWhileTheFifoCallsBackAreReleasedOnce) {
  for (bool byGetData : {false, true}) {
    SCOPED_TRACE(byGetData ? "GetData" : "ClearBuffer");
    auto f = Fifo();
    CallingSample first, second;
    for (CallingSample* c : {&first, &second}) {
      ASSERT_EQ(CoCreateInstance(CLSID_CQXAudioData, c, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&c->inner)),
                S_OK);
      IQXAudioData* a = c->Audio();
      std::vector<BYTE> bytes = stereo16_;
      bytes.resize(bytes.size() + 40, 7);
      Fill(a, bytes);
      ASSERT_EQ(f->SetData(a), S_OK);
      c->Release();  // the FIFO's reference is the last one
    }
    LONG sizeSeen = -1;
    first.onLast = [&] {
      f->ClearBuffer();
      sizeSeen = Size(f.get());
    };
    if (byGetData) {
      ComPtr<IQXAudioData> out;
      ASSERT_EQ(f->GetData(10, out.put()), S_OK);  // uses up the first sample
      EXPECT_TRUE(out);
    } else {
      ASSERT_EQ(f->ClearBuffer(), S_OK);
    }
    EXPECT_TRUE(first.ended);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(sizeSeen, 0);
    EXPECT_EQ(first.lateCalls, 0);
    EXPECT_EQ(second.lateCalls, 0);
    EXPECT_EQ(Size(f.get()), 0);  // the count and time of the cleared FIFO, not less
    EXPECT_EQ(Now(f.get()), -1.0);
  }
}

TEST_F(AudioBuffer, ProducerAndConsumerOnTwoThreadsKeepTheOrder) {
  auto f = Fifo();
  constexpr int kSamples = 200;
  std::thread producer([&] {
    for (int i = 0; i < kSamples; ++i) f->SetData(Audio(stereo16_, 40, i * 1.0, false, i * 40).get());
  });
  std::vector<BYTE> received;
  int gets = 0;
  for (long spins = 0; gets < kSamples && spins < 50'000'000; ++spins) {
    ComPtr<IQXAudioData> out;
    f->GetData(10, out.put());
    if (!out) {
      std::this_thread::yield();
      continue;
    }
    std::vector<BYTE> a = AudioOf(out.get());
    received.insert(received.end(), a.begin(), a.end());
    ++gets;
  }
  producer.join();
  ASSERT_EQ(gets, kSamples);
  EXPECT_EQ(received, Pattern(0, kSamples * 40));
}

}  // namespace
}  // namespace fktest
