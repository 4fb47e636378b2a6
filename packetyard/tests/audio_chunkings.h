#pragma once
// Ways of cutting an audio elementary stream into samples, with the stamps a source puts on
// them, and the time every frame must come out with. A source that knows its frames stamps a
// sample with the time of the first frame that starts inside it (as a demultiplexer stamps PES
// packets); one that does not may stamp it with the time of its first byte. Either way a stamp
// belongs to the first frame that starts in its sample, a frame begun in an earlier sample
// keeps its running time, and a stamp of a sample in which no frame starts moves nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace pytest {

enum class Stamping {
  kEvery,        // every sample; one without a frame start gets the time of its first byte
  kFrameStarts,  // the samples in which a frame starts, with that frame's time
  kListed,       // only the samples listed
};

struct AudioChunking {
  const char* name;
  const char* tag;  // the test name's suffix
  double framesPerSample;  // sample size in frames of the stream
  Stamping stamping;
  std::vector<size_t> listed = {};  // kListed: the stamped samples
  int splitFrame = -1;              // this frame's sample is cut in two 100 bytes in
  size_t jumpAt = 0;                // from this sample on the times jump by one second (0: never)
};

inline void PrintTo(const AudioChunking& c, std::ostream* os) { *os << c.name; }

inline const std::vector<AudioChunking>& AudioChunkings() {
  static const std::vector<AudioChunking> table = {
      {"one frame per sample, every sample stamped", "OneFramePerSample", 1.0, Stamping::kEvery},
      {"one frame per sample, stamps on samples 0, 2 and 5", "StampsOnSamples0And2And5", 1.0, Stamping::kListed, {0, 2, 5}},
      {"1.5 frames per sample", "OneAndAHalfFramesPerSample", 1.5, Stamping::kFrameStarts},
      {"1.5 frames per sample, a jump of one second at sample 6", "OneAndAHalfWithAJump", 1.5, Stamping::kFrameStarts, {}, -1, 6},
      {"0.5 frames per sample, stamped where a frame starts", "HalfAFramePerSample", 0.5, Stamping::kFrameStarts},
      {"0.5 frames per sample, every sample stamped", "HalfAFrameEverySampleStamped", 0.5, Stamping::kEvery},
      {"a stamped sample in which no frame starts", "StampedSampleWithoutAFrameStart", 1.0, Stamping::kEvery, {}, 3},
  };
  return table;
}

struct AudioSampleCut {
  size_t begin = 0, end = 0;  // bytes of the stream
  int64_t pts = -1;           // 90 kHz ticks from the stream start; -1 none
};

struct AudioCut {
  std::vector<AudioSampleCut> samples;
  std::vector<int64_t> frameTimes;  // ticks from the stream start, one per frame
};

// Cuts a stream of frames starting at `starts` (bytes; `total` bytes in all), each lasting
// `duration` ticks.
inline AudioCut CutAudio(const AudioChunking& c, const std::vector<size_t>& starts, size_t total, int64_t duration) {
  const size_t frames = starts.size();
  auto frameSize = [&](size_t i) { return (i + 1 < frames ? starts[i + 1] : total) - starts[i]; };
  // Sample boundaries, at fractions of frames.
  std::vector<size_t> cuts;
  for (size_t k = 0;; ++k) {
    const double x = static_cast<double>(k) * c.framesPerSample;
    const size_t i = static_cast<size_t>(x);
    if (i >= frames) break;
    cuts.push_back(starts[i] + static_cast<size_t>((x - static_cast<double>(i)) * static_cast<double>(frameSize(i))));
  }
  if (c.splitFrame >= 0) cuts.push_back(starts[static_cast<size_t>(c.splitFrame)] + 100);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  cuts.push_back(total);

  AudioCut out;
  out.frameTimes.assign(frames, 0);
  size_t j = 0;  // next frame whose start is not yet in a sample
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    AudioSampleCut s{cuts[k], cuts[k + 1], -1};
    const int64_t shift = c.jumpAt > 0 && k >= c.jumpAt ? 90000 : 0;
    const size_t first = j;
    for (; j < frames && starts[j] < s.end; ++j) out.frameTimes[j] = static_cast<int64_t>(j) * duration + shift;
    const bool frameStarts = first < j;
    const bool listed = std::find(c.listed.begin(), c.listed.end(), k) != c.listed.end();
    if (frameStarts && (c.stamping != Stamping::kListed || listed)) {
      s.pts = out.frameTimes[first];
    } else if (!frameStarts && c.stamping == Stamping::kEvery) {
      // The time of the first byte, inside the frame it belongs to.
      const size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), s.begin) - starts.begin()) - 1;
      s.pts = out.frameTimes[i] + static_cast<int64_t>(static_cast<double>(s.begin - starts[i]) * static_cast<double>(duration) /
                                                       static_cast<double>(frameSize(i)));
    }
    out.samples.push_back(s);
  }
  return out;
}

}  // namespace pytest
