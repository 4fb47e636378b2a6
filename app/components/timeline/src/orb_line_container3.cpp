/*
 * Keeps the rows of a timeline in one flat list, Param.Items, where a group header is directly
 * followed by its LineCount tracks, and turns that list into row rectangles. The container owns
 * the items and shares its Param record with them by pointer; their events come back through
 * lambdas set here. Three numberings meet: the global index (place in the list), the line or group
 * index (place among items of one kind) and the row index, where a group with its tracks counts as
 * one. Inserting, moving and deleting read GetFixedLines first, edit the list and LineCount, then
 * run RenameGroup, SetFixedLines and Relayout in that order, since each builds on what the one
 * before has settled.
 */
#include "timeline/orb_line_container3.h"

#include <algorithm>

#include <QGuiApplication>

#include "timeline/orb_cursors.h"

namespace orb::tl {

TOrbLineContainer3::TOrbLineContainer3(QWidget* parent) : skin::TspSkinCustomControl(parent, QString()) {
  Param.Owner = this;
  Param.Sender = this;
  // The items reach the container only through this record, so the lambdas capture this and the
  // record must not outlive the container.
  Param.OnSelectItem = [this](TObject* s, TOrbDrawItem3* item) { SelectItemInContainer(s, item); };
  Param.OnSetVisibleItem = [this](TOrbDrawItem3* item) { SetVisibleItem(item); };
  Param.OnCheckAlign = [this](double& p, double& q, int g, short type, bool sf, TOrbSelection3* c) {
    CheckAlign(p, q, g, type, sf, c);
  };
  Param.DrawMoveRectIfSelectChange = true;
  timer_.SetEnabled(false);
  timer_.OnTimer = [this](TObject*) { OnTimer(); };
  AltKeyDown = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0; };
  LoadTimelineCursors();
  SetTabStop(true);
  // Without tracking, Qt reports mouse moves only while a button is held.
  setMouseTracking(true);
  setAcceptDrops(true);
  ControlStyle = vcl::csCaptureMouse | vcl::csClickEvents | vcl::csDoubleClicks;
  // The cursor position is measured from the container's left edge, header column included, so it
  // starts at the header's right edge rather than at 0.
  moveCursorPos_ = Param.HeadWidth;
}

// The handlers go first, so that nothing the items do while they are deleted can call them. The
// items are raw pointers owned by the list and have to be deleted by hand.
TOrbLineContainer3::~TOrbLineContainer3() {
  OnLayoutChange = nullptr;
  Param.OnGetParametr = nullptr;
  Param.OnGetColor = nullptr;
  timer_.SetEnabled(false);
  for (int i = ItemCount() - 1; i >= 0; --i) delete Param.Items[i];
  Param.Items.clear();
}

// ---- Queries --------------------------------------------------------------------------------------------

TOrbLine3* TOrbLineContainer3::GetLine(int n) const {
  return dynamic_cast<TOrbLine3*>(Item(LineIndexToGlobalIndex(n)));
}

TOrbLineGroup3* TOrbLineContainer3::GetGroup(int k) const {
  return dynamic_cast<TOrbLineGroup3*>(Item(GroupIndexToGlobalIndex(k)));
}

TOrbLineGroup3* TOrbLineContainer3::GetActivedGroup() const {
  if (auto* g = dynamic_cast<TOrbLineGroup3*>(ActivedLine)) return g;
  if (auto* t = dynamic_cast<TOrbLine3*>(ActivedLine)) return t->Group;
  return nullptr;
}

// fixedCount_ counts items, while callers count rows, so the tracks of each fixed group are taken
// off again. With a group of 3 tracks and one lone track fixed, fixedCount_ is 5 and the result is
// 2. SetFixedLines is the inverse, and the pair carries the fixed area across a change of the
// list.
int TOrbLineContainer3::GetFixedLines() const {
  if (fixedCount_ <= 0) return 0;
  int n = fixedCount_;
  for (int i = 0; i < fixedCount_ && i < ItemCount(); ++i)
    if (auto* g = dynamic_cast<TOrbLineGroup3*>(Param.Items[i])) n -= g->LineCount;
  return n;
}

// A group answers for itself; a track also depends on its group. If the group is hidden but
// HideLineIfHideGroup is off, the track stays visible whether or not the group is expanded.
// Otherwise it needs the group both visible and expanded.
bool TOrbLineContainer3::ItemIsVisible(const TOrbBaseLine3* item) const {
  if (!item) return false;
  if (item->Kind == 1) return item->Visible;
  if (!item->Visible) return false;
  const auto* t = static_cast<const TOrbLine3*>(item);
  if (!t->Group) return true;
  if (!t->Group->Visible && !t->Group->HideLineIfHideGroup) return true;
  return t->Group->Visible && t->Group->Expanded;
}

TOrbBaseLine3* TOrbLineContainer3::GetNextVisibleItem(const TOrbBaseLine3* item) const {
  return item ? GetNextVisibleItem(item->GlobalIndex) : nullptr;
}

TOrbBaseLine3* TOrbLineContainer3::GetNextVisibleItem(int g) const {
  if (g >= ItemCount()) return nullptr;
  // A negative index asks for the first visible item from the start of the list. For item 0 its
  // own Visible flag is enough: no header can precede it, so a track there has no group.
  if (g < 0) {
    if (ItemCount() > 0 && Param.Items[0]->Visible) return Param.Items[0];
    g = 0;
  }
  for (int i = g + 1; i < ItemCount(); ++i)
    if (ItemIsVisible(Param.Items[i])) return Param.Items[i];
  return nullptr;
}

TOrbBaseLine3* TOrbLineContainer3::GetPreviosVisibleItem(const TOrbBaseLine3* item) const {
  return item ? GetPreviosVisibleItem(item->GlobalIndex) : nullptr;
}

TOrbBaseLine3* TOrbLineContainer3::GetPreviosVisibleItem(int g) const {
  if (g < 0 || ItemCount() == 0) return nullptr;
  if (g >= ItemCount()) {
    if (Param.Items.back()->Visible) return Param.Items.back();
    g = ItemCount() - 1;
  }
  for (int i = g - 1; i >= 0; --i)
    if (ItemIsVisible(Param.Items[i])) return Param.Items[i];
  return nullptr;
}

// Rows are tried in list order and both edges count as inside. At a y shared by two rows the upper
// one wins, and a fixed row wins over a scrolled row that lies under it, because fixed rows come
// first in the list.
TOrbDrawItem3* TOrbLineContainer3::GetObjectByCoordinate(int x, int y) const {
  const int hw = Param.HeadWidth;
  for (TOrbBaseLine3* it : Param.Items) {
    if (!ItemIsVisible(it) || y < it->DrawRect.Top || y > it->DrawRect.Bottom) continue;
    if (it->Kind == 1 || x < hw) return it;
    auto* t = static_cast<TOrbLine3*>(it);
    const int cx = x - hw;
    // Clip rectangles are horizontal positions from the header's right edge, hence cx instead of
    // x.
    auto inClip = [cx](TOrbSelection3* c) { return c->DrawRect.Left <= cx && cx <= c->DrawRect.Right; };
    // The selected clip is tried before the others, so it is the one hit where clips overlap; the
    // loop below then leaves it out.
    if (t->Selected && t->SelectSelection && inClip(t->SelectSelection)) return t->SelectSelection;
    for (auto& c : t->Selections)
      if (!(t->Selected && c.get() == t->SelectSelection) && inClip(c.get())) return c.get();
    return t;
  }
  return nullptr;
}

// Collects everything at the point instead of stopping at the first hit, so a y on the edge
// between two rows yields both. Entries are appended, and what the caller already has in the list
// stays. Each row comes before its clips, and each clip before its envelopes.
void TOrbLineContainer3::GetOjectsListByCoordinate(int x, int y, std::vector<TOrbObjectAt>* list) const {
  if (!list || Param.Items.empty()) return;
  const int hw = Param.HeadWidth;
  for (TOrbBaseLine3* it : Param.Items) {
    if (!ItemIsVisible(it) || y < it->DrawRect.Top || y > it->DrawRect.Bottom) continue;
    list->push_back({it, it->Kind});
    if (it->Kind != 0 || x < hw) continue;
    auto* t = static_cast<TOrbLine3*>(it);
    const int cx = x - hw;
    auto add = [&](TOrbSelection3* c) {
      if (!(c->DrawRect.Left <= cx && cx <= c->DrawRect.Right)) return;
      list->push_back({c, 2});
      // Envelopes are tested in coordinates of the clip's own painted area: the header width and
      // PaintRect.Left are taken off x, the row's top and PaintRect.Top off y.
      const TPoint p{cx - c->PaintRect.Left, y - t->DrawRect.Top - c->PaintRect.Top};
      for (auto& e : c->Envelopes) {
        const int code = e->HitTest(p);
        if (code == 2003) list->push_back({e.get(), 6});
        else if (code == 2004) list->push_back({e.get(), 5});
      }
    };
    if (t->Selected && t->SelectSelection) add(t->SelectSelection);
    for (auto& c : t->Selections)
      if (!(t->Selected && c.get() == t->SelectSelection)) add(c.get());
  }
}

// ---- Index spaces ---------------------------------------------------------------------------------------------

int TOrbLineContainer3::GlobalIndexToLineIndex(int g) const {
  TOrbBaseLine3* it = Item(g);
  return it && it->Kind == 0 ? it->Index : -1;
}

int TOrbLineContainer3::GlobalIndexToGroupIndex(int g) const {
  TOrbBaseLine3* it = Item(g);
  return it && it->Kind == 1 ? it->Index : -1;
}

int TOrbLineContainer3::LineIndexToGlobalIndex(int n) const {
  if (n < 0 || n >= GetLineCount()) return -1;
  if (groupCount_ == 0) return n;
  for (int i = 0; i < ItemCount() && i <= n; ++i)
    if (Param.Items[i]->Kind == 1) ++n;
  return n;
}

int TOrbLineContainer3::GroupIndexToGlobalIndex(int k) const {
  if (k < 0 || k >= groupCount_) return -1;
  for (TOrbBaseLine3* it : Param.Items)
    if (it->Kind == 1 && it->Index == k) return it->GlobalIndex;
  return -1;
}

// With a group, n is a place among its tracks, limited to the place right after the last one.
// Without a group, n is a row: for a group of 2 tracks followed by two lone tracks, rows 0, 1 and
// 2 start at global indices 0, 3 and 4. A row past the end gives ItemCount(), which is a place to
// insert at and not an item.
int TOrbLineContainer3::IndexInGroupToGlobalIndex(TOrbLineGroup3* group, int n) const {
  if (group) return std::min(group->GlobalIndex + group->LineCount + 1, group->GlobalIndex + n + 1);
  int row = 0;
  for (int i = 0; i < ItemCount();) {
    if (row == n) return i;
    TOrbBaseLine3* it = Param.Items[i];
    if (it->Kind == 1) {
      i += 1 + static_cast<TOrbLineGroup3*>(it)->LineCount;
      ++row;
    } else {
      if (!static_cast<TOrbLine3*>(it)->Group) ++row;
      ++i;
    }
  }
  return ItemCount();
}

// Never fails: a negative row becomes 0 and a row past the end becomes ItemCount(). Callers that
// need an existing item must check for the latter themselves.
int TOrbLineContainer3::DrawIndexToGlobalIndex(int n) const {
  if (n < 0) return 0;
  if (n >= ItemCount()) return ItemCount();
  return std::min(IndexInGroupToGlobalIndex(nullptr, n), ItemCount());
}

// Rebuilds the numbering and the group membership from the order of the list and each header's
// LineCount alone. LineCount must therefore be right before the call: one too few pushes the last
// track out of its group, one too many pulls in the track that follows.
void TOrbLineContainer3::RenameGroup() {
  int g = 0;
  for (int i = 0; i < ItemCount();) {
    TOrbBaseLine3* it = Param.Items[i];
    it->GlobalIndex = i;
    if (auto* grp = dynamic_cast<TOrbLineGroup3*>(it)) {
      grp->Index = g;
      // A group never holds more tracks than follow it.
      if (grp->LineCount > ItemCount() - i - 1) grp->LineCount = ItemCount() - i - 1;
      int j = 1;
      for (; j <= grp->LineCount; ++j) {
        TOrbBaseLine3* e = Param.Items[i + j];
        auto* t = dynamic_cast<TOrbLine3*>(e);
        if (!t) break;  // a group inside a group ends this one
        t->GlobalIndex = i + j;
        t->Index = i + j - g - 1;
        if (t->Group != grp) {
          t->Group = grp;
          t->NeedRedraw = true;
        }
      }
      // j stops one past the last track accepted, so a group cut short by another header gets its
      // true count here, and i then lands on that header.
      grp->LineCount = j - 1;
      ++g;
      i += j;
    } else {
      auto* t = static_cast<TOrbLine3*>(it);
      t->Index = i - g;
      if (t->Group) {
        // Only a track that still names a group gets here, so LineToGroup and the redraw are
        // limited to tracks that have just lost theirs.
        t->Group = nullptr;
        t->LineToGroup(-1);
        t->NeedRedraw = true;
      }
      ++i;
    }
  }
  groupCount_ = g;
}

// The lower edge of the fixed area, or 0 when nothing is fixed or when every item is, as then no
// row can slide beneath it. It reads DrawRect, so it is only as current as the last layout.
int TOrbLineContainer3::FixedBottom() const {
  if (fixedCount_ <= 0 || fixedCount_ >= ItemCount()) return 0;
  const TOrbBaseLine3* p = GetPreviosVisibleItem(fixedCount_);
  return p ? p->DrawRect.Bottom : 0;
}

// A fixed track gets 0 because it lies inside the fixed area itself; with the real height its own
// header controls would be masked or hidden. The tracks below get the edge at which theirs are
// cut.
void TOrbLineContainer3::SetFixedHeight() {
  const int b = FixedBottom();
  for (TOrbBaseLine3* it : Param.Items)
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->SetFixedHeight(t->GlobalIndex < fixedCount_ ? 0 : b);
}

// Takes a number of rows and stores a number of items. n grows as headers are met: 2 rows, the
// first a group of 3 tracks, become 5 items. Rows beyond the end of the list are kept in the
// count, so they apply to items added later.
void TOrbLineContainer3::SetFixedLines(int n) {
  if (n < 0) return;
  for (int i = 0; i < n && i < ItemCount(); ++i)
    if (auto* g = dynamic_cast<TOrbLineGroup3*>(Param.Items[i])) n += g->LineCount;
  fixedCount_ = n;
  SetFixedHeight();
}

// Calls may nest, but only the outermost one reaches the items: a track keeps just an on/off
// state, which an inner EndUpdate would otherwise end too early.
void TOrbLineContainer3::BeginUpdate() {
  if (updateCount_++ == 0)
    for (TOrbBaseLine3* it : Param.Items) it->BeginUpdate();
}

// A call without a matching BeginUpdate does nothing. The items finish first, so that the layout
// and the repaint see header controls already in place.
void TOrbLineContainer3::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) {
    for (TOrbBaseLine3* it : Param.Items) it->EndUpdate();
    LayoutChanged();
    RedrawLines(true);
  }
}

// ---- Properties and events ----------------------------------------------------------------------------------

void TOrbLineContainer3::SetItemProperty(TOrbBaseLine3* item) {
  item->Param = &Param;
  // Until the alignment is set the items keep their own (centred); once set, alsNone included,
  // every new item takes it.
  if (textAlignSet_) item->TLTextAlign = textAlign_;
  item->SetFont(&Font);
  item->SetEnabled(isEnabled());
  item->SetShowHint(showHint_);
  item->GetSkinData();
}

void TOrbLineContainer3::SetLineProperty(TOrbLine3* t) {
  SetItemProperty(t);
  t->SetTransparent(transparent_);
  t->Superposition = superposition_;
  t->ReindexSelection = ReindexSelection;
  t->ChangeHeadWidth(Param.HeadWidth);
  t->SetParagraph(Param.Paragraph);
  t->SetHeightParagraph();
  t->GroupByIndex = [this](int k) { return GetGroup(k); };
}

// The lambdas hold this container, so an item must not go on firing events after the container is
// gone. Setting them again only replaces them, which lets SetEvents run over items that already
// have them.
void TOrbLineContainer3::SetItemEvent(TOrbBaseLine3* item) {
  item->OnRedraw = [this](TOrbDrawItem3*) { RedrawLines(true); };
  item->OnChangeHeight = [this](TObject* s, TOrbBaseLine3* it, int h) { ChangeLineHeigh(s, it, h); };
}

void TOrbLineContainer3::SetLineEvent(TOrbLine3* t) {
  SetItemEvent(t);
  t->OnSelectionChange = [this](TObject* s, TOrbTLSelChanging k, TOrbLine3* l, TOrbSelection3* c, double a, double b,
                                double fi, double fo) { SelectionChange(s, k, l, c, a, b, fi, fo); };
  t->OnSelectionChangeing = [this](TObject* s, TOrbTLSelChanging k, TOrbLine3* l, TOrbSelection3* c, double& a,
                                   double& b, double& fi, double& fo) { SelectionChangeing(s, k, l, c, a, b, fi, fo); };
  t->OnDeleteSelection = [this](TOrbSelection3* c) { DeleteSelectionInLine(c); };
  // The envelope events reach whatever handler the container holds when they fire.
  t->OnAddEnvelopePoint = RelayEnvPointEvent(this, &TOrbLineContainer3::OnAddEnvelopePoint);
  t->OnDeleteEnvelopePoint = RelayEnvPointEvent(this, &TOrbLineContainer3::OnDeleteEnvelopePoint);
  t->OnChangeEnvelopePoint = RelayEnvPointEvent(this, &TOrbLineContainer3::OnChangeEnvelopePoint);
  t->GroupByIndex = [this](int k) { return GetGroup(k); };
  t->SetEvents();
}

void TOrbLineContainer3::SetGroupEvent(TOrbLineGroup3* g) {
  SetItemEvent(g);
  g->OnExpand = [this](int gi, bool e) { CollapseExpand(gi, e); };
}

void TOrbLineContainer3::SetPropertys() {
  for (TOrbBaseLine3* it : Param.Items) {
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) SetLineProperty(t);
    else SetItemProperty(it);
  }
}

void TOrbLineContainer3::SetEvents() {
  for (TOrbBaseLine3* it : Param.Items) {
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) SetLineEvent(t);
    else SetGroupEvent(static_cast<TOrbLineGroup3*>(it));
  }
}

// Only the default for tracks inserted later is changed; existing tracks are not resized here.
// SetGroupHeight does the same for groups.
void TOrbLineContainer3::SetLineHeight(int h) {
  if (h < 0 || h == Param.LineHeight) return;
  Param.LineHeight = h;
}

void TOrbLineContainer3::SetGroupHeight(int h) {
  if (h < 0 || h == Param.GroupHeight) return;
  Param.GroupHeight = h;
}

void TOrbLineContainer3::SetLineHeadWidth(int w) {
  if (w == Param.HeadWidth) return;
  // Moves the cursor along with the edge of the header, so that it keeps its place on the time
  // axis: widening the header from 100 to 120 takes a cursor at 250 to 270.
  moveCursorPos_ += double(w) - Param.HeadWidth;
  Param.HeadWidth = w;
  for (TOrbBaseLine3* it : Param.Items)
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->ChangeHeadWidth(w);
  const QPointer<TOrbLineContainer3> self(this);
  if (OnHeadWidthChange) OnHeadWidthChange(this, w);
  if (self) RedrawLines(true);  // unless a handler of the change freed the whole timeline
}

void TOrbLineContainer3::SetLeftParagraph(int p) {
  if (p < 0 || p == Param.Paragraph) return;
  for (TOrbBaseLine3* it : Param.Items) it->SetParagraph(p);
  Param.Paragraph = p;
  // The first pass gave grouped and ungrouped tracks the same value, so each track is told of its
  // group again, with -1 for none.
  for (TOrbBaseLine3* it : Param.Items)
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->LineToGroup(t->Group ? t->Group->Index : -1);
  RedrawLines(true);
}

void TOrbLineContainer3::SetShowHint(bool b) {
  if (b == showHint_) return;
  showHint_ = b;
  for (TOrbBaseLine3* it : Param.Items) it->SetShowHint(b);
}

void TOrbLineContainer3::SetItemsFont(const vcl::TFont& f) {
  Font = f;
  for (TOrbBaseLine3* it : Param.Items) it->SetFont(&f);
  RedrawLines(true);
}

// The sign is dropped and the value limited to 1, so -0.3 becomes 0.3 and 5 becomes 1. It is
// stored as well, because SetLineProperty hands it to tracks that join later.
void TOrbLineContainer3::SetTransparent(float v) {
  transparent_ = std::min(std::fabs(v), 1.0f);
  for (TOrbBaseLine3* it : Param.Items)
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->SetTransparent(transparent_);
}

void TOrbLineContainer3::SetSuperPosition(TOrbTLSuperposition s) {
  if (s == superposition_) return;
  superposition_ = s;
  for (TOrbBaseLine3* it : Param.Items)
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->Superposition = s;
}

void TOrbLineContainer3::SetEnabledState(bool b) {
  setEnabled(b);
  for (TOrbBaseLine3* it : Param.Items) it->SetEnabled(b);
  RedrawLines(true);
}

void TOrbLineContainer3::SetContainerCaption(const QString& c) {
  SetCaption(c);
  RedrawLines(true);
}

void TOrbLineContainer3::SetTLTextAlign(TOrbAlignStyle a) {
  // Set before the comparison, so that choosing the value textAlign_ already holds still makes it
  // apply to new items.
  textAlignSet_ = true;
  if (a == textAlign_) return;
  textAlign_ = a;
  RedrawLines(true);
}

void TOrbLineContainer3::ChangeSkinData() {
  skin::TspSkinCustomControl::ChangeSkinData();
  for (TOrbBaseLine3* it : Param.Items) {
    it->GetSkinData();
    if (auto* t = dynamic_cast<TOrbLine3*>(it)) t->SetHeightParagraph();
  }
  InvalidateTL(false);
}

// ---- Layout --------------------------------------------------------------------------------------------------

void TOrbLineContainer3::Relayout() {
  const int w = width();
  int y = 0;
  TRect groupRect;
  for (int i = 0; i < ItemCount(); ++i) {
    TOrbBaseLine3* it = Param.Items[i];
    // From the first item that is not fixed, rows move up by the scroll position and slide under
    // the fixed ones. With 60 pixels fixed and ScrollPos 25, the next row starts at 35. The step
    // comes before the visibility tests, so it is not lost when that item is hidden.
    if (i == fixedCount_) y -= ScrollPos;
    if (it->Kind == 1) {
      if (!it->Visible) continue;
      groupRect = {0, y, w, y + it->Height};
      it->SetDrawRect(groupRect, true);
      y = groupRect.Bottom;
      continue;
    }
    auto* t = static_cast<TOrbLine3*>(it);
    if (!t->Visible) continue;
    if (t->Group && t->Group->Visible && !t->Group->Expanded) {
      // Tracks of a collapsed group take no height and lie on their header. groupRect is that
      // header's, since the test above requires the group to be visible and its rectangle was then
      // set just before its tracks.
      t->DrawRect = groupRect;
      continue;
    }
    if (!ItemIsVisible(t)) continue;
    const TRect r{0, y, w, y + t->Height};
    t->SetDrawRect(r, true);
    y = r.Bottom;
  }
  // The bottom of the fixed area may have moved with the rows, and the header controls are cut at
  // that edge.
  SetFixedHeight();
}

// Works out where a row at place g would go without laying out the list: below the previous
// visible row if the item is in a group, that row scrolls or g is the last place, otherwise at the
// top of the next visible row.
TRect TOrbLineContainer3::RectForNewLine(int g, TOrbBaseLine3* item) const {
  TRect r{0, 0, width(), item->Height};
  if (Param.Items.empty()) return r;
  const TOrbBaseLine3* p = GetPreviosVisibleItem(g);
  const bool inGroup = item->Kind == 0 && static_cast<TOrbLine3*>(item)->Group;
  if (inGroup || (p && p->GlobalIndex >= fixedCount_) || g == ItemCount() - 1) {
    if (p) r = {p->DrawRect.Left, p->DrawRect.Bottom, p->DrawRect.Right, p->DrawRect.Bottom + item->Height};
    return r;
  }
  // For the first scrolling row the previous one is fixed, and its bottom ignores the scroll
  // position. The next row's top already includes it, so that is used first and the fixed bottom
  // only when there is no next row.
  if (const TOrbBaseLine3* n = GetNextVisibleItem(g)) {
    r = n->DrawRect;
    r.Bottom = n->DrawRect.Top + item->Height;
  } else if (p) {
    r = {p->DrawRect.Left, p->DrawRect.Bottom, p->DrawRect.Right, p->DrawRect.Bottom + item->Height};
  }
  return r;
}

// Shifts the visible rows first to last by dy, taking the two bounds in either order; a range that
// leaves the list is ignored. Fixed rows are also closed up against the row above, which the loop
// has already moved. Unlike Relayout it starts from the present rectangles, so those must be
// valid.
void TOrbLineContainer3::ChangePosY(int first, int last, int dy, bool markChanged) {
  if (first > last && last >= 0) std::swap(first, last);
  if (first < 0 || last > ItemCount() - 1) return;
  int mode = 0, running = 0;
  for (int i = first; i <= last; ++i) {
    TOrbBaseLine3* it = Param.Items[i];
    if (!it->Visible) continue;
    TRect r = it->DrawRect;
    if (mode == 2) {
      r.Top = running;
      r.Bottom = r.Top + it->Height;
    } else {
      r.Offset(0, dy);
      const TOrbBaseLine3* prev = GetPreviosVisibleItem(i);
      if (i < fixedCount_) {
        if (i == 0 || !prev) {
          r = {r.Left, 0, r.Right, it->Height};
        } else if (prev->DrawRect.Bottom != r.Top) {
          r.Top = prev->DrawRect.Bottom;
          r.Bottom = r.Top + it->Height;
        }
      }
      // The first scrolling row decides for the rest. If the shift put it exactly at the bottom of
      // the fixed area, it has lost the scroll offset: with 60 fixed and ScrollPos 25 it goes from
      // 60 to 35, and mode 2 stacks the later rows under it. Otherwise mode 1 leaves them with the
      // plain shift.
      if (ScrollPos > 0 && mode == 0 && i > 0 && i == fixedCount_) {
        if (r.Top == (prev ? prev->DrawRect.Bottom : 0)) {
          r.Offset(0, -ScrollPos);
          mode = 2;
        } else {
          mode = 1;
        }
      }
    }
    it->SetDrawRect(r, true);
    running = r.Bottom;
    if (markChanged) it->NeedRedraw = true;
  }
  SetFixedHeight();
}

// Moves the scrolling rows by dy, down when positive. The start is raised to fixedCount_, so fixed
// rows stay put even with from = 0.
void TOrbLineContainer3::Scroll(int dy, int from) {
  for (int i = std::max(from, fixedCount_); i < ItemCount(); ++i) {
    TOrbBaseLine3* it = Param.Items[i];
    TRect r = it->DrawRect;
    r.Offset(0, dy);
    it->SetDrawRect(r, true);
  }
}

void TOrbLineContainer3::ScrollChange() {
  if (!ScrollBar || ScrollBar->isHidden()) return;
  const int pos = ScrollBar->Position();
  // Inside an update a track only notes its new rectangle and leaves its header controls where
  // they are. The items are taken out of the update for the shift, so the controls scroll with the
  // rows, and put back afterwards; updateCount_ itself is left alone.
  if (updateCount_ > 0)
    for (TOrbBaseLine3* it : Param.Items) it->EndUpdate();
  Scroll(ScrollPos - pos, 0);
  if (updateCount_ > 0)
    for (TOrbBaseLine3* it : Param.Items) it->BeginUpdate();
  // Stored only after the shift, which needs the old value: from 40 to 100 the rows move by -60.
  ScrollPos = pos;
  if (pos == 0) LayoutChanged();
  RedrawLines(true);
}

bool TOrbLineContainer3::DoMouseWheel(vcl::TShiftState s, int delta, TPoint pos) {
  const bool handled = skin::TspSkinCustomControl::DoMouseWheel(s, delta, pos);
  // Each full 120 of delta moves the position by 10, towards the top when positive. The division
  // is between integers, so 300 counts as two steps and moves it by 20.
  if (ScrollBar && !ScrollBar->isHidden()) ScrollBar->SetPosition(ScrollBar->Position() - (delta / 120) * 10);
  return handled || (ScrollBar && !ScrollBar->isHidden());
}

// Only the right edges follow the new width; the tops and bottoms do not depend on it, so no new
// layout is needed.
void TOrbLineContainer3::Resize() {
  for (TOrbBaseLine3* it : Param.Items) {
    TRect r = it->DrawRect;
    r.Right = width();
    it->SetDrawRect(r, true);
  }
  RedrawLines(true);
  skin::TspSkinCustomControl::Resize();
}

// Scrolls just far enough to show the item. Fixed rows are on screen already, and rows that are
// hidden or collapsed have no place to scroll to. For an expanded group the bottom is that of its
// last track.
void TOrbLineContainer3::MakeVisible(TOrbBaseLine3* item) {
  if (!item || !ItemIsVisible(item) || item->GlobalIndex < fixedCount_ || !ScrollBar) return;
  const int b = FixedBottom();
  int bottom = item->DrawRect.Bottom;
  auto* g = dynamic_cast<TOrbLineGroup3*>(item);
  if (g && g->Expanded && g->LineCount > 0)
    if (TOrbLine3* last = g->GetLine(g->LineCount - 1)) bottom = last->DrawRect.Bottom;
  const int pos = ScrollBar->Position();
  // An item that starts above the fixed edge, or an expanded group too tall for the view, is
  // aligned by its top: with top 20, edge 60 and position 100 the new position is 60. One that
  // ends below the view is aligned by its bottom: with bottom 450, height 400 and position 100 it
  // is 150.
  if (item->DrawRect.Top < b || (g && g->Expanded && bottom - item->DrawRect.Top >= height()))
    ScrollBar->SetPosition(pos + item->DrawRect.Top - b);
  else if (item->DrawRect.Bottom > height())
    ScrollBar->SetPosition(bottom + pos - height());
}

// ---- Insertion and deletion -------------------------------------------------------------------------------------

TOrbLine3* TOrbLineContainer3::AddLine(TOrbLineGroup3* group) {
  // Without a group ItemCount() serves as the row; there are never more rows than items, so the
  // track goes to the end.
  return InsertLine(group, group ? group->LineCount : ItemCount());
}

// The container owns the track returned. SetLineProperty has already set its Param, so the
// overload below does not treat it as one made by the caller.
TOrbLine3* TOrbLineContainer3::InsertLine(TOrbLineGroup3* group, int n) {
  auto* t = new TOrbLine3;
  SetLineProperty(t);
  t->SetDrawRect({0, 0, 0, Param.LineHeight}, true);
  InsertLine(group, n, t);
  return t;
}

// Takes ownership of the track. n counts tracks inside the group if one is given, otherwise rows,
// which keeps an ungrouped track from landing between a group's tracks.
void TOrbLineContainer3::InsertLine(TOrbLineGroup3* group, int n, TOrbLine3* t) {
  if (!t) return;
  // A track made by the caller joins this container's record, without which it would neither
  // paint nor reach the container, and keeps a height of its own when it has one; its header
  // controls come into the container with it.
  if (t->Param != &Param) {
    SetLineProperty(t);
    if (t->Height <= 0) t->SetDrawRect({0, 0, 0, Param.LineHeight}, true);
    for (auto& c : t->Controls)
      if (c && c->parentWidget() != this) c->setParent(this);
  }
  // A place before the first one is the first, as for MoveLine: a negative index in a group
  // would land the track before the group's header.
  n = std::max(n, 0);
  // Read before the list and LineCount change. With one group of 3 tracks fixed this is 1 row;
  // after a fourth track joins it, SetFixedLines(1) gives 5 items instead of 4, so the group stays
  // fixed as a whole.
  const int f = GetFixedLines();
  const int g = std::clamp(IndexInGroupToGlobalIndex(group, n), 0, ItemCount());
  const int before = updateCount_;
  BeginUpdate();
  SetLineEvent(t);
  t->Group = group;
  t->LineToGroup(group ? group->Index : -1);
  t->GlobalIndex = g;
  Param.Items.insert(Param.Items.begin() + g, t);
  // Has to precede RenameGroup, which gives the group as many of the following tracks as LineCount
  // says.
  if (group) group->SetLineCount(group->LineCount + 1);
  RenameGroup();
  SetFixedLines(f);
  // Through the setters, so that the track's header controls follow the group's state.
  if (group) {
    t->ExpandCollapse(group->Expanded);
    t->SetVisible(group->HideLineIfHideGroup ? group->Visible : true);
  }
  Relayout();
  EndUpdate();
  // The new track was not in the list when the outer update began, so it is brought into the state
  // of the other items; the outer EndUpdate will release it with them.
  if (before > 0) t->BeginUpdate();
  LayoutChanged();
  RedrawLines(true);
}

TOrbLineGroup3* TOrbLineContainer3::InsertGroup(int n) {
  auto* g = new TOrbLineGroup3;
  // Set up front so that the overload below skips its branch for a caller's group; the properties
  // it would have set there follow after the insertion.
  g->Param = &Param;
  g->SetDrawRect({0, 0, 0, Param.GroupHeight}, true);
  InsertGroup(n, g);
  SetItemProperty(g);
  SetGroupEvent(g);
  return g;
}

// Takes ownership of the group. n is a row, so the header never lands inside another group. If the
// group arrives with a LineCount above 0, the renumbering gives it that many of the tracks that
// follow its place.
void TOrbLineContainer3::InsertGroup(int n, TOrbLineGroup3* group) {
  if (!group) return;
  // A group made by the caller joins this container's record, as a caller's track does.
  if (group->Param != &Param) {
    SetItemProperty(group);
    if (group->Height <= 0) group->SetDrawRect({0, 0, 0, Param.GroupHeight}, true);
  }
  const int g = DrawIndexToGlobalIndex(n);
  group->GlobalIndex = g;
  const int f = GetFixedLines();
  Param.Items.insert(Param.Items.begin() + g, group);
  SetGroupEvent(group);
  RenameGroup();
  SetFixedLines(f);
  Relayout();
  LayoutChanged();
  RedrawLines(true);
}

// Drops the container's pointers to an item about to be deleted, and to clips that go with it. It
// must run while the item is still alive, since it asks for the item's type and compares the
// parents of clips.
void TOrbLineContainer3::ForgetItem(TOrbBaseLine3* it) {
  if (ActivedLine == it) ActivedLine = nullptr;
  if (pressedItem_ == it) pressedItem_ = nullptr;
  if (dropGroup_ == it) dropGroup_ = nullptr;
  if (dropRectLine_ == it) {
    dropRectLine_ = nullptr;
    dropRectActive_ = false;
  }
  if (auto* t = dynamic_cast<TOrbLine3*>(it)) {
    if (SelectSelection && SelectSelection->ParentItem == t) SelectSelection = nullptr;
    if (draggedClip_ && draggedClip_->ParentItem == t) {
      // The guide lines stood at the edges of the clip that goes with its track.
      draggedClip_ = nullptr;
      Markers.Clear();
    }
  }
  if (hintItem_ == it || (hintItem_ && hintItem_->ParentItem == it)) hintItem_ = nullptr;
}

// Takes the item out of the list and deletes it, subtracting from removed the height of each
// visible row that goes. Visibility is asked before anything is changed, since it depends on the
// group. Numbering and layout are left stale; DeleteEntry puts them right.
void TOrbLineContainer3::Delete(int g, int& removed, bool withLines) {
  TOrbBaseLine3* it = Item(g);
  if (!it) return;
  if (auto* grp = dynamic_cast<TOrbLineGroup3*>(it)) {
    if (ItemIsVisible(grp)) removed -= grp->Height;
    if (withLines) {
      for (int i = grp->LineCount; i > 0; --i) {
        // The list closes up after each erase, so the group's next track is always at g + 1.
        TOrbBaseLine3* t = Item(g + 1);
        if (!t || t->Kind != 0) break;
        if (ItemIsVisible(t)) removed -= t->Height;
        ForgetItem(t);
        Param.Items.erase(Param.Items.begin() + g + 1);
        delete t;
      }
      grp->LineCount = 0;
    }
  } else {
    auto* t = static_cast<TOrbLine3*>(it);
    if (ItemIsVisible(t)) removed -= t->Height;
    // Without this the renumbering would fill the gap with the next track after the group, and a
    // lone track would become a member.
    if (t->Group) t->Group->SetLineCount(t->Group->LineCount - 1);
  }
  ForgetItem(it);
  Param.Items.erase(Param.Items.begin() + g);
  if (auto* grp = dynamic_cast<TOrbLineGroup3*>(it)) {
    // Tracks left behind lose their group at the next renumbering.
    for (TOrbBaseLine3* e : Param.Items)
      if (auto* t = dynamic_cast<TOrbLine3*>(e); t && t->Group == grp) {
        // The pointer must go before the group is deleted, because ItemIsVisible reads through it.
        // Expanded is switched back on since a track from a collapsed group would otherwise keep
        // its header controls hidden.
        t->Group = nullptr;
        t->Expanded = true;
        t->LineToGroup(-1);
      }
  }
  delete it;
}

void TOrbLineContainer3::DeleteLine(int n) { DeleteEntry(LineIndexToGlobalIndex(n), false); }

void TOrbLineContainer3::DeleteGroup(int k, bool withLines) { DeleteEntry(GroupIndexToGlobalIndex(k), withLines); }

// A negative index, as the conversions give for an unknown line or group, does nothing.
void TOrbLineContainer3::DeleteEntry(int g, bool withLines) {
  if (g < 0) return;
  const int f = GetFixedLines();
  int h = 0;
  // Runs ahead of BeginUpdate, so the update is opened only for items that still exist.
  Delete(g, h, withLines);
  BeginUpdate();
  RenameGroup();
  SetFixedLines(f);
  Relayout();
  EndUpdate();
  LayoutChanged();
  RedrawLines(true);
}

void TOrbLineContainer3::Clear() {
  const int f = GetFixedLines();
  for (int i = ItemCount() - 1; i >= 0; --i) delete Param.Items[i];
  Param.Items.clear();
  Markers.Clear();
  groupCount_ = 0;
  draggedClip_ = nullptr;
  SelectSelection = nullptr;
  ActivedLine = nullptr;
  pressedItem_ = nullptr;
  dropGroup_ = nullptr;
  hintItem_ = nullptr;
  dropRectActive_ = false;
  dropRectLine_ = nullptr;
  // With the list empty the rows are stored as they are: a fixed group of 3 tracks and a lone
  // track, 5 items, become 2, so the next two rows added are fixed in their place.
  SetFixedLines(f);
  LayoutChanged();
  RedrawLines(true);
}

// Appends the track to the end of the group. The result is -1 when the track or the group is not
// found, otherwise 0.
int TOrbLineContainer3::AddLineToGroup(int lineIndex, int groupIndex) {
  if (groupIndex >= groupCount_) return -1;
  TOrbLine3* t = GetLine(lineIndex);
  TOrbLineGroup3* g = GetGroup(groupIndex);
  if (!t || !g) return -1;
  MoveLine(t, g, g->LineCount);
  return 0;
}

// ---- Reordering, collapsing, visibility and heights ---------------------------------------------------------------

void TOrbLineContainer3::MoveLine(TOrbLine3* track, TOrbLineGroup3* group, int n) {
  if (!track) return;
  if (n < 0) n = 0;
  const int f = GetFixedLines();
  const int a = track->GlobalIndex;
  TOrbLineGroup3* old = track->Group;
  int target;
  if (group) {
    const int c = group->GlobalIndex;
    // target is the track's index after it has been taken out of the list. With the track at 0 and
    // a group at 1 holding 2 tracks, n = 2 gives d = 3 and target 4; removing the track from above
    // shifts the group up by one, so 3 is right. Within its own group the last place is c +
    // LineCount, because the track itself is among those counted.
    const int d = std::min(n, group->LineCount) + c;
    target = d + 1;
    if (group == old) target = std::min(target, c + group->LineCount);
    else if (a < target) target = d;
  } else {
    // In drag state 9, n is already a global index; otherwise it is a row.
    target = dragState_ == 9 ? n : DrawIndexToGlobalIndex(n);
    if (a < target) {
      // Moving down onto a header means passing the whole group, so its tracks are added. A track
      // leaving its own group for the place right after it frees one slot: from a group at 0 with
      // 2 tracks, target 3 becomes 2, directly behind the track that remains.
      if (TOrbBaseLine3* e = Item(target); e && e->Kind == 1) target += static_cast<TOrbLineGroup3*>(e)->LineCount;
      else if (old && target == old->GlobalIndex + old->LineCount + 1) target -= 1;
    }
  }
  // A place outside the list moves nothing (it used to mean the end, which row indexes reach).
  if (target < 0 || target > ItemCount() - 1) return;
  BeginUpdate();
  // Both counts are settled before RenameGroup, which derives the membership from them.
  if (group != old) {
    if (old) old->SetLineCount(old->LineCount - 1);
    if (group) group->SetLineCount(group->LineCount + 1);
  }
  Param.Items.erase(Param.Items.begin() + a);
  Param.Items.insert(Param.Items.begin() + target, track);
  RenameGroup();
  // The track takes the group it was put into; RenameGroup gave every grouped track its group.
  track->Group = group;
  track->LineToGroup(group ? group->Index : -1);
  const bool expanded = group ? group->Expanded : true;
  // Goes through ExpandCollapse so that the header controls appear or vanish with the state of the
  // new group.
  if (expanded != track->Expanded) track->ExpandCollapse(expanded);
  SetFixedLines(f);
  Relayout();
  InvalidateTL(false);
  EndUpdate();
  LayoutChanged();
}

// Moves the header and its tracks as one block. n is a row, or a global index in drag state 9.
// Places outside the list and inside the block itself change nothing.
void TOrbLineContainer3::MoveGroup(TOrbLineGroup3* group, int n) {
  if (!group) return;
  const int a = group->GlobalIndex, lines = group->LineCount;
  if (dragState_ != 9) n = DrawIndexToGlobalIndex(n);
  if (a < n)
    if (TOrbBaseLine3* e = Item(n); e && e->Kind == 1) n += static_cast<TOrbLineGroup3*>(e)->LineCount;
  if (n < 0 || n > ItemCount() - 1 || n == a || (a < n && n <= a + lines)) return;
  const int f = GetFixedLines();
  BeginUpdate();
  std::vector<TOrbBaseLine3*> block(Param.Items.begin() + a, Param.Items.begin() + a + 1 + lines);
  Param.Items.erase(Param.Items.begin() + a, Param.Items.begin() + a + 1 + lines);
  // Moving down the group lands after row n, moving up before it; never inside another group.
  int at = a < n ? n - lines : n;
  // Looks at the neighbour the block would touch, and if that is a track in a group, moves the
  // place to the group's edge: behind its last track when going down, before its header when going
  // up.
  if (TOrbBaseLine3* e = Item(a < n ? at - 1 : at); e && e->Kind == 0 && static_cast<TOrbLine3*>(e)->Group) {
    TOrbLineGroup3* other = static_cast<TOrbLine3*>(e)->Group;
    // Searched for in the list, because the erase above has left the GlobalIndex of later items
    // out of date until RenameGroup runs.
    const int gi = int(std::find(Param.Items.begin(), Param.Items.end(), other) - Param.Items.begin());
    at = a < n ? gi + other->LineCount + 1 : gi;
  }
  at = std::clamp(at, 0, ItemCount());
  Param.Items.insert(Param.Items.begin() + at, block.begin(), block.end());
  RenameGroup();
  SetFixedLines(f);
  Relayout();
  group->NeedRedraw = true;
  InvalidateTL(false);
  EndUpdate();
  LayoutChanged();
}

// g is a global index. OnGroupExpanding is asked before anything changes, so a refusal leaves the
// group and its tracks as they were. The tracks change first and Relayout comes after
// group->Expanded, which it reads to decide whether they take up height.
void TOrbLineContainer3::CollapseExpand(int g, bool expand) {
  auto* group = dynamic_cast<TOrbLineGroup3*>(Item(g));
  if (!group) return;
  bool accept = true;
  // A handler may free the group (or more): the change then has nothing left to do.
  const auto alive = group->Alive();
  if (OnGroupExpanding) OnGroupExpanding(Sender(), group, !group->Expanded, accept);
  if (alive.expired()) return;
  if (!accept) return;
  for (int i = 0; i < group->LineCount; ++i)
    if (TOrbLine3* t = group->GetLine(i)) t->ExpandCollapse(expand);
  group->Expanded = expand;
  group->NeedRedraw = true;
  Relayout();
  // A collapse that leaves nothing to scroll returns the view to the top.
  if (!expand && ScrollBar && !ScrollBar->isHidden()) LayoutChanged();
  if (OnGroupExpand) OnGroupExpand(Sender(), group, group->Expanded);
  if (alive.expired()) return;
  LayoutChanged();
  RedrawLines(true);
}

// Called when the item's Visible already holds the new state; here the tracks and the layout are
// brought in line with it. The update holds back the placing of header controls until all rows
// have their final rectangles.
void TOrbLineContainer3::SetVisibleItem(TOrbDrawItem3* item) {
  auto* it = dynamic_cast<TOrbBaseLine3*>(item);
  if (!it) return;
  BeginUpdate();
  if (pressedItem_ == it) pressedItem_ = nullptr;
  if (auto* g = dynamic_cast<TOrbLineGroup3*>(it)) {
    for (int i = 0; i < g->LineCount; ++i)
      if (TOrbLine3* t = g->GetLine(i)) {
        // Through the setter, so that the track's header controls hide and show with it.
        if (g->HideLineIfHideGroup) t->SetVisible(g->Visible);
        // Tracks that stay on screen without their header are told they have no group, though
        // t->Group is kept, so showing the group again restores the link by its index.
        t->LineToGroup(g->Visible ? g->Index : -1);
        t->RedrawMe();
      }
  }
  Relayout();
  SetFixedHeight();
  LayoutChanged();
  EndUpdate();
  RedrawLines(true);
}

// Limits the height to the allowed range before storing it, and passes the limited value to
// OnLineResize. An item without a place in the list is ignored.
void TOrbLineContainer3::ChangeLineHeigh(TObject*, TOrbBaseLine3* item, int h) {
  if (!item || item->GlobalIndex < 0) return;
  h = RowHeightInRange(h);
  // A hidden or collapsed track only stores the height, which Relayout uses once the track shows
  // again. Its DrawRect may be that of the group's header and must not be stretched.
  if (item->Kind == 1 || (item->Expanded && item->Visible)) {
    item->Height = h;
    TRect r = item->DrawRect;
    r.Bottom = r.Top + h;
    item->SetDrawRect(r, true);
    Relayout();
  } else {
    item->Height = h;
  }
  LayoutChanged();
  if (OnLineResize) OnLineResize(Sender(), item, h);
}

}  // namespace orb::tl
