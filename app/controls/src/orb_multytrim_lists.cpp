/*
 * Edits a trim bar's selections and markers. A selection's single-value setters drop a value that
 * is unchanged or would cross its neighbour, and one that is taken ends in Changed(). Without
 * UseFade the fades simply mirror Start and End. Split cuts one selection in two through Insert
 * and these setters.
 */
#include "orb/orb_multytrim_lists.h"

#include <algorithm>

namespace orb {

// ---- Selection -------------------------------------------------------------------------------------
void TOrbMTSelection::SetStart(int32_t v) {
  if (v == Start) return;
  if (UseFade ? v > FadeIn : v > End) return;
  Start = v;
  if (!UseFade) FadeIn = v;
  Changed();
}

void TOrbMTSelection::SetEnd(int32_t v) {
  if (v == End) return;
  if (UseFade ? v < FadeOut : v < Start) return;
  End = v;
  if (!UseFade) FadeOut = v;
  Changed();
}

void TOrbMTSelection::SetFadeIn(int32_t v) {
  if (!UseFade || v == FadeIn || v > FadeOut) return;
  FadeIn = v;
  Changed();
}

void TOrbMTSelection::SetFadeOut(int32_t v) {
  if (!UseFade || v == FadeOut || v < FadeIn) return;
  FadeOut = v;
  Changed();
}

// Takes all four values together or none, so a move that the single setters would refuse halfway
// can be made in one step. Unlike them, it notifies even when nothing differs.
void TOrbMTSelection::SetRange(int32_t start, int32_t end, int32_t fadeIn, int32_t fadeOut) {
  if (!(start <= fadeIn && fadeIn <= fadeOut && fadeOut <= end)) return;
  Start = start;
  End = end;
  FadeIn = fadeIn;
  FadeOut = fadeOut;
  Changed();
}

void TOrbMTSelection::SetPos(int32_t start, int32_t end) {
  if (end < start) return;
  Start = FadeIn = start;
  End = FadeOut = end;
  Changed();
}

// ---- Selection list ------------------------------------------------------------------------------
TOrbMTSelection* TOrbMTSelections::Insert(int index) {
  TOrbMTSelection* s = InsertItem(index);
  if (!s) return nullptr;
  s->UseFade = useFade_;
  Changed();
  return s;
}

void TOrbMTSelections::SetUseFade(bool on) {
  if (on == useFade_) return;
  useFade_ = on;
  for (auto& s : items_) s->UseFade = on;
}

bool TOrbMTSelections::Split(int index, int32_t pos) {
  TOrbMTSelection* s = GetSelection(index);
  if (!s || pos <= s->Start || pos >= s->End) return false;
  // The values of the selection before the cut. The fade setters test a fade only against the
  // other one: a fade-in before the start or a fade-out past the end counts as at that end, so
  // that both parts can take their ranges.
  const int32_t start = s->Start, end = s->End;
  const int32_t fadeIn = std::clamp(s->FadeIn, start, end), fadeOut = std::clamp(s->FadeOut, fadeIn, end);
  TOrbMTSelection* n = Insert(index);
  // The new item takes the left part and the old one keeps the right. Take 0..100 with fades at 20
  // and 80: a cut at 10 gives 0..10 with both fades at 10, and the right part keeps 20 and 80; a
  // cut at 50 gives fades 20, 50 and 50, 80; a cut at 90 gives 20, 80 and 90, 90.
  if (pos < fadeIn) {
    n->SetRange(start, pos, pos, pos);
    s->SetStart(pos);
  } else if (pos < fadeOut) {
    n->SetRange(start, pos, fadeIn, pos);
    s->SetRange(pos, end, pos, fadeOut);
  } else {
    n->SetRange(start, pos, fadeIn, fadeOut);
    s->SetRange(pos, end, pos, pos);
  }
  Changed();
  return true;
}

// ---- Markers -------------------------------------------------------------------------------------
void TOrbMTMarker::SetValue(int32_t v) {
  if (v == Value) return;
  Value = v;
  if (OnChange) OnChange();
}

void TOrbMTMarker::SetFixed(bool on) {
  if (on == Fixed) return;
  Fixed = on;
  if (OnChange) OnChange();
}

TOrbMTMarker* TOrbMTMarkers::Insert(int index) {
  TOrbMTMarker* m = InsertItem(index);
  if (m) Changed();
  return m;
}

}  // namespace orb
