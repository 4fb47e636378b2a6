#pragma once
// The entries of a 'trak''s sample description atom ('stsd'), each turned into a Formatdesk
// format object and a track that owns it.
#include <memory>
#include <span>
#include <vector>

#include "reader/sample_tables.h"
#include "reader/track.h"

namespace QTReader {

struct SampleEntriesResult {
  // The tracks made, and per description (in file order) the track its samples go to.
  DescriptionTracks descriptions;
  bool protectedEntry = false;  // a 'drmi' or 'drms' entry was met
  bool tooManyTracks = false;   // the entries would make more tracks than *trackBudget allowed
};

// `stsd`: the atom's payload; `kind`: the 'trak''s media header kind (1 video, 2 sound). Entries
// that add nothing to the one before share its track: an entry of type 0 in a video 'trak'
// (which takes the format of the entry before it) and every text entry after the first (a text
// track takes nothing from its description). Each track made comes off *trackBudget.
SampleEntriesResult ReadSampleEntries(std::span<const uint8_t> stsd, int kind, const TrackContext& context,
                                      uint64_t* trackBudget);

// A child atom's payload inside a run of atoms held in memory; empty when there is none.
std::span<const uint8_t> ChildPayload(std::span<const uint8_t> atoms, uint32_t type, bool* found = nullptr);

}  // namespace QTReader
