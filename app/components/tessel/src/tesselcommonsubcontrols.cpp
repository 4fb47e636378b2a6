/*
 * Draws a push button inside an owner's layout and turns its mouse input into events for that
 * owner. Drawing goes from the state to the background, which also yields the content rectangle,
 * and then to the icon and caption inside that rectangle. Two skin painters share the skin data of
 * the layouts object, and a plain drawn face stands in when the skin gives none. Mouse methods
 * pass through one reporting step whose handler may destroy the button, so they touch members
 * afterwards only if it reports survival.
 */
#include "tessel/tesselcommonsubcontrols.h"

#include <algorithm>

#include "orb/orb_gui.h"

using vcl::TMouseButton;
using vcl::TRect;
using vcl::TShiftState;
using Desc = TesselScMouseEventDescription;

const QString TesselScButton::DefaultSkinPrefix = QStringLiteral("DefaultButton");

TesselScButton::TesselScButton() {
  CaptureLeft = CaptureRight = true;
  // A double click counts as a second press.
  AcceptDblClick = false;
  SkinPrefix = DefaultSkinPrefix;
  background_.SetRgbaModeEnabled(true);
  icon_.SetRgbaModeEnabled(true);
}

TesselScButton::~TesselScButton() { SetGraphicContainer(nullptr); }

// The button holds one reference to its container, dropped on replacement or destruction. The
// early return matters: releasing and re-adding the same container could destroy it in between
// when this is the last reference.
void TesselScButton::SetGraphicContainer(TesselGraphicContainer* container) {
  if (container == graphic_) return;
  if (graphic_) graphic_->Release();
  graphic_ = container;
  if (graphic_) graphic_->AddRef();
}

void TesselScButton::UpdateSkinData() {
  TesselScLayouts* l = Layouts();
  if (!l) return;
  for (TesselSkinPainter* p : {&background_, &icon_}) {
    p->SetSkinData(l->SkinData);
    p->SetSkinDataName(l->SkinDataName);
    p->ChangeSkinData();
  }
}

QString TesselScButton::FaceRectName(TesselStateFlags state) const {
  return TesselSubControlsSkinWord + QStringLiteral(".Common.") + SkinPrefix + QLatin1Char('.') +
         TesselStateToNamePrefix(state) + QStringLiteral("Solid");
}

QString TesselScButton::IconRectName(TesselStateFlags state) const {
  return TesselSubControlsSkinWord + QLatin1Char('.') + TesselIconsSkinWord + QLatin1Char('.') + IconName +
         QLatin1Char('.') + TesselStateToNamePrefix(state) + QStringLiteral("Solid");
}

// Disabled wins over everything. A held mouse button counts only while the rectangle is active;
// otherwise the state is 0, the same as at rest.
TesselStateFlags TesselScButton::StateAt(const TRect& r) const {
  if (!Enabled) return sfDisabled;
  if (!IsActive(r)) return 0;
  return (IsLeftDown(r) || IsRightDown(r)) ? sfActivated | sfPressed : sfActivated;
}

void TesselScButton::Draw(TesselDrawDescriptor* d) {
  if (!d || !d->Bitmap) return;
  const TRect host = *d->GetDrawRect();
  if (host.Width() <= 0 || host.Height() <= 0) return;
  const TRect r = GetControlRect(host);
  const TesselStateFlags state = StateAt(r);
  TRect content = r;
  d->PushState();
  *d->GetDrawRect() = r;
  DrawBackground(d, state, content);
  d->PopState();
  d->PushState();
  *d->GetDrawRect() = content;
  DrawContent(d, state);
  d->PopState();
}

void TesselScButton::DrawBackground(TesselDrawDescriptor* d, TesselStateFlags state, TRect& content) {
  // The rectangle name depends on the state, so it must be set before each draw.
  background_.SetRectName(FaceRectName(state));
  const TRect r = *d->GetDrawRect();
  if (r.Width() > 0 && r.Height() > 0 && background_.DrawSkinRect(d, &content)) return;
  // Without a skin: a grey face in a black frame.
  vcl::TCanvas& c = d->Bitmap->Canvas();
  // Pen and brush are saved because the canvas belongs to the caller's bitmap and is used for
  // other drawing too.
  const vcl::TPen pen = c.Pen;
  const vcl::TBrush brush = c.Brush;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = vcl::clGray;
  c.Pen.Style = vcl::TPenStyle::psSolid;
  c.Pen.Color = vcl::clBlack;
  c.Pen.Width = 1;
  c.Rectangle(r);
  c.Pen = pen;
  c.Brush = brush;
  // The plain face has no inner margins, so the content gets the whole rectangle, whatever the
  // skin attempt left there.
  content = r;
}

// No icon is 0 x 0 (QSize() would be -1 x -1 and take a pixel from the caption's place).
QSize TesselScButton::IconSize(TesselStateFlags state) {
  // A container takes precedence over IconName, even when it holds no graphic; the size is then 0
  // x 0.
  if (graphic_) {
    const TGraphic* g = graphic_->GetGraphic();
    return g ? QSize(std::max(0, g->GetWidth()), std::max(0, g->GetHeight())) : QSize(0, 0);
  }
  if (IconName.isEmpty()) return QSize(0, 0);
  // This also selects the rectangle that DrawContent later paints, so the size must be asked for
  // before the icon is drawn.
  icon_.SetRectName(IconRectName(state));
  const TRect s = icon_.GetSkinRect();
  return s.Width() > 0 && s.Height() > 0 ? QSize(s.Width(), s.Height()) : QSize(0, 0);
}

void TesselScButton::DrawContent(TesselDrawDescriptor* d, TesselStateFlags state) {
  const TRect area = *d->GetDrawRect();
  const int w = area.Width(), h = area.Height();
  vcl::TCanvas& c = d->Bitmap->Canvas();
  const bool hasIcon = graphic_ || !IconName.isEmpty();
  const QSize icon = hasIcon ? IconSize(state) : QSize(0, 0);
  int total = Caption.isEmpty() ? 0 : c.TextWidth(Caption);
  if (hasIcon) total += Spacing + icon.width();
  int x = 0;
  // With w = 100, a 16 wide icon, Spacing 4 and a 40 wide caption, total is 60: centred content
  // starts at 20, right-justified at 40. Content that doesn't fit starts at 0 whatever the
  // alignment.
  if (total < w) x = Alignment == taCenter ? (w - total) / 2 : Alignment == taRightJustify ? w - total : 0;
  if (hasIcon) {
    const int left = area.Left + x, top = area.Top + (h - icon.height()) / 2;
    if (graphic_) {
      if (TGraphic* g = graphic_->GetGraphic()) g->Draw(c, {left, top, left + icon.width(), top + icon.height()});
    } else if (!icon.isEmpty()) {
      d->PushState();
      *d->GetDrawRect() = {left, top, left + icon.width(), top + icon.height()};
      icon_.DrawSkinRect(d, nullptr);
      d->PopState();
    }
    x += Spacing + icon.width();
  }
  if (x >= w || Caption.isEmpty()) return;
  QString text = Caption;
  // Only the caption is shortened, to the room left after the icon: with w = 50, icon 16 and
  // Spacing 4, it gets 30.
  if (c.TextWidth(text) > w - x)
    text = QString::fromStdString(OrbUTILS::ClipString(Caption.toStdString(), c, w - x));
  const vcl::TBrush brush = c.Brush;
  // A clear brush keeps the text from painting over the face behind it.
  c.Brush.Style = vcl::TBrushStyle::bsClear;
  c.TextRect(area, area.Left + x, area.Top + (h - c.TextHeight(text)) / 2, text);
  c.Brush = brush;
}

// Returns false when the button died in the handler; the caller must then return without using any
// member.
bool TesselScButton::Report(unsigned char kind, TMouseButton b, TShiftState s, int x, int y) {
  // The owner's handler may free the button (with its layout, or with the whole owner).
  const std::weak_ptr<const int> alive = life_;
  Desc d(this, static_cast<Desc::EventKind>(kind), b, s, x, y);
  HandleEvent(&d);
  return !alive.expired();
}

void TesselScButton::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (Report(Desc::ekMouseDown, b, s, x, y)) Invalidate();
}

void TesselScButton::MouseMove(TShiftState s, int x, int y) { Report(Desc::ekMouseMove, TMouseButton::mbLeft, s, x, y); }

void TesselScButton::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (!Report(Desc::ekMouseUp, b, s, x, y)) return;
  // The layouts object releases the capture and clears the press only after this call.
  TesselScLayouts* l = Layouts();
  // CurrentLayoutRect describes the current layout only, so it can place this button only if that
  // layout is the button's owner.
  if (l && l->CurrentLayoutIndex >= 0 && l->CurrentLayoutRect.Width() > 0 && l->CurrentLayoutRect.Height() > 0 &&
      l->GetLayout(l->CurrentLayoutIndex) == Owner()) {
    const TRect r = GetControlRect(l->CurrentLayoutRect);
    // A click follows the mouse-up event, and only if the release finds the button still active
    // and pressed.
    if (IsActive(r) && (IsLeftDown(r) || IsRightDown(r)) && !Report(Desc::ekClick, b, s, x, y)) return;
  }
  Invalidate();
}

void TesselScButton::MouseDblClick(TMouseButton b, TShiftState s, int x, int y) {
  if (Report(Desc::ekDblClick, b, s, x, y)) Invalidate();
}

void TesselScButton::MouseEnter(int x, int y) {
  if (Report(Desc::ekMouseEnter, TMouseButton::mbLeft, 0, x, y)) Invalidate();
}

void TesselScButton::MouseLeave() {
  if (Report(Desc::ekMouseLeave, TMouseButton::mbLeft, 0, -1, -1)) Invalidate();
}
