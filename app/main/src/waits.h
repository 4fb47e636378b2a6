#pragma once
// Waits of the GUI thread. Every wait is bounded and keeps the event loop running: it sleeps
// 1 ms per turn and processes pending events between the turns, so timers, the controls'
// queued events and the user's input go on while it waits (and may run handlers inside it).
//
// A stretch of code that processes events while it still holds on to the program's state (a
// wait, a source being opened, a modal dialog shown from a handler) runs inside a WaitScope.
// While any scope is open the main window refuses the user's input and puts off what would
// pull that state away (its close, a second open); the scopes' end hands those over.
#include <functional>

namespace orb {

// Turns until the condition holds or limitMs have passed; whether it holds. Runs in a scope.
bool WaitUntil(const std::function<bool()>& condition, int limitMs);
// Keeps the event loop running for ms milliseconds.
void PumpFor(int ms);

class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// Whether a scope is open.
bool WaitRunning();
// Called (on the GUI thread, outside every scope) when the last open scope ends; empty: none.
void SetWaitsEndedHandler(std::function<void()> handler);

}  // namespace orb
