// The audio codec component through the registry, fed as the program-stream demultiplexer feeds
// it: a wave format header that leaves rate and channels 0 and the coded stream in 1024-byte
// chunks. What it reports is checked against ffprobe's figures of the same stream.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "family_test_support.h"
#include "qx/family_codecs.h"
#include "qx/media_codes.h"

namespace {

using namespace familytest;

// A wave format header of `tag` with the given figures and `payload` behind it.
SAFEARRAY* Input(LONG tag, LONG channels, LONG rate, const uint8_t* payload, size_t size) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(18 + size));
  auto* b = static_cast<uint8_t*>(a->pvData);
  std::memset(b, 0, 18);
  b[0] = static_cast<uint8_t>(tag), b[1] = static_cast<uint8_t>(tag >> 8);
  b[2] = static_cast<uint8_t>(channels);
  b[14] = tag == QX_WAVE_PCM ? 16 : 0;  // bits per sample: the coded kinds leave it 0
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(rate >> (8 * i));
  if (size) std::memcpy(b + 18, payload, size);
  return a;
}

qxcom::ComPtr<IQXAudioCodec> NewCodec() {
  qxcom::ComPtr<IQXAudioCodec> codec;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec)) || !codec || FAILED(codec->Start(QX_AUDIO_CODEC_DECODE)))
    return {};
  return codec;
}

// One chunk through DecodeBytes: its result and the count of bytes handed out, which are
// appended to `sound`.
HRESULT Feed(IQXAudioCodec* codec, LONG tag, LONG channels, LONG rate, const uint8_t* data, size_t size,
             size_t* out = nullptr, std::string* sound = nullptr) {
  SAFEARRAY* input = Input(tag, channels, rate, data, size);
  SAFEARRAY* output = nullptr;
  const HRESULT hr = codec->DecodeBytes(input, &output);
  if (out) *out = output ? output->rgsabound[0].cElements : 0;
  if (output && sound) sound->append(static_cast<const char*>(output->pvData), output->rgsabound[0].cElements);
  if (output) SafeArrayDestroy(output);
  SafeArrayDestroy(input);
  return hr;
}

struct Coded {
  const char* name;
  std::string encode;  // ffmpeg's options after the input
  LONG tag;            // the header's tag, as the demultiplexer writes it
  LONG reportedTag;    // the tag the stream is reported under
  int channels;
  LONG mask;
  // ffmpeg decodes the stream as it is; MP3 loses its encoder delay there and its info frame.
  bool asFfmpeg = true;
};

class CodedStream : public FamilyTest, public ::testing::WithParamInterface<Coded> {
 protected:
  // The parameter's stream of one second, made by ffmpeg in `dir`; empty when it cannot be made.
  static std::string MakeStream(const qxtest::TempDir& dir) {
    const Coded& c = GetParam();
    const std::string path = dir / (std::string(c.name) + ".es");
    return RunQuietly("ffmpeg -v error -nostdin -y " + Sine(1, 440, 48000) + " -ac " + std::to_string(c.channels) + " " +
                      c.encode + " " + ShellQuote(path))
               ? path
               : std::string();
  }
};

TEST_P(CodedStream, UnknownRateAndChannelsAreLearntFromTheStream) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const Coded& c = GetParam();
  const qxtest::TempDir dir("clipwave-audio-codec");
  const std::string path = MakeStream(dir);
  ASSERT_FALSE(path.empty());
  const std::string bytes = qxtest::ReadFile(path);
  ASSERT_GT(bytes.size(), 4096u);
  const auto probe = Probe(path);

  auto codec = NewCodec();
  ASSERT_TRUE(codec);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t out = 0, fed = 0;
  qxcom::ComPtr<IUnknown> reported;
  // Until a whole frame is in, nothing comes out and nothing is reported.
  ASSERT_EQ(Feed(codec.get(), c.tag, 0, 0, data, 16, &out), S_OK);
  EXPECT_EQ(out, 0u);
  ASSERT_EQ(codec->GetStreamInfo(reported.put()), S_OK);
  EXPECT_FALSE(reported);
  fed = 16;
  while (fed < bytes.size() && out == 0) {
    const size_t n = std::min<size_t>(1024, bytes.size() - fed);
    ASSERT_EQ(Feed(codec.get(), c.tag, 0, 0, data + fed, n, &out), S_OK);
    fed += n;
  }
  ASSERT_GE(out, 19u) << "decoded sound after " << fed << " bytes";
  EXPECT_EQ(out % (2 * static_cast<size_t>(c.channels)), 0u) << "whole 16-bit sample frames";
  ASSERT_EQ(codec->GetStreamInfo(reported.put()), S_OK);
  ASSERT_TRUE(reported);
  auto info = reported.As<IQXAudioStreamInfo>();
  ASSERT_TRUE(info);
  LONG rate = 0, channels = 0, mask = 0, kbps = 0, tag = 0;
  info->get_SampleRate(&rate);
  info->get_Channels(&channels);
  info->get_ChannelsMask(&mask);
  info->get_Bitrate(&kbps);
  info->get_FormatTag(&tag);
  EXPECT_EQ(rate, Number(probe, "streams.stream.0.sample_rate"));
  EXPECT_EQ(channels, Number(probe, "streams.stream.0.channels"));
  EXPECT_EQ(mask, c.mask);
  EXPECT_NEAR(kbps, Number(probe, "streams.stream.0.bit_rate") / 1000, 2);
  EXPECT_EQ(tag, c.reportedTag);
}

// The whole stream in chunks, each copied into an array of its own size: the sound is ffmpeg's
// decoding of the same stream but for the last frame, which waits for the next chunk.
TEST_P(CodedStream, AStreamInChunksDecodesAsFfmpegDecodesIt) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const Coded& c = GetParam();
  const qxtest::TempDir dir("clipwave-audio-codec");
  const std::string path = MakeStream(dir);
  ASSERT_FALSE(path.empty());
  const std::string bytes = qxtest::ReadFile(path);
  const std::string theirs = OutputOf("ffmpeg -v error -nostdin -i " + ShellQuote(path) + " -ac " +
                                      std::to_string(c.channels) + " -f s16le -");
  auto codec = NewCodec();
  ASSERT_TRUE(codec);
  std::string ours;
  for (size_t at = 0; at < bytes.size(); at += 1024)
    EXPECT_EQ(Feed(codec.get(), c.tag, 0, 0, reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                   std::min<size_t>(1024, bytes.size() - at), nullptr, &ours),
              S_OK)
        << "at " << at;
  ASSERT_GT(ours.size(), theirs.size() / 2);
  if (!c.asFfmpeg) return;
  ASSERT_LE(ours.size(), theirs.size());
  EXPECT_LE(theirs.size() - ours.size(), 2u * static_cast<size_t>(c.channels) * 1536) << "one frame at most is held";
  EXPECT_TRUE(theirs.compare(0, ours.size(), ours) == 0) << "the decoded sound differs";
}

const Coded kCoded[] = {
    {"mp2", "-c:a mp2 -b:a 192k -f mp2", QX_WAVE_MPEG, QX_WAVE_MPEG, 2, 3},
    {"mp2_mono", "-c:a mp2 -b:a 64k -f mp2", QX_WAVE_MPEG, QX_WAVE_MPEG, 1, 4},
    {"mp3", "-c:a libmp3lame -b:a 128k -f mp3", QX_WAVE_MPEG, QX_WAVE_MPEGLAYER3, 2, 3, false},
    {"ac3", "-c:a ac3 -b:a 192k -f ac3", QX_WAVE_DOLBY_AC3_SPDIF, QX_WAVE_DOLBY_AC3_SPDIF, 2, 3},
    {"dts", "-c:a dca -strict -2 -f dts", QX_WAVE_DTS_MS, QX_WAVE_DTS_MS, 2, 3},
};
INSTANTIATE_TEST_SUITE_P(Codings, CodedStream, ::testing::ValuesIn(kCoded),
                         [](const auto& info) { return std::string(info.param.name); });

// Sound that does not describe itself is refused without its rate and channels; with them it is
// decoded.
TEST_F(FamilyTest, SoundWithoutItsOwnFormatNeedsRateAndChannels) {
  const std::vector<uint8_t> sound(800, 0x55);
  struct Case {
    LONG tag, channels, rate;
    HRESULT expected;
  };
  const Case cases[] = {
      {QX_WAVE_ALAW, 0, 8000, E_FAIL},  {QX_WAVE_ALAW, 1, 0, E_FAIL},  {QX_WAVE_ALAW, 1, 8000, S_OK},
      {QX_WAVE_MULAW, 0, 8000, E_FAIL}, {QX_WAVE_PCM, 0, 8000, E_FAIL}, {QX_WAVE_PCM, 2, 0, E_FAIL},
      {QX_WAVE_PCM, 2, 8000, S_OK},
  };
  for (const Case& c : cases) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    size_t out = 0;
    EXPECT_EQ(Feed(codec.get(), c.tag, c.channels, c.rate, sound.data(), sound.size(), &out), c.expected)
        << "tag " << c.tag << ", " << c.channels << " channels, " << c.rate << " Hz";
    EXPECT_EQ(out > 0, c.expected == S_OK);
  }
}

// Rates past 768 kHz are refused, to be prepared, written or read: setting up the resampler from
// such a rate takes seconds to minutes and gigabytes, and sound made at one needs as many
// samples a second.
TEST_F(FamilyTest, SampleRatesPastWhatSoundUsesAreRefused) {
  const std::pair<LONG, HRESULT> rates[] = {{768000, S_OK}, {768001, E_INVALIDARG}, {1000000000, E_INVALIDARG}};
  for (const auto& [rate, expected] : rates) {
    auto codec = NewCodec();
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->Prepare(rate, 2, 16, 0), expected) << rate << " Hz prepared";
    qxcom::ComPtr<IQXAudioFormat> format;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &format), S_OK);
    format->put_FormatTag(QX_WAVE_PCM);
    format->put_SampleRate(rate);
    format->put_Channels(2);
    format->put_SampleSize(16);
    ASSERT_GE(codec->SetOutputFormat(format.get()), 0);
    EXPECT_EQ(codec->Start(QX_AUDIO_CODEC_ENCODE), expected) << rate << " Hz written";
    size_t out = 0;
    const std::vector<uint8_t> sound(800, 0x55);
    auto reading = NewCodec();
    ASSERT_TRUE(reading);
    EXPECT_EQ(Feed(reading.get(), QX_WAVE_PCM, 2, rate, sound.data(), sound.size(), &out),
              expected == S_OK ? S_OK : E_FAIL)
        << rate << " Hz read";
  }
  // Sound of 100 MHz brought into 48 kHz.
  auto codec = NewCodec();
  ASSERT_TRUE(codec);
  ASSERT_EQ(codec->Prepare(48000, 1, 16, 0), S_OK);
  ASSERT_EQ(codec->Start(QX_AUDIO_CODEC_DECODE), S_OK);
  SAFEARRAY* bytes = Input(QX_WAVE_PCM, 1, 100000007, std::vector<uint8_t>(4000, 0x55).data(), 4000);
  qxcom::ComPtr<IQXAudioData> sample;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioData, &sample), S_OK);
  sample->AllocateBuffer(static_cast<LONG>(bytes->rgsabound[0].cElements));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  std::memcpy(buffer, bytes->pvData, bytes->rgsabound[0].cElements);
  SafeArrayDestroy(bytes);
  qxcom::ComPtr<IUnknown> converted;
  EXPECT_TRUE(FAILED(codec->Convert(sample.get(), converted.put())));
  EXPECT_FALSE(converted);
}

// An audio sample holding `bytes` (a wave format header and what follows it).
qxcom::ComPtr<IUnknown> SampleOf(SAFEARRAY* bytes) {
  qxcom::ComPtr<IQXAudioData> sample;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioData, &sample))) return {};
  sample->AllocateBuffer(static_cast<LONG>(bytes->rgsabound[0].cElements));
  BYTE* buffer = nullptr;
  sample->get_Buffer(&buffer);
  std::memcpy(buffer, bytes->pvData, bytes->rgsabound[0].cElements);
  SafeArrayDestroy(bytes);
  return sample.As<IUnknown>();
}

// Rates below 1 kHz are refused as a header states them, read or converted: no coding describes
// such sound, and written at 44.1 kHz every sample stated at 1 Hz would become 44100.
TEST_F(FamilyTest, SampleRatesBelowWhatSoundUsesAreRefused) {
  const std::vector<uint8_t> sound(800, 0x55);
  struct Case {
    LONG tag, rate;
    HRESULT expected;
  };
  const Case cases[] = {{QX_WAVE_PCM, 1, E_FAIL},     {QX_WAVE_PCM, 999, E_FAIL},     {QX_WAVE_PCM, 1000, S_OK},
                        {QX_WAVE_AAC_RAW, 1, E_FAIL}, {QX_WAVE_ALAW, 500, E_FAIL},    {QX_WAVE_ALAW, 1000, S_OK}};
  for (const Case& c : cases) {
    auto reading = NewCodec();
    ASSERT_TRUE(reading);
    size_t out = 0;
    EXPECT_EQ(Feed(reading.get(), c.tag, 1, c.rate, sound.data(), sound.size(), &out), c.expected)
        << "tag " << c.tag << " at " << c.rate << " Hz read";
    EXPECT_EQ(out > 0, c.expected == S_OK);
    // Written as MP3 at 44.1 kHz, as the movie writer converts sound.
    qxcom::ComPtr<IQXAudioCodec> writing;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioCodec, &writing), S_OK);
    qxcom::ComPtr<IQXAudioFormat> format;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &format), S_OK);
    format->put_FormatTag(QX_WAVE_MPEGLAYER3);
    format->put_SampleRate(44100);
    format->put_Channels(1);
    format->put_SampleSize(16);
    ASSERT_GE(writing->SetOutputFormat(format.get()), 0);
    ASSERT_EQ(writing->Start(QX_AUDIO_CODEC_ENCODE), S_OK);
    qxcom::ComPtr<IUnknown> converted;
    // A few samples: at 1 Hz even these make seconds of sound at 44.1 kHz.
    EXPECT_EQ(writing->Convert(SampleOf(Input(c.tag, 1, c.rate, sound.data(), 16)).get(), converted.put()), c.expected)
        << "tag " << c.tag << " at " << c.rate << " Hz written";
  }
}

// Sound written into MP3 comes out the same whether it arrives in one long sample or in many
// short ones, and as long as it went in (ffprobe's duration of the coded stream).
TEST_F(FamilyTest, LongSoundIsEncodedAsItsPiecesAre) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  constexpr size_t kSeconds = 10, kFrames = kSeconds * 44100;
  std::vector<uint8_t> pcm(kFrames * 2);
  for (size_t i = 0; i < kFrames; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 44100));
    pcm[2 * i] = static_cast<uint8_t>(v), pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  auto encode = [&](size_t piece) {
    std::string coded;
    qxcom::ComPtr<IQXAudioCodec> codec;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioCodec, &codec))) return coded;
    qxcom::ComPtr<IQXAudioFormat> format;
    if (FAILED(qxcom::CreateInstance(CLSID_CQXAudioFormat, &format))) return coded;
    format->put_FormatTag(QX_WAVE_MPEGLAYER3);
    format->put_SampleRate(44100);
    format->put_Channels(1);
    format->put_SampleSize(16);
    format->put_Bitrate(64000);
    if (codec->SetOutputFormat(format.get()) < 0 || codec->Start(QX_AUDIO_CODEC_ENCODE) != S_OK) return coded;
    auto take = [&](IUnknown* out) {
      auto s = qxcom::ComPtr<IUnknown>(out).As<IQXMediaData>();
      if (!s) return;
      BYTE* b = nullptr;
      LONG size = 0;
      s->get_Buffer(&b);
      s->get_DataSize(&size);
      const size_t head = 18 + (b[16] | b[17] << 8);
      coded.append(reinterpret_cast<const char*>(b) + head, static_cast<size_t>(size) - head);
    };
    for (size_t at = 0; at < pcm.size(); at += piece) {
      const size_t n = std::min(piece, pcm.size() - at);
      qxcom::ComPtr<IUnknown> out;
      EXPECT_EQ(codec->Convert(SampleOf(Input(QX_WAVE_PCM, 1, 44100, pcm.data() + at, n)).get(), out.put()), S_OK);
      take(out.get());
    }
    qxcom::ComPtr<IUnknown> out;
    EXPECT_EQ(codec->Convert(nullptr, out.put()), S_OK);
    take(out.get());
    return coded;
  };
  const std::string whole = encode(pcm.size());
  ASSERT_FALSE(whole.empty());
  EXPECT_TRUE(whole == encode(4410)) << "the same stream from pieces of 50 ms";
  const qxtest::TempDir dir("clipwave-audio-codec");
  const std::string path = dir / "long.mp3";
  std::ofstream(path, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(whole.size()));
  EXPECT_NEAR(Number(Probe(path), "format.duration"), kSeconds, 0.1);
}

}  // namespace
