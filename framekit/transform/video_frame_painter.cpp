#include "video_frame_painter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_rows.h"
#include "qx/formatdesk.h"
#include "samples/video_frame.h"
#include "video_frame_transform.h"

namespace framekit {

namespace {

using qxcom::ComPtr;

LONG CodeOf(LONG colorSpace) { return QxColorSpaceCode(colorSpace); }
bool BottomUp(LONG colorSpace) { return QxColorSpaceBottomUp(colorSpace); }
bool IsPlanar(LONG code) { return code == QX_CS_PLANAR420 || code == QX_CS_PLANAR420_YVU; }
bool IsYuv(LONG code) { return IsPlanar(code) || code == QX_CS_YUYV422; }
bool IsRgb(LONG code) { return code == QX_CS_BGRX32 || code == QX_CS_BGR24; }

// What the painter reads of a frame.
struct FrameInfo {
  LONG colorSpace = 0, code = 0, width = 0, height = 0, aspectX = 0, aspectY = 0;
  BYTE* plane[3] = {nullptr, nullptr, nullptr};
  LONG stride[3] = {0, 0, 0};
  int bpp = 1;  // of plane 0
  BYTE* Row(int p, LONG r) const { return plane[p] + static_cast<ptrdiff_t>(r) * stride[p]; }
};

// Reads a frame and checks that it can be drawn on or from: a supported colour space, its
// planes, non-negative sizes and rows at least as long as the picture's. With `lumaOnly` (a
// mask, of which only the Y plane is read) the chroma planes are not looked at.
bool ReadFrameInfo(IQXUncompressedVideoFrame* frame, FrameInfo* info, bool lumaOnly = false) {
  if (!frame) return false;
  FrameInfo f;
  frame->get_ColorSpace(&f.colorSpace);
  frame->get_Width(&f.width);
  frame->get_Height(&f.height);
  frame->get_AspectRatioX(&f.aspectX);
  frame->get_AspectRatioY(&f.aspectY);
  for (LONG i = 0; i < 3; ++i) {
    frame->get_Plane(i, &f.plane[i]);
    frame->get_Stride(i, &f.stride[i]);
  }
  f.code = CodeOf(f.colorSpace);
  switch (f.code) {
    case QX_CS_PLANAR420:
    case QX_CS_PLANAR420_YVU:
      f.bpp = 1;
      break;
    case QX_CS_YUYV422:
      f.bpp = 2;
      break;
    case QX_CS_BGRX32:
      f.bpp = 4;
      break;
    case QX_CS_BGR24:
      f.bpp = 3;
      break;
    default:
      return false;
  }
  if (f.width < 0 || f.height < 0 || !f.plane[0]) return false;
  if (std::abs(static_cast<int64_t>(f.stride[0])) < static_cast<int64_t>(f.width) * f.bpp) return false;
  if (IsPlanar(f.code) && !lumaOnly) {
    if (!f.plane[1] || !f.plane[2]) return false;
    if (std::abs(f.stride[1]) < f.width / 2 || std::abs(f.stride[2]) < f.width / 2) return false;
  }
  if (!RowsInOwnBuffer(frame, lumaOnly ? 1 : 3)) return false;
  *info = f;
  return true;
}

// The visible window: frame columns [fx, fx + w) and rows [fy, fy + h) take picture columns
// from px and rows from py.
struct Window {
  LONG fx, fy, px, py, w, h;
};
Window VisibleWindow(LONG code, LONG L, LONG T, LONG PW, LONG PH, LONG FW, LONG FH) {
  const bool pairs = IsYuv(code);
  if (pairs) {
    L -= L % 2;  // to even, toward zero
    T -= T % 2;
  }
  auto extent = [&](LONG pos, LONG size, LONG frame) {
    LONG m = std::min(size, frame - pos);
    if (pairs) m &= ~1;
    return pos < 0 ? pos + m : m;
  };
  return {std::max(L, 0), std::max(T, 0), std::max(-L, 0), std::max(-T, 0), extent(L, PW, FW), extent(T, PH, FH)};
}

// The bytes plane `i` of a frame spans: rows x stride from the plane pointer, either direction.
struct ByteRange {
  uintptr_t begin = 0, end = 0;
};
ByteRange PlaneRange(const FrameInfo& f, int i) {
  const int64_t rows = i ? f.height / 2 : f.height, rowBytes = i ? f.width / 2 : int64_t{f.width} * f.bpp;
  if (!f.plane[i] || rows <= 0 || rowBytes <= 0) return {};
  const int64_t last = (rows - 1) * int64_t{f.stride[i]};
  const auto at = reinterpret_cast<uintptr_t>(f.plane[i]);
  return {at + static_cast<uintptr_t>(std::min<int64_t>(last, 0)),
          at + static_cast<uintptr_t>(std::max<int64_t>(last, 0) + rowBytes)};
}
int PlaneCount(const FrameInfo& f, bool lumaOnly) { return IsPlanar(f.code) && !lumaOnly ? 3 : 1; }

// Whether the frame's planes share bytes with the source's (a picture or mask that is the frame
// itself, or a duplicate sharing its buffer).
bool Overlaps(const FrameInfo& frame, const FrameInfo& source, bool sourceLumaOnly) {
  for (int i = 0; i < PlaneCount(frame, false); ++i)
    for (int j = 0; j < PlaneCount(source, sourceLumaOnly); ++j) {
      const ByteRange a = PlaneRange(frame, i), b = PlaneRange(source, j);
      if (a.begin < b.end && b.begin < a.end) return true;
    }
  return false;
}

// Points `source` at a copy of its rows in `copy`, so that drawing it into a frame it shares
// bytes with reads it as it was before the drawing.
void DetachRows(FrameInfo& source, bool lumaOnly, std::vector<BYTE>& copy) {
  size_t total = 0;
  for (int i = 0; i < PlaneCount(source, lumaOnly); ++i) {
    const ByteRange r = PlaneRange(source, i);
    total += r.end - r.begin;
  }
  copy.assign(total, 0);
  size_t at = 0;
  for (int i = 0; i < PlaneCount(source, lumaOnly); ++i) {
    const LONG rows = i ? source.height / 2 : source.height;
    const LONG rowBytes = i ? source.width / 2 : source.width * source.bpp;
    BYTE* plane = copy.data() + at;
    for (LONG r = 0; r < rows; ++r)
      std::memcpy(plane + static_cast<size_t>(r) * rowBytes, source.Row(i, r), static_cast<size_t>(rowBytes));
    source.plane[i] = plane;
    source.stride[i] = rowBytes;
    at += static_cast<size_t>(rows) * rowBytes;
  }
}

// Brings the picture into the frame's colour space and row direction; null when that fails.
// With `plainRows` the conversion takes the plain row routines, whose bytes the colour key's
// own conversion (a 2 x 2 frame, too narrow for the SIMD routines) also has.
ComPtr<IQXUncompressedVideoFrame> ConvertPicture(IQXUncompressedVideoFrame* picture, const FrameInfo& frame,
                                                 const FrameInfo& pic, bool plainRows = false) {
  ComPtr<CQXVideoFrameTransform> transform = qxcom::MakeObject<CQXVideoFrameTransform>();
  ComPtr<IQXVideoFormat> format;
  if (!transform || FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &format)) || !format) return {};
  if (plainRows) transform->SelectRowRoutines(INT32_MIN);
  transform->put_DeinterlaceEnabled(VARIANT_FALSE);
  transform->put_CropScale(0);
  format->put_ColorSpace(frame.colorSpace);
  format->put_Width(pic.width);
  format->put_Height(pic.height);
  format->put_AspectRatioX(pic.aspectX);
  format->put_AspectRatioY(pic.aspectY);
  transform->SetVideoFormat(format.get());
  ComPtr<IUnknown> out;
  if (transform->TransformFrame(picture, out.put()) != S_OK || !out) return {};
  ComPtr<IQXUncompressedVideoFrame> converted;
  out->QueryInterface(IID_IQXUncompressedVideoFrame, converted.put_void());
  return converted;
}

inline BYTE Blend(BYTE frame, BYTE picture, unsigned m) {
  return static_cast<BYTE>(((255 - m) * frame + m * picture) / 255);
}

void CopyOpaque(const FrameInfo& f, const FrameInfo& p, const Window& w) {
  for (LONG r = 0; r < w.h; ++r)
    std::memcpy(f.Row(0, w.fy + r) + w.fx * f.bpp, p.Row(0, w.py + r) + w.px * p.bpp,
                static_cast<size_t>(w.w) * f.bpp);
  if (!IsPlanar(f.code)) return;
  for (int c = 1; c <= 2; ++c)
    for (LONG r = 0; r < w.h / 2; ++r)
      std::memcpy(f.Row(c, w.fy / 2 + r) + w.fx / 2, p.Row(c, w.py / 2 + r) + w.px / 2, static_cast<size_t>(w.w / 2));
}

// Mask rows follow the picture's rows by display position: a mask stored in the other row
// direction than the frame (and so the converted picture) is read from its last row upward.
struct MaskRows {
  const FrameInfo& mask;
  bool reversed;
  const BYTE* Row(LONG pictureRow) const { return mask.Row(0, reversed ? mask.height - 1 - pictureRow : pictureRow); }
};

void BlendMasked(const FrameInfo& f, const FrameInfo& p, const MaskRows& m, const Window& w) {
  for (LONG r = 0; r < w.h; ++r) {
    BYTE* fr = f.Row(0, w.fy + r) + w.fx * f.bpp;
    const BYTE* pr = p.Row(0, w.py + r) + w.px * p.bpp;
    const BYTE* mr = m.Row(w.py + r) + w.px;
    const int channels = f.code == QX_CS_BGRX32 ? 3 : f.bpp;  // the fourth byte of 4-byte pixels stays
    for (LONG x = 0; x < w.w; ++x)
      for (int c = 0; c < channels; ++c) fr[x * f.bpp + c] = Blend(fr[x * f.bpp + c], pr[x * p.bpp + c], mr[x]);
  }
  if (!IsPlanar(f.code)) return;
  // Each chroma sample with the opacity of the top-left pixel of its block.
  for (int c = 1; c <= 2; ++c)
    for (LONG r = 0; r < w.h / 2; ++r) {
      BYTE* fr = f.Row(c, w.fy / 2 + r) + w.fx / 2;
      const BYTE* pr = p.Row(c, w.py / 2 + r) + w.px / 2;
      const BYTE* mr = m.Row(w.py + 2 * r) + w.px;
      for (LONG x = 0; x < w.w / 2; ++x) fr[x] = Blend(fr[x], pr[x], mr[2 * x]);
    }
}

void CopyColorKeyed(const FrameInfo& f, const FrameInfo& p, const Window& w, LONG key) {
  const uint32_t k = static_cast<uint32_t>(key) & 0xFFFFFFu;
  if (IsRgb(f.code)) {
    for (LONG r = 0; r < w.h; ++r) {
      BYTE* fr = f.Row(0, w.fy + r) + w.fx * f.bpp;
      const BYTE* pr = p.Row(0, w.py + r) + w.px * p.bpp;
      for (LONG x = 0; x < w.w; ++x) {
        const BYTE* px = pr + x * p.bpp;
        if (static_cast<uint32_t>(px[0] | (px[1] << 8) | (px[2] << 16)) != k) std::memcpy(fr + x * f.bpp, px, 3);
      }
    }
    return;
  }
  const BYTE keyY = (k >> 16) & 0xFF, keyU = (k >> 8) & 0xFF, keyV = k & 0xFF;
  if (f.code == QX_CS_YUYV422) {
    // A pixel pair shares its U and V: it is left out when its chroma is the key's and one of
    // its two Y samples is the key's Y, as the 2 x 2 blocks of planar frames are.
    for (LONG r = 0; r < w.h; ++r) {
      BYTE* fr = f.Row(0, w.fy + r) + w.fx * 2;
      const BYTE* pr = p.Row(0, w.py + r) + w.px * 2;
      for (LONG x = 0; x + 1 < w.w; x += 2) {
        const BYTE* q = pr + 2 * x;
        if (q[1] == keyU && q[3] == keyV && (q[0] == keyY || q[2] == keyY)) continue;
        std::memcpy(fr + 2 * x, q, 4);
      }
    }
    return;
  }
  // Planar: plane 1 holds U for code 2 and V for code 4.
  const BYTE key1 = f.code == QX_CS_PLANAR420 ? keyU : keyV, key2 = f.code == QX_CS_PLANAR420 ? keyV : keyU;
  for (LONG r = 0; r + 1 < w.h; r += 2) {
    BYTE* f0 = f.Row(0, w.fy + r) + w.fx;
    BYTE* f1 = f.Row(0, w.fy + r + 1) + w.fx;
    const BYTE* p0 = p.Row(0, w.py + r) + w.px;
    const BYTE* p1 = p.Row(0, w.py + r + 1) + w.px;
    BYTE* fc1 = f.Row(1, (w.fy + r) / 2) + w.fx / 2;
    BYTE* fc2 = f.Row(2, (w.fy + r) / 2) + w.fx / 2;
    const BYTE* pc1 = p.Row(1, (w.py + r) / 2) + w.px / 2;
    const BYTE* pc2 = p.Row(2, (w.py + r) / 2) + w.px / 2;
    for (LONG x = 0; x + 1 < w.w; x += 2) {
      const bool chromaIsKey = pc1[x / 2] == key1 && pc2[x / 2] == key2;
      const bool lumaIsKey = p0[x] == keyY || p0[x + 1] == keyY || p1[x] == keyY || p1[x + 1] == keyY;
      if (chromaIsKey && lumaIsKey) continue;
      f0[x] = p0[x], f0[x + 1] = p0[x + 1], f1[x] = p1[x], f1[x + 1] = p1[x + 1];
      fc1[x / 2] = pc1[x / 2];
      fc2[x / 2] = pc2[x / 2];
    }
  }
}

// On a frame stored bottom-up, a picture whose top is at display row T occupies memory rows
// FH - T - PH .. FH - T - 1; the converted picture has the same row direction, so it is
// drawn in memory order from there.
// Counted in 64 bits and held to the 32-bit range: a row beyond it lies outside the frame
// either way, so the visibility checks decide as they would on the exact value.
LONG MemoryTop(const FrameInfo& f, LONG top, LONG pictureHeight) {
  if (!BottomUp(f.colorSpace)) return top;
  const int64_t row = int64_t{f.height} - top - pictureHeight;
  return static_cast<LONG>(std::clamp<int64_t>(row, INT32_MIN, INT32_MAX));
}

}  // namespace

HRESULT CQXVideoFramePainter::DrawMasked(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top,
                                         IQXUncompressedVideoFrame* pPicture, IQXUncompressedVideoFrame* pMask) {
  FrameInfo f, p, m;
  if (!ReadFrameInfo(pFrame, &f) || !ReadFrameInfo(pPicture, &p)) return QX_PAINTER_REFUSED;
  const LONG T = MemoryTop(f, Top, p.height), L = Left;
  if (p.width == 0 || p.height == 0 || f.width == 0 || f.height == 0) return QX_PAINTER_REFUSED;
  if (L >= f.width || T >= f.height || (L < 0 && p.width + L < 1) || (T < 0 && p.height + T < 1)) return S_OK;
  if (pMask) {
    if (!ReadFrameInfo(pMask, &m, true) || (!IsPlanar(m.code)) || m.width != p.width || m.height != p.height)
      return QX_PAINTER_REFUSED;
  }
  ComPtr<IQXUncompressedVideoFrame> picture(pPicture);
  if (p.colorSpace != f.colorSpace) {
    picture = ConvertPicture(pPicture, f, p);
    if (!picture || !ReadFrameInfo(picture.get(), &p) || p.colorSpace != f.colorSpace) return QX_PAINTER_REFUSED;
  }
  const Window w = VisibleWindow(f.code, L, T, p.width, p.height, f.width, f.height);
  if (w.w <= 0 || w.h <= 0) return S_OK;
  std::vector<BYTE> pictureCopy, maskCopy;
  if (Overlaps(f, p, false)) DetachRows(p, false, pictureCopy);
  if (pMask && Overlaps(f, m, true)) DetachRows(m, true, maskCopy);
  if (pMask)
    BlendMasked(f, p, MaskRows{m, BottomUp(m.colorSpace) != BottomUp(f.colorSpace)}, w);
  else
    CopyOpaque(f, p, w);
  return S_OK;
}

HRESULT CQXVideoFramePainter::DrawColorKey(IQXUncompressedVideoFrame* pFrame, LONG Left, LONG Top,
                                           IQXUncompressedVideoFrame* pPicture, LONG ColorKey) {
  FrameInfo f, p;
  if (!ReadFrameInfo(pFrame, &f) || !ReadFrameInfo(pPicture, &p)) return QX_PAINTER_REFUSED;
  const LONG T = MemoryTop(f, Top, p.height), L = Left;
  if (L < 0 || T < 0) return S_OK;
  if (p.width == 0 || p.height == 0 || f.width == 0 || f.height == 0) return QX_PAINTER_REFUSED;
  if (L >= f.width || T >= f.height) return S_OK;
  const LONG pictureSpace = p.colorSpace;
  ComPtr<IQXUncompressedVideoFrame> picture(pPicture);
  if (p.colorSpace != f.colorSpace) {
    // A pixel of the key's colour must convert to the converted key.
    picture = ConvertPicture(pPicture, f, p, true);
    if (!picture || !ReadFrameInfo(picture.get(), &p) || p.colorSpace != f.colorSpace) return QX_PAINTER_REFUSED;
  }
  const LONG key = ConvertColorKeyValue(ColorKey, pictureSpace, f.colorSpace);
  const Window w = VisibleWindow(f.code, L, T, p.width, p.height, f.width, f.height);
  if (w.w <= 0 || w.h <= 0) return S_OK;
  std::vector<BYTE> pictureCopy;
  if (Overlaps(f, p, false)) DetachRows(p, false, pictureCopy);
  CopyColorKeyed(f, p, w, key);
  return S_OK;
}

namespace {

template <class Draw>
HRESULT WithFrames(IUnknown* frame, IUnknown* picture, IUnknown* extra, Draw draw) {
  if (!frame || !picture) return QX_PAINTER_REFUSED;
  auto ask = [](IUnknown* u) {
    ComPtr<IQXUncompressedVideoFrame> f;
    if (u) u->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
    return f;
  };
  ComPtr<IQXUncompressedVideoFrame> f = ask(frame), p = ask(picture), e = ask(extra);
  return draw(f.get(), p.get(), e.get());
}

}  // namespace

HRESULT CQXVideoFramePainter::DrawMaskedUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture,
                                                IUnknown* pMask) {
  return WithFrames(pFrame, pPicture, pMask, [&](auto* f, auto* p, auto* m) { return DrawMasked(f, Left, Top, p, m); });
}

HRESULT CQXVideoFramePainter::DrawColorKeyUnknown(IUnknown* pFrame, LONG Left, LONG Top, IUnknown* pPicture,
                                                  LONG ColorKey) {
  return WithFrames(pFrame, pPicture, nullptr,
                    [&](auto* f, auto* p, auto*) { return DrawColorKey(f, Left, Top, p, ColorKey); });
}

HRESULT CQXVideoFramePainter::ConvetColorKey(LONG SrcColorSpace, LONG DstColorSpace, LONG SrcColorKey,
                                             LONG* pDstColorKey) {
  if (pDstColorKey) *pDstColorKey = ConvertColorKeyValue(SrcColorKey, SrcColorSpace, DstColorSpace);
  return S_OK;
}

LONG ConvertColorKeyValue(LONG key, LONG from, LONG to) {
  from = CodeOf(from);
  to = CodeOf(to);
  if ((IsRgb(from) && IsRgb(to)) || (IsYuv(from) && IsYuv(to))) return key;
  const bool toRgb = IsYuv(from);
  ComPtr<CQXVideoFrameTransform> transform = qxcom::MakeObject<CQXVideoFrameTransform>();
  // A key of 1 when the conversion objects cannot be made, kept on purpose: it is what callers
  // of ConvetColorKey have always received (the status stays S_OK).
  if (!transform) return QX_PAINTER_REFUSED;
  ComPtr<IQXVideoFormat> format;
  if (FAILED(qxcom::CreateInstance(CLSID_CQXVideoFormat, &format)) || !format) return toRgb ? QX_PAINTER_REFUSED : key;
  ComPtr<CQXUncompressedVideoFrame> frame = qxcom::MakeObject<CQXUncompressedVideoFrame>();
  if (!frame) return key;
  const uint32_t k = static_cast<uint32_t>(key);
  frame->put_Width(2);
  frame->put_Height(2);
  frame->put_ColorSpace(toRgb ? QX_CS_PLANAR420 : QX_CS_BGR24);
  frame->put_AspectRatioX(0);
  frame->put_AspectRatioY(0);
  frame->SetDefaultStrides();
  frame->AllocateBuffer(-1);
  const VideoFrameDesc& d = frame->Desc();
  if (!d.Plane[0] || (toRgb && (!d.Plane[1] || !d.Plane[2]))) return key;
  if (toRgb) {
    for (int r = 0; r < 2; ++r) std::memset(d.Plane[0] + r * d.Stride[0], static_cast<int>((k >> 16) & 0xFF), 2);
    d.Plane[1][0] = static_cast<BYTE>(k >> 8);
    d.Plane[2][0] = static_cast<BYTE>(k);
  } else {
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 2; ++x) {
        BYTE* px = d.Plane[0] + r * d.Stride[0] + 3 * x;
        px[0] = static_cast<BYTE>(k), px[1] = static_cast<BYTE>(k >> 8), px[2] = static_cast<BYTE>(k >> 16);
      }
  }
  transform->put_DeinterlaceEnabled(VARIANT_FALSE);
  transform->put_CropScale(0);
  format->put_ColorSpace(toRgb ? QX_CS_BGRX32 : QX_CS_YUYV422);
  format->put_Width(2);
  format->put_Height(2);
  format->put_AspectRatioX(0);
  format->put_AspectRatioY(0);
  transform->SetVideoFormat(format.get());
  ComPtr<IUnknown> out;
  if (transform->TransformFrame(static_cast<IQXUncompressedVideoFrameSerialize*>(frame.get()), out.put()) != S_OK ||
      !out)
    return key;
  CQXUncompressedVideoFrame* result = CQXUncompressedVideoFrame::FromInterface(out.get());
  if (!result || !result->Desc().Plane[0]) return key;
  const BYTE* b = result->Desc().Plane[0];
  if (toRgb) return static_cast<LONG>(b[0] | (b[1] << 8) | (b[2] << 16));
  return static_cast<LONG>((b[0] << 16) | (b[1] << 8) | b[3]);
}

}  // namespace framekit
