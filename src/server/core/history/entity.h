// Entity and Make: one record of the server's history, such as the failure records that the
// client's log handler posts.
//
// A record names its kind (`Type`), result and failure kind with texts from a small
// vocabulary, says what happened in words, and carries its particulars as a JSON object
// ("detail", null when there are none). `Make` stamps a new record with a random version-4
// UUID from the cryptographically secure source and the present time in UTC.
//
// Plain records; `Make` may be called from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::core::history {

// What a history record is about.
using Type = std::string;
inline constexpr std::string_view kAuth = "Auth";
inline constexpr std::string_view kCSVResult = "CSVResult";
inline constexpr std::string_view kIDFederation = "IDFederation";
inline constexpr std::string_view kLDAPOperation = "LDAPOperation";

// How it ended.
using ResultType = std::string;
inline constexpr std::string_view kFailed = "Failed";

// Which kind of failure it was.
using FailedType = std::string;
inline constexpr std::string_view kTollvaneFailed = "TollvaneFailed";
inline constexpr std::string_view kAPIFailed = "APIFailed";

// The particulars of a record; its members are written in byte order of their keys.
using Detail = std::map<std::string, platform::json::Document>;

struct Entity {
  // A version-4 UUID in its 36-character text form.
  std::string ID;
  history::Type Type;
  ResultType Result;
  history::FailedType FailedType;
  std::string Message;
  platform::Time RegisteredAt;
  std::optional<history::Detail> Detail;  // written as null when absent

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("id", &Entity::ID),
                      json::Member("type", &Entity::Type),
                      json::Member("result", &Entity::Result),
                      json::Member("failedType", &Entity::FailedType),
                      json::Member("message", &Entity::Message),
                      json::Member("registeredAt", &Entity::RegisteredAt),
                      json::Member("detail", &Entity::Detail)};
  }
};

// A new record holding the arguments as given, under a fresh identifier and stamped with the
// present time in UTC. Fails only when the secure random source does.
platform::Result<Entity> Make(Type type, ResultType result, FailedType failed_type,
                              std::string message, std::optional<Detail> detail);

}  // namespace korva::server::core::history
