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

namespace korva::server::config {
struct LDAP;
}  // namespace korva::server::config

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

  // What stands for the member in a group's member attribute: its unique ID when groups list
  // members by user identifier, else its DN; neither is normalised nor checked.
  const std::string& GetMemberID(const config::LDAP& config) const;
};

}  // namespace korva::server::core::member
