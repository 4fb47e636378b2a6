// The trim bar: scales and layout, hit testing, drags of the thumb, the handles, markers and the
// zoom area with their events in order, the wheel and keys, and its two looks at a few pixels.
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "orb/orb_multytrim.h"
#include "vcl_testing/qt_app.h"

using namespace orb;
using vcl::Rect;
using vcl::TRect;

namespace {

std::string Str(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// A bar with every event recorded in order.
class TrimBar : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    bar.resize(224, 40);  // thumb 20 wide: the track runs from x 12 to 212
    bar.SetMaxValue(1000);
    bar.OnChange = [this](vcl::TObject*) { Log("Change " + std::to_string(bar.Value())); };
    bar.OnLastChange = [this](vcl::TObject*) { Log("LastChange"); };
    bar.OnStartDragButton = [this](vcl::TObject*) { Log("StartDragButton"); };
    bar.OnEndChangingValue = [this](vcl::TObject*) { Log("EndChangingValue"); };
    bar.OnChangeSelection = [this](vcl::TObject*, int i) { Log("ChangeSelection " + std::to_string(i)); };
    bar.OnChangingSelection = [this](vcl::TObject*, int i, TOrbTLSelChanging t, int32_t s, int32_t e, int32_t fi,
                                     int32_t fo, bool& accept) {
      Log("ChangingSelection " + std::to_string(i) + " " + std::to_string(t) + " " + std::to_string(s) + " " +
          std::to_string(e) + " " + std::to_string(fi) + " " + std::to_string(fo));
      accept = acceptChanges;
    };
    bar.OnSelectMarker = [this](vcl::TObject*, int i) { Log("SelectMarker " + std::to_string(i)); };
    bar.OnChangeMarker = [this](vcl::TObject*, int i) { Log("ChangeMarker " + std::to_string(i)); };
    bar.OnChangingMarker = [this](vcl::TObject*, int i, int32_t& v) {
      Log("ChangingMarker " + std::to_string(i) + " " + std::to_string(v));
    };
    bar.OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { Log("MouseDown"); };
    bar.OnMouseMove = [this](vcl::TObject*, vcl::TShiftState, int, int) { Log("MouseMove"); };
    bar.OnMouseUp = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { Log("MouseUp"); };
  }
  void Log(const std::string& e) { events.push_back(e); }
  std::vector<std::string> Take() { return std::exchange(events, {}); }

  void Send(QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, y), bar.mapToGlobal(QPointF(x, y)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&bar, &e);
  }
  void Press(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton); }
  void Move(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::LeftButton); }
  void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::NoButton); }
  void Drag(int x0, int y0, int x1, int y1) {
    Press(x0, y0);
    Move(x1, y1);
    Release(x1, y1);
  }
  void Wheel(int delta) {
    QWheelEvent e(QPointF(10, 10), bar.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &e);
  }
  TOrbMTSelection* AddSelection(int32_t start, int32_t end) {
    TOrbMTSelection* s = bar.Selections.Insert(bar.Selections.GetCount());
    s->SetPos(start, end);
    return s;
  }

  TOrbMultyTrim bar;
  std::vector<std::string> events;
  bool acceptChanges = true;
};

using Events = std::vector<std::string>;

// ---- Scales and layout --------------------------------------------------------------------------------
TEST_F(TrimBar, LinearAndLogarithmicScales) {
  struct Case {
    int width;
    int32_t min, max;
    bool log;
    int32_t value;
    int pos;
  } cases[] = {
      {224, 0, 1000, false, 500, 112}, {224, 0, 1000, false, 1, 12},   {224, 0, 1000, false, 3, 13},
      {224, 0, 1000, false, 0, 12},    {224, 0, 1000, false, 1000, 212}, {124, 0, 200, false, 1, 12},  // 0.5 rounds to 0
      {124, 0, 1000, true, 500, 106},  // 100 x (1 - 0.5^4) = 93.75
      {224, -100, 0, false, -50, 0},   // MaxValue 0: always 0
  };
  for (const Case& c : cases) {
    bar.resize(c.width, 40);
    bar.SetMinValue(c.min);
    bar.SetMaxValue(c.max);
    bar.SetLogariphmic(c.log);
    EXPECT_EQ(bar.ValueToPos(c.value, true, false, true), c.pos) << c.width << " " << c.value;
  }
  bar.resize(224, 40);
  bar.SetMinValue(0);
  bar.SetMaxValue(1000);
  bar.SetLogariphmic(false);
  EXPECT_EQ(bar.PosToValue(112, 5, true), 500);
  EXPECT_EQ(bar.PosToValue(12, 5, true), 0);
  EXPECT_EQ(bar.PosToValue(2, 5, true), -50);  // beyond the track: beyond the scale
  EXPECT_EQ(bar.ValueToPos(-20, true, true, true), 12);
  bar.resize(124, 40);
  bar.SetLogariphmic(true);
  EXPECT_NEAR(bar.PosToValue(12 + 94, 5, true), 505, 1);
  bar.SetMinValue(7);
  bar.SetMaxValue(7);
  EXPECT_EQ(bar.ValueToPos(3, true, false, true), 3);  // an empty scale maps nothing
  EXPECT_EQ(bar.PosToValue(50, 5, true), 0);
}

TEST_F(TrimBar, LayoutOnATableOfSizes) {
  struct Case {
    int width, height;
    bool zoom;
    uint32_t band;
    TOrbMTThumbType thumb;
    const char* upper;
    const char* lower;
    const char* track;
    int thumbTop, thumbBottom;
    const char* zoomArea;
  } cases[] = {
      {224, 40, false, 10, TOrbMTThumbType::ttCenter, "0,0,224,40", "0,0,0,0", "12,15,212,25", 2, 38, "0,0,0,0"},
      {150, 16, false, 10, TOrbMTThumbType::ttCenter, "0,0,150,16", "0,0,0,0", "6,3,144,13", 2, 14, "0,0,0,0"},
      {150, 16, false, 10, TOrbMTThumbType::ttTop, "0,0,150,16", "0,0,0,0", "6,3,144,13", 2, 8, "0,0,0,0"},
      {200, 48, true, 10, TOrbMTThumbType::ttCenter, "0,0,200,16", "0,32,200,48", "6,3,194,13", 2, 14, "6,16,194,21"},
      // A band wider than the bar fills it instead of landing outside the control.
      {224, 40, false, 60, TOrbMTThumbType::ttCenter, "0,0,224,40", "0,0,0,0", "12,0,212,40", 2, 38, "0,0,0,0"},
      {224, 40, false, 0xFFFFFFFFu, TOrbMTThumbType::ttCenter, "0,0,224,40", "0,0,0,0", "12,0,212,40", 2, 38, "0,0,0,0"},
  };
  for (const Case& c : cases) {
    TOrbMultyTrim b;
    b.resize(c.width, c.height);
    b.SetSizeSelectBar(c.band);
    b.SetThumbType(c.thumb);
    b.SetShowZoom(c.zoom);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " band " + std::to_string(c.band));
    EXPECT_EQ(Str(b.UpperBar()), c.upper);
    EXPECT_EQ(Str(b.LowerBar()), c.lower);
    EXPECT_EQ(Str(b.TrackRect()), c.track);
    EXPECT_EQ(b.ThumbTop(), c.thumbTop);
    EXPECT_EQ(b.ThumbBottom(), c.thumbBottom);
    EXPECT_EQ(Str(b.ZoomArea()), c.zoomArea);
  }
}

TEST_F(TrimBar, ValueAndViewSetters) {
  bar.SetValue(800);
  Take();
  bar.SetMaxValue(500);
  EXPECT_EQ(bar.Value(), 500);
  EXPECT_EQ(Take(), (Events{"Change 500"}));
  bar.SetValue(500);
  bar.SetValue(900);  // clamped to the same value
  EXPECT_TRUE(Take().empty());
  bar.SetMaxValue(9000);
  bar.SetStartView(0);
  bar.SetEndView(3000);
  bar.SetStartView(5000);
  EXPECT_EQ(bar.StartView(), 3000);
  EXPECT_EQ(bar.EndView(), 5000);
  // A view beyond MaxValue is lowered to it, and a wider range does not widen it again.
  TOrbMultyTrim b;
  b.SetMaxValue(1000);
  b.SetEndView(9000);
  EXPECT_EQ(b.EndView(), 1000);
  b.SetMaxValue(5000);
  EXPECT_EQ(b.EndView(), 1000);
}

TEST_F(TrimBar, ZoomViewScaleInTheLowerHalf) {
  bar.resize(224, 48);
  bar.SetShowZoom(true);
  bar.SetEndView(400);
  bar.SetStartView(200);
  const TRect t = bar.TrackRect();
  const int mid = (t.Left + t.Right) / 2;
  EXPECT_EQ(bar.PosToValue(mid, 47, true), 300);
  EXPECT_EQ(bar.PosToValue(mid, 5, true), 500);
}

// ---- Drags and clicks ------------------------------------------------------------------------------------
TEST_F(TrimBar, ThumbDragAndClickJump) {
  bar.SetValue(500);
  Take();
  Press(112, 20);
  Move(132, 20);
  Release(132, 20);
  EXPECT_EQ(bar.Value(), 600);
  EXPECT_EQ(Take(), (Events{"StartDragButton", "MouseDown", "Change 600", "MouseMove", "LastChange", "MouseUp",
                            "EndChangingValue"}));
  // The grab offset keeps the thumb where it was taken.
  Press(135, 20);
  Move(145, 20);
  Release(145, 20);
  EXPECT_EQ(bar.Value(), 650);
  Take();
  Press(62, 20);
  Release(62, 20);
  EXPECT_EQ(bar.Value(), 250);
  EXPECT_EQ(Take(), (Events{"MouseDown", "Change 250", "MouseUp", "EndChangingValue"}));
  bar.MouseSupport = false;
  Press(37, 20);
  Release(37, 20);
  EXPECT_EQ(bar.Value(), 250);
  EXPECT_EQ(Take(), (Events{"MouseDown", "MouseUp"}));
}

TEST_F(TrimBar, SelectionHandlesStopAtTheirNeighbours) {
  bar.SetValue(900);
  AddSelection(100, 200);  // x 32..52
  AddSelection(300, 400);  // x 72..92
  Take();
  Drag(72, 20, 42, 20);  // the second's start toward 150
  EXPECT_EQ(bar.Selections.GetSelection(1)->Start, 200);
  EXPECT_EQ(Take(), (Events{"MouseDown", "ChangingSelection 1 1 200 400 200 400", "MouseMove", "ChangeSelection 1",
                            "MouseUp"}));
  Drag(32, 20, 72, 20);  // the first's start beyond its end
  EXPECT_EQ(bar.Selections.GetSelection(0)->Start, 199);
  // A veto leaves the selection as it was.
  acceptChanges = false;
  Drag(92, 20, 122, 20);
  EXPECT_EQ(bar.Selections.GetSelection(1)->End, 400);
  EXPECT_EQ(bar.Value(), 900);
}

TEST_F(TrimBar, StartDragMovesTheFadeInAlong) {
  bar.SetUseFade(true);
  TOrbMTSelection* s = bar.Selections.Insert(0);
  s->SetRange(100, 600, 200, 400);  // x 32, fade-in end 52, fade-out start 92, end 132
  Drag(32, 20, 42, 20);
  EXPECT_EQ(s->Start, 150);
  EXPECT_EQ(s->FadeIn, 250);
  Drag(42, 20, 102, 20);  // the fade-in end would pass the fade-out start
  EXPECT_EQ(s->Start, 300);
  EXPECT_EQ(s->FadeIn, 400);
  EXPECT_EQ(s->FadeOut, 400);
}

TEST_F(TrimBar, ClickOnAHandleJumpsToItAndCloseHandlesSplitTheReach) {
  AddSelection(100, 200);
  Take();
  Press(32, 20);
  Release(32, 20);
  EXPECT_EQ(bar.Value(), 100);
  EXPECT_EQ(Take(), (Events{"MouseDown", "Change 100", "ChangeSelection 0", "MouseUp", "EndChangingValue"}));
  bar.SetValue(1000);
  bar.Selections.GetSelection(0)->SetPos(100, 130);  // x 32 and 38: six pixels apart
  int index = -1;
  EXPECT_EQ(bar.HitTest(34, 20, &index), htStart);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(bar.HitTest(36, 20), htEnd);
  EXPECT_EQ(bar.HitTest(35, 20), htNone);
}

TEST_F(TrimBar, SizeSelectBarBeyondTheBarLeavesHandlesGrabbable) {
  bar.SetSizeSelectBar(500);
  AddSelection(100, 200);
  EXPECT_EQ(bar.HitTest(32, 3), htStart);
  EXPECT_EQ(bar.HitTest(52, 37), htEnd);
}

TEST_F(TrimBar, AHandlerThatRemovesTheDraggedSelection) {
  AddSelection(100, 200);
  bar.OnChangingSelection = [this](vcl::TObject*, int, TOrbTLSelChanging, int32_t, int32_t, int32_t, int32_t, bool&) {
    bar.Selections.Clear();
  };
  Take();
  Drag(32, 20, 42, 20);
  EXPECT_EQ(bar.Selections.GetCount(), 0);
  EXPECT_EQ(Take(), (Events{"MouseDown", "MouseMove", "MouseUp"}));
}

TEST_F(TrimBar, MarkersDragAndFixedMarkersJump) {
  bar.Markers.Insert(0)->SetValue(700);  // x 152
  TOrbMTMarker* fixed = bar.Markers.Insert(1);
  fixed->SetValue(300);  // x 72
  fixed->SetFixed(true);
  bar.SetValue(0);
  Take();
  Drag(150, 20, 162, 20);
  EXPECT_EQ(bar.Markers.GetMarker(0)->Value, 750);
  EXPECT_EQ(Take(), (Events{"MouseDown", "ChangingMarker 0 750", "MouseMove", "ChangeMarker 0", "MouseUp"}));
  EXPECT_EQ(bar.Value(), 0);
  // A press and release on a fixed marker jumps to it; leaving it first jumps to the pointer.
  Move(74, 20);
  Press(74, 20);
  Release(74, 20);
  EXPECT_EQ(bar.Value(), 300);
  bar.SetValue(1000);  // the thumb away from the marker
  Press(74, 20);
  Move(112, 20);
  Release(112, 20);
  EXPECT_EQ(bar.Value(), 500);
  int index = -1;
  EXPECT_EQ(bar.HitTest(72, 20, &index), htFixedMarker);
  EXPECT_EQ(index, 1);
}

TEST_F(TrimBar, ZoomEdgesBothPickableInTheDefaultLook) {
  bar.resize(224, 48);  // thumb 8 wide: track 6..218
  bar.SetShowZoom(true);
  bar.SetStartView(200);
  bar.SetEndView(600);
  bar.SetValue(1000);
  const int a = bar.ValueToPos(200, true, false, true);
  const int b = bar.ValueToPos(600, true, false, true);
  EXPECT_EQ(bar.HitTest(a + 2, 1), htZoomLeft);
  EXPECT_EQ(bar.HitTest(b + 2, 1), htZoomRight);
  Drag(b + 2, 1, b + 21, 1);
  EXPECT_NEAR(bar.EndView(), 700, 5);
  EXPECT_EQ(bar.Value(), 1000);  // a drag never jumps
  // The zoom area follows the pointer, as wide as it was.
  const TRect area = bar.ZoomArea();
  const int y = area.Top + 1;
  EXPECT_EQ(bar.HitTest(area.Left + 10, y), htZoomArea);
  Drag(area.Left + 10, y, area.Left - 10, y);
  EXPECT_EQ(bar.ZoomArea().Left, area.Left - 20);
  EXPECT_EQ(bar.ZoomArea().Width(), area.Width());
  EXPECT_LT(bar.StartView(), 200);
}

TEST_F(TrimBar, LowerBarDragKeepsTheViewScale) {
  bar.resize(224, 48);
  bar.SetShowZoom(true);
  bar.SetStartView(200);
  bar.SetEndView(400);
  bar.SetValue(300);
  const TRect lower = bar.LowerBar();
  const int x = bar.ValueToPos(300, false, false, true);
  ASSERT_EQ(bar.HitTest(x, lower.Top + 8), -htThumb);
  Press(x, lower.Top + 8);
  Move(x + 53, 3);  // into the upper half
  Release(x + 53, 3);
  EXPECT_EQ(bar.Value(), 350);
}

// ---- Wheel and keys -------------------------------------------------------------------------------------
TEST_F(TrimBar, WheelStepsOnlyWhenFocusedAndAllowed) {
  vcl::TForm form;
  bar.setParent(&form);
  bar.show();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  bar.SetValue(500);
  Take();
  Wheel(120);  // no focus
  EXPECT_EQ(bar.Value(), 500);
  EXPECT_TRUE(Take().empty());
  bar.SetCanFocused(true);
  EXPECT_TRUE(bar.TabStop());
  bar.setFocus();
  ASSERT_TRUE(vcl_testing::PumpUntil([&] { return bar.hasFocus(); }));
  Wheel(120);
  Wheel(-360);  // one unit per message whatever the turn
  EXPECT_EQ(Take(), (Events{"Change 499", "LastChange", "Change 500", "LastChange"}));
  bar.SetValue(1000);
  Take();
  Wheel(-120);
  EXPECT_EQ(Take(), (Events{"LastChange"}));
  bar.SetCanFocused(false);
  Wheel(120);
  EXPECT_EQ(bar.Value(), 1000);
  // Keys reach the key events, and the bar itself does nothing with them.
  bar.SetCanFocused(true);
  bar.setFocus();
  std::vector<int> keys;
  bar.OnKeyDown = [&](vcl::TObject*, vcl::Word& key, vcl::TShiftState) { keys.push_back(key); };
  QTest::keyClick(&bar, Qt::Key_Left);
  QTest::keyClick(&bar, Qt::Key_Home);
  EXPECT_EQ(keys, (std::vector<int>{vcl::VK_LEFT, vcl::VK_HOME}));
  EXPECT_EQ(bar.Value(), 1000);
  bar.setParent(nullptr);
}

// ---- Looks ----------------------------------------------------------------------------------------------
QColor Rgb(vcl::TColor c) { return vcl::ToQColor(c); }

TEST_F(TrimBar, DefaultLookAtAFewPixels) {
  bar.resize(224, 16);  // the player's bar: thumb 8 wide, band 3..13
  AddSelection(200, 400);
  bar.SetValue(800);
  QImage image = bar.grab().toImage();
  const int xs = bar.ValueToPos(200, true, false, true), xt = bar.ValueToPos(800, true, false, true);
  EXPECT_EQ(image.pixelColor(0, 0), Rgb(vcl::clBtnShadow));    // the frame
  EXPECT_EQ(image.pixelColor(3, 2), Rgb(vcl::clBtnFace));      // inside it
  EXPECT_EQ(image.pixelColor(xs + 10, 8), QColor(255, 0, 0));  // the selection's body
  EXPECT_EQ(image.pixelColor(xs + 10, 3), QColor(0, 0, 0));    // outlined with the pen
  EXPECT_EQ(image.pixelColor(xt, 2), Rgb(vcl::clBtnShadow));   // the thumb's frame
  EXPECT_EQ(image.pixelColor(xt, 8), Rgb(vcl::clBtnFace));
  // With fades the body is green between the red zones.
  bar.SetUseFade(true);
  bar.Selections.GetSelection(0)->SetRange(200, 400, 250, 350);
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(300, true, false, true), 8), QColor(0, 128, 0));
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(225, true, false, true), 8), QColor(255, 0, 0));
  // A handler that takes over the background keeps the selections and the thumb.
  bar.OnCustomDraw = [](vcl::TObject*, MTTypeDraw type, int, bool, vcl::TCanvas& c, const TRect& rc, bool& draw) {
    if (type != mtdBackground) return;
    c.Brush.Color = vcl::clBlue;
    c.FillRect(rc);
    draw = false;
  };
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(3, 2), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(300, true, false, true), 8), QColor(0, 128, 0));
  EXPECT_EQ(image.pixelColor(xt, 8), Rgb(vcl::clBtnFace));
}

// Selections and markers far outside the scale, and beyond a narrow view, run off the bars'
// edges (the view's positions reach the ends of 32 bits).
TEST_F(TrimBar, ValuesFarOutsideTheScaleRunOffTheEdges) {
  bar.resize(224, 48);  // upper bar 0 .. 16, lower bar 32 .. 48
  bar.SetShowZoom(true);
  bar.SetStartView(400);
  bar.SetEndView(401);
  AddSelection(INT32_MIN, INT32_MAX);
  bar.Markers.Insert(0)->SetValue(INT32_MAX);
  bar.Markers.Insert(0)->SetValue(INT32_MIN);
  bar.SetShowBoundaryThumb(true);
  for (bool fade : {false, true}) {
    bar.SetUseFade(fade);
    const QColor body = fade ? QColor(0, 128, 0) : QColor(255, 0, 0);
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(bar.ValueToPos(700, true, false, true), 8), body);
    EXPECT_EQ(image.pixelColor(bar.ValueToPos(400, false, false, true) + 40, 40), body);
  }
}

class SkinnedTrimBar : public TrimBar {
 protected:
  void SetUp() override {
    TrimBar::SetUp();
    RegisterOrbSkinControls();
    picture = QImage(80, 40, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 255));
    auto fill = [&](int l, int t, int r, int b, QColor c) {
      for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) picture.setPixelColor(x, y, c);
    };
    fill(0, 0, 40, 20, QColor(0, 0, 255));     // background
    fill(40, 0, 46, 10, QColor(255, 255, 0));  // thumb
    fill(46, 0, 52, 10, QColor(0, 255, 255));  // active thumb
    fill(40, 10, 60, 16, QColor(0, 200, 0));   // selection picture (fade zones)
    fill(60, 10, 80, 16, QColor(200, 0, 0));   // fade picture (bodies)
    fill(53, 1, 57, 5, QColor(10, 20, 30));    // marker, its corners keyed
    fill(59, 1, 63, 5, QColor(40, 50, 60));    // the selected marker
    Load();
    bar.resize(224, 20);
    bar.SetSkinData(&data);
  }
  // The skin of the picture as it is now.
  void Load() {
    vcl::TMemIniFile ini;
    ini.SetText(
        "[SKINCONTROLS]\ncount=1\n0=OrbMultyTrim:multytrim\n"
        "[OrbMultyTrim]\npictureindex=0\nskinrect=0,0,40,20\nlefttoppoint=2,2\nrighttoppoint=38,2\n"
        "leftbottompoint=2,18\nrightbottompoint=38,18\nclientrect=2,2,38,18\ntrackarea=5,5,35,15\n"
        "buttonrect=40,0,46,10\nactivebuttonrect=46,0,52,10\nSelectionRect=40,10,60,16\nClSelRect=1,1,19,5\n"
        "LTSelPoint=1,1\nRTSelPoint=19,1\nLBSelPoint=1,5\nRBSelPoint=19,5\nFadeRect=60,10,80,16\n"
        "ClFadeRect=1,1,19,5\nLTFadePoint=1,1\nRTFadePoint=19,1\nLBFadePoint=1,5\nRBFadePoint=19,5\n"
        "MarkerRect=52,0,58,6\nActiveMarkerRect=58,0,64,6\nYForMarker=3\nTransparentColor=16711935\nYBetweenScale=4\n");
    data.LoadFromIni(ini, {picture});
  }
  QImage picture;
  skin::TspSkinData data;
};

TEST_F(SkinnedTrimBar, BindsItsObjectAndLaysOutFromIt) {
  ASSERT_NE(bar.TrimSkinData(), nullptr);
  EXPECT_EQ(Str(bar.TrackRect()), "5,5,219,15");
  EXPECT_EQ(bar.ThumbWidth(), 6);
  EXPECT_EQ(bar.ThumbTop(), 5);
  EXPECT_EQ(bar.ThumbBottom(), 15);
  EXPECT_EQ(bar.MarkerTop(), 0);
  EXPECT_EQ(bar.MarkerBottom(), 6);
  // With the zoom bar the height follows the skin.
  bar.SetShowZoom(true);
  EXPECT_EQ(bar.height(), 20 - 5 + 15 + 4);
  EXPECT_EQ(Str(bar.UpperBar()), "0,0,224,15");
  EXPECT_EQ(Str(bar.LowerBar()), "0,19,224,34");
  bar.SetShowZoom(false);
  // An object of another class under the name: the default look.
  TOrbMultyTrim other;
  other.SetSkinDataName("none");
  other.SetSkinData(&data);
  EXPECT_EQ(other.TrimSkinData(), nullptr);
}

// A hand-written skin whose coordinates reach the ends of 32 bits is not used: the bar keeps
// its default look instead of sums beyond 32 bits; colours of any value are no coordinates.
TEST_F(SkinnedTrimBar, ASkinWithCoordinatesOutOfReachIsNotUsed) {
  struct Case {
    const char* keys;
    bool used;
  } cases[] = {
      {"TriangleColor=16777215\nTransparentColor=16711935\n", true},
      {"trackarea=-2147483647,-2147483647,2147483647,2147483647\n", false},
      {"YBetweenScale=2147483647\n", false},
      {"SmallButtonRect=-2147483647,0,2147483647,10\nYForThumb=2147483647\n", false},
      {"FadeRect=0,0,2147483647,2147483647\nYForMarker=-2147483647\n", false},
  };
  for (const Case& c : cases) {
    vcl::TMemIniFile ini;
    ini.SetText(QStringLiteral("[SKINCONTROLS]\ncount=1\n0=OrbMultyTrim:multytrim\n[OrbMultyTrim]\npictureindex=0\n"
                               "skinrect=0,0,40,20\nclientrect=2,2,38,18\nbuttonrect=40,0,46,10\n%1")
                    .arg(QString::fromLatin1(c.keys)));
    skin::TspSkinData edge;
    edge.LoadFromIni(ini, {picture});
    TOrbMultyTrim trim;
    trim.resize(224, 20);
    trim.SetMaxValue(1000);
    trim.Selections.Insert(0)->SetPos(100, 300);
    trim.Markers.Insert(0)->SetValue(500);
    trim.SetUseFade(true);
    trim.SetShowBoundaryThumb(true);
    trim.SetSkinData(&edge);
    EXPECT_EQ(trim.TrimSkinData() != nullptr, c.used) << c.keys;
    for (bool zoom : {false, true}) {
      trim.SetShowZoom(zoom);
      trim.SetThumbType(zoom ? TOrbMTThumbType::ttTop : TOrbMTThumbType::ttCenter);
      EXPECT_FALSE(trim.grab().isNull()) << c.keys;
      EXPECT_GE(trim.HitTest(50, 5), htNone);
    }
    trim.SetSkinData(nullptr);
  }
}

TEST_F(SkinnedTrimBar, SkinnedLookAtAFewPixels) {
  AddSelection(100, 300);
  bar.Markers.Insert(0)->SetValue(800);  // the selected one
  bar.Markers.Insert(1)->SetValue(900);
  bar.SetValue(600);
  QImage image = bar.grab().toImage();
  const int xt = bar.ValueToPos(600, true, false, true);
  const int xs = bar.ValueToPos(200, true, false, true);
  const int xm = bar.ValueToPos(900, true, false, true);
  EXPECT_EQ(image.pixelColor(100, 1), QColor(0, 0, 255));   // background
  EXPECT_EQ(image.pixelColor(xs, 10), QColor(200, 0, 0));   // body from the fade picture
  EXPECT_EQ(image.pixelColor(xs, 6), QColor(0, 0, 255));    // above the band
  EXPECT_EQ(image.pixelColor(xt, 10), QColor(255, 255, 0)); // thumb
  EXPECT_EQ(image.pixelColor(xm, 2), QColor(10, 20, 30));   // marker
  EXPECT_EQ(image.pixelColor(xm - 3, 0), QColor(0, 0, 255)); // its keyed corner shows the bar
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(800, true, false, true), 2), QColor(40, 50, 60));
  // Blended at about half strength over the bar.
  bar.AlphaBlend = true;
  bar.AlphaBlendValue = 128;
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(xt, 10), QColor(128, 128, 127));
  // Fade zones come from the selection picture.
  bar.AlphaBlend = false;
  bar.SetUseFade(true);
  bar.Selections.GetSelection(0)->SetRange(100, 300, 150, 250);
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(120, true, false, true), 10), QColor(0, 200, 0));
  EXPECT_EQ(image.pixelColor(bar.ValueToPos(200, true, false, true), 10), QColor(200, 0, 0));
}

// The skin picture's transparent pixels show the bar's parent and its half-transparent ones are
// blended over it, in the background and in a selection's body alike.
TEST_F(SkinnedTrimBar, TransparentPixelsShowWhatLiesBehind) {
  picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));         // background corners
  picture.setPixelColor(39, 19, QColor(255, 255, 255, 128));
  picture.setPixelColor(79, 15, QColor(0, 0, 0, 0));       // the body picture's last corner
  Load();
  QWidget parent;
  parent.resize(260, 40);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0, 100, 0));
  parent.setPalette(palette);
  parent.setAutoFillBackground(true);
  bar.setParent(&parent);
  bar.move(10, 10);
  AddSelection(100, 300);
  bar.SetValue(600);
  parent.show();
  const QImage image = parent.grab().toImage();
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 100, 0));
  // Half white over the green: 128 + 100 x 127 / 255 in the green channel.
  const QColor half = image.pixelColor(10 + 223, 10 + 19);
  EXPECT_NEAR(half.red(), 128, 1);
  EXPECT_NEAR(half.green(), 178, 1);
  EXPECT_NEAR(half.blue(), 128, 1);
  // The body (rows 7 to 12) has its last corner blended over the bar's background, not through it.
  const int xe = bar.ValueToPos(300, true, true, true);
  EXPECT_EQ(image.pixelColor(10 + xe - 1, 10 + 12), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(10 + xe - 2, 10 + 12), QColor(200, 0, 0));
  bar.setParent(nullptr);
}

}  // namespace

namespace {

// A logarithmic scale that starts below 0 maps both ways by one law: every track pixel reads
// back as a value that is drawn at that pixel again, and the drawn order follows the values.
TEST_F(TrimBar, LogarithmicScaleBelowZeroIsInverse) {
  bar.SetMinValue(-1000);
  bar.SetMaxValue(1000);
  bar.SetLogariphmic(true);  // the track runs 200 pixels from x 12
  // r = 0.25: 200 x (1 - 0.75^4) = 136.7
  EXPECT_EQ(bar.ValueToPos(-500, true, false, true), 12 + 137);
  EXPECT_EQ(bar.ValueToPos(-1000, true, false, true), 12);
  EXPECT_EQ(bar.ValueToPos(1000, true, false, true), 212);
  for (int x = 12; x <= 212; ++x)
    EXPECT_NEAR(bar.ValueToPos(bar.PosToValue(x, 5, true), true, false, true), x, 1) << x;
  int last = -1;
  for (int v = -1000; v <= 1000; v += 25) {
    const int x = bar.ValueToPos(v, true, false, true);
    EXPECT_GE(x, last) << v;
    last = x;
  }
  // A scale that starts at 0 keeps its readings.
  bar.resize(124, 40);
  bar.SetMinValue(0);
  EXPECT_EQ(bar.ValueToPos(500, true, false, true), 106);
  EXPECT_EQ(bar.ValueToPos(0, true, false, true), 12);
}

// OnChange handlers that free the bar while a setter or a click jump still runs.
TEST(TrimBarFreed, ByTheChangeOfASetterOrAClickJump) {
  vcl_testing::App();
  enum Way { kMax, kMin, kJump };
  for (Way way : {kMax, kMin, kJump}) {
    SCOPED_TRACE(way);
    QPointer<TOrbMultyTrim> bar = new TOrbMultyTrim;
    bar->resize(224, 40);
    bar->SetMaxValue(1000);
    bar->SetValue(500);
    int changes = 0;
    bar->OnChange = [&](vcl::TObject* s) {
      ++changes;
      delete static_cast<TOrbMultyTrim*>(s);
    };
    if (way == kMax) bar->SetMaxValue(100);
    if (way == kMin) bar->SetMinValue(900);
    if (way == kJump) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(62, 20), bar->mapToGlobal(QPointF(62, 20)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &press);
      ASSERT_TRUE(bar);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(62, 20), bar->mapToGlobal(QPointF(62, 20)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &release);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(bar.isNull());
    delete bar.data();
  }
}

// Handlers of a press, a drag step or a marker's move that free the bar: the event ends there.
TEST(TrimBarFreed, ByTheHandlersOfAPressOrADrag) {
  vcl_testing::App();
  enum Way { kStartDrag, kMouseDown, kSelectMarker, kChangingMarker, kChangeInDrag, kChangingSelection };
  for (Way way : {kStartDrag, kMouseDown, kSelectMarker, kChangingMarker, kChangeInDrag, kChangingSelection}) {
    SCOPED_TRACE(way);
    QPointer<TOrbMultyTrim> bar = new TOrbMultyTrim;
    bar->resize(224, 40);  // the track runs from x 12 to 212: 5 per pixel
    bar->SetMaxValue(1000);
    bar->SetValue(500);
    bar->Markers.Insert(0)->SetValue(100);
    bar->Markers.Insert(1)->SetValue(200);  // not the selected one: a press selects it
    bar->Selections.Insert(0)->SetRange(700, 900, 700, 900);
    auto freeIt = [&] { delete bar.data(); };
    QPoint at(112, (bar->ThumbTop() + bar->ThumbBottom()) / 2), to(132, at.y());
    switch (way) {
      case kStartDrag: bar->OnStartDragButton = [&](vcl::TObject*) { freeIt(); }; break;
      case kMouseDown:
        bar->OnMouseDown = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { freeIt(); };
        break;
      case kSelectMarker:
      case kChangingMarker:
        at = QPoint(52, (bar->MarkerTop() + bar->MarkerBottom()) / 2);
        to = QPoint(72, at.y());
        if (way == kSelectMarker) bar->OnSelectMarker = [&](vcl::TObject*, int) { freeIt(); };
        else bar->OnChangingMarker = [&](vcl::TObject*, int, int32_t&) { freeIt(); };
        break;
      case kChangeInDrag: bar->OnChange = [&](vcl::TObject*) { freeIt(); }; break;
      case kChangingSelection:
        at = QPoint(152, (bar->TrackRect().Top + bar->TrackRect().Bottom) / 2);
        to = QPoint(142, at.y());
        bar->OnChangingSelection = [&](vcl::TObject*, int, TOrbTLSelChanging, int32_t, int32_t, int32_t, int32_t,
                                       bool&) { freeIt(); };
        break;
    }
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    if (bar) {
      QMouseEvent move(QEvent::MouseMove, QPointF(to), bar->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(bar, &move);
    }
    EXPECT_TRUE(bar.isNull());
    delete bar.data();
  }
}

// The hit test over a scale and parts at the int32 limits, at points at the int limits: the
// positions stay ints.
TEST(TrimBarLimits, HitTestOverPartsAtTheLimits) {
  vcl_testing::App();
  TOrbMultyTrim bar;
  bar.resize(224, 40);
  bar.SetMaxValue(1000);
  bar.Selections.Insert(0)->SetRange(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX);
  bar.Markers.Insert(0)->SetValue(INT32_MIN);
  bar.Markers.Insert(1)->SetValue(INT32_MAX);
  bar.SetUseFade(true);
  for (bool zoom : {false, true}) {
    bar.SetShowZoom(zoom);
    for (int x : {INT_MIN, INT_MIN + 5, -1, 0, 100, INT_MAX - 5, INT_MAX})
      for (int y : {INT_MIN, 0, bar.MarkerTop(), (bar.TrackRect().Top + bar.TrackRect().Bottom) / 2, 30, INT_MAX}) {
        int index = -2;
        (void)bar.HitTest(x, y, &index);
        EXPECT_GE(index, -1);
      }
  }
}

// A scale turned round for a while and put right again: the value comes inside it, whichever
// end it was left beyond.
TEST(TrimBarLimits, ValueComesInsideAScaleTurnedRoundAndBack) {
  vcl_testing::App();
  struct Case { int32_t firstMin, firstMax, thenMax, thenMin, value; } cases[] = {
      {INT32_MAX, 9000, INT32_MAX, INT32_MAX, INT32_MAX},  // min above max, then max up to it
      {0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},     // max below min, then min down to it
      {500, 100, 1000, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TOrbMultyTrim bar;
    bar.resize(224, 40);
    bar.SetMaxValue(9000);
    bar.SetValue(4000);
    bar.SetMinValue(c.firstMin);
    bar.SetMaxValue(c.firstMax);
    bar.SetMaxValue(c.thenMax);
    bar.SetMinValue(c.thenMin);
    ASSERT_LE(bar.MinValue(), bar.MaxValue());
    EXPECT_GE(bar.Value(), bar.MinValue());
    EXPECT_LE(bar.Value(), bar.MaxValue());
    EXPECT_EQ(bar.Value(), c.value);
  }
}

// A scale of one value far out (MinValue = MaxValue near the int32 limits) puts the thumb and
// the hover line at that value in pixels: the paint keeps their rectangles in the ints.
TEST(TrimBarLimits, PaintOfAScaleOfOneValueAtTheLimits) {
  vcl_testing::App();
  for (int32_t v : {INT32_MAX, INT32_MAX - 5, INT32_MIN, INT32_MIN + 5}) {
    SCOPED_TRACE(v);
    TOrbMultyTrim bar;
    bar.resize(224, 40);
    if (v > 0) {
      bar.SetMaxValue(v);
      bar.SetValue(v);
      bar.SetMinValue(v);
    } else {
      bar.SetMinValue(v);
      bar.SetValue(v);
      bar.SetMaxValue(v);
    }
    for (bool zoom : {false, true}) {
      bar.SetShowZoom(zoom);
      const QImage shown = bar.grab().toImage();
      EXPECT_EQ(shown.width(), 224);
    }
  }
}

}  // namespace
