// Resource: what a server task works on, a target, one of the nine task kinds and the kind's
// parameters.
//
// Reading from JSON refuses a kind outside `kKinds` (compared exactly, case included), the
// absent kind too, so that a task answer never hands the caller a kind it cannot act on.
// `DecodePayload` turns the parameters into a record of the caller's.
//
// A plain record; any thread.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::task {

// The task kinds, in the order in which the refusal message lists them.
inline constexpr std::array<std::string_view, 9> kKinds = {
    "testEvaluate",         "membershipRuleSync",     "csvBatch",
    "lifecycleStatusCheck", "lifecycleEntryDelete",   "deletePasswords",
    "sweepFiles",           "passwordRetentionSweep", "passwordRetentionSeed"};

// Whether `kind` is one of `kKinds`.
bool IsKind(std::string_view kind);

struct Resource {
  std::string Target;
  std::string Kind;
  std::map<std::string, platform::json::Document> Payload;

  // Reads the parameters into `target`, whose members take the payload's members of the same
  // keys, by the target's own JSON rules.
  template <typename T>
  platform::Error DecodePayload(T& target) const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Fails with "failed to unmarshal task resource: ..." when the members do not read, and
  // with "kind should be one of [...]: \"...\"" when the kind is not a task kind; the members
  // read before the kind was tested stay.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null reads no member and leaves the kind to be tested.
  static constexpr bool kJsonReadsNull = true;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("target", &Resource::Target),
                      json::Member("kind", &Resource::Kind),
                      json::Member("payload", &Resource::Payload)};
  }
};

template <typename T>
platform::Error Resource::DecodePayload(T& target) const {
  platform::Result<std::string> text = platform::json::Marshal(Payload);
  if (!text) {
    return platform::Error::Wrap("failed to marshal the task payload", text.error());
  }
  return platform::Error::Wrap("failed to decode the task payload",
                               platform::json::Unmarshal(*text, target));
}

}  // namespace korva::server::core::task
