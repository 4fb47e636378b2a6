#pragma once
// The check of every COM property access of the program: a failed HRESULT is reported in the
// message dialog with the call, the system's text of the code and the source position, asking
// "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug". Yes ends the program at
// once, No goes on (the caller keeps its default value), Cancel stops in an attached debugger
// and otherwise goes on like No. While one report is open, further failures are written to the
// standard error stream only, so the dialog's event loop cannot pile reports up.
#include <QString>

#include "orb/orb_com_report.h"
#include "qxcom/types.h"

namespace orb {

// The system's text of a code ("The parameter is incorrect." and the like), with the code in
// hexadecimal.
QString SystemMessage(HRESULT hr);
// The report's text.
QString ComFailureText(HRESULT hr, const char* call, const TSourceLocation& where);
// Reports a failure (see above); returns hr.
HRESULT ComCheck(HRESULT hr, const char* call, const TSourceLocation& where = TSourceLocation::current());

}  // namespace orb

// Checks the result of one COM call, naming the call as written.
#define QX_CHECK(call) ::orb::ComCheck((call), #call)
