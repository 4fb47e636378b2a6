#include "reader/movie.h"

#include <zlib.h>

#include <algorithm>
#include <unordered_map>

#include "qxbytes/bytes.h"
#include "reader/atoms.h"
#include "reader/edit_tracks.h"
#include "reader/sample_entries.h"
#include "reader/text_track.h"

namespace QTReader {

using StreamReader::CMemoryStreamReader;
using StreamReader::CStreamWraperReader;
using StreamReader::IStreamReader;

struct CQTMovie::Parse {
  std::unique_ptr<CMemoryStreamReader> header;  // the expanded movie header of a 'cmov'
  uint32_t majorBrand = 0;
  bool haveMoov = false;
  AtomHeader moov;
  MovieLayout layout;
  MovieBudget budget;
  TextBudget text;
  bool protectedEntries = false;
  uint32_t movieTimeScale = 0;  // 0 until an 'mvhd' is read
  std::vector<CQTTrakRecord> traks;
  CQTMetaList meta;
  bool haveMeta = false;
  TrackContext context;
  // The movie fragments: each 'moof' (the position of its atom and its header) in file order,
  // and the samples they give.
  std::vector<std::pair<uint64_t, AtomHeader>> moofs;
  MovieFragments fragments;
};

namespace {

// Calls fn(header, window) for each child atom of a reader; false when a header cannot be read
// or fn answers false.
template <class Fn>
bool ForEachChild(IStreamReader* reader, Fn fn) {
  reader->Seek(0);
  const uint64_t size = reader->Size();
  while (reader->Position() + 8 <= size) {
    AtomHeader h;
    if (!ReadAtomHeader(reader, &h)) return false;
    if (!fn(h, PayloadWindow(reader, h))) return false;
    if (h.payload >= size - h.start) break;
    reader->Seek(h.start + h.payload);
  }
  return true;
}

// The first bytes of a small atom (a header atom), for BeReader parsing.
std::vector<uint8_t> Head(IStreamReader* window, size_t n) {
  std::vector<uint8_t> bytes;
  window->Seek(0);
  window->ReadBytes(static_cast<size_t>(std::min<uint64_t>(n, window->Size())), &bytes);
  return bytes;
}

// The time scale of an 'mvhd' or 'mdhd', by its version.
uint32_t TimeScaleOf(IStreamReader* window) {
  const std::vector<uint8_t> b = Head(window, 24);
  const qxbytes::BeReader r(b.data(), b.size());
  return r.U32(r.U8(0) == 1 ? 20 : 12);
}

// The chunk offsets of an 'stco' or 'co64'; false when the movie may not have that many more
// chunks (they come off *budget).
bool ChunkOffsets(CStreamWraperReader* window, bool wide, uint64_t* budget, std::vector<uint64_t>* out) {
  std::vector<uint64_t>& offsets = *out;
  offsets.clear();
  const size_t entry = wide ? 8 : 4;
  {
    // The count first, so that a table of more chunks than allowed is never read.
    const std::vector<uint8_t> head = Head(window, 8);
    const qxbytes::BeReader r(head.data(), head.size());
    const uint64_t size = window->Size();
    const uint64_t count = head.size() < 8 ? 0 : std::min<uint64_t>(r.U32(4), (size - 8) / entry);
    if (!MovieBudget::Take(budget, count)) return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(window, &bytes, kMaxTableBytes)) return true;
  const qxbytes::BeReader r(bytes.data(), bytes.size());
  const uint64_t count = bytes.size() < 8 ? 0 : std::min<uint64_t>(r.U32(4), (bytes.size() - 8) / entry);
  offsets.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = 8 + static_cast<size_t>(i) * entry;
    offsets.push_back(wide ? r.U64(at) : r.U32(at));
  }
  return true;
}

// Hands each edit of an 'edts' to add (media start, duration); false when it holds no usable
// 'elst' or no edit.
template <class Add>
bool ReadEditList(CStreamWraperReader* edts, uint32_t mediaTimeScale, uint32_t movieTimeScale, Add add) {
  if (!edts) return false;
  edts->Seek(0);
  AtomHeader h;
  if (!ReadAtomHeader(edts, &h) || h.type != Atom("elst")) return false;
  auto elst = PayloadWindow(edts, h);
  std::vector<uint8_t> bytes;
  if (!ReadAll(elst.get(), &bytes, kMaxTableBytes)) return false;
  const qxbytes::BeReader r(bytes.data(), bytes.size());
  const bool wide = r.U8(0) == 1;
  const uint64_t entry = wide ? 20 : 12;
  const uint64_t count = r.U32(4);
  if (bytes.size() < 8 || bytes.size() < count * entry + 8) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = 8 + static_cast<size_t>(i * entry);
    const uint64_t segment = wide ? r.U64(at) : r.U32(at);
    const int64_t media = wide ? static_cast<int64_t>(r.U64(at + 8)) : static_cast<int32_t>(r.U32(at + 4));
    const double start = media < 0 ? -1.0 : static_cast<double>(media) * 1000.0 / mediaTimeScale;
    add(start, static_cast<double>(segment) * 1000.0 / movieTimeScale);
  }
  return count > 0;
}

// The track shown through the edit list of its 'trak', or the track itself when the list is
// missing or shows no media.
template <class Wrapper>
std::unique_ptr<IQTTrack> ThroughEditList(std::unique_ptr<Wrapper> wrapper, std::unique_ptr<IQTTrack> track,
                                          const CQTTrakRecord& rec) {
  wrapper->SetInnerTrack(std::move(track));
  const bool listed = ReadEditList(rec.edts.get(), rec.mediaTimeScale, rec.movieTimeScale,
                                   [&](double start, double duration) { wrapper->AddEdit(start, duration); });
  if (!listed || wrapper->Duration() <= 0) return wrapper->ReleaseInner();
  return wrapper;
}

bool IsReference(uint32_t type) {
  return type == Atom("chap") || type == Atom("hint") || type == Atom("scpt") || type == Atom("ssrc") ||
         type == Atom("sync") || type == Atom("tmcp");
}

}  // namespace

LONG FileTypeOfBrand(uint32_t brand) {
  struct Row {
    uint32_t brand;
    LONG type;
  };
  static constexpr Row kBrands[] = {
      {Atom("qt  "), 12}, {Atom("3gp4"), 21}, {Atom("3gp5"), 22}, {Atom("3gpa"), 23}, {Atom("3g2a"), 24},
      {Atom("mmp4"), 25}, {Atom("3gp6"), 26}, {Atom("3gp7"), 27}, {Atom("mp41"), 31}, {Atom("isom"), 31},
      {Atom("mp42"), 32}, {Atom("MSNV"), 41}, {Atom("M4V "), 51}, {Atom("M4A "), 52},
  };
  for (const Row& row : kBrands)
    if (row.brand == brand) return row.type;
  return 11;
}

void CQTMovie::Close() {
  video_.clear();
  audio_.clear();
  text_.clear();
  longestVideo_ = -1;
  metadata_.reset();
  fileType_ = 11;
  droppedTexts_ = 0;
  file_.Close();
  objects_ = FamilyObjects();
}

OpenResult CQTMovie::Open(const std::string& path, bool editListEnabled) {
  Close();
  editListEnabled_ = editListEnabled;
  if (!file_.Open(path)) return OpenResult::NotMovie;
  Parse p;
  p.layout.fileSize = file_.Size();
  p.budget = MovieBudget::ForFile(file_.Size());
  p.text = TextBudget::ForFile(file_.Size());
  p.context.file = &file_;
  p.context.objects = &objects_;
  bool ok = false;
  try {
    ok = ScanTopLevel(p) && BuildTracks(p);
  } catch (const std::bad_alloc&) {
    ok = false;  // tables too large for memory: not a movie that can be read
  }
  if (ok) return OpenResult::Opened;
  Close();
  return p.protectedEntries ? OpenResult::Protected : OpenResult::NotMovie;
}

bool CQTMovie::ScanTopLevel(Parse& p) {
  const uint64_t size = file_.Size();
  if (size <= 8) return false;
  file_.Seek(0);
  while (file_.Position() + 8 <= size) {
    const uint64_t atomStart = file_.Position();
    AtomHeader h;
    if (!ReadAtomHeader(&file_, &h)) return false;
    if (h.type == Atom("moof")) p.moofs.emplace_back(atomStart, h);
    if (h.type == Atom("ftyp") && h.payload >= 4) {
      p.majorBrand = file_.ReadBE32();
    } else if (h.type == Atom("mdat")) {
      p.layout.mediaData.emplace_back(h.start, std::min(size, h.start + std::min(h.payload, size)));
    } else if (h.type == Atom("moov")) {
      p.haveMoov = true;
      p.moov = h;
    }
    if (h.payload >= size - h.start) break;
    file_.Seek(h.start + h.payload);
  }
  if (!p.haveMoov || p.moov.payload == 0) return false;
  auto moov = PayloadWindow(&file_, p.moov);
  if (!ReadMovieHeader(p, moov.get())) return false;
  // Fragmented movies ('moof' after the movie header, as ffmpeg's frag_keyframe writes them):
  // the samples of the fragments follow those of the tables.
  for (const auto& [atomStart, h] : p.moofs) {
    std::vector<uint8_t> moof;
    auto window = PayloadWindow(&file_, h);
    if (!ReadAll(window.get(), &moof, kMaxTableBytes)) return false;
    if (!ReadMovieFragment(moof, atomStart, &p.fragments, &p.budget)) return false;
  }
  return true;
}

bool CQTMovie::ReadMovieHeader(Parse& p, IStreamReader* moov) {
  moov->Seek(0);
  AtomHeader first;
  if (!ReadAtomHeader(moov, &first)) return false;
  if (first.type == Atom("cmov")) {
    auto cmov = PayloadWindow(moov, first);
    return ReadCompressedHeader(p, cmov.get());
  }
  return ReadMovieChildren(p, moov);
}

bool CQTMovie::ReadCompressedHeader(Parse& p, IStreamReader* cmov) {
  std::unique_ptr<CStreamWraperReader> cmvd;
  const bool scanned = ForEachChild(cmov, [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    if (h.type == Atom("dcom")) {
      child->Seek(0);
      return child->ReadBE32() == Atom("zlib");
    }
    if (h.type == Atom("cmvd")) cmvd = std::move(child);
    return true;
  });
  if (!scanned || !cmvd) return false;
  // The expanded size, then the zlib stream in the rest of the payload.
  cmvd->Seek(0);
  const uint32_t expanded = cmvd->ReadBE32();
  std::vector<uint8_t> compressed;
  if (cmvd->Size() < 4 || cmvd->Size() - 4 > kMaxTableBytes ||
      !cmvd->ReadBytes(static_cast<size_t>(cmvd->Size() - 4), &compressed))
    return false;
  if (expanded == 0 || expanded > kMaxMovieHeader || expanded > compressed.size() * kMaxInflateRatio + 64) return false;
  std::vector<uint8_t> header(expanded);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = compressed.data();
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = header.data();
  zs.avail_out = static_cast<uInt>(header.size());
  const int rc = inflate(&zs, Z_SYNC_FLUSH);
  const uLong produced = zs.total_out;
  const bool whole = rc == Z_STREAM_END;
  if (inflateEnd(&zs) != Z_OK || !whole) return false;
  header.resize(produced);
  p.header = std::make_unique<CMemoryStreamReader>(std::move(header));

  bool read = false;
  const bool ok = ForEachChild(p.header.get(), [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    if (h.type != Atom("moov") || read) return true;
    read = true;
    return ReadMovieChildren(p, child.get());
  });
  return ok && read;
}

bool CQTMovie::ReadMovieChildren(Parse& p, IStreamReader* moov) {
  return ForEachChild(moov, [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    switch (h.type) {
      case Atom("mvhd"):
        p.movieTimeScale = TimeScaleOf(child.get());
        return p.movieTimeScale != 0;  // a movie without a time scale has no times
      case Atom("trak"):
        return ReadTrak(p, child.get());
      case Atom("udta"): {
        // Damaged metadata ends its own scan and keeps what was read before the damage; the
        // tracks do not depend on it, so the movie still opens.
        bool found = false;
        ReadUserData(child.get(), &p.meta, &found);
        p.haveMeta = p.haveMeta || found;
        return true;
      }
      case Atom("meta"):
        p.haveMeta = true;
        ReadMeta(child.get(), &p.meta);
        return true;
      case Atom("mvex"):
        // The defaults of the fragment samples of each track.
        return ForEachChild(child.get(), [&](const AtomHeader& t, std::unique_ptr<CStreamWraperReader> trex) {
          if (t.type != Atom("trex")) return true;
          const std::vector<uint8_t> b = Head(trex.get(), 24);
          if (b.size() < 24) return true;
          const qxbytes::BeReader r(b.data(), b.size());
          p.fragments.defaults[r.U32(4)] = FragmentDefaults{r.U32(8), r.U32(12), r.U32(16), r.U32(20)};
          return true;
        });
      default:
        return true;
    }
  });
}

bool CQTMovie::ReadTrak(Parse& p, IStreamReader* trak) {
  if (p.movieTimeScale == 0) return false;  // a 'trak' before any 'mvhd' has no time base
  CQTTrakRecord rec;
  rec.movieTimeScale = p.movieTimeScale;
  uint64_t duration = 0;
  std::unique_ptr<CStreamWraperReader> mdia, minf, stbl;
  bool ok = ForEachChild(trak, [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    if (h.type == Atom("tkhd")) {
      const std::vector<uint8_t> b = Head(child.get(), 36);
      const qxbytes::BeReader r(b.data(), b.size());
      const bool wide = r.U8(0) == 1;
      rec.trackId = r.U32(wide ? 20 : 12);
      duration = wide ? r.U64(28) : r.U32(20);
    } else if (h.type == Atom("mdia")) {
      mdia = std::move(child);
    } else if (h.type == Atom("edts")) {
      rec.edts = std::move(child);
    } else if (h.type == Atom("tref")) {
      rec.tref = std::move(child);
    }
    return true;
  });
  if (!ok || !mdia) return false;
  ok = ForEachChild(mdia.get(), [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    if (h.type == Atom("mdhd")) rec.mediaTimeScale = TimeScaleOf(child.get());
    else if (h.type == Atom("minf")) minf = std::move(child);
    return true;
  });
  if (!ok || !minf) return false;
  ok = ForEachChild(minf.get(), [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    if (h.type == Atom("vmhd")) rec.kind = kKindVideo;
    else if (h.type == Atom("smhd")) rec.kind = kKindAudio;
    else if (h.type == Atom("gmhd")) rec.kind = kKindText;
    else if (h.type == Atom("stbl")) stbl = std::move(child);
    return true;
  });
  if (!ok || !stbl) return false;
  ok = ForEachChild(stbl.get(), [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
    switch (h.type) {
      case Atom("stsd"): rec.stsd = std::move(child); break;
      case Atom("stts"): rec.stts = std::move(child); break;
      case Atom("stss"): rec.stss = std::move(child); break;
      case Atom("stsc"): rec.stsc = std::move(child); break;
      case Atom("stsz"): rec.stsz = std::move(child); break;
      case Atom("stco"): rec.stco = std::move(child); break;
      case Atom("co64"): rec.co64 = std::move(child); break;
      case Atom("ctts"): rec.ctts = std::move(child); break;
      default: break;
    }
    return true;
  });
  if (!ok) return false;
  rec.trackDuration = static_cast<double>(duration) * 1000.0 / p.movieTimeScale;
  if (rec.stco || rec.co64) {
    const bool wide = !rec.stco;
    if (!ChunkOffsets(wide ? rec.co64.get() : rec.stco.get(), wide, &p.budget.chunks, &rec.chunkOffsets))
      return false;
    rec.hasChunkOffsets = true;
  }
  if (rec.tref) {
    ForEachChild(rec.tref.get(), [&](const AtomHeader& h, std::unique_ptr<CStreamWraperReader> child) {
      if (!IsReference(h.type)) return true;
      child->Seek(0);
      if (child->Size() >= 4)
        if (const uint32_t id = child->ReadBE32()) rec.references.emplace_back(h.type, id);
      return true;
    });
  }
  p.traks.push_back(std::move(rec));
  return true;
}

bool CQTMovie::BuildTracks(Parse& p) {
  TrackList all;
  for (CQTTrakRecord& rec : p.traks) {
    if (!rec.stsd) continue;
    std::vector<uint8_t> stsd;
    if (!ReadAll(rec.stsd.get(), &stsd, kMaxTableBytes)) continue;
    SampleEntriesResult entries = ReadSampleEntries(stsd, rec.kind, p.context, &p.budget.tracks);
    p.protectedEntries = p.protectedEntries || entries.protectedEntry;
    if (entries.tooManyTracks) return false;
    TrackList& made = entries.descriptions.tracks;
    if (made.empty()) continue;
    for (auto& t : made) static_cast<CQTTrack*>(t.get())->SetTimeScale(rec.mediaTimeScale);
    const auto fragment = p.fragments.samples.find(rec.trackId);
    const std::vector<CQTSampleRecord>* fragmentSamples =
        fragment != p.fragments.samples.end() ? &fragment->second : nullptr;
    if (DecodeSampleTables(rec, entries.descriptions, p.layout, &p.budget, fragmentSamples) == TableResult::Fatal)
      return false;

    // Of several tracks, those that got no samples play nothing and are left out (the first
    // stays when none got any).
    TrackList list;
    for (auto& t : made)
      if (made.size() == 1 || static_cast<CQTTrack*>(t.get())->SampleCount() > 0) list.push_back(std::move(t));
    if (list.empty()) list.push_back(std::move(made.front()));
    const int kind = list.front()->Kind();
    TrackList built;  // the tracks of this 'trak' in the order they join the movie
    std::unique_ptr<IQTTrack> main;  // the video or audio track an edit list may wrap
    if (kind == kKindVideo && list.size() > 1) {
      auto multi = std::make_unique<CQTMultiVideoTrack>(p.context);
      for (auto& t : list) {
        if (t->Kind() == kKindVideo) multi->AddPart(std::move(t));
        else built.push_back(std::move(t));
      }
      main = std::move(multi);
    } else if (kind == kKindAudio && list.size() > 1) {
      auto multi = std::make_unique<CQTMultiAudioTrack>(p.context);
      for (auto& t : list) {
        if (t->Kind() == kKindAudio) multi->AddPart(std::move(t));
        else built.push_back(std::move(t));
      }
      main = std::move(multi);
    } else if (kind == kKindVideo || kind == kKindAudio) {
      main = std::move(list.front());
    } else {
      for (auto& t : list) built.push_back(std::move(t));
    }
    // Without a media time scale the edits' media times have no unit: such a track plays as stored.
    if (main && editListEnabled_ && rec.mediaTimeScale != 0 && rec.edts) {
      if (kind == kKindVideo)
        main = ThroughEditList(std::make_unique<CQTEditListVideoTrackWraper>(), std::move(main), rec);
      else
        main = ThroughEditList(std::make_unique<CQTEditListAudioTrackWraper>(p.context), std::move(main), rec);
    }
    if (main) built.push_back(std::move(main));
    uint32_t chapter = 0;
    for (const auto& [type, id] : rec.references) {
      if (type == Atom("chap")) {
        chapter = id;
        break;
      }
    }
    for (auto& t : built) {
      t->trakId = rec.trackId;
      t->chapterTrakId = chapter;
      // Texts past what the movie may hold are left out and counted; the tracks stay.
      if (CQTTextTrack* text = t->Text()) {
        text->BuildItems(&p.text);
        droppedTexts_ += text->DroppedItems();
      }
      all.push_back(std::move(t));
    }
  }
  if (all.empty()) return false;

  // Chapters: the texts of the last text track (other than the track itself) whose 'trak' the
  // track's 'chap' reference names. The last two text tracks of every 'trak' are indexed once.
  std::unordered_map<uint32_t, std::pair<CQTTextTrack*, CQTTextTrack*>> lastTexts;  // last, the one before
  for (auto& u : all) {
    if (CQTTextTrack* text = u->Text()) {
      auto& [last, before] = lastTexts[u->trakId];
      before = last;
      last = text;
    }
  }
  for (auto& t : all) {
    if (!t->chapterTrakId) continue;
    const auto found = lastTexts.find(t->chapterTrakId);
    if (found == lastTexts.end()) continue;
    const auto [last, before] = found->second;
    CQTTextTrack* source = last != t->Text() ? last : before;
    if (source && !source->Items().empty()) {
      // Each copy counts as text the movie keeps.
      if (!p.text.TakeCopy(source->Items().size(), source->TextUnits())) {
        droppedTexts_ += source->Items().size();
        continue;
      }
      t->Chapters().SetChapters(source->Items());
    }
  }

  for (auto& t : all) {
    switch (t->Kind()) {
      case kKindVideo: video_.push_back(std::move(t)); break;
      case kKindAudio: audio_.push_back(std::move(t)); break;
      case kKindText: text_.push_back(std::move(t)); break;
      default: break;
    }
  }
  if (video_.empty() && audio_.empty()) return false;
  fileType_ = FileTypeOfBrand(p.majorBrand);
  if (p.haveMeta) metadata_ = MetadataFrom(p.meta);
  longestVideo_ = -1;
  if (video_.size() >= 2) {
    longestVideo_ = 0;
    for (size_t i = 1; i < video_.size(); ++i)
      if (video_[i]->Duration() > video_[static_cast<size_t>(longestVideo_)]->Duration())
        longestVideo_ = static_cast<int>(i);
  }
  return true;
}

void CQTMovie::SetEditListEnabled(bool enabled) {
  editListEnabled_ = enabled;
  if (enabled) return;
  for (TrackList* list : {&video_, &audio_}) {
    for (auto& t : *list) {
      std::vector<CQTTimedText> chapters;
      t->Chapters().GetChapters(&chapters);
      const uint32_t trakId = t->trakId, chapterTrakId = t->chapterTrakId;
      std::unique_ptr<IQTTrack> inner = t->ReleaseInner();
      if (!inner) continue;
      // The wrapped track takes over the wrapper's chapters.
      inner->Chapters().SetChapters(chapters);
      inner->trakId = trakId;
      inner->chapterTrakId = chapterTrakId;
      t = std::move(inner);
    }
  }
}

}  // namespace QTReader
