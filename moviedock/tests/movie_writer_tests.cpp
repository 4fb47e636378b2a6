// Movies written by CQuickTimeFile3 from the compressed samples of ffmpeg-made movies, in every
// file type: checked by ffmpeg (clean decode, the same pictures and packets), ffprobe (streams),
// mediainfo (brand), AtomicParsley (atom order), our own reader (the same samples) and a small
// table walker (every chunk offset points at its sample inside the media data). Failed writes,
// simulated with a file-size limit, leave the destination as it was.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>

#include "movie_test_support.h"
#include "qx/media_codes.h"
#include "qx/wave_format.h"
#include "qxcom/picture.h"
#include "reader/atoms.h"
#include "writer/extra_atoms.h"
#include "writer/movie_writer.h"
#include "writer/tracks.h"

namespace movietest {
namespace {

class MovieWriter : public MovieTest {
 protected:
  static HRESULT Create(IQuickTimeFile3* w, const std::string& path) {
    qxcom::Bstr name = qxcom::Bstr::FromUtf8(path);
    return w->CreateVideoFile(name.get());
  }
  // Copies the compressed pictures of a movie through a new writer of the file type; the MD5 of
  // every sample handed over. `prepare` runs on the writer before CreateVideoFile.
  bool Remux(const std::string& source, LONG fileType, const std::string& out, std::vector<std::string>* written,
             const std::function<void(IQuickTimeFile3*)>& prepare = {});
};

// The samples of one stream as ffmpeg copies them, and the pictures it decodes.
std::vector<std::string> Md5Column(const std::string& path, const std::string& options) {
  return FrameSums(Oracle(path, "ffmpeg -v error -nostdin -i " + Quote(path) + " " + options + " -f framemd5 -"));
}
std::vector<std::string> PacketMd5(const std::string& path) { return Md5Column(path, "-map 0:v:0 -c copy"); }
std::vector<std::string> PictureMd5(const std::string& path) {
  return Md5Column(path, "-map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p");
}

bool MovieWriter::Remux(const std::string& source, LONG fileType, const std::string& out,
                        std::vector<std::string>* written, const std::function<void(IQuickTimeFile3*)>& prepare) {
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
  if (prepare) prepare(w.get());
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
  bool brandOnly;     // in CI only the brand, the tables and our reader are checked (the other
                      // rows write the same sample entry); the long run checks it with ffmpeg too
};

TEST_F(MovieWriter, RemuxedPicturesPlayInFfmpegInEveryFileType) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("mediainfo");
  const RemuxCase cases[] = {
      {"h264_aac.mp4", 11, "h264", "", true, false},     {"h264_aac.mp4", 32, "h264", "mp42", true, false},
      {"h264_aac.mp4", 41, "h264", "MSNV", true, false}, {"h264_aac.mp4", 51, "h264", "M4V ", true, true},
      {"h264_aac.mp4", 52, "h264", "M4A ", true, true},  {"clip.f4v", 53, "h264", "F4V ", true, false},
      {"mpeg4.mp4", 11, "mpeg4", "", false, false},      {"mpeg4.mp4", 31, "mpeg4", "mp41", false, false},
      {"clip.3g2", 24, "mpeg4", "3g2a", false, false},   {"clip.3g2", 25, "mpeg4", "mmp4", false, true},
      {"clip.3gp", 21, "h263", "3gp4", true, false},     {"clip.3gp", 22, "h263", "3gp5", true, true},
      {"clip.3gp", 23, "h263", "3gpa", true, true},      {"clip.3gp", 11, "h263", "", true, false},
  };
  TempDir dir;
  for (const RemuxCase& c : cases) {
    const std::string out = dir.path() + "/out." + std::to_string(c.fileType) + "." + c.codec + ".mp4";
    SCOPED_TRACE(std::string(c.source) + " as " + std::to_string(c.fileType));
    std::vector<std::string> written;
    ASSERT_TRUE(Remux(Fx()[c.source], c.fileType, out, &written));
    EXPECT_FALSE(fs::exists(dir.path() + "/out." + std::to_string(c.fileType) + "." + c.codec + ".~mp4"))
        << "the temporary media data is gone";
    if (!c.brandOnly || LongCases()) {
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
    }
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

  // The device profile: a 'uuid' per track and one for the movie holding the title.
  const std::string device = dir.path() + "/clip.mp4";
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 41, device, &written));
  const std::vector<uint8_t> file = ReadFile(device);
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  ASSERT_EQ(top.size(), 3u) << "ftyp, moov, mdat: no PROF without sound";
  ASSERT_FALSE(top[1].children.empty());
  EXPECT_EQ(top[1].children.back().type, T("uuid"));
  EXPECT_EQ(top[1].children.back().payload.size() + 8, 124u + 2 * 4) << "the title clip";
  AtomNode* trak = top[1].Find("trak");
  ASSERT_TRUE(trak);
  EXPECT_EQ(trak->children.back().type, T("uuid"));
  EXPECT_EQ(trak->children.back().payload.size() + 8, 52u);
}


// ---- tables from samples made here ---------------------------------------------------------------
// A frame holding a small JPEG picture, so that ffmpeg can look at the movies made of them;
// without a time stamp when `stamped` is false.
ComPtr<IUnknown> CompressedFrame(double time, double duration, bool key, bool stamped = true) {
  static const std::vector<BYTE> jpeg = [] {
    qxcom::Bitmap b;
    b.width = 16;
    b.height = 16;
    b.pixels.assign(16 * 16 * 4, 0x80);
    std::vector<BYTE> out;
    EXPECT_EQ(qxcom::EncodeJpeg(b, 80, &out), S_OK);
    return out;
  }();
  ComPtr<IQXCompressedVideoFrame> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &f), S_OK);
  if (!f) return {};
  const size_t size = jpeg.size();
  f->AllocateBuffer(static_cast<LONG>(size));
  BYTE* p = nullptr;
  f->get_Buffer(&p);
  std::copy(jpeg.begin(), jpeg.end(), p);
  f->put_DataSize(static_cast<LONG>(size));
  if (stamped) f->put_TimeStamp(time);
  f->put_Duration(duration);
  f->put_FrameType(key ? 1 : 0);
  return f.As<IUnknown>();
}

ComPtr<IUnknown> VideoFormat(const char (&fcc)[5], double rate) {
  ComPtr<IQXVideoFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFormat, &f), S_OK);
  if (!f) return {};
  f->put_fccHandler(QTReader::FourCC(fcc));
  f->put_Width(16);
  f->put_Height(16);
  f->put_FrameRate(rate);
  return f.As<IUnknown>();
}

// The payload of the first atom on the path in a written movie.
std::vector<uint8_t> AtomPayload(const std::string& path, const std::string& atomPath) {
  const std::vector<uint8_t> file = ReadFile(path);
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  AtomNode root;
  root.children = std::move(top);
  AtomNode* n = root.Path(atomPath);
  return n ? n->payload : std::vector<uint8_t>();
}

struct Timed {
  double time, duration;
};

// Writes frames of the given times into a one-track movie of file type 32.
void WriteTimed(MovieWriter* test, IQuickTimeFile3* w, const std::string& out, const std::vector<Timed>& frames) {
  ASSERT_EQ(w->put_FileType(32), S_OK);
  ASSERT_EQ(w->put_videoFormat(VideoFormat("MJPG", 25).get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  qxcom::Bstr name = qxcom::Bstr::FromUtf8(out);
  ASSERT_EQ(w->CreateVideoFile(name.get()), S_OK);
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(w->WriteVideo(CompressedFrame(frames[i].time, frames[i].duration, i == 0).get()), S_OK);
  ASSERT_EQ(w->CloseFile(), S_OK);
  (void)test;
}

std::vector<uint32_t> Words(const std::vector<uint8_t>& payload) {
  std::vector<uint32_t> out;
  const qxbytes::BeReader r(payload.data(), payload.size());
  for (size_t at = 0; r.Has(at, 4); at += 4) out.push_back(r.U32(at));
  return out;
}

TEST_F(MovieWriter, DecodeDeltasAndCompositionOffsetsFollowTheSamples) {
  TempDir dir;
  const std::string path = dir.path() + "/times.mp4";
  {
    // Reordered frames: composition offsets 0, 1000, -1000, 0 need a version-1 table.
    ComPtr<IQuickTimeFile3> w = NewFile();
    WriteTimed(this, w.get(), path, {{0, 40}, {80, 40}, {40, 40}, {120, 40}});
    EXPECT_EQ(Words(AtomPayload(path, "moov/trak/mdia/minf/stbl/stts")), (std::vector<uint32_t>{0, 1, 4, 1000}));
    EXPECT_EQ(Words(AtomPayload(path, "moov/trak/mdia/minf/stbl/ctts")),
              (std::vector<uint32_t>{0x01000000, 4, 1, 0, 1, 1000, 1, static_cast<uint32_t>(-1000), 1, 0}));
    EXPECT_EQ(Words(AtomPayload(path, "moov/trak/mdia/minf/stbl/stss")), (std::vector<uint32_t>{0, 1, 1}));
    const auto entry = AtomPayload(path, "moov/trak/mdia/minf/stbl/stsd");
    ASSERT_GE(entry.size(), 16u);
    EXPECT_EQ(qxbytes::BeReader(entry.data(), entry.size()).U32(12), T("jpeg")) << "MJPG is written as jpeg";
    EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");
  }
  {
    // A variable frame rate: the real deltas, and no composition offsets.
    ComPtr<IQuickTimeFile3> w = NewFile();
    WriteTimed(this, w.get(), path, {{0, 40}, {40, 60}, {100, 20}, {120, 40}});
    EXPECT_EQ(Words(AtomPayload(path, "moov/trak/mdia/minf/stbl/stts")),
              (std::vector<uint32_t>{0, 4, 1, 1000, 1, 1500, 1, 500, 1, 1000}));
    EXPECT_TRUE(AtomPayload(path, "moov/trak/mdia/minf/stbl/ctts").empty());
    const auto packets = ProbePackets(path, 0, true);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_NEAR(packets[2].pts, 100, 0.01);
    EXPECT_NEAR(packets[2].duration, 20, 0.01);
  }
}

// Time stamps the tables cannot place: a frame without one, or with one that is no number or
// lies beyond any movie, is shown right after the frame before it; and a frame rate whose time
// scale would not fit the media header counts as none.
TEST_F(MovieWriter, TimeStampsThatCannotBePlaced) {
  TempDir dir;
  const std::string path = dir.path() + "/stamps.mp4";
  auto write = [&](double rate, const std::vector<double>& times, bool stamped) {
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_EQ(w->put_FileType(32), S_OK);
    ASSERT_EQ(w->put_videoFormat(VideoFormat("MJPG", rate).get()), S_OK);
    ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
    ASSERT_EQ(Create(w.get(), path), S_OK);
    for (size_t i = 0; i < times.size(); ++i)
      ASSERT_EQ(w->WriteVideo(CompressedFrame(times[i], 40, i == 0, stamped).get()), S_OK);
    ASSERT_EQ(w->CloseFile(), S_OK);
  };
  write(25, {0, 0, 0, 0}, false);
  EXPECT_TRUE(AtomPayload(path, "moov/trak/mdia/minf/stbl/ctts").empty());
  const std::vector<Packet> shown = ProbePackets(path, 0, false);
  ASSERT_EQ(shown.size(), 4u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i].pts, 40.0 * i, 0.01) << i;

  write(25, {0, std::nan(""), HUGE_VAL, -1e300, 1e300, -HUGE_VAL, 200}, true);
  EXPECT_EQ(ProbePackets(path, 0, false).size(), 7u);
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");

  write(HUGE_VAL, {0, 40, 80}, true);
  const std::vector<uint32_t> mdhd = Words(AtomPayload(path, "moov/trak/mdia/mdhd"));
  ASSERT_GE(mdhd.size(), 4u);
  EXPECT_EQ(mdhd[3], 250u) << "the time scale of no frame rate";
}

TEST_F(MovieWriter, OnlyWrittenSamplesCount) {
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(32), S_OK);
  ASSERT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Create(w.get(), dir.path() + "/count.mp4"), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(0, 40, true).get()), S_OK);
  // An uncompressed frame is no sample of a compressed track.
  ComPtr<IQXUncompressedVideoFrame> picture;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &picture), S_OK);
  picture->put_Duration(40);
  EXPECT_EQ(w->WriteVideo(picture.get()), S_FALSE);
  EXPECT_EQ(w->WriteVideo(nullptr), S_FALSE);
  double written = 0;
  EXPECT_EQ(w->get_videoCurrentTime(&written), S_OK);
  EXPECT_DOUBLE_EQ(written, 40.0);
  // No data track is written: its time has no track to come from.
  double data = -1;
  w->put_dataTrackNumber(0);
  EXPECT_EQ(w->get_dataCurrentTime(&data), S_FALSE);
  EXPECT_EQ(data, 0.0);
  ASSERT_EQ(w->CloseFile(), S_OK);
  EXPECT_EQ(Value(ProbeStreams(dir.path() + "/count.mp4"), "streams.stream.0.nb_frames"), "1");
}

// H.264 whose parameter sets come only with the first sample (a format without extra data): a
// second CompressedVideo put once samples are stored keeps the configuration gathered from
// them, and one that would change the track is refused.
TEST_F(MovieWriter, CompressedPutsAfterTheFirstSampleKeepTheDecoderConfiguration) {
  REQUIRE_FIXTURES();
  TempDir dir;
  // The parameter sets of the source's avcC, as length-prefixed units for the first sample.
  const std::vector<uint8_t> stsd = AtomPayload(Fx()["h264_aac.mp4"], "moov/trak/mdia/minf/stbl/stsd");
  const uint8_t avccType[] = {'a', 'v', 'c', 'C'};
  const auto avccAt = std::search(stsd.begin(), stsd.end(), avccType, avccType + 4);
  ASSERT_NE(avccAt, stsd.end());
  const std::vector<uint8_t> avcc(avccAt + 4, stsd.end());
  ASSERT_GT(avcc.size(), 8u);
  std::vector<uint8_t> parameterSets;
  {
    const qxbytes::BeReader r(avcc.data(), avcc.size());
    const size_t sps = r.U16(6);
    ASSERT_TRUE(r.Has(8, sps + 3));
    const size_t pps = r.U16(8 + sps + 1);
    ASSERT_TRUE(r.Has(8 + sps + 3, pps));
    qxbytes::BeAppender a(parameterSets);
    a.U32(static_cast<uint32_t>(sps));
    a.Bytes(std::vector<uint8_t>(avcc.begin() + 8, avcc.begin() + 8 + static_cast<long>(sps)));
    a.U32(static_cast<uint32_t>(pps));
    a.Bytes(std::vector<uint8_t>(avcc.begin() + 8 + static_cast<long>(sps) + 3,
                                 avcc.begin() + 8 + static_cast<long>(sps + 3 + pps)));
  }
  ComPtr<IQuickTimeFile3> in = Open(Fx()["h264_aac.mp4"]);
  ASSERT_TRUE(in);
  SetParam(in.get(), u"EditListEnabled", false);
  ASSERT_EQ(in->put_CompressedVideo(VARIANT_TRUE), S_OK);
  const std::string out = dir.path() + "/again.mp4";
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(32), S_OK);
  ComPtr<IUnknown> format = VideoFormat("H264", 25);
  format.As<IQXVideoFormat>()->put_Width(160);
  format.As<IQXVideoFormat>()->put_Height(120);
  ASSERT_EQ(w->put_videoFormat(format.get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Create(w.get(), out), S_OK);
  int count = 0;
  for (;; ++count) {
    ComPtr<IUnknown> frame;
    ASSERT_EQ(in->ReadVideo(frame.put()), S_OK);
    if (!frame) break;
    if (count == 0) {
      // The same picture with the parameter sets in front.
      const Bytes b = DataOf(frame.get());
      std::vector<uint8_t> bytes = parameterSets;
      bytes.insert(bytes.end(), b.data, b.data + b.size);
      ComPtr<IQXCompressedVideoFrame> first;
      ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXCompressedVideoFrame, &first), S_OK);
      first->AllocateBuffer(static_cast<LONG>(bytes.size()));
      BYTE* p = nullptr;
      first->get_Buffer(&p);
      std::copy(bytes.begin(), bytes.end(), p);
      first->put_DataSize(static_cast<LONG>(bytes.size()));
      first->put_TimeStamp(TimeOf(frame.get()));
      first->put_Duration(DurationOf(frame.get()));
      first->put_FrameType(1);
      ASSERT_EQ(w->WriteVideo(first.get()), S_OK);
      EXPECT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK) << "the same value again changes nothing";
      EXPECT_EQ(w->put_CompressedVideo(VARIANT_FALSE), S_FALSE) << "stored samples stay compressed";
      VARIANT_BOOL compressed = VARIANT_FALSE;
      EXPECT_EQ(w->get_CompressedVideo(&compressed), S_OK);
      EXPECT_EQ(compressed, VARIANT_TRUE);
      continue;
    }
    ASSERT_EQ(w->WriteVideo(frame.get()), S_OK);
  }
  ASSERT_EQ(w->CloseFile(), S_OK);
  EXPECT_EQ(count, 50);
  const std::vector<uint8_t> written = AtomPayload(out, "moov/trak/mdia/minf/stbl/stsd");
  EXPECT_NE(std::search(written.begin(), written.end(), avccType, avccType + 4), written.end())
      << "the sample description has its avcC";
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(out) + " -f null - 2>&1"), "");
  EXPECT_EQ(PictureMd5(out), PictureMd5(Fx()["h264_aac.mp4"]));
}

// Copies of pictures of other depths than 24 keep their depth, and an indexed picture its own
// colours in the description: ffmpeg decodes the copy to the source's pixels.
TEST_F(MovieWriter, CopiesKeepTheirDepthAndColours) {
  REQUIRE_FIXTURES();
  struct Case {
    const char* name;
    const char* options;
    int depth;
    int colourTable;
  };
  const Case cases[] = {{"qtrle_argb.mov", "-c:v qtrle -pix_fmt argb", 32, 0xFFFF},
                        {"qtrle_rgb555.mov", "-c:v qtrle -pix_fmt rgb555be", 16, 0xFFFF},
                        {"smc_pal8.mov", "-c:v smc", 8, 0}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = MadeMovie(c.name, Video(1, 5, "64x48") + c.options);
    ASSERT_FALSE(source.empty());
    const std::string out = dir.path() + "/" + c.name;
    std::vector<std::string> written;
    ASSERT_TRUE(Remux(source, 11, out, &written));
    const std::vector<uint8_t> stsd = AtomPayload(out, "moov/trak/mdia/minf/stbl/stsd");
    ASSERT_GE(stsd.size(), 8u + 86u);
    const qxbytes::BeReader r(stsd.data(), stsd.size());
    EXPECT_EQ(r.U16(8 + 82), c.depth) << "depth";
    EXPECT_EQ(r.U16(8 + 84), c.colourTable) << "colour table ID";
    const std::string pixels = "-map 0:v:0 -pix_fmt rgba";
    EXPECT_EQ(Md5Column(out, pixels), Md5Column(source, pixels));
    EXPECT_EQ(Value(ProbeStreams(out), "streams.stream.0.pix_fmt"), Value(ProbeStreams(source), "streams.stream.0.pix_fmt"));
  }
}

TEST_F(MovieWriter, InterleavedTracksHaveOneChunkPerRun) {
  TempDir dir;
  const std::string path = dir.path() + "/two.mov";
  ComPtr<IQuickTimeFile3> w = NewFile();
  for (LONG t : {0, 1}) {
    ASSERT_EQ(w->put_videoTrackNumber(t), S_OK);
    ASSERT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
    ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  }
  ASSERT_EQ(Create(w.get(), path), S_OK);
  // Runs of 3, 2, 3 and 1 samples: track 0 gets two chunks of 3, track 1 chunks of 2 and 1.
  const std::pair<LONG, int> runs[] = {{0, 3}, {1, 2}, {0, 3}, {1, 1}};
  std::map<LONG, double> next;
  for (auto [track, count] : runs) {
    ASSERT_EQ(w->put_videoTrackNumber(track), S_OK);
    for (int i = 0; i < count; ++i, next[track] += 40)
      ASSERT_EQ(w->WriteVideo(CompressedFrame(next[track], 40, true).get()), S_OK);
  }
  ASSERT_EQ(w->CloseFile(), S_OK);
  const std::vector<uint8_t> file = ReadFile(path);
  const auto placed = PlaceSamples(file);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].size(), 6u);
  EXPECT_EQ(placed[1].size(), 3u);
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  ASSERT_EQ(top.size(), 2u) << "QuickTime: moov and mdat, no ftyp";
  EXPECT_EQ(Words(top[0].Path("trak/mdia/minf/stbl/stsc", 0)->payload), (std::vector<uint32_t>{0, 1, 1, 3, 1}));
  EXPECT_EQ(Words(top[0].Path("trak/mdia/minf/stbl/stsc", 1)->payload),
            (std::vector<uint32_t>{0, 2, 1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0 -f null - 2>&1"), "");
}

TEST_F(MovieWriter, TrackNumbersWhileWritingAreBounded) {
  ComPtr<IQuickTimeFile3> w = NewFile();
  for (LONG bad : {LONG{-2}, LONG{INT32_MIN}, QTWriter::kMaxTracks, LONG{1} << 30}) {
    EXPECT_EQ(w->put_videoTrackNumber(bad), S_FALSE) << bad;
    EXPECT_EQ(w->put_audioTrackNumber(bad), S_FALSE) << bad;
    EXPECT_EQ(w->put_dataTrackNumber(bad), S_FALSE) << bad;
  }
  LONG n = 0;
  w->get_videoTrackNumber(&n);
  EXPECT_EQ(n, -1);
  ASSERT_EQ(w->put_videoTrackNumber(3), S_OK);
  ASSERT_EQ(w->put_videoFormat(VideoFormat("avc1", 25).get()), S_OK);
  LONG count = 0;
  w->get_videoTracksCount(&count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(w->put_videoTrackNumber(-1), S_OK);
}

TEST_F(MovieWriter, TracksTakeTheFileTypeOfTheFileBeingWritten) {
  TempDir dir;
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_FileType(21), S_OK);
  ASSERT_EQ(w->put_videoFormat(VideoFormat("h263", 10).get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Create(w.get(), dir.path() + "/late.3gp"), S_OK);
  // A second track made while writing: 3GPP form too ('s263' with 'd263').
  ASSERT_EQ(w->put_videoTrackNumber(1), S_OK);
  ASSERT_EQ(w->put_videoFormat(VideoFormat("H263", 10).get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(0, 100, true).get()), S_OK);
  ASSERT_EQ(w->CloseFile(), S_OK);
  const std::vector<uint8_t> file = ReadFile(dir.path() + "/late.3gp");
  std::vector<AtomNode> top = ParseAtoms(file.data(), file.size());
  ASSERT_EQ(top.size(), 3u);
  for (int t = 0; t < 2; ++t) {
    AtomNode* stsd = top[1].Path("trak/mdia/minf/stbl/stsd", t);
    ASSERT_TRUE(stsd) << t;
    const qxbytes::BeReader r(stsd->payload.data(), stsd->payload.size());
    EXPECT_EQ(r.U32(12), T("s263")) << t;
    EXPECT_EQ(r.U32(8), 86u + 15u) << "with d263, track " << t;
  }
}

// ---- sound descriptions and stored packets -----------------------------------------------------------
ComPtr<IQXAudioFormat> AudioFormat(LONG tag, LONG rate, LONG channels, LONG bits) {
  ComPtr<IQXAudioFormat> f;
  EXPECT_EQ(qxcom::CreateInstance(tag == QX_WAVE_AAC ? CLSID_CQXMPEG4AudioFormat : CLSID_CQXAudioFormat, &f), S_OK);
  if (!f) return {};
  f->put_FormatTag(tag);
  f->put_SampleRate(rate);
  f->put_Channels(channels);
  f->put_SampleSize(bits);
  return f;
}

std::vector<uint8_t> StblOf(const QTWriter::CQTTrackBase& track) {
  QTWriter::CQTAtomWriter out;
  track.WriteStbl(out, {});
  return out.Bytes();
}

// A sample the track refuses (a compressed frame for a track that encodes pictures) leaves the
// track as it was: CompressedVideo may still be put, and the frames written after it are stored.
TEST_F(MovieWriter, ARefusedFirstSampleLeavesTheTrackOpen) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  const std::string path = dir.path() + "/refused.mov";
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
  ASSERT_EQ(Create(w.get(), path), S_OK);
  EXPECT_EQ(w->WriteVideo(CompressedFrame(0, 40, true).get()), S_FALSE);
  EXPECT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
  EXPECT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(0, 40, true).get()), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(40, 40, true).get()), S_OK);
  ASSERT_EQ(w->CloseFile(), S_OK);
  EXPECT_EQ(Value(ProbeStreams(path), "streams.stream.0.nb_frames"), "2");
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null - 2>&1"), "");
}

// Tracks that got no sample are described so that readers still open the movie: an MPEG-4 or
// H.264 track whose configuration would come from its samples, next to a track that has some.
TEST_F(MovieWriter, TracksThatGotNoSampleLeaveTheMovieReadable) {
  QXTEST_REQUIRE_TOOL("ffprobe");
  TempDir dir;
  for (const char* code : {"XVID", "H264"}) {
    SCOPED_TRACE(code);
    const std::string path = dir.path() + "/empty_" + code + ".mov";
    ComPtr<IQuickTimeFile3> w = NewFile();
    ComPtr<IUnknown> format = VideoFormat("XVID", 25);
    format.As<IQXVideoFormat>()->put_fccHandler(QTReader::FourCC(*reinterpret_cast<const char(*)[5]>(code)));
    ASSERT_EQ(w->put_videoFormat(format.get()), S_OK);
    ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
    ASSERT_EQ(w->put_videoTrackNumber(1), S_OK);
    ASSERT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
    ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
    ASSERT_EQ(Create(w.get(), path), S_OK);
    ASSERT_EQ(w->WriteVideo(CompressedFrame(0, 40, true).get()), S_OK);
    ASSERT_EQ(w->CloseFile(), S_OK);
    const auto probe = ProbeStreams(path);
    EXPECT_EQ(Value(probe, "format.nb_streams"), "2");
    EXPECT_EQ(Value(probe, "streams.stream.1.codec_name"), "mjpeg");
    EXPECT_EQ(Value(probe, "streams.stream.1.nb_frames"), "1");
    EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v:1 -f null - 2>&1"), "");
  }
}

// Tracks made while writing and left without a format (a null format put, or a format that is
// no video or sound format) hold no sample: the movie has no track for them.
TEST_F(MovieWriter, TracksWithoutAFormatAreLeftOut) {
  TempDir dir;
  const std::string path = dir.path() + "/left_out.mov";
  ComPtr<IQuickTimeFile3> w = NewFile();
  ASSERT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
  ASSERT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Create(w.get(), path), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(0, 40, true).get()), S_OK);
  EXPECT_EQ(w->put_audioFormat(nullptr), S_OK);
  EXPECT_EQ(w->put_videoTrackNumber(1), S_OK);
  EXPECT_EQ(w->put_videoFormat(AudioFormat(QX_WAVE_PCM, 44100, 2, 16).get()), S_OK);
  EXPECT_EQ(w->WriteVideo(CompressedFrame(40, 40, true).get()), S_FALSE);
  EXPECT_EQ(w->put_videoTrackNumber(0), S_OK);
  ASSERT_EQ(w->WriteVideo(CompressedFrame(40, 40, true).get()), S_OK);
  ASSERT_EQ(w->CloseFile(), S_OK);
  const auto probe = ProbeStreams(path);
  EXPECT_EQ(Value(probe, "format.nb_streams"), "1");
  EXPECT_EQ(Value(probe, "streams.stream.0.codec_name"), "mjpeg");
  EXPECT_EQ(Value(probe, "streams.stream.0.nb_frames"), "2");
  ComPtr<IQuickTimeFile3> back = Open(path);
  ASSERT_TRUE(back);
  LONG count = -1;
  EXPECT_EQ(back->get_audioTracksCount(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(MovieWriter, PcmIsDescribedWithItsRealSampleSize) {
  TempDir dir;
  QTWriter::CQTMediaDataFile media;
  ASSERT_TRUE(media.Open(dir.path() + "/media"));
  struct Case {
    LONG channels, bits;
    uint32_t type;
    size_t bytes, frames;
  };
  const Case cases[] = {{1, 8, T("raw "), 1000, 1000}, {2, 16, T("sowt"), 4096, 1024}, {6, 24, T("sowt"), 1800, 100},
                        {1, 16, T("sowt"), 200, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits));
    QTWriter::CQTAudioTrack track(&media);
    track.SetFormat(AudioFormat(QX_WAVE_PCM, 44100, c.channels, c.bits).get());
    const std::vector<uint8_t> sound(c.bytes, 0x80);
    ASSERT_TRUE(track.StoreFrames(sound.data(), sound.size()));
    EXPECT_NEAR(track.Duration(), c.frames * 1000.0 / 44100, 1e-9);
    const std::vector<uint8_t> stbl = StblOf(track);
    const qxbytes::BeReader r(stbl.data(), stbl.size());
    // stbl, stsd (8 + 8), the entry: size, type, 6 + 2, version 2 + revision 2 + vendor 4, then
    // channels and sample size.
    EXPECT_EQ(r.U32(24 + 4), c.type);
    EXPECT_EQ(r.U16(24 + 24), c.channels);
    EXPECT_EQ(r.U16(24 + 26), c.bits);
    // stts follows the 36-byte entry: one run of every frame.
    EXPECT_EQ(r.U32(24 + 36 + 4), T("stts"));
    EXPECT_EQ(r.U32(24 + 36 + 16), c.frames);
  }
}

// An audio sample of PCM behind its wave format header.
ComPtr<IUnknown> PcmSample(LONG rate, LONG channels, LONG bits, const std::vector<uint8_t>& sound) {
  std::vector<uint8_t> bytes = QxPcmWaveHeader(rate, channels, bits, 0);
  bytes.insert(bytes.end(), sound.begin(), sound.end());
  return AudioSampleOf(bytes).As<IUnknown>();
}

// Rates above 65535 Hz do not fit the integer part of the fixed sound description: PCM takes
// the wide form, as QuickTime and ffmpeg write it. ffmpeg decodes the input back byte for byte,
// and our reader reads both its own movies and ffmpeg's.
TEST_F(MovieWriter, SoundAboveSixtyFiveKilohertz) {
  QXTEST_REQUIRE_TOOL("ffmpeg");
  TempDir dir;
  struct Case {
    LONG bits, channels;
    const char* pcm;  // ffmpeg's name of the sample layout
  };
  for (const Case& c : {Case{16, 2, "s16le"}, Case{24, 2, "s24le"}, Case{8, 1, "u8"}}) {
    SCOPED_TRACE(c.pcm);
    const LONG rate = 96000;
    const std::string ours = dir.path() + "/ours.mov";
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_EQ(w->put_FileType(11), S_OK);
    ASSERT_EQ(w->put_audioFormat(AudioFormat(QX_WAVE_PCM, rate, c.channels, c.bits).get()), S_OK);
    ASSERT_EQ(Create(w.get(), ours), S_OK);
    std::vector<uint8_t> sound;
    for (int part = 0; part < 4; ++part) {
      std::vector<uint8_t> piece(size_t(rate / 4) * size_t(c.channels * c.bits / 8));
      for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7 + part * 13 + (i >> 8));
      ASSERT_EQ(w->WriteAudio(PcmSample(rate, c.channels, c.bits, piece).get()), S_OK);
      sound.insert(sound.end(), piece.begin(), piece.end());
    }
    ASSERT_EQ(w->CloseFile(), S_OK);
    const auto probed = ProbeStreams(ours);
    EXPECT_EQ(Value(probed, "streams.stream.0.sample_rate"), "96000");
    EXPECT_EQ(Value(probed, "streams.stream.0.codec_name"), std::string("pcm_") + c.pcm);
    const std::string decoded =
        Output("ffmpeg -v error -nostdin -i " + Quote(ours) + " -f " + c.pcm + " -c:a pcm_" + c.pcm + " -");
    EXPECT_TRUE(decoded == std::string(sound.begin(), sound.end())) << decoded.size() << " bytes decoded";
    const std::string theirs =
        MadeMovie("theirs.mov", "-f lavfi -i sine=r=96000:d=1 -ac " + std::to_string(c.channels) + " -c:a pcm_" + c.pcm);
    ASSERT_FALSE(theirs.empty());
    for (const std::string& path : {ours, theirs}) {
      SCOPED_TRACE(path);
      ComPtr<IQuickTimeFile3> r = Open(path);
      ASSERT_TRUE(r);
      std::string read;
      for (;;) {
        ComPtr<IUnknown> block;
        ASSERT_EQ(r->ReadAudio(250, block.put()), S_OK);
        if (!block) break;
        const std::vector<uint8_t> b = SoundOf(block.get());
        read.append(b.begin(), b.end());
      }
      EXPECT_TRUE(read == Oracle(path, "ffmpeg -v error -nostdin -i " + Quote(path) + " -f " + c.pcm + " -c:a pcm_" + c.pcm + " -"))
          << read.size() << " bytes read";
    }
  }
}

TEST_F(MovieWriter, AacDescriptionsInBothForms) {
  TempDir dir;
  QTWriter::CQTMediaDataFile media;
  ASSERT_TRUE(media.Open(dir.path() + "/media"));
  for (auto [fileType, size, version] : {std::tuple<LONG, uint32_t, uint16_t>{32, 36 + 51, 0}, {11, 52 + 115, 1}}) {
    QTWriter::CQTAudioTrack track(&media);
    ComPtr<IQXAudioFormat> aac = AudioFormat(QX_WAVE_AAC, 44100, 2, 16);
    aac->put_Bitrate(128000);
    track.SetFormat(aac.get());
    track.SetFileType(fileType);
    const std::vector<uint8_t> stbl = StblOf(track);
    const qxbytes::BeReader r(stbl.data(), stbl.size());
    EXPECT_EQ(r.U32(24), size) << fileType;
    EXPECT_EQ(r.U32(28), T("mp4a"));
    EXPECT_EQ(r.U16(24 + 16), version);
    // The AudioSpecificConfig behind the descriptors: LC, 44100 Hz, stereo.
    static constexpr uint8_t kTag5[] = {0x05, 0x80, 0x80, 0x80, 0x02};
    const auto at = std::search(stbl.begin(), stbl.end(), std::begin(kTag5), std::end(kTag5));
    ASSERT_NE(at, stbl.end());
    EXPECT_EQ(at[5], 0x12);
    EXPECT_EQ(at[6], 0x10);
  }
}

// An ADTS header of a frame of `payload` bytes, with its CRC when asked.
std::vector<uint8_t> AdtsFrame(size_t payload, bool crc) {
  std::vector<uint8_t> f = {0xFF, static_cast<uint8_t>(crc ? 0xF0 : 0xF1), 0x50, 0x80, 0, 0, 0xFC};
  if (crc) f.insert(f.end(), {0x12, 0x34});
  f.insert(f.end(), payload, 0xAB);
  return f;
}

TEST_F(MovieWriter, AacPacketsAreStoredWithoutTheirAdtsHeaders) {
  TempDir dir;
  QTWriter::CQTMediaDataFile media;
  ASSERT_TRUE(media.Open(dir.path() + "/media"));
  QTWriter::CQTAudioTrack track(&media);
  std::vector<uint8_t> data;
  std::vector<std::pair<size_t, size_t>> packets;
  for (auto [payload, crc] : {std::pair<size_t, bool>{243, false}, {243, false}, {231, true}}) {
    const auto f = AdtsFrame(payload, crc);
    packets.push_back({data.size(), f.size()});
    data.insert(data.end(), f.begin(), f.end());
  }
  std::vector<uint32_t> sizes;
  uint32_t common = 0;
  ASSERT_TRUE(track.StorePackets(data.data(), packets, 69.66, &sizes, &common, true));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{243, 243, 231}));
  EXPECT_EQ(common, 0u);
  ASSERT_EQ(track.Chunks().size(), 1u);
  EXPECT_EQ(track.Chunks()[0].size, 717u);
  EXPECT_EQ(track.Chunks()[0].samples, 3u);
  EXPECT_NEAR(track.Duration(), 69.66, 1e-9);

  // A packet that fails half way: those stored before it stay in a chunk.
  const auto good = AdtsFrame(100, false);
  std::vector<uint8_t> more = good;
  const auto empty = AdtsFrame(0, false);
  more.insert(more.end(), empty.begin(), empty.end());
  ASSERT_FALSE(track.StorePackets(more.data(), {{0, good.size()}, {good.size(), empty.size()}}, 40, &sizes, &common, true));
  EXPECT_EQ(sizes.size(), 4u);
  ASSERT_EQ(track.Chunks().size(), 1u) << "the stored packet follows the chunk";
  EXPECT_EQ(track.Chunks()[0].samples, 4u);
  EXPECT_EQ(track.Chunks()[0].size, 817u);
  EXPECT_EQ(media.Size(), 817u);
}

TEST(MovieWriterAtoms, DecoderConfigurationsHaveTheStandardValues) {
  struct Asc {
    uint32_t rate, channels;
    std::vector<uint8_t> config;
  };
  const Asc cases[] = {
      {44100, 2, {0x12, 0x10}},
      {45000, 1, {0x12, 0x08}},                    // index 4: the first rate not above it
      {48000, 8, {0x11, 0xB8}},                    // 7.1 is configuration 7
      {48000, 7, {0x11, 0xD8}},                    // 6.1 is configuration 11
      {6000, 1, {0x17, 0x80, 0x0B, 0xB8, 0x08}},  // index 15 and the rate itself
  };
  for (const Asc& c : cases)
    EXPECT_EQ(QTWriter::AudioSpecificConfig(2, c.rate, c.channels), c.config) << c.rate << " Hz, " << c.channels;
  EXPECT_EQ(QTWriter::LayoutTag(6, QTWriter::LayoutMask(6, 0)), 7995398u);
  EXPECT_EQ(QTWriter::LayoutTag(1, QTWriter::LayoutMask(1, 0)), 0u);

  // MPEG-4 visual: configurations of 30 and 200 bytes.
  for (auto [length, size] : {std::pair<size_t, size_t>{30, 67}, {200, 240}}) {
    std::vector<uint8_t> sample = {0, 0, 1, 0x20};
    sample.resize(length, 0x55);
    sample.insert(sample.end(), {0, 0, 1, 0xB6, 1, 2, 3, 4});
    auto atom = QTWriter::NewMpeg4VideoAtom();
    atom->OnSample(sample.data(), sample.size());
    EXPECT_TRUE(atom->IsValid());
    EXPECT_EQ(QTWriter::AtomSize(atom.get()), size) << length;
  }
  // H.264: an SPS of 12 bytes and a PPS of 4 give colr and a 35-byte avcC.
  std::vector<uint8_t> sample = {0, 0, 0, 12, 0x67, 0x42, 0xC0, 0x1E, 1, 2, 3, 4, 5, 6, 7, 8,
                                 0, 0, 0, 4,  0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 2, 0x65, 0x88};
  auto h264 = QTWriter::NewH264Atom();
  h264->OnSample(sample.data(), sample.size());
  EXPECT_TRUE(h264->IsValid());
  EXPECT_EQ(QTWriter::AtomSize(h264.get()), 53u);
  EXPECT_EQ(QTWriter::CQTMovieWriter::MakeTemporaryPath("/tmp/a.b/clip.mp4"), "/tmp/a.b/clip.~mp4");
  EXPECT_EQ(QTWriter::CQTMovieWriter::MakeTemporaryPath("/tmp/a.b/clip"), "") << "a '.' in a folder is not the extension";
  EXPECT_EQ(QTWriter::CQTMovieWriter::GetTitle("/v/clip.mp4"), u"clip");
  EXPECT_EQ(QTWriter::CQTMovieWriter::GetTitle("/v/.mp4"), u"Undefined");
  // The media data atom takes the 64-bit size once its size with the 8-byte header overflows.
  QTWriter::CQTMovieWriter empty;
  uint64_t start = 0;
  bool large = true;
  EXPECT_EQ(empty.MovieHeader(0xFFFFFFF7u, &start, &large).size(), 116u) << "moov with mvhd alone";
  EXPECT_FALSE(large);
  empty.MovieHeader(0xFFFFFFF8u, &start, &large);
  EXPECT_TRUE(large);
}


// ---- metadata ------------------------------------------------------------------------------------
ComPtr<IQXExtraData> Tags(const char16_t* title, LONG year) {
  ComPtr<IQXExtraData> tags;
  EXPECT_EQ(qxcom::CreateInstance(CLSID_CQXExtraData, &tags), S_OK);
  if (!tags) return {};
  qxcom::Bstr t(title);
  tags->put_Title(t.get());
  tags->put_Year(year);
  return tags;
}

// The size AtomicParsley gives the first atom of the type; 0 when it lists none.
uint64_t ListedSize(const std::string& path, const std::string& type) {
  std::istringstream lines(Output("AtomicParsley " + Quote(path) + " -T"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Atom " + type + " @");
    if (at == std::string::npos) continue;
    const size_t size = line.find("of size: ", at);
    return size == std::string::npos ? 0 : std::strtoull(line.c_str() + size + 9, nullptr, 10);
  }
  return 0;
}

TEST_F(MovieWriter, MetadataAndCoverReachFfprobe) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("AtomicParsley");
  TempDir dir;
  std::vector<std::string> written;
  // Title and year alone: the item list as the device expects it, 105 bytes.
  const std::string small = dir.path() + "/small.m4a";
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 52, small, &written, [](IQuickTimeFile3* w) {
    w->put_ExtraDataEnabled(VARIANT_TRUE);
    EXPECT_EQ(w->put_ExtraData(Tags(u"Song", 2009).get()), S_OK);
  }));
  EXPECT_EQ(ListedSize(small, "udta"), 105u);
  auto probed = ProbeStreams(small);
  EXPECT_EQ(Value(probed, "format.tags.title"), "Song");
  EXPECT_EQ(Value(probed, "format.tags.date"), "2009");

  // Every field, a cover, text beyond ASCII.
  const std::string full = dir.path() + "/full.m4v";
  written.clear();
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 51, full, &written, [&](IQuickTimeFile3* w) {
    ComPtr<IQXExtraData> tags = Tags(u"Titel \u00e4", 2010);
    qxcom::Bstr artist(u"Artist"), album(u"Album"), genre(u"Genre");
    tags->put_Artist(artist.get());
    tags->put_Album(album.get());
    tags->put_Genre(genre.get());
    tags->put_Track(7);
    const std::vector<uint8_t> png = ReadFile(Fx()["cover.png"]);
    ComPtr<IPictureDisp> picture;
    ASSERT_EQ(qxcom::CreateBitmapPicture(png.data(), png.size(), picture.put()), S_OK);
    tags->put_Picture(picture.get());
    w->put_ExtraDataEnabled(VARIANT_TRUE);
    EXPECT_EQ(w->put_ExtraData(tags.get()), S_OK);
  }));
  probed = ProbeStreams(full);
  EXPECT_EQ(Value(probed, "format.tags.title"), "Titel \xC3\xA4");
  EXPECT_EQ(Value(probed, "format.tags.artist"), "Artist");
  EXPECT_EQ(Value(probed, "format.tags.album"), "Album");
  EXPECT_EQ(Value(probed, "format.tags.genre"), "Genre");
  EXPECT_EQ(Value(probed, "format.tags.track"), "7");
  EXPECT_EQ(Value(probed, "format.tags.date"), "2010");
  // ffprobe lists the cover first: the item list stands before the tracks.
  EXPECT_EQ(Value(probed, "streams.stream.0.codec_name"), "mjpeg") << "the cover";
  EXPECT_EQ(Value(probed, "streams.stream.0.disposition.attached_pic"), "1");
  EXPECT_EQ(Value(probed, "streams.stream.0.width"), "32");
  EXPECT_EQ(Value(probed, "streams.stream.1.nb_frames"), std::to_string(written.size()));

  // Other file types, or metadata not enabled: no udta.
  const std::string plain = dir.path() + "/plain.mp4";
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 32, plain, &written, [](IQuickTimeFile3* w) {
    w->put_ExtraDataEnabled(VARIANT_TRUE);
    w->put_ExtraData(Tags(u"Song", 2009).get());
  }));
  EXPECT_EQ(ListedSize(plain, "udta"), 0u);
}

// Every text tag and the numbers, read back by ffprobe and by our reader: the album artist as
// the item other programs read ('aART'), track numbers the 16-bit field cannot hold left out
// rather than stored as another number.
TEST_F(MovieWriter, EveryTagReadsBackInFfprobeAndOurReader) {
  REQUIRE_FIXTURES();
  TempDir dir;
  using Put = HRESULT (IQXExtraData::*)(BSTR);
  using Get = HRESULT (IQXExtraData::*)(BSTR*);
  const struct {
    const char* probe;  // ffprobe's name; "" for an item ffmpeg does not read
    Put put;
    Get get;
    std::u16string value;
  } texts[] = {{"title", &IQXExtraData::put_Title, &IQXExtraData::get_Title, u"T\u00eftle \U0001D11E"},
               {"artist", &IQXExtraData::put_Artist, &IQXExtraData::get_Artist, u"Artist"},
               {"album", &IQXExtraData::put_Album, &IQXExtraData::get_Album, u"Album \u2603"},
               {"comment", &IQXExtraData::put_Comments, &IQXExtraData::get_Comments, u"Comments"},
               {"composer", &IQXExtraData::put_Composer, &IQXExtraData::get_Composer, u"Composer"},
               {"copyright", &IQXExtraData::put_Copyright, &IQXExtraData::get_Copyright, u"(c) 2026"},
               {"encoder", &IQXExtraData::put_EncodedBy, &IQXExtraData::get_EncodedBy, u"Encoder"},
               {"genre", &IQXExtraData::put_Genre, &IQXExtraData::get_Genre, u"Genre"},
               {"album_artist", &IQXExtraData::put_OriginalArtist, &IQXExtraData::get_OriginalArtist, u"Album Artist"},
               {"", &IQXExtraData::put_URL, &IQXExtraData::get_URL, u"http://example.invalid/x"}};
  // (track put, what ffprobe and our reader read: "" and 0 for none)
  const struct {
    LONG track;
    const char* probed;
    LONG read;
  } tracks[] = {{300, "300", 300}, {65536, "", 0}, {-1, "", 0}};
  for (const auto& c : tracks) {
    SCOPED_TRACE("track " + std::to_string(c.track));
    const std::string path = dir.path() + "/t" + std::to_string(c.track) + ".m4a";
    std::vector<std::string> written;
    ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 52, path, &written, [&](IQuickTimeFile3* w) {
      ComPtr<IQXExtraData> tags = Tags(u"", -7);
      for (const auto& t : texts) {
        qxcom::Bstr b(t.value.c_str());
        (tags.get()->*t.put)(b.get());
      }
      tags->put_Track(c.track);
      w->put_ExtraDataEnabled(VARIANT_TRUE);
      EXPECT_EQ(w->put_ExtraData(tags.get()), S_OK);
    }));
    const auto probed = ProbeStreams(path);
    ComPtr<IQuickTimeFile3> back = Open(path);
    ASSERT_TRUE(back);
    ComPtr<IUnknown> got;
    ASSERT_EQ(back->get_ExtraData(got.put()), S_OK);
    ComPtr<IQXExtraData> extra = got.As<IQXExtraData>();
    ASSERT_TRUE(extra);
    for (const auto& t : texts) {
      const std::string want = qxcom::Utf16ToUtf8(t.value);
      if (*t.probe) EXPECT_EQ(Value(probed, std::string("format.tags.") + t.probe), want) << t.probe;
      qxcom::Bstr b;
      EXPECT_EQ((extra.get()->*t.get)(b.out()), S_OK);
      EXPECT_EQ(b.utf8(), want) << "our reader, " << want;
    }
    EXPECT_EQ(Value(probed, "format.tags.date"), "-7");
    EXPECT_EQ(Value(probed, "format.tags.track"), c.probed);
    LONG year = 0, track = 0;
    extra->get_Year(&year);
    extra->get_Track(&track);
    EXPECT_EQ(year, -7);
    EXPECT_EQ(track, c.read);
  }
}

TEST_F(MovieWriter, ACoverThatDoesNotDecodeIsLeftOut) {
  REQUIRE_FIXTURES();
  QXTEST_REQUIRE_TOOL("AtomicParsley");
  // A picture holding a JPEG's headers that claim 16384 x 4096 pixels without their data: the
  // writer's decoding refuses it at once, and the file gets its tags without a cover.
  TempDir dir;
  const std::string out = dir.path() + "/tags.m4v";
  std::vector<std::string> written;
  ASSERT_TRUE(Remux(Fx()["h264_aac.mp4"], 51, out, &written, [](IQuickTimeFile3* w) {
    ComPtr<IQXExtraData> tags = Tags(u"Song", 2009);
    const std::vector<uint8_t> liar = CoverJpeg(16384, 4096, true);
    ComPtr<IPictureDisp> picture;
    ASSERT_EQ(qxcom::CreatePicture(liar.data(), liar.size(), 16384, 4096, picture.put()), S_OK);
    tags->put_Picture(picture.get());
    w->put_ExtraDataEnabled(VARIANT_TRUE);
    EXPECT_EQ(w->put_ExtraData(tags.get()), S_OK);
  }));
  EXPECT_EQ(ListedSize(out, "udta"), 105u) << "title and year alone";
  EXPECT_EQ(ListedSize(out, "covr"), 0u);
  EXPECT_EQ(Value(ProbeStreams(out), "format.tags.title"), "Song");
}

// ---- failed writes -------------------------------------------------------------------------------
// Runs the body in a child process whose files may not grow beyond `limit` bytes; its exit code.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

uint64_t MediaDataSize(const std::string& path) {
  const std::vector<uint8_t> file = ReadFile(path);
  for (const AtomNode& n : ParseAtoms(file.data(), file.size()))
    if (n.type == T("mdat")) return n.payload.size();
  return 0;
}

TEST_F(MovieWriter, FailedWritesLeaveTheDestinationAsItWas) {
  REQUIRE_FIXTURES();
  TempDir dir;
  const std::string source = Fx()["h264_aac.mp4"];
  std::vector<std::string> written;
  const std::string whole = dir.path() + "/whole.mp4";
  ASSERT_TRUE(Remux(source, 32, whole, &written));
  const uint64_t media = MediaDataSize(whole);
  ASSERT_GT(media, 20000u);

  const std::string destination = dir.path() + "/clip.mp4";
  const std::string temporary = dir.path() + "/clip.~mp4";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  // Writes every sample it can, then closes: 0 when closing reports the failure.
  auto write = [&]() -> int {
    ComPtr<IQuickTimeFile3> in = Open(source);
    if (!in) return 2;
    SetParam(in.get(), u"EditListEnabled", false);
    in->put_CompressedVideo(VARIANT_TRUE);
    ComPtr<IUnknown> format;
    in->get_videoFormat(format.put());
    ComPtr<IQuickTimeFile3> w = NewFile();
    w->put_FileType(32);
    w->put_videoFormat(format.get());
    w->put_CompressedVideo(VARIANT_TRUE);
    if (Create(w.get(), destination) != S_OK) return 3;
    for (;;) {
      ComPtr<IUnknown> frame;
      if (in->ReadVideo(frame.put()) != S_OK || !frame) break;
      w->WriteVideo(frame.get());
    }
    return w->CloseFile() == QX_E_CANNOT_CREATE_FILE ? 0 : 1;
  };
  // The media data does not fit; then it fits but the finished movie does not.
  for (rlim_t limit : {rlim_t{20000}, static_cast<rlim_t>(media + 64)}) {
    SCOPED_TRACE(limit);
    WriteFile(destination, old);
    std::error_code ec;
    fs::remove(temporary, ec);
    EXPECT_EQ(WithFileSizeLimit(limit, write), 0);
    EXPECT_EQ(ReadFile(destination), old) << "the user's file is untouched";
    EXPECT_FALSE(fs::exists(QTWriter::CQTMovieWriter::PartialPath(destination)));
    EXPECT_FALSE(fs::exists(temporary)) << "the media data is not left behind";
  }
}

TEST_F(MovieWriter, DestinationsThatCannotBeWritten) {
  TempDir dir;
  fs::create_directories(dir.path() + "/a.folder");
  struct Case {
    std::string path;
    HRESULT result;
  };
  // A folder cannot take the movie's place, whatever its name.
  const Case cases[] = {{dir.path() + "/a.folder/clip", S_FALSE},
                        {dir.path() + "/missing/clip.mp4", S_FALSE},
                        {dir.path() + "/a.folder", S_FALSE},
                        {dir.path() + "/a.folder/..", S_FALSE}};
  for (const Case& c : cases) {
    ComPtr<IQuickTimeFile3> w = NewFile();
    EXPECT_EQ(Create(w.get(), c.path), c.result) << c.path;
    LONG status = -1;
    w->get_Status(&status);
    EXPECT_EQ(status, QX_MOVIE_IDLE);
  }
  EXPECT_TRUE(fs::is_empty(dir.path() + "/a.folder")) << "nothing is left behind";
  // A track without a format cannot be written.
  ComPtr<IQuickTimeFile3> w = NewFile();
  w->put_CompressedVideo(VARIANT_TRUE);
  EXPECT_EQ(Create(w.get(), dir.path() + "/a.folder/clip.mp4"), QX_E_CANNOT_CREATE_FILE);
  // With a '.' in the folder, the temporary media data stays in the folder, named after the file.
  ComPtr<IQuickTimeFile3> ok = NewFile();
  ASSERT_EQ(ok->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
  ASSERT_EQ(ok->put_CompressedVideo(VARIANT_TRUE), S_OK);
  ASSERT_EQ(Create(ok.get(), dir.path() + "/a.folder/clip.mov"), S_OK);
  EXPECT_TRUE(fs::exists(dir.path() + "/a.folder/clip.~mov"));
  EXPECT_EQ(Create(ok.get(), dir.path() + "/a.folder/other.mov"), S_FALSE) << "one file at a time";
  ASSERT_EQ(ok->WriteVideo(CompressedFrame(0, 40, true).get()), S_OK);
  ASSERT_EQ(ok->CloseFile(), S_OK);
  EXPECT_FALSE(fs::exists(dir.path() + "/a.folder/clip.~mov"));
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(dir.path() + "/a.folder/clip.mov") + " -f null - 2>&1"), "");
}

// A sound format of no real layout (no rate, a rate beyond a megahertz, no channels or more than
// 64) cannot be described, and converting into it would make unbounded output: no file is made.
TEST_F(MovieWriter, SoundOfNoRealLayoutIsRefused) {
  TempDir dir;
  const std::pair<LONG, LONG> layouts[] = {{0, 2}, {-44100, 2}, {2000000000, 2}, {44100, 0}, {44100, 65}};
  for (const auto& [rate, channels] : layouts) {
    ComPtr<IQuickTimeFile3> w = NewFile();
    ASSERT_EQ(w->put_audioFormat(AudioFormat(QX_WAVE_PCM, rate, channels, 16).get()), S_OK);
    EXPECT_EQ(Create(w.get(), dir.path() + "/sound.mov"), S_FALSE) << rate << " Hz, " << channels;
    LONG status = -1;
    w->get_Status(&status);
    EXPECT_EQ(status, QX_MOVIE_IDLE);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Whatever stands under the temporary names (a link an intruder planted, a user's file, another
// writer's media data) is left alone: the writer makes new files of its own beside it.
TEST_F(MovieWriter, TemporaryFilesAreNewFilesOfTheirOwn) {
  TempDir dir;
  const std::string destination = dir.path() + "/clip.mp4";
  const std::string victim = dir.path() + "/victim.txt", users = dir.path() + "/clip.~mp4";
  const std::vector<uint8_t> keep = {'k', 'e', 'e', 'p'};
  auto writer = [&](IQuickTimeFile3* w) {
    EXPECT_EQ(w->put_FileType(32), S_OK);
    EXPECT_EQ(w->put_videoFormat(VideoFormat("jpeg", 25).get()), S_OK);
    EXPECT_EQ(w->put_CompressedVideo(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Create(w, destination), S_OK);
  };
  struct Planted {
    std::string link;  // a link to the victim, or empty
    bool usersFile;    // a file of the user's under the media data name
  };
  for (const Planted& p : {Planted{QTWriter::CQTMovieWriter::PartialPath(destination), false}, Planted{users, false},
                           Planted{"", true}}) {
    SCOPED_TRACE(p.link.empty() ? "user's file" : p.link);
    std::error_code ec;
    for (const std::string& f : {destination, users, QTWriter::CQTMovieWriter::PartialPath(destination)}) fs::remove(f, ec);
    WriteFile(victim, keep);
    if (!p.link.empty()) fs::create_symlink(victim, p.link);
    if (p.usersFile) WriteFile(users, keep);
    ComPtr<IQuickTimeFile3> w = NewFile();
    writer(w.get());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w->WriteVideo(CompressedFrame(i * 40.0, 40, true).get()), S_OK);
    ASSERT_EQ(w->CloseFile(), S_OK);
    EXPECT_EQ(ReadFile(victim), keep) << "the linked file is untouched";
    if (p.usersFile) EXPECT_EQ(ReadFile(users), keep) << "the user's file is untouched";
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(Value(ProbeStreams(destination), "streams.stream.0.nb_frames"), "3");
    // Only what stood there before remains beside the movie.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.path() != destination && e.path() != victim;
    EXPECT_EQ(files, p.link.empty() && !p.usersFile ? 0u : 1u);
  }
  // Two writers of one destination at once: each keeps its own media data, both movies are
  // whole, and the one closed last is the file.
  std::error_code ec;
  fs::remove(users, ec);
  ComPtr<IQuickTimeFile3> first = NewFile(), second = NewFile();
  writer(first.get());
  writer(second.get());
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(first->WriteVideo(CompressedFrame(i * 40.0, 40, true).get()), S_OK);
    ASSERT_EQ(second->WriteVideo(CompressedFrame(i * 40.0, 40, true).get()), S_OK);
  }
  ASSERT_EQ(second->WriteVideo(CompressedFrame(160, 40, true).get()), S_OK);
  EXPECT_EQ(first->CloseFile(), S_OK);
  EXPECT_EQ(Value(ProbeStreams(destination), "streams.stream.0.nb_frames"), "4");
  EXPECT_EQ(second->CloseFile(), S_OK);
  EXPECT_EQ(Value(ProbeStreams(destination), "streams.stream.0.nb_frames"), "5");
  EXPECT_EQ(Output("ffmpeg -v error -nostdin -i " + Quote(destination) + " -f null - 2>&1"), "");
}

}  // namespace
}  // namespace movietest
