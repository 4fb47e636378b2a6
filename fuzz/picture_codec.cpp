// The picture object's image decoders (JPEG through libjpeg, PNG through libpng, BMP by hand)
// on any bytes, as a cover picture or a skin image reaches them: decoded once, the program's way,
// straight into the BMP file of a bitmap picture. What decodes must survive the codecs' own
// writers: the BMP that the picture holds decodes to a bitmap whose BMP decodes to the same
// pixels, and the JPEG written from it decodes to a picture of the same size.
#include "fuzz_support.h"
#include "qxcom/oleauto.h"
#include "qxcom/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  IPictureDisp* picture = nullptr;
  const HRESULT hr = qxcom::CreateBitmapPicture(data, size, &picture);
  QXFUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG || hr == E_OUTOFMEMORY, "a result the decoder promises");
  if (FAILED(hr)) {
    QXFUZZ_CHECK(!picture, "nothing from a refused image");
    return 0;
  }
  QXFUZZ_CHECK(picture, "a bitmap picture");
  LONG width = 0, height = 0;
  picture->get_Width(&width);
  picture->get_Height(&height);
  QXFUZZ_CHECK(width > 0 && height > 0 && width <= qxcom::kMaxImageSide && height <= qxcom::kMaxImageSide,
               "a size within the limits");
  // The writers' checks cost time by the pixel; large pictures only decode.
  if (int64_t{width} * height > (1 << 18)) {
    picture->Release();
    return 0;
  }

  SAFEARRAY* held = nullptr;
  QXFUZZ_CHECK(picture->get_Data(&held) == S_OK && held, "the picture's bytes");
  qxcom::Bitmap bitmap;
  QXFUZZ_CHECK(qxcom::DecodeImage(static_cast<const BYTE*>(held->pvData), held->rgsabound[0].cElements, &bitmap) == S_OK,
               "the picture's BMP decodes");
  SafeArrayDestroy(held);
  picture->Release();
  QXFUZZ_CHECK(bitmap.width == width && bitmap.height == height, "the picture's size");
  QXFUZZ_CHECK(bitmap.pixels.size() == size_t(bitmap.width) * size_t(bitmap.height) * 4, "four bytes a pixel");

  std::vector<BYTE> bmp;
  QXFUZZ_CHECK(qxcom::EncodeBmp(bitmap, &bmp) == S_OK, "the bitmap as BMP");
  qxcom::Bitmap back;
  QXFUZZ_CHECK(qxcom::DecodeImage(bmp.data(), bmp.size(), &back) == S_OK, "the written BMP decodes");
  QXFUZZ_CHECK(back.width == bitmap.width && back.height == bitmap.height, "the BMP's size");
  QXFUZZ_CHECK(back.pixels == bitmap.pixels, "the BMP's pixels");

  std::vector<BYTE> jpeg;
  QXFUZZ_CHECK(qxcom::EncodeJpeg(bitmap, 75, &jpeg) == S_OK, "the bitmap as JPEG");
  qxcom::Bitmap again;
  QXFUZZ_CHECK(qxcom::DecodeImage(jpeg.data(), jpeg.size(), &again) == S_OK, "the written JPEG decodes");
  QXFUZZ_CHECK(again.width == bitmap.width && again.height == bitmap.height, "the JPEG's size");
  return 0;
}
