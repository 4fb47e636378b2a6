#include "tessel/tesselstandardgroups.h"

#include <algorithm>

#include "tessel/tesselutils.h"

namespace {

template <class T>
int PositionOf(const std::vector<T*>& list, T* value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The list edits shared by the group set and a group; each reports (old, new) as it changes.
template <class T, class Report>
int ListAdd(std::vector<T*>& list, T* value, Report report) {
  list.push_back(value);
  const int at = static_cast<int>(list.size()) - 1;
  report(-1, at);
  return at;
}

template <class T, class Report>
void ListInsert(std::vector<T*>& list, int index, T* value, Report report) {
  if (index < 0 || index > static_cast<int>(list.size())) return;
  list.insert(list.begin() + index, value);
  report(-1, index);
}

template <class T, class Report>
void ListDelete(std::vector<T*>& list, int index, Report report) {
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  list.erase(list.begin() + index);
  report(index, -1);
}

template <class T, class Report>
void ListMove(std::vector<T*>& list, int from, int to, Report report) {
  const int n = static_cast<int>(list.size());
  if (from < 0 || from >= n || to < 0 || to >= n) return;
  T* value = list[from];
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, value);
  report(from, to);
}

}  // namespace

TesselStandardGroups::~TesselStandardGroups() {
  // The groups outlive the set; they no longer report to it.
  for (TesselGroup* g : items_)
    if (auto* s = dynamic_cast<TesselStandardGroup*>(g)) s->OnSetGone(this);
}

int TesselStandardGroups::IndexOf(TesselGroup* group) { return group ? PositionOf(items_, group) : -1; }

TesselGroup* TesselStandardGroups::GetItem(int index) {
  return index >= 0 && index < GetCount() ? items_[index] : nullptr;
}

void TesselStandardGroups::Report(int oldIndex, int newIndex) {
  TesselGroupsEventDesc d(oldIndex, newIndex);
  GroupsChanged(&d);
}

int TesselStandardGroups::Add(TesselGroup* group) {
  return ListAdd(items_, group, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Insert(int index, TesselGroup* group) {
  ListInsert(items_, index, group, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Delete(int index) {
  ListDelete(items_, index, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroups::Clear() {
  while (!items_.empty()) Delete(0);
}

void TesselStandardGroups::Move(int currentIndex, int newIndex) {
  ListMove(items_, currentIndex, newIndex, [this](int o, int n) { Report(o, n); });
}

TesselStandardGroup::~TesselStandardGroup() {
  if (!groups_) return;
  if (auto* s = dynamic_cast<TesselStandardGroups*>(groups_)) {
    const int i = s->IndexOf(this);
    if (i >= 0) s->Delete(i);
  }
}

int TesselStandardGroup::IndexOf(TesselItem* item) { return item ? PositionOf(items_, item) : -1; }

TesselItem* TesselStandardGroup::GetItem(int index) {
  return index >= 0 && index < GetItemsCount() ? items_[index] : nullptr;
}

void TesselStandardGroup::OnCollectionRemoveItem(TesselItem* item) {
  if (const int p = IndexOf(item); p >= 0) Delete(p);
}

void TesselStandardGroup::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  GroupChanged(nullptr);
}

void TesselStandardGroup::Report(int oldIndex, int newIndex) {
  TesselGroupEventDesc d(GetIndex(), oldIndex, newIndex);
  GroupChanged(&d);
}

int TesselStandardGroup::Add(TesselItem* item) {
  return ListAdd(items_, item, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Insert(int index, TesselItem* item) {
  ListInsert(items_, index, item, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Delete(int index) {
  ListDelete(items_, index, [this](int o, int n) { Report(o, n); });
}

void TesselStandardGroup::Clear() {
  while (!items_.empty()) Delete(0);
}

void TesselStandardGroup::Move(int currentIndex, int newIndex) {
  ListMove(items_, currentIndex, newIndex, [this](int o, int n) { Report(o, n); });
}

const QString TesselStandardGroupHeaderView::IconExpandedPrefix = QStringLiteral("IconExpanded");
const QString TesselStandardGroupHeaderView::IconCollapsedPrefix = QStringLiteral("IconCollapsed");

vcl::TRect TesselStandardGroupHeaderView::ExpandButtonRect(const vcl::TRect& r) const {
  constexpr int kSize = 20, kInset = 5;
  const int left = expandButtonAtLeft_ ? r.Left + kInset : r.Right - kInset - kSize;
  const int top = r.Top + (r.Height() - kSize) / 2;
  return {left, top, left + kSize, top + kSize};
}

vcl::TRect TesselStandardGroupHeaderView::CaptionRect(const vcl::TRect& r) const {
  vcl::TRect t{r.Left, r.Top, r.Right - 1, r.Bottom - 1};
  const vcl::TRect b = ExpandButtonRect(r);
  if (expandButtonAtLeft_) {
    const int width = t.Width();
    t.Left = b.Right + 3;
    t.Right = t.Left + width;
  } else {
    t.Right = b.Left - 3;
  }
  return t;
}

void TesselStandardGroupHeaderView::DrawGroupHeader(TesselGroup* group, TesselDrawDescriptor* d) {
  if (!group || !d || !d->Bitmap) return;
  const vcl::TRect r = *d->GetDrawRect();
  vcl::TCanvas& c = d->Bitmap->Canvas();
  // The rows drawn after the header find the canvas as it was.
  const vcl::TPen pen = c.Pen;
  const vcl::TBrush brush = c.Brush;
  const vcl::TFont font = c.Font;
  const vcl::TColor grey = vcl::RGB(175, 175, 175);
  c.Pen.Color = grey;
  c.Pen.Width = 1;
  c.Pen.Style = vcl::TPenStyle::psSolid;
  c.MoveTo(r.Left, r.Bottom);
  c.LineTo(r.Right, r.Bottom);
  auto* standard = dynamic_cast<TesselStandardGroup*>(group);
  if (standard) {
    vcl::TRect t = CaptionRect(r);
    c.Font.Name = QStringLiteral("Tahoma");
    c.Font.SetSize(11);
    c.Font.Color = grey;
    c.Font.Style = 0;
    c.Brush.Style = vcl::TBrushStyle::bsClear;
    c.DrawText(standard->Caption(), t, vcl::DT_LEFT | vcl::DT_VCENTER | vcl::DT_SINGLELINE | vcl::DT_NOPREFIX);
  }
  // The button: a triangle pointing down for an expanded group, right for a collapsed one.
  const vcl::TRect b = ExpandButtonRect(r);
  const int cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
  c.Brush.Style = vcl::TBrushStyle::bsSolid;
  c.Brush.Color = grey;
  if (ExpandIconName(group) == IconExpandedPrefix)
    c.Polygon({{cx - 5, cy - 3}, {cx + 5, cy - 3}, {cx, cy + 3}});
  else
    c.Polygon({{cx - 3, cy - 5}, {cx + 3, cy}, {cx - 3, cy + 5}});
  c.Pen = pen;
  c.Brush = brush;
  c.Font = font;
}

bool TesselStandardGroupHeaderView::DoMouseDown(vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
  if (!View() || b != vcl::TMouseButton::mbLeft) return false;
  vcl::TRect header;
  TesselGroup* group = View()->GetGroupAt(x, y, true, header);
  if (!group || !TesselPointInRect(ExpandButtonRect(header), {x, y})) return false;
  group->SetExpanded(!group->Expanded());
  return true;
}
