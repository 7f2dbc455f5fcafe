// Role: a named, scoped, ordered list of access controls, as the access-control tables hold it.
// JSON: {"name", "scope", "acl"}.
//
// A plain value; any thread may read it.
#pragma once

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/lib/rbac/access_control.h"

namespace korva::server::lib::rbac {

struct Role {
  std::string Name;
  std::string Scope;
  AccessControlList ACL;

  // [name=... scope=... acl=[...]]
  platform::log::Value LogValue() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &Role::Name), json::Member("scope", &Role::Scope),
                      json::Member("acl", &Role::ACL)};
  }
};

}  // namespace korva::server::lib::rbac
