#pragma once
// The scroll bar of the tree and the panel list: its thumb shows the page (the part of the
// content in view), kept apart from the large change a click beside the thumb scrolls by, as
// VCL's PageSize and LargeChange are; Qt's page step alone would set both.
#include <algorithm>

#include <QStyleOptionSlider>

#include "skin/skin_controls.h"

namespace orb {

class PageScrollBar : public skin::TspSkinScrollBar {
 public:
  using skin::TspSkinScrollBar::TspSkinScrollBar;
  void SetPageSize(int p) {
    pageSize_ = std::max(1, p);
    update();
  }

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override {
    skin::TspSkinScrollBar::initStyleOption(option);
    option->pageStep = pageSize_;
  }

 private:
  int pageSize_ = 1;
};

}  // namespace orb
