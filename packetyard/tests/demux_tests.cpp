// The program-stream demultiplexer through the registry, with the family's audio codec, on
// program streams made by Debian's ffmpeg: every stream's units against ffmpeg's own
// elementary-stream copy, time stamps and formats against ffprobe, the same results for any
// chunking, and damaged input.
#include <algorithm>
#include <random>

#include "packetyard_test_support.h"
#include "qxtest/long_run.h"
#include "qxtest/timing.h"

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
  double frameMs = 40.0;  // the picture period
};

const Fixture kFixtures[] = {
    {"vob_mp2.vob", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a mp2 -b:a 192k -ac 2 -f vob vob_mp2.vob",
     "mp2", 0xC000, 2048},
    {"dvd_ac3.vob", kDvdSource + "-target pal-dvd -ac 2 dvd_ac3.vob", "ac3", 0xBD80, 2048},
    {"dvd_lpcm.vob", kDvdSource + "-target pal-dvd -c:a pcm_dvd -ac 2 dvd_lpcm.vob", "s16be", 0xBDA0, 2048},
    {"dvd_dts.vob", kDvdSource + "-target pal-dvd -c:a dca -strict -2 -ac 2 dvd_dts.vob", "dts", 0xBD88, 2048},
    {"vcd.mpg", kSource + "-target pal-vcd vcd.mpg", "mp2", 0xC000, 2324},
    {"mpeg1.mpg", kSource + "-c:v mpeg1video -b:v 1M -bf 2 -c:a mp2 -f mpeg mpeg1.mpg", "mp2", 0xC000, 2048},
    {"ilace.vob", kDvdSource + "-target pal-dvd -flags +ilme+ildct -top 1 -ac 2 ilace.vob", "ac3", 0xBD80, 2048},
    // MPEG-2 audio at the lower sampling frequencies and layer III of a variable rate.
    {"lsf_mp2.mpg", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a mp2 -ar 24000 -b:a 64k -f mpeg lsf_mp2.mpg", "mp2", 0xC000, 2048},
    {"lsf_mp3.mpg", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a libmp3lame -ar 22050 -b:a 64k -f mpeg lsf_mp3.mpg", "mp3", 0xC000, 2048},
    {"vbr_mp3.mpg", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a libmp3lame -q:a 2 -f mpeg vbr_mp3.mpg", "mp3", 0xC000, 2048},
    // MPEG-2 video without group headers (they are optional): ffmpeg's stream with them taken out.
    {"nogop.mpg",
     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 -c:v mpeg2video -b:v 1M -g 12 -bf 2 "
     "-f mpeg2video g.m2v && perl -0777 -pe 's/\\x00\\x00\\x01\\xB8.{4}//gs' g.m2v > n.m2v && "
     "ffmpeg -v error -nostdin -y -fflags +genpts -r 25 -f mpegvideo -i n.m2v -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
     "-c:v copy -c:a mp2 -b:a 192k -f mpeg nogop.mpg",
     "mp2", 0xC000, 2048},
    // AC-3 at 44.1 kHz, whose frames of one bit rate differ in length by a word.
    {"ac3_44k.vob", kSource + "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a ac3 -ar 44100 -b:a 192k -ac 2 -f vob ac3_44k.vob", "ac3", 0xBD80, 2048},
    {"ntsc.vob", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -target ntsc-dvd -ac 2 ntsc.vob", "ac3", 0xBD80, 2048, 1001.0 / 30},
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
    // (ffmpeg's MP3 writer adds tags and an information frame unless told not to.)
    const std::string codec = format == "s16be" ? "-c:a pcm_s16be"
                              : format == "mp3" ? "-c copy -write_xing 0 -id3v2_version 0 -write_id3v1 0"
                                                : "-c copy";
    const std::string name = "copy." + format;
    const std::string out = qxtest::MadeFile(name, "ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(path_.string()) +
                                                      " -map " + map + " " + codec + " -f " + format + " " + name);
    return out.empty() ? Bytes() : ReadFile(out);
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
    EXPECT_NEAR(u.duration, f.frameMs, 0.01);
    ours.push_back(u.time);
  }
  ExpectSameTimes(ours, ProbeColumn(path_, "v:0", "frame", "best_effort_timestamp_time"));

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

TEST_P(DemuxTest, AudioFramesTakeTheTimesFfprobeDecodesThemAt) {
  // Packets hold several frames each: a frame's time comes from the packet it starts in, or
  // runs on from the frame before.
  const Fixture& f = GetParam();
  if (f.audioId == QX_PS_STREAM_LPCM) GTEST_SKIP() << "LPCM units are not ffmpeg's frames";
  const Streams streams = Demux(bytes_, f.packSize);
  ASSERT_TRUE(streams.count(f.audioId));
  const std::vector<Unit>& units = streams.at(f.audioId);
  const std::vector<double> frames = ProbeColumn(path_, "a:0", "frame", "pts_time");
  ASSERT_EQ(units.size(), frames.size());
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_TRUE(units[i].hasTime) << "audio frame " << i;
    EXPECT_NEAR(units[i].time, frames[i] * 1000.0, 0.02) << "audio frame " << i;
  }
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
  EXPECT_NEAR(rate, 1000.0 / f.frameMs, 1e-9);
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
  EXPECT_EQ(mask, channels == 1 ? 4 : 3) << "the front centre, or left and right";
  // (A variable rate has no one bit rate to compare.)
  if (audio["bit_rate"] != "N/A" && std::string(f.name).rfind("vbr", 0) != 0) {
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

// Chunks of 1 to 16 bytes and chunks of any size give every unit, time stamp and flag that the
// whole stream fed at once gives, and as many pictures as ffprobe finds.
TEST_P(DemuxTest, SmallAndRandomChunksGiveWhatTheWholeGives) {
  const Streams whole = Demux(bytes_, bytes_.size());
  ASSERT_TRUE(whole.count(QX_PS_STREAM_VIDEO));
  EXPECT_EQ(whole.at(QX_PS_STREAM_VIDEO).size(), ProbeColumn(path_, "v:0", "frame", "best_effort_timestamp_time").size());
  std::mt19937 rng(16);
  EXPECT_EQ(Demux(bytes_, [&] { return std::uniform_int_distribution<size_t>(1, 16)(rng); }), whole) << "1 to 16 bytes";
  EXPECT_EQ(Demux(bytes_, [&] { return size_t{1} << std::uniform_int_distribution<int>(0, 17)(rng); }), whole)
      << "1 byte to 128 KB";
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

namespace {

using namespace pytest;

class DemuxBehaviour : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTEST_REQUIRE_TOOL("ffmpeg");
    QXTEST_REQUIRE_TOOL("ffprobe");
    ASSERT_TRUE(Libraries::Ready());
    path_ = Media(kFixtures[0].name, kFixtures[0].command);
    ASSERT_FALSE(path_.empty());
    bytes_ = ReadFile(path_);
  }
  fs::path path_;
  Bytes bytes_;
};

TEST_F(DemuxBehaviour, SystemTimeOfBothPackSyntaxes) {
  for (int version : {1, 2}) {
    auto d = NewDemuxer();
    Bytes data = PackHeader(version, 900000);
    LONG fresh = 0;
    Send(d.get(), data.data(), data.size(), &fresh);
    d->SendData(nullptr, &fresh);
    double t = 0;
    EXPECT_EQ(d->get_SystemTime(&t), S_OK);
    EXPECT_DOUBLE_EQ(t, 10000.0) << "MPEG-" << version;
  }
}

TEST_F(DemuxBehaviour, StreamTableAndEndOfData) {
  auto d = NewDemuxer();
  LONG fresh = 0;
  ASSERT_EQ(Send(d.get(), bytes_.data(), bytes_.size(), &fresh), S_OK);
  LONG count = 0;
  d->get_StreamsCount(&count);
  EXPECT_EQ(fresh, count);
  EXPECT_EQ(count, 2);
  USHORT id = 7;
  d->StreamIDGetAt(-1, &id);
  EXPECT_EQ(id, 0);
  d->StreamIDGetAt(count, &id);
  EXPECT_EQ(id, 0);
  d->put_StreamEnabled(0xBD90, VARIANT_FALSE);  // no stream kind: nothing happens
  VARIANT_BOOL present = VARIANT_TRUE;
  d->StreamPresent(0xBD90, &present);
  EXPECT_EQ(present, VARIANT_FALSE);
  LONG type = 5;
  d->StreamMediaTypeByID(0xBD90, &type);
  EXPECT_EQ(type, 0);

  ASSERT_EQ(d->SendData(nullptr, &fresh), S_OK);
  fresh = 77;
  ASSERT_EQ(d->SendData(nullptr, &fresh), S_OK);
  EXPECT_EQ(fresh, 77) << "a second end of data changes nothing";

  d->Restart();
  d->get_StreamsCount(&count);
  EXPECT_EQ(count, 0);
  Send(d.get(), bytes_.data(), bytes_.size(), &fresh);
  EXPECT_EQ(fresh, 2) << "after Restart the streams count as new";

  // Null out pointers are refused.
  EXPECT_EQ(d->SendData(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(d->ReceiveData(QX_PS_STREAM_VIDEO, nullptr), E_POINTER);
  EXPECT_EQ(d->get_StreamsCount(nullptr), E_POINTER);
  EXPECT_EQ(d->StreamSettingByID(QX_PS_STREAM_VIDEO, nullptr), E_POINTER);
  EXPECT_EQ(d->ReceiveAudio(QX_PS_STREAM_MPEG_AUDIO, 100, nullptr), E_POINTER);
  EXPECT_EQ(d->get_SystemTime(nullptr), E_POINTER);
}

TEST_F(DemuxBehaviour, DisabledStreamsDropTheirDataAndMarkTheRestart) {
  auto d = NewDemuxer();
  d->put_StreamEnabled(QX_PS_STREAM_MPEG_AUDIO, VARIANT_FALSE);
  LONG fresh = 0;
  const size_t half = bytes_.size() / 2 / 2048 * 2048;
  Send(d.get(), bytes_.data(), half, &fresh);
  EXPECT_EQ(fresh, 1) << "the stream made by StreamEnabled does not count";
  qxcom::ComPtr<IUnknown> u;
  d->ReceiveData(QX_PS_STREAM_MPEG_AUDIO, u.put());
  EXPECT_FALSE(u);
  d->put_StreamEnabled(QX_PS_STREAM_MPEG_AUDIO, VARIANT_TRUE);
  Send(d.get(), bytes_.data() + half, bytes_.size() - half, &fresh);
  ASSERT_EQ(d->ReceiveData(QX_PS_STREAM_MPEG_AUDIO, u.put()), S_OK);
  ASSERT_TRUE(u);
  EXPECT_TRUE(ToUnit(u.get()).discontinuity);
  ASSERT_EQ(d->ReceiveData(QX_PS_STREAM_MPEG_AUDIO, u.put()), S_OK);
  ASSERT_TRUE(u);
  EXPECT_FALSE(ToUnit(u.get()).discontinuity);
}

TEST_F(DemuxBehaviour, AudioRunsGatherWholeFrames) {
  const Streams frames = Demux(bytes_, 2048);
  auto d = NewDemuxer();
  LONG fresh = 0;
  Send(d.get(), bytes_.data(), bytes_.size(), &fresh);
  d->SendData(nullptr, &fresh);
  std::vector<Unit> runs;
  for (;;) {
    qxcom::ComPtr<IUnknown> u;
    ASSERT_EQ(d->ReceiveAudio(QX_PS_STREAM_MPEG_AUDIO, 100.0, u.put()), S_OK);
    if (!u) break;
    runs.push_back(ToUnit(u.get()));
  }
  ASSERT_GE(runs.size(), 2u);
  EXPECT_NEAR(runs[0].duration, 120.0, 0.01) << "five 24 ms frames";
  EXPECT_EQ(runs[0].data.size(), 18 + 5 * 576u);
  EXPECT_NEAR(runs[1].time - runs[0].time, 120.0, 0.01);
  EXPECT_EQ(Concatenate(runs, 18), Concatenate(frames.at(QX_PS_STREAM_MPEG_AUDIO), 18));
}

// Temporal reference of the first picture of a unit.
int TemporalReference(const Bytes& unit) {
  for (size_t i = 0; i + 6 <= unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] == 0) return unit[i + 4] << 2 | unit[i + 5] >> 6;
  return -1;
}

TEST_F(DemuxBehaviour, SearchWaitsForASequenceHeaderAndAutoCorrectRenumbers) {
  const Streams whole = Demux(bytes_, 2048);
  const std::vector<Unit>& all = whole.at(QX_PS_STREAM_VIDEO);
  // Enter in the middle of a GOP.
  auto d = NewDemuxer();
  d->put_SearchState(QX_PS_SEARCH_SEQUENCE);
  d->put_AutoCorrect(VARIANT_TRUE);
  LONG fresh = 0;
  const size_t from = bytes_.size() / 3 / 2048 * 2048;
  Send(d.get(), bytes_.data() + from, bytes_.size() - from, &fresh);
  d->SendData(nullptr, &fresh);
  LONG state = -1;
  std::vector<Unit> got;
  for (;;) {
    qxcom::ComPtr<IUnknown> u;
    d->ReceiveData(QX_PS_STREAM_VIDEO, u.put());
    if (!u) break;
    got.push_back(ToUnit(u.get()));
    if (got.size() == 1) d->get_SearchState(&state);
  }
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(state, QX_PS_SEARCH_NONE);
  const Bytes& first = got[0].data;
  ASSERT_GE(first.size(), 4u);
  EXPECT_TRUE(first[0] == 0 && first[1] == 0 && first[2] == 1 && first[3] == 0xB3) << "begins with a sequence header";
  EXPECT_EQ(got[0].frameType, 1);
  EXPECT_EQ(TemporalReference(first), 0) << "renumbered";
  // The two B pictures of the open GOP are dropped: the next unit is the P picture.
  EXPECT_EQ(got[1].frameType, 2);
  // Find the same I picture in the whole run; the pictures after the dropped ones match in number.
  size_t at = 0;
  while (at < all.size() && !(all[at].frameType == 1 && all[at].data.size() == got[0].data.size())) ++at;
  ASSERT_LT(at, all.size());
  EXPECT_EQ(got.size(), all.size() - at - 2);
}

TEST_F(DemuxBehaviour, LongGroupsOfPicturesAreReorderedToo) {
  // Temporal references up to 149 in one group of pictures.
  const fs::path path = Media("long_gop.mpg",
                              "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=176x144:rate=25:duration=6 "
                              "-c:v mpeg2video -b:v 300k -g 150 -bf 2 -f vob long_gop.mpg");
  ASSERT_FALSE(path.empty());
  const Bytes bytes = ReadFile(path);
  const Streams streams = Demux(bytes, 2048);
  ASSERT_TRUE(streams.count(QX_PS_STREAM_VIDEO));
  std::vector<double> ours;
  for (const Unit& u : streams.at(QX_PS_STREAM_VIDEO)) ours.push_back(u.time);
  ExpectSameTimes(ours, ProbeColumn(path, "v:0", "frame", "best_effort_timestamp_time"));
}

// ffmpeg's MPEG-2 video cut into packs of our own, each video packet ending one, two or three
// bytes after a picture coding extension start code, so that the stream read so far stops inside
// the extension's fields whenever a pack has come in.
TEST_F(DemuxBehaviour, PacketsEndingInsideAPictureExtension) {
  const fs::path path = Media("video.m2v",
                              "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 "
                              "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg2video video.m2v");
  ASSERT_FALSE(path.empty());
  const Bytes es = ReadFile(path);
  Bytes ps;
  std::vector<size_t> packs;
  size_t pictures = 0, cut = 0, extensions = 0;
  auto pack = [&](size_t end) {
    const Bytes head = PackHeader(2, 0);
    const size_t length = end - cut + 3;
    const uint8_t pes[] = {0, 0, 1, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0, 0};
    ps.insert(ps.end(), head.begin(), head.end());
    ps.insert(ps.end(), pes, pes + sizeof pes);
    ps.insert(ps.end(), es.begin() + static_cast<ptrdiff_t>(cut), es.begin() + static_cast<ptrdiff_t>(end));
    packs.push_back(head.size() + sizeof pes + end - cut);
    cut = end;
  };
  for (size_t i = 0; i + 4 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    if (es[i + 3] == 0) ++pictures;
    if (es[i + 3] == 0xB5 && (es[i + 4] >> 4) == 8 && i + 8 <= es.size()) pack(i + 4 + 1 + extensions++ % 3);
    else if (i - cut > 1500) pack(i);
  }
  pack(es.size());
  ASSERT_GT(extensions, 20u);

  const Streams whole = Demux(ps, ps.size());
  ASSERT_TRUE(whole.count(QX_PS_STREAM_VIDEO));
  EXPECT_EQ(whole.at(QX_PS_STREAM_VIDEO).size(), pictures);
  EXPECT_EQ(Concatenate(whole.at(QX_PS_STREAM_VIDEO)), es);
  size_t next = 0;
  const Streams chunked = Demux(ps, [&] { return packs[next++ % packs.size()]; });
  ASSERT_TRUE(chunked.count(QX_PS_STREAM_VIDEO));
  EXPECT_EQ(chunked.at(QX_PS_STREAM_VIDEO).size(), pictures) << "one pack at a time";
  EXPECT_TRUE(chunked == whole) << "one pack at a time";
}

// A pack whose end is only seen after a long run of bytes without a start code: its packet
// still comes out whole, however the bytes arrive.
TEST_F(DemuxBehaviour, APackHeldBehindLongDataKeepsItsPackets) {
  const Bytes packet = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x0D, 0x80, 0x80, 0x05, 0x21,
                        0x00, 0x01, 0x00, 0x01, 0x20, 0x00, 0x04, 0xAA, 0xBB};
  Bytes ps;
  for (int pack = 0; pack < 2; ++pack) {
    const Bytes head = PackHeader(2, 0);
    ps.insert(ps.end(), head.begin(), head.end());
    ps.insert(ps.end(), packet.begin(), packet.end());
    ps.insert(ps.end(), 300000, 0xFF);
  }
  const Streams whole = Demux(ps, ps.size());
  ASSERT_TRUE(whole.count(QX_PS_STREAM_SUBPICTURE));
  ASSERT_EQ(whole.at(QX_PS_STREAM_SUBPICTURE).size(), 2u);
  EXPECT_EQ(whole.at(QX_PS_STREAM_SUBPICTURE)[0].data, (Bytes{0x00, 0x04, 0xAA, 0xBB}));
  for (size_t chunk : {size_t{4096}, size_t{100000}}) EXPECT_TRUE(Demux(ps, chunk) == whole) << chunk;
}

// One pack of many empty packets, fed 1 to 16 bytes at a time: ten times the packets cost about
// ten times as much, as when the pack comes whole (the packets already kept are not visited
// again at every call).
TEST_F(DemuxBehaviour, APackOfManyEmptyPacketsInSmallChunksCostsItsSize) {
  auto run = [](int packets) {
    Bytes ps = PackHeader(2, 0);
    const Bytes empty = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x80, 0x00, 0x00};
    for (int i = 0; i < packets; ++i) ps.insert(ps.end(), empty.begin(), empty.end());
    const Bytes next = PackHeader(2, 900);
    ps.insert(ps.end(), next.begin(), next.end());
    return [ps = std::move(ps)] {
      auto d = NewDemuxer();
      qxcom::ComPtr<IQXMediaData> sample;
      ASSERT_TRUE(d && SUCCEEDED(qxcom::CreateInstance(CLSID_CQXMediaData, &sample)));
      std::mt19937 rng(5);
      LONG streams = 0;
      for (size_t at = 0; at < ps.size();) {
        const size_t n = std::min(ps.size() - at, std::uniform_int_distribution<size_t>(1, 16)(rng));
        sample->AllocateBuffer(static_cast<LONG>(n));
        BYTE* buffer = nullptr;
        sample->get_Buffer(&buffer);
        std::memcpy(buffer, ps.data() + at, n);
        LONG fresh = 0;
        d->SendData(sample.get(), &fresh);
        streams += fresh;
        at += n;
        qxcom::ComPtr<IUnknown> unit;
        d->ReceiveData(QX_PS_STREAM_VIDEO, unit.put());
        EXPECT_FALSE(unit);
      }
      EXPECT_EQ(streams, 1);
    };
  };
  // Past 64 KB held behind (7,282 packets) a packet the old parser revisited cost again at every
  // call; CI measures 8,000 and 80,000 packets, the long run 11,600 and 116,000 (a 1 MB pack).
  const int packets = qxtest::LongRun() ? 11600 : 8000;
  const double once = qxtest::LeastCpuSeconds(run(packets));
  const double tenfold = qxtest::LeastCpuSeconds(run(10 * packets), 2);
  // A quarter second of slack for a busy machine's noise on the small run: the revisiting
  // parser took over a hundred times as long, seconds even in Release.
  EXPECT_LT(tenfold, 30 * once + 0.25) << once << " s, then " << tenfold << " s";
}

TEST_F(DemuxBehaviour, SubpictureUnitsFromSpumux) {
  QXTEST_REQUIRE_TOOL("spumux");
  const fs::path dvd = Media(kFixtures[1].name, kFixtures[1].command);
  const fs::path png = Media("sub.png",
                             "ffmpeg -v error -nostdin -y -f lavfi -i 'color=c=black@0.0:s=720x576,format=rgba' "
                             "-vf 'drawbox=x=100:y=100:w=200:h=50:color=white@1:t=fill' -frames:v 1 sub.png");
  const fs::path xml = Media("sub.xml",
                             "printf '%s' '<subpictures><stream>"
                             "<spu start=\"00:00:00.70\" end=\"00:00:01.00\" image=\"sub.png\"/>"
                             "<spu start=\"00:00:01.20\" end=\"00:00:01.60\" image=\"sub.png\"/>"
                             "</stream></subpictures>' > sub.xml");
  ASSERT_FALSE(dvd.empty() || png.empty() || xml.empty());
  const fs::path sub = Media("sub.vob", "cp " + qxtest::ShellQuote(png.string()) + " sub.png && spumux -s 0 " +
                                          qxtest::ShellQuote(xml.string()) + " < " + qxtest::ShellQuote(dvd.string()) +
                                          " > sub.vob");
  ASSERT_FALSE(sub.empty());
  const Streams streams = Demux(ReadFile(sub), 2048);
  ASSERT_TRUE(streams.count(QX_PS_STREAM_SUBPICTURE));
  const std::vector<Unit>& units = streams.at(QX_PS_STREAM_SUBPICTURE);
  const std::vector<double> times = ProbeColumn(sub, "s:0", "packet", "pts_time");
  const std::vector<double> sizes = ProbeColumn(sub, "s:0", "packet", "size");
  ASSERT_EQ(units.size(), times.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_NEAR(units[i].time, times[i] * 1000.0, 1.0);
    EXPECT_EQ(units[i].data.size(), static_cast<size_t>(sizes[i]));
    ASSERT_GE(units[i].data.size(), 2u);
    EXPECT_EQ(static_cast<size_t>(units[i].data[0] << 8 | units[i].data[1]), units[i].data.size()) << "unit size";
  }
}

TEST_F(DemuxBehaviour, AggregatedObjectAnswersThroughItsOuter) {
  struct Outer final : IUnknown {
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (iid == IID_IUnknown) {
        *ppv = this;
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } outer;
  ASSERT_EQ(CoCreateInstance(CLSID_CQXPSDemuxer, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IQXPSDemuxer* d = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IQXPSDemuxer, reinterpret_cast<void**>(&d)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "counts on the outer object";
  IUnknown* identity = nullptr;
  d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(identity, &outer);
  identity->Release();
  LONG count = -1;
  EXPECT_EQ(d->get_StreamsCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  d->Release();
  outer.inner->Release();
}

}  // namespace

namespace {

using namespace pytest;

// A stream that is not pulled keeps only its latest 32 MiB: the oldest bytes make way.
TEST(DemuxBacklog, AnUnpulledStreamKeepsItsLatestThirtyTwoMebibytes) {
  ASSERT_TRUE(Libraries::Ready());
  constexpr size_t kPacket = 2048 - 14;              // one LPCM packet fills a 2048-byte pack
  constexpr size_t kAudio = kPacket - 6 - 3 - 5 - 7;  // after the PES header, PTS and LPCM header
  constexpr int64_t kBound = 0x2000000;
  const size_t packs = static_cast<size_t>(kBound / static_cast<int64_t>(kAudio)) * 5 / 4;
  auto d = NewDemuxer();
  ASSERT_TRUE(d);
  Bytes chunk;
  LONG fresh = 0;
  for (size_t i = 0; i < packs; ++i) {
    const uint64_t pts = 90000 + i;
    Bytes pack = PackHeader(2, pts);
    const Bytes head = {0, 0, 1, 0xBD, static_cast<uint8_t>((kPacket - 6) >> 8), static_cast<uint8_t>(kPacket - 6), 0x81, 0x80, 5,
                        static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                        static_cast<uint8_t>((pts >> 14) | 1), static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>((pts << 1) | 1),
                        0xA0, 1, 0, 4, 0, 0x01, 0x80};
    pack.insert(pack.end(), head.begin(), head.end());
    pack.resize(pack.size() + kAudio, static_cast<uint8_t>(i));
    chunk.insert(chunk.end(), pack.begin(), pack.end());
    if (chunk.size() >= (1u << 20) || i + 1 == packs) {
      ASSERT_EQ(Send(d.get(), chunk.data(), chunk.size(), &fresh), S_OK);
      chunk.clear();
    }
  }
  d->SendData(nullptr, &fresh);
  int64_t total = 0;
  for (;;) {
    qxcom::ComPtr<IUnknown> u;
    ASSERT_EQ(d->ReceiveData(QX_PS_STREAM_LPCM, u.put()), S_OK);
    if (!u) break;
    total += static_cast<int64_t>(ToUnit(u.get()).data.size()) - 18;
  }
  EXPECT_LE(total, kBound);
  EXPECT_GT(total, kBound - 320) << "whole 320-byte frames of the latest 32 MiB";
}

}  // namespace

namespace {

using namespace pytest;

// ---- made-up MPEG-2 video, one picture in one packet each ------------------------------------------
struct Picture {
  int tr, type;             // temporal reference; 1 I, 2 P, 3 B
  int structure = 3;        // picture_structure: 1 top field, 2 bottom field, 3 frame
  bool repeat = false;      // repeat_first_field
  int64_t pts = -1;         // of the packet, 90 kHz; below 0 none
  bool headers = false;     // a sequence and a group header in front
};

// The bytes of one picture chunk: headers (25 Hz or 29.97 Hz), the picture header, its coding
// extension and a slice.
Bytes PictureChunk(const Picture& p, int rateCode) {
  BitWriter w;
  auto code = [&](uint32_t c) {
    while (w.bits % 8) w.Put(0, 1);
    w.Put(0x100 | c, 32);
  };
  if (p.headers) {
    code(0xB3), w.Put(720, 12), w.Put(576, 12), w.Put(2, 4), w.Put(rateCode, 4), w.Put(20000, 18), w.Put(1, 1);
    w.Put(112, 10), w.Put(0, 3);
    code(0xB5), w.Put(1, 4), w.Put(0x48, 8), w.Put(0, 1), w.Put(1, 2), w.Put(0, 4), w.Put(0, 12), w.Put(1, 1);
    w.Put(0, 16);
    code(0xB8), w.Put(0, 25), w.Put(0, 2);
  }
  code(0x00), w.Put(p.tr, 10), w.Put(p.type, 3), w.Put(0xFFFF, 16), w.Put(0, p.type == 1 ? 0 : p.type == 2 ? 4 : 8);
  code(0xB5), w.Put(8, 4), w.Put(0xFFFF, 16), w.Put(0, 2), w.Put(p.structure, 2), w.Put(0x3C, 6), w.Put(p.repeat, 1);
  w.Put(1, 3);
  code(0x01);
  for (int i = 0; i < 24; ++i) w.Put(0x55, 8);
  return w.out;
}

// A program stream of one pack per picture; the picture chunks in `chunks`.
Bytes PictureStream(const std::vector<Picture>& pictures, int rateCode, std::vector<Bytes>* chunks) {
  Bytes ps;
  for (const Picture& p : pictures) {
    chunks->push_back(PictureChunk(p, rateCode));
    const Bytes& es = chunks->back();
    Bytes pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
    if (p.pts >= 0) {
      const int64_t t = p.pts;
      pes[7] = 0x80, pes[8] = 5;
      pes.insert(pes.end(), {static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E)), static_cast<uint8_t>(t >> 22),
                             static_cast<uint8_t>((t >> 14) | 1), static_cast<uint8_t>(t >> 7), static_cast<uint8_t>((t << 1) | 1)});
    }
    const size_t length = pes.size() - 6 + es.size();
    pes[4] = static_cast<uint8_t>(length >> 8), pes[5] = static_cast<uint8_t>(length);
    const Bytes pack = PackHeader(2, 0);
    ps.insert(ps.end(), pack.begin(), pack.end());
    ps.insert(ps.end(), pes.begin(), pes.end());
    ps.insert(ps.end(), es.begin(), es.end());
  }
  return ps;
}

// The reordering stage on pictures whose times come from their place in display order: the
// group of the worked example (B pictures shown before the first stamped picture carry no
// time), a field pair, pictures that repeat their first field at 29.97 Hz, pictures at 23.976 Hz
// after a single stamp (3753.75 ticks each: shown on time, not drifting a fraction of a tick
// per picture), and temporal references that only fall, past the longest queue the stage waits
// with.
TEST(VideoFrames, PicturesTakeTheirTimesInDisplayOrder) {
  ASSERT_TRUE(Libraries::Ready());
  struct Case {
    const char* what;
    int rateCode;
    std::vector<Picture> pictures;
    std::vector<std::vector<size_t>> units;  // the pictures each unit holds
    std::vector<double> times;               // ticks; below 0 no time stamp
    std::vector<double> durations;           // ticks
    size_t beforeTheEnd = 0;                 // units that come out before the end of the data
  };
  std::vector<Picture> falling = {{99, 1, 3, false, 90000, true}};
  std::vector<std::vector<size_t>> fallingUnits = {{0}};
  std::vector<double> fallingTimes = {90000}, fallingDurations = {3600};
  for (int tr = 98; tr >= 0 && falling.size() < 80; --tr) {
    falling.push_back({tr, 2});
    fallingUnits.push_back({falling.size() - 1});
  }
  std::vector<Picture> film = {{0, 1, 3, false, 90000, true}};
  std::vector<std::vector<size_t>> filmUnits = {{0}};
  std::vector<double> filmTimes = {90000}, filmDurations = {3753};
  for (int tr = 1; tr < 24; ++tr) {
    film.push_back({tr, 2});
    filmUnits.push_back({film.size() - 1});
    filmTimes.push_back(std::floor(90000 + tr * 90000.0 * 1001 / 24000));
    filmDurations.push_back(3753);
  }
  const Case cases[] = {
      {"the worked example",
       3,
       {{2, 1, 3, false, 90000, true}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}},
       {{0}, {1}, {2}, {3}, {4}, {5}},
       {90000, -1, -1, 100800, 93600, 97200},
       {3600, 3600, 3600, 3600, 3600, 3600}},
      {"a field pair",
       3,
       {{0, 1, 1, false, 90000, true}, {0, 2, 2}, {1, 2, 3}},
       {{0, 1}, {2}},
       {90000, 93600},
       {3600, 3600}},
      {"repeated first fields at 29.97 Hz",
       4,
       {{0, 1, 3, true, 90000, true}, {1, 2}, {2, 2, 3, true}, {3, 2}},
       {{0}, {1}, {2}, {3}},
       {90000, 94504, 97507, 102012},
       {4504, 3003, 4504, 3003}},
      {"23.976 Hz after one stamp", 1, film, filmUnits, filmTimes, filmDurations},
      {"falling temporal references", 3, falling, fallingUnits, {}, {}, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> chunks;
    const Bytes ps = PictureStream(c.pictures, c.rateCode, &chunks);
    for (size_t chunk : {size_t(7), ps.size()}) {
      const Streams got = Demux(ps, chunk);
      ASSERT_TRUE(got.count(QX_PS_STREAM_VIDEO));
      const std::vector<Unit>& units = got.at(QX_PS_STREAM_VIDEO);
      ASSERT_EQ(units.size(), c.units.size()) << "in chunks of " << chunk;
      for (size_t i = 0; i < units.size(); ++i) {
        Bytes want;
        for (size_t p : c.units[i]) want.insert(want.end(), chunks[p].begin(), chunks[p].end());
        EXPECT_EQ(units[i].data, want) << "unit " << i;
        EXPECT_EQ(units[i].discontinuity, i == 0) << "unit " << i;
        if (i >= c.times.size()) continue;
        EXPECT_EQ(units[i].hasTime, c.times[i] >= 0) << "unit " << i;
        if (c.times[i] >= 0) EXPECT_DOUBLE_EQ(units[i].time, c.times[i] / 90) << "unit " << i;
        EXPECT_DOUBLE_EQ(units[i].duration, c.durations[i] / 90) << "unit " << i;
      }
    }
    // The queue is not held until the end of the data.
    auto d = NewDemuxer();
    LONG fresh = 0;
    ASSERT_EQ(Send(d.get(), ps.data(), ps.size(), &fresh), S_OK);
    Streams early;
    Drain(d.get(), &early);
    EXPECT_GE(early[QX_PS_STREAM_VIDEO].size(), c.beforeTheEnd);
  }
}

}  // namespace

namespace {

using namespace pytest;

// MPEG-4 Part 2 video, which ffmpeg muxes as stream 0xE0 too, shares the MPEG-1/2 picture (00)
// and sequence header (B3, there a group of VOPs) start codes: no sequence header is ever read,
// so the stream gives no frames and no video format, and the audio beside it comes out whole.
TEST(VideoFrames, Mpeg4VideoGivesNoFramesAndItsAudioStaysWhole) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  ASSERT_TRUE(Libraries::Ready());
  const fs::path path = Media("mpeg4_mp2.mpg", kSource + "-c:v mpeg4 -g 12 -c:a mp2 -b:a 192k -f mpeg mpeg4_mp2.mpg");
  ASSERT_FALSE(path.empty());
  const Bytes bytes = ReadFile(path);
  const std::string audio = qxtest::MadeFile("mpeg4_mp2.mp2", "ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(path.string()) +
                                                                   " -map 0:a:0 -c copy -f mp2 mpeg4_mp2.mp2");
  ASSERT_FALSE(audio.empty());
  for (size_t chunk : {size_t(2048), size_t(5), bytes.size()}) {
    SCOPED_TRACE(chunk);
    LONG created = 0;
    const Streams got = Demux(bytes, [chunk] { return chunk; }, &created);
    EXPECT_EQ(created, 2);
    EXPECT_FALSE(got.count(QX_PS_STREAM_VIDEO)) << got.at(QX_PS_STREAM_VIDEO).size() << " video units";
    ASSERT_TRUE(got.count(QX_PS_STREAM_MPEG_AUDIO));
    EXPECT_TRUE(Concatenate(got.at(QX_PS_STREAM_MPEG_AUDIO), 18) == ReadFile(audio)) << "audio differs";
  }
  auto d = NewDemuxer();
  LONG fresh = 0;
  ASSERT_EQ(Send(d.get(), bytes.data(), bytes.size(), &fresh), S_OK);
  VARIANT_BOOL present = VARIANT_FALSE;
  d->StreamPresent(QX_PS_STREAM_VIDEO, &present);
  EXPECT_EQ(present, VARIANT_TRUE);
  qxcom::ComPtr<IUnknown> setting;
  EXPECT_EQ(d->StreamSettingByID(QX_PS_STREAM_VIDEO, setting.put()), S_OK);
  EXPECT_FALSE(setting) << "no MPEG video format";
}

// MPEG-2 pictures are handed out once a sequence header has been read: not before the first
// one, nor after a header whose frame_rate_code is the forbidden 0.
TEST(VideoFrames, PicturesWaitForASequenceHeader) {
  ASSERT_TRUE(Libraries::Ready());
  struct Case {
    const char* what;
    int rateCode;
    std::vector<Picture> pictures;
    std::vector<size_t> out;  // the pictures handed out
  };
  const Case cases[] = {
      {"headers first", 3, {{0, 1, 3, false, 90000, true}, {1, 2}, {2, 2}}, {0, 1, 2}},
      {"pictures before the headers", 3, {{0, 1, 3, false, 90000}, {1, 2}, {0, 1, 3, false, 97200, true}, {1, 2}}, {2, 3}},
      {"frame_rate_code 0", 0, {{0, 1, 3, false, 90000, true}, {1, 2}, {0, 1, 3, false, 97200, true}, {1, 2}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> chunks;
    const Bytes ps = PictureStream(c.pictures, c.rateCode, &chunks);
    for (size_t chunk : {size_t(7), ps.size()}) {
      const Streams got = Demux(ps, chunk);
      const std::vector<Unit> none;
      const std::vector<Unit>& units = got.count(QX_PS_STREAM_VIDEO) ? got.at(QX_PS_STREAM_VIDEO) : none;
      ASSERT_EQ(units.size(), c.out.size()) << "in chunks of " << chunk;
      for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].data, chunks[c.out[i]]) << "unit " << i;
    }
  }
}

}  // namespace
