#include "samples/audio_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "qx/media_codes.h"
#include "samples/audio_data.h"
#include "samples/long_range.h"

namespace framekit {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// The longest overlap counted, in sample frames; two of them still add up inside 64 bits.
constexpr int64_t kMinGapFrames = -(int64_t{1} << 62);
// The most silence queued for one gap: five minutes of 7.1 audio at 48 kHz in 32 bits
// (460.8 MB). Five minutes of wider audio would cost gigabytes for a few bytes of input; such
// a gap gets no silence, like one whose silence cannot be one block.
constexpr int64_t kMaxSilenceBytes = int64_t{300} * 48000 * 8 * 4;

// Silence in the sample format: unsigned 8-bit PCM is centred on 0x80, everything else on 0.
BYTE SilenceByte(const WaveHeader& h) {
  const bool pcm = h.formatTag == QX_WAVE_PCM || h.formatTag == QX_WAVE_EXTENSIBLE;
  return pcm && h.bitsPerSample == 8 ? 0x80 : 0x00;
}

}  // namespace

CQXAudioBuffer::CQXAudioBuffer() { Clear(); }

CQXAudioBuffer::~CQXAudioBuffer() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Clear();
}

bool CQXAudioBuffer::Look(IQXAudioData* sample, View* view) {
  BYTE* data = nullptr;
  LONG dataSize = 0, bufferSize = 0;
  sample->get_Buffer(&data);
  sample->get_DataSize(&dataSize);
  sample->get_BufferSize(&bufferSize);
  // Only bytes that are both meaningful and inside the block are read.
  const LONG usable = std::min(dataSize, bufferSize);
  if (!ReadWaveHeader(data, usable, &view->header)) return false;
  view->data = data;
  view->audioBytes = int64_t{usable} - view->header.size;
  return true;
}

int64_t CQXAudioBuffer::FramesOf(const WaveHeader& h, int64_t bytes) {
  const int64_t bits = h.FrameBits();
  return bits > 0 ? bytes * 8 / bits : bytes;
}

int64_t CQXAudioBuffer::BytesOf(const WaveHeader& h, int64_t frames) {
  const int64_t bits = h.FrameBits();
  if (bits <= 0) return frames;
  if (frames > kInt64Max / bits) return kInt64Max;
  return bits * frames / 8;
}

double CQXAudioBuffer::DurationOf(const WaveHeader& h, int64_t bytes) {
  return static_cast<double>(bytes) * 1000.0 / static_cast<double>(h.FrameSize()) /
         static_cast<double>(h.sampleRate);
}

int64_t CQXAudioBuffer::GapFrames(const WaveHeader& h, double ts) const {
  const double rate = static_cast<double>(h.sampleRate);
  const double frames = (ts - expectedTime_) * rate / 1000.0;
  const double limit = 300.0 * rate;  // at most five minutes of silence at a time
  // An overlap is not capped: in mode 3 it offsets the gaps that follow, however long it is.
  if (std::isnan(frames)) return 0;
  if (frames >= limit) return static_cast<int64_t>(limit);
  if (frames <= static_cast<double>(kMinGapFrames)) return kMinGapFrames;
  return static_cast<int64_t>(frames);
}

void CQXAudioBuffer::QueueSilence(const View& from, int64_t frames) {
  if (frames <= 0) return;
  const int64_t bytes = BytesOf(from.header, frames);
  // The whole sample must fit one block and the bound; a larger gap gets no silence.
  if (bytes > kMaxSilenceBytes || bytes > kLongMax - from.header.size) return;
  const LONG total = static_cast<LONG>(from.header.size + bytes);
  qxcom::ComPtr<CQXAudioData> silence = qxcom::MakeObject<CQXAudioData>();
  if (!silence) return;
  silence->AllocateBuffer(total);
  const MediaBufferBlock* block = silence->Block();
  if (!block || !block->Data() || block->Length() != total) return;
  std::memcpy(block->Data(), from.data, static_cast<size_t>(from.header.size));
  std::memset(block->Data() + from.header.size, SilenceByte(from.header), static_cast<size_t>(bytes));
  queue_.push_back(static_cast<IQXAudioData*>(silence.Detach()));
  bufferSize_ += frames;
}

void CQXAudioBuffer::Clear() {
  bufferSize_ = 0;
  currentTimeStamp_ = -1.0;
  expectedTime_ = -1.0;
  consumed_ = 0;
  ++clears_;
  gapTotal_ = 0;  // a cleared FIFO starts a new stream: earlier gaps count for nothing
  // The queue is emptied before its samples are released: a sample's last Release may call
  // back into the FIFO.
  auto released = std::move(queue_);
  queue_.clear();
  for (IQXAudioData* sample : released) sample->Release();
}

HRESULT CQXAudioBuffer::get_Mode(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value) *value = mode_;
  return S_OK;
}

HRESULT CQXAudioBuffer::put_Mode(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value >= kQueueOnly && value <= kFillLongGaps) mode_ = value;
  return S_OK;
}

HRESULT CQXAudioBuffer::get_MaxBufferSize(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value) *value = maxBufferSize_;
  return S_OK;
}

HRESULT CQXAudioBuffer::put_MaxBufferSize(LONG value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  maxBufferSize_ = value;
  return S_OK;
}

HRESULT CQXAudioBuffer::get_BufferSize(LONG* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value) *value = static_cast<LONG>(std::min(bufferSize_, kLongMax));
  return S_OK;
}

HRESULT CQXAudioBuffer::get_CurrentTimeStamp(double* value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (value) *value = currentTimeStamp_;
  return S_OK;
}

HRESULT CQXAudioBuffer::SetArrayData(SAFEARRAY* audio) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!audio) return S_OK;
  if (SafeArrayGetDim(audio) != 1 || SafeArrayGetElemsize(audio) != 1) return E_INVALIDARG;
  // The elements the array really has (upper bound + 1 for the usual lower bound 0).
  const int64_t count = audio->rgsabound[0].cElements;
  if (count > kLongMax) return E_INVALIDARG;
  qxcom::ComPtr<CQXAudioData> sample = qxcom::MakeObject<CQXAudioData>();
  if (!sample) return E_OUTOFMEMORY;
  sample->AllocateBuffer(static_cast<LONG>(count));
  const MediaBufferBlock* block = sample->Block();
  if (count > 0 && (!block || !block->Data())) return E_OUTOFMEMORY;
  void* bytes = nullptr;
  if (FAILED(SafeArrayAccessData(audio, &bytes))) return E_INVALIDARG;
  if (count > 0) std::memcpy(block->Data(), bytes, static_cast<size_t>(count));
  SafeArrayUnaccessData(audio);
  return SetData(sample.get());
}

HRESULT CQXAudioBuffer::SetData(IQXAudioData* audio) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!audio) return E_POINTER;
  double ts = 0.0;
  VARIANT_BOOL has = VARIANT_FALSE, disc = VARIANT_FALSE;
  audio->get_TimeStamp(&ts);
  audio->get_IsTimeStampExist(&has);
  audio->get_IsDiscontinuity(&disc);
  View view;
  const bool readable = Look(audio, &view);
  // A header no codec describes is refused before it sets a time, counts frames or times gaps.
  if (readable && !view.header.Describable()) return E_INVALIDARG;
  if (currentTimeStamp_ == -1.0) currentTimeStamp_ = ts;
  if (!readable || view.audioBytes < 1) return S_OK;
  const WaveHeader& h = view.header;
  const int64_t n = view.audioBytes;
  bufferSize_ += FramesOf(h, n);

  const bool unset = expectedTime_ == -1.0;
  if (mode_ != kQueueOnly && !HasTimeBase(h)) {
    // Without whole bytes per frame and a rate (compressed audio) no time can be computed:
    // the time base is lost, and the next stamped sample starts a new one without a gap.
    expectedTime_ = -1.0;
  } else if (mode_ == kFillGaps || mode_ == kFillGapsAlways) {
    if (mode_ == kFillGaps && disc) {
      expectedTime_ = has ? ts + DurationOf(h, n) : -1.0;
    } else if (has) {
      if (!unset) QueueSilence(view, GapFrames(h, ts));
      expectedTime_ = ts + DurationOf(h, n);
    } else if (!unset) {
      expectedTime_ += DurationOf(h, n);
    }
  } else if (mode_ == kFillLongGaps) {
    if (has) {
      if (!unset) {
        // Held at the floor, so that overlaps without end cannot wrap the total around.
        gapTotal_ = std::max(gapTotal_ + GapFrames(h, ts), kMinGapFrames);
        const double rate = static_cast<double>(h.sampleRate);
        if (static_cast<double>(gapTotal_) >= 10.0 * rate) {
          QueueSilence(view, std::min(gapTotal_, static_cast<int64_t>(300.0 * rate)));
          gapTotal_ = 0;
        }
      }
      expectedTime_ = ts + DurationOf(h, n);
    } else if (!unset) {
      expectedTime_ += DurationOf(h, n);
    }
  }

  audio->AddRef();
  queue_.push_back(audio);

  // The cap drops the oldest audio, counted with the new sample (and its silence) queued, so
  // that every frame counted is held and no more than the cap is: when the newest sample alone
  // exceeds the cap, its own oldest frames go too. The time stamp advances over what is dropped,
  // so the audio kept carries its own time.
  if (maxBufferSize_ > 0 && maxBufferSize_ < bufferSize_) Drop(bufferSize_ - maxBufferSize_);
  return S_OK;
}

bool CQXAudioBuffer::FrontHeader(WaveHeader* h, const BYTE** data) {
  // A queued sample that no longer holds a readable header gives nothing.
  View front;
  while (!queue_.empty()) {
    if (Look(queue_.front(), &front)) {
      *h = front.header;
      if (data) *data = front.data;
      return true;
    }
    PopFront();
  }
  return false;
}

void CQXAudioBuffer::PopFront() {
  IQXAudioData* front = queue_.front();
  queue_.pop_front();
  consumed_ = 0;
  front->Release();
}

int64_t CQXAudioBuffer::Consume(int64_t bytes, BYTE* to) {
  int64_t left = bytes;
  while (left > 0 && !queue_.empty()) {
    View v;
    int64_t available = Look(queue_.front(), &v) ? v.audioBytes - consumed_ : 0;
    if (available > 0) {
      const int64_t take = std::min(left, available);
      if (to) {
        std::memcpy(to, v.data + v.header.size + consumed_, static_cast<size_t>(take));
        to += take;
      }
      left -= take;
      consumed_ += take;
      available -= take;
    }
    if (available <= 0) PopFront();
  }
  return left;
}

double CQXAudioBuffer::Advance(const WaveHeader& h, int64_t samples, bool counted) {
  if (counted) bufferSize_ -= samples;
  // Durations need a rate; audio without bits per frame carries no time.
  if (h.sampleRate == 0 || h.FrameBits() <= 0) return -1.0;
  const double duration = static_cast<double>(samples) * 1000.0 / static_cast<double>(h.sampleRate);
  if (counted) currentTimeStamp_ += duration;
  return duration;
}

void CQXAudioBuffer::Drop(int64_t samples) {
  // GetData's effect on the queue, the count and the time, without making the sample.
  WaveHeader h;
  if (samples < 0 || bufferSize_ < samples || !FrontHeader(&h, nullptr)) return;
  const uint64_t clears = clears_;
  Consume(BytesOf(h, samples), nullptr);
  Advance(h, samples, clears == clears_);
}

HRESULT CQXAudioBuffer::GetData(LONG samples, IQXAudioData** audio) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!audio) return E_POINTER;
  *audio = nullptr;
  if (samples < 0) return E_INVALIDARG;
  if (bufferSize_ < samples || queue_.empty()) return S_OK;

  WaveHeader h;
  const BYTE* header = nullptr;
  if (!FrontHeader(&h, &header)) return S_OK;
  const int64_t needed = BytesOf(h, samples);
  if (needed > kLongMax - h.size) return QX_AUDIO_CANNOT_CREATE_SAMPLE;
  qxcom::ComPtr<CQXAudioData> out = qxcom::MakeObject<CQXAudioData>();
  if (!out) return QX_AUDIO_CANNOT_CREATE_SAMPLE;
  out->AllocateBuffer(static_cast<LONG>(h.size + needed));
  BYTE* to = out->Block() ? out->Block()->Data() : nullptr;
  if (!to) return QX_AUDIO_CANNOT_CREATE_SAMPLE;
  std::memcpy(to, header, static_cast<size_t>(h.size));
  to += h.size;

  const double start = currentTimeStamp_;
  const uint64_t clears = clears_;
  const int64_t left = Consume(needed, to);
  // Fewer bytes queued than counted: the rest is silence.
  if (left > 0) std::memset(to + (needed - left), SilenceByte(h), static_cast<size_t>(left));
  const double duration = Advance(h, samples, clears == clears_);
  if (duration >= 0) {
    out->put_TimeStamp(start);
    out->put_Duration(duration);
  }
  *audio = static_cast<IQXAudioData*>(out.Detach());
  return S_OK;
}

HRESULT CQXAudioBuffer::ClearBuffer() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Clear();
  return S_OK;
}

}  // namespace framekit
