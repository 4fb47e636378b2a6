#pragma once
// The report of a failed COM access, for the parts of the program that sit below its main
// window: the program installs its own check at start-up (the message dialog that asks whether
// to terminate, continue or debug); until then, and in tools and tests without it, a failure is
// written to the standard error stream. Either way the caller goes on with the value the access
// left.
#include <cstdint>
#include <functional>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "qxcom/types.h"

namespace orb {

#if defined(__cpp_lib_source_location)
using TSourceLocation = std::source_location;
#else
// The standard library of clang 14 on Debian 12 (libstdc++ 12) has no std::source_location,
// which needs a builtin that compiler lacks; the file and line builtins give the same report.
class TSourceLocation {
 public:
  static constexpr TSourceLocation current(const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE(),
                                           const char* function = __builtin_FUNCTION()) noexcept {
    TSourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.function_ = function;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

using TComFailureReport = std::function<void(HRESULT hr, const char* call, const TSourceLocation& where)>;

// Installs the report (an empty one restores the standard error stream); returns the one before.
TComFailureReport SetComFailureReport(TComFailureReport report);
// Reports hr when it is a failure; returns hr.
HRESULT CheckedComAccess(HRESULT hr, const char* call, const TSourceLocation& where = TSourceLocation::current());

}  // namespace orb

// Checks the result of one COM access, naming the call as written.
#define ORB_CHECKED(call) ::orb::CheckedComAccess((call), #call)
