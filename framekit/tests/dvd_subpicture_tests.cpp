// DVD subpictures: marks, highlight accessors, and Draw's blend onto planar frames, checked
// pixel by pixel against the blend formula (colour x alpha + picture x (15 - alpha)) / 15.
#include <array>
#include <functional>

#include "client.h"

namespace fktest {
namespace {

// Y, U, V and alpha of colour indices 0 to 3.
using Palette = std::array<std::array<BYTE, 4>, 4>;

constexpr BYTE kY = 200, kU = 100, kV = 50;  // the picture under the subpicture

struct Planes {
  std::vector<BYTE> y, u, v;  // U and V as the chroma the colours call U and V
  bool operator==(const Planes&) const = default;
};

class Subpicture : public Client {
 protected:
  ComPtr<IQXUncompressedVideoFrame> NewFrame(LONG colorSpace, LONG width, LONG height) {
    auto f = Make<IQXUncompressedVideoFrame>(CLSID_CQXUncompressedVideoFrame);
    f->put_ColorSpace(colorSpace);
    f->put_Width(width);
    f->put_Height(height);
    f->SetDefaultStrides();
    f->AllocateBuffer(-1);
    BYTE* p[3] = {};
    for (LONG i = 0; i < 3; ++i) f->get_Plane(i, &p[i]);
    const bool planar = (colorSpace & 0x7FFFFFFF) == 2 || (colorSpace & 0x7FFFFFFF) == 4;
    if (planar) {
      const int uPlane = (colorSpace & 0x7FFFFFFF) == 2 ? 2 : 1;
      std::memset(p[0], kY, static_cast<size_t>(width * height));
      std::memset(p[uPlane], kU, static_cast<size_t>(width / 2 * (height / 2)));
      std::memset(p[3 - uPlane], kV, static_cast<size_t>(width / 2 * (height / 2)));
    } else {
      LONG size = 0;
      f->get_BufferSize(&size);
      std::memset(p[0], 0x33, static_cast<size_t>(size));
    }
    f->put_TimeStamp(0.0);
    return f;
  }
  // Planes in storage order, with the chroma planes named by the colour component they take.
  static Planes Read(IQXUncompressedVideoFrame* f) {
    LONG cs = 0, w = 0, h = 0;
    f->get_ColorSpace(&cs);
    f->get_Width(&w);
    f->get_Height(&h);
    BYTE* p[3] = {};
    for (LONG i = 0; i < 3; ++i) f->get_Plane(i, &p[i]);
    const int uPlane = (cs & 0x7FFFFFFF) == 2 ? 2 : 1;
    const size_t chroma = static_cast<size_t>(w / 2 * (h / 2));
    return {std::vector<BYTE>(p[0], p[0] + w * h), std::vector<BYTE>(p[uPlane], p[uPlane] + chroma),
            std::vector<BYTE>(p[3 - uPlane], p[3 - uPlane] + chroma)};
  }
  // A subpicture of width x height colour indices from `index(x, y)`.
  ComPtr<IQXDVDSubpictureFrame> NewSubpicture(LONG width, LONG height, const std::function<BYTE(LONG, LONG)>& index) {
    auto s = Make<IQXDVDSubpictureFrame>(CLSID_CQXDVDSubpictureFrame);
    s->put_Width(width);
    s->put_Height(height);
    std::vector<BYTE> bytes;
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) bytes.push_back(index(x, y));
    Fill(s.get(), bytes);
    s->put_TimeStamp(0.0);
    return s;
  }
  static SAFEARRAY* Colors(const Palette& p) {
    SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
    SAFEARRAY* a = SafeArrayCreate(VT_UI1, 2, bounds);
    for (size_t c = 0; c < 4; ++c)
      for (size_t k = 0; k < 4; ++k) static_cast<BYTE*>(a->pvData)[c * 4 + k] = p[c][k];
    return a;
  }
  static void AddMark(IQXDVDSubpictureFrame* s, double delay, const Palette* p, LONG left, LONG top) {
    ArrayGuard colors{p ? Colors(*p) : nullptr};
    ASSERT_EQ(s->AddMark(delay, colors.a, left, top), S_OK);
  }
  static BYTE Blend(BYTE color, BYTE alpha, BYTE picture) {
    return static_cast<BYTE>((color * alpha + static_cast<BYTE>(15 - alpha) * picture) / 15);
  }

  // The frame expected after drawing the subpicture bytes `sub` (rows of `rowLength`) into
  // the even rectangle (x, y, w, h) of a W x H frame, each subpicture pixel blended with the
  // palette that `colorsAt(sx, sy)` picks.
  static Planes Expected(Planes start, LONG W, LONG H, bool bottomUp, const std::vector<BYTE>& sub, LONG rowLength,
                         LONG x, LONG y, LONG w, LONG h, const std::function<const Palette&(LONG, LONG)>& colorsAt) {
    for (LONG fy = y; fy < y + h; ++fy)
      for (LONG fx = x; fx < x + w; ++fx) {
        const LONG sx = fx - x, sy = fy - y;
        const Palette& p = colorsAt(sx, sy);
        const BYTE i = sub[static_cast<size_t>(sy * rowLength + sx)] & 3;
        BYTE& px = start.y[static_cast<size_t>((bottomUp ? H - 1 - fy : fy) * W + fx)];
        px = Blend(p[i][0], p[i][3], px);
      }
    for (LONG cy = y / 2; cy < (y + h) / 2; ++cy)
      for (LONG cx = x / 2; cx < (x + w) / 2; ++cx) {
        const LONG sx = 2 * (cx - x / 2), sy = 2 * (cy - y / 2);
        const Palette& p = colorsAt(sx, sy);
        const BYTE i = sub[static_cast<size_t>(sy * rowLength + sx)] & 3;
        const size_t at = static_cast<size_t>((bottomUp ? H / 2 - 1 - cy : cy) * (W / 2) + cx);
        start.u[at] = Blend(p[i][1], p[i][3], start.u[at]);
        start.v[at] = Blend(p[i][2], p[i][3], start.v[at]);
      }
    return start;
  }

  static BYTE Checker(LONG x, LONG y) { return static_cast<BYTE>((x / 2 + y) % 4); }
  // Index 0 transparent, 1 opaque, 2 half, 3 opaque white.
  const Palette palette_{{{0, 0, 0, 0}, {16, 128, 128, 15}, {16, 240, 10, 8}, {235, 128, 128, 15}}};
  const Palette highlight_{{{90, 91, 92, 15}, {60, 61, 62, 15}, {30, 31, 32, 4}, {10, 11, 12, 15}}};
};

TEST_F(Subpicture, MarksAndHighlightAccessors) {
  auto s = Make<IQXDVDSubpictureFrame>(CLSID_CQXDVDSubpictureFrame);
  LONG count = -1, width = -1;
  s->get_MarkCount(&count);
  s->get_Width(&width);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(width, 0);
  AddMark(s.get(), 250.0, &palette_, 10, 20);
  ASSERT_EQ(s->AddStopMark(900.0), S_OK);
  VARIANT_BOOL has = VARIANT_FALSE;
  double duration = 0;
  s->get_IsDurationExist(&has);
  s->get_Duration(&duration);
  EXPECT_EQ(has, VARIANT_TRUE);
  EXPECT_EQ(duration, 900.0);

  VARIANT_BOOL stop = VARIANT_TRUE;
  double delay = 0;
  ArrayGuard colors;
  LONG left = 0, top = 0;
  ASSERT_EQ(s->get_Mark(0, &stop, &delay, &colors.a, &left, &top), S_OK);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(delay, 250.0);
  EXPECT_EQ(left, 10);
  EXPECT_EQ(top, 20);
  ASSERT_NE(colors.a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(colors.a), 2u);
  EXPECT_EQ(static_cast<BYTE*>(colors.a->pvData)[4 * 2 + 1], 240);
  SAFEARRAY* untouched = reinterpret_cast<SAFEARRAY*>(0x10);
  ASSERT_EQ(s->get_Mark(1, &stop, &delay, &untouched, &left, &top), S_OK);
  EXPECT_EQ(stop, 1);  // the stored stop value
  EXPECT_EQ(untouched, reinterpret_cast<SAFEARRAY*>(0x10));
  EXPECT_EQ(left, -1);
  EXPECT_EQ(top, -1);
  delay = 5;
  EXPECT_EQ(s->get_Mark(2, &stop, &delay, &untouched, &left, &top), S_FALSE);
  EXPECT_EQ(s->get_Mark(-1, &stop, &delay, &untouched, &left, &top), S_FALSE);
  EXPECT_EQ(delay, 5);

  BYTE value = 9;
  s->put_HighlightAlpha(1, 200);
  s->get_HighlightAlpha(1, &value);
  EXPECT_EQ(value, 15);
  s->put_HighlightColorU(4, 77);
  s->get_HighlightColorU(4, &value);
  EXPECT_EQ(value, 0);
  s->put_HighlightColorV(3, 77);
  s->get_HighlightColorV(3, &value);
  EXPECT_EQ(value, 77);
  s->put_HighlightEnable(static_cast<VARIANT_BOOL>(5));
  s->get_HighlightEnable(&has);
  EXPECT_EQ(has, VARIANT_TRUE);
}

TEST_F(Subpicture, MarksChooseWhenAndWhereItShows) {
  // Time stamp 1000, a mark at delay 0 at (100, 400), a stop mark at 500.
  auto s = NewSubpicture(4, 2, [](LONG, LONG) { return BYTE{1}; });
  s->put_TimeStamp(1000.0);
  AddMark(s.get(), 0.0, &palette_, 100, 400);
  s->AddStopMark(500.0);
  struct Case {
    double at;
    bool drawn;
  };
  for (Case c : {Case{900, false}, Case{1000, true}, Case{1499, true}, Case{1500, false}, Case{5000, false}}) {
    auto f = NewFrame(2, 160, 420);
    f->put_TimeStamp(c.at);
    const Planes before = Read(f.get());
    ASSERT_EQ(s->Draw(f.get()), S_OK);
    const Planes after = Read(f.get());
    EXPECT_EQ(after.y[400 * 160 + 100] == 16, c.drawn) << c.at;
    EXPECT_EQ(before == after, !c.drawn) << c.at;
  }
}

TEST_F(Subpicture, BlendFollowsTheFormulaOnEveryPlane) {
  struct Case {
    const char* what;
    LONG colorSpace;
    LONG left, top;    // as marked
    LONG x, y, w, h;   // the even rectangle that ends up drawn
  };
  const LONG W = 12, H = 8;
  const Case cases[] = {
      {"I420 at (2, 2)", 4, 2, 2, 2, 2, 6, 4},
      {"YV12 at (2, 2)", 2, 2, 2, 2, 2, 6, 4},
      {"odd position drawn at the even one below", 4, 3, 3, 2, 2, 6, 4},
      {"bottom-up", static_cast<LONG>(0x80000002u), 4, 2, 4, 2, 6, 4},
      {"clipped at the right and bottom", 4, 8, 6, 8, 6, 4, 2},
      {"clipped at the left and top", 4, -2, -2, 0, 0, 4, 2},
  };
  const LONG sw = 6, sh = 4;
  std::vector<BYTE> sub;
  for (LONG y = 0; y < sh; ++y)
    for (LONG x = 0; x < sw; ++x) sub.push_back(Checker(x, y));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = NewSubpicture(sw, sh, Checker);
    AddMark(s.get(), 0.0, &palette_, c.left, c.top);
    auto f = NewFrame(c.colorSpace, W, H);
    const Planes before = Read(f.get());
    ASSERT_EQ(s->Draw(f.get()), S_OK);
    // Negative positions cut the subpicture's first columns and rows off.
    const LONG cutX = c.left < 0 ? -c.left : 0, cutY = c.top < 0 ? -c.top : 0;
    std::vector<BYTE> visible;
    for (LONG y = cutY; y < sh; ++y)
      for (LONG x = cutX; x < sw; ++x) visible.push_back(sub[static_cast<size_t>(y * sw + x)]);
    const Planes expected = Expected(before, W, H, c.colorSpace < 0, visible, sw - cutX, c.x, c.y, c.w, c.h,
                                     [&](LONG, LONG) -> const Palette& { return palette_; });
    EXPECT_EQ(Read(f.get()).y, expected.y);
    EXPECT_EQ(Read(f.get()).u, expected.u);
    EXPECT_EQ(Read(f.get()).v, expected.v);
  }
  // Spot checks of the formula itself: alpha 15 replaces, alpha 8 of 16 over 200 gives 101.
  auto s = NewSubpicture(2, 2, [](LONG x, LONG) { return static_cast<BYTE>(x + 1); });
  AddMark(s.get(), 0.0, &palette_, 0, 0);
  auto f = NewFrame(4, 4, 4);
  s->Draw(f.get());
  const Planes p = Read(f.get());
  EXPECT_EQ(p.y[0], 16);
  EXPECT_EQ(p.y[1], 101);
  EXPECT_EQ(p.u[0], 128);
}

TEST_F(Subpicture, PositionAndColoursComeFromEarlierMarks) {
  auto s = NewSubpicture(4, 2, [](LONG, LONG) { return BYTE{3}; });
  AddMark(s.get(), 0.0, &palette_, 4, 2);
  AddMark(s.get(), 10.0, nullptr, -1, -1);  // same place, same colours
  auto f = NewFrame(4, 12, 8);
  f->put_TimeStamp(20.0);
  s->Draw(f.get());
  const Planes p = Read(f.get());
  EXPECT_EQ(p.y[2 * 12 + 4], 235);
  EXPECT_EQ(p.y[2 * 12 + 3], kY);

  // Marks without colours draw nothing visible; packed frames are left as they are.
  auto plain = NewSubpicture(4, 2, [](LONG, LONG) { return BYTE{3}; });
  AddMark(plain.get(), 0.0, nullptr, 0, 0);
  auto g = NewFrame(4, 12, 8);
  const Planes before = Read(g.get());
  plain->Draw(g.get());
  EXPECT_EQ(Read(g.get()), before);
  auto packed = NewFrame(64, 12, 8);
  BYTE* data = nullptr;
  packed->get_Plane(0, &data);
  const std::vector<BYTE> bytes(data, data + 12 * 8 * 4);
  s->Draw(packed.get());
  EXPECT_EQ(std::vector<BYTE>(data, data + 12 * 8 * 4), bytes);
  EXPECT_EQ(s->Draw(nullptr), S_OK);
}

TEST_F(Subpicture, HighlightRectangleTakesItsOwnColours) {
  const LONG W = 16, H = 12, sw = 12, sh = 8;
  std::vector<BYTE> sub;
  for (LONG y = 0; y < sh; ++y)
    for (LONG x = 0; x < sw; ++x) sub.push_back(Checker(x, y));
  struct Case {
    const char* what;
    LONG hlLeft, hlTop, hlWidth, hlHeight;
    LONG inX, inY, inW, inH;  // the highlight in subpicture coordinates, or inW 0 for none
  };
  const Case cases[] = {
      {"inside", 6, 4, 4, 2, 4, 2, 4, 2},
      {"touching the left and top", 2, 2, 4, 4, 0, 0, 4, 4},
      {"reaching past the right", 10, 4, 10, 2, 8, 2, 4, 2},
      {"negative size", 10, 6, -4, -2, 4, 2, 4, 2},
      {"to the right of the subpicture", 30, 4, 4, 2, 0, 0, 0, 0},
      {"below the subpicture", 6, 30, 4, 2, 0, 0, 0, 0},
      {"wholly left of the subpicture", -20, 4, 4, 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = NewSubpicture(sw, sh, Checker);
    AddMark(s.get(), 0.0, &palette_, 2, 2);
    s->put_HighlightEnable(VARIANT_TRUE);
    s->put_HighlightLeft(c.hlLeft);
    s->put_HighlightTop(c.hlTop);
    s->put_HighlightWidth(c.hlWidth);
    s->put_HighlightHeight(c.hlHeight);
    for (LONG i = 0; i < 4; ++i) {
      s->put_HighlightColorY(i, highlight_[static_cast<size_t>(i)][0]);
      s->put_HighlightColorU(i, highlight_[static_cast<size_t>(i)][1]);
      s->put_HighlightColorV(i, highlight_[static_cast<size_t>(i)][2]);
      s->put_HighlightAlpha(i, highlight_[static_cast<size_t>(i)][3]);
    }
    auto f = NewFrame(4, W, H);
    const Planes before = Read(f.get());
    ASSERT_EQ(s->Draw(f.get()), S_OK);
    const Planes expected = Expected(before, W, H, false, sub, sw, 2, 2, sw, sh, [&](LONG x, LONG y) -> const Palette& {
      const bool in = x >= c.inX && x < c.inX + c.inW && y >= c.inY && y < c.inY + c.inH;
      return in ? highlight_ : palette_;
    });
    EXPECT_EQ(Read(f.get()), expected);
  }
}

// A mark's alpha bytes come from outside: one above 15 draws as 15 (the colour replaces the
// picture), as the highlight's alpha does, instead of a sum that wraps around a byte.
TEST_F(Subpicture, MarkAlphaAboveFifteenIsOpaque) {
  for (BYTE alpha : {BYTE{16}, BYTE{100}, BYTE{255}}) {
    SCOPED_TRACE(static_cast<int>(alpha));
    const Palette loud{{{0, 0, 0, 0}, {16, 240, 10, alpha}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    auto s = NewSubpicture(4, 4, [](LONG, LONG) { return BYTE{1}; });
    AddMark(s.get(), 0.0, &loud, 0, 0);
    auto f = NewFrame(4, 4, 4);
    ASSERT_EQ(s->Draw(f.get()), S_OK);
    const Planes p = Read(f.get());
    EXPECT_EQ(p.y, std::vector<BYTE>(16, 16));
    EXPECT_EQ(p.u, std::vector<BYTE>(4, 240));
    EXPECT_EQ(p.v, std::vector<BYTE>(4, 10));
  }
}

// A frame of odd width, laid out with its default strides (chroma Width / 2 rounded down),
// takes the subpicture as one of even width does: the last, odd column stays as it was.
TEST_F(Subpicture, OddWidthFramesWithDefaultStridesAreDrawn) {
  for (LONG cs : {2, 4}) {
    for (LONG width : {720, 721, 9}) {
      SCOPED_TRACE(testing::Message() << "colour space " << cs << ", width " << width);
      const LONG height = 6;
      auto f = NewFrame(cs, width, height);
      auto s = NewSubpicture(width, height, Checker);
      AddMark(s.get(), 0.0, &palette_, 0, 0);
      const Planes before = Read(f.get());
      ASSERT_EQ(s->Draw(f.get()), S_OK);
      std::vector<BYTE> sub;
      for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) sub.push_back(Checker(x, y));
      const Planes want = Expected(before, width, height, false, sub, width, 0, 0, width & ~1, height,
                                   [&](LONG, LONG) -> const Palette& { return palette_; });
      EXPECT_NE(want, before);
      EXPECT_TRUE(Read(f.get()) == want);
    }
  }
}

TEST_F(Subpicture, ShortBlocksAndUnusableFramesDrawNothing) {
  // A block with fewer bytes than Width x Height is never read.
  auto s = Make<IQXDVDSubpictureFrame>(CLSID_CQXDVDSubpictureFrame);
  s->put_Width(64);
  s->put_Height(64);
  Fill(s.get(), std::vector<BYTE>(100, 1));
  AddMark(s.get(), 0.0, &palette_, 0, 0);
  auto f = NewFrame(4, 64, 64);
  const Planes before = Read(f.get());
  EXPECT_EQ(s->Draw(f.get()), S_OK);
  EXPECT_EQ(Read(f.get()), before);

  // Strides narrower than the picture, or a missing plane, make the frame unusable.
  auto ok = NewSubpicture(4, 2, [](LONG, LONG) { return BYTE{1}; });
  AddMark(ok.get(), 0.0, &palette_, 0, 0);
  auto narrow = NewFrame(4, 8, 4);
  narrow->put_Stride(1, 3);
  const Planes n = Read(narrow.get());
  ok->Draw(narrow.get());
  EXPECT_EQ(Read(narrow.get()), n);
  auto missing = NewFrame(4, 8, 4);
  BYTE* plane2 = nullptr;
  missing->get_Plane(2, &plane2);
  missing->put_Plane(2, nullptr);
  ok->Draw(missing.get());
  missing->put_Plane(2, plane2);
  EXPECT_EQ(Read(missing.get()), Read(NewFrame(4, 8, 4).get()));
  // Chroma planes left behind when the frame's block moved are not drawn into.
  auto moved = NewFrame(4, 8, 4);
  moved->AllocateBuffer(1 << 20);
  BYTE* luma = nullptr;
  moved->get_Plane(0, &luma);
  std::memset(luma, kY, 32);
  ok->Draw(moved.get());
  EXPECT_EQ(std::vector<BYTE>(luma, luma + 32), std::vector<BYTE>(32, kY));
  // A frame whose description promises more rows than its block holds.
  auto tall = NewFrame(4, 8, 4);
  tall->put_Height(400);
  const Planes t = Read(NewFrame(4, 8, 4).get());
  ok->Draw(tall.get());
  tall->put_Height(4);
  EXPECT_EQ(Read(tall.get()), t);
}

TEST_F(Subpicture, DuplicatesCarryMarksAndHighlight) {
  auto s = NewSubpicture(4, 2, [](LONG, LONG) { return BYTE{2}; });
  AddMark(s.get(), 0.0, &palette_, 4, 2);
  AddMark(s.get(), 40.0, nullptr, 6, 2);
  s->put_Duration(1000.0);
  s->put_HighlightEnable(VARIANT_TRUE);
  s->put_HighlightWidth(2);
  s->put_HighlightAlpha(2, 9);
  for (LONG type : {1, 2}) {
    ComPtr<IQXMediaData> d;
    ASSERT_EQ(s->CreateDuplicate(type, d.put()), S_OK);
    auto ds = d.As<IQXDVDSubpictureFrame>();
    ASSERT_TRUE(ds);
    LONG count = 0, width = 0, hw = 0;
    double duration = 0;
    BYTE alpha = 0;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ds->get_MarkCount(&count);
    ds->get_Width(&width);
    ds->get_Duration(&duration);
    ds->get_HighlightEnable(&enabled);
    ds->get_HighlightWidth(&hw);
    ds->get_HighlightAlpha(2, &alpha);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(duration, 40.0);  // the marks set it, as they did on the source
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_EQ(hw, 2);
    EXPECT_EQ(alpha, 9);
    // Both draw the same.
    auto a = NewFrame(4, 12, 8), b = NewFrame(4, 12, 8);
    s->Draw(a.get());
    ds->Draw(b.get());
    EXPECT_EQ(Read(a.get()), Read(b.get()));
  }
}

}  // namespace
}  // namespace fktest
