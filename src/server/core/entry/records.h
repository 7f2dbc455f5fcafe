// The entry records that the identity-management server returns for users, groups and
// organisational units. Each begins with the whole of `Base`, whose JSON keys stand first in
// its object; users and groups add the server's primary ID, users the time of their last
// password update (null when there is none).
//
// The records are read and written member by member; their "dn" is taken as it comes. Plain
// values; any thread may read one, one at a time may change it.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"
#include "server/core/entry/base.h"
#include "server/core/entry/entitier.h"

namespace korva::server::config {
struct LDAP;
}  // namespace korva::server::config

namespace korva::server::core::entry {

class User final : public UserOrGrouper {
 public:
  entry::Base Base;
  std::string PrimaryID;
  std::optional<platform::Time> PasswordUpdatedAt;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Embed(&User::Base), json::Member("primaryID", &User::PrimaryID),
                      json::Member("passwordUpdatedAt", &User::PasswordUpdatedAt)};
  }

  const std::string& GetPrimaryID() const override { return PrimaryID; }

  // What stands for this user in a group's member attribute: its unique identifier by the
  // configuration's `UserUniqueAttribute` ("" when it has none) when groups list members by
  // user identifier, else its DN as held here.
  std::string GetMemberID(const config::LDAP& config) const;

 private:
  const entry::Base& Common() const override { return Base; }
};

class Group final : public UserOrGrouper {
 public:
  entry::Base Base;
  std::string PrimaryID;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Embed(&Group::Base), json::Member("primaryID", &Group::PrimaryID)};
  }

  const std::string& GetPrimaryID() const override { return PrimaryID; }

 private:
  const entry::Base& Common() const override { return Base; }
};

class OrganizationalUnit final : public Entitier {
 public:
  entry::Base Base;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Embed(&OrganizationalUnit::Base)};
  }

 private:
  const entry::Base& Common() const override { return Base; }
};

}  // namespace korva::server::core::entry
