#include <gtest/gtest.h>

#include "timeline/orb_draw_utils.h"
#include "timeline/orb_line_container3.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;

namespace {

class Container : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    c = std::make_unique<TOrbLineContainer3>();
    c->resize(600, 1000);
  }
  // Groups A (2 tracks) and B (1 track), then an ungrouped track T.
  void Build() {
    a = c->AddGroup();
    a->Caption = "A";
    c->AddLine(a)->Caption = "a0";
    c->AddLine(a)->Caption = "a1";
    b = c->AddGroup();
    b->Caption = "B";
    c->AddLine(b)->Caption = "b0";
    t = c->AddLine(nullptr);
    t->Caption = "T";
  }
  std::string Order() const {
    std::string s;
    for (int i = 0; i < c->ItemCount(); ++i) s += (i ? " " : "") + c->Item(i)->Caption.toStdString();
    return s;
  }
  std::string Tops() const {
    std::string s;
    for (int i = 0; i < c->ItemCount(); ++i) s += (i ? " " : "") + std::to_string(c->Item(i)->DrawRect.Top);
    return s;
  }
  std::unique_ptr<TOrbLineContainer3> c;
  TOrbLineGroup3 *a = nullptr, *b = nullptr;
  TOrbLine3* t = nullptr;
};

TEST_F(Container, IndexSpaces) {
  Build();
  EXPECT_EQ(Order(), "A a0 a1 B b0 T");
  EXPECT_EQ(c->GetLineCount() + c->GroupCount(), c->ItemCount());
  for (int n = 0; n < 4; ++n) EXPECT_EQ(c->GetLine(n), c->Item(c->LineIndexToGlobalIndex(n))) << n;
  EXPECT_EQ(t->Index, 3);
  EXPECT_EQ(t->GlobalIndex, 5);
  EXPECT_EQ(c->LineIndexToGlobalIndex(3), 5);
  EXPECT_EQ(c->LineIndexToGlobalIndex(4), -1);
  EXPECT_EQ(a->Index, 0);
  EXPECT_EQ(b->Index, 1);
  EXPECT_EQ(c->GroupIndexToGlobalIndex(1), 3);
  EXPECT_EQ(c->DrawIndexToGlobalIndex(1), 3);
  EXPECT_EQ(c->DrawIndexToGlobalIndex(2), 5);
  EXPECT_EQ(c->GlobalIndexToLineIndex(3), -1);
  EXPECT_EQ(c->GlobalIndexToGroupIndex(3), 1);
  EXPECT_EQ(c->IndexInGroupToGlobalIndex(a, 1), 2);
  EXPECT_EQ(c->IndexInGroupToGlobalIndex(a, 9), 3);
  // Rows are chained from the top: group rows 20, tracks 60 pixels.
  EXPECT_EQ(Tops(), "0 20 80 140 160 220");
}

TEST_F(Container, FixedLinesCountGroupsAsOneRow) {
  a = c->AddGroup();
  for (int i = 0; i < 3; ++i) c->AddLine(a);
  c->AddLine(nullptr);
  c->SetFixedLines(1);
  EXPECT_EQ(c->FixedCount(), 4);
  EXPECT_EQ(c->GetFixedLines(), 1);
}

TEST_F(Container, LineHeightSettingKeepsExistingTracks) {
  Build();
  c->SetLineHeight(-1);
  EXPECT_EQ(c->Param.LineHeight, 60);
  c->SetLineHeight(40);
  EXPECT_EQ(t->Height, 60);
  EXPECT_EQ(c->AddLine(nullptr)->Height, 40);
}

TEST_F(Container, DeleteGroupKeepsItsTracksWhichMoveUp) {
  Build();
  c->DeleteGroup(0, false);
  EXPECT_EQ(Order(), "a0 a1 B b0 T");
  EXPECT_EQ(Tops(), "0 60 120 140 200");
  EXPECT_EQ(c->GroupCount(), 1);
  EXPECT_EQ(static_cast<TOrbLine3*>(c->Item(0))->Group, nullptr);
  c->DeleteGroup(0, true);
  EXPECT_EQ(Order(), "a0 a1 T");
  c->DeleteLine(1);
  EXPECT_EQ(Order(), "a0 T");
  EXPECT_EQ(Tops(), "0 60");
}

TEST_F(Container, CollapseAndInsertIntoACollapsedGroup) {
  Build();
  std::vector<std::string> ev;
  c->OnGroupExpanding = [&](vcl::TObject*, TOrbLineGroup3* g, bool e, bool&) { ev.push_back("ing " + g->Caption.toStdString() + std::to_string(e)); };
  c->OnGroupExpand = [&](vcl::TObject*, TOrbLineGroup3* g, bool e) { ev.push_back("ed " + g->Caption.toStdString() + std::to_string(e)); };
  c->CollapseExpand(a->GlobalIndex, false);
  EXPECT_EQ(ev, (std::vector<std::string>{"ing A0", "ed A0"}));
  EXPECT_FALSE(a->Expanded);
  EXPECT_EQ(Tops(), "0 0 0 20 40 100");  // collapsed tracks share the group's rectangle
  c->AddLine(a);
  EXPECT_EQ(c->Item(3)->Expanded, false);
  EXPECT_EQ(Tops(), "0 0 0 0 20 40 100");  // nothing below moved
  c->CollapseExpand(a->GlobalIndex, true);
  EXPECT_EQ(Tops(), "0 20 80 140 200 220 280");
}

// A negative place in a group is the group's first place, as for MoveLine; the track lands
// under the header instead of before it.
TEST_F(Container, InsertedAtANegativePlaceInAGroupTakesItsFirst) {
  Build();
  c->InsertLine(a, -1)->Caption = "N";
  EXPECT_EQ(Order(), "A N a0 a1 B b0 T");
  EXPECT_EQ(a->LineCount, 3);
  EXPECT_EQ(t->Group, nullptr);
}

// A group the caller made without the container's record takes it when inserted, and the
// group height; it is drawn like the container's own.
TEST_F(Container, AGroupMadeByTheCallerJoinsTheContainer) {
  Build();
  auto* g = new TOrbLineGroup3;
  g->Caption = "G";
  c->InsertGroup(1, g);  // before B
  EXPECT_EQ(Order(), "A a0 a1 G B b0 T");
  EXPECT_EQ(g->Param, &c->Param);
  EXPECT_EQ(g->DrawRect.Top, 140);
  EXPECT_EQ(g->DrawRect.Height(), 20);
  EXPECT_EQ(Tops(), "0 20 80 140 160 180 240");
  const QImage img = c->grab().toImage();
  EXPECT_NE(img.pixel(300, 150), img.pixel(300, 900)) << "drawn over the background";
}

// Hints are on: every track and group gets the setting, also those added after a change.
TEST_F(Container, ShowHintReachesItemsAddedLater) {
  TOrbLine3* first = c->AddLine(nullptr);
  EXPECT_TRUE(c->ShowHint());
  EXPECT_TRUE(first->ShowHint);
  EXPECT_TRUE(c->AddGroup()->ShowHint);
  c->SetShowHint(false);
  EXPECT_FALSE(first->ShowHint);
  EXPECT_FALSE(c->AddLine(nullptr)->ShowHint);
}

// A row scrolled beneath the fixed ones does not show above them, not even in the indent that a
// fixed track of a group leaves unpainted at its left.
TEST_F(Container, RowsScrolledBeneathTheFixedOnesStayHidden) {
  Build();  // A (fixed) with a0 and a1: 0..140; B at 140..160 and b0, T below
  c->SetFixedLines(1);
  const QRgb background = c->grab().toImage().pixel(2, 900);  // below every row
  ASSERT_NE(c->grab().toImage().pixel(2, 150), background);    // B's row
  c->ScrollPos = 30;
  c->Scroll(-30, 0);  // B now at 110..130, under a1
  const QImage img = c->grab().toImage();
  EXPECT_EQ(img.pixel(2, 120), background) << "a1's indent shows what lies behind the rows";
  EXPECT_NE(img.pixel(300, 150), background);  // b0 goes on below the fixed block
}

TEST_F(Container, MovingTracksAndGroups) {
  Build();
  c->MoveLine(t, a, 0);  // T becomes A's first track
  EXPECT_EQ(Order(), "A T a0 a1 B b0");
  EXPECT_EQ(a->LineCount, 3);
  EXPECT_EQ(t->Group, a);
  c->MoveLine(t, nullptr, 2);  // there is no top-level row 2: nothing moves
  EXPECT_EQ(Order(), "A T a0 a1 B b0");
  EXPECT_EQ(t->Group, a);
  c->MoveLine(t, nullptr, 1);  // below row 1, group B with its track: the end
  EXPECT_EQ(Order(), "A a0 a1 B b0 T");
  EXPECT_EQ(t->Group, nullptr);
  c->MoveGroup(b, 0);
  EXPECT_EQ(Order(), "B b0 A a0 a1 T");
  EXPECT_EQ(Tops(), "0 20 80 100 160 220");
  EXPECT_EQ(c->AddLineToGroup(3, 0), 0);  // T into B
  EXPECT_EQ(Order(), "B b0 T A a0 a1");
  EXPECT_EQ(c->AddLineToGroup(0, 5), -1);
}

TEST_F(Container, ObjectsUnderAPoint) {
  Build();
  TOrbSelection3* clip = t->AddSelection();
  clip->SetPos(100, 200);  // no ruler: positions are pixels of the clip area
  EXPECT_EQ(c->GetObjectByCoordinate(10, 230), t);  // header
  EXPECT_EQ(c->GetObjectByCoordinate(81 + 150, 230), clip);
  EXPECT_EQ(c->GetObjectByCoordinate(81 + 250, 230), t);
  EXPECT_EQ(c->GetObjectByCoordinate(300, 10), a);
  std::vector<TOrbObjectAt> list;
  c->GetOjectsListByCoordinate(81 + 150, 230, &list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Kind, 2);
}

// A clip's edge zones are tested by x alone: in the track's margin above or below the clip the
// edges still answer 1002 and 1003, while the clip's body answers only within its rows.
TEST_F(Container, ClipEdgesSpanTheTrackHeight) {
  Build();
  TOrbSelection3* clip = t->AddSelection();
  clip->SetPos(100, 200);
  const int hw = t->WidthHead(), top = t->DrawRect.Top;
  const TRect r = clip->DrawRect;
  ASSERT_EQ(r.Top, 2) << "the default margin above a clip";
  const int above = top + 1, below = top + r.Bottom + 1, inside = top + (r.Top + r.Bottom) / 2;
  ASSERT_LT(below, t->DrawRect.Bottom);
  struct Case {
    const char* name;
    int x, y, code;
  };
  const Case cases[] = {
      {"left edge, margin above", hw + r.Left + 1, above, 1002},
      {"left of the left edge, margin below", hw + r.Left - 4, below, 1002},
      {"right edge, margin above", hw + r.Right - 2, above, 1003},
      {"right of the right edge, margin below", hw + r.Right + 4, below, 1003},
      {"left edge, inside", hw + r.Left + 1, inside, 1002},
      {"body, margin above", hw + r.Left + 40, above, 1000},
      {"body, inside", hw + r.Left + 40, inside, 1001},
      {"far right", hw + r.Right + 30, inside, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(t->HitTest({k.x, k.y}, clip), k.code);
  }
}

// Superposition of clips on one track, rules E (edge drags) and M (whole moves).
TEST_F(Container, SuperpositionRules) {
  // The range 0..9000 and no snapping; the rest unchanged.
  c->Param.OnGetParametr = [](int k, double v) {
    if (k == ipScalePos) return v == 4.0 ? 0.0 : v == 5.0 ? 9000.0 : -1.0;
    return k == ipCommand ? 0.0 : v;
  };
  TOrbLine3* line = c->AddLine(nullptr);
  auto add = [&](double s, double e) {
    TOrbSelection3* k = line->AddSelection();
    k->SetPos(s, e);
    k->AlignGroup = -1;
    return k;
  };
  TOrbSelection3* x = add(100, 200);
  add(300, 400);
  add(420, 600);
  struct Case { TOrbTLSuperposition sp; short type; double a, b; bool ok; double ra, rb; } cases[] = {
      // Left edge dragged into the neighbour stops at its end.
      {spNone, 1, 350, 500, true, 400, 500},
      // Right edge dragged into the neighbour stops at its start.
      {spNone, 2, 350, 100, true, 300, 100},
      // A whole move into the neighbour goes to the nearest gap that holds it.
      {spNone, 3, 280, 380, true, 200, 300},
      {spBetween, 3, 320, 330, true, 400, 410},
      // A whole move between two clips too close for it fails.
      {spNone, 3, 410, 520, false, 0, 0},
      // Past the left bound the start is held at the minimum.
      {spNone, 3, -50, 50, true, 0, 50},
      // Past the right bound the end is held at the maximum.
      {spNone, 3, 8950, 9100, true, 8950, 9000},
      // InsertIn lets clips overlap.
      {spInsertIn, 3, 320, 420, true, 320, 420},
  };
  for (const Case& k : cases) {
    line->Superposition = k.sp;
    double a = k.a, b = k.b;
    const bool ok = line->CorrectSuperPos(a, b, x, k.type, -1, true);
    EXPECT_EQ(ok, k.ok) << k.a;
    if (ok) {
      EXPECT_DOUBLE_EQ(a, k.ra) << k.a;
      EXPECT_DOUBLE_EQ(b, k.rb) << k.a;
    }
  }
}

TEST_F(Container, InsertAndMoveReordersOnItsOwnTrack) {
  TOrbLine3* line = c->AddLine(nullptr);
  std::vector<TOrbSelection3*> k;
  for (double s : {0.0, 100.0, 200.0}) {
    k.push_back(line->AddSelection());
    k.back()->SetPos(s, s + 100);
  }
  // Dragging clip 0 onto clip 2: it lands at clip 2's end and the clips in between shift left.
  line->SeparateContinualSelection(3, k[0], 250, 350);
  EXPECT_DOUBLE_EQ(k[1]->StartPos, 0);
  EXPECT_DOUBLE_EQ(k[2]->StartPos, 100);
  EXPECT_DOUBLE_EQ(k[0]->StartPos, 200);
  EXPECT_DOUBLE_EQ(k[0]->EndPos, 300);
}

TEST_F(Container, SelectionRule) {
  Build();
  std::vector<std::string> ev;
  c->OnSelectItem = [&](vcl::TObject*, TOrbDrawItem3* i) { ev.push_back(i ? i->Caption.toStdString() : "-"); };
  TOrbSelection3* clip = t->AddSelection();
  clip->Caption = "clip";
  clip->SetSelected(true);  // selects its track first
  EXPECT_TRUE(t->Selected);
  EXPECT_EQ(c->ActivedLine, t);
  EXPECT_EQ(c->SelectSelection, clip);
  EXPECT_EQ(ev, (std::vector<std::string>{"T", "clip"}));
  a->SetSelected(true);
  EXPECT_FALSE(t->Selected);
  EXPECT_FALSE(clip->Selected);
  EXPECT_EQ(c->GetActivedGroup(), a);
}

}  // namespace

namespace {

// The colour a group without a skin draws at (x, y) of its row.
vcl::TColor GroupPixel(TOrbLineGroup3* g, int x, int y) {
  vcl::TBitmap bmp(g->Width, g->Height);
  g->DrawItem(bmp);
  return bmp.Canvas().Pixel(x, y);
}

}  // namespace

// Without a skin the button is a box in the shadow colour with the sign in the face colour; a
// selected header lightens the box and draws the sign in the shadow colour. Collapsed, the
// vertical bar makes the sign a plus; expanded it is a minus.
TEST_F(Container, GroupButtonShowsItsSignOnTheBox) {
  Build();
  const vcl::TColor face = vcl::ColorToRGB(vcl::clBtnFace), shadow = vcl::ColorToRGB(vcl::clBtnShadow);
  const vcl::TColor light = vcl::ColorToRGB(ColorChannelsChange(vcl::clBtnFace, 90));
  ASSERT_NE(face, shadow);
  ASSERT_NE(light, shadow);
  const int top = a->Height / 2 - 4;
  struct Case {
    const char* name;
    bool headerSelected, expanded;
    vcl::TColor box, sign;
  };
  const Case cases[] = {
      {"expanded", false, true, shadow, face},
      {"collapsed", false, false, shadow, face},
      {"selected, expanded", true, true, light, shadow},
      {"selected, collapsed", true, false, light, shadow},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    a->HeaderSelected = k.headerSelected;
    a->Expanded = k.expanded;
    EXPECT_EQ(GroupPixel(a, 6, top + 1), k.box) << "inside the box";
    EXPECT_EQ(GroupPixel(a, 8, top + 4), k.sign) << "the horizontal bar";
    EXPECT_EQ(GroupPixel(a, 9, top + 2), k.expanded ? k.box : k.sign) << "the vertical bar";
    EXPECT_EQ(a->ButtonRect, (TRect{5, top, 14, top + 9}));
  }
}

// The hit codes of a group's row: 5 on the button, 4 elsewhere left of x = 25, 6 beyond it; a
// group without tracks has no button.
TEST_F(Container, GroupHitCodes) {
  Build();
  TOrbLineGroup3* empty = c->AddGroup();
  for (TOrbLineGroup3* g : {a, empty}) GroupPixel(g, 0, 0);  // lays out the button
  ASSERT_GT(a->LineCount, 0);
  ASSERT_EQ(empty->LineCount, 0);
  struct Case {
    const char* name;
    TOrbLineGroup3* g;
    int x, dy, code;  // dy from the row's top
  };
  const int mid = a->Height / 2;
  const Case cases[] = {
      {"button", a, 8, mid, 5},
      {"button's left edge", a, 5, mid - 4, 5},
      {"right of the button", a, 14, mid, 4},
      {"last pixel before 25", a, 24, 1, 4},
      {"at 25", a, 25, mid, 6},
      {"caption", a, 200, mid, 6},
      {"no button without tracks", empty, 8, empty->Height / 2, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.g->HitTest({k.g->DrawRect.Left + k.x, k.g->DrawRect.Top + k.dy}, nullptr), k.code);
  }
  EXPECT_EQ(a->HitTest({8, a->DrawRect.Bottom + 50}, nullptr), 6) << "below the row";
}

namespace {
// The vertical bar belongs to whoever made it: freed before the container, it is forgotten, and
// scrolling a row into view or by the wheel no longer reaches it.
TEST_F(Container, ScrollBarFreedFirstIsForgotten) {
  Build();
  auto* bar = new skin::TspSkinScrollBar(Qt::Vertical);
  c->ScrollBar = bar;
  bar->setRange(0, 500);
  delete bar;
  EXPECT_EQ(c->ScrollBar, nullptr);
  c->MakeVisible(t);
  c->Scroll(-10, 0);
}
}  // namespace
