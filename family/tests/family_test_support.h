#pragma once
// Shared pieces of the family tests: the three libraries registered into a temporary hive,
// small sources made by Debian's ffmpeg, and ffprobe's figures of a file.
#include <gtest/gtest.h>

#include "qxtest/registered_libraries.h"
#include "qxtest/tools.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qx/family.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qxtest/made_files.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"

namespace familytest {

namespace fs = std::filesystem;

using qxtest::HaveTool;
using qxtest::OutputOf;
using qxtest::ParseFlat;
using qxtest::RunQuietly;
using qxtest::ShellQuote;
inline bool HaveFfmpeg() { return HaveTool("ffmpeg") && HaveTool("ffprobe"); }
// CLIPWAVE_LONG=1 (scripts/long): the cases at their full size rather than CI's slice.
inline bool LongRun() {
  const char* v = std::getenv("CLIPWAVE_LONG");
  return v && *v && std::strcmp(v, "0") != 0;
}

// The folder of the shared sources in the build tree (see TestSources); empty outside ctest.
inline std::string SourcesFolder() {
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  return build && *build ? std::string(build) + "/family-test-sources-v1" : std::string();
}

// What `command` prints about `path`. For a shared source in the build tree, whose bytes never
// change once made, it is run once per build tree and kept (qxtest::MadeFile).
inline std::string OutputAbout(const std::string& path, const std::string& command) {
  const std::string sources = SourcesFolder() + "/";
  if (sources.size() > 1 && path.compare(0, sources.size(), sources) == 0) {
    const std::string kept = qxtest::MadeFile("output.txt", "( " + command + " ) 2>/dev/null > output.txt");
    if (!kept.empty()) return qxtest::ReadFile(kept);
  }
  return OutputOf(command);
}

// ffprobe's flat output: keys such as "streams.stream.0.codec_name" and "format.duration".
inline std::map<std::string, std::string> Probe(const std::string& path) {
  return ParseFlat(OutputAbout(path, "ffprobe -v error -count_frames -show_format -show_streams -of flat " + ShellQuote(path)));
}

inline double Number(const std::map<std::string, std::string>& probe, const std::string& key) {
  auto it = probe.find(key);
  if (it == probe.end()) return -1;
  const std::string& v = it->second;
  const auto slash = v.find('/');
  if (slash != std::string::npos) {
    const double den = std::atof(v.c_str() + slash + 1);
    return den != 0 ? std::atof(v.c_str()) / den : -1;
  }
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  return end != v.c_str() ? d : -1;
}

inline std::string Text(const std::map<std::string, std::string>& probe, const std::string& key) {
  auto it = probe.find(key);
  return it == probe.end() ? std::string() : it->second;
}

// The index (in ffprobe's numbering) of the first stream of a kind.
inline int StreamOf(const std::map<std::string, std::string>& probe, const std::string& kind, int nth = 0) {
  for (int i = 0; i < 16; ++i) {
    if (Text(probe, "streams.stream." + std::to_string(i) + ".codec_type") == kind && nth-- == 0) return i;
  }
  return -1;
}

// One decoded picture of a file as RGB24 bytes (ffmpeg decodes it at `seconds`), read from
// ffmpeg's output through a pipe: tests running at the same time decode the same shared sources,
// and a file beside them would be written and removed under another test's reading.
inline std::vector<uint8_t> DecodeRgb(const std::string& path, int width, int height, double seconds = 0) {
  std::ostringstream cmd;
  cmd << "ffmpeg -v error -nostdin -ss " << seconds << " -i " << ShellQuote(path)
      << " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
  const std::string raw = OutputAbout(path, cmd.str());
  std::vector<uint8_t> data(raw.begin(), raw.end());
  if (data.size() != static_cast<size_t>(width) * height * 3) data.clear();
  return data;
}

// The three libraries in a temporary hive, for each test.
class FamilyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH}), S_OK); }
  qxtest::TempRegistry registry_;
};

inline std::string Lavfi(int width, int height, double seconds, int rate = 25) {
  std::ostringstream s;
  s << "-f lavfi -i testsrc=size=" << width << "x" << height << ":rate=" << rate << ":duration=" << seconds;
  return s.str();
}
inline std::string Sine(double seconds, int frequency = 440, int sampleRate = 44100) {
  std::ostringstream s;
  s << "-f lavfi -i sine=frequency=" << frequency << ":sample_rate=" << sampleRate << ":duration=" << seconds;
  return s.str();
}

// A copy of `path` at `to` without its last byte; empty when it cannot be made.
inline std::string WithoutLastByte(const std::string& path, const std::string& to) {
  std::error_code ec;
  fs::copy_file(path, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::resize_file(to, fs::file_size(path, ec) - 1, ec);
  return ec ? std::string() : to;
}

// An MPEG transport stream cut after its first packets: it declares a video stream, but not
// one picture of it can be described. Made in `dir`; empty when ffmpeg fails.
inline std::string MakeDamagedVideo(const std::string& dir) {
  const std::string whole = dir + "/damaged-whole.ts", cut = dir + "/damaged.ts";
  if (!RunQuietly("ffmpeg -v error -y " + Lavfi(160, 120, 1) + " " + Sine(1) +
                  " -shortest -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -f mpegts " + ShellQuote(whole)))
    return {};
  std::error_code ec;
  fs::copy_file(whole, cut, fs::copy_options::overwrite_existing, ec);
  fs::resize_file(cut, 600, ec);
  fs::remove(whole, ec);
  return ec ? std::string() : cut;
}

// An IFO header of a DVD-Video folder: the signature and the given bytes in a 2048-byte block.
inline void WriteIfo(const std::string& path, const char* signature, const std::vector<std::pair<size_t, uint8_t>>& bytes) {
  std::vector<uint8_t> data(2048, 0);
  std::memcpy(data.data(), signature, 12);
  for (auto [at, v] : bytes) data[at] = v;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A DVD-Video folder `dir`/VIDEO_TS holding title set `number`: a 2 s program stream split at a
// sector boundary into VTS_nn_1.VOB and VTS_nn_2.VOB, and the two IFO headers (no region
// forbidden, the audio languages as given). Returns the size of the whole stream, 0 on failure.
inline uint64_t MakeSplitDvd(const std::string& dir, int number, const std::vector<std::pair<char, char>>& languages) {
  const std::string ts = dir + "/VIDEO_TS", whole = dir + "/whole.vob";
  std::error_code ec;
  fs::create_directory(ts, ec);
  if (!RunQuietly("ffmpeg -v error -y " + Lavfi(160, 120, 2) + " " + Sine(2, 440, 48000) +
                  " -shortest -c:v mpeg2video -c:a ac3 -f vob " + ShellQuote(whole)))
    return 0;
  const uint64_t size = fs::file_size(whole, ec);
  std::vector<char> data(size);
  std::ifstream(whole, std::ios::binary).read(data.data(), static_cast<std::streamsize>(size));
  const uint64_t first = size / 2 / 2048 * 2048;
  const std::string prefix = ts + "/VTS_0" + std::to_string(number) + "_";
  std::ofstream(prefix + "1.VOB", std::ios::binary).write(data.data(), static_cast<std::streamsize>(first));
  std::ofstream(prefix + "2.VOB", std::ios::binary).write(data.data() + first, static_cast<std::streamsize>(size - first));
  fs::remove(whole, ec);
  WriteIfo(ts + "/VIDEO_TS.IFO", "DVDVIDEO-VMG", {{0x23, 0x00}});
  std::vector<std::pair<size_t, uint8_t>> vts = {{0x203, static_cast<uint8_t>(languages.size())}};
  for (size_t i = 0; i < languages.size(); ++i) {
    vts.push_back({0x204 + 8 * i, 0x04});  // the language type: specified
    vts.push_back({0x206 + 8 * i, static_cast<uint8_t>(languages[i].first)});
    vts.push_back({0x207 + 8 * i, static_cast<uint8_t>(languages[i].second)});
  }
  WriteIfo(prefix + "0.IFO", "DVDVIDEO-VTS", vts);
  return size;
}

// The small sources of the tests, made once into the build tree and shared by every test
// process, or into a temporary folder outside ctest.
struct Sources {
  std::string mp4, avi, mpg, mkv, silent, twoAudio, audioOnly, text, longer;
  bool ok = false;
};

inline bool MakeSources(Sources* r) {
  const std::string f = "ffmpeg -v error -y ";
  const std::string av = Lavfi(160, 120, 2) + " " + Sine(2) + " -shortest -pix_fmt yuv420p ";
  std::ofstream(r->text) << std::string(4096, 'x');
  return RunQuietly(f + av + "-c:v libx264 -preset ultrafast -c:a aac " + ShellQuote(r->mp4)) &&
         RunQuietly(f + av + "-c:v mpeg4 -c:a libmp3lame " + ShellQuote(r->avi)) &&
         RunQuietly(f + av + "-c:v mpeg1video -c:a mp2 -f mpeg " + ShellQuote(r->mpg)) &&
         RunQuietly(f + av + "-c:v libx264 -preset ultrafast -c:a aac " + ShellQuote(r->mkv)) &&
         RunQuietly(f + Lavfi(160, 120, 2) + " -pix_fmt yuv420p -c:v libx264 -preset ultrafast " + ShellQuote(r->silent)) &&
         RunQuietly(f + Lavfi(160, 120, 2) + " " + Sine(2) + " " + Sine(2, 880, 22050) +
                    " -map 0:v -map 1:a -map 2:a -shortest -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac " +
                    ShellQuote(r->twoAudio)) &&
         RunQuietly(f + Sine(2) + " -c:a libmp3lame " + ShellQuote(r->audioOnly)) &&
         RunQuietly(f + Lavfi(160, 120, 20) + " -pix_fmt yuv420p -c:v mpeg4 -q:v 5 " + ShellQuote(r->longer));
}

inline const Sources& TestSources() {
  static qxtest::TempDir scratch("clipwave-family");
  static Sources s = [] {
    Sources r;
    if (!HaveFfmpeg()) return r;
    const std::string dir = SourcesFolder().empty() ? scratch.path() : SourcesFolder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    r.mp4 = dir + "/testsrc.mp4";
    r.avi = dir + "/testsrc.avi";
    r.mpg = dir + "/testsrc.mpg";
    r.mkv = dir + "/testsrc.mkv";
    r.silent = dir + "/silent.mp4";
    r.twoAudio = dir + "/two-audio.mkv";
    r.audioOnly = dir + "/sound.mp3";
    r.text = dir + "/not-a-video.avi";
    r.longer = dir + "/longer.avi";
    // One process makes them; the others wait on the lock and find them ready.
    const std::string ready = dir + "/ready";
    const int lock = open((dir + "/lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    r.ok = fs::exists(ready, ec) || (MakeSources(&r) && bool(std::ofstream(ready) << "ok"));
    if (lock >= 0) {
      flock(lock, LOCK_UN);
      close(lock);
    }
    return r;
  }();
  return s;
}

#define REQUIRE_SOURCES()                                                      \
  do {                                                                         \
    QXTEST_REQUIRE(familytest::HaveFfmpeg(), "ffmpeg/ffprobe");             \
    ASSERT_TRUE(familytest::TestSources().ok) << "could not make the sources"; \
  } while (0)

}  // namespace familytest

