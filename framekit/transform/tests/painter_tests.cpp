// The frame painter's three modes, its placement and the colour-key conversion; the colour
// transform's curves.
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "frame_helpers.h"

namespace fktest {
namespace {

constexpr LONG kBottomUp = static_cast<LONG>(0x80000000u);

class Painter : public ProcessingTest {
 protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFramePainter, &p_), S_OK);
  }
  ComPtr<IQXVideoFramePainter> p_;
};

// A 4-byte picture whose pixel at column x has B = x.
ComPtr<IQXUncompressedVideoFrame> ColumnPicture(LONG cs, LONG w, LONG h) {
  ComPtr<IQXUncompressedVideoFrame> f = MakeFrame(cs, w, h);
  const View v = Look(f.get());
  for (LONG r = 0; r < h; ++r)
    for (LONG x = 0; x < w; ++x) {
      BYTE* p = v.at(0, 4 * x, r);
      p[0] = static_cast<BYTE>(x), p[1] = static_cast<BYTE>(r), p[2] = 9, p[3] = 1;
    }
  return f;
}

TEST_F(Painter, OpaqueAndMaskedWindowsOnFourBytePixels) {
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 40, 20);
  Fill(frame.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> pic = ColumnPicture(64, 30, 10);
  EXPECT_EQ(p_->DrawMasked(frame.get(), -10, 5, pic.get(), nullptr), 0);
  View f = Look(frame.get());
  EXPECT_EQ(f.at(0, 0, 5)[0], 10);   // picture column 10 at frame column 0
  EXPECT_EQ(f.at(0, 4 * 19, 14)[0], 29);
  EXPECT_EQ(f.at(0, 4 * 20, 5)[0], 0);  // right of the picture
  EXPECT_EQ(f.at(0, 0, 4)[0], 0);       // above it
  EXPECT_EQ(f.at(0, 0, 15)[0], 0);      // below it

  // Through a mask: 255 takes the picture, 0 keeps the frame, 128 over 0 and 255 gives 128.
  Fill(frame.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> white = MakeFrame(64, 30, 10);
  Fill(white.get(), 255);
  ComPtr<IQXUncompressedVideoFrame> mask = MakeFrame(2, 30, 10);
  const View m = Look(mask.get());
  for (LONG r = 0; r < 10; ++r)
    for (LONG x = 0; x < 30; ++x) *m.at(0, x, r) = x < 12 ? 255 : x < 20 ? 0 : 128;
  EXPECT_EQ(p_->DrawMasked(frame.get(), -10, 0, white.get(), mask.get()), 0);
  f = Look(frame.get());
  EXPECT_EQ(f.at(0, 4 * 1, 0)[0], 255);   // mask column 11
  EXPECT_EQ(f.at(0, 4 * 2, 0)[0], 0);     // mask column 12
  EXPECT_EQ(f.at(0, 4 * 10, 0)[1], 128);  // mask column 20
  EXPECT_EQ(f.at(0, 4 * 10, 0)[3], 0);    // the fourth byte is not blended

  // Only a mask's Y plane is read: one of the caller's own memory, without chroma planes, serves.
  Fill(frame.get(), 0);
  std::vector<BYTE> alpha(30 * 10, 255);
  ComPtr<IQXUncompressedVideoFrame> lumaOnly;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXUncompressedVideoFrame, &lumaOnly), S_OK);
  lumaOnly->put_ColorSpace(2);
  lumaOnly->put_Width(30);
  lumaOnly->put_Height(10);
  lumaOnly->put_Plane(0, alpha.data());
  lumaOnly->put_Stride(0, 30);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, white.get(), lumaOnly.get()), 0);
  EXPECT_EQ(Look(frame.get()).at(0, 4 * 29, 9)[2], 255);
  lumaOnly->put_Plane(0, nullptr);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, white.get(), lumaOnly.get()), 1);

  // A mask of another size: refused, nothing drawn.
  ComPtr<IQXUncompressedVideoFrame> small = MakeFrame(2, 29, 10);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, white.get(), small.get()), 1);
  // Nothing visible: 0; nothing to draw: 1.
  EXPECT_EQ(p_->DrawMasked(frame.get(), 40, 0, white.get(), nullptr), 0);
  EXPECT_EQ(p_->DrawMasked(frame.get(), -30, 0, white.get(), nullptr), 0);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(p_->DrawMaskedUnknown(frame.get(), 0, 0, nullptr, nullptr), 1);
  ComPtr<IQXUncompressedVideoFrame> zero = MakeFrame(64, 0, 10);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, zero.get(), nullptr), 1);
}

TEST_F(Painter, PackedFourTwoTwoMovesByPairs) {
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(8, 20, 4);
  Fill(frame.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> pic = MakeFrame(8, 10, 4);
  const View p = Look(pic.get());
  for (LONG r = 0; r < 4; ++r)
    for (LONG x = 0; x < 20; ++x) *p.at(0, x, r) = static_cast<BYTE>(x + 1);
  ComPtr<IQXUncompressedVideoFrame> mask = MakeFrame(2, 10, 4);
  Fill(mask.get(), 255);
  *Look(mask.get()).at(0, 2, 0) = 0;  // picture pixel 2 of row 0 stays out
  // L = -3 becomes -2: the windows shift by two pixels, the mask by two bytes.
  EXPECT_EQ(p_->DrawMasked(frame.get(), -3, 0, pic.get(), mask.get()), 0);
  const View f = Look(frame.get());
  EXPECT_EQ(*f.at(0, 0, 0), 0);  // pixel 2 masked out
  EXPECT_EQ(*f.at(0, 2, 0), 7);  // pixel 3: bytes 6, 7 of the picture row, plus one
  EXPECT_EQ(*f.at(0, 0, 1), 5);
  EXPECT_EQ(*f.at(0, 15, 1), 20);
  EXPECT_EQ(*f.at(0, 16, 1), 0);  // eight pixels drawn
}

TEST_F(Painter, PictureIsConvertedToTheFrameFormatFirst) {
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 8, 4);
  Fill(frame.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> pic = MakeFrame(512, 4, 2);
  Fill(pic.get(), 200);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 2, 1, pic.get(), nullptr), 0);
  const View f = Look(frame.get());
  EXPECT_EQ(f.at(0, 8, 1)[0], 200);
  EXPECT_EQ(f.at(0, 8 + 12, 2)[2], 200);
  EXPECT_EQ(f.at(0, 4, 1)[0], 0);
  // A planar picture onto a packed 4:2:2 frame.
  ComPtr<IQXUncompressedVideoFrame> q = MakeFrame(8, 8, 4);
  Fill(q.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> yuv = MakeFrame(2, 4, 2);
  Fill(yuv.get(), 100, 50, 150);
  EXPECT_EQ(p_->DrawMasked(q.get(), 4, 2, yuv.get(), nullptr), 0);
  const View qv = Look(q.get());
  EXPECT_EQ(*qv.at(0, 8, 2), 100);
  EXPECT_EQ(*qv.at(0, 9, 2), 50);
  EXPECT_EQ(*qv.at(0, 11, 3), 150);
  EXPECT_EQ(*qv.at(0, 7, 2), 0);
}

// On a frame stored bottom-up the picture's top row is at display row T, and a picture of the
// frame's height at T = 0 covers every row.
TEST_F(Painter, BottomUpFramesCountTheTopFromTheOtherEnd) {
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(kBottomUp | 64, 4, 8);
  ComPtr<IQXUncompressedVideoFrame> full = MakeFrame(kBottomUp | 64, 4, 8);
  Fill(full.get(), 50);
  Fill(frame.get(), 0);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, full.get(), nullptr), 0);
  View f = Look(frame.get());
  for (LONG r = 0; r < 8; ++r) EXPECT_EQ(f.at(0, 0, r)[0], 50) << r;

  // A top-down picture of three rows 1, 2, 3 at display rows 2..4: memory rows 5, 4, 3.
  Fill(frame.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> pic = MakeFrame(64, 4, 3);
  const View p = Look(pic.get());
  for (LONG r = 0; r < 3; ++r) std::memset(p.at(0, 0, r), r + 1, 16);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 2, pic.get(), nullptr), 0);
  f = Look(frame.get());
  EXPECT_EQ(f.at(0, 0, 5)[0], 1);
  EXPECT_EQ(f.at(0, 0, 4)[0], 2);
  EXPECT_EQ(f.at(0, 0, 3)[0], 3);
  EXPECT_EQ(f.at(0, 0, 6)[0], 0);
  EXPECT_EQ(f.at(0, 0, 2)[0], 0);
}

// Positions at the ends of the 32-bit range on a bottom-up frame lie outside it: nothing is
// drawn and the answer is 0, with no overflow on the way.
TEST_F(Painter, BottomUpPositionsAtTheLimitsDrawNothing) {
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(kBottomUp | 64, 4, 8);
  ComPtr<IQXUncompressedVideoFrame> pic = MakeFrame(kBottomUp | 64, 4, 3);
  Fill(pic.get(), 50);
  for (LONG top : {INT_MIN, INT_MIN + 1, -3, 8, INT_MAX - 1, INT_MAX}) {
    SCOPED_TRACE(top);
    Fill(frame.get(), 0);
    EXPECT_EQ(p_->DrawMasked(frame.get(), 0, top, pic.get(), nullptr), 0);
    EXPECT_EQ(p_->DrawColorKey(frame.get(), 0, top, pic.get(), 0x123456), 0);
    const View f = Look(frame.get());
    for (LONG r = 0; r < 8; ++r) EXPECT_EQ(f.at(0, 0, r)[0], 0) << r;
  }
}

TEST_F(Painter, ColourKeyLeavesKeyPixelsOut) {
  // 4-byte pixels: the key is B | G << 8 | R << 16.
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 4, 2);
  Fill(frame.get(), 7);
  ComPtr<IQXUncompressedVideoFrame> pic = MakeFrame(64, 4, 2);
  Fill(pic.get(), 200);
  BYTE* key = Look(pic.get()).at(0, 4, 0);
  key[0] = 1, key[1] = 2, key[2] = 3;
  EXPECT_EQ(p_->DrawColorKey(frame.get(), 0, 0, pic.get(), 0x030201), 0);
  View f = Look(frame.get());
  EXPECT_EQ(f.at(0, 4, 0)[0], 7);  // the key pixel
  EXPECT_EQ(f.at(0, 0, 0)[0], 200);
  EXPECT_EQ(f.at(0, 3, 0)[0], 7);  // the frame's fourth byte stays
  // A position left of or above the frame: nothing drawn.
  Fill(frame.get(), 7);
  EXPECT_EQ(p_->DrawColorKey(frame.get(), -1, 0, pic.get(), 0), 0);
  EXPECT_EQ(Look(frame.get()).at(0, 0, 0)[0], 7);

  // Packed 4:2:2: a pair with the key's chroma and one key Y is left out; others are copied.
  ComPtr<IQXUncompressedVideoFrame> q = MakeFrame(8, 4, 2);
  Fill(q.get(), 0);
  ComPtr<IQXUncompressedVideoFrame> qp = MakeFrame(8, 4, 2);
  const View qv = Look(qp.get());
  const BYTE pairs[2][8] = {{16, 128, 90, 128, 50, 60, 70, 80}, {16, 128, 16, 128, 16, 129, 16, 128}};
  for (int r = 0; r < 2; ++r) std::memcpy(qv.at(0, 0, r), pairs[r], 8);
  EXPECT_EQ(p_->DrawColorKey(q.get(), 0, 0, qp.get(), (16 << 16) | (128 << 8) | 128), 0);
  const View qf = Look(q.get());
  EXPECT_EQ(*qf.at(0, 0, 0), 0);   // key pair
  EXPECT_EQ(*qf.at(0, 4, 0), 50);  // other pair
  EXPECT_EQ(*qf.at(0, 0, 1), 0);
  EXPECT_EQ(*qf.at(0, 5, 1), 129);  // U differs from the key

  // Planar: a 2 x 2 block with the key's chroma and a key Y is left out.
  ComPtr<IQXUncompressedVideoFrame> pf = MakeFrame(2, 4, 2);
  Fill(pf.get(), 0, 0, 0);
  ComPtr<IQXUncompressedVideoFrame> pp = MakeFrame(2, 4, 2);
  Fill(pp.get(), 16, 128, 128);
  *Look(pp.get()).at(1, 1, 0) = 100;  // second block's U
  EXPECT_EQ(p_->DrawColorKey(pf.get(), 0, 0, pp.get(), (16 << 16) | (128 << 8) | 128), 0);
  const View pv = Look(pf.get());
  EXPECT_EQ(*pv.at(0, 0, 0), 0);
  EXPECT_EQ(*pv.at(0, 2, 0), 16);
  EXPECT_EQ(*pv.at(1, 1, 0), 100);
}

TEST_F(Painter, ColourKeyConversion) {
  LONG out = 0;
  EXPECT_EQ(p_->ConvetColorKey(64, 512, 0x123456, &out), S_OK);
  EXPECT_EQ(out, 0x123456);
  EXPECT_EQ(p_->ConvetColorKey(2, 8, 0x108080, &out), S_OK);
  EXPECT_EQ(out, 0x108080);
  // Pure red (R in bits 16-23 for RGB keys) into YUV: Y 81, U 90, V 239 after 4:2:0 and back.
  EXPECT_EQ(p_->ConvetColorKey(64, 8, 0xFF0000, &out), S_OK);
  EXPECT_EQ(out, (81 << 16) | (90 << 8) | 239);
  // Round trips stay within a few steps in every channel.
  for (LONG rgb : {0x000000, 0xFFFFFF, 0x808080, 0x20C040, 0x4080FF}) {
    LONG yuv = 0, back = 0;
    p_->ConvetColorKey(kBottomUp | 512, 2, rgb, &yuv);
    p_->ConvetColorKey(8, 64, yuv, &back);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR((back >> shift) & 0xFF, (rgb >> shift) & 0xFF, 4) << std::hex << rgb << " via " << yuv;
  }
}

TEST_F(Painter, DispatchRequiresFrames) {
  ComPtr<IDispatch> d = p_.As<IDispatch>();
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 4, 4), picture = MakeFrame(64, 4, 4);
  VARIANT args[5];
  for (VARIANT& v : args) VariantInit(&v);
  // Last-first: mask, picture, top, left, frame.
  args[0].vt = VT_DISPATCH, args[0].pdispVal = nullptr;
  args[1].vt = VT_DISPATCH, args[1].pdispVal = picture.get();
  args[2].vt = VT_I4, args[2].lVal = 0;
  args[3].vt = VT_I4, args[3].lVal = 0;
  args[4].vt = VT_DISPATCH, args[4].pdispVal = frame.get();
  DISPPARAMS params{args, nullptr, 5, 0};
  UINT argErr = 99;
  qxcom::Variant result;
  EXPECT_EQ(d->Invoke(209010, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  // The Unknown form takes a null mask and draws opaquely.
  EXPECT_EQ(d->Invoke(209020, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr), 0);
  // The key conversion delivers its key as a 4-byte integer.
  VARIANT keyArgs[3];
  for (VARIANT& v : keyArgs) VariantInit(&v), v.vt = VT_I4;
  keyArgs[0].lVal = 0x123456, keyArgs[1].lVal = 512, keyArgs[2].lVal = 64;
  DISPPARAMS keyParams{keyArgs, nullptr, 3, 0};
  EXPECT_EQ(d->Invoke(209100, GUID_NULL, 0, DISPATCH_METHOD, &keyParams, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0x123456);
}

// A YUV picture keyed onto an RGB frame: the key is converted on a 2 x 2 frame (plain row
// routines) and so must the picture be, else the columns a SIMD routine converts (whole steps
// of 16, with other fixed-point coefficients) miss the key by a step and are drawn.
TEST_F(Painter, YuvKeyOnAnRgbFrameLeavesEveryKeyPixelOut) {
  for (LONG pictureCs : {LONG{2}, LONG{8}})
    for (LONG frameCs : {LONG{64}, LONG{512}})
      for (LONG w : {LONG{16}, LONG{18}, LONG{40}}) {
        ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(frameCs, 40, 4), picture = MakeFrame(pictureCs, w, 4);
        Fill(frame.get(), 7);
        if (pictureCs == 2) {
          Fill(picture.get(), 0x80, 0x60, 0xA0);
        } else {
          const View v = Look(picture.get());
          const BYTE pair[4] = {0x80, 0x60, 0x80, 0xA0};
          for (LONG r = 0; r < 4; ++r)
            for (LONG x = 0; x < w; x += 2) std::memcpy(v.at(0, 2 * x, r), pair, 4);
        }
        EXPECT_EQ(p_->DrawColorKey(frame.get(), 0, 0, picture.get(), 0x8060A0), S_OK);
        const View o = Look(frame.get());
        const LONG bpp = frameCs == 64 ? 4 : 3;
        LONG drawn = 0;
        for (LONG r = 0; r < 4; ++r)
          for (LONG x = 0; x < 40 * bpp; ++x) drawn += *o.at(0, x, r) != 7;
        EXPECT_EQ(drawn, 0) << pictureCs << " on " << frameCs << ", width " << w;
      }
}

// A picture (or mask) that shares bytes with the frame, here the frame itself, is drawn as it
// was before the drawing began: the result is that of drawing an unshared copy of it.
TEST_F(Painter, DrawingAFrameOntoItselfReadsThePictureAsItWas) {
  for (LONG cs : {LONG{2}, LONG{8}, LONG{64}, LONG{512}})
    for (int mode : {0, 1, 2})  // opaque, through the frame as its own mask (planar), colour key
      for (const std::array<LONG, 2> at : {std::array<LONG, 2>{2, 2}, std::array<LONG, 2>{-2, -2}}) {
        if (mode == 1 && cs != 2) continue;
        if (mode == 2 && at[0] < 0) continue;
        ComPtr<IQXUncompressedVideoFrame> self = MakeFrame(cs, 16, 8), other = MakeFrame(cs, 16, 8),
                                          copy = MakeFrame(cs, 16, 8);
        const LONG rowBytes = cs == 2 ? 16 : 16 * (cs == 8 ? 2 : cs == 64 ? 4 : 3);
        for (IQXUncompressedVideoFrame* f : {self.get(), other.get(), copy.get()}) {
          const View v = Look(f);
          for (LONG r = 0; r < 8; ++r)
            for (LONG x = 0; x < rowBytes; ++x) *v.at(0, x, r) = static_cast<BYTE>(r * 31 + x * 7);
          for (int p = 1; cs == 2 && p <= 2; ++p)
            for (LONG r = 0; r < 4; ++r)
              for (LONG x = 0; x < 8; ++x) *v.at(p, x, r) = static_cast<BYTE>(r * 9 + x * 5 + p);
        }
        if (mode == 2) {
          EXPECT_EQ(p_->DrawColorKey(self.get(), at[0], at[1], self.get(), 0x10203), 0);
          EXPECT_EQ(p_->DrawColorKey(other.get(), at[0], at[1], copy.get(), 0x10203), 0);
        } else {
          EXPECT_EQ(p_->DrawMasked(self.get(), at[0], at[1], self.get(), mode ? self.get() : nullptr), 0);
          EXPECT_EQ(p_->DrawMasked(other.get(), at[0], at[1], copy.get(), mode ? copy.get() : nullptr), 0);
        }
        const View a = Look(self.get()), b = Look(other.get());
        bool same = true;
        for (LONG r = 0; r < 8; ++r) same = same && !std::memcmp(a.at(0, 0, r), b.at(0, 0, r), rowBytes);
        for (int p = 1; cs == 2 && p <= 2; ++p)
          for (LONG r = 0; r < 4; ++r) same = same && !std::memcmp(a.at(p, 0, r), b.at(p, 0, r), 8);
        EXPECT_TRUE(same) << cs << " mode " << mode << " at " << at[0] << ", " << at[1];
      }
}

// A frame or picture whose description promises more rows than its own buffer holds (its height
// raised after the buffer was sized) is refused with 1, and the colour transform leaves such a
// frame alone: nothing is read or written past a buffer.
TEST_F(Painter, RowsPastTheBufferAreRefused) {
  ComPtr<IQXVideoFrameColorTransform> color;
  ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFrameColorTransform, &color), S_OK);
  for (LONG cs : {LONG{2}, LONG{8}, LONG{64}, LONG{512}}) {
    ComPtr<IQXUncompressedVideoFrame> tall = MakeFrame(cs, 4, 4), big = MakeFrame(cs, 64, 64);
    Fill(tall.get(), 7, 7, 7);
    tall->put_Height(64);
    EXPECT_EQ(p_->DrawMasked(big.get(), 0, 0, tall.get(), nullptr), 1) << cs;
    EXPECT_EQ(p_->DrawMasked(tall.get(), 0, 0, big.get(), nullptr), 1) << cs;
    EXPECT_EQ(p_->DrawColorKey(tall.get(), 0, 0, big.get(), 0), 1) << cs;
    EXPECT_EQ(color->AdjustBrightness(tall.get(), 10), S_OK) << cs;
    EXPECT_EQ(*Look(tall.get()).at(0, 0, 0), 7) << cs;
  }
  ComPtr<IQXUncompressedVideoFrame> frame = MakeFrame(64, 8, 8), picture = MakeFrame(64, 4, 4),
                                    mask = MakeFrame(2, 4, 4);
  mask->put_Height(64);
  picture->put_Height(64);
  EXPECT_EQ(p_->DrawMasked(frame.get(), 0, 0, picture.get(), mask.get()), 1);
}

// ---- colour transform -------------------------------------------------------------------------
class ColorTransform : public ProcessingTest {
 protected:
  void SetUp() override {
    ProcessingTest::SetUp();
    ASSERT_EQ(qxcom::CreateInstance(CLSID_CQXVideoFrameColorTransform, &c_), S_OK);
  }
  // Maps the bytes 0..255 through an adjustment (a 256 x 1 planar frame's Y plane).
  std::vector<int> Curve(HRESULT (IQXVideoFrameColorTransform::*fn)(IQXUncompressedVideoFrame*, LONG), LONG level) {
    ComPtr<IQXUncompressedVideoFrame> f = MakeFrame(2, 256, 2);
    const View v = Look(f.get());
    for (int i = 0; i < 256; ++i) *v.at(0, i, 0) = static_cast<BYTE>(i);
    EXPECT_EQ(((*c_).*fn)(f.get(), level), S_OK);
    std::vector<int> out(256);
    for (int i = 0; i < 256; ++i) out[i] = *v.at(0, i, 0);
    return out;
  }
  ComPtr<IQXVideoFrameColorTransform> c_;
};

TEST_F(ColorTransform, CurvesAndTheirLimits) {
  using I = IQXVideoFrameColorTransform;
  std::vector<int> b = Curve(&I::AdjustBrightness, 50);
  EXPECT_EQ(b[0], 50);
  EXPECT_EQ(b[2], 52);
  EXPECT_EQ(b[205], 255);
  EXPECT_EQ(Curve(&I::AdjustBrightness, 300), Curve(&I::AdjustBrightness, 255));
  EXPECT_EQ(Curve(&I::AdjustBrightness, -300)[255], 0);

  std::vector<int> k = Curve(&I::AdjustContrast, 128);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(k[64], 0);
  EXPECT_EQ(k[127], 126);
  EXPECT_EQ(k[128], 128);
  EXPECT_EQ(k[192], 255);
  k = Curve(&I::AdjustContrast, -128);
  EXPECT_EQ(k[0], 63);
  EXPECT_EQ(k[128], 127);
  EXPECT_EQ(k[255], 191);
  k = Curve(&I::AdjustContrast, 255);  // k = 256: a step at the middle
  EXPECT_EQ(k[127], 0);
  EXPECT_EQ(k[128], 255);

  std::vector<int> g = Curve(&I::AdjustGamma, -128);
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[64], 16);
  EXPECT_EQ(g[128], 64);
  EXPECT_EQ(g[254], 253);
  g = Curve(&I::AdjustGamma, 128);
  EXPECT_EQ(g[1], 180);
  EXPECT_EQ(g[128], 244);
  // At both ends of the level range the curve keeps 0 at 0 and 255 at 255.
  for (LONG level : {-255L, -254L, -300L, 255L, 300L}) {
    g = Curve(&I::AdjustGamma, level);
    EXPECT_EQ(g[0], 0) << level;
    EXPECT_EQ(g[255], 255) << level;
    for (int i = 1; i < 256; ++i) EXPECT_GE(g[i], g[i - 1]) << level;
  }
}

TEST_F(ColorTransform, WhichBytesChange) {
  // Planar: only Y.
  ComPtr<IQXUncompressedVideoFrame> p = MakeFrame(2, 4, 2);
  Fill(p.get(), 10, 20, 30);
  c_->AdjustBrightness(p.get(), 5);
  View v = Look(p.get());
  EXPECT_EQ(*v.at(0, 3, 1), 15);
  EXPECT_EQ(*v.at(1, 1, 0), 20);
  EXPECT_EQ(*v.at(2, 0, 0), 30);
  // Packed 4:2:2: the Y bytes.
  ComPtr<IQXUncompressedVideoFrame> q = MakeFrame(8, 4, 1);
  Fill(q.get(), 10);
  c_->AdjustBrightness(q.get(), 5);
  v = Look(q.get());
  EXPECT_EQ(*v.at(0, 0, 0), 15);
  EXPECT_EQ(*v.at(0, 1, 0), 10);
  EXPECT_EQ(*v.at(0, 2, 0), 15);
  // 4-byte: bytes 0..2; bottom-up: unchanged.
  ComPtr<IQXUncompressedVideoFrame> x = MakeFrame(64, 2, 1);
  Fill(x.get(), 10);
  c_->AdjustBrightness(x.get(), 5);
  v = Look(x.get());
  EXPECT_EQ(v.at(0, 0, 0)[2], 15);
  EXPECT_EQ(v.at(0, 0, 0)[3], 10);
  ComPtr<IQXUncompressedVideoFrame> bu = MakeFrame(kBottomUp | 64, 2, 1);
  Fill(bu.get(), 10);
  c_->AdjustBrightness(bu.get(), 5);
  EXPECT_EQ(Look(bu.get()).at(0, 0, 0)[0], 10);
  EXPECT_EQ(c_->AdjustGamma(nullptr, 5), S_OK);
}

}  // namespace
}  // namespace fktest
