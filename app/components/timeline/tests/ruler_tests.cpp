/*
 * Checks the ruler's position-to-pixel mapping, view range, selected position, markers and hints,
 * through direct calls and mouse events sent to the widget. The fixture's ruler is 900 pixels wide
 * and starts with the view 0 to 9000, so one pixel is 10 units and expected positions can be read
 * off the mouse coordinates. Handlers record what a gesture raises. The test of freeing handlers
 * makes its own rulers, because the handlers delete them.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "timeline/orb_scale_slider3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

class Ruler : public ::testing::Test {
 protected:
  // Qt needs its application object before a widget is made, so App() comes first.
  void SetUp() override {
    vcl_testing::App();
    r = std::make_unique<TOrbScaleSlider3>();
    r->resize(900, 30);
  }
  std::unique_ptr<TOrbScaleSlider3> r;
};

TEST_F(Ruler, Conversions) {
  EXPECT_EQ(r->PosToPixel(4500, false), 450);
  EXPECT_DOUBLE_EQ(r->PixelToPos(450, false), 4500);
  EXPECT_EQ(r->dPosTodPixel(15), 1);  // 1.5: halves toward zero
  EXPECT_EQ(r->dPosTodPixel(16), 2);
  EXPECT_EQ(r->dPosTodPixel(-25), -2);
  EXPECT_EQ(r->dPosTodPixel(26), 3);
  EXPECT_DOUBLE_EQ(r->dPixelTodPos(9), 90);
  // With true the result is held within the ruler: -500 maps to -50 and becomes 0, 12000 maps to
  // 1200 and becomes 900.
  EXPECT_EQ(r->PosToPixel(-500, true), 0);
  EXPECT_EQ(r->PosToPixel(12000, true), 900);
  r->resize(0, 30);
  EXPECT_DOUBLE_EQ(r->PixelToPos(77, false), 77);  // no width: unchanged
}

// Views longer than 32 bits of whole units (hours counted in samples) keep their pixels.
TEST_F(Ruler, ViewsPast32BitsOfUnitsKeepTheirPixels) {
  r->SetMaxPos(1e10);
  r->SetEndView(1e10);
  // 5e9 does not fit in 32 bits, so narrowing it on the way would give a wrong pixel; it is half
  // of the view, hence 450.
  EXPECT_EQ(r->PosToPixel(5e9, false), 450);
  EXPECT_EQ(r->PosToPixel(1e10, false), 900);
  EXPECT_EQ(r->PosToPixel(-1e10, false), -900);
  r->SetViewRange(4e9, 6e9);
  EXPECT_EQ(r->PosToPixel(5e9, false), 450);
  EXPECT_EQ(r->PosToPixel(4e9 + 1e6, false), 0);  // 0.45 pixels rounds down, as MulDiv does
  EXPECT_EQ(r->PosToPixel(4e9 + 3e6, false), 1);  // 1.35
}

TEST_F(Ruler, SelectPosFollowsTheCeilingRule) {
  // Both values round up to 101, so the second set counts as no change and 100.2 stays.
  r->SetSelectPos(100.2);
  r->SetSelectPos(100.7);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 100.2);
  r->SetSelectPos(9000.5);  // outside the range: ignored
  EXPECT_DOUBLE_EQ(r->SelectPos(), 100.2);
  r->SetMaxCursorPos(5000);
  r->SetSelectPos(6000);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 5000);
  // Lowering the cursor limit below the selected position pulls the position down with it.
  r->SetMaxCursorPos(4000);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 4000);
}

TEST_F(Ruler, ViewRangeZoomAndScroll) {
  // A view shorter than one unit is widened by moving its start, a reversed pair is swapped, and a
  // range beyond the ruler is cut to 0 to 9000.
  struct Case { double s, e, vs, ve; } cases[] = {
      {500, 500, 499, 500}, {800, 200, 200, 800}, {-100, 20000, 0, 9000}, {8999.5, 9000, 8999, 9000}};
  for (const Case& c : cases) {
    r->SetViewRange(c.s, c.e);
    EXPECT_DOUBLE_EQ(r->StartView(), c.vs) << c.s;
    EXPECT_DOUBLE_EQ(r->EndView(), c.ve) << c.e;
  }
  std::vector<bool> fulls;
  // The flag is true when the range is set and false when the view merely scrolls.
  r->OnChangeArea = [&](bool full) { fulls.push_back(full); };
  r->SetViewRange(0, 100);
  r->SetViewRange(-100, 20000);
  r->SetViewRange(50, 8950);
  r->Scrolling(50);
  EXPECT_EQ(fulls, (std::vector<bool>{true, true, true, false}));
  r->OnChangeArea = nullptr;

  r->SetViewRange(0, 9000);
  r->SetSelectPos(3000);
  // The length halves to 4500 around the selected position: 3000 - 2250 = 750 and 3000 + 2250 =
  // 5250.
  r->ZoomIn();
  EXPECT_DOUBLE_EQ(r->StartView(), 750);
  EXPECT_DOUBLE_EQ(r->EndView(), 5250);
  r->SetViewRange(1000, 2000);
  // The selected 3000 lies outside this view, so the doubled length is centred on the view's
  // middle, 1500.
  r->ZoomOut();
  EXPECT_DOUBLE_EQ(r->StartView(), 500);
  EXPECT_DOUBLE_EQ(r->EndView(), 2500);
  r->SetViewRange(3000, 3003);
  r->ZoomIn();
  EXPECT_DOUBLE_EQ(r->StartView(), 3000);
  EXPECT_DOUBLE_EQ(r->EndView(), 3001);
  r->ZoomFull();
  EXPECT_DOUBLE_EQ(r->EndView(), 9000);
  r->SetViewRange(1000, 2000);
  // The fraction of the scroll distance is dropped, so the view moves by 100.
  r->Scrolling(100.9);
  EXPECT_DOUBLE_EQ(r->StartView(), 1100);
  r->SetViewRange(8500, 8950);
  // Just 50 units are left before the end, so the view moves by 50 and keeps its length of 450.
  r->Scrolling(100);
  EXPECT_DOUBLE_EQ(r->EndView(), 9000);
  EXPECT_DOUBLE_EQ(r->StartView(), 8550);
}

TEST_F(Ruler, AreasAndMoveCursorPaging) {
  // A small area larger than the critical position is refused and the old size stays; -1 lifts
  // that limit.
  r->SetCriticalPos(600);
  r->SetSmallAreaSize(700);
  EXPECT_DOUBLE_EQ(r->SmallAreaSize(), 0);
  r->SetCriticalPos(-1);
  r->SetSmallAreaSize(700);
  EXPECT_DOUBLE_EQ(r->SmallAreaSize(), 700);
  r->SetViewRange(0, 1000);
  // The view pages by one length, even though 9500 lies far beyond the next page.
  r->DrawMoveCursor(9500);
  EXPECT_DOUBLE_EQ(r->StartView(), 1000);
  EXPECT_DOUBLE_EQ(r->EndView(), 2000);
  r->SetViewRange(8500, 9000);
  r->DrawMoveCursor(9500);
  EXPECT_DOUBLE_EQ(r->StartView(), 8500);
  EXPECT_DOUBLE_EQ(r->EndView(), 9000);
}

TEST_F(Ruler, ZoomByMouseKeepsThePositionInPlace) {
  r->SetSelectPos(4500);
  Press(*r, 100, 15);
  Move(*r, 103, 15);  // within 5 pixels: no zoom
  EXPECT_DOUBLE_EQ(r->EndView(), 9000);
  // Dragging right zooms in around the selected 4500, dragging left zooms out again until the
  // whole range shows.
  Move(*r, 200, 15);
  EXPECT_DOUBLE_EQ(r->StartView(), 2250);
  EXPECT_DOUBLE_EQ(r->EndView(), 6750);
  Move(*r, 50, 15);
  EXPECT_DOUBLE_EQ(r->StartView(), 0);
  EXPECT_DOUBLE_EQ(r->EndView(), 9000);
  Release(*r, 50, 15);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 4500);  // a zoom release sets no position
}

TEST_F(Ruler, ClickAndThumbDragSetThePosition) {
  int changes = 0;
  std::vector<double> changing;
  r->OnPosChange = [&](vcl::TObject*) { ++changes; };
  r->OnPosChanging = [&](vcl::TObject*, double& p, bool&) { changing.push_back(p); };
  Press(*r, 300, 15);
  Release(*r, 300, 15);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 3000);
  EXPECT_EQ(changes, 1);
  // Grab the thumb 3 pixels right of its centre and move by 50.
  Press(*r, 303, 15);
  EXPECT_EQ(r->MouseState(), 1);
  Move(*r, 353, 15);
  Release(*r, 353, 15);
  EXPECT_DOUBLE_EQ(r->SelectPos(), 3500);
  EXPECT_EQ(changing, (std::vector<double>{3500}));
  EXPECT_EQ(changes, 2);
}

TEST_F(Ruler, MarkerDragRaisesChangingPerMoveAndOneChange) {
  r->Markers.AddMarker(6000);
  std::vector<std::string> ev;
  r->OnMarkerPosChanging = [&](vcl::TObject*, int i, double& v) { ev.push_back("changing " + std::to_string(i) + " " + std::to_string(int(v))); };
  r->OnMarkerPosChange = [&](vcl::TObject*, int i) { ev.push_back("change " + std::to_string(i)); };
  // A press and release without a move leaves the marker alone and raises neither event.
  Press(*r, 600, 15);
  Release(*r, 600, 15);
  EXPECT_TRUE(ev.empty());
  Press(*r, 601, 15);
  Move(*r, 621, 15);
  Move(*r, 641, 15);
  Release(*r, 641, 15);
  EXPECT_EQ(ev, (std::vector<std::string>{"changing 0 6200", "changing 0 6400", "change 0"}));
  EXPECT_DOUBLE_EQ(r->Markers.GetMarker(0)->Value(), 6400);
}

TEST_F(Ruler, TicksEveryNinePixelsWithLongCaptionedOnes) {
  vcl::TBitmap b(900, 30);
  r->DrawControl(b);
  const TColor tick = vcl::ColorToRGB(vcl::cl3DDkShadow);
  // Counts the tick-coloured pixels in rows 1 to 9 of a column, which gives the tick's length.
  auto len = [&](int x) {
    int n = 0;
    for (int y = 1; y < 10; ++y) n += b.Canvas().Pixel(x, y) == tick;
    return n;
  };
  EXPECT_EQ(len(9), 3);   // rows 1..3
  EXPECT_EQ(len(18), 3);
  EXPECT_EQ(len(10), 0);
  // The sample caption's width decides which ticks are long.
  const int d = 2 * b.Canvas().TextWidth("00:00:00.0");
  int firstLong = 0;
  // Ticks stand 9 pixels apart, and the first at or past twice the caption width is long: a width
  // of 50 would give 108.
  for (int acc = 0, x = 0; x <= 900; x += 9, acc += 9)
    if (acc >= d) {
      firstLong = x;
      break;
    }
  EXPECT_EQ(len(firstLong), 5);
  EXPECT_EQ(len(firstLong - 9), 3);
}

// Handlers of the release that free the ruler: a click on the empty scale, the end of a thumb
// drag, a press on a fixed marker (position handler) and the end of a marker drag.
TEST(RulerFreed, ByAHandlerOfTheRelease) {
  vcl_testing::App();
  enum Way { kClick, kThumb, kFixed, kMarker };
  for (Way way : {kClick, kThumb, kFixed, kMarker}) {
    SCOPED_TRACE(way);
    // QPointer becomes null when the ruler is destroyed, so the test can see the deletion without
    // touching freed memory.
    QPointer<TOrbScaleSlider3> r = new TOrbScaleSlider3;
    r->resize(900, 30);
    r->Markers.AddMarker(6000)->Fixed = way == kFixed;
    int calls = 0;
    auto free = [&](vcl::TObject*) {
      ++calls;
      delete r.data();
    };
    r->OnPosChange = free;
    r->OnMarkerPosChange = [&](vcl::TObject* s, int) { free(s); };
    // Must not run: the ruler is already gone when its turn would come.
    r->OnMouseUp = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { ADD_FAILURE() << "freed"; };
    // Setting the position from code must not raise OnPosChange, or the handler would free the
    // ruler before the gesture.
    r->SetSelectPos(3000);
    const int x = way == kClick ? 100 : way == kThumb ? 300 : 600;
    Press(*r, x, 15);
    // The click stays in place, since a 40 pixel move on the empty scale would zoom instead.
    Move(*r, way == kClick || way == kFixed ? x : x + 40, 15);
    Release(*r, way == kClick || way == kFixed ? x : x + 40, 15);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.isNull());
    // Cleans up if the handler did not run; otherwise the pointer is null and the delete does
    // nothing.
    delete r.data();
  }
}

// A marker's hint shows in place of the ruler's own hint, which comes back afterwards: also
// after two adjacent markers, and when set after the ruler was made.
TEST_F(Ruler, OwnHintComesBackAfterMarkerHints) {
  r->Markers.ShowHint = true;
  r->Markers.AddMarker(2000)->Hint = "A";
  r->Markers.AddMarker(2060)->Hint = "B";
  r->Markers.AddMarker(5000);  // no hint of its own
  r->SetHint("own");
  // The markers sit at pixels 200 and 206, so going from one to the other must not save the first
  // marker's hint as the ruler's own.
  struct Step { int x; const char* hint; } steps[] = {
      {200, "A"}, {205, "B"}, {400, "own"}, {500, "own"}, {205, "B"}, {200, "A"}, {700, "own"},
  };
  for (const Step& s : steps) {
    Hover(*r, s.x, 15);
    EXPECT_EQ(r->Hint().toStdString(), s.hint) << s.x;
  }
  r->SetHint("later");
  for (const Step& s : {Step{500, "later"}, Step{700, "later"}, Step{200, "A"}, Step{600, "later"}}) {
    Hover(*r, s.x, 15);
    EXPECT_EQ(r->Hint().toStdString(), s.hint) << s.x;
  }
}

}  // namespace
