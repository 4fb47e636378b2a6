// Whole movies made by ffmpeg, read through CQuickTimeFile3: streams and brands against ffprobe
// and mediainfo, decoded pictures against ffmpeg's framemd5, decoded sound against ffmpeg's PCM,
// tags against AtomicParsley, chapters against ffprobe, subtitles drawn into the pictures.
#include <cmath>
#include <cstring>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "qxcom/picture.h"
#include "qxtest/jpeg.h"

namespace movietest {
namespace {

class MovieFiles : public MovieTest {
 protected:
  // The tags that the reader of a movie hands out; null when it does not open or has none.
  ComPtr<IQXExtraData> ExtraOf(const std::string& path) {
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ComPtr<IUnknown> object;
    if (!movie || movie->get_ExtraData(object.put()) != S_OK || !object) return {};
    return object.As<IQXExtraData>();
  }
};

// ---- pictures -----------------------------------------------------------------------------------
std::vector<std::string> FrameMd5(const std::string& path, const char* pixelFormat) {
  std::vector<std::string> sums;
  std::istringstream lines(Oracle(path, "ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v:0 -fps_mode passthrough " +
                                  "-pix_fmt " + pixelFormat + " -f framemd5 -"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
    while (!sums.back().empty() && (sums.back().front() == ' ')) sums.back().erase(0, 1);
  }
  return sums;
}

TEST_F(MovieFiles, DecodedPicturesMatchFfmpeg) {
  REQUIRE_FIXTURES();
  const std::pair<const char*, const char*> cases[] = {
      {"h264_aac.mp4", "yuv420p"}, {"mpeg4.mp4", "yuv420p"}, {"clip.3gp", "yuv420p"},
      {"raw_rgb.mov", "bgr24"},    {"raw_2vuy.mov", "yuyv422"}};
  for (const auto& [name, pixels] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = FrameMd5(Fx()[name], pixels);
    ASSERT_FALSE(expected.empty());
    ComPtr<IQuickTimeFile3> movie = Open(Fx()[name]);
    ASSERT_TRUE(movie);
    std::vector<std::string> got;
    double next = 0;
    for (;;) {
      ComPtr<IUnknown> frame;
      ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
      if (!frame) break;
      EXPECT_NEAR(TimeOf(frame.get()), next, 0.01) << "pictures follow each other without gaps";
      next = TimeOf(frame.get()) + DurationOf(frame.get());
      got.push_back(Md5Hex(PictureBytes(frame.get())));
    }
    EXPECT_EQ(got, expected);
    double duration = 0;
    movie->get_videoDuration(&duration);
    EXPECT_NEAR(next, duration, 0.01);
  }
}

std::vector<uint8_t> FfmpegRaw(const std::string& path, const std::string& options);

// 'raw ' pictures at every depth ffmpeg stores them, and 'yuv2' (signed colour differences):
// each picture holds ffmpeg's pixels (16-bit colour widened to 8 bits a channel, within what
// the widening may round).
TEST_F(MovieFiles, RawPicturesOfEachDepthMatchFfmpeg) {
  REQUIRE_FIXTURES();
  struct Case {
    const char* pixels;  // stored
    const char* tag;     // the entry type, when not 'raw '
    const char* as;      // what our frames hold
    int tolerance;
  };
  const Case cases[] = {{"argb", "", "bgra", 0},
                        {"rgb555be", "", "bgr24", 7},
                        {"gray", "", "bgr24", 0},
                        {"pal8", "", "bgr24", 0},
                        {"yuyv422", "yuv2", "yuyv422", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pixels) + " " + c.tag);
    const std::string tag = *c.tag ? std::string(" -tag:v ") + c.tag : std::string();
    const std::string path = MadeMovie(std::string("raw_") + c.pixels + c.tag + ".mov",
                                       Video(1, 5, "64x48") + "-c:v rawvideo -pix_fmt " + c.pixels + tag);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> expected = FfmpegRaw(path, std::string("-map 0:v:0 -f rawvideo -pix_fmt ") + c.as);
    const std::string as = c.as;
    const size_t pictureSize = 64 * 48 * (as == "bgra" ? 4 : as == "yuyv422" ? 2 : 3);
    ASSERT_EQ(expected.size(), 5 * pictureSize);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    std::vector<uint8_t> got;
    for (int i = 0; i < 10; ++i) {
      ComPtr<IUnknown> frame;
      ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
      if (!frame) break;
      const std::vector<uint8_t> picture = PictureBytes(frame.get());
      ASSERT_EQ(picture.size(), pictureSize) << "picture " << i;
      got.insert(got.end(), picture.begin(), picture.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, c.tolerance);
  }
}

// The md5 of every picture the movie's selected video track decodes, in order.
std::vector<std::string> DecodedPictureSums(IQuickTimeFile3* movie) {
  std::vector<std::string> sums;
  for (int guard = 0; guard < 10000; ++guard) {
    ComPtr<IUnknown> frame;
    EXPECT_EQ(movie->ReadVideo(frame.put()), S_OK);
    if (!frame) break;
    sums.push_back(Md5Hex(PictureBytes(frame.get())));
  }
  return sums;
}

// The sizes of the compressed frames of the movie's video track, as stored (edit lists off).
std::vector<uint32_t> CompressedFrameSizes(IQuickTimeFile3* movie) {
  std::vector<uint32_t> sizes;
  SetParam(movie, u"EditListEnabled", false);
  EXPECT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_OK);
  for (int guard = 0; guard < 10000; ++guard) {
    ComPtr<IUnknown> frame;
    EXPECT_EQ(movie->ReadVideo(frame.put()), S_OK);
    if (!frame) break;
    sizes.push_back(static_cast<uint32_t>(DataOf(frame.get()).size));
  }
  return sizes;
}

// Every object type that ffmpeg writes into an 'esds' of an MP4 'mp4v' entry, most with no
// decoder-specific info: decoded picture by picture as ffmpeg decodes the same file, handed out
// compressed packet by packet as ffprobe reads them, under the codec ffprobe names.
TEST_F(MovieFiles, EsdsObjectTypesOfVideoMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  struct Case {
    const char* codec;
    const char* options;
    const char* pixels;
    const char* fourcc;
    LONG internal;
    bool configured;  // the 'esds' holds decoder-specific info, put in front of the first packet
  };
  const Case cases[] = {{"mpeg2video", "-bf 2 -g 12 -q:v 4", "yuv420p", "MPG1", 302, false},
                        {"mpeg1video", "-bf 2 -g 12 -q:v 4", "yuv420p", "MPG1", 302, false},
                        {"mjpeg", "-pix_fmt yuvj420p -q:v 4", "yuvj420p", "JPEG", 261, false},
                        {"mpeg4", "-bf 1 -q:v 4", "yuv420p", "MP4V", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string path =
        MadeMovie(std::string(c.codec) + ".mp4", Video(2, 25, "176x144") + "-c:v " + c.codec + " " + c.options);
    ASSERT_FALSE(path.empty());
    const std::vector<std::string> expected = FrameMd5(path, c.pixels);
    ASSERT_EQ(expected.size(), 50u);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    ComPtr<IUnknown> object;
    ASSERT_EQ(movie->get_videoFormat(object.put()), S_OK);
    ComPtr<IQXVideoFormat> format = object.As<IQXVideoFormat>();
    ASSERT_TRUE(format);
    ULONG fcc = 0;
    LONG internal = 0;
    format->get_fccHandler(&fcc);
    format->get_InternalCodecType(&internal);
    EXPECT_EQ(fcc, static_cast<ULONG>(c.fourcc[0] | c.fourcc[1] << 8 | c.fourcc[2] << 16 | c.fourcc[3] << 24));
    EXPECT_EQ(internal, c.internal);
    EXPECT_EQ(DecodedPictureSums(movie.get()), expected);

    // Compressed (the tracks as stored, without their edits), the packets as ffprobe reads them.
    movie = Open(path);
    ASSERT_TRUE(movie);
    std::vector<uint32_t> probed;
    for (const Packet& p : ProbePackets(path, 0, true)) probed.push_back(p.size);
    ASSERT_FALSE(probed.empty());
    if (c.configured)
      probed[0] += static_cast<uint32_t>(std::atoi(Value(ProbeStreams(path), "streams.stream.0.extradata_size").c_str()));
    EXPECT_EQ(CompressedFrameSizes(movie.get()), probed);
  }
}

// Fragmented movies as ffmpeg writes them (the samples in 'moof' fragments after an empty or a
// partial movie header, with or without default-base-is-moof): every picture as ffmpeg decodes
// it, every packet as ffprobe reads it, and the sound as long as the picture.
TEST_F(MovieFiles, FragmentedMoviesMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const char* flags[] = {"frag_keyframe+empty_moov", "frag_keyframe+empty_moov+default_base_moof", "frag_keyframe"};
  for (const char* f : flags) {
    SCOPED_TRACE(f);
    const std::string path = MadeMovie("fragmented.mp4", Video(2, 25, "176x144") + Sound(2) +
                                                             "-map 0:v -map 1:a -c:v libx264 -preset veryfast -bf 2 "
                                                             "-g 12 -c:a aac -movflags " + f);
    ASSERT_FALSE(path.empty());
    const std::vector<std::string> expected = FrameMd5(path, "yuv420p");
    ASSERT_EQ(expected.size(), 50u);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(DecodedPictureSums(movie.get()), expected);
    double video = 0, audio = 0;
    movie->get_videoDuration(&video);
    movie->get_audioDuration(&audio);
    EXPECT_GT(video, 1990.0);
    EXPECT_GT(audio, 1990.0);

    movie = Open(path);
    ASSERT_TRUE(movie);
    std::vector<uint32_t> probed;
    for (const Packet& p : ProbePackets(path, 0, true)) probed.push_back(p.size);
    EXPECT_EQ(CompressedFrameSizes(movie.get()), probed);
  }
}

// ---- sound --------------------------------------------------------------------------------------
// What ffmpeg decodes from a file with the given output options.
std::vector<uint8_t> FfmpegRaw(const std::string& path, const std::string& options) {
  const std::string bytes = Oracle(path, std::string(kFfmpeg) + "-i " + Quote(path) + " " + options + " -");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
std::vector<uint8_t> FfmpegPcm(const std::string& path, const char* format) {
  return FfmpegRaw(path, std::string("-map 0:a:0 -f ") + format);
}

std::vector<uint8_t> ReadAllSound(IQuickTimeFile3* movie, double piece, double* end) {
  std::vector<uint8_t> sound;
  *end = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    ComPtr<IUnknown> block;
    EXPECT_EQ(movie->ReadAudio(piece, block.put()), S_OK);
    if (!block) break;
    EXPECT_NEAR(TimeOf(block.get()), *end, 0.05) << "blocks follow each other";
    *end = TimeOf(block.get()) + DurationOf(block.get());
    const std::vector<uint8_t> s = SoundOf(block.get());
    sound.insert(sound.end(), s.begin(), s.end());
  }
  return sound;
}

TEST_F(MovieFiles, UncompressedSoundMatchesFfmpeg) {
  REQUIRE_FIXTURES();
  const std::pair<const char*, const char*> cases[] = {{"pcm_sowt.mov", "s16le"}, {"pcm_twos.mov", "s16le"},
                                                       {"pcm_in24.mov", "s24le"}, {"pcm_alaw.mov", "s16le"},
                                                       {"pcm_ulaw.mov", "s16le"}};
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> expected = FfmpegPcm(Fx()[name], format);
    ASSERT_FALSE(expected.empty());
    ComPtr<IQuickTimeFile3> movie = Open(Fx()[name]);
    ASSERT_TRUE(movie);
    double end = 0;
    const std::vector<uint8_t> sound = ReadAllSound(movie.get(), 37.0, &end);
    EXPECT_TRUE(sound == expected) << sound.size() << " bytes against " << expected.size();
    double duration = 0;
    movie->get_audioDuration(&duration);
    EXPECT_NEAR(end, duration, 0.1);
  }
}

// 'NONE' sound (ffmpeg does not write it: a 'twos' or 'sowt' entry retyped) is big-endian at 16
// bits and unsigned at 8, as ffmpeg decodes it.
TEST_F(MovieFiles, NoneSoundMatchesFfmpeg) {
  REQUIRE_FIXTURES();
  const std::pair<const char*, const char*> cases[] = {{"pcm_s16be", "twos"}, {"pcm_s8", "sowt"}};
  TempDir dir;
  for (const auto& [codec, stored] : cases) {
    SCOPED_TRACE(codec);
    const std::string made = MadeMovie(std::string("none_") + codec + ".mov", Sound(1, 22050) + "-c:a " + codec);
    ASSERT_FALSE(made.empty());
    std::vector<uint8_t> bytes = ReadFile(made);
    const uint8_t* type = reinterpret_cast<const uint8_t*>(stored);
    auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    ASSERT_NE(at, bytes.end());
    std::copy_n("NONE", 4, at);
    const std::string path = dir.path() + "/" + codec + ".mov";
    WriteFile(path, bytes);
    const std::vector<uint8_t> expected = FfmpegPcm(path, "s16le");
    ASSERT_GT(expected.size(), 40000u);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    double end = 0;
    std::vector<uint8_t> sound = ReadAllSound(movie.get(), 37.0, &end);
    if (std::string(codec) == "pcm_s8") {
      // 8-bit sound as ffmpeg widens it: (value - 128) * 256.
      std::vector<uint8_t> wide;
      for (uint8_t v : sound) {
        const int16_t w = static_cast<int16_t>((int(v) - 128) * 256);
        wide.push_back(static_cast<uint8_t>(w & 0xFF));
        wide.push_back(static_cast<uint8_t>(w >> 8 & 0xFF));
      }
      sound = wide;
    }
    EXPECT_TRUE(sound == expected) << sound.size() << " bytes against " << expected.size();
  }
}

// After a seek (mode 0 to the time, mode 1 to the picture's key frame), with edit lists or
// without, the first block of sound says it is a discontinuity and the next does not, also
// where the sound's chunk begins before the time and its head is skipped.
TEST_F(MovieFiles, FirstSoundAfterASeekIsADiscontinuity) {
  REQUIRE_FIXTURES();
  for (const char* name : {"pcm_sowt.mov", "pcm_twos.mov", "pcm_in24.mov", "offset_audio.mov", "h264_aac.mp4"})
    for (LONG mode : {0, 1})
    for (bool edits : {true, false}) {
      ComPtr<IQuickTimeFile3> movie = Open(Fx()[name]);
      ASSERT_TRUE(movie);
      SetParam(movie.get(), u"EditListEnabled", edits);
      ASSERT_EQ(movie->put_SeekMode(mode), S_OK);
      double duration = 0;
      movie->get_audioDuration(&duration);
      for (double at : {0.0, 333.3, 650.0, 1250.0}) {
        // Past the end of the sound there is nothing to read.
        if (at + 40.0 > duration) continue;
        ASSERT_EQ(movie->Seek(at), S_OK);
        for (bool first : {true, false}) {
          ComPtr<IUnknown> block;
          ASSERT_EQ(movie->ReadAudio(20.0, block.put()), S_OK);
          ComPtr<IQXMediaData> m = block.As<IQXMediaData>();
          ASSERT_TRUE(m) << name << " mode " << mode << " edits " << edits << " at " << at
                         << (first ? " first" : " second") << ": no sound";
          VARIANT_BOOL d = VARIANT_FALSE;
          m->get_IsDiscontinuity(&d);
          EXPECT_EQ(d, first ? VARIANT_TRUE : VARIANT_FALSE)
              << name << " mode " << mode << " edits " << edits << " at " << at << (first ? " first" : " second");
        }
      }
    }
}

// H.264 with B-frames read without its edit list: presentation runs two frames past the sum of
// the frame durations. The duration is the end of the last presented frame (ffprobe's raw
// packets), and the clock stands there after the last frame, compressed or decoded; the frame
// rate and the bit rate are over the frame spacing, as ffprobe reports them for the stream.
TEST_F(MovieFiles, DelayedPresentationHasOneDuration) {
  REQUIRE_FIXTURES();
  const std::string path = Fx()["h264_aac.mp4"];
  const std::vector<Packet> raw = ProbePackets(path, 0, true);
  ASSERT_FALSE(raw.empty());
  double end = 0, sum = 0, bytes = 0;
  for (const Packet& p : raw) {
    end = std::max(end, p.pts + p.duration);
    sum += p.duration;
    bytes += p.size;
  }
  ASSERT_GT(end, sum + 1) << "the fixture delays its presentation";
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "decoded");
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    SetParam(movie.get(), u"EditListEnabled", false);
    double duration = 0;
    movie->get_videoDuration(&duration);
    EXPECT_NEAR(duration, end, 0.01);
    ComPtr<IUnknown> format;
    ASSERT_EQ(movie->get_videoFormat(format.put()), S_OK);
    ComPtr<IQXVideoFormat> video = format.As<IQXVideoFormat>();
    ASSERT_TRUE(video);
    double rate = 0;
    LONG bitrate = 0;
    video->get_FrameRate(&rate);
    video->get_Bitrate(&bitrate);
    const auto probe = ProbeStreams(path);
    const std::string fps = Value(probe, "streams.stream.0.avg_frame_rate");
    EXPECT_NEAR(rate, std::atof(fps.c_str()) / std::atof(fps.substr(fps.find('/') + 1).c_str()), 1e-6);
    EXPECT_NEAR(rate, raw.size() * 1000.0 / sum, 1e-6);
    EXPECT_NEAR(bitrate, std::atof(Value(probe, "streams.stream.0.bit_rate").c_str()), 1.0);
    EXPECT_NEAR(bitrate, bytes * 8000.0 / sum, 1.0);
    movie->put_CompressedVideo(compressed ? VARIANT_TRUE : VARIANT_FALSE);
    size_t frames = 0;
    for (;;) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      ++frames;
    }
    EXPECT_EQ(frames, raw.size());
    double now = 0;
    movie->get_videoCurrentTime(&now);
    EXPECT_NEAR(now, end, 0.01);
  }
}

// Sound stored as 32-bit floating point has no sample entry the reader takes: the movie opens
// with its picture only.
TEST_F(MovieFiles, FloatSoundIsNotATrack) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["pcm_fl32.mov"]);
  ASSERT_TRUE(movie);
  LONG audio = -1, video = -1;
  movie->get_audioTracksCount(&audio);
  movie->get_videoTracksCount(&video);
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(video, 1);
}

// AAC decodes to the sound ffmpeg decodes: the same length, and past the first frame (whose
// decoding the reader starts without the priming frame before it) the same samples within the
// rounding of the decoder.
TEST_F(MovieFiles, AacSoundMatchesFfmpeg) {
  REQUIRE_FIXTURES();
  const std::vector<uint8_t> expected = FfmpegPcm(Fx()["h264_aac.mp4"], "s16le");
  ASSERT_GT(expected.size(), 8192u);
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["h264_aac.mp4"]);
  ASSERT_TRUE(movie);
  double end = 0;
  const std::vector<uint8_t> sound = ReadAllSound(movie.get(), 25.0, &end);
  EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(expected.size()), 4.0 * 1024);
  const size_t n = std::min(sound.size(), expected.size()) / 2;
  double error = 0, energy = 0;
  for (size_t i = 2048 * 2; i < n; ++i) {
    const int a = static_cast<int16_t>(sound[2 * i] | sound[2 * i + 1] << 8);
    const int b = static_cast<int16_t>(expected[2 * i] | expected[2 * i + 1] << 8);
    error += double(a - b) * (a - b);
    energy += double(b) * b;
  }
  ASSERT_GT(energy, 0);
  EXPECT_LT(error / energy, 1e-4) << "signal to noise " << 10 * std::log10(energy / std::max(error, 1.0)) << " dB";
}

// AAC packets that do not decode (overwritten with 0xFF) near the start, in the middle and at
// the end: the sound after them keeps its time. From two packets after the damage on, every
// block holds the sound ffmpeg decodes at its time stamp from the undamaged file, and the track
// delivers as much sound as that file has.
TEST_F(MovieFiles, SoundAfterUndecodablePacketsKeepsItsTime) {
  REQUIRE_FIXTURES();
  const std::string source = Fx()["sound.m4a"];
  const std::vector<uint8_t> clean = FfmpegPcm(source, "s16le");
  ASSERT_GT(clean.size(), 100000u);
  const std::vector<Packet> packets = ProbePackets(source, 0, true);
  ASSERT_GT(packets.size(), 80u);
  const size_t count = packets.size();
  const std::pair<size_t, size_t> damages[] = {{1, 2}, {20, 23}, {count - 3, count}};
  size_t whole = 0;  // what our reader delivers of the undamaged file
  {
    ComPtr<IQuickTimeFile3> movie = Open(source);
    ASSERT_TRUE(movie);
    double end = 0;
    whole = ReadAllSound(movie.get(), 25.0, &end).size();
    EXPECT_NEAR(static_cast<double>(whole), static_cast<double>(clean.size()), 4.0 * 1024);
  }
  TempDir dir;
  for (const auto& [from, to] : damages) {
    SCOPED_TRACE("packets " + std::to_string(from) + " to " + std::to_string(to - 1));
    std::vector<uint8_t> bytes = ReadFile(source);
    for (size_t p = from; p < to; ++p)
      std::fill_n(bytes.begin() + static_cast<long>(packets[p].pos), packets[p].size, uint8_t{0xFF});
    const std::string path = dir.path() + "/damaged.m4a";
    WriteFile(path, bytes);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    // Where the sound is whole again, on the edit list's time line (the first packet's time
    // there is 0): two packets after the damage.
    const double mended = to + 2 < count ? packets[to + 2].pts - packets[1].pts + packets[1].duration : 1e9;
    double end = 0, error = 0, energy = 0;
    size_t delivered = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      ComPtr<IUnknown> block;
      ASSERT_EQ(movie->ReadAudio(25.0, block.put()), S_OK);
      if (!block) break;
      const double stamp = TimeOf(block.get());
      EXPECT_NEAR(stamp, end, 0.05) << "blocks follow each other";
      end = stamp + DurationOf(block.get());
      const std::vector<uint8_t> s = SoundOf(block.get());
      delivered += s.size();
      if (stamp < mended) continue;
      // Sample frames of 4 bytes (16-bit stereo) from the stamp's frame on.
      const size_t first = static_cast<size_t>(std::llround(stamp * 44.1)) * 4;
      for (size_t i = 0; i + 1 < s.size() && first + i + 1 < clean.size(); i += 2) {
        const int a = static_cast<int16_t>(s[i] | s[i + 1] << 8);
        const int b = static_cast<int16_t>(clean[first + i] | clean[first + i + 1] << 8);
        error += double(a - b) * (a - b);
        energy += double(b) * b;
      }
    }
    EXPECT_EQ(delivered, whole);
    if (mended < 1e9) {
      ASSERT_GT(energy, 0);
      EXPECT_LT(error / energy, 1e-4) << "signal to noise " << 10 * std::log10(energy / std::max(error, 1.0)) << " dB";
    }
  }
}

// MPEG audio in an MP4 'mp4a' (object types 0x6B and 0x69, no decoder-specific info, as ffmpeg
// writes them) decodes to the sound ffmpeg decodes from the same file.
TEST_F(MovieFiles, MpegAudioInMp4MatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  struct Case {
    const char* codec;
    const char* options;
    int channels;
  };
  const Case cases[] = {{"libmp3lame", "-b:a 128k", 2}, {"mp2", "-b:a 192k", 2}, {"libmp3lame", "-b:a 64k", 1},
                        {"mp2", "-b:a 96k", 1}};
  for (const auto& [codec, options, channels] : cases) {
    SCOPED_TRACE(std::string(codec) + ", " + std::to_string(channels) + " channels");
    const std::string path = MadeMovie(std::string(codec) + "_" + std::to_string(channels) + ".mp4",
                                       Sound(2, 48000, channels) + "-c:a " + codec + " " + options);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Value(ProbeStreams(path), "streams.stream.0.channels"), std::to_string(channels));
    const std::vector<uint8_t> expected = FfmpegPcm(path, "s16le");
    ASSERT_GT(expected.size(), 100000u);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    ComPtr<IUnknown> format;
    ASSERT_EQ(movie->get_audioFormat(format.put()), S_OK);
    LONG formatChannels = 0;
    ASSERT_TRUE(format.As<IQXAudioFormat>());
    format.As<IQXAudioFormat>()->get_Channels(&formatChannels);
    EXPECT_EQ(formatChannels, channels);
    double end = 0;
    const std::vector<uint8_t> sound = ReadAllSound(movie.get(), 25.0, &end);
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(expected.size()), 4.0 * 1152 * 2 * channels);
    const size_t n = std::min(sound.size(), expected.size()) / 2;
    double error = 0, energy = 0;
    for (size_t i = 4096; i < n; ++i) {
      const int a = static_cast<int16_t>(sound[2 * i] | sound[2 * i + 1] << 8);
      const int b = static_cast<int16_t>(expected[2 * i] | expected[2 * i + 1] << 8);
      error += double(a - b) * (a - b);
      energy += double(b) * b;
    }
    ASSERT_GT(energy, 0);
    EXPECT_LT(error / energy, 1e-4) << "signal to noise " << 10 * std::log10(energy / std::max(error, 1.0)) << " dB";
  }
}

// An audio track that starts half a second late holds silence there, then the sound.
TEST_F(MovieFiles, EmptyEditGivesSilence) {
  REQUIRE_FIXTURES();
  ComPtr<IQuickTimeFile3> movie = Open(Fx()["offset_audio.mov"]);
  ASSERT_TRUE(movie);
  LONG rate = 0;
  ComPtr<IUnknown> format;
  ASSERT_EQ(movie->get_audioFormat(format.put()), S_OK);
  ComPtr<IQXAudioFormat> audio = format.As<IQXAudioFormat>();
  ASSERT_TRUE(audio);
  audio->get_SampleRate(&rate);
  double end = 0;
  const std::vector<uint8_t> sound = ReadAllSound(movie.get(), 30.0, &end);
  const std::vector<uint8_t> media = FfmpegPcm(Fx()["offset_audio.mov"], "s16le");
  const size_t silent = static_cast<size_t>(rate) / 2 * 4;  // 0.5 s of 16-bit stereo
  ASSERT_GT(sound.size(), silent + 4096);
  for (size_t i = 0; i < silent; ++i) ASSERT_EQ(sound[i], 0) << "byte " << i;
  bool loud = false;
  for (size_t i = silent; i < silent + 4096; ++i) loud = loud || sound[i] != 0;
  EXPECT_TRUE(loud);
  EXPECT_NEAR(end, 2000.0, 30.0);
}

// ---- streams and brands -------------------------------------------------------------------------
TEST_F(MovieFiles, StreamsAndBrandsMatchTheOracles) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("mediainfo");
  const std::map<std::string, LONG> brands = {{"isom", 31}, {"mp41", 31}, {"mp42", 32}, {"qt", 12},
                                              {"3gp4", 21}, {"3gp5", 22}, {"3g2a", 24}, {"3gp6", 26}};
  for (const char* name : {"h264_aac.mp4", "clip.3gp", "clip.3g2", "clip.f4v", "pcm_sowt.mov", "mpeg4.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = Fx()[name];
    std::string brand = Oracle(path, "mediainfo --Inform='General;%CodecID%' " + Quote(path));
    brand = brand.substr(0, brand.find_first_of(" \n"));
    const auto it = brands.find(brand);
    const LONG expectedType = it == brands.end() ? 11 : it->second;
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    LONG type = 0;
    ASSERT_EQ(movie->get_FileType(&type), S_OK);
    EXPECT_EQ(type, expectedType) << "major brand " << brand;

    const auto probe = ProbeStreams(path);
    ComPtr<IUnknown> vf;
    ASSERT_EQ(movie->get_videoFormat(vf.put()), S_OK);
    ComPtr<IQXVideoFormat> video = vf.As<IQXVideoFormat>();
    ASSERT_TRUE(video);
    LONG w = 0, h = 0;
    double rate = 0, duration = 0;
    video->get_Width(&w);
    video->get_Height(&h);
    video->get_FrameRate(&rate);
    movie->get_videoDuration(&duration);
    EXPECT_EQ(w, std::atoi(Value(probe, "streams.stream.0.width").c_str()));
    EXPECT_EQ(h, std::atoi(Value(probe, "streams.stream.0.height").c_str()));
    const std::string fps = Value(probe, "streams.stream.0.avg_frame_rate");
    const double expectedRate = std::atof(fps.c_str()) / std::atof(fps.substr(fps.find('/') + 1).c_str());
    EXPECT_NEAR(rate, expectedRate, 0.05);
    // Without an edit list the pictures begin at their first composition time.
    const double start = std::atof(Value(probe, "streams.stream.0.start_time").c_str());
    EXPECT_NEAR(duration, (start + std::atof(Value(probe, "streams.stream.0.duration").c_str())) * 1000.0, 1.0);
    if (Value(probe, "streams.stream.1.codec_type") == "audio") {
      ComPtr<IUnknown> af;
      ASSERT_EQ(movie->get_audioFormat(af.put()), S_OK);
      ComPtr<IQXAudioFormat> audio = af.As<IQXAudioFormat>();
      ASSERT_TRUE(audio);
      LONG sampleRate = 0, channels = 0;
      audio->get_SampleRate(&sampleRate);
      audio->get_Channels(&channels);
      EXPECT_EQ(sampleRate, std::atoi(Value(probe, "streams.stream.1.sample_rate").c_str()));
      EXPECT_EQ(channels, std::atoi(Value(probe, "streams.stream.1.channels").c_str()));
    }
  }
}

// ---- tags, cover and chapters -------------------------------------------------------------------
std::string AtomicParsleyValue(const std::string& listing, const std::string& atom) {
  const std::string key = "Atom \"" + atom + "\" contains: ";
  const auto at = listing.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return listing.substr(start, listing.find('\n', start) - start);
}

std::string Text(IQXExtraData* extra, HRESULT (IQXExtraData::*get)(BSTR*)) {
  qxcom::Bstr b;
  (extra->*get)(b.out());
  return b.utf8();
}

TEST_F(MovieFiles, TagsAndCoverMatchAtomicParsley) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("AtomicParsley");
  const std::string path = Fx()["tagged.mp4"];
  const std::string listing = Oracle(path, "AtomicParsley " + Quote(path) + " -t");
  ComPtr<IQXExtraData> extra = ExtraOf(path);
  ASSERT_TRUE(extra);
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Title), AtomicParsleyValue(listing, "\xC2\xA9nam"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Artist), AtomicParsleyValue(listing, "\xC2\xA9" "ART"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Album), AtomicParsleyValue(listing, "\xC2\xA9" "alb"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Comments), AtomicParsleyValue(listing, "\xC2\xA9" "cmt"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Genre), AtomicParsleyValue(listing, "\xC2\xA9" "gen"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_EncodedBy), AtomicParsleyValue(listing, "\xC2\xA9too"));
  EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Title), "Test Title");
  LONG year = 0, track = 0;
  extra->get_Year(&year);
  extra->get_Track(&track);
  EXPECT_EQ(year, std::atoi(AtomicParsleyValue(listing, "\xC2\xA9" "day").c_str()));
  EXPECT_EQ(year, 2009);
  const std::string trkn = AtomicParsleyValue(listing, "trkn");
  EXPECT_EQ(track, std::atoi(trkn.c_str()));
  EXPECT_EQ(track, 300) << "all 16 bits of the track number";

  // The cover holds the picture ffmpeg decodes from the PNG.
  ComPtr<IPictureDisp> picture;
  ASSERT_EQ(extra->get_Picture(picture.put()), S_OK);
  ASSERT_TRUE(picture);
  qxcom::Bitmap bitmap;
  ASSERT_EQ(qxcom::DecodePicture(picture.get(), &bitmap), S_OK);
  const std::vector<uint8_t> rgb = FfmpegRaw(Fx()["cover.png"], "-f rawvideo -pix_fmt rgb24");
  ASSERT_EQ(bitmap.width, 32);
  ASSERT_EQ(bitmap.height, 24);
  ASSERT_EQ(rgb.size(), 32u * 24 * 3);
  for (size_t i = 0; i < 32 * 24; ++i) {
    ASSERT_EQ(bitmap.pixels[i * 4 + 2], rgb[i * 3]) << "pixel " << i;
    ASSERT_EQ(bitmap.pixels[i * 4 + 1], rgb[i * 3 + 1]) << "pixel " << i;
    ASSERT_EQ(bitmap.pixels[i * 4 + 0], rgb[i * 3 + 2]) << "pixel " << i;
  }
}

// The movie with a second 'udta' at the end of its header, whose item list holds `covers`
// (each a 'covr' of JPEG data); the last user data read wins.
std::string WithCovers(const std::string& from, const std::string& to, const std::vector<std::vector<uint8_t>>& covers) {
  const std::vector<uint8_t> file = ReadFile(from);
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  AtomNode* moov = nullptr;
  for (AtomNode& n : top)
    if (n.type == T("moov")) moov = &n;
  EXPECT_TRUE(moov && &top.back() == moov) << "the movie header stands behind the media data";
  if (!moov) return {};
  std::vector<uint8_t> items;
  for (const std::vector<uint8_t>& jpeg : covers) {
    AtomNode covr;
    covr.type = T("covr");
    covr.container = true;
    std::vector<uint8_t> data = {0, 0, 0, 13, 0, 0, 0, 0};
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    covr.children.push_back(Leaf(T("data"), data));
    WriteAtom(covr, &items);
  }
  AtomNode ilst = Leaf(T("ilst"), items);
  std::vector<uint8_t> meta(4, 0);
  std::vector<uint8_t> handler(8, 0);
  for (char c : std::string("mdir")) handler.push_back(uint8_t(c));
  handler.resize(handler.size() + 12, 0);
  WriteAtom(Leaf(T("hdlr"), handler), &meta);
  WriteAtom(ilst, &meta);
  AtomNode udta;
  udta.type = T("udta");
  udta.container = true;
  udta.children.push_back(Leaf(T("meta"), meta));
  moov->children.push_back(udta);
  WriteFile(to, WriteAtoms(top));
  return to;
}

TEST_F(MovieFiles, OnlyTheWinningCoverIsDecodedWhenAskedFor) {
  REQUIRE_FIXTURES();
  // Five JPEGs of 140 bytes or so, each claiming 16384 x 4096 pixels (a quarter of a gigabyte
  // as a bitmap) without the data: opening keeps their bytes, and the last one, asked for, is
  // refused at once.
  TempDir dir;
  const std::vector<uint8_t> liar = CoverJpeg(16384, 4096, true);
  ASSERT_LT(liar.size(), 700u);
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> covers;
    LONG width;  // of the picture handed out; 0 for none
  } cases[] = {
      {"five false covers", {liar, liar, liar, liar, liar}, 0},
      {"a real cover behind them", {liar, liar, liar, liar, liar, CoverJpeg(16, 8, false)}, 16},
      {"a false cover behind a real one", {CoverJpeg(16, 8, false), liar}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IQXExtraData> extra = ExtraOf(WithCovers(Fx()["tagged.mp4"], dir.path() + "/covers.mp4", c.covers));
    ASSERT_TRUE(extra);
    ComPtr<IPictureDisp> picture;
    ASSERT_EQ(extra->get_Picture(picture.put()), S_OK);
    LONG width = 0;
    if (picture) picture->get_Width(&width);
    EXPECT_EQ(width, c.width);
  }
}

// A real cover of the largest size the JPEG decoder takes, 16384 x 4096, in 131 KB (a DC scan
// of one bit a block): the picture keeps the one BMP file it was decoded into, mid grey.
TEST_F(MovieFiles, ALargeCoverIsDecodedIntoItsPicture) {
  REQUIRE_FIXTURES();
  TempDir dir;
  const std::vector<uint8_t> cover = qxtest::HandJpeg(16384, 4096, true, 0, true);
  ASSERT_LT(cover.size(), 132000u);
  ComPtr<IQXExtraData> extra = ExtraOf(WithCovers(Fx()["tagged.mp4"], dir.path() + "/cover.mp4", {cover}));
  ASSERT_TRUE(extra);
  ComPtr<IPictureDisp> picture;
  ASSERT_EQ(extra->get_Picture(picture.put()), S_OK);
  ASSERT_TRUE(picture);
  LONG width = 0, height = 0;
  picture->get_Width(&width);
  picture->get_Height(&height);
  EXPECT_EQ(width, 16384);
  EXPECT_EQ(height, 4096);
  SAFEARRAY* data = nullptr;
  ASSERT_EQ(picture->get_Data(&data), S_OK);
  const auto* bmp = static_cast<const uint8_t*>(data->pvData);
  EXPECT_EQ(data->rgsabound[0].cElements, 54u + 16384u * 3 * 4096);
  EXPECT_EQ(bmp[28], 24);
  for (const size_t at : {size_t{54}, size_t{54} + 16384 * 3 * 2048 + 777, size_t{data->rgsabound[0].cElements} - 1})
    EXPECT_EQ(bmp[at], 128) << at;
  SafeArrayDestroy(data);
}

// Chapters become markers, in an MP4 with its tags and in a QuickTime movie whose chapter text
// track stands without an item list.
TEST_F(MovieFiles, ChaptersBecomeMarkers) {
  REQUIRE_FIXTURES();
  const std::string mov = MadeMovie("chapters.mov", Video(2) + "-i " + Quote(Fx()["chapters.txt"]) +
                                                        " -map 0:v -map_chapters 1 -c:v libx264 -preset veryfast");
  ASSERT_FALSE(mov.empty());
  for (const std::string& path : {Fx()["chapters.mp4"], mov}) {
    SCOPED_TRACE(path);
    const auto probe = ProbeStreams(path);
    ComPtr<IQuickTimeFile3> movie = Open(path);
    ASSERT_TRUE(movie);
    ComPtr<IUnknown> object;
    ASSERT_EQ(movie->get_ExtraData(object.put()), S_OK);
    ComPtr<IQXExtraData> extra = object.As<IQXExtraData>();
    ASSERT_TRUE(extra);
    if (path != mov) {
      EXPECT_EQ(Text(extra.get(), &IQXExtraData::get_Title), "Chaptered");
    }
    LONG count = 0;
    extra->get_MarkerCount(&count);
    ASSERT_EQ(count, 2);
    for (LONG i = 0; i < count; ++i) {
      const std::string key = "chapters.chapter." + std::to_string(i) + ".";
      double position = 0, length = 0;
      qxcom::Bstr label, note;
      ASSERT_EQ(extra->GetMarker(i, &position, &length, label.out(), note.out()), S_OK);
      const double start = std::atof(Value(probe, key + "start_time").c_str()) * 1000.0;
      const double end = std::atof(Value(probe, key + "end_time").c_str()) * 1000.0;
      EXPECT_NEAR(position, start, 1.0);
      EXPECT_NEAR(position + length, end, 1.0);
      EXPECT_EQ(label.utf8(), Value(probe, key + "tags.title"));
    }
  }
}

// ---- subtitles ----------------------------------------------------------------------------------
LONG DroppedTexts(IQuickTimeFile3* movie) {
  qxcom::Bstr name(u"DroppedTexts");
  VARIANT v{};
  v.vt = VT_EMPTY;
  EXPECT_EQ(movie->GetAddParam(name.get(), &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  return v.vt == VT_I4 ? v.lVal : -1;
}

// A movie with more subtitles than the reader keeps (270,000 cues of 20 ms) opens; its picture
// reads as ffprobe reads it, and the caller learns how many texts were left out.
TEST_F(MovieFiles, TooManyTextsAreCutNotTheMovie) {
  REQUIRE_FIXTURES();
  // The cues of 20 ms each written by awk, then the movie made of them; once per build tree.
  const std::string path = qxtest::MadeFile(
      "many_texts.mp4",
      "awk 'BEGIN { for (i = 0; i < 270000; ++i) { a = i * 20; b = a + 20;"
      " printf \"%d\\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\\nx\\n\\n\", i + 1,"
      " a / 3600000, a / 60000 % 60, a / 1000 % 60, a % 1000, b / 3600000, b / 60000 % 60, b / 1000 % 60, b % 1000 } }'"
      " > many.srt && " + std::string(kFfmpeg) + "-f lavfi -i color=c=black:s=16x16:r=1:d=5400 -i many.srt"
      " -map 0:v -map 1:s -c:v libx264 -preset ultrafast -g 250 -c:s mov_text many_texts.mp4");
  ASSERT_FALSE(path.empty());
  const std::vector<Packet> video = ProbePackets(path, 0, false), texts = ProbePackets(path, 1, true);
  ASSERT_EQ(video.size(), 5400u);
  const auto withText = std::count_if(texts.begin(), texts.end(), [](const Packet& p) { return p.size > 0; });
  ASSERT_GT(withText, 270000);
  constexpr long kKeptTexts = 1 << 18;  // what the reader keeps of one movie's texts

  HRESULT hr = E_FAIL;
  ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_TRUE(movie);
  LONG count = 0;
  movie->get_videoTracksCount(&count);
  EXPECT_EQ(count, 1);
  movie->get_dataTracksCount(&count);
  EXPECT_EQ(count, 1) << "the text track stays, with the texts it could keep";
  EXPECT_EQ(DroppedTexts(movie.get()), withText - kKeptTexts);
  double duration = 0;
  movie->get_videoDuration(&duration);
  EXPECT_NEAR(duration, video.back().pts + video.back().duration, 1.0);
  SetParam(movie.get(), u"EditListEnabled", false);
  ASSERT_EQ(movie->put_CompressedVideo(VARIANT_TRUE), S_OK);
  for (size_t i = 0; i < 10; ++i) {
    ComPtr<IUnknown> frame;
    ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
    ASSERT_TRUE(frame);
    EXPECT_EQ(static_cast<uint32_t>(DataOf(frame.get()).size), video[i].size) << i;
  }
  // A movie with few texts keeps them all.
  ComPtr<IQuickTimeFile3> few = Open(Fx()["subtitles.mp4"]);
  ASSERT_TRUE(few);
  EXPECT_EQ(DroppedTexts(few.get()), 0);
}

TEST_F(MovieFiles, SubtitlesAreDrawnIntoTheirFrames) {
  REQUIRE_FIXTURES();
  const std::string path = Fx()["subtitles.mp4"];
  auto pictures = [&](bool draw) {
    std::vector<std::pair<double, std::vector<uint8_t>>> out;
    ComPtr<IQuickTimeFile3> movie = Open(path);
    EXPECT_TRUE(movie);
    if (!movie) return out;
    LONG texts = 0;
    movie->get_dataTracksCount(&texts);
    EXPECT_EQ(texts, 1);
    if (draw) {
      EXPECT_EQ(movie->put_dataTrackNumber(0), S_OK);
    }
    for (;;) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      out.emplace_back(TimeOf(frame.get()), PictureBytes(frame.get()));
    }
    return out;
  };
  const auto plain = pictures(false), drawn = pictures(true);
  ASSERT_EQ(plain.size(), drawn.size());
  ASSERT_EQ(plain.size(), 50u);
  int changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const double t = plain[i].first;
    const bool shown = (t >= 200 && t < 900) || (t >= 1200 && t < 1800);
    const bool differs = plain[i].second != drawn[i].second;
    EXPECT_EQ(differs, shown) << "frame at " << t << " ms";
    changed += differs;
    if (differs) {
      // Only the lower part of the picture holds the text.
      const size_t topHalf = 160 * 60;
      EXPECT_TRUE(std::equal(plain[i].second.begin(), plain[i].second.begin() + topHalf, drawn[i].second.begin()));
    }
  }
  EXPECT_GT(changed, 20);
}

}  // namespace
}  // namespace movietest
