// Entity: one server task as the server reports it, with its status and, once the status is
// an end state, the time it got there.
//
// `SetStatus` keeps `CompletedAt` set exactly while the status is "Failed", "Succeeded" or
// "Canceled"; the JSON form leaves "completedAt" out while it is unset.
//
// A plain record; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/core/task/resource.h"

namespace korva::server::core::task {

// The end states of a task.
inline constexpr std::string_view kFailed = "Failed";
inline constexpr std::string_view kSucceeded = "Succeeded";
inline constexpr std::string_view kCanceled = "Canceled";

// Whether `status` is one of the end states (compared exactly).
bool IsEndState(std::string_view status);

struct Entity {
  std::string ID;
  std::string Lane;
  task::Resource Resource;
  std::string Status;
  platform::Time RegisteredAt;
  std::optional<platform::Time> CompletedAt;

  // Stores `status`; sets `CompletedAt` to the present time in UTC for an end state and
  // clears it for any other status.
  void SetStatus(std::string status);

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("id", &Entity::ID),
                      json::Member("lane", &Entity::Lane),
                      json::Member("resource", &Entity::Resource),
                      json::Member("status", &Entity::Status),
                      json::Member("registeredAt", &Entity::RegisteredAt),
                      json::Member("completedAt", &Entity::CompletedAt, json::kOmitEmpty)};
  }
};

}  // namespace korva::server::core::task
