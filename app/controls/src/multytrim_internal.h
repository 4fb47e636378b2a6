#pragma once
// What the trim bar's sources share.
#include <cstdint>

namespace orb::multytrim {

// The application's cursor slots the trim bar loads.
constexpr int kCursorHand = 15;
constexpr int kCursorMoveRight = 23;
constexpr int kCursorMoveLeft = 24;
constexpr int kCursorClosedHand = 26;
constexpr int kCursorMoveLeftBound = 27;
constexpr int kCursorMoveRightBound = 28;

// Halves round toward zero; NaN gives 0 and values beyond 32 bits are clamped.
int RoundPos(double p);
int ClampToInt(double v);

// A band of the size centred in a bar of the height, clamped to the bar.
struct Band {
  int top, bottom;
};
Band CentredBand(int top, int height, int64_t size);

}  // namespace orb::multytrim
