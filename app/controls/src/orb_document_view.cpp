/*
 * Scrolls the text of an RTF file over a backdrop. LoadDocument draws the whole text once into
 * document_ and the backdrop into background_; Tick then advances position_, the document row
 * shown at the view's top edge, and Show merges the visible slice of both into composed_, which
 * Paint copies to the screen. While scrolling, position_ runs from minus the view's height (text
 * just below the bottom edge) to the document's height (text just gone past the top). The timer
 * doubles as the running flag that wheel, resize and dragging consult.
 */
#include "orb/orb_document_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QFileInfo>

namespace orb {

namespace {
constexpr vcl::TCursor kOpenHand = 1, kClosedHand = 2;
// Show drops pixels of this colour, so text drawn with a white Font would vanish.
constexpr vcl::TColor kTransparent = vcl::clWhite;
}  // namespace

TOrbDocumentView::TOrbDocumentView(QWidget* parent) : TCustomControl(parent) {
  Font.Name = QStringLiteral("Arial");
  Font.SetSize(7);
  Font.Color = vcl::clBlack;
  timer_.SetEnabled(false);
  timer_.SetInterval(25);
  timer_.OnTimer = [this](vcl::TObject*) { Tick(); };
  vcl::Screen().SetCursors(kOpenHand, QCursor(Qt::OpenHandCursor));
  vcl::Screen().SetCursors(kClosedHand, QCursor(Qt::ClosedHandCursor));
  SetCursor(kOpenHand);
}

// The screen's cursor outlives this control, so a drag cut short by destruction must hand it back
// here.
TOrbDocumentView::~TOrbDocumentView() {
  timer_.SetEnabled(false);
  if (dragging_) vcl::Screen().SetCursor(savedCursor_);
}

void TOrbDocumentView::SetPictureBack(const QImage& picture) {
  picture_.Assign(picture);
  Invalidate();
}

void TOrbDocumentView::SetPictureStretch(bool on) {
  if (on == stretch_) return;
  stretch_ = on;
  Invalidate();
}

void TOrbDocumentView::SetMaxStep(int v) {
  if (v >= 1) maxStep_ = v;
}

// Does not reload while running. After Pause or Stop it reads the file again and starts from the
// beginning, whereas a second Pause resumes in place.
void TOrbDocumentView::Execute() {
  if (isVisible() && ControlScrollSpeedOnExecute) setFocus(Qt::OtherFocusReason);
  if (timer_.Enabled()) return;
  LoadDocument();
  timer_.SetEnabled(true);
  SetCursor(kOpenHand);
}

void TOrbDocumentView::Pause() { timer_.SetEnabled(!timer_.Enabled()); }
void TOrbDocumentView::Stop() { timer_.SetEnabled(false); }

// Emptying document_ also keeps Show from composing a frame, and with composedValid_ off Paint
// falls back to the bare background.
void TOrbDocumentView::Clear() {
  timer_.SetEnabled(false);
  document_.SetSize(0, 0);
  composedValid_ = false;
  position_ = 0;
  Invalidate();
}

void TOrbDocumentView::UpdateScrollSpeedOnMouseWheel(int delta) {
  if (delta != 0 && timer_.Enabled()) UpdateScrollSpeed(delta > 0 ? 1 : -1);
}

void TOrbDocumentView::UpdateScrollSpeed(double step) {
  const int s = ScrollSpeed, m = maxStep_;
  const double a = s + step;
  // Changing direction rests at 0 for one extra step.
  if ((s < 0 && a >= 0) || (s > 0 && a <= 0)) {
    ScrollSpeed = 0;
    zeroLatch_ = true;
    return;
  }
  if (a >= m || a <= -m) {
    ScrollSpeed = s > 0 ? m : -m;
    return;
  }
  if (!zeroLatch_) ScrollSpeed = static_cast<int>(a);
  zeroLatch_ = false;
}

void TOrbDocumentView::PaintBackground(vcl::TCanvas& c, int width, int height) const {
  c.Brush.Color = vcl::clWhite;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.FillRect(vcl::Bounds(0, 0, width, height));
  if (picture_.Empty()) return;
  if (stretch_)
    c.StretchDraw(vcl::Bounds(0, 0, width, height), picture_.Graphic());
  else
    c.Draw((width - picture_.Width()) / 2, (height - picture_.Height()) / 2, picture_.Graphic());
}

void TOrbDocumentView::LoadDocument() {
  // A missing file leaves the earlier document and its position as they were.
  if (!QFileInfo(FileName).isFile()) return;
  const int w = width(), h = height();
  background_.SetSize(w, h);
  composed_.SetSize(w, h);
  composedValid_ = false;
  if (!background_.Empty()) PaintBackground(background_.Canvas(), w, h);

  // The text in black on white, without anti-aliasing, so that white alone is transparent.
  vcl::TFont font = Font;
  RFTParser reader;
  reader.Antialiased = false;
  reader.FontCharset = FontCharset;
  try {
    // Pass 1 measures (on one row of the view's width); pass 2 draws at that height with the
    // character set the document's font table names.
    vcl::TBitmap measure(std::max(1, w), 1);
    // One row is enough, because the reader wraps at the clip width and reports its height however
    // little of the text fits.
    measure.Canvas().Font = font;
    uint8_t charset = 0;
    reader.Parse(FileName, measure.Canvas(), charset);
    if (charset != 0) reader.FontCharset = charset;
    // The page is cut at the rows the pixel bound allows; a taller text (or what a failed
    // run drew before its failure) shows up to there.
    const int maxRows = static_cast<int>(std::min<int64_t>(kMaxPagePixels / std::max(1, w), INT32_MAX));
    int rows = std::min(reader.Height(), maxRows);
    vcl::TBitmap page;
    for (int pass = 0; pass < 2; ++pass) {
      page.SetSize(w, rows);
      if (page.Empty()) break;
      page.Canvas().Font = font;
      page.Canvas().Brush.Style = vcl::TBrushStyle::bsClear;
      lastResult_ = reader.Parse(FileName, page.Canvas(), charset);
      // Drawn with another character set the text may need more rows than measured.
      if (reader.Height() <= rows || rows == maxRows) break;
      rows = std::min(reader.Height(), maxRows);
    }
    // The height of what was drawn, kept apart from the reader's result: a failed document
    // shows the text read before the failure, one that drew nothing only the background.
    const int drawn = std::min(rows, reader.Height());
    if (page.Empty() || drawn <= 0)
      document_.SetSize(0, 0);
    else if (drawn == page.Height())
      document_.Assign(page.Image());
    else
      document_.Assign(page.Image().copy(0, 0, w, drawn));
  } catch (...) {
    // With no document the next Tick switches the timer off.
    document_.SetSize(0, 0);
  }
  // The first line starts just below the bottom edge and scrolls in.
  position_ = -h;
}

void TOrbDocumentView::Show() {
  if (background_.Empty() || document_.Empty()) return;
  const int w = width(), h = height();
  vcl::TBitmap slice(w, h);
  vcl::BitBlt(slice.Canvas(), 0, 0, w, h, document_.Canvas(), 0, static_cast<int>(position_));
  composed_.SetSize(w, h);
  vcl::BitBlt(composed_.Canvas(), 0, 0, w, h, background_.Canvas(), 0, 0);
  vcl::TransparentBlt(composed_.Canvas(), vcl::Bounds(0, 0, w, h), slice.Image(), vcl::Bounds(0, 0, w, h),
                      kTransparent);
  composedValid_ = true;
  Invalidate();
}

void TOrbDocumentView::Tick() {
  if (background_.Empty() || document_.Empty()) {
    timer_.SetEnabled(false);
    return;
  }
  const int old = static_cast<int>(position_);
  // ScrollSpeed is in pixels per second: 40 at a 25 ms interval moves 1 pixel a tick. Slower
  // speeds add up as fractions in position_, and a frame is composed only when its whole part
  // changes.
  const double step = std::abs(ScrollSpeed) * timer_.Interval() * 0.001;
  position_ += ScrollSpeed >= 0 ? step : -step;
  if (position_ > document_.Height())
    position_ = -height();
  else if (position_ <= -height())
    position_ = document_.Height();
  if (static_cast<int>(position_) != old) Show();
}

void TOrbDocumentView::Paint() {
  vcl::TCanvas& c = Canvas();
  if (composedValid_ && !composed_.Empty()) {
    // A stopped view keeps its last frame when resized, so the area beyond that frame needs
    // filling.
    c.Brush.Color = vcl::clWhite;
    c.FillRect(ClientRect());
    vcl::BitBlt(c, 0, 0, composed_.Width(), composed_.Height(), composed_.Canvas(), 0, 0);
  } else {
    PaintBackground(c, width(), height());
  }
}

void TOrbDocumentView::Resize() {
  if (timer_.Enabled()) {
    // The text is laid out again for the new width at the same relative place.
    const double relative = document_.Empty() || document_.Height() == 0 ? 0 : position_ / document_.Height();
    LoadDocument();
    if (relative != 0) position_ = relative * document_.Height();
  }
  TCustomControl::Resize();
}

void TOrbDocumentView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (isVisible() && ControlScrollSpeedOnClick) setFocus(Qt::MouseFocusReason);
  if (button == vcl::TMouseButton::mbLeft) {
    dragging_ = true;
    savedCursor_ = vcl::Screen().Cursor();
    vcl::Screen().SetCursor(kClosedHand);
    // Keeps the grabbed row under the pointer: pressing at y 100 with position 50 gives 150, so
    // moving to y 80 sets position 70.
    anchor_ = static_cast<int>(y + position_);
    // Pause toggles, so the matching call in MouseUp brings back the timer state from before the
    // press.
    Pause();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TOrbDocumentView::MouseMove(vcl::TShiftState shift, int x, int y) {
  if (dragging_ && !timer_.Enabled()) {
    const int old = static_cast<int>(position_);
    position_ = anchor_ - y;
    // Scrolling goes on in the direction of the last drag movement, at the same speed.
    ScrollSpeed = old > position_ ? -std::abs(ScrollSpeed) : std::abs(ScrollSpeed);
    Show();
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TOrbDocumentView::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  // Testing dragging_ keeps a release without its press from toggling the timer.
  if (button == vcl::TMouseButton::mbLeft && dragging_) {
    dragging_ = false;
    vcl::Screen().SetCursor(savedCursor_);
    Pause();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

bool TOrbDocumentView::DoMouseWheel(vcl::TShiftState shift, int wheelDelta, vcl::TPoint mousePos) {
  if (TCustomControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  // One event changes the speed by one step, however large its delta.
  if (timer_.Enabled() && wheelDelta != 0) UpdateScrollSpeed(wheelDelta > 0 ? 1 : -1);
  return true;
}

}  // namespace orb
