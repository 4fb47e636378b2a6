#pragma once
// The timeline family's cursor table: screen cursor slots 15 and 22 to 31, drawn here in place
// of cursor resources.
namespace orb::tl {

enum : int {
  crTLHand = 15, crTLMoveV = 22, crTLMoveR = 23, crTLMoveL = 24, crTLMoveH = 25, crTLCloseHand = 26,
  crTLMoveLB = 27, crTLMoveRB = 28, crTLMove = 29, crTLMove2 = 30, crTLZoom = 31,
};

// Puts the eleven cursors into the screen's slots; later calls do nothing.
void LoadTimelineCursors();

}  // namespace orb::tl
