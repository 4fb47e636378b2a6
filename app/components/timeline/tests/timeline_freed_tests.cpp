// Event handlers that free the whole timeline (a plain delete of it, or of the widget that holds
// it) while the timeline raises the event, and a timer that does so during a drag: the control
// stops at once and touches nothing of itself afterwards (the sanitizers watch).
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include "timeline/orb_timeline3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

// A timeline 681 pixels wide in a parent of its own, ruler 0..600: group G with tracks A and B,
// then track C; each track holds one clip (100..300) with an envelope.
class TimelineFreed : public ::testing::Test {
 public:
  void SetUp() override {
    vcl_testing::App();
    holder = new QWidget;
    holder->resize(700, 320);
    tl = new TOrbTimeLine3(holder);
    tl->resize(681, 300);
    ruler = new TOrbScaleSlider3;
    ruler->resize(600, 24);
    ruler->SetMaxPos(600);
    ruler->SetEndView(600);
    tl->SetScale(ruler);
    TOrbLineGroup3* g = tl->AddGroup();
    for (int i = 0; i < 3; ++i) {
      TOrbSelection3* clip = tl->AddLine(i < 2 ? g : nullptr)->AddSelection();
      clip->SetPos(100, 300);
      clip->AddEnvelope(etPolyLine, 50, 50);
    }
    tl->Container()->AltKeyDown = [] { return false; };
    holder->show();  // painted for real during the gestures
    Picture(*holder);  // places the rows and the group's button
    c = tl->Container();
  }
  void TearDown() override {
    delete holder.data();
    delete ruler.data();
  }
  // The handler's action: the timeline, or its parent with it.
  void Free() {
    ++frees;
    if (parent) delete holder.data();
    else delete tl.data();
  }
  // Mouse events to the container while it lives.
  void Send(QEvent::Type type, int x, int y, Qt::MouseButtons b, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (c) tl_testing::Send(*c, type, x, y, b, m);
  }
  void Gesture(std::initializer_list<std::pair<int, int>> moves, int x, int y) {
    Send(QEvent::MouseMove, x, y, Qt::NoButton);
    Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
    for (auto [dx, dy] : moves) {
      Send(QEvent::MouseMove, x + dx, y + dy, Qt::LeftButton);
      if (c) c->repaint();
    }
    auto [dx, dy] = moves.size() ? *(moves.end() - 1) : std::pair<int, int>{0, 0};
    Send(QEvent::MouseButtonRelease, x + dx, y + dy, Qt::NoButton);
    if (c) c->repaint();
  }
  TRect Row(int g) const { return c->Item(g)->DrawRect; }

  QPointer<QWidget> holder;
  QPointer<TOrbTimeLine3> tl;
  QPointer<TOrbScaleSlider3> ruler;
  QPointer<TOrbLineContainer3> c;
  bool parent = false;
  int frees = 0;
};

// Every event a gesture raises: each case sets one handler that frees the whole timeline and
// runs the gesture; the handler runs once and the timeline is gone. (Not the draw events: Qt
// goes on with the widgets it paints, so a handler raised inside a paint frees with deleteLater.)
TEST_F(TimelineFreed, ByAHandlerOfEachEventOfAGesture) {
  struct Case {
    const char* name;
    std::function<void(TimelineFreed&)> set;
    std::function<void(TimelineFreed&)> run;
  };
  auto clipDrag = [](TimelineFreed& f) {  // track C's clip dragged right and up onto track B
    const TRect r = f.Row(3);
    f.Gesture({{10, 0}, {20, -10}, {30, -r.Height()}, {40, -r.Height()}}, f.tl->HeadWidth() + 200, r.Top + r.Height() / 2);
  };
  auto headerDrag = [](TimelineFreed& f) {  // track C's header dragged onto track A
    const TRect r = f.Row(3);
    f.Gesture({{0, -10}, {0, -r.Height()}, {0, -2 * r.Height()}}, 40, r.Top + r.Height() / 2);
  };
  auto groupDrag = [](TimelineFreed& f) {  // the group's header dragged below track C
    const TRect r = f.Row(0);
    f.Gesture({{0, 20}, {0, 120}, {0, 200}}, 60, r.Top + r.Height() / 2);
  };
  auto edgeDrag = [](TimelineFreed& f) {  // track C's clip's right edge dragged
    const TRect r = f.Row(3);
    const int x = f.tl->HeadWidth() + static_cast<TOrbLine3*>(f.c->Item(3))->GetSelection(0)->DrawRect.Right;
    f.Gesture({{5, 0}, {15, 0}}, x, r.Top + r.Height() / 2);
  };
  auto resize = [](TimelineFreed& f) {  // track C's bottom edge dragged down
    const TRect r = f.Row(3);
    f.Gesture({{0, 5}, {0, 15}}, 200, r.Bottom - 1);
  };
  auto splitterDrag = [](TimelineFreed& f) {  // the header splitter of track C dragged right
    f.tl->SetHeadStyle(lhtMouse);
    const TRect r = f.Row(3);
    f.Gesture({{10, 0}, {20, 0}}, f.tl->HeadWidth() - 2, r.Top + r.Height() / 2);
  };
  auto hoverClip = [](TimelineFreed& f) {
    const TRect r = f.Row(3);
    const int hw = f.tl->HeadWidth();
    f.Send(QEvent::MouseMove, hw + 150, r.Top + 3, Qt::NoButton);
    f.Send(QEvent::MouseMove, hw + 160, r.Top + 4, Qt::NoButton);
  };
  auto hoverEdge = [](TimelineFreed& f) {
    const TRect r = f.Row(3);
    f.Send(QEvent::MouseMove, 30, r.Bottom - 1, Qt::NoButton);
  };
  auto click = [](TimelineFreed& f) {
    const TRect r = f.Row(3);
    f.Gesture({}, f.tl->HeadWidth() + 10, r.Top + r.Height() / 2);
  };
  auto dblClick = [](TimelineFreed& f) {
    const TRect r = f.Row(3);
    QCursor::setPos(f.c->mapToGlobal(QPoint(20, r.Top + r.Height() / 2)));
    f.Send(QEvent::MouseButtonDblClick, 20, r.Top + r.Height() / 2, Qt::LeftButton);
  };
  auto buttonClick = [](TimelineFreed& f) {
    auto* g = static_cast<TOrbLineGroup3*>(f.c->Item(0));
    const TRect b = g->ButtonRect;
    f.Gesture({}, g->DrawRect.Left + (b.Left + b.Right) / 2, g->DrawRect.Top + (b.Top + b.Bottom) / 2);
  };
  auto key = [](TimelineFreed& f) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
      if (f.c) QApplication::sendEvent(f.c, &e);
    }
  };
  using O = TObject*;
  using L = TOrbLine3*;
  using S = TOrbSelection3*;
  using G = TOrbLineGroup3*;
  using It = TOrbDrawItem3*;
  const Case cases[] = {
      {"OnMouseDown", [](auto& f) { f.tl->OnMouseDown = [pf = &f](O, vcl::TMouseButton, vcl::TShiftState, int, int, It) { pf->Free(); }; }, click},
      {"OnMouseUp", [](auto& f) { f.tl->OnMouseUp = [pf = &f](O, vcl::TMouseButton, vcl::TShiftState, int, int, It) { pf->Free(); }; }, click},
      {"OnMouseMove", [](auto& f) { f.tl->OnMouseMove = [pf = &f](O, vcl::TShiftState, int, int, It) { pf->Free(); }; }, hoverClip},
      {"OnSelectItem", [](auto& f) { f.tl->OnSelectItem = [pf = &f](O, It) { pf->Free(); }; }, click},
      {"OnTryChangeCursor on a clip", [](auto& f) { f.tl->OnTryChangeCursor = [pf = &f](O, void*, int, bool&) { pf->Free(); }; }, hoverClip},
      {"OnTryChangeCursor on an edge", [](auto& f) { f.tl->OnTryChangeCursor = [pf = &f](O, void*, int, bool&) { pf->Free(); }; }, hoverEdge},
      {"OnStartSelDrag", [](auto& f) { f.tl->OnStartSelDrag = [pf = &f](O, L, S, bool&) { pf->Free(); }; }, clipDrag},
      {"OnMoveSelDrag", [](auto& f) { f.tl->OnMoveSelDrag = [pf = &f](O, S, L, double&, double&, bool&) { pf->Free(); }; }, clipDrag},
      {"OnEndSelDrag", [](auto& f) { f.tl->OnEndSelDrag = [pf = &f](O, L, S, L) { pf->Free(); }; }, clipDrag},
      {"OnStartLineDrag", [](auto& f) { f.tl->OnStartLineDrag = [pf = &f](O, L, bool&) { pf->Free(); }; }, headerDrag},
      {"OnMoveLineDrag", [](auto& f) { f.tl->OnMoveLineDrag = [pf = &f](O, L, G, long, long, long, bool&) { pf->Free(); }; }, headerDrag},
      {"OnEndLineDrag", [](auto& f) { f.tl->OnEndLineDrag = [pf = &f](O, L, G, int) { pf->Free(); }; }, headerDrag},
      {"OnStartGroupDrag", [](auto& f) { f.tl->OnStartGroupDrag = [pf = &f](O, G, bool&) { pf->Free(); }; }, groupDrag},
      {"OnMoveGroupDrag", [](auto& f) { f.tl->OnMoveGroupDrag = [pf = &f](O, G, long, long, bool&) { pf->Free(); }; }, groupDrag},
      {"OnEndGroupDrag", [](auto& f) { f.tl->OnEndGroupDrag = [pf = &f](O, G, int, int) { pf->Free(); }; }, groupDrag},
      {"OnSelectionChangeing", [](auto& f) { f.tl->OnSelectionChangeing = [pf = &f](O, TOrbTLSelChanging, L, S, double&, double&, double&, double&) { pf->Free(); }; }, edgeDrag},
      {"OnSelectionChange", [](auto& f) { f.tl->OnSelectionChange = [pf = &f](O, TOrbTLSelChanging, L, S, double, double, double, double) { pf->Free(); }; }, edgeDrag},
      {"OnLineResizeing", [](auto& f) { f.tl->OnLineResizeing = [pf = &f](O, TOrbBaseLine3*, long&) { pf->Free(); }; }, resize},
      {"OnLineResize", [](auto& f) { f.tl->OnLineResize = [pf = &f](O, TOrbBaseLine3*, long) { pf->Free(); }; }, resize},
      {"OnHeadChange", [](auto& f) { f.tl->OnHeadChange = [pf = &f](O, long) { pf->Free(); }; }, splitterDrag},
      {"OnDblClick", [](auto& f) { f.tl->OnDblClick = [pf = &f](O, It, int) { pf->Free(); }; }, dblClick},
      {"OnGroupExpanding", [](auto& f) { f.tl->OnGroupExpanding = [pf = &f](O, G, bool, bool&) { pf->Free(); }; }, buttonClick},
      {"OnGroupExpand", [](auto& f) { f.tl->OnGroupExpand = [pf = &f](O, G, bool) { pf->Free(); }; }, buttonClick},
      {"OnKeyDown", [](auto& f) { f.tl->OnKeyDown = [pf = &f](O, vcl::Word&, vcl::TShiftState) { pf->Free(); }; }, key},
      {"OnKeyPress", [](auto& f) { f.tl->OnKeyPress = [pf = &f](O, char16_t&) { pf->Free(); }; }, key},
      {"OnKeyUp", [](auto& f) { f.tl->OnKeyUp = [pf = &f](O, vcl::Word&, vcl::TShiftState) { pf->Free(); }; }, key},
  };
  for (bool p : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.name << (p ? " frees the parent" : " frees the timeline"));
      TearDown();
      SetUp();
      parent = p;
      frees = 0;
      k.set(*this);
      k.run(*this);
      EXPECT_EQ(frees, 1);
      EXPECT_TRUE(tl.isNull());
      EXPECT_TRUE(c.isNull());
      EXPECT_EQ(holder.isNull(), p);
      QCoreApplication::processEvents();
    }
}

// A timer that frees the timeline while a clip, a header or a group is dragged, or the ruler's
// thumb: the rest of the gesture reaches nothing.
TEST_F(TimelineFreed, ByATimerDuringADrag) {
  for (bool p : {false, true})
    for (int what = 0; what < 3; ++what) {
      SCOPED_TRACE(testing::Message() << "drag " << what << " parent " << p);
      TearDown();
      SetUp();
      parent = p;
      frees = 0;
      const TRect r = Row(3);
      const int x = what == 0 ? tl->HeadWidth() + 200 : what == 1 ? 40 : 60;
      const int y = what == 2 ? Row(0).Top + Row(0).Height() / 2 : r.Top + r.Height() / 2;
      Send(QEvent::MouseMove, x, y, Qt::NoButton);
      Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton);
      Send(QEvent::MouseMove, x + 10, y - 10, Qt::LeftButton);
      QTimer::singleShot(0, [this] { Free(); });
      QCoreApplication::processEvents();
      Send(QEvent::MouseMove, x + 20, y - 40, Qt::LeftButton);
      Send(QEvent::MouseButtonRelease, x + 20, y - 40, Qt::NoButton);
      EXPECT_EQ(frees, 1);
      EXPECT_TRUE(tl.isNull());
    }
}

}  // namespace
