// A DVD subpicture as the demultiplexer hands it over: its size, display marks with positions
// and colour arrays, the highlight, and the colour-index bytes of its block, drawn onto a frame
// of each layout (its planes in its own block or in memory of the caller's, exactly as large as
// the rows). A frame that is not planar 4:2:0 stays as it was; so does the caller's memory
// around the planes (guard bytes).
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qx/framekit.h"
#include "qx/media_codes.h"

namespace {

// The input read front to back; past its end every value is 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int16_t Short() {
    const uint8_t lo = Byte();
    return static_cast<int16_t>(lo | Byte() << 8);
  }
  const uint8_t* Rest(size_t* n) {
    *n = at_ < size_ ? size_ - at_ : 0;
    const uint8_t* p = data_ + (at_ < size_ ? at_ : size_);
    at_ = size_;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Array {
  SAFEARRAY* a = nullptr;
  ~Array() { SafeArrayDestroy(a); }
};

// 16 colour bytes as a 4 x 4 byte array, or in a shape Draw must ignore.
SAFEARRAY* ColorArray(Input& in, bool oddShape) {
  SAFEARRAYBOUND bounds[2] = {{4, 0}, {oddShape ? 3u : 4u, 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_UI1, 2, bounds);
  QXFUZZ_CHECK(a, "a colour array");
  auto* bytes = static_cast<BYTE*>(a->pvData);
  for (ULONG i = 0; i < bounds[0].cElements * bounds[1].cElements; ++i) bytes[i] = in.Byte();
  return a;
}

constexpr size_t kGuard = 16;
constexpr BYTE kGuardByte = 0xA5;

}  // namespace

// Registered once, before the first input: -timeout measures the inputs alone.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qxfuzz::Sandbox::Require({FRAMEKIT_PATH});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  Input in(data, size);
  const uint8_t flags = in.Byte();
  static const LONG kColorSpaces[] = {QX_CS_PLANAR420, QX_CS_PLANAR420_YVU,
                                      static_cast<LONG>(QX_CS_BOTTOM_UP | QX_CS_PLANAR420), QX_CS_BGRX32};
  const LONG colorSpace = kColorSpaces[flags & 3];
  const bool highlight = flags & 4, callerPlanes = flags & 8, oddShape = flags & 16;

  qxcom::ComPtr<IQXDVDSubpictureFrame> sub;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXDVDSubpictureFrame, &sub) == S_OK, "a subpicture");
  sub->put_Width(static_cast<int8_t>(in.Byte()));
  sub->put_Height(static_cast<int8_t>(in.Byte()));
  const LONG frameWidth = in.Byte(), frameHeight = in.Byte();
  sub->put_TimeStamp(in.Byte());
  const int marks = in.Byte() % 4 + 1;
  for (int m = 0; m < marks; ++m) {
    const uint8_t kind = in.Byte();
    const double delay = in.Byte();
    const LONG left = in.Short(), top = in.Short();
    if (kind & 1) {
      sub->AddStopMark(delay);
      continue;
    }
    Array colors;
    if (kind & 2) colors.a = ColorArray(in, oddShape);
    sub->AddMark(delay, colors.a, left, top);
  }
  sub->put_HighlightEnable(highlight ? VARIANT_TRUE : VARIANT_FALSE);
  sub->put_HighlightLeft(in.Short());
  sub->put_HighlightTop(in.Short());
  sub->put_HighlightWidth(in.Short());
  sub->put_HighlightHeight(in.Short());
  for (LONG i = 0; i < 4; ++i) {
    sub->put_HighlightColorY(i, in.Byte());
    sub->put_HighlightColorU(i, in.Byte());
    sub->put_HighlightColorV(i, in.Byte());
    sub->put_HighlightAlpha(i, in.Byte());
  }
  const double when = in.Byte() * 2.0;
  size_t pixels = 0;
  const uint8_t* rest = in.Rest(&pixels);
  sub->AllocateBuffer(static_cast<LONG>(pixels));
  BYTE* block = nullptr;
  sub->get_Buffer(&block);
  if (block && pixels) std::memcpy(block, rest, pixels);

  qxcom::ComPtr<IQXUncompressedVideoFrame> frame;
  QXFUZZ_CHECK(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &frame) == S_OK, "a frame");
  frame->put_ColorSpace(colorSpace);
  frame->put_Width(frameWidth);
  frame->put_Height(frameHeight);
  frame->SetDefaultStrides();
  frame->put_TimeStamp(when);
  // Each plane in memory of its own with guard bytes around its rows, or in the frame's block.
  const bool planar = (colorSpace & 0x7FFFFFFF) != QX_CS_BGRX32;
  std::vector<std::vector<BYTE>> own;
  if (callerPlanes) {
    for (LONG i = 0; i < (planar ? 3 : 1); ++i) {
      LONG stride = 0;
      frame->get_Stride(i, &stride);
      const size_t rows = static_cast<size_t>(i == 0 ? frameHeight : frameHeight / 2);
      own.emplace_back(2 * kGuard + rows * static_cast<size_t>(stride), kGuardByte);
      frame->put_Plane(i, own.back().data() + kGuard);
    }
  } else {
    frame->AllocateBuffer(-1);
  }
  BYTE* buffer = nullptr;
  LONG bufferSize = 0;
  frame->get_Buffer(&buffer);
  frame->get_BufferSize(&bufferSize);
  if (buffer) std::memset(buffer, 0x40, static_cast<size_t>(bufferSize));
  const std::vector<BYTE> before = buffer ? std::vector<BYTE>(buffer, buffer + bufferSize) : std::vector<BYTE>();
  const std::vector<std::vector<BYTE>> ownBefore = own;

  sub->Draw(frame.get());
  // The same subpicture through its duplicates draws as well.
  for (LONG type : {QX_DUPLICATE_SHARE_BUFFER, QX_DUPLICATE_COPY_BUFFER}) {
    qxcom::ComPtr<IQXMediaData> copy;
    sub->CreateDuplicate(type, copy.put());
    if (auto again = copy.As<IQXDVDSubpictureFrame>()) again->Draw(frame.get());
  }

  for (size_t i = 0; i < own.size(); ++i) {
    const std::vector<BYTE>& o = own[i];
    for (size_t k = 0; k < kGuard; ++k)
      QXFUZZ_CHECK(o[k] == kGuardByte && o[o.size() - 1 - k] == kGuardByte, "guard bytes around a plane");
  }
  if (!planar) {
    QXFUZZ_CHECK(std::vector<BYTE>(buffer, buffer + bufferSize) == before, "a packed frame stays as it was");
    QXFUZZ_CHECK(own == ownBefore, "a packed frame's memory stays as it was");
  }
  return 0;
}
