// Numbers at their limits (INT_MIN, -1, 0, 1, INT_MAX, the double limits, infinities, NaN) in
// the members that take coordinates and positions: no arithmetic past the int range, nothing
// drawn far outside the control (the sanitizers watch).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "demo_skin.h"
#include "skin/skin_data.h"
#include "timeline/orb_timeline3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

const double kReals[] = {-1e300, -2147483649.0, double(INT_MIN), -1, -0.0, 0, 1e-300, 1, double(INT_MAX), 2147483648.0,
                         1e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
const int kInts[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};

// The ruler's marks, areas and thumb at any position, drawn plain and with a skin, and hit
// tested anywhere.
TEST(Limits, RulerDrawsMarksAreasAndThumbAnywhere) {
  vcl_testing::App();
  skin::TspSkinData skinData;
  LoadTimelineDemoSkin(skinData, false);
  for (bool skinned : {false, true})
    for (int what = 0; what < 6; ++what)
      for (double v : kReals) {
        SCOPED_TRACE(testing::Message() << "skin " << skinned << " setter " << what << " value " << v);
        TOrbScaleSlider3 r;
        r.resize(600, 24);
        r.SetMaxPos(6000);
        r.SetEndView(6000);
        if (skinned) r.SetSkinData(&skinData);
        switch (what) {
          case 0: r.SetCriticalPos(v); break;
          case 1: r.SetSmallAreaSize(v); break;
          case 2: r.SetBigAreaSize(v); break;
          case 3: r.SetMinCursorPos(v); break;
          case 4: r.SetMaxCursorPos(v); break;
          default: r.SetSelectPos(v); break;
        }
        vcl::TBitmap b(600, 24);
        r.DrawControl(b);
        // The cursor limits keep the position inside the ruler's range; a hit test anywhere.
        EXPECT_GE(r.SelectPos(), r.MinPos());
        EXPECT_LE(r.SelectPos(), r.MaxPos());
        for (int x : kInts) (void)r.HitTest(x, 5);
      }
}

// A timeline asked about points anywhere, with its ruler's cursor anywhere.
TEST(Limits, TimelineQueriesAndOverlaysAtAnyPoint) {
  vcl_testing::App();
  QWidget host;
  host.resize(700, 320);
  TOrbTimeLine3 tl(&host);
  tl.resize(681, 300);
  TOrbScaleSlider3 ruler;
  ruler.resize(600, 24);
  ruler.SetMaxPos(600);
  ruler.SetEndView(600);
  tl.SetScale(&ruler);
  TOrbLine3* line = tl.AddLine(nullptr);
  TOrbSelection3* clip = line->AddSelection();
  clip->SetPos(100, 300);
  TOrbEnvelope3* env = clip->AddEnvelope(etPolyLine, 50, 50);
  host.show();
  Picture(host);
  for (int x : kInts)
    for (int y : kInts) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      (void)tl.GetObjectByCoordinate(x, y);
      std::vector<TOrbObjectAt> list;
      tl.GetOjectsListByCoordinate(x, y, &list);
      (void)line->GetInsertSelectionIndex(x, clip);
      TOrbDragDrop3 drag;
      drag.X = x;
      drag.Y = y;
      drag.Length = 100;
      (void)tl.CheckDragSelection(drag);
      (void)env->AddPointByCoordinate(x, y);
      int a = 0, b = 0;
      (void)clip->GetEnvelopeByCoordinate(x, y, a, b);
    }
  // A clip moved anywhere, drawn and looked at.
  for (double v : kReals) {
    SCOPED_TRACE(v);
    TOrbSelection3* other = line->AddSelection();
    other->SetPos(400, 500);
    other->AddEnvelope(etLine, 10, 90);
    other->Move(v);
    other->SetPos(v, v);
    Picture(*tl.Container());
    (void)tl.GetObjectByCoordinate(tl.HeadWidth() + 50, tl.Container()->y() + 10);
    line->DeleteSelection(other->Index);
  }
  // An envelope's points at any value, drawn selected.
  for (double v : kReals) {
    SCOPED_TRACE(v);
    clip->SetSelected(true);
    env->SetSelected(true);
    env->SetValue(0, {clip->StartPos, v});
    Picture(*tl.Container());
  }
  // The drop rectangle of an outside drag at any position.
  for (int a : kInts)
    for (int b : kInts) {
      tl.DrawDropRect(line, a, b);
      Picture(*tl.Container());
    }
  tl.DrawDropRect(nullptr, 0, 0);
  // The ruler's range starting anywhere: the horizontal bar follows a zoom.
  for (double v : kReals) {
    SCOPED_TRACE(v);
    ruler.SetMinPos(v);
    tl.ZoomIn();
    tl.ZoomFull();
    ruler.SetMinPos(0);
    ruler.SetMaxPos(600);
    ruler.SetViewRange(0, 600);
  }
  for (double v : kReals) {
    SCOPED_TRACE(v);
    ruler.SetMinCursorPos(v);  // moves the cursor up to it
    ruler.SetMaxCursorPos(-1);
    tl.SetFullCursor(true);
    Picture(*tl.Container());
    ruler.SetMinCursorPos(-1);
    ruler.SetSelectPos(0);
  }
}

}  // namespace
