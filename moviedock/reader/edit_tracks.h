#pragma once
// Tracks that stand in front of the video and audio tracks and read like them:
// - concatenation tracks join the tracks of one 'trak' with several sample descriptions and
//   play them one after the other;
// - edit-list wrappers show one track through the 'elst' edit list of its 'trak': a sequence of
//   stretches of media time, or of nothing (empty edits).
// They always deliver decoded frames and sound.
#include <memory>
#include <optional>
#include <vector>

#include "qx/family_codecs.h"
#include "reader/track.h"

namespace QTReader {

struct CQTEdit {
  double mediaStart;  // ms; -1 for an empty edit
  double duration;    // ms
};

class CQTMultiVideoTrack final : public IQTTrack, public IQTVideoTrack {
 public:
  explicit CQTMultiVideoTrack(const TrackContext& context) : context_(context) {}
  void AddPart(std::unique_ptr<IQTTrack> track);

  int Kind() const override { return kKindVideo; }
  double CurrentTime() const override { return currentTime_; }
  double Duration() const override { return total_; }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override;
  IQTVideoTrack* Video() override { return this; }

  void Seek(double time, int mode) override;
  bool ReadFrame(qxcom::ComPtr<IQXMediaData>* frame) override;
  void Skip(double time) override;
  bool SetCompressed(bool compressed) override { return !compressed; }
  bool IsCompressed() const override { return false; }

 private:
  // The part holding time t; t becomes the time within it.
  size_t WalkParts(double* t) const;
  double StartOfPart(size_t part) const;

  TrackContext context_;
  qxcom::ComPtr<IQXMediaFormat> format_;
  qxcom::ComPtr<IQXVideoFrameTransform> transform_;
  std::vector<std::unique_ptr<IQTTrack>> parts_;
  std::vector<double> durations_;
  std::vector<double> starts_;  // where each part starts: the sum of the sample durations before it
  std::vector<double> spans_;   // each part's sum of sample durations
  double total_ = 0;
  size_t current_ = 0;
  double baseTime_ = 0;
  double currentTime_ = 0;
  bool discontinuity_ = true;
};

class CQTMultiAudioTrack final : public IQTTrack, public IQTAudioTrack {
 public:
  explicit CQTMultiAudioTrack(const TrackContext& context);
  void AddPart(std::unique_ptr<IQTTrack> track);

  int Kind() const override { return kKindAudio; }
  double CurrentTime() const override { return currentTime_; }
  double Duration() const override { return total_; }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override;
  IQTAudioTrack* Audio() override { return this; }

  void Seek(double time) override;
  bool Read(double duration, qxcom::ComPtr<IQXAudioData>* block) override;
  void Skip(double duration) override { Seek(currentTime_ + duration); }
  LONG SampleRate() const override { return sampleRate_; }
  qxcom::ComPtr<IQXAudioData> Silence(double duration) override;

 private:
  bool Convert(IQXAudioData* block);

  TrackContext context_;
  qxcom::ComPtr<IQXMediaFormat> format_;
  std::vector<std::unique_ptr<IQTTrack>> parts_;
  std::vector<double> durations_;
  double total_ = 0;
  size_t current_ = 0;
  double baseTime_ = 0;
  double currentTime_ = 0;
  bool discontinuity_ = true;
  LONG sampleRate_ = 48000;
  qxcom::ComPtr<IQXAudioBuffer> buffer_;
  qxcom::ComPtr<IQXAudioCodec> codec_;
};

// The part of the edit-list wrappers that does not depend on the kind. A run of empty edits is
// kept as one; an edit is found by bisection over where the edits end.
class CQTEditList {
 public:
  struct Position {
    size_t edit;
    double offset;  // ms into the edit
  };
  void Add(double mediaStart, double duration);
  void Clear();
  std::optional<Position> Lookup(double t) const;
  const std::vector<CQTEdit>& Edits() const { return edits_; }
  double Total() const { return total_; }
  // Where edit i starts on the wrapper's timeline.
  double StartOf(size_t i) const;

 private:
  std::vector<CQTEdit> edits_;
  std::vector<double> ends_;  // where each edit ends on the timeline
  double total_ = 0;
};

class CQTEditListVideoTrackWraper final : public IQTTrack, public IQTVideoTrack {
 public:
  void SetInnerTrack(std::unique_ptr<IQTTrack> track);
  void AddEdit(double mediaStart, double duration);

  int Kind() const override { return kKindVideo; }
  double CurrentTime() const override { return currentTime_; }
  double Duration() const override { return edits_.Total(); }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override;
  IQTVideoTrack* Video() override { return this; }
  std::unique_ptr<IQTTrack> ReleaseInner() override;

  void Seek(double time, int mode) override;
  bool ReadFrame(qxcom::ComPtr<IQXMediaData>* frame) override;
  void Skip(double time) override;
  bool SetCompressed(bool compressed) override { return !compressed; }
  bool IsCompressed() const override { return false; }

 private:
  IQTVideoTrack* Inner() const { return inner_ ? inner_->Video() : nullptr; }
  // Places the inner track at the start of edit i (nothing for an empty edit).
  void EnterEdit(size_t i);

  std::unique_ptr<IQTTrack> inner_;
  CQTEditList edits_;
  double currentTime_ = 0;
  bool discontinuity_ = true;
};

class CQTEditListAudioTrackWraper final : public IQTTrack, public IQTAudioTrack {
 public:
  explicit CQTEditListAudioTrackWraper(const TrackContext& context);
  void SetInnerTrack(std::unique_ptr<IQTTrack> track);
  void AddEdit(double mediaStart, double duration);

  int Kind() const override { return kKindAudio; }
  double CurrentTime() const override { return currentTime_; }
  double Duration() const override { return edits_.Total(); }
  qxcom::ComPtr<IQXMediaFormat> GetFormat() override;
  IQTAudioTrack* Audio() override { return this; }
  std::unique_ptr<IQTTrack> ReleaseInner() override;

  void Seek(double time) override;
  bool Read(double duration, qxcom::ComPtr<IQXAudioData>* block) override;
  void Skip(double duration) override { Seek(currentTime_ + duration); }
  LONG SampleRate() const override;
  qxcom::ComPtr<IQXAudioData> Silence(double duration) override;

 private:
  IQTAudioTrack* Inner() const { return inner_ ? inner_->Audio() : nullptr; }

  TrackContext context_;
  std::unique_ptr<IQTTrack> inner_;
  CQTEditList edits_;
  double currentTime_ = 0;
  bool discontinuity_ = true;
  qxcom::ComPtr<IQXAudioBuffer> buffer_;
};

}  // namespace QTReader
