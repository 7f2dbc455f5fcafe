#include "platform/env/checks.h"

#include <fmt/format.h>

namespace korva::platform::env {

platform::Error PositiveSpan(const platform::Duration& span) {
  if (span > platform::Duration()) {
    return {};
  }
  return platform::Error::New(fmt::format("must be greater than zero, not {}", span.String()));
}

platform::Error PortNumber(const std::int64_t& port) {
  if (kLowestPort <= port && port <= kHighestPort) {
    return {};
  }
  return platform::Error::New(
      fmt::format("must be a port from {} to {}, not {}", kLowestPort, kHighestPort, port));
}

}  // namespace korva::platform::env
