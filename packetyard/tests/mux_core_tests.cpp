// The multiplexer's parts on their own: header bytes of the writers, clock rates of the presets,
// the cell time word, the elementary-stream parsers on streams made by Debian's ffmpeg and on
// made-up headers, and the P-STD buffer model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio_chunkings.h"
#include "mux/muxer.h"
#include "parsers/parser.h"
#include "qx/codes.h"
#include "qxtest/temp_registry.h"
#include "qxtest/tools.h"

namespace {

using namespace packetyard;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes Hex(const std::string& text) {
  Bytes b;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) b.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return b;
}

Bytes Written(int n, const uint8_t* buf) { return Bytes(buf, buf + n); }

TEST(MuxWriters, HeadersAreWrittenByteForByte) {
  uint8_t buf[64];
  CMpeg2PS mpeg2;
  mpeg2.ProgramMuxRate = 25200;
  EXPECT_EQ(Written(mpeg2.WritePackHeader(buf, 0), buf), Hex("00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8"));
  CMpeg1PS mpeg1;
  mpeg1.ProgramMuxRate = 25530;
  EXPECT_EQ(Written(mpeg1.WritePackHeader(buf, 0), buf), Hex("00 00 01 BA 21 00 01 00 01 80 C7 75"));
  EXPECT_EQ(mpeg2.WriteSystemHeader(buf, 2, 1, false), 18);
  EXPECT_EQ(buf[5], 12);
  EXPECT_EQ(mpeg2.WriteSystemHeader(buf, 2, 1, true), 24);
  EXPECT_EQ(buf[5], 18);
  // Private stream 1 without time stamps or P-STD field: 9 header bytes and 9 stuffing bytes.
  EXPECT_EQ(mpeg2.WritePESHeader(buf, 0xBD, 0, 0, kNoTime, kNoTime), 18);
  EXPECT_EQ(buf[8], 9);
  EXPECT_EQ(mpeg2.WritePESHeader(buf, 0xE0, 232, 1024, 1000, 900), 22);
  EXPECT_EQ(buf[7], 0xC1);
  EXPECT_EQ(mpeg1.WritePESHeader(buf, 0xE0, 46, 1024, 1000, kNoTime), 17);
  // A scale a caller put that is neither 128 nor 1024 keeps the P-STD field's '01' marker.
  EXPECT_EQ(mpeg2.WritePESHeader(buf, 0xE0, 0x1FFF, 0xFFFF, kNoTime, kNoTime), 12);
  EXPECT_EQ(Written(3, buf + 9), Hex("1E 7F FF"));
  EXPECT_EQ(mpeg1.WritePESHeader(buf, 0xC0, 0x1FFF, 0x1400, kNoTime, kNoTime), 18);
  EXPECT_EQ(Written(2, buf + 15), Hex("7F FF"));
  EXPECT_EQ(Written(mpeg2.WritePadding(buf, 6), buf), Hex("FF FF FF FF FF FF"));
  EXPECT_EQ(Written(mpeg2.WritePadding(buf, 7), buf), Hex("00 00 01 BE 00 01 FF"));
  EXPECT_EQ(Written(mpeg1.WritePadding(buf, 7), buf), Hex("00 00 01 BE 00 01 0F"));
}

// Stuffing added to written headers, byte for byte as ISO/IEC 13818-1 and 11172-1 lay it out.
TEST(MuxWriters, StuffingGoesIntoTheHeaders) {
  uint8_t buf[64];
  CMpeg2PS mpeg2;
  mpeg2.ProgramMuxRate = 25200;
  // MPEG-2: after the optional fields, counted in PES_header_data_length.
  int n = mpeg2.WritePESHeader(buf, 0xE0, 0, 0, 1000, kNoTime);
  EXPECT_EQ(Written(mpeg2.StuffPESHeader(buf, n, 3), buf), Hex("00 00 01 E0 00 00 80 80 08 21 00 01 07 D1 FF FF FF"));
  // Private stream 1 keeps its own stuffing and gets more.
  n = mpeg2.WritePESHeader(buf, 0xBD, 0, 0, kNoTime, kNoTime);
  EXPECT_EQ(mpeg2.StuffPESHeader(buf, n, 6), 24);
  EXPECT_EQ(buf[8], 15);
  // The pack header: pack_stuffing_length in the low bits of its last byte.
  n = mpeg2.WritePackHeader(buf, 0);
  EXPECT_EQ(Written(mpeg2.StuffPackHeader(buf, n, 2), buf), Hex("00 00 01 BA 44 00 04 00 04 01 01 89 C3 FA FF FF"));
  // MPEG-1: stuffing comes first in the packet header; the pack header has none.
  CMpeg1PS mpeg1;
  mpeg1.ProgramMuxRate = 25530;
  n = mpeg1.WritePESHeader(buf, 0xC0, 32, 128, 1000, kNoTime);
  EXPECT_EQ(Written(mpeg1.StuffPESHeader(buf, n, 2), buf),
            Hex("00 00 01 C0 00 00 FF FF FF FF FF FF 40 20 21 00 01 07 D1"));
  n = mpeg1.WritePackHeader(buf, 0);
  EXPECT_EQ(mpeg1.StuffPackHeader(buf, n, 2), 12);
}

TEST(MuxWriters, PresetsClockTheirPacks) {
  struct Row {
    int preset;
    int32_t rate;
    int64_t ticks;
  };
  for (const Row& r : {Row{0, 25530, 49180}, Row{1, 25530, 49180}, Row{2, 25651, 43130}, Row{3, 25597, 49090},
                       Row{4, 25200, 43902}, Row{5, 25200, 43902}}) {
    CMuxer m(r.preset);
    m.Writer()->SetupRate(0);
    EXPECT_EQ(m.Writer()->ProgramMuxRate, r.rate) << "preset " << r.preset;
    EXPECT_EQ(m.Writer()->TicksPerPack, r.ticks) << "preset " << r.preset;
  }
}

TEST(MuxWriters, SettingsThatBreakPacksAreRefused) {
  CMuxer m(2);
  for (int32_t rate = 1; rate <= 40; ++rate) EXPECT_FALSE(m.MuxRateAllowed(rate)) << rate;
  EXPECT_TRUE(m.MuxRateAllowed(0));
  EXPECT_TRUE(m.MuxRateAllowed(41));
  EXPECT_FALSE(m.MuxRateAllowed(-5));
  EXPECT_FALSE(m.SectorSizeAllowed(100));
  EXPECT_FALSE(m.SectorSizeAllowed(70000));
  EXPECT_TRUE(m.SectorSizeAllowed(4096));
  EXPECT_FALSE(m.PaddingSizeAllowed(-1));
  EXPECT_FALSE(m.PaddingSizeAllowed(2000));
  EXPECT_TRUE(m.PaddingSizeAllowed(20));
  CMuxer dvd(4);
  EXPECT_FALSE(dvd.PaddingSizeAllowed(1)) << "a navigation pack needs the whole 2048 bytes";
}

TEST(MuxWriters, CellElapsedTimeCountsFramesInBcd) {
  EXPECT_EQ(CellElapsedTime(1234, 30), 0x000041C4u);
  EXPECT_EQ(CellElapsedTime(1234, 25), 0x00004949u);
  EXPECT_EQ(CellElapsedTime(1800, 90000.0 / 3003), 0x000100C0u);
  EXPECT_EQ(CellElapsedTime(1500, 25), 0x00010040u);
  EXPECT_EQ(CellElapsedTime(30, 24000.0 / 1001), 0x000001C0u) << "23.976 counts in 30-frame seconds";
}

TEST(MuxWriters, ProgramStreamMapCarriesItsCrc) {
  const Bytes map = Hex("00 00 01 BC 00 0E E0 FF 00 00 00 04 10 E0 00 00");
  EXPECT_EQ(MpegCrc32(map.data(), map.size()), 0x6D419721u);
}

// ---- parsers on one stream of an engine ------------------------------------------------------------
class ParserTest : public ::testing::Test {
 protected:
  CESStream* Add(uint16_t id, int32_t ext = 0) {
    muxer_.AddStream(id, ext);
    return muxer_.Find(id);
  }
  static void Feed(CESStream* s, const Bytes& b, int64_t pts = kNoTime) {
    auto* copy = static_cast<uint8_t*>(std::malloc(b.size()));
    std::memcpy(copy, b.data(), b.size());
    s->PutData(copy, static_cast<int32_t>(b.size()), pts, kNoTime);
  }
  static fs::path Make(const std::string& name, const std::string& args) {
    static const qxtest::TempDir dir("packetyard-core");
    const fs::path path = fs::path(dir.path()) / name;
    if (!qxtest::RunQuietly("ffmpeg -v error -nostdin -y " + args + " " + qxtest::ShellQuote(path.string()))) return {};
    return path;
  }
  static Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(p);
    return b;
  }
  // Pictures cut at each picture whose headers (sequence, group) come with it.
  static std::vector<Bytes> Pictures(const Bytes& es, uint8_t picture, std::initializer_list<uint8_t> leading) {
    std::vector<size_t> cuts;
    bool sawPicture = false, headers = false;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
      if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
      const uint8_t code = es[i + 3];
      const bool lead = std::find(leading.begin(), leading.end(), code) != leading.end();
      if ((lead || code == picture) && sawPicture && !headers) {
        cuts.push_back(i);
        sawPicture = false;
      }
      if (lead) headers = true;
      if (code == picture) sawPicture = true, headers = false;
    }
    std::vector<Bytes> out;
    size_t at = 0;
    for (size_t c : cuts) {
      out.emplace_back(es.begin() + static_cast<ptrdiff_t>(at), es.begin() + static_cast<ptrdiff_t>(c));
      at = c;
    }
    out.emplace_back(es.begin() + static_cast<ptrdiff_t>(at), es.end());
    return out;
  }
  const std::deque<std::unique_ptr<CFrame>>& Frames(CESStream* s) { return s->Packetizer->FrameQueue; }
  CMuxer muxer_{2};
};

TEST_F(ParserTest, Mpeg4KeyFramesStartGroups) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const Bytes es = Read(Make("v.m4v", "-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -c:v mpeg4 -g 10 -f m4v"));
  ASSERT_FALSE(es.empty());
  CESStream* s = Add(0xE000, 1);
  const auto vops = Pictures(es, 0xB6, {0xB0, 0xB3});
  ASSERT_EQ(vops.size(), 25u);
  for (const Bytes& v : vops) Feed(s, v);
  ASSERT_EQ(Frames(s).size(), 25u);
  auto* parser = static_cast<CMPEG4Parser*>(s->Parser.get());
  EXPECT_NEAR(parser->FrameDuration, 3600, 1e-9);
  for (size_t i = 0; i < 25; ++i) {
    const CFrame& f = *Frames(s)[i];
    EXPECT_EQ(f.Type, i % 10 == 0 ? 1 : 2) << i;
    EXPECT_EQ(f.Sync, i % 10 == 0) << "an intra VOP starts a group, frame " << i;
    EXPECT_EQ(f.PTS, parser->StartTime + static_cast<int64_t>(i) * 3600) << i;
    EXPECT_EQ(f.DTS, f.PTS - 3600) << i;
  }
}

// B-VOPs come after the later of their two reference VOPs: each takes its place in display order
// from the times in its header, stamped or not, and the decoding clock runs on one period per
// VOP. ffmpeg's groups are open (the B-VOPs after a later intra VOP are shown before it), with
// one and with two B-VOPs between references; with groups of 25 an intra VOP is the first past
// a whole second, which its group of VOP header gives.
TEST_F(ParserTest, Mpeg4BidirectionalVopsTakeTheirDisplayPlaces) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  for (const auto& [b, group] : {std::pair{1, 25}, std::pair{2, 12}}) {
    SCOPED_TRACE(std::to_string(b) + " B-VOPs");
    const fs::path path = Make("b" + std::to_string(b) + ".m4v", "-f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v mpeg4 -g " +
                                                                   std::to_string(group) + " -bf " + std::to_string(b) +
                                                                   " -threads 1 -f m4v");
    ASSERT_FALSE(path.empty());
    // ffprobe's presentation times of the VOPs, in decoding order.
    std::vector<int64_t> shown;
    std::istringstream lines(qxtest::OutputOf("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " +
                                              qxtest::ShellQuote(path.string())));
    for (std::string line; std::getline(lines, line);) shown.push_back(std::llround(std::atof(line.c_str()) * 90000));
    const auto vops = Pictures(Read(path), 0xB6, {0xB0, 0xB3});
    ASSERT_EQ(vops.size(), shown.size());
    ASSERT_EQ(vops.size(), 50u);
    for (bool stamped : {false, true}) {
      SCOPED_TRACE(stamped ? "every VOP stamped" : "only the first VOP stamped");
      CESStream* s = Add(static_cast<uint16_t>(stamped ? 0xE100 + b : 0xE200 + b), 1);
      for (size_t i = 0; i < vops.size(); ++i) Feed(s, vops[i], stamped || i == 0 ? shown[i] + 90000 : kNoTime);
      ASSERT_EQ(Frames(s).size(), vops.size());
      const int64_t start = s->Parser->StartTime;
      for (size_t i = 0; i < vops.size(); ++i) {
        const CFrame& f = *Frames(s)[i];
        EXPECT_EQ(f.PTS, start + shown[i]) << "VOP " << i;
        EXPECT_EQ(f.DTS, start + (static_cast<int64_t>(i) - 1) * 3600) << "VOP " << i;
      }
    }
  }
}

// A bit writer for made-up headers.
class Bits {
 public:
  Bits& Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
      bit_ = (bit_ + 1) % 8;
    }
    return *this;
  }
  Bits& Code(uint8_t code) {
    bit_ = 0;
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) bytes_.push_back(b);
    return *this;
  }
  Bits& Zeros(size_t n) {
    bit_ = 0;
    bytes_.insert(bytes_.end(), n, 0x55);
    return *this;
  }
  Bytes Done() const { return bytes_; }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

// A picture chunk: optionally a sequence header with the frame rate code and a group header.
Bytes Mpeg2Picture(bool headers, uint32_t rateCode, uint32_t tr, uint32_t type) {
  Bits b;
  if (headers) {
    b.Code(0xB3).Put(720, 12).Put(576, 12).Put(2, 4).Put(rateCode, 4).Put(12500, 18).Put(1, 1).Put(112, 10).Put(0, 3);
    b.Code(0xB8).Put(0, 25).Put(1, 1).Put(0, 6);
  }
  b.Code(0x00).Put(tr, 10).Put(type, 3).Put(0xFFFF, 16).Put(0, 3);
  b.Code(0x01).Zeros(40);
  return b.Done();
}

TEST_F(ParserTest, VideoWithoutAPicturePeriodIsRefused) {
  CESStream* s = Add(0xE000);
  for (int i = 0; i < 4; ++i) Feed(s, Mpeg2Picture(i == 0, 0, 0, 1), 40 * 90 * i);
  EXPECT_TRUE(Frames(s).empty());
  EXPECT_TRUE(s->Parser->Refused) << "frame rate code 0";
  EXPECT_TRUE(s->Parser->TimeStamps.empty()) << "its chunks are not kept";
  CESStream* t = Add(0xE100);
  Feed(t, Mpeg2Picture(true, 15, 0, 1));
  EXPECT_TRUE(t->Parser->Refused) << "frame rate code 15";
}

// Chunks the header search cannot use are dropped: one holding only a sequence header cut short
// by its end, one whose picture comes before a whole sequence header in the same chunk. The
// header of the next chunk is taken.
TEST_F(ParserTest, HeaderSearchDropsChunksItCannotUse) {
  Bytes cutAlone = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40};
  Bytes pictureFirst = Mpeg2Picture(false, 0, 0, 2);
  const Bytes header = Mpeg2Picture(true, 5, 0, 1);
  pictureFirst.insert(pictureFirst.end(), header.begin(), header.end());
  uint16_t id = 0xE000;
  for (const Bytes& first : {cutAlone, pictureFirst}) {
    SCOPED_TRACE(first.size());
    CESStream* s = Add(id++);
    Feed(s, first);
    Feed(s, Mpeg2Picture(true, 3, 0, 1));
    Feed(s, Mpeg2Picture(false, 0, 1, 2));
    Feed(s, Bytes(64, 0x55));  // no picture header at all
    ASSERT_EQ(Frames(s).size(), 3u);
    EXPECT_EQ(Frames(s)[0]->Type, 1);
    EXPECT_TRUE(Frames(s)[0]->Sync);
    EXPECT_DOUBLE_EQ(s->Parser->FrameDuration, 3600) << "the rate of the second chunk's header (25)";
    EXPECT_EQ(Frames(s)[1]->Type, 2);
    const CFrame& none = *Frames(s)[2];
    EXPECT_EQ(none.Type, 4);
    EXPECT_FALSE(none.Sync) << "no group start without a picture header";
    EXPECT_EQ(none.TemporalReference, 0);
    EXPECT_EQ(none.PTS, kNoTime);
  }
}

// Group headers are optional: without them the stream begins at the first intra picture after
// the sequence header; a P picture before it is dropped.
TEST_F(ParserTest, VideoWithoutGroupHeadersBeginsAtItsFirstIntraPicture) {
  auto picture = [](bool sequence, uint32_t tr, uint32_t type) {
    Bits b;
    if (sequence) b.Code(0xB3).Put(720, 12).Put(576, 12).Put(2, 4).Put(3, 4).Put(12500, 18).Put(1, 1).Put(112, 10).Put(0, 3);
    b.Code(0x00).Put(tr, 10).Put(type, 3).Put(0xFFFF, 16).Put(0, 3);
    b.Code(0x01).Zeros(40);
    return b.Done();
  };
  CESStream* s = Add(0xE000);
  Feed(s, picture(true, 0, 2), 0);
  Feed(s, picture(true, 1, 1), 3600);
  Feed(s, picture(false, 4, 2));
  Feed(s, picture(false, 2, 3));
  ASSERT_EQ(Frames(s).size(), 3u);
  const int types[] = {1, 2, 3}, references[] = {1, 4, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Frames(s)[i]->Type, types[i]) << i;
    EXPECT_EQ(Frames(s)[i]->TemporalReference, references[i]) << i;
  }
}

// B pictures of an open group that come before the first sequence header are dropped; the first
// frame is the chunk with the sequence and group headers, and the pictures after it are kept.
TEST_F(ParserTest, LeadingPicturesBeforeTheFirstSequenceHeaderAreDropped) {
  CESStream* s = Add(0xE000);
  Feed(s, Mpeg2Picture(false, 0, 5, 3), 0);
  Feed(s, Mpeg2Picture(false, 0, 6, 3), 3600);
  Feed(s, Mpeg2Picture(true, 3, 2, 1), 7200 + 3 * 3600);
  Feed(s, Mpeg2Picture(false, 0, 0, 3), 7200);
  Feed(s, Mpeg2Picture(false, 0, 1, 3), 10800);
  Feed(s, Mpeg2Picture(false, 0, 5, 2));
  ASSERT_EQ(Frames(s).size(), 4u);
  const int types[] = {1, 3, 3, 2}, references[] = {2, 0, 1, 5};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Frames(s)[i]->Type, types[i]) << i;
    EXPECT_EQ(Frames(s)[i]->TemporalReference, references[i]) << i;
  }
  EXPECT_TRUE(Frames(s)[0]->Sync);
}

// A picture coding extension with repeat_first_field set makes the picture stand for one and a
// half frames; without it, or without the extension (MPEG-1), a picture is one frame.
TEST_F(ParserTest, RepeatFirstFieldWeighsOneAndAHalf) {
  auto picture = [](int extension, bool headers) {
    Bits b;
    if (headers) {
      b.Code(0xB3).Put(720, 12).Put(480, 12).Put(2, 4).Put(4, 4).Put(12500, 18).Put(1, 1).Put(112, 10).Put(0, 3);
      b.Code(0xB8).Put(0, 25).Put(1, 1).Put(0, 6);
    }
    b.Code(0x00).Put(0, 10).Put(1, 3).Put(0xFFFF, 16).Put(0, 3);
    if (extension >= 0) {
      // Identifier 8, four f_codes, intra_dc_precision, picture_structure 3, top_field_first 1,
      // frame_pred_frame_dct, concealment, q_scale_type, intra_vlc, alternate_scan, then
      // repeat_first_field, chroma_420_type, progressive_frame, composite_display_flag.
      b.Code(0xB5).Put(8, 4).Put(0xFFFF, 16).Put(0, 2).Put(3, 2).Put(1, 1).Put(1, 1).Put(0, 4);
      b.Put(static_cast<uint32_t>(extension), 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 6);
    }
    b.Code(0x01).Zeros(40);
    return b.Done();
  };
  CESStream* s = Add(0xE000);
  Feed(s, picture(1, true));
  Feed(s, picture(0, false));
  Feed(s, picture(-1, false));
  Feed(s, picture(1, false));
  ASSERT_EQ(Frames(s).size(), 4u);
  const double weights[] = {1.5, 1.0, 1.0, 1.5};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Frames(s)[i]->Weight, weights[i]) << i;
}

// The frame rate codes and rates near the NTSC ones: a rate strictly between 23 and 24 or 29 and
// 30 is taken for 24000/1001 or 30000/1001.
TEST_F(ParserTest, FrameRatesGiveTheirPicturePeriods) {
  const std::pair<uint32_t, double> codes[] = {{1, 90000.0 * 1001 / 24000}, {2, 3750}, {3, 3600},
                                               {4, 3003},                   {5, 3000}, {6, 1800},
                                               {7, 1501.5},                 {8, 1500}};
  uint16_t id = 0xE000;
  for (const auto& [code, period] : codes) {
    CESStream* s = Add(id++);
    Feed(s, Mpeg2Picture(true, code, 0, 1));
    ASSERT_EQ(Frames(s).size(), 1u) << code;
    EXPECT_DOUBLE_EQ(s->Parser->FrameDuration, period) << "frame_rate_code " << code;
  }
  const std::pair<double, double> rates[] = {{23.98, 90000.0 * 1001 / 24000}, {23.976, 90000.0 * 1001 / 24000},
                                             {25, 3600},                      {29.97, 3003},
                                             {23, 90000.0 / 23},              {24, 3750},
                                             {30, 3000}};
  CESStream* s = Add(0xE100);
  auto* parser = static_cast<CMPEG12Parser*>(s->Parser.get());
  for (const auto& [rate, period] : rates) {
    parser->SetFormat(2, 8000000, rate);
    EXPECT_DOUBLE_EQ(parser->FrameDuration, period) << rate;
    EXPECT_EQ(parser->MpegVersion, 2);
  }
}

// The packets a stream has finished, laid out as they are written.
std::vector<Bytes> Written(CESStream* s, CPSSpecific* writer) {
  std::vector<Bytes> out;
  for (const PacketRef& p : s->PSTD->WaitQueue) {
    Bytes b(static_cast<size_t>(p->WrittenSize()));
    b.resize(static_cast<size_t>(p->WriteTo(b.data(), writer)));
    out.push_back(std::move(b));
  }
  return out;
}

// With AlignMode 0 frames follow each other in a packet, with 1 each frame starts a packet (the
// one before is padded), with 2 only I pictures do; every pack fills its sector.
TEST_F(ParserTest, AlignModeDecidesWhichFramesStartPackets) {
  struct Row {
    int32_t mode;
    std::vector<std::vector<int32_t>> types;  // the frame types ending in each packet
  };
  const Row rows[] = {{0, {{1, 2, 1, 2}}}, {1, {{1}, {2}, {1}, {2}}}, {2, {{1, 2}, {1, 2}}}};
  uint16_t id = 0xE000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    CESStream* s = Add(id++);
    s->Packetizer->AlignMode = r.mode;
    for (int i = 0; i < 4; ++i) Feed(s, Mpeg2Picture(i % 2 == 0, 3, 0, i % 2 == 0 ? 1 : 2), 3600 * i);
    ASSERT_EQ(Frames(s).size(), 4u);
    s->Packetizer->Flush();
    ASSERT_EQ(s->PSTD->WaitQueue.size(), r.types.size());
    const std::vector<Bytes> packs = Written(s, muxer_.Writer());
    for (size_t i = 0; i < r.types.size(); ++i) {
      const CPacket& p = *s->PSTD->WaitQueue[i].get();
      EXPECT_EQ(std::vector<int32_t>(p.FrameTypes.begin(), p.FrameTypes.end()), r.types[i]) << i;
      ASSERT_EQ(packs[i].size(), 2048u) << i;
      EXPECT_GT(p.PaddingBytes, 0) << "small frames leave the pack to padding";
      // The padding packet follows the PES packet at once.
      const size_t pes = static_cast<size_t>(p.PackHeaderLength);
      const size_t end = pes + 6 + (size_t{packs[i][pes + 4]} << 8 | packs[i][pes + 5]);
      ASSERT_LT(end + 4, packs[i].size());
      EXPECT_EQ(Bytes(packs[i].begin() + static_cast<ptrdiff_t>(end), packs[i].begin() + static_cast<ptrdiff_t>(end) + 4),
                Hex("00 00 01 BE")) << i;
    }
  }
}

// The tail zeros of an audio stream's packs are the writer's PaddingSize when the stream was
// added: changing it later changes only the streams added after; PES_packet_length leaves
// them out.
TEST_F(ParserTest, PaddingSizeHoldsForTheStreamsAddedAfterIt) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  const Bytes es = Read(Make("a.mp2", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a mp2 -b:a 192k -f mp2"));
  ASSERT_GT(es.size(), 4096u);
  CESStream* before = Add(0xC000);
  muxer_.Writer()->PaddingSize = 16;
  CESStream* after = Add(0xC100);
  for (const auto& [s, zeros] : {std::pair{before, 0}, std::pair{after, 16}}) {
    SCOPED_TRACE(zeros);
    Feed(s, es, 0);
    s->Packetizer->Flush();
    const std::vector<Bytes> packs = Written(s, muxer_.Writer());
    ASSERT_GE(packs.size(), 2u);
    for (size_t i = 0; i < packs.size(); ++i) {
      const CPacket& p = *s->PSTD->WaitQueue[i].get();
      ASSERT_EQ(packs[i].size(), 2048u) << i;
      EXPECT_EQ(p.TailZeros, zeros) << i;
      const size_t pes = static_cast<size_t>(p.PackHeaderLength);
      const size_t length = size_t{packs[i][pes + 4]} << 8 | packs[i][pes + 5];
      EXPECT_EQ(pes + 6 + length + static_cast<size_t>(p.PaddingBytes + p.TailZeros), 2048u) << i;
      for (size_t k = 2048 - static_cast<size_t>(zeros); k < 2048; ++k) ASSERT_EQ(packs[i][k], 0) << i;
    }
  }
}

// A visual object sequence up to the first VOP, with the given time base of the VOL.
Bytes Mpeg4Headers(uint32_t resolution, bool fixed, uint32_t increment, uint32_t objectType = 1, bool scalable = false) {
  Bits b;
  b.Code(0xB0).Put(1, 8);
  b.Code(0xB5).Put(0, 1).Put(objectType, 4).Put(0, 1).Put(0xF, 4);
  b.Code(0x00);
  int bits = 1;
  while ((1u << bits) <= resolution - 1) ++bits;
  b.Code(0x20).Put(0, 1).Put(1, 8).Put(0, 1).Put(1, 4).Put(0, 1).Put(0, 2).Put(1, 1).Put(resolution, 16).Put(1, 1);
  b.Put(fixed, 1);
  if (fixed) b.Put(increment, bits);
  b.Put(1, 1).Put(176, 13).Put(1, 1).Put(144, 13).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1);
  b.Put(1, 1).Put(1, 1).Put(0, 1).Put(scalable, 1).Put(0x1F, 5);
  b.Code(0xB6).Put(0, 2).Put(0, 6).Zeros(32);
  return b.Done();
}

TEST_F(ParserTest, Mpeg4TimeBases) {
  struct Row {
    uint32_t resolution;
    bool fixed;
    uint32_t increment;
    double duration;  // 0: refused
  };
  const Row rows[] = {{30000, true, 1001, 3003}, {25000, false, 0, 3600}, {25, false, 0, 3600}, {25, true, 0, 0}};
  uint16_t id = 0xE000;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.resolution) + "/" + std::to_string(r.increment));
    CESStream* s = Add(id++, 1);
    Feed(s, Mpeg4Headers(r.resolution, r.fixed, r.increment));
    if (r.duration == 0) {
      EXPECT_TRUE(s->Parser->Refused);
      EXPECT_TRUE(Frames(s).empty());
    } else {
      ASSERT_EQ(Frames(s).size(), 1u);
      EXPECT_NEAR(s->Parser->FrameDuration, r.duration, 1e-6);
      EXPECT_TRUE(Frames(s)[0]->Sync);
    }
  }
}

// Headers the walk cannot get through never will: the stream gives no frames and keeps none of
// the chunks sent after them.
TEST_F(ParserTest, Mpeg4HeadersThatCannotBeWalkedAreNotKept) {
  struct Row {
    const char* what;
    Bytes headers;
  };
  Bytes cut = Mpeg4Headers(25000, false, 0);
  cut.resize(30);
  const Row rows[] = {{"a visual object of another type", Mpeg4Headers(25000, false, 0, 2)},
                      {"a scalable layer", Mpeg4Headers(25000, false, 0, 1, true)},
                      {"headers cut inside the layer", cut}};
  uint16_t id = 0xE000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CESStream* s = Add(id++, 1);
    for (int i = 0; i < 100; ++i) Feed(s, i == 0 ? r.headers : Mpeg4Headers(25000, false, 0), int64_t{3600} * i);
    EXPECT_TRUE(Frames(s).empty());
    EXPECT_TRUE(s->Parser->TimeStamps.empty()) << "chunks kept: " << s->Parser->TimeStamps.size();
  }
}

TEST_F(ParserTest, LastLpcmSamplesMakeAShortFrameAtTheEnd) {
  CESStream* s = Add(0xBDA0);
  Bytes wave(18, 0);
  wave[2] = 2, wave[4] = 0x80, wave[5] = 0xBB, wave[14] = 16;
  ASSERT_TRUE(s->Parser->TakeWaveFormat(wave.data(), wave.size()));
  Bytes pcm(320 * 2 + 100);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  Feed(s, pcm, 0);
  ASSERT_EQ(Frames(s).size(), 2u) << "two whole 80-sample frames";
  EXPECT_EQ(Frames(s)[0]->Size, 320);
  EXPECT_DOUBLE_EQ(s->Parser->FrameDuration, 150);
  s->Parser->BeginFlush();
  auto last = s->Parser->GetFrame();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Size, 100) << "25 sample periods";
  uint8_t first[2] = {};
  last->Store->Read(first, 0, 2);
  EXPECT_EQ(first[0], static_cast<uint8_t>(641)) << "big-endian samples";
  CESStream* bad = Add(0xBDA1);
  wave[4] = 0x44, wave[5] = 0xAC;  // 44.1 kHz
  EXPECT_FALSE(bad->Parser->TakeWaveFormat(wave.data(), wave.size()));
  // 24-bit stereo: 80 sample periods and 3 more; at the end a short frame of the one whole group
  // of four samples (the upper 16 bits of each, then their low bytes), the last period left out.
  CESStream* deep = Add(0xBDA2);
  wave[4] = 0x80, wave[5] = 0xBB, wave[14] = 24;
  ASSERT_TRUE(deep->Parser->TakeWaveFormat(wave.data(), wave.size()));
  Bytes s24(83 * 6);
  for (size_t i = 0; i < s24.size(); ++i) s24[i] = static_cast<uint8_t>(i);
  Feed(deep, s24, 0);
  ASSERT_EQ(Frames(deep).size(), 1u);
  EXPECT_EQ(Frames(deep)[0]->Size, 480);
  deep->Parser->BeginFlush();
  auto tail = deep->Parser->GetFrame();
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->Size, 12);
  Bytes got(12);
  tail->Store->Read(got.data(), 0, 12);
  // Samples 480-482, 483-485, 486-488, 489-491 of the input, low byte first.
  const Bytes want = {226, 225, 229, 228, 232, 231, 235, 234, 224, 227, 230, 233};
  EXPECT_EQ(got, want);
}

// Layer I frames (no encoder at hand makes them): 384 samples in slots of 4 bytes, so at 48 kHz
// and 384 kb/s (padded or not) frames of 384 or 388 bytes lasting 720 ticks each.
TEST_F(ParserTest, LayerOneFramesHaveTheirOwnLengthAndDuration) {
  CESStream* s = Add(0xC000);
  Bytes es;
  std::vector<size_t> sizes;
  for (int i = 0; i < 8; ++i) {
    const bool padded = i % 3 == 1;
    const size_t n = padded ? 388 : 384;
    const Bytes header = {0xFF, 0xFF, static_cast<uint8_t>(padded ? 0xC6 : 0xC4), 0x00};
    es.insert(es.end(), header.begin(), header.end());
    es.insert(es.end(), n - 4, 0x11);
    sizes.push_back(n);
  }
  Feed(s, es, 0);
  ASSERT_EQ(Frames(s).size(), 7u) << "the last waits for the header after it";
  EXPECT_EQ(s->Parser->FrameDuration, 720.0);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Frames(s)[i]->Size, static_cast<int32_t>(sizes[i])) << i;
    EXPECT_EQ(Frames(s)[i]->PTS, s->Parser->StartTime + static_cast<int64_t>(720 * i)) << i;
  }
}

// MP2 and AC-3 at 48 kHz, 192 kb/s, cut into samples in every way of the table: each frame
// comes out at its own time, whatever samples it spans and whatever stamps they carry.
class AudioStampTest : public ::testing::TestWithParam<pytest::AudioChunking> {};

TEST_P(AudioStampTest, EachFrameTakesTheStampOfTheSampleItStartsIn) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  QXTEST_REQUIRE_TOOL("ffprobe");
  static const qxtest::TempDir dir("packetyard-stamps");
  struct Codec {
    const char* name;
    uint16_t id;
    int64_t duration;
  };
  for (const Codec& codec : {Codec{"mp2", 0xC000, 2160}, Codec{"ac3", 0xBD80, 2880}}) {
    SCOPED_TRACE(codec.name);
    const fs::path path = fs::path(dir.path()) / (std::string("tone.") + codec.name);
    if (!fs::exists(path)) {
      ASSERT_TRUE(qxtest::RunQuietly("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a " +
                                     std::string(codec.name) + " -b:a 192k -f " + codec.name + " " + qxtest::ShellQuote(path.string())));
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Frames where ffprobe puts its packets.
    std::vector<size_t> starts;
    size_t at = 0;
    std::istringstream sizes(qxtest::OutputOf("ffprobe -v error -show_entries packet=size -of csv=p=0 " + qxtest::ShellQuote(path.string())));
    for (std::string line; std::getline(sizes, line);) {
      starts.push_back(at);
      at += static_cast<size_t>(std::stoul(line));
    }
    ASSERT_EQ(at, es.size());
    ASSERT_GT(starts.size(), 40u);
    const pytest::AudioCut cut = pytest::CutAudio(GetParam(), starts, es.size(), codec.duration);

    CMuxer muxer(2);
    muxer.AddStream(codec.id, 0);
    CESStream* s = muxer.Find(codec.id);
    ASSERT_TRUE(s);
    for (const pytest::AudioSampleCut& sample : cut.samples) {
      const size_t n = sample.end - sample.begin;
      auto* copy = static_cast<uint8_t*>(std::malloc(n));
      std::memcpy(copy, es.data() + sample.begin, n);
      s->PutData(copy, static_cast<int32_t>(n), sample.pts, kNoTime);
    }
    const auto& frames = s->Packetizer->FrameQueue;
    ASSERT_GE(frames.size(), starts.size() - 1) << "every frame up to the last";
    const int64_t start = s->Parser->StartTime;
    for (size_t j = 0; j < frames.size(); ++j) {
      ASSERT_EQ(frames[j]->StorePosition, static_cast<int64_t>(starts[j])) << "frame " << j;
      EXPECT_EQ(frames[j]->PTS, start + cut.frameTimes[j]) << "frame " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chunkings, AudioStampTest, ::testing::ValuesIn(pytest::AudioChunkings()),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST_F(ParserTest, FullBufferDelaysThePacket) {
  CESStream* s = Add(0xE000);
  CPSTDBuffer& b = *s->PSTD;
  b.SetCapacity(3000);
  auto packet = [](int64_t decode, int32_t size) {
    auto* p = new CPacket();
    p->AddChunk(decode, size);
    return PacketRef::Adopt(p);
  };
  b.Queue(packet(1000, 2000));
  b.Queue(packet(2000, 2000));
  b.Queue(packet(3000, 5000));
  ASSERT_TRUE(b.CanSend());
  ASSERT_TRUE(b.Send(0));
  EXPECT_EQ(b.FreeSpace, 1000);
  EXPECT_FALSE(b.CanSend()) << "the next packet waits for room";
  b.Drain(999 * 300);
  EXPECT_FALSE(b.CanSend());
  EXPECT_EQ(b.InBuffer.size(), 1u) << "nothing is pushed out";
  b.Drain(1000 * 300);
  EXPECT_TRUE(b.CanSend());
  ASSERT_TRUE(b.Send(1000 * 300));
  b.Drain(2000 * 300);
  EXPECT_TRUE(b.InBuffer.empty());
  EXPECT_TRUE(b.CanSend()) << "a packet larger than the buffer goes when it is empty";
  ASSERT_TRUE(b.Send(2000 * 300));
  EXPECT_EQ(b.FreeSpace, -2000);
  EXPECT_EQ(b.InBuffer.front()->ChunkBytes(), 5000) << "its bytes stay";
}

TEST_F(ParserTest, UrgencyFollowsTheQueue) {
  // Against the rule read straight: packet j with deadline t is urgent at clock c when
  // t x 300 - (c + j x ticks) < ticks x (queued x j / n + 2); the answers kept between calls must
  // agree with it whatever joins or leaves the queue and however the queued count moves.
  CESStream* s = Add(0xE000);
  CPSTDBuffer& b = *s->PSTD;
  b.SetCapacity(1 << 30);
  constexpr int64_t kTicks = 43902;
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::deque<std::pair<int64_t, bool>> model;  // deadline, sync
  int64_t scr = 0, deadline = 400000;
  int32_t queued = 0;
  int answers[2] = {};
  for (int step = 0; step < 20000; ++step) {
    const int what = pick(0, 9);
    if (what < 4) {
      auto* p = new CPacket();
      p->AddChunk(kNoTime, 100);
      deadline += pick(0, 3) * 450;
      p->Deadline = pick(0, 2) == 0 ? kNoTime : deadline;
      p->Sync = pick(0, 7) == 0;
      model.emplace_back(p->Deadline, p->Sync);
      b.Queue(PacketRef::Adopt(p));
    } else if (what < 7 && !model.empty()) {
      b.Send(scr);
      model.pop_front();
      --queued;
    } else if (what == 7) {
      queued += pick(-3, 40);
    }
    if (pick(0, 2) == 0) continue;  // calls skipped: the kept answer has to catch up
    const int64_t n = static_cast<int64_t>(model.size());
    const int64_t total = std::max<int32_t>(queued, 0);
    // The clock a little before or after the moment the queue turns urgent, so that both
    // answers come up and a kept answer that lags behind the queue shows.
    for (int64_t j = 0, turn = INT64_MAX; j < n; ++j) {
      const int64_t t = model[static_cast<size_t>(j)].first;
      if (t != kNoTime) turn = std::min(turn, t * 300 - kTicks * (j + total * j / n + 2));
      if (j == n - 1 && turn != INT64_MAX) scr = turn + pick(-2, 2) * (kTicks / 4) + pick(0, 1);
    }
    bool urgent = false, syncBehind = false;
    int64_t first = kNoTime;
    for (int64_t j = 0; j < n; ++j) {
      const int64_t t = model[static_cast<size_t>(j)].first;
      if (j > 0 && model[static_cast<size_t>(j)].second) syncBehind = true;
      if (t == kNoTime) continue;
      if (first == kNoTime) first = t;
      if (t * 300 - (scr + j * kTicks) < kTicks * (total * j / n + 2)) urgent = true;
    }
    ASSERT_EQ(b.Urgent(queued, kTicks, scr), urgent) << "step " << step;
    ++answers[urgent];
    if (!urgent) {
      ASSERT_GE(b.UrgencyBound(), scr) << "step " << step;
    }
    ASSERT_EQ(b.FirstDeadline(), first) << "step " << step;
    ASSERT_EQ(b.SyncBehindHead(), syncBehind) << "step " << step;
  }
  EXPECT_GT(answers[0], 1000);
  EXPECT_GT(answers[1], 1000);
}

TEST(MuxOutput, ASampleThatCannotBeMadeIsAFailure) {
  // An empty registry, whatever the user has registered: the output sample cannot be made.
  qxtest::TempRegistry empty;
  CMuxer m(2);
  auto* pack = new CPacket();
  pack->PaddingBytes = 2048;
  m.WrittenPackets.push_back(PacketRef::Adopt(pack));
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(m.ReceiveOutput(&out), QX_E_CANNOT_CREATE_OBJECT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.WrittenPackets.size(), 1u) << "the packs stay for the next call";
}

}  // namespace
