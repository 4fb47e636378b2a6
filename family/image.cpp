/*
 * Loads BMP, JPEG or PNG files into 32-bit frames and draws pictures, scaled, onto a target frame.
 * Loading decodes the first picture with FFmpeg, converts it to BGRA where needed and hands the
 * caller a new frame. A file that cannot be loaded gives S_OK with a false Result, while null out
 * pointers give a failure code. Painting is a session: StartMedia keeps the target,
 * DrawMediaImageScale draws into it and EndMedia lets it go, all under one lock.
 */
#include "image.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "frames.h"
#include "media/ff.h"
#include "qx/formatdesk.h"
#include "qxcom/picture.h"

namespace family {

namespace {

using qxcom::ComPtr;

// Bounds each side, in loading and in drawing. At the limit a BGRA picture of 16384 by 16384 takes
// 1 GiB.
constexpr int kMaxImageSide = 16384;

// Whether the JPEG file holds few enough scans to decode: FFmpeg decodes every scan over the
// whole picture, so a small file of thousands of scans would cost minutes.
bool JpegScansAllowed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reading through the buffer iterators leaves the stream state good at the end of the file. A
  // file that could not be opened is neither good nor at its end, and is refused.
  return in.good() || in.eof() ? qxcom::JpegScansWithinBound(bytes.data(), bytes.size()) : false;
}

// Decodes the first picture of a BMP, JPEG or PNG file.
FramePtr DecodeImage(const std::string& path) {
  QuietLog();
  AVFormatContext* raw = nullptr;
  if (path.empty() || avformat_open_input(&raw, FileUrl(path).c_str(), nullptr, nullptr) < 0) return {};
  // avformat_open_input frees the context itself when it fails, so ownership is taken only after
  // it succeeded.
  InputPtr fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return {};
  int index = -1;
  // The first stream with an accepted codec wins. FFmpeg reports JPEG pictures as MJPEG.
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecID id = fmt->streams[i]->codecpar->codec_id;
    if (id == AV_CODEC_ID_BMP || id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) return {};
  const AVCodecParameters* par = fmt->streams[index]->codecpar;
  // The declared size is checked before a decoder is opened here, so an oversized picture is
  // turned away early.
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxImageSide || par->height > kMaxImageSide) return {};
  if (par->codec_id == AV_CODEC_ID_MJPEG && !JpegScansAllowed(path)) return {};
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) return {};
  // A single picture gains nothing from frame threading, which would only delay the output.
  dec->thread_count = 1;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return {};
  PacketPtr packet = NewPacket();
  FramePtr frame = NewFrame();
  if (!packet || !frame) return {};
  while (av_read_frame(fmt.get(), packet.get()) >= 0) {
    // Noted before the unref, which resets the packet's fields.
    const bool ours = packet->stream_index == index;
    // The result is not checked: a packet the decoder rejects yields no frame, and the loop goes
    // on to the next.
    if (ours) avcodec_send_packet(dec.get(), packet.get());
    av_packet_unref(packet.get());
    if (ours && avcodec_receive_frame(dec.get(), frame.get()) == 0) return frame;
  }
  // A null packet marks the end of input; a decoder that was still holding the picture gives it
  // out now.
  avcodec_send_packet(dec.get(), nullptr);
  if (avcodec_receive_frame(dec.get(), frame.get()) == 0) return frame;
  return {};
}

}  // namespace

HRESULT CImageFile3::LoadImage2(BSTR FileName, IUnknown** Picture, VARIANT_BOOL* Result) {
  if (!Picture || !Result) return E_POINTER;
  *Picture = nullptr;
  *Result = VARIANT_FALSE;
  FramePtr image = DecodeImage(qxcom::ToUtf8(FileName));
  // The decoded size is tested again, since it can differ from the one the stream declared.
  if (!image || image->width <= 0 || image->height <= 0 || image->width > kMaxImageSide ||
      image->height > kMaxImageSide)
    return S_OK;
  // Four bytes per pixel, B G R A, rows top-down; alpha kept where the file has it.
  const AVFrame* bgra = image.get();
  // Declared outside the block because bgra may point into it until CopyToFrame has taken the
  // pixels.
  FramePtr converted;
  if (image->format != AV_PIX_FMT_BGRA) {
    SwsPtr sws(sws_getContext(image->width, image->height, static_cast<AVPixelFormat>(image->format), image->width,
                              image->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    converted = NewFrame();
    if (!sws || !converted) return S_OK;
    converted->format = AV_PIX_FMT_BGRA;
    converted->width = image->width;
    converted->height = image->height;
    if (av_frame_get_buffer(converted.get(), 0) < 0) return S_OK;
    sws_scale(sws.get(), image->data, image->linesize, 0, image->height, converted->data, converted->linesize);
    bgra = converted.get();
  }
  SampleMaker frames;
  if (!frames.Init(CLSID_CQXUncompressedVideoFrame)) return S_OK;
  // The picture's own dimensions serve as display aspect terms, which means square pixels: 800 by
  // 600 is shown as 4:3.
  ComPtr<IQXUncompressedVideoFrame> frame = CopyToFrame(frames, bgra, bgra->width, bgra->height);
  if (!frame) return S_OK;
  *Picture = frame.As<IUnknown>().Detach();
  *Result = *Picture ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CImagePaint3::StartMedia(IUnknown* pTarget, IUnknown** pMedia) {
  if (!pMedia) return E_POINTER;
  *pMedia = nullptr;
  if (!pTarget) return E_INVALIDARG;
  ComPtr<IQXUncompressedVideoFrame> target;
  if (FAILED(pTarget->QueryInterface(IID_IQXUncompressedVideoFrame, target.put_void())) || !target)
    return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A second StartMedia without EndMedia simply replaces the target. The media handed back is the
  // same frame under its own reference, so drawing shows directly in the caller's object.
  target_ = target;
  *pMedia = target.As<IUnknown>().Detach();
  return S_OK;
}

HRESULT CImagePaint3::DrawMediaImageScale(double Left, double Top, double Right, double Bottom, IUnknown* pPicture) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Drawing is possible only between StartMedia and EndMedia.
  if (!target_) return E_UNEXPECTED;
  ComPtr<IQXUncompressedVideoFrame> picture;
  if (!pPicture || FAILED(pPicture->QueryInterface(IID_IQXUncompressedVideoFrame, picture.put_void())) || !picture)
    return E_INVALIDARG;
  // Must come before the size test: every comparison with NaN is false, so NaN would pass that
  // test and reach the casts to LONG.
  if (!std::isfinite(Left) || !std::isfinite(Top) || !std::isfinite(Right) || !std::isfinite(Bottom))
    return E_INVALIDARG;
  // The size comes from the unrounded edges: Left 10.4 and Right 110.6 give a width of 100, drawn
  // from x 10. Reversed edges give a negative size and are refused below.
  const double w = std::round(Right - Left), h = std::round(Bottom - Top);
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return E_INVALIDARG;
  LONG targetSpace = 0;
  target_->get_ColorSpace(&targetSpace);
  // The picture at the rectangle's size in the target's colour space, then laid on opaquely.
  ComPtr<IQXVideoFrameTransform> transform;
  ComPtr<IQXVideoFormat> format;
  ComPtr<IQXVideoFramePainter> painter;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &transform)) || !transform ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &format)) || !format ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &painter)) || !painter)
    return QX_E_CANNOT_CREATE_OBJECT;
  format->put_Width(static_cast<LONG>(w));
  format->put_Height(static_cast<LONG>(h));
  format->put_ColorSpace(targetSpace);
  format->put_AspectRatioX(0);  // stretched to the rectangle
  format->put_AspectRatioY(1);
  transform->put_ResizeMode(2);
  transform->put_DeinterlaceEnabled(VARIANT_FALSE);
  transform->SetVideoFormat(format.get());
  ComPtr<IUnknown> scaled;
  // Compared with S_OK because another success code, such as S_FALSE, is also treated as no
  // result.
  if (transform->TransformFrame(picture.get(), scaled.put()) != S_OK || !scaled) return E_INVALIDARG;
  ComPtr<IQXUncompressedVideoFrame> scaledFrame = scaled.As<IQXUncompressedVideoFrame>();
  if (!scaledFrame) return E_INVALIDARG;
  const HRESULT drawn = painter->DrawMasked(target_.get(), static_cast<LONG>(std::lround(Left)),
                                            static_cast<LONG>(std::lround(Top)), scaledFrame.get(), nullptr);
  return drawn == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CImagePaint3::EndMedia() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Gives up only this object's reference. Without an open session this does nothing and still
  // returns S_OK.
  target_.Reset();
  return S_OK;
}

}  // namespace family
