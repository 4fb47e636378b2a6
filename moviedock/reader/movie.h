#pragma once
// CQTMovie: a movie opened for reading. Opening walks the atom tree far enough to build the
// tracks (top-level atoms, the movie header, possibly zlib-compressed, one record per 'trak' and
// the metadata atoms), maps the major brand to a FileType code, and keeps the file reader, the
// video, audio and text track lists and the metadata record.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/family_objects.h"
#include "reader/metadata.h"
#include "reader/sample_tables.h"
#include "reader/stream_reader.h"
#include "reader/track.h"

namespace QTReader {

enum class OpenResult : int { Opened = 0, NotMovie = 1, Protected = 2 };

// The brand code of a major brand ('ftyp'); 11 for none or one not listed.
LONG FileTypeOfBrand(uint32_t majorBrand);

// The largest compressed movie header that is expanded, and the most it may grow by. The
// tables of as many samples as a movie may have (kMaxMovieSamples) take well under 8 bytes a
// sample; a larger header only names samples that would be refused.
constexpr uint64_t kMaxMovieHeader = kMaxMovieSamples * 8;
constexpr uint64_t kMaxInflateRatio = 1032;

class CQTMovie {
 public:
  CQTMovie() = default;
  ~CQTMovie() { Close(); }
  CQTMovie(const CQTMovie&) = delete;
  CQTMovie& operator=(const CQTMovie&) = delete;

  // Opens the file at a UTF-8 path. On any result but Opened nothing of the open survives.
  OpenResult Open(const std::string& path, bool editListEnabled);
  void Close();

  using TrackList = std::vector<std::unique_ptr<IQTTrack>>;
  TrackList& VideoTracks() { return video_; }
  TrackList& AudioTracks() { return audio_; }
  TrackList& TextTracks() { return text_; }
  // The longest video track when there are two or more (the first of equal ones), else -1.
  int LongestVideoIndex() const { return longestVideo_; }
  LONG FileType() const { return fileType_; }
  const CQTMetadata* Metadata() const { return metadata_ ? &*metadata_ : nullptr; }
  FamilyObjects& Objects() { return objects_; }
  // The timed texts (subtitles, or chapters copied from them) left out of the open movie
  // because the texts of the whole movie may hold no more.
  uint64_t DroppedTexts() const { return droppedTexts_; }

  // Switching edit lists off replaces every edit-list wrapper by the track it wraps; switching
  // them on changes nothing of an open movie.
  void SetEditListEnabled(bool enabled);

 private:
  struct Parse;
  bool ScanTopLevel(Parse& p);
  bool ReadMovieHeader(Parse& p, StreamReader::IStreamReader* moov);
  bool ReadCompressedHeader(Parse& p, StreamReader::IStreamReader* cmov);
  bool ReadMovieChildren(Parse& p, StreamReader::IStreamReader* moov);
  bool ReadTrak(Parse& p, StreamReader::IStreamReader* trak);
  bool BuildTracks(Parse& p);

  StreamReader::CFileStreamReader file_;
  FamilyObjects objects_;
  TrackList video_, audio_, text_;
  int longestVideo_ = -1;
  LONG fileType_ = 11;
  std::optional<CQTMetadata> metadata_;
  bool editListEnabled_ = true;
  uint64_t droppedTexts_ = 0;
};

}  // namespace QTReader
