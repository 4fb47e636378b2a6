#include "reader/sample_tables.h"

#include <algorithm>
#include <limits>

#include "qx/media_codes.h"
#include "qxbytes/bytes.h"
#include "reader/atoms.h"
#include "reader/audio_track.h"

namespace QTReader {

namespace {

// A table's payload in memory; empty (and `present` false) without the atom.
struct Table {
  std::vector<uint8_t> bytes;
  bool present = false;
  qxbytes::BeReader r() const { return qxbytes::BeReader(bytes.data(), bytes.size()); }
  // The entry count after the version and flags, bounded by the entries the payload holds.
  uint64_t Count(size_t header, size_t entry) const {
    if (bytes.size() < header) return 0;
    return std::min<uint64_t>(r().U32(4), (bytes.size() - header) / entry);
  }
};

Table Load(StreamReader::CStreamWraperReader* window) {
  Table t;
  if (window) t.present = ReadAll(window, &t.bytes, kMaxTableBytes);
  return t;
}

struct ChunkRun {
  uint32_t firstChunk;  // 1-based
  uint32_t samplesPerChunk;
  uint32_t description;  // 1-based
};

// The sample-to-chunk runs; false when one names a chunk outside the chunk table or the runs
// go backwards.
bool Runs(const Table& stsc, size_t chunkCount, std::vector<ChunkRun>* runs) {
  const uint64_t n = stsc.Count(8, 12);
  const auto r = stsc.r();
  runs->clear();
  for (uint64_t i = 0; i < n; ++i) {
    const size_t at = 8 + static_cast<size_t>(i) * 12;
    ChunkRun run{r.U32(at), r.U32(at + 4), r.U32(at + 8)};
    if (run.firstChunk == 0 || run.firstChunk > chunkCount) return false;
    if (!runs->empty() && run.firstChunk < runs->back().firstChunk) return false;
    runs->push_back(run);
  }
  return true;
}

// The chunks of run k: [first, end) as 0-based chunk indexes.
std::pair<size_t, size_t> ChunksOf(const std::vector<ChunkRun>& runs, size_t k, size_t chunkCount) {
  const size_t first = runs[k].firstChunk - 1;
  const size_t end = k + 1 < runs.size() ? runs[k + 1].firstChunk - 1 : chunkCount;
  return {first, end};
}

// The 0-based index of a 1-based description number; -1 for one that names none.
int32_t DescriptionIndex(uint32_t description) {
  return description >= 1 && description <= 0x7FFFFFFF ? static_cast<int32_t>(description - 1) : -1;
}

void FinishAll(DescriptionTracks& tracks, double duration) {
  for (auto& t : tracks.tracks) t->Finish(duration);
}

// Uncompressed sound stored one sample frame per sample (as 'sowt', 'twos' and 'in24' are
// written): every sample lasts one tick and every track takes PCM whose frame is that size.
bool PcmFrames(uint32_t uniform, const Table& stts, const DescriptionTracks& tracks) {
  const uint64_t n = stts.Count(8, 8);
  for (uint64_t i = 0; i < n; ++i)
    if (stts.r().U32(8 + static_cast<size_t>(i) * 8 + 4) != 1) return false;
  bool any = false;
  for (const auto& t : tracks.tracks) {
    auto* audio = dynamic_cast<CQTAudioTrack*>(t.get());
    if (!audio || audio->FormatTag() != QX_WAVE_PCM || audio->SamplesToBytes(1) != uniform) return false;
    any = true;
  }
  return any;
}

// Sound stored one chunk per record: each chunk becomes one sample of its samples-per-chunk.
TableResult ChunkMode(CQTTrakRecord& trak, DescriptionTracks& tracks, const Table& stsc,
                      const MovieLayout& layout, MovieBudget* budget) {
  const std::vector<uint64_t>& offsets = trak.chunkOffsets;
  std::vector<ChunkRun> runs;
  if (!Runs(stsc, offsets.size(), &runs)) return TableResult::Fatal;
  // One record per chunk of the runs: from the first run's chunk to the end of the table.
  if (!runs.empty() && !MovieBudget::Take(&budget->samples, offsets.size() - (runs.front().firstChunk - 1)))
    return TableResult::Fatal;
  for (size_t k = 0; k < runs.size(); ++k) {
    IQTTrack* track = tracks.ForDescription(runs[k].description);
    if (!track) return TableResult::Fatal;
    const auto [first, end] = ChunksOf(runs, k, offsets.size());
    uint64_t smallest = std::numeric_limits<uint64_t>::max();
    const uint64_t packet = track->SamplesPerPacket(), packetBytes = track->SamplesToBytes(packet);
    // A chunk larger than kMaxChunkPiece (a writer may put a whole track in one) is served in
    // pieces of whole packets, each its own sample: one sample of the whole chunk could not be
    // held in memory, nor read past 2 GiB.
    const uint64_t piece = packetBytes > 0 && packetBytes <= kMaxChunkPiece ? kMaxChunkPiece / packetBytes * packet : 0;
    for (size_t c = first; c < end; ++c) {
      uint64_t size = track->SamplesToBytes(runs[k].samplesPerChunk);
      // Other chunks, of this track or another, that start inside the chunk do not end it: a
      // muxer may lay them over its bytes, and ffmpeg reads the chunk whole all the same.
      size = std::min({size, layout.AvailableAt(offsets[c]), smallest});
      smallest = size;
      CQTSampleRecord record;
      record.description = DescriptionIndex(runs[k].description);
      record.offset = offsets[c];
      if (size <= kMaxChunkPiece || piece == 0) {
        record.duration = runs[k].samplesPerChunk;
        record.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
        track->AddSample(record);
        continue;
      }
      uint64_t frames = runs[k].samplesPerChunk, bytes = size;
      if (!MovieBudget::Take(&budget->samples, bytes / track->SamplesToBytes(piece))) return TableResult::Fatal;
      while (frames > 0) {
        const uint64_t n = std::min(frames, piece), b = std::min(bytes, track->SamplesToBytes(n));
        // The last piece the file holds keeps the frames of the rest, as a whole chunk would.
        record.duration = static_cast<uint32_t>(b == bytes ? frames : n);
        record.size = static_cast<uint32_t>(b);
        track->AddSample(record);
        record.offset += b;
        bytes -= b;
        frames -= record.duration;
      }
    }
  }
  return TableResult::Decoded;
}

TableResult DecodeTables(CQTTrakRecord& trak, DescriptionTracks& tracks, const MovieLayout& layout,
                         MovieBudget* budget);

}  // namespace

uint64_t MovieLayout::AvailableAt(uint64_t offset) const {
  for (const auto& [start, end] : mediaData)
    if (offset >= start && offset < end) return end - offset;
  return offset < fileSize ? fileSize - offset : 0;
}

TableResult DecodeSampleTables(CQTTrakRecord& trak, DescriptionTracks& tracks, const MovieLayout& layout,
                               MovieBudget* budget, const std::vector<CQTSampleRecord>* fragmentSamples) {
  TableResult result = DecodeTables(trak, tracks, layout, budget);
  if (result == TableResult::Fatal) return result;
  if (fragmentSamples && !fragmentSamples->empty()) {
    for (const CQTSampleRecord& record : *fragmentSamples)
      if (IQTTrack* track = tracks.ForDescription(static_cast<uint64_t>(record.description) + 1))
        track->AddSample(record);
    result = TableResult::Decoded;
  }
  if (result == TableResult::Decoded) FinishAll(tracks, trak.trackDuration);
  return result;
}

namespace {

TableResult DecodeTables(CQTTrakRecord& trak, DescriptionTracks& tracks, const MovieLayout& layout,
                         MovieBudget* budget) {
  if (!trak.hasChunkOffsets) return TableResult::Empty;
  if (trak.stsz) {
    // More sample sizes than the movie may still have samples refuse it before they are read.
    std::vector<uint8_t> head;
    trak.stsz->Seek(0);
    trak.stsz->ReadBytes(12, &head);
    const qxbytes::BeReader r(head.data(), head.size());
    const uint64_t entries = trak.stsz->Size() >= 12 ? (trak.stsz->Size() - 12) / 4 : 0;
    const uint64_t sizes = std::min<uint64_t>({r.U32(8), entries, kMaxSamplesPerTrak});
    if (head.size() == 12 && r.U32(4) == 0 && sizes > budget->samples) return TableResult::Fatal;
  }
  const Table stsz = Load(trak.stsz.get()), stsc = Load(trak.stsc.get()), stts = Load(trak.stts.get());
  const uint32_t uniform = stsz.r().U32(4);
  if (trak.kind == kKindAudio && stsz.present &&
      (uniform == 1 || uniform == 2 || (uniform > 2 && PcmFrames(uniform, stts, tracks)))) {
    if (!stsc.present) return TableResult::Empty;
    return ChunkMode(trak, tracks, stsc, layout, budget);
  }
  if (!stts.present || !stsz.present || !stsc.present) return TableResult::Empty;

  // How many samples there can be: what 'stsz' counts, and no more than it has sizes for (or
  // than uniform samples fit in the file).
  uint64_t limit = stsz.r().U32(8);
  if (uniform == 0) limit = std::min<uint64_t>(limit, stsz.bytes.size() >= 12 ? (stsz.bytes.size() - 12) / 4 : 0);
  else limit = std::min<uint64_t>(limit, layout.fileSize / uniform);
  limit = std::min<uint64_t>(limit, kMaxSamplesPerTrak);
  if (limit == 0) return TableResult::Empty;

  // The records 'stts' makes, counted before any is made: more than the movie may still have
  // refuse the open.
  {
    const uint64_t n = stts.Count(8, 8);
    const auto r = stts.r();
    uint64_t made = 0;
    for (uint64_t i = 0; i < n && made < limit; ++i)
      made += std::min<uint64_t>(r.U32(8 + static_cast<size_t>(i) * 8), limit - made);
    if (!MovieBudget::Take(&budget->samples, made)) return TableResult::Fatal;
  }
  std::vector<CQTSampleRecord> records;
  {
    const uint64_t n = stts.Count(8, 8);
    const auto r = stts.r();
    for (uint64_t i = 0; i < n && records.size() < limit; ++i) {
      const size_t at = 8 + static_cast<size_t>(i) * 8;
      const uint64_t count = std::min<uint64_t>(r.U32(at), limit - records.size());
      CQTSampleRecord record;
      record.duration = r.U32(at + 4);
      records.insert(records.end(), static_cast<size_t>(count), record);
    }
  }
  if (const Table ctts = Load(trak.ctts.get()); ctts.present) {
    const uint64_t n = ctts.Count(8, 8);
    const auto r = ctts.r();
    size_t next = 0;
    for (uint64_t i = 0; i < n && next < records.size(); ++i) {
      const size_t at = 8 + static_cast<size_t>(i) * 8;
      const uint64_t count = std::min<uint64_t>(r.U32(at), records.size() - next);
      const auto offset = static_cast<int32_t>(r.U32(at + 4));
      for (uint64_t k = 0; k < count; ++k) records[next++].compositionOffset = offset;
    }
  }
  for (size_t i = 0; i < records.size(); ++i) records[i].size = uniform ? uniform : stsz.r().U32(12 + i * 4);

  if (const Table stss = Load(trak.stss.get()); stss.present) {
    for (auto& record : records) record.key = 0;
    const uint64_t n = stss.Count(8, 4);
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t number = stss.r().U32(8 + static_cast<size_t>(i) * 4);
      if (number > records.size()) return TableResult::Fatal;
      if (number) records[number - 1].key = 1;
    }
  }

  // Chunks: each run's chunks hold its samples-per-chunk samples one after the other.
  const std::vector<uint64_t>& offsets = trak.chunkOffsets;
  std::vector<ChunkRun> runs;
  if (!Runs(stsc, offsets.size(), &runs)) return TableResult::Fatal;
  if (runs.empty()) return TableResult::Empty;
  uint64_t before = 0;
  for (size_t k = 0; k + 1 < runs.size(); ++k) {
    const auto [first, end] = ChunksOf(runs, k, offsets.size());
    before += uint64_t{runs[k].samplesPerChunk} * (end - first);
  }
  if (runs.size() > 1 && before >= records.size()) return TableResult::Empty;
  size_t next = 0;
  for (size_t k = 0; k < runs.size() && next < records.size(); ++k) {
    auto [first, end] = ChunksOf(runs, k, offsets.size());
    for (size_t c = first; c < end && next < records.size(); ++c) {
      uint64_t at = offsets[c];
      for (uint32_t s = 0; s < runs[k].samplesPerChunk && next < records.size(); ++s) {
        records[next].offset = at;
        records[next].description = DescriptionIndex(runs[k].description);
        at += records[next].size;
        ++next;
      }
    }
  }
  // Samples the chunk table has no room for are not there.
  records.resize(next);

  if (tracks.tracks.size() == 1)
    if (auto* only = dynamic_cast<CQTTrack*>(tracks.tracks.front().get())) only->ReserveSamples(records.size());
  for (const CQTSampleRecord& record : records)
    if (IQTTrack* track = tracks.ForDescription(static_cast<uint64_t>(record.description) + 1)) track->AddSample(record);
  return TableResult::Decoded;
}

// The children of an atom payload held in memory: (type, payload offset, payload size).
template <class Fn>
void ForEachBox(const uint8_t* data, size_t size, Fn fn) {
  const qxbytes::BeReader r(data, size);
  size_t at = 0;
  while (r.Has(at, 8)) {
    uint64_t length = r.U32(at);
    size_t header = 8;
    if (length == 1) {
      if (!r.Has(at + 8, 8)) return;
      length = r.U64(at + 8);
      header = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (length < header || length > size - at) return;
    fn(r.U32(at + 4), at + header, static_cast<size_t>(length) - header);
    at += static_cast<size_t>(length);
  }
}

}  // namespace

bool ReadMovieFragment(const std::vector<uint8_t>& moof, uint64_t moofStart, MovieFragments* fragments,
                       MovieBudget* budget) {
  bool ok = true;
  uint64_t previousEnd = moofStart;  // where the data of the track fragment before ended
  ForEachBox(moof.data(), moof.size(), [&](uint32_t type, size_t at, size_t size) {
    if (type != Atom("traf") || !ok) return;
    const uint8_t* traf = moof.data() + at;
    // The track fragment header: the track, the data base and the defaults of its samples.
    bool haveHeader = false;
    uint32_t trackId = 0;
    FragmentDefaults d;
    uint64_t base = previousEnd;
    ForEachBox(traf, size, [&](uint32_t t, size_t a, size_t n) {
      if (t != Atom("tfhd") || haveHeader) return;
      qxbytes::BeCursor c(traf + a, n);
      const uint32_t flags = c.U32() & 0xFFFFFF;
      trackId = c.U32();
      if (!c.ok()) return;
      if (auto found = fragments->defaults.find(trackId); found != fragments->defaults.end()) d = found->second;
      if (flags & 0x20000) base = moofStart;  // default-base-is-moof
      if (flags & 0x01) base = c.U64();
      if (flags & 0x02) d.description = c.U32();
      if (flags & 0x08) d.duration = c.U32();
      if (flags & 0x10) d.size = c.U32();
      if (flags & 0x20) d.flags = c.U32();
      haveHeader = c.ok();
    });
    if (!haveHeader) return;
    std::vector<CQTSampleRecord>& samples = fragments->samples[trackId];
    uint64_t next = base;  // where the next run's data start when it gives no offset
    ForEachBox(traf, size, [&](uint32_t t, size_t a, size_t n) {
      if (t != Atom("trun") || !ok) return;
      qxbytes::BeCursor c(traf + a, n);
      const uint32_t flags = c.U32() & 0xFFFFFF;
      const uint32_t count = c.U32();
      if (flags & 0x01) next = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.U32())));
      const bool firstFlags = flags & 0x04;
      const uint32_t first = firstFlags ? c.U32() : 0;
      if (!c.ok()) return;
      // Every sample takes at least one field of the run or a byte of the file: a count the
      // run cannot describe is cut to what it holds.
      const size_t fields = ((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) + ((flags & 0x800) != 0);
      uint64_t n2 = count;
      if (fields) n2 = std::min<uint64_t>(n2, c.remaining() / (fields * 4));
      n2 = std::min<uint64_t>(n2, kMaxSamplesPerTrak - std::min<uint64_t>(samples.size(), kMaxSamplesPerTrak));
      if (!MovieBudget::Take(&budget->samples, n2)) {
        ok = false;
        return;
      }
      for (uint64_t i = 0; i < n2; ++i) {
        CQTSampleRecord record;
        record.description = DescriptionIndex(d.description);
        record.duration = flags & 0x100 ? c.U32() : d.duration;
        record.size = flags & 0x200 ? c.U32() : d.size;
        uint32_t sampleFlags = flags & 0x400 ? c.U32() : d.flags;
        if (i == 0 && firstFlags) sampleFlags = first;
        record.compositionOffset = flags & 0x800 ? static_cast<int32_t>(c.U32()) : 0;
        record.key = (sampleFlags & 0x10000) ? 0 : 1;  // sample_is_non_sync_sample
        record.offset = next;
        next += record.size;
        samples.push_back(record);
      }
    });
    previousEnd = next;
  });
  return ok;
}

}  // namespace QTReader
