/*
 * Blends a subpicture of two-bit colour indices onto a planar 4:2:0 frame. Marks are collected
 * first, each with a delay, a position and optional colours; Draw then picks the mark in force at
 * the frame's time and resolves its position and colours. Describe turns the frame into plane
 * pointers and strides, or refuses it. MakeBlendTable works out each blend in advance, and
 * DrawRect clips one rectangle and applies the tables. With a highlight, Draw splits the
 * subpicture into rectangles that do not overlap, since the blend reads and writes the same bytes.
 */
#include "samples/dvd_subpicture.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "qx/media_codes.h"
#include "samples/video_frame.h"

namespace framekit {
namespace {

bool ValidIndex(LONG index) { return index >= 0 && index < 4; }

HRESULT GetColor(const std::array<BYTE, 4>& table, LONG index, BYTE* value) {
  // An index outside 0 to 3 reads as 0 and still gives S_OK; PutColor ignores such an index in the
  // same way.
  if (value) *value = ValidIndex(index) ? table[static_cast<size_t>(index)] : 0;
  return S_OK;
}

HRESULT PutColor(std::array<BYTE, 4>& table, LONG index, BYTE value) {
  if (ValidIndex(index)) table[static_cast<size_t>(index)] = value;
  return S_OK;
}

// A negative width or height moves the corner and turns positive; then every value is rounded
// toward zero to an even number.
void Normalise(int64_t& x, int64_t& y, int64_t& w, int64_t& h) {
  // For example, x = 10 with w = -4 becomes x = 6 with w = 4, the same span seen from its other
  // end.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  // One chroma sample covers 2 x 2 luma pixels, so even corners and sizes let DrawRect halve them
  // exactly. Rounding is toward zero on both sides: 7 becomes 6 and -3 becomes -2. It must follow
  // the sign changes above, which can move a corner to an odd value.
  x = x / 2 * 2;
  y = y / 2 * 2;
  w = w / 2 * 2;
  h = h / 2 * 2;
}

// Whether `rows` rows of `rowBytes` bytes, `stride` apart from `plane`, lie inside the frame's
// block when the plane points into it. Planes elsewhere are the caller's memory and are trusted.
bool PlaneFitsFrame(const BYTE* plane, int64_t stride, int64_t rows, int64_t rowBytes, const BYTE* buffer,
                    LONG bufferSize) {
  if (!buffer || rows <= 0 || rowBytes <= 0) return true;
  const auto start = reinterpret_cast<uintptr_t>(buffer);
  const auto at = reinterpret_cast<uintptr_t>(plane);
  if (at < start || at - start > static_cast<uintptr_t>(bufferSize)) return true;
  // The last row needs only its own bytes, not a full stride: 4 rows of 10 bytes, 16 apart, take 3
  // * 16 + 10 = 58. A plane that starts exactly at the block's end has no room and fails.
  const int64_t room = bufferSize - static_cast<int64_t>(at - start);
  return (rows - 1) * stride + rowBytes <= room;
}

}  // namespace

// Each entry is (component * alpha + p * complement) / 15. Component 200 with alpha 5 over picture
// value 80 gives (1000 + 800) / 15 = 120. Alpha and complement must add up to 15, or the result
// could exceed a byte; alpha 0 leaves p as it was.
BlendTable MakeBlendTable(const std::array<BYTE, 4>& component, const SubpictureColors& colors) {
  BlendTable table{};
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 256; ++p)
      table[static_cast<size_t>(c * 256 + p)] =
          static_cast<BYTE>((component[c] * colors.alpha[c] + colors.complement[c] * p) / 15);
  return table;
}

// The frame as Draw writes it: luma plane and the planes that take the U and V blends.
struct CQXDVDSubpictureFrame::Target {
  int64_t width = 0, height = 0;
  bool bottomUp = false;
  BYTE* luma = nullptr;
  BYTE* uPlane = nullptr;
  BYTE* vPlane = nullptr;
  int64_t lumaStride = 0, uStride = 0, vStride = 0;
};

HRESULT CQXDVDSubpictureFrame::get_Width(LONG* value) {
  if (value) *value = width_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_Width(LONG value) {
  width_ = value;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_Height(LONG* value) {
  if (value) *value = height_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_Height(LONG value) {
  height_ = value;
  return S_OK;
}

// Marks stay in the order they are added and are not sorted. Draw stops its scan at the first mark
// that lies after the frame's time, so callers have to add them by rising delay.
HRESULT CQXDVDSubpictureFrame::Append(Mark mark) {
  const double delay = mark.delay;
  try {
    marks_.push_back(std::move(mark));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The subpicture lasts until its latest mark.
  put_Duration(delay);
  return S_OK;
}

HRESULT CQXDVDSubpictureFrame::AddMark(double delay, SAFEARRAY* color, LONG left, LONG top) {
  Mark mark;
  mark.delay = delay;
  mark.left = left;
  mark.top = top;
  // Without colours the mark keeps an empty pointer, and Draw takes the colours of an earlier
  // mark. Given colours are copied, so the caller keeps ownership of its array.
  if (color) {
    SAFEARRAY* copy = nullptr;
    if (FAILED(SafeArrayCopy(color, &copy)) || !copy) return E_OUTOFMEMORY;
    mark.color.reset(copy);
  }
  return Append(std::move(mark));
}

HRESULT CQXDVDSubpictureFrame::AddStopMark(double delay) {
  Mark mark;
  // Position and colours keep their defaults, -1 and none, which Draw's backward searches pass
  // over.
  mark.stop = 1;
  mark.delay = delay;
  return Append(std::move(mark));
}

HRESULT CQXDVDSubpictureFrame::get_MarkCount(LONG* value) {
  if (value) *value = static_cast<LONG>(marks_.size());
  return S_OK;
}

HRESULT CQXDVDSubpictureFrame::get_Mark(LONG index, VARIANT_BOOL* stop, double* delay, SAFEARRAY** color,
                                        LONG* left, LONG* top) {
  if (index < 0 || static_cast<size_t>(index) >= marks_.size()) return S_FALSE;
  const Mark& mark = marks_[static_cast<size_t>(index)];
  // The array is copied before any other output is written, so a failure leaves them all
  // untouched. A mark without colours leaves *color as the caller set it; otherwise the caller
  // owns the copy.
  if (color && mark.color) {
    SAFEARRAY* copy = nullptr;
    if (FAILED(SafeArrayCopy(mark.color.get(), &copy))) return E_OUTOFMEMORY;
    *color = copy;
  }
  if (stop) *stop = static_cast<VARIANT_BOOL>(mark.stop);  // the stored 1 or 0
  if (delay) *delay = mark.delay;
  if (left) *left = mark.left;
  if (top) *top = mark.top;
  return S_OK;
}

HRESULT CQXDVDSubpictureFrame::get_HighlightEnable(VARIANT_BOOL* value) {
  if (value) *value = highlightEnable_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_HighlightEnable(VARIANT_BOOL value) {
  highlightEnable_ = value ? 1 : 0;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_HighlightLeft(LONG* value) {
  if (value) *value = highlightLeft_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_HighlightLeft(LONG value) {
  highlightLeft_ = value;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_HighlightTop(LONG* value) {
  if (value) *value = highlightTop_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_HighlightTop(LONG value) {
  highlightTop_ = value;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_HighlightWidth(LONG* value) {
  if (value) *value = highlightWidth_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_HighlightWidth(LONG value) {
  highlightWidth_ = value;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_HighlightHeight(LONG* value) {
  if (value) *value = highlightHeight_;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::put_HighlightHeight(LONG value) {
  highlightHeight_ = value;
  return S_OK;
}
HRESULT CQXDVDSubpictureFrame::get_HighlightColorY(LONG index, BYTE* value) {
  return GetColor(highlight_.y, index, value);
}
HRESULT CQXDVDSubpictureFrame::put_HighlightColorY(LONG index, BYTE value) {
  return PutColor(highlight_.y, index, value);
}
HRESULT CQXDVDSubpictureFrame::get_HighlightColorU(LONG index, BYTE* value) {
  return GetColor(highlight_.u, index, value);
}
HRESULT CQXDVDSubpictureFrame::put_HighlightColorU(LONG index, BYTE value) {
  return PutColor(highlight_.u, index, value);
}
HRESULT CQXDVDSubpictureFrame::get_HighlightColorV(LONG index, BYTE* value) {
  return GetColor(highlight_.v, index, value);
}
HRESULT CQXDVDSubpictureFrame::put_HighlightColorV(LONG index, BYTE value) {
  return PutColor(highlight_.v, index, value);
}
HRESULT CQXDVDSubpictureFrame::get_HighlightAlpha(LONG index, BYTE* value) {
  return GetColor(highlight_.alpha, index, value);
}
HRESULT CQXDVDSubpictureFrame::put_HighlightAlpha(LONG index, BYTE value) {
  if (!ValidIndex(index)) return S_OK;
  // Alpha is limited to 15 and its complement updated with it, so the two keep adding up to 15 as
  // MakeBlendTable needs. A value of 20 is stored as 15 with complement 0.
  const BYTE alpha = value >= 15 ? 15 : value;
  highlight_.alpha[static_cast<size_t>(index)] = alpha;
  highlight_.complement[static_cast<size_t>(index)] = static_cast<BYTE>(15 - alpha);
  return S_OK;
}

bool CQXDVDSubpictureFrame::Colors(const SAFEARRAY* color, SubpictureColors* out) {
  // Only a two-dimensional 4 x 4 array of bytes is read: 16 bytes, Y, U, V and alpha of each
  // colour index in turn.
  if (!color || color->cDims != 2 || color->cbElements != 1 || !color->pvData) return false;
  if (color->rgsabound[0].cElements != 4 || color->rgsabound[1].cElements != 4) return false;
  const auto* bytes = static_cast<const BYTE*>(color->pvData);
  // Colour index 2, for example, takes bytes 8 to 11. The output is written only after the shape
  // checks have passed.
  for (size_t c = 0; c < 4; ++c) {
    out->y[c] = bytes[c * 4 + 0];
    out->u[c] = bytes[c * 4 + 1];
    out->v[c] = bytes[c * 4 + 2];
    out->alpha[c] = std::min<BYTE>(bytes[c * 4 + 3], 15);  // 15 at most, as the highlight's alpha
    out->complement[c] = static_cast<BYTE>(15 - out->alpha[c]);
  }
  return true;
}

// Returns false for a frame Draw must leave alone: another colour space, a plane that is missing,
// or strides or memory too small for the picture. The target may be partly filled by then, so it
// is usable only after true.
bool CQXDVDSubpictureFrame::Describe(IQXUncompressedVideoFrame* frame, Target* t) {
  LONG colorSpace = 0, width = 0, height = 0;
  frame->get_ColorSpace(&colorSpace);
  frame->get_Width(&width);
  frame->get_Height(&height);
  const LONG code = QxColorSpaceCode(colorSpace);
  if (code != QX_CS_PLANAR420 && code != QX_CS_PLANAR420_YVU) return false;
  BYTE* planes[3] = {};
  LONG strides[3] = {};
  for (LONG i = 0; i < 3; ++i) {
    if (FAILED(frame->get_Plane(i, &planes[i])) || FAILED(frame->get_Stride(i, &strides[i])) || !planes[i])
      return false;
  }
  t->width = width;
  t->height = height;
  t->bottomUp = QxColorSpaceBottomUp(colorSpace);
  // Draw writes chroma columns below Width / 2 (its widths are even): strides of Width / 2
  // rounded down, as default strides of an odd width are, hold them.
  if (strides[0] < t->width || strides[1] < t->width / 2 || strides[2] < t->width / 2) return false;
  // Code 2 keeps V in plane 1 and U in plane 2, code 4 the other way round.
  const int u = code == QX_CS_PLANAR420 ? 2 : 1, v = code == QX_CS_PLANAR420 ? 1 : 2;
  t->luma = planes[0];
  t->lumaStride = strides[0];
  t->uPlane = planes[u];
  t->uStride = strides[u];
  t->vPlane = planes[v];
  t->vStride = strides[v];
  // Planes must hold the rows the picture has: a frame of this library knows which memory it
  // was given; of another frame, planes inside its block are checked and the rest trusted.
  if (const CQXUncompressedVideoFrame* own = CQXUncompressedVideoFrame::FromInterface(frame))
    return own->PlaneHolds(0, t->height, t->width) && own->PlaneHolds(u, t->height / 2, t->width / 2) &&
           own->PlaneHolds(v, t->height / 2, t->width / 2);
  BYTE* buffer = nullptr;
  LONG bufferSize = 0;
  frame->get_Buffer(&buffer);
  frame->get_BufferSize(&bufferSize);
  return PlaneFitsFrame(t->luma, t->lumaStride, t->height, t->width, buffer, bufferSize) &&
         PlaneFitsFrame(t->uPlane, t->uStride, t->height / 2, t->width / 2, buffer, bufferSize) &&
         PlaneFitsFrame(t->vPlane, t->vStride, t->height / 2, t->width / 2, buffer, bufferSize);
}

void CQXDVDSubpictureFrame::DrawRect(const Target& t, Rect r, int64_t source, const BlendTable& yTable,
                                     const BlendTable& uTable, const BlendTable& vTable) const {
  const MediaBufferBlock* block = Block();
  const BYTE* pixels = block ? block->Data() : nullptr;
  if (!pixels) return;
  // Rows in the block are |width_| bytes apart, even when the drawn width has been rounded down to
  // an even number.
  const int64_t rowLength = std::abs(int64_t{width_});
  Normalise(r.x, r.y, r.w, r.h);
  // Cutting off what lies left of the frame has to move the source by the same amount. With x = -4
  // and w = 20, 16 columns remain and reading starts 4 bytes further on; rows above the frame skip
  // whole source rows likewise.
  if (r.x < 0) {
    r.w += r.x;
    source -= r.x;
    r.x = 0;
  }
  if (r.y < 0) {
    r.h += r.y;
    source -= r.y * rowLength;
    r.y = 0;
  }
  if (r.x >= t.width || r.y > t.height || r.w <= 0 || r.h <= 0) return;
  // The columns left in the frame, rounded down to an even count: a width of 721 with x = 700
  // leaves 20. An odd last column or row is therefore not drawn.
  const int64_t e = (t.width - r.x) / 2 * 2;
  if (e <= 0) return;
  r.w = std::min(r.w, e);
  const int64_t f = (t.height - r.y) / 2 * 2;
  if (f <= 0) return;
  r.h = std::min(r.h, f);
  // Every byte read must come from the subpicture's block.
  if (source < 0 || source + (r.h - 1) * rowLength + r.w > block->Length()) return;

  for (int64_t row = 0; row < r.h; ++row) {
    // A bottom-up frame stores its top row last: with a height of 480, picture row 0 is stored row
    // 479.
    const int64_t frameRow = t.bottomUp ? t.height - 1 - (r.y + row) : r.y + row;
    BYTE* to = t.luma + frameRow * t.lumaStride + r.x;
    const BYTE* from = pixels + source + row * rowLength;
    // The mask keeps the index within the table's four sections whatever the upper bits of the
    // pixel are. The picture byte is replaced by its own blend, so drawing a pixel twice would
    // blend it twice.
    for (int64_t col = 0; col < r.w; ++col) to[col] = yTable[(from[col] & 3u) * 256u + to[col]];
  }
  for (int64_t row = 0; row < r.h / 2; ++row) {
    // The same flip in chroma rows: with height 480 and r.y = 100, the first row goes to 240 - 50
    // - 1 = 189.
    const int64_t frameRow = t.bottomUp ? t.height / 2 - r.y / 2 - 1 - row : r.y / 2 + row;
    BYTE* toU = t.uPlane + frameRow * t.uStride + r.x / 2;
    BYTE* toV = t.vPlane + frameRow * t.vStride + r.x / 2;
    const BYTE* from = pixels + source + 2 * row * rowLength;
    for (int64_t col = 0; col < r.w / 2; ++col) {
      const unsigned index = from[2 * col] & 3u;  // the top-left pixel of each 2 x 2 block
      toU[col] = uTable[index * 256u + toU[col]];
      toV[col] = vTable[index * 256u + toV[col]];
    }
  }
}

HRESULT CQXDVDSubpictureFrame::Draw(IQXUncompressedVideoFrame* frame) {
  if (!frame || marks_.empty()) return S_OK;
  // Both times stay 0 when they are not supplied, so a frame without a time stamp is treated as
  // being at time 0.
  double when = 0.0, start = 0.0;
  VARIANT_BOOL stamped = VARIANT_FALSE;
  frame->get_IsTimeStampExist(&stamped);
  if (stamped) frame->get_TimeStamp(&when);
  get_TimeStamp(&start);
  if (start > when) return S_OK;

  // The mark in force at the frame's time; mark 0 applies from the sample's own time on.
  size_t s = 0;
  while (s + 1 < marks_.size() && start + marks_[s + 1].delay <= when) ++s;
  // With a start of 10 and delays of 0, 2 and 5, a frame at 12.5 selects mark 1, since 10 + 2 has
  // been reached and 10 + 5 has not. A stop mark in force means nothing is shown.
  if (marks_[s].stop) return S_OK;
  int64_t left = marks_[s].left, top = marks_[s].top;
  // A negative coordinate means the mark has no position of its own, so earlier marks are searched
  // and both values are taken together. If even mark 0 leaves -1, Normalise rounds it to 0 for a
  // subpicture of positive size.
  for (size_t k = s; (left < 0 || top < 0) && k > 0;) {
    --k;
    left = marks_[k].left;
    top = marks_[k].top;
  }
  SubpictureColors colors;
  // The latest colours at or before the mark apply. k runs one above the index, so the unsigned
  // counter can end at 0. With no colours found, or an array Colors refuses, alpha is 0 for all
  // indices and the blend leaves the picture unchanged.
  for (size_t k = s + 1; k > 0; --k) {
    if (marks_[k - 1].color) {
      if (!Colors(marks_[k - 1].color.get(), &colors)) colors = SubpictureColors{};
      break;
    }
  }

  Target target;
  if (!Describe(frame, &target)) return S_OK;
  // The block must hold the whole subpicture before anything is read from it.
  const MediaBufferBlock* block = Block();
  const int64_t rowLength = std::abs(int64_t{width_});
  const int64_t rows = std::abs(int64_t{height_});
  if (!block || !block->Data() || rowLength * rows > block->Length()) return S_OK;

  const BlendTable y = MakeBlendTable(colors.y, colors), u = MakeBlendTable(colors.u, colors),
                   v = MakeBlendTable(colors.v, colors);
  // Width and height may still be negative here; DrawRect normalises its own copy of the
  // rectangle.
  const Rect whole{left, top, width_, height_};
  if (!highlightEnable_ || highlightWidth_ == 0 || highlightHeight_ == 0) {
    DrawRect(target, whole, 0, y, u, v);
    return S_OK;
  }

  // The highlight, relative to the subpicture and clipped to it.
  Rect hl{highlightLeft_ - left, highlightTop_ - top, highlightWidth_, highlightHeight_};
  Normalise(hl.x, hl.y, hl.w, hl.h);
  if (hl.x < 0) {
    hl.w += hl.x;
    hl.x = 0;
  }
  if (hl.y < 0) {
    hl.h += hl.y;
    hl.y = 0;
  }
  // Normalised like the highlight, so both have even edges and the pieces cut below meet without a
  // gap or a shared pixel.
  Rect sp = whole;
  Normalise(sp.x, sp.y, sp.w, sp.h);
  // A highlight that does not overlap the subpicture leaves a plain draw.
  if (hl.w <= 0 || hl.h <= 0 || hl.x >= sp.w || hl.y >= sp.h) {
    DrawRect(target, whole, 0, y, u, v);
    return S_OK;
  }
  // For a subpicture 720 wide, a highlight at 700 with width 40 is cut to 20.
  if (hl.x + hl.w - 1 >= sp.w) hl.w = sp.w - hl.x;
  if (hl.y + hl.h - 1 >= sp.h) hl.h = sp.h - hl.y;
  if (!(hl.x < sp.x + sp.w - 1 || hl.y < sp.y + sp.h - 1)) {
    DrawRect(target, whole, 0, y, u, v);
    return S_OK;
  }
  // The area around the highlight is drawn in up to four pieces: full-height strips left and
  // right, then the parts above and below. For a 720 x 480 subpicture and a 200 x 30 highlight at
  // (100, 50), these are 100 and 420 columns wide, then 50 and 400 rows high. The lower part
  // starts at source byte 80 * 720 + 100 = 57700.
  if (hl.x > 0) DrawRect(target, {sp.x, sp.y, hl.x, sp.h}, 0, y, u, v);
  if (hl.x + hl.w < sp.w)
    DrawRect(target, {sp.x + hl.x + hl.w, sp.y, sp.w - (hl.x + hl.w), sp.h}, hl.x + hl.w, y, u, v);
  if (hl.y > 0) DrawRect(target, {sp.x + hl.x, sp.y, hl.w, hl.y}, hl.x, y, u, v);
  if (hl.y + hl.h < sp.h)
    DrawRect(target, {sp.x + hl.x, sp.y + hl.y + hl.h, hl.w, sp.h - (hl.y + hl.h)}, (hl.y + hl.h) * rowLength + hl.x,
             y, u, v);
  const BlendTable hy = MakeBlendTable(highlight_.y, highlight_), hu = MakeBlendTable(highlight_.u, highlight_),
                   hv = MakeBlendTable(highlight_.v, highlight_);
  // The highlight fills the hole the other pieces left, with the same pixels but its own colours
  // and alpha. In the example above it reads from byte 50 * 720 + 100 = 36100.
  DrawRect(target, {sp.x + hl.x, sp.y + hl.y, hl.w, hl.h}, hl.y * rowLength + hl.x, hy, hu, hv);
  return S_OK;
}

void CQXDVDSubpictureFrame::DuplicateFields(CQXDVDSubpictureFrame& copy, LONG) {
  copy.width_ = width_;
  copy.height_ = height_;
  // A mark owns its colour array through a unique pointer, so the vector cannot simply be
  // assigned; each mark is rebuilt with an array of its own. If that array cannot be copied, the
  // mark is kept without colours.
  for (const Mark& mark : marks_) {
    Mark m;
    m.stop = mark.stop;
    m.delay = mark.delay;
    m.left = mark.left;
    m.top = mark.top;
    if (mark.color) {
      SAFEARRAY* colors = nullptr;
      if (SUCCEEDED(SafeArrayCopy(mark.color.get(), &colors))) m.color.reset(colors);
    }
    copy.Append(std::move(m));  // ends with the duration of the last mark's delay, as the source
  }
  copy.highlightEnable_ = highlightEnable_;
  copy.highlightLeft_ = highlightLeft_;
  copy.highlightTop_ = highlightTop_;
  copy.highlightWidth_ = highlightWidth_;
  copy.highlightHeight_ = highlightHeight_;
  copy.highlight_ = highlight_;
}

}  // namespace framekit
