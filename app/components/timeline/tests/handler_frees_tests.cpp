// Event handlers that free what they are told of, or its owner, while the timeline raises the
// event: each case a sequence the random tester found.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCursor>

#include "timeline/orb_timeline3.h"
#include "timeline_test_support.h"
#include "vcl_testing/qt_app.h"

using namespace orb::tl;
using namespace tl_testing;

namespace {

// A timeline 681 pixels wide, ruler 0..600: group G with tracks A and B, then track C; each
// track holds one clip (100..300).
class HandlerFrees : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl_testing::App();
    tl = std::make_unique<TOrbTimeLine3>();
    tl->resize(681, 300);
    ruler = new TOrbScaleSlider3;
    ruler->resize(600, 24);
    ruler->SetMaxPos(600);
    ruler->SetEndView(600);
    tl->SetScale(ruler);
    group = tl->AddGroup();
    for (int i = 0; i < 2; ++i) tl->AddLine(group)->AddSelection()->SetPos(100, 300);
    tl->AddLine(nullptr)->AddSelection()->SetPos(100, 300);
    c = tl->Container();
    c->AltKeyDown = [] { return false; };
  }
  void TearDown() override {
    tl.reset();
    delete ruler;
  }
  // The list is whole: indexes in order, each group followed by its tracks.
  void ExpectConsistent() {
    for (int g = 0; g < c->ItemCount(); ++g) {
      EXPECT_EQ(c->Item(g)->GlobalIndex, g);
      if (auto* grp = dynamic_cast<TOrbLineGroup3*>(c->Item(g)))
        for (int k = 1; k <= grp->LineCount; ++k) EXPECT_EQ(static_cast<TOrbLine3*>(c->Item(g + k))->Group, grp);
    }
  }
  std::unique_ptr<TOrbTimeLine3> tl;
  TOrbScaleSlider3* ruler = nullptr;
  TOrbLineGroup3* group = nullptr;
  TOrbLineContainer3* c = nullptr;
};

TEST_F(HandlerFrees, GroupFreedWhileItIsAskedToCollapse) {
  for (bool withLines : {false, true}) {
    SCOPED_TRACE(withLines);
    if (withLines) {
      TearDown();
      SetUp();
    }
    tl->OnGroupExpanding = [&](TObject*, TOrbLineGroup3* g, bool, bool&) { tl->DeleteGroup(g, withLines); };
    c->CollapseExpand(group->GlobalIndex, false);
    EXPECT_EQ(tl->GetGroupCount(), 0);
    EXPECT_EQ(tl->GetLineCount(), withLines ? 1 : 3);
    ExpectConsistent();
  }
}

TEST_F(HandlerFrees, GroupFreedWhenItHasCollapsed) {
  tl->OnGroupExpand = [&](TObject*, TOrbLineGroup3* g, bool) { tl->DeleteGroup(g, true); };
  c->CollapseExpand(group->GlobalIndex, false);
  EXPECT_EQ(tl->GetItemCount(), 1);
  ExpectConsistent();
}

// A click on the group's button collapses it through the group itself.
TEST_F(HandlerFrees, GroupFreedFromItsButtonClick) {
  tl->OnGroupExpanding = [&](TObject*, TOrbLineGroup3* g, bool, bool&) { tl->DeleteGroup(g, false); };
  Picture(*tl);  // the button is placed when the group is painted
  const TRect b = group->ButtonRect;
  const int x = group->DrawRect.Left + b.Left + b.Width() / 2, y = group->DrawRect.Top + b.Top + b.Height() / 2;
  ASSERT_EQ(c->HitTest(x, y, group->GlobalIndex), 5);
  Press(*c, x, y);
  Release(*c, x, y);
  EXPECT_EQ(tl->GetGroupCount(), 0);
  ExpectConsistent();
  group = nullptr;
}

// A resize of a row whose handler frees that row ends the resize.
TEST_F(HandlerFrees, RowFreedWhileItIsResized) {
  TOrbLine3* c3 = tl->GetLines(2);
  tl->OnLineResizeing = [&](TObject*, TOrbBaseLine3* row, long&) {
    if (auto* t = dynamic_cast<TOrbLine3*>(row)) tl->DeleteLine(t);
  };
  const int x = 300, y = c3->DrawRect.Bottom - 2;
  ASSERT_EQ(c->HitTest(x, y, c3->GlobalIndex), 7);
  Hover(*c, x, y);
  Press(*c, x, y);
  Move(*c, x, y + 20);
  Move(*c, x, y + 30);
  Release(*c, x, y + 30);
  EXPECT_EQ(tl->GetLineCount(), 2);
  ExpectConsistent();
}

// A press and a drag on a clip's left or right edge whose changing handler frees
// the clip, or its track: the press ends there and the rest stays whole.
TEST_F(HandlerFrees, ClipOrTrackFreedWhileTheClipIsChanging) {
  for (bool track : {false, true})
    for (int at : {0, 1, 199, 200}) {
      SCOPED_TRACE(testing::Message() << "track " << track << " at " << at);
      TearDown();
      SetUp();
      TOrbLine3* t = tl->GetLines(2);
      bool ran = false;
      tl->OnSelectionChangeing = [&, track](TObject*, TOrbTLSelChanging, TOrbLine3* l, TOrbSelection3* clip, double&,
                                            double&, double&, double&) {
        ran = true;
        if (track) tl->DeleteLine(l);
        else l->DeleteSelection(clip->Index);
        tl->OnSelectionChangeing = nullptr;
      };
      const int x = tl->HeadWidth() + 100 + at, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
      Hover(*c, x, y);
      Press(*c, x, y);
      Move(*c, x + 30, y);
      Move(*c, x + 40, y + 5);
      Release(*c, x + 40, y + 5);
      ExpectConsistent();
      EXPECT_TRUE(ran);
      EXPECT_EQ(tl->GetLineCount(), track ? 2 : 3);
      if (!track) {
        EXPECT_EQ(t->GetSelectionCount(), 0);
      }
    }
}

// A track whose height the program sets, freed by the resize handler.
TEST_F(HandlerFrees, TrackFreedWhenItsHeightIsSet) {
  tl->OnLineResize = [&](TObject*, TOrbBaseLine3* row, long) {
    if (auto* t = dynamic_cast<TOrbLine3*>(row)) tl->DeleteLine(t);
  };
  tl->GetLines(2)->SetHeight(90);
  EXPECT_EQ(tl->GetLineCount(), 2);
  ExpectConsistent();
}

// Selecting a clip selects its track first; a handler of the track's selection frees the track
// (and the clip with it).
TEST_F(HandlerFrees, TrackFreedWhileItsClipIsSelected) {
  TOrbLine3* t = tl->GetLines(2);
  tl->OnSelectItem = [&](TObject*, TOrbDrawItem3* item) {
    if (item == t) tl->DeleteLine(t);
  };
  int downs = 0;
  TOrbDrawItem3* told = reinterpret_cast<TOrbDrawItem3*>(1);
  tl->OnMouseDown = [&](TObject*, vcl::TMouseButton, vcl::TShiftState, int, int, TOrbDrawItem3* item) {
    ++downs;
    told = item;
  };
  const int x = tl->HeadWidth() + 200, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
  Hover(*c, x, y);
  Press(*c, x, y);
  Release(*c, x, y);
  EXPECT_EQ(tl->GetLineCount(), 2);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(told, nullptr);  // the item that went is not handed on
  ExpectConsistent();
}

// The container's guide marks for a changing clip edge are not made from a clip the handler freed.
TEST_F(HandlerFrees, ClipFreedByTheContainersChangingRelay) {
  TOrbLine3* t = tl->GetLines(2);
  TOrbSelection3* clip = t->GetSelection(0);
  tl->OnSelectionChangeing = [&](TObject*, TOrbTLSelChanging, TOrbLine3* l, TOrbSelection3* s, double&, double&,
                                 double&, double&) { l->DeleteSelection(s->Index); };
  double a = 100, b = 300, fi = 10, fo = 10;
  ASSERT_TRUE(t->OnSelectionChangeing);  // the container's relay
  t->OnSelectionChangeing(tl.get(), 3, t, clip, a, b, fi, fo);
  EXPECT_EQ(t->GetSelectionCount(), 0);
  EXPECT_EQ(c->Markers.Count(), 0);
}

// A press and a drag on a clip's edge add a point to each of its envelopes, and the release
// takes the spare points out again; a handler of those point events frees the clip or its track.
TEST_F(HandlerFrees, ClipOrTrackFreedByAnEnvelopePointEventOfAnEdgeDrag) {
  enum Event { kAdd, kDelete, kChange };
  for (Event ev : {kAdd, kDelete, kChange})
    for (int at : {1, 199})
      for (bool track : {false, true}) {
        SCOPED_TRACE(testing::Message() << "event " << ev << " at " << at << " track " << track);
        TearDown();
        SetUp();
        TOrbLine3* t = tl->GetLines(2);
        t->GetSelection(0)->AddEnvelope(etPolyLine, 0, 0);
        bool ran = false;
        auto free = [&](TObject*, TOrbLine3* l, TOrbSelection3* clip, TOrbEnvelope3*, int) {
          if (ran) return;
          ran = true;
          if (track) tl->DeleteLine(l);
          else l->DeleteSelection(clip->Index);
        };
        (ev == kAdd ? tl->OnAddEnvelopePoint : ev == kDelete ? tl->OnDeleteEnvelopePoint : tl->OnChangeEnvelopePoint) =
            free;
        const int x = tl->HeadWidth() + 100 + at, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
        Hover(*c, x, y);
        Press(*c, x, y);
        Move(*c, x + (at == 1 ? 30 : -30), y);
        Release(*c, x + (at == 1 ? 30 : -30), y);
        ExpectConsistent();
        EXPECT_TRUE(ran);
        EXPECT_EQ(tl->GetLineCount(), track ? 2 : 3);
        if (!track) {
          EXPECT_EQ(t->GetSelectionCount(), 0);
        }
      }
}

// A drag of an envelope's point: dragged out of the clip it is deleted, at the release the
// changed point is told of; a handler of either frees the clip or its track.
TEST_F(HandlerFrees, ClipOrTrackFreedWhileAnEnvelopePointIsDragged) {
  for (bool out : {true, false})
    for (bool track : {false, true}) {
      SCOPED_TRACE(testing::Message() << "out " << out << " track " << track);
      TearDown();
      SetUp();
      TOrbLine3* t = tl->GetLines(2);
      TOrbSelection3* clip = t->GetSelection(0);
      TOrbEnvelope3* env = clip->AddEnvelope(etPolyLine, 0.5, 0.5);
      env->AddPoint(100, 0.5);
      bool ran = false;
      auto free = [&](TObject*, TOrbLine3* l, TOrbSelection3* s, TOrbEnvelope3*, int) {
        if (ran) return;
        ran = true;
        if (track) tl->DeleteLine(l);
        else l->DeleteSelection(s->Index);
      };
      (out ? tl->OnDeleteEnvelopePoint : tl->OnChangeEnvelopePoint) = free;
      const int hw = tl->HeadWidth();
      const int lx = clip->PaintRect.Left + env->DrawRect().Left + 100,
                ly = clip->PaintRect.Top + Trunc(env->EnvelopeToPoint(0.5));
      ASSERT_EQ(clip->HitTest({lx, ly}), 2003);
      const int x = hw + lx, y = t->DrawRect.Top + ly;
      Hover(*c, x, y);
      Press(*c, x, y);
      Move(*c, x + 2, out ? y + 300 : y + 3);
      Move(*c, x + 4, out ? y + 310 : y + 4);
      Release(*c, x + 4, out ? y + 310 : y + 4);
      ExpectConsistent();
      EXPECT_TRUE(ran);
      EXPECT_EQ(tl->GetLineCount(), track ? 2 : 3);
      if (!track) {
        EXPECT_EQ(t->GetSelectionCount(), 0);
      }
    }
}

// A drag of a clip whose handler of the drag's start or of its moves frees the clip or its
// track: the drag ends there.
TEST_F(HandlerFrees, ClipOrTrackFreedWhileTheClipIsDragged) {
  for (bool atStart : {true, false})
    for (bool track : {false, true}) {
      SCOPED_TRACE(testing::Message() << "at start " << atStart << " track " << track);
      TearDown();
      SetUp();
      TOrbLine3* t = tl->GetLines(2);
      bool ran = false;
      auto free = [&](TOrbSelection3* clip) {
        if (ran) return;
        ran = true;
        if (track) tl->DeleteLine(clip->Track());
        else clip->Track()->DeleteSelection(clip->Index);
      };
      if (atStart) tl->OnStartSelDrag = [&](TObject*, TOrbLine3*, TOrbSelection3* s, bool&) { free(s); };
      else tl->OnMoveSelDrag = [&](TObject*, TOrbSelection3* s, TOrbLine3*, double&, double&, bool&) { free(s); };
      const int x = tl->HeadWidth() + 200, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
      Hover(*c, x, y);
      Press(*c, x, y);
      Move(*c, x + 20, y);
      Move(*c, x + 40, y + 2);
      Move(*c, x + 60, y + 4);
      Release(*c, x + 60, y + 4);
      ExpectConsistent();
      EXPECT_TRUE(ran);
      EXPECT_EQ(tl->GetLineCount(), track ? 2 : 3);
      if (!track) {
        EXPECT_EQ(t->GetSelectionCount(), 0);
      }
    }
}

// A double click on a track's head selects the track; a handler of that selection frees it, and
// the double click is then told of no item.
TEST_F(HandlerFrees, TrackFreedWhenADoubleClickSelectsIt) {
  TOrbLine3* t = tl->GetLines(2);
  tl->OnSelectItem = [&](TObject*, TOrbDrawItem3* item) {
    if (item == t) tl->DeleteLine(t);
  };
  int clicks = 0;
  TOrbDrawItem3* told = reinterpret_cast<TOrbDrawItem3*>(1);
  tl->OnDblClick = [&](TObject*, TOrbDrawItem3* item, int) {
    ++clicks;
    told = item;
  };
  const int x = tl->HeadWidth() / 2, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
  QCursor::setPos(c->mapToGlobal(QPoint(x, y)));
  ASSERT_EQ(c->mapFromGlobal(QCursor::pos()), QPoint(x, y));
  ASSERT_EQ(c->HitTest(x, y, t->GlobalIndex), 2);
  Send(*c, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton);
  EXPECT_EQ(tl->GetLineCount(), 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(told, nullptr);
  ExpectConsistent();
}

// A clip dropped on another track selects that track; a handler of the selection frees the new
// track, the clip or the track the clip came from.
TEST_F(HandlerFrees, TrackOrClipFreedWhenADroppedClipSelectsItsNewTrack) {
  enum Frees { kTarget, kClip, kOld };
  for (Frees what : {kTarget, kClip, kOld}) {
    SCOPED_TRACE(what);
    TearDown();
    SetUp();
    TOrbLine3* from = tl->GetLines(2);
    TOrbLine3* to = tl->GetLines(1);
    to->DeleteSelection(0);
    TOrbSelection3* clip = from->GetSelection(0);
    bool armed = false, ran = false;
    tl->OnSelectItem = [&](TObject*, TOrbDrawItem3* item) {
      if (!armed || ran || item != to) return;
      ran = true;
      if (what == kTarget) tl->DeleteLine(to);
      else if (what == kClip) to->DeleteSelection(clip->Index);
      else tl->DeleteLine(from);
    };
    int drops = 0;
    tl->OnEndSelDrag = [&](TObject*, TOrbLine3*, TOrbSelection3*, TOrbLine3*) { ++drops; };
    const int x = tl->HeadWidth() + 200, y = from->DrawRect.Top + from->DrawRect.Height() / 2;
    const int y2 = to->DrawRect.Top + to->DrawRect.Height() / 2;
    Hover(*c, x, y);
    Press(*c, x, y);
    Move(*c, x + 5, y);
    Move(*c, x + 10, (y + y2) / 2);
    Move(*c, x + 10, y2);
    armed = true;
    Release(*c, x + 10, y2);
    EXPECT_TRUE(ran);
    EXPECT_EQ(drops, 0);  // the drop ended when its track or clip went
    EXPECT_EQ(tl->GetLineCount(), what == kClip ? 3 : 2);
    ExpectConsistent();
  }
}

// A draw handler, before or after the item painted, that frees the track it paints (for a clip,
// the clip's track; for the group, the group with its tracks): the paint goes on with the rest.
TEST_F(HandlerFrees, TrackFreedByADrawHandler) {
  enum What { kTrack, kClip, kGroup };
  for (bool before : {true, false})
    for (What what : {kTrack, kClip, kGroup}) {
      SCOPED_TRACE(testing::Message() << "before " << before << " what " << what);
      TearDown();
      SetUp();
      int freed = 0;
      auto maybeFree = [&, what](TOrbDrawItem3* item) {
        if (freed) return;
        if (what == kGroup) {
          if (auto* g = dynamic_cast<TOrbLineGroup3*>(item)) ++freed, tl->DeleteGroup(g, true);
        } else if (what == kClip) {
          if (auto* clip = dynamic_cast<TOrbSelection3*>(item))
            ++freed, tl->DeleteLine(static_cast<TOrbLine3*>(clip->ParentItem));
        } else if (auto* t = dynamic_cast<TOrbLine3*>(item)) {
          ++freed, tl->DeleteLine(t);
        }
      };
      if (before) tl->OnBeginDraw = [&](TObject*, TOrbDrawItem3* item, vcl::TCanvas*, TRect, bool&) { maybeFree(item); };
      else tl->OnEndDraw = [&](TObject*, TOrbDrawItem3* item, vcl::TCanvas*, TRect) { maybeFree(item); };
      Picture(*tl);
      Picture(*tl);
      EXPECT_EQ(freed, 1);
      EXPECT_EQ(tl->GetLineCount(), what == kGroup ? 1 : 2);
      ExpectConsistent();
    }
}

// An OnBeginDraw handler that clears Accept paints the item itself: OnEndDraw is not raised for it.
TEST_F(HandlerFrees, ClearedAcceptStopsEndDraw) {
  std::vector<TOrbDrawItem3*> ended;
  TOrbLine3* refused = tl->GetLines(2);
  tl->OnBeginDraw = [&](TObject*, TOrbDrawItem3* item, vcl::TCanvas*, TRect, bool& accept) {
    if (item == refused) accept = false;
  };
  tl->OnEndDraw = [&](TObject*, TOrbDrawItem3* item, vcl::TCanvas*, TRect) { ended.push_back(item); };
  Picture(*tl);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), refused), 0);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), tl->GetLines(1)), 1);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), group), 1);
}

// A clip's edge dragged by the mouse (the container draws the move rectangle, the track asks the
// changing handler at each move): the handler frees the clip or its track at the first move.
TEST_F(HandlerFrees, ClipOrTrackFreedByTheChangingHandlerOfAnEdgeMove) {
  for (bool track : {false, true})
    for (int at : {0, 200}) {
      SCOPED_TRACE(testing::Message() << "track " << track << " at " << at);
      TearDown();
      SetUp();
      TOrbLine3* t = tl->GetLines(2);
      bool armed = false;
      int freed = 0;
      tl->OnSelectionChangeing = [&, track](TObject*, TOrbTLSelChanging, TOrbLine3* l, TOrbSelection3* clip, double&,
                                            double&, double&, double&) {
        if (!armed || freed) return;
        ++freed;
        if (track) tl->DeleteLine(l);
        else l->DeleteSelection(clip->Index);
      };
      const int x = tl->HeadWidth() + 100 + at, y = t->DrawRect.Top + t->DrawRect.Height() / 2;
      Hover(*c, x, y);
      Press(*c, x, y);
      armed = true;
      Move(*c, x - 30, y);
      Move(*c, x - 40, y);
      Release(*c, x - 40, y);
      Picture(*tl);
      EXPECT_EQ(freed, 1);
      ExpectConsistent();
      EXPECT_EQ(tl->GetLineCount(), track ? 2 : 3);
      if (!track) EXPECT_EQ(t->GetSelectionCount(), 0);
    }
}

}  // namespace
