// ServerStatus: what the identity-management server reports about itself: the time it started
// ("startedAt", RFC 3339, the zero time standing for none). The client reads it from the
// server's environment status.
//
// The package also keeps the current status in a slot that starts empty (zero start time) and
// that any thread may read and replace.
#pragma once

#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::api::value {

struct ServerStatus {
  platform::Time StartedAt;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("startedAt", &ServerStatus::StartedAt)};
  }

  friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// The status held in the slot; the empty one until something is stored.
ServerStatus CurrentServerStatus();
void StoreServerStatus(ServerStatus status);

}  // namespace korva::server::api::value
