#pragma once
// The player control's worker: a reader of its own on the source, decoding ahead on a thread of
// its own into a short queue of pictures (as QImages) and of sound (16-bit PCM in the output's
// format). The GUI thread takes from the queues and paces them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QImage>

#include "media/ff.h"
#include "qxcom/comptr.h"

struct IVideoFile3;

namespace family {

// One decoded picture, or the end of the pictures.
struct QueuedPicture {
  uint64_t generation = 0;  // the seek it follows
  double time = 0, duration = 0;
  QImage image;
  bool end = false;     // no picture: the file ends here
  bool failed = false;  // no picture: decoding failed
};

// The sound format of the output; rate 0 for none.
struct SoundFormat {
  int rate = 0;
  int channels = 0;
};

class PlaybackWorker {
 public:
  // `reader` is an open reader that nobody else calls any more; what it reads first carries
  // `generation`. `news` runs on the worker thread after each new picture.
  PlaybackWorker(qxcom::ComPtr<IVideoFile3> reader, SoundFormat sound, uint64_t generation,
                 std::function<void()> news);
  ~PlaybackWorker();
  PlaybackWorker(const PlaybackWorker&) = delete;
  PlaybackWorker& operator=(const PlaybackWorker&) = delete;

  // Drops everything queued and goes on from the picture at `ms`; what follows carries
  // `generation`.
  void Seek(double ms, uint64_t generation);
  // The first queued picture; false while none is queued.
  bool Front(QueuedPicture* picture);
  void Pop();
  // Copies up to `max` bytes of queued sound of `generation`; the rest of `to` stays as it is.
  size_t ReadSound(uint64_t generation, char* to, size_t max);

 private:
  static constexpr size_t kPicturesAhead = 6;
  static constexpr double kSoundAheadMs = 400;
  static constexpr double kSoundChunkMs = 40;

  void Run();
  QueuedPicture DecodePicture();
  // Reads and converts the next chunk of sound; empty at the end.
  std::vector<uint8_t> DecodeSound();
  double QueuedSoundMs() const;

  qxcom::ComPtr<IVideoFile3> reader_;
  SoundFormat out_;
  std::function<void()> news_;
  SwrPtr swr_;
  int inRate_ = 0, inChannels_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool seekPending_ = false;
  double seekTo_ = 0;
  uint64_t pendingGeneration_ = 0, generation_ = 0;
  std::deque<QueuedPicture> pictures_;
  std::deque<uint8_t> sound_;
  bool picturesEnded_ = false, soundEnded_ = false;
  std::thread thread_;
};

}  // namespace family
