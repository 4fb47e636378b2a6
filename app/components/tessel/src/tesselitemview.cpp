/*
 * Ties an item view to one container at a time and reaches the host view through it for repaints,
 * hints, cursors and hit tests. Without a container or view those requests do nothing or return a
 * default. It also turns state bits into the name prefixes used for skins.
 */
#include "tessel/tesselitemview.h"

#include "tessel/tesselcontainer.h"
#include "tessel/tesselview.h"

const QString TesselItemView::DefaultSkinPrefix = QStringLiteral("Default");
const QString TesselItemView::GlobalSkinPrefix = QStringLiteral("ItemViews");

QString ItemStateToNamePrefix(TesselItemStateFlags state) {
  static const char* const names[] = {"Selected", "Focused", "Activated", "Disabled", "Pressed"};
  QString result;
  // Names are joined from the lowest bit up: 5 (bits 0 and 2) gives "Selected.Activated.", 0 gives
  // an empty string, and bits above the fifth are ignored.
  for (int bit = 0; bit < 5; ++bit)
    if (state & (1u << bit)) result += QLatin1String(names[bit]) + QLatin1Char('.');
  return result;
}

QString TesselStateToNamePrefix(TesselStateFlags state) { return ItemStateToNamePrefix(state); }

TesselInvalidateInfoItem* TesselInvalidateInfoItem::Create(int itemIndex, const vcl::TRect& rect) {
  if (itemIndex < 0 || rect.Width() <= 0 || rect.Height() <= 0) return nullptr;
  return new TesselInvalidateInfoItem(QRegion(vcl::ToQRect(rect)), itemIndex);
}

TesselItemView::TesselItemView() { SetSkinPrefix(DefaultSkinPrefix); }

TesselItemView::~TesselItemView() { SetContainer(nullptr); }

bool TesselItemView::ItemHitTest(int x, int y, TesselItem*, vcl::TRect& r) {
  // Right and bottom edges are outside: Left 10 and Right 20 hit x from 10 to 19, so adjoining
  // items never both match.
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

vcl::TCursor TesselItemView::GetCursorAt(int x, int y, bool& handled) {
  handled = false;
  if (!container_ || !container_->View()) return vcl::crDefault;
  vcl::TCursor c = vcl::crDefault;
  // The layouts are asked first; the item under the point counts only if they leave the request
  // unhandled.
  if (HasScLayouts()) c = scLayouts_.GetCursorAt(x, y, handled);
  if (handled) return c;
  vcl::TRect r;
  TesselItem* item = container_->View()->GetItemAt(x, y, &r);
  if (item && ItemHitTest(x, y, item, r)) {
    handled = true;
    return Cursor();
  }
  return c;
}

void TesselItemView::SetContainer(TesselContainer* c) {
  if (c == container_) return;
  TesselContainer* old = container_;
  // Unbound or freed in the middle of a press or while it has the keyboard.
  if (old && old->View()) old->View()->ForgetHolder(this);
  // The link is changed before each container is told, so a call back into SetContainer with the
  // same value ends at the first test instead of recursing.
  container_ = nullptr;
  if (old) old->SetItemView(nullptr);
  container_ = c;
  if (!c) {
    connector_.DetachManager();
    return;
  }
  c->SetItemView(this);
  connector_.AttachToManager(c->AnimationManager());
}

void TesselItemView::SetSkinPrefix(const QString& prefix) {
  // Trimming serves only the blank test; the prefix is stored with its spaces.
  if (prefix.trimmed().isEmpty() || prefix == skinPrefix_) return;
  skinPrefix_ = prefix;
  Invalidate(nullptr);
}

TesselView* TesselItemView::HostView() const { return container_ ? container_->View() : nullptr; }

void TesselItemView::Invalidate(TesselInvalidateInfo* info) {
  if (container_ && container_->View()) container_->View()->PartialInvalidate(info);
}

void TesselItemView::DoShowHint(int x, int y) {
  if (!container_ || !container_->View()) return;
  const QString text = GetHintText(x, y).trimmed();
  // Blank text shows nothing, but does not hide a hint already on screen.
  if (!text.isEmpty()) container_->View()->ShowHint(x, y + 20, text);
}

void TesselItemView::DoHideHint() {
  if (container_ && container_->View()) container_->View()->HideHint();
}
