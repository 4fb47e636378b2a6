// Uncompressed frames: defaults, layouts per colour space, duplicates, and the serialised form
// as a byte array and Base64 text, checked against ffmpeg and coreutils where present.
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client.h"
#include "qxtest/tools.h"

namespace fktest {
namespace {

using Frame = IQXUncompressedVideoFrameSerialize;

struct Snapshot {
  std::array<BYTE*, 4> planes{};
  std::array<LONG, 4> strides{};
  LONG width = 0, height = 0, colorSpace = 0, aspectX = 0, aspectY = 0;
  VARIANT_BOOL interlaced = VARIANT_FALSE, tsExist = VARIANT_FALSE, durExist = VARIANT_FALSE, disc = VARIANT_FALSE;
  double ts = 0, duration = 0;
  BYTE* buffer = nullptr;
  LONG bufferSize = 0, dataSize = 0;
  bool operator==(const Snapshot&) const = default;
};

void WriteFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Snapshot Look(Frame* f) {
  Snapshot s;
  for (LONG i = 0; i < 4; ++i) {
    f->get_Plane(i, &s.planes[i]);
    f->get_Stride(i, &s.strides[i]);
  }
  f->get_Width(&s.width);
  f->get_Height(&s.height);
  f->get_ColorSpace(&s.colorSpace);
  f->get_AspectRatioX(&s.aspectX);
  f->get_AspectRatioY(&s.aspectY);
  f->get_Interlaced(&s.interlaced);
  f->get_IsTimeStampExist(&s.tsExist);
  f->get_IsDurationExist(&s.durExist);
  f->get_IsDiscontinuity(&s.disc);
  f->get_TimeStamp(&s.ts);
  f->get_Duration(&s.duration);
  f->get_Buffer(&s.buffer);
  f->get_BufferSize(&s.bufferSize);
  f->get_DataSize(&s.dataSize);
  return s;
}

class VideoFrame : public Client {
 protected:
  ComPtr<Frame> NewFrame() { return Make<Frame>(CLSID_CQXUncompressedVideoFrame); }
  // A frame laid out by the default rules, each plane byte distinct.
  ComPtr<Frame> Laid(LONG colorSpace, LONG width, LONG height) {
    auto f = NewFrame();
    f->put_ColorSpace(colorSpace);
    f->put_Width(width);
    f->put_Height(height);
    f->SetDefaultStrides();
    f->AllocateBuffer(-1);
    Paint(f.get());
    return f;
  }
  static void Paint(Frame* f) {
    BYTE* data = nullptr;
    LONG size = 0;
    f->get_Buffer(&data);
    f->get_BufferSize(&size);
    for (LONG i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
  }
  // The rows of one plane without padding, as the serialised form must hold them.
  static std::vector<BYTE> Rows(Frame* f, LONG plane, LONG rows, LONG rowBytes) {
    BYTE* p = nullptr;
    LONG stride = 0;
    f->get_Plane(plane, &p);
    f->get_Stride(plane, &stride);
    std::vector<BYTE> out;
    for (LONG r = 0; r < rows; ++r) out.insert(out.end(), p + r * stride, p + r * stride + rowBytes);
    return out;
  }
  static std::vector<BYTE> Serialised(Frame* f) {
    ArrayGuard g;
    EXPECT_EQ(f->ToSafeArray(&g.a), S_OK);
    return ArrayBytes(g.a);
  }
  static HRESULT Restore(Frame* f, const std::vector<BYTE>& bytes) {
    ArrayGuard g{ByteArray(bytes)};
    return f->FromSafeArray(g.a);
  }
  static int32_t Le32(const std::vector<BYTE>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  }
  static void Put32(std::vector<BYTE>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i));
  }
};

TEST_F(VideoFrame, FreshFrameDefaults) {
  auto f = NewFrame();
  Snapshot s = Look(f.get());
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 240);
  EXPECT_EQ(s.colorSpace, -2147483584);
  EXPECT_EQ(s.aspectX, 0);
  EXPECT_EQ(s.aspectY, 1);
  EXPECT_EQ(s.interlaced, VARIANT_FALSE);
  EXPECT_EQ(s.planes, (std::array<BYTE*, 4>{}));
  EXPECT_EQ(s.strides, (std::array<LONG, 4>{}));
  EXPECT_EQ(s.dataSize, 0);
  LONG type = 0;
  f->get_MediaType(&type);
  EXPECT_EQ(type, 201);

  f->put_Interlaced(static_cast<VARIANT_BOOL>(5));
  f->get_Interlaced(&s.interlaced);
  EXPECT_EQ(s.interlaced, VARIANT_TRUE);
  BYTE* p = nullptr;
  LONG v = 0;
  EXPECT_EQ(f->get_Plane(4, &p), E_INVALIDARG);
  EXPECT_EQ(f->put_Stride(-1, 3), E_INVALIDARG);
  EXPECT_EQ(f->get_Stride(4, &v), E_INVALIDARG);
}

TEST_F(VideoFrame, LayoutFollowsTheColourSpace) {
  struct Case {
    LONG colorSpace, width, height;
    std::array<LONG, 3> strides;
    LONG bytes;
    LONG plane1, plane2;  // offsets, -1 for none
  };
  const Case cases[] = {
      {2, 320, 240, {320, 160, 160}, 115200, 76800, 96000},
      {4, 320, 240, {320, 160, 160}, 115200, 76800, 96000},
      {static_cast<LONG>(0x80000002u), 101, 3, {101, 50, 50}, 453, 303, 378},
      {static_cast<LONG>(0x80000040u), 320, 240, {1280, 0, 0}, 307200, -1, -1},
      {8, 101, 2, {202, 0, 0}, 404, -1, -1},
      {16, 10, 2, {20, 0, 0}, 40, -1, -1},
      {32, 10, 2, {20, 0, 0}, 40, -1, -1},
      {1024, 10, 2, {20, 0, 0}, 40, -1, -1},
      {2048, 10, 2, {20, 0, 0}, 40, -1, -1},
      {512, 101, 2, {303, 0, 0}, 606, -1, -1},
      {128, 10, 2, {40, 0, 0}, 80, -1, -1},
      {256, 10, 2, {40, 0, 0}, 80, -1, -1},
      {0x8000, 10, 2, {40, 0, 0}, 80, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colorSpace << std::dec << " " << c.width << "x" << c.height);
    auto f = NewFrame();
    f->put_ColorSpace(c.colorSpace);
    f->put_Width(c.width);
    f->put_Height(c.height);
    f->put_Stride(3, 77);
    ASSERT_EQ(f->SetDefaultStrides(), S_OK);
    ASSERT_EQ(f->AllocateBuffer(c.height % 2 ? 0 : -1), S_OK);
    Snapshot s = Look(f.get());
    EXPECT_EQ((std::array<LONG, 3>{s.strides[0], s.strides[1], s.strides[2]}), c.strides);
    EXPECT_EQ(s.strides[3], 77);  // never set
    EXPECT_EQ(s.bufferSize, c.bytes);
    EXPECT_EQ(s.dataSize, 0);  // sizing from the description leaves DataSize
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.planes[0], s.buffer);
    EXPECT_EQ(c.plane1 < 0 ? nullptr : s.buffer + c.plane1, s.planes[1]);
    EXPECT_EQ(c.plane2 < 0 ? nullptr : s.buffer + c.plane2, s.planes[2]);
    EXPECT_EQ(s.planes[3], nullptr);
    // The block's 0xFF slack reaches to the next multiple of 64, plus 64.
    const LONG capacity = (c.bytes + 63) / 64 * 64 + 64;
    for (LONG i = c.bytes; i < capacity; ++i) ASSERT_EQ(s.buffer[i], 0xFF) << i;
  }
}

TEST_F(VideoFrame, UnknownCodesAndExplicitSizes) {
  auto f = NewFrame();
  f->put_ColorSpace(1);
  f->put_Stride(0, 9);
  f->SetDefaultStrides();
  f->AllocateBuffer(-1);
  Snapshot s = Look(f.get());
  EXPECT_EQ(s.strides[0], 9);
  EXPECT_EQ(s.planes[0], nullptr);
  EXPECT_EQ(s.bufferSize, 0);
  ASSERT_EQ(f->AllocateBuffer(1000), S_OK);
  s = Look(f.get());
  EXPECT_EQ(s.dataSize, 1000);
  EXPECT_EQ(s.planes[0], s.buffer);
  EXPECT_NE(s.buffer, nullptr);
  // Description sizes that no block can hold are refused and change nothing.
  f->put_ColorSpace(64);
  f->put_Stride(0, 0x7FFFFFFF);
  f->put_Height(4);
  EXPECT_EQ(f->AllocateBuffer(-1), E_INVALIDARG);
  f->put_Stride(0, -4);
  EXPECT_EQ(f->AllocateBuffer(-1), E_INVALIDARG);
  EXPECT_EQ(Look(f.get()).buffer, s.buffer);
}

TEST_F(VideoFrame, DuplicatesRebasePlanesIntoTheirBlock) {
  auto f = Laid(2, 8, 4);
  BYTE outside[16] = {};
  f->put_Plane(3, outside);
  f->put_AspectRatioX(16);
  // Plane 2 in the block's tail, past its 48 bytes: still a position in the block, never one
  // in the source's block once copied.
  BYTE* data = nullptr;
  f->get_Buffer(&data);
  f->put_Plane(2, data + 56);
  const Snapshot src = Look(f.get());
  for (LONG type : {1, 2, 0}) {
    SCOPED_TRACE(type);
    ComPtr<IQXMediaData> d;
    ASSERT_EQ(f->CreateDuplicate(type, d.put()), S_OK);
    auto df = d.As<Frame>();
    ASSERT_TRUE(df);
    Snapshot dup = Look(df.get());
    EXPECT_EQ(dup.width, 8);
    EXPECT_EQ(dup.aspectX, 16);
    EXPECT_EQ(dup.strides, src.strides);
    EXPECT_EQ(dup.planes[3], outside);  // caller memory stays as it was
    for (int i = 0; i < 3; ++i) {
      if (type == 0) {
        EXPECT_EQ(dup.planes[i], nullptr);
      } else {
        EXPECT_EQ(dup.planes[i] - dup.buffer, src.planes[i] - src.buffer);
      }
    }
    EXPECT_EQ(dup.buffer == src.buffer, type == 1);
    if (type == 2) {
      EXPECT_EQ(std::memcmp(dup.buffer, src.buffer, static_cast<size_t>(src.bufferSize)), 0);
    }
  }
}

// ---- serialisation ---------------------------------------------------------------------------

TEST_F(VideoFrame, PackedFrameRoundTrip) {
  auto f = Laid(static_cast<LONG>(0x80000040u), 4, 2);
  f->put_TimeStamp(40.0);
  f->put_IsDiscontinuity(static_cast<VARIANT_BOOL>(3));
  f->put_AspectRatioX(4);
  f->put_AspectRatioY(3);
  f->put_Interlaced(VARIANT_TRUE);
  const std::vector<BYTE> bytes = Serialised(f.get());
  ASSERT_EQ(bytes.size(), 104u + 32u);
  EXPECT_EQ(Le32(bytes, 64), 4);
  EXPECT_EQ(Le32(bytes, 68), 2);
  EXPECT_EQ(Le32(bytes, 72), static_cast<int32_t>(0x80000040u));
  EXPECT_EQ(Le32(bytes, 48), 16);
  EXPECT_EQ(Le32(bytes, 84), 1);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 32, bytes.begin() + 48), std::vector<BYTE>(16, 0));
  double scale = 0;
  std::memcpy(&scale, bytes.data() + 88, 8);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 104, bytes.end()), Rows(f.get(), 0, 2, 16));

  auto g = NewFrame();
  ASSERT_EQ(Restore(g.get(), bytes), S_OK);
  Snapshot a = Look(f.get()), b = Look(g.get());
  EXPECT_EQ(b.width, 4);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.colorSpace, a.colorSpace);
  EXPECT_EQ(b.strides[0], 16);
  EXPECT_EQ(b.aspectX, 4);
  EXPECT_EQ(b.aspectY, 3);
  EXPECT_EQ(b.interlaced, VARIANT_TRUE);
  EXPECT_EQ(b.ts, 40.0);
  EXPECT_EQ(b.tsExist, VARIANT_TRUE);
  EXPECT_EQ(b.durExist, VARIANT_FALSE);
  EXPECT_EQ(b.disc, 3);
  EXPECT_EQ(b.dataSize, 0);
  EXPECT_EQ(b.planes[0], b.buffer);
  EXPECT_EQ(Rows(g.get(), 0, 2, 16), Rows(f.get(), 0, 2, 16));
  EXPECT_EQ(Serialised(g.get()), bytes);
}

TEST_F(VideoFrame, PlanarRowsLoseTheirPadding) {
  auto f = NewFrame();
  f->put_ColorSpace(2);
  f->put_Width(4);
  f->put_Height(4);
  f->put_Stride(0, 8);
  f->put_Stride(1, 4);
  f->put_Stride(2, 4);
  f->AllocateBuffer(-1);
  Paint(f.get());
  const std::vector<BYTE> bytes = Serialised(f.get());
  ASSERT_EQ(bytes.size(), 104u + 32u);
  std::vector<BYTE> rows = Rows(f.get(), 0, 4, 4);
  for (LONG p : {1, 2}) {
    std::vector<BYTE> chroma = Rows(f.get(), p, 2, 2);
    rows.insert(rows.end(), chroma.begin(), chroma.end());
  }
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 104, bytes.begin() + 128), rows);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 128, bytes.end()), std::vector<BYTE>(8, 0));  // zero tail

  auto g = NewFrame();
  ASSERT_EQ(Restore(g.get(), bytes), S_OK);
  Snapshot s = Look(g.get());
  EXPECT_EQ((std::array<LONG, 3>{s.strides[0], s.strides[1], s.strides[2]}), (std::array<LONG, 3>{4, 2, 2}));
  EXPECT_EQ(Rows(g.get(), 0, 4, 4), Rows(f.get(), 0, 4, 4));
  EXPECT_EQ(Rows(g.get(), 1, 2, 2), Rows(f.get(), 1, 2, 2));
  EXPECT_EQ(Rows(g.get(), 2, 2, 2), Rows(f.get(), 2, 2, 2));

  // Odd height 3: plane 0 gives 3 rows of 4, planes 1 and 2 one row of 2 each.
  auto odd = Laid(4, 4, 3);
  const std::vector<BYTE> o = Serialised(odd.get());
  ASSERT_EQ(o.size(), 104u + 24u);
  EXPECT_EQ(std::vector<BYTE>(o.begin() + 116, o.begin() + 118), Rows(odd.get(), 1, 1, 2));
  EXPECT_EQ(std::vector<BYTE>(o.begin() + 118, o.begin() + 120), Rows(odd.get(), 2, 1, 2));
}

TEST_F(VideoFrame, SerialisingRefusesMissingOrShortPlanes) {
  auto empty = NewFrame();
  ArrayGuard g;
  EXPECT_EQ(empty->ToSafeArray(&g.a), QX_FRAME_NO_PIXEL_DATA);
  EXPECT_EQ(g.a, nullptr);
  EXPECT_EQ(empty->ToSafeArray(nullptr), S_OK);

  BYTE elsewhere[64] = {};
  struct Case {
    const char* what;
    void (*spoil)(Frame*, BYTE*);
  };
  const Case cases[] = {
      {"plane 2 unset", [](Frame* f, BYTE*) { f->put_Plane(2, nullptr); }},
      {"plane in the block's slack", [](Frame* f, BYTE*) {
         BYTE* data = nullptr;
         f->get_Buffer(&data);
         f->put_Plane(1, data + 56);  // past the 48 bytes of the block, inside its 0xFF tail
       }},
      {"stride past the block", [](Frame* f, BYTE*) { f->put_Stride(0, 100); }},
      {"rows past the block", [](Frame* f, BYTE*) { f->put_Height(8); }},
      {"negative size", [](Frame* f, BYTE*) { f->put_Width(-4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = Laid(2, 8, 4);
    c.spoil(f.get(), elsewhere);
    ArrayGuard out;
    EXPECT_EQ(f->ToSafeArray(&out.a), QX_FRAME_NO_PIXEL_DATA);
    EXPECT_EQ(out.a, nullptr);
  }
  // A code outside the table serialises to nothing.
  auto unknown = NewFrame();
  unknown->put_ColorSpace(1);
  unknown->AllocateBuffer(100);
  ArrayGuard none;
  EXPECT_EQ(unknown->ToSafeArray(&none.a), S_OK);
  EXPECT_EQ(none.a, nullptr);
  qxcom::Bstr text;
  EXPECT_EQ(unknown->ToBASE64(text.out()), S_OK);
  EXPECT_EQ(text.get(), nullptr);
}

// Planes the caller points at memory of its own serialise from there, a frame without a block of
// its own included; each buffer is exactly as large as its rows, so a read past them is caught.
TEST_F(VideoFrame, CallerPlanesSerialiseFromWhereTheyPoint) {
  std::vector<BYTE> own(16);
  for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<BYTE>(0xA0 + i);
  auto packed = NewFrame();
  packed->put_ColorSpace(64);
  packed->put_Width(2);
  packed->put_Height(2);
  packed->SetDefaultStrides();
  packed->put_Plane(0, own.data());
  std::vector<BYTE> bytes = Serialised(packed.get());
  ASSERT_EQ(bytes.size(), 104u + 16u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 104, bytes.end()), own);
  qxcom::Bstr text;
  EXPECT_EQ(packed->ToBASE64(text.out()), S_OK);
  EXPECT_NE(text.get(), nullptr);
  auto back = NewFrame();
  ASSERT_EQ(Restore(back.get(), bytes), S_OK);
  EXPECT_EQ(Rows(back.get(), 0, 2, 8), own);

  // Rows stored upwards: plane 0 at the last row of the caller's memory, a negative stride.
  packed->put_Plane(0, own.data() + 8);
  packed->put_Stride(0, -8);
  bytes = Serialised(packed.get());
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 104, bytes.begin() + 112), std::vector<BYTE>(own.begin() + 8, own.end()));
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 112, bytes.end()), std::vector<BYTE>(own.begin(), own.begin() + 8));

  // A planar frame with its own block whose chroma plane 1 the caller moved to padded rows.
  auto planar = Laid(2, 8, 4);
  std::vector<BYTE> chroma(2 * 6 - 2);  // two rows of 4 bytes, 6 apart
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<BYTE>(0x50 + i);
  planar->put_Plane(1, chroma.data());
  planar->put_Stride(1, 6);
  bytes = Serialised(planar.get());
  ASSERT_EQ(bytes.size(), 104u + 64u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 104, bytes.begin() + 136), Rows(planar.get(), 0, 4, 8));
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 136, bytes.begin() + 144), Rows(planar.get(), 1, 2, 4));
  EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 144, bytes.begin() + 152), Rows(planar.get(), 2, 2, 4));

  // Planes left behind by a block that moved (reallocated by the frame, or by another holder of
  // the shared block) are no memory the caller gave: such a frame is refused, not read.
  struct Moved {
    const char* what;
    bool shared;
    bool placedByCaller;  // the plane was put at a position inside the block
  };
  for (Moved m : {Moved{"own block", false, false}, Moved{"shared block", true, false},
                  Moved{"caller's position in the block", false, true}}) {
    SCOPED_TRACE(m.what);
    auto moved = Laid(2, 8, 4);
    if (m.placedByCaller) {
      BYTE* data = nullptr;
      moved->get_Buffer(&data);
      moved->put_Plane(1, data + 40);
    }
    ComPtr<IQXMediaData> other;
    ASSERT_EQ(moved->CreateDuplicate(1, other.put()), S_OK);
    auto reader = m.shared ? other.As<Frame>() : moved;
    moved->AllocateBuffer(1 << 20);  // plane 0 follows the new block, planes 1 and 2 do not
    if (m.shared) other->AllocateBuffer(1 << 20);
    ArrayGuard none;
    EXPECT_EQ(reader->ToSafeArray(&none.a), QX_FRAME_NO_PIXEL_DATA);
    EXPECT_EQ(none.a, nullptr);
  }

  // Sizes whose array no 32-bit length can count are refused before a row is read, however
  // the product of width, height and pixel size would wrap.
  for (LONG colorSpace : {64, 2, 512}) {
    for (LONG side : {LONG{0x7FFFFFFF}, LONG{0x10000}, LONG{0xB505}}) {
      SCOPED_TRACE(testing::Message() << colorSpace << " " << side);
      auto huge = NewFrame();
      huge->put_ColorSpace(colorSpace);
      huge->put_Width(side);
      huge->put_Height(side);
      for (LONG i = 0; i < 3; ++i) huge->put_Plane(i, own.data());
      ArrayGuard none;
      EXPECT_EQ(huge->ToSafeArray(&none.a), E_OUTOFMEMORY);
      EXPECT_EQ(none.a, nullptr);
    }
  }
}

TEST_F(VideoFrame, MalformedArraysAreRefusedBeforeTheFrameChanges) {
  const std::vector<BYTE> good = Serialised(Laid(64, 4, 2).get());
  auto with = [&](int32_t width, int32_t height, int32_t colorSpace, size_t rowBytes) {
    std::vector<BYTE> b(good.begin(), good.begin() + 104);
    Put32(b, 64, width);
    Put32(b, 68, height);
    Put32(b, 72, colorSpace);
    b.resize(104 + rowBytes, 0x5A);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {"103 bytes", std::vector<BYTE>(good.begin(), good.begin() + 103)},
      {"rows short of the header's promise", with(320, 240, 64, 1000)},
      {"one byte short", with(4, 2, 64, 31)},
      {"planar rows short", with(4, 4, 2, 23)},
      {"huge sizes", with(0x7FFFFFFF, 0x7FFFFFFF, 64, 64)},
      {"rows that overflow 32 bits", with(0x40000000, 0, 64, 0)},
      {"planar sizes past the data", with(0x10000, 0x8000, 2, 64)},
      {"negative width", with(-4, 2, 64, 64)},
      {"negative height", with(4, -2, 2, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = Laid(2, 8, 4);
    f->put_TimeStamp(7.0);
    const Snapshot before = Look(f.get());
    EXPECT_EQ(Restore(f.get(), c.bytes), QX_FRAME_DATA_REFUSED);
    EXPECT_EQ(Look(f.get()), before);
  }
  auto f = NewFrame();
  EXPECT_EQ(f->FromSafeArray(nullptr), S_OK);
  SAFEARRAYBOUND bounds[2] = {{13, 0}, {8, 0}};
  ArrayGuard twoDims{SafeArrayCreate(VT_UI1, 2, bounds)};
  EXPECT_EQ(f->FromSafeArray(twoDims.a), QX_FRAME_DATA_REFUSED);

  // A code outside the table restores the header alone and never the writer's addresses.
  std::vector<BYTE> unknown = with(6, 6, 0x12345, 0);
  for (size_t i = 32; i < 48; ++i) unknown[i] = 0x77;
  ASSERT_EQ(Restore(f.get(), unknown), S_OK);
  Snapshot s = Look(f.get());
  EXPECT_EQ(s.width, 6);
  EXPECT_EQ(s.colorSpace, 0x12345);
  EXPECT_EQ(s.planes, (std::array<BYTE*, 4>{}));
  EXPECT_EQ(s.bufferSize, 0);
}

// Rows of no bytes copy nothing however many there are: a frame of width 0 and height
// 2^31 - 1 (a 104-byte array, or its 140 characters of Base64) restores at once and serialises
// back to the same bytes.
TEST_F(VideoFrame, RowsWithoutBytesCostNothing) {
  const std::vector<BYTE> good = Serialised(Laid(64, 4, 2).get());
  for (LONG colorSpace : {static_cast<LONG>(0x80000040u), LONG{2}, LONG{512}}) {
    SCOPED_TRACE(colorSpace);
    std::vector<BYTE> bytes(good.begin(), good.begin() + 104);
    Put32(bytes, 64, 0);
    Put32(bytes, 68, 0x7FFFFFFF);
    Put32(bytes, 72, colorSpace);
    for (size_t stride = 48; stride < 64; stride += 4) Put32(bytes, stride, 0);  // as restoring sets them
    auto f = NewFrame();
    ASSERT_EQ(Restore(f.get(), bytes), S_OK);
    Snapshot s = Look(f.get());
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0x7FFFFFFF);
    EXPECT_EQ(s.strides[0], 0);
    EXPECT_EQ(Serialised(f.get()), bytes);

    ArrayGuard array{ByteArray(bytes)};
    auto source = NewFrame();
    ASSERT_EQ(source->FromSafeArray(array.a), S_OK);
    qxcom::Bstr text;
    ASSERT_EQ(source->ToBASE64(text.out()), S_OK);
    EXPECT_EQ(text.utf8().size(), 140u + 2u);  // 140 characters, a line break after the first 76
    auto g = NewFrame();
    ASSERT_EQ(g->FromBASE64(text.get()), S_OK);
    EXPECT_EQ(Serialised(g.get()), bytes);
  }
}

TEST_F(VideoFrame, Base64TextHasStandardLines) {
  auto empty = NewFrame();
  qxcom::Bstr text;
  EXPECT_EQ(empty->ToBASE64(text.out()), QX_FRAME_NO_PIXEL_DATA);

  struct Case {
    LONG colorSpace, width, height;
    std::vector<size_t> lines;  // characters of each line
    bool endsWithBreak;
  };
  const Case cases[] = {
      {8, 5, 1, {76, 76}, true},      // 114 bytes: 38 whole groups fill two lines
      {64, 2, 2, {76, 76, 8}, false},  // 120 bytes
      {64, 3, 1, {76, 76, 4}, false},  // 116 bytes: 38 whole groups and a partial one
      {8, 4, 1, {76, 76}, false},      // 112 bytes: 37 whole groups, the partial one ends line 2
  };
  for (const Case& c : cases) {
    auto f = Laid(c.colorSpace, c.width, c.height);
    ASSERT_EQ(f->ToBASE64(text.out()), S_OK);
    const std::string t = text.utf8();
    std::vector<size_t> lines;
    size_t start = 0;
    for (size_t at; (at = t.find("\r\n", start)) != std::string::npos; start = at + 2) lines.push_back(at - start);
    if (start < t.size()) lines.push_back(t.size() - start);
    EXPECT_EQ(lines, c.lines) << t;
    EXPECT_EQ(t.size() >= 2 && t.substr(t.size() - 2) == "\r\n", c.endsWithBreak);
    for (char ch : t) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("+/=\r\n", ch)) << ch;

    // The same bytes through coreutils' encoder (LF line breaks, one at the end).
    const std::vector<BYTE> bytes = Serialised(f.get());
    const auto dir = std::filesystem::temp_directory_path() / ("clipwave-b64-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    WriteFile(dir / "in.bin", bytes);
    const std::string cmd =
        "base64 -w 76 '" + (dir / "in.bin").string() + "' > '" + (dir / "out.txt").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream in(dir / "out.txt", std::ios::binary);
      const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::string ours;
      for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) ours += t[i];
      if (ours.empty() || ours.back() != '\n') ours += '\n';
      EXPECT_EQ(ours, reference);
    }
    std::filesystem::remove_all(dir);

    auto g = NewFrame();
    ASSERT_EQ(g->FromBASE64(text.get()), S_OK);
    EXPECT_EQ(Serialised(g.get()), bytes);
  }
}

TEST_F(VideoFrame, Base64DecodingSkipsForeignCharacters) {
  auto f = Laid(4, 6, 4);
  f->put_Duration(33.5);
  qxcom::Bstr text;
  ASSERT_EQ(f->ToBASE64(text.out()), S_OK);
  std::u16string noisy;
  int n = 0;
  for (char16_t ch : text.view()) {
    if (ch == u'\r' || ch == u'\n') continue;
    noisy += ch;
    if (++n % 7 == 0) noisy += u" =\t\n-";
  }
  qxcom::Bstr messy(noisy);
  auto g = NewFrame();
  ASSERT_EQ(g->FromBASE64(messy.get()), S_OK);
  EXPECT_EQ(Serialised(g.get()), Serialised(f.get()));
  double duration = 0;
  g->get_Duration(&duration);
  EXPECT_EQ(duration, 33.5);

  // Decoding stops at a zero character; text without enough bytes is refused.
  std::u16string cut(text.view());
  cut.insert(40, 1, u'\0');
  qxcom::Bstr truncated(cut);
  const Snapshot before = Look(g.get());
  EXPECT_EQ(g->FromBASE64(truncated.get()), QX_FRAME_DATA_REFUSED);
  qxcom::Bstr garbage(u"!!!! ****");
  EXPECT_EQ(g->FromBASE64(garbage.get()), QX_FRAME_DATA_REFUSED);
  EXPECT_EQ(g->FromBASE64(nullptr), QX_FRAME_DATA_REFUSED);
  EXPECT_EQ(Look(g.get()), before);
}

// ffmpeg reads the serialised rows as raw video of the matching pixel format; what it extracts
// or converts must equal the planes of the frame that was serialised.
class FfmpegOracle : public VideoFrame {
 protected:
  void SetUp() override {
    VideoFrame::SetUp();
    QXTEST_REQUIRE_TOOL("ffmpeg");
    dir_ = std::filesystem::temp_directory_path() / ("clipwave-ffmpeg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Runs ffmpeg on the rows (the serialised bytes after the header) and returns its output.
  std::vector<BYTE> Run(const std::vector<BYTE>& rows, const std::string& input, LONG w, LONG h,
                        const std::string& output) {
    const auto in = dir_ / "in.raw", out = dir_ / "out.raw";
    WriteFile(in, rows);
    std::filesystem::remove(out);
    const std::string cmd = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt " + input + " -s " + std::to_string(w) +
                            "x" + std::to_string(h) + " -i '" + in.string() + "' " + output + " -f rawvideo '" +
                            out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream result(out, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir_;
};

TEST_F(FfmpegOracle, PlanarRowsAreYuv420p) {
  for (LONG colorSpace : {2, 4}) {
    auto f = NewFrame();
    f->put_ColorSpace(colorSpace);
    f->put_Width(6);
    f->put_Height(4);
    f->put_Stride(0, 10);  // padded rows
    f->put_Stride(1, 5);
    f->put_Stride(2, 7);
    f->AllocateBuffer(-1);
    Paint(f.get());
    const std::vector<BYTE> bytes = Serialised(f.get());
    const std::vector<BYTE> rows(bytes.begin() + 104, bytes.begin() + 104 + 6 * 4 + 2 * 3 * 2);
    // ffmpeg's U and V are the frame's planes 1 and 2 in storage order.
    EXPECT_EQ(Run(rows, "yuv420p", 6, 4, "-vf extractplanes=y"), Rows(f.get(), 0, 4, 6));
    EXPECT_EQ(Run(rows, "yuv420p", 6, 4, "-vf extractplanes=u"), Rows(f.get(), 1, 2, 3));
    EXPECT_EQ(Run(rows, "yuv420p", 6, 4, "-vf extractplanes=v"), Rows(f.get(), 2, 2, 3));
  }
}

TEST_F(FfmpegOracle, PackedRowsConvertAsTheirPixelFormat) {
  struct Case {
    LONG colorSpace;
    int bytesPerPixel;
    const char* input;
    const char* output;
    std::vector<int> order;  // output byte k of a pixel is input byte order[k]
  };
  const Case cases[] = {
      {64, 4, "bgra", "rgba", {2, 1, 0, 3}},
      {static_cast<LONG>(0x80000040u), 4, "bgra", "argb", {3, 2, 1, 0}},
      {512, 3, "bgr24", "rgb24", {2, 1, 0}},
      {16, 2, "gray16le", "gray16be", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto f = NewFrame();
    f->put_ColorSpace(c.colorSpace);
    f->put_Width(5);
    f->put_Height(3);
    f->put_Stride(0, 5 * c.bytesPerPixel + 4);
    f->AllocateBuffer(-1);
    Paint(f.get());
    const std::vector<BYTE> bytes = Serialised(f.get());
    const std::vector<BYTE> rows(bytes.begin() + 104, bytes.end());
    const std::vector<BYTE> source = Rows(f.get(), 0, 3, 5 * c.bytesPerPixel);
    ASSERT_EQ(rows, source);
    std::vector<BYTE> expected;
    for (size_t p = 0; p < source.size(); p += static_cast<size_t>(c.bytesPerPixel))
      for (int k : c.order) expected.push_back(source[p + static_cast<size_t>(k)]);
    EXPECT_EQ(Run(rows, c.input, 5, 3, std::string("-pix_fmt ") + c.output), expected);
  }
}

}  // namespace
}  // namespace fktest
