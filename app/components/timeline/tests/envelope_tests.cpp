#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <QImage>
#include <QPainter>

#include "timeline/orb_timeline_items.h"

using namespace orb::tl;

namespace {

// An envelope without a conversion service: X in pixels, in a rectangle 0..100 wide.
std::unique_ptr<TOrbEnvelope3> Make(TOrbTLEnvelopeType t, std::vector<TOrbPoint> pts, TRect r = {0, 10, 100, 110}) {
  auto e = std::make_unique<TOrbEnvelope3>(t);
  e->SetBounds(false, 100, 0);
  for (const TOrbPoint& p : pts) e->AddPoint(p.X, p.Y);
  e->SetDrawRect(r);
  return e;
}

TEST(Envelope, ValueAndRowMapping) {
  auto e = Make(etPolyLine, {{0, 0.5}, {100, 0.5}});
  EXPECT_DOUBLE_EQ(e->EnvelopeToPoint(0.5), 60);
  EXPECT_DOUBLE_EQ(e->PointToEnvelope(10), 1.0);
  EXPECT_DOUBLE_EQ(e->PointToEnvelope(110), 0.0);
}

TEST(Envelope, ZeroRangesDoNotDivideByZero) {
  auto e = Make(etPolyLine, {{0, 0.5}, {100, 0.5}});
  e->SetMaxY(e->MinY());
  EXPECT_DOUBLE_EQ(e->EnvelopeToPoint(0.3), 110);
  auto flat = Make(etPolyLine, {{0, 0.5}, {100, 0.5}}, {0, 10, 100, 10});
  EXPECT_DOUBLE_EQ(flat->PointToEnvelope(10), 0.0);
}

TEST(Envelope, CurveValuesByType) {
  struct Case { TOrbTLEnvelopeType type; double x, value; } cases[] = {
      {etConst, 50, 0.2},    // the first point's Y everywhere
      {etLine, 50, 0.5},     // (0.2 .. 0.8) halfway
      {etLine, 150, 1.1},    // the line goes on beyond the points
      {etPolyLine, 25, 0.5}, // between (0, 0.2) and (50, 0.8)
      {etPolyLine, 50, 0.8}, // exactly at a point
      {etPolyLine, 75, 0.5},
  };
  for (const Case& c : cases) {
    std::vector<TOrbPoint> pts = c.type == etPolyLine ? std::vector<TOrbPoint>{{0, 0.2}, {50, 0.8}, {100, 0.2}}
                                                      : std::vector<TOrbPoint>{{0, 0.2}, {100, 0.8}};
    auto e = Make(c.type, pts);
    EXPECT_NEAR(e->GetEnvelopeValue(c.x), c.value, 1e-9) << int(c.type) << " " << c.x;
  }
  auto p = Make(etPolyLine, {{10, 0.3}, {90, 0.7}});
  EXPECT_DOUBLE_EQ(p->LineValueBetweenPoint(-1, 0, 0, true), 0.3);
  EXPECT_DOUBLE_EQ(p->LineValueBetweenPoint(1, 2, 95, true), 0.7);
}

TEST(Envelope, PointsStaySortedAndTwoPointTypesRefuseMore) {
  auto l = Make(etLine, {{0, 0.2}, {100, 0.8}});
  EXPECT_EQ(l->AddPoint(50, 0.5), -1);
  auto e = Make(etPolyLine, {{0, 0.1}, {100, 0.9}});
  EXPECT_EQ(e->AddPoint(40, 0.4), 1);
  EXPECT_EQ(e->AddPoint(60, 0.6), 2);
  EXPECT_EQ(e->AddPoint(40, 0.5), 1);  // an equal X goes in front of the point
  e->SetValueX(2, e->GetValueX(1));  // a neighbour's X: one unit more
  EXPECT_DOUBLE_EQ(e->GetValueX(2), 41);
  e->SetValueX(1, 80);  // beyond the next points: moves behind them
  EXPECT_EQ(e->CurrentIndex(), 3);
  for (int i = 1; i < e->GetCountNew(); ++i) EXPECT_LE(e->GetValueX(i - 1), e->GetValueX(i));
}

// Points are ordered by X, so an X must be a number: a NaN is refused. A clip whose right edge
// came to lie left of its left one (a width below zero) leaves the points in order as well.
TEST(Envelope, PointsStaySortedWhenXOrTheWidthIsAtTheLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto sorted = [](const TOrbEnvelope3& e) {
    for (int i = 1; i < e.GetCountNew(); ++i)
      if (!(e.GetValueX(i - 1) <= e.GetValueX(i))) return false;
    return true;
  };
  auto e = Make(etPolyLine, {{0, 0.1}, {50, 0.5}, {100, 0.9}});
  e->SetValue(1, {nan, 0.7});
  EXPECT_DOUBLE_EQ(e->GetValueX(1), 50);
  EXPECT_DOUBLE_EQ(e->GetValueY(1), 0.7);  // the Y still goes to the point addressed
  EXPECT_EQ(e->CurrentIndex(), 1);
  EXPECT_EQ(e->AddPoint(nan, 0.3), -1);
  EXPECT_EQ(e->GetCountNew(), 3);
  e->SetValue(0, {70, 0.2});  // a move past a neighbour still finds its place
  EXPECT_TRUE(sorted(*e));
  EXPECT_DOUBLE_EQ(e->GetValueX(1), 70);

  struct Case { TRect rect; double last; } cases[] = {
      {{55, 10, 0, 110}, 0},     // 55 pixels below zero: the last point meets the first
      {{0, 10, -1, 110}, 0},
      {{0, 10, 40, 110}, 40},    // an ordinary resize for comparison
  };
  for (const Case& k : cases) {
    auto w = Make(etPolyLine, {{0, 0.1}, {50, 0.5}, {100, 0.9}});
    w->SetDrawRect(k.rect);
    EXPECT_TRUE(sorted(*w)) << k.rect.Left << ".." << k.rect.Right;
    EXPECT_EQ(w->GetCountNew(), 2);
    EXPECT_DOUBLE_EQ(w->GetValueX(w->GetCountNew() - 1), k.last) << k.rect.Left << ".." << k.rect.Right;
    w->SetDrawRect({0, 10, 100, 110});  // and back to the full width
    EXPECT_TRUE(sorted(*w));
    EXPECT_DOUBLE_EQ(w->GetValueX(1), 100);
  }
}

TEST(Envelope, SmoothedCurve) {
  auto e = Make(etBezier, {{0, 0}, {50, 1}, {100, 0}});
  EXPECT_EQ(e->CreateBezierArray(), 34);
  // Through the first and last points and the midpoints of both segments, not the middle point.
  EXPECT_DOUBLE_EQ(e->CurveX()[0], 0);
  EXPECT_DOUBLE_EQ(e->CurveY()[0], 110);
  EXPECT_DOUBLE_EQ(e->CurveX()[1], 25);
  EXPECT_DOUBLE_EQ(e->CurveY()[1], 60);
  EXPECT_DOUBLE_EQ(e->CurveX()[32], 75);
  EXPECT_DOUBLE_EQ(e->CurveY()[32], 60);
  double top = 200;
  for (double y : e->CurveY()) top = std::min(top, y);
  EXPECT_GT(top, 10);  // drawn toward the middle point, never through it
  auto two = Make(etBezier, {{0, 0}, {100, 1}});
  EXPECT_EQ(two->CreateBezierArray(), 0);
  EXPECT_DOUBLE_EQ(two->GetEnvelopeValue(50), 0.5);
  // Read mode: a read left of the previous one finds only exact samples.
  e->StartReadEnv();
  EXPECT_GT(e->BezierValueBetweenPoint(60, false), 0);
  EXPECT_DOUBLE_EQ(e->BezierValueBetweenPoint(30, false), 0.0);
  e->EndReadEnv();
}

TEST(Envelope, HitTestPointsAndCurve) {
  auto e = Make(etPolyLine, {{0, 0.5}, {50, 0.5}, {100, 0.5}});  // row 60
  EXPECT_EQ(e->HitTest({51, 63}), 2003);
  EXPECT_EQ(e->HitIndex(), 1);
  EXPECT_EQ(e->HitTest({25, 63}), 2004);
  EXPECT_EQ(e->HitTest({25, 64}), -1);
  auto l = Make(etLine, {{0, 0.5}, {100, 0.5}});
  EXPECT_EQ(l->HitTest({2, 60}), 2003);
  EXPECT_EQ(l->HitIndex(), 0);
  EXPECT_EQ(l->HitTest({2, 70}), -1);  // near an end: the point or nothing
}

TEST(Envelope, DraggingPointsClampsOrDeletes) {
  auto e = Make(etPolyLine, {{0, 0.5}, {50, 0.5}, {100, 0.5}}, {0, 0, 100, 100});
  int deleted = -1;
  e->OnDeletePoint = [&](vcl::TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) { deleted = i; };
  EXPECT_EQ(e->SetPointValueByCoordinate(1, 50, -10), 1);  // 10 above the top: the top row
  EXPECT_DOUBLE_EQ(e->GetValueY(1), 1.0);
  EXPECT_EQ(e->SetPointValueByCoordinate(1, 105, 50), 1);  // past the neighbour: 1 unit short
  EXPECT_DOUBLE_EQ(e->GetValueX(1), 99);
  EXPECT_EQ(e->SetPointValueByCoordinate(0, 30, 500), 0);  // an end point is only clamped
  EXPECT_DOUBLE_EQ(e->GetValueX(0), 0);
  EXPECT_DOUBLE_EQ(e->GetValueY(0), 0.0);
  EXPECT_EQ(e->SetPointValueByCoordinate(1, 50, -11), -1);  // 11 above: deleted
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(e->GetCountNew(), 2);
}

// A segment drag keeps both ends in the area and tells of both at its end; one released
// without a move tells of nothing.
TEST(Envelope, SegmentDragIsLimitedAndReportsOnlyWhenMoved) {
  auto e = Make(etPolyLine, {{0, 0.5}, {50, 0.25}, {100, 0.5}}, {0, 0, 100, 100});
  std::vector<int> changed;
  e->OnChangePoint = [&](vcl::TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) { changed.push_back(i); };
  e->StartMoveLine(75, 50);
  e->SendMouseEvent();
  EXPECT_TRUE(changed.empty());
  e->StartMoveLine(75, 50);
  e->MoveLine(75, -500);
  e->SendMouseEvent();
  EXPECT_EQ(changed, (std::vector<int>{1, 2}));
  // The higher end reached the top; the other kept its distance below it.
  EXPECT_DOUBLE_EQ(e->GetValueY(2), 1.0);
  EXPECT_NEAR(e->GetValueY(1), 0.75, 0.011);
  EXPECT_DOUBLE_EQ(e->GetValueY(0), 0.5);
}

TEST(Envelope, TrimAtTheRightEdgeSlidesTheAnchor) {
  auto e = Make(etPolyLine, {{0, 0}, {50, 1}, {100, 0}}, {0, 0, 100, 100});
  std::vector<int> changed;
  e->OnChangePoint = [&](vcl::TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) { changed.push_back(i); };
  e->BeginExternChange(true);
  e->SetDrawRect({0, 0, 90, 100});
  e->SetDrawRect({0, 0, 75, 100});
  e->EndExternChange();
  ASSERT_EQ(e->GetCountNew(), 3);
  EXPECT_DOUBLE_EQ(e->GetValueX(2), 75);
  EXPECT_DOUBLE_EQ(e->GetValueY(2), 0.5);  // the old curve at the new edge
  EXPECT_EQ(changed, (std::vector<int>{2}));
  // From the left: the first point's X is 0 afterwards.
  e->BeginExternChange(false);
  e->SetDrawRect({0, 0, 50, 100});
  e->EndExternChange();
  EXPECT_DOUBLE_EQ(e->GetValueX(0), 0);
  EXPECT_DOUBLE_EQ(e->GetValueX(e->GetCountNew() - 1), 50);
  // A resize without a trim and without Zoom drops the interior points.
  auto r = Make(etPolyLine, {{0, 0}, {50, 1}, {100, 0}}, {0, 0, 100, 100});
  r->SetDrawRect({0, 0, 60, 100});
  EXPECT_EQ(r->GetCountNew(), 2);
  EXPECT_DOUBLE_EQ(r->GetValueX(1), 60);
  auto z = Make(etPolyLine, {{0, 0}, {50, 1}, {100, 0}}, {0, 0, 100, 100});
  z->Zoom();
  z->SetDrawRect({0, 0, 60, 100});
  EXPECT_EQ(z->GetCountNew(), 3);
}

}  // namespace

namespace {

TEST(Envelope, SettersRedrawAndRefuseSizesBelowOne) {
  auto e = Make(etPolyLine, {{0, 0.5}, {100, 0.5}}, {0, 10, 100, 210});
  int redraws = 0;
  e->OnRedraw = [&](TObject*) { ++redraws; };
  struct Case {
    void (TOrbEnvelope3::*set)(int);
    int (TOrbEnvelope3::*get)() const;
    int initial;
  } sizes[] = {{&TOrbEnvelope3::SetLineWidth, &TOrbEnvelope3::LineWidth, 2},
               {&TOrbEnvelope3::SetPointRadius, &TOrbEnvelope3::PointRadius, 3}};
  for (const Case& c : sizes) {
    EXPECT_EQ(((*e).*c.get)(), c.initial);
    for (int refused : {0, -3, c.initial}) {
      redraws = 0;
      ((*e).*c.set)(refused);
      EXPECT_EQ(((*e).*c.get)(), c.initial) << refused;
      EXPECT_EQ(redraws, 0) << refused;
    }
    ((*e).*c.set)(5);
    EXPECT_EQ(((*e).*c.get)(), 5);
    EXPECT_EQ(redraws, 1);
  }
  // Values are stored as given and move the rows.
  redraws = 0;
  e->SetMinY(-1.0);
  EXPECT_EQ(redraws, 1);
  EXPECT_DOUBLE_EQ(e->MinY(), -1.0);
  EXPECT_DOUBLE_EQ(e->EnvelopeToPoint(0.0), 110);  // halfway between -1 and 1
  e->SetMaxY(3.0);
  EXPECT_DOUBLE_EQ(e->MaxY(), 3.0);
  EXPECT_EQ(redraws, 2);
  // Borders: in percent of the height 200 first, then in pixels.
  e->SetTopEnvelopeBorder(80);
  e->SetBottomEnvelopeBorder(10);
  EXPECT_EQ(e->TopEnvelopeBorder(), 80);
  EXPECT_EQ(e->BottomEnvelopeBorder(), 10);
  EXPECT_EQ(e->DrawRect().Top, 210 - 160);
  EXPECT_EQ(e->DrawRect().Bottom, 210 - 20);
  redraws = 0;
  e->SetEnvelopeBorderInPixel(true);
  EXPECT_TRUE(e->EnvelopeBorderInPixel());
  EXPECT_EQ(e->DrawRect().Top, 210 - 80);
  EXPECT_EQ(e->DrawRect().Bottom, 210 - 10);
  EXPECT_EQ(redraws, 1);
  e->SetEnvelopeBorderInPixel(true);  // unchanged: nothing
  EXPECT_EQ(redraws, 1);
}

// The envelope drawn on a white picture of 200 x 120; true where a pixel is not white.
struct Drawn {
  QImage img{200, 120, QImage::Format_ARGB32};
  explicit Drawn(TOrbEnvelope3& e) {
    img.fill(Qt::white);
    QPainter p(&img);
    e.Draw(p);
  }
  bool Ink(int x, int y) const { return img.pixel(x, y) != qRgb(255, 255, 255); }
  bool InkInColumn(int x) const {
    for (int y = 0; y < img.height(); ++y)
      if (Ink(x, y)) return true;
    return false;
  }
  bool Red(int x, int y) const {
    const QColor c = img.pixelColor(x, y);
    return c.red() > 200 && c.green() < 90 && c.blue() < 90;
  }
};

// The line ends at the view's right on the curve: a point far beyond it ends the line with a
// segment to the view's edge, nothing is drawn further right.
TEST(Envelope, DrawCutsTheLastSegmentAtTheViewsRight) {
  auto e = Make(etPolyLine, {{0, 0.2}, {100, 0.2}});  // view 0 .. 100
  e->AddPoint(50, 0.8);
  e->SetValueX(2, 200);  // placed after the rectangle, which would fit it to the width
  ASSERT_EQ(e->GetCountNew(), 3);
  Drawn d(*e);
  EXPECT_TRUE(d.Ink(75, 110 - 70)) << "the second segment up to the edge";  // value 0.7 at x 75
  EXPECT_TRUE(d.Ink(99, 110 - 60)) << "ends on the curve's row at x 100 (value 0.6)";
  for (int x : {104, 120, 150, 199}) EXPECT_FALSE(d.InkInColumn(x)) << x;
}

// Selected: a point within PointRadius right of the view's right is drawn on it, the last one
// as the left half of a disc; a point left of the view's left is not drawn.
TEST(Envelope, DrawMovesDiscsNearTheRightOntoTheView) {
  auto e = Make(etPolyLine, {{0, 0.5}, {100, 0.5}});
  e->AddPoint(50, 0.5);
  e->SetValueX(2, 102);
  ASSERT_EQ(e->GetCountNew(), 3);
  e->SetSelected(true);
  Drawn d(*e);
  EXPECT_TRUE(d.Red(98, 58)) << "the last disc's left half around (100, 60)";
  EXPECT_TRUE(d.Red(51, 58)) << "a full disc at the middle point";
  EXPECT_TRUE(d.Red(48, 58));
  for (int x : {103, 104, 105}) EXPECT_FALSE(d.InkInColumn(x)) << x;
}

// With the timeline's conversion service the view range is the ruler's view (here 20 .. 80 of
// an identity scale), not the rectangle: the line is drawn only inside it.
TEST(Envelope, DrawTakesTheViewRangeFromTheService) {
  TOrbTimeLineParam3 param;
  param.OnGetParametr = [](int kind, double v) {
    if (kind == ipScalePos) return v == 0 ? 20.0 : 80.0;
    return v;
  };
  auto e = std::make_unique<TOrbEnvelope3>(etPolyLine);
  e->Param = &param;
  e->SetBounds(false, 100, 0);
  e->AddPoint(0, 0.5);
  e->AddPoint(100, 0.5);
  e->SetDrawRect({0, 10, 100, 110});
  Drawn d(*e);
  EXPECT_TRUE(d.Ink(50, 60));
  EXPECT_TRUE(d.Ink(22, 60));
  EXPECT_TRUE(d.Ink(78, 60));
  for (int x : {5, 15, 85, 95}) EXPECT_FALSE(d.InkInColumn(x)) << x;
  // The last point lies beyond the view's right + PointRadius: the selected discs stop before it.
  e->SetSelected(true);
  Drawn s(*e);
  EXPECT_FALSE(s.InkInColumn(95));
}

TEST(Envelope, SkinNameRedrawsWhenItChanges) {
  auto e = Make(etPolyLine, {{0, 0.5}, {100, 0.5}});
  int redraws = 0;
  e->OnRedraw = [&](TObject*) { ++redraws; };
  EXPECT_EQ(e->SkinName(), "envelope");
  e->Changed = false;  // as the owner leaves it after a repaint
  e->SetSkinName("envelope");
  EXPECT_EQ(redraws, 0);
  EXPECT_FALSE(e->Changed);
  e->SetSkinName("envelope2");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(e->SkinName(), "envelope2");
  EXPECT_TRUE(e->Changed);
}

// A trim that arrives as one width change, as the container's move rectangle gives it, puts the
// new edge on the old curve when it lies inside the old span, and keeps the end's level beyond it.
TEST(Envelope, OneStepTrimPutsTheEdgeOnTheCurve) {
  struct Case { bool right; int newWidth; double edgeX, edgeY; int count; } cases[] = {
      {true, 75, 75, 0.5, 3},   // inside: on the curve between (50, 1) and (100, 0)
      {true, 99, 99, 0.02, 3},
      {true, 25, 25, 0.5, 2},   // past the middle point, which goes
      {true, 120, 120, 0, 4},   // beyond the end: its level, the old end stays
      {false, 30, 0, 0.6, 2},   // from the left to 70: (50, 1) .. (100, 0) at 70
      {false, 75, 0, 0.5, 3},   // to 25: (0, 0) .. (50, 1) at 25
      {false, 130, 0, 0, 4},    // outward: the first point's level, the old start stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.right ? "right " : "left ") << c.newWidth);
    auto e = Make(etPolyLine, {{0, 0}, {50, 1}, {100, 0}}, {0, 0, 100, 100});
    std::vector<int> changed;
    e->OnChangePoint = [&](vcl::TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) { changed.push_back(i); };
    e->BeginExternChange(c.right);
    e->SetDrawRect({0, 0, c.newWidth, 100});
    e->EndExternChange();
    ASSERT_EQ(e->GetCountNew(), c.count);
    const int edge = c.right ? e->GetCountNew() - 1 : 0;
    EXPECT_NEAR(e->GetValueX(edge), c.edgeX, 1e-9);
    EXPECT_NEAR(e->GetValueY(edge), c.edgeY, 1e-9);
    EXPECT_EQ(changed, (std::vector<int>{edge}));
  }
}

// A segment press released without a move leaves nothing pending: the next point drag reports
// only its own point.
TEST(Envelope, SegmentPressWithoutMoveLeavesNothingPending) {
  auto e = Make(etPolyLine, {{0, 0.5}, {25, 0.25}, {50, 0.5}, {75, 0.25}, {100, 0.5}}, {0, 0, 100, 100});
  std::vector<int> changed;
  e->OnChangePoint = [&](vcl::TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3*, int i) { changed.push_back(i); };
  e->StartMoveLine(10, 50);
  e->SendMouseEvent();
  EXPECT_TRUE(changed.empty());
  ASSERT_EQ(e->SetPointValueByCoordinate(3, 75, 40), 3);
  e->SendMouseEvent();
  EXPECT_EQ(changed, (std::vector<int>{3}));
}

}  // namespace
