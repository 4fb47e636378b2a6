// The DVD side of the stream sweep. Sub-pictures: DVD sub-picture units written here from the
// DVD-Video sub-picture format (unit header, run-length coded fields, display control
// sequences), from a few dozen bytes to tens of kilobytes, and units made by spumux, fed beside MPEG-2 video whole or in
// samples of a few bytes or a seeded random mix, stamped on each unit's first sample or on every
// sample, sent before or after the video, through either multiplexer. Held to: the units come back
// byte for byte in private stream 1 sub-stream 0x20 (and 0x21.. for the others), each first
// packet of a unit carrying its time (within a tick of the video's time line) and the packets
// that continue a unit carrying none, ffprobe reading them as dvd_subtitle packets of the same
// sizes and times, and the demultiplexer handing the same units back; the decoder buffers of
// every stream (the system target decoder) neither overflow nor run dry.
// dvdauthor as a second oracle: the DVD multiplexer's output authored into a title by dvdauthor,
// whose navigation packs (read with libdvdread) must give the same VOBU times as ours.
#include <algorithm>
#include <cstdlib>
#include <random>

#ifdef PY_HAVE_DVDREAD
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#endif

#include "decoder_buffer.h"
#include "mux_test_support.h"
#include "pack_walker.h"
#include "qxtest/long_run.h"

namespace {

using namespace pytest;

// ---- sub-picture units ---------------------------------------------------------------------------
// Two-bit pixels, run-length coded in nibbles: runs of 1-3 in one nibble, 4-15 in two, 16-63 in
// three, 64-255 in four, and the rest of a line as a run of 0 in four; each line ends on a byte.
struct NibbleWriter {
  Bytes out;
  bool half = false;
  void Put(uint32_t v, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) {
      const uint8_t n = static_cast<uint8_t>(v >> (4 * i) & 0xF);
      if (half) out.back() |= n, half = false;
      else out.push_back(static_cast<uint8_t>(n << 4)), half = true;
    }
  }
  void Run(uint32_t n, uint32_t colour) {
    const uint32_t v = n << 2 | colour;
    Put(v, n == 0 ? 4 : n < 4 ? 1 : n < 16 ? 2 : n < 64 ? 3 : 4);
  }
  void EndLine() { half = false; }
};

// A unit of `width` × `height` pixels at (10, 20), shown for `shownTicks` × 1024 / 90000 s;
// `fine` gives runs of 1-3 pixels (a large unit), else long runs (a small one).
Bytes SubpictureUnit(uint32_t seed, int width, int height, bool fine, uint16_t shownTicks) {
  std::mt19937 rng(seed);
  auto line = [&](NibbleWriter& w) {
    int x = 0;
    uint32_t colour = 0;
    while (x < width) {
      int n = fine ? std::uniform_int_distribution<int>(1, 3)(rng) : std::uniform_int_distribution<int>(4, 200)(rng);
      if (x + n >= width) {
        w.Run(0, colour);  // to the line's end
        break;
      }
      w.Run(static_cast<uint32_t>(n), colour);
      x += n;
      colour = (colour + 1) & 3;
    }
    w.EndLine();
  };
  NibbleWriter top, bottom;
  for (int y = 0; y < height; y += 2) line(top);
  for (int y = 1; y < height; y += 2) line(bottom);
  Bytes u(4, 0);
  const size_t topAt = u.size();
  u.insert(u.end(), top.out.begin(), top.out.end());
  const size_t bottomAt = u.size();
  u.insert(u.end(), bottom.out.begin(), bottom.out.end());
  if (u.size() % 2) u.push_back(0);
  auto put16 = [&](size_t at, size_t v) { u[at] = static_cast<uint8_t>(v >> 8), u[at + 1] = static_cast<uint8_t>(v); };
  auto push16 = [&](size_t v) { u.push_back(static_cast<uint8_t>(v >> 8)), u.push_back(static_cast<uint8_t>(v)); };
  const size_t first = u.size();
  put16(2, first);
  const size_t second = first + 4 + 1 + 3 + 3 + 7 + 5 + 1;
  push16(0);
  push16(second);
  u.push_back(0x01);  // start display
  u.insert(u.end(), {0x03, 0x32, 0x10});  // colours
  u.insert(u.end(), {0x04, 0xFF, 0xF0});  // contrast
  const int x1 = 10, x2 = 10 + width - 1, y1 = 20, y2 = 20 + height - 1;
  u.insert(u.end(), {0x05, static_cast<uint8_t>(x1 >> 4), static_cast<uint8_t>((x1 & 15) << 4 | x2 >> 8), static_cast<uint8_t>(x2),
                     static_cast<uint8_t>(y1 >> 4), static_cast<uint8_t>((y1 & 15) << 4 | y2 >> 8), static_cast<uint8_t>(y2)});
  u.push_back(0x06);
  push16(topAt);
  push16(bottomAt);
  u.push_back(0xFF);
  push16(shownTicks);
  push16(second);
  u.push_back(0x02);  // stop display
  u.push_back(0xFF);
  put16(0, u.size());
  return u;
}

struct SpUnit {
  double ms;
  Bytes bytes;
};

// Units of each size class, shown one after another over two seconds of video.
const std::vector<SpUnit>& Units() {
  static const std::vector<SpUnit> units = {
      {120, SubpictureUnit(1, 64, 16, false, 20)},    // ~100 bytes
      {400, SubpictureUnit(2, 720, 120, true, 20)},   // ~22 KB, a dozen packs
      {760, SubpictureUnit(3, 300, 40, true, 10)},    // ~3 KB
      {880, SubpictureUnit(4, 200, 30, false, 10)},   // a few hundred bytes, close behind
      {1200, SubpictureUnit(5, 720, 220, true, 30)},  // ~40 KB
      {1720, SubpictureUnit(6, 100, 20, true, 10)},   // ~500 bytes
  };
  return units;
}

const EsInput& Video() {
  static const EsInput video = [] {
    EsInput in;
    in.id = 0xE000;
    const fs::path path = Media("dvdsweep_v.m2v", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
                                                  "-c:v mpeg2video -b:v 3M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 "
                                                  "-f mpeg2video dvdsweep_v.m2v");
    if (path.empty() || !CutByFfprobe(path, &in, true, true)) in.samples.clear();
    return in;
  }();
  return video;
}

// The video's units for the buffer model: each picture (with the headers before it) and the
// end code the multiplexer may add.
StdStream VideoUnits(const EsInput& v) {
  StdStream s{v.id, {}, 3600};
  size_t at = 0;
  for (const EsSample& p : v.samples) s.ends.push_back(at += p.data.size());
  return s;
}

// Units made by spumux (dvdauthor's sub-picture multiplexer) from a picture, read back from its
// output by ffprobe: two of them, shown at 500 and 1200 ms.
const std::vector<SpUnit>& SpumuxUnits() {
  static const std::vector<SpUnit> units = [] {
    std::vector<SpUnit> out;
    const fs::path made = Media(
        "dvdsweep_spumux.mpg",
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 -c:v mpeg2video -b:v 3M -f dvd v.mpg && "
        "ffmpeg -v error -nostdin -y -f lavfi -i 'color=c=black@0.0:s=720x576,format=rgba' -vf "
        "'drawbox=x=100:y=100:w=300:h=80:color=white@1:t=fill,drawbox=x=150:y=120:w=100:h=30:color=red@1:t=fill' -frames:v 1 sub.png && "
        "printf '%s' '<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:01.00\" image=\"sub.png\"/>"
        "<spu start=\"00:00:01.20\" end=\"00:00:01.60\" image=\"sub.png\"/></stream></subpictures>' > sub.xml && "
        "spumux -s 0 sub.xml < v.mpg > dvdsweep_spumux.mpg");
    if (made.empty()) return out;
    // ffprobe's hex dump of each packet: "offset: 16 bytes in groups of two  text".
    std::istringstream lines(qxtest::OutputAboutFile(
        made.string(), "ffprobe -v error -select_streams s:0 -show_entries packet=data -show_data -of flat " + qxtest::ShellQuote(made.string())));
    std::string line;
    while (std::getline(lines, line)) {
      for (size_t at = 0; (at = line.find("\\n", at)) != std::string::npos;) {
        at += 2;
        const size_t colon = line.find(": ", at);
        if (colon == std::string::npos || colon - at != 8) continue;
        if (line.compare(at, 8, "00000000") == 0) out.push_back({out.size() == 0 ? 500.0 : 1200.0, {}});
        const std::string hex = line.substr(colon + 2, 39);
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
          if (hex[i] == ' ') continue;
          if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) break;
          out.back().bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
          ++i;
        }
      }
    }
    for (const SpUnit& u : out)
      if (u.bytes.size() < 4 || (u.bytes[0] << 8 | u.bytes[1]) != static_cast<int>(u.bytes.size())) return std::vector<SpUnit>();
    return out.size() == 2 ? out : std::vector<SpUnit>();
  }();
  return units;
}

enum class SpStamps { kUnitStart, kEverySample };
enum class SpOrder { kBeforeVideo, kAfterVideo };

struct SpCase {
  int chunking;  // bytes per sample, 0 whole units, -1 a seeded random mix
  SpStamps stamps;
  SpOrder order;
  bool dvd;
  bool secondStream = false;  // a second sub-picture stream, 0x21, with the units 150 ms later
  bool spumux = false;        // spumux's units rather than ours
};

std::string Describe(const SpCase& c) {
  return "subpicture chunk " + std::to_string(c.chunking) + (c.stamps == SpStamps::kUnitStart ? " unit-start" : " every-sample") +
         (c.order == SpOrder::kBeforeVideo ? " before" : " after") + (c.dvd ? " dvd" : "") + (c.secondStream ? " two" : "") +
         (c.spumux ? " spumux" : "");
}

struct Outcome {
  bool ok = true;
  std::string why;
};

EsInput SubpictureInput(const SpCase& c, USHORT id, double shift) {
  const std::vector<SpUnit>& units = c.spumux ? SpumuxUnits() : Units();
  EsInput sub;
  sub.id = id;
  std::mt19937 rng(static_cast<uint32_t>(c.chunking + 7) * 31u + id);
  for (const SpUnit& u : units) {
    for (size_t at = 0; at < u.bytes.size();) {
      size_t n = u.bytes.size() - at;
      if (c.chunking > 0) n = static_cast<size_t>(c.chunking);
      else if (c.chunking < 0)
        n = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? std::uniform_int_distribution<size_t>(1, 16)(rng)
                                                               : std::uniform_int_distribution<size_t>(1, 8192)(rng);
      n = std::min(n, u.bytes.size() - at);
      EsSample s;
      s.data.assign(u.bytes.begin() + static_cast<ptrdiff_t>(at), u.bytes.begin() + static_cast<ptrdiff_t>(at + n));
      if (at == 0 || c.stamps == SpStamps::kEverySample) s.time = u.ms + shift;
      sub.samples.push_back(std::move(s));
      at += n;
    }
  }
  return sub;
}

Outcome RunSpCase(const SpCase& c) {
  Outcome o;
  auto fail = [&](const std::string& why) {
    if (o.ok) o.ok = false, o.why = why;
    return o;
  };
  const EsInput& video = Video();
  if (video.samples.size() < 40) return fail("no video made");
  const std::vector<SpUnit>& units = c.spumux ? SpumuxUnits() : Units();
  if (units.empty()) return fail("no units made");
  std::vector<EsInput> subs = {SubpictureInput(c, 0xBD20, 0)};
  if (c.secondStream) subs.push_back(SubpictureInput(c, 0xBD21, 150));
  std::vector<EsInput> inputs;
  if (c.order == SpOrder::kAfterVideo) inputs.push_back(video);
  for (const EsInput& s : subs) inputs.push_back(s);
  if (c.order == SpOrder::kBeforeVideo) inputs.push_back(video);
  const Bytes out = Mux(inputs, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr});
  if (out.empty()) return fail("no output");
  const StrictWalk walk = WalkStrictly(out, 2048);
  if (!walk.error.empty()) return fail("pack walk: " + walk.error);
  // The video's time line: its first stamped packet is picture 0's.
  const auto vp = walk.packets.find(video.id);
  if (vp == walk.packets.end()) return fail("no video in the output");
  int64_t offset = 0;
  for (const StrictWalk::Packet& k : vp->second)
    if (k.pts >= 0) {
      offset = k.pts - static_cast<int64_t>(std::llround(video.samples[0].time * 90.0));
      break;
    }
  std::vector<StdStream> model = {VideoUnits(video)};
  const fs::path file = Media("dvdsweep_sp_out.mpg", "true");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  const Streams back = Demux(out, 2048);
  for (size_t si = 0; si < subs.size(); ++si) {
    const USHORT id = subs[si].id;
    const double shift = si == 0 ? 0 : 150;
    const std::string name = "sub-stream " + std::to_string(id & 0xFF);
    Bytes expected;
    StdStream s{id, {}, 0};
    for (const SpUnit& u : units) {
      expected.insert(expected.end(), u.bytes.begin(), u.bytes.end());
      s.ends.push_back(expected.size());
    }
    model.push_back(s);
    const auto pit = walk.payload.find(id);
    if (pit == walk.payload.end()) return fail("no " + name + " in the output");
    if (pit->second != expected) {
      size_t d = 0;
      while (d < std::min(pit->second.size(), expected.size()) && pit->second[d] == expected[d]) ++d;
      return fail(name + " bytes differ: " + std::to_string(pit->second.size()) + " of " + std::to_string(expected.size()) +
                  ", first difference at " + std::to_string(d));
    }
    // The first packet of each unit carries its time, the others none.
    size_t u = 0;
    for (const StrictWalk::Packet& k : walk.packets.at(id)) {
      const size_t start = u ? s.ends[u - 1] : 0;
      const bool opens = k.at == start;
      if (opens) {
        const int64_t want = static_cast<int64_t>(std::llround((units[u].ms + shift) * 90.0)) + offset;
        if (k.pts < 0) return fail(name + " unit " + std::to_string(u) + " without a time stamp");
        if (std::llabs(k.pts - want) > 1)
          return fail(name + " unit " + std::to_string(u) + " at " + std::to_string(k.pts) + ", shown at " + std::to_string(want));
      } else if (k.pts >= 0) {
        return fail(name + " unit " + std::to_string(u) + " has a time stamp inside it, at byte " + std::to_string(k.at - start));
      }
      while (u < s.ends.size() && s.ends[u] <= k.at + k.size) ++u;
    }
    // ffprobe: one dvd_subtitle packet per unit, of its size, at its time.
    const std::string sel = "s:" + std::to_string(si);
    const std::map<std::string, std::string> info = ProbeStream(file, sel);
    if (info.count("codec_name") == 0 || info.at("codec_name") != "dvd_subtitle")
      return fail("ffprobe finds no dvd_subtitle stream for " + name);
    const std::vector<double> times = ProbeColumn(file, sel, "packet", "pts_time");
    const std::vector<double> sizes = ProbeColumn(file, sel, "packet", "size");
    if (times.size() != units.size() || sizes.size() != units.size())
      return fail("ffprobe finds " + std::to_string(times.size()) + " packets for the " + std::to_string(units.size()) + " units of " + name);
    for (size_t v = 0; v < units.size(); ++v) {
      const double want = (static_cast<double>(std::llround((units[v].ms + shift) * 90.0)) + static_cast<double>(offset)) / 90000.0;
      if (std::abs(times[v] - want) > 1.5 / 90000.0 || static_cast<size_t>(sizes[v]) != units[v].bytes.size())
        return fail("ffprobe's packet " + std::to_string(v) + " of " + name + ": " + std::to_string(sizes[v]) + " bytes at " +
                    std::to_string(times[v]));
    }
    // The demultiplexer hands the same units back.
    const auto bit = back.find(id);
    if (bit == back.end()) return fail("the demultiplexer finds no " + name);
    if (bit->second.size() != units.size())
      return fail("the demultiplexer hands out " + std::to_string(bit->second.size()) + " units of " + name);
    for (size_t v = 0; v < units.size(); ++v) {
      const double want = (static_cast<double>(std::llround((units[v].ms + shift) * 90.0)) + static_cast<double>(offset)) / 90.0;
      if (bit->second[v].data != units[v].bytes || std::abs(bit->second[v].time - want) > 0.02)
        return fail("the demultiplexer's unit " + std::to_string(v) + " of " + name + " differs");
    }
  }
  const std::string buffers = CheckDecoderBuffers(walk, model);
  if (!buffers.empty()) return fail(buffers);
  return o;
}

// The buffer check finds what it should: the same output held to a sub-picture buffer too small
// for its largest unit overflows, and with the video's time stamps a second earlier it runs dry.
TEST(MuxSubpictureSweep, TheBufferCheckFindsOverflowAndUnderflow) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const EsInput& video = Video();
  ASSERT_GE(video.samples.size(), 40u);
  const SpCase c{0, SpStamps::kUnitStart, SpOrder::kBeforeVideo, true};
  const Bytes out = Mux({SubpictureInput(c, 0xBD20, 0), video}, {true, 4, nullptr, nullptr});
  StrictWalk walk = WalkStrictly(out, 2048);
  ASSERT_EQ(walk.error, "");
  StdStream sub{0xBD20, {}, 0};
  size_t end = 0;
  for (const SpUnit& u : Units()) sub.ends.push_back(end += u.bytes.size());
  EXPECT_EQ(CheckDecoderBuffers(walk, {VideoUnits(video), sub}), "");
  // The sizes come from the PES headers (DVD: 232 KiB of video, 58 KiB of sub-pictures); the
  // video's own VBV size stands in where a stream gives none.
  EXPECT_EQ(walk.bufferSize.count(video.id) ? walk.bufferSize.at(video.id) : 0, 232 * 1024);
  EXPECT_EQ(walk.bufferSize.count(0xBD20) ? walk.bufferSize.at(0xBD20) : 0, 58 * 1024);
  EXPECT_GT(VbvBytes(video.all), 0);
  EXPECT_EQ(DefaultBuffer(walk, video.id), VbvBytes(video.all));
  sub.buffer = 32 * 1024;
  EXPECT_NE(CheckDecoderBuffers(walk, {sub}).find("overflows"), std::string::npos);
  for (StrictWalk::Packet& k : walk.packets.at(video.id)) {
    if (k.pts >= 0) k.pts -= 90000;
    if (k.dts >= 0) k.dts -= 90000;
  }
  EXPECT_NE(CheckDecoderBuffers(walk, {VideoUnits(video)}).find("underflows"), std::string::npos);
}

// A unit sent in pieces, each stamped with the unit's time: one time stamp, on its first packet,
// its packs filled as those of a whole unit, and the demultiplexer hands it back whole.
TEST(MuxSubpictures, AUnitInPiecesIsMultiplexedAsOne) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const EsInput& video = Video();
  ASSERT_GE(video.samples.size(), 40u);
  const Bytes unit = SubpictureUnit(9, 300, 80, true, 10);
  ASSERT_GT(unit.size(), 4100u);
  size_t whole = 0;  // packs for the unit sent whole
  for (size_t piece : {unit.size(), size_t{1}, size_t{10}, size_t{700}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EsInput sub;
    sub.id = 0xBD20;
    for (size_t at = 0; at < unit.size(); at += piece)
      sub.samples.push_back({Bytes(unit.begin() + static_cast<ptrdiff_t>(at),
                                   unit.begin() + static_cast<ptrdiff_t>(std::min(unit.size(), at + piece))),
                             500.0});
    const Bytes out = Mux({video, sub}, {true, 4, nullptr, nullptr});
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "");
    ASSERT_TRUE(walk.payload.count(0xBD20));
    EXPECT_TRUE(walk.payload.at(0xBD20) == unit);
    const std::vector<StrictWalk::Packet>& packets = walk.packets.at(0xBD20);
    if (piece == unit.size()) whole = packets.size();
    EXPECT_EQ(packets.size(), whole) << "packs as for the whole unit";
    size_t stamped = 0;
    for (const StrictWalk::Packet& k : packets) stamped += k.pts >= 0;
    EXPECT_EQ(stamped, 1u);
    EXPECT_GE(packets[0].pts, 0);
    const Streams back = Demux(out, 2048);
    ASSERT_TRUE(back.count(0xBD20));
    ASSERT_EQ(back.at(0xBD20).size(), 1u);
    EXPECT_TRUE(back.at(0xBD20)[0].data == unit);
  }
}

// DTS at 768 kbit/s, whose frames fill its 32 KiB buffer: with the private-stream header of each
// packet counted, the buffer never holds more than its size.
// A video stream's own buffer size, which stands in where the PES headers give none, is
// ffprobe's: vbv_buffer_size of the sequence header with its extension's high bits (the second
// stream's 18 Mbit need them), none for MPEG-4, whose group-of-VOPs header shares the sequence
// header's start code.
TEST(MuxDecoderBuffer, TheVideosOwnBufferSizeIsFfprobes) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const std::string source = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=1 ";
  const struct {
    const char* name;
    const char* options;
  } streams[] = {{"vbv_small.m2v", "-c:v mpeg2video -b:v 1M -f mpeg2video"},
                 {"vbv_large.m2v", "-c:v mpeg2video -b:v 4M -maxrate 15M -bufsize 18M -f mpeg2video"}};
  for (const auto& s : streams) {
    const fs::path path = Media(s.name, source + s.options + " " + s.name);
    ASSERT_FALSE(path.empty()) << s.name;
    const int64_t bits = std::atoll(ProbeStream(path, "v:0")["buffer_size"].c_str());
    ASSERT_GT(bits, 0) << s.name;
    EXPECT_EQ(VbvBytes(ReadFile(path)) * 8, bits) << s.name;
  }
  const fs::path m4v = Media("vbv.m4v", source + "-c:v mpeg4 -b:v 1M -g 12 -f m4v vbv.m4v");
  ASSERT_FALSE(m4v.empty());
  EXPECT_EQ(VbvBytes(ReadFile(m4v)), 0);
}

TEST(MuxDecoderBuffer, DtsStaysWithinItsBuffer) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  EsInput dts;
  dts.id = 0xBD88;
  dts.wave = WaveHeader(0x2001, 2, 48000, 16);
  const fs::path path = Media("dvdsweep.dts", "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                              "-ac 2 -c:a dca -strict -2 -b:a 768k -f dts dvdsweep.dts");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(CutByFfprobe(path, &dts, false, false));
  for (bool dvd : {false, true}) {
    const Bytes out = Mux({dts}, {dvd, dvd ? 4 : 2, nullptr, nullptr});
    const StrictWalk walk = WalkStrictly(out, 2048);
    ASSERT_EQ(walk.error, "");
    StdStream s{0xBD88, {}, 512 * 90000.0 / 48000};
    size_t end = 0;
    for (const EsSample& f : dts.samples) s.ends.push_back(end += f.data.size());
    EXPECT_EQ(CheckDecoderBuffers(walk, {s}), "") << (dvd ? "DVD" : "preset 2");
  }
}

std::vector<SpCase> AllSpCases() {
  std::vector<SpCase> all;
  for (int chunking : {0, -1, 1, 2, 3, 5, 7, 11, 16})
    for (SpStamps st : {SpStamps::kUnitStart, SpStamps::kEverySample})
      for (SpOrder o : {SpOrder::kBeforeVideo, SpOrder::kAfterVideo})
        for (bool dvd : {true, false})
          for (bool spumux : {false, true}) all.push_back({chunking, st, o, dvd, all.size() % 3 == 0, spumux});
  return all;
}

// Whole units and both stampings in a random mix and a few bytes a sample, on either side of the
// video, through both multiplexers, one with a second stream, one with spumux's units.
std::vector<SpCase> SpSlice() {
  return {
      {0, SpStamps::kUnitStart, SpOrder::kBeforeVideo, true, true},
      {0, SpStamps::kUnitStart, SpOrder::kAfterVideo, false},
      {-1, SpStamps::kEverySample, SpOrder::kAfterVideo, true},
      {-1, SpStamps::kUnitStart, SpOrder::kBeforeVideo, false},
      {13, SpStamps::kEverySample, SpOrder::kBeforeVideo, true},
      {-1, SpStamps::kEverySample, SpOrder::kAfterVideo, true, false, true},
  };
}

TEST(MuxSubpictureSweep, EveryUnitComesBackAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  SweepRunner sweep("subpicture");
  sweep.Cases(qxtest::LongRun() ? AllSpCases() : SpSlice(), [](const SpCase& c) { return Describe(c); }, RunSpCase);
  sweep.Report();
}


// ---- dvdauthor as a second oracle ------------------------------------------------------------------
// The DVD multiplexer's output authored by dvdauthor, which writes every navigation pack anew
// from the pictures it finds: its VOBU start and end times (PCI) and the VOB's video start (DSI)
// must be ours; and the same elementary streams multiplexed by mplex and authored by dvdauthor
// must give the same times from their own start. Video of closed groups throughout, and the same stream from its second group on
// (an open group first, its two leading B pictures shown before its intra picture); alone, and
// with AC-3 and sub-pictures beside it.
struct NavTimes {
  int64_t start, end, vobStart, vobEnd, sequenceEnd;
  uint32_t cellTime, cellTimeDsi;  // the cell's elapsed time in PCI and DSI (BCD with frame code)
  bool operator==(const NavTimes&) const = default;
  std::string Text() const {
    char b[160];
    std::snprintf(b, sizeof b, "%lld-%lld, VOB %lld-%lld, sequence end %lld, cell time %08X/%08X", static_cast<long long>(start),
                  static_cast<long long>(end), static_cast<long long>(vobStart), static_cast<long long>(vobEnd),
                  static_cast<long long>(sequenceEnd), cellTime, cellTimeDsi);
    return b;
  }
};

std::vector<NavTimes> ReadNavTimes(const Bytes& vob) {
  std::vector<NavTimes> out;
#ifdef PY_HAVE_DVDREAD
  const std::vector<Pack> packs = WalkPacks(vob, 2048);
  for (size_t p = 0; p < packs.size(); ++p) {
    if (packs[p].pesIds.empty() || packs[p].pesIds[0] != 0xBF) continue;
    uint8_t* pack = const_cast<uint8_t*>(vob.data() + p * 2048);
    pci_t pci{};
    dsi_t dsi{};
    navRead_PCI(&pci, pack + 14 + 24 + 7);
    navRead_DSI(&dsi, pack + 14 + 24 + 986 + 7);
    auto bcd = [](const dvd_time_t& t) { return uint32_t{t.hour} << 24 | uint32_t{t.minute} << 16 | uint32_t{t.second} << 8 | t.frame_u; };
    out.push_back({pci.pci_gi.vobu_s_ptm, pci.pci_gi.vobu_e_ptm, dsi.sml_pbi.vob_v_s_s_ptm, dsi.sml_pbi.vob_v_e_e_ptm,
                   pci.pci_gi.vobu_se_e_ptm, bcd(pci.pci_gi.e_eltm), bcd(dsi.dsi_gi.c_eltm)});
  }
#else
  (void)vob;
#endif
  return out;
}

// The video from its second group on: an open group first.
const EsInput& OpenFirstVideo() {
  static const EsInput video = [] {
    EsInput in;
    in.id = 0xE000;
    const fs::path path = Media("dvdsweep_open.m2v", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
                                                     "-c:v mpeg2video -b:v 3M -g 12 -bf 2 -f mpeg2video dvdsweep_open.m2v");
    if (path.empty() || !CutByFfprobe(path, &in, true, true)) return EsInput();
    size_t second = 0;
    for (size_t i = 1; i < in.samples.size() && !second; ++i)
      if (in.samples[i].frameType == 1) second = i;
    if (!second) return EsInput();
    // The sequence header travels with the first group only: it goes in front of the second.
    Bytes header;
    const Bytes& f0 = in.samples[0].data;
    for (size_t i = 0; i + 3 < f0.size(); ++i)
      if (!f0[i] && !f0[i + 1] && f0[i + 2] == 1 && f0[i + 3] == 0xB8) {
        header.assign(f0.begin(), f0.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    const Bytes& s2 = in.samples[second].data;
    const bool hasSequence = s2.size() > 4 && s2[3] == 0xB3;
    in.samples.erase(in.samples.begin(), in.samples.begin() + static_cast<ptrdiff_t>(second));
    if (!hasSequence) in.samples[0].data.insert(in.samples[0].data.begin(), header.begin(), header.end());
    const double shift = in.samples[0].time - 2 * 40.0;
    for (EsSample& s : in.samples) s.time -= shift;
    in.all.clear();
    for (const EsSample& s : in.samples) in.all.insert(in.all.end(), s.data.begin(), s.data.end());
    return in;
  }();
  return video;
}

const EsInput& Ac3() {
  static const EsInput audio = [] {
    EsInput in;
    in.id = 0xBD80;
    in.wave = WaveHeader(0x2000, 2, 48000, 16);
    const fs::path path = Media("dvdsweep.ac3", "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                                                "-ac 2 -c:a ac3 -b:a 192k -f ac3 dvdsweep.ac3");
    if (path.empty() || !CutByFfprobe(path, &in, false, false)) in.samples.clear();
    return in;
  }();
  return audio;
}

struct AuthorCase {
  bool open;
  bool beside;  // AC-3 and sub-pictures with the video
  bool stampedOnce;  // the video stamped on its first picture only
};

Outcome RunAuthorCase(const AuthorCase& c) {
  Outcome o;
  auto fail = [&](const std::string& why) {
    if (o.ok) o.ok = false, o.why = why;
    return o;
  };
  EsInput video = c.open ? OpenFirstVideo() : Video();
  if (video.samples.size() < 30) return fail("no video made");
  if (c.stampedOnce)
    for (size_t i = 1; i < video.samples.size(); ++i) video.samples[i].time = -1;
  // The stream ends with its sequence end code (without one mplex leaves the last picture out).
  for (Bytes* b : {&video.samples.back().data, &video.all}) b->insert(b->end(), {0, 0, 1, 0xB7});
  std::vector<EsInput> inputs = {video};
  if (c.beside) {
    if (Ac3().samples.empty()) return fail("no audio made");
    inputs.push_back(Ac3());
    inputs.push_back(SubpictureInput({0, SpStamps::kUnitStart, SpOrder::kAfterVideo, true}, 0xBD20, 0));
  }
  const Bytes out = Mux(inputs, {true, 4, nullptr, nullptr});
  if (out.empty()) return fail("no output");
  const std::string tag = std::string(c.open ? "open" : "closed") + (c.beside ? "_beside" : "") + (c.stampedOnce ? "_once" : "");
  const fs::path file = Media("dvdsweep_" + tag + ".mpg", "true");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  const fs::path dir = file.parent_path() / ("dvdsweep_" + tag);
  fs::remove_all(dir);
  const std::string log = qxtest::OutputOf("VIDEO_FORMAT=PAL dvdauthor -o " + qxtest::ShellQuote(dir.string()) + " -t " +
                                           qxtest::ShellQuote(file.string()) + " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " +
                                           qxtest::ShellQuote(dir.string()) + " -T 2>&1 && echo AUTHORED");
  if (log.find("AUTHORED") == std::string::npos || log.find("ERR:") != std::string::npos) return fail("dvdauthor: " + log);
  const Bytes vob = ReadFile(dir / "VIDEO_TS" / "VTS_01_1.VOB");
  std::vector<NavTimes> ours = ReadNavTimes(out);
  const std::vector<NavTimes> theirs = ReadNavTimes(vob);
  if (theirs.empty()) return fail("dvdauthor wrote no navigation packs");
  if (ours.size() != theirs.size())
    return fail(std::to_string(ours.size()) + " VOBUs, dvdauthor finds " + std::to_string(theirs.size()));
  // dvdauthor ends the last VOBU and the VOB's video where the last of its streams ends, the
  // audio too; ours end where the last picture is shown (as the video sweep holds): there the
  // audio's end counts.
  if (c.beside) {
    const StrictWalk walk = WalkStrictly(out, 2048);
    const auto a = walk.packets.find(0xBD80);
    if (a == walk.packets.end()) return fail("no audio in the output");
    const size_t frame = Ac3().samples[0].data.size(), bytes = walk.payload.at(0xBD80).size();
    for (auto k = a->second.rbegin(); k != a->second.rend(); ++k)
      if (k->pts >= 0) {
        const size_t first = (k->at + frame - 1) / frame * frame;
        const int64_t end = k->pts + static_cast<int64_t>((bytes - first) / frame) * 2880;
        ours.back().end = std::max(ours.back().end, end);
        for (NavTimes& t : ours) t.vobEnd = std::max(t.vobEnd, end);
        break;
      }
  }
  for (size_t v = 0; v < ours.size(); ++v)
    if (!(ours[v] == theirs[v]))
      return fail("VOBU " + std::to_string(v) + " of " + std::to_string(ours.size()) + ": ours " + ours[v].Text() + "; dvdauthor's " +
                  theirs[v].Text());
  // The same elementary streams multiplexed by mplex (mjpegtools) for DVD and authored by
  // dvdauthor: the same VOBU times from its own start.
  const fs::path es = file.parent_path() / ("dvdsweep_" + tag + ".m2v"), ac3 = file.parent_path() / "dvdsweep_mplex.ac3";
  std::ofstream(es, std::ios::binary).write(reinterpret_cast<const char*>(video.all.data()), static_cast<std::streamsize>(video.all.size()));
  std::ofstream(ac3, std::ios::binary).write(reinterpret_cast<const char*>(Ac3().all.data()), static_cast<std::streamsize>(Ac3().all.size()));
  const fs::path mplexed = file.parent_path() / ("dvdsweep_" + tag + "_mplex.mpg"), mdir = file.parent_path() / ("dvdsweep_" + tag + "_mplex");
  fs::remove_all(mdir);
  const std::string mlog = qxtest::OutputOf("mplex -v 0 -f 8 -o " + qxtest::ShellQuote(mplexed.string()) + " " + qxtest::ShellQuote(es.string()) +
                                            (c.beside ? " " + qxtest::ShellQuote(ac3.string()) : std::string()) + " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " +
                                            qxtest::ShellQuote(mdir.string()) + " -t " + qxtest::ShellQuote(mplexed.string()) +
                                            " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + qxtest::ShellQuote(mdir.string()) + " -T 2>&1 && echo AUTHORED");
  if (mlog.find("AUTHORED") == std::string::npos || mlog.find("ERR:") != std::string::npos) return fail("mplex and dvdauthor: " + mlog);
  std::vector<NavTimes> mplex = ReadNavTimes(ReadFile(mdir / "VIDEO_TS" / "VTS_01_1.VOB"));
  if (mplex.size() != ours.size())
    return fail(std::to_string(ours.size()) + " VOBUs, from mplex " + std::to_string(mplex.size()));
  // mplex starts the audio with the first picture decoded, ours with the first shown: with
  // audio the ends that the audio's end gives are left out.
  const int64_t shift = ours[0].start - mplex[0].start;
  for (size_t v = 0; v < mplex.size(); ++v) {
    NavTimes& t = mplex[v];
    t.start += shift, t.end += shift, t.vobStart += shift, t.vobEnd += shift;
    if (t.sequenceEnd) t.sequenceEnd += shift;
    if (c.beside) {
      t.vobEnd = ours[v].vobEnd;
      if (v + 1 == mplex.size()) t.end = ours[v].end;
    }
  }
  for (size_t v = 0; v < ours.size(); ++v)
    if (!(ours[v] == mplex[v]))
      return fail("VOBU " + std::to_string(v) + " of " + std::to_string(ours.size()) + ": ours " + ours[v].Text() + "; from mplex " +
                  mplex[v].Text());
  return o;
}

// MPEG audio whose stamps jump 300 ms forward at one frame: that frame, wherever it falls in a
// packet, begins a packet with its own time stamp, so that a decoder, which counts on from the
// last stamp, decodes every frame at its time (the frames before the gap were also held for it).
TEST(MuxAudioGap, TheFrameAfterAGapCarriesItsOwnTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  EsInput mp2;
  mp2.id = 0xC000;
  mp2.wave = WaveHeader(0x50, 2, 48000, 16);
  const fs::path path = Media("dvdsweep.mp2", "ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                              "-ac 2 -c:a mp2 -b:a 224k -f mp2 dvdsweep.mp2");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(CutByFfprobe(path, &mp2, false, false));
  ASSERT_GE(mp2.samples.size(), 30u);
  for (size_t gapAt : {size_t{10}, size_t{11}, size_t{12}}) {
    SCOPED_TRACE("gap at frame " + std::to_string(gapAt));
    EsInput in = mp2;
    for (size_t i = gapAt; i < in.samples.size(); ++i) in.samples[i].time += 300;
    for (bool dvd : {false, true}) {
      const Bytes out = Mux(dvd ? std::vector<EsInput>{in, Video()} : std::vector<EsInput>{in}, {dvd, dvd ? 4 : 2, nullptr, nullptr});
      const StrictWalk walk = WalkStrictly(out, 2048);
      ASSERT_EQ(walk.error, "");
      StdStream s{0xC000, {}, 1152 * 90000.0 / 48000};
      size_t end = 0;
      for (const EsSample& f : in.samples) s.ends.push_back(end += f.data.size());
      const std::vector<int64_t> decode = UnitDecodeTimes(walk, s);
      for (size_t i = 1; i < decode.size(); ++i)
        EXPECT_NEAR(static_cast<double>(decode[i] - decode[0]), (in.samples[i].time - in.samples[0].time) * 90.0, 1.5)
            << "frame " << i << (dvd ? ", DVD" : "");
      EXPECT_EQ(CheckDecoderBuffers(walk, dvd ? std::vector<StdStream>{s, VideoUnits(Video())} : std::vector<StdStream>{s}), "");
    }
  }
}

// A video that ends with a sequence end code: the VOBU that holds the code gives the time its
// sequence ends (the end of its last picture), the others none.
TEST(MuxDvdNavigation, TheVobuWithTheSequenceEndGivesItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
#ifndef PY_HAVE_DVDREAD
  GTEST_SKIP() << "libdvdread is needed to read the navigation packs";
#endif
  ASSERT_TRUE(Libraries::Ready());
  EsInput video = Video();
  ASSERT_GE(video.samples.size(), 40u);
  for (Bytes* b : {&video.samples.back().data, &video.all}) b->insert(b->end(), {0, 0, 1, 0xB7});
  const std::vector<NavTimes> navs = ReadNavTimes(Mux({video}, {true, 4, nullptr, nullptr}));
  ASSERT_GE(navs.size(), 4u);
  for (size_t v = 0; v + 1 < navs.size(); ++v) EXPECT_EQ(navs[v].sequenceEnd, 0) << v;
  EXPECT_EQ(navs.back().sequenceEnd, navs.back().end);
  EXPECT_EQ(navs.back().end, navs[0].start + 3600 * static_cast<int64_t>(video.samples.size()));
}

TEST(MuxDvdauthorOracle, NavigationTimesAreDvdauthors) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  QXTEST_REQUIRE_TOOL("dvdauthor");
  QXTEST_REQUIRE_TOOL("mplex");
#ifndef PY_HAVE_DVDREAD
  GTEST_SKIP() << "libdvdread is needed to read the navigation packs";
#endif
  ASSERT_TRUE(Libraries::Ready());
  std::vector<AuthorCase> cases;
  for (bool open : {false, true})
    for (bool beside : {false, true})
      for (bool once : {false, true})
        if (qxtest::LongRun() || once == (open == beside)) cases.push_back({open, beside, once});
  SweepRunner sweep("dvdauthor");
  sweep.Cases(
      cases,
      [](const AuthorCase& c) {
        return std::string(c.open ? "open first group" : "closed groups") + (c.beside ? ", with audio and sub-pictures" : ", alone") +
               (c.stampedOnce ? ", stamped once" : "");
      },
      RunAuthorCase);
  sweep.Report();
}

}  // namespace
