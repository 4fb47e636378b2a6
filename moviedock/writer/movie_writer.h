#pragma once
// The movie writer: samples go to a temporary media data file beside the destination as they
// arrive; finishing assembles 'ftyp' and 'moov' in memory (so every chunk offset is final when
// it is written), copies the media data behind them into a second temporary file and renames
// that over the destination only when every byte reached it. A failed finish leaves the
// destination as it was; the temporary files go either way.
#include <memory>
#include <string>
#include <vector>

#include "reader/metadata.h"
#include "writer/tracks.h"

namespace QTWriter {

// Track numbers a caller may select while writing: -1 (none) up to this many tracks.
inline constexpr LONG kMaxTracks = 64;

class CQTMovieWriter {
 public:
  CQTMovieWriter() = default;
  ~CQTMovieWriter();
  CQTMovieWriter(const CQTMovieWriter&) = delete;
  CQTMovieWriter& operator=(const CQTMovieWriter&) = delete;

  // Opens the temporary files; false when one is open already, a track has no format, the path
  // gives no temporary name, the destination is a folder or a file that may not be written, or a
  // file cannot be created. The temporary files are always new files of their own.
  bool Open(const std::string& destination, LONG fileType);
  bool IsOpen() const { return media_.IsOpen(); }
  // Completes the tracks and writes the movie; false when it could not be written whole.
  bool Finish();
  // Deletes every track.
  void Reset();

  LONG FileType() const { return fileType_; }
  // The track with the number, created (with those before it) when asked; null for a number
  // outside 0 .. kMaxTracks - 1.
  CQTVideoTrack* VideoTrack(LONG number, bool create);
  CQTAudioTrack* AudioTrack(LONG number, bool create);
  size_t VideoCount() const { return video_.size(); }
  size_t AudioCount() const { return audio_.size(); }

  void SetMetadata(QTReader::CQTMetadata metadata, std::vector<uint8_t> cover, bool hasCover);
  bool MetadataEnabled() const { return metadataEnabled_; }
  void SetMetadataEnabled(bool enabled) { metadataEnabled_ = enabled; }

  // The temporary media data name: a '~' behind the last '.' of the file name ("clip.~mp4");
  // empty when the file name has no '.'.
  static std::string MakeTemporaryPath(const std::string& destination);
  // The title of the device profile: the file name without its extension, or "Undefined".
  static std::u16string GetTitle(const std::string& destination);
  // Where the movie is assembled before it replaces the destination (or beside it, under another
  // name, when something stands there already).
  static std::string PartialPath(const std::string& destination) { return destination + ".~part"; }

  // 'ftyp' and 'moov' for media data of the given size that follows them.
  std::vector<uint8_t> MovieHeader(uint64_t mediaSize, uint64_t* mediaStart, bool* largeMedia) const;

 private:
  void WriteMoov(CQTAtomWriter& out, const MediaPlacement& at) const;
  void WriteTrak(CQTAtomWriter& out, const CQTTrackBase& track, const MediaPlacement& at) const;
  void WriteUserData(CQTAtomWriter& out) const;
  void WriteProfileTail(CQTAtomWriter& out) const;
  bool WriteFile(uint64_t mediaSize);

  std::string destination_, temporary_, partialPath_;
  LONG fileType_ = 11;
  std::vector<std::unique_ptr<CQTVideoTrack>> video_;
  std::vector<std::unique_ptr<CQTAudioTrack>> audio_;
  QTReader::CQTMetadata metadata_;
  std::vector<uint8_t> cover_;
  bool hasCover_ = false;
  bool metadataEnabled_ = false;
  double movieDuration_ = 0;
  CQTMediaDataFile media_;
  FILE* partial_ = nullptr;
};

}  // namespace QTWriter
