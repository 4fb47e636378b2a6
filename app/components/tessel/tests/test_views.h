#pragma once
// A plain item view for the tests: fills each row with a colour of its state and counts draws.
#include "tessel/tesselcontainer.h"
#include "tessel/tesselitemview.h"
#include "tessel/tesselstackview.h"
#include "tessel/tesselstandardlistcollection.h"

constexpr vcl::TColor kPlain = vcl::RGB(255, 255, 255), kSelected = vcl::RGB(0, 0, 200),
                      kFocused = vcl::RGB(0, 160, 0);

class ColourItemView : public TesselItemView {
 public:
  void DrawItem(TesselItem*, TesselDrawDescriptor* d, TesselItemStateFlags state) override {
    ++draws;
    vcl::TCanvas& c = d->Bitmap->Canvas();
    c.Brush.Style = vcl::TBrushStyle::bsSolid;
    c.Brush.Color = (state & isfSelected) ? kSelected : (state & isfFocused) ? kFocused : kPlain;
    c.FillRect(*d->GetDrawRect());
  }
  void MouseClick(vcl::TMouseButton, vcl::TShiftState, int, int) override { ++clicks; }
  void MouseDblClick(vcl::TMouseButton, vcl::TShiftState, int, int) override { ++doubleClicks; }
  int draws = 0, clicks = 0, doubleClicks = 0;
};

// A container with a stack view, the item view and a list of n captioned items.
template <class ItemView = ColourItemView>
struct ListFixtureOf {
  explicit ListFixtureOf(int n, int width = 200, int height = 120) {
    collection.AllowItemsDestroying = true;
    for (int i = 0; i < n; ++i) collection.Add(new TesselStandardListItem(QString("Item %1").arg(i)));
    container.resize(width, height);
    container.SetView(&view);
    container.SetItemView(&itemView);
    container.SetCollection(&collection);
    // Offsets follow the bars at once unless a test asks for the glide.
    view.SetOption(voSoftScroll, false);
    view.SetItemHeight(20);
    view.SetLineSpacing(5);
  }
  ~ListFixtureOf() {
    container.SetView(nullptr);
    container.SetItemView(nullptr);
    container.SetCollection(nullptr);
  }
  TesselStandardListCollection collection;
  TesselStackView view;
  ItemView itemView;
  TesselContainer container;
};
using ListFixture = ListFixtureOf<>;
