// The trim bar's selection and marker lists: setter rules, insert and delete, limits, split.
#include <gtest/gtest.h>

#include "orb/orb_multytrim_lists.h"

using namespace orb;

namespace {

struct Values {
  int32_t start, end, fadeIn, fadeOut;
  friend bool operator==(const Values&, const Values&) = default;
};
Values Of(const TOrbMTSelection& s) { return {s.Start, s.End, s.FadeIn, s.FadeOut}; }

std::ostream& operator<<(std::ostream& o, const Values& v) {
  return o << v.start << ".." << v.end << " (" << v.fadeIn << ", " << v.fadeOut << ")";
}

TEST(TrimSelection, SettersKeepTheOrderAndNotifyOnlyOnChange) {
  TOrbMTSelection s;
  int notified = 0;
  s.OnChange = [&] { ++notified; };
  s.SetPos(10, 5);
  EXPECT_EQ(notified, 0);
  s.SetPos(5, 5);
  EXPECT_EQ(Of(s), (Values{5, 5, 5, 5}));
  EXPECT_EQ(notified, 1);
  s.SetPos(0, 100);
  s.SetStart(150);  // above End without fades
  s.SetEnd(100);    // unchanged
  s.SetFadeIn(20);  // no fades
  s.SetFadeOut(80);
  EXPECT_EQ(Of(s), (Values{0, 100, 0, 100}));
  EXPECT_EQ(notified, 2);
  s.SetStart(30);
  EXPECT_EQ(Of(s), (Values{30, 100, 30, 100}));  // FadeIn follows without fades

  s.UseFade = true;
  s.SetRange(0, 100, 20, 80);
  s.SetStart(50);  // above FadeIn, though below End
  EXPECT_EQ(s.Start, 0);
  s.SetFadeIn(90);  // above FadeOut
  EXPECT_EQ(s.FadeIn, 20);
  s.SetFadeIn(-5);  // not tested against Start
  EXPECT_EQ(s.FadeIn, -5);
  s.SetEnd(70);  // below FadeOut
  EXPECT_EQ(s.End, 100);
  const int before = notified;
  s.SetRange(0, 100, 90, 80);  // out of order
  EXPECT_EQ(notified, before);
}

TEST(TrimSelections, InsertDeleteClearAndLimits) {
  int notified = 0;  // outlives the list, whose end notifies
  TOrbMTSelections list;
  list.OnChange = [&] { ++notified; };
  list.Clear();  // an empty list still notifies
  EXPECT_EQ(notified, 1);
  list.SetUseFade(true);
  EXPECT_EQ(notified, 1);
  TOrbMTSelection* a = list.Insert(0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->UseFade);
  TOrbMTSelection* b = list.Insert(0);
  EXPECT_EQ(list.GetSelection(0), b);
  EXPECT_EQ(list.GetSelection(1), a);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(list.Insert(3), nullptr);  // beyond the end
  EXPECT_EQ(list.Insert(-1), nullptr);
  EXPECT_EQ(list.GetCount(), 2);
  a->SetPos(1, 2);  // the list's notification reaches the selection
  EXPECT_EQ(notified, 4);
  EXPECT_EQ(list.GetSelection(2), nullptr);
  EXPECT_EQ(list.GetSelection(-1), nullptr);
  list.Delete(2);
  list.Delete(-1);
  EXPECT_EQ(notified, 4);
  list.SetUseFade(false);
  EXPECT_FALSE(a->UseFade);
  list.Delete(0);
  EXPECT_EQ(list.GetSelection(0), a);
  EXPECT_EQ(notified, 5);
}

TEST(TrimSelections, SplitKeepsTheFadeEnvelope) {
  struct Case {
    int32_t pos;
    Values first, second;
  } cases[] = {
      {10, {0, 10, 10, 10}, {10, 100, 20, 80}},
      {50, {0, 50, 20, 50}, {50, 100, 50, 80}},
      {90, {0, 90, 20, 80}, {90, 100, 90, 90}},
  };
  for (const Case& c : cases) {
    TOrbMTSelections list;
    list.SetUseFade(true);
    list.Insert(0)->SetRange(0, 100, 20, 80);
    ASSERT_TRUE(list.Split(0, c.pos)) << c.pos;
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Of(*list.GetSelection(0)), c.first) << c.pos;
    EXPECT_EQ(Of(*list.GetSelection(1)), c.second) << c.pos;
  }
  TOrbMTSelections list;
  list.Insert(0)->SetPos(0, 100);
  EXPECT_FALSE(list.Split(0, 0));
  EXPECT_FALSE(list.Split(0, 100));
  EXPECT_FALSE(list.Split(1, 50));
  EXPECT_EQ(list.GetCount(), 1);
  ASSERT_TRUE(list.Split(0, 40));  // without fades
  EXPECT_EQ(Of(*list.GetSelection(0)), (Values{0, 40, 0, 40}));
  EXPECT_EQ(Of(*list.GetSelection(1)), (Values{40, 100, 40, 100}));
}

// The fade setters test a fade only against the other fade, so a fade-in may lie before the
// start and a fade-out past the end. A cut still gives two parts that meet at the cut and
// cover the selection, their fades inside them.
TEST(TrimSelections, SplitOfFadesBeyondTheSelection) {
  struct Case {
    int32_t fadeIn, fadeOut, pos;
    Values first, second;
  } cases[] = {
      {-5, 80, 10, {0, 10, 0, 10}, {10, 100, 10, 80}},
      {20, 130, 50, {0, 50, 20, 50}, {50, 100, 50, 100}},
      {-5, 130, 50, {0, 50, 0, 50}, {50, 100, 50, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fadeIn << ".." << c.fadeOut << " cut at " << c.pos);
    TOrbMTSelections list;
    list.SetUseFade(true);
    TOrbMTSelection* s = list.Insert(0);
    s->SetRange(0, 100, 20, 80);
    s->SetFadeIn(c.fadeIn);
    s->SetFadeOut(c.fadeOut);
    ASSERT_EQ(Of(*s), (Values{0, 100, c.fadeIn, c.fadeOut}));
    ASSERT_TRUE(list.Split(0, c.pos));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Of(*list.GetSelection(0)), c.first);
    EXPECT_EQ(Of(*list.GetSelection(1)), c.second);
  }
}

TEST(TrimMarkers, ValuesFixedAndTheList) {
  int notified = 0;  // outlives the list, whose end notifies
  TOrbMTMarkers markers;
  markers.OnChange = [&] { ++notified; };
  TOrbMTMarker* m = markers.Insert(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Value, 0);
  EXPECT_FALSE(m->Fixed);
  m->SetValue(0);
  m->SetFixed(false);
  EXPECT_EQ(notified, 1);
  m->SetValue(7);
  m->SetFixed(true);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(markers.Insert(5), nullptr);
  EXPECT_EQ(markers.GetMarker(1), nullptr);
  markers.Delete(1);
  EXPECT_EQ(notified, 3);
  markers.Clear();
  EXPECT_EQ(markers.GetCount(), 0);
  EXPECT_EQ(notified, 4);
}

}  // namespace
