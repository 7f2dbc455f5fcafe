// AccessControl and AccessControlList: a shared resource paired with the permissions granted on
// its paths, and the ordered list of them that makes up a role.
//
// An access control whose resource's key names a rule carries no permissions: the rule decides.
// Copying an access control copies its permission list and shares its resource. JSON: {"name",
// "resource" (the resource's object), "permissions"}; a decoded access control has a resource
// of its own.
//
// Plain values; any thread may read them.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/lib/rbac/permission.h"
#include "server/lib/rbac/resource.h"

namespace korva::server::lib::rbac {

struct AccessControl {
  std::string Name;
  SharedResource Resource;
  rbac::Permissions Permissions;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &AccessControl::Name),
                      json::Member("resource", &AccessControl::Resource),
                      json::Member("permissions", &AccessControl::Permissions)};
  }
};

// An ordered list of access controls; JSON as a list, null reading as an empty list.
class AccessControlList : public std::vector<AccessControl> {
 public:
  using vector::vector;

  // The names of the access controls, in order.
  std::vector<std::string> Names() const;
  // The names, as in "[view-private edit-delete-ldap]".
  platform::log::Value LogValue() const;

  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;
};

}  // namespace korva::server::lib::rbac
