// The program-stream and DVD multiplexers through the registry, on elementary streams made by
// Debian's ffmpeg: the output read by ffprobe and decoded cleanly by ffmpeg, every stream
// demultiplexed again (by CQXPSDemuxer and by ffmpeg -c copy) byte-equal to its input, the pack
// structure of each preset (every pack walked strictly to its end), dvdauthor on the DVD output,
// and the navigation packs read back by libdvdread.
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>

#ifdef PY_HAVE_DVDREAD
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#endif

#include "audio_chunkings.h"
#include "qx/codes.h"
#include "mux_test_support.h"
#include "pack_walker.h"
#include "qxtest/long_run.h"

namespace {

using namespace pytest;

const std::string kPictures = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=4 ";
const std::string kSmallPictures = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=4 ";
const std::string kTone = "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 ";

enum class Video { Mpeg2, Mpeg1, Mpeg4 };
enum class Audio { Mp2, Ac3, Dts, Lpcm };

EsInput VideoInput(Video v) {
  EsInput in;
  in.id = 0xE000;
  fs::path path;
  switch (v) {
    case Video::Mpeg2:
      path = Media("v.m2v", kPictures + "-c:v mpeg2video -b:v 5M -g 12 -bf 2 -aspect 4:3 -f mpeg2video v.m2v");
      break;
    case Video::Mpeg1:
      path = Media("v.m1v", kSmallPictures + "-c:v mpeg1video -b:v 1M -g 12 -bf 2 -f mpeg1video v.m1v");
      break;
    case Video::Mpeg4:
      path = Media("v.m4v", kSmallPictures + "-c:v mpeg4 -b:v 1M -g 12 -f m4v v.m4v");
      in.extType = 1;
      break;
  }
  if (path.empty() || !CutByFfprobe(path, &in, true, v != Video::Mpeg4)) in.samples.clear();
  return in;
}

EsInput AudioInput(Audio a) {
  EsInput in;
  fs::path path;
  switch (a) {
    case Audio::Mp2:
      in.id = 0xC000;
      in.wave = WaveHeader(0x50, 2, 48000, 16);
      path = Media("a.mp2", kTone + "-c:a mp2 -b:a 224k -f mp2 a.mp2");
      break;
    case Audio::Ac3:
      in.id = 0xBD80;
      in.wave = WaveHeader(0x2000, 2, 48000, 16);
      path = Media("a.ac3", kTone + "-c:a ac3 -b:a 192k -f ac3 a.ac3");
      break;
    case Audio::Dts:
      in.id = 0xBD88;
      in.wave = WaveHeader(0x2001, 2, 48000, 16);
      path = Media("a.dts", kTone + "-c:a dca -strict -2 -f dts a.dts");
      break;
    case Audio::Lpcm:
      in.id = 0xBDA0;
      in.wave = WaveHeader(1, 2, 48000, 16);
      path = Media("a.s16", kTone + "-f s16le a.s16");
      if (!path.empty()) CutPcm(path, &in, 4, 48000, 960);  // whole 80-sample frames
      return in;
  }
  if (path.empty() || !CutByFfprobe(path, &in, false, false)) in.samples.clear();
  return in;
}

struct Case {
  const char* name;
  bool dvd;
  LONG preset;
  Video video;
  Audio audio;
  size_t sector;
  size_t padding;
  bool systemPack;  // a system pack first
  bool endCode;
};

const Case kCases[] = {
    {"mpeg1_preset0", false, 0, Video::Mpeg1, Audio::Mp2, 2324, 0, true, true},
    {"mpeg1_preset1", false, 1, Video::Mpeg1, Audio::Mp2, 2324, 20, true, false},
    {"mpeg2_preset2_ac3", false, 2, Video::Mpeg2, Audio::Ac3, 2048, 0, true, true},
    {"mpeg2_preset3_mp2", false, 3, Video::Mpeg2, Audio::Mp2, 2324, 0, true, false},
    {"mpeg2_preset5_lpcm", false, 5, Video::Mpeg2, Audio::Lpcm, 2048, 0, true, false},
    {"mpeg4_preset2_mp2", false, 2, Video::Mpeg4, Audio::Mp2, 2048, 0, true, true},
    {"dvd_ac3", true, 4, Video::Mpeg2, Audio::Ac3, 2048, 0, false, false},
    {"dvd_mp2", true, 4, Video::Mpeg2, Audio::Mp2, 2048, 0, false, false},
    {"dvd_lpcm", true, 4, Video::Mpeg2, Audio::Lpcm, 2048, 0, false, false},
    {"dvd_dts", true, 4, Video::Mpeg2, Audio::Dts, 2048, 0, false, false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MuxTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    QXTEST_REQUIRE_TOOL("ffmpeg");
    QXTEST_REQUIRE_TOOL("ffprobe");
    ASSERT_TRUE(Libraries::Ready());
    const Case& c = GetParam();
    inputs_ = {VideoInput(c.video), AudioInput(c.audio)};
    for (const EsInput& in : inputs_) ASSERT_FALSE(in.samples.empty()) << "no input for " << std::hex << in.id;
    out_ = Mux(inputs_, {c.dvd, c.preset, nullptr, nullptr});
    ASSERT_FALSE(out_.empty());
    path_ = Media(std::string(c.name) + ".mpg", "true");
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(out_.data()), static_cast<std::streamsize>(out_.size()));
  }
  Bytes FfmpegCopy(const std::string& map, const std::string& args) {
    const std::string out = path_.string() + "." + map.substr(2, 1);
    if (!qxtest::RunQuietly("ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(path_.string()) + " -map " + map + " " + args + " " + qxtest::ShellQuote(out)))
      return {};
    return ReadFile(out);
  }
  std::vector<EsInput> inputs_;
  Bytes out_;
  fs::path path_;
};

TEST_P(MuxTest, PacksHaveTheSectorSizeAndTheirStructuresFillThem) {
  const Case& c = GetParam();
  ASSERT_EQ(out_.size() % c.sector, 0u);
  EXPECT_EQ(WalkStrictly(out_, c.sector, c.padding).error, "");
  const std::vector<Pack> packs = WalkPacks(out_, c.sector);
  ASSERT_GT(packs.size(), 10u);
  int64_t scr = -1;
  size_t systemHeaders = 0, ends = 0;
  for (size_t i = 0; i < packs.size(); ++i) {
    const Pack& k = packs[i];
    ASSERT_TRUE(k.whole) << "pack " << i << " at " << k.offset;
    EXPECT_GT(k.scr, scr) << "SCR rises, pack " << i;
    scr = k.scr;
    systemHeaders += k.systemHeader;
    ends += k.endCode;
    const bool audio = !k.pesIds.empty() && (k.pesIds[0] == 0xBD || (k.pesIds[0] >= 0xC0 && k.pesIds[0] <= 0xDF));
    if (audio) { EXPECT_EQ(k.tailZeros, c.padding) << "pack " << i; }
    if (c.video == Video::Mpeg4 && !k.pesIds.empty() && k.pesIds[0] == 0xE0) { EXPECT_TRUE(k.streamMap) << "pack " << i; }
  }
  if (c.systemPack) {
    EXPECT_TRUE(packs[0].systemHeader);
    EXPECT_TRUE(packs[0].pesIds.empty()) << "the first pack is a system pack";
  }
  if (c.dvd) {
    // Every VOBU starts with a navigation pack: pack header, system header, PCI, DSI.
    EXPECT_TRUE(packs[0].systemHeader);
    ASSERT_EQ(packs[0].pesIds.size(), 2u);
    EXPECT_EQ(packs[0].pesIds[0], 0xBF);
    for (const Pack& k : packs) EXPECT_EQ(k.systemHeader, !k.pesIds.empty() && k.pesIds[0] == 0xBF);
  } else {
    EXPECT_EQ(systemHeaders, 1u);
  }
  EXPECT_EQ(ends, c.endCode ? 1u : 0u);
  if (c.endCode) { EXPECT_TRUE(packs.back().endCode); }
}

TEST_P(MuxTest, FfprobeReadsItAndFfmpegDecodesItCleanly) {
  const Case& c = GetParam();
  auto video = ProbeStream(path_, "v:0");
  EXPECT_EQ(video["codec_name"], c.video == Video::Mpeg4 ? "mpeg4" : c.video == Video::Mpeg1 ? "mpeg1video" : "mpeg2video");
  auto audio = ProbeStream(path_, "a:0");
  const char* codec = c.audio == Audio::Mp2 ? "mp2" : c.audio == Audio::Ac3 ? "ac3" : c.audio == Audio::Dts ? "dts" : "pcm_dvd";
  EXPECT_EQ(audio["codec_name"], codec);
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(qxtest::OutputOf("ffmpeg -v error -nostdin -i " + qxtest::ShellQuote(path_.string()) + " -f null - 2>&1"), "");
}

TEST_P(MuxTest, StreamsDemultiplexAgainByteEqual) {
  const Case& c = GetParam();
  // Our demultiplexer (its video assembler reads MPEG-1/2 video).
  const Streams streams = Demux(out_, 2048);
  if (c.video != Video::Mpeg4) {
    ASSERT_TRUE(streams.count(inputs_[0].id));
    EXPECT_TRUE(Concatenate(streams.at(inputs_[0].id)) == inputs_[0].all) << "video differs";
  }
  ASSERT_TRUE(streams.count(inputs_[1].id));
  const Bytes ours = Concatenate(streams.at(inputs_[1].id), 18);
  if (c.audio == Audio::Lpcm) {
    Bytes big = inputs_[1].all;
    for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
    EXPECT_TRUE(ours == big) << "audio differs: " << ours.size() << " of " << big.size();
  } else {
    EXPECT_TRUE(ours == inputs_[1].all) << "audio differs: " << ours.size() << " of " << inputs_[1].all.size();
  }
  // ffmpeg's copy.
  const char* vf = c.video == Video::Mpeg4 ? "m4v" : c.video == Video::Mpeg1 ? "mpeg1video" : "mpeg2video";
  EXPECT_TRUE(FfmpegCopy("0:v:0", std::string("-c copy -f ") + vf) == inputs_[0].all) << "ffmpeg's video differs";
  const std::string af = c.audio == Audio::Lpcm ? "-c:a pcm_s16le -f s16le"
                         : c.audio == Audio::Mp2 ? "-c copy -f mp2"
                         : c.audio == Audio::Ac3 ? "-c copy -f ac3"
                                                 : "-c copy -f dts";
  const Bytes theirs = FfmpegCopy("0:a:0", af);
  EXPECT_TRUE(theirs == inputs_[1].all) << "ffmpeg's audio differs: " << theirs.size() << " of " << inputs_[1].all.size();
}

class DvdOutputTest : public MuxTest {};

TEST_P(DvdOutputTest, DvdauthorAcceptsIt) {
  QXTEST_REQUIRE_TOOL("dvdauthor");
  const fs::path dir = path_.parent_path() / (std::string(GetParam().name) + "-dvd");
  fs::remove_all(dir);
  const std::string log = qxtest::OutputOf("VIDEO_FORMAT=PAL dvdauthor -o " + qxtest::ShellQuote(dir.string()) + " -t " + qxtest::ShellQuote(path_.string()) +
                                 " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + qxtest::ShellQuote(dir.string()) + " -T 2>&1 && echo AUTHORED");
  EXPECT_NE(log.find("AUTHORED"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERR:"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARN:"), std::string::npos) << log;
}

TEST_P(MuxTest, AudioKeepsItsPlaceAgainstVideo) {
  // Both inputs start at 0 ms: both start at the video start delay in the output.
  const std::vector<double> v = ProbeColumn(path_, "v:0", "packet", "pts_time");
  const std::vector<double> a = ProbeColumn(path_, "a:0", "packet", "pts_time");
  ASSERT_FALSE(v.empty());
  ASSERT_FALSE(a.empty());
  const double firstVideo = *std::min_element(v.begin(), v.end());
  const double firstAudio = *std::min_element(a.begin(), a.end());
  EXPECT_NEAR(firstAudio, firstVideo, 0.002);
  EXPECT_NEAR(firstVideo, GetParam().preset == 0 || GetParam().preset == 1 ? 0.364 : GetParam().preset == 2 ? 0.360 : 0.180, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Presets, MuxTest, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Dvd, DvdOutputTest, ::testing::ValuesIn(kCases + 6, kCases + 10),
                         [](const auto& info) { return std::string(info.param.name); });

void ExpectStreamsBack(const StrictWalk& walk, const std::vector<EsInput>& inputs, const std::string& what);

// MPEG audio, AC-3 and DTS frames as ffprobe finds them, the first sample alone stamped: every
// packet carries the time of the first frame that starts in it, counted by frames of 1152 samples
// (576 in layer III at the lower sampling frequencies of MPEG-2 and MPEG-2.5; 1536 in AC-3, 512 in
// ffmpeg's DTS), and the stream comes back byte for byte. A layer III stream of a variable rate
// and AC-3 at 44.1 kHz (frames of one rate a word apart) are cut at each frame's own length.
TEST(MuxAudioFrames, AreFoundAndTimedAsFfprobeSeesThem) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const EsInput video = VideoInput(Video::Mpeg2);
  ASSERT_FALSE(video.samples.empty());
  struct Shape {
    const char* name;
    uint16_t id, tag;
    int rate;
    const char* codec;
    bool variable;
  };
  const Shape shapes[] = {
      {"mp2_48k_224k", 0xC000, 0x50, 48000, "-c:a mp2 -b:a 224k -f mp2", false},
      {"mp2_44k_192k", 0xC000, 0x50, 44100, "-c:a mp2 -b:a 192k -f mp2", false},
      {"mp3_44k_128k", 0xC000, 0x55, 44100, "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3", false},
      {"mp3_48k_vbr", 0xC000, 0x55, 48000, "-c:a libmp3lame -q:a 2 -write_xing 0 -id3v2_version 0 -f mp3", true},
      {"mp2_24k_96k", 0xC000, 0x50, 24000, "-c:a mp2 -b:a 96k -f mp2", false},
      {"mp2_16k_64k", 0xC000, 0x50, 16000, "-c:a mp2 -b:a 64k -f mp2", false},
      {"mp3_22k_64k", 0xC000, 0x55, 22050, "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3", false},
      {"mp3_24k_vbr", 0xC000, 0x55, 24000, "-c:a libmp3lame -q:a 4 -write_xing 0 -id3v2_version 0 -f mp3", true},
      {"mp3_12k_64k", 0xC000, 0x55, 12000, "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3", false},
      {"ac3_48k_192k", 0xBD80, 0x2000, 48000, "-c:a ac3 -b:a 192k -f ac3", false},
      {"ac3_44k_192k", 0xBD80, 0x2000, 44100, "-c:a ac3 -b:a 192k -f ac3", false},
      {"ac3_32k_192k", 0xBD80, 0x2000, 32000, "-c:a ac3 -b:a 192k -f ac3", false},
      {"dts_48k", 0xBD88, 0x2001, 48000, "-c:a dca -strict -2 -f dts", false},
      {"dts_44k", 0xBD88, 0x2001, 44100, "-c:a dca -strict -2 -f dts", false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    EsInput audio;
    audio.id = shape.id;
    audio.wave = WaveHeader(shape.tag, 2, static_cast<uint32_t>(shape.rate), 16);
    const std::string file = std::string(shape.name) + ".es";
    const fs::path path = Media(file, "ffmpeg -v error -nostdin -y -f lavfi -i \"sine=frequency=440:sample_rate=" +
                                          std::to_string(shape.rate) + ":duration=4,volume=eval=frame:volume='0.1+0.9*mod(t,1)'\" -ac 2 " +
                                          shape.codec + " " + file);
    ASSERT_TRUE(CutByFfprobe(path, &audio, false, false));
    std::set<int> rates;
    for (const EsSample& s : audio.samples) rates.insert(shape.id == 0xC000 ? s.data[2] >> 4 : (s.data[4] & 0x3F) >> 1);
    EXPECT_EQ(rates.size() > 1, shape.variable) << rates.size() << " bit rates";
    std::vector<size_t> starts;
    std::vector<double> times;
    size_t at = 0;
    for (EsSample& s : audio.samples) {
      starts.push_back(at);
      times.push_back(s.time);
      at += s.data.size();
      if (starts.size() > 1) s.time = -1;
    }
    const Bytes out = Mux({video, audio}, {false, 2, nullptr, nullptr});
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "");
    ExpectStreamsBack(walk, {audio}, shape.name);
    ASSERT_TRUE(walk.packets.count(audio.id));
    size_t timed = 0;
    int64_t offset = 0;
    for (const auto& k : walk.packets.at(audio.id)) {
      if (k.pts < 0) continue;
      const auto f = std::lower_bound(starts.begin(), starts.end(), k.at);
      ASSERT_TRUE(f != starts.end() && *f < k.at + k.size) << "a stamped packet where no frame starts";
      const size_t i = static_cast<size_t>(f - starts.begin());
      // ffprobe times raw AC-3 and DTS by whole 90 kHz ticks per frame (3134 for AC-3 at
      // 44.1 kHz): their frames are counted here by their samples.
      const double samples = shape.id == 0xC000 ? 0 : shape.id >= 0xBD88 ? 512 : 1536;
      const double ms = samples == 0 ? times[i] : static_cast<double>(i) * samples * 1000 / shape.rate;
      const int64_t expected = static_cast<int64_t>(std::llround(ms * 90));
      if (timed++ == 0) offset = k.pts - expected;
      EXPECT_NEAR(static_cast<double>(k.pts - offset), static_cast<double>(expected), 1.0) << "frame " << i;
    }
    EXPECT_GT(timed, 10u);
  }
}

// The system header against every pack and PES header (ISO/IEC 13818-1 2.5.3.6 and 2.4.3.7,
// ISO/IEC 11172-1 2.4.4): its rate bound covers every pack's mux rate, every stream has a buffer
// bound (all audio, all video, or its own stream_id) at least the buffer its packets declare, and
// audio buffers are given in 128-byte units, video buffers in 1024-byte units.
TEST(MuxPacks, SystemHeadersBoundWhatThePacketsDeclare) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const EsInput video = VideoInput(Video::Mpeg2);
  ASSERT_FALSE(video.samples.empty());
  struct Sound {
    const char* name;
    USHORT id;
    uint16_t tag;
    const char* codec;
  };
  const Sound sounds[] = {{"mp2", 0xC000, 0x50, "-c:a mp2 -b:a 224k -f mp2"},
                          {"mp3", 0xC000, 0x55, "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3"},
                          {"ac3", 0xBD80, 0x2000, "-c:a ac3 -b:a 192k -f ac3"}};
  for (const Sound& sound : sounds) {
    EsInput audio;
    audio.id = sound.id;
    audio.wave = WaveHeader(sound.tag, 2, 48000, 16);
    const std::string file = std::string("bounds.") + sound.name;
    ASSERT_TRUE(CutByFfprobe(Media(file, kTone + sound.codec + " " + file), &audio, false, false)) << sound.name;
    for (const LONG preset : {0, 2, 5, 4}) {
      const std::string what = std::string(sound.name) + ", preset " + std::to_string(preset);
      SCOPED_TRACE(what);
      const size_t sector = preset == 0 ? 2324 : 2048;
      const Bytes out = Mux({video, audio}, {preset == 4, preset, nullptr, nullptr});
      ASSERT_EQ(WalkStrictly(out, sector).error, "");
      int64_t rateBound = -1, mostRate = 0;
      std::map<int, int64_t> bounds;           // stream_id (0xB8 all audio, 0xB9 all video) -> bytes
      std::map<int, std::set<int>> scales;     // stream_id -> P-STD scale bits seen
      std::map<int, int64_t> declared;         // stream_id -> largest buffer declared
      for (size_t at = 0; at + sector <= out.size(); at += sector) {
        const uint8_t* b = out.data() + at;
        const bool mpeg2 = (b[4] & 0xC0) == 0x40;
        mostRate = std::max<int64_t>(mostRate, mpeg2 ? (int64_t{b[10]} << 14 | int64_t{b[11]} << 6 | b[12] >> 2)
                                                     : ((int64_t{b[9]} & 0x7F) << 15 | int64_t{b[10]} << 7 | b[11] >> 1));
        for (size_t p = mpeg2 ? 14u + (b[13] & 7) : 12u; p + 6 <= sector && b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1;) {
          const int id = b[p + 3];
          if (id == 0xB9) break;
          const size_t end = p + 6 + (size_t{b[p + 4]} << 8 | b[p + 5]);
          if (id == 0xBB) {
            rateBound = (int64_t{b[p + 6]} & 0x7F) << 15 | int64_t{b[p + 7]} << 7 | b[p + 8] >> 1;
            for (size_t e = p + 12; e + 3 <= end; e += 3)
              bounds[b[e]] = ((int64_t{b[e + 1]} & 0x1F) << 8 | b[e + 2]) * ((b[e + 1] & 0x20) ? 1024 : 128);
          } else if (id != 0xBE && id != 0xBF) {
            // The P-STD field: MPEG-2 in the PES extension, MPEG-1 after the stuffing.
            const uint8_t* f = nullptr;
            if (mpeg2 && (b[p + 7] & 1)) {
              const uint8_t* ext = b + p + 9 + ((b[p + 7] >> 6) == 2 ? 5 : (b[p + 7] >> 6) == 3 ? 10 : 0);
              if (ext[0] & 0x10) f = ext + 1;
            } else if (!mpeg2) {
              size_t q = p + 6;
              while (b[q] == 0xFF) ++q;
              if ((b[q] & 0xC0) == 0x40) f = b + q;
            }
            if (f) {
              scales[id].insert((f[0] >> 5) & 1);
              declared[id] = std::max(declared[id], ((int64_t{f[0]} & 0x1F) << 8 | f[1]) * ((f[0] & 0x20) ? 1024 : 128));
            }
          }
          p = end;
        }
      }
      EXPECT_GE(rateBound, mostRate);
      for (const auto& [id, bytes] : declared) {
        const bool isAudio = id >= 0xC0 && id <= 0xDF, isVideo = id >= 0xE0 && id <= 0xEF;
        if (isAudio) { EXPECT_EQ(scales[id], std::set<int>{0}) << std::hex << id; }
        if (isVideo) { EXPECT_EQ(scales[id], std::set<int>{1}) << std::hex << id; }
        const int key = isAudio ? 0xB8 : isVideo ? 0xB9 : id;
        ASSERT_TRUE(bounds.count(key)) << "no buffer bound for stream " << std::hex << id;
        EXPECT_GE(bounds[key], bytes) << "stream " << std::hex << id;
      }
    }
  }
}

// 24-bit LPCM in DVD order, as ffmpeg decodes it: every sample back as it went in.
TEST(MuxLpcm, TwentyFourBitSamplesDecodeAsTheyWentIn) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const EsInput video = VideoInput(Video::Mpeg2);
  ASSERT_FALSE(video.samples.empty());
  struct Format {
    int channels, rate;
  };
  for (const Format f : {Format{1, 48000}, Format{2, 48000}, Format{6, 48000}, Format{2, 96000}}) {
    const std::string name = "s24_" + std::to_string(f.channels) + "_" + std::to_string(f.rate);
    SCOPED_TRACE(name);
    EsInput audio;
    audio.id = 0xBDA0;
    audio.wave = WaveHeader(1, static_cast<uint16_t>(f.channels), static_cast<uint32_t>(f.rate), 24);
    const fs::path pcm = Media(name + ".raw", "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=" +
                                                  std::to_string(f.rate) + ":duration=4 -ac " + std::to_string(f.channels) +
                                                  " -c:a pcm_s24le -f s24le " + name + ".raw");
    ASSERT_FALSE(pcm.empty());
    CutPcm(pcm, &audio, static_cast<size_t>(3 * f.channels), f.rate, static_cast<size_t>(f.rate / 50));
    const Bytes out = Mux({video, audio}, {true, 4, nullptr, nullptr});
    const fs::path vob = Media(name + ".vob", "true");
    std::ofstream(vob, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    const auto probed = ProbeStream(vob, "a:0");
    EXPECT_EQ(probed.at("codec_name"), "pcm_dvd");
    EXPECT_EQ(probed.at("bits_per_raw_sample"), "24");
    EXPECT_EQ(probed.at("channels"), std::to_string(f.channels));
    const fs::path back = vob.string() + ".s24";
    ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(vob.string()) +
                                   " -map 0:a:0 -c:a pcm_s24le -f s24le " + qxtest::ShellQuote(back.string())));
    EXPECT_TRUE(ReadFile(back) == audio.all) << "the samples differ";
  }
}

// LPCM that DVD's LPCM header cannot describe is refused with the stream's first sample, in both
// multiplexers: the stream leaves the multiplex and the video goes on whole without it.
TEST(MuxLpcm, FormatsItCannotCarryAreRefusedAndTheOtherStreamsGoOn) {
  ASSERT_TRUE(Libraries::Ready());
  struct Format {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  const Format refused[] = {{2, 44100, 16}, {2, 48000, 20}, {2, 48000, 8}, {9, 48000, 16}};
  for (bool dvd : {false, true})
    for (const Format& f : refused) {
      SCOPED_TRACE(std::string(dvd ? "dvd " : "ps ") + std::to_string(f.channels) + "ch " + std::to_string(f.rate) +
                   " " + std::to_string(f.bits) + " bits");
      qxcom::ComPtr<IQXPSMuxer> m;
      if (dvd) {
        qxcom::ComPtr<IQXDVDMuxer> d;
        ASSERT_TRUE(SUCCEEDED(qxcom::CreateInstance(CLSID_CQXDVDMuxer, &d)));
        d->CellAdd(1, 1);
        m = d.As<IQXPSMuxer>();
      } else {
        ASSERT_TRUE(SUCCEEDED(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m)));
        m->Reset(2);
      }
      m->AddStream(0xE000, 0);
      m->AddStream(0xBDA0, 0);
      EsInput audio;
      audio.id = 0xBDA0;
      audio.wave = WaveHeader(1, f.channels, f.rate, f.bits);
      EsSample first;
      first.data.assign(size_t{f.channels} * 160, 0x11);
      first.time = 0;
      EXPECT_EQ(m->SendData(0xBDA0, MakeSample(audio, first).get()), QX_E_CANNOT_CREATE_OBJECT);
      LONG count = 0;
      m->get_StreamsCount(&count);
      EXPECT_EQ(count, 1);
      USHORT id = 0;
      m->GetStreamID(0, &id);
      EXPECT_EQ(id, 0xE000);
    }
  // The format DVD carries is taken.
  qxcom::ComPtr<IQXPSMuxer> m;
  ASSERT_TRUE(SUCCEEDED(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m)));
  m->AddStream(0xBDA0, 0);
  EsInput audio;
  audio.id = 0xBDA0;
  audio.wave = WaveHeader(1, 2, 48000, 16);
  EsSample first;
  first.data.assign(320, 0x11);
  first.time = 0;
  EXPECT_EQ(m->SendData(0xBDA0, MakeSample(audio, first).get()), S_OK);
  LONG count = 0;
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 1);
}

TEST(MuxLpcm, VideoBesideRefusedLpcmComesOutWhole) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  EsInput video;
  video.id = 0xE000;
  const fs::path m2v = Media("small.m2v", kSmallPictures + "-t 2 -c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg2video small.m2v");
  ASSERT_FALSE(m2v.empty());
  ASSERT_TRUE(CutByFfprobe(m2v, &video, true, true));
  EsInput audio;
  audio.id = 0xBDA0;
  audio.wave = WaveHeader(1, 2, 44100, 16);
  const fs::path pcm = Media("a441.s16", "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                                         "-ac 2 -f s16le a441.s16");
  ASSERT_FALSE(pcm.empty());
  CutPcm(pcm, &audio, 4, 44100, 882);
  for (bool dvd : {false, true}) {
    SCOPED_TRACE(dvd ? "dvd" : "ps");
    qxcom::ComPtr<IQXPSMuxer> m;
    const Bytes out = Mux({video, audio}, {dvd, 2, nullptr, nullptr}, &m);
    ASSERT_FALSE(out.empty());
    LONG count = 0;
    m->get_StreamsCount(&count);
    EXPECT_EQ(count, 1);
    const Streams streams = Demux(out, 2048);
    EXPECT_FALSE(streams.count(audio.id));
    ASSERT_TRUE(streams.count(video.id));
    EXPECT_TRUE(Concatenate(streams.at(video.id)) == video.all) << "video differs";
    const fs::path file = Media(std::string("refused_lpcm_") + (dvd ? "dvd" : "ps") + ".mpg", "true");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // ffprobe finds the video and no sound.
    EXPECT_EQ(ProbeStream(file, "v:0")["codec_name"], "mpeg2video");
    EXPECT_EQ(qxtest::OutputOf("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " +
                               qxtest::ShellQuote(file.string())),
              "");
  }
}

}  // namespace

namespace {

using namespace pytest;

// A DVD multiplexer run kept for its VOBU records, with MPEG-2 video and AC-3 audio.
class DvdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTEST_REQUIRE_TOOL("ffmpeg");
    QXTEST_REQUIRE_TOOL("ffprobe");
    ASSERT_TRUE(Libraries::Ready());
    inputs_ = {VideoInput(Video::Mpeg2), AudioInput(Audio::Ac3)};
    for (const EsInput& in : inputs_) ASSERT_FALSE(in.samples.empty());
    qxcom::ComPtr<IQXPSMuxer> m;
    out_ = Mux(inputs_, {true, 4, nullptr, nullptr}, &m);
    ASSERT_FALSE(out_.empty());
    dvd_ = m.As<IQXDVDMuxer>();
    ASSERT_TRUE(dvd_);
    path_ = Media("dvd_test.vob", "true");
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(out_.data()), static_cast<std::streamsize>(out_.size()));
    packs_ = WalkPacks(out_, 2048);
    for (size_t i = 0; i < packs_.size(); ++i)
      if (!packs_[i].pesIds.empty() && packs_[i].pesIds[0] == 0xBF) navs_.push_back(i);
  }
  bool IsNav(int64_t sector) const { return std::binary_search(navs_.begin(), navs_.end(), static_cast<size_t>(sector)); }
  std::vector<EsInput> inputs_;
  Bytes out_;
  fs::path path_;
  qxcom::ComPtr<IQXDVDMuxer> dvd_;
  std::vector<Pack> packs_;
  std::vector<size_t> navs_;
};

TEST_F(DvdTest, VobuRecordsCoverTheOutput) {
  LONG cells = 0, vobus = 0;
  dvd_->get_CELLsCount(&cells);
  ASSERT_EQ(cells, 1);
  dvd_->get_VOBUsCount(0, &vobus);
  ASSERT_EQ(static_cast<size_t>(vobus), navs_.size());
  LONG expected = 0, frames = 0;
  for (LONG i = 0; i < vobus; ++i) {
    LONG start = -1, count = -1, n = -1;
    dvd_->get_VOBUStartSector(0, i, &start);
    dvd_->get_VOBUSectorsCount(0, i, &count);
    dvd_->get_VOBUFramesCount(0, i, &n);
    EXPECT_EQ(start, expected) << "VOBU " << i;
    EXPECT_EQ(static_cast<size_t>(start), navs_[static_cast<size_t>(i)]);
    expected = start + count;
    frames += n;
  }
  EXPECT_EQ(static_cast<size_t>(expected), packs_.size());
  EXPECT_EQ(static_cast<size_t>(frames), inputs_[0].samples.size());
  LONGLONG ptm = 0;
  dvd_->get_VOBUStartPTM(0, 0, &ptm);
  EXPECT_EQ(ptm, 16200) << "the first VOBU starts at the video start delay";
  dvd_->get_VOBUStartPTM(0, vobus, &ptm);
  EXPECT_EQ(ptm, -1);
}

#ifdef PY_HAVE_DVDREAD
TEST_F(DvdTest, NavigationPacksReadBackThroughLibdvdread) {
  ASSERT_GE(navs_.size(), 4u);
  // The first video time stamp of the output, as ffprobe sees it.
  const std::vector<double> pts = ProbeColumn(path_, "v:0", "packet", "pts_time");
  ASSERT_FALSE(pts.empty());
  const double firstVideo = *std::min_element(pts.begin(), pts.end());
  std::vector<size_t> keys;  // pictures decoded before each group
  for (size_t i = 0; i < inputs_[0].samples.size(); ++i)
    if (inputs_[0].samples[i].frameType == 1) keys.push_back(i);
  ASSERT_EQ(keys.size(), navs_.size());
  std::set<int64_t> audioSectors;
  for (size_t i = 0; i < packs_.size(); ++i)
    if (!packs_[i].pesIds.empty() && packs_[i].pesIds[0] == 0xBD && packs_[i].subStream == 0x80) audioSectors.insert(static_cast<int64_t>(i));
  for (size_t v = 0; v < navs_.size(); ++v) {
    const size_t sector = navs_[v];
    const uint8_t* pack = out_.data() + sector * 2048;
    pci_t pci{};
    dsi_t dsi{};
    // The PCI and DSI data start after the pack and system headers and their PES headers.
    navRead_PCI(&pci, const_cast<uint8_t*>(pack) + 14 + 24 + 7);
    navRead_DSI(&dsi, const_cast<uint8_t*>(pack) + 14 + 24 + 986 + 7);
    SCOPED_TRACE("VOBU " + std::to_string(v) + " at sector " + std::to_string(sector));
    EXPECT_EQ(pci.pci_gi.nv_pck_lbn, sector);
    EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, sector);
    const size_t end = v + 1 < navs_.size() ? navs_[v + 1] : packs_.size();
    EXPECT_EQ(dsi.dsi_gi.vobu_ea, end - sector - 1);
    EXPECT_EQ(dsi.dsi_gi.nv_pck_scr, static_cast<uint32_t>(packs_[sector].scr / 300));
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 0) << "no highlight source";
    // Links to the neighbours.
    if (v + 1 < navs_.size()) {
      EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x80000000u | (navs_[v + 1] - sector));
    } else {
      EXPECT_EQ(dsi.vobu_sri.next_vobu, 0xBFFFFFFFu);
    }
    if (v > 0) {
      EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x80000000u | (sector - navs_[v - 1]));
    } else {
      EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0xBFFFFFFFu);
    }
    // The search tables point at navigation packs.
    for (int k = 0; k < 19; ++k) {
      const uint32_t fwd = dsi.vobu_sri.fwda[18 - k], bwd = dsi.vobu_sri.bwda[k];
      if (k >= 15) {
        EXPECT_EQ(fwd, 0x3FFFFFFFu);
        EXPECT_EQ(bwd, 0x3FFFFFFFu);
        continue;
      }
      if (fwd != 0x3FFFFFFFu) { EXPECT_TRUE(IsNav(static_cast<int64_t>(sector + (fwd & 0x3FFFFFFF)))) << "forward " << k; }
      if (bwd != 0x3FFFFFFFu) { EXPECT_TRUE(IsNav(static_cast<int64_t>(sector) - (bwd & 0x3FFFFFFF))) << "backward " << k; }
    }
    if (v == 0) { EXPECT_EQ(dsi.vobu_sri.bwda[0], 0x3FFFFFFFu); }
    if (v + 1 == navs_.size()) { EXPECT_EQ(dsi.vobu_sri.fwda[18], 0x3FFFFFFFu); }
    // Times: a VOBU starts with the first picture shown after the pictures decoded before its
    // group, at 25 frames per second.
    const uint32_t frames = static_cast<uint32_t>(keys[v]);
    EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 16200 + frames * 3600);
    if (v == 0) { EXPECT_NEAR(pci.pci_gi.vobu_s_ptm / 90000.0, firstVideo, 1e-4); }
    EXPECT_EQ(pci.pci_gi.e_eltm.second, ((frames / 25 / 10) << 4) | (frames / 25 % 10));
    EXPECT_EQ(pci.pci_gi.e_eltm.frame_u, 0x40u | ((frames % 25 / 10) << 4) | (frames % 25 % 10));
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);
    EXPECT_EQ(dsi.sml_pbi.vob_v_s_s_ptm, 16200u);
    EXPECT_GT(dsi.sml_pbi.vob_v_e_e_ptm, pci.pci_gi.vobu_e_ptm - 1) << "the VOB ends at or after this VOBU";
    // Audio synchronisation: an audio pack of the VOBU's time.
    const uint16_t a = dsi.synci.a_synca[0];
    if (a != 0) {
      const int64_t at = (a & 0x8000) ? static_cast<int64_t>(sector) - (a & 0x7FFF) : static_cast<int64_t>(sector) + a;
      EXPECT_TRUE(audioSectors.count(at)) << "audio sync " << std::hex << a;
    }
    for (int s = 1; s < 8; ++s) EXPECT_EQ(dsi.synci.a_synca[s], 0);
    for (int s = 0; s < 32; ++s) EXPECT_EQ(dsi.synci.sp_synca[s], 0u);
  }
  // The last VOBU's VOB end time is the end of the video.
  const uint8_t* last = out_.data() + navs_.back() * 2048;
  dsi_t dsi{};
  navRead_DSI(&dsi, const_cast<uint8_t*>(last) + 14 + 24 + 986 + 7);
  EXPECT_EQ(dsi.sml_pbi.vob_v_e_e_ptm, 16200u + inputs_[0].samples.size() * 3600);
}
#endif

}  // namespace

namespace {

using namespace pytest;

qxcom::ComPtr<IQXDVDMuxer> NewDvd() {
  qxcom::ComPtr<IQXDVDMuxer> d;
  qxcom::CreateInstance(CLSID_CQXDVDMuxer, &d);
  return d;
}

template <class O, class I, class T>
T Get(O* m, HRESULT (I::*get)(T*)) {
  T v{};
  (m->*get)(&v);
  return v;
}

TEST(MuxObjects, PresetsGiveTheirSettings) {
  ASSERT_TRUE(Libraries::Ready());
  struct Row {
    LONG preset, sector, padding, rate, delay, sectorsDelay;
    bool system, original, end;
  };
  const Row rows[] = {{0, 2324, 0, 0, 364, 0, true, false, true},  {1, 2324, 20, 0, 364, 30, true, false, false},
                      {2, 2048, 0, 0, 360, 0, true, false, true},  {3, 2324, 0, 0, 180, 0, true, true, false},
                      {4, 2048, 0, 25200, 180, 0, false, true, false}, {5, 2048, 0, 25200, 180, 0, true, true, false},
                      {-1, 2048, 0, 0, 360, 0, true, false, true}};
  qxcom::ComPtr<IQXPSMuxer> m;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m), S_OK);
  for (const Row& r : rows) {
    SCOPED_TRACE("preset " + std::to_string(r.preset));
    m->Reset(r.preset);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_SectorSize), r.sector);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_PaddingSize), r.padding);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_MuxRate), r.rate);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_VideoDelay), r.delay);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_AudioDelay), r.delay);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_PrivateDelay), r.delay);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_SectorsDelay), r.sectorsDelay);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_InsertSysPacket) != 0, r.system);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_Original) != 0, r.original);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_InsertEndPaket) != 0, r.end);
    EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_StreamsCount), 0);
  }
  // No writer: the defaults of a missing writer; streams cannot be added.
  m->Reset(9);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_SectorSize), 0);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_VideoDelay), -1);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_MuxRate), -1);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_InsertSysPacket), VARIANT_TRUE);
  m->AddStream(0xE000, 0);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_StreamsCount), 0);
  qxcom::ComPtr<IUnknown> out;
  EXPECT_EQ(m->ReceiveData(1, out.put()), S_OK);
  EXPECT_FALSE(out);
}

TEST(MuxObjects, StreamsAreKeyedByTheirIds) {
  ASSERT_TRUE(Libraries::Ready());
  qxcom::ComPtr<IQXPSMuxer> m;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m), S_OK);
  m->AddStream(0xE000, 0);
  m->AddStream(0xE000, 0);
  m->AddStream(0xBD80, 0);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_StreamsCount), 2);
  USHORT id = 1;
  m->GetStreamID(1, &id);
  EXPECT_EQ(id, 0xBD80);
  m->GetStreamID(2, &id);
  EXPECT_EQ(id, 0);
  m->RemoveStreamByIndex(-1);
  m->RemoveStreamByIndex(2);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_StreamsCount), 2);
  LONG v = 0;
  m->get_AlignMode(0xE000, &v);
  EXPECT_EQ(v, 2);
  m->get_AlignMode(0xBD80, &v);
  EXPECT_EQ(v, 0);
  m->get_PSTDBufferScale(0xC000, &v);
  EXPECT_EQ(v, -1);
  VARIANT_BOOL b = VARIANT_TRUE;
  m->get_StreamEnabled(0xC000, &b);
  EXPECT_EQ(b, VARIANT_FALSE);
  m->put_StreamEnabled(0xE000, VARIANT_FALSE);
  m->get_StreamEnabled(0xE000, &b);
  EXPECT_EQ(b, VARIANT_FALSE);
  m->put_PSTDBufferSize(0xE000, 0x12345);
  m->get_PSTDBufferSize(0xE000, &v);
  EXPECT_EQ(v, 0x2345) << "16 bits kept";
  m->RemoveStreamByID(0xE000);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_StreamsCount), 1);
}

TEST(MuxObjects, SettingsThatBreakPacksAreRefused) {
  ASSERT_TRUE(Libraries::Ready());
  qxcom::ComPtr<IQXPSMuxer> m;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m), S_OK);
  for (LONG rate = 1; rate <= 40; ++rate) EXPECT_EQ(m->put_MuxRate(rate), E_INVALIDARG) << rate;
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_MuxRate), 0);
  EXPECT_EQ(m->put_MuxRate(30000), S_OK);
  EXPECT_EQ(m->put_SectorSize(64), E_INVALIDARG);
  EXPECT_EQ(m->put_SectorSize(100000), E_INVALIDARG);
  EXPECT_EQ(m->put_PaddingSize(-4), E_INVALIDARG);
  EXPECT_EQ(m->put_PaddingSize(2000), E_INVALIDARG);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_SectorSize), 2048);
  EXPECT_EQ(Get(m.get(), &IQXPSMuxer::get_PaddingSize), 0);
  EXPECT_EQ(m->put_PaddingSize(16), S_OK);
  EXPECT_EQ(m->put_SectorSize(4096), S_OK);
  auto d = NewDvd();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->put_PaddingSize(8), E_INVALIDARG) << "a navigation pack fills 2048 bytes";
  EXPECT_EQ(d->put_SectorSize(2000), E_INVALIDARG);
}

TEST(MuxObjects, DvdMultiplexerKeepsItsCells) {
  ASSERT_TRUE(Libraries::Ready());
  auto d = NewDvd();
  ASSERT_TRUE(d);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_SectorSize), 2048);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_MuxRate), 25200);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_InsertSysPacket), VARIANT_FALSE);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_VOBID), 1);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLID), 1);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 0);
  LONG v = 0;
  d->get_VOBUsCount(0, &v);
  EXPECT_EQ(v, -1);
  // FinalizeCell has no effect: the caller's variable keeps whatever it held.
  VARIANT_BOOL finalized = static_cast<VARIANT_BOOL>(7);
  EXPECT_EQ(d->FinalizeCell(VARIANT_FALSE, &finalized), S_OK);
  EXPECT_EQ(finalized, static_cast<VARIANT_BOOL>(7));
  qxcom::ComPtr<IUnknown> out;
  EXPECT_EQ(d->ReceiveData(0, out.put()), S_OK);
  EXPECT_FALSE(out) << "no cell, no output";

  d->CellAdd(2, 3);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_VOBID), 2);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLID), 3);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 1);
  d->CellAdd(2, 4);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 1);
  // Nor does it end the cell under way or touch the one waiting.
  finalized = VARIANT_TRUE;
  EXPECT_EQ(d->FinalizeCell(VARIANT_TRUE, &finalized), S_OK);
  EXPECT_EQ(finalized, VARIANT_TRUE);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 1);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLID), 3);
  d->put_VOBID(0x10005);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_VOBID), 5);

  d->put_CurrentSector(100);
  d->Reset(1);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CurrentSector), 100);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 0);
  d->Reset(2);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_CurrentSector), 0);
  EXPECT_EQ(Get(d.get(), &IQXDVDMuxer::get_MuxRate), 25200) << "always the DVD preset";
  EXPECT_EQ(d->FinalizeCell(VARIANT_FALSE, nullptr), S_OK) << "nothing is written, so no pointer is needed";
}

#ifdef PY_HAVE_DVDREAD
dsi_t DsiAt(const Bytes& out, size_t sector) {
  dsi_t dsi{};
  navRead_DSI(&dsi, const_cast<uint8_t*>(out.data() + sector * 2048 + 14 + 24 + 986 + 7));
  return dsi;
}

// A hook before each sample that declares the cell (vob, cell) once, when the video reaches ms.
std::function<void(IQXPSMuxer*, size_t, const EsSample&)> CellAddAt(double ms, LONG vob, LONG cell) {
  auto added = std::make_shared<bool>(false);
  return [=](IQXPSMuxer* m, size_t input, const EsSample& s) {
    if (*added || input != 0 || s.time < ms) return;
    qxcom::ComPtr<IQXDVDMuxer> dvd;
    m->QueryInterface(IID_IQXDVDMuxer, dvd.put_void());
    dvd->CellAdd(vob, cell);
    *added = true;
  };
}

// Two cells, a highlight, a second audio stream numbered past the DSI's audio table and a
// sub-picture stream numbered past 7.
TEST(MuxObjects, CellsHighlightAndSynchronisationTables) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  ASSERT_TRUE(Libraries::Ready());
  std::vector<EsInput> inputs = {VideoInput(Video::Mpeg2), AudioInput(Audio::Ac3), AudioInput(Audio::Mp2)};
  for (const EsInput& in : inputs) ASSERT_FALSE(in.samples.empty());
  inputs[2].id = 0xC900;  // MPEG audio stream 9
  EsInput sub;
  sub.id = 0xBD28;  // sub-picture stream 8
  for (int i = 0; i < 8; ++i) sub.samples.push_back({Bytes(3000, static_cast<uint8_t>(i)), 250.0 + 500.0 * i, 0});
  inputs.push_back(sub);

  qxcom::ComPtr<IQXDVDHighlightPacket> h;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXDVDHighlightPacket, &h), S_OK);
  h->put_ButtonsCount(1);
  h->put_ButtonsGroupCount(1);
  h->SetSelectionColor(0, 1, 0x1A);
  qxcom::ComPtr<IQXDVDButtonInfo> button;
  h->ButtonInfoGetAt(0, button.put());
  ASSERT_TRUE(button);
  button->put_StartX(100);
  button->put_EndX(300);
  button->put_StartY(50);
  button->put_EndY(90);
  button->put_Up(2);
  button->put_AutoAction(VARIANT_TRUE);

  // The second cell is declared after 2 s of video.
  MuxOptions options{true, 4, [&](IQXPSMuxer* m) { m->SendData(0x1234, h.get()); }, CellAddAt(2000, 1, 2)};
  qxcom::ComPtr<IQXPSMuxer> kept;
  const Bytes out = Mux(inputs, options, &kept);
  auto d = kept.As<IQXDVDMuxer>();
  ASSERT_TRUE(d);
  ASSERT_EQ(Get(d.get(), &IQXDVDMuxer::get_CELLsCount), 2);
  LONG first = 0, second = 0;
  d->get_VOBUsCount(0, &first);
  d->get_VOBUsCount(1, &second);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  std::vector<size_t> navs;
  const std::vector<Pack> packs = WalkPacks(out, 2048);
  for (size_t i = 0; i < packs.size(); ++i) {
    ASSERT_TRUE(packs[i].whole) << i;
    if (!packs[i].pesIds.empty() && packs[i].pesIds[0] == 0xBF) navs.push_back(i);
  }
  ASSERT_EQ(navs.size(), static_cast<size_t>(first + second));
  bool spSeen = false;
  for (size_t v = 0; v < navs.size(); ++v) {
    SCOPED_TRACE("VOBU " + std::to_string(v));
    const bool cell2 = v >= static_cast<size_t>(first);
    const dsi_t dsi = DsiAt(out, navs[v]);
    pci_t pci{};
    navRead_PCI(&pci, const_cast<uint8_t*>(out.data() + navs[v] * 2048 + 14 + 24 + 7));
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, cell2 ? 2 : 1);
    LONG start = 0;
    d->get_VOBUStartSector(cell2 ? 1 : 0, cell2 ? static_cast<LONG>(v) - first : static_cast<LONG>(v), &start);
    EXPECT_EQ(static_cast<size_t>(start), navs[v]);
    if (v == static_cast<size_t>(first)) {
      EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0xBFFFFFFFu) << "a cell starts a new chain";
      for (int k = 0; k < 19; ++k) EXPECT_EQ(dsi.vobu_sri.bwda[k], 0x3FFFFFFFu);
      EXPECT_EQ(pci.pci_gi.e_eltm.second, 0) << "cell time restarts";
    }
    if (v + 1 == static_cast<size_t>(first)) { EXPECT_EQ(dsi.vobu_sri.next_vobu, 0xBFFFFFFFu); }
    // Highlight: status 1 in the first VOBU of each cell, 2 later; button as written.
    const bool cellStart = v == 0 || v == static_cast<size_t>(first);
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, cellStart ? 1 : 2);
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, 1);
    EXPECT_EQ(pci.hli.btnit[0].x_start, 100);
    EXPECT_EQ(pci.hli.btnit[0].x_end, 300);
    EXPECT_EQ(pci.hli.btnit[0].y_start, 50);
    EXPECT_EQ(pci.hli.btnit[0].y_end, 90);
    EXPECT_EQ(pci.hli.btnit[0].up, 2);
    EXPECT_EQ(pci.hli.btnit[0].auto_action_mode, 0);
    EXPECT_EQ(pci.hli.btnit[0].btn_coln, 1);
    EXPECT_EQ(pci.hli.btn_colit.btn_coli[0][0] >> 24, 0x0Au) << "selection colour of type 1";
    // Streams numbered past a table have no entry; sub-picture stream 8 has its own.
    for (int s = 1; s < 8; ++s) EXPECT_EQ(dsi.synci.a_synca[s], 0) << s;
    for (int s = 0; s < 32; ++s)
      if (s != 8) { EXPECT_EQ(dsi.synci.sp_synca[s], 0u) << s; }
    if (dsi.synci.sp_synca[8] != 0x7FFFFFFFu) {
      spSeen = true;
      EXPECT_TRUE(dsi.synci.sp_synca[8] & 0x80000000u);
      const size_t at = navs[v] - (dsi.synci.sp_synca[8] & 0x7FFFFFFF);
      EXPECT_EQ(packs[at].subStream, 0x28) << "points at a sub-picture pack";
    }
  }
  EXPECT_TRUE(spSeen);
}

// A cell of another VOB: its navigation packs give that VOB's own video start, the time stamp of
// its first video packet, where the cells of the first VOB keep theirs.
TEST(MuxObjects, EachVobHasItsOwnVideoStart) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const std::vector<EsInput> inputs = {VideoInput(Video::Mpeg2), AudioInput(Audio::Ac3)};
  for (const EsInput& in : inputs) ASSERT_FALSE(in.samples.empty());
  MuxOptions options{true, 4, nullptr, CellAddAt(2000, 2, 1)};
  qxcom::ComPtr<IQXPSMuxer> kept;
  const Bytes out = Mux(inputs, options, &kept);
  const StrictWalk walk = WalkStrictly(out, 2048);
  ASSERT_EQ(walk.error, "");
  std::vector<size_t> navs;
  const std::vector<Pack> packs = WalkPacks(out, 2048);
  for (size_t i = 0; i < packs.size(); ++i)
    if (!packs[i].pesIds.empty() && packs[i].pesIds[0] == 0xBF) navs.push_back(i);
  // The time stamp of the first video packet after a navigation pack.
  auto firstVideoPts = [&](size_t nav) {
    for (const auto& k : walk.packets.at(0xE000))
      if (k.pack > nav && k.pts >= 0) return k.pts;
    return int64_t{-1};
  };
  size_t vob2 = 0;
  uint32_t start1 = 0, start2 = 0;
  for (size_t v = 0; v < navs.size(); ++v) {
    SCOPED_TRACE("VOBU " + std::to_string(v));
    const dsi_t dsi = DsiAt(out, navs[v]);
    if (v == 0) start1 = static_cast<uint32_t>(firstVideoPts(navs[v]));
    if (dsi.dsi_gi.vobu_vob_idn == 2 && start2 == 0) start2 = static_cast<uint32_t>(firstVideoPts(navs[v]));
    vob2 += dsi.dsi_gi.vobu_vob_idn == 2;
    EXPECT_EQ(dsi.sml_pbi.vob_v_s_s_ptm, dsi.dsi_gi.vobu_vob_idn == 2 ? start2 : start1);
  }
  EXPECT_GT(vob2, 0u);
  EXPECT_GT(start2, start1 + 90000u) << "the second VOB starts 2 s later";
}
#endif

}  // namespace

namespace {

using namespace pytest;

// ---- whole outputs of fixed jobs -------------------------------------------------------------
// Made-up MPEG-2 video (groups of 15 pictures in coded order, pictures of random sizes) and AC-3
// frames (448 kb/s, 48 kHz) from a fixed seed, multiplexed by each writer flavour; the output
// bytes and the DVD multiplexer's VOBU records must stay exactly as they were.
// Header fields written most significant bit first; a start code begins at a byte.
struct HeaderBits {
  BitWriter w;
  HeaderBits& Put(uint32_t value, int n) {
    w.Put(value, n);
    return *this;
  }
  HeaderBits& Code(uint8_t code) {
    w.bits = (w.bits + 7) / 8 * 8;
    return Put(0x000001u << 8 | code, 32);
  }
};

class MadeUpStreams {
 public:
  explicit MadeUpStreams(uint32_t seed) : random_(seed) {}
  uint32_t Next(uint32_t below) { return static_cast<uint32_t>(random_() % below); }
  // Bytes without zeros: no start code can appear inside the payload.
  void Fill(Bytes* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b->push_back(static_cast<uint8_t>(1 + Next(255)));
  }
  EsInput Video(int groups) {
    EsInput in;
    in.id = 0xE000;
    // Coded order of a closed group: I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P12 B10 B11 P14 B13.
    static const uint32_t kOrder[15] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11, 14, 13};
    for (int g = 0; g < groups; ++g) {
      for (int k = 0; k < 15; ++k) {
        const uint32_t tr = kOrder[k], type = k == 0 ? 1 : tr % 3 == 0 || tr == 14 ? 2 : 3;
        HeaderBits w;
        if (k == 0) {
          w.Code(0xB3).Put(720, 12).Put(576, 12).Put(2, 4).Put(3, 4).Put(15000, 18).Put(1, 1).Put(112, 10).Put(0, 3);
          w.Code(0xB8).Put(0, 25).Put(1, 1).Put(0, 6);
        }
        w.Code(0x00).Put(tr, 10).Put(type, 3).Put(0xFFFF, 16).Put(0, 3);
        w.Code(0x01);
        EsSample s;
        s.data = w.w.out;
        const size_t base = type == 1 ? 24000 : type == 2 ? 9000 : 3000;
        Fill(&s.data, base + Next(static_cast<uint32_t>(base)));
        s.time = static_cast<double>(g * 15 + static_cast<int>(tr)) * 40.0;
        // Decoded in coded order one picture period apart (on a clock of its own).
        s.decode = static_cast<double>(g * 15 + k) * 40.0;
        s.frameType = type == 1 ? 1 : 2;
        in.all.insert(in.all.end(), s.data.begin(), s.data.end());
        in.samples.push_back(std::move(s));
      }
    }
    return in;
  }
  EsInput Ac3(int frames) {
    EsInput in;
    in.id = 0xBD80;
    in.wave = WaveHeader(0x2000, 2, 48000, 16);
    for (int i = 0; i < frames; ++i) {
      EsSample s;
      // Sync word, CRC, 48 kHz at 448 kb/s (1792 bytes), bsid 8, 2/0 channels.
      s.data = {0x0B, 0x77, static_cast<uint8_t>(Next(256)), static_cast<uint8_t>(Next(256)), 0x1E, 0x40, 0x40};
      Fill(&s.data, 1792 - s.data.size());
      s.time = i * 32.0;
      in.all.insert(in.all.end(), s.data.begin(), s.data.end());
      in.samples.push_back(std::move(s));
    }
    return in;
  }

 private:
  std::mt19937 random_;
};

uint64_t Fnv1a(const uint8_t* b, size_t n, uint64_t h = 14695981039346656037ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

std::string Hex64(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

void ExpectStreamsBack(const StrictWalk& walk, const std::vector<EsInput>& inputs, const std::string& what);

// Each unit of a stream (a picture, an audio frame: the input's samples) against the output: how
// many finish arriving after their decoding time and by how much, the most the stream's buffer
// holds against its P-STD size, and the stamped packets after their decoding time. The decoding
// times are the input's (ffprobe's DTS of a picture, the PTS of an audio frame), placed on the
// output's clock by the stream's first stamped packet.
struct UnitTiming {
  size_t units = 0, late = 0;
  int64_t worst = 0;      // 27 MHz, 0 when none is late
  int64_t held = 0, size = 0;  // the most the buffer holds, and its P-STD size, bytes
  std::vector<UnitArrival> arrivals;
  std::vector<size_t> ends;      // the units' end offsets in the stream
  std::vector<int64_t> decode;   // their decoding times on the output's clock, 90 kHz
  size_t stampedLate = 0;
  int64_t stampedWorst = 0;
};

UnitTiming TimeUnits(const StrictWalk& walk, const EsInput& in) {
  UnitTiming t;
  const bool video = (in.id >> 8) >= 0xE0 && (in.id >> 8) <= 0xEF;
  std::vector<size_t> ends;
  std::vector<int64_t> decode;
  size_t at = 0;
  for (const EsSample& s : in.samples) {
    at += s.data.size();
    ends.push_back(at);
    const double ms = video ? s.decode : s.time;
    decode.push_back(ms >= 0 ? static_cast<int64_t>(ms * 90) : -1);  // ticks as sample times become them
  }
  const auto it = walk.packets.find(in.id);
  if (it == walk.packets.end()) return t;
  // The first stamped packet's time belongs to the first unit that starts in it.
  int64_t offset = 0;
  bool placed = false;
  for (const StrictWalk::Packet& k : it->second) {
    if (k.pts < 0) continue;
    for (size_t u = 0; u < ends.size() && !placed; ++u) {
      const size_t start = u ? ends[u - 1] : 0;
      if (start >= k.at && start < k.at + k.size && decode[u] >= 0) {
        offset = k.Decode() - decode[u];
        placed = true;
      }
    }
    break;
  }
  for (int64_t& d : decode) d += offset;
  t.arrivals = Arrivals(walk, in.id, ends, decode);
  t.ends = ends;
  t.decode = decode;
  for (const UnitArrival& a : t.arrivals) {
    ++t.units;
    if (a.Lateness() > 0) ++t.late, t.worst = std::max(t.worst, a.Lateness());
  }
  t.held = MostHeld(walk, in.id, ends, decode);
  const auto size = walk.bufferSize.find(in.id);
  t.size = size == walk.bufferSize.end() ? 0 : size->second;
  for (const StrictWalk::Packet& k : it->second)
    if (k.pts >= 0 && k.Lateness() > 0) ++t.stampedLate, t.stampedWorst = std::max(t.stampedWorst, k.Lateness());
  return t;
}

TEST(MuxOutputs, FixedJobsGiveTheSameBytes) {
  ASSERT_TRUE(Libraries::Ready());
  MadeUpStreams made(20261215);
  const std::vector<EsInput> inputs = {made.Video(24), made.Ac3(450)};  // 14.4 s of each
  struct Job {
    const char* name;
    bool dvd;
    LONG preset;
    bool systemPacks;  // system packs switched on after the streams are added
    size_t size;
    const char* hash;
  };
  const Job jobs[] = {
      {"mpeg1_preset0", false, 0, false, 4343556, "3119ce6e66cb9873"},
      {"mpeg2_preset2", false, 2, false, 4343808, "31c8329a21622897"},
      {"mpeg2_preset5", false, 5, false, 4341760, "e862d28899df3436"},
      // Navigation packs from the program-stream multiplexer, written out at once.
      {"mpeg2_preset4", false, 4, false, 4382720, "d1d1a97240491838"},
      {"dvd_two_cells", true, 4, false, 4382720, "561c75e02060c7f1"},
      // A system pack ahead of the first VOBU: the packs written with each VOBU are shifted by one.
      {"dvd_system_packs", true, 4, true, 4384768, "c31358d4e0da58c5"},
  };
  for (const Job& job : jobs) {
    MuxOptions options;
    options.dvd = job.dvd;
    options.preset = job.preset;
    if (job.systemPacks) options.setup = [](IQXPSMuxer* m) { m->put_InsertSysPacket(VARIANT_TRUE); };
    // The DVD job starts a second cell at the eleventh group.
    const EsSample* cellStart = &inputs[0].samples[150];
    options.beforeSample = [&](IQXPSMuxer* m, size_t, const EsSample& s) {
      if (!job.dvd || &s != cellStart) return;
      qxcom::ComPtr<IQXDVDMuxer> d;
      if (SUCCEEDED(m->QueryInterface(IID_IQXDVDMuxer, d.put_void()))) d->CellAdd(1, 2);
    };
    qxcom::ComPtr<IQXPSMuxer> m;
    const Bytes out = Mux(inputs, options, &m);
    uint64_t h = Fnv1a(out.data(), out.size());
    if (job.dvd) {
      // The VOBU records join the hash.
      qxcom::ComPtr<IQXDVDMuxer> d = m.As<IQXDVDMuxer>();
      LONG cells = 0;
      d->get_CELLsCount(&cells);
      EXPECT_EQ(cells, 2);
      for (LONG c = 0; c < cells; ++c) {
        LONG vobus = 0;
        d->get_VOBUsCount(c, &vobus);
        for (LONG v = 0; v < vobus; ++v) {
          LONGLONG record[4] = {};
          LONG value = 0;
          d->get_VOBUStartPTM(c, v, &record[0]);
          d->get_VOBUStartSector(c, v, &value);
          record[1] = value;
          d->get_VOBUSectorsCount(c, v, &value);
          record[2] = value;
          d->get_VOBUFramesCount(c, v, &value);
          record[3] = value;
          h = Fnv1a(reinterpret_cast<const uint8_t*>(record), sizeof record, h);
        }
      }
    }
    EXPECT_EQ(out.size(), job.size) << job.name;
    EXPECT_EQ(Hex64(h), job.hash) << job.name;
    // What is recorded is sound: every pack whole to its end, every stream back byte for byte,
    // no packet and no unit after its decoding time, no buffer beyond its size.
    const StrictWalk walk = WalkStrictly(out, job.preset == 0 ? 2324 : 2048);
    EXPECT_EQ(walk.error, "") << job.name;
    ExpectStreamsBack(walk, inputs, job.name);
    EXPECT_TRUE(walk.Late().empty()) << job.name;
    // (The MPEG-1 job's pictures are larger than its 46 KiB video buffer: some must be late.)
    for (const EsInput& in : inputs) {
      if (job.preset == 0) break;
      const UnitTiming t = TimeUnits(walk, in);
      EXPECT_EQ(t.units, in.samples.size()) << job.name << ", stream " << std::hex << in.id;
      EXPECT_EQ(t.late, 0u) << job.name << ", stream " << std::hex << in.id << std::dec << ": units late, worst "
                            << t.worst / 27000.0 << " ms";
      EXPECT_LE(t.held, t.size) << job.name << ", stream " << std::hex << in.id << ": the buffer overflows";
    }
  }
}


// A cell end waits for audio that still lacks packets; whatever keeps it waiting, every picture
// and every audio byte comes out, the VOBU records of the cells cover the whole output, and the
// first cell is written before the end of the data (a cell end that waits for audio that has
// ended holds the video back no longer than the engine waits for a lagging stream). Pictures
// held for the next cell go to their own streams; pictures without a frame type are no key
// frames and are not lost either.
TEST(MuxObjects, CellEndsLoseNoPicture) {
  ASSERT_TRUE(Libraries::Ready());
  MadeUpStreams made(54);
  const EsInput video = made.Video(24), fullAudio = made.Ac3(450);  // 14.4 s of each
  EsInput otherVideo = MadeUpStreams(56).Video(24);
  otherVideo.id = 0xE100;
  struct Case {
    const char* name;
    double audioEnd;    // ms: no audio from here on
    double cellAt;      // ms: the cell end is asked for before the first picture from here
    bool byMode;        // asked for once by ReceiveData's Mode bit 1, without CellAdd
    bool endWhileHeld;  // no ReceiveData from then on until the end of the data
    bool twoVideos;     // a second video stream
    bool plain;         // pictures sent as plain samples, without a frame type
  };
  const Case cases[] = {
      {"the audio ends shortly before the cell is added", 10000, 12000, false, false, false, false},
      {"the audio has ended long before the cell is added", 1000, 2000, false, false, false, false},
      {"the cell end is asked for once by Mode", 1e9, 2000, true, false, false, false},
      {"the data end while pictures wait for the next cell", 1e9, 12000, false, true, false, false},
      {"two video streams", 1e9, 6000, false, false, true, false},
      {"pictures without a frame type", 1e9, 6000, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EsInput audio = fullAudio;
    audio.samples.clear();
    audio.all.clear();
    for (const EsSample& s : fullAudio.samples) {
      if (s.time >= c.audioEnd) break;
      audio.samples.push_back(s);
      audio.all.insert(audio.all.end(), s.data.begin(), s.data.end());
    }
    std::vector<const EsInput*> videos = {&video};
    if (c.twoVideos) videos.push_back(&otherVideo);
    auto d = NewDvd();
    ASSERT_TRUE(d);
    d->CellAdd(1, 1);
    for (const EsInput* v : videos) d->AddStream(v->id, 0);
    d->AddStream(audio.id, 0);
    Bytes out;
    auto receive = [&](LONG mode) {
      qxcom::ComPtr<IUnknown> got;
      d->ReceiveData(mode, got.put());
      AppendOutput(got.get(), &out);
    };
    auto picture = [&](const EsInput& v, const EsSample& s) {
      if (!c.plain) return MakeSample(v, s);
      EsInput asData = v;
      asData.id = 0xBD20;  // any StreamID that is no video makes a plain sample
      return MakeSample(asData, s);
    };
    size_t a = 0;
    bool asked = false, holding = false;
    for (size_t i = 0; i < video.samples.size(); ++i) {
      const EsSample& v = video.samples[i];
      LONG mode = 0;
      if (!asked && v.decode >= c.cellAt) {
        asked = true;
        if (c.byMode) mode = 2;
        else d->CellAdd(1, 2);
      }
      for (const EsInput* in : videos) d->SendData(in->id, picture(*in, in->samples[i]).get());
      for (; a < audio.samples.size() && audio.samples[a].time <= v.decode + 100; ++a)
        d->SendData(audio.id, MakeSample(audio, audio.samples[a]).get());
      if (holding) continue;
      receive(mode);
      holding = asked && c.endWhileHeld;
    }
    for (; a < audio.samples.size(); ++a) d->SendData(audio.id, MakeSample(audio, audio.samples[a]).get());
    LONG early = 0;
    d->get_VOBUsCount(0, &early);
    EXPECT_GT(early, 0) << "the first cell is written before the end of the data";
    receive(1);
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "");
    std::vector<EsInput> inputs = {audio};
    for (const EsInput* v : videos) inputs.push_back(*v);
    ExpectStreamsBack(walk, inputs, c.name);
    // The VOBU records of the cells, in order, tile the output. (Without key frames marked, the
    // second cell opens only at the end of the data.)
    const LONG cells = Get(d.get(), &IQXDVDMuxer::get_CELLsCount);
    EXPECT_EQ(cells, c.byMode ? 1 : 2);
    LONG next = 0;
    for (LONG cell = 0; cell < cells; ++cell) {
      LONG vobus = 0;
      d->get_VOBUsCount(cell, &vobus);
      if (cell == 0 || !c.plain) { EXPECT_GT(vobus, 0) << "cell " << cell; }
      for (LONG i = 0; i < vobus; ++i) {
        LONG start = -1, count = 0;
        d->get_VOBUStartSector(cell, i, &start);
        d->get_VOBUSectorsCount(cell, i, &count);
        EXPECT_EQ(start, next) << "cell " << cell << ", VOBU " << i;
        next = start + count;
      }
    }
    EXPECT_EQ(static_cast<size_t>(next), out.size() / 2048);
  }
}

// A picture handed to the multiplexer through an object of its own identity: every other
// interface is the picture's. Its last Release runs onLast; it counts the queries it answers.
class CallingPicture final : public IUnknown {
 public:
  explicit CallingPicture(qxcom::ComPtr<IUnknown> picture) : picture_(std::move(picture)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    ++queries;
    if (iid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return picture_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (--refs == 0 && onLast) onLast();
    return refs;
  }
  std::function<void()> onLast;
  ULONG refs = 1;
  int queries = 0;

 private:
  qxcom::ComPtr<IUnknown> picture_;
};

// Pictures held for the next cell leave the multiplexer's list before they are released: when
// the end of the data sends them, the first one's last Release sends another picture, and the
// other held pictures are not sent a second time from the half-emptied list.
TEST(MuxObjects, HeldPicturesAreUnlinkedBeforeTheyAreReleased) {
  ASSERT_TRUE(Libraries::Ready());
  MadeUpStreams made(54);
  const EsInput video = made.Video(24), audio = made.Ac3(450);
  auto d = NewDvd();
  ASSERT_TRUE(d);
  d->CellAdd(1, 1);
  d->AddStream(video.id, 0);
  d->AddStream(audio.id, 0);
  // The audio ends at once, so the cell end asked for at 2 s waits for it and holds the video.
  size_t a = 0;
  for (; a < audio.samples.size() && audio.samples[a].time < 1000; ++a)
    d->SendData(audio.id, MakeSample(audio, audio.samples[a]).get());
  std::vector<std::unique_ptr<CallingPicture>> pictures;
  bool asked = false;
  for (size_t i = 0; i < video.samples.size() && pictures.size() < 30; ++i) {
    const EsSample& v = video.samples[i];
    if (!asked && v.decode >= 2000) {
      asked = true;
      d->CellAdd(1, 2);
    }
    auto sample = MakeSample(video, v);
    if (asked) {
      pictures.push_back(std::make_unique<CallingPicture>(sample));
      d->SendData(video.id, pictures.back().get());
      pictures.back()->Release();
    } else {
      d->SendData(video.id, sample.get());
    }
    qxcom::ComPtr<IUnknown> out;
    d->ReceiveData(0, out.put());
  }
  ASSERT_EQ(pictures.size(), 30u);
  size_t held = 0;
  for (const auto& p : pictures) held += p->refs > 0 ? 1 : 0;
  ASSERT_GE(held, 2u) << "the cell end holds the pictures";
  CallingPicture* first = nullptr;
  for (const auto& p : pictures)
    if (!first && p->refs > 0) first = p.get();
  first->onLast = [&] { d->SendData(video.id, MakeSample(video, video.samples.back()).get()); };
  std::vector<int> queries;
  for (const auto& p : pictures) queries.push_back(p->queries);
  qxcom::ComPtr<IUnknown> out;
  ASSERT_EQ(d->ReceiveData(1, out.put()), S_OK);
  const int once = first->queries - queries[static_cast<size_t>(std::find_if(pictures.begin(), pictures.end(),
                                                                           [&](auto& p) { return p.get() == first; }) -
                                                              pictures.begin())];
  EXPECT_GT(once, 0);
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i]->refs, 0u) << i;
    if (pictures[i]->queries != queries[i])
      EXPECT_EQ(pictures[i]->queries - queries[i], once) << "picture " << i << " was sent more than once";
  }
}

// A stream added once the multiplexer has started: its data go out as they come, at the times
// of their stamps on the common time line, and the others do not wait for it meanwhile.
TEST(MuxObjects, StreamAddedAfterTheStartGoesOut) {
  ASSERT_TRUE(Libraries::Ready());
  MadeUpStreams made(55);
  const EsInput video = made.Video(12), audio = made.Ac3(225);  // 7.2 s of each
  for (bool dvd : {false, true}) {
    SCOPED_TRACE(dvd ? "DVD" : "program stream");
    qxcom::ComPtr<IQXPSMuxer> m;
    if (dvd) {
      auto d = NewDvd();
      ASSERT_TRUE(d);
      d->CellAdd(1, 1);
      m = d.As<IQXPSMuxer>();
    } else {
      ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXPSMuxer, &m), S_OK);
      m->Reset(2);
    }
    m->AddStream(video.id, 0);
    m->AddStream(audio.id, 0);
    constexpr USHORT kLater = 0xBD81;
    EsInput later;  // what the stream added at 2 s is given: the same frames as the first one
    later.id = kLater;
    Bytes out;
    size_t a = 0, atAdd = 0;
    bool added = false;
    for (const EsSample& v : video.samples) {
      m->SendData(video.id, MakeSample(video, v).get());
      for (; a < audio.samples.size() && audio.samples[a].time <= v.decode + 100; ++a) {
        auto sample = MakeSample(audio, audio.samples[a]);
        m->SendData(audio.id, sample.get());
        if (!added) continue;
        m->SendData(kLater, sample.get());
        later.all.insert(later.all.end(), audio.samples[a].data.begin(), audio.samples[a].data.end());
      }
      if (!added && v.decode >= 2000) {
        m->AddStream(kLater, 0);
        added = true;
        atAdd = out.size();
      }
      qxcom::ComPtr<IUnknown> got;
      m->ReceiveData(0, got.put());
      AppendOutput(got.get(), &out);
    }
    // The program stream goes on while the added stream is fed (DVD output trails by 7.5 s).
    if (!dvd) { EXPECT_GT(out.size(), atAdd + 1000000) << "output went on after the stream was added"; }
    qxcom::ComPtr<IUnknown> got;
    m->ReceiveData(1, got.put());
    AppendOutput(got.get(), &out);
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "");
    ExpectStreamsBack(walk, {video, audio, later}, "added later");
    // Its packets carry the times of the same frames in the first audio stream: frame f of the
    // first stream (1792-byte frames, 2880 ticks apart) is frame f - skipped of the added one.
    const size_t skipped = (audio.all.size() - later.all.size()) / 1792;
    std::set<int64_t> origins;  // the PTS each packet gives frame 0 of the first stream
    size_t compared = 0;
    for (const USHORT id : {audio.id, kLater}) {
      for (const auto& k : walk.packets.at(id)) {
        if (k.pts < 0) continue;
        const size_t frame = (k.at + 1791) / 1792 + (id == kLater ? skipped : 0);
        origins.insert(k.pts - static_cast<int64_t>(frame) * 2880);
        compared += id == kLater;
      }
    }
    EXPECT_EQ(origins.size(), 1u) << "both streams on one time line";
    EXPECT_GT(compared, 0u);
  }
}
}  // namespace

namespace {

using namespace pytest;

// ---- every pack sound to its end ----------------------------------------------------------------
// Whatever room a pack's payload leaves, the pack holds its headers, whole packets and padding
// and nothing else: read by the strict walk, every stream comes back byte-equal.

// Each stream as the walk reassembled it against its input.
void ExpectStreamsBack(const StrictWalk& walk, const std::vector<EsInput>& inputs, const std::string& what) {
  for (const EsInput& in : inputs) {
    const auto it = walk.payload.find(in.id);
    ASSERT_NE(it, walk.payload.end()) << what << ": no stream " << std::hex << in.id;
    EXPECT_TRUE(it->second == in.all) << what << ": stream " << std::hex << in.id << std::dec << " differs, "
                                      << it->second.size() << " bytes of " << in.all.size();
  }
}

// Intra pictures (each opens a group, so each starts a packet) whose sizes sweep across the
// room of one and of two packs, so that a picture's last pack is left 0, 1, ... bytes short.
EsInput SweptPictures(size_t oneOff, size_t twoOff) {
  MadeUpStreams made(7);
  EsInput in;
  in.id = 0xE000;
  std::vector<size_t> sizes;
  for (size_t room : {oneOff, twoOff})
    for (size_t s = room - 12; s <= room + 2; ++s) sizes.push_back(s);
  for (size_t k = 0; k < sizes.size(); ++k) {
    HeaderBits w;
    w.Code(0xB3).Put(720, 12).Put(576, 12).Put(2, 4).Put(3, 4).Put(15000, 18).Put(1, 1).Put(112, 10).Put(0, 3);
    w.Code(0xB8).Put(0, 25).Put(1, 1).Put(0, 6);
    w.Code(0x00).Put(0, 10).Put(1, 3).Put(0xFFFF, 16).Put(0, 3);
    w.Code(0x01);
    EsSample s;
    s.data = w.w.out;
    made.Fill(&s.data, sizes[k] - s.data.size());
    s.time = static_cast<double>(k) * 40.0;
    s.frameType = 1;
    in.all.insert(in.all.end(), s.data.begin(), s.data.end());
    in.samples.push_back(std::move(s));
  }
  return in;
}

TEST(MuxPacks, EveryRemainderOfAPackIsHeldByItsStructures) {
  ASSERT_TRUE(Libraries::Ready());
  struct Flavour {
    const char* name;
    bool dvd;
    LONG preset;
    LONG sector;  // 0: the preset's
    size_t packHeader;
  };
  const Flavour flavours[] = {
      {"MPEG-1 system stream", false, 0, 0, 12},
      {"MPEG-2 program stream", false, 2, 0, 14},
      {"MPEG-2 program stream of 2324-byte packs", false, 3, 0, 14},
      {"DVD", true, 4, 0, 14},
      // Sectors a little longer than the navigation pack: its remainder goes to the pack header.
      {"DVD, 2049-byte packs", true, 4, 2049, 14},
      {"DVD, 2050-byte packs", true, 4, 2050, 14},
      {"DVD, 2051-byte packs", true, 4, 2051, 14},
      {"DVD, 2052-byte packs", true, 4, 2052, 14},
      {"DVD, 2053-byte packs", true, 4, 2053, 14},
      {"DVD, 2054-byte packs", true, 4, 2054, 14},
      {"DVD, 2055-byte packs", true, 4, 2055, 14},
  };
  for (const Flavour& f : flavours) {
    const size_t sector = f.sector ? static_cast<size_t>(f.sector) : f.preset == 0 || f.preset == 3 ? 2324 : 2048;
    // A picture's first packet has a header with PTS and the buffer size (17 bytes), every
    // further one a header with the buffer size alone (12 bytes).
    const size_t one = sector - f.packHeader - 17, two = one + sector - f.packHeader - 12;
    const std::vector<EsInput> inputs = {SweptPictures(one, two)};
    MuxOptions options{f.dvd, f.preset, nullptr, nullptr};
    if (f.sector) options.setup = [&](IQXPSMuxer* m) { ASSERT_EQ(m->put_SectorSize(f.sector), S_OK); };
    const Bytes out = Mux(inputs, options);
    ASSERT_FALSE(out.empty()) << f.name;
    const StrictWalk walk = WalkStrictly(out, sector);
    EXPECT_EQ(walk.error, "") << f.name;
    if (!walk.error.empty()) continue;
    ExpectStreamsBack(walk, inputs, f.name);
    // Every remainder from 0 to 6 bytes came up in some video pack.
    std::set<size_t> seen;
    for (size_t i = 0; i < walk.slack.size(); ++i)
      if (walk.firstStream[i] == 0xE000) seen.insert(walk.slack[i]);
    for (size_t r = 0; r <= 6; ++r) EXPECT_TRUE(seen.count(r)) << f.name << ": no video pack left " << r << " bytes";
    if (f.dvd) {
      // Every navigation pack takes the whole of its remainder.
      size_t navs = 0;
      for (size_t i = 0; i < walk.slack.size(); ++i) {
        if (walk.firstStream[i] != 0xBF00) continue;
        ++navs;
        EXPECT_EQ(walk.slack[i], sector - 2048) << f.name << ", pack " << i;
      }
      EXPECT_EQ(navs, inputs[0].samples.size()) << f.name << ": a navigation pack for every group";
    }
  }
}

// MPEG-2 video whose picture sizes depend on the encoder's slice threads, with MP2 and AC-3.
class ThreadedInputTest : public ::testing::TestWithParam<int> {};

TEST_P(ThreadedInputTest, EveryPackIsSoundToItsEnd) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const std::string threads = std::to_string(GetParam());
  const std::string name = "threads" + threads + ".m2v";
  EsInput video;
  video.id = 0xE000;
  const fs::path vpath = Media(name, "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=5 "
                                     "-threads " + threads + " -c:v mpeg2video -b:v 4M -g 12 -bf 2 -f mpeg2video " + name);
  ASSERT_FALSE(vpath.empty());
  ASSERT_TRUE(CutByFfprobe(vpath, &video, true, true));
  const std::string tone = "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 -ac 2 ";
  EsInput mp2, ac3;
  mp2.id = 0xC000;
  mp2.wave = WaveHeader(0x50, 2, 48000, 16);
  ac3.id = 0xBD80;
  ac3.wave = WaveHeader(0x2000, 2, 48000, 16);
  const fs::path mpath = Media("tone192.mp2", tone + "-c:a mp2 -b:a 192k -f mp2 tone192.mp2");
  const fs::path apath = Media("tone192.ac3", tone + "-c:a ac3 -b:a 192k -f ac3 tone192.ac3");
  ASSERT_TRUE(CutByFfprobe(mpath, &mp2, false, false));
  ASSERT_TRUE(CutByFfprobe(apath, &ac3, false, false));
  const std::vector<EsInput> inputs = {video, mp2, ac3};

  struct Flavour {
    const char* name;
    bool dvd;
    LONG preset;
    size_t sector;
  };
  for (const Flavour& f : {Flavour{"program stream", false, 2, 2048}, Flavour{"DVD", true, 4, 2048}}) {
    const Bytes out = Mux(inputs, {f.dvd, f.preset, nullptr, nullptr});
    ASSERT_FALSE(out.empty()) << f.name;
    const StrictWalk walk = WalkStrictly(out, f.sector);
    EXPECT_EQ(walk.error, "") << f.name << ", " << threads << " threads";
    if (!walk.error.empty()) continue;
    EXPECT_EQ(walk.endCode, !f.dvd) << f.name;
    ExpectStreamsBack(walk, inputs, f.name);
    // ffmpeg reads the stuffed headers as headers: each stream copied out is the input.
    const fs::path path = Media("threads" + threads + (f.dvd ? ".vob" : ".mpg"), "true");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    const struct {
      const char* map;
      const char* format;
      const EsInput* in;
    } copies[] = {{"0:v:0", "mpeg2video", &inputs[0]}, {"0:a:0", "mp2", &inputs[1]}, {"0:a:1", "ac3", &inputs[2]}};
    for (const auto& c : copies) {
      const std::string copy = path.string() + "." + c.format;
      ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(path.string()) + " -map " + c.map +
                                     " -c copy -f " + c.format + " " + qxtest::ShellQuote(copy)));
      EXPECT_TRUE(ReadFile(copy) == c.in->all) << f.name << ": ffmpeg's " << c.format << " differs";
    }
  }
}

// Every count from 1 to 8 in the long run; in CI a spread of them.
std::vector<int> SliceThreadCounts() {
  if (qxtest::LongRun()) return {1, 2, 3, 4, 5, 6, 7, 8};
  return {1, 4, 7};
}
INSTANTIATE_TEST_SUITE_P(SliceThreads, ThreadedInputTest, ::testing::ValuesIn(SliceThreadCounts()),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

// MP2 and AC-3 beside MPEG-2 video, their samples cut in every way of the chunking table: each
// audio PES packet carries the time of the first frame that starts in it (none when none
// does), the streams come back byte for byte, and the demultiplexer gives each frame the time
// that ffprobe finds for it.
class AudioStampMuxTest : public ::testing::TestWithParam<AudioChunking> {};

TEST_P(AudioStampMuxTest, EachPacketCarriesTheTimeOfItsFirstFrame) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const std::string tone = "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 ";
  struct Codec {
    const char* name;
    USHORT id;
    uint16_t tag;
    int64_t duration;
  };
  const Codec codecs[] = {{"mp2", 0xC000, 0x50, 2160}, {"ac3", 0xBD80, 0x2000, 2880}};
  std::vector<EsInput> inputs = {VideoInput(Video::Mpeg2)};
  ASSERT_FALSE(inputs[0].samples.empty());
  std::vector<AudioCut> cuts;
  std::vector<std::vector<size_t>> starts;
  for (const Codec& c : codecs) {
    EsInput frames;
    const std::string file = std::string("stamps.") + c.name;
    const fs::path path = Media(file, tone + "-c:a " + c.name + " -b:a 192k -f " + c.name + " " + file);
    ASSERT_TRUE(CutByFfprobe(path, &frames, false, false)) << c.name;
    std::vector<size_t> at;
    size_t total = 0;
    for (const EsSample& f : frames.samples) at.push_back(total), total += f.data.size();
    cuts.push_back(CutAudio(GetParam(), at, total, c.duration));
    starts.push_back(at);
    EsInput in;
    in.id = c.id;
    in.wave = WaveHeader(c.tag, 2, 48000, 16);
    in.all = frames.all;
    for (const AudioSampleCut& piece : cuts.back().samples) {
      EsSample s;
      s.data.assign(in.all.begin() + static_cast<ptrdiff_t>(piece.begin), in.all.begin() + static_cast<ptrdiff_t>(piece.end));
      s.time = piece.pts >= 0 ? static_cast<double>(piece.pts) / 90.0 : -1;
      in.samples.push_back(std::move(s));
    }
    inputs.push_back(std::move(in));
  }
  const Bytes out = Mux(inputs, {false, 2, nullptr, nullptr});
  const StrictWalk walk = WalkStrictly(out, 2048);
  ASSERT_EQ(walk.error, "");
  ExpectStreamsBack(walk, inputs, GetParam().name);
  const fs::path path = Media(std::string("stamps_") + GetParam().tag + ".mpg", "true");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  const Streams units = Demux(out, 2048);
  for (size_t a = 0; a < 2; ++a) {
    const Codec& c = codecs[a];
    SCOPED_TRACE(c.name);
    const std::vector<StrictWalk::Packet>& packets = walk.packets.at(c.id);
    const std::vector<size_t>& at = starts[a];
    const std::vector<int64_t>& times = cuts[a].frameTimes;
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets[0].at, 0u);
    const int64_t base = packets[0].pts;  // the first frame's time in the output
    ASSERT_GE(base, 0);
    // What the packets convey: a frame that is not the first to start in its packet follows
    // the frame before it.
    std::vector<int64_t> conveyed(at.size(), -1);
    size_t stamped = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
      const StrictWalk::Packet& p = packets[k];
      const auto first = std::lower_bound(at.begin(), at.end(), p.at);
      if (first == at.end() || *first >= p.at + p.size) {
        EXPECT_EQ(p.pts, -1) << "packet " << k << " holds no frame start";
        continue;
      }
      const size_t j = static_cast<size_t>(first - at.begin());
      EXPECT_EQ(p.pts, base + times[j]) << "packet " << k << ", first frame " << j;
      conveyed[j] = base + times[j];
      ++stamped;
    }
    for (size_t j = 1; j < conveyed.size(); ++j)
      if (conveyed[j] < 0) conveyed[j] = conveyed[j - 1] + c.duration;
    EXPECT_GT(stamped, 20u);
    // The demultiplexer's frames against the frames ffprobe decodes from the same output.
    std::string select;
    for (const char* s : {"a:0", "a:1"})
      if (ProbeStream(path, s)["codec_name"] == c.name) select = s;
    ASSERT_FALSE(select.empty());
    const std::vector<double> probed = ProbeColumn(path, select, "frame", "pts_time");
    ASSERT_TRUE(units.count(c.id));
    const std::vector<Unit>& ours = units.at(c.id);
    ASSERT_EQ(ours.size(), at.size());
    ASSERT_EQ(probed.size(), at.size());
    for (size_t j = 0; j < ours.size(); ++j) {
      EXPECT_NEAR(ours[j].time, probed[j] * 1000.0, 0.02) << "frame " << j;
      EXPECT_NEAR(ours[j].time, static_cast<double>(conveyed[j]) / 90.0, 0.02) << "frame " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunkings, AudioStampMuxTest, ::testing::ValuesIn(AudioChunkings()),
                         [](const auto& info) { return std::string(info.param.tag); });

}  // namespace

namespace {

using namespace pytest;

// ---- every stamped packet in the decoder's buffer by its decoding time ---------------------------
// Noisy pictures (every picture near its bit budget, groups of very different sizes) with MP2 and
// AC-3 at 192 kb/s, as ffmpeg makes them: while the streams fit the mux rate, every packet that
// carries a time stamp is wholly in the decoder's buffer by its decoding time (the DTS, else the
// PTS, as the packet carries it).

EsInput NoisyVideo(const std::string& rate, int gop, int seconds = 5) {
  EsInput in;
  in.id = 0xE000;
  std::string name = "noisy" + rate + "-g" + std::to_string(gop) + (seconds == 5 ? "" : "-" + std::to_string(seconds) + "s") + ".m2v";
  for (char& c : name)
    if (c == ' ' || c == ':') c = '_';
  const fs::path path = Media(name, "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=" +
                                    std::to_string(seconds) + ",noise=alls=18:allf=t -c:v mpeg2video " + rate + " -g " +
                                    std::to_string(gop) + " -bf 2 -f mpeg2video " + name);
  if (path.empty() || !CutByFfprobe(path, &in, true, true)) in.samples.clear();
  return in;
}

// A tone of MP2 or AC-3 at 192 kb/s, or DTS (ffmpeg's dca at its default rate).
enum class Tone { Mp2, Ac3, Dts };

EsInput ToneOf(Tone t, int seconds) {
  EsInput in;
  static const struct {
    USHORT id;
    uint16_t tag;
    const char* codec;
    const char* options;
  } kTones[] = {{0xC000, 0x50, "mp2", "-b:a 192k"}, {0xBD80, 0x2000, "ac3", "-b:a 192k"}, {0xBD88, 0x2001, "dts", "-c:a dca -strict -2"}};
  const auto& k = kTones[static_cast<int>(t)];
  in.id = k.id;
  in.wave = WaveHeader(k.tag, 2, 48000, 16);
  const std::string codec = k.codec, name = "tone" + std::to_string(seconds) + "s192." + codec;
  const std::string encoder = t == Tone::Dts ? k.options : "-c:a " + codec + " " + k.options;
  const fs::path path = Media(name, "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                                    std::to_string(seconds) + " -ac 2 " + encoder + " -f " + codec + " " + name);
  if (path.empty() || !CutByFfprobe(path, &in, false, false)) in.samples.clear();
  return in;
}

EsInput Tone192(bool ac3) { return ToneOf(ac3 ? Tone::Ac3 : Tone::Mp2, 5); }

// The time one pack takes to arrive at the rate its first pack header gives, 27 MHz.
int64_t PackTime(const Bytes& out, size_t sector) {
  const int64_t rate = ((int64_t{out[10]} << 16 | int64_t{out[11]} << 8 | out[12]) >> 2) * 50;
  return rate > 0 ? static_cast<int64_t>(sector) * 27000000 / rate : 0;
}

std::string Describe(const std::vector<StrictWalk::Packet>& late) {
  std::ostringstream text;
  for (size_t i = 0; i < late.size() && i < 5; ++i)
    text << " [pack " << late[i].pack << ", stream " << std::hex << late[i].stream << std::dec << ", SCR "
         << late[i].scr / 27000.0 << " ms, decoding at " << late[i].Decode() / 90.0 << " ms]";
  return text.str();
}

struct TimingCase {
  const char* name;
  const char* rate;
  int gop;
  bool mp2, ac3, dvd;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

const TimingCase kTimingCases[] = {
    {"v1M_g12_mp2_ac3_ps", "-b:v 1M", 12, true, true, false},
    {"v1M_g12_mp2_ac3_dvd", "-b:v 1M", 12, true, true, true},
    {"v8M_g12_mp2_ps", "-b:v 8M -maxrate 9M -bufsize 1835k", 12, true, false, false},
    {"v8M_g12_ac3_dvd", "-b:v 8M -maxrate 9M -bufsize 1835k", 12, false, true, true},
    {"v4M_g15_mp2_ac3_dvd", "-b:v 4M", 15, true, true, true},
    {"v6M_g18_mp2_ac3_ps", "-b:v 6M -maxrate 9M -bufsize 1835k", 18, true, true, false},
    {"v5M_g6_mp2_ac3_ps", "-b:v 5M -maxrate 9M -bufsize 1835k", 6, true, true, false},
};

class InTimeTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(InTimeTest, EveryStampedPacketIsInTheBufferByItsDecodingTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const TimingCase& c = GetParam();
  std::vector<EsInput> inputs = {NoisyVideo(c.rate, c.gop)};
  if (c.mp2) inputs.push_back(Tone192(false));
  if (c.ac3) inputs.push_back(Tone192(true));
  for (const EsInput& in : inputs) ASSERT_FALSE(in.samples.empty()) << "no input for " << std::hex << in.id;
  const Bytes out = Mux(inputs, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr});
  ASSERT_FALSE(out.empty());
  const StrictWalk walk = WalkStrictly(out, 2048);
  ASSERT_EQ(walk.error, "");
  ExpectStreamsBack(walk, inputs, c.name);
  for (const EsInput& in : inputs) {
    const auto& list = walk.packets.at(in.id);
    const size_t stamps = std::count_if(list.begin(), list.end(), [](const StrictWalk::Packet& k) { return k.pts >= 0; });
    EXPECT_GE(stamps, 5u) << "stream " << std::hex << in.id;  // DVD video: a stamp per group
  }
  const std::vector<StrictWalk::Packet> late = walk.Late();
  EXPECT_TRUE(late.empty()) << late.size() << " packets sent after their decoding time:" << Describe(late);
  // And the whole pack is in by then, at the pack header's rate.
  const int64_t packTime = PackTime(out, 2048);
  std::vector<StrictWalk::Packet> unfinished;
  for (const StrictWalk::Packet& s : walk.Stamped())
    if (s.Lateness() + packTime > 0) unfinished.push_back(s);
  EXPECT_TRUE(unfinished.empty()) << unfinished.size() << " packets still arriving at their decoding time:" << Describe(unfinished);
}

INSTANTIATE_TEST_SUITE_P(Noisy, InTimeTest, ::testing::ValuesIn(kTimingCases), [](const auto& info) { return std::string(info.param.name); });

// The least lateness of the latest stamped packet in any order of these packs, one per pack slot:
// for every decoding time D, each stream's packs up to its last one stamped at or before D must
// all have been sent (a navigation pack counts with the video whose unit it opens).
int64_t LeastLateness(const StrictWalk& walk, int64_t packTime) {
  std::map<size_t, int64_t> decodeOf;
  for (const StrictWalk::Packet& s : walk.Stamped()) decodeOf.emplace(s.pack, s.Decode());
  std::map<uint16_t, std::vector<int64_t>> streams;  // per stream, each pack's decoding time (-1 none)
  size_t before = 0;                                 // system packs ahead of every stream's first
  for (size_t i = 0; i < walk.packs; ++i) {
    uint16_t key = walk.firstStream[i];
    if (key == 0) {
      before += streams.empty();
      continue;
    }
    if (key == 0xBF00) key = 0xE000;
    const auto it = decodeOf.find(i);
    streams[key].push_back(it == decodeOf.end() ? -1 : it->second);
  }
  int64_t least = INT64_MIN;
  for (const auto& [pack, d] : decodeOf) {
    int64_t packs = 0;
    for (const auto& [key, times] : streams) {
      size_t prefix = 0;
      for (size_t k = 0; k < times.size(); ++k)
        if (times[k] >= 0 && times[k] <= d) prefix = k + 1;
      packs += static_cast<int64_t>(prefix);
    }
    if (packs > 0) least = std::max(least, (static_cast<int64_t>(before) + packs - 1) * packTime - d * 300);
  }
  return least;
}

TEST(MuxTiming, MoreDataThanTheMuxRateCarriesStaysSoundAndNoLaterThanTheRateForces) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  // About 8.5 Mb/s of streams through a mux rate of 8 Mb/s: late packets cannot be avoided.
  const std::vector<EsInput> inputs = {NoisyVideo("-b:v 8M -maxrate 9M -bufsize 1835k", 12), Tone192(false), Tone192(true)};
  for (const EsInput& in : inputs) ASSERT_FALSE(in.samples.empty()) << "no input for " << std::hex << in.id;
  for (bool dvd : {false, true}) {
    const std::string what = dvd ? "DVD" : "program stream";
    MuxOptions options{dvd, dvd ? 4 : 2, nullptr, nullptr};
    options.setup = [](IQXPSMuxer* m) { ASSERT_EQ(m->put_MuxRate(20000), S_OK); };
    const Bytes out = Mux(inputs, options);
    ASSERT_FALSE(out.empty()) << what;
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "") << what;
    ExpectStreamsBack(walk, inputs, what);
    // The pack slot: the least step of the clock from one pack to the next.
    int64_t packTime = INT64_MAX;
    for (size_t i = 1; i < walk.packs; ++i) packTime = std::min(packTime, walk.scr[i] - walk.scr[i - 1]);
    ASSERT_GE(packTime, PackTime(out, 2048)) << what;
    int64_t worst = 0;
    for (const StrictWalk::Packet& s : walk.Stamped()) worst = std::max(worst, s.Lateness());
    EXPECT_GT(worst, 0) << what << ": the streams do not fit";
    // Slots left empty while the decoder's buffers were full count with what the rate forces.
    int64_t idle = 0;
    for (size_t i = 1; i < walk.packs; ++i) idle += std::max<int64_t>(0, walk.scr[i] - walk.scr[i - 1] - packTime);
    const int64_t least = LeastLateness(walk, packTime);
    EXPECT_LE(worst, least + idle + 100 * 27000) << what << ": " << worst / 27000.0 << " ms late at worst, " << least / 27000.0
                                                << " ms forced by the rate, " << idle / 27000.0 << " ms of empty slots";
    // ffmpeg reads and decodes every stream of it without a complaint.
    const fs::path path = Media(std::string("overload") + (dvd ? ".vob" : ".mpg"), "true");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    EXPECT_EQ(qxtest::OutputOf("ffmpeg -v error -nostdin -i " + qxtest::ShellQuote(path.string()) + " -map 0 -f null - 2>&1"), "")
        << what;
  }
}


// ---- every access unit wholly in the decoder's buffer by its decoding time -----------------------
// Not only the packets that carry a time stamp: the pack that brings the last byte of each audio
// frame and each picture arrives by that unit's decoding time (13818-1, 2.5.2), with the unit
// boundaries where ffprobe puts its packets and the decoding times ffprobe gives the input (the
// DTS of a picture, the PTS of an audio frame), placed on the output's clock by the stream's first
// stamped packet. And no stream's buffer holds more than the P-STD size its PES headers give.

// The streams of an output for the schedule bounds: each stream's units as TimeUnits placed them,
// its buffer and the packets the output cuts it into (a DVD navigation pack goes with the video,
// before the packet that follows it), the pack slots from the first stream pack's, and the start
// gate: no group or audio frame start goes further ahead of its decoding time than the streams'
// start delay, which is where the first picture is presented.
struct BoundInput {
  std::vector<BoundStream> streams;
  int64_t t0 = 0, slot = 0;
  size_t perPack = 0;  // the most payload a pack of the output carries
};

BoundInput BoundsOf(const StrictWalk& walk, const std::vector<EsInput>& inputs, const std::vector<UnitTiming>& timings) {
  BoundInput b;
  b.slot = INT64_MAX;
  for (size_t i = 1; i < walk.packs; ++i) b.slot = std::min(b.slot, walk.scr[i] - walk.scr[i - 1]);
  size_t before = 0;
  while (before < walk.packs && walk.firstStream[before] == 0) ++before;
  b.t0 = walk.packs ? walk.scr[0] + static_cast<int64_t>(before) * b.slot : 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    BoundStream s;
    s.buffer = timings[k].size;
    s.ends = timings[k].ends;
    s.decode = timings[k].decode;
    const bool video = (inputs[k].id >> 8) >= 0xE0 && (inputs[k].id >> 8) <= 0xEF;
    size_t nav = 0, u = 0;
    for (const StrictWalk::Packet& p : walk.packets.at(inputs[k].id)) {
      for (; video && nav < p.pack; ++nav) {
        if (walk.firstStream[nav] != 0xBF00) continue;
        s.packets.push_back(0);
        s.stamps.push_back(-1);
        s.gated.push_back(false);
      }
      s.packets.push_back(p.size);
      s.stamps.push_back(p.pts >= 0 ? p.Decode() : -1);
      // A stamped packet opens an audio frame, or a group when the picture starting in it is a key.
      while (u < s.ends.size() && s.ends[u] <= p.at) ++u;
      const size_t opened = u < s.ends.size() && s.ends[u] < p.at + p.size ? u + 1 : u;  // the unit its stamp is for
      s.gated.push_back(p.pts >= 0 && (!video || (opened < inputs[k].samples.size() && inputs[k].samples[opened].frameType == 1)));
      b.perPack = std::max(b.perPack, p.size);
    }
    b.streams.push_back(std::move(s));
  }
  int64_t gate = INT64_MAX;
  for (size_t k = 0; k < inputs.size(); ++k)
    if ((inputs[k].id >> 8) >= 0xE0 && (inputs[k].id >> 8) <= 0xEF)
      for (const StrictWalk::Packet& p : walk.packets.at(inputs[k].id))
        if (p.pts >= 0) gate = std::min(gate, p.pts * 300);
  for (BoundStream& s : b.streams) s.gate = gate == INT64_MAX ? 0 : gate;
  return b;
}

struct UnitCase {
  const char* name;
  const char* rate;
  int gop, seconds;
  bool mp2, ac3, dts;
  int preset;            // 2 or 3; 4: the DVD multiplexer
  int cellGroups;        // DVD: a new cell every this many groups (0: one cell)
  double gapFrom, gapTo; // ms: the audio frames presented in [from, to) are left out
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

const UnitCase kUnitCases[] = {
    {"v1M_g12_mp2_ac3_ps2", "-b:v 1M", 12, 5, true, true, false, 2, 0, 0, 0},
    {"v1M_g12_mp2_ac3_ps3", "-b:v 1M", 12, 5, true, true, false, 3, 0, 0, 0},
    {"v1M_g12_mp2_ac3_dvd", "-b:v 1M", 12, 5, true, true, false, 4, 0, 0, 0},
    {"v8M_g12_mp2_ps2", "-b:v 8M -maxrate 9M -bufsize 1835k", 12, 5, true, false, false, 2, 0, 0, 0},
    {"v4M_g15_mp2_ac3_dvd", "-b:v 4M", 15, 5, true, true, false, 4, 0, 0, 0},
    {"v1M_g12_dts_ps2", "-b:v 1M", 12, 5, false, false, true, 2, 0, 0, 0},
    {"v1M_g12_dts_ps3", "-b:v 1M", 12, 5, false, false, true, 3, 0, 0, 0},
    {"v1M_g12_dts_dvd", "-b:v 1M", 12, 5, false, false, true, 4, 0, 0, 0},
    {"v4M_g12_mp2_ac3_dvd_cells", "-b:v 4M", 12, 20, true, true, false, 4, 4, 0, 0},
    {"v1M_g12_mp2_gap_ps2", "-b:v 1M", 12, 12, true, false, false, 2, 0, 2000, 9000},
    {"v1M_g12_mp2_gap_dvd", "-b:v 1M", 12, 12, true, false, false, 4, 0, 2000, 9000},
    {"v1M_g12_mp2_ends_ps2", "-b:v 1M", 12, 12, true, false, false, 2, 0, 2000, 1e9},
    {"v1M_g12_mp2_ends_dvd", "-b:v 1M", 12, 12, true, false, false, 4, 0, 2000, 1e9},
    {"v1M_g12_ac3_ends_ps2", "-b:v 1M", 12, 12, false, true, false, 2, 0, 2000, 1e9},
};

class UnitTimingTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitTimingTest, EveryUnitIsInTheBufferByItsDecodingTimeAndNoBufferOverflows) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const UnitCase& c = GetParam();
  std::vector<EsInput> inputs = {NoisyVideo(c.rate, c.gop, c.seconds)};
  if (c.mp2) inputs.push_back(ToneOf(Tone::Mp2, c.seconds));
  if (c.ac3) inputs.push_back(ToneOf(Tone::Ac3, c.seconds));
  if (c.dts) inputs.push_back(ToneOf(Tone::Dts, c.seconds));
  for (const EsInput& in : inputs) ASSERT_FALSE(in.samples.empty()) << "no input for " << std::hex << in.id;
  if (c.gapTo > c.gapFrom) {
    EsInput& a = inputs[1];
    std::vector<EsSample> kept;
    a.all.clear();
    for (EsSample& s : a.samples) {
      if (s.time >= c.gapFrom && s.time < c.gapTo) continue;
      a.all.insert(a.all.end(), s.data.begin(), s.data.end());
      kept.push_back(std::move(s));
    }
    a.samples = std::move(kept);
  }
  MuxOptions options{c.preset == 4, c.preset, nullptr, nullptr};
  int groups = 0, cell = 1;
  if (c.cellGroups > 0) {
    options.beforeSample = [&](IQXPSMuxer* m, size_t input, const EsSample& s) {
      if (input != 0 || s.frameType != 1 || groups++ == 0 || (groups - 1) % c.cellGroups != 0) return;
      qxcom::ComPtr<IQXDVDMuxer> d;
      if (SUCCEEDED(m->QueryInterface(IID_IQXDVDMuxer, d.put_void()))) d->CellAdd(1, static_cast<LONG>(++cell));
    };
  }
  const Bytes out = Mux(inputs, options);
  ASSERT_FALSE(out.empty());
  const size_t sector = c.preset == 3 ? 2324 : 2048;
  const StrictWalk walk = WalkStrictly(out, sector);
  ASSERT_EQ(walk.error, "");
  ExpectStreamsBack(walk, inputs, c.name);
  std::vector<UnitTiming> timings;
  for (const EsInput& in : inputs) timings.push_back(TimeUnits(walk, in));
  // The pictures' floor: the least lateness of the pictures in any order of these packets, one per
  // pack slot, that keeps every buffer within its size, every audio frame and stamped audio packet
  // in time, and every frame start behind the start gate. For the record also the floor without
  // the gate, and the one for packs cut as finely as wished.
  const BoundInput b = BoundsOf(walk, inputs, timings);
  auto packets = [&](const std::vector<BoundStream>& s) { return EdfOverPackets(s, b.t0, b.slot); };
  auto bytes = [&](const std::vector<BoundStream>& s) { return EdfOverBytes(s, b.t0, b.slot, b.perPack); };
  std::vector<BoundStream> ungated = b.streams;
  for (BoundStream& s : ungated) s.gate = 0;
  std::vector<BoundLateness> atFloor;
  const int64_t floor = LeastAllowance(b.streams, 0, packets, &atFloor);
  const int64_t anyOrder = LeastAllowance(ungated, 0, packets), anyCut = LeastAllowance(ungated, 0, bytes);
  ASSERT_NE(floor, INT64_MAX) << c.name << ": no order of these packets keeps the audio in time";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const EsInput& in = inputs[i];
    const UnitTiming& t = timings[i];
    std::cout << "[units] " << c.name << " " << std::hex << in.id << std::dec << ": " << t.late << " of " << t.units
              << " units late, worst " << t.worst / 27000.0 << " ms; stamped late " << t.stampedLate << ", worst "
              << t.stampedWorst / 27000.0 << " ms; held " << t.held << " of " << t.size << " bytes";
    if (i < atFloor.size())
      std::cout << "; at the floor " << atFloor[i].late << " late, worst " << atFloor[i].worst / 27000.0 << " ms, stamped "
                << atFloor[i].stampedLate << ", worst " << atFloor[i].stampedWorst / 27000.0 << " ms";
    if (i == 0)
      std::cout << "; floor " << floor / 27000.0 << " ms (without the gate " << anyOrder / 27000.0 << ", packs cut finer "
                << anyCut / 27000.0 << ")";
    std::cout << "\n";
    EXPECT_EQ(t.units, in.samples.size()) << c.name << ", stream " << std::hex << in.id;
    EXPECT_GT(t.size, 0) << c.name << ", stream " << std::hex << in.id << ": no P-STD buffer size";
    EXPECT_LE(t.held, t.size) << c.name << ", stream " << std::hex << in.id << ": the buffer overflows";
    const int64_t allowed = i == 0 ? floor : 0;
    if (allowed == 0) {
      EXPECT_EQ(t.stampedLate, 0u) << c.name << ", stream " << std::hex << in.id << ": stamped packets late, worst "
                                   << std::dec << t.stampedWorst / 27000.0 << " ms";
      EXPECT_EQ(t.late, 0u) << c.name << ", stream " << std::hex << in.id << ": units late, worst " << std::dec
                            << t.worst / 27000.0 << " ms";
    } else {
      // Pictures larger than the buffer lets in ahead of time (ffmpeg's noisy pictures overrun its
      // own VBV size at the start), in slots the audio needs as well: late by no more than any
      // order of the packets forces, and one pack slot. No order does better, so the output is
      // never below the floor either.
      const int64_t worst = std::max(t.worst, t.stampedWorst);
      EXPECT_LE(worst, floor + b.slot) << c.name << ": pictures " << worst / 27000.0 << " ms late, any order of the packs "
                                       << floor / 27000.0 << " ms";
      EXPECT_GE(worst, floor) << c.name << ": pictures " << worst / 27000.0 << " ms late, below the floor of "
                              << floor / 27000.0 << " ms";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Noisy, UnitTimingTest, ::testing::ValuesIn(kUnitCases), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
