// A seeded random tester of the trim bar on a real X server (the xcb platform under openbox):
// presses, drags, double clicks, wheel and keys through the window system, every setter with
// numbers at the int32 limits, selections and markers added and removed, and handlers of every
// event that free the bar, re-enter a setter or answer at the limits. After every step: the
// value inside the scale and the view the right way round.
//
// CI runs a fixed slice of seeds. CLIPWAVE_LONG=1 runs the seeds of CLIPWAVE_SEEDS=first-last
// for CLIPWAVE_LONG_SECONDS; a failure prints the seed and the shortest failing sequence.
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>

#include "orb/orb_multytrim.h"
#include "qxtest/random_testing.h"
#include "vcl_testing/qt_app.h"

using namespace orb;
using namespace random_testing;

namespace {

// Operations store an index into this table, not the number itself, so the order matters. Generate
// relies on index 8 being 9000 and on indexes 4 to 8 running from 0 to 9000; an entry put in
// before them shifts the opening steps of each sequence.
const int32_t kLimits[] = {INT32_MIN, INT32_MIN + 1, -1000, -1, 0, 1, 2, 500, 9000, INT32_MAX - 1, INT32_MAX};
constexpr int kLimitCount = sizeof(kLimits) / sizeof(kLimits[0]);

// kTrimKinds must stay last, since Generate draws kinds below it. A new kind needs a case in
// Describe and in RunTrim, and one in Generate if its arguments are not the default coordinates.
enum TrimOpKind {
  kPress, kDrag, kDoubleClick, kRightPress, kWheel, kKey, kMove, kLeave, kSetter, kFlag, kSelection, kMarker,
  kGetters, kResize, kFree, kTrimKinds
};
enum Setter { sMin, sMax, sValue, sStartView, sEndView, sPower, sSizeSelectBar, sThumbType, sSetters };
// Indexed by Setter, so the names must keep the order of that enum.
const char* const kSetterNames[] = {"SetMinValue", "SetMaxValue", "SetValue", "SetStartView", "SetEndView",
                                    "SetPower", "SetSizeSelectBar", "SetThumbType"};
// The positions match the numbered cases of kFlag in RunTrim. A new flag also needs pick(8) in
// Generate raised, or it is never drawn.
const char* const kFlagNames[] = {"SetLogariphmic", "SetShowThumb", "SetShowBoundaryThumb", "SetShowZoom",
                                  "SetCanFocused", "SetUseFade", "SetEnabled", "Selections.SetUseFade"};

// Prints the operation as generated, before RunTrim clamps or converts its numbers. A press at
// (249, 44) lands at (239, 43) on a 240x44 bar, and SetThumbType(-1) passes type 0, as 4294967295
// % 3 is 0.
std::string Describe(const Op& o) {
  std::ostringstream s;
  switch (o.kind) {
    case kPress: s << "press at (" << o.a << ", " << o.b << ")"; break;
    case kDrag: s << "drag from (" << o.a << ", " << o.b << ") to x " << o.c; break;
    case kDoubleClick: s << "double click at (" << o.a << ", " << o.b << ")"; break;
    case kRightPress: s << "right press at (" << o.a << ", " << o.b << ")"; break;
    case kWheel: s << "wheel " << (o.a ? "+120" : "-120"); break;
    case kKey: s << "key " << o.a; break;
    case kMove: s << "move to (" << o.a << ", " << o.b << ")"; break;
    case kLeave: s << "mouse leaves"; break;
    case kSetter: s << kSetterNames[o.a] << "(" << kLimits[o.b] << ")"; break;
    case kFlag: s << kFlagNames[o.a] << "(" << (o.b ? "true" : "false") << ")"; break;
    case kSelection:
      s << (o.a == 0 ? "Selections.Insert + SetRange" : o.a == 1 ? "Selections.Delete" : o.a == 2 ? "Split" : "Clear")
        << " #" << o.b << " with " << kLimits[o.c] << ", " << kLimits[o.d];
      break;
    case kMarker:
      s << (o.a == 0 ? "Markers.Insert + SetValue" : o.a == 1 ? "Markers.Delete" : "SetFixed") << " #" << o.b << " with "
        << kLimits[o.c];
      break;
    case kGetters: s << "the getters, HitTest and PosToValue at x " << o.a; break;
    case kResize: s << "resize to " << o.a << "x" << o.b; break;
    case kFree: s << "free the bar, make a new one"; break;
  }
  return s.str();
}

// Builds a sequence from rng alone, so the same generator state gives the same steps. The opening
// steps count towards length, and random ones fill the rest.
Sequence Generate(std::mt19937& rng, int length) {
  // Gives 0 to n - 1, so n must be at least 1.
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  Sequence seq;
  seq.push_back({kSetter, sMax, 8});  // 9000
  // The bound is drawn again on each pass, which gives two to four selections: i = 2 passes two
  // times in three, i = 3 once in three, i = 4 never. The ends come from 0, 1, 2, 500 and from 1,
  // 2, 500, 9000, and RunTrim puts them in order.
  for (int i = 0; i < 2 + pick(3); ++i) seq.push_back({kSelection, 0, i, 4 + pick(4), 5 + pick(4)});
  // Again a fresh bound on each pass, for none to three markers with values from 0 to 9000.
  for (int i = 0; i < pick(4); ++i) seq.push_back({kMarker, 0, i, 4 + pick(5)});
  while (int(seq.size()) < length) {
    Op o;
    o.kind = pick(kTrimKinds);
    // The default arguments are coordinates from -10 to 249 and, for b, from -5 to 44, a little
    // past a 240x44 bar on both sides. Kinds that need something else overwrite them below.
    o.a = pick(260) - 10;
    o.b = pick(50) - 5;
    o.c = pick(260) - 10;
    switch (o.kind) {
      case kWheel: o.a = pick(2); break;
      case kKey: o.a = pick(6); break;
      case kSetter: o.a = pick(sSetters); o.b = pick(kLimitCount); break;
      case kFlag: o.a = pick(8); o.b = pick(2); break;
      case kSelection: o.a = pick(4); o.b = pick(5); o.c = pick(kLimitCount); o.d = pick(kLimitCount); break;
      case kMarker: o.a = pick(3); o.b = pick(4); o.c = pick(kLimitCount); break;
      case kResize: o.a = 1 + pick(300); o.b = 1 + pick(80); break;
      // Here continue goes on with the while loop, so two in three of these draws are dropped
      // without adding a step. Rebuilding too often would keep the bar from gathering state.
      case kFree: if (pick(3)) continue; break;
      default: break;
    }
    seq.push_back(o);
  }
  return seq;
}

// Returns a description of the first broken rule, or an empty string, which lets RunTrim go on to
// the next step.
std::string Invariants(TOrbMultyTrim* bar) {
  // The setters may leave the minimum above the maximum, so the ends are sorted first: a minimum
  // of 9000 with a maximum of -1 allows -1 to 9000.
  const int32_t lo = std::min(bar->MinValue(), bar->MaxValue()), hi = std::max(bar->MinValue(), bar->MaxValue());
  if (bar->Value() < lo || bar->Value() > hi)
    return "value " + std::to_string(bar->Value()) + " outside " + std::to_string(lo) + " .. " + std::to_string(hi);
  if (bar->StartView() > bar->EndView())
    return "view " + std::to_string(bar->StartView()) + " .. " + std::to_string(bar->EndView()) + " turned round";
  (void)bar->SelectedMarker();  // an index the bar looks up before each use
  return "";
}

// Replays one sequence on a live bar and returns the first failure. The bar is held in a QPointer
// because a handler may delete it during almost any call; the pointer then turns null and is
// tested before further use.
std::string RunTrim(const Sequence& seq, uint32_t seed) {
  // The handlers draw from their own generator, seeded from the run's seed, so a replay makes the
  // same choices as long as the events come in the same order. The unsigned product wraps by
  // design of the type.
  std::mt19937 handlerRng(seed * 2654435761u + 5);
  QPointer<TOrbMultyTrim> bar;
  auto limit = [&] { return kLimits[handlerRng() % kLimitCount]; };
  auto build = [&] {
    delete bar.data();
    bar = new TOrbMultyTrim;
    bar->setGeometry(200, 200, 240, 44);
    bar->SetMaxValue(9000);
    bar->SetShowZoom(seed % 3 == 0);
    bar->SetCanFocused(true);
    bar->show();
    // Every event, with handlers that now and then free the bar, re-enter it or answer at the
    // int32 limits.
    auto hostile = [&, b = bar](int odds) {
      if (!b) return;
      // Seven results act and the rest do nothing: with odds of 40 each action has a chance of 1
      // in 40, and 33 calls in 40 pass quietly. Odds below 7 would cut off the last actions.
      const uint32_t r = handlerRng() % uint32_t(odds);
      if (r == 0) delete b.data();
      else if (r == 1) b->SetValue(limit());
      else if (r == 2) b->Selections.Clear();
      else if (r == 3) b->Markers.Clear();
      else if (r == 4) b->SetMinValue(limit());
      else if (r == 5) b->SetMaxValue(limit());
      else if (r == 6) b->SetShowZoom(!b->ShowZoom());
    };
    // The odds grow with how often an event is expected: mouse moves get 200, so that a drag is
    // not nearly always cut short, while rarer events get 20.
    bar->OnChange = [hostile](vcl::TObject*) { hostile(40); };
    bar->OnLastChange = [hostile](vcl::TObject*) { hostile(20); };
    bar->OnEndChangingValue = [hostile](vcl::TObject*) { hostile(20); };
    bar->OnStartDragButton = [hostile](vcl::TObject*) { hostile(20); };
    bar->OnChangeLinesCount = [hostile](vcl::TObject*) { hostile(20); };
    bar->OnSelectMarker = bar->OnChangeMarker = bar->OnChangeSelection = [hostile](vcl::TObject*, int) { hostile(25); };
    bar->OnInsertSelection = bar->OnDeleteSelection = [hostile](vcl::TObject*, int) { hostile(25); };
    bar->OnChangingMarker = [&, hostile](vcl::TObject*, int, int32_t& v) {
      // The value is replaced before hostile runs, since hostile may delete the bar that owns this
      // handler.
      if (handlerRng() % 4 == 0) v = limit();
      hostile(30);
    };
    bar->OnChangingSelection = [&, hostile](vcl::TObject*, int, TOrbTLSelChanging, int32_t, int32_t, int32_t, int32_t,
                                            bool& accept) {
      // Refuses one change in five. The answer is stored first, for the same reason as in
      // OnChangingMarker.
      accept = handlerRng() % 5 != 0;
      hostile(30);
    };
    bar->OnMouseDown = [hostile](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { hostile(60); };
    bar->OnMouseUp = [hostile](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { hostile(60); };
    bar->OnMouseMove = [hostile](vcl::TObject*, vcl::TShiftState, int, int) { hostile(200); };
    // Drawing: the default drawing left out or kept, the canvas drawn outside the part (not
    // the bar freed: Qt does not let a widget go inside its own paint event).
    bar->OnCustomDraw = [&](vcl::TObject*, MTTypeDraw, int, bool, vcl::TCanvas& c, const TRect& rc, bool& draw) {
      draw = handlerRng() % 6 != 0;
      // Beyond the part, within 65536 pixels of the canvas: the canvas walks a line pixel by
      // pixel, and one 2^31 pixels long takes for ever (and overflows its error term).
      auto near = [](int v) { return std::clamp(v, -65536, 65536); };
      c.MoveTo(near(rc.Left) - 10000, near(rc.Top));
      c.LineTo(near(rc.Right) + 10000, near(rc.Bottom));
    };
  };
  // Waits up to about three seconds for the window to appear, as input is sent to the window.
  // Running out of time is not reported; the steps then go ahead anyway.
  auto waitExposed = [&] {
    for (int i = 0; i < 300 && bar && !(bar->windowHandle() && bar->windowHandle()->isExposed()); ++i) QTest::qWait(10);
  };
  build();
  waitExposed();
  std::string failure;
  for (size_t step = 0; step < seq.size() && failure.empty(); ++step) {
    const Op& o = seq[step];
    // Printed before the step runs, so after a crash the last line names the step that caused it.
    if (Tracing()) std::fprintf(stderr, "  %zu: %s\n", step, Describe(o).c_str());
    // A bar freed in the previous step is replaced by one with the settings of build, without what
    // earlier steps had set.
    if (!bar) {
      build();
      waitExposed();
    }
    // Looked up in each step, because a rebuilt bar has a new window.
    QWindow* window = bar->windowHandle();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    const QPoint at(std::clamp(o.a, 0, std::max(0, bar->width() - 1)), std::clamp(o.b, 0, std::max(0, bar->height() - 1)));
    switch (o.kind) {
      case kPress:
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        // The press may have freed the bar and its window with it, so the release is sent only
        // while the bar lives. The other input cases test it in the same way.
        if (bar) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        break;
      case kDrag: {
        const int to = std::clamp(o.c, -50, bar->width() + 50);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        // Four equal moves: a drag from 100 to 200 passes 125, 150, 175 and 200. The end may lie
        // up to 50 pixels outside the bar.
        for (int k = 1; k <= 4 && bar; ++k) QTest::mouseMove(window, QPoint(at.x() + (to - at.x()) * k / 4, at.y()));
        if (bar) QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(to, at.y()));
        break;
      }
      case kDoubleClick:
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        if (bar) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        if (bar) QTest::mousePress(window, Qt::LeftButton, {}, at);
        if (bar) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        break;
      case kRightPress:
        QTest::mousePress(window, Qt::RightButton, {}, at);
        if (bar) QTest::mouseRelease(window, Qt::RightButton, {}, at);
        break;
      case kWheel: {
        bar->setFocus();
        // Sent straight to the bar, one notch of 120 up or down. sendEvent returns after delivery,
        // so an event on the stack is enough.
        QWheelEvent wheel(QPointF(at), bar->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, o.a ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar.data(), &wheel);
        break;
      }
      case kKey: {
        // Must hold as many keys as Generate draws for kKey. Describe prints the index, so "key 5"
        // is Delete.
        static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                                       Qt::Key_Delete};
        QTest::keyPress(bar.data(), keys[o.a]);
        if (bar) QTest::keyRelease(bar.data(), keys[o.a]);
        break;
      }
      case kMove:
        QTest::mouseMove(window, at);
        break;
      case kLeave: {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(bar.data(), &leave);
        break;
      }
      case kSetter: {
        const int32_t v = kLimits[o.b];
        switch (o.a) {
          case sMin: bar->SetMinValue(v); break;
          case sMax: bar->SetMaxValue(v); break;
          case sValue: bar->SetValue(v); break;
          case sStartView: bar->SetStartView(v); break;
          case sEndView: bar->SetEndView(v); break;
          case sPower: bar->SetPower(v); break;
          // The cast turns negative limits into huge sizes: -1 becomes 4294967295.
          case sSizeSelectBar: bar->SetSizeSelectBar(uint32_t(v)); break;
          case sThumbType: bar->SetThumbType(TOrbMTThumbType(uint32_t(v) % 3)); break;
        }
        break;
      }
      case kFlag:
        switch (o.a) {
          case 0: bar->SetLogariphmic(o.b); break;
          case 1: bar->SetShowThumb(o.b); break;
          case 2: bar->SetShowBoundaryThumb(o.b); break;
          case 3: bar->SetShowZoom(o.b); break;
          case 4: bar->SetCanFocused(o.b); break;
          case 5: bar->SetUseFade(o.b); break;
          // A disabled bar is enabled again by either value, so two such steps in a row cannot
          // leave it disabled throughout and shut out input for the rest of the run.
          case 6: bar->SetEnabled(o.b || !bar->Enabled()); break;
          case 7: bar->Selections.SetUseFade(o.b); (void)bar->Selections.UseFade(); break;
        }
        break;
      case kSelection:
        if (o.a == 0) {
          // The index is cut to the count so that the insert is not refused: index 4 in a list of
          // two appends at 2.
          if (TOrbMTSelection* s = bar->Selections.Insert(std::min(o.b, bar->Selections.GetCount())))
            s->SetRange(std::min(kLimits[o.c], kLimits[o.d]), std::max(kLimits[o.c], kLimits[o.d]), 0, 0);
        } else if (o.a == 1) {
          // The index is left as drawn, 0 to 4, so deleting past the end is tried too.
          bar->Selections.Delete(o.b);
        } else if (o.a == 2) {
          bar->Selections.Split(o.b, kLimits[o.c]);
        } else {
          bar->Selections.Clear();
        }
        break;
      case kMarker:
        if (o.a == 0) {
          if (TOrbMTMarker* m = bar->Markers.Insert(std::min(o.b, bar->Markers.GetCount()))) m->SetValue(kLimits[o.c]);
        } else if (o.a == 1) {
          bar->Markers.Delete(o.b);
        } else if (TOrbMTMarker* m = bar->Markers.GetMarker(o.b)) {
          // Flips the current state, so each call is a real change and not one the marker ignores.
          m->SetFixed(!m->Fixed);
        }
        break;
      case kGetters: {
        (void)bar->SizeSelectBar();
        (void)bar->UseFade();
        (void)bar->ShowThumb();
        (void)bar->ShowBoundaryThumb();
        (void)bar->CanFocused();
        (void)bar->Logariphmic();
        (void)bar->Power();
        (void)bar->ThumbType();
        (void)bar->HoverValue();
        (void)bar->ThumbWidth();
        int index = -1;
        (void)bar->HitTest(o.a, o.b, &index);
        (void)bar->PosToValue(o.a, o.b, o.c & 1);
        // Bits of o.c choose the three flags: 5 gives true, false, true.
        for (int32_t v : kLimits) (void)bar->ValueToPos(v, o.c & 1, o.c & 2, o.c & 4);
        for (int i = 0; i < bar->Selections.GetCount(); ++i)
          for (bool end : {false, true}) (void)bar->BoundaryHandleRect(i, end, o.c & 1);
        break;
      }
      case kResize:
        bar->resize(o.a, o.b);
        // Gives the window system up to 300 ms to settle on the new size, then goes on whatever
        // the size is.
        for (int i = 0; i < 30 && bar && bar->size() != QSize(o.a, o.b); ++i) QTest::qWait(10);
        break;
      case kFree:
        build();
        waitExposed();
        break;
    }
    // Delivers what the step left queued before the bar is checked; handlers run here as well and
    // may free it.
    QCoreApplication::processEvents();
    if (!bar) continue;  // freed by a handler: a new one comes with the next step
    (void)bar->grab();   // a paint with the handlers of drawing
    failure = Invariants(bar);
    if (!failure.empty()) failure = "step " + std::to_string(step) + " (" + Describe(o) + "): " + failure;
  }
  // The handlers refer to locals of this function, so the bar must go before they do.
  delete bar.data();
  QCoreApplication::processEvents();
  return failure;
}

TEST(TrimBarRandom, OnAnXServer) {
  // The application must exist before its platform name is asked for.
  vcl_testing::App();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "runs under an X server";
  RunSeeds("trim bar", 1, 4, [](std::mt19937& rng, uint32_t) { return Generate(rng, 60); }, RunTrim, Describe);
}

}  // namespace
