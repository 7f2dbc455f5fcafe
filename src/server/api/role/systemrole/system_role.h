// The built-in system tables of the access-control model: the six permissions, the 31 system
// resources, the 36 system access controls and the ten system roles; `mustNewACL`, which makes
// an access-control list from names of system access controls; and `Get`, which describes a
// system role as a role record.
//
// The tables are data (system_role.cc): one row per resource, access control and role, each
// pattern compiled once when its resource is built. `StartUp` builds them at start-up, after
// registering the system rules (authorize.h); a pattern that does not compile, or a role that
// names an access control the table lacks, stops the program there. Afterwards nothing
// changes, and any thread may read the tables without a lock.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/role/entity.h"
#include "server/lib/rbac/access_control.h"
#include "server/lib/rbac/permission.h"
#include "server/lib/rbac/resource.h"
#include "server/lib/rbac/role.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace korva::server::api::role::systemrole {

// One account's path: "/p/account/" and a name of letters, digits, "_" or "-".
inline constexpr std::string_view accountPathPattern = "/p/account/[0-9A-Za-z_-]+";
// "^[0-9A-Za-z_-]+$": the same characters for a whole account name.
const re2::RE2& accountNamePattern();

// "view", "edit", "delete", "http-get", "http-post", "http-put", in this order; each has its
// name as its type and no script.
std::span<const lib::rbac::Permission> Permissions();
// The permission named `name`, or nullptr.
const lib::rbac::Permission* FindPermission(std::string_view name);

// The 31 system resources, in building order.
std::span<const lib::rbac::SharedResource> systemResources();

using AccessControlMap = std::map<std::string, lib::rbac::AccessControl, std::less<>>;
// The 36 system access controls, by name.
const AccessControlMap& systemAccessControls();

// The ten system roles, in building order, and by name.
const std::vector<lib::rbac::Role>& systemRoleList();
const std::map<std::string, const lib::rbac::Role*, std::less<>>& systemRoles();

// Copies of the named system access controls, in the order of `names` (each copy shares its
// resource and has a permission list of its own). A name the table lacks stops the program with
// "not found the access control: <name>": only a fault of the built-in tables can cause it.
lib::rbac::AccessControlList mustNewACL(std::span<const std::string_view> names);

// A new record of the system role `name` (exact, case included): its name, its scope, its own
// name as the role it inherits, the names of its access controls in order, no description;
// none when `name` is no system role.
std::optional<core::role::Entity> Get(std::string_view name);

// Registers the system rules, then builds the tables. Idempotent; on the start-up thread.
void StartUp();

}  // namespace korva::server::api::role::systemrole
