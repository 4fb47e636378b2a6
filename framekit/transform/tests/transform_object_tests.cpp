// The frame transform as a client sees it: settings, geometry, paths, pass-through, refusals
// and the automation dispatch.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base_transform.h"
#include "geometry.h"
#include "resampler/resampler.h"
#include "frame_helpers.h"

namespace fktest {
namespace {

class FrameTransform : public ProcessingTest {
 protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFrameTransform, &t_), S_OK);
  }
  ComPtr<IUnknown> Run(IQXUncompressedVideoFrame* in, HRESULT expect = S_OK) {
    ComPtr<IUnknown> out;
    EXPECT_EQ(t_->TransformFrame(in, out.put()), expect);
    return out;
  }
  // Runs `in` with a resize mode and a crop setting into a destination of that colour space,
  // size and aspect.
  ComPtr<IUnknown> RunInto(IQXUncompressedVideoFrame* in, LONG resizeMode, LONG cropScale, LONG colorSpace, LONG w,
                           LONG h, LONG aspectX, LONG aspectY) {
    t_->put_ResizeMode(resizeMode);
    t_->put_CropScale(cropScale);
    t_->SetVideoFormat(MakeFormat(colorSpace, w, h, aspectX, aspectY).get());
    return Run(in);
  }
  ComPtr<IQXVideoFrameTransform> t_;
};

TEST_F(FrameTransform, SettingsAndTheirRanges) {
  LONG v = -1;
  VARIANT_BOOL b = VARIANT_FALSE;
  t_->get_ResizeMode(&v);
  EXPECT_EQ(v, 0);
  t_->get_DeinterlaceEnabled(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  ULONG border = 1;
  t_->get_DstBorderGrayScale(&border);
  EXPECT_EQ(border, 0u);
  t_->put_ResizeMode(3);
  t_->put_ResizeMode(4);
  t_->get_ResizeMode(&v);
  EXPECT_EQ(v, 3);
  t_->put_DeinterlaceMethod(1);
  t_->put_DeinterlaceMethod(2);
  t_->get_DeinterlaceMethod(&v);
  EXPECT_EQ(v, 1);
  t_->put_CropScale(40);
  t_->put_CropScale(101);
  t_->put_CropScale(-1);
  t_->get_CropScale(&v);
  EXPECT_EQ(v, 40);
  t_->put_DeinterlaceEnabled(static_cast<VARIANT_BOOL>(2));
  t_->get_DeinterlaceEnabled(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  t_->ReleaseBuffers();
  t_->get_CropScale(&v);
  EXPECT_EQ(v, 0);
}

// 720 x 576 of aspect 4:3 into 720 x 576 of 16:9: a pillar box 540 columns wide, in the border
// colour's Y, U and V.
TEST_F(FrameTransform, PillarBoxInTheBorderColour) {
  struct Colour {
    ULONG rgb;
    BYTE y, u, v;
  } colours[] = {{0x0000FF, 76, 85, 255}, {0x00FF00, 149, 43, 21}, {0xFF0000, 29, 255, 107},
                 {0x808080, 127, 128, 128}, {0, 0, 128, 128}};
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(2, 720, 576, 4, 3);
  Fill(in.get(), 200, 60, 70);
  t_->SetVideoFormat(MakeFormat(2, 720, 576, 16, 9).get());
  for (const Colour& c : colours) {
    t_->put_DstBorderGrayScale(c.rgb);
    ComPtr<IUnknown> out = Run(in.get());
    ASSERT_TRUE(out);
    const View o = Look(out.get());
    for (LONG r : {0L, 300L, 575L}) {
      EXPECT_EQ(*o.at(0, 0, r), c.y) << std::hex << c.rgb;
      EXPECT_EQ(*o.at(0, 89, r), c.y);
      EXPECT_EQ(*o.at(0, 90, r), 200);
      EXPECT_EQ(*o.at(0, 629, r), 200);
      EXPECT_EQ(*o.at(0, 630, r), c.y);
      EXPECT_EQ(*o.at(0, 719, r), c.y);
    }
    EXPECT_EQ(*o.at(1, 44, 10), c.u);
    EXPECT_EQ(*o.at(1, 45, 10), 60);
    EXPECT_EQ(*o.at(2, 315, 10), c.v);
    EXPECT_EQ(*o.at(2, 314, 10), 70);
  }
}

// Letterboxed HD into SD, and a frame filled exactly: the picture keeps its last rows on the
// planar and the 4-byte path (their scaled heights land a rounding error under 432 and 480).
TEST_F(FrameTransform, LetterboxKeepsTheLastRowsOfThePicture) {
  struct Case {
    LONG sw, sh, sax, say, dw, dh, dax, day;
    LONG first, last;  // picture rows of the output
  } cases[] = {{1920, 1080, 16, 9, 720, 576, 4, 3, 72, 503}, {720, 576, 4, 3, 640, 480, 0, 0, 0, 479}};
  t_->put_DstBorderGrayScale(0x0000FF);  // red: Y 76 on the planar path, B 0 on the 4-byte one
  for (const Case& c : cases) {
    for (LONG cs : {2, 64}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh << ", colour space "
                                      << cs);
      ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(cs, c.sw, c.sh, c.sax, c.say);
      Fill(in.get(), 200, 128, 128);
      ComPtr<IUnknown> out = RunInto(in.get(), 0, 0, cs, c.dw, c.dh, c.dax, c.day);
      ASSERT_TRUE(out);
      const View o = Look(out.get());
      const LONG column = cs == 2 ? c.dw / 2 : 4 * (c.dw / 2);
      const BYTE border = cs == 2 ? 76 : 0;
      if (c.first > 0) EXPECT_EQ(*o.at(0, column, c.first - 1), border);
      EXPECT_NEAR(*o.at(0, column, c.first), 200, 1);
      EXPECT_NEAR(*o.at(0, column, c.last), 200, 1);
      if (c.last + 1 < c.dh) EXPECT_EQ(*o.at(0, column, c.last + 1), border);
    }
  }
}

TEST_F(FrameTransform, FullCropLeavesNoBorderAndSkipsTheOverhangingRows) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(2, 720, 576, 4, 3);
  Fill(in.get(), 0, 128, 128);
  const View v = Look(in.get());
  for (LONG r = 0; r < 576; ++r) std::memset(v.at(0, 0, r), r / 4, 720);  // row blocks of four
  t_->put_CropScale(100);
  t_->put_DstBorderGrayScale(0xFF0000);
  t_->SetVideoFormat(MakeFormat(2, 720, 576, 16, 9).get());
  ComPtr<IUnknown> out = Run(in.get());
  const View o = Look(out.get());
  EXPECT_EQ(*o.at(0, 0, 0), 72 / 4);  // source rows from 72
  EXPECT_EQ(*o.at(0, 719, 0), 72 / 4);
  EXPECT_NEAR(*o.at(0, 360, 575), (72 + 431) / 4, 1);
}

TEST_F(FrameTransform, NothingToDoHandsBackTheInputFrame) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(64, 32, 16);
  t_->SetVideoFormat(MakeFormat(64, 32, 16).get());
  in->AddRef();
  const ULONG before = in->Release();
  ComPtr<IUnknown> out = Run(in.get());
  ComPtr<IUnknown> inUnknown;
  in->QueryInterface(IID_IUnknown, inUnknown.put_void());
  ComPtr<IUnknown> outUnknown;
  out->QueryInterface(IID_IUnknown, outUnknown.put_void());
  EXPECT_EQ(inUnknown.get(), outUnknown.get());
  in->AddRef();
  EXPECT_GT(in->Release(), before);
  // Factors within 1 % of 1 with equal sizes are no resize either.
  ComPtr<IQXUncompressedVideoFrame> sq = MakeFrame(2, 640, 480, 1, 1);
  t_->SetVideoFormat(MakeFormat(2, 640, 480, 201, 200).get());
  ComPtr<IUnknown> same = Run(sq.get());
  ComPtr<IUnknown> sqUnknown;
  sq->QueryInterface(IID_IUnknown, sqUnknown.put_void());
  same->QueryInterface(IID_IUnknown, outUnknown.put_void());
  EXPECT_EQ(outUnknown.get(), sqUnknown.get());
}

TEST_F(FrameTransform, TimingCarriesOverToTheNewFrame) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(512, 8, 8);
  in->put_TimeStamp(40.0);
  in->put_IsDiscontinuity(VARIANT_TRUE);
  t_->SetVideoFormat(MakeFormat(2, 8, 8).get());
  ComPtr<IUnknown> out = Run(in.get());
  ComPtr<IQXUncompressedVideoFrame> o = out.As<IQXUncompressedVideoFrame>();
  VARIANT_BOOL b = VARIANT_FALSE;
  double ts = 0;
  o->get_IsTimeStampExist(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  o->get_TimeStamp(&ts);
  EXPECT_EQ(ts, 40.0);
  o->get_IsDurationExist(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
  o->get_IsDiscontinuity(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
}

TEST_F(FrameTransform, YvuPlanesAreSwappedOnTheWayIn) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(4, 16, 8);
  Fill(in.get(), 100, 30, 220);  // plane 1 is V, plane 2 is U
  t_->SetVideoFormat(MakeFormat(2, 16, 8).get());
  ComPtr<IUnknown> swapped = Run(in.get());
  const View o = Look(swapped.get());
  EXPECT_EQ(*o.at(0, 3, 3), 100);
  EXPECT_EQ(*o.at(1, 3, 3), 220);  // U
  EXPECT_EQ(*o.at(2, 3, 3), 30);   // V
}

TEST_F(FrameTransform, FourTwoTwoIntoFourByteSetsEveryAlphaByte) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(8, 18, 6);
  Fill(in.get(), 128);
  for (LONG h : {6L, 12L}) {  // converted, and resized on the way
    t_->SetVideoFormat(MakeFormat(64, 18, h).get());
    ComPtr<IUnknown> bgra = Run(in.get());
    const View o = Look(bgra.get());
    for (LONG r = 0; r < o.h; ++r)
      for (LONG x = 0; x < o.w; ++x) ASSERT_EQ(o.at(0, 4 * x + 3, r)[0], 255) << x << "," << r;
  }
}

// Same-size conversions follow the row routines; a bottom-up source is flipped on the way.
TEST_F(FrameTransform, ConversionsFollowTheRowRoutines) {
  std::mt19937 rng(3);
  for (LONG cs : {LONG{512}, static_cast<LONG>(0x80000200u), LONG{64}, static_cast<LONG>(0x80000040u)})
    for (LONG w : {32L, 33L}) {
      const LONG h = 9;
      ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(cs, w, h);
      const View v = Look(in.get());
      const int bpp = (cs & 0xFFFF) == 512 ? 3 : 4;
      for (LONG r = 0; r < h; ++r)
        for (LONG x = 0; x < w * bpp; ++x) *v.at(0, x, r) = static_cast<BYTE>(rng());
      t_->SetVideoFormat(MakeFormat(2, w, h).get());
      ComPtr<IUnknown> planar = Run(in.get());
      const View o = Look(planar.get());
      std::vector<uint8_t> y(w * h), u((w / 2) * (h / 2)), vv((w / 2) * (h / 2));
      auto plain = bpp == 3 ? framekit::Bgr24ToPlanar420_Plain : framekit::Bgrx32ToPlanar420_Plain;
      framekit::ConvertRows(v.plane[0], v.stride[0], y.data(), u.data(), vv.data(), w, w / 2, w, h, cs < 0 ? 1 : 0,
                            plain, plain, bpp, framekit::ConvertDirection::PackedToPlanar);
      for (LONG r = 0; r < h; ++r) ASSERT_EQ(0, std::memcmp(o.at(0, 0, r), &y[r * w], w)) << cs << " row " << r;
      for (LONG r = 0; r < h / 2; ++r) {
        ASSERT_EQ(0, std::memcmp(o.at(1, 0, r), &u[r * (w / 2)], w / 2));
        ASSERT_EQ(0, std::memcmp(o.at(2, 0, r), &vv[r * (w / 2)], w / 2));
      }
    }
}

// The whole 4:2:0 -> B G R x frame, in one pass with the fourth bytes written as 255, is the
// frame the conversion routine of this processor makes with every fourth byte then set to 255:
// random frames of odd and even sizes, top-down and bottom-up output.
TEST_F(FrameTransform, OpaqueOutputIsTheConvertedFrameWithAlpha255) {
  framekit::CBaseTransform routines;
  routines.SelectRowRoutines(0);
  std::mt19937 rng(64);
  const LONG sizes[][2] = {{32, 8}, {33, 9}, {47, 5}, {1, 1}, {2, 3}, {130, 17}, {641, 7}};
  for (const auto& s : sizes)
    for (LONG out : {LONG{64}, static_cast<LONG>(0x80000040u)}) {
      const LONG w = s[0], h = s[1];
      ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(2, w, h);
      const View v = Look(in.get());
      for (LONG r = 0; r < h; ++r)
        for (LONG x = 0; x < w; ++x) *v.at(0, x, r) = static_cast<BYTE>(rng());
      for (int p = 1; p <= 2; ++p)
        for (LONG r = 0; r < h / 2; ++r)
          for (LONG x = 0; x < w / 2; ++x) *v.at(p, x, r) = static_cast<BYTE>(rng());
      t_->SetVideoFormat(MakeFormat(out, w, h).get());
      ComPtr<IUnknown> bgrx = Run(in.get());
      const View o = Look(bgrx.get());
      std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4, 0x11);
      framekit::ConvertRows(expected.data(), 4 * w, v.plane[0], v.plane[1], v.plane[2], v.stride[0], v.stride[1], w, h,
                            out < 0 ? 1 : 0, routines.Planar420ToBgrx32, framekit::Planar420ToBgrx32_Plain, 4,
                            framekit::ConvertDirection::PlanarToPacked);
      for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
      for (LONG r = 0; r < h; ++r)
        ASSERT_EQ(0, std::memcmp(o.at(0, 0, r), expected.data() + static_cast<size_t>(r) * 4 * w, 4 * w))
            << w << "x" << h << " out " << out << " row " << r;
    }
}

// The whole output frames of the paths the converter runs (scaling 4:2:0 in every resize mode,
// 4:2:0 into B G R x with and without scaling, B G R x into 4:2:0), on random frames of odd and
// even sizes, are the bytes the transform gave before its row kernels were made faster: each
// frame's hash was recorded from that build, and recorded again for cases 0 to 3, 8 and 12 once
// the last chroma column, which the resize of an odd chroma width had left unwritten, took the
// picture's last column. A mismatch prints the case's line with the hash this build gives.
TEST_F(FrameTransform, WholeFramesKeepTheirRecordedBytes) {
  struct Case {
    LONG from, w, h, to, dw, dh, mode;
    uint64_t hash;
  };
  const LONG bottomUpBgrx = static_cast<LONG>(0x80000040u);
  const Case cases[] = {
      {2, 1279, 719, 2, 640, 360, 0, 794437471264669472ull},
      {2, 1279, 719, 2, 640, 360, 1, 968825153069913993ull},
      {2, 1279, 719, 2, 640, 360, 2, 2079854260868936125ull},
      {2, 1279, 719, 2, 640, 360, 3, 9131339217704641437ull},
      {2, 1280, 720, 2, 640, 360, 1, 18014906689248322159ull},
      {2, 1920, 1080, 2, 640, 360, 1, 10315502676345557110ull},
      {2, 641, 359, 2, 321, 181, 1, 6179589117054144235ull},
      {2, 641, 359, 2, 321, 181, 2, 17799921723153780489ull},
      {2, 99, 57, 2, 160, 90, 1, 14764452030077839127ull},
      {2, 37, 23, 2, 20, 11, 1, 9760353912445430797ull},
      {2, 333, 187, 64, 333, 187, 1, 13048878277732959344ull},
      {2, 333, 187, bottomUpBgrx, 333, 187, 1, 10956609065228553334ull},
      {2, 1279, 719, 64, 640, 360, 1, 2598986767454953890ull},
      {64, 97, 55, 2, 48, 27, 1, 3630687927861434776ull},
      {64, 1280, 720, 2, 1280, 720, 1, 5834393522836205680ull},
      {512, 101, 61, 2, 101, 61, 1, 9320043960763907382ull},
  };
  auto bytesPerPixel = [](LONG cs) {
    const LONG code = cs & 0x7FFFFFFF;
    return code == 64 ? 4 : code == 512 ? 3 : 1;
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(c.from, c.w, c.h);
    const View v = Look(in.get());
    std::mt19937 rng(static_cast<uint32_t>(n + 1));
    const bool planar = c.from == 2;
    for (int p = 0; p < (planar ? 3 : 1); ++p) {
      const LONG rows = p ? c.h / 2 : c.h, bytes = p ? c.w / 2 : c.w * bytesPerPixel(c.from);
      for (LONG r = 0; r < rows; ++r)
        for (LONG x = 0; x < bytes; ++x) *v.at(p, x, r) = static_cast<BYTE>(rng());
    }
    t_->put_ResizeMode(c.mode);
    t_->SetVideoFormat(MakeFormat(c.to, c.dw, c.dh).get());
    ComPtr<IUnknown> out = Run(in.get());
    ASSERT_TRUE(out) << n;
    const View o = Look(out.get());
    ASSERT_EQ(o.w, c.dw);
    ASSERT_EQ(o.h, c.dh);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the rows of every plane, top down
    const bool planarOut = (c.to & 0x7FFFFFFF) == 2;
    for (int p = 0; p < (planarOut ? 3 : 1); ++p) {
      const LONG rows = p ? c.dh / 2 : c.dh, bytes = p ? c.dw / 2 : c.dw * bytesPerPixel(c.to);
      for (LONG r = 0; r < rows; ++r)
        for (LONG x = 0; x < bytes; ++x) hash = (hash ^ *o.at(p, x, r)) * 1099511628211ull;
    }
    EXPECT_EQ(hash, c.hash) << "case " << n << ", recorded as: {" << c.from << ", " << c.w << ", " << c.h << ", "
                            << c.to << ", " << c.dw << ", " << c.dh << ", " << c.mode << ", " << hash << "ull},";
  }
}

// Odd source sizes scaled in 4:2:0 and 4:2:2, in every resize mode: every byte of the output
// is written, the uniform picture's bytes over the scaled picture (whose last chroma column and
// row, or last pixel pair, the resize of the even part alone would leave out) and the border
// colour around it. Rectangles are in luma pixels; a crop that enlarges one side only is
// scaled too when area averaging is asked.
TEST_F(FrameTransform, OddSizesFillTheWholeFrame) {
  struct Case {
    LONG w, h, dw, dh;
    LONG px, py, pw, ph;  // the picture, for 4:2:0
    LONG qy, qh;          // its rows for 4:2:2 where they differ (qh 0: the same)
    LONG aspect = 0;      // 1: source 4:3 into 16:9, cropped to fill
  };
  const Case cases[] = {
      {99, 57, 198, 114, 0, 0, 198, 114, 0, 0},  // exact fit, no border
      {99, 56, 198, 112, 0, 0, 198, 112, 0, 0},
      {100, 57, 200, 114, 0, 0, 200, 114, 0, 0},
      {99, 57, 198, 130, 0, 8, 198, 114, 0, 0},  // bands above and below
      {99, 57, 230, 114, 16, 0, 198, 114, 0, 0},  // bands left and right
      {99, 57, 199, 114, 0, 0, 198, 114, 0, 0},  // one border column
      {99, 57, 198, 115, 0, 0, 198, 114, 1, 113},  // one border row (4:2:2: centred, half a row each side)
      {99, 57, 40, 30, 0, 4, 40, 22, 0, 0},      // reduced
      {99, 57, 160, 90, 2, 0, 156, 90, 0, 0},
      {72, 56, 72, 56, 0, 0, 72, 56, 0, 0, 1},  // factors 1 and 4/3
  };
  const BYTE Y = 100, U = 50, V = 200, bY = 76, bU = 85, bV = 255;  // border: red
  t_->put_DstBorderGrayScale(0x0000FF);
  for (const Case& c : cases)
    for (LONG cs : {2L, 8L})
      for (LONG mode = 0; mode < 4; ++mode) {
        const bool planar = cs == 2;
        ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(cs, c.w, c.h, c.aspect ? 4 : 0, c.aspect ? 3 : 0);
        const View v = Look(in.get());
        if (planar) {
          Fill(in.get(), Y, U, V);
        } else {
          for (LONG r = 0; r < c.h; ++r)
            for (LONG x = 0; x < c.w; ++x) *v.at(0, 2 * x, r) = Y, *v.at(0, 2 * x + 1, r) = x % 2 ? V : U;
        }
        ComPtr<IUnknown> out =
            RunInto(in.get(), mode, c.aspect ? 100 : 0, cs, c.dw, c.dh, c.aspect ? 16 : 0, c.aspect ? 9 : 0);
        ASSERT_TRUE(out);
        const View o = Look(out.get());
        ASSERT_EQ(o.w, c.dw);
        ASSERT_EQ(o.h, c.dh);
        const LONG py = planar || !c.qh ? c.py : c.qy, ph = planar || !c.qh ? c.ph : c.qh;
        auto inPicture = [&](LONG x, LONG r, LONG sub) {
          return x >= c.px / sub && x < (c.px + c.pw) / sub && r >= py / sub && r < (py + ph) / sub;
        };
        const std::string what = std::to_string(cs) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " +
                                 std::to_string(c.dw) + "x" + std::to_string(c.dh) + " mode " + std::to_string(mode);
        if (planar) {
          for (int p = 0; p < 3; ++p) {
            const LONG sub = p ? 2 : 1;
            const BYTE pic[3] = {Y, U, V}, bor[3] = {bY, bU, bV};
            for (LONG r = 0; r < c.dh / sub; ++r)
              for (LONG x = 0; x < c.dw / sub; ++x)
                ASSERT_EQ(*o.at(p, x, r), inPicture(x, r, sub) ? pic[p] : bor[p])
                    << what << ": plane " << p << " at " << x << "," << r;
          }
        } else {
          for (LONG r = 0; r < c.dh; ++r)
            for (LONG x = 0; x < c.dw; ++x) {
              const bool pic = inPicture(x & ~1, r, 1);
              ASSERT_EQ(*o.at(0, 2 * x, r), pic ? Y : bY) << what << ": Y at " << x << "," << r;
              ASSERT_EQ(*o.at(0, 2 * x + 1, r), x % 2 ? (pic ? V : bV) : (pic ? U : bU))
                  << what << ": chroma at " << x << "," << r;
            }
        }
      }
}

// On random pictures of odd sizes, the output holds the resampler's own bytes wherever the
// resampler writes (found by resizing twice, onto zeros and onto 255s), and the nearest of
// them, column first, in the rest of the picture.
TEST_F(FrameTransform, OddSizesKeepTheResamplersBytes) {
  ResamplerDetectProcessor();  // as the library does
  struct Case {
    LONG cs, w, h, dw, dh, mode;
  };
  const Case cases[] = {{2, 99, 57, 160, 90, 1}, {2, 99, 57, 40, 30, 2}, {2, 101, 61, 64, 48, 0},
                        {8, 99, 57, 160, 90, 1}, {8, 99, 57, 40, 30, 2}, {8, 101, 61, 198, 100, 3}};
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.cs) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " +
                             std::to_string(c.dw) + "x" + std::to_string(c.dh);
    const bool planar = c.cs == 2;
    ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(c.cs, c.w, c.h);
    const View v = Look(in.get());
    for (int p = 0; p < (planar ? 3 : 1); ++p)
      for (LONG r = 0; r < (p ? c.h / 2 : c.h); ++r)
        for (LONG x = 0; x < (planar ? (p ? c.w / 2 : c.w) : 2 * c.w); ++x) *v.at(p, x, r) = static_cast<BYTE>(rng());
    t_->put_ResizeMode(c.mode);
    t_->SetVideoFormat(MakeFormat(c.cs, c.dw, c.dh).get());
    ComPtr<IUnknown> out = Run(in.get());
    ASSERT_TRUE(out);
    const View o = Look(out.get());
    framekit::ScaleResult scale;
    ASSERT_TRUE(framekit::ComputeScale({c.w, c.h, 0, 0, c.dw, c.dh, 0, 0, 0}, &scale));
    const double fx = scale.xScale, fy = scale.yScale;
    const int32_t interp = c.mode == 3 && (c.dw > c.w || c.dh > c.h) ? 4 : (c.mode == 3 ? 8 : 1 << c.mode);
    // One plane (or the pixel pairs): the window, and the resampler's bytes onto two fills.
    struct Plane {
      int p, bytes;  // plane, bytes per pixel
      LONG winX, winY, winW, winH;
      std::vector<uint8_t> a, b;
    };
    std::vector<Plane> planes;
    if (planar) {
      const framekit::ResizeLayout l = framekit::PlanarResizeLayout(c.w, c.h, c.dw, c.dh, fx, fy);
      for (int p = 0; p < 3; ++p) {
        const int s = p ? 2 : 1;
        Plane pl{p, 1, l.dstX / s, l.dstY / s, l.dstWidth / s, l.dstHeight / s, {}, {}};
        const int32_t sx = l.srcX / s, sy = l.srcY / s, sw = (p ? c.w / 2 : c.w) - sx, sh = (p ? c.h / 2 : c.h) - sy;
        for (auto* buf : {&pl.a, &pl.b}) {
          buf->assign(static_cast<size_t>(pl.winW) * pl.winH, buf == &pl.a ? 0 : 255);
          ResizePlane(v.at(p, sx, sy), sw, sh, v.stride[p], ResamplerRoi{0, 0, sw, sh}, buf->data(), pl.winW,
                      pl.winW, pl.winH, fx, fy, interp);
        }
        planes.push_back(std::move(pl));
      }
    } else {
      const framekit::PixelRect pic =
          framekit::CenteredPictureRect(c.w / 2.0, c.h, c.dw / 2, c.dh, fx, fy, c.w / 4.0, c.h / 2.0);
      Plane pl{0, 4, pic.x, pic.y, pic.width, pic.height, {}, {}};
      for (auto* buf : {&pl.a, &pl.b}) {
        std::vector<uint8_t> whole(static_cast<size_t>(c.dw / 2) * 4 * c.dh, buf == &pl.a ? 0 : 255);
        ResizeCentered4ch(v.at(0, 0, 0), c.w / 2, c.h, v.stride[0], ResamplerRoi{0, 0, c.w / 2, c.h}, whole.data(),
                          c.dw / 2 * 4, c.dw / 2, c.dh, fx, fy, c.w / 4.0, c.h / 2.0, interp);
        buf->clear();
        for (LONG r = pic.y; r < pic.y + pic.height; ++r)
          buf->insert(buf->end(), whole.begin() + (r * (c.dw / 2) + pic.x) * 4,
                      whole.begin() + (r * (c.dw / 2) + pic.x + pic.width) * 4);
      }
      planes.push_back(std::move(pl));
    }
    for (const Plane& pl : planes) {
      ASSERT_GT(pl.winW, 0) << what;
      auto written = [&](LONG x, LONG r) {
        const size_t at = (static_cast<size_t>(r) * pl.winW + x) * pl.bytes;
        return std::memcmp(&pl.a[at], &pl.b[at], pl.bytes) == 0;
      };
      // The written part is a rectangle from the window's corner or, centred, inside it.
      LONG x0 = pl.winW, x1 = -1, y0 = pl.winH, y1 = -1;
      for (LONG r = 0; r < pl.winH; ++r)
        for (LONG x = 0; x < pl.winW; ++x)
          if (written(x, r)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, r), y1 = std::max(y1, r);
      ASSERT_GE(x1, 0) << what;
      for (LONG r = 0; r < pl.winH; ++r)
        for (LONG x = 0; x < pl.winW; ++x) {
          const LONG nx = std::clamp(x, x0, x1), ny = std::clamp(r, y0, y1);
          const uint8_t* want = &pl.a[(static_cast<size_t>(ny) * pl.winW + nx) * pl.bytes];
          const BYTE* got = o.at(pl.p, (pl.winX + x) * pl.bytes, pl.winY + r);
          ASSERT_EQ(0, std::memcmp(got, want, pl.bytes))
              << what << " plane " << pl.p << " at " << x << "," << r << " of the window; written " << x0 << ".." << x1
              << " x " << y0 << ".." << y1;
        }
    }
  }
}

TEST_F(FrameTransform, KeepEvenRowsDeinterlace) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(64, 4, 6, 0, 0, true);
  const View v = Look(in.get());
  for (LONG r = 0; r < 6; ++r) std::memset(v.at(0, 0, r), 10 * r + 10, 16);
  t_->put_DeinterlaceMethod(1);
  t_->SetVideoFormat(MakeFormat(64, 4, 6).get());
  ComPtr<IQXUncompressedVideoFrame> out = Run(in.get()).As<IQXUncompressedVideoFrame>();
  const View o = Look(out.get());
  EXPECT_EQ(*o.at(0, 0, 1), 10 / 2 + 30 / 2);
  EXPECT_EQ(*o.at(0, 0, 3), 30 / 2 + 50 / 2);
  EXPECT_EQ(*o.at(0, 0, 5), 60);  // the last pair is copied
  VARIANT_BOOL interlaced = VARIANT_TRUE;
  out->get_Interlaced(&interlaced);
  EXPECT_EQ(interlaced, VARIANT_FALSE);
}

// Every pair of the four formats through all four processing modes and every resize mode, with
// rows stored either way on both sides, even and odd sizes on either side, stretched, fitted and
// cropped: over a uniform picture and a border of another colour, each pixel of the output is
// the border colour exactly or the picture's colour (by the BT.601 studio-range formulas, within
// 3), the picture's pixels form one rectangle where the scaled picture lies, and the border is
// all the rest.
TEST_F(FrameTransform, EveryPathKeepsAUniformPicture) {
  // The picture: Y U V 100, 108, 160 in a 4:2:0 or 4:2:2 source, B G R 60, 80, 148 in an RGB
  // one (multiples of 4, which the blend of deinterlacing keeps); the other form by the formulas.
  const int sourceYuv[3] = {100, 108, 160}, sourceBgr[3] = {60, 80, 148};
  auto toBgr = [](const int* yuv, int* bgr) {
    const double y = 1.164 * (yuv[0] - 16), u = yuv[1] - 128, v = yuv[2] - 128;
    bgr[0] = static_cast<int>(std::lround(y + 2.018 * u));
    bgr[1] = static_cast<int>(std::lround(y - 0.391 * u - 0.813 * v));
    bgr[2] = static_cast<int>(std::lround(y + 1.596 * v));
  };
  auto toYuv = [](const int* bgr, int* yuv) {
    const double b = bgr[0], g = bgr[1], r = bgr[2];
    yuv[0] = static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    yuv[1] = static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    yuv[2] = static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
  };
  // The border: red, Y U V 76, 85, 255; saturated, so that every conversion of it gives 0, 0, 255.
  const int borderYuv[3] = {76, 85, 255}, borderBgr[3] = {0, 0, 255};
  t_->put_DstBorderGrayScale(0x0000FF);
  struct Size {
    LONG sw, sh, dw, dh;
    LONG crop = 0;        // CropScale
    bool aspect = false;  // source 4:3 into 16:9
  };
  const Size sizes[] = {
      {34, 12, 34, 12}, {34, 12, 20, 10}, {33, 11, 33, 11}, {33, 11, 19, 9}, {33, 11, 67, 23},
      {17, 9, 35, 18},  // one border column
      {17, 9, 34, 19},  // one border row (4:2:2: centred, the picture from an odd row)
      {17, 9, 35, 19},  {18, 10, 37, 21}, {41, 23, 21, 13},
      {16, 12, 33, 17, 0, true},    // fitted: bands left and right
      {16, 12, 33, 17, 100, true},  // cropped to fill
      {16, 12, 33, 17, 50, true},   // between the two
      {21, 15, 21, 15, 0, true},
  };
  auto bytesOf = [](LONG code) { return code == 2 || code == 4 ? 1 : code == 8 ? 2 : code == 512 ? 3 : 4; };
  int failures = 0;
  const LONG spaces[] = {2, 4, 8, 64, 512};
  for (const Size& z : sizes)
    for (LONG s : spaces)
      for (LONG d : spaces)
        for (bool interlaced : {false, true})
          for (int flips = 0; flips < 4; ++flips)
            for (LONG mode = 0; mode < 4; ++mode) {
              if (failures >= 20) return;  // enough to see the pattern
              if (mode > 0 && z.sw == z.dw && z.sh == z.dh && !z.aspect) continue;  // nothing is resized
              const LONG scs = flips & 1 ? static_cast<LONG>(0x80000000u | s) : s;
              const LONG dcs = flips & 2 ? static_cast<LONG>(0x80000000u | d) : d;
              ComPtr<IQXUncompressedVideoFrame> in =
                  MakeFrame(scs, z.sw, z.sh, z.aspect ? 4 : 0, z.aspect ? 3 : 0, interlaced);
              const View v = Look(in.get());
              const bool yuvIn = s == 2 || s == 4 || s == 8;
              int pictureYuv[3], pictureBgr[3];
              std::copy_n(yuvIn ? sourceYuv : sourceBgr, 3, yuvIn ? pictureYuv : pictureBgr);
              yuvIn ? toBgr(pictureYuv, pictureBgr) : toYuv(pictureBgr, pictureYuv);
              if (s == 2) Fill(in.get(), pictureYuv[0], pictureYuv[1], pictureYuv[2]);
              else if (s == 4) Fill(in.get(), pictureYuv[0], pictureYuv[2], pictureYuv[1]);
              else
                for (LONG r = 0; r < z.sh; ++r)
                  for (LONG x = 0; x < z.sw; ++x) {
                    BYTE* p = v.at(0, x * bytesOf(s), r);
                    if (s == 8) p[0] = pictureYuv[0], p[1] = pictureYuv[x % 2 ? 2 : 1];
                    else p[0] = sourceBgr[0], p[1] = sourceBgr[1], p[2] = sourceBgr[2];
                  }
              ComPtr<IUnknown> out =
                  RunInto(in.get(), mode, z.crop, dcs, z.dw, z.dh, z.aspect ? 16 : 0, z.aspect ? 9 : 0);
              ASSERT_TRUE(out);
              const View o = Look(out.get());
              ASSERT_EQ(o.w, z.dw);
              ASSERT_EQ(o.h, z.dh);
              // 0 border, 1 picture, 2 neither, per pixel; for 4:2:0 by its Y, with the chroma
              // samples checked against the class of their blocks.
              const bool yuvOut = d == 2 || d == 4 || d == 8;
              const int* bor = yuvOut ? borderYuv : borderBgr;
              const int* pic = yuvOut ? pictureYuv : pictureBgr;
              auto classOf = [&](const int* got, int n) {
                bool isBorder = true, isPicture = true;
                for (int i = 0; i < n; ++i) {
                  if (got[i] < 0) continue;  // not in this format
                  isBorder = isBorder && got[i] == bor[i];
                  isPicture = isPicture && std::abs(got[i] - pic[i]) <= 3;
                }
                return isBorder ? 0 : isPicture ? 1 : 2;
              };
              std::vector<int> cls(static_cast<size_t>(z.dw) * z.dh);
              for (LONG r = 0; r < z.dh; ++r)
                for (LONG x = 0; x < z.dw; ++x) {
                  int got[3] = {-1, -1, -1};
                  const BYTE* p = o.at(0, x * bytesOf(d), r);
                  if (d == 2 || d == 4) {
                    got[0] = p[0];
                  } else if (d == 8) {
                    got[0] = p[0];
                    got[x % 2 ? 2 : 1] = p[1];
                  } else {
                    got[0] = p[0], got[1] = p[1], got[2] = p[2];
                  }
                  cls[static_cast<size_t>(r) * z.dw + x] = classOf(got, 3);
                }
              std::string fault;
              auto where = [&](const char* what, LONG x, LONG r) {
                if (fault.empty()) {
                  const BYTE* p = o.at(0, x * bytesOf(d), r);
                  fault = std::string(what) + " at " + std::to_string(x) + "," + std::to_string(r) + " bytes " +
                          std::to_string(p[0]) + "," + std::to_string(bytesOf(d) > 1 ? p[1] : -1) + "," +
                          std::to_string(bytesOf(d) > 2 ? p[2] : -1);
                }
              };
              LONG x0 = z.dw, x1 = 0, y0 = z.dh, y1 = 0;
              for (LONG r = 0; r < z.dh; ++r)
                for (LONG x = 0; x < z.dw; ++x) {
                  const int c = cls[static_cast<size_t>(r) * z.dw + x];
                  if (c == 2) where("neither border nor picture", x, r);
                  if (c == 1)
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, r), y1 = std::max(y1, r + 1);
                }
              for (LONG r = 0; r < z.dh; ++r)
                for (LONG x = 0; x < z.dw; ++x) {
                  const bool inside = x >= x0 && x < x1 && r >= y0 && r < y1;
                  if (cls[static_cast<size_t>(r) * z.dw + x] != (inside ? 1 : 0)) where("not one rectangle", x, r);
                }
              if (d == 2 || d == 4)
                for (int p = 1; p <= 2; ++p)
                  for (LONG r = 0; r < z.dh / 2; ++r)
                    for (LONG x = 0; x < z.dw / 2; ++x) {
                      const int k = (d == 4) == (p == 1) ? 2 : 1;  // U or V
                      const int c = cls[static_cast<size_t>(2 * r) * z.dw + 2 * x];
                      for (LONG dy = 0; dy < 2; ++dy)
                        for (LONG dx = 0; dx < 2; ++dx)
                          if (cls[static_cast<size_t>(2 * r + dy) * z.dw + 2 * x + dx] != c)
                            where("block of two classes", 2 * x, 2 * r);
                      const int got = *o.at(p, x, r);
                      if (c == 0 ? got != borderYuv[k] : std::abs(got - pictureYuv[k]) > 3) where("chroma", x, r);
                    }
              if (d == 64)
                for (LONG r = 0; r < z.dh && s != 64; ++r)
                  for (LONG x = 0; x < z.dw; ++x)
                    if (*o.at(0, 4 * x + 3, r) != 255) where("alpha", x, r);
              // Where the scaled picture lies, within the rounding of 4:2:0 sizes and offsets to
              // even numbers.
              framekit::ScaleResult scale;
              ASSERT_TRUE(framekit::ComputeScale({z.sw, z.sh, z.aspect ? 4 : 0, z.aspect ? 3 : 0, z.dw, z.dh,
                                                  z.aspect ? 16 : 0, z.aspect ? 9 : 0, z.crop},
                                                 &scale));
              const double pw = z.sw * scale.xScale, ph = z.sh * scale.yScale;
              const double ex0 = std::max(0.0, (z.dw - pw) / 2), ey0 = std::max(0.0, (z.dh - ph) / 2);
              const double ex1 = std::min<double>(z.dw, ex0 + pw), ey1 = std::min<double>(z.dh, ey0 + ph);
              const bool fits = std::abs(x0 - ex0) <= 5 && std::abs(x1 - ex1) <= 5 && std::abs(y0 - ey0) <= 5 &&
                                std::abs(y1 - ey1) <= 5;
              if (fault.empty() && !fits)
                fault = "picture " + std::to_string(x0) + ".." + std::to_string(x1) + " x " + std::to_string(y0) +
                        ".." + std::to_string(y1);
              if (!fault.empty()) {
                ++failures;
                ADD_FAILURE() << s << "->" << d << " " << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh
                              << " crop " << z.crop << " i" << interlaced << " flips " << flips << " mode " << mode
                              << ": " << fault;
              }
            }
}

TEST_F(FrameTransform, LargeDownscaleOfPlanarFrames) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(2, 1920, 1080);
  Fill(in.get(), 90, 100, 110);
  for (LONG mode = 0; mode < 4; ++mode) {
    t_->put_ResizeMode(mode);
    t_->SetVideoFormat(MakeFormat(2, 640, 360).get());
    ComPtr<IUnknown> reduced = Run(in.get());
    const View o = Look(reduced.get());
    EXPECT_EQ(*o.at(0, 0, 0), 90);
    EXPECT_EQ(*o.at(0, 639, 359), 90);
    EXPECT_EQ(*o.at(1, 319, 179), 100);
    EXPECT_EQ(*o.at(2, 0, 0), 110);
  }
}

// Refusals: no input, no frame, a frame whose buffer is missing.
TEST_F(FrameTransform, RefusesWhatItCannotRead) {
  ComPtr<IUnknown> out;
  EXPECT_EQ(t_->TransformFrame(nullptr, out.put()), 7);
  ComPtr<IQXVideoFormat> format = MakeFormat(64, 8, 8);
  EXPECT_EQ(t_->TransformFrame(format.get(), out.put()), 7);
  EXPECT_FALSE(out);
  t_->SetVideoFormat(MakeFormat(64, 16, 16).get());
  ComPtr<IQXUncompressedVideoFrame> bare;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &bare), S_OK);
  bare->put_ColorSpace(512);
  bare->put_Width(8);
  bare->put_Height(8);
  bare->SetDefaultStrides();
  EXPECT_EQ(t_->TransformFrame(bare.get(), out.put()), 7);
  EXPECT_FALSE(out);
  // Then a good frame still works.
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(64, 8, 8);
  EXPECT_EQ(t_->TransformFrame(in.get(), out.put()), S_OK);
  EXPECT_TRUE(out);
}

// A frame whose description promises more rows than its own buffer holds (its height raised
// after the buffer was sized) is refused, as is a destination whose rows are too long to be
// counted in 32 bits (4 x 2^30 bytes wraps to a stride of 0): nothing is read or written past
// a buffer.
TEST_F(FrameTransform, RowsPastTheBufferAreRefused) {
  for (LONG cs : {LONG{2}, LONG{8}, LONG{64}, LONG{512}}) {
    ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(cs, 4, 4);
    in->put_Height(64);
    t_->SetVideoFormat(MakeFormat(cs == 64 ? 2 : 64, 4, 64).get());
    ComPtr<IUnknown> out;
    EXPECT_EQ(t_->TransformFrame(in.get(), out.put()), 7) << cs;
    EXPECT_FALSE(out) << cs;
  }
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(64, 4, 4);
  for (LONG cs : {LONG{64}, static_cast<LONG>(0x80000040u), LONG{128}}) {
    t_->SetVideoFormat(MakeFormat(cs, 0x40000000, 1).get());
    ComPtr<IUnknown> out;
    EXPECT_EQ(t_->TransformFrame(in.get(), out.put()), 2) << cs;
    EXPECT_FALSE(out) << cs;
  }
}

// Aspect numbers far apart scale the picture past the 32-bit range: filled (crop 100) it is
// cropped to its middle, so a uniform picture gives a uniform frame; fitted (crop 0) it shrinks
// to nothing and the frame is all border. Every resizing format, with and without a row flip.
TEST_F(FrameTransform, ExtremeAspectsStillFillTheWholeFrame) {
  struct Format {
    LONG cs;
    std::vector<BYTE> picture, border;  // plane bytes: packed pixel, or Y, U, V
  };
  const Format formats[] = {{2, {81, 90, 239}, {0, 128, 128}},
                            {8, {81, 90, 81, 239}, {0, 128, 0, 128}},
                            {64, {0, 0, 255, 255}, {0, 0, 0, 255}},
                            {512, {0, 0, 255}, {0, 0, 0}}};
  const LONG aspects[][4] = {{1, 1000000, 1000000, 1}, {1000000, 1, 1, 1000000}, {1, 0x7FFFFFFF, 0x7FFFFFFF, 1}};
  for (const Format& f : formats)
    for (const auto& a : aspects)
      for (LONG crop : {LONG{0}, LONG{100}})
        for (LONG bottomUp : {LONG{0}, static_cast<LONG>(0x80000000u)}) {
          ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(f.cs, 16, 16, a[0], a[1]);
          const bool planar = f.cs == 2;
          // Packed rows repeat the pixel (a pixel pair for 4:2:2).
          const size_t unit = planar ? 1 : f.picture.size();
          const LONG rowBytes = planar ? 16 : 16 * (f.cs == 8 ? 2 : static_cast<LONG>(unit));
          if (planar) {
            Fill(in.get(), f.picture[0], f.picture[1], f.picture[2]);
          } else {
            const View v = Look(in.get());
            for (LONG r = 0; r < 16; ++r)
              for (LONG x = 0; x < rowBytes; x += static_cast<LONG>(unit)) std::memcpy(v.at(0, x, r), f.picture.data(), unit);
          }
          t_->put_CropScale(crop);
          t_->SetVideoFormat(MakeFormat(f.cs | bottomUp, 16, 16, a[2], a[3]).get());
          ComPtr<IUnknown> out = Run(in.get());
          ASSERT_TRUE(out);
          const View o = Look(out.get());
          const std::vector<BYTE>& want = crop ? f.picture : f.border;
          bool same = true;
          for (LONG r = 0; r < 16; ++r)
            for (LONG x = 0; x < rowBytes; x += static_cast<LONG>(unit))
              same = same && std::memcmp(o.at(0, x, r), want.data(), unit) == 0;
          for (int p = 1; planar && p <= 2; ++p)
            for (LONG r = 0; r < 8; ++r)
              for (LONG x = 0; x < 8; ++x) same = same && *o.at(p, x, r) == want[p];
          EXPECT_TRUE(same) << f.cs << " aspects " << a[0] << ":" << a[1] << " into " << a[2] << ":" << a[3]
                            << " crop " << crop << " bottom-up " << (bottomUp != 0);
        }
}

// Sizes of 0: no destination yet (0 x 0 of colour space 0) or a 0 x 0 destination answers a new,
// empty frame of that description with the input's timing; a real destination over a 0 x 0
// source is all border. A good frame afterwards is scaled as usual.
TEST_F(FrameTransform, EmptySizesGiveEmptyFrames) {
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(64, 8, 8);
  in->put_TimeStamp(1.5);
  in->put_IsDiscontinuity(VARIANT_TRUE);
  struct Case {
    LONG destCs, destW, destH;  // destCs -1: no SetVideoFormat
  };
  for (const Case& c : {Case{-1, 0, 0}, Case{64, 0, 0}, Case{2, 0, 8}, Case{512, 8, 0}}) {
    if (c.destCs >= 0) t_->SetVideoFormat(MakeFormat(c.destCs, c.destW, c.destH).get());
    ComPtr<IUnknown> out = Run(in.get());
    ASSERT_TRUE(out) << c.destCs;
    EXPECT_NE(out.get(), static_cast<IUnknown*>(in.get()));
    const View v = Look(out.get());
    EXPECT_EQ(v.cs, c.destCs < 0 ? 0 : c.destCs);
    EXPECT_EQ(v.w, c.destW);
    EXPECT_EQ(v.h, c.destH);
    EXPECT_EQ(v.plane[0], nullptr);
    ComPtr<IQXUncompressedVideoFrame> f;
    out->QueryInterface(IID_IQXUncompressedVideoFrame, f.put_void());
    double ts = 0;
    VARIANT_BOOL disc = VARIANT_FALSE;
    f->get_TimeStamp(&ts);
    f->get_IsDiscontinuity(&disc);
    EXPECT_EQ(ts, 1.5);
    EXPECT_EQ(disc, VARIANT_TRUE);
  }
  t_->put_DstBorderGrayScale(0x0000FF);  // red: Y 76, U 85, V 255
  t_->SetVideoFormat(MakeFormat(2, 16, 16).get());
  for (const LONG srcCs : {2, 64}) {
    ComPtr<IQXUncompressedVideoFrame> empty = MakeFrame(srcCs, 0, 0);
    ComPtr<IUnknown> out = Run(empty.get());
    ASSERT_TRUE(out);
    const View v = Look(out.get());
    ASSERT_NE(v.plane[0], nullptr);
    EXPECT_EQ(v.w, 16);
    for (LONG r = 0; r < 16; ++r)
      for (LONG x = 0; x < 16; ++x) ASSERT_EQ(*v.at(0, x, r), 76) << x << "," << r;
    EXPECT_EQ(*v.at(1, 7, 7), 85);
    EXPECT_EQ(*v.at(2, 7, 7), 255);
  }
  t_->SetVideoFormat(MakeFormat(64, 4, 4).get());
  ComPtr<IUnknown> out = Run(MakeFrame(2, 0, 6).get());
  const View x = Look(out.get());
  ASSERT_NE(x.plane[0], nullptr);
  const BYTE* last = x.at(0, 3 * 4, 3);  // B G R A of the last pixel
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(last[2], 255);
  EXPECT_EQ(last[3], 255);  // opaque
  Fill(in.get(), 7);
  out = Run(in.get());
  const View good = Look(out.get());
  ASSERT_NE(good.plane[0], nullptr);
  EXPECT_EQ(good.w, 4);
}

// A pair without a processing path gives a defined frame: the border colour, or zero bytes.
TEST_F(FrameTransform, PairsWithoutAPathGiveDefinedFrames) {
  t_->put_DstBorderGrayScale(0x112233);
  ComPtr<IQXUncompressedVideoFrame> in = MakeFrame(16, 8, 4);
  t_->SetVideoFormat(MakeFormat(64, 8, 4).get());
  ComPtr<IUnknown> bgrxWithoutPath = Run(in.get());
  View o = Look(bgrxWithoutPath.get());
  for (LONG r = 0; r < 4; ++r)
    for (LONG x = 0; x < 8; ++x) {
      const BYTE* p = o.at(0, 4 * x, r);
      EXPECT_EQ(p[0], 0x11);
      EXPECT_EQ(p[1], 0x22);
      EXPECT_EQ(p[2], 0x33);
      EXPECT_EQ(p[3], 255);
    }
  ComPtr<IQXUncompressedVideoFrame> rgb = MakeFrame(64, 8, 4);
  Fill(rgb.get(), 77);
  t_->SetVideoFormat(MakeFormat(16, 8, 4).get());
  ComPtr<IUnknown> code16WithoutPath = Run(rgb.get());
  o = Look(code16WithoutPath.get());
  for (LONG r = 0; r < 4; ++r)
    for (LONG x = 0; x < 16; ++x) EXPECT_EQ(*o.at(0, x, r), 0);
}

// ---- automation -------------------------------------------------------------------------------
TEST_F(FrameTransform, DispatchNamesAndCounts) {
  ComPtr<IDispatch> d = t_.As<IDispatch>();
  ASSERT_TRUE(d);
  char16_t transform[] = u"transformframe", pval[] = u"PVAL", bogus[] = u"Bogus";
  LPOLESTR names[2] = {transform, bogus};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 204009);
  names[0] = pval;
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 0);
  names[0] = transform;
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 204009);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(d->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(d->GetTypeInfo(0, 0, &info), S_OK);
  if (info) info->Release();
  UINT count = 0;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  qxcom::Variant arg, result;
  arg.vt = VT_I4;
  arg.lVal = 2;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(204002, GUID_NULL, 0, DISPATCH_PROPERTYGET, &one, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(d->Invoke(204002, GUID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr),
            DISP_E_BADVARTYPE);
  EXPECT_EQ(d->Invoke(209999, GUID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  VARIANT three[3];
  for (VARIANT& v : three) VariantInit(&v);
  DISPPARAMS tooMany{three, nullptr, 3, 0};
  EXPECT_EQ(d->Invoke(204007, GUID_NULL, 0, DISPATCH_METHOD, &tooMany, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);

  // Put through the property-put marker, get back as a 4-byte integer.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS putOne{&arg, &put, 1, 1};
  EXPECT_EQ(d->Invoke(204002, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &putOne, nullptr, nullptr, nullptr), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(d->Invoke(204002, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2);
  VariantClear(&result);
  t_->put_DstBorderGrayScale(0xFFFFFFFFu);
  EXPECT_EQ(d->Invoke(204006, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -1);
  VariantClear(&result);
  EXPECT_EQ(d->Invoke(204003, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);

  // A text that is no number: a type mismatch naming the argument.
  qxcom::Variant text;
  text.vt = VT_BSTR;
  text.bstrVal = qxcom::AllocBstrUtf8("abc");
  DISPPARAMS bad{&text, &put, 1, 1};
  UINT argErr = 99;
  EXPECT_EQ(d->Invoke(204005, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &bad, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  // A named argument whose position equals the argument count.
  DISPID named = 1;
  DISPPARAMS wrongName{&arg, &named, 1, 1};
  argErr = 99;
  EXPECT_EQ(d->Invoke(204001, GUID_NULL, 0, DISPATCH_METHOD, &wrongName, nullptr, nullptr, &argErr),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 0u);
  // The object's refusal passes through unchanged, with its out value in the result.
  qxcom::Variant nothing;
  nothing.vt = VT_UNKNOWN;
  nothing.punkVal = nullptr;
  DISPPARAMS frameArg{&nothing, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(204009, GUID_NULL, 0, DISPATCH_METHOD, &frameArg, &result, nullptr, nullptr), 7);
}

}  // namespace
}  // namespace fktest
