#pragma once
// CQXAudioBuffer: the audio FIFO that re-chunks queued audio samples into samples of a
// requested number of sample frames, closing time-stamp gaps with silence by its Mode.
#include <deque>
#include <mutex>

#include "qx/framekit.h"
#include "samples/wave_header.h"

namespace framekit {

// What the FIFO does with the time stamps of the samples it queues (its Mode).
enum AudioBufferMode : LONG {
  kQueueOnly = 0,         // nothing: samples are only queued
  kFillGaps = 1,          // gaps are filled with silence; a discontinuity restarts the time base
  kFillGapsAlways = 2,    // the same, discontinuities are not looked at
  kFillLongGaps = 3,      // gaps add up and are filled once they reach ten seconds in all
};

class CQXAudioBuffer : public qxcom::ComClass<CQXAudioBuffer, qxcom::Dual<IQXAudioBuffer>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioBuffer;
  static constexpr const char16_t* kName = u"CQXAudioBuffer";

  CQXAudioBuffer();
  ~CQXAudioBuffer() override;

  HRESULT get_Mode(LONG* value) override;
  HRESULT put_Mode(LONG value) override;
  HRESULT get_MaxBufferSize(LONG* value) override;
  HRESULT put_MaxBufferSize(LONG value) override;
  HRESULT get_BufferSize(LONG* value) override;
  HRESULT get_CurrentTimeStamp(double* value) override;
  HRESULT SetArrayData(SAFEARRAY* audio) override;
  HRESULT SetData(IQXAudioData* audio) override;
  HRESULT GetData(LONG samples, IQXAudioData** audio) override;
  HRESULT ClearBuffer() override;

 private:
  // The bytes of a queued sample as they stand now: its header and its audio bytes.
  struct View {
    const BYTE* data = nullptr;
    WaveHeader header;
    int64_t audioBytes = 0;
  };
  static bool Look(IQXAudioData* sample, View* view);
  // Sample frames that `bytes` audio bytes of a sample with this header count as. A header
  // without bits per frame (compressed audio) counts each byte as one frame.
  static int64_t FramesOf(const WaveHeader& h, int64_t bytes);
  // Audio bytes of `frames` sample frames of a sample with this header.
  static int64_t BytesOf(const WaveHeader& h, int64_t frames);
  // Whether durations can be computed from the header: whole bytes per frame and a rate.
  static bool HasTimeBase(const WaveHeader& h) { return h.FrameSize() > 0 && h.sampleRate > 0; }
  // Duration of `bytes` audio bytes in milliseconds (HasTimeBase must hold).
  static double DurationOf(const WaveHeader& h, int64_t bytes);
  // Sample frames between the expected time and ts, truncated toward zero; a gap forward is
  // limited to five minutes of sound, one backward (an overlap) only to what can be counted.
  int64_t GapFrames(const WaveHeader& h, double ts) const;
  // Queues `frames` sample frames of silence in the format of `from`.
  void QueueSilence(const View& from, int64_t frames);
  void Clear();
  // The header of the front sample, after dropping front samples without a readable one
  // (false when none is left); data gets the front sample's first byte.
  bool FrontHeader(WaveHeader* h, const BYTE** data);
  void PopFront();
  // Takes `bytes` audio bytes from the front of the queue (copied to `to` unless null); the
  // bytes it could not find.
  int64_t Consume(int64_t bytes, BYTE* to);
  // Uncounts `samples` frames and moves the time on by their duration at h's rate; the duration
  // in milliseconds, or -1.0 for audio that carries no time. With `counted` false (the FIFO was
  // cleared while the frames were taken) only the duration is given.
  double Advance(const WaveHeader& h, int64_t samples, bool counted = true);
  // Drops the oldest `samples` frames as a GetData whose sample is released would.
  void Drop(int64_t samples);

  std::recursive_mutex lock_;
  LONG mode_ = kQueueOnly;
  LONG maxBufferSize_ = 0x7FFFFFFF;
  int64_t bufferSize_ = 0;
  double currentTimeStamp_ = -1.0;
  double expectedTime_ = -1.0;
  int64_t consumed_ = 0;
  int64_t gapTotal_ = 0;
  // Counts the clears: a sample released while frames are taken may clear the FIFO, whose
  // count and time then belong to the new stream.
  uint64_t clears_ = 0;
  std::deque<IQXAudioData*> queue_;
};

}  // namespace framekit
