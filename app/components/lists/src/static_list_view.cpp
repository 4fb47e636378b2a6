// The static list view: the owner drawing of every item on the skinned list view.
#include "lists/static_list_view.h"

#include <algorithm>

#include <QPainter>

#include "orb/orb_gui.h"

namespace orb {

namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

// A positive d moves all four sides outwards: 10,10,42,42 grown by 2 becomes 8,8,44,44, so filling
// the grown rectangle and then the original leaves a frame of d pixels.
TRect Grow(const TRect& r, int d) { return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

}  // namespace

// The view style picks the image list, and the image goes at the top left corner of rect without
// being scaled to it, so a caller that wants it centred must pass a centred rect. A missing list
// or an index outside it draws nothing.
void TStaticListItem::DrawIcon(vcl::TCanvas* canvas, const TRect& rect) {
  auto* view = dynamic_cast<TStaticListView*>(ListView());
  if (!view) return;
  vcl::TImageList* list = view->ViewStyle() == vsIcon ? view->LargeImages() : view->SmallImages();
  if (list && ImageIndex >= 0 && list->Count() > ImageIndex) list->Draw(*canvas, rect.Left, rect.Top, ImageIndex, true);
}

TStaticListView::TStaticListView(QWidget* parent) : skin::TspSkinCustomListView(parent) {}

TStaticListView::~TStaticListView() {
  // The registered callbacks capture this view, so they must be withdrawn before it goes: an image
  // list may live on and change later.
  if (LargeImages()) LargeImages()->UnRegisterChanges(&largeLink_);
  if (SmallImages()) SmallImages()->UnRegisterChanges(&smallLink_);
}

TListItem* TStaticListView::CreateListItem() { return new TStaticListItem(this); }

void TStaticListView::SetIconBorder(bool on) {
  if (on == iconBorder_) return;
  iconBorder_ = on;
  Invalidate();
}

// The link moves from the old list to the new one; a list freed while assigned takes its link
// with it (the base forgets the list).
void TStaticListView::SetLargeImages(vcl::TImageList* list) {
  if (list == LargeImages()) return;
  // Unregister before the base setter runs, while LargeImages() still returns the old list.
  if (LargeImages()) LargeImages()->UnRegisterChanges(&largeLink_);
  skin::TspSkinCustomListView::SetLargeImages(list);
  if (list) list->RegisterChanges(&largeLink_, [this, list] { LargeImagesChange(reinterpret_cast<TObject*>(list)); });
  // Registering only reports later changes, so the assignment itself is reported here, also when
  // the list is null.
  LargeImagesChange(reinterpret_cast<TObject*>(list));
}

void TStaticListView::SetSmallImages(vcl::TImageList* list) {
  if (list == SmallImages()) return;
  if (SmallImages()) SmallImages()->UnRegisterChanges(&smallLink_);
  skin::TspSkinCustomListView::SetSmallImages(list);
  if (list) list->RegisterChanges(&smallLink_, [this, list] { SmallImagesChange(reinterpret_cast<TObject*>(list)); });
  SmallImagesChange(reinterpret_cast<TObject*>(list));
}

// ---- drawing ------------------------------------------------------------------------------------
bool TStaticListView::IsCustomDrawn(skin::TCustomDrawTarget target, skin::TCustomDrawStage stage) const {
  return stage == cdPrePaint && (target == dtItem || target == dtSubItem);
}

// Sub-items get the same answer that CustomDrawItem gives for an item it has drawn or dropped
// itself.
bool TStaticListView::CustomDrawSubItem(TListItem*, int, TCustomDrawState, skin::TCustomDrawStage) { return false; }

bool TStaticListView::CustomDrawItem(TListItem* item, TCustomDrawState state, skin::TCustomDrawStage stage) {
  if (stage != cdPrePaint) return true;
  TRect bounds = item->DisplayRect(drBounds);
  // An item that ends more than 20 pixels above the top is dropped before the handler is asked: a
  // bottom of -21 is skipped, -20 is still drawn.
  if (bounds.Bottom < -20) return false;
  if (OnCustomDrawItem) {
    bool defaultDraw = true;
    // A handler that clears defaultDraw has taken over the whole item, so not even the background
    // is filled below.
    OnCustomDrawItem(this, item, state, defaultDraw);
    if (!defaultDraw) return false;
  }
  auto* own = dynamic_cast<TStaticListItem*>(item);
  if (!own) return true;
  vcl::TCanvas& c = *DrawCanvas();
  TRect icon = item->DisplayRect(drIcon), label = item->DisplayRect(drLabel);
  c.FillRect(bounds);

  const bool selected = (state & cdsSelected) != 0;
  const bool showSelection = selected && (!HideSelection || Focused());
  const TColor selection = SelectionColour();
  // Kept because the fills below change the shared brush colour; it is put back at the end.
  TColor background = c.Brush.Color;
  // The caption's colour follows the item's selection and reads on what is drawn behind it.
  c.Font.Color = ItemTextColour(selected, showSelection ? selection : background);
  auto fill = [&](const TRect& r, TColor colour) {
    c.Brush.Color = colour;
    c.FillRect(r);
  };

  switch (ViewStyle()) {
    case vsIcon: {
      if (vcl::TImageList* large = LargeImages()) {
        int w = large->Width(), h = large->Height();
        // Centres a rectangle of the image's size in the icon area: for an area from 0 to 100 and
        // a width of 32, left is 68 / 2 = 34 and right is 132 / 2 = 66. Without a large list the
        // area stays as it was.
        icon = TRect{(icon.Left + icon.Right - w) / 2, (icon.Top + icon.Bottom - h) / 2,
                     (icon.Left + icon.Right + w) / 2, (icon.Top + icon.Bottom + h) / 2};
      }
      if (showSelection) {
        // Only a band of 2 pixels stays visible, as the icon's own rectangle is filled over it
        // next. The selection takes the place of the icon border.
        fill(Grow(icon, 2), selection);
      } else if (iconBorder_) {
        c.Brush.Color = SkinColor(&skin::TspSkinColors::cHighLight);
        c.FrameRect(Grow(icon, 1));
      }
      fill(icon, Color());
      own->DrawIcon(&c, icon);
      if (ShowCaption) {
        if (showSelection) fill(label, selection);
        // Whole lines that fit the label: 40 pixels with a text height of 16 give 2. The lower
        // bound of 1 prevents a division by zero.
        int lines = (label.Bottom - label.Top) / std::max(1, c.TextHeight(QStringLiteral("Height")));
        QString text;
        int width = label.Right - label.Left;
        if (lines < 2) {
          text = FromUtf8(OrbUTILS::ClipString(Utf8(item->Caption), c, width));
        } else {
          std::vector<std::string> wrapped;
          OrbUTILS::ClipString(&wrapped, Utf8(item->Caption), c, width, lines);
          for (size_t i = 0; i < wrapped.size(); ++i) text += (i ? QStringLiteral("\n") : QString()) + FromUtf8(wrapped[i]);
        }
        // A clear brush keeps the text from painting over the selection behind it. It must be
        // solid again afterwards, as later fills use the same brush.
        c.Brush.Style = vcl::TBrushStyle::bsClear;
        TRect r = label;
        c.DrawText(text, r, vcl::DT_CENTER | vcl::DT_WORDBREAK);
        c.Brush.Style = vcl::TBrushStyle::bsSolid;
        if (item->Focused() && Focused()) skin::DrawFocusRect(c, label);
      }
      break;
    }
    case vsList:
    case vsReport: {
      // When the column is too narrow for the icon, neither icon nor caption is drawn.
      if (icon.Right > bounds.Right) break;
      own->DrawIcon(&c, icon);
      if (!ShowCaption) break;
      label.Left += 2;
      TRect select = label;
      TRect text{label.Left + 2, label.Top, label.Right - 2, label.Bottom};
      int textWidth = c.TextWidth(item->Caption);
      // The selection hugs a caption that fits, unless whole rows are selected in a report. A
      // label from 20 to 120 starts at 22 after the gap, its text runs from 24 to 118, and a
      // caption 50 wide ends the selection at 24 + 50 + 2 = 76. A longer caption keeps the full
      // label.
      if (!(ViewStyle() == vsReport && RowSelect) && textWidth < text.Right - text.Left)
        select.Right = text.Left + textWidth + 2;
      if (select.Right > select.Left) {
        if (showSelection) fill(select, selection);
        c.Brush.Style = vcl::TBrushStyle::bsClear;
        QString clipped = FromUtf8(OrbUTILS::ClipString(Utf8(item->Caption), c, text.Right - text.Left));
        c.DrawText(clipped, text, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOCLIP);
        c.Brush.Style = vcl::TBrushStyle::bsSolid;
        if (item->Focused() && Focused()) skin::DrawFocusRect(c, select);
      }
      break;
    }
    case vsSmallIcon:
      break;
  }
  c.Brush.Color = background;
  return false;
}

}  // namespace orb
