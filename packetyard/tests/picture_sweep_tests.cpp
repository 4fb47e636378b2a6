// The multiplexers over the kinds of picture a video source hands them beyond progressive frames:
// MPEG-2 interlaced frame pictures (ffmpeg's -flags +ilme+ildct, top or bottom field first),
// field pictures (each frame two field pictures, written here from ISO/IEC 13818-2 since ffmpeg's
// encoder makes none: intra fields of flat macroblocks), 3:2 pull-down (ffmpeg's 23.976 Hz
// progressive stream made 29.97 Hz with repeat_first_field set on every other frame, as film is
// put on NTSC discs: the picture coding extensions rewritten here), and MPEG-4 Part 2 video with
// and without B-VOPs. Fed one picture (a field pair as one, or its two fields apart) per
// sample, stamped on every picture or on the first only (pull-down on every picture, see
// Stampable), through CQXPSMuxer and CQXDVDMuxer.
// Held to: the video bytes come back whole and in order; every stamped packet carries the
// presentation time of the picture that starts in it (a field pair is one picture; a frame that
// repeats its first field lasts three fields), within a tick, decoding times never run backwards
// and are never after the picture is shown; for DVD every navigation pack (read back with
// libdvdread) gives the time its group's first picture is shown, ending when the next group's is.
// The times come from ffprobe (MPEG-4), from the temporal references (MPEG-2) and, for pull-down,
// from the field counts of ISO/IEC 13818-2. A fixed slice runs by default, the whole product
// with CLIPWAVE_LONG=1 (CLIPWAVE_SWEEP_ONLY=TEXT keeps the cases whose name holds it).
#include <algorithm>
#include <cstdlib>

#ifdef PY_HAVE_DVDREAD
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#endif

#include "mux_test_support.h"
#include "pack_walker.h"
#include "qxtest/long_run.h"

namespace {

using namespace pytest;

enum class Make { kInterlacedTop, kInterlacedBottom, kFieldPairs, kPullDown, kMpeg4, kMpeg4B };

struct Kind {
  const char* name;
  Make make;
};

const Kind kKinds[] = {
    {"m2v_interlaced_tff", Make::kInterlacedTop}, {"m2v_interlaced_bff", Make::kInterlacedBottom},
    {"m2v_field_pictures", Make::kFieldPairs},    {"m2v_pulldown", Make::kPullDown},
    {"m4v", Make::kMpeg4},                        {"m4v_bframes", Make::kMpeg4B},
};

bool Mpeg4(const Kind& k) { return k.make == Make::kMpeg4 || k.make == Make::kMpeg4B; }

bool StartCodeAt(const Bytes& b, size_t i, uint8_t code) { return i + 3 < b.size() && !b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == code; }

// ---- field pictures from ISO/IEC 13818-2 ----------------------------------------------------
// 176x144 at 25 Hz, interlaced; every frame an intra top field and an intra bottom field whose
// macroblocks are flat (each block a DC difference of size 0 and an end of block).
Bytes FieldPicture(int temporalReference, int structure) {
  BitWriter w;
  w.Put(0x00000100, 32);
  w.Put(static_cast<uint64_t>(temporalReference), 10), w.Put(1, 3), w.Put(0xFFFF, 16), w.Put(0, 1);
  while (w.bits % 8) w.Put(0, 1);
  // Picture coding extension: f_codes 15, intra_dc_precision 8 bits, the structure, then all 0.
  w.Put(0x000001B5, 32), w.Put(8, 4), w.Put(0xFFFF, 16), w.Put(0, 2), w.Put(static_cast<uint64_t>(structure), 2);
  w.Put(0, 10);
  while (w.bits % 8) w.Put(0, 1);
  // A field of 176x72: 5 rows of 11 macroblocks (the coded height is a multiple of 32).
  for (int row = 0; row < 5; ++row) {
    w.Put(0x00000100 + static_cast<uint64_t>(row + 1), 32);
    w.Put(8, 5), w.Put(0, 1);  // quantiser_scale_code, extra_bit_slice
    for (int mb = 0; mb < 11; ++mb) {
      w.Put(1, 1);  // macroblock_address_increment 1
      w.Put(1, 1);  // macroblock_type: intra
      for (int block = 0; block < 4; ++block) w.Put(0b100, 3), w.Put(0b10, 2);  // luminance DC size 0, EOB
      for (int block = 0; block < 2; ++block) w.Put(0b00, 2), w.Put(0b10, 2);   // chrominance DC size 0, EOB
    }
    while (w.bits % 8) w.Put(0, 1);
  }
  return w.out;
}

EsInput FieldPairs() {
  EsInput in;
  in.id = 0xE000;
  for (int frame = 0; frame < 50; ++frame) {
    EsSample s;
    if (frame % 12 == 0) {
      BitWriter w;
      w.Put(0x000001B3, 32), w.Put(176, 12), w.Put(144, 12), w.Put(2, 4), w.Put(3, 4);
      w.Put(2500, 18), w.Put(1, 1), w.Put(112, 10), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);
      // Sequence extension: main profile at main level, interlaced, 4:2:0.
      w.Put(0x000001B5, 32), w.Put(1, 4), w.Put(0x48, 8), w.Put(0, 1), w.Put(1, 2), w.Put(0, 2), w.Put(0, 2);
      w.Put(0, 12), w.Put(1, 1), w.Put(0, 8), w.Put(0, 1), w.Put(0, 2), w.Put(0, 5);
      // Closed group of pictures at the frame's time code.
      w.Put(0x000001B8, 32), w.Put(0, 1), w.Put(0, 5), w.Put(0, 6), w.Put(1, 1), w.Put(static_cast<uint64_t>(frame / 25), 6);
      w.Put(static_cast<uint64_t>(frame % 25), 6), w.Put(1, 1), w.Put(0, 1), w.Put(0, 5);
      s.data = w.out;
    }
    const int tr = frame % 12;
    const Bytes top = FieldPicture(tr, 1), bottom = FieldPicture(tr, 2);
    s.data.insert(s.data.end(), top.begin(), top.end());
    s.data.insert(s.data.end(), bottom.begin(), bottom.end());
    s.time = frame * 40.0;
    s.frameType = 1;
    in.samples.push_back(std::move(s));
  }
  for (const EsSample& s : in.samples) in.all.insert(in.all.end(), s.data.begin(), s.data.end());
  return in;
}

// ---- 3:2 pull-down ---------------------------------------------------------------------------
// Display frame d of a 23.976 Hz film shown at 29.97 Hz: frames 0 and 2 of every four last three
// fields (top first, then bottom first), 1 and 3 two; a field is 1501.5 ticks.
double PullDownTicks(int64_t d) {
  static const double kIn[4] = {0, 4504.5, 7507.5, 12012};
  return static_cast<double>(d / 4) * 15015.0 + kIn[d % 4];
}

bool MakePullDown(EsInput* in) {
  int64_t decoded = 0, groupStart = 0;
  for (EsSample& s : in->samples) {
    Bytes& b = s.data;
    int64_t display = -1;
    for (size_t i = 0; i + 8 < b.size(); ++i) {
      if (StartCodeAt(b, i, 0xB3)) b[i + 7] = static_cast<uint8_t>((b[i + 7] & 0xF0) | 4);  // 30000/1001
      if (StartCodeAt(b, i, 0xB8)) groupStart = decoded;
      if (StartCodeAt(b, i, 0x00)) display = groupStart + ((b[i + 4] << 2) | (b[i + 5] >> 6));
      if (StartCodeAt(b, i, 0xB5) && (b[i + 4] >> 4) == 1) b[i + 5] &= static_cast<uint8_t>(~0x08);  // progressive_sequence 0
      if (StartCodeAt(b, i, 0xB5) && (b[i + 4] >> 4) == 8) {
        if (display < 0) return false;
        const int phase = static_cast<int>(display % 4);
        // top_field_first, repeat_first_field; progressive_frame stays 1.
        uint8_t& flags = b[i + 7];
        flags = static_cast<uint8_t>((flags & ~0x82) | (phase == 0 || phase == 3 ? 0x80 : 0) | (phase % 2 == 0 ? 0x02 : 0));
        if (!(b[i + 8] & 0x80)) return false;
        s.time = PullDownTicks(display) / 90.0;
        break;
      }
    }
    if (display < 0) return false;
    ++decoded;
  }
  in->all.clear();
  for (const EsSample& s : in->samples) in->all.insert(in->all.end(), s.data.begin(), s.data.end());
  return true;
}

// ---- MPEG-4 ------------------------------------------------------------------------------------
bool CutMpeg4(const fs::path& path, EsInput* in) {
  in->all = ReadFile(path);
  std::istringstream lines(qxtest::OutputAboutFile(
      path.string(), "ffprobe -v error -show_entries packet=pts_time,size,flags -of csv=p=0 " + qxtest::ShellQuote(path.string())));
  std::string line;
  size_t at = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string pts, size, flags;
    std::getline(f, pts, ',');
    std::getline(f, size, ',');
    std::getline(f, flags, ',');
    const size_t n = static_cast<size_t>(std::atol(size.c_str()));
    if (n == 0 || at + n > in->all.size() || pts == "N/A") return false;
    EsSample s;
    s.data.assign(in->all.begin() + static_cast<ptrdiff_t>(at), in->all.begin() + static_cast<ptrdiff_t>(at + n));
    s.time = std::atof(pts.c_str()) * 1000.0;
    s.frameType = flags.find('K') != std::string::npos ? 1 : 2;
    at += n;
    in->samples.push_back(std::move(s));
  }
  return at == in->all.size() && !in->samples.empty();
}

const EsInput& Pictures(size_t k) {
  static std::map<size_t, EsInput> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  const Kind& kind = kKinds[k];
  EsInput in;
  in.id = 0xE000;
  const std::string file = std::string("psweep_") + kind.name + (Mpeg4(kind) ? ".m4v" : ".m2v");
  const std::string source = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=";
  bool ok = true;
  switch (kind.make) {
    case Make::kInterlacedTop:
    case Make::kInterlacedBottom: {
      const fs::path path = Media(file, source + "25:duration=2 -c:v mpeg2video -flags +ilme+ildct -top " +
                                            (kind.make == Make::kInterlacedTop ? "1" : "0") + " -b:v 1M -g 12 -bf 2 -f mpeg2video " + file);
      ok = !path.empty() && CutByFfprobe(path, &in, true, true);
      break;
    }
    case Make::kFieldPairs: {
      // ffmpeg decodes the fields into 50 frames without a complaint.
      in = FieldPairs();
      const fs::path path = Media(file, "true");
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(in.all.data()), static_cast<std::streamsize>(in.all.size()));
      const std::string q = qxtest::ShellQuote(path.string());
      ok = qxtest::OutputOf("ffmpeg -v error -nostdin -i " + q + " -f null - 2>&1").empty() &&
           std::atoi(qxtest::OutputOf("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + q).c_str()) == 50;
      break;
    }
    case Make::kPullDown: {
      const fs::path path = Media(file, source + "24000/1001:duration=2 -c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg2video " + file);
      ok = !path.empty() && CutByFfprobe(path, &in, true, true) && MakePullDown(&in);
      break;
    }
    case Make::kMpeg4:
    case Make::kMpeg4B: {
      const fs::path path = Media(file, source + "25:duration=2 -c:v mpeg4 -b:v 1M -g 12 " +
                                            (kind.make == Make::kMpeg4B ? "-bf 2 " : "-bf 0 ") + "-f m4v " + file);
      ok = !path.empty() && CutMpeg4(path, &in);
      in.extType = 1;
      break;
    }
  }
  if (!ok) in.samples.clear();
  return made.emplace(k, std::move(in)).first->second;
}

enum class Stamps { kEvery, kFirstOnly };

struct Case {
  size_t kind;
  Stamps stamps;
  bool dvd;
  bool fieldsApart = false;  // field pictures: each field in a sample of its own
};

std::string Describe(const Case& c) {
  return std::string(kKinds[c.kind].name) + (c.stamps == Stamps::kEvery ? " every" : " first") + (c.fieldsApart ? " fields apart" : "") +
         (c.dvd ? " dvd" : " ps");
}

struct Outcome {
  bool ok = true;
  std::string why;
};

Outcome RunCase(const Case& c) {
  Outcome o;
  auto fail = [&](const std::string& why) {
    if (o.ok) o.ok = false, o.why = why;
    return o;
  };
  const Kind& kind = kKinds[c.kind];
  const EsInput& frames = Pictures(c.kind);
  if (frames.samples.size() < 25) return fail("no pictures made");
  const uint8_t pictureCode = Mpeg4(kind) ? 0xB6 : 0x00;
  // Each picture's first byte and its (first) picture start code in the stream.
  std::vector<size_t> pictures;
  size_t at = 0;
  for (const EsSample& s : frames.samples) {
    size_t p = 0;
    while (p + 3 < s.data.size() && !StartCodeAt(s.data, p, pictureCode)) ++p;
    pictures.push_back(at + p);
    at += s.data.size();
  }
  EsInput video;
  video.id = frames.id;
  video.extType = frames.extType;
  for (size_t i = 0; i < frames.samples.size(); ++i) {
    EsSample s = frames.samples[i];
    if (c.stamps == Stamps::kFirstOnly && i > 0) s.time = -1;
    if (c.fieldsApart) {
      // The second field's picture start code.
      size_t second = 0, first = 0;
      while (first + 3 < s.data.size() && !StartCodeAt(s.data, first, 0x00)) ++first;
      for (size_t p = first + 4; p + 3 < s.data.size(); ++p)
        if (StartCodeAt(s.data, p, 0x00)) {
          second = p;
          break;
        }
      if (second == 0) return fail("no second field");
      EsSample tail;
      tail.data.assign(s.data.begin() + static_cast<ptrdiff_t>(second), s.data.end());
      tail.frameType = s.frameType;
      s.data.resize(second);
      video.samples.push_back(std::move(s));
      video.samples.push_back(std::move(tail));
      continue;
    }
    video.samples.push_back(std::move(s));
  }
  qxcom::ComPtr<IQXPSMuxer> kept;
  const Bytes out = Mux({video}, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr}, &kept);
  if (out.empty()) return fail("no output");
  const StrictWalk walk = WalkStrictly(out, 2048);
  if (!walk.error.empty()) return fail("pack walk: " + walk.error);
  const auto pit = walk.payload.find(video.id);
  if (pit == walk.payload.end()) return fail("no video in the output");
  const Bytes& got = pit->second;
  const Bytes& bytes = frames.all;
  static const uint8_t kEnd[] = {0, 0, 1, 0xB7};
  const bool equal = got.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), got.begin()) &&
                     (got.size() == bytes.size() || (got.size() == bytes.size() + 4 && std::equal(kEnd, kEnd + 4, got.end() - 4)));
  if (!equal) {
    size_t d = 0;
    while (d < std::min(got.size(), bytes.size()) && got[d] == bytes[d]) ++d;
    return fail("video bytes differ: " + std::to_string(got.size()) + " of " + std::to_string(bytes.size()) + ", first difference at " +
                std::to_string(d));
  }
  // The longest a picture is shown, in ticks: pictures are decoded at most three of them before
  // they are shown (two B pictures between references).
  double longest = 0;
  std::vector<double> shownAt;
  for (size_t i = 0; i < frames.samples.size(); ++i) shownAt.push_back(frames.samples[i].time * 90.0);
  {
    std::vector<double> sorted = shownAt;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) longest = std::max(longest, sorted[i] - sorted[i - 1]);
  }
  bool placed = false;
  double offset = 0;
  int64_t previousDecode = -1;
  size_t stamped = 0;
  for (const StrictWalk::Packet& k : walk.packets.at(video.id)) {
    if (k.pts < 0) continue;
    const auto f = std::lower_bound(pictures.begin(), pictures.end(), k.at);
    if (f == pictures.end() || *f >= k.at + k.size) return fail("a stamped packet in which no picture starts, at " + std::to_string(k.at));
    const size_t i = static_cast<size_t>(f - pictures.begin());
    const double want = shownAt[i];
    if (!placed) offset = static_cast<double>(k.pts) - want, placed = true;
    if (std::abs(static_cast<double>(k.pts) - offset - want) > 1.0)
      return fail("picture " + std::to_string(i) + " at " + std::to_string(k.pts - static_cast<int64_t>(offset)) + ", expected " +
                  std::to_string(want));
    if (k.Decode() < previousDecode) return fail("decoding times run backwards at picture " + std::to_string(i));
    if (k.Decode() > k.pts) return fail("decoded after it is shown, picture " + std::to_string(i));
    if (static_cast<double>(k.pts - k.Decode()) > 3 * longest + 1.0)
      return fail("picture " + std::to_string(i) + " decoded " + std::to_string(k.pts - k.Decode()) + " ticks before it is shown");
    previousDecode = k.Decode();
    ++stamped;
  }
  if (stamped == 0) return fail("no stamped video packet");
  if (!c.dvd) return o;
  // Groups begin at group headers (MPEG-2) or intra VOPs (MPEG-4); each is first shown at its
  // earliest picture.
  std::vector<size_t> keys;
  for (size_t i = 0; i < frames.samples.size(); ++i) {
    const Bytes& b = frames.samples[i].data;
    bool group = Mpeg4(kind) && frames.samples[i].frameType == 1;
    for (size_t p = 0; !Mpeg4(kind) && p + 3 < b.size() && !group && !StartCodeAt(b, p, 0x00); ++p) group = StartCodeAt(b, p, 0xB8);
    if (group) keys.push_back(i);
  }
  std::vector<int64_t> shown;
  for (size_t g = 0; g < keys.size(); ++g) {
    double first = 1e18;
    for (size_t i = keys[g]; i < (g + 1 < keys.size() ? keys[g + 1] : frames.samples.size()); ++i) first = std::min(first, shownAt[i]);
    shown.push_back(std::llround(first + offset));
  }
  // The end: the last picture shown, for as long as it lasts.
  {
    double last = 0, lastLength = 0;
    std::vector<double> sorted = shownAt;
    std::sort(sorted.begin(), sorted.end());
    last = sorted.back();
    lastLength = kind.make == Make::kPullDown ? PullDownTicks(static_cast<int64_t>(sorted.size())) - last : sorted[1] - sorted[0];
    shown.push_back(std::llround(last + lastLength + offset));
  }
  std::vector<size_t> navs;
  for (size_t p = 0; p < walk.firstStream.size(); ++p)
    if ((walk.firstStream[p] >> 8) == 0xBF) navs.push_back(p);
  if (navs.size() != keys.size()) return fail(std::to_string(navs.size()) + " navigation packs for " + std::to_string(keys.size()) + " groups");
  auto dvd = kept.As<IQXDVDMuxer>();
  if (!dvd) return fail("no DVD multiplexer");
  for (size_t v = 0; v < navs.size(); ++v) {
    LONGLONG ptm = -1;
    dvd->get_VOBUStartPTM(0, static_cast<LONG>(v), &ptm);
    if (std::llabs(ptm - shown[v]) > 1)
      return fail("VOBU " + std::to_string(v) + " recorded at " + std::to_string(ptm) + ", shown at " + std::to_string(shown[v]));
#ifdef PY_HAVE_DVDREAD
    uint8_t* pack = const_cast<uint8_t*>(out.data() + navs[v] * 2048);
    pci_t pci{};
    dsi_t dsi{};
    navRead_PCI(&pci, pack + 14 + 24 + 7);
    navRead_DSI(&dsi, pack + 14 + 24 + 986 + 7);
    const int64_t s = pci.pci_gi.vobu_s_ptm, e = pci.pci_gi.vobu_e_ptm, vs = dsi.sml_pbi.vob_v_s_s_ptm;
    if (std::llabs(s - shown[v]) > 1 || std::llabs(e - shown[v + 1]) > 1)
      return fail("VOBU " + std::to_string(v) + " PCI " + std::to_string(s) + "-" + std::to_string(e) + ", shown " + std::to_string(shown[v]) +
                  "-" + std::to_string(shown[v + 1]));
    if (std::llabs(vs - shown[0]) > 1)
      return fail("VOBU " + std::to_string(v) + " DSI VOB start " + std::to_string(vs) + ", shown " + std::to_string(shown[0]));
#endif
  }
  return o;
}

// Pull-down is stamped on every picture only: a reference picture is shown after the B
// pictures that follow it in the stream, so its time depends on how many fields those show,
// which a multiplexer that times each picture as it comes cannot know without a stamp.
bool Stampable(size_t k, Stamps st) { return st == Stamps::kEvery || kKinds[k].make != Make::kPullDown; }

std::vector<Case> AllCases(size_t k) {
  std::vector<Case> all;
  for (Stamps st : {Stamps::kEvery, Stamps::kFirstOnly})
    for (bool dvd : {false, true})
      for (bool apart : {false, true})
        if ((!apart || kKinds[k].make == Make::kFieldPairs) && Stampable(k, st)) all.push_back({k, st, dvd, apart});
  return all;
}

// Each kind stamped throughout and on the first picture only, through both multiplexers, the
// two turned against each other (field pictures with their fields apart: the test below).
std::vector<Case> Slice(size_t k) {
  const Stamps second = Stampable(k, Stamps::kFirstOnly) ? Stamps::kFirstOnly : Stamps::kEvery;
  std::vector<Case> slice = {{k, Stamps::kEvery, k % 2 == 0}, {k, second, k % 2 == 1}};
  return slice;
}

class MuxPictureSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(MuxPictureSweep, EveryPictureComesBackAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const char* only = std::getenv("CLIPWAVE_SWEEP_ONLY");
  const std::vector<Case> cases = qxtest::LongRun() ? AllCases(GetParam()) : Slice(GetParam());
  size_t failed = 0, run = 0;
  for (const Case& c : cases) {
    const std::string name = Describe(c);
    if (only && name.find(only) == std::string::npos) continue;
    ++run;
    const Outcome r = RunCase(c);
    if (!r.ok) {
      ++failed;
      ADD_FAILURE() << name << ": " << r.why;
    }
  }
  std::printf("[sweep] %s: %zu cases, %zu wrong\n", kKinds[GetParam()].name, run, failed);
}

// Field pictures sent one field per sample: the second field of each pair is no picture of its
// own, so the packets where only a second field begins carry no stamp and the times, decoding
// times and navigation packs are those of the pairs.
TEST(FieldPictures, ASecondFieldSentAloneBelongsToTheFrameOfTheFirst) {
  ASSERT_TRUE(Libraries::Ready());
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  const size_t k = static_cast<size_t>(std::find_if(std::begin(kKinds), std::end(kKinds), [](const Kind& x) { return x.make == Make::kFieldPairs; }) -
                                       std::begin(kKinds));
  for (Stamps st : {Stamps::kEvery, Stamps::kFirstOnly})
    for (bool dvd : {false, true}) {
      const Case c{k, st, dvd, true};
      const Outcome r = RunCase(c);
      EXPECT_TRUE(r.ok) << Describe(c) << ": " << r.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, MuxPictureSweep, ::testing::Range<size_t>(0, std::size(kKinds)),
                         [](const auto& info) { return std::string(kKinds[info.param].name); });

}  // namespace
