#pragma once
// The entries of a 'trak''s sample description atom ('stsd'), each turned into a Formatdesk
// format object and a track that owns it.
#include <memory>
#include <span>
#include <vector>

#include "reader/track.h"

namespace QTReader {

struct SampleEntriesResult {
  // In description order; an entry that yields no track keeps its place with none, so that the
  // description indexes of the sample-to-chunk table keep pointing at the right entries.
  std::vector<std::unique_ptr<IQTTrack>> tracks;
  bool protectedEntry = false;  // a 'drmi' or 'drms' entry was met
};

// `stsd`: the atom's payload; `kind`: the 'trak''s media header kind (1 video, 2 sound).
SampleEntriesResult ReadSampleEntries(std::span<const uint8_t> stsd, int kind, const TrackContext& context);

// A child atom's payload inside a run of atoms held in memory; empty when there is none.
std::span<const uint8_t> ChildPayload(std::span<const uint8_t> atoms, uint32_t type, bool* found = nullptr);

}  // namespace QTReader
