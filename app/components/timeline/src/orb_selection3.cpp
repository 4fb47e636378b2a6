/*
 * Keeps a clip's time span, fades and envelopes in step with its pixel rectangles, and handles its
 * mouse input and painting. Times are the master values: SetViewRect stores them and derives
 * DrawRect, while SetDrawRect can turn moved edges back into times and then lays out the
 * envelopes. MouseState says which drag is running and PendingChange which change EndChange must
 * still report. During a change OnSelectionChangeing may adjust the proposed values, and
 * OnSelectionChange is told at the end. A handler may free the clip, so callers watch life_ and
 * touch no member once it has expired.
 */
#include <algorithm>
#include <cmath>

#include "timeline/orb_cursors.h"
#include "timeline/orb_timeline_items.h"

namespace orb::tl {

TOrbSelection3::TOrbSelection3() {
  Font.reset();  // a clip paints with its track's font until SetFont gives it its own
  // Width and height are both zero here, so the first rectangle of real size takes the resizing
  // branch of SetDrawRect.
  DrawRect = {0, -1, 0, -1};
  PaintRect = DrawRect;
  Kind = 2;
  SkinName = QStringLiteral("OrbSelection");
}

TOrbSelection3::~TOrbSelection3() { ClearEnvelope(); }

// The cast is unchecked: ParentItem must be a TOrbLine3 or null, and callers test for null.
TOrbLine3* TOrbSelection3::Track() const { return static_cast<TOrbLine3*>(ParentItem); }

// ---- Time values ---------------------------------------------------------------------------------------

void TOrbSelection3::SetStartPos(double s) {
  if (s == StartPos) return;
  SetViewRect(s, EndPos, true);
  RedrawMe();
}

void TOrbSelection3::SetEndPos(double e) {
  if (e == EndPos) return;
  SetViewRect(StartPos, e, true);
  RedrawMe();
}

void TOrbSelection3::SetPos(double s, double e) {
  if (s == StartPos && e == EndPos) return;
  SetViewRect(s, e, true);
  RedrawMe();
}

// Keeps the length: a clip from 2 to 5 moved to 10 ends at 13.
void TOrbSelection3::Move(double s) {
  SetViewRect(s, s + (EndPos - StartPos), true);
  RedrawMe();
}

// A value out of range is ignored, not clamped: a clip 10 long with a fade-out of 3 takes a
// fade-in from 0 to 7.
void TOrbSelection3::SetFadeIn(double v) {
  if (!(v >= 0 && v <= EndPos - StartPos - FadeOut) || v == FadeIn) return;  // NaN too
  FadeIn = v;
  // The pixel length is kept for hit testing and drawing, and Zoom works it out again when the
  // scale changes. Without Param one time unit counts as one pixel.
  FadeInPx = Trunc(Param ? Param->Get(ipDPosToDPixel, v) : v);
  RedrawMe();
}

void TOrbSelection3::SetFadeOut(double v) {
  if (!(v >= 0 && v <= EndPos - StartPos - FadeIn) || v == FadeOut) return;  // NaN too
  FadeOut = v;
  FadeOutPx = Trunc(Param ? Param->Get(ipDPosToDPixel, v) : v);
  RedrawMe();
}

// A fade handle dragged to px pixels from its edge: clamped to the room the other fade leaves,
// offered to the changing handler (kind 3 or 4) and applied unless the handler set that fade.
void TOrbSelection3::SetFadeFromScr(bool fadeIn, int px) {
  const int otherPx = fadeIn ? FadeOutPx : FadeInPx;
  // With Width 100 and the other fade at 30 pixels, a drag to 90 stops at 70.
  px = px < 0 ? 0 : std::min(px, Width - otherPx);
  // Staying on the same pixel leaves the exact time alone instead of replacing it with one
  // converted from a whole pixel.
  if (px == (fadeIn ? FadeInPx : FadeOutPx)) return;
  double v = Param ? Param->Get(ipDPixelToDPos, px) : px;
  double s = StartPos, e = EndPos, fi = fadeIn ? v : FadeIn, fo = fadeIn ? FadeOut : v;
  const int bits = SendSelectionChanging(fadeIn ? 3 : 4, s, e, fi, fo, fadeIn ? 1 : 2);
  if (bits < 0) return;
  // The handler worked on copies, so fi and fo still hold the proposed values; setting them here
  // after it chose its own would overwrite its choice.
  if (!(bits & (fadeIn ? 1 : 2))) fadeIn ? SetFadeIn(fi) : SetFadeOut(fo);
  PendingChange = fadeIn ? 3 : 4;
}

void TOrbSelection3::SerFadeEnabled(bool v) {
  if (v == FadeEnabled) return;
  FadeEnabled = v;
  RedrawMe();
}

// Returns -1 if the clip was freed, otherwise a sum of 1 (fade-in changed by the handler), 2
// (fade-out changed) and 4 (span changed). Changed fades are already stored on return.
int TOrbSelection3::SendSelectionChanging(TOrbTLSelChanging type, double& s, double& e, double& fin, double& fout,
                                          int) {
  if (!OnSelectionChangeing) return 0;
  double ls = s, le = e, lfi = fin, lfo = fout;
  // Held locally so that the test after the call reads nothing from a clip that may be gone.
  const std::weak_ptr<char> alive = life_;
  OnSelectionChangeing(Param ? Param->Sender : nullptr, type, Track(), this, ls, le, lfi, lfo);
  if (alive.expired()) return -1;  // the handler freed the clip
  int bits = 0;
  if (!Near(lfi, fin)) {
    SetFadeIn(lfi);
    bits |= 1;
  }
  if (!Near(lfo, fout)) {
    SetFadeOut(lfo);
    bits |= 2;
  }
  if (Near(ls, s) && Near(le, e)) return bits;
  bits |= 4;
  // For these types an adjusted span goes back through s and e, and SetViewRect carries on with
  // it. For other types nobody applies it afterwards, so it is applied here.
  if (type == 1 || type == 2) {
    s = ls;
    e = le;
  } else {
    // The handler is taken out while SetViewRect runs; during a drag that call would otherwise ask
    // it again from within its own answer.
    auto saved = std::move(OnSelectionChangeing);
    OnSelectionChangeing = nullptr;
    SetViewRect(ls, le, true);
    OnSelectionChangeing = std::move(saved);
  }
  return bits;
}

void TOrbSelection3::SetViewRect(double s, double e, bool redraw) {
  // Times are finite: an infinity would make the length inf - inf (NaN) at the next move, and a
  // NaN end a rectangle and an envelope width of no meaning.
  if (!std::isfinite(s) || !std::isfinite(e)) return;
  if (Near(s, StartPos) && Near(e, EndPos)) return;
  // An idle change gets 6, which EndChange does not report. Otherwise a changed start gives 1,
  // even if the end moved too, and an end moved alone gives 2.
  PendingChange = MouseState == 0 ? 6 : s != StartPos ? 1 : 2;
  // The handler is asked only during a left-button drag. External changes run with MouseState -1
  // and announce themselves in BeginExternChange.
  if (MouseState > 0 && MouseState != 5 && OnSelectionChangeing && (s != StartPos || e != EndPos)) {
    double fi = FadeIn, fo = FadeOut;
    const int bits = SendSelectionChanging(PendingChange, s, e, fi, fo, 1);
    if (bits < 0) return;
    if (!std::isfinite(s) || !std::isfinite(e)) return;  // the handler's answer, refused likewise
    // The caller's rectangle no longer matches the adjusted span, so DrawRect has to be derived
    // again even if no redraw was asked for.
    if (bits & 4) redraw = true;
  }
  const double oldLen = EndPos - StartPos, len = e - s;
  // A resize may not squeeze the fades, so the moved edge gives way. With fades 2 and 3 and the
  // end at 10, a start dragged to 8 becomes 5; with the start at 0, an end dragged to 4 becomes 5.
  if (std::fabs(len - oldLen) > 0.0001 && len < FadeIn + FadeOut) {
    if (s != StartPos) s = std::min(s, e - FadeIn - FadeOut);
    else if (e != EndPos) e = std::max(e, s + FadeIn + FadeOut);
  }
  StartPos = s;
  EndPos = e;
  // Holds for every path, plain moves included: the span is never shorter than both fades, and
  // without fades the start cannot pass the end.
  if (EndPos - FadeIn - FadeOut < StartPos) StartPos = EndPos - FadeIn - FadeOut;
  if (redraw) {
    TRect r = DrawRect;
    r.Left = Pixel(StartPos);
    r.Right = Pixel(EndPos);
    // With changePos false the rounded pixels are not converted back, so the times just stored
    // stay exact.
    SetDrawRect(r, false);
  }
}

void TOrbSelection3::SetDrawRect(const TRect& r, bool changePos) {
  if (r == DrawRect) return;
  int mode = 0;
  if (r.Width() == DrawRect.Width() && r.Height() == DrawRect.Height()) {
    // Same size means a plain move: the track repaints, but the clip's picture can be reused.
    if (Track()) Track()->FullRepaint();
  } else {
    NeedRedraw = true;
    if (Track()) Track()->FullRepaint();
    if (r.Height() != DrawRect.Height()) DropSkinCache();
    // -1 means the right edge stayed, 1 that the width changed with the right edge moving, 0 a
    // plain move. A change of height alone also yields -1 here, and is reset to 0 below when the
    // times turn out unchanged.
    mode = r.Right == DrawRect.Right ? -1 : (r.Width() != DrawRect.Width() ? 1 : 0);
    Height = r.Height();
    Width = r.Width();
  }
  if (!Picture.isNull() && Picture.width() != Width) NeedRedraw = true;
  double ns = StartPos, ne = EndPos;
  if (changePos) {
    // Only an edge that moved is converted, so the other keeps its exact time instead of drifting
    // by pixel rounding.
    if (r.Left != DrawRect.Left) ns = Param ? Param->Get(ipPixelToPos, r.Left) : r.Left;
    if (r.Right != DrawRect.Right) ne = Param ? Param->Get(ipPixelToPos, r.Right) : r.Right;
  }
  // Stored before SetViewRect is called below, because an adjusted span makes that call re-enter
  // this method and compare against DrawRect.
  DrawRect = r;
  const TRect oldPaint = PaintRect;
  // PaintRect is the part of DrawRect inside the view: with ViewRight 200, a clip from -50 to 300
  // paints 0 to 200. A ViewRight of 0 switches the right limit off.
  PaintRect = r;
  ViewRight = Param ? Param->Get(ipPosToPixel, Param->Get(ipScalePos, 1.0)) : 0;
  if (PaintRect.Left < 0) PaintRect.Left = 0;
  if (ViewRight > 0 && PaintRect.Right > Trunc(ViewRight)) PaintRect.Right = Trunc(ViewRight);
  // A clip cut off by the view shows another part of itself when its visible range shifts, so the
  // picture must be drawn anew. A clip wholly in view just moves.
  if (PaintRect != oldPaint && PaintRect != DrawRect) NeedRedraw = true;
  // A cache wider than needed is normally kept, since DrawItem can crop or scale it; one that is
  // too narrow is dropped.
  if (PaintRect.Width() != oldPaint.Width() && !SkinCache.isNull() &&
      ((Param && Param->FitSkinCacheToWidth) || SkinCache.width() < PaintRect.Width()))
    DropSkinCache();
  if (!changePos || (Near(ns, StartPos) && Near(ne, EndPos))) mode = 0;
  if (changePos) SetViewRect(ns, ne, false);
  SetEnvelopeRect(mode);
}

void TOrbSelection3::Zoom() {
  // Pixels are recomputed from unchanged times, so repeated zooming adds no error to them.
  const int l = Pixel(StartPos), r = Pixel(EndPos);
  // Each edge becomes a whole pixel on its own, so scrolling alone can alter the width by one;
  // that is not treated as a zoom.
  if (std::abs((r - l) - Width) > 1)
    for (auto& e : Envelopes) e->Zoom();
  const TRect oldPaint = PaintRect;
  Zooming = true;
  SetDrawRect({l, DrawRect.Top, r, DrawRect.Bottom}, false);
  if ((PaintRect.Left != oldPaint.Left || PaintRect.Right != oldPaint.Right) && IsVisible() &&
      (PaintRect.Left != DrawRect.Left || PaintRect.Right != DrawRect.Right))
    NeedRedraw = true;
  Zooming = false;
  FadeInPx = Trunc(Param ? Param->Get(ipDPosToDPixel, FadeIn) : FadeIn);
  FadeOutPx = Trunc(Param ? Param->Get(ipDPosToDPixel, FadeOut) : FadeOut);
  if (NeedRedraw && Track()) Track()->NeedRedraw = true;
}

void TOrbSelection3::SetEnvelopeRect(int mode) {
  // Envelopes use coordinates relative to PaintRect. With DrawRect.Left -50, PaintRect.Left 0 and
  // Width 300 the rectangle runs from -50 to 250, so a cut-off clip keeps its envelope at full
  // length.
  TRect r{DrawRect.Left - PaintRect.Left, 0, Width - (PaintRect.Left - DrawRect.Left), Height};
  for (auto& e : Envelopes) {
    // During a drag or an external change this bracket is left out; BeginExternChange and
    // EndExternChange already put it around the whole operation.
    if (MouseState == 0 && mode != 0 && !Zooming) e->BeginExternChange(mode == 1);
    e->SetDrawRect(r);
    if (MouseState == 0 && mode != 0 && !Zooming) e->EndExternChange();
    // Each further envelope gets a rectangle taller by the point radius at both ends: after a
    // radius of 4 the next runs from -4 to Height + 4.
    r.Top -= e->PointRadius();
    r.Bottom += e->PointRadius();
  }
}

// ---- External change -------------------------------------------------------------------------------------

void TOrbSelection3::BeginExternChange(bool resize) {
  // Neither idle (0) nor a mouse drag (above 0): SetViewRect then records a change for EndChange
  // but does not ask the handler at each step.
  MouseState = -1;
  double fi = FadeIn, fo = FadeOut;
  if (SendSelectionChanging(0, StartPos, EndPos, fi, fo, 1) < 0) return;
  // An envelope's added point reaches OnAddEnvelopePoint, whose handler may free this clip.
  const std::weak_ptr<char> alive = life_;
  for (size_t i = 0; i < Envelopes.size(); ++i) {
    Envelopes[i]->BeginExternChange(resize);
    if (alive.expired()) return;
  }
  fi = FadeIn;
  fo = FadeOut;
  SendSelectionChanging(resize ? 2 : 1, StartPos, EndPos, fi, fo, 1);
}

bool TOrbSelection3::EndChange() {
  // 0 and 6 mean there is nothing to report.
  if (PendingChange != 0 && PendingChange != 6) {
    if (OnSelectionChange) {
      const std::weak_ptr<char> alive = life_;
      OnSelectionChange(Param ? Param->Sender : nullptr, PendingChange, Track(), this, StartPos, EndPos, FadeIn, FadeOut);
      if (alive.expired()) return false;  // the handler deleted the clip
    }
    // Reset so that a second EndChange without a new change stays silent.
    PendingChange = 6;
  }
  return true;
}

void TOrbSelection3::EndExternChange() {
  // Must be cleared before EndChange, since the clip may not exist after it.
  MouseState = 0;
  if (!EndChange()) return;
  // The envelopes' point events may reach a handler that frees this clip.
  const std::weak_ptr<char> alive = life_;
  for (size_t i = 0; i < Envelopes.size(); ++i) {
    Envelopes[i]->EndExternChange();
    if (alive.expired()) return;
  }
  double s = StartPos, en = EndPos, fi = FadeIn, fo = FadeOut;
  SendSelectionChanging(5, s, en, fi, fo, 1);
}

// ---- Envelopes ---------------------------------------------------------------------------------------------

void TOrbSelection3::SetEvent(TOrbEnvelope3* env) {
  env->Param = Param;
  env->OnRedraw = [this](TObject*) { RedrawMe(); };
  // Takes a pointer to the event member rather than its value, so the handler is looked up when
  // the event fires and one assigned later still works. The lambdas capture this, so an envelope
  // must not fire events after the clip is gone.
  auto forward = [this](TOrbEnvPointEvent TOrbSelection3::*ev) {
    return [this, ev](TObject*, TOrbLine3*, TOrbSelection3*, TOrbEnvelope3* e, int i) {
      if (this->*ev) (this->*ev)(Param ? Param->Sender : nullptr, Track(), this, e, i);
    };
  };
  env->OnAddPoint = forward(&TOrbSelection3::OnAddEnvelopePoint);
  env->OnDeletePoint = forward(&TOrbSelection3::OnDeleteEnvelopePoint);
  env->OnChangePoint = forward(&TOrbSelection3::OnChangeEnvelopePoint);
  if (Param) env->SetBounds(Param->EnvelopeBorderInPixel, Param->TopEnvelopeBorder, Param->BottomEnvelopeBorder);
}

void TOrbSelection3::SetEvents() {
  for (auto& e : Envelopes) SetEvent(e.get());
}

// Envelope times count from the clip's start, so the two first points lie at 0 and at the clip's
// length. The clip owns the envelope; the returned pointer is only borrowed.
TOrbEnvelope3* TOrbSelection3::AddEnvelope(TOrbTLEnvelopeType type, double startValue, double endValue) {
  auto env = std::make_unique<TOrbEnvelope3>(type);
  TOrbEnvelope3* e = env.get();
  SetEvent(e);
  e->AddPoint(0, startValue);
  e->AddPoint(EndPos - StartPos, endValue);
  Envelopes.push_back(std::move(env));
  SetEnvelopeRect(0);
  SetActiveEnvelopeIndex(GetEnvelopeCount() - 1);
  return e;
}

void TOrbSelection3::DeleteEnvelope(int i) {
  if (i < 0 || i >= GetEnvelopeCount()) return;
  // Taken out of the list without being destroyed: the caller may still hold it. The clip keeps
  // it alive until it is destroyed itself, so no pointer to it dangles.
  removed_.push_back(std::move(Envelopes[i]));
  Envelopes.erase(Envelopes.begin() + i);
  if (i == ActiveEnvIndex) {
    // A point or line drag on the deleted envelope ends here, or the next mouse move would go on
    // with a different one.
    if (MouseState == 3 || MouseState == 4) MouseState = 0;
    if (i < GetEnvelopeCount()) {
      // The next envelope has slid into the same index: deleting B from A, B, C leaves index 1,
      // now C.
      ActiveEnvelope = Envelopes[i].get();
    } else if (GetEnvelopeCount() > 0) {
      ActiveEnvIndex = -1;
      // ActiveEnvelope still points to the deleted envelope, and this call deselects it, which
      // relies on removed_ keeping it alive.
      SetActiveEnvelopeIndex(GetEnvelopeCount() - 1);
    } else {
      ActiveEnvIndex = -1;
      ActiveEnvelope = nullptr;
    }
  } else if (i < ActiveEnvIndex) {
    // The active envelope is the same one, only a place lower: with index 2 active, deleting index
    // 0 makes it 1.
    --ActiveEnvIndex;
  }
  RedrawMe();
}

// Unlike DeleteEnvelope this destroys the listed envelopes at once, so pointers to them held by
// callers become invalid.
void TOrbSelection3::ClearEnvelope() {
  while (!Envelopes.empty()) Envelopes.pop_back();
  ActiveEnvelope = nullptr;
  ActiveEnvIndex = -1;
}

TOrbEnvelope3* TOrbSelection3::GetEnvelope(int i) const {
  return i >= 0 && i < GetEnvelopeCount() ? Envelopes[i].get() : nullptr;
}

void TOrbSelection3::SetActiveEnvelopeIndex(int i) {
  if (i == ActiveEnvIndex || i < 0 || i >= GetEnvelopeCount()) return;
  if (ActiveEnvelope) ActiveEnvelope->SetSelected(false);
  ActiveEnvIndex = i;
  ActiveEnvelope = Envelopes[i].get();
  ActiveEnvelope->SetSelected(Selected);
}

// x counts from the clip's full left edge, even when that is scrolled out of view: with
// DrawRect.Left -50 and PaintRect.Left 0, x 120 is tested at 70. On a point a and b both get its
// index, on a line the indexes either side of the spot, and on a miss -1 with a null result.
TOrbEnvelope3* TOrbSelection3::GetEnvelopeByCoordinate(int x, int y, int& a, int& b) {
  a = b = -1;
  const TPoint p{SaturatedAdd(x, DrawRect.Left - PaintRect.Left), y};  // any x, without int overflow
  for (auto& e : Envelopes) {
    const int code = e->HitTest(p);
    if (code == 2003) {
      a = b = e->HitIndex();
      return e.get();
    }
    if (code == 2004) {
      b = e->FindIndex(SaturatedAdd(p.X, -e->DrawRect().Left), false);
      a = b - 1;
      return e.get();
    }
  }
  return nullptr;
}

void TOrbSelection3::SetHeaderWidth(int w) {
  if (w == HeaderWidth) return;
  HeaderWidth = w;
  for (auto& e : Envelopes) e->DrawOffset = 0;
}

// ---- Others ------------------------------------------------------------------------------------------------

vcl::TFont* TOrbSelection3::GetFont() {
  // Created on first use as a copy of the track's font; from then on changes to the track's font
  // no longer reach this clip.
  if (!Font) {
    Font = std::make_unique<vcl::TFont>();
    if (Track() && Track()->Font) *Font = *Track()->Font;
  }
  return Font.get();
}

void TOrbSelection3::SetFont(const vcl::TFont* f) {
  GetFont();
  if (f && f != Font.get()) *Font = *f;
  RedrawMe();
}

void TOrbSelection3::SetSelected(bool v) {
  if (v == Selected) return;
  // Only the active envelope follows the clip's selection.
  if (ActiveEnvelope) ActiveEnvelope->SetSelected(v);
  TOrbDrawItem3::SetSelected(v);
}

void TOrbSelection3::SetEnabled(bool v) {
  if (v == Enabled) return;
  TOrbDrawItem3::SetEnabled(v);
  for (auto& e : Envelopes) e->SetEnabled(v);
}

void TOrbSelection3::GetSkinData() {
  TOrbDrawItem3::GetSkinData();
  for (auto& e : Envelopes) e->GetSkinData();
}

bool TOrbSelection3::IsVisible() {
  TOrbLine3* t = Track();
  return Visible && t && t->IsVisible() && DrawRect.Right > 0 &&
         t->Width - (Param ? Param->HeadWidth : 0) >= PaintRect.Left;
}

TRect TOrbSelection3::GetRectForPaint() {
  TRect r = PaintRect;
  r.Offset(HeaderWidth, 0);
  return r;
}

TRect TOrbSelection3::GetItemRect(bool full) {
  TRect r = full ? DrawRect : PaintRect;
  TOrbLine3* t = Track();
  const int top = OwnerTop();
  if (t) {
    r.Top = t->DrawRect.Top + t->TopMargin + top;
    r.Bottom = t->DrawRect.Bottom - t->BottomMargin + top;
    r.Offset(t->HeadOffset + HeaderWidth, 0);
  }
  return r;
}

// ---- Mouse ---------------------------------------------------------------------------------------------------

int TOrbSelection3::HitTest(TPoint pt, TOrbDrawItem3*) {
  // Results are 1000 for a miss, 2000 for the body, 2001 and 2002 for the fade handles, 2003 for
  // an envelope point and 2004 for its line. MouseDown subtracts 2000 to get MouseState.
  if (!Visible || !PaintRect.Contains(pt)) return 1000;
  const TPoint local{pt.X - PaintRect.Left, pt.Y - PaintRect.Top};
  // Envelopes are tested before the fade handles, so a point lying over a handle wins. HitEnvIndex
  // is meaningful only after a hit on an envelope.
  for (int i = 0; i < GetEnvelopeCount(); ++i) {
    const int c = Envelopes[i]->HitTest(local);
    if (c > 0) {
      HitEnvIndex = i;
      return c;
    }
  }
  if (FadeEnabled) {
    // Each handle reaches five pixels inwards from its fade's end: with the left edge at 100 and a
    // fade-in of 20 it covers 120 to 125.
    const int a = DrawRect.Left + FadeInPx;
    if (pt.X >= a && pt.X <= a + 5) return 2001;
    const int b = DrawRect.Right - FadeOutPx;
    if (pt.X >= b - 5 && pt.X <= b) return 2002;
  }
  return 2000;
}

int TOrbSelection3::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (!Enabled) {
    MouseState = 0;
    return 0;
  }
  if (b == vcl::TMouseButton::mbRight) {
    MouseState = 5;
    return 5;
  }
  MouseState = HitTest({x, y}) - 2000;
  if (MouseState >= 3 && HitEnvIndex != ActiveEnvIndex) {
    if (ActiveEnvelope) ActiveEnvelope->SetSelected(false);
    SetActiveEnvelopeIndex(HitEnvIndex);
    if (ActiveEnvelope) ActiveEnvelope->SetSelected(true);
  }
  // Remembered because MouseState may change below, while the caller gets what was hit.
  const int state = MouseState;
  // MouseAccepted holds the query's answer from the last idle MouseMove; if that refused, no drag
  // starts.
  if (MouseAccepted) {
    const int lx = x - PaintRect.Left, ly = y - PaintRect.Top;
    // A plain press drags the line; with Ctrl a point is added and the drag goes on as a point
    // drag, except for the two types that take no extra points.
    if (state == 4 && ActiveEnvelope && !(s & vcl::ssCtrl)) {
      ActiveEnvelope->StartMoveLine(lx, ly);
    } else if (state == 4 && ActiveEnvelope && ActiveEnvelope->Type() != etConst &&
               ActiveEnvelope->Type() != etLine) {
      MouseState = 3;
      ActiveEnvelope->InternalAddPointByCoordinate(lx, ly);
    } else if (state == 1 || state == 2) {
      double st = StartPos, en = EndPos, fi = FadeIn, fo = FadeOut;
      // Type 0 announces the start of the drag; MouseUp closes it with type 5.
      if (SendSelectionChanging(0, st, en, fi, fo, 1) < 0) return -1;
      st = StartPos, en = EndPos, fi = FadeIn, fo = FadeOut;
      if (SendSelectionChanging(state == 1 ? 3 : 4, st, en, fi, fo, 1) < 0) return -1;
    }
  } else {
    MouseState = 0;
  }
  return state;
}

int TOrbSelection3::MouseMove(vcl::TShiftState, int x, int y, const TOrbTryChangeCursor& query, bool& accept) {
  const int lx = x - PaintRect.Left, ly = y - PaintRect.Top;
  switch (MouseState) {
    case 1: SetFadeInFromScr(x - DrawRect.Left); break;
    case 2: SetFadeOutFromScr(DrawRect.Right - x); break;
    case 3:
      // The point found at the press (or added there with Ctrl) is the one dragged; dragged out
      // it is deleted, and the handler told of that may free this clip.
      if (ActiveEnvelope) {
        const std::weak_ptr<char> alive = life_;
        if (ActiveEnvelope->SetPointValueByCoordinate(ActiveEnvelope->HitIndex(), lx, ly) < 0 && !alive.expired())
          MouseState = 0;
      }
      break;
    case 4:
      if (ActiveEnvelope) {
        if (ActiveEnvelope->Type() == etConst) {
          // Both end points, kept within the envelope's range as any dragged point.
          ActiveEnvelope->SetPointValueByCoordinate(0, 0, ly);
          ActiveEnvelope->SetPointValueByCoordinate(1, GetWidth(), ly);
        } else {
          ActiveEnvelope->MoveLine(lx, ly);
        }
      }
      break;
    case 0: {
      const int code = HitTest({x, y});
      // An untyped pointer to the clip, or to an envelope when value is 7 or 8, so the query's
      // handler must check value before casting it.
      void* object = this;
      int value = 0, cursor = vcl::crDefault;
      switch (code) {
        case 2000: value = 9; cursor = crTLHand; break;
        case 2001: value = 5; cursor = crTLMoveR; break;
        case 2002: value = 6; cursor = crTLMoveL; break;
        case 2003: object = GetEnvelope(HitEnvIndex); value = 8; cursor = crTLMove; break;
        case 2004: object = GetEnvelope(HitEnvIndex); value = 7; cursor = crTLMoveV; break;
        default: SetOwnerCursor(vcl::crDefault); return 0;
      }
      // Preset, so a missing query, or one that leaves accept alone, allows the action.
      accept = true;
      // The query's handler may free this clip (or the whole timeline).
      const std::weak_ptr<char> alive = life_;
      if (query) query(Param ? Param->Sender : nullptr, object, value, accept);
      if (alive.expired()) return -1;
      MouseAccepted = accept;
      SetOwnerCursor(accept ? cursor : vcl::crDefault);
      break;
    }
    default: SetOwnerCursor(vcl::crDefault); break;
  }
  return 0;
}

int TOrbSelection3::MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) {
  if (MouseState == 3 || MouseState == 4) {
    const std::weak_ptr<char> alive = life_;
    SendMouseUpToEnv();
    if (alive.expired()) return 0;  // the handler of the changed points freed the clip
  }
  if (MouseState == 1 || MouseState == 2) {
    double s = StartPos, e = EndPos, fi = FadeIn, fo = FadeOut;
    if (SendSelectionChanging(5, s, e, fi, fo, 1) < 0) return 0;
  }
  // MouseState is cleared only after this, since a freed clip must not be written to.
  if (!EndChange()) return 0;
  MouseState = 0;
  return 0;
}

bool TOrbSelection3::DblClick(TPoint pt) {
  MouseState = 0;
  if (!DrawRect.Contains(pt)) return false;
  if (HitTest(pt) == 2004) {
    if (MouseAccepted && ActiveEnvelope)
      ActiveEnvelope->InternalAddPointByCoordinate(pt.X - PaintRect.Left, pt.Y - PaintRect.Top);
  } else if (Param && Param->OnDblClick) {
    Param->OnDblClick(Param->Sender, this, 0);
  }
  // True means the click fell inside the clip, even if nothing was done with it.
  return true;
}

// ---- Painting ------------------------------------------------------------------------------------------------

void TOrbSelection3::DrawItem(vcl::TBitmap& b) {
  if (!DefaultDraw) return;
  const TRect rc{0, 0, b.Width(), b.Height()};
  TCanvas& c = b.Canvas();
  const auto* s = Skin<orb::TOrbSelectionSkinData>();
  if (!s) {
    FillOpaque(c, rc, Enabled && Selected ? ColorChannelsChange(vcl::clBtnFace, 30) : vcl::clBtnFace);
    DrawFrameRect(c, vcl::clBtnShadow, true, rc);
  } else if (!SkinCache.isNull()) {
    QPainter& p = c.Painter();
    const int pw = PaintRect.Width();
    // A clip cut off on the left shows the right-hand end of its cache: from 300 pixels with 200
    // visible, columns 100 to 299. Otherwise the whole cache is scaled to the width.
    if (DrawRect.Left < PaintRect.Left && SkinCache.width() > pw)
      p.drawImage(QRect(0, 0, pw, rc.Height()), SkinCache, QRect(SkinCache.width() - pw, 0, pw, rc.Height()));
    else
      p.drawImage(QRect(0, 0, rc.Width(), rc.Height()), SkinCache, QRect(0, 0, SkinCache.width(), rc.Height()));
  } else {
    // Disabled takes precedence over selected, and a state without its own skin area falls back to
    // SkinRect.
    const TRect part = !Enabled && !s->DisabledRect.IsEmpty()  ? s->DisabledRect
                       : Selected && !s->ActivedRect.IsEmpty() ? s->ActivedRect
                                                               : s->SkinRect;
    if (part.IsEmpty()) return;
    DrawSkinRect(SkinPicture(s), c, rc, part, s->ClRect, s->LTPoint, s->RTPoint, s->LBPoint, s->RBPoint);
    // Copied before caption and fade lines are drawn, so those stay out of the cache and are
    // painted fresh each time.
    SkinCache = b.Image().copy();
  }
  DrawReadableAlignText(c, Caption, rc, GetFont(), TLTextAlign, SkinColours());
  DrawInternalArea(b, rc);
}

void TOrbSelection3::DrawInternalArea(vcl::TBitmap& b, const TRect& rc) {
  if (!FadeEnabled) return;
  const auto* s = Skin<orb::TOrbSelectionSkinData>();
  TColor color = vcl::clBtnShadow;
  if (s) color = !Enabled ? s->DisabledFadeColor : Selected ? s->SelectFadeColor : s->FadeColor;
  TCanvas& c = b.Canvas();
  // The bitmap begins at PaintRect.Left, so positions are shifted to it: with DrawRect.Left -50,
  // PaintRect.Left 0 and a fade of 80 the line is at 30. A line outside the visible part is
  // skipped.
  const int xi = FadeInPx + DrawRect.Left - PaintRect.Left + rc.Left;
  if (FadeInPx > 0 && xi > rc.Left && xi < rc.Right) FillOpaque(c, {xi, rc.Top, xi + 1, b.Height()}, color);
  const int xo = DrawRect.Right - PaintRect.Left - FadeOutPx - 1 + rc.Left;
  if (FadeOutPx > 0 && xo > rc.Left && xo < rc.Right) FillOpaque(c, {xo, rc.Top, xo + 1, b.Height()}, color);
}

void TOrbSelection3::DrawAfterEvent(vcl::TBitmap& b) {
  if (Envelopes.empty()) return;
  QPainter& p = b.Canvas().Painter();
  for (auto& e : Envelopes) e->Draw(p);
}

void TOrbSelection3::DrawBitmap(vcl::TBitmap& buffer, const TRect& r) {
  TOrbLine3* t = Track();
  if (t && t->Superposition == spInsertIn && Transparency != 1.0f && !Picture.isNull()) {
    QPainter& p = buffer.Canvas().Painter();
    // The painter belongs to the shared buffer; without save and restore the opacity would carry
    // over to whatever is drawn next.
    p.save();
    p.setOpacity(Transparency);
    p.drawImage(r.Left, r.Top, Picture);
    p.restore();
    return;
  }
  TOrbDrawItem3::DrawBitmap(buffer, r);
}

}  // namespace orb::tl
