#include <gtest/gtest.h>

#include "timeline/orb_marker3.h"

using namespace orb::tl;

namespace {

std::vector<double> Values(const TOrbMarkers3& l) {
  std::vector<double> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.GetMarker(i)->Value());
  return v;
}

TEST(Markers, InsertAppendsAtTheLastTwoPlaces) {
  TOrbMarkers3 l;
  l.InsertMarker(0, 1);
  EXPECT_EQ(Values(l), (std::vector<double>{1}));
  l.InsertMarker(0, 2);  // one marker: appends
  EXPECT_EQ(Values(l), (std::vector<double>{1, 2}));
  l.AddMarker(3);
  l.InsertMarker(1, 9);  // before the second
  EXPECT_EQ(Values(l), (std::vector<double>{1, 9, 2, 3}));
  TOrbMarkers3 m;
  for (double v : {1, 2, 3}) m.AddMarker(v);
  m.InsertMarker(2, 7);  // index 2 of three: appends after the third
  EXPECT_EQ(Values(m), (std::vector<double>{1, 2, 3, 7}));
}

TEST(Markers, OneClosureHearsEveryChange) {
  std::vector<TOrbMarker3*> heard;
  TOrbMarkers3 l;
  TOrbMarker3* a = l.AddMarker(5);  // no closure yet: nobody is told
  l.SetOnChange([&](TOrbMarker3* m) { heard.push_back(m); });
  a->SetCaption("x");
  a->SetCaption("x");  // unchanged
  a->SetValue(5);      // unchanged
  a->SetVisible(true); // unchanged
  a->SetFullDraw(true);
  TOrbMarker3* b = l.AddMarker(6);
  l.DeleteMarker(7);  // out of range: nothing
  l.SetActivedMarker(1);
  l.SetActivedMarker(1);
  l.DeleteMarker(1);
  EXPECT_EQ(heard, (std::vector<TOrbMarker3*>{a, a, b, nullptr, nullptr}));
  EXPECT_EQ(l.ActivedMarker(), 1);  // not adjusted, now past the end
  EXPECT_EQ(l.GetMarker(l.Count()), nullptr);
  EXPECT_EQ(l.GetMarker(-1), nullptr);
  l.Move(0, 5);
  EXPECT_EQ(Values(l), (std::vector<double>{5}));
  EXPECT_EQ(l.IndexOf(a), 0);
  EXPECT_EQ(l.IndexOf(b), -1);
  l.Clear();
  EXPECT_EQ(heard.back(), nullptr);
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
