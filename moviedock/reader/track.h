#pragma once
// The tracks of an open movie: the records of the sample tables, the common track base
// CQTTrack with its sample and key-frame lists, the key-frame search, and the interfaces through
// which the movie file object reads video, audio and text tracks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/formatdesk.h"
#include "qx/framekit.h"
#include "reader/family_objects.h"
#include "reader/stream_reader.h"

namespace QTReader {

// One sample while a 'trak' is decoded.
struct CQTSampleRecord {
  int32_t description = 0;  // 0-based index into the 'trak''s sample descriptions
  uint64_t offset = 0;      // in the file
  uint32_t duration = 0;    // media ticks
  uint32_t size = 0;        // bytes
  int32_t key = 1;
  int32_t compositionOffset = 0;  // media ticks, signed
};

// One sample as a track keeps it; times in milliseconds.
struct CQTSample {
  uint64_t offset;
  uint32_t size;
  int32_t key;
  double start;
  double duration;
};

struct CQTKeyFrame {
  int32_t index;
  double start;
};

// A text with its time, as text tracks and chapters carry them.
struct CQTTimedText {
  double start = 0;     // ms
  double duration = 0;  // ms
  std::u16string text;
};

// The chapter list every track carries, empty until a chapter reference fills it.
class CQTChapterContainer {
 public:
  void GetChapters(std::vector<CQTTimedText>* out) const { *out = chapters_; }
  void SetChapters(const std::vector<CQTTimedText>& chapters) { chapters_ = chapters; }

 private:
  std::vector<CQTTimedText> chapters_;
};

enum TrackKind : int { kKindNone = 0, kKindVideo = 1, kKindAudio = 2, kKindText = 3 };

class IQTVideoTrack;
class IQTAudioTrack;
class CQTTextTrack;

class IQTTrack {
 public:
  virtual ~IQTTrack() = default;
  virtual int Kind() const = 0;
  virtual double CurrentTime() const = 0;
  virtual double Duration() const = 0;
  // A duplicate of the format, or null.
  virtual qxcom::ComPtr<IQXMediaFormat> GetFormat() = 0;
  virtual void AddSample(const CQTSampleRecord&) {}
  virtual bool Finish(double /*trackDurationMs*/) { return false; }
  virtual uint64_t SamplesToBytes(uint64_t count) const { return count; }
  // The fewest samples whose bytes SamplesToBytes gives exactly (one packet of packed sound).
  virtual uint64_t SamplesPerPacket() const { return 1; }

  virtual IQTVideoTrack* Video() { return nullptr; }
  virtual IQTAudioTrack* Audio() { return nullptr; }
  virtual CQTTextTrack* Text() { return nullptr; }
  // The wrapped track of an edit-list wrapper, handed over (the wrapper is left empty).
  virtual std::unique_ptr<IQTTrack> ReleaseInner() { return nullptr; }

  CQTChapterContainer& Chapters() { return chapters_; }

  // The 'trak' the track came from: its track ID and the track its first 'chap' reference names.
  uint32_t trakId = 0;
  uint32_t chapterTrakId = 0;

 private:
  CQTChapterContainer chapters_;
};

// Video tracks. ReadFrame answers false for a failure (a sample that cannot be read in full, a
// failing part); at the end of the track it answers true with no frame.
class IQTVideoTrack {
 public:
  virtual ~IQTVideoTrack() = default;
  virtual void Seek(double time, int mode) = 0;
  virtual bool ReadFrame(qxcom::ComPtr<IQXMediaData>* frame) = 0;
  virtual void Skip(double time) = 0;
  virtual bool SetCompressed(bool compressed) = 0;
  virtual bool IsCompressed() const = 0;
};

// Audio tracks. Read answers false when the track cannot deliver sound at all; at the end it
// answers true with no block.
class IQTAudioTrack {
 public:
  virtual ~IQTAudioTrack() = default;
  virtual void Seek(double time) = 0;
  virtual bool Read(double duration, qxcom::ComPtr<IQXAudioData>* block) = 0;
  virtual void Skip(double duration) = 0;
  virtual LONG SampleRate() const = 0;
  // Silence of `duration` ms in the layout the track delivers (an empty edit's sound).
  virtual qxcom::ComPtr<IQXAudioData> Silence(double duration) = 0;
};

// What a track reads from: the movie's file and the objects it creates.
struct TrackContext {
  StreamReader::IStreamReader* file = nullptr;
  FamilyObjects* objects = nullptr;
};

// Read results of one sample's bytes.
enum class SampleRead { Complete, Short };

// The base of every track read from a sample description.
class CQTTrack : public IQTTrack {
 public:
  CQTTrack(const TrackContext& context, qxcom::ComPtr<IQXMediaFormat> format);

  double CurrentTime() const override { return currentTime_; }
  // The end of the last presented sample: past the sum of the durations when composition
  // offsets move samples later.
  double Duration() const override { return total_ > end_ ? total_ : end_; }
  // The sum of the sample durations: where the samples of a description that follows this one
  // in the same track begin.
  double SampleTotal() const { return total_; }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override;
  void AddSample(const CQTSampleRecord& record) override;
  bool Finish(double trackDurationMs) override;

  // 1000 / media time scale; a 'trak' with a time scale of 0 makes no tracks.
  void SetTimeScale(uint32_t mediaTimeScale);
  size_t SampleCount() const { return samples_.size(); }
  // Room for `count` more samples, when it is known before they are added.
  void ReserveSamples(size_t count) { samples_.reserve(samples_.size() + count); }
  const std::vector<CQTSample>& Samples() const { return samples_; }
  const std::vector<CQTKeyFrame>& KeyFrames() const { return keys_; }
  // Mode 2 asks for the next key frame, any other mode for the previous one; the sample count
  // when t lies beyond the track.
  size_t KeyFrameSearch(double t, int mode) const;
  // Makes sample `index` the next one, for a fresh start (text tracks on a movie seek).
  void Reposition(size_t index) {
    current_ = index;
    discontinuity_ = true;
  }
  // The start of a sample, or the duration when the index lies past the end.
  double StartOf(size_t index) const { return index < samples_.size() ? samples_[index].start : Duration(); }

 protected:
  // Reads the sample's bytes to `to`; *got is what could be read.
  SampleRead ReadSampleBytes(const CQTSample& sample, BYTE* to, size_t* got);
  // How many of the sample's bytes the file holds; a table may name more than the file has,
  // which no buffer is made for.
  uint64_t BytesInFile(const CQTSample& sample) const;
  IQXMediaFormat* Format() const { return format_.get(); }
  void SetFormat(qxcom::ComPtr<IQXMediaFormat> format) { format_ = std::move(format); }

  TrackContext context_;
  qxcom::ComPtr<IQXMediaFormat> format_;
  double scale_ = 25.0;  // ms per media tick
  double total_ = 0;  // sum of the durations added, ms
  double end_ = 0;    // latest start + duration, ms
  size_t current_ = 0;
  double currentTime_ = 0;
  bool discontinuity_ = true;
  uint64_t totalBytes_ = 0;
  std::vector<CQTSample> samples_;
  std::vector<CQTKeyFrame> keys_;
};

// A sample's time stamp and duration (0 when it has none).
inline double TimeOf(IQXMediaData* m) {
  double t = 0;
  m->get_TimeStamp(&t);
  return t;
}
inline double DurationOf(IQXMediaData* m) {
  double d = 0;
  m->get_Duration(&d);
  return d;
}

// A number as a 32-bit value, clamped to its range (0 for not-a-number); times and sizes read
// from a file can make any double.
inline LONG ClampToLong(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<LONG>(v);
}

// The truth of a boolean value as the movie's settings take it: the low 16 bits are not 0.
inline bool VariantTruth(const VARIANT& v) { return (v.llVal & 0xFFFF) != 0; }

}  // namespace QTReader
