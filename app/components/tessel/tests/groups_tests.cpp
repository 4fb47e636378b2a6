// Groups, the grouped collection's translations and the grouped selection set, on tables of cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_views.h"
#include "tessel/tesselselecteditemsgrouped.h"
#include "tessel/tesselstandardgroups.h"

namespace {

// A list of n items and groups given as lists of item indices; item k of the collection is
// called k throughout.
struct GroupFixture : ListFixture {
  // The two handlers are hooked up last, after the groups are made and filled, so the records of
  // this setup appear in neither events nor changes and a test starts with both empty.
  GroupFixture(int n, std::vector<std::vector<int>> layout) : ListFixture(n), set(&view) {
    for (const auto& members : layout) {
      groups.push_back(std::make_unique<TesselStandardGroup>(collection.GetGroups()));
      collection.StandardGroups()->Add(groups.back().get());
      for (int i : members) groups.back()->Add(collection.GetItem(i));
    }
    set.OnChange = [this](TesselView*, TesselEventDescription* d) { Record(d); };
    // The set stands beside the view's own one, so it hears the collection's changes from here.
    collection.OnCollectionChange = [this](void*, TesselEventDescription* d) {
      // The record is turned into text before the set handles it, so a change is noted ahead of
      // whatever the set reports in answer.
      changes.push_back(Describe(d));
      set.OnCollectionChange(d);
    };
  }
  // This body runs before the members are destroyed. The strings go before the groups (reverse
  // order of declaration), and a group that dies while listed makes the collection report it, so a
  // handler left in place would write into a vector that no longer exists.
  ~GroupFixture() {
    set.OnChange = nullptr;
    collection.OnCollectionChange = nullptr;
  }
  // The records live only during the call; the tests keep their text.
  static std::string Describe(TesselEventDescription* d) {
    // Puts a space before each number, so a group record with indices 0, -1, 1 reads "group 0 -1
    // 1". An old index of -1 stands for an insertion, a new index of -1 for a removal.
    auto n = [](int v) { return " " + std::to_string(v); };
    // The first cast that fits wins, so a record type derived from another has to be tried before
    // its base. A null record fits none of them and ends as "none".
    if (auto* s = dynamic_cast<TesselGroupStateEventDesc*>(d)) return "state" + n(s->GroupIndex) + n(s->Kind);
    if (auto* g = dynamic_cast<TesselGroupEventDesc*>(d)) return "group" + n(g->GroupIndex) + n(g->OldIndex) + n(g->NewIndex);
    if (auto* g = dynamic_cast<TesselGroupsEventDesc*>(d)) return "groups" + n(g->OldIndex) + n(g->NewIndex);
    if (auto* c = dynamic_cast<TesselCollectionEventDesc*>(d)) return "item" + n(c->OldIndex) + n(c->NewIndex);
    return d ? "other" : "none";
  }
  void Record(TesselEventDescription* d) {
    // Indexed by the record's Kind, so the letters must stay in the order of that enumeration:
    // selected, deselected, cleared, all selected, focused.
    static const char kinds[] = "+-CAF";
    // Flat records give a bare item index such as " +1", grouped ones a pair such as " +(1,0)",
    // position first and group second. Both go into one string, so the tests also pin down the
    // order in which the two kinds arrive.
    if (auto* s = dynamic_cast<TesselSelectionChangeEventDesc*>(d))
      events += std::string(" ") + kinds[s->Kind] + std::to_string(s->ItemIndex);
    if (auto* g = dynamic_cast<TesselSelectionChangeEventDescGrouped*>(d))
      events += std::string(" ") + kinds[g->Kind] + "(" + std::to_string(g->Info.ItemIndex) + "," +
                std::to_string(g->Info.GroupIndex) + ")";
  }
  // Writes the flat list, a bar, then the grouped list, each in the set's own order. Each entry
  // brings its own leading space, so an empty selection reads " |".
  std::string Entries() {
    std::string s;
    for (int i : set.Entries()) s += " " + std::to_string(i);
    s += " |";
    for (const auto& e : set.GroupedEntries())
      s += " (" + std::to_string(e.ItemIndex) + "," + std::to_string(e.GroupIndex) + ")";
    return s;
  }
  // Owns the groups, while the collection's group set gets plain pointers. The index here is the
  // order of creation and does not follow later moves, insertions or deletions in the group set.
  std::vector<std::unique_ptr<TesselStandardGroup>> groups;
  TesselSelectedItemsGrouped set;
  std::string events;
  std::vector<std::string> changes;
};

TEST(Groups, TranslationsBetweenCollectionAndGroups) {
  // Item 1 stands in groups 0 and 2; group 1 is collapsed and hidden but still counts.
  GroupFixture f(6, {{0, 1}, {2, 3}, {4, 1, 5}});
  f.groups[1]->SetExpanded(false);
  f.groups[1]->SetVisible(false);
  using I = TesselGroupedItemInfo;
  // The search begins at start itself and runs on through the later groups. For item 1, (0,0)
  // finds (1,0); (2,0) lies just past the end of group 0 and so goes on to (1,2); (2,2) is already
  // behind the last occurrence and gives (-1,-1).
  struct Case {
    int index;
    I start, found;
  } cases[] = {
      {1, {-1, -1}, {1, 0}}, {1, {0, 0}, {1, 0}},   {1, {2, 0}, {1, 2}},   {1, {0, 1}, {1, 2}},
      {1, {2, 2}, {-1, -1}}, {3, {0, 0}, {1, 1}},   {1, {0, 3}, {-1, -1}}, {6, {0, 0}, {-1, -1}},
      {-1, {0, 0}, {-1, -1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.collection.TranslateIndexToGroup(c.index, c.start), c.found)
        << c.index << " from (" << c.start.ItemIndex << "," << c.start.GroupIndex << ")";

  // 2 + 2 + 3 positions: item 1 counts once for each group it stands in.
  EXPECT_EQ(f.collection.ComputeGroupedItemsCount(), 7);
  const int order[] = {0, 1, 2, 3, 4, 1, 5};
  for (int p = 0; p < 7; ++p) EXPECT_EQ(f.collection.FindGroupedItem(p), f.collection.GetItem(order[p])) << p;
  EXPECT_EQ(f.collection.FindGroupedItem(7), nullptr);
  EXPECT_EQ(f.collection.FindGroupedItem(-1), nullptr);
  TesselItem* one = f.collection.GetItem(1);
  // The second argument is the flattened position to search from: item 1 stands at 1 and 5, so
  // starting at 2 finds 5 and starting at 6 finds nothing.
  EXPECT_EQ(f.collection.IndexOfGroupedItem(one, 0), 1);
  EXPECT_EQ(f.collection.IndexOfGroupedItem(one, 2), 5);
  EXPECT_EQ(f.collection.IndexOfGroupedItem(one, 6), -1);
  EXPECT_EQ(f.collection.IndexOfGroupedItem(nullptr, 0), -1);
  struct Global {
    I info;
    // The opposite direction, from a position in a group to the item's index in the collection:
    // (2,2) is the third member of group 2, item 5. A position or group out of range on either
    // side gives -1.
    int index;
  } globals[] = {{{1, 2}, 1}, {{2, 2}, 5}, {{3, 2}, -1}, {{0, 3}, -1}, {{-1, 0}, -1}, {{0, -1}, -1}};
  for (const Global& g : globals) EXPECT_EQ(f.collection.TranslateIndexToGlobal(g.info), g.index);
}

TEST(Groups, ChangeRecordsReachTheCollection) {
  GroupFixture f(4, {{0}, {1, 2}});
  // Same value: no record. A change: one state record naming the group.
  f.groups[1]->SetExpanded(true);
  // Holds because a new group starts out expanded.
  EXPECT_TRUE(f.changes.empty());
  f.groups[1]->SetExpanded(false);
  EXPECT_EQ(f.changes, std::vector<std::string>{"state 1 0"});
  f.changes.clear();

  // The same item twice in a group; deleting it from the collection (which destroys it) drops
  // every position, one record each, so the group never names the destroyed item.
  TesselItem* three = f.collection.GetItem(3);
  f.groups[0]->Add(three);
  f.groups[0]->Add(three);
  f.groups[0]->Delete(7);  // out of range: ignored
  EXPECT_EQ(f.changes, (std::vector<std::string>{"group 0 -1 1", "group 0 -1 2"}));
  f.changes.clear();
  f.collection.Delete(3);
  // Group 0 lists items 0, 3, 3. Once position 1 is removed the second copy slides down into it,
  // so both records name position 1. The group records come before the item's own, while index 3
  // still means the deleted item.
  EXPECT_EQ(f.changes, (std::vector<std::string>{"group 0 1 -1", "group 0 1 -1", "item 3 -1"}));
  ASSERT_EQ(f.groups[0]->GetItemsCount(), 1);
  EXPECT_EQ(f.groups[0]->GetItem(0), f.collection.GetItem(0));

  // Clearing a group of three reports position 0 three times.
  f.groups[1]->Add(f.collection.GetItem(0));
  f.changes.clear();
  f.groups[1]->Clear();
  // The group is emptied from the front: after each removal the next member has moved to position
  // 0.
  EXPECT_EQ(f.changes, std::vector<std::string>(3, "group 1 0 -1"));
  f.changes.clear();
  f.groups[1]->SetCaption("Pictures");
  f.groups[1]->SetCaption("Pictures");
  // The caption change arrives as a null record, and only once, since setting the same text again
  // reports nothing.
  EXPECT_EQ(f.changes, std::vector<std::string>{"none"});

  // A destroyed group leaves its set, with the set's report.
  f.changes.clear();
  // Only the pointer in slot 0 becomes null; the vector keeps its size, so groups[1] still names
  // the other group, now at index 0 of the group set.
  f.groups[0].reset();
  EXPECT_EQ(f.collection.GetGroups()->GetCount(), 1);
  EXPECT_EQ(f.changes, std::vector<std::string>{"groups 0 -1"});
}

// A group taken out of its set still names the set it was made for; the set may go first
// (freed with its collection), and the group then reports nowhere and is freed on its own.
TEST(Groups, GroupOutlivesTheSetItWasTakenOutOf) {
  auto* c = new TesselStandardListCollection;
  TesselStandardListItem a("a");
  c->Add(&a);
  // Declared after the item it will list, so it is destroyed first and never holds a pointer to a
  // dead item.
  TesselStandardGroup group(c->StandardGroups());
  c->StandardGroups()->Add(&group);
  c->StandardGroups()->Delete(0);
  EXPECT_EQ(group.GetIndex(), -1);
  // The item lives on the stack, so it is taken out without being destroyed before its collection
  // is deleted.
  c->Extract(0);
  delete c;
  EXPECT_EQ(group.Groups(), nullptr);
  group.Add(&a);
  group.SetExpanded(false);
  EXPECT_EQ(group.GetIndex(), -1);
}

TEST(Groups, GroupedSelectionOnTables) {
  using I = TesselGroupedItemInfo;
  // Items 0..5; item 1 in groups 0 and 2, group 1 collapsed, group 3 empty; item 5 in no group.
  const std::vector<std::vector<int>> layout = {{0, 1}, {2, 3}, {4, 1}, {}};
  struct Case {
    const char* name;
    bool multi;
    // Runs on a fresh fixture for each case, so no selection carries over from one to the next.
    std::function<void(TesselSelectedItemsGrouped&)> act;
    std::string entries, events;
  } cases[] = {
      {"index selects every position", true, [](auto& s) { s.Select(1); }, " 1 | (1,0) (1,2)",
       " +1 +(1,0) +(1,2)"},
      {"one position keeps the item", true,
       [](auto& s) {
         // Selecting by index reports the flat entry first and then its positions; selecting by
         // position, as in the cases further down, reports the position first and then the item.
         s.Select(1);
         s.Deselect(I{1, 0});
       },
       " 1 | (1,2)", " +1 +(1,0) +(1,2) -(1,0)"},
      {"last position takes the item", true,
       [](auto& s) {
         s.Select(1);
         s.Deselect(I{1, 0});
         s.Deselect(I{1, 2});
       },
       " |", " +1 +(1,0) +(1,2) -(1,0) -(1,2) -1"},
      {"single: another item replaces", false,
       [](auto& s) {
         s.Select(I{1, 0});
         s.Select(I{0, 1});
       },
       " 2 | (0,1)", " +(1,0) +1 -(1,0) -1 +(0,1) +2"},
      {"single: same item adds its position", false,
       [](auto& s) {
         s.Select(I{1, 0});
         s.Select(I{1, 2});
       },
       " 1 | (1,0) (1,2)", " +(1,0) +1 +(1,2)"},
      {"empty group selects nothing", true, [](auto& s) { s.Select(I{0, 3}); }, " |", ""},
      {"item in no group is flat only", true, [](auto& s) { s.Select(5); }, " 5 |", " +5"},
      {"select all expanded only", true, [](auto& s) { s.SelectAll(true); }, " 0 1 2 3 4 5 | (0,0) (1,0) (0,2) (1,2)",
       " A-1 A(-1,-1)"},
      {"select all", true, [](auto& s) { s.SelectAll(); },
       " 0 1 2 3 4 5 | (0,0) (1,0) (0,1) (1,1) (0,2) (1,2)", " A-1 A(-1,-1)"},
      {"select all needs multi", false, [](auto& s) { s.SelectAll(); }, " |", ""},
      {"multi off keeps the first", true,
       [](auto& s) {
         s.Select(I{0, 0});
         s.Select(I{0, 1});
         s.Select(I{0, 2});
         // Entries are dropped from the end backwards, position before item, until the first one
         // is left.
         s.SetMultiSelect(false);
       },
       " 0 | (0,0)", " +(0,0) +0 +(0,1) +2 +(0,2) +4 -(0,2) -4 -(0,1) -2"},
      {"multi off keeps one item also outside the groups", true,
       [](auto& s) {
         s.Select(5);
         s.Select(I{0, 1});
         // Item 5 was selected first but has no position in a group, so the entry that has one is
         // kept and 5 goes.
         s.SetMultiSelect(false);
       },
       " 2 | (0,1)", " +5 +(0,1) +2 -5"},
      {"clear empty reports nothing", true, [](auto& s) { s.Clear(); }, " |", ""},
      {"clear reports both", true,
       [](auto& s) {
         s.Select(5);
         s.Clear();
       },
       " |", " +5 C-1 C(-1,-1)"},
      {"focus follows both ways", true,
       [](auto& s) {
         s.SetFocusedItemIndex(1);
         // Each call moves both focuses: index 1 leads to its first position (1,0), and position
         // (0,1) leads back to item 2. The selection stays empty throughout.
         s.SetFocusedItemIndexGrouped(I{0, 1});
       },
       " |", " F1 F(1,0) F(0,1) F2"},
  };
  for (const Case& c : cases) {
    GroupFixture f(6, layout);
    // Lets SelectAll(true) differ from SelectAll(): the positions of group 1 are left out, yet its
    // items 2 and 3 still enter the flat list.
    f.groups[1]->SetExpanded(false);
    f.set.SetMultiSelect(c.multi);
    // Drops anything the switch of selection mode may have reported, so a case sees only its own
    // events.
    f.events.clear();
    c.act(f.set);
    EXPECT_EQ(f.Entries(), c.entries) << c.name;
    EXPECT_EQ(f.events, c.events) << c.name;
  }
}

// Changes to groups renumber or drop the grouped entries and leave the flat list alone. Deleting
// position 1 of group 3 removes (1,3) and turns (2,3) into (1,3), but item 10 stays selected in
// the flat list, unlike after a Deselect of its last position.
TEST(Groups, GroupedSelectionFollowsChanges) {
  struct Case {
    const char* name;
    std::function<void(GroupFixture&)> act;
    std::string entries;
  } cases[] = {
      {"item leaves a group", [](auto& f) { f.groups[3]->Delete(1); }, " 0 9 11 10 | (0,0) (0,3) (1,3) (1,1)"},
      {"item moves down in a group", [](auto& f) { f.groups[3]->Move(0, 2); },
       " 0 9 11 10 | (0,0) (2,3) (1,3) (1,1) (0,3)"},
      {"item inserted in a group", [](auto& f) { f.groups[3]->Insert(0, f.collection.GetItem(5)); },
       " 0 9 11 10 | (0,0) (1,3) (3,3) (1,1) (2,3)"},
      {"group removed", [](auto& f) { f.collection.StandardGroups()->Delete(0); },
       " 0 9 11 10 | (0,2) (2,2) (1,0) (1,2)"},
      {"group moved", [](auto& f) { f.collection.StandardGroups()->Move(0, 3); },
       " 0 9 11 10 | (0,3) (0,2) (2,2) (1,0) (1,2)"},
      {"group inserted",
       [](auto& f) {
         f.groups.push_back(std::make_unique<TesselStandardGroup>(f.collection.GetGroups()));
         // Groups from index 1 on move up by one, so (1,1) becomes (1,2) and (0,3) becomes (0,4),
         // while (0,0) stays.
         f.collection.StandardGroups()->Insert(1, f.groups.back().get());
       },
       " 0 9 11 10 | (0,0) (0,4) (2,4) (1,2) (1,4)"},
      {"deleted item goes from both lists", [](auto& f) { f.collection.Delete(10); },
       " 0 9 10 | (0,0) (0,3) (1,3) (1,1)"},
  };
  for (const Case& c : cases) {
    // Groups 0..3; group 3 lists items 9, 10, 11; group 1 lists 11, 0.
    GroupFixture f(12, {{0}, {11, 0}, {}, {9, 10, 11}});
    f.set.SetMultiSelect(true);
    f.set.Select(TesselGroupedItemInfo{0, 0});
    f.set.Select(TesselGroupedItemInfo{0, 3});
    f.set.Select(TesselGroupedItemInfo{2, 3});
    f.set.Select(TesselGroupedItemInfo{1, 1});
    f.set.Select(TesselGroupedItemInfo{1, 3});
    // Item 0 is selected at two positions, (0,0) and (1,1), but appears once in the flat list.
    // Deleting item 10 later turns the flat entry 11 into 10, which is why a 10 is still expected
    // there.
    ASSERT_EQ(f.Entries(), " 0 9 11 10 | (0,0) (0,3) (2,3) (1,1) (1,3)");
    c.act(f);
    EXPECT_EQ(f.Entries(), c.entries) << c.name;
  }
}

TEST(Groups, InvalidateRecordOfAGroupedItem) {
  struct Case {
    TesselGroupedItemInfo info;
    vcl::TRect rect;
    bool made;
  } cases[] = {
      {{0, 0}, {0, 0, 10, 10}, true},
      {{-1, 0}, {0, 0, 10, 10}, false},
      {{0, -1}, {0, 0, 10, 10}, false},
      {{0, 0}, {5, 0, 5, 10}, false},
      {{0, 0}, {0, 5, 10, 5}, false},
  };
  for (const Case& c : cases) {
    // Create gives null for a negative position or group and for a rectangle without width or
    // height; otherwise the caller owns the record.
    std::unique_ptr<TesselInvalidateInfoItemGrouped> r(TesselInvalidateInfoItemGrouped::Create(c.info, c.rect));
    EXPECT_EQ(r != nullptr, c.made);
    if (!r) continue;
    std::unique_ptr<TesselInvalidateInfo> copy(r->Clone());
    // Clone returns the base type, so the cast proves that the copy kept its grouped type along
    // with its data.
    auto* g = dynamic_cast<TesselInvalidateInfoItemGrouped*>(copy.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Info, c.info);
    EXPECT_EQ(g->Region(), QRegion(0, 0, 10, 10));
  }
}

}  // namespace
