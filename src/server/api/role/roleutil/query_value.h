// HasValueInQuery: whether a query object keeps one key to allowed values only.
//
// Each member of the query is looked at by the kind of its value: a list has each of its
// objects looked at the same way (an "or" list passes only when every object in it keeps the
// key to allowed values on its own); an object under the key (an operator such as
// {"in": [...]}) refuses, and one under another key is passed over; a text under the key must be
// one of the allowed values (exact), and a text under another key is passed over; any other
// value (number, true/false, null) is passed over after a Warn line "ignore looking the value".
// The answer is yes when at least one member kept the key to an allowed value and nothing met
// refused.
//
// Stateless; any thread.
#pragma once

#include <span>
#include <string_view>

#include "server/lib/query/value.h"

namespace korva::server::api::role::roleutil {

bool HasValueInQuery(const lib::query::Map& query, std::string_view key,
                     std::span<const std::string_view> values);

}  // namespace korva::server::api::role::roleutil
