#pragma once
// CQTVideoTrack delivers the frames of one video sample description: the compressed samples as
// stored (IQXCompressedVideoFrame), or frames decoded by the family's video codec component and
// brought to the track's format by Framekit's frame transform (IQXUncompressedVideoFrame).
// MPEG-1/2 video stored in a few large samples is cut into frames by the family's
// elementary-stream demultiplexer; H.264 frames pass the family's frame filter.
#include <vector>

#include "qx/family_codecs.h"
#include "reader/track.h"

namespace QTReader {

class CQTVideoTrack final : public CQTTrack, public IQTVideoTrack {
 public:
  // `prefix`: bytes put in front of the first compressed frame after a discontinuity (a
  // decoder configuration). `h264` sets up the frame filter.
  CQTVideoTrack(const TrackContext& context, qxcom::ComPtr<IQXMediaFormat> format, std::vector<uint8_t> prefix,
                bool h264);
  ~CQTVideoTrack() override;

  int Kind() const override { return kKindVideo; }
  IQTVideoTrack* Video() override { return this; }
  bool Finish(double trackDurationMs) override;

  void Seek(double time, int mode) override;
  bool ReadFrame(qxcom::ComPtr<IQXMediaData>* frame) override;
  void Skip(double time) override;
  bool SetCompressed(bool compressed) override;
  bool IsCompressed() const override { return compressedOutput_; }

  // An uncompressed 'raw ' picture of the given depth other than 24 (16: RGB 5-5-5 big-endian,
  // 32: ARGB, 1 to 8 bits: indexes into `palette`, three bytes B G R a colour), converted to
  // the format's colour space (B G R A for 32 bits, B G R for the others) when read.
  void SetRawPixels(int depth, std::vector<uint8_t> palette);
  // 'yuv2': Y U Y V whose colour differences are stored signed (0 the middle); they are moved
  // up by half the range when read.
  void SetSignedChroma() { signedChroma_ = true; }

  bool Decodable() const { return decodable_; }
  bool CompressedSource() const { return compressedSource_; }

 private:
  enum class Got { Frame, End, Failed };

  void TakeGeometry();
  Got ReadStoredSample(qxcom::ComPtr<IQXMediaData>* out);  // one sample as a frame
  Got ReadCompressedFrame(qxcom::ComPtr<IQXMediaData>* out);  // after the filter or the cutter
  Got CutMpegFrame(qxcom::ComPtr<IQXMediaData>* out);
  Got DecodeFrame(qxcom::ComPtr<IQXMediaData>* out);
  Got Produce(qxcom::ComPtr<IQXMediaData>* out);
  Got Fetch();
  bool ProbeFormat();
  void DropFrames();

  bool compressedSource_ = false;
  bool compressedOutput_ = false;
  bool decodable_ = false;
  bool mpegCut_ = false;
  bool interlaced_ = false;
  ULONG fourcc_ = 0;
  LONG colorSpace_ = 0, width_ = 0, height_ = 0, aspectX_ = 0, aspectY_ = 0;
  LONG cropWidth_ = 0, cropHeight_ = 0;
  double frameDuration_ = 40.0;
  std::vector<uint8_t> prefix_;
  bool signedChroma_ = false;
  int rawDepth_ = 0;              // 0: the stored bytes are the picture's (after the swaps)
  std::vector<uint8_t> palette_;  // B G R for each index, rawDepth_ 1 to 8

  qxcom::ComPtr<IQXMediaData> pending_, lookahead_;
  bool haveLookahead_ = false;  // the look-ahead frame was fetched (it may be none: the end)
  bool failurePending_ = false;  // a damaged sample met while looking ahead, reported next

  qxcom::ComPtr<IQXVideoFormat> codecFormat_;
  qxcom::ComPtr<IQXVideoCodec> codec_;
  bool inputEnded_ = false;
  qxcom::ComPtr<IQXVideoFrameFilter> filter_;
  qxcom::ComPtr<IQXVideoFrameTransform> transform_;

  qxcom::ComPtr<IQXDemuxerTemplate> demuxer_;
  bool demuxerEnded_ = false;
  double baseTime_ = 0, runningTime_ = 0;
};

}  // namespace QTReader
