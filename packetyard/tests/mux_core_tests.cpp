// The multiplexer's parts on their own: header bytes of the writers, clock rates of the presets,
// the cell time word, the elementary-stream parsers on streams made by Debian's ffmpeg and on
// made-up headers, and the P-STD buffer model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mux/muxer.h"
#include "parsers/parser.h"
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
  EXPECT_EQ(Written(mpeg2.WritePadding(buf, 6), buf), Hex("FF FF FF FF FF FF"));
  EXPECT_EQ(Written(mpeg2.WritePadding(buf, 7), buf), Hex("00 00 01 BE 00 01 FF"));
  EXPECT_EQ(Written(mpeg1.WritePadding(buf, 7), buf), Hex("00 00 01 BE 00 01 0F"));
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
    const fs::path path = fs::temp_directory_path() / ("packetyard-core-" + std::to_string(getpid()) + "-" + name);
    const std::string command = "ffmpeg -v error -nostdin -y " + args + " '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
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

}  // namespace
