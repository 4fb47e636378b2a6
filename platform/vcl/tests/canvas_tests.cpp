// The canvas's GDI semantics, pixel by pixel on small bitmaps.
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QPalette>

#include <gtest/gtest.h>

#include "vcl/graphics.h"
#include "vcl_testing/qt_app.h"

using namespace vcl;

namespace {

// A bitmap of the size filled with one colour.
void Fill(TBitmap& b, TColor c) {
  b.Canvas().Brush.Color = c;
  b.Canvas().Brush.Style = TBrushStyle::bsSolid;
  b.Canvas().FillRect(Rect(0, 0, b.Width(), b.Height()));
}

// The bitmap as rows of characters: '#' where the pixel has the colour, '.' elsewhere.
std::string Mask(TBitmap& b, TColor c) {
  std::string out;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) out += b.Canvas().Pixel(x, y) == c ? '#' : '.';
    out += '\n';
  }
  return out;
}

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl_testing::App(); }
};

}  // namespace

// A rect's width and height are its sides' distances; sides further apart than 32 bits can count
// give the largest extent of that sign, never a wrapped one.
TEST(Rect, ExtentsHoldToThe32BitRange) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    TRect r;
    int32_t width, height;
  } cases[] = {
      {{0, 0, 10, 5}, 10, 5},           {{7, -4, 3, 4}, -4, 8},          {{0, 0, kMax, kMin}, kMax, kMin},
      {{kMin, -1, -1, kMax}, kMax, kMax}, {{-1, 1, kMax, kMin}, kMax, kMin}, {{kMin, kMax, kMax, kMin}, kMax, kMin},
      {{kMax, 2, kMin, -kMax}, kMin, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.Width(), c.width) << c.r.Left << " " << c.r.Right;
    EXPECT_EQ(c.r.Height(), c.height) << c.r.Top << " " << c.r.Bottom;
  }
}

TEST_F(CanvasTest, FillFrameAndRectangleAreEndExclusive) {
  struct Case {
    const char* name;
    void (*draw)(TCanvas&);
    TColor probe;
    const char* expected;
  } cases[] = {
      {"FillRect", [](TCanvas& c) { c.Brush.Color = clRed; c.FillRect(Rect(1, 1, 4, 3)); }, clRed,
       ".....\n.###.\n.###.\n.....\n"},
      {"FrameRect", [](TCanvas& c) { c.Brush.Color = clRed; c.FrameRect(Rect(0, 0, 4, 4)); }, clRed,
       "####.\n#..#.\n#..#.\n####.\n"},
      {"Rectangle outline", [](TCanvas& c) { c.Pen.Color = clBlack; c.Brush.Color = clBlue; c.Rectangle(Rect(0, 0, 4, 4)); },
       clBlack, "####.\n#..#.\n#..#.\n####.\n"},
      {"Rectangle inside", [](TCanvas& c) { c.Pen.Color = clBlack; c.Brush.Color = clBlue; c.Rectangle(Rect(0, 0, 4, 4)); },
       clBlue, ".....\n.##..\n.##..\n.....\n"},
      {"Rectangle without pen", [](TCanvas& c) { c.Pen.Style = TPenStyle::psClear; c.Brush.Color = clBlue; c.Rectangle(Rect(0, 0, 4, 4)); },
       clBlue, "###..\n###..\n###..\n.....\n"},
      {"empty rectangle", [](TCanvas& c) { c.Brush.Color = clRed; c.FillRect(Rect(3, 1, 1, 3)); }, clRed,
       ".....\n.....\n.....\n.....\n"},
  };
  for (const Case& k : cases) {
    TBitmap b(5, 4);
    Fill(b, clWhite);
    k.draw(b.Canvas());
    EXPECT_EQ(Mask(b, k.probe), k.expected) << k.name;
  }
}

TEST_F(CanvasTest, LineToLeavesOutTheLastPixel) {
  TBitmap b(5, 4);
  Fill(b, clWhite);
  TCanvas& c = b.Canvas();
  c.Pen.Color = clBlack;
  c.MoveTo(0, 0);
  c.LineTo(4, 0);
  c.MoveTo(0, 1);
  c.LineTo(3, 3);
  c.MoveTo(4, 3);
  c.LineTo(4, 1);
  EXPECT_EQ(Mask(b, clBlack), "####.\n#....\n.##.#\n....#\n");
  EXPECT_EQ(c.PenPos(), Point(4, 1));
}

// Ends anywhere in the int range: no overflow, no walk along billions of pixels outside the
// canvas, and the part of the line inside it is drawn.
TEST_F(CanvasTest, LinesBetweenEndsAtTheIntLimits) {
  TBitmap b(8, 8);
  TCanvas& c = b.Canvas();
  struct Case { int x0, y0, x1, y1; bool crosses; };
  for (const Case& k : {Case{INT_MIN, 4, INT_MAX, 4, true}, Case{4, INT_MIN, 4, INT_MAX, true},
                        Case{INT_MIN, INT_MIN, INT_MAX, INT_MAX, true}, Case{INT_MAX, 8 - INT_MAX, 8 - INT_MAX, INT_MAX, true},
                        Case{-100000, 3, 100000, 3, true}, Case{INT_MIN, -5, INT_MAX, -5, false}}) {
    Fill(b, clWhite);
    c.Pen.Color = clBlack;
    c.MoveTo(k.x0, k.y0);
    c.LineTo(k.x1, k.y1);
    EXPECT_EQ(c.PenPos(), Point(k.x1, k.y1));
    EXPECT_EQ(Mask(b, clBlack).find('#') != std::string::npos, k.crosses) << k.x0 << "," << k.y0;
  }
}

TEST_F(CanvasTest, TransparentBltLeavesTheKeyColourOut) {
  TBitmap src(2, 2);
  src.Canvas().SetPixel(0, 0, clRed);
  src.Canvas().SetPixel(1, 0, clFuchsia);
  src.Canvas().SetPixel(0, 1, clFuchsia);
  src.Canvas().SetPixel(1, 1, clLime);
  TBitmap dst(4, 4);
  Fill(dst, clWhite);
  TransparentBlt(dst.Canvas(), Rect(0, 0, 4, 4), src.Image(), Rect(0, 0, 2, 2), clFuchsia);
  EXPECT_EQ(Mask(dst, clRed), "##..\n##..\n....\n....\n");
  EXPECT_EQ(Mask(dst, clLime), "....\n....\n..##\n..##\n");
  EXPECT_EQ(Mask(dst, clWhite), "..##\n..##\n##..\n##..\n");
}

TEST_F(CanvasTest, BlitsNeverReadOutsideTheSource) {
  TBitmap src(2, 2);
  Fill(src, clRed);
  TBitmap dst(4, 4);
  Fill(dst, clWhite);
  // The source rectangle reaches one pixel beyond the picture on every side.
  BitBlt(dst.Canvas(), 0, 0, 4, 4, src.Canvas(), -1, -1);
  EXPECT_EQ(Mask(dst, clRed), "....\n.##.\n.##.\n....\n");
  Fill(dst, clWhite);
  TransparentBlt(dst.Canvas(), Rect(0, 0, 4, 4), src.Image(), Rect(1, 1, 5, 5), clBlack);
  EXPECT_EQ(Mask(dst, clRed), "#...\n....\n....\n....\n");
  Fill(dst, clWhite);
  AlphaBlend(dst.Canvas(), Rect(0, 0, 4, 4), src.Image(), Rect(100, 100, 104, 104), {255, 0});
  EXPECT_EQ(Mask(dst, clWhite), "####\n####\n####\n####\n");
}

// GDI's published AlphaBlend formulas, in real numbers: without per-pixel alpha
// d = s * k + d * (1 - k); with it (s premultiplied) d = s * k + d * (1 - A * k), k the constant
// alpha / 255 and A the source alpha / 255.
TEST_F(CanvasTest, AlphaBlendFollowsGdiFormulas) {
  struct Case {
    uint8_t constant;
    bool perPixel;
    uint8_t s[4];  // B G R A
    uint8_t d[3];  // B G R
  } cases[] = {
      {128, false, {0, 0, 255, 255}, {255, 0, 0}},
      {255, false, {10, 20, 30, 0}, {200, 100, 50}},
      {0, false, {10, 20, 30, 255}, {200, 100, 50}},
      {255, true, {0, 50, 100, 128}, {255, 255, 255}},
      {128, true, {0, 50, 100, 128}, {255, 255, 255}},
      {200, true, {40, 40, 40, 40}, {10, 250, 128}},
      {255, true, {0, 0, 0, 0}, {77, 88, 99}},
  };
  for (const Case& k : cases) {
    TBitmap src(1, 1);
    uint8_t* sp = src.ScanLine(0);
    std::copy(k.s, k.s + 4, sp);
    TBitmap dst(1, 1);
    uint8_t* dp = dst.ScanLine(0);
    std::copy(k.d, k.d + 3, dp);
    dp[3] = 255;
    AlphaBlend(dst.Canvas(), Rect(0, 0, 1, 1), src.Image(), Rect(0, 0, 1, 1),
               {k.constant, static_cast<uint8_t>(k.perPixel ? AC_SRC_ALPHA : 0)});
    const uint8_t* out = dst.ScanLine(0);
    const double kk = k.constant / 255.0;
    for (int c = 0; c < 3; ++c) {
      const double expected = k.perPixel ? k.s[c] * kk + k.d[c] * (1 - k.s[3] / 255.0 * kk)
                                         : k.s[c] * kk + k.d[c] * (1 - kk);
      EXPECT_NEAR(out[c], expected, 1.0) << "channel " << c << " constant " << int(k.constant);
    }
  }
}

TEST_F(CanvasTest, ClipRectanglesAndSavedStates) {
  TBitmap b(4, 3);
  Fill(b, clWhite);
  TCanvas& c = b.Canvas();
  const int level = c.SaveDC();
  c.IntersectClipRect(Rect(1, 0, 3, 2));
  c.Brush.Color = clRed;
  c.FillRect(Rect(0, 0, 4, 3));
  EXPECT_EQ(Mask(b, clRed), ".##.\n.##.\n....\n");
  EXPECT_EQ(c.ClipRect(), Rect(1, 0, 3, 2));
  c.ExcludeClipRect(Rect(2, 0, 3, 1));
  c.Brush.Color = clBlue;
  c.FillRect(Rect(0, 0, 4, 3));
  EXPECT_EQ(Mask(b, clBlue), ".#..\n.##.\n....\n");
  EXPECT_TRUE(c.RestoreDC(level));
  EXPECT_EQ(c.Brush.Color, clWhite);  // the brush as saved
  EXPECT_FALSE(c.RestoreDC(level));
  c.Brush.Color = clLime;
  c.FillRect(Rect(0, 0, 4, 3));
  EXPECT_EQ(Mask(b, clLime), "####\n####\n####\n");
}

TEST_F(CanvasTest, TextOutPaintsItsBackgroundCell) {
  TBitmap b(80, 30);
  Fill(b, clWhite);
  TCanvas& c = b.Canvas();
  c.Font.Height = -12;
  c.Font.Color = clBlack;
  c.Brush.Color = clYellow;
  const int w = c.TextWidth("Hello"), h = c.TextHeight("Hello");
  ASSERT_GT(w, 10);
  ASSERT_GT(h, 8);
  c.TextOut(2, 3, "Hello");
  EXPECT_EQ(c.Pixel(2, 3), clYellow);
  EXPECT_EQ(c.Pixel(1, 3), clWhite);
  EXPECT_EQ(c.Pixel(2 + w, 3), clWhite);
  EXPECT_EQ(c.Pixel(2, 3 + h), clWhite);
  TRect r = Rect(0, 0, 1000, 0);
  c.DrawText("Hello", r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.Width(), w);
  EXPECT_EQ(r.Height(), h);
  TRect pref = Rect(0, 0, 1000, 0);
  c.DrawText("&Hello", pref, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(pref.Width(), w);  // the prefix character is not shown
}

TEST_F(CanvasTest, ColoursAndSystemColours) {
  EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), 0x030201);
  EXPECT_EQ(ColorToRGB(clNone), clBlack);
  EXPECT_FALSE(IsSystemColor(ColorToRGB(clBtnFace)));
  EXPECT_EQ(ColorToRGB(clBtnFace), FromQColor(QGuiApplication::palette().color(QPalette::Button)));
  EXPECT_EQ(ColorToRGB(SystemColor(COLOR_BACKGROUND)), RGB(58, 110, 165));
}

TEST_F(CanvasTest, BitmapFormatsAndScanLines) {
  TBitmap b(3, 2, TPixelFormat::pf24bit);
  Fill(b, RGB(10, 20, 30));
  const uint8_t* row = b.ScanLine(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 30);  // B G R
  EXPECT_EQ(row[1], 20);
  EXPECT_EQ(row[2], 10);
  EXPECT_EQ(b.ScanLine(2), nullptr);
  b.SetSize(0, 5);
  EXPECT_TRUE(b.Empty());
  b.Canvas().FillRect(Rect(0, 0, 5, 5));  // nothing to draw on, no failure
}

// The change links hear of every change of the pictures (not of the list's end), each client
// once, and a handler that frees the list ends the round; the free notifications hear of the end.
TEST(ImageListLinks, ChangesAndFreeReachTheirClients) {
  auto* list = new TImageList(4, 4);
  int a = 0, b = 0, freed = 0;
  const char clientA = 0, clientB = 0;
  list->RegisterChanges(&clientA, [&] { ++a; });
  list->RegisterChanges(&clientB, [&] { ++b; });
  list->RegisterChanges(&clientB, [&] { b += 10; });  // replaces B's handler
  list->FreeNotification(&clientA, [&] { ++freed; });
  QImage red(2, 2, QImage::Format_ARGB32);
  red.fill(Qt::red);
  EXPECT_EQ(list->Add(red), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 10);
  list->Clear();
  EXPECT_EQ(a, 2);
  TImageList other(4, 4);
  other.Add(red);
  *list = other;
  EXPECT_EQ(a, 3);
  EXPECT_EQ(list->Count(), 1);
  list->UnRegisterChanges(&clientB);
  list->Add(red);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 30);
  TImageList copy(*list);  // a copy has neither links nor notifications
  copy.Add(red);
  EXPECT_EQ(a, 4);
  delete list;
  EXPECT_EQ(a, 4);
  EXPECT_EQ(freed, 1);

  // The first handler frees the list: the second is not called on freed memory.
  list = new TImageList(4, 4);
  int second = 0;
  list->RegisterChanges(&clientA, [&] {
    delete list;
    list = nullptr;
  });
  list->RegisterChanges(&clientB, [&] { ++second; });
  TImageList* self = list;
  self->Add(red);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(second, 0);
}

// A free notice that destroys another holder of the list, or removes another's notice: that
// holder is not called afterwards. A notice set while the list goes is not called.
TEST(ImageListLinks, AHolderDestroyedInAFreeNoticeIsNotCalled) {
  struct Holder {
    Holder(TImageList* l, std::vector<std::string>& log, std::string name) : list(l) {
      list->FreeNotification(this, [this, &log, name] {
        log.push_back(name);
        list = nullptr;
        if (onFree) onFree();
      });
    }
    ~Holder() {
      if (list) list->RemoveFreeNotification(this);
    }
    TImageList* list;
    std::function<void()> onFree;
  };
  std::vector<std::string> log;
  auto* list = new TImageList(4, 4);
  auto* first = new Holder(list, log, "first");
  auto* second = new Holder(list, log, "second");
  Holder third(list, log, "third");
  Holder fourth(list, log, "fourth");
  const char late = 0;
  first->onFree = [&] { delete std::exchange(second, nullptr); };
  third.onFree = [&] {
    list->RemoveFreeNotification(&fourth);
    fourth.list = nullptr;
    list->FreeNotification(&late, [&] { log.push_back("late"); });
  };
  delete list;
  EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(second, nullptr);
  delete first;
}
