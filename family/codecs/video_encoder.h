#pragma once
// The encoding side of the video codec component: uncompressed planar 4:2:0 frames in, coded
// frames (MPEG-4 part 2, H.264, H.263, JPEG) out as Framekit compressed frames. H.264 comes out
// in the length-prefixed form movie files store, with its parameter sets in the key frames.
#include <deque>
#include <map>

#include "frames.h"
#include "media/ff.h"
#include "qx/formatdesk.h"
#include "qx/framekit.h"

namespace family {

// The encoder for an internal codec type (the writer's numbering); AV_CODEC_ID_NONE when none.
AVCodecID VideoEncoderFor(LONG codecType);

class PictureEncoder {
 public:
  // Opens the encoder for the format's size, frame rate and bit rate; false when it cannot.
  bool Open(LONG codecType, IQXVideoFormat* format, const SampleMaker& frames);
  bool IsOpen() const { return ctx_ != nullptr; }
  // A frame to encode (null: the end of the input, every held frame comes out); false when
  // it is refused.
  bool Put(IQXUncompressedVideoFrame* frame);
  qxcom::ComPtr<IQXCompressedVideoFrame> Take();

 private:
  bool Drain();
  CodecPtr ctx_;
  AVCodecID id_ = AV_CODEC_ID_NONE;
  ULONG fcc_ = 0;
  double frameMs_ = 40.0;
  int64_t nextPts_ = 0;     // the least stamp the encoder takes next, in milliseconds
  double nextTime_ = 0;      // the time of a next frame without a stamp
  bool ended_ = false;
  const SampleMaker* frames_ = nullptr;
  FramePtr picture_ = NewFrame();
  PacketPtr packet_ = NewPacket();
  struct Held {
    double time, duration;  // the caller's, in milliseconds
  };
  std::map<int64_t, Held> held_;  // by the encoder's stamp, for the coded frames
  std::deque<qxcom::ComPtr<IQXCompressedVideoFrame>> ready_;
};

}  // namespace family
