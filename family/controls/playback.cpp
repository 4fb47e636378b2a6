/*
 * Decodes a media file ahead of its playback on a separate thread. Run picks whichever of sound
 * and pictures reaches less far ahead, decodes one piece with the mutex released and queues it;
 * the consumer takes pictures with Front and Pop and sound with ReadSound. The mutex guards the
 * queues, the seek request and the end flags, and the condition variable wakes Run when a seek,
 * freed room or destruction gives it something to do. Generation numbers tie decoded data to the
 * seek it follows, so that leftovers of an earlier position are dropped.
 */
#include "controls/playback.h"

#include <algorithm>

#include "controls/picture.h"
#include "qx/family.h"
#include "qx/framekit.h"
#include "qxbytes/bytes.h"

namespace family {

namespace {

// The PCM of the reader's sound samples follows their WAVEFORMATEX header.
constexpr qxbytes::Field<uint16_t> kWaveExtraSize{16};
// The two-byte extra size at offset 16 closes the header, so the PCM starts at 18 plus that extra
// size.
constexpr size_t kWaveHeaderSize = 18;

}  // namespace

PlaybackWorker::PlaybackWorker(qxcom::ComPtr<IVideoFile3> reader, SoundFormat sound, uint64_t generation,
                               std::function<void()> news)
    : reader_(std::move(reader)), out_(sound), news_(std::move(news)), pendingGeneration_(generation),
      generation_(generation) {
  LONG tracks = 0;
  reader_->get_audioTracksCount(&tracks);
  if (tracks <= 0) out_ = SoundFormat{};
  soundEnded_ = out_.rate <= 0;
  // Started last, because Run uses the members set above as soon as the thread exists.
  thread_ = std::thread([this] { Run(); });
}

PlaybackWorker::~PlaybackWorker() {
  {
    // Set under the mutex, so that Run cannot check quit_, miss the change and then wait for a
    // wake-up that has already passed.
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Only records the request; Run performs it on the worker thread. Of several seeks before Run gets
// there, the last one counts, and until then Front and ReadSound deliver nothing.
void PlaybackWorker::Seek(double ms, uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    seekPending_ = true;
    seekTo_ = ms;
    pendingGeneration_ = generation;
    pictures_.clear();
    sound_.clear();
  }
  wake_.notify_all();
}

bool PlaybackWorker::Front(QueuedPicture* picture) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (seekPending_ || pictures_.empty()) return false;
  *picture = pictures_.front();
  return true;
}

void PlaybackWorker::Pop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!pictures_.empty()) pictures_.pop_front();
  }
  // The freed place may let Run decode the next picture.
  wake_.notify_all();
}

size_t PlaybackWorker::ReadSound(uint64_t generation, char* to, size_t max) {
  size_t n = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (seekPending_ || generation != generation_) return 0;
    n = std::min(max, sound_.size());
    std::copy_n(sound_.begin(), n, to);
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<ptrdiff_t>(n));
  }
  if (n) wake_.notify_all();
  return n;
}

// Needs mutex_ held by the caller. At 48000 Hz stereo a millisecond is 48000 * 2 * 2 / 1000 = 192
// bytes, so 19200 queued bytes are 100 ms; with rate 0 the result is 0 instead of a division by
// zero.
double PlaybackWorker::QueuedSoundMs() const {
  const size_t bytesPerMs = static_cast<size_t>(out_.rate) * out_.channels * 2 / 1000;
  return bytesPerMs ? static_cast<double>(sound_.size()) / bytesPerMs : 0;
}

void PlaybackWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (seekPending_) {
      seekPending_ = false;
      const double to = seekTo_;
      generation_ = pendingGeneration_;
      pictures_.clear();
      sound_.clear();
      picturesEnded_ = false;
      soundEnded_ = out_.rate <= 0;
      // The reader may take long to seek, and holding the mutex would block the consumer
      // meanwhile.
      lock.unlock();
      // A source that cannot seek goes on from where it stands.
      reader_->Seek(to);
      lock.lock();
      continue;
    }
    const bool wantPicture = !picturesEnded_ && pictures_.size() < kPicturesAhead;
    const bool wantSound = !soundEnded_ && QueuedSoundMs() < kSoundAheadMs;
    if (!wantPicture && !wantSound) {
      wake_.wait(lock);
      continue;
    }
    // The queue that reaches less far ahead goes first.
    const double picturesAheadMs =
        pictures_.empty() ? 0 : pictures_.back().time + pictures_.back().duration - pictures_.front().time;
    // Three queued pictures at 0, 40 and 80 ms, each lasting 40, reach 120 ms ahead; with 100 ms
    // of sound queued, sound is decoded next.
    const bool sound = wantSound && (!wantPicture || QueuedSoundMs() <= picturesAheadMs);
    const uint64_t generation = generation_;
    lock.unlock();
    QueuedPicture picture;
    std::vector<uint8_t> pcm;
    if (sound)
      pcm = DecodeSound();
    else
      picture = DecodePicture();
    lock.lock();
    if (seekPending_ || generation != generation_) continue;  // a seek came meanwhile
    if (sound) {
      if (pcm.empty()) soundEnded_ = true;
      sound_.insert(sound_.end(), pcm.begin(), pcm.end());
      continue;
    }
    picture.generation = generation;
    // An end or a failure is queued like a picture, as the last entry; no more pictures are
    // decoded until a seek clears the flag.
    picturesEnded_ = picture.end || picture.failed;
    pictures_.push_back(std::move(picture));
    // The callback runs without the mutex, which is not recursive, so it may call Front or Pop
    // itself.
    lock.unlock();
    news_();
    lock.lock();
  }
}

// Runs without the mutex. A failed read, S_FALSE or an unconvertible frame gives `failed`; a
// successful read that yields no video frame gives `end`.
QueuedPicture PlaybackWorker::DecodePicture() {
  QueuedPicture picture;
  qxcom::ComPtr<IUnknown> sample;
  const HRESULT hr = reader_->ReadVideo(sample.put());
  if (FAILED(hr) || hr == S_FALSE) {
    picture.failed = true;
    return picture;
  }
  auto frame = sample.As<IQXUncompressedVideoFrame>();
  if (!frame) {
    picture.end = true;
    return picture;
  }
  frame->get_TimeStamp(&picture.time);
  frame->get_Duration(&picture.duration);
  picture.image = FrameToImage(frame.get());
  if (picture.image.isNull()) picture.failed = true;
  return picture;
}

std::vector<uint8_t> PlaybackWorker::DecodeSound() {
  qxcom::ComPtr<IUnknown> sample;
  if (reader_->ReadAudio(kSoundChunkMs, sample.put()) != S_OK) return {};
  auto audio = sample.As<IQXAudioData>();
  if (!audio) return {};
  LONG rate = 0, channels = 0, size = 0;
  BYTE* data = nullptr;
  audio->get_SampleRate(&rate);
  audio->get_Channels(&channels);
  audio->get_Buffer(&data);
  audio->get_DataSize(&size);
  const qxbytes::LeReader header(data, data && size > 0 ? static_cast<size_t>(size) : 0);
  const size_t offset = kWaveHeaderSize + header.Get(kWaveExtraSize);
  if (!data || rate <= 0 || channels <= 0 || static_cast<size_t>(size) <= offset) return {};
  // The resampler is kept from chunk to chunk because it holds back samples between calls; it is
  // rebuilt only when the input's rate or channel count changes.
  if (!swr_ || rate != inRate_ || channels != inChannels_) {
    AVChannelLayout in, out;
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, out_.channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, out_.rate, &in, AV_SAMPLE_FMT_S16, rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      return {};
    }
    swr_.reset(swr);
    inRate_ = rate;
    inChannels_ = channels;
  }
  // Two bytes per sample and channel: 7680 bytes of stereo are 1920 frames. An incomplete frame at
  // the end is left out.
  const int frames = static_cast<int>((static_cast<size_t>(size) - offset) / (2 * static_cast<size_t>(channels)));
  const uint8_t* from = data + offset;
  // An upper bound that includes samples held back earlier; the buffer is cut to the real count
  // after the conversion.
  const int capacity = swr_get_out_samples(swr_.get(), frames);
  if (capacity <= 0) return {};
  std::vector<uint8_t> pcm(static_cast<size_t>(capacity) * out_.channels * 2);
  uint8_t* to = pcm.data();
  const int n = swr_convert(swr_.get(), &to, capacity, &from, frames);
  if (n < 0) return {};
  pcm.resize(static_cast<size_t>(n) * out_.channels * 2);
  // A chunk that converted to nothing yet (the resampler's delay) is no end.
  if (pcm.empty()) pcm.assign(static_cast<size_t>(out_.channels) * 2, 0);
  return pcm;
}

}  // namespace family
