#pragma once
// The audio encoder component: PCM of Framekit audio samples in, AAC packets (each behind its
// ADTS header) out, on FFmpeg's AAC encoder. PutSamples with no sample ends the input: the
// samples short of a frame and the frames the encoder holds back become packets, and the
// encoder takes no more. AMR has no encoder in this build's FFmpeg: SetFormatTag refuses it.
#include <mutex>
#include <vector>

#include "frames.h"
#include "media/ff.h"
#include "qx/family_codecs.h"
#include "qxcom/object.h"

namespace family {

class CQXAudioEncoder : public qxcom::ComClass<CQXAudioEncoder, qxcom::Dual<IQXAudioEncoder>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXAudioEncoder;
  static constexpr const char16_t* kName = u"CQXAudioEncoder";

  HRESULT SetFormatTag(LONG FormatTag) override;
  HRESULT SetFormat(IUnknown* Format) override;
  HRESULT Start() override;
  HRESULT PutSamples(IUnknown* Input) override;
  HRESULT GetPackets(IUnknown** Output) override;
  HRESULT SetParameter(BSTR Name, VARIANT Value) override;

 private:
  // Encodes every whole frame the queue holds; false when the encoder fails.
  bool EncodeWhole();
  // Encodes `samples` from the queue (a whole frame, or the shorter last one).
  bool EncodeFrame(int samples);
  // Moves the packets the encoder has ready into `pending_`.
  bool TakePackets();
  // End of input: encodes what the queue holds and drains the encoder.
  bool Drain();

  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  LONG tag_ = 0;
  LONG rate_ = 0, channels_ = 0, bitrate_ = 0;
  CodecPtr ctx_;
  bool drained_ = false;
  SwrPtr swr_;
  FifoPtr fifo_;
  FramePtr frame_ = NewFrame();
  FramePtr input_ = NewFrame();
  PacketPtr packet_ = NewPacket();
  std::vector<uint8_t> wide_;
  // Coded packets not yet handed out, each with its ADTS header.
  std::vector<std::vector<uint8_t>> pending_;
  SampleMaker samples_;
};

}  // namespace family
