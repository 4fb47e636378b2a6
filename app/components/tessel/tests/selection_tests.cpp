// Selection sets on tables of cases: local sets, the collection-wide set shared by views, and the
// following of insertions, removals and moves.
#include <gtest/gtest.h>

#include "test_views.h"
#include "tessel/tesselselecteditems.h"

namespace {

using Events = std::vector<std::pair<int, int>>;  // (item, kind)

// A view set on a container with a collection of n items, recording its notifications.
struct SelectionFixture : ListFixture {
  // Collects selection changes from the moment of construction. The handler captures this, so the
  // fixture must stay at the address where it was built.
  explicit SelectionFixture(int n = 10) : ListFixture(n) {
    view.GetSelectedItems()->OnChange = [this](TesselView*, TesselEventDescription* d) {
      // Other kinds of description fail the cast and are left out of the record. Changes to the
      // whole set carry -1 as their item, as the clear and select-all cases expect.
      if (auto* s = dynamic_cast<TesselSelectionChangeEventDesc*>(d)) events.push_back({s->ItemIndex, s->Kind});
    };
  }
  TesselSelectedItems* set() { return view.GetSelectedItems(); }
  Events events;
};

// Events are compared in order as well as content: replacing 3 by 5 in single mode must report 3
// deselected before 5 selected. Entries keep the order of selection, so turning multi-select off
// on {7, 2, 9} drops 9, then 2, and leaves 7.
TEST(Selection, OperationsOnTables) {
  struct Case {
    const char* name;
    bool multi;
    std::vector<int> initial;
    std::function<void(TesselSelectedItems*)> act;
    std::vector<int> entries;
    Events events;
  } cases[] = {
      {"single select replaces", false, {}, [](auto* s) { s->Select(3); s->Select(5); }, {5},
       {{3, sckSelect}, {3, sckDeselect}, {5, sckSelect}}},
      {"select twice is one", true, {}, [](auto* s) { s->Select(2); s->Select(2); }, {2}, {{2, sckSelect}}},
      {"negative ignored", true, {}, [](auto* s) { s->Select(-1); s->Deselect(-1); }, {}, {}},
      {"select all single does nothing", false, {}, [](auto* s) { s->SelectAll(); }, {}, {}},
      {"select all multi", true, {1}, [](auto* s) { s->SelectAll(); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {{-1, sckSelectAll}}},
      {"clear empty says nothing", true, {}, [](auto* s) { s->Clear(); }, {}, {}},
      {"clear", true, {4, 1}, [](auto* s) { s->Clear(); }, {}, {{-1, sckClear}}},
      {"multi off keeps first", true, {7, 2, 9}, [](auto* s) { s->SetMultiSelect(false); }, {7},
       {{9, sckDeselect}, {2, sckDeselect}}},
      {"deselect absent", true, {1}, [](auto* s) { s->Deselect(4); }, {1}, {}},
      {"focus", true, {}, [](auto* s) { s->SetFocusedItemIndex(6); s->SetFocusedItemIndex(6); }, {}, {{6, sckFocus}}},
  };
  for (const Case& c : cases) {
    SelectionFixture f;
    // Multi-select is on while the initial items go in, since single mode would keep just the last
    // of them.
    f.set()->SetMultiSelect(true);
    for (int i : c.initial) f.set()->Select(i);
    f.set()->SetMultiSelect(c.multi);
    // Cleared after the setup and the mode switch, so that the comparison sees what the case's own
    // action reports.
    f.events.clear();
    c.act(f.set());
    EXPECT_EQ(f.set()->Entries(), c.entries) << c.name;
    EXPECT_EQ(f.events, c.events) << c.name;
  }
}

// An old index of -1 stands for an insertion and a new index of -1 for a removal. Moving 1 to 3
// turns {1, 3, 4} into {3, 2, 4}: the moved item follows to 3, the one at 3 slides down to 2, and
// 4 lies outside the range. Shifts are silent; a removed item is reported under its old index.
TEST(Selection, FollowsTheCollection) {
  struct Case {
    const char* name;
    std::vector<int> initial;
    int oldIndex, newIndex;
    std::vector<int> entries;
    Events events;
  } cases[] = {
      {"insert at 5", {2, 5, 8}, -1, 5, {2, 6, 9}, {}},
      {"remove 5", {2, 5, 8}, 5, -1, {2, 7}, {{5, sckDeselect}}},
      {"move 1 to 3", {1, 3, 4}, 1, 3, {3, 2, 4}, {}},
      {"move 3 back to 1", {3, 2, 4}, 3, 1, {1, 3, 4}, {}},
      {"move to itself", {1, 3}, 3, 3, {1, 3}, {}},
      {"both negative", {1, 3}, -1, -1, {1, 3}, {}},
  };
  for (const Case& c : cases) {
    SelectionFixture f;
    f.set()->SetMultiSelect(true);
    for (int i : c.initial) f.set()->Select(i);
    f.events.clear();
    TesselCollectionEventDesc d(c.oldIndex, c.newIndex);
    // The change is handed straight to the set while the collection keeps its ten items, so this
    // checks the index arithmetic alone.
    f.set()->OnCollectionChange(&d);
    EXPECT_EQ(f.set()->Entries(), c.entries) << c.name;
    EXPECT_EQ(f.events, c.events) << c.name;
  }
}

// A handler that selects while it is told of a deselection: the set still holds each item once,
// and what the handler selected after a removal keeps the position it was selected at.
TEST(Selection, ChangesMadeByItsOwnHandlers) {
  struct Case {
    const char* name;
    bool multi;
    std::vector<int> initial;
    int reselect;  // selected by the handler on the first deselection; -1: the deselected index
    std::function<void(TesselSelectedItems*)> act;
    std::vector<int> entries;
  } cases[] = {
      {"single select, handler selects the new item", false, {1}, 3, [](auto* s) { s->Select(3); }, {3}},
      {"removal, handler selects the next item", true, {2, 6}, -1,
       [](auto* s) {
         // Removing 2 from {2, 6} shifts 6 to 5. The handler's new selection of 2 must not be
         // shifted or removed in turn, hence {5, 2}.
         TesselCollectionEventDesc d(2, -1);
         s->OnCollectionChange(&d);
       },
       {5, 2}},
      {"removal, handler selects a selected item by its new index", true, {2, 3}, -1,
       [](auto* s) {
         // Here 3 has become 2 by the time the handler selects 2, so that selection finds it
         // already present and one entry remains.
         TesselCollectionEventDesc d(2, -1);
         s->OnCollectionChange(&d);
       },
       {2}},
  };
  for (const Case& c : cases)
    for (bool grouped : {false, true}) {
      SelectionFixture f;
      // Declared after the fixture, so it is destroyed before the view it points to.
      TesselSelectedItems plain(&f.view);
      TesselSelectedItems* s = grouped ? f.set() : &plain;
      s->SetMultiSelect(true);
      for (int i : c.initial) s->Select(i);
      s->SetMultiSelect(c.multi);
      bool handled = false;
      s->OnChange = [&](TesselView*, TesselEventDescription* d) {
        auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
        if (!e || e->Kind != sckDeselect || handled) return;
        // Set before Select, which can report another deselection and re-enter this handler.
        handled = true;
        s->Select(c.reselect < 0 ? e->ItemIndex : c.reselect);
      };
      c.act(s);
      EXPECT_TRUE(handled) << c.name;
      EXPECT_EQ(s->Entries(), c.entries) << c.name << (grouped ? " (grouped)" : "");
      // One Deselect has to be enough for each entry; a duplicate left in the set would still show
      // as selected.
      for (int i : c.entries) {
        s->Deselect(i);
        EXPECT_FALSE(s->IsSelected(i)) << c.name << " " << i;
      }
      // The handler refers to locals of this pass that are destroyed before the fixture, so it is
      // detached first.
      s->OnChange = nullptr;
    }
}

// A handler that selects each deselected item again would never let a single selection make
// room: Select ends, with its own item alone in the set, in the plain set and the view's.
TEST(Selection, HandlerThatSelectsAgainAtEveryDeselectionLetsSelectEnd) {
  for (bool viewSet : {false, true}) {
    SelectionFixture f;
    TesselSelectedItems plain(&f.view);
    TesselSelectedItems* s = viewSet ? f.set() : &plain;
    s->Select(1);
    int reports = 0;
    s->OnChange = [&](TesselView*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselSelectionChangeEventDesc*>(d);
      // The cap ends the recursion if Select does not, so the test fails on the count instead of
      // exhausting the stack.
      if (e && e->Kind == sckDeselect && ++reports < 1000) s->Select(e->ItemIndex);
    };
    s->Select(3);
    s->OnChange = nullptr;
    EXPECT_LT(reports, 1000) << viewSet;
    EXPECT_EQ(s->Entries(), std::vector<int>{3}) << viewSet;
  }
}

TEST(Selection, PositionsAndFirstSelected) {
  SelectionFixture f;
  f.set()->SetMultiSelect(true);
  f.set()->Select(6);
  f.set()->Select(2);
  EXPECT_EQ(f.set()->GetItemIndex(2), -1);  // position equal to the count
  EXPECT_EQ(f.set()->GetItemIndex(1), 2);
  // Item 2 is expected although 6 was selected earlier, so the first selected item does not follow
  // the order of selection.
  EXPECT_EQ(f.set()->GetFirstSelectedItem(), f.collection.GetItem(2));
  // RemoveAt takes a position in the set, not an item index: position 0 holds 6.
  f.set()->RemoveAt(0);
  EXPECT_EQ(f.set()->Entries(), std::vector<int>{2});
}

TEST(Selection, GlobalSetsShareTheCollectionSelection) {
  SelectionFixture f(5);
  TesselStackView second;
  TesselContainer box;
  ColourItemView iv;
  box.SetView(&second);
  box.SetItemView(&iv);
  box.SetCollection(&f.collection);
  Events secondEvents;
  second.GetSelectedItems()->OnChange = [&](TesselView*, TesselEventDescription* d) {
    if (auto* s = dynamic_cast<TesselSelectionChangeEventDesc*>(d)) secondEvents.push_back({s->ItemIndex, s->Kind});
  };
  // Both views join the shared set before anything is selected, so both records start from the
  // same point and can be compared whole.
  f.set()->SetGlobal(true);
  second.GetSelectedItems()->SetGlobal(true);
  f.set()->SetMultiSelect(true);
  EXPECT_TRUE(f.collection.GetSelectedItems()->GetMultiSelect());
  f.set()->Select(1);
  f.set()->Select(3);
  EXPECT_EQ(f.events, (Events{{1, sckSelect}, {3, sckSelect}}));
  EXPECT_EQ(secondEvents, f.events);
  EXPECT_TRUE(second.GetSelectedItems()->IsSelected(3));
  EXPECT_EQ(second.GetSelectedItems()->GetCount(), 2);
  // On leaving the shared set, the view's own set is expected to hold the shared entries and the
  // multi-select mode.
  second.GetSelectedItems()->SetGlobal(false);
  EXPECT_EQ(second.GetSelectedItems()->Entries(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(second.GetSelectedItems()->GetMultiSelect());
  // The item view is declared after the container and would be destroyed before it, so everything
  // is detached while all of it is still alive.
  box.SetView(nullptr);
  box.SetItemView(nullptr);
  box.SetCollection(nullptr);
}

TEST(Selection, SharedSetWithoutCollectionIsEmpty) {
  TesselStackView view;
  TesselContainer box;
  box.SetView(&view);
  TesselSelectedItems* s = view.GetSelectedItems();
  s->SetGlobal(true);
  // With no collection there is no shared set to receive the selection, so the call must pass
  // without effect.
  s->Select(2);
  EXPECT_EQ(s->GetCount(), 0);
  EXPECT_FALSE(s->IsSelected(2));
  box.SetView(nullptr);
}

}  // namespace
