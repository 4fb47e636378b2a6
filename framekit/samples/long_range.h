#pragma once
// The largest count or size the interfaces' 32-bit LONG carries.
#include <cstdint>
#include <limits>

#include "qx/framekit.h"

namespace framekit {
inline constexpr int64_t kLongMax = std::numeric_limits<LONG>::max();
}  // namespace framekit
