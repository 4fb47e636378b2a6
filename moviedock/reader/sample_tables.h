#pragma once
// What the reader keeps of one 'trak' while a movie is opened, and the decoding of its sample
// tables into the samples of its tracks.
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reader/stream_reader.h"
#include "reader/track.h"

namespace QTReader {

// The most samples one 'trak' may have; a table that claims more is cut to it.
constexpr size_t kMaxSamplesPerTrak = size_t{1} << 24;
// The largest sample made of a chunk of packed sound; a larger chunk is served in pieces.
constexpr uint64_t kMaxChunkPiece = uint64_t{1} << 24;

// The most samples and the most chunks the whole movie may have. Every sample and every chunk
// of a movie takes at least one byte of its file, so no file holds more of them than it has
// bytes (a compressed movie header counts at its size in the file, not expanded); a table that
// names more describes data that is not there. The fixed cap bounds the memory they take: a
// sample keeps about 80 bytes while its 'trak' is decoded, a chunk offset 16.
constexpr uint64_t kMaxMovieSamples = uint64_t{1} << 23;
constexpr uint64_t kMaxMovieChunks = uint64_t{1} << 23;

// The most tracks the sample descriptions of a movie may make. Each costs a format object and a
// probe of its decoder when it is made, and a decoder of its own while it is read; movies carry
// a handful. Descriptions that share a track do not count.
constexpr uint64_t kMaxMovieTracks = 1024;

// What is left of those bounds while a movie is opened.
struct MovieBudget {
  uint64_t samples = 0;
  uint64_t chunks = 0;
  uint64_t tracks = kMaxMovieTracks;
  static MovieBudget ForFile(uint64_t fileSize) {
    return MovieBudget{fileSize < kMaxMovieSamples ? fileSize : kMaxMovieSamples,
                       fileSize < kMaxMovieChunks ? fileSize : kMaxMovieChunks, kMaxMovieTracks};
  }
  // Takes n from *left; false (and nothing taken) when fewer are left.
  static bool Take(uint64_t* left, uint64_t n) {
    if (n > *left) return false;
    *left -= n;
    return true;
  }
};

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
  std::vector<std::pair<uint64_t, uint64_t>> mediaData;  // 'mdat' payloads [start, end)
  uint64_t fileSize = 0;

  // The bytes a chunk at `offset` may take: up to the end of the media data holding it (or of
  // the file). Chunks that start inside it do not end it.
  uint64_t AvailableAt(uint64_t offset) const;
};

// The tracks of one 'trak''s sample descriptions: the tracks made, and per description in file
// order the index of the track its samples go to (-1 for a description that yields none), so
// that the description numbers of the sample-to-chunk table keep pointing at the right tracks.
struct DescriptionTracks {
  std::vector<std::unique_ptr<IQTTrack>> tracks;
  std::vector<int32_t> trackOf;
  // The track of a 1-based description number; none for a number that names no track.
  IQTTrack* ForDescription(uint64_t description) const {
    if (description < 1 || description > trackOf.size()) return nullptr;
    const int32_t i = trackOf[description - 1];
    return i >= 0 ? tracks[static_cast<size_t>(i)].get() : nullptr;
  }
};

enum class TableResult {
  Decoded,  // the tracks have their samples
  Empty,    // tables missing or unusable: the tracks stay empty
  Fatal,    // the tables contradict the chunk table or name more samples than the movie may
            // have: the movie cannot be opened
};

// What a movie's 'mvex' says of a track's fragment samples ('trex').
struct FragmentDefaults {
  uint32_t description = 1, duration = 0, size = 0, flags = 0;
};

// The samples of the movie fragments ('moof'), per track ID in file order.
struct MovieFragments {
  std::unordered_map<uint32_t, FragmentDefaults> defaults;  // by track ID
  std::unordered_map<uint32_t, std::vector<CQTSampleRecord>> samples;
};

// Reads the track fragments of one 'moof' payload; `moofStart` is the file position of the
// 'moof' atom (its header), the base of the data offsets. The samples come off
// budget->samples; false when the movie may not have that many.
bool ReadMovieFragment(const std::vector<uint8_t>& moof, uint64_t moofStart, MovieFragments* fragments,
                       MovieBudget* budget);

// The samples taken come off budget->samples. The samples of the movie fragments of the track
// (none when the movie has no fragments) follow those of its tables.
TableResult DecodeSampleTables(CQTTrakRecord& trak, DescriptionTracks& tracks, const MovieLayout& layout,
                               MovieBudget* budget, const std::vector<CQTSampleRecord>* fragmentSamples = nullptr);

}  // namespace QTReader
