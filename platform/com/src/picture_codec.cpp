// The image codecs of the picture object: JPEG through libjpeg-turbo, PNG through libpng, BMP by
// hand (its layout is a few little-endian fields).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "qxbytes/bytes.h"
#include "qxcom/oleauto.h"
#include "qxcom/picture.h"

namespace qxcom {
namespace {

bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

HRESULT Allocate(Bitmap* out, LONG width, LONG height) {
  try {
    out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  out->width = width;
  out->height = height;
  return S_OK;
}

// Where a decoder writes its pixels: row y of the image at Row(y), `channels` bytes a pixel
// (3: B G R; 4: B G R A).
struct PixelRows {
  BYTE* top = nullptr;
  ptrdiff_t stride = 0;
  int channels = 4;
  BYTE* Row(int64_t y) const { return top + static_cast<ptrdiff_t>(y) * stride; }
};

// Hands a decoder the memory of its pixels once it knows the size, and whether the image may
// hold pixels that are not opaque.
class PixelTarget {
 public:
  virtual HRESULT Allocate(LONG width, LONG height, bool alpha, PixelRows* rows) = 0;

 protected:
  ~PixelTarget() = default;
};

// A Bitmap: four bytes a pixel, top row first.
class BitmapTarget final : public PixelTarget {
 public:
  explicit BitmapTarget(Bitmap* out) : out_(out) {}
  HRESULT Allocate(LONG width, LONG height, bool, PixelRows* rows) override {
    const HRESULT hr = qxcom::Allocate(out_, width, height);
    if (SUCCEEDED(hr)) *rows = {out_->pixels.data(), static_cast<ptrdiff_t>(width) * 4, 4};
    return hr;
  }

 private:
  Bitmap* out_;
};

// ---- JPEG ---------------------------------------------------------------------------------------
// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// caller's setjmp. The functions that call setjmp hold no C++ objects whose destructors a jump
// would skip.
struct JpegError {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// libjpeg only warns where data is missing or corrupt and goes on with made-up coefficients
// (a grey picture for a file without scan data). Those warnings end the decoding; the others
// (an unknown JFIF revision or Adobe transform, stray bytes between segments) change no pixel.
void JpegWarn(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      JpegFail(info);
      break;
    default:
      break;
  }
}

// Called between pieces of input while libjpeg reads the scans.
void JpegProgress(j_common_ptr info) {
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) JpegFail(info);
}

}  // namespace

// The scans are counted from the markers before any is decoded: libjpeg decodes the scans of a
// progressive file one after another as it meets them, so the progress monitor alone would refuse
// a file only after decoding its first scans in full.
// The walk follows libjpeg's reading: marker segments by their length, entropy-coded data up to
// the next marker (FF 00 is a coded FF, FF D0..D7 a restart, runs of FF are fill), up to EOI.
bool JpegScansWithinBound(const BYTE* data, size_t size) {
  int scans = 0;
  size_t at = 2;  // after SOI
  while (at < size) {
    const void* ff = std::memchr(data + at, 0xFF, size - at);
    if (!ff) return true;
    at = static_cast<size_t>(static_cast<const BYTE*>(ff) - data) + 1;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return true;
    const BYTE marker = data[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no segment
    if (marker == 0xD9) return true;                                                         // EOI
    if (marker == 0xDA && ++scans > kMaxJpegScans) return false;
    if (size - at < 2) return true;
    const size_t length = (size_t{data[at]} << 8) | data[at + 1];
    if (length < 2) return true;  // libjpeg refuses it
    at += length;
  }
  return true;
}

namespace {

// Huffman coding spends at least one bit on each 8x8 block of the component of full
// resolution (its DC difference, in the first scan that holds it), so `size` bytes hold at most
// 8 x size such blocks. A header claiming more pixels lies about the data that follows and
// is refused before its bitmap is allocated. Arithmetic coding can spend less than a bit on a
// flat block; such files are held to the same bound, which real pictures stay far inside.
bool JpegPixelsPossible(JDIMENSION width, JDIMENSION height, size_t size) {
  const uint64_t blocks = ((uint64_t{width} + 7) / 8) * ((uint64_t{height} + 7) / 8);
  return blocks <= uint64_t{size} * 8;
}

// Decodes into `pixels`, which the caller sized once the header was read; the stages let the
// caller allocate between them without a C++ object living across setjmp.
struct JpegDecode {
  jpeg_decompress_struct info;
  JpegError error;
  jpeg_progress_mgr progress;
};

bool JpegReadHeader(JpegDecode* d, const BYTE* data, size_t size) {
  d->info.err = jpeg_std_error(&d->error.base);
  d->error.base.error_exit = JpegFail;
  d->error.base.emit_message = JpegWarn;
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->info);
  d->progress.progress_monitor = JpegProgress;
  d->info.progress = &d->progress;
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  return jpeg_read_header(&d->info, TRUE) == JPEG_HEADER_OK;
}

bool JpegReadPixels(JpegDecode* d, const PixelRows& rows) {
  if (setjmp(d->error.jump)) return false;
  d->info.out_color_space = rows.channels == 3 ? JCS_EXT_BGR : JCS_EXT_BGRA;
  jpeg_start_decompress(&d->info);
  while (d->info.output_scanline < d->info.output_height) {
    JSAMPROW row = rows.Row(d->info.output_scanline);
    if (jpeg_read_scanlines(&d->info, &row, 1) != 1) return false;
  }
  // Reads up to the end marker, so that damage after the last row is seen too.
  jpeg_finish_decompress(&d->info);
  return true;
}

// Every pixel comes out opaque.
HRESULT DecodeJpeg(const BYTE* data, size_t size, PixelTarget& target) {
  if (size > 0xFFFFFFFFu) return E_INVALIDARG;
  auto* d = new (std::nothrow) JpegDecode{};
  if (!d) return E_OUTOFMEMORY;
  HRESULT hr = E_INVALIDARG;
  if (JpegReadHeader(d, data, size) && SizeAllowed(d->info.image_width, d->info.image_height) &&
      JpegPixelsPossible(d->info.image_width, d->info.image_height, size) && JpegScansWithinBound(data, size)) {
    PixelRows rows;
    hr = target.Allocate(static_cast<LONG>(d->info.image_width), static_cast<LONG>(d->info.image_height), false, &rows);
    if (SUCCEEDED(hr) && !JpegReadPixels(d, rows)) hr = E_INVALIDARG;
  }
  jpeg_destroy_decompress(&d->info);
  delete d;
  return hr;
}

struct JpegEncode {
  jpeg_compress_struct info;
  JpegError error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool JpegWrite(JpegEncode* e, const Bitmap& bitmap, int quality) {
  e->info.err = jpeg_std_error(&e->error.base);
  e->error.base.error_exit = JpegFail;
  e->error.base.emit_message = JpegQuiet;
  if (setjmp(e->error.jump)) return false;
  jpeg_create_compress(&e->info);
  jpeg_mem_dest(&e->info, &e->buffer, &e->size);
  e->info.image_width = static_cast<JDIMENSION>(bitmap.width);
  e->info.image_height = static_cast<JDIMENSION>(bitmap.height);
  e->info.input_components = 4;
  e->info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, quality, TRUE);
  jpeg_start_compress(&e->info, TRUE);
  const size_t stride = static_cast<size_t>(bitmap.width) * 4;
  while (e->info.next_scanline < e->info.image_height) {
    // libjpeg takes non-const rows; it only reads them.
    JSAMPROW row = const_cast<BYTE*>(bitmap.pixels.data()) + static_cast<size_t>(e->info.next_scanline) * stride;
    jpeg_write_scanlines(&e->info, &row, 1);
  }
  jpeg_finish_compress(&e->info);
  return true;
}

// ---- PNG ----------------------------------------------------------------------------------------
HRESULT DecodePng(const BYTE* data, size_t size, PixelTarget& target) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return E_INVALIDARG;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return E_INVALIDARG;
  }
  // A file without an alpha channel or transparency chunk holds opaque pixels only.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  PixelRows rows;
  HRESULT hr = target.Allocate(static_cast<LONG>(image.width), static_cast<LONG>(image.height), alpha, &rows);
  if (FAILED(hr)) {
    png_image_free(&image);
    return hr;
  }
  image.format = rows.channels == 3 ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
  // libpng takes rows that run bottom-up as a negative stride from the lowest address.
  BYTE* first = rows.stride < 0 ? rows.Row(image.height - 1) : rows.top;
  // Frees the image's resources itself, on success and on failure.
  if (!png_image_finish_read(&image, nullptr, first, static_cast<png_int_32>(rows.stride), nullptr)) return E_INVALIDARG;
  return S_OK;
}

// ---- BMP ----------------------------------------------------------------------------------------
constexpr qxbytes::Field<uint16_t> kBmpMagic{0};
constexpr qxbytes::Field<uint32_t> kBmpDataOffset{10};
constexpr qxbytes::Field<uint32_t> kBmpInfoSize{14};
constexpr qxbytes::Field<int32_t> kBmpWidth{18};
constexpr qxbytes::Field<int32_t> kBmpHeight{22};
constexpr qxbytes::Field<uint16_t> kBmpPlanes{26};
constexpr qxbytes::Field<uint16_t> kBmpBits{28};
constexpr qxbytes::Field<uint32_t> kBmpCompression{30};
constexpr qxbytes::Field<uint32_t> kBmpColorsUsed{46};
constexpr qxbytes::Field<uint32_t> kBmpRedMask{54};
constexpr qxbytes::Field<uint32_t> kBmpGreenMask{58};
constexpr qxbytes::Field<uint32_t> kBmpBlueMask{62};
constexpr qxbytes::Field<uint32_t> kBmpAlphaMask{66};
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
constexpr size_t kBmpFileHeader = 14;

// One colour channel of a packed pixel through its mask, widened to 8 bits by repeating its
// bits (as 5-bit 31 becomes 255).
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!(m & 1u)) m >>= 1, ++shift;
    while (m & 1u) m >>= 1, ++width;
  }
  BYTE Of(uint32_t pixel, BYTE absent) const {
    if (!mask) return absent;
    const uint32_t v = (pixel & mask) >> shift;
    if (width >= 8) return static_cast<BYTE>(v >> (width - 8));
    uint32_t r = 0;
    int filled = 0;
    while (filled < 8) r = r << width | v, filled += width;
    return static_cast<BYTE>(r >> (filled - 8));
  }
};

HRESULT DecodeBmp(const BYTE* data, size_t size, PixelTarget& target) {
  const qxbytes::LeReader r(data, size);
  if (r.Get(kBmpMagic) != 0x4D42 || !r.Has(kBmpBits)) return E_INVALIDARG;
  const uint32_t infoSize = r.Get(kBmpInfoSize);
  if (infoSize < 40) return E_INVALIDARG;  // only the Windows 3 header and its successors
  const int64_t width = r.Get(kBmpWidth);
  const int64_t rawHeight = r.Get(kBmpHeight);
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -rawHeight : rawHeight;
  const uint32_t bits = r.Get(kBmpBits), compression = r.Get(kBmpCompression);
  if (r.Get(kBmpPlanes) != 1 || !SizeAllowed(width, height)) return E_INVALIDARG;

  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == kBiBitfields && (bits == 16 || bits == 32)) {
    // The masks follow a 40-byte header, or are part of a longer one.
    masks[0] = r.Get(kBmpRedMask), masks[1] = r.Get(kBmpGreenMask), masks[2] = r.Get(kBmpBlueMask);
    if (infoSize >= 56) masks[3] = r.Get(kBmpAlphaMask);
  } else if (compression == kBiRgb && bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (compression == kBiRgb && bits == 32) {
    // The fourth byte is reserved; images that fill it carry their alpha there.
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0xFF000000;
  } else if (compression != kBiRgb || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
    return E_INVALIDARG;
  }
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);

  // The palette of indexed images: B G R x entries after the header.
  const size_t paletteAt = kBmpFileHeader + infoSize;
  uint32_t colors = 0;
  if (bits <= 8) {
    colors = r.Get(kBmpColorsUsed);
    if (colors == 0 || colors > (1u << bits)) colors = 1u << bits;
    if (!r.Has(paletteAt, size_t{colors} * 4)) return E_INVALIDARG;
  }
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t pixelsAt = r.Get(kBmpDataOffset);
  if (!r.Has(pixelsAt, stride * static_cast<size_t>(height))) return E_INVALIDARG;
  PixelRows rows;
  HRESULT hr = target.Allocate(static_cast<LONG>(width), static_cast<LONG>(height), masks[3] != 0, &rows);
  if (FAILED(hr)) return hr;

  const int n = rows.channels;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t fileRow = topDown ? y : height - 1 - y;
    const qxbytes::LeReader row = r.Sub(pixelsAt + static_cast<size_t>(fileRow) * stride, stride);
    BYTE* to = rows.Row(y);
    for (int64_t x = 0; x < width; ++x, to += n) {
      BYTE a = 255;
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const uint32_t index = (row.U8(bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const size_t entry = paletteAt + size_t{index < colors ? index : 0} * 4;
        to[0] = r.U8(entry), to[1] = r.U8(entry + 1), to[2] = r.U8(entry + 2);
      } else if (bits == 24) {
        const size_t at = static_cast<size_t>(x) * 3;
        to[0] = row.U8(at), to[1] = row.U8(at + 1), to[2] = row.U8(at + 2);
      } else {
        const uint32_t p = bits == 16 ? row.U16(static_cast<size_t>(x) * 2) : row.U32(static_cast<size_t>(x) * 4);
        to[0] = blue.Of(p, 0), to[1] = green.Of(p, 0), to[2] = red.Of(p, 0), a = alpha.Of(p, 255);
      }
      if (n == 4) to[3] = a;
    }
  }
  if (compression == kBiRgb && bits == 32 && n == 4) {
    bool anyAlpha = false;
    for (int64_t y = 0; y < height && !anyAlpha; ++y)
      for (int64_t x = 0; x < width && !anyAlpha; ++x) anyAlpha = rows.Row(y)[x * 4 + 3] != 0;
    if (!anyAlpha)
      for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) rows.Row(y)[x * 4 + 3] = 255;
  }
  return S_OK;
}

size_t BmpStride(LONG width, uint32_t bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }
constexpr size_t kBmpPixelsAt = kBmpFileHeader + 40;

// The file and information headers of a BMP file of bottom-up rows, uncompressed.
void WriteBmpHeaders(std::vector<BYTE>& file, LONG width, LONG height, uint32_t bits) {
  const size_t stride = BmpStride(width, bits);
  qxbytes::LeWriter w(file.data(), file.size());
  w.Put(kBmpMagic, uint16_t{0x4D42});
  w.U32(2, static_cast<uint32_t>(file.size()));
  w.Put(kBmpDataOffset, static_cast<uint32_t>(kBmpPixelsAt));
  w.Put(kBmpInfoSize, uint32_t{40});
  w.Put(kBmpWidth, static_cast<int32_t>(width));
  w.Put(kBmpHeight, static_cast<int32_t>(height));  // bottom-up rows
  w.Put(kBmpPlanes, uint16_t{1});
  w.Put(kBmpBits, static_cast<uint16_t>(bits));
  w.Put(kBmpCompression, kBiRgb);
  w.U32(34, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
  w.U32(38, 2835);  // 72 dots per inch
  w.U32(42, 2835);
}

// A BMP file as EncodeBmp writes it, filled by the decoder in place: 24 bits a pixel for an
// image that is opaque, 32 for one that may not be, until Finish finds it opaque after all.
class BmpFileTarget final : public PixelTarget {
 public:
  HRESULT Allocate(LONG width, LONG height, bool alpha, PixelRows* rows) override {
    bits_ = alpha ? 32 : 24;
    const size_t stride = BmpStride(width, bits_);
    try {
      file_.assign(kBmpPixelsAt + stride * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    width_ = width;
    height_ = height;
    const ptrdiff_t step = static_cast<ptrdiff_t>(stride);
    *rows = {file_.data() + kBmpPixelsAt + static_cast<size_t>(height - 1) * stride, -step, alpha ? 4 : 3};
    return S_OK;
  }

  // Writes the headers; a 32-bit image whose pixels are all opaque becomes a 24-bit one in its
  // own memory (each 24-bit row starts at or before its 32-bit row, so nothing unread is
  // overwritten).
  void Finish() {
    if (bits_ == 32 && Opaque()) {
      const size_t from = BmpStride(width_, 32), to = BmpStride(width_, 24), used = static_cast<size_t>(width_) * 3;
      for (size_t y = 0; y < static_cast<size_t>(height_); ++y) {
        const BYTE* source = file_.data() + kBmpPixelsAt + y * from;
        BYTE* target = file_.data() + kBmpPixelsAt + y * to;
        for (size_t x = 0; x < static_cast<size_t>(width_); ++x) std::memmove(target + x * 3, source + x * 4, 3);
        std::memset(target + used, 0, to - used);
      }
      file_.resize(kBmpPixelsAt + to * static_cast<size_t>(height_));
      bits_ = 24;
    }
    WriteBmpHeaders(file_, width_, height_, bits_);
  }

  std::vector<BYTE>& File() { return file_; }
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }

 private:
  bool Opaque() const {
    for (size_t i = kBmpPixelsAt + 3; i < file_.size(); i += 4)
      if (file_[i] != 255) return false;
    return true;
  }
  std::vector<BYTE> file_;
  LONG width_ = 0, height_ = 0;
  uint32_t bits_ = 24;
};

HRESULT Decode(const BYTE* data, size_t size, PixelTarget& target) {
  if (!data || size < 8) return E_INVALIDARG;
  static constexpr BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, target);
  if (std::memcmp(data, kPng, sizeof kPng) == 0) return DecodePng(data, size, target);
  if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, target);
  return E_INVALIDARG;
}

bool Opaque(const Bitmap& b) {
  for (size_t i = 3; i < b.pixels.size(); i += 4)
    if (b.pixels[i] != 255) return false;
  return true;
}

bool Valid(const Bitmap& b) {
  return SizeAllowed(b.width, b.height) &&
         b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 4;
}

}  // namespace

HRESULT DecodeImage(const BYTE* data, size_t size, Bitmap* out) {
  if (!out) return E_POINTER;
  *out = Bitmap{};
  BitmapTarget target(out);
  const HRESULT hr = Decode(data, size, target);
  if (FAILED(hr)) *out = Bitmap{};
  return hr;
}

HRESULT EncodeBmp(const Bitmap& bitmap, std::vector<BYTE>* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (!Valid(bitmap)) return E_INVALIDARG;
  const bool opaque = Opaque(bitmap);
  const uint32_t bits = opaque ? 24 : 32;
  const size_t stride = BmpStride(bitmap.width, bits);
  try {
    out->assign(kBmpPixelsAt + stride * static_cast<size_t>(bitmap.height), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  WriteBmpHeaders(*out, bitmap.width, bitmap.height, bits);
  for (LONG y = 0; y < bitmap.height; ++y) {
    const BYTE* from = bitmap.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.width) * 4;
    BYTE* to = out->data() + kBmpPixelsAt + static_cast<size_t>(bitmap.height - 1 - y) * stride;
    for (LONG x = 0; x < bitmap.width; ++x, from += 4) {
      std::memcpy(to, from, bits / 8);
      to += bits / 8;
    }
  }
  return S_OK;
}

HRESULT EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<BYTE>* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (!Valid(bitmap) || quality < 1 || quality > 100) return E_INVALIDARG;
  auto* e = new (std::nothrow) JpegEncode{};
  if (!e) return E_OUTOFMEMORY;
  HRESULT hr = JpegWrite(e, bitmap, quality) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) {
    try {
      out->assign(e->buffer, e->buffer + e->size);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  jpeg_destroy_compress(&e->info);
  std::free(e->buffer);
  delete e;
  return hr;
}

HRESULT CreateBitmapPicture(const BYTE* data, size_t size, IPictureDisp** picture) {
  if (!picture) return E_INVALIDARG;
  *picture = nullptr;
  // The decoder writes straight into the BMP file that the picture then keeps.
  BmpFileTarget bmp;
  const HRESULT hr = Decode(data, size, bmp);
  if (FAILED(hr)) return hr;
  bmp.Finish();
  return CreatePicture(std::move(bmp.File()), bmp.Width(), bmp.Height(), picture);
}

HRESULT DecodePicture(IPictureDisp* picture, Bitmap* out) {
  if (!out) return E_POINTER;
  *out = Bitmap{};
  if (!picture) return E_POINTER;
  SAFEARRAY* bytes = nullptr;
  HRESULT hr = picture->get_Data(&bytes);
  if (FAILED(hr) || !bytes) return FAILED(hr) ? hr : E_INVALIDARG;
  hr = DecodeImage(static_cast<const BYTE*>(bytes->pvData), bytes->rgsabound[0].cElements, out);
  SafeArrayDestroy(bytes);
  return hr;
}

}  // namespace qxcom
