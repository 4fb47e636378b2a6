// The trim bar's drawing: the default look, the skinned look and OnCustomDraw.
#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "multytrim_internal.h"
#include "orb/orb_multytrim.h"

namespace orb {

using vcl::Bounds;
using vcl::Rect;
using vcl::TBitmap;
using vcl::TColor;
using vcl::TPoint;
using namespace multytrim;

namespace {

// Fills of the unskinned thumb in DrawThumb: this one during a drag, the next for focus without a
// drag.
constexpr TColor kDraggedFill = vcl::RGB(133, 147, 181);
constexpr TColor kFocusedFill = vcl::RGB(182, 189, 210);

// Leaves the canvas brush solid and in this colour. Callers rely on that: DrawBackground changes
// only the colour before its FrameRect.
void Fill(TCanvas& c, const TRect& r, TColor color) {
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = color;
  c.FillRect(r);
}

// VCL's Frame3D of one pixel: top and left in one colour, bottom and right in the other.
void Frame3D(TCanvas& c, const TRect& r, TColor topLeft, TColor bottomRight) {
  // Top and left stop one pixel short, and bottom and right run the full length, so the top-right
  // and bottom-left corner pixels take the second colour. A rectangle two pixels high becomes a
  // groove, one row in each colour.
  if (r.IsEmpty()) return;
  Fill(c, Rect(r.Left, r.Top, r.Right - 1, r.Top + 1), topLeft);
  Fill(c, Rect(r.Left, r.Top, r.Left + 1, r.Bottom - 1), topLeft);
  Fill(c, Rect(r.Right - 1, r.Top, r.Right, r.Bottom), bottomRight);
  Fill(c, Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), bottomRight);
}

// Sets a default pen first, so the outline does not depend on the pen an earlier part or an
// OnCustomDraw handler left on the canvas.
void Outlined(TCanvas& c, const TRect& r, TColor fill) {
  c.Pen = vcl::TPen{};
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = fill;
  c.Rectangle(r);
}

// A position of a value far outside the scale, brought to within a margin of the control: what
// lies beyond its edges is not seen, and the shapes drawn around it stay within 32 bits.
int OnCanvas(int x, int width) {
  // With a width of 150 the result stays within -65536 to 65686, so a position saturated at
  // 2147483647 can still have half a thumb width added to it. The max with 0 keeps the upper bound
  // above the lower one, which std::clamp requires.
  constexpr int kMargin = 1 << 16;
  return std::clamp(x, -kMargin, std::max(0, width) + kMargin);
}

void Shape(TCanvas& c, const std::vector<TPoint>& points, TColor fill) {
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = fill;
  c.Polygon(points);
}

// Rows of the cached background blended onto the canvas at y: its transparent pixels leave what
// lies below them (the parent, or what OnCustomDraw drew) showing.
void PutRows(TCanvas& c, int y, const QImage& image, int sy, int rows) {
  // Copies no more rows than the image has below sy: 20 rows asked from row 15 of a 30-row image
  // become 15. Source and target have the same size, so nothing is stretched.
  rows = std::min(rows, image.height() - sy);
  if (sy < 0 || rows <= 0) return;
  skin::DrawPicturePart(c, Bounds(0, y, image.width(), rows), &image, Bounds(0, sy, image.width(), rows));
}

}  // namespace

// Face colour for the markers and zoom handles of the default look: the skin's own when skin data
// is loaded, else the system colour.
TColor TOrbMultyTrim::ButtonFace() const {
  const skin::TspSkinData* data = SkinData();
  return data && !data->Empty() ? data->SkinColors.cBtnFace : vcl::clBtnFace;
}

// Asks the handler about one part before it is drawn. The result is true without a handler, and
// callers skip their own drawing of the part when it is false. The rectangle is in the coordinates
// of the canvas passed with it.
bool TOrbMultyTrim::CustomDraw(MTTypeDraw type, int index, bool upScale, TCanvas& c, const TRect& rc) {
  bool defaultDraw = true;
  if (OnCustomDraw) OnCustomDraw(this, type, index, upScale, c, rc, defaultDraw);
  return defaultDraw;
}

// Drawn as the skinned controls are, over the parent; AlphaBlend blends only the thumb.
void TOrbMultyTrim::Paint() { PaintImage(false); }

// Both looks go through Render, because the choice between default and skinned drawing is made
// part by part in the methods it calls.
void TOrbMultyTrim::CreateControlDefaultImage(TBitmap& image) { Render(image.Canvas()); }
void TOrbMultyTrim::CreateControlSkinImage(TBitmap& image) { Render(image.Canvas()); }

// The order of calls is the stacking order: bars with their selections, then markers, thumb and
// boundary handles. The flag passed down picks the scale as well as the bar: true is the full
// range from MinValue to MaxValue, false the view from StartView to EndView.
void TOrbMultyTrim::Render(TCanvas& c) {
  DrawBar(c, upperBar_, true);
  if (showZoom_) {
    DrawZoom(c);
    DrawBar(c, lowerBar_, false);
  }
  DrawMarkers(c, upperBar_, true);
  if (showThumb_) DrawThumb(c, upperBar_, true);
  if (showZoom_) {
    DrawMarkers(c, lowerBar_, false);
    if (showThumb_) DrawThumb(c, lowerBar_, false);
  }
  // The boundary handles over the thumb: the thumb stands on a handle after each handle drag.
  if (showBoundaryThumb_) {
    DrawBoundaryHandles(c, true);
    if (showZoom_) DrawBoundaryHandles(c, false);
  }
}

// An empty rectangle means there is no handle to draw: handles are switched off, the index has no
// selection, or, in the skinned look, that end is locked. Handles lie outside their selection: the
// left one ends at Start and the right one begins at End.
TRect TOrbMultyTrim::BoundaryHandleRect(int index, bool end, bool upScale) const {
  const TOrbMTSelection* s = Selections.GetSelection(index);
  if (!showBoundaryThumb_ || !s) return {};
  const TRect& bar = upScale ? upperBar_ : lowerBar_;
  if (UsableSkinData()) {
    const TOrbMultyTrimSkinData& sd = *skinObject_;
    if (end ? s->EndLocked : s->StartLocked) return {};
    // In the lower bar the skin's coordinates count from the track's top, as in the upper.
    const int t = (upScale ? bar.Top : bar.Top - track_.Top) + sd.YForBoundaryRect;
    const TRect& p = end ? sd.RightBoundaryRect : sd.LeftBoundaryRect;
    // Clamped to the scale, so in the lower bar the handle of an end outside the view stands at
    // the edge of the track.
    const int x = ValueToPos(end ? s->End : s->Start, upScale, true, true);
    return end ? Rect(x, t, x + p.Width(), t + p.Height()) : Rect(x - p.Width(), t, x, t + p.Height());
  }
  const int tw = ThumbWidth();
  // Not clamped to the scale, so an end outside the view puts its handle beyond the track. With a
  // thumb width of 8, a start at x 40 gives a handle from 36 to 40.
  const int x = OnCanvas(ValueToPos(end ? s->End : s->Start, upScale, false, true), width());
  return end ? Rect(x, bar.Top, x + tw / 2, bar.Bottom) : Rect(x - tw / 2, bar.Top, x, bar.Bottom);
}

void TOrbMultyTrim::DrawBoundaryHandles(TCanvas& c, bool upScale) {
  for (int i = 0; i < Selections.GetCount(); ++i) {
    for (bool end : {false, true}) {
      const TRect rc = BoundaryHandleRect(i, end, upScale);
      // The empty test comes first, so the handler is not asked about handles that do not exist.
      if (rc.IsEmpty() || !CustomDraw(end ? mtdRightBoundary : mtdLeftBoundary, i, upScale, c, rc)) continue;
      if (UsableSkinData()) {
        DrawTransparent(c, rc, end ? skinObject_->RightBoundaryRect : skinObject_->LeftBoundaryRect);
        continue;
      }
      // x is the side touching the selection and o the outer side. The shape has its full height
      // at x and half of it at o: a left handle from 36 to 40, 16 high, has the corners (40,0),
      // (36,0), (36,8) and (40,16).
      const int x = end ? rc.Left : rc.Right, w = rc.Width(), t = rc.Top, h = rc.Height();
      const int o = end ? x + w : x - w;
      c.Pen = vcl::TPen{};
      Shape(c, {{x, t}, {o, t}, {o, t + h / 2}, {x, t + h}, {x, t}}, vcl::clBtnFace);
    }
  }
}

void TOrbMultyTrim::DrawBar(TCanvas& c, const TRect& bar, bool upScale) {
  // The answer for the background also decides the hover line, which is drawn last, over the
  // selections. The selections are drawn in either case and ask the handler for each of their
  // zones.
  const bool defaultDraw = CustomDraw(mtdBackground, 0, upScale, c, bar);
  if (defaultDraw) DrawBackground(c, bar, upScale);
  if (UsableSkinData())
    DrawSkinSelections(c, bar, upScale);
  else
    DrawDefaultSelections(c, bar, upScale);
  if (defaultDraw) DrawHoverLine(c, bar, upScale);
}

// The skinned background is rendered once into background_ and then copied on each paint.
// DropBackground, called on a resize or a skin change, makes the next paint render it again.
void TOrbMultyTrim::DrawBackground(TCanvas& c, const TRect& bar, bool upScale) {
  if (!Skinned()) {
    Fill(c, bar, vcl::clBtnFace);
    c.Brush.Color = vcl::clBtnShadow;
    c.FrameRect(bar);
    const int m = bar.Top + bar.Height() / 2;
    Frame3D(c, Rect(4, m - 1, width() - 4, m + 1), vcl::clBtnShadow, vcl::clBtnHighlight);
    return;
  }
  const TOrbMultyTrimSkinData& sd = *skinObject_;
  if (!backgroundValid_) {
    // Rendered once at the skin's own height with the zoom bar (both bars copy rows of it),
    // else at the bar's height.
    background_.SetSize(width(), showZoom_ ? SkinRect.Height() : bar.Height());
    // Clear, so the picture's transparent pixels stay transparent.
    background_.Clear();
    // The base class is named on purpose: this class's own override calls Render, which would come
    // back here before backgroundValid_ is set and never end.
    if (!background_.Empty()) TspSkinCustomControl::CreateControlSkinImage(background_);
    backgroundValid_ = true;
  }
  if (background_.Empty()) return;
  const QImage& image = background_.Image();
  if (!showZoom_) {
    PutRows(c, bar.Top, image, 0, image.height());
  } else if (upScale) {
    // Both bars are cut from one picture and share its track rows. With a skin 30 high and its
    // track from row 10 to 20, the upper bar takes rows 0 to 20 and the lower one rows 10 to 30,
    // set against the bottom edge: in a control 48 high they start at y 28.
    PutRows(c, 0, image, 0, sd.TrackArea.Bottom);
  } else {
    const int rows = SkinRect.Height() - sd.TrackArea.Top;
    PutRows(c, height() - rows, image, sd.TrackArea.Top, rows);
  }
}

void TOrbMultyTrim::DrawDefaultSelections(TCanvas& c, const TRect& bar, bool upScale) {
  // A bar 16 high with a select size of 8 gives a band from 4 to 12; a size above the bar's height
  // fills the bar.
  const Band band = CentredBand(bar.Top, bar.Height(), sizeSelectBar_);
  // Positions are not clamped to the scale, so a selection that leaves the view runs on past the
  // track in the lower bar. OnCanvas only keeps the numbers small.
  auto x = [&](int32_t v) { return OnCanvas(ValueToPos(v, upScale, false, true), width()); };
  for (int i = 0; i < Selections.GetCount(); ++i) {
    const TOrbMTSelection& s = *Selections.GetSelection(i);
    auto zone = [&](MTTypeDraw type, int32_t from, int32_t to, TColor color) {
      const TRect rc = Rect(x(from), band.top, x(to), band.bottom);
      if (CustomDraw(type, i, upScale, c, rc)) Outlined(c, rc, color);
    };
    // The handler is asked for each zone separately, with the same selection index. The body comes
    // last, so its outline lies over the borders it shares with the fades.
    if (s.UseFade) {
      zone(mtdFadeIn, s.Start, s.FadeIn, vcl::clRed);
      zone(mtdFadeOut, s.FadeOut, s.End, vcl::clRed);
      zone(mtdSelection, s.FadeIn, s.FadeOut, vcl::clGreen);
    } else {
      zone(mtdSelection, s.Start, s.End, vcl::clRed);
    }
  }
}

void TOrbMultyTrim::DrawSkinSelections(TCanvas& c, TRect bar, bool upScale) {
  const TOrbMultyTrimSkinData& sd = *skinObject_;
  // In the lower bar the skin's coordinates count from the track's top, as in the upper.
  if (!upScale) bar.Top -= track_.Top;
  // The track's middle in skin coordinates; t + ym is the line the zones are centred on. With the
  // track from 10 to 20 and the lower bar at 28, t is 18 and ym 15, so zones centre on y 33, the
  // middle of the lower track at 28 to 38.
  const int ym = sd.TrackArea.Top + sd.TrackArea.Height() / 2;
  const int t = bar.Top;
  // Clamped to the scale, so a zone is cut at the end of the view. One wholly outside the view
  // gets an empty rectangle: the handler is still asked about it, but DrawNinePart draws nothing.
  auto x = [&](int32_t v) { return ValueToPos(v, upScale, true, true); };
  // In the lower bar a zone has an edge piece only where it does not run out of the view.
  auto edges = [&](int32_t from, int32_t to, bool* left, bool* right) {
    *left = upScale || from >= startView_;
    *right = upScale || to <= endView_;
  };
  for (int i = 0; i < Selections.GetCount(); ++i) {
    const TOrbMTSelection& s = *Selections.GetSelection(i);
    bool left, right;
    if (s.UseFade) {
      const int fadeTop = t + ym - sd.FadeRect.Height() / 2;
      edges(s.Start, s.FadeIn, &left, &right);
      TRect rc = Rect(x(s.Start), fadeTop, x(s.FadeIn), fadeTop + sd.FadeRect.Height());
      if (CustomDraw(mtdFadeIn, i, upScale, c, rc))
        DrawNinePart(c, rc, sd.SelectionRect, sd.LTSelPoint, sd.RTSelPoint, sd.LBSelPoint, sd.RBSelPoint, sd.ClSelRect,
                     left, right, false);
      edges(s.FadeOut, s.End, &left, &right);
      rc = Rect(x(s.FadeOut), fadeTop, x(s.End), fadeTop + sd.FadeRect.Height());
      if (CustomDraw(mtdFadeOut, i, upScale, c, rc))
        DrawNinePart(c, rc, sd.SelectionRect, sd.LTSelPoint, sd.RTSelPoint, sd.LBSelPoint, sd.RBSelPoint, sd.ClSelRect,
                     left, right, false);
      const int bodyTop = t + ym - sd.SelectionRect.Height() / 2;
      rc = Rect(x(s.FadeIn), bodyTop, x(s.FadeOut), bodyTop + sd.SelectionRect.Height());
      // No edge pieces here: the fades adjoin the body on both sides and carry the outer edges
      // themselves.
      if (CustomDraw(mtdSelection, i, upScale, c, rc))
        DrawNinePart(c, rc, sd.FadeRect, sd.LTFadePoint, sd.RTFadePoint, sd.LBFadePoint, sd.RBFadePoint, sd.ClFadeRect,
                     false, false, false);
    } else {
      edges(s.Start, s.End, &left, &right);
      const int bodyTop = t + ym - sd.SelectionRect.Height() / 2;
      const TRect rc = Rect(x(s.Start), bodyTop, x(s.End), bodyTop + sd.SelectionRect.Height());
      if (CustomDraw(mtdSelection, i, upScale, c, rc))
        DrawNinePart(c, rc, sd.FadeRect, sd.LTFadePoint, sd.RTFadePoint, sd.LBFadePoint, sd.RBFadePoint, sd.ClFadeRect,
                     left, right, false);
    }
    if (!showBoundaryThumb_) continue;
    // The fade handles have no CustomDraw call of their own. Assigning OnCustomDraw leaves them
    // out, whatever the handler answers.
    if (s.UseFade && !OnCustomDraw) {
      auto centred = [&](const TRect& p, int xc) {
        return Bounds(xc - p.Width() / 2, t + sd.YForFadeRect, p.Width(), p.Height());
      };
      if (!s.FadeInLocked) DrawTransparent(c, centred(sd.LeftFadeRect, x(s.FadeIn)), sd.LeftFadeRect);
      if (!s.FadeOutLocked) DrawTransparent(c, centred(sd.RightFadeRect, x(s.FadeOut)), sd.RightFadeRect);
    }
  }
}

void TOrbMultyTrim::DrawHoverLine(TCanvas& c, const TRect& bar, bool upScale) {
  // A hover value below the start of the bar's scale means no line. SetMinValue uses this when it
  // puts hoverValue_ one below the new minimum.
  if (hoverValue_ < (upScale ? minValue_ : startView_)) return;
  const int x = OnCanvas(ValueToPos(hoverValue_, upScale, false, true), width());
  if (!skinObject_) {
    const int m = bar.Height() / 2;
    // Compared in 64 bits because the select size is unsigned 32-bit and may exceed an int. For a
    // bar 16 high at y 0 and a size of 8, the line runs from y 11 to y 5.
    const int half = int(std::min<int64_t>(sizeSelectBar_, bar.Height()) / 2);
    const vcl::TPen pen = c.Pen;
    c.Pen.Color = vcl::clRed;
    c.Pen.Width = 2;
    c.MoveTo(x, bar.Top + m + half - 1);
    c.LineTo(x, bar.Top + m - half + 1);
    c.Pen = pen;
    return;
  }
  // The lower bar already begins at the track's first row, while the upper one begins at the top
  // of the skin and needs the track's offset added.
  const int top = upScale ? bar.Top + track_.Top : bar.Top;
  DrawTransparent(c, Rect(x - 1, top, x + 1, top + track_.Height()), skinObject_->ResizeBorderRect);
}

// Draws what links the two bars: the funnel from the view's section of the upper scale to the
// whole lower track, the two handles that bound the view, and the zoom area between them. On a
// linear scale of 0 to 100 over a track from x 10 to 110, a view of 20 to 40 gives a = 30 and b =
// 50.
void TOrbMultyTrim::DrawZoom(TCanvas& c) {
  const int a = OnCanvas(ValueToPos(startView_, true, false, true), width());
  const int b = OnCanvas(ValueToPos(endView_, true, false, true), width());
  // The handler gets the funnel's bounds at its wide lower end; the upper end spans only the zoom
  // area.
  const TRect funnel = Rect(track_.Left, zoomArea_.Top, track_.Right, lowerBar_.Top);
  if (CustomDraw(mtdZoomFunnel, 0, true, c, funnel)) {
    const TColor fill = skinObject_ ? skinObject_->TriangleColor : vcl::ColorToRGB(vcl::clBtnFace);
    // Without a skin the funnel's sides take the shadow colour, so the funnel shows on a form of
    // the face colour.
    const TColor border = skinObject_ ? skinObject_->TriangleBorderColor : vcl::ColorToRGB(vcl::clBtnShadow);
    QPainter& p = c.Painter();
    // The painter belongs to the shared canvas, so antialiasing and the pen are undone by the
    // restore; otherwise they would affect the parts drawn afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF topLeft(zoomArea_.Left, zoomArea_.Top), bottomLeft(track_.Left, lowerBar_.Top);
    const QPointF bottomRight(track_.Right, lowerBar_.Top), topRight(zoomArea_.Right, zoomArea_.Top);
    QPainterPath path;
    path.moveTo(topLeft);
    path.lineTo(bottomLeft);
    path.lineTo(bottomRight);
    path.lineTo(topRight);
    path.closeSubpath();
    p.fillPath(path, vcl::ToQColor(fill));
    p.setPen(QPen(vcl::ToQColor(border), 1.0));
    // Only the slanting sides get a line; the top and bottom stay open towards the zoom area and
    // the lower bar.
    p.drawLine(topLeft, bottomLeft);
    p.drawLine(topRight, bottomRight);
    p.restore();
  }
  const int tw = ThumbWidth();
  const int h = upperBar_.Height();
  if (!Skinned()) {
    const TColor face = ButtonFace();
    c.Pen = vcl::TPen{};
    if (CustomDraw(mtdZoomLeft, 0, true, c, Rect(a - tw / 2, 0, a, h)))
      Shape(c, {{a, 0}, {a - tw / 2, h / 2}, {a - tw / 2, h}, {a, h}, {a, 0}}, face);
    if (CustomDraw(mtdZoomRight, 0, true, c, Rect(b, 0, b + tw / 2, h)))
      Shape(c, {{b, 0}, {b + tw / 2, h / 2}, {b + tw / 2, h}, {b, h}, {b, 0}}, face);
    if (CustomDraw(mtdZoomArea, 0, true, c, zoomArea_)) {
      Fill(c, zoomArea_, face);
      c.Brush.Color = vcl::clBtnShadow;
      c.FrameRect(zoomArea_);
    }
    return;
  }
  const TOrbMultyTrimSkinData& sd = *skinObject_;
  const TRect& l = sd.ZoomRectLeft;
  // The bottom is set from the top afterwards, so an odd height stays whole: a picture 7 high
  // centred on y 20 runs from 17 to 24.
  TRect rc = Rect(a - l.Width(), sd.YForChangeZoomArea - l.Height() / 2, a, 0);
  rc.Bottom = rc.Top + l.Height();
  if (CustomDraw(mtdZoomLeft, 0, true, c, rc)) DrawTransparent(c, rc, l);
  const TRect& r = sd.ZoomRectRight;
  rc = Rect(b, sd.YForChangeZoomArea - r.Height() / 2, b + r.Width(), 0);
  rc.Bottom = rc.Top + r.Height();
  if (CustomDraw(mtdZoomRight, 0, true, c, rc)) DrawTransparent(c, rc, r);
  if (!CustomDraw(mtdZoomArea, 0, true, c, zoomArea_)) return;
  const TRect& m = sd.ZoomMoveRect;
  const int w = zoomArea_.Width();
  // The right side is the combined width of the picture's left and right edges. Below it, the
  // nine-part points would cross: for a picture 20 wide with points at 6 and 14, a width of 9
  // moves the right point to 3, left of the 6.
  if (w < m.Width() - (sd.RBZMPoint.X - sd.LTZMPoint.X)) {
    // Too narrow for the picture's edges: its left half and its right end.
    const int half = w / 2;
    DrawTransparent(c, Rect(zoomArea_.Left, zoomArea_.Top, zoomArea_.Left + half, zoomArea_.Bottom),
                    Rect(m.Left, m.Top, m.Left + half, m.Bottom));
    // The right part takes the odd pixel: a width of 9 is made of the picture's first 4 columns
    // and its last 5.
    DrawTransparent(c, Rect(zoomArea_.Left + half, zoomArea_.Top, zoomArea_.Right, zoomArea_.Bottom),
                    Rect(m.Right - (w - half), m.Top, m.Right, m.Bottom));
  } else {
    DrawNinePart(c, zoomArea_, m, sd.LTZMPoint, sd.RTZMPoint, sd.LBZMPoint, sd.RBZMPoint, sd.ClZMRect, true, true, true);
  }
}

void TOrbMultyTrim::DrawMarkers(TCanvas& c, const TRect& bar, bool upScale) {
  const int s = int(std::min<int64_t>(sizeSelectBar_, bar.Height()));
  for (int i = 0; i < Markers.GetCount(); ++i) {
    const TOrbMTMarker& m = *Markers.GetMarker(i);
    if (!upScale && (m.Value < minValue_ || m.Value > maxValue_)) continue;
    const int x = OnCanvas(ValueToPos(m.Value, upScale, false, true), width());
    if (!Skinned()) {
      const Band band = CentredBand(bar.Top, bar.Height(), s);
      const int mid = bar.Top + bar.Height() / 2;
      if (!CustomDraw(mtdMarker, i, upScale, c, Rect(x - s / 2, band.top, x + s / 2, band.bottom))) continue;
      // Outlined in the shadow colour: on a bar of the same face colour the diamond would not show.
      c.Pen = vcl::TPen{vcl::clBtnShadow};
      // A diamond as wide and high as the band: at x 50 in a bar 16 high with size 8, its corners
      // are (50,4), (46,8), (50,12) and (54,8).
      Shape(c, {{x, band.top}, {x - s / 2, mid}, {x, band.bottom}, {x + s / 2, mid}, {x, band.top}}, ButtonFace());
      c.Pen = vcl::TPen{};
      continue;
    }
    const TOrbMultyTrimSkinData& sd = *skinObject_;
    // Fixed takes precedence, so a fixed marker keeps its picture even when it is the selected
    // one.
    const TRect& p = m.Fixed ? sd.FixedMarkerRect : i == selectedMarker_ ? sd.ActiveMarkerRect : sd.MarkerRect;
    // YForMarker counts from the top of the skin, but the lower bar starts at the track's first
    // row, so the track's offset is taken off there.
    const int middle = bar.Top + (upScale ? sd.YForMarker : sd.YForMarker - sd.TrackArea.Top);
    const TRect rc = Bounds(x - p.Width() / 2, middle - p.Height() / 2, p.Width(), p.Height());
    if (CustomDraw(mtdMarker, i, upScale, c, rc)) DrawTransparent(c, rc, p);
  }
}

void TOrbMultyTrim::DrawThumb(TCanvas& c, const TRect& bar, bool upScale) {
  (void)bar;
  // Kept near the canvas: the thumb's rectangle around a position far off stays in the ints.
  const int x = OnCanvas(ValueToPos(value_, upScale, false, true), width());
  // When the value lies outside the view, the lower bar shows no thumb. Both bars share the
  // horizontal extent of track_.
  if (!upScale && (x < track_.Left || x > track_.Right)) return;
  const int tw = ThumbWidth();
  // The right side is built from the left one, so an odd width is kept: 7 pixels around x 50 run
  // from 47 to 54.
  TRect rc = Rect(x - tw / 2, thumbTop_, x - tw / 2 + tw, thumbBottom_);
  // thumbTop_ and thumbBottom_ are laid out for the upper bar; this shift brings the upper track's
  // top onto the lower bar's top.
  if (!upScale) rc.Offset(0, lowerBar_.Top - track_.Top);
  const bool active = thumbDragging_ || (hasFocus() && canFocused_);
  if (!Skinned()) {
    if (!CustomDraw(mtdThumb, 0, upScale, c, rc)) return;
    const TColor frame = active ? vcl::clNavy : vcl::clBtnShadow;
    const TColor fill = thumbDragging_ ? kDraggedFill : active ? kFocusedFill : vcl::clBtnFace;
    c.Brush.Color = frame;
    c.FrameRect(rc);
    Fill(c, Rect(rc.Left + 1, rc.Top + 1, rc.Right - 1, rc.Bottom - 1), fill);
    return;
  }
  if (rc.IsEmpty()) return;
  const TOrbMultyTrimSkinData& sd = *skinObject_;
  // The skinned thumb is composed in a bitmap of its own, so that the whole of it can be blended
  // at one strength. The handler therefore gets this bitmap's canvas and a rectangle starting at
  // 0,0, not the thumb's place in the bar.
  TBitmap thumb(rc.Width(), rc.Height());
  if (!CustomDraw(mtdThumb, 0, upScale, thumb.Canvas(), Bounds(0, 0, rc.Width(), rc.Height()))) return;
  const bool top = thumbType_ == TOrbMTThumbType::ttTop;
  const TRect& part = top ? (active ? sd.ActiveSmallButtonRect : sd.SmallButtonRect)
                          : (active ? sd.ActiveButtonRect : sd.ButtonRect);
  skin::DrawPicturePart(thumb.Canvas(), Bounds(0, 0, rc.Width(), rc.Height()), Picture(), part);
  if (AlphaBlend) {
    // Clamped before the cast to 8 bits, where 300 would otherwise wrap round to 44 instead of
    // meaning fully opaque.
    const int value = std::clamp(AlphaBlendValue, 0, 255);
    vcl::AlphaBlend(c, rc, thumb.Image(), Bounds(0, 0, rc.Width(), rc.Height()), {static_cast<uint8_t>(value), 0});
  } else {
    vcl::TransparentBlt(c, rc, thumb.Image(), Bounds(0, 0, rc.Width(), rc.Height()), sd.TransparentColor);
  }
}

// Draws a part of the skin's picture with its TransparentColor as the colour key, stretched if the
// sizes differ. Does nothing without a skin object or picture.
void TOrbMultyTrim::DrawTransparent(TCanvas& c, const TRect& dest, const TRect& part) {
  if (!skinObject_ || !Picture()) return;
  vcl::TransparentBlt(c, dest, *Picture(), part, skinObject_->TransparentColor);
}

// Fits a picture part to any size: corners keep their size, edges stretch along one axis and the
// centre along both. The four points and client count from the top left of part, not of the
// picture. The result is composed in a bitmap of rc's size and then put on the canvas in one step.
void TOrbMultyTrim::DrawNinePart(TCanvas& c, const TRect& rc, const TRect& part, TPoint lt, TPoint rt, TPoint lb,
                                 TPoint rb, TRect client, bool leftEdge, bool rightEdge, bool transparent) {
  // Zones wholly to the left or right of the control are dropped before a bitmap is made for them.
  if (rc.Right <= 0 || rc.Left > width() || rc.IsEmpty() || !Picture()) return;
  const QImage& picture = *Picture();
  const TRect r = vcl::IntersectRect(part, Bounds(0, 0, picture.width(), picture.height()));
  if (r.IsEmpty()) return;
  const int W = r.Width(), H = r.Height();
  // The points come from the skin, so they are brought inside the part before source rectangles
  // are cut from them.
  auto inside = [&](TPoint& p) {
    p.X = std::clamp(p.X, 0, W);
    p.Y = std::clamp(p.Y, 0, H);
  };
  inside(lt);
  inside(rt);
  inside(lb);
  inside(rb);
  client = vcl::IntersectRect(client, Bounds(0, 0, W, H));
  const int w = rc.Width(), h = rc.Height();
  // The growth against the source, negative when shrinking. Points on the right and bottom move by
  // it: with a part 20 wide, a right point at 14 and a target 50 wide, dw is 30 and the point
  // lands on 44, leaving the corner 6 wide.
  const int dw = w - W, dh = h - H;
  // The target points; without an edge the side's corners and edge piece shrink to nothing.
  TPoint tlt = lt, trt{rt.X + dw, rt.Y}, tlb{lb.X, lb.Y + dh}, trb{rb.X + dw, rb.Y + dh};
  TRect tc = Rect(client.Left, client.Top, client.Right + dw, client.Bottom + dh);
  // The top, bottom and centre pieces now start at 0, so the zone runs flat to its end, and piece
  // skips the left pieces because their targets have no width.
  if (!leftEdge) tlt.X = tlb.X = tc.Left = 0;
  if (!rightEdge) trt.X = trb.X = tc.Right = w;
  TBitmap image(w, h);
  image.Clear();
  TCanvas& ic = image.Canvas();
  // src is relative to the part and is moved by the part's origin only here, after the empty test;
  // dst is relative to the composed image.
  auto piece = [&](TRect src, TRect dst) {
    if (src.IsEmpty() || dst.IsEmpty()) return;
    src.Offset(r.Left, r.Top);
    ic.StretchDraw(dst, picture.copy(vcl::ToQRect(src)));
  };
  piece(client, tc);                                                        // centre
  piece(Rect(lt.X, 0, rt.X, client.Top), Rect(tlt.X, 0, trt.X, tc.Top));    // top
  piece(Rect(lb.X, client.Bottom, rb.X, H), Rect(tlb.X, tc.Bottom, trb.X, h));  // bottom
  piece(Rect(0, lt.Y, client.Left, lb.Y), Rect(0, tlt.Y, tc.Left, tlb.Y));  // left
  piece(Rect(client.Right, rt.Y, W, rb.Y), Rect(tc.Right, trt.Y, w, trb.Y));    // right
  piece(Rect(0, 0, lt.X, lt.Y), Rect(0, 0, tlt.X, tlt.Y));                  // corners
  piece(Rect(rt.X, 0, W, rt.Y), Rect(trt.X, 0, w, trt.Y));
  piece(Rect(0, lb.Y, lb.X, H), Rect(0, tlb.Y, tlb.X, h));
  piece(Rect(rb.X, rb.Y, W, H), Rect(trb.X, trb.Y, w, h));
  // With the colour key, pixels of TransparentColor in the composed image are left out, which the
  // zoom area uses; selection zones take the blended way.
  if (transparent)
    vcl::TransparentBlt(c, rc, image.Image(), Bounds(0, 0, w, h), skinObject_->TransparentColor);
  else  // blended, so the picture's transparent pixels show the bar below them
    skin::DrawPicturePart(c, rc, &image.Image(), Bounds(0, 0, w, h));
}

}  // namespace orb
