/*
 * Checks the timeline's drawing helpers by painting into a small in-memory bitmap and reading
 * pixels back. The painting tests fill the canvas white, call a helper, then compare single pixels
 * or a column or row turned into a string of '#' and '.', so a failure shows the shape that was
 * drawn. Colour arithmetic and skin geometry are checked by return value alone, without the bitmap
 * fixture. Rectangles here exclude their right and bottom edges, which explains most of the
 * expected numbers.
 */
#include <gtest/gtest.h>

#include <climits>

#include "timeline/orb_draw_utils.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;

namespace {

class Bitmap : public ::testing::Test {
 protected:
  // Qt's fonts need an application object, so it is set up before a test body draws.
  void SetUp() override { vcl_testing::App(); }
  vcl::TBitmap bmp{12, 12};
  TColor At(int x, int y) { return bmp.Canvas().Pixel(x, y); }
  // Rows (or columns) of one column (row) that hold the colour.
  std::string Column(int x, TColor c) {
    std::string s;
    // The character's position is the row number, so "..##" means that rows 2 and 3 hold the
    // colour.
    for (int y = 0; y < bmp.Height(); ++y) s += At(x, y) == c ? '#' : '.';
    return s;
  }
};

// The rectangle 2..8 by 2..6 ends at pixel (7, 5), so (8, 5) must stay white. The raised frame is
// drawn straight over the flat red one: highlight at left and top, shadow at right and bottom.
TEST_F(Bitmap, FrameRectFlatAndRaised) {
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  DrawFrameRect(bmp.Canvas(), vcl::clRed, true, {2, 2, 8, 6});
  EXPECT_EQ(At(2, 2), vcl::clRed);
  EXPECT_EQ(At(7, 5), vcl::clRed);
  EXPECT_EQ(At(3, 3), vcl::clWhite);
  EXPECT_EQ(At(8, 5), vcl::clWhite);
  DrawFrameRect(bmp.Canvas(), vcl::clRed, false, {2, 2, 8, 6});
  EXPECT_EQ(At(2, 2), vcl::ColorToRGB(vcl::clBtnHighlight));
  EXPECT_EQ(At(2, 4), vcl::ColorToRGB(vcl::clBtnHighlight));
  EXPECT_EQ(At(7, 3), vcl::ColorToRGB(vcl::clBtnShadow));
  EXPECT_EQ(At(5, 5), vcl::ColorToRGB(vcl::clBtnShadow));
  // The left edge stops one row above the bottom, which the bottom edge paints.
  EXPECT_EQ(At(2, 5), vcl::ColorToRGB(vcl::clBtnShadow));
}

// Left and right edges fall on the same column here; rows 1 to 8 must still be painted.
TEST_F(Bitmap, OnePixelWideFramePaintsItsColumn) {
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  DrawFrameRect(bmp.Canvas(), vcl::clBlue, true, {4, 1, 5, 9});
  EXPECT_EQ(Column(4, vcl::clBlue), ".########...");
}

TEST_F(Bitmap, DottedVerticalLines) {
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  DrawDotVertLineRect(bmp.Canvas(), 1, 0, 8, 3, vcl::clBlack);
  // A dash of 0 means a solid line, and this one does stop at the bottom: rows 0 to 7.
  DrawDotVertLineRect(bmp.Canvas(), 3, 0, 8, 0, vcl::clBlack);
  // Rows 0-2 and 6-8: the last dash reaches past the bottom.
  EXPECT_EQ(Column(1, vcl::clBlack), "###...###...");
  EXPECT_EQ(Column(3, vcl::clBlack), "########....");
}

// A dash at the limits of its type is one dash from the top down, never a wrapped or empty line.
TEST_F(Bitmap, DottedLinesWithHugeDashes) {
  // Starting at row 3, a dash of INT_MAX already puts the dash's end beyond int, so the end has to
  // be limited without adding in int. The white fill on every pass keeps one dash length from
  // hiding the failure of the next.
  for (long dash : {long(INT_MAX), long(INT_MAX) + 1, LONG_MAX}) {
    SCOPED_TRACE(dash);
    bmp.Canvas().Brush.Color = vcl::clWhite;
    bmp.Canvas().FillRect({0, 0, 12, 12});
    DrawDotVertLineRect(bmp.Canvas(), 5, 3, 12, dash, vcl::clBlack);
    EXPECT_EQ(Column(5, vcl::clBlack), "...#########");
    DrawDotHorizontLineRect(bmp.Canvas(), 0, 2, 12, dash, vcl::clBlack);
    std::string row;
    for (int x = 0; x < 12; ++x) row += At(x, 0) == vcl::clBlack ? '#' : '.';
    EXPECT_EQ(row, "..##########");
  }
}

TEST_F(Bitmap, DottedHorizontalLinesAreTwoRowsThick) {
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  // Dashes of 2 start at columns 0, 4 and 8; the last ends exactly at the right limit of 10.
  DrawDotHorizontLineRect(bmp.Canvas(), 4, 0, 10, 2, vcl::clBlack);
  for (int y : {4, 5}) {
    std::string row;
    for (int x = 0; x < 12; ++x) row += At(x, y) == vcl::clBlack ? '#' : '.';
    EXPECT_EQ(row, "##..##..##..") << y;
  }
  EXPECT_NE(At(0, 3), vcl::clBlack);
  EXPECT_NE(At(0, 6), vcl::clBlack);
}

// Channels are clamped to 0..255 separately: 20 - 25 gives 0 while 100 - 25 gives 75. With INT_MAX
// - 100, the channel 200 would overflow a plain int sum but 100 and 50 would not, so that case
// catches a check made on one channel only.
TEST(DrawUtils, ColorChannelsChange) {
  struct Case { TColor in; int delta; TColor out; } cases[] = {
      {vcl::RGB(212, 208, 200), -25, vcl::RGB(187, 183, 175)},
      {vcl::RGB(20, 100, 24), -25, vcl::RGB(0, 75, 0)},
      {vcl::RGB(240, 240, 240), 40, vcl::RGB(255, 255, 255)},
      {vcl::RGB(1, 2, 3), 0, vcl::RGB(1, 2, 3)},
      // The int limits clamp like any other delta.
      {vcl::RGB(200, 100, 50), INT_MAX, vcl::RGB(255, 255, 255)},
      {vcl::RGB(200, 100, 50), INT_MIN, vcl::RGB(0, 0, 0)},
      {vcl::RGB(200, 100, 50), INT_MAX - 100, vcl::RGB(255, 255, 255)},
      {vcl::RGB(200, 100, 50), 1, vcl::RGB(201, 101, 51)},
      {vcl::RGB(200, 100, 50), -1, vcl::RGB(199, 99, 49)},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorChannelsChange(c.in, c.delta), c.out);
  // A system colour is resolved to plain RGB first, so its marker in the top byte must not
  // survive.
  EXPECT_EQ(ColorChannelsChange(vcl::clBtnFace, -25) & 0xFF000000, 0);
}

// The client rectangle and corner points are relative to the piece, not to the skin: 0..20 by
// 0..10 passes although the piece starts at (10, 10). Limits are inclusive, so 20 is accepted and
// 21 refused.
TEST(DrawUtils, CheckCorrectSkinRectParam) {
  const TRect piece{10, 10, 30, 20};  // 20 x 10
  EXPECT_TRUE(CheckCorrectSkinRectParam(piece, {2, 2, 18, 8}, {2, 2}, {18, 2}, {2, 8}, {18, 8}));
  EXPECT_TRUE(CheckCorrectSkinRectParam(piece, {0, 0, 20, 10}, {0, 0}, {20, 0}, {0, 10}, {20, 10}));
  EXPECT_FALSE(CheckCorrectSkinRectParam(piece, {2, 2, 18, 8}, {2, 2}, {21, 2}, {2, 8}, {18, 8}));
  EXPECT_FALSE(CheckCorrectSkinRectParam(piece, {2, 2, 18, 11}, {2, 2}, {18, 2}, {2, 8}, {18, 8}));
  EXPECT_FALSE(CheckCorrectSkinRectParam(piece, {-1, 2, 18, 8}, {2, 2}, {18, 2}, {2, 8}, {18, 8}));
}

TEST_F(Bitmap, SkinRectStretchesAndRefusesBadGeometry) {
  QImage skin(10, 10, QImage::Format_ARGB32);
  skin.fill(QColor(0, 0, 255));
  for (int y = 3; y < 7; ++y)
    for (int x = 3; x < 7; ++x) skin.setPixelColor(x, y, QColor(255, 0, 0));
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  // A corner point one pixel outside the piece: nothing is drawn.
  DrawSkinRect(&skin, bmp.Canvas(), {0, 0, 12, 12}, {0, 0, 10, 10}, {3, 3, 7, 7}, {3, 3}, {11, 3}, {3, 7}, {7, 7});
  EXPECT_EQ(At(0, 0), vcl::clWhite);
  // The form with two points describes the same 3..7 client area. The 3 pixel corners keep their
  // size, so the red centre grows from 4 pixels to 6 and covers 3..9.
  DrawSkinRect(&skin, bmp.Canvas(), {0, 0, 12, 12}, {0, 0, 10, 10}, {3, 3}, {7, 7});
  EXPECT_EQ(At(0, 0), vcl::clBlue);    // corner copied
  EXPECT_EQ(At(11, 11), vcl::clBlue);  // far corner at the new size
  EXPECT_EQ(At(6, 6), vcl::clRed);     // client stretched
}

// Column 2 lies inside the destination and column 6 is the first one right of it, so any blue
// there would be a corner spilling over.
TEST_F(Bitmap, SkinRectSmallerThanItsCornersStaysInsideTheDestination) {
  QImage skin(10, 10, QImage::Format_ARGB32);
  skin.fill(QColor(0, 0, 255));
  bmp.Canvas().Brush.Color = vcl::clWhite;
  bmp.Canvas().FillRect({0, 0, 12, 12});
  // Corners of 8 x 8 pixels over a 4 x 4 destination at (2, 2).
  DrawSkinRect(&skin, bmp.Canvas(), {2, 2, 6, 6}, {0, 0, 10, 10}, {8, 8}, {9, 9});
  EXPECT_EQ(Column(2, vcl::clBlue), "..####......");
  EXPECT_EQ(Column(6, vcl::clBlue), "............");
  // The canvas draws everywhere again afterwards.
  FillOpaque(bmp.Canvas(), {8, 8, 10, 10}, vcl::clBlue);
  EXPECT_EQ(At(9, 9), vcl::clBlue);
}

TEST_F(Bitmap, AlignTextPlacesByFontHeight) {
  vcl::TBitmap b(60, 40);
  vcl::TFont f;
  f.Height = -12;
  f.Color = vcl::clBlack;
  auto topRow = [&](TOrbAlignStyle a) {
    // Drawing text leaves the brush clear, so it is made solid again before the next white fill.
    b.Canvas().Brush.Style = vcl::TBrushStyle::bsSolid;
    b.Canvas().Brush.Color = vcl::clWhite;
    b.Canvas().FillRect({0, 0, 60, 40});
    DrawAlignText(b.Canvas(), "HH", {0, 0, 60, 40}, &f, a);
    // Returns the first row with any pixel that is not white, or -1 if nothing was drawn.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        if (b.Canvas().Pixel(x, y) != vcl::clWhite) return y;
    return -1;
  };
  // Middle row: from y = 20 - 6 - 2 = 12; bottom row: from 40 - 12 - 2 = 26.
  const int top = topRow(alsLeftTop), mid = topRow(alsCenterCenter), bottom = topRow(alsRightBottom);
  // Comparing with the top-aligned text cancels the blank rows above the glyphs, which depend on
  // the font.
  EXPECT_EQ(mid - top, 12);
  EXPECT_EQ(bottom - top, 26);
  EXPECT_EQ(b.Canvas().Brush.Style, vcl::TBrushStyle::bsClear);
  // An empty text still switches the brush to clear.
  b.Canvas().Brush.Style = vcl::TBrushStyle::bsSolid;
  DrawAlignText(b.Canvas(), "", {0, 0, 60, 40}, &f, alsLeftTop);
  EXPECT_EQ(b.Canvas().Brush.Style, vcl::TBrushStyle::bsClear);
}

}  // namespace
