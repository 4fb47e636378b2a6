// The multiplexers over the kinds of picture a video source hands them beyond progressive frames:
// MPEG-2 interlaced frame pictures (ffmpeg's -flags +ilme+ildct, top or bottom field first),
// field pictures (each frame two field pictures, written from ISO/IEC 13818-2 since ffmpeg's
// encoder makes none: intra fields either way round, and groups coded I P B), 3:2 pull-down (ffmpeg's 23.976 Hz
// progressive stream made 29.97 Hz with repeat_first_field set on every other frame, as film is
// put on NTSC discs: the picture coding extensions rewritten here), and MPEG-4 Part 2 video with
// and without B-VOPs. Fed one picture (a field pair as one, or its two fields apart) per
// sample, stamped on every picture or on the first only (pull-down on every picture, see
// Stampable), through CQXPSMuxer and CQXDVDMuxer.
// Held to: the video bytes come back whole and in order; every stamped packet carries the
// presentation time of the picture that starts in it (a field pair is one picture; a frame that
// repeats its first field lasts three fields), within a tick, decoding times never run backwards
// and are never after the picture is shown; for DVD every navigation pack (read back with
// libdvdread) gives the time its group's first picture is shown, ending when the next group's is;
// the decoder buffer model (decoder_buffer.h) holds for every case.
// The times come from ffprobe (MPEG-4), from the temporal references (MPEG-2) and, for pull-down,
// from the field counts of ISO/IEC 13818-2. A fixed slice runs by default, the whole product
// with CLIPWAVE_LONG=1 (CLIPWAVE_SWEEP_ONLY=TEXT keeps the cases whose name holds it).
#include <algorithm>
#include <cstdlib>

#ifdef PY_HAVE_DVDREAD
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#endif

#include "decoder_buffer.h"
#include "mux_test_support.h"
#include "pack_walker.h"
#include "picture_streams.h"
#include "qxtest/long_run.h"

namespace {

using namespace pytest;
using namespace pytest::pictures;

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
  // The decoder buffer: each picture (a field pair as one) leaves whole at its decoding time; a
  // picture in no stamped packet a frame after the one before it.
  StdStream model{video.id, {}, Mpeg4(kind) ? longest : 3600.0 * (kind.make == Make::kPullDown ? 1001.0 / 1200 : 1)};
  size_t end = 0;
  for (const EsSample& s : frames.samples) model.ends.push_back(end += s.data.size());
  const std::string buffers = CheckDecoderBuffers(walk, {model});
  if (!buffers.empty()) return fail(buffers);
  // Our demultiplexer reads the MPEG-2 output back: each picture (a field pair as one) a unit
  // of its own bytes (the last with the sequence end code), shown at its time, for its length.
  if (!Mpeg4(kind)) {
    const Streams back = Demux(out, 2048);
    const auto bit = back.find(video.id);
    if (bit == back.end()) return fail("the demultiplexer hands out no video");
    const std::vector<Unit>& units = bit->second;
    if (units.size() != frames.samples.size())
      return fail("the demultiplexer hands out " + std::to_string(units.size()) + " pictures of " + std::to_string(frames.samples.size()));
    for (size_t i = 0; i < units.size(); ++i) {
      const Bytes& want = frames.samples[i].data;
      const Bytes& data = units[i].data;
      const bool last = i + 1 == units.size();
      if (data.size() < want.size() || !std::equal(want.begin(), want.end(), data.begin()) ||
          (data.size() != want.size() && !(last && data.size() == want.size() + 4 && std::equal(kEnd, kEnd + 4, data.end() - 4))))
        return fail("the demultiplexer's picture " + std::to_string(i) + " differs");
      if (!units[i].hasTime || std::abs(units[i].time * 90.0 - shownAt[i] - offset) > 1.0) {
        return fail("the demultiplexer's picture " + std::to_string(i) + " at " +
                    (units[i].hasTime ? std::to_string(units[i].time * 90.0 - offset) : std::string("no time")) + ", shown at " +
                    std::to_string(shownAt[i]));
      }
      // Its length: to the next picture shown (the last: as long as a frame of its kind).
      double next = 1e18;
      for (double t : shownAt)
        if (t > shownAt[i]) next = std::min(next, t);
      const double length = next < 1e18 ? next - shownAt[i]
                            : kind.make == Make::kPullDown
                                ? PullDownTicks(static_cast<int64_t>(shownAt.size())) - PullDownTicks(static_cast<int64_t>(shownAt.size()) - 1)
                                : 3600.0;
      if (std::abs(units[i].duration * 90.0 - length) > 1.0)
        return fail("the demultiplexer's picture " + std::to_string(i) + " lasts " + std::to_string(units[i].duration * 90.0) + " ticks, not " +
                    std::to_string(length));
    }
  }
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
        if ((!apart || FieldPictures(kKinds[k])) && Stampable(k, st)) all.push_back({k, st, dvd, apart});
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
  SweepRunner sweep(kKinds[GetParam()].name);
  sweep.Cases(qxtest::LongRun() ? AllCases(GetParam()) : Slice(GetParam()), [](const Case& c) { return Describe(c); }, RunCase);
  sweep.Report();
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
