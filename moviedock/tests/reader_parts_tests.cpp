// The reader's inner parts on bytes made in the test: stream readers and atom headers, the
// decoder configuration and ADTS header, text samples and the settings text, metadata items,
// the key-frame search and the bytes of a chunk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qxbytes/bytes.h"
#include "qx/wave_format.h"
#include "reader/atoms.h"
#include "reader/decoder_config.h"
#include "reader/metadata.h"
#include "reader/sample_tables.h"
#include "reader/stream_reader.h"
#include "reader/text_track.h"

namespace {

using namespace QTReader;
using StreamReader::CFileStreamReader;
using StreamReader::CMemoryStreamReader;
using StreamReader::CStreamWraperReader;

// Byte i holds i modulo 256, so a value read back tells the position it came from.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// A window made over another window is re-based on the underlying reader instead of chaining to
// it. The ranges are cut to what is there: 100 bytes asked for at 50 of 120 leave 70, and the
// inner window starts at 16 + 8 = 24 with 64 - 8 = 56 bytes.
TEST(StreamReaders, WindowsClampAndNeverNest) {
  CMemoryStreamReader base(Counting(120));
  CStreamWraperReader window(&base, 50, 100);
  EXPECT_EQ(window.Size(), 70u);
  CStreamWraperReader outer(&base, 16, 64);
  CStreamWraperReader inner(&outer, 8, 100);
  EXPECT_EQ(inner.Inner(), &base);
  EXPECT_EQ(inner.Offset(), 24u);
  EXPECT_EQ(inner.Size(), 56u) << "no further than the window it is made over";
  EXPECT_EQ(inner.ReadByte(), 24);
  inner.Seek(53);
  EXPECT_EQ(inner.ReadBE32(), 0u) << "3 bytes left";
  EXPECT_EQ(inner.Position(), inner.Size());
  // Offset 4 in the window is byte 28 of the base, hence 0x1C 0x1D. The read leaves the position
  // at 6, so the skip by -2 lands on 4 and the one by -100 stops at 0.
  inner.Seek(4);
  EXPECT_EQ(inner.ReadBE16(), 0x1C1Du);
  EXPECT_EQ(inner.Skip(-2), 4u);
  EXPECT_EQ(inner.Skip(-100), 0u);
}

TEST(StreamReaders, FileReaderSeeksAndReads) {
  char path[] = "/tmp/clipwave-reader-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::vector<uint8_t> bytes = Counting(CFileStreamReader::kBufferSize + 300000);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  CFileStreamReader file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Seek(bytes.size() + 10), bytes.size());
  file.Seek(4);
  EXPECT_EQ(file.Skip(-10), 0u);
  // Reads across fills, back and forth, and one larger than the buffer.
  std::vector<uint8_t> got(200000);
  for (uint64_t at : {uint64_t{0}, uint64_t{70000}, uint64_t{65530}, uint64_t{3000000}, uint64_t{10}}) {
    file.Seek(at);
    ASSERT_EQ(file.Read(got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<ptrdiff_t>(at))) << at;
  }
  std::vector<uint8_t> large(CFileStreamReader::kBufferSize + 1000);
  file.Seek(5);
  ASSERT_EQ(file.Read(large.data(), large.size()), large.size());
  EXPECT_TRUE(std::equal(large.begin(), large.end(), bytes.begin() + 5));
  file.Seek(bytes.size() - 3);
  EXPECT_EQ(file.ReadBE32(), 0u);
  EXPECT_FALSE(CFileStreamReader().Open("/nonexistent/file"));
  std::remove(path);
}

// Only regular files open; a named pipe is refused at once instead of holding the open until
// something writes to it.
TEST(StreamReaders, OnlyRegularFilesOpen) {
  char dir[] = "/tmp/clipwave-reader-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string fifo = std::string(dir) + "/pipe.mov";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CFileStreamReader().Open(dir)) << "a folder";
  // -1 means that the open has not returned yet, 1 that it succeeded and 0 that it was refused.
  // The value is atomic because this thread polls it while the other one writes it.
  std::atomic<int> opened{-1};
  // A blocking open of a pipe without a writer would not return, so it runs in its own thread, and
  // the loop below gives it up to 200 x 10 ms = 2 s.
  std::thread open([&] { opened = CFileStreamReader().Open(fifo) ? 1 : 0; });
  for (int i = 0; i < 200 && opened < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool waited = opened < 0;
  if (waited) close(::open(fifo.c_str(), O_WRONLY));  // lets the waiting open go on
  // The thread captured opened and fifo by reference, so it has to end before they go away. A
  // stuck open was released just above, or this join would wait for good.
  open.join();
  EXPECT_FALSE(waited) << "the open waited for a writer";
  EXPECT_EQ(opened, 0);
  std::remove(fifo.c_str());
  rmdir(dir);
}

TEST(Atoms, HeaderSizes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t payload;
  };
  // A 32-bit size of 1 means that a 64-bit size follows, and the header then takes 16 bytes: 15 is
  // refused and 16 leaves no payload. In the short form the limit is 8. Size 0 runs to the end of
  // the reader, here 11 - 8 = 3 bytes, and the last case has only 6 of the 8 header bytes.
  const Case cases[] = {
      {{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15}, false, 0},
      {{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 16}, true, 0},
      {{0, 0, 0, 7, 'f', 'r', 'e', 'e'}, false, 0},
      {{0, 0, 0, 8, 'f', 'r', 'e', 'e'}, true, 0},
      {{0, 0, 0, 0, 'm', 'd', 'a', 't', 1, 2, 3}, true, 3},
      {{0, 0, 0, 12, 'f', 'r'}, false, 0},
  };
  for (const Case& c : cases) {
    CMemoryStreamReader r(c.bytes.data(), c.bytes.size());
    AtomHeader h;
    EXPECT_EQ(ReadAtomHeader(&r, &h), c.ok);
    if (c.ok) {
      EXPECT_EQ(h.payload, c.payload);
    }
  }
  AtomHeader none;
  EXPECT_FALSE(ReadAtomHeader(nullptr, &none));
}

TEST(DecoderConfig, AdtsHeaderAndFrameLength) {
  AudioConfig config;
  const uint8_t asc[] = {0x12, 0x10};
  ASSERT_TRUE(ParseAudioSpecificConfig(asc, &config));
  EXPECT_EQ(config.objectType, 2);
  EXPECT_EQ(config.samplingIndex, 4);
  EXPECT_EQ(config.outputFrequency, 44100u);
  EXPECT_EQ(config.channels, 2);
  AdtsHeader h = MakeAdtsHeader(config.coreObjectType, config.samplingIndex, config.channels);
  EXPECT_EQ(h, (AdtsHeader{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC}));
  // The frame length counts the seven header bytes: 371 bytes of payload make 378.
  SetAdtsFrameLength(h.data(), 371);
  // The 13-bit length is spread over three bytes: 378 puts 0 in byte 3, 47 in byte 4 and 2 in the
  // top of byte 5, as 47 x 8 + 2 = 378.
  EXPECT_EQ(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), 378);
  EXPECT_EQ(h[5] & 0x1F, 0x1F) << "buffer fullness kept";
  // 8190 + 7 = 8197 does not fit into 13 bits; the length is held at 8191 instead of wrapping
  // round to 5.
  SetAdtsFrameLength(h.data(), 8190);
  EXPECT_EQ(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), 0x1FFF) << "the largest length the field holds";
  EXPECT_EQ(h[2], 0x50) << "the fields before stay";
}

TEST(DecoderConfig, AudioSpecificConfigs) {
  struct Case {
    std::vector<uint8_t> bytes;
    int objectType, core, index;
    uint32_t frequency;
    int channels;
    uint8_t profileByte;  // byte 2 of the ADTS header
  };
  // In the first case the 24 bits read 0x93A8 = 37800, which lies between index 4 (44100) and
  // index 5 (32000) and takes the lower rate. The second splits into 00101 0110 0010 0011 00010:
  // type 5, core index 6, 2 channels, output index 3 and core type 2.
  const Case cases[] = {
      // An explicit frequency of 37800 Hz: index 15, then 24 bits.
      {{0x17, 0x80, 0x49, 0xD4, 0x10}, 2, 2, 5, 37800, 2, 0x54},
      // HE-AAC signalled explicitly: SBR (5) at 24 kHz core, 48 kHz out, core LC.
      {{0x2B, 0x11, 0x88}, 5, 2, 6, 48000, 2, 0x58},
      // Main profile (1) keeps its own profile.
      {{0x0A, 0x10}, 1, 1, 4, 44100, 2, 0x10},
      // An escaped object type (32 + 2 = 34) is sent as low complexity.
      {{0xF8, 0x48, 0x40}, 34, 34, 4, 44100, 2, 0x50},
  };
  for (const Case& c : cases) {
    AudioConfig a;
    ASSERT_TRUE(ParseAudioSpecificConfig(c.bytes, &a));
    EXPECT_EQ(a.objectType, c.objectType);
    EXPECT_EQ(a.coreObjectType, c.core);
    EXPECT_EQ(a.samplingIndex, c.index);
    EXPECT_EQ(a.outputFrequency, c.frequency);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(MakeAdtsHeader(a.coreObjectType, a.samplingIndex, a.channels)[2], c.profileByte);
  }
  AudioConfig a;
  EXPECT_FALSE(ParseAudioSpecificConfig(std::vector<uint8_t>{0x12}, &a));
  // The index is that of the first table rate not above the one given, not of the nearest: 44099
  // falls to 32000. Rates below the last entry keep index 12.
  EXPECT_EQ(SamplingIndexFor(7350), 12);
  EXPECT_EQ(SamplingIndexFor(5000), 12);
  EXPECT_EQ(SamplingIndexFor(44099), 5);
}

TEST(DecoderConfig, EsdsDescriptors) {
  // ES descriptor with the URL flag, decoder configuration (0x40), decoder-specific info 12 10.
  const std::vector<uint8_t> esds = {0,    0,    0,    0,    0x03, 0x1D, 0x00, 0x01, 0x40, 0x03, 'a', 'b', 'c',
                                     0x04, 0x80, 0x80, 0x11, 0x40, 0x15, 0,    0,    0,    0,    0,   0,   0,
                                     0,    0,    0,    0,    0x05, 0x02, 0x12, 0x10, 0x06, 0x01, 0x02};
  DecoderConfig config;
  ASSERT_TRUE(ParseEsds(esds, &config));
  EXPECT_EQ(config.objectTypeIndication, 0x40);
  EXPECT_EQ(config.specificInfo, (std::vector<uint8_t>{0x12, 0x10}));
  // The decoder-specific info is optional: the payload may end after the decoder
  // configuration, or the sync-layer descriptor may follow it at once (as ffmpeg writes MPEG-2
  // video and MP3); the object type is still read.
  std::vector<uint8_t> noInfo(esds.begin(), esds.begin() + 30);
  // The 30 bytes stop behind the 13 fixed bytes of the decoder configuration, yet its size still
  // says 17 and the outer one 29. Parsing succeeds, so the declared sizes are not held against the
  // bytes that are left.
  for (const std::vector<uint8_t>& tail : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x06, 0x01, 0x02}}) {
    std::vector<uint8_t> b = noInfo;
    b.insert(b.end(), tail.begin(), tail.end());
    b[17] = 0x61;
    DecoderConfig c;
    c.specificInfo = {1, 2};
    ASSERT_TRUE(ParseEsds(b, &c)) << tail.size();
    EXPECT_EQ(c.objectTypeIndication, 0x61);
    EXPECT_TRUE(c.specificInfo.empty());
  }
  // Cut inside the decoder configuration, and with a wrong tag for it.
  EXPECT_FALSE(ParseEsds(std::span<const uint8_t>(esds).first(29), &config));
  std::vector<uint8_t> wrong = esds;
  // Byte 13 is the tag behind the URL. It is reached only by stepping over the length byte and the
  // three characters that the flag 0x40 announces.
  wrong[13] = 0x07;
  EXPECT_FALSE(ParseEsds(wrong, &config));
}

TEST(TextSamples, Decoding) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  // Each sample opens with a 16-bit length. What lies behind the counted bytes, such as a 'styl'
  // atom, is left out; a length of 50 over 10 bytes is cut to 10; a zero byte ends the text. The
  // bytes are UTF-8 unless a byte order mark, FE FF or FF FE, selects UTF-16 and its order.
  const Case cases[] = {
      {{0, 5, 'H', 'e', 'l', 'l', 'o', 0, 0, 0, 12, 's', 't', 'y', 'l', 0, 0}, u"Hello"},
      {{0, 50, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, u"0123456789"},
      {{0, 0}, u""},
      {{0}, u""},
      {{0, 4, 'a', 'b', 0, 'c'}, u"ab"},
      {{0, 5, 'g', 0xC3, 0xBC, 'n', '!'}, u"g\u00FCn!"},
      {{0, 6, 0xFE, 0xFF, 0x00, 'h', 0x20, 0xAC}, u"h\u20AC"},
      {{0, 6, 0xFF, 0xFE, 'h', 0x00, 0xAC, 0x20}, u"h\u20AC"},
  };
  for (const Case& c : cases) EXPECT_EQ(CQTTextTrack::DecodeSample(c.bytes.data(), c.bytes.size()), c.text);
}

TEST(TextSamples, SettingsTextIgnoresTheLocale) {
  // The returned string may be overwritten by the next setlocale call, so it is copied before the
  // locale changes.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string keep = saved ? saved : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  CQTTextTrack track(TrackContext{});
  EXPECT_EQ(track.SettingsText(),
            u"<SPTrack><TextSettings><FontSize>12.000000</FontSize><FontName>Arial</FontName><FontBold>0</FontBold>"
            u"<FontItalic>0</FontItalic><FontUnderline>0</FontUnderline><FontStrikeout>0</FontStrikeout>"
            u"</TextSettings></SPTrack>");
  track.SetUnderline(true);
  track.SetFontSize(9.5);
  track.SetFontName(u"A<B>&C");
  const std::u16string text = track.SettingsText();
  EXPECT_NE(text.find(u"<FontUnderline>1</FontUnderline>"), std::u16string::npos);
  EXPECT_NE(text.find(u"<FontItalic>0</FontItalic>"), std::u16string::npos);
  EXPECT_NE(text.find(u"<FontSize>9.500000</FontSize>"), std::u16string::npos);
  EXPECT_NE(text.find(u"<FontName>A&lt;B&gt;&amp;C</FontName>"), std::u16string::npos);
  // The locale belongs to the whole process, so it is put back for tests that run later. The
  // expectations above do not return early, and so this line is reached even when one of them
  // fails.
  std::setlocale(LC_NUMERIC, keep.c_str());
  if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale to show the point";
}

// An item list: the ISO form, with children of several kinds.
std::vector<uint8_t> Item(uint32_t tag, uint32_t type, std::vector<uint8_t> value) {
  std::vector<uint8_t> out;
  qxbytes::BeAppender a(out);
  a.U32(static_cast<uint32_t>(8 + 8 + 8 + value.size()));
  a.U32(tag);
  a.U32(static_cast<uint32_t>(8 + 8 + value.size()));
  a.U32(Atom("data"));
  a.U32(type);
  a.U32(0);
  a.Bytes(value);
  return out;
}

std::vector<uint8_t> Box(uint32_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  qxbytes::BeAppender a(out);
  a.U32(static_cast<uint32_t>(8 + payload.size()));
  a.U32(type);
  a.Bytes(payload);
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Metadata, ItemsAndRecord) {
  const std::vector<uint8_t> hdlr = {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Nine items go in and six come out: 'xyzw' is unknown, the album is empty and the type word of
  // the genre has a version byte of 1.
  const auto ilst = Box(Atom("ilst"),
                        Join({Item(CopyrightAtom("nam"), 1, {'O', 'n', 'e'}),
                              Item(CopyrightAtom("day"), 1, {'2', '0', '0', '9', '-', '1', '1', '-', '0', '3', 'T'}),
                              Item(Atom("trkn"), 0, {0, 0, 1, 0x2C, 0, 0x0C, 0, 0}),
                              Item(CopyrightAtom("nam"), 1, {'T', 'w', 'o'}),
                              Item(Atom("tmpo"), 21, {0, 120}),
                              Item(Atom("xyzw"), 1, {'n', 'o'}),
                              Item(CopyrightAtom("ART"), 2, {0, 'A', 0x20, 0xAC}),
                              Item(CopyrightAtom("alb"), 1, {}),
                              Item(CopyrightAtom("gen"), 0x01000001, {'v'})}));
  const auto meta = Join({std::vector<uint8_t>{0, 0, 0, 0}, Box(Atom("hdlr"), hdlr), ilst});
  CMemoryStreamReader reader(meta.data(), meta.size());
  CQTMetaList items;
  ASSERT_TRUE(ReadMeta(&reader, &items));
  ASSERT_EQ(items.size(), 6u) << "unknown types, empty values and other versions give no item";
  EXPECT_EQ(items[4].kind, kMetaInteger);
  EXPECT_EQ(items[4].integer, 120);
  const CQTMetadata m = MetadataFrom(items);
  EXPECT_EQ(m.title, u"Two") << "the last item wins";
  EXPECT_EQ(m.year, 2009);
  EXPECT_EQ(m.track, 300) << "the 16-bit track number";
  EXPECT_EQ(m.artist, u"A\u20AC");

  // An item list before the handler, or under another handler, is not read.
  const auto early = Join({ilst, Box(Atom("hdlr"), hdlr)});
  CMemoryStreamReader r2(early.data(), early.size());
  ASSERT_TRUE(ReadMeta(&r2, &items));
  EXPECT_TRUE(items.empty());
  // A broken header inside ends the scan: what was read before it stays.
  auto broken = meta;
  broken[4 + 3] = 3;  // the 'hdlr' size below 8
  CMemoryStreamReader r3(broken.data(), broken.size());
  EXPECT_FALSE(ReadMeta(&r3, &items));
  EXPECT_TRUE(items.empty());
  for (uint8_t size : {0, 4, 7}) {
    const auto damaged = Join({meta, std::vector<uint8_t>{0, 0, 0, size, 'f', 'r', 'e', 'e'}});
    CMemoryStreamReader r4(damaged.data(), damaged.size());
    ReadMeta(&r4, &items);
    EXPECT_EQ(items.size(), 6u) << "a damaged atom of size " << int(size) << " after the item list";
  }
}

// The number at the start counts, after spaces and with a sign, and an exponent is honoured. Text
// that does not begin with a number gives 0, and so does "nan", though number parsers commonly
// accept that word.
TEST(Metadata, Years) {
  EXPECT_EQ(YearOf(u"2008-05-01"), 2008);
  EXPECT_EQ(YearOf(u" 1999"), 1999);
  EXPECT_EQ(YearOf(u"-44 BC"), -44);
  EXPECT_EQ(YearOf(u"1e3"), 1000);
  EXPECT_EQ(YearOf(u"circa 1900"), 0);
  EXPECT_EQ(YearOf(u"nan"), 0);
  EXPECT_EQ(YearOf(u""), 0);
}

TEST(Tracks, KeyFrameSearch) {
  CQTTextTrack track(TrackContext{});
  track.SetTimeScale(1000);
  for (int i = 0; i < 6; ++i) {
    CQTSampleRecord r;
    r.duration = 1000;
    r.key = i % 2 == 0;
    track.AddSample(r);
  }
  // Key frames at 0, 2000 and 4000 ms.
  EXPECT_EQ(track.KeyFrameSearch(2000.0005, 1), 2u);
  // Mode 2 looks forward: just past 2000 the next key frame is sample 4. After 4000 there is none,
  // and the last one is returned.
  EXPECT_EQ(track.KeyFrameSearch(2000.0005, 2), 4u);
  EXPECT_EQ(track.KeyFrameSearch(4500, 2), 4u);
  // Mode 0 looks back: 3999 gives the key frame at 2000. A negative time is held at the first
  // sample, and a time beyond the 6000 ms in total gives the sample count.
  EXPECT_EQ(track.KeyFrameSearch(3999, 0), 2u);
  EXPECT_EQ(track.KeyFrameSearch(-5, 0), 0u);
  EXPECT_EQ(track.KeyFrameSearch(7000, 0), 6u) << "past the end";
}

TEST(Tracks, CompositionOffsetsAndDuration) {
  CQTTextTrack track(TrackContext{});
  track.SetTimeScale(25000);
  // 1000 units at 25000 per second are 40 ms. Decoding starts at 0, 40 and 80 ms and the offsets
  // add 80, 0 and 40, so the pictures appear at 80, 40 and 120. The last one ends at 160, although
  // the durations add up to only 120.
  const int offsets[] = {2000, 0, 1000};
  for (int o : offsets) {
    CQTSampleRecord r;
    r.duration = 1000;
    r.compositionOffset = o;
    track.AddSample(r);
  }
  ASSERT_EQ(track.SampleCount(), 3u);
  EXPECT_DOUBLE_EQ(track.Samples()[0].start, 80);
  EXPECT_DOUBLE_EQ(track.Samples()[1].start, 40);
  EXPECT_DOUBLE_EQ(track.Samples()[2].start, 120);
  EXPECT_DOUBLE_EQ(track.Duration(), 160) << "to the end of the last picture shown";
}

TEST(Silence, PcmHeaders) {
  struct Case {
    uint32_t rate, channels, bits, mask;
    size_t size;
    uint16_t tag, blockAlign;
  };
  // The 40-byte extensible header appears for five channels and for mono with speaker mask 4; the
  // mono and stereo cases with mask 0 or 3 take the plain 18 bytes. The block align is channels x
  // bits rounded up to whole bytes: 5 x 16 bits are 10 bytes, and 4 bits still take 1.
  const Case cases[] = {{48000, 5, 16, 0x37, 40, 0xFFFE, 10}, {8000, 1, 8, 4, 40, 0xFFFE, 1},
                        {22050, 1, 8, 0, 18, 1, 1},          {44100, 2, 24, 3, 18, 1, 6},
                        {44100, 1, 4, 0, 18, 1, 1}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> h = QxPcmWaveHeader(c.rate, c.channels, c.bits, c.mask);
    const qxbytes::LeReader r(h.data(), h.size());
    EXPECT_EQ(h.size(), c.size);
    EXPECT_EQ(r.U16(0), c.tag);
    EXPECT_EQ(r.U16(12), c.blockAlign);
    EXPECT_EQ(r.U32(8), c.rate * c.blockAlign);
    EXPECT_EQ(r.U16(16), c.size - 18);
    if (c.size == 40) {
      EXPECT_EQ(r.U32(20), c.mask);
      EXPECT_EQ(r.U16(24), 1) << "the PCM sub-format";
    }
  }
}

TEST(ChunkBytes, AvailableAtAChunk) {
  // Other tracks' chunks starting inside a chunk do not end it: only its media data does.
  MovieLayout layout;
  layout.mediaData = {{50, 900}, {1000, 1200}};
  layout.fileSize = 5000;
  EXPECT_EQ(layout.AvailableAt(100), 800u);
  EXPECT_EQ(layout.AvailableAt(899), 1u) << "the last byte of the media data";
  EXPECT_EQ(layout.AvailableAt(1000), 200u) << "the second media data";
  EXPECT_EQ(layout.AvailableAt(950), 4050u) << "between media data, the end of the file";
  EXPECT_EQ(layout.AvailableAt(5000), 0u) << "at the end of the file";
  // A position past the end has to be compared before it is subtracted: 5000 - UINT64_MAX would
  // wrap round to 5001.
  EXPECT_EQ(layout.AvailableAt(UINT64_MAX), 0u);
  layout.mediaData.clear();
  EXPECT_EQ(layout.AvailableAt(700), 4300u) << "without media data, the end of the file";
}

}  // namespace
