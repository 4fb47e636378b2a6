// Movies written from uncompressed pictures and PCM, encoded by the family's codec components:
// ffprobe names the streams and counts their frames, ffmpeg decodes them without a complaint.
#include <cmath>
#include <cstring>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "reader/atoms.h"

namespace movietest {
namespace {

constexpr LONG kW = 64, kH = 48;
constexpr int kPictures = 25, kRate = 44100, kChannels = 2;

ComPtr<IUnknown> Picture(int index, LONG width = kW, LONG height = kH, double time = -1, double duration = 40.0) {
  ComPtr<IQXUncompressedVideoFrame> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &f), S_OK);
  if (!f) return {};
  f->put_Width(width);
  f->put_Height(height);
  f->put_ColorSpace(QX_CS_PLANAR420);
  f->SetDefaultStrides();
  EXPECT_EQ(f->AllocateBuffer(0), S_OK);
  for (LONG p = 0; p < 3; ++p) {
    BYTE* plane = nullptr;
    LONG stride = 0;
    f->get_Plane(p, &plane);
    f->get_Stride(p, &stride);
    const LONG rows = p ? height / 2 : height, cols = p ? width / 2 : width;
    for (LONG y = 0; y < rows && plane; ++y)
      for (LONG x = 0; x < cols; ++x) plane[y * stride + x] = static_cast<BYTE>(p ? 128 : (x + y + index * 4) & 0xFF);
  }
  f->put_TimeStamp(time < 0 ? index * 40.0 : time);
  f->put_Duration(duration);
  return f.As<IUnknown>();
}

// `frames` of a 440 Hz tone, 16-bit stereo at 44100 Hz, behind its wave format header.
ComPtr<IUnknown> Tone(int first, int frames) {
  std::vector<uint8_t> bytes = QxPcmWaveHeader(kRate, kChannels, 16, 0);
  for (int i = first; i < first + frames; ++i) {
    const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
    for (int c = 0; c < kChannels; ++c) {
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  ComPtr<IQXAudioData> a = AudioSampleOf(bytes);
  if (!a) return {};
  a->put_TimeStamp(first * 1000.0 / kRate);
  return a.As<IUnknown>();
}

struct EncodeCase {
  LONG fileType;
  const char* ext;
  const char* fcc;          // the video format's code
  const char* videoCodec;   // ffprobe's name
  LONG audioTag;
  const char* audioCodec;
  // The sample frames of one coded frame of the sound and the encoder's delay in front of the
  // sound (AAC encoders put one frame of 1024 before it, LAME 576 + 529 samples).
  int codedFrame = 1, delay = 0;
  LONG channels = kChannels;  // of the stored sound (the input is stereo)
  // Run in the long run only: CI runs one row of each audio codec and video codec, in each kind
  // of file (these rows repeat one of them in another file type or channel count).
  bool longOnly = false;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << c.ext << ' ' << c.fcc << ' ' << c.audioCodec << ' ' << c.channels;
}

class MovieEncoding : public MovieTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(MovieEncoding, PicturesAndSoundAreEncodedIntoTheTracks) {
  const EncodeCase& c = GetParam();
  if (c.longOnly && !LongCases()) GTEST_SKIP() << "in the long run (CLIPWAVE_LONG=1)";
  TempDir dir;
  const std::string path = dir.path() + "/out." + c.ext;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_TRUE(w);
  ASSERT_EQ(w->put_FileType(c.fileType), S_OK);
  ComPtr<IQXVideoFormat> video;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &video), S_OK);
  video->put_fccHandler(static_cast<ULONG>(c.fcc[0] | c.fcc[1] << 8 | c.fcc[2] << 16 | c.fcc[3] << 24));
  video->put_Width(kW);
  video->put_Height(kH);
  video->put_FrameRate(25);
  video->put_Bitrate(300000);
  ASSERT_EQ(w->put_videoFormat(video.get()), S_OK);
  ComPtr<IQXAudioFormat> audio;
  ASSERT_EQ(qxcom::CreateInstance(c.audioTag == QX_WAVE_AAC ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXAudioFormat, &audio),
            S_OK);
  audio->put_FormatTag(c.audioTag);
  audio->put_SampleRate(kRate);
  audio->put_Channels(c.channels);
  audio->put_SampleSize(16);
  audio->put_Bitrate(128000);
  ASSERT_EQ(w->put_audioFormat(audio.get()), S_OK);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
  // One second: a picture, then 40 ms of sound.
  const int perPicture = kRate / 25;
  for (int i = 0; i < kPictures; ++i) {
    ASSERT_EQ(w->WriteVideo(Picture(i).get()), S_OK) << i;
    ASSERT_EQ(w->WriteAudio(Tone(i * perPicture, perPicture).get()), S_OK) << i;
  }
  ASSERT_EQ(w->CloseFile(), S_OK);

  const auto probe = ProbeStreams(path);
  EXPECT_EQ(Value(probe, "streams.stream.0.codec_type"), "video");
  EXPECT_EQ(Value(probe, "streams.stream.0.codec_name"), c.videoCodec);
  EXPECT_EQ(Value(probe, "streams.stream.0.width"), std::to_string(kW));
  EXPECT_EQ(Value(probe, "streams.stream.0.nb_frames"), std::to_string(kPictures));
  EXPECT_NEAR(std::stod("0" + Value(probe, "streams.stream.0.duration")), 1.0, 0.001);
  EXPECT_EQ(Value(probe, "streams.stream.1.codec_type"), "audio");
  EXPECT_EQ(Value(probe, "streams.stream.1.codec_name"), c.audioCodec);
  EXPECT_EQ(Value(probe, "streams.stream.1.sample_rate"), std::to_string(kRate));
  EXPECT_EQ(Value(probe, "streams.stream.1.channels"), std::to_string(c.channels));
  const long audioFrames = std::stol("0" + Value(probe, "streams.stream.1.nb_frames"));
  if (c.audioTag == QX_WAVE_AAC) {
    // 1024 samples a packet: the encoder's first frame, then every sample written, the last
    // frame filled up.
    EXPECT_EQ(audioFrames, (kRate + 1024 + 1023) / 1024);
  } else if (c.audioTag == QX_WAVE_PCM) {
    EXPECT_EQ(audioFrames, kRate);
  }
  // The stored sound covers every sample written (after the encoder's delay), and its last
  // coded frame is the only one short of sound.
  const double seconds = std::stod("0" + Value(probe, "streams.stream.1.duration"));
  EXPECT_GE(seconds * kRate, kRate + c.delay - 0.5);
  EXPECT_LT(seconds * kRate, kRate + c.delay + c.codedFrame);
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0 -f null - 2>&1"), "");
  // Decoded by ffmpeg, the tone is there to its last 20 ms.
  const std::string pcm = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a -ac 1 -f s16le -");
  const size_t end = static_cast<size_t>(c.delay + kRate), span = kRate / 50;
  ASSERT_GE(pcm.size() / 2, end);
  double energy = 0;
  for (size_t i = end - span; i < end; ++i) {
    int16_t v = 0;
    std::memcpy(&v, pcm.data() + i * 2, 2);
    energy += static_cast<double>(v) * v;
  }
  EXPECT_GT(std::sqrt(energy / span), 3000.0);  // the tone's is 8000 / sqrt(2)
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieEncoding,
    ::testing::Values(EncodeCase{32, "mp4", "H264", "h264", QX_WAVE_AAC, "aac", 1024, 1024},
                      EncodeCase{32, "mp4", "XVID", "mpeg4", QX_WAVE_AAC, "aac", 1024, 1024, kChannels, true},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_PCM, "pcm_s16le"},
                      EncodeCase{11, "mov", "mp4v", "mpeg4", QX_WAVE_AAC, "aac", 1024, 1024},
                      EncodeCase{21, "3gp", "avc1", "h264", QX_WAVE_AAC, "aac", 1024, 1024},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_ALAW, "pcm_alaw", 1, 0, kChannels, true},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_MULAW, "pcm_mulaw", 1, 0, 1},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_IMA_ADPCM_QT, "adpcm_ima_qt", 64},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_IMA_ADPCM_QT, "adpcm_ima_qt", 64, 0, 1, true},
                      EncodeCase{11, "mov", "avc1", "h264", QX_WAVE_MPEGLAYER3, "mp3", 1152, 1105}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) {
      return std::string(info.param.ext) + "_" + info.param.videoCodec + "_" + info.param.audioCodec + "_" +
             std::to_string(info.param.channels) + "ch_" + std::to_string(info.index);
    });

// AudioCompress:: parameters reach the track's converter: a volume halves the tone in PCM, IMA
// and MP3 alike, and an MP3 bit rate overrides the format's, as ffmpeg and ffprobe read the file
// back. Names or values the converter does not take change nothing.
struct Written {
  double rms = 0;
  long bitrate = 0;
  double seconds = 0, decodedSeconds = 0;  // the track's duration, and that of its sound
};
class AudioCompress : public MovieTest {
 protected:
  // `early`: the parameters are given before CreateVideoFile.
  Written WriteSound(const std::string& path, LONG tag, std::vector<std::pair<const char16_t*, qxcom::Variant>> params,
                     LONG fileType = 11, bool early = false);
};

Written AudioCompress::WriteSound(const std::string& path, LONG tag,
                                  std::vector<std::pair<const char16_t*, qxcom::Variant>> params, LONG fileType,
                                  bool early) {
  Written out;
  ComPtr<IQuickTimeFile3> w = NewFile();
  EXPECT_TRUE(w);
  if (!w) return out;
  EXPECT_EQ(w->put_FileType(fileType), S_OK);
  ComPtr<IQXAudioFormat> audio;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &audio), S_OK);
  audio->put_FormatTag(tag);
  audio->put_SampleRate(kRate);
  audio->put_Channels(kChannels);
  audio->put_SampleSize(16);
  audio->put_Bitrate(128000);
  w->put_audioTrackNumber(0);
  EXPECT_EQ(w->put_audioFormat(audio.get()), S_OK);
  auto give = [&] {
    for (auto& [n, v] : params) {
      qxcom::Bstr key(std::u16string(u"AudioCompress::") + n);
      EXPECT_EQ(w->SetAddParam(key.get(), v), S_OK);
    }
  };
  if (early) give();
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  EXPECT_EQ(w->CreateVideoFile(name.get()), S_OK);
  if (!early) give();
  const int part = kRate / 10;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(w->WriteAudio(Tone(i * part, part).get()), S_OK) << i;
  // While writing, the data track number selects an audio track's time.
  double audioTime = -1, dataTime = -1;
  EXPECT_EQ(w->get_audioCurrentTime(&audioTime), S_OK);
  EXPECT_GT(audioTime, 0);
  EXPECT_EQ(w->put_dataTrackNumber(0), S_OK);
  EXPECT_EQ(w->get_dataCurrentTime(&dataTime), S_OK);
  EXPECT_EQ(dataTime, audioTime);
  EXPECT_EQ(w->put_dataTrackNumber(1), S_OK);
  EXPECT_EQ(w->get_dataCurrentTime(&dataTime), S_FALSE) << "no second audio track";
  EXPECT_EQ(w->CloseFile(), S_OK);
  const std::string pcm = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a -ac 1 -f s16le -");
  // The middle second, away from the encoder's delay and padding.
  const size_t from = kRate / 2, to = std::min(pcm.size() / 2, from + kRate);
  double energy = 0;
  for (size_t i = from; i < to; ++i) {
    int16_t v = 0;
    std::memcpy(&v, pcm.data() + i * 2, 2);
    energy += static_cast<double>(v) * v;
  }
  out.rms = to > from ? std::sqrt(energy / static_cast<double>(to - from)) : 0;
  const auto probed = ProbeStreams(path);
  out.bitrate = std::stol("0" + Value(probed, "streams.stream.0.bit_rate"));
  out.seconds = std::atof(Value(probed, "streams.stream.0.duration").c_str());
  out.decodedSeconds = static_cast<double>(pcm.size() / 2) / kRate;
  return out;
}

qxcom::Variant Double(double d) {
  qxcom::Variant v;
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}
qxcom::Variant Long(LONG l) {
  qxcom::Variant v;
  v.vt = VT_I4;
  v.lVal = l;
  return v;
}

TEST_F(AudioCompress, ParametersTakeEffect) {
  TempDir dir;
  for (const LONG tag : {LONG{QX_WAVE_PCM}, LONG{QX_WAVE_IMA_ADPCM_QT}, LONG{QX_WAVE_MPEGLAYER3}}) {
    const std::string base = dir.path() + "/" + std::to_string(tag);
    const Written plain = WriteSound(base + "-plain.mov", tag, {});
    ASSERT_GT(plain.rms, 4000) << tag;  // the tone's is 8000 / sqrt(2)
    const Written half = WriteSound(base + "-half.mov", tag, {{u"Volume", Double(0.5)}});
    EXPECT_NEAR(half.rms / plain.rms, 0.5, 0.03) << tag;
    // Refused: an unknown name, a volume out of range, a bit rate out of range. The converter
    // checks them alike for every tag: CI writes them into the MP3 track, which takes a bit rate.
    if (tag != QX_WAVE_MPEGLAYER3 && !LongCases()) continue;
    const Written same = WriteSound(base + "-same.mov", tag,
                                    {{u"Loudness", Double(0.5)}, {u"Volume", Double(-1)}, {u"Bitrate", Long(5)}});
    EXPECT_NEAR(same.rms / plain.rms, 1.0, 0.01) << tag;
    EXPECT_NEAR(static_cast<double>(same.bitrate), static_cast<double>(plain.bitrate), plain.bitrate * 0.02) << tag;
  }
  const Written mp3 = WriteSound(dir.path() + "/64k.mov", QX_WAVE_MPEGLAYER3, {{u"Bitrate", Long(64000)}});
  EXPECT_NEAR(mp3.bitrate, 64000, 3000);
  // The tables count the stream's own packets: the track lasts as long as its sound.
  EXPECT_NEAR(mp3.seconds, mp3.decodedSeconds, 0.03);
  const Written plain = WriteSound(dir.path() + "/128k.mov", QX_WAVE_MPEGLAYER3, {});
  EXPECT_NEAR(plain.bitrate, 128000, 6000);
  // Given before CreateVideoFile, the parameters outlast the track's new description for the
  // file type, in either kind of file.
  for (const LONG fileType : {11, 32}) {
    const Written early = WriteSound(dir.path() + "/early" + std::to_string(fileType) + ".mp4", QX_WAVE_MPEGLAYER3,
                                     {{u"Bitrate", Long(64000)}, {u"Volume", Double(0.5)}}, fileType, true);
    EXPECT_NEAR(early.bitrate, 64000, 3000) << fileType;
    EXPECT_NEAR(early.rms / plain.rms, 0.5, 0.05) << fileType;
    EXPECT_NEAR(early.seconds, early.decodedSeconds, 0.03) << fileType;
  }
}

// The AAC configuration names the profile the encoder made (the ADTS headers of its packets say
// it), not the one the format asks for: the encoder here makes LC at any profile level.
TEST_F(MovieTest, AacConfigurationNamesTheEncodedProfile) {
  TempDir dir;
  for (const LONG level : {1, 4}) {
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_EQ(w->put_FileType(32), S_OK);
    ComPtr<IQXMPEG4AudioFormat> aac;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &aac), S_OK);
    aac->put_FormatTag(QX_WAVE_AAC);
    aac->put_SampleRate(kRate);
    aac->put_Channels(kChannels);
    aac->put_SampleSize(16);
    aac->put_Bitrate(128000);
    aac->put_ProfileLevel(level);
    ASSERT_EQ(w->put_audioFormat(aac.get()), S_OK);
    const std::string path = dir.path() + "/profile.mp4";
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(w->WriteAudio(Tone(i * 4410, 4410).get()), S_OK);
    ASSERT_EQ(w->CloseFile(), S_OK);
    EXPECT_EQ(Value(ProbeStreams(path), "streams.stream.0.profile"), "LC") << level;
  }
}

// Encoded pictures keep the caller's time stamps: at rates whose frames do not last whole
// milliseconds (15 and 24000/1001 frames a second) the pictures stay where they were given, with
// no composition offsets, rather than drifting from the sound by a fraction of a millisecond a
// frame.
TEST_F(MovieTest, EncodedPicturesKeepTheirTimes) {
  TempDir dir;
  const std::pair<const char*, double> rates[] = {{"avc1", 24000.0 / 1001}, {"H263", 15}, {"mp4v", 30000.0 / 1001}};
  for (const auto& [fcc, rate] : rates) {
    SCOPED_TRACE(fcc);
    const std::string path = dir.path() + "/times.mp4";
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_EQ(w->put_FileType(32), S_OK);
    ComPtr<IQXVideoFormat> video;
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &video), S_OK);
    video->put_fccHandler(static_cast<ULONG>(fcc[0] | fcc[1] << 8 | fcc[2] << 16 | fcc[3] << 24));
    const bool h263 = fcc[0] == 'H';
    video->put_Width(h263 ? 128 : kW);
    video->put_Height(h263 ? 96 : kH);
    video->put_FrameRate(rate);
    ASSERT_EQ(w->put_videoFormat(video.get()), S_OK);
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
    const double step = 1000.0 / rate;
    constexpr int kFrames = 90;
    for (int i = 0; i < kFrames; ++i)
      ASSERT_EQ(w->WriteVideo(Picture(i, h263 ? 128 : kW, h263 ? 96 : kH, i * step, step).get()), S_OK) << i;
    ASSERT_EQ(w->CloseFile(), S_OK);
    const std::vector<Packet> packets = ProbePackets(path, 0, false);
    ASSERT_EQ(packets.size(), size_t{kFrames});
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_NEAR(packets[i].pts, i * step, 0.05) << i;
      EXPECT_NEAR(packets[i].dts, packets[i].pts, 0.05) << i;
    }
    EXPECT_NEAR(std::stod("0" + Value(ProbeStreams(path), "streams.stream.0.duration")), kFrames * step / 1000, 1e-4);
  }
}

// Once samples have reached a track its description stays: a format put then is refused, and the
// movie holds every picture and every sound packet, each decoding cleanly.
TEST_F(MovieTest, ATrackWithSamplesKeepsItsFormat) {
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(32), S_OK);
  ComPtr<IQXVideoFormat> video;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &video), S_OK);
  video->put_fccHandler(QTReader::FourCC("avc1"));
  video->put_Width(kW);
  video->put_Height(kH);
  video->put_FrameRate(25);
  ASSERT_EQ(w->put_videoFormat(video.get()), S_OK);
  ComPtr<IQXAudioFormat> audio;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &audio), S_OK);
  audio->put_FormatTag(QX_WAVE_AAC);
  audio->put_SampleRate(kRate);
  audio->put_Channels(kChannels);
  audio->put_SampleSize(16);
  audio->put_Bitrate(128000);
  ASSERT_EQ(w->put_audioFormat(audio.get()), S_OK);
  const std::string path = dir.path() + "/kept.mp4";
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
  const int perPicture = kRate / 25;
  for (int i = 0; i < kPictures; ++i) {
    if (i == 10) {
      EXPECT_EQ(w->put_videoFormat(video.get()), S_FALSE);
      EXPECT_EQ(w->put_audioFormat(audio.get()), S_FALSE);
    }
    ASSERT_EQ(w->WriteVideo(Picture(i).get()), S_OK) << i;
    ASSERT_EQ(w->WriteAudio(Tone(i * perPicture, perPicture).get()), S_OK) << i;
  }
  ASSERT_EQ(w->CloseFile(), S_OK);
  const auto probe = ProbeStreams(path);
  EXPECT_EQ(Value(probe, "streams.stream.0.nb_frames"), std::to_string(kPictures));
  EXPECT_EQ(Value(probe, "streams.stream.1.nb_frames"), std::to_string((kRate + 1024 + 1023) / 1024));
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0 -f null - 2>&1"), "");
}

// Sound the AAC encoder still holds (less than one coded frame) is the track's all the same: a
// format put after it is refused, and the sound reaches the file.
TEST_F(MovieTest, SoundHeldByTheEncoderFixesTheTrack) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(32), S_OK);
  auto format = [](LONG tag) {
    ComPtr<IQXAudioFormat> audio;
    EXPECT_EQ(qxcom::CreateInstance(tag == QX_WAVE_AAC ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXAudioFormat, &audio), S_OK);
    audio->put_FormatTag(tag);
    audio->put_SampleRate(kRate);
    audio->put_Channels(kChannels);
    audio->put_SampleSize(16);
    audio->put_Bitrate(128000);
    return audio;
  };
  ASSERT_EQ(w->put_audioFormat(format(QX_WAVE_AAC).get()), S_OK);
  const std::string path = dir.path() + "/held.mp4";
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
  ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
  ASSERT_EQ(w->WriteAudio(Tone(0, 441).get()), S_OK);
  EXPECT_EQ(w->put_audioFormat(format(QX_WAVE_PCM).get()), S_FALSE);
  EXPECT_EQ(w->put_audioFormat(nullptr), S_FALSE);
  for (int i = 1; i < 100; ++i) ASSERT_EQ(w->WriteAudio(Tone(i * 441, 441).get()), S_OK) << i;
  ASSERT_EQ(w->CloseFile(), S_OK);
  const auto probe = ProbeStreams(path);
  EXPECT_EQ(Value(probe, "streams.stream.0.codec_name"), "aac");
  EXPECT_NEAR(std::atof(Value(probe, "streams.stream.0.duration").c_str()), 1.0, 0.05);
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");
}

TEST_F(MovieTest, SoundWithoutAnEncoderIsRefused) {
  // AMR: FFmpeg here has no AMR encoder, so the track's writes fail rather than store garbage.
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(21), S_OK);
  ComPtr<IQXAudioFormat> audio;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXAudioFormat, &audio), S_OK);
  audio->put_FormatTag(QX_WAVE_AMR);
  audio->put_SampleRate(8000);
  audio->put_Channels(1);
  ASSERT_EQ(w->put_audioFormat(audio.get()), S_OK);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(dir.path() + "/amr.3gp");
  ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
  EXPECT_EQ(w->WriteAudio(Tone(0, 1600).get()), S_FALSE);
  w->CloseFile();
}

}  // namespace
}  // namespace movietest
