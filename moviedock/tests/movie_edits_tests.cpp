// Edited copies of ffmpeg's movies made in the test: a compressed movie header, version-1
// headers, several sample descriptions in one track, time scales of 0, broken tables, protected
// entries; and truncated and corrupted files, which give the family's failure codes and never
// read outside a buffer.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>

#include "movie_test_support.h"
#include "reader/edit_tracks.h"
#include "reader/movie.h"
#include "reader/text_track.h"

namespace movietest {
namespace {

class MovieEdits : public MovieTest {
 protected:
  // The atoms of a fixture, to edit and write back.
  static std::vector<AtomNode> Atoms(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(Fx()[name]);
    return ParseAtoms(bytes.data(), bytes.size());
  }
  static AtomNode* Moov(std::vector<AtomNode>& atoms) {
    for (AtomNode& a : atoms)
      if (a.type == T("moov")) return &a;
    return nullptr;
  }
  std::string Write(const std::vector<AtomNode>& atoms, const std::string& name) {
    const std::string path = dir_ / name;
    WriteFile(path, WriteAtoms(atoms));
    return path;
  }
  HRESULT OpenResult(const std::string& path) {
    HRESULT hr = E_FAIL;
    Open(path, &hr);
    return hr;
  }
  // What a reader makes of a movie: per video and audio track its duration and the bytes of its
  // compressed frames (edit lists off) or its first decoded sound.
  struct Summary {
    LONG videoTracks = 0, audioTracks = 0;
    double videoDuration = 0, audioDuration = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<double> times;
    friend bool operator==(const Summary&, const Summary&) = default;
  };
  Summary Summarise(const std::string& path) {
    Summary s;
    ComPtr<IQuickTimeFile3> movie = Open(path);
    EXPECT_TRUE(movie) << path;
    if (!movie) return s;
    movie->get_videoTracksCount(&s.videoTracks);
    movie->get_audioTracksCount(&s.audioTracks);
    movie->get_videoDuration(&s.videoDuration);
    movie->get_audioDuration(&s.audioDuration);
    SetParam(movie.get(), u"EditListEnabled", false);
    movie->put_CompressedVideo(VARIANT_TRUE);
    for (;;) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      const Bytes b = DataOf(frame.get());
      s.frames.emplace_back(b.data, b.data + b.size);
      s.times.push_back(TimeOf(frame.get()));
    }
    return s;
  }
  TempDir dir_;
};

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())), Z_OK);
  out.resize(size);
  return out;
}

// A 'moov' whose header is compressed: cmov holding dcom and cmvd.
AtomNode CompressedMoov(const AtomNode& moov, uint32_t method, int32_t sizeChange, size_t cut) {
  std::vector<uint8_t> plain;
  WriteAtom(moov, &plain);
  std::vector<uint8_t> packed = Compress(plain);
  packed.resize(packed.size() - cut);
  std::vector<uint8_t> cmvd;
  qxbytes::BeAppender a(cmvd);
  a.U32(static_cast<uint32_t>(static_cast<int64_t>(plain.size()) + sizeChange));
  a.Bytes(packed);
  std::vector<uint8_t> dcom;
  qxbytes::BeAppender(dcom).U32(method);
  AtomNode cmov;
  cmov.type = T("cmov");
  cmov.container = true;
  cmov.children = {Leaf(T("dcom"), dcom), Leaf(T("cmvd"), cmvd)};
  AtomNode out;
  out.type = T("moov");
  out.container = true;
  out.children = {cmov};
  return out;
}

TEST_F(MovieEdits, CompressedMovieHeader) {
  REQUIRE_FIXTURES();
  const std::string name = "h264_aac_mdat_first.mp4";
  const Summary original = Summarise(Fx()[name]);
  ASSERT_FALSE(original.frames.empty());
  struct Case {
    const char* what;
    uint32_t method;
    int32_t sizeChange;
    size_t cut;
    HRESULT result;
  };
  const Case cases[] = {
      {"zlib", T("zlib"), 0, 0, S_OK},
      {"a larger size declared than there is", T("zlib"), 1000, 0, S_OK},
      {"another method", T("rle "), 0, 0, QX_E_NOT_QUICKTIME},
      {"a truncated stream", T("zlib"), 0, 12, QX_E_NOT_QUICKTIME},
      {"a size too small for the header", T("zlib"), -100, 0, QX_E_NOT_QUICKTIME},
      {"a size far beyond what the stream can hold", T("zlib"), 0x7FFF0000, 0, QX_E_NOT_QUICKTIME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AtomNode> atoms = Atoms(name);
    AtomNode* moov = Moov(atoms);
    ASSERT_TRUE(moov);
    *moov = CompressedMoov(*moov, c.method, c.sizeChange, c.cut);
    const std::string path = Write(atoms, "cmov.mov");
    ASSERT_EQ(OpenResult(path), c.result);
    if (c.result == S_OK) {
      EXPECT_TRUE(Summarise(path) == original);
    }
  }
}

// Version 1 of 'mvhd', 'tkhd', 'mdhd' and 'elst' with their 64-bit fields.
std::vector<uint8_t> Widen(uint32_t type, const std::vector<uint8_t>& v0) {
  const qxbytes::BeReader r(v0.data(), v0.size());
  std::vector<uint8_t> v1;
  qxbytes::BeAppender a(v1);
  a.U32(0x01000000u | (r.U32(0) & 0xFFFFFF));
  if (type == T("elst")) {
    const uint32_t n = r.U32(4);
    a.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
      a.U64(r.U32(8 + i * 12));
      a.U64(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.U32(12 + i * 12)))));
      a.U32(r.U32(16 + i * 12));
    }
    return v1;
  }
  a.U64(r.U32(4));  // creation
  a.U64(r.U32(8));  // modification
  size_t at = 12;
  if (type == T("tkhd")) {
    a.U32(r.U32(12));  // track ID
    a.U32(r.U32(16));
    at = 20;
  } else {
    a.U32(r.U32(12));  // time scale
    at = 16;
  }
  a.U64(r.U32(at));  // duration
  a.Bytes(std::span<const uint8_t>(v0).subspan(at + 4));
  return v1;
}

void WidenAll(AtomNode* node) {
  for (AtomNode& c : node->children) {
    if (c.container) {
      WidenAll(&c);
    } else if (c.type == T("mvhd") || c.type == T("tkhd") || c.type == T("mdhd") || c.type == T("elst")) {
      c.payload = Widen(c.type, c.payload);
    }
  }
}

TEST_F(MovieEdits, VersionOneHeadersGiveTheSameMovie) {
  REQUIRE_FIXTURES();
  const std::string name = "h264_aac_mdat_first.mp4";
  std::vector<AtomNode> atoms = Atoms(name);
  WidenAll(Moov(atoms));
  const std::string path = Write(atoms, "wide.mp4");
  const Summary wide = Summarise(path), original = Summarise(Fx()[name]);
  EXPECT_NEAR(original.videoDuration, 2000.0, 1.0);
  EXPECT_TRUE(wide == original);
  // The edit lists read alike too: the first decoded picture starts at 0 in both.
  for (const std::string& p : {path, Fx()[name]}) {
    ComPtr<IQuickTimeFile3> movie = Open(p);
    ASSERT_TRUE(movie);
    ComPtr<IUnknown> frame;
    ASSERT_EQ(movie->ReadVideo(frame.put()), S_OK);
    EXPECT_EQ(TimeOf(frame.get()), 0.0);
    EXPECT_NEAR(DurationOf(frame.get()), 40.0, 0.01);
  }
}

TEST_F(MovieEdits, SeveralDescriptionsReadAsOneTrack) {
  REQUIRE_FIXTURES();
  const std::string name = "raw_rgb.mov";
  std::vector<AtomNode> atoms = Atoms(name);
  AtomNode* stbl = Moov(atoms)->Path("trak/mdia/minf/stbl");
  ASSERT_TRUE(stbl);
  SplitDescriptions(stbl, 2);
  const std::string path = Write(atoms, "split.mov");
  QTReader::CQTMovie parts;
  ASSERT_EQ(parts.Open(path, false), QTReader::OpenResult::Opened);
  ASSERT_EQ(parts.VideoTracks().size(), 1u);
  EXPECT_NE(dynamic_cast<QTReader::CQTMultiVideoTrack*>(parts.VideoTracks()[0].get()), nullptr);

  auto pictures = [&](const std::string& p, double seek) {
    std::vector<std::pair<double, std::vector<uint8_t>>> out;
    ComPtr<IQuickTimeFile3> movie = Open(p);
    EXPECT_TRUE(movie);
    if (!movie) return out;
    if (seek >= 0) movie->Seek(seek);
    for (;;) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      const Bytes b = DataOf(frame.get());
      out.emplace_back(TimeOf(frame.get()), std::vector<uint8_t>(b.data, b.data + b.size));
    }
    return out;
  };
  const auto original = pictures(Fx()[name], -1), split = pictures(path, -1);
  ASSERT_EQ(original.size(), 5u);
  EXPECT_EQ(split, original);
  // A seek into the second part starts there, on the track's own time line.
  const auto late = pictures(path, 650);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_DOUBLE_EQ(late[0].first, 650.0);
  EXPECT_EQ(late[0].second, original[3].second);
}

// Two tracks of uncompressed sound whose first chunks share the movie's smallest offset (a
// muxer other than ffmpeg's may write that): each track reads the bytes its tables name, as
// ffmpeg decodes them, and not silence.
TEST_F(MovieEdits, ChunksSharingAnOffsetReadAsFfmpegReadsThem) {
  REQUIRE_FIXTURES();
  const std::string made = MadeMovie("two_tones.mov", "-f lavfi -i sine=frequency=440:sample_rate=24000:duration=1 "
                                                      "-f lavfi -i sine=frequency=660:sample_rate=24000:duration=1 "
                                                      "-map 0 -map 1 -c:a pcm_s16le");
  ASSERT_FALSE(made.empty());
  const std::vector<uint8_t> bytes = ReadFile(made);
  std::vector<AtomNode> atoms = ParseAtoms(bytes.data(), bytes.size());
  AtomNode* moov = Moov(atoms);
  ASSERT_TRUE(moov);
  AtomNode* first = moov->Path("trak/mdia/minf/stbl/stco", 0);
  AtomNode* second = moov->Path("trak/mdia/minf/stbl/stco", 1);
  ASSERT_TRUE(first && second);
  ASSERT_GE(first->payload.size(), 12u);
  ASSERT_GE(second->payload.size(), 12u);
  const uint32_t shared = qxbytes::BeReader(first->payload.data(), first->payload.size()).U32(8);
  qxbytes::BeWriter(second->payload.data(), second->payload.size()).U32(8, shared);
  const std::string path = Write(atoms, "shared.mov");
  ComPtr<IQuickTimeFile3> movie = Open(path);
  ASSERT_TRUE(movie);
  for (LONG track : {0, 1}) {
    SCOPED_TRACE(track);
    const std::string decoded = Output("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a:" +
                                       std::to_string(track) + " -f s16le -");
    ASSERT_EQ(decoded.size(), 48000u);
    ASSERT_EQ(movie->put_audioTrackNumber(track), S_OK);
    ASSERT_EQ(movie->Seek(0), S_OK);
    std::string sound;
    for (int guard = 0; guard < 1000; ++guard) {
      ComPtr<IUnknown> block;
      ASSERT_EQ(movie->ReadAudio(40, block.put()), S_OK);
      if (!block) break;
      const std::vector<uint8_t> s = SoundOf(block.get());
      sound.append(s.begin(), s.end());
    }
    EXPECT_EQ(sound.size(), decoded.size());
    EXPECT_TRUE(sound == decoded) << "the sound differs from ffmpeg's";
  }
}

// Seeks in every mode into a track of two descriptions (split at a key frame), behind ffmpeg's
// edit list and without it, land where they land in the same track of one description: the
// first picture, its time stamp and the track's time (which the sound follows) are the same.
// Times at each part's start, middle and last key frame, and just before the split.
TEST_F(MovieEdits, SeeksInSeveralDescriptionsLandAsInOne) {
  REQUIRE_FIXTURES();
  const std::string made = MadeMovie("mpeg4_closed_gops.mp4", Video(4, 10) + "-c:v mpeg4 -q:v 4 -bf 1 -g 5 -flags +cgop -sc_threshold 1000000000");
  ASSERT_FALSE(made.empty());
  const std::vector<Packet> packets = ProbePackets(made, 0, true);
  ASSERT_EQ(packets.size(), 40u);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < packets.size(); ++i)
    if (packets[i].key) keys.push_back(i);
  uint32_t split = keys.front();
  for (uint32_t k : keys)
    if (k <= 20) split = k;
  ASSERT_GT(split, 0u);
  const std::vector<uint8_t> bytes = ReadFile(made);
  std::vector<AtomNode> atoms = ParseAtoms(bytes.data(), bytes.size());
  AtomNode* stbl = Moov(atoms)->Path("trak/mdia/minf/stbl");
  ASSERT_TRUE(stbl);
  SplitDescriptions(stbl, split);
  const std::string path = Write(atoms, "split_keys.mp4");
  const double boundary = packets[split].dts;  // where the second part starts in media time
  struct Landing {
    double time = -1, stamp = -1;
    std::vector<uint8_t> picture;
    bool operator==(const Landing&) const = default;
  };
  auto land = [&](const std::string& file, bool edits, LONG mode, double t) {
    Landing l;
    ComPtr<IQuickTimeFile3> movie = Open(file);
    EXPECT_TRUE(movie);
    if (!movie) return l;
    SetParam(movie.get(), u"EditListEnabled", edits);
    movie->put_SeekMode(mode);
    movie->Seek(t);
    movie->get_videoCurrentTime(&l.time);
    ComPtr<IUnknown> frame;
    if (movie->ReadVideo(frame.put()) == S_OK && frame) {
      l.stamp = TimeOf(frame.get());
      l.picture = PictureBytes(frame.get());
    }
    return l;
  };
  std::vector<double> times = {0, boundary / 2, boundary - 10, boundary, boundary + 150, boundary + 900, 3950};
  for (uint32_t k : keys) times.push_back(packets[k].pts + 20);
  for (bool edits : {true, false}) {
    for (LONG mode : {0, 1, 2}) {
      for (double t : times) {
        SCOPED_TRACE(std::string(edits ? "edit list, " : "no edit list, ") + "mode " + std::to_string(mode) +
                     ", seek " + std::to_string(t));
        const Landing one = land(made, edits, mode, t), two = land(path, edits, mode, t);
        EXPECT_NEAR(two.time, one.time, 0.01);
        EXPECT_NEAR(two.stamp, one.stamp, 0.01);
        EXPECT_FALSE(one.picture.empty());
        EXPECT_TRUE(two.picture == one.picture) << "a different picture";
      }
    }
  }
}

// A movie time scale of 0 makes no movie; a media time scale of 0 spreads the track's duration
// (from its header, in the movie's scale) over its samples in proportion to their ticks, so
// every time is ffprobe's raw time scaled by track duration / sum of the sample durations.
TEST_F(MovieEdits, TimeScalesOfZeroSpreadTheTrackDuration) {
  REQUIRE_FIXTURES();
  const std::string name = "h264_aac_mdat_first.mp4";
  {
    std::vector<AtomNode> atoms = Atoms(name);
    AtomNode* mvhd = Moov(atoms)->Find("mvhd");
    qxbytes::BeWriter(mvhd->payload.data(), mvhd->payload.size()).U32(12, 0);
    EXPECT_EQ(OpenResult(Write(atoms, "movie-scale.mp4")), QX_E_NOT_QUICKTIME);
  }
  std::vector<AtomNode> atoms = Atoms(name);
  AtomNode* mvhd = Moov(atoms)->Find("mvhd");
  const double movieScale = qxbytes::BeReader(mvhd->payload.data(), mvhd->payload.size()).U32(12);
  auto trakMs = [&](int trak) {
    AtomNode* tkhd = Moov(atoms)->Path("trak/tkhd", trak);
    return qxbytes::BeReader(tkhd->payload.data(), tkhd->payload.size()).U32(20) * 1000.0 / movieScale;
  };
  for (int trak : {0, 1}) {
    AtomNode* mdhd = Moov(atoms)->Path("trak/mdia/mdhd", trak);
    ASSERT_TRUE(mdhd);
    qxbytes::BeWriter(mdhd->payload.data(), mdhd->payload.size()).U32(12, 0);
  }
  const std::string edited = Write(atoms, "media-scale.mp4");
  ComPtr<IQuickTimeFile3> movie = Open(edited);
  ASSERT_TRUE(movie);
  LONG audio = -1, video = -1;
  movie->get_audioTracksCount(&audio);
  movie->get_videoTracksCount(&video);
  EXPECT_EQ(audio, 1);
  EXPECT_EQ(video, 1);
  double audioDuration = 0;
  movie->get_audioDuration(&audioDuration);
  EXPECT_NEAR(audioDuration, trakMs(1), 0.01);
  ComPtr<IUnknown> sound;
  EXPECT_EQ(movie->ReadAudio(100.0, sound.put()), S_OK);
  EXPECT_TRUE(sound) << "the spread track decodes";

  const std::vector<Packet> raw = ProbePackets(Fx()[name], 0, true);
  ASSERT_FALSE(raw.empty());
  double ticks = 0;
  for (const Packet& p : raw) ticks += p.duration;
  const double factor = trakMs(0) / ticks;
  const Summary s = Summarise(edited);
  ASSERT_EQ(s.times.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) ASSERT_NEAR(s.times[i], raw[i].pts * factor, 0.01) << i;
}

// A fast media clock makes a bit rate beyond 32 bits: it is held at the largest value.
TEST_F(MovieEdits, ExtremeBitRatesAreClamped) {
  REQUIRE_FIXTURES();
  std::vector<AtomNode> atoms = Atoms("h264_aac_mdat_first.mp4");
  AtomNode* mdhd = Moov(atoms)->Path("trak/mdia/mdhd", 0);
  ASSERT_TRUE(mdhd);
  qxbytes::BeWriter(mdhd->payload.data(), mdhd->payload.size()).U32(12, 0x7FFFFFFF);
  ComPtr<IQuickTimeFile3> movie = Open(Write(atoms, "fast-clock.mp4"));
  ASSERT_TRUE(movie);
  ComPtr<IUnknown> format;
  ASSERT_EQ(movie->get_videoFormat(format.put()), S_OK);
  ComPtr<IQXVideoFormat> video = format.As<IQXVideoFormat>();
  ASSERT_TRUE(video);
  LONG bitrate = 0;
  video->get_Bitrate(&bitrate);
  EXPECT_EQ(bitrate, 2147483647);
}

TEST_F(MovieEdits, StructuralFaultsFailTheOpen) {
  REQUIRE_FIXTURES();
  const std::string name = "h264_aac_mdat_first.mp4";
  auto edited = [&](const std::function<void(AtomNode*)>& edit) {
    std::vector<AtomNode> atoms = Atoms(name);
    edit(Moov(atoms));
    return OpenResult(Write(atoms, "edited.mp4"));
  };
  // A 'trak' without 'stbl' fails the whole movie.
  EXPECT_EQ(edited([](AtomNode* moov) {
              AtomNode* minf = moov->Path("trak/mdia/minf", 1);
              std::erase_if(minf->children, [](const AtomNode& n) { return n.type == T("stbl"); });
            }),
            QX_E_NOT_QUICKTIME);
  // A movie with only a text track fails.
  {
    std::vector<AtomNode> atoms = Atoms("subtitles.mp4");
    AtomNode* moov = Moov(atoms);
    moov->children.erase(std::find_if(moov->children.begin(), moov->children.end(),
                                      [](const AtomNode& n) { return n.type == T("trak"); }));
    EXPECT_EQ(OpenResult(Write(atoms, "text-only.mp4")), QX_E_NOT_QUICKTIME);
  }
  // A sample-to-chunk entry naming a chunk past the chunk table fails the movie.
  EXPECT_EQ(edited([](AtomNode* moov) {
              AtomNode* stsc = moov->Path("trak/mdia/minf/stbl/stsc", 0);
              qxbytes::BeWriter(stsc->payload.data(), stsc->payload.size()).U32(20, 100000);
            }),
            QX_E_NOT_QUICKTIME);
  // A key-frame number past the samples fails the movie.
  EXPECT_EQ(edited([](AtomNode* moov) {
              AtomNode* stss = moov->Path("trak/mdia/minf/stbl/stss", 0);
              qxbytes::BeWriter(stss->payload.data(), stss->payload.size()).U32(8, 100000);
            }),
            QX_E_NOT_QUICKTIME);
  // Counts larger than their tables are bounded by the table's bytes: the movie still opens.
  EXPECT_EQ(edited([](AtomNode* moov) {
              for (const char* table : {"stts", "stsz", "stco", "ctts", "stsd"}) {
                AtomNode* a = moov->Path(std::string("trak/mdia/minf/stbl/") + table, 0);
                qxbytes::BeWriter(a->payload.data(), a->payload.size()).U32(table == std::string("stsz") ? 8 : 4, 0xFFFFFFF0u);
              }
            }),
            S_OK);
  // A sample description shorter than its 16-byte header gives no track; the sound remains.
  EXPECT_EQ(edited([](AtomNode* moov) {
              AtomNode* stsd = moov->Path("trak/mdia/minf/stbl/stsd", 0);
              qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(8, 12);
            }),
            S_OK);
}

TEST_F(MovieEdits, ProtectedEntriesAreReported) {
  REQUIRE_FIXTURES();
  std::vector<AtomNode> atoms = Atoms("h264_aac_mdat_first.mp4");
  AtomNode* moov = Moov(atoms);
  // The sound track alone, its entry marked as protected.
  moov->children.erase(std::find_if(moov->children.begin(), moov->children.end(),
                                    [](const AtomNode& n) { return n.type == T("trak"); }));
  AtomNode* stsd = moov->Path("trak/mdia/minf/stbl/stsd", 0);
  ASSERT_TRUE(stsd);
  qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(12, T("drms"));
  EXPECT_EQ(OpenResult(Write(atoms, "protected.mp4")), QX_E_PROTECTED_CONTENT);
}

// ---- tables that claim more than the file holds ------------------------------------------------
// A table atom's payload: version and flags 0, then the words.
std::vector<uint8_t> TableOf(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  qxbytes::BeAppender a(out);
  a.U32(0);
  for (uint32_t w : words) a.U32(w);
  return out;
}

// A table of `count` entries, each the same words.
std::vector<uint8_t> RepeatedTable(uint32_t count, const std::vector<uint32_t>& entry, std::vector<uint32_t> head = {}) {
  head.push_back(count);
  std::vector<uint8_t> out = TableOf(head);
  const std::vector<uint8_t> one = TableOf(entry);
  const size_t from = out.size(), each = one.size() - 4, total = from + size_t{count} * each;
  out.resize(total);
  if (count == 0) return out;
  std::copy(one.begin() + 4, one.end(), out.begin() + static_cast<ptrdiff_t>(from));
  // Doubling copies: tables of millions of entries are made quickly.
  for (size_t done = each; from + done < total; done *= 2) {
    const size_t n = std::min(done, total - from - done);
    std::memcpy(out.data() + from + done, out.data() + from, n);
  }
  return out;
}

struct SampleTables {
  std::vector<uint8_t> stts, stsz, stsc, stco;
};

// Replaces the tables of a 'trak''s 'stbl'; key frames, composition offsets and 64-bit chunk
// offsets go.
void SetTables(AtomNode* trak, const SampleTables& t) {
  AtomNode* stbl = trak->Path("mdia/minf/stbl");
  ASSERT_TRUE(stbl);
  std::erase_if(stbl->children, [](const AtomNode& n) {
    return n.type == T("stss") || n.type == T("ctts") || n.type == T("co64") || n.type == T("stts") ||
           n.type == T("stsz") || n.type == T("stsc") || n.type == T("stco");
  });
  stbl->children.push_back(Leaf(T("stts"), t.stts));
  stbl->children.push_back(Leaf(T("stsz"), t.stsz));
  stbl->children.push_back(Leaf(T("stsc"), t.stsc));
  stbl->children.push_back(Leaf(T("stco"), t.stco));
}

// The file offset of the 'mdat' payload when the atoms are written again, and that atom.
AtomNode* MediaData(std::vector<AtomNode>& atoms, uint32_t* payloadStart) {
  uint32_t at = 0;
  for (AtomNode& a : atoms) {
    if (a.type == T("mdat")) {
      *payloadStart = at + 8;
      return &a;
    }
    std::vector<uint8_t> bytes;
    WriteAtom(a, &bytes);
    at += static_cast<uint32_t>(bytes.size());
  }
  return nullptr;
}

// The 'trak's of a movie whose media header is of the type ('vmhd', 'smhd', 'nmhd').
AtomNode* TrakWith(AtomNode* moov, uint32_t mediaHeader) {
  for (AtomNode& t : moov->children) {
    if (t.type != T("trak")) continue;
    AtomNode* minf = t.Path("mdia/minf");
    if (!minf) continue;
    for (const AtomNode& c : minf->children)
      if (c.type == mediaHeader) return &t;
  }
  return nullptr;
}

// Movies whose tables name more samples or chunks, or more text, than the file can hold: the
// open refuses them (the measured cases, at the size that shows the bound), and the same kind
// of tables within the file's bytes still open.
TEST_F(MovieEdits, TablesBeyondTheFileRefuseTheOpen) {
  REQUIRE_FIXTURES();
  constexpr uint32_t kMany = 1u << 24, kWithin = 100000;
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(std::vector<AtomNode>&, AtomNode* moov, uint32_t mediaStart)> edit;
    bool compress;
    size_t padTo;  // a 'free' atom after the header makes the file this large
    HRESULT result;
  };
  const Case cases[] = {
      // Its header expands to more than the tables of as many samples as a movie may have.
      {"2^24 sample sizes in a compressed header", "h264_aac_mdat_first.mp4",
       [](std::vector<AtomNode>&, AtomNode* moov, uint32_t start) {
         SetTables(TrakWith(moov, T("vmhd")), {TableOf({1, kMany, 1}), RepeatedTable(kMany, {100}, {0}),
                                               TableOf({1, 1, kMany, 1}), TableOf({1, start})});
       },
       true, 0, QX_E_NOT_QUICKTIME},
      {"three such tracks", "h264_aac_mdat_first.mp4",
       [](std::vector<AtomNode>&, AtomNode* moov, uint32_t start) {
         AtomNode* video = TrakWith(moov, T("vmhd"));
         SetTables(video, {TableOf({1, kMany / 8, 1}), RepeatedTable(kMany / 8, {100}, {0}),
                           TableOf({1, 1, kMany / 8, 1}), TableOf({1, start})});
         const AtomNode copy = *video;
         moov->children.push_back(copy);
         moov->children.push_back(copy);
       },
       true, 0, QX_E_NOT_QUICKTIME},
      {"a sound track of a million chunks in chunk mode", "h264_aac_mdat_first.mp4",
       [](std::vector<AtomNode>&, AtomNode* moov, uint32_t start) {
         SetTables(TrakWith(moov, T("smhd")), {TableOf({1, 1u << 20, 1}), TableOf({1, 1u << 20}),
                                               TableOf({1, 1, 1, 1}), RepeatedTable(1u << 20, {start})});
       },
       true, 0, QX_E_NOT_QUICKTIME},
      {"twenty video tracks of uniform size 1 in a 1 MB file", "h264_aac_mdat_first.mp4",
       [](std::vector<AtomNode>&, AtomNode* moov, uint32_t start) {
         AtomNode* video = TrakWith(moov, T("vmhd"));
         SetTables(video, {TableOf({1, kMany, 1}), TableOf({1, kMany}), TableOf({1, 1, kMany, 1}), TableOf({1, start})});
         const AtomNode copy = *video;
         for (int i = 1; i < 20; ++i) moov->children.push_back(copy);
       },
       false, 1u << 20, QX_E_NOT_QUICKTIME},
      {"one such track of fewer samples than the file has bytes", "h264_aac_mdat_first.mp4",
       [](std::vector<AtomNode>&, AtomNode* moov, uint32_t start) {
         SetTables(TrakWith(moov, T("vmhd")), {TableOf({1, kWithin, 1}), TableOf({1, kWithin}),
                                               TableOf({1, 1, kWithin, 1}), TableOf({1, start})});
       },
       false, 1u << 18, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AtomNode> atoms = Atoms(c.fixture);
    uint32_t start = 0;
    ASSERT_TRUE(MediaData(atoms, &start));
    AtomNode* moov = Moov(atoms);
    ASSERT_TRUE(moov);
    c.edit(atoms, moov, start);
    if (c.compress) *moov = CompressedMoov(*moov, T("zlib"), 0, 0);
    std::vector<uint8_t> bytes = WriteAtoms(atoms);
    if (bytes.size() + 8 < c.padTo) {
      std::vector<AtomNode> pad = {Leaf(T("free"), std::vector<uint8_t>(c.padTo - bytes.size() - 8))};
      const std::vector<uint8_t> more = WriteAtoms(pad);
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    const std::string path = dir_ / "large-tables.mp4";
    WriteFile(path, bytes);
    ASSERT_EQ(OpenResult(path), c.result) << bytes.size() << " bytes";
    if (c.result != S_OK) continue;
    QTReader::CQTMovie movie;
    ASSERT_EQ(movie.Open(path, false), QTReader::OpenResult::Opened);
    ASSERT_FALSE(movie.VideoTracks().empty());
    auto* video = dynamic_cast<QTReader::CQTTrack*>(movie.VideoTracks()[0].get());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->SampleCount(), kWithin);
  }
}

// Text samples that name the same bytes of the file many times: within what the file holds they
// are read, each as it stands; beyond it the texts past what it holds are left out and counted,
// and the movie opens (unless it has more samples than bytes).
TEST_F(MovieEdits, TextSamplesOverOnePayload) {
  REQUIRE_FIXTURES();
  struct Case {
    const char* what;
    uint32_t samples;
    std::vector<uint8_t> payload;
    bool compress;
    bool cut;  // more text than the file holds: only the first texts are kept
    HRESULT result = S_OK;
  };
  std::vector<uint8_t> large = {0xFF, 0xFF};
  large.resize(2 + 0xFFFF, 'A');
  const std::vector<uint8_t> hello = {0, 5, 'H', 'e', 'l', 'l', 'o'};
  const Case cases[] = {
      {"16,000 samples over 64 KB, compressed header", 16000, large, true, true},
      // More samples than the file has bytes: the sample tables themselves are refused.
      {"a million samples over 64 KB, compressed header", 1000000, large, true, true, QX_E_NOT_QUICKTIME},
      {"16,000 samples over 64 KB", 16000, large, false, true},
      {"2,000 samples over one short text", 2000, hello, false, false},
      {"2,000 samples over one short text, compressed header", 2000, hello, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AtomNode> atoms = Atoms("subtitles.mp4");
    uint32_t start = 0;
    AtomNode* mdat = MediaData(atoms, &start);
    ASSERT_TRUE(mdat);
    const uint32_t at = start + static_cast<uint32_t>(mdat->payload.size());
    mdat->payload.insert(mdat->payload.end(), c.payload.begin(), c.payload.end());
    AtomNode* moov = Moov(atoms);
    AtomNode* text = TrakWith(moov, T("nmhd"));
    ASSERT_TRUE(text);
    const auto size = static_cast<uint32_t>(c.payload.size());
    SetTables(text, {TableOf({1, c.samples, 10}), RepeatedTable(c.samples, {size}, {0}), TableOf({1, 1, 1, 1}),
                     RepeatedTable(c.samples, {at})});
    if (c.compress) *moov = CompressedMoov(*moov, T("zlib"), 0, 0);
    const std::string path = Write(atoms, "many-texts.mp4");
    ASSERT_EQ(OpenResult(path), c.result);
    if (c.result != S_OK) continue;
    QTReader::CQTMovie movie;
    ASSERT_EQ(movie.Open(path, false), QTReader::OpenResult::Opened);
    ASSERT_EQ(movie.TextTracks().size(), 1u);
    QTReader::CQTTextTrack* track = movie.TextTracks()[0]->Text();
    ASSERT_TRUE(track);
    const auto& items = track->Items();
    EXPECT_EQ(items.size() + movie.DroppedTexts(), c.samples);
    if (c.cut) {
      EXPECT_LT(items.size(), c.samples);
      EXPECT_LE(items.size() * size, fs::file_size(path)) << "no more text read than the file holds";
      EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](const auto& i) { return i.text.size() == 0xFFFF; }));
    } else {
      EXPECT_EQ(movie.DroppedTexts(), 0u);
      EXPECT_TRUE(std::all_of(items.begin(), items.end(), [](const auto& i) { return i.text == u"Hello"; }));
    }
    EXPECT_FALSE(movie.VideoTracks().empty()) << "the picture stays";
  }
}

// Reads every track to its end; the results a reader may give for a damaged file.
void ReadEverything(IQuickTimeFile3* movie, bool compressed, int* failures) {
  if (compressed) movie->put_CompressedVideo(VARIANT_TRUE);
  for (int i = 0; i < 2000; ++i) {
    ComPtr<IUnknown> frame;
    const HRESULT hr = movie->ReadVideo(frame.put());
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE || hr == QX_E_NOT_QUICKTIME) << std::hex << hr;
    if (hr == QX_E_NOT_QUICKTIME) ++*failures;
    if (hr != QX_E_NOT_QUICKTIME && !frame) break;
  }
  for (int i = 0; i < 2000; ++i) {
    ComPtr<IUnknown> block;
    const HRESULT hr = movie->ReadAudio(100, block.put());
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    if (!block) break;
  }
}

// A file cut short in its media data opens; a sample cut short is a failure of ReadVideo, not
// the end of the track, and reading goes on past it. Cut in its header it is no movie.
TEST_F(MovieEdits, TruncatedFiles) {
  REQUIRE_FIXTURES();
  const std::vector<uint8_t> whole = ReadFile(Fx()["h264_aac.mp4"]);
  std::vector<AtomNode> atoms = ParseAtoms(whole.data(), whole.size());
  size_t mdat = 0, at = 0;
  for (const AtomNode& a : atoms) {
    if (a.type == T("mdat")) mdat = at;
    std::vector<uint8_t> bytes;
    WriteAtom(a, &bytes);
    at += bytes.size();
  }
  ASSERT_GT(mdat, 0u);
  const std::vector<Packet> video = ProbePackets(Fx()["h264_aac.mp4"], 0, true);
  for (const double fraction : {0.05, 0.3, 0.6, 0.9, 0.99}) {
    SCOPED_TRACE(fraction);
    const size_t cut = static_cast<size_t>(static_cast<double>(whole.size()) * fraction);
    const std::string path = dir_ / "cut.mp4";
    WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
    HRESULT hr = E_FAIL;
    ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
    if (cut <= mdat) {
      EXPECT_EQ(hr, QX_E_NOT_QUICKTIME);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    int failures = 0;
    ReadEverything(movie.get(), true, &failures);
    // Each sample the cut runs through or leaves out is a failure, then the track ends.
    const auto missing = std::count_if(video.begin(), video.end(), [&](const Packet& p) { return p.pos + p.size > cut; });
    EXPECT_EQ(failures, missing);
    movie = Open(path);
    ASSERT_TRUE(movie);
    ReadEverything(movie.get(), false, &failures);
  }
}

TEST_F(MovieEdits, CorruptedFilesNeverCrash) {
  REQUIRE_FIXTURES();
  std::mt19937 random(20240615);
  for (const char* name : {"h264_aac.mp4", "pcm_sowt.mov", "subtitles.mp4", "tagged.mp4", "raw_2vuy.mov"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = ReadFile(Fx()[name]);
    // The header atoms are what the reader parses: damage bytes there.
    const auto moov = std::search(whole.begin(), whole.end(), std::begin("moov"), std::end("moov") - 1);
    ASSERT_NE(moov, whole.end());
    const size_t from = static_cast<size_t>(moov - whole.begin());
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> bytes = whole;
      std::uniform_int_distribution<size_t> where(from, std::min(bytes.size() - 1, from + 4000));
      for (int k = 0; k < 1 + round; ++k) bytes[where(random)] ^= static_cast<uint8_t>(1u << (random() % 8));
      const std::string path = dir_ / "damaged";
      WriteFile(path, bytes);
      HRESULT hr = E_FAIL;
      ComPtr<IQuickTimeFile3> movie = Open(path, &hr);
      ASSERT_TRUE(hr == S_OK || hr == QX_E_NOT_QUICKTIME || hr == QX_E_PROTECTED_CONTENT) << std::hex << hr;
      if (!movie) continue;
      LONG texts = 0;
      movie->get_dataTracksCount(&texts);
      if (texts) movie->put_dataTrackNumber(0);
      ComPtr<IUnknown> extra;
      movie->get_ExtraData(extra.put());
      int failures = 0;
      ReadEverything(movie.get(), round % 2 == 0, &failures);
      movie->Seek(500);
      ReadEverything(movie.get(), false, &failures);
    }
  }
}

// ---- counts that cost time ----------------------------------------------------------------------
// `count` sample descriptions of type 0 (16 bytes each, taking the format of the one before)
// after the video track's own; without its edit list, reading runs into every description.
void AddEmptyDescriptions(AtomNode* moov, uint32_t count) {
  AtomNode* trak = TrakWith(moov, T("vmhd"));
  ASSERT_TRUE(trak);
  std::erase_if(trak->children, [](const AtomNode& n) { return n.type == T("edts"); });
  AtomNode* stsd = trak->Path("mdia/minf/stbl/stsd");
  ASSERT_TRUE(stsd);
  const uint32_t entries = qxbytes::BeReader(stsd->payload.data(), stsd->payload.size()).U32(4);
  qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(4, entries + count);
  std::vector<uint8_t> empty(16, 0);
  empty[3] = 16;
  for (uint32_t i = 0; i < count; ++i) stsd->payload.insert(stsd->payload.end(), empty.begin(), empty.end());
}

// `count` more 'text' descriptions in the chapter track, which names the video track in a
// chapter reference of its own, so that each of its text tracks looks for chapters.
void AddTextDescriptions(AtomNode* moov, uint32_t count) {
  AtomNode* text = TrakWith(moov, T("gmhd"));
  ASSERT_TRUE(text);
  AtomNode* stsd = text->Path("mdia/minf/stbl/stsd");
  ASSERT_TRUE(stsd);
  const uint32_t entries = qxbytes::BeReader(stsd->payload.data(), stsd->payload.size()).U32(4);
  qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(4, entries + count);
  std::vector<uint8_t> entry;
  qxbytes::BeAppender e(entry);
  e.U32(16);
  e.U32(T("text"));
  e.U32(0);
  e.U16(0);
  e.U16(1);
  for (uint32_t i = 0; i < count; ++i) stsd->payload.insert(stsd->payload.end(), entry.begin(), entry.end());
  std::vector<uint8_t> chap;
  qxbytes::BeAppender c(chap);
  c.U32(12);
  c.U32(T("chap"));
  c.U32(1);
  text->children.insert(text->children.begin() + 1, Leaf(T("tref"), chap));
}

// An edit list of `count` empty edits of one tick each, then the whole media.
void AddEmptyEdits(AtomNode* moov, uint32_t count) {
  AtomNode* trak = TrakWith(moov, T("vmhd"));
  ASSERT_TRUE(trak && trak->Find("tkhd"));
  const std::vector<uint8_t>& tkhd = trak->Find("tkhd")->payload;
  const uint32_t duration = qxbytes::BeReader(tkhd.data(), tkhd.size()).U32(20);
  std::vector<uint8_t> elst;
  qxbytes::BeAppender a(elst);
  a.U32(0);
  a.U32(count + 1);
  for (uint32_t i = 0; i < count; ++i) {
    a.U32(1);
    a.U32(0xFFFFFFFF);
    a.U32(0x10000);
  }
  a.U32(duration);
  a.U32(0);
  a.U32(0x10000);
  std::erase_if(trak->children, [](const AtomNode& n) { return n.type == T("edts"); });
  AtomNode edts;
  edts.type = T("edts");
  edts.container = true;
  edts.children = {Leaf(T("elst"), elst)};
  trak->children.insert(trak->children.begin() + 1, edts);
}

// What opening a movie and reading its pictures to the end gives, and the processor time it took.
struct Reading {
  std::vector<std::pair<double, double>> times;  // time stamp, duration
  std::vector<std::vector<uint8_t>> pictures;
  double seconds = 0;
};

class MovieCounts : public MovieEdits {
 protected:
  Reading ReadPictures(const std::string& path) {
    Reading r;
    const std::clock_t start = std::clock();
    ComPtr<IQuickTimeFile3> movie = Open(path);
    EXPECT_TRUE(movie) << path;
    for (int i = 0; movie && i < 200000; ++i) {
      ComPtr<IUnknown> frame;
      if (movie->ReadVideo(frame.put()) != S_OK || !frame) break;
      r.times.emplace_back(TimeOf(frame.get()), DurationOf(frame.get()));
      r.pictures.push_back(PictureBytes(frame.get()));
    }
    movie.Reset();
    r.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return r;
  }
  std::string Shape(const char* fixture, void (*add)(AtomNode*, uint32_t), uint32_t count) {
    std::vector<AtomNode> atoms = Atoms(fixture);
    add(Moov(atoms), count);
    return Write(atoms, "shape-" + std::to_string(count) + "-" + fixture);
  }
};

// Tables with many entries read in time that grows with their count, not its square: ten times
// the entries take less than twenty times as long (a square would take a hundred; processor
// time, with a floor for readings too short to measure), and each shape reads as the movie it
// was made from.
TEST_F(MovieCounts, TenTimesTheEntriesTakeAboutTenTimesAsLong) {
  REQUIRE_FIXTURES();
  constexpr uint32_t kCount = 3000;
  struct Case {
    const char* what;
    const char* fixture;
    void (*add)(AtomNode*, uint32_t);
  };
  const Case cases[] = {
      {"sample descriptions of type 0", "raw_rgb.mov", AddEmptyDescriptions},
      {"text descriptions of a track with a chapter reference", "chapters.mp4", AddTextDescriptions},
      {"empty edits", "raw_rgb.mov", AddEmptyEdits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading original = ReadPictures(Fx()[c.fixture]);
    ASSERT_FALSE(original.pictures.empty());
    const Reading once = ReadPictures(Shape(c.fixture, c.add, kCount));
    const Reading tenfold = ReadPictures(Shape(c.fixture, c.add, 10 * kCount));
    EXPECT_LT(tenfold.seconds, 20 * std::max(once.seconds, 0.02)) << once.seconds << " s for " << kCount;
    if (c.add == AddEmptyEdits) {
      // The empty edits show the first picture once, for their whole time; the media follows.
      ASSERT_EQ(once.pictures.size(), original.pictures.size() + 1);
      EXPECT_EQ(once.times[0], std::make_pair(0.0, double{kCount}));
      EXPECT_EQ(once.pictures[0], original.pictures[0]);
      for (size_t i = 0; i < original.pictures.size(); ++i) {
        EXPECT_EQ(once.pictures[i + 1], original.pictures[i]) << i;
        EXPECT_NEAR(once.times[i + 1].first, original.times[i].first + kCount, 1e-6) << i;
      }
    } else {
      EXPECT_EQ(once.pictures, original.pictures);
      EXPECT_EQ(once.times, original.times);
    }
  }
  // The chapters stay those of the chapter track, which reads as one text track.
  QTReader::CQTMovie movie;
  ASSERT_EQ(movie.Open(Shape("chapters.mp4", AddTextDescriptions, kCount), false), QTReader::OpenResult::Opened);
  EXPECT_EQ(movie.TextTracks().size(), 1u);
  ASSERT_EQ(movie.VideoTracks().size(), 1u);
  std::vector<QTReader::CQTTimedText> chapters;
  movie.VideoTracks()[0]->Chapters().GetChapters(&chapters);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].text, u"Opening");
}

// Copies of a video description each make a track, of which a movie may have 1024: one more
// refuses the open. The copies without samples play nothing; the movie reads as before.
TEST_F(MovieCounts, TracksOfOneMovieAreBounded) {
  REQUIRE_FIXTURES();
  const Reading original = ReadPictures(Fx()["raw_rgb.mov"]);
  for (const uint32_t descriptions : {1024u, 1025u}) {
    SCOPED_TRACE(descriptions);
    std::vector<AtomNode> atoms = Atoms("raw_rgb.mov");
    AtomNode* stsd = Moov(atoms)->Path("trak/mdia/minf/stbl/stsd");
    ASSERT_TRUE(stsd);
    const qxbytes::BeReader r(stsd->payload.data(), stsd->payload.size());
    ASSERT_EQ(r.U32(4), 1u);
    const std::vector<uint8_t> entry(stsd->payload.begin() + 8, stsd->payload.begin() + 8 + r.U32(8));
    qxbytes::BeWriter(stsd->payload.data(), stsd->payload.size()).U32(4, descriptions);
    for (uint32_t i = 1; i < descriptions; ++i) stsd->payload.insert(stsd->payload.end(), entry.begin(), entry.end());
    const std::string path = Write(atoms, "copies.mov");
    if (descriptions > 1024) {
      EXPECT_EQ(OpenResult(path), QX_E_NOT_QUICKTIME);
      continue;
    }
    const Reading copies = ReadPictures(path);
    EXPECT_EQ(copies.pictures, original.pictures);
    EXPECT_EQ(copies.times, original.times);
  }
}

}  // namespace
}  // namespace movietest
