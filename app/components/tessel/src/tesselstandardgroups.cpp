/*
 * Keeps the ordered lists behind grouping, a set of groups and a group of items, and draws the
 * header row above a group. The list templates do the edits and then report an (old, new) pair of
 * positions, where -1 stands for "not in the list"; Report wraps that pair in a descriptor and
 * passes it to GroupsChanged or GroupChanged. The lists hold plain pointers and delete nothing
 * they hold. Since a handler can run in the middle of an edit, loops that remove several entries
 * watch the collection's lifetime. The header view holds a single button, whose rectangle decides
 * where the caption and the expand glyph go.
 */
#include "tessel/tesselstandardgroups.h"

#include <algorithm>

#include "skin/skin_data.h"
#include "tessel/tesselcommonsubcontrols.h"
#include "tessel/tesselgroupedview.h"
#include "tessel/tesselutils.h"

namespace {

// Linear search that gives the first match, or -1; a value listed twice is found again only once
// the earlier entry has gone.
template <class T>
int PositionOf(const std::vector<T*>& list, T* value) {
  auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The list edits shared by the group set and a group; each reports (old, new) as it changes.
template <class T, class Report>
int ListAdd(std::vector<T*>& list, T* value, Report report) {
  list.push_back(value);
  // The position is taken before the report, so the result stays right even when a handler edits
  // the list or frees its owner.
  const int at = static_cast<int>(list.size()) - 1;
  report(-1, at);
  return at;
}

template <class T, class Report>
void ListInsert(std::vector<T*>& list, int index, T* value, Report report) {
  // An index equal to the size is valid here and appends; ListDelete rejects it, as there is no
  // entry at that position.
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
  // The target position counts after the removal: moving 0 to 2 in A, B, C, D first leaves B, C, D
  // and then gives B, C, A, D. Equal positions leave the order as it was but are still reported.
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
  // The descriptor lives on the stack, so its address is good only until GroupsChanged returns.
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
  // A handler of a removal may free the collection, and this set with it.
  const std::weak_ptr<const int> alive = Collection() ? Collection()->Lifetime() : std::weak_ptr<const int>();
  // An empty weak pointer also counts as expired. Without this flag, a set that has no collection
  // would stop after its first removal.
  const bool owned = Collection() != nullptr;
  while (!items_.empty()) {
    Delete(0);
    // The set may be gone by now, so not even items_ may be read before leaving.
    if (owned && alive.expired()) return;
  }
}

void TesselStandardGroups::Move(int currentIndex, int newIndex) {
  ListMove(items_, currentIndex, newIndex, [this](int o, int n) { Report(o, n); });
}

TesselStandardGroup::~TesselStandardGroup() {
  if (auto* s = dynamic_cast<TesselStandardGroups*>(Groups())) {
    // A group can know a set that does not list it, hence the test of the position. The removal is
    // reported as (i, -1), so handlers run while this destructor is still at work.
    const int i = s->IndexOf(this);
    if (i >= 0) s->Delete(i);
  }
}

int TesselStandardGroup::IndexOf(TesselItem* item) { return item ? PositionOf(items_, item) : -1; }

TesselItem* TesselStandardGroup::GetItem(int index) {
  return index >= 0 && index < GetItemsCount() ? items_[index] : nullptr;
}

void TesselStandardGroup::OnCollectionRemoveItem(TesselItem* item) {
  // Every position: an item may stand more than once, and a position left behind would name an
  // item the collection may destroy next. A handler of a removal may free the collection.
  TesselGroups* set = Groups();
  const bool owned = set && set->Collection();
  const std::weak_ptr<const int> alive = owned ? set->Collection()->Lifetime() : std::weak_ptr<const int>();
  // The search starts again from the front after each removal, because positions shift and a
  // handler may have edited the list. With A, B, A and item A, it deletes position 0, then finds
  // the second A at 1, and ends with B alone.
  for (int p = IndexOf(item); p >= 0; p = IndexOf(item)) {
    Delete(p);
    if (owned && alive.expired()) return;
  }
}

void TesselStandardGroup::SetCaption(const QString& text) {
  if (text == caption_) return;
  caption_ = text;
  // A null descriptor means the change is not a list edit; Report sends one that carries
  // positions.
  GroupChanged(nullptr);
}

void TesselStandardGroup::Report(int oldIndex, int newIndex) {
  // The group's own position in its set comes first, followed by the item's old and new positions
  // inside the group.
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

TesselStandardGroupHeaderView::TesselStandardGroupHeaderView() {
  // The layout takes ownership of the button, and scLayouts_ takes ownership of the layout, so
  // nothing is deleted here.
  auto* button = new TesselScButton;
  // Only the offset of an anchored edge counts. In a header from 0, 0 to 200, 30 the right anchor
  // gives 175 to 195 across, and centring gives 5 to 25 down.
  button->LeftOffset = 5;
  button->TopOffset = 0;
  button->RightOffset = 5;
  button->BottomOffset = 0;
  button->Width = 20;
  button->Height = 20;
  // Without a top or bottom anchor the button is centred vertically.
  button->Anchors = akRight;
  auto* layout = new TesselScLayout;
  layout->Add(button);
  scLayouts_.Add(layout);
}

// The button is looked up by its place rather than kept as a pointer, so callers must cope with
// null when the layout is empty or starts with another kind of sub-control.
TesselScButton* TesselStandardGroupHeaderView::GetExpandButton() {
  TesselScLayout* layout = scLayouts_.GetLayout(0);
  return layout ? dynamic_cast<TesselScButton*>(layout->GetSubControl(0)) : nullptr;
}

void TesselStandardGroupHeaderView::SetExpandButtonAtLeft(bool value) {
  if (value == expandButtonAtLeft_) return;
  expandButtonAtLeft_ = value;
  // Only the side bits are swapped; a top or bottom anchor stays as it is.
  if (TesselScButton* b = GetExpandButton())
    b->Anchors = value ? (b->Anchors & ~akRight) | akLeft : (b->Anchors & ~akLeft) | akRight;
}

int TesselStandardGroupHeaderView::SubControlsGetActiveLayoutAt(vcl::TPoint p, vcl::TRect& rect) {
  // The answer is layout 0 for any point; what tells one header from another is rect, which the
  // view's lookup receives. Without a view, rect stays as the caller passed it.
  if (View()) View()->GetGroupAt(p.X, p.Y, true, rect);
  return 0;
}

void TesselStandardGroupHeaderView::SubControlsOnEvent(TesselScEventDescription* description) {
  auto* d = dynamic_cast<TesselScMouseEventDescription*>(description);
  if (!d || d->Kind != TesselScMouseEventDescription::ekClick || !View()) return;
  // The header view remembers no group, so the click point is looked up again to find the one to
  // toggle. The rectangle is needed only for the call.
  vcl::TRect r;
  if (TesselGroup* group = View()->GetGroupAt(d->X, d->Y, true, r)) group->SetExpanded(!group->Expanded());
}

vcl::TRect TesselStandardGroupHeaderView::ExpandButtonRect(const vcl::TRect& r) {
  TesselScButton* b = GetExpandButton();
  return b ? b->GetControlRect(r) : vcl::TRect{};
}

vcl::TRect TesselStandardGroupHeaderView::CaptionRect(const vcl::TRect& r) {
  vcl::TRect t{r.Left, r.Top, r.Right - 1, r.Bottom - 1};
  const vcl::TRect b = ExpandButtonRect(r);
  if (expandButtonAtLeft_) {
    const int width = t.Width();
    t.Left = b.Right + 3;
    t.Right = t.Left + width;
  } else {
    // Leaves a gap of 3 pixels: with the button starting at 175, the caption ends at 172.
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
  // The caption and the glyph keep their grey where it reads on what lies under the header (the
  // view's background); on a ground of about its own brightness they take the skin's text colour.
  vcl::TColor ground = grey;
  if (const QImage& img = d->Bitmap->Image(); !img.isNull()) {
    // Samples one pixel in from the left edge at half height, before anything is drawn here. The
    // clamp matters for a header that lies partly outside the bitmap.
    const int x = std::clamp(r.Left + 1, 0, img.width() - 1), y = std::clamp((r.Top + r.Bottom) / 2, 0, img.height() - 1);
    const QColor g = img.pixelColor(x, y);
    ground = vcl::RGB(g.red(), g.green(), g.blue());
  }
  const vcl::TColor ink =
      skin::ReadableTextColour(skin::SkinColoursOf(View() ? View()->SkinData() : nullptr), ground, grey);
  c.Pen.Color = grey;
  c.Pen.Width = 1;
  c.Pen.Style = vcl::TPenStyle::psSolid;
  c.MoveTo(r.Left, r.Bottom);
  c.LineTo(r.Right, r.Bottom);
  TesselScButton* button = GetExpandButton();
  if (button) {
    // Only a standard group has a caption to draw; other kinds still get the line and the button.
    if (auto* standard = dynamic_cast<TesselStandardGroup*>(group)) {
      vcl::TRect t = CaptionRect(r);
      c.Font.Name = QStringLiteral("Tahoma");
      c.Font.SetSize(11);
      c.Font.Color = ink;
      c.Font.Style = 0;
      c.Brush.Style = vcl::TBrushStyle::bsClear;
      // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX shows an ampersand in a
      // caption as it is.
      c.DrawText(standard->Caption(), t, vcl::DT_LEFT | vcl::DT_VCENTER | vcl::DT_SINGLELINE | vcl::DT_NOPREFIX);
    }
    // One button serves the headers of all groups, so its icon is chosen anew before each drawing.
    button->IconName = ExpandIconName(group);
    button->Draw(d);
    const vcl::TRect b = ExpandButtonRect(r);
    if (!button->GraphicContainer() && button->IconSize(button->StateAt(b)).isEmpty()) {
      // The skin has no icon: a triangle pointing down for an expanded group, right for a
      // collapsed one.
      const int cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2;
      c.Pen.Color = ink;
      // The caption left the brush clear, which would make the triangle hollow.
      c.Brush.Style = vcl::TBrushStyle::bsSolid;
      c.Brush.Color = ink;
      if (group->Expanded())
        c.Polygon({{cx - 5, cy - 3}, {cx + 5, cy - 3}, {cx, cy + 3}});
      else
        c.Polygon({{cx - 3, cy - 5}, {cx + 3, cy}, {cx - 3, cy + 5}});
    }
  }
  c.Pen = pen;
  c.Brush = brush;
  c.Font = font;
}
