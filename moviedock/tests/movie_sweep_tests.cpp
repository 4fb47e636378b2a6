// The conformance sweep: movies of every kind that ffmpeg's muxers write (made by
// sweep_files.py, once per build tree), read through CQuickTimeFile3 and held to ffmpeg: decoded
// sound value by value against ffmpeg's decode, packets against `ffmpeg -c copy -f framemd5`,
// times, chapters and tags against ffprobe; and every movie damaged (cut at its atom boundaries
// and inside a sample, atom sizes broken) opens with the failure code or serves what is whole.
// CI runs the fixed slice; CLIPWAVE_LONG=1 runs the whole sweep. Each movie's verdict is printed
// as a "[sweep]" line.
#include <chrono>
#include <regex>
#include <set>
#include <cmath>
#include <cstring>

#include "movie_test_support.h"
#include "qx/media_codes.h"

namespace movietest {
namespace {

using OpenFn = std::function<ComPtr<IQuickTimeFile3>(const std::string&)>;

struct SweepFile {
  std::string name, path, check;
};

bool LongRun() {
  const char* v = std::getenv("CLIPWAVE_LONG");
  return v && std::string(v) == "1";
}

std::string SweepDir() {
  static TempDir scratch;
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  return build && *build ? std::string(build) + "/moviedock-sweep" : scratch.path();
}

// The movies of one group of the generator (made when missing); CLIPWAVE_SWEEP_ONLY, a regular
// expression, picks some by name.
std::vector<SweepFile> SweepGroup(const std::string& group) {
  std::vector<SweepFile> files;
  const char* pick = std::getenv("CLIPWAVE_SWEEP_ONLY");
  const std::regex only(pick && *pick ? pick : "");
  std::istringstream lines(Output("python3 " + Quote(SWEEP_SCRIPT) + " " + Quote(SweepDir()) + " " + group +
                                  (LongRun() ? " --long" : "")));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() == 3 && std::regex_search(f[0], only)) files.push_back({f[0], f[1], f[2]});
  }
  return files;
}

void Verdict(const std::string& name, const std::string& what) {
  std::printf("[sweep] %-52s %s\n", name.c_str(), what.c_str());
  std::fflush(stdout);
}

// A verdict of "; "-ended findings: those marked "note:" are known differences the reader keeps
// on purpose, every other one fails the case.
void Judge(const std::string& name, const std::string& why) {
  std::string failures;
  size_t at = 0;
  while (at < why.size()) {
    size_t end = why.find("; ", at);
    end = end == std::string::npos ? why.size() : end + 2;
    const std::string finding = why.substr(at, end - at);
    if (finding.find("note:") == std::string::npos) failures += finding;
    at = end;
  }
  EXPECT_TRUE(failures.empty()) << name << ": " << failures;
  Verdict(name, why.empty() ? "equal" : (failures.empty() ? "equal; " : "DIFFERS: ") + why);
}

// ---- sound --------------------------------------------------------------------------------------
struct Wave {
  int tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t header = 0;
};
Wave WaveOf(IUnknown* sample) {
  const Bytes b = DataOf(sample);
  Wave w;
  if (b.size < 18) return w;
  const qxbytes::LeReader r(b.data, static_cast<size_t>(b.size));
  w.tag = r.U16(0);
  w.channels = r.U16(2);
  w.rate = r.U32(4);
  w.bits = r.U16(14);
  w.header = 18 + r.U16(16);
  return w;
}

struct Sound {
  std::vector<uint8_t> bytes;
  Wave wave;
  double first = -1, end = 0;
  bool gaps = false;
};
Sound ReadSound(IQuickTimeFile3* movie) {
  Sound s;
  for (int guard = 0; guard < 20000; ++guard) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(37.0, block.put()) != S_OK || !block) break;
    const double t = TimeOf(block.get());
    if (s.first < 0) {
      s.first = t;
      s.wave = WaveOf(block.get());
    } else if (std::fabs(t - s.end) > 0.05) {
      s.gaps = true;
    }
    s.end = t + DurationOf(block.get());
    const std::vector<uint8_t> b = SoundOf(block.get());
    s.bytes.insert(s.bytes.end(), b.begin(), b.end());
  }
  return s;
}

std::vector<uint8_t> FfmpegSound(const std::string& path, int track, const char* format) {
  TempDir dir;
  const std::string out = dir / "decoded.raw";
  if (!Run(std::string(kFfmpeg) + "-i " + Quote(path) + " -map 0:a:" + std::to_string(track) + " -f " + format + " " +
           Quote(out)))
    return {};
  return ReadFile(out);
}

const char* RawFormatOf(int bits) {
  switch (bits) {
    case 8: return "u8";
    case 16: return "s16le";
    case 24: return "s24le";
    case 32: return "s32le";
    default: return nullptr;
  }
}

LONG MaskOfLayout(const std::string& layout) {
  static const std::map<std::string, LONG> masks = {{"mono", 0x4},         {"stereo", 0x3},   {"5.1", 0x60F},
                                                    {"5.1(side)", 0x60F}, {"7.1", 0x63F}, {"quad", 0x33}};
  const auto it = masks.find(layout);
  return it == masks.end() ? -1 : it->second;
}

// The value of the probed stream, a:track.
std::string AudioProbe(const std::string& path, int track, const char* entry) {
  std::string v = Output("ffprobe -v error -select_streams a:" + std::to_string(track) + " -show_entries stream=" +
                         entry + " -of csv=p=0 " + Quote(path));
  while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
  return v;
}

// One sound track against ffmpeg. An empty result is equal; otherwise why not.
std::string CheckSoundTrack(IQuickTimeFile3* movie, const std::string& path, int track, bool exact) {
  if (movie->put_audioTrackNumber(track) != S_OK) return "track not selectable";
  ComPtr<IUnknown> object;
  movie->get_audioFormat(object.put());
  ComPtr<IQXAudioFormat> format = object.As<IQXAudioFormat>();
  if (!format) return "no format";
  const Sound s = ReadSound(movie);
  if (s.bytes.empty()) return "no sound";
  const char* raw = RawFormatOf(s.wave.bits);
  if (!raw) return "delivered as " + std::to_string(s.wave.bits) + "-bit";
  std::vector<uint8_t> expected = FfmpegSound(path, track, raw);
  if (expected.empty()) return "ffmpeg decodes nothing";
  // ffmpeg starts a stream that begins late (an empty edit) at its start time; the reader gives
  // silence there.
  const double start = std::max(0.0, std::atof(AudioProbe(path, track, "start_time").c_str()) * 1000.0);
  if (start > 0) {
    const size_t frames = static_cast<size_t>(std::llround(start * s.wave.rate / 1000.0));
    expected.insert(expected.begin(), frames * size_t(s.wave.channels) * size_t(s.wave.bits / 8),
                    s.wave.bits == 8 ? 0x80 : 0);
  }
  std::ostringstream why;
  if (std::fabs(s.first) > 0.05) why << "starts at " << s.first << " ms; ";
  if (s.gaps) why << "blocks leave gaps; ";
  const LONG mask = MaskOfLayout(AudioProbe(path, track, "channel_layout"));
  LONG got = 0;
  format->get_ChannelsMask(&got);
  // The reader takes no layout from a 'chan' atom: the mask is the format's own (a note, not a
  // failure).
  if (mask > 0 && s.wave.channels > 2 && got != mask)
    why << "note: channel mask 0x" << std::hex << got << " for ffprobe's 0x" << mask << std::dec << "; ";
  if (exact) {
    if (s.bytes != expected) {
      size_t differ = 0;
      for (size_t i = 0; i < std::min(s.bytes.size(), expected.size()); ++i) differ += s.bytes[i] != expected[i];
      size_t first = 0;
      while (first < std::min(s.bytes.size(), expected.size()) && s.bytes[first] == expected[first]) ++first;
      why << s.bytes.size() << " bytes for " << expected.size() << ", " << differ << " differ, the first at " << first
          << "; ";
    }
  } else {
    // Lossy: the same length within a few frames, and the same sound past the first frames
    // (which the reader decodes without the priming before them).
    if (std::fabs(double(s.bytes.size()) - double(expected.size())) > 4.0 * 2048 * s.wave.channels * s.wave.bits / 8)
      why << s.bytes.size() << " bytes for " << expected.size() << "; ";
    if (s.wave.bits == 16) {
      const size_t frame = size_t(s.wave.channels) * 2;
      const size_t n = std::min(s.bytes.size(), expected.size()) / 2;
      double error = 0, energy = 0;
      for (size_t i = 4096 * frame / 2; i < n; ++i) {
        const int a = static_cast<int16_t>(s.bytes[2 * i] | s.bytes[2 * i + 1] << 8);
        const int b = static_cast<int16_t>(expected[2 * i] | expected[2 * i + 1] << 8);
        error += double(a - b) * (a - b);
        energy += double(b) * b;
      }
      if (energy <= 0 || error / energy > 1e-4)
        why << "signal to noise " << 10 * std::log10(energy / std::max(error, 1.0)) << " dB; ";
    }
  }
  double duration = 0;
  movie->get_audioDuration(&duration);
  const double probed = std::atof(AudioProbe(path, track, "duration").c_str()) * 1000.0;
  if (exact && probed > 0 && std::fabs(duration - start - probed) > 1.0)
    why << "duration " << duration << " ms for ffprobe's " << start << " + " << probed << "; ";
  // Less than a millisecond left at the end makes no silence.
  if (std::fabs(s.end - duration) > 1.0) why << "ends at " << s.end << " of " << duration << " ms; ";
  return why.str();
}

// ---- pictures -----------------------------------------------------------------------------------
struct FramePacket {
  int64_t pts = 0;
  uint32_t size = 0;
  std::string md5;
};
// The packets of the first video stream as stored (edit lists off), and the time base.
std::vector<FramePacket> PacketSums(const std::string& path, int track, double* msPerTick) {
  std::vector<FramePacket> packets;
  std::istringstream lines(Output("ffmpeg -v error -nostdin -ignore_editlist 1 -i " + Quote(path) + " -map 0:v:" +
                                  std::to_string(track) + " -c copy -f framemd5 -"));
  std::string line;
  *msPerTick = 1;
  while (std::getline(lines, line)) {
    if (line.rfind("#tb 0:", 0) == 0) {
      const std::string tb = line.substr(6);
      *msPerTick = 1000.0 * std::atof(tb.c_str()) / std::atof(tb.substr(tb.find('/') + 1).c_str());
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() < 6) continue;
    FramePacket p;
    p.pts = std::atoll(f[2].c_str());
    p.size = static_cast<uint32_t>(std::atoi(f[4].c_str()));
    p.md5 = f[5];
    while (!p.md5.empty() && p.md5.front() == ' ') p.md5.erase(0, 1);
    packets.push_back(p);
  }
  return packets;
}

size_t DecodedFrames(const std::string& path, int track) {
  std::istringstream lines(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v:" + std::to_string(track) +
                                  " -fps_mode passthrough -f framemd5 -"));
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) n += !line.empty() && line[0] != '#';
  return n;
}

// The reader's video entry `entry` against ffmpeg's video stream `track`.
std::string CheckVideoTrack(const OpenFn& open, const std::string& path, int entry, int track) {
  std::ostringstream why;
  double msPerTick = 1;
  const std::vector<FramePacket> expected = PacketSums(path, track, &msPerTick);
  if (expected.empty()) return "ffmpeg copies no packets";
  {
    ComPtr<IQuickTimeFile3> movie = open(path);
    if (!movie) return "does not open";
    SetParam(movie.get(), u"EditListEnabled", false);
    if (movie->put_videoTrackNumber(entry) != S_OK) return "track not selectable";
    if (movie->put_CompressedVideo(VARIANT_TRUE) != S_OK) {
      why << "note: uncompressed pictures are not offered compressed; ";
    } else {
      std::vector<std::vector<uint8_t>> frames;
      std::vector<double> times;
      for (int guard = 0; guard < 5000; ++guard) {
        ComPtr<IUnknown> frame;
        if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
        const Bytes b = DataOf(frame.get());
        frames.emplace_back(b.data, b.data + b.size);
        times.push_back(TimeOf(frame.get()));
      }
      if (frames.size() != expected.size()) why << frames.size() << " packets for " << expected.size() << "; ";
      size_t wrong = 0, late = 0;
      for (size_t i = 0; i < std::min(frames.size(), expected.size()); ++i) {
        std::vector<uint8_t>& f = frames[i];
        // The decoder configuration stands in front of the first packet.
        if (f.size() > expected[i].size) f.erase(f.begin(), f.end() - expected[i].size);
        wrong += Md5Hex(f) != expected[i].md5;
      }
      // Presentation times of the stored packets: as ffmpeg's, in order of presentation.
      std::vector<double> ours = times, theirs;
      for (const FramePacket& p : expected) theirs.push_back(double(p.pts) * msPerTick);
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
      const double shift = theirs.empty() || ours.empty() ? 0 : theirs.front() - ours.front();
      for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        late += std::fabs(ours[i] + shift - theirs[i]) > 0.5;
      if (wrong) why << wrong << " packets differ; ";
      if (late) why << late << " packet times differ; ";
    }
  }
  ComPtr<IQuickTimeFile3> movie = open(path);
  if (!movie || movie->put_videoTrackNumber(entry) != S_OK) return why.str() + "no second open";
  size_t decoded = 0;
  for (int guard = 0; guard < 5000; ++guard) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
    ++decoded;
  }
  const size_t ffmpegDecoded = DecodedFrames(path, track);
  // During an empty edit at the start the reader shows the media's first picture, ffmpeg none.
  const std::string start = Output("ffprobe -v error -select_streams v:" + std::to_string(track) +
                                   " -show_entries stream=start_time -of csv=p=0 " + Quote(path));
  const bool late = std::atof(start.c_str()) > 0;
  if (decoded != ffmpegDecoded)
    why << (late && decoded > ffmpegDecoded ? "note: " : "") << decoded << " pictures decoded for ffmpeg's "
        << ffmpegDecoded << (late ? " (the first shown during the empty edit)" : "") << "; ";
  return why.str();
}

class Sweep : public MovieTest {
 protected:
  // A track alone in a sample entry the reader does not take: nothing playable.
  void CheckNoTrack(const SweepFile& f) {
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(f.path, &hr);
    EXPECT_EQ(hr, QX_E_NOT_QUICKTIME) << f.name;
    const std::string entry = Output("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 " +
                                     Quote(f.path));
    Verdict(f.name, hr == QX_E_NOT_QUICKTIME ? "not offered: no track of its sample entry '" +
                                                   entry.substr(0, entry.find('\n')) + "'"
                                             : "UNEXPECTED: opens");
  }
  OpenFn Opener() {
    return [this](const std::string& p) { return Open(p); };
  }
  // Every sound and picture track of a movie against ffmpeg.
  void CheckTracks(const SweepFile& f, bool exact) {
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(f.path, &hr);
    if (!movie) {
      ADD_FAILURE() << f.name << ": does not open, 0x" << std::hex << hr;
      Verdict(f.name, "FAILS: does not open");
      return;
    }
    LONG audio = 0, video = 0;
    movie->get_audioTracksCount(&audio);
    movie->get_videoTracksCount(&video);
    // Streams by their type (ffprobe's csv may add lines of side data).
    auto streams = [&](const char* type) {
      return std::atoi(Output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(f.path) +
                              " | grep -cx " + type)
                           .c_str());
    };
    const LONG probedAudio = streams("audio");
    std::string why;
    for (LONG i = 0; i < audio; ++i) {
      const std::string w = CheckSoundTrack(movie.get(), f.path, i, exact);
      if (!w.empty()) why += "sound " + std::to_string(i) + ": " + w;
    }
    // Each of ffmpeg's video streams is one of the reader's video entries (whose index space
    // may order the tracks otherwise and add their concatenation).
    const int probedVideo = streams("video");
    for (int j = 0; j < probedVideo; ++j) {
      std::string w = "no entry";
      for (LONG i = 0; i < video && !w.empty(); ++i) {
        const std::string r = CheckVideoTrack(Opener(), f.path, i, j);
        if (r.find("packet") == std::string::npos || i == 0) w = r;
      }
      if (!w.empty()) why += "picture " + std::to_string(j) + ": " + w;
    }
    if (audio != probedAudio) why += std::to_string(audio) + " sound tracks for " + std::to_string(probedAudio) + "; ";
    Judge(f.name, why);
  }
};

TEST_F(Sweep, PcmSoundMatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  const std::vector<SweepFile> files = SweepGroup("pcm");
  ASSERT_FALSE(files.empty());
  for (const SweepFile& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(f.path, "-") << "ffmpeg wrote no movie";
    if (f.check == "no-track") {
      CheckNoTrack(f);
      continue;
    }
    CheckTracks(f, true);
  }
}

TEST_F(Sweep, CompressedSoundMatchesFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.check.rfind("sound", 0) != 0 && f.check != "no-track") continue;
    SCOPED_TRACE(f.name);
    if (f.path == "-") {
      Verdict(f.name, "not made: ffmpeg refuses it");
      continue;
    }
    if (f.check == "no-track") {
      CheckNoTrack(f);
      continue;
    }
    CheckTracks(f, f.check == "sound-exact");
  }
}

TEST_F(Sweep, PicturePacketsMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  for (const SweepFile& f : SweepGroup("codecs")) {
    if (f.check == "no-track-video") {
      CheckNoTrack(f);
      continue;
    }
    if (f.check != "video") continue;
    SCOPED_TRACE(f.name);
    if (f.path == "-") {
      Verdict(f.name, "not made: ffmpeg refuses it");
      continue;
    }
    CheckTracks(f, true);
  }
}

// ---- structure ----------------------------------------------------------------------------------
std::string Text(IQXExtraData* extra, HRESULT (IQXExtraData::*get)(BSTR*)) {
  qxcom::Bstr b;
  if (!extra || (extra->*get)(b.out()) != S_OK) return {};
  return b.utf8();
}

ComPtr<IQXExtraData> ExtraOf(IQuickTimeFile3* movie) {
  ComPtr<IUnknown> object;
  if (!movie || movie->get_ExtraData(object.put()) != S_OK || !object) return {};
  return object.As<IQXExtraData>();
}

std::string CheckChapters(IQuickTimeFile3* movie, const std::string& path) {
  const auto probe = ProbeStreams(path);
  size_t chapters = 0;
  while (probe.count("chapters.chapter." + std::to_string(chapters) + ".start_time")) ++chapters;
  ComPtr<IQXExtraData> extra = ExtraOf(movie);
  LONG count = 0;
  if (extra) extra->get_MarkerCount(&count);
  std::ostringstream why;
  if (size_t(count) != chapters) why << count << " markers for ffprobe's " << chapters << " chapters; ";
  for (LONG i = 0; i < std::min<LONG>(count, LONG(chapters)); ++i) {
    const std::string key = "chapters.chapter." + std::to_string(i) + ".";
    double position = 0, length = 0;
    qxcom::Bstr label, note;
    extra->GetMarker(i, &position, &length, label.out(), note.out());
    const double start = std::atof(Value(probe, key + "start_time").c_str()) * 1000.0;
    const double end = std::atof(Value(probe, key + "end_time").c_str()) * 1000.0;
    if (std::fabs(position - start) > 1.0 || std::fabs(position + length - end) > 1.0)
      why << "marker " << i << " at " << position << "+" << length << " for " << start << "-" << end << "; ";
    if (label.utf8() != Value(probe, key + "tags.title")) why << "marker " << i << " label " << label.utf8() << "; ";
  }
  return why.str();
}

std::string CheckTags(IQuickTimeFile3* movie, const std::string& path) {
  const auto probe = ProbeStreams(path);
  ComPtr<IQXExtraData> extra = ExtraOf(movie);
  if (!extra) return "no tags";
  std::ostringstream why;
  const std::pair<const char*, HRESULT (IQXExtraData::*)(BSTR*)> texts[] = {
      {"title", &IQXExtraData::get_Title},         {"artist", &IQXExtraData::get_Artist},
      {"album", &IQXExtraData::get_Album},         {"comment", &IQXExtraData::get_Comments},
      {"genre", &IQXExtraData::get_Genre},         {"composer", &IQXExtraData::get_Composer},
      {"copyright", &IQXExtraData::get_Copyright}, {"encoder", &IQXExtraData::get_EncodedBy},
      {"album_artist", &IQXExtraData::get_OriginalArtist}};
  for (const auto& [tag, get] : texts) {
    const std::string want = Value(probe, std::string("format.tags.") + tag);
    const std::string got = Text(extra.get(), get);
    // The item list's tag for OriginalArtist is 'aArt'; ffmpeg writes album_artist as 'aART'.
    if (got != want)
      why << (std::string(tag) == "album_artist" ? "note: " : "") << tag << " '" << got << "' for '" << want << "'; ";
  }
  LONG year = 0, track = 0;
  extra->get_Year(&year);
  extra->get_Track(&track);
  if (year != std::atoi(Value(probe, "format.tags.date").c_str())) why << "year " << year << "; ";
  if (track != std::atoi(Value(probe, "format.tags.track").c_str())) why << "track " << track << "; ";
  return why.str();
}

TEST_F(Sweep, StructuresMatchFfmpeg) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("python3");
  for (const SweepFile& f : SweepGroup("structure")) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(f.path, "-") << "ffmpeg wrote no movie";
    if (f.check == "av-close" || f.check == "sound-close") {
      CheckTracks(f, false);
      continue;
    }
    if (f.check == "av-exact" || f.check == "tracks") {
      CheckTracks(f, true);
      continue;
    }
    ComPtr<IQuickTimeFile3> movie = Open(f.path);
    ASSERT_TRUE(movie) << f.name;
    std::string why;
    if (f.check == "chapters") why = CheckChapters(movie.get(), f.path);
    if (f.check == "tags") why = CheckTags(movie.get(), f.path);
    // QuickTime movies keep their tags as text atoms in 'udta', which the reader does not read.
    if (f.check == "tags-udta") why = ExtraOf(movie.get()) ? "tags read" : "note: udta text atoms not read; ";
    if (f.check == "cover") {
      ComPtr<IQXExtraData> extra = ExtraOf(movie.get());
      ComPtr<IPictureDisp> picture;
      if (!extra || extra->get_Picture(picture.put()) != S_OK || !picture) why = "no picture";
      if (Text(extra.get(), &IQXExtraData::get_Title) != "Covered") why += " no title";
    }
    Judge(f.name, why);
  }
}

// A damaged child after the item list of moov/udta/meta (sizes 0, 4, 7 and past its parent):
// the movie opens, its sound reads, and the tags read before the damage stay.
TEST_F(Sweep, DamagedMetadataKeepsTheMovie) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("python3");
  std::string source;
  for (const SweepFile& f : SweepGroup("structure"))
    if (f.name == "tags_m4a") source = f.path;
  ASSERT_FALSE(source.empty());
  const std::vector<uint8_t> bytes = ReadFile(source);
  std::vector<AtomNode> top = ParseAtoms(bytes.data(), bytes.size());
  AtomNode root;
  root.children = top;
  ASSERT_TRUE(root.Path("moov/udta/meta")) << "the tags stand in moov/udta/meta";
  ASSERT_LT(std::find_if(root.children.begin(), root.children.end(), [](const AtomNode& n) { return n.type == T("mdat"); }) -
                root.children.begin(),
            std::find_if(root.children.begin(), root.children.end(), [](const AtomNode& n) { return n.type == T("moov"); }) -
                root.children.begin())
      << "the media data come first, so the header can grow";
  TempDir dir;
  for (uint32_t size : {0u, 4u, 7u, 0x10000u}) {
    SCOPED_TRACE(size);
    AtomNode copy = root;
    AtomNode* meta = copy.Path("moov/udta/meta");
    for (int i = 0; i < 4; ++i) meta->payload.push_back(uint8_t(size >> (24 - 8 * i)));
    meta->payload.insert(meta->payload.end(), {'f', 'r', 'e', 'e', 0, 0, 0, 0});
    const std::string path = dir / "damaged_meta.m4a";
    WriteFile(path, WriteAtoms(copy.children));
    ASSERT_EQ(movietest::Run("ffprobe -v error " + Quote(path)), true) << "ffprobe opens it";
    HRESULT hr = S_OK;
    ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
    ASSERT_TRUE(movie) << "0x" << std::hex << hr;
    const Sound sound = ReadSound(movie.get());
    EXPECT_GT(sound.bytes.size(), 100000u);
    EXPECT_EQ(Text(ExtraOf(movie.get()).get(), &IQXExtraData::get_Title), "Sweep Title");
  }
}

// ---- damage -------------------------------------------------------------------------------------
struct AtomSpan {
  size_t at = 0, size = 0, header = 8, parentEnd = 0;
};

bool IsSweepContainer(uint32_t type) {
  for (uint32_t c : {T("moov"), T("trak"), T("mdia"), T("minf"), T("stbl"), T("edts"), T("udta"), T("dinf"),
                     T("moof"), T("traf"), T("mvex"), T("meta"), T("ilst"), T("tref")})
    if (c == type) return true;
  return false;
}

void CollectAtoms(const std::vector<uint8_t>& file, size_t begin, size_t end, std::vector<AtomSpan>* out) {
  const qxbytes::BeReader r(file.data(), file.size());
  size_t at = begin;
  while (at + 8 <= end) {
    uint64_t size = r.U32(at);
    size_t header = 8;
    if (size == 1) {
      if (at + 16 > end) break;
      size = r.U64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) break;
    out->push_back({at, static_cast<size_t>(size), header, end});
    const uint32_t type = r.U32(at + 4);
    if (IsSweepContainer(type)) {
      size_t inner = at + header;
      // The ISO 'meta' starts with a version and flags word.
      if (type == T("meta") && inner + 4 <= at + size && r.U32(inner) == 0) inner += 4;
      CollectAtoms(file, inner, at + static_cast<size_t>(size), out);
    }
    at += static_cast<size_t>(size);
  }
}

// The damaged copies of a movie: cut at every atom boundary and inside its media data, and each
// atom's size set to 0, 4, 7 and past its parent.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Damaged(const std::vector<uint8_t>& file) {
  std::vector<AtomSpan> atoms;
  CollectAtoms(file, 0, file.size(), &atoms);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  std::vector<size_t> cuts;
  const qxbytes::BeReader r(file.data(), file.size());
  for (const AtomSpan& a : atoms) {
    cuts.push_back(a.at);
    cuts.push_back(a.at + a.size);
    if (r.U32(a.at + 4) == T("mdat")) {
      cuts.push_back(a.at + a.header + (a.size - a.header) / 3);
      cuts.push_back(a.at + a.header + 1);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t cut : cuts)
    if (cut > 0 && cut < file.size())
      out.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(file.begin(), file.begin() + cut));
  for (const AtomSpan& a : atoms) {
    if (a.header != 8) continue;
    for (uint64_t size : {uint64_t{0}, uint64_t{4}, uint64_t{7}, uint64_t(a.parentEnd - a.at) + 9}) {
      std::vector<uint8_t> copy = file;
      for (int i = 0; i < 4; ++i) copy[a.at + i] = uint8_t(size >> (24 - 8 * i));
      out.emplace_back("size " + std::to_string(size) + " at " + std::to_string(a.at), std::move(copy));
    }
  }
  return out;
}

// Opens a damaged movie and reads all it serves, within fixed bounds.
// True when it opened.
bool ReadDamaged(const std::string& path, const std::string& what,
                 const std::function<ComPtr<IQuickTimeFile3>(const std::string&, HRESULT*)>& open) {
  HRESULT hr = S_OK;
  ComPtr<IQuickTimeFile3> movie = open(path, &hr);
  if (!movie) {
    EXPECT_TRUE(hr == QX_E_NOT_QUICKTIME || hr == QX_E_PROTECTED_CONTENT) << what << ": 0x" << std::hex << hr;
    return false;
  }
  double duration = 0;
  movie->get_audioDuration(&duration);
  EXPECT_TRUE(std::isfinite(duration)) << what;
  for (int i = 0; i < 400; ++i) {
    ComPtr<IUnknown> block;
    if (movie->ReadAudio(100.0, block.put()) != S_OK || !block) break;
  }
  movie->put_CompressedVideo(VARIANT_TRUE);
  for (int i = 0; i < 2000; ++i) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
  }
  movie->put_CompressedVideo(VARIANT_FALSE);
  movie->Seek(0);
  for (int i = 0; i < 3; ++i) {
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
  }
  ComPtr<IUnknown> extra;
  movie->get_ExtraData(extra.put());
  return true;
}

class SweepDamage : public Sweep, public ::testing::WithParamInterface<int> {};

// The slice: one movie of each structure; the whole sweep damages every structure movie.
TEST_P(SweepDamage, DamagedMoviesFailOrServeWhatIsWhole) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("python3");
  const std::set<std::string> slice[] = {{"edit_sound_late_mov", "chapters_video_mov"}, {"tags_m4a", "cover_png_m4a"}};
  const int part = GetParam();
  TempDir dir;
  size_t variants = 0, opened = 0;
  int index = 0;
  for (const SweepFile& f : SweepGroup("structure")) {
    if (f.path == "-") continue;
    if (LongRun() ? (index++ % 2 != part) : !slice[part].count(f.name)) continue;
    SCOPED_TRACE(f.name);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [what, bytes] : Damaged(ReadFile(f.path))) {
      const std::string path = dir / "damaged.mp4";
      WriteFile(path, bytes);
      ++variants;
      opened += ReadDamaged(path, f.name + " " + what, [this](const std::string& p, HRESULT* h) { return Open(p, h); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Verdict(f.name, "damaged copies read: " + std::to_string(seconds) + " s");
  }
  Verdict("damage part " + std::to_string(part),
          std::to_string(variants) + " damaged copies, " + std::to_string(opened) + " opened");
  EXPECT_GT(variants, 0u);
}
INSTANTIATE_TEST_SUITE_P(Parts, SweepDamage, ::testing::Values(0, 1));

}  // namespace
}  // namespace movietest
