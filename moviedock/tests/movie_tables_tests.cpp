// Every track's samples against ffprobe's packets: file offset, size, time and key flag, as the
// tables give them (edit lists off), and the compressed frames' bytes as the file holds them.
#include <cmath>

#include "movie_test_support.h"
#include "reader/audio_track.h"
#include "reader/movie.h"
#include "reader/video_track.h"

namespace movietest {
namespace {

using QTReader::CQTMovie;
using QTReader::CQTTrack;

class MovieTables : public MovieTest {};

// The samples of a track opened without edit lists (a plain CQTTrack), in sample order.
const std::vector<QTReader::CQTSample>& SamplesOf(QTReader::IQTTrack* track) {
  auto* plain = dynamic_cast<CQTTrack*>(track);
  EXPECT_NE(plain, nullptr);
  static const std::vector<QTReader::CQTSample> none;
  return plain ? plain->Samples() : none;
}

void ExpectSamplesMatch(const std::vector<QTReader::CQTSample>& samples, const std::vector<Packet>& packets,
                        const std::string& what) {
  ASSERT_EQ(samples.size(), packets.size()) << what;
  ASSERT_FALSE(samples.empty()) << what;
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(what + " sample " + std::to_string(i));
    EXPECT_EQ(samples[i].offset, packets[i].pos);
    EXPECT_EQ(samples[i].size, packets[i].size);
    EXPECT_NEAR(samples[i].start, packets[i].pts, 0.01);
    EXPECT_NEAR(samples[i].duration, packets[i].duration, 0.01);
    EXPECT_EQ(samples[i].key != 0, packets[i].key);
  }
}

TEST_F(MovieTables, SamplesOfEveryTrackMatchFfprobe) {
  REQUIRE_FIXTURES();
  for (const char* name : {"h264_aac.mp4", "h264_aac_mdat_first.mp4", "mpeg4.mp4", "clip.3gp", "clip.3g2", "clip.f4v",
                           "two_video.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = Fx()[name];
    const auto probe = ProbeStreams(path);
    CQTMovie movie;
    ASSERT_EQ(movie.Open(path, false), QTReader::OpenResult::Opened);
    int video = 0, audio = 0;
    for (int s = 0; s < 8; ++s) {
      const std::string type = Value(probe, "streams.stream." + std::to_string(s) + ".codec_type");
      if (type.empty()) break;
      const std::vector<Packet> packets = ProbePackets(path, s, true);
      if (type == "video") {
        ASSERT_LT(static_cast<size_t>(video), movie.VideoTracks().size());
        ExpectSamplesMatch(SamplesOf(movie.VideoTracks()[static_cast<size_t>(video++)].get()), packets, "video");
      } else if (type == "audio") {
        ASSERT_LT(static_cast<size_t>(audio), movie.AudioTracks().size());
        ExpectSamplesMatch(SamplesOf(movie.AudioTracks()[static_cast<size_t>(audio++)].get()), packets, "audio");
      }
    }
    EXPECT_EQ(static_cast<size_t>(video), movie.VideoTracks().size());
    EXPECT_EQ(static_cast<size_t>(audio), movie.AudioTracks().size());
  }
}

// Uncompressed sound is read chunk by chunk: the chunks cover exactly the bytes of ffprobe's
// packets, and the track lasts as long as the stream.
TEST_F(MovieTables, PcmChunksCoverTheSoundBytes) {
  REQUIRE_FIXTURES();
  for (const char* name : {"pcm_sowt.mov", "pcm_twos.mov", "pcm_in24.mov", "pcm_alaw.mov", "pcm_ulaw.mov"}) {
    SCOPED_TRACE(name);
    const std::string path = Fx()[name];
    CQTMovie movie;
    ASSERT_EQ(movie.Open(path, false), QTReader::OpenResult::Opened);
    ASSERT_EQ(movie.AudioTracks().size(), 1u);
    const auto& samples = SamplesOf(movie.AudioTracks()[0].get());
    const std::vector<Packet> packets = ProbePackets(path, 1, true);
    ASSERT_FALSE(packets.empty());
    uint64_t ours = 0, theirs = 0;
    for (const auto& s : samples) ours += s.size;
    for (const auto& p : packets) theirs += p.size;
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(samples.front().offset, packets.front().pos);
    EXPECT_EQ(samples.back().offset + samples.back().size, packets.back().pos + packets.back().size);
    const double duration = std::atof(Value(ProbeStreams(path), "streams.stream.1.duration").c_str()) * 1000.0;
    EXPECT_NEAR(movie.AudioTracks()[0]->Duration(), duration, 1.0);
  }
}

// Sound of one to four bytes a sample frame, alone in its file: nearly every byte of the file
// is a sample, and the movie still opens with all of them.
TEST_F(MovieTables, SoundOfTinySamplesOpens) {
  REQUIRE_FIXTURES();
  const std::pair<const char*, int> kinds[] = {{"pcm_u8", 1}, {"pcm_s16le", 1}, {"pcm_s16be", 2}, {"pcm_s16le", 2}};
  for (const auto& [codec, channels] : kinds) {
    const std::string path = MadeMovie(std::string(codec) + "_" + std::to_string(channels) + ".mov",
                                       Sound(20, 8000, channels) + "-c:a " + codec);
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    const std::vector<Packet> packets = ProbePackets(path, 0, true);
    ASSERT_FALSE(packets.empty());
    uint64_t theirs = 0;
    for (const auto& p : packets) theirs += p.size;
    ASSERT_GT(theirs, fs::file_size(path) * 9 / 10) << "the sound is nearly the whole file";
    CQTMovie movie;
    ASSERT_EQ(movie.Open(path, false), QTReader::OpenResult::Opened);
    ASSERT_EQ(movie.AudioTracks().size(), 1u);
    uint64_t ours = 0;
    for (const auto& s : SamplesOf(movie.AudioTracks()[0].get())) ours += s.size;
    EXPECT_EQ(ours, theirs);
    EXPECT_NEAR(movie.AudioTracks()[0]->Duration(), 20000.0, 1.0);
  }
}

// The compressed frames handed out hold the sample's bytes at the file offset ffprobe names,
// with its time stamp, duration and key flag.
TEST_F(MovieTables, CompressedFramesHoldTheFileBytes) {
  REQUIRE_FIXTURES();
  for (const char* name : {"h264_aac.mp4", "mpeg4.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = Fx()[name];
    const std::vector<uint8_t> file = ReadFile(path);
    const std::vector<Packet> packets = ProbePackets(path, 0, true);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    SetParam(movie.get(), u"EditListEnabled", false);
    ASSERT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_OK);
    for (size_t i = 0;; ++i) {
      ComPtr<IUnknown> frame;
      ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
      if (!frame) {
        EXPECT_EQ(i, packets.size());
        break;
      }
      ASSERT_LT(i, packets.size());
      const Packet& p = packets[i];
      const Bytes b = DataOf(frame.get());
      // The first frame carries the decoder configuration in front for MPEG-4 part 2.
      ASSERT_GE(static_cast<uint32_t>(b.size), p.size);
      const uint8_t* sample = b.data + (b.size - p.size);
      ASSERT_LE(p.pos + p.size, file.size());
      EXPECT_EQ(std::memcmp(sample, file.data() + p.pos, p.size), 0) << "frame " << i;
      EXPECT_NEAR(TimeOf(frame.get()), p.pts, 0.01) << "frame " << i;
      EXPECT_NEAR(DurationOf(frame.get()), p.duration, 0.01) << "frame " << i;
      ComPtr<IQXCompressedVideoFrame> compressed = frame.As<IQXCompressedVideoFrame>();
      ASSERT_TRUE(compressed);
      VARIANT_BOOL key = VARIANT_FALSE;
      compressed->get_IsKeyFrame(&key);
      EXPECT_EQ(key != VARIANT_FALSE, p.key) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace movietest
