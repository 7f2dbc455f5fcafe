// Option: the sort of a list request, a member name and a direction.
//
// The key is taken as given; the direction checks itself (direction.h), so an option whose
// direction was never set reads without error but cannot be written.
//
// A plain record; any thread.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/sort/direction.h"

namespace korva::server::core::sort {

// The name of the member to sort by.
using Key = std::string;

struct Option {
  sort::Key Key;
  sort::Direction Direction;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("key", &Option::Key),
                      json::Member("direction", &Option::Direction)};
  }
};

}  // namespace korva::server::core::sort
