#pragma once
// The video codec component (decoding on FFmpeg), the H.264 frame filter and the video format
// probe that the movie reader creates.
#include <deque>
#include <mutex>

#include "codecs/video_decoders.h"
#include "codecs/video_encoder.h"
#include "qx/family_codecs.h"
#include "qxcom/object.h"

namespace family {

// Decodes the compressed frames of the set format (StartDecoding), or encodes uncompressed
// frames into it (SetCodecType, Start).
class CQXVideoCodec : public qxcom::ComClass<CQXVideoCodec, qxcom::Dual<IQXVideoCodec>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoCodec;
  static constexpr const char16_t* kName = u"CQXVideoCodec";

  HRESULT SetCodecType(LONG CodecType) override;
  HRESULT Flush() override;
  HRESULT Start() override;
  HRESULT StartDecoding() override;
  HRESULT PutFrame(VARIANT_BOOL EndOfInput, IUnknown* Frame) override;
  HRESULT GetFrame(IUnknown** Frame) override;
  HRESULT SetFormat(IUnknown* Format) override;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  bool haveSetup_ = false;
  VideoDecoderSetup setup_;
  LONG codecType_ = 0;
  qxcom::ComPtr<IQXVideoFormat> format_;
  SampleMaker frames_;
  SampleMaker coded_;
  PictureDecoder decoder_;
  PictureEncoder encoder_;
};

// Hands on the H.264 frames worth decoding: frames without any NAL unit are dropped, and a
// frame whose last NAL unit runs past its end loses that unit.
class CQXH264FrameFilter : public qxcom::ComClass<CQXH264FrameFilter, qxcom::Dual<IQXVideoFrameFilter>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXH264FrameFilter;
  static constexpr const char16_t* kName = u"CQXH264FrameFilter";

  HRESULT PutFrame(LONG Flags, IUnknown* Frame) override;
  HRESULT GetFrame(IUnknown** Frame) override;
  HRESULT GetFormat(IUnknown** Format) override;
  HRESULT SetFormat(IUnknown* Format) override;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  int lengthSize_ = 4;  // bytes of each NAL unit's length, from the decoder configuration
  std::deque<qxcom::ComPtr<IUnknown>> ready_;
};

// Learns a stream's real picture size by decoding its first frames; the found format is the
// given one with that size.
class CQXVideoFormatProbe : public qxcom::ComClass<CQXVideoFormatProbe, qxcom::Dual<IQXVideoFrameFilter>> {
 public:
  static constexpr const CLSID& kClsid = CLSID_CQXVideoFormatProbe;
  static constexpr const char16_t* kName = u"CQXVideoFormatProbe";

  HRESULT PutFrame(LONG Flags, IUnknown* Frame) override;
  HRESULT GetFrame(IUnknown** Frame) override;
  HRESULT GetFormat(IUnknown** Format) override;
  HRESULT SetFormat(IUnknown* Format) override;

 private:
  std::recursive_mutex lock_;  // recursive: objects handed in or out may call back while it is held
  qxcom::ComPtr<IQXVideoFormat> format_;
  qxcom::ComPtr<IQXVideoFormat> found_;
  SampleMaker frames_;
  PictureDecoder decoder_;
};

}  // namespace family
