/*
 * Moves pictures and sound between FFmpeg's memory layout and COM samples. ColorSpaceOf decides
 * which pixel formats pass unchanged; PictureAdapter converts the others, so its result can go on
 * to CopyToFrame or WrapFrame, which refuse unknown formats. ViewOfFrame goes the opposite way,
 * from a COM frame to an AVFrame. CopyToFrame and MakePcmSample fill buffers of their own, while
 * WrapFrame and ViewOfFrame only share pointers, so there the source must outlive the result.
 */
#include "frames.h"

#include <cstring>

#include "qxbytes/bytes.h"

namespace family {

LONG ColorSpaceOf(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    // The full-range variant has the same plane layout and so the same code; the range itself is
    // not carried in the result.
    case AV_PIX_FMT_YUVJ420P: return QX_CS_PLANAR420;
    case AV_PIX_FMT_YUYV422: return QX_CS_YUYV422;
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0: return QX_CS_BGRX32;
    case AV_PIX_FMT_BGR24: return QX_CS_BGR24;
    default: return 0;
  }
}

const AVFrame* PictureAdapter::Adapt(const AVFrame* in) {
  const auto format = static_cast<AVPixelFormat>(in->format);
  if (ColorSpaceOf(format) != 0) return in;
  if (in->width <= 0 || in->height <= 0) return nullptr;
  // Scaler and output frame are kept between calls and rebuilt only when size or format changes,
  // so a run of like pictures pays for the set-up once.
  if (!sws_ || !out_ || in->width != w_ || in->height != h_ || format != from_) {
    sws_.reset(sws_getContext(in->width, in->height, format, in->width, in->height, fallback_, SWS_BICUBIC, nullptr,
                              nullptr, nullptr));
    out_ = NewFrame();
    if (!sws_ || !out_) return nullptr;
    out_->format = fallback_;
    out_->width = in->width;
    out_->height = in->height;
    if (av_frame_get_buffer(out_.get(), 0) < 0) {
      out_.reset();
      return nullptr;
    }
    // Recorded last: a failed build leaves sws_ or out_ empty, which makes the next call build
    // again whatever these fields say.
    w_ = in->width;
    h_ = in->height;
    from_ = format;
  }
  // If someone still holds a reference to the previous result's buffer, this gives out_ a new one
  // instead of overwriting those pixels.
  if (av_frame_make_writable(out_.get()) < 0) return nullptr;
  sws_scale(sws_.get(), in->data, in->linesize, 0, in->height, out_->data, out_->linesize);
  // sws_scale writes pixels only; timestamps and other frame properties have to be copied
  // separately.
  av_frame_copy_props(out_.get(), in);
  return out_.get();
}

bool SampleMaker::Init(REFCLSID clsid) {
  // Dropped first, so that after a failed Init the maker tests false and Make returns null instead
  // of using the earlier class.
  factory_.Reset();
  return SUCCEEDED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory_.put_void())) &&
         factory_;
}

namespace {

void Describe(IQXUncompressedVideoFrame* f, LONG width, LONG height, LONG colorSpace, LONG ax, LONG ay) {
  f->put_Width(width);
  f->put_Height(height);
  f->put_ColorSpace(colorSpace);
  f->put_AspectRatioX(ax);
  f->put_AspectRatioY(ay);
}

}  // namespace

qxcom::ComPtr<IQXUncompressedVideoFrame> CopyToFrame(const SampleMaker& frames, const AVFrame* in, LONG aspectX,
                                                     LONG aspectY) {
  const LONG cs = ColorSpaceOf(static_cast<AVPixelFormat>(in->format));
  auto frame = frames.Make<IQXUncompressedVideoFrame>();
  if (!frame || cs == 0 || in->width <= 0 || in->height <= 0) return {};
  Describe(frame.get(), in->width, in->height, cs, aspectX, aspectY);
  frame->SetDefaultStrides();
  const bool planar = cs == QX_CS_PLANAR420;
  if (planar) {
    // Room for the last chroma column of an odd width.
    frame->put_Stride(1, (in->width + 1) / 2);
    frame->put_Stride(2, (in->width + 1) / 2);
  }
  if (FAILED(frame->AllocateBuffer(-1))) return {};
  const int planes = planar ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    BYTE* dst = nullptr;
    LONG stride = 0;
    frame->get_Plane(p, &dst);
    frame->get_Stride(p, &stride);
    if (!dst) return {};
    // The buffer holds Height / 2 chroma rows.
    const int rows = p == 0 ? in->height : in->height / 2;
    // A planar picture of 5 by 5 copies 5 rows of 5 bytes for luma, then 2 rows of 3 bytes for
    // each chroma plane.
    const int bytes = p == 0 ? (planar ? in->width : stride) : (in->width + 1) / 2;
    // Copies row by row, since the two strides may differ.
    av_image_copy_plane(dst, stride, in->data[p], in->linesize[p], bytes, rows);
  }
  return frame;
}

qxcom::ComPtr<IQXUncompressedVideoFrame> WrapFrame(const SampleMaker& frames, AVFrame* in, LONG aspectX, LONG aspectY) {
  const LONG cs = ColorSpaceOf(static_cast<AVPixelFormat>(in->format));
  auto frame = frames.Make<IQXUncompressedVideoFrame>();
  if (!frame || cs == 0) return {};
  Describe(frame.get(), in->width, in->height, cs, aspectX, aspectY);
  const int planes = cs == QX_CS_PLANAR420 ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    frame->put_Plane(p, in->data[p]);
    // FFmpeg may pad its rows beyond the picture's width, so its own line size goes along with the
    // pointer.
    frame->put_Stride(p, in->linesize[p]);
  }
  return frame;
}

bool ViewOfFrame(IQXUncompressedVideoFrame* frame, AVFrame* view) {
  LONG cs = 0, w = 0, h = 0;
  frame->get_ColorSpace(&cs);
  frame->get_Width(&w);
  frame->get_Height(&h);
  // The colour space value also tells the row order, so it is split into that flag and a bare
  // layout code before the layout is compared.
  const bool bottomUp = QxColorSpaceBottomUp(cs);
  const LONG code = QxColorSpaceCode(cs);
  if ((code != QX_CS_PLANAR420 && code != QX_CS_PLANAR420_YVU) || w <= 0 || h <= 0) return false;
  BYTE* plane[3] = {};
  LONG stride[3] = {};
  for (int p = 0; p < 3; ++p) {
    frame->get_Plane(p, &plane[p]);
    frame->get_Stride(p, &stride[p]);
    if (!plane[p]) return false;
  }
  // This layout stores V before U, while YUV420P expects U in plane 1. Pointer and stride must be
  // swapped together.
  if (code == QX_CS_PLANAR420_YVU) {
    std::swap(plane[1], plane[2]);
    std::swap(stride[1], stride[2]);
  }
  view->format = AV_PIX_FMT_YUV420P;
  view->width = w;
  view->height = h;
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? h : h / 2;
    if (bottomUp) {
      // The last row in memory is the top of the picture.
      view->data[p] = plane[p] + static_cast<ptrdiff_t>(rows - 1) * stride[p];
      // A negative line size makes FFmpeg step backwards through memory. With 4 rows of stride 16,
      // data starts at byte 48 and the line size is -16.
      view->linesize[p] = -stride[p];
    } else {
      view->data[p] = plane[p];
      view->linesize[p] = stride[p];
    }
  }
  return true;
}

namespace {

// The WAVEFORMATEX header in front of the samples (little-endian).
constexpr qxbytes::Field<uint16_t> kWaveFormatTag{0};
constexpr qxbytes::Field<uint16_t> kWaveChannels{2};
constexpr qxbytes::Field<uint32_t> kWaveSamplesPerSec{4};
constexpr qxbytes::Field<uint32_t> kWaveAvgBytesPerSec{8};
constexpr qxbytes::Field<uint16_t> kWaveBlockAlign{12};
constexpr qxbytes::Field<uint16_t> kWaveBitsPerSample{14};
constexpr qxbytes::Field<uint16_t> kWaveExtraSize{16};
// The last field starts at 16 and takes two bytes; the samples follow at byte 18 without padding.
constexpr int kWaveHeaderSize = 18;

}  // namespace

qxcom::ComPtr<IQXAudioData> MakePcmSample(const SampleMaker& audio, int channels, int sampleRate, const uint8_t* pcm,
                                          int bytes) {
  auto sample = audio.Make<IQXAudioData>();
  if (!sample || bytes < 0 || channels <= 0) return {};
  if (FAILED(sample->AllocateBuffer(kWaveHeaderSize + bytes))) return {};
  BYTE* data = nullptr;
  sample->get_Buffer(&data);
  if (!data) return {};
  // Two bytes per 16-bit sample and channel: stereo gives 4, and at 44100 Hz the header then
  // states 176400 bytes per second.
  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  qxbytes::LeWriter header(data, kWaveHeaderSize);
  header.Put(kWaveFormatTag, static_cast<uint16_t>(QX_WAVE_PCM));
  header.Put(kWaveChannels, static_cast<uint16_t>(channels));
  header.Put(kWaveSamplesPerSec, static_cast<uint32_t>(sampleRate));
  header.Put(kWaveAvgBytesPerSec, static_cast<uint32_t>(sampleRate) * blockAlign);
  header.Put(kWaveBlockAlign, blockAlign);
  header.Put(kWaveBitsPerSample, uint16_t{16});
  header.Put(kWaveExtraSize, uint16_t{0});
  // With no bytes the sample is a header alone, and pcm is not read, so it may be null.
  if (bytes) std::memcpy(data + kWaveHeaderSize, pcm, static_cast<size_t>(bytes));
  // The size counts the header too: 4096 bytes of sound give 4114.
  sample->put_DataSize(kWaveHeaderSize + bytes);
  return sample;
}

}  // namespace family
