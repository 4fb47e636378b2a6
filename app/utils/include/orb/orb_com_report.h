#pragma once
// The report of a failed COM access, for the parts of the program that sit below its main
// window: the program installs its own check at start-up (the message dialog that asks whether
// to terminate, continue or debug); until then, and in tools and tests without it, a failure is
// written to the standard error stream. Either way the caller goes on with the value the access
// left.
#include <functional>
#include <source_location>

#include "qxcom/types.h"

namespace orb {

using TComFailureReport = std::function<void(HRESULT hr, const char* call, const std::source_location& where)>;

// Installs the report (an empty one restores the standard error stream); returns the one before.
TComFailureReport SetComFailureReport(TComFailureReport report);
// Reports hr when it is a failure; returns hr.
HRESULT CheckedComAccess(HRESULT hr, const char* call,
                         const std::source_location& where = std::source_location::current());

}  // namespace orb

// Checks the result of one COM access, naming the call as written.
#define ORB_CHECKED(call) ::orb::CheckedComAccess((call), #call)
