// The demultiplexer over the space of program streams Debian's ffmpeg writes: every stream type
// (MPEG-1 and MPEG-2 video; MPEG audio layers II and III at MPEG-1 and MPEG-2 rates, CBR and VBR,
// mono and stereo; AC-3 at 32, 44.1 and 48 kHz; DTS; LPCM of 16 and 24 bits, 1 to 6 channels)
// muxed with -f mpeg, -f vob and -f dvd, pushed in chunks of 1-16 bytes, in whole packs and in a
// seeded random mix up to 64 KiB. Every unit is held to ffprobe's packet of the same stream:
// the same bytes, in the same order, none lost and none joined, and a stamped packet's time
// within one tick; LPCM, which comes in units of 80 sample periods, by the time of each unit's
// first byte from ffprobe's packets. DVD navigation packs come out once each as PCI and DSI.
// The multiplexer picture sweep's MPEG-2 streams (interlaced frames of either field order, field
// pictures, 3:2 pull-down) go the same way, each picture also at the time the stream's syntax
// gives it, and the stream setting is ffprobe's. (MPEG-4 video, which ffmpeg also muxes into a program stream, is no stream type of the
// demultiplexer.) A fixed slice runs by default, the whole product with CLIPWAVE_LONG=1
// (CLIPWAVE_SWEEP_ONLY=TEXT keeps the cases whose name holds it).
#include <algorithm>
#include <cstdlib>
#include <random>

#include "packetyard_test_support.h"
#include "picture_streams.h"
#include "qxtest/long_run.h"

namespace {

using namespace pytest;

struct Kind {
  const char* name;
  const char* video;  // ffmpeg's video encoder options
  const char* audio;  // audio encoder options; LPCM is pcm_s16be outside DVD, pcm_dvd inside
  uint32_t rate;
  int channels;
  int lpcmBits = 0;
  bool dvdOnly = false;  // 24-bit LPCM: ffmpeg writes it only with -f dvd
};

const char* const kMpeg2 = "-c:v mpeg2video -b:v 300k -g 12 -bf 2";
const Kind kKinds[] = {
    {"mpeg1video_mp2", "-c:v mpeg1video -b:v 300k -g 12 -bf 2", "-c:a mp2 -b:a 192k", 48000, 2},
    {"mp2_48k", kMpeg2, "-c:a mp2 -b:a 224k", 48000, 2},
    {"mp2_44k_mono", kMpeg2, "-c:a mp2 -b:a 96k", 44100, 1},
    {"mp2_24k", kMpeg2, "-c:a mp2 -b:a 64k", 24000, 2},
    {"mp3_44k", kMpeg2, "-c:a libmp3lame -b:a 128k", 44100, 2},
    {"mp3_22k", kMpeg2, "-c:a libmp3lame -b:a 64k", 22050, 2},
    {"mp3_48k_vbr", kMpeg2, "-c:a libmp3lame -q:a 2", 48000, 2},
    {"ac3_48k", kMpeg2, "-c:a ac3 -b:a 448k", 48000, 2},
    {"ac3_44k", kMpeg2, "-c:a ac3 -b:a 192k", 44100, 2},
    {"ac3_32k_mono", kMpeg2, "-c:a ac3 -b:a 96k", 32000, 1},
    {"dts_48k", kMpeg2, "-c:a dca -strict -2 -b:a 768k", 48000, 2},
    {"lpcm_16_48k_2ch", kMpeg2, "", 48000, 2, 16},
    {"lpcm_16_48k_1ch", kMpeg2, "", 48000, 1, 16},
    {"lpcm_24_96k_2ch", kMpeg2, "", 96000, 2, 24, true},
    {"lpcm_16_48k_6ch", kMpeg2, "", 48000, 6, 16, true},
};

const char* const kContainers[] = {"mpeg", "vob", "dvd"};

// Chunkings: 1-16 bytes, 0 whole packs (2048 bytes), -1 a seeded random mix up to 64 KiB.
const int kChunkings[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, -1};


std::string FileName(const Kind& k, const char* container) { return std::string("dsweep_") + k.name + "." + container; }

fs::path MakeStream(const Kind& k, const char* container) {
  const bool dvd = std::string(container) == "dvd";
  std::string audio = k.audio;
  if (k.lpcmBits) audio = dvd ? std::string("-c:a pcm_dvd -sample_fmt ") + (k.lpcmBits == 24 ? "s32" : "s16") : "-c:a pcm_s16be";
  const std::string name = FileName(k, container);
  return Media(name, "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=176x144:rate=25:duration=1 -f lavfi -i "
                     "\"sine=frequency=440:sample_rate=" + std::to_string(k.rate) + ":duration=1,volume=eval=frame:volume='0.1+0.9*mod(t,0.25)'\" " +
                     std::string(k.video) + " " + audio + " -ac " + std::to_string(k.channels) + " -ar " + std::to_string(k.rate) + " -f " +
                     container + " " + name);
}

// One stream as ffprobe lists it: its StreamID, its packets' times (90 kHz ticks, -1 none) and
// bytes, taken from ffmpeg's copy of the stream.
struct Probed {
  USHORT id = 0;
  std::string codec;
  std::vector<int64_t> pts;
  std::vector<Bytes> packets;
  std::vector<int64_t> durations;  // with `asStamped` (below): each packet's duration, -1 none
};

// `asStamped`: only the times the program stream's packets carry (ffprobe's nofillin), none
// that ffmpeg works out for the pictures between them; and the durations ffmpeg's parser gives.
std::vector<Probed> Probe(const fs::path& file, bool asStamped = false) {
  std::vector<Probed> streams;
  std::istringstream list(qxtest::OutputAboutFile(
      file.string(), "ffprobe -v error -show_entries stream=index,codec_name,id -of csv=p=0 " + qxtest::ShellQuote(file.string())));
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    std::string index, codec, id;
    std::getline(f, index, ',');
    std::getline(f, codec, ',');
    std::getline(f, id, ',');
    if (codec == "dvd_nav_packet" || id.empty()) continue;
    Probed p;
    p.codec = codec;
    const unsigned long raw = std::strtoul(id.c_str(), nullptr, 16);
    p.id = static_cast<USHORT>(raw >= 0x100 ? (raw & 0xFF) << 8 : 0xBD00 | raw);
    const std::string copy = file.filename().string() + "." + index + ".data";
    const std::string made = qxtest::MadeFile(copy, "ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(file.string()) + " -map 0:" +
                                                        index + " -c copy -f data " + copy);
    if (made.empty()) return {};
    const Bytes all = ReadFile(made);
    std::istringstream packets(qxtest::OutputAboutFile(
        made, "ffprobe -v error " + std::string(asStamped ? "-fflags +nofillin " : "") + "-select_streams " + index +
                  " -show_entries packet=pts,size -of csv=p=0 " + qxtest::ShellQuote(file.string())));
    size_t at = 0;
    while (std::getline(packets, line)) {
      std::istringstream g(line);
      std::string pts, size;
      std::getline(g, pts, ',');
      std::getline(g, size, ',');
      const size_t n = static_cast<size_t>(std::atol(size.c_str()));
      if (n == 0 || at + n > all.size()) return {};
      p.pts.push_back(pts == "N/A" ? -1 : std::atoll(pts.c_str()));
      p.packets.emplace_back(all.begin() + static_cast<ptrdiff_t>(at), all.begin() + static_cast<ptrdiff_t>(at + n));
      at += n;
    }
    if (at != all.size() || p.packets.empty()) return {};
    if (asStamped) {
      std::istringstream durations(qxtest::OutputAboutFile(
          made, "ffprobe -v error -select_streams " + index + " -show_entries packet=duration -of csv=p=0 " + qxtest::ShellQuote(file.string())));
      while (std::getline(durations, line)) p.durations.push_back(line.rfind("N/A", 0) == 0 ? -1 : std::atoll(line.c_str()));
      if (p.durations.size() != p.packets.size()) return {};
    }
    streams.push_back(std::move(p));
  }
  return streams;
}

// Navigation packs of a DVD program stream: a pack whose first packet after the system header
// is private stream 2.
size_t NavigationPacks(const Bytes& b) {
  size_t n = 0;
  for (size_t at = 0; at + 2048 <= b.size(); at += 2048)
    if (!b[at + 38] && !b[at + 39] && b[at + 40] == 1 && b[at + 41] == 0xBF) ++n;
  return n;
}

std::string Hex(USHORT id) {
  char s[8];
  std::snprintf(s, sizeof s, "%04X", id);
  return s;
}

// Empty when every unit matches; otherwise what differs first. `shown`, when given, holds the
// time each video unit is shown (ticks, stream order, from the stream's own syntax): every unit
// after the first stamped one must carry it, moved by the first stamp's offset.
std::string RunCase(const Kind& k, const Bytes& bytes, const std::vector<Probed>& probed, int chunking, uint32_t seed,
                    const std::vector<double>* shown = nullptr) {
  std::mt19937 rng(seed);
  const Streams got = Demux(bytes, [&]() -> size_t {
    if (chunking > 0) return static_cast<size_t>(chunking);
    if (chunking == 0) return 2048;
    return std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<size_t>(1, 16)(rng)
                                                              : std::uniform_int_distribution<size_t>(1, 65536)(rng);
  });
  for (const Probed& p : probed) {
    const auto it = got.find(p.id);
    if (it == got.end()) return "no units of stream " + Hex(p.id);
    const std::vector<Unit>& units = it->second;
    const bool video = (p.id >> 8) >= 0xE0 && (p.id >> 8) <= 0xEF;
    const size_t skip = video ? 0 : 18;
    if (p.id == QX_PS_STREAM_LPCM) {
      // ffmpeg's LPCM packets begin with the last three bytes of the packet's LPCM header.
      Bytes theirs;
      for (const Bytes& b : p.packets)
        if (b.size() > 3) theirs.insert(theirs.end(), b.begin() + 3, b.end());
      const Bytes ours = Concatenate(units, skip);
      if (ours != theirs) return "LPCM bytes differ: " + std::to_string(ours.size()) + " of " + std::to_string(theirs.size());
      // Times: ffprobe's packet time is its first sample's (ffmpeg writes every packet's first
      // access unit pointer to its first sample); a unit of 80 sample periods takes the time
      // of its own first sample, by its place in the packet it begins in, or runs on from the
      // unit before (ffmpeg's packet times, rounded at frames of its own, may differ from that
      // by a few ticks).
      const double bytesPerTick = static_cast<double>(k.rate) * k.channels * k.lpcmBits / 8 / 90000.0;
      std::vector<size_t> packetStarts;
      size_t total = 0;
      for (const Bytes& b : p.packets) packetStarts.push_back(total), total += b.size() > 3 ? b.size() - 3 : 0;
      size_t at = 0;
      for (size_t i = 0; i < units.size(); ++i) {
        const size_t j = static_cast<size_t>(std::upper_bound(packetStarts.begin(), packetStarts.end(), at) - packetStarts.begin()) - 1;
        if (p.pts[j] < 0) return "ffprobe has no time for LPCM packet " + std::to_string(j);
        const double want = static_cast<double>(p.pts[j]) + static_cast<double>(at - packetStarts[j]) / bytesPerTick;
        if (!units[i].hasTime || std::abs(units[i].time * 90.0 - want) > 5.0)
          return "LPCM unit " + std::to_string(i) + " at " + std::to_string(units[i].time * 90.0) + ", expected " + std::to_string(want);
        at += units[i].data.size() - skip;
      }
      continue;
    }
    if (units.size() != p.packets.size())
      return std::to_string(units.size()) + " units of stream " + Hex(p.id) + ", ffprobe " + std::to_string(p.packets.size());
    for (size_t i = 0; i < units.size(); ++i) {
      const Unit& u = units[i];
      if (u.data.size() < skip || !std::equal(u.data.begin() + static_cast<ptrdiff_t>(skip), u.data.end(), p.packets[i].begin(), p.packets[i].end()))
        return "stream " + Hex(p.id) + " unit " + std::to_string(i) + " differs (" + std::to_string(u.data.size() - skip) + " bytes, ffprobe " +
               std::to_string(p.packets[i].size()) + ")";
      if (p.pts[i] >= 0 && (!u.hasTime || std::abs(u.time * 90.0 - static_cast<double>(p.pts[i])) > 1.0 + 1e-6))
        return "stream " + Hex(p.id) + " unit " + std::to_string(i) + " at " + (u.hasTime ? std::to_string(u.time * 90.0) : "no time") +
               ", ffprobe " + std::to_string(p.pts[i]);
    }
    if (video && shown) {
      if (shown->size() != units.size()) return std::to_string(units.size()) + " video units for " + std::to_string(shown->size()) + " pictures";
      for (size_t i = 0; i < units.size() && i < p.durations.size(); ++i)
        if (p.durations[i] >= 0 && std::abs(units[i].duration * 90.0 - static_cast<double>(p.durations[i])) > 1.0 + 1e-6)
          return "video unit " + std::to_string(i) + " lasts " + std::to_string(units[i].duration * 90.0) + ", ffprobe " +
                 std::to_string(p.durations[i]);
      // The pictures in no stamped packet: shown as the syntax says, from the clock that the
      // first stamped picture in display order sets; those shown before it may have no time.
      size_t first = units.size();
      for (size_t i = 0; i < units.size(); ++i)
        if (p.pts[i] >= 0 && (first == units.size() || (*shown)[i] < (*shown)[first])) first = i;
      if (first == units.size()) return "ffprobe has no video time";
      const double offset = static_cast<double>(p.pts[first]) - (*shown)[first];
      for (size_t i = 0; i < units.size(); ++i)
        if (p.pts[i] < 0 && (units[i].hasTime || (*shown)[i] >= (*shown)[first]) &&
            (!units[i].hasTime || std::abs(units[i].time * 90.0 - (*shown)[i] - offset) > 1.0 + 1e-6)) {
          return "video unit " + std::to_string(i) + " at " + (units[i].hasTime ? std::to_string(units[i].time * 90.0 - offset) : "no time") +
                 ", shown at " + std::to_string((*shown)[i]);
        }
    }
  }
  const size_t navs = NavigationPacks(bytes);
  for (USHORT id : {USHORT{QX_PS_STREAM_PCI}, USHORT{QX_PS_STREAM_DSI}}) {
    const size_t n = got.count(id) ? got.at(id).size() : 0;
    if (n != navs) return std::to_string(n) + " units of stream " + Hex(id) + " for " + std::to_string(navs) + " navigation packs";
  }
  return {};
}

class DemuxStreamSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(DemuxStreamSweep, EveryUnitIsFfprobesPacket) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const Kind& k = kKinds[GetParam()];
  const char* only = std::getenv("CLIPWAVE_SWEEP_ONLY");
  size_t run = 0, failed = 0;
  for (size_t c = 0; c < std::size(kContainers); ++c) {
    const char* container = kContainers[c];
    if (k.dvdOnly && std::string(container) != "dvd") continue;
    const fs::path file = MakeStream(k, container);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << FileName(k, container);
    const Bytes bytes = ReadFile(file);
    const std::vector<Probed> probed = Probe(file);
    ASSERT_GE(probed.size(), 2u) << "ffprobe could not list " << FileName(k, container);
    // The slice: per stream type and container one chunking, the three containers of a type
    // taking a size of a few bytes (turning through 1-16), whole packs and the random mix.
    std::vector<int> chunkings;
    if (qxtest::LongRun()) {
      chunkings.assign(std::begin(kChunkings), std::end(kChunkings));
    } else {
      const size_t turn = (GetParam() + c) % 3;
      chunkings = {turn == 0 ? 1 + static_cast<int>((GetParam() * 5) % 16) : turn == 1 ? 0 : -1};
    }
    for (int chunking : chunkings) {
      const std::string name = FileName(k, container) + " chunk " + std::to_string(chunking);
      if (only && name.find(only) == std::string::npos) continue;
      ++run;
      const std::string why = RunCase(k, bytes, probed, chunking, static_cast<uint32_t>(GetParam() * 100 + c));
      if (!why.empty()) {
        ++failed;
        ADD_FAILURE() << name << ": " << why;
      }
    }
  }
  std::printf("[sweep] demux %s: %zu cases, %zu wrong\n", k.name, run, failed);
}

// Two LPCM packets (48 kHz, 16 bits, stereo: units of 320 bytes): the first stamped at 9000 for
// its first byte, the second stamped for an access unit 160 bytes into it (its first access unit
// pointer says so). The unit that begins with the second packet's first byte lies 75 ticks
// before that stamp; every unit is timed by its own first sample.
TEST(DemuxLpcmTimes, AUnitIsTimedFromItsPacketsFirstAccessUnit) {
  ASSERT_TRUE(Libraries::Ready());
  auto packet = [](int64_t pts, int pointer, size_t size, uint8_t fill) {
    BitWriter w;
    w.Put(0x000001BD, 32), w.Put(3 + 5 + 7 + size, 16), w.Put(0x81, 8), w.Put(0x80, 8), w.Put(5, 8);
    w.Put(2, 4), w.Put(static_cast<uint64_t>(pts) >> 30, 3), w.Put(1, 1), w.Put(static_cast<uint64_t>(pts) >> 15, 15), w.Put(1, 1);
    w.Put(static_cast<uint64_t>(pts), 15), w.Put(1, 1);
    w.Put(0xA0, 8), w.Put(1, 8), w.Put(static_cast<uint64_t>(pointer), 16), w.Put(0, 8), w.Put(0x01, 8), w.Put(0x80, 8);
    for (size_t i = 0; i < size; ++i) w.Put(static_cast<uint8_t>(fill + i), 8);
    return w.out;
  };
  Bytes stream;
  for (const Bytes& part : {PackHeader(2, 4000), packet(9000, 4, 640, 1), PackHeader(2, 5000), packet(9375, 4 + 160, 960, 7)})
    stream.insert(stream.end(), part.begin(), part.end());
  const Streams got = Demux(stream, stream.size());
  ASSERT_TRUE(got.count(QX_PS_STREAM_LPCM));
  const std::vector<Unit>& units = got.at(QX_PS_STREAM_LPCM);
  ASSERT_EQ(units.size(), 5u);
  for (size_t k = 0; k < units.size(); ++k) {
    EXPECT_EQ(units[k].data.size(), 18u + 320u) << "unit " << k;
    ASSERT_TRUE(units[k].hasTime) << "unit " << k;
    EXPECT_NEAR(units[k].time * 90.0, 9000.0 + 150.0 * static_cast<double>(k), 1.0) << "unit " << k;
  }
}

// ---- interlaced frames, field pictures and 3:2 pull-down -------------------------------------
// The multiplexer picture sweep's MPEG-2 streams put in program streams by ffmpeg (-c copy, with
// the time stamps its parser gives the pictures): every unit is ffprobe's packet and is shown
// when the stream's temporal references (and, for pull-down, its field counts) say; the stream
// setting gives ffprobe's size, rate and scanning.
std::vector<size_t> PictureKinds() {
  std::vector<size_t> kinds;
  for (size_t k = 0; k < std::size(pictures::kKinds); ++k)
    if (!pictures::Mpeg4(pictures::kKinds[k])) kinds.push_back(k);
  return kinds;
}

// `genpts`: ffmpeg stamps every picture; without it only the pictures whose time its parser knows
// from the stream alone (the B pictures: each reference picture is shown later).
fs::path PictureStream(size_t k, const char* container, bool genpts) {
  const EsInput& in = pictures::Pictures(k);
  if (in.samples.empty()) return {};
  const std::string name = std::string("dpsweep_") + pictures::kKinds[k].name;
  const fs::path es = Media(name + ".m2v", "true"), out = Media(name + (genpts ? "." : ".sparse.") + container, "true");
  std::ofstream(es, std::ios::binary).write(reinterpret_cast<const char*>(in.all.data()), static_cast<std::streamsize>(in.all.size()));
  const std::string command = "ffmpeg -v error -nostdin -y " + std::string(genpts ? "-fflags +genpts " : "") + "-f mpegvideo -i " + qxtest::ShellQuote(es.string()) + " -c copy -f " +
                              container + " " + qxtest::ShellQuote(out.string()) + " >/dev/null 2>&1";
  std::error_code ec;
  return std::system(command.c_str()) == 0 && fs::exists(out, ec) ? out : fs::path();
}

// The setting after the whole stream, against ffprobe's: the shown size, the rate of the
// sequence header (ffprobe gives the field rate for pictures that repeat a field) and whether
// the sequence is interlaced (ffprobe's field order, which for pull-down is that of its frames:
// progressive frames in an interlaced sequence).
std::string CheckSetting(const Bytes& bytes, const fs::path& file, bool repeatsFields) {
  auto d = NewDemuxer();
  LONG fresh = 0;
  Send(d.get(), bytes.data(), bytes.size(), &fresh);
  qxcom::ComPtr<IUnknown> setting;
  if (d->StreamSettingByID(QX_PS_STREAM_VIDEO, setting.put()) != S_OK || !setting) return "no video setting";
  auto v = setting.As<IQXMPEG2VideoFormat>();
  if (!v) return "no MPEG video format";
  std::map<std::string, std::string> probed = ProbeStream(file, "v:0");
  LONG width = 0, height = 0;
  double rate = 0;
  VARIANT_BOOL interlaced = VARIANT_FALSE;
  v->get_DisplayWidth(&width);
  v->get_DisplayHeight(&height);
  v->get_FrameRate(&rate);
  v->get_InterlacingEnabled(&interlaced);
  const std::string& r = probed["r_frame_rate"];
  const double theirs = r.find('/') == std::string::npos ? 0 : std::atof(r.c_str()) / std::atof(r.c_str() + r.find('/') + 1);
  const bool theirsInterlaced = repeatsFields || probed["field_order"] == "tt" || probed["field_order"] == "bb";
  if (width != std::atoi(probed["width"].c_str()) || height != std::atoi(probed["height"].c_str()) ||
      std::abs(rate * (repeatsFields ? 2 : 1) - theirs) > 1e-6 ||
      (interlaced != VARIANT_FALSE) != theirsInterlaced)
    return "setting " + std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(rate) +
           (interlaced ? " interlaced" : " progressive") + ", ffprobe " + probed["width"] + "x" + probed["height"] + " at " + r + " " +
           probed["field_order"];
  return {};
}

class DemuxPictureSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(DemuxPictureSweep, EveryPictureIsFfprobesPacketAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const size_t k = GetParam();
  const pictures::Kind& kind = pictures::kKinds[k];
  const EsInput& in = pictures::Pictures(k);
  ASSERT_GE(in.samples.size(), 25u) << "no pictures made for " << kind.name;
  std::vector<double> shown;
  for (const EsSample& s : in.samples) shown.push_back(s.time * 90.0);
  const Kind video{kind.name, "", "", 0, 0};
  const char* only = std::getenv("CLIPWAVE_SWEEP_ONLY");
  size_t run = 0, failed = 0;
  for (size_t c = 0; c < 2 * std::size(kContainers); ++c) {
    const char* container = kContainers[c % std::size(kContainers)];
    const bool genpts = c < std::size(kContainers);
    // Intra field pairs have no B pictures: without genpts ffmpeg stamps none of them. The slice
    // takes each stream in one container stamped throughout and in the next sparsely stamped,
    // the containers and the kinds of chunking turning with the stream.
    const bool intraOnly = kind.make == pictures::Make::kFieldPairs || kind.make == pictures::Make::kFieldPairsBottom;
    if (!genpts && intraOnly) continue;
    if (!qxtest::LongRun() && c % std::size(kContainers) != (k + (genpts ? 0 : 1)) % std::size(kContainers)) continue;
    const fs::path file = PictureStream(k, container, genpts);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not put " << kind.name << " in -f " << container;
    const Bytes bytes = ReadFile(file);
    const std::vector<Probed> probed = Probe(file, true);
    ASSERT_EQ(probed.size(), 1u) << "ffprobe could not list " << file;
    std::vector<int> chunkings;
    if (qxtest::LongRun()) {
      chunkings.assign(std::begin(kChunkings), std::end(kChunkings));
    } else {
      const size_t turn = (k + (genpts ? 0 : 1)) % 3;
      chunkings = {turn == 0 ? 1 + static_cast<int>((k * 7 + c) % 16) : turn == 1 ? 0 : -1};
    }
    const std::string base = std::string(kind.name) + (genpts ? "." : ".sparse.") + container;
    if (!only || base.find(only) != std::string::npos) {
      ++run;
      const std::string why = CheckSetting(bytes, file, kind.make == pictures::Make::kPullDown);
      if (!why.empty()) ++failed, ADD_FAILURE() << base << ": " << why;
    }
    for (int chunking : chunkings) {
      const std::string name = base + " chunk " + std::to_string(chunking);
      if (only && name.find(only) == std::string::npos) continue;
      ++run;
      const std::string why = RunCase(video, bytes, probed, chunking, static_cast<uint32_t>(k * 100 + c), &shown);
      if (!why.empty()) ++failed, ADD_FAILURE() << name << ": " << why;
    }
  }
  std::printf("[sweep] demux pictures %s: %zu cases, %zu wrong\n", kind.name, run, failed);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DemuxPictureSweep, ::testing::ValuesIn(PictureKinds()),
                         [](const auto& info) { return std::string(pictures::kKinds[info.param].name); });

INSTANTIATE_TEST_SUITE_P(Streams, DemuxStreamSweep, ::testing::Range<size_t>(0, std::size(kKinds)),
                         [](const auto& info) { return std::string(kKinds[info.param].name); });

}  // namespace
