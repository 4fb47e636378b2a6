#pragma once
// Shared pieces of the Moviedock tests: the libraries registered into a temporary hive, small
// movies made by Debian's ffmpeg, ffprobe's packets and streams, and a tiny atom editor for the
// edited copies the tests make.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "qx/family_codecs.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"
#include "qx/moviedock.h"
#include "qxbytes/bytes.h"
#include "qxcom/picture.h"
#include "qxtest/frames.h"
#include "qxtest/made_files.h"
#include "qxtest/registered_libraries.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"

// Qt's font configuration (reached by the subtitle painter) keeps caches that it never frees;
// they are not this code's leaks. Each test program has one source file including this header.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace movietest {

namespace fs = std::filesystem;
using qxcom::ComPtr;

inline bool Run(const std::string& command) { return qxtest::RunQuietly(command); }
inline std::string Output(const std::string& command) { return qxtest::OutputOf(command); }
inline std::string Quote(const std::string& s) { return qxtest::ShellQuote(s); }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// The folder of the fixtures below when the tests run under ctest; empty otherwise.
inline std::string BuildFixturesDir() {
  const char* build = std::getenv("CLIPWAVE_BUILD_DIR");
  return build && *build ? std::string(build) + "/moviedock-test-fixtures-v3" : std::string();
}

// The checksums of a framemd5 listing, one a frame.
inline std::vector<std::string> FrameSums(const std::string& framemd5) {
  std::vector<std::string> sums;
  std::istringstream lines(framemd5);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string sum = line.substr(line.rfind(',') + 1);
    while (!sum.empty() && sum.front() == ' ') sum.erase(0, 1);
    sums.push_back(sum);
  }
  return sums;
}

// What an outside program (the shell `command`) prints about the file at `path`. The fixtures
// and the made movies never change once made: for those it runs once per build tree and its
// output is kept (see qxtest::OutputAboutFile).
inline std::string Oracle(const std::string& path, const std::string& command) {
  const std::string fixtures = BuildFixturesDir() + "/";
  if (fixtures.size() > 1 && path.compare(0, fixtures.size(), fixtures) == 0) {
    const std::string kept = qxtest::MadeFile("output.txt", "( " + command + " ) 2>/dev/null > output.txt");
    if (!kept.empty()) return qxtest::ReadFile(kept);
  }
  return qxtest::OutputAboutFile(path, command);
}

// True in the long run (CLIPWAVE_LONG=1, as scripts/long sets it): the tables of cases at their
// full size, where CI runs the rows that differ in what they exercise.
inline bool LongCases() {
  const char* v = std::getenv("CLIPWAVE_LONG");
  return v && std::string(v) == "1";
}

// ---- ffprobe ------------------------------------------------------------------------------------
struct Packet {
  int stream = -1;
  double pts = 0, dts = 0, duration = 0;  // ms
  uint64_t pos = 0;
  uint32_t size = 0;
  bool key = false;
};

// The packets of one stream, as ffprobe reads them (raw tables with ignoreEditList).
inline std::vector<Packet> ProbePackets(const std::string& path, int stream, bool ignoreEditList) {
  std::vector<Packet> packets;
  const std::string cmd = std::string("ffprobe -v error ") + (ignoreEditList ? "-ignore_editlist 1 " : "") +
                          "-select_streams " + std::to_string(stream) +
                          " -show_entries packet=pts_time,dts_time,duration_time,pos,size,flags -of csv=p=0 " +
                          Quote(path);
  std::istringstream lines(Oracle(path, cmd));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() < 6) continue;
    Packet p;
    p.stream = stream;
    p.pts = std::atof(f[0].c_str()) * 1000.0;
    p.dts = std::atof(f[1].c_str()) * 1000.0;
    p.duration = std::atof(f[2].c_str()) * 1000.0;
    p.size = static_cast<uint32_t>(std::strtoul(f[3].c_str(), nullptr, 10));
    p.pos = std::strtoull(f[4].c_str(), nullptr, 10);
    p.key = f[5].find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

// ffprobe's flat output of the streams and the format: "streams.stream.0.codec_name" and so on.
inline std::map<std::string, std::string> ProbeStreams(const std::string& path) {
  return qxtest::ParseFlat(Oracle(path, "ffprobe -v error -show_format -show_streams -show_chapters -of flat " + Quote(path)));
}

inline std::string Value(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// ---- fixtures -----------------------------------------------------------------------------------
class TempDir : public qxtest::TempDir {
 public:
  TempDir() : qxtest::TempDir("clipwave-movie") {}
};

// The movies the tests read, made once per build tree by ffmpeg (the first test process makes
// them under a lock, the others find them).
struct Fixtures {
  std::string dir;
  bool ok = false;
  std::string operator[](const std::string& name) const { return dir + "/" + name; }
};

inline const char* kFfmpeg = "ffmpeg -v error -y -nostdin ";

inline std::string Video(int seconds, int rate = 25, const char* size = "160x120") {
  return "-f lavfi -i testsrc2=size=" + std::string(size) + ":rate=" + std::to_string(rate) +
         ":duration=" + std::to_string(seconds) + " ";
}
inline std::string Sound(double seconds, int rate = 44100, int channels = 2) {
  std::ostringstream s;
  s << "-f lavfi -i sine=frequency=440:sample_rate=" << rate << ":duration=" << seconds << " -ac " << channels << " ";
  return s.str();
}

inline bool MakeFixtures(const std::string& d) {
  const std::string f = kFfmpeg;
  auto out = [&](const std::string& name) { return Quote(d + "/" + name); };
  bool ok = true;
  // H.264 with B-frames and AAC, header first.
  ok = ok && Run(f + Video(2) + Sound(2) + "-map 0:v -map 1:a -c:v libx264 -preset veryfast -bf 2 -g 12 "
                     "-pix_fmt yuv420p -c:a aac -b:a 96k -movflags +faststart " + out("h264_aac.mp4"));
  // The same with the media data first.
  ok = ok && Run(f + "-i " + out("h264_aac.mp4") + " -c copy -map 0 " + out("h264_aac_mdat_first.mp4"));
  // PCM variants in QuickTime movies, with a short video track.
  const std::pair<const char*, const char*> pcm[] = {{"sowt", "pcm_s16le"}, {"twos", "pcm_s16be"},
                                                    {"in24", "pcm_s24be"}, {"fl32", "pcm_f32be"},
                                                    {"alaw", "pcm_alaw"},  {"ulaw", "pcm_mulaw"}};
  for (const auto& [name, codec] : pcm)
    ok = ok && Run(f + Video(1, 10, "64x48") + Sound(1, 22050) + "-map 0:v -map 1:a -c:v mpeg4 -c:a " + codec + " " +
                   out(std::string("pcm_") + name + ".mov"));
  // Raw video (RGB and 2vuy) and MPEG-4 part 2.
  ok = ok && Run(f + Video(1, 5, "64x48") + "-c:v rawvideo -pix_fmt rgb24 " + out("raw_rgb.mov"));
  ok = ok && Run(f + Video(1, 5, "64x48") + "-c:v rawvideo -pix_fmt uyvy422 " + out("raw_2vuy.mov"));
  ok = ok && Run(f + Video(1, 10) + "-c:v mpeg4 -q:v 4 -bf 1 " + out("mpeg4.mp4"));
  // The other brands.
  ok = ok && Run(f + Video(1, 10, "176x144") + Sound(1, 8000, 1) + "-map 0:v -map 1:a -c:v h263 -c:a aac -ar 8000 " +
                 out("clip.3gp"));
  ok = ok && Run(f + Video(1, 10, "176x144") + Sound(1, 8000, 1) + "-map 0:v -map 1:a -c:v mpeg4 -c:a aac -ar 8000 " +
                 out("clip.3g2"));
  ok = ok && Run(f + Video(1, 10) + Sound(1) + "-map 0:v -map 1:a -c:v libx264 -preset veryfast -c:a aac " +
                 out("clip.f4v"));
  // Sound that starts 0.5 s after the picture: an empty edit.
  ok = ok && Run(f + Video(2) + "-itsoffset 0.5 " + Sound(1.5) +
                 "-map 0:v -map 1:a -c:v libx264 -preset veryfast -c:a pcm_s16le " + out("offset_audio.mov"));
  // Chapters, subtitles and tags with a cover picture.
  {
    std::ofstream meta(d + "/chapters.txt");
    meta << ";FFMETADATA1\ntitle=Chaptered\n"
         << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=Opening\n"
         << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Zweiter Teil \xC3\xA4\n";
  }
  ok = ok && Run(f + Video(2) + "-i " + out("chapters.txt") + " -map 0:v -map_metadata 1 -map_chapters 1 "
                     "-c:v libx264 -preset veryfast " + out("chapters.mp4"));
  {
    std::ofstream srt(d + "/subtitles.srt");
    srt << "1\n00:00:00,200 --> 00:00:00,900\nHello & \xC3\xBC\n\n"
        << "2\n00:00:01,200 --> 00:00:01,800\nSecond line\n\n";
  }
  ok = ok && Run(f + Video(2) + "-i " + out("subtitles.srt") + " -map 0:v -map 1:s -c:v libx264 -preset veryfast "
                     "-c:s mov_text " + out("subtitles.mp4"));
  ok = ok && Run(f + "-f lavfi -i testsrc=size=32x24:duration=1 -frames:v 1 " + out("cover.png"));
  ok = ok && Run(f + Video(1) + "-i " + out("cover.png") + " -map 0:v -map 1 -c:v libx264 -preset veryfast -c:v:1 png "
                     "-disposition:v:1 attached_pic -metadata title='Test Title' -metadata artist=Artist "
                     "-metadata album=Album -metadata date=2009-11-03T10:00:00Z -metadata track=300/400 "
                     "-metadata comment=Comment -metadata genre=Genre " + out("tagged.mp4"));
  // Sound alone, and an MPEG-1 video elementary stream.
  ok = ok && Run(f + Sound(2) + "-c:a aac " + out("sound.m4a"));
  ok = ok && Run(f + Video(2, 25, "64x48") + "-c:v mpeg1video -bf 2 -g 10 -f mpeg1video " + out("video.m1v"));
  // Two video tracks of 1 and 2 seconds.
  ok = ok && Run(f + Video(1) + Video(2) + "-map 0:v -map 1:v -c:v mpeg4 " + out("two_video.mp4"));
  return ok;
}

// A movie that ffmpeg makes from the arguments (inputs and options) as `name`, made once per
// build tree and shared by the test processes (see qxtest::MadeFile); empty when ffmpeg failed.
inline std::string MadeMovie(const std::string& name, const std::string& arguments) {
  return qxtest::MadeFile(name, std::string(kFfmpeg) + arguments + " " + Quote(name));
}

inline const Fixtures& TestFixtures() {
  static TempDir scratch;
  static Fixtures fx = [] {
    Fixtures r;
    if (!qxtest::HaveTool("ffmpeg") || !qxtest::HaveTool("ffprobe")) return r;
    r.dir = BuildFixturesDir().empty() ? scratch.path() : BuildFixturesDir();
    std::error_code ec;
    fs::create_directories(r.dir, ec);
    const std::string ready = r.dir + "/ready";
    const int lock = open((r.dir + "/lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    r.ok = fs::exists(ready, ec) || (MakeFixtures(r.dir) && bool(std::ofstream(ready) << "ok"));
    if (lock >= 0) {
      flock(lock, LOCK_UN);
      close(lock);
    }
    return r;
  }();
  return fx;
}

#define REQUIRE_FIXTURES()                                                                      \
  do {                                                                                          \
    QXTEST_REQUIRE_TOOL("ffmpeg");                                                              \
    QXTEST_REQUIRE_TOOL("ffprobe");                                                             \
    ASSERT_TRUE(::movietest::TestFixtures().ok) << "could not make the fixtures";               \
  } while (0)

// The four libraries in a temporary hive, for each test: a copy of the hives registered once.
class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded for good once: registering opens and closes a library, and a library with
    // thread-local data closed and opened again leaves stale thread-local blocks that the leak
    // checker's scan at exit trips on.
    static const bool loaded = [] {
      for (const char* lib : {FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH, MOVIEDOCK_PATH})
        if (!dlopen(lib, RTLD_NOW | RTLD_NODELETE)) return false;
      return true;
    }();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(qxtest::RegisterLibraries({FRAMEKIT_PATH, FORMATDESK_PATH, FAMILY_PATH, MOVIEDOCK_PATH}), S_OK)
        << "the libraries could not be registered";
  }
  static const Fixtures& Fx() { return TestFixtures(); }
  ComPtr<IQuickTimeFile3> NewFile() {
    ComPtr<IQuickTimeFile3> file;
    EXPECT_EQ(qxcom::CreateInstance(CLSID_CQuickTimeFile3, &file), S_OK);
    return file;
  }
  // A new reader with the file open; null when it did not open.
  ComPtr<IQuickTimeFile3> Open(const std::string& path, HRESULT* result = nullptr) {
    ComPtr<IQuickTimeFile3> file = NewFile();
    if (!file) return {};
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    const HRESULT hr = file->OpenFile(name.get());
    if (result) *result = hr;
    return hr == S_OK ? file : ComPtr<IQuickTimeFile3>();
  }
  qxtest::TempRegistry registry_;
};

// ---- sample helpers -----------------------------------------------------------------------------
struct Bytes {
  const uint8_t* data = nullptr;
  LONG size = 0;
};
inline Bytes DataOf(IUnknown* sample) {
  ComPtr<IQXMediaData> m;
  Bytes b;
  if (sample && SUCCEEDED(sample->QueryInterface(m.put()))) {
    BYTE* p = nullptr;
    m->get_Buffer(&p);
    m->get_DataSize(&b.size);
    b.data = p;
  }
  return b;
}
inline double TimeOf(IUnknown* sample) {
  ComPtr<IQXMediaData> m;
  double t = -1;
  if (sample && SUCCEEDED(sample->QueryInterface(m.put()))) m->get_TimeStamp(&t);
  return t;
}
inline double DurationOf(IUnknown* sample) {
  ComPtr<IQXMediaData> m;
  double d = -1;
  if (sample && SUCCEEDED(sample->QueryInterface(m.put()))) m->get_Duration(&d);
  return d;
}

// An audio sample holding the bytes: a wave format header, then the sound.
inline ComPtr<IQXAudioData> AudioSampleOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IQXAudioData> a;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXAudioData, &a), S_OK);
  if (!a) return {};
  a->AllocateBuffer(static_cast<LONG>(bytes.size()));
  BYTE* p = nullptr;
  a->get_Buffer(&p);
  std::copy(bytes.begin(), bytes.end(), p);
  a->put_DataSize(static_cast<LONG>(bytes.size()));
  return a;
}

// The sound of an audio sample after its wave format header.
inline std::vector<uint8_t> SoundOf(IUnknown* sample) {
  const Bytes b = DataOf(sample);
  if (b.size < 18) return {};
  const size_t header = 18 + (b.data[16] | b.data[17] << 8);
  if (header > static_cast<size_t>(b.size)) return {};
  return std::vector<uint8_t>(b.data + header, b.data + b.size);
}

// ---- pictures ----------------------------------------------------------------------------------
inline std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[16];
  av_md5_sum(digest, bytes.data(), static_cast<int>(bytes.size()));
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

using qxtest::PictureBytes;

inline void SetParam(IQuickTimeFile3* file, const char16_t* name, bool value) {
  qxcom::Bstr n(name);
  file->SetAddParam(n.get(), qxcom::Variant(value));
}

// ---- an atom editor -----------------------------------------------------------------------------
// A movie as a tree of atoms; containers are parsed, every other atom is kept as its payload.
struct AtomNode {
  uint32_t type = 0;
  std::vector<uint8_t> payload;  // leaf atoms
  std::vector<AtomNode> children;
  bool container = false;

  AtomNode* Find(const char (&t)[5]) {
    const uint32_t want = uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
                          uint32_t(uint8_t(t[3]));
    for (AtomNode& c : children)
      if (c.type == want) return &c;
    return nullptr;
  }
  // Finds by a path such as "moov/trak/mdia"; the n-th match of the first step.
  AtomNode* Path(const std::string& path, int nth = 0) {
    AtomNode* at = this;
    std::stringstream ss(path);
    std::string step;
    bool first = true;
    while (std::getline(ss, step, '/') && at) {
      AtomNode* next = nullptr;
      int seen = 0;
      for (AtomNode& c : at->children) {
        const uint32_t want = uint32_t(uint8_t(step[0])) << 24 | uint32_t(uint8_t(step[1])) << 16 |
                              uint32_t(uint8_t(step[2])) << 8 | uint32_t(uint8_t(step[3]));
        if (c.type == want && (!first || seen++ == nth)) {
          next = &c;
          break;
        }
      }
      first = false;
      at = next;
    }
    return at;
  }
};

inline constexpr uint32_t T(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

inline bool IsContainer(uint32_t type) {
  for (uint32_t c : {T("moov"), T("trak"), T("mdia"), T("minf"), T("stbl"), T("edts"), T("udta"), T("dinf")})
    if (c == type) return true;
  return false;
}

inline std::vector<AtomNode> ParseAtoms(const uint8_t* data, size_t size) {
  std::vector<AtomNode> out;
  const qxbytes::BeReader r(data, size);
  size_t at = 0;
  while (r.Has(at, 8)) {
    uint64_t length = r.U32(at);
    size_t header = 8;
    if (length == 1) {
      length = r.U64(at + 8);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) break;
    AtomNode n;
    n.type = r.U32(at + 4);
    const uint8_t* p = data + at + header;
    const size_t len = static_cast<size_t>(length) - header;
    if (IsContainer(n.type)) {
      n.container = true;
      n.children = ParseAtoms(p, len);
    } else {
      n.payload.assign(p, p + len);
    }
    out.push_back(std::move(n));
    at += static_cast<size_t>(length);
  }
  return out;
}

inline void WriteAtom(const AtomNode& n, std::vector<uint8_t>* out) {
  const size_t start = out->size();
  qxbytes::BeAppender a(*out);
  a.U32(0);
  a.U32(n.type);
  if (n.container)
    for (const AtomNode& c : n.children) WriteAtom(c, out);
  else
    a.Bytes(n.payload);
  a.Patch<uint32_t>(start, static_cast<uint32_t>(out->size() - start));
}

inline std::vector<uint8_t> WriteAtoms(const std::vector<AtomNode>& atoms) {
  std::vector<uint8_t> out;
  for (const AtomNode& n : atoms) WriteAtom(n, &out);
  return out;
}

// A JPEG of `width` x `height` (up to 16 x 16 pixels of grey are coded), or only its headers up
// to the first scan when the size is claimed: the image data that would fill it are missing.
inline std::vector<uint8_t> CoverJpeg(LONG width, LONG height, bool headersOnly) {
  qxcom::Bitmap grey;
  grey.width = std::min<LONG>(width, 16);
  grey.height = std::min<LONG>(height, 16);
  grey.pixels.assign(size_t(grey.width) * size_t(grey.height) * 4, 128);
  std::vector<BYTE> jpeg;
  EXPECT_EQ(qxcom::EncodeJpeg(grey, 75, &jpeg), S_OK);
  if (!headersOnly) return jpeg;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (marker == 0xC0) {
      jpeg[at + 5] = uint8_t(height >> 8), jpeg[at + 6] = uint8_t(height);
      jpeg[at + 7] = uint8_t(width >> 8), jpeg[at + 8] = uint8_t(width);
    }
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  jpeg.resize(at);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

inline AtomNode Leaf(uint32_t type, std::vector<uint8_t> payload) {
  AtomNode n;
  n.type = type;
  n.payload = std::move(payload);
  return n;
}

// One chunk per sample, and the samples from `from` on in a second, identical description.
inline void SplitDescriptions(AtomNode* stbl, uint32_t from) {
  AtomNode* stsd = stbl->Find("stsd");
  AtomNode* stsc = stbl->Find("stsc");
  AtomNode* stsz = stbl->Find("stsz");
  AtomNode* stco = stbl->Find("stco");
  ASSERT_TRUE(stsd && stsc && stsz && stco);
  const qxbytes::BeReader d(stsd->payload.data(), stsd->payload.size());
  const uint32_t entrySize = d.U32(8);
  std::vector<uint8_t> entry(stsd->payload.begin() + 8, stsd->payload.begin() + 8 + entrySize);
  stsd->payload.resize(8 + entrySize);
  stsd->payload.insert(stsd->payload.end(), entry.begin(), entry.end());
  qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(4, 2);

  // The samples' offsets from the original chunks.
  const qxbytes::BeReader z(stsz->payload.data(), stsz->payload.size()), o(stco->payload.data(), stco->payload.size()),
      c(stsc->payload.data(), stsc->payload.size());
  const uint32_t count = z.U32(8), uniform = z.U32(4);
  std::vector<uint64_t> offsets;
  const uint32_t runs = c.U32(4), chunks = o.U32(4);
  for (uint32_t k = 0, sample = 0; k < runs; ++k) {
    const uint32_t first = c.U32(8 + k * 12), perChunk = c.U32(12 + k * 12);
    const uint32_t last = k + 1 < runs ? c.U32(8 + (k + 1) * 12) : chunks + 1;
    for (uint32_t ch = first; ch < last; ++ch) {
      uint64_t at = o.U32(8 + (ch - 1) * 4);
      for (uint32_t s = 0; s < perChunk && sample < count; ++s, ++sample) {
        offsets.push_back(at);
        at += uniform ? uniform : z.U32(12 + sample * 4);
      }
    }
  }
  stco->payload.clear();
  qxbytes::BeAppender co(stco->payload);
  co.U32(0);
  co.U32(static_cast<uint32_t>(offsets.size()));
  for (uint64_t off : offsets) co.U32(static_cast<uint32_t>(off));
  stsc->payload.clear();
  qxbytes::BeAppender sc(stsc->payload);
  sc.U32(0);
  sc.U32(2);
  for (const auto& [first, description] : {std::pair<uint32_t, uint32_t>{1, 1}, {from + 1, 2}}) {
    sc.U32(first);
    sc.U32(1);
    sc.U32(description);
  }
}

}  // namespace movietest
