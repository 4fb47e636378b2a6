// The video path of a run: the frame transform and logo, the picture pipeline, the constant
// frame rate and the video encoder.
#include "conversion/job.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qx/formatdesk.h"
#include "qxpixels/colour_key.h"

namespace family::convert {

LONG Job::PreparePictureWork() {
  if (!frames_.Init(CLSID_CQXUncompressedVideoFrame)) return QX_CONVERT_PICTURE_WORK_FAILED;
  ComPtr<IQXVideoFormat> format;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &transform_)) || !transform_ ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &format)) || !format)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  format->put_Width(outW_);
  format->put_Height(outH_);
  format->put_ColorSpace(QX_CS_PLANAR420);
  const bool aspect = s_.aspectX > 0 && s_.aspectY > 0;
  format->put_AspectRatioX(aspect ? s_.aspectX : outW_);
  format->put_AspectRatioY(aspect ? s_.aspectY : outH_);
  transform_->put_ResizeMode(2);
  transform_->put_CropScale(0);
  transform_->SetVideoFormat(format.get());

  if (!s_.logo) return QX_CONVERT_OK;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &painter_)) || !painter_)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  // The logo is brought into the output colour space once, and its key with it.
  LONG w = 0, h = 0, cs = 0;
  s_.logo->get_Width(&w);
  s_.logo->get_Height(&h);
  s_.logo->get_ColorSpace(&cs);
  if (w <= 0 || h <= 0) return QX_CONVERT_OK;  // an empty picture draws nothing
  // A colour key is applied to the logo's own pixels, before any conversion can round them:
  // the mask leaves out exactly the pixels of the key's colour, and the logo is drawn through
  // it. (A key converted on its own, by another route than the picture, need not match the
  // converted picture's pixels, and a 4:2:0 block that mixes key and logo pixels matches no
  // key at all.) A working copy takes the filled-in colours.
  ComPtr<IQXUncompressedVideoFrame> picture = s_.logo;
  if (s_.logoKeyed) {
    ComPtr<IQXMediaData> copy;
    if (FAILED(s_.logo->CreateDuplicate(2, copy.put())) || !copy) return QX_CONVERT_PICTURE_WORK_FAILED;
    ComPtr<IQXUncompressedVideoFrame> working = copy.As<IQXUncompressedVideoFrame>();
    if (!working) return QX_CONVERT_PICTURE_WORK_FAILED;
    switch (qxpixels::MakeKeyMask(
        working.get(), static_cast<uint32_t>(s_.logoColorKey),
        [this] { return frames_.Make<IQXUncompressedVideoFrame>(); }, &logoMask_)) {
      case qxpixels::KeyMask::Made: picture = working; break;
      case qxpixels::KeyMask::NoKeyPixel: break;  // nothing to leave out: drawn as it is
      case qxpixels::KeyMask::NotRgb: logoKeyInYuv_ = true; break;
      case qxpixels::KeyMask::Failed: return QX_CONVERT_PICTURE_WORK_FAILED;
    }
  }
  ComPtr<IQXVideoFrameTransform> converter;
  ComPtr<IQXVideoFormat> logoFormat;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &converter)) || !converter ||
      FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &logoFormat)) || !logoFormat)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  logoFormat->put_Width(w);
  logoFormat->put_Height(h);
  logoFormat->put_ColorSpace(QX_CS_PLANAR420);
  logoFormat->put_AspectRatioX(0);
  logoFormat->put_AspectRatioY(1);
  converter->put_DeinterlaceEnabled(VARIANT_FALSE);
  converter->SetVideoFormat(logoFormat.get());
  ComPtr<IUnknown> converted;
  if (converter->TransformFrame(picture.get(), converted.put()) != S_OK || !converted)
    return QX_CONVERT_PICTURE_WORK_FAILED;
  logo_ = converted.As<IQXUncompressedVideoFrame>();
  if (!logo_) return QX_CONVERT_PICTURE_WORK_FAILED;
  // A logo already in YUV has its key in the same terms: the painter compares it as it is.
  if (logoKeyInYuv_) painter_->ConvetColorKey(cs, QX_CS_PLANAR420, s_.logoColorKey, &logoKey_);
  return QX_CONVERT_OK;
}

LONG Job::OpenVideoEncoder(bool firstPass, CodecPtr* out) {
  const bool h264 = s_.videoEncoder == VideoEncoderKind::H264;
  const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FLV1);
  if (!codec) return QX_CONVERT_ENCODER_UNAVAILABLE;
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return QX_CONVERT_INTERNAL;
  c->width = outW_;
  c->height = outH_;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = av_inv_q(fps_);
  c->framerate = fps_;
  c->bit_rate = s_.videoBitrate > 0 ? s_.videoBitrate : 800000;
  if (s_.keyInterval > 0) c->gop_size = s_.keyInterval;
  if (h264 && s_.minKeyInterval > 0) c->keyint_min = std::min(s_.minKeyInterval, std::max(1, c->gop_size));
  const bool aspect = s_.aspectX > 0 && s_.aspectY > 0;
  AVRational sar{1, 1};
  if (aspect) av_reduce(&sar.num, &sar.den, int64_t{s_.aspectX} * outH_, int64_t{s_.aspectY} * outW_, 65535);
  c->sample_aspect_ratio = sar;
  c->thread_count = s_.oneThread ? 1 : 0;
  if (!firstPass && out_ && (out_->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (h264 && s_.passes >= 2) {
    c->flags |= firstPass ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
    av_dict_set(&options, "stats", statsFile_.c_str(), 0);
  }
  const int opened = avcodec_open2(c.get(), codec, &options);
  av_dict_free(&options);
  if (opened < 0) return QX_CONVERT_ENCODER_UNAVAILABLE;
  *out = std::move(c);
  return QX_CONVERT_OK;
}


namespace {

// Makes `frame` the owner of the pixels of `picture`: a read-only buffer reference that holds a
// reference to the picture and releases it with the last frame using it (on whichever thread
// that is). False when the reference cannot be made.
bool HoldFrame(const ComPtr<IQXUncompressedVideoFrame>& picture, AVFrame* frame) {
  BYTE* buffer = nullptr;
  LONG size = 0;
  picture->get_Buffer(&buffer);
  picture->get_BufferSize(&size);
  if (!buffer || size <= 0) return false;
  IQXUncompressedVideoFrame* held = picture.get();
  held->AddRef();
  frame->buf[0] = av_buffer_create(
      buffer, static_cast<size_t>(size),
      [](void* opaque, uint8_t*) { static_cast<IQXUncompressedVideoFrame*>(opaque)->Release(); }, held,
      AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    held->Release();
    return false;
  }
  return true;
}

}  // namespace

LONG Job::PicturePipeline(AVFrame* decoded, FramePtr* out) {
  if (logo_ && av_frame_make_writable(decoded) < 0) return QX_CONVERT_INTERNAL;  // never paint a decoder's picture
  const AVFrame* picture = adapter_.Adapt(decoded);
  if (!picture) return QX_CONVERT_VIDEO_UNDECODABLE;
  // The kept rectangle: the same pixels, the planes moved to its corner.
  FramePtr view = NewFrame();
  if (!view || av_frame_ref(view.get(), picture) < 0) return QX_CONVERT_INTERNAL;
  const LONG cs = ColorSpaceOf(static_cast<AVPixelFormat>(picture->format));
  if (cropping_) {
    // The rectangle as chosen for the stream's size, kept inside this picture (a stream may
    // change its size on the way).
    const int x = std::min(cropX_, Even(std::max(picture->width - 2, 0)));
    const int y = std::min(cropY_, Even(std::max(picture->height - 2, 0)));
    const int w = Even(std::min(cropW_, picture->width - x));
    const int h = Even(std::min(cropH_, picture->height - y));
    if (w < 2 || h < 2) return QX_CONVERT_VIDEO_UNDECODABLE;
    if (cs == QX_CS_PLANAR420) {
      view->data[0] += static_cast<ptrdiff_t>(y) * view->linesize[0] + x;
      for (int p = 1; p < 3; ++p) view->data[p] += static_cast<ptrdiff_t>(y / 2) * view->linesize[p] + x / 2;
    } else {
      const int bpp = cs == QX_CS_BGRX32 ? 4 : cs == QX_CS_BGR24 ? 3 : 2;
      view->data[0] += static_cast<ptrdiff_t>(y) * view->linesize[0] + static_cast<ptrdiff_t>(x) * bpp;
    }
    view->width = w;
    view->height = h;
  }
  int ax = 0, ay = 0;
  av_reduce(&ax, &ay, int64_t{view->width} * sourceSar_.num, int64_t{view->height} * sourceSar_.den, 1 << 30);
  ComPtr<IQXUncompressedVideoFrame> input = WrapFrame(frames_, view.get(), ax, ay);
  if (!input) return QX_CONVERT_PICTURE_WORK_FAILED;
  input->put_Interlaced(decoded->interlaced_frame ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<IUnknown> result;
  if (transform_->TransformFrame(input.get(), result.put()) != S_OK || !result) return QX_CONVERT_PICTURE_WORK_FAILED;
  ComPtr<IQXUncompressedVideoFrame> frame = result.As<IQXUncompressedVideoFrame>();
  if (!frame) return QX_CONVERT_PICTURE_WORK_FAILED;
  const bool untouched = frame.get() == input.get();
  if (logo_) {
    const HRESULT drawn = logoKeyInYuv_
                              ? painter_->DrawColorKey(frame.get(), s_.logoLeft, s_.logoTop, logo_.get(), logoKey_)
                              : painter_->DrawMasked(frame.get(), s_.logoLeft, s_.logoTop, logo_.get(), logoMask_.get());
    if (drawn != S_OK) return QX_CONVERT_PICTURE_WORK_FAILED;
  }
  FramePtr encoded = NewFrame();
  if (!encoded) return QX_CONVERT_INTERNAL;
  if (untouched && cs == QX_CS_PLANAR420 && (!cropping_ || (view->width == outW_ && view->height == outH_))) {
    // Nothing was changed (or only painted in place): the decoded picture, or its kept
    // rectangle, goes on as it is.
    if (av_frame_ref(encoded.get(), view.get()) < 0) return QX_CONVERT_INTERNAL;
    encoded->format = AV_PIX_FMT_YUV420P;
  } else {
    FramePtr source = NewFrame();
    if (!source || !ViewOfFrame(frame.get(), source.get())) return QX_CONVERT_PICTURE_WORK_FAILED;
    if (source->width != outW_ || source->height != outH_) return QX_CONVERT_PICTURE_WORK_FAILED;
    encoded->format = AV_PIX_FMT_YUV420P;
    encoded->width = outW_;
    encoded->height = outH_;
    if (!untouched && source->linesize[0] > 0 && HoldFrame(frame, encoded.get())) {
      // The transform's new frame goes to the encoder itself, without a copy.
      for (int p = 0; p < 3; ++p) {
        encoded->data[p] = source->data[p];
        encoded->linesize[p] = source->linesize[p];
      }
    } else {
      if (av_frame_get_buffer(encoded.get(), 0) < 0) return QX_CONVERT_INTERNAL;
      av_image_copy(encoded->data, encoded->linesize, const_cast<const uint8_t**>(source->data), source->linesize,
                    AV_PIX_FMT_YUV420P, outW_, outH_);
    }
  }
  *out = std::move(encoded);
  return QX_CONVERT_OK;
}

LONG Job::EmitVideo(const AVFrame* picture, double relativeMs, const std::function<bool(Item)>& sink, bool* done) {
  // Constant frame rate: each output slot shows the picture that is due at its time.
  const double fps = av_q2d(fps_);
  const int64_t slot = std::llround(relativeMs / 1000.0 * fps);
  if (endKnown_ && slot >= totalSlots_) {
    *done = true;
    return QX_CONVERT_OK;
  }
  if (slot < nextSlot_) return QX_CONVERT_OK;  // its slot is taken
  // A gap in the source's time stamps is filled with copies of the last picture, which can be
  // a long run of slots: each one first looks at the stop.
  auto emit = [&](const AVFrame* f) -> LONG {
    if (Stopped()) return kConversionStopped;
    FramePtr copy(av_frame_clone(f));
    if (!copy) return QX_CONVERT_INTERNAL;
    copy->pts = nextSlot_++;
    copy->pict_type = AV_PICTURE_TYPE_NONE;
    if (!sink(Item{true, std::move(copy)})) return kConversionStopped;
    if (endKnown_) Progress(static_cast<double>(nextSlot_) / static_cast<double>(totalSlots_));
    return QX_CONVERT_OK;
  };
  while (nextSlot_ < slot) {
    const LONG r = emit(last_ ? last_.get() : picture);
    if (r != QX_CONVERT_OK) return r;
  }
  const LONG r = emit(picture);
  if (r != QX_CONVERT_OK) return r;
  last_.reset(av_frame_clone(picture));
  return last_ ? QX_CONVERT_OK : QX_CONVERT_INTERNAL;
}


}  // namespace family::convert
