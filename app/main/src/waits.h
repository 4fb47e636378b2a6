#pragma once
// Waits of the GUI thread. Every wait is bounded and keeps the event loop running: it sleeps
// 1 ms per turn and processes pending events between the turns, so timers, the controls'
// queued events and the user's input go on while it waits (and may run handlers inside it).
#include <functional>

namespace orb {

// Turns until the condition holds or limitMs have passed; whether it holds.
bool WaitUntil(const std::function<bool()>& condition, int limitMs);
// Keeps the event loop running for ms milliseconds.
void PumpFor(int ms);

}  // namespace orb
