// The trim bar's hit test, mouse drags, clicks, hover and wheel.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include <QPointer>

#include "multytrim_internal.h"
#include "orb/orb_multytrim.h"

namespace orb {

using namespace multytrim;

namespace {

// Saturates a sum made in 64 bits, so one step past either int32 limit stays at that limit instead
// of wrapping.
int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Far beyond any screen, and far enough inside the ints that the hit test's sums of a few
// handle widths stay ints: points and positions are taken within it.
constexpr int kFarPixels = 1 << 24;
int Within(int p) { return std::clamp(p, -kFarPixels, kFarPixels); }

}  // namespace

// Codes are positive on the upper bar and negative on the lower. The order of the tests is the
// priority: whatever is tested first wins where several things lie under the pointer.
int TOrbMultyTrim::HitTest(int x, int y, int* index) const {
  if (index) *index = -1;
  x = Within(x);
  y = Within(y);
  // The lower bar is tested in the upper bar's band coordinates.
  const bool upper = !showZoom_ || y <= upperBar_.Bottom || y <= markerBottom_;
  // With the lower bar at 60 and the track at 20, y 65 becomes 25, so one set of vertical limits
  // serves both bars.
  const int yy = upper ? y : y - lowerBar_.Top + track_.Top;
  const int sign = upper ? 1 : -1;
  auto xv = [&](int32_t v) { return Within(ValueToPos(v, upper, false, true)); };

  int32_t v = PosToValue(x, y, true);
  // A point past an end counts as one unit inside it: with a maximum of 100, a value of 103
  // becomes 99.
  if (v > maxValue_)
    v = Clamp32(int64_t(maxValue_) - 1);
  else if (v < minValue_)
    v = Clamp32(int64_t(minValue_) + 1);
  // vl and vr are the values ten pixels to either side, kept at least one unit away from v. On a
  // coarse scale where all three would be 50 they become 49 and 51, so the zoom edge tests below
  // still have a window to work with.
  int32_t vl = PosToValue(x - 10, y, true);
  if (vl >= v) vl = Clamp32(int64_t(v) - 1);
  int32_t vr = PosToValue(x + 10, y, true);
  if (vr <= v) vr = Clamp32(int64_t(v) + 1);

  // A boundary handle is picked wherever it is drawn, before the thumb it is drawn over.
  if (showBoundaryThumb_) {
    for (int i = 0; i < Selections.GetCount(); ++i)
      for (bool end : {false, true}) {
        const TRect r = BoundaryHandleRect(i, end, upper);
        if (r.IsEmpty() || x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) continue;
        if (index) *index = i;
        return sign * (end ? htEnd : htStart);
      }
  }

  if (showThumb_ && yy >= thumbTop_ && yy <= thumbBottom_ && std::abs(xv(value_) - x) <= ThumbWidth() / 2)
    return sign * htThumb;

  if (yy >= track_.Top && yy <= track_.Bottom) {
    const int inner = skinObject_ ? skinObject_->InternalSelectionMouseInterval : 10;
    const int outer = skinObject_ ? skinObject_->ExternalSelectionMouseInterval : 1;
    for (int i = 0; i < Selections.GetCount(); ++i) {
      const TOrbMTSelection& s = *Selections.GetSelection(i);
      // Set ahead of the tests because each return below reports this selection; it goes back to
      // -1 once no selection was hit.
      if (index) *index = i;
      // Handles close together share the space between them.
      const int fi = xv(s.FadeIn), fo = xv(s.FadeOut);
      // With inner 10 and fades 12 pixels apart, reach is 5 and one pixel between the two zones
      // belongs to neither. With the fades on the same pixel reach is -1, which leaves each handle
      // just the outer pixels on its own side.
      int reach = fo - fi < 2 * inner ? (fo - fi) / 2 - 1 : inner;
      // Fades are tested before the bounds, so a fade lying on the start or end is the one picked.
      // A locked handle is passed over and lets the next test have the point.
      if (useFade_) {
        if (!s.FadeInLocked && x >= fi - outer && x <= fi + reach) return sign * htFadeIn;
        if (!s.FadeOutLocked && x >= fo - reach && x <= fo + outer) return sign * htFadeOut;
      }
      const int xs = xv(s.Start), xe = xv(s.End);
      reach = xe - xs < 2 * inner ? (xe - xs) / 2 - 1 : inner;
      if (!s.StartLocked && x >= xs - outer && x <= xs + reach) return sign * htStart;
      if (!s.EndLocked && x >= xe - reach && x <= xe + outer) return sign * htEnd;
    }
    if (index) *index = -1;
  }

  if (yy >= markerTop_ && yy <= markerBottom_) {
    for (int i = 0; i < Markers.GetCount(); ++i) {
      const TOrbMTMarker& m = *Markers.GetMarker(i);
      // The first marker in list order within 10 pixels wins, not the nearest one.
      if (std::abs(xv(m.Value) - x) > 10) continue;
      if (index) *index = i;
      return sign * (m.Fixed ? htFixedMarker : htMarker);
    }
  }

  // The zoom edges and the zoom area belong to the upper bar and carry no sign.
  if (upper && showZoom_) {
    auto within = [&](const TRect& handle) {
      return std::abs(yy - skinObject_->YForChangeZoomArea) <= handle.Height() / 2;
    };
    // Without a skin both edges are picked over the upper bar's full height, where the
    // default look draws their handles.
    const bool leftBand = skinObject_ ? within(skinObject_->ZoomRectLeft) : yy <= upperBar_.Bottom;
    const bool rightBand = skinObject_ ? within(skinObject_->ZoomRectRight) : yy <= upperBar_.Bottom;
    // The edge is hit when it lies above vl and not above vr: with startView_ 40, vl 38 and vr 48
    // it is. Requiring v before endView_ leaves the right edge reachable when the two edges are
    // close together.
    if (vr >= startView_ && vl < startView_ && v < endView_ && leftBand) return htZoomLeft;
    if (vr >= endView_ && vl < endView_ && rightBand) return htZoomRight;
  }
  if (showZoom_ && MouseSupport && MoveZoomAreaByMouse && zoomArea_.Contains({x, y})) return htZoomArea;
  return htNone;
}

// Turns the hit into dragKind_, whose sign keeps the bar it began in. MouseMove follows that kind
// and MouseUp ends it; a press on empty ground leaves it at 0.
void TOrbMultyTrim::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  // Every handler raised here may free the bar: each one ends the press when it did.
  const QPointer<TOrbMultyTrim> self(this);
  if (MouseSupport) {
    int index = -1;
    const int code = HitTest(x, y, &index);
    const int m = std::abs(code);
    if (m >= htStart && m <= htFadeOut) {
      dragKind_ = code;
      dragIndex_ = index;
    } else if (m == htMarker) {
      if (index != selectedMarker_) {
        selectedMarker_ = index;
        if (OnSelectMarker) OnSelectMarker(this, index);
        if (!self) return;
        Invalidate();
      }
      if (MoveMarkerByMouse) {
        dragKind_ = code;
        SetCursor(kCursorClosedHand);
      } else {
        SetCursor(vcl::crHandPoint);
      }
    } else if (m == htThumb) {
      dragKind_ = code;
      // Remembers how far from the thumb's centre it was grabbed, so that it does not jump to the
      // pointer. Grabbed at 204 with the centre at 200, the offset is 4, and a pointer at 254 puts
      // the thumb at 250.
      grabOffset_ = x - Within(ValueToPos(value_, code > 0, false, true));
      thumbDragging_ = true;
      SetCursor(kCursorClosedHand);
      Fire(OnStartDragButton);
      if (!self) return;
    } else if (code == htZoomArea && MoveZoomAreaByMouse) {
      dragKind_ = htZoomArea;
      grabOffset_ = x - zoomArea_.Left;
      SetCursor(kCursorClosedHand);
    } else if (((code == htZoomLeft || code == htZoomRight) && MoveZoomAreaByMouse) || m == htFixedMarker) {
      dragKind_ = code;
    }
    if (canFocused_) setFocus(Qt::MouseFocusReason);
  }
  // MouseUp compares against this to decide whether the whole press changed the value.
  valueAtPress_ = value_;
  TspSkinCustomControl::MouseDown(button, shift, x, y);
  if (!self) return;
  Invalidate();
}

int32_t TOrbMultyTrim::DragValue(int x, int kind) const {
  // A drag keeps the scale of the bar it began in, wherever the pointer strays.
  const int32_t v = PosToValue(x, kind > 0 ? 1 : height() - 1, true);
  const int32_t lo = kind > 0 ? minValue_ : startView_;
  const int32_t hi = kind > 0 ? maxValue_ : endView_;
  // Spelled with min and max because std::clamp is undefined when lo exceeds hi; here hi wins.
  return std::min(std::max(v, lo), hi);
}

void TOrbMultyTrim::MoveThumbWithDrag(int32_t v, bool accept) {
  if (MoveThumbIfMoveSelection && accept) SetValue(v);
}

// One step of dragging a selection handle: limit the value by the neighbours and the selection
// itself, ask the handler, then store it through the setters. The arithmetic is in 64 bits so that
// offsets near the int32 limits cannot wrap.
void TOrbMultyTrim::DragSelection(int kind, int32_t value, bool& accept) {
  const int k = std::abs(kind);
  TOrbMTSelection* s = Selections.GetSelection(dragIndex_);
  if (!s) return;  // a handler removed it
  const TOrbMTSelection* prev = Selections.GetSelection(dragIndex_ - 1);
  const TOrbMTSelection* next = Selections.GetSelection(dragIndex_ + 1);
  int64_t v = value;
  const QPointer<TOrbMultyTrim> self(this);  // the handler may free the bar: the drag step ends there
  auto changing = [&](TOrbTLSelChanging type, int64_t sPos, int64_t ePos, int64_t fIn, int64_t fOut) {
    if (OnChangingSelection)
      OnChangingSelection(this, dragIndex_, type, Clamp32(sPos), Clamp32(ePos), Clamp32(fIn), Clamp32(fOut), accept);
    if (!self) return false;
    // Fetched again because the handler may have removed the selection. The check on self has to
    // come first, as the list goes with the bar.
    s = Selections.GetSelection(dragIndex_);
    return accept && s;
  };
  switch (k) {
    case htFadeIn:
      // The previous selection's end is the lower limit, or the bar's minimum for the first
      // selection, so neighbours do not come to overlap.
      v = std::max<int64_t>(v, prev ? prev->End : minValue_);
      if (CheckSelectionLength) v = std::max<int64_t>(std::min<int64_t>(v, s->FadeOut), s->Start);
      if (v == s->FadeIn) return;
      moved_ = true;
      if (v >= minValue_ && changing(tlscFadeIn, s->Start, s->End, v, s->FadeOut)) s->SetFadeIn(Clamp32(v));
      break;
    case htFadeOut:
      v = std::min<int64_t>(v, next ? next->Start : maxValue_);
      if (CheckSelectionLength) v = std::min<int64_t>(std::max<int64_t>(v, s->FadeIn), s->End);
      if (v == s->FadeOut) return;
      if (v >= minValue_) {
        moved_ = true;
        if (changing(tlscFadeOut, s->Start, s->End, s->FadeIn, v)) s->SetFadeOut(Clamp32(v));
      }
      break;
    case htStart:
      v = std::max<int64_t>(v, prev ? prev->End : minValue_);
      // Without fades the start stays at least one unit before the end; with fades it may go as
      // far as the fade-out.
      if (CheckSelectionLength) v = useFade_ ? std::min<int64_t>(v, s->FadeOut) : std::min<int64_t>(v, int64_t(s->End) - 1);
      if (v == s->Start) return;
      moved_ = true;
      if (v >= minValue_) {
        // The fade-in zone moves along with the start.
        const int64_t d = int64_t(s->FadeIn) - s->Start;
        // With Start 10, FadeIn 30 and FadeOut 50, d is 20. A drag to 40 would put the fade-in at
        // 60, so the start stops at 30 and the fade-in at 50.
        if (useFade_ && v + d > s->FadeOut) v = s->FadeOut - d;
        if (changing(tlscStart, v, s->End, v + d, s->FadeOut)) {
          // The fade goes first: SetStart refuses a start beyond the current FadeIn, so a move to
          // the right would be lost in the other order. Without fades SetFadeIn does nothing and
          // SetStart carries the fade along.
          s->SetFadeIn(Clamp32(v + d));
          s->SetStart(Clamp32(v));
        }
      }
      break;
    case htEnd:
      v = std::min<int64_t>(v, next ? next->Start : maxValue_);
      if (CheckSelectionLength) v = useFade_ ? std::max<int64_t>(v, s->FadeIn) : std::max<int64_t>(v, int64_t(s->Start) + 1);
      if (v == s->End) return;
      moved_ = true;
      if (v >= minValue_) {
        const int64_t d = int64_t(s->FadeOut) - s->End;
        // The mirror case: with End 100, FadeOut 80 and FadeIn 50, d is -20. A drag to 60 would
        // put the fade-out at 40, so the end stops at 70 and the fade-out at 50.
        if (useFade_ && v + d < s->FadeIn) v = s->FadeIn - d;
        if (changing(tlscEnd, s->Start, v, s->FadeIn, v + d)) {
          // Fade first here too, since SetEnd refuses an end before the current FadeOut.
          s->SetFadeOut(Clamp32(v + d));
          s->SetEnd(Clamp32(v));
        }
      }
      break;
    default:
      return;
  }
  if (self) MoveThumbWithDrag(Clamp32(v), accept);
}

void TOrbMultyTrim::MouseMove(vcl::TShiftState shift, int x, int y) {
  // Every handler raised here may free the bar: each one ends the move when it did.
  const QPointer<TOrbMultyTrim> self(this);
  // Each move starts with a value below the range, except where the minimum is already the lowest
  // int32; hovering a selection handle replaces it.
  hoverValue_ = Clamp32(int64_t(minValue_) - 1);
  bool accept = true;
  const int k = dragKind_;
  // A fixed marker is not dragged: its kind is kept for the click in MouseUp while the move is
  // handled as a hover.
  if (k != 0 && k != htFixedMarker) {
    const int a = std::abs(k);
    const int32_t v = DragValue(x, k);
    if (a == htThumb) {
      // The subtraction is done in double and brought back by ClampToInt, so an extreme pointer
      // position cannot overflow an int.
      SetValue(DragValue(ClampToInt(double(x) - grabOffset_), k));
      if (!self) return;
      Invalidate();
    } else if (a >= htStart && a <= htFadeOut) {
      DragSelection(k, v, accept);
      if (!self) return;
    } else if (a == htMarker && MoveMarkerByMouse) {
      // Looked up before the handler, so that it is not called for a missing marker, and again
      // after it, since it may have removed the marker. The handler's value is the one stored.
      if (Markers.GetMarker(selectedMarker_)) {
        int32_t value = v;
        if (OnChangingMarker) OnChangingMarker(this, selectedMarker_, value);
        if (!self) return;
        if (TOrbMTMarker* marker = Markers.GetMarker(selectedMarker_)) {
          markerMoved_ = true;
          marker->SetValue(value);
          if (MoveThumbIfMoveMarker) SetValue(value);
          if (!self) return;
          moved_ = true;
        }
      }
    } else if (k == htZoomLeft && MoveZoomAreaByMouse) {
      SetStartView(PosToValue(x, 1, true));
      if (!self) return;
      moved_ = true;
    } else if (k == htZoomRight && MoveZoomAreaByMouse) {
      SetEndView(PosToValue(x, 1, true));
      if (!self) return;
      moved_ = true;
    } else if (k == htZoomArea && MoveZoomAreaByMouse) {
      const int l = x - grabOffset_;
      const int w = zoomArea_.Width();
      // The area moves as a block: its pixel width stays the same and the view's ends are read
      // back from its edges. It moves only while it fits the track as a whole.
      if (l >= track_.Left && l + w <= track_.Right) {
        zoomArea_.Left = l;
        zoomArea_.Right = l + w;
        startView_ = PosToValue(l, 1, true);
        endView_ = PosToValue(l + w, 1, true);
        Invalidate();
      } else {
        // Follows again as soon as the pointer comes back.
        grabOffset_ = x - zoomArea_.Left;
      }
    }
  } else if (MouseSupport) {
    int index = -1;
    const int code = HitTest(x, y, &index);
    const int m = std::abs(code);
    if (m == htThumb || (m == htZoomArea && MoveZoomAreaByMouse) || (m == htMarker && MoveMarkerByMouse)) {
      SetCursor(kCursorHand);
    } else if (m == htMarker || m == htFixedMarker) {
      if (m == htFixedMarker) dragKind_ = htFixedMarker;  // a click may jump to it
      SetCursor(vcl::crHandPoint);
    } else if (m >= htStart && m <= htFadeOut) {
      const TOrbMTSelection& s = *Selections.GetSelection(index);
      // Indexed by the code minus htStart, so the order must follow that of the ht codes.
      static constexpr int kCursors[] = {kCursorMoveLeftBound, kCursorMoveRightBound, kCursorMoveRight, kCursorMoveLeft};
      hoverValue_ = m == htStart ? s.Start : m == htEnd ? s.End : m == htFadeIn ? s.FadeIn : s.FadeOut;
      SetCursor(kCursors[m - htStart]);
    } else if (m == htZoomLeft && MoveZoomAreaByMouse) {
      SetCursor(kCursorMoveLeftBound);
    } else if (m == htZoomRight && MoveZoomAreaByMouse) {
      SetCursor(kCursorMoveRightBound);
    } else {
      if (dragKind_ == htFixedMarker) dragKind_ = 0;
      SetCursor(vcl::crDefault);
    }
  }
  Invalidate();
  TspSkinCustomControl::MouseMove(shift, x, y);
}

void TOrbMultyTrim::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  // Every handler raised here may free the bar: each one ends the release when it did.
  const QPointer<TOrbMultyTrim> self(this);
  // The kind is copied and the drag state cleared before any handler runs, so a handler sees no
  // drag in progress.
  const int a = std::abs(dragKind_);
  dragKind_ = 0;
  thumbDragging_ = false;
  grabOffset_ = 0;
  if (a == htThumb && MouseSupport) {
    Fire(OnLastChange);
    if (!self) return;
  } else {
    // An unset moved_ makes the release a click. On a handle or marker it jumps to that item's
    // exact value, elsewhere to the value under the pointer.
    if (MouseSupport && JumpWhenClick && a != htZoomArea && !moved_) {
      if (a >= htStart && a <= htFadeOut) {
        if (const TOrbMTSelection* s = Selections.GetSelection(dragIndex_))
          SetValue(a == htStart ? s->Start : a == htEnd ? s->End : a == htFadeIn ? s->FadeIn : s->FadeOut);
      } else if (a == htMarker && MoveMarkerByMouse) {
        if (const TOrbMTMarker* m = Markers.GetMarker(selectedMarker_)) SetValue(m->Value);
      } else if (a == htFixedMarker || a == htMarker) {
        int index = -1;
        // The press did not keep a fixed marker's index, so it is looked up again where the button
        // was released. If no marker is there, the value under the pointer is used.
        const int code = std::abs(HitTest(x, y, &index));
        const TOrbMTMarker* m = code == htMarker || code == htFixedMarker ? Markers.GetMarker(index) : nullptr;
        SetValue(m ? m->Value : PosToValue(x, y, true));
      } else {
        SetValue(PosToValue(x, y, true));
      }
      if (!self) return;
    }
    if (a >= htStart && a <= htFadeOut) {
      const int index = dragIndex_;
      dragIndex_ = -1;
      // A selection is reported on release even if its handle did not move, whereas a marker is
      // reported only after markerMoved_ was set.
      if (Selections.GetSelection(index) && OnChangeSelection) OnChangeSelection(this, index);
    } else if (a == htMarker && markerMoved_) {
      markerMoved_ = false;
      if (Markers.GetMarker(selectedMarker_) && OnChangeMarker) OnChangeMarker(this, selectedMarker_);
    }
    if (!self) return;
  }
  // Cleared only now because the click test above still needed it.
  moved_ = false;
  TspSkinCustomControl::MouseUp(button, shift, x, y);
  if (!self) return;
  Invalidate();
  // Covers drags and click jumps alike, and stays silent when the value is back where the press
  // found it.
  if (value_ != valueAtPress_) Fire(OnEndChangingValue);
}

void TOrbMultyTrim::MouseLeave() {
  // Handled here alone: the inherited OnMouseLeave does not fire.
  hoverValue_ = Clamp32(int64_t(minValue_) - 1);
  SetCursor(vcl::crDefault);
  Invalidate();
}

bool TOrbMultyTrim::DoMouseWheel(vcl::TShiftState, int wheelDelta, vcl::TPoint) {
  // A turn of the wheel with no vertical part (a horizontal wheel) is no wheel step.
  if (hasFocus() && canFocused_ && wheelDelta != 0) {
    const QPointer<TOrbMultyTrim> self(this);  // the change's handler may free the bar
    // Turning the wheel up lowers the value by one whatever the size of the delta: 120 takes 50 to
    // 49. The sum is made in 64 bits so that a value at an int32 limit stays there.
    SetValue(Clamp32(int64_t(value_) + (wheelDelta > 0 ? -1 : 1)));
    if (self) Fire(OnLastChange);
  }
  return true;
}

}  // namespace orb
