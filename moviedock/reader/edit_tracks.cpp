#include "reader/edit_tracks.h"

#include <algorithm>

#include "qx/family_codecs.h"
#include "qx/media_codes.h"
#include "reader/audio_track.h"

namespace QTReader {

using qxcom::ComPtr;

namespace {


// Takes everything a sound buffer holds as one block.
ComPtr<IQXAudioData> TakeAll(IQXAudioBuffer* buffer) {
  LONG held = 0;
  buffer->get_BufferSize(&held);
  ComPtr<IQXAudioData> block;
  if (held > 0) buffer->GetData(held, block.put());
  return block;
}

// The output values of the audio codec for a format: 48000 Hz, 2 channels, 16 bits and the
// front pair when the format says nothing.
struct AudioShape {
  LONG rate = 48000, channels = 2, bits = 16, mask = 3;
};
AudioShape ShapeOf(IQXMediaFormat* format) {
  AudioShape s;
  ComPtr<IQXAudioFormat> audio;
  if (format) format->QueryInterface(audio.put());
  if (!audio) return s;
  audio->get_SampleRate(&s.rate);
  audio->get_Channels(&s.channels);
  audio->get_SampleSize(&s.bits);
  audio->get_ChannelsMask(&s.mask);
  return s;
}

}  // namespace

// ---- concatenation: video ---------------------------------------------------------------------
void CQTMultiVideoTrack::AddPart(std::unique_ptr<IQTTrack> track) {
  if (!track) return;
  const bool first = parts_.empty();
  // The samples of a part follow those of the part before on one decode time line, as in a
  // track of one description: a part starts where the sample durations before it end, and
  // a part whose composition offsets delay its pictures still shows its last ones after that.
  const double start = first ? 0.0 : starts_.back() + spans_.back();
  const auto* base = dynamic_cast<const CQTTrack*>(track.get());
  starts_.push_back(start);
  spans_.push_back(base ? base->SampleTotal() : track->Duration());
  durations_.push_back(track->Duration());
  total_ = std::max(total_, start + track->Duration());
  if (first) {
    format_ = track->GetFormat();
    if (!transform_) transform_ = context_.objects->Create<IQXVideoFrameTransform>(CLSID_CQXVideoFrameTransform);
    // '2vuy' pictures leave their track as Y U Y V (their byte pairs swapped): the transform
    // keeps them so, as a track of one description hands them out.
    ComPtr<IQXMediaFormat> target = format_;
    ComPtr<IQXVideoFormat> video;
    LONG colorSpace = 0;
    if (format_ && SUCCEEDED(format_->QueryInterface(video.put())) && video &&
        SUCCEEDED(video->get_ColorSpace(&colorSpace)) && QxColorSpaceCode(colorSpace) == QX_CS_PACKED16_A) {
      ComPtr<IQXMediaFormat> copy;
      ComPtr<IQXVideoFormat> copied;
      if (SUCCEEDED(format_->CreateDuplicate(copy.put())) && copy && SUCCEEDED(copy->QueryInterface(copied.put())) &&
          copied) {
        copied->put_ColorSpace(QX_CS_YUYV422);
        target = copy;
      }
    }
    if (transform_ && FAILED(transform_->SetVideoFormat(target.get()))) transform_.Reset();
  }
  parts_.push_back(std::move(track));
  current_ = 0;
  baseTime_ = 0;
}

ComPtr<IQXMediaFormat> CQTMultiVideoTrack::GetFormat() {
  ComPtr<IQXMediaFormat> copy;
  if (format_) format_->CreateDuplicate(copy.put());
  return copy;
}

size_t CQTMultiVideoTrack::WalkParts(double* t) const {
  // A part is left for the next once fewer than 0.5 ms of its pictures remain.
  size_t i = 0;
  while (i < parts_.size() && *t >= starts_[i] + durations_[i] - 0.5) ++i;
  if (i < parts_.size()) *t = std::max(0.0, *t - starts_[i]);
  return i;
}

double CQTMultiVideoTrack::StartOfPart(size_t part) const { return part < starts_.size() ? starts_[part] : total_; }

void CQTMultiVideoTrack::Seek(double t, int mode) {
  discontinuity_ = true;
  currentTime_ = t;
  double rest = t;
  current_ = WalkParts(&rest);
  if (current_ >= parts_.size()) return;
  baseTime_ = StartOfPart(current_);
  IQTTrack* part = parts_[current_].get();
  part->Video()->Seek(rest, mode);
  // The next key frame after the last one of a part is the start of the next part (a part's
  // own search falls back to its last key frame, at or behind the time asked for).
  if (mode == 2 && part->CurrentTime() <= rest + 0.001 && current_ + 1 < parts_.size()) {
    ++current_;
    baseTime_ = StartOfPart(current_);
    part = parts_[current_].get();
    part->Video()->Seek(0, 1);
  }
  // A key-frame seek lands where that key frame is shown: the frames read next, and whoever
  // follows this track (the edit list, the sound), go by that time, not by the one asked for.
  currentTime_ = baseTime_ + part->CurrentTime();
}

void CQTMultiVideoTrack::Skip(double x) {
  if (x <= 0 || current_ >= parts_.size()) return;
  const double target = currentTime_ + x;
  // Within the part being read it skips there; across parts the target is sought.
  if (target - baseTime_ < durations_[current_] - 0.5) {
    parts_[current_]->Video()->Skip(x);
    currentTime_ = target;
    discontinuity_ = true;
  } else {
    Seek(target, 0);
  }
}

bool CQTMultiVideoTrack::ReadFrame(ComPtr<IQXMediaData>* frame) {
  frame->Reset();
  if (current_ >= parts_.size()) return true;
  if (!parts_[current_]->Video()->ReadFrame(frame)) return false;
  while (!*frame) {
    if (++current_ >= parts_.size()) return true;
    baseTime_ = StartOfPart(current_);
    parts_[current_]->Video()->Seek(0, 0);
    if (!parts_[current_]->Video()->ReadFrame(frame)) return false;
  }
  if (transform_) {
    ComPtr<IUnknown> result;
    transform_->TransformFrame(frame->get(), result.put());
    frame->Reset();
    if (result) result->QueryInterface(frame->put());
    if (!*frame) return false;
  }
  const double ts = TimeOf(frame->get()) + baseTime_;
  (*frame)->put_TimeStamp(ts);
  currentTime_ = ts + DurationOf(frame->get());
  (*frame)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
  discontinuity_ = false;
  return true;
}

// ---- concatenation: audio ---------------------------------------------------------------------
CQTMultiAudioTrack::CQTMultiAudioTrack(const TrackContext& context) : context_(context) {
  buffer_ = context_.objects->Create<IQXAudioBuffer>(CLSID_CQXAudioBuffer);
}

void CQTMultiAudioTrack::AddPart(std::unique_ptr<IQTTrack> track) {
  if (!track || !track->Audio()) return;
  const bool first = parts_.empty();
  durations_.push_back(track->Duration());
  total_ += track->Duration();
  if (first) {
    format_ = track->GetFormat();
    const AudioShape s = ShapeOf(format_.get());
    codec_ = context_.objects->Create<IQXAudioCodec>(CLSID_CQXAudioCodec);
    if (codec_ && (codec_->Prepare(s.rate, s.channels, s.bits, s.mask) != S_OK ||
                   codec_->Start(QX_AUDIO_CODEC_DECODE) != S_OK))
      codec_.Reset();
    sampleRate_ = s.rate;
  }
  parts_.push_back(std::move(track));
  current_ = 0;
  baseTime_ = 0;
}

ComPtr<IQXMediaFormat> CQTMultiAudioTrack::GetFormat() {
  ComPtr<IQXMediaFormat> copy;
  if (format_) format_->CreateDuplicate(copy.put());
  return copy;
}

ComPtr<IQXAudioData> CQTMultiAudioTrack::Silence(double duration) {
  const AudioShape s = ShapeOf(format_.get());
  return MakeSilence(context_.objects, PcmHeader(s.rate, s.channels, s.bits, s.mask), 0, duration, false);
}

void CQTMultiAudioTrack::Seek(double t) {
  currentTime_ = t;
  size_t i = 0;
  double rest = t;
  while (i < parts_.size() && rest >= durations_[i] - 0.5) rest -= durations_[i++];
  current_ = i;
  if (current_ >= parts_.size()) return;
  baseTime_ = t - rest;
  parts_[current_]->Audio()->Seek(rest);
  if (codec_) codec_->Start(QX_AUDIO_CODEC_DECODE);
  if (buffer_) buffer_->ClearBuffer();
  discontinuity_ = true;
}

bool CQTMultiAudioTrack::Convert(IQXAudioData* block) {
  if (!block) return true;
  ComPtr<IUnknown> output;
  codec_->Convert(block, output.put());
  ComPtr<IQXAudioData> sound;
  if (output) output->QueryInterface(sound.put());
  if (sound) buffer_->SetData(sound.get());
  return true;
}

bool CQTMultiAudioTrack::Read(double x, ComPtr<IQXAudioData>* block) {
  block->Reset();
  if (current_ >= parts_.size()) return true;
  if (!codec_ || !buffer_ || !format_) return false;
  x = std::min(x, total_ - currentTime_);
  double d = currentTime_;
  for (;;) {
    const double left = durations_[current_] - (d - baseTime_);
    ComPtr<IQXAudioData> piece;
    if (x < left) {
      if (!parts_[current_]->Audio()->Read(x, &piece)) return false;
      Convert(piece.get());
      break;
    }
    if (!parts_[current_]->Audio()->Read(left, &piece)) return false;
    Convert(piece.get());
    x -= left;
    d += left;
    baseTime_ += durations_[current_];
    if (++current_ >= parts_.size()) break;
    parts_[current_]->Audio()->Seek(0);
  }
  *block = TakeAll(buffer_.get());
  if (!*block) return true;
  (*block)->put_TimeStamp(currentTime_);
  currentTime_ += DurationOf(block->get());
  (*block)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
  discontinuity_ = false;
  return true;
}

// ---- the edit list ----------------------------------------------------------------------------
void CQTEditList::Add(double mediaStart, double duration) {
  total_ += duration;
  // A run of empty edits shows nothing but time: it is kept as one edit.
  if (mediaStart <= -0.5 && !edits_.empty() && edits_.back().mediaStart <= -0.5) {
    edits_.back().duration += duration;
    ends_.back() = total_;
    return;
  }
  edits_.push_back(CQTEdit{mediaStart, duration});
  ends_.push_back(total_);
}

void CQTEditList::Clear() {
  edits_.clear();
  ends_.clear();
  total_ = 0;
}

std::optional<CQTEditList::Position> CQTEditList::Lookup(double t) const {
  if (t > total_ - 0.001 || edits_.empty()) return std::nullopt;
  // The first edit that lasts more than 0.001 ms past t; the ends only grow.
  const auto at = std::partition_point(ends_.begin(), ends_.end(), [t](double end) { return !(end - 0.001 > t); });
  if (at == ends_.end()) return std::nullopt;
  const auto i = static_cast<size_t>(at - ends_.begin());
  return Position{i, t - StartOf(i)};
}

double CQTEditList::StartOf(size_t i) const {
  if (i == 0) return 0;
  return i <= ends_.size() ? ends_[i - 1] : total_;
}

// Shortens an edit to the media it shows; none when it shows nothing of it.
static bool FitEdit(double innerDuration, double s, double* d) {
  if (s > 0 && *d > innerDuration - s) *d = innerDuration - s;
  return *d > 0;
}

// ---- edit list: video -------------------------------------------------------------------------
void CQTEditListVideoTrackWraper::SetInnerTrack(std::unique_ptr<IQTTrack> track) {
  inner_ = std::move(track);
  edits_.Clear();
  currentTime_ = 0;
}

void CQTEditListVideoTrackWraper::AddEdit(double s, double d) {
  if (!inner_) return;
  if (!FitEdit(inner_->Duration(), s, &d)) return;
  const bool first = edits_.Edits().empty();
  edits_.Add(s, d);
  if (first) Seek(0, 0);
}

ComPtr<IQXMediaFormat> CQTEditListVideoTrackWraper::GetFormat() {
  return inner_ ? inner_->GetFormat() : ComPtr<IQXMediaFormat>();
}

std::unique_ptr<IQTTrack> CQTEditListVideoTrackWraper::ReleaseInner() {
  edits_.Clear();
  return std::move(inner_);
}

void CQTEditListVideoTrackWraper::EnterEdit(size_t i) {
  const CQTEdit& e = edits_.Edits()[i];
  if (e.mediaStart > -0.5) Inner()->Seek(e.mediaStart, 0);
}

void CQTEditListVideoTrackWraper::Seek(double t, int mode) {
  if (!Inner()) return;
  discontinuity_ = true;
  const auto at = edits_.Lookup(t);
  if (!at) {
    currentTime_ = edits_.Total() + 0.01;
    return;
  }
  const CQTEdit& e = edits_.Edits()[at->edit];
  currentTime_ = t;
  if (e.mediaStart > -0.5) {
    const double media = e.mediaStart + at->offset;
    Inner()->Seek(media, mode);
    // A seek to a key frame lands where that frame is shown, inside the edit.
    const double start = edits_.StartOf(at->edit);
    if (mode != 0) currentTime_ = std::clamp(t + inner_->CurrentTime() - media, start, start + e.duration);
  }
}

bool CQTEditListVideoTrackWraper::ReadFrame(ComPtr<IQXMediaData>* frame) {
  frame->Reset();
  for (;;) {
    if (currentTime_ > edits_.Total() - 0.01) return true;
    if (!Inner()) return false;
    const auto at = edits_.Lookup(currentTime_);
    if (!at) return true;
    const CQTEdit& e = edits_.Edits()[at->edit];
    const size_t next = at->edit + 1;
    const bool last = next >= edits_.Edits().size();
    if (e.mediaStart <= -0.5) {
      // An empty edit holds the first picture of the media that follows it.
      size_t shown = next;
      while (shown < edits_.Edits().size() && edits_.Edits()[shown].mediaStart <= -0.5) ++shown;
      if (shown >= edits_.Edits().size()) {
        currentTime_ = edits_.Total() + 0.01;
        return true;
      }
      Inner()->Seek(edits_.Edits()[shown].mediaStart, 0);
      if (!Inner()->ReadFrame(frame)) return false;
      if (!*frame) return true;
      const double held = e.duration - at->offset;
      (*frame)->put_TimeStamp(currentTime_);
      (*frame)->put_Duration(held);
      (*frame)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
      discontinuity_ = false;
      currentTime_ += held;
      EnterEdit(next);
      return true;
    }
    if (!Inner()->ReadFrame(frame)) return false;
    if (!*frame) return true;
    ComPtr<IQXUncompressedVideoFrame> picture;
    (*frame)->QueryInterface(picture.put());
    if (!picture) {
      frame->Reset();
      return false;
    }
    const double ts = TimeOf(frame->get()), d = DurationOf(frame->get());
    const double shown = std::min(e.mediaStart + e.duration, ts + d) - ts;
    if (shown < 0.001) {
      // The picture lies past the edit: go on with the next edit.
      frame->Reset();
      currentTime_ = edits_.StartOf(next);
      if (last) {
        currentTime_ = edits_.Total() + 0.01;
        return true;
      }
      EnterEdit(next);
      continue;
    }
    (*frame)->put_TimeStamp(currentTime_);
    (*frame)->put_Duration(shown);
    (*frame)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
    discontinuity_ = false;
    currentTime_ += shown;
    if (at->offset + shown > e.duration - 0.01) {
      if (last) currentTime_ = edits_.Total() + 0.01;
      else EnterEdit(next);
    }
    return true;
  }
}

void CQTEditListVideoTrackWraper::Skip(double x) {
  if (x < 0.001 || !Inner()) return;
  discontinuity_ = true;
  const double target = currentTime_ + x;
  if (target > edits_.Total() - 0.01) {
    currentTime_ = edits_.Total() + 0.01;
    return;
  }
  const auto at = edits_.Lookup(currentTime_);
  if (at && x + at->offset < edits_.Edits()[at->edit].duration) {
    if (edits_.Edits()[at->edit].mediaStart > -0.5) Inner()->Skip(x);
    currentTime_ += x;
    return;
  }
  const auto to = edits_.Lookup(target);
  if (to && edits_.Edits()[to->edit].mediaStart > -0.5) Inner()->Seek(edits_.Edits()[to->edit].mediaStart + to->offset, 0);
  currentTime_ = target;
}

// ---- edit list: audio -------------------------------------------------------------------------
CQTEditListAudioTrackWraper::CQTEditListAudioTrackWraper(const TrackContext& context) : context_(context) {
  buffer_ = context_.objects->Create<IQXAudioBuffer>(CLSID_CQXAudioBuffer);
}

void CQTEditListAudioTrackWraper::SetInnerTrack(std::unique_ptr<IQTTrack> track) {
  inner_ = std::move(track);
  edits_.Clear();
  currentTime_ = 0;
}

void CQTEditListAudioTrackWraper::AddEdit(double s, double d) {
  if (!inner_) return;
  if (!FitEdit(inner_->Duration(), s, &d)) return;
  const bool first = edits_.Edits().empty();
  edits_.Add(s, d);
  if (first) Seek(0);
}

ComPtr<IQXMediaFormat> CQTEditListAudioTrackWraper::GetFormat() {
  return inner_ ? inner_->GetFormat() : ComPtr<IQXMediaFormat>();
}

std::unique_ptr<IQTTrack> CQTEditListAudioTrackWraper::ReleaseInner() {
  edits_.Clear();
  return std::move(inner_);
}

LONG CQTEditListAudioTrackWraper::SampleRate() const { return Inner() ? Inner()->SampleRate() : 48000; }

ComPtr<IQXAudioData> CQTEditListAudioTrackWraper::Silence(double duration) {
  return Inner() ? Inner()->Silence(duration) : ComPtr<IQXAudioData>();
}

void CQTEditListAudioTrackWraper::Seek(double t) {
  if (!Inner()) return;
  currentTime_ = t;
  discontinuity_ = true;
  if (buffer_) buffer_->ClearBuffer();
  const auto at = edits_.Lookup(t);
  if (!at) {
    currentTime_ = edits_.Total() + 0.01;
    return;
  }
  const CQTEdit& e = edits_.Edits()[at->edit];
  if (e.mediaStart > -0.5) Inner()->Seek(e.mediaStart + at->offset);
}

bool CQTEditListAudioTrackWraper::Read(double x, ComPtr<IQXAudioData>* block) {
  block->Reset();
  if (currentTime_ > edits_.Total() - 0.01) return true;
  if (!Inner() || !buffer_) return false;
  auto at = edits_.Lookup(currentTime_);
  if (!at) return true;
  size_t i = at->edit;
  double o = at->offset;
  bool pastEnd = false;
  for (;;) {
    const CQTEdit& e = edits_.Edits()[i];
    const double left = e.duration - o;
    const double piece = x < left ? x : left;
    ComPtr<IQXAudioData> sound;
    if (e.mediaStart <= -0.5) {
      // An empty edit sounds as silence in the layout the inner track delivers.
      sound = Inner()->Silence(piece);
    } else if (!Inner()->Read(piece, &sound)) {
      return false;
    }
    if (sound) buffer_->SetData(sound.get());
    if (x < left) break;
    if (++i >= edits_.Edits().size()) {
      pastEnd = true;
      break;
    }
    if (edits_.Edits()[i].mediaStart > -0.5) Inner()->Seek(edits_.Edits()[i].mediaStart);
    o = 0;
    x -= left;
  }
  *block = TakeAll(buffer_.get());
  if (*block) {
    (*block)->put_TimeStamp(currentTime_);
    currentTime_ += DurationOf(block->get());
    (*block)->put_IsDiscontinuity(discontinuity_ ? VARIANT_TRUE : VARIANT_FALSE);
    discontinuity_ = false;
  }
  if (pastEnd) currentTime_ = edits_.Total();
  return true;
}

}  // namespace QTReader
