// Checks that settings records share in their declarations (`env::Check(env::PositiveSpan)`):
// values that parse but that no program could run with. Each error names the value; the reader
// puts the variable's name before it.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "platform/duration.h"
#include "platform/error.h"

namespace korva::platform::env {

inline constexpr std::int64_t kLowestPort = 1;
inline constexpr std::int64_t kHighestPort = 65535;

// Refuses a span of zero or less: "must be greater than zero, not -1s".
platform::Error PositiveSpan(const platform::Duration& span);

// Refuses a number outside the TCP ports 1 to 65535: "must be a port from 1 to 65535, not 0".
platform::Error PortNumber(const std::int64_t& port);

}  // namespace korva::platform::env
