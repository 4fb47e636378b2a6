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

}  // namespace
