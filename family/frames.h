#pragma once
// Between FFmpeg's decoded pictures and sound and Framekit's samples.
#include "media/ff.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"

namespace family {

// The colour space of an FFmpeg pixel format the frame classes hold as it is; 0 for others.
LONG ColorSpaceOf(AVPixelFormat format);

// Brings decoded pictures into a format Framekit holds: as they are when it holds theirs,
// else converted with libswscale to `fallback`.
class PictureAdapter {
 public:
  explicit PictureAdapter(AVPixelFormat fallback = AV_PIX_FMT_YUV420P) : fallback_(fallback) {}
  // The picture in a held format (`in` itself or a converted copy); null when it cannot be
  // converted. The result lives until the next call.
  const AVFrame* Adapt(const AVFrame* in);

 private:
  AVPixelFormat fallback_;
  SwsPtr sws_;
  FramePtr out_;
  int w_ = 0, h_ = 0;
  AVPixelFormat from_ = AV_PIX_FMT_NONE;
};

// Creates Framekit samples through one class object, without a registry look-up per sample.
class SampleMaker {
 public:
  // False when the class is not registered.
  bool Init(REFCLSID clsid);
  template <class I>
  qxcom::ComPtr<I> Make() const {
    qxcom::ComPtr<I> object;
    if (factory_) factory_->CreateInstance(nullptr, qxcom::IidOf<I>(), object.put_void());
    return object;
  }
  explicit operator bool() const { return factory_ != nullptr; }

 private:
  qxcom::ComPtr<IClassFactory> factory_;
};

// A new frame holding a copy of `in` (a format that ColorSpaceOf knows), with the given
// display aspect terms; null when it cannot be made.
qxcom::ComPtr<IQXUncompressedVideoFrame> CopyToFrame(const SampleMaker& frames, const AVFrame* in, LONG aspectX,
                                                     LONG aspectY);
// A frame without a buffer whose planes are those of `in`; valid while `in` keeps its pixels.
qxcom::ComPtr<IQXUncompressedVideoFrame> WrapFrame(const SampleMaker& frames, AVFrame* in, LONG aspectX, LONG aspectY);
// Points `view` (a frame without buffers) at the planes of a planar 4:2:0 Framekit frame, as
// YUV420P with top-down rows. False for any other layout or a frame without planes.
bool ViewOfFrame(IQXUncompressedVideoFrame* frame, AVFrame* view);

// A new audio sample: a WAVEFORMATEX header for 16-bit PCM followed by `bytes` of samples.
qxcom::ComPtr<IQXAudioData> MakePcmSample(const SampleMaker& audio, int channels, int sampleRate, const uint8_t* pcm,
                                          int bytes);

}  // namespace family
