/*
 * Implements the painting, state and events shared by the timeline's items, and the group row
 * built on them. Setters mark the item with NeedRedraw and raise an event; Draw later renders a
 * marked item into a bitmap of its own, keeps that as Picture and copies it to the buffer on
 * further paints. The skin background is cached separately and dropped when size, state or skin
 * index changes. A group finds its tracks by position, directly behind itself in Param->Items.
 */
#include "timeline/orb_line_container3.h"
#include "timeline/orb_timeline_items.h"

namespace orb::tl {

// ---- Item base ----------------------------------------------------------------------------------------------

TOrbDrawItem3::TOrbDrawItem3() : Font(std::make_unique<vcl::TFont>()) { PaintRect = DrawRect; }
TOrbDrawItem3::~TOrbDrawItem3() = default;

// The owner's geometry reads as 0 while the item has no Param or no owner, so callers need no
// check of their own.
int TOrbDrawItem3::OwnerWidth() const { return Param && Param->Owner ? Param->Owner->width() : 0; }
int TOrbDrawItem3::OwnerHeight() const { return Param && Param->Owner ? Param->Owner->height() : 0; }
int TOrbDrawItem3::OwnerTop() const { return Param && Param->Owner ? Param->Owner->y() : 0; }
void TOrbDrawItem3::SetOwnerCursor(int cursor) const {
  if (Param && Param->Owner && Param->Owner->Cursor() != cursor) Param->Owner->SetCursor(cursor);
}

void TOrbDrawItem3::RedrawMe() {
  NeedRedraw = true;
  if (OnRedraw) OnRedraw(this);
}

// A disabled item can be deselected but not selected. Its deselection neither requests a redraw
// nor raises OnSelectItem, which is raised for selecting alone.
void TOrbDrawItem3::SetSelected(bool v) {
  if ((!Enabled && v) || v == Selected) return;
  DropSkinCache();
  Selected = v;
  if (Enabled) {
    RedrawMe();
    if (v && Param && Param->OnSelectItem) Param->OnSelectItem(nullptr, this);
  }
}

void TOrbDrawItem3::SetEnabled(bool v) {
  if (v == Enabled) return;
  DropSkinCache();
  Enabled = v;
  RedrawMe();
}

// A handler for visibility takes over completely: the item requests its own redraw just when none
// is set.
void TOrbDrawItem3::SetVisible(bool v) {
  if (v == Visible) return;
  Visible = v;
  if (Param && Param->OnSetVisibleItem) Param->OnSetVisibleItem(this);
  else RedrawMe();
}

void TOrbDrawItem3::SetCaption(const QString& c) {
  if (c == Caption) return;
  Caption = c;
  RedrawMe();
}

void TOrbDrawItem3::SetTLTextAlign(TOrbAlignStyle a) {
  if (a == TLTextAlign) return;
  TLTextAlign = a;
  RedrawMe();
}

// The values are copied into the item's own font object, so the caller keeps ownership of f.
void TOrbDrawItem3::SetFont(const vcl::TFont* f) {
  if (!f || f == Font.get()) return;
  if (!Font) Font = std::make_unique<vcl::TFont>();
  *Font = *f;
  RedrawMe();
}

void TOrbDrawItem3::SetSkinName(const QString& name) {
  if (name == SkinName) return;
  SkinName = name;
  GetSkinData();
  RedrawMe();
}

// Resolves SkinName to an index, or -1 without usable skin data. Draw calls this before each
// paint, so an index that changed with the skin data also drops the cached background.
void TOrbDrawItem3::GetSkinData() {
  skin::TspSkinData* d = Param ? Param->SkinData() : nullptr;
  const int index = d && !d->Empty() ? d->GetControlIndex(SkinName) : -1;
  if (index != SkinIndex) DropSkinCache();
  SkinIndex = index;
}

// The comparisons are inclusive: in an owner 100 pixels high an item whose top is 100 still counts
// as visible. Without an owner there is no lower or right limit to test against.
bool TOrbDrawItem3::IsVisible() {
  if (!Visible || !Param || DrawRect.Bottom < 0 || DrawRect.Right < 0) return false;
  if (!Param->Owner) return true;
  return OwnerHeight() >= DrawRect.Top && OwnerWidth() >= DrawRect.Left;
}

// The result tells whether the point hit the item, whether or not a handler is set.
bool TOrbDrawItem3::DblClick(TPoint pt) {
  if (!DrawRect.Contains(pt)) return false;
  if (Param && Param->OnDblClick) Param->OnDblClick(Param->Sender, this, 0);
  return true;
}

// A pure move keeps Picture, because that is rendered from its own origin (0, 0); a new size makes
// both Picture and the skin cache unusable.
void TOrbDrawItem3::SetDrawRect(const TRect& r, bool) {
  if (r.Width() != DrawRect.Width() || r.Height() != DrawRect.Height()) {
    NeedRedraw = true;
    DropSkinCache();
  }
  DrawRect = r;
  PaintRect = r;
  Height = r.Height();
  Width = r.Width();
}

void TOrbDrawItem3::DrawItemRect(vcl::TBitmap& b, const TRect& r, TColor color) {
  if (DefaultDraw) FillOpaque(b.Canvas(), r, color);
}

void TOrbDrawItem3::DrawBitmap(vcl::TBitmap& buffer, const TRect& r) {
  if (Picture.isNull()) return;
  buffer.Canvas().Painter().drawImage(r.Left, r.Top, Picture);
}

// Paints in two stages: a marked item is first rendered into a private bitmap, then Picture is
// copied to its place in the buffer. An unmarked item goes straight to the copy. An invisible item
// returns early and keeps its NeedRedraw mark for a later paint.
void TOrbDrawItem3::Draw(vcl::TBitmap* buffer) {
  if (!buffer || !IsVisible()) return;
  GetSkinData();
  const TRect r = GetRectForPaint();
  if (r.Width() < 0 || r.Height() < 0) return;
  if (NeedRedraw) {
    Picture = QImage();
    vcl::TBitmap b(std::max(r.Width(), 0), std::max(r.Height(), 0));
    if (vcl::TFont* f = GetFont()) b.Canvas().Font = *f;
    // Set afresh for each rendering, so a value left from the previous one does not suppress the
    // standard drawing.
    DefaultDraw = true;
    const TRect rc{0, 0, r.Width(), r.Height()};
    // A draw handler may free the item (or its track, with its clips): the paint of it ends there.
    const auto alive = Alive();
    if (Param && Param->OnBeginDraw) Param->OnBeginDraw(Param->Sender, this, &b.Canvas(), rc, DefaultDraw);
    if (alive.expired()) return;
    DrawItem(b);
    if (alive.expired()) return;
    if (DefaultDraw && Param && Param->OnEndDraw) Param->OnEndDraw(Param->Sender, this, &b.Canvas(), rc);
    if (alive.expired()) return;
    DrawAfterEvent(b);
    if (alive.expired()) return;
    // The copy outlives the local bitmap b, which ends with this block.
    Picture = b.Image().copy();
  }
  DrawBitmap(*buffer, r);
  NeedRedraw = false;
}

// ---- Track and group base ---------------------------------------------------------------------------------

TOrbBaseLine3::TOrbBaseLine3() { DrawRect = {}; }

// While the item is hidden or updating, the stored Height answers instead of the painted
// rectangle.
int TOrbBaseLine3::GetHeight() { return IsVisible() && !Updating ? PaintRect.Height() : Height; }

TRect TOrbBaseLine3::GetItemRect(bool) {
  TRect r = DrawRect;
  r.Offset(HeadOffset, OwnerTop());
  return r;
}

int TOrbBaseLine3::MouseDown(vcl::TMouseButton b, vcl::TShiftState, int, int) {
  MouseState = b == vcl::TMouseButton::mbRight ? 2 : 7;
  return -1;
}

int TOrbBaseLine3::MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) {
  MouseState = 0;
  return -1;
}

// Works through the owner when that is a line container; with another owner, or none, nothing
// happens.
void TOrbBaseLine3::MakeVisible() {
  if (auto* c = dynamic_cast<TOrbLineContainer3*>(Param ? Param->Owner : nullptr)) c->MakeVisible(this);
}

// ---- Group ------------------------------------------------------------------------------------------------

TOrbLineGroup3::TOrbLineGroup3() {
  Kind = 1;
  SkinName = QStringLiteral("OrbGroupLine");
}

TOrbLine3* TOrbLineGroup3::GetLine(int i) const {
  if (!Param || i < 0 || i >= LineCount) return nullptr;
  const size_t g = size_t(GlobalIndex + 1 + i);
  return g < Param->Items.size() ? dynamic_cast<TOrbLine3*>(Param->Items[g]) : nullptr;
}

void TOrbLineGroup3::SetEnabled(bool v) {
  for (int i = 0; i < LineCount; ++i)
    if (TOrbLine3* t = GetLine(i)) t->SetEnabled(v);
  TOrbBaseLine3::SetEnabled(v);
}

// Expanded is left alone here; OnExpand receives the group's index and the wanted state. The
// handler may free the group, hence the check before the redraw.
void TOrbLineGroup3::ExpandCollapse(bool v) {
  if (v == Expanded) return;
  const auto alive = Alive();
  if (OnExpand) OnExpand(GlobalIndex, v);
  if (!alive.expired()) RedrawMe();
}

// With a handler set, the new height is just passed on and the group's rectangle stays as it is;
// without one the group resizes itself, keeping its top.
void TOrbLineGroup3::SetHeight(int h) {
  h = RowHeightInRange(h);
  if (h == Height) return;
  if (OnChangeHeight) {
    OnChangeHeight(nullptr, this, h);
    return;
  }
  TRect r = DrawRect;
  r.Bottom = r.Top + h;
  SetDrawRect(r, true);
  RedrawMe();
}

// Marks the picture as outdated without raising OnRedraw, so the new look appears at the next
// Draw.
void TOrbLineGroup3::SelectHeader(bool v) {
  if (v == HeaderSelected) return;
  HeaderSelected = v;
  if (Enabled) NeedRedraw = true;
}

// The picture depends on whether there are tracks, not on how many, because the button is drawn
// for a non-empty group. Going from 3 to 5 needs no new picture, going from 0 to 1 does.
void TOrbLineGroup3::SetLineCount(int n) {
  if ((LineCount == 0) != (n == 0)) NeedRedraw = true;
  LineCount = n;
}

// SetVisible ignores an unchanged value, so visibility is flipped twice: the handlers run with the
// new flag and Visible ends as it began.
void TOrbLineGroup3::SetHideLineIfHideGroup(bool v) {
  if (v == HideLineIfHideGroup) return;
  HideLineIfHideGroup = v;
  SetVisible(!Visible);
  SetVisible(!Visible);
}

// The button is tested first because it lies inside the 25-pixel head strip, which would otherwise
// claim its clicks. ButtonRect is relative to the row and set while drawing, so it is shifted to
// the row's place first.
int TOrbLineGroup3::HitTest(TPoint pt, TOrbDrawItem3*) {
  TRect b = ButtonRect;
  b.Offset(DrawRect.Left, DrawRect.Top);
  if (b.Contains(pt)) return 5;
  TRect head = DrawRect;
  head.Right = std::min(head.Right, 25);
  if (head.Contains(pt)) return 4;
  return 6;
}

int TOrbLineGroup3::MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
  if (Param && x < Param->GroupHeadWidth) ExpandCollapse(!Expanded);
  else TOrbBaseLine3::MouseDown(b, s, x, y);
  return 5;
}

int TOrbLineGroup3::MouseUp(vcl::TMouseButton, vcl::TShiftState, int, int) {
  MouseState = 0;
  SetOwnerCursor(vcl::crDefault);
  return 5;
}

// A skin may draw above the row: its DrawOffset raises the top, which makes the rendered bitmap
// that much taller than DrawRect.
TRect TOrbLineGroup3::GetRectForPaint() {
  const auto* s = Skin<orb::TOrbGroupLineSkinData>();
  return {DrawRect.Left + HeadOffset, DrawRect.Top - (s ? s->DrawOffset : 0), DrawRect.Right, DrawRect.Bottom};
}

void TOrbLineGroup3::DrawItem(vcl::TBitmap& b) {
  if (!DefaultDraw) return;
  const TRect rc{0, 0, b.Width(), b.Height()};
  const auto* s = Skin<orb::TOrbGroupLineSkinData>();
  TCanvas& c = b.Canvas();
  if (!s) {
    FillOpaque(c, rc, Enabled && Selected ? ColorChannelsChange(vcl::clBtnFace, 30) : vcl::clBtnFace);
    DrawFrameRect(c, vcl::clBtnShadow, true, rc);
  } else if (!SkinCache.isNull()) {
    c.Draw(0, 0, SkinCache);
  } else {
    // A state without a picture of its own falls back: disabled to active when the header or row
    // is selected, then to the plain SkinRect.
    TRect part = !Enabled && !s->DisabledRect.IsEmpty()                         ? s->DisabledRect
                 : (HeaderSelected || Selected) && !s->ActivedRect.IsEmpty() ? s->ActivedRect
                                                                                 : s->SkinRect;
    if (part.IsEmpty()) return;
    DrawSkinRect(SkinPicture(s), c, rc, part, s->ClRect, s->LTPoint, s->RTPoint, s->LBPoint, s->RBPoint);
    // The cache is taken before the button and caption are drawn, so those can change while the
    // background is reused.
    SkinCache = b.Image().copy();
  }
  DrawInternalArea(b, rc);
}

void TOrbLineGroup3::DrawInternalArea(vcl::TBitmap& b, const TRect&) {
  TCanvas& c = b.Canvas();
  const int top = Height / 2 - 4;
  // With no tracks the button has no width and the caption starts at 5 + 5 = 10; with the plain
  // button it starts at 14 + 5 = 19.
  ButtonRect = {5, top, 5, top};
  if (LineCount > 0) {
    const auto* s = Skin<orb::TOrbGroupLineSkinData>();
    if (!s) {
      ButtonRect = {5, top, 14, top + 9};
      c.Pen.Color = vcl::clBtnFace;
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      c.Brush.Color = HeaderSelected ? ColorChannelsChange(vcl::clBtnFace, 90) : vcl::clBtnShadow;
      c.Rectangle(ButtonRect);
      // The horizontal stroke gives a minus; the vertical one below turns it into a plus for a
      // collapsed group. For Height 30, top is 11 and the stroke lies on row 15.
      FillOpaque(c, {7, top + 4, 12, top + 5}, HeaderSelected ? vcl::clBtnShadow : vcl::clBtnFace);
      if (!Expanded) FillOpaque(c, {9, top + 2, 10, top + 7}, HeaderSelected ? vcl::clBtnShadow : vcl::clBtnFace);
    } else {
      const bool sel = HeaderSelected || Selected;
      TRect part;
      if (Expanded)
        part = !Enabled && !s->OpenHeaderDisabledRect.IsEmpty()  ? s->OpenHeaderDisabledRect
               : sel && !s->OpenHeaderSelectedRect.IsEmpty()     ? s->OpenHeaderSelectedRect
                                                                 : s->OpenHeaderRect;
      else
        part = !Enabled && !s->HeaderDisabledRect.IsEmpty() ? s->HeaderDisabledRect
               : sel && !s->HeaderSelectedRect.IsEmpty()    ? s->HeaderSelectedRect
                                                            : s->HeaderRect;
      if (part.IsEmpty()) return;
      ButtonRect.Right += part.Width();
      ButtonRect.Bottom = ButtonRect.Top + part.Height();
      if (const QImage* pic = SkinPicture(s)) c.Painter().drawImage(vcl::ToQRect(ButtonRect), *pic, vcl::ToQRect(part));
    }
  }
  DrawReadableAlignText(c, Caption, {ButtonRect.Right + ButtonRect.Left, 1, Width - 1, Height - 1}, Font.get(), TLTextAlign,
                        SkinColours());
}

}  // namespace orb::tl
