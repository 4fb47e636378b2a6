// Media-data functions over Framekit's samples and transform and Formatdesk's video format.
#include "lists/media_utils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "lists/orb_graphics.h"
#include "orb/orb_com_report.h"
#include "qx/formatdesk.h"
#include "qxcom/runtime.h"

using qxcom::ComPtr;

namespace {

// The low part, 0x40, is the pixel format, and the top bit marks rows stored from the bottom up;
// ByteArrayToVideoData picks between the two forms.
constexpr LONG kBGRA = LONG(0x80000040u);

template <class I>
HRESULT Create(const CLSID& clsid, ComPtr<I>* out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, qxcom::IidOf<I>(), out->put_void());
}

// Writes byte by byte, so the result is little-endian whatever the host's byte order or the
// pointer's alignment.
void PutLE16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutLE32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Audio bytes per second of the Blu-ray estimates. The product of the sample size, channels,
// rate and 240 passes 32 bits for large formats (24 bits, 8 channels, 96 kHz): it is held in
// 64 bits.
double BluRayAudioBytesPerSecond(long bits, long channels, long rate) {
  // Samples of 20 bits are counted as 24. For 16 bits, 2 channels and 48000 Hz the product is
  // 368,640,000, which the divisions bring down to 960 bytes; (960 + 20) / 184 + 1 is about 6.326,
  // and times 192 and 200 that gives about 242,922 bytes per second.
  long long b = bits == 20 ? 24 : bits;
  long long n = b * channels * rate * 240;
  n = n / 8;
  n = n / 48000;
  return ((double(n) + 20) * (1.0 / 184) + 1) * 192 * 200;
}

// A bitrate truncated toward zero; 0 where the formula has no finite answer, and the type's
// limits where the answer lies beyond them (a plain cast of either is undefined).
long TruncatedBitrate(double value) {
  if (!std::isfinite(value)) return 0;
  // Where long has 64 bits, LONG_MAX rounds up to 2^63 as a double, so the test needs >= to catch
  // that value, which no longer fits.
  if (value >= double(LONG_MAX)) return LONG_MAX;
  if (value <= double(LONG_MIN)) return LONG_MIN;
  return long(value);
}

// Video bytes per second of a Blu-ray stream; no frames carry no video.
double BluRayVideoBytesPerSecond(long bitrate, double frameRate) {
  // Written as a negation so that a NaN frame rate is turned away too.
  if (!(frameRate > 0)) return 0;
  // At 24,000,000 bits per second and 24 frames, a frame holds 125,000 bytes; (125,000 + 20) / 184
  // + 1 is about 680.5, and times 192 and 24 that gives about 3.14 million bytes per second.
  return ((double(bitrate) / frameRate * 0.125 + 20) * (1.0 / 184) + 1) * 192 * frameRate;
}

}  // namespace

// Makes an empty bottom-up BGRA frame. Size and colour space are set before the strides and the
// buffer, which depend on them. On success the caller owns the reference in *frame; on failure
// *frame is left as it was.
bool CreateVideoData(long width, long height, long aspectX, long aspectY, IUnknown** frame) {
  ComPtr<IQXUncompressedVideoFrame> f;
  if (FAILED(Create(CLSID_CQXUncompressedVideoFrame, &f)) || !f) return false;
  f->put_Width(LONG(width));
  f->put_Height(LONG(height));
  f->put_AspectRatioX(LONG(aspectX));
  f->put_AspectRatioY(LONG(aspectY));
  f->put_ColorSpace(kBGRA);
  f->SetDefaultStrides();
  f->AllocateBuffer(-1);
  *frame = f.Detach();
  return true;
}

// Makes an audio sample whose buffer begins with an 18-byte header in the WAVEFORMATEX layout,
// followed by zeroed sample data. The header's last two bytes, the size of extra format data, stay
// zero from the initialiser.
bool CreateAudioData(long sampleRate, long bitsPerSample, long channels, double durationMs, IUnknown** data) {
  ComPtr<IQXAudioData> a;
  if (FAILED(Create(CLSID_CQXAudioData, &a)) || !a) return false;
  uint8_t header[18] = {};
  uint32_t blockAlign = uint16_t((bitsPerSample / 8) * channels);
  PutLE16(header, 1);
  PutLE16(header + 2, uint32_t(channels));
  PutLE32(header + 4, uint32_t(sampleRate));
  PutLE32(header + 8, blockAlign * uint32_t(sampleRate));
  PutLE16(header + 12, blockAlign);
  PutLE16(header + 14, uint32_t(bitsPerSample));
  // Only whole sample frames are counted: 44100 Hz for 25 ms is 1102.5, cut to 1102. With 16 bits
  // and 2 channels a frame takes 4 bytes, so the buffer needs 4 * 1102 + 18 = 4426 bytes.
  double n = std::trunc(double(sampleRate) * durationMs * 0.001);
  // A size beyond a sample's buffer (or negative) gives no sample rather than a wrapped one.
  double bytes = double(blockAlign) * n + 18;
  if (!(n >= 0) || bytes > double(INT_MAX)) return false;
  a->AllocateBuffer(LONG(bytes));
  BYTE* buffer = nullptr;
  a->get_Buffer(&buffer);
  a->put_Duration(durationMs);
  if (!buffer) return false;
  std::memcpy(buffer, header, 18);
  std::memset(buffer + 18, 0, size_t(bytes) - 18);
  *data = a.Detach();
  return true;
}

bool SetTimeData(IUnknown* sample, double timeStamp, double duration) {
  ComPtr<IQXMediaData> m;
  if (!sample || FAILED(sample->QueryInterface(IID_IQXMediaData, m.put_void())) || !m) return false;
  m->put_TimeStamp(timeStamp);
  // A negative duration means "leave the sample's duration alone"; the time stamp is written in
  // either case.
  if (duration >= 0) m->put_Duration(duration);
  return true;
}

bool TransformVideoData(long width, long height, long aspectX, long aspectY, long colorSpace,
                        IQXVideoFrameTransform* transform, IUnknown* frame, IUnknown** result) {
  if (!transform) return false;
  ComPtr<IQXVideoFormat> format;
  if (FAILED(Create(CLSID_CQXVideoFormat, &format)) || !format) return false;
  format->SetDefaultProperties();
  format->put_Width(LONG(width));
  format->put_Height(LONG(height));
  format->put_AspectRatioX(LONG(aspectX));
  format->put_AspectRatioY(LONG(aspectY));
  format->put_ColorSpace(LONG(colorSpace));
  transform->SetVideoFormat(format.get());
  format.Reset();
  return SUCCEEDED(transform->TransformFrame(frame, result));
}

bool TransformVideoData(long width, long height, IImageTransform3* transform, IUnknown* frame, IUnknown** result) {
  if (!transform || !result) return false;
  *result = nullptr;
  if (FAILED(transform->LoadFrame(frame, result))) return false;
  // LoadFrame may hand back an object of its own in *result. It is released here, because GetFrame
  // writes to the same pointer and would otherwise leak it.
  if (*result) {
    (*result)->Release();
    *result = nullptr;
  }
  return SUCCEEDED(transform->GetFrame(LONG(width), LONG(height), result, 0, 257));
}

// Converts a frame to bottom-up BGRA at its own size and aspect ratio, so only the pixel format
// changes. Success is judged by whether *result was filled, and the caller then owns that
// reference.
bool VideoDataToBGRAVideoData(IUnknown* frame, IUnknown** result) {
  *result = nullptr;
  ComPtr<IQXUncompressedVideoFrame> f;
  if (!frame || FAILED(frame->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void())) || !f) return false;
  ComPtr<IQXVideoFrameTransform> t;
  if (FAILED(Create(CLSID_CQXVideoFrameTransform, &t)) || !t) return false;
  LONG ay = 0, ax = 0, h = 0, w = 0;
  ORB_CHECKED(f->get_AspectRatioY(&ay));
  ORB_CHECKED(f->get_AspectRatioX(&ax));
  ORB_CHECKED(f->get_Height(&h));
  ORB_CHECKED(f->get_Width(&w));
  TransformVideoData(w, h, ax, ay, kBGRA, t.get(), f.get(), result);
  return *result != nullptr;
}

// Gives direct access to a frame's pixels without copying them out: *pixels points into the buffer
// of the converted frame, which *holder keeps alive. The caller must release *holder, and only
// after its last use of the pixels. On failure nothing is left to release.
bool VideoDataToByteArray(IUnknown* frame, IUnknown** holder, unsigned char** pixels, long& width, long& height) {
  IUnknown* bgra = nullptr;
  if (!VideoDataToBGRAVideoData(frame, &bgra)) return false;
  ComPtr<IQXUncompressedVideoFrame> f;
  if (FAILED(bgra->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void())) || !f) {
    bgra->Release();
    return false;
  }
  LONG w = 0, h = 0, cs = 0, stride = 0, size = 0;
  BYTE* buffer = nullptr;
  ORB_CHECKED(f->get_Width(&w));
  ORB_CHECKED(f->get_Height(&h));
  ORB_CHECKED(f->get_ColorSpace(&cs));
  ORB_CHECKED(f->get_Stride(0, &stride));
  ORB_CHECKED(f->get_BufferSize(&size));
  ORB_CHECKED(f->get_Buffer(&buffer));
  f.Reset();
  // Only tightly packed rows are accepted, since callers step through the pixels by width * 4: a
  // 640 x 480 frame needs a stride of 2560 and a size of 1,228,800. The mask ignores the row-order
  // bit, and the 64-bit products cannot wrap.
  if ((uint32_t(cs) & 0x7FFFFFFFu) == 0x40 && w >= 1 && h >= 1 && int64_t(w) * 4 == stride &&
      int64_t(w) * 4 * h == size && buffer) {
    *pixels = buffer;
    width = w;
    height = h;
    *holder = bgra;
    return true;
  }
  bgra->Release();
  return false;
}

bool ByteArrayToVideoData(const unsigned char* pixels, long width, long height, IUnknown** frame, bool bottomUp) {
  // Width x 4 x height must fit a frame's buffer; compared by division, as the product of two
  // longs can wrap around.
  if (width < 0 || height < 0 || width > INT_MAX / 4 || height > INT_MAX ||
      (width > 0 && height > INT_MAX / (width * 4)))
    return false;
  ComPtr<IQXUncompressedVideoFrame> f;
  if (FAILED(Create(CLSID_CQXUncompressedVideoFrame, &f)) || !f) return false;
  f->put_Width(LONG(width));
  f->put_Height(LONG(height));
  f->put_AspectRatioX(LONG(width));
  f->put_AspectRatioY(LONG(height));
  // bottomUp only labels the frame; the rows are copied in the order given and not turned over.
  f->put_ColorSpace(bottomUp ? kBGRA : 0x40);
  f->put_Interlaced(VARIANT_FALSE);
  f->put_Stride(0, LONG(width * 4));
  const LONG bytes = LONG(width * 4 * height);
  f->AllocateBuffer(bytes);
  BYTE* buffer = nullptr;
  LONG size = 0;
  ORB_CHECKED(f->get_Buffer(&buffer));
  ORB_CHECKED(f->get_BufferSize(&size));
  f->put_Plane(0, buffer);
  // The copy below takes its length from the frame's own size, so that must equal what the
  // caller's array holds. A null array is allowed and leaves the new buffer unfilled.
  if (!buffer || size != bytes) return false;
  if (pixels) std::memcpy(buffer, pixels, size_t(size));
  *frame = f.Detach();
  return true;
}

// Copies a frame into a new bitmap, which the caller must delete, as TDynamicListItem::DrawIcon
// does. The frame's pixels are released once copied, so the bitmap does not depend on them.
bool VideoDataToBitmap(IUnknown* frame, vcl::TBitmap** bitmap) {
  IUnknown* holder = nullptr;
  unsigned char* pixels = nullptr;
  long w = 0, h = 0;
  if (!VideoDataToByteArray(frame, &holder, &pixels, w, h)) return false;
  auto* b = new vcl::TBitmap(int(w), int(h));
  for (long y = 0; y < h; ++y) {
    // The pixel array is bottom-up: its first row is the picture's last.
    std::memcpy(b->ScanLine(int(h - 1 - y)), pixels + size_t(y) * w * 4, size_t(w) * 4);
    uint8_t* row = b->ScanLine(int(h - 1 - y));
    for (long x = 0; x < w; ++x) row[x * 4 + 3] = 255;  // the DIB path draws opaque
  }
  *bitmap = b;
  holder->Release();
  return true;
}

bool BitmapToVideoData(vcl::TBitmap* bitmap, IUnknown** frame, bool bottomUp, bool keepAlpha) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return false;
  std::unique_ptr<unsigned char[]> array(OrbUTILS::BitmapToByteArray(bitmap));
  if (!array) return false;
  const size_t n = size_t(bitmap->Width()) * bitmap->Height();
  // Byte 3 of each pixel is its alpha; unless the caller keeps it, the whole picture is made
  // opaque.
  if (!keepAlpha)
    for (size_t i = 0; i < n; ++i) array[i * 4 + 3] = 255;
  return ByteArrayToVideoData(array.get(), bitmap->Width(), bitmap->Height(), frame, bottomUp);
}

bool FillMediaDataByColor(long color, IUnknown* frame, IUnknown** result) {
  IUnknown* bgra = nullptr;
  if (!VideoDataToBGRAVideoData(frame, &bgra)) return false;
  ComPtr<IQXUncompressedVideoFrame> f;
  HRESULT hr = bgra->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
  // f holds a reference of its own by now, so letting bgra go here covers the failure exits below
  // as well.
  bgra->Release();
  if (FAILED(hr) || !f) return false;
  BYTE* plane = nullptr;
  if (FAILED(f->get_Plane(0, &plane)) || !plane) return false;
  LONG w = 0, h = 0, size = 0;
  ORB_CHECKED(f->get_Width(&w));
  ORB_CHECKED(f->get_Height(&h));
  ORB_CHECKED(f->get_BufferSize(&size));
  uint32_t c = uint32_t(color);
  // Swaps the lowest and the third byte, from red-first to the frame's blue-first order, and keeps
  // the other two: 0x00112233 becomes 0x00332211.
  uint32_t value = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16) | (c & 0xFF000000u);
  // Never past the frame's buffer, whatever its description says.
  int64_t count = int64_t(w) * h;
  BYTE* base = nullptr;
  ORB_CHECKED(f->get_Buffer(&base));
  // Counts the whole pixels between the plane's start and the buffer's end; a plane outside the
  // buffer gives 0, and nothing is filled.
  int64_t room = base && plane >= base && plane < base + size ? (base + size - plane) / 4 : 0;
  count = std::min(count, room);
  for (int64_t i = 0; i < count; ++i) std::memcpy(plane + i * 4, &value, 4);
  *result = f.Detach();
  return true;
}

// Bits become bytes by 0.125, with 512/503 as overhead and 2048 bytes added for every 15 frames.
// For 5,000,000 video and 192,000 audio bits per second at 25 frames that is about 664,026 bytes
// per second, or some 39.8 million for a minute.
double EstimateDVDSize(long videoBitrate, long audioBitrate, double frameRate, double durationMs) {
  long sum = videoBitrate + audioBitrate;
  return durationMs * 0.001 * (double(sum) * (512.0 / 503.0) * 0.125 + 2048 * frameRate * (1.0 / 15));
}

long EstimateDVDVideoBitrate(double size, double frameRate, double durationMs, long audioBitrate) {
  // No time holds no bitrate.
  if (!(durationMs > 0)) return 0;
  // Undoes EstimateDVDSize step by step, with size in bytes, and takes the audio off last. A size
  // too small for the audio gives a negative bitrate.
  return TruncatedBitrate((1000 / durationMs * size - frameRate * 2048 * (1.0 / 15)) * 8 * (503.0 / 512.0) - double(audioBitrate));
}

double EstimateBluRaySize(long videoBitrate, double frameRate, long audioBits, long channels, long sampleRate,
                          double durationMs) {
  double A = BluRayAudioBytesPerSecond(audioBits, channels, sampleRate);
  double V = BluRayVideoBytesPerSecond(videoBitrate, frameRate);
  // Adds 0.2 per cent on top of both streams, so the total is 1.002 * (A + V); the inverse
  // function relies on this factor.
  double O = (A + V) * 2 * 0.001;
  return (V + A + O) * durationMs * 0.001;
}

long EstimateBluRayVideoBitrate(double size, double durationMs, double frameRate, long audioBits, long channels,
                                long sampleRate) {
  // Neither a zero duration nor a zero frame rate leaves room for a video bitrate.
  if (!(durationMs > 0) || !(frameRate > 0)) return 0;
  double A = BluRayAudioBytesPerSecond(audioBits, channels, sampleRate);
  double t = size * 1000 / durationMs;
  // 500/501 is 1/1.002, so this takes the 0.2 per cent and the audio off the bytes per second t
  // and leaves the video's share.
  double V = (t - 1.002 * A) * (500.0 / 501.0);
  // Runs BluRayVideoBytesPerSecond backwards; a change to its constants has to be made here too,
  // or the two estimates stop agreeing.
  return TruncatedBitrate(((V * (1.0 / 192) / frameRate - 1) * 184 - 20) * frameRate * 8);
}
