// The multiplexers over the space of audio elementary streams a source may hand them: every
// stream type (MPEG audio layers II and III at MPEG-1 and MPEG-2 rates, CBR and VBR, mono and
// stereo; AC-3 at 32, 44.1 and 48 kHz and in dual mono; DTS) made by Debian's ffmpeg, fed in
// samples of 1-16 bytes, in whole frames and in a seeded random mix (the first frame split
// inside its header), from the stream's start, from inside its first frame and after garbage,
// ending on a frame boundary, after stray bytes, after an ID3v1 tag or inside a frame, stamped on
// every frame start, on the first only or from the fourth on, with a gap or a jump back, alone
// or before or after video. Further below: MPEG-2 video and LPCM.
// The output is walked pack by pack (ISO/IEC 13818-1) and held to the frames ffprobe finds: every
// whole frame's bytes come back in order, none lost, and every stamped packet carries the time
// of the first frame that starts in it (by the frames' sample counts, within a tick), never
// running backwards. A fixed slice runs by default, the whole product with CLIPWAVE_LONG=1.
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

struct Kind {
  const char* name;
  USHORT id;
  uint16_t tag;
  uint32_t rate;
  uint16_t channels;
  double samples;    // per frame
  const char* args;  // ffmpeg's encoder and raw format
  bool dualMono = false;  // AC-3 2/0 frames turned into 1+1
};

const Kind kKinds[] = {
    {"mp2_48k", 0xC000, 0x50, 48000, 2, 1152, "-ac 2 -c:a mp2 -b:a 224k -f mp2"},
    {"mp2_44k_mono", 0xC000, 0x50, 44100, 1, 1152, "-ac 1 -c:a mp2 -b:a 96k -f mp2"},
    {"mp2_24k", 0xC000, 0x50, 24000, 2, 1152, "-ac 2 -c:a mp2 -b:a 64k -f mp2"},
    {"mp3_44k", 0xC000, 0x55, 44100, 2, 1152, "-ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3"},
    {"mp3_22k", 0xC000, 0x55, 22050, 2, 576, "-ac 2 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3"},
    {"mp3_48k_vbr", 0xC000, 0x55, 48000, 2, 1152, "-ac 2 -c:a libmp3lame -q:a 2 -write_xing 0 -id3v2_version 0 -f mp3"},
    {"ac3_48k", 0xBD80, 0x2000, 48000, 2, 1536, "-ac 2 -c:a ac3 -b:a 448k -f ac3"},
    {"ac3_44k", 0xBD80, 0x2000, 44100, 2, 1536, "-ac 2 -c:a ac3 -b:a 192k -f ac3"},
    {"ac3_32k_mono", 0xBD80, 0x2000, 32000, 1, 1536, "-ac 1 -c:a ac3 -b:a 96k -f ac3"},
    {"ac3_48k_dual_mono", 0xBD80, 0x2000, 48000, 2, 1536, "-ac 2 -c:a ac3 -b:a 192k -f ac3", true},
    {"dts_48k", 0xBD88, 0x2001, 48000, 2, 512, "-ac 2 -c:a dca -strict -2 -b:a 768k -f dts"},
};

enum class Start { kStart, kInsideFirstFrame, kAfterGarbage };
enum class End { kBoundary, kStray, kId3, kCut };
// Gap: every frame start stamped, from the middle frame on 300 ms later; jump back: the same
// 200 ms earlier, which the multiplexer does not follow (its times never run backwards).
enum class Stamps { kEveryFrameStart, kFirstOnly, kFromTheFourth, kGap, kJumpBack };
enum class Order { kAlone, kBeforeVideo, kAfterVideo };

const char* Name(Start s) { return s == Start::kStart ? "start" : s == Start::kInsideFirstFrame ? "inside" : "garbage"; }
const char* Name(End e) { return e == End::kBoundary ? "boundary" : e == End::kStray ? "stray" : e == End::kId3 ? "id3" : "cut"; }
const char* Name(Stamps s) {
  return s == Stamps::kEveryFrameStart ? "every" : s == Stamps::kFirstOnly ? "first" : s == Stamps::kFromTheFourth ? "fourth" : s == Stamps::kGap ? "gap" : "back";
}
const char* Name(Order o) { return o == Order::kAlone ? "alone" : o == Order::kBeforeVideo ? "before" : "after"; }

// Chunkings: 1-16 bytes (the size), 0 whole frames, -1 a seeded random mix up to 64 KiB whose
// first sample ends inside the first frame's header.
const int kChunkings[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, -1};

struct Case {
  size_t kind;
  int chunking;
  Start start;
  End end;
  Stamps stamps;
  Order order;
  int strays = 3;
  bool dvd = false;
};

std::string Describe(const Case& c) {
  return std::string(kKinds[c.kind].name) + " chunk " + std::to_string(c.chunking) + " " + Name(c.start) + " " + Name(c.end) +
         (c.end == End::kStray ? std::to_string(c.strays) : "") + " " + Name(c.stamps) + " " + Name(c.order) + (c.dvd ? " dvd" : "");
}

// A 16-bit CRC of A/52 (x^16 + x^15 + x^2 + 1), most significant bit first.
uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// Turns AC-3 2/0 frames into 1+1 (acmod 0) frames: acmod set to 0 and crc1 made anew so that
// the first 5/8 of the frame checks (A/52 7.10.1); crc2 covers only the rest.
bool MakeDualMono(EsInput* in) {
  for (EsSample& s : in->samples) {
    Bytes& f = s.data;
    const size_t size = f.size(), five8 = ((size >> 2) + (size >> 4)) << 1;
    if (size < 8 || five8 + 2 > size || (f[6] >> 5) != 2) return false;
    f[6] &= 0x1F;
    // crc1 = x with crc(x . rest) = 0; crc(x . 0...) is linear in x and one-to-one.
    const size_t tail = five8 - 4;
    std::vector<uint16_t> basis(16);
    Bytes probe(2 + tail, 0);
    for (int b = 0; b < 16; ++b) {
      probe[0] = static_cast<uint8_t>((1u << b) >> 8), probe[1] = static_cast<uint8_t>(1u << b);
      basis[static_cast<size_t>(b)] = Crc16(probe.data(), probe.size());
    }
    Bytes rest(f.begin() + 2, f.begin() + static_cast<ptrdiff_t>(five8));
    rest[0] = rest[1] = 0;
    const uint16_t want = Crc16(rest.data(), rest.size());
    bool found = false;
    for (uint32_t x = 0; x < 65536 && !found; ++x) {
      uint16_t v = 0;
      for (int b = 0; b < 16; ++b)
        if (x & (1u << b)) v ^= basis[static_cast<size_t>(b)];
      if (v == want) {
        f[2] = static_cast<uint8_t>(x >> 8), f[3] = static_cast<uint8_t>(x);
        found = true;
      }
    }
    if (!found || Crc16(f.data() + 2, five8 - 2) != 0) return false;
  }
  in->all.clear();
  for (const EsSample& s : in->samples) in->all.insert(in->all.end(), s.data.begin(), s.data.end());
  return true;
}

// The audio stream of a kind, cut into its frames where ffprobe puts its packets (one second).
const EsInput& Frames(size_t k) {
  static std::map<size_t, EsInput> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  const Kind& kind = kKinds[k];
  EsInput in;
  in.id = kind.id;
  in.wave = WaveHeader(kind.tag, kind.channels, kind.rate, 16);
  const std::string file = std::string("sweep_") + kind.name + ".es";
  const fs::path path = Media(file, "ffmpeg -v error -nostdin -y -f lavfi -i \"sine=frequency=440:sample_rate=" + std::to_string(kind.rate) +
                                        ":duration=0.5,volume=eval=frame:volume='0.1+0.9*mod(t,0.25)'\" " + kind.args + " " + file);
  if (path.empty() || !CutByFfprobe(path, &in, false, false) || (kind.dualMono && !MakeDualMono(&in))) in.samples.clear();
  return made.emplace(k, std::move(in)).first->second;
}

const EsInput& SmallVideo() {
  static const EsInput video = [] {
    EsInput in;
    in.id = 0xE000;
    const fs::path path = Media("sweep_v.m2v", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=0.5 "
                                               "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -f mpeg2video sweep_v.m2v");
    if (path.empty() || !CutByFfprobe(path, &in, true, true)) in.samples.clear();
    return in;
  }();
  return video;
}

// A video's pictures (each with the headers in front of it) as the decoder buffer's units, a
// frame period apart where no stamp gives their time.
StdStream VideoUnits(const EsInput& v) {
  StdStream s{v.id, {}, 3600};
  size_t at = 0;
  for (const EsSample& p : v.samples) s.ends.push_back(at += p.data.size());
  return s;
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
  const EsInput& frames = Frames(c.kind);
  if (frames.samples.size() < 8) return fail("no frames made");
  // The stream as sent and the frames that must come back whole.
  Bytes bytes;
  size_t first = 0, last = frames.samples.size();  // whole frames [first, last)
  if (c.start == Start::kAfterGarbage) {
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(0x10 + (i * 37 + 5) % 0x6F));
  }
  size_t skip = 0;
  if (c.start == Start::kInsideFirstFrame) skip = 4, first = 1;
  const size_t base = bytes.size();
  bytes.insert(bytes.end(), frames.all.begin() + static_cast<ptrdiff_t>(skip), frames.all.end());
  Bytes tail;
  if (c.end == End::kStray) tail.assign(static_cast<size_t>(c.strays), 0x00);
  if (c.end == End::kId3) {
    tail.assign(128, 0x20);
    tail[0] = 'T', tail[1] = 'A', tail[2] = 'G';
  }
  if (c.end == End::kCut) {
    bytes.resize(bytes.size() - 100);
    last -= 1;
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  // Frame starts in the bytes sent, and their times in ticks from the first whole frame.
  std::vector<size_t> starts;
  size_t at = base;
  for (size_t i = 0; i < frames.samples.size(); ++i) {
    starts.push_back(i == 0 ? base : at);
    at += frames.samples[i].data.size() - (i == 0 ? skip : 0);
  }
  const double tick = kind.samples * 90000.0 / kind.rate;
  auto frameMs = [&](size_t i) { return static_cast<double>(i) * kind.samples * 1000.0 / kind.rate; };

  // Samples.
  std::vector<size_t> cuts = {0};
  std::mt19937 rng(static_cast<uint32_t>(c.kind * 1000 + static_cast<size_t>(c.chunking + 1)));
  while (cuts.back() < bytes.size()) {
    size_t n = 0;
    if (c.chunking > 0) {
      n = static_cast<size_t>(c.chunking);
    } else if (c.chunking == 0) {
      const auto next = std::upper_bound(starts.begin(), starts.end(), cuts.back());
      n = (next == starts.end() ? bytes.size() : *next) - cuts.back();
    } else if (cuts.size() == 1) {
      n = starts[first] - cuts.back() + std::uniform_int_distribution<size_t>(1, 3)(rng);
    } else {
      n = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<size_t>(1, 16)(rng)
                                                             : std::uniform_int_distribution<size_t>(1, 65536)(rng);
    }
    cuts.push_back(std::min(bytes.size(), cuts.back() + std::max<size_t>(n, 1)));
  }
  EsInput audio;
  audio.id = frames.id;
  audio.wave = frames.wave;
  size_t frameStarts = 0;
  const size_t middle = frames.samples.size() / 2;
  // The first frame whose stamp carries the gap: the first stamped one from the middle on (a
  // sample in which the middle frame starts after another gets that one's time, without it).
  size_t gapFrom = SIZE_MAX;
  const double jump = c.stamps == Stamps::kGap ? 300.0 : c.stamps == Stamps::kJumpBack ? -200.0 : 0.0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    EsSample s;
    s.data.assign(bytes.begin() + static_cast<ptrdiff_t>(cuts[k]), bytes.begin() + static_cast<ptrdiff_t>(cuts[k + 1]));
    const auto f = std::lower_bound(starts.begin() + static_cast<ptrdiff_t>(first), starts.begin() + static_cast<ptrdiff_t>(last), cuts[k]);
    const bool starting = f != starts.begin() + static_cast<ptrdiff_t>(last) && *f < cuts[k + 1];
    if (starting) {
      const bool stamp = c.stamps == Stamps::kEveryFrameStart || (c.stamps == Stamps::kFirstOnly && frameStarts == 0) ||
                         (c.stamps == Stamps::kFromTheFourth && frameStarts >= 3) || c.stamps == Stamps::kGap ||
                         c.stamps == Stamps::kJumpBack;
      const size_t i = static_cast<size_t>(f - starts.begin());
      if (stamp) s.time = frameMs(i) + (i >= middle ? jump : 0.0);
      if (stamp && i >= middle && gapFrom > i) gapFrom = i;
      ++frameStarts;
    }
    audio.samples.push_back(std::move(s));
  }
  // Unstamped samples before the first stamp are sent at the time of the first.
  std::vector<EsInput> inputs;
  const EsInput& video = SmallVideo();
  if (c.order != Order::kAlone && video.samples.empty()) return fail("no video made");
  if (c.order == Order::kAfterVideo) inputs.push_back(video);
  inputs.push_back(audio);
  if (c.order == Order::kBeforeVideo) inputs.push_back(video);
  const Bytes out = Mux(inputs, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr});
  if (out.empty()) return fail("no output");
  const StrictWalk walk = WalkStrictly(out, 2048);
  if (!walk.error.empty()) return fail("pack walk: " + walk.error);
  // The stream's bytes: the whole frames, then perhaps stray bytes taken into the last frame.
  Bytes expected;
  for (size_t i = first; i < last; ++i)
    expected.insert(expected.end(), bytes.begin() + static_cast<ptrdiff_t>(starts[i]),
                    bytes.begin() + static_cast<ptrdiff_t>(i + 1 < starts.size() ? starts[i + 1] : base + frames.all.size() - skip));
  const auto pit = walk.payload.find(audio.id);
  if (pit == walk.payload.end()) return fail("no audio in the output (" + std::to_string(expected.size()) + " bytes expected)");
  const Bytes& got = pit->second;
  const bool equal = got.size() >= expected.size() && std::equal(expected.begin(), expected.end(), got.begin()) &&
                     (got.size() == expected.size() ||
                      (c.end != End::kCut && got.size() - expected.size() <= tail.size() &&
                       std::equal(got.begin() + static_cast<ptrdiff_t>(expected.size()), got.end(), tail.begin())));
  if (!equal) {
    size_t d = 0;
    while (d < std::min(got.size(), expected.size()) && got[d] == expected[d]) ++d;
    return fail("audio bytes differ: " + std::to_string(got.size()) + " of " + std::to_string(expected.size()) + ", first difference at " +
                std::to_string(d));
  }
  // Times of the stamped packets against the frames starting in them.
  std::vector<size_t> outStarts;  // frame starts in the output payload
  size_t o2 = 0;
  for (size_t i = first; i < last; ++i) {
    outStarts.push_back(o2);
    o2 += (i + 1 < starts.size() ? starts[i + 1] : base + frames.all.size() - skip) - starts[i];
  }
  bool placed = false;
  double offset = 0;
  int64_t previous = -1;
  size_t stamped = 0;
  for (const StrictWalk::Packet& k : walk.packets.at(audio.id)) {
    if (k.pts < 0) continue;
    const auto f = std::lower_bound(outStarts.begin(), outStarts.end(), k.at);
    if (f == outStarts.end() || *f >= k.at + k.size) return fail("a stamped packet in which no frame starts, at " + std::to_string(k.at));
    const size_t i = first + static_cast<size_t>(f - outStarts.begin());
    const double want = static_cast<double>(f - outStarts.begin()) * tick + (c.stamps == Stamps::kGap && i >= gapFrom ? 27000.0 : 0.0);
    if (!placed) offset = static_cast<double>(k.pts) - want, placed = true;
    if (std::abs(static_cast<double>(k.pts) - offset - want) > 1.0)
      return fail("frame " + std::to_string(f - outStarts.begin()) + " at " + std::to_string(k.pts - static_cast<int64_t>(offset)) +
                  ", expected " + std::to_string(want));
    if (k.pts < previous) return fail("time stamps run backwards at " + std::to_string(k.pts));
    previous = k.pts;
    ++stamped;
  }
  if (stamped == 0) return fail("no stamped audio packet");
  // The decoder buffers: the audio's whole frames and a cut or stray tail as one more unit.
  StdStream a{audio.id, {}, tick};
  for (size_t i = 1; i < outStarts.size(); ++i) a.ends.push_back(outStarts[i]);
  a.ends.push_back(got.size());
  // Every frame at its time as a decoder counts it from the stamps it finds (a frame moved by a
  // gap needs a stamp of its own).
  const std::vector<int64_t> decoded = UnitDecodeTimes(walk, a);
  for (size_t u = 0; u < decoded.size() && u + 1 < outStarts.size(); ++u) {
    const double want = static_cast<double>(u) * tick + (c.stamps == Stamps::kGap && first + u >= gapFrom ? 27000.0 : 0.0);
    if (std::abs(static_cast<double>(decoded[u]) - offset - want) > 1.5)
      return fail("a decoder times frame " + std::to_string(u) + " at " + std::to_string(decoded[u] - static_cast<int64_t>(offset)) +
                  ", expected " + std::to_string(want));
  }
  std::vector<StdStream> model = {a};
  if (c.order != Order::kAlone) model.push_back(VideoUnits(SmallVideo()));
  const std::string buffers = CheckDecoderBuffers(walk, model);
  if (!buffers.empty()) return fail(buffers);
  return o;
}

std::vector<Case> AllCases(size_t k) {
  std::vector<Case> all;
  for (int chunking : kChunkings)
    for (Start s : {Start::kStart, Start::kInsideFirstFrame, Start::kAfterGarbage})
      for (End e : {End::kBoundary, End::kStray, End::kId3, End::kCut})
        for (Stamps st : {Stamps::kEveryFrameStart, Stamps::kFirstOnly, Stamps::kFromTheFourth, Stamps::kGap, Stamps::kJumpBack})
          for (Order o : {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo}) {
            Case c{k, chunking, s, e, st, o};
            c.strays = 1 + static_cast<int>(all.size() % 5);
            c.dvd = o != Order::kAlone && all.size() % 4 == 0;
            all.push_back(c);
          }
  return all;
}

// Each stream type meets each chunking kind, start, end, stamping and order at least once.
std::vector<Case> Slice(size_t k) {
  std::vector<Case> slice;
  const Start starts[] = {Start::kStart, Start::kInsideFirstFrame, Start::kAfterGarbage};
  const End ends[] = {End::kBoundary, End::kStray, End::kId3, End::kCut};
  const Stamps stamps[] = {Stamps::kEveryFrameStart, Stamps::kFirstOnly, Stamps::kFromTheFourth};
  const Order orders[] = {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo};
  const int chunkings[] = {2, 3, 7, 16, 0, -1};
  for (size_t j = 0; j < 6; ++j) {
    Case c{k, chunkings[(j + k) % 6], starts[(j + k) % 3], ends[(j + 2 * k) % 4], stamps[(j / 2 + k) % 3], orders[(j + k / 2) % 3]};
    c.strays = 1 + static_cast<int>((j + k) % 5);
    c.dvd = c.order != Order::kAlone && (j + k) % 2 == 0;
    slice.push_back(c);
  }
  // Single bytes from the start; for AC-3 samples of 4 bytes (2 come above), with which the
  // first search began with fewer bytes stored than a syncword's step back.
  slice.push_back({k, kKinds[k].id == 0xBD80 ? 4 : 1, Start::kStart, End::kBoundary, Stamps::kFirstOnly, Order::kAlone});
  // A gap and a jump back in the stamps, in whole frames, alone and with video.
  slice.push_back({k, 0, Start::kStart, End::kBoundary, Stamps::kGap, k % 2 ? Order::kBeforeVideo : Order::kAlone});
  slice.push_back({k, k % 2 ? -1 : 0, Start::kStart, End::kBoundary, Stamps::kJumpBack, k % 2 ? Order::kAlone : Order::kAfterVideo});
  return slice;
}

// One case per stream type (CLIPWAVE_SWEEP_ONLY=TEXT keeps the cases whose description holds it).
class MuxStreamSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(MuxStreamSweep, EveryFrameComesBackAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  SweepRunner sweep(kKinds[GetParam()].name);
  sweep.Cases(qxtest::LongRun() ? AllCases(GetParam()) : Slice(GetParam()), [](const Case& c) { return Describe(c); }, RunCase);
  sweep.Report();
}

INSTANTIATE_TEST_SUITE_P(Streams, MuxStreamSweep, ::testing::Range<size_t>(0, std::size(kKinds)),
                         [](const auto& info) { return std::string(kKinds[info.param].name); });

// ---- video -----------------------------------------------------------------------------------
// MPEG-2 video made by ffmpeg (groups of 12, two B pictures): closed groups throughout, or the
// stream from its second group on so that it begins with an open group (an intra picture of
// temporal reference 2 before its two leading B pictures); each with and without its group
// headers (optional in ISO/IEC 13818-2: taken out here, the temporal references then running on
// in display order). Fed one picture per sample, as the multiplexers take video, stamped on every
// picture or on the first only, alone or with AC-3 sent before or after it, through either
// multiplexer. Held to: the video bytes come
// back whole and in order, every stamped packet carries the presentation time of the picture
// that starts in it (within a tick), decoding times never run backwards, and for DVD every
// navigation pack (read back by libdvdread) and VOBU record gives the time its first picture is
// shown, ending when the next VOBU's is.
struct VideoKind {
  const char* name;
  bool open;     // begins with an open group
  bool groups;   // group headers kept
};

const VideoKind kVideoKinds[] = {
    {"m2v_closed", false, true},
    {"m2v_open_first", true, true},
    {"m2v_closed_no_gop", false, false},
    {"m2v_open_first_no_gop", true, false},
};

const EsInput& VideoFrames(size_t k) {
  static std::map<size_t, EsInput> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  const VideoKind& kind = kVideoKinds[k];
  EsInput in;
  in.id = 0xE000;
  const std::string file = std::string("sweep_") + (kind.open ? "open" : "closed") + ".m2v";
  const fs::path path = Media(file, std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=25:duration=2 "
                                                "-c:v mpeg2video -b:v 1M -g 12 -bf 2 ") +
                                        (kind.open ? "" : "-flags +cgop -sc_threshold 1000000000 ") + "-f mpeg2video " + file);
  if (path.empty() || !CutByFfprobe(path, &in, true, true)) in.samples.clear();
  if (kind.open && !in.samples.empty()) {
    size_t second = 0;
    for (size_t i = 1; i < in.samples.size() && !second; ++i)
      if (in.samples[i].frameType == 1) second = i;
    // The sequence header travels with the first group only: it is put in front of the second.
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
  }
  if (!kind.groups) {
    // Without group headers the temporal reference runs on in display order (modulo 1024).
    for (EsSample& s : in.samples)
      for (size_t i = 0; i + 5 < s.data.size();) {
        if (s.data[i] || s.data[i + 1] || s.data[i + 2] != 1) {
          ++i;
        } else if (s.data[i + 3] == 0xB8) {
          s.data.erase(s.data.begin() + static_cast<ptrdiff_t>(i), s.data.begin() + static_cast<ptrdiff_t>(std::min(i + 8, s.data.size())));
        } else if (s.data[i + 3] == 0x00) {
          const uint32_t tr = static_cast<uint32_t>(std::llround(s.time / 40.0)) % 1024;
          s.data[i + 4] = static_cast<uint8_t>(tr >> 2);
          s.data[i + 5] = static_cast<uint8_t>((s.data[i + 5] & 0x3F) | ((tr & 3) << 6));
          break;
        } else {
          ++i;
        }
      }
  }
  in.all.clear();
  for (const EsSample& s : in.samples) in.all.insert(in.all.end(), s.data.begin(), s.data.end());
  return made.emplace(k, std::move(in)).first->second;
}

struct VideoCase {
  size_t kind;
  Stamps stamps;
  Order order;   // alone, or AC-3 sent before or after the video
  bool dvd;
};

std::string Describe(const VideoCase& c) {
  return std::string(kVideoKinds[c.kind].name) + " " + Name(c.stamps) + " " + Name(c.order) +
         (c.dvd ? " dvd" : "");
}

Outcome RunVideoCase(const VideoCase& c) {
  Outcome o;
  auto fail = [&](const std::string& why) {
    if (o.ok) o.ok = false, o.why = why;
    return o;
  };
  const EsInput& frames = VideoFrames(c.kind);
  if (frames.samples.size() < 30) return fail("no pictures made");
  std::vector<size_t> starts, pictures;  // each picture's first byte and its picture start code
  size_t at = 0;
  for (const EsSample& s : frames.samples) {
    starts.push_back(at);
    size_t p = 0;
    while (p + 3 < s.data.size() && !(!s.data[p] && !s.data[p + 1] && s.data[p + 2] == 1 && s.data[p + 3] == 0)) ++p;
    pictures.push_back(at + p);
    at += s.data.size();
  }
  // Each sample holds one picture with the headers in front of it, as the multiplexers take video.
  const Bytes& bytes = frames.all;
  std::vector<size_t> cuts = starts;
  cuts.push_back(bytes.size());
  EsInput video;
  video.id = frames.id;
  size_t pictureStarts = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    EsSample s;
    s.data.assign(bytes.begin() + static_cast<ptrdiff_t>(cuts[k]), bytes.begin() + static_cast<ptrdiff_t>(cuts[k + 1]));
    const auto f = std::lower_bound(starts.begin(), starts.end(), cuts[k]);
    s.frameType = 2;
    if (f != starts.end() && *f < cuts[k + 1]) {
      const EsSample& picture = frames.samples[static_cast<size_t>(f - starts.begin())];
      s.frameType = picture.frameType;
      if (c.stamps == Stamps::kEveryFrameStart || pictureStarts == 0) s.time = picture.time;
      ++pictureStarts;
    }
    video.samples.push_back(std::move(s));
  }
  std::vector<EsInput> inputs;
  const size_t ac3 = 6;
  if (c.order == Order::kAfterVideo) inputs.push_back(video);
  if (c.order != Order::kAlone) {
    if (Frames(ac3).samples.empty()) return fail("no audio made");
    inputs.push_back(Frames(ac3));
  }
  if (c.order != Order::kAfterVideo) inputs.push_back(video);
  qxcom::ComPtr<IQXPSMuxer> kept;
  const Bytes out = Mux(inputs, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr}, &kept);
  if (out.empty()) return fail("no output");
  const StrictWalk walk = WalkStrictly(out, 2048);
  if (!walk.error.empty()) return fail("pack walk: " + walk.error);
  const auto pit = walk.payload.find(video.id);
  if (pit == walk.payload.end()) return fail("no video in the output");
  const Bytes& got = pit->second;
  static const uint8_t kEnd[] = {0, 0, 1, 0xB7};
  const bool equal = got.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), got.begin()) &&
                     (got.size() == bytes.size() || (got.size() == bytes.size() + 4 && std::equal(kEnd, kEnd + 4, got.end() - 4)));
  if (!equal) {
    size_t d = 0;
    while (d < std::min(got.size(), bytes.size()) && got[d] == bytes[d]) ++d;
    return fail("video bytes differ: " + std::to_string(got.size()) + " of " + std::to_string(bytes.size()) + ", first difference at " +
                std::to_string(d));
  }
  // Stamped packets: the picture whose start code is the first in the packet.
  bool placed = false;
  double offset = 0;
  int64_t previousDecode = -1;
  size_t stamped = 0;
  for (const StrictWalk::Packet& k : walk.packets.at(video.id)) {
    if (k.pts < 0) continue;
    const auto f = std::lower_bound(pictures.begin(), pictures.end(), k.at);
    if (f == pictures.end() || *f >= k.at + k.size) return fail("a stamped packet in which no picture starts, at " + std::to_string(k.at));
    const size_t i = static_cast<size_t>(f - pictures.begin());
    const double want = frames.samples[i].time * 90.0;
    if (!placed) offset = static_cast<double>(k.pts) - want, placed = true;
    if (std::abs(static_cast<double>(k.pts) - offset - want) > 1.0)
      return fail("picture " + std::to_string(i) + " at " + std::to_string(k.pts - static_cast<int64_t>(offset)) + ", expected " +
                  std::to_string(want));
    if (k.Decode() < previousDecode) return fail("decoding times run backwards at picture " + std::to_string(i));
    if (k.Decode() > k.pts) return fail("decoded after it is shown, picture " + std::to_string(i));
    previousDecode = k.Decode();
    ++stamped;
  }
  if (stamped == 0) return fail("no stamped video packet");
  {
    std::vector<StdStream> model = {VideoUnits(frames)};
    if (c.order != Order::kAlone) {
      StdStream a{Frames(ac3).id, {}, 1536 * 90000.0 / 48000};
      size_t end = 0;
      for (const EsSample& f : Frames(ac3).samples) a.ends.push_back(end += f.data.size());
      model.push_back(a);
    }
    const std::string buffers = CheckDecoderBuffers(walk, model);
    if (!buffers.empty()) return fail(buffers);
  }
  if (!c.dvd) return o;
  // Groups: each begins at an intra picture; it is first shown at its earliest picture.
  std::vector<size_t> keys;
  for (size_t i = 0; i < frames.samples.size(); ++i)
    if (frames.samples[i].frameType == 1) keys.push_back(i);
  std::vector<int64_t> shown;
  double end = 0;
  for (size_t g = 0; g < keys.size(); ++g) {
    double first = 1e18;
    for (size_t i = keys[g]; i < (g + 1 < keys.size() ? keys[g + 1] : frames.samples.size()); ++i)
      first = std::min(first, frames.samples[i].time);
    shown.push_back(std::llround(first * 90.0 + offset));
  }
  for (const EsSample& s : frames.samples) end = std::max(end, s.time + 40.0);
  shown.push_back(std::llround(end * 90.0 + offset));
  std::vector<size_t> navs;
  for (size_t p = 0; p < walk.firstStream.size(); ++p)
    if ((walk.firstStream[p] >> 8) == 0xBF) navs.push_back(p);
  if (navs.size() != keys.size())
    return fail(std::to_string(navs.size()) + " navigation packs for " + std::to_string(keys.size()) + " groups");
  auto dvd = kept.As<IQXDVDMuxer>();
  if (!dvd) return fail("no DVD multiplexer");
  for (size_t v = 0; v < navs.size(); ++v) {
    LONGLONG ptm = -1;
    dvd->get_VOBUStartPTM(0, static_cast<LONG>(v), &ptm);
    if (ptm != shown[v])
      return fail("VOBU " + std::to_string(v) + " recorded at " + std::to_string(ptm) + ", shown at " + std::to_string(shown[v]));
#ifdef PY_HAVE_DVDREAD
    uint8_t* pack = const_cast<uint8_t*>(out.data() + navs[v] * 2048);
    pci_t pci{};
    dsi_t dsi{};
    navRead_PCI(&pci, pack + 14 + 24 + 7);
    navRead_DSI(&dsi, pack + 14 + 24 + 986 + 7);
    const int64_t s = pci.pci_gi.vobu_s_ptm, e = pci.pci_gi.vobu_e_ptm, vs = dsi.sml_pbi.vob_v_s_s_ptm;
    if (s != shown[v] || e != shown[v + 1])
      return fail("VOBU " + std::to_string(v) + " PCI " + std::to_string(s) + "-" + std::to_string(e) + ", shown " +
                  std::to_string(shown[v]) + "-" + std::to_string(shown[v + 1]));
    if (vs != shown[0]) return fail("VOBU " + std::to_string(v) + " DSI VOB start " + std::to_string(vs) + ", shown " + std::to_string(shown[0]));
#endif
  }
  return o;
}

// DVD-Video asks for a group header at every VOBU start: streams without them go through the
// program-stream multiplexer only.
std::vector<VideoCase> AllVideoCases(size_t k) {
  std::vector<VideoCase> all;
  for (Stamps st : {Stamps::kEveryFrameStart, Stamps::kFirstOnly})
    for (Order o : {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo})
      for (bool dvd : {false, true})
        if (!dvd || kVideoKinds[k].groups) all.push_back({k, st, o, dvd});
  return all;
}

// Each video kind stamped throughout and on the first picture only, alone and with audio on
// either side, through both multiplexers.
std::vector<VideoCase> VideoSlice(size_t k) {
  const Order orders[] = {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo};
  std::vector<VideoCase> slice;
  for (size_t j = 0; j < 3; ++j)
    slice.push_back({k, (j + k) % 2 ? Stamps::kFirstOnly : Stamps::kEveryFrameStart, orders[(j + k) % 3],
                     kVideoKinds[k].groups && j != 1});
  return slice;
}

class MuxVideoSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(MuxVideoSweep, EveryPictureComesBackAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  SweepRunner sweep(kVideoKinds[GetParam()].name);
  sweep.Cases(qxtest::LongRun() ? AllVideoCases(GetParam()) : VideoSlice(GetParam()), [](const VideoCase& c) { return Describe(c); },
              RunVideoCase);
  sweep.Report();
}

INSTANTIATE_TEST_SUITE_P(Video, MuxVideoSweep, ::testing::Range<size_t>(0, std::size(kVideoKinds)),
                         [](const auto& info) { return std::string(kVideoKinds[info.param].name); });

// ---- LPCM ------------------------------------------------------------------------------------
// DVD linear PCM in every format its header carries: 16 and 24 bits, 48 and 96 kHz, 1 to 8
// channels; little-endian samples made by ffmpeg, fed in samples of 1-16 bytes, in whole 80-sample
// frames or in a seeded random mix, ending on a frame boundary or inside a frame, stamped on
// every frame start, on the first only or from the fourth on, alone or before or after video,
// through either multiplexer. Held to: ffmpeg decodes the output's LPCM back into the samples
// sent (its whole frames; a cut last frame may follow), and every stamped packet carries the time
// of the first frame that starts in it (80 sample periods a frame, within a tick), never running
// backwards.
struct LpcmFormat {
  uint16_t bits;
  uint32_t rate;
  uint16_t channels;
};

std::vector<LpcmFormat> LpcmFormats() {
  std::vector<LpcmFormat> all;
  for (uint16_t bits : {16, 24})
    for (uint32_t rate : {48000u, 96000u})
      for (uint16_t channels = 1; channels <= 8; ++channels) all.push_back({bits, rate, channels});
  return all;
}

std::string Name(const LpcmFormat& f) {
  return "lpcm_" + std::to_string(f.bits) + "_" + std::to_string(f.rate / 1000) + "k_" + std::to_string(f.channels) + "ch";
}

struct LpcmCase {
  LpcmFormat format;
  int chunking;  // as kChunkings
  bool cut;      // ends inside a frame
  Stamps stamps;
  Order order;
  bool dvd;
};

std::string Describe(const LpcmCase& c) {
  return Name(c.format) + " chunk " + std::to_string(c.chunking) + (c.cut ? " cut " : " boundary ") + Name(c.stamps) + " " +
         Name(c.order) + (c.dvd ? " dvd" : "");
}

const Bytes& LpcmSamples(const LpcmFormat& f) {
  static std::map<std::string, Bytes> made;
  const std::string name = "sweep_" + Name(f);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const fs::path path = Media(name + ".raw", "ffmpeg -v error -nostdin -y -f lavfi -i \"sine=frequency=440:sample_rate=" +
                                                 std::to_string(f.rate) + ":duration=0.1,volume=0.5\" -ac " + std::to_string(f.channels) +
                                                 (f.bits == 16 ? " -c:a pcm_s16le -f s16le " : " -c:a pcm_s24le -f s24le ") + name + ".raw");
  return made.emplace(name, path.empty() ? Bytes() : ReadFile(path)).first->second;
}

Outcome RunLpcmCase(const LpcmCase& c) {
  Outcome o;
  auto fail = [&](const std::string& why) {
    if (o.ok) o.ok = false, o.why = why;
    return o;
  };
  const LpcmFormat& f = c.format;
  const Bytes& pcm = LpcmSamples(f);
  const size_t sampleBytes = size_t{f.channels} * f.bits / 8, frameBytes = 80 * sampleBytes;
  if (pcm.size() < 10 * frameBytes) return fail("no samples made");
  Bytes bytes = pcm;
  if (c.cut) bytes.resize(bytes.size() / frameBytes * frameBytes - frameBytes / 2 - 1);
  const size_t whole = bytes.size() / frameBytes;
  std::vector<size_t> cuts = {0};
  std::mt19937 rng(static_cast<uint32_t>(f.bits * 100000 + f.rate / 1000 * 100 + f.channels * 10 + static_cast<uint32_t>(c.chunking + 1)));
  while (cuts.back() < bytes.size()) {
    size_t n = 0;
    if (c.chunking > 0) {
      n = static_cast<size_t>(c.chunking);
    } else if (c.chunking == 0) {
      n = frameBytes;
    } else {
      n = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<size_t>(1, 16)(rng)
                                                             : std::uniform_int_distribution<size_t>(1, 65536)(rng);
    }
    cuts.push_back(std::min(bytes.size(), cuts.back() + n));
  }
  const double tick = 80 * 90000.0 / f.rate;
  EsInput audio;
  audio.id = 0xBDA0;
  audio.wave = WaveHeader(1, f.channels, f.rate, f.bits);
  size_t frameStarts = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    EsSample s;
    s.data.assign(bytes.begin() + static_cast<ptrdiff_t>(cuts[k]), bytes.begin() + static_cast<ptrdiff_t>(cuts[k + 1]));
    const size_t frame = (cuts[k] + frameBytes - 1) / frameBytes;  // the first frame starting here
    if (frame < whole && frame * frameBytes < cuts[k + 1]) {
      const bool stamp = c.stamps == Stamps::kEveryFrameStart || (c.stamps == Stamps::kFirstOnly && frameStarts == 0) ||
                         (c.stamps == Stamps::kFromTheFourth && frameStarts >= 3);
      if (stamp) s.time = static_cast<double>(frame) * 80 * 1000.0 / f.rate;
      ++frameStarts;
    }
    audio.samples.push_back(std::move(s));
  }
  std::vector<EsInput> inputs;
  const EsInput& video = SmallVideo();
  if (c.order != Order::kAlone && video.samples.empty()) return fail("no video made");
  if (c.order == Order::kAfterVideo) inputs.push_back(video);
  inputs.push_back(audio);
  if (c.order == Order::kBeforeVideo) inputs.push_back(video);
  const Bytes out = Mux(inputs, {c.dvd, c.dvd ? 4 : 2, nullptr, nullptr});
  if (out.empty()) return fail("no output");
  const StrictWalk walk = WalkStrictly(out, 2048);
  if (!walk.error.empty()) return fail("pack walk: " + walk.error);
  const auto pit = walk.payload.find(audio.id);
  if (pit == walk.payload.end()) return fail("no LPCM in the output");
  const size_t got = pit->second.size();
  // A cut last frame comes in whole sample periods or not at all.
  const size_t rest = bytes.size() - whole * frameBytes, extra = got - std::min(got, whole * frameBytes);
  if (got < whole * frameBytes || extra > rest || extra % sampleBytes != 0)
    return fail(std::to_string(got) + " LPCM bytes for " + std::to_string(whole) + " frames of " + std::to_string(frameBytes));
  // ffmpeg's decoding of the output gives back the samples.
  const fs::path file = Media("sweep_lpcm_out.mpg", "true");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  const fs::path back = file.string() + ".raw";
  if (!qxtest::RunQuietly("ffmpeg -v error -nostdin -y -i " + qxtest::ShellQuote(file.string()) + " -map 0:a:0 -c:a " +
                          (f.bits == 16 ? "pcm_s16le -f s16le " : "pcm_s24le -f s24le ") + qxtest::ShellQuote(back.string())))
    return fail("ffmpeg cannot decode the output");
  const Bytes decoded = ReadFile(back);
  if (decoded.size() < whole * frameBytes || !std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(whole * frameBytes), decoded.begin())) {
    size_t d = 0;
    while (d < std::min(decoded.size(), whole * frameBytes) && decoded[d] == bytes[d]) ++d;
    return fail("decoded samples differ: " + std::to_string(decoded.size()) + " bytes of " + std::to_string(whole * frameBytes) +
                ", first difference at " + std::to_string(d));
  }
  bool placed = false;
  double offset = 0;
  int64_t previous = -1;
  size_t stamped = 0;
  for (const StrictWalk::Packet& k : walk.packets.at(audio.id)) {
    if (k.pts < 0) continue;
    const size_t frame = (k.at + frameBytes - 1) / frameBytes;
    if (frame * frameBytes >= k.at + k.size) return fail("a stamped packet in which no frame starts, at " + std::to_string(k.at));
    const double want = static_cast<double>(frame) * tick;
    if (!placed) offset = static_cast<double>(k.pts) - want, placed = true;
    if (std::abs(static_cast<double>(k.pts) - offset - want) > 1.0)
      return fail("frame " + std::to_string(frame) + " at " + std::to_string(k.pts - static_cast<int64_t>(offset)) + ", expected " +
                  std::to_string(want));
    if (k.pts < previous) return fail("time stamps run backwards at " + std::to_string(k.pts));
    previous = k.pts;
    ++stamped;
  }
  if (stamped == 0) return fail("no stamped LPCM packet");
  // The decoder buffers: LPCM in its 80-sample frames, a cut tail as one more unit. Formats
  // beyond DVD-Video's 6.144 Mbit/s for LPCM outrun the program stream's mux rate (10.08 Mbit/s
  // at most, less the headers, with the video beside): no order of packs keeps them in time.
  if (static_cast<uint64_t>(f.rate) * f.channels * f.bits > 6144000) return o;
  StdStream a{audio.id, {}, tick};
  for (size_t end = frameBytes; end <= got; end += frameBytes) a.ends.push_back(end);
  if (got % frameBytes) a.ends.push_back(got);
  std::vector<StdStream> model = {a};
  if (c.order != Order::kAlone) model.push_back(VideoUnits(SmallVideo()));
  const std::string buffers = CheckDecoderBuffers(walk, model);
  if (!buffers.empty()) return fail(buffers);
  return o;
}

// Samples of 1-15 bytes only for frames of up to 480 bytes: above, a run of single bytes costs
// minutes and meets nothing the smaller formats do not.
std::vector<LpcmCase> AllLpcmCases(const LpcmFormat& f) {
  std::vector<LpcmCase> all;
  const bool small = f.channels * f.bits * (f.rate / 48000) <= 48;
  for (int chunking : kChunkings)
    if (small || chunking <= 0 || chunking == 16)
    for (bool cut : {false, true})
      for (Stamps st : {Stamps::kEveryFrameStart, Stamps::kFirstOnly, Stamps::kFromTheFourth})
        for (Order o : {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo}) {
          all.push_back({f, chunking, cut, st, o, o != Order::kAlone && all.size() % 4 == 0});
        }
  return all;
}

// Per format one case, turning through the chunkings, ends, stampings, orders and multiplexers.
std::vector<LpcmCase> LpcmSlice(const LpcmFormat& f, size_t index) {
  const int chunkings[] = {0, -1, 1, 3, 7, 16};
  const Stamps stamps[] = {Stamps::kEveryFrameStart, Stamps::kFirstOnly, Stamps::kFromTheFourth};
  const Order orders[] = {Order::kAlone, Order::kBeforeVideo, Order::kAfterVideo};
  const Order order = orders[(index / 2) % 3];
  // Samples of a few bytes for the smaller frames only, which keeps the slice's sample count low.
  const int chunking = chunkings[index % 6] > 0 && chunkings[index % 6] < 16 && f.channels * f.bits * (f.rate / 48000) > 48
                           ? 16
                           : chunkings[index % 6];
  return {{f, chunking, index % 4 == 1, stamps[index % 3], order, order != Order::kAlone && index % 2 == 0}};
}

class MuxLpcmSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(MuxLpcmSweep, EveryFrameComesBackAtItsTime) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  ASSERT_TRUE(Libraries::Ready());
  const std::vector<LpcmFormat> formats = LpcmFormats();
  // Each parameter takes a quarter of the formats; the slice runs those of 1, 2, 6 and 8 channels.
  SweepRunner sweep("lpcm part " + std::to_string(GetParam()));
  for (size_t i = GetParam(); i < formats.size(); i += 4) {
    const uint16_t channels = formats[i].channels;
    if (!qxtest::LongRun() && channels != 1 && channels != 2 && channels != 6 && channels != 8) continue;
    sweep.Cases(qxtest::LongRun() ? AllLpcmCases(formats[i]) : LpcmSlice(formats[i], i), [](const LpcmCase& c) { return Describe(c); },
                RunLpcmCase);
  }
  sweep.Report();
}

INSTANTIATE_TEST_SUITE_P(Lpcm, MuxLpcmSweep, ::testing::Range<size_t>(0, 4));

}  // namespace
