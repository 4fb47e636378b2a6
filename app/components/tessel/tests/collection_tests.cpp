// The collection's broadcasts and change descriptions, and the standard list collection's rules.
#include <gtest/gtest.h>

#include "test_views.h"
#include "tessel/tesselselecteditems.h"

namespace {

// Records every change description of a collection as (old, new); (-9, -9) for none.
struct Recorder {
  explicit Recorder(TesselCollection& c) {
    c.OnCollectionChange = [this](void*, TesselEventDescription* d) {
      auto* e = dynamic_cast<TesselCollectionEventDesc*>(d);
      changes.push_back(e ? std::pair{e->OldIndex, e->NewIndex} : std::pair{-9, -9});
    };
  }
  std::vector<std::pair<int, int>> changes;
};

// Counts the begin and end broadcasts a container receives.
class CountingContainer : public TesselContainer {
 public:
  void OnCollectionBeginUpdate() override { ++begins; }
  void OnCollectionEndUpdate() override { ++ends; }
  int begins = 0, ends = 0;
};

TEST(Collection, NestedUpdatesBroadcastOnce) {
  TesselStandardListCollection c;
  CountingContainer box;
  box.SetCollection(&c);
  c.BeginUpdate();
  c.BeginUpdate();
  EXPECT_EQ(box.begins, 1);
  c.EndUpdate();
  EXPECT_EQ(box.ends, 0);
  EXPECT_TRUE(c.IsCollectionUpdating());
  c.EndUpdate();
  EXPECT_EQ(box.ends, 1);
  EXPECT_FALSE(c.IsCollectionUpdating());
  box.SetCollection(nullptr);
}

// The end's listeners hear it while the collection is still updating, and a begin/end pair they
// make inside it sends nothing more; after the end the collection is idle.
TEST(Collection, EndUpdateTellsWhileStillUpdating) {
  struct Box : CountingContainer {
    void OnCollectionEndUpdate() override {
      CountingContainer::OnCollectionEndUpdate();
      updatingAtEnd = Collection()->IsCollectionUpdating();
      Collection()->BeginUpdate();
      Collection()->EndUpdate();
    }
    bool updatingAtEnd = false;
  };
  TesselStandardListCollection c;
  Box box;
  box.SetCollection(&c);
  c.BeginUpdate();
  c.EndUpdate();
  EXPECT_TRUE(box.updatingAtEnd);
  EXPECT_EQ(box.begins, 1);
  EXPECT_EQ(box.ends, 1);
  EXPECT_FALSE(c.IsCollectionUpdating());
  box.SetCollection(nullptr);

  // The selection set's change bracket keeps the same order.
  struct Set : TesselSelectedItems {
    using TesselSelectedItems::TesselSelectedItems;
    void SelectionBeginChange() override { ++begins; }
    void SelectionEndChange() override {
      ++ends;
      changingAtEnd = IsChanging();
      BeginChange();
      EndChange();
    }
    int begins = 0, ends = 0;
    bool changingAtEnd = false;
  } set(&c);
  set.BeginChange();
  set.EndChange();
  EXPECT_TRUE(set.changingAtEnd);
  EXPECT_EQ(set.begins, 1);
  EXPECT_EQ(set.ends, 1);
  EXPECT_FALSE(set.IsChanging());
}

// A collection destroyed with items in it raises no event of its own, since the handler's owner
// may be gone before it; an attached container still hears of the update.
TEST(Collection, DestroyedCollectionRaisesNoEventOfItsOwn) {
  int changes = 0;
  CountingContainer box;
  {
    TesselStandardListCollection c;
    c.AllowItemsDestroying = true;
    c.Add(new TesselStandardListItem("a"));
    c.Add(new TesselStandardListItem("b"));
    c.OnCollectionChange = [&](void*, TesselEventDescription*) { ++changes; };
    c.OnSelectionChange = [&](void*, TesselEventDescription*) { ++changes; };
    box.SetCollection(&c);
  }
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(box.ends, 1);
  EXPECT_EQ(box.Collection(), nullptr);
}

TEST(Collection, ItemBelongsToOneCollection) {
  TesselStandardListCollection a, b;
  TesselStandardListItem item("x");
  EXPECT_EQ(a.Add(&item), 0);
  EXPECT_FALSE(b.SetItemCollection(&item));
  EXPECT_EQ(b.Add(&item), -1);
  EXPECT_EQ(item.Collection, &a);
  Recorder rec(a);
  item.SetCaption("held");
  EXPECT_FALSE(rec.changes.empty()) << "a held item tells its collection";
  a.Extract(0);
  EXPECT_EQ(item.Collection, nullptr);
  rec.changes.clear();
  item.SetCaption("changes nowhere");  // no collection: nothing to tell
  EXPECT_TRUE(rec.changes.empty());
  EXPECT_EQ(b.Add(&item), 0) << "a loose item may join another collection";
  EXPECT_EQ(item.Collection, &b);
  b.Extract(0);
}

// Delete destroys (with AllowItemsDestroying) only an item that no collection took while its
// removal was told: one a handler gave to another collection, or to this one again, lives on there.
TEST(Collection, DeleteLeavesAnItemItsRemovalHandlerGaveAway) {
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "added back" : "given to another");
    TesselStandardListCollection from, to;
    from.AllowItemsDestroying = true;
    to.AllowItemsDestroying = true;
    for (const char* caption : {"a", "b", "c"}) from.Add(new TesselStandardListItem(caption));
    auto* taken = static_cast<TesselStandardListItem*>(from.GetItem(1));
    from.OnCollectionChange = [&](void*, TesselEventDescription* d) {
      auto* c = dynamic_cast<TesselCollectionEventDesc*>(d);
      if (c && c->OldIndex >= 0 && c->NewIndex == -1) (again ? from : to).Add(taken);
    };
    from.Delete(1);
    from.OnCollectionChange = nullptr;
    TesselStandardListCollection& holder = again ? from : to;
    ASSERT_EQ(holder.IndexOf(taken), holder.GetCount() - 1);
    EXPECT_EQ(taken->Collection, &holder);
    EXPECT_EQ(taken->Caption(), "b");
  }
}

TEST(Collection, SelectedItemsIsMadeOnFirstRead) {
  TesselStandardListCollection c;
  TesselSelectedItems* s = c.GetSelectedItems();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsDispatcher());
  c.SetSelectedItems(nullptr);
  EXPECT_EQ(c.GetSelectedItems(), s);
}

TEST(Collection, AttachTwiceKeepsOneAndDestroyingDetachesAll) {
  TesselContainer box1, box2;
  {
    TesselStandardListCollection c;
    c.AttachContainer(&box1);
    c.AttachContainer(&box1);
    box2.SetCollection(&c);
    EXPECT_EQ(c.GetContainerCount(), 2);
    c.DetachContainer(nullptr);
    EXPECT_EQ(c.GetContainerCount(), 2);
    EXPECT_EQ(box1.Collection(), &c);
  }
  EXPECT_EQ(box1.Collection(), nullptr);
  EXPECT_EQ(box2.Collection(), nullptr);
}

TEST(StandardList, ChangeDescriptions) {
  using Changes = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::function<void(TesselStandardListCollection&, std::vector<TesselStandardListItem*>&)> act;
    Changes expected;
  } cases[] = {
      {"add appends", [](auto& c, auto& extra) { c.Add(extra[0]); }, {{-1, 3}}},
      {"insert at 1", [](auto& c, auto& extra) { c.Insert(1, extra[0]); }, {{-1, 1}}},
      {"insert past the end", [](auto& c, auto& extra) { c.Insert(4, extra[0]); }, {}},
      {"move to itself", [](auto& c, auto&) { c.Move(2, 2); }, {{2, 2}}},
      {"move out of range", [](auto& c, auto&) { c.Move(0, 3); }, {}},
      {"extract", [](auto& c, auto&) { EXPECT_EQ(c.Extract(1)->Collection, nullptr); }, {{1, -1}}},
      {"delete out of range", [](auto& c, auto&) { c.Delete(7); }, {}},
      {"caption same text", [](auto& c, auto&) { static_cast<TesselStandardListItem*>(c.GetItem(0))->SetCaption("a"); },
       {}},
      {"caption other case", [](auto& c, auto&) { static_cast<TesselStandardListItem*>(c.GetItem(0))->SetCaption("A"); },
       {{-9, -9}}},
      {"sub items notify twice",
       [](auto& c, auto&) { static_cast<TesselStandardListItem*>(c.GetItem(0))->SetSubItems({"x", "y"}); },
       {{-9, -9}, {-9, -9}}},
  };
  for (const Case& k : cases) {
    TesselStandardListItem a("a"), b("b"), c3("c");
    std::vector<TesselStandardListItem*> extra{new TesselStandardListItem("new")};
    {
      TesselStandardListCollection c;
      c.Add(&a);
      c.Add(&b);
      c.Add(&c3);
      Recorder r(c);
      k.act(c, extra);
      EXPECT_EQ(r.changes, k.expected) << k.name;
      while (c.GetCount() > 0) c.Extract(0);
    }
    for (auto* e : extra) delete e;
  }
}

TEST(StandardList, ClearWrapsDeletesInOneUpdateAndEmptyClearSendsNothing) {
  TesselStandardListCollection c;
  CountingContainer box;
  box.SetCollection(&c);
  c.Clear();
  EXPECT_EQ(box.begins, 0);
  TesselStandardListItem a, b;
  c.Add(&a);
  c.Add(&b);
  Recorder r(c);
  c.Clear();
  EXPECT_EQ(box.begins, 1);
  EXPECT_EQ(box.ends, 1);
  EXPECT_EQ(r.changes, (std::vector<std::pair<int, int>>{{0, -1}, {0, -1}}));
  EXPECT_EQ(a.Collection, nullptr);  // not destroyed: AllowItemsDestroying is off
  box.SetCollection(nullptr);
}

TEST(StandardList, NextItemOfLastOrForeignItemIsNone) {
  TesselStandardListCollection c, other;
  TesselStandardListItem a, b, foreign;
  c.Add(&a);
  c.Add(&b);
  other.Add(&foreign);
  EXPECT_EQ(c.GetNextItem(&a), &b);
  EXPECT_EQ(c.GetNextItem(&b), nullptr);
  EXPECT_EQ(c.GetNextItem(&foreign), nullptr);
  EXPECT_EQ(b.GetIndex(), 1);
  c.Extract(0);
  c.Extract(0);
  other.Extract(0);
}

// A handler told of a change may free the collection: of an item's insertion, removal or move,
// of an item's own change, of a group's. Whatever raised the change stops there; the items the
// collection held are freed with it, one taken out already is freed or handed back as it would
// have been, and nothing touches the freed collection, its groups or its items (ASan).
TEST(StandardList, AHandlerMayFreeTheCollectionItIsToldOf) {
  using Coll = TesselStandardListCollection;
  struct Case {
    const char* name;
    int freeAt;  // the change whose handler frees the collection, counted from 1
    std::function<void(Coll*, TesselStandardGroup*, TesselStandardListItem*)> act;
  } cases[] = {
      {"add", 1, [](Coll* c, auto*, auto* loose) { EXPECT_EQ(c->Add(loose), 3); }},
      {"insert", 1, [](Coll* c, auto*, auto* loose) { c->Insert(1, loose); }},
      {"extract", 1, [](Coll* c, auto*, auto*) { delete c->Extract(1); }},
      {"delete, at the group's change", 1, [](Coll* c, auto*, auto*) { c->Delete(0); }},
      {"delete, at the removal", 2, [](Coll* c, auto*, auto*) { c->Delete(0); }},
      {"move", 1, [](Coll* c, auto*, auto*) { c->Move(0, 2); }},
      {"clear, at the first removal", 2, [](Coll* c, auto*, auto*) { c->Clear(); }},
      {"clear, at the second removal", 3, [](Coll* c, auto*, auto*) { c->Clear(); }},
      {"caption", 1, [](Coll* c, auto*, auto*) { static_cast<TesselStandardListItem*>(c->GetItem(2))->SetCaption("x"); }},
      {"sub items", 1, [](Coll* c, auto*, auto*) { static_cast<TesselStandardListItem*>(c->GetItem(2))->SetSubItems({"x"}); }},
      {"group set add", 1,
       [](Coll* c, auto*, auto*) {
         TesselStandardGroup extra(c->StandardGroups());
         c->StandardGroups()->Add(&extra);
       }},
      {"group set clear", 1, [](Coll* c, auto*, auto*) { c->StandardGroups()->Clear(); }},
      {"group add", 1, [](Coll* c, auto* g, auto*) { g->Add(c->GetItem(1)); }},
      {"group collapsed", 1, [](Coll*, auto* g, auto*) { g->SetExpanded(false); }},
  };
  for (const Case& k : cases) {
    for (bool destroying : {true, false}) {
      auto* c = new Coll;
      c->AllowItemsDestroying = destroying;
      std::vector<TesselStandardListItem*> items;
      for (const char* caption : {"a", "b", "c"}) {
        items.push_back(new TesselStandardListItem(caption));
        c->Add(items.back());
      }
      auto* loose = new TesselStandardListItem("loose");
      TesselStandardGroup group(c->StandardGroups());
      c->StandardGroups()->Add(&group);
      group.Add(items[0]);
      ListFixture shown(0);
      shown.container.SetCollection(c);
      int changes = 0;
      bool freed = false;
      c->OnCollectionChange = [&](void* sender, TesselEventDescription*) {
        if (++changes == k.freeAt) {
          freed = true;
          delete static_cast<Coll*>(sender);
        }
      };
      k.act(c, &group, loose);
      EXPECT_TRUE(freed) << k.name;
      EXPECT_EQ(shown.container.Collection(), nullptr) << k.name;
      EXPECT_EQ(group.Groups(), nullptr) << k.name;
      // What the collection did not free is the caller's, and belongs to no collection.
      if (!destroying) {
        for (auto* item : items) {
          if (std::string(k.name) == "extract" && item == items[1]) continue;  // freed by the case
          EXPECT_EQ(item->Collection, nullptr) << k.name;
          delete item;
        }
      }
      const std::string name = k.name;
      if (!(destroying && (name == "add" || name == "insert"))) {
        EXPECT_EQ(loose->Collection, nullptr) << k.name;
        delete loose;
      }
    }
  }
}

}  // namespace
