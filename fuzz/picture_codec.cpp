// The picture object's image decoders (JPEG through libjpeg, PNG through libpng, BMP by hand)
// on any bytes, as a cover picture or a skin image reaches them. What decodes must survive the
// codecs' own writers: the BMP written from the bitmap decodes to the same pixels, the JPEG
// written from it decodes to a picture of the same size, and a bitmap picture made from the
// input holds that very BMP file (and is refused where the decoder refuses).
#include "fuzz_support.h"
#include "qxcom/oleauto.h"
#include "qxcom/picture.h"

namespace {

// The pixels of a bitmap after the BMP form: the same, except that a picture transparent
// throughout comes back opaque (a 32-bit BMP whose fourth bytes are all 0 carries no alpha).
bool SameAfterBmp(const qxcom::Bitmap& before, const qxcom::Bitmap& after) {
  if (after.pixels == before.pixels) return true;
  std::vector<BYTE> opaque = before.pixels;
  for (size_t i = 3; i < opaque.size(); i += 4) {
    if (opaque[i] != 0) return false;
    opaque[i] = 255;
  }
  return after.pixels == opaque;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  qxcom::Bitmap bitmap;
  const HRESULT hr = qxcom::DecodeImage(data, size, &bitmap);
  QXFUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG || hr == E_OUTOFMEMORY, "a result the decoder promises");
  if (FAILED(hr)) {
    QXFUZZ_CHECK(bitmap.width == 0 && bitmap.height == 0 && bitmap.pixels.empty(), "nothing from a refused image");
    IPictureDisp* none = nullptr;
    if (hr == E_INVALIDARG)
      QXFUZZ_CHECK(qxcom::CreateBitmapPicture(data, size, &none) == E_INVALIDARG && !none, "no picture of it either");
    return 0;
  }
  QXFUZZ_CHECK(bitmap.width > 0 && bitmap.height > 0 && bitmap.width <= qxcom::kMaxImageSide &&
                   bitmap.height <= qxcom::kMaxImageSide,
               "a size within the limits");
  QXFUZZ_CHECK(bitmap.pixels.size() == size_t(bitmap.width) * size_t(bitmap.height) * 4, "four bytes a pixel");
  // The writers' checks cost time by the pixel; large pictures only decode.
  if (int64_t{bitmap.width} * bitmap.height > (1 << 18)) return 0;

  std::vector<BYTE> bmp;
  QXFUZZ_CHECK(qxcom::EncodeBmp(bitmap, &bmp) == S_OK, "the bitmap as BMP");
  qxcom::Bitmap back;
  QXFUZZ_CHECK(qxcom::DecodeImage(bmp.data(), bmp.size(), &back) == S_OK, "the written BMP decodes");
  QXFUZZ_CHECK(back.width == bitmap.width && back.height == bitmap.height, "the BMP's size");
  QXFUZZ_CHECK(SameAfterBmp(bitmap, back), "the BMP's pixels");

  std::vector<BYTE> jpeg;
  QXFUZZ_CHECK(qxcom::EncodeJpeg(bitmap, 75, &jpeg) == S_OK, "the bitmap as JPEG");
  qxcom::Bitmap again;
  QXFUZZ_CHECK(qxcom::DecodeImage(jpeg.data(), jpeg.size(), &again) == S_OK, "the written JPEG decodes");
  QXFUZZ_CHECK(again.width == bitmap.width && again.height == bitmap.height, "the JPEG's size");

  IPictureDisp* picture = nullptr;
  QXFUZZ_CHECK(qxcom::CreateBitmapPicture(data, size, &picture) == S_OK && picture, "a bitmap picture");
  SAFEARRAY* held = nullptr;
  QXFUZZ_CHECK(picture->get_Data(&held) == S_OK && held, "the picture's bytes");
  const auto* heldBytes = static_cast<const BYTE*>(held->pvData);
  QXFUZZ_CHECK(std::vector<BYTE>(heldBytes, heldBytes + held->rgsabound[0].cElements) == bmp,
               "the picture holds the BMP file of the bitmap");
  SafeArrayDestroy(held);
  qxcom::Bitmap kept;
  QXFUZZ_CHECK(qxcom::DecodePicture(picture, &kept) == S_OK, "the picture decodes");
  QXFUZZ_CHECK(SameAfterBmp(bitmap, kept), "the picture keeps the pixels");
  picture->Release();
  return 0;
}
