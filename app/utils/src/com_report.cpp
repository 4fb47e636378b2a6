/*
 * Passes the result of a COM call through unchanged; a failure also goes, with the call's text and
 * source location, to one process-wide report function, or to stderr while none is installed.
 */
#include "orb/orb_com_report.h"

#include <cstdio>
#include <utility>

namespace orb {

namespace {

TComFailureReport& Installed() {
  static TComFailureReport report;
  return report;
}

}  // namespace

// Returns the report installed before, so that a caller can put it back.
TComFailureReport SetComFailureReport(TComFailureReport report) { return std::exchange(Installed(), std::move(report)); }

HRESULT CheckedComAccess(HRESULT hr, const char* call, const TSourceLocation& where) {
  if (SUCCEEDED(hr)) return hr;
  if (const TComFailureReport& report = Installed()) {
    report(hr, call, where);
  } else {
    std::fprintf(stderr, "%s failed (0x%08x), %s, line %u\n", call, static_cast<unsigned>(hr), where.file_name(),
                 static_cast<unsigned>(where.line()));
  }
  return hr;
}

}  // namespace orb
