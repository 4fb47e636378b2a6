// The timeline's controls on a real X server (the xcb platform under Xvfb and openbox), driven by
// the real pointer through xdotool: double clicks, presses held still, drags of track headers.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "qxtest/tools.h"
#include "timeline/orb_scale_slider3.h"
#include "timeline/orb_timeline3.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;

namespace {

#define TIMELINE_REQUIRE_X11()                                                               \
  do {                                                                                       \
    ::vcl_testing::App();                                                                    \
    QXTEST_REQUIRE(QGuiApplication::platformName() == QLatin1String("xcb"), "an X server"); \
    QXTEST_REQUIRE_TOOL("xdotool");                                                          \
  } while (0)

// Runs the event loop until done() holds or `ms` have gone; false for the latter.
template <class F>
bool PumpUntil(F done, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(10);
  }
  return true;
}

bool Shown(QWidget* w) {
  w->show();
  w->raise();
  w->activateWindow();
  return PumpUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); });
}

// The real pointer through xdotool, at a point of the widget.
bool Xdo(const std::string& args) { return qxtest::RunQuietly("xdotool " + args); }
bool PointerTo(QWidget& w, int x, int y) {
  const QPoint g = w.mapToGlobal(QPoint(x, y));
  return Xdo("mousemove --sync " + std::to_string(g.x()) + " " + std::to_string(g.y())) &&
         PumpUntil([&] { return w.mapFromGlobal(QCursor::pos()) == QPoint(x, y); });
}

class RulerX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMELINE_REQUIRE_X11();
    r = std::make_unique<TOrbScaleSlider3>();
    r->setGeometry(60, 200, 900, 30);
    ASSERT_TRUE(Shown(r.get()));
  }
  void TearDown() override {
    Xdo("mouseup 1");
    QTest::qWait(50);
  }
  std::unique_ptr<TOrbScaleSlider3> r;
};

// A real double click raises OnDblClick once; only its first press is a MouseDown.
TEST_F(RulerX11, RealDoubleClickRaisesDblClick) {
  int dbl = 0, downs = 0;
  r->OnDblClick = [&](vcl::TObject*) { ++dbl; };
  r->OnMouseDown = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { ++downs; };
  ASSERT_TRUE(PointerTo(*r, 450, 15));
  ASSERT_TRUE(Xdo("click --repeat 2 --delay 60 1"));
  EXPECT_TRUE(PumpUntil([&] { return dbl == 1; }, 2000));
  QTest::qWait(100);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(downs, 1);
}

// The thumb pressed in the edge zone and held still scrolls the view toward that edge, one step a tick.
TEST_F(RulerX11, ThumbHeldInTheEdgeZoneScrollsTowardThatEdge) {
  struct Case { double start, select; int x; int direction; } cases[] = {
      {0, 8930, 893, +1},    // 7 pixels inside the right edge
      {5000, 5050, 5, -1},   // 5 pixels inside the left edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    r->SetMaxPos(20000);
    r->SetViewRange(c.start, c.start + 9000);
    r->SetSelectPos(c.select);
    ASSERT_EQ(r->PosToPixel(r->SelectPos(), false), c.x);
    ASSERT_TRUE(PointerTo(*r, c.x, 15));
    ASSERT_TRUE(Xdo("mousedown 1"));
    ASSERT_TRUE(PumpUntil([&] { return r->MouseState() == 1; }));
    // Three ticks of 150 ms at one step (4 % of the view, 360) each.
    EXPECT_TRUE(PumpUntil([&] { return (r->StartView() - c.start) * c.direction >= 3 * 360; }, 3000))
        << r->StartView();
    EXPECT_GT((r->StartView() - c.start) * c.direction, 0) << r->StartView();
    ASSERT_TRUE(Xdo("mouseup 1"));
    ASSERT_TRUE(PumpUntil([&] { return r->MouseState() == -1; }));
  }
}

// Track headers dragged by the real pointer: the track lands where the band was drawn, above the
// row under the pointer, inside its own group as outside any group.
class TrackDragX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMELINE_REQUIRE_X11();
    tl = std::make_unique<TOrbTimeLine3>();
    ruler = new TOrbScaleSlider3;
    ruler->resize(600, 24);
    ruler->SetMaxPos(600);
    ruler->SetEndView(600);
    tl->setGeometry(40, 60, 681, 500);
    tl->SetScale(ruler);
    c = tl->Container();
    c->AltKeyDown = [] { return false; };
    ASSERT_TRUE(Shown(tl.get()));
  }
  void TearDown() override {
    Xdo("mouseup 1");
    QTest::qWait(50);
    tl.reset();
    delete ruler;
  }
  std::string Order() const {
    std::string s;
    for (int i = 0; i < c->ItemCount(); ++i) s += (s.empty() ? "" : " ") + c->Item(i)->Caption.toStdString();
    return s;
  }
  // Presses on the header of row `from`, moves in steps onto the header of row `onto` and releases there.
  void DragHeader(int from, int onto) {
    const TRect a = c->Item(from)->DrawRect, b = c->Item(onto)->DrawRect;
    const int x = 40, y0 = (a.Top + a.Bottom) / 2, y1 = b.Top + 5;
    ASSERT_TRUE(PointerTo(*c, x, y0));
    ASSERT_TRUE(Xdo("mousedown 1"));
    ASSERT_TRUE(PumpUntil([&] { return c->DragState() == 1; }))
        << "press: state " << c->DragState();
    for (int k = 1; k <= 8; ++k) {
      ASSERT_TRUE(PointerTo(*c, x, y0 + (y1 - y0) * k / 8));
      QTest::qWait(20);
    }
    ASSERT_TRUE(PumpUntil([&] { return c->DragState() == 1000 && c->TargetIndex() == onto; }))
        << c->DragState() << " " << c->TargetIndex();
    ASSERT_TRUE(Xdo("mouseup 1"));
    ASSERT_TRUE(PumpUntil([&] { return c->DragState() != 1000; }));
  }
  std::unique_ptr<TOrbTimeLine3> tl;
  TOrbScaleSlider3* ruler = nullptr;
  TOrbLineContainer3* c = nullptr;
};

TEST_F(TrackDragX11, DownInsideItsGroupLandsOnTheBand) {
  TOrbLineGroup3* g = tl->AddGroup();
  g->SetCaption("G");
  for (const char* n : {"a0", "a1", "a2"}) tl->AddLine(g)->SetCaption(n);
  for (const char* n : {"B", "C"}) tl->AddLine(nullptr)->SetCaption(n);
  ASSERT_EQ(Order(), "G a0 a1 a2 B C");
  DragHeader(1, 3);  // a0 onto a2: the band at a2's top
  EXPECT_EQ(Order(), "G a1 a0 a2 B C");
  DragHeader(1, 2);  // a1 onto the row below it: where it was
  EXPECT_EQ(Order(), "G a1 a0 a2 B C");
  DragHeader(3, 1);  // up: a2 onto a1
  EXPECT_EQ(Order(), "G a2 a1 a0 B C");
}

TEST_F(TrackDragX11, DownOutsideAnyGroupLandsOnTheBand) {
  for (const char* n : {"A", "B", "C"}) tl->AddLine(nullptr)->SetCaption(n);
  DragHeader(0, 2);  // A onto C
  EXPECT_EQ(Order(), "B A C");
}

}  // namespace
