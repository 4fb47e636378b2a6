/*
 * Turns the samples gathered by the tracks into one movie file. Open hands the file type to the
 * tracks and creates two files: the shared media file the tracks append to, and the partial movie.
 * Finish drains the encoders, numbers the tracks, closes the media file and calls WriteFile, which
 * writes the header, the 'mdat' header, the copied media and, for type 41, a profile tail.
 * MovieHeader runs the same assembly more than once, first to measure it and then with final chunk
 * offsets, so what the Write methods emit must have the same length on each pass. The rename comes
 * last, after the partial file has closed without error.
 */
#include "writer/movie_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "qxcom/oleauto.h"
#include "reader/atoms.h"
#include "writer/maker_values.h"

namespace QTWriter {

using QTReader::Atom;

namespace {

// The media data is copied through a buffer of 1 MiB, so memory use does not grow with the size of
// the movie.
constexpr size_t kCopyBlock = 1 << 20;
constexpr uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// Shifts Unix time to the 1904 epoch of the movie headers. The result is 32 bits wide because the
// headers here are version 0.
uint32_t Now1904() { return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) + 2082844800u); }

// Milliseconds to time-scale units, cut down rather than rounded and held within 32 bits: 1001 ms
// at 600 units a second is 600.6 and gives 600; a negative time gives 0.
uint32_t Units(double ms, double scale) {
  const double v = std::trunc(ms / 1000.0 * scale);
  return v <= 0 ? 0 : v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

struct Brand {
  LONG fileType;
  uint32_t major, minor;
  std::vector<uint32_t> compatible;
};
// Null both for type 11, which has no 'ftyp', and for an unknown type; MovieHeader tells the two
// apart. The pointer leads into a static table and stays valid.
const Brand* BrandOf(LONG fileType) {
  static const Brand kBrands[] = {
      {21, Atom("3gp4"), 0x300, {Atom("3gp4"), Atom("3gp5"), Atom("3gpa")}},
      {22, Atom("3gp5"), 0x300, {Atom("3gp4"), Atom("3gp5"), Atom("3gpa")}},
      {23, Atom("3gpa"), 0x300, {Atom("3gp4"), Atom("3gp5"), Atom("3gpa")}},
      {24, Atom("3g2a"), 0x300, {Atom("3g2a"), Atom("3gp4"), Atom("3gp5")}},
      {25, Atom("mmp4"), 0x300, {Atom("3g2a"), Atom("3gp4"), Atom("3gp5")}},
      {31, Atom("mp41"), 0, {Atom("mp41"), Atom("isom")}},
      {32, Atom("mp42"), 0, {Atom("mp42"), Atom("isom")}},
      {41, Maker::kProfileBrand, Maker::kProfileBrandVersion, {Maker::kProfileBrand}},
      {51, Atom("M4V "), 1, {Atom("M4V "), Atom("M4A "), Atom("mp42"), Atom("isom")}},
      {52, Atom("M4A "), 0, {Atom("M4A "), Atom("mp42"), Atom("isom")}},
      {53, Atom("F4V "), 0, {Atom("M4V "), Atom("mp42"), Atom("isom")}},
  };
  for (const Brand& b : kBrands)
    if (b.fileType == fileType) return &b;
  return nullptr;
}

void WriteTimes(CQTAtomWriter& out, uint32_t now) {
  out.U32(now);
  out.U32(now);
}
void WriteMatrix(CQTAtomWriter& out) {
  for (uint32_t v : kMatrix) out.U32(v);
}

// The 16-byte identifier of a device profile 'uuid' atom.
void BeginProfileUuid(CQTAtomWriter& out, uint32_t name) {
  // The name's 4 bytes and the 12-byte tail make up the identifier. The atom is left open, so the
  // caller adds the content and calls End.
  out.Begin(Atom("uuid"));
  out.U32(name);
  out.Raw(Maker::kProfileUuidTail);
}

// The size counts these 10 header bytes as well as the value behind them: an entry holding one
// 16-bit number has size 12.
void MtdtEntryHeader(CQTAtomWriter& out, uint16_t size, uint32_t type, uint16_t language, uint16_t encoding) {
  out.U16(size);
  out.U32(type);
  out.U16(language);
  out.U16(encoding);
}

// Whether the movie may take the destination's place: nothing stands there, or a file that
// may be written (a folder or a read-only file is refused, as opening it for writing would be).
bool Replaceable(const std::string& destination) {
  struct stat st {};
  // Only a missing file counts as a free place. Any other failure of stat refuses the destination,
  // as nothing is known about what stands there.
  if (::stat(destination.c_str(), &st) != 0) return errno == ENOENT;
  // Renaming over a file asks for rights on the folder, not on the file, so without the access
  // test a read-only file would be replaced.
  return !S_ISDIR(st.st_mode) && ::access(destination.c_str(), W_OK) == 0;
}

// Creating number 2 in an empty list makes tracks 0, 1 and 2. The list holds pointers, so tracks
// handed out earlier stay where they are when it grows.
template <class T>
T* TrackAt(std::vector<std::unique_ptr<T>>& list, LONG number, bool create, CQTMediaDataFile* media, LONG fileType,
           bool writing) {
  if (number < 0 || number >= kMaxTracks) return nullptr;
  const auto n = static_cast<size_t>(number);
  while (create && list.size() <= n) {
    list.push_back(std::make_unique<T>(media));
    // A track made while a file is written takes that file's type.
    if (writing) list.back()->SetFileType(fileType);
  }
  return n < list.size() ? list[n].get() : nullptr;
}

}  // namespace

// A movie still open is completed, not dropped; its result is lost here, so a caller who needs it
// calls Finish first.
CQTMovieWriter::~CQTMovieWriter() {
  if (IsOpen()) Finish();
}

std::string CQTMovieWriter::MakeTemporaryPath(const std::string& destination) {
  const size_t slash = destination.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = destination.rfind('.');
  // The dot must belong to the file name: in "/a.b/clip" the last dot is at 2 and the name starts
  // at 5, so the result is empty and Open refuses the path.
  if (dot == std::string::npos || dot < nameStart) return {};
  return destination.substr(0, dot + 1) + "~" + destination.substr(dot + 1);
}

std::u16string CQTMovieWriter::GetTitle(const std::string& destination) {
  const size_t slash = destination.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = destination.rfind('.');
  // A name that starts with its only dot, such as ".mp4", has nothing in front of the extension
  // and counts as untitled. "clip.final.mp4" gives "clip.final".
  if (dot == std::string::npos || dot <= start) return Maker::kUndefinedTitle;
  return qxcom::Utf8ToUtf16(std::string_view(destination).substr(start, dot - start));
}

CQTVideoTrack* CQTMovieWriter::VideoTrack(LONG number, bool create) {
  return TrackAt(video_, number, create, &media_, fileType_, IsOpen());
}
CQTAudioTrack* CQTMovieWriter::AudioTrack(LONG number, bool create) {
  return TrackAt(audio_, number, create, &media_, fileType_, IsOpen());
}

void CQTMovieWriter::SetMetadata(QTReader::CQTMetadata metadata, std::vector<uint8_t> cover, bool hasCover) {
  metadata_ = std::move(metadata);
  cover_ = std::move(cover);
  hasCover_ = hasCover;
}

bool CQTMovieWriter::Open(const std::string& destination, LONG fileType) {
  if (IsOpen()) return false;
  fileType_ = fileType;
  // The tracks are checked before any file is created, so a refusal here leaves nothing on disk.
  // The new file type stays set all the same.
  for (auto& t : video_) {
    t->SetFileType(fileType);
    if (!t->Format()) return false;
  }
  for (auto& t : audio_) {
    // The type goes first: a changed one makes the track derive its rate and channels again, and
    // Describable tests those values.
    t->SetFileType(fileType);
    if (!t->Format() || !t->Describable()) return false;
  }
  const std::string temporary = MakeTemporaryPath(destination);
  if (temporary.empty() || !Replaceable(destination)) return false;
  std::string partialPath;
  FILE* partial = CreateNewFile(PartialPath(destination), 0666, &partialPath);
  if (!partial) return false;
  // The partial file exists by now and must be closed and removed when the media file cannot be
  // opened.
  if (!media_.Open(temporary)) {
    std::fclose(partial);
    std::remove(partialPath.c_str());
    return false;
  }
  partial_ = partial;
  partialPath_ = partialPath;
  destination_ = destination;
  // The path is asked back from the media file, since that is the one Finish has to read and
  // remove.
  temporary_ = media_.Path();
  return true;
}

void CQTMovieWriter::Reset() {
  // The tracks leave the writer before they are destroyed: a track's format, released with it,
  // may call back into the file and so reach this writer again.
  auto video = std::move(video_);
  auto audio = std::move(audio_);
  video_.clear();
  audio_.clear();
}

// After a failure the remaining steps still run, so that both files are closed and the temporary
// ones removed; ok only gathers the outcome.
bool CQTMovieWriter::Finish() {
  if (!IsOpen()) return false;
  // A track left without a format holds no sample and has nothing to describe: it stays out of
  // the movie rather than being written as a track of no known kind.
  auto undescribed = [](const auto& t) { return !t->Format() && !t->Started(); };
  std::erase_if(video_, undescribed);
  std::erase_if(audio_, undescribed);
  bool ok = true;
  movieDuration_ = 0;
  uint32_t id = 1;
  for (auto& t : video_) {
    // The call stands in front of "&& ok" so that a failure in one track does not keep the next
    // from being flushed.
    ok = t->Flush() && ok;
    t->SetTrackId(id++);
  }
  for (auto& t : audio_) {
    ok = t->Finish() && ok;
    t->SetTrackId(id++);
  }
  // Durations are read after the loops above, because flushing can store further samples.
  for (auto& t : video_) movieDuration_ = std::max(movieDuration_, t->Duration());
  for (auto& t : audio_) movieDuration_ = std::max(movieDuration_, t->Duration());
  // Taken once the encoders have been drained, as their last output still lengthens the media
  // data; the header and the copy loop both rely on this size.
  const uint64_t mediaSize = media_.Size();
  ok = media_.Close() && ok;
  const std::string partial = partialPath_;
  ok = ok && WriteFile(mediaSize);
  // Closing can report a write error that buffering had held back, so it must come before the
  // rename.
  if (partial_ && std::fclose(partial_) != 0) ok = false;
  partial_ = nullptr;
  if (ok && std::rename(partial.c_str(), destination_.c_str()) != 0) ok = false;
  // A failed finish leaves the destination as it was; the media data goes either way, as
  // nothing else would ever remove a file as large as the movie.
  if (!ok) std::remove(partial.c_str());
  std::remove(temporary_.c_str());
  return ok;
}

// Returns an empty vector on failure: an unknown file type, a writer in error, or a last pass
// whose size differs from the measured one.
std::vector<uint8_t> CQTMovieWriter::MovieHeader(uint64_t mediaSize, uint64_t* mediaStart, bool* largeMedia) const {
  *largeMedia = mediaSize + 8 > UINT32_MAX;
  // Up to 4294967287 bytes of media the 'mdat' size, which includes its own 8-byte header, still
  // fits 32 bits; one byte more needs the 16-byte form.
  const uint64_t mdatHeader = *largeMedia ? 16 : 8;
  uint64_t largestChunk = 0;
  for (auto& t : video_) largestChunk = std::max(largestChunk, t->LargestChunkOffset());
  for (auto& t : audio_) largestChunk = std::max(largestChunk, t->LargestChunkOffset());
  if (fileType_ != 11 && !BrandOf(fileType_)) return {};
  auto assemble = [&](const MediaPlacement& at) {
    CQTAtomWriter out;
    if (const Brand* brand = BrandOf(fileType_)) {
      out.Begin(Atom("ftyp"));
      out.U32(brand->major);
      out.U32(brand->minor);
      for (uint32_t c : brand->compatible) out.U32(c);
      out.End();
    }
    WriteMoov(out, at);
    return out;
  };
  // The size of 'moov' does not depend on the offsets, only on their width; 64-bit offsets are
  // chosen when the largest final one needs them.
  MediaPlacement at;
  // This pass only measures. Its offsets are wrong, but they take up the same room as the right
  // ones.
  uint64_t start = assemble(at).Size();
  // What counts is where the last chunk starts, not where the file ends. Going to 'co64' widens
  // each entry from 4 to 8 bytes, which moves the media data, so the start is measured again.
  if (start + mdatHeader + largestChunk > UINT32_MAX) {
    at.co64 = true;
    start = assemble(at).Size();
  }
  // Chunk offsets are kept relative to the media file: with 1000 bytes in front and an 8-byte
  // 'mdat' header, the chunk at 0 is written as 1008.
  at.base = start + mdatHeader;
  CQTAtomWriter final = assemble(at);
  *mediaStart = start;
  // If the size had changed since it was measured, each chunk offset would point to the wrong
  // place, so no header is returned.
  if (!final.ok() || final.Size() != start) return {};
  return final.Bytes();
}

void CQTMovieWriter::WriteMoov(CQTAtomWriter& out, const MediaPlacement& at) const {
  const uint32_t now = Now1904();
  out.Begin(Atom("moov"));
  out.Begin(Atom("mvhd"));
  out.FullHeader(0, 0);
  WriteTimes(out, now);
  // The movie's time scale. Durations here and in 'tkhd' are in these units, so 2000 ms is written
  // as 1200; a change must reach both places.
  out.U32(600);
  out.U32(Units(movieDuration_, 600));
  out.U32(0x00010000);
  out.U16(0x0100);
  out.Zeros(10);
  WriteMatrix(out);
  out.Zeros(24);
  // The next free track ID. Finish numbers from 1, video first, so two tracks have 1 and 2 and
  // this is 3.
  out.U32(static_cast<uint32_t>(video_.size() + audio_.size() + 1));
  out.End();
  if (metadataEnabled_ && (fileType_ == 51 || fileType_ == 52)) WriteUserData(out);
  for (auto& t : video_) WriteTrak(out, *t, at);
  for (auto& t : audio_) WriteTrak(out, *t, at);
  if (fileType_ == 41) {
    const std::u16string title = GetTitle(destination_);
    BeginProfileUuid(out, Maker::kUsmt);
    out.Begin(Maker::kMtdt);
    out.U16(4);
    MtdtEntryHeader(out, 12, 11, Maker::kLanguageNeutral, 0);
    out.U16(Maker::kProfileVersion);
    MtdtEntryHeader(out, 16, 4, Maker::kLanguageMaker, 1);
    out.UTF16BE(Maker::kMakerName, true);
    // 10 header bytes, 2 for each UTF-16 unit and 2 for the terminator: "clip" gives 20. The date
    // entry below has no terminator: 10 + 2 * 20 = 50.
    MtdtEntryHeader(out, static_cast<uint16_t>(2 * title.size() + 12), 1, Maker::kLanguageTitle, 1);
    out.UTF16BE(title, true);
    MtdtEntryHeader(out, 50, 3, Maker::kLanguageNeutral, 1);
    out.UTF16BE(Maker::kMakerDate, false);
    out.End();
    out.End();
  }
  out.End();
}

void CQTMovieWriter::WriteTrak(CQTAtomWriter& out, const CQTTrackBase& track, const MediaPlacement& at) const {
  const uint32_t now = Now1904();
  // Kind 1 stands for video, and the cast below relies on it.
  const bool video = track.GetKind() == 1;
  const auto* v = video ? static_cast<const CQTVideoTrack*>(&track) : nullptr;
  out.Begin(Atom("trak"));
  out.Begin(Atom("tkhd"));
  // Flags 7: the track is enabled and used in the movie and its preview.
  out.FullHeader(0, 7);
  WriteTimes(out, now);
  out.U32(track.TrackId());
  out.U32(0);
  out.U32(Units(track.Duration(), 600));
  out.Zeros(8);
  out.U16(0);  // layer
  out.U16(0);  // alternate group
  // Volume in 8.8 fixed point: full for sound, 0 for video.
  out.U16(video ? 0 : 0x0100);
  out.U16(0);
  WriteMatrix(out);
  // Picture sizes are 16.16 fixed point, so a width of 640 becomes 0x02800000.
  out.U32(v ? static_cast<uint32_t>(v->Width()) << 16 : 0);
  out.U32(v ? static_cast<uint32_t>(v->Height()) << 16 : 0);
  out.End();
  out.Begin(Atom("mdia"));
  out.Begin(Atom("mdhd"));
  out.FullHeader(0, 0);
  WriteTimes(out, now);
  const double scale = track.GetTimeScale() < 0.01 ? 600.0 : std::trunc(track.GetTimeScale());
  out.U32(scale >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(scale));
  // The version 0 header has 32 bits for the duration; a longer one is held at the maximum instead
  // of wrapping to a short one.
  out.U32(static_cast<uint32_t>(std::min<uint64_t>(track.MediaDuration(), UINT32_MAX)));
  out.U16(0);
  out.U16(0);
  out.End();
  out.Begin(Atom("hdlr"));
  out.FullHeader(0, 0);
  out.U32(Atom("mhlr"));
  out.U32(Atom(video ? "vide" : "soun"));
  out.U32(Maker::kHandlerManufacturer);
  out.U32(0);
  out.U32(Maker::kHandlerFlagsMask);
  out.U8(0);
  out.End();
  out.Begin(Atom("minf"));
  if (video) {
    out.Begin(Atom("vmhd"));
    out.FullHeader(0, fileType_ >= 21 && fileType_ <= 25 ? 1 : 0);
    out.Zeros(8);
    out.End();
  } else {
    out.Begin(Atom("smhd"));
    out.FullHeader(0, 0);
    out.U32(0);
    out.End();
  }
  if (fileType_ == 11) {
    out.Begin(Atom("hdlr"));
    out.FullHeader(0, 0);
    out.U32(Atom("dhlr"));
    out.U32(Atom("alis"));
    out.Zeros(12);
    out.U8(0);
    out.End();
  }
  out.Begin(Atom("dinf"));
  out.Begin(Atom("dref"));
  out.FullHeader(0, 0);
  out.U32(1);
  out.Begin(Atom(fileType_ == 11 ? "alis" : "url "));
  // Flag 1 says that the media data lies in this same file, so no location follows.
  out.FullHeader(0, 1);
  out.End();
  out.End();
  out.End();
  // The track writes its own sample tables and adds the base in `at` to its chunk offsets.
  track.WriteStbl(out, at);
  out.End();  // minf
  out.End();  // mdia
  if (fileType_ == 41) {
    BeginProfileUuid(out, Maker::kUsmt);
    out.Begin(Maker::kMtdt);
    out.U16(1);
    MtdtEntryHeader(out, 18, 10, Maker::kLanguageNeutral, 0);
    out.U32(1);
    out.U32(0);
    out.End();
    out.End();
  }
  out.End();  // trak
}

void CQTMovieWriter::WriteUserData(CQTAtomWriter& out) const {
  out.Begin(Atom("udta"));
  out.Begin(Atom("meta"));
  out.FullHeader(0, 0);
  out.Begin(Atom("hdlr"));
  out.U8(0);
  out.U24(0);
  out.U32(0);
  out.U32(Maker::kMetadataHandler);
  out.U8(0);
  out.End();
  out.Begin(Atom("ilst"));
  // Wraps a value as the item atom, a 'data' atom inside it, the data type, a zero locale and the
  // bytes.
  auto item = [&](uint32_t type, uint32_t dataType, std::span<const uint8_t> payload) {
    out.Begin(type);
    out.Begin(Atom("data"));
    out.U32(dataType);
    out.U32(0);
    out.Raw(payload);
    out.End();
    out.End();
  };
  auto text = [&](uint32_t type, const std::u16string& value) {
    if (value.empty()) return;
    const std::string utf8 = qxcom::Utf16ToUtf8(value);
    item(type, Maker::kDataText, {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()});
  };
  const QTReader::CQTMetadata& m = metadata_;
  text(Maker::kAlbum, m.album);
  text(Maker::kArtist, m.artist);
  text(Maker::kComments, m.comments);
  text(Maker::kComposer, m.composer);
  text(Maker::kCopyright, m.copyright);
  text(Maker::kEncodedBy, m.encodedBy);
  text(Maker::kGenre, m.genre);
  text(Maker::kOriginalArtist, m.originalArtist);
  text(Maker::kTitle, m.title);
  // The item's number field is 16 bits wide (after 16 reserved bits): a track number outside
  // 1 to 65535 would read back as another number, and is not written.
  if (m.track >= 1 && m.track <= 0xFFFF) {
    // Big-endian, so track 258 is stored as 0, 0, 1, 2.
    const uint8_t number[4] = {static_cast<uint8_t>(uint32_t(m.track) >> 24), static_cast<uint8_t>(uint32_t(m.track) >> 16),
                               static_cast<uint8_t>(uint32_t(m.track) >> 8), static_cast<uint8_t>(m.track)};
    item(Maker::kTrack, Maker::kDataInteger, number);
  }
  text(Maker::kUrl, m.url);
  // Year 0 means that none was given.
  if (m.year != 0) text(Maker::kYear, qxcom::Utf8ToUtf16(std::to_string(m.year)));
  if (hasCover_) item(Maker::kCover, Maker::kDataJpeg, cover_);
  out.End();  // ilst
  out.End();  // meta
  out.End();  // udta
}

void CQTMovieWriter::WriteProfileTail(CQTAtomWriter& out) const {
  // Leaves the writer empty unless a type 41 movie has both kinds of track; WriteFile then adds
  // nothing. The first track of each kind is the one described. As this goes behind the media
  // data, it shifts no chunk offset.
  if (fileType_ != 41 || video_.empty() || audio_.empty()) return;
  const CQTVideoTrack& v = *video_.front();
  const CQTAudioTrack& a = *audio_.front();
  BeginProfileUuid(out, Maker::kProf);
  out.U32(0);
  out.U32(3);
  out.Begin(Atom("FPRF"));
  out.Zeros(12);
  out.End();
  out.Begin(Atom("APRF"));
  for (uint32_t x : {0u, 2u, a.DescriptionType(), 0x20Fu, 0u, 128u, 128u, static_cast<uint32_t>(a.SampleRate()),
                     static_cast<uint32_t>(a.Channels())})
    out.U32(x);
  out.End();
  out.Begin(Atom("VPRF"));
  out.U32(0);
  out.U32(1);
  out.U32(v.DescriptionType());
  if (v.DescriptionType() == Atom("avc1")) out.U32(Maker::kAvcProfileWord);
  if (v.DescriptionType() == Atom("mp4v")) out.U32(Maker::kMp4vProfileWord);
  out.Zeros(12);
  out.U32(0x553F);
  out.U32(0x553F);
  out.U16(static_cast<uint16_t>(v.Width()));
  out.U16(static_cast<uint16_t>(v.Height()));
  out.U32(0x00010001);
  out.End();
  out.End();
}

// Must run after the media file is closed, as it opens that file again by name to read it. The
// order of the writes matches the offsets MovieHeader worked out.
bool CQTMovieWriter::WriteFile(uint64_t mediaSize) {
  if (!partial_) return false;
  uint64_t mediaStart = 0;
  bool large = false;
  const std::vector<uint8_t> header = MovieHeader(mediaSize, &mediaStart, &large);
  if (header.empty()) return false;
  if (!header.empty() && std::fwrite(header.data(), 1, header.size(), partial_) != header.size()) return false;
  CQTAtomWriter mdat;
  // A size of 1 announces a 64-bit size behind the type. 1000 bytes of media give a plain size of
  // 1008.
  mdat.U32(large ? 1 : static_cast<uint32_t>(mediaSize + 8));
  mdat.U32(Atom("mdat"));
  if (large) mdat.U64(mediaSize + 16);
  if (std::fwrite(mdat.Bytes().data(), 1, mdat.Size(), partial_) != mdat.Size()) return false;
  FILE* in = std::fopen(temporary_.c_str(), "rb");
  if (!in) return false;
  std::vector<uint8_t> block(kCopyBlock);
  uint64_t copied = 0;
  bool ok = true;
  while (ok && copied < mediaSize) {
    // The last block may be smaller: 2.5 MiB is copied as 1, 1 and 0.5 MiB.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, mediaSize - copied));
    const size_t got = std::fread(block.data(), 1, want, in);
    // A short read before the recorded size is a failure, not the end of the media data.
    if (got != want || std::fwrite(block.data(), 1, got, partial_) != got) ok = false;
    copied += got;
  }
  std::fclose(in);
  if (!ok) return false;
  CQTAtomWriter tail;
  WriteProfileTail(tail);
  if (tail.Size() && std::fwrite(tail.Bytes().data(), 1, tail.Size(), partial_) != tail.Size()) return false;
  // Pushes out what is still buffered, so that a full disk shows up here as a failure and the
  // destination is not replaced.
  return std::fflush(partial_) == 0 && !std::ferror(partial_);
}

}  // namespace QTWriter
