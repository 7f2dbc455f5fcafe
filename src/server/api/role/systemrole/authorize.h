// The five system rules, the access rules that the keys of five system resources name, and
// `initAuthorizeFunc`, which registers them in `roleutil::AuthorizeFuncs`:
//
//   "system-account-minimum"       a caller's own account: log-out, the account path, its
//                                  password and attributes (without changing the role)
//   "system-ldap-minimum-history"  history listings restricted to four history types
//   "system-ldap-auth-custom-role" custom roles that build on "ldap-user" or serve directory
//                                  logins
//   "system-ldap-user-entry"       a directory user's own profile entry
//   "system-ldap-user-history"     a directory user's own login history
//
// A rule decides from the path and method first and reads the rule context and the body only
// when they can still change the answer. Anything it needs that is absent or of another kind
// refuses. Rules keep no state and may be called from any thread.
#pragma once

#include <string_view>

namespace korva::server::api::role::systemrole {

inline constexpr std::string_view kSystemAccountMinimum = "system-account-minimum";
inline constexpr std::string_view kSystemLdapMinimumHistory = "system-ldap-minimum-history";
inline constexpr std::string_view kSystemLdapAuthCustomRole = "system-ldap-auth-custom-role";
inline constexpr std::string_view kSystemLdapUserEntry = "system-ldap-user-entry";
inline constexpr std::string_view kSystemLdapUserHistory = "system-ldap-user-history";

// Registers the five rules in that order. On the start-up thread (see system_role.h).
void initAuthorizeFunc();

}  // namespace korva::server::api::role::systemrole
