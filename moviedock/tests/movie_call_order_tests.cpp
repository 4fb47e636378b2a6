// A seeded call-order machine for the movie writer: random sequences of the writer's members
// (format puts, CompressedVideo and CompressedAudio, track numbers, file types, tags, writes,
// CreateVideoFile and CloseFile, releasing the object while it writes), each call held to a model
// of what it must answer. Samples are those of movies Debian's ffmpeg makes: H.264 with its
// parameter sets in the samples (handed over with the reader's format, or a bare one without
// extra data), MPEG-4, raw RGB, and PCM stored as it is or encoded into AAC. Every file written
// is read back by ffprobe, ffmpeg (framemd5 of the packets, a clean decode of every picture) and
// our own reader: each sample the model says was stored is there and decodes. CI runs a slice of
// seeds; CLIPWAVE_LONG=1 runs the whole range.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cmath>
#include <random>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "reader/atoms.h"
#include "writer/movie_writer.h"

namespace movietest {
namespace {

enum class VideoKind { H264WithExtraData, H264InBand, Mpeg4, Raw, kCount };
enum class SoundKind { Pcm, Aac, kCount };

const char* CodecName(VideoKind k) {
  switch (k) {
    case VideoKind::H264WithExtraData:
    case VideoKind::H264InBand: return "h264";
    case VideoKind::Mpeg4: return "mpeg4";
    default: return "rawvideo";
  }
}
const char* CodecName(SoundKind k) { return k == SoundKind::Pcm ? "pcm_s16le" : "aac"; }

// The samples of the sources, read once by our reader (whose own reading the other tests check
// against ffmpeg), and the readers kept open for their formats.
struct Sources {
  struct Video {
    ComPtr<IQuickTimeFile3> reader;
    std::vector<ComPtr<IUnknown>> samples;  // as our reader hands them out
    std::vector<std::string> md5;
    // What the writer is given, and their MD5: the samples themselves, except for raw pictures
    // (which our reader decodes): compressed frames of the stored bytes as ffmpeg copies them.
    std::vector<ComPtr<IUnknown>> frames;
    std::vector<std::string> frameMd5;
  };
  Video video[3];  // H.264, MPEG-4, raw
  ComPtr<IQuickTimeFile3> soundReader;
  std::vector<ComPtr<IUnknown>> sound;  // 40 ms blocks of 16-bit stereo PCM
  std::vector<double> soundMs;
  LONG rate = 0, channels = 0;
  bool ok = false;
};

int SourceIndex(VideoKind k) { return k == VideoKind::Mpeg4 ? 1 : k == VideoKind::Raw ? 2 : 0; }

struct Model;

class CallOrder : public MovieTest {
 protected:
  const Sources& Load();
  void RunSeed(uint32_t seed);
  void CheckFile(const Model& m, const std::string& trace);
  Sources sources_;
  struct {
    int files = 0, pictures = 0, blocks = 0, tagged = 0;
  } tally_;
};

const Sources& CallOrder::Load() {
  if (sources_.ok) return sources_;
  const std::string movies[3] = {
      MadeMovie("order_h264_inband.mp4", Video(1, 25, "64x48") +
                                             "-c:v libx264 -preset veryfast -g 10 -bf 0 -flags -global_header "
                                             "-pix_fmt yuv420p"),
      MadeMovie("order_mpeg4.mp4", Video(1, 25, "64x48") + "-c:v mpeg4 -g 10 -bf 0"),
      MadeMovie("order_raw.mov", Video(1, 10, "32x24") + "-c:v rawvideo -pix_fmt rgb24")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(movies[i].empty());
    if (movies[i].empty()) return sources_;
    Sources::Video& v = sources_.video[i];
    v.reader = Open(movies[i]);
    EXPECT_TRUE(v.reader) << movies[i];
    if (!v.reader) return sources_;
    SetParam(v.reader.get(), u"EditListEnabled", false);
    // Raw pictures come decoded (the reader hands out no raw samples), the others as their
    // compressed samples.
    EXPECT_EQ(v.reader->put_CompressedVideo(i == 2 ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
    for (;;) {
      ComPtr<IUnknown> frame;
      EXPECT_EQ(v.reader->ReadVideo(frame.put()), S_OK);
      if (!frame) break;
      const Bytes b = DataOf(frame.get());
      v.md5.push_back(Md5Hex(std::vector<uint8_t>(b.data, b.data + b.size)));
      v.samples.push_back(frame);
    }
    EXPECT_GT(v.samples.size(), 5u);
    if (i != 2) {
      v.frames = v.samples;
      v.frameMd5 = v.md5;
      continue;
    }
    TempDir scratch;
    const std::string bytes = scratch.path() + "/raw.bin";
    EXPECT_TRUE(movietest::Run(std::string(kFfmpeg) + "-i " + Quote(movies[i]) + " -map 0:v -c copy -f rawvideo " + Quote(bytes)));
    const std::vector<uint8_t> all = ReadFile(bytes);
    const size_t size = all.size() / v.samples.size();
    EXPECT_EQ(size * v.samples.size(), all.size());
    EXPECT_EQ(size, 32u * 24u * 3u);
    for (size_t k = 0; k < v.samples.size() && size > 0; ++k) {
      ComPtr<IQXCompressedVideoFrame> f;
      EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &f), S_OK);
      if (!f) return sources_;
      f->AllocateBuffer(static_cast<LONG>(size));
      BYTE* p = nullptr;
      f->get_Buffer(&p);
      std::copy(all.begin() + static_cast<long>(k * size), all.begin() + static_cast<long>((k + 1) * size), p);
      f->put_DataSize(static_cast<LONG>(size));
      f->put_TimeStamp(100.0 * static_cast<double>(k));
      f->put_Duration(100.0);
      f->put_FrameType(1);
      v.frameMd5.push_back(Md5Hex(std::vector<uint8_t>(all.begin() + static_cast<long>(k * size),
                                                        all.begin() + static_cast<long>((k + 1) * size))));
      v.frames.push_back(f.As<IUnknown>());
    }
  }
  sources_.soundReader = Open(Fx()["pcm_sowt.mov"]);
  EXPECT_TRUE(sources_.soundReader);
  if (!sources_.soundReader) return sources_;
  ComPtr<IUnknown> format;
  sources_.soundReader->get_audioFormat(format.put());
  ComPtr<IQXAudioFormat> audio = format.As<IQXAudioFormat>();
  EXPECT_TRUE(audio);
  if (!audio) return sources_;
  audio->get_SampleRate(&sources_.rate);
  audio->get_Channels(&sources_.channels);
  for (;;) {
    ComPtr<IUnknown> block;
    if (sources_.soundReader->ReadAudio(40.0, block.put()) != S_OK || !block) break;
    const std::vector<uint8_t> pcm = SoundOf(block.get());
    if (pcm.empty()) break;
    sources_.soundMs.push_back(pcm.size() * 1000.0 / (2.0 * sources_.channels * sources_.rate));
    sources_.sound.push_back(block);
  }
  EXPECT_GT(sources_.sound.size(), 5u);
  sources_.ok = !sources_.sound.empty();
  return sources_;
}

// What the model knows of one track of the file being prepared or written.
struct VideoModel {
  bool hasFormat = false;
  VideoKind kind = VideoKind::H264WithExtraData;
  bool compressed = false;
  std::vector<int> written;  // indices into the source's samples
};
struct SoundModel {
  bool hasFormat = false;
  SoundKind kind = SoundKind::Pcm;
  std::vector<int> written;
};

struct Model {
  bool writing = false;
  LONG fileType = QX_MOVIE_DEFAULT;
  LONG videoNumber = -1, audioNumber = -1;
  std::vector<VideoModel> video;
  std::vector<SoundModel> sound;
  bool tagsPut = false, tagsEnabled = false;
  // The tags last put (kept across files, as the writer keeps them): per ffprobe name, the text
  // put (UTF-8, "" for none), and the numbers.
  std::vector<std::pair<std::string, std::string>> texts;
  LONG year = 0, track = 0;
  LONG createdType = QX_MOVIE_DEFAULT;
  std::string path;

  void Reset() {
    writing = false;
    fileType = QX_MOVIE_DEFAULT;
    videoNumber = audioNumber = -1;
    video.clear();
    sound.clear();
    tagsEnabled = false;
  }
  template <class T>
  static T* Track(std::vector<T>& list, LONG n, bool create) {
    if (n < 0 || n >= QTWriter::kMaxTracks) return nullptr;
    while (create && list.size() <= static_cast<size_t>(n)) list.emplace_back();
    return static_cast<size_t>(n) < list.size() ? &list[static_cast<size_t>(n)] : nullptr;
  }
};

// The text tags the writer takes, by the names ffprobe gives them.
using TagPut = HRESULT (IQXExtraData::*)(BSTR);
using TagGet = HRESULT (IQXExtraData::*)(BSTR*);
const std::vector<std::pair<std::string, TagPut>>& TagPuts() {
  static const std::vector<std::pair<std::string, TagPut>> puts = {
      {"title", &IQXExtraData::put_Title},         {"artist", &IQXExtraData::put_Artist},
      {"album", &IQXExtraData::put_Album},         {"comment", &IQXExtraData::put_Comments},
      {"composer", &IQXExtraData::put_Composer},   {"copyright", &IQXExtraData::put_Copyright},
      {"encoder", &IQXExtraData::put_EncodedBy},   {"genre", &IQXExtraData::put_Genre},
      {"album_artist", &IQXExtraData::put_OriginalArtist}, {"purl", &IQXExtraData::put_URL}};
  return puts;
}
const std::map<std::string, TagGet>& TagGets() {
  static const std::map<std::string, TagGet> gets = {
      {"title", &IQXExtraData::get_Title},         {"artist", &IQXExtraData::get_Artist},
      {"album", &IQXExtraData::get_Album},         {"comment", &IQXExtraData::get_Comments},
      {"composer", &IQXExtraData::get_Composer},   {"copyright", &IQXExtraData::get_Copyright},
      {"encoder", &IQXExtraData::get_EncodedBy},   {"genre", &IQXExtraData::get_Genre},
      {"album_artist", &IQXExtraData::get_OriginalArtist}, {"purl", &IQXExtraData::get_URL}};
  return gets;
}

// A value of ffprobe's flat listing as it stands in the file: its \\, \" and \n unescaped.
std::string Unflat(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      ++i;
      out += v[i] == 'n' ? '\n' : v[i];
    } else {
      out += v[i];
    }
  }
  return out;
}

const char* ExtensionOf(LONG fileType) {
  return fileType == 11 ? ".mov" : fileType >= 21 && fileType <= 23 ? ".3gp" : fileType <= 25 ? ".3g2" : ".mp4";
}

ComPtr<IUnknown> BareH264Format(const Sources& s) {
  ComPtr<IUnknown> from;
  s.video[0].reader->get_videoFormat(from.put());
  ComPtr<IQXVideoFormat> read = from.As<IQXVideoFormat>();
  ComPtr<IQXH264VideoFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXH264VideoFormat, &f), S_OK);
  if (!f || !read) return {};
  LONG w = 0, h = 0;
  double rate = 0;
  read->get_Width(&w);
  read->get_Height(&h);
  read->get_FrameRate(&rate);
  f->put_fccHandler(QTReader::FourCC("H264"));
  f->put_Width(w);
  f->put_Height(h);
  f->put_FrameRate(rate);
  return f.As<IUnknown>();
}

// The format a caller puts for the samples of a kind: the reader's own, a bare H.264 one, and
// for raw pictures a 'raw ' format of their size and rate (the reader's describes its pictures).
ComPtr<IUnknown> FormatOf(const Sources& s, VideoKind kind) {
  if (kind == VideoKind::H264InBand) return BareH264Format(s);
  ComPtr<IUnknown> format;
  s.video[SourceIndex(kind)].reader->get_videoFormat(format.put());
  if (kind != VideoKind::Raw) return format;
  ComPtr<IQXVideoFormat> read = format.As<IQXVideoFormat>();
  ComPtr<IQXVideoFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &f), S_OK);
  if (!f || !read) return {};
  LONG w = 0, h = 0;
  double rate = 0;
  read->get_Width(&w);
  read->get_Height(&h);
  read->get_FrameRate(&rate);
  f->put_fccHandler(QTReader::FourCC("raw "));
  f->put_Width(w);
  f->put_Height(h);
  f->put_FrameRate(rate);
  return f.As<IUnknown>();
}

ComPtr<IUnknown> SoundFormat(const Sources& s, SoundKind kind) {
  if (kind == SoundKind::Pcm) {
    ComPtr<IUnknown> f;
    s.soundReader->get_audioFormat(f.put());
    return f;
  }
  ComPtr<IQXAudioFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXMPEG4AudioFormat, &f), S_OK);
  if (!f) return {};
  f->put_FormatTag(QX_WAVE_AAC);
  f->put_SampleRate(s.rate);
  f->put_Channels(s.channels);
  f->put_SampleSize(16);
  f->put_Bitrate(64000);
  return f.As<IUnknown>();
}

// Everything the model says the finished file holds, as ffprobe, ffmpeg and our reader see it.
void CallOrder::CheckFile(const Model& m, const std::string& trace) {
  const Sources& src = sources_;
  SCOPED_TRACE(trace + " " + m.path);
  ASSERT_TRUE(fs::exists(m.path));
  // CLIPWAVE_CALL_ORDER_KEEP=<folder> keeps a copy of every file written, to look at by hand.
  if (const char* keep = std::getenv("CLIPWAVE_CALL_ORDER_KEEP")) {
    std::error_code ec;
    fs::copy_file(m.path, std::string(keep) + "/" + fs::path(m.path).filename().string(),
                  fs::copy_options::overwrite_existing, ec);
  }
  const auto probe = ProbeStreams(m.path);
  // Tracks left without a format are not written.
  std::vector<const VideoModel*> video;
  std::vector<const SoundModel*> sound;
  for (const VideoModel& v : m.video)
    if (v.hasFormat) video.push_back(&v);
  for (const SoundModel& a : m.sound)
    if (a.hasFormat) sound.push_back(&a);
  const size_t streams = video.size() + sound.size();
  ++tally_.files;
  for (const VideoModel* v : video) tally_.pictures += static_cast<int>(v->written.size());
  for (const SoundModel* a : sound) tally_.blocks += static_cast<int>(a->written.size());
  EXPECT_EQ(Value(probe, "format.nb_streams"), std::to_string(streams));
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(m.path) + " -map 0 -f null - 2>&1"), "")
      << "every stream decodes";
  for (size_t i = 0; i < video.size(); ++i) {
    const VideoModel& v = *video[i];
    const std::string s = "streams.stream." + std::to_string(i) + ".";
    EXPECT_EQ(Value(probe, s + "codec_name"), CodecName(v.kind)) << "video " << i;
    if (v.kind != VideoKind::Raw && !v.written.empty()) {
      EXPECT_NE(std::atoi(Value(probe, s + "extradata_size").c_str()), 0) << "the decoder configuration of video " << i;
    }
    const Sources::Video& from = src.video[SourceIndex(v.kind)];
    std::vector<std::string> expected;
    for (int k : v.written) expected.push_back(from.frameMd5[static_cast<size_t>(k)]);
    const std::string map = " -map 0:v:" + std::to_string(i);
    EXPECT_EQ(FrameSums(Output("ffmpeg -v error -nostdin -i " + Quote(m.path) + map + " -c copy -f framemd5 -")),
              expected)
        << "the stored samples of video " << i;
    EXPECT_EQ(FrameSums(Output("ffmpeg -v error -nostdin -i " + Quote(m.path) + map +
                               " -fps_mode passthrough -f framemd5 -"))
                  .size(),
              v.written.size())
        << "every picture of video " << i << " decodes";
  }
  double soundSeconds = 0;
  for (size_t i = 0; i < sound.size(); ++i) {
    const SoundModel& a = *sound[i];
    const std::string s = "streams.stream." + std::to_string(video.size() + i) + ".";
    EXPECT_EQ(Value(probe, s + "codec_name"), CodecName(a.kind)) << "sound " << i;
    double ms = 0;
    for (int k : a.written) ms += src.soundMs[static_cast<size_t>(k)];
    if (i == 0) soundSeconds = ms / 1000.0;
    if (!a.written.empty()) {
      EXPECT_NEAR(std::atof(Value(probe, s + "duration").c_str()), ms / 1000.0, a.kind == SoundKind::Aac ? 0.1 : 0.002)
          << "sound " << i;
    }
  }
  // The tags: written into MP4 and M4A files when enabled, each read back by ffprobe as put.
  const bool tagged = m.tagsPut && m.tagsEnabled && (m.createdType == 51 || m.createdType == 52);
  std::map<std::string, std::string> expectedTags;
  tally_.tagged += tagged;
  if (tagged) {
    for (const auto& [name, value] : m.texts)
      if (!value.empty()) expectedTags[name] = value;
    if (m.year != 0) expectedTags["date"] = std::to_string(m.year);
    // The item holds 16 bits: other numbers are not written. ffmpeg reads them signed.
    if (m.track >= 1 && m.track <= 0xFFFF) expectedTags["track"] = std::to_string(m.track);
  }
  for (const auto& [name, get] : TagGets()) (void)get, expectedTags.emplace(name, "");
  expectedTags.emplace("date", "");
  expectedTags.emplace("track", "");
  // ffmpeg reads no 'purl' item: the URL is held to our reader alone.
  for (const auto& [name, value] : expectedTags)
    if (name != "purl")
      EXPECT_EQ(Unflat(Value(probe, "format.tags." + name)),
                name == "track" && !value.empty() ? std::to_string(static_cast<int16_t>(std::stoi(value))) : value)
          << "ffprobe's tag " << name;
  // Our reader: the tags, the first video track's samples as stored, and the first sound
  // track's length.
  if (streams == 0) return;  // a movie of no track is no movie to our reader
  ComPtr<IQuickTimeFile3> back = Open(m.path);
  ASSERT_TRUE(back) << "our reader opens it";
  {
    ComPtr<IUnknown> got;
    EXPECT_EQ(back->get_ExtraData(got.put()), S_OK);
    ComPtr<IQXExtraData> extra = got.As<IQXExtraData>();
    EXPECT_EQ(!!extra, tagged) << "a metadata record read back only where tags were written";
    if (extra) {
      for (const auto& [name, get] : TagGets()) {
        qxcom::Bstr b;
        EXPECT_EQ((extra.get()->*get)(b.out()), S_OK);
        EXPECT_EQ(qxcom::ToUtf8(b.get()), expectedTags[name]) << "our reader's tag " << name;
      }
      LONG year = 0, track = 0;
      extra->get_Year(&year);
      extra->get_Track(&track);
      EXPECT_EQ(std::to_string(year), expectedTags["date"].empty() ? "0" : expectedTags["date"]) << "our reader's year";
      EXPECT_EQ(std::to_string(track), expectedTags["track"].empty() ? "0" : expectedTags["track"]) << "our reader's track";
    }
  }
  SetParam(back.get(), u"EditListEnabled", false);
  if (!video.empty()) {
    const VideoModel& v = *video[0];
    SCOPED_TRACE("our reader, video of kind " + std::to_string(static_cast<int>(v.kind)));
    // Of several video tracks, number 0 is the longest and the tracks follow from 1.
    if (video.size() > 1) ASSERT_EQ(back->put_videoTrackNumber(1), S_OK);
    ASSERT_EQ(back->put_CompressedVideo(v.kind == VideoKind::Raw ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
    const Sources::Video& from = src.video[SourceIndex(v.kind)];
    size_t n = 0;
    for (;; ++n) {
      ComPtr<IUnknown> frame;
      ASSERT_EQ(back->ReadVideo(frame.put()), S_OK);
      if (!frame) break;
      ASSERT_LT(n, v.written.size());
      const Bytes b = DataOf(frame.get());
      const Bytes was = DataOf(from.samples[static_cast<size_t>(v.written[n])].get());
      if (v.kind == VideoKind::Mpeg4 && n == 0) {
        // The reader puts the decoder configuration in front of the first frame: the stored
        // sample (which has it already) ends the frame it hands out.
        ASSERT_GE(b.size, was.size);
        EXPECT_TRUE(std::equal(was.data, was.data + was.size, b.data + (b.size - was.size))) << "sample 0";
      } else {
        EXPECT_EQ(Md5Hex(std::vector<uint8_t>(b.data, b.data + b.size)), from.md5[static_cast<size_t>(v.written[n])])
            << "sample " << n << " of " << b.size << " bytes";
      }
    }
    EXPECT_EQ(n, v.written.size());
  }
  if (!sound.empty() && !sound[0]->written.empty()) {
    double duration = 0;
    back->get_audioDuration(&duration);
    EXPECT_NEAR(duration / 1000.0, soundSeconds, sound[0]->kind == SoundKind::Aac ? 0.1 : 0.002);
  }
}

void CallOrder::RunSeed(uint32_t seed) {
  const Sources& src = Load();
  ASSERT_TRUE(src.ok);
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_TRUE(w);
  Model m;
  int files = 0;
  std::string log;  // the calls so far, for the failure message
  auto sourceOf = [&](VideoKind k) -> const Sources::Video& { return src.video[SourceIndex(k)]; };
  auto close = [&](bool release) {
    const bool wasWriting = m.writing;
    if (release) {
      w.Reset();
      log += "release;";
    } else {
      log += "CloseFile;";
      ASSERT_EQ(w->CloseFile(), S_OK) << log;
    }
    if (wasWriting) CheckFile(m, "seed " + std::to_string(seed) + ": " + log);
    m.Reset();
  };
  const int steps = 30 + pick(70);
  for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
    const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + log;
    // While writing, writes come most often, so that files hold samples between the other calls;
    // while not, the track set-up and CreateVideoFile. Each call keeps a share in both states.
    // Calls: 0 WriteVideo, 1 WriteAudio, 2 put_videoFormat, 3 put_CompressedVideo,
    // 4 put_audioFormat, 5 put_CompressedAudio, 6 track numbers, 7 put_FileType, 8 tags,
    // 9 CreateVideoFile, 10 CloseFile, 11 a file readied for writing.
    static constexpr int kWriting[12] = {16, 10, 2, 2, 2, 1, 2, 1, 1, 1, 2, 1};
    static constexpr int kIdle[12] = {1, 1, 2, 2, 2, 1, 2, 2, 1, 5, 1, 6};
    // The whole run puts file types and tags more often, so that more files carry tags; CI's
    // seeds keep their sequences.
    static constexpr int kIdleLong[12] = {1, 1, 2, 2, 2, 1, 2, 3, 3, 5, 1, 6};
    const int* weights = m.writing ? kWriting : LongCases() ? kIdleLong : kIdle;
    int total = 0;
    for (int i = 0; i < 12; ++i) total += weights[i];
    int roll = pick(total), call = 0;
    while (roll >= weights[call]) roll -= weights[call++];
    if (call == 0) {  // WriteVideo
      VideoModel* v = Model::Track(m.video, m.videoNumber, false);
      const size_t next = v ? v->written.size() : 0;
      const Sources::Video* from = v && v->hasFormat ? &sourceOf(v->kind) : nullptr;
      IUnknown* sample = from && next < from->frames.size() ? from->frames[next].get() : nullptr;
      log += sample ? "WriteVideo;" : "WriteVideo(null);";
      const bool stored = m.writing && v && v->hasFormat && v->compressed && sample;
      const HRESULT hr = w->WriteVideo(sample);
      EXPECT_EQ(hr, stored ? S_OK : S_FALSE) << at;
      if (hr == S_OK && v) v->written.push_back(static_cast<int>(next));
    } else if (call == 1) {  // WriteAudio
      SoundModel* a = Model::Track(m.sound, m.audioNumber, false);
      const size_t next = a ? a->written.size() : 0;
      if (next >= src.sound.size()) continue;
      log += "WriteAudio;";
      const bool stored = m.writing && a && a->hasFormat;
      EXPECT_EQ(w->WriteAudio(src.sound[next].get()), stored ? S_OK : S_FALSE) << at;
      if (stored) a->written.push_back(static_cast<int>(next));
    } else if (call == 2) {  // put_videoFormat
      const int choice = pick(6);
      ComPtr<IUnknown> format;
      VideoKind kind = VideoKind::H264WithExtraData;
      if (choice < 4) {
        kind = static_cast<VideoKind>(choice);
        format = FormatOf(src, kind);
      } else if (choice == 5) {
        format = SoundFormat(src, SoundKind::Pcm);  // not a video format: the track has none
      }
      log += "put_videoFormat(" + std::to_string(choice) + ");";
      const LONG number = m.videoNumber == -1 ? 0 : m.videoNumber;
      VideoModel* v = Model::Track(m.video, number, true);
      const bool started = v && !v->written.empty();
      EXPECT_EQ(w->put_videoFormat(format.get()), started ? S_FALSE : S_OK) << at;
      m.videoNumber = number;
      if (v && !started) {
        v->hasFormat = choice < 4;
        v->kind = kind;
      }
    } else if (call == 3) {  // put_CompressedVideo
      const bool value = pick(4) != 0;
      log += std::string("put_CompressedVideo(") + (value ? "true" : "false") + ");";
      VideoModel* v = Model::Track(m.video, m.videoNumber < 0 ? 0 : m.videoNumber, true);
      const bool refused = v && !v->written.empty() && v->compressed != value;
      EXPECT_EQ(w->put_CompressedVideo(value ? VARIANT_TRUE : VARIANT_FALSE), refused ? S_FALSE : S_OK) << at;
      if (v && !refused) v->compressed = value;
      VARIANT_BOOL now = VARIANT_FALSE;
      EXPECT_EQ(w->get_CompressedVideo(&now), S_OK);
      const VideoModel* selected = Model::Track(m.video, m.videoNumber, false);
      EXPECT_EQ(now != VARIANT_FALSE, selected && selected->compressed) << at;
    } else if (call == 4) {  // put_audioFormat
      const int choice = pick(3);
      log += "put_audioFormat(" + std::to_string(choice) + ");";
      ComPtr<IUnknown> format;
      if (choice < 2) format = SoundFormat(src, static_cast<SoundKind>(choice));
      const LONG number = m.audioNumber == -1 ? 0 : m.audioNumber;
      SoundModel* a = Model::Track(m.sound, number, true);
      const bool started = a && !a->written.empty();
      EXPECT_EQ(w->put_audioFormat(format.get()), started ? S_FALSE : S_OK) << at;
      m.audioNumber = number;
      if (a && !started) {
        a->hasFormat = choice < 2;
        a->kind = static_cast<SoundKind>(choice == 1);
      }
    } else if (call == 5) {  // put_CompressedAudio: the writer encodes its sound itself
      log += "put_CompressedAudio;";
      EXPECT_EQ(w->put_CompressedAudio(pick(2) ? VARIANT_TRUE : VARIANT_FALSE), E_NOTIMPL) << at;
    } else if (call == 6) {  // track numbers, at their limits too
      const LONG values[] = {INT_MIN, -2, -1, 0, 0, 1, QTWriter::kMaxTracks - 1, QTWriter::kMaxTracks, INT_MAX};
      const LONG value = values[pick(9)];
      const bool video = pick(2);
      log += std::string(video ? "put_videoTrackNumber(" : "put_audioTrackNumber(") + std::to_string(value) + ");";
      // Only tracks 0 and 1 get formats here; the others are chosen and left again.
      const bool valid = value >= -1 && value < QTWriter::kMaxTracks;
      const HRESULT hr = video ? w->put_videoTrackNumber(value) : w->put_audioTrackNumber(value);
      EXPECT_EQ(hr, valid ? S_OK : S_FALSE) << at;
      if (valid) (video ? m.videoNumber : m.audioNumber) = value;
      if (valid && value > 1) {
        // Back to a track the machine keeps: a number far out is only chosen, not written.
        EXPECT_EQ(video ? w->put_videoTrackNumber(-1) : w->put_audioTrackNumber(-1), S_OK);
        (video ? m.videoNumber : m.audioNumber) = -1;
      }
      LONG now = 99;
      EXPECT_EQ(video ? w->get_videoTrackNumber(&now) : w->get_audioTrackNumber(&now), S_OK);
      EXPECT_EQ(now, video ? m.videoNumber : m.audioNumber) << at;
    } else if (call == 7) {  // put_FileType
      const LONG values[] = {11, 11, 32, 31, 53, 21, 51, 52, 52, 0, -1, 12, INT_MAX, INT_MIN};
      const LONG value = values[pick(14)];
      // Stored while writing too; the file being written keeps the type it was created with.
      const bool valid = value == 11 || value == 32 || value == 31 || value == 53 || value == 21 || value == 51 || value == 52;
      log += "put_FileType(" + std::to_string(value) + ");";
      EXPECT_EQ(w->put_FileType(value), valid ? S_OK : S_FALSE) << at;
      if (valid) m.fileType = value;
      LONG now = 0;
      EXPECT_EQ(w->get_FileType(&now), S_OK);
      EXPECT_EQ(now, m.fileType) << at;
    } else if (call == 8) {  // tags
      log += "put_ExtraData;";
      ComPtr<IQXExtraData> tags;
      ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXExtraData, &tags), S_OK);
      // Every text the writer stores, each left empty now and then; texts of every width of
      // UTF-8 and a long one; numbers at their limits.
      static const char* const kTexts[] = {"Order", "Ünïcødé – ☃", "𝄞 music 🎬", "a \"quoted\" text", "x"};
      const std::string longText(700, 'L');
      m.texts.clear();
      for (const auto& [name, put] : TagPuts()) {
        const int k = pick(7);
        const std::string value = k == 5 ? "" : k == 6 ? longText : kTexts[k];
        m.texts.emplace_back(name, value);
        qxcom::Bstr b = qxcom::Bstr::FromUtf8(value);
        EXPECT_EQ((tags.get()->*put)(b.get()), S_OK);
      }
      const LONG numbers[] = {0, 1, 7, 300, 2009, 65535, 65536, -1, INT_MAX, INT_MIN};
      m.year = numbers[pick(10)];
      m.track = numbers[pick(10)];
      tags->put_Year(m.year);
      tags->put_Track(m.track);
      log += "(year " + std::to_string(m.year) + ", track " + std::to_string(m.track) + ")";
      EXPECT_EQ(w->put_ExtraData(tags.get()), S_OK) << at;
      const bool enable = pick(4) != 0;
      EXPECT_EQ(w->put_ExtraDataEnabled(enable ? VARIANT_TRUE : VARIANT_FALSE), S_OK) << at;
      m.tagsPut = true;
      m.tagsEnabled = enable;
    } else if (call == 9) {  // CreateVideoFile
      ++files;
      const std::string path = dir.path() + "/f" + std::to_string(files) + ExtensionOf(m.fileType);
      log += "CreateVideoFile;";
      bool formats = true, encoders = true;
      for (const VideoModel& v : m.video) {
        formats = formats && v.hasFormat;
        encoders = encoders && v.compressed;
      }
      bool sound = true;
      for (const SoundModel& a : m.sound) sound = sound && a.hasFormat;
      qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
      const HRESULT hr = w->CreateVideoFile(name.get());
      if (m.writing) {
        EXPECT_EQ(hr, S_FALSE) << "one file at a time; " << at;
        continue;
      }
      if (!formats) {
        EXPECT_EQ(hr, QX_E_CANNOT_CREATE_FILE) << at;
      } else if (!encoders) {
        // Pictures the tracks would encode: an encoder for the format may or may not be there
        // (when there is, a sound track without a format still refuses the file).
        EXPECT_TRUE(hr == (sound ? S_OK : S_FALSE) || hr == QX_E_CANNOT_CREATE_FILE) << at;
      } else {
        EXPECT_EQ(hr, sound ? S_OK : S_FALSE) << at;
      }
      m.writing = hr == S_OK;
      if (m.writing) m.path = path, m.createdType = m.fileType;
      else EXPECT_FALSE(fs::exists(path)) << "a refused file is not made; " << at;
    } else if (call == 10) {  // CloseFile
      close(false);
      ASSERT_TRUE(w);
    } else {  // the same file readied for writing: formats and compressed pictures on track 0
      log += "prepare;";
      for (int i = 0; i < 2 && !m.writing; ++i) {
        if (m.videoNumber > 0 || m.audioNumber > 0) break;
        const VideoKind kind = static_cast<VideoKind>(pick(4));
        ComPtr<IUnknown> format = FormatOf(src, kind);
        if (pick(3)) {
          EXPECT_EQ(w->put_videoFormat(format.get()), S_OK) << at;
          VideoModel* v = Model::Track(m.video, 0, true);
          m.videoNumber = 0;
          v->hasFormat = true;
          v->kind = kind;
          EXPECT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK) << at;
          v->compressed = true;
        }
        if (pick(2)) {
          const SoundKind kind2 = static_cast<SoundKind>(pick(2));
          EXPECT_EQ(w->put_audioFormat(SoundFormat(src, kind2).get()), S_OK) << at;
          SoundModel* a = Model::Track(m.sound, 0, true);
          m.audioNumber = 0;
          a->hasFormat = true;
          a->kind = kind2;
        }
      }
    }
  }
  if (!HasFatalFailure()) close(pick(3) == 0);
}

// CI runs seeds 1 to 4. CLIPWAVE_LONG=1 runs the seeds of CLIPWAVE_SEEDS=first-last (default
// 1-1000000) for CLIPWAVE_LONG_SECONDS (default 600); CLIPWAVE_CALL_ORDER_SEED=n runs seed n alone.
TEST_F(CallOrder, RandomSequencesOfWriterCalls) {
  REQUIRE_FIXTURES();
  uint32_t first = 1, last = 4;
  double seconds = 1e9;
  if (LongCases()) {
    last = 1000000;
    seconds = 600;
    if (const char* range = std::getenv("CLIPWAVE_SEEDS")) std::sscanf(range, "%u-%u", &first, &last);
    if (const char* s = std::getenv("CLIPWAVE_LONG_SECONDS")) seconds = std::atof(s);
  }
  if (const char* only = std::getenv("CLIPWAVE_CALL_ORDER_SEED")) first = last = static_cast<uint32_t>(std::atoi(only));
  const auto start = std::chrono::steady_clock::now();
  uint32_t seed = first;
  for (; seed <= last && !HasFatalFailure(); ++seed) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) break;
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunSeed(seed);
  }
  std::printf("[call order] seeds %u-%u: %d files checked (%d tagged), %d pictures and %d sound blocks stored\n", first,
              seed - 1, tally_.files, tally_.tagged, tally_.pictures, tally_.blocks);
}

}  // namespace
}  // namespace movietest
