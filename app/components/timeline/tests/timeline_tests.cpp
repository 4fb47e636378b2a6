#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "demo_skin.h"
#include "orb/orb_skin_data.h"
#include "timeline/orb_timeline3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>

#include "skin/skin_data.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

// A timeline 681 pixels wide: the ruler covers 600 pixels for the range 0..600, one position per
// pixel. One track holds clip P (0..100) and clip Q (300..350).
class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    tl = std::make_unique<TOrbTimeLine3>();
    ruler = new TOrbScaleSlider3;
    ruler->resize(600, 24);
    ruler->SetMaxPos(600);
    ruler->SetEndView(600);
    tl->resize(681, 200);
    tl->SetScale(ruler);
    track = tl->AddLine(nullptr);
    p = track->AddSelection();
    p->SetPos(0, 100);
    q = track->AddSelection();
    q->SetPos(300, 350);
    c = tl->Container();
    c->AltKeyDown = [] { return false; };
  }
  void TearDown() override {
    tl.reset();
    delete ruler;
  }
  std::unique_ptr<TOrbTimeLine3> tl;
  TOrbScaleSlider3* ruler = nullptr;
  TOrbLine3* track = nullptr;
  TOrbSelection3 *p = nullptr, *q = nullptr;
  TOrbLineContainer3* c = nullptr;
};

TEST_F(Timeline, LaysOutRulerContainerAndButtons) {
  EXPECT_EQ(ruler->geometry(), QRect(81, 0, 600, 24));
  EXPECT_EQ(c->geometry(), QRect(0, 24, 681, 176));
  EXPECT_EQ(tl->HeadButton(0)->geometry(), QRect(0, 0, 27, 24));
  EXPECT_EQ(tl->HeadButton(2)->geometry(), QRect(54, 0, 27, 24));
  tl->SetHeadWidth(80);
  EXPECT_EQ(tl->HeadButton(0)->width(), 26);
  EXPECT_EQ(tl->HeadButton(1)->width(), 27);
  EXPECT_EQ(tl->HeadButton(2)->geometry().right() + 1, 80);
}

TEST_F(Timeline, ParameterService) {
  ruler->SetViewRange(100, 200);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 0), 100);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 1), 200);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 0.9), 100);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, -1), ruler->CursorStyle());
  for (double v : {10.0, 20.0, 30.0}) ruler->Markers.AddMarker(v + 100);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePosCount, 0), 13);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 12), ruler->PosToPixel(130, false));
  ruler->Markers.GetMarker(2)->SetVisible(false);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 12), -1);
  tl->AlignInterval = 7;
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipCommand, 7), 7);
  TOrbTimeLine3 bare;
  EXPECT_DOUBLE_EQ(bare.GetParentParametr(ipPosToPixel, 123.5), 123.5);
  EXPECT_DOUBLE_EQ(bare.GetParentParametr(ipCommand, 0), 0);
  EXPECT_EQ(bare.AddLine(nullptr), nullptr);
  EXPECT_EQ(bare.AddLineToGroup(0, 0), -1);
}

TEST_F(Timeline, ColourService) {
  ruler->Markers.AddMarker(10)->Fixed = true;
  ruler->Markers.AddMarker(20)->Fixed = true;
  ruler->Markers.SetActivedMarker(0);
  EXPECT_EQ(tl->GetParentColor(icpMarker, 0), vcl::clRed);
  EXPECT_EQ(tl->GetParentColor(icpMarker, 1), vcl::clBlue);
  const TColor bg = ColorChannelsChange(vcl::clBtnFace, -25);
  EXPECT_EQ(tl->GetParentColor(icpBackground, 0), bg);
  EXPECT_EQ(tl->GetParentColor(icpMarker, 5), bg);
  EXPECT_EQ(tl->GetParentColor(icpMoveRect, 0), vcl::clBtnShadow);
  EXPECT_EQ(tl->GetParentColor(2, 0), vcl::clNone);
}

// One clip drag: press, moves, release, each event in order; the start snaps to P's end when it
// comes within AlignInterval (5 pixels, 5 positions) and not at the distance itself.
TEST_F(Timeline, ClipDragSnapsToAnotherClipsEnd) {
  struct Case { int startAt; double start, end; } cases[] = {{104, 100, 150}, {105, 105, 155}, {96, 100, 150}};
  for (const Case& k : cases) {
    q->SetPos(300, 350);
    tl->AlignInterval = 5;
    std::vector<std::string> ev;
    tl->OnStartSelDrag = [&](vcl::TObject* s, TOrbLine3* l, TOrbSelection3* sel, bool&) {
      ev.push_back(std::string("start") + (s == tl.get() && l == track && sel == q ? "" : " wrong"));
    };
    tl->OnMoveSelDrag = [&](vcl::TObject*, TOrbSelection3*, TOrbLine3*, double& a, double& b, bool&) {
      ev.push_back("move " + std::to_string(int(a)) + ".." + std::to_string(int(b)));
    };
    tl->OnEndSelDrag = [&](vcl::TObject*, TOrbLine3* l, TOrbSelection3* sel, TOrbLine3* old) {
      ev.push_back(std::string("end") + (l == track && sel == q && old == track ? "" : " wrong"));
    };
    Hover(*c, 401, 30);
    Press(*c, 401, 30);
    EXPECT_EQ(c->DragState(), 4);
    Move(*c, 400, 30);  // the first move starts the drag and fixes the grab point
    EXPECT_EQ(c->DragState(), 1001);
    const int x = 81 + k.startAt + 19;
    Move(*c, x, 30);
    Release(*c, x, 30);
    const std::string to = std::to_string(k.startAt) + ".." + std::to_string(k.startAt + 50);
    EXPECT_EQ(ev, (std::vector<std::string>{"start", "move " + to, "end"})) << k.startAt;
    EXPECT_DOUBLE_EQ(q->StartPos, k.start) << k.startAt;
    EXPECT_DOUBLE_EQ(q->EndPos, k.end) << k.startAt;
    EXPECT_EQ(c->DragState(), 0);
  }
}

// While a clip is moved the guide lines (the container's marks, which the ruler draws as well)
// follow the edges of the rectangle it would land in; over a row that is no track they stay at
// the clip's own edges. With the timeline's FullSelBound off the rectangle brings none.
TEST_F(Timeline, GuideLinesFollowAMovingClip) {
  tl->AddGroup();  // a row below the track: 60..80
  tl->show();
  struct Case { bool fullSelBound; int y; std::vector<double> marks; } cases[] = {
      {true, 30, {320, 369}},   // the rectangle 401..451 in container pixels
      {true, 70, {300, 350}},   // over the group: Q's own edges
      {false, 30, {}},
  };
  for (const Case& k : cases) {
    tl->SetMovedMarker(k.fullSelBound);
    q->SetPos(300, 350);
    Hover(*c, 401, 30);
    Press(*c, 401, 30);
    Move(*c, 400, 30);
    ASSERT_EQ(c->DragState(), 1001);
    Move(*c, 420, 30);
    if (k.y != 30) Move(*c, 420, k.y);
    Picture(*c);
    std::vector<double> marks;
    for (int i = 0; i < c->Markers.Count(); ++i) marks.push_back(c->Markers.GetMarker(i)->Value());
    EXPECT_EQ(marks, k.marks) << k.fullSelBound << " " << k.y;
    EXPECT_EQ(tl->GetParentParametr(ipSelBoundCount, 0), double(k.marks.size()));
    if (!k.marks.empty()) EXPECT_EQ(tl->GetParentParametr(ipSelBoundPos, 1), k.marks[1]);
    Release(*c, 420, 30);
    EXPECT_EQ(c->Markers.Count(), 0);
  }
}

// A clip deleted while it is being moved, alone or with its track, takes the drag's feedback
// and guide lines with it, on the container and on the ruler; the release changes nothing.
TEST_F(Timeline, GuideLinesGoWithTheMovingClip) {
  for (const bool wholeTrack : {false, true}) {
    tl->AddLine(nullptr);
    tl->show();
    Hover(*c, 401, 30);
    Press(*c, 401, 30);
    Move(*c, 400, 30);
    ASSERT_EQ(c->DragState(), 1001);
    Move(*c, 420, 30);
    Picture(*c);
    ASSERT_EQ(c->Markers.Count(), 2);
    if (wholeTrack) tl->DeleteLine(track);
    else track->DeleteSelection(q->Index);
    Move(*c, 430, 30);
    const QImage during = Picture(*c);
    EXPECT_EQ(c->Markers.Count(), 0) << wholeTrack;
    EXPECT_EQ(tl->GetParentParametr(ipSelBoundCount, 0), 0.0) << wholeTrack;
    Release(*c, 430, 30);
    EXPECT_EQ(c->Markers.Count(), 0);
    EXPECT_EQ(during, Picture(*c)) << "no rectangle for the clip that went " << wholeTrack;
    if (wholeTrack) break;
    q = track->AddSelection();  // for the second round: Q again on the first track
    q->SetPos(300, 350);
  }
}

TEST_F(Timeline, AltSwitchesSnappingOffAndBoundsHoldTheLength) {
  tl->AlignInterval = 5;
  c->AltKeyDown = [] { return true; };
  Hover(*c, 401, 30);
  Press(*c, 401, 30);
  Move(*c, 400, 30);
  Move(*c, 81 + 104 + 19, 30);
  Release(*c, 81 + 104 + 19, 30);
  EXPECT_DOUBLE_EQ(q->StartPos, 104);
  // Pushed past the end of the range the clip ends there with its length.
  Hover(*c, 81 + 120, 30);
  Press(*c, 81 + 120, 30);
  Move(*c, 81 + 121, 30);
  Move(*c, 81 + 590, 30);
  Release(*c, 81 + 590, 30);
  EXPECT_DOUBLE_EQ(q->EndPos, 600);
  EXPECT_DOUBLE_EQ(q->StartPos, 550);
}

TEST_F(Timeline, HeadButtonsZoomUnlessTheApplicationTakesTheClick) {
  ruler->SetSelectPos(300);
  Press(*tl->HeadButton(0), 5, 5);
  Release(*tl->HeadButton(0), 5, 5);
  EXPECT_DOUBLE_EQ(ruler->StartView(), 150);
  EXPECT_DOUBLE_EQ(ruler->EndView(), 450);
  EXPECT_FALSE(tl->HorzScrollBar()->isHidden());  // zoomed in: the bar shows
  int clicked = -1;
  tl->OnButtonClick = [&](vcl::TObject*, int i) { clicked = i; };
  Press(*tl->HeadButton(2), 5, 5);
  Release(*tl->HeadButton(2), 5, 5);
  EXPECT_EQ(clicked, 2);
  EXPECT_DOUBLE_EQ(ruler->StartView(), 150);
}

TEST_F(Timeline, VerticalBarFollowsTheTracks) {
  EXPECT_TRUE(tl->VertScrollBar()->isHidden());
  for (int i = 0; i < 5; ++i) tl->AddLine(nullptr);
  EXPECT_FALSE(tl->VertScrollBar()->isHidden());
  const int excess = 6 * 60 - c->height();
  EXPECT_EQ(tl->VertScrollBar()->maximum(), excess);
  tl->VertScrollBar()->setValue(excess);
  EXPECT_EQ(c->Item(5)->DrawRect.Bottom, c->height());
  tl->VertScrollBar()->setValue(0);
  EXPECT_EQ(c->Item(0)->DrawRect.Top, 0);
}

// Fixed rows set while the list is scrolled stand at the top, the rest scroll below them, and
// the bar still reaches the last row.
TEST_F(Timeline, FixedRowsSetWhileScrolled) {
  for (int i = 0; i < 5; ++i) tl->AddLine(nullptr);  // 6 tracks, 360 pixels
  const int excess = 6 * 60 - c->height();
  ASSERT_GT(excess, 0);
  tl->VertScrollBar()->setValue(excess);
  tl->SetFixedLines(2);
  EXPECT_EQ(c->Item(0)->DrawRect.Top, 0);
  EXPECT_EQ(c->Item(1)->DrawRect.Bottom, 120);
  EXPECT_EQ(c->Item(2)->DrawRect.Top, 120 - tl->VertScrollBar()->value());
  tl->VertScrollBar()->setValue(tl->VertScrollBar()->maximum());
  EXPECT_EQ(c->Item(5)->DrawRect.Bottom, c->height());
  tl->SetFixedLines(0);
  tl->VertScrollBar()->setValue(tl->VertScrollBar()->maximum());
  EXPECT_EQ(c->Item(5)->DrawRect.Bottom, c->height());
  tl->VertScrollBar()->setValue(0);
  EXPECT_EQ(c->Item(0)->DrawRect.Top, 0);
}

TEST_F(Timeline, VerticalPageSizeIsTheShareInViewInPercent) {
  tl->show();  // resizes reach a shown control at once
  for (int i = 0; i < 9; ++i) tl->AddLine(nullptr);  // 10 tracks, 600 pixels
  struct Case { int height, excess, page; } cases[] = {{300, 300, 50}, {400, 200, 67}, {500, 100, 83}};
  for (const Case& k : cases) {
    tl->resize(681, ruler->height() + k.height);
    ASSERT_EQ(c->height(), k.height);
    TOrbTLScrollBar* v = tl->VertScrollBar();
    EXPECT_EQ(v->PageSize(), k.page) << k.height;
    EXPECT_EQ(v->Max(), k.excess + k.page) << k.height;
    EXPECT_EQ(tl->GetVSmallChange(), 6);
    EXPECT_EQ(tl->GetVLargeChange(), 60);
    v->SetPosition(v->Max());  // as far as it goes: the position counts pixels
    EXPECT_EQ(v->Position(), k.excess) << k.height;
    EXPECT_EQ(c->Item(9)->DrawRect.Bottom, k.height) << k.height;
    v->SetPosition(0);
  }
  tl->resize(681, ruler->height() + 700);  // all rows in view: the bar goes
  EXPECT_TRUE(tl->VertScrollBar()->isHidden());
  EXPECT_EQ(tl->GetVLargeChange(), 0);
}

// A hidden bar moves no rows, so a position it takes meanwhile (a MakeVisible while the bar is
// switched off) is not where the rows are: once the bar shows again its ends still reach the
// first and the last row.
TEST_F(Timeline, VerticalBarShownAgainReachesBothEnds) {
  for (int i = 0; i < 9; ++i) tl->AddLine(nullptr);  // 10 tracks, 600 pixels
  tl->resize(681, ruler->height() + 300);
  TOrbTLScrollBar* v = tl->VertScrollBar();
  for (TOrbTLScrollVisible hide : {svHide, svAuto}) {
    tl->SetShowVScrol(hide);
    if (hide == svAuto) v->hide();  // hidden by its owner while the rows overflow
    c->MakeVisible(c->Item(9));
    EXPECT_EQ(c->Item(0)->DrawRect.Top, 0) << int(hide);  // nothing scrolled
    tl->SetShowVScrol(svAlways);
    ASSERT_FALSE(v->isHidden());
    v->SetPosition(v->Max());
    EXPECT_EQ(c->Item(9)->DrawRect.Bottom, c->height()) << int(hide);
    v->SetPosition(0);
    EXPECT_EQ(c->Item(0)->DrawRect.Top, 0) << int(hide);
    tl->SetShowVScrol(svAuto);
  }
}

TEST_F(Timeline, PaintsTheDefaultLook) {
  const QImage img = Picture(*c);
  auto rgb = [](TColor t) {
    const TColor v = vcl::ColorToRGB(t);
    return qRgb(vcl::GetRValue(v), vcl::GetGValue(v), vcl::GetBValue(v));
  };
  EXPECT_EQ(img.pixel(40, 30), rgb(vcl::clBtnFace));                                // track header
  EXPECT_EQ(img.pixel(81 + 250, 30), rgb(ColorChannelsChange(vcl::clBtnFace, 30)));  // empty body
  EXPECT_EQ(img.pixel(81 + 320, 30), rgb(vcl::clBtnFace));                           // clip Q
  EXPECT_EQ(img.pixel(81 + 300, 30), rgb(vcl::clBtnShadow));                         // its frame
  EXPECT_EQ(img.pixel(300, 120), rgb(ColorChannelsChange(vcl::clBtnFace, -25)));    // below the rows
  // The cursor line at position 0 is dotted in green over the whole height.
  EXPECT_EQ(img.pixel(81, 120), rgb(vcl::clGreen));
  EXPECT_NE(img.pixel(81, 121), rgb(vcl::clGreen));
}

TEST_F(Timeline, PaintsTheSkinnedLook) {
  orb::RegisterOrbSkinControls();
  skin::TspSkinData data;
  LoadTimelineDemoSkin(data);
  tl->SetSkinData(&data);
  const QImage img = Picture(*c);
  EXPECT_EQ(img.pixel(300, 120), qRgb(40, 44, 52));         // the timeline's picture behind the rows
  EXPECT_EQ(img.pixel(40, 30), qRgb(90, 94, 102));          // track header
  EXPECT_EQ(img.pixel(81 + 250, 30), qRgb(60, 64, 72));     // track body
  EXPECT_EQ(img.pixel(81 + 325, 10), qRgb(90, 140, 210));   // clip Q inside
  EXPECT_EQ(img.pixel(81 + 300, 30), qRgb(70, 110, 170));   // its edge
  EXPECT_EQ(img.pixel(81, 120), qRgb(255, 0, 0));           // the skin's cursor colour
  tl->SetSkinData(nullptr);
}

// Captions in a colour nobody chose read on the skin's picture under them (4.5 : 1), in a dark
// skin and in a light one; a colour the application set is drawn as it is, even where it reads
// badly.
TEST_F(Timeline, CaptionsReadOnTheSkinUnderThem) {
  orb::RegisterOrbSkinControls();
  q->SetPos(500, 550);  // out from under the track's caption
  track->SetCaption("TRACK");
  TOrbLineGroup3* g = tl->AddGroup();  // y 60..80
  g->SetCaption("GROUP");
  struct Case { bool light; TColor font; } cases[] = {
      {false, vcl::clBtnText}, {true, vcl::clBtnText}, {false, 0x808080}, {true, 0x808080}};
  for (const Case& k : cases) {
    skin::TspSkinData data;
    LoadTimelineDemoSkin(data, k.light);
    tl->SetSkinData(&data);
    vcl::TFont f = tl->Font();
    f.Color = k.font;
    tl->SetFont(f);
    const QImage img = Picture(*c);
    struct Caption { QRect box; QPoint ground; } captions[] = {{{300, 12, 160, 36}, {250, 30}}, {{250, 61, 200, 18}, {600, 70}}};
    for (const Caption& cap : captions) {
      const TColor ground = vcl::FromQColor(img.pixelColor(cap.ground));
      double strongest = 1;
      bool setColourFound = false;
      for (int y = cap.box.top(); y <= cap.box.bottom(); ++y)
        for (int x = cap.box.left(); x <= cap.box.right(); ++x) {
          const TColor p = vcl::FromQColor(img.pixelColor(x, y));
          strongest = std::max(strongest, skin::ContrastRatio(p, ground));
          setColourFound |= p == k.font;
        }
      if (k.font == vcl::clBtnText) {
        EXPECT_GE(strongest, 4.5) << k.light << " at " << cap.ground.y();
      } else {
        EXPECT_TRUE(setColourFound) << k.light << " at " << cap.ground.y();
        EXPECT_LT(strongest, 4.5) << k.light << " at " << cap.ground.y();
      }
    }
    tl->SetSkinData(nullptr);
  }
}

}  // namespace

namespace {

// A left-edge drag of Q into P stops at P's end, lands on a whole unit and reports one change.
TEST_F(Timeline, ClipEdgeDragStopsAtTheNeighbour) {
  std::vector<std::string> ev;
  c->OnSelectionChange = [&](vcl::TObject*, TOrbTLSelChanging k, TOrbLine3*, TOrbSelection3* s, double a, double b,
                             double, double) {
    ev.push_back("change " + std::to_string(k) + " " + std::to_string(int(a)) + ".." + std::to_string(int(b)));
    EXPECT_EQ(s, q);
  };
  Hover(*c, 81 + 301, 30);
  Press(*c, 81 + 301, 30);
  EXPECT_EQ(track->MouseState, 3);
  Move(*c, 81 + 50, 30);
  EXPECT_DOUBLE_EQ(c->Param.EditStartPos, 100);
  EXPECT_EQ(c->Markers.Count(), 1);  // a guide mark at the changing edge
  Release(*c, 81 + 50, 30);
  EXPECT_DOUBLE_EQ(q->StartPos, 100);
  EXPECT_DOUBLE_EQ(q->EndPos, 350);
  EXPECT_EQ(ev, (std::vector<std::string>{"change 1 100..350"}));
  EXPECT_EQ(c->Markers.Count(), 0);
}

// Either edge dragged past the timeline's bounds stops at them (0 .. 600).
TEST_F(Timeline, ClipEdgeDragStopsAtTheTimelinesBounds) {
  track->DeleteSelection(0);
  q->SetPos(300, 550);
  Hover(*c, 81 + 549, 30);
  Press(*c, 81 + 549, 30);
  ASSERT_EQ(track->MouseState, 4);
  Move(*c, 81 + 700, 30);
  EXPECT_DOUBLE_EQ(c->Param.EditEndPos, 600);
  Release(*c, 81 + 700, 30);
  EXPECT_DOUBLE_EQ(q->StartPos, 300);
  EXPECT_DOUBLE_EQ(q->EndPos, 600);
  Hover(*c, 81 + 301, 30);
  Press(*c, 81 + 301, 30);
  ASSERT_EQ(track->MouseState, 3);
  Move(*c, 81 - 70, 30);
  Release(*c, 81 - 70, 30);
  EXPECT_DOUBLE_EQ(q->StartPos, 0);
  EXPECT_DOUBLE_EQ(q->EndPos, 600);
}

// A fade-in drag runs the changing protocol 0, 3 per step, 5 and ends with one change of kind 3.
TEST_F(Timeline, FadeDragRunsTheChangingProtocol) {
  std::vector<int> changing, changed;
  c->OnSelectionChangeing = [&](vcl::TObject*, TOrbTLSelChanging k, TOrbLine3*, TOrbSelection3*, double&, double&,
                                double&, double&) { changing.push_back(k); };
  c->OnSelectionChange = [&](vcl::TObject*, TOrbTLSelChanging k, TOrbLine3*, TOrbSelection3*, double, double, double,
                             double) { changed.push_back(k); };
  Hover(*c, 81 + 304, 30);
  Press(*c, 81 + 304, 30);
  Move(*c, 81 + 320, 30);
  Move(*c, 81 + 400, 30);  // past the clip: held at its width less the fade-out
  Release(*c, 81 + 400, 30);
  EXPECT_EQ(changing, (std::vector<int>{0, 3, 3, 3, 5}));
  EXPECT_EQ(changed, (std::vector<int>{3}));
  EXPECT_DOUBLE_EQ(q->FadeIn, 50);
  EXPECT_DOUBLE_EQ(q->StartPos, 300);
}

// A clip's times are finite: a move, start or end at an infinity or NaN is refused, also when a
// changing handler answers with one, so that its length and its envelope's width stay numbers.
TEST_F(Timeline, ClipTimesRefuseInfinitiesAndNaN) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  TOrbEnvelope3* env = q->AddEnvelope(etPolyLine, 0.2, 0.8);
  env->AddPoint(25, 0.5);
  auto unchanged = [&](const char* what) {
    EXPECT_DOUBLE_EQ(q->StartPos, 300) << what;
    EXPECT_DOUBLE_EQ(q->EndPos, 350) << what;
    EXPECT_EQ(q->DrawRect.Width(), 50) << what;
    for (int i = 1; i < env->GetCountNew(); ++i) EXPECT_LE(env->GetValueX(i - 1), env->GetValueX(i)) << what;
  };
  for (double v : {inf, -inf, nan}) {
    q->Move(v);
    unchanged("Move");
    q->Move(300);  // a length of inf - inf would be NaN here
    unchanged("Move back");
    q->SetStartPos(v);
    unchanged("SetStartPos");
    q->SetEndPos(v);
    unchanged("SetEndPos");
    q->SetPos(v, 350);
    unchanged("SetPos");
    q->SetPos(300, v);
    unchanged("SetPos end");
    q->SetFadeIn(v);
    q->SetFadeOut(v);
    EXPECT_DOUBLE_EQ(q->FadeIn, 0);
    EXPECT_DOUBLE_EQ(q->FadeOut, 0);
  }
  // A changing handler's answer during an edge drag.
  c->OnSelectionChangeing = [&](vcl::TObject*, TOrbTLSelChanging, TOrbLine3*, TOrbSelection3*, double&, double& e,
                                double&, double&) { e = nan; };
  q->MouseState = 2;
  q->SetViewRect(300, 360, true);
  q->MouseState = 0;
  c->OnSelectionChangeing = nullptr;
  unchanged("handler's NaN");
}

// An application that deletes the clip or track it is told of, from the handler, at the end of a
// move, an edge drag or a fade drag of the clip (300..400 on a ruler of one position per pixel).
TEST(TimelineHandlers, MayDeleteTheClipOrTrackTheyAreToldOf) {
  vcl_testing::App();
  struct Case {
    const char* name;
    int press, to;   // container x of the press and of the last move
    bool clipEvent;  // the clip deleted from OnSelectionChange, else the track from OnEndSelDrag
  } cases[] = {
      {"clip moved, its track deleted", 81 + 350, 81 + 370, false},
      {"right edge dragged, the clip deleted", 81 + 399, 81 + 420, true},
      {"fade-in dragged, the clip deleted", 81 + 304, 81 + 320, true},
  };
  for (const Case& k : cases) {
    TOrbTimeLine3 tl;
    TOrbScaleSlider3 ruler;
    ruler.resize(600, 24);
    ruler.SetMaxPos(600);
    ruler.SetEndView(600);
    tl.resize(681, 200);
    tl.SetScale(&ruler);
    TOrbLine3* track = tl.AddLine(nullptr);
    tl.AddLine(nullptr);
    track->AddSelection()->SetPos(300, 400);
    TOrbLineContainer3* c = tl.Container();
    c->AltKeyDown = [] { return false; };
    int deleted = 0;
    c->OnSelectionChange = [&](vcl::TObject*, TOrbTLSelChanging, TOrbLine3* t, TOrbSelection3* s, double, double,
                               double, double) {
      if (!k.clipEvent || !t || !s) return;
      t->DeleteSelection(s->Index);
      ++deleted;
    };
    c->OnEndSelDrag = [&](vcl::TObject*, TOrbLine3* t, TOrbSelection3*, TOrbLine3*) {
      if (k.clipEvent) return;
      tl.DeleteLine(t);
      ++deleted;
    };
    Hover(*c, k.press, 30);
    Press(*c, k.press, 30);
    Move(*c, k.press + 5, 30);
    Move(*c, k.to, 30);
    Release(*c, k.to, 30);
    EXPECT_EQ(deleted, 1) << k.name;
    EXPECT_EQ(tl.GetLineCount(), k.clipEvent ? 2 : 1) << k.name;
    if (k.clipEvent) EXPECT_EQ(track->GetSelectionCount(), 0) << k.name;
    tl.SetScale(nullptr);
  }
}

TEST_F(Timeline, MouseCollapsesGroupsAndResizesRows) {
  TOrbLineGroup3* g = tl->AddGroup();
  tl->AddLine(g);
  Picture(*c);  // the group lays out its button when it paints
  Press(*c, 8, 70);
  Release(*c, 8, 70);
  EXPECT_FALSE(g->Expanded);
  std::vector<long> resized;
  c->OnLineResize = [&](vcl::TObject*, TOrbBaseLine3* row, long h) {
    EXPECT_EQ(row, track);
    resized.push_back(h);
  };
  Hover(*c, 200, 58);
  Press(*c, 200, 58);
  Move(*c, 200, 30);  // never below the line height
  EXPECT_EQ(track->DrawRect.Height(), 60);
  Move(*c, 200, 100);
  Release(*c, 200, 100);
  EXPECT_EQ(track->DrawRect.Height(), 100);
  EXPECT_EQ(g->DrawRect.Top, 100);
  EXPECT_EQ(resized, (std::vector<long>{100}));
}

}  // namespace

namespace {

TEST_F(Timeline, WheelScrollsTenPixelsPerNotch) {
  for (int i = 0; i < 5; ++i) tl->AddLine(nullptr);
  ASSERT_FALSE(tl->VertScrollBar()->isHidden());
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 10), c->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &e);
  };
  tl->VertScrollBar()->setValue(50);
  wheel(120);
  EXPECT_EQ(tl->VertScrollBar()->value(), 40);
  wheel(-240);
  EXPECT_EQ(tl->VertScrollBar()->value(), 60);
  wheel(60);
  EXPECT_EQ(tl->VertScrollBar()->value(), 60);
  EXPECT_EQ(c->Item(0)->DrawRect.Top, -60);
}

TEST_F(Timeline, ItsEventsReachTheApplicationThroughTheContainer) {
  std::vector<std::string> ev;
  auto from = [&](vcl::TObject* s) { return s == tl.get() ? "tl" : s == c ? "c" : "?"; };
  auto name = [&](TOrbDrawItem3* i) { return i == p ? "P" : i == track ? "T" : i ? "?" : "-"; };
  tl->OnMouseDown = [&](vcl::TObject* s, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3* i) {
    ev.push_back(std::string("down ") + from(s) + " " + name(i));
  };
  tl->OnMouseUp = [&](vcl::TObject* s, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3* i) {
    ev.push_back(std::string("up ") + from(s) + " " + name(i));
  };
  tl->OnSelectItem = [&](vcl::TObject* s, TOrbDrawItem3* i) { ev.push_back(std::string("select ") + from(s) + " " + name(i)); };
  tl->OnKeyDown = [&](vcl::TObject* s, vcl::Word& k, vcl::TShiftState) {
    ev.push_back(std::string("key ") + from(s) + " " + std::to_string(k));
  };
  tl->OnWMChar = [&](vcl::TObject* s, TMessage& m) {
    ev.push_back(std::string("wmchar ") + from(s) + " " + std::to_string(m.WParam) + (m.Msg == CN_KEYDOWN ? "" : " wrong"));
    if (m.WParam == vcl::VK_ESCAPE) m.Result = 1;  // the default key handling does not run
  };
  Hover(*c, 120, 30);
  Press(*c, 120, 30);
  Release(*c, 120, 30);
  for (int key : {Qt::Key_A, Qt::Key_Escape}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(c, &e);
  }
  EXPECT_EQ(ev, (std::vector<std::string>{"select tl T", "select tl P", "down tl P", "up tl P", "wmchar tl 65",
                                          "key c 65", "wmchar tl 27"}));
  // A handler taken away is not called again.
  ev.clear();
  tl->OnMouseDown = nullptr;
  Press(*c, 120, 30);
  Release(*c, 120, 30);
  EXPECT_EQ(ev, (std::vector<std::string>{"up tl P"}));
}

TEST_F(Timeline, DragAndDropOverTheContainer) {
  bool accept = true;
  c->DragOver(nullptr, 5, 6, dsDragMove, accept);
  EXPECT_FALSE(accept);  // nobody listens: the drop is refused
  std::vector<std::string> ev;
  tl->OnDragOver = [&](vcl::TObject* s, vcl::TObject*, int x, int y, TDragState st, bool& a) {
    ev.push_back("over " + std::to_string(s == tl.get()) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                 std::to_string(st) + " " + std::to_string(a));
    a = x < 300;
  };
  tl->OnDragDrop = [&](vcl::TObject* s, vcl::TObject*, int x, int y) {
    ev.push_back("drop " + std::to_string(s == tl.get()) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  QMimeData data;
  QDragEnterEvent enter(QPoint(90, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(c, &enter);
  struct Case { int x, y; bool accepted; } cases[] = {{100, 30, true}, {400, 30, false}};
  for (const Case& k : cases) {
    QDragMoveEvent e(QPoint(k.x, k.y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &e);
    EXPECT_EQ(e.isAccepted(), k.accepted) << k.x;
  }
  QDropEvent drop(QPointF(150, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(c, &drop);
  EXPECT_EQ(ev, (std::vector<std::string>{"over 1 90,20 0 1", "over 1 100,30 2 1", "over 1 400,30 2 1",
                                          "drop 1 150,40"}));
}

TEST_F(Timeline, ContextMenuPointAndHintData) {
  std::vector<TPoint> at;
  tl->OnContextPopup = [&](vcl::TObject* s, TPoint& pt) {
    EXPECT_EQ(s, c);
    at.push_back(pt);
  };
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(100, 10), c->mapToGlobal(QPoint(100, 10)));
  QApplication::sendEvent(c, &mouse);
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(3, 3), c->mapToGlobal(QPoint(3, 3)));
  QApplication::sendEvent(c, &keyboard);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], (TPoint{100, 10 + c->y()}));  // in the timeline's client coordinates
  EXPECT_EQ(at[1], (TPoint{-1, -1}));
  // Hints are on by default for every item: the hovered one's hint is the container's.
  p->Hint = "clip P";
  Hover(*c, 120, 30);
  EXPECT_EQ(c->toolTip(), "clip P");
  TOrbHintInfo info;
  c->CMHintShow(info);
  EXPECT_EQ(info.HintControl, tl.get());
  EXPECT_EQ(info.HintData, p);
  Hover(*c, 40, 30);  // the header: the track itself
  c->CMHintShow(info);
  EXPECT_EQ(info.HintData, track);
}

}  // namespace

namespace {

TEST_F(Timeline, PropertiesReachTheContainer) {
  EXPECT_EQ(tl->LineHeight(), 60);
  EXPECT_EQ(tl->GroupHeight(), 20);
  EXPECT_EQ(tl->FixedLines(), 0);
  EXPECT_EQ(tl->HeadStyle(), lhtNone);
  EXPECT_FLOAT_EQ(tl->TransparentCrossSelection(), 0.5f);
  EXPECT_EQ(tl->TLTextAlign(), alsCenterCenter);
  EXPECT_TRUE(tl->ShowHint());
  EXPECT_TRUE(tl->ResizeLine());
  EXPECT_TRUE(tl->ScrollByPixel);
  EXPECT_FALSE(tl->MoveOnlySelectedObject());
  EXPECT_EQ(tl->Paragraph(), 5);
  EXPECT_EQ(tl->ClientWidth(), c->width());
  EXPECT_EQ(tl->ClientHeight(), c->height());
  // Settings that are stored and handed on.
  struct Switch {
    void (TOrbTimeLine3::*set)(bool);
    bool (TOrbTimeLine3::*get)() const;
    bool TOrbTimeLineParam3::*param;
  } switches[] = {
      {&TOrbTimeLine3::SetDrawMoveRectIfSelectChange, &TOrbTimeLine3::DrawMoveRectIfSelectChange,
       &TOrbTimeLineParam3::DrawMoveRectIfSelectChange},
      {&TOrbTimeLine3::SetUseLBoundWhenMoveSelection, &TOrbTimeLine3::UseLBoundWhenMoveSelection,
       &TOrbTimeLineParam3::UseLBoundWhenMoveSelection},
      {&TOrbTimeLine3::SetUseRBoundWhenMoveSelection, &TOrbTimeLine3::UseRBoundWhenMoveSelection,
       &TOrbTimeLineParam3::UseRBoundWhenMoveSelection},
  };
  for (const Switch& s : switches) {
    EXPECT_TRUE((tl.get()->*s.get)());
    EXPECT_TRUE(c->Param.*s.param);
    (tl.get()->*s.set)(false);
    EXPECT_FALSE((tl.get()->*s.get)());
    EXPECT_FALSE(c->Param.*s.param);
  }
  tl->SetResizeLine(false);
  EXPECT_FALSE(c->ResizeLine);
  tl->SetMoveOnlySelectedObject(true);
  EXPECT_TRUE(c->MoveOnlySelectedObject);
  tl->SetReindexSelection(true);
  EXPECT_TRUE(track->ReindexSelection);  // passed on to the tracks at once
  tl->SetParagraph(9);
  EXPECT_EQ(tl->Paragraph(), 9);
  tl->SetShowHint(false);
  EXPECT_FALSE(track->ShowHint);
  EXPECT_FALSE(p->ShowHint);
  EXPECT_EQ(tl->AddLine(nullptr)->TLTextAlign, alsCenterCenter);  // not set yet: the items' own
  for (TOrbAlignStyle a : {alsLeftTop, alsNone, alsRightBottom, alsNone}) {
    tl->SetTLTextAlign(a);
    EXPECT_EQ(tl->AddLine(nullptr)->TLTextAlign, a) << int(a);
    EXPECT_EQ(tl->AddGroup()->TLTextAlign, a) << int(a);
  }
  tl->SetCaption("Tracks");
  EXPECT_EQ(c->Caption(), "Tracks");
  EXPECT_EQ(tl->Caption(), "Tracks");
  vcl::TFont font;
  font.Height = -20;
  tl->SetFont(font);
  EXPECT_EQ(tl->Font().Height, -20);
  EXPECT_EQ(track->Font->Height, -20);
  EXPECT_EQ(p->GetFont()->Height, -20);
  // TabStop is the container's; the timeline itself stays a tab stop.
  tl->SetTabStop(false);
  EXPECT_FALSE(tl->TabStop());
  EXPECT_FALSE(c->vcl::TCustomControl::TabStop());
  EXPECT_TRUE(tl->skin::TspSkinCustomControl::TabStop());
}

TEST_F(Timeline, HeadButtonsTakeTheHintSwitch) {
  tl->ButtonHint().Add("Zoom in");
  tl->show();
  skin::TspSkinButton* b = tl->HeadButton(0);
  ASSERT_EQ(b->Hint(), "Zoom in");
  auto ask = [&] {
    QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b, &e);
    return e.isAccepted();
  };
  ask();
  EXPECT_EQ(QToolTip::text(), "Zoom in");
  QToolTip::hideText();
  // The timeline's filter on the button holds its hint back while the switch is off.
  QObject* filter = tl.get();
  QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
  EXPECT_FALSE(filter->eventFilter(b, &e));
  tl->SetShowHint(false);
  EXPECT_TRUE(filter->eventFilter(b, &e));
  EXPECT_FALSE(filter->eventFilter(tl->Container(), &e));  // only the head buttons
  tl->SetButtonCount(4);
  EXPECT_TRUE(filter->eventFilter(tl->HeadButton(3), &e));
  tl->SetShowHint(true);
  EXPECT_FALSE(filter->eventFilter(b, &e));
}

TEST_F(Timeline, OperationsForwardedToTheContainer) {
  TOrbLineGroup3* g = tl->AddGroup();
  ASSERT_NE(g, nullptr);
  auto* made = new TOrbLine3;
  tl->InsertLine(g, 0, made);
  EXPECT_EQ(made->Group, g);
  EXPECT_EQ(tl->GetLineCount(), 2);
  EXPECT_EQ(tl->GetGroupCount(), 1);
  EXPECT_EQ(tl->GetLines(1), made);
  EXPECT_EQ(tl->GetGroup(0), g);
  EXPECT_EQ(tl->GetGroup(1), nullptr);
  EXPECT_EQ(tl->GetNextVisibleItem(track), g);
  EXPECT_EQ(tl->GetPreviousVisibleItem(made), g);
  // The three forms of MoveLine: by group index, by group, within the track's own group.
  tl->MoveLine(made, -1, 0);
  EXPECT_EQ(made->Group, nullptr);
  EXPECT_EQ(tl->GetLines(0), made);
  tl->MoveLine(made, g, 0);
  EXPECT_EQ(made->Group, g);
  tl->MoveLine(track, 0, 0);
  EXPECT_EQ(track->Group, g);
  EXPECT_EQ(track->GetIndexInGroup(), 0);
  tl->MoveLine(track, 1);
  EXPECT_EQ(track->GetIndexInGroup(), 1);
  EXPECT_EQ(track->Group, g);
  // Objects under a point of the timeline: clip P of the track.
  std::vector<TOrbObjectAt> found;
  tl->GetOjectsListByCoordinate(81 + 50, track->DrawRect.Top + c->y() + 30, &found);
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const TOrbObjectAt& o) { return o.Object == p; }));
  tl->GetOjectsListByCoordinate(81 + 50, 30, nullptr);  // without a list: nothing
  // A free span on the track for a drop: the answer is the container's.
  struct Span { double s, e; bool ok; double rs, re; } spans[] = {
      {150, 200, true, 150, 200},  // free: as it is
      {80, 130, true, 100, 150},   // over P's end: after P
  };
  for (const Span& k : spans) {
    double s = k.s, e = k.e;
    EXPECT_EQ(tl->CheckDragSelection(s, e, track, 0), k.ok) << k.s;
    EXPECT_DOUBLE_EQ(s, k.rs) << k.s;
    EXPECT_DOUBLE_EQ(e, k.re) << k.s;
  }
  // Deleting by object: a track or group of another timeline is left alone.
  TOrbTimeLine3 other;
  TOrbScaleSlider3 otherRuler;
  other.SetScale(&otherRuler);
  TOrbLine3* foreign = other.AddLine(nullptr);
  tl->DeleteLine(foreign);
  EXPECT_EQ(other.GetLineCount(), 1);
  EXPECT_EQ(tl->GetLineCount(), 2);
  tl->DeleteLine(made);
  EXPECT_EQ(tl->GetLineCount(), 1);
  auto* group = new TOrbLineGroup3;
  tl->InsertGroup(0, group);
  EXPECT_EQ(tl->GetGroup(0), group);
  tl->DeleteGroup(group, false);
  EXPECT_EQ(tl->GetGroupCount(), 1);
  tl->DeleteGroup(g, false);
  EXPECT_EQ(tl->GetGroupCount(), 0);
  EXPECT_EQ(tl->GetLineCount(), 1);
  other.SetScale(nullptr);
}

TEST(TimelineWithoutRuler, InsertsNothingButStillMoves) {
  vcl_testing::App();
  TOrbTimeLine3 tl;
  EXPECT_EQ(tl.AddLine(nullptr), nullptr);
  EXPECT_EQ(tl.InsertGroup(0), nullptr);
  TOrbLine3 mine;  // stays the caller's
  tl.InsertLine(nullptr, 0, &mine);
  EXPECT_EQ(tl.GetLineCount(), 0);
  EXPECT_EQ(tl.AddLineToGroup(0, 0), -1);
  EXPECT_EQ(tl.GetActivedLine(), nullptr);
  EXPECT_EQ(tl.GetSelectSelection(), nullptr);
  EXPECT_EQ(tl.GetFixedLines(), 0);
  tl.MoveLine(nullptr, 0);  // no track: nothing
}

TEST_F(Timeline, RedrawsLeaveTheMoveCursorDisplayAsItWas) {
  tl->BeginMoveCursor();
  ASSERT_TRUE(c->MoveCursorActive());
  const int updates = c->UpdateCount();
  tl->RedrawLines(true);
  EXPECT_TRUE(c->MoveCursorActive());
  EXPECT_TRUE(c->MoveCursorMode());
  EXPECT_EQ(c->UpdateCount(), updates);
  p->NeedRedraw = false;
  tl->FullRedrawLines(true);
  EXPECT_TRUE(p->NeedRedraw);
  EXPECT_TRUE(c->MoveCursorActive());
  EXPECT_EQ(c->UpdateCount(), updates);
  tl->EndMoveCursor();
  EXPECT_FALSE(c->MoveCursorActive());
  // Outside an update only the rows are marked; inside one the clips too.
  p->NeedRedraw = false;
  tl->FullRedrawLines(true);
  EXPECT_TRUE(track->NeedRedraw);
  EXPECT_FALSE(p->NeedRedraw);
  c->BeginUpdate();
  tl->FullRedrawLines(true);
  EXPECT_TRUE(p->NeedRedraw);
  c->EndUpdate();
}

TEST_F(Timeline, EnablingTakesTheFillerAlongAndTheVerticalBarIsSkinnedAsSuch) {
  EXPECT_EQ(tl->VertScrollBar()->Binding().SkinDataName(), "vscrollbar");
  tl->SetButtonCount(0);
  std::vector<skin::TspSkinButton*> buttons;
  for (QObject* o : tl->children())
    if (auto* b = dynamic_cast<skin::TspSkinButton*>(o)) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 1u);
  skin::TspSkinButton* filler = buttons.front();
  EXPECT_FALSE(filler->isEnabled());
  tl->SetEnabledState(false);
  EXPECT_FALSE(c->isEnabled());
  tl->SetEnabledState(true);
  EXPECT_TRUE(filler->isEnabled());
  EXPECT_TRUE(c->isEnabled());
  EXPECT_TRUE(tl->HorzScrollBar()->isEnabled());
}

TEST_F(Timeline, HorizontalBarPagesBy5PercentOfTheRange) {
  ruler->SetSelectPos(300);
  tl->ZoomIn();  // 150 .. 450 of 0 .. 600
  TOrbTLScrollBar* h = tl->HorzScrollBar();
  ASSERT_FALSE(h->isHidden());
  EXPECT_EQ(h->PageSize(), 300);
  EXPECT_EQ(h->LargeChange(), 30);
  EXPECT_EQ(h->SmallChange(), 15);
  EXPECT_EQ(h->minimum(), 0);
  EXPECT_EQ(h->maximum(), 300);
  EXPECT_EQ(h->value(), 150);
  h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_DOUBLE_EQ(ruler->StartView(), 180);
  EXPECT_DOUBLE_EQ(ruler->EndView(), 480);
}

TEST_F(Timeline, HeadButtonsDroppedFromTheirOwnClick) {
  QWidget host;
  tl->setParent(&host);
  host.show();
  int clicks = 0;
  tl->OnButtonClick = [&](TObject*, int) {
    ++clicks;
    tl->SetButtonCount(0);
  };
  QPointer<QWidget> button = tl->HeadButton(1);
  Press(*button, 5, 5);
  Release(*button, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(tl->ButtonCount(), 0);
  EXPECT_TRUE(button);  // freed once the click has returned
  EXPECT_FALSE(button && button->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(button);
  tl->setParent(nullptr);
}

TEST_F(Timeline, HorizontalBarScrollsAViewOfAnyWidth) {
  TOrbTLScrollBar* h = tl->HorzScrollBar();
  for (double width : {100.0, 200.0}) {
    ruler->SetViewRange(0, width);
    ASSERT_FALSE(h->isHidden()) << width;
    ASSERT_EQ(h->PageSize(), int(width));
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);  // 5 % of 0 .. 600
    EXPECT_DOUBLE_EQ(ruler->StartView(), 30) << width;
    EXPECT_DOUBLE_EQ(ruler->EndView(), 30 + width) << width;
  }
}

TEST_F(Timeline, ImageListOrSkinFreedBeforeTheTimeline) {
  tl->show();
  auto* images = new vcl::TImageList(16, 16);
  images->Add(QImage(16, 16, QImage::Format_ARGB32));
  tl->SetImageList(images);
  EXPECT_EQ(tl->HeadButton(1)->Images, images);
  EXPECT_EQ(tl->HeadButton(1)->ImageIndex, 1);
  delete images;  // the application frees its list first
  EXPECT_EQ(tl->ImageList(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tl->HeadButton(i)->Images, nullptr);
  tl->HeadButton(0)->grab();  // paints without the list
  // A list replaced by another one: freeing the first no longer concerns the timeline.
  vcl::TImageList second(16, 16);
  {
    vcl::TImageList first(16, 16);
    tl->SetImageList(&first);
    tl->SetImageList(&second);
  }
  EXPECT_EQ(tl->ImageList(), &second);
  EXPECT_EQ(tl->HeadButton(2)->Images, &second);
  // The skin data freed first: every head button and bar lets it go.
  auto* skinData = new skin::TspSkinData;
  LoadTimelineDemoSkin(*skinData);
  tl->SetSkinData(skinData);
  EXPECT_EQ(tl->HeadButton(0)->SkinData(), skinData);
  delete skinData;
  EXPECT_EQ(tl->HeadButton(0)->SkinData(), nullptr);
  EXPECT_EQ(tl->SkinData(), nullptr);
  tl->grab();
  tl->SetImageList(nullptr);
}

TEST(TimelineRuler, DetachedAndReplaced) {
  vcl_testing::App();
  QWidget host;
  auto* tl = new TOrbTimeLine3(&host);
  auto* first = new TOrbScaleSlider3;
  auto* second = new TOrbScaleSlider3;
  tl->SetScale(first);
  EXPECT_EQ(first->parentWidget(), tl);
  EXPECT_TRUE(tl->Container()->isEnabled());
  EXPECT_NE(tl->AddLine(nullptr), nullptr);
  // A second ruler: the first goes back to the timeline's parent without the timeline's closures.
  tl->SetScale(second);
  EXPECT_EQ(first->parentWidget(), &host);
  EXPECT_FALSE(static_cast<bool>(first->OnGetParametr));
  EXPECT_EQ(second->parentWidget(), tl);
  EXPECT_DOUBLE_EQ(tl->GetParentParametr(ipScalePos, 1.0), second->EndView());
  delete first;  // no longer the timeline's: nothing changes
  EXPECT_EQ(tl->Scale(), second);
  // Detached: the container is disabled and the ruler is the parent's again.
  tl->SetScale(nullptr);
  EXPECT_EQ(second->parentWidget(), &host);
  EXPECT_FALSE(tl->Container()->isEnabled());
  EXPECT_EQ(tl->AddLine(nullptr), nullptr);
  // Attached again and then freed while attached.
  tl->SetScale(second);
  EXPECT_TRUE(tl->Container()->isEnabled());
  delete second;
  EXPECT_EQ(tl->Scale(), nullptr);
  EXPECT_FALSE(tl->Container()->isEnabled());
  EXPECT_EQ(tl->GetParentParametr(ipPosToPixel, 12.5), 12.5);
  delete tl;
}

TEST(TimelineRuler, ReplacedOnATimelineWithoutParentOpensNoWindow) {
  vcl_testing::App();
  QWidget host;  // outlives the rulers, which may end up its children
  auto tl = std::make_unique<TOrbTimeLine3>();
  auto first = std::make_unique<TOrbScaleSlider3>();
  auto second = std::make_unique<TOrbScaleSlider3>();
  tl->SetScale(first.get());
  tl->SetScale(second.get());
  EXPECT_EQ(first->parentWidget(), nullptr);
  EXPECT_FALSE(first->isVisible());
  // With a parent the replaced ruler is shown there again.
  tl->setParent(&host);
  tl->SetScale(first.get());
  EXPECT_EQ(second->parentWidget(), &host);
  EXPECT_TRUE(second->isVisibleTo(&host));
  tl.reset();
}

// Three clips a (0..40), b (100..140), c (160..200) on a fresh track, one pixel per position;
// the track goes with the fixture.
struct Pushing {
  explicit Pushing(TOrbTimeLine3& tl) : timeline(tl), track(tl.AddLine(nullptr)) {
    const int spans[3][2] = {{0, 40}, {100, 140}, {160, 200}};
    for (const auto& s : spans) track->AddSelection()->SetPos(s[0], s[1]);
  }
  ~Pushing() { timeline.DeleteLine(track); }
  std::vector<std::pair<int, int>> Spans() const {
    std::vector<std::pair<int, int>> v;
    for (auto& clip : track->Selections) v.emplace_back(clip->DrawRect.Left, clip->DrawRect.Right);
    return v;
  }
  TOrbSelection3* Clip(int i) const { return track->GetSelection(i); }
  TOrbTimeLine3& timeline;
  TOrbLine3* track;
};

TEST_F(Timeline, TrackPushesClipsOutOfTheWay) {
  using Spans = std::vector<std::pair<int, int>>;
  {
    Pushing t(*tl);
    ASSERT_EQ(t.Spans(), (Spans{{0, 40}, {100, 140}, {160, 200}}));
    // a to 90..130 pushing right: b lands at 130, the span grows to 170 and meets c.
    EXPECT_TRUE(t.track->MoveSelection(90, 130, true, true, t.Clip(0), 0, 600));
    EXPECT_EQ(t.Spans(), (Spans{{0, 40}, {100, 140}, {160, 200}}));  // a test moves nothing
    EXPECT_TRUE(t.track->MoveSelection(90, 130, false, true, t.Clip(0), 0, 600));
    EXPECT_EQ(t.Spans(), (Spans{{90, 130}, {130, 170}, {170, 210}}));
    EXPECT_DOUBLE_EQ(t.Clip(1)->StartPos, 130);
    EXPECT_DOUBLE_EQ(t.Clip(2)->EndPos, 210);
  }
  {
    Pushing t(*tl);
    // c to 110..150 pushing left: b ends at 110; a stays clear of the span.
    EXPECT_TRUE(t.track->MoveSelection(110, 150, false, false, t.Clip(2), 0, 600));
    EXPECT_EQ(t.Spans(), (Spans{{0, 40}, {70, 110}, {110, 150}}));
  }
  {
    Pushing t(*tl);
    // c would pass 200: false; b, pushed before, stays where it went.
    EXPECT_FALSE(t.track->MoveSelection(90, 130, true, true, t.Clip(0), 0, 200));
    EXPECT_EQ(t.Spans(), (Spans{{0, 40}, {100, 140}, {160, 200}}));
    EXPECT_FALSE(t.track->MoveSelection(90, 130, false, true, t.Clip(0), 0, 200));
    EXPECT_EQ(t.Spans(), (Spans{{0, 40}, {130, 170}, {160, 200}}));
  }
  {
    Pushing t(*tl);
    // Shifted into the limits with the width kept.
    EXPECT_TRUE(t.track->MoveSelection(-20, 20, false, true, t.Clip(0), 0, 600));
    EXPECT_EQ(t.Spans()[0], (std::pair<int, int>{0, 40}));
    EXPECT_TRUE(t.track->MoveSelection(580, 620, false, true, t.Clip(0), 0, 600));
    EXPECT_EQ(t.Spans()[0], (std::pair<int, int>{560, 600}));
    // a back at 0: b pushing it left below 0 fails, as does a clip wider
    // than the limits.
    EXPECT_TRUE(t.track->MoveSelection(0, 40, false, true, t.Clip(0), 0, 600));
    EXPECT_FALSE(t.track->MoveSelection(10, 50, false, false, t.Clip(1), 0, 600));
    EXPECT_FALSE(t.track->MoveSelection(0, 700, true, true, t.Clip(2), 0, 600));
  }
}

TEST_F(Timeline, DeletingTheActiveEnvelopeEndsItsDrag) {
  TOrbEnvelope3* first = p->AddEnvelope(etPolyLine, 0.5, 0.5);
  first->AddPoint(50, 0.5);
  TOrbEnvelope3* second = p->AddEnvelope(etPolyLine, 0.2, 0.2);
  p->SetActiveEnvelopeIndex(0);
  p->SetSelected(true);
  tl->show();
  tl->grab();
  // Find the middle point of the first envelope under the pointer.
  const int x = 81 + 50;
  int y = -1;
  for (int yy = 0; yy < c->height() && y < 0; ++yy) {
    std::vector<TOrbObjectAt> found;
    c->GetOjectsListByCoordinate(x, yy, &found);
    for (const TOrbObjectAt& o : found)
      if (o.Kind == 6 && o.Object == first) y = yy;
  }
  ASSERT_GE(y, 0) << "no envelope point under the pointer";
  int changes = 0;
  tl->OnChangeEnvelopePoint = [&](TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int) { ++changes; };
  Hover(*c, x, y);
  Press(*c, x, y);
  ASSERT_EQ(p->MouseState, 3);
  ASSERT_EQ(p->ActiveEnvelope, first);
  p->DeleteEnvelope(0);
  EXPECT_EQ(p->MouseState, 0);
  EXPECT_EQ(p->ActiveEnvelope, second);  // the one now at the index, without a selection change
  EXPECT_EQ(p->ActiveEnvIndex, 0);
  const double before = first->GetValueY(1);
  Move(*c, x, y + 10);
  Release(*c, x, y + 10);
  EXPECT_DOUBLE_EQ(first->GetValueY(1), before);
  EXPECT_EQ(changes, 0);
  EXPECT_DOUBLE_EQ(second->GetValueY(0), 0.2);
  p->DeleteEnvelope(0);
  EXPECT_EQ(p->ActiveEnvelope, nullptr);
  EXPECT_EQ(p->ActiveEnvIndex, -1);
  tl->grab();
}

// A constant envelope's line dragged far out stays within MinY..MaxY, can be grabbed again, and
// the application hears of both end points.
TEST_F(Timeline, ConstantEnvelopeDraggedOutOfRangeStaysInIt) {
  TOrbEnvelope3* env = p->AddEnvelope(etConst, 0.5, 0.5);
  p->SetActiveEnvelopeIndex(0);
  p->SetSelected(true);
  tl->show();
  tl->grab();
  const int x = 81 + 50;
  auto lineAt = [&] {  // within the clip, where a press takes it
    for (int yy = p->DrawRect.Top; yy < p->DrawRect.Bottom; ++yy) {
      std::vector<TOrbObjectAt> found;
      c->GetOjectsListByCoordinate(x, yy, &found);
      for (const TOrbObjectAt& o : found)
        if (o.Object == env) return yy;
    }
    return -1;
  };
  std::vector<int> changed;
  tl->OnChangeEnvelopePoint = [&](TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) {
    changed.push_back(i);
  };
  struct Case {
    int dy;
    double value;
  } cases[] = {{-300, 1.0}, {300, 0.0}, {-300, 1.0}};
  for (const Case& k : cases) {
    const int y = lineAt();
    ASSERT_GE(y, 0) << "the line cannot be grabbed before a drag of " << k.dy;
    changed.clear();
    Hover(*c, x, y);
    Press(*c, x, y);
    ASSERT_EQ(p->MouseState, 4) << k.dy;
    Move(*c, x, y + k.dy);
    Release(*c, x, y + k.dy);
    EXPECT_DOUBLE_EQ(env->GetValueY(0), k.value) << k.dy;
    EXPECT_DOUBLE_EQ(env->GetValueY(1), k.value) << k.dy;
    EXPECT_EQ(changed, (std::vector<int>{0, 1})) << k.dy;
  }
  tl->OnChangeEnvelopePoint = nullptr;
}

// Row heights set at the int limits are cut to the range the layout can add up: the rows stay in
// order and a repaint runs (under UBSan, without overflow).
TEST_F(Timeline, RowHeightsAtTheIntLimits) {
  TOrbLineGroup3* g = tl->AddGroup();
  TOrbLine3* inGroup = tl->AddLine(g);
  for (int h : {INT_MAX, INT_MIN, -1, 0, 1, INT_MAX - 1, 45}) {
    SCOPED_TRACE(h);
    for (TOrbBaseLine3* row : {static_cast<TOrbBaseLine3*>(track), static_cast<TOrbBaseLine3*>(g),
                               static_cast<TOrbBaseLine3*>(inGroup)}) {
      row->SetHeight(h);
      EXPECT_GE(row->Height, 0);
      EXPECT_LE(row->Height, kMaxRowHeight);
      if (h >= 0 && h <= kMaxRowHeight) EXPECT_EQ(row->Height, h);
    }
    tl->grab();
    for (int i = 1; i < c->ItemCount(); ++i) EXPECT_GE(c->Item(i)->DrawRect.Top, c->Item(i - 1)->DrawRect.Top);
  }
}

}  // namespace
