// The role scopes and the names of the built-in system roles.
//
// A role's scope says which kind of login it serves: "account-auth" (a login with a server
// account) or "ldap-auth" (a login with a directory account). The system role "system-minimum"
// has the scope "reserved", which is neither. The ten system role names are reserved: no
// custom role may take one.
//
// Constants; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace korva::server::core::role {

inline constexpr std::string_view kAccountAuthScope = "account-auth";
inline constexpr std::string_view kLdapAuthScope = "ldap-auth";
inline constexpr std::string_view kReservedScope = "reserved";

inline constexpr std::array<std::string_view, 2> roleScopes = {kAccountAuthScope, kLdapAuthScope};

inline constexpr std::array<std::string_view, 10> systemRoleNames = {
    "system-superadmin", "system-admin", "system-user",     "system-minimum",
    "system-agent",      "ldap-admin",   "ldap-maintainer", "ldap-password-updater",
    "ldap-minimum",      "ldap-user"};

// Whether `name` is one of `systemRoleNames` (exact, case included).
constexpr bool IsSystemRoleName(std::string_view name) {
  return std::ranges::find(systemRoleNames, name) != systemRoleNames.end();
}

}  // namespace korva::server::core::role
