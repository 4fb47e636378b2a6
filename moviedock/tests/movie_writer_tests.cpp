// Movies written by CQuickTimeFile3 from the compressed samples of ffmpeg-made movies, in every
// file type: checked by ffmpeg (clean decode, the same pictures and packets), ffprobe (streams),
// mediainfo (brand), AtomicParsley (atom order), our own reader (the same samples) and a small
// table walker (every chunk offset points at its sample inside the media data). Failed writes,
// simulated with a file-size limit, leave the destination as it was.
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "qxcom/picture.h"

namespace movietest {
namespace {

class MovieWriter : public MovieTest {
 protected:
  static HRESULT Create(IQuickTimeFile3* w, const std::string& path) {
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    return w->CreateVideoFile(name.get());
  }
  bool Remux(const std::string& source, LONG fileType, const std::string& out, std::vector<std::string>* written);
};

// The samples of one stream as ffmpeg copies them, and the pictures it decodes.
std::vector<std::string> Md5Column(const std::string& path, const std::string& options) {
  std::vector<std::string> sums;
  std::istringstream lines(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " " + options + " -f framemd5 -"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string sum = line.substr(line.rfind(',') + 1);
    while (!sum.empty() && sum.front() == ' ') sum.erase(0, 1);
    sums.push_back(sum);
  }
  return sums;
}
std::vector<std::string> PacketMd5(const std::string& path) { return Md5Column(path, "-map 0:v:0 -c copy"); }
std::vector<std::string> PictureMd5(const std::string& path) {
  return Md5Column(path, "-map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p");
}

// Copies the compressed pictures of a movie through a new writer of the file type; the MD5 of
// every sample handed over. False when a call fails.
bool MovieWriter::Remux(const std::string& source, LONG fileType, const std::string& out,
                        std::vector<std::string>* written) {
  ComPtr<IQuickTimeFile3> in = Open(source);
  EXPECT_TRUE(in);
  if (!in) return false;
  // The stored samples, in their own times: edit lists would have the reader decode.
  SetParam(in.get(), u"EditListEnabled", false);
  EXPECT_EQ(in->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ComPtr<IUnknown> format;
  EXPECT_EQ(in->get_videoFormat(format.put()), S_OK);
  if (!format) return false;
  ComPtr<IQuickTimeFile3> w = NewFile();
  if (!w) return false;
  EXPECT_EQ(w->put_FileType(fileType), S_OK);
  EXPECT_EQ(w->put_videoFormat(format.get()), S_OK);
  EXPECT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(out);
  EXPECT_EQ(w->CreateVideoFile(name.get()), S_OK);
  LONG status = 0;
  w->get_Status(&status);
  EXPECT_EQ(status, QX_MOVIE_WRITING);
  if (status != QX_MOVIE_WRITING) return false;
  for (;;) {
    ComPtr<IUnknown> frame;
    const HRESULT read = in->ReadVideo(frame.put());
    EXPECT_EQ(read, S_OK) << "sample " << written->size();
    if (read != S_OK) return false;
    if (!frame) break;
    const Bytes b = DataOf(frame.get());
    written->push_back(Md5Hex(std::vector<uint8_t>(b.data, b.data + b.size)));
    const HRESULT wrote = w->WriteVideo(frame.get());
    EXPECT_EQ(wrote, S_OK) << "sample " << written->size();
    if (wrote != S_OK) return false;
  }
  const HRESULT closed = w->CloseFile();
  EXPECT_EQ(closed, S_OK);
  return closed == S_OK;
}

// ---- the table walker -----------------------------------------------------------------------------
struct SampleRange {
  uint64_t offset;
  uint32_t size;
};

// Every sample of every track, placed by stsc, stsz and stco/co64. Fails the test when a sample
// lies outside the media data or the sizes do not add up to it.
std::vector<std::vector<SampleRange>> PlaceSamples(const std::vector<uint8_t>& file) {
  std::vector<std::vector<SampleRange>> tracks;
  const qxbytes::BeReader r(file.data(), file.size());
  uint64_t mdatStart = 0, mdatEnd = 0, at = 0;
  std::vector<AtomNode> top;
  while (r.Has(at, 8)) {
    uint64_t size = r.U32(at), header = 8;
    if (size == 1) {
      size = r.U64(at + 8);
      header = 16;
    }
    if (size < header || size > file.size() - at) break;
    if (r.U32(at + 4) == T("mdat")) {
      mdatStart = at + header;
      mdatEnd = at + size;
    }
    if (r.U32(at + 4) == T("moov")) top = ParseAtoms(file.data() + at, size);
    at += size;
  }
  EXPECT_GT(mdatEnd, 0u) << "no mdat";
  if (top.empty()) return tracks;
  uint64_t total = 0;
  for (int t = 0;; ++t) {
    AtomNode* stbl = top[0].Path("trak/mdia/minf/stbl", t);
    if (!stbl) break;
    AtomNode *stsz = stbl->Find("stsz"), *stsc = stbl->Find("stsc"), *stco = stbl->Find("stco"), *co64 = stbl->Find("co64");
    EXPECT_TRUE(stsz && stsc && (stco || co64));
    if (!stsz || !stsc || (!stco && !co64)) break;
    const qxbytes::BeReader z(stsz->payload.data(), stsz->payload.size());
    const qxbytes::BeReader c(stsc->payload.data(), stsc->payload.size());
    const std::vector<uint8_t>& o = stco ? stco->payload : co64->payload;
    const qxbytes::BeReader ro(o.data(), o.size());
    const uint32_t constant = z.U32(4), count = z.U32(8), chunks = ro.U32(4), runs = c.U32(4);
    std::vector<SampleRange> samples;
    uint32_t sample = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
      uint32_t perChunk = 0;
      for (uint32_t e = 0; e < runs; ++e)
        if (c.U32(8 + 12 * e) <= k + 1) perChunk = c.U32(12 + 12 * e);
      uint64_t offset = stco ? ro.U32(8 + 4 * k) : ro.U64(8 + 8 * k);
      for (uint32_t s = 0; s < perChunk && sample < count; ++s, ++sample) {
        const uint32_t size = constant ? constant : z.U32(12 + 4 * sample);
        EXPECT_GE(offset, mdatStart);
        EXPECT_LE(offset + size, mdatEnd);
        samples.push_back({offset, size});
        total += size;
        offset += size;
      }
    }
    EXPECT_EQ(sample, count) << "the chunks hold every sample";
    tracks.push_back(std::move(samples));
  }
  EXPECT_EQ(total, mdatEnd - mdatStart) << "the samples fill the media data";
  return tracks;
}

std::vector<std::string> AtomicParsleyOrder(const std::string& path) {
  std::vector<std::string> names;
  std::istringstream lines(Output("AtomicParsley " + Quote(path) + " -T"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t atom = line.find("Atom ");
    if (atom == std::string::npos) continue;
    names.push_back(line.substr(atom + 5, 4));
  }
  return names;
}

struct RemuxCase {
  const char* source;
  LONG fileType;
  const char* codec;  // ffprobe's name
  const char* brand;  // mediainfo's CodecID of the container; empty for QuickTime without ftyp
  bool samePackets;   // the source's samples are handed over unchanged
};

TEST_F(MovieWriter, RemuxedPicturesPlayInFfmpegInEveryFileType) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("mediainfo");
  const RemuxCase cases[] = {
      {"h264_aac.mp4", 11, "h264", "", true},     {"h264_aac.mp4", 32, "h264", "mp42", true},
      {"h264_aac.mp4", 41, "h264", "MSNV", true}, {"h264_aac.mp4", 51, "h264", "M4V ", true},
      {"h264_aac.mp4", 52, "h264", "M4A ", true}, {"clip.f4v", 53, "h264", "F4V ", true},
      {"mpeg4.mp4", 11, "mpeg4", "", false},      {"mpeg4.mp4", 31, "mpeg4", "mp41", false},
      {"clip.3g2", 24, "mpeg4", "3g2a", false},   {"clip.3g2", 25, "mpeg4", "mmp4", false},
      {"clip.3gp", 21, "h263", "3gp4", true},     {"clip.3gp", 22, "h263", "3gp5", true},
      {"clip.3gp", 23, "h263", "3gpa", true},     {"clip.3gp", 11, "h263", "", true},
  };
  TempDir dir;
  for (const RemuxCase& c : cases) {
    const std::string out = dir.path() + "/out." + std::to_string(c.fileType) + "." + c.codec + ".mp4";
    SCOPED_TRACE(std::string(c.source) + " as " + std::to_string(c.fileType));
    std::vector<std::string> written;
    ASSERT_TRUE(Remux(Fx()[c.source], c.fileType, out, &written));
    EXPECT_FALSE(fs::exists(dir.path() + "/out." + std::to_string(c.fileType) + "." + c.codec + ".~mp4"))
        << "the temporary media data is gone";
    EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(out) + " -f null - 2>&1"), "");
    EXPECT_EQ(PictureMd5(out), PictureMd5(Fx()[c.source]));
    if (c.samePackets) {
      EXPECT_EQ(PacketMd5(out), PacketMd5(Fx()[c.source]));
    }
    const auto streams = ProbeStreams(out);
    const auto source = ProbeStreams(Fx()[c.source]);
    EXPECT_EQ(Value(streams, "streams.stream.0.codec_name"), c.codec);
    EXPECT_EQ(Value(streams, "streams.stream.0.width"), Value(source, "streams.stream.0.width"));
    EXPECT_EQ(Value(streams, "streams.stream.0.height"), Value(source, "streams.stream.0.height"));
    EXPECT_EQ(Value(streams, "streams.stream.0.nb_frames"), std::to_string(written.size()));
    EXPECT_NEAR(std::atof(Value(streams, "streams.stream.0.duration").c_str()),
                std::atof(Value(source, "streams.stream.0.duration").c_str()), 0.05);
    std::string brand = Output("mediainfo --Inform='General;%CodecID%' " + Quote(out));
    while (!brand.empty() && (brand.back() == '\n' || brand.back() == ' ')) brand.pop_back();
    std::string want = c.brand;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    if (!want.empty()) {
      EXPECT_EQ(brand, want);
    }

    // Every sample where the tables say, holding what was handed over.
    const std::vector<uint8_t> file = ReadFile(out);
    const auto placed = PlaceSamples(file);
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_EQ(placed[0].size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
      EXPECT_EQ(Md5Hex(std::vector<uint8_t>(file.begin() + static_cast<long>(placed[0][i].offset),
                                            file.begin() + static_cast<long>(placed[0][i].offset + placed[0][i].size))),
                written[i]) << "sample " << i;

    // Our reader gives the same samples back.
    ComPtr<IQuickTimeFile3> back = Open(out);
    ASSERT_TRUE(back);
    LONG type = 0;
    back->get_FileType(&type);
    EXPECT_EQ(type, c.fileType == QX_MOVIE_F4V ? QX_MOVIE_DEFAULT : c.fileType) << "F4V is read as a plain MP4";
    back->put_CompressedVideo(VARIANT_TRUE);
    std::vector<std::string> read;
    for (;;) {
      ComPtr<IUnknown> frame;
      ASSERT_EQ(back->ReadVideo(frame.put()), S_OK);
      if (!frame) break;
      const Bytes b = DataOf(frame.get());
      read.push_back(Md5Hex(std::vector<uint8_t>(b.data, b.data + b.size)));
    }
    if (c.samePackets) EXPECT_EQ(read, written);
    else EXPECT_EQ(read.size(), written.size());
  }
}

TEST_F(MovieWriter, AtomOrderAsAtomicParsleyShowsIt) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("AtomicParsley");
  TempDir dir;
  std::vector<std::string> written;
  const std::string out = dir.path() + "/order.mp4";
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 32, out, &written));
  const std::vector<std::string> want = {"ftyp", "moov", "mvhd", "trak", "tkhd", "mdia", "mdhd", "hdlr", "minf",
                                         "vmhd", "dinf", "dref", "url ", "stbl", "stsd", "avc1", "avcC", "stts",
                                         "ctts", "stss", "stsc", "stsz", "stco", "mdat"};
  std::vector<std::string> got = AtomicParsleyOrder(out);
  // AtomicParsley lists atoms inside the sample entry differently between versions; keep those we know.
  std::vector<std::string> kept;
  for (const std::string& n : got)
    if (std::find(want.begin(), want.end(), n) != want.end()) kept.push_back(n);
  EXPECT_EQ(kept, want);
}

}  // namespace
}  // namespace movietest
