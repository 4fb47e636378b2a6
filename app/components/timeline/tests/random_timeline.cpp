// A seeded random driver of the timeline, its ruler, container, tracks, groups, clips,
// envelopes and markers on a real X server: random sequences of public calls and of input
// events sent through the X server (XTest), with event handlers that at random free what they
// are told of or its owner, and invariants checked after every step.
//
//   timeline_random                     the fixed seeds (CI)
//   CLIPWAVE_LONG=1 CLIPWAVE_SEEDS=a-b CLIPWAVE_LONG_SECONDS=n timeline_random
//   timeline_random --seed S            one seed in this process
//   timeline_random --replay S i,j,...  only those steps of seed S (used for shrinking)
//
// Each seed runs in a child process, so that a crash or a sanitizer report ends one child only;
// a failing seed is then shrunk by replaying subsets of its steps in further children, and the
// seed with the shortest failing sequence found is printed.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include "demo_skin.h"
#include "skin/skin_data.h"
#include "timeline/orb_timeline3.h"

using namespace orb::tl;

// Fontconfig, Xlib, xcb and the platform plugin keep caches for the whole process; they are no
// leaks of the code under test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\nleak:libglib\nleak:libdbus\n"
         "leak:libQt6DBus\nleak:libxcb\nleak:libX11\nleak:libXtst\nleak:libQt6XcbQpa\nleak:libfreetype\n";
}

namespace {

// ---- Randomness: every step draws from its own stream, so a subset of steps replays alike. ----
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ^ 0x9E3779B97F4A7C15ull) { Next(); }
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Int(int lo, int hi) { return hi <= lo ? lo : lo + int(Next() % uint64_t(hi - lo + 1)); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  double Real(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) / double(1ull << 53); }
};

// ---- Input through the X server (libXtst, loaded at run time). -----------------------------------
struct XTest {
  using Display = void;
  void* x11 = nullptr;
  void* xtst = nullptr;
  Display* dpy = nullptr;
  Display* (*XOpenDisplay)(const char*) = nullptr;
  int (*XCloseDisplay)(Display*) = nullptr;
  int (*XSync)(Display*, int) = nullptr;
  unsigned char (*XKeysymToKeycode)(Display*, unsigned long) = nullptr;
  int (*FakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*FakeButton)(Display*, unsigned, int, unsigned long) = nullptr;
  int (*FakeKey)(Display*, unsigned, int, unsigned long) = nullptr;

  bool Open() {
    x11 = dlopen("libX11.so.6", RTLD_NOW);
    xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    XOpenDisplay = reinterpret_cast<decltype(XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    XCloseDisplay = reinterpret_cast<decltype(XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    XSync = reinterpret_cast<decltype(XSync)>(dlsym(x11, "XSync"));
    XKeysymToKeycode = reinterpret_cast<decltype(XKeysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
    FakeMotion = reinterpret_cast<decltype(FakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    FakeButton = reinterpret_cast<decltype(FakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
    FakeKey = reinterpret_cast<decltype(FakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
    if (!XOpenDisplay || !XSync || !XKeysymToKeycode || !FakeMotion || !FakeButton || !FakeKey) return false;
    dpy = XOpenDisplay(nullptr);
    return dpy != nullptr;
  }
  void Close() {
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
    // The libraries stay loaded: Qt's xcb platform may share them.
  }
  void Motion(QPoint g) { FakeMotion(dpy, -1, g.x(), g.y(), 0); }
  void Button(unsigned b, bool down) { FakeButton(dpy, b, down ? 1 : 0, 0); }
  void Key(unsigned long keysym, bool down) {
    const unsigned code = XKeysymToKeycode(dpy, keysym);
    if (code) FakeKey(dpy, code, down ? 1 : 0, 0);
  }
  void Sync() { XSync(dpy, 0); }
};

// Runs the events the X server has for the application (and the timers due) for a while.
void Pump(int ms = 12) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
  } while (t.elapsed() < ms);
}

// X key symbols used.
constexpr unsigned long kShift = 0xffe1, kControl = 0xffe3, kAlt = 0xffe9, kLeft = 0xff51, kUp = 0xff52,
                        kRight = 0xff53, kDown = 0xff54, kDelete = 0xffff, kEscape = 0xff1b, kReturn = 0xff0d,
                        kHome = 0xff50, kEnd = 0xff57, kTab = 0xff09, kA = 0x61, kPlus = 0x2b, kMinus = 0x2d;

struct Failure {
  std::string what;
};

// The step that runs, for the report of a crash or a sanitizer error inside it.
std::ostringstream* gStep = nullptr;
int gStepIndex = -1;
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));
void PrintCurrentStep() {
  if (!gStep) return;
  const std::string d = gStep->str();
  std::fprintf(stdout, "  step %d: %s  <- failed inside this step\n", gStepIndex, d.c_str());
  std::fflush(stdout);
}
// A step that never ends (a wait that is not released) is a failure too.
void OnAlarm(int) {
  static const char msg[] = "FAIL seed ? step ?: hang: a step did not end within its time\n";
  PrintCurrentStep();
  if (write(1, msg, sizeof msg - 1) < 0) {}
  _exit(3);
}
void OnFatalSignal(int sig) {
  PrintCurrentStep();
  signal(sig, SIG_DFL);
  raise(sig);
}

// A ruler the driver made: deleted with the entry unless a parent it was handed to (a detached
// ruler goes back to the timeline's parent) freed it first.
struct OwnedRuler {
  QPointer<TOrbScaleSlider3> p;
  explicit OwnedRuler(TOrbScaleSlider3* r) : p(r) {}
  OwnedRuler(OwnedRuler&& o) noexcept : p(o.p) { o.p = nullptr; }
  OwnedRuler& operator=(OwnedRuler&& o) noexcept {
    if (this != &o) {
      reset();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  ~OwnedRuler() { reset(); }
  TOrbScaleSlider3* get() const { return p.data(); }
  TOrbScaleSlider3* operator->() const { return p.data(); }
  explicit operator bool() const { return !p.isNull(); }
  void reset() {
    delete p.data();
    p = nullptr;
  }
};

class Driver {
 public:
  Driver(uint64_t seed, XTest* x) : seed_(seed), x_(x) {
    host_ = std::make_unique<QWidget>();
    host_->setWindowTitle(QStringLiteral("timeline random"));
    host_->setGeometry(20, 20, 820, 420);
    skins_[0] = std::make_unique<skin::TspSkinData>();
    LoadTimelineDemoSkin(*skins_[0], false);
    skins_[1] = std::make_unique<skin::TspSkinData>();
    LoadTimelineDemoSkin(*skins_[1], true);
    NewTimeline();
    host_->show();
    host_->activateWindow();
    Pump(50);
  }
  ~Driver() {
    DropHandlers();
    delete tl_.data();
    delete holder_.data();
    rulers_.clear();
    host_.reset();
    for (auto& s : skins_) s.reset();
    Pump(5);
  }

  // Step i of the seed; returns its description.
  std::string Step(int i) {
    Rng r(seed_ * 1000003ull + uint64_t(i));
    std::ostringstream d;
    gStep = &d;
    gStepIndex = i;
    inHandler_ = false;
    PruneRulers();
    if (tl_) origin_ = tl_->mapToGlobal(QPoint(0, 0));
    const int kind = r.Int(0, 99);
    // Handlers may free the whole timeline during input and the timers and paints that follow
    // a step; the driver then stops using it (and makes a new one in a later step).
    freeTimelineOk_ = kind < 40;
    if (kind < 40) Input(r, d);
    else if (kind < 85) Call(r, d);
    else if (kind < 95) ItemCall(r, d);
    else Lifecycle(r, d);
    freeTimelineOk_ = true;
    Pump(r.Chance(10) ? 160 : 12);  // now and then long enough for the timers (hints, auto-scroll)
    freeTimelineOk_ = false;
    gStep = nullptr;
    return d.str();
  }

  // Ends what the sequence left open and checks that everything is back at rest.
  void Finish() {
    ReleaseAll();
    if (tl_) {
      Rng r(seed_ * 2654435761ull);
      std::ostringstream d;
      Members(r, d, true);  // every member once per seed, whatever the steps reached
    }
    while (updates_ > 0) EndUpdate();
    if (moveCursor_ && tl_) tl_->EndMoveCursor();
    moveCursor_ = false;
    Pump(20);
    Check(true);
  }

  // The invariants, after every step.
  void Check(bool atRest = false) {
    if (!tl_) return;
    TOrbLineContainer3* c = tl_->Container();
    auto fail = [](const std::string& m) { throw Failure{m}; };
    // Brackets: what the driver has open is all the container and the ruler hold.
    const int open = updates_ + (moveCursor_ && tl_->Scale() ? 1 : 0);
    if (open == 0 && !buttonsDown_) {
      if (c->UpdateCount() != 0) fail("container UpdateCount " + std::to_string(c->UpdateCount()) + " with no bracket open");
      if (c->MoveCursorActive()) fail("move cursor shown with no bracket open");
      for (auto& rl : rulers_)
        if (rl && rl->UpdateCount() != 0) fail("ruler UpdateCount " + std::to_string(rl->UpdateCount()) + " with no bracket open");
    }
    if (c->UpdateCount() > open + 1) fail("container UpdateCount " + std::to_string(c->UpdateCount()) + " above the open brackets");
    // Geometry: every child inside the timeline (the vertical bar starts one pixel above it).
    const QRect area = tl_->rect().adjusted(0, -1, 0, 0);
    for (QObject* o : tl_->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isHidden()) continue;
      // Head buttons share out the head width the program set, even one wider than the control,
      // and are as high as the head area (a third of the head width without a ruler).
      if (dynamic_cast<skin::TspSkinButton*>(w)) {
        if (w->x() < 0 || w->y() < 0) fail("a head button left of or above the timeline");
        continue;
      }
      if (w->width() < 0 || w->height() < 0 || !area.contains(w->geometry().adjusted(0, 0, 0, 0), false))
        if (w->width() > 0 && w->height() > 0)
          fail(std::string("child ") + typeid(*w).name() + " outside the timeline");
    }
    if (c->x() != 0 || c->width() > tl_->width()) fail("container outside the timeline");
    // The splitter and some clip area stay reachable after a drag, as long as the container is
    // no narrower than at the drag (a resize or a vertical bar shown later does not move it).
    if (splitterDragged_ && c->width() >= splitterWidth_ &&
        c->width() >= 2 * TOrbLineContainer3::kMinClipWidth + TOrbLineContainer3::kMinHeadWidth) {
      const int hw = tl_->HeadWidth();
      if (hw < TOrbLineContainer3::kMinHeadWidth || hw > c->width() - TOrbLineContainer3::kMinClipWidth)
        fail("head width " + std::to_string(hw) + " leaves the splitter or the clip area out of reach");
    }
    // Items: the list agrees with itself.
    int groups = 0;
    for (int g = 0; g < c->ItemCount(); ++g) {
      TOrbBaseLine3* it = c->Item(g);
      if (!it) fail("a null entry in the list");
      if (it->GlobalIndex != g) fail("entry " + std::to_string(g) + " has global index " + std::to_string(it->GlobalIndex));
      if (it->Kind == 1) {
        auto* grp = static_cast<TOrbLineGroup3*>(it);
        ++groups;
        for (int k = 1; k <= grp->LineCount; ++k) {
          auto* t = dynamic_cast<TOrbLine3*>(c->Item(g + k));
          if (!t || t->Group != grp) fail("group " + std::to_string(g) + " is not followed by its tracks");
        }
      } else {
        auto* t = static_cast<TOrbLine3*>(it);
        for (int j = 0; j < t->GetSelectionCount(); ++j) {
          TOrbSelection3* s = t->GetSelection(j);
          if (!s || s->Index != j) fail("clip index out of order");
          if (!std::isfinite(s->StartPos) || !std::isfinite(s->EndPos)) fail("a clip's times are not finite");
          if (s->EndPos < s->StartPos) fail("a clip ends before it starts");
          for (auto& e : s->Envelopes)
            for (int q = 0; q < e->GetCountNew(); ++q)
              if (std::isnan(e->GetValueX(q)) || (q > 0 && e->GetValueX(q) < e->GetValueX(q - 1)))
                fail("envelope points out of order at " + std::to_string(q));
        }
        if (t->SelectSelection && t->SelectSelection->Track() != t) fail("a track's selected clip is not its own");
      }
    }
    if (groups != c->GroupCount()) fail("GroupCount " + std::to_string(c->GroupCount()) + " for " + std::to_string(groups) + " groups");
    if (c->SelectSelection) {
      bool found = false;
      for (int g = 0; g < c->ItemCount() && !found; ++g)
        if (auto* t = dynamic_cast<TOrbLine3*>(c->Item(g)))
          for (auto& s : t->Selections) found |= s.get() == c->SelectSelection;
      if (!found) fail("the selected clip is not in any track");
    }
    if (c->ActivedLine) {
      const auto& items = c->Param.Items;
      if (std::find(items.begin(), items.end(), c->ActivedLine) == items.end()) fail("the active line is not in the list");
    }
    // Every row reachable by scrolling: with the bar at 0 the first shown row starts in view, at
    // its end the last shown row ends in view.
    if (c->UpdateCount() == 0 && !buttonsDown_ && tl_->ShowVScrol() != svHide) CheckReach(c, fail);
    // No hint window once its reason is gone.
    if (atRest || hintReasonGone_) {
      Pump(5);
      if (QToolTip::isVisible() && !QToolTip::text().isEmpty() && hintReasonGone_)
        fail("a hint window stays after what it was about went away: \"" + QToolTip::text().toStdString() + "\"");
    }
    hintReasonGone_ = false;
  }

  int updates_ = 0;

 private:
  template <class F>
  void CheckReach(TOrbLineContainer3* c, F fail) {
    TOrbTLScrollBar* vb = tl_->VertScrollBar();
    const TOrbBaseLine3* first = c->GetNextVisibleItem(std::max(-1, c->FixedCount() - 1));
    const TOrbBaseLine3* last = c->GetPreviosVisibleItem(c->ItemCount());
    if (!first || !last || c->height() <= 0) return;
    if (last->GlobalIndex < c->FixedCount()) return;
    const int saved = vb->value();
    // The paints below raise the draw handlers: quiet here, the rows looked at stay.
    const bool wasInHandler = inHandler_;
    inHandler_ = true;
    struct Restore {
      bool& flag;
      bool value;
      ~Restore() { flag = value; }
    } restore{inHandler_, wasInHandler};
    // Moves the bar to one end and runs the pending events, again while they changed the range
    // or the container's size (a resize the window manager answers late), until the bar stays
    // there; false when the timeline went away meanwhile.
    const QPointer<TOrbTimeLine3> alive = tl_;
    auto settleAt = [&](bool end) {
      for (int round = 0; round < 50 && alive && !vb->isHidden(); ++round) {
        const int range = vb->maximum(), height = c->height();
        vb->setValue(end ? vb->maximum() : vb->minimum());
        Pump(1);
        if (!alive) break;
        if (vb->maximum() == range && c->height() == height && vb->value() == (end ? vb->maximum() : vb->minimum()))
          break;
      }
      return bool(alive);
    };
    auto bar = [&] {
      return vb->isHidden() ? std::string("hidden")
                            : std::to_string(vb->value()) + " of 0.." + std::to_string(vb->maximum()) + ", step " +
                                  std::to_string(vb->pageStep());
    };
    // The rows stand where the bar says: the first scrolled row starts its position above the
    // rows' area.
    if (!vb->isHidden()) {
      const int fixedBottom = c->FixedCount() > 0 ? c->FixedBottom() : 0;
      if (first->DrawRect.Top != fixedBottom - vb->value())
        fail("the first scrolled row starts at " + std::to_string(first->DrawRect.Top) + " with the bar at " +
             std::to_string(vb->value()) + " (rows' area from " + std::to_string(fixedBottom) + ", scroll " +
             std::to_string(c->ScrollPos) + ")");
    }
    // Content taller than the room it has: a bar must be there to reach the rest.
    if (!settleAt(true)) return;
    const int fixedBottom = c->FixedCount() > 0 ? c->FixedBottom() : 0;
    const int room = c->height() - fixedBottom;
    const int bottom = last->DrawRect.Bottom;
    if (room > LargestRow(c) && bottom > c->height() + 1)
      fail("the last row ends at " + std::to_string(bottom) + " below the container (" + std::to_string(c->height()) +
           ") with the bar at its end (bar " + bar() + ")");
    if (!settleAt(false)) return;
    const int top = first->DrawRect.Top;
    if (top < fixedBottom - 1)
      fail("the first scrolled row starts at " + std::to_string(top) + " above the rows' area with the bar at 0 (bar " +
           bar() + ")");
    if (!vb->isHidden()) {
      vb->setValue(saved);
      Pump(1);
    }
  }
  static int LargestRow(TOrbLineContainer3* c) {
    int m = 0;
    for (TOrbBaseLine3* it : c->Param.Items) m = std::max(m, it->DrawRect.Height());
    return m;
  }

  // ---- The timeline and its handlers -------------------------------------------------------------
  void NewTimeline() {
    // The timeline sits in a parent of its own, which a handler may free with it.
    delete holder_.data();
    holder_ = new QWidget(host_.get());
    holder_->setGeometry(0, 0, 800, 400);
    holder_->show();
    tl_ = new TOrbTimeLine3(holder_.data());
    tl_->setGeometry(10, 10, 681, 300);
    tl_->show();
    origin_ = tl_->mapToGlobal(QPoint(0, 0));
    PruneRulers();
    if (rulers_.empty()) rulers_.push_back(NewRuler());
    tl_->SetScale(rulers_.back().get());
    SetHandlers();
    // Something to work on: two groups and five tracks with clips, some with envelopes.
    Rng r(seed_ * 31ull + uint64_t(++timelines_));
    TOrbLineGroup3* g = tl_->AddGroup();
    for (int i = 0; i < 5; ++i) {
      if (i == 3) g = tl_->AddGroup();
      TOrbLine3* line = tl_->AddLine(i == 0 ? nullptr : g);
      if (!line) continue;
      double a = r.Real(0, 600);
      for (int j = r.Int(1, 4); j > 0; --j) {
        TOrbSelection3* clip = line->AddSelection();
        clip->SetPos(a, a + r.Real(100, 900));
        if (r.Chance(30)) {
          const auto type = TOrbTLEnvelopeType(r.Int(0, 3));
          const double v0 = r.Real(0, 100), v1 = r.Real(0, 100);
          clip->AddEnvelope(type, v0, v1);
        }
        a += r.Real(300, 1500);
      }
    }
  }
  OwnedRuler NewRuler() {
    OwnedRuler r(new TOrbScaleSlider3(host_.get()));
    r->resize(600, 24);
    r->SetMaxPos(6000);
    r->SetEndView(6000);
    TOrbScaleSlider3* self = r.get();
    r->OnPosChange = [this, self](vcl::TObject*) {
      if (!RulerHandler("OnPosChange", self)) MaybeFree("OnPosChange", nullptr);
    };
    r->OnDblClick = [this, self](vcl::TObject*) { RulerHandler("ruler OnDblClick", self); };
    r->OnMarkerPosChange = [this, self](vcl::TObject*, int) { RulerHandler("OnMarkerPosChange", self); };
    r->OnMarkerPosChanging = [this](vcl::TObject*, int, double& v) {
      Rng h(seed_ * 104729ull + uint64_t(++handlerCalls_));
      if (h.Chance(10)) v = LimitDouble(h);  // an extreme answer
    };
    r->OnPosChanging = [this](vcl::TObject*, double& v, bool& accept) {
      Rng h(seed_ * 130363ull + uint64_t(++handlerCalls_));
      if (h.Chance(5)) v = LimitDouble(h);
      if (h.Chance(5)) accept = false;
    };
    r->OnViewRangeChange = [](vcl::TObject*) {};
    return r;
  }
  // A handler of the ruler: now and then it frees the ruler itself, or re-enters it with a setter
  // or an update bracket. True when it did something.
  bool RulerHandler(const char* event, TOrbScaleSlider3* ruler) {
    if (!tl_ || inHandler_) return false;
    Rng r(seed_ * 15485863ull + uint64_t(++handlerCalls_));
    const int k = r.Int(0, 99);
    if (k >= 2 * freePercent_) return false;
    inHandler_ = true;
    if (freeTimelineOk_ && k < freePercent_ / 4) {
      const bool parent = r.Chance(40);
      log_ << "  [" << event << " frees the timeline" << (parent ? "'s parent]" : "]");
      FreeTimeline(parent);
    } else if (k < freePercent_ / 2) {
      log_ << "  [" << event << " frees the ruler]";
      for (auto& p : rulers_)
        if (p.get() == ruler) p.reset();
      PruneRulers();
      hintReasonGone_ = true;
    } else if (k < freePercent_) {
      log_ << "  [" << event << " re-enters SetSelectPos/SetViewRange]";
      ruler->SetSelectPos(r.Real(ruler->MinPos(), ruler->MaxPos()));
      const double a = r.Real(ruler->MinPos(), ruler->MaxPos());
      ruler->SetViewRange(a, a + r.Real(1, 3000));
    } else {
      log_ << "  [" << event << " re-enters a bracket]";
      ruler->BeginUpdate();
      ruler->SetSelectPos(r.Real(ruler->MinPos(), ruler->MaxPos()));
      ruler->EndUpdate();
    }
    inHandler_ = false;
    return true;
  }
  // Frees the timeline (a plain delete), or its parent with it; the driver forgets its brackets.
  void FreeTimeline(bool parent) {
    ++timelinesFreed_;
    if (parent) delete holder_.data();
    else delete tl_.data();
    updates_ = 0;
    moveCursor_ = false;
    splitterDragged_ = false;
    hintReasonGone_ = true;
  }
  // Numbers at their limits, for setters and for handlers' answers.
  static int LimitInt(Rng& r) {
    static const int v[] = {INT_MIN, -1, 0, 1, INT_MAX, INT_MAX - 1, INT_MIN + 1};
    return v[r.Int(0, int(std::size(v)) - 1)];
  }
  static long LimitLong(Rng& r) {
    static const long v[] = {LONG_MIN, long(INT_MIN) - 1, -1, 0, 1, long(INT_MAX) + 1, LONG_MAX};
    return r.Chance(50) ? long(LimitInt(r)) : v[r.Int(0, int(std::size(v)) - 1)];
  }
  static double LimitDouble(Rng& r) {
    static const double v[] = {-1e300, -2147483649.0, -1, -0.0, 0, 1e-300, 1, 2147483648.0, 1e300,
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    return r.Chance(50) ? double(LimitInt(r)) : v[r.Int(0, int(std::size(v)) - 1)];
  }
  // The same with the values no arithmetic expects: infinities, NaN, the smallest subnormal.
  static double LimitReal(Rng& r) {
    static const double v[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min()};
    return r.Chance(60) ? LimitDouble(r) : v[r.Int(0, int(std::size(v)) - 1)];
  }
  // A handler's choice: mostly nothing, now and then free what it is told of or its owner.
  // Handlers raised inside a paint never free the whole timeline: Qt itself goes on with the
  // widget tree it paints (a program must use deleteLater there).
  void MaybeFree(const char* event, TOrbDrawItem3* item, bool inPaint = false) {
    if (!tl_ || inHandler_) return;
    Rng r(seed_ * 7919ull + uint64_t(++handlerCalls_));
    if (!r.Chance(freePercent_)) return;
    inHandler_ = true;
    if (freeTimelineOk_ && !inPaint && r.Chance(12)) {
      const bool parent = r.Chance(40);
      log_ << "  [" << event << " frees the timeline" << (parent ? "'s parent]" : "]");
      FreeTimeline(parent);
      inHandler_ = false;
      return;
    }
    log_ << "  [" << event << " frees ";
    if (auto* clip = dynamic_cast<TOrbSelection3*>(item)) {
      TOrbLine3* t = clip->Track();
      if (t && r.Chance(60)) {
        log_ << "its clip]";
        t->DeleteSelection(clip->Index);
      } else if (t) {
        log_ << "the clip's track]";
        tl_->DeleteLine(t);
      }
    } else if (auto* t = dynamic_cast<TOrbLine3*>(item)) {
      if (t->Group && r.Chance(40)) {
        log_ << "the track's group]";
        tl_->DeleteGroup(t->Group, true);
      } else {
        log_ << "its track]";
        tl_->DeleteLine(t);
      }
    } else if (auto* g = dynamic_cast<TOrbLineGroup3*>(item)) {
      log_ << "its group]";
      tl_->DeleteGroup(g, r.Chance(50));
    } else if (r.Chance(50) && tl_->GetLineCount() > 0) {
      log_ << "a track]";
      tl_->DeleteLine(r.Int(0, tl_->GetLineCount() - 1));
    } else {
      log_ << "nothing]";
    }
    hintReasonGone_ = true;
    inHandler_ = false;
  }
  void SetHandlers() {
    TOrbTimeLine3& t = *tl_;
    t.OnSelectItem = [this](TObject*, TOrbDrawItem3* it) { MaybeFree("OnSelectItem", it); };
    t.OnMouseDown = [this](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3* it) {
      MaybeFree("OnMouseDown", it);
    };
    t.OnMouseUp = [this](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3* it) {
      MaybeFree("OnMouseUp", it);
    };
    t.OnMouseMove = [this](TObject*, vcl::TShiftState, int, int, TOrbDrawItem3* it) {
      if (moveHandlerFrees_) MaybeFree("OnMouseMove", it);
    };
    t.OnDblClick = [this](TObject*, TOrbDrawItem3* it, int) { MaybeFree("OnDblClick", it); };
    t.OnStartSelDrag = [this](TObject*, TOrbLine3*, TOrbSelection3* s, bool&) { MaybeFree("OnStartSelDrag", s); };
    t.OnMoveSelDrag = [this](TObject*, TOrbSelection3* s, TOrbLine3*, double&, double&, bool&) {
      MaybeFree("OnMoveSelDrag", s);
    };
    t.OnEndSelDrag = [this](TObject*, TOrbLine3*, TOrbSelection3* s, TOrbLine3*) { MaybeFree("OnEndSelDrag", s); };
    t.OnStartLineDrag = [this](TObject*, TOrbLine3* l, bool&) { MaybeFree("OnStartLineDrag", l); };
    t.OnMoveLineDrag = [this](TObject*, TOrbLine3* l, TOrbLineGroup3*, long, long, long, bool&) {
      MaybeFree("OnMoveLineDrag", l);
    };
    t.OnEndLineDrag = [this](TObject*, TOrbLine3* l, TOrbLineGroup3*, int) { MaybeFree("OnEndLineDrag", l); };
    t.OnLineResizeing = [this](TObject*, TOrbBaseLine3* l, long&) { MaybeFree("OnLineResizeing", l); };
    t.OnLineResize = [this](TObject*, TOrbBaseLine3* l, long) { MaybeFree("OnLineResize", l); };
    t.OnGroupExpanding = [this](TObject*, TOrbLineGroup3* g, bool, bool&) { MaybeFree("OnGroupExpanding", g); };
    t.OnGroupExpand = [this](TObject*, TOrbLineGroup3* g, bool) { MaybeFree("OnGroupExpand", g); };
    t.OnStartGroupDrag = [this](TObject*, TOrbLineGroup3* g, bool&) { MaybeFree("OnStartGroupDrag", g); };
    t.OnMoveGroupDrag = [this](TObject*, TOrbLineGroup3* g, long, long, bool&) { MaybeFree("OnMoveGroupDrag", g); };
    t.OnEndGroupDrag = [this](TObject*, TOrbLineGroup3* g, int, int) { MaybeFree("OnEndGroupDrag", g); };
    t.OnSelectionChange = [this](TObject*, TOrbTLSelChanging, TOrbLine3*, TOrbSelection3* s, double, double, double,
                                 double) { MaybeFree("OnSelectionChange", s); };
    t.OnSelectionChangeing = [this](TObject*, TOrbTLSelChanging, TOrbLine3*, TOrbSelection3* s, double&, double&,
                                    double&, double&) { MaybeFree("OnSelectionChangeing", s); };
    t.OnAddEnvelopePoint = [this](TObject*, TOrbLine3*, TOrbSelection3* s, TOrbEnvelope3*, int) {
      MaybeFree("OnAddEnvelopePoint", s);
    };
    t.OnDeleteEnvelopePoint = [this](TObject*, TOrbLine3*, TOrbSelection3* s, TOrbEnvelope3*, int) {
      MaybeFree("OnDeleteEnvelopePoint", s);
    };
    t.OnChangeEnvelopePoint = [this](TObject*, TOrbLine3*, TOrbSelection3* s, TOrbEnvelope3*, int) {
      MaybeFree("OnChangeEnvelopePoint", s);
    };
    t.OnHeadChange = [this](TObject*, long) { MaybeFree("OnHeadChange", nullptr); };
    // The paint of an item: the handler may paint it itself (Accept cleared) or free it.
    t.OnBeginDraw = [this](TObject*, TOrbDrawItem3* it, vcl::TCanvas*, TRect, bool& accept) {
      ++drawEvents_;
      Rng h(seed_ * 1299709ull + uint64_t(drawEvents_));
      if (h.Chance(5)) accept = false;  // before a free: Accept is a field of the item
      if (drawFrees_ && h.Chance(4)) MaybeFree("OnBeginDraw", it, true);
    };
    t.OnEndDraw = [this](TObject*, TOrbDrawItem3* it, vcl::TCanvas*, TRect) {
      ++drawEvents_;
      Rng h(seed_ * 1299721ull + uint64_t(drawEvents_));
      if (drawFrees_ && h.Chance(4)) MaybeFree("OnEndDraw", it, true);
    };
    t.OnKeyDown = [this](TObject*, auto&, vcl::TShiftState) { MaybeFree("OnKeyDown", tl_->GetSelectSelection()); };
    t.OnKeyUp = [this](TObject*, auto&, vcl::TShiftState) { MaybeFree("OnKeyUp", tl_ ? tl_->GetSelectSelection() : nullptr); };
    t.OnKeyPress = [this](TObject*, char16_t& ch) {
      Rng h(seed_ * 179424673ull + uint64_t(++handlerCalls_));
      if (h.Chance(10)) ch = h.Chance(50) ? char16_t(0) : char16_t(0xFFFF);  // an extreme answer
      MaybeFree("OnKeyPress", tl_ ? tl_->GetActivedLine() : nullptr);
    };
    // The cursor query of a hovered row, clip or envelope: now and then refused, or a handler
    // that frees a track (or the timeline) under the hover.
    t.OnTryChangeCursor = [this](TObject*, void*, int, bool& accept) {
      Rng h(seed_ * 198491317ull + uint64_t(++handlerCalls_));
      if (h.Chance(10)) accept = false;
      if (moveHandlerFrees_) MaybeFree("OnTryChangeCursor", nullptr);
    };
    // The rectangles drawn during a clip drag and an outside drop: painted by the handler now
    // and then (the default drawing off), or a handler that frees during the paint.
    t.OnDragRectDraw = [this](TObject*, vcl::TCanvas*, TRect, bool& defaultDraw) {
      Rng h(seed_ * 373587883ull + uint64_t(++handlerCalls_));
      if (h.Chance(20)) defaultDraw = false;
      if (drawFrees_ && h.Chance(10)) MaybeFree("OnDragRectDraw", nullptr, true);
    };
    t.OnDropRectDraw = [this](TObject*, vcl::TCanvas*, TRect, bool& defaultDraw) {
      Rng h(seed_ * 472882027ull + uint64_t(++handlerCalls_));
      if (h.Chance(20)) defaultDraw = false;
      if (drawFrees_ && h.Chance(10)) MaybeFree("OnDropRectDraw", nullptr, true);
    };
    t.OnEndDrag = [this](TObject*, TObject*, int, int) { MaybeFree("OnEndDrag", nullptr); };
    // An outside drag over the rows: the program shows where it would drop.
    t.OnDragOver = [this](TObject*, TObject*, int x, int, auto, bool& accept) {
      accept = true;
      if (!tl_ || inHandler_) return;
      TOrbLineContainer3* c = tl_->Container();
      if (auto* line = c->GetLine(std::max(0, c->GetLineCount() - 1))) tl_->DrawDropRect(line, x - 40, x + 40);
    };
    t.OnDragDrop = [this](TObject*, TObject*, int, int) { MaybeFree("OnDragDrop", nullptr); };
  }
  void DropHandlers() {
    if (!tl_) return;
    for (auto& r : rulers_)
      if (r) r->OnPosChange = nullptr;
  }

  // ---- Input ------------------------------------------------------------------------------------
  // A point of the timeline where something is: a clip's body or edge, a row's bottom edge, the
  // splitter, a group's button, the ruler, a head button, a scroll bar, or anywhere.
  QPoint Interesting(Rng& r) {
    TOrbLineContainer3* c = tl_->Container();
    const int cy = c->y(), hw = tl_->HeadWidth();
    const int kind = r.Int(0, 9);
    if (kind <= 3 && c->ItemCount() > 0) {
      TOrbBaseLine3* row = c->Item(r.Int(0, c->ItemCount() - 1));
      const TRect& d = row->DrawRect;
      auto* t = dynamic_cast<TOrbLine3*>(row);
      if (kind <= 1 && t && t->GetSelectionCount() > 0) {
        TOrbSelection3* s = t->GetSelection(r.Int(0, t->GetSelectionCount() - 1));
        const TRect& sr = s->DrawRect;
        const int x = r.Chance(30) ? sr.Left + r.Int(-2, 2) : r.Chance(30) ? sr.Right + r.Int(-2, 2) : (sr.Left + sr.Right) / 2;
        return {hw + x, cy + r.Int(d.Top, std::max(d.Top, d.Bottom))};
      }
      if (kind == 2) return {r.Int(2, c->width() - 2), cy + d.Bottom - r.Int(0, 4)};
      if (row->Kind == 1) return {r.Int(2, 40), cy + d.Top + r.Int(0, std::max(0, d.Height()))};
      return {r.Int(2, c->width() - 2), cy + r.Int(d.Top, std::max(d.Top, d.Bottom))};
    }
    if (kind == 4 && c->ItemCount() > 0) return {hw + r.Int(-7, 3), cy + r.Int(2, std::max(2, c->height() - 2))};
    if (kind == 5 && tl_->Scale()) {
      TOrbScaleSlider3* s = tl_->Scale();
      return {s->x() + s->PosToPixel(r.Chance(50) ? s->SelectPos() : r.Real(s->StartView(), s->EndView()), true),
              s->y() + r.Int(0, std::max(0, s->height() - 1))};
    }
    if (kind == 6) return {r.Int(0, std::max(0, hw - 1)), r.Int(0, std::max(0, cy - 1))};
    if (kind == 7) {
      QWidget* bar = r.Chance(50) ? static_cast<QWidget*>(tl_->VertScrollBar()) : tl_->HorzScrollBar();
      if (!bar->isHidden()) return bar->geometry().topLeft() + QPoint{r.Int(0, bar->width()), r.Int(0, bar->height())};
    }
    return {r.Int(-5, tl_->width() + 5), r.Int(-5, tl_->height() + 5)};
  }
  // Points of the timeline as the X server sees them; kept when a handler frees the timeline in
  // the middle of a gesture, which then goes on over what is left.
  QPoint Global(QPoint p) { return origin_ + p; }
  // Whether a point of the timeline is on the header splitter of a track (the container's hit
  // code 8); groups have none.
  bool OnSplitter(QPoint p) {
    TOrbLineContainer3* c = tl_ ? tl_->Container() : nullptr;
    if (!c) return false;
    const QPoint q = c->mapFrom(tl_.data(), p);
    for (int g = 0; g < c->ItemCount(); ++g) {
      const int code = c->HitTest(q.x(), q.y(), g);
      if (code != 1) return code == 8;
    }
    return false;
  }
  void MoveTo(QPoint p, std::ostringstream& d) {
    d << " move(" << p.x() << "," << p.y() << ")";
    x_->Motion(Global(p));
    x_->Sync();
    Pump(4);
  }
  void Modifiers(Rng& r, bool down, std::vector<unsigned long>& held) {
    if (down) {
      held.clear();
      if (r.Chance(15)) held.push_back(kShift);
      if (r.Chance(15)) held.push_back(kControl);
      if (r.Chance(10)) held.push_back(kAlt);
      for (unsigned long k : held) x_->Key(k, true);
    } else {
      for (auto it = held.rbegin(); it != held.rend(); ++it) x_->Key(*it, false);
    }
  }
  void ReleaseAll() {
    if (!buttonsDown_) return;
    for (unsigned b : {1u, 2u, 3u}) x_->Button(b, false);
    x_->Sync();
    buttonsDown_ = false;
    Pump(10);
  }
  void Input(Rng& r, std::ostringstream& d) {
    if (!tl_) {
      d << "no timeline";
      return;
    }
    std::vector<unsigned long> held;
    const int kind = r.Int(0, 14);
    const unsigned button = r.Chance(80) ? 1 : r.Chance(50) ? 3 : 2;
    // After a right press Qt sends its context-menu event to the pressed widget it holds: no
    // handler may free the whole timeline in that gesture (a program uses deleteLater there).
    if (button == 3) freeTimelineOk_ = false;
    switch (kind) {
      case 0:
      case 1: {  // a drag: press, a few moves, release
        const QPoint a = Interesting(r);
        d << "drag b" << button;
        Modifiers(r, true, held);
        MoveTo(a, d);
        // Only a track's row has the header splitter; a press there at the splitter drags it.
        const bool onSplitter = OnSplitter(a);
        const int headBefore = tl_ ? tl_->HeadWidth() : 0;  // the hover may have freed it
        x_->Button(button, true);
        buttonsDown_ = true;
        x_->Sync();
        TimerFreesDuringDrag(r);
        Pump(6);
        const int moves = r.Int(1, 6);
        const bool far = r.Chance(20);
        QPoint p = a;
        for (int i = 0; i < moves && tl_; ++i) {
          p += QPoint{r.Int(-60, 60), r.Int(-40, 40)};
          if (far) p = QPoint(r.Chance(50) ? r.Int(-40, 0) : r.Int(tl_->width(), tl_->width() + 300), p.y());
          MoveTo(p, d);
          if (r.Chance(10)) Pump(120);  // long enough for the auto-scroll timers
        }
        if (r.Chance(95)) {
          x_->Button(button, false);
          buttonsDown_ = false;
          d << " release";
        }
        Modifiers(r, false, held);
        x_->Sync();
        if (tl_ && onSplitter && tl_->HeadWidth() != headBefore) SplitterDragged();
        break;
      }
      case 2: {  // a click
        const QPoint a = Interesting(r);
        d << "click b" << button;
        Modifiers(r, true, held);
        MoveTo(a, d);
        x_->Button(button, true);
        x_->Sync();
        Pump(4);
        x_->Button(button, false);
        Modifiers(r, false, held);
        x_->Sync();
        break;
      }
      case 3: {  // a double click
        const QPoint a = Interesting(r);
        d << "double click";
        MoveTo(a, d);
        for (int i = 0; i < 2; ++i) {
          x_->Button(1, true);
          x_->Button(1, false);
        }
        x_->Sync();
        break;
      }
      case 4: {  // the wheel
        const QPoint a = Interesting(r);
        const int n = r.Int(1, 4);
        const unsigned b = r.Chance(50) ? 4 : 5;
        d << "wheel " << (b == 4 ? "up" : "down") << " x" << n;
        Modifiers(r, true, held);
        MoveTo(a, d);
        for (int i = 0; i < n; ++i) {
          x_->Button(b, true);
          x_->Button(b, false);
        }
        Modifiers(r, false, held);
        x_->Sync();
        break;
      }
      case 5:
      case 6: {  // keys, with modifiers
        static const unsigned long keys[] = {kLeft, kRight, kUp, kDown, kDelete, kEscape, kReturn, kHome, kEnd, kTab, kA, kPlus, kMinus};
        const unsigned long k = keys[r.Int(0, int(std::size(keys)) - 1)];
        d << "key " << std::hex << k << std::dec;
        if (r.Chance(30)) tl_->Container()->setFocus();
        Modifiers(r, true, held);
        x_->Key(k, true);
        x_->Key(k, false);
        Modifiers(r, false, held);
        x_->Sync();
        break;
      }
      case 10: {  // a row's header dragged row by row onto another row, the drop checked
        TOrbLineContainer3* c = tl_->Container();
        if (c->ItemCount() < 2) break;
        TOrbBaseLine3* from = c->Item(r.Int(0, c->ItemCount() - 1));
        TOrbBaseLine3* onto = c->Item(r.Int(0, c->ItemCount() - 1));
        const auto fromAlive = from->Alive(), ontoAlive = onto->Alive();
        const TRect a = from->DrawRect, b = onto->DrawRect;
        const int x = std::max(2, std::min(tl_->HeadWidth() - 20, 40));
        const QPoint p0 = c->mapTo(tl_.data(), QPoint(x, (a.Top + a.Bottom) / 2));
        const QPoint p1 = c->mapTo(tl_.data(), QPoint(x, b.Top + std::min(5, std::max(0, b.Height() - 1))));
        d << "header drag " << from->GlobalIndex << " onto " << onto->GlobalIndex;
        MoveTo(p0, d);
        x_->Button(1, true);
        buttonsDown_ = true;
        x_->Sync();
        Pump(6);
        const int steps = std::max(2, std::abs(p1.y() - p0.y()) / 10);
        for (int i = 1; i <= steps && tl_; ++i) MoveTo(p0 + (p1 - p0) * i / steps, d);
        if (!tl_) break;
        TOrbLineContainer3* c2 = tl_->Container();
        // The model: a track dragged onto a track of its own group (or both without one) lands
        // right above the row under the band, when nothing was freed on the way.
        const bool quiet = log_.str().empty() && !fromAlive.expired() && !ontoAlive.expired();
        auto* t = quiet ? dynamic_cast<TOrbLine3*>(from) : nullptr;
        auto* u = quiet ? dynamic_cast<TOrbLine3*>(onto) : nullptr;
        const bool check = quiet && c2 == c && t && u && t != u && t->Group == u->Group && t->Enabled &&
                           (!t->Group || t->Group->Expanded) && c->DragState() == 1000 &&
                           c->TargetIndex() == u->GlobalIndex && c->UpdateCount() == 0;
        x_->Button(1, false);
        buttonsDown_ = false;
        x_->Sync();
        Pump(12);
        d << " release";
        if (check && log_.str().empty() && !fromAlive.expired() && !ontoAlive.expired() && tl_ &&
            tl_->Container() == c && t->GlobalIndex + 1 != u->GlobalIndex)
          throw Failure{"a dragged track landed at " + std::to_string(t->GlobalIndex) + ", not above the row under the band (now " +
                        std::to_string(u->GlobalIndex) + ")"};
        break;
      }
      case 13: {  // the header splitter dragged sideways (the head style that shows it set first)
        TOrbLineContainer3* c = tl_->Container();
        TOrbLine3* line = AnyTrack(r);
        if (!line || !line->Visible || !c->ItemIsVisible(line)) break;
        if (!(tl_->HeadStyle() & 1)) tl_->SetHeadStyle(lhtAll);
        const TRect a = line->DrawRect;
        const QPoint p0 = c->mapTo(tl_.data(), QPoint(tl_->HeadWidth() - 2, (a.Top + a.Bottom) / 2));
        d << "splitter drag";
        // The check after a splitter drag holds once the splitter moved (a disabled row, or a
        // cursor query answered no, starts no drag).
        const bool onSplitter = OnSplitter(p0);
        const int before = tl_->HeadWidth();
        Drag(r, p0, p0 + QPoint(r.Int(-60, 60), 0), d);
        if (tl_ && onSplitter && tl_->HeadWidth() != before) SplitterDragged();
        break;
      }
      case 12:
      case 7: {  // a clip's body dragged row by row onto another track
        TOrbLineContainer3* c = tl_->Container();
        TOrbLine3* from = AnyTrack(r);
        TOrbLine3* onto = AnyTrack(r);
        if (!from || !onto || from->GetSelectionCount() == 0) break;
        TOrbSelection3* clip = from->GetSelection(r.Int(0, from->GetSelectionCount() - 1));
        const TRect sr = clip->DrawRect, a = from->DrawRect, b = onto->DrawRect;
        const int x = std::clamp(tl_->HeadWidth() + (sr.Left + sr.Right) / 2, 2, std::max(2, c->width() - 3));
        const QPoint p0 = c->mapTo(tl_.data(), QPoint(x, (a.Top + a.Bottom) / 2));
        const QPoint p1 = c->mapTo(tl_.data(), QPoint(std::clamp(x + r.Int(-80, 80), 2, std::max(2, c->width() - 3)),
                                                     (b.Top + b.Bottom) / 2));
        d << "clip drag " << from->Index << ":" << clip->Index << " onto track " << onto->Index;
        Modifiers(r, true, held);
        Drag(r, p0, p1, d);
        Modifiers(r, false, held);
        x_->Sync();
        break;
      }
      case 8: {  // a group's header dragged row by row onto another row
        TOrbLineContainer3* c = tl_->Container();
        TOrbLineGroup3* g = AnyGroup(r);
        TOrbBaseLine3* onto = c->ItemCount() > 0 ? c->Item(r.Int(0, c->ItemCount() - 1)) : nullptr;
        if (!g || !onto) break;
        const TRect a = g->DrawRect, b = onto->DrawRect;
        // Beside the expand button and above the bottom edge (which resizes the row).
        const int x = std::min(a.Left + std::max(g->ButtonRect.Right + 4, 27) + r.Int(0, 30), std::max(2, c->width() - 3));
        const QPoint p0 = c->mapTo(tl_.data(), QPoint(x, a.Top + std::max(1, std::min(a.Height() / 2, a.Height() - 6))));
        const QPoint p1 = c->mapTo(tl_.data(), QPoint(x, b.Top + std::min(5, std::max(0, b.Height() - 1))));
        d << "group drag " << g->GlobalIndex << " onto " << onto->GlobalIndex;
        Drag(r, p0, p1, d);
        break;
      }
      case 9: EnvelopeByMouse(r, d); break;
      default: {  // hovering (hints, cursors)
        const QPoint a = Interesting(r);
        d << "hover";
        MoveTo(a, d);
        if (r.Chance(40)) {
          d << " and wait";
          Pump(700);  // past the hint delay
        }
        break;
      }
    }
  }

  // A press at p0, moves in steps of about ten pixels to p1, a release (a timer may free the
  // timeline on the way: the gesture then ends over what is left).
  void Drag(Rng& r, QPoint p0, QPoint p1, std::ostringstream& d) {
    MoveTo(p0 + QPoint(0, 1), d);
    MoveTo(p0, d);
    x_->Button(1, true);
    buttonsDown_ = true;
    x_->Sync();
    TimerFreesDuringDrag(r);
    Pump(6);
    const int steps = std::max(2, std::max(std::abs(p1.y() - p0.y()), std::abs(p1.x() - p0.x())) / 10);
    for (int i = 1; i <= steps; ++i) {
      MoveTo(p0 + (p1 - p0) * i / steps, d);
      if (r.Chance(3)) Pump(120);  // the auto-scroll timer
    }
    x_->Button(1, false);
    buttonsDown_ = false;
    x_->Sync();
    Pump(8);
    d << " release";
  }
  // Now and then a timer that frees the timeline (or its parent) while the button is held.
  void TimerFreesDuringDrag(Rng& r) {
    if (!freeTimelineOk_ || !r.Chance(6)) return;
    const bool parent = r.Chance(40);
    QTimer::singleShot(r.Int(0, 30), host_.get(), [this, parent] {
      if (!tl_ || !freeTimelineOk_ || inHandler_) return;
      log_ << "  [a timer frees the timeline" << (parent ? "'s parent" : "") << " during a drag]";
      FreeTimeline(parent);
    });
  }
  // An envelope edited with the mouse: a point dragged (or out of the clip, which deletes it),
  // the curve pressed with Ctrl or double clicked (which adds a point), or a segment dragged.
  void EnvelopeByMouse(Rng& r, std::ostringstream& d) {
    TOrbLineContainer3* c = tl_->Container();
    std::vector<TOrbSelection3*> clips;
    for (int i = 0; i < tl_->GetLineCount(); ++i)
      if (TOrbLine3* t = tl_->GetLines(i); t && t->Visible && t->Expanded && c->ItemIsVisible(t))
        for (auto& s : t->Selections)
          if (s->GetEnvelopeCount() > 0 && s->Enabled && s->IsVisible()) clips.push_back(s.get());
    if (clips.empty()) {
      d << "no envelope";
      return;
    }
    TOrbSelection3* clip = clips[r.Int(0, int(clips.size()) - 1)];
    TOrbLine3* t = clip->Track();
    const int want = r.Chance(50) ? 2003 : 2004;  // a point, or the curve between points
    std::vector<QPoint> at;
    const TRect sr = clip->DrawRect;
    const int hw = tl_->HeadWidth();
    for (int y = 0; y < t->DrawRect.Height(); ++y)
      for (int x = std::max(sr.Left, -hw); x <= std::min(sr.Right, c->width() - hw); x += 2)
        if (clip->HitTest({x, y}) == want) at.push_back({x, y});
    if (at.empty()) {
      d << "no envelope " << (want == 2003 ? "point" : "curve") << " in view";
      return;
    }
    const QPoint q = at[r.Int(0, int(at.size()) - 1)];
    const QPoint p = c->mapTo(tl_.data(), QPoint(q.x() + hw, q.y() + t->DrawRect.Top));
    d << "envelope by mouse at " << q.x() << "," << q.y() << (want == 2003 ? " (point)" : " (curve)");
    // Hovering first: the clip accepts the press only where its cursor query said yes.
    MoveTo(p + QPoint(1, 0), d);
    MoveTo(p, d);
    const int gesture = r.Int(0, 2);
    if (want == 2004 && gesture == 0) {
      d << " double click";
      for (int i = 0; i < 2; ++i) {
        x_->Button(1, true);
        x_->Button(1, false);
      }
      x_->Sync();
      Pump(8);
      return;
    }
    std::vector<unsigned long> held;
    if (want == 2004 && gesture == 1) {
      d << " with Ctrl";
      held.push_back(kControl);
      x_->Key(kControl, true);
    }
    const QPoint to = p + (r.Chance(20) ? QPoint{r.Int(-20, 20), r.Chance(50) ? -200 : 200}  // out of the clip
                                        : QPoint{r.Int(-20, 20), r.Int(-25, 25)});
    Drag(r, p, to, d);
    Modifiers(r, false, held);
    x_->Sync();
  }

  // ---- Calls of the timeline and the ruler --------------------------------------------------------
  void EndUpdate() {
    --updates_;
    tl_->EndUpdate();
  }
  TOrbLine3* AnyTrack(Rng& r) {
    const int n = tl_->GetLineCount();
    return n > 0 ? tl_->GetLines(r.Int(0, n - 1)) : nullptr;
  }
  TOrbLineGroup3* AnyGroup(Rng& r) {
    const int n = tl_->GetGroupCount();
    return n > 0 ? tl_->GetGroup(r.Int(0, n - 1)) : nullptr;
  }
  TOrbSelection3* AnyClip(Rng& r) {
    TOrbLine3* t = AnyTrack(r);
    return t && t->GetSelectionCount() > 0 ? t->GetSelection(r.Int(0, t->GetSelectionCount() - 1)) : nullptr;
  }
  void Call(Rng& r, std::ostringstream& d) {
    if (!tl_) {
      d << "new timeline";
      NewTimeline();
      return;
    }
    ReleaseAll();
    TOrbTimeLine3& t = *tl_;
    TOrbScaleSlider3* s = t.Scale();
    const int k = r.Int(-3, 56);
    switch (k) {
      case -3: case -2: case -1: case 0: case 1: case 2: {
        TOrbLine3* line = t.AddLine(r.Chance(40) ? AnyGroup(r) : nullptr);
        d << "AddLine";
        if (line)
          for (int i = r.Int(0, 4); i > 0; --i) {
            const double a = r.Real(0, 5500);
            line->AddSelection()->SetPos(a, a + r.Real(50, 900));
          }
        break;
      }
      case 3: d << "AddGroup"; t.AddGroup(); break;
      case 4: {
        const int n = r.Int(0, t.GetGroupCount());
        d << "InsertGroup " << n;
        t.InsertGroup(n);
        break;
      }
      case 5: {
        const int n = r.Int(0, t.GetLineCount());
        d << "InsertLine " << n;
        t.InsertLine(AnyGroup(r), n);
        break;
      }
      case 6: case 7:
        if (t.GetLineCount() > 0) {
          const int n = r.Int(0, t.GetLineCount() - 1);
          d << "DeleteLine " << n;
          t.DeleteLine(n);
          hintReasonGone_ = true;
        }
        break;
      case 8:
        if (t.GetGroupCount() > 0) {
          const int n = r.Int(0, t.GetGroupCount() - 1);
          const bool with = r.Chance(50);
          d << "DeleteGroup " << n << " " << with;
          t.DeleteGroup(n, with);
          hintReasonGone_ = true;
        }
        break;
      case 9:
        if (t.GetLineCount() > 0 && t.GetGroupCount() > 0) {
          const int l = r.Int(0, t.GetLineCount() - 1), g = r.Int(0, t.GetGroupCount() - 1);
          d << "AddLineToGroup " << l << " " << g;
          t.AddLineToGroup(l, g);
        }
        break;
      case 10:
        if (TOrbLine3* line = AnyTrack(r)) {
          const int g = r.Int(-1, t.GetGroupCount() - 1), n = r.Int(0, t.GetLineCount());
          d << "MoveLine " << line->Index << " to group " << g << " at " << n;
          t.MoveLine(line, g, n);
        }
        break;
      case 11:
        if (TOrbLineGroup3* g = AnyGroup(r)) {
          const int n = r.Int(0, t.GetGroupCount());
          d << "MoveGroup " << g->Index << " to " << n;
          t.MoveGroup(g, n);
        }
        break;
      case 12:
        if (TOrbSelection3* clip = AnyClip(r)) {
          TOrbLine3* to = AnyTrack(r);
          const int n = to ? r.Int(0, to->GetSelectionCount()) : 0;
          d << "MoveSelection to track " << (to ? to->Index : -1) << " at " << n;
          t.MoveSelection(clip, to, n);
        }
        break;
      case 13: case 14:
        d << "BeginUpdate";
        ++updates_;
        t.BeginUpdate();
        break;
      case 15: case 16:
        if (updates_ > 0) {
          d << "EndUpdate";
          EndUpdate();
        }
        break;
      case 17:
        if (!moveCursor_) {
          d << "BeginMoveCursor";
          moveCursor_ = true;
          t.BeginMoveCursor();
        } else {
          d << "EndMoveCursor";
          moveCursor_ = false;
          t.EndMoveCursor();
        }
        break;
      case 18: {
        const double p = r.Real(-100, 7000);
        d << "DrawMoveCursor " << p;
        t.DrawMoveCursor(p);
        break;
      }
      case 19: {
        const int w = r.Int(20, 300);
        d << "HeadWidth " << w;
        t.SetHeadWidth(w);
        splitterDragged_ = false;
        break;
      }
      case 20: {
        const int h = r.Int(20, 120);
        d << "LineHeight " << h;
        t.SetLineHeight(h);
        break;
      }
      case 21: {
        const int h = r.Int(12, 40);
        d << "GroupHeight " << h;
        t.SetGroupHeight(h);
        break;
      }
      case 22: {
        const int n = r.Int(0, 3);
        d << "FixedLines " << n;
        t.SetFixedLines(n);
        break;
      }
      case 23: {
        const auto sp = TOrbTLSuperposition(r.Int(0, 2));
        d << "Superposition " << int(sp);
        t.SetSuperposition(sp);
        break;
      }
      case 24: {
        const auto hs = TOrbTLLineHeadType(r.Int(0, 3));
        d << "HeadStyle " << int(hs);
        t.SetHeadStyle(hs);
        break;
      }
      case 25: {
        const bool v = r.Chance(50);
        d << "ShowHint " << v;
        t.SetShowHint(v);
        if (!v) hintReasonGone_ = true;
        break;
      }
      case 26: d << "ResizeLine"; t.SetResizeLine(r.Chance(70)); break;
      case 27: d << "Caption"; t.SetCaption(r.Chance(50) ? QString() : QStringLiteral("caption %1").arg(r.Int(0, 9))); break;
      case 28: d << "Paragraph"; t.SetParagraph(r.Int(0, 20)); break;
      case 29: {
        const auto v = TOrbTLScrollVisible(r.Int(0, 2));
        d << "ShowVScrol " << int(v);
        t.SetShowVScrol(v);
        break;
      }
      case 30: {
        const auto v = TOrbTLScrollVisible(r.Int(0, 2));
        d << "ShowHScrol " << int(v);
        t.SetShowHScrol(v);
        break;
      }
      case 31: {
        const bool v = r.Chance(70);
        d << "SetEnabledState " << v;
        t.SetEnabledState(v);
        break;
      }
      case 32: {
        const int n = r.Int(0, 5);
        d << "ButtonCount " << n;
        t.SetButtonCount(n);
        break;
      }
      case 33: d << "FullCursor"; t.SetFullCursor(r.Chance(50)); break;
      case 34: d << "AlignInterval"; t.AlignInterval = r.Int(0, 12); t.SetAlignToCursor(r.Chance(30)); break;
      case 35: {
        const int z = r.Int(0, 2);
        d << "Zoom " << z;
        if (z == 0) t.ZoomIn();
        else if (z == 1) t.ZoomOut();
        else t.ZoomFull();
        break;
      }
      case 36:
        if (s) {
          const double a = r.Real(0, s->MaxPos()), b = r.Real(0, s->MaxPos());
          d << "SetViewRange " << a << " " << b;
          s->SetViewRange(a, b);
        }
        break;
      case 37:
        if (s) {
          const double p = r.Real(0, s->MaxPos());
          d << "SetSelectPos " << p;
          s->SetSelectPos(p);
        }
        break;
      case 38:
        if (s) {
          const double m = r.Real(1000, 9000);
          d << "SetMaxPos " << m;
          s->SetMaxPos(m);
          s->SetEndView(m);
        }
        break;
      case 39:
        if (s) {
          if (s->Markers.Count() < 6 || r.Chance(30)) {
            d << "AddMarker";
            s->Markers.AddMarker(r.Real(0, s->MaxPos()));
          } else {
            d << "DeleteMarker";
            s->Markers.DeleteMarker(r.Int(0, s->Markers.Count() - 1));
            hintReasonGone_ = true;
          }
        }
        break;
      case 40: {
        const int w = r.Int(80, 800), h = r.Int(40, 400);
        d << "resize " << w << "x" << h;
        t.resize(w, h);
        splitterDragged_ = false;
        break;
      }
      case 41: {
        const int i = r.Int(0, 2);
        d << "SkinData " << i;
        t.SetSkinData(i < 2 ? skins_[i].get() : nullptr);
        if (s) s->SetSkinData(i < 2 ? skins_[i].get() : nullptr);
        break;
      }
      case 42: d << "Clear"; t.Clear(); hintReasonGone_ = true; break;
      case 43: d << "TLTextAlign"; t.SetTLTextAlign(TOrbAlignStyle(r.Int(0, 9))); break;
      case 44: d << "Transparent"; t.SetTransparentCrossSelection(float(r.Real(0, 1))); break;
      case 45: d << "MoveOnlySelectedObject"; t.SetMoveOnlySelectedObject(r.Chance(50)); break;
      case 46:
        if (s) {
          d << "ruler CursorStyle/Style/ThumbType";
          s->SetCursorStyle(r.Int(0, 4));
          s->SetStyle(TOrbBorderStyle(r.Int(0, 2)));
          s->SetThumbType(TOrbMTThumbType(r.Int(0, 1)));
        }
        break;
      case 48:
        if (s) {
          const long v = r.Chance(50) ? long(r.Int(0, 3)) : LimitLong(r);
          const bool ticks = r.Chance(50);
          d << "ruler SetScaleType " << v << " SetMainScaleTicks " << ticks;
          s->SetScaleType(v);
          s->SetMainScaleTicks(ticks);
        }
        break;
      case 49:
        if (s) {
          const double a = r.Chance(30) ? LimitDouble(r) : r.Real(-100, 600);
          d << "ruler SetMinPos " << a;
          s->SetMinPos(a);
        }
        break;
      case 50:
        if (s) {
          const double a = r.Chance(30) ? LimitDouble(r) : r.Real(s->MinPos(), s->MaxPos());
          d << "ruler SetStartView " << a;
          s->SetStartView(a);
        }
        break;
      case 51:
        if (s) {
          // The two conversions, at the limits too, and each the other's inverse on the ruler's pixels.
          const int x = r.Chance(40) ? LimitInt(r) : r.Int(0, s->width());
          const double p = r.Chance(40) ? LimitDouble(r) : r.Real(s->StartView(), s->EndView());
          d << "ruler XToFrame " << x << " FrameToX " << p;
          (void)s->XToFrame(x);
          (void)s->FrameToX(p);
          const double len = s->EndView() - s->StartView();
          if (s->width() > 0 && len >= s->width() && len < 1e9 && x >= 0 && x <= s->width()) {
            const int back = s->FrameToX(s->XToFrame(x));
            if (std::abs(back - x) > 1)
              throw Failure{"FrameToX(XToFrame(" + std::to_string(x) + ")) is " + std::to_string(back)};
          }
        }
        break;
      case 52:
        if (TOrbLineGroup3* g = AnyGroup(r)) {
          const bool e = r.Chance(50);
          const int h = r.Chance(30) ? LimitInt(r) : r.Int(0, 80);
          d << "group " << g->Index << " ExpandCollapse " << e << " SetHeight " << h;
          const auto alive = g->Alive();
          g->ExpandCollapse(e);
          if (!alive.expired()) g->SetHeight(h);
        }
        break;
      case 53:
        if (TOrbLine3* line = AnyTrack(r)) {
          // A header control added inside an update bracket shows once the bracket closes.
          d << "AddControl inside an update bracket";
          auto* w = new QWidget;
          w->setGeometry(QRect{r.Int(0, 30), r.Int(0, 20), r.Int(1, 40), r.Int(1, 20)});
          const auto alive = line->Alive();
          tl_->BeginUpdate();
          line->AddControl(w);
          tl_->EndUpdate();
          TOrbLineContainer3* c = tl_->Container();
          if (!alive.expired() && c->UpdateCount() == 0) {  // no outer bracket still open
            const TRect& dr = line->DrawRect;
            const bool inView = line->Visible && line->Expanded && c->ItemIsVisible(line) && dr.Top >= c->FixedBottom() &&
                                dr.Bottom <= c->height() && w->width() > 0 && w->height() > 0;
            if (inView && w->isHidden()) throw Failure{"a header control added inside an update bracket stays hidden"};
          }
        }
        break;
      case 47: Members(r, d); break;
      case 54: case 55: {
        // One call whose handlers may free the whole timeline; nothing of it is used after.
        TOrbSelection3* clip = AnyClip(r);
        TOrbLineGroup3* g = AnyGroup(r);
        freeTimelineOk_ = true;
        const int op = r.Int(0, 4);
        d << "single call " << op << " (its handlers may free the timeline)";
        if (op == 0 && clip) {
          const double a = r.Real(0, 5000), b = r.Real(5000, 6000);
          clip->SetPos(a, b);
        } else if (op == 1 && clip) {
          clip->SetSelected(!clip->Selected);
        } else if (op == 2 && clip && clip->GetEnvelopeCount() > 0) {
          const double x = r.Real(clip->StartPos, clip->EndPos), y = r.Real(0, 100);
          clip->Envelopes[0]->AddPoint(x, y);
        }
        else if (op == 3 && g) g->ExpandCollapse(!g->Expanded);
        else if (t.GetLineCount() > 0) t.DeleteLine(r.Int(0, t.GetLineCount() - 1));
        freeTimelineOk_ = false;
        break;
      }
      case 56:
        if (TOrbLineGroup3* g = AnyGroup(r)) {
          d << "group " << g->Index << " ExpandCollapse(" << !g->Expanded << ")";
          g->ExpandCollapse(!g->Expanded);  // raises OnExpand, which the container turns into a collapse
        }
        break;
      default:
        if (s) {
          d << "ruler BeginUpdate/EndUpdate";
          s->BeginUpdate();
          s->SetSelectPos(r.Real(0, s->MaxPos()));
          s->EndUpdate();
        }
        break;
    }
  }

  // Every public member the steps above reach only now and then, once, with numbers at their
  // limits; handlers stay quiet meanwhile (what they hold stays valid). The sane values are put
  // back after, so that the sequence goes on.
  void Members(Rng& r, std::ostringstream& d, bool last = false) {
    d << "members";
    const bool wasInHandler = inHandler_;
    inHandler_ = true;
    TOrbTimeLine3& t = *tl_;
    TOrbLineContainer3* c = t.Container();
    if (TOrbScaleSlider3* s = t.Scale()) {
      (void)s->ShowThumb(), (void)s->MainScaleTicks(), (void)s->Style(), (void)s->ThumbType(), (void)s->ScaleType();
      (void)s->StringAddition(), (void)s->CriticalPos(), (void)s->BigAreaSize(), (void)s->HoveredMarker();
      s->SetShowThumb(r.Chance(30));
      s->SetStringAddition(r.Chance(50) ? QStringLiteral(" s") : QString(r.Int(0, 300), QChar(0x263A)));
      const double crit = s->CriticalPos(), small = s->SmallAreaSize(), big = s->BigAreaSize();
      const double minC = s->MinCursorPos(), maxC = s->MaxCursorPos();
      s->SetCriticalPos(LimitReal(r));
      s->SetSmallAreaSize(LimitReal(r));
      s->SetBigAreaSize(LimitReal(r));
      s->SetMinCursorPos(LimitReal(r));
      s->SetMaxCursorPos(LimitReal(r));
      vcl::TFont f;
      f.Height = r.Chance(50) ? LimitInt(r) : r.Int(-30, 30);
      s->SetFont(f);
      s->repaint();
      s->SetSelectPos(r.Real(s->MinPos(), s->MaxPos()));
      s->SetCriticalPos(crit), s->SetSmallAreaSize(small), s->SetBigAreaSize(big);
      s->SetMinCursorPos(minC), s->SetMaxCursorPos(maxC);
      s->SetFont(vcl::TFont{});
      s->SetShowThumb(true);
      double a = LimitReal(r), b = LimitReal(r);
      TOrbScaleSlider3::CorrectSelect(a, b);
      if (!(a <= b) && !std::isnan(a) && !std::isnan(b)) throw Failure{"CorrectSelect leaves the ends out of order"};
      if (s->Markers.OnChange()) s->Markers.OnChange()(nullptr);
    }
    (void)t.FullCursor(), (void)t.FullSelBound(), (void)t.AlignToCursor(), (void)t.Superposition();
    (void)t.ReindexSelection(), (void)t.ShowHScrol(), (void)t.GetActivedGroup(), (void)t.GetMoveCursorPos();
    (void)static_cast<bool>(t.OnEndDrag);
    t.SetReindexSelection(r.Chance(50));
    t.SetShowHScrol(TOrbTLScrollVisible(r.Int(0, 2)));
    const TPoint at[] = {{LimitInt(r), LimitInt(r)}, {r.Int(0, t.width()), r.Int(0, t.height())}};
    for (const TPoint& q : at) (void)t.GetObjectByCoordinate(q.X, q.Y);
    (void)t.GetItems(LimitInt(r));
    (void)c->Superposition(), (void)c->DraggedClip(), (void)c->MoveMode(), (void)c->HintItem(), (void)c->MoveCursorPos();
    (void)c->ItemBuffer();
    c->RedrawContainer(r.Chance(50));
    if (c->ItemCount() > 0) (void)c->RectForNewLine(r.Int(0, c->ItemCount() - 1), c->Item(0));
    t.ZoomFull();
    {
      TOrbDragDrop3 drag;
      drag.X = r.Chance(40) ? LimitInt(r) : r.Int(0, c->width());
      drag.Y = r.Chance(40) ? LimitInt(r) : r.Int(0, c->height());
      drag.Length = r.Chance(40) ? LimitReal(r) : r.Real(1, 900);
      drag.AlignGroup = r.Chance(30) ? LimitInt(r) : 0;
      (void)t.CheckDragSelection(drag);
      TOrbDragDrop3 again = drag;
      (void)c->DragSelection(again);
    }
    // An outside drag over the rows, its drop and its end, at any point.
    {
      const int x = r.Chance(40) ? LimitInt(r) : r.Int(0, c->width()), y = r.Chance(40) ? LimitInt(r) : r.Int(0, c->height());
      bool accept = false;
      c->DragOver(nullptr, x, y, dsDragMove, accept);
      c->repaint();
      c->DragDrop(nullptr, x, y);
      c->DoEndDrag(nullptr, x, y);
      TOrbLine3* line = AnyTrack(r);
      const int a = r.Chance(40) ? LimitInt(r) : r.Int(0, 6000), b = r.Chance(40) ? LimitInt(r) : r.Int(0, 6000);
      t.DrawDropRect(line, a, b);
      c->repaint();
      c->DrawDropRect(nullptr, 0, 0);
    }
    vcl::TBitmap scratch(64, 48);
    for (int g = 0; g < c->ItemCount(); ++g) {
      TOrbBaseLine3* row = c->Item(g);
      (void)row->GetHeight(), (void)row->TOrbDrawItem3::GetHeight(), (void)row->TOrbBaseLine3::GetHeight();
      (void)row->TOrbBaseLine3::HitTest({r.Int(0, 50), r.Int(0, 50)}, nullptr);
      (void)row->GetItemRect(r.Chance(50)), (void)row->WidthHead();
      bool accept = true;
      const TPoint m{LimitInt(r), LimitInt(r)};
      (void)row->TOrbBaseLine3::MouseMove({}, m.X, m.Y, nullptr, accept);
      (void)row->TOrbBaseLine3::MouseDown(vcl::TMouseButton::mbLeft, {}, 0, 0);
      (void)row->TOrbBaseLine3::MouseUp(vcl::TMouseButton::mbLeft, {}, 0, 0);
      const TRect rr = r.Chance(40) ? TRect{LimitInt(r), LimitInt(r), LimitInt(r), LimitInt(r)} : TRect{0, 0, 64, 48};
      row->DrawItemRect(scratch, rr, vcl::TColor(r.Int(0, 0xFFFFFF)));
      row->TOrbDrawItem3::DrawInternalArea(scratch, rr);
      row->SetSkinName(row->SkinName);
      (void)row->TOrbDrawItem3::DblClick({r.Chance(30) ? LimitInt(r) : r.Int(0, 100), r.Int(0, 60)});
      row->SetTLTextAlign(TOrbAlignStyle(r.Int(0, 9)));
      if (auto* grp = dynamic_cast<TOrbLineGroup3*>(row)) {
        grp->SetHideLineIfHideGroup(r.Chance(70));
        // The group's own mouse members: a press beside its head, a move, a release.
        (void)grp->MouseDown(vcl::TMouseButton::mbLeft, {}, grp->WidthHead() + r.Int(0, 40), grp->DrawRect.Top + 1);
        (void)grp->MouseMove({}, r.Int(0, 100), grp->DrawRect.Top + 1, nullptr, accept);
        (void)grp->MouseUp(vcl::TMouseButton::mbLeft, {}, r.Int(0, 100), grp->DrawRect.Top + 1);
      }
      if (auto* line = dynamic_cast<TOrbLine3*>(row)) {
        (void)line->GetSelectSelectionIndex(), (void)line->IsLineVisible();
        const int n = line->GetSelectionCount();
        const int ml = r.Chance(40) ? LimitInt(r) : r.Int(0, n), mr = r.Chance(40) ? LimitInt(r) : r.Int(0, n);
        line->MoveSelection(ml, mr);
        line->SetVisibleSelection(r.Chance(80));
        line->SetVisibleSelection(true);
        const int hover = line->HoverIndex();
        line->SetHoverIndex(LimitInt(r));
        (void)line->GetInsertSelectionIndex(r.Chance(40) ? LimitInt(r) : r.Int(0, c->width()), n > 0 ? line->GetSelection(0) : nullptr);
        line->SetHoverIndex(hover);
        for (int j = 0; j < line->GetSelectionCount(); ++j) {
          TOrbSelection3* clip = line->GetSelection(j);
          (void)clip->GetItemRect(r.Chance(50));
          int ea = 0, eb = 0;
          const int ex = r.Chance(40) ? LimitInt(r) : r.Int(0, 200), ey = r.Chance(40) ? LimitInt(r) : r.Int(0, 60);
          (void)clip->GetEnvelopeByCoordinate(ex, ey, ea, eb);
          const double fo = clip->FadeOut;
          clip->SetFadeOut(LimitReal(r));
          clip->SetFadeOutFromScr(LimitInt(r));
          clip->SetFadeOut(std::isfinite(fo) ? fo : 0);
          clip->SerFadeEnabled(r.Chance(80));
          clip->Move(r.Chance(20) ? LimitReal(r) : r.Real(0, 5000));
          (void)clip->DblClick({r.Chance(30) ? LimitInt(r) : clip->DrawRect.Left + 2, r.Int(0, 60)});
          for (auto& e : clip->Envelopes) EnvelopeMembers(r, *e, *clip);
        }
      }
      row->MakeVisible();
    }
    if (last)  // at the end of a seed: a track emptied at once
      if (TOrbLine3* line = AnyTrack(r)) line->ClearSelections();
    inHandler_ = wasInHandler;
  }
  void EnvelopeMembers(Rng& r, TOrbEnvelope3& e, TOrbSelection3& clip) {
    (void)e.CurveCount(), (void)e.Anchor(), (void)e.ExternDirection();
    (void)e.EnvelopeLenToPointLen(LimitReal(r));
    (void)e.PointLenToEnvelopeLen(LimitInt(r));
    e.EndMoveLine();
    e.SetVisible(r.Chance(80));
    e.SetVisible(true);
    e.SetEnabled(r.Chance(80));
    e.SetEnabled(true);
    const int n = e.GetCountNew();
    if (n > 0) {
      const int i = r.Int(0, n - 1);
      const TOrbPoint p = e.GetValue(i);
      e.SetValue(i, {LimitReal(r), LimitReal(r)});
      for (int j = 0; j < e.GetCountNew(); ++j)
        if (std::isnan(e.GetValueX(j)) || (j > 0 && e.GetValueX(j) < e.GetValueX(j - 1)))
          throw Failure{"envelope points out of order after SetValue"};
      // The point may have moved in the list: it is put back where it now is.
      const int at = e.CurrentIndex();
      if (at >= 0 && at < e.GetCountNew()) e.SetValue(at, p);
    }
    const TPoint add[] = {{LimitInt(r), LimitInt(r)}, {r.Int(0, 200), r.Int(0, 60)}};
    (void)e.AddPointByCoordinate(add[0].X, add[0].Y);
    (void)e.InternalAddPointByCoordinate(add[1].X, add[1].Y);
    e.SetType(TOrbTLEnvelopeType(r.Int(0, 3)));
    if (r.Chance(30)) {
      e.Clear();
      e.AddPoint(clip.StartPos, 50);
      e.AddPoint(clip.EndPos, 50);
    }
  }

  // ---- Calls of items: clips, envelopes, tracks and groups -------------------------------------------
  void ItemCall(Rng& r, std::ostringstream& d) {
    if (!tl_) return;
    ReleaseAll();
    TOrbLine3* track = AnyTrack(r);
    if (!track) {
      d << "no track";
      return;
    }
    TOrbSelection3* clip = track->GetSelectionCount() > 0 ? track->GetSelection(r.Int(0, track->GetSelectionCount() - 1)) : nullptr;
    const int k = r.Int(0, 17);
    d << "track " << track->Index << ": ";
    switch (k) {
      case 0: {
        const double a = r.Real(0, 5800);
        d << "AddSelection " << a;
        track->AddSelection()->SetPos(a, a + r.Real(1, 600));
        break;
      }
      case 1:
        if (clip) {
          d << "DeleteSelection " << clip->Index;
          track->DeleteSelection(clip->Index);
          hintReasonGone_ = true;
        }
        break;
      case 2:
        if (clip) {
          const double a = r.Real(0, 5800);
          d << "SetPos " << a;
          clip->SetPos(a, a + r.Real(1, 900));
        }
        break;
      case 3:
        if (clip) {
          d << "Move";
          clip->Move(r.Real(0, 5800));
        }
        break;
      case 4:
        if (clip) {
          d << "Fades";
          clip->SetFadeIn(r.Real(0, 200));
          clip->SetFadeOut(r.Real(0, 200));
        }
        break;
      case 5:
        if (clip) {
          d << "AddEnvelope";
          const auto type = TOrbTLEnvelopeType(r.Int(0, 3));
          const double v0 = r.Real(0, 100), v1 = r.Real(0, 100);
          clip->AddEnvelope(type, v0, v1);
        }
        break;
      case 6:
        if (clip && clip->GetEnvelopeCount() > 0) {
          TOrbEnvelope3* e = clip->Envelopes[r.Int(0, clip->GetEnvelopeCount() - 1)].get();
          const int op = r.Int(0, 3);
          d << "envelope op " << op;
          if (op == 0) {
            const double x = r.Real(clip->StartPos, clip->EndPos), y = r.Real(0, 100);
            e->AddPoint(x, y);
          } else if (op == 1 && e->GetCountNew() > 0) {
            e->DeletePoint(r.Int(0, e->GetCountNew() - 1));
          } else if (op == 2 && e->GetCountNew() > 0) {
            const int i = r.Int(0, e->GetCountNew() - 1);
            e->SetValueY(i, r.Real(0, 100));
          } else {
            e->Clear();
          }
        }
        break;
      case 7:
        if (clip && clip->GetEnvelopeCount() > 0) {
          d << "DeleteEnvelope";
          clip->DeleteEnvelope(r.Int(0, clip->GetEnvelopeCount() - 1));
        }
        break;
      case 8:
        if (clip) {
          d << "clip selected/enabled";
          const auto alive = clip->Alive();
          clip->SetSelected(r.Chance(50));  // its handlers may free it
          if (!alive.expired()) clip->SetEnabled(r.Chance(80));
        }
        break;
      case 9:
        if (clip) {
          d << "clip visible";
          clip->SetVisible(r.Chance(70));
          hintReasonGone_ = true;
        }
        break;
      case 10: {
        const bool v = r.Chance(70);
        d << "track visible " << v;
        track->SetVisible(v);
        if (!v) hintReasonGone_ = true;
        break;
      }
      case 11: d << "track enabled"; track->SetEnabled(r.Chance(70)); break;
      case 12: {
        const int h = r.Int(10, 150);
        d << "track height " << h;
        track->SetHeight(h);
        break;
      }
      case 13:
        if (TOrbLineGroup3* g = AnyGroup(r)) {
          const bool e = r.Chance(50);
          d << "CollapseExpand group " << g->Index << " " << e;
          tl_->Container()->CollapseExpand(g->GlobalIndex, e);
        }
        break;
      case 14: d << "ClearSelections"; track->ClearSelections(); hintReasonGone_ = true; break;
      case 16:
        if (clip && clip->GetEnvelopeCount() > 0) {
          TOrbEnvelope3* e = clip->Envelopes[r.Int(0, clip->GetEnvelopeCount() - 1)].get();
          const int op = r.Int(0, 3);
          const int i = r.Chance(30) ? LimitInt(r) : r.Int(-1, e->GetCountNew());
          d << "envelope member " << op << " index " << i;
          const auto alive = e->Alive();
          if (op == 0) {
            e->SetType(TOrbTLEnvelopeType(r.Int(0, 3)));
          } else if (op == 1) {
            if (i >= 0 && i < e->GetCountNew()) (void)e->GetValueX(i), (void)e->GetValueY(i);
          } else if (op == 2) {
            if (i >= 0 && i < e->GetCountNew())
              e->SetValue(i, {r.Chance(30) ? LimitDouble(r) : r.Real(clip->StartPos, clip->EndPos),
                              r.Chance(30) ? LimitDouble(r) : r.Real(0, 100)});
          } else {
            const int x = r.Chance(30) ? LimitInt(r) : r.Int(-10, clip->DrawRect.Width() + 10);
            const int y = r.Chance(30) ? LimitInt(r) : r.Int(-10, clip->DrawRect.Height() + 10);
            d << " AddPointByCoordinate " << x << "," << y;
            e->AddPointByCoordinate(x, y);
          }
          if (!alive.expired()) {
            for (int j = 0; j < e->GetCountNew(); ++j)
              if (std::isnan(e->GetValueX(j)) || (j > 0 && e->GetValueX(j) < e->GetValueX(j - 1)))
                throw Failure{"envelope points out of order"};
          }
        }
        break;
      case 17:
        if (TOrbLineGroup3* g = AnyGroup(r)) {
          const int h = r.Chance(30) ? LimitInt(r) : r.Int(0, 80);
          d << "group SetHeight " << h;
          g->SetHeight(h);
        }
        break;
      default:
        if (clip) {
          d << "ClearEnvelope";
          clip->ClearEnvelope();
        }
        break;
    }
  }

  // ---- Freeing rulers, skins and the component ---------------------------------------------------------
  void Lifecycle(Rng& r, std::ostringstream& d) {
    ReleaseAll();
    const int k = r.Int(0, 5);
    if (!tl_) {
      d << "new timeline";
      NewTimeline();
      return;
    }
    switch (k) {
      case 0: {  // a new ruler replaces the current one
        d << "SetScale(new ruler)";
        rulers_.push_back(NewRuler());
        tl_->SetScale(rulers_.back().get());
        break;
      }
      case 1: {  // the attached ruler is freed
        TOrbScaleSlider3* s = tl_->Scale();
        d << "delete the ruler";
        for (auto& p : rulers_)
          if (p.get() == s) p.reset();
        PruneRulers();
        if (!s) d << " (none)";
        hintReasonGone_ = true;
        break;
      }
      case 2: {  // a detached or new ruler is assigned
        d << "SetScale(other)";
        if (rulers_.empty() || r.Chance(30)) rulers_.push_back(NewRuler());
        tl_->SetScale(rulers_[r.Int(0, int(rulers_.size()) - 1)].get());
        break;
      }
      case 3:
        d << "SetScale(none)";
        tl_->SetScale(nullptr);
        break;
      case 4: {  // the timeline is freed (its brackets with it) and a new one made
        d << "delete the timeline";
        FreeTimeline(r.Chance(30));
        Pump(10);
        if (QToolTip::isVisible() && !QToolTip::text().isEmpty())
          throw Failure{"a hint window stays after the timeline was freed"};
        NewTimeline();
        break;
      }
      default: {
        d << "free a skin";
        const int i = r.Int(0, 1);
        skins_[i].reset();
        skins_[i] = std::make_unique<skin::TspSkinData>();
        LoadTimelineDemoSkin(*skins_[i], i == 1);
        break;
      }
    }
  }

 public:
  std::ostringstream log_;
  int freePercent_ = 20;
  bool moveHandlerFrees_ = false;
  bool drawFrees_ = false;

 private:
  uint64_t seed_;
  XTest* x_;
  std::unique_ptr<QWidget> host_;
  std::unique_ptr<skin::TspSkinData> skins_[2];
  std::vector<OwnedRuler> rulers_;
  void PruneRulers() {
    rulers_.erase(std::remove_if(rulers_.begin(), rulers_.end(), [](const OwnedRuler& o) { return !o; }), rulers_.end());
  }
  QPointer<TOrbTimeLine3> tl_;
  QPointer<QWidget> holder_;  // the timeline's parent
  QPoint origin_;
  bool freeTimelineOk_ = false;
  int timelinesFreed_ = 0;
  bool moveCursor_ = false, buttonsDown_ = false, inHandler_ = false, splitterDragged_ = false;
  int splitterWidth_ = 0;  // the container's width at the last splitter drag
  void SplitterDragged() {
    splitterDragged_ = true;
    splitterWidth_ = tl_->Container()->width();
  }
  bool hintReasonGone_ = false;
  uint64_t handlerCalls_ = 0, drawEvents_ = 0;
  int timelines_ = 0;
};

int StepsPerSeed() {
  const char* v = std::getenv("CLIPWAVE_TL_STEPS");
  return v ? std::max(1, std::atoi(v)) : 100;
}

// Runs the listed steps of the seed (all when the list is empty); 0 when every invariant held,
// 1 otherwise. Prints the failing step.
int RunSteps(uint64_t seed, const std::vector<int>& only, bool verbose) {
  XTest x;
  if (!x.Open()) {
    std::fprintf(stderr, "timeline_random: no X server with the XTEST extension (DISPLAY=%s)\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 2;
  }
  std::vector<int> steps = only;
  if (steps.empty())
    for (int i = 0; i < StepsPerSeed(); ++i) steps.push_back(i);
  int rc = 0;
  if (verbose) {
    // Under the sanitizers their own report comes first and then the step; without them a
    // signal handler names the step.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrentStep);
    else
      for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) signal(sig, OnFatalSignal);
  }
  signal(SIGALRM, OnAlarm);
  // Popup menus (a scroll bar's own, a right click) run a loop of their own: closed at once,
  // as a user would, so that the sequence goes on.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* p = QApplication::activePopupWidget()) p->close();
    if (QWidget* m = QApplication::activeModalWidget()) m->close();
  });
  closer.start(100);
  {
    Driver drv(seed, &x);
    drv.moveHandlerFrees_ = (seed % 3) == 0;
    drv.drawFrees_ = (seed % 2) == 0;
    int at = -1;
    try {
      for (int i : steps) {
        at = i;
        alarm(60);
        const std::string what = drv.Step(i);
        if (verbose) std::printf("  step %d: %s%s\n", i, what.c_str(), drv.log_.str().c_str());
        drv.log_.str("");
        drv.Check();
      }
      at = -1;
      alarm(60);
      drv.Finish();
      alarm(0);
    } catch (const Failure& f) {
      std::printf("FAIL seed %llu step %d: %s\n", static_cast<unsigned long long>(seed), at, f.what.c_str());
      rc = 1;
    }
  }
  x.Close();
  std::fflush(stdout);
  return rc;
}

std::string Self() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string("timeline_random");
}

// What a failure was, from a child's output: the sanitizer's summary or runtime error, or the
// invariant that broke (without its seed and step); empty when nothing tells.
std::string Signature(const std::string& out) {
  for (const char* key : {"runtime error:", "SUMMARY:", "FAIL seed"}) {
    const auto p = out.find(key);
    if (p == std::string::npos) continue;
    std::string line = out.substr(p, out.find('\n', p) - p);
    if (key[0] == 'F') line = line.substr(std::min(line.size(), line.find(": ") + 2));
    return line;
  }
  return {};
}

// A child run; answers whether it failed (an invariant, a crash or a sanitizer report).
bool ChildFails(uint64_t seed, const std::vector<int>& steps, std::string* output) {
  std::string cmd = "'" + Self() + "' --replay " + std::to_string(seed) + " ";
  if (steps.empty()) cmd += "all";
  for (size_t i = 0; i < steps.size(); ++i) cmd += (i ? "," : "") + std::to_string(steps[i]);
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (output) *output = out;
  if (WIFEXITED(st) && WEXITSTATUS(st) == 2) {
    std::fprintf(stderr, "%s", out.c_str());
    std::exit(2);
  }
  return !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Shortens a failing list of steps: removes chunks as long as the rest still fails, within a
// budget of child runs.
std::vector<int> Shrink(uint64_t seed, std::vector<int> steps, int budget, const std::string& signature) {
  // Only a failure of the same kind counts: a timing-dependent other one would mislead.
  auto fails = [&](const std::vector<int>& trial) {
    std::string out;
    return ChildFails(seed, trial, &out) && (signature.empty() || Signature(out) == signature);
  };
  size_t chunk = std::max<size_t>(1, steps.size() / 2);
  while (budget > 0 && !steps.empty()) {
    bool removed = false;
    for (size_t start = 0; start < steps.size() && budget > 0;) {
      std::vector<int> trial(steps.begin(), steps.begin() + long(start));
      trial.insert(trial.end(), steps.begin() + long(std::min(steps.size(), start + chunk)), steps.end());
      --budget;
      if (!trial.empty() && fails(trial)) {
        steps = trial;
        removed = true;
      } else {
        start += chunk;
      }
    }
    if (chunk == 1 && !removed) break;
    if (!removed) chunk = std::max<size_t>(1, chunk / 2);
  }
  return steps;
}

// The failing step from a child's output ("FAIL seed S step N"), or the last step it began.
int FailingStep(const std::string& out) {
  const auto f = out.find(" step ");
  if (f != std::string::npos && out.find("FAIL seed") != std::string::npos) return std::atoi(out.c_str() + f + 6);
  int last = -1;
  for (size_t p = out.find("  step "); p != std::string::npos; p = out.find("  step ", p + 1))
    last = std::atoi(out.c_str() + p + 7);
  return last;
}

int Orchestrate(const std::vector<uint64_t>& seeds, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  int failures = 0, ran = 0;
  for (uint64_t seed : seeds) {
    if (seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) break;
    std::string out;
    ++ran;
    if (!ChildFails(seed, {}, &out)) continue;
    ++failures;
    const std::string signature = Signature(out);
    std::printf("\n==== seed %llu fails: %s\n", static_cast<unsigned long long>(seed),
                signature.empty() ? "(no message; see below)" : signature.c_str());
    if (signature.empty()) std::printf("%s\n", out.substr(out.size() > 6000 ? out.size() - 6000 : 0).c_str());
    std::fflush(stdout);
    // The verbose replay names the step it failed at (or the last it began before a crash).
    std::string vout;
    std::string cmd = "'" + Self() + "' --seed " + std::to_string(seed) + " 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) vout.append(buf, n);
      pclose(p);
    }
    const int last = FailingStep(vout);
    std::vector<int> steps;
    for (int i = 0; i <= (last >= 0 ? last : StepsPerSeed() - 1); ++i) steps.push_back(i);
    std::string again;
    if (!ChildFails(seed, steps, &again) || Signature(again) != signature) {
      // The failure needed the end of the run (a leak, the final checks), or came from timing.
      steps.clear();
      for (int i = 0; i < StepsPerSeed(); ++i) steps.push_back(i);
    }
    if (!ChildFails(seed, steps, &again) || Signature(again) != signature) {
      std::printf("seed %llu did not fail alike again (a timing-dependent failure); not shrunk\n",
                  static_cast<unsigned long long>(seed));
      continue;
    }
    steps = Shrink(seed, steps, 150, signature);
    std::string list;
    for (size_t i = 0; i < steps.size(); ++i) list += (i ? "," : "") + std::to_string(steps[i]);
    std::printf("\n==== seed %llu fails; shortest sequence found (%zu steps): --replay %llu %s\n",
                static_cast<unsigned long long>(seed), steps.size(), static_cast<unsigned long long>(seed), list.c_str());
    std::string detail;
    std::string cmd2 = "'" + Self() + "' --replay-verbose " + std::to_string(seed) + " " + list + " 2>&1";
    if (FILE* p = popen(cmd2.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) detail.append(buf, n);
      pclose(p);
    }
    std::printf("%s\n", detail.substr(0, 20000).c_str());
    std::fflush(stdout);
  }
  std::printf("timeline_random: %d seeds run, %d failed\n", ran, failures);
  return failures ? 1 : 0;
}

std::vector<int> ParseList(const std::string& s) {
  std::vector<int> v;
  if (s == "all") return v;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]).rfind("--", 0) == 0) {
    QApplication app(argc, argv);
    const std::string mode = argv[1];
    if (mode == "--seed" && argc >= 3) return RunSteps(std::strtoull(argv[2], nullptr, 10), {}, true);
    if ((mode == "--replay" || mode == "--replay-verbose") && argc >= 4)
      return RunSteps(std::strtoull(argv[2], nullptr, 10), ParseList(argv[3]), mode == "--replay-verbose");
    std::fprintf(stderr, "usage: %s [--seed S | --replay S i,j,...]\n", argv[0]);
    return 2;
  }
  std::vector<uint64_t> seeds;
  double seconds = 0;
  const char* longRun = std::getenv("CLIPWAVE_LONG");
  if (longRun && std::string(longRun) == "1") {
    uint64_t a = 1, b = 1000000;
    if (const char* s = std::getenv("CLIPWAVE_SEEDS")) std::sscanf(s, "%llu-%llu", reinterpret_cast<unsigned long long*>(&a),
                                                                  reinterpret_cast<unsigned long long*>(&b));
    for (uint64_t s = a; s <= b; ++s) seeds.push_back(s);
    if (const char* t = std::getenv("CLIPWAVE_LONG_SECONDS")) seconds = std::atof(t);
  } else {
    seeds = {1, 2, 3, 4};
  }
  return Orchestrate(seeds, seconds);
}
