// Entity: one group membership as the server records it: the group, the member and when the
// membership was recorded.
//
// Both sides are entry identifiers (`entry::IDs`), whose kinds check themselves when read.
// A plain record; any thread.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/core/entry/ids.h"

namespace korva::server::core::member {

struct Entity {
  std::string ID;
  entry::IDs Group;
  entry::IDs Member;
  platform::Time RegisteredAt;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("id", &Entity::ID), json::Member("group", &Entity::Group),
                      json::Member("member", &Entity::Member),
                      json::Member("registeredAt", &Entity::RegisteredAt)};
  }
};

}  // namespace korva::server::core::member
