#pragma once
// DVD-Video title sets: which files make up the main title, and what the IFO data say about
// regions and audio languages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace family {

struct DvdTitleSet {
  int number = 0;                   // nn of VTS_nn_*
  std::vector<std::string> vobs;    // VTS_nn_1.VOB .. VTS_nn_9.VOB, in order
  std::vector<int64_t> sizes;       // their sizes
  int64_t totalSize = 0;
  uint8_t regionMask = 0;           // bit n set: region n + 1 is not allowed; 0 when unknown
  std::vector<uint16_t> languages;  // per audio stream number: two ASCII letters, 0 unknown
};

// Whether a path names DVD navigation data: a ".ifo" file (any case) or a folder holding
// VIDEO_TS.IFO directly or in VIDEO_TS/.
bool IsDvdPath(const std::string& path);

// Finds the title set to read: the one named by a VTS_nn_0.IFO path, else the one with the
// most video data. False when no title set with a readable VTS IFO and a VOB exists.
bool FindDvdTitleSet(const std::string& path, DvdTitleSet* out);

// The region byte of a VIDEO_TS.IFO (its "DVDVIDEO-VMG" header); false when the data are not
// one or are too short.
bool ParseVmgRegionMask(const uint8_t* data, size_t size, uint8_t* mask);
// The audio languages of a VTS_nn_0.IFO ("DVDVIDEO-VTS"), per audio stream number; empty when
// the data are not one or are too short.
std::vector<uint16_t> ParseVtsAudioLanguages(const uint8_t* data, size_t size);
bool IsVtsIfo(const uint8_t* data, size_t size);

// The DVD audio stream number (0-7) of an MPEG program-stream stream id as FFmpeg reports it,
// -1 for ids that are no DVD audio.
int DvdAudioStreamNumber(int streamId);

}  // namespace family
