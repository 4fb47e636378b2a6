// The button sub-control: the events it reports for presses, releases off and on it and double
// clicks, also hosted by an item view in every row and by the view itself; its look by state without a skin; icon and caption placement by alignment.
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <string>

#include "test_views.h"
#include "tessel/tesselcommonsubcontrols.h"

namespace {

using vcl::TMouseButton;
using vcl::TRect;
using Desc = TesselScMouseEventDescription;

// One layout over a 100 x 40 host above y 40; records the kinds of the reports, moves left out.
struct Owner : TesselSubControlsOwner {
  void ScInvalidate() override { ++repaints; }
  int ScGetActiveLayoutAt(vcl::TPoint p, TRect& host) override {
    host = {0, 0, 100, 40};
    return p.Y < 40 ? 0 : -1;
  }
  void ScSetCapture() override { log += "capture "; }
  void ScReleaseCapture() override { log += "release "; }
  void ScOnControlEvent(TesselScEventDescription* d) override {
    static const char* const names[] = {"down", "up", "move", "click", "dbl", "enter", "leave"};
    auto* m = dynamic_cast<Desc*>(d);
    if (m && m->Kind != Desc::ekMouseMove) log += std::string(names[m->Kind]) + " ";
  }
  void ScSetCursor() override {}
  std::string log;
  int repaints = 0;
};

struct ButtonFixture {
  ButtonFixture() : layouts(&owner) {
    button = new TesselScButton;  // 20 x 20, centred: (40, 10, 60, 30)
    auto* layout = new TesselScLayout;
    layout->Add(button);
    layouts.Add(layout);
  }
  Owner owner;
  TesselScLayouts layouts;
  TesselScButton* button;
};

TEST(ScButton, ReportsPressesReleasesAndClicks) {
  const auto L = TMouseButton::mbLeft, R = TMouseButton::mbRight;
  struct Step {
    char what;  // m move, d down, u up, c double click
    TMouseButton button;
    int x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* log;
  } cases[] = {
      {"click", {{'m', L, 50, 20}, {'d', L, 50, 20}, {'u', L, 50, 20}}, "enter capture down up click release "},
      {"right click", {{'m', L, 50, 20}, {'d', R, 50, 20}, {'u', R, 50, 20}}, "enter capture down up click release "},
      // Moved off while pressed: only the pressed button hears it, and the release is no click.
      {"off", {{'m', L, 50, 20}, {'d', L, 50, 20}, {'m', L, 5, 5}, {'u', L, 5, 5}}, "enter capture down leave up release "},
      // A double click arrives as a second press.
      {"double",
       {{'m', L, 50, 20}, {'d', L, 50, 20}, {'u', L, 50, 20}, {'c', L, 50, 20}, {'u', L, 50, 20}},
       "enter capture down up click release capture down up click release "},
      // Pressed beside it: nothing.
      {"beside", {{'m', L, 5, 5}, {'d', L, 5, 5}, {'u', L, 5, 5}}, ""},
  };
  for (const Case& c : cases) {
    ButtonFixture f;
    for (const Step& s : c.steps) {
      if (s.what == 'm') f.layouts.MouseMove(0, s.x, s.y);
      if (s.what == 'd') f.layouts.MouseDown(s.button, 0, s.x, s.y);
      if (s.what == 'u') f.layouts.MouseUp(s.button, 0, s.x, s.y);
      if (s.what == 'c') f.layouts.MouseDblClick(s.button, 0, s.x, s.y);
    }
    EXPECT_EQ(f.owner.log, c.log) << c.name;
    EXPECT_FALSE(f.layouts.Captured) << c.name;
  }
}

TEST(ScButton, StateAndRectNames) {
  ButtonFixture f;
  const TRect r = f.button->GetControlRect({0, 0, 100, 40});
  EXPECT_EQ(r, (TRect{40, 10, 60, 30}));
  EXPECT_EQ(f.button->StateAt(r), 0);
  f.layouts.MouseMove(0, 50, 20);
  EXPECT_EQ(f.button->StateAt(r), sfActivated);
  f.layouts.MouseDown(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_EQ(f.button->StateAt(r), sfActivated | sfPressed);
  f.layouts.MouseMove(0, 5, 5);
  EXPECT_EQ(f.button->StateAt(r), 0);  // off it while pressed: normal
  f.layouts.MouseUp(TMouseButton::mbLeft, 0, 5, 5);
  f.button->Enabled = false;
  f.layouts.MouseMove(0, 50, 20);
  EXPECT_EQ(f.button->StateAt(r), sfDisabled);
  EXPECT_EQ(f.button->FaceRectName(sfActivated | sfPressed), "SubControls.Common.DefaultButton.Activated.Pressed.Solid");
  EXPECT_EQ(f.button->FaceRectName(sfDisabled), "SubControls.Common.DefaultButton.Disabled.Solid");
  f.button->IconName = "IconExpanded";
  EXPECT_EQ(f.button->IconRectName(0), "SubControls.Icons.IconExpanded.Solid");
  // A disabled button still reports.
  f.owner.log.clear();
  f.layouts.MouseDown(TMouseButton::mbLeft, 0, 50, 20);
  f.layouts.MouseUp(TMouseButton::mbLeft, 0, 50, 20);
  EXPECT_EQ(f.owner.log, "capture down up click release ");
  EXPECT_GT(f.owner.repaints, 0);
}

TEST(ScButton, DrawsGreyFaceAndPlacesItsIcon) {
  auto* icon = new TesselPngContainer;
  QImage red(10, 10, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  icon->GetGraphic()->Assign(red);
  struct Case {
    TesselScButton::TAlignment alignment;
    int iconLeft;
  } cases[] = {
      {TesselScButton::taCenter, (60 - 13) / 2},  // icon 10 and spacing 3
      {TesselScButton::taLeftJustify, 0},
      {TesselScButton::taRightJustify, 60 - 13},
  };
  for (const Case& c : cases) {
    TesselScButton button;
    button.Anchors = akLeft | akTop;
    button.Width = 60;
    button.Height = 20;
    button.Alignment = c.alignment;
    button.SetGraphicContainer(icon);
    button.SetGraphicContainer(icon);
    EXPECT_EQ(icon->RefCount(), 2);  // the test's and the button's
    vcl::TBitmap target(80, 30);
    vcl::TCanvas& canvas = target.Canvas();
    canvas.Brush.Color = vcl::RGB(255, 255, 255);
    canvas.FillRect({0, 0, 80, 30});
    TesselDrawDescriptor d(&target, {0, 0, 80, 30}, nullptr);
    button.Draw(&d);
    EXPECT_EQ(canvas.Pixel(0, 0), vcl::clBlack);
    EXPECT_EQ(canvas.Pixel(59, 19), vcl::clBlack);
    EXPECT_EQ(canvas.Pixel(60, 19), vcl::RGB(255, 255, 255)) << "beyond the button";
    int left = -1;
    for (int x = 0; x < 60 && left < 0; ++x)
      if (canvas.Pixel(x, 10) == vcl::RGB(255, 0, 0)) left = x;
    EXPECT_EQ(left, c.iconLeft) << int(c.alignment);
    EXPECT_EQ(canvas.Pixel(c.iconLeft == 0 ? 30 : 1, 10), vcl::clGray);
    EXPECT_EQ(d.StateCount(), 0);
  }
  EXPECT_EQ(icon->RefCount(), 1);
  EXPECT_EQ(icon->Release(), 0);
}

// An icon the skin lacks (here no skin at all) is 0 x 0: the caption is placed as beside an
// empty picture, the spacing only before it.
TEST(ScButton, MissingSkinIconTakesNoRoom) {
  auto* empty = new TesselPngContainer;  // a picture of no size
  auto firstInk = [&](bool missingIcon, TesselScButton::TAlignment alignment) {
    TesselScButton button;
    button.Anchors = akLeft | akTop;
    button.Width = 60;
    button.Height = 20;
    button.Alignment = alignment;
    button.Caption = "Go";
    if (missingIcon) button.IconName = "Missing";
    else button.SetGraphicContainer(empty);
    EXPECT_EQ(button.IconSize(0), QSize(0, 0));
    vcl::TBitmap target(60, 20);
    TesselDrawDescriptor d(&target, {0, 0, 60, 20}, nullptr);
    button.Draw(&d);
    for (int x = 1; x < 59; ++x)
      for (int y = 1; y < 19; ++y)
        if (target.Canvas().Pixel(x, y) != vcl::clGray) return x;
    return -1;
  };
  for (auto a : {TesselScButton::taLeftJustify, TesselScButton::taCenter, TesselScButton::taRightJustify}) {
    const int beside = firstInk(false, a);
    ASSERT_GT(beside, 0) << int(a);
    EXPECT_EQ(firstInk(true, a), beside) << int(a);
  }
  EXPECT_EQ(empty->Release(), 0);
}

// One layout holding a 16 x 16 button 2 pixels from the host's right end.
void AddRightEndButton(TesselScLayouts* layouts) {
  auto* button = new TesselScButton;
  button->Anchors = akRight;
  button->RightOffset = 2;
  button->Width = button->Height = 16;
  auto* layout = new TesselScLayout;
  layout->Add(button);
  layouts->Add(layout);
}

// Rows carrying a 16 x 16 button at their right end; counts its own hooks and the clicks.
struct ButtonRowsView : ColourItemView {
  ButtonRowsView() {
    AddRightEndButton(ScLayouts());
  }
  int SubControlsGetActiveLayoutAt(vcl::TPoint p, TRect& rect) override {
    rect = {};
    TesselItem* item = Container() && Container()->View() ? Container()->View()->GetItemAt(p.X, p.Y, &rect) : nullptr;
    clickedRow = item ? item->GetIndex() : -1;
    return item ? 0 : -1;
  }
  void SubControlsOnEvent(TesselScEventDescription* d) override {
    auto* m = dynamic_cast<Desc*>(d);
    if (m && m->Kind == Desc::ekClick) buttonClicks.push_back(clickedRow);
  }
  void MouseDown(TMouseButton, vcl::TShiftState, int, int) override { ++downs; }
  void MouseMove(vcl::TShiftState, int, int) override { ++moves; }
  void MouseUp(TMouseButton, vcl::TShiftState, int, int) override { ++ups; }
  int downs = 0, moves = 0, ups = 0, clickedRow = -1;
  std::vector<int> buttonClicks;
};

TEST(ScButton, HostedByAnItemViewInEveryRow) {
  ListFixtureOf<ButtonRowsView> f(4);
  TesselStackView& view = f.view;
  ButtonRowsView& rows = f.itemView;
  TesselContainer& container = f.container;
  container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
  view.UpdateViewportParams();
  const QPoint onButton(190, 25 + 10);  // row 1: 25..45, its button 182..198
  QTest::mouseMove(&container, onButton);
  const int movesBefore = rows.moves;
  QTest::mousePress(&container, Qt::LeftButton, {}, onButton);
  EXPECT_EQ(view.CaptureHolder(), static_cast<void*>(&rows));
  EXPECT_TRUE(rows.SubControlsCaptured());
  EXPECT_EQ(rows.downs, 0);
  EXPECT_EQ(view.GetSelectedItems()->GetCount(), 0) << "the press belongs to the button";
  QTest::mouseMove(&container, onButton + QPoint(-1, 1));
  EXPECT_EQ(rows.moves, movesBefore) << "moves reach the layouts only";
  QTest::mouseRelease(&container, Qt::LeftButton, {}, onButton + QPoint(-1, 1));
  EXPECT_EQ(rows.ups, 0);
  EXPECT_EQ(rows.buttonClicks, std::vector<int>{1});
  EXPECT_EQ(view.CaptureHolder(), nullptr);
  EXPECT_FALSE(rows.SubControlsCaptured());
  // Beside the button the row takes the press as usual.
  QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(50, 35));
  EXPECT_EQ(rows.downs, 1);
  EXPECT_EQ(view.GetSelectedItems()->Entries(), std::vector<int>{1});
  // The button's cursor shows over it, the item view's elsewhere on the row.
  rows.ScLayouts()->GetLayout(0)->GetSubControl(0)->SetCursor(vcl::crHandPoint);
  rows.SetCursor(vcl::crIBeam);
  bool handled = false;
  EXPECT_EQ(rows.GetCursorAt(190, 35, handled), vcl::crHandPoint);
  EXPECT_EQ(rows.GetCursorAt(50, 35, handled), vcl::crIBeam);
  EXPECT_TRUE(handled);
}

// A stack view with a strip of its own below the rows (y 100..120 of a 200 x 120 window) that
// carries a 16 x 16 button at its right end.
struct StripView : TesselStackView {
  StripView() {
    AddRightEndButton(ScLayouts());
  }
  int SubControlsGetActiveLayoutAt(vcl::TPoint p, TRect& rect) override {
    rect = {0, 100, 200, 120};
    if (p.Y >= 100) return 0;
    rect = {};
    return -1;
  }
  void SubControlsOnEvent(TesselScEventDescription* d) override {
    auto* m = dynamic_cast<Desc*>(d);
    if (m && m->Kind == Desc::ekClick) ++buttonClicks;
  }
  int buttonClicks = 0;
};

struct StripFixture : ListFixture {
  StripFixture() : ListFixture(4) {
    container.SetView(&strip);
    strip.SetOption(voSoftScroll, false);
    strip.SetItemHeight(20);
    strip.SetLineSpacing(5);
    strip.OnClick = [this](void*, TMouseButton, vcl::TShiftState, int, int) { ++viewClicks; };
  }
  ~StripFixture() { container.SetView(nullptr); }
  StripView strip;
  int viewClicks = 0;
};

TEST(ScButton, HostedByTheViewItself) {
  StripFixture f;
  StripView& view = f.strip;
  TesselContainer& container = f.container;
  container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
  view.UpdateViewportParams();
  QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(50, 35));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.GetSelectedItems()->Entries() == std::vector<int>{1}; }));
  ASSERT_EQ(f.viewClicks, 1);

  const QPoint onButton(190, 110);  // its button 182..198 x 102..118
  QTest::mouseMove(&container, onButton);
  QTest::mousePress(&container, Qt::LeftButton, {}, onButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.SubControlsCaptured(); }));
  EXPECT_EQ(view.CaptureHolder(), static_cast<void*>(&view));
  QTest::mouseMove(&container, onButton + QPoint(-1, 1));
  QTest::mouseRelease(&container, Qt::LeftButton, {}, onButton + QPoint(-1, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.buttonClicks == 1; }));
  EXPECT_EQ(view.CaptureHolder(), nullptr);
  EXPECT_FALSE(view.SubControlsCaptured());
  EXPECT_EQ(f.viewClicks, 1) << "the press and the release belong to the button";
  EXPECT_EQ(view.GetSelectedItems()->Entries(), std::vector<int>{1}) << "empty space under the button clears nothing";

  // Beside the button the strip is the view's empty space: the click clears the selection.
  QTest::mouseClick(&container, Qt::LeftButton, {}, QPoint(50, 110));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.viewClicks == 2; }));
  EXPECT_EQ(view.buttonClicks, 1);
  EXPECT_EQ(view.GetSelectedItems()->GetCount(), 0);

  // The button's cursor shows over it, the view's elsewhere.
  view.ScLayouts()->GetLayout(0)->GetSubControl(0)->SetCursor(vcl::crHandPoint);
  view.SetCursor(vcl::crIBeam);
  bool handled = false;
  EXPECT_EQ(view.GetCursorAt(190, 110, handled), vcl::crHandPoint);
  EXPECT_TRUE(handled);
  EXPECT_EQ(view.GetCursorAt(50, 110, handled), vcl::crIBeam);
}

TEST(ScButton, ClickThatReplacesTheItemViewLeavesTheMouseFree) {
  // The button's click hands the container another item view while the rows hold the capture.
  struct SwappingRows : ButtonRowsView {
    void SubControlsOnEvent(TesselScEventDescription* d) override {
      ButtonRowsView::SubControlsOnEvent(d);
      if (!buttonClicks.empty() && next && Container()) Container()->SetItemView(next);
    }
    TesselItemView* next = nullptr;
  };
  ListFixtureOf<SwappingRows> f(4);
  ColourItemView plain;
  f.itemView.next = &plain;
  f.container.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
  f.view.UpdateViewportParams();
  const QPoint onButton(190, 25 + 10);
  QTest::mouseMove(&f.container, onButton);
  QTest::mousePress(&f.container, Qt::LeftButton, {}, onButton);
  ASSERT_EQ(f.view.CaptureHolder(), static_cast<void*>(&f.itemView));
  QTest::mouseRelease(&f.container, Qt::LeftButton, {}, onButton);
  ASSERT_EQ(f.container.ItemView(), &plain);
  EXPECT_EQ(f.view.CaptureHolder(), nullptr);
  EXPECT_EQ(f.view.CaptureCount(), 0);
  EXPECT_FALSE(f.container.MouseCapture());
  // Later presses reach the rows again.
  QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 2 * 25 + 10));
  EXPECT_EQ(f.view.GetSelectedItems()->Entries(), std::vector<int>{2});
  f.container.SetItemView(&f.itemView);

  // An item view destroyed while it holds the capture frees it too; the view's own stays.
  {
    ColourItemView doomed;
    f.container.SetItemView(&doomed);
    doomed.SetCapture();
    ASSERT_EQ(f.view.CaptureHolder(), static_cast<void*>(&doomed));
  }
  EXPECT_EQ(f.view.CaptureHolder(), nullptr);
  EXPECT_EQ(f.view.CaptureCount(), 0);
  EXPECT_FALSE(f.container.MouseCapture());
  f.view.ReleaseCapture();  // nothing left to release
  EXPECT_EQ(f.view.CaptureCount(), 0);
  ASSERT_TRUE(f.view.SetCapture(&f.view));
  f.container.SetItemView(&plain);
  EXPECT_EQ(f.view.CaptureHolder(), static_cast<void*>(&f.view));
  EXPECT_EQ(f.view.CaptureCount(), 1);
  f.view.ReleaseCapture();
  f.container.SetItemView(&f.itemView);
}

// A handler of a button's event may free what holds the button: the item view (with its layouts),
// the button's layout, or the button alone, on a press, a release, a click or a leave. Nothing
// freed is touched again (ASan), the mouse is free afterwards, and the rows still take clicks.
TEST(ScButton, AHandlerMayFreeTheButtonOrWhatHoldsIt) {
  enum What { kItemView, kLayout, kButton };
  struct Freeing : ButtonRowsView {
    void SubControlsOnEvent(TesselScEventDescription* d) override {
      auto* m = dynamic_cast<Desc*>(d);
      if (!m || m->Kind != kind || !act) return;
      auto run = std::move(act);  // the closure may free this item view
      run();
    }
    Desc::EventKind kind = Desc::ekClick;
    std::function<void()> act;
  };
  for (What what : {kItemView, kLayout, kButton}) {
    for (Desc::EventKind kind : {Desc::ekMouseDown, Desc::ekMouseUp, Desc::ekClick, Desc::ekMouseLeave}) {
      ListFixture f(4);
      f.container.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.container));
      auto* rows = new Freeing;
      f.container.SetItemView(rows);
      f.view.UpdateViewportParams();
      rows->kind = kind;
      bool done = false;
      rows->act = [&f, rows, what, &done] {
        done = true;
        if (what == kItemView) {
          delete rows;
          f.container.SetItemView(&f.itemView);
        } else if (what == kLayout) {
          rows->ScLayouts()->Delete(0);
        } else {
          rows->ScLayouts()->GetLayout(0)->Delete(0);
        }
      };
      const QPoint onButton(190, 25 + 10);
      QTest::mouseMove(&f.container, onButton);
      QTest::mousePress(&f.container, Qt::LeftButton, {}, onButton);
      QTest::mouseRelease(&f.container, Qt::LeftButton, {}, onButton);
      QTest::mouseMove(&f.container, QPoint(50, 90));
      EXPECT_TRUE(done) << what << " " << int(kind);
      EXPECT_FALSE(f.container.MouseCapture()) << what << " " << int(kind);
      QTest::mouseClick(&f.container, Qt::LeftButton, {}, QPoint(50, 2 * 25 + 10));
      EXPECT_EQ(f.view.GetSelectedItems()->Entries(), std::vector<int>{2}) << what << " " << int(kind);
      if (what != kItemView) {
        f.container.SetItemView(&f.itemView);
        delete rows;
      }
    }
  }
}
}  // namespace
