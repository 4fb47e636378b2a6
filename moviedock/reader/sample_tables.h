#pragma once
// What the reader keeps of one 'trak' while a movie is opened, and the decoding of its sample
// tables into the samples of its tracks.
#include <memory>
#include <utility>
#include <vector>

#include "reader/stream_reader.h"
#include "reader/track.h"

namespace QTReader {

// The most samples one 'trak' may have; a table that claims more is cut to it.
constexpr size_t kMaxSamplesPerTrak = size_t{1} << 24;

struct CQTTrakRecord {
  int kind = kKindNone;  // 1 after 'vmhd', 2 after 'smhd', 3 after 'gmhd'
  uint32_t mediaTimeScale = 1;
  double trackDuration = 0;  // ms
  uint32_t trackId = 0;
  uint32_t movieTimeScale = 1;
  std::unique_ptr<StreamReader::CStreamWraperReader> stsd, stts, stss, stsc, stsz, stco, co64, ctts, edts, tref;
  std::vector<uint64_t> chunkOffsets;
  bool hasChunkOffsets = false;
  std::vector<std::pair<uint32_t, uint32_t>> references;  // (reference type, first track ID)
};

// Where the media data of the movie lie.
struct MovieLayout {
  std::vector<uint64_t> chunkOffsets;  // of every track, ascending, each as often as it stands
  std::vector<std::pair<uint64_t, uint64_t>> mediaData;  // 'mdat' payloads [start, end)
  uint64_t fileSize = 0;

  // The bytes of a chunk at `offset`: up to the next chunk of any track, or for the last chunk
  // to the end of the media data holding it.
  uint64_t AvailableAt(uint64_t offset) const;
};

enum class TableResult {
  Decoded,  // the tracks have their samples
  Empty,    // tables missing or unusable: the tracks stay empty
  Fatal,    // the tables contradict the chunk table: the movie cannot be opened
};

TableResult DecodeSampleTables(CQTTrakRecord& trak, std::vector<std::unique_ptr<IQTTrack>>& tracks,
                               const MovieLayout& layout);

}  // namespace QTReader
