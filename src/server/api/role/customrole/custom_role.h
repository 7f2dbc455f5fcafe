// The access controls that the server offers for custom roles: five resources, each covering a
// list of paths under "/p/" (roleutil::GetSimpleResourcePattern), and eight access controls on
// them, with the table keyed by name and the names in ascending byte order.
//
// Two of the resources share the name "bundled-ldap-entry" and differ in their paths and keys;
// each access control refers to its resource itself, never by name. An access control whose
// resource's key names a rule (authorize.h) carries no permissions but keeps the permission
// word in its name.
//
// The tables are data (custom_role.cc). `StartUp` registers the custom rules and then builds the
// tables, after the system tables; a pattern that does not compile stops the program there.
// Afterwards nothing changes, and any thread may read the tables without a lock.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/lib/rbac/access_control.h"
#include "server/lib/rbac/permission.h"
#include "server/lib/rbac/resource.h"

namespace korva::server::api::role::customrole {

// Copies of the system permissions "view", "edit" and "delete", in this order.
std::span<const lib::rbac::Permission> customPermissions();

// The five custom resources, in building order.
std::span<const lib::rbac::SharedResource> customResources();

// A shared resource of key `key` covering the paths "/p/<suffix>" (the suffixes are pattern
// text); a pattern that does not compile stops the program.
lib::rbac::SharedResource newSimpleResourceWithAuthKey(std::string_view name,
                                                       std::span<const std::string_view> suffixes,
                                                       std::string_view key);

using AccessControlMap = std::map<std::string, lib::rbac::AccessControl, std::less<>>;

// The eight custom access controls, by name; the set of their names; the names sorted.
const AccessControlMap& customAccessControls();
const std::set<std::string, std::less<>>& customAccessControlNameSet();
const std::vector<std::string>& customAccessControlNames();

// Registers the custom rules, then builds the tables. Idempotent; on the start-up thread, after
// `systemrole::StartUp`.
void StartUp();

}  // namespace korva::server::api::role::customrole
