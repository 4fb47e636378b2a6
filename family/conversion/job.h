#pragma once
// The inside of one conversion run: the Job that RunConversion drives, shared by the files that
// implement its parts (source, video path, audio path, output, threads).
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "conversion.h"
#include "frames.h"
#include "media/source.h"

namespace family::convert {

using qxcom::ComPtr;

constexpr LONG kMaxSize = 4096;  // the largest output side
constexpr size_t kHandOverCapacity = 16;  // items between the reading and the encoding thread

// A picture or a block of sound ready for its encoder.
struct Item {
  bool video = true;
  FramePtr frame;
};

// How short of its declared end a stream may stop without counting as damaged: the larger of
// the two.
constexpr double kEndToleranceMs = 250;
constexpr double kEndToleranceShare = 0.05;

inline int Even(int v) { return v & ~1; }

class Job {
 public:
  Job(const ConversionSettings& s, const ConversionHooks& h) : s_(s), h_(h) {}
  ~Job() { Cleanup(); }
  LONG Run();

 private:
  bool Stopped() const { return h_.stop.stop_requested(); }
  void Status(LONG v) {
    if (h_.status) h_.status(v);
  }
  // Gives the reason of a failure and passes the code on.
  LONG Fail(LONG code, const std::string& reason) {
    if (h_.reason) h_.reason(reason);
    return code;
  }
  void Progress(double fraction) {
    const LONG value = static_cast<LONG>(std::clamp(progressBase_ + fraction * progressSpan_, 0.0, 10000.0));
    if (value >= lastProgress_ + 10 || (value == 10000 && lastProgress_ != 10000)) {
      lastProgress_ = value;
      if (h_.progress) h_.progress(value);
    }
  }

  LONG OpenSource();
  LONG ChooseGeometry();
  LONG PreparePictureWork();
  LONG OpenVideoEncoder(bool firstPass, CodecPtr* out);
  LONG OpenAudioEncoder();
  LONG OpenOutput();
  LONG MakeStatsFolder();
  LONG ConvertPass(bool firstPass);
  LONG Finish();
  void Cleanup();

  // Reading side.
  LONG Produce(bool firstPass, const std::function<bool(Item)>& sink);
  // Whether decoding of the stream stopped (at `reachedMs`) well before the part's end.
  bool EndsEarly(int stream, double reachedMs) const;
  LONG PicturePipeline(AVFrame* decoded, FramePtr* out);
  LONG EmitVideo(const AVFrame* picture, double relativeMs, const std::function<bool(Item)>& sink, bool* done);
  LONG FeedAudio(AVFrame* decoded, const std::function<bool(Item)>& sink, bool* done);
  LONG DrainAudioFifo(bool last, const std::function<bool(Item)>& sink);
  // Encoding side.
  LONG Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame);

  const ConversionSettings& s_;
  const ConversionHooks& h_;

  std::unique_ptr<MediaSource> src_;
  int videoIndex_ = -1, audioIndex_ = -1;
  Decoder videoDec_, audioDec_;
  double beginMs_ = 0, endMs_ = 0;
  bool endKnown_ = true;
  bool sourceRead_ = false;

  // Geometry.
  int cropX_ = 0, cropY_ = 0, cropW_ = 0, cropH_ = 0;
  bool cropping_ = false;
  int outW_ = 0, outH_ = 0;
  AVRational fps_{25, 1};
  int64_t totalSlots_ = 0;
  AVRational sourceSar_{1, 1};

  // Picture work through Framekit.
  SampleMaker frames_;
  ComPtr<IQXVideoFrameTransform> transform_;
  ComPtr<IQXVideoFramePainter> painter_;
  ComPtr<IQXUncompressedVideoFrame> logo_;  // in the output colour space
  LONG logoKey_ = 0;
  bool logoKeyInYuv_ = false;  // a keyed logo given in YUV: its key is compared as it is
  ComPtr<IQXUncompressedVideoFrame> logoMask_;  // of a colour-keyed logo: 0 where its key is
  PictureAdapter adapter_;

  // Encoders and output.
  CodecPtr videoEnc_, audioEnc_;
  SwrPtr swr_;
  FifoPtr fifo_;
  int64_t audioTarget_ = 0;  // output samples to write
  int64_t audioIn_ = 0;      // output samples produced so far
  int64_t audioOut_ = 0;     // output samples handed to the encoder
  AVFormatContext* out_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  std::string tempPath_;
  std::string statsFolder_, statsFile_;
  bool headerWritten_ = false;
  bool done_ = false;  // the output is in place

  // Frame-rate conversion.
  int64_t nextSlot_ = 0;
  FramePtr last_;

  double progressBase_ = 0, progressSpan_ = 10000;
  LONG lastProgress_ = -100;
};

}  // namespace family::convert
