// The serialised uncompressed frame, as a byte array (FromSafeArray) or as Base64 text
// (FromBASE64): the first input byte chooses, the rest is the array or the text. A frame that
// restores serialises again, and that array restores into a frame that serialises the same.
#include <cstring>

#include "fuzz_support.h"
#include "qx/framekit.h"

namespace {

qxcom::ComPtr<IQXUncompressedVideoFrameSerialize> NewFrame() {
  qxcom::ComPtr<IQXUncompressedVideoFrameSerialize> frame;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &frame) == S_OK, "a frame");
  return frame;
}

struct Array {
  SAFEARRAY* a = nullptr;
  ~Array() { SafeArrayDestroy(a); }
};

std::string BytesOf(SAFEARRAY* a) {
  return a ? std::string(static_cast<const char*>(a->pvData), a->rgsabound[0].cElements) : std::string();
}

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const auto frame = NewFrame();
  HRESULT hr;
  if (data[0] & 1) {
    hr = frame->FromBASE64(qxcom::Bstr::FromUtf8(qxfuzz::Text(data + 1, size - 1)).get());
  } else {
    Array in{SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size - 1))};
    QXFUZZ_CHECK(in.a, "an input array");
    if (size > 1) std::memcpy(in.a->pvData, data + 1, size - 1);
    hr = frame->FromSafeArray(in.a);
  }
  if (hr != S_OK) return 0;

  Array out;
  if (frame->ToSafeArray(&out.a) != S_OK || !out.a) return 0;
  const auto copy = NewFrame();
  QXFUZZ_CHECK(copy->FromSafeArray(out.a) == S_OK, "a serialised frame restores");
  Array again;
  QXFUZZ_CHECK(copy->ToSafeArray(&again.a) == S_OK, "a restored frame serialises");
  QXFUZZ_CHECK(BytesOf(again.a) == BytesOf(out.a), "serialising is a fixed point");
  qxcom::Bstr text;
  QXFUZZ_CHECK(copy->ToBASE64(text.out()) == S_OK && text.get(), "the frame as Base64 text");
  return 0;
}
