// Sub-controls: placement in a host on a table of anchors, offsets and sizes; routing of the
// mouse by the layouts object with capture, hover, double clicks and leaving.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tessel/tesselsubcontrols.h"

namespace {

using vcl::TMouseButton;
using vcl::TRect;

TEST(SubControls, PlacementInTheHost) {
  struct Case {
    TesselAnchors anchors;
    int left, top, right, bottom, width, height;
    TRect host, expected;
  } cases[] = {
      {0, 0, 0, 0, 0, 20, 20, {0, 0, 100, 40}, {40, 10, 60, 30}},
      {akRight, 0, 0, 4, 0, 20, 20, {0, 0, 100, 40}, {76, 10, 96, 30}},
      {akLeft, -10, 0, 0, 0, -50, 20, {0, 0, 100, 40}, {10, 10, 60, 30}},
      {akLeft | akRight | akTop | akBottom, 5, 2, 5, 2, 0, 0, {10, 10, 110, 50}, {15, 12, 105, 48}},
      {akLeft, 0, 0, 0, 0, 300, 80, {0, 0, 100, 40}, {0, 0, 100, 40}},
      {akTop, 0, 0, 0, 0, 20, 20, {0, 0, 100, 0}, {0, 0, 0, 0}},
      // Percentages and offsets of any size do not wrap: they are cut to the host as any other.
      {akLeft, 0, 0, 0, 0, -1000000000, 20, {0, 0, 100, 40}, {0, 10, 100, 30}},
      {akLeft, INT_MAX, 0, 0, 0, 20, 20, {0, 0, 100, 40}, {INT_MAX, 10, INT_MAX, 30}},
      {0, 0, 0, 0, 0, -2147483647 - 1, -50, {0, 0, 7, 7}, {0, 2, 7, 5}},
  };
  for (const Case& c : cases) {
    TesselSubControl sc;
    sc.Anchors = c.anchors;
    sc.LeftOffset = c.left;
    sc.TopOffset = c.top;
    sc.RightOffset = c.right;
    sc.BottomOffset = c.bottom;
    sc.Width = c.width;
    sc.Height = c.height;
    EXPECT_EQ(sc.GetControlRect(c.host), c.expected) << int(c.anchors) << " " << c.width;
  }
}

// Records what the sub-controls hear and what the owner is asked.
struct Recorder : TesselSubControl {
  Recorder(std::string* log, const char* name) : log(log), name(name) {}
  void MouseDown(TMouseButton, vcl::TShiftState, int, int) override { *log += name + "down "; }
  void MouseUp(TMouseButton, vcl::TShiftState, int, int) override { *log += name + "up "; }
  void MouseDblClick(TMouseButton, vcl::TShiftState, int, int) override { *log += name + "dbl "; }
  void MouseEnter(int, int) override { *log += name + "enter "; }
  void MouseLeave() override { *log += name + "leave "; }
  std::string* log;
  std::string name;
};

struct Owner : TesselSubControlsOwner {
  void ScInvalidate() override {}
  int ScGetActiveLayoutAt(vcl::TPoint p, TRect& host) override {
    host = {0, 0, 100, 40};
    return p.Y < 40 ? 0 : -1;
  }
  void ScSetCapture() override { log += "capture "; }
  void ScReleaseCapture() override { log += "release "; }
  void ScOnControlEvent(TesselScEventDescription*) override {}
  void ScSetCursor() override {}
  std::string log;
};

struct RoutingFixture {
  RoutingFixture() : layouts(&owner) {
    auto* layout = new TesselScLayout;
    a = new Recorder(&owner.log, "a");
    a->Anchors = akLeft;
    a->Width = 30;
    a->CaptureLeft = true;
    a->AcceptDblClick = false;
    b = new Recorder(&owner.log, "b");
    b->Anchors = akLeft;
    b->LeftOffset = 20;
    b->Width = 40;
    layout->Add(a);
    layout->Add(b);
    layouts.Add(layout);
  }
  Owner owner;
  TesselScLayouts layouts;
  Recorder *a, *b;
};

TEST(SubControls, RoutingCaptureAndHover) {
  RoutingFixture f;
  const TRect host{0, 0, 100, 40};
  // Overlap at x 25: the earlier sub-control takes it.
  EXPECT_EQ(f.layouts.GetSubControlAt(25, 20, host, 0), f.a);
  EXPECT_EQ(f.layouts.GetSubControlAt(50, 20, host, 0), f.b);
  EXPECT_EQ(f.layouts.GetSubControlAt(90, 20, host, 0), nullptr);
  EXPECT_EQ(f.layouts.GetSubControlAt(10, 20, host, 1), nullptr);

  f.layouts.MouseMove(0, 10, 20);
  EXPECT_TRUE(f.a->IsActive(f.a->GetControlRect(host)));
  f.layouts.MouseDown(TMouseButton::mbLeft, 0, 10, 20);
  EXPECT_TRUE(f.layouts.Captured);
  EXPECT_TRUE(f.a->IsLeftDown(f.a->GetControlRect(host)));
  // Moving onto b meanwhile: only the pressed one hears enter and leave.
  f.layouts.MouseMove(0, 50, 20);
  f.layouts.MouseUp(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_FALSE(f.layouts.Captured);
  EXPECT_FALSE(f.a->IsLeftDown(f.a->GetControlRect(host)));
  EXPECT_EQ(f.owner.log, "aenter capture adown aleave aup release ");

  // A press on a sub-control that does not capture is not remembered.
  f.owner.log.clear();
  f.layouts.MouseDown(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_FALSE(f.layouts.LeftDown);
  f.layouts.MouseUp(TMouseButton::mbLeft, 0, 50, 20);
  // A double click on a that takes none arrives as a press; b takes it as a double click.
  f.layouts.MouseDblClick(TMouseButton::mbLeft, 0, 10, 20);
  f.layouts.MouseUp(TMouseButton::mbLeft, 0, 10, 20);
  f.layouts.MouseDblClick(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_EQ(f.owner.log, "bdown bup capture adown aup release bdbl ");

  // Leaving clears the hover position.
  f.owner.log.clear();
  f.layouts.MouseLeave();
  EXPECT_EQ(f.owner.log, "bleave ");
  EXPECT_FALSE(f.b->IsActive(f.b->GetControlRect(host)));
  bool handled = true;
  EXPECT_EQ(f.layouts.GetCursorAt(90, 20, handled), vcl::crDefault);
  EXPECT_FALSE(handled);
  f.b->SetCursor(vcl::crHSplit);
  EXPECT_EQ(f.layouts.GetCursorAt(50, 20, handled), vcl::crHSplit);
  EXPECT_TRUE(handled);
}

// The layouts route the release of a capture: when the last one is taken out while a sub-control
// holds the capture, the capture is given back at once, or the owner would keep the mouse.
TEST(SubControls, LastLayoutTakenOutWhileCapturingGivesTheCaptureBack) {
  Owner owner;
  TesselScLayouts layouts(&owner);
  std::string log;
  auto* layout = new TesselScLayout;
  auto* sc = new Recorder(&log, "a");
  sc->CaptureLeft = true;
  layout->Add(sc);
  layouts.Add(layout);
  layouts.MouseDown(TMouseButton::mbLeft, 0, 50, 20);
  ASSERT_TRUE(layouts.Captured);
  EXPECT_EQ(owner.log, "capture ");
  delete layouts.Extract(0);
  EXPECT_EQ(owner.log, "capture release ");
  EXPECT_FALSE(layouts.Captured);
  EXPECT_FALSE(layouts.LeftDown);
  layouts.MouseUp(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_EQ(owner.log, "capture release ");
}
}  // namespace
