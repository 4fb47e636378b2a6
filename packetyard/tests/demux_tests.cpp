// The program-stream demultiplexer through the registry, on program streams made by Debian's
// ffmpeg: every stream's units against ffmpeg's own elementary-stream copy, time stamps and
// formats against ffprobe, the same results for any chunking, and damaged input.
#include <algorithm>
#include <random>

#include "packetyard_test_support.h"

namespace {

using namespace pytest;

const std::string kSource =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";
const std::string kDvdSource =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";

struct Fixture {
  const char* name;
  std::string command;
  const char* audioFormat;  // ffmpeg's raw format of the audio stream, or the PCM format
  USHORT audioId;
  size_t packSize;
};

const Fixture kFixtures[] = {
    {"vob_mp2.vob", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a mp2 -b:a 192k -ac 2 -f vob vob_mp2.vob",
     "mp2", 0xC000, 2048},
    {"dvd_ac3.vob", kDvdSource + "-target pal-dvd -ac 2 dvd_ac3.vob", "ac3", 0xBD80, 2048},
    {"dvd_lpcm.vob", kDvdSource + "-target pal-dvd -c:a pcm_dvd -ac 2 dvd_lpcm.vob", "s16be", 0xBDA0, 2048},
    {"dvd_dts.vob", kDvdSource + "-target pal-dvd -c:a dca -strict -2 -ac 2 dvd_dts.vob", "dts", 0xBD88, 2048},
    {"vcd.mpg", kSource + "-target pal-vcd vcd.mpg", "mp2", 0xC000, 2324},
};

class DemuxTest : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    QXTEST_REQUIRE_TOOL("ffmpeg");
    QXTEST_REQUIRE_TOOL("ffprobe");
    ASSERT_TRUE(Libraries::Ready());
    path_ = Media(GetParam().name, GetParam().command);
    ASSERT_FALSE(path_.empty()) << "ffmpeg could not make " << GetParam().name;
    bytes_ = ReadFile(path_);
    ASSERT_FALSE(bytes_.empty());
  }
  // ffmpeg's copy of one stream in a raw format.
  Bytes FfmpegCopy(const std::string& map, const std::string& format) {
    const std::string out = path_.string() + "." + format;
    const std::string codec = format == "s16be" ? "-c:a pcm_s16be" : "-c copy";
    if (!pytest::Run("ffmpeg -v error -nostdin -y -i " + Quote(path_.string()) + " -map " + map + " " + codec + " -f " +
             format + " " + Quote(out)))
      return {};
    return ReadFile(out);
  }
  fs::path path_;
  Bytes bytes_;
};

TEST_P(DemuxTest, StreamsAreByteEqualToFfmpegsCopy) {
  const Fixture& f = GetParam();
  const Streams streams = Demux(bytes_, f.packSize);
  ASSERT_TRUE(streams.count(QX_PS_STREAM_VIDEO));
  ASSERT_TRUE(streams.count(f.audioId)) << "no audio units";
  const Bytes video = FfmpegCopy("0:v:0", "mpeg2video");
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(Concatenate(streams.at(QX_PS_STREAM_VIDEO)) == video) << "video differs";
  const Bytes audio = FfmpegCopy("0:a:0", f.audioFormat);
  ASSERT_FALSE(audio.empty());
  const Bytes ours = Concatenate(streams.at(f.audioId), 18);
  EXPECT_EQ(ours.size(), audio.size());
  EXPECT_TRUE(ours == audio) << "audio differs";
}

TEST_P(DemuxTest, TimeStampsFollowFfprobe) {
  const Fixture& f = GetParam();
  const Streams streams = Demux(bytes_, f.packSize);
  ASSERT_TRUE(streams.count(QX_PS_STREAM_VIDEO));
  // Video: presentation times in display order, against the decoded frames' times (ffprobe
  // fills in the time of a frame whose packet carries none).
  std::vector<double> ours;
  for (const Unit& u : streams.at(QX_PS_STREAM_VIDEO)) {
    EXPECT_TRUE(u.hasTime);
    EXPECT_NEAR(u.duration, 40.0, 0.01);
    ours.push_back(u.time);
  }
  std::sort(ours.begin(), ours.end());
  std::vector<double> theirs = ProbeColumn(path_, "v:0", "frame", "best_effort_timestamp_time");
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i] * 1000.0, 1.0) << "video frame " << i;

  // Audio: one unit per packet of ffprobe's listing, in stream order.
  const std::vector<double> audio = ProbeColumn(path_, "a:0", "packet", "pts_time");
  const std::vector<Unit>& units = streams.at(f.audioId);
  if (f.audioId == QX_PS_STREAM_LPCM) {
    // LPCM comes in units of 80 samples whatever the packets.
    ASSERT_FALSE(units.empty());
    EXPECT_NEAR(units.front().time, audio.front() * 1000.0, 1.0);
    EXPECT_NEAR(units.front().duration, 80 * 1000.0 / 48000, 0.01);
    return;
  }
  ASSERT_EQ(units.size(), audio.size());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_NEAR(units[i].time, audio[i] * 1000.0, 1.0) << "audio frame " << i;
}

TEST_P(DemuxTest, FormatsFollowFfprobe) {
  const Fixture& f = GetParam();
  auto d = NewDemuxer();
  ASSERT_TRUE(d);
  LONG fresh = 0;
  ASSERT_EQ(Send(d.get(), bytes_.data(), bytes_.size(), &fresh), S_OK);
  EXPECT_GE(fresh, 2);

  auto video = ProbeStream(path_, "v:0");
  LONG type = -1;
  d->StreamMediaTypeByID(QX_PS_STREAM_VIDEO, &type);
  EXPECT_EQ(type, 200);
  qxcom::ComPtr<IUnknown> setting;
  ASSERT_EQ(d->StreamSettingByID(QX_PS_STREAM_VIDEO, setting.put()), S_OK);
  auto v = setting.As<IQXMPEG2VideoFormat>();
  ASSERT_TRUE(v);
  LONG width = 0, height = 0, version = 0;
  double rate = 0;
  v->get_Width(&width);
  v->get_Height(&height);
  v->get_FrameRate(&rate);
  v->get_MPEGVersion(&version);
  EXPECT_EQ(width, std::atoi(video["width"].c_str()));
  EXPECT_EQ(height, std::atoi(video["height"].c_str()));
  EXPECT_DOUBLE_EQ(rate, 25.0);
  EXPECT_EQ(version, video["codec_name"] == "mpeg1video" ? 1 : 2);

  auto audio = ProbeStream(path_, "a:0");
  d->StreamMediaTypeByID(f.audioId, &type);
  EXPECT_EQ(type, 100);
  ASSERT_EQ(d->StreamSettingByID(f.audioId, setting.put()), S_OK);
  auto a = setting.As<IQXAudioFormat>();
  ASSERT_TRUE(a);
  LONG sampleRate = 0, channels = 0, bitrate = 0, mask = 0;
  a->get_SampleRate(&sampleRate);
  a->get_Channels(&channels);
  a->get_Bitrate(&bitrate);
  a->get_ChannelsMask(&mask);
  EXPECT_EQ(sampleRate, std::atoi(audio["sample_rate"].c_str()));
  EXPECT_EQ(channels, std::atoi(audio["channels"].c_str()));
  EXPECT_EQ(mask, 3) << "a stereo channel mask";
  if (audio["bit_rate"] != "N/A") {
    EXPECT_NEAR(bitrate, std::atof(audio["bit_rate"].c_str()), 2000.0);
  }
}

TEST_P(DemuxTest, ChunkingDoesNotChangeTheResult) {
  const Fixture& f = GetParam();
  const Streams whole = Demux(bytes_, bytes_.size());
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(Demux(bytes_, f.packSize), whole) << "pack-sized chunks";
  EXPECT_EQ(Demux(bytes_, 2048), whole) << "2048-byte chunks";
  std::mt19937 rng(7);
  EXPECT_EQ(Demux(bytes_, [&] { return std::uniform_int_distribution<size_t>(1, 5000)(rng); }), whole)
      << "random chunks";
  std::mt19937 small(11);
  EXPECT_EQ(Demux(bytes_, [&] { return std::uniform_int_distribution<size_t>(1, 7)(small); }), whole)
      << "chunks of a few bytes";
}

TEST_P(DemuxTest, DamagedInputGivesFewerUnitsNeverACrash) {
  const Streams whole = Demux(bytes_, 4096);
  size_t all = 0;
  for (const auto& [id, units] : whole) all += units.size();
  std::mt19937 rng(3);
  for (int round = 0; round < 6; ++round) {
    Bytes damaged = bytes_;
    if (round % 2 == 0) {
      damaged.resize(std::uniform_int_distribution<size_t>(0, damaged.size() - 1)(rng));
    } else {
      for (int i = 0; i < 200; ++i)
        damaged[std::uniform_int_distribution<size_t>(0, damaged.size() - 1)(rng)] = static_cast<uint8_t>(rng());
    }
    const Streams got = Demux(damaged, 2048);
    size_t count = 0;
    for (const auto& [id, units] : got) count += units.size();
    if (round % 2 == 0) {
      EXPECT_LE(count, all) << "truncated input";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DemuxTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

}  // namespace
