#pragma once
// Helpers shared by the utility sources.
#include <cstdint>
#include <string>
#include <string_view>

namespace OrbUTILS::detail {

// A path that can be handed to the system: not empty and without NUL.
inline bool UsablePath(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

// Reads numbers the way scanf reads "%ld<s0>%ld<s1>%ld...": each number may follow white
// space and carry a sign; each separator character must follow exactly. Stops at the first
// mismatch; returns how many numbers were read (at most count; separators has count - 1
// characters). Numbers beyond the 64-bit range are clamped.
int ScanNumbers(std::string_view text, std::string_view separators, int64_t* numbers, int count);

// Where ShutdownWindows sends its request: the bus (empty: the system bus) and the service
// name of the login manager. For tests, which run a stand-in on a private bus.
struct LoginManager {
  std::string busAddress;
  std::string service = "org.freedesktop.login1";
};
LoginManager& ShutdownTarget();

}  // namespace OrbUTILS::detail
