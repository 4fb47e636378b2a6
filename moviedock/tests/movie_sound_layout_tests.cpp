// Sound of more than two channels, MP3 tracks and AAC tracks as the writer stores them, and as
// the reader delivers the ones ffmpeg makes: speaker masks, the tables of the MP3 byte stream,
// and the layouts the AAC encoder takes; ffprobe and ffmpeg are the judges.
#include <cmath>
#include <cstring>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "qx/wave_format.h"

namespace movietest {
namespace {

// The tone of a channel: 220 Hz times its number, and a low one for the fourth, the low
// frequency channel of 5.1 and 7.1.
double ToneHz(LONG channel) { return channel == 3 ? 55.0 : 220.0 * double(channel + 1); }

// Sound of `frames` sample frames, 16-bit little-endian: every channel a tone of its own.
std::vector<uint8_t> Tones(size_t first, size_t frames, LONG rate, LONG channels) {
  std::vector<uint8_t> out;
  for (size_t i = first; i < first + frames; ++i)
    for (LONG c = 0; c < channels; ++c) {
      const auto v = static_cast<int16_t>(6000 * std::sin(2 * M_PI * ToneHz(c) * double(i) / rate));
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  return out;
}

ComPtr<IUnknown> PcmSample(size_t first, size_t frames, LONG rate, LONG channels, LONG mask) {
  std::vector<uint8_t> bytes = QxPcmWaveHeader(rate, channels, 16, mask);
  const std::vector<uint8_t> sound = Tones(first, frames, rate, channels);
  bytes.insert(bytes.end(), sound.begin(), sound.end());
  ComPtr<IQXAudioData> a = AudioSampleOf(bytes);
  if (!a) return {};
  a->put_TimeStamp(double(first) * 1000.0 / rate);
  a->put_Duration(double(frames) * 1000.0 / rate);
  return a.As<IUnknown>();
}

class MovieSound : public MovieTest {};

// The speaker mask ffprobe's layout name stands for, in the wave format's bits.
LONG MaskOfLayout(const std::string& name) {
  static const std::map<std::string, LONG> masks = {{"mono", 0x4},       {"stereo", 0x3}, {"5.1", 0x3F},
                                                    {"5.1(side)", 0x60F}, {"7.1", 0x63F}, {"quad", 0x33}};
  const auto it = masks.find(name);
  return it == masks.end() ? -1 : it->second;
}

struct Layout {
  LONG channels = 0, mask = 0;
};
// The first audio stream's channels and layout as ffprobe names them.
Layout ProbedLayout(const std::string& path) {
  const auto probe = ProbeStreams(path);
  return {std::atoi(Value(probe, "streams.stream.0.channels").c_str()),
          MaskOfLayout(Value(probe, "streams.stream.0.channel_layout"))};
}

// What the reader says of the movie's sound: the format's channels and mask, and those of the
// header in front of the first block it delivers (the mask of a wave format header with more than
// two channels stands at byte 20).
struct Delivered {
  Layout format, block;
  size_t bytes = 0;
};
Delivered ReadLayout(IQuickTimeFile3* movie) {
  Delivered d;
  ComPtr<IUnknown> object;
  movie->get_audioFormat(object.put());
  if (ComPtr<IQXAudioFormat> format = object.As<IQXAudioFormat>()) {
    format->get_Channels(&d.format.channels);
    format->get_ChannelsMask(&d.format.mask);
  }
  ComPtr<IUnknown> block;
  if (movie->ReadAudio(100, block.put()) != S_OK || !block) return d;
  const Bytes b = DataOf(block.get());
  if (b.size < 40) return d;
  const qxbytes::LeReader r(b.data, static_cast<size_t>(b.size));
  d.block.channels = r.U16(2);
  d.block.mask = r.U16(0) == QX_WAVE_EXTENSIBLE ? static_cast<LONG>(r.U32(20)) : -1;
  d.bytes = static_cast<size_t>(b.size);
  return d;
}

// Movies ffmpeg writes with 5.1 and 7.1 sound: the reader delivers them with the mask of the
// layout ffprobe names (the front pair was the mask of every count).
TEST_F(MovieSound, MoviesOfSixAndEightChannelsCarryTheirSpeakerMasks) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  struct Case {
    const char* layout;
    const char* codec;
    const char* name;
  };
  constexpr Case kCases[] = {{"5.1", "pcm_s16le", "pcm51.mov"}, {"7.1", "pcm_s16le", "pcm71.mov"},
                             {"5.1", "aac", "aac51.m4a"},       {"7.1", "aac", "aac71.m4a"}};
  // One run of ffmpeg writes every movie.
  std::string command = std::string(kFfmpeg) + "-f lavfi -i sine=duration=0.2:sample_rate=48000";
  for (const Case& c : kCases)
    command += std::string(" -af aformat=channel_layouts=") + c.layout + " -c:a " + c.codec + " " +
               Quote(dir.path() + "/" + c.name);
  ASSERT_TRUE(movietest::Run(command));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    const Layout probed = ProbedLayout(path);
    ASSERT_GT(probed.mask, 0);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    const Delivered d = ReadLayout(movie.get());
    EXPECT_EQ(d.format.channels, probed.channels);
    EXPECT_EQ(d.format.mask, probed.mask) << std::hex << d.format.mask;
    EXPECT_EQ(d.block.channels, probed.channels);
    EXPECT_EQ(d.block.mask, probed.mask) << std::hex << d.block.mask;
  }
}

// Six and eight channels of PCM and AAC written from formats that name no speakers: the movie
// holds the sound as it was given, and reads back with the mask of its channel count.
TEST_F(MovieSound, WrittenSoundOfSixAndEightChannelsReadsBackWithItsMask) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  struct Case {
    LONG tag, fileType;
    const char* ext;
    LONG channels, mask;
  };
  constexpr LONG kRate = 48000;
  constexpr size_t kFrames = 4800;
  for (const Case& c : {Case{QX_WAVE_PCM, 11, "mov", 6, 0x3F}, Case{QX_WAVE_PCM, 11, "mov", 8, 0x63F},
                        Case{QX_WAVE_AAC, 32, "mp4", 6, 0x3F}}) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + c.ext + " " + std::to_string(c.channels));
    const std::string path = dir.path() + "/out." + c.ext;
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->put_FileType(c.fileType), S_OK);
    ComPtr<IQXAudioFormat> f;
    ASSERT_EQ(qxcom::CreateInstance(c.tag == QX_WAVE_AAC ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXAudioFormat, &f), S_OK);
    f->put_FormatTag(c.tag);
    f->put_SampleRate(kRate);
    f->put_Channels(c.channels);
    f->put_SampleSize(16);
    f->put_Bitrate(384000);
    ASSERT_EQ(w->put_audioFormat(f.get()), S_OK);
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
    for (size_t i = 0; i < 4; ++i)
      ASSERT_EQ(w->WriteAudio(PcmSample(i * kFrames, kFrames, kRate, c.channels, c.mask).get()), S_OK) << i;
    ASSERT_EQ(w->CloseFile(), S_OK);
    EXPECT_EQ(ProbedLayout(path).channels, c.channels);
    if (c.tag == QX_WAVE_PCM) {
      const std::string decoded = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f s16le -");
      EXPECT_TRUE(std::vector<uint8_t>(decoded.begin(), decoded.end()) == Tones(0, 4 * kFrames, kRate, c.channels));
    } else {
      EXPECT_EQ(ProbedLayout(path).mask, c.mask);
    }
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    const Delivered d = ReadLayout(movie.get());
    EXPECT_EQ(d.format.channels, c.channels);
    EXPECT_EQ(d.format.mask, c.mask) << std::hex << d.format.mask;
    EXPECT_EQ(d.block.mask, c.mask) << std::hex << d.block.mask;
  }
}

// The sound frames the reader delivers from the movie's first sound track, read to its end.
size_t FramesRead(IQuickTimeFile3* movie, LONG channels) {
  size_t bytes = 0;
  for (int i = 0; i < 10000; ++i) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(250, block.put()) != S_OK || !block) break;
    bytes += SoundOf(block.get()).size();
  }
  return bytes / 2 / static_cast<size_t>(channels);
}

// MP3 tracks as the writer stores them: the tables count the stream's own frames, so ffmpeg
// reads every stored byte (a fixed packet of the description's size rarely divides the stream,
// and ffmpeg dropped the rest at its end, "wrong chunk count"), and the track lasts as long as
// its decoded sound (the fixed packet, rounded down from a frame's mean size at 44.1 kHz,
// overstated it, the more the longer the track).
TEST_F(MovieSound, Mp3TablesDescribeTheStoredFrames) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  struct Case {
    LONG fileType;
    const char* ext;
    LONG rate, channels, bitrate;
    double seconds;
  };
  for (const Case& c : {Case{11, "mov", 44100, 2, 128000, 2}, Case{32, "mp4", 48000, 2, 128000, 1},
                        Case{11, "mov", 22050, 1, 32000, 1}}) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels));
    const std::string path = dir.path() + "/out." + c.ext;
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->put_FileType(c.fileType), S_OK);
    ComPtr<IQXAudioFormat> f;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &f), S_OK);
    f->put_FormatTag(QX_WAVE_MPEGLAYER3);
    f->put_SampleRate(c.rate);
    f->put_Channels(c.channels);
    f->put_SampleSize(16);
    f->put_Bitrate(c.bitrate);
    ASSERT_EQ(w->put_audioFormat(f.get()), S_OK);
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
    const size_t piece = static_cast<size_t>(c.rate) / 10, total = static_cast<size_t>(c.seconds * c.rate);
    for (size_t i = 0; i < total; i += piece)
      ASSERT_EQ(w->WriteAudio(PcmSample(i, piece, c.rate, c.channels, 0).get()), S_OK) << i;
    ASSERT_EQ(w->CloseFile(), S_OK);

    // ffmpeg decodes without a complaint.
    EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");
    const std::string pcm = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f s16le -");
    const size_t decoded = pcm.size() / 2 / static_cast<size_t>(c.channels);
    // Every sample of the tables is read, and their bytes are the media data's.
    const auto probe = qxtest::ParseFlat(
        Output("ffprobe -v error -count_packets -show_entries stream=nb_frames,nb_read_packets,duration_ts "
               "-show_entries format=size -of flat " + Quote(path)));
    const std::string samples = Value(probe, "streams.stream.0.nb_frames");
    EXPECT_EQ(Value(probe, "streams.stream.0.nb_read_packets"), samples);
    size_t bytes = 0;
    for (const Packet& p : ProbePackets(path, 0, false)) bytes += p.size;
    const std::vector<uint8_t> file = ReadFile(path);
    const std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.back().type, T("mdat"));
    EXPECT_EQ(bytes, top.back().payload.size());
    // The track lasts as long as its sound, whole frames of it.
    EXPECT_EQ(Value(probe, "streams.stream.0.duration_ts"), std::to_string(decoded));
    const size_t frame = c.rate >= 32000 ? 1152 : 576;
    EXPECT_EQ(decoded % frame, 0u);
    EXPECT_EQ(std::to_string(decoded / frame), samples);
    EXPECT_GE(decoded, total);
    // The reader delivers the same length.
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    EXPECT_NEAR(double(FramesRead(movie.get(), c.channels)), double(decoded), 1.0);
  }
}

// The power of a tone of `hz` in one channel of interleaved 16-bit sound (Goertzel).
double ToneIn(const std::string& s16, LONG channels, LONG channel, double hz, LONG rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double a = 0, b = 0;
  for (size_t i = size_t(channel) * 2; i + 2 <= s16.size(); i += size_t(channels) * 2) {
    int16_t v = 0;
    std::memcpy(&v, s16.data() + i, 2);
    const double next = v + k * a - b;
    b = a;
    a = next;
  }
  return a * a + b * b - k * a * b;
}

// AAC of eight channels (7.1) is written in every kind of file: ffprobe names the layout, every
// channel keeps its own sound, and the reader gives it back with its mask (the encoder refused
// more than six channels, so that every write failed).
TEST_F(MovieSound, SevenOneAacIsWritten) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  constexpr LONG kRate = 48000, kChannels = 8;
  constexpr size_t kFrames = 4800;
  struct Case {
    LONG fileType;
    const char* ext;
  };
  for (const Case& c : {Case{11, "mov"}, Case{32, "mp4"}, Case{21, "3gp"}}) {
    SCOPED_TRACE(c.ext);
    const std::string path = dir.path() + "/out." + c.ext;
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->put_FileType(c.fileType), S_OK);
    ComPtr<IQXAudioFormat> f;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &f), S_OK);
    f->put_FormatTag(QX_WAVE_AAC);
    f->put_SampleRate(kRate);
    f->put_Channels(kChannels);
    f->put_SampleSize(16);
    f->put_Bitrate(512000);
    ASSERT_EQ(w->put_audioFormat(f.get()), S_OK);
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
    for (size_t i = 0; i < 5; ++i)
      ASSERT_EQ(w->WriteAudio(PcmSample(i * kFrames, kFrames, kRate, kChannels, 0x63F).get()), S_OK) << i;
    ASSERT_EQ(w->CloseFile(), S_OK);
    const Layout probed = ProbedLayout(path);
    EXPECT_EQ(probed.channels, kChannels);
    EXPECT_EQ(probed.mask, 0x63F);
    EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");
    // Each channel carries its own tone far above the others'.
    const std::string pcm = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f s16le -");
    ASSERT_GE(pcm.size(), 4 * kFrames * kChannels * 2);
    for (LONG ch = 0; ch < kChannels; ++ch) {
      const double own = ToneIn(pcm, kChannels, ch, ToneHz(ch), kRate);
      for (LONG other = 0; other < kChannels; ++other)
        if (other != ch) EXPECT_GT(own, 100 * ToneIn(pcm, kChannels, ch, ToneHz(other), kRate)) << ch << " " << other;
    }
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    const Delivered d = ReadLayout(movie.get());
    EXPECT_EQ(d.format.channels, kChannels);
    EXPECT_EQ(d.format.mask, 0x63F);
    EXPECT_EQ(d.block.channels, kChannels);
  }
}

}  // namespace
}  // namespace movietest
