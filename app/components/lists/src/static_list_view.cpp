// The static list view: items, layout, selection and the owner drawing of every item.
#include "lists/static_list_view.h"

#include <algorithm>

#include <QPainter>

#include "orb/orb_gui.h"

namespace orb {

namespace {

constexpr int kIconCellWidth = 76;
constexpr int kIconTextLines = 2;

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

TRect Grow(const TRect& r, int d) { return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

void FocusRect(vcl::TCanvas& c, const TRect& r) {
  QPainter& p = c.Painter();
  QPen pen(vcl::ToQColor(c.Font.Color));
  pen.setStyle(Qt::DotLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
}

}  // namespace

// ---- items --------------------------------------------------------------------------------------
bool TListItem::Selected() const { return owner_->SelectedIndex() == index_ && index_ >= 0; }
bool TListItem::Focused() const { return owner_->FocusedIndex() == index_ && index_ >= 0; }
void TListItem::SetSelected(bool on) {
  if (on) owner_->SetSelectedIndex(index_);
  else if (Selected()) owner_->SetSelectedIndex(-1);
}
void TListItem::SetFocused(bool on) {
  if (on) owner_->SetFocusedIndex(index_);
  else if (Focused()) owner_->SetFocusedIndex(-1);
}
TRect TListItem::DisplayRect(TDisplayCode code) const { return owner_->ItemRect(index_, code); }

void TListItem::MakeVisible(bool partialOK) {
  TRect r = DisplayRect(drBounds);
  int h = owner_->height();
  if (r.Top < 0 || (!partialOK && r.Bottom > h) || r.Top >= h) {
    int offset = owner_->TopOffset() + r.Top;
    if (r.Bottom > h && r.Top >= 0) offset = owner_->TopOffset() + (r.Bottom - h);
    owner_->SetTopOffset(offset);
  }
}

void TStaticListItem::DrawIcon(vcl::TCanvas* canvas, const TRect& rect) {
  TStaticListView* view = ListView();
  if (!view) return;
  vcl::TImageList* list = view->ViewStyle() == vsIcon ? view->LargeImages() : view->SmallImages();
  if (list && ImageIndex >= 0 && list->Count() > ImageIndex) list->Draw(*canvas, rect.Left, rect.Top, ImageIndex, true);
}

TListItem* TListItems::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  TListItem* item = items_[size_t(index)].get();
  owner_->FetchIfOwnerData(item);
  return item;
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int index) {
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::unique_ptr<TListItem>(owner_->CreateListItem()));
  Renumber(index);
  if (owner_->selected_ >= index) ++owner_->selected_;
  if (owner_->focused_ >= index) ++owner_->focused_;
  owner_->ItemsChanged();
  return items_[size_t(index)].get();
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  owner_->Delete(items_[size_t(index)].get());
  items_.erase(items_.begin() + index);
  Renumber(index);
  for (int* mark : {&owner_->selected_, &owner_->focused_}) {
    if (*mark == index) *mark = -1;
    else if (*mark > index) --*mark;
  }
  owner_->ItemsChanged();
}

void TListItems::Clear() {
  for (auto& item : items_) owner_->Delete(item.get());
  items_.clear();
  owner_->selected_ = owner_->focused_ = -1;
  owner_->top_ = 0;
  owner_->ItemsChanged();
}

void TListItems::SetCount(int count) {
  count = std::max(0, count);
  while (Count() > count) Delete(Count() - 1);
  while (Count() < count) {
    items_.push_back(std::unique_ptr<TListItem>(owner_->CreateListItem()));
    Renumber(Count() - 1);
  }
  owner_->ItemsChanged();
}

void TListItems::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) owner_->ItemsChanged();
}

void TListItems::Renumber(int from) {
  for (int i = std::max(0, from); i < Count(); ++i) items_[size_t(i)]->index_ = i;
}

// ---- the view -----------------------------------------------------------------------------------
TStaticListView::TStaticListView(QWidget* parent)
    : skin::TspSkinControl(parent, QString()), items_(std::make_unique<TListItems>(this)) {
  SetColor(vcl::clWindow);
  SetTabStop(true);
}

TStaticListView::~TStaticListView() = default;

TListItem* TStaticListView::CreateListItem() { return new TStaticListItem(this); }

void TStaticListView::FetchIfOwnerData(TListItem* item) const {
  if (ownerData_ && item) const_cast<TStaticListView*>(this)->OwnerDataFetch(item);
}

void TStaticListView::SetIconBorder(bool on) {
  if (on == iconBorder_) return;
  iconBorder_ = on;
  Invalidate();
}

void TStaticListView::SetViewStyle(TViewStyle style) {
  if (style == viewStyle_) return;
  viewStyle_ = style;
  top_ = 0;
  Invalidate();
}

void TStaticListView::SetLargeImages(vcl::TImageList* list) {
  if (list == largeImages_) return;
  largeImages_ = list;
  LargeImagesChange(reinterpret_cast<TObject*>(list));
  Invalidate();
}

void TStaticListView::SetSmallImages(vcl::TImageList* list) {
  if (list == smallImages_) return;
  smallImages_ = list;
  SmallImagesChange(reinterpret_cast<TObject*>(list));
  Invalidate();
}

void TStaticListView::ImagesChanged(vcl::TImageList* list) {
  if (!list) return;
  if (list == largeImages_) LargeImagesChange(reinterpret_cast<TObject*>(list));
  if (list == smallImages_) SmallImagesChange(reinterpret_cast<TObject*>(list));
  Invalidate();
}

void TStaticListView::ItemsChanged() {
  if (!items_->Updating()) Invalidate();
}

void TStaticListView::SetSelectedIndex(int index) {
  if (index < -1 || index >= GetCount()) index = -1;
  if (index == selected_) return;
  int old = selected_;
  selected_ = index;
  if (OnSelectItem && old >= 0) OnSelectItem(this, GetItem(old), false);
  if (OnSelectItem && index >= 0) OnSelectItem(this, GetItem(index), true);
  Invalidate();
}

void TStaticListView::SetFocusedIndex(int index) {
  if (index < -1 || index >= GetCount()) index = -1;
  if (index == focused_) return;
  focused_ = index;
  Invalidate();
}

void TStaticListView::SetTopOffset(int offset) {
  offset = std::max(0, offset);
  if (offset == top_) return;
  top_ = offset;
  Invalidate();
}

void TStaticListView::UpdateItems(int first, int last) {
  (void)first;
  (void)last;
  Invalidate();
}

TColor TStaticListView::SkinColor(TColor skin::TspSkinColors::*which) const {
  if (SkinData()) return SkinData()->SkinColors.*which;
  static const skin::TspSkinColors system;  // the system colours of every name
  return system.*which;
}

// ---- layout -------------------------------------------------------------------------------------
int TStaticListView::LineHeight() const {
  int text = QFontMetrics(Font.ToQFont()).height();
  int icon = smallImages_ ? smallImages_->Height() : 16;
  return std::max(text, icon) + 2;
}

int TStaticListView::CellWidth() const {
  int icon = largeImages_ ? largeImages_->Width() : 32;
  return std::max(kIconCellWidth, icon + 12);
}

int TStaticListView::CellHeight() const {
  int icon = largeImages_ ? largeImages_->Height() : 32;
  return icon + 8 + kIconTextLines * QFontMetrics(Font.ToQFont()).height() + 4;
}

int TStaticListView::Columns() const { return std::max(1, width() / CellWidth()); }

TRect TStaticListView::ItemRect(int index, TDisplayCode code) const {
  if (index < 0 || index >= GetCount()) return TRect{};
  if (viewStyle_ == vsIcon) {
    int cw = CellWidth(), ch = CellHeight(), cols = Columns();
    int x = (index % cols) * cw, y = (index / cols) * ch - top_;
    TRect bounds{x, y, x + cw, y + ch};
    int iconH = largeImages_ ? largeImages_->Height() : 32;
    TRect icon{x + 2, y + 2, x + cw - 2, y + 2 + iconH + 4};
    TRect label{x + 2, icon.Bottom + 2, x + cw - 2, y + ch - 2};
    switch (code) {
      case drIcon: return icon;
      case drLabel: return label;
      default: return bounds;
    }
  }
  int lh = LineHeight(), y = index * lh - top_;
  TRect bounds{0, y, width(), y + lh};
  int iconW = smallImages_ ? smallImages_->Width() : 16;
  TRect icon{2, y, 2 + iconW, y + lh};
  TRect label{icon.Right, y, width(), y + lh};
  switch (code) {
    case drIcon: return icon;
    case drLabel: return label;
    default: return bounds;
  }
}

TListItem* TStaticListView::GetItemAt(int x, int y) const {
  for (int i = 0; i < GetCount(); ++i) {
    TRect r = ItemRect(i, drBounds);
    if (viewStyle_ == vsIcon) {
      TRect icon = ItemRect(i, drIcon), label = ItemRect(i, drLabel);
      if (icon.Contains(vcl::TPoint{x, y}) || label.Contains(vcl::TPoint{x, y})) return GetItem(i);
    } else if (r.Contains(vcl::TPoint{x, y})) {
      return GetItem(i);
    }
  }
  return nullptr;
}

// ---- drawing ------------------------------------------------------------------------------------
bool TStaticListView::IsCustomDrawn(TCustomDrawTarget target, TCustomDrawStage stage) const {
  return stage == cdPrePaint && (target == dtItem || target == dtSubItem);
}

bool TStaticListView::CustomDrawSubItem(TListItem*, int, TCustomDrawState, TCustomDrawStage) { return false; }

bool TStaticListView::CustomDrawItem(TListItem* item, TCustomDrawState state, TCustomDrawStage stage) {
  if (stage != cdPrePaint) return true;
  TRect bounds = item->DisplayRect(drBounds);
  if (bounds.Bottom < -20) return false;
  if (OnCustomDrawItem) {
    bool defaultDraw = true;
    OnCustomDrawItem(this, item, state, defaultDraw);
    if (!defaultDraw) return false;
  }
  auto* own = dynamic_cast<TStaticListItem*>(item);
  if (!own) return true;
  vcl::TCanvas& c = *canvas_;
  TRect icon = item->DisplayRect(drIcon), label = item->DisplayRect(drLabel);
  c.FillRect(bounds);

  const bool selected = (state & cdsSelected) != 0;
  const bool showSelection = selected && (!HideSelection || Focused());
  TColor selection = SkinColor(Focused() ? &skin::TspSkinColors::cHighLight : &skin::TspSkinColors::cBtnShadow);
  c.Font.Color = SkinColor(selected ? &skin::TspSkinColors::cHighLightText : &skin::TspSkinColors::cWindowText);
  TColor background = c.Brush.Color;
  auto fill = [&](const TRect& r, TColor colour) {
    c.Brush.Color = colour;
    c.FillRect(r);
  };

  switch (viewStyle_) {
    case vsIcon: {
      if (largeImages_) {
        int w = largeImages_->Width(), h = largeImages_->Height();
        icon = TRect{(icon.Left + icon.Right - w) / 2, (icon.Top + icon.Bottom - h) / 2,
                     (icon.Left + icon.Right + w) / 2, (icon.Top + icon.Bottom + h) / 2};
      }
      if (showSelection) {
        fill(Grow(icon, 2), selection);
      } else if (iconBorder_) {
        c.Brush.Color = SkinColor(&skin::TspSkinColors::cHighLight);
        c.FrameRect(Grow(icon, 1));
      }
      fill(icon, Color());
      own->DrawIcon(&c, icon);
      if (ShowCaption) {
        if (showSelection) fill(label, selection);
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
        c.Brush.Style = vcl::TBrushStyle::bsClear;
        TRect r = label;
        c.DrawText(text, r, vcl::DT_CENTER | vcl::DT_WORDBREAK);
        c.Brush.Style = vcl::TBrushStyle::bsSolid;
        if (item->Focused() && Focused()) FocusRect(c, label);
      }
      break;
    }
    case vsList:
    case vsReport: {
      if (icon.Right > bounds.Right) break;
      own->DrawIcon(&c, icon);
      if (!ShowCaption) break;
      label.Left += 2;
      TRect select = label;
      TRect text{label.Left + 2, label.Top, label.Right - 2, label.Bottom};
      int textWidth = c.TextWidth(item->Caption);
      if (!(viewStyle_ == vsReport && RowSelect) && textWidth < text.Right - text.Left)
        select.Right = text.Left + textWidth + 2;
      if (select.Right > select.Left) {
        if (showSelection) fill(select, selection);
        c.Brush.Style = vcl::TBrushStyle::bsClear;
        QString clipped = FromUtf8(OrbUTILS::ClipString(Utf8(item->Caption), c, text.Right - text.Left));
        c.DrawText(clipped, text, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOCLIP);
        c.Brush.Style = vcl::TBrushStyle::bsSolid;
        if (item->Focused() && Focused()) FocusRect(c, select);
      }
      break;
    }
    case vsSmallIcon:
      break;
  }
  c.Brush.Color = background;
  return false;
}

void TStaticListView::DrawItems(vcl::TCanvas& canvas) {
  canvas_ = &canvas;
  canvas.Font = Font;
  canvas.Brush.Color = Color();
  canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
  canvas.FillRect(ClientRect());
  for (int i = 0; i < GetCount(); ++i) {
    TRect r = ItemRect(i, drBounds);
    if (r.Top >= height()) break;
    TListItem* item = GetItem(i);
    TCustomDrawState state = (item->Selected() ? cdsSelected : 0) | (item->Focused() ? cdsFocused : 0);
    canvas.Brush.Color = Color();
    canvas.Font = Font;
    bool defaultDraw = true;
    if (IsCustomDrawn(dtItem, cdPrePaint)) defaultDraw = CustomDrawItem(item, state, cdPrePaint);
    if (defaultDraw && r.Bottom >= 0) {
      // The platform's own look: the caption in the label rectangle.
      TRect label = item->DisplayRect(drLabel);
      canvas.Brush.Style = vcl::TBrushStyle::bsClear;
      canvas.DrawText(item->Caption, label, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
      canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
    }
    if (IsCustomDrawn(dtItem, cdPostPaint)) CustomDrawItem(item, state, cdPostPaint);
  }
  canvas_ = nullptr;
}

void TStaticListView::Paint() { DrawItems(Canvas()); }

// ---- input --------------------------------------------------------------------------------------
void TStaticListView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  setFocus();
  if (TListItem* item = GetItemAt(x, y)) {
    SetSelectedIndex(item->Index());
    SetFocusedIndex(item->Index());
  }
  skin::TspSkinControl::MouseDown(button, shift, x, y);
}

void TStaticListView::KeyDown(vcl::Word& key, vcl::TShiftState shift) {
  int step = viewStyle_ == vsIcon ? Columns() : 1;
  int next = -2;
  if (key == vcl::VK_DOWN) next = focused_ + step;
  else if (key == vcl::VK_UP) next = focused_ - step;
  else if (key == vcl::VK_RIGHT && viewStyle_ == vsIcon) next = focused_ + 1;
  else if (key == vcl::VK_LEFT && viewStyle_ == vsIcon) next = focused_ - 1;
  else if (key == vcl::VK_HOME) next = 0;
  else if (key == vcl::VK_END) next = GetCount() - 1;
  if (next != -2 && GetCount() > 0) {
    next = std::clamp(next, 0, GetCount() - 1);
    SetSelectedIndex(next);
    SetFocusedIndex(next);
    GetItem(next)->MakeVisible(false);
  }
  skin::TspSkinControl::KeyDown(key, shift);
}

bool TStaticListView::DoMouseWheel(vcl::TShiftState, int wheelDelta, vcl::TPoint) {
  int line = viewStyle_ == vsIcon ? CellHeight() : LineHeight();
  SetTopOffset(top_ - wheelDelta / 120 * line);
  return true;
}

}  // namespace orb
