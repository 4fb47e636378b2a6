/*
 * Keeps a stack of drawing states: PopState takes back the latest one PushState saved, and the
 * destructor unwinds what is left.
 */
#include "tessel/tesseldrawdescriptor.h"

TesselDrawDescriptor::~TesselDrawDescriptor() {
  while (!states_.empty()) PopState();
}

void TesselDrawDescriptor::PushState() {
  if (!Bitmap) {
    states_.push_back({0, rect_, vcl::TFont{}});
    return;
  }
  vcl::TCanvas& c = Bitmap->Canvas();
  states_.push_back({c.SaveDC(), rect_, c.Font});
}

void TesselDrawDescriptor::PopState() {
  if (states_.empty()) return;
  // Taken by value, since pop_back destroys the entry.
  TesselState s = states_.back();
  states_.pop_back();
  if (Bitmap) {
    vcl::TCanvas& c = Bitmap->Canvas();
    c.RestoreDC(s.dc);
    c.Font = s.font;
  }
  rect_ = s.rect;
}
