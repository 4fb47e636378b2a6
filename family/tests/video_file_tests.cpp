// The source-file reader seen by a client through the registry, against ffprobe's figures.
#include <cmath>
#include <cstring>

#include "family_test_support.h"

using familytest::Number;
using familytest::Probe;
using familytest::Text;
using qxcom::ComPtr;

namespace {

// Each test builds its own reader through the registry and drives it with these helpers. A helper
// that returns a value can't use the ASSERT macros, which need a void function, so it reports a
// bad HRESULT with EXPECT and still returns what it got. The tests therefore check the returned
// pointer themselves before using it.
class VideoFile : public familytest::FamilyTest {
 protected:
  ComPtr<IVideoFile3> NewReader() {
    ComPtr<IVideoFile3> r;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CVideoFile3, &r), S_OK);
    return r;
  }
  static HRESULT Open(IVideoFile3* r, const std::string& path) { return r->OpenFile(qxcom::Bstr::FromUtf8(path).get()); }
  // A failed getter is reported here, but an object without IQXVideoFormat comes back as a null
  // pointer, so the caller has to assert on the result.
  static ComPtr<IQXVideoFormat> VideoFormat(IVideoFile3* r) {
    ComPtr<IUnknown> u;
    EXPECT_EQ(r->get_videoFormat(u.put()), S_OK);
    return u.As<IQXVideoFormat>();
  }
  // Returned as plain IUnknown because null is a valid answer: a source without sound gives S_OK
  // and no object, which SilentSourceHasNoSound relies on. Tests that need the format's properties
  // query for IQXAudioFormat themselves.
  static ComPtr<IUnknown> AudioFormat(IVideoFile3* r) {
    ComPtr<IUnknown> u;
    EXPECT_EQ(r->get_audioFormat(u.put()), S_OK);
    return u;
  }
  // The end of the pictures is S_OK with no object, so a null result here means there is nothing
  // more to read. With no file open ReadVideo answers S_FALSE instead, and
  // RefusesWhatIsNoVideoFile calls it directly for that reason.
  static ComPtr<IQXUncompressedVideoFrame> Read(IVideoFile3* r) {
    ComPtr<IUnknown> u;
    EXPECT_EQ(r->ReadVideo(u.put()), S_OK);
    return u.As<IQXUncompressedVideoFrame>();
  }
  // The duration ffprobe gives the stream, else the container's, in milliseconds.
  static double ProbeDurationMs(const std::map<std::string, std::string>& p, int stream) {
    // ffprobe prints seconds, so 2.0 becomes 2000. A stream entry that doesn't give a positive
    // number falls through to the container's figure.
    const double d = Number(p, "streams.stream." + std::to_string(stream) + ".duration");
    return (d > 0 ? d : Number(p, "format.duration")) * 1000.0;
  }
  qxtest::TempDir dir_;
};

struct SourceCase {
  const char* name;
  // A pointer to member, not a path: it says which field of Sources to read. The table can thus be
  // built at static initialization, while the sources themselves are first asked for when a test
  // runs.
  std::string familytest::Sources::*path;
  LONG fileType;
};

// Two tests walk this table, so a new row must suit both: one video and one audio track, square
// pixels, and a 160x120 picture at 25 frames per second that lasts beyond the seek to 1 s.
const SourceCase kSources[] = {
    {"mp4", &familytest::Sources::mp4, QX_FILE_QUICKTIME},
    {"avi", &familytest::Sources::avi, QX_FILE_AVI},
    {"mpeg-ps", &familytest::Sources::mpg, QX_FILE_MPEG},
    {"mkv", &familytest::Sources::mkv, QX_FILE_MATROSKA},
};

TEST_F(VideoFile, DescribesEachContainerAsFfprobeDoes) {
  REQUIRE_SOURCES();
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.name);
    const std::string path = familytest::TestSources().*c.path;
    const auto p = Probe(path);
    // The indices become part of the ffprobe keys below, so both streams must exist first. Stream
    // 0, for example, has its width under "streams.stream.0.width".
    const int v = familytest::StreamOf(p, "video"), a = familytest::StreamOf(p, "audio");
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    const std::string vs = "streams.stream." + std::to_string(v) + ".", as = "streams.stream." + std::to_string(a) + ".";

    auto reader = NewReader();
    ASSERT_EQ(Open(reader.get(), path), S_OK);
    LONG type = 0, tracks = 0, status = 0;
    reader->get_VideoFileType(&type);
    EXPECT_EQ(type, c.fileType);
    reader->get_Status(&status);
    EXPECT_EQ(status, 1);
    reader->get_videoTracksCount(&tracks);
    EXPECT_EQ(tracks, 1);
    reader->get_audioTracksCount(&tracks);
    EXPECT_EQ(tracks, 1);

    auto video = VideoFormat(reader.get());
    ASSERT_TRUE(video);
    LONG w = 0, h = 0, ax = 0, ay = 0;
    double fps = 0;
    video->get_Width(&w);
    video->get_Height(&h);
    video->get_FrameRate(&fps);
    video->get_AspectRatioX(&ax);
    video->get_AspectRatioY(&ay);
    EXPECT_EQ(w, Number(p, vs + "width"));
    EXPECT_EQ(h, Number(p, vs + "height"));
    // ffprobe gives rates as fractions and writes 0/0 for an average it can't work out; the
    // stream's r_frame_rate then stands in for it.
    EXPECT_NEAR(fps, Number(p, vs + "avg_frame_rate") > 0 ? Number(p, vs + "avg_frame_rate") : Number(p, vs + "r_frame_rate"), 1e-6);
    EXPECT_EQ(ax, w);  // square pixels: the aspect terms are the size
    EXPECT_EQ(ay, h);
    // Not every container states a bit rate for each stream, so the figure is compared only where
    // ffprobe has one.
    if (Number(p, vs + "bit_rate") > 0) {
      LONG bitrate = 0;
      video->get_Bitrate(&bitrate);
      EXPECT_EQ(bitrate, Number(p, vs + "bit_rate"));
    }
    qxcom::Bstr codec;
    video->get_CodecName(codec.out());
    EXPECT_FALSE(codec.empty());

    // One frame's length is the tolerance for both durations, 40 ms at 25 frames per second. The
    // sound is held to the same margin as the pictures.
    const double frameMs = 1000.0 / fps;
    double duration = 0;
    reader->get_videoDuration(&duration);
    EXPECT_NEAR(duration, ProbeDurationMs(p, v), frameMs);
    reader->get_audioDuration(&duration);
    EXPECT_NEAR(duration, ProbeDurationMs(p, a), frameMs);

    auto audio = AudioFormat(reader.get()).As<IQXAudioFormat>();
    ASSERT_TRUE(audio);
    LONG rate = 0, channels = 0;
    audio->get_SampleRate(&rate);
    audio->get_Channels(&channels);
    EXPECT_EQ(rate, Number(p, as + "sample_rate"));
    EXPECT_EQ(channels, Number(p, as + "channels"));
    if (Number(p, as + "bit_rate") > 0) {
      LONG bitrate = 0;
      audio->get_Bitrate(&bitrate);
      EXPECT_EQ(bitrate, Number(p, as + "bit_rate"));
    }
    qxcom::Bstr audioCodec;
    audio->get_CodecName(audioCodec.out());
    EXPECT_FALSE(audioCodec.empty());

    VARIANT size;
    VariantInit(&size);
    ASSERT_EQ(reader->GetAddParam(qxcom::Bstr(u"TSSize").get(), &size), S_OK);
    // The type is checked before the value because llVal is only meaningful for VT_I8. A VARIANT
    // of that type owns nothing, so no VariantClear is needed.
    EXPECT_EQ(size.vt, VT_I8);
    EXPECT_EQ(size.llVal, static_cast<int64_t>(familytest::fs::file_size(path)));

    LONG probed = 0;
    // The type is probed by path while the same file is still open in this reader, and must agree
    // with what the open file reported.
    EXPECT_EQ(reader->GetFileType(qxcom::Bstr::FromUtf8(path).get(), &probed), S_OK);
    EXPECT_EQ(probed, c.fileType);
    EXPECT_EQ(reader->CloseFile(), S_OK);
    reader->get_Status(&status);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(VideoFile, SeekLandsOnTheFrameFfmpegDecodesThere) {
  REQUIRE_SOURCES();
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.name);
    const std::string path = familytest::TestSources().*c.path;
    auto reader = NewReader();
    ASSERT_EQ(Open(reader.get(), path), S_OK);
    VARIANT_BOOL seekable = VARIANT_FALSE;
    reader->get_SeekEnabled(&seekable);
    ASSERT_EQ(seekable, VARIANT_TRUE);
    ASSERT_EQ(reader->Seek(1000.0), S_OK);
    double now = 0;
    reader->get_videoCurrentTime(&now);
    // The position is exactly the time asked for, even before a picture has been read. The
    // picture's own time stamp is checked separately, with a tolerance.
    EXPECT_DOUBLE_EQ(now, 1000.0);
    auto frame = Read(reader.get());
    ASSERT_TRUE(frame);
    double ts = 0;
    frame->get_TimeStamp(&ts);
    EXPECT_NEAR(ts, 1000.0, 20.0);  // the frame shown at 1 s (25 frames per second)

    // ffmpeg's own accurate seek decodes the same picture.
    const auto rgb = familytest::DecodeRgb(path, 160, 120, 1.0);
    // An empty result would make the indexing below read out of bounds, so the test stops here.
    ASSERT_FALSE(rgb.empty());
    LONG cs = 0, stride = 0;
    BYTE* y = nullptr;
    frame->get_ColorSpace(&cs);
    EXPECT_EQ(cs, 2);
    frame->get_Plane(0, &y);
    frame->get_Stride(0, &stride);
    ASSERT_TRUE(y);
    // Compare luma to the RGB picture's (BT.601 studio range) on a coarse grid.
    int off = 0, total = 0;
    // Rows 4 to 116 and columns 4 to 156 in steps of 8 give 15 x 20 = 300 samples.
    for (int row = 4; row < 120; row += 8)
      for (int col = 4; col < 160; col += 8) {
        // The RGB picture is packed without row padding, three bytes a pixel: row 4, column 4
        // starts at (4 * 160 + 4) * 3 = 1932. The reader's plane is addressed by its stride
        // instead, which need not equal the width.
        const uint8_t* px = &rgb[(static_cast<size_t>(row) * 160 + col) * 3];
        // The three weights add up to 219, so black gives 16 and white 235.
        const double luma = 16 + (65.481 * px[0] + 128.553 * px[1] + 24.966 * px[2]) / 255.0;
        off += std::fabs(luma - y[row * stride + col]) > 12;
        ++total;
      }
    // With 300 samples the limit is 15, so at most 14 may differ by more than 12 levels. That
    // leaves room for rounding and chroma differences at edges but not for another picture.
    EXPECT_LT(off, total / 20);
  }
}

// The mean luma difference between a reader's picture and ffmpeg's RGB one (BT.601 studio
// range), over every pixel.
double MeanLumaOff(IQXUncompressedVideoFrame* frame, const std::vector<uint8_t>& rgb, int width, int height) {
  LONG stride = 0;
  BYTE* y = nullptr;
  frame->get_Plane(0, &y);
  frame->get_Stride(0, &stride);
  // 255 stands for "nothing to compare" and fails the caller's limit. A real mean can't reach it:
  // the computed luma lies between 16 and 235 and the plane's bytes between 0 and 255, so no pixel
  // differs by more than 239.
  if (!y || rgb.size() != static_cast<size_t>(width) * height * 3) return 255;
  double sum = 0;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      const uint8_t* px = &rgb[(static_cast<size_t>(row) * width + col) * 3];
      const double luma = 16 + (65.481 * px[0] + 128.553 * px[1] + 24.966 * px[2]) / 255.0;
      sum += std::fabs(luma - y[row * stride + col]);
    }
  return sum / (width * height);
}

TEST_F(VideoFile, SeeksBackAndForthInLongGroupsWithBFrames) {
  // This test encodes its own clips, so it asks only for ffmpeg and not for the shared sources.
  if (!familytest::HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg";
  // One key frame for the whole clip and three B-frames between references: every picture but
  // the first is decoded from the start, in an order other than the one shown.
  // CI reads the MP4 one; a long run the Matroska one too.
  for (const char* ext : {"mp4", "mkv"}) {
    if (std::strcmp(ext, "mp4") != 0 && !familytest::LongRun()) continue;
    SCOPED_TRACE(ext);
    const std::string path = dir_ / (std::string("gop.") + ext);
    // Four seconds at 25 frames per second are 100 pictures, well under the 250 that -g allows
    // between key frames.
    ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y " + familytest::Lavfi(160, 120, 4) +
                                   " -pix_fmt yuv420p -c:v libx264 -preset veryfast -g 250 -bf 3 " +
                                   familytest::ShellQuote(path)));
    auto reader = NewReader();
    ASSERT_EQ(Open(reader.get(), path), S_OK);
    // Forward, backward past the key frame's group, to the start, to the end, repeated.
    const double times[] = {1540, 600, 3000, 1500, 0, 3960, 1540, 40};
    // One reader serves the whole list, so each seek starts from the state the last one left. 3960
    // is the last picture, 99 * 40. After 1540 and 40, whose remainder by 3 is 1, one more picture
    // is read on; the other times are multiples of 3 and read none.
    for (double ms : times) {
      SCOPED_TRACE(ms);
      ASSERT_EQ(reader->Seek(ms), S_OK);
      auto frame = Read(reader.get());
      ASSERT_TRUE(frame);
      double ts = 0;
      frame->get_TimeStamp(&ts);
      // Pictures are 40 ms apart. 1540 falls midway between those at 1520 and 1560, and 1500
      // between 1480 and 1520, so the time stamp may be either neighbour's there; elsewhere only
      // one picture fits.
      EXPECT_NEAR(ts, ms, 20.0);
      const auto rgb = familytest::DecodeRgb(path, 160, 120, ms / 1000.0);
      EXPECT_LT(MeanLumaOff(frame.get(), rgb, 160, 120), 3.0);
      // A few pictures read on, as a preview that plays a moment before the next seek.
      for (int i = 0; i < static_cast<int>(ms) % 3; ++i) Read(reader.get());
    }
  }
}

TEST_F(VideoFile, ReadsPicturesAndSoundInOrder) {
  REQUIRE_SOURCES();
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), familytest::TestSources().mp4), S_OK);
  int pictures = 0;
  // Starts below zero so that a first picture at time 0 passes the strict comparison. Strictly
  // rising stamps rule out both repeated pictures and pictures handed out in decoding order.
  double last = -1;
  while (auto frame = Read(reader.get())) {
    double ts = 0;
    frame->get_TimeStamp(&ts);
    EXPECT_GT(ts, last);
    last = ts;
    ++pictures;
  }
  EXPECT_EQ(pictures, 50);  // 2 s at 25 frames per second

  // The loop above ran the pictures to their end, so this seek also shows that the reader can go
  // back from there.
  ASSERT_EQ(reader->Seek(500.0), S_OK);
  ComPtr<IUnknown> u;
  ASSERT_EQ(reader->ReadAudio(100.0, u.put()), S_OK);
  auto sound = u.As<IQXAudioData>();
  ASSERT_TRUE(sound);
  LONG tag = 0, rate = 0, channels = 0, size = 0;
  double ts = 0, duration = 0;
  sound->get_FormatTag(&tag);
  sound->get_SampleRate(&rate);
  sound->get_Channels(&channels);
  sound->get_DataSize(&size);
  sound->get_TimeStamp(&ts);
  sound->get_Duration(&duration);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 1);
  // 100 ms at 44100 Hz are 4410 mono samples of 2 bytes, 8820 bytes; the reported size counts 18
  // bytes more, 8838 in all.
  EXPECT_EQ(size, 18 + 4410 * 2);
  EXPECT_DOUBLE_EQ(ts, 500.0);
  EXPECT_DOUBLE_EQ(duration, 100.0);
  double now = 0;
  reader->get_audioCurrentTime(&now);
  // Reading moves the sound position on by the length read: 500 + 100.
  EXPECT_DOUBLE_EQ(now, 600.0);
  // A length of zero is an invalid argument, not an empty read.
  EXPECT_EQ(reader->ReadAudio(0, u.put()), E_INVALIDARG);
}

// All the sound a reader hands out from its position on, in milliseconds.
double SoundUntilTheEnd(IVideoFile3* reader) {
  double total = 0;
  // The bound keeps a reader that never reports the end from hanging the test: 100 reads of 250 ms
  // cover 25 s, far more than the clips here. The sum uses each piece's reported duration, so a
  // short last piece counts for what it holds.
  for (int i = 0; i < 100; ++i) {
    ComPtr<IUnknown> u;
    if (reader->ReadAudio(250.0, u.put()) != S_OK || !u) break;
    double duration = 0;
    u.As<IQXAudioData>()->get_Duration(&duration);
    total += duration;
  }
  return total;
}

TEST_F(VideoFile, MatroskaWithoutItsLastByteKeepsItsSound) {
  REQUIRE_SOURCES();
  const std::string cut = familytest::WithoutLastByte(familytest::TestSources().mkv, dir_ / "short.mkv");
  ASSERT_FALSE(cut.empty());
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), cut), S_OK);
  // The cut copy must still yield its full two seconds, within 60 ms.
  EXPECT_NEAR(SoundUntilTheEnd(reader.get()), 2000.0, 60.0);
  // After a seek the sound goes on from there.
  ASSERT_EQ(reader->Seek(1000.0), S_OK);
  ComPtr<IUnknown> u;
  ASSERT_EQ(reader->ReadAudio(100.0, u.put()), S_OK);
  ASSERT_TRUE(u);
  double ts = 0;
  u.As<IQXAudioData>()->get_TimeStamp(&ts);
  EXPECT_DOUBLE_EQ(ts, 1000.0);
  // The 100 ms already read count towards the second that remains after the seek.
  EXPECT_NEAR(100.0 + SoundUntilTheEnd(reader.get()), 1000.0, 60.0);
}

TEST_F(VideoFile, SwitchesBetweenAudioTracks) {
  REQUIRE_SOURCES();
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), familytest::TestSources().twoAudio), S_OK);
  LONG count = 0, current = -1;
  reader->get_audioTracksCount(&count);
  ASSERT_EQ(count, 2);
  reader->get_audioTrackNumber(&current);
  EXPECT_EQ(current, 0);
  // Tracks are numbered from 0, so 2 is one past the end of two tracks and is declined with
  // S_FALSE.
  EXPECT_EQ(reader->put_audioTrackNumber(2), S_FALSE);
  ASSERT_EQ(reader->put_audioTrackNumber(1), S_OK);
  ComPtr<IUnknown> u;
  ASSERT_EQ(reader->ReadAudio(50.0, u.put()), S_OK);
  LONG rate = 0;
  u.As<IQXAudioData>()->get_SampleRate(&rate);
  EXPECT_EQ(rate, 22050);  // the second track's
  LONG formatRate = 0;
  // The format is fetched again after the switch, because it must describe the chosen track and
  // not the first one.
  auto format = AudioFormat(reader.get()).As<IQXAudioFormat>();
  ASSERT_TRUE(format);
  format->get_SampleRate(&formatRate);
  EXPECT_EQ(formatRate, 22050);
}

TEST_F(VideoFile, SilentSourceHasNoSound) {
  REQUIRE_SOURCES();
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), familytest::TestSources().silent), S_OK);
  LONG count = -1;
  reader->get_audioTracksCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(AudioFormat(reader.get()));
  ComPtr<IUnknown> u;
  // No audio track is answered with S_FALSE, not an error. The count and the duration start at -1
  // so that the expected zeros prove the getters wrote them.
  EXPECT_EQ(reader->ReadAudio(100.0, u.put()), S_FALSE);
  double duration = -1;
  reader->get_audioDuration(&duration);
  EXPECT_EQ(duration, 0.0);
}

TEST_F(VideoFile, RefusesWhatIsNoVideoFile) {
  REQUIRE_SOURCES();
  const familytest::Sources& s = familytest::TestSources();
  const std::string damaged = familytest::MakeDamagedVideo(dir_.path());
  ASSERT_FALSE(damaged.empty());
  // Readable text, sound without pictures, a missing file, an empty path and a damaged video must
  // all end in the same error code, so a client needs to handle only one.
  for (const std::string& path : {s.text, s.audioOnly, s.mp4 + ".missing", std::string(), damaged}) {
    SCOPED_TRACE(path);
    auto reader = NewReader();
    EXPECT_EQ(Open(reader.get(), path), QX_E_NOT_VIDEO_FILE);
    LONG type = -1;
    EXPECT_EQ(reader->GetFileType(qxcom::Bstr::FromUtf8(path).get(), &type), S_FALSE);
    // The type starts at -1, so the zero shows that GetFileType sets its result even when it
    // answers S_FALSE.
    EXPECT_EQ(type, 0);
    ComPtr<IUnknown> u;
    EXPECT_EQ(reader->ReadVideo(u.put()), S_FALSE);
    EXPECT_FALSE(u);
  }
}

TEST_F(VideoFile, OpenProgressReachesTheSinkAndCanCancel) {
  REQUIRE_SOURCES();
  auto reader = NewReader();
  std::vector<LONG> percents;
  bool cancel = false;
  // The callback captures percents and cancel by reference, so the sink must be disconnected
  // before they go out of scope. It is a counted object made with new, hence the Release at the
  // end in place of a delete.
  auto* sink = new qxcom::EventSink(DIID__IVideoFile3Events, [&](DISPID id, const std::vector<VARIANT*>& args) {
    ASSERT_EQ(id, kVideoFileProcessVideoFile);
    ASSERT_EQ(args.size(), 3u);
    percents.push_back(args[1]->lVal);
    ASSERT_EQ(args[2]->vt, VT_I2 | VT_BYREF);
    // The third argument points to a 16-bit flag owned by the caller of the event; writing 1
    // through it asks the reader to stop opening.
    if (cancel) *args[2]->piVal = 1;
  });
  ASSERT_EQ(sink->Connect(reader.get()), S_OK);
  ASSERT_EQ(Open(reader.get(), familytest::TestSources().avi), S_OK);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  cancel = true;
  percents.clear();
  EXPECT_EQ(Open(reader.get(), familytest::TestSources().avi), QX_E_OPEN_CANCELLED);
  // The first event already cancels, so no second one may follow. The file from the earlier open
  // isn't kept either: the status below is 0.
  EXPECT_EQ(percents.size(), 1u);
  LONG status = -1;
  reader->get_Status(&status);
  EXPECT_EQ(status, 0);
  sink->Disconnect();
  sink->Release();
}

TEST_F(VideoFile, ListsTheFlashOutputFormats) {
  auto reader = NewReader();
  struct Row {
    LONG type, video, audio;
  };
  // No file is open here, so the type can be set, and the lists follow it. AVI has no output
  // formats, which makes even index 0 out of range.
  for (const Row& row : {Row{QX_FILE_FLASH_VIDEO, 2, 2}, Row{QX_FILE_FLASH_MOVIE, 1, 1}, Row{QX_FILE_AVI, 0, 0}}) {
    SCOPED_TRACE(row.type);
    ASSERT_EQ(reader->put_VideoFileType(row.type), S_OK);
    LONG type = 0, videos = -1, audios = -1;
    reader->get_VideoFileType(&type);
    EXPECT_EQ(type, row.type);
    reader->get_availableVideoFormatsCount(&videos);
    reader->get_availableAudioFormatsCount(&audios);
    EXPECT_EQ(videos, row.video);
    EXPECT_EQ(audios, row.audio);
    ComPtr<IUnknown> u;
    // The count itself is the first index past the end, and -1 lies before the start; both are
    // declined with S_FALSE.
    EXPECT_EQ(reader->get_availableVideoFormat(videos, u.put()), S_FALSE);
    EXPECT_EQ(reader->get_availableAudioFormat(-1, u.put()), S_FALSE);
  }
  // The loop left the type at AVI, whose lists are empty.
  reader->put_VideoFileType(QX_FILE_FLASH_VIDEO);
  const LONG videoTypes[] = {QX_FORMAT_H263_VIDEO, QX_FORMAT_H264_VIDEO};
  const LONG audioTypes[] = {QX_FORMAT_MPEG3_AUDIO, QX_FORMAT_MPEG4_AUDIO};
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<IUnknown> u;
    ASSERT_EQ(reader->get_availableVideoFormat(i, u.put()), S_OK);
    auto video = u.As<IQXVideoFormat>();
    ASSERT_TRUE(video);
    LONG mediaType = 0, w = -1;
    double fps = -1;
    video->get_MediaType(&mediaType);
    video->get_Width(&w);
    video->get_FrameRate(&fps);
    EXPECT_EQ(mediaType, videoTypes[i]);
    EXPECT_EQ(w, 0);  // the source's size
    EXPECT_EQ(fps, 0.0);
    ASSERT_EQ(reader->get_availableAudioFormat(i, u.put()), S_OK);
    auto audio = u.As<IQXAudioFormat>();
    ASSERT_TRUE(audio);
    audio->get_MediaType(&mediaType);
    EXPECT_EQ(mediaType, audioTypes[i]);
    // A new object each time: the caller may change it freely.
    ComPtr<IUnknown> again;
    reader->get_availableAudioFormat(i, again.put());
    EXPECT_NE(again.get(), u.get());
  }
  EXPECT_EQ(reader->put_VideoFileType(12), E_INVALIDARG);
  EXPECT_EQ(reader->put_VideoFileType(-1), E_INVALIDARG);
}

TEST_F(VideoFile, FileTypeIsFixedWhileAFileIsOpen) {
  REQUIRE_SOURCES();
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), familytest::TestSources().avi), S_OK);
  // The change is declined without an error and the open file's type stays in force.
  EXPECT_EQ(reader->put_VideoFileType(QX_FILE_FLASH_MOVIE), S_FALSE);
  LONG type = 0;
  reader->get_VideoFileType(&type);
  EXPECT_EQ(type, QX_FILE_AVI);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(reader->GetInternalInterface(inner.put()), S_OK);
  // An AVI has no inner object, and that is S_OK with null. Callers must test the pointer, not the
  // HRESULT.
  EXPECT_FALSE(inner);
}

TEST_F(VideoFile, WindowsMediaSourceCountsAsIndexed) {
  REQUIRE_SOURCES();
  qxtest::TempDir dir;
  const std::string wmv = dir / "clip.wmv";
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y " + familytest::Lavfi(160, 120, 1) + " " + familytest::Sine(1) +
                                 " -shortest -c:v wmv2 -c:a wmav2 " + qxtest::ShellQuote(wmv)));
  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), wmv), S_OK);
  LONG type = 0;
  reader->get_VideoFileType(&type);
  EXPECT_EQ(type, QX_FILE_WINDOWS_MEDIA);
  ComPtr<IUnknown> inner;
  ASSERT_EQ(reader->GetInternalInterface(inner.put()), S_OK);
  auto wm = inner.As<IWMVFile3>();
  ASSERT_TRUE(wm);
  VARIANT_BOOL indexed = VARIANT_FALSE;
  wm->get_IndexingEnabled(&indexed);
  EXPECT_EQ(indexed, VARIANT_TRUE);
  EXPECT_EQ(wm->put_IndexingEnabled(VARIANT_TRUE), S_OK);
  // The inner object answers only for its own kind of source, so a client can tell the kinds apart
  // by querying for the interface.
  EXPECT_FALSE(inner.As<IDVDFile3>());
}

using familytest::WriteIfo;

TEST_F(VideoFile, OpensADvdTitleSetAndReadsItsIfoData) {
  REQUIRE_SOURCES();
  qxtest::TempDir dir;
  const std::string ts = dir / "VIDEO_TS";
  familytest::fs::create_directory(ts);
  ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -y " + familytest::Lavfi(160, 120, 2) + " " +
                                 familytest::Sine(2, 440, 48000) +
                                 " -shortest -c:v mpeg2video -c:a ac3 -f vob " + qxtest::ShellQuote(ts + "/VTS_01_1.VOB")));
  // Regions 2 to 8 forbidden; audio stream 0 in English.
  WriteIfo(ts + "/VIDEO_TS.IFO", "DVDVIDEO-VMG", {{0x23, 0xFE}});
  WriteIfo(ts + "/VTS_01_0.IFO", "DVDVIDEO-VTS", {{0x203, 1}, {0x204, 0x04}, {0x206, 'e'}, {0x207, 'n'}});

  auto reader = NewReader();
  // Both the IFO file and the folder that holds VIDEO_TS must open the same title set. The reader
  // is reused without CloseFile in between.
  for (const std::string& path : {ts + "/VIDEO_TS.IFO", dir.path()}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(Open(reader.get(), path), S_OK);
    LONG type = 0;
    reader->get_VideoFileType(&type);
    EXPECT_EQ(type, QX_FILE_DVD);
    ComPtr<IUnknown> inner;
    ASSERT_EQ(reader->GetInternalInterface(inner.put()), S_OK);
    auto dvd = inner.As<IDVDFile3>();
    ASSERT_TRUE(dvd);
    LONG mask = 0, language = 0;
    dvd->get_DVDRegionMask(&mask);
    dvd->get_audioLanguageCode(&language);
    EXPECT_EQ(mask, 0xFE);
    // The two letters are packed with the first in the high byte: 'e' is 0x65 and 'n' is 0x6E,
    // giving 0x656E.
    EXPECT_EQ(language, ('e' << 8) | 'n');
    VARIANT size;
    VariantInit(&size);
    reader->GetAddParam(qxcom::Bstr(u"TSSize").get(), &size);
    EXPECT_EQ(size.llVal, static_cast<int64_t>(familytest::fs::file_size(ts + "/VTS_01_1.VOB")));
    EXPECT_TRUE(Read(reader.get()));
  }
  // Without a readable title set the folder does not open.
  familytest::fs::remove(ts + "/VTS_01_0.IFO");
  // The VOB and VIDEO_TS.IFO are still in place, so the refusal comes from the title set's own IFO
  // being gone.
  EXPECT_EQ(Open(reader.get(), ts + "/VIDEO_TS.IFO"), QX_E_NOT_VIDEO_FILE);
}

TEST_F(VideoFile, DescribesTheVobSetOfADvdTitleSet) {
  REQUIRE_SOURCES();
  qxtest::TempDir dir;
  const std::string ts = dir / "VIDEO_TS";
  // A program stream split in two VOB files of title set 2, in French and English.
  const uint64_t size = familytest::MakeSplitDvd(dir.path(), 2, {{'f', 'r'}, {'e', 'n'}});
  ASSERT_GT(size, 0u);

  auto reader = NewReader();
  ASSERT_EQ(Open(reader.get(), ts + "/VIDEO_TS.IFO"), S_OK);
  ComPtr<IUnknown> inner;
  ASSERT_EQ(reader->GetInternalInterface(inner.put()), S_OK);
  auto vob = inner.As<IVOBFile3>();
  auto dvd = inner.As<IDVDFile3>();
  ASSERT_TRUE(vob);
  ASSERT_TRUE(dvd);  // one object over one title set
  LONG number = 0, count = 0, languages = 0, language = 0, current = 0;
  vob->get_TitleSetNumber(&number);
  EXPECT_EQ(number, 2);
  vob->get_VOBFilesCount(&count);
  ASSERT_EQ(count, 2);
  LONGLONG total = 0, part = 0;
  vob->get_VOBSetSize(&total);
  // The set's size is the sum over its VOB files, while the loop below checks each part against
  // its file on disk.
  EXPECT_EQ(total, static_cast<LONGLONG>(size));
  for (LONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    BSTR name = nullptr;
    ASSERT_EQ(vob->get_VOBFileName(i, &name), S_OK);
    const std::string path = qxcom::ToUtf8(name);
    // The caller owns the returned name, so it is freed once its UTF-8 copy is made.
    SysFreeString(name);
    // The list counts from 0 but the file names from 1: index 0 is VTS_02_1.VOB.
    EXPECT_EQ(familytest::fs::path(path).filename(), "VTS_02_" + std::to_string(i + 1) + ".VOB");
    ASSERT_EQ(vob->get_VOBFileSize(i, &part), S_OK);
    EXPECT_EQ(part, static_cast<LONGLONG>(familytest::fs::file_size(path)));
  }
  BSTR none = nullptr;
  EXPECT_EQ(vob->get_VOBFileName(2, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(vob->get_VOBFileSize(-1, &part), S_FALSE);
  vob->get_audioLanguagesCount(&languages);
  ASSERT_EQ(languages, 2);
  vob->get_audioLanguage(1, &language);
  EXPECT_EQ(language, ('e' << 8) | 'n');
  EXPECT_EQ(vob->get_audioLanguage(2, &language), S_FALSE);
  // The current track's language is the first of the list.
  dvd->get_audioLanguageCode(&current);
  vob->get_audioLanguage(0, &language);
  EXPECT_EQ(current, language);
  EXPECT_EQ(language, ('f' << 8) | 'r');
  // The reader names its file for a player of its own.
  VARIANT name;
  VariantInit(&name);
  ASSERT_EQ(reader->GetAddParam(qxcom::Bstr(u"FileName").get(), &name), S_OK);
  ASSERT_EQ(name.vt, VT_BSTR);
  EXPECT_EQ(qxcom::ToUtf8(name.bstrVal), ts + "/VIDEO_TS.IFO");
  // The VARIANT owns its string, which this frees.
  VariantClear(&name);
  // Closed, the set is gone.
  reader->CloseFile();
  vob->get_VOBFilesCount(&count);
  // The held reference keeps the object alive after the reader closes, but it now describes no
  // files.
  EXPECT_EQ(count, 0);
}

}  // namespace
