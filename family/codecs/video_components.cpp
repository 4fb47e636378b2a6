/*
 * Three COM objects that take a format, accept frames through PutFrame and give results through
 * GetFrame or GetFormat. The codec sends frames to its encoder when that is open and to its
 * decoder otherwise, so SetFormat must succeed before Start or StartDecoding, and one of those
 * before PutFrame. The H.264 filter trims samples and queues them, while the probe decodes until
 * the first picture and then offers a format with that picture's size. An empty queue is no error:
 * GetFrame returns S_OK with a null pointer, so callers test the pointer.
 */
#include "codecs/video_components.h"

#include "qxbytes/bytes.h"

namespace family {

using qxcom::ComPtr;

// ---- the video codec component ----------------------------------------------------------------
HRESULT CQXVideoCodec::SetCodecType(LONG CodecType) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Zero stands for no choice, in which case SetFormat and Start ask the format for its own type.
  // An encoder that is already open keeps its codec until the next Start.
  codecType_ = CodecType;
  return S_OK;
}

HRESULT CQXVideoCodec::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The decoder stays open and can take the next frame at once; the encoder and its finished
  // frames are not touched.
  decoder_.Flush();
  return S_OK;
}

// The codec type chosen by SetCodecType, else the one the format names.
HRESULT CQXVideoCodec::Start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!format_) return E_UNEXPECTED;
  LONG type = codecType_;
  if (type == 0) format_->get_InternalCodecType(&type);
  // The encoder keeps the address of this maker, so it is a member and is initialised once for all
  // later starts.
  if (!coded_ && !coded_.Init(CLSID_CQXCompressedVideoFrame)) return QX_E_CANNOT_CREATE_OBJECT;
  QuietLog();
  return encoder_.Open(type, format_.get(), coded_) ? S_OK : E_FAIL;
}

HRESULT CQXVideoCodec::SetFormat(IUnknown* Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXVideoFormat> video;
  if (!Format || FAILED(Format->QueryInterface(video.put())) || !video) return E_INVALIDARG;
  // A fresh setup for each call, because VideoDecoderFor fills extra data, sample depth and
  // palette only in some cases; values of an earlier format would otherwise survive.
  VideoDecoderSetup setup;
  haveSetup_ = VideoDecoderFor(video.get(), &setup);
  if (haveSetup_) setup_ = setup;
  LONG type = codecType_;
  if (type == 0) video->get_InternalCodecType(&type);
  // Accepted when it can be decoded or encoded.
  if (!haveSetup_ && VideoEncoderFor(type) == AV_CODEC_ID_NONE) return E_FAIL;
  format_ = video;
  return S_OK;
}

HRESULT CQXVideoCodec::StartDecoding() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A format can be accepted for encoding alone, and then there is no setup to decode with.
  if (!haveSetup_) return E_UNEXPECTED;
  if (!frames_ && !frames_.Init(CLSID_CQXUncompressedVideoFrame)) return QX_E_CANNOT_CREATE_OBJECT;
  return decoder_.Open(setup_, frames_) ? S_OK : E_FAIL;
}

HRESULT CQXVideoCodec::PutFrame(VARIANT_BOOL EndOfInput, IUnknown* Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The encoder goes first: once Start has succeeded, frames are treated as pictures to encode
  // even if a decoder is open too.
  if (encoder_.IsOpen()) {
    ComPtr<IQXUncompressedVideoFrame> picture;
    if (Frame && (FAILED(Frame->QueryInterface(picture.put())) || !picture)) return E_INVALIDARG;
    if (picture && !encoder_.Put(picture.get())) return E_FAIL;
    // A frame that carries the end flag is encoded first and the end mark follows it; a null frame
    // is the end mark by itself.
    if ((!picture || EndOfInput != VARIANT_FALSE) && !encoder_.Put(nullptr)) return E_FAIL;
    return S_OK;
  }
  if (!decoder_.IsOpen()) return E_UNEXPECTED;
  // No frame ends the input, with the flag or without it: every held frame comes out.
  if (!Frame) return decoder_.Put(nullptr) ? S_OK : E_FAIL;
  CompressedInput input;
  if (!ReadCompressedInput(Frame, &input)) return E_INVALIDARG;
  const bool taken = decoder_.Put(&input);
  // The end mark is sent even when the frame was refused, so pictures still held come out; the
  // return value speaks for the frame alone.
  if (EndOfInput != VARIANT_FALSE) decoder_.Put(nullptr);
  return taken ? S_OK : E_FAIL;
}

HRESULT CQXVideoCodec::GetFrame(IUnknown** Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Frame) return E_POINTER;
  if (encoder_.IsOpen()) {
    ComPtr<IQXCompressedVideoFrame> coded = encoder_.Take();
    *Frame = coded ? static_cast<IUnknown*>(coded.Detach()) : nullptr;
    return S_OK;
  }
  // Detach passes the queue's reference to the caller, who has to release it.
  ComPtr<IQXUncompressedVideoFrame> frame = decoder_.Take();
  *Frame = frame ? static_cast<IUnknown*>(frame.Detach()) : nullptr;
  return S_OK;
}

// ---- the H.264 frame filter -------------------------------------------------------------------
HRESULT CQXH264FrameFilter::SetFormat(IUnknown* Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXVideoFormat> video;
  if (!Format || FAILED(Format->QueryInterface(video.put())) || !video) return E_INVALIDARG;
  VideoDecoderSetup setup;
  if (!VideoDecoderFor(video.get(), &setup) || setup.id != AV_CODEC_ID_H264) return E_INVALIDARG;
  // avcC: version, profile, compatibility, level, then the length size less one in the low bits.
  if (setup.extradata.size() >= 5 && setup.extradata[0] == 1) lengthSize_ = (setup.extradata[4] & 3) + 1;
  ready_.clear();
  return S_OK;
}

HRESULT CQXH264FrameFilter::PutFrame(LONG, IUnknown* Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ComPtr<IQXMediaData> media;
  if (!Frame || FAILED(Frame->QueryInterface(media.put())) || !media) return E_INVALIDARG;
  BYTE* data = nullptr;
  LONG size = 0;
  media->get_Buffer(&data);
  media->get_DataSize(&size);
  if (!data || size <= 0) return S_OK;  // nothing to decode
  const qxbytes::BeReader r(data, static_cast<size_t>(size));
  size_t at = 0, whole = 0;
  int units = 0;
  // Walks the length-prefixed units and remembers where the last whole one ends. With 4-byte
  // lengths and 20 bytes of data, a first length of 6 ends at 10; a second length of 12 would end
  // at 26, so the walk stops and the size becomes 10.
  while (r.Has(at, static_cast<size_t>(lengthSize_))) {
    uint64_t length = 0;
    for (int i = 0; i < lengthSize_; ++i) length = length << 8 | r.U8(at + static_cast<size_t>(i));
    const size_t next = at + static_cast<size_t>(lengthSize_);
    // A zero length also stops the walk, and what follows it is cut off with it.
    if (length == 0 || !r.Has(next, static_cast<size_t>(length))) break;
    at = whole = next + static_cast<size_t>(length);
    ++units;
  }
  if (units == 0) return S_OK;
  if (whole < static_cast<size_t>(size)) media->put_DataSize(static_cast<LONG>(whole));
  // The caller's own object is queued, not a copy, so the shortened data size shows in the
  // caller's sample as well.
  ready_.push_back(ComPtr<IUnknown>(Frame));
  return S_OK;
}

HRESULT CQXH264FrameFilter::GetFrame(IUnknown** Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Frame) return E_POINTER;
  *Frame = nullptr;
  if (!ready_.empty()) {
    *Frame = ready_.front().Detach();
    ready_.pop_front();
  }
  return S_OK;
}

HRESULT CQXH264FrameFilter::GetFormat(IUnknown** Format) {
  if (Format) *Format = nullptr;
  return S_OK;
}

// ---- the video format probe -------------------------------------------------------------------
HRESULT CQXVideoFormatProbe::SetFormat(IUnknown* Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  format_.Reset();
  // Cleared before anything can fail, so GetFormat reports nothing until the new stream has given
  // a picture.
  found_.Reset();
  ComPtr<IQXVideoFormat> video;
  if (!Format || FAILED(Format->QueryInterface(video.put())) || !video) return E_INVALIDARG;
  VideoDecoderSetup setup;
  if (!VideoDecoderFor(video.get(), &setup)) return E_FAIL;
  // The stored size is not trusted: the decoder learns it from the frames.
  setup.width = setup.height = 0;
  if (!frames_ && !frames_.Init(CLSID_CQXUncompressedVideoFrame)) return QX_E_CANNOT_CREATE_OBJECT;
  if (!decoder_.Open(setup, frames_)) return E_FAIL;
  format_ = video;
  return S_OK;
}

HRESULT CQXVideoFormatProbe::PutFrame(LONG, IUnknown* Frame) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // After the first picture, further frames are accepted without being decoded.
  if (!decoder_.IsOpen() || found_) return S_OK;
  CompressedInput input;
  if (!ReadCompressedInput(Frame, &input)) return E_INVALIDARG;
  decoder_.Put(&input);
  ComPtr<IQXUncompressedVideoFrame> picture = decoder_.Take();
  // No picture yet is normal, as a decoder may need several frames before it gives one out.
  if (!picture) return S_OK;
  LONG w = 0, h = 0, ax = 0, ay = 0;
  picture->get_Width(&w);
  picture->get_Height(&h);
  picture->get_AspectRatioX(&ax);
  picture->get_AspectRatioY(&ay);
  ComPtr<IQXMediaFormat> copy;
  // The size goes into a duplicate, which leaves the caller's format object as it was.
  if (FAILED(format_->CreateDuplicate(copy.put())) || !copy) return E_OUTOFMEMORY;
  found_ = copy.As<IQXVideoFormat>();
  if (!found_) return E_FAIL;
  found_->put_Width(w);
  found_->put_Height(h);
  found_->put_AspectRatioX(ax);
  found_->put_AspectRatioY(ay);
  return S_OK;
}

HRESULT CQXVideoFormatProbe::GetFrame(IUnknown** Frame) {
  if (Frame) *Frame = nullptr;
  return S_OK;
}

HRESULT CQXVideoFormatProbe::GetFormat(IUnknown** Format) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!Format) return E_POINTER;
  *Format = nullptr;
  if (found_) {
    // The caller gets a duplicate of its own, so changes made to it do not reach the stored
    // result.
    ComPtr<IQXMediaFormat> copy;
    if (SUCCEEDED(found_->CreateDuplicate(copy.put())) && copy) *Format = static_cast<IUnknown*>(copy.Detach());
  }
  return S_OK;
}

}  // namespace family
