/*
 * Collects a track's samples and key frames with their times in milliseconds, and finds and reads
 * samples by them. SetTimeScale must come before the first AddSample, and Finish after the last,
 * because Finish rescales the collected times when there was no time scale.
 */
#include "reader/track.h"

#include <algorithm>

namespace QTReader {

CQTTrack::CQTTrack(const TrackContext& context, qxcom::ComPtr<IQXMediaFormat> format)
    : context_(context), format_(std::move(format)) {}

qxcom::ComPtr<IQXMediaFormat> CQTTrack::GetFormat() {
  qxcom::ComPtr<IQXMediaFormat> copy;
  if (format_) format_->CreateDuplicate(copy.put());
  return copy;
}

// A media time scale of 0 leaves the ticks as they are until Finish spreads the track's
// duration over them.
void CQTTrack::SetTimeScale(uint32_t mediaTimeScale) { scale_ = mediaTimeScale ? 1000.0 / mediaTimeScale : 0.0; }

void CQTTrack::AddSample(const CQTSampleRecord& record) {
  const double factor = scale_ > 0 ? scale_ : 1.0;
  const double duration = record.duration * factor, offset = record.compositionOffset * factor;
  // The offset moves only the presentation: with duration 40 and offset 80, the first sample runs
  // from 80 to 120, while total_ becomes 40.
  const double start = total_ + offset;
  samples_.push_back(CQTSample{record.offset, record.size, record.key, start, duration});
  if (record.key) keys_.push_back(CQTKeyFrame{static_cast<int32_t>(samples_.size() - 1), start});
  total_ += duration;
  end_ = std::max(end_, start + duration);
  totalBytes_ += record.size;
}

bool CQTTrack::Finish(double trackDurationMs) {
  if (scale_ > 1e-15) return true;
  // No media time scale: the track's duration is spread over its samples in proportion to
  // their ticks.
  if (total_ < 0.01) return false;
  // Three samples of 10 ticks in a 600 ms track give a factor of 20, so each lasts 200 ms.
  const double factor = trackDurationMs / total_;
  for (CQTSample& s : samples_) {
    s.start *= factor;
    s.duration *= factor;
  }
  for (CQTKeyFrame& k : keys_) k.start = samples_[static_cast<size_t>(k.index)].start;
  total_ *= factor;
  end_ *= factor;
  return true;
}

size_t CQTTrack::KeyFrameSearch(double t, int mode) const {
  if (t > Duration()) return samples_.size();
  if (keys_.empty()) return 0;
  // Before the first key frame the answer is sample 0, whether or not it is a key.
  if (t < keys_.front().start - 0.001) return 0;
  if (t > keys_.back().start - 0.001) return static_cast<size_t>(keys_.back().index);
  size_t lo = 0, hi = keys_.size() - 1;
  // Relies on rising key starts. With keys at 0, 400, 800 and 1200 and t = 500, lo ends at 400 and
  // hi at 800; mode 2 then takes 800. A key within 0.001 of t ends the search at once.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    const double s = keys_[mid].start;
    if (t < s - 0.001) hi = mid;
    else if (t > s + 0.001) lo = mid;
    else lo = hi = mid;
  }
  const size_t k = mode == 2 ? std::min(lo + 1, keys_.size() - 1) : lo;
  return static_cast<size_t>(keys_[k].index);
}

uint64_t CQTTrack::BytesInFile(const CQTSample& sample) const {
  const uint64_t size = context_.file ? context_.file->Size() : 0;
  // Comparing first keeps the subtraction from wrapping. In a 1000-byte file, a 200-byte sample at
  // 900 has 100 bytes.
  return sample.offset >= size ? 0 : std::min<uint64_t>(sample.size, size - sample.offset);
}

SampleRead CQTTrack::ReadSampleBytes(const CQTSample& sample, BYTE* to, size_t* got) {
  *got = 0;
  if (!context_.file) return SampleRead::Short;
  // Moves the file's shared position; the buffer must have room for sample.size bytes.
  if (context_.file->Seek(sample.offset) != sample.offset) return SampleRead::Short;
  *got = context_.file->Read(to, sample.size);
  return *got == sample.size ? SampleRead::Complete : SampleRead::Short;
}

}  // namespace QTReader
